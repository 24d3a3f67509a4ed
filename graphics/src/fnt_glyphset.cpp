// The default font and the process-wide glyph sets.
#include <cstring>

#include "fnt.h"
#include "pdev.h"

namespace {

// State shared by the functions below. The lock guards the computed set and exists only while
// ready is true, so each function looks at ready before it touches the lock.
struct GlyphSets {
    CRITICAL_SECTION lock;
    bool ready = false;
    FD_GLYPHSET* computed = nullptr;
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
    // Ten points in device pixels, negative because a negative lfHeight asks for character height,
    // not cell height: 600 dpi gives -(6000 / 72) = -83.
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
    if (!sets.ready) {
        InitializeCriticalSection(&sets.lock);
        sets.ready = true;
    }
    EnterCriticalSection(&sets.lock);
    // A set from an earlier call is kept; one that failed to compute is tried again.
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
        // The engine allocated the set, so EngFreeMem gives it back. The null pointer then lets a
        // later init compute a fresh one.
        EngFreeMem(sets.computed);
        sets.computed = nullptr;
    }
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
