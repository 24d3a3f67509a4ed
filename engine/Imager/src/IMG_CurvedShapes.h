// The curved geometric shapes: ellipses, circles, Bezier curves and round
// rectangles. They share the shape interface of IMG_GeometricShape.h and
// turn their outlines into cubic curves that a temporary path, or the
// page's current path, flattens. Three cases paint directly: a degenerate
// ellipse or circle is a line or a single pixel, a full circle is filled
// from an edge builder it keeps, and the circle the strokers use as round
// pen fills itself from a cached half outline.
//
// Ellipses and circles take angles in degrees (each within -360..360, the
// sweep at most 360) and a closing mode: 0 arc, 1 chord (back to the start),
// 2 pie (through the centre). The arc runs towards increasing angles when the
// end angle exceeds the start angle, else towards decreasing ones, wrapping
// through 0 when needed.
//
// Every path call of an outline is checked: a failed append fails the shape
// instead of leaving a partial outline to be filled.
#pragma once

#include <cstdint>

#include "IMG_EdgeBuilder.h"
#include "IMG_GeometricShape.h"

enum : int32_t {
    IMG_CLOSE_ARC = 0,
    IMG_CLOSE_CHORD = 1,
    IMG_CLOSE_PIE = 2,
};

// Radii and angles at most this far apart count as none or as equal.
inline constexpr float IMG_SHAPE_EPSILON = 0.0001f;

struct IMG_EllipseShape {
    IMG_GeometricShape head;
    float cx, cy;
    float rx, ry;
    float startAngle, endAngle; // degrees
    int32_t closingMode;
};

struct IMG_CircleShape {
    IMG_GeometricShape head;
    float cx, cy;
    float radius;
    float startAngle, endAngle; // degrees
    int32_t closingMode;
    IMG_EdgeBuilder* outline; // the full circle's flattened outline, or the pen's half outline
    int32_t cacheValid;       // the pen's half outline is in `outline`
};

struct IMG_BezierShape {
    IMG_GeometricShape head;
    uint16_t pointCount; // three a curve: first control, second control, end
    float startX, startY;
    IMG_Point* points; // owned (job memory)
    uint8_t hasStart;  // 0: the curves start at the path's current point
};

struct IMG_RoundRectangleShape {
    IMG_GeometricShape head;
    float x0, y0, x1, y1;
    float rx, ry;
};

// Constructors: null when the allocation fails. The circle also fails when
// its outline builder cannot be made; the Bezier shape without a context or
// points, or with more points than it can count (it then leaves the points
// to the caller).
IMG_GeometricShape* IMG_EllipseShape_Create(IMG_JobContext* context, float rx, float ry,
                                            const IMG_Point* centre, float startAngle,
                                            float endAngle, int32_t closingMode);
IMG_GeometricShape* IMG_Circle_Create(IMG_JobContext* context, float radius,
                                      const IMG_Point* centre, float startAngle, float endAngle,
                                      int32_t closingMode);
// Takes over `points` (3 x curveCount points) when it succeeds.
IMG_GeometricShape* IMG_BezierShape_Create(IMG_JobContext* context, uint32_t curveCount,
                                           const IMG_Point* start, IMG_Point* points);
IMG_GeometricShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                   const IMG_Point* corner0,
                                                   const IMG_Point* corner1, float rx, float ry);

int IMG_EllipseShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                          IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_EllipseShape_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                     IMG_GraphicsContext* gc);
int IMG_EllipseShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_EllipseShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                               int32_t transform);

int IMG_Circle_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
// The round pen's fill in device coordinates: a full circle fills itself
// row by row from a cached half outline (built once while the radius stays;
// any other fill or outline of the circle invalidates it). Outlines of radii
// up to 64 are shared by every pen of the radius on the thread (the last
// sixteen radii), so a new pen of a known radius builds none.
int IMG_Circle_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                               IMG_GraphicsContext* gc);
// The round pen's disc of `radius` at `centre` (device points) from the half
// outline that a full-circle pen of that radius shares once it has painted
// through IMG_Circle_FillNoTransform: true with *result 0 or the first
// non-zero page-manager result, false (nothing painted) when no outline of
// that radius is shared, for the caller to fill a pen shape instead.
bool IMG_Circle_FillSharedPen(float radius, IMG_Point centre, IMG_PageManagerInterface* pmi,
                              int* result);
// The circle's fill through ctm without a tag bracket (the mapped stroker's
// round pen, inside the stroke's own bracket).
int IMG_Circle_FillBody(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc);
// The left half outline in `cache` (points about the origin, top to bottom),
// mirrored about the centre's vertical: each pair of consecutive points is
// one band of rows between the left edge and its mirror image.
int IMG_Circle_FillCachedOutline(IMG_Point centre, IMG_PageManagerInterface* pmi,
                                 IMG_EdgeBuilder* cache);
// Rows trunc(y0 + 0.5) to trunc(y1 - 0.5) between two edges given at y0 with
// their slopes: a trapezoid, a span for one row, nothing for none.
int IMG_FillTrapezoidRows(IMG_PageManagerInterface* pmi, float xl, float sl, float xr, float sr,
                          float y0, float y1);
int IMG_Circle_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                      IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_Circle_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                         int32_t transform);
// The strokers' form: the circle's arc as a figure of its own, always closed.
int IMG_Ellipse_AddToPath(IMG_GeometricShape* circle, IMG_Path* path, IMG_GraphicsContext* gc,
                          int32_t transform);

int IMG_BezierShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_BezierShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                           IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
// Continues the path from its current point; only for a shape without a
// start point.
int IMG_BezierShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                              int32_t transform);

int IMG_RoundRectangleShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                 IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_RoundRectangleShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                   IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_RoundRectangleShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path,
                                      IMG_GraphicsContext* gc, int32_t transform);
