// Byte streams: window choice, overflow, spools, buffered reads, the plane
// set, and the printer fall-back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "ENG_Output.h"
#include "ES_Stream.h"
#include "band_test_support.h"
#include "vast/platform_testing_services.h"
#include "win32/spool.h"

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
    // A printer of the spooler, opened.
    static HANDLE OpenTestPrinter(const char16_t* printerName) {
        vast::testing::PrinterFixture printer;
        printer.name = printerName;
        vast::testing::AddPrinter(printer);
        std::u16string name = printer.name;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        return h;
    }
    // Starts a RAW document on the printer; its job id.
    static DWORD StartJob(HANDLE printer) {
        std::u16string docName = u"page", type = u"RAW";
        DOC_INFO_1W doc{docName.data(), nullptr, type.data()};
        return StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&doc));
    }
    // The output memory's temporary files in its folder.
    int SpoolFilesOnDisk() const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Root())) {
            n += entry.path().filename().string().rfind("tmpsif_", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // Destroys a spool stream and checks that its temporary files went with
    // it, closed and off the disk.
    void DestroyLeavingNoSpoolFiles(ES_Stream* s) {
        s->Destroy(s);
        EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 0);
        EXPECT_EQ(SpoolFilesOnDisk(), 0);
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

// A writer that fails and leaves the last error alone.
BOOL FailQuietly(HANDLE, LPVOID, DWORD, LPDWORD) {
    return FALSE;
}

// Only the writer's own ERROR_INVALID_HANDLE sends bytes to the spooler: an
// error left by an earlier call does not, and the file writer reports its
// own errors from errno.
TEST_F(StreamTest, OnlyTheWritersOwnInvalidHandleReachesTheSpooler) {
    HANDLE h = OpenTestPrinter(u"Stale Printer");
    ASSERT_NE(h, nullptr);
    const DWORD job = StartJob(h);
    ASSERT_NE(job, 0u);
    const int32_t handle = int32_t(reinterpret_cast<intptr_t>(h));
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(ES_WriteToPrinter(FailQuietly, handle, "abc", 3), 0);
    ASSERT_TRUE(EndDocPrinter(h));
    ClosePrinter(h);
    EXPECT_TRUE(vast::testing::JobData(job).empty());

    struct Case {
        const char* name;
        int fd;
        DWORD error;
    };
    const int full = ::open("/dev/full", O_WRONLY);
    const int closed = ::open("/dev/null", O_WRONLY);
    ::close(closed);
    const Case cases[] = {{"a full device", full, ERROR_DISK_FULL},
                          {"a closed descriptor", closed, ERROR_INVALID_HANDLE}};
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        DWORD written = 0;
        EXPECT_FALSE(ENG_WriteFile(reinterpret_cast<HANDLE>(intptr_t(c.fd)),
                                   const_cast<char*>("abc"), 3, &written))
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(written, DWORD(-1)) << c.name;
    }
    ::close(full);
}

// A host writer that rejects the handle as invalid: every byte reaches the
// printer's job through the spooler's WritePrinter on the same handle, from
// a direct write, a printer writer and a spool that spilled to its file; a
// short write of the spooler fails the commit.
TEST_F(StreamTest, InvalidHandleFallBackWritesIntoTheSpoolerJob) {
    HANDLE h = OpenTestPrinter(u"Band Printer");
    ASSERT_NE(h, nullptr);
    const int32_t handle = int32_t(reinterpret_cast<intptr_t>(h));
    recorder_.fail = true;
    recorder_.error = ERROR_INVALID_HANDLE;
    // Without a document the spooler refuses as well.
    EXPECT_EQ(ES_WriteToPrinter(RecordWrite, handle, "none", 4), 0);

    const DWORD job = StartJob(h);
    ASSERT_NE(job, 0u);
    EXPECT_EQ(ES_WriteToPrinter(RecordWrite, handle, "head", 4), 4);

    ES_Stream* w = ES_CreateStream(ES_STREAM_PRINTER, 8, 1, RecordWrite, pool_);
    ASSERT_EQ(w->Open(w, nullptr, 0, ES_STREAM_WRITING, handle), 0);
    EXPECT_EQ(w->Write(w, "abc", 3), 3);
    EXPECT_EQ(w->Write(w, "0123456789", 10), 10);
    EXPECT_EQ(w->Write(w, "!", 1), 1);
    EXPECT_EQ(w->Commit(w), 0);
    w->Destroy(w);

    std::string big;
    for (int i = 0; i < 100; ++i) {
        big += char('A' + i % 26);
    }
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL, 16, 1, RecordWrite, pool_);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, handle), 0);
    s->Write(s, "<", 1);
    s->Write(s, big.data(), int32_t(big.size()));
    s->Write(s, ">", 1);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);

    vast::testing::ScriptWritePrinter({{3}});
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, handle), 0);
    s->Write(s, "xyz12", 5);
    EXPECT_EQ(s->Commit(s), -1);
    s->Destroy(s);

    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_TRUE(ClosePrinter(h));
    EXPECT_TRUE(recorder_.calls.empty());
    const std::vector<BYTE> data = vast::testing::JobData(job);
    EXPECT_EQ(std::string(data.begin(), data.end()), "headabc0123456789!<" + big + ">xyz");
}

TEST_F(StreamTest, SpoolSendsASmallPageInOneWriteAndALargeOneFromItsFile) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL, 16, 1, RecordWrite, pool_);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    EXPECT_EQ(s->Reserve(s, 64), 16); // an empty window spills nothing
    s->Write(s, "hello", 5);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Query(s, ES_QUERY_POSITION), 0); // nothing reached the spool file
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
    // The spool file stays for the next page and goes with the stream.
    EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 1);
    DestroyLeavingNoSpoolFiles(s);
}

// The spool with read-back: a coder's first pass is read back from the
// spool, a further pass writes the other spool file while the reader starts
// over, and Commit sends the last pass; both files go with the stream.
TEST_F(StreamTest, ReadBackSpoolServesRepeatedPasses) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 8, 1, RecordWrite, pool_);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    s->Write(s, "first", 5);
    s->Write(s, "-pass-data", 10);
    ES_Stream* r = ES_SpoolStream_OpenReader(s);
    ASSERT_NE(r, nullptr);
    char buf[32] = {};
    EXPECT_EQ(r->Read(r, buf, 15), 15);
    EXPECT_EQ(std::string(buf, 15), "first-pass-data");
    ASSERT_EQ(ES_SpoolStream_Restart(s), r);
    s->Write(s, "second", 6);
    EXPECT_EQ(r->Read(r, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "first");
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), "second");
    EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 2);
    DestroyLeavingNoSpoolFiles(s);
}

// The bytes of page `page` of a job, `size` of them, unlike the other pages'.
std::string PageBytes(int page, int size) {
    std::string bytes;
    for (int i = 0; i < size; ++i) {
        bytes += char('A' + (page * 5 + i) % 26);
    }
    return bytes;
}

// Writes `bytes` in pieces of seven.
void WritePieces(ES_Stream* s, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 7) {
        const int32_t n = int32_t(std::min<size_t>(7, bytes.size() - at));
        ASSERT_EQ(s->Write(s, bytes.data() + at, n), n);
    }
}

// Refuses every write of the engine while it lives.
struct RefuseWrites {
    RefuseWrites() {
        SYS_SetWriteHook([](size_t) { return EIO; });
    }
    ~RefuseWrites() { SYS_SetWriteHook(nullptr); }
};

// A job's pages go over one spool file, each written over the one before: a
// page shorter than the one before sends its own bytes and none of the
// longer page's tail, and a page kept in memory leaves the file alone.
TEST_F(StreamTest, SpoolWritesEachPageOverTheLastAndSendsOnlyItsOwnBytes) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL, 16, 1, RecordWrite, pool_);
    ASSERT_NE(s, nullptr);
    const int sizes[] = {300, 41, 9, 120, 17};
    for (int page = 0; page < 5; ++page) {
        recorder_.calls.clear();
        const std::string bytes = PageBytes(page, sizes[page]);
        ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
        WritePieces(s, bytes);
        EXPECT_EQ(s->Close(s), 0);
        EXPECT_EQ(s->Commit(s), 0);
        EXPECT_EQ(Joined(), bytes) << "page " << page;
        EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 1) << "page " << page;
    }
    DestroyLeavingNoSpoolFiles(s);
}

// The read-back spool over a job: a page whose first pass is shorter than
// the pages before reads back its own bytes and then meets the end, before
// and after a further pass started, and each commit sends only the bytes of
// the page's last pass. The stream holds two files at most.
TEST_F(StreamTest, ReadBackSpoolReadsBackOnlyThePagesOwnBytes) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 8, 1, RecordWrite, pool_);
    ASSERT_NE(s, nullptr);
    char buf[256] = {};

    // A long first pass, read back and coded again.
    const std::string first = PageBytes(0, 200), again = PageBytes(1, 150);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, first);
    ES_Stream* r = ES_SpoolStream_OpenReader(s);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Read(r, buf, 200), 200);
    EXPECT_EQ(std::string(buf, 200), first);
    ASSERT_EQ(ES_SpoolStream_Restart(s), r);
    WritePieces(s, again);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), again);

    // A shorter page over both files.
    recorder_.calls.clear();
    const std::string shorter = PageBytes(2, 40), second = PageBytes(3, 10);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, shorter);
    r = ES_SpoolStream_OpenReader(s);
    ASSERT_NE(r, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(r->Read(r, buf, 40), 40) << "pass " << pass;
        EXPECT_EQ(std::string(buf, 40), shorter) << "pass " << pass;
        EXPECT_EQ(r->Read(r, buf, 1), 0) << "pass " << pass;
        EXPECT_EQ(r->Reserve(r, 1), 0) << "pass " << pass;
        if (pass == 0) {
            ASSERT_EQ(ES_SpoolStream_Restart(s), r);
            WritePieces(s, second);
        }
    }
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), second);

    // A page whose first pass is its last.
    recorder_.calls.clear();
    const std::string third = PageBytes(4, 23);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, third);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), third);

    EXPECT_EQ(SYS_TempFileManager_OpenCount(pool_->files), 2);
    DestroyLeavingNoSpoolFiles(s);
}

// On a kept spool file a refused write still fails the step that wrote, a
// pass that did not reach its file is not read back, a page whose bytes
// cannot all be read back fails its commit, and the next page is whole.
TEST_F(StreamTest, SpoolErrorsSurfaceOnAKeptFile) {
    ES_Stream* s = ES_CreateStream(ES_STREAM_SPOOL, 16, 1, RecordWrite, pool_);
    ASSERT_NE(s, nullptr);
    const std::string first = PageBytes(0, 100), next = PageBytes(1, 30);
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, first);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    {
        RefuseWrites refuse;
        ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
        s->Write(s, next.data(), 12); // buffered
        EXPECT_EQ(s->Write(s, next.data() + 12, 18), 0);
    }
    // Spilled, then cut short behind the stream's back: the commit fails
    // rather than send part of the page.
    recorder_.calls.clear();
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, first);
    EXPECT_EQ(s->Close(s), 0);
    ASSERT_EQ(::ftruncate(fileno(s->spool), 50), 0);
    EXPECT_EQ(s->Commit(s), -1);
    // The next page is whole.
    recorder_.calls.clear();
    ASSERT_EQ(s->Open(s, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(s, next);
    EXPECT_EQ(s->Close(s), 0);
    EXPECT_EQ(s->Commit(s), 0);
    EXPECT_EQ(Joined(), next);
    s->Destroy(s);

    ES_Stream* b = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 8, 1, RecordWrite, pool_);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Open(b, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    WritePieces(b, first);
    EXPECT_EQ(b->Close(b), 0);
    EXPECT_EQ(b->Commit(b), 0);
    ASSERT_EQ(b->Open(b, nullptr, 0, ES_STREAM_WRITING, 7), 0);
    b->Write(b, "12345", 5); // buffered
    {
        RefuseWrites refuse;
        EXPECT_EQ(ES_SpoolStream_OpenReader(b), nullptr);
        EXPECT_EQ(b->Close(b), -1);
    }
    DestroyLeavingNoSpoolFiles(b);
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
