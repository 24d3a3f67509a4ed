// Digital filter (filter 0x3004): a symmetric 7-tap filter along the line,
// per colour component, with coefficients of 4,096 for 1.0. Image pixels
// (object tag 2) use the coefficients of block B (the parameter's low byte
// as a signed index), all others those of block A (the parameter shifted
// right by 8). The three pixels at each end of the line keep their values;
// every output line is one raster span per input span. Four-byte pixels are
// filtered a pixel at a time, all components together.
#include <cstring>

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterDigitalFilter";
constexpr int kLineCreate = 110;
constexpr int kLineRaster = 161;
constexpr int kLineParameters = 176;

struct SIF_ES_FilterDigitalFilter {
    SIF_ES_Filter base;
    uint8_t* work; // width * C pixel bytes, then a tag byte per pixel
    // Group g = component (g mod 4) of tag class (g div 4): distance 3,
    // distance 2, distance 1, centre.
    int32_t coefficients[8][4];
};

SIF_ES_FilterDigitalFilter* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterDigitalFilter*>(s);
}

void FreeWork(SIF_ES_Filter* f) {
    auto* d = reinterpret_cast<SIF_ES_FilterDigitalFilter*>(f);
    if (d->work != nullptr) {
        SYS_OutputFree(d->base.pool, d->work);
        d->work = nullptr;
    }
}

// Filters component c of the line into `out` (C bytes a pixel); every sum
// reads the unfiltered values of the work row.
void FilterComponent(const SIF_ES_FilterDigitalFilter* d, const uint8_t* in, uint8_t* out,
                     const uint8_t* tags, int32_t width, int32_t c) {
    const int32_t n = d->base.bpp;
    const uint8_t* x = in + c;
    // Runs of one tag class share their coefficients.
    for (int32_t i = 3; i <= width - 4;) {
        const uint8_t tag = tags[i];
        int32_t end = i + 1;
        while (end <= width - 4 && tags[end] == tag) {
            ++end;
        }
        const int32_t* g = d->coefficients[c + 4 * tag];
        const int32_t g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
        for (; i < end; ++i) {
            const ptrdiff_t at = ptrdiff_t(i) * n;
            const int32_t sum = g3 * x[at] + g2 * (x[at - n] + x[at + n]) +
                                g1 * (x[at - 2 * n] + x[at + 2 * n]) +
                                g0 * (x[at - 3 * n] + x[at + 3 * n]);
            int32_t v = 0;
            if (sum >= 0) {
                v = (sum >> 12) + ((sum >> 11) & 1);
                v = v > 255 ? 255 : v;
            }
            out[at + c] = uint8_t(v);
        }
    }
}

// The same for four-byte pixels, the four components of a pixel side by
// side (which the compiler can run as one vector).
void FilterPixels4(const SIF_ES_FilterDigitalFilter* d, const uint8_t* in, uint8_t* out,
                   const uint8_t* tags, int32_t width) {
    for (int32_t i = 3; i <= width - 4;) {
        const uint8_t tag = tags[i];
        int32_t end = i + 1;
        while (end <= width - 4 && tags[end] == tag) {
            ++end;
        }
        int32_t g[4][4]; // [distance 3 .. centre][component]
        for (int32_t k = 0; k < 4; ++k) {
            for (int32_t j = 0; j < 4; ++j) {
                g[j][k] = d->coefficients[k + 4 * tag][j];
            }
        }
        for (; i < end; ++i) {
            const uint8_t* x = in + ptrdiff_t(i) * 4;
            uint8_t* o = out + ptrdiff_t(i) * 4;
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t sum = g[3][k] * x[k] + g[2][k] * (x[k - 4] + x[k + 4]) +
                                    g[1][k] * (x[k - 8] + x[k + 8]) +
                                    g[0][k] * (x[k - 12] + x[k + 12]);
                int32_t v = 0;
                if (sum >= 0) {
                    v = (sum >> 12) + ((sum >> 11) & 1);
                    v = v > 255 ? 255 : v;
                }
                o[k] = uint8_t(v);
            }
        }
    }
}

int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterDigitalFilter* d = Self(s);
    SIF_ES_Filter* f = &d->base;
    const int32_t c = f->bpp;
    const int32_t width = f->width;
    ES_Line* out = nullptr;
    if (ES_LineTiles(line, width) && (out = SIF_ES_Filter_OutputLine(f)) != nullptr) {
        uint8_t* tags = d->work + size_t(width) * c;
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            const int32_t n = e.x1 - e.x0 + 1;
            std::memset(tags + e.x0, (e.flags & ES_FLAG_TAG_MASK) == SIF_TAG_IMAGE ? 1 : 0,
                        size_t(n));
            uint8_t* to = d->work + size_t(e.x0) * c;
            if (e.flags & ES_FLAG_RASTER) {
                std::memcpy(to, e.paint.pixels, size_t(n) * c);
            } else {
                ES_FillPixels(to, e.paint.colour, n, c);
            }
        }
        std::memcpy(out->pixels, d->work, size_t(width) * c);
        if (c == 4) {
            FilterPixels4(d, d->work, out->pixels, tags, width);
        } else {
            for (int32_t k = 0; k < c; ++k) {
                FilterComponent(d, d->work, out->pixels, tags, width, k);
            }
        }
        out->edgeCount = line->edgeCount;
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            ES_Edge& o = out->edges[i];
            o.flags = (e.flags & ES_FLAG_TAG_MASK) | ES_FLAG_RASTER;
            o.x0 = e.x0;
            o.x1 = e.x1;
            o.paint.pixels = out->pixels + size_t(e.x0) * c;
        }
        SIF_ES_Filter_MarkLine(out);
    }
    SIF_ES_Filter_Release(f, line);
    if (out == nullptr) {
        return -1;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, out);
}

// Block bytes 4 + 8c: centre, distance 1, 2, 3 of component c, signed 16 bits.
int LoadGroups(SIF_ES_FilterDigitalFilter* d, int32_t index, int32_t first) {
    const auto* block = static_cast<const uint8_t*>(
        SIF_GetFilterParameters(index, d->base.host, SIF_KIND_DIGITAL_FILTER));
    if (block == nullptr) {
        return -1;
    }
    for (int32_t c = 0; c < 4; ++c) {
        int32_t* g = d->coefficients[first + c];
        for (int32_t j = 0; j < 4; ++j) {
            // j = 0 centre .. 3 distance 3; the group runs distance 3 .. centre.
            g[3 - j] = int16_t(vast::load_le16(block + 4 + 8 * c + 2 * j));
        }
    }
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterDigitalFilter* d = Self(s);
    SIF_ES_Filter* f = &d->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    FreeWork(f);
    const size_t bytes = size_t(width) * size_t(f->bpp + 1);
    d->work = static_cast<uint8_t*>(SYS_OutputAlloc(f->pool, bytes));
    if (d->work == nullptr) {
        return -1;
    }
    std::memset(d->work, 0, bytes);
    if (LoadGroups(d, f->parameter >> 8, 0) != 0 ||
        LoadGroups(d, int32_t(int8_t(f->parameter & 0xFF)), 4) != 0) {
        SIF_ES_Filter_Fatal(f, kLineParameters);
        FreeWork(f);
        return -1;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    SIF_ES_Filter* f = &Self(s)->base;
    if (f->lines != f->height) {
        return -1;
    }
    FreeWork(f);
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->FinishRaster(next);
}

} // namespace

ES_Stage* SIF_ES_FilterDigitalFilter_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterDigitalFilter),
                             SIF_GetFilterInfo(SIF_FILTER_DIGITAL), args, kModule, kLineCreate);
    if (f != nullptr) {
        f->freeWork = FreeWork;
    }
    return f != nullptr ? &f->stage.ops : nullptr;
}

void SIF_ES_FilterDigitalFilter_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
}
