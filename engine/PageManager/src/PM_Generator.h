// The page manager's generator: records what survives clipping. Mode 0 is the
// display-list generator (`PM_DLGenerator`), which writes per-line objects
// into the display list for the renderer; mode 1 is the direct page-buffer
// generator (`PM_VBGenerator`, PM_VBGenerator.h), which paints every
// primitive at once into a page buffer. The page manager creates mode 0; every
// operation below hands a mode-1 handle to the page-buffer generator.
//
// Every operation takes the generator handle first: a null handle and an
// unknown mode give 1; failures are reported ("ERR:%s,%d\n") and give 1.
#pragma once

#include <cstdint>

#include "PM_DLBlockPool.h"
#include "PM_DLFormat.h"
#include "PM_Types.h"
#include "SYS_Pool.h"

struct RND_Renderer;
struct ES_Distributor;
struct PM_DLRasterManager;

struct PM_Generator {
    int32_t mode;  // 0 display list, 1 page buffer
    void* context; // PM_DLGenerator for mode 0, PM_VBGenerator for mode 1
};

inline constexpr int32_t PM_GENERATOR_DISPLAY_LIST = 0;
inline constexpr int32_t PM_GENERATOR_PAGE_BUFFER = 1;

// Byte limit of the display list's blocks and of the low-memory handler.
inline constexpr int32_t PM_DL_BYTE_LIMIT = 0x3E800000;
// Largest page: coordinates of the list are signed 16-bit.
inline constexpr int32_t PM_DL_MAX_PAGE = 32767;

// One collected span of mark mode; `next` is the index + 1 of the line's
// older mark, 0 for none.
struct PM_DLMark {
    uint32_t next;
    uint16_t x0;
    uint16_t x1;
};
static_assert(sizeof(PM_DLMark) == 8);

// The display-list generator's context. Its current image and pattern are
// offsets of raster-store records from `base`, like every paint word.
struct PM_DLGenerator {
    SYS_JobMemory* jobMemory;
    RND_Renderer* renderer;      // renders a list that outgrows its memory
    ES_Distributor* edgeSinkSet; // passed to the renderer then
    PM_DLBlockPool* blockPool;
    PM_DLRasterManager* rasterStore; // images and patterns
    int32_t width; // the size created for: every per-line table has `height` entries
    int32_t height;
    // Paint state, set by StartPaint.
    uint8_t lineFlag; // ORed into the flag of every line an object of the paint covers
    uint8_t ropKind;  // PM_ROP_KIND_*
    uint8_t ropCode;
    uint32_t paintKind;      // the tag of every object
    uint32_t currentImage;   // offset of the current PM_DLImageRef, 0 none
    uint32_t currentPattern; // offset of the current PM_DLPatternRef, 0 none
    uint32_t paintReference; // what every object stores as its paint
    uint32_t solidReference; // the paint's own colour word, for its objects after an image
    // Block state.
    PM_DLBlock* firstBlock;
    PM_DLBlock* currentBlock;
    uint8_t* dataStart;
    int32_t capacity;
    int32_t fill; // end of the last object in the current block's data
    // Span coder.
    PM_DLObject* openObject; // the object the next span may extend, or none
    int32_t previousY;
    int32_t previousX0;
    int32_t previousX1;
    int32_t lastDx; // the last step written, as coded
    int32_t lastDy;
    int32_t lastWidth;
    int32_t repeat;  // how often the last step occurs; 0: no step yet
    uint32_t figure; // figure number of the current paint, steps of 256
    int32_t pageCount;
    PM_DLPage* page;
    PM_DLLineTable* lineTable;
    PM_Pattern solidPattern; // solid colour under a pattern-dependent ternary operation
    uint8_t solidPatternData[64];
    // Mark mode.
    int32_t markHigh;
    int32_t markLow;
    int32_t marksUsed;
    PM_DLMark* marks;    // `height` marks
    uint32_t* markLists; // per line: index + 1 of the newest mark, 0 none
    int32_t markMode;
    // Test hook: every span of PutSpans and of a mark flush goes through the
    // one-span writer (the coder's loop is held to it).
    int32_t oneByOne;
    uint8_t* base; // the display-list pool: what the list's offsets count from
    // Run lists coded before, copied when the same list comes again (owned,
    // from the process heap; see PM_DLGenerator_PutRuns), and the record of
    // the objects a run list starts while it is coded to be kept.
    struct PM_DLRunCodes* runCodes;
    struct PM_DLRunRecorder* recorder;
    // Page state.
    int32_t pageActive;      // between the start of a page and its finish
    int32_t pageFailed;      // a fallback render failed: the page cannot be finished
    int32_t imageRegistered; // an image's pixels are being written by the caller
};

// Lines of the generator's reports (part of its interface).
enum PM_DLGeneratorLine : int {
    PM_DLGEN_LINE_NO_CONTEXT = 101,
    PM_DLGEN_LINE_PAGE_SIZE = 110,
    PM_DLGEN_LINE_PAGE_MODE = 114,
    PM_DLGEN_LINE_COLOUR_TYPE = 118,
    PM_DLGEN_LINE_PAINT_KIND = 130,
    PM_DLGEN_LINE_FIGURE_FALLBACK = 134,
    PM_DLGEN_LINE_CMYK_ROP = 140,
    PM_DLGEN_LINE_PATTERN_STORE = 146,
    PM_DLGEN_LINE_END_PAINT = 152,
    PM_DLGEN_LINE_FINISH_MARKS = 160,
    PM_DLGEN_LINE_FINISH_ADDRESS = 162,
    PM_DLGEN_LINE_NEW_BLOCK = 170,
    PM_DLGEN_LINE_FALLBACK = 174,
    PM_DLGEN_LINE_ROOM = 178,
    PM_DLGEN_LINE_OFF_PAGE = 182,
    PM_DLGEN_LINE_MARK_FLUSH = 190,
    PM_DLGEN_LINE_NULL_RECORD = 200,
    PM_DLGEN_LINE_WRITER = 204,
    PM_DLGEN_LINE_BITMAP_SIZE = 210,
    PM_DLGEN_LINE_RUN_FORMAT = 220,
    PM_DLGEN_LINE_RUN_TOTAL = 224,
    PM_DLGEN_LINE_IMAGE_STORE = 230,
    PM_DLGEN_LINE_PLAIN_IMAGE = 240,
    PM_DLGEN_LINE_PAGE_FAILED = 260,
    PM_DLGEN_LINE_RASTER_START = 264,
    PM_DLGEN_LINE_FALLBACK_IMAGE = 270,
    PM_DLGEN_LINE_FALLBACK_SAVE = 274,
    PM_DLGEN_LINE_FALLBACK_FILES = 278,
    PM_DLGEN_LINE_FALLBACK_RENDER = 282,
    PM_DLGEN_LINE_FALLBACK_RESTART = 286,
    PM_DLGEN_LINE_FALLBACK_RESTORE = 290,
    PM_DLGEN_LINE_IMAGE_CLOSED = 294,
};

// The module path of the generator's reports.
extern const char* const PM_DLGEN_MODULE;

// --- Generator operations -----------------------------------------------------

// Fails (null) for a null job memory or a negative size, mode 0 also for a
// null renderer, and for a mode other than 0 and 1.
PM_Generator* PM_Generator_Create(SYS_JobMemory* jobMemory, RND_Renderer* renderer,
                                  ES_Distributor* edgeSinkSet, int32_t width, int32_t height,
                                  int32_t mode);
int PM_Generator_Destroy(PM_Generator* generator);
// `parameter` points at the page-manager parameter, whose first word is the
// colour type (2 or 3: three components; 4: four). Refuses a page larger than
// the generator or than 32,767.
int PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t mode,
                           const void* parameter);
int PM_Generator_FinishPage(PM_Generator* generator, PM_DLPage** page);
int PM_Generator_EndPage(PM_Generator* generator);
// Paint kind 0..2, colour packed as components in bits 24..31, 16..23, 8..15
// (CMYK: and 0..7), pattern or null, raster-operation word (PM_RopWord).
int PM_Generator_StartPaint(PM_Generator* generator, uint32_t paintKind, uint32_t colour,
                            const PM_Pattern* pattern, uint32_t ropWord);
int PM_Generator_EndPaint(PM_Generator* generator);
int PM_Generator_ForceFallback(PM_Generator* generator);

// Primitives.
int PM_Generator_FillBoxInclusive(PM_Generator* generator, const PM_Box* box);
int PM_Generator_FillBox(PM_Generator* generator, const PM_Box* box);
int PM_Generator_FillIntBox(PM_Generator* generator, const PM_PixelBox* box);
int PM_Generator_FillTrapezoidInclusive(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid);
int PM_Generator_FillIntSpan(PM_Generator* generator, const PM_Span* span);
// FillIntSpan for each of `count` spans in order, the handle checked once;
// stops at the first that fails and answers its result.
int PM_Generator_FillIntSpans(PM_Generator* generator, const PM_Span* spans, int32_t count);
// Rows y .. last of a pixel-centre trapezoid under a rectangle clip: row
// by row the edges' columns (PM_CentreColumns; the edges start at left and
// right and step by leftStep and rightStep, all within 2^30 of 0 over the
// rows), a row without columns in x0 .. x1 skipped, the others clipped to
// them and written as FillIntSpans writes its spans (values narrowed to 16
// bits as a PM_Span holds them). Display-list generators only (else 1).
struct PM_CentreRows {
    int32_t y;
    int32_t last;
    double left;
    double right;
    double leftStep;
    double rightStep;
    int32_t x0;
    int32_t x1;
};
int PM_Generator_FillCentreRows(PM_Generator* generator, const PM_CentreRows* rows);
int PM_Generator_FillIntColumn(PM_Generator* generator, const PM_PixelColumn* column);
int PM_Generator_FillSpanInclusive(PM_Generator* generator, const PM_SpanParam* span);
int PM_Generator_FillSpan(PM_Generator* generator, const PM_SpanParam* span);
int PM_Generator_FillColumnInclusive(PM_Generator* generator, const PM_ColumnParam* column);
int PM_Generator_FillColumn(PM_Generator* generator, const PM_ColumnParam* column);
int PM_Generator_FillRectangle(PM_Generator* generator, const PM_Segment* segment);
int PM_Generator_FillBitmapPart(PM_Generator* generator, const PM_BitmapPart* bitmap);
int PM_Generator_FillBitmap(PM_Generator* generator, const PM_Bitmap* bitmap);
int PM_Generator_FillRunList(PM_Generator* generator, const PM_RunList* runs);
// The same for a list the caller has already checked as FillRunList checks
// it (format 1, nothing empty, the rows' counts within the run array): the
// display-list generator walks the counts once instead of twice.
int PM_Generator_FillCheckedRunList(PM_Generator* generator, const PM_RunList* runs);
// Images: the start stores the image in the raster store (its pixels are then
// written where the record's results say, while first-fit allocation is
// suspended); the end, or the single-span form, writes its visible spans.
int PM_Generator_StartImage(PM_Generator* generator, PM_ImageRecord* imageRecord);
int PM_Generator_EndImage(PM_Generator* generator, const PM_Span* spans, int32_t count);
int PM_Generator_BeginImageSpans(PM_Generator* generator);
int PM_Generator_ImageSpan(PM_Generator* generator, const PM_Span* span);
int PM_Generator_EndImageSpans(PM_Generator* generator);
// Plain images exist only in the page-buffer generator: refused in mode 0.
int PM_Generator_StartPlainImage(PM_Generator* generator, PM_ImageRecord* imageRecord);
int PM_Generator_EndPlainImage(PM_Generator* generator, const PM_Span* spans, int32_t count);
int PM_Generator_BeginPlainImageSpans(PM_Generator* generator);
int PM_Generator_PlainImageSpan(PM_Generator* generator, const PM_Span* span);
int PM_Generator_EndPlainImageSpans(PM_Generator* generator);

// --- Display-list writers (0, or 1 after a report) ------------------------------

int PM_DLGenerator_AddSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1);
int PM_DLGenerator_MarkSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1);
int PM_DLGenerator_PutSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1);
// PutSpan for each of `count` spans in order; stops at the first that fails
// and answers its result.
int PM_DLGenerator_PutSpans(PM_DLGenerator* g, const PM_Span* spans, int32_t count);
// The rows' spans as PutSpans would write them one batch after another.
int PM_DLGenerator_PutCentreRows(PM_DLGenerator* g, const PM_CentreRows* rows);
// PutSpan for every run of a run list, rows top down and each row's runs in
// order, at the list's position; stops at the first span that fails and
// answers its result. The counts were checked against the run array.
// A list that starts a fresh object, off mark mode, in a copy paint, is
// coded once and kept (by its run array, compared in full): the same list
// again, anywhere, has its objects copied and placed, byte for byte what
// its spans one by one would give.
int PM_DLGenerator_PutRuns(PM_DLGenerator* g, const PM_RunList* runs);
int PM_DLGenerator_FlushMarks(PM_DLGenerator* g);
int PM_DLGenerator_AddBox(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1, int32_t lines);
int PM_DLGenerator_AddLine(PM_DLGenerator* g, int32_t y, float x, float step, int32_t lines);
int PM_DLGenerator_AddTrapezoidInclusive(PM_DLGenerator* g, int32_t y, float left, float right,
                                         float leftStep, float rightStep, int32_t lines);
int PM_DLGenerator_AddTrapezoid(PM_DLGenerator* g, int32_t y, float left, float right,
                                float leftStep, float rightStep, int32_t lines);
uint32_t PM_DLGenerator_ObjectFlags(const PM_DLGenerator* g, uint32_t kind, uint32_t figure);
int PM_DLGenerator_NewBlock(PM_DLGenerator* g);
// Renders the list so far into a pair of temporary page files (over the
// earlier pair, which it replaces) and starts an empty list; the paint in
// progress goes on with its image and pattern restored. 0, or 1 after a
// report; after a failed render the page is marked failed (every later
// primitive and paint answers 1, the finish hands out no list) until the next
// page starts.
int PM_DLGenerator_Fallback(PM_DLGenerator* g);
int PM_DLGenerator_OnLowMemory(void* generator);
// Clears the current image: the paint's further objects take its pattern,
// or its own colour.
void PM_DLGenerator_EndCurrentImage(PM_DLGenerator* g);
// Closes the open object: the next span starts a new one.
void PM_DLGenerator_CloseObject(PM_DLGenerator* g);

// The 16.16 value of a single-precision number, truncated (and saturated).
int32_t PM_DLFixed(float value);
