// Byte streams: window choice, overflow, spools, buffered reads, the plane
// set, and the printer fall-back.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ES_Stream.h"
#include "band_test_support.h"

namespace {

// A host write callback that records what it was given.
struct Recorder {
    std::vector<std::string> calls;
    bool fail = false;
    DWORD error = 0;
};
Recorder* gRecorder = nullptr;

BOOL RecordWrite(HANDLE, LPVOID data, DWORD size, LPDWORD written) {
    if (gRecorder->fail) {
        SetLastError(gRecorder->error);
        return FALSE;
    }
    gRecorder->calls.emplace_back(static_cast<const char*>(data), size);
    *written = size;
    return TRUE;
}

class StreamTest : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        gRecorder = &recorder_;
    }
    int OpenFile(const std::string& name, const std::string& content = "") {
        const int fd = ::open((Root() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (!content.empty()) {
            EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
            ::lseek(fd, 0, SEEK_SET);
        }
        return fd;
    }
    std::string Joined() const {
        std::string s;
        for (const auto& c : recorder_.calls) {
            s += c;
        }
        return s;
    }
    Recorder recorder_;
};

TEST_F(StreamTest, LentBufferIsUsedOnlyWhenLargerThanTheOwnOne) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_PRINTER, 4096, 1, RecordWrite, pool_);
    std::vector<uint8_t> small(100), large(8192);
    s->Open(s, small.data(), 100, ES_STREAM_WRITING, 7);
    EXPECT_EQ(s->buffer.start, s->buffer.own);
    s->Open(s, large.data(), 8192, ES_STREAM_WRITING, 7);
    EXPECT_EQ(s->buffer.start, large.data());
    EXPECT_EQ(s->Reserve(s, 1), 8192);
    EXPECT_EQ(s->Query(s, 4), -1);
    s->Destroy(s);
}

TEST_F(StreamTest, PrinterWriterOverflowFlushesThenSendsDirectly) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_PRINTER, 8, 1, RecordWrite, pool_);
    s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7);
    EXPECT_EQ(s->Write(s, "abc", 3), 3);
    EXPECT_EQ(s->Query(s, ES_QUERY_BUFFERED), 3);
    EXPECT_EQ(s->Write(s, "0123456789", 10), 10); // 5 free: flush, then direct
    ASSERT_EQ(recorder_.calls.size(), 2u);
    EXPECT_EQ(recorder_.calls[0], "abc");
    EXPECT_EQ(recorder_.calls[1], "0123456789");
    EXPECT_EQ(s->Query(s, ES_QUERY_POSITION), 13);
    EXPECT_EQ(s->WriteDirect(s, "zz", 2), 2);
    EXPECT_EQ(s->Write(s, "q", 1), 1);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), "abc0123456789zzq");
    // A failing writer: the window keeps its bytes and the flush fails.
    recorder_.fail = true;
    s->Write(s, "xy", 2);
    EXPECT_EQ(s->Flush(s), -1);
    EXPECT_EQ(s->Query(s, ES_QUERY_BUFFERED), 2);
    s->Destroy(s);
}

TEST_F(StreamTest, InvalidHandleFallsBackToWritePrinterOnlyForThatError) {
    recorder_.fail = true;
    recorder_.error = ERROR_ACCESS_DENIED;
    EXPECT_EQ(ES_WriteToPrinter(RecordWrite, 7, "abc", 3), 0);
    // With ERROR_INVALID_HANDLE the spooler's WritePrinter is asked on the
    // same handle; an unknown handle makes it fail as well.
    recorder_.error = ERROR_INVALID_HANDLE;
    EXPECT_EQ(ES_WriteToPrinter(RecordWrite, 0x7777, "abc", 3), 0);
}

TEST_F(StreamTest, SpoolSendsASmallPageInOneWriteAndALargeOneFromItsFile) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL, 16, 1, RecordWrite, pool_);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    s->Write(s, "hello", 5);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0], "hello");

    recorder_.calls.clear();
    std::string big;
    for (int i = 0; i < 100; ++i) {
        big += char('a' + i % 26);
    }
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    s->Write(s, "12", 2);
    s->Write(s, big.data(), int32_t(big.size())); // larger than the window
    s->Write(s, "end", 3);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), "12" + big + "end");
    EXPECT_GT(recorder_.calls.size(), 1u);
    // The spool files are gone once committed.
    EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 0);
    s->Destroy(s);
}

TEST_F(StreamTest, ReaderDrainsRefillsAndReportsShortReads) {
    const int fd = OpenFile("r", "ABCDEFG");
    ES_Stream* s = ES_CreateStream(ES_STREAM_FILE_READER, 32, 1, nullptr, pool_);
    s->Open(s, nullptr, 0, ES_STREAM_READING, fd);
    char buf[16] = {};
    // Three unread bytes, a read of 10 with 4 more in the file: 0.
    ASSERT_EQ(s->Reserve(s, 1), 7);
    s->buffer.cursor += 4; // pretend 4 were consumed: "EFG" unread
    // Reserve on a reader with 3 unread keeps them and tops up.
    EXPECT_EQ(s->Read(s, buf, 10), 0);
    EXPECT_EQ(std::string(buf, 3), "EFG");
    s->Destroy(s);
    ::close(fd);

    const int fd2 = OpenFile("r2", "0123456");
    ES_Stream* t = ES_CreateStream(ES_STREAM_FILE_READER, 4, 1, nullptr, pool_);
    t->Open(t, nullptr, 0, ES_STREAM_READING, fd2);
    ASSERT_EQ(t->Read(t, buf, 1), 1); // window "0123", cursor at 1
    EXPECT_EQ(t->Query(t, ES_QUERY_BUFFERED), 3);
    EXPECT_EQ(t->Reserve(t, 10), 4);  // "123" moved to the start, "4" read after
    EXPECT_EQ(t->Read(t, buf, 6), 6); // window 4 bytes, rest read directly
    EXPECT_EQ(std::string(buf, 6), "123456");
    EXPECT_EQ(t->Query(t, ES_QUERY_OFFSET), 7);
    EXPECT_EQ(t->Write(t, "x", 1), -1);
    EXPECT_EQ(t->Flush(t), -1);
    EXPECT_EQ(ES_Stream_SeekBack(t, 3), 4);
    EXPECT_EQ(t->Read(t, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    t->Destroy(t);
    ::close(fd2);
}

TEST_F(StreamTest, FileWriterWritesToItsDescriptor) {
    const int fd = OpenFile("w");
    ES_Stream* s = ES_CreateStream(ES_STREAM_FILE_WRITER, 4, 1, nullptr, pool_);
    s->Open(s, nullptr, 0, ES_STREAM_WRITING, fd);
    s->Write(s, "ab", 2);
    s->Write(s, "cdefgh", 6);
    s->WriteDirect(s, "!", 1);
    EXPECT_EQ(s->Close(s), 0);
    char buf[16] = {};
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(::read(fd, buf, sizeof(buf)), 9);
    EXPECT_EQ(std::string(buf, 9), "abcdefgh!");
    s->Destroy(s);
    ::close(fd);
}

TEST_F(StreamTest, PlaneSetSplitsEachWriteOverItsMembers) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_PLANE_SET, 1024, 4, RecordWrite, pool_);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    std::string data;
    for (int i = 0; i < 400; ++i) {
        data += char(i / 100 + 'A');
    }
    EXPECT_EQ(s->Write(s, data.data(), 100), 100);
    EXPECT_EQ(s->Query(s, ES_QUERY_BUFFERED), 400);
    EXPECT_EQ(s->Reserve(s, 400), 400);
    EXPECT_EQ(s->Read(s, nullptr, 1), -1);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    ASSERT_EQ(recorder_.calls.size(), 4u);
    EXPECT_EQ(recorder_.calls[2], std::string(100, 'C'));
    s->Destroy(s);
    EXPECT_EQ(ES_CreateStream(9, 16, 1, RecordWrite, pool_), nullptr);
}

} // namespace
