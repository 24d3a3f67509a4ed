// The KT40 encoder stage (encoder type 2 of the band output): codes every
// rendered line into the formatter's byte stream with the per-line step of
// one of four strategies, measures each line and the page against byte
// targets from the resource library's strategy table, and re-encodes a page
// that misses its target (decoding the first pass's spool with the OVRA page
// decoder) under the next parameter set or strategy until one fits or none
// is left.
//
//   strategy 0 "KT40-OVRA"            runs and literals over the line's spans
//   strategy 1 "KT40-ImageReduction"  the same, image pixels may take a near
//                                     candidate, literals get diffused error
//   strategy 2 "KT40-FullRaster"      the element line encoder over the
//                                     expanded pixel row
//   strategy 3 "KT40-Disc40"          the DS40 block pre-filter, then the
//                                     element line encoder
//
// What the stage writes for a page is the KT40 line code of its lines and
// the end-of-data symbol; the page header belongs to the formatter.
//
// The strategy table comes from the engine context's resource host, which
// the formatter's settings block carries as its host word
// (`ES_KT40Encoder_SetSlots`).
#pragma once

#include <cstdint>

#include "ES_KT40LineCoder.h"
#include "ES_Stream.h"
#include "ES_Types.h"

struct SIF_ResourceHost;
struct ES_KT40Encoder;

inline constexpr int32_t ES_KT40_STRATEGY_COUNT = 4;
inline constexpr int32_t ES_KT40_PARAMETER_SETS = 8;
inline constexpr int32_t ES_KT40_MAX_BLOCK = 16; // DS40 blocks are at most 16 x 16 pixels
inline constexpr int32_t ES_KT40_NO_SIDE = -999;
// Margins of encoder type 2 around a line (`ES_GetEncoderInfo`): the margin
// spans the steps put there keep every candidate on a span.
inline constexpr int32_t ES_KT40_EDGE_LEFT = 32;
inline constexpr int32_t ES_KT40_EDGE_RIGHT = 3;

// One parameter set of a strategy entry (six 32-bit words).
struct ES_KT40ParameterSet {
    int32_t tolerance;     // input of the tolerance rule
    int32_t fifthDistance; // 0: the pixel type's default
    uint32_t stepB;        // candidate mask (bits 1-4 candidates, bit 31 the span shortcut)
    uint32_t stepC;        // candidate mask of image spans under the OVRA step
    int32_t blockD;        // DS40 mode: 0 or 2 flatten, 1 merge isolated dots
    int32_t blockE;        // DS40 block size
};
static_assert(sizeof(ES_KT40ParameterSet) == 24);

// One strategy of a side's table (51 words).
struct ES_KT40StrategyEntry {
    float lineRatio; // raw line bytes over wanted coded line bytes
    float pageRatio; // raw page bytes over wanted coded page bytes
    int32_t setCount;
    ES_KT40ParameterSet sets[ES_KT40_PARAMETER_SETS];
};
static_assert(sizeof(ES_KT40StrategyEntry) == 204);

// A formatter parameter set as the factory hands it over: the value (kept
// for the page decoder), the depth word (low byte tag depth 0 or 8, top byte
// the tag flag) and the four format integers.
struct ES_KT40FormatterSet {
    int32_t value;
    uint32_t word;
    ES_PixelFormat format;
};

// ---------------------------------------------------------------------------
// Tools (chosen per page) and the records they share

// What the strict-match tool leaves for the other tools: the current pixel
// and the pixel and span flags of each candidate at the current position.
struct ES_KT40Neighbourhood {
    uint8_t* pixel;
    const uint8_t* candidates[5];
    int32_t flag;
    int32_t candidateFlags[5];
};

// The strict-match tool's view of the line pair, built per line.
struct ES_KT40MatchContext {
    int32_t fifthDistance;
    uint32_t mask;
    ES_KT40Candidate* const* list; // the move-to-front list of the line coder
    const int32_t* positions;      // list index of each candidate
    ES_Edge* current;              // span of the current line that holds x
    uint8_t* currentPixels;
    const ES_Edge* reference; // span of the reference line that holds x
    uint8_t* referencePixels;
    int32_t width; // no run reaches past the line
};

// The longest exact run at x (0 for none) and its list index.
using ES_KT40StrictMatchFn = int32_t (*)(int32_t x, ES_KT40MatchContext* context,
                                         int32_t* listIndex, ES_KT40Neighbourhood* around);
// Writes one literal: the channels and the tag against the left pixel.
using ES_KT40DiffFn = void (*)(ES_KT40LineCoder* coder, const ES_KT40Neighbourhood* around,
                               int32_t tagDepth, const uint8_t* tagToLevel, uint32_t tagMask);
// Gives an image pixel the channels of the nearest image candidate within
// the tolerance; 1 when it then equals that candidate (its list index set).
using ES_KT40ApproxMatchFn = int32_t (*)(int32_t x, ES_KT40Neighbourhood* around, uint8_t* error,
                                         ES_KT40Candidate* const* list, int32_t* listIndex,
                                         int32_t tolerance);
// Adds the neighbours' diffused error to a pixel about to be written literally.
using ES_KT40MaemFn = void (*)(uint8_t* pixel, const uint8_t* error, const int32_t* offsets);
// A per-line step: 0 within the line target, 1 above it, -1 on failure.
using ES_KT40StepFn = int32_t (*)(ES_KT40Encoder* encoder, ES_Line* line);
// The DS40 line callback.
using ES_DS40Callback = void (*)(uint8_t* row, void* argument);

// Pixel classes of the DS40 pre-filter.
inline constexpr int32_t ES_DS40_CLASS_ONE_BYTE = 0;
inline constexpr int32_t ES_DS40_CLASS_FOUR = 3;
inline constexpr int32_t ES_DS40_CLASS_TAG_BITS = 256;  // byte 0 carries the tag in bits 0-1
inline constexpr int32_t ES_DS40_CLASS_TAG_FIRST = 257; // byte 0 is the tag level
inline constexpr int32_t ES_DS40_CLASS_TAG_LAST = 258;  // byte 3 is the tag level

struct ES_DS40Filter {
    int32_t width;
    int32_t height;
    int32_t blockSize; // E as the parameter set gives it (above 16: nothing is filtered)
    int32_t pixelClass;
    int32_t mode;
    int32_t rowBytes;
    int32_t lineCounter;
    uint8_t* ring;      // (blockLines + 2) rows
    int32_t blockLines; // lines per block: E, at most 16
    ES_DS40Callback callback;
    void* argument;
};

struct ES_KT40Encoder {
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* stream;
    int32_t reserved;
    SYS_OutputMemory* pool;
    SIF_ResourceHost* host;
    int32_t reservedMode;
    ES_KT40FormatterSet front;
    ES_KT40FormatterSet back;
    int32_t pageNumber;
    int32_t horizontalResolution; // -1 until the formatter sets them; not read here
    int32_t verticalResolution;

    // The page: side and its set, raster format and size, page record.
    int32_t side;
    int32_t value;
    int32_t tagDepth;
    int32_t tagFlag;
    const ES_PixelFormat* setFormat;
    ES_PixelFormat raster;
    int32_t width;
    int32_t height;
    const ES_PageRecord* pageRecord;

    // Steps by strategy and the tools of the page.
    ES_KT40StepFn steps[ES_KT40_STRATEGY_COUNT];
    ES_KT40StrictMatchFn strictMatch;
    ES_KT40DiffFn diff;
    ES_KT40ApproxMatchFn approxMatch;
    ES_KT40MaemFn maem;
    ES_KT40LineEncoder lineEncoder;

    ES_KT40LineCoder coder;
    ES_KT40LineCoder saved; // the adaptive part, kept for a line retry

    int32_t firstStrategy;
    int32_t lastStrategy;
    int32_t firstSet;
    int32_t lastSet;

    uint8_t tagMask;
    const uint8_t* tagToLevel;
    uint8_t fillTag;

    int32_t lineOver;
    int32_t pageOver;
    ES_DS40Filter ds40;
    int32_t pixelClass;

    // The current parameter set and strategy.
    int32_t fifthDistance;
    uint32_t stepB;
    uint32_t stepC;
    ES_KT40StrategyEntry entry;
    int32_t targetsValid;
    int32_t strategy;
    float lineRatio;
    float pageRatio;
    int32_t setLimit;
    int32_t currentSet;
    int32_t tolerance;
    int32_t lineTarget;
    int32_t pageTarget;

    int32_t lineBytes;
    int32_t lineRing[ES_KT40_MAX_BLOCK]; // bytes of the lines one DS40 block coded

    int32_t lastLineCodeBytes;
    int64_t pageBytes;
    int32_t largestLine;
    int32_t largestLineIndex;
    int32_t outputReserve;
    int32_t blockD;
    int32_t blockE;

    ES_Line* reference;
    ES_Line* kept;
    uint32_t maskSlot;
    int32_t positions[5];

    int32_t passActive; // a pass holds its reference line and buffers
    int32_t firstFifth; // fifth distance of the page's first pass
    int32_t stepFailed; // the DS40 callback could not code a line
};

// ---------------------------------------------------------------------------
// The stage

ES_Stage* ES_KT40Encoder_Create(int32_t mode, int32_t frontValue, uint32_t frontWord,
                                const ES_PixelFormat* frontFormat, int32_t backValue,
                                uint32_t backWord, const ES_PixelFormat* backFormat,
                                ES_BandStore* store, ES_Stream* stream, int32_t reserved,
                                SYS_OutputMemory* pool);
// Installs the nine stage operations; the settings' host word is the engine
// context whose resource host supplies the strategy table.
void ES_KT40Encoder_SetSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings);
void ES_KT40Encoder_SetHostArgs(ES_Stage* encoder, int32_t horizontalResolution,
                                int32_t verticalResolution);
// The encoder behind a stage pointer (the stage is its first member).
inline ES_KT40Encoder* ES_KT40Encoder_From(ES_Stage* stage) {
    return reinterpret_cast<ES_KT40Encoder*>(stage);
}

// Fills the line coder from a pixel type (clearing it first); -1 for a type
// the stage does not produce.
int ES_KT40Encoder_SetPixelType(ES_KT40Encoder* encoder, uint32_t type);
// Targets of the current strategy; -1 when there is no usable entry.
int ES_KT40Encoder_SetTargets(ES_KT40Encoder* encoder);
// The next parameter set, else the next strategy; -1 when the new
// strategy's targets are refused.
int ES_KT40Encoder_NextParameterSet(ES_KT40Encoder* encoder);

// Shared by the steps: reserves the output reserve and points the line
// coder at the stream's buffer; false when the stream has no room.
bool ES_KT40Encoder_BeginLine(ES_KT40Encoder* encoder);
// Byte accounting of a coded line (its code began at `start`); the step's
// result (the page check sets the page-over flag and gives 0).
int32_t ES_KT40Encoder_AccountLine(ES_KT40Encoder* encoder, int32_t start, bool checkPage);
// Logs "Fatal Error at <module>, <line>".
void ES_KT40Encoder_Fatal(const ES_KT40Encoder* encoder, const char* module, int32_t line);

// ---------------------------------------------------------------------------
// Steps and tools

int32_t ES_KT40Encode_OVRA_Step(ES_KT40Encoder* encoder, ES_Line* line);
int32_t ES_KT40Encode_ImageReduction_Step(ES_KT40Encoder* encoder, ES_Line* line);
int32_t ES_KT40Encode_FullRaster_Step(ES_KT40Encoder* encoder, ES_Line* line);
int32_t ES_KT40Encode_Disc40_Step(ES_KT40Encoder* encoder, ES_Line* line);
// The run-stopper byte after a line about to be coded against the encoder's
// reference line (its margin spans set).
uint8_t ES_KT40Encode_RunStopper(const ES_KT40Encoder* encoder, const ES_Line* line);
// Writes the line's solid spans (and tag bytes) into its pixel row: 0, -1,
// or 1 for a four-component kind with a tag plane.
int32_t ES_KT40Encode_ExpandLine(ES_KT40Encoder* encoder, ES_Line* line);

// Selectors (null when no member fits; all but the approximate match log).
ES_KT40StrictMatchFn ES_KT40Encode_SelectStrictMatch(const ES_PixelFormat* format,
                                                     SYS_OutputMemory* log);
ES_KT40DiffFn ES_KT40Encode_SelectDiff(const ES_PixelFormat* format, int32_t tagDepth,
                                       int32_t tagFlag, SYS_OutputMemory* log);
ES_KT40ApproxMatchFn ES_KT40Encode_SelectApproxMatch(uint32_t type, uint32_t features);
ES_KT40MaemFn ES_KT40Encode_SelectMAEM(uint32_t type, uint32_t features, SYS_OutputMemory* log);
ES_KT40LineEncoder ES_KT40Encode_SelectLineEncoder(uint32_t type, uint32_t features,
                                                   SYS_OutputMemory* log);

// Strict match over spans of one- and four-byte pixels.
int32_t ES_KT40Encode_StrictMatch8(int32_t x, ES_KT40MatchContext* context, int32_t* listIndex,
                                   ES_KT40Neighbourhood* around);
int32_t ES_KT40Encode_StrictMatch32(int32_t x, ES_KT40MatchContext* context, int32_t* listIndex,
                                    ES_KT40Neighbourhood* around);

// ---------------------------------------------------------------------------
// Disc40 and the DS40 pre-filter

int ES_KT40Encode_Disc40_Setup(ES_KT40Encoder* encoder, int32_t width, int32_t height, int32_t e,
                               int32_t pixelClass, int32_t d);
int ES_KT40Encode_Disc40_Release(ES_KT40Encoder* encoder);
void ES_KT40Encode_Disc40_CodeLine(uint8_t* row, void* encoder);

void ES_DS40Filter_SetCallback(ES_DS40Filter* filter, ES_DS40Callback callback, void* argument);
// Takes a row (null flushes) and codes every line whose block is complete.
void ES_DS40Filter_PutLine(ES_DS40Filter* filter, const uint8_t* row);
// Filters one block: lines holds c + 2 rows (above, the c block lines, below).
void ES_DS40Filter_FilterBlock(int32_t width, int32_t e, int32_t c, uint8_t* const* lines,
                               int32_t pixelClass, int32_t mode);
int32_t ES_DS40Filter_BytesPerPixel(int32_t pixelClass);
