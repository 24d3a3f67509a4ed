// OVRA line code on A4 pages at 600 dpi (4960 x 7016 pixels, colour type 2
// with four bytes a pixel and the object tag coded, as display-list fallback
// pages are written): encode and decode time per pixel and the coded size,
// beside two yardsticks over the same page bytes: a plain memcpy and zstd at
// level 3 (with the bytes of level 19), on the shared page set of
// bench_pages.h.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_pages.h"
#include "ES_Factory.h"
#include "ES_OVRADecoder.h"
#include "ES_Stream.h"
#include "ES_Types.h"
#include "sandbox_dir.h"

namespace {

using namespace benchpages;

// The band output's objects over an output memory, coding into a memory file.
class Coder {
  public:
    // Each coder is handed its own reference on the band store through ES_BandStore_AddRef, so the
    // reference from ES_BandStore_Create stays with this object until the destructor releases it.
    Coder() {
        block_ = std::malloc(kPoolBytes);
        void* address = block_;
        size_t size = kPoolBytes;
        memory_ = SYS_CreateOutputMemory(&address, &size, 1, vastbench::TempDirectory().c_str());
        const ES_StageInfo needs = {0, 0, 8, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(memory_, kWidth, kHeight, 4, &needs);
        // The capacity is derived from the store's pitch, so the store has to be created before
        // either stream; writer and reader get the same figure.
        const int32_t capacity = 2 * store_->pitch * 4;
        out_ = ES_CreateStream(ES_STREAM_FILE_WRITER, capacity, 4, nullptr, memory_);
        in_ = ES_CreateStream(ES_STREAM_FILE_READER, capacity, 4, nullptr, memory_);
        encoder_ = ES_CreateEncoder(ES_ENCODER_OVRA, 0, 1, 8, 0xFF, &kFormat, 8, 0xFF, &kFormat,
                                    ES_BandStore_AddRef(store_), out_, 0, memory_);
        decoder_ = ES_OVRADecoder_Create(8, 0xFF, &kFormat, 8, 0xFF, &kFormat,
                                         ES_BandStore_AddRef(store_), in_, nullptr, memory_);
        // The coded page goes to an anonymous file in memory, which keeps disk speed out of the
        // timings. Writer and reader share this one descriptor and so also its offset.
        fd_ = memfd_create("ovra", 0);
    }
    // Teardown runs against the order of construction: the coders go before the streams and the
    // store they were given, the output memory after everything created from it, and the malloc
    // block under it last.
    ~Coder() {
        ::close(fd_);
        decoder_->Destroy(decoder_);
        encoder_->Destroy(encoder_);
        in_->Destroy(in_);
        out_->Destroy(out_);
        ES_BandStore_Release(store_);
        SYS_DestroyOutputMemory(memory_);
        std::free(block_);
    }
    bool Ready() const { return decoder_ != nullptr && encoder_ != nullptr && fd_ >= 0; }

    // The coded size, or -1.
    int Encode(const Page& page) {
        // ftruncate empties the file but leaves its offset alone, so the seek is needed too;
        // otherwise a write at the old offset would leave a run of zeros in front of the new code.
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 ||
            out_->Open(out_, nullptr, 0, ES_STREAM_WRITING, fd_) != 0) {
            return -1;
        }
        encoder_->StartPage(encoder_, 0, nullptr);
        if (encoder_->StartRaster(encoder_, kWidth, kHeight, &kFormat) != 0) {
            return -1;
        }
        // Each page line is written into a line taken from the same store the encoder refers to,
        // then handed over with PutLine before the next one is fetched.
        for (const std::vector<ES_Edge>& spans : page.lines) {
            ES_Line* line = ES_BandStore_GetLine(store_);
            // The copy has no bound of its own: the store's line must have room for all the spans
            // of the page line.
            std::memcpy(line->edges, spans.data(), spans.size() * sizeof(ES_Edge));
            line->edgeCount = int32_t(spans.size());
            // The mode starts at 0 and is raised only by a raster span: 1 when that span is the
            // whole line, 2 when it shares the line. One raster span gives 1; three spans with one
            // raster among them give 2.
            line->rasterMode = 0;
            for (const ES_Edge& e : spans) {
                if (e.flags & ES_FLAG_RASTER) {
                    line->rasterMode = spans.size() == 1 ? 1 : 2;
                }
            }
            if (encoder_->PutLine(encoder_, line) != 0) {
                return -1;
            }
        }
        // The size is taken from FinishRaster before the page is closed, and callers read a
        // negative value as failure.
        const int n = encoder_->FinishRaster(encoder_);
        encoder_->EndPage(encoder_, 0);
        return n;
    }

    // Decodes the page coded last; false on any failure.
    bool Decode() {
        // Encoding or an earlier decode may have moved the shared offset, so it is set back to 0.
        // The file is not truncated, which lets one coded page be decoded again and again.
        if (::lseek(fd_, 0, SEEK_SET) != 0 ||
            in_->Open(in_, nullptr, 0, ES_STREAM_READING, fd_) != 0) {
            return false;
        }
        decoder_->StartPage(decoder_, 0, nullptr);
        if (decoder_->StartRaster(decoder_, kWidth, kHeight, &kFormat) != 0) {
            return false;
        }
        // Every line is returned before the next is requested. The pixels are not compared with
        // the page, so success means only that all the lines arrived and the raster finished.
        for (int y = 0; y < kHeight; ++y) {
            ES_Line* line = decoder_->GetLine(decoder_);
            if (line == nullptr) {
                return false;
            }
            decoder_->PutLine(decoder_, line);
        }
        // The result is held back so that EndPage still runs when finishing fails.
        const bool ok = decoder_->FinishRaster(decoder_) == 0;
        decoder_->EndPage(decoder_, 0);
        return ok;
    }

  private:
    // 64 MiB is under half of the raw page (4960 x 7016 x 4 = 139,197,440 bytes), so the pool
    // could not hold a whole page of pixels.
    static constexpr size_t kPoolBytes = 64u << 20;
    // Both sides of both coders and both StartRaster calls use this one format, so a page is
    // decoded in the format it was coded from.
    static constexpr ES_PixelFormat kFormat = {2, 4, 2, 1};
    void* block_ = nullptr;
    SYS_OutputMemory* memory_ = nullptr;
    ES_BandStore* store_ = nullptr;
    ES_Stream* out_ = nullptr;
    ES_Stream* in_ = nullptr;
    ES_Stage* encoder_ = nullptr;
    ES_Stage* decoder_ = nullptr;
    int fd_ = -1;
};

// Page and coder are built before the loop; the timing covers Encode alone, including its emptying
// and reopening of the file.
void BM_OvraEncode(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    Coder coder;
    if (!coder.Ready()) {
        state.SkipWithError("coder not created");
        return;
    }
    int bytes = 0;
    for (auto _ : state) {
        bytes = coder.Encode(page);
        if (bytes < 0) {
            state.SkipWithError("encoding failed");
            return;
        }
    }
    state.counters["bytes"] = bytes;
    PerPixel(state);
}

void BM_OvraDecode(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    Coder coder;
    // The page is coded once, outside the timing. A coder that is not ready gives -1 without
    // Encode being called, so both failures take the same exit.
    const int bytes = coder.Ready() ? coder.Encode(page) : -1;
    if (bytes < 0) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        if (!coder.Decode()) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["bytes"] = bytes;
    PerPixel(state);
}

void BM_Memcpy(benchmark::State& state, PageKind kind) {
    MemcpyPage(state, kind);
}

void BM_Zstd3(benchmark::State& state, PageKind kind) {
    ZstdPage(state, kind, true);
}

// The last entry has no semicolon because each use supplies it. Grouping by page keeps the four
// benchmarks of one page next to each other, so GetPage need not switch pages between them.
#define PAGE_BENCHMARKS(name, kind)                                                                \
    BENCHMARK_CAPTURE(BM_OvraEncode, name, kind)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_OvraDecode, name, kind)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_Memcpy, name, kind)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM_Zstd3, name, kind)->Unit(benchmark::kMillisecond)

PAGE_BENCHMARKS(blank, kBlank);
PAGE_BENCHMARKS(text, kText);
PAGE_BENCHMARKS(mixed, kMixed);
PAGE_BENCHMARKS(photo, kPhoto);
PAGE_BENCHMARKS(noise, kNoise);
PAGE_BENCHMARKS(vector, kVector);

} // namespace
