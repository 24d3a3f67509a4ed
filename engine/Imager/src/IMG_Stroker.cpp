// The strokers (see IMG_Stroker.h).
#include "IMG_Stroker.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "IMG_CurvedShapes.h"
#include "IMG_EdgeFill.h"
#include "IMG_Path.h"
#include "IMG_Vector.h"

namespace {

constexpr float kTiny = 0.0001f;
// Outer points of a join closer than this in x and in y (device pixels)
// belong to nearly collinear segments: no join.
constexpr float kCollinear = 0.1f;
// Round joins whose outer points lie less than 5 device pixels apart (a
// squared distance below 25) are bevels.
constexpr float kRoundJoinSquared = 25.0f;
// Below this device width segments are one-pixel lines; up to the cap width
// there are no joins or caps.
constexpr float kThinWidth = 1.5f;
constexpr float kCapWidth = 2.0f;

enum Variant { kOutline, kMapped, kDevice };

IMG_Point Add(IMG_Point p, IMG_Point q) {
    return {p.x + q.x, p.y + q.y};
}
IMG_Point Sub(IMG_Point p, IMG_Point q) {
    return {p.x - q.x, p.y - q.y};
}
bool Same(const IMG_Point& p, const IMG_Point& q) {
    return p.x == q.x && p.y == q.y;
}

bool IsOutline(const IMG_Stroker* s) {
    return s->outline != nullptr;
}

// The round pen, made when it is first needed (a stroke without round caps
// or joins, or whose device pens all come from the shared half outlines,
// never makes one); null when job memory runs out.
IMG_CircleShape* Pen(IMG_Stroker* s) {
    if (s->roundPen == nullptr) {
        const IMG_Point centre{10, 10};
        s->roundPen = IMG_Circle_Create(s->context, s->deviceWidth * 0.5f, &centre, 0, 360, 2);
    }
    return reinterpret_cast<IMG_CircleShape*>(s->roundPen);
}

IMG_Point ToUser(const IMG_Stroker* s, IMG_Point p) {
    IMG_Matrix_TransformPointsInverse(&s->inverse, 1, &p, &p);
    return p;
}

IMG_Point ToDevice(const IMG_Stroker* s, IMG_Point p) {
    IMG_Matrix_TransformPoints(&s->gc->ctm, 1, &p, &p);
    return p;
}

IMG_Point MapVector(const IMG_Stroker* s, IMG_Point v) {
    IMG_Matrix_TransformVectors(&s->gc->ctm, 1, &v, &v);
    return v;
}

// The signed area of a polygon (positive counter-clockwise in a y-up frame).
double Area(const IMG_Point* p, int32_t n) {
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const IMG_Point& a = p[i];
        const IMG_Point& b = p[(i + 1) % n];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

// A piece of device points: filled with the pen polygon (widening as asked)
// or, for the outline stroker, added to the outline counter-clockwise in
// user space.
int Piece(IMG_Stroker* s, const IMG_Point* points, int32_t n, uint8_t widen) {
    IMG_PenPolygon* pen = s->pen;
    pen->count = n;
    for (int32_t i = 0; i < n; ++i) {
        pen->vertices[i] = points[i];
    }
    if (IsOutline(s)) {
        const IMG_Matrix& m = s->gc->ctm;
        const double det = double(m.a) * m.d - double(m.c) * m.b;
        if ((Area(pen->vertices, n) < 0) != (det < 0)) {
            for (int32_t i = 0; i < n / 2; ++i) {
                std::swap(pen->vertices[i], pen->vertices[n - 1 - i]);
            }
        }
        return IMG_PenPolygon_AddToPath(pen, s->outline, 0);
    }
    const uint8_t saved = pen->widen;
    pen->widen = widen;
    const int r = IMG_PenPolygon_Fill(pen, s->pmi, s->gc);
    pen->widen = saved;
    return r;
}

// A piece whose corners lie off the stroke window, where single precision
// may not tell them apart: the part of the window it covers, filled or
// added to the outline (counter-clockwise in user space, as Piece adds).
int CutPiece(IMG_Stroker* s, const IMG_StrokePiece& piece, uint8_t widen) {
    IMG_Point cut[IMG_STROKE_CUT_MAX];
    const int32_t n = IMG_StrokePiece_Cut(piece, IMG_StrokeWindow_Of(s->pmi), cut);
    if (n < 3) {
        return 0;
    }
    if (!IsOutline(s)) {
        return IMG_StrokeFillConvex(s->pmi, cut, n, widen);
    }
    const IMG_Matrix& m = s->gc->ctm;
    const double det = double(m.a) * m.d - double(m.c) * m.b;
    if ((Area(cut, n) < 0) != (det < 0)) {
        std::reverse(cut, cut + n);
    }
    if (IMG_Path_MoveTo(s->outline, cut, 1, 0) != 0 ||
        IMG_Path_LineTo(s->outline, cut + 1, n - 1, 0) != 0) {
        return -1;
    }
    return IMG_Path_Close(s->outline) == 0 ? 0 : -1;
}

int Line(IMG_Stroker* s, const IMG_Point& p, const IMG_Point& q) {
    return IMG_StrokeLine(s->pmi, p, q);
}

// The round pen at a device point: the device stroker paints the disc of its
// device radius; the others place a circle of half the stroke width at the
// user point and fill it through ctm (an ellipse under a non-uniform
// transform) or add it to the outline.
int RoundPen(IMG_Stroker* s, Variant variant, const IMG_Point& centre) {
    int shared = 0;
    if (variant == kDevice &&
        IMG_Circle_FillSharedPen(s->deviceWidth * 0.5f, centre, s->pmi, &shared)) {
        return shared;
    }
    IMG_CircleShape* pen = Pen(s);
    if (pen == nullptr) {
        return -1;
    }
    if (variant == kDevice) {
        pen->cx = centre.x;
        pen->cy = centre.y;
        return IMG_Circle_FillNoTransform(s->roundPen, s->pmi, s->gc);
    }
    const IMG_Point user = ToUser(s, centre);
    pen->cx = user.x;
    pen->cy = user.y;
    pen->radius = s->gc->strokeWidth * 0.5f;
    pen->cacheValid = 0;
    if (variant == kOutline) {
        return IMG_Ellipse_AddToPath(s->roundPen, s->outline, s->gc, 1);
    }
    return IMG_Circle_FillBody(s->roundPen, s->pmi, s->gc);
}

// Segment bodies of the outline and mapped strokers: the quadrilateral of the
// user-space perpendicular, mapped to device space.
int MappedSegment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to) {
    IMG_Point p = *from, q = *to;
    if (q.y < p.y) {
        std::swap(p, q);
    }
    if (IMG_Stroker_DeviceWidth(s, &p, &q) < kThinWidth) {
        return Line(s, p, q); // at once, also for the outline stroker
    }
    if (Same(p, q)) {
        return 0;
    }
    const IMG_Point up = ToUser(s, p), uq = ToUser(s, q);
    IMG_Point n = IMG_Vector_Perpendicular(&up, &uq);
    IMG_Vector_Scale(&n, s->gc->strokeWidth * 0.5f);
    n = MapVector(s, n);
    const IMG_Point quad[4] = {Add(q, n), Add(p, n), Sub(p, n), Sub(q, n)};
    const IMG_StrokeWindow w = IMG_StrokeWindow_Of(s->pmi);
    const double half = std::max(std::fabs(n.x), std::fabs(n.y));
    const bool wide = half >= IMG_STROKE_MARGIN / 2;
    const IMG_StrokeWindow reach = wide ? w : w.Grown(half + 1);
    if (!reach.Contains(quad[0]) || !reach.Contains(quad[1]) || !reach.Contains(quad[2]) ||
        !reach.Contains(quad[3])) {
        if (wide) {
            return CutPiece(s, {p, q, n.x, n.y}, 1);
        }
        // The part of the centre line inside the window, as its own body.
        IMG_Point cp{}, cq{};
        if (!IMG_StrokeWindow_Cut(w, p, q, &cp, &cq)) {
            return 0;
        }
        const IMG_Point cut[4] = {Add(cq, n), Add(cp, n), Sub(cp, n), Sub(cq, n)};
        return Piece(s, cut, 4, 1);
    }
    return Piece(s, quad, 4, 1);
}

int MappedCap(IMG_Stroker* s, Variant variant, const IMG_Point* before, const IMG_Point* end) {
    IMG_Point p = *before;
    const IMG_Point e = *end;
    if (Same(p, e)) {
        p = {e.x - 10, e.y};
    }
    if (IMG_Stroker_DeviceWidth(s, &p, &e) <= kCapWidth) {
        return 0;
    }
    switch (s->gc->capStyle) {
    case IMG_CAP_ROUND:
        return RoundPen(s, variant, e);
    case IMG_CAP_SQUARE: {
        const IMG_Point up = ToUser(s, p), ue = ToUser(s, e);
        IMG_Point d = Sub(ue, up);
        const float length = IMG_Vector_Length(&d);
        if (length <= kTiny) {
            return 0;
        }
        const float half = s->gc->strokeWidth * 0.5f;
        IMG_Vector_Scale(&d, half / length);
        IMG_Point n = IMG_Vector_Perpendicular(&up, &ue);
        IMG_Vector_Scale(&n, half);
        const IMG_Point x = ToDevice(s, Add(ue, d));
        n = MapVector(s, n);
        const IMG_Point quad[4] = {Add(x, n), Add(e, n), Sub(e, n), Sub(x, n)};
        return Piece(s, quad, 4, 0);
    }
    default:
        return 0;
    }
}

// The outer offsets of the two segments at a joint, and the turn's sign.
struct JoinGeometry {
    IMG_Point o1, o2;     // outer points
    IMG_Point off1, off2; // outer offsets of AJ and JB
    bool positive;        // the cross product v x u is positive
};

JoinGeometry Outer(const IMG_Point& a, const IMG_Point& j, const IMG_Point& b, float width) {
    const IMG_Point v = Sub(j, a), u = Sub(b, j);
    JoinGeometry g{};
    g.positive = double(v.x) * u.y - double(v.y) * u.x > 0;
    IMG_Point left1{}, right1{}, left2{}, right2{};
    IMG_Stroker_Normals(&a, &j, width, &left1, &right1);
    IMG_Stroker_Normals(&j, &b, width, &left2, &right2);
    // (v.y, -v.x) is the "right" normal of IMG_Stroker_Normals.
    g.off1 = g.positive ? right1 : left1;
    g.off2 = g.positive ? right2 : left2;
    g.o1 = Add(j, g.off1);
    g.o2 = Add(j, g.off2);
    return g;
}

// Joins of every variant. The outline and mapped strokers compute the outer
// points and the miter tip in user space and map them to device space; the
// device stroker works in device space with the device width.
int Join(IMG_Stroker* s, Variant variant, const IMG_Point* pa, const IMG_Point* pj,
         const IMG_Point* pb) {
    const IMG_Point a = *pa, j = *pj, b = *pb;
    if (Same(j, a) || Same(j, b)) {
        return 0;
    }
    const float width = variant == kDevice ? s->deviceWidth : IMG_Stroker_DeviceWidth(s, pa, pj);
    if (width <= kCapWidth) {
        return 0;
    }
    const bool device = variant == kDevice;
    const IMG_Point ua = device ? a : ToUser(s, a), uj = device ? j : ToUser(s, j),
                    ub = device ? b : ToUser(s, b);
    const float spaceWidth = device ? s->deviceWidth : s->gc->strokeWidth;
    const JoinGeometry g = Outer(ua, uj, ub, spaceWidth);
    const IMG_Point o1 = device ? g.o1 : ToDevice(s, g.o1);
    const IMG_Point o2 = device ? g.o2 : ToDevice(s, g.o2);
    // Nearly collinear segments: their outer points agree within a tenth of a
    // device pixel and the join would add nothing visible.
    if (std::fabs(o1.x - o2.x) <= kCollinear && std::fabs(o1.y - o2.y) <= kCollinear) {
        return 0;
    }
    auto bevel = [&] {
        if (IsOutline(s)) {
            const IMG_Point triangle[3] = {o1, g.positive ? o2 : j, g.positive ? j : o2};
            return Piece(s, triangle, 3, 0);
        }
        const IMG_Point triangle[3] = {o1, j, o2};
        return Piece(s, triangle, 3, 0);
    };
    switch (s->gc->joinStyle) {
    case IMG_JOIN_MITER: {
        float tx = 0, ty = 0;
        const IMG_Point a1 = Add(ua, g.off1), j1 = Add(uj, g.off1);
        const IMG_Point j2 = Add(uj, g.off2), b2 = Add(ub, g.off2);
        if (IMG_Line_Intersect(a1.x, a1.y, j1.x, j1.y, j2.x, j2.y, b2.x, b2.y, &tx, &ty) != 0) {
            return 0;
        }
        if (std::fabs(g.o1.x - g.o2.x) <= kTiny && std::fabs(g.o1.y - g.o2.y) <= kTiny) {
            return 0;
        }
        const IMG_Point t = device ? IMG_Point{tx, ty} : ToDevice(s, {tx, ty});
        IMG_Point jt = Sub(j, t);
        if (s->gc->miterLimit * width < 2 * IMG_Vector_Length(&jt)) {
            if (IsOutline(s)) {
                const IMG_Point triangle[3] = {o1, j, o2};
                return Piece(s, triangle, 3, 0);
            }
            return bevel();
        }
        const IMG_Point quad[4] = {t, o1, j, o2};
        return Piece(s, quad, 4, 0);
    }
    case IMG_JOIN_ROUND: {
        const IMG_Point d = Sub(o1, o2);
        if (double(d.x) * d.x + double(d.y) * d.y >= kRoundJoinSquared) {
            return RoundPen(s, variant, j);
        }
        return bevel();
    }
    default:
        return bevel();
    }
}

// A stroker with its width stroker and pen polygon.
struct StrokerBlock {
    IMG_Stroker stroker;
    IMG_WidthStroker widthStroker;
    IMG_PenPolygon pen;
};

// The parts' destroy: their memory is the block's, freed with the stroker.
int OwnedByStroker(IMG_WidthStroker*) {
    return 0;
}
int OwnedByStroker(IMG_PenPolygon*) {
    return 0;
}

IMG_Stroker* IMG_Stroker_Init(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc, Variant variant) {
    if (context == nullptr || pmi == nullptr || gc == nullptr) {
        return nullptr;
    }
    // The stroker and its two parts in one block (the parts' own destroy
    // leaves them to the stroker's).
    void* memory = SYS_Alloc(context->jobMemory, sizeof(StrokerBlock));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) StrokerBlock{};
    auto* s = &block->stroker;
    s->context = context;
    s->pmi = pmi;
    s->gc = gc;
    s->tagFilter = tagFilter;
    const IMG_Point diagonal{10, 10};
    float width = 0;
    IMG_Matrix_TransformLineWidth(&gc->ctm, &diagonal, gc->strokeWidth, &width);
    if (width < 2 && gc->lineGraphicMode) {
        width = 2;
    }
    s->deviceWidth = width;
    if (IMG_Matrix_Invert(&gc->ctm, &s->inverse) != 0) {
        s->inverse = IMG_InverseMatrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    block->widthStroker.ops = IMG_WidthStroker_Operations(OwnedByStroker);
    block->widthStroker.context = context;
    block->widthStroker.width = width;
    block->pen.ops = IMG_PenPolygon_Operations(OwnedByStroker);
    block->pen.context = context;
    block->pen.count = 4;
    s->widthStroker = &block->widthStroker;
    s->pen = &block->pen;
    if (variant == kOutline) {
        s->outline = IMG_Path_Create(context, gc);
        if (s->outline == nullptr) {
            IMG_Stroker_Destroy(s);
            return nullptr;
        }
    }
    s->widthStroker->widen = 1;
    s->pen->widen = 1;
    switch (variant) {
    case kOutline:
        s->ops = {IMG_OutlineStroker_Join, IMG_OutlineStroker_Cap, IMG_OutlineStroker_Segment,
                  IMG_Stroker_MappedDashLength};
        break;
    case kMapped:
        s->ops = {IMG_MappedStroker_Join, IMG_MappedStroker_Cap, IMG_MappedStroker_Segment,
                  IMG_Stroker_MappedDashLength};
        break;
    case kDevice:
        s->ops = {IMG_DeviceStroker_Join, IMG_DeviceStroker_Cap, IMG_DeviceStroker_Segment,
                  IMG_Stroker_UniformDashLength};
        break;
    }
    return s;
}

} // namespace

// --- Creation ------------------------------------------------------------------------------

IMG_Stroker* IMG_Stroker_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    if (gc == nullptr) {
        return nullptr;
    }
    if (!IMG_GraphicsContext_IsCopyRop(gc)) {
        return IMG_Stroker_CreateOutline(context, pmi, tagFilter, gc);
    }
    if (IMG_Matrix_IsNonUniform(&gc->ctm) != 0) {
        return IMG_Stroker_CreateMapped(context, pmi, tagFilter, gc);
    }
    return IMG_Stroker_CreateDevice(context, pmi, tagFilter, gc);
}

IMG_Stroker* IMG_Stroker_CreateOutline(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                       IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return IMG_Stroker_Init(context, pmi, tagFilter, gc, kOutline);
}

IMG_Stroker* IMG_Stroker_CreateMapped(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return IMG_Stroker_Init(context, pmi, tagFilter, gc, kMapped);
}

IMG_Stroker* IMG_Stroker_CreateDevice(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc) {
    return IMG_Stroker_Init(context, pmi, tagFilter, gc, kDevice);
}

int IMG_Stroker_Destroy(IMG_Stroker* s) {
    if (s == nullptr) {
        return 0;
    }
    if (s->roundPen != nullptr) {
        s->roundPen->destroy(s->roundPen);
    }
    if (s->outline != nullptr) {
        IMG_Path_Destroy(s->outline);
    }
    SYS_Free(s->context->jobMemory, s); // the block that holds the parts too
    return 0;
}

int IMG_Stroker_FillOutline(IMG_Stroker* s) {
    if (s == nullptr || s->outline == nullptr) {
        return 0;
    }
    const uint32_t rule = s->gc->fillRule;
    s->gc->fillRule = 1; // nonzero winding: the union of the pieces
    const int r =
        IMG_EdgeBuilder_Fill(IMG_FILL_DEVICE, s->outline->builder, s->context, s->pmi, s->gc);
    s->gc->fillRule = rule;
    return r;
}

// --- Device stroker ------------------------------------------------------------------------

int IMG_DeviceStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to) {
    if (s->deviceWidth < kThinWidth) {
        return Line(s, *from, *to);
    }
    if (Same(*from, *to)) {
        return 0;
    }
    s->widthStroker->width = s->deviceWidth;
    s->widthStroker->start = *from;
    s->widthStroker->end = *to;
    return IMG_WidthStroker_Fill(s->widthStroker, s->pmi, s->gc);
}

int IMG_DeviceStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end) {
    if (s->deviceWidth <= kCapWidth) {
        return 0;
    }
    IMG_Point p = *before;
    const IMG_Point e = *end;
    if (Same(p, e)) {
        p = {e.x - 10, e.y};
    }
    switch (s->gc->capStyle) {
    case IMG_CAP_ROUND:
        return RoundPen(s, kDevice, e);
    case IMG_CAP_SQUARE: {
        IMG_Point d = Sub(e, p);
        const float length = IMG_Vector_Length(&d);
        if (length <= kTiny) {
            return 0;
        }
        IMG_Vector_Scale(&d, s->deviceWidth * 0.5f / length);
        IMG_WidthStroker* part = s->widthStroker;
        part->width = s->deviceWidth;
        part->start = e;
        part->end = Add(e, d);
        part->widen = 0;
        const int r = IMG_WidthStroker_Fill(part, s->pmi, s->gc);
        part->widen = 1;
        return r;
    }
    default:
        return 0;
    }
}

int IMG_DeviceStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                           const IMG_Point* b) {
    return Join(s, kDevice, a, j, b);
}

// --- Mapped and outline strokers -----------------------------------------------------------

int IMG_MappedStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to) {
    return MappedSegment(s, from, to);
}

int IMG_MappedStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end) {
    return MappedCap(s, kMapped, before, end);
}

int IMG_MappedStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                           const IMG_Point* b) {
    return Join(s, kMapped, a, j, b);
}

int IMG_OutlineStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to) {
    return MappedSegment(s, from, to);
}

int IMG_OutlineStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end) {
    return MappedCap(s, kOutline, before, end);
}

int IMG_OutlineStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                            const IMG_Point* b) {
    return Join(s, kOutline, a, j, b);
}

// --- Helpers -------------------------------------------------------------------------------

IMG_Point IMG_Vector_Perpendicular(const IMG_Point* a, const IMG_Point* b) {
    const IMG_Point d = Sub(*b, *a);
    const bool sameSign = (d.x >= 0 && d.y >= 0) || (d.x <= 0 && d.y <= 0);
    IMG_Point n = sameSign ? IMG_Point{-d.y, d.x} : IMG_Point{d.y, -d.x};
    IMG_Vector_Normalize(&n);
    return n;
}

void IMG_Stroker_Normals(const IMG_Point* a, const IMG_Point* b, float width, IMG_Point* left,
                         IMG_Point* right) {
    const IMG_Point v = Sub(*b, *a);
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    const double k = length > 0 ? double(width) / (2 * length) : 0;
    *left = {float(-v.y * k), float(v.x * k)};
    *right = {float(v.y * k), float(-v.x * k)};
}

float IMG_Stroker_DeviceWidth(const IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b) {
    const IMG_Point direction = Sub(ToUser(s, *b), ToUser(s, *a));
    float width = 0;
    IMG_Matrix_TransformLineWidth(&s->gc->ctm, &direction, s->gc->strokeWidth, &width);
    return width;
}

float IMG_Stroker_MappedDashLength(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b,
                                   float length) {
    IMG_Point direction = Sub(ToUser(s, *b), ToUser(s, *a));
    IMG_Vector_Normalize(&direction);
    IMG_Vector_Scale(&direction, length);
    IMG_Matrix_TransformVectors(&s->gc->ctm, 1, &direction, &direction);
    return IMG_Vector_Length(&direction);
}

float IMG_Stroker_UniformDashLength(IMG_Stroker* s, const IMG_Point*, const IMG_Point*,
                                    float length) {
    const IMG_Point column = {s->gc->ctm.a, s->gc->ctm.b};
    return float(double(length) * IMG_Vector_Length(&column));
}
