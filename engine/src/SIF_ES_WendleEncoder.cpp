// Wendle encoder (0x1000): raw packed lines without compression. Lines are
// expanded to their pixel bytes; plane-row sets (behind the halftone
// filter) are written row by row: the first plane for pages with the flag
// set, the four planes in order otherwise. Bytes per line: with mode 4,
// (width + 7) / 8 for 1-bit sets, else the width; otherwise
// (width * C + 7) / 8 for 1-bit sets, else width * C.
#include <cstring>

#include "SIF_ES_Filters.h"
#include "SIF_ES_Sinks.h"
#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_WendleEncoder";
// Numbers that Fatal prints in place of a real source line. A format mismatch logs its own number
// and then kLineStart, while a bad pixel size logs kLineStart alone.
constexpr int kLineColourType = 177;
constexpr int kLineBytes = 183;
constexpr int kLineLayout = 190;
constexpr int kLineStart = 252;

// The operations must stay the first member: Create hands out the address of ops, and Self casts
// it straight back to the whole record.
struct SIF_ES_WendleEncoder {
    ES_Stage ops;
    const ES_StageInfo* info;
    ES_BandStore* store;
    ES_Stream* stream;
    ES_Stream* second;
    SYS_OutputMemory* pool;
    int32_t mode;
    ES_FormatSet sets[2];
    int32_t pageFlag;
    // Points into sets while a page is open and is null after EndPage, which makes StartRaster
    // refuse.
    const ES_FormatSet* selected;
    ES_PixelFormat rasterFormat;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    // Non-null only while a raster is open; PutLine and PutPlanes both take it as that sign.
    uint8_t* buffer;
    int32_t lines;
    // Bytes the stream took since StartRaster, the result of FinishRaster.
    int64_t written;
};

SIF_ES_WendleEncoder* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_WendleEncoder*>(s);
}

void Fatal(SIF_ES_WendleEncoder* w, int line) {
    ES_LogMessage(w->pool, "Fatal Error at %s, %d\n", kModule, line);
}

void FreeBuffer(SIF_ES_WendleEncoder* w) {
    if (w->buffer != nullptr) {
        SYS_OutputFree(w->pool, w->buffer);
        w->buffer = nullptr;
    }
}

int StartPage(ES_Stage* s, int32_t flag, const ES_PageRecord*) {
    SIF_ES_WendleEncoder* w = Self(s);
    w->pageFlag = flag;
    w->selected = &w->sets[flag != 0 ? 0 : 1];
    return 0;
}

// Also frees the line buffer, for a page that ends without FinishRaster.
int EndPage(ES_Stage* s, int32_t) {
    SIF_ES_WendleEncoder* w = Self(s);
    w->pageFlag = SIF_NO_PAGE;
    w->selected = nullptr;
    FreeBuffer(w);
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_WendleEncoder* w = Self(s);
    if (w->selected == nullptr || format == nullptr || width <= 0) {
        return -1;
    }
    const ES_PixelFormat& want = w->selected->format;
    // The first difference found picks the number: if colour type and pixel size both differ, only
    // 177 is logged before 252.
    const int line = format->colourType != want.colourType         ? kLineColourType
                     : format->bytesPerPixel != want.bytesPerPixel ? kLineBytes
                     : format->extraPosition != want.extraPosition || format->order != want.order
                         ? kLineLayout
                         : 0;
    if (line != 0) {
        Fatal(w, line);
        Fatal(w, kLineStart);
        return -1;
    }
    const int32_t c = want.bytesPerPixel;
    if (c < 1 || c > 4) {
        Fatal(w, kLineStart);
        return -1;
    }
    const bool oneBit = w->selected->bitsPerComponent == 1;
    // For 10 pixels with C = 3, mode 4 gives 2 bytes for a 1-bit set and 10 otherwise; the other
    // modes give (30 + 7) / 8 = 4 and 30.
    if (w->mode == 4) {
        w->bytesPerLine = oneBit ? (width + 7) / 8 : width;
    } else {
        w->bytesPerLine = oneBit ? (width * c + 7) / 8 : width * c;
    }
    w->rasterFormat = *format;
    w->width = width;
    w->height = height;
    // A raster started again without FinishRaster would otherwise leak the earlier buffer.
    FreeBuffer(w);
    w->buffer = static_cast<uint8_t*>(SYS_OutputAlloc(w->pool, size_t(w->bytesPerLine) + 6));
    if (w->buffer == nullptr) {
        // Lack of memory gives 1, distinct from the -1 of a refused format.
        return 1;
    }
    w->lines = 0;
    w->written = 0;
    return 0;
}

// The second stream is flushed only once the first has succeeded, so -2 means the second was not
// tried.
int FinishRaster(ES_Stage* s) {
    SIF_ES_WendleEncoder* w = Self(s);
    FreeBuffer(w);
    if (w->stream->Flush(w->stream) != 0) {
        return -2;
    }
    if (w->second != nullptr && w->second->Flush(w->second) != 0) {
        return -3;
    }
    return int(w->written);
}

// A short write counts as a failure, and written then stays as it was.
int Write(SIF_ES_WendleEncoder* w, const uint8_t* bytes) {
    if (w->stream->Write(w->stream, bytes, w->bytesPerLine) != w->bytesPerLine) {
        return -1;
    }
    w->written += w->bytesPerLine;
    return 0;
}

// Takes over the line: it goes back to the band store on failure too, so the caller must not use
// it afterwards. The tests run in order, so the line is expanded only when a raster is open, its
// spans fit the width and the copy stays within width * C bytes.
int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_WendleEncoder* w = Self(s);
    w->lines += 1;
    int r = -1;
    const int32_t c = w->selected != nullptr ? w->selected->format.bytesPerPixel : 0;
    // Packed pixel bytes fit the line's row only for lines of the raster's width.
    if (w->buffer != nullptr && ES_LineTiles(line, w->width) && w->bytesPerLine <= w->width * c &&
        ES_ExpandLine(line, c) == 0) {
        std::memcpy(w->buffer, line->pixels, size_t(w->bytesPerLine));
        r = Write(w, w->buffer);
    }
    line->edgeCount = 0;
    ES_BandStore_ReleaseLine(w->store, line);
    return r == 0 ? w->bytesPerLine : -1;
}

// Rows go to the stream directly, so each must hold bytesPerLine bytes. A failed write stops the
// loop, but planes already written stay in the stream and in the count. With 2 bytes per line and
// four planes the result is 8.
int PutPlanes(ES_Stage* s, ES_PlaneSet* set) {
    SIF_ES_WendleEncoder* w = Self(s);
    w->lines += 1;
    int r = w->buffer != nullptr ? 0 : -1;
    const int32_t planes = w->pageFlag != 0 ? 1 : 4;
    for (int32_t i = 0; i < planes && r == 0; ++i) {
        r = Write(w, set->rows[i]);
    }
    ES_BandStore_ReleasePlaneSet(w->store, set);
    return r == 0 ? w->bytesPerLine * planes : -1;
}

// Neither stream is closed here. The record goes last because the calls before it still read its
// fields.
int Destroy(ES_Stage* s) {
    SIF_ES_WendleEncoder* w = Self(s);
    FreeBuffer(w);
    ES_BandStore_Release(w->store);
    SYS_OutputFree(w->pool, w);
    return 0;
}

} // namespace

ES_Stage* SIF_ES_WendleEncoder_Create(int32_t, int32_t mode, int32_t firstBits,
                                      uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                      int32_t secondBits, uint32_t secondDepth,
                                      const ES_PixelFormat* secondFormat, ES_BandStore* store,
                                      ES_Stream* stream, ES_Stream* second,
                                      SYS_OutputMemory* pool) {
    // Checked before anything is taken, so a null result leaves nothing to free, and the store's
    // reference is not dropped.
    if (firstFormat == nullptr || secondFormat == nullptr || stream == nullptr) {
        return nullptr;
    }
    // selected and buffer are not set below, yet StartRaster reads both, so the record has to come
    // zeroed.
    auto* w = ES_AllocRecord<SIF_ES_WendleEncoder>(pool);
    if (w == nullptr) {
        return nullptr;
    }
    w->info = SIF_GetEncoderInfo(0x1000);
    w->store = store;
    w->stream = stream;
    w->second = second;
    w->pool = pool;
    w->mode = mode;
    w->sets[0] = {firstBits, firstDepth, *firstFormat};
    w->sets[1] = {secondBits, secondDepth, *secondFormat};
    w->pageFlag = SIF_NO_PAGE;
    return &w->ops;
}

// Writes only the operation slots and reads no other field, so it does not depend on the values
// Create fills in.
void SIF_ES_WendleEncoder_SetSlots(ES_Stage* s) {
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->GetLine = ES_Stage_NoLine;
    s->Reserved = ES_Stage_ReservedZero;
    s->PutLine = PutLine;
    s->PutPlanes = PutPlanes;
    s->Destroy = Destroy;
}
