// OVRA decoder (see ES_OVRADecoder.h).
//
// Each line is decoded into one value and one flag byte per pixel, against
// the previous decoded line, exactly as the encoder measured its runs; the
// spans of the output line are then built from those arrays: a new span
// starts wherever the flag byte changes, and, within solid pixels, wherever
// the colour changes. So every pixel keeps the object tag it was coded with.
#include "ES_OVRADecoder.h"

#include <cstring>

#include "ES_Factory.h"
#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/OVRA/src/ES_OVRADecoder";

} // namespace

struct ES_OVRADecoder {
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* reader;
    ES_Stream* second;
    SYS_OutputMemory* pool;
    ES_OVRABitReader bits;
    int32_t status;
    ES_OVRAConfig configs[2];
    ES_OVRASelection selected;
    ES_PixelFormat format;
    const uint8_t* map256;
    const uint8_t* map16;
    ES_OVRAPixelLayout layout;
    int32_t outBpp; // bytes per pixel written into the line's row
    int32_t width;
    int32_t height;
    int32_t linesDecoded;
    int32_t started; // a page is being decoded (StartRaster got its first line)
    int64_t pending; // pixels of the last run not yet placed
    int32_t contFlag;
    int32_t list[5];
    ES_Line* held;
    int32_t capacity;
    ES_OVRARows rows;
};

namespace {

ES_OVRADecoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_OVRADecoder*>(s);
}

// Places n pixels from x with predictor `code`; returns x + n.
int32_t Place(ES_OVRADecoder* d, int32_t code, int32_t x, int32_t n) {
    const uint32_t* rv;
    const uint8_t* rf;
    ES_OVRARows_Reference(&d->rows, code, d->layout.oneByte != 0, &rv, &rf);
    for (int32_t i = x; i < x + n; ++i) {
        d->rows.curVal[i] = rv[i];
        d->rows.curFlag[i] = rf[i];
    }
    return x + n;
}

uint8_t LiteralFlag(const ES_OVRADecoder* d, uint8_t left, uint32_t tagValue) {
    if (d->selected.tagBits == 0) {
        return ES_FLAG_RASTER;
    }
    if (d->selected.tagBits == 255) {
        return uint8_t(left + tagValue);
    }
    const uint8_t t = d->map256[(d->map16[left & ES_FLAG_TAG_MASK] + tagValue) & 0xFF];
    return uint8_t((t == SIF_TAG_IMAGE ? ES_FLAG_RASTER : 0) | (t & ES_FLAG_TAG_MASK));
}

void DecodeLiteral(ES_OVRADecoder* d, int32_t x) {
    ES_OVRABitReader* r = &d->bits;
    const bool tagged = d->selected.tagBits != 0;
    uint32_t tag = 0;
    if (tagged && d->selected.tagOrder != 0) {
        tag = ES_OVRABitReader_GetValue(r);
    }
    const uint32_t left = d->rows.curVal[x - 1];
    uint32_t value = 0;
    for (int32_t c = 0; c < d->layout.components; ++c) {
        const int32_t shift = 8 * (c + d->layout.componentOffset);
        const uint32_t diff = ES_OVRABitReader_GetValue(r);
        value |= (((left >> shift) + diff) & 0xFF) << shift;
    }
    if (tagged && d->selected.tagOrder == 0) {
        tag = ES_OVRABitReader_GetValue(r);
    }
    d->rows.curVal[x] = value;
    d->rows.curFlag[x] = LiteralFlag(d, d->rows.curFlag[x - 1], tag);
}

void StorePixel(uint8_t* p, uint32_t v, int32_t bpp) {
    for (int32_t i = 0; i < bpp; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Builds the line's spans and raster row from the decoded arrays.
void BuildLine(ES_OVRADecoder* d, ES_Line* line) {
    int32_t spans = 0;
    bool raster = false;
    const int32_t bpp = d->outBpp;
    for (int32_t x = 0; x < d->width;) {
        const uint8_t f = d->rows.curFlag[x];
        int32_t end = x + 1;
        if (f & ES_FLAG_RASTER) {
            while (end < d->width && d->rows.curFlag[end] == f) {
                ++end;
            }
            for (int32_t i = x; i < end; ++i) {
                StorePixel(line->pixels + size_t(i) * bpp, d->rows.curVal[i], bpp);
            }
        } else {
            while (end < d->width && d->rows.curFlag[end] == f &&
                   d->rows.curVal[end] == d->rows.curVal[x]) {
                ++end;
            }
        }
        ES_Edge& e = line->edges[spans++];
        e.flags = f;
        e.x0 = int16_t(x);
        e.x1 = int16_t(end - 1);
        if (f & ES_FLAG_RASTER) {
            e.paint.pixels = line->pixels + size_t(x) * bpp;
            raster = true;
        } else {
            e.paint.pixels = nullptr;
            StorePixel(e.paint.colour, d->rows.curVal[x], 4);
        }
        x = end;
    }
    line->edgeCount = spans;
    line->rasterMode = !raster ? 0 : spans == 1 ? 1 : 2;
}

// Decodes the next line into the current arrays; false on a code error or a
// page end (status set).
bool DecodeLine(ES_OVRADecoder* d) {
    ES_OVRABitReader* r = &d->bits;
    const int32_t w = d->width;
    int32_t x = 0;
    if (d->pending > 0) {
        const int32_t n = d->pending < w ? int32_t(d->pending) : w;
        x = Place(d, d->list[0], 0, n);
        d->pending -= n;
    }
    while (x < w) {
        const int32_t order = ES_OVRABitReader_GetOrder(r);
        if (order == ES_OVRA_ORDER_LITERAL) {
            DecodeLiteral(d, x);
            ++x;
            d->contFlag = 0;
        } else if (order < ES_OVRA_ORDER_ESCAPE) {
            const int32_t n = ES_OVRABitReader_GetRun(r);
            const int32_t position = order + d->contFlag - 1;
            if (position > 4) {
                d->status = ES_OVRA_DECODER_CODE_ERROR;
                return false;
            }
            const int32_t code = d->list[position];
            if (position != 0) {
                ES_OVRA_MoveToFront(d->list, position);
            }
            const int32_t placed = n < w - x ? n : w - x;
            x = Place(d, code, x, placed);
            d->contFlag = n < ES_OVRA_MAX_RUN ? 1 : 0;
            d->pending = n - placed;
        } else if (ES_OVRABitReader_Get(r, 1) == 0) {
            r->table ^= 1;
        } else {
            // The end of the page: legal only at a line start.
            const bool end = ES_OVRABitReader_Get(r, 2) == 3;
            d->status = end && x == 0 ? ES_OVRA_DECODER_ENDED : ES_OVRA_DECODER_CODE_ERROR;
            return false;
        }
    }
    return true;
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_OVRADecoder* d = Self(s);
    ES_OVRASelection_Choose(&d->selected, d->configs, selector);
    return 0;
}

int EndPage(ES_Stage* s, int32_t) {
    Self(s)->selected.selector = ES_OVRA_NO_SELECTION;
    return 0;
}

// Gives the held line back: once decoding has failed no line is handed out
// any more, and a line nobody returns is lost to every later page.
void ReleaseHeld(ES_OVRADecoder* d) {
    if (d->held != nullptr) {
        ES_BandStore_ReleaseLine(d->store, d->held);
        d->held = nullptr;
    }
}

ES_Line* GetLine(ES_Stage* s);

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_OVRADecoder* d = Self(s);
    d->started = 0;
    if (d->selected.selector == ES_OVRA_NO_SELECTION || format == nullptr) {
        return -1;
    }
    d->format = *format;
    const int32_t type = d->selected.format.colourType;
    const bool fits =
        (type == 4 && format->colourType == 4) ||
        ((type == 2 || type == 3) && (format->colourType == 2 || format->colourType == 3) &&
         (format->bytesPerPixel == 3 || format->bytesPerPixel == 4)) ||
        type == 0 || type == 1;
    // A stored page wider than the line buffers (or empty) cannot be replayed.
    if (!fits || width <= 0 || height < 0 || width > d->capacity) {
        ES_FATAL(d->pool, kModule);
        return -1;
    }
    d->map256 = SIF_GetLevelToTagTable();
    d->map16 = SIF_GetTagToLevelTable();
    ES_OVRABitReader_Reset(&d->bits, d->reader);
    d->status = ES_OVRA_DECODER_DECODING;
    d->width = width;
    d->height = height;
    d->linesDecoded = 0;
    d->pending = 0;
    d->contFlag = 0;
    ReleaseHeld(d);
    d->held = ES_BandStore_GetLine(d->store);
    if (d->held == nullptr) {
        ES_FATAL(d->pool, kModule);
        return -1;
    }
    ES_OVRAPixelLayout_For(&d->selected, d->map256, &d->layout); // the type was checked above
    d->outBpp = type <= 1 ? 1 : type == 4 ? 4 : format->bytesPerPixel;
    std::memcpy(d->list, ES_OVRA_INITIAL_LIST, sizeof(d->list));
    // The held line starts as the background line above line 0.
    const uint32_t background = d->layout.background;
    const uint8_t backgroundFlag = d->layout.backgroundFlag;
    for (int32_t x = 0; x < width; ++x) {
        d->rows.curVal[x] = background;
        d->rows.curFlag[x] = backgroundFlag;
    }
    ES_OVRARows_FillMargins(&d->rows, width, background, backgroundFlag);
    BuildLine(d, d->held);
    d->started = 1;
    ES_Line* first = GetLine(s); // decodes line 0, hands out the background line
    if (first == nullptr) {
        return 1;
    }
    ES_BandStore_ReleaseLine(d->store, first);
    return 0;
}

ES_Line* GetLine(ES_Stage* s) {
    ES_OVRADecoder* d = Self(s);
    if (d->status < 0 || d->held == nullptr) {
        return nullptr;
    }
    if (d->linesDecoded >= d->height) {
        d->status = ES_OVRA_DECODER_ENDED;
        ES_Line* last = d->held;
        d->held = nullptr;
        return last;
    }
    ES_Line* line = ES_BandStore_GetLine(d->store);
    if (line == nullptr) {
        ES_FATAL(d->pool, kModule);
        return nullptr;
    }
    ES_OVRARows_Swap(&d->rows);
    if (!DecodeLine(d)) {
        ES_BandStore_ReleaseLine(d->store, line);
        ReleaseHeld(d);
        return nullptr;
    }
    BuildLine(d, line);
    ++d->linesDecoded;
    ES_Line* out = d->held;
    d->held = line;
    return out;
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_BandStore_ReleaseLine(Self(s)->store, line);
    return 0;
}

int CloseStreams(ES_OVRADecoder* d) {
    int r = d->reader->Close(d->reader);
    if (r == 0 && d->second != nullptr) {
        r = d->second->Close(d->second);
    }
    return r;
}

int FinishRaster(ES_Stage* s) {
    ES_OVRADecoder* d = Self(s);
    ReleaseHeld(d); // the last line, never asked for, or a page given up
    // Only a page that was started and decoded whole is finished: a replay
    // that never started leaves the counts of the page before.
    const bool whole = d->started && d->linesDecoded == d->height;
    d->started = 0;
    if (!whole) {
        return -1;
    }
    ES_OVRABitReader* r = &d->bits;
    // Table switches may follow the last line; then the end code must come.
    for (;;) {
        if (ES_OVRABitReader_GetOrder(r) != ES_OVRA_ORDER_ESCAPE) {
            return -1;
        }
        if (ES_OVRABitReader_Get(r, 1) == 0) {
            r->table ^= 1;
            continue;
        }
        if (ES_OVRABitReader_Get(r, 2) != 3) {
            return -1;
        }
        break;
    }
    const int64_t unread = d->reader->Query(d->reader, ES_QUERY_BUFFERED);
    ES_Stream_SeekBack(d->reader, (unread > 0 ? unread : 0) + ES_OVRABitReader_HeldBytes(r));
    return CloseStreams(d);
}

int Destroy(ES_Stage* s) {
    ES_OVRADecoder* d = Self(s);
    SYS_OutputMemory* pool = d->pool;
    if (d->held != nullptr) {
        ES_BandStore_ReleaseLine(d->store, d->held);
    }
    ES_BandStore_Release(d->store);
    ES_OVRARows_Free(&d->rows, pool);
    SYS_OutputFree(pool, d);
    return 0;
}

} // namespace

ES_Stage* ES_OVRADecoder_Create(int32_t firstBits, uint32_t firstDepth,
                                const ES_PixelFormat* firstFormat, int32_t secondBits,
                                uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                ES_BandStore* store, ES_Stream* reader, ES_Stream* second,
                                SYS_OutputMemory* pool) {
    if (store == nullptr || reader == nullptr || firstFormat == nullptr ||
        secondFormat == nullptr) {
        return nullptr;
    }
    auto* d = ES_AllocRecord<ES_OVRADecoder>(pool);
    if (d == nullptr) {
        return nullptr;
    }
    d->pool = pool;
    d->store = store;
    d->reader = reader;
    d->second = second;
    d->selected.selector = ES_OVRA_NO_SELECTION;
    d->status = ES_OVRA_DECODER_CREATED;
    d->configs[0] = {firstBits, firstDepth, *firstFormat};
    d->configs[1] = {secondBits, secondDepth, *secondFormat};
    d->capacity = store->width;
    if (!ES_OVRARows_Alloc(&d->rows, pool, d->capacity)) {
        SYS_OutputFree(pool, d);
        return nullptr;
    }
    ES_OVRADecoder_SetSlots(&d->ops, nullptr);
    return &d->ops;
}

void ES_OVRADecoder_SetSlots(ES_Stage* s, const ES_EdgeSinkSettings*) {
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

int ES_OVRADecoder_Abort(ES_Stage* s) {
    ES_OVRADecoder* d = Self(s);
    ReleaseHeld(d); // decoded ahead, never handed out
    d->started = 0;
    return CloseStreams(d);
}

int32_t ES_OVRADecoder_GetStatus(const ES_Stage* s) {
    return reinterpret_cast<const ES_OVRADecoder*>(s)->status;
}
