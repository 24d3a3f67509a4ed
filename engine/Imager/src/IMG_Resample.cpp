// Image resampling (see IMG_Resample.h).
#include "IMG_Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SYS_Pool.h"
#include "SYS_TempFile.h"
#include "vast/saturate.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

float Inverse(float e) {
    return std::fabs(e) < kEpsilon ? 0.0f : 1.0f / e;
}

int16_t Sign(float v) {
    return std::fabs(v) < kEpsilon ? 0 : (v > 0 ? 1 : -1);
}

int64_t Trunc(double v) {
    return vast::saturate_cast<int64_t>(v);
}

// The source corner the orientation puts first, and whether stored rows run
// along source columns.
bool Corner(int32_t code, int64_t w, int64_t h, int64_t* bx, int64_t* by, bool* transposed) {
    switch (code) {
    case 0:
    case 109:
        *bx = 0, *by = 0;
        break;
    case 9:
    case 100:
        *bx = 0, *by = h - 1;
        break;
    case 18:
    case 127:
        *bx = w - 1, *by = h - 1;
        break;
    case 27:
    case 118:
        *bx = w - 1, *by = 0;
        break;
    default:
        return false;
    }
    *transposed = code == 9 || code == 27 || code == 109 || code == 127;
    return true;
}

// What one source element contributes: up to three values.
struct Value {
    uint32_t c[3];
};

class Resampler {
  public:
    Resampler(const IMG_ResampleRequest* r, const IMG_ResampleSteps& s) : r_(r), s_(s) {
        Corner(r->orientation, r->sourceWidth, r->sourceHeight, &bx_, &by_, &transposed_);
    }

    // The unclamped source position of stored pixel (j, i).
    void Position(int64_t j, int64_t i, int64_t* x, int64_t* y) const {
        *x = bx_ + Trunc(double(i) * s_.rx) + Trunc(double(j) * s_.cx);
        *y = by_ + Trunc(double(i) * s_.ry) + Trunc(double(j) * s_.cy);
    }

    // The raw element at a source position (clamped into the source): the
    // bit, nibble or byte, or three components.
    Value Raw(int64_t x, int64_t y) const {
        x = std::clamp<int64_t>(x, 0, r_->sourceWidth - 1);
        y = std::clamp<int64_t>(y, 0, r_->sourceHeight - 1);
        const uint8_t* row = r_->source + y * r_->sourceBytesPerRow;
        Value v{};
        if (r_->colorType == IMG_IMAGE_RGB) {
            if (r_->interleaved) {
                v = {{row[3 * x], row[3 * x + 1], row[3 * x + 2]}};
            } else {
                const int64_t w = r_->sourceWidth;
                v = {{row[x], row[x + w], row[x + 2 * w]}};
            }
            return v;
        }
        switch (r_->bitsPerSample) {
        case 1:
            v.c[0] = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            break;
        case 4:
            v.c[0] = (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0x0Fu;
            break;
        default:
            v.c[0] = row[x];
            break;
        }
        return v;
    }

    // A palette entry; an index at or beyond the entries reads entry 0.
    Value Entry(uint32_t index) const {
        const IMG_ResamplePalette* p = r_->palette;
        const uint32_t size = p->kind == 0 ? 3 : 1;
        const uint32_t entries = std::min(p->entryCount, p->byteSize / size);
        if (index >= entries) {
            index = 0;
        }
        if (entries == 0) {
            return Value{};
        }
        const uint8_t* e = p->entries + size_t(index) * size;
        return size == 3 ? Value{{e[0], e[1], e[2]}} : Value{{e[0], e[0], e[0]}};
    }

    bool HasPalette() const { return r_->palette != nullptr && r_->palette->entries != nullptr; }

    const IMG_ResampleRequest* r_;
    IMG_ResampleSteps s_;
    int64_t bx_ = 0, by_ = 0;
    bool transposed_ = false;
};

// How stored pixels are formed: point samples or boxes, and the output form.
enum class Output { Three, Byte, Bit };

struct Plan {
    Output output;
    // The value of one source element, before averaging (three components
    // for Output::Three, one value otherwise).
    Value (*element)(const Resampler& rs, const Value& raw);
    bool anyDark; // mode 1
};

Value Identity(const Resampler&, const Value& raw) {
    return raw;
}
Value InvertedThree(const Resampler&, const Value& raw) {
    const uint32_t v = 255 - raw.c[0];
    return {{v, v, v}};
}
Value BitToByte(const Resampler& rs, const Value& raw) {
    return {{raw.c[0] != rs.r_->polarity ? 255u : 0u}};
}
// Three-component form of BitToByte: one-bit grey stored three bytes a pixel.
Value BitToByteThree(const Resampler& rs, const Value& raw) {
    const uint32_t v = raw.c[0] != rs.r_->polarity ? 255u : 0u;
    return {{v, v, v}};
}
// A stored palette index: one at or beyond the palette's entries is entry 0.
Value Index(const Resampler& rs, const Value& raw) {
    const IMG_ResamplePalette* p = rs.r_->palette;
    const uint32_t entries = std::min(p->entryCount, p->byteSize / (p->kind == 0 ? 3u : 1u));
    return {{raw.c[0] < entries ? raw.c[0] : 0u}};
}
Value BitEqualsPolarity(const Resampler& rs, const Value& raw) {
    return {{raw.c[0] == rs.r_->polarity ? 1u : 0u}};
}
Value PaletteThree(const Resampler& rs, const Value& raw) {
    return rs.Entry(raw.c[0]);
}
Value PaletteOne(const Resampler& rs, const Value& raw) {
    return {{rs.Entry(raw.c[0]).c[0]}};
}
Value PaletteInvertedThree(const Resampler& rs, const Value& raw) {
    const uint32_t v = 255 - rs.Entry(raw.c[0]).c[0];
    return {{v, v, v}};
}
// One-bit sources in mode 2 without palette expansion: 255 less the first
// byte of the entry the bit selects (entries swapped with polarity 0).
Value BitThroughPalette(const Resampler& rs, const Value& raw) {
    const uint32_t set = raw.c[0];
    const uint32_t index = rs.r_->polarity == 1 ? set : 1 - set;
    return {{255 - rs.Entry(index).c[0]}};
}
Value WidenedNibble(const Resampler&, const Value& raw) {
    return {{raw.c[0] * 17}};
}
Value WidenedNibbleInvertedThree(const Resampler&, const Value& raw) {
    const uint32_t v = 255 - raw.c[0] * 17;
    return {{v, v, v}};
}
// Mode 1: dark elements are the set bits, or the clear ones when the
// palette's entry 0 is the darker.
Value Dark(const Resampler& rs, const Value& raw) {
    bool clearIsDark = false;
    if (rs.HasPalette()) {
        const Value e0 = rs.Entry(0), e1 = rs.Entry(1);
        clearIsDark = e0.c[0] + e0.c[1] + e0.c[2] < e1.c[0] + e1.c[1] + e1.c[2];
    }
    return {{(raw.c[0] != 0) != clearIsDark ? 1u : 0u}};
}

// The plan for the request, or false for an unsupported combination.
bool Choose(const IMG_ResampleRequest* r, const Resampler& rs, Plan* plan) {
    const bool three = r->channel == 0;
    if (r->colorType == IMG_IMAGE_RGB) {
        *plan = {Output::Three, Identity, false};
        return true;
    }
    const uint8_t bits = r->bitsPerSample;
    // Grey samples of fewer bits are widened to bytes (x255, x17); indices
    // stored as bytes or bits keep to the palette's entries.
    const bool grey = r->colorType == IMG_IMAGE_GRAY;
    const bool indices = !grey && rs.HasPalette();
    if (r->mode == 0) {
        switch (bits) {
        case 1:
            if (r->outputBits == 8) {
                *plan = three && grey ? Plan{Output::Three, BitToByteThree, false}
                                      : Plan{Output::Byte, BitToByte, false};
                return true;
            }
            if (r->outputBits == 1) {
                *plan = {Output::Bit, BitEqualsPolarity, false};
                return true;
            }
            return false;
        case 4:
            if (grey) {
                *plan = three ? Plan{Output::Three, WidenedNibbleInvertedThree, false}
                              : Plan{Output::Byte, WidenedNibble, false};
            } else {
                *plan = {Output::Byte, indices ? Index : Identity, false};
            }
            return true;
        case 8:
            *plan = three     ? Plan{Output::Three, InvertedThree, false}
                    : indices ? Plan{Output::Byte, Index, false}
                              : Plan{Output::Byte, Identity, false};
            return true;
        default:
            return false;
        }
    }
    if (r->mode == 1) {
        if (bits != 1) {
            return false;
        }
        // Three-component output (a small grey image): dark is black.
        *plan = {three ? Output::Three : Output::Bit, Dark, true};
        return true;
    }
    switch (bits) {
    case 1:
        if (r->paletteHeader == 1 && rs.HasPalette()) {
            *plan = {Output::Three, PaletteThree, false};
        } else if (rs.HasPalette()) {
            *plan = {Output::Byte, BitThroughPalette, false};
        } else {
            *plan = {Output::Byte, BitToByte, false};
        }
        return true;
    case 4:
        if (rs.HasPalette()) {
            if (r->palette->kind == 0) {
                *plan = {Output::Three, PaletteThree, false};
            } else {
                *plan = three ? Plan{Output::Three, PaletteInvertedThree, false}
                              : Plan{Output::Byte, PaletteOne, false};
            }
        } else {
            *plan = three ? Plan{Output::Three, WidenedNibbleInvertedThree, false}
                          : Plan{Output::Byte, WidenedNibble, false};
        }
        return true;
    case 8:
        if (three) {
            if (!rs.HasPalette()) {
                *plan = {Output::Three, InvertedThree, false};
            } else {
                *plan = r->palette->kind == 0 ? Plan{Output::Three, PaletteThree, false}
                                              : Plan{Output::Three, PaletteInvertedThree, false};
            }
            return true;
        }
        if (r->colorType == IMG_IMAGE_GRAY_PALETTE && rs.HasPalette()) {
            *plan = {Output::Byte, PaletteOne, false};
            return true;
        }
        if (r->colorType == IMG_IMAGE_GRAY) {
            *plan = {Output::Byte, Identity, false};
            return true;
        }
        return false;
    default:
        return false;
    }
}

void Put(uint8_t* row, int64_t j, Output output, const Value& v, uint32_t fourBytes) {
    switch (output) {
    case Output::Three: {
        uint8_t* p = row + j * (fourBytes ? 4 : 3);
        p[0] = uint8_t(v.c[0]), p[1] = uint8_t(v.c[1]), p[2] = uint8_t(v.c[2]);
        break;
    }
    case Output::Byte:
        row[j] = uint8_t(v.c[0]);
        break;
    case Output::Bit: {
        const uint8_t mask = uint8_t(0x80u >> (j & 7));
        row[j >> 3] = v.c[0] ? uint8_t(row[j >> 3] | mask) : uint8_t(row[j >> 3] & ~mask);
        break;
    }
    }
}

void Copy(uint8_t* row, int64_t to, int64_t from, Output output, uint32_t fourBytes) {
    const size_t size = output == Output::Three ? (fourBytes ? 4 : 3) : 1;
    if (output == Output::Bit) {
        const uint32_t bit = (row[from >> 3] >> (7 - (from & 7))) & 1u;
        Put(row, to, output, Value{{bit}}, fourBytes);
        return;
    }
    std::memmove(row + to * size, row + from * size, output == Output::Three ? 3 : 1);
}

// Point sampling of three-component pixels by tables. Prepare leaves one
// step of each axis zero (cy and rx, or cx and ry when turned), so a stored
// pixel's source column depends on its stored column alone and its source
// row on its stored row alone, or the other way round when turned: the
// offset each stored column adds is worked out once, a stored row is a
// gather of those offsets from its row's base, and a stored row whose base
// is the row before's is that row again. The sample positions are the ones
// Position gives, clamped the same way. 0 or -1 (a row not written to the
// file); 1, having written nothing, when the steps are not of that form or
// the table cannot be had.
int ResampleThreeByTables(const IMG_ResampleRequest* r, const Resampler& rs) {
    const IMG_ResampleSteps& s = rs.s_;
    const bool turned = rs.transposed_;
    if (turned ? (s.cx != 0 || s.ry != 0) : (s.cy != 0 || s.rx != 0)) {
        return 1;
    }
    const int64_t sw = r->sourceWidth, sh = r->sourceHeight, bpr = r->sourceBytesPerRow;
    // A pixel's first component, and the distance to the next component.
    const int64_t pixelBytes = r->interleaved ? 3 : 1;
    const size_t componentStep = r->interleaved ? 1 : size_t(sw);
    const auto column = [&](int64_t x) {
        return std::clamp<int64_t>(x, 0, sw - 1) * pixelBytes;
    };
    const auto line = [&](int64_t y) { return std::clamp<int64_t>(y, 0, sh - 1) * bpr; };
    // Both kinds of offset are below 2^32: 3 x 65,535, 65,535 x 65,535.
    auto* offsets = static_cast<uint32_t*>(SYS_HeapAlloc(sizeof(uint32_t) * r->storedWidth));
    if (offsets == nullptr) {
        return 1;
    }
    for (int64_t j = 0; j < r->storedWidth; ++j) {
        int64_t x = 0, y = 0;
        rs.Position(j, 0, &x, &y);
        offsets[j] = uint32_t(turned ? line(y) : column(x));
    }
    const size_t stride = r->fourBytePixels ? 4 : 3;
    const size_t used = stride * r->storedWidth;
    // Stored columns whose source pixels lie side by side in the same order
    // (a placement at the source's own size, not mirrored) and whose bytes
    // follow one another in the stored row too: that stretch of a row is
    // one copy of the source's bytes. Only interleaved three-byte pixels.
    int64_t straight = 0;
    if (!turned && r->interleaved && stride == 3) {
        while (straight < r->storedWidth &&
               offsets[straight] == offsets[0] + uint32_t(3 * straight)) {
            ++straight;
        }
    }
    int64_t previous = -1;
    uint8_t* before = nullptr;
    int result = 0;
    for (int64_t i = 0; i < r->storedHeight && result == 0; ++i) {
        uint8_t* row = r->destinationFile != nullptr
                           ? r->rowBuffer
                           : r->destination + i * int64_t(r->storedBytesPerRow);
        int64_t x = 0, y = 0;
        rs.Position(0, i, &x, &y);
        const int64_t base = turned ? column(x) : line(y);
        if (base != previous) {
            const uint8_t* from = r->source + base;
            if (straight > 0) {
                std::memcpy(row, from + offsets[0], size_t(3 * straight));
            }
            uint8_t* o = row + size_t(straight) * stride;
            for (int64_t j = straight; j < r->storedWidth; ++j, o += stride) {
                const uint8_t* p = from + offsets[j];
                o[0] = p[0];
                o[1] = p[componentStep];
                o[2] = p[2 * componentStep];
            }
        } else if (row != before) {
            // Four-byte pixels keep their fourth byte: only three are copied.
            if (stride == 3) {
                std::memcpy(row, before, used);
            } else {
                for (size_t k = 0; k < used; k += 4) {
                    std::memcpy(row + k, before + k, 3);
                }
            }
        }
        previous = base;
        before = row;
        if (r->destinationFile != nullptr &&
            SYS_WriteFile(r->memory, r->rowBuffer, r->storedBytesPerRow, 1, r->destinationFile) !=
                1) {
            result = -1;
        }
    }
    SYS_HeapFree(offsets);
    return result;
}

// How many source elements a box may take from position s along an axis of
// n elements in direction d (0 counts as forward).
int64_t Room(int64_t s, int64_t n, int16_t d) {
    return d < 0 ? s + 1 : n - s;
}

} // namespace

int IMG_Resample_Prepare(IMG_ResampleSteps* steps, const IMG_ResampleRequest* r) {
    if (steps == nullptr || r == nullptr || r->placement == nullptr) {
        return -1;
    }
    const int64_t w = r->sourceWidth, h = r->sourceHeight, rowBytes = r->sourceBytesPerRow;
    int64_t bx = 0, by = 0;
    bool transposed = false;
    if (!Corner(r->orientation, w, h, &bx, &by, &transposed)) {
        return -1;
    }
    *steps = IMG_ResampleSteps{};
    const IMG_Matrix& m = *r->placement;
    if (!transposed) {
        steps->cx = Inverse(m.a);
        steps->ry = Inverse(m.d);
    } else {
        steps->cy = Inverse(m.c);
        steps->rx = Inverse(m.b);
    }
    steps->transposed = transposed ? 1 : 0;
    // The start element; the slack of a row (bits or nibbles past its last
    // pixel) in full width: a short row fails.
    const uint8_t* row = r->source != nullptr ? r->source + by * rowBytes : nullptr;
    if (r->colorType != IMG_IMAGE_RGB && (r->bitsPerSample == 1 || r->bitsPerSample == 4)) {
        const int64_t perByte = r->bitsPerSample == 1 ? 8 : 2;
        if (perByte * rowBytes - w < 0) {
            return -1;
        }
        steps->start = row != nullptr ? row + bx / perByte : nullptr;
        steps->startBit = int32_t(perByte - 1 - bx % perByte);
    } else {
        const int64_t element = r->colorType == IMG_IMAGE_RGB && r->interleaved ? 3 : 1;
        steps->start = row != nullptr ? row + bx * element : nullptr;
        steps->startBit = 7;
    }
    if (r->mode == 0) {
        return 0;
    }
    steps->signCx = Sign(steps->cx), steps->signCy = Sign(steps->cy);
    steps->signRx = Sign(steps->rx), steps->signRy = Sign(steps->ry);
    int64_t ws = r->storedWidth, hs = r->storedHeight;
    if (transposed) {
        std::swap(ws, hs);
    }
    steps->lastColumnWidth = uint16_t(std::max<int64_t>(
        0, w - std::llabs(Trunc(double(ws - 1) * steps->cx + double(hs - 1) * steps->rx))));
    steps->lastRowHeight = uint16_t(std::max<int64_t>(
        0, h - std::llabs(Trunc(double(hs - 1) * steps->ry + double(ws - 1) * steps->cy))));
    int64_t bw = int64_t(std::ceil(std::max(std::fabs(steps->cx), std::fabs(steps->cy))));
    int64_t bh = int64_t(std::ceil(std::max(std::fabs(steps->rx), std::fabs(steps->ry))));
    if (r->boxCap != 0) {
        bw = std::min<int64_t>(bw, r->boxCap);
        bh = std::min<int64_t>(bh, r->boxCap);
    }
    bw = std::min(std::max<int64_t>(bw, 1), transposed ? h : w);
    bh = std::min(std::max<int64_t>(bh, 1), transposed ? w : h);
    steps->boxWidth = uint16_t(bw);
    steps->boxHeight = uint16_t(bh);
    return 0;
}

int IMG_Image_Resample(const IMG_ResampleRequest* r) {
    if (r == nullptr) {
        return -1;
    }
    if (r->source == nullptr || (r->sourceWidth == 0 && r->sourceHeight == 0) ||
        (r->storedWidth == 0 && r->storedHeight == 0)) {
        return 0;
    }
    if (r->sourceWidth == 0 || r->sourceHeight == 0) {
        return 0; // nothing to sample
    }
    if (r->destinationFile != nullptr ? r->rowBuffer == nullptr : r->destination == nullptr) {
        return -1;
    }
    IMG_ResampleSteps steps{};
    if (IMG_Resample_Prepare(&steps, r) != 0) {
        return -1;
    }
    // Rows must hold their pixels.
    const uint64_t rowNeed = r->colorType == IMG_IMAGE_RGB
                                 ? 3ull * r->sourceWidth
                                 : (uint64_t(r->sourceWidth) * r->bitsPerSample + 7) / 8;
    if (r->sourceBytesPerRow < rowNeed) {
        return -1;
    }
    Resampler rs(r, steps);
    Plan plan{};
    if (!Choose(r, rs, &plan)) {
        return -1;
    }
    const bool box = r->mode != 0;
    if (!box && plan.element == Identity && plan.output == Output::Three) {
        const int tables = ResampleThreeByTables(r, rs);
        if (tables != 1) {
            return tables;
        }
    }
    const int64_t sw = r->sourceWidth, sh = r->sourceHeight;
    for (int64_t i = 0; i < r->storedHeight; ++i) {
        uint8_t* row = r->destinationFile != nullptr
                           ? r->rowBuffer
                           : r->destination + i * int64_t(r->storedBytesPerRow);
        bool copiedRow = false;
        for (int64_t j = 0; j < r->storedWidth && !copiedRow; ++j) {
            int64_t x = 0, y = 0;
            rs.Position(j, i, &x, &y);
            if (!box) {
                Put(row, j, plan.output, plan.element(rs, rs.Raw(x, y)), r->fourBytePixels);
                continue;
            }
            // The box along the stored row (source steps signCx, signCy) and
            // along the stored column (signRx, signRy), cut at the source's
            // edge; a box with no room left repeats its neighbour.
            const int64_t rowRoom =
                steps.transposed ? Room(y, sh, steps.signCy) : Room(x, sw, steps.signCx);
            const int64_t columnRoom =
                steps.transposed ? Room(x, sw, steps.signRx) : Room(y, sh, steps.signRy);
            if (columnRoom <= 0 && i > 0) {
                copiedRow = true;
                break;
            }
            if (rowRoom <= 0 && j > 0) {
                Copy(row, j, j - 1, plan.output, r->fourBytePixels);
                continue;
            }
            const int64_t bw = std::clamp<int64_t>(rowRoom, 1, steps.boxWidth);
            const int64_t bh = std::clamp<int64_t>(columnRoom, 1, steps.boxHeight);
            const int64_t ux = steps.signCx, uy = steps.signCy;
            const int64_t vx = steps.signRx, vy = steps.signRy;
            uint32_t sum[3] = {0, 0, 0};
            bool dark = false;
            for (int64_t v = 0; v < bh; ++v) {
                for (int64_t u = 0; u < bw; ++u) {
                    const Value e =
                        plan.element(rs, rs.Raw(x + u * ux + v * vx, y + u * uy + v * vy));
                    sum[0] += e.c[0], sum[1] += e.c[1], sum[2] += e.c[2];
                    dark |= e.c[0] != 0;
                }
            }
            Value out{};
            if (plan.anyDark) {
                if (plan.output == Output::Three) {
                    const uint32_t v = dark ? 0 : 255;
                    out = {{v, v, v}};
                } else {
                    out.c[0] = dark ? 1 : 0;
                }
            } else {
                const uint32_t area = uint32_t(bw * bh);
                out = {{sum[0] / area, sum[1] / area, sum[2] / area}};
            }
            Put(row, j, plan.output, out, r->fourBytePixels);
        }
        if (copiedRow) {
            // The last row repeats the one before it.
            if (r->destinationFile == nullptr) {
                std::memcpy(row, row - r->storedBytesPerRow, r->storedBytesPerRow);
            }
        }
        if (r->destinationFile != nullptr &&
            SYS_WriteFile(r->memory, r->rowBuffer, r->storedBytesPerRow, 1, r->destinationFile) !=
                1) {
            return -1;
        }
    }
    return 0;
}

int IMG_Image_ResampleFromFile(const IMG_ResampleRequest* r) {
    if (r == nullptr) {
        return -1;
    }
    if (r->sourceFile == nullptr || (r->sourceWidth == 0 && r->sourceHeight == 0) ||
        (r->storedWidth == 0 && r->storedHeight == 0) || r->sourceWidth == 0 ||
        r->sourceHeight == 0) {
        return 0;
    }
    // Rows go to the file through the row buffer, or straight to memory.
    if ((r->destinationFile != nullptr ? r->rowBuffer == nullptr : r->destination == nullptr) ||
        r->colorType != IMG_IMAGE_RGB) {
        return -1;
    }
    IMG_ResampleSteps steps{};
    if (IMG_Resample_Prepare(&steps, r) != 0) {
        return -1;
    }
    Resampler rs(r, steps);
    const size_t stride = r->fourBytePixels ? 4 : 3;
    for (int64_t i = 0; i < r->storedHeight; ++i) {
        uint8_t* row = r->destinationFile != nullptr
                           ? r->rowBuffer
                           : r->destination + i * int64_t(r->storedBytesPerRow);
        for (int64_t j = 0; j < r->storedWidth; ++j) {
            int64_t x = 0, y = 0;
            rs.Position(j, i, &x, &y);
            x = std::clamp<int64_t>(x, 0, r->sourceWidth - 1);
            y = std::clamp<int64_t>(y, 0, r->sourceHeight - 1);
            const int64_t offset = y * r->sourceBytesPerRow + 3 * x;
            uint8_t* p = row + size_t(j) * stride;
            if (offset > INT32_MAX ||
                SYS_SeekFile(r->memory, r->sourceFile, long(offset), SEEK_SET) != 0 ||
                SYS_ReadFile(r->memory, p, 1, 3, r->sourceFile) != 3) {
                return -1;
            }
        }
        if (r->destinationFile != nullptr &&
            SYS_WriteFile(r->memory, r->rowBuffer, r->storedBytesPerRow, 1, r->destinationFile) !=
                1) {
            return -1;
        }
    }
    return 0;
}

int IMG_Raster_PixelExtent(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                           uint16_t* height) {
    auto r = [](float v) { return vast::saturate_cast<int32_t>(v >= 0 ? v + 0.5f : v - 0.5f); };
    *width = uint16_t(r(corner1->x) - r(corner0->x));
    *height = uint16_t(r(corner1->y) - r(corner0->y));
    return 0;
}
