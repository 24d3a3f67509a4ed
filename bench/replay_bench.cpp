// Stored pages: recording a picture-heavy document of 20 pages into the
// page store and playing it back three times (three collated copies)
// through the command player, beside memcpy of the same bytes. The engine
// is a table of entry points that accept every call, so the figures are
// the store's and the player's own: the store file written and read, the
// operands parsed, the image data gathered for the engine. The store
// file's size is the job's peak disk use, shown beside the image bytes the
// pages carry.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/engine/cmd.h"
#include "graphics/engine/eng.h"
#include "sandbox_dir.h"
#include "graphics/stream/strm.h"
#include "vast/platform_testing.h"

namespace {

constexpr int kPages = 20;
constexpr int kCopies = 3;
constexpr int kImagesPerPage = 4;
constexpr WORD kImageSide = 600; // RGB, about 1 MB each
constexpr DWORD kImageBytes = DWORD(kImageSide) * kImageSide * 3;
constexpr DWORD kPiece = 64 * 1024; // image data arrives in pieces

template <typename F> struct Accept;
template <typename R, typename... A> struct Accept<R (*)(A...)> {
    static R Call(A...) { return R{}; }
};

struct Rig {
    std::string root = vastbench::TempDirectory();
    KRFUNCS functions{};
    ENGINECTX context{};
    BYTE colorBlock[256] = {};
    BYTE descriptor[KR_OUTPUTDESCRIPTOR_SIZE] = {};
    JOBSTREAM* stream = nullptr;
    std::vector<BYTE> image;
    int handle = 1;

    Rig() : image(kImageBytes) {
        vast::testing::SetSandboxRoot(root);
#define ACCEPT(name, result, params) functions.name = &Accept<decltype(functions.name)>::Call;
#define PLAIN(name)
        KR_BOUND_EXPORTS(ACCEPT, PLAIN)
#undef ACCEPT
#undef PLAIN
        context.functions = &functions;
        context.handle = &handle;
        context.colorBlock = colorBlock;
        context.outputDescriptor = descriptor;
        for (DWORD i = 0; i < kImageBytes; ++i) {
            image[i] = BYTE(i * 2654435761u >> 24);
        }
        stream = strm_Create(nullptr);
        stream->engine = &context;
        stream->mode = OUTMODE_PRINTER; // where the store returns between pages
    }
    ~Rig() {
        store_Close(stream);
        stream->engine = nullptr;
        strm_Destroy(stream);
    }

    bool RecordPage(WORD page) {
        if (store_BeginPage(stream, page) != 0) {
            return false;
        }
        bool ok = cmd_StartPage(stream, context.pageSetup, descriptor, context.pageBlock) == 0;
        const float axis[6] = {1, 0, 0, 1, 99, 99};
        ok = ok && cmd_SetAxis(stream, axis) == 0 && cmd_SetSolidColor(stream, 2, 4, 0x204080) == 0;
        ok = ok && cmd_DrawRectangle(stream, 10, 10, 4000, 200) == 0;
        for (int k = 0; ok && k < kImagesPerPage; ++k) {
            ENGIMAGEHEADER h{};
            h.x = float(k * 700);
            h.y = 400;
            h.a = h.d = 1;
            h.width = h.height = kImageSide;
            h.image = 1;
            h.colorSpace = 4;
            h.order = 1;
            h.dataDepth = 8;
            h.compression = 1;
            h.imageSize = kImageBytes;
            ok = cmd_DrawImage(stream, &h) == 0;
            for (DWORD at = 0; ok && at < kImageBytes; at += kPiece) {
                const DWORD n = std::min(kPiece, kImageBytes - at);
                ok = cmd_SendImageData(stream, image.data() + at, n) == 0;
            }
        }
        ok = ok && cmd_ShowPage(stream) == 0 && cmd_EndPage(stream) == 0;
        return store_EndPage(stream) == 0 && ok;
    }
    bool Record() {
        store_Close(stream);
        if (store_Open(stream, 0, 116, kPages) != 0) {
            return false;
        }
        for (WORD n = 0; n < kPages; ++n) {
            if (!RecordPage(n)) {
                return false;
            }
        }
        return true;
    }
    bool Replay() {
        BYTE buffer[1024];
        for (int copy = 0; copy < kCopies; ++copy) {
            for (WORD n = 0; n < kPages; ++n) {
                if (store_SelectPage(stream, n) != 0 ||
                    cmd_Replay(stream, sizeof buffer, buffer) != 0) {
                    return false;
                }
                stream->cursor = STORECURSOR{};
            }
        }
        return true;
    }
    double StoreBytes() const {
        return double(tmp_GetSize(&stream->store));
    }
};

constexpr double kMB = 1024.0 * 1024.0;
constexpr double kDocumentImageBytes = double(kPages) * kImagesPerPage * kImageBytes;

void BM_RecordTwentyPages(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        if (!rig.Record()) {
            state.SkipWithError("recording failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * rig.StoreBytes()));
    state.counters["peak_disk_MB"] = rig.StoreBytes() / kMB;
    state.counters["image_data_MB"] = kDocumentImageBytes / kMB;
}
BENCHMARK(BM_RecordTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplayThreeCollatedCopies(benchmark::State& state) {
    Rig rig;
    if (!rig.Record()) {
        state.SkipWithError("recording failed");
        return;
    }
    for (auto _ : state) {
        if (!rig.Replay()) {
            state.SkipWithError("replay failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kCopies * rig.StoreBytes()));
    state.counters["peak_disk_MB"] = rig.StoreBytes() / kMB;
}
BENCHMARK(BM_ReplayThreeCollatedCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

// Yardstick: memcpy of the bytes one replay of the three copies reads.
void BM_MemcpyYardstick(benchmark::State& state) {
    const size_t bytes = size_t(kDocumentImageBytes);
    std::vector<BYTE> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        for (int copy = 0; copy < kCopies; ++copy) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kCopies * bytes));
}
BENCHMARK(BM_MemcpyYardstick)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
