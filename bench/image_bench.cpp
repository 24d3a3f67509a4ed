// An A4 page of 24-bit pixels at 600 dpi (4960 x 7016, 104 MB) on the
// road of DrvCopyBits: extraction from the bitmap (a copy and a red-blue
// swap), the page's colour analysis, the image colour conversion and the
// sending into the engine's image call (the call layer's pending buffer,
// with an engine entry point that reads the rows as the engine would).
// An unscaled copy such as this one goes in strips of GDI_STRIP_BYTES
// through one extraction block used again (the *_Strips figures, the
// driver's road); the whole-image figures are the road of a scaled image
// of the same size. Each stage's rate sits beside memcpy of the same bytes
// (and malloc + memcpy, the cost of a fresh block's first touch); the
// roads report their peak of heap memory beside the image's size.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/color/clr.h"
#include "graphics/engine/eng.h"
#include "graphics/engine/eng_call.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"
#include "graphics/stream/strm.h"
#include "vast/gdi_host.h"

namespace {

constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 7016;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

SURFOBJ* Page() {
    static SURFOBJ* page = [] {
        SURFOBJ* s = vast::gdi::NewBitmap(SIZEL{kWidth, kHeight}, BMF_24BPP, false);
        // A smooth grey field: the analysis has to look at every pixel.
        for (LONG y = 0; y < kHeight; ++y) {
            BYTE* row = vast::gdi::BitmapRow(s, y);
            for (LONG x = 0; x < kWidth; ++x) {
                const BYTE g = BYTE((x + y) / 48);
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
            }
        }
        return s;
    }();
    return page;
}

void SetRate(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

BYTE* Extract(XLATEOBJ* xlate, HGLOBAL* handle) {
    const POINTL at{0, 0};
    return gdi_ExtractImage(&at, Page(), kWidth, kHeight, xlate, GDI_EXTRACT_IMAGE, handle);
}

void Release(HGLOBAL handle) {
    GlobalUnlock(handle);
    GlobalFree(handle);
}

void Yardstick_Memcpy(benchmark::State& state) {
    std::vector<BYTE> from(kBytes, 1), to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
    }
    SetRate(state);
}
BENCHMARK(Yardstick_Memcpy)->Unit(benchmark::kMillisecond);

// The same copy into freshly allocated memory, as every stage's output is.
void Yardstick_MallocMemcpy(benchmark::State& state) {
    std::vector<BYTE> from(kBytes, 1);
    for (auto _ : state) {
        auto* to = static_cast<BYTE*>(std::malloc(kBytes));
        std::memcpy(to, from.data(), kBytes);
        benchmark::DoNotOptimize(to);
        std::free(to);
    }
    SetRate(state);
}
BENCHMARK(Yardstick_MallocMemcpy)->Unit(benchmark::kMillisecond);

void Extraction_Copy(benchmark::State& state) {
    for (auto _ : state) {
        HGLOBAL handle = nullptr;
        benchmark::DoNotOptimize(Extract(nullptr, &handle));
        Release(handle);
    }
    SetRate(state);
}
BENCHMARK(Extraction_Copy)->Unit(benchmark::kMillisecond);

void Extraction_Swap(benchmark::State& state) {
    XLATEOBJ* swap = vast::gdi::NewXlateMap(
        [](ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); });
    for (auto _ : state) {
        HGLOBAL handle = nullptr;
        benchmark::DoNotOptimize(Extract(swap, &handle));
        Release(handle);
    }
    vast::gdi::DeleteXlate(swap);
    SetRate(state);
}
BENCHMARK(Extraction_Swap)->Unit(benchmark::kMillisecond);

// The strips of the page as the driver extracts them: gdi_StripRows rows
// at a time into the PDEV's spare block, kept for the next strip.
template <typename Each> void ForEachStrip(PDEV* p, XLATEOBJ* xlate, Each each) {
    const DWORD rows = gdi_StripRows(DWORD(kWidth) * 3);
    for (LONG y = 0; y < kHeight; y += LONG(rows)) {
        const DWORD n = std::min<DWORD>(rows, DWORD(kHeight - y));
        const POINTL at{0, y};
        HGLOBAL handle = nullptr;
        BYTE* data = gdi_ExtractImage(&at, Page(), kWidth, n, xlate, GDI_EXTRACT_IMAGE, &handle,
                                      &p->imageSpare);
        each(data, n);
        gdi_KeepImageBlock(p, handle);
    }
}

PDEV* StripPdev() {
    static PDEV* p = static_cast<PDEV*>(GlobalAlloc(GPTR, sizeof(PDEV)));
    return p;
}

void Extraction_Copy_Strips(benchmark::State& state) {
    for (auto _ : state) {
        ForEachStrip(StripPdev(), nullptr,
                     [](BYTE* data, DWORD) { benchmark::DoNotOptimize(data); });
    }
    SetRate(state);
}
BENCHMARK(Extraction_Copy_Strips)->Unit(benchmark::kMillisecond);

void Extraction_Swap_Strips(benchmark::State& state) {
    XLATEOBJ* swap = vast::gdi::NewXlateMap(
        [](ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); });
    for (auto _ : state) {
        ForEachStrip(StripPdev(), swap, [](BYTE* data, DWORD) { benchmark::DoNotOptimize(data); });
    }
    vast::gdi::DeleteXlate(swap);
    SetRate(state);
}
BENCHMARK(Extraction_Swap_Strips)->Unit(benchmark::kMillisecond);

// A PDEV whose page colour is still open on an automatic colour job.
PDEV* AnalysisPdev() {
    static PDEV* p = [] {
        auto* q = static_cast<PDEV*>(GlobalAlloc(GPTR, sizeof(PDEV)));
        q->job.state = JOB_STARTED | JOB_SETUP | JOB_SHEET;
        q->job.pageColor = PAGECOLOR_OPEN;
        q->settings.colorMode = JOBCOLOR_AUTO;
        return q;
    }();
    return p;
}

void Analysis(benchmark::State& state) {
    HGLOBAL handle = nullptr;
    BYTE* data = Extract(nullptr, &handle);
    DWORD cell = 0;
    COLORSET set{};
    for (auto _ : state) {
        AnalysisPdev()->job.pageColor = PAGECOLOR_OPEN;
        benchmark::DoNotOptimize(clr_AnalyseImage(&cell, &set, AnalysisPdev(), data, kWidth,
                                                  kHeight, nullptr, 0, CLR_IMAGE_RGB, 24));
    }
    Release(handle);
    SetRate(state);
}
BENCHMARK(Analysis)->Unit(benchmark::kMillisecond);

void Conversion(benchmark::State& state) {
    HGLOBAL handle = nullptr;
    BYTE* data = Extract(nullptr, &handle);
    std::vector<BYTE> out(kBytes);
    COLORCTX context{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(clr_ConvertImage(&context, data, out.data(), kWidth, kHeight,
                                                  nullptr, nullptr, 0, CLR_IMAGE_RGB, 24, FALSE));
    }
    Release(handle);
    SetRate(state);
}
BENCHMARK(Conversion)->Unit(benchmark::kMillisecond);

// The engine's image call as the engine meets it: every row read once.
int32_t ReadingDrawImage(KRHANDLE, float, float, float, float, float, float, float, float,
                         int32_t, int32_t height, int32_t, int32_t, uint32_t, int32_t, int32_t,
                         int32_t, int32_t, uint32_t, const void*, int32_t, int32_t, int32_t,
                         uint32_t size, const void*, const void* image, const char*) {
    const auto* p = static_cast<const BYTE*>(image);
    const uint32_t row = size / uint32_t(height);
    uint32_t sum = 0;
    for (uint32_t at = 0; at < size; at += row) {
        sum += p[at] + p[at + row - 1];
    }
    benchmark::DoNotOptimize(sum);
    return 0;
}

// A job stream whose engine has only the reading image call.
struct FakeEngine {
    KRFUNCS functions{};
    ENGINECTX engine{};
    int token = 0;
    JOBSTREAM stream{};
    FakeEngine() {
        functions.DrawImage = ReadingDrawImage;
        engine.functions = &functions;
        engine.handle = &token;
        stream.engine = &engine;
    }
};

void Sending(benchmark::State& state) {
    HGLOBAL handle = nullptr;
    BYTE* data = Extract(nullptr, &handle);
    FakeEngine fake;
    JOBSTREAM& stream = fake.stream;
    ENGIMAGEHEADER block;
    gdi_InitImageBlock(&block, 0, 0, nullptr, kWidth, kHeight);
    for (auto _ : state) {
        if (eng_DrawImage(&stream, &block) != 0 ||
            eng_SendImageData(&stream, data, DWORD(kBytes)) != 0) {
            state.SkipWithError("the call layer refused the image");
            break;
        }
    }
    Release(handle);
    SetRate(state);
}
BENCHMARK(Sending)->Unit(benchmark::kMillisecond);

// Extraction, analysis, conversion and sending one after another, with the
// most heap memory in use at once beside the image's own size.
void Road_PeakMemory(benchmark::State& state) {
    FakeEngine fake;
    JOBSTREAM& stream = fake.stream;
    COLORCTX context{};
    double peak = 0;
    for (auto _ : state) {
        const double base = double(mallinfo2().uordblks) + double(mallinfo2().hblkhd);
        auto inUse = [&] {
            const struct mallinfo2 m = mallinfo2();
            peak = std::max(peak, double(m.uordblks) + double(m.hblkhd) - base);
        };
        HGLOBAL handle = nullptr;
        BYTE* data = Extract(nullptr, &handle);
        DWORD cell = 0;
        COLORSET set{};
        AnalysisPdev()->job.pageColor = PAGECOLOR_OPEN;
        clr_AnalyseImage(&cell, &set, AnalysisPdev(), data, kWidth, kHeight, nullptr, 0,
                         CLR_IMAGE_RGB, 24);
        // Converted in place, as the driver does.
        clr_ConvertImage(&context, data, data, kWidth, kHeight, nullptr, nullptr, 0, CLR_IMAGE_RGB,
                         24, FALSE);
        inUse();
        ENGIMAGEHEADER block;
        gdi_InitImageBlock(&block, 0, 0, nullptr, kWidth, kHeight);
        eng_DrawImage(&stream, &block);
        inUse();
        eng_SendImageData(&stream, data, DWORD(kBytes));
        Release(handle);
    }
    SetRate(state);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["image_MB"] = double(kBytes) / 1e6;
}
BENCHMARK(Road_PeakMemory)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The driver's road for this unscaled page: each strip extracted,
// analysed, converted in place and sent as its own image, with the most
// heap memory in use at once beside the image's size.
void Road_Strips_PeakMemory(benchmark::State& state) {
    FakeEngine fake;
    JOBSTREAM& stream = fake.stream;
    COLORCTX context{};
    double peak = 0;
    for (auto _ : state) {
        // The strip block is the road's own: none is left from before.
        if (StripPdev()->imageSpare) {
            GlobalFree(StripPdev()->imageSpare);
            StripPdev()->imageSpare = nullptr;
        }
        const double base = double(mallinfo2().uordblks) + double(mallinfo2().hblkhd);
        AnalysisPdev()->job.pageColor = PAGECOLOR_OPEN;
        LONG y = 0;
        ForEachStrip(StripPdev(), nullptr, [&](BYTE* data, DWORD rows) {
            DWORD cell = 0;
            COLORSET set{};
            clr_AnalyseImage(&cell, &set, AnalysisPdev(), data, kWidth, rows, nullptr, 0,
                             CLR_IMAGE_RGB, 24);
            clr_ConvertImage(&context, data, data, kWidth, rows, nullptr, nullptr, 0,
                             CLR_IMAGE_RGB, 24, FALSE);
            ENGIMAGEHEADER block;
            gdi_InitImageBlock(&block, 0, float(y), nullptr, kWidth, rows);
            eng_DrawImage(&stream, &block);
            const struct mallinfo2 m = mallinfo2();
            peak = std::max(peak, double(m.uordblks) + double(m.hblkhd) - base);
            eng_SendImageData(&stream, data, block.imageSize);
            y += LONG(rows);
        });
    }
    SetRate(state);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["image_MB"] = double(kBytes) / 1e6;
}
BENCHMARK(Road_Strips_PeakMemory)->Unit(benchmark::kMillisecond);

} // namespace
