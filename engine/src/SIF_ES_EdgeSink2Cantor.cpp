// The printer sink (see SIF_ES_EdgeSink2Cantor.h).
//
// Every record is assembled in a small buffer and written through the output
// object's write control in one call; a failed write fails the operation
// that made it (the page, or the job end), never silently.
#include "SIF_ES_EdgeSink2Cantor.h"

#include <cstring>

#include "ES_EdgeSink2Mgr.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_EdgeSink2Cantor";
// Report lines of this module (part of its interface).
constexpr int kLineCheckParams = 185;
constexpr int kLineOrderFilters = 211;
constexpr int kLineEncoderType = 327;
constexpr int kLineFirstBits = 332;
constexpr int kLineSecondBits = 336;
constexpr int kLineFirstDepth = 342;
constexpr int kLineSecondDepth = 348;
constexpr int kLineSecondColour = 357;
constexpr int kLineFirstColour = 365;
constexpr int kLineNoFormat = 445;
// Shared by the argument check, the encoder, the filter chain and the compressor in Create, so a
// report with this number does not tell which of the four failed.
constexpr int kLineCreate = 240;
constexpr int kLineTooLarge = 520;

constexpr uint32_t kEncoderOVRA2 = 0x2001;
// The longest run piece of the OVRA2 code, named in the code descriptor.
constexpr uint32_t kLongestRun = 17057;
constexpr uint32_t kEncoderLRLE2 = 0x2002;

// Create hands out &s->ops and every slot gets that pointer back, so the cast holds only while ops
// is the first member of the record.
SIF_ES_EdgeSink2Cantor* Self(ES_EdgeSink* s) {
    return reinterpret_cast<SIF_ES_EdgeSink2Cantor*>(s);
}

// Only logs. The caller still has to return its own failure value.
void Fatal(SYS_OutputMemory* pool, int line) {
    ES_LogMessage(pool, "Fatal Error at %s, %d\n", kModule, line);
}

// 0 when the output object took the whole record.
int Write(const SIF_KRNVRecord& r, ENG_OutputObject* output) {
    if (!r.Ok() || output == nullptr) {
        return -1;
    }
    // The block points into r, so the record must live until Control returns. Any nonzero answer
    // becomes -1.
    ENG_WriteBlock block = {r.Bytes(), uint32_t(r.Size())};
    return output->Control(output, ENG_CONTROL_WRITE, &block) == 0 ? 0 : -1;
}

int WriteCommand(ENG_OutputObject* output, uint8_t command) {
    return Write(SIF_KRNVRecord().Byte(command), output);
}

// Layout 5 makes a page of five streams. StartRaster, the page record and the stream header must
// agree on this, so they take it from here or from streamCount.
bool LayoutFive(const SIF_ES_EdgeSink2Cantor* s) {
    const uint32_t enc = s->settings.encoderType;
    return (enc == kEncoderOVRA2 || enc == kEncoderLRLE2) && s->settings.layout == 5;
}

// The flag keeps this record to one per job: StartRaster sends it ahead of the first page record,
// and StartJob and EndJob clear it.
int WriteJobRecord(SIF_ES_EdgeSink2Cantor* s) {
    s->jobRecordWritten = 1;
    return Write(SIF_KRNVRecord().Byte(0x41).U8(0x81, s->jobAttribute).U16(0x82, 7).U16(0x83, 1),
                 s->output);
}

// Runs after StartRaster has raised pageCount and set the size and streamCount, so the first page
// goes out as page 1. A nonzero pageFlag wins over the layout: it gives 9 and 8, layout five gives
// 0x8B and 8, and other pages give 0x16 and 32.
int WritePageRecord(SIF_ES_EdgeSink2Cantor* s) {
    const uint32_t enc = s->settings.encoderType;
    const SIF_KRNVPageValues v = {uint32_t(s->pageCount),
                                  uint32_t(s->width),
                                  uint32_t(s->height),
                                  enc == kEncoderOVRA2 ? 1u : 4u,
                                  s->pageFlag != 0 ? 9u
                                  : LayoutFive(s)  ? 0x8Bu
                                                   : 0x16u,
                                  s->streamCount > 1 ? 2u : 0u,
                                  uint32_t(s->streamCount),
                                  s->pageFlag != 0 || LayoutFive(s) ? 8u : 32u};
    SIF_KRNVRecord r;
    SIF_KRNV_PageRecord(r, s->pageRecord, v);
    return Write(r, s->output);
}

// --- Slots ---------------------------------------------------------------------------

int SIF_ES_EdgeSink2Cantor_StartJob(ES_EdgeSink* sink, void*, int32_t) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // This default serves pages started without a record. A record given to StartPage replaces it
    // and stays in force for later pages of the job.
    SIF_KRNV_DefaultPageRecord(&s->pageRecord);
    s->pageCount = 0;
    s->jobAttribute = 0;
    s->jobRecordWritten = 0;
    return 0;
}

int SIF_ES_EdgeSink2Cantor_EndJob(ES_EdgeSink* sink, int32_t) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // Only a job whose job record went out gets its end.
    if (!s->jobRecordWritten) {
        return 0;
    }
    // Cleared before the write, so a second EndJob sends nothing even if this one fails.
    s->jobRecordWritten = 0;
    return WriteCommand(s->output, 0x42);
}

// Opens a page: a nonzero flag selects the first format set, zero the second. The choice lasts
// until EndPage, and StartRaster refuses to run without it.
int SIF_ES_EdgeSink2Cantor_StartPage(ES_EdgeSink* sink, int32_t flag, const ES_PageRecord* record) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    s->pageFlag = flag;
    const ES_FormatSet& set = flag != 0 ? s->settings.first : s->settings.second;
    s->pageBits = set.bitsPerComponent;
    // Points into the sink's own copy of the settings, so it stays valid after the creator's
    // settings are gone.
    s->selectedFormat = &set.format;
    if (record != nullptr) {
        s->pageRecord = *record;
    }
    // The chain's filters take the host (the engine context) as their page
    // argument; the encoder reads nothing there.
    return s->chain->StartPage(s->chain, flag,
                               reinterpret_cast<const ES_PageRecord*>(s->settings.host));
}

int SIF_ES_EdgeSink2Cantor_EndPage(ES_EdgeSink* sink, int32_t word) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // From here a StartRaster fails until the next StartPage.
    s->selectedFormat = nullptr;
    s->pageBits = SIF_NO_PAGE_BITS;
    // A page that failed before its end gives the work buffer back here.
    s->compressor->EndPage(s->compressor);
    // The compressor's result is dropped and the chain's is returned. FinishRaster has already
    // ended the compressor on a good page, so its EndPage must accept a second call.
    return s->chain->EndPage(s->chain, word);
}

int SIF_ES_EdgeSink2Cantor_StartRaster(ES_EdgeSink* sink, void*, int32_t, int32_t width,
                                       int32_t height, const ES_PixelFormat* format, const int32_t*,
                                       int32_t*, const void*) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // Megabytes to bytes, in 64 bits.
    const int64_t limit =
        int64_t(SIF_RequestNumber(s->host, {RES_CATEGORY_LIMITS, s->settings.resourceIndex})) *
        (int64_t(1) << 20);
    if (s->selectedFormat == nullptr) {
        Fatal(s->pool, kLineNoFormat);
        return -1;
    }
    // A null format keeps the rasterFormat of the previous raster, though the chain below still
    // receives the null.
    if (format != nullptr) {
        s->rasterFormat = *format;
    }
    s->width = width;
    s->height = height;
    s->linesReceived = 0;
    // Raised before anything can fail in the chain, so a raster that fails to start still uses up
    // a number.
    s->pageCount += 1;
    // Must be set before the compressor starts and the page record is built, as both use it.
    s->streamCount = LayoutFive(s) ? 5 : 1;
    int r = s->chain->StartRaster(s->chain, width, height, format);
    if (r != 0) {
        return r;
    }
    // Chain and compressor start before any record is written, so a failed start sends nothing to
    // the output. The limit is a local passed by address, valid only during this call.
    r = s->compressor->Start(s->compressor, width, height, s->pageBits, s->streamCount, &limit);
    if (r != 0) {
        return r;
    }
    // The page record is tried even when the job record failed; either failure fails the raster.
    int failed = 0;
    if (!s->jobRecordWritten) {
        failed |= WriteJobRecord(s);
    }
    failed |= WritePageRecord(s);
    return failed != 0 ? -1 : 0;
}

// Flushes the chain, picks the stream set to send, measures it, and only then writes. The header
// carries the total length, so every size must be known before the first byte goes out.
int SIF_ES_EdgeSink2Cantor_FinishRaster(ES_EdgeSink* sink) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // Too few and too many lines both fail, before the chain is finished.
    if (s->linesReceived != s->height) {
        return -1;
    }
    int r = s->chain->FinishRaster(s->chain);
    if (r < 0) {
        return r;
    }
    ENG_StreamSet* writers = s->writerA;
    ENG_StreamSet* readers = s->readerA;
    // Only pages with a zero flag are offered the second stream set. CheckSize answers 0 to keep
    // set A and 1 to take set B; anything else fails the page. Writers and readers must switch
    // together, because the count comes from one and the sizes from the other.
    if (s->pageFlag == 0) {
        const int which = s->compressor->CheckSize(s->compressor, s->readerA, s->writerB, 0);
        if (which == 1) {
            writers = s->writerB;
            readers = s->readerB;
        } else if (which != 0) {
            return -1;
        }
    }
    // The sizes of the chosen streams.
    const int32_t count = writers->ops.GetCount(writers);
    if (count < 0 || readers->ops.SetCount(readers, count) != 0 ||
        readers->ops.OpenAll(readers) != 0) {
        return -1;
    }
    // sizes has five entries, so a larger count would run past it. The readers are open by now and
    // must be closed on each way out.
    if (count > 5) {
        readers->ops.CloseAll(readers);
        return -1;
    }
    int64_t total = 0;
    uint32_t sizes[5] = {};
    for (int32_t i = 0; i < count; ++i) {
        ENG_Stream* stream = readers->ops.GetStream(readers, i);
        const int32_t size = stream != nullptr ? stream->ops.Size(stream) : -1;
        if (size < 0) {
            readers->ops.CloseAll(readers);
            return -1;
        }
        sizes[i] = uint32_t(size);
        total += size;
        // Logs the running total, not the size of this stream: sizes 100 and 50 print as 100 and
        // 150.
        ES_LogMessage(s->pool, "Page(%d), OVRA2(%d), %d byte\n", s->pageCount - 1, i,
                      int32_t(total));
    }
    readers->ops.CloseAll(readers);
    const bool ovra2 = s->settings.encoderType == kEncoderOVRA2;
    if (ovra2) {
        // Adds the bytes the header puts before the streams: eight descriptor words (32) and
        // streamCount - 1 sizes of 4 bytes, so 32 + 4n - 4 = 28 + 4n. One stream gives 32, five
        // give 48. Change this together with the words written below.
        total += 28 + 4 * s->streamCount;
    }
    r = s->compressor->EndPage(s->compressor);
    if (r < 0) {
        return r;
    }
    // The block length is a 32-bit value, so a larger total has to be refused before the cast cuts
    // it.
    if (total > int64_t(UINT32_MAX)) {
        Fatal(s->pool, kLineTooLarge);
        return -1;
    }
    SIF_KRNVRecord header;
    header.Byte(0x52).U8(0xA3, 0).Block(0xA4, uint32_t(total));
    if (ovra2) {
        // Only the low six bits of the first plane value are kept: 0x45 gives 0x105, and 0x10105
        // when the layout bit is added.
        uint32_t flags = 0x100 | (s->pageRecord.planes[0] & 0x3Fu);
        if (s->pageFlag == 0 && (s->settings.layout == 1 || s->settings.layout == 5)) {
            flags |= 0x10000;
        }
        const uint32_t descriptor[8] = {32, flags, 0x43210, kLongestRun, 0xFF0000, 0, 0, 0};
        for (uint32_t word : descriptor) {
            header.Le32(word);
        }
        // Streams 0 .. count-2 (the last size is not sent); streams the page
        // did not fill are empty.
        for (int32_t i = 0; i + 1 < s->streamCount; ++i) {
            // The loop runs on streamCount, not count, to match the length added above. With five
            // streams expected and three filled, the four words are the three sizes and a zero.
            header.Le32(i < count ? sizes[i] : 0);
        }
    }
    if (Write(header, s->output) != 0) {
        return -1;
    }
    ENG_OutputObject* out = s->output;
    if (out->BeginPage(out) != 0 || out->OutputStreams(out, readers) != 0) {
        return -1;
    }
    // The second command is sent only if the first one was taken.
    if (WriteCommand(out, 0x53) != 0 || WriteCommand(out, 0x44) != 0) {
        return -1;
    }
    return out->Count(out) != 0 ? -1 : 0;
}

ES_Line* SIF_ES_EdgeSink2Cantor_GetLine(ES_EdgeSink* sink) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    return s->chain->GetLine(s->chain);
}

int SIF_ES_EdgeSink2Cantor_PutLine(ES_EdgeSink* sink, ES_Line* line) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    // Only a negative chain result is a failure. A refused line is not counted, so the height
    // check in FinishRaster sees it missing.
    if (s->chain->PutLine(s->chain, line) < 0) {
        return 2;
    }
    ++s->linesReceived;
    return 0;
}

// Each pointer is cleared once its object is gone, so after a failure the sink still exists and a
// repeated call goes on from where it stopped. The record itself is freed last.
int SIF_ES_EdgeSink2Cantor_Destroy(ES_EdgeSink* sink) {
    SIF_ES_EdgeSink2Cantor* s = Self(sink);
    if (s->chain != nullptr && s->chain->Destroy(s->chain) != 0) {
        return 1;
    }
    s->chain = nullptr;
    if (s->compressor != nullptr && s->compressor->Destroy(s->compressor) != 0) {
        return 1;
    }
    s->compressor = nullptr;
    SYS_OutputFree(s->pool, s);
    return 0;
}

} // namespace

// Stops at the first bad value and logs its line. The pool is used only for that report.
int SIF_ES_EdgeSink2Cantor_CheckParams(const ES_EdgeSinkSettings* s, SYS_OutputMemory* pool) {
    auto fail = [pool](int line) {
        Fatal(pool, line);
        return -1;
    };
    auto depthOk = [](uint32_t depth) {
        // Only the low byte is judged: 0x108 passes as 8, while 0x10 fails.
        const uint32_t b = depth & 0xFF;
        return b == 0 || b == 8 || b == 255;
    };
    if (s->encoderType != kEncoderOVRA2 && s->encoderType != kEncoderLRLE2) {
        return fail(kLineEncoderType);
    }
    if (s->first.bitsPerComponent != 8) {
        return fail(kLineFirstBits);
    }
    if (s->second.bitsPerComponent != 8) {
        return fail(kLineSecondBits);
    }
    if (!depthOk(s->first.depth)) {
        return fail(kLineFirstDepth);
    }
    if (!depthOk(s->second.depth)) {
        return fail(kLineSecondDepth);
    }
    if (s->second.format.colourType < 0 || s->second.format.colourType > 4) {
        return fail(kLineSecondColour);
    }
    if (s->first.format.colourType < 0 || s->first.format.colourType > 4) {
        return fail(kLineFirstColour);
    }
    return 0;
}

// Rewrites the filter list in place so that it follows order, without gaps. Types not named in
// order are dropped, and for a repeated type the last parameter wins. Both refusals come before
// the first write, so on -1 settings and formats are unchanged. formats needs one entry more than
// the filters kept.
int SIF_OrderFilterList(ES_EdgeSinkSettings* settings, int32_t* formats, const uint32_t* order,
                        int count) {
    constexpr int kMaxKinds = 8;
    // Bounds the two local arrays below.
    if (count > kMaxKinds) {
        return -1;
    }
    bool present[kMaxKinds] = {};
    int32_t params[kMaxKinds] = {};
    bool screen = false;
    for (int i = 0; i < ES_MAX_FILTERS; ++i) {
        for (int k = 0; k < count; ++k) {
            if (settings->filterTypes[i] == order[k]) {
                present[k] = true;
                params[k] = settings->filterParams[i];
                screen = screen || order[k] == 8;
            }
        }
    }
    const bool oneBit =
        settings->first.bitsPerComponent == 1 || settings->second.bitsPerComponent == 1;
    // Filter type 8 and one-bit components must come together. CheckParams admits only 8 bits per
    // component, so in Create a list with type 8 is always refused here.
    if (screen != oneBit) {
        return -1;
    }
    int n = 0;
    // Entry 0 stands before the first filter and entry n + 1 after filter n. Types 7, 0x3001, 9
    // are reordered to 0x3001, 9, 7 and give 1, 1, 2, 2, because type 7 repeats the entry before
    // it.
    formats[0] = 1;
    for (int k = 0; k < count; ++k) {
        if (!present[k]) {
            continue;
        }
        // Overwriting in place works because the parameters were copied to params first.
        settings->filterTypes[n] = order[k];
        settings->filterParams[n] = params[k];
        const uint32_t type = order[k];
        formats[n + 1] = type == 9 ? 2 : type == 7 ? formats[n] : type == 8 ? 4 : 1;
        ++n;
    }
    // Clears what the shorter list leaves behind, so no old entry is taken for a further filter.
    for (int i = n; i < ES_MAX_FILTERS; ++i) {
        settings->filterTypes[i] = 0;
        settings->filterParams[i] = 0;
    }
    return 0;
}

int SIF_ES_EdgeSink2Cantor_OrderFilters(ES_EdgeSinkSettings* settings, int32_t* formats) {
    // The types this sink knows, in the order their stages run.
    static constexpr uint32_t kOrder[7] = {0x3001, 0x3002, 0x3004, 0x3003, 9, 7, 8};
    return SIF_OrderFilterList(settings, formats, kOrder, 7);
}

// Checks the settings, orders the filters, then builds encoder, filter chain and compressor in
// that order, since each needs the one before or its streams. Returns null on failure. On success
// the sink owns chain and compressor, and Destroy releases them.
ES_EdgeSink* SIF_ES_EdgeSink2Cantor_Create(const ES_EdgeSinkSettings* settings,
                                           const ES_EdgeSink2Args* a) {
    if (settings == nullptr || a == nullptr) {
        return nullptr;
    }
    SYS_OutputMemory* pool = a->pool;
    // The early failures below test s->chain before anything has set it, so the record must come
    // zeroed.
    auto* s = ES_AllocRecord<SIF_ES_EdgeSink2Cantor>(pool);
    if (s == nullptr) {
        return nullptr;
    }
    // A failed creation has not taken the band store's reference: the
    // encoder's is handed back to the creator before the chain goes.
    auto fail = [s, pool](int line) -> ES_EdgeSink* {
        if (line != 0) {
            Fatal(pool, line);
        }
        if (s->chain != nullptr) {
            ES_BandStore_AddRef(s->store);
            s->chain->Destroy(s->chain);
        }
        SYS_OutputFree(pool, s);
        return nullptr;
    };
    // CheckParams has already logged the exact cause; fail adds the line of this call.
    if (SIF_ES_EdgeSink2Cantor_CheckParams(settings, pool) != 0) {
        return fail(kLineCheckParams);
    }
    if (a->configs == nullptr || a->writerA == nullptr || a->readerA == nullptr ||
        a->writerB == nullptr || a->readerB == nullptr || a->output == nullptr) {
        return fail(kLineCreate);
    }
    s->pool = pool;
    s->writerA = a->writerA;
    s->readerA = a->readerA;
    s->writerB = a->writerB;
    s->readerB = a->readerB;
    s->output = a->output;
    s->store = a->store;
    s->configs[0] = a->configs[0];
    s->configs[1] = a->configs[1];
    s->pageCount = 0;
    // Ordering works on a copy, so the caller's settings stay as they were.
    ES_EdgeSinkSettings ordered = *settings;
    int32_t formats[ES_MAX_FILTERS + 1] = {};
    if (SIF_ES_EdgeSink2Cantor_OrderFilters(&ordered, formats) != 0) {
        Fatal(pool, kLineOrderFilters);
        ES_LogMessage(pool, "Illegal screen filter!!\n");
        // The report is already written, so 0 keeps fail from logging another.
        return fail(0);
    }
    for (int i = 0; i <= ES_MAX_FILTERS; ++i) {
        // The list carries small format numbers in pointer-sized entries; they are not addresses
        // and must not be dereferenced.
        s->formatList[i] = reinterpret_cast<void*>(intptr_t(formats[i]));
    }
    const ES_FormatSet& first = ordered.first;
    const ES_FormatSet& second = ordered.second;
    // The encoder is given the sink's own copies of the configs, not the creator's.
    ES_Stage* encoder = ES_EdgeSink2_CreateEncoder(
        ordered.encoderType, int32_t(ordered.layout), 1, first.bitsPerComponent, first.depth,
        &first.format, &s->configs[0], second.bitsPerComponent, second.depth, &second.format,
        &s->configs[1], s->store, s->writerA, 0, a->tagToLevel, a->levelToTag, pool);
    if (encoder == nullptr) {
        return fail(kLineCreate);
    }
    s->chain = ES_EdgeSink2_BuildFilterChain(
        encoder, ordered.filterTypes, ordered.filterParams, s->formatList, first.bitsPerComponent,
        &first.format, second.bitsPerComponent, &second.format, s->store, pool);
    if (s->chain == nullptr) {
        // Stages made before the failing one stay in the pool.
        s->chain = encoder;
        return fail(kLineCreate);
    }
    s->compressor = SIF_ES_EdgeSink2Cantor_CreateCompressor(pool, s->writerA, s->readerA,
                                                            s->writerB, s->readerB);
    if (s->compressor == nullptr) {
        return fail(kLineCreate);
    }
    s->host = static_cast<const SIF_ResourceHost*>(a->engineContext);
    // The same state EndPage leaves: no page is open.
    s->pageBits = SIF_NO_PAGE_BITS;
    s->selectedFormat = nullptr;
    // Must precede SetSlots, which passes the address of these settings on to the chain.
    s->settings = ordered;
    SIF_ES_EdgeSink2Cantor_SetSlots(s);
    return &s->ops;
}

// Needs chain and compressor in place, as it also fills their slots.
void SIF_ES_EdgeSink2Cantor_SetSlots(SIF_ES_EdgeSink2Cantor* s) {
    s->ops.StartJob = SIF_ES_EdgeSink2Cantor_StartJob;
    s->ops.EndJob = SIF_ES_EdgeSink2Cantor_EndJob;
    s->ops.StartPage = SIF_ES_EdgeSink2Cantor_StartPage;
    s->ops.EndPage = SIF_ES_EdgeSink2Cantor_EndPage;
    s->ops.StartRaster = SIF_ES_EdgeSink2Cantor_StartRaster;
    s->ops.FinishRaster = SIF_ES_EdgeSink2Cantor_FinishRaster;
    s->ops.GetLine = SIF_ES_EdgeSink2Cantor_GetLine;
    s->ops.PutLine = SIF_ES_EdgeSink2Cantor_PutLine;
    s->ops.Destroy = SIF_ES_EdgeSink2Cantor_Destroy;
    ES_EdgeSink2_SetChainSlots(s->chain, &s->settings);
    SIF_ES_EdgeSink2Cantor_SetCompressorSlots(s->compressor);
}
