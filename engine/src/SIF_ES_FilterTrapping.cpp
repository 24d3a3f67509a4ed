// Trapping (filter 0x3001): where a pixel dense in the first component c0
// meets pixels light in it, the other three components of the pixels around
// it are pulled in, so no unprinted gap shows when the colour planes
// register apart; optionally, pixels dense in c0 away from such edges get a
// fixed underprint of c1..c3. Pixels are four bytes c0..c3.
//
// The filter looks at a 3 x 3 or 5 x 5 window and hands each line on one or
// two lines late from a ring of five line copies; FinishRaster flushes the
// rest with blank rows below the page. Rows and columns outside the page
// read as blank pixels (every byte 0, no ink). Pages started with the flag
// set pass through untouched.
//
// Most dense pixels lie inside areas of one colour: a pixel whose whole
// window is its own colour takes a value that depends on that colour only,
// worked out once by the same rules; the window work is left to pixels near
// a change of colour.
//
// Class bits of a span or line: bit 0 some component is non-zero, bit 1 c0
// reaches the dense threshold. A span keeps them in the top byte of its
// flag word while it is in the ring.
#include <cstring>

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterTrapping";
constexpr int kLineCreate = 131;
constexpr int kLineRaster = 214;
constexpr int kLineFormat = 222;
constexpr int kLineParameters = 240;

constexpr int32_t kRing = 5;
constexpr int32_t kPad = 2; // blank pixels on each side of a row
constexpr uint32_t kClassInk = 1;
constexpr uint32_t kClassDense = 2;
constexpr int32_t kClassShift = 24;

struct Parameters {
    bool underprint;
    int32_t window; // 3 or 5
    int32_t dense;
    int32_t light;
    int32_t ceiling;
    int32_t floor;
    int32_t contributor;
    int32_t limit;
    int32_t underMax[4]; // by component; [0] unused
    int32_t underMin0;
    int32_t underValue[4];
};

// The trapped value of a pixel whose whole window is one colour depends on
// that colour only; it is kept for the last colour met.
struct UniformCache {
    uint32_t colour;
    uint32_t result;
    bool valid;
};

struct SIF_ES_FilterTrapping {
    SIF_ES_Filter base;
    Parameters p;
    SIF_Ring ring; // rows of (width + 4) pixels; pixel x at (x + 2) * 4
    // Per pixel of the middle row, with kPad entries on each side: its
    // column of the window is one colour, it equals its right neighbour,
    // and its whole window is one colour.
    uint8_t* work;
    UniformCache cache;
};

SIF_ES_FilterTrapping* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterTrapping*>(s);
}

uint32_t ClassOf(const uint8_t* px, int32_t dense) {
    uint32_t c = (px[0] | px[1] | px[2] | px[3]) != 0 ? kClassInk : 0;
    return c | (px[0] >= dense ? kClassDense : 0);
}

void FreeWork(SIF_ES_Filter* f) {
    SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    SIF_Ring_Free(f, &t->ring);
    if (t->work != nullptr) {
        SYS_OutputFree(f->pool, t->work);
        t->work = nullptr;
    }
}

// Copies the line's spans into the ring slot at the write index, expands
// them into its row and works out the class bits.
void Store(SIF_ES_Filter* f, const ES_Line* in, SIF_RingSlot* out) {
    const SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    SIF_RingSlot& slot = *out;
    slot.line.edgeCount = in->edgeCount;
    slot.line.rasterMode = in->rasterMode;
    slot.classWord = 0;
    for (int32_t i = 0; i < in->edgeCount; ++i) {
        ES_Edge e = in->edges[i];
        const int32_t n = e.x1 - e.x0 + 1;
        uint8_t* to = slot.line.pixels + size_t(e.x0) * 4;
        uint32_t cls = 0;
        if (e.flags & ES_FLAG_RASTER) {
            std::memcpy(to, e.paint.pixels, size_t(n) * 4);
            for (int32_t k = 0; k < n && cls != (kClassInk | kClassDense); ++k) {
                cls |= ClassOf(to + size_t(k) * 4, t->p.dense);
            }
            e.paint.pixels = to;
        } else {
            SIF_FillPixels(to, e.paint.colour, n, 4);
            cls = ClassOf(e.paint.colour, t->p.dense);
        }
        e.flags = (e.flags & 0xFF) | int32_t(cls << kClassShift);
        slot.line.edges[i] = e;
        slot.classWord |= cls;
    }
}

// The trapped value of pixel x of the middle line; rows[j] is pixel 0 of
// window row j (blank rows included), the centre row in the middle.
void TrapPixel(const Parameters& p, const uint8_t* const* rows, int32_t x, uint8_t* out) {
    const int32_t w = p.window;
    const int32_t h = w / 2;
    const uint8_t* centre = rows[h] + size_t(x) * 4;
    std::memcpy(out, centre, 4);
    const int32_t c0 = centre[0];
    if (c0 < p.dense) {
        // Not an edge: only the underprint can apply.
    } else {
        bool edge = false;
        for (int32_t r = 0; r < w && !edge; ++r) {
            for (int32_t dx = -h; dx <= h; ++dx) {
                if (rows[r][ptrdiff_t(x + dx) * 4] <= p.light) {
                    edge = true;
                    break;
                }
            }
        }
        if (edge) {
            int32_t values[4] = {c0, centre[1], centre[2], centre[3]};
            bool any = false;
            for (int32_t k = 3; k >= 1; --k) {
                if (centre[k] > p.ceiling) {
                    continue;
                }
                bool reached = false;
                int32_t sum = 0;
                int32_t count = 0;
                for (int32_t r = 0; r < w; ++r) {
                    for (int32_t dx = -h; dx <= h; ++dx) {
                        const int32_t v = rows[r][ptrdiff_t(x + dx) * 4 + k];
                        reached = reached || v >= p.floor;
                        if (r != h && dx != 0 && v >= p.contributor) {
                            sum += v;
                            ++count;
                        }
                    }
                }
                if (reached) {
                    values[k] = count > 0 ? sum / count : 0;
                    any = true;
                }
            }
            if (!any) {
                return;
            }
            const int32_t s = values[1] + values[2] + values[3];
            // A limit below c0 or no colour to scale leaves the values as
            // they are (never a division by zero or a wrapped byte).
            if (c0 + s > p.limit && s > 0 && p.limit >= c0) {
                for (int32_t k = 1; k <= 3; ++k) {
                    values[k] = (p.limit - c0) * values[k] / s;
                }
            }
            for (int32_t k = 1; k <= 3; ++k) {
                out[k] = uint8_t(values[k]);
            }
            return;
        }
    }
    if (p.underprint && c0 >= p.underMin0 && centre[3] <= p.underMax[3] &&
        centre[2] <= p.underMax[2] && centre[1] <= p.underMax[1]) {
        for (int32_t k = 1; k <= 3; ++k) {
            out[k] = uint8_t(p.underValue[k]);
        }
    }
}

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Marks the pixels of the middle row whose w x w window is one colour: every
// column of the window is one colour and the middle row is one colour
// across it. Loops over whole rows the compiler can run on many pixels at
// once. Returns the marks (pixel x at index x).
const uint8_t* MarkUniform(SIF_ES_FilterTrapping* t, const uint8_t* const* rows) {
    const int32_t w = t->p.window;
    const int32_t h = w / 2;
    const int32_t width = t->base.width;
    const int32_t span = width + 2 * kPad;
    uint8_t* column = t->work + kPad;
    uint8_t* same = column + span;
    uint8_t* uniform = same + span;
    const uint8_t* m = rows[h];
    // The other rows of the window; with the 3 x 3 window the middle row
    // stands in for the two it lacks, so one loop serves both windows.
    const uint8_t* a = rows[0];
    const uint8_t* b = rows[w - 1];
    const uint8_t* c = h == 2 ? rows[1] : m;
    const uint8_t* d = h == 2 ? rows[3] : m;
    for (int32_t x = -h; x < width + h; ++x) {
        const ptrdiff_t o = ptrdiff_t(x) * 4;
        const uint32_t centre = Load32(m + o);
        const uint32_t diff = (Load32(a + o) ^ centre) | (Load32(b + o) ^ centre) |
                              (Load32(c + o) ^ centre) | (Load32(d + o) ^ centre);
        column[x] = diff == 0 ? 1 : 0;
    }
    // Only pixels inside the row's margins are read.
    for (int32_t x = -h; x < width + h - 1; ++x) {
        const ptrdiff_t o = ptrdiff_t(x) * 4;
        same[x] = Load32(m + o + 4) == Load32(m + o) ? 1 : 0;
    }
    if (h == 1) {
        for (int32_t x = 0; x < width; ++x) {
            uniform[x] = column[x - 1] & column[x] & column[x + 1] & same[x - 1] & same[x];
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            uniform[x] = column[x - 2] & column[x - 1] & column[x] & column[x + 1] &
                         column[x + 2] & same[x - 2] & same[x - 1] & same[x] & same[x + 1];
        }
    }
    return uniform;
}

// The trapped value of a pixel whose window is all `colour`, by the same rules.
uint32_t UniformResult(SIF_ES_FilterTrapping* t, uint32_t colour) {
    UniformCache& u = t->cache;
    if (!u.valid || u.colour != colour) {
        uint8_t block[5][20];
        const uint8_t* rows[5];
        for (int32_t r = 0; r < 5; ++r) {
            for (int32_t i = 0; i < 5; ++i) {
                std::memcpy(block[r] + 4 * i, &colour, 4);
            }
            rows[r] = block[r] + 8;
        }
        uint8_t px[4];
        TrapPixel(t->p, rows, 0, px);
        std::memcpy(&u.result, px, 4);
        u.colour = colour;
        u.valid = true;
    }
    return u.result;
}

// Hands the middle line on (trapped unless `trap` is false).
int ProcessMiddle(SIF_ES_Filter* f, bool trap) {
    SIF_ES_FilterTrapping* t = reinterpret_cast<SIF_ES_FilterTrapping*>(f);
    const int32_t h = t->p.window / 2;
    const SIF_RingSlot& m = t->ring.slots[t->ring.middle];
    const uint8_t* rows[5];
    for (int32_t j = -h; j <= h; ++j) {
        rows[j + h] = SIF_Ring_Row(&t->ring, j);
    }
    ES_Line* out = SIF_ES_Filter_OutputLine(f);
    if (out == nullptr) {
        return -1;
    }
    if (m.classWord == 0) {
        out->edgeCount = 1;
        out->edges[0] = ES_Edge{0, 0, int16_t(f->width - 1), {{0, 0, 0, 0}}};
    } else if (m.classWord & kClassDense) {
        const uint8_t* uniform = nullptr; // marked at the first dense span
        out->edgeCount = m.line.edgeCount;
        for (int32_t i = 0; i < m.line.edgeCount; ++i) {
            ES_Edge e = m.line.edges[i];
            const uint32_t cls = uint32_t(e.flags) >> kClassShift;
            uint8_t* to = out->pixels + size_t(e.x0) * 4;
            if (cls & kClassDense) {
                if (uniform == nullptr && trap) {
                    uniform = MarkUniform(t, rows);
                }
                if (!trap) {
                    std::memcpy(to, m.line.pixels + size_t(e.x0) * 4,
                                size_t(e.x1 - e.x0 + 1) * 4);
                }
                for (int32_t x = e.x0; trap && x <= e.x1;) {
                    if (uniform[x] == 0) {
                        TrapPixel(t->p, rows, x, out->pixels + size_t(x) * 4);
                        ++x;
                        continue;
                    }
                    // Neighbouring marked pixels share the colour (each
                    // window holds the other pixel): one value for the run.
                    int32_t end = x + 1;
                    while (end <= e.x1 && uniform[end] != 0) {
                        ++end;
                    }
                    const uint32_t v = UniformResult(t, Load32(rows[h] + ptrdiff_t(x) * 4));
                    uint8_t* px = out->pixels + size_t(x) * 4;
                    for (int32_t i = 0; i < end - x; ++i) {
                        std::memcpy(px + size_t(i) * 4, &v, 4);
                    }
                    x = end;
                }
                e.flags = (e.flags & ES_FLAG_TAG_MASK) | ES_FLAG_RASTER;
                e.paint.pixels = to;
            } else {
                e.flags &= 0xFF & ~ES_FLAG_SAME_ABOVE;
                if (e.flags & ES_FLAG_RASTER) {
                    std::memcpy(to, e.paint.pixels, size_t(e.x1 - e.x0 + 1) * 4);
                    e.paint.pixels = to;
                }
            }
            out->edges[i] = e;
        }
    } else {
        ES_CopyLine(&m.line, out, 4);
        for (int32_t i = 0; i < out->edgeCount; ++i) {
            out->edges[i].flags &= 0xFF & ~ES_FLAG_SAME_ABOVE;
        }
    }
    SIF_ES_Filter_MarkLine(out);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, out);
}

int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterTrapping* t = Self(s);
    return SIF_Ring_PutLine(&t->base, &t->ring, line);
}

// Page flag set: lines pass unchanged.
int PassLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_Filter* f = &Self(s)->base;
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, line);
}

int PassPlanes(ES_Stage* s, ES_PlaneSet* planes) {
    SIF_ES_Filter* f = &Self(s)->base;
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutPlanes(next, planes);
}

int LoadParameters(SIF_ES_FilterTrapping* t) {
    const auto* b = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(1, t->base.host, SIF_KIND_TRAPPING));
    if (b == nullptr) {
        return -1;
    }
    Parameters& p = t->p;
    const uint32_t flags = vast::load_le32(b + 4);
    p.underprint = (flags & 2) != 0;
    p.window = (flags & 4) != 0 ? 5 : 3;
    p.dense = b[8];
    p.light = b[9];
    p.ceiling = b[10];
    p.floor = b[11];
    p.contributor = b[12];
    p.limit = int32_t(vast::load_le32(b + 16) & 0x3FF);
    p.underMax[3] = b[20];
    p.underMax[2] = b[21];
    p.underMax[1] = b[22];
    p.underMin0 = b[23];
    p.underValue[3] = b[24];
    p.underValue[2] = b[25];
    p.underValue[1] = b[26];
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterTrapping* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    FreeWork(f);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    if (f->pageFlag != 0) {
        s->PutLine = PassLine;
        s->PutPlanes = PassPlanes;
        return next->StartRaster(next, width, height, format);
    }
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    // The window reads four-byte pixels.
    if (f->bpp != 4) {
        SIF_ES_Filter_Fatal(f, kLineFormat);
        return -1;
    }
    if (LoadParameters(t) != 0) {
        SIF_ES_Filter_Fatal(f, kLineParameters);
        return -1;
    }
    if (SIF_Ring_Start(f, &t->ring, kRing, size_t(width + 2 * kPad) * 4, kPad * 4) != 0) {
        return -1;
    }
    // Three rows of marks, each with kPad entries on either side.
    t->work = static_cast<uint8_t*>(SYS_OutputAlloc(f->pool, 3 * size_t(width + 2 * kPad)));
    if (t->work == nullptr) {
        FreeWork(f);
        return -1;
    }
    t->cache.valid = false;
    t->ring.lag = t->p.window / 2;
    t->ring.store = Store;
    t->ring.process = ProcessMiddle;
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    SIF_ES_FilterTrapping* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (f->lines != f->height) {
        return -1;
    }
    const int result = f->pageFlag == 0 ? SIF_Ring_Flush(f, &t->ring) : 0;
    FreeWork(f);
    if (result < 0) {
        return result;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

} // namespace

ES_Stage* SIF_ES_FilterTrapping_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterTrapping), SIF_GetFilterInfo(SIF_FILTER_TRAPPING),
                             args, kModule, kLineCreate);
    if (f == nullptr) {
        return nullptr;
    }
    f->freeWork = FreeWork;
    return &f->stage.ops;
}

void SIF_ES_FilterTrapping_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
}
