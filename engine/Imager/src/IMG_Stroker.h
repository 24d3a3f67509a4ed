// Strokers: turn the pieces of a stroked path (segments, the joins between
// them and the caps at open ends) into paint. The path walker reads the path
// and calls a stroker's operations; the polyline shape and the rectangle
// stroke drive a stroker directly. All points a stroker receives are device
// points.
//
// Three variants, chosen at creation by the raster operation and ctm:
//   outline  (ROP not a copy)       geometry in user space, mapped to device
//            space, collected into an outline path that the caller fills
//            once with the nonzero rule, so overlapping pieces paint once;
//   mapped   (copy, non-uniform ctm) geometry in user space, painted at once;
//   device   (copy, uniform ctm)     geometry in device space, painted at once.
// Segments thinner than 1.5 device pixels go out at once as one-pixel lines
// (FillRectangle) in every variant; joins and caps are skipped at widths up
// to 2. Joins whose outer points agree within 0.1 device pixel (nearly
// collinear segments) are dropped by every variant. The outline stroker adds
// every piece counter-clockwise in user space, as the round pen's circles
// are, so the nonzero fill of its outline is the union of the pieces.
#pragma once

#include <cstdint>

#include "IMG_GeometricShape.h"
#include "IMG_GraphicsContext.h"
#include "IMG_JobContext.h"
#include "IMG_Matrix.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_StrokeParts.h"
#include "IMG_TagFilter2Bit.h"

struct IMG_Path;
struct IMG_Stroker;

enum : int32_t {
    IMG_CAP_BUTT = 0,
    IMG_CAP_ROUND = 1,
    IMG_CAP_SQUARE = 2,
    IMG_JOIN_MITER = 0,
    IMG_JOIN_ROUND = 1,
    IMG_JOIN_BEVEL = 2,
};

// Each returns 0 or the non-zero result of a page-manager or path operation.
struct IMG_StrokerOps {
    int (*join)(IMG_Stroker* s, const IMG_Point* previous, const IMG_Point* joint,
                const IMG_Point* next);
    // The cap at `end` of a piece that comes from `before`.
    int (*cap)(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end);
    int (*segment)(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to);
    // A length along a-b: in user units in, device units out.
    float (*dashLength)(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b, float length);
};

struct IMG_Stroker {
    IMG_JobContext* context;
    IMG_PageManagerInterface* pmi;
    IMG_GraphicsContext* gc;
    IMG_Path* outline; // the outline stroker's collected outline, else null
    float deviceWidth; // the stroke width across the 45-degree diagonal (2 at least with the line
                       // switch)
    IMG_InverseMatrix inverse; // of ctm; the identity when ctm is singular
    IMG_WidthStroker* widthStroker;
    IMG_PenPolygon* pen;
    IMG_GeometricShape* roundPen; // a circle shape, made when first needed, or null
    IMG_TagFilter* tagFilter;     // for the mapped stroker's circle fills
    IMG_StrokerOps ops;
};

// The variant the ROP and ctm choose, or null when job memory runs out.
IMG_Stroker* IMG_Stroker_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateOutline(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                       IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateMapped(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
IMG_Stroker* IMG_Stroker_CreateDevice(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
// Destroys the parts, the round pen and the outline path; 0.
int IMG_Stroker_Destroy(IMG_Stroker* s);

// The stroke width mapped to device space across the segment a-b (device
// points); a zero direction counts as (1, 1).
float IMG_Stroker_DeviceWidth(const IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b);
// The unit normal of a-b: (-d.y, d.x) when d = b - a has components of one
// sign (a zero counts as either), else (d.y, -d.x).
IMG_Point IMG_Vector_Perpendicular(const IMG_Point* a, const IMG_Point* b);
// The direction b - a and its two perpendiculars (-v.y, v.x) and (v.y, -v.x),
// each scaled to half the width.
void IMG_Stroker_Normals(const IMG_Point* a, const IMG_Point* b, float width, IMG_Point* left,
                         IMG_Point* right);

// Dash lengths: through the inverse and back along the segment's direction,
// or (uniform ctm) scaled by the length of ctm's first column.
float IMG_Stroker_MappedDashLength(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b,
                                   float length);
float IMG_Stroker_UniformDashLength(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b,
                                    float length);

// The variants' table operations.
int IMG_OutlineStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                            const IMG_Point* b);
int IMG_OutlineStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end);
int IMG_OutlineStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to);
int IMG_MappedStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                           const IMG_Point* b);
int IMG_MappedStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end);
int IMG_MappedStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to);
int IMG_DeviceStroker_Join(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* j,
                           const IMG_Point* b);
int IMG_DeviceStroker_Cap(IMG_Stroker* s, const IMG_Point* before, const IMG_Point* end);
int IMG_DeviceStroker_Segment(IMG_Stroker* s, const IMG_Point* from, const IMG_Point* to);

// Fills the outline stroker's collected outline once with the nonzero rule
// (the fill rule restored afterwards); 0 for the other variants. -1 when the
// outline lost a write or the fill fails.
int IMG_Stroker_FillOutline(IMG_Stroker* s);
