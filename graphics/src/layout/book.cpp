// Booklet and poster imposition: the page arithmetic of booklet sides and
// sets, the transforms of booklet halves and poster tiles, and a poster's
// crop marks.
#include "graphics/layout/book.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/engine/dst.h"
#include "graphics/job/job.h"
#include "graphics/ddi/pdev.h"

namespace {

constexpr WORD kGutterSwitch = 1291;
constexpr WORD kGutterFlag = 1292;
constexpr WORD kGutter = 324;

float Res(WORD r) {
    return r ? float(r) : 600.0f;
}

} // namespace

int book_SideCount(WORD first, WORD last, DWORD cover) {
    if (cover && first == 0) {
        return ((last + 6) / 4) * 2 - 1;
    }
    return ((WORD(last - first) + 4) / 4) * 2;
}

int book_PageForHalf(WORD a, WORD b, WORD s, DWORD k, DWORD h, DWORD p, DWORD c) {
    const int S = book_SideCount(a, b, c);
    int t = s;
    int page = 0;
    if (p) {
        if (c && a == 0 && s != 0) {
            t = s + 1;
        }
        const int x = (t % 2) ^ (k == 1) ^ (h == 1);
        page = x ? 2 * S - s + a - 1 : a + s;
    } else {
        if (c && a == 0 && s == S - 1) {
            t = s + 1;
        }
        const int x = (t % 2) ^ (k == 1) ^ (h == 1);
        page = x ? S + a - s - 1 : S + a + s;
    }
    return WORD(page) > b ? BOOK_BLANK : WORD(page);
}

int book_SplitSets(WORD n, DWORD reverse, WORD m, BOOKSET* table) {
    const DWORD sheets = (DWORD(n) + 3) / 4;
    // A set size of 0 would divide by zero: the whole booklet is one set.
    const DWORD per = m ? m : (sheets ? sheets : 1);
    const DWORD g = (per + sheets - 1) / per;
    if (!table || g == 0) {
        return int(g);
    }
    const DWORD base = sheets / g, extra = sheets % g;
    DWORD start = 0;
    for (DWORD o = 0; o < g; ++o) {
        const DWORD size = 4 * (o < extra ? base + 1 : base);
        DWORD end = start + size - 1;
        if (end > DWORD(n) - 1) {
            end = DWORD(n) - 1;
        }
        table[reverse ? g - 1 - o : o] = BOOKSET{WORD(start), WORD(end)};
        start = end + 1;
    }
    return int(g);
}

int book_SetComplete(WORD first, WORD last, WORD m, DWORD cover) {
    if (m == 0) {
        return 2;
    }
    if (cover && first == 0) {
        return long(last) + 1 >= 4L * m - 2 ? 1 : 2;
    }
    return long(last) - first + 1 >= 4L * m ? 1 : 2;
}

int book_HalfLayout(PDEV* p, const PAGELAYOUT* l, DWORD half, DWORD binding2, WORD page,
                    BOOKLETHALF* out) {
    if (!l || !out || half > 1) {
        return -1;
    }
    BOOKLETHALF b{};
    const float rx = Res(l->resolution[0]), ry = Res(l->resolution[1]);
    // Lengths across the page go with the horizontal resolution; the
    // landscape flag turns the form.
    const bool land = l->landscape != 0;
    auto fx = [&](WORD v) { return lay_ToPixels(v, land ? ry : rx); };
    auto fy = [&](WORD v) { return lay_ToPixels(v, land ? rx : ry); };
    const PAPERREC& f = l->form;
    b.formWidth = fx(f.width);
    b.formHeight = fy(f.height);
    b.formLeft = fx(f.leftOffset);
    b.formTop = fy(f.topOffset);
    b.formRight = fx(WORD(f.leftOffset + f.printableWidth));
    b.formBottom = fy(WORD(f.topOffset + f.printableHeight));
    b.formMargins[0] = fx(f.left);
    b.formMargins[1] = fx(f.right);
    b.formMargins[2] = fy(f.top);
    b.formMargins[3] = fy(f.bottom);
    b.landscape = l->landscape;
    const PAPERREC& c = l->current;
    b.paperWidth = lay_ToPixels(c.width, rx);
    b.paperHeight = lay_ToPixels(c.height, ry);
    b.paperLeft = lay_ToPixels(c.leftOffset, rx);
    b.paperTop = lay_ToPixels(c.topOffset, ry);
    b.paperRight = lay_ToPixels(float(c.leftOffset + c.printableWidth), rx);
    b.paperBottom = lay_ToPixels(float(c.topOffset + c.printableHeight), ry);
    b.resolution[0] = l->resolution[0];
    b.resolution[1] = l->resolution[1];
    if (p && ddi_GetItemValue(p, kGutterSwitch)) {
        b.gutter = lay_ToPixels(float(ddi_GetItemValue(p, kGutter)), ry);
        b.gutterFlag = ddi_GetItemValue(p, kGutterFlag) ? 1 : 0;
    }
    b.half = half;
    b.turnRule = l->turnRule;
    b.binding2 = binding2 ? 1 : 0;
    b.layoutLandscape = l->layoutLandscape;
    b.shiftMode = l->shiftMode;
    b.shift[0] = l->shift[0];
    b.shift[1] = l->shift[1];
    b.alignment = 4;
    if (l->alignment <= 4) {
        static const DWORD mirrorLandscape[5] = {3, 2, 1, 0, 4};
        static const DWORD mirrorUpright[5] = {1, 0, 3, 2, 4};
        b.alignment = page % 2 == 0        ? l->alignment
                      : l->layoutLandscape ? mirrorLandscape[l->alignment]
                                           : mirrorUpright[l->alignment];
    }
    *out = b;
    return 0;
}

int book_HalfTransform(const BOOKLETHALF* b, float m[6]) {
    if (!b || !m || b->half > 1) {
        return -1;
    }
    // The cell geometry of one page on the paper turned on its side: x runs
    // along the paper's height, y along its width. The printable range
    // along x is split at its middle; half 0 binds on its right edge, half
    // 1 on its left, each kept half the paper plus the gutter from the far
    // edge so that the gutter stays free beside the fold. The gutter flag
    // shrinks the half instead of shifting it.
    const float W = b->paperWidth, H = b->paperHeight;
    const float middle = (b->paperTop + b->paperBottom) / 2;
    LAYINPUT in{};
    const float pw = b->formRight - b->formLeft, ph = b->formBottom - b->formTop;
    in.printWidth = b->landscape ? ph : pw;
    in.printHeight = b->landscape ? pw : ph;
    in.paperWidth = H;
    in.paperHeight = W;
    in.boxLeft = b->half == 0 ? b->paperTop : middle;
    in.boxWidth = b->half == 0 ? middle - b->paperTop : b->paperBottom - middle;
    in.boxTop = b->paperLeft;
    in.boxHeight = b->paperRight - b->paperLeft;
    in.bindingPosition = b->half == 0 ? 2 : 1;
    in.bindingMargin[0] = in.bindingMargin[1] = H / 2 + b->gutter;
    in.fitSwitch = b->gutterFlag;
    in.turned = lay_IsTurned(b->turnRule, b->landscape);
    in.scale = 100;
    in.pagesPerSheet = 1;
    in.columns = in.rows = 1;
    in.cellLandscape = b->layoutLandscape;
    in.alignment = b->alignment;
    in.shiftMode = b->shiftMode;
    // Along x the turned paper is measured in the paper's vertical pixels.
    in.shift[0] = lay_ToPixels(b->shift[0], Res(b->resolution[1]));
    in.shift[1] = lay_ToPixels(b->shift[1], Res(b->resolution[0]));
    // A gutter that leaves a shrinking half no room cannot place the page.
    const float reach = H / 2 + b->gutter - (b->half == 0 ? H - middle : middle);
    if (in.printWidth <= 0 || in.printHeight <= 0 || in.boxWidth <= 0 || in.boxHeight <= 0 ||
        (b->gutterFlag && reach >= in.boxWidth)) {
        return -1;
    }
    float page[6], r[6];
    if (lay_CellGeometry(&in, 0, 0, page, nullptr) != 0) {
        return -1;
    }
    if (b->binding2) {
        // Binding on the second edge: half a turn about the turned paper.
        const float turn[6] = {-1, 0, 0, -1, H, W};
        lay_Compose(page, turn, r);
        std::memcpy(page, r, sizeof r);
    }
    // A quarter turn into the paper's own orientation, then device pixels.
    const float quarter[6] = {0, 1, -1, 0, W, 0};
    lay_Compose(page, quarter, r);
    lay_ToDevice(r, H, m);
    return 0;
}

int poster_Layout(const PAGELAYOUT* l, WORD across, WORD down, POSTERTILES* out) {
    if (!l || !out || across == 0 || down == 0) {
        return -1;
    }
    const PAPERREC& c = l->current;
    const DWORD vw = DWORD(c.printableWidth) * across + 2u * c.leftOffset;
    const DWORD vh = DWORD(c.printableHeight) * down + 2u * c.topOffset;
    if (vw > 0xFFFF || vh > 0xFFFF) {
        return -1;
    }
    PAGELAYOUT v = *l;
    v.current.width = WORD(vw);
    v.current.height = WORD(vh);
    v.current.printableWidth = WORD(DWORD(c.printableWidth) * across);
    v.current.printableHeight = WORD(DWORD(c.printableHeight) * down);
    v.pagesPerSheet = 1;
    v.columns = v.rows = 1;
    v.order = 0;
    v.customScaling = 0;
    v.bindingPosition = 0;
    float page[6];
    if (lay_GetCellTransform(&v, 0, 0, page) != 0) {
        return -1;
    }
    return poster_Tiles(page, across, down, lay_ToPixels(c.printableWidth, Res(l->resolution[0])),
                        lay_ToPixels(c.printableHeight, Res(l->resolution[1])), out);
}

int poster_Tiles(const float page[6], WORD across, WORD down, float tileWidth, float tileHeight,
                 POSTERTILES* out) {
    if (!page || !out || across == 0 || down == 0) {
        return -1;
    }
    const float* m = page;
    // Only an upright or quarter-turned page tiles: exactly one of m11 and
    // m12, and one of m21 and m22, is zero.
    const bool upright = m[1] == 0 && m[2] == 0 && m[0] != 0 && m[3] != 0;
    const bool turned = m[0] == 0 && m[3] == 0 && m[1] != 0 && m[2] != 0;
    if (!upright && !turned) {
        return -1;
    }
    POSTERTILES t{};
    std::memcpy(t.page, page, sizeof t.page);
    t.tileWidth = tileWidth;
    t.tileHeight = tileHeight;
    t.across = across;
    t.down = down;
    // Upright pages run row by row from the top; quarter-turned ones column
    // by column with the rows from the bottom.
    t.rowMajor = 1;
    t.columnStep = t.rowStep = 1;
    if (turned && (m[1] > 0) != (m[2] > 0)) {
        t.rowMajor = 0;
        t.rowStep = -1;
    }
    t.firstColumn = 0;
    t.lastColumn = across - 1;
    t.firstRow = t.rowStep > 0 ? 0 : down - 1;
    t.lastRow = t.rowStep > 0 ? down - 1 : 0;
    *out = t;
    return 0;
}

int poster_TileTransform(const POSTERTILES* t, DWORD n, float m[6]) {
    if (!t || !m || t->across == 0 || t->down == 0 || n >= DWORD(t->across) * t->down) {
        return -1;
    }
    DWORD column, row;
    if (t->rowMajor) {
        column = n % t->across;
        row = n / t->across;
    } else {
        column = n / t->down;
        row = n % t->down;
    }
    const LONG cx = t->firstColumn + LONG(column) * t->columnStep;
    const LONG cy = t->firstRow + LONG(row) * t->rowStep;
    std::memcpy(m, t->page, 6 * sizeof(float));
    m[4] -= cx * t->tileWidth;
    m[5] -= cy * t->tileHeight;
    return 0;
}

int poster_DrawMarks(PDEV* p) {
    DRAWSTATE* d = p->drawState;
    if (!d) {
        return -1;
    }
    // The sheet's own axis: the current paper, margins at its offsets.
    PAGELAYOUT sheet = p->layout;
    sheet.form = sheet.current;
    sheet.form.left = sheet.form.right = sheet.current.leftOffset;
    sheet.form.top = sheet.form.bottom = sheet.current.topOffset;
    sheet.customScaling = 0;
    sheet.bindingPosition = 0;
    sheet.order = 0;
    sheet.rotatedCells = 0;
    sheet.turnRule = 0;
    sheet.scale = 100;
    sheet.pagesPerSheet = 1;
    sheet.columns = sheet.rows = 1;
    float axis[6];
    int result = lay_GetCellTransform(&sheet, p->sheet.cell, p->sheet.side % 2, axis);
    if (result == 0) {
        result = job_SetPageAxis(p, axis);
    }
    const DWORD cached = dst_EnableCache(d, 0);
    result |= dst_InitClip(d);
    const bool land = p->layout.landscape != 0;
    const float rx = Res(p->layout.resolution[0]), ry = Res(p->layout.resolution[1]);
    LONG W = LONG(lay_ToPixels(p->layout.current.printableWidth, rx));
    LONG H = LONG(lay_ToPixels(p->layout.current.printableHeight, ry));
    if (land) {
        std::swap(W, H);
    }
    const LONG ux = LONG(rx * 0.25 / 72), uy = LONG(ry * 0.25 / 72);
    const LONG ix = LONG((rx * 0.25 / 72 + 1.999) * 0.5), iy = LONG((ry * 0.25 / 72 + 1.999) * 0.5);
    const LONG lx = LONG(100 * 0.1 * rx / 25.4), ly = LONG(100 * 0.1 * ry / 25.4);
    const float resolution = float(ddi_GetItemValue(p, 20));
    const float dashes[2] = {resolution * 40 / 600, resolution * 10 / 600};
    result |= dst_SetLineWidth(d, float((ux + uy + 1) / 2));
    result |= dst_SetLineJoin(d, 2);
    result |= dst_SetLineCap(d, 2);
    result |= dst_SetLineType(d, DST_LINETYPE_USER, 0, 2, dashes);
    result |= dst_SetDrawMode(d, 1);
    result |= dst_SetRopMode(d, 1, 13);
    const BYTE black = 0;
    result |= dst_SetSolidColor(d, DST_TARGET_STROKE, DST_SPACE_GREY, &black);
    const LONG x0 = ix, x1 = W - ix, y0 = iy, y1 = H - iy;
    // At each corner a horizontal and a vertical mark, then one across the
    // middle of each edge.
    const LONG lines[12][4] = {
        {x0, y0, x0 + lx, y0},
        {x0, y0, x0, y0 + ly},
        {x1, y0, x1 - lx, y0},
        {x1, y0, x1, y0 + ly},
        {x0, y1, x0 + lx, y1},
        {x0, y1, x0, y1 - ly},
        {x1, y1, x1 - lx, y1},
        {x1, y1, x1, y1 - ly},
        {W / 2 - lx / 2, y0, W / 2 + lx / 2, y0},
        {W / 2 - lx / 2, y1, W / 2 + lx / 2, y1},
        {x0, H / 2 - ly / 2, x0, H / 2 + ly / 2},
        {x1, H / 2 - ly / 2, x1, H / 2 + ly / 2},
    };
    for (const auto& line : lines) {
        result |= lay_DrawLine(p, line[0], line[1], line[2], line[3]);
    }
    float identity[6];
    lay_Identity(identity);
    result |= job_SetPageAxis(p, identity);
    dst_EnableCache(d, cached);
    dst_ResetCache(d);
    return result ? -1 : 0;
}
