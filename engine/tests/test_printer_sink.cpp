// The printer sink (EdgeSink type 0x6200) through the EdgeSink2 manager and
// its distributor: pages of random lines in both format sets come out as a
// KRNV job that the job-stream reader parses and decodes back exactly; the
// page attributes (custom paper, orientation), the data block's length
// forms and descriptor; the settings it refuses; write failures that fail
// the page or the job end; a job of no pages.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ENG_Settings.h"
#include "ES_EdgeSink2Mgr.h"
#include "LogCapture.h"
#include "PrinterRig.h"
#include "RandomLines.h"
#include "SIF_ES_EdgeSink2Cantor.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LineModel;
using enginetest::LogCapture;
using enginetest::PageBuilder;
using enginetest::RecordingOutput;
using enginetest::StreamSets;

constexpr const char* kModule = ".\\src\\SIF_ES_EdgeSink2Cantor";

using enginetest::PrinterSinkSettings;

BOOL NoWriter(HANDLE, LPVOID, DWORD, LPDWORD) {
    return FALSE;
}

class PrinterSink : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        ASSERT_TRUE(sets_.Create(pool_, Root() + "/streams"));
        output_.ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return NoWriter; };
        host_ = enginetest::LimitHost();
        enginetest::SetPageLimit(32);
    }
    void TearDown() override {
        if (manager_ != nullptr) {
            ES_EdgeSink2Mgr_Destroy(manager_);
        }
        sets_.Destroy();
        BandTest::TearDown();
    }
    ES_EdgeSink2Mgr* Create(const ES_EdgeSinkSettings& s = PrinterSinkSettings()) {
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        return ES_EdgeSink2Mgr_Create(kMaxWidth, 100, 4, 600, 600, &s, &fmt,
                                      ENG_EncoderParameters(0x2001), sets_.WriterA(),
                                      sets_.ReaderA(), sets_.WriterB(), sets_.ReaderB(), 0,
                                      &output_.ops, pool_, &host_);
    }
    ES_EdgeSink* Sink() const { return manager_->sink; }
    ES_Distributor* Distributor() const { return ES_EdgeSink2Mgr_GetDistributor(manager_); }

    // One page: StartPage, StartRaster, `lines` lines of `fill`, FinishRaster,
    // EndPage. The first failing result, else 0.
    int Page(int32_t selector, const ES_PageRecord& record, int32_t width, int32_t height,
             const std::function<void(int32_t, ES_Line*)>& fill, int32_t lines = -1) {
        ES_Distributor* d = Distributor();
        int r = ES_EdgeSink2Mgr_StartPage(manager_, selector, &record);
        const ES_PixelFormat& f = selector != 0 ? monoFormat_ : colourFormat_;
        const int32_t none = -1;
        int32_t output[2] = {7, 0};
        if (r == 0) {
            r = ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &f, &none, output,
                                           nullptr);
        }
        for (int32_t y = 0; r == 0 && y < (lines < 0 ? height : lines); ++y) {
            ES_Line* line = ES_Distributor_GetLine(d);
            if (line == nullptr) {
                return -1;
            }
            fill(y, line);
            r = ES_Distributor_PutLine(d);
        }
        if (r == 0) {
            r = ES_Distributor_FinishRaster(d);
        }
        const int end = ES_EdgeSink2Mgr_EndPage(manager_, 0);
        return r != 0 ? r : end;
    }
    // A page of random lines, remembered in `models`.
    int RandomPage(int32_t selector, int32_t width, int32_t height, uint32_t seed,
                   std::vector<LineModel>* models, const ES_PageRecord& record = A4()) {
        PageBuilder builder(width, selector != 0 ? 1 : 4, true, seed);
        models->assign(size_t(height), LineModel{});
        return Page(selector, record, width, height,
                    [&](int32_t y, ES_Line* l) { builder.Fill(l, &(*models)[size_t(y)]); });
    }
    static ES_PageRecord A4() {
        ES_PageRecord r = enginetest::A4PageRecord();
        r.selectors[0] = 1;
        r.selectors[1] = 2;
        r.selectors[2] = 0x103;
        r.duplexSide = 1;
        return r;
    }
    static void Solid(ES_Line* l, int32_t width) {
        l->edgeCount = 1;
        l->rasterMode = 0;
        l->edges[0] = {0, 0, int16_t(width - 1), {{0x20, 0x40, 0x60, 0x80}}};
    }
    static void ExpectDecodes(const krnv::Page& page, const std::vector<LineModel>& models,
                              int bpp) {
        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(page, &image, &error)) << error;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint32_t want =
                    x == 0 ? (bpp == 1 ? 0xFF : 0xFFFFFFFF) : models[size_t(y)].values[size_t(x)];
                ASSERT_EQ(image.At(x, y), want)
                    << "page " << page.number << " x " << x << " y " << y;
            }
        }
    }

    static constexpr int32_t kMaxWidth = 400;
    StreamSets sets_;
    RecordingOutput output_;
    SIF_ResourceHost host_{};
    ES_EdgeSink2Mgr* manager_ = nullptr;
    ES_PixelFormat monoFormat_ = {1, 1, 0, 0};
    ES_PixelFormat colourFormat_ = {4, 4, 1, 3};
};

} // namespace

// A job of a colour page, a mono page and a second colour page: the records
// are consistent, the attributes are those of each page, and every page
// decodes back to its lines.
TEST_F(PrinterSink, PagesComeOutAsAJobThatDecodesBack) {
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    int32_t job = 7;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &job, 0), 0);
    std::vector<LineModel> pages[3];
    ASSERT_EQ(RandomPage(0, 123, 17, 1, &pages[0]), 0);
    ASSERT_EQ(RandomPage(1, 200, 9, 2, &pages[1]), 0);
    ASSERT_EQ(RandomPage(0, kMaxWidth, 5, 3, &pages[2]), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);
    EXPECT_EQ(enginetest::LastLimitIndex(), 64);
    EXPECT_EQ(output_.pagesDone, 3);

    const krnv::Job parsed = krnv::Parse(output_.bytes);
    ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
    const std::vector<uint8_t> jobRecord = {0x41, 0x81, 0xA1, 0,    0x82, 0xA2,
                                            7,    0,    0x83, 0xA2, 1,    0};
    EXPECT_TRUE(std::equal(jobRecord.begin(), jobRecord.end(), output_.bytes.begin()));
    EXPECT_EQ(output_.bytes.back(), 0x42);
    ASSERT_EQ(parsed.pages.size(), 3u);
    struct Want {
        uint32_t width, height, format, bits, flags;
        size_t sizes; // streams the page filled
    } want[3] = {{123, 17, 0x8B, 8, 0x10108, 5},
                 {200, 9, 9, 8, 0x108, 2},
                 {uint32_t(kMaxWidth), 5, 0x8B, 8, 0x10108, 5}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const krnv::Page& p = parsed.pages[i];
        EXPECT_EQ(p.number, i + 1);
        EXPECT_EQ(p.width, want[i].width);
        EXPECT_EQ(p.height, want[i].height);
        EXPECT_EQ(p.encoder, 1u);
        EXPECT_EQ(p.format, want[i].format);
        EXPECT_EQ(p.streamCount, 5u);
        EXPECT_EQ(p.header.Find(0xA0)->values[0], want[i].bits);
        EXPECT_EQ(p.header.Find(0x9E)->values[0], 2u);
        EXPECT_EQ(p.header.Find(0x92)->values[0], 1u);
        EXPECT_EQ(p.header.Find(0x93)->values[0], 2u);
        EXPECT_EQ(p.header.Find(0x9B)->values[0], 3u);
        EXPECT_EQ(p.header.Find(0x98)->values[0], 1u);
        EXPECT_EQ(p.header.Find(0x94)->values[0], 9u);
        EXPECT_EQ(p.header.Find(0x95)->values[0], 0u);
        const uint32_t descriptor[8] = {32, want[i].flags, 0x43210, 17057, 0xFF0000, 0, 0, 0};
        EXPECT_TRUE(std::equal(descriptor, descriptor + 8, p.descriptor));
        // Streams the page did not fill are declared empty.
        for (size_t k = want[i].sizes; k < 5; ++k) {
            EXPECT_TRUE(p.streams[k].empty()) << k;
        }
        EXPECT_FALSE(p.streams[1].empty());
        EXPECT_TRUE(p.ended);
        ExpectDecodes(p, pages[i], i == 1 ? 1 : 4);
    }
}

// Custom paper: the shorter side first and, for a paper wider than tall,
// the orientation flag inverted; other papers send (0, 0) and the flag.
TEST_F(PrinterSink, CustomPaperAndOrientation) {
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    struct Case {
        uint16_t paper, orientation;
        uint32_t width, height;
        uint32_t sentOrientation, first, second;
    } cases[] = {{255, 0, 2100, 2970, 0, 2100, 2970},      {255, 0, 2970, 2100, 1, 2100, 2970},
                 {255, 1, 2970, 2100, 0, 2100, 2970},      {255, 1, 2100, 2100, 1, 2100, 2100},
                 {255, 0, 0x12970, 2100, 1, 2100, 0x2970}, {9, 1, 2970, 2100, 1, 0, 0}};
    for (const Case& c : cases) {
        output_.bytes.clear();
        int32_t job = 0;
        ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
        ES_PageRecord r = A4();
        r.paperCode = c.paper;
        r.orientation = c.orientation;
        r.customWidth = c.width;
        r.customHeight = c.height;
        ASSERT_EQ(Page(0, r, 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0);
        ES_EdgeSink2Mgr_EndJob(manager_, 0);
        const krnv::Job parsed = krnv::Parse(output_.bytes);
        ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
        const krnv::Record& h = parsed.pages.at(0).header;
        EXPECT_EQ(h.Find(0x91)->values[0], c.sentOrientation) << c.width << "x" << c.height;
        EXPECT_EQ(h.Find(0x95)->type, 0xC2);
        EXPECT_EQ(h.Find(0x95)->values[0], c.first);
        EXPECT_EQ(h.Find(0x95)->values[1], c.second);
        EXPECT_EQ(h.Find(0x94)->values[0], c.paper);
    }
}

// The data block's length as a typed value; the descriptor's flags.
TEST_F(PrinterSink, LengthFormsAndDescriptorFlags) {
    struct Case {
        uint32_t length;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0xA1, 0}},
                 {255, {0xA1, 0xFF}},
                 {256, {0xA2, 0x00, 0x01}},
                 {32766, {0xA2, 0xFE, 0x7F}},
                 {32767, {0xA4, 0xFF, 0x7F, 0, 0}},
                 {0x12345678, {0xA4, 0x78, 0x56, 0x34, 0x12}}};
    for (const Case& c : cases) {
        uint8_t out[5] = {};
        const int32_t n = SIF_KRNV_TypedLengthBytes(c.length, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.length;
    }
    // The plane value's low 6 bits join the flags.
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    int32_t job = 0;
    ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
    ES_PageRecord r = A4();
    r.planes[0] = 0xC5;
    ASSERT_EQ(Page(0, r, 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0);
    ASSERT_EQ(Page(1, r, 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0);
    ES_EdgeSink2Mgr_EndJob(manager_, 0);
    const krnv::Job parsed = krnv::Parse(output_.bytes);
    ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
    EXPECT_EQ(parsed.pages.at(0).descriptor[1], 0x10105u);
    EXPECT_EQ(parsed.pages.at(1).descriptor[1], 0x105u);
}

// Nothing is written for a job of no pages, nor by a FinishRaster that got
// too few lines; the job record goes out once, before the first page that
// starts, even when the page before failed before writing anything.
TEST_F(PrinterSink, WhatIsWrittenWhen) {
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    int32_t job = 0;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &job, 0), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);
    EXPECT_TRUE(output_.bytes.empty());
    EXPECT_EQ(output_.writeCalls, 0);

    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &job, 0), 0);
    // A page wider than the band store fails in the encoder's raster start.
    EXPECT_NE(Page(0, A4(), kMaxWidth + 8, 2, [](int32_t, ES_Line*) {}), 0);
    EXPECT_TRUE(output_.bytes.empty());
    // Too few lines: the records of the page start, nothing at its finish.
    EXPECT_NE(Page(
                  0, A4(), 8, 3, [](int32_t, ES_Line* l) { Solid(l, 8); }, 2),
              0);
    const size_t started = output_.bytes.size();
    EXPECT_GT(started, 0u);
    EXPECT_EQ(output_.bytes[0], 0x41);
    EXPECT_EQ(output_.bytes.back(), 0x51);
    EXPECT_EQ(Page(0, A4(), 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);
    size_t jobRecords = 0;
    for (size_t i = 0; i + 1 < output_.bytes.size(); ++i) {
        jobRecords += output_.bytes[i] == 0x41 && output_.bytes[i + 1] == 0x81;
    }
    EXPECT_EQ(jobRecords, 1u);
    EXPECT_EQ(output_.pagesDone, 1);
    EXPECT_EQ(manager_->store->freeLineCount, manager_->store->lineCount);
}

// Failed writes fail the call that made them: the page record, the page's
// data end and page end, the copy of the streams, the job end.
TEST_F(PrinterSink, WriteFailuresAreReturned) {
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    for (int command : {0x43, 0x52, 0x53, 0x44}) {
        output_.failCommand = command;
        int32_t job = 0;
        ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
        EXPECT_NE(Page(0, A4(), 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0)
            << std::hex << command;
        output_.failCommand = 0x42;
        EXPECT_NE(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0) << std::hex << command;
    }
    output_.failCommand = -1;
    output_.failCopy = true;
    int32_t job = 0;
    ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
    EXPECT_NE(Page(0, A4(), 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0);
    EXPECT_EQ(manager_->store->freeLineCount, manager_->store->lineCount);
}

// Settings the sink refuses, each with its report line; the filter list's
// fixed order and the input formats of the stages.
TEST_F(PrinterSink, SettingsItRefusesAndFilterOrder) {
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void(ES_EdgeSinkSettings*)> change;
        int line;
    } cases[] = {
        {"encoder", [](ES_EdgeSinkSettings* s) { s->encoderType = 1; }, 327},
        {"first bits", [](ES_EdgeSinkSettings* s) { s->first.bitsPerComponent = 1; }, 332},
        {"second bits", [](ES_EdgeSinkSettings* s) { s->second.bitsPerComponent = 16; }, 336},
        {"first depth", [](ES_EdgeSinkSettings* s) { s->first.depth = 2; }, 342},
        {"second depth", [](ES_EdgeSinkSettings* s) { s->second.depth = 0x107; }, 348},
        {"second colour", [](ES_EdgeSinkSettings* s) { s->second.format.colourType = 5; }, 357},
        {"first colour", [](ES_EdgeSinkSettings* s) { s->first.format.colourType = -1; }, 365},
    };
    for (const Case& c : cases) {
        log.Clear();
        ES_EdgeSinkSettings s = PrinterSinkSettings();
        c.change(&s);
        EXPECT_EQ(Create(s), nullptr) << c.name;
        EXPECT_TRUE(log.HasFatal(kModule, c.line)) << c.name;
        EXPECT_TRUE(log.HasFatal(kModule, 185)) << c.name;
    }
    // A screen filter fails the order; types 7 and 9 yield no chain.
    for (uint32_t type : {8u, 7u, 9u}) {
        log.Clear();
        ES_EdgeSinkSettings s = PrinterSinkSettings();
        s.filterTypes[0] = type;
        EXPECT_EQ(Create(s), nullptr) << type;
        EXPECT_EQ(log.HasFatal(kModule, 211), type == 8) << type;
        EXPECT_EQ(log.Contains("Illegal screen filter!!\n"), type == 8) << type;
    }
    ES_EdgeSinkSettings s = PrinterSinkSettings();
    const uint32_t types[] = {0x3003, 0x1234, 9, 0x3001, 7, 0x3002, 0x3001};
    const int32_t params[] = {70, 1, 2, 5, 3, 4, 6};
    for (int i = 0; i < 7; ++i) {
        s.filterTypes[i] = types[i];
        s.filterParams[i] = params[i];
    }
    int32_t formats[17] = {};
    ASSERT_EQ(SIF_ES_EdgeSink2Cantor_OrderFilters(&s, formats), 0);
    const uint32_t wantTypes[] = {0x3001, 0x3002, 0x3003, 9, 7, 0};
    const int32_t wantParams[] = {6, 4, 70, 2, 3, 0};
    const int32_t wantFormats[] = {1, 1, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.filterTypes[i], wantTypes[i]) << i;
        EXPECT_EQ(s.filterParams[i], wantParams[i]) << i;
        EXPECT_EQ(formats[i], wantFormats[i]) << i;
    }
}

// A raster start without a page start fails with its report; the page
// limit is read in 64 bits (4096 MB is 2^32 bytes, not 0).
TEST_F(PrinterSink, RasterStartNeedsAPageAndTheLimitIsWide) {
    LogCapture log;
    manager_ = Create();
    ASSERT_NE(manager_, nullptr);
    auto* sink = reinterpret_cast<SIF_ES_EdgeSink2Cantor*>(Sink());
    const int32_t none = -1;
    int32_t output[2] = {-1, 0};
    EXPECT_EQ(Sink()->StartRaster(Sink(), nullptr, 0, 8, 2, &colourFormat_, &none, output, nullptr),
              -1);
    EXPECT_TRUE(log.HasFatal(kModule, 445));
    for (int32_t megabytes : {4096, 2047, 0, -1}) {
        enginetest::SetPageLimit(megabytes);
        int32_t job = 0;
        ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
        ASSERT_EQ(Page(0, A4(), 8, 2, [](int32_t, ES_Line* l) { Solid(l, 8); }), 0) << megabytes;
        EXPECT_EQ(sink->compressor->limit, int64_t(megabytes) * 1048576) << megabytes;
    }
}
