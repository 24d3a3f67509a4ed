// The printer's band output of the benchmarks' A4 pages as the engine
// context builds it, writing into a writer that only counts: the printer
// sink (optionally with its image filters) or a page formatter, with the
// OVRA2 or LRLE2 line encoder, its stream files in a temporary folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ES_EdgeSink2Mgr.h"
#include "ENG_Settings.h"
#include "PrinterRig.h"
#include "bench_pages.h"
#include "sandbox_dir.h"

namespace benchpages {

// Bytes the printer paths' writer was given, over all of them.
inline uint64_t gPrinterBytes = 0;

// With VAST_BENCH_HASH set in the environment the writer also hashes what it
// is given (32-bit FNV-1a, so that a benchmark counter holds it exactly):
// a check that a faster path sends the same bytes. Off by default, so that
// timing sees only the count.
inline const bool gHashPrinterBytes = std::getenv("VAST_BENCH_HASH") != nullptr;
inline uint32_t gPrinterHash = 2166136261u;

inline BOOL CountingWriter(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
    gPrinterBytes += length;
    if (gHashPrinterBytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (DWORD i = 0; i < length; ++i) {
            gPrinterHash = (gPrinterHash ^ p[i]) * 16777619u;
        }
    }
    *written = length;
    return TRUE;
}

// The printer's band output as the engine context builds it, writing into a
// writer that only counts.
class PrinterPath {
  public:
    // The printer sink by default, with the image filters named (their
    // parameter blocks read through `filterBlock`); else a page formatter of
    // `sinkType` with its encoder and the code-stream layout.
    explicit PrinterPath(const std::vector<uint32_t>& filters = {}, uint32_t sinkType = 0x6200,
                         uint32_t layout = 5,
                         void* (*filterBlock)(int32_t category, int32_t index) = nullptr) {
        block_ = std::malloc(kPoolBytes);
        void* address = block_;
        size_t size = kPoolBytes;
        const std::string dir = vastbench::TempDirectory();
        memory_ = SYS_CreateOutputMemory(&address, &size, 1, dir.c_str());
        if (memory_ == nullptr || !sets_.Create(memory_, dir)) {
            return;
        }
        output_ = ENG_SpoolOutput_Create(CountingWriter, nullptr, 5, memory_);
        host_ = enginetest::LimitHost();
        if (filterBlock != nullptr) {
            host_.getBuffer = filterBlock;
        }
        enginetest::SetPageLimit(1024); // no re-encoding
        ES_EdgeSinkSettings sink = enginetest::PrinterSinkSettings();
        sink.host = &host_; // the filters read their blocks through it
        // The graphics library's filter parameters.
        for (size_t i = 0; i < filters.size(); ++i) {
            sink.filterTypes[i] = filters[i];
            sink.filterParams[i] = filters[i] == 0x3004 ? 0x104 : filters[i] == 0x3003 ? 35 : 1;
        }
        if (sinkType != 0x6200) {
            sink.sinkType = sinkType;
            sink.encoderType = sinkType == 0x6100 ? 0x2001 : 0x2002;
            sink.layout = layout;
        }
        ES_EdgeSinkSettings formatter;
        ENG_DefaultFormatterSettings(&formatter);
        manager_ = ES_EdgeSink2Mgr_Create(kWidth, kHeight, 4, 600, 600, &sink, &formatter,
                                          ENG_EncoderParameters(sink.encoderType),
                                          sets_.WriterA(), sets_.ReaderA(), sets_.WriterB(),
                                          sets_.ReaderB(), 0, output_, memory_, &host_);
        if (manager_ != nullptr) {
            int32_t job = 0;
            ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
        }
    }
    ~PrinterPath() {
        if (manager_ != nullptr) {
            ES_EdgeSink2Mgr_EndJob(manager_, 0);
            ES_EdgeSink2Mgr_Destroy(manager_);
        }
        sets_.Destroy();
        if (output_ != nullptr) {
            output_->Destroy(output_);
        }
        if (memory_ != nullptr) {
            SYS_DestroyOutputMemory(memory_);
        }
        std::free(block_);
    }
    PrinterPath(const PrinterPath&) = delete;
    PrinterPath& operator=(const PrinterPath&) = delete;
    bool Ready() const { return manager_ != nullptr; }

    // Bytes sent for the page, or -1. With hashing on, `gPrinterHash` is the
    // hash of this page's bytes alone.
    int64_t Send(const Page& page) {
        const uint64_t before = gPrinterBytes;
        gPrinterHash = 2166136261u;
        const ES_PageRecord record = enginetest::A4PageRecord();
        if (ES_EdgeSink2Mgr_StartPage(manager_, 0, &record) != 0) {
            return -1;
        }
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(manager_);
        static constexpr ES_PixelFormat kFormat = {4, 4, 1, 3};
        const int32_t none = -1;
        int32_t output[2] = {-1, 0};
        if (ES_Distributor_StartRaster(d, 0, nullptr, 0, kWidth, kHeight, &kFormat, &none, output,
                                       nullptr) != 0) {
            return -1;
        }
        for (const std::vector<ES_Edge>& spans : page.lines) {
            ES_Line* line = ES_Distributor_GetLine(d);
            if (line == nullptr) {
                return -1;
            }
            FillLine(line, spans);
            if (ES_Distributor_PutLine(d) != 0) {
                return -1;
            }
        }
        const int r = ES_Distributor_FinishRaster(d);
        ES_EdgeSink2Mgr_EndPage(manager_, 0);
        return r == 0 ? int64_t(gPrinterBytes - before) : -1;
    }

  private:
    static constexpr size_t kPoolBytes = 64u << 20;
    void* block_ = nullptr;
    SYS_OutputMemory* memory_ = nullptr;
    enginetest::StreamSets sets_;
    ENG_OutputObject* output_ = nullptr;
    SIF_ResourceHost host_{};
    ES_EdgeSink2Mgr* manager_ = nullptr;
};

} // namespace benchpages
