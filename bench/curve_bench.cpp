// Curves far larger than the page beside the same curves at the page's size:
// an ellipse of radius 1e30 about the page's centre (filled, stroked 8
// pixels wide, and stroked dashed) beside one of radius 3,000, and a Bezier shape whose control
// points lie at 1e30 beside one whose control points lie on the page. Each
// is flattened, filled or stroked into a page-manager interface of an A4
// page at 600 dpi that only counts what it gets. The page-sized curve is the
// yardstick: pieces off the page go as chords, so the giant one should cost
// no more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "IMG_CurvedShapes.h"
#include "IMG_GeometricShape.h"
#include "IMG_Imager.h"
#include "IMG_JobContext.h"
#include "IMG_Path.h"
#include "IMG_TagFilter2Bit.h"
#include "sandbox_dir.h"

namespace {

constexpr uint16_t kPageWidth = 4960;
constexpr uint16_t kPageHeight = 7016;

struct Counter {
    IMG_PageManagerInterface pmi{};
    int64_t calls = 0;
};

Counter* Of(IMG_PageManagerInterface* pmi) {
    return reinterpret_cast<Counter*>(pmi);
}
int CountSpan(IMG_PageManagerInterface* pmi, IMG_PMSpan*) {
    return ++Of(pmi)->calls, 0;
}
int CountBox(IMG_PageManagerInterface* pmi, IMG_PMBox*, uint8_t, uint8_t) {
    return ++Of(pmi)->calls, 0;
}
int CountTrapezoid(IMG_PageManagerInterface* pmi, IMG_PMTrapezoid*) {
    return ++Of(pmi)->calls, 0;
}
int CountSegment(IMG_PageManagerInterface* pmi, IMG_PMSegment*) {
    return ++Of(pmi)->calls, 0;
}
int Paint(IMG_PageManagerInterface*, int32_t) {
    return 0;
}
int EndPaint(IMG_PageManagerInterface*) {
    return 0;
}

struct Fixture {
    std::vector<uint64_t> displayList = std::vector<uint64_t>((size_t(64) << 20) / 8);
    std::vector<uint64_t> raster = std::vector<uint64_t>(SYS_POOL_MIN_BLOCK / 8);
    IMG_Job job{};
    IMG_JobContext context{};
    IMG_GraphicsContext gc{};
    Counter counter;
    IMG_TagFilter* tags = nullptr;

    Fixture() {
        void* addresses[2] = {displayList.data(), raster.data()};
        const size_t sizes[2] = {displayList.size() * 8, raster.size() * 8};
        context.jobMemory =
            SYS_CreateJobMemory(addresses, sizes, 2, vastbench::TempDirectory().c_str());
        job.maxPageWidth = kPageWidth;
        job.maxPageHeight = kPageHeight;
        context.job = &job;
        IMG_GraphicsContext_Init(&gc);
        gc.strokeWidth = 8;
        gc.capStyle = 1;
        gc.joinStyle = 1;
        IMG_PageManagerInterfaceOps& ops = counter.pmi.ops;
        ops.FillSpan = CountSpan;
        ops.FillBox = CountBox;
        ops.FillTrapezoid = CountTrapezoid;
        ops.FillRectangle = CountSegment;
        ops.StartPaint = Paint;
        ops.EndPaint = EndPaint;
        counter.pmi.pageWidth = kPageWidth;
        counter.pmi.pageHeight = kPageHeight;
        tags = IMG_TagFilter2Bit_Create(&context, &counter.pmi);
    }
    ~Fixture() {
        tags->Destroy(tags);
        SYS_DestroyJobMemory(context.jobMemory);
    }
};

// Makes a shape with `make` once an iteration, fills or strokes it (arg 1)
// and destroys it; counts what reached the page-manager interface.
template <typename Make> void PaintShapes(benchmark::State& state, Fixture& f, Make make) {
    for (auto _ : state) {
        IMG_GeometricShape* shape = make();
        const int r = state.range(1) ? shape->stroke(shape, &f.counter.pmi, f.tags, &f.gc)
                                     : shape->fill(shape, &f.counter.pmi, f.tags, &f.gc);
        shape->destroy(shape);
        if (r != 0) {
            state.SkipWithError("paint failed");
            return;
        }
    }
    state.counters["calls"] = double(f.counter.calls) / double(state.iterations());
}

// Args: radius (1: 3,000, 2: 1e30), stroke (0 fill, 1 stroke, 2 dashed
// stroke: a giant dashed outline is walked from its axis points as a solid
// one is, so it too should cost about the page-sized one).
void BM_Ellipse(benchmark::State& state) {
    Fixture f;
    const float radius = state.range(0) == 1 ? 3000.0f : 1e30f;
    float dashes[2] = {24, 12};
    if (state.range(1) == 2) {
        f.gc.lineStyle = 6;
        f.gc.dashArray = dashes;
        f.gc.dashCount = 2;
    }
    const IMG_Point centre{kPageWidth / 2.0f, kPageHeight / 2.0f};
    PaintShapes(state, f, [&] {
        return IMG_EllipseShape_Create(&f.context, radius, radius * 0.7f, &centre, 0, 360,
                                       IMG_CLOSE_ARC);
    });
}
BENCHMARK(BM_Ellipse)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->ArgNames({"giant", "stroke"})
    ->Unit(benchmark::kMillisecond);

// Args: control points (1: on the page, 2: at 1e30), stroke.
void BM_BezierShape(benchmark::State& state) {
    Fixture f;
    const float far = state.range(0) == 1 ? 4000.0f : 1e30f;
    const IMG_Point start{500, 500};
    const IMG_Point given[3] = {{far, 100}, {100, far}, {4400, 6500}};
    PaintShapes(state, f, [&] {
        auto* points = static_cast<IMG_Point*>(SYS_Alloc(f.context.jobMemory, sizeof given));
        std::copy(given, given + 3, points);
        return IMG_BezierShape_Create(&f.context, 1, &start, points);
    });
}
BENCHMARK(BM_BezierShape)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"giant", "stroke"})
    ->Unit(benchmark::kMillisecond);

// Args: dash values (2 or 65,535), transform (0 uniform, 1 stretched).
void BM_DashedPolyline(benchmark::State& state) {
    Fixture f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(2, 12);
    std::vector<float> dashes(size_t(state.range(0)));
    for (float& d : dashes) {
        d = value(rng);
    }
    f.gc.lineStyle = 6;
    f.gc.strokeWidth = 2;
    f.gc.dashArray = dashes.data();
    f.gc.dashCount = uint16_t(dashes.size());
    if (state.range(1) != 0) {
        f.gc.ctm = IMG_Matrix{1.5f, 0, 0.25f, 0.75f, 0, 0};
    }
    std::vector<IMG_Point> line;
    for (int i = 0; i <= 20000; ++i) {
        line.push_back({float(100 + (i % 400) * 10), float(100 + (i / 400) * 120 + (i % 2) * 40)});
    }
    for (auto _ : state) {
        IMG_Path* path = IMG_Path_Create(&f.context, &f.gc);
        IMG_Path_MoveTo(path, line.data(), int32_t(line.size()), 0);
        IMG_Path_End(path);
        const int r = IMG_Path_StrokeBody(path, &f.gc, &f.context, &f.counter.pmi, f.tags);
        IMG_Path_Destroy(path);
        if (r != 0) {
            state.SkipWithError("stroke failed");
            return;
        }
    }
    state.counters["calls"] = double(f.counter.calls) / double(state.iterations());
}
BENCHMARK(BM_DashedPolyline)
    ->ArgsProduct({{2, 65535}, {0, 1}})
    ->ArgNames({"values", "stretched"})
    ->Unit(benchmark::kMillisecond);

} // namespace
