// Where a recorded drawing paints (see IMG_RopPlace.h).
#include "IMG_RopPlace.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandPath.h"

namespace {

// Pixels to spare on every side of a reach and inside a core.
constexpr double kSpare = 2;
// Coordinates beyond this are not measured: no page is that large, and the
// pixel arithmetic stays exact in doubles.
constexpr double kFar = 1e12;

constexpr IMG_RopPixelBox kEverywhere{INT64_MIN / 2, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX / 2};
constexpr IMG_RopPixelBox kNowhere{0, 0, -1, -1};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Matrix MatrixOf(const IMG_Command* command) {
    Matrix m;
    if (command != nullptr && command->code == IMG_CODE_SET_MATRIX) {
        const float* v = reinterpret_cast<const IMG_Command_SetMatrix*>(command)->matrix;
        m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    return m;
}

// An axis-parallel rectangle stays one under the matrix.
bool KeepsAxes(const Matrix& m) {
    return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
}

// A box of device coordinates; unknown once a point could not be measured.
struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    bool unknown = false;

    void Add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kFar || std::fabs(y) > kFar) {
            unknown = true;
            return;
        }
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    void Add(const Matrix& m, double x, double y) {
        Add(m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
    }
    // The four corners of a user-space rectangle.
    void AddRectangle(const Matrix& m, double ux0, double uy0, double ux1, double uy1) {
        Add(m, ux0, uy0), Add(m, ux1, uy0), Add(m, ux0, uy1), Add(m, ux1, uy1);
    }
    bool Empty() const { return x0 > x1 || y0 > y1; }
};

// The reach of a figure of any shape: its box with two pixels to spare for
// any pixel rule, grown by its stroke.
IMG_RopPixelBox Reach(const Box& box, double grow) {
    if (box.unknown || !std::isfinite(grow) || grow > kFar) {
        return kEverywhere;
    }
    if (box.Empty()) {
        return kNowhere;
    }
    const double e = grow + kSpare;
    return {int64_t(std::floor(box.x0 - e)), int64_t(std::floor(box.y0 - e)),
            int64_t(std::ceil(box.x1 + e)), int64_t(std::ceil(box.y1 + e))};
}

// An axis-parallel box (a filled rectangle, an image place) covers the
// pixels from round(lo) to round(hi) - 1 along each axis, moved by one where
// the matrix reverses the axis, with both ends first snapped by up to half a
// pixel when strokes are adjusted. So it paints within floor(lo) ..
// floor(hi) + 1 and surely paints floor(lo) + 2 .. floor(hi) - 1. A box that
// starts before the page (where rounding goes toward zero) is not counted
// on for the page's first pixel: an image placed there leaves it. A box
// thinner than a pixel still paints one pixel near its middle.
void BoxAxis(double lo, double hi, int64_t* reach0, int64_t* reach1, int64_t* core0,
             int64_t* core1) {
    const double thin = hi - lo < 1 ? kSpare : 0;
    *reach0 = int64_t(std::floor(lo - thin));
    *reach1 = int64_t(std::floor(hi + thin)) + 1;
    *core0 =
        lo < 0 ? std::max<int64_t>(int64_t(std::floor(lo)) + 3, 1) : int64_t(std::floor(lo)) + 2;
    *core1 = int64_t(std::floor(hi)) - 1;
}

void BoxPlace(const Box& box, IMG_RopPiece* piece, bool core) {
    if (box.unknown) {
        *piece = IMG_RopPiece{kEverywhere, kNowhere};
        return;
    }
    if (box.Empty()) {
        *piece = IMG_RopPiece{kNowhere, kNowhere};
        return;
    }
    IMG_RopPixelBox c{};
    BoxAxis(box.x0, box.x1, &piece->reach.x0, &piece->reach.x1, &c.x0, &c.x1);
    BoxAxis(box.y0, box.y1, &piece->reach.y0, &piece->reach.y1, &c.y0, &c.y1);
    piece->core = core ? c : kNowhere;
}

int32_t IntValue(const IMG_Command* c) {
    return c != nullptr ? reinterpret_cast<const IMG_Command_IntAttribute*>(c)->value : 0;
}
float FloatValue(const IMG_Command* c) {
    return c != nullptr ? reinterpret_cast<const IMG_Command_FloatAttribute*>(c)->value : 0;
}

// How far a stroke may paint beyond its path, in device pixels: half the
// width (at least the two-pixel hairline) grown by the largest scale of the
// matrix, times the longest a miter may reach, and a pixel for the caps.
double StrokeGrowth(IMG_DrawingAttribute* set, const Matrix& m) {
    const int32_t mode = IntValue(set->drawMode);
    if (mode != 1 && mode != 2) {
        return 0;
    }
    const double scale =
        std::max({1.0, std::fabs(m.a) + std::fabs(m.c), std::fabs(m.b) + std::fabs(m.d)});
    const double width = std::max(2.0, std::fabs(double(FloatValue(set->strokeWidth))) * scale);
    const double miter = std::max(1.5, std::fabs(double(FloatValue(set->miterLimit))));
    return width / 2 * miter + 1;
}

// The place of an image or image mask: the source rectangle under the
// placement matrix (each linear entry's reciprocal, as the imager places
// it) from the position, then under the set's matrix. `axes` tells whether
// the place is an axis-parallel rectangle on the device.
Box ImagePlace(const Matrix& m, float x, float y, float pa, float pb, float pc, float pd,
               uint16_t width, uint16_t height, bool* axes) {
    auto reciprocal = [](float e) { return std::fabs(e) < 1.1920929e-7f ? 0.0 : 1.0 / double(e); };
    const Matrix p{reciprocal(pa), reciprocal(pb), reciprocal(pc), reciprocal(pd), 0, 0};
    Box source;
    source.AddRectangle(p, 0, 0, width, height);
    Box place;
    if (source.unknown || source.Empty()) {
        place.unknown = source.unknown;
        *axes = false;
        return place;
    }
    place.AddRectangle(m, x + source.x0, y + source.y0, x + source.x1, y + source.y1);
    *axes = KeepsAxes(p) && KeepsAxes(m);
    return place;
}

// The box of a shape that can be drawn or added to a path: a circle or an
// ellipse within its radii, a rounded rectangle within its corners, a
// Bezier curve within the hull of its control points (from its start point
// when it is drawn; a path's curve starts at the current point). False for
// another command.
bool AddShape(IMG_Command* c, const Matrix& m, bool drawn, Box* box) {
    switch (c->code) {
    case IMG_CODE_CIRCLE: {
        auto* s = reinterpret_cast<IMG_Command_Circle*>(c);
        const double r = std::fabs(double(s->radius));
        box->AddRectangle(m, s->centre.x - r, s->centre.y - r, s->centre.x + r, s->centre.y + r);
        return true;
    }
    case IMG_CODE_ELLIPSE: {
        auto* s = reinterpret_cast<IMG_Command_Ellipse*>(c);
        const double rx = std::fabs(double(s->rx)), ry = std::fabs(double(s->ry));
        box->AddRectangle(m, s->centre.x - rx, s->centre.y - ry, s->centre.x + rx,
                          s->centre.y + ry);
        return true;
    }
    case IMG_CODE_ROUND_RECTANGLE: {
        auto* s = reinterpret_cast<IMG_Command_RoundRectangle*>(c);
        box->AddRectangle(m, s->first.x, s->first.y, s->second.x, s->second.y);
        return true;
    }
    case IMG_CODE_BEZIER: {
        auto* s = reinterpret_cast<IMG_Command_Bezier*>(c);
        if (drawn) {
            box->Add(m, s->start.x, s->start.y);
        }
        box->unknown = box->unknown || s->points == nullptr;
        for (uint32_t i = 0; s->points != nullptr && i < 3u * s->count; ++i) {
            box->Add(m, s->points[i].x, s->points[i].y);
        }
        return true;
    }
    default:
        return false;
    }
}

// The points of a path as the imager received them: each under the matrix
// that was in force when it was added (the path starts with that matrix).
Box PathBox(IMG_PathCommandStorage* path, const Matrix& start) {
    Box box;
    if (path == nullptr || path->list == nullptr) {
        box.unknown = true;
        return box;
    }
    Matrix m = start;
    bool anyPoint = false;
    for (IMG_CommandListItem* item = path->list->first; item != nullptr; item = item->next) {
        IMG_Command* c = item->command;
        switch (c->code) {
        case IMG_CODE_SET_MATRIX:
            m = MatrixOf(c);
            break;
        case IMG_CODE_INIT_PATH:
        case IMG_CODE_CLOSE_PATH:
            break;
        case IMG_CODE_MOVE_POINT:
        case IMG_CODE_ADD_RECTANGLE_PATH: {
            // A rectangle starts at the current point: the last point added,
            // already in the box, or the origin before any.
            if (c->code == IMG_CODE_ADD_RECTANGLE_PATH && !anyPoint) {
                box.Add(m, 0, 0);
            }
            const IMG_Point p = reinterpret_cast<IMG_Command_PathPoint*>(c)->point;
            box.Add(m, p.x, p.y);
            anyPoint = true;
            break;
        }
        case IMG_CODE_ADD_LINE_PATH: {
            auto* line = reinterpret_cast<IMG_Command_AddLinePath*>(c);
            if (line->points == nullptr && line->count != 0) {
                box.unknown = true;
            }
            for (uint16_t i = 0; line->points != nullptr && i < line->count; ++i) {
                box.Add(m, line->points[i].x, line->points[i].y);
            }
            anyPoint = anyPoint || line->count != 0;
            break;
        }
        default:
            box.unknown = box.unknown || !AddShape(c, m, false, &box);
            anyPoint = true;
            break;
        }
    }
    return box;
}

// Rectangle `index` of a rectangle set in user space; false past the last
// one the set draws.
bool SetRectangle(const IMG_Command_DrawRectangleSet& s, int32_t index, double* x0, double* y0,
                  double* x1, double* y1) {
    if (index < 0 || s.lines == nullptr || s.columns == nullptr || s.heights == nullptr ||
        s.x == nullptr || s.widths == nullptr) {
        return false;
    }
    double y = s.value;
    int64_t first = 0;
    for (uint16_t b = 0; b < s.blocks; ++b) {
        const int64_t rows = s.lines[b], columns = s.columns[b];
        if (index < first + rows * columns) {
            const int64_t n = index, row = (n - first) / columns;
            if (n >= s.nrect) {
                return false;
            }
            *y0 = y + double(s.heights[b]) * double(row);
            *y1 = *y0 + double(s.heights[b]);
            *x0 = s.x[n];
            *x1 = double(s.x[n]) + double(s.widths[n]);
            return true;
        }
        first += rows * columns;
        y += double(s.heights[b]) * double(rows);
    }
    return false;
}

// A set of more blocks than this is one piece of unknown reach: finding one
// rectangle walks the blocks.
constexpr uint16_t kSetBlocks = 256;

int32_t SetRectangleCount(const IMG_Command_DrawRectangleSet& s) {
    if (s.lines == nullptr || s.columns == nullptr) {
        return 0;
    }
    int64_t total = 0;
    for (uint16_t b = 0; b < s.blocks; ++b) {
        total += int64_t(s.lines[b]) * s.columns[b];
    }
    return int32_t(std::min<int64_t>(total, s.nrect));
}

// Every rectangle of a set in one walk.
void AddSet(const IMG_Command_DrawRectangleSet& s, const Matrix& m, Box* box) {
    if (s.lines == nullptr || s.columns == nullptr || s.heights == nullptr || s.x == nullptr ||
        s.widths == nullptr) {
        box->unknown = s.nrect != 0 && s.blocks != 0;
        return;
    }
    double y = s.value;
    int64_t n = 0;
    for (uint16_t b = 0; b < s.blocks && n < s.nrect; ++b) {
        for (uint16_t row = 0; row < s.lines[b] && n < s.nrect; ++row) {
            for (uint16_t column = 0; column < s.columns[b] && n < s.nrect; ++column, ++n) {
                box->AddRectangle(m, s.x[n], y, double(s.x[n]) + s.widths[n],
                                  y + double(s.heights[b]));
            }
            y += double(s.heights[b]);
        }
    }
}

} // namespace

IMG_RopPixelBox IMG_RopPlace_RectangleClipCore(const IMG_Command* matrix, const IMG_Point& first,
                                               const IMG_Point& second) {
    const Matrix m = MatrixOf(matrix);
    if (!KeepsAxes(m)) {
        return kNowhere;
    }
    Box place;
    place.AddRectangle(m, first.x, first.y, second.x, second.y);
    IMG_RopPiece piece{};
    BoxPlace(place, &piece, true);
    return piece.core;
}

bool IMG_RopPlace_IsSubPixelPicture(IMG_DrawingAttribute* set) {
    if (set == nullptr || set->lastDrawing == nullptr) {
        return false;
    }
    const IMG_Command* c = set->lastDrawing;
    const Matrix m = MatrixOf(set->matrix);
    bool axes = false;
    Box place;
    if (c->code == IMG_CODE_DRAW_IMAGE) {
        const auto& d = reinterpret_cast<const IMG_Command_DrawImage*>(c)->descriptor;
        place = ImagePlace(m, d.x, d.y, d.a, d.b, d.c, d.d, d.width, d.height, &axes);
    } else if (c->code == IMG_CODE_DRAW_IMAGE_MASK) {
        const auto& d = reinterpret_cast<const IMG_Command_DrawImageMask*>(c)->descriptor;
        place = ImagePlace(m, d.x, d.y, d.a, d.b, d.c, d.d, d.width, d.height, &axes);
    } else {
        return false;
    }
    return !axes || place.unknown || place.Empty() || place.x1 - place.x0 < 1 ||
           place.y1 - place.y0 < 1;
}

IMG_RopPixelBox IMG_RopPixelBox_Union(const IMG_RopPixelBox& a, const IMG_RopPixelBox& b) {
    if (IMG_RopPixelBox_IsEmpty(a)) {
        return b;
    }
    if (IMG_RopPixelBox_IsEmpty(b)) {
        return a;
    }
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
            std::max(a.y1, b.y1)};
}

bool IMG_RopPixelBox_IsEmpty(const IMG_RopPixelBox& box) {
    return box.x0 > box.x1 || box.y0 > box.y1;
}

bool IMG_RopPixelBox_Intersects(const IMG_RopPixelBox& a, const IMG_RopPixelBox& b) {
    return !IMG_RopPixelBox_IsEmpty(a) && !IMG_RopPixelBox_IsEmpty(b) && a.x0 <= b.x1 &&
           b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool IMG_RopPixelBox_Contains(const IMG_RopPixelBox& outer, const IMG_RopPixelBox& inner) {
    return IMG_RopPixelBox_IsEmpty(inner) ||
           (!IMG_RopPixelBox_IsEmpty(outer) && outer.x0 <= inner.x0 && inner.x1 <= outer.x1 &&
            outer.y0 <= inner.y0 && inner.y1 <= outer.y1);
}

int32_t IMG_RopPlace_PieceCount(IMG_DrawingAttribute* set) {
    if (set == nullptr || set->lastDrawing == nullptr) {
        return 0;
    }
    IMG_Command* c = set->lastDrawing;
    if (c->code != IMG_CODE_DRAW_RECTANGLE_SET) {
        return 1;
    }
    const auto& s = *reinterpret_cast<IMG_Command_DrawRectangleSet*>(c);
    return s.blocks > kSetBlocks ? 1 : SetRectangleCount(s);
}

bool IMG_RopPlace_Piece(IMG_DrawingAttribute* set, int32_t index, IMG_RopPiece* piece) {
    if (index < 0 || index >= IMG_RopPlace_PieceCount(set) || piece == nullptr) {
        return false;
    }
    IMG_Command* c = set->lastDrawing;
    const Matrix m = MatrixOf(set->matrix);
    const double grow = StrokeGrowth(set, m);
    // A rectangle stays an axis-parallel box only under a matrix that keeps
    // the axes, and only a plain fill paints its inside once: a stroke
    // leaves the inside, a stroke over a fill paints the border twice.
    const bool box = grow == 0 && KeepsAxes(m);
    const bool filled = box && IntValue(set->drawMode) == 0;
    Box place;
    switch (c->code) {
    case IMG_CODE_DRAW_RECTANGLE: {
        auto* s = reinterpret_cast<IMG_Command_DrawRectangle*>(c);
        place.AddRectangle(m, s->first.x, s->first.y, s->second.x, s->second.y);
        if (box) {
            // An exclusive rectangle gives up a pixel at one end of each
            // axis; the core gives it up at both.
            Box core = place;
            if (s->flag == 0) {
                core.x0 += 1, core.y0 += 1, core.x1 -= 1, core.y1 -= 1;
            }
            BoxPlace(place, piece, false);
            IMG_RopPiece inner{};
            BoxPlace(core, &inner, filled);
            piece->core = inner.core;
            return true;
        }
        break;
    }
    case IMG_CODE_DRAW_RECTANGLE_SET: {
        const auto& s = *reinterpret_cast<IMG_Command_DrawRectangleSet*>(c);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (s.blocks > kSetBlocks) {
            place.unknown = true;
            break;
        }
        if (!SetRectangle(s, index, &x0, &y0, &x1, &y1)) {
            return false;
        }
        place.AddRectangle(m, x0, y0, x1, y1);
        if (box) {
            BoxPlace(place, piece, filled);
            return true;
        }
        break;
    }
    case IMG_CODE_DRAW_LINE: {
        auto* s = reinterpret_cast<IMG_Command_DrawLine*>(c);
        place.unknown = s->points == nullptr;
        for (uint16_t i = 0; s->points != nullptr && i < s->count; ++i) {
            place.Add(m, s->points[i].x, s->points[i].y);
        }
        break;
    }
    case IMG_CODE_DRAW_SCANLINE: {
        auto* s = reinterpret_cast<IMG_Command_DrawScanline*>(c);
        place.unknown = s->starts == nullptr || s->lengths == nullptr;
        for (uint16_t i = 0; !place.unknown && i < s->count; ++i) {
            const IMG_Point p = s->starts[i];
            place.AddRectangle(m, p.x, p.y, double(p.x) + s->lengths[i], double(p.y) + 1);
        }
        break;
    }
    case IMG_CODE_DRAW_PATH:
        place = PathBox(set->lastDrawnPath, m);
        break;
    case IMG_CODE_DRAW_IMAGE:
    case IMG_CODE_DRAW_IMAGE_MASK: {
        // The imager draws a picture only as an axis-parallel box. An image
        // paints every pixel of its place; a mask only its set bits, so it
        // has a place but no core.
        const bool image = c->code == IMG_CODE_DRAW_IMAGE;
        auto placed = [&](const auto& d) {
            bool axes = false;
            place = ImagePlace(m, d.x, d.y, d.a, d.b, d.c, d.d, d.width, d.height, &axes);
            return axes;
        };
        if (image ? placed(reinterpret_cast<IMG_Command_DrawImage*>(c)->descriptor)
                  : placed(reinterpret_cast<IMG_Command_DrawImageMask*>(c)->descriptor)) {
            BoxPlace(place, piece, image);
            return true;
        }
        break;
    }
    default:
        place.unknown = !AddShape(c, m, true, &place);
        break;
    }
    *piece = IMG_RopPiece{Reach(place, grow), kNowhere};
    return true;
}

void IMG_RopPlace_Reach(IMG_DrawingAttribute* set, IMG_RopPixelBox* reach) {
    IMG_RopPiece piece{};
    if (set != nullptr && set->lastDrawing != nullptr &&
        set->lastDrawing->code == IMG_CODE_DRAW_RECTANGLE_SET) {
        // The rectangles together, in one walk.
        const Matrix m = MatrixOf(set->matrix);
        Box place;
        AddSet(*reinterpret_cast<IMG_Command_DrawRectangleSet*>(set->lastDrawing), m, &place);
        const double grow = StrokeGrowth(set, m);
        if (grow == 0 && KeepsAxes(m)) {
            BoxPlace(place, &piece, false);
            *reach = piece.reach;
        } else {
            *reach = Reach(place, grow);
        }
        return;
    }
    *reach = IMG_RopPlace_Piece(set, 0, &piece) ? piece.reach : kEverywhere;
}
