// The null encoder (see ES_NullEncoder.h).
//
// Every refusal of a line or a plane-row set gives it back to the band
// store: a stage that takes one owns it until it hands it back.
#include "ES_NullEncoder.h"

namespace {

// Passes pixel rows to a byte stream uncompressed. Create fills a record whose first member is the
// table of stage functions; callers hold only that table, and each function casts it back to the
// record. The calls run StartPage, StartRaster, PutLine or PutPlanes per row, FinishRaster,
// EndPage, then Destroy. StartPage picks one of two format sets, StartRaster derives from it the
// row size both Put functions rely on, and FinishRaster closes the streams and reports the bytes
// written.
constexpr const char* kModule = "EdgeSink/src/ES_NullEncoder";

struct ES_NullEncoder {
    // Must stay the first member: Self casts the stage pointer straight to the record.
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* stream;
    ES_Stream* second;
    SYS_OutputMemory* pool;
    int32_t mode; // kept; the encoder does not use it
    int32_t inputKind;
    ES_FormatSet sets[2]; // first, second
    // Points into sets between StartPage and EndPage; while it is null, rasters and rows are
    // refused.
    const ES_FormatSet* chosen;
    ES_PixelFormat format; // the caller's
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    // Counts rows tried, so a row whose write fails is included; total is not raised for it.
    int32_t lines;
    int64_t total;
};

ES_NullEncoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_NullEncoder*>(s);
}

// Any nonzero selector takes the first set, zero the second.
int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    ES_NullEncoder* e = Self(s);
    e->chosen = &e->sets[selector != 0 ? 0 : 1];
    return 0;
}

int EndPage(ES_Stage* s, int32_t) {
    Self(s)->chosen = nullptr;
    return 0;
}

bool SameFormat(const ES_PixelFormat& a, const ES_PixelFormat& b) {
    return a.colourType == b.colourType && a.bytesPerPixel == b.bytesPerPixel &&
           a.extraPosition == b.extraPosition && a.order == b.order;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_NullEncoder* e = Self(s);
    if (e->chosen == nullptr || format == nullptr) {
        return -1;
    }
    const ES_FormatSet& set = *e->chosen;
    if (!SameFormat(*format, set.format)) {
        ES_FATAL(e->pool, kModule);
        return -1;
    }
    const bool bits = set.bitsPerComponent == 1;
    const int64_t bpp = set.format.bytesPerPixel;
    // 64-bit, so that width times bytes per pixel cannot overflow before the range check below.
    int64_t bytes;
    int64_t room; // bytes a row of the band store holds
    if (e->inputKind == ES_INPUT_PLANES) {
        // One plane holds one component per pixel: 10 pixels take 10 bytes, or (10 + 7) / 8 = 2
        // when packed as bits.
        bytes = bits ? (int64_t(width) + 7) / 8 : width;
        room = e->store->pitch;
    } else {
        // Components are interleaved here: 10 pixels of 3 components take 30 bytes, or (30 + 7) /
        // 8 = 4 when packed as bits.
        bytes = bits ? (bpp * width + 7) / 8 : bpp * width;
        room = int64_t(e->store->pitch) * e->store->bytesPerPixel;
    }
    // Edge lines are expanded byte by byte, so they need whole-byte samples.
    if (width <= 0 || height < 0 || bytes > room || bpp < 1 || bpp > 4 ||
        (e->inputKind == ES_INPUT_LINES && bits)) {
        ES_FATAL(e->pool, kModule);
        return -1;
    }
    e->format = *format;
    e->width = width;
    e->height = height;
    e->bytesPerLine = int32_t(bytes);
    e->lines = 0;
    e->total = 0;
    return 0;
}

int Finish(ES_Stream* stream) {
    return stream != nullptr ? stream->Close(stream) : 0;
}

// The result tells which stream failed to close: -2 the first, -3 the second. Otherwise it is the
// raster's byte count.
int FinishRaster(ES_Stage* s) {
    ES_NullEncoder* e = Self(s);
    if (Finish(e->stream) != 0) {
        return -2;
    }
    if (Finish(e->second) != 0) {
        return -3;
    }
    // The count is 64-bit but the result is an int, so larger totals are capped rather than
    // wrapped to a negative value that would read as an error.
    return e->total > 0x7FFFFFFF ? 0x7FFFFFFF : int(e->total);
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_NullEncoder* e = Self(s);
    if (line == nullptr) {
        return -1;
    }
    int result = -1;
    if (e->inputKind == ES_INPUT_LINES && e->chosen != nullptr && e->bytesPerLine > 0) {
        ++e->lines;
        // The order matters: the tiling check comes before the expansion, and the write needs the
        // pixels that the expansion produces.
        if (ES_LineTiles(line, e->width) &&
            ES_ExpandLine(line, e->chosen->format.bytesPerPixel) == 0 &&
            e->stream->Write(e->stream, line->pixels, e->bytesPerLine) == e->bytesPerLine) {
            e->total += e->bytesPerLine;
            result = e->bytesPerLine;
        }
    }
    ES_BandStore_ReleaseLine(e->store, line);
    return result;
}

// Returns the bytes written over all planes: 3 planes of 100 bytes give 300. A set is refused when
// the input kind is edge lines, but still released.
int PutPlanes(ES_Stage* s, ES_PlaneSet* set) {
    ES_NullEncoder* e = Self(s);
    if (set == nullptr) {
        return -1;
    }
    int result = -1;
    const int32_t n = e->bytesPerLine;
    if (e->chosen != nullptr && n > 0) {
        ++e->lines;
        if (e->inputKind == ES_INPUT_ROW) {
            if (e->stream->Write(e->stream, set->rows[0], n) == n) {
                result = n;
            }
        } else if (e->inputKind == ES_INPUT_PLANES) {
            // Plane i goes to member stream i of the plane stream set.
            const int32_t planes = e->chosen->format.bytesPerPixel;
            if (e->stream->kind == ES_STREAM_PLANE_SET && planes <= e->stream->memberCount &&
                planes <= 4) {
                result = 0;
                for (int32_t i = 0; i < planes; ++i) {
                    ES_Stream* m = e->stream->members[i];
                    if (m->Write(m, set->rows[i], n) != n) {
                        // One short write discards the sum, so total grows only by sets whose
                        // planes all went out.
                        result = -1;
                        break;
                    }
                    result += n;
                }
            } else {
                ES_FATAL(e->pool, kModule);
            }
        }
        if (result > 0) {
            e->total += result;
        }
    }
    ES_BandStore_ReleasePlaneSet(e->store, set);
    return result;
}

int Destroy(ES_Stage* s) {
    ES_NullEncoder* e = Self(s);
    // Comes first because the store pointer is read from the record freed next. The streams are
    // not touched here.
    ES_BandStore_Release(e->store);
    SYS_OutputFree(e->pool, e);
    return 0;
}

} // namespace

ES_Encoder* ES_NullEncoder_Create(int32_t mode, int32_t inputKind, int32_t firstBits,
                                  uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                  int32_t secondBits, uint32_t secondDepth,
                                  const ES_PixelFormat* secondFormat, ES_BandStore* store,
                                  ES_Stream* stream, ES_Stream* second, SYS_OutputMemory* pool) {
    // A refusal leaves the store reference with the caller, since nothing here releases it.
    if (store == nullptr || stream == nullptr || firstFormat == nullptr ||
        secondFormat == nullptr ||
        (inputKind != ES_INPUT_LINES && inputKind != ES_INPUT_ROW &&
         inputKind != ES_INPUT_PLANES)) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    auto* e = ES_AllocRecord<ES_NullEncoder>(pool);
    if (e == nullptr) {
        return nullptr;
    }
    e->store = store;
    e->stream = stream;
    e->second = second;
    e->pool = pool;
    e->mode = mode;
    e->inputKind = inputKind;
    // The formats are copied, so the caller's structures need not outlive this call.
    e->sets[0] = {firstBits, firstDepth, *firstFormat};
    e->sets[1] = {secondBits, secondDepth, *secondFormat};
    ES_NullEncoder_SetSlots(&e->ops);
    return &e->ops;
}

// The stage passed in must be the one at the head of an ES_NullEncoder, because these functions
// cast it back.
void ES_NullEncoder_SetSlots(ES_Stage* s) {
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
