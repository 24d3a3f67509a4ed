// Error diffusion and separation to contone (see ES_Filters.h).
//
// Error values are fixed point with 16 fraction bits. Per plane two error
// lines of width + 4 entries (the line above and the current line), the
// entry of pixel x at index x, with one entry left of pixel 0 and three right
// of the last pixel that stay 0. For pixel x of value v:
//   s = v * 65536 + P[x+3] / 16 + P[x+2] / 16 + C[x-1] / 2 + P[x+1] / 8 + P[x] / 4
// (each division an arithmetic shift); the pixel is set when s >= 128 * 65536
// and then C[x] = s - 255 * 65536, else C[x] = s.
//
// A stage that takes a line or a plane-row set owns it until it hands it on
// or gives it back, on the refusal paths too.
#include <cstring>

#include "ES_FilterSupport.h"
#include "ES_Filters.h"

namespace {

constexpr const char* kModule = "EdgeSink/Filter/src/ES_FilterErrorDiffusion";
constexpr const char* kModuleS2C = "EdgeSink/Filter/src/ES_FilterSep2Contone";
// With these constants an error stays between about -127 and 128 levels, because the five weights
// add up to 1 (1/16 + 1/16 + 1/2 + 1/8 + 1/4). A sum therefore peaks near 383 x 65536, about 25
// million, far inside int32_t.
constexpr int32_t kOne = 65536;
constexpr int32_t kHalf = 128 * kOne;
constexpr int32_t kFull = 255 * kOne;

struct ES_FilterErrorDiffusion {
    ES_FilterPage page;   // first: operations, next stage, chosen set
    int32_t planes;       // error line pairs: the band store's bytes per pixel
    int32_t capacity;     // pixels an error line holds
    // Both pointers are biased by one entry so that index -1 is valid. They trade places after
    // each row, so neither name is tied to one allocation.
    int32_t* previous[4]; // entry of pixel 0 (one entry lies before it)
    int32_t* current[4];
};

// The cast holds only while the page is the first member and the operations lie at its very start.
ES_FilterErrorDiffusion* Self(ES_Stage* s) {
    return reinterpret_cast<ES_FilterErrorDiffusion*>(s);
}

// Undoes the one-entry bias before freeing. It also serves a half-built record in Create, so an
// entry that was never allocated must be null; clearing the pointers makes a second call harmless.
void FreeErrors(ES_FilterErrorDiffusion* f) {
    for (int32_t p = 0; p < 4; ++p) {
        if (f->previous[p] != nullptr) {
            SYS_OutputFree(f->page.pool, f->previous[p] - 1);
        }
        if (f->current[p] != nullptr) {
            SYS_OutputFree(f->page.pool, f->current[p] - 1);
        }
        f->previous[p] = f->current[p] = nullptr;
    }
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_FilterErrorDiffusion* f = Self(s);
    const ES_FormatSet* set = f->page.chosen;
    if (set == nullptr || format == nullptr) {
        return -1;
    }
    // One byte per pixel of the chosen output format means one plane. The count may not exceed the
    // error line pairs that Create allocated, and only 1, 3 or 4 planes are accepted.
    const int32_t planes = set->format.bytesPerPixel;
    if (width <= 0 || width > f->capacity || height < 0 || planes > f->planes ||
        (planes != 1 && planes != 3 && planes != 4)) {
        ES_FATAL(f->page.pool, kModule);
        return -1;
    }
    ES_FilterPage_Start(&f->page, width, height, format);
    // Clears the whole capacity rather than just this width. After a wider page, old errors would
    // otherwise lie right of the last pixel, where the row loop reads up to three entries that
    // must be 0.
    const size_t bytes = sizeof(int32_t) * size_t(f->capacity + 4);
    for (int32_t p = 0; p < planes; ++p) {
        std::memset(f->previous[p] - 1, 0, bytes);
        std::memset(f->current[p] - 1, 0, bytes);
    }
    // The next stage is told the chosen set's format, not the one this stage received, since that
    // describes what it will be handed.
    ES_Stage* next = f->page.stage.next;
    return next->StartRaster(next, width, height, &set->format);
}

// One 8-bit row into a 1-bit row, eight pixels a byte.
void DiffuseRow(const uint8_t* in, uint8_t* out, const int32_t* P, int32_t* C, int32_t width) {
    // Writes (width + 7) / 8 bytes. With width 10 the second byte holds two pixels in bits 0x80
    // and 0x40, and its other six bits stay 0.
    for (int32_t x0 = 0; x0 < width; x0 += 8) {
        const int32_t n = width - x0 < 8 ? width - x0 : 8;
        uint32_t byte = 0;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t x = x0 + k;
            // A flat row of value 100 under a zero error line shows the flow, in units of 65536:
            // pixel 0 sums to 100, stays clear and stores 100; pixel 1 gets 100 + 50 = 150, is set
            // and stores 150 - 255 = -105; pixel 2 gets 100 - 52.5 = 47.5 and stays clear. C[x -
            // 1] was written one step earlier, so pixels must be taken left to right.
            const int32_t s = int32_t(in[x]) * kOne + (P[x + 3] >> 4) + (P[x + 2] >> 4) +
                              (C[x - 1] >> 1) + (P[x + 1] >> 3) + (P[x] >> 2);
            if (s >= kHalf) {
                byte |= 0x80u >> k;
                C[x] = s - kFull;
            } else {
                C[x] = s;
            }
        }
        *out++ = uint8_t(byte);
    }
}

// Diffuses the 8-bit planes of `in` (given back) and hands the result on.
int Diffuse(ES_FilterErrorDiffusion* f, ES_PlaneSet* in) {
    // Owns the input set from here on, so callers must not touch it after the call, whatever the
    // result. The output set passes to the next stage, whose result is returned.
    ES_BandStore* store = f->page.store;
    ES_PlaneSet* out = ES_BandStore_GetPlaneSet(store, 1);
    if (out == nullptr) {
        ES_FATAL(f->page.pool, kModule);
        ES_BandStore_ReleasePlaneSet(store, in);
        return -1;
    }
    const int32_t planes = f->page.chosen->format.bytesPerPixel;
    for (int32_t p = 0; p < planes; ++p) {
        DiffuseRow(in->rows[p], out->rows[p], f->previous[p], f->current[p], f->page.width);
        // Swapping makes this row's errors the line above for the next row. The new current line
        // still holds older errors, but needs no clearing: each entry is written before it is
        // read, apart from index -1, which stays 0.
        int32_t* t = f->previous[p];
        f->previous[p] = f->current[p];
        f->current[p] = t;
    }
    ES_BandStore_ReleasePlaneSet(store, in);
    ++f->page.lines;
    ES_Stage* next = f->page.stage.next;
    return next->PutPlanes(next, out);
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_FilterErrorDiffusion* f = Self(s);
    ES_BandStore* store = f->page.store;
    if (line == nullptr) {
        return -1;
    }
    if (f->page.inputKind != ES_INPUT_LINES || f->page.chosen == nullptr) {
        ES_BandStore_ReleaseLine(store, line);
        return -1;
    }
    ES_PlaneSet* planes = ES_BandStore_GetPlaneSet(store, 1);
    if (planes == nullptr) {
        ES_FATAL(f->page.pool, kModule);
        ES_BandStore_ReleaseLine(store, line);
        return -1;
    }
    // A line that does not fit the page skips the expansion and takes the value 1, so it shares
    // the failure path of a line that cannot be expanded.
    const int split =
        ES_FilterPage_LineFits(&f->page, line)
            ? ES_ExpandLinePlanes(line, planes->rows, f->page.chosen->format.bytesPerPixel)
            : 1;
    // The line is no longer needed whether or not the expansion worked, so one release serves both
    // outcomes. The plane set is given back here only on failure, as Diffuse takes it over
    // otherwise.
    ES_BandStore_ReleaseLine(store, line);
    if (split != 0) {
        ES_BandStore_ReleasePlaneSet(store, planes);
        return -3;
    }
    return Diffuse(f, planes);
}

int PutPlanes(ES_Stage* s, ES_PlaneSet* set) {
    ES_FilterErrorDiffusion* f = Self(s);
    ES_BandStore* store = f->page.store;
    if (set == nullptr) {
        return -1;
    }
    if (f->page.inputKind == ES_INPUT_LINES || f->page.chosen == nullptr) {
        ES_BandStore_ReleasePlaneSet(store, set);
        return -1;
    }
    // Separate planes go straight to Diffuse, which gives the set back itself. What remains is
    // ES_INPUT_ROW, the only other kind Create admits: its interleaved pixels lie in rows[0] and
    // must first be split into a set of their own.
    if (f->page.inputKind == ES_INPUT_PLANES) {
        return Diffuse(f, set);
    }
    ES_PlaneSet* planes = ES_BandStore_GetPlaneSet(store, 1);
    if (planes == nullptr) {
        ES_FATAL(f->page.pool, kModule);
        ES_BandStore_ReleasePlaneSet(store, set);
        return -1;
    }
    const int split = ES_SplitPlanes(set->rows[0], planes->rows, f->page.width,
                                     f->page.chosen->format.bytesPerPixel);
    ES_BandStore_ReleasePlaneSet(store, set);
    if (split != 0) {
        ES_BandStore_ReleasePlaneSet(store, planes);
        return -3;
    }
    return Diffuse(f, planes);
}

int Destroy(ES_Stage* s) {
    ES_FilterErrorDiffusion* f = Self(s);
    // The error lines go first, because freeing them reads the pool and pointers from the record
    // that the page's destroy call then takes.
    FreeErrors(f);
    return ES_FilterPage_Destroy(&f->page);
}

// --- separation to contone ------------------------------------------------------

struct ES_FilterSep2Contone {
    ES_FilterPage page;
};

ES_FilterSep2Contone* SelfS2C(ES_Stage* s) {
    return reinterpret_cast<ES_FilterSep2Contone*>(s);
}

int StartRasterS2C(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_FilterSep2Contone* f = SelfS2C(s);
    const ES_FormatSet* set = f->page.chosen;
    if (set == nullptr || format == nullptr) {
        return -1;
    }
    const ES_BandStore* store = f->page.store;
    // The joined pixel must fit the store's bytes per pixel, and only 1-bit and 8-bit components
    // can be joined.
    if (width <= 0 || width > store->width || height < 0 ||
        set->format.bytesPerPixel > store->bytesPerPixel ||
        (set->bitsPerComponent != 1 && set->bitsPerComponent != 8)) {
        ES_FATAL(f->page.pool, kModuleS2C);
        return -1;
    }
    ES_FilterPage_Start(&f->page, width, height, format);
    ES_Stage* next = f->page.stage.next;
    return next->StartRaster(next, width, height, &set->format);
}

// Merges the separate plane rows into the single row rows[0] of a new set, gives the input back
// and passes the new set on, together with its ownership.
int PutPlanesS2C(ES_Stage* s, ES_PlaneSet* set) {
    ES_FilterSep2Contone* f = SelfS2C(s);
    ES_BandStore* store = f->page.store;
    if (set == nullptr) {
        return -1;
    }
    // A missing selection is turned into a null row, so it shares the cleanup of a failed
    // allocation and the input set is still given back.
    ES_PlaneSet* row = f->page.chosen != nullptr ? ES_BandStore_GetPlaneSet(store, 0) : nullptr;
    if (row == nullptr) {
        ES_FATAL(f->page.pool, kModuleS2C);
        ES_BandStore_ReleasePlaneSet(store, set);
        return -1;
    }
    const int32_t bits = f->page.chosen->bitsPerComponent;
    // Bytes in one plane's row: a width of 10 gives 2 bytes at 1 bit and 10 bytes at 8 bits.
    const int32_t bytes = bits == 1 ? (f->page.width + 7) / 8 : f->page.width;
    ES_JoinPlanes(set->rows, row->rows[0], bits, bytes, f->page.chosen->format.bytesPerPixel);
    ES_BandStore_ReleasePlaneSet(store, set);
    ++f->page.lines;
    ES_Stage* next = f->page.stage.next;
    return next->PutPlanes(next, row);
}

int DestroyS2C(ES_Stage* s) {
    ES_FilterSep2Contone* f = SelfS2C(s);
    return ES_FilterPage_Destroy(&f->page);
}

} // namespace

ES_Stage* ES_FilterErrorDiffusion_Create(int32_t parameter, int32_t inputKind, int32_t firstBits,
                                         const ES_PixelFormat* firstFormat, int32_t secondBits,
                                         const ES_PixelFormat* secondFormat, ES_Stage* next,
                                         ES_BandStore* store, SYS_OutputMemory* pool) {
    // More than 4 bytes per pixel would overrun the four-entry pointer arrays of the record.
    if (store == nullptr || next == nullptr || firstFormat == nullptr || secondFormat == nullptr ||
        store->bytesPerPixel > 4 ||
        (inputKind != ES_INPUT_LINES && inputKind != ES_INPUT_ROW &&
         inputKind != ES_INPUT_PLANES)) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_FilterErrorDiffusion>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    ES_FilterPage_Init(&f->page, parameter, inputKind, firstBits, firstFormat, secondBits,
                       secondFormat, next, store, pool);
    f->planes = store->bytesPerPixel;
    f->capacity = store->width;
    // The four extra entries are one left of pixel 0 and three right of the last. A capacity of
    // 100 gives 104 entries, indices -1 to 102, and pixel 99 reads up to index 102.
    const size_t bytes = sizeof(int32_t) * size_t(f->capacity + 4);
    for (int32_t p = 0; p < f->planes; ++p) {
        auto* a = static_cast<int32_t*>(SYS_OutputAlloc(pool, bytes));
        auto* b = static_cast<int32_t*>(SYS_OutputAlloc(pool, bytes));
        // Both pointers are stored before the null check, so that FreeErrors also finds the one
        // that succeeded when its partner failed.
        f->previous[p] = a != nullptr ? a + 1 : nullptr;
        f->current[p] = b != nullptr ? b + 1 : nullptr;
        if (a == nullptr || b == nullptr) {
            FreeErrors(f);
            SYS_OutputFree(pool, f);
            return nullptr;
        }
    }
    // The reference is taken only once nothing can fail any more, so the error paths above have
    // none to give back.
    ES_BandStore_AddRef(store);
    ES_FilterErrorDiffusion_SetSlots(&f->page.stage.ops);
    return &f->page.stage.ops;
}

void ES_FilterErrorDiffusion_SetSlots(ES_Stage* s) {
    // The common slots are set first and then partly replaced; in the reverse order they could
    // overwrite this filter's own functions.
    ES_FilterPage_SetSlots(s);
    s->StartRaster = StartRaster;
    s->PutLine = PutLine;
    s->PutPlanes = PutPlanes;
    s->Destroy = Destroy;
}

ES_Stage* ES_FilterSep2Contone_Create(int32_t parameter, int32_t inputKind, int32_t firstBits,
                                      const ES_PixelFormat* firstFormat, int32_t secondBits,
                                      const ES_PixelFormat* secondFormat, ES_Stage* next,
                                      ES_BandStore* store, SYS_OutputMemory* pool) {
    if (inputKind != ES_INPUT_PLANES || store == nullptr || next == nullptr ||
        firstFormat == nullptr || secondFormat == nullptr) {
        ES_FATAL(pool, kModuleS2C);
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_FilterSep2Contone>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    ES_FilterPage_Init(&f->page, parameter, inputKind, firstBits, firstFormat, secondBits,
                       secondFormat, next, store, pool);
    ES_BandStore_AddRef(store);
    ES_FilterSep2Contone_SetSlots(&f->page.stage.ops);
    return &f->page.stage.ops;
}

void ES_FilterSep2Contone_SetSlots(ES_Stage* s) {
    ES_FilterPage_SetSlots(s);
    s->StartRaster = StartRasterS2C;
    // Create admits only ES_INPUT_PLANES for this filter, so its line slot refuses.
    s->PutLine = ES_Stage_RefuseLine;
    s->PutPlanes = PutPlanesS2C;
    s->Destroy = DestroyS2C;
}
