// The job's words and output: the overlay and page-colour predicates over
// the job state, the copy file's folder, and a reset in the middle of a
// document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "gfx_fixture.h"
#include "graphics/stream/strm.h"

namespace vast::testing {
namespace {

// Checks the job code at two levels. The JobWords tests set flags, settings and state by hand on a
// default-constructed PDEV with no printer, so each predicate answers from those fields alone. The
// JobOutput tests run on the fixture's printer: a spooler document is started first, then the job,
// and the copy file is opened on the job's stream. The last test takes one document through the
// ddi entry points and hands its stream from one PDEV to another halfway.
std::unique_ptr<PDEV> BarePdev() {
    return std::make_unique<PDEV>();
}

constexpr DWORD kSheet = JOB_STARTED | JOB_SETUP | JOB_SHEET;

TEST(JobWords, OverlaysFollowTheFlagsAndTheSettings) {
    struct Case {
        DWORD watermark, annotation, onPage, extraPage;
        BOOL active, overlayPage;
        LONG color;
    } cases[] = {
        {0, 0, 1, 0, FALSE, FALSE, 0}, {1, 0, 0, 0, FALSE, FALSE, 0},
        {1, 0, 1, 0, TRUE, TRUE, 5},   {1, 0, 0, 1, TRUE, FALSE, 5},
        {0, 1, 0, 0, TRUE, TRUE, 0},   {1, 1, 0, 0, FALSE, TRUE, 0},
    };
    // Row three, a watermark with the on-page setting, gives an active overlay page in colour 5;
    // row four, with the extra-page setting instead, stays active but is no overlay page. An
    // annotation alone needs no setting and has colour 0. In the last row the watermark without a
    // setting makes the overlay inactive despite the annotation, yet the page still counts as an
    // overlay page.
    for (const Case& c : cases) {
        auto p = BarePdev();
        p->job.watermarkFlag = c.watermark;
        p->job.annotationFlag = c.annotation;
        p->settings.overlayOnPage = c.onPage;
        p->settings.overlayExtraPage = c.extraPage;
        p->settings.overlayColor = 5;
        EXPECT_EQ(job_IsOverlayActive(p.get()), c.active);
        EXPECT_EQ(job_IsOverlayPage(p.get()), c.overlayPage);
        EXPECT_EQ(job_GetOverlayColor(p.get()), c.color);
    }
}

TEST(JobWords, AnOverlayNeedsAnOpenSheet) {
    auto p = BarePdev();
    p->job.state = JOB_STARTED | JOB_SETUP;
    EXPECT_EQ(job_SetOverlay(p.get(), TRUE, FALSE), -1);
    EXPECT_EQ(p->job.watermarkFlag, 0u) << "a watermark begin without a sheet sets nothing";
    p->job.state = kSheet;
    // Without an overlay setting the flag is set and the call fails.
    EXPECT_EQ(job_SetOverlay(p.get(), TRUE, FALSE), -1);
    EXPECT_EQ(p->job.watermarkFlag, 1u);
    p->settings.overlayOnPage = 1;
    EXPECT_EQ(job_SetOverlay(p.get(), TRUE, FALSE), 0);
    // Each call replaces both flags, so beginning an annotation also ends the watermark begun
    // above.
    EXPECT_EQ(job_SetOverlay(p.get(), FALSE, TRUE), 0);
    EXPECT_EQ(p->job.watermarkFlag, 0u);
    EXPECT_EQ(p->job.annotationFlag, 1u);
}

TEST(JobWords, ThePageColourIsDecidedOnAnOpenSheet) {
    auto p = BarePdev();
    // TRUE here does not mean that a colour is stored: without a sheet the query says known while
    // marking fails.
    EXPECT_TRUE(job_IsPageColorKnown(p.get())) << "no sheet: nothing to decide";
    EXPECT_EQ(job_MarkPageColor(p.get()), -1);
    p->job.state = kSheet;
    EXPECT_FALSE(job_IsPageColorKnown(p.get()));
    p->settings.colorMode = JOBCOLOR_AUTO;
    EXPECT_TRUE(job_NeedsColorCheck(p.get()));
    EXPECT_EQ(job_MarkPageColor(p.get()), 0);
    EXPECT_EQ(p->job.pageColor, DWORD(PAGECOLOR_COLOR));
    EXPECT_TRUE(job_IsPageColorKnown(p.get()));
    EXPECT_FALSE(job_NeedsColorCheck(p.get()));
    EXPECT_EQ(job_MarkPageColor(p.get()), -1) << "decided already";
    // Setting the mode may overwrite a decided colour, which marking refuses to do. The rejected 4
    // leaves the earlier value in place.
    EXPECT_EQ(job_SetPageColorMode(p.get(), PAGECOLOR_FIXED), 0);
    EXPECT_EQ(job_SetPageColorMode(p.get(), 4), -1);
    EXPECT_EQ(p->job.pageColor, DWORD(PAGECOLOR_FIXED));
}

class JobOutput : public GfxTest {
  protected:
    // A PDEV with a started job on a spooler document, the copy file's
    // folder and name in its devmode (the folder is an item of the
    // extension, which the interface library sends later).
    PDEV* Started(const std::u16string& folder, const std::u16string& name) {
        PDEV* p = Enable();
        if (!p) {
            return nullptr;
        }
        for (auto [id, text] : {std::pair{WORD(1829), folder}, std::pair{WORD(338), name}}) {
            LPCWSTR value = text.c_str();
            // The size is in bytes and includes the terminator, so "report" gives (6 + 1) * 2 =
            // 14. The item takes the address of the pointer, hence the named local. EXPECT is used
            // because ASSERT macros need a function returning void; callers only have the null
            // result to check.
            EXPECT_EQ(item_SetValue(id, &p->devmode, p->devData, ITEMTYPE_STRING,
                                    DWORD((text.size() + 1) * 2), &value),
                      ITEM_OK);
        }
        DOC_INFO_1W info = {const_cast<LPWSTR>(u"copy"), nullptr, const_cast<LPWSTR>(u"RAW")};
        EXPECT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
        EXPECT_EQ(job_Init(p, printer_), 0);
        EXPECT_EQ(job_StartDoc(p, u"copy", nullptr), 0);
        return p;
    }
    void TearDown() override {
        // This runs for every test of the fixture, even one that started no document, so the
        // result is ignored.
        EndDocPrinter(printer_);
        GfxTest::TearDown();
    }
};

TEST_F(JobOutput, TheCopyFileGoesIntoTheFolderItMakes) {
    PDEV* p = Started(u"C:\\copies\\job one", u"report");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(job_OpenCopyFile(p), 0);
    EXPECT_EQ(p->stream->mode, OUTMODE_PRINTER_FILE);
    EXPECT_EQ(p->stream->errorId, 4u);
    ASSERT_EQ(strm_Write(p->stream, 3, "abc"), 3);
    ASSERT_EQ(job_CloseCopyFile(p), 0);
    // The size is read after the close, and the extension comes from the job code, since the
    // devmode holds only "report".
    EXPECT_EQ(std::filesystem::file_size(HostFile("c/copies/job one/report.qmd")), 3u);
}

TEST_F(JobOutput, ACopyFolderThatCannotBeMadeAsksTheUser) {
    // A file stands where a folder level should be.
    std::filesystem::create_directories(HostFile("c/blocked"));
    // The temporary stream is destroyed at the end of this statement, so the file is on disk
    // before the job looks at the folder.
    std::ofstream(HostFile("c/blocked/level")) << "file";
    PDEV* p = Started(u"C:\\blocked\\level\\copies", u"report");
    ASSERT_NE(p, nullptr);
    // The answer must be queued before the call that shows the box.
    PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(job_OpenCopyFile(p), 0) << "OK prints without the copy";
    EXPECT_EQ(p->stream->mode, OUTMODE_PRINTER);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(job_OpenCopyFile(p), -1);
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(u"folder for the copy"), std::u16string::npos);
    EXPECT_EQ(boxes[0].caption, u"Printing Error");
}

TEST_F(JobOutput, TheCopyFileNameMustBeAPlainName) {
    PDEV* p = Started(u"C:\\copies", u"..\\outside");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(job_OpenCopyFile(p), -1);
    // Joined to the folder unchecked, the name would climb out of C:\copies and land here.
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/outside.qmd")));
    EXPECT_EQ(p->stream->mode, OUTMODE_PRINTER);
}

TEST_F(JobOutput, NetworkFoldersAreMadeBelowTheirShare) {
    // The share must exist beforehand: only levels below it are created, so the missing share at
    // the end fails.
    std::filesystem::create_directories(HostFile("unc/server/share"));
    EXPECT_TRUE(dir_CreatePath(u"\\\\server\\share\\a\\b"));
    EXPECT_TRUE(std::filesystem::is_directory(HostFile("unc/server/share/a/b")));
    // The yen sign ends a level as the other separators do; each level is
    // the path up to it, so the whole path names a folder afterwards.
    EXPECT_TRUE(dir_CreatePath(u"C:/mixed\u00A5yen\\"));
    EXPECT_TRUE(std::filesystem::is_directory(HostFile("c/mixed")));
    const DWORD attributes = GetFileAttributesW(u"C:/mixed\u00A5yen\\");
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out before that bit is tested.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(dir_CreatePath(u"\\\\server\\missing\\a"));
}

TEST_F(JobOutput, AResetInADocumentMovesTheJob) {
    PDEV* old = Enable();
    PDEV* next = Enable();
    ASSERT_NE(old, nullptr);
    ASSERT_NE(next, nullptr);
    HSURF s = ddi_EnableSurface(reinterpret_cast<DHPDEV>(old));
    SURFOBJ* so = EngLockSurface(s);
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"reset"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    ASSERT_TRUE(ddi_StartDoc(so, const_cast<LPWSTR>(u"reset"), 7));
    // Kept to show that the reset hands over this same stream object rather than opening another.
    JOBSTREAM* stream = old->stream;
    ASSERT_NE(stream, nullptr);

    ASSERT_TRUE(ddi_ResetPDEV(reinterpret_cast<DHPDEV>(old), reinterpret_cast<DHPDEV>(next)));
    EXPECT_EQ(next->stream, stream);
    EXPECT_EQ(old->stream, nullptr);
    EXPECT_EQ(old->job.state, 0u);
    // JOB_SETUP is not carried over; the new PDEV holds only the started and reset bits.
    EXPECT_EQ(next->job.state, JOB_STARTED | JOB_RESET);
    EXPECT_EQ(next->docState, DOC_OPEN | DOC_CONTINUED);
    EXPECT_EQ(next->jobId.jobId, 7u);
    EXPECT_EQ(std::u16string(next->doc.documentName), u"reset");

    // The old PDEV goes; the job lives on in the new one.
    EngUnlockSurface(so);
    ddi_DisableSurface(reinterpret_cast<DHPDEV>(old));
    Disable(old);
    EXPECT_EQ(next->stream->mode, OUTMODE_PRINTER);
    // Writing after the old PDEV is gone shows that its teardown did not close the stream it had
    // given away.
    EXPECT_EQ(strm_Write(next->stream, 2, "ok"), 2);

    // The document continues: its start only marks it open.
    HSURF s2 = ddi_EnableSurface(reinterpret_cast<DHPDEV>(next));
    SURFOBJ* so2 = EngLockSurface(s2);
    ASSERT_TRUE(ddi_StartDoc(so2, const_cast<LPWSTR>(u"reset"), 7));
    EXPECT_EQ(next->stream, stream);
    ASSERT_TRUE(ddi_StartPage(so2));
    // The continued mark lasts through the second document start and is cleared by the first page.
    EXPECT_EQ(next->docState & DOC_CONTINUED, 0u);
    ASSERT_TRUE(ddi_SendPage(so2) && ddi_EndDoc(so2, 0));
    EXPECT_EQ(next->stream, nullptr);
    EngUnlockSurface(so2);
}

} // namespace
} // namespace vast::testing
