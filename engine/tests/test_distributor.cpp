// The distributor's modes, its replay checks, and the page-file header bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ES_Distributor.h"
#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_OVRADecoder.h"
#include "band_test_support.h"
#include "vast/bytes.h"

namespace {

// A sink that logs every call as text and can fail one operation.
struct LogSink {
    // This member must stay first: the callbacks receive only an ES_EdgeSink pointer and cast it
    // back to LogSink, which works because both share one address.
    ES_EdgeSink ops;
    ES_BandStore* store = nullptr;
    std::string name;
    std::vector<std::string>* log;
    // Compared with the text passed to Call, without the sink's name. A page start carries its
    // selector there, so failing one takes "StartPage0", not "StartPage".
    std::string failOn;

    LogSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {
        ops.StartJob = [](ES_EdgeSink* s, void*, int32_t) { return Call(s, "StartJob"); };
        ops.EndJob = [](ES_EdgeSink* s, int32_t) { return Call(s, "EndJob"); };
        ops.StartPage = [](ES_EdgeSink* s, int32_t sel, const ES_PageRecord*) {
            return Call(s, "StartPage" + std::to_string(sel));
        };
        ops.EndPage = [](ES_EdgeSink* s, int32_t) { return Call(s, "EndPage"); };
        ops.StartRaster = [](ES_EdgeSink* s, void*, int32_t, int32_t, int32_t,
                             const ES_PixelFormat*, const int32_t*, int32_t*,
                             const void*) { return Call(s, "StartRaster"); };
        ops.FinishRaster = [](ES_EdgeSink* s) { return Call(s, "FinishRaster"); };
        // Offers no line and leaves no log entry. The tests still expect ES_Distributor_GetLine to
        // return a line, so that line can't come from here.
        ops.GetLine = [](ES_EdgeSink*) -> ES_Line* { return nullptr; };
        ops.PutLine = [](ES_EdgeSink* s, ES_Line* line) {
            // The line goes back to the store before the result is decided, so a PutLine told to
            // fail doesn't keep it. The free-line count at the end of the mode test depends on
            // this release.
            ES_BandStore_ReleaseLine(reinterpret_cast<LogSink*>(s)->store, line);
            return Call(s, "PutLine");
        };
        ops.Destroy = [](ES_EdgeSink*) { return 0; };
    }
    // Logs first and picks the result afterwards, so a failing call still shows up in the log. The
    // -7 differs from the -1 and -2 the tests expect for refusals, which shows that a sink's own
    // code was passed on.
    static int Call(ES_EdgeSink* s, const std::string& what) {
        auto* self = reinterpret_cast<LogSink*>(s);
        self->log->push_back(self->name + "." + what);
        return what == self->failOn ? -7 : 0;
    }
};

class DistributorTest : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        const ES_StageInfo r = {0, 0, 4, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(pool_, 200, 200, 4, &r);
        // Both sinks need the store before any line is put, because their PutLine releases into
        // it.
        sink_.store = formatter_.store = store_;
        sinkSettings_.sinkType = 0x6100; // keeps the operations it has
        formatterSettings_ = band_test::DefaultFormatter();
        formatterSettings_.sinkType = 0x6101;
        reader_ = ES_CreateStream(ES_STREAM_FILE_READER, 1600, 4, nullptr, pool_);
        const ES_PixelFormat& f = formatterSettings_.second.format;
        // The decoder is handed a reference of its own, separate from the one TearDown releases.
        decoder_ = ES_OVRADecoder_Create(8, 0xFF, &f, 8, 0xFF, &f, ES_BandStore_AddRef(store_),
                                         reader_, nullptr, pool_);
        d_ = ES_Distributor_Create(&sinkSettings_, &sink_.ops, &formatterSettings_, &formatter_.ops,
                                   reader_, decoder_, store_, pool_);
    }
    // Takes things down in reverse order of creation: the distributor was given the decoder, the
    // reader and the store, so it goes first, and the store goes last.
    void TearDown() override {
        ES_Distributor_Destroy(d_);
        decoder_->Destroy(decoder_);
        reader_->Destroy(reader_);
        ES_BandStore_Release(store_);
        BandTest::TearDown();
    }
    // Starts a raster 10 wide and 3 high. `stored` points to the descriptor of a stored page file,
    // or to -1 when there is none to replay.
    int Raster(int mode, const int32_t* stored) {
        int32_t out[2] = {-1, 0};
        return ES_Distributor_StartRaster(d_, mode, nullptr, 0, 10, 3, &format_, stored, out,
                                          nullptr);
    }
    // Truncates on opening, so a short case can't keep the tail of the longer one before it. The
    // caller closes the returned descriptor, whose offset is left after the last byte written.
    int WriteFile(const std::string& bytes) {
        const int fd = ::open((Root() + "/stored").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        return fd;
    }
    // Builds the 32-byte long header as eight big-endian words; a width of 10 becomes 00 00 00 0A
    // at offset 4. The words at 12 to 24 repeat the four values of format_, so a case differs from
    // the rendered page only in what its arguments change.
    static std::string Header(uint32_t magic, uint32_t w, uint32_t h, uint32_t end) {
        std::string s(32, '\0');
        auto put = [&](int at, uint32_t v) { vast::store_be32(&s[size_t(at)], v); };
        put(0, magic);
        put(4, w);
        put(8, h);
        put(12, 2);
        put(16, 4);
        put(20, 2);
        put(24, 1);
        put(28, end);
        return s;
    }

    // Shared by both sinks, so the order of calls between them is recorded as well as the order
    // within each.
    std::vector<std::string> log_;
    LogSink sink_{"sink", &log_};
    LogSink formatter_{"fmt", &log_};
    ES_EdgeSinkSettings sinkSettings_{};
    ES_EdgeSinkSettings formatterSettings_{};
    ES_BandStore* store_ = nullptr;
    ES_Stream* reader_ = nullptr;
    ES_Stage* decoder_ = nullptr;
    ES_Distributor* d_ = nullptr;
    ES_PixelFormat format_ = {2, 4, 2, 1};
};

TEST_F(DistributorTest, ModesRouteLinesAndPageEvents) {
    const int32_t none = -1;
    ES_Distributor_StartJob(d_, nullptr, 0);
    EXPECT_EQ(d_->state, ES_DIST_IN_JOB);
    ES_Distributor_StartPage(d_, 1, nullptr);
    // Mode 0: the sink gets the page; the formatter is left alone.
    ASSERT_EQ(Raster(0, &none), 0);
    EXPECT_EQ(d_->state, ES_DIST_PAGE_ON_SINK);
    for (int y = 0; y < 3; ++y) {
        ASSERT_NE(ES_Distributor_GetLine(d_), nullptr);
        ASSERT_EQ(ES_Distributor_PutLine(d_), 0);
    }
    ASSERT_EQ(ES_Distributor_FinishRaster(d_), 0);
    // Mode 1: the formatter's page is started with selector 0 and ended after.
    ASSERT_EQ(Raster(1, &none), 0);
    EXPECT_EQ(d_->state, ES_DIST_PAGE_ON_FORMATTER);
    // Only one of the raster's three lines is put here, and finishing it must still succeed.
    ASSERT_NE(ES_Distributor_GetLine(d_), nullptr);
    ASSERT_EQ(ES_Distributor_PutLine(d_), 0);
    ASSERT_EQ(ES_Distributor_FinishRaster(d_), 0);
    EXPECT_EQ(d_->state, ES_DIST_IN_JOB);
    // Mode 2 is refused and changes nothing.
    ES_EdgeSink* current = d_->current;
    EXPECT_EQ(Raster(2, &none), -1);
    EXPECT_EQ(d_->state, ES_DIST_IN_JOB);
    EXPECT_EQ(d_->current, current);
    ES_Distributor_EndPage(d_, 0);
    EXPECT_EQ(ES_Distributor_EndJob(d_, 0), 0);
    // The sink comes before the formatter at both ends of the job, while the formatter's page
    // closes inside the sink's. The refused mode 2 adds no entry.
    const std::vector<std::string> expected = {
        "sink.StartJob",  "fmt.StartJob",    "sink.StartPage1", "sink.StartRaster",
        "sink.PutLine",   "sink.PutLine",    "sink.PutLine",    "sink.FinishRaster",
        "fmt.StartPage0", "fmt.StartRaster", "fmt.PutLine",     "fmt.FinishRaster",
        "fmt.EndPage",    "sink.EndPage",    "sink.EndJob",     "fmt.EndJob"};
    EXPECT_EQ(log_, expected);
    // All four lines handed out, three in mode 0 and one in mode 1, must be back in the store.
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
}

TEST_F(DistributorTest, FailuresAreReturned) {
    sink_.failOn = "EndJob";
    EXPECT_EQ(ES_Distributor_EndJob(d_, 0), -7);
    EXPECT_EQ(log_, std::vector<std::string>{"sink.EndJob"}); // the formatter's is not called
    sink_.failOn = "StartRaster";
    const int32_t none = -1;
    EXPECT_EQ(Raster(0, &none), -7);
    // With no current sink there is nowhere to send a line, and PutLine must report that with -1.
    d_->current = nullptr;
    EXPECT_EQ(ES_Distributor_PutLine(d_), -1);
}

TEST_F(DistributorTest, StoredPageHeadersAreChecked) {
    struct Case {
        std::string bytes;
        int result;
    };
    const std::string good = Header(0xC2C0CFBB, 10, 3, 0xFF);
    // A wrong terminator gives -2; a header of the wrong form or for another page size gives -1.
    // The 24-byte case loses its last two words, so its terminator reads as 0 instead of 0xFF.
    const std::vector<Case> cases = {
        {Header(0xC2C0CFBA, 10, 3, 0xFF), -1}, // short form is not replayed
        {Header(0xC2C0CFBB, 10, 3, 0xFE), -2}, // bad terminator
        {good.substr(0, 24), -2},              // missing words read as 0
        {Header(0xC2C0CFBB, 11, 3, 0xFF), -1}, // not the page being rendered
        {Header(0xC2C0CFBB, 10, 4, 0xFF), -1},
        {Header(0xC2C0CFBB, 0x7FFFFFF0, 3, 0xFF), -1}, // wider than the line buffers
    };
    for (const Case& c : cases) {
        const int fd = WriteFile(c.bytes);
        log_.clear();
        EXPECT_EQ(Raster(0, &fd), c.result);
        EXPECT_TRUE(log_.empty()); // the sink is not started
        ::close(fd);
    }
    // A stored page wider than the band store is refused by the decoder too.
    const int fd = WriteFile(Header(0xC2C0CFBB, 500, 3, 0xFF));
    int32_t out[2] = {-1, 0};
    EXPECT_EQ(ES_Distributor_StartRaster(d_, 0, nullptr, 0, 500, 3, &format_, &fd, out, nullptr),
              -1);
    ::close(fd);
}

TEST(PageHeader, LongAndShortForms) {
    ES_OVRAPageHeader header;
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    const ES_PixelFormat def = {2, 4, 2, 1};
    // The result is the number of header bytes: 32 for the long form, which 0xFF selects, 16 for
    // the short form and 0 when refused. In the bytes below, 4960 is 0x1360 and 7016 is 0x1B68.
    ASSERT_EQ(ES_OVRAPageHeader_Build(&header, 4960, 7016, 0xFF, &def), 32);
    const uint8_t expected[32] = {0xC2, 0xC0, 0xCF, 0xBB, 0, 0, 0x13, 0x60, 0, 0,   0x1B,
                                  0x68, 0,    0,    0,    2, 0, 0,    0,    4, 0,   0,
                                  0,    2,    0,    0,    0, 1, 0,    0,    0, 0xFF};
    EXPECT_EQ(std::memcmp(h, expected, 32), 0);
    struct Case {
        int colourType;
        uint32_t depth;
        uint8_t last;
    };
    // The last byte depends on colour type and depth together: type 0 gives 0x08 at depth 0 and
    // 0x10 at depth 8.
    const Case cases[] = {{4, 0, 0x20}, {0, 8, 0x10}, {1, 8, 0x10},
                          {2, 8, 0x20}, {3, 0, 0x18}, {0, 0, 0x08}};
    for (const Case& c : cases) {
        const ES_PixelFormat f = {c.colourType, 4, 0, 0};
        ASSERT_EQ(ES_OVRAPageHeader_Build(&header, 1, 2, c.depth, &f), 16);
        EXPECT_EQ(h[3], 0xBA);
        EXPECT_EQ(h[12], 0);
        EXPECT_EQ(h[14], 0);
        EXPECT_EQ(h[15], c.last) << c.colourType << " " << c.depth;
    }
    const ES_PixelFormat bad = {5, 4, 0, 0};
    EXPECT_EQ(ES_OVRAPageHeader_Build(&header, 1, 2, 0, &bad), 0);
}

TEST(LogMessage, LongMessagesAreCutToTheBuffer) {
    const std::string longText(5000, 'x');
    // The result is the length after cutting, 1023 characters, not the 5000 that snprintf would
    // report. The short message below counts 21 with its newline.
    EXPECT_EQ(ES_LogMessage(nullptr, "%s", longText.c_str()), 1023);
    EXPECT_EQ(ES_LogMessage(nullptr, "Fatal Error at %s, %d\n", "m", 12), 21);
}

} // namespace
