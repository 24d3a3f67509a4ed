// The PDF formatter (EdgeSink type 0x6001): the whole job as one PDF 1.3
// document whose every page is one full-page image. The lines go through a
// chain to the null encoder, which writes the image samples into the
// output; the formatter writes the objects around them.
//
// Objects: 1 the catalog, 2 the outlines, 3 the page tree (written at the
// end); page k uses 5k-1 (page), 5k (resources), 5k+1 (image), 5k+2 (content)
// and 5k+3 (the image length). The MediaBox is the page size in points for
// 300 dpi: pixels x 300 / resolution, rounded up. Grey of colour type 0 is
// inverted into DeviceGray. With 1 bit per component the chain is error
// diffusion, then separation to contone, then the null encoder.
//
// The object table grows with the page count, and the cross-reference table
// is written entry by entry; a write that falls short fails the page or the
// job end instead of leaving a document with missing bytes.
#include <cstdarg>
#include <cstdio>

#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkPDF";
constexpr const char* kColourSpaces[5] = {"Gray", "Gray", "RGB", "RGB", "CMYK"};

struct ES_EdgeSinkPDF {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_EdgeSinkSettings settings; // format sets in the PDF image's form
    ES_Stage* chain;
    ES_Stream* stream;
    ES_BandStore* store;
    int32_t xResolution;
    int32_t yResolution;
    int32_t pages;
    int64_t offset;   // bytes of the document so far
    int64_t* objects; // offset of each object by number
    int32_t objectCapacity;
    const ES_FormatSet* chosen;
    int32_t invert; // grey inverted on this page
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    int32_t lines;
    ES_PixelFormat pdfFormat;
    int32_t map[4];
    int32_t failed; // a write fell short
    ES_ByteArea text;
};

ES_EdgeSinkPDF* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkPDF*>(s);
}

void Write(ES_EdgeSinkPDF* f, const void* data, int32_t n) {
    if (f->stream->Write(f->stream, data, n) != n) {
        f->failed = 1;
    }
    f->offset += n;
}

void Text(ES_EdgeSinkPDF* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Text(ES_EdgeSinkPDF* f, const char* format, ...) {
    ES_ByteArea_Clear(&f->text);
    va_list args;
    va_start(args, format);
    ES_ByteArea_VText(&f->text, format, args);
    va_end(args);
    if (f->text.overflow) {
        f->failed = 1;
        return;
    }
    Write(f, f->text.bytes, f->text.used);
}

// Notes where object `number` starts; false without memory for the table.
bool StartObject(ES_EdgeSinkPDF* f, int32_t number) {
    if (number >= f->objectCapacity) {
        int32_t capacity = f->objectCapacity > 0 ? f->objectCapacity : 64;
        while (capacity <= number) {
            capacity *= 2;
        }
        auto* grown = static_cast<int64_t*>(SYS_OutputAlloc(f->pool, sizeof(int64_t) * capacity));
        if (grown == nullptr) {
            f->failed = 1;
            return false;
        }
        for (int32_t i = 0; i < capacity; ++i) {
            grown[i] = i < f->objectCapacity ? f->objects[i] : 0;
        }
        SYS_OutputFree(f->pool, f->objects);
        f->objects = grown;
        f->objectCapacity = capacity;
    }
    f->objects[number] = f->offset;
    return true;
}

void WriteDocumentStart(ES_EdgeSinkPDF* f) {
    Text(f, "%%PDF-1.3\n%%");
    static constexpr uint8_t kBinary[5] = {0xE2, 0xE3, 0xCF, 0xD3, '\n'};
    Write(f, kBinary, 5);
    StartObject(f, 1);
    Text(f, "%d 0 obj\n<< \n/Type /Catalog \n/Outlines %d 0 R \n/Pages %d 0 R \n>> \nendobj\n", 1,
         2, 3);
    StartObject(f, 2);
    Text(f, "%d 0 obj\n<< \n/Type /Outlines \n/Count 0 \n>> \nendobj\n", 2);
}

int32_t PointsOf(int32_t pixels, int32_t resolution) {
    const int64_t r = resolution > 0 ? resolution : 1;
    return int32_t((int64_t(pixels) * 300 + r - 1) / r);
}

void WritePageStart(ES_EdgeSinkPDF* f) {
    const int32_t k = f->pages;
    StartObject(f, 5 * k - 1);
    Text(f,
         "%d 0 obj\n<< \n/Type /Page \n/Parent %d 0 R \n/MediaBox [ 0 0 %d %d ] \n/Contents %d 0 "
         "R \n/Resources %d 0 R \n>> \nendobj\n",
         5 * k - 1, 3, PointsOf(f->width, f->xResolution), PointsOf(f->height, f->yResolution),
         5 * k + 2, 5 * k);
    StartObject(f, 5 * k);
    Text(f, "%d 0 obj\n<< \n/ProcSet [ /PDF /ImageC ] \n/XObject << /Im1 %d 0 R >> \n>> \nendobj\n",
         5 * k, 5 * k + 1);
    StartObject(f, 5 * k + 1);
    Text(f,
         "%d 0 obj\n<< \n/Type /XObject \n/Subtype /Image \n/Width %ld \n/Height %ld \n/ColorSpace "
         "/Device%s \n/BitsPerComponent %d \n/Length %ld 0 R\n>> \nstream\n",
         5 * k + 1, long(f->width), long(f->height), kColourSpaces[f->pdfFormat.colourType],
         f->chosen->bitsPerComponent, long(5 * k + 3));
}

void WritePageEnd(ES_EdgeSinkPDF* f, int32_t imageBytes) {
    const int32_t k = f->pages;
    Text(f, "\nendstream\nendobj\n");
    StartObject(f, 5 * k + 3);
    Text(f, "%ld 0 obj\n%ld\nendobj\n", long(5 * k + 3), long(imageBytes) + 1);
    StartObject(f, 5 * k + 2);
    const float sx = 300.0f / float(f->xResolution) * float(f->width);
    const float sy = 300.0f / float(f->yResolution) * float(f->height);
    char content[256];
    const int n = std::snprintf(content, sizeof(content), "q\n%f 0 0 %f 0 0 cm\n/Im1 Do\nQ\n",
                                double(sx), double(sy));
    if (n < 0 || n >= int(sizeof(content))) {
        f->failed = 1;
        return;
    }
    Text(f, "%d 0 obj\n<< /Length %d >> \nstream\n", 5 * k + 2, n);
    Write(f, content, n);
    Text(f, "endstream\nendobj\n");
}

void WriteDocumentEnd(ES_EdgeSinkPDF* f) {
    StartObject(f, 3);
    Text(f, "%d 0 obj\n<< \n/Type /Pages \n/Kids [ ", 3);
    for (int32_t k = 1; k <= f->pages; ++k) {
        Text(f, "%d 0 R ", 5 * k - 1);
    }
    Text(f, "] \n/Count %ld \n>> \nendobj\n", long(f->pages));
    const int32_t n = 5 * f->pages + 3;
    const int64_t xref = f->offset;
    Text(f, "xref\n0 %d \n%.10d %.5d f \n", n + 1, 0, 65535);
    for (int32_t i = 1; i <= n; ++i) {
        Text(f, "%.10ld %.5d n \n", long(i < f->objectCapacity ? f->objects[i] : 0), 0);
    }
    Text(f, "trailer\n<< \n/Size %d \n/Root 1 0 R \n>> \nstartxref\n%ld\n%%%%EOF\n", n + 1,
         long(xref));
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    ES_EdgeSinkPDF* f = Self(s);
    f->pages = 0;
    f->offset = 0;
    f->failed = 0;
    return 0;
}

int EndJob(ES_EdgeSink* s, int32_t) {
    ES_EdgeSinkPDF* f = Self(s);
    if (f->pages == 0) {
        return 0;
    }
    WriteDocumentEnd(f);
    return f->stream->Flush(f->stream) != 0 || f->failed ? 1 : 0;
}

int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    ES_EdgeSinkPDF* f = Self(s);
    f->chosen = ES_ChooseFormatSet(&f->settings, selector);
    return f->chain->StartPage(f->chain, selector, record);
}

int EndPage(ES_EdgeSink* s, int32_t word) {
    ES_EdgeSinkPDF* f = Self(s);
    f->chosen = nullptr;
    return f->chain->EndPage(f->chain, word);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkPDF* f = Self(s);
    if (f->chosen == nullptr || format == nullptr || width <= 0 || height <= 0) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->callerFormat = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    f->pdfFormat = f->chosen->format;
    // Colour type 0 counts ink: DeviceGray wants it inverted.
    f->invert = f->pdfFormat.colourType == 0;
    if (ES_MapComponents(&f->callerFormat, &f->pdfFormat, f->map) != 0) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    const int r = ES_Formatter_StartCoding(f->stream, f->chain, outBuffer, outSize, outputDesc,
                                           width, height, &f->pdfFormat);
    if (r != 0) {
        return r;
    }
    ++f->pages;
    if (f->pages == 1) {
        WriteDocumentStart(f);
    }
    WritePageStart(f);
    return 0;
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkPDF* f = Self(s);
    if (line == nullptr) {
        return 1;
    }
    if (!ES_LineTiles(line, f->width) ||
        ES_ConvertLine(line, f->callerFormat.bytesPerPixel, f->pdfFormat.bytesPerPixel, f->map,
                       f->invert) != 0) {
        ES_BandStore_ReleaseLine(f->store, line);
        return 1;
    }
    if (f->chain->PutLine(f->chain, line) < 0) {
        return 2;
    }
    ++f->lines;
    return 0;
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* f = Self(s);
    if (f->lines != f->height) {
        return -1;
    }
    const int bytes = f->chain->FinishRaster(f->chain);
    if (bytes < 0) {
        return -1;
    }
    f->offset += bytes;
    if (f->stream->Flush(f->stream) != 0) {
        f->failed = 1;
    }
    WritePageEnd(f, bytes);
    const int r = f->stream->Commit(f->stream);
    return r != 0 ? r : f->failed ? -1 : 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* f = Self(s);
    return f->chain->GetLine(f->chain);
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkPDF* f = Self(s);
    const int r = ES_Formatter_DestroyParts(&f->chain, &f->stream);
    if (r != 0) {
        return r;
    }
    SYS_OutputFree(f->pool, f->objects);
    SYS_OutputFree(f->pool, f);
    return 0;
}

bool UsableColourType(int32_t type) {
    return type == 0 || type == 2 || type == 3 || type == 4;
}

// Checks in a fixed order, each failure reported with its own line.
bool CheckSettings(const ES_EdgeSinkSettings* s, SYS_OutputMemory* pool) {
    if (s->encoderType != ES_ENCODER_NULL) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.bitsPerComponent != s->second.bitsPerComponent) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.bitsPerComponent != 1 && s->first.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.depth != 0 || s->second.depth != 0) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (!UsableColourType(s->first.format.colourType)) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (!UsableColourType(s->second.format.colourType)) {
        ES_FATAL(pool, kModule);
        return false;
    }
    return true;
}

// The image's form of a format set: grey of one byte, RGB of three, CMYK of four.
void ToImageFormat(ES_FormatSet* set) {
    const int32_t type = set->format.colourType;
    set->format.bytesPerPixel = type <= 1 ? 1 : type == 4 ? 4 : 3;
    set->format.extraPosition = 0;
    set->format.order = 0;
}

constexpr ES_EdgeSink kOps = {StartJob,     EndJob,  StartPage, EndPage, StartRaster,
                              FinishRaster, GetLine, PutLine,   Destroy};

} // namespace

ES_EdgeSink* ES_EdgeSinkPDF_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                   int32_t, ES_WriteFn writer, int32_t host1, int32_t host2,
                                   SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr || !CheckSettings(settings, pool)) {
        return nullptr;
    }
    // The resolutions scale the page: they must be known.
    if (host1 <= 0 || host2 <= 0) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkPDF>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->pool = pool;
    f->store = store;
    f->settings = *settings;
    ToImageFormat(&f->settings.first);
    ToImageFormat(&f->settings.second);
    f->stream = ES_CreateStream(ES_STREAM_PRINTER, ES_FormatterStreamSize(ES_ENCODER_NULL, store),
                                store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        ES_FATAL(pool, kModule);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    ES_EdgeSinkSettings& s = f->settings;
    void* kinds[ES_MAX_FILTERS] = {};
    int32_t encoderInput = ES_INPUT_LINES;
    if (s.first.bitsPerComponent == 1) {
        // Bits need the screen: error diffusion on the lines, then the bit
        // planes joined into one row for the encoder; nothing after them.
        if (s.filterTypes[0] != 6 || s.filterTypes[1] != 5 || s.filterTypes[2] != 0) {
            ES_FATAL(pool, kModule);
            ES_LogMessage(pool, "Set screen filter!!\n");
            f->stream->Destroy(f->stream);
            SYS_OutputFree(pool, f);
            return nullptr;
        }
        kinds[0] = reinterpret_cast<void*>(intptr_t(ES_INPUT_LINES));
        kinds[1] = reinterpret_cast<void*>(intptr_t(ES_INPUT_PLANES));
        encoderInput = ES_INPUT_ROW;
    } else {
        for (uint32_t& type : s.filterTypes) {
            type = 0;
        }
    }
    f->chain =
        ES_BuildChain(s.filterTypes, s.filterParams, kinds, ES_ENCODER_NULL, int32_t(s.layout),
                      encoderInput, s.first.bitsPerComponent, 0, &s.first.format,
                      s.second.bitsPerComponent, 0, &s.second.format, store, f->stream, 0, pool);
    if (f->chain == nullptr) {
        ES_FATAL(pool, kModule);
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->xResolution = host1;
    f->yResolution = host2;
    ES_EdgeSinkPDF_SetSlots(&f->ops);
    ES_SetFilterSlots(f->chain, &f->settings);
    ES_SetStreamSlots(f->stream, ES_STREAM_PRINTER);
    return &f->ops;
}

void ES_EdgeSinkPDF_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
