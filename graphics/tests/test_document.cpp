// The document life cycle through GDI's host: the document and page calls
// with their state words, a document whose start fails, an aborted
// document, and the PDEV's enabling when memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "graphics/engine/eng.h"
#include "gdidraw.h"
#include "gditext.h"
#include "gfx_fixture.h"
#include "graphics/stream/strm.h"
#include "vast/gdi_host.h"
#include "vast/handles.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

using gdihost::GdiHost;
using gdihost::Item;

class Document : public PrinterTest {
  protected:
    gdihost::Options Options(std::vector<Item> items = {}) const {
        gdihost::Options o;
        o.printer = kPrinter;
        o.driverFile = u"vastgfx.dll";
        o.items = std::move(items);
        return o;
    }
    // The loaded library's PDEV (same layout as the one compiled here).
    static PDEV* Pdev(const GdiHost& host) { return reinterpret_cast<PDEV*>(host.Pdev()); }
};

TEST_F(Document, StartsAndEndsItsJobAroundThePages) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    PDEV* p = Pdev(host);
    ASSERT_TRUE(host.StartDoc(u"Two pages")) << host.FailedCall();
    EXPECT_EQ(p->docState, DOC_OPEN);
    EXPECT_EQ(p->job.state, JOB_STARTED);
    ASSERT_NE(p->stream, nullptr);
    EXPECT_EQ(p->stream->mode, OUTMODE_PRINTER);
    EXPECT_EQ(p->stream->printer, host.Printer());
    EXPECT_EQ(p->jobId.jobId, host.JobId());
    EXPECT_EQ(std::u16string(p->doc.documentName), u"Two pages");

    // A second DrvStartPage before DrvSendPage changes nothing.
    ASSERT_TRUE(host.StartPage());
    EXPECT_EQ(p->docState, DOC_OPEN | DOC_FIRSTPAGE | DOC_PAGEOPEN);
    const JOBSTATE job = p->job;
    ASSERT_TRUE(host.Drv().startPage(host.SurfaceObject()));
    EXPECT_EQ(p->docState, DOC_OPEN | DOC_FIRSTPAGE | DOC_PAGEOPEN);
    EXPECT_EQ(std::memcmp(&job, &p->job, sizeof job), 0);
    ASSERT_TRUE(host.SendPage());
    EXPECT_EQ(p->docState, DOC_OPEN | DOC_FIRSTPAGE);
    ASSERT_TRUE(host.StartPage() && host.SendPage());

    ASSERT_TRUE(host.EndDoc()) << host.FailedCall();
    EXPECT_EQ(p->docState, 0u);
    EXPECT_EQ(p->job.state, 0u);
    EXPECT_EQ(p->stream, nullptr);
    auto jobs = SpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"Two pages");
    EXPECT_EQ(jobs[0].state, JobRecord::Spooled);
}

TEST_F(Document, AFailedStartFailsEveryPageButNotTheEnd) {
    // Three pages per sheet is no layout: the job settings refuse it.
    GdiHost host(Options({{295, ITEMTYPE_UINT16, 3}}));
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    EXPECT_FALSE(host.StartDoc(u"Refused"));
    EXPECT_EQ(host.FailedCall(), "DrvStartDoc");
    PDEV* p = Pdev(host);
    EXPECT_EQ(p->docState, DOC_OPEN | DOC_FAILED);
    for (int page = 0; page < 2; ++page) {
        EXPECT_FALSE(host.StartPage());
        EXPECT_TRUE(host.SendPage());
    }
    EXPECT_TRUE(host.EndDoc());
    EXPECT_EQ(p->docState, DOC_FAILED);
    EXPECT_EQ(p->stream, nullptr);
    // The next document is refused for its own settings, as the first was.
    EXPECT_FALSE(host.StartDoc(u"Still refused"));
    EXPECT_FALSE(host.StartPage());
    EXPECT_TRUE(host.EndDoc());
}

// A drawing call outside any document (before the first, between two) is
// refused and leaves the document state alone: each next document prints
// its page.
TEST_F(Document, DrawingOutsideADocumentLeavesTheNextOneWhole) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    PDEV* p = Pdev(host);
    gdihost::Painter paint(host);
    ASSERT_TRUE(paint.Ready());
    auto none = gdihost::TrivialClip();
    auto rect = gdihost::NewPath(gdihost::RectangleOutline(200, 200, 900, 700));
    auto fill = [&] {
        return paint.Fill(rect.get(), none.get(), *gdihost::Brush::Solid(0x0000FF));
    };
    for (const char16_t* name : {u"First", u"Second"}) {
        EXPECT_EQ(fill(), BOOL(DDI_ERROR)) << "outside a document";
        EXPECT_EQ(p->docState & DOC_FAILED, 0u);
        ASSERT_TRUE(host.StartDoc(name) && host.StartPage()) << host.FailedCall();
        EXPECT_EQ(fill(), TRUE);
        ASSERT_TRUE(host.SendPage() && host.EndDoc()) << host.FailedCall();
    }
    const auto jobs = SpoolJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& j : jobs) {
        EXPECT_EQ(j.state, JobRecord::Spooled);
        EXPECT_EQ(j.pages, 1u);
        EXPECT_GT(JobData(j.id).size(), 1000u);
    }
}

TEST_F(Document, AnAbortedJobIsCleanedUpWhenTheNextDocumentStarts) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    PDEV* p = Pdev(host);
    // A whole document first fills the process-wide caches.
    ASSERT_TRUE(host.StartDoc(u"First") && host.StartPage() && host.SendPage() && host.EndDoc());
    const uint64_t blocks = LiveGlobalBlockCount();
    const size_t handles = vast::handles::OpenCount();

    ASSERT_TRUE(host.StartDoc(u"Aborted") && host.StartPage());
    ASSERT_TRUE(host.EndDoc(true));
    // The aborted job keeps its stream, closed, and its engine until the
    // next document.
    ASSERT_NE(p->stream, nullptr);
    EXPECT_EQ(p->stream->mode, OUTMODE_CLOSED);
    EXPECT_NE(p->stream->engine, nullptr);
    EXPECT_EQ(p->job.state, JOB_ABORTED);

    ASSERT_TRUE(host.StartDoc(u"Next")) << host.FailedCall();
    EXPECT_EQ(p->job.state, JOB_STARTED);
    ASSERT_TRUE(host.StartPage() && host.SendPage() && host.EndDoc());
    // The leftover stream and engine went; nothing stayed behind.
    EXPECT_EQ(LiveGlobalBlockCount(), blocks);
    EXPECT_EQ(vast::handles::OpenCount(), handles);
}

TEST_F(Document, EnablingAPdevWithoutMemoryLeavesNothingBehind) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.BuildDevmode()) << host.FailedCall();
    // Once through, so that the library's process-wide caches are filled.
    ASSERT_TRUE(host.EnablePdev()) << host.FailedCall();
    host.DisablePdev();

    const uint64_t blocks = LiveGlobalBlockCount();
    const size_t handles = vast::handles::OpenCount();
    const size_t palettes = vast::gdi::OpenPaletteCount();
    // The enable's allocations fail in turn (every one of the first 64,
    // then every 11th of the roughly thousand, which keeps the sweep fast
    // under the sanitizers), until one enable runs without reaching the
    // failing allocation. An enable that survives its failure (an
    // allocation it can do without) is undone like the rest.
    uint64_t n = 1;
    size_t refused = 0;
    for (; n < 100000; n += n < 64 ? 1 : 11) {
        const uint64_t before = AllocationCount();
        FailNthAllocation(n);
        const bool enabled = host.EnablePdev();
        ClearAllocationFailure();
        const bool reached = AllocationCount() - before >= n;
        if (enabled) {
            host.DisablePdev();
        } else {
            ++refused;
        }
        ASSERT_EQ(LiveGlobalBlockCount(), blocks) << "allocation " << n;
        ASSERT_EQ(vast::handles::OpenCount(), handles) << "allocation " << n;
        ASSERT_EQ(vast::gdi::OpenPaletteCount(), palettes) << "allocation " << n;
        if (!reached) {
            ASSERT_TRUE(enabled) << "allocation " << n;
            break;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(n, 1u);
}

using DrawStep = std::function<void(const char*, bool, DWORD)>;

// The drawing calls of a page, each answer going to `step` with the call's
// name and its last error: a rectangle filled, stroked, and both; a picture
// through DrvBitBlt, DrvStretchBlt and DrvCopyBits; a line of text.
void DrawPage(const GdiHost& host, const DrawStep& step) {
    gdihost::Painter paint(host);
    ASSERT_TRUE(paint.Ready());
    auto none = gdihost::TrivialClip();
    auto rect = gdihost::NewPath(gdihost::RectangleOutline(200, 200, 900, 700));
    gdihost::Pen pen;
    pen.geometric = true;
    pen.width = 8;
    pen.colour = 0xFF0000;
    // A path call fails with DDI_ERROR (FALSE would hand the path back to
    // GDI).
    auto path = [&](const char* name, const std::function<BOOL()>& draw) {
        SetLastError(ERROR_SUCCESS);
        const BOOL result = draw();
        EXPECT_NE(result, FALSE) << name;
        step(name, result == TRUE, result == TRUE ? DWORD(ERROR_SUCCESS) : GetLastError());
    };
    path("DrvFillPath",
         [&] { return paint.Fill(rect.get(), none.get(), *gdihost::Brush::Solid(0x0000FF)); });
    path("DrvStrokePath", [&] { return paint.Stroke(rect.get(), none.get(), pen); });
    path("DrvStrokeAndFillPath", [&] {
        return paint.StrokeAndFill(rect.get(), none.get(), pen, *gdihost::Brush::Solid(0x00FF00));
    });

    auto call = [&](const char* name, const std::function<BOOL()>& draw) {
        SetLastError(ERROR_SUCCESS);
        const BOOL result = draw();
        step(name, result != FALSE, result != FALSE ? DWORD(ERROR_SUCCESS) : GetLastError());
    };
    SURFOBJ* picture = vast::gdi::NewBitmap(SIZEL{48, 32}, BMF_24BPP, true);
    for (LONG y = 0; y < 32; ++y) {
        BYTE* row = vast::gdi::BitmapRow(picture, y);
        for (LONG x = 0; x < 3 * 48; ++x) {
            row[x] = BYTE(x * 7 + y * 13);
        }
    }
    const bool rgb = vast::gdi::GetPaletteMode(host.DevInfo().hpalDefault) == PAL_RGB;
    XLATEOBJ* xlate = vast::gdi::NewXlateMap([rgb](ULONG c) {
        return rgb ? c : ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    });
    auto bitBlt =
        reinterpret_cast<BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                       POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4)>(
            reinterpret_cast<void (*)()>(host.HookedFunction(INDEX_DrvBitBlt)));
    auto stretchBlt =
        reinterpret_cast<BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                       COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG)>(
            reinterpret_cast<void (*)()>(host.HookedFunction(INDEX_DrvStretchBlt)));
    auto copyBits =
        reinterpret_cast<BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*)>(
            reinterpret_cast<void (*)()>(host.HookedFunction(INDEX_DrvCopyBits)));
    ASSERT_TRUE(bitBlt && stretchBlt && copyBits);
    POINTL from{0, 0}, origin{0, 0};
    RECTL whole{0, 0, 48, 32};
    RECTL first{1000, 200, 1048, 232}, stretched{1000, 300, 1096, 364},
        copied{1000, 400, 1048, 432};
    call("DrvBitBlt", [&] {
        return bitBlt(host.SurfaceObject(), picture, nullptr, none.get(), xlate, &first, &from,
                      nullptr, nullptr, &origin, 0xCCCC);
    });
    call("DrvStretchBlt", [&] {
        return stretchBlt(host.SurfaceObject(), picture, nullptr, none.get(), xlate, nullptr,
                          &origin, &stretched, &whole, nullptr, COLORONCOLOR);
    });
    call("DrvCopyBits", [&] {
        return copyBits(host.SurfaceObject(), picture, none.get(), xlate, &copied, &from);
    });
    vast::gdi::DeleteXlate(xlate);
    vast::gdi::DeleteBitmap(picture);

    gdihost::TextLine text;
    text.origin = POINTL{200, 1000};
    text.text = u"Faults";
    std::string error;
    SetLastError(ERROR_SUCCESS);
    const bool drawn = gdihost::DrawText(host, text, nullptr, &error);
    if (!drawn) {
        // Only the driver's own refusal counts; the host's set-up must work.
        ASSERT_EQ(error.rfind("DrvTextOut failed", 0), 0u) << error;
    }
    step("DrvTextOut", drawn, drawn ? DWORD(ERROR_SUCCESS) : GetLastError());
}

// A document of two pages through GDI's calls, each page drawn with every
// drawing call, on a PDEV of its own, while a fault is armed. Each call's
// answer (whether it succeeded) goes to `step` with the call's name and its
// last error as soon as it returns; the PDEV goes at the end.
void FailingDocument(GdiHost& host, const std::function<void()>& arm, const DrawStep& step) {
    ASSERT_TRUE(host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    arm();
    // No call may pass off an earlier call's last error as its own.
    auto call = [&](const char* name, const std::function<bool()>& run) {
        SetLastError(ERROR_SUCCESS);
        const bool ok = run();
        step(name, ok, ok ? DWORD(ERROR_SUCCESS) : host.FailedError());
    };
    call("DrvStartDoc", [&] { return host.StartDoc(u"Faults"); });
    for (int page = 0; page < 2; ++page) {
        call("DrvStartPage", [&] { return host.StartPage(); });
        DrawPage(host, step);
        call("DrvSendPage", [&] { return host.SendPage(); });
    }
    call("DrvEndDoc", [&] { return host.EndDoc(); });
    host.DisableSurface();
    host.DisablePdev();
}

// Every spooler write of the document fails in turn (the k-th WritePrinter
// from the document's start, with ERROR_DISK_FULL): the call during which
// it failed answers FALSE with a last error, any other call that fails
// says why too, and nothing of the document stays behind.
TEST_F(Document, AFailedWriteFailsTheCallThatMadeIt) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.BuildDevmode()) << host.FailedCall();
    // Once through, so that the library's process-wide caches are filled.
    FailingDocument(host, [] {}, [](const char* name, bool ok, DWORD) { ASSERT_TRUE(ok) << name; });
    const uint64_t blocks = LiveGlobalBlockCount();
    const size_t handles = vast::handles::OpenCount();
    const size_t printers = OpenPrinterCount();
    std::set<std::string> failedCalls;
    for (unsigned k = 1;; ++k) {
        ASSERT_LT(k, 2000u) << "the document never ran through";
        bool met = false, failed = false;
        FailingDocument(
            host,
            [&] {
                std::vector<WriteStep> script(k - 1, WriteStep{0xFFFFFFFFu});
                script.push_back(WriteStep{0, ERROR_DISK_FULL});
                ScriptWritePrinter(script);
            },
            [&](const char* name, bool ok, DWORD error) {
                if (!met && ScriptedWritesLeft() == 0) {
                    met = true;
                    EXPECT_FALSE(ok) << name << " answered TRUE after write " << k << " failed";
                    if (!ok) {
                        failedCalls.insert(name);
                    }
                }
                failed |= !ok;
                if (!ok) {
                    EXPECT_NE(error, DWORD(ERROR_SUCCESS)) << name << ", write " << k;
                }
            });
        const bool reached = ScriptedWritesLeft() == 0;
        ScriptWritePrinter({});
        ASSERT_EQ(LiveGlobalBlockCount(), blocks) << "write " << k;
        ASSERT_EQ(vast::handles::OpenCount(), handles) << "write " << k;
        ASSERT_EQ(OpenPrinterCount(), printers) << "write " << k;
        if (!reached) {
            EXPECT_FALSE(failed) << "write " << k;
            break;
        }
    }
    // The writes fall in the pages and at the document's end.
    EXPECT_TRUE(failedCalls.count("DrvSendPage")) << ::testing::PrintToString(failedCalls);
    EXPECT_TRUE(failedCalls.count("DrvEndDoc")) << ::testing::PrintToString(failedCalls);
}

// The drawing calls of a document that cannot print draw nothing and say
// why: FALSE (DDI_ERROR for a path) with ERROR_PRINT_CANCELLED, when the
// document's start failed and when its job was given up after a write
// failed.
TEST_F(Document, DrawingInADocumentThatCannotPrintIsRefusedAsCancelled) {
    struct Case {
        const char* name;
        std::vector<Item> items;
    };
    // Three pages per sheet is no layout: the job settings refuse it.
    for (const Case& c :
         {Case{"start failed", {{295, ITEMTYPE_UINT16, 3}}}, Case{"write failed", {}}}) {
        SCOPED_TRACE(c.name);
        GdiHost host(Options(c.items));
        ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
        if (!c.items.empty()) {
            ASSERT_FALSE(host.StartDoc(u"Refused"));
        } else {
            ASSERT_TRUE(host.StartDoc(u"Given up") && host.StartPage()) << host.FailedCall();
            ScriptWritePrinter(std::vector<WriteStep>(256, WriteStep{0, ERROR_DISK_FULL}));
            const bool sent = host.SendPage();
            ScriptWritePrinter({});
            ASSERT_FALSE(sent);
            ASSERT_TRUE(host.StartPage()) << host.FailedCall();
        }
        std::set<std::string> calls;
        DrawPage(host, [&](const char* name, bool ok, DWORD error) {
            calls.insert(name);
            EXPECT_FALSE(ok) << name;
            EXPECT_EQ(error, DWORD(ERROR_PRINT_CANCELLED)) << name;
        });
        EXPECT_EQ(calls.size(), 7u) << ::testing::PrintToString(calls);
        // The page of a given-up job is lost too (a document whose start
        // failed lets GDI's page calls succeed).
        SetLastError(ERROR_SUCCESS);
        const bool sent = host.SendPage();
        if (c.items.empty()) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(host.FailedError(), DWORD(ERROR_PRINT_CANCELLED));
        }
        // The end of a given-up job says so too: it is no printed job (one
        // whose start failed was refused at its start already).
        SetLastError(ERROR_SUCCESS);
        const bool ended = host.EndDoc();
        EXPECT_EQ(ended, !c.items.empty());
        if (!ended) {
            EXPECT_EQ(host.FailedError(), DWORD(ERROR_PRINT_CANCELLED));
        }
    }
}

// Every allocation of the document fails in turn (every one of the first
// 32, then every 17th): each call that fails answers FALSE with a last
// error, and the PDEV's end leaves nothing behind (its heap's blocks
// included, which the heap check of the test builds accounts for).
TEST_F(Document, AFailedAllocationFailsCleanly) {
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.BuildDevmode()) << host.FailedCall();
    FailingDocument(host, [] {}, [](const char* name, bool ok, DWORD) { ASSERT_TRUE(ok) << name; });
    const uint64_t blocks = LiveGlobalBlockCount();
    const size_t handles = vast::handles::OpenCount();
    const size_t palettes = vast::gdi::OpenPaletteCount();
    size_t failures = 0;
    for (uint64_t n = 1;; n += n < 32 ? 1 : 17) {
        ASSERT_LT(n, 100000u) << "the document never ran through";
        uint64_t before = 0;
        bool failed = false;
        FailingDocument(
            host,
            [&] {
                before = AllocationCount();
                FailNthAllocation(n);
            },
            [&](const char* name, bool ok, DWORD error) {
                failed |= !ok;
                if (!ok) {
                    EXPECT_NE(error, DWORD(ERROR_SUCCESS)) << name << ", allocation " << n;
                }
            });
        const bool reached = AllocationCount() - before >= n;
        ClearAllocationFailure();
        ASSERT_EQ(LiveGlobalBlockCount(), blocks) << "allocation " << n;
        ASSERT_EQ(vast::handles::OpenCount(), handles) << "allocation " << n;
        ASSERT_EQ(vast::gdi::OpenPaletteCount(), palettes) << "allocation " << n;
        ASSERT_EQ(TakeLeftHeapBlocks().blocks, 0u) << "allocation " << n;
        failures += failed;
        if (!reached) {
            EXPECT_FALSE(failed) << "allocation " << n;
            break;
        }
    }
    EXPECT_GT(failures, 0u);
}

} // namespace
} // namespace vast::testing
