// The default font and the process-wide glyph sets.
#include <cstring>

#include "common/services/res.h"
#include "vast/bytes.h"

#include "graphics/font/fnt.h"
#include "graphics/ddi/pdev.h"

namespace {

// The resource area of the double-byte set: its resource (the 32-bit
// layout, runs of 8 bytes) may fill this much. Rebuilt with this build's
// runs (a pointer each) it needs at most twice as much.
constexpr ULONG kResourceArea = 63928;
// 2 * 63928 = 127856 bytes. The area is static, so the rebuilt set needs no allocation.
constexpr size_t kCopyArea = 2 * size_t(kResourceArea);
constexpr int kGlyphSetType = 260;
constexpr int kGlyphSetName = 6;
constexpr size_t kResourceHead = 16; // cjThis, flAccel, cGlyphsSupported, cRuns
constexpr size_t kResourceRun = 8;
static_assert(offsetof(FD_GLYPHSET, awcrun) <= kResourceHead && sizeof(WCRUN) <= 2 * kResourceRun,
              "a rebuilt set is at most twice its resource");

// State shared by the functions below, guarded by the lock, which exists while ready is true. The
// computed set is engine memory, while dbcs points into dbcsArea or is null. The area's 8-byte
// alignment suits the pointers in the runs.
struct GlyphSets {
    CRITICAL_SECTION lock;
    bool ready = false;
    FD_GLYPHSET* computed = nullptr;
    bool dbcsLoaded = false; // tried once
    FD_GLYPHSET* dbcs = nullptr;
    alignas(8) BYTE dbcsArea[kCopyArea];
};

// A plain static, so that unloading the library leaves nothing behind.
GlyphSets g_glyphSets;
GlyphSets& Sets() {
    return g_glyphSets;
}

} // namespace

BOOL fnt_SetDefaultFont(PDEV* pdev, DEVINFO* devInfo) {
    LOGFONTW& font = devInfo->lfDefaultFont;
    const LONG resolution = static_cast<SHORT>(ddi_GetItemWord(pdev, FUNCID_PRINT_QUALITY));
    // Ten points at the print resolution: 300 dpi gives -(3000 / 72) = -41. The minus sign selects
    // character height.
    font.lfHeight = -(resolution * 10 / 72);
    font.lfWidth = 0;
    font.lfEscapement = 0;
    font.lfOrientation = 0;
    font.lfWeight = 0;
    font.lfItalic = 0;
    font.lfUnderline = 0;
    font.lfStrikeOut = 0;
    font.lfCharSet = 1; // DEFAULT_CHARSET
    font.lfPitchAndFamily = 0;
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    return TRUE;
}

BOOL fnt_InitGlyphSets(void) {
    GlyphSets& sets = Sets();
    // Repeated calls do not set up the critical section again.
    if (!sets.ready) {
        InitializeCriticalSection(&sets.lock);
        sets.ready = true;
    }
    EnterCriticalSection(&sets.lock);
    if (!sets.computed) {
        sets.computed = EngComputeGlyphSet(0, 0, 256);
    }
    BOOL ok = sets.computed != nullptr;
    LeaveCriticalSection(&sets.lock);
    return ok;
}

void fnt_FreeGlyphSets(void) {
    GlyphSets& sets = Sets();
    if (!sets.ready) {
        return;
    }
    EnterCriticalSection(&sets.lock);
    if (sets.computed) {
        EngFreeMem(sets.computed);
        sets.computed = nullptr;
    }
    // This set lies in the static area, so it is forgotten, not freed. Resetting the flag lets it
    // be loaded again after the next init.
    sets.dbcs = nullptr;
    sets.dbcsLoaded = false;
    LeaveCriticalSection(&sets.lock);
    DeleteCriticalSection(&sets.lock);
    sets.ready = false;
}

const FD_GLYPHSET* fnt_GetComputedGlyphSet(void) {
    GlyphSets& sets = Sets();
    if (!sets.ready) {
        return nullptr;
    }
    EnterCriticalSection(&sets.lock);
    const FD_GLYPHSET* set = sets.computed;
    LeaveCriticalSection(&sets.lock);
    return set;
}

// Turns the resource's 32-bit layout into a native FD_GLYPHSET in out, which must be aligned for
// pointers. The checks come before the first write, so a FALSE result leaves out untouched.
BOOL fnt_RebuildGlyphSet(const BYTE* res, ULONG size, BYTE* out, size_t room) {
    if (!res || size < kResourceHead || size > kResourceArea) {
        return FALSE;
    }
    const ULONG runs = vast::load_le32(res + 12);
    const ULONG glyphs = vast::load_le32(res + 8);
    // Dividing the space left, instead of multiplying the count, keeps a huge run count from
    // overflowing.
    if (runs == 0 || runs > (size - kResourceHead) / kResourceRun) {
        return FALSE;
    }
    const size_t handlesAt = kResourceHead + size_t(runs) * kResourceRun;
    // Every run's glyphs must be among the handles the resource holds.
    uint64_t declared = 0;
    for (ULONG r = 0; r < runs; ++r) {
        declared += vast::load_le16(res + kResourceHead + r * kResourceRun + 2);
    }
    // With 2 runs the handles start at 16 + 2 * 8 = 32, so a 64-byte resource holds (64 - 32) / 4
    // = 8 of them.
    if (declared > (size - handlesAt) / sizeof(HGLYPH)) {
        return FALSE;
    }
    // The native head can be longer, since a run contains a real pointer. With 16-byte runs the
    // same example needs 16 + 32 + 8 * 4 = 80 bytes.
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + size_t(runs) * sizeof(WCRUN);
    const size_t total = head + size_t(declared) * sizeof(HGLYPH);
    if (total > room) {
        return FALSE;
    }
    std::memset(out, 0, total);
    auto* set = reinterpret_cast<FD_GLYPHSET*>(out);
    auto* handles = reinterpret_cast<HGLYPH*>(out + head);
    std::memcpy(handles, res + handlesAt, size_t(declared) * sizeof(HGLYPH));
    set->cjThis = ULONG(total);
    set->flAccel = vast::load_le32(res + 4);
    set->cGlyphsSupported = glyphs;
    set->cRuns = runs;
    size_t at = 0;
    for (ULONG r = 0; r < runs; ++r) {
        const BYTE* run = res + kResourceHead + r * kResourceRun;
        set->awcrun[r].wcLow = vast::load_le16(run);
        set->awcrun[r].cGlyphs = vast::load_le16(run + 2);
        // Never the resource's own pointer word: this copy's handles.
        set->awcrun[r].phg = handles + at;
        // The handles lie in run order, so each run begins where the one before it ended.
        at += set->awcrun[r].cGlyphs;
    }
    return TRUE;
}

const FD_GLYPHSET* fnt_GetDbcsGlyphSet(void) {
    GlyphSets& sets = Sets();
    if (!sets.ready) {
        return nullptr;
    }
    EnterCriticalSection(&sets.lock);
    if (!sets.dbcsLoaded) {
        // Set before the attempt, so a missing or rejected resource is not searched for on each
        // query. The result then stays null until the sets are freed.
        sets.dbcsLoaded = true;
        ULONG size = 0;
        HMODULE module = res_GetModule();
        const BYTE* res = module ? static_cast<const BYTE*>(
                                       EngFindResource(module, kGlyphSetName, kGlyphSetType, &size))
                                 : nullptr;
        if (res && fnt_RebuildGlyphSet(res, size, sets.dbcsArea, sizeof sets.dbcsArea)) {
            sets.dbcs = reinterpret_cast<FD_GLYPHSET*>(sets.dbcsArea);
        }
    }
    const FD_GLYPHSET* set = sets.dbcs;
    LeaveCriticalSection(&sets.lock);
    return set;
}
