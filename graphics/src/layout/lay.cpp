// N-up and page layout: paper records, the layout's set-up from the
// devmode, cell geometry and the transforms of logical pages into cells,
// and the cell frames.
#include "graphics/layout/lay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/config/trc.h"
#include "graphics/engine/dst.h"
#include "graphics/ddi/pdev.h"

namespace {

// 1/18432 inch to 0.1 mm, truncated.
WORD ToTenth(LONG v) {
    if (v <= 0) {
        return 0;
    }
    return static_cast<WORD>((static_cast<long long>(v) * 254 + 9216) / PDEV_UNITS_INCH);
}

void Centre(PAPERREC* r) {
    r->leftOffset = static_cast<WORD>((r->width - r->printableWidth + 1) / 2);
    r->topOffset = static_cast<WORD>((r->height - r->printableHeight + 1) / 2);
}

void FromGeometry(const PAPERGEOM& g, PAPERREC* r) {
    r->width = ToTenth(g.width);
    r->height = ToTenth(g.height);
    r->printableWidth = ToTenth(g.right - g.left);
    r->printableHeight = ToTenth(g.bottom - g.top);
}

float ResX(const PAGELAYOUT& l) {
    return l.resolution[0] ? l.resolution[0] : 600;
}
float ResY(const PAGELAYOUT& l) {
    return l.resolution[1] ? l.resolution[1] : 600;
}

struct Box {
    float left, right, top, bottom; // y upwards: top > bottom
};

// Moves the box away from the binding edge when it lies closer to it than
// the binding margin: shifted, or shrunk with the fit switch.
void ApplyBinding(const LAYINPUT& in, DWORD side, Box* b) {
    DWORD edge = in.bindingPosition;
    if (edge == 0) {
        return;
    }
    const bool back = side == 1 && in.duplexBinding != 0;
    float margin = in.bindingMargin[0];
    if (back) {
        margin = in.bindingMargin[1];
        if (((edge == 1 || edge == 2) && in.duplexBinding == 2) ||
            ((edge == 3 || edge == 4) && in.duplexBinding == 1)) {
            edge = edge == 1 ? 2 : edge == 2 ? 1 : edge == 3 ? 4 : 3;
        }
    }
    const bool shrink = in.fitSwitch != 0;
    switch (edge) {
    case 1: {
        const float d = margin - b->left;
        if (d > 0) {
            b->left += d;
            if (!shrink) b->right += d;
        }
        break;
    }
    case 2: {
        const float d = margin - (in.paperWidth - b->right);
        if (d > 0) {
            b->right -= d;
            if (!shrink) b->left -= d;
        }
        break;
    }
    case 3: {
        const float d = margin - (in.paperHeight - b->top);
        if (d > 0) {
            b->top -= d;
            if (!shrink) b->bottom -= d;
        }
        break;
    }
    case 4: {
        const float d = margin - b->bottom;
        if (d > 0) {
            b->bottom += d;
            if (!shrink) b->top += d;
        }
        break;
    }
    default:
        break;
    }
}

DWORD RemapAlignment(DWORD a, DWORD binding, bool landscape) {
    static const DWORD swap03_12[5] = {3, 2, 1, 0, 4};
    static const DWORD swap01_23[5] = {1, 0, 3, 2, 4};
    if (a > 4) {
        return a;
    }
    if (binding == 1) {
        return landscape ? swap01_23[a] : swap03_12[a];
    }
    if (binding == 2) {
        return landscape ? swap03_12[a] : swap01_23[a];
    }
    return a;
}

// The cell's transform in device pixels and its rectangle.
int CellGeometry(const LAYINPUT& in, DWORD cell, DWORD side, float m[6], float rect[4]) {
    float page[6], cellBox[4];
    if (lay_CellGeometry(&in, cell, side, page, cellBox) != 0) {
        return -1;
    }
    lay_ToDevice(page, in.paperHeight, m);
    if (side == 1 && in.backTurn) {
        // Half a turn about the engine page.
        const float turn[6] = {-1, 0, 0, -1, in.paperWidth, in.paperHeight};
        float back[6];
        lay_Compose(m, turn, back);
        std::memcpy(m, back, sizeof back);
    }
    if (rect) {
        rect[0] = cellBox[0] - in.boxLeft;
        rect[1] = in.paperHeight - in.boxTop - cellBox[3];
        rect[2] = cellBox[1] - in.boxLeft;
        rect[3] = in.paperHeight - in.boxTop - cellBox[2];
    }
    return 0;
}

PAGELAYOUT SheetLayout(const PAGELAYOUT& l) {
    PAGELAYOUT s = l;
    s.form = l.current;
    s.form.left = s.form.right = s.form.top = s.form.bottom = 0;
    s.landscape = 0;
    s.turnRule = 0;
    s.customScaling = 0;
    s.bindingPosition = 0;
    s.order = 0;
    s.rotatedCells = 0;
    s.layoutLandscape = 0;
    s.cellLandscape = 0;
    s.alignment = 0;
    s.shiftMode = 0;
    s.shift[0] = s.shift[1] = 0;
    s.scale = 100;
    s.pagesPerSheet = 1;
    s.columns = s.rows = 1;
    return s;
}

} // namespace

float lay_ToPixels(float value, float resolution) {
    return value * resolution / 254.0f;
}

BOOL lay_IsTurned(BYTE rule, DWORD landscape) {
    return (rule == 1 && landscape) || (rule == 2 && !landscape) || rule == 3;
}

void lay_BuildInput(const PAGELAYOUT* lp, LAYINPUT* in) {
    const PAGELAYOUT& l = *lp;
    const float rx = ResX(l), ry = ResY(l);
    auto px = [&](WORD v) { return lay_ToPixels(v, rx); };
    auto py = [&](WORD v) { return lay_ToPixels(v, ry); };
    std::memset(in, 0, sizeof *in);
    // The form turns with the landscape flag.
    in->printWidth = px(l.landscape ? l.form.printableHeight : l.form.printableWidth);
    in->printHeight = py(l.landscape ? l.form.printableWidth : l.form.printableHeight);
    in->paperWidth = px(l.current.width);
    in->paperHeight = py(l.current.height);
    in->boxLeft = px(l.current.leftOffset);
    in->boxTop = py(l.current.topOffset);
    in->boxWidth = px(l.current.printableWidth);
    in->boxHeight = py(l.current.printableHeight);
    in->bindingPosition = l.bindingPosition;
    in->duplexBinding = l.duplexBinding;
    // Left and right edges bind along x, top and bottom along y; a back
    // side's mirrored edge stays on the same axis.
    const bool across = l.bindingPosition == 1 || l.bindingPosition == 2;
    for (int i = 0; i < 2; ++i) {
        in->bindingMargin[i] = across ? px(l.bindingMargin[i]) : py(l.bindingMargin[i]);
    }
    in->turned = lay_IsTurned(l.turnRule, l.landscape);
    in->customScaling = l.customScaling;
    in->scale = l.scale;
    in->fitSwitch = l.fitSwitch;
    in->order = l.order;
    in->pagesPerSheet = l.pagesPerSheet;
    in->columns = l.columns;
    in->rows = l.rows;
    in->cellLandscape = l.cellLandscape;
    in->alignment = l.alignment;
    in->shiftMode = l.shiftMode;
    in->shift[0] = lay_ToPixels(l.shift[0], rx);
    in->shift[1] = lay_ToPixels(l.shift[1], ry);
    in->backTurn = l.backTurn;
    // The printable corner moves from the form's own offsets to its
    // margins. A landscape page's left edge lies on the upright form's
    // bottom edge and its top edge on the form's left edge: its own offsets
    // are the form's bottom and left ones, while the sent margins are held
    // as the turned page sees them already.
    const PAPERREC& f = l.form;
    const LONG ownBottom = LONG(f.height) - f.printableHeight - f.topOffset;
    if (!f.sentMargins) {
        return;
    }
    if (l.landscape) {
        in->start[0] = lay_ToPixels(float(LONG(f.left) - ownBottom), rx);
        in->start[1] = lay_ToPixels(float(LONG(f.leftOffset) - f.top), ry);
    } else {
        in->start[0] = lay_ToPixels(float(LONG(f.left) - f.leftOffset), rx);
        in->start[1] = lay_ToPixels(float(LONG(f.topOffset) - f.top), ry);
    }
}

int lay_CellGeometry(const LAYINPUT* inp, DWORD cell, DWORD side, float m[6], float cellBox[4]) {
    if (!inp || cell >= LAY_MAX_CELLS || side > 1 || inp->columns == 0 || inp->rows == 0) {
        return -1;
    }
    const LAYINPUT& in = *inp;
    // The logical page's own coordinates, relative to its printable box's
    // top-left corner with y upwards: device (x, y) becomes (x, -y).
    float t[6] = {1, 0, 0, -1, in.start[0], in.start[1]};

    Box box{in.boxLeft, in.boxLeft + in.boxWidth, in.paperHeight - in.boxTop,
            in.paperHeight - in.boxTop - in.boxHeight};
    ApplyBinding(in, side, &box);
    if (in.shiftMode == 1) {
        float sx = in.shift[0], sy = in.shift[1];
        if (in.cellLandscape) {
            std::swap(sx, sy);
            sx = -sx;
        }
        box.left += sx;
        box.right += sx;
        box.top += sy;
        box.bottom += sy;
    }
    if (in.turned) {
        // Half a turn about the centre of the printable box.
        const float turn[6] = {-1, 0, 0, -1, in.printWidth, -in.printHeight};
        float r[6];
        lay_Compose(t, turn, r);
        std::memcpy(t, r, sizeof r);
    }
    const float cellW = (box.right - box.left) / in.columns;
    const float cellH = (box.top - box.bottom) / in.rows;
    float ratio = 1;
    if (in.customScaling) {
        ratio = in.scale * 0.01f;
    } else if (in.printWidth > 0 && in.printHeight > 0) {
        ratio = in.cellLandscape ? std::min(cellW / in.printHeight, cellH / in.printWidth)
                                 : std::min(cellW / in.printWidth, cellH / in.printHeight);
    }
    WORD row = 0, column = 0;
    lay_CellPosition(lay_CellOrder(in.order, in.pagesPerSheet, in.cellLandscape),
                     cell % (in.columns * in.rows), in.columns, in.rows, &row, &column);
    const float cl = box.left + column * cellW, cr = cl + cellW;
    const float cb = box.bottom + row * cellH, ct = cb + cellH;
    const float scaledW = (in.cellLandscape ? in.printHeight : in.printWidth) * ratio;
    const float scaledH = (in.cellLandscape ? in.printWidth : in.printHeight) * ratio;
    const float freeX = cellW - scaledW, freeY = cellH - scaledH;
    DWORD a = in.alignment;
    if (side == 1 && in.duplexBinding != 0) {
        a = RemapAlignment(a, in.duplexBinding, in.cellLandscape != 0);
    }
    static const float upright[5][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {0.5f, -0.5f}};
    static const float turned[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0.5f, 0.5f}};
    const float(*k)[2] = in.cellLandscape ? turned : upright;
    const float kx = a <= 4 ? k[a][0] : 0, ky = a <= 4 ? k[a][1] : 0;
    float place[6];
    if (in.cellLandscape) {
        const float p[6] = {0, ratio, -ratio, 0, cl + kx * freeX, cb + ky * freeY};
        std::memcpy(place, p, sizeof p);
    } else {
        const float p[6] = {ratio, 0, 0, ratio, cl + kx * freeX, ct + ky * freeY};
        std::memcpy(place, p, sizeof p);
    }
    lay_Compose(t, place, m);
    if (cellBox) {
        cellBox[0] = cl;
        cellBox[1] = cr;
        cellBox[2] = cb;
        cellBox[3] = ct;
    }
    return 0;
}

void lay_ToDevice(const float page[6], float paperHeight, float m[6]) {
    // y down from the paper's top edge, so the printable area keeps its
    // offsets.
    const float down[6] = {1, 0, 0, -1, 0, paperHeight};
    lay_Compose(page, down, m);
    lay_AdjustMirror(m);
}

void lay_Identity(float m[6]) {
    const float i[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(m, i, sizeof i);
}

void lay_Compose(const float a[6], const float b[6], float out[6]) {
    float r[6];
    r[0] = a[0] * b[0] + a[1] * b[2];
    r[1] = a[0] * b[1] + a[1] * b[3];
    r[2] = a[2] * b[0] + a[3] * b[2];
    r[3] = a[2] * b[1] + a[3] * b[3];
    r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    std::memcpy(out, r, sizeof r);
}

DWORD lay_CellOrder(DWORD setting, WORD pagesPerSheet, DWORD cellLandscape) {
    if (pagesPerSheet <= 1) {
        return 4;
    }
    if (pagesPerSheet == 2) {
        // Setting 0 ("Left to Right", the default) reads as setting 1: the
        // first page on the reader's left, with the sheet turned for
        // turned cells.
        const bool first = setting == 0 || setting == 1 || setting == 3 || setting == 4;
        if (cellLandscape) {
            return first ? 1 : 5;
        }
        return first ? 5 : 1;
    }
    // Settings 0 to 2 have no order of their own with more than two pages
    // per sheet: they keep the reading order, left to right and then down
    // as the pages stand (setting 3's), so that turned cells are read with
    // the sheet turned as upright ones are with it upright.
    if (setting < 3 || setting > 6) {
        setting = 3;
    }
    static const DWORD landscape[4] = {1, 0, 5, 4};
    static const DWORD upright[4] = {4, 5, 6, 7};
    return cellLandscape ? landscape[setting - 3] : upright[setting - 3];
}

void lay_CellPosition(DWORD order, DWORD o, WORD columns, WORD rows, WORD* row, WORD* column) {
    DWORD r = 0, k = 0;
    switch (order) {
    case 0: r = o / columns; k = o % columns; break;
    case 1: r = o % rows; k = o / rows; break;
    case 2: r = o / columns; k = columns - 1 - o % columns; break;
    case 3: r = o % rows; k = columns - 1 - o / rows; break;
    case 4: r = rows - 1 - o / columns; k = o % columns; break;
    case 5: r = rows - 1 - o % rows; k = o / rows; break;
    case 6: r = rows - 1 - o / columns; k = columns - 1 - o % columns; break;
    default: r = rows - 1 - o % rows; k = columns - 1 - o / rows; break;
    }
    *row = static_cast<WORD>(r);
    *column = static_cast<WORD>(k);
}

void lay_AdjustMirror(float m[6]) {
    if (m[1] == 0 && m[2] == 0) {
        if (m[0] < 0 && m[3] < 0) {
            m[4] -= 1;
            m[5] -= 1;
        } else if (m[0] > 0 && m[3] < 0) {
            m[4] -= 1;
        } else if (m[0] < 0 && m[3] > 0) {
            m[5] -= 1;
        }
    } else if (m[0] == 0 && m[3] == 0) {
        if (m[1] > 0 && m[2] < 0) {
            m[4] -= 1;
        } else if (m[1] < 0 && m[2] > 0) {
            m[5] -= 1;
        } else if (m[1] > 0 && m[2] > 0) {
            m[4] -= 1;
            m[5] -= 1;
        }
    }
}

int lay_ReadFormPaper(PDEV* p, PAPERREC* r) {
    std::memset(r, 0, sizeof *r);
    FromGeometry(p->requested, r);
    r->code = p->pageParams.paperCode;
    if (p->requested.rotated) {
        std::swap(r->width, r->height);
        std::swap(r->printableWidth, r->printableHeight);
    }
    if (p->settings.switch383) {
        r->printableWidth = r->width;
        r->printableHeight = r->height;
    }
    Centre(r);
    lay_SetOwnMargins(r);
    if (p->settings.switch387) {
        // The sent margins stand for the paper upright; a turned form sees
        // its bottom edge on the left and its left edge on top.
        // The devmode's own paper keeps the devmode's margins, whatever
        // margins were sent for other papers since.
        const PAGEPARAMS& sent = p->pageParams;
        const PAGEPARAMS& pp =
            sent.paperCode == p->trailerParams.paperCode2 ? p->trailerParams : sent;
        const bool turned = p->requested.rotated != 0;
        const LONG left = turned ? pp.bottom : pp.left;
        const LONG top = turned ? pp.left : pp.top;
        const LONG right = turned ? pp.top : pp.right;
        const LONG bottom = turned ? pp.right : pp.bottom;
        if (left + right < r->width && top + bottom < r->height) {
            r->left = static_cast<WORD>(left);
            r->top = static_cast<WORD>(top);
            r->right = static_cast<WORD>(right);
            r->bottom = static_cast<WORD>(bottom);
            r->sentMargins = 1;
        }
    }
    r->fit = 1;
    return 0;
}

void lay_SetOwnMargins(PAPERREC* r) {
    r->left = r->leftOffset;
    r->right = static_cast<WORD>(r->width - r->printableWidth - r->left);
    r->top = r->topOffset;
    r->bottom = static_cast<WORD>(r->height - r->printableHeight - r->top);
}

int lay_ReadPaper(PDEV* p, PAPERREC* r) {
    const DWORD fit = r->fit;
    std::memset(r, 0, sizeof *r);
    DWORD code = ddi_GetItemValue(p, 262);
    if (code == 267 && p->device.record) {
        code = p->device.record->hdr.key;
    }
    r->code = static_cast<WORD>(code);
    FromGeometry(p->device, r);
    if (p->settings.switch383) {
        r->printableWidth = r->width;
        r->printableHeight = r->height;
    }
    Centre(r);
    r->left = r->right = r->leftOffset;
    r->top = r->bottom = r->topOffset;
    r->fit = p->device.record ? 1 : fit;
    return 0;
}

int lay_Setup(PDEV* p, PAGELAYOUT* l) {
    const JOBSETTINGS& s = p->settings;
    std::memset(l, 0, sizeof *l);
    if (lay_ReadFormPaper(p, &l->form) != 0 || lay_ReadPaper(p, &l->current) != 0) {
        return -1;
    }
    l->previous = l->current;
    const DWORD orientation = ddi_GetItemValue(p, 7);
    if (orientation != 1 && orientation != 2) {
        return -1;
    }
    l->landscape = orientation == 2;
    const DWORD turn = ddi_GetItemValue(p, 437) & 0xFF;
    if (turn > 3) {
        return -1;
    }
    l->turnRule = static_cast<BYTE>(turn);
    const bool composed = s.poster || s.booklet;
    switch (ddi_GetItemValue(p, 16)) {
    case 1: l->duplexBinding = 0; break;
    case 2: l->duplexBinding = 2; break;
    case 3: l->duplexBinding = 1; break;
    default: return -1;
    }
    if (composed) {
        l->duplexBinding = 0;
    }
    static const BYTE binding[9] = {0, 1, 2, 1, 4, 3, 3, 2, 4};
    const DWORD position = ddi_GetItemValue(p, 267);
    if (position > 8) {
        return -1;
    }
    l->bindingPosition = composed ? 0 : binding[position];
    if (l->bindingPosition) {
        l->bindingMargin[0] = ddi_GetItemWord(p, 268);
        l->bindingMargin[1] = ddi_GetItemWord(p, 269);
    }
    const WORD pages = composed ? 1 : ddi_GetItemWord(p, 295);
    WORD columns = 0, rows = 0;
    switch (pages) {
    case 1: columns = 1; rows = 1; break;
    case 2: columns = 1; rows = 2; break;
    case 4: columns = 2; rows = 2; break;
    case 8: columns = 2; rows = 4; break;
    case 16: columns = 4; rows = 4; break;
    case 32: columns = 4; rows = 8; break;
    default: return -1;
    }
    l->pagesPerSheet = pages;
    l->columns = columns;
    l->rows = rows;
    l->rotatedCells = pages == 2 || pages == 8 || pages == 32;
    l->customScaling = pages == 1 ? ddi_GetItemValue(p, 1281) : 0;
    l->scale = 100;
    if (l->customScaling) {
        l->scale = ddi_GetItemWord(p, 263);
        if (l->scale < 25 || l->scale > 400) {
            return -1;
        }
    }
    l->fitSwitch = l->customScaling ? 0 : ddi_GetItemValue(p, 1283);
    const DWORD order = ddi_GetItemValue(p, 264);
    if (order > 6) {
        return -1;
    }
    l->order = composed ? 0 : order;
    DWORD layoutOrientation = ddi_GetItemValue(p, 294);
    if (layoutOrientation == 0) {
        layoutOrientation = orientation;
    }
    if (layoutOrientation != 1 && layoutOrientation != 2) {
        return -1;
    }
    l->layoutLandscape = layoutOrientation == 2;
    l->cellLandscape = l->layoutLandscape ^ l->rotatedCells;
    DWORD resolution = ddi_GetItemValue(p, 20);
    if (static_cast<LONG>(resolution) <= 0) {
        resolution = 600;
    }
    l->resolution[0] = l->resolution[1] = static_cast<WORD>(resolution);
    const DWORD alignment = ddi_GetItemValue(p, 382);
    l->alignment = !s.poster && alignment >= 1 && alignment <= 4 ? alignment : 0;
    const DWORD shift = ddi_GetItemValue(p, 459) & 0xFF;
    l->shiftMode = shift == 1 || shift == 2 ? shift : 0;
    if (l->shiftMode == 1) {
        l->shift[0] = static_cast<SHORT>(ddi_GetItemWord(p, 460));
        l->shift[1] = static_cast<SHORT>(ddi_GetItemWord(p, 461));
    }
    return 0;
}

int lay_GetInputTransform(const LAYINPUT* in, DWORD cell, DWORD side, float m[6]) {
    return in ? CellGeometry(*in, cell, side, m, nullptr) : -1;
}

int lay_GetCellTransform(const PAGELAYOUT* l, DWORD cell, DWORD side, float m[6]) {
    if (!l) {
        return -1;
    }
    LAYINPUT in;
    lay_BuildInput(l, &in);
    return CellGeometry(in, cell, side, m, nullptr);
}

int lay_GetSheetTransform(const PAGELAYOUT* l, DWORD side, float m[6]) {
    if (!l) {
        return -1;
    }
    const PAGELAYOUT s = SheetLayout(*l);
    return lay_GetCellTransform(&s, 0, side, m);
}

int lay_GetCellRect(const PAGELAYOUT* l, DWORD cell, DWORD side, LONG rect[4]) {
    float m[6], r[4];
    if (!l) {
        return -1;
    }
    LAYINPUT in;
    lay_BuildInput(l, &in);
    if (CellGeometry(in, cell, side, m, r) != 0) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        rect[i] = static_cast<LONG>(std::trunc(r[i]));
    }
    return 0;
}

int lay_DrawLine(PDEV* p, LONG x1, LONG y1, LONG x2, LONG y2) {
    DRAWSTATE* d = p->drawState;
    const LONG points[2] = {x2 * 16, y2 * 16};
    int result = dst_InitPath(d);
    result |= dst_MovePoint(d, x1 * 16, y1 * 16);
    result |= dst_AddLinePath(d, 1, points);
    result |= dst_DrawPath(d);
    return result;
}

int gdi_DrawCellBorders(PDEV* p, DWORD count) {
    if (!p || !p->drawState) {
        return -1;
    }
    DRAWSTATE* d = p->drawState;
    const DWORD cached = dst_EnableCache(d, 0);
    int result = dst_InitClip(d);
    const DWORD rx = p->layout.resolution[0] ? p->layout.resolution[0] : 600;
    const DWORD ry = p->layout.resolution[1] ? p->layout.resolution[1] : 600;
    // A quarter point wide, inset by half the width rounded up.
    const double wx = rx * 0.25 / 72, wy = ry * 0.25 / 72;
    const LONG hx = static_cast<LONG>((wx + 1.999) * 0.5);
    const LONG hy = static_cast<LONG>((wy + 1.999) * 0.5);
    const LONG width = (static_cast<LONG>(wx) + static_cast<LONG>(wy) + 1) / 2;
    result |= dst_SetLineWidth(d, static_cast<float>(width));
    result |= dst_SetLineJoin(d, 2);
    result |= dst_SetLineCap(d, 2);
    result |= dst_SetLineType(d, 1, 0, 0, nullptr);
    result |= dst_SetDrawMode(d, 1);
    result |= dst_SetRopMode(d, 1, 13);
    const BYTE black[3] = {0, 0, 0};
    result |= dst_SetSolidColor(d, DST_TARGET_STROKE, DST_SPACE_RGB, black);
    for (DWORD n = 0; n < count; ++n) {
        LONG r[4];
        if (lay_GetCellRect(&p->layout, n, p->sheet.side, r) != 0) {
            result = -1;
            continue;
        }
        const LONG left = r[0] + hx, top = r[1] + hy, right = r[2] - hx, bottom = r[3] - hy;
        result |= lay_DrawLine(p, left, top, left, bottom);
        result |= lay_DrawLine(p, left, bottom, right, bottom);
        result |= lay_DrawLine(p, right, bottom, right, top);
        result |= lay_DrawLine(p, right, top, left, top);
    }
    float identity[6];
    lay_Identity(identity);
    result |= dst_SetAxis(d, identity);
    dst_EnableCache(d, cached);
    dst_ResetCache(d);
    return result ? -1 : 0;
}

int lay_DrawCellBorders(PDEV* p) {
    float m[6];
    if (lay_GetSheetTransform(&p->layout, p->sheet.side, m) != 0) {
        return -1;
    }
    int result = dst_SetAxis(p->drawState, m);
    DWORD count = p->sheet.cell;
    if (p->sheet.overlay && count > 0) {
        --count;
    }
    result |= gdi_DrawCellBorders(p, count);
    return result ? -1 : 0;
}
