// The job stream: its buffer, where each output mode sends bytes, the copy
// file beside the printer output, the page store read back through its
// cursor, and each file the stream makes with its open failing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "../../common/tests/printer_fixture.h"
#include "common/services/res.h"
#include "failure_walk.h"
#include "graphics/stream/strm.h"
#include "graphics/temp/tmp.h"
#include "vast/bytes.h"
#include "vast/host.h"

namespace vast::testing {
namespace {

// Fixture that starts a raw print job and creates a stream for it in closed mode. A test calls
// strm_Open itself to bind the stream to the printer, writes through it, and then reads the result
// back from the spooled job, from a file under c/out or from the page store. The job runs from
// SetUp to TearDown, so bytes spooled by one step stay visible to later ones.
class Stream : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // DOC_INFO_1W has non-const string fields, hence the casts. The null output file leaves
        // the job with the printer, and RAW keeps the bytes unchanged, so spooled sizes can be
        // compared exactly.
        DOC_INFO_1W info = {const_cast<LPWSTR>(u"stream"), nullptr, const_cast<LPWSTR>(u"RAW")};
        job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(job_, 0u);
        stream_ = strm_Create(res_GetModule());
        ASSERT_NE(stream_, nullptr);
        // The host side of C:\out, the folder in which the tests open their print and copy files.
        std::filesystem::create_directories(HostFile("c/out"));
    }
    void TearDown() override {
        // The stream goes first, while the job and the printer handle it was opened on still
        // exist.
        strm_Destroy(stream_);
        EndDocPrinter(printer_);
        PrinterTest::TearDown();
    }
    std::vector<BYTE> Spooled() { return JobData(job_); }
    std::string FileText(const std::string& relative) {
        std::ifstream in(HostFile(relative), std::ios::binary);
        // A file that can't be opened gives an empty string, so callers see a missing file and an
        // empty one alike.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<BYTE> Bytes(size_t n, char fill) { return std::vector<BYTE>(n, BYTE(fill)); }

    DWORD job_ = 0;
    JOBSTREAM* stream_ = nullptr;
};

TEST_F(Stream, KeepsUpToTheBufferAndWritesLargerBlocksDirectly) {
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    auto bytes = Bytes(JOBSTREAM_BUFFER_SIZE, 'a');
    // 1000 and 1048 add up to 2,048, which has to fill the buffer exactly. A full buffer is still
    // held back; the next byte is what pushes it out.
    EXPECT_EQ(strm_Write(stream_, 1000, bytes.data()), 1000);
    EXPECT_EQ(strm_Write(stream_, 1048, bytes.data()), 1048);
    EXPECT_EQ(stream_->fill, JOBSTREAM_BUFFER_SIZE);
    EXPECT_TRUE(Spooled().empty());
    // One byte more: the buffer goes out, then the byte itself.
    EXPECT_EQ(strm_Write(stream_, 1, "b"), 1);
    // The last byte is not kept either: the spooler has the full buffer plus this one byte, and
    // nothing waits for a flush.
    EXPECT_EQ(stream_->fill, 0u);
    auto spooled = Spooled();
    ASSERT_EQ(spooled.size(), JOBSTREAM_BUFFER_SIZE + 1);
    EXPECT_EQ(spooled.back(), 'b');

    // A null pointer is accepted with a count of zero and refused with any bytes to read.
    EXPECT_EQ(strm_Write(stream_, 0, nullptr), 0);
    EXPECT_EQ(strm_Write(stream_, 5, nullptr), -1);
    EXPECT_EQ(strm_Write(nullptr, 5, "x"), -1);
    EXPECT_EQ(strm_Close(stream_), 0);
    EXPECT_EQ(strm_Write(stream_, 5, "xxxxx"), -1) << "a closed stream takes nothing";
    EXPECT_EQ(strm_Open(stream_, nullptr), -1);
    EXPECT_EQ(stream_->mode, OUTMODE_CLOSED);
}

TEST_F(Stream, EachModeSendsBytesWhereItSays) {
    // The flags name the places where the bytes must arrive; a place whose flag is false must gain
    // nothing.
    struct Case {
        WORD mode;
        bool spool, file, store;
    } cases[] = {{OUTMODE_CLOSED, false, false, false}, {OUTMODE_PRINTER, true, false, false},
                 {OUTMODE_STORE, false, false, true},   {OUTMODE_FILE, false, true, false},
                 {OUTMODE_PRINTER_FILE, true, true, false}, {OUTMODE_FILE_ONLY, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new stream for each mode keeps the mode, file handle and store of the last case out of
        // this one. The print job is shared, so its growth is measured from spooledBefore.
        strm_Destroy(stream_);
        stream_ = strm_Create(res_GetModule());
        const size_t spooledBefore = Spooled().size();
        LPCWSTR path = u"C:\\out\\mode.prn";
        // With the last case's file gone, an empty result below shows that this mode wrote no
        // file.
        std::filesystem::remove(HostFile("c/out/mode.prn"));
        if (c.mode != OUTMODE_CLOSED) {
            ASSERT_EQ(strm_Open(stream_, printer_), 0);
        }
        DWORD end = 0;
        switch (c.mode) {
        case OUTMODE_STORE:
            ASSERT_EQ(store_Open(stream_, 1, 116, 4), 0);
            ASSERT_EQ(store_BeginPage(stream_, 1), 0);
            break;
        case OUTMODE_FILE:
            ASSERT_EQ(strm_OpenFile(stream_, path, &end, TRUE), 0);
            break;
        case OUTMODE_PRINTER_FILE:
            ASSERT_EQ(strm_OpenCopyFile(stream_, path), 0);
            break;
        case OUTMODE_FILE_ONLY:
            // This mode is reached in two steps: opening the file puts the stream in OUTMODE_FILE,
            // and strm_SetMode then changes it.
            ASSERT_EQ(strm_OpenFile(stream_, path, &end, TRUE), 0);
            ASSERT_EQ(strm_SetMode(stream_, OUTMODE_FILE_ONLY), 0);
            break;
        }
        EXPECT_EQ(stream_->mode, c.mode);
        // 3000 bytes are more than the buffer holds and take the direct path, while the 10 that
        // follow fit in it and wait for strm_Flush. The total of 3010 therefore covers both paths,
        // in order.
        auto big = Bytes(3000, 'm');
        const int expected = c.mode == OUTMODE_CLOSED ? -1 : 3000;
        EXPECT_EQ(strm_Write(stream_, 3000, big.data()), expected);
        EXPECT_EQ(strm_Write(stream_, 10, big.data()), expected < 0 ? -1 : 10);
        // Flushing succeeds on the closed stream too, although its writes were refused.
        EXPECT_EQ(strm_Flush(stream_), 0);
        EXPECT_EQ(Spooled().size() - spooledBefore, c.spool ? 3010u : 0u);
        if (stream_->printFile != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(strm_CloseFile(stream_, &end), 0);
        }
        EXPECT_EQ(FileText("c/out/mode.prn").size(), c.file ? 3010u : 0u);
        // The size is exactly what was written, so beginning a page puts no bytes of its own in
        // the store.
        EXPECT_EQ(tmp_GetSize(&stream_->store), c.store ? 3010u : 0u);
    }
}

TEST_F(Stream, ACopyFileOpensOnlyBesideThePrinterOutput) {
    LPCWSTR path = u"C:\\out\\copy.qmd";
    EXPECT_EQ(strm_OpenCopyFile(stream_, path), -1) << "closed";
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    DWORD end = 0;
    ASSERT_EQ(strm_OpenFile(stream_, u"C:\\out\\print.prn", &end, TRUE), 0);
    EXPECT_EQ(strm_OpenCopyFile(stream_, path), -1) << "print file";
    // Closing the print file returns the stream to printer mode; otherwise the copy file below
    // would be refused again.
    ASSERT_EQ(strm_CloseFile(stream_, &end), 0);
    EXPECT_EQ(strm_OpenCopyFile(stream_, path), 0);
    EXPECT_EQ(stream_->mode, OUTMODE_PRINTER_FILE);
    EXPECT_EQ(strm_Write(stream_, 4, "copy"), 4);
    // Four bytes fit in the buffer and nothing flushes them here, so once this returns, both the
    // file and the spooler must have them.
    EXPECT_EQ(strm_CloseCopyFile(stream_), 0);
    EXPECT_EQ(stream_->mode, OUTMODE_PRINTER);
    EXPECT_EQ(FileText("c/out/copy.qmd"), "copy");
    EXPECT_EQ(Spooled().size(), 4u);
}

TEST_F(Stream, AFullCopyDiskStillSendsThePrinterOutput) {
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    stream_->errorId = 4;
    ASSERT_EQ(strm_OpenCopyFile(stream_, u"C:\\out\\copy.qmd"), 0);
    auto block = Bytes(5000, 'p');
    // The failure and the answer are set up beforehand because the message box comes up inside
    // strm_Write.
    FailNthWrite(ERROR_DISK_FULL);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(strm_Write(stream_, 5000, block.data()), -1);
    // The -1 speaks of the copy alone: the printer already has the whole block. A caller that sent
    // the block again after this result would print it twice.
    EXPECT_EQ(Spooled().size(), 5000u);
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
    EXPECT_NE(boxes[0].text.find(u"copy of the print job"), std::u16string::npos);

    // OK writes what is left again.
    ShortenNthWrite(1000);
    PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(strm_Write(stream_, 5000, block.data()), 5000);
    EXPECT_EQ(strm_CloseCopyFile(stream_), 0);
    // The cancelled write left nothing in the file. The second put down 1000 bytes, then the other
    // 4000 after OK, so no part is missing or repeated.
    EXPECT_EQ(FileText("c/out/copy.qmd").size(), 5000u);
    // Two blocks of 5000: repeating the copy's write does not send the block to the printer again.
    EXPECT_EQ(Spooled().size(), 10000u);
}

// Writes a page record's body of n bytes of one value.
void Record(JOBSTREAM* s, WORD type, WORD length) {
    // The fill byte follows from the type, so a body read back can be told from page data. With a
    // length of 0 the data pointer may be null, which store_WriteRecord has to accept.
    std::vector<BYTE> body(length, BYTE(type + 0x40));
    // A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_EQ(store_WriteRecord(s, type, length, body.data()), 0);
}

// The page's data up to the next record.
std::string PageData(JOBSTREAM* s) {
    // Runs longer than 64 bytes would come back in pieces; those in these tests are at most four
    // bytes.
    char buffer[64] = {};
    int n = store_ReadPageData(s, sizeof buffer, buffer);
    // An empty string means that the cursor stands at a record or at the page's end, so a failure
    // needs a text of its own.
    return n < 0 ? "<error>" : std::string(buffer, size_t(n));
}

TEST_F(Stream, StoredPagesReadBackThroughTheCursor) {
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    // The last argument is 1 although three pages follow, which forces the arrays to grow. The 116
    // is the size that directory entries must have below.
    ASSERT_EQ(store_Open(stream_, 1, 116, 1), 0);
    ASSERT_TRUE(store_HasFile(stream_));
    // Page 1: commands with two records between them.
    ASSERT_EQ(store_BeginPage(stream_, 1), 0);
    EXPECT_EQ(stream_->mode, OUTMODE_STORE);
    ASSERT_EQ(strm_Write(stream_, 4, "AAAA"), 4);
    // The four bytes before it may still be in the buffer, yet they must precede the record in the
    // file; firstRecord being 4 checks that order.
    Record(stream_, STOREREC_PAGE_START, 56);
    ASSERT_EQ(strm_Write(stream_, 2, "BB"), 2);
    Record(stream_, STOREREC_AXIS, 24);
    ASSERT_EQ(strm_Write(stream_, 1, "C"), 1);
    ASSERT_EQ(store_EndPage(stream_), 0);
    EXPECT_EQ(stream_->mode, OUTMODE_PRINTER);
    // Page 2 without records; page 3 a record only (the arrays grow).
    ASSERT_EQ(store_BeginPage(stream_, 2), 0);
    ASSERT_EQ(strm_Write(stream_, 3, "DDD"), 3);
    ASSERT_EQ(store_EndPage(stream_), 0);
    ASSERT_EQ(store_BeginPage(stream_, 3), 0);
    Record(stream_, STOREREC_SHOW_PAGE, 0);
    ASSERT_EQ(store_EndPage(stream_), 0);
    EXPECT_EQ(stream_->storedPages, 3);

    STOREINDEX index[3];
    for (WORD page = 1; page <= 3; ++page) {
        ASSERT_EQ(store_GetIndex(stream_, page, &index[page - 1]), 0);
    }
    EXPECT_EQ(index[0].start, 0u);
    EXPECT_EQ(index[0].firstRecord, 4u);
    // Zero could not mark a page without records, since a page that opens the store with a record
    // has it at offset 0.
    EXPECT_EQ(index[1].firstRecord, STOREREC_NONE);
    EXPECT_EQ(index[1].start, index[0].end);
    // firstRecord is an offset in the file, not in the page: for a page that begins with its
    // record it equals start.
    EXPECT_EQ(index[2].firstRecord, index[2].start);

    STOREHEADER h{};
    ASSERT_EQ(store_SelectPage(stream_, 1), 0);
    EXPECT_EQ(PageData(stream_), "AAAA");
    EXPECT_EQ(PageData(stream_), "") << "the cursor stops at the record";
    ASSERT_EQ(store_NextRecord(stream_, &h), STORE_RECORD);
    EXPECT_EQ(h.type, STOREREC_PAGE_START);
    EXPECT_EQ(h.length, 56);
    // Distance runs from one header to the next: 8 bytes of header, 56 of body and the two of "BB"
    // make 66, which leads from offset 4 to 70.
    EXPECT_EQ(h.distance, 8u + 56 + 2);
    std::vector<BYTE> body(56);
    EXPECT_EQ(store_ReadRecordBody(stream_, 56, body.data()), 56);
    EXPECT_EQ(body[55], 0x40);
    EXPECT_EQ(PageData(stream_), "BB");
    ASSERT_EQ(store_NextRecord(stream_, &h), STORE_RECORD);
    EXPECT_EQ(h.type, STOREREC_AXIS);
    EXPECT_EQ(h.distance, 0u) << "the page's last record, though page 2 follows";
    // The refused read consumes nothing, so the full 24 bytes can still be read after it.
    EXPECT_EQ(store_ReadRecordBody(stream_, 25, body.data()), -1) << "past the record";
    EXPECT_EQ(store_ReadRecordBody(stream_, 24, body.data()), 24);
    EXPECT_EQ(PageData(stream_), "C");
    EXPECT_EQ(store_NextRecord(stream_, &h), STORE_PAGE_END);
    // Reaching the page's end leaves the cursor idle; another store_SelectPage is needed before
    // reading on.
    EXPECT_EQ(stream_->cursor.state, DWORD(STORECURSOR_IDLE));

    ASSERT_EQ(store_SelectPage(stream_, 2), 0);
    EXPECT_EQ(PageData(stream_), "DDD");
    EXPECT_EQ(store_NextRecord(stream_, &h), STORE_PAGE_END);
    ASSERT_EQ(store_SelectPage(stream_, 3), 0);
    ASSERT_EQ(store_NextRecord(stream_, &h), STORE_RECORD);
    EXPECT_EQ(h.type, STOREREC_SHOW_PAGE);
    EXPECT_EQ(h.distance, 0u);
    EXPECT_EQ(store_NextRecord(stream_, &h), STORE_PAGE_END);

    // The directory keeps what the job engine puts there.
    std::vector<BYTE> entry(116, 0x11), back(116);
    EXPECT_EQ(store_PutDirectory(stream_, 2, 116, entry.data()), 0);
    EXPECT_EQ(store_GetDirectory(stream_, 2, 116, back.data()), 0);
    EXPECT_EQ(back, entry);
    EXPECT_EQ(store_PutDirectory(stream_, 2, 115, entry.data()), -1);

    // Out of range, out of turn, wrong state: refused, nothing changes.
    EXPECT_EQ(store_SelectPage(stream_, 0), -1);
    EXPECT_EQ(store_SelectPage(stream_, 4), -1);
    // Three pages are stored, so the next one to begin would be 4.
    EXPECT_EQ(store_BeginPage(stream_, 5), -1);
    EXPECT_EQ(store_EndPage(stream_), -1);
    EXPECT_EQ(store_GetDirectory(stream_, 0, 116, back.data()), -1);
    EXPECT_EQ(stream_->mode, OUTMODE_PRINTER);

    // Copied before the close, which deletes the file whose name is checked afterwards.
    const std::u16string path = stream_->store.path;
    EXPECT_EQ(store_Close(stream_), 0);
    EXPECT_FALSE(store_HasFile(stream_));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Spooled().empty()) << "stored pages never reach the spooler";
}

TEST_F(Stream, ARecordWithABrokenDistanceIsRefused) {
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    ASSERT_EQ(store_Open(stream_, 1, 116, 2), 0);
    ASSERT_EQ(store_BeginPage(stream_, 1), 0);
    Record(stream_, STOREREC_PAGE_START, 56);
    ASSERT_EQ(strm_Write(stream_, 2, "xx"), 2);
    ASSERT_EQ(store_EndPage(stream_), 0);
    // A distance that points past the page.
    BYTE distance[4];
    vast::store_le32(distance, 1000);
    // The record opens the store, so its header is at offset 0 and the distance takes bytes 4 to
    // 7. The page has only 8 + 56 + 2 = 66 bytes, and a distance of 1000 leads far outside it.
    ASSERT_EQ(tmp_Seek(&stream_->store, 4), 0);
    ASSERT_EQ(tmp_Write(&stream_->store, distance, 4), 4);
    ASSERT_EQ(store_SelectPage(stream_, 1), 0);
    STOREHEADER h{};
    EXPECT_EQ(store_NextRecord(stream_, &h), -1);
}

// Each file the library makes for a job (a temporary file, the page store,
// the print file, the copy file beside the printer output) with each open
// failing in turn: the call that made it reports the failure and leaves the
// names of its folder (the temporary folder, the output folder) as they
// were, no empty file made on the way; one that succeeds made its file,
// which the step takes away again.
TEST_F(Stream, EachFileMadeWithItsOpenFailingLeavesTheFolderAsItWas) {
    ASSERT_EQ(strm_Open(stream_, printer_), 0);
    WCHAR temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const auto names = [&] {
        std::set<std::string> out;
        for (const std::string& folder : {HostPath(std::u16string(temp)), HostFile("c/out")}) {
            // With an error code, a folder that can't be listed counts as empty instead of
            // throwing. Full paths go into the set, so equal names in the two folders stay apart.
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
                out.insert(e.path().string());
            }
        }
        return out;
    };
    constexpr const WCHAR* kPath = u"C:\\out\\walk.prn";
    const auto made = [&] { return std::filesystem::exists(HostFile("c/out/walk.prn")); };
    struct Row {
        const char* name;
        std::function<bool()> make; // TRUE when it reports success; it undoes what it made
    };
    const Row rows[] = {
        {"temporary file",
         [&] {
             TMPFILE file{};
             tmp_Init(&file, FALSE, res_GetModule());
             const bool ok = tmp_Create(&file) == 0;
             EXPECT_EQ(ok, tmp_IsOpen(&file) == 1);
             // Called after a failed tmp_Create as well, so deleting has to cope with a file that
             // never opened.
             tmp_Delete(&file);
             return ok;
         }},
        {"page store",
         [&] {
             // Its caller closes only a store that opened: a refused
             // open keeps nothing for a close to give back.
             const bool ok = store_Open(stream_, 1, 116, 4) == 0;
             if (ok) {
                 store_Close(stream_);
             }
             return ok;
         }},
        {"print file",
         [&] {
             DWORD end = 0;
             const bool ok = strm_OpenFile(stream_, kPath, &end, TRUE) == 0;
             EXPECT_EQ(made(), ok);
             // A refused open must also leave the mode alone, or later output would go to a file
             // that isn't there.
             EXPECT_EQ(stream_->mode, ok ? OUTMODE_FILE : OUTMODE_PRINTER);
             if (ok) {
                 EXPECT_EQ(strm_CloseFile(stream_, &end), 0);
                 // Closing keeps the print file on disk. Left there, it would change the folder
                 // listing and make a later failed open look as if it had made a file.
                 DeleteFileW(kPath);
             }
             return ok;
         }},
        {"copy file",
         [&] {
             const bool ok = strm_OpenCopyFile(stream_, kPath) == 0;
             EXPECT_EQ(made(), ok);
             EXPECT_EQ(stream_->mode, ok ? OUTMODE_PRINTER_FILE : OUTMODE_PRINTER);
             if (ok) {
                 EXPECT_EQ(strm_CloseCopyFile(stream_), 0);
                 DeleteFileW(kPath);
             }
             return ok;
         }},
    };
    FailureWalk walk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::set<std::string> before = names();
        // The walk runs the step with its opens failing in turn and compares the folders after a
        // run, whether it succeeded or not.
        const unsigned failures = walk.Run(Fault::kFileOpen, row.make,
                                           [&](bool, unsigned) { EXPECT_EQ(names(), before); });
        // A step in which no open failed would pass the comparison without showing anything.
        EXPECT_GT(failures, 0u);
    }
}

} // namespace
} // namespace vast::testing
