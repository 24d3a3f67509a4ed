// The distributor and the band output's log routine (see ES_Distributor.h).
#include "ES_Distributor.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_OVRADecoder.h"

namespace {

// Routes job, page and raster events to a sink or a formatter and moves scan lines between the
// renderer, the band store and whichever of the two is current. A raster runs as StartRaster, then
// GetLine and PutLine in pairs for the lines, then FinishRaster; the state, current, replay and
// line fields carry the position from call to call. In a replay the lines come from the decoder,
// which StartRaster has set going on the stored file, and otherwise from the band store. A
// StartRaster that finds a page still open drops that page first.
constexpr const char* kModule = "EdgeSink/src/ES_Distributor";

} // namespace

// Formats into a fixed buffer, so longer text is cut to 1023 characters. The result is the number
// of characters kept, or -1 with nothing printed when formatting fails.
int ES_LogMessage(SYS_OutputMemory* context, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) {
        return -1;
    }
    // The finished text is passed as an argument to %s, so a percent sign in it is not read as a
    // format a second time.
    SYS_OutputDebugPrint(context, "EdgeSink : %s", text);
    return n < int(sizeof(text)) ? n : int(sizeof(text)) - 1;
}

void ES_LogUnavailable(SYS_OutputMemory* context, const char* what, uint32_t type) {
    if (context != nullptr) {
        ES_LogMessage(context, "EdgeSink : %s 0x%X is not available in this build\n", what, type);
    }
}

// Copies the two settings blocks into the record, so the caller's blocks need not outlive this
// call. The stages, store and pool are kept as plain pointers and must stay valid as long as the
// distributor is used.
ES_Distributor* ES_Distributor_Create(const ES_EdgeSinkSettings* sinkSettings, ES_EdgeSink* sink,
                                      const ES_EdgeSinkSettings* formatterSettings,
                                      ES_EdgeSink* formatter, ES_Stream* reader, ES_Stage* decoder,
                                      ES_BandStore* store, SYS_OutputMemory* pool) {
    auto* d = ES_AllocRecord<ES_Distributor>(pool);
    if (d == nullptr) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    if (sinkSettings != nullptr) {
        d->sinkSettings = *sinkSettings;
    }
    if (formatterSettings != nullptr) {
        d->formatterSettings = *formatterSettings;
    }
    d->pool = pool;
    d->store = store;
    d->sink = sink;
    d->formatter = formatter;
    d->reader = reader;
    d->decoder = decoder;
    d->state = ES_DIST_IDLE;
    d->replay = 0;
    d->current = sink;
    d->line = nullptr;
    return d;
}

// Frees the record alone; the stages and the store given to Create are left to their owners.
int ES_Distributor_Destroy(ES_Distributor* d) {
    if (d != nullptr) {
        SYS_OutputFree(d->pool, d);
    }
    return 0;
}

// Tells both outputs, since a page of the job may go to either; the formatter gets no job info and
// a zero word.
int ES_Distributor_StartJob(ES_Distributor* d, void* jobInfo, int32_t word) {
    d->state = ES_DIST_IN_JOB;
    if (d->sink != nullptr) {
        d->sink->StartJob(d->sink, jobInfo, word);
    }
    if (d->formatter != nullptr) {
        d->formatter->StartJob(d->formatter, nullptr, 0);
    }
    return 0;
}

// The sink ends first, and its error is returned before the formatter is reached. When both
// succeed the result is 0; with neither present it is the initial -1.
int ES_Distributor_EndJob(ES_Distributor* d, int32_t word) {
    d->state = ES_DIST_IDLE;
    int r = -1;
    if (d->sink != nullptr) {
        r = d->sink->EndJob(d->sink, word);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
            return r;
        }
    }
    if (d->formatter != nullptr) {
        r = d->formatter->EndJob(d->formatter, 0);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
        }
    }
    return r;
}

// Goes to the sink alone; the formatter's page is opened by StartRaster in mode 1, where the
// page's destination becomes known. The state does not change here, because a page counts as open
// only from StartRaster.
int ES_Distributor_StartPage(ES_Distributor* d, int32_t selector, const ES_PageRecord* record) {
    if (d->sink == nullptr) {
        ES_FATAL(d->pool, kModule);
        return -1;
    }
    const int r = d->sink->StartPage(d->sink, selector, record);
    if (r != 0) {
        ES_FATAL(d->pool, kModule);
    }
    return r;
}

int ES_Distributor_EndPage(ES_Distributor* d, int32_t word) {
    if (d->sink == nullptr) {
        ES_FATAL(d->pool, kModule);
        return -1;
    }
    const int r = d->sink->EndPage(d->sink, word);
    if (r != 0) {
        ES_FATAL(d->pool, kModule);
    }
    return r;
}

int ES_Distributor_ReplayHeader(const int32_t* storedDesc, ES_Stage* decoder, ES_Stream* reader,
                                int32_t expectedWidth, int32_t expectedHeight) {
    const int fd = *storedDesc;
    // Reading starts at byte 0 wherever the descriptor stands; one that cannot seek, such as a
    // pipe, gives -1.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return -1;
    }
    int32_t width = 0;
    int32_t height = 0;
    ES_PixelFormat format{};
    const int r = ES_OVRAPageHeader_Read(fd, &width, &height, &format);
    if (r != 0) {
        return r;
    }
    // The stored page must be the page being rendered; a wider one would
    // overrun the line buffers.
    if (width != expectedWidth || height != expectedHeight) {
        return -1;
    }
    decoder->StartPage(decoder, 0, nullptr);
    // The reader takes over the same descriptor after the header has been read from it, so the
    // decoder's input continues behind the header.
    const int opened = reader->Open(reader, nullptr, 0, ES_STREAM_READING, fd);
    if (opened != 0) {
        return opened;
    }
    // The decoder gets the format found in the stored header, not the format of the page being
    // rendered.
    return decoder->StartRaster(decoder, width, height, &format);
}

namespace {

// Drops a page whose rendering stopped half-way (the renderer hands back no
// further line and never finishes the raster): the line in hand goes back to
// the band store, a replay stops and gives its held line back, and a page
// started at the formatter is ended, so the next page starts from a clean
// state with every line buffer free.
void AbandonPage(ES_Distributor* d) {
    if (d->line != nullptr) {
        ES_BandStore_ReleaseLine(d->store, d->line);
        d->line = nullptr;
    }
    if (d->replay && d->decoder != nullptr) {
        ES_OVRADecoder_Abort(d->decoder);
    }
    d->replay = 0;
    if (d->state == ES_DIST_PAGE_ON_FORMATTER && d->formatter != nullptr) {
        d->formatter->EndPage(d->formatter, 0);
    }
    // Set last, because the formatter test above still needs the old state.
    d->state = ES_DIST_IN_JOB;
}

} // namespace

int ES_Distributor_StartRaster(ES_Distributor* d, int32_t mode, void* outBuffer, int32_t outSize,
                               int32_t width, int32_t height, const ES_PixelFormat* format,
                               const int32_t* storedDesc, int32_t* outputDesc,
                               const void* extra) {
    // A page state at this point means that FinishRaster did not run for the previous raster.
    if (d->state == ES_DIST_PAGE_ON_SINK || d->state == ES_DIST_PAGE_ON_FORMATTER) {
        AbandonPage(d);
    }
    ES_EdgeSink* next;
    int32_t state;
    if (mode == 0) {
        next = d->sink;
        if (next == nullptr) {
            ES_FATAL(d->pool, kModule);
            return -1;
        }
        ES_SetEdgeSinkSlots(next, d->sinkSettings.sinkType);
        state = ES_DIST_PAGE_ON_SINK;
    } else if (mode == 1) {
        next = d->formatter;
        if (next == nullptr) {
            ES_FATAL(d->pool, kModule);
            return -1;
        }
        // ES_Distributor_StartPage reached only the sink, so the formatter's page is opened here;
        // FinishRaster or AbandonPage ends it.
        if (next->StartPage(next, 0, nullptr) != 0) {
            ES_FATAL(d->pool, kModule);
        }
        ES_SetEdgeSinkSlots(next, d->formatterSettings.sinkType);
        state = ES_DIST_PAGE_ON_FORMATTER;
    } else {
        ES_FATAL(d->pool, kModule);
        return -1;
    }
    // Recorded before the steps below that can fail, so the next StartRaster sees this page as
    // open and cleans it up.
    d->state = state;
    d->current = next;
    if (d->decoder != nullptr) {
        ES_OVRADecoder_SetSlots(d->decoder, &d->formatterSettings);
    }
    d->line = nullptr;
    // Both a null pointer and a descriptor of -1 mean that there is no stored page to replay.
    if (storedDesc == nullptr || *storedDesc == -1) {
        d->replay = 0;
    } else {
        d->replay = 1;
        if (d->decoder == nullptr || d->reader == nullptr) {
            ES_FATAL(d->pool, kModule);
            return -1;
        }
        // Runs before the output starts its raster, so a stored page of the wrong size is refused
        // before the output sees it.
        const int r = ES_Distributor_ReplayHeader(storedDesc, d->decoder, d->reader, width, height);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
            return r;
        }
    }
    const int r = next->StartRaster(next, outBuffer, outSize, width, height, format, storedDesc,
                                    outputDesc, extra);
    if (r != 0) {
        ES_FATAL(d->pool, kModule);
    }
    return r;
}

// Remembers the line in the record because PutLine takes no line argument. Each line must be put
// before the next is fetched, as a second call replaces the only pointer kept here.
ES_Line* ES_Distributor_GetLine(ES_Distributor* d) {
    ES_Line* line = d->replay ? d->decoder->GetLine(d->decoder) : ES_BandStore_GetLine(d->store);
    d->line = line;
    if (line == nullptr) {
        ES_FATAL(d->pool, kModule);
    }
    return line;
}

int ES_Distributor_PutLine(ES_Distributor* d) {
    if (d->current == nullptr) {
        return -1;
    }
    // The sink owns the line from here on, whatever it answers.
    ES_Line* line = d->line;
    // Cleared before the call, so AbandonPage cannot release a line that already belongs to the
    // sink.
    d->line = nullptr;
    const int r = d->current->PutLine(d->current, line);
    if (r != 0) {
        ES_FATAL(d->pool, kModule);
    }
    return r;
}

int ES_Distributor_FinishRaster(ES_Distributor* d) {
    // Every stage that started the page finishes it, also when one before it
    // failed, so that none keeps lines or a page open; the first failure is
    // the result.
    const int32_t was = d->state;
    // Left before the stages run, so an error below does not make the next StartRaster abandon a
    // page that has been finished here.
    d->state = ES_DIST_IN_JOB;
    int failed = 0;
    if (d->replay) {
        const int r = d->decoder->FinishRaster(d->decoder);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
            failed = r;
        }
        // Pairs with the StartPage that ES_Distributor_ReplayHeader sent to the decoder.
        d->decoder->EndPage(d->decoder, 0);
    }
    if (d->current != nullptr) {
        const int r = d->current->FinishRaster(d->current);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
            // Keeps the earlier error: if the decoder gave -2 and the output then gives -1, the
            // result stays -2.
            failed = failed != 0 ? failed : r;
        }
    }
    int r = 0;
    // Only the formatter's page was opened by StartRaster; the sink's page ends through
    // ES_Distributor_EndPage.
    if (was == ES_DIST_PAGE_ON_FORMATTER) {
        r = d->formatter->EndPage(d->formatter, 0);
        if (r != 0) {
            ES_FATAL(d->pool, kModule);
        }
    }
    return failed != 0 ? failed : r;
}
