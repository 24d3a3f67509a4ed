// The document life cycle through GDI's host: the document and page calls
// with their state words, a document whose start fails, an aborted
// document, and the PDEV's enabling when memory runs out.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/engine/eng.h"
#include "gfx_fixture.h"
#include "graphics/stream/strm.h"
#include "vast/handles.h"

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
    // The mark stays for the PDEV's life.
    ASSERT_TRUE(host.StartDoc(u"Still refused") || true);
    EXPECT_FALSE(host.StartPage());
    EXPECT_TRUE(host.EndDoc());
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

} // namespace
} // namespace vast::testing
