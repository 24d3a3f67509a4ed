// The imager's path under construction: the page's current path and the
// temporary paths of shapes that cannot paint directly. It tracks the current
// point and the start of the open figure in device and in user coordinates
// and stores its figures in an edge builder, as device points (or as user
// points when a shape builds it untransformed and fills it with transform).
//
// States: 1 empty (no current point), 2 a current point without an open
// figure, 0 a figure is open. A one-point MoveTo goes to 2, a longer MoveTo
// and a LineTo or CurveTo from 2 to 0; Close and End go from 0 to 2; Reset
// goes to 1.
//
// Points given with the transform flag go through ctm; with the graphics
// context's stroke adjust on, each coordinate is then snapped to the
// quarter-pixel grid (10.2 gives 10.25, 10.9 gives 11.25).
#pragma once

#include <cstdint>

#include "IMG_EdgeBuilder.h"
#include "IMG_GraphicsContext.h"
#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_TagFilter2Bit.h"

enum : uint32_t {
    IMG_PATH_OPEN = 0,  // a figure is open
    IMG_PATH_EMPTY = 1, // no current point
    IMG_PATH_POINT = 2, // a current point, no open figure
};

struct IMG_Path {
    IMG_JobContext* context;
    IMG_GraphicsContext* gc; // ctm and the stroke-adjust switch
    IMG_EdgeBuilder* builder;
    uint32_t state;
    IMG_Point current;         // as stored in the edge builder
    IMG_Point currentUser;     // as the caller gave it
    IMG_Point figureStart;     // of the open or last figure
    IMG_Point figureStartUser; // as the caller gave it
};

// All return 0 on success and -1 on failure unless said otherwise.

// A path in state 1, or null when an argument is null or memory runs out.
IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* gc);
int IMG_Path_Destroy(IMG_Path* path);
// Makes a used path what IMG_Path_Create(context, gc) makes, keeping its
// block and its builder's first chunk (the chunks after it are given back):
// a path per drawn path costs no allocation.
int IMG_Path_Renew(IMG_Path* path, IMG_JobContext* context, IMG_GraphicsContext* gc);

// Starts a figure (ending an open one first). One point only sets the
// current point; more write the figure's first points.
int IMG_Path_MoveTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform);
// Line points from the current point; fails on an empty path.
int IMG_Path_LineTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform);
// Cubic curves from the current point, three points each (first control,
// second control, end); the count must be a multiple of 3.
int IMG_Path_CurveTo(IMG_Path* path, const IMG_Point* points, int32_t count, int32_t transform);
// The window outside which the path's curves may go as chords: the page
// widened by all a stroke of the current width adds around the path, for
// points given through the transform (`transform` set) or as they are stored;
// false (no window) for dashed lines, whose pattern is measured along the
// curves.
bool IMG_Path_CurveWindow(const IMG_Path* path, int32_t transform, IMG_FlattenWindow* window);
// The same window whatever the line style (false only for a reach that is not
// a number): where a dashed line can still be seen.
bool IMG_Path_StrokeWindow(const IMG_Path* path, int32_t transform, IMG_FlattenWindow* window);
// Closes an open figure (does nothing otherwise); the figure start becomes
// the current point.
int IMG_Path_Close(IMG_Path* path);
// Ends an open figure open; fails when none is open.
int IMG_Path_End(IMG_Path* path);
// The device (flag set) or user current point; fails on an empty path.
int IMG_Path_GetCurrentPoint(IMG_Path* path, IMG_Point* out, int32_t device);
int IMG_Path_Reset(IMG_Path* path);

// Fills inside a tag bracket (object kind 1), closing an open last figure in
// the store first (the path's state does not change): the NOTRANSFORM form
// takes the stored points as device points, the other maps them through ctm.
int IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                              IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                              IMG_GraphicsContext* gc);
int IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
// The two fills without a tag bracket.
int IMG_Path_FillUntagged(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                          IMG_GraphicsContext* gc);
int IMG_Path_FillUntaggedNoTransform(IMG_Path* path, IMG_JobContext* context,
                                     IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
// Strokes the path's figures (an open last figure ends open first) with the
// stroker the ROP and ctm choose and the solid or dashed walker of the line
// style; a stroker's collected outline is filled once afterwards. The first
// form brackets the stroke with a tag (object kind 1, stroke flag 1).
int IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter* tagFilter, IMG_GraphicsContext* gc);
int IMG_Path_StrokeBody(IMG_Path* path, IMG_GraphicsContext* gc, IMG_JobContext* context,
                        IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter);
