// OVRA line encoder (see ES_OVRAEncoder.h).
//
// Each line is first expanded into one value and one flag byte per pixel,
// with background margins left of pixel 0 and right of the last pixel, so
// every predictor reads its reference with plain indexing. Runs are measured
// pixel by pixel (value and object tag), bounded by the line end, so a run
// always ends where its predictor fails; that is what lets the order code of
// the next run count from list position 1 (the continuation flag).
//
// Plane mode 1 codes the same symbols into one stream per colour plane (the
// members of a plane stream set): runs, switches and the end go to every
// plane, a literal's component i to plane i, and the tag value to every
// plane as one of the codes 0, 10, 110, 111. So the tag value must be 0..3:
// the four-component coder's tag value (the object tag's level itself) is
// masked to the tag bits like the differences of the other coders. In plane
// mode the background of multi-component pixels is 0.
//
// Every refusal of a line gives the line back to the band store: the line
// was handed over, and a line nobody returns is lost to every later page.
#include "ES_OVRAEncoder.h"

#include <cstring>

#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/OVRA/src/ES_OVRAEncoder";
constexpr int32_t kStagingBytes = 16384;

} // namespace

struct ES_OVRAEncoder {
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* stream;
    int32_t word;
    SYS_OutputMemory* pool;
    int32_t planeMode;
    ES_OVRABitCoder coder;    // plane mode 0
    ES_OVRAPlaneCoder planes; // plane mode 1
    int32_t pagesFinished;
    ES_OVRAConfig configs[2]; // first, second
    ES_OVRASelection selected;
    ES_PixelFormat format; // given at StartRaster
    int32_t width;
    int32_t height;
    int32_t linesCoded;
    int32_t ready; // a line coder exists for the selected format
    ES_OVRAPixelLayout layout;
    int32_t inputBpp;
    uint8_t tagMask;
    const uint8_t* map16;
    const uint8_t* map256;
    int64_t pendingLength;
    int32_t pendingOrder;
    int32_t contFlag;
    int32_t list[5];
    ES_Line* previous;
    int32_t capacity; // pixels the rows hold between the margins
    ES_OVRARows rows;
    int64_t planeBytes[ES_OVRA_MAX_PLANES]; // of the last finished page
};

namespace {

ES_OVRAEncoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_OVRAEncoder*>(s);
}

inline int32_t Tag(uint8_t flag) {
    return flag & ES_FLAG_TAG_MASK;
}

inline uint32_t LoadPixel(const uint8_t* p, int32_t bpp) {
    switch (bpp) {
    case 1:
        return p[0];
    case 3:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4); // little-endian: byte 0 lowest
        return v;
    }
    }
}

// Fills the current arrays from the line's spans; pixels no span covers take
// the background (a well-formed line covers them all).
void ExpandLine(ES_OVRAEncoder* e, const ES_Line* line) {
    uint32_t* val = e->rows.curVal;
    uint8_t* flag = e->rows.curFlag;
    const int32_t w = e->width;
    const int32_t bpp = e->inputBpp;
    const int32_t loadBpp = e->layout.oneByte ? 1 : bpp;
    int32_t covered = 0; // pixels 0..covered-1 are set when the spans tile
    bool tiled = true;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& s = line->edges[i];
        const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
        const int32_t x1 = s.x1 >= w ? w - 1 : s.x1;
        if (x0 != covered) {
            tiled = false;
        }
        if (x1 < x0) {
            continue;
        }
        const uint8_t f = uint8_t(s.flags);
        if (s.flags & ES_FLAG_RASTER) {
            std::memset(flag + x0, f, size_t(x1 - x0 + 1));
            const uint8_t* p = s.paint.pixels + size_t(x0 - s.x0) * bpp;
            if (loadBpp == 4) {
                std::memcpy(val + x0, p, size_t(x1 - x0 + 1) * 4);
            } else {
                for (int32_t x = x0; x <= x1; ++x, p += bpp) {
                    val[x] = LoadPixel(p, loadBpp);
                }
            }
        } else {
            const uint32_t c =
                e->layout.oneByte ? s.paint.colour[0] : LoadPixel(s.paint.colour, bpp);
            for (int32_t x = x0; x <= x1; ++x) {
                val[x] = c;
                flag[x] = f;
            }
        }
        covered = x1 + 1;
    }
    if (!tiled || covered != w) {
        // Gaps or overlaps: rebuild the row with the background under it.
        for (int32_t x = 0; x < w; ++x) {
            val[x] = e->layout.background;
            flag[x] = e->layout.backgroundFlag;
        }
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& s = line->edges[i];
            const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
            const int32_t x1 = s.x1 >= w ? w - 1 : s.x1;
            const uint8_t f = uint8_t(s.flags);
            for (int32_t x = x0; x <= x1; ++x) {
                val[x] = (s.flags & ES_FLAG_RASTER)
                             ? LoadPixel(s.paint.pixels + size_t(x - s.x0) * bpp, loadBpp)
                         : e->layout.oneByte ? s.paint.colour[0]
                                             : LoadPixel(s.paint.colour, bpp);
                flag[x] = f;
            }
        }
    }
}

// References of the five predictors for the current line.
struct References {
    const uint32_t* val[5];
    const uint8_t* flag[5];
};

void SetReferences(const ES_OVRAEncoder* e, References* r) {
    for (int32_t code = 0; code < 5; ++code) {
        ES_OVRARows_Reference(&e->rows, code, e->layout.oneByte != 0, &r->val[code],
                              &r->flag[code]);
    }
}

inline bool Matches(const uint32_t* cv, const uint8_t* cf, const uint32_t* rv, const uint8_t* rf,
                    int32_t n) {
    return cv[n] == rv[n] && ((cf[n] ^ rf[n]) & ES_FLAG_TAG_MASK) == 0;
}

// Length of the run of predictor `code` from x: consecutive pixels whose value
// and object tag equal those of the reference, up to the line end.
inline int32_t MeasureRun(const uint32_t* cv, const uint8_t* cf, const References& r, int32_t code,
                          int32_t x, int32_t w) {
    const uint32_t* rv = r.val[code];
    const uint8_t* rf = r.flag[code];
    int32_t n = x;
    while (n < w && Matches(cv, cf, rv, rf, n)) {
        ++n;
    }
    return n - x;
}

// The run of predictor `code` from x when it is longer than `best`, else 0:
// the pixel at x + best is looked at first, since a longer run needs it.
inline int32_t LongerRun(const uint32_t* cv, const uint8_t* cf, const References& r, int32_t code,
                         int32_t x, int32_t w, int32_t best) {
    if (x + best >= w || !Matches(cv, cf, r.val[code], r.flag[code], x + best)) {
        return 0;
    }
    const int32_t n = MeasureRun(cv, cf, r, code, x, w);
    return n > best ? n : 0;
}

inline int32_t ListPosition(const int32_t list[5], int32_t code) {
    for (int32_t i = 0; i < 5; ++i) {
        if (list[i] == code) {
            return i;
        }
    }
    return 0;
}

inline uint32_t TagValue(const ES_OVRAEncoder* e, uint8_t current, uint8_t left) {
    if (e->selected.tagBits == 255) {
        return uint32_t(current - left) & 0xFF;
    }
    return uint32_t(e->map16[Tag(current)] - e->map16[Tag(left)]) & e->tagMask;
}

// The table state of the code being written, and a switch of it.
int32_t TableState(const ES_OVRAEncoder* e) {
    return e->planeMode ? e->planes.planes[0].table : e->coder.table;
}
void SwitchTable(ES_OVRAEncoder* e) {
    if (e->planeMode) {
        ES_OVRAPlaneCoder_SwitchTable(&e->planes);
    } else {
        ES_OVRABitCoder_SwitchTable(&e->coder);
    }
}

// Writes a finished run; returns the count change of the table heuristics.
int32_t WriteRun(ES_OVRAEncoder* e, int32_t order, int64_t length) {
    const int32_t written = order - e->contFlag;
    if (e->planeMode) {
        ES_OVRAPlaneCoder_PutRun(&e->planes, written, length);
    } else {
        ES_OVRABitCoder_PutRun(&e->coder, written, length);
    }
    if (order != 1) {
        ES_OVRA_MoveToFront(e->list, order - 1);
    }
    e->contFlag = (length % ES_OVRA_MAX_RUN) != 0 ? 1 : 0;
    return written == 1 ? 1 : 0;
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_OVRAEncoder* e = Self(s);
    ES_OVRASelection_Choose(&e->selected, e->configs, selector);
    return 0;
}

int EndPage(ES_Stage* s, int32_t) {
    Self(s)->selected.selector = ES_OVRA_NO_SELECTION;
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_OVRAEncoder* e = Self(s);
    if (e->selected.selector == ES_OVRA_NO_SELECTION || format == nullptr) {
        return -1;
    }
    if (width <= 0 || height < 0 || width > e->capacity) {
        ES_FATAL(e->pool, kModule);
        return -1;
    }
    e->format = *format;
    e->width = width;
    e->height = height;
    e->linesCoded = 0;
    e->pendingLength = 0;
    e->pendingOrder = 1;
    e->contFlag = 0;
    if (e->previous != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->previous);
    }
    e->previous = ES_BandStore_GetLine(e->store);
    if (e->previous == nullptr) {
        ES_FATAL(e->pool, kModule);
        return -1;
    }
    const int32_t tagBits = e->selected.tagBits;
    e->tagMask = tagBits >= 1 && tagBits <= 8 ? uint8_t(0xFF >> (8 - tagBits))
                 : tagBits == 255             ? 0xFF
                                              : 0;
    e->map16 = SIF_GetTagToLevelTable();
    e->map256 = SIF_GetLevelToTagTable();
    e->ready = 0;
    if (ES_OVRAPixelLayout_For(&e->selected, e->map256, &e->layout)) {
        switch (e->selected.format.colourType) {
        case 0:
        case 1:
            e->inputBpp = format->bytesPerPixel > 0 ? format->bytesPerPixel : 1;
            e->ready = 1;
            break;
        case 2:
        case 3:
            // Three-byte input lines are widened to four bytes a pixel.
            e->inputBpp = format->bytesPerPixel;
            e->ready = format->bytesPerPixel == 3 || format->bytesPerPixel == 4;
            break;
        default:
            e->inputBpp = 4;
            e->ready = format->bytesPerPixel == 4;
            break;
        }
    } else {
        e->layout = ES_OVRAPixelLayout{};
    }
    if (e->planeMode && !e->layout.oneByte && e->ready) {
        // Plane mode: background 0; its tag is that of the level 255 when the
        // tag bits map levels to tags.
        const bool mapped = tagBits == 1 || tagBits == 2 || tagBits == 4 || tagBits == 8;
        e->layout.background = 0;
        e->layout.backgroundFlag = uint8_t((mapped ? e->map256[255] : 0) & ES_FLAG_TAG_MASK);
    }
    // The line above the first line is background, margins included.
    for (int32_t x = 0; x < width; ++x) {
        e->rows.prevVal[x] = e->layout.background;
        e->rows.prevFlag[x] = e->layout.backgroundFlag;
    }
    ES_OVRARows_FillMargins(&e->rows, width, e->layout.background, e->layout.backgroundFlag);
    const int begun = e->planeMode
                          ? ES_OVRAPlaneCoder_Begin(&e->planes, e->stream, e->layout.components,
                                                    tagBits != 0, e->selected.tagOrder != 0)
                          : ES_OVRABitCoder_Begin(&e->coder, e->stream, e->layout.components,
                                                  tagBits != 0, e->selected.tagOrder != 0);
    if (begun != 0) {
        // The coder cannot write literals of this layout.
        ES_FATAL(e->pool, kModule);
        ES_BandStore_ReleaseLine(e->store, e->previous);
        e->previous = nullptr;
        e->ready = 0;
        return -1;
    }
    std::memcpy(e->list, ES_OVRA_INITIAL_LIST, sizeof(e->list));
    return 0;
}

// Gives a refused line back to the band store; the refusal is -1, which the
// formatter reports as a failed line.
int Refuse(ES_OVRAEncoder* e, ES_Line* line) {
    if (line != nullptr) {
        ES_BandStore_ReleaseLine(e->store, line);
    }
    return -1;
}

// Codes one literal at x: its symbol, the colour differences against the
// left pixel and the tag value, gathered into one word (at most 2 + 5 x 11
// bits) and written at once.
// A literal of plane mode: the differences and the tag value in one array.
template <int32_t kComponents>
void PutPlaneLiteral(ES_OVRAEncoder* e, const uint32_t* cv, const uint8_t* cf, int32_t x) {
    uint32_t values[kComponents + 1];
    const uint32_t cur = cv[x] >> (8 * e->layout.componentOffset);
    const uint32_t left = cv[x - 1] >> (8 * e->layout.componentOffset);
    for (int32_t k = 0; k < kComponents; ++k) {
        values[k] = ((cur >> (8 * k)) - (left >> (8 * k))) & 0xFF;
    }
    values[kComponents] =
        kComponents == 4 ? e->map16[Tag(cf[x])] & e->tagMask : TagValue(e, cf[x], cf[x - 1]);
    ES_OVRAPlaneCoder_PutLiteral(&e->planes, values);
}

template <int32_t kComponents>
inline void PutLiteral(ES_OVRAEncoder* e, const uint32_t* cv, const uint8_t* cf, int32_t x) {
    if (e->planeMode) {
        PutPlaneLiteral<kComponents>(e, cv, cf, x);
        return;
    }
    ES_OVRABitCoder* c = &e->coder;
    const ES_OVRACode* values = ES_OVRA_CODE_TABLES.values;
    uint64_t bits = 0;
    uint32_t length = 0;
    ES_OVRA_Append(&bits, &length, ES_OVRA_CODE_TABLES.symbols[c->table][ES_OVRA_ORDER_LITERAL]);
    const bool tagged = c->tagged;
    const uint32_t tag = tagged ? TagValue(e, cf[x], cf[x - 1]) : 0;
    if (tagged && c->tagFirst) {
        ES_OVRA_Append(&bits, &length, values[tag & 0xFF]);
    }
    const uint32_t cur = cv[x] >> (8 * e->layout.componentOffset);
    const uint32_t left = cv[x - 1] >> (8 * e->layout.componentOffset);
    for (int32_t k = 0; k < kComponents; ++k) {
        ES_OVRA_Append(&bits, &length, values[((cur >> (8 * k)) - (left >> (8 * k))) & 0xFF]);
    }
    if (tagged && !c->tagFirst) {
        ES_OVRA_Append(&bits, &length, values[tag & 0xFF]);
    }
    ES_OVRABitCoder_PutLong(c, bits, length);
}

template <int32_t kComponents> void CodeLine(ES_OVRAEncoder* e) {
    const int32_t w = e->width;
    const uint32_t* cv = e->rows.curVal;
    const uint8_t* cf = e->rows.curFlag;
    References refs;
    SetReferences(e, &refs);
    int32_t count = 0;
    int32_t x = 0;
    bool ended = false;
    if (e->pendingLength > 0) {
        const int32_t n = MeasureRun(cv, cf, refs, e->list[e->pendingOrder - 1], 0, w);
        e->pendingLength += n;
        if (n >= w) {
            ended = true; // still pending
        } else {
            count += WriteRun(e, e->pendingOrder, e->pendingLength);
            e->pendingLength = 0;
            x = n;
        }
    }
    while (!ended && x < w) {
        int32_t code;
        int32_t best;
        if (cf[x] & ES_FLAG_SAME_ABOVE) {
            // Marked pixels are said to equal those above: only that
            // predictor is tried (and still compared pixel by pixel).
            code = 2;
            best = MeasureRun(cv, cf, refs, 2, x, w);
        } else {
            // A later predictor replaces the best only with a strictly
            // longer run.
            code = 0;
            best = MeasureRun(cv, cf, refs, 0, x, w);
            if (const int32_t above = LongerRun(cv, cf, refs, 2, x, w, best)) {
                code = 2;
                best = above;
            }
            if (Tag(cf[x]) != SIF_TAG_IMAGE) {
                for (const int32_t k : {1, 3, 4}) {
                    if (const int32_t n = LongerRun(cv, cf, refs, k, x, w, best)) {
                        code = k;
                        best = n;
                    }
                }
            }
        }
        const int32_t order = best == 0 ? 0 : ListPosition(e->list, code) + 1;
        if (best == 0 || order - e->contFlag < 1) {
            PutLiteral<kComponents>(e, cv, cf, x);
            ++x;
            --count;
            e->contFlag = 0;
            continue;
        }
        x += best;
        if (x >= w) {
            e->pendingLength = best;
            e->pendingOrder = order;
            break;
        }
        count += WriteRun(e, order, best);
    }
    if (count <= -8 || count >= 8) {
        const int32_t want = count < 0 ? 1 : 0;
        if (TableState(e) != want) {
            SwitchTable(e);
        }
    }
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_OVRAEncoder* e = Self(s);
    if (!e->ready || line == nullptr || e->linesCoded >= e->height) {
        return Refuse(e, line);
    }
    ExpandLine(e, line);
    switch (e->layout.components) {
    case 1:
        CodeLine<1>(e);
        break;
    case 3:
        CodeLine<3>(e);
        break;
    default:
        CodeLine<4>(e);
        break;
    }
    ++e->linesCoded;
    ES_BandStore_ReleaseLine(e->store, e->previous);
    e->previous = line;
    ES_OVRARows_Swap(&e->rows);
    return 0;
}

int FinishRaster(ES_Stage* s) {
    ES_OVRAEncoder* e = Self(s);
    // The line above is of no further use, whatever the outcome.
    if (e->previous != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->previous);
        e->previous = nullptr;
    }
    if (!e->ready || e->linesCoded != e->height) {
        e->ready = 0;
        return -1;
    }
    if (e->pendingLength > 0) {
        WriteRun(e, e->pendingOrder, e->pendingLength);
        e->pendingLength = 0;
    }
    int64_t n;
    if (e->planeMode) {
        ES_OVRAPlaneCoder_End(&e->planes);
        n = ES_OVRAPlaneCoder_Finish(&e->planes, e->planeBytes);
    } else {
        ES_OVRABitCoder_End(&e->coder);
        n = ES_OVRABitCoder_Finish(&e->coder);
    }
    e->ready = 0;
    if (n < 0 || e->stream->Close(e->stream) != 0) {
        return -1;
    }
    ++e->pagesFinished;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n);
}

ES_Line* GetLine(ES_Stage* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

int Destroy(ES_Stage* s) {
    ES_OVRAEncoder* e = Self(s);
    SYS_OutputMemory* pool = e->pool;
    if (e->previous != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->previous);
    }
    ES_BandStore_Release(e->store);
    SYS_OutputFree(pool, e->coder.staging);
    for (ES_OVRABitCoder& plane : e->planes.planes) {
        SYS_OutputFree(pool, plane.staging);
    }
    ES_OVRARows_Free(&e->rows, pool);
    SYS_OutputFree(pool, e);
    return 0;
}

} // namespace

ES_Stage* ES_OVRAEncoder_Create(int32_t planeMode, int32_t firstBits, uint32_t firstDepth,
                                const ES_PixelFormat* firstFormat, int32_t secondBits,
                                uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                ES_BandStore* store, ES_Stream* stream, int32_t word,
                                SYS_OutputMemory* pool) {
    // Plane mode 1 carries the tag in two bits at most.
    auto validDepth = [planeMode](uint32_t depth) {
        return planeMode == 0 ? ES_OVRA_ValidDepth(depth)
                              : (depth & 0xFF) == 0 || (depth & 0xFF) == 2;
    };
    if ((planeMode != 0 && planeMode != 1) || !validDepth(firstDepth) || !validDepth(secondDepth) ||
        store == nullptr || stream == nullptr || firstFormat == nullptr ||
        secondFormat == nullptr) {
        return nullptr;
    }
    auto* e = ES_AllocRecord<ES_OVRAEncoder>(pool);
    if (e == nullptr) {
        return nullptr;
    }
    e->pool = pool;
    e->store = store;
    e->stream = stream;
    e->word = word;
    e->planeMode = planeMode;
    e->selected.selector = ES_OVRA_NO_SELECTION;
    e->configs[0] = {firstBits, firstDepth, *firstFormat};
    e->configs[1] = {secondBits, secondDepth, *secondFormat};
    e->capacity = store->width;
    e->coder.tables = &ES_OVRA_CODE_TABLES;
    e->coder.capacity = kStagingBytes;
    e->coder.slack = ES_OVRA_STAGING_SLACK;
    bool staged = true;
    if (planeMode == 0) {
        e->coder.staging =
            static_cast<uint8_t*>(SYS_OutputAlloc(pool, kStagingBytes + ES_OVRA_STAGING_SLACK));
        staged = e->coder.staging != nullptr;
    } else {
        for (ES_OVRABitCoder& plane : e->planes.planes) {
            plane.tables = &ES_OVRA_CODE_TABLES;
            plane.capacity = kStagingBytes;
            plane.slack = ES_OVRA_STAGING_SLACK;
            plane.staging =
                static_cast<uint8_t*>(SYS_OutputAlloc(pool, kStagingBytes + ES_OVRA_STAGING_SLACK));
            staged = staged && plane.staging != nullptr;
        }
    }
    if (!staged || !ES_OVRARows_Alloc(&e->rows, pool, e->capacity)) {
        SYS_OutputFree(pool, e->coder.staging);
        for (ES_OVRABitCoder& plane : e->planes.planes) {
            SYS_OutputFree(pool, plane.staging);
        }
        SYS_OutputFree(pool, e);
        return nullptr;
    }
    ES_OVRAEncoder_SetSlots(&e->ops);
    return &e->ops;
}

void ES_OVRAEncoder_SetSlots(ES_Stage* s) {
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->GetLine = GetLine;
    s->Reserved = ES_Stage_ReservedZero;
    s->PutLine = PutLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->Destroy = Destroy;
}

void ES_OVRAEncoder_GetByteCounts(ES_Stage* s, int64_t counts[4]) {
    ES_OVRAEncoder* e = Self(s);
    if (e->planeMode) {
        ES_OVRAPlaneCoder_Counts(&e->planes, counts);
        return;
    }
    counts[0] = ES_OVRABitCoder_Count(&e->coder);
    counts[1] = counts[2] = counts[3] = 0;
}
