// Shared by the GDI tests: a fixture that checks every GDI object, context
// and icon a test makes is gone when it ends, a memory context drawing
// into a DIB section whose pixels the test reads back by the DIB layout
// (rows padded to 4 bytes, the top row first unless bottom-up), and random
// regions beside a boolean grid of their pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "vast/platform_testing_gdi.h"
#include "win32.h"

namespace vast::testing {
inline std::ostream& operator<<(std::ostream& o, const GdiCounts& c) {
    return o << "{objects " << c.objects << ", contexts " << c.contexts << ", icons " << c.icons << "}";
}
} // namespace vast::testing

namespace gdi_test {

class GdiTest : public ::testing::Test {
  protected:
    void SetUp() override { before_ = vast::testing::OpenGdiCounts(); }
    void TearDown() override {
        EXPECT_EQ(vast::testing::OpenGdiCounts(), before_) << "GDI objects left open";
    }

  private:
    vast::testing::GdiCounts before_;
};

// A BITMAPINFO with room for a full colour table and masks.
struct Info {
    BITMAPINFOHEADER h{};
    RGBQUAD colours[256]{};
    BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

inline Info MakeInfo(int width, int height, int bits, const std::vector<RGBQUAD>& palette = {},
                     bool topDown = true, const DWORD* masks = nullptr) {
    Info info;
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = width;
    info.h.biHeight = topDown ? -height : height;
    info.h.biPlanes = 1;
    info.h.biBitCount = WORD(bits);
    info.h.biCompression = masks != nullptr ? BI_BITFIELDS : BI_RGB;
    info.h.biClrUsed = DWORD(palette.size());
    if (masks != nullptr) {
        std::memcpy(info.colours, masks, 12);
    } else if (!palette.empty()) {
        std::memcpy(info.colours, palette.data(), palette.size() * sizeof(RGBQUAD));
    }
    return info;
}

inline RGBQUAD Quad(COLORREF c) {
    return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
}

// A memory context with a DIB section selected.
class Dib {
  public:
    Dib(int width, int height, int bits, const std::vector<RGBQUAD>& palette = {}, bool topDown = true,
        const DWORD* masks = nullptr)
        : width_(width), height_(height), bits_(bits), topDown_(topDown) {
        dc_ = CreateCompatibleDC(nullptr);
        Info info = MakeInfo(width, height, bits, palette, topDown, masks);
        void* p = nullptr;
        bitmap_ = CreateDIBSection(dc_, info.get(), DIB_RGB_COLORS, &p, nullptr, 0);
        EXPECT_NE(bitmap_, nullptr);
        pixels_ = static_cast<uint8_t*>(p);
        old_ = SelectObject(dc_, bitmap_);
        stride_ = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    }
    ~Dib() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    uint8_t* Row(int y) const { return pixels_ + stride_ * size_t(topDown_ ? y : height_ - 1 - y); }
    size_t stride() const { return stride_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel value at (x, y), y from the top.
    uint32_t At(int x, int y) const {
        const uint8_t* r = Row(y);
        switch (bits_) {
        case 1:
            return (r[x / 8] >> (7 - x % 8)) & 1;
        case 4:
            return x % 2 ? r[x / 2] & 15 : r[x / 2] >> 4;
        case 8:
            return r[x];
        case 16:
            return r[2 * x] | (r[2 * x + 1] << 8);
        case 24:
            return r[3 * x] | (r[3 * x + 1] << 8) | (uint32_t(r[3 * x + 2]) << 16);
        default:
            return r[4 * x] | (r[4 * x + 1] << 8) | (uint32_t(r[4 * x + 2]) << 16) | (uint32_t(r[4 * x + 3]) << 24);
        }
    }
    // A 24- or 32-bit pixel as a COLORREF.
    COLORREF Colour(int x, int y) const {
        const uint32_t v = At(x, y);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    void Fill(COLORREF c) const {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, width_, height_};
        FillRect(dc_, &r, b);
        DeleteObject(b);
    }

  private:
    int width_, height_, bits_;
    bool topDown_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint8_t* pixels_ = nullptr;
    size_t stride_ = 0;
};

// The boolean grid of the pixels a region's steps make, the oracle of the
// region tests: a cell a pixel, each step by its mode's truth table.
struct Grid {
    static constexpr int kSize = 48;
    std::vector<bool> on = std::vector<bool>(kSize * kSize, false);

    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < kSize && y < kSize && on[size_t(y * kSize + x)];
    }
    // The cells of the set combined with a rectangle's (or another grid's)
    // by a mode's truth table.
    static bool Keep(int mode, bool a, bool b) {
        return mode == RGN_AND   ? a && b
               : mode == RGN_OR  ? a || b
               : mode == RGN_XOR ? a != b
                                 : a && !b;
    }
    Grid With(int mode, const Grid& other) const {
        Grid g;
        for (size_t i = 0; i < on.size(); ++i) {
            g.on[i] = Keep(mode, on[i], other.on[i]);
        }
        return g;
    }
    static Grid Of(const RECT& r) {
        Grid g;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                g.on[size_t(y * kSize + x)] = true;
            }
        }
        return g;
    }
    // Its box and its complexity: one rectangle exactly when its cells
    // fill their box.
    RECT Box() const {
        RECT box{kSize, kSize, 0, 0};
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                if (At(x, y)) {
                    box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                               std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
                }
            }
        }
        return box.left < box.right ? box : RECT{0, 0, 0, 0};
    }
    int Kind() const {
        const RECT b = Box();
        const long area = long(b.right - b.left) * (b.bottom - b.top);
        return area == 0                                        ? NULLREGION
               : std::count(on.begin(), on.end(), true) == area ? SIMPLEREGION
                                                                : COMPLEXREGION;
    }
};

inline const char* ModeName(int mode) {
    return mode == RGN_AND ? "AND" : mode == RGN_OR ? "OR" : mode == RGN_XOR ? "XOR" : "DIFF";
}

// A region and its grid built by random steps: a random rectangle combined
// in place by a random mode, each step's complexity checked on the way.
// Edges on a coarse lattice (`lattice` pixels apart) make rectangles that
// share edges, touch and join, as a clip built of a layout's boxes does.
inline std::pair<HRGN, Grid> RandomRegion(std::mt19937& random, int steps, int lattice = 1) {
    std::uniform_int_distribution<int> at(0, Grid::kSize / lattice), mode(RGN_AND, RGN_DIFF);
    auto rect = [&] {
        const int x1 = at(random) * lattice, x2 = at(random) * lattice, y1 = at(random) * lattice,
                  y2 = at(random) * lattice;
        return RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    };
    const RECT first = rect();
    HRGN region = CreateRectRgnIndirect(&first);
    Grid grid = Grid::Of(first);
    for (int i = 0; i < steps; ++i) {
        const RECT r = rect();
        // OR and XOR twice as often as AND and DIFF, which empty a region fast.
        int m = mode(random);
        m = m == RGN_AND && i % 2 ? RGN_OR : m == RGN_DIFF && i % 2 ? RGN_XOR : m;
        HRGN step = CreateRectRgnIndirect(&r);
        grid = grid.With(m, Grid::Of(r));
        EXPECT_EQ(CombineRgn(region, region, step, m), grid.Kind())
            << "step " << i << " " << ModeName(m);
        DeleteObject(step);
    }
    return {region, grid};
}

// A palette of 256 greys: value i is the colour (i, i, i).
inline std::vector<RGBQUAD> Greys() {
    std::vector<RGBQUAD> p(256);
    for (int i = 0; i < 256; ++i) {
        p[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    return p;
}

} // namespace gdi_test
