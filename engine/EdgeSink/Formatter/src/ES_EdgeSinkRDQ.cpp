// The RDQ job formatter (EdgeSink type 0x6002): a text header of "@"
// commands, then per page a few binary operators, one image operator with
// the page's samples (plain through the null encoder, or the OVRA line code)
// and an end-of-page operator, and a job-end operator. Multi-byte numbers are
// big-endian; reals are 32-bit IEEE single precision.
//
// The image data goes into a spool of the page; the operators before it are
// collected and written directly at the end of the page, so they reach the
// output ahead of the spooled data, and the end-of-page operator goes into
// the spool after it.
//
// The format sets become the form of the page's samples: grey one byte; RGB
// three bytes with the components reversed; CMYK four bytes, all reversed.
// Every line is reordered into that form before the encoder sees it (the
// OVRA encoder widens three-byte pixels again), so both encoders code the
// same samples whatever order the caller's pixels have.
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkRDQ";
constexpr const char* kJobAuthor = "user\\host";

struct ES_EdgeSinkRDQ {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_EdgeSinkSettings settings; // format sets in the samples' form
    ES_Stage* encoder;
    ES_Stream* stream;
    ES_BandStore* store;
    int32_t xResolution;
    int32_t yResolution;
    int32_t pages;
    int32_t selector;
    const ES_FormatSet* chosen;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    int32_t lines;
    int32_t map[4];
    ES_ByteArea area;
};

ES_EdgeSinkRDQ* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkRDQ*>(s);
}

void CollectJobHeader(ES_EdgeSinkRDQ* f) {
    ES_ByteArea* a = &f->area;
    ES_ByteArea_Byte(a, 0x1B);
    ES_ByteArea_Text(a,
                     "%%-12345X@JOMO=PRINTER\n@OUTR=MAINTRAY\n@CLLT=ON\n@JOOF=OFF\n@DSPR=SIMPLEX\n"
                     "@TRCH=ON\n@OHPI=OFF\n");
    if (f->xResolution == 600) {
        ES_ByteArea_Text(a, "@RESO=600\n");
    } else if (f->xResolution == 1200) {
        ES_ByteArea_Text(a, "@RESO=1200\n");
    } else {
        return;
    }
    ES_ByteArea_Text(a, "@CLRM=AUTO\n@DEPT=8\n@TOSA=OFF\n@IMEN=ON\n@CPPM=WORD\n@TCPR=2\n@GCPR=2\n"
                        "@ICPR=3\n@TSCR=4\n@GSCR=4\n@ISCR=4\n@TGRT=OFF\n@IREC=OFF\n@TRAP=OFF\n"
                        "@JOCO=1\n@STPL=OFF\n");
    ES_ByteArea_Text(a, "@JOAU=%s\n", kJobAuthor);
    ES_ByteArea_Text(a, "@PL>RDQ\n");
    ES_ByteArea_Text(a, "%%QKRDQ-1.6.1%%\n%%WINNT-5.0,RDQDRV-8051.0%%\n");
}

void CollectPageBegin(ES_EdgeSinkRDQ* f) {
    ES_ByteArea* a = &f->area;
    const int32_t type = f->chosen->format.colourType;
    const uint8_t colour = type == 0 ? 1 : type >= 2 && type <= 4 ? 2 : 3;
    const uint8_t begin[5] = {
        0x45, 0x63, colour, 0x00,
        uint8_t(ES_PaperSizeCode(f->xResolution, f->yResolution, f->width, f->height))};
    ES_ByteArea_Put(a, begin, 5);
    ES_ByteArea_Put(a, "\x41\x61", 2);
    const float xr = float(f->xResolution), yr = float(f->yResolution);
    const float matrix[6] = {72.0f / xr,  0.0f, 0.0f,
                             -72.0f / yr, 0.0f, float(f->height) * 72.0f / yr};
    for (const float v : matrix) {
        ES_ByteArea_Real(a, v);
    }
    static constexpr uint8_t kFixed[12] = {0x41, 0x52, 0x41, 0x4C, 0x02, 0x00,
                                           0x00, 0x00, 0xCC, 0x41, 0x4A, 0x01};
    ES_ByteArea_Put(a, kFixed, 12);
}

// 0, -1 for a colour type without a code, -2 for an encoder without one.
int CollectImage(ES_EdgeSinkRDQ* f, int32_t bytes) {
    ES_ByteArea* a = &f->area;
    const int32_t type = f->chosen->format.colourType;
    uint8_t colour;
    if (type == 0) {
        colour = 3;
    } else if (type == 2 || type == 3) {
        colour = 4;
    } else if (type == 4) {
        colour = 1;
    } else {
        return -1;
    }
    const uint32_t encoder = f->settings.encoderType;
    if (encoder != ES_ENCODER_NULL && encoder != ES_ENCODER_OVRA) {
        return -2;
    }
    ES_ByteArea_Put(a, "\x43\x71", 2);
    const float matrix[8] = {0, 0, 1, 0, 0, 1, 0, 0};
    for (const float v : matrix) {
        ES_ByteArea_Real(a, v);
    }
    ES_ByteArea_BE16(a, uint32_t(f->width));
    ES_ByteArea_BE16(a, uint32_t(f->height));
    const uint8_t fields[6] = {0x01, 0x02, colour,
                               0x01, 0x08, uint8_t(encoder == ES_ENCODER_NULL ? 1 : 8)};
    ES_ByteArea_Put(a, fields, 6);
    ES_ByteArea_BE32(a, uint32_t(bytes));
    return 0;
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    return 0;
}

int EndJob(ES_EdgeSink* s, int32_t) {
    ES_EdgeSinkRDQ* f = Self(s);
    if (f->pages == 0) {
        return 0;
    }
    static constexpr uint8_t kJobEnd[2] = {0x45, 0x42};
    return f->stream->WriteDirect(f->stream, kJobEnd, 2) == 2 ? 0 : 1;
}

int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    ES_EdgeSinkRDQ* f = Self(s);
    f->selector = selector;
    f->chosen = ES_ChooseFormatSet(&f->settings, selector);
    return f->encoder->StartPage(f->encoder, selector, record);
}

int EndPage(ES_EdgeSink* s, int32_t word) {
    ES_EdgeSinkRDQ* f = Self(s);
    f->chosen = nullptr;
    return f->encoder->EndPage(f->encoder, word);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkRDQ* f = Self(s);
    if (f->chosen == nullptr || format == nullptr) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->callerFormat = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    ES_ByteArea_Clear(&f->area);
    if (outputDesc != nullptr) {
        outputDesc[1] = -1;
    }
    const ES_PixelFormat& chosen = f->chosen->format;
    if (ES_MapComponents(&f->callerFormat, &chosen, f->map) != 0) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    const int r = ES_Formatter_StartCoding(f->stream, f->encoder, outBuffer, outSize, outputDesc,
                                           width, height, &chosen);
    if (r != 0) {
        return r;
    }
    ++f->pages;
    if (f->pages == 1) {
        CollectJobHeader(f);
        static constexpr uint8_t kJobBegin[3] = {0x45, 0x41, 0x91};
        ES_ByteArea_Put(&f->area, kJobBegin, 3);
    }
    CollectPageBegin(f);
    return 0;
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkRDQ* f = Self(s);
    if (line == nullptr) {
        return 1;
    }
    if (!ES_LineTiles(line, f->width) ||
        ES_ConvertLine(line, f->callerFormat.bytesPerPixel, f->chosen->format.bytesPerPixel, f->map,
                       0) != 0) {
        ES_BandStore_ReleaseLine(f->store, line);
        return 1;
    }
    if (f->encoder->PutLine(f->encoder, line) < 0) {
        return 2;
    }
    ++f->lines;
    return 0;
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkRDQ* f = Self(s);
    if (f->lines != f->height) {
        return -1;
    }
    const int bytes = f->encoder->FinishRaster(f->encoder);
    if (bytes < 0) {
        return -1;
    }
    CollectImage(f, bytes);
    if (f->area.overflow) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    // Operators ahead of the spooled samples, the page end after them.
    bool failed = f->stream->WriteDirect(f->stream, f->area.bytes, f->area.used) != f->area.used;
    static constexpr uint8_t kPageEnd[4] = {0x46, 0x42, 0x45, 0x44};
    failed = f->stream->Write(f->stream, kPageEnd, 4) != 4 || failed;
    failed = f->stream->Flush(f->stream) != 0 || failed;
    const int r = f->stream->Commit(f->stream);
    return r != 0 ? r : failed ? -1 : 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkRDQ* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkRDQ* f = Self(s);
    const int r = ES_Formatter_DestroyParts(&f->encoder, &f->stream);
    if (r != 0) {
        return r;
    }
    SYS_OutputFree(f->pool, f);
    return 0;
}

bool CheckSettings(const ES_EdgeSinkSettings* s, SYS_OutputMemory* pool) {
    if (s->encoderType != ES_ENCODER_NULL && s->encoderType != ES_ENCODER_OVRA) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.bitsPerComponent != 8 || s->second.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.depth != 0 || s->second.depth != 0) {
        ES_FATAL(pool, kModule);
        return false;
    }
    const int32_t second = s->second.format.colourType;
    if (!(second >= 2 && second <= 4) && s->first.format.colourType != 0) {
        ES_FATAL(pool, kModule);
        return false;
    }
    return true;
}

void ToSampleFormat(ES_FormatSet* set, SYS_OutputMemory* pool) {
    ES_PixelFormat& p = set->format;
    switch (p.colourType) {
    case 0:
        p = {0, 1, 0, 0};
        break;
    case 2:
    case 3:
        p = {p.colourType, 3, 0, 1};
        break;
    case 4:
        p = {4, 4, 0, 2};
        break;
    default:
        ES_FATAL(pool, kModule);
        break;
    }
}

constexpr ES_EdgeSink kOps = {StartJob,     EndJob,  StartPage, EndPage, StartRaster,
                              FinishRaster, GetLine, PutLine,   Destroy};

} // namespace

ES_EdgeSink* ES_EdgeSinkRDQ_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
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
    auto* f = ES_AllocRecord<ES_EdgeSinkRDQ>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->pool = pool;
    f->store = store;
    f->settings = *settings;
    ToSampleFormat(&f->settings.first, pool);
    ToSampleFormat(&f->settings.second, pool);
    const uint32_t type = settings->encoderType;
    f->stream = ES_CreateStream(ES_STREAM_SPOOL, ES_FormatterStreamSize(type, store),
                                store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        ES_FATAL(pool, kModule);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    // The OVRA encoder codes one stream here (plane mode 0).
    const ES_EdgeSinkSettings& s = f->settings;
    f->encoder = ES_CreateEncoder(type, type == ES_ENCODER_OVRA ? 0 : int32_t(s.layout),
                                  ES_INPUT_LINES, s.first.bitsPerComponent, s.first.depth,
                                  &s.first.format, s.second.bitsPerComponent, s.second.depth,
                                  &s.second.format, store, f->stream, 0, pool);
    if (f->encoder == nullptr) {
        ES_FATAL(pool, kModule);
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->xResolution = host1;
    f->yResolution = host2;
    ES_EdgeSinkRDQ_SetSlots(&f->ops);
    ES_SetEncoderSlots(f->encoder, &f->settings);
    ES_SetStreamSlots(f->stream, ES_STREAM_SPOOL);
    return &f->ops;
}

void ES_EdgeSinkRDQ_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
