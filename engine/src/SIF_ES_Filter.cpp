// What the SIF filters share (see SIF_ES_Filters.h).
#include "SIF_ES_Filters.h"

#include <atomic>
#include <cstring>
#if defined(__SSE2__)
// GCC 12's AVX-512 intrinsics leave their unused operands uninitialised on
// purpose, which -W(maybe-)uninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace {

// Both switches start on and are read and written relaxed, since neither one guards other data. A
// switch only permits a width: the processor must support it as well before the vectors are used.
std::atomic<bool> gUseWideVectors{true};
std::atomic<bool> gUseWidestVectors{true};

// The processor is asked once, on the first call, and the answer is kept in a function static, so
// later calls cost little more than a load.
bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
#else
    return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    return has;
#else
    return false;
#endif
}

// The cast holds only while the ES_Stage is the first thing in SIF_ES_Filter and the stage was
// made as part of a filter.
SIF_ES_Filter* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_Filter*>(s);
}

// A non-zero flag selects sets[0], zero selects sets[1]. `selected` then points into the filter
// itself, and SIF_ES_Filter_BeginRaster refuses to start until it has been set here.
int StartPage(ES_Stage* s, int32_t flag, const ES_PageRecord* record) {
    SIF_ES_Filter* f = Self(s);
    f->pageFlag = flag;
    const ES_FormatSet& set = f->sets[flag != 0 ? 0 : 1];
    f->pageBits = set.bitsPerComponent;
    f->selected = &set.format;
    // The sink hands the engine's resource host in the record's place.
    f->host = reinterpret_cast<const SIF_ResourceHost*>(record);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartPage(next, flag, record);
}

// freeWork can run here and again in Destroy, so a filter's version must cope with work that is
// already gone, as SIF_Ring_Free does. Clearing `selected` makes a raster begun outside a page
// fail.
int EndPage(ES_Stage* s, int32_t word) {
    SIF_ES_Filter* f = Self(s);
    // A page that failed before FinishRaster gives its work memory back here.
    if (f->freeWork != nullptr) {
        f->freeWork(f);
    }
    f->pageFlag = SIF_NO_PAGE;
    f->selected = nullptr;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->EndPage(next, word);
}

// `lines` counts what went through SIF_ES_Filter_Release since SIF_ES_Filter_BeginRaster. With a
// height of 100 and 99 lines released this returns -1, and the next stage is not told to finish.
int FinishRaster(ES_Stage* s) {
    SIF_ES_Filter* f = Self(s);
    if (f->lines != f->height) {
        return -1;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

// The order matters: freeWork needs the filter and its pool, and `next` has to be read before the
// filter's own memory is given back. The stages after this one are destroyed along with it.
int Destroy(ES_Stage* s) {
    SIF_ES_Filter* f = Self(s);
    if (f->freeWork != nullptr) {
        f->freeWork(f);
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    if (next != nullptr) {
        next->Destroy(next);
    }
    SYS_OutputFree(f->pool, f);
    return 0;
}

} // namespace

// A count of zero or less writes nothing for one or four components. The four-byte case goes
// through memcpy because `colour` and `to` need not be aligned for a uint32_t.
void SIF_FillPixels(uint8_t* to, const uint8_t* colour, int32_t n, int32_t c) {
    if (c == 4) {
        uint32_t v;
        std::memcpy(&v, colour, 4);
        for (int32_t i = 0; i < n; ++i) {
            std::memcpy(to + 4 * size_t(i), &v, 4);
        }
    } else if (c == 1) {
        // Without the clamp a negative n would turn into a huge size_t.
        std::memset(to, colour[0], size_t(n > 0 ? n : 0));
    } else {
        ES_FillPixels(to, colour, n, c);
    }
}

void SIF_UseWideVectors(bool on) {
    gUseWideVectors.store(on, std::memory_order_relaxed);
}

// SIF_FirstRunOf4 and SIF_MakeRuns ask this once per call, so a changed switch takes effect from
// their next call, not in the middle of a scan.
bool SIF_WideVectorsInUse() {
    return gUseWideVectors.load(std::memory_order_relaxed) && HasAvx2();
}

void SIF_UseWidestVectors(bool on) {
    gUseWidestVectors.store(on, std::memory_order_relaxed);
}

// Turning the wide vectors off turns these off too, whatever their own switch says.
bool SIF_WidestVectorsInUse() {
    return gUseWidestVectors.load(std::memory_order_relaxed) && SIF_WideVectorsInUse() &&
           HasAvx512();
}

namespace {

bool Like4(const uint8_t* px, int32_t a, int32_t b) {
    return SIF_ColourOf(px + size_t(a) * 4, 4) == SIF_ColourOf(px + size_t(b) * 4, 4);
}

#if defined(__SSE2__)
// Bit j set when pixels k + j .. k + j + 3 are alike (j < 4).
inline uint32_t RunsOf4At(const uint8_t* px, int32_t k) {
    const uint8_t* q = px + size_t(k) * 4;
    auto at = [q](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * i));
    };
    // The four loads start one pixel apart and together read pixels k .. k + 6, so the caller must
    // make sure that k + 7 <= n.
    const __m128i a = at(0), b = at(1), c = at(2), d = at(3);
    const __m128i like = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, b), _mm_cmpeq_epi32(b, c)),
                                       _mm_cmpeq_epi32(c, d));
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(like)));
}

// Eight places a step while k + 11 <= n; the first k not looked at, or
// (through *found) the place of a run.
__attribute__((target("avx2"))) int32_t RunsOf4Wide(const uint8_t* px, int32_t k, int32_t n,
                                                    bool* found) {
    // The last load covers pixels k + 3 .. k + 10, hence the 11. With n = 20 and k = 0 the steps
    // at 0 and 8 are taken, and 16 is left to the narrower loops.
    for (; k + 11 <= n; k += 8) {
        const uint8_t* q = px + size_t(k) * 4;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 12));
        const __m256i like =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(a, b), _mm256_cmpeq_epi32(b, c)),
                             _mm256_cmpeq_epi32(c, d));
        const uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(like)));
        if (bits != 0) {
            *found = true;
            // The lowest set bit is the leftmost place, so the first run is the one reported even
            // when several begin in the same step.
            return k + __builtin_ctz(bits);
        }
    }
    *found = false;
    return k;
}
#endif

} // namespace

// Gives the first place at or after s where four pixels in a row are alike, or n if there is none.
// Each loop takes over where the wider one stopped, so the result is the same with or without
// vectors. With s = 0, n = 20 and a run at 13 .. 16, the wide step at 8 sets bit 5 and 13 is
// returned.
int32_t SIF_FirstRunOf4(const uint8_t* px, int32_t s, int32_t n) {
    int32_t k = s;
#if defined(__SSE2__)
    if (SIF_WideVectorsInUse()) {
        bool found = false;
        k = RunsOf4Wide(px, k, n, &found);
        if (found) {
            return k;
        }
    }
    for (; k + 7 <= n; k += 4) {
        const uint32_t bits = RunsOf4At(px, k);
        if (bits != 0) {
            return k + __builtin_ctz(bits);
        }
    }
#endif
    // After the vector loop at most three places are left, those from k to n - 4. Without SSE2
    // this loop does the whole search.
    for (; k + 3 < n; ++k) {
        if (Like4(px, k, k + 1) && Like4(px, k + 1, k + 2) && Like4(px, k + 2, k + 3)) {
            return k;
        }
    }
    return n;
}

ES_Stage* SIF_ES_Filter_Next(const SIF_ES_Filter* f) {
    return f->stage.next;
}

// This only logs. It does not stop anything, so the caller still has to return its own failure.
void SIF_ES_Filter_Fatal(const SIF_ES_Filter* f, int line) {
    ES_LogMessage(f->pool, "Fatal Error at %s, %d\n", f->module, line);
}

// `bytes` is the size of the whole concrete filter, which must begin with a SIF_ES_Filter. On
// failure the result is null and a.next is left untouched, so it remains the caller's to destroy.
// The caller also has to install the slots, since none are set here.
SIF_ES_Filter* SIF_ES_Filter_Create(size_t bytes, const ES_StageInfo* info,
                                    const SIF_FilterArgs& a, const char* module, int line) {
    if (a.firstFormat == nullptr || a.secondFormat == nullptr || a.next == nullptr) {
        return nullptr;
    }
    void* memory = SYS_OutputAlloc(a.pool, bytes);
    if (memory == nullptr) {
        return nullptr;
    }
    // Zeroing the whole block leaves freeWork null, which EndPage and Destroy take to mean that
    // there is no work memory, and it gives the concrete filter's own fields a known start.
    std::memset(memory, 0, bytes);
    auto* f = static_cast<SIF_ES_Filter*>(memory);
    f->pool = a.pool;
    f->module = module;
    if ((a.inputFormat & info->input) == 0) {
        SIF_ES_Filter_Fatal(f, line);
        SYS_OutputFree(a.pool, memory);
        return nullptr;
    }
    f->stage.next = a.next;
    f->info = info;
    f->parameter = a.parameter;
    f->store = a.store;
    f->inputFormat = a.inputFormat;
    // The formats are copied, so the caller's may go afterwards. `info`, `store` and `module` are
    // kept as pointers and must outlive their use by the filter.
    f->sets[0] = {a.firstBits, 0, *a.firstFormat};
    f->sets[1] = {a.secondBits, 0, *a.secondFormat};
    f->pageFlag = SIF_NO_PAGE;
    f->pageBits = SIF_NO_PAGE;
    f->selected = nullptr;
    return f;
}

// PutLine and PutPlanes get the refusing versions, so a filter has to install its own after this
// call; set earlier, they would be overwritten.
void SIF_ES_Filter_SetCommonSlots(ES_Stage* s) {
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->FinishRaster = FinishRaster;
    s->GetLine = ES_Stage_ForwardGetLine;
    s->Reserved = ES_Stage_ForwardReserved;
    s->PutLine = ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->Destroy = Destroy;
}

// Needs StartPage to have chosen a format. A height of 0 is accepted, a width of 0 is not, and
// with a band store the width may not exceed the store's. Resetting `lines` here is what lets
// FinishRaster check this raster alone.
int SIF_ES_Filter_BeginRaster(SIF_ES_Filter* f, int32_t width, int32_t height,
                              const ES_PixelFormat* format, int line) {
    if (f->selected == nullptr) {
        return -1;
    }
    const int32_t c = f->selected->bytesPerPixel;
    // The filters keep at most four components (and coefficients for four).
    if (c < 1 || c > 4 || width <= 0 || height < 0 ||
        (f->store != nullptr && width > f->store->width)) {
        SIF_ES_Filter_Fatal(f, line);
        return -1;
    }
    if (format != nullptr) {
        f->rasterFormat = *format;
    }
    f->width = width;
    f->height = height;
    f->bpp = c;
    f->lines = 0;
    return 0;
}

// The line is borrowed from the next stage. Null means there is nothing to write to and nothing
// for the caller to release.
ES_Line* SIF_ES_Filter_OutputLine(SIF_ES_Filter* f) {
    ES_Stage* next = SIF_ES_Filter_Next(f);
    ES_Line* out = next->GetLine(next);
    if (out == nullptr) {
        return nullptr;
    }
    if (out->pixels == nullptr) {
        // Not ours to keep: it goes back where it came from.
        if (f->store != nullptr) {
            ES_BandStore_ReleaseLine(f->store, out);
        }
        return nullptr;
    }
    return out;
}

// Counts the line as well as giving it back, so it must be called exactly once for each input line
// of the raster, failed ones included, or FinishRaster's check against the height goes wrong.
void SIF_ES_Filter_Release(SIF_ES_Filter* f, ES_Line* line) {
    line->edgeCount = 0;
    if (f->store != nullptr) {
        ES_BandStore_ReleaseLine(f->store, line);
    }
    f->lines += 1;
}

void SIF_ES_Filter_MarkLine(ES_Line* line) {
    int32_t raster = 0;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        raster += (line->edges[i].flags & ES_FLAG_RASTER) != 0 ? 1 : 0;
    }
    // 0 means no raster edge, 1 a line that is one raster edge and nothing else, 2 any other mix.
    // Three edges with one raster among them give 2; a line without edges gives 0.
    line->rasterMode = raster == 0 ? 0 : (raster == 1 && line->edgeCount == 1) ? 1 : 2;
}

// Makes one allocation hold everything: for each slot its edges, runs and pixel row, then one
// blank row at the end. Any earlier work is freed first, which also resets the slots and counters.
// The lag, shortRun and the callbacks are not set here.
int SIF_Ring_Start(SIF_ES_Filter* f, SIF_Ring* ring, int32_t size, size_t rowBytes,
                   size_t margin) {
    SIF_Ring_Free(f, ring);
    // Rows keep the edge arrays behind them aligned.
    rowBytes = (rowBytes + 7) & ~size_t(7);
    const size_t edgeBytes = size_t(f->width) * sizeof(ES_Edge);
    // In the worst case each pixel is a run of its own; the two extra entries are for the padding
    // on the left and right. Rounding up to eight keeps what follows aligned.
    const size_t runBytes = (size_t(f->width + 2) * sizeof(SIF_Run) + 7) & ~size_t(7);
    const size_t bytes = size_t(size) * (edgeBytes + rowBytes + runBytes) + rowBytes;
    ring->work = static_cast<uint8_t*>(SYS_OutputAlloc(f->pool, bytes));
    if (ring->work == nullptr) {
        return -1;
    }
    // Only the rows start zeroed (their margins and the blank row are read
    // as blank pixels); a slot's spans and runs are written before they are
    // read, so the larger part of the area is left as it comes.
    uint8_t* at = ring->work;
    for (int32_t i = 0; i < size; ++i) {
        ring->slots[i].line.edges = reinterpret_cast<ES_Edge*>(at);
        at += edgeBytes;
        ring->slots[i].runs = reinterpret_cast<SIF_Run*>(at);
        at += runBytes;
        std::memset(at, 0, rowBytes);
        // Pixel 0 lies `margin` bytes into the row, so a filter may read to the left of it.
        // rowBytes therefore has to include the margins.
        ring->slots[i].line.pixels = at + margin;
        at += rowBytes;
    }
    std::memset(at, 0, rowBytes);
    ring->blank = at + margin;
    ring->size = size;
    // The margin is given in bytes and the pad in pixels: 16 bytes at 4 per pixel make a pad of 4,
    // and the blank run then goes from -4 to width + 3.
    ring->pad = int32_t(margin / size_t(f->bpp));
    ring->bpp = f->bpp;
    ring->width = f->width;
    ring->blankRun = SIF_Run{-ring->pad, f->width + ring->pad - 1, 0};
    return 0;
}

#if defined(__SSE2__)
namespace {

// SIF_MakeRuns' scan eight places a step while s + 9 <= last: the first
// place s where some of s .. s + 7 may start a run (a pixel like the next,
// or with `pairs` two like the next), raster pixel x0 at p.
__attribute__((target("avx2"))) int32_t NoRunStartsTo(const uint8_t* p, int32_t x0, int32_t s,
                                                      int32_t last, bool pairs) {
    // `last` is inclusive, and with `pairs` the third load reaches pixel s + 9. The result is only
    // the start of a block of eight; the caller's narrower loops find the exact place.
    for (; s + 9 <= last; s += 8) {
        const uint8_t* q = p + size_t(s - x0) * 4;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 4));
        __m256i like = _mm256_cmpeq_epi32(a, b);
        if (pairs) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 8));
            like = _mm256_and_si256(like, _mm256_cmpeq_epi32(b, c));
        }
        if (!_mm256_testz_si256(like, like)) {
            break;
        }
    }
    return s;
}

} // namespace
#endif

// Turns a line's edges into runs that cover -pad .. width + pad - 1 without gaps. Raster runs no
// longer than shortRun become `mixed`, while solid edges keep their colour however short they are.
// With shortRun 2, raster pixels AAABCCDDD give A at 0 .. 2, mixed at 3 .. 5 and D at 6 .. 8.
int32_t SIF_MakeRuns(const ES_Line* line, int32_t c, int32_t width, int32_t pad, int32_t shortRun,
                     SIF_Run* runs) {
    int32_t n = 0;
#if defined(__SSE2__)
    const bool wide = c == 4 && SIF_WideVectorsInUse();
#endif
    // Neighbours of equal colour become one run, across edges and padding too. With width 10 and
    // pad 2, a single edge of colour 0 gives one run from -2 to 11.
    auto add = [&](int32_t x0, int32_t x1, uint32_t colour) {
        if (n > 0 && !runs[n - 1].mixed && runs[n - 1].colour == colour) {
            runs[n - 1].x1 = x1;
        } else {
            runs[n++] = SIF_Run{x0, x1, colour};
        }
    };
    if (pad > 0) {
        add(-pad, -1, 0);
    }
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            add(e.x0, e.x1, SIF_ColourOf(e.paint.colour, c));
            continue;
        }
        const uint8_t* p = e.paint.pixels;
        for (int32_t x = e.x0; x <= e.x1;) {
            if (c == 4 && shortRun >= 1 && x > e.x0 && n > 0) {
                // A stretch of runs no longer than shortRun (noise in a
                // photograph): all mixed. Pixel x differs from the one
                // before it (a run ended there), so no run in the stretch
                // joins a run of one colour before it.
                auto at = [&](int32_t i) { return SIF_ColourOf(p + size_t(i - e.x0) * 4, 4); };
                int32_t s = x;
                for (;;) {
#if defined(__SSE2__)
                    // Four places at a time where no run starts: no pixel
                    // like the next (or, when runs of two are short, no
                    // two like the next); eight with the wide vectors.
                    const bool pairs = shortRun >= 2;
                    if (wide) {
                        s = NoRunStartsTo(p, e.x0, s, e.x1, pairs);
                    }
                    // With `pairs` the third load reads up to pixel s + 5, and e.x1 is the last
                    // pixel of the edge, so this bound keeps the loads inside it.
                    while (s + 5 <= e.x1) {
                        const uint8_t* q = p + size_t(s - e.x0) * 4;
                        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
                        const __m128i b =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4));
                        __m128i like = _mm_cmpeq_epi32(a, b);
                        if (pairs) {
                            const __m128i c =
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
                            like = _mm_and_si128(like, _mm_cmpeq_epi32(b, c));
                        }
                        if (_mm_movemask_epi8(like) != 0) {
                            break;
                        }
                        s += 4;
                    }
#endif
                    while (s < e.x1 && at(s) != at(s + 1)) {
                        ++s;
                    }
                    // If s stops on the last pixel, that pixel is left to the general code below,
                    // which adds it to the mixed run. After a short run s can also be e.x1 + 1,
                    // and then the whole rest of the edge is mixed.
                    if (s >= e.x1) {
                        break;
                    }
                    // A run of two or more from s.
                    int32_t end = s + 2;
                    while (end <= e.x1 && at(end) == at(s)) {
                        ++end;
                    }
                    if (end - s > shortRun) {
                        break; // a run of one colour: the stretch ends before it
                    }
                    s = end;
                }
                if (s > x) {
                    if (runs[n - 1].mixed) {
                        runs[n - 1].x1 = s - 1;
                    } else {
                        runs[n++] = SIF_Run{x, s - 1, 0, true};
                    }
                    x = s;
                    continue;
                }
            }
            const uint32_t colour = SIF_ColourOf(p + size_t(x - e.x0) * c, c);
            int32_t end = x + 1;
            while (end <= e.x1 && SIF_ColourOf(p + size_t(end - e.x0) * c, c) == colour) {
                ++end;
            }
            // A short run still counts as solid when it continues the colour of the run before it,
            // as when a solid edge is followed by a raster edge that begins with the same colour.
            if (end - x > shortRun || (n > 0 && !runs[n - 1].mixed && runs[n - 1].colour == colour)) {
                add(x, end - 1, colour);
            } else if (n > 0 && runs[n - 1].mixed) {
                runs[n - 1].x1 = end - 1;
            } else {
                runs[n++] = SIF_Run{x, end - 1, 0, true};
            }
            x = end;
        }
    }
    if (pad > 0) {
        add(width, width + pad - 1, 0);
    }
    return n;
}

// Runs are made on first request and kept until the slot takes another line. Adding twice the size
// keeps the index from going negative: with size 5, middle 1 and offset -3 it is 8 % 5 = 3.
const SIF_Run* SIF_Ring_Runs(SIF_Ring* ring, int32_t offset, int32_t* count) {
    SIF_RingSlot& s = ring->slots[(ring->middle + offset + 2 * ring->size) % ring->size];
    if (s.classWord == 0) {
        *count = 1;
        return &ring->blankRun;
    }
    if (s.runCount < 0) {
        s.runCount =
            SIF_MakeRuns(&s.line, ring->bpp, ring->width, ring->pad, ring->shortRun, s.runs);
    }
    *count = s.runCount;
    return s.runs;
}

// Pieces must come from left to right. Kept pixels that touch this piece and share its tag and
// colour are absorbed: pixel 5 kept, then a piece 6 .. 9, gives one edge 5 .. 9. Otherwise they
// are placed first, so the edges stay in order.
void SIF_PieceWriter::Solid(int32_t tag, int32_t x0, int32_t x1, uint32_t colour) {
    if (x1 < x0) {
        return;
    }
    if (keptFrom <= keptTo) {
        if (keptTag == tag && keptColour == colour && keptTo + 1 == x0) {
            x0 = keptFrom; // the kept pixels lead into this piece
            keptTo = keptFrom - 1;
        } else {
            PlaceKept();
        }
    }
    AddSolid(tag, x0, x1, colour);
}

void SIF_PieceWriter::RasterPiece(int32_t tag, int32_t x0, int32_t x1) {
    if (x1 < x0) {
        return;
    }
    PlaceKept();
    AddRaster(tag, x0, x1);
}

// Holds one pixel back until it is known what follows, because a solid edge for so little may not
// be worth having. The last kept pixels of a line need a PlaceKept call, or they are lost.
void SIF_PieceWriter::StartKept(int32_t tag, int32_t x, uint32_t colour) {
    PlaceKept();
    keptTag = tag;
    keptFrom = keptTo = x;
    keptColour = colour;
}

// Kept pixels become solid if there are at least kKeptSolid of them or they continue the solid
// edge before them; otherwise they go out as raster. Their values must therefore be in out->pixels
// already, as AddRaster only points there.
void SIF_PieceWriter::PlaceKept() {
    if (keptTo < keptFrom) {
        return;
    }
    const int32_t x0 = keptFrom, x1 = keptTo;
    keptTo = keptFrom - 1;
    bool solid = x1 - x0 + 1 >= kKeptSolid;
    if (!solid && out->edgeCount > 0) {
        const ES_Edge& last = out->edges[out->edgeCount - 1];
        // Equal flags show that the last edge is a solid one with this tag, so its paint is a
        // colour and not a pixel pointer. The colour may only be read after that test.
        solid = last.flags == keptTag && last.x1 + 1 == x0 &&
                SIF_ColourOf(last.paint.colour, c) == keptColour;
    }
    if (solid) {
        AddSolid(keptTag, x0, x1, keptColour);
    } else {
        AddRaster(keptTag, x0, x1);
    }
}

void SIF_PieceWriter::AddSolid(int32_t tag, int32_t x0, int32_t x1, uint32_t colour) {
    if (out->edgeCount > 0) {
        ES_Edge& last = out->edges[out->edgeCount - 1];
        if (last.flags == tag && last.x1 + 1 == x0 && SIF_ColourOf(last.paint.colour, c) == colour) {
            last.x1 = int16_t(x1);
            return;
        }
    }
    ES_Edge& e = out->edges[out->edgeCount++];
    // Positions are stored in 16 bits, so x1 must not exceed 32767. The colour is zeroed first
    // because the copy sets only c bytes of it.
    e = ES_Edge{tag, int16_t(x0), int16_t(x1), {{0, 0, 0, 0}}};
    std::memcpy(e.paint.colour, &colour, size_t(c));
}

void SIF_PieceWriter::AddRaster(int32_t tag, int32_t x0, int32_t x1) {
    if (out->edgeCount > 0) {
        ES_Edge& last = out->edges[out->edgeCount - 1];
        // Extending the edge needs no new pointer: pixel x lies at out->pixels + x * c, so
        // touching pieces are also contiguous in memory.
        if (last.flags == (tag | ES_FLAG_RASTER) && last.x1 + 1 == x0) {
            last.x1 = int16_t(x1);
            return;
        }
    }
    ES_Edge& e = out->edges[out->edgeCount++];
    e.flags = tag | ES_FLAG_RASTER;
    e.x0 = int16_t(x0);
    e.x1 = int16_t(x1);
    e.paint.pixels = out->pixels + size_t(x0) * size_t(c);
}

void SIF_Ring_Free(SIF_ES_Filter* f, SIF_Ring* ring) {
    if (ring->work != nullptr) {
        SYS_OutputFree(f->pool, ring->work);
    }
    ring->work = nullptr;
    ring->blank = nullptr;
    // A classWord of 0 marks a blank row, so after this the rows above the first line of a raster
    // read as blank without special handling.
    std::memset(ring->slots, 0, sizeof(ring->slots));
    ring->writeIndex = ring->middle = ring->received = ring->handed = 0;
}

// Writes the solid edges of rows middle - h .. middle + h out as pixels. Raster edges are skipped,
// so their pixels must already be in the row. `filled` saves repeating this as the window moves,
// and it must be false again when a slot takes a new line; SIF_Ring_PutLine does not clear it
// itself.
void SIF_Ring_FillRows(SIF_Ring* ring, int32_t h, int32_t c) {
    for (int32_t j = -h; j <= h; ++j) {
        SIF_RingSlot& s = ring->slots[(ring->middle + j + 2 * ring->size) % ring->size];
        if (s.classWord == 0 || s.filled) {
            continue;
        }
        for (int32_t i = 0; i < s.line.edgeCount; ++i) {
            const ES_Edge& e = s.line.edges[i];
            if ((e.flags & ES_FLAG_RASTER) == 0) {
                SIF_FillPixels(s.line.pixels + size_t(e.x0) * size_t(c), e.paint.colour,
                               e.x1 - e.x0 + 1, c);
            }
        }
        s.filled = true;
    }
}

// The pointer is to pixel 0 of the row. Solid stretches are valid only once SIF_Ring_FillRows has
// covered this offset.
const uint8_t* SIF_Ring_Row(const SIF_Ring* ring, int32_t offset) {
    const SIF_RingSlot& s = ring->slots[(ring->middle + offset + 2 * ring->size) % ring->size];
    return s.classWord == 0 ? ring->blank : s.line.pixels;
}

namespace {

// The window moves on even if the callback fails, so a failed line is not tried again.
int ProcessMiddle(SIF_ES_Filter* f, SIF_Ring* ring, bool filter) {
    const int r = ring->process(f, filter);
    ring->middle = (ring->middle + 1) % ring->size;
    ring->handed += 1;
    return r;
}

} // namespace

int SIF_Ring_PutLine(SIF_ES_Filter* f, SIF_Ring* ring, ES_Line* line) {
    if (ring->received >= f->height) {
        // Beyond the page: dropped, but the buffer goes back.
        line->edgeCount = 0;
        ES_BandStore_ReleaseLine(f->store, line);
        return 0;
    }
    int result = -1;
    // A line that does not pass is not stored and gives -1, but it is still released and counted
    // below.
    if (ES_LineTiles(line, f->width)) {
        SIF_RingSlot* slot = &ring->slots[ring->writeIndex];
        ring->store(f, line, slot);
        slot->runCount = -1;
        result = 0;
        if (ring->received >= ring->lag) {
            result = ProcessMiddle(f, ring, true);
        }
        ring->writeIndex = (ring->writeIndex + 1) % ring->size;
        ring->received += 1;
    }
    // The slot is read long after this line has gone back, so the store callback must have taken
    // over everything it needs from it.
    SIF_ES_Filter_Release(f, line);
    return result;
}

// Processes the lines still waiting for rows below them: after 10 lines with a lag of 2,
// SIF_Ring_PutLine has handed on 8 and the last two are done here. If fewer lines than the lag
// arrived, the callback is told not to filter. The first negative result ends the loop.
int SIF_Ring_Flush(SIF_ES_Filter* f, SIF_Ring* ring) {
    const bool filter = ring->received >= ring->lag;
    int result = 0;
    while (result >= 0 && ring->work != nullptr && ring->handed < ring->received) {
        // Rows below the last line are blank.
        ring->slots[ring->writeIndex].classWord = 0;
        result = ProcessMiddle(f, ring, filter);
        ring->writeIndex = (ring->writeIndex + 1) % ring->size;
    }
    return result;
}
