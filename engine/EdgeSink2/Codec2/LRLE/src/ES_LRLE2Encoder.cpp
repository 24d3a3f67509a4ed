// LRLE2 line encoder (see ES_LRLE2Encoder.h).
//
// The input line itself is the current line (no leading pixel): the
// strict-match stage writes its sentinels into the spans before and after
// the line's own and into the row's margins, which band-store lines have.
// Records keep the value of their literal pixel, taken when they are
// appended, so a flush never reads a row after it changed. Every line the
// encoder is given goes back to the band store, on refusals too.
#include "ES_LRLE2Encoder.h"

#include <cstring>

#include "ES_LRLE2EncodeStrictMatch.h"
#include "ES_OVRA2Encoder.h"

namespace {

constexpr const char* kModule = "EdgeSink2/Codec2/LRLE/src/ES_LRLE2Encoder";
// Report lines of this module.
constexpr int kLineRasterCoder = 868;
constexpr int kLineRunFinder = 881;
constexpr int kLineBadLine = 842;
constexpr int kLineFormat = 574;
constexpr int kLineNoLine = 592;

constexpr int32_t kNoSelection = -999;

struct Config {
    int32_t bits;
    uint32_t depth;
    ES_PixelFormat format;
    ES_OVRA2PredictorConfig predictor;
};

} // namespace

struct ES_LRLE2Encoder {
    ES_Stage ops;
    const ES_StageInfo* info;
    ES_BandStore* store;
    ENG_StreamSet* streams;
    SYS_OutputMemory* pool;
    const uint8_t* tagToLevel;
    const uint8_t* levelToTag;
    int32_t pagesFinished;
    int32_t layout;
    int32_t mode;
    Config configs[2];
    ES_LRLE2StrictMatch* stage;
    ES_LRLE2Coder* coder;
    // The configuration chosen at StartPage.
    int32_t selector;
    const Config* selected;
    // The page.
    int32_t width;
    int32_t height;
    ES_PixelFormat rasterFormat; // as given to StartRaster, not compared
    int32_t linesCoded;
    int32_t pixelSize; // 1 or 4
    uint8_t background;
    uint8_t backgroundTag;
    ES_Line* previous;
    // The symbol buffer.
    ES_LRLE2Symbol records[ES_LRLE2_SYMBOLS];
    int32_t count;
};

namespace {

ES_LRLE2Encoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_LRLE2Encoder*>(s);
}

inline const uint8_t* Bytes(const uint32_t* values) {
    return reinterpret_cast<const uint8_t*>(values);
}

int Flush(ES_LRLE2Encoder* e) {
    const int r = ES_LRLE2Encoder_Group(e->coder, e->records, e->count);
    e->count = 0;
    return r;
}

inline int Append(ES_LRLE2Encoder* e, int32_t length, int32_t kind, uint32_t value) {
    e->records[e->count++] = {length, kind, value};
    return e->count == ES_LRLE2_SYMBOLS ? Flush(e) : 0;
}

// A run of predictor `kind`, in pieces of 2048 pixels and a remainder.
int AppendRun(ES_LRLE2Encoder* e, int32_t kind, int32_t length) {
    int r = 0;
    for (; length > ES_LRLE2_MAX_RUN; length -= ES_LRLE2_MAX_RUN) {
        r |= Append(e, ES_LRLE2_MAX_RUN, kind, 0);
    }
    return r | Append(e, length, kind, 0);
}

template <int PS> int AppendLiteral(ES_LRLE2Encoder* e, const uint8_t* pixel) {
    return Append(e, 1, ES_LRLE2_KIND_LITERAL, ES_PixelValue<PS>(pixel));
}

// A raster segment: left and above runs and literals, then a flush.
template <int PS> int CodeRaster(ES_LRLE2Encoder* e, const ES_OVRA2RasterSegment& seg, int32_t n) {
    const int r = ES_CodeRasterSegment<PS>(
        seg, n, [&](int32_t id, int32_t length) { return AppendRun(e, id, length); },
        [&](const uint8_t* pixels, int32_t count, const uint8_t*, int32_t) {
            int r = 0;
            for (int32_t k = 0; k < count; ++k) {
                r |= AppendLiteral<PS>(e, pixels + ptrdiff_t(k) * PS);
            }
            return r;
        });
    return r | Flush(e);
}

int ES_LRLE2Encoder_CodeRaster1(ES_LRLE2Encoder* e, const ES_OVRA2RasterSegment& seg, int32_t n) {
    return CodeRaster<1>(e, seg, n);
}
int ES_LRLE2Encoder_CodeRaster4(ES_LRLE2Encoder* e, const ES_OVRA2RasterSegment& seg, int32_t n) {
    return CodeRaster<4>(e, seg, n);
}

// A line the stage can walk: spans that tile the page and raster spans with
// pixels. A line that claims to be one raster span (raster mode 1) has its
// margins in its row only when that span starts the row; any other is
// walked as a mixed line.
bool AcceptLine(ES_LRLE2Encoder* e, ES_Line* line) {
    if (!ES_LineTiles(line, e->width)) {
        return false;
    }
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        if ((line->edges[i].flags & ES_FLAG_RASTER) && line->edges[i].paint.pixels == nullptr) {
            return false;
        }
    }
    if (line->rasterMode == 1 &&
        (line->edgeCount != 1 || (line->edges[0].flags & ES_FLAG_RASTER) == 0 ||
         line->edges[0].paint.pixels != line->pixels)) {
        line->rasterMode = 2;
    }
    return true;
}

// The page's model: the pixel size (which picks the raster coder) and the
// background by the chosen format, no lines coded. There is no predictor
// list and no run state; the flush serves both pixel sizes, its records
// holding their values as 32-bit words. False for a format the encoder
// cannot model.
bool ES_LRLE2Encoder_ResetModel(ES_LRLE2Encoder* e, int32_t width, int32_t height) {
    const Config* c = e->selected;
    e->linesCoded = 0;
    if (!ES_OVRA2_PageModel(&c->format, &c->predictor, e->info, e->store, width, height,
                            &e->pixelSize, &e->background)) {
        return false;
    }
    e->backgroundTag = uint8_t(e->levelToTag[e->background] & ES_FLAG_TAG_MASK);
    return true;
}

// --- Stage operations ----------------------------------------------------------------

int ES_LRLE2Encoder_StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_LRLE2Encoder* e = Self(s);
    e->selector = selector;
    e->selected = &e->configs[selector != 0 ? 0 : 1];
    return 0;
}

int ES_LRLE2Encoder_EndPage(ES_Stage* s, int32_t) {
    ES_LRLE2Encoder* e = Self(s);
    ES_Encoder2_ReleasePrevious(e);
    e->selector = kNoSelection;
    e->selected = nullptr;
    return 0;
}

int ES_LRLE2Encoder_StartRaster(ES_Stage* s, int32_t width, int32_t height,
                                const ES_PixelFormat* format) {
    ES_LRLE2Encoder* e = Self(s);
    ES_Encoder2_ReleasePrevious(e); // a page left unfinished
    e->count = 0;
    const Config* c = e->selected;
    if (c == nullptr) {
        return -1;
    }
    e->width = width;
    e->height = height;
    if (format != nullptr) {
        e->rasterFormat = *format;
    }
    if (!ES_LRLE2Encoder_ResetModel(e, width, height)) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineFormat);
        return -1;
    }
    e->previous =
        ES_OVRA2_BackgroundLine(e->store, e->info, width, e->backgroundTag, e->background);
    if (e->previous == nullptr) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineNoLine);
        return -1;
    }
    if (e->stage->Setup(e->stage, width, height, e->selector, e->background) != 0 ||
        e->coder->Begin(e->coder, e->selector) != 0) {
        ES_Encoder2_ReleasePrevious(e);
        return -1;
    }
    return 0;
}

int ES_LRLE2Encoder_PutLine(ES_Stage* s, ES_Line* line) {
    ES_LRLE2Encoder* e = Self(s);
    if (line == nullptr) {
        return -1;
    }
    if (e->previous == nullptr || e->linesCoded >= e->height) {
        // No page is being coded, or it has all its lines.
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    if (!AcceptLine(e, line)) {
        ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineBadLine);
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    ES_LRLE2StrictMatch* stage = e->stage;
    stage->StartLine(stage, line, e->previous);
    const bool one = e->pixelSize == 1;
    int failed = 0;
    const int32_t w = e->width;
    int32_t x = 0;
    while (x < w && failed == 0) {
        ES_OVRA2RasterSegment segment;
        const int32_t n = stage->RasterSegment(stage, &segment);
        if (n > 0) {
            if ((one ? ES_LRLE2Encoder_CodeRaster1(e, segment, n)
                     : ES_LRLE2Encoder_CodeRaster4(e, segment, n)) != 0) {
                ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineRasterCoder);
                failed = 1;
            }
            x += n;
            stage->Advance(stage, x);
            continue;
        }
        int32_t length = 0;
        int32_t id = 0;
        ES_OVRA2LiteralRecord record;
        if (stage->FindRun(stage, &length, &id, &record) != 0) {
            ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", kModule, kLineRunFinder);
            failed = 1;
        } else if (length > 0) {
            failed = AppendRun(e, id, length);
            x += length;
        } else {
            failed =
                one ? AppendLiteral<1>(e, record.current) : AppendLiteral<4>(e, record.current);
            x += 1;
        }
    }
    if (failed != 0) {
        e->count = 0;
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    ++e->linesCoded;
    stage->EndLine(stage);
    ES_BandStore_ReleaseLine(e->store, e->previous);
    e->previous = line;
    return Flush(e) != 0 ? -1 : 0;
}

int ES_LRLE2Encoder_FinishRaster(ES_Stage* s) {
    ES_LRLE2Encoder* e = Self(s);
    if (e->previous == nullptr || e->linesCoded != e->height) {
        e->count = 0;
        ES_Encoder2_ReleasePrevious(e);
        return -1;
    }
    int failed = Flush(e);
    return ES_Encoder2_FinishPage(e, failed);
}

ES_Line* ES_LRLE2Encoder_GetLine(ES_Stage* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

int ES_LRLE2Encoder_Destroy(ES_Stage* s) {
    return ES_Encoder2_Destroy(Self(s));
}

// --- Flush ----------------------------------------------------------------------------

struct Pattern {
    uint32_t values[ES_LRLE2_PATTERN_PIXELS];
    int32_t count = 0;
    int32_t covered = 0;
    void Add(uint32_t v) { values[count++] = v; }
};

bool IsLeftRun(const ES_LRLE2Symbol& r) {
    return r.kind == 0;
}
bool IsLiteral(const ES_LRLE2Symbol& r) {
    return r.kind == ES_LRLE2_KIND_LITERAL;
}

// Extends a pattern of period k + 1 from the record pairs at j: `literalFirst`
// pairs are (literal, left run), else (left run, literal). Returns the
// record after the last pair taken.
int32_t ExtendPattern(const ES_LRLE2Symbol* r, int32_t n, int32_t j, int32_t k, bool literalFirst,
                      Pattern* p) {
    while (j + 1 < n) {
        const ES_LRLE2Symbol& lit = literalFirst ? r[j] : r[j + 1];
        const ES_LRLE2Symbol& run = literalFirst ? r[j + 1] : r[j];
        if (!IsLiteral(lit) || !IsLeftRun(run)) {
            break;
        }
        const int32_t m = run.length;
        if (m == k && p->covered < ES_LRLE2_PATTERN_PIXELS) {
            p->Add(lit.value);
        } else if (m > k && (m + 1) % (k + 1) == 0 &&
                   p->covered + m + 1 <= ES_LRLE2_PATTERN_PIXELS) {
            // A longer run is several periods of the same value.
            const int32_t periods = (m + 1) / (k + 1);
            const uint32_t repeated = literalFirst ? lit.value : p->values[p->count - 1];
            for (int32_t i = 0; i < periods - 1; ++i) {
                p->Add(repeated);
            }
            p->Add(lit.value);
        } else {
            break;
        }
        p->covered += m + 1;
        j += 2;
    }
    return j;
}

} // namespace

int ES_LRLE2Encoder_Group(ES_LRLE2Coder* coder, const ES_LRLE2Symbol* r, int32_t n) {
    int result = 0;
    uint32_t gathered[ES_LRLE2_MAX_PAIR];
    int32_t i = 0;
    while (i < n) {
        int32_t kind = r[i].kind;
        int32_t length = r[i].length;
        const uint32_t* pixels = nullptr;
        if (IsLiteral(r[i])) {
            // Consecutive literals gather into a literal run of up to 32.
            int32_t g = 0;
            gathered[g++] = r[i].value;
            while (g < ES_LRLE2_MAX_PAIR && i + 1 < n && IsLiteral(r[i + 1])) {
                gathered[g++] = r[++i].value;
            }
            length = g;
            pixels = gathered;
        }
        const ES_LRLE2Symbol* next = i + 1 < n ? &r[i + 1] : nullptr;
        if (length > ES_LRLE2_MAX_PAIR || next == nullptr || next->length > ES_LRLE2_MAX_PAIR) {
            for (; length > ES_LRLE2_MAX_RUN; length -= ES_LRLE2_MAX_RUN) {
                result |= coder->PutRun(coder, kind, ES_LRLE2_MAX_RUN, nullptr);
            }
            result |= coder->PutRun(coder, kind, length, Bytes(pixels));
            ++i;
            continue;
        }
        if (kind == 0 && length <= 3 && IsLiteral(*next)) {
            const int32_t k = length;
            Pattern p;
            p.Add(next->value);
            p.covered = k + 1;
            i = ExtendPattern(r, n, i + 2, k, false, &p);
            result |= coder->PutCommand(coder, 0xBF + k, p.covered);
            result |= coder->PutLiterals(coder, p.count, Bytes(p.values));
            continue;
        }
        if (kind == ES_LRLE2_KIND_LITERAL && length == 1 && IsLeftRun(*next) && next->length <= 3) {
            const int32_t k = next->length;
            Pattern p;
            p.Add(gathered[0]);
            p.covered = k + 1;
            i = ExtendPattern(r, n, i + 2, k, true, &p);
            result |= coder->PutCommand(coder, 0xC3 + k, p.covered);
            result |= coder->PutLiterals(coder, p.count, Bytes(p.values));
            continue;
        }
        const uint32_t nextValue = next->value;
        result |= coder->PutRunPair(coder, kind, length, Bytes(pixels), next->kind, next->length,
                                    IsLiteral(*next) ? Bytes(&nextValue) : nullptr);
        i += 2;
    }
    return result;
}

ES_Stage* ES_LRLE2Encoder_Create(int32_t layout, const ES_StageInfo* info, int32_t mode,
                                 int32_t firstBits, uint32_t firstDepth,
                                 const ES_PixelFormat* firstFormat,
                                 const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits,
                                 uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                 const ES_OVRA2PredictorConfig* secondConfig, ES_BandStore* store,
                                 ENG_StreamSet* streams, int32_t, const uint8_t* tagToLevel,
                                 const uint8_t* levelToTag, SYS_OutputMemory* pool) {
    if (info == nullptr || firstFormat == nullptr || secondFormat == nullptr ||
        firstConfig == nullptr || secondConfig == nullptr || levelToTag == nullptr) {
        return nullptr;
    }
    auto* e = ES_AllocRecord<ES_LRLE2Encoder>(pool);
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
    const Config& a = e->configs[0];
    const Config& b = e->configs[1];
    e->stage = ES_LRLE2EncodeStrictMatch_Create(&a.format, &a.predictor, &b.format, &b.predictor,
                                                info, levelToTag, pool);
    if (e->stage != nullptr) {
        e->coder = ES_LRLE2EncodeStrictMatch_CreateHuffman(a.bits, a.depth, &a.format, &a.predictor,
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
    ES_LRLE2Encoder_SetSlots(&e->ops);
    return &e->ops;
}

void ES_LRLE2Encoder_SetSlots(ES_Stage* encoder) {
    if (encoder == nullptr) {
        return;
    }
    ES_Stage& s = *encoder;
    s.StartPage = ES_LRLE2Encoder_StartPage;
    s.EndPage = ES_LRLE2Encoder_EndPage;
    s.StartRaster = ES_LRLE2Encoder_StartRaster;
    s.FinishRaster = ES_LRLE2Encoder_FinishRaster;
    s.GetLine = ES_LRLE2Encoder_GetLine;
    s.Reserved = ES_Stage_ReservedZero;
    s.PutLine = ES_LRLE2Encoder_PutLine;
    s.PutPlanes = ES_Stage_RefusePlanes;
    s.Destroy = ES_LRLE2Encoder_Destroy;
}
