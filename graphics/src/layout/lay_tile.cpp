// Overlay tiles: where the interface library's watermark and stamp tiles
// land on the page, and whether the layout's cells are turned.
#include "common/items/funcid.h"
#include "graphics/layout/lay.h"
#include "graphics/ddi/pdev.h"

namespace {

constexpr WORD kBookletBinding = 322; // 1: the booklet binds on its second edge

// A half turn about the current paper (pixels).
void TurnAboutPaper(const PAGELAYOUT& l, float m[6]) {
    const LONG rx = l.resolution[0] ? l.resolution[0] : 600;
    const LONG ry = l.resolution[1] ? l.resolution[1] : 600;
    const float width = lay_ToPixels(l.current.width, float(rx));
    const float height = lay_ToPixels(l.current.height, float(ry));
    const float turn[6] = {-1, 0, 0, -1, width, height};
    float out[6];
    lay_Compose(m, turn, out);
    for (int i = 0; i < 6; ++i) {
        m[i] = out[i];
    }
}

} // namespace

BOOL lay_IsCellRotated(PDEV* p, WORD pagesPerSheet) {
    const bool landscape = ddi_GetItemValue(p, FUNCID_ORIENTATION) == DMORIENT_LANDSCAPE;
    if (pagesPerSheet == 2 || pagesPerSheet == 8 || pagesPerSheet == 32) {
        return landscape;
    }
    return !landscape;
}

DWORD lay_GetTileMode(PDEV* p) {
    if (p->settings.booklet) {
        return lay_IsCellRotated(p, p->settings.pagesPerSheet) ? 1 : 0;
    }
    return p->layout.cellLandscape ? 1 : 0;
}

int lay_GetTileTransform(PDEV* p, LONG x, LONG y, DWORD mode, float m[6]) {
    if (!p || !m) {
        return -1;
    }
    const PAGELAYOUT& from = p->layout;
    // The tile on the current paper itself, margins at its offsets, laid
    // out one-up without scaling, binding, turn or shift.
    PAGELAYOUT l = from;
    l.form = from.current;
    l.form.left = l.form.right = from.current.leftOffset;
    l.form.top = l.form.bottom = from.current.topOffset;
    l.landscape = l.layoutLandscape = l.cellLandscape = mode ? 1 : 0;
    l.turnRule = 0;
    l.customScaling = 0;
    l.bindingPosition = 0;
    l.order = 0;
    l.rotatedCells = 0;
    l.shiftMode = 0;
    l.scale = 100;
    l.pagesPerSheet = 1;
    l.columns = l.rows = 1;
    LAYINPUT in;
    lay_BuildInput(&l, &in);
    // The printable offsets move by the origin along the tile's own axes,
    // so that the tile's point (0, 0) lands where its point (x, y) would
    // lie: on an upright page x runs right and y down the sheet; turned a
    // quarter, x runs up the sheet and y right. Moved as signed pixels, so
    // an origin beyond an offset never wraps its 16 bits to the far side,
    // and by whole pixels, so that neighbouring tiles abut exactly.
    const double moveX = mode == 0 ? double(x) : double(y);
    const double moveY = mode == 0 ? double(y) : -double(x);
    in.boxLeft += static_cast<float>(moveX);
    in.boxTop += static_cast<float>(moveY);
    if (lay_GetInputTransform(&in, 0, p->sheet.side, m) != 0) {
        return -1;
    }
    int turns = 0;
    if (p->settings.booklet) {
        turns = (mode == 0 ? 1 : 0) + (ddi_GetItemValue(p, kBookletBinding) == 1 ? 1 : 0);
    } else if (from.pagesPerSheet == 1 && lay_IsTurned(from.turnRule, mode != 0)) {
        turns = 1;
    }
    for (int i = 0; i < turns; ++i) {
        TurnAboutPaper(from, m);
    }
    return 0;
}
