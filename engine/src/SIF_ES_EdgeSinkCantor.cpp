// The attribute sinks of the EdgeSink side: `KRNV` job and page records with
// an ES filter chain and encoder in front of a byte stream of their own.
//
// Type 8, the band sink: 1-bit band data, one data block per line, blank
// lines sent as a count. A kind-0 printer stream carries records and data
// alike, in the order they are made. Only the first entry of the filter list
// is kept (in practice the halftone filter); it takes lines, the encoder
// takes what it hands on.
//   job:   0x41, 0x81 job attribute; with encoder 0x1000 also 0x82 2, 0x83 1
//   page:  0x43, 0x91 orientation, 0x92/0x93 selectors 1 and 2, 0x94 paper code,
//          custom size (0x95 width, height; 0x96 size unit) for paper 255,
//          0x9C 3 with encoder 0x1000, 0x97 (0, 0), 0x51
//   line:  [0x54 0xB1 0xA2 count16 for pending blank lines]
//          [0x52 0xA4 block(bytes of a 1-bit line), unless encoder 0x1000
//          frames its own data] the encoder's bytes
//   page end 0x53 0x44; job end 0x42.
// A line is blank when it has no spans, or at most four spans, all solid and
// all with colour byte 0 (no ink).
//
// Type 9 (`SIF_ES_EdgeSinkCantor`): the full page record and one data block
// per page. The encoder writes into a spool with read-back; the records go
// straight to the printer beside it (the stream's direct write), and the
// spool follows its data header when the page ends.
//   job:   0x41, 0x81 job attribute, 0x82 1, 0x83 1
//   page:  the printer sink's long page record with 0x9C encoder code (1 for
//          encoders 1 and 2, 2 for 4, else 0), 0x9D/0xA0 by page flag and bits,
//          0x9E 2 for 1-bit pages, 0x9F code streams
//   data:  0x52 0xA3 plane 0xA4 block [descriptor for encoders 1 and 2] spool
//   page end 0x53 0x44; job end 0x42.
// Only ES stages 9, 7 and 8 may stand in its filter list, in that order; a
// 1-bit format set needs the screen (8), which has no stage in this build,
// so type 9 takes 8-bit sets only: other depths are refused at creation
// (a plane-split stream would read past the rows its encoder hands it).
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "SIF_ES_EdgeSink2Cantor.h"
#include "SIF_ES_Sinks.h"
#include "SIF_KRNV.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_EdgeSinkCantor";
// Report lines of this module (part of its interface).
constexpr int kLineScreen = 176;
constexpr int kLineNoFormat = 333;

constexpr uint32_t kWendle = 0x1000;
// The longest run piece of the OVRA code, named in the code descriptor.
constexpr uint32_t kLongestRun = 17057;

// What both sinks keep.
struct CantorSink {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_Stage* chain;
    ES_Stream* stream;
    ES_BandStore* store;
    ES_EdgeSinkSettings settings;
    ES_PageRecord pageRecord;
    ES_PixelFormat rasterFormat;
    int32_t width;
    int32_t height;
    int32_t lines; // lines received since StartRaster
    int32_t pageCount;
    uint8_t jobAttribute;
    int32_t failed; // a record write fell short on this page
};

struct BandSink {
    CantorSink c;
    int32_t bitLineBytes; // (width + 7) / 8
    int32_t blankLines;   // not yet sent
};

struct PageSink {
    CantorSink c;
    int32_t pageFlag;
    int32_t pageBits; // SIF_NO_PAGE_BITS between pages
    const ES_FormatSet* selected;
    int32_t streamCount;
};

CantorSink* Common(ES_EdgeSink* s) {
    return reinterpret_cast<CantorSink*>(s);
}
BandSink* Band(ES_EdgeSink* s) {
    return reinterpret_cast<BandSink*>(s);
}
PageSink* Paged(ES_EdgeSink* s) {
    return reinterpret_cast<PageSink*>(s);
}

void Fatal(SYS_OutputMemory* pool, int line) {
    ES_LogMessage(pool, "Fatal Error at %s, %d\n", kModule, line);
}

// Type 8 writes through the stream's window, type 9 straight to the printer.
void Put(CantorSink* c, const SIF_KRNVRecord& r, bool direct) {
    const int32_t n = r.Size();
    const int32_t written = !r.Ok()  ? -1
                            : direct ? c->stream->WriteDirect(c->stream, r.Bytes(), n)
                                     : c->stream->Write(c->stream, r.Bytes(), n);
    if (written != n) {
        c->failed = 1;
    }
}

// --- shared slots ----------------------------------------------------------------------

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    CantorSink* c = Common(s);
    SIF_KRNV_DefaultPageRecord(&c->pageRecord);
    c->pageCount = 0;
    c->jobAttribute = 0;
    return 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    CantorSink* c = Common(s);
    return c->chain->GetLine(c->chain);
}

// Keeps the page's format and size and opens the stream and the chain.
int StartCoding(CantorSink* c, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t* outputDesc) {
    if (format == nullptr || width <= 0 || height <= 0) {
        ES_FATAL(c->pool, kModule);
        return -1;
    }
    c->rasterFormat = *format;
    c->width = width;
    c->height = height;
    c->lines = 0;
    c->pageCount += 1;
    c->failed = 0;
    return ES_Formatter_StartCoding(c->stream, c->chain, outBuffer, outSize, outputDesc, width,
                                    height, format);
}

int Destroy(ES_EdgeSink* s) {
    CantorSink* c = Common(s);
    const int r = ES_Formatter_DestroyParts(&c->chain, &c->stream);
    if (r != 0) {
        return r;
    }
    SYS_OutputFree(c->pool, c);
    return 0;
}

// --- type 8 ----------------------------------------------------------------------------

bool Blank(const ES_Line* line) {
    if (line->edgeCount > 4) {
        return false;
    }
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        if ((e.flags & ES_FLAG_RASTER) != 0 || e.paint.colour[0] != 0) {
            return false;
        }
    }
    return true;
}

// The pending blank lines as records of at most 65535 lines each.
void SendBlankLines(BandSink* b) {
    while (b->blankLines > 0) {
        const int32_t n = b->blankLines < 0xFFFF ? b->blankLines : 0xFFFF;
        Put(&b->c, SIF_KRNVRecord().Byte(0x54).Byte(0xB1).Byte(0xA2).Le16(uint32_t(n)), false);
        b->blankLines -= n;
    }
}

int BandEndJob(ES_EdgeSink* s, int32_t) {
    CantorSink* c = Common(s);
    if (c->pageCount == 0) {
        return 0;
    }
    c->failed = 0;
    Put(c, SIF_KRNVRecord().Byte(0x42), false);
    return c->stream->Flush(c->stream) != 0 || c->failed ? 1 : 0;
}

int BandStartPage(ES_EdgeSink* s, int32_t flag, const ES_PageRecord* record) {
    CantorSink* c = Common(s);
    if (record != nullptr) {
        c->pageRecord = *record;
    }
    // The chain's filters take the host (the engine context) as their page argument.
    return c->chain->StartPage(c->chain, flag,
                               reinterpret_cast<const ES_PageRecord*>(c->settings.host));
}

int ChainEndPage(ES_EdgeSink* s, int32_t word) {
    CantorSink* c = Common(s);
    return c->chain->EndPage(c->chain, word);
}

int BandStartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                    const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc,
                    const void*) {
    BandSink* b = Band(s);
    CantorSink* c = &b->c;
    b->bitLineBytes = (width + 7) / 8;
    b->blankLines = 0;
    const int r = StartCoding(c, outBuffer, outSize, width, height, format, outputDesc);
    if (r != 0) {
        return r;
    }
    const bool wendle = c->settings.encoderType == kWendle;
    if (c->pageCount == 1) {
        SIF_KRNVRecord job;
        job.Byte(0x41).U8(0x81, c->jobAttribute);
        if (wendle) {
            job.U16(0x82, 2).U16(0x83, 1);
        }
        Put(c, job, false);
    }
    const ES_PageRecord& p = c->pageRecord;
    SIF_KRNVRecord page;
    page.Byte(0x43)
        .U8(0x91, p.orientation)
        .U8(0x92, p.selectors[0])
        .U8(0x93, p.selectors[1])
        .U8(0x94, p.paperCode);
    if (p.paperCode == 255) {
        page.Pair16(0x95, 0xC2, p.customWidth & 0xFFFF, p.customHeight & 0xFFFF)
            .U8(0x96, p.sizeUnit);
    }
    if (wendle) {
        page.U8(0x9C, 3);
    }
    page.Pair16(0x97, 0xC3, 0, 0).Byte(0x51);
    Put(c, page, false);
    return c->failed ? -1 : 0;
}

int BandPutLine(ES_EdgeSink* s, ES_Line* line) {
    BandSink* b = Band(s);
    CantorSink* c = &b->c;
    if (line == nullptr) {
        return 1;
    }
    if (Blank(line)) {
        b->blankLines += 1;
        line->edgeCount = 0;
        ES_BandStore_ReleaseLine(c->store, line);
    } else {
        SendBlankLines(b);
        if (c->settings.encoderType != kWendle) {
            Put(c, SIF_KRNVRecord().Byte(0x52).Block(0xA4, uint32_t(b->bitLineBytes)), false);
        }
        if (c->chain->PutLine(c->chain, line) < 0) {
            return 2;
        }
    }
    c->lines += 1;
    return 0;
}

int BandFinishRaster(ES_EdgeSink* s) {
    BandSink* b = Band(s);
    CantorSink* c = &b->c;
    if (c->lines != c->height) {
        return -1;
    }
    SendBlankLines(b);
    const int r = c->chain->FinishRaster(c->chain);
    if (r < 0) {
        return r;
    }
    Put(c, SIF_KRNVRecord().Byte(0x53).Byte(0x44), false);
    const int committed = c->stream->Commit(c->stream);
    return committed != 0 ? committed : c->failed ? -1 : 0;
}

constexpr ES_EdgeSink kBandOps = {StartJob,     BandEndJob,      BandStartPage,
                                  ChainEndPage, BandStartRaster, BandFinishRaster,
                                  GetLine,      BandPutLine,     Destroy};

// --- type 9 ----------------------------------------------------------------------------

bool CodedEncoder(uint32_t type) {
    return type == ES_ENCODER_OVRA || type == ES_ENCODER_KT40;
}

int PageEndJob(ES_EdgeSink* s, int32_t) {
    CantorSink* c = Common(s);
    if (c->pageCount > 0) {
        Put(c, SIF_KRNVRecord().Byte(0x42), true);
    }
    return 0;
}

int PageStartPage(ES_EdgeSink* s, int32_t flag, const ES_PageRecord* record) {
    PageSink* p = Paged(s);
    p->pageFlag = flag;
    p->selected = ES_ChooseFormatSet(&p->c.settings, flag);
    p->pageBits = p->selected->bitsPerComponent;
    return BandStartPage(s, flag, record);
}

int PageEndPage(ES_EdgeSink* s, int32_t word) {
    PageSink* p = Paged(s);
    p->selected = nullptr;
    p->pageBits = SIF_NO_PAGE_BITS;
    return ChainEndPage(s, word);
}

int PageStartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                    const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc,
                    const void*) {
    PageSink* p = Paged(s);
    CantorSink* c = &p->c;
    if (p->selected == nullptr) {
        Fatal(c->pool, kLineNoFormat);
        return -1;
    }
    // Creation admits 8-bit sets only: one code stream per page.
    p->streamCount = 1;
    const int r = StartCoding(c, outBuffer, outSize, width, height, format, outputDesc);
    if (r != 0) {
        return r;
    }
    if (c->pageCount == 1) {
        Put(c, SIF_KRNVRecord().Byte(0x41).U8(0x81, c->jobAttribute).U16(0x82, 1).U16(0x83, 1),
            true);
    }
    const uint32_t enc = c->settings.encoderType;
    const bool oneBit = p->pageBits == 1;
    uint32_t format9D = 0x16;
    uint32_t bits = 32;
    if (p->pageFlag != 0) {
        format9D = oneBit ? 1 : 0x11;
        bits = oneBit ? 1 : 8;
    } else if (oneBit) {
        format9D = 3;
        bits = 1;
    }
    const SIF_KRNVPageValues v = {uint32_t(c->pageCount),
                                  uint32_t(width),
                                  uint32_t(height),
                                  CodedEncoder(enc)        ? 1u
                                  : enc == ES_ENCODER_SPAN ? 2u
                                                           : 0u,
                                  format9D,
                                  oneBit ? 2u : 0u,
                                  uint32_t(p->streamCount),
                                  bits};
    SIF_KRNVRecord page;
    SIF_KRNV_PageRecord(page, c->pageRecord, v);
    Put(c, page, true);
    return c->failed ? -1 : 0;
}

int PagePutLine(ES_EdgeSink* s, ES_Line* line) {
    CantorSink* c = Common(s);
    if (c->chain->PutLine(c->chain, line) < 0) {
        return 2;
    }
    c->lines += 1;
    return 0;
}

int PageFinishRaster(ES_EdgeSink* s) {
    PageSink* p = Paged(s);
    CantorSink* c = &p->c;
    if (c->lines != c->height) {
        return -1;
    }
    const int r = c->chain->FinishRaster(c->chain);
    if (r < 0) {
        return r;
    }
    if (c->stream->Close(c->stream) != 0) {
        return 1;
    }
    const int64_t size = c->stream->Query(c->stream, ES_QUERY_OFFSET);
    const bool coded = CodedEncoder(c->settings.encoderType);
    const int64_t total = size + (coded ? 24 : 0);
    if (size < 0 || total > int64_t(UINT32_MAX)) {
        ES_FATAL(c->pool, kModule);
        return -1;
    }
    SIF_KRNVRecord header;
    header.Byte(0x52).U8(0xA3, 0).Block(0xA4, uint32_t(total));
    if (coded) {
        const uint32_t descriptor[6] = {
            24, 0x100 | (c->pageRecord.planes[0] & 0x3Fu), 0x43210, kLongestRun, 0xFF0000, 0};
        for (uint32_t word : descriptor) {
            header.Le32(word);
        }
    }
    Put(c, header, true);
    if (c->failed) {
        return -1;
    }
    const int copied = c->stream->Commit(c->stream);
    if (copied != 0) {
        return copied;
    }
    Put(c, SIF_KRNVRecord().Byte(0x53).Byte(0x44), true);
    return c->failed ? -1 : 0;
}

constexpr ES_EdgeSink kPageOps = {StartJob,    PageEndJob,      PageStartPage,
                                  PageEndPage, PageStartRaster, PageFinishRaster,
                                  GetLine,     PagePutLine,     Destroy};

// --- creation --------------------------------------------------------------------------

// Undoes a creation that got as far as the stream (and maybe the chain). The
// band-store reference the creator handed in stays the creator's: the
// encoder's is given back before the chain goes.
ES_EdgeSink* Abandon(CantorSink* c) {
    if (c->chain != nullptr) {
        ES_BandStore_AddRef(c->store);
        c->chain->Destroy(c->chain);
    }
    if (c->stream != nullptr) {
        c->stream->Destroy(c->stream);
    }
    SYS_OutputFree(c->pool, c);
    return nullptr;
}

// The chain head -> filters -> encoder over the sink's stream; the filters
// take the input forms of `forms`, the encoder the one after the last filter.
ES_Stage* BuildChain(CantorSink* c, const int32_t* forms) {
    const ES_EdgeSinkSettings& s = c->settings;
    void* data[ES_MAX_FILTERS] = {};
    int n = 0;
    while (n < ES_MAX_FILTERS && s.filterTypes[n] != 0) {
        data[n] = reinterpret_cast<void*>(intptr_t(forms[n]));
        ++n;
    }
    return ES_BuildChain(s.filterTypes, s.filterParams, data, s.encoderType, int32_t(s.layout),
                         forms[n], s.first.bitsPerComponent, s.first.depth, &s.first.format,
                         s.second.bitsPerComponent, s.second.depth, &s.second.format, c->store,
                         c->stream, 0, c->pool);
}

template <typename T>
T* Begin(const ES_EdgeSinkSettings* settings, ES_BandStore* store, SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    T* sink = ES_AllocRecord<T>(pool);
    if (sink != nullptr) {
        sink->c.pool = pool;
        sink->c.store = store;
        sink->c.settings = *settings;
    }
    return sink;
}

ES_EdgeSink* CreateBandSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                            ES_WriteFn writer, SYS_OutputMemory* pool) {
    BandSink* b = Begin<BandSink>(settings, store, pool);
    if (b == nullptr) {
        return nullptr;
    }
    CantorSink* c = &b->c;
    c->stream =
        ES_CreateStream(ES_STREAM_PRINTER, ES_FormatterStreamSize(settings->encoderType, store),
                        store->bytesPerPixel, writer, pool);
    if (c->stream == nullptr) {
        return Abandon(c);
    }
    // One filter at most: it takes lines and hands the encoder plane rows.
    for (int i = 1; i < ES_MAX_FILTERS; ++i) {
        c->settings.filterTypes[i] = 0;
        c->settings.filterParams[i] = 0;
    }
    const int32_t forms[2] = {ES_INPUT_LINES, ES_INPUT_ROW};
    c->chain = BuildChain(c, c->settings.filterTypes[0] != 0 ? forms : forms + 1);
    if (c->chain == nullptr) {
        return Abandon(c);
    }
    c->pageCount = 0;
    SIF_ES_EdgeSinkCantor_SetSlots(&c->ops, 8);
    return &c->ops;
}

ES_EdgeSink* CreatePageSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                            ES_WriteFn writer, SYS_OutputMemory* pool) {
    PageSink* p = Begin<PageSink>(settings, store, pool);
    if (p == nullptr) {
        return nullptr;
    }
    CantorSink* c = &p->c;
    const int32_t capacity = ES_FormatterStreamSize(settings->encoderType, store);
    const bool eightBit = settings->first.bitsPerComponent == 8;
    c->stream = ES_CreateStream(eightBit ? ES_STREAM_SPOOL_READBACK : ES_STREAM_PLANE_SET, capacity,
                                store->bytesPerPixel, writer, pool);
    if (c->stream == nullptr) {
        return Abandon(c);
    }
    static constexpr uint32_t kOrder[3] = {9, 7, 8};
    int32_t forms[ES_MAX_FILTERS + 1] = {};
    if (SIF_OrderFilterList(&c->settings, forms, kOrder, 3) != 0) {
        Fatal(pool, kLineScreen);
        ES_LogMessage(pool, "Illegal screen filter!!\n");
        return Abandon(c);
    }
    if (!eightBit || settings->second.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return Abandon(c);
    }
    c->chain = BuildChain(c, forms);
    if (c->chain == nullptr) {
        return Abandon(c);
    }
    p->selected = nullptr;
    p->pageBits = SIF_NO_PAGE_BITS;
    c->pageCount = 0;
    SIF_ES_EdgeSinkCantor_SetSlots(&c->ops, 9);
    return &c->ops;
}

} // namespace

ES_EdgeSink* SIF_ES_EdgeSinkCantor_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                          int32_t, ES_WriteFn writer, int32_t, int32_t,
                                          SYS_OutputMemory* pool) {
    if (settings == nullptr) {
        return nullptr;
    }
    if (settings->sinkType == 8) {
        return CreateBandSink(settings, store, writer, pool);
    }
    if (settings->sinkType == 9) {
        return CreatePageSink(settings, store, writer, pool);
    }
    return nullptr;
}

void SIF_ES_EdgeSinkCantor_SetSlots(ES_EdgeSink* sink, uint32_t type) {
    CantorSink* c = Common(sink);
    *sink = type == 8 ? kBandOps : kPageOps;
    ES_SetStreamSlots(c->stream, c->stream->kind);
    ES_SetFilterSlots(c->chain, &c->settings);
}
