// GDI's side of the driver interface: device surfaces remember what the
// driver asked for, palettes check their modes, and glyph sets group the
// characters of a code page into runs.
#include <gtest/gtest.h>

#include <vector>

#include "vast/gdi_host.h"
#include "vast/handles.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::gdi::SurfaceState;

TEST(Ddi, ADeviceSurfaceKeepsItsSizeFormatDeviceAndHooks) {
    // Taken before anything is created, so the last check compares with what was open at the start
    // and does not depend on other tests.
    const size_t before = vast::handles::OpenCount();
    HDEV hdev = vast::gdi::CreateDevice();
    ASSERT_NE(hdev, nullptr);
    // An arbitrary value stands in for the driver's own surface pointer. It only has to come back
    // unchanged and is never followed.
    auto* owner = reinterpret_cast<DHSURF>(0x1234);
    HSURF hsurf = EngCreateDeviceSurface(owner, SIZEL{4762, 6818}, BMF_24BPP);
    ASSERT_NE(hsurf, nullptr);

    SurfaceState state{};
    ASSERT_TRUE(vast::gdi::GetSurfaceState(hsurf, &state));
    EXPECT_EQ(state.dhsurf, owner);
    // A new surface belongs to no device until EngAssociateSurface names one.
    EXPECT_EQ(state.hdev, nullptr);
    EXPECT_EQ(state.size.cx, 4762);
    EXPECT_EQ(state.size.cy, 6818);
    EXPECT_EQ(state.format, BMF_24BPP);
    EXPECT_EQ(state.type, STYPE_DEVICE);

    // The PDEV GDI records for the device reaches the surface's SURFOBJ.
    auto* pdev = reinterpret_cast<DHPDEV>(0x5678);
    // The surface is associated first and the PDEV set afterwards, so the SURFOBJ must show a
    // value recorded after the association was made.
    ASSERT_TRUE(EngAssociateSurface(hsurf, hdev, HOOK_BITBLT | HOOK_TEXTOUT));
    ASSERT_TRUE(vast::gdi::SetDevicePdev(hdev, pdev));
    SURFOBJ* so = EngLockSurface(hsurf);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->hsurf, hsurf);
    EXPECT_EQ(so->dhpdev, pdev);
    EXPECT_EQ(so->hdev, hdev);
    ASSERT_TRUE(vast::gdi::GetSurfaceState(hsurf, &state));
    EXPECT_EQ(state.hooks, HOOK_BITBLT | HOOK_TEXTOUT);
    // Each lock raises the count and each unlock lowers it. The state is a copy, so it has to be
    // fetched again after the unlock to show the change.
    EXPECT_EQ(state.locks, 1u);
    EngUnlockSurface(so);
    ASSERT_TRUE(vast::gdi::GetSurfaceState(hsurf, &state));
    EXPECT_EQ(state.locks, 0u);

    EXPECT_TRUE(EngDeleteSurface(hsurf));
    // The handle is dead after the first delete, and a second one must fail without releasing
    // anything twice.
    EXPECT_FALSE(EngDeleteSurface(hsurf));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(vast::gdi::DeleteDevice(hdev));
    EXPECT_EQ(vast::handles::OpenCount(), before);
}

TEST(Ddi, BadSurfacesAndDevicesFail) {
    // One empty dimension is enough to refuse a surface, even though the other is valid.
    EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{0, 10}, BMF_24BPP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(EngCreateDeviceSurface(nullptr, SIZEL{10, 10}, 99), nullptr);
    HSURF hsurf = EngCreateDeviceSurface(nullptr, SIZEL{10, 10}, BMF_1BPP);
    ASSERT_NE(hsurf, nullptr);
    // The handle is live but names a surface, not a device. The call has to check the kind of the
    // handle and not only that it exists.
    EXPECT_FALSE(EngAssociateSurface(hsurf, reinterpret_cast<HDEV>(hsurf), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(0x7FFFFFF0)), nullptr);
    EXPECT_TRUE(EngDeleteSurface(hsurf));
    // The refused calls above must not have left a surface behind.
    EXPECT_EQ(vast::gdi::OpenSurfaceCount(), 0u);
}

TEST(Ddi, PalettesTakeTheirModes) {
    // This mode needs neither colours nor masks, so zeros are accepted here.
    HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(vast::gdi::GetPaletteMode(bgr), PAL_BGR);
    ULONG colours[2] = {0, 0xFFFFFF};
    HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    ASSERT_NE(indexed, nullptr);
    // An indexed palette needs at least one colour, even when the array pointer is valid.
    EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, colours, 0, 0, 0), nullptr);
    // The middle mask is 0, and a bit-field palette without all three masks is refused.
    EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0, 0xFF0000), nullptr);
    EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Only the two successful calls count; the three refused ones made nothing.
    EXPECT_EQ(vast::gdi::OpenPaletteCount(), 2u);
    EXPECT_TRUE(EngDeletePalette(bgr));
    EXPECT_TRUE(EngDeletePalette(indexed));
    EXPECT_FALSE(EngDeletePalette(indexed));
    // A deleted handle gives mode 0 and not the mode it used to have.
    EXPECT_EQ(vast::gdi::GetPaletteMode(bgr), 0u);
}

// Every character of the set maps back, through its run, to the code that
// converts to it in the code page.
void ExpectSetMatchesCodePage(const FD_GLYPHSET* set, UINT codePage) {
    ULONG total = 0;
    for (ULONG r = 0; r < set->cRuns; ++r) {
        const WCRUN& run = set->awcrun[r];
        if (r > 0) {
            const WCRUN& previous = set->awcrun[r - 1];
            // The comparison is strict because touching runs should have been one. A run of 26
            // from 0x41 ends at 0x5A, so a next run at 0x5B would be a continuation; it must start
            // at 0x5C or later.
            EXPECT_GT(run.wcLow, previous.wcLow + previous.cGlyphs) << "runs are apart";
        }
        for (USHORT i = 0; i < run.cGlyphs; ++i) {
            // The glyph handle is itself the character's code, so its low byte can be converted
            // back through the code page.
            const char byte = static_cast<char>(run.phg[i]);
            WCHAR wc = 0;
            ASSERT_EQ(MultiByteToWideChar(codePage, 0, &byte, 1, &wc, 1), 1);
            EXPECT_EQ(wc, WCHAR(run.wcLow + i));
        }
        total += run.cGlyphs;
    }
    // The stated total must equal the sum of the runs, so no character is counted without a run to
    // find it in.
    EXPECT_EQ(total, set->cGlyphsSupported);
}

TEST(Ddi, AComputedGlyphSetRunsOverTheCodePage) {
    const size_t blocks = vast::gdi::EngMemoryBlockCount();
    FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->flAccel, GS_8BIT_HANDLES);
    // The size must cover the header and every run; it may be larger.
    EXPECT_GE(set->cjThis, offsetof(FD_GLYPHSET, awcrun) + set->cRuns * sizeof(WCRUN));
    // Code page 1252: 0x00-0x7F is one run from U+0000, and 0x80 is the euro.
    ASSERT_GT(set->cRuns, 1u);
    EXPECT_EQ(set->awcrun[0].wcLow, 0);
    EXPECT_GE(set->awcrun[0].cGlyphs, 128);
    ExpectSetMatchesCodePage(set, 1252);
    // The whole set is one block, and that is why the single EngFreeMem below releases all of it.
    EXPECT_EQ(vast::gdi::EngMemoryBlockCount(), blocks + 1);
    EngFreeMem(set);
    EXPECT_EQ(vast::gdi::EngMemoryBlockCount(), blocks);

    FD_GLYPHSET* upper = EngComputeGlyphSet(1252, 0x41, 26);
    ASSERT_NE(upper, nullptr);
    ASSERT_EQ(upper->cRuns, 1u);
    EXPECT_EQ(upper->awcrun[0].wcLow, u'A');
    EXPECT_EQ(upper->awcrun[0].cGlyphs, 26);
    // Handles follow the codes: the last of the 26 is 0x41 + 25 = 0x5A, the code of "Z".
    EXPECT_EQ(upper->awcrun[0].phg[25], HGLYPH(0x5A));
    EngFreeMem(upper);

    // 200 + 57 is 257, one more than the 256 codes of a single byte; a count of 56 would just fit.
    EXPECT_EQ(EngComputeGlyphSet(0, 200, 57), nullptr);
    EXPECT_EQ(EngComputeGlyphSet(12345, 0, 10), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The call below has the same arguments as the one that succeeded at the start, so only this
    // armed failure explains its null result.
    vast::testing::FailNthAllocation(1);
    EXPECT_EQ(EngComputeGlyphSet(0, 0, 256), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
}

} // namespace
