// The direct page-buffer generator, generator mode 1: every primitive is
// painted at once into a page buffer of 3-byte pixels (row after row from the
// top, bytes in the order of a solid paint's colour bytes) instead of being
// recorded. Its rows and spans are those the display-list generator records,
// a long trapezoid or a segment's middle rows painted as the renderer reads
// the object that stands for them. Images and patterns are kept by
// PM_VBRasterManager. Nothing in the engine reads a page buffer: the renderer
// takes display-list pages only.
//
// The generator operations (PM_Generator.h) land here for a handle of mode
// 1. Failures print "ERR:%s,%d\n" with the generator's path and one of the
// lines below and return 1; what was painted or stored before stays.
#pragma once

#include <cstdint>

#include "PM_DLFormat.h"
#include "PM_Generator.h"
#include "PM_Types.h"
#include "PM_VBRasterManager.h"
#include "SYS_Pool.h"

struct PM_VBGenerator;

// Paints pixels x0..x1 of page row y, which starts at `row`; 0, or 1 when an
// image row could not be had (reported).
typedef int (*PM_VBSpanPainter)(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);

struct PM_VBGenerator {
    SYS_JobMemory* jobMemory;
    RND_Renderer* renderer; // kept, not used
    int32_t width;          // capacity W x H: no page is larger
    int32_t height;
    int32_t pageCount;
    PM_DLPage* page;
    // A solid colour under a pattern-dependent ternary operation: an 8 x 8
    // transparent mask, every byte set, its foreground set per paint.
    PM_Pattern solidPattern;
    uint8_t solidPatternData[64];
    uint8_t* pageBuffer; // page width x page height pixels, or none outside a page
    uint8_t* scratchA;   // W 32-bit words each: pen and pattern rows of the
    uint8_t* scratchB;   // raster-operation painters, at the page row's positions
    int32_t rowStride;   // page width x 3
    uint32_t paintKind;
    uint8_t ropKind; // PM_ROP_KIND_R2, PM_ROP_KIND_R3
    uint8_t ropCode; // ROP2 0..15 or ROP3 0..255
    PM_VBImage* currentImage;
    PM_VBPattern* currentPattern;
    uint8_t solidColour[4]; // a solid paint's three colour bytes, then 0
    PM_VBRasterManager* rasterManager;
    int32_t plainImage; // 1 while a plain (coverage) image is painted
    PM_VBSpanPainter painter;
};

inline constexpr uint32_t PM_VB_LOW_MEMORY_LIMIT = 0x3E800000;

// Report lines of the generator (part of its interface).
enum PM_VBGeneratorLine : int {
    PM_VBGEN_LINE_PAGE_SIZE = 138, // larger than the capacity W x H, or negative
    PM_VBGEN_LINE_PAGE_BUFFER = 142,
    PM_VBGEN_LINE_RASTER_START = 149,
    PM_VBGEN_LINE_R2_PATTERN = 268,
    PM_VBGEN_LINE_R2_PATTERN_NONE = 272,
    PM_VBGEN_LINE_R3_PATTERN = 292,
    PM_VBGEN_LINE_R3_PATTERN_NONE = 296,
    // A missing primitive record.
    PM_VBGEN_LINE_BOX_INCLUSIVE = 334,
    PM_VBGEN_LINE_BOX = 361,
    PM_VBGEN_LINE_INT_BOX = 392,
    PM_VBGEN_LINE_TRAPEZOID_INCLUSIVE = 420,
    PM_VBGEN_LINE_TRAPEZOID = 459,
    PM_VBGEN_LINE_SPAN_INCLUSIVE = 496,
    PM_VBGEN_LINE_SPAN = 518,
    PM_VBGEN_LINE_COLUMN_INCLUSIVE = 539,
    PM_VBGEN_LINE_COLUMN = 558,
    PM_VBGEN_LINE_INT_SPAN = 586,
    PM_VBGEN_LINE_INT_COLUMN = 613,
    PM_VBGEN_LINE_RECTANGLE = 641,
    PM_VBGEN_LINE_SEGMENT_PAINT = 653, // a span painter of a segment failed
    PM_VBGEN_LINE_BITMAP_PART = 788,   // device smaller than the source, no record or bits
    PM_VBGEN_LINE_BITMAP = 800,        // no record or bits
    PM_VBGEN_LINE_IMAGE = 917,
    PM_VBGEN_LINE_IMAGE_STORE = 929,
    PM_VBGEN_LINE_IMAGE_NONE = 933,
    PM_VBGEN_LINE_PLAIN_IMAGE = 1007,
    PM_VBGEN_LINE_PLAIN_STORE = 1013,
    PM_VBGEN_LINE_PLAIN_NONE = 1017,
    PM_VBGEN_LINE_RUN_LIST = 1105,
    PM_VBGEN_LINE_RUN_FORMAT = 1185,
    PM_VBGEN_LINE_RUN_TOTAL = 1189,  // the rows ask for more runs than the list holds
    PM_VBGEN_LINE_NO_PAGE = 1300,    // a primitive or a finish outside a page
    PM_VBGEN_LINE_IMAGE_SPAN = 1310, // image spans without an image, or no span
    PM_VBGEN_LINE_FINISH_ADDRESS = 1320,
};

extern const char* const PM_VBGEN_MODULE;

// The page-buffer generator of a handle, or null for another handle.
inline PM_VBGenerator* PM_VBContext(PM_Generator* generator) {
    return generator != nullptr && generator->mode == PM_GENERATOR_PAGE_BUFFER
               ? static_cast<PM_VBGenerator*>(generator->context)
               : nullptr;
}

// --- Life and pages -------------------------------------------------------------

// The handle {1, context} with the context, its page record, scratch rows,
// solid pattern and raster manager, all in job memory; sets the pool's
// low-memory limit without a handler. Null for a null job memory, a negative
// capacity or no memory.
PM_Generator* PM_VBGenerator_Create(SYS_JobMemory* jobMemory, RND_Renderer* renderer, int32_t width,
                                    int32_t height);
int PM_VBGenerator_Destroy(PM_Generator* generator);
// A white page (every byte 0xFF); the page record takes the size and the
// first word of `parameter` as its colour form.
int PM_VBGenerator_StartPage(PM_VBGenerator* g, int32_t width, int32_t height, int32_t mode,
                             const void* parameter);
// Hands out the page record with the page buffer; first-fit allocation stays
// suspended until the page ends.
int PM_VBGenerator_FinishPage(PM_VBGenerator* g, PM_DLPage** page);
int PM_VBGenerator_EndPage(PM_VBGenerator* g);
int PM_VBGenerator_ForceFallback(PM_VBGenerator* g);

// --- Paints -----------------------------------------------------------------------

int PM_VBGenerator_StartPaint(PM_VBGenerator* g, uint32_t paintKind, uint32_t colour,
                              const PM_Pattern* pattern, uint32_t ropWord);
int PM_VBGenerator_EndPaint(PM_VBGenerator* g);
// Installs the span painter of the current image, pattern or solid colour.
int PM_VBGenerator_SelectPainter(PM_VBGenerator* g);

// --- Primitives (each span clipped to the page) -----------------------------------

int PM_VBGenerator_FillBoxInclusive(PM_VBGenerator* g, const PM_Box* box);
int PM_VBGenerator_FillBox(PM_VBGenerator* g, const PM_Box* box);
int PM_VBGenerator_FillIntBox(PM_VBGenerator* g, const PM_PixelBox* box);
int PM_VBGenerator_FillTrapezoidInclusive(PM_VBGenerator* g, const PM_Trapezoid* trapezoid);
int PM_VBGenerator_FillTrapezoid(PM_VBGenerator* g, const PM_Trapezoid* trapezoid);
int PM_VBGenerator_FillIntSpan(PM_VBGenerator* g, const PM_Span* span);
int PM_VBGenerator_FillIntColumn(PM_VBGenerator* g, const PM_PixelColumn* column);
int PM_VBGenerator_FillSpanInclusive(PM_VBGenerator* g, const PM_SpanParam* span);
int PM_VBGenerator_FillSpan(PM_VBGenerator* g, const PM_SpanParam* span);
int PM_VBGenerator_FillColumnInclusive(PM_VBGenerator* g, const PM_ColumnParam* column);
int PM_VBGenerator_FillColumn(PM_VBGenerator* g, const PM_ColumnParam* column);
int PM_VBGenerator_FillRectangle(PM_VBGenerator* g, const PM_Segment* segment);
int PM_VBGenerator_FillBitmapPart(PM_VBGenerator* g, const PM_BitmapPart* bitmap);
int PM_VBGenerator_FillBitmap(PM_VBGenerator* g, const PM_Bitmap* bitmap);
int PM_VBGenerator_FillRunList(PM_VBGenerator* g, const PM_RunList* runs);

// --- Images ------------------------------------------------------------------------
// The start stores the image (a ternary paint attaches its pattern) and tells
// the caller where to write its pixels; first-fit allocation is suspended
// until the spans come.

int PM_VBGenerator_StartImage(PM_VBGenerator* g, PM_ImageRecord* imageRecord);
int PM_VBGenerator_EndImage(PM_VBGenerator* g, const PM_Span* spans, int32_t count);
int PM_VBGenerator_BeginImageSpans(PM_VBGenerator* g);
int PM_VBGenerator_ImageSpan(PM_VBGenerator* g, const PM_Span* span);
int PM_VBGenerator_EndImageSpans(PM_VBGenerator* g);
// Plain images: a coverage byte a pixel blends the paint's solid colour over
// the page.
int PM_VBGenerator_StartPlainImage(PM_VBGenerator* g, PM_ImageRecord* imageRecord);
int PM_VBGenerator_EndPlainImage(PM_VBGenerator* g, const PM_Span* spans, int32_t count);
int PM_VBGenerator_BeginPlainImageSpans(PM_VBGenerator* g);
int PM_VBGenerator_PlainImageSpan(PM_VBGenerator* g, const PM_Span* span);
int PM_VBGenerator_EndPlainImageSpans(PM_VBGenerator* g);

// --- Span painters (3-byte pixels at x x 3 of the row) -----------------------------

int PM_VBPaintSolid(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
// One source row of the current image, stepped as the renderer steps image
// rows; pixels outside the image's device area are left alone.
int PM_VBPaintImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
// Coverage a of the current plain image: a = 0 leaves the pixel, 255 sets
// the solid colour c, otherwise each byte becomes (byte x (255 - a) + c x a)
// / 256 where the image is not stepped (x factor 1.0) and / 255 where it is.
int PM_VBPaintPlainImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
int PM_VBPaintPattern(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
// Raster operations straight on the page row: the solid colour, the image
// (with an attached pattern by its ternary code) or the pattern (unset mask
// pixels as 0) as the pen of the paint's code.
int PM_VBRopSolid(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
int PM_VBRopImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
int PM_VBRopPattern(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row);
// The kernels on every byte of pixels x0..x1 (rows given from their pixel 0);
// x1 < x0 writes nothing.
int PM_VBRop2Pixels(PM_VBGenerator* g, int32_t x0, int32_t x1, uint8_t* destination,
                    const uint8_t* pen, int32_t code);
int PM_VBRop3Pixels(PM_VBGenerator* g, int32_t x0, int32_t x1, uint8_t* destination,
                    const uint8_t* source, const uint8_t* pattern, int32_t code);
