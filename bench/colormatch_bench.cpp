// Colour matching of RGB photo rows (A4 at 600 dpi, 4,960 pixels a row) at
// the graphics library's colour set (CMYK through the colour table, channel
// order 0, 3, 2, 1) and gray set (one byte of black), through the
// interleaved fast path (the colour set's table runs with the vector unit,
// with AVX2 alone, and in their plain form) and the general path, beside memcpy of the same
// rows; the colour set through a table with input curves; and the colour
// set under input correction and with simple black, each through both
// paths; the colour set with the library's output curves kept. Reports Mpixel/s. The colour set's goal covers its fast rows
// through the resource library's table, ColourSetFast (nearly every colour
// differing from the one before) and ColourSetPhotoFast (the photograph as
// the renderer widens it): each at least 300 Mpixel/s and at least half
// the rate of the gray set's fast row on the same rows (GraySetFast,
// GraySetPhotoFast) in the same run.
//
// The photo rows are the print benchmark's photograph (vastprint's test
// picture, 1800 x 1200, written as JPEG at quality 90 and read back) as the
// renderer widens it to 4,960 pixels: each picture pixel repeated two or
// three times, with the picture's noise between neighbours.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "CM_ColorMatching.h"
#include "CM_TableRun.h"
#include "SIF_Resource.h"
#include "picture.h"
#include "win32/base.h"
#include "win32/loader.h"

namespace {

constexpr uint32_t kPixels = 4960;
constexpr int kRows = 64; // distinct photo rows, cycled

// The stand-in resource library (its colour tables lcms2 conversions, identity
// curves), loaded by name as the engine loads it.
SIF_ResourceHost LoadResources() {
    SIF_ResourceHost host{};
    if (HMODULE module = LoadLibraryW(u"VASTRPRM.DLL")) {
        host.getBuffer = reinterpret_cast<RES_GetBufferFn>(GetProcAddress(module, "RES_GetBuffer"));
        host.getNumber = reinterpret_cast<RES_GetNumberFn>(GetProcAddress(module, "RES_GetNumber"));
    }
    return host;
}

SIF_ResourceHost gHost = LoadResources();

// The print benchmark's photograph through JPEG, or an empty picture with
// the reason in `error`.
vastprint::Picture Photograph(std::string* error) {
    vastprint::Picture picture;
    std::string pattern = (std::filesystem::temp_directory_path() / "colormatch.XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *error = "cannot make a temporary file";
        return picture;
    }
    close(fd);
    if (vastprint::WriteJpeg(vastprint::MakeTestPicture(1800, 1200), pattern, 90, error)) {
        vastprint::ReadPicture(pattern, &picture, error);
    }
    std::remove(pattern.c_str());
    return picture;
}

struct Page {
    std::vector<uint8_t> source = std::vector<uint8_t>(size_t(kRows) * kPixels * 4);
    std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kPixels) * 4);
    CM_ColorParameter object{};
    CM_ColorTable curved{};
    std::string error;
    explicit Page(uint16_t mode, uint32_t word = 0xC00, bool photo = false,
                  bool inputCurves = false) {
        vastprint::Picture picture;
        if (photo) {
            picture = Photograph(&error);
            if (picture.width == 0) {
                return;
            }
        }
        for (int y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kPixels; ++x) {
                uint8_t* p = &source[(size_t(y) * kPixels + x) * 4];
                if (photo) {
                    // Rows spread over the picture's height, widened.
                    const size_t row = size_t(y) * size_t(picture.height) / kRows;
                    const size_t column = size_t(x) * size_t(picture.width) / kPixels;
                    std::memcpy(p, &picture.bgr[3 * (row * size_t(picture.width) + column)], 3);
                    continue;
                }
                p[0] = uint8_t(127.5 + 127.5 * std::sin(0.031 * x + 0.17 * y));
                p[1] = uint8_t(127.5 + 127.5 * std::sin(0.023 * x - 0.41 * y + 1.0));
                p[2] = uint8_t(127.5 + 127.5 * std::cos(0.013 * x + 0.29 * y + 2.0));
            }
        }
        SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(&object.block));
        object.block.outputMode = mode;
        for (uint32_t& w : object.block.classWords) {
            w = word;
        }
        // A colder white and gamma 1.8 where the word asks for input correction.
        object.block.temperature[CM_CLASS_IMAGE] = {9300, 18};
        object.engineContext = &gHost;
        CM_SetupColorMatching(&object);
        if (inputCurves && object.colourTables[CM_CLASS_IMAGE] != nullptr) {
            // The library's table behind input curves of gamma 1.2, 1.0 and
            // 0.8: every colour goes through its channels' curve words.
            curved = *object.colourTables[CM_CLASS_IMAGE];
            const double gamma[3] = {1.2, 1.0, 0.8};
            for (int ch = 0; ch < 3; ++ch) {
                for (int v = 0; v < 256; ++v) {
                    curved.curves[ch][v] =
                        uint8_t(std::lround(255.0 * std::pow(v / 255.0, gamma[ch])));
                }
            }
            curved.curves[1][128] = 127; // not the identity even at gamma 1.0
            object.colourTables[CM_CLASS_IMAGE] = &curved;
        }
    }
    // Matches row y into `out` (4-byte CMYK pixels, or one gray byte a pixel).
    template <typename Match> void Row(int y, Match match) {
        uint8_t* base = &source[size_t(y) * kPixels * 4];
        uint8_t* in[3] = {base, base + 1, base + 2};
        uint8_t* o = out.data();
        const bool gray = object.block.outputMode == CM_OUTPUT_BLACK;
        uint8_t* to[4] = {o, o + 3, o + 2, o + 1};
        uint8_t* toGray[4] = {o, o, o, o};
        const CM_Run from{3, 4, kPixels, in};
        const CM_Run into{uint16_t(gray ? 1 : 4), int16_t(gray ? 1 : 4), kPixels,
                          gray ? toGray : to};
        match(&object, &from, &into, CM_CLASS_IMAGE);
    }
};

void Rate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * kPixels / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_MemcpyRows(benchmark::State& state) {
    Page page(CM_OUTPUT_CMYK);
    int y = 0;
    for (auto _ : state) {
        std::memcpy(page.out.data(), &page.source[size_t(y) * kPixels * 4], kPixels * 4);
        benchmark::ClobberMemory();
        y = (y + 1) % kRows;
    }
    Rate(state);
}

template <bool kFast>
void Match(benchmark::State& state, uint16_t mode, uint32_t word = 0xC00, bool photo = false,
           bool inputCurves = false) {
    if (gHost.getBuffer == nullptr) {
        state.SkipWithError("the resource library VASTRPRM.DLL is not found");
        return;
    }
    Page page(mode, word, photo, inputCurves);
    if (!page.error.empty()) {
        state.SkipWithError(page.error.c_str());
        return;
    }
    // Both paths give the same bytes.
    std::vector<uint8_t> fast, general;
    page.Row(5, CM_MatchRun);
    fast = page.out;
    page.Row(5, CM_MatchRunGeneral);
    general = page.out;
    if (fast != general) {
        state.SkipWithError("fast and general paths differ");
        return;
    }
    int y = 0;
    for (auto _ : state) {
        page.Row(y, kFast ? CM_MatchRun : CM_MatchRunGeneral);
        benchmark::ClobberMemory();
        y = (y + 1) % kRows;
    }
    Rate(state);
}

void BM_ColourSetFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK);
}
// The fast path with AVX2 alone (where the processor also has AVX-512).
void BM_ColourSetFastNarrow(benchmark::State& s) {
    CM_TableRun_UseWideVectors(false);
    Match<true>(s, CM_OUTPUT_CMYK);
    CM_TableRun_UseWideVectors(true);
}
void BM_ColourSetPhotoFastNarrow(benchmark::State& s) {
    CM_TableRun_UseWideVectors(false);
    Match<true>(s, CM_OUTPUT_CMYK, 0xC00, true);
    CM_TableRun_UseWideVectors(true);
}
// The fast path without the vector unit.
void BM_ColourSetFastPlain(benchmark::State& s) {
    CM_TableRun_UseVectors(false);
    Match<true>(s, CM_OUTPUT_CMYK);
    CM_TableRun_UseVectors(true);
}
void BM_ColourSetGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK);
}
// The photograph's rows.
void BM_ColourSetPhotoFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, 0xC00, true);
}
void BM_ColourSetPhotoGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK, 0xC00, true);
}
// A table with input curves other than the identity.
void BM_ColourSetCurvesFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, 0xC00, false, true);
}
void BM_ColourSetCurvesPhotoFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, 0xC00, true, true);
}
void BM_ColourSetCurvesGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK, 0xC00, false, true);
}
// The library's output curves kept (the identity): the run leaves them out.
void BM_ColourSetOutputCurvesFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, 0x400);
}
void BM_GraySetPhotoFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_BLACK, 0xC00, true);
}
void BM_GraySetFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_BLACK);
}
void BM_GraySetGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_BLACK);
}

// Under input correction (the colour table after it), and simple black (no
// colour table) with the output curves.
constexpr uint32_t kCorrected = CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION | 0x400;
constexpr uint32_t kSimpleBlack = CM_CLASS_SIMPLE_BLACK | 0x400;
void BM_CorrectedSetFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, kCorrected);
}
void BM_CorrectedSetGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK, kCorrected);
}
void BM_SimpleBlackFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK, kSimpleBlack);
}
void BM_SimpleBlackGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK, kSimpleBlack);
}

BENCHMARK(BM_MemcpyRows);
BENCHMARK(BM_ColourSetFast);
BENCHMARK(BM_ColourSetFastNarrow);
BENCHMARK(BM_ColourSetFastPlain);
BENCHMARK(BM_ColourSetGeneral);
BENCHMARK(BM_ColourSetPhotoFast);
BENCHMARK(BM_ColourSetPhotoFastNarrow);
BENCHMARK(BM_ColourSetPhotoGeneral);
BENCHMARK(BM_ColourSetCurvesFast);
BENCHMARK(BM_ColourSetCurvesPhotoFast);
BENCHMARK(BM_ColourSetCurvesGeneral);
BENCHMARK(BM_ColourSetOutputCurvesFast);
BENCHMARK(BM_GraySetFast);
BENCHMARK(BM_GraySetPhotoFast);
BENCHMARK(BM_GraySetGeneral);
BENCHMARK(BM_CorrectedSetFast);
BENCHMARK(BM_CorrectedSetGeneral);
BENCHMARK(BM_SimpleBlackFast);
BENCHMARK(BM_SimpleBlackGeneral);

// With VAST_BENCH_COUNTED set in the environment, the colour set's fast
// rows and simple black's also run a fixed number of rows (every row ten
// times), for counting instructions under a simulator, where the timed runs
// pick their own numbers.
const bool gCounted = [] {
    if (std::getenv("VAST_BENCH_COUNTED") != nullptr) {
        const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
            {"BM_ColourSetFast_Counted", BM_ColourSetFast},
            {"BM_ColourSetPhotoFast_Counted", BM_ColourSetPhotoFast},
            {"BM_ColourSetCurvesFast_Counted", BM_ColourSetCurvesFast},
            {"BM_ColourSetCurvesPhotoFast_Counted", BM_ColourSetCurvesPhotoFast},
            {"BM_SimpleBlackFast_Counted", BM_SimpleBlackFast},
        };
        for (const auto& [name, row] : rows) {
            benchmark::RegisterBenchmark(name, row)->Iterations(10 * kRows);
        }
    }
    return true;
}();

} // namespace
