// Geometric shapes: short-lived objects that the terminator creates for one
// drawing command and the page fills or strokes by its draw method and then
// destroys; the page's clip operations paint rectangle shapes as clip
// figures. Every shape starts with the same five operations.
//
// The straight-edged kinds: the rectangle (device-box fill under right-angle
// transforms, the path fill of a turned rectangle, a direct stroke), the
// line (a polyline), the scanline set and the rectangle set.
#pragma once

#include <cstdint>

#include "IMG_GraphicsContext.h"
#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_TagFilter2Bit.h"

struct IMG_Path;
struct IMG_GeometricShape;

typedef int (*IMG_ShapePaint)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);

struct IMG_GeometricShape {
    int (*destroy)(IMG_GeometricShape* shape);
    IMG_ShapePaint fill;
    // The shape's coordinates taken as device coordinates, without a tag
    // bracket; -1 where a kind does not offer it.
    int (*fillNoTransform)(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                           IMG_GraphicsContext* gc);
    IMG_ShapePaint stroke;
    int (*addToPath)(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                     int32_t transform);
    IMG_JobContext* context;
};

struct IMG_RectangleShape {
    IMG_GeometricShape head;
    float x0, y0, x1, y1;
    uint8_t inclusive; // 0 pulls the device edges x1 and y1 map to in by one pixel
};

// The thin-line test a rectangle attaches to its tag record.
struct IMG_ThinLineTest {
    IMG_JobContext* context;
    int (*isThin)(IMG_ThinLineTest* test, int32_t mode, const IMG_GraphicsContext* gc,
                  uint8_t* out);
    IMG_RectangleShape* shape;
};
// Writes 1 when the rectangle is thin on the device: mode 1, or under a
// right-angle transform at most 8/200 inch wide or high, or below 100 square
// units of 1/200 inch. Always 0.
int IMG_ThinLineTest_IsThin(IMG_ThinLineTest* test, int32_t mode, const IMG_GraphicsContext* gc,
                            uint8_t* out);

IMG_GeometricShape* IMG_RectangleShape_Create(IMG_JobContext* context, const IMG_Point* corner0,
                                              const IMG_Point* corner1, uint8_t inclusive);
int IMG_RectangleShape_Destroy(IMG_GeometricShape* shape);
int IMG_RectangleShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                            IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_RectangleShape_FillNoTransform(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                                       IMG_GraphicsContext* gc);
int IMG_RectangleShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_RectangleShape_AddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                                 int32_t transform);
// The rectangle as a closed path of device points (ctm and the quarter-pixel
// snap applied), or null when the path cannot be built.
IMG_Path* IMG_RectangleShape_ToPath(IMG_RectangleShape* shape, IMG_GraphicsContext* gc);
// Fills the device box between the two corners: snapping, the exclusive
// pull-in, pixel-centre rows and the thin widening, then FillBox.
int IMG_RectangleShape_FillBox(IMG_RectangleShape* shape, IMG_PageManagerInterface* pmi,
                               IMG_GraphicsContext* gc, IMG_Point minimum, IMG_Point maximum);

// Snaps each coordinate to the quarter-pixel grid: trunc(v - 0.25 + 0.5) + 0.25.
void IMG_SnapPoints(IMG_Point* points, int count);

// The line: a polyline of `count` points (owned, job memory).
struct IMG_LineShape {
    IMG_GeometricShape head;
    uint16_t count;
    IMG_Point* points;
};

// Scanlines: user rectangles from (x, y) to (x + length, y + 1).
struct ScanlineSet {
    IMG_GeometricShape head;
    uint16_t count;
    IMG_Point* starts; // owned
    uint16_t* lengths; // owned
};

// Rectangles in blocks: block b has lines[b] rows of columns[b] rectangles,
// each row heights[b] high, starting at startY; x values and widths run
// rectangle by rectangle.
struct IMG_RectangleSet {
    IMG_GeometricShape head;
    uint16_t rectangleCount;
    uint16_t blockCount;
    float startY;
    uint16_t* lines;
    uint16_t* columns;
    float* heights;
    float* x;
    float* widths;
    int32_t owned; // 1: the five arrays are freed with the shape
};

// Each takes over its arrays when it succeeds (the rectangle set only when
// `owned` is 1); null when memory runs out.
IMG_GeometricShape* IMG_LineShape_Create(IMG_JobContext* context, uint16_t count,
                                         IMG_Point* points);
IMG_GeometricShape* IMG_ScanlineSet_Create(IMG_JobContext* context, uint16_t count,
                                           IMG_Point* starts, uint16_t* lengths);
// Null also when the blocks hold more rectangles than rectangleCount.
IMG_GeometricShape* IMG_RectangleSet_Create(IMG_JobContext* context, uint16_t rectangleCount,
                                            uint16_t blockCount, float startY, uint16_t* lines,
                                            uint16_t* columns, float* heights, float* x,
                                            float* widths, int32_t owned);

int IMG_LineShape_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                       IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_LineShape_Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_ScanlineSet_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_RectangleSet_Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                          IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
