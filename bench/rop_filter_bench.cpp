// Commands through the ROP-reduction filter against the same commands sent
// straight to the filter below it (the yardstick): a page of 100,000 small
// fills, each after a colour change, in the idle state (no ROP change), so
// every colour becomes a tracked command object and every fill passes down.
//
// A transparent blit of a 2400 x 3300 RGB picture (ROP3 136 with a
// black-and-white mask, then ROP3 102 with the source): through the filter
// it is recorded, checked pixel by pixel, and rewritten into a clip built
// from a 1-bit mask around the source drawn once; the yardsticks are the
// same four calls sent straight to the filter below and a memcpy of the two
// pictures' bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "IMG_CommandFilterRopReduction.h"
#include "IMG_JobContext.h"
#include "IMG_Records.h"
#include "sandbox_dir.h"

namespace {

constexpr int kFills = 100000;

// A bottom filter whose slots accept everything and keep nothing.
template <typename F> struct Accept;
template <typename... A> struct Accept<int (*)(IMG_CommandFilter*, A...)> {
    static int Call(IMG_CommandFilter*, A...) { return 0; }
};

struct Rig {
    std::vector<uint64_t> displayList;
    std::vector<uint64_t> raster = std::vector<uint64_t>(size_t(1) << 17);
    IMG_JobContext context{};
    IMG_CommandFilter bottom{};
    explicit Rig(size_t displayListMiB = 32) : displayList(displayListMiB << 17) {
        void* addresses[2] = {displayList.data(), raster.data()};
        const size_t sizes[2] = {displayList.size() * 8, raster.size() * 8};
        context.jobMemory =
            SYS_CreateJobMemory(addresses, sizes, 2, vastbench::TempDirectory().c_str());
        IMG_CommandFilter_Init(&bottom, &context, 0, nullptr);
#define VAST_ACCEPT(n, name) bottom.ops.name = Accept<decltype(IMG_CommandFilterOps::name)>::Call;
        IMG_COMMAND_FILTER_SLOTS(VAST_ACCEPT)
#undef VAST_ACCEPT
    }
    ~Rig() {
        SYS_DestroyJobMemory(context.jobMemory);
    }
};

void Page(IMG_CommandFilter* f) {
    for (int i = 0; i < kFills; ++i) {
        const IMG_SolidColor c{{uint8_t(i), uint8_t(i >> 8), 7}};
        f->ops.SetSolidColor(f, 0, 0, &c);
        const IMG_Point a{float(i % 500), float(i / 500)}, b{a.x + 3, a.y + 3};
        f->ops.DrawRectangle(f, &a, &b, 1);
    }
}

void BM_BareBottom(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        Page(&rig.bottom);
    }
    state.SetItemsProcessed(state.iterations() * kFills * 2);
}

void BM_ThroughRopFilter(benchmark::State& state) {
    Rig rig;
    IMG_CommandFilter* top = IMG_CommandFilterRopReduction_Create(&rig.context, 0, &rig.bottom);
    for (auto _ : state) {
        Page(top);
    }
    state.SetItemsProcessed(state.iterations() * kFills * 2);
    top->below = nullptr; // the rig's bottom filter is not the filter's to destroy
    top->ops.Destroy(top);
}

BENCHMARK(BM_BareBottom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughRopFilter)->Unit(benchmark::kMillisecond);

// --- Transparent blit ----------------------------------------------------------------------------

constexpr uint16_t kBlitWidth = 2400, kBlitHeight = 3300;
constexpr size_t kBlitBytes = size_t(kBlitWidth) * kBlitHeight * 3;

// The mask (black and white at random) and the source (black under white
// mask pixels, colours under black ones).
struct Pictures {
    std::vector<uint8_t> mask = std::vector<uint8_t>(kBlitBytes);
    std::vector<uint8_t> source = std::vector<uint8_t>(kBlitBytes);
    Pictures() {
        std::mt19937 rng(5);
        for (size_t i = 0; i < kBlitBytes; i += 3) {
            const uint32_t v = rng();
            const uint8_t m = (v & 1) != 0 ? 0 : 255;
            std::memset(&mask[i], m, 3);
            source[i] = m == 0 ? uint8_t(v >> 8) : 0;
            source[i + 1] = m == 0 ? uint8_t(v >> 16) : 0;
            source[i + 2] = m == 0 ? uint8_t(v >> 24) : 0;
        }
    }
};

int gMasks = 0; // DrawImageMask calls the bottom filter received

// The bottom filter takes the buffers handed to it, as the terminator does.
void TakeImages(IMG_CommandFilter* bottom) {
    bottom->ops.DrawImage = [](IMG_CommandFilter* f, IMG_ImageDescriptor* r, void* mask,
                               void* palette, void* image, const char*) {
        for (void* p : {mask, image}) {
            if (r->ownsData != 0 && p != nullptr) {
                SYS_Free(f->context->jobMemory, p);
            }
        }
        if (r->ownsPalette != 0 && palette != nullptr) {
            SYS_Free(f->context->jobMemory, palette);
        }
        return 0;
    };
    bottom->ops.DrawImageMask = [](IMG_CommandFilter* f, IMG_ImageMaskDescriptor* r, void* data) {
        ++gMasks;
        if (r->flag != 0 && data != nullptr) {
            SYS_Free(f->context->jobMemory, data);
        }
        return 0;
    };
}

// One blit: the pictures copied into job memory and handed to the calls.
int Blit(IMG_CommandFilter* f, IMG_JobContext* context, const Pictures& p) {
    IMG_ImageDescriptor r{};
    r.a = r.d = 1;
    r.width = kBlitWidth, r.height = kBlitHeight, r.bytesPerRow = uint16_t(kBlitWidth * 3);
    r.colorSpace = 0, r.order = 1, r.imageDataDepth = 8, r.imageSize = uint32_t(kBlitBytes);
    r.ownsData = r.ownsPalette = 1;
    r.keepOnePixel = 1;
    r.ratioX = r.ratioY = 1;
    int result = f->ops.SetRopMode(f, 1, 136);
    for (const std::vector<uint8_t>* picture : {&p.mask, &p.source}) {
        void* data = SYS_Alloc(context->jobMemory, kBlitBytes);
        if (data == nullptr) {
            return -1;
        }
        std::memcpy(data, picture->data(), kBlitBytes);
        IMG_ImageDescriptor copy = r;
        result |= f->ops.DrawImage(f, &copy, nullptr, nullptr, data, nullptr);
        if (picture == &p.mask) {
            result |= f->ops.SetRopMode(f, 1, 102);
        }
    }
    return result | f->ops.SetRopMode(f, 1, 204);
}

// The recording holds both pictures, which must stay below 0.3725 of the
// display-list pool.
constexpr size_t kBlitPoolMiB = 192;

void BM_BlitStraight(benchmark::State& state) {
    Rig rig(kBlitPoolMiB);
    TakeImages(&rig.bottom);
    const Pictures pictures;
    for (auto _ : state) {
        if (Blit(&rig.bottom, &rig.context, pictures) != 0) {
            state.SkipWithError("blit failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kBlitBytes));
}

void BM_BlitThroughRopFilter(benchmark::State& state) {
    Rig rig(kBlitPoolMiB);
    TakeImages(&rig.bottom);
    const Pictures pictures;
    IMG_CommandFilter* top = IMG_CommandFilterRopReduction_Create(&rig.context, 0, &rig.bottom);
    gMasks = 0;
    for (auto _ : state) {
        if (Blit(top, &rig.context, pictures) != 0) {
            state.SkipWithError("blit failed");
            break;
        }
    }
    if (gMasks != int(state.iterations())) {
        state.SkipWithError("the blit was not reduced");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kBlitBytes));
    top->below = nullptr;
    top->ops.Destroy(top);
}

void BM_BlitMemcpy(benchmark::State& state) {
    const Pictures pictures;
    std::vector<uint8_t> copy(kBlitBytes);
    for (auto _ : state) {
        for (const std::vector<uint8_t>* picture : {&pictures.mask, &pictures.source}) {
            std::memcpy(copy.data(), picture->data(), kBlitBytes);
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kBlitBytes));
}

BENCHMARK(BM_BlitMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitStraight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitThroughRopFilter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
