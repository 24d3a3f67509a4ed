// OVRA line encoder (see ES_OVRAEncoder.h).
//
// Each line is first expanded into one value and one flag byte per pixel,
// with background margins left of pixel 0 and right of the last pixel, so
// every predictor reads its reference with plain indexing. Runs are measured
// pixel by pixel (value and object tag), bounded by the line end, so a run
// always ends where its predictor fails; that is what lets the order code of
// the next run count from list position 1 (the continuation flag).
#include "ES_OVRAEncoder.h"

#include <cstring>

#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/OVRA/src/ES_OVRAEncoder";
constexpr int32_t kNoSelection = -999;
constexpr int32_t kStagingBytes = 4096;

struct Config {
    int32_t bits;
    uint32_t depth;
    ES_PixelFormat format;
};

} // namespace

struct ES_OVRAEncoder {
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* stream;
    int32_t word;
    SYS_OutputMemory* pool;
    int32_t planeMode;
    ES_OVRABitWriter coder;
    int32_t pagesFinished;
    Config configs[2]; // first, second
    int32_t selector;
    int32_t bits;
    int32_t tagBits;
    int32_t tagOrder;
    ES_PixelFormat selected;
    ES_PixelFormat format; // given at StartRaster
    int32_t width;
    int32_t height;
    int32_t linesCoded;
    int32_t ready; // a line coder exists for the selected format
    int32_t oneByte;
    int32_t components;
    int32_t componentOffset;
    int32_t inputBpp;
    uint32_t background;
    uint8_t backgroundFlag;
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
};

namespace {

ES_OVRAEncoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_OVRAEncoder*>(s);
}

int32_t Tag(uint8_t flag) {
    return flag & ES_FLAG_TAG_MASK;
}

uint32_t LoadPixel(const uint8_t* p, int32_t bpp) {
    switch (bpp) {
    case 1:
        return p[0];
    case 3:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    default:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    }
}

// Fills the current arrays from the line's spans; pixels no span covers take
// the background (a well-formed line covers them all).
void ExpandLine(ES_OVRAEncoder* e, const ES_Line* line) {
    uint32_t* val = e->rows.curVal;
    uint8_t* flag = e->rows.curFlag;
    const int32_t w = e->width;
    for (int32_t x = 0; x < w; ++x) {
        val[x] = e->background;
        flag[x] = e->backgroundFlag;
    }
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& s = line->edges[i];
        const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
        const int32_t x1 = s.x1 >= w ? w - 1 : s.x1;
        const uint8_t f = uint8_t(s.flags);
        if (s.flags & ES_FLAG_RASTER) {
            const uint8_t* p = s.paint.pixels + size_t(x0 - s.x0) * e->inputBpp;
            for (int32_t x = x0; x <= x1; ++x, p += e->inputBpp) {
                val[x] = LoadPixel(p, e->oneByte ? 1 : e->inputBpp);
                flag[x] = f;
            }
        } else {
            const uint32_t c =
                e->oneByte ? s.paint.colour[0] : LoadPixel(s.paint.colour, e->inputBpp);
            for (int32_t x = x0; x <= x1; ++x) {
                val[x] = c;
                flag[x] = f;
            }
        }
    }
}

// Length of the run of predictor `code` from x: consecutive pixels whose value
// and object tag equal those of the reference, up to the line end.
int32_t MeasureRun(const ES_OVRAEncoder* e, int32_t code, int32_t x) {
    const uint32_t* rv;
    const uint8_t* rf;
    ES_OVRARows_Reference(&e->rows, code, e->oneByte != 0, &rv, &rf);
    const uint32_t* cv = e->rows.curVal;
    const uint8_t* cf = e->rows.curFlag;
    int32_t n = 0;
    while (x + n < e->width && cv[x + n] == rv[x + n] && Tag(cf[x + n]) == Tag(rf[x + n])) {
        ++n;
    }
    return n;
}

int32_t ListPosition(const ES_OVRAEncoder* e, int32_t code) {
    for (int32_t i = 0; i < 5; ++i) {
        if (e->list[i] == code) {
            return i;
        }
    }
    return 0;
}

uint32_t TagValue(const ES_OVRAEncoder* e, uint8_t current, uint8_t left) {
    if (e->tagBits == 255) {
        return uint32_t(current - left) & 0xFF;
    }
    return uint32_t(e->map16[Tag(current)] - e->map16[Tag(left)]) & e->tagMask;
}

void PutLiteral(ES_OVRAEncoder* e, int32_t x) {
    ES_OVRABitWriter* w = &e->coder;
    ES_OVRABitWriter_PutOrder(w, ES_OVRA_ORDER_LITERAL);
    const bool tagged = e->tagBits != 0;
    const uint32_t tag = tagged ? TagValue(e, e->rows.curFlag[x], e->rows.curFlag[x - 1]) : 0;
    if (tagged && e->tagOrder != 0) {
        ES_OVRABitWriter_PutValue(w, tag);
    }
    const uint32_t cur = e->rows.curVal[x];
    const uint32_t left = e->rows.curVal[x - 1];
    for (int32_t c = 0; c < e->components; ++c) {
        const int32_t shift = 8 * (c + e->componentOffset);
        ES_OVRABitWriter_PutValue(w, ((cur >> shift) - (left >> shift)) & 0xFF);
    }
    if (tagged && e->tagOrder == 0) {
        ES_OVRABitWriter_PutValue(w, tag);
    }
}

// Writes a finished run; returns the count change of the table heuristics.
int32_t WriteRun(ES_OVRAEncoder* e, int32_t order, int64_t length) {
    const int32_t written = order - e->contFlag;
    ES_OVRABitWriter_PutRun(&e->coder, written, length);
    if (order != 1) {
        ES_OVRA_MoveToFront(e->list, order - 1);
    }
    e->contFlag = (length % ES_OVRA_MAX_RUN) != 0 ? 1 : 0;
    return written == 1 ? 1 : 0;
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_OVRAEncoder* e = Self(s);
    const Config& c = e->configs[selector != 0 ? 0 : 1];
    e->selector = selector;
    e->bits = c.bits;
    e->tagBits = int32_t(c.depth & 0xFF);
    e->tagOrder = int32_t(c.depth >> 24);
    e->selected = c.format;
    return 0;
}

int EndPage(ES_Stage* s, int32_t) {
    Self(s)->selector = kNoSelection;
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_OVRAEncoder* e = Self(s);
    if (e->selector == kNoSelection || format == nullptr) {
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
    e->tagMask = e->tagBits >= 1 && e->tagBits <= 8 ? uint8_t(0xFF >> (8 - e->tagBits))
                 : e->tagBits == 255                ? 0xFF
                                                    : 0;
    e->map16 = SIF_GetTagToLevelTable();
    e->map256 = SIF_GetLevelToTagTable();
    const bool mappedTags =
        e->tagBits == 1 || e->tagBits == 2 || e->tagBits == 4 || e->tagBits == 8;
    e->ready = 0;
    switch (e->selected.colourType) {
    case 0:
    case 1:
        e->oneByte = 1;
        e->components = 1;
        e->componentOffset = 0;
        e->inputBpp = format->bytesPerPixel > 0 ? format->bytesPerPixel : 1;
        e->background = 0;
        e->ready = 1;
        break;
    case 2:
    case 3:
        e->oneByte = 0;
        e->components = 3;
        e->componentOffset = e->selected.extraPosition == 1 ? 1 : 0;
        e->inputBpp = format->bytesPerPixel;
        e->background = 0xFFFFFFFF;
        e->ready = format->bytesPerPixel == 3 || format->bytesPerPixel == 4;
        break;
    case 4:
        e->oneByte = 0;
        e->components = 4;
        e->componentOffset = 0;
        e->inputBpp = 4;
        e->background = 0xFFFFFFFF;
        e->ready = format->bytesPerPixel == 4;
        break;
    default:
        e->background = 0;
        break;
    }
    const uint32_t bgByte = e->background & 0xFF;
    const uint32_t bgTag = mappedTags ? e->map256[bgByte] : bgByte;
    e->backgroundFlag = uint8_t(bgTag & ES_FLAG_TAG_MASK);
    // The line above the first line is background, margins included.
    for (int32_t x = 0; x < width; ++x) {
        e->rows.prevVal[x] = e->background;
        e->rows.prevFlag[x] = e->backgroundFlag;
    }
    ES_OVRARows_FillMargins(&e->rows, width, e->background, e->backgroundFlag);
    ES_OVRABitWriter_Begin(&e->coder, e->stream);
    static constexpr int32_t kInitialList[5] = {0, 2, 1, 3, 4};
    std::memcpy(e->list, kInitialList, sizeof(e->list));
    return 0;
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_OVRAEncoder* e = Self(s);
    if (!e->ready || line == nullptr) {
        return 1;
    }
    if (e->linesCoded >= e->height) {
        return -1;
    }
    ExpandLine(e, line);
    const int32_t w = e->width;
    int32_t count = 0;
    int32_t x = 0;
    bool ended = false;
    if (e->pendingLength > 0) {
        const int32_t n = MeasureRun(e, e->list[e->pendingOrder - 1], 0);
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
        if (e->rows.curFlag[x] & ES_FLAG_SAME_ABOVE) {
            // Marked pixels equal those above: only that predictor is tried.
            code = 2;
            best = MeasureRun(e, 2, x);
        } else {
            code = 0;
            best = MeasureRun(e, 0, x);
            const int32_t above = MeasureRun(e, 2, x);
            if (above > best) {
                code = 2;
                best = above;
            }
            if (Tag(e->rows.curFlag[x]) != SIF_TAG_IMAGE) {
                for (const int32_t c : {1, 3, 4}) {
                    const int32_t n = MeasureRun(e, c, x);
                    if (n > best) {
                        code = c;
                        best = n;
                    }
                }
            }
        }
        const int32_t order = ListPosition(e, code) + 1;
        if (best == 0 || order - e->contFlag < 1) {
            PutLiteral(e, x);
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
        if (e->coder.table != want) {
            ES_OVRABitWriter_SwitchTable(&e->coder);
        }
    }
    ++e->linesCoded;
    ES_BandStore_ReleaseLine(e->store, e->previous);
    e->previous = line;
    ES_OVRARows_Swap(&e->rows);
    return 0;
}

int PutLineRefused(ES_Stage*, ES_Line*) {
    return 1;
}

int FinishRaster(ES_Stage* s) {
    ES_OVRAEncoder* e = Self(s);
    if (!e->ready || e->linesCoded != e->height) {
        return -1;
    }
    ES_BandStore_ReleaseLine(e->store, e->previous);
    e->previous = nullptr;
    if (e->pendingLength > 0) {
        WriteRun(e, e->pendingOrder, e->pendingLength);
        e->pendingLength = 0;
    }
    ES_OVRABitWriter_End(&e->coder);
    const int64_t n = ES_OVRABitWriter_Finish(&e->coder);
    if (n < 0 || e->stream->Close(e->stream) != 0) {
        return -1;
    }
    e->ready = 0;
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
    ES_OVRARows_Free(&e->rows, pool);
    SYS_OutputFree(pool, e);
    return 0;
}

bool ValidDepth(uint32_t depth) {
    const uint32_t b = depth & 0xFF;
    return b == 0 || b == 8 || b == 255;
}

} // namespace

ES_Stage* ES_OVRAEncoder_Create(int32_t planeMode, int32_t firstBits, uint32_t firstDepth,
                                const ES_PixelFormat* firstFormat, int32_t secondBits,
                                uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                ES_BandStore* store, ES_Stream* stream, int32_t word,
                                SYS_OutputMemory* pool) {
    if (planeMode != 0) {
        ES_LogMessage(pool, "EdgeSink : plane-separated OVRA code is not available\n");
        return nullptr;
    }
    if (!ValidDepth(firstDepth) || !ValidDepth(secondDepth) || store == nullptr ||
        stream == nullptr || firstFormat == nullptr || secondFormat == nullptr) {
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
    e->selector = kNoSelection;
    e->configs[0] = {firstBits, firstDepth, *firstFormat};
    e->configs[1] = {secondBits, secondDepth, *secondFormat};
    e->capacity = store->width;
    e->coder.capacity = kStagingBytes;
    e->coder.staging = static_cast<uint8_t*>(SYS_OutputAlloc(pool, kStagingBytes));
    if (e->coder.staging == nullptr || !ES_OVRARows_Alloc(&e->rows, pool, e->capacity)) {
        SYS_OutputFree(pool, e->coder.staging);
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
    (void)PutLineRefused;
}

void ES_OVRAEncoder_GetByteCounts(ES_Stage* s, int64_t counts[4]) {
    counts[0] = ES_OVRABitWriter_Count(&Self(s)->coder);
    counts[1] = counts[2] = counts[3] = 0;
}
