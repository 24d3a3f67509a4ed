// OVRA2 and LRLE2 page formatters (see ES_EdgeSink2Formatter.h). The two are
// one design: they differ only in the encoder type they accept, their
// header, their file-name extensions and their log text.
#include "ES_EdgeSink2Formatter.h"

#include <cstring>

#include "vast/bytes.h"

namespace {

// Takes a page from rendered lines to finished output streams. Create checks the settings and
// builds an encoder on the caller's writer set. StartPage picks one of two format sets,
// StartRaster names the streams, starts the encoder and writes the header, GetLine and PutLine
// pass lines through, and FinishRaster reads the streams back and hands them to the output object.
// EndPage drops the chosen set, so each raster needs a StartPage before it. What differs between
// the two formatters sits in a Kind record that the shared functions consult.
constexpr int32_t kNoSet = -999;
// Report lines of these modules.
constexpr int kLineSettings = 231;
constexpr int kLineNoPage = 402;
constexpr int kLineHeader = 447;

// Which streams carry the header.
enum HeaderStreams : int32_t { kNone = 0, kFirst = 1, kEvery = 2 };

using MakeHeaderFn = int (*)(int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, int32_t*);

// What tells the two formatters apart.
struct Kind {
    // Create refuses settings whose encoderType differs from this value.
    uint32_t encoderType;
    const char* module;
    const char* logFormat;
    const char* extension1; // layout 1
    const char* extension4; // layout 4
    MakeHeaderFn makeHeader;
    int (*writeHeader)(ES_EdgeSink* formatter);
};

// One formatter instance. It owns the encoder and its own memory; the stream sets, output object
// and band store come from the caller and are not released here.
struct Formatter {
    // Must stay the first member: callers hold a pointer to it, and Self casts that pointer back
    // to the whole record.
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_Stage* encoder;
    ENG_StreamSet* writers;
    ENG_StreamSet* readers;
    ENG_OutputObject* output;
    ES_BandStore* store;
    ES_EdgeSinkSettings settings;
    ES_OVRA2PredictorConfig configs[2];
    const Kind* kind;
    int32_t pageCounter; // StartRaster calls since StartJob; numbers the log lines
    int32_t selector;
    // The chosen format set (bits -999 while none is chosen).
    int32_t bits;
    int32_t depthByte;
    int32_t depthTop;
    const ES_PixelFormat* setFormat;
    const ES_OVRA2PredictorConfig* config;
    // The raster.
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    ES_PixelFormat format; // copy of the chosen set's format words
    // Names handed to the output object (it keeps the pointers).
    const char* planeNames[5];
    const char* extensions[5];
    // Points into planeNames and extensions of this same record, so the record must stay in place
    // while the output object uses the names.
    ENG_NameTables names;
};

Formatter* Self(ES_EdgeSink* s) {
    return reinterpret_cast<Formatter*>(s);
}

// Header helpers: bits or components of one stream by layout and colour
// type; 0 when the colour type does not fit the layout.
int32_t PerStream(int32_t layout, int32_t colourType, bool extra, int32_t one, int32_t three,
                  int32_t four, int32_t separated) {
    const bool single = colourType == 0 || colourType == 1;
    switch (layout) {
    case 1:
        if (single || colourType == 2 || colourType == 3) {
            // The extra component adds one more share. With the OVRA2 values, colour type 2 gives
            // 24 bits, or 24 + 8 = 32 with the extra; the LRLE2 values give 3 or 3 + 1 = 4
            // components.
            return (single ? one : three) + (extra ? one : 0);
        }
        // Four-component pixels ignore the extra flag: the result is `four` with or without it.
        return colourType == 4 ? four : 0;
    case 4:
        // Each plane has its own stream here, so colour type 4 counts one component per stream,
        // not four: 8 bits for OVRA2, or 16 with the extra.
        return single || colourType == 4 ? one + (extra ? one : 0) : 0;
    case 5:
        return single || colourType == 4 ? separated : 0;
    default:
        return 0;
    }
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pageCounter = 0;
    return 0;
}

int EndJob(ES_EdgeSink*, int32_t) {
    return 0;
}

int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    Formatter* f = Self(s);
    f->selector = selector;
    // A non-zero selector takes the first set and configs[0], zero the second set and configs[1].
    // Format and predictor configuration must come from the same side, as they were paired when
    // the encoder was created.
    const ES_FormatSet& set = selector != 0 ? f->settings.first : f->settings.second;
    f->bits = set.bitsPerComponent;
    // The depth word carries two values: 0x01000008 gives depthByte 8 and depthTop 1. Only the low
    // byte decides about the extra component in the header.
    f->depthByte = int32_t(set.depth & 0xFF);
    f->depthTop = int32_t(set.depth >> 24);
    f->setFormat = &set.format;
    f->config = &f->configs[selector != 0 ? 0 : 1];
    return f->encoder->StartPage(f->encoder, selector, record);
}

int EndPage(ES_EdgeSink* s, int32_t word) {
    Formatter* f = Self(s);
    // The selection is cleared before the encoder ends its page and whatever that call returns, so
    // a later StartRaster without a new StartPage fails instead of using an old set.
    f->bits = kNoSet;
    f->setFormat = nullptr;
    f->config = nullptr;
    return f->encoder->EndPage(f->encoder, word);
}

// The plane names and extensions of the page's streams; false when the
// layout's planes have no names for this colour type and order.
bool PickNames(Formatter* f, int32_t layout) {
    static const char* const kSeparated[5] = {"i", "0", "1", "2", "3"};
    static const char* const kPlanes[4][4] = {{"_c", "_m", "_y", "_k"},
                                              {"_y", "_m", "_c", "_k"},
                                              {"_k", "_y", "_m", "_c"},
                                              {"_k", "_c", "_m", "_y"}};
    const int32_t type = f->format.colourType;
    const int32_t order = f->format.order;
    // Names of the previous page are wiped first, because a layout may fill fewer entries than the
    // one before it.
    for (int32_t i = 0; i < 5; ++i) {
        f->planeNames[i] = nullptr;
        f->extensions[i] = nullptr;
    }
    // planeNames stays null for layouts 1 and 5; only layout 4 tells its streams apart by plane
    // name.
    f->names = {nullptr, f->extensions};
    switch (layout) {
    case 1:
        f->extensions[0] = f->kind->extension1;
        return true;
    case 4:
        f->names.planeNames = f->planeNames;
        // All five entries get the same extension, since the plane name makes the difference under
        // this layout.
        for (const char*& e : f->extensions) {
            e = f->kind->extension4;
        }
        if (type == 0 || type == 1) {
            f->planeNames[0] = type == 0 ? "_k" : "_gray";
            return true;
        }
        if (type == 2 || type == 3) {
            if (order != 0 && order != 1) {
                return false;
            }
            f->planeNames[0] = order == 0 ? "_RGB" : "_BGR";
            return true;
        }
        if (type == 4 && order >= 0 && order <= 3) {
            for (int32_t i = 0; i < 4; ++i) {
                // The order value selects the row, so stream i gets the name of the component at
                // position i: order 2 names the streams _k, _y, _m, _c.
                f->planeNames[i] = kPlanes[order][i];
            }
            return true;
        }
        return false;
    case 5:
        for (int32_t i = 0; i < 5; ++i) {
            // Here the extension alone distinguishes the five streams, from "i" for stream 0 to
            // "3" for stream 4.
            f->extensions[i] = kSeparated[i];
        }
        return true;
    default:
        return false;
    }
}

int StartRaster(ES_EdgeSink* s, void*, int32_t, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t*, const void*) {
    Formatter* f = Self(s);
    if (format != nullptr) {
        // With a null format the copy from an earlier raster stays in force and is what the
        // encoder receives below.
        f->callerFormat = *format;
    }
    // Counted before any check, so a refused raster also uses up a number in the log.
    ++f->pageCounter;
    f->width = width;
    f->height = height;
    if (f->bits == kNoSet || f->setFormat == nullptr) {
        ES_LogMessage(f->pool, "Fatal Error at %s, %d\n", f->kind->module, kLineNoPage);
        return -1;
    }
    // Header and names follow the chosen set's format, while the encoder is given the caller's.
    // WriteHeader reads this copy again, so it must be set before that call.
    f->format = *f->setFormat;
    const int32_t layout = int32_t(f->config->layout);

    // A page whose header cannot be written is refused before anything is
    // started or named.
    uint8_t header[ES_EDGESINK2_HEADER_BYTES];
    int32_t headerStreams = kNone;
    // A trial run: only the result code matters here, and WriteHeader builds the bytes again once
    // the streams are open.
    const int h = f->kind->makeHeader(layout, f->format.colourType, f->depthByte, width, height,
                                      header, &headerStreams);
    if (h != 0) {
        return h;
    }
    if (!PickNames(f, layout)) {
        return 1;
    }
    int r = f->output->Control(f->output, ENG_CONTROL_SET_NAMES, &f->names);
    if (r != 0) {
        return r;
    }
    r = f->encoder->StartRaster(f->encoder, width, height, &f->callerFormat);
    if (r != 0) {
        return r;
    }
    // The encoder has opened the page's streams; its code follows the header.
    return f->kind->writeHeader(&f->ops);
}

// The header of the formatter's page into the streams that carry it.
int WriteHeader(ES_EdgeSink* s) {
    // Relies on the chosen configuration, format, width and height that StartRaster has stored;
    // config is null after EndPage, so this cannot be called between pages.
    Formatter* f = Self(s);
    uint8_t header[ES_EDGESINK2_HEADER_BYTES];
    int32_t headerStreams = kNone;
    const int h = f->kind->makeHeader(int32_t(f->config->layout), f->format.colourType,
                                      f->depthByte, f->width, f->height, header, &headerStreams);
    if (h != 0) {
        return h;
    }
    // kNone and kFirst double as the stream counts 0 and 1; only kEvery has to be replaced by the
    // writer set's real count.
    const int32_t count =
        headerStreams == kEvery ? f->writers->ops.GetCount(f->writers) : headerStreams;
    for (int32_t i = 0; i < count; ++i) {
        if (f->writers->ops.Write(f->writers, i, header, ES_EDGESINK2_HEADER_BYTES) != 0) {
            // A stream without its header is no page: fail it now.
            ES_LogMessage(f->pool, "Fatal Error at %s, %d\n", f->kind->module, kLineHeader);
            return -1;
        }
    }
    return 0;
}

int FinishRaster(ES_EdgeSink* s) {
    Formatter* f = Self(s);
    // A negative result ends the raster before the readers are touched. Otherwise the value is
    // only a success sign, and this function returns 0.
    const int n = f->encoder->FinishRaster(f->encoder);
    if (n < 0) {
        return n;
    }
    ENG_StreamSet* readers = f->readers;
    const int32_t count = f->writers->ops.GetCount(f->writers);
    // The reader set must match the number of streams the encoder wrote, which can change with the
    // layout from page to page.
    if (readers->ops.SetCount(readers, count) != 0) {
        return -1;
    }
    if (readers->ops.OpenAll(readers) != 0) {
        // Closes whatever was opened before the failure.
        readers->ops.CloseAll(readers);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        ENG_Stream* stream = readers->ops.GetStream(readers, i);
        // The counter was already raised in StartRaster, so minus one makes the first page after
        // StartJob appear as Page(0). A missing stream is logged with size -1.
        ES_LogMessage(f->pool, f->kind->logFormat, f->pageCounter - 1, i,
                      stream != nullptr ? stream->ops.Size(stream) : -1);
    }
    readers->ops.CloseAll(readers);
    // Count is asked only after OutputStreams succeeded; a non-zero value from either fails the
    // page.
    if (f->output->OutputStreams(f->output, readers) != 0 || f->output->Count(f->output) != 0) {
        return -1;
    }
    return 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    Formatter* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    Formatter* f = Self(s);
    // Narrows the encoder's result: negative becomes 1, while zero and positive values both count
    // as success.
    return f->encoder->PutLine(f->encoder, line) < 0 ? 1 : 0;
}

int Destroy(ES_EdgeSink* s) {
    Formatter* f = Self(s);
    // If the encoder reports a failure, the record is kept and 1 is returned. A null encoder is
    // skipped.
    if (f->encoder != nullptr && f->encoder->Destroy(f->encoder) != 0) {
        return 1;
    }
    SYS_OutputFree(f->pool, f);
    return 0;
}

bool ValidSet(const ES_FormatSet& set) {
    const uint32_t depth = set.depth & 0xFF;
    // Depth 255 passes here but is refused by both MakeHeader functions, so such a set may be
    // present in the settings as long as no page is started with it.
    return set.bitsPerComponent == 8 && (depth == 0 || depth == 8 || depth == 255);
}

bool ValidType(const ES_FormatSet& set) {
    return set.format.colourType >= 0 && set.format.colourType <= 4;
}

ES_EdgeSink* Create(const Kind& kind, const ES_EdgeSinkSettings* settings,
                    const ES_EdgeSink2Args* a) {
    if (settings == nullptr || a == nullptr) {
        return nullptr;
    }
    SYS_OutputMemory* pool = a->pool;
    auto* f = ES_AllocRecord<Formatter>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    const ES_EdgeSinkSettings& s = *settings;
    // Both sets must be valid even if a job uses only one, because the encoder is created with
    // both.
    if (s.encoderType != kind.encoderType || !ValidSet(s.first) || !ValidSet(s.second) ||
        !ValidType(s.second) || !ValidType(s.first) || a->configs == nullptr ||
        a->writerA == nullptr || a->readerA == nullptr || a->output == nullptr) {
        ES_LogMessage(pool, "Fatal Error at %s, %d\n", kind.module, kLineSettings);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->pool = pool;
    // Keeps the address, so a Kind must outlive its formatters; the two below are namespace
    // constants.
    f->kind = &kind;
    // Copied before the encoder is created, so the format pointers passed to it refer to this
    // record and not to the caller's block.
    f->settings = s;
    f->configs[0] = a->configs[0];
    f->configs[1] = a->configs[1];
    // The encoder codes with the block's layout when it names one; the
    // formatter names and heads the streams by the same value.
    if (s.layout != 0) {
        // Both configurations take the override, since either may be chosen by StartPage. With a
        // layout of 0 each keeps its own value.
        f->configs[0].layout = s.layout;
        f->configs[1].layout = s.layout;
    }
    f->writers = a->writerA;
    f->readers = a->readerA;
    f->output = a->output;
    f->store = a->store;
    f->bits = kNoSet;
    f->selector = kNoSet;
    f->encoder = ES_EdgeSink2_CreateEncoder(
        s.encoderType, int32_t(s.layout), 1, s.first.bitsPerComponent, s.first.depth,
        &f->settings.first.format, &f->configs[0], s.second.bitsPerComponent, s.second.depth,
        &f->settings.second.format, &f->configs[1], a->store, a->writerA, 0, a->tagToLevel,
        a->levelToTag, pool);
    if (f->encoder == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    // The order of the entries must match the members of ES_EdgeSink.
    f->ops = {StartJob,     EndJob,  StartPage, EndPage, StartRaster,
              FinishRaster, GetLine, PutLine,   Destroy};
    ES_EdgeSink2_SetEncoderSlots(f->encoder, &f->settings);
    return &f->ops;
}

const Kind kOVRA2 = {0x2001,
                     "EdgeSink2/Formatter2/src/ES_EdgeSink2OVRA",
                     "Page(%d), OVRA2(%d), %d byte\n",
                     "ovt",
                     "ov2",
                     ES_EdgeSink2OVRA_MakeHeader,
                     ES_EdgeSink2OVRA_WriteHeader};
const Kind kLRLE2 = {0x2002,
                     "EdgeSink2/Formatter2/src/ES_EdgeSink2LRLE",
                     "Page(%d), LRLE2(%d), %d byte\n",
                     "lrl",
                     "lr2",
                     ES_EdgeSink2LRLE_MakeHeader,
                     ES_EdgeSink2LRLE_WriteHeader};

} // namespace

int ES_EdgeSink2OVRA_MakeHeader(int32_t layout, int32_t colourType, int32_t depthByte,
                                int32_t width, int32_t height, uint8_t* bytes, int32_t* streams) {
    if (depthByte == 255) {
        return -1;
    }
    // Under layout 5 the result 1 only marks the colour type as acceptable; the header built from
    // it goes to no stream.
    const int32_t bits = PerStream(layout, colourType, depthByte == 8, 8, 24, 32, 1);
    if (bits == 0) {
        return 1;
    }
    *streams = layout == 5 ? kNone : kEvery;
    static constexpr uint8_t kMagic[4] = {0xC2, 0xC0, 0xCF, 0xBA};
    ES_OVRA2PageHeader h{};
    std::memcpy(h.magic, kMagic, 4);
    vast::store_be32(h.width, uint32_t(width));
    vast::store_be32(h.height, uint32_t(height));
    vast::store_be16(h.zero, 0);
    vast::store_be16(h.bitsPerPixel, uint16_t(bits));
    // The caller's buffer must hold ES_EDGESINK2_HEADER_BYTES. On the refusals above, neither
    // bytes nor streams is written.
    std::memcpy(bytes, &h, sizeof h);
    return 0;
}

int ES_EdgeSink2LRLE_MakeHeader(int32_t layout, int32_t colourType, int32_t depthByte,
                                int32_t width, int32_t height, uint8_t* bytes, int32_t* streams) {
    if (depthByte == 255) {
        return -1;
    }
    // Counts components where the OVRA2 header counts bits, and gives 8 for layout 5, whose header
    // goes into the first stream only.
    const int32_t components = PerStream(layout, colourType, depthByte == 8, 1, 3, 4, 8);
    if (components == 0) {
        return 1;
    }
    *streams = layout == 5 ? kFirst : kEvery;
    ES_LRLE2PageHeader h{};
    vast::store_be32(h.width, uint32_t(width));
    vast::store_be32(h.height, uint32_t(height));
    vast::store_be32(h.components, uint32_t(components));
    vast::store_be32(h.zero, 0);
    std::memcpy(bytes, &h, sizeof h);
    return 0;
}

int ES_EdgeSink2OVRA_WriteHeader(ES_EdgeSink* formatter) {
    return WriteHeader(formatter);
}

int ES_EdgeSink2LRLE_WriteHeader(ES_EdgeSink* formatter) {
    return WriteHeader(formatter);
}

ES_EdgeSink* ES_EdgeSink2OVRA_Create(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* args) {
    return Create(kOVRA2, settings, args);
}

ES_EdgeSink* ES_EdgeSink2LRLE_Create(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* args) {
    return Create(kLRLE2, settings, args);
}
