// Raw spool jobs and sliced writes through the spooler stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/io/spool.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::WriteStep;

// Drives raw print jobs through their whole life against the test spooler: start, sliced writes
// and end. The fixture adds one printer and opens it, and the tests start jobs from that handle,
// each job getting a handle of its own that must be ended. Results are read back from the
// spooler's job list and its count of open handles. Where the slicing matters, a script fixes how
// many bytes successive write calls accept, and it must be emptied before the next job.
class Spool : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        vast::testing::PrinterFixture p;
        p.name = u"Vast Color";
        vast::testing::AddPrinter(p);
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &printer_, nullptr));
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp fails, and then the handle is still null.
        // It is closed before the sandbox goes down.
        if (printer_) {
            ClosePrinter(printer_);
        }
        SandboxTest::TearDown();
    }
    HANDLE printer_ = nullptr;
};

TEST_F(Spool, RawJobCarriesTheDataAndEndsCleanly) {
    // The fixture's own handle is already open, so only the difference from this count shows a
    // leaked job handle.
    size_t open = vast::testing::OpenPrinterCount();
    HANDLE job = spool_StartRawJob(printer_, nullptr, u"Report.txt", nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_NE(job, printer_);
    EXPECT_TRUE(spool_IsOpen(job, nullptr));
    DWORD n = 0;
    // 15 is the length without the terminator: 9 for the escape sequence, 4 for @PJL and 2 for the
    // line end.
    ASSERT_TRUE(spool_Write(job, "\x1b%-12345X@PJL\r\n", 15, &n));
    EXPECT_EQ(n, 15u);
    EXPECT_TRUE(spool_EndRawJob(job, nullptr));
    EXPECT_EQ(vast::testing::OpenPrinterCount(), open);

    auto jobs = vast::testing::SpoolJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, u"Vast Color");
    EXPECT_EQ(jobs[0].document, u"Report.txt");
    EXPECT_EQ(jobs[0].datatype, u"RAW");
    EXPECT_EQ(jobs[0].pages, 1u);
    EXPECT_EQ(jobs[0].state, vast::testing::JobRecord::Spooled);
    auto data = vast::testing::JobData(jobs[0].id);
    EXPECT_EQ(std::string(data.begin(), data.end()), "\x1b%-12345X@PJL\r\n");
}

// One character short of the field, at it, one and 44 past it.
TEST_F(Spool, DocumentNameIsCutTo256Characters) {
    for (size_t n : {255, 256, 257, 300}) {
        std::u16string name(n, u'd');
        name[0] = u'a';
        // The end marker shows where the cut falls: at 256 characters the stored name still ends
        // in z, at 257 the z is the one character lost.
        name[n - 1] = u'z';
        HANDLE job = spool_StartRawJob(printer_, nullptr, name.c_str(), nullptr);
        ASSERT_NE(job, nullptr) << n;
        spool_EndRawJob(job, nullptr);
        EXPECT_EQ(vast::testing::SpoolJobs().back().document, name.substr(0, 256)) << n;
    }
}

TEST_F(Spool, FailedDocumentStartGivesNoHandle) {
    // A file where the spool folder belongs: the spooler cannot start a job.
    std::string folder = vast::HostPath(std::u16string(u"C:\\WINDOWS\\system32\\spool\\PRINTERS"));
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    // The temporary stream closes at the end of the statement, so the blocking file exists before
    // the job is started.
    std::ofstream(folder) << "in the way";
    size_t open = vast::testing::OpenPrinterCount();
    EXPECT_EQ(spool_StartRawJob(printer_, nullptr, u"doc", nullptr), nullptr);
    EXPECT_EQ(vast::testing::OpenPrinterCount(), open); // the job's handle was closed
    EXPECT_TRUE(vast::testing::SpoolJobs().empty());
    EXPECT_EQ(spool_StartRawJob(nullptr, nullptr, u"doc", nullptr), nullptr);
}

TEST_F(Spool, WritesGoInSlicesOfAMillionBytes) {
    struct Case {
        DWORD size;
        std::vector<WriteStep> script; // the calls allowed, then a failing one
    } cases[] = {
        {1000000, {{1000000}}},
        {2000001, {{1000000}, {1000000}, {1}}},
        {999, {{999}}},
    };
    for (const Case& c : cases) {
        HANDLE job = spool_StartRawJob(printer_, nullptr, u"doc", nullptr);
        ASSERT_NE(job, nullptr);
        std::vector<WriteStep> script = c.script;
        // The extra failing step catches a call too many. For 2000001 bytes the script accepts
        // 1000000, 1000000 and 1, and a fourth call would fail the write.
        script.push_back({0, ERROR_GEN_FAILURE});
        vast::testing::ScriptWritePrinter(script);
        std::vector<BYTE> data(c.size, 0x5A);
        DWORD n = 0;
        EXPECT_TRUE(spool_Write(job, data.data(), c.size, &n)) << c.size;
        EXPECT_EQ(n, c.size);
        // The failing step has not been used up, so the script is emptied before it can affect a
        // later write.
        vast::testing::ScriptWritePrinter({});
        EXPECT_TRUE(spool_EndRawJob(job, nullptr));
    }
}

TEST_F(Spool, ShortOrFailedSliceFailsTheWholeWrite) {
    struct Case {
        DWORD size;
        std::vector<WriteStep> script;
    } cases[] = {
        {2000001, {{999999}}},                        // first slice short
        {2000001, {{1000000}, {0, ERROR_DISK_FULL}}}, // second slice fails
        {1500000, {{1000000}, {499999}}},             // last slice short
        {10, {{0, ERROR_WRITE_FAULT}}},
    };
    for (const Case& c : cases) {
        HANDLE job = spool_StartRawJob(printer_, nullptr, u"doc", nullptr);
        ASSERT_NE(job, nullptr);
        vast::testing::ScriptWritePrinter(c.script);
        std::vector<BYTE> data(c.size, 1);
        // The preset 77 proves that the count is written on failure too. It must be 0 even when an
        // earlier slice went through, as with 1000000 bytes accepted before the disk-full error.
        DWORD n = 77;
        EXPECT_FALSE(spool_Write(job, data.data(), c.size, &n)) << c.size;
        EXPECT_EQ(n, 0u);
        vast::testing::ScriptWritePrinter({});
        spool_EndRawJob(job, nullptr);
    }
}

TEST_F(Spool, ArgumentRules) {
    DWORD n = 77;
    EXPECT_TRUE(spool_Write(printer_, nullptr, 0, &n)); // size 0: nothing to do
    EXPECT_EQ(n, 0u);
    // A null buffer is accepted only together with size 0, as in the call above.
    EXPECT_FALSE(spool_Write(printer_, nullptr, 4, &n));
    EXPECT_FALSE(spool_Write(nullptr, "x", 1, &n));
    EXPECT_FALSE(spool_IsOpen(nullptr, nullptr));
    EXPECT_FALSE(spool_EndRawJob(nullptr, nullptr));
    // With the other arguments null, the pass-through open hands back the same handle, not a new
    // one, so there is no second handle to close.
    EXPECT_EQ(spool_OpenPassThrough(printer_, nullptr, nullptr, nullptr), printer_);
}

} // namespace
