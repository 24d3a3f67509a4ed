// The printer sink's image filters (trapping 0x3001, edge enhancement
// 0x3002, tone gain 0x3003, digital filter 0x3004) and the halftone filter
// (0x1000) of the sinks that screen.
//
// Every filter is an ES_Stage followed by its next stage, and then the
// fields below. StartPage takes the engine's resource host in the place of
// the page record (the printer sink hands on the host of its settings) and
// chooses the first format set for a nonzero flag, else the second; the
// pixel size C is the chosen set's bytes per pixel. A filter hands each line
// it takes back to the band store and gets its output line from the next
// stage's GetLine.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ES_Types.h"
#include "SIF_Resource.h"

inline constexpr int32_t SIF_NO_PAGE = -999;

// The fields every SIF filter starts with.
struct SIF_ES_Filter {
    ES_FilterStage stage; // operations, then the next stage
    const ES_StageInfo* info;
    int32_t parameter;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    int32_t inputFormat;
    ES_FormatSet sets[2]; // first (flag set), second
    int32_t pageFlag;     // SIF_NO_PAGE between pages
    int32_t pageBits;
    const ES_PixelFormat* selected; // null between pages
    ES_PixelFormat rasterFormat;
    int32_t lines; // lines taken since StartRaster
    int32_t width;
    int32_t height;
    int32_t bpp; // C, set at StartRaster
    const SIF_ResourceHost* host;
    const char* module; // for the reports
    // Gives back the memory a filter takes per raster (EndPage and Destroy
    // call it too, for pages that failed before FinishRaster); may be null.
    void (*freeWork)(SIF_ES_Filter* f);
};

// The filter types of the printer sink.
inline constexpr uint32_t SIF_FILTER_TRAPPING = 0x3001;
inline constexpr uint32_t SIF_FILTER_EDGE_ENHANCE = 0x3002;
inline constexpr uint32_t SIF_FILTER_TONE_GAIN = 0x3003;
inline constexpr uint32_t SIF_FILTER_DIGITAL = 0x3004;
inline constexpr uint32_t SIF_FILTER_HALFTONE = 0x1000;

// Creation values of every SIF filter (those of SIF_CreateFilter and
// SIF_CreateHalftone).
struct SIF_FilterArgs {
    int32_t parameter;
    int32_t inputFormat;
    int32_t firstBits;
    const ES_PixelFormat* firstFormat;
    int32_t secondBits;
    const ES_PixelFormat* secondFormat;
    ES_Stage* next;
    ES_BandStore* store;
    SYS_OutputMemory* pool;
};

// Null (logged with the filter's creation line) when the input format is
// not one the filter takes, or without memory.
ES_Stage* SIF_ES_FilterTrapping_Create(const SIF_FilterArgs& args);
ES_Stage* SIF_ES_FilterEdgeEnhance_Create(const SIF_FilterArgs& args);
ES_Stage* SIF_ES_FilterTRC_Create(const SIF_FilterArgs& args);
ES_Stage* SIF_ES_FilterDigitalFilter_Create(const SIF_FilterArgs& args);
ES_Stage* SIF_ES_FilterHalftone_Create(const SIF_FilterArgs& args);
void SIF_ES_FilterTrapping_SetSlots(ES_Stage* filter);
void SIF_ES_FilterEdgeEnhance_SetSlots(ES_Stage* filter);
void SIF_ES_FilterTRC_SetSlots(ES_Stage* filter);
void SIF_ES_FilterDigitalFilter_SetSlots(ES_Stage* filter);
void SIF_ES_FilterHalftone_SetSlots(ES_Stage* filter);

// --- shared by the filters ---------------------------------------------------

// Takes a zeroed record of `bytes` from the output memory and fills the
// common fields; null (with "Fatal Error at <module>, <line>" when the input
// format does not fit the filter's accepted mask) on failure.
SIF_ES_Filter* SIF_ES_Filter_Create(size_t bytes, const ES_StageInfo* info,
                                    const SIF_FilterArgs& args, const char* module, int line);
// Installs StartPage, EndPage, FinishRaster (-1 unless every line came,
// else the next stage's), GetLine, the reserved slot, the refusals of
// PutLine and PutPlanes, and Destroy (next stage, then the record).
void SIF_ES_Filter_SetCommonSlots(ES_Stage* filter);
// StartRaster's common part: -1 without a chosen format or with a pixel size
// outside 1..4 (logged at `line`); keeps format, size and C, lines := 0.
int SIF_ES_Filter_BeginRaster(SIF_ES_Filter* f, int32_t width, int32_t height,
                              const ES_PixelFormat* format, int line);
// The next stage's line for the output, or null when it gives none or one
// without a pixel row.
ES_Line* SIF_ES_Filter_OutputLine(SIF_ES_Filter* f);
// Gives a taken line back to the band store and counts it.
void SIF_ES_Filter_Release(SIF_ES_Filter* f, ES_Line* line);
// Sets the line's raster mode from its spans (0 none, 1 one raster span,
// 2 raster among others).
void SIF_ES_Filter_MarkLine(ES_Line* line);
void SIF_ES_Filter_Fatal(const SIF_ES_Filter* f, int line);
// Writes `n` pixels of `c` bytes, each the colour's first c bytes.
void SIF_FillPixels(uint8_t* to, const uint8_t* colour, int32_t n, int32_t c);
ES_Stage* SIF_ES_Filter_Next(const SIF_ES_Filter* f);
// The filters' loops of 256-bit vectors run when the processor has AVX2
// and they are not turned off (the 128-bit loops stay for the others; the
// tests turn the wide ones off to reach the narrow ones).
void SIF_UseWideVectors(bool on);
bool SIF_WideVectorsInUse();
// Loops of 512-bit vectors run where the 256-bit ones would when the
// processor has AVX-512 F and BW and they are not turned off (the tests
// turn them off to reach the 256-bit loops).
void SIF_UseWidestVectors(bool on);
bool SIF_WidestVectorsInUse();

// --- the line ring of the window filters (trapping, edge enhancement) --------

// A run of one colour along a row (the colour's C bytes in `colour`), or a
// mixed run: raster pixels in runs too short to hold a one-colour window,
// gathered (its colour is not read).
struct SIF_Run {
    int32_t x0;
    int32_t x1;
    uint32_t colour;
    bool mixed = false;
};

// One line copy: its spans (raster payloads pointing into the copy's row)
// and a class word; a slot whose class word is 0 reads as a blank row. Its
// runs of one colour cover the row and the blank margins beside it.
struct SIF_RingSlot {
    ES_Line line; // edges and pixels (pixel 0 of the row) in the ring's work area
    uint32_t classWord;
    SIF_Run* runs;
    int32_t runCount; // -1 until a window filter asks for the runs
    // The row holds the raster pixels from the start; the solid spans are
    // written into it only when a window reads it (SIF_Ring_FillRows).
    bool filled;
};

struct SIF_Ring;
// Copies a line into the slot at the write index (its spans, and the raster
// pixels into the row; clears `filled`) and sets its class word.
typedef void (*SIF_RingStoreFn)(SIF_ES_Filter* f, const ES_Line* line, SIF_RingSlot* slot);
// Hands on the middle line (filtered unless `filter` is false); the ring
// advances its middle after it.
typedef int (*SIF_RingProcessFn)(SIF_ES_Filter* f, bool filter);

struct SIF_Ring {
    uint8_t* work;
    const uint8_t* blank; // pixel 0 of a zero row with the slots' margins
    int32_t pad;          // blank pixels beside each row
    int32_t bpp;          // C
    int32_t width;        // pixels of a row
    int32_t shortRun;     // raster runs of at most this many pixels are mixed
    SIF_Run blankRun;     // the one run of a blank row
    SIF_RingSlot slots[5];
    int32_t size;   // slots in use (up to 5)
    int32_t lag;    // lines held before the first goes on
    int32_t writeIndex;
    int32_t middle;
    int32_t received;
    int32_t handed;
    SIF_RingStoreFn store;
    SIF_RingProcessFn process;
};

// Takes one zeroed work area for `size` slots of `width` edges and rows of
// `rowBytes` (pixel 0 at `margin` bytes into each row) and a blank row; -1
// without memory.
int SIF_Ring_Start(SIF_ES_Filter* f, SIF_Ring* ring, int32_t size, size_t rowBytes, size_t margin);
void SIF_Ring_Free(SIF_ES_Filter* f, SIF_Ring* ring);
// Row of slot `middle + offset` (the blank row for a slot of class 0).
const uint8_t* SIF_Ring_Row(const SIF_Ring* ring, int32_t offset);
// Writes the solid spans of the slots middle - h .. middle + h into their
// rows (once a slot): a window filter calls it before it reads the rows, so
// lines that need no window never write theirs.
void SIF_Ring_FillRows(SIF_Ring* ring, int32_t h, int32_t c);
// Runs of slot `middle + offset` (the blank run for a slot of class 0),
// made from its spans the first time they are asked for.
const SIF_Run* SIF_Ring_Runs(SIF_Ring* ring, int32_t offset, int32_t* count);

// Calls emit(u, v) for every maximal part [u, v] of [from, to] over which
// each of the `rows` run lists holds `colour` from x - h to x + h.
// cursors[k] is where the search of list k starts; it only moves on, so
// along one line the calls must come with `from` never moving back.
template <typename Emit>
void SIF_UniformParts(const SIF_Run* const* runs, const int32_t* counts, int32_t* cursors,
                      int32_t rows, int32_t h, uint32_t colour, int32_t from, int32_t to,
                      Emit emit) {
    if (from > to) {
        return;
    }
    if (rows == 0) {
        emit(from, to);
        return;
    }
    const SIF_Run* r = runs[0];
    const int32_t n = counts[0];
    // The first run that reaches x + h for some x >= from.
    int32_t i = cursors[0];
    while (i < n && r[i].x1 < from + h) {
        ++i;
    }
    cursors[0] = i;
    for (; i < n && r[i].x0 + h <= to; ++i) {
        if (r[i].colour == colour && !r[i].mixed) {
            const int32_t u = from > r[i].x0 + h ? from : r[i].x0 + h;
            const int32_t v = to < r[i].x1 - h ? to : r[i].x1 - h;
            SIF_UniformParts(runs + 1, counts + 1, cursors + 1, rows - 1, h, colour, u, v, emit);
        }
    }
}

// Walks pixels x0..x1 of a middle row whose runs are `middle` (*run: the
// run to start looking from, advanced in place; cursors: those of the
// other rows' lists, see SIF_UniformParts; all zero at the line's start):
// parts whose window (the middle run shrunk by h, and the other rows' runs)
// is one colour go to uniform(u, v, colour), the pixels between them to
// window(u, v). A run whose colour gives a result without its window
// (fixed(colour) true) goes to uniform whole.
template <typename Fixed, typename Uniform, typename Window>
void SIF_SpanParts(const SIF_Run* middle, int32_t* run, const SIF_Run* const* runs,
                   const int32_t* counts, int32_t* cursors, int32_t rows, int32_t h, int32_t x0,
                   int32_t x1, Fixed fixed, Uniform uniform, Window window) {
    for (int32_t x = x0; x <= x1;) {
        while (middle[*run].x1 < x) {
            ++*run;
        }
        const SIF_Run& r = middle[*run];
        const int32_t end = x1 < r.x1 ? x1 : r.x1;
        if (r.mixed) {
            window(x, end);
            x = end + 1;
            continue;
        }
        if (fixed(r.colour)) {
            uniform(x, end, r.colour);
            x = end + 1;
            continue;
        }
        int32_t next = x;
        SIF_UniformParts(runs, counts, cursors, rows, h, r.colour, x > r.x0 + h ? x : r.x0 + h,
                         end < r.x1 - h ? end : r.x1 - h, [&](int32_t u, int32_t v) {
                             window(next, u - 1);
                             uniform(u, v, r.colour);
                             next = v + 1;
                         });
        window(next, end);
        x = end + 1;
    }
}

// A line's runs of one colour (C bytes) whatever their spans and tags,
// with `pad` pixels of colour 0 beside it when pad > 0; the count. Runs of
// raster pixels no longer than `shortRun` join into mixed runs (a window of
// 2 shortRun + 1 pixels or more finds no one-colour part in them). Room for
// width + 2 runs.
int32_t SIF_MakeRuns(const ES_Line* line, int32_t c, int32_t width, int32_t pad, int32_t shortRun,
                     SIF_Run* runs);
// The first c bytes at p as a word.
inline uint32_t SIF_ColourOf(const uint8_t* p, int32_t c) {
    uint32_t v = 0;
    if (c == 4) {
        std::memcpy(&v, p, 4);
    } else {
        std::memcpy(&v, p, size_t(c));
    }
    return v;
}

// The first k of s..n - 4 where the four-byte pixels k..k + 3 at px are
// alike, or n when there is none.
int32_t SIF_FirstRunOf4(const uint8_t* px, int32_t s, int32_t n);

// Results of a window filter for pixels whose window is one colour, kept
// for the last few colours met (text alternates two or three colours, so
// one entry would be worked out again at every change).
template <typename Value> struct SIF_UniformCache {
    static constexpr int32_t kSize = 8;
    uint32_t colours[kSize];
    Value values[kSize];
    bool valid[kSize];
    void Clear() {
        for (bool& v : valid) {
            v = false;
        }
    }
    // The value for `colour`, made by make(colour) when it is not kept.
    template <typename Make> const Value& Get(uint32_t colour, Make make) {
        const uint32_t slot = ((colour * 0x9E3779B1u) >> 29) & (kSize - 1);
        if (!valid[slot] || colours[slot] != colour) {
            values[slot] = make(colour);
            colours[slot] = colour;
            valid[slot] = true;
        }
        return values[slot];
    }
};

// The output spans of a window filter's middle line, piece by piece: solid
// pieces of a colour, and raster pieces whose pixels the caller writes into
// the line's row. Neighbouring pieces of one kind, tag and colour join.
// Window pixels the filter left as they were (Kept, their value written
// into the row too) join a solid piece of their colour beside them, or
// make one when at least kKeptSolid of one colour stand together; fewer
// between changed pixels stay in the raster, so a photograph is not cut
// into pieces of a pixel or two. Finish hands on what is held.
struct SIF_PieceWriter {
    static constexpr int32_t kKeptSolid = 4;
    ES_Line* out;
    int32_t c;
    // Kept pixels not yet placed (none while keptTo < keptFrom).
    int32_t keptTag = 0;
    int32_t keptFrom = 0;
    int32_t keptTo = -1;
    uint32_t keptColour = 0;

    void Solid(int32_t tag, int32_t x0, int32_t x1, uint32_t colour);
    void Raster(int32_t tag, int32_t x0, int32_t x1) {
        // The common case of a window: the pixel after the last raster piece.
        if (keptTo < keptFrom && out->edgeCount > 0 && x0 <= x1) {
            ES_Edge& last = out->edges[out->edgeCount - 1];
            if (last.flags == (tag | ES_FLAG_RASTER) && last.x1 + 1 == x0) {
                last.x1 = int16_t(x1);
                return;
            }
        }
        RasterPiece(tag, x0, x1);
    }
    void Kept(int32_t tag, int32_t x, uint32_t colour) {
        if (keptFrom <= keptTo) {
            if (keptTag == tag && keptColour == colour && keptTo + 1 == x) {
                keptTo = x;
                return;
            }
            // The common case of a photograph: the few kept pixels held join
            // the raster piece before them (as PlaceKept would place them).
            if (keptTo - keptFrom + 1 < kKeptSolid && out->edgeCount > 0) {
                ES_Edge& last = out->edges[out->edgeCount - 1];
                if (last.flags == (keptTag | ES_FLAG_RASTER) && last.x1 + 1 == keptFrom) {
                    last.x1 = int16_t(keptTo);
                    keptTag = tag;
                    keptFrom = keptTo = x;
                    keptColour = colour;
                    return;
                }
            }
        }
        StartKept(tag, x, colour);
    }
    // Kept(tag, x + i, pixel i) for the n four-byte pixels at px, in order.
    // While the pixels held (fewer than kKeptSolid, all of this range) stand
    // just after a raster piece of their tag, every run of like pixels
    // shorter than kKeptSolid that ends moves into that piece and the last
    // one is held: the range goes on in one step up to the next run of
    // kKeptSolid like pixels (rare in a photograph's noise).
    void KeptRange(int32_t tag, int32_t x, int32_t n, const uint8_t* px) {
        auto colour = [px](int32_t i) { return SIF_ColourOf(px + size_t(i) * 4, 4); };
        int32_t i = 0;
        while (i < n) {
            Kept(tag, x + i, colour(i));
            ++i;
            if (i >= n || keptFrom < x || keptTag != tag || keptTo - keptFrom + 1 >= kKeptSolid ||
                out->edgeCount == 0) {
                continue;
            }
            ES_Edge& last = out->edges[out->edgeCount - 1];
            if (last.flags != (tag | ES_FLAG_RASTER) || last.x1 + 1 != keptFrom) {
                continue;
            }
            // The held pixels are s..i - 1; no run of kKeptSolid starts
            // after s and before i (it would hold them all).
            const int32_t s = keptFrom - x;
            const int32_t q = SIF_FirstRunOf4(px, s, n);
            if (q == s) {
                continue; // the held pixels start a solid piece: pixel by pixel
            }
            if (q < n) {
                last.x1 = int16_t(x + q - 1);
                keptFrom = keptTo = x + q;
                keptColour = colour(q);
                i = q + 1;
                continue;
            }
            int32_t r = n - 1;
            while (r > s && colour(r - 1) == colour(n - 1)) {
                --r;
            }
            last.x1 = int16_t(x + r - 1);
            keptFrom = x + r;
            keptTo = x + n - 1;
            keptColour = colour(n - 1);
            i = n;
        }
    }
    // Hands on what is held.
    void Finish() {
        if (keptFrom <= keptTo) {
            PlaceKept();
        }
    }

  private:
    void RasterPiece(int32_t tag, int32_t x0, int32_t x1);
    void StartKept(int32_t tag, int32_t x, uint32_t colour);
    void PlaceKept();
    void AddSolid(int32_t tag, int32_t x0, int32_t x1, uint32_t colour);
    void AddRaster(int32_t tag, int32_t x0, int32_t x1);
};
// PutLine of a window filter: lines beyond the height go straight back;
// a line is stored and, once `lag` lines came before it, the middle line is
// processed; the input line goes back to the band store.
int SIF_Ring_PutLine(SIF_ES_Filter* f, SIF_Ring* ring, ES_Line* line);
// Hands on the lines still held (rows below the page blank); filtered only
// when at least `lag` lines came.
int SIF_Ring_Flush(SIF_ES_Filter* f, SIF_Ring* ring);
