// The BMP dump (EdgeSink type 0x6005): every page as two Windows bitmap files
// in the engine's temporary folder, "ras_NNN.bmp" with the pixels and
// "tag_NNN.bmp" with each pixel's object tag (palette entries 0-3 blue,
// green, red, black). Rows go out in the order they are rendered, top line
// first, under a positive bitmap height, so viewers show the page upside
// down. The pixel file is written only when the output descriptor names a
// handle.
//
// Colour pages are 24-bit bitmaps; grey pages 8-bit bitmaps with a grey
// palette (colour type 0 counts ink and is inverted). Rows are padded to
// four bytes. The tag row is sized by the widest page of the band store.
#include <cstdio>
#include <cstring>

#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkBMP";
constexpr int32_t kFileHeader = 14;
constexpr int32_t kInfoHeader = 40;
constexpr int32_t kPalette = 256 * 4;

// BITMAPFILEHEADER and BITMAPINFOHEADER as they lie in the file.
#pragma pack(push, 1)
struct ES_BitmapHeader {
    uint8_t magic[2];
    uint8_t fileSize[4];
    uint8_t reserved[4];
    uint8_t pixelOffset[4];
    uint8_t infoSize[4];
    uint8_t width[4];
    uint8_t height[4];
    uint8_t planes[2];
    uint8_t bitsPerPixel[2];
    uint8_t compression[4];
    uint8_t imageSize[4];
    uint8_t resolution[8];
    uint8_t colours[8];
};
#pragma pack(pop)
static_assert(sizeof(ES_BitmapHeader) == kFileHeader + kInfoHeader);
static_assert(offsetof(ES_BitmapHeader, infoSize) == kFileHeader);
static_assert(offsetof(ES_BitmapHeader, bitsPerPixel) == 28);
static_assert(offsetof(ES_BitmapHeader, imageSize) == 34);

struct ES_EdgeSinkBMP {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    int32_t host1;
    int32_t host2;
    int32_t pages;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    int32_t lines;
    ES_PixelFormat bitmapFormat;
    int32_t map[4];
    int32_t invert;
    int32_t rowBytes; // of the pixel file
    FILE* pixels;
    FILE* tags;
    uint8_t* tagRow; // the widest page's row, padded to four bytes
    int32_t tagRowBytes;
};

ES_EdgeSinkBMP* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkBMP*>(s);
}

int32_t Padded(int32_t bytes) {
    return (bytes + 3) / 4 * 4;
}

void CloseFiles(ES_EdgeSinkBMP* f) {
    if (f->pixels != nullptr) {
        SYS_OutputCloseFile(f->pool, f->pixels);
        f->pixels = nullptr;
    }
    if (f->tags != nullptr) {
        SYS_OutputCloseFile(f->pool, f->tags);
        f->tags = nullptr;
    }
}

FILE* OpenPageFile(ES_EdgeSinkBMP* f, const char* prefix) {
    char name[32];
    std::snprintf(name, sizeof(name), "%s_%03ld.bmp", prefix, long(f->pages));
    FILE* file = SYS_OutputOpenFile(f->pool, name, "wb");
    if (file == nullptr) {
        ES_FATAL(f->pool, kModule);
    }
    return file;
}

bool WriteBytes(ES_EdgeSinkBMP* f, FILE* file, const void* data, int32_t n) {
    return n == 0 || SYS_OutputWriteFile(f->pool, data, 1, size_t(n), file) == long(n);
}

// The headers, and the palette of an 8-bit file: `tagColours` for the tag
// file, else a grey ramp.
void WriteHeader(ES_EdgeSinkBMP* f, FILE* file, int32_t bits, bool tagColours) {
    const int32_t row = Padded(f->width * bits / 8);
    const uint32_t image = uint32_t(row) * uint32_t(f->height);
    const uint32_t offset = kFileHeader + kInfoHeader + (bits == 8 ? kPalette : 0);
    ES_BitmapHeader h{};
    h.magic[0] = 'B';
    h.magic[1] = 'M';
    vast::store_le32(h.fileSize, offset + image);
    vast::store_le32(h.pixelOffset, offset);
    vast::store_le32(h.infoSize, kInfoHeader);
    vast::store_le32(h.width, uint32_t(f->width));
    vast::store_le32(h.height, uint32_t(f->height));
    vast::store_le16(h.planes, 1);
    vast::store_le16(h.bitsPerPixel, uint16_t(bits));
    vast::store_le32(h.imageSize, image);
    bool ok = WriteBytes(f, file, &h, sizeof(h));
    if (bits == 8) {
        // Blue, green, red, 0 per entry.
        static constexpr uint8_t kTagColours[7][3] = {{255, 0, 0},  {0, 255, 0},   {0, 0, 255},
                                                      {0, 0, 0},    {0, 255, 255}, {255, 0, 255},
                                                      {255, 255, 0}};
        uint8_t palette[kPalette];
        for (int32_t i = 0; i < 256; ++i) {
            uint8_t* e = palette + i * 4;
            if (tagColours) {
                const uint8_t* c = i < 7 ? kTagColours[i] : nullptr;
                e[0] = c != nullptr ? c[0] : 255;
                e[1] = c != nullptr ? c[1] : 255;
                e[2] = c != nullptr ? c[2] : 255;
            } else {
                e[0] = e[1] = e[2] = uint8_t(i);
            }
            e[3] = 0;
        }
        ok = WriteBytes(f, file, palette, kPalette) && ok;
    }
    if (!ok) {
        ES_FATAL(f->pool, kModule);
    }
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    return 0;
}

int EndJob(ES_EdgeSink* s, int32_t) {
    ES_EdgeSinkBMP* f = Self(s);
    if (f->pages > 0) {
        CloseFiles(f);
    }
    return 0;
}

int StartRaster(ES_EdgeSink* s, void*, int32_t, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkBMP* f = Self(s);
    if (format == nullptr || width <= 0 || height < 0 || width > f->store->width) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    CloseFiles(f);
    ++f->pages;
    f->callerFormat = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    const int32_t type = format->colourType;
    f->invert = type == 0;
    if (type == 0 || type == 1) {
        f->bitmapFormat = {type, 1, 0, 0};
    } else if (type == 2 || type == 3) {
        f->bitmapFormat = {type, 3, 0, 1}; // blue, green, red
    } else {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->rowBytes = Padded(f->bitmapFormat.bytesPerPixel * width);
    if (ES_MapComponents(&f->callerFormat, &f->bitmapFormat, f->map) != 0) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    if (outputDesc != nullptr) {
        outputDesc[1] = 0;
    }
    std::memset(f->tagRow, 0, size_t(f->tagRowBytes));
    f->tags = OpenPageFile(f, "tag");
    if (ES_OutputHandle(outputDesc) != -1) {
        f->pixels = OpenPageFile(f, "ras");
    }
    if (f->tags != nullptr) {
        WriteHeader(f, f->tags, 8, true);
    }
    if (f->pixels != nullptr) {
        WriteHeader(f, f->pixels, f->bitmapFormat.bytesPerPixel * 8, false);
    }
    return 0;
}

int FinishRaster(ES_EdgeSink* s) {
    CloseFiles(Self(s));
    return 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

int WriteLine(ES_EdgeSinkBMP* f, ES_Line* line) {
    static constexpr uint8_t kZeros[3] = {};
    if (!ES_LineTiles(line, f->width)) {
        return 1;
    }
    if (f->tags != nullptr) {
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            std::memset(f->tagRow + e.x0, e.flags & ES_FLAG_TAG_MASK, size_t(e.x1 - e.x0 + 1));
        }
        if (!WriteBytes(f, f->tags, f->tagRow, Padded(f->width))) {
            return 1;
        }
    }
    if (ES_ConvertLine(line, f->callerFormat.bytesPerPixel, f->bitmapFormat.bytesPerPixel, f->map,
                       f->invert) != 0) {
        return 2;
    }
    if (ES_ExpandLine(line, f->bitmapFormat.bytesPerPixel) != 0) {
        return 3;
    }
    if (f->pixels != nullptr) {
        const int32_t bytes = f->bitmapFormat.bytesPerPixel * f->width;
        if (!WriteBytes(f, f->pixels, line->pixels, bytes) ||
            !WriteBytes(f, f->pixels, kZeros, f->rowBytes - bytes)) {
            return 4;
        }
    }
    return 0;
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkBMP* f = Self(s);
    if (line == nullptr) {
        return 1;
    }
    ++f->lines;
    const int r = WriteLine(f, line);
    ES_BandStore_ReleaseLine(f->store, line);
    return r;
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkBMP* f = Self(s);
    CloseFiles(f);
    // The band-store reference handed in at creation is the sink's, which
    // a sink with an encoder gives back through it: this one has none.
    ES_BandStore_Release(f->store);
    SYS_OutputFree(f->pool, f->tagRow);
    SYS_OutputFree(f->pool, f);
    return 0;
}

constexpr ES_EdgeSink kOps = {StartJob,
                              EndJob,
                              ES_EdgeSink_PageZero,
                              ES_EdgeSink_EndPageZero,
                              StartRaster,
                              FinishRaster,
                              GetLine,
                              PutLine,
                              Destroy};

} // namespace

ES_EdgeSink* ES_EdgeSinkBMP_Create(const ES_EdgeSinkSettings*, ES_BandStore* store, int32_t,
                                   ES_WriteFn, int32_t host1, int32_t host2,
                                   SYS_OutputMemory* pool) {
    if (store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkBMP>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->tagRowBytes = Padded(store->width);
    f->tagRow = static_cast<uint8_t*>(SYS_OutputAlloc(pool, size_t(f->tagRowBytes)));
    if (f->tagRow == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    std::memset(f->tagRow, 0, size_t(f->tagRowBytes));
    f->pool = pool;
    f->store = store;
    f->host1 = host1;
    f->host2 = host2;
    ES_EdgeSinkBMP_SetSlots(&f->ops);
    return &f->ops;
}

void ES_EdgeSinkBMP_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
