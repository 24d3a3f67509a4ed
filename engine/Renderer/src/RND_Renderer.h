// The renderer: turns a finished display-list page (PM_DLPage) into the lines
// of the band output. It runs at show page (lines to the printer sink, in the
// job's output format, with colour matching) and when the page manager renders
// a list that outgrew its memory (lines to the page-file formatter, in the
// display list's own format, over the background of earlier such renders).
//
// Every failure prints "ERR:%s,%d\n" with the module path and one of the line
// numbers below (part of the renderer's interface) and makes the call return
// 1; the creators return null.
#pragma once

#include <cstdint>

#include "CM_ColorMatching.h"
#include "ES_Distributor.h"
#include "PM_DLFormat.h"
#include "RND_DLObjectCheck.h"
#include "RND_DLRasterSupport.h"
#include "RND_PaintContext.h"
#include "RND_Painters.h"
#include "RND_SpanCoverage.h"
#include "SYS_Pool.h"

// Output format the engine hands the renderer for a page (its first words).
struct RND_RenderParameter {
    int32_t colourType; // 0, 1 one channel; 2 three, no matching; 3 RGB; 4 CMYK
    int32_t bytes;      // bytes per output pixel: 1 or 4
    int32_t layout;     // colour types 2, 3: spare byte first (1) or last (2)
    int32_t order;      // byte order of the channels
};

// Where the page goes: handed on to the band output unread.
struct RND_OutputLocation {
    int32_t handle;
    int32_t second; // the same descriptor again, or -1
};

// A line of span records and pixels owned by the renderer.
struct RND_LineBuffer {
    ES_Edge* edges;  // W records
    uint8_t* pixels; // W x 4 bytes
    int32_t count;
    int32_t rasterMode;
};

// Line modes: bit 1 the raster-operation loop, bit 0 colour matching.
inline constexpr int32_t RND_LINE_MODE_ROP = 2;
inline constexpr int32_t RND_LINE_MODE_MATCH = 1;

// Painter slots.
inline constexpr int RND_PAINTER_IMAGE = 0;
inline constexpr int RND_PAINTER_PATTERN = 1;
inline constexpr int RND_PAINTER_SOLID = 2;

struct RND_DLRendererState {
    SYS_JobMemory* jobMemory;
    RND_SpanCoverage* coverage;
    RND_DLRasterSupport* rasterSupport;
    RND_DLObjectCheck* objectCheck;
    ES_Distributor* distributor; // of the page being rendered
    CM_ColorParameter* colour;
    RND_LineBuffer merge;        // new spans of a line that holds background spans
    RND_LineBuffer mergeScratch; // the merged result before it is copied back
    RND_PaintContext paint;      // tag plane, scratch rows, masks and switches of the painters
    int32_t capacityWidth;       // W: output resolution + maximum page width
    int32_t capacityHeight;      // H
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t order[4]; // byte i of a colour goes to byte order[i] of the output pixel
    int32_t identity; // order is 0, 1, 2, 3
    uint32_t pixelMask;
    uint32_t outputMask;
    int32_t fallback;
    int32_t lineMode; // of the page being rendered: RND_LINE_MODE_* bits
    int32_t backgroundFiles[2];
    int32_t outputFiles[2];
    int32_t outputFormat[4]; // colour type, bytes, layout, order
    int32_t listFormat[2];   // colour type and bytes of the display list's paint values
    ES_Edge listWhite;       // the page background in paint values, tag 3
    ES_Edge outputWhite;     // the same in the output format
    RND_Painter painters[3]; // image, pattern, solid
    uint8_t* base;           // what the display list's offsets count from
};

struct RND_DLRenderer {
    int32_t status; // 0; every operation answers 1 at once otherwise
    RND_DLRendererState* state;
};

struct RND_Renderer {
    SYS_JobMemory* jobMemory;
    RND_DLRenderer* renderer;
};

// Report lines of the display-list renderer.
enum RND_DLRendererLine : int {
    RND_LINE_JOB_START = 165,
    RND_LINE_JOB_END = 179,
    RND_LINE_PAGE_CHECK = 228,
    RND_LINE_RGB_TYPE = 399,
    RND_LINE_CMYK_ROP = 410,
    RND_LINE_CMYK_TYPE = 415,
    RND_LINE_PAINT_VALUES = 420,
    RND_LINE_LIST_FORMAT = 466,
    RND_LINE_FORMAT = 477,
    RND_LINE_COVERAGE_START = 487,
    RND_LINE_RASTER_START = 493,
    RND_LINE_RASTER_OUTPUT = 501,
    RND_LINE_LOOP = 509,
    RND_LINE_MATCH_START = 517,
    RND_LINE_MATCH_LOOP = 521,
    RND_LINE_MATCH_END = 525,
    RND_LINE_ROP_LOOP = 533,
    RND_LINE_ROP_MATCH_START = 541,
    RND_LINE_ROP_MATCH_LOOP = 545,
    RND_LINE_ROP_MATCH_END = 549,
    RND_LINE_FINISH_RASTER = 556,
    RND_LINE_COVERAGE_END = 560,
    RND_LINE_RASTER_END = 564,
    RND_LINE_FORMAT_LAYOUT0 = 643,
    RND_LINE_FORMAT_LAYOUT1 = 668,
    RND_LINE_FORMAT_ORDER3 = 673,
    RND_LINE_FORMAT_ORDER4 = 721,
    RND_LINE_FORMAT_RGB_TYPE = 726,
    RND_LINE_FORMAT_CMYK_TYPE = 741,
    RND_LINE_FORMAT_CMYK_ORDER = 788,
    RND_LINE_FORMAT_CMYK_RANGE = 793,
    RND_LINE_NO_LINE = 922,
    RND_LINE_SETUP = 926,
    RND_LINE_PUT = 980,
    RND_LINE_ROP_NO_LINE = 1006,
    RND_LINE_ROP_SETUP = 1010,
    RND_LINE_ROP_PUT = 1069,
    RND_LINE_SPAN_COUNT = 1311,
    RND_LINE_EXPAND_BYTES = 1344,
    RND_LINE_SPAN_KIND = 1657,
    RND_LINE_SPAN_ROP = 1697,
    RND_LINE_SPAN_IMAGE_TYPE = 1717,
    RND_LINE_SPAN_IMAGE_BYTES = 1724,
    RND_LINE_PIXEL_TYPE = 1819,
    RND_LINE_PIXEL_BYTES = 1828,
    RND_LINE_PIXEL_ROP = 1833,
    RND_LINE_PIXEL_KIND = 1878,
    RND_LINE_COLOUR_TILE = 2258,
    RND_LINE_PLAIN_COPY = 2943,
};

extern const char* const RND_MODULE;

// Null when the job memory or the colour object is missing, the horizontal
// resolution is not positive, the vertical one exceeds 1200, or memory runs
// out. W = x resolution + maximum width, H = y resolution + maximum height.
RND_Renderer* RND_Renderer_Create(SYS_JobMemory* jobMemory, int32_t xResolution,
                                  int32_t yResolution, int32_t maxWidth, int32_t maxHeight,
                                  CM_ColorParameter* colour);
int RND_Renderer_Destroy(RND_Renderer* renderer);
int RND_Renderer_StartJob(RND_Renderer* renderer);
int RND_Renderer_EndJob(RND_Renderer* renderer);
// Renders the page: fallback mode when the page carries a target file pair
// (then `parameter` and `location` may be null). 0 or 1.
int RND_Renderer_Render(RND_Renderer* renderer, ES_Distributor* distributor, PM_DLPage* page,
                        const RND_RenderParameter* parameter, int32_t unused,
                        const RND_OutputLocation* location);
int32_t RND_GetMemSize(int32_t, int32_t);

// Internal operations.
RND_DLRenderer* RND_DLRenderer_Create(SYS_JobMemory* jobMemory, int32_t width, int32_t height,
                                      CM_ColorParameter* colour, int32_t mode);
int RND_DLRenderer_Destroy(RND_DLRenderer* renderer);
int RND_DLRenderer_RenderPage(RND_DLRenderer* renderer, ES_Distributor* distributor,
                              void* renderMemory, int32_t renderMemorySize, PM_DLPage* page,
                              const RND_RenderParameter* parameter,
                              const RND_OutputLocation* location);
// Fills order, identity, masks and inverted values for the output format and
// the display list's paint values; 0, or 1 after a report.
int RND_DLRenderer_SetFormat(RND_DLRendererState* s);
// The line loops: every line of the page; 0, or 1 after reporting the line.
int RND_DLRenderer_RenderLines(RND_DLRendererState* s, const uint32_t* objectLists,
                               const uint8_t* lineFlags, CM_ColorParameter* colour);
int RND_DLRenderer_RenderLinesRop(RND_DLRendererState* s, const uint32_t* objectLists,
                                  const uint8_t* lineFlags, CM_ColorParameter* colour);
