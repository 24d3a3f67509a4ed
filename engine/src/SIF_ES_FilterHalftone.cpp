// Halftone filter (0x1000): screens 8-bit colour into 1-bit planes with an
// ordered-dither threshold matrix, the screen of the resource library
// (cell width W, R rows, row shift S, then R rows of W thresholds). Line y
// uses threshold row r = y mod R from column (r * S) mod W on; a pixel gets
// ink (bit 1) when its value reaches the threshold. Bits fill each byte from
// bit 7 down; a partly filled last byte ends in 0 bits. Pages with the flag
// set are screened into one plane, the others into four.
#include <cstring>

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterHalftone";
constexpr int kLineCreate = 134;
constexpr int kLineScreen = 171;
constexpr int kLineRaster = 205;

struct SIF_ES_FilterHalftone {
    SIF_ES_Filter base;
    int32_t cellWidth;
    int32_t rows;
    int32_t shift;
    const uint8_t* thresholds; // rows of cellWidth bytes
    int32_t line;              // line counter of the raster
};

SIF_ES_FilterHalftone* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterHalftone*>(s);
}

// Screens `count` values (one every `stride` bytes) of line y into a row of
// bits, starting at pixel `x` of the row.
class Screener {
  public:
    Screener(const SIF_ES_FilterHalftone* h, int32_t y, uint8_t* out, int32_t width)
        : h_(h), out_(out) {
        const int32_t r = y % h->rows;
        row_ = h->thresholds + size_t(r) * size_t(h->cellWidth);
        column_ = int32_t((int64_t(r) * h->shift) % h->cellWidth);
        std::memset(out, 0, size_t(width + 7) / 8);
    }
    void Pixels(const uint8_t* values, int32_t stride, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            Put(values[size_t(i) * size_t(stride)] >= row_[column_]);
        }
    }
    // A solid run: the bits of one cell period, repeated.
    void Solid(uint8_t value, int32_t count) {
        if (count <= h_->cellWidth) {
            Pixels(&value, 0, count);
            return;
        }
        uint8_t pattern[256];
        const int32_t w = h_->cellWidth;
        uint8_t* bits = w <= int32_t(sizeof pattern) ? pattern : nullptr;
        if (bits == nullptr) {
            Pixels(&value, 0, count);
            return;
        }
        for (int32_t c = 0; c < w; ++c) {
            bits[c] = value >= row_[c] ? 1 : 0;
        }
        for (int32_t i = 0; i < count; ++i) {
            Put(bits[column_]);
        }
    }

  private:
    void Put(bool ink) {
        if (ink) {
            out_[x_ >> 3] |= uint8_t(0x80u >> (x_ & 7));
        }
        ++x_;
        if (++column_ == h_->cellWidth) {
            column_ = 0;
        }
    }
    const SIF_ES_FilterHalftone* h_;
    uint8_t* out_;
    const uint8_t* row_;
    int32_t column_;
    int32_t x_ = 0;
};

int HandOn(SIF_ES_FilterHalftone* h, ES_PlaneSet* set) {
    h->line += 1;
    ES_Stage* next = SIF_ES_Filter_Next(&h->base);
    return next->PutPlanes(next, set);
}

// Screens the spans of a line into `planes` rows: plane i from component i.
int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterHalftone* h = Self(s);
    SIF_ES_Filter* f = &h->base;
    const int32_t planes = f->pageFlag != 0 ? 1 : 4;
    const int32_t c = f->bpp;
    ES_PlaneSet* set = nullptr;
    if (ES_LineTiles(line, f->width) && (planes == 1 || c == 4)) {
        set = ES_BandStore_GetPlaneSet(f->store, planes == 1 ? 0 : 1);
    }
    if (set != nullptr) {
        for (int32_t i = 0; i < planes; ++i) {
            Screener screen(h, h->line, set->rows[i], f->width);
            for (int32_t k = 0; k < line->edgeCount; ++k) {
                const ES_Edge& e = line->edges[k];
                const int32_t n = e.x1 - e.x0 + 1;
                if (e.flags & ES_FLAG_RASTER) {
                    screen.Pixels(e.paint.pixels + i, c, n);
                } else {
                    screen.Solid(e.paint.colour[i], n);
                }
            }
        }
    }
    line->edgeCount = 0;
    ES_BandStore_ReleaseLine(f->store, line);
    return set != nullptr ? HandOn(h, set) : -1;
}

// One row of pixel-interleaved bytes (four a pixel, or one with the flag set).
int PutRow(ES_Stage* s, ES_PlaneSet* in) {
    SIF_ES_FilterHalftone* h = Self(s);
    SIF_ES_Filter* f = &h->base;
    const int32_t planes = f->pageFlag != 0 ? 1 : 4;
    ES_PlaneSet* set = ES_BandStore_GetPlaneSet(f->store, planes == 1 ? 0 : 1);
    if (set != nullptr) {
        for (int32_t i = 0; i < planes; ++i) {
            Screener screen(h, h->line, set->rows[i], f->width);
            screen.Pixels(in->rows[0] + i, planes, f->width);
        }
    }
    ES_BandStore_ReleasePlaneSet(f->store, in);
    return set != nullptr ? HandOn(h, set) : -1;
}

// Separate plane rows, screened in place (the bits overwrite each row from
// its start; byte k of bits reads pixels 8k.. onward, never bytes before it).
int PutPlaneRows(ES_Stage* s, ES_PlaneSet* set) {
    SIF_ES_FilterHalftone* h = Self(s);
    SIF_ES_Filter* f = &h->base;
    const int32_t planes = f->pageFlag != 0 ? 1 : 4;
    for (int32_t i = 0; i < planes; ++i) {
        uint8_t* row = set->rows[i];
        const int32_t r = h->line % h->rows;
        const uint8_t* thresholds = h->thresholds + size_t(r) * size_t(h->cellWidth);
        int32_t column = int32_t((int64_t(r) * h->shift) % h->cellWidth);
        for (int32_t x0 = 0; x0 < f->width; x0 += 8) {
            uint8_t byte = 0;
            for (int32_t b = 0; b < 8; ++b) {
                const int32_t x = x0 + b;
                if (x < f->width && row[x] >= thresholds[column]) {
                    byte |= uint8_t(0x80u >> b);
                }
                if (x < f->width && ++column == h->cellWidth) {
                    column = 0;
                }
            }
            row[x0 / 8] = byte;
        }
    }
    return HandOn(h, set);
}

int StartPage(ES_Stage* s, int32_t flag, const ES_PageRecord* record) {
    SIF_ES_FilterHalftone* h = Self(s);
    SIF_ES_Filter* f = &h->base;
    f->pageFlag = flag;
    const ES_FormatSet& set = f->sets[flag != 0 ? 0 : 1];
    f->pageBits = set.bitsPerComponent;
    f->selected = &set.format;
    f->host = reinterpret_cast<const SIF_ResourceHost*>(record);
    const auto* screen = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(f->parameter, f->host, SIF_KIND_SCREEN));
    h->thresholds = nullptr;
    // A screen without cells cannot be read.
    if (screen == nullptr || vast::load_le16(screen) == 0 || vast::load_le16(screen + 2) == 0) {
        SIF_ES_Filter_Fatal(f, kLineScreen);
        return -1;
    }
    h->cellWidth = vast::load_le16(screen);
    h->rows = vast::load_le16(screen + 2);
    h->shift = vast::load_le16(screen + 4);
    h->thresholds = screen + 12;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartPage(next, flag, record);
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterHalftone* h = Self(s);
    SIF_ES_Filter* f = &h->base;
    if (h->thresholds == nullptr ||
        SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    h->line = 0;
    s->PutLine = ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    if (f->inputFormat == ES_INPUT_LINES) {
        s->PutLine = PutLine;
    } else if (f->inputFormat == ES_INPUT_ROW) {
        s->PutPlanes = PutRow;
    } else if (f->inputFormat == ES_INPUT_PLANES) {
        s->PutPlanes = PutPlaneRows;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    ES_Stage* next = SIF_ES_Filter_Next(&Self(s)->base);
    return next->FinishRaster(next);
}

int Destroy(ES_Stage* s) {
    SIF_ES_Filter* f = &Self(s)->base;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    if (next != nullptr) {
        next->Destroy(next);
    }
    ES_BandStore_Release(f->store);
    SYS_OutputFree(f->pool, f);
    return 0;
}

} // namespace

ES_Stage* SIF_ES_FilterHalftone_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f = SIF_ES_Filter_Create(sizeof(SIF_ES_FilterHalftone),
                                            SIF_GetHalftoneInfo(SIF_FILTER_HALFTONE), args,
                                            kModule, kLineCreate);
    if (f == nullptr) {
        return nullptr;
    }
    ES_BandStore_AddRef(f->store);
    return &f->stage.ops;
}

void SIF_ES_FilterHalftone_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartPage = StartPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->Destroy = Destroy;
}
