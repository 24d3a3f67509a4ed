// The driver level: enabling the driver, the driver-information query, the
// table of hooked functions, and the exports' brackets seen through GDI's
// host: the trace lines and the refusal of a broken PDEV.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "graphics/font/fnt.h"
#include "gfx_fixture.h"

namespace vast::testing {
namespace {

// Checks the driver's entry points at two levels. The DriverEnable tests call the ddi_ functions
// directly and judge them by return value, last error and the number of live engine memory blocks.
// The HostedDriver tests let a GdiHost load the driver library and call it through its function
// table, then read back the trace file those calls wrote. Tracing has to be switched on in the
// configuration file before the host is created. The trace is read after the host is gone where
// its closing calls count, and while it is alive where they must not.
class DriverEnable : public SandboxTest {};

TEST_F(DriverEnable, RefusesOldEnginesAndShortRecords) {
    DRVENABLEDATA data{};
    // The last error is cleared first so that the code checked below can come only from this call
    // and not from an earlier one.
    SetLastError(0);
    // 0x1FFFF is the largest version below the accepted 0x20000, so a comparison that is off by
    // one shows up here.
    EXPECT_FALSE(ddi_EnableDriver(0x1FFFF, sizeof data, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    SetLastError(0);
    // The size is one byte short. The record was zeroed above, so a table pointer that is still
    // null shows that the refusal came before the fill.
    EXPECT_FALSE(ddi_EnableDriver(0x20000, sizeof data - 1, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    EXPECT_EQ(data.pdrvfn, nullptr) << "nothing is written into a short record";

    // Taken after the refused calls and before the good one, so the comparisons below measure just
    // what a successful enable allocates and what the disable gives back.
    const size_t blocks = vast::gdi::EngMemoryBlockCount();
    ASSERT_TRUE(ddi_EnableDriver(0x20000, sizeof data, &data));
    EXPECT_EQ(data.iDriverVersion, 0x20000u);
    // The position of an entry is compared as well as its presence, so a function added to the
    // driver's table must be added here at the same place.
    const ULONG expected[] = {INDEX_DrvEnablePDEV,   INDEX_DrvResetPDEV,    INDEX_DrvCompletePDEV,
                              INDEX_DrvDisablePDEV,  INDEX_DrvEnableSurface, INDEX_DrvDisableSurface,
                              INDEX_DrvBitBlt,       INDEX_DrvStretchBlt,   INDEX_DrvCopyBits,
                              INDEX_DrvTextOut,      INDEX_DrvQueryFont,    INDEX_DrvQueryFontTree,
                              INDEX_DrvQueryFontData, INDEX_DrvQueryAdvanceWidths,
                              INDEX_DrvSendPage,     INDEX_DrvStrokePath,   INDEX_DrvFillPath,
                              INDEX_DrvStrokeAndFillPath, INDEX_DrvRealizeBrush, INDEX_DrvStartPage,
                              INDEX_DrvStartDoc,     INDEX_DrvEscape,       INDEX_DrvEndDoc,
                              INDEX_DrvGetGlyphMode, INDEX_DrvStretchBltROP};
    // This has to stop the test on a mismatch: the loop below runs to data.c and would read past
    // the end of expected if the driver's table were longer.
    ASSERT_EQ(data.c, std::size(expected));
    for (ULONG i = 0; i < data.c; ++i) {
        EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << i;
        EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
    }
    // The glyph-set cache holds the code page's computed set while enabled.
    const FD_GLYPHSET* set = fnt_GetComputedGlyphSet();
    ASSERT_NE(set, nullptr);
    EXPECT_GT(set->cGlyphsSupported, 200u);
    // A successful enable leaves exactly one more live block than before. The disable below must
    // bring the count back and make the getter return null.
    EXPECT_EQ(vast::gdi::EngMemoryBlockCount(), blocks + 1);
    ddi_DisableDriver();
    EXPECT_EQ(fnt_GetComputedGlyphSet(), nullptr);
    EXPECT_EQ(vast::gdi::EngMemoryBlockCount(), blocks);
}

TEST_F(DriverEnable, FailsWhenTheGlyphCacheGetsNoMemory) {
    DRVENABLEDATA data{};
    bool enabled = false;
    // Fails the first allocation, then the second and so on, until enabling gets through. If
    // enabling needs k allocations and tolerates no failure, rounds 1 to k fail and round k + 1
    // ends the loop.
    for (uint64_t n = 1; n < 100 && !enabled; ++n) {
        FailNthAllocation(n);
        enabled = ddi_EnableDriver(0x20000, sizeof data, &data) != FALSE;
        // Cleared before the checks so that a failure still pending cannot hit an allocation made
        // outside the enable call.
        ClearAllocationFailure();
        // The cache must exist exactly when enabling succeeded: a failed enable may not leave a
        // set behind.
        EXPECT_EQ(fnt_GetComputedGlyphSet() != nullptr, enabled) << n;
        // Called after failed rounds too, so disabling has to cope with a driver that holds no
        // cache. It also gives the next round a fresh start.
        ddi_DisableDriver();
    }
    // Without this, a driver that failed in all 99 rounds would pass, since a missing cache agrees
    // with a failed enable in the loop.
    EXPECT_TRUE(enabled);
}

TEST_F(DriverEnable, AnswersTheUserModeQueryOnly) {
    DWORD value = 0, needed = 0;
    SetLastError(0);
    // Three bytes are one short of the DWORD answer. The needed size is still reported, so a
    // caller can learn it from the failed call.
    EXPECT_FALSE(ddi_QueryDriverInfo(DRVQUERY_USERMODE, &value, 3, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 4u);
    // A null buffer is refused even though the stated size is sufficient.
    EXPECT_FALSE(ddi_QueryDriverInfo(DRVQUERY_USERMODE, nullptr, 4, &needed));
    EXPECT_TRUE(ddi_QueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(ddi_QueryDriverInfo(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// The graphics library loaded from the printer's driver folder and driven
// as GDI drives it.
class HostedDriver : public PrinterTest {
  protected:
    gdihost::Options Options() const {
        gdihost::Options o;
        o.printer = kPrinter;
        o.driverFile = u"vastgfx.dll";
        return o;
    }
    // The tests call this before they create the host, so the setting is in place when the library
    // is loaded.
    void SwitchTraceOn() {
        std::ofstream(HostFile("c/drv/vast.cfg")) << "[LOG]\nLog=3\n";
    }
    // Lines of the trace file that carry an entry or exit marker, with the
    // time and ids cut off.
    std::vector<std::string> TraceLines() {
        // Binary mode leaves the carriage return of each line end in the text, so it is stripped
        // by hand below and the lines compare equal to plain strings.
        std::ifstream in(HostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The text is kept from the marker on, so whatever stands before "IN <<DrvStartDoc" is
            // dropped. Lines with neither marker are left out of the result.
            for (const char* marker : {"IN <<", "OUT>>"}) {
                size_t at = line.find(marker);
                if (at != std::string::npos) {
                    lines.push_back(line.substr(at));
                }
            }
        }
        return lines;
    }
};

TEST_F(HostedDriver, EachCallLeavesOneEntryAndOneExitLine) {
    SwitchTraceOn();
    {
        // The inner scope destroys the host before the trace is read. The lines for
        // DrvDisableSurface, DrvDisablePDEV and DrvDisableDriver come after the query's and are
        // written during that destruction.
        gdihost::GdiHost host(Options());
        ASSERT_TRUE(host.PrintBlankDocument(u"Traced", 1)) << host.FailedCall();
        DWORD value = 0, needed = 0;
        EXPECT_TRUE(host.Drv().queryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
    }
    // Entry and exit lines in the order of the calls. An empty string marks an exit line whose
    // value differs from run to run, so its form is checked instead of its text.
    const std::vector<std::string> expected = {
        "IN <<DrvEnableDriver",    "OUT>>DrvEnableDriver RetValue = 1",
        "IN <<DrvEnablePDEV",      "",
        "IN <<DrvCompletePDEV",    "OUT>>DrvCompletePDEV",
        "IN <<DrvEnableSurface",   "",
        "IN <<DrvStartDoc",        "OUT>>DrvStartDoc RetValue = 1",
        "IN <<DrvStartPage",       "OUT>>DrvStartPage RetValue = 1",
        "IN <<DrvSendPage",        "OUT>>DrvSendPage RetValue = 1",
        "IN <<DrvEndDoc",          "OUT>>DrvEndDoc RetValue = 1",
        "IN <<DrvQueryDriverInfo", "OUT>>DrvQueryDriverInfo RetValue = 1",
        "IN <<DrvDisableSurface",  "OUT>>DrvDisableSurface",
        "IN <<DrvDisablePDEV",     "OUT>>DrvDisablePDEV",
        "IN <<DrvDisableDriver",   "OUT>>DrvDisableDriver",
    };
    std::vector<std::string> lines = TraceLines();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The line before tells which call this is: cutting the five characters of "IN <<" leaves
        // the function's name. The first entry is not empty, so i - 1 stays in range.
        if (expected[i].empty()) {
            // A handle or address, formatted as eight hexadecimal digits.
            EXPECT_EQ(lines[i].rfind(lines[i - 1].substr(5) == "DrvEnablePDEV"
                                         ? "OUT>>DrvEnablePDEV RetValue = 0x"
                                         : "OUT>>DrvEnableSurface RetValue = 0x",
                                     0),
                      0u)
                << lines[i];
            // Two characters for "0x" and eight digits must end the line. For DrvEnablePDEV "0x"
            // stands at index 30, so the line is 40 characters long.
            EXPECT_EQ(lines[i].size(), lines[i].find("0x") + 10) << lines[i];
        } else {
            EXPECT_EQ(lines[i], expected[i]);
        }
    }
}

TEST_F(HostedDriver, EveryExportRefusesAPdevWithAnOverwrittenLastWord) {
    SwitchTraceOn();
    gdihost::GdiHost host(Options());
    // The host is brought up step by step and stopped before the document starts, so the calls
    // below are made by the test itself on a PDEV that was valid until now.
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    // The PDEV's last word is its signature's second copy.
    auto* last = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(host.Pdev()) + sizeof(PDEV)) - 1;
    // Confirms that the computed address really is the signature before it is overwritten. The
    // word is restored at the end of the test, so the host's own closing calls find a valid PDEV
    // again.
    ASSERT_EQ(*last, PDEV_SIGNATURE);
    *last = 0;
    const auto& drv = host.Drv();
    SURFOBJ* so = host.SurfaceObject();
    std::map<std::string, DWORD> errors;
    // Stores the last error under the call's name and clears it, so a later call that sets no
    // error cannot inherit this one and pass.
    auto note = [&](const char* name) {
        errors[name] = GetLastError();
        SetLastError(0);
    };
    EXPECT_EQ(drv.enableSurface(host.Pdev()), nullptr);
    note("EnableSurface");
    drv.completePdev(host.Pdev(), host.Device());
    note("CompletePDEV");
    EXPECT_FALSE(drv.resetPdev(host.Pdev(), host.Pdev()));
    note("ResetPDEV");
    EXPECT_FALSE(drv.startDoc(so, const_cast<LPWSTR>(u"doc"), 1));
    note("StartDoc");
    EXPECT_FALSE(drv.startPage(so));
    note("StartPage");
    EXPECT_FALSE(drv.sendPage(so));
    note("SendPage");
    EXPECT_FALSE(drv.endDoc(so, 0));
    note("EndDoc");
    // This call and the next give no result to test, so the last error is the only sign that they
    // refused the PDEV.
    drv.disableSurface(host.Pdev());
    note("DisableSurface");
    drv.disablePdev(host.Pdev());
    note("DisablePDEV");
    for (const auto& [name, error] : errors) {
        EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER)) << name;
    }
    // Each refused call still has its two lines.
    std::vector<std::string> lines = TraceLines();
    // The host is still alive here and has not made its own closing calls, so the one
    // DrvDisablePDEV entry is the refused call from above.
    for (const char* name : {"DrvStartDoc", "DrvEndDoc", "DrvDisablePDEV"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("IN <<") + name), 1) << name;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OUT>>DrvStartDoc RetValue = 0"), 1);
    *last = PDEV_SIGNATURE;
}

} // namespace
} // namespace vast::testing
