// OVRA2 line encoder (see ES_OVRA2Encoder.h).
//
// Each line becomes a line of the encoder's own, with the leading 0xFF pixel
// as span 0, so the strict-match stage can write its sentinels around it:
// the input line itself, its spans moved up one place, when its raster
// pixels already lie at their place in its row (the renderer's lines); else
// a copy, and the input line goes back to the band store at once. Every
// refusal of a line gives it back as well: a line nobody returns is lost to
// every later page.
#include "ES_OVRA2Encoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kModule = "EdgeSink2/Codec2/OVRA/src/ES_OVRA2Encoder";
// Report lines of this module; the raster coder's and the run finder's are
// fixed.
constexpr int kLineRasterCoder = 1036;
constexpr int kLineRunFinder = 1047;
constexpr int kLineBadLine = 930;
constexpr int kLineFormat = 611;
constexpr int kLineNoLine = 655;

constexpr int32_t kNoSelection = -999;

struct Config {
    int32_t bits;
    uint32_t depth;
    ES_PixelFormat format;
    ES_OVRA2PredictorConfig predictor;
};

} // namespace

struct ES_OVRA2Encoder {
    ES_Stage ops;
    const ES_StageInfo* info;
    ES_BandStore* store;
    ENG_StreamSet* streams;
    SYS_OutputMemory* pool;
    const uint8_t* tagToLevel;
    const uint8_t* levelToTag;
    int32_t layout;
    int32_t mode;
    Config configs[2];
    ES_OVRA2StrictMatch* stage;
    ES_OVRA2Coder* coder;
    // The configuration chosen at StartPage.
    int32_t selector;
    const Config* selected;
    // The page.
    int32_t width;
    int32_t height;
    ES_PixelFormat rasterFormat; // as given to StartRaster, not compared
    int32_t pagesFinished;
    int32_t linesCoded;
    uint8_t backgroundTag;
    int32_t pixelSize; // 1 or 4
    int32_t bytesPerPixel;
    uint8_t background;
    ES_OVRA2Model model;
    int32_t tableState;
    ES_Line* previous;
};

namespace {

ES_OVRA2Encoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_OVRA2Encoder*>(s);
}

// The back-end's PutRun as the model's way of sending a run.
struct SendRun {
    ES_OVRA2Coder* coder;
    int operator()(int32_t index, int32_t length) const {
        return coder->PutRun(coder, index, length);
    }
};

inline int Run(ES_OVRA2Encoder* e, int32_t p, int32_t length) {
    return ES_OVRA2Model_Run(&e->model, p, length, SendRun{e->coder});
}

inline int Literal(ES_OVRA2Encoder* e, const ES_OVRA2LiteralRecord* record) {
    const int result = ES_OVRA2Model_Literals(&e->model, 1, SendRun{e->coder});
    return result | e->coder->PutLiteral(e->coder, record);
}

// Whether the spans tile 0..width-1 (each starting where the one before
// ended, none reversed), and the or of their flags. Four spans at a time
// as one row of eight 16-bit words, x0 and x1 of each span in turn: each
// word less the word before it (saturated, so its sign and a difference of
// 1 are exact) is 1 from an x1 to the next x0, and 0 or more from an x0 to
// its x1; the least and the most of these differences are kept, and
// looked at once after the groups. The word before the first is -1.
bool ES_OVRA2Encoder_SpansTile(const ES_Edge* edges, int32_t n, int32_t width, int32_t* flags) {
    int32_t i = 0;
    int32_t next = 0;
    int32_t any = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        __m128i ors = _mm_setzero_si128();
        __m128i least = _mm_set1_epi16(32767);
        __m128i most = _mm_set1_epi16(-32768);
        // Word 0: the x1 before the group (-1 before span 0).
        __m128i carry = _mm_cvtsi32_si128(0xFFFF);
        // Each span is {flags, x0 | x1 << 16, paint}: the first eight bytes
        // of two spans side by side in one row (two loads, no shuffle), and
        // of four spans their words (dwords 1 and 3 of each pair) gathered
        // by one shuffle, their flags (dwords 0 and 2) or-ed into `ors`.
        const auto pair = [](const ES_Edge* at) {
            const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
            return _mm_loadh_pi(_mm_castsi128_ps(low), reinterpret_cast<const __m64*>(at + 1));
        };
        const auto words = [&](const ES_Edge* at) {
            const __m128 a = pair(at);
            const __m128 b = pair(at + 2);
            ors = _mm_or_si128(ors, _mm_castps_si128(_mm_or_ps(a, b)));
            return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        // The steps of a row of words after the word in `carry`.
        const auto steps = [](__m128i w, __m128i carry) {
            return _mm_subs_epi16(w, _mm_or_si128(_mm_slli_si128(w, 2), carry));
        };
        // Sixteen spans as four groups, so that the compiler's copies of
        // the values the processor's two-operand forms overwrite, and the
        // loop's own work, spread over many groups: two of them a turn
        // (143 instructions where four turns of eight took 160).
        const auto sixteen = [&](const ES_Edge* at) {
            const __m128i w0 = words(at);
            const __m128i w1 = words(at + 4);
            const __m128i w2 = words(at + 8);
            const __m128i w3 = words(at + 12);
            const __m128i s0 = steps(w0, carry);
            const __m128i s1 = steps(w1, _mm_srli_si128(w0, 14));
            const __m128i s2 = steps(w2, _mm_srli_si128(w1, 14));
            const __m128i s3 = steps(w3, _mm_srli_si128(w2, 14));
            carry = _mm_srli_si128(w3, 14);
            least = _mm_min_epi16(least, s0);
            most = _mm_max_epi16(most, s0);
            least = _mm_min_epi16(least, s1);
            most = _mm_max_epi16(most, s1);
            least = _mm_min_epi16(least, s2);
            most = _mm_max_epi16(most, s2);
            least = _mm_min_epi16(least, s3);
            most = _mm_max_epi16(most, s3);
        };
        for (; i + 32 <= n; i += 32) {
            sixteen(edges + i);
            sixteen(edges + i + 16);
        }
        if (i + 16 <= n) {
            sixteen(edges + i);
            i += 16;
        }
        if (i + 8 <= n) {
            const __m128i w0 = words(edges + i);
            const __m128i w1 = words(edges + i + 4);
            const __m128i s0 = steps(w0, carry);
            const __m128i s1 = steps(w1, _mm_srli_si128(w0, 14));
            carry = _mm_srli_si128(w1, 14);
            least = _mm_min_epi16(least, s0);
            most = _mm_max_epi16(most, s0);
            least = _mm_min_epi16(least, s1);
            most = _mm_max_epi16(most, s1);
            i += 8;
        }
        if (i + 4 <= n) {
            const __m128i w0 = words(edges + i);
            const __m128i s0 = steps(w0, carry);
            carry = _mm_srli_si128(w0, 14);
            least = _mm_min_epi16(least, s0);
            most = _mm_max_epi16(most, s0);
            i += 4;
        }
        if (i < n) {
            // One to three spans left (a line of spans between a margin on
            // either side has an odd count): the last four spans as a group
            // again, after the x1 of the span before them. The spans it
            // takes twice give the same steps and flags twice, which
            // changes neither the least, the most nor the or.
            const int32_t from = n - 4;
            carry = _mm_cvtsi32_si128(from == 0 ? 0xFFFF : uint16_t(edges[from - 1].x1));
            const __m128i w0 = words(edges + from);
            const __m128i s0 = steps(w0, carry);
            carry = _mm_srli_si128(w0, 14);
            least = _mm_min_epi16(least, s0);
            most = _mm_max_epi16(most, s0);
            i = n;
        }
        // x0 words (even) step by exactly 1, x1 words (odd) by 0 or more.
        const __m128i low = _mm_set_epi16(0, 1, 0, 1, 0, 1, 0, 1);
        const __m128i high = _mm_set_epi16(32767, 1, 32767, 1, 32767, 1, 32767, 1);
        const __m128i bad = _mm_or_si128(_mm_cmplt_epi16(least, low), _mm_cmpgt_epi16(most, high));
        if (_mm_movemask_epi8(bad) != 0) {
            return false;
        }
        any = _mm_cvtsi128_si32(ors) | _mm_cvtsi128_si32(_mm_srli_si128(ors, 8));
        next = int32_t(int16_t(_mm_cvtsi128_si32(carry))) + 1;
    }
#endif
    for (; i < n; ++i) {
        const ES_Edge& s = edges[i];
        if (s.x0 != next || s.x1 < s.x0) {
            return false;
        }
        any |= s.flags;
        next = s.x1 + 1;
    }
    *flags = any;
    return next == width;
}

// Whether the input's spans tile the page and every raster span has
// pixels; `inPlace` tells whether every raster span's pixels lie at its x in
// the line's own row. A line of solid spans only (text and vector art) is
// looked at once, by SpansTile.
bool ES_OVRA2Encoder_CheckLine(const ES_OVRA2Encoder* e, const ES_Line* in, bool* inPlace,
                               bool* solid) {
    const ES_Edge* edges = in->edges;
    const int32_t n = in->edgeCount;
    int32_t flags = 0;
    if (!ES_OVRA2Encoder_SpansTile(edges, n, e->width, &flags)) {
        return false;
    }
    bool placed = true;
    if (flags & ES_FLAG_RASTER) {
        const int32_t bpp = e->bytesPerPixel;
        for (int32_t i = 0; i < n; ++i) {
            const ES_Edge& s = edges[i];
            if (s.flags & ES_FLAG_RASTER) {
                if (s.paint.pixels == nullptr) {
                    return false;
                }
                placed = placed && s.paint.pixels == in->pixels + ptrdiff_t(s.x0) * bpp;
            }
        }
    }
    *inPlace = placed;
    *solid = (flags & ES_FLAG_RASTER) == 0;
    return true;
}

// Copies the input into a line of the encoder's own: span 0 the leading 0xFF
// pixel, then the input's spans from x = 1 (a first span the copy empties is
// dropped, so the left reference at x = 1 is the leading pixel), raster
// pixels in the new row at their x. Null when the store has no free line.
ES_Line* ES_OVRA2Encoder_CopyLine(ES_OVRA2Encoder* e, const ES_Line* in) {
    const int32_t bpp = e->bytesPerPixel;
    ES_Line* out = ES_BandStore_GetLine(e->store);
    if (out == nullptr) {
        return nullptr;
    }
    out->rasterMode = in->rasterMode == 1 ? 2 : in->rasterMode;
    ES_Edge* edges = out->edges;
    edges[0].flags = 0;
    edges[0].x0 = 0;
    edges[0].x1 = 0;
    std::memset(edges[0].paint.colour, 0xFF, 4);
    int32_t n = 1;
    for (int32_t i = 0; i < in->edgeCount; ++i) {
        ES_Edge s = in->edges[i];
        const int32_t from = s.x0 == 0 ? 1 : s.x0;
        if (from > s.x1) {
            continue;
        }
        if (s.flags & ES_FLAG_RASTER) {
            uint8_t* target = out->pixels + ptrdiff_t(from) * bpp;
            std::memcpy(target, s.paint.pixels + ptrdiff_t(from - s.x0) * bpp,
                        size_t(s.x1 - from + 1) * size_t(bpp));
            s.paint.pixels = target;
        }
        s.x0 = int16_t(from);
        edges[n++] = s;
    }
    out->edgeCount = n;
    return out;
}

// The same line as CopyLine makes, made of the input line itself: its spans
// stay where they are and span 0 goes in front of them, the line's span
// array starting one place earlier (the band store sets it back when it
// hands the line out again), so no span moves; the first span loses pixel
// 0, and is overwritten by span 0 when that empties it. The pixels stay in
// its row. `room` is how many spans lie in front of the first: span 0 and
// the left sentinel need two, else the spans move up one place.
void ES_OVRA2Encoder_AdoptLine(ES_OVRA2Encoder* e, ES_Line* line, int32_t room) {
    ES_Edge* edges = line->edges;
    int32_t n = line->edgeCount;
    if (edges[0].x1 > 0) {
        if (room >= 2) {
            --edges;
            line->edges = edges;
        } else {
            std::memmove(edges + 1, edges, sizeof(ES_Edge) * size_t(n));
        }
        ++n;
        edges[1].x0 = 1;
        if (edges[1].flags & ES_FLAG_RASTER) {
            edges[1].paint.pixels += e->bytesPerPixel;
        }
    }
    edges[0].flags = 0;
    edges[0].x0 = 0;
    edges[0].x1 = 0;
    edges[0].paint.pixels = nullptr;
    std::memset(edges[0].paint.colour, 0xFF, 4);
    line->edgeCount = n;
    line->rasterMode = line->rasterMode == 1 ? 2 : line->rasterMode;
}

// The encoder's own line for the input, or null (the input then went back to
// the band store) for a line whose spans do not tile the page or when no
// line is free for a copy. `solid` tells whether the input has no raster
// span: the line taken then has none, and solid sentinels (raster mode 1
// becomes 2).
ES_Line* ES_OVRA2Encoder_TakeLine(ES_OVRA2Encoder* e, ES_Line* in, bool* solid) {
    bool inPlace = false;
    const ES_BandStore* store = e->store;
    if (!ES_OVRA2Encoder_CheckLine(e, in, &inPlace, solid)) {
        ES_BandStore_ReleaseLine(e->store, in);
        return nullptr;
    }
    // A line of this store with its spans and row where the store puts them
    // has room for span 0 and both sentinels.
    if (inPlace && in->edges == in->edgeBase + store->alignedLeft &&
        in->pixels == in->pixelBase + ptrdiff_t(store->alignedLeft) * store->bytesPerPixel &&
        in->edgeCount <= store->alignedWidth) {
        ES_OVRA2Encoder_AdoptLine(e, in, store->alignedLeft);
        return in;
    }
    ES_Line* out = ES_OVRA2Encoder_CopyLine(e, in);
    ES_BandStore_ReleaseLine(e->store, in);
    return out;
}

void ES_OVRA2Encoder_UpdateTableState(ES_OVRA2Encoder* e) {
    const int32_t balance = e->model.balance;
    if (balance >= -8 && balance <= 8) {
        return;
    }
    const int32_t want = balance < 0 ? 1 : 0;
    if (want != e->tableState) {
        e->tableState = want;
        e->coder->SwitchTable(e->coder);
    }
}

} // namespace

bool ES_OVRA2_PageModel(const ES_PixelFormat* format, const ES_OVRA2PredictorConfig* predictor,
                        const ES_StageInfo* info, const ES_BandStore* store, int32_t width,
                        int32_t height, int32_t* pixelSize, uint8_t* background) {
    const int32_t type = format->colourType;
    const int32_t layout = int32_t(predictor->layout);
    int32_t size = 0;
    int32_t bg = -1;
    if (type == 0 || type == 1) {
        size = 1;
        bg = 0;
    } else if (type >= 2 && type <= 4) {
        size = 4;
        bg = layout == 1 || layout == 5 ? 255 : layout == 4 ? 0 : -1;
    }
    const uint32_t distance = predictor->distance;
    if (bg < 0 || format->bytesPerPixel != size || distance < 1 ||
        distance > ES_OVRA2_MAX_DISTANCE || distance > uint32_t(info->left) || width < 1 ||
        store == nullptr || store->bytesPerPixel < size || store->alignedLeft < info->left ||
        store->alignedRight < info->right || width > store->alignedWidth || height < 0) {
        return false;
    }
    *pixelSize = size;
    *background = uint8_t(bg);
    return true;
}

ES_Line* ES_OVRA2_BackgroundLine(ES_BandStore* store, const ES_StageInfo* info, int32_t width,
                                 uint8_t tag, uint8_t background) {
    ES_Line* bg = ES_BandStore_GetLine(store);
    if (bg == nullptr) {
        return nullptr;
    }
    const int32_t spans[3][2] = {
        {-info->left, -1}, {0, width - 1}, {width, width + info->right - 1}};
    for (int32_t i = 0; i < 3; ++i) {
        ES_Edge& edge = bg->edges[i - 1];
        edge.flags = tag;
        edge.x0 = int16_t(spans[i][0]);
        edge.x1 = int16_t(spans[i][1]);
        std::memset(edge.paint.colour, background, 4);
    }
    bg->edgeCount = 1;
    bg->rasterMode = 0;
    return bg;
}

namespace {

// The model of a new page: the identity predictor list, the pixel size and
// background of the selected colour type, a cleared run and table state.
// False for a page this encoder cannot code (see ES_OVRA2_PageModel).
bool ES_OVRA2Encoder_ResetModel(ES_OVRA2Encoder* e, int32_t width, int32_t height) {
    const Config* c = e->selected;
    ES_OVRA2Model_Reset(&e->model);
    if (!ES_OVRA2_PageModel(&c->format, &c->predictor, e->info, e->store, width, height,
                            &e->pixelSize, &e->background)) {
        return false;
    }
    e->bytesPerPixel = c->format.bytesPerPixel;
    e->backgroundTag = uint8_t(e->levelToTag[e->background] & ES_FLAG_TAG_MASK);
    e->tableState = 0;
    return true;
}

// --- Stage operations ----------------------------------------------------------------

int ES_OVRA2Encoder_StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_OVRA2Encoder* e = Self(s);
    e->selector = selector;
    e->selected = &e->configs[selector != 0 ? 0 : 1];
    return 0;
}

int ES_OVRA2Encoder_EndPage(ES_Stage* s, int32_t) {
    ES_OVRA2Encoder* e = Self(s);
    // A page ended before it was finished gives its line back.
    ES_Encoder2_ReleasePrevious(e);
    e->selector = kNoSelection;
    e->selected = nullptr;
    return 0;
}

int ES_OVRA2Encoder_StartRaster(ES_Stage* s, int32_t width, int32_t height,
                                const ES_PixelFormat* format) {
    ES_OVRA2Encoder* e = Self(s);
    // A page left unfinished gives its line back first.
    ES_Encoder2_ReleasePrevious(e);
    const Config* c = e->selected;
    if (c == nullptr) {
        return -1;
    }
    e->width = width;
    e->height = height;
    if (format != nullptr) {
        e->rasterFormat = *format;
    }
    e->linesCoded = 0;

    if (!ES_OVRA2Encoder_ResetModel(e, width, height)) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineFormat);
        return -1;
    }

    // The line above the first: background, margins included.
    ES_Line* bg =
        ES_OVRA2_BackgroundLine(e->store, e->info, width, e->backgroundTag, e->background);
    if (bg == nullptr) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineNoLine);
        return -1;
    }
    e->previous = bg;

    if (e->stage->Setup(e->stage, width, height, e->selector, e->background) != 0 ||
        e->coder->Begin(e->coder, e->selector) != 0) {
        ES_Encoder2_ReleasePrevious(e);
        return -1;
    }
    return 0;
}

// A line the stage does not walk whole: raster segments to the back-end's
// raster coder, and run by run and literal by literal through FindRun
// otherwise; 1 where a step failed. A call of its own, so that the lines
// of solid spans need neither its records nor the registers it keeps.
[[gnu::noinline]] int ES_OVRA2Encoder_CodeLine(ES_OVRA2Encoder* e) {
    ES_OVRA2StrictMatch* stage = e->stage;
    int failed = 0;
    const int32_t w = e->width;
    int32_t x = 0;
    while (x < w && failed == 0) {
        ES_OVRA2RasterSegment segment;
        const int32_t n = stage->RasterSegment(stage, &segment);
        if (n > 0) {
            if (e->coder->PutRaster(e->coder, &segment, n, &e->model) != 0) {
                ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineRasterCoder);
                failed = 1;
            }
            x += n;
            stage->Advance(stage, x);
            continue;
        }
        int32_t length = 0;
        int32_t position = 0;
        ES_OVRA2LiteralRecord record;
        if (stage->FindRun(stage, &length, &position, &record) != 0) {
            ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineRunFinder);
            failed = 1;
        } else if (length > 0) {
            failed = Run(e, position, length);
            x += length;
        } else {
            failed = Literal(e, &record);
            x += 1;
        }
    }
    return failed;
}

int ES_OVRA2Encoder_PutLine(ES_Stage* s, ES_Line* line) {
    ES_OVRA2Encoder* e = Self(s);
    if (line == nullptr) {
        return -1;
    }
    if (e->previous == nullptr || e->linesCoded >= e->height) {
        // No page is being coded, or it has all its lines.
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    bool known = false; // a line of solid spans, seen by the line check
    ES_Line* current = ES_OVRA2Encoder_TakeLine(e, line, &known);
    if (current == nullptr) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineBadLine);
        return -1;
    }
    ES_OVRA2StrictMatch* stage = e->stage;
    const bool solid = (known ? stage->StartSolidLine(stage, current, e->previous)
                              : stage->StartLine(stage, current, e->previous)) == 1;
    e->model.balance = 0;
    // Two lines of solid spans: the stage walks the whole line.
    const int failed =
        solid ? stage->CodeSolidLine(stage, &e->model, e->coder) : ES_OVRA2Encoder_CodeLine(e);
    if (failed != 0) {
        ES_BandStore_ReleaseLine(e->store, current);
        return -1;
    }
    ES_OVRA2Encoder_UpdateTableState(e);
    ++e->linesCoded;
    stage->EndLine(stage);
    ES_BandStore_ReleaseLine(e->store, e->previous);
    e->previous = current;
    return 0;
}

int ES_OVRA2Encoder_FinishRaster(ES_Stage* s) {
    ES_OVRA2Encoder* e = Self(s);
    if (e->previous == nullptr || e->linesCoded != e->height) {
        ES_Encoder2_ReleasePrevious(e);
        return -1;
    }
    int failed = 0;
    if (e->model.pendingLength > 0) {
        failed = ES_OVRA2Model_SendPending(&e->model, SendRun{e->coder});
    }
    return ES_Encoder2_FinishPage(e, failed);
}

ES_Line* ES_OVRA2Encoder_GetLine(ES_Stage* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

int ES_OVRA2Encoder_Destroy(ES_Stage* s) {
    return ES_Encoder2_Destroy(Self(s));
}

} // namespace

ES_Stage* ES_OVRA2Encoder_Create(int32_t layout, const ES_StageInfo* info, int32_t mode,
                                 int32_t firstBits, uint32_t firstDepth,
                                 const ES_PixelFormat* firstFormat,
                                 const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits,
                                 uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                 const ES_OVRA2PredictorConfig* secondConfig, ES_BandStore* store,
                                 ENG_StreamSet* streams, int32_t, const uint8_t* tagToLevel,
                                 const uint8_t* levelToTag, SYS_OutputMemory* pool) {
    if (info == nullptr || firstFormat == nullptr || secondFormat == nullptr ||
        firstConfig == nullptr || secondConfig == nullptr || tagToLevel == nullptr ||
        levelToTag == nullptr) {
        return nullptr;
    }
    auto* e = ES_AllocRecord<ES_OVRA2Encoder>(pool);
    if (e == nullptr) {
        return nullptr;
    }
    e->info = info;
    e->store = store;
    e->streams = streams;
    e->pool = pool;
    e->tagToLevel = tagToLevel;
    e->levelToTag = levelToTag;
    e->layout = layout;
    e->mode = mode;
    e->configs[0] = {firstBits, firstDepth, *firstFormat, *firstConfig};
    e->configs[1] = {secondBits, secondDepth, *secondFormat, *secondConfig};
    if (layout != 0) {
        e->configs[0].predictor.layout = uint32_t(layout);
        e->configs[1].predictor.layout = uint32_t(layout);
    }
    ES_OVRA2Model_Reset(&e->model);
    const Config& a = e->configs[0];
    const Config& b = e->configs[1];
    e->stage = ES_OVRA2EncodeStrictMatch_Create(e->model.positions, &a.format, &a.predictor,
                                                &b.format, &b.predictor, info, levelToTag, pool);
    if (e->stage != nullptr) {
        e->coder = ES_OVRA2EncodeStrictMatch_CreateHuffman(a.bits, a.depth, &a.format, &a.predictor,
                                                           b.bits, b.depth, &b.format, &b.predictor,
                                                           streams, tagToLevel, pool);
    }
    if (e->stage == nullptr || e->coder == nullptr) {
        if (e->stage != nullptr) {
            e->stage->Destroy(e->stage);
        }
        SYS_OutputFree(pool, e);
        return nullptr;
    }
    e->selector = kNoSelection;
    ES_OVRA2Encoder_SetSlots(&e->ops);
    return &e->ops;
}

void ES_OVRA2Encoder_SetSlots(ES_Stage* encoder) {
    if (encoder == nullptr) {
        return;
    }
    ES_Stage& s = *encoder;
    s.StartPage = ES_OVRA2Encoder_StartPage;
    s.EndPage = ES_OVRA2Encoder_EndPage;
    s.StartRaster = ES_OVRA2Encoder_StartRaster;
    s.FinishRaster = ES_OVRA2Encoder_FinishRaster;
    s.GetLine = ES_OVRA2Encoder_GetLine;
    s.Reserved = ES_Stage_ReservedZero;
    s.PutLine = ES_OVRA2Encoder_PutLine;
    s.PutPlanes = ES_Stage_RefusePlanes;
    s.Destroy = ES_OVRA2Encoder_Destroy;
}
