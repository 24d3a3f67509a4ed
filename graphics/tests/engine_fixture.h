// Tests of the engine binding: the recording engine installed in the
// fixture printer's driver folder under the engine's file name, read back
// through its REC_* exports, and a PDEV with its job opened up to the
// engine set-up.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/items/item.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/engine/eng_call.h"
#include "graphics/gdi/gdi.h"
#include "gfx_fixture.h"
#include "graphics/stream/strm.h"

namespace vast::testing {

class EngineTest : public GfxTest {
  protected:
    void TearDown() override {
        if (recorder_) {
            FreeLibrary(recorder_);
            recorder_ = nullptr;
        }
        GfxTest::TearDown();
    }
    // Puts a build library in the driver folder as the engine ("recengine",
    // "recengine_noerrfin" or "vastdraw") and, for the recording engines,
    // keeps a reference to read its log.
    void InstallEngine(const std::string& library) {
        namespace fs = std::filesystem;
        const fs::path target = HostFile("c/drv/libvastzdprn.so");
        fs::remove(target);
        fs::create_symlink(fs::path(LibraryDir()) / ("lib" + library + ".so"), target);
        if (library != "vastdraw") {
            recorder_ = LoadLibraryW(u"C:\\drv\\VASTzdPRN.DLL");
            ASSERT_NE(recorder_, nullptr);
            Rec<void (*)()>("REC_Clear")();
        }
    }
    template <typename F> F Rec(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(recorder_, name));
    }
    std::string Log() { return Rec<const char* (*)()>("REC_Log")(); }
    void ClearLog() { Rec<void (*)()>("REC_Clear")(); }
    int LiveHandles() { return Rec<int (*)()>("REC_LiveHandles")(); }
    int Initializations() { return Rec<int (*)()>("REC_Initializations")(); }
    // Lines of the log that start with a text.
    int Count(const std::string& prefix) {
        int n = 0;
        const std::string log = Log();
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            if (log.compare(at, prefix.size(), prefix) == 0) {
                ++n;
            }
            at = end == std::string::npos ? log.size() : end + 1;
        }
        return n;
    }

    // A document's job on the PDEV up to (not including) the engine set-up.
    void OpenJob(PDEV* p) {
        ASSERT_EQ(job_Init(p, printer_), 0);
        ASSERT_EQ(job_StartDoc(p, u"Test", nullptr), 0);
        p->docState |= DOC_OPEN;
    }
    // A PDEV of a document whose engine page, sheet and cell are open, on
    // the recording engine, with its log cleared; null on failure.
    PDEV* OpenDrawingPage() {
        InstallEngine("recengine");
        PDEV* p = Enable();
        if (!p) {
            ADD_FAILURE() << "no PDEV";
            return nullptr;
        }
        OpenJob(p);
        EXPECT_EQ(eng_Setup(p), 0);
        ENGINECTX* c = p->stream ? p->stream->engine : nullptr;
        if (!c || eng_StartPage(p->stream, c->pageSetup, c->outputDescriptor, c->pageBlock) != 0) {
            ADD_FAILURE() << "no engine page";
            return nullptr;
        }
        p->job.state |= JOB_SETUP | JOB_SHEET | JOB_PAGE;
        gdi_ResetClipState(p);
        ClearLog();
        return p;
    }
    // A PDEV with its document's job opened and the recording engine set
    // up, as the document set-up leaves it before the job starts; null when
    // the driver refuses the devmode. CloseJob shuts the job down.
    PDEV* OpenRecorded(std::vector<gdihost::Item> items = {}) {
        InstallEngine("recengine");
        PDEV* p = Enable(std::move(items));
        EXPECT_NE(p, nullptr);
        if (!p) {
            return nullptr;
        }
        OpenJob(p);
        EXPECT_EQ(eng_Setup(p), 0);
        p->job.state |= JOB_SETUP;
        return p;
    }
    void CloseJob(PDEV* p) {
        eng_Shutdown(p->stream);
        job_Cleanup(p);
    }
    // Writes a number item of the PDEV's devmode or device data at the
    // item's own width.
    static void SetItem(PDEV* p, WORD id, DWORD value) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR old = 0;
        ASSERT_EQ(item_GetValue(id, &p->devmode, p->devData, &type, &size, &old), ITEM_OK) << id;
        const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        const DWORD width = type == ITEMTYPE_BYTE                                  ? 1
                            : type == ITEMTYPE_INT16 || type == ITEMTYPE_UINT16 ? 2
                                                                                  : 4;
        ASSERT_EQ(item_SetValue(id, &p->devmode, p->devData, type, width, bytes), ITEM_OK) << id;
    }
    static void SetItemText(PDEV* p, WORD id, const std::u16string& text) {
        const char16_t* value = text.c_str();
        ASSERT_EQ(item_SetValue(id, &p->devmode, p->devData, ITEMTYPE_STRING,
                                DWORD((text.size() + 1) * sizeof(char16_t)), &value),
                  ITEM_OK)
            << id;
    }
    // Drives one document on a PDEV as GDI does: the document's spool job
    // (its id in *spoolJob), DrvStartDoc, `started`, then for each page
    // DrvStartPage, the document set-up and `setUp` before the first page's
    // drawing, `draw(p, surface, n)`, DrvSendPage; then `ending` after the
    // last page, the job's document end (its result in *endResult), DrvEndDoc
    // and the spool job's end.
    struct DocumentSteps {
        std::function<void(PDEV*)> started, setUp;
        std::function<void(PDEV*, SURFOBJ*, unsigned)> draw;
        std::function<void(PDEV*, SURFOBJ*)> ending;
    };
    void PrintDocument(PDEV* p, const char16_t* name, unsigned pages, const DocumentSteps& steps,
                       int* endResult, DWORD* spoolJob = nullptr) {
        HSURF s = ddi_EnableSurface(reinterpret_cast<DHPDEV>(p));
        SURFOBJ* so = EngLockSurface(s);
        DOC_INFO_1W info = {const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(u"RAW")};
        const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
        if (spoolJob) {
            *spoolJob = job;
        }
        ASSERT_NE(job, 0u);
        ASSERT_TRUE(ddi_StartDoc(so, const_cast<LPWSTR>(name), 1));
        if (steps.started) {
            steps.started(p);
        }
        for (unsigned n = 0; n < pages; ++n) {
            ASSERT_TRUE(ddi_StartPage(so));
            if (n == 0) {
                ASSERT_EQ(job_SetupDocument(p), 0);
                if (steps.setUp) {
                    steps.setUp(p);
                }
            }
            steps.draw(p, so, n);
            ASSERT_TRUE(ddi_SendPage(so)) << n;
        }
        if (steps.ending) {
            steps.ending(p, so);
        }
        *endResult = job_EndDoc(p);
        // A job given up on the way is reported by DrvEndDoc too.
        const bool givenUp = job_IsAborted(p);
        ASSERT_EQ(ddi_EndDoc(so, 0) != FALSE, !givenUp);
        EndDocPrinter(printer_);
        EngUnlockSurface(so);
        ddi_DisableSurface(reinterpret_cast<DHPDEV>(p));
    }
    // Draws a page's rectangle whose left edge is 100 + its number.
    static void DrawNumbered(PDEV* p, unsigned n) {
        ASSERT_EQ(job_EnsurePageStarted(p), 0) << n;
        ASSERT_EQ(dst_DrawRectangle(p->drawState, LONG(100 + n), 0, LONG(101 + n), 1), 0);
    }
    // Host files in the sandbox's temporary folder.
    std::vector<std::string> TempFiles() {
        WCHAR path[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, path);
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(HostPath(path), ec)) {
            files.push_back(e.path().filename().string());
        }
        return files;
    }

    HMODULE recorder_ = nullptr;
};

} // namespace vast::testing
