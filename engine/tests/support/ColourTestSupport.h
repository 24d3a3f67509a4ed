// Shared pieces of the colour-matching tests: the stand-in resource library
// bound into a resource host, colour-parameter objects set up the way the
// graphics library fills them, and an independent floating-point evaluation
// of the colour table.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "CM_ColorMatching.h"
#include "CM_ColorTable.h"
#include "SIF_Resource.h"
#include "win32/base.h"
#include "win32/loader.h"

namespace colourtest {

// The stand-in resource library, loaded by name as the engine loads it.
class StandInResources {
  public:
    StandInResources() {
        module_ = LoadLibraryW(u"VASTRPRM.DLL");
        if (module_ != nullptr) {
            host.getBuffer =
                reinterpret_cast<RES_GetBufferFn>(GetProcAddress(module_, "RES_GetBuffer"));
            host.getNumber =
                reinterpret_cast<RES_GetNumberFn>(GetProcAddress(module_, "RES_GetNumber"));
            setFailing_ = reinterpret_cast<void (*)(int32_t)>(
                GetProcAddress(module_, "RES_Test_SetFailing"));
        }
    }
    ~StandInResources() {
        if (module_ != nullptr) {
            SetFailing(false);
            FreeLibrary(module_);
        }
    }
    bool Loaded() const { return host.getBuffer != nullptr && setFailing_ != nullptr; }
    void SetFailing(bool failing) { setFailing_(failing ? 1 : 0); }
    const CM_ColorTable* Table(int32_t number) const {
        return static_cast<const CM_ColorTable*>(SIF_GetColorTable(&host, number));
    }

    SIF_ResourceHost host{};

  private:
    HMODULE module_ = nullptr;
    void (*setFailing_)(int32_t) = nullptr;
};

// The class words the graphics library leaves: profiles, corrections and
// adjustments off, no curve building, no output curves.
inline constexpr uint32_t kLibraryClassWord = 0xC00;

// An object with the colour defaults (tables 1 and 2, gray curve 1), the
// given output mode and class words, reaching the library through `host`.
inline std::unique_ptr<CM_ColorParameter> MakeObject(const SIF_ResourceHost* host,
                                                     uint16_t outputMode, uint32_t classWord) {
    auto object = std::make_unique<CM_ColorParameter>();
    SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(&object->block));
    object->block.outputMode = outputMode;
    for (uint32_t& w : object->block.classWords) {
        w = classWord;
    }
    object->engineContext = const_cast<SIF_ResourceHost*>(host);
    return object;
}

// The colour table evaluated in floating point: the same cells, fractions
// and tetrahedra (corners ordered by decreasing fraction), weights as real
// numbers, no truncation. Returns K, Y, M, C.
inline std::array<double, 4> TableModel(const CM_ColorTable* t, int blue, int green, int red) {
    const int v[3] = {t->curves[0][blue], t->curves[1][green], t->curves[2][red]};
    int cell[3];
    double f[3];
    for (int i = 0; i < 3; ++i) {
        cell[i] = v[i] == 255 ? 15 : v[i] / 16;
        f[i] = v[i] == 255 ? 1.0 : (v[i] % 16) / 16.0;
    }
    // Visit the axes (blue 289, green 17, red 1) by decreasing fraction.
    const int stride[3] = {289, 17, 1};
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (f[order[j]] > f[order[i]]) {
                std::swap(order[i], order[j]);
            }
        }
    }
    auto entry = [&](int index, int channel) { // channel 0 K .. 3 C
        return double(t->grid[index][3 - channel]);
    };
    const int base = 289 * cell[0] + 17 * cell[1] + cell[2];
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        int at = base;
        double previous = 1.0, sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            sum += (previous - f[order[i]]) * entry(at, c);
            previous = f[order[i]];
            at += stride[order[i]];
        }
        out[c] = sum + previous * entry(at, c);
    }
    return out;
}

// A smooth "photo" row: overlapping waves in the three channels.
inline void PhotoPixel(int x, int y, uint8_t* bgr) {
    bgr[0] = uint8_t(127.5 + 127.5 * std::sin(0.031 * x + 0.017 * y));
    bgr[1] = uint8_t(127.5 + 127.5 * std::sin(0.023 * x - 0.041 * y + 1.0));
    bgr[2] = uint8_t(127.5 + 127.5 * std::cos(0.013 * x + 0.029 * y + 2.0));
}

} // namespace colourtest
