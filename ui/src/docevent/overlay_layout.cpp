// The geometry of print-time overlays: the area a stamp is laid out in, the
// size of a text and of its frame, and the layout of a box turned by the
// font's escapement, placed by a position code or tiled over the area.
//
// A turned box is described by a matrix (cos, sin, -sin, cos) and an offset
// that map a point of the unturned box (y down) to the page; a tiled layout
// adds the cell of tile n. Decisions of our own:
// - a tile cell of 0 or less (an empty text, or a turn past a right angle
//   that makes the extent negative), or an area that is not a finite
//   number, lays out no tile at all instead of dividing by it;
// - columns and rows each stay within 16 bits (the record's width) and the
//   number of tiles within 0x7FFFFFF;
// - a placed layout holds one box, its tile 0.
#include <cmath>

#include "ui/docevent/docev.h"

namespace {

constexpr double kPi = 3.1415926536;
// The widening of an italic text: tan(15 degrees).
constexpr double kItalicSlant = 0.2679492;
// At most this many tiles on a page: a stamp so small that more would be
// needed (a hostile or damaged record, a height of a pixel) has its tiles
// spread over the page instead, so that a page never costs more than a
// moment to draw and print.
constexpr double kMaxTiles = 2048;

// The number of cells of `cell` that cover `extent`, rounded up; 0 when the
// cell or the extent cannot be divided.
double CellsOver(double extent, double cell) {
    if (!(cell > 0) || !std::isfinite(extent) || !std::isfinite(cell) || !(extent > 0)) {
        return 0;
    }
    return std::ceil(extent / cell);
}

} // namespace

OVLSIZE ovl_GetDrawArea(const OVERLAYINFO* reply, BOOL placed) {
    if (!reply) {
        return {0, 0};
    }
    const FLOAT* r = placed ? reply->margin : reply->sheet;
    return {std::fabs(r[2] - r[0]), std::fabs(r[3] - r[1])};
}

OVLSIZE ovl_MeasureText(HDC dc, LPCWSTR text, BOOL italic) {
    RECT r = {0, 0, 0, 0};
    if (!dc || !text || !DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_NOCLIP)) {
        return {0, 0};
    }
    OVLSIZE size = {FLOAT(r.right - r.left), FLOAT(r.bottom - r.top)};
    if (italic) {
        size.cx += FLOAT(size.cy * kItalicSlant);
    }
    return size;
}

LOGPEN ovl_MakeFramePen(COLORREF colour, const LOGFONTW* font, WORD resolution) {
    LOGPEN pen = {PS_SOLID, {0, 0}, colour};
    if (font) {
        const int pixels = std::abs(MulDiv(font->lfHeight, resolution, 72));
        pen.lopnWidth.x = LONG(pixels * (font->lfWeight == FW_BOLD ? 0.07 : 0.06));
    }
    return pen;
}

OVLSIZE ovl_GetFrameSize(OVLSIZE box, WORD frame, const LOGPEN* pen) {
    const FLOAT width = pen ? FLOAT(pen->lopnWidth.x) : 0;
    switch (frame) {
    case 1:
        return {FLOAT(box.cx * 1.2 + width), FLOAT(box.cy * 1.2 + width)};
    case 2: {
        const FLOAT side = FLOAT(std::sqrt(double(box.cx) * box.cx + double(box.cy) * box.cy) + 2 * width);
        return {side, side};
    }
    default:
        return box;
    }
}

LONG ovl_LayoutRotated(const OVLSIZE* area, const OVLSIZE* box, FLOAT angle, WORD frame,
                       WORD position, OVLLAYOUT* layout) {
    if (!area || !box || !layout) {
        return -1;
    }
    const double theta = angle * kPi / 180;
    const double s = std::sin(theta), c = std::cos(theta);
    const double w = box->cx, h = box->cy;
    double ox, oy, ew, eh;
    if (frame == 2) {
        // An ellipse (a circle) turns about its centre.
        ox = -(c * w / 2 + s * h / 2 - w / 2);
        oy = -(-s * w / 2 + c * h / 2 - h / 2);
        ew = w;
        eh = h;
    } else if (angle < 0) {
        const double sn = std::sin(-theta), cs = std::cos(-theta);
        ox = sn * h;
        oy = 0;
        ew = cs * w + sn * h;
        eh = sn * w + cs * h;
    } else {
        ox = 0;
        oy = s * w;
        ew = w * c + s * h;
        eh = s * w + c * h;
    }
    *layout = {};
    layout->m[0] = FLOAT(c);
    layout->m[1] = FLOAT(s);
    layout->m[2] = FLOAT(-s);
    layout->m[3] = FLOAT(c);
    LONG count;
    if (position != 0) {
        const WORD across = position & 0xF00, down = position & 0xF;
        if (across == 0x200) {
            ox += (area->cx - ew) / 2;
        } else if (across == 0x300) {
            ox += area->cx - ew;
        }
        if (down == 2) {
            oy += (area->cy - eh) / 2;
        } else if (down == 3) {
            oy += area->cy - eh;
        }
        count = 1;
    } else {
        double cellW = ew, cellH = eh;
        double columns = CellsOver(area->cx, cellW);
        double rows = CellsOver(area->cy, cellH);
        if (columns * rows > kMaxTiles) {
            // The cells grow alike in both directions until the tiles that
            // cover the area are few enough.
            double spread = std::sqrt(columns * rows / kMaxTiles);
            for (int i = 0; i < 64 && columns * rows > kMaxTiles; ++i, spread *= 1.05) {
                cellW = ew * spread;
                cellH = eh * spread;
                columns = CellsOver(area->cx, cellW);
                rows = CellsOver(area->cy, cellH);
            }
        }
        if (columns * rows > kMaxTiles) {
            columns = rows = 0;
        }
        layout->cellW = FLOAT(cellW);
        layout->cellH = FLOAT(cellH);
        layout->columns = WORD(columns);
        layout->rows = WORD(rows);
        count = LONG(columns * rows);
    }
    layout->offsetX = FLOAT(ox);
    layout->offsetY = FLOAT(oy);
    return count;
}

int ovl_RotatePoint(const OVLLAYOUT* layout, OVLPOINT point, LONG n, OVLPOINT* out) {
    if (!layout || !out || n < 0) {
        return -1;
    }
    const bool tiled = layout->columns != 0 || layout->rows != 0;
    if (tiled ? n >= LONG(layout->columns) * layout->rows : n != 0) {
        return -1;
    }
    out->x = point.x * layout->m[0] + point.y * layout->m[1] + layout->offsetX;
    out->y = point.x * layout->m[2] + point.y * layout->m[3] + layout->offsetY;
    if (tiled) {
        out->x += FLOAT(n % layout->columns) * layout->cellW;
        out->y += FLOAT(n / layout->columns) * layout->cellH;
    }
    return 0;
}

int ovl_GetFramePoints(OVLPOINT origin, LONG n, OVLPOINT points[4], const LOGPEN* pen,
                       const OVLLAYOUT* layout, WORD frame, OVLSIZE frameSize) {
    if (!points || !layout) {
        return -1;
    }
    const FLOAT half = pen ? FLOAT(pen->lopnWidth.x) / 2 : 0;
    if (frame == 2) {
        OVLPOINT centre;
        if (ovl_RotatePoint(layout, {origin.x + frameSize.cx / 2, origin.y + frameSize.cy / 2}, n,
                            &centre) != 0) {
            return -1;
        }
        points[0] = {centre.x - frameSize.cx / 2 + half, centre.y - frameSize.cy / 2 + half};
        points[1] = {centre.x + frameSize.cx / 2 - half, centre.y + frameSize.cy / 2 - half};
        points[2] = points[1];
        points[3] = points[0];
        return 0;
    }
    const FLOAT left = origin.x + half, top = origin.y + half;
    const FLOAT right = origin.x + frameSize.cx - half, bottom = origin.y + frameSize.cy - half;
    const OVLPOINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) {
        if (ovl_RotatePoint(layout, corners[i], n, &points[i]) != 0) {
            return -1;
        }
    }
    return 0;
}
