// The OVRA2 and LRLE2 page formatters (sink types 0x6100, 0x6101) with the
// engine's stream files and its real output objects: page headers and the
// streams that carry them, stream names, the log lines, refusals, a failed
// header write, and pages written through spool output and named output
// that decode back with krnv and the test's LRLE2 decoder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ES_EdgeSink2Formatter.h"
#include "ES_EdgeSink2Mgr.h"
#include "EngineBlocks.h"
#include "LogCapture.h"
#include "Lrle2Decoder.h"
#include "MemoryStreams.h"
#include "PrinterRig.h"
#include "RandomLines.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LineModel;
using enginetest::PageBuilder;

constexpr ES_OVRA2PredictorConfig kConfigs[2] = {{1, 8, {31, 31, 3, 31}, 0x80000000u},
                                                 {1, 1, {31, 31, 3, 31}, 0x80000000u}};

class Formatters : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        const ES_StageInfo r = {1, 0, 6, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(pool_, 640, 200, 4, &r);
        ASSERT_NE(store_, nullptr);
        ASSERT_TRUE(sets_.Create(pool_, Root() + "/streams", 5));
    }
    void TearDown() override {
        if (sink_ != nullptr) {
            EXPECT_EQ(sink_->Destroy(sink_), 0);
        }
        if (output_ != nullptr) {
            output_->Destroy(output_);
        }
        sets_.Destroy();
        ES_BandStore_Release(store_);
        BandTest::TearDown();
    }
    // A formatter of `type` with the second format set `format` and depth
    // byte `depth`, writing to named output (`base`) or spool output into
    // the file `base`.
    ES_EdgeSink* Make(uint32_t type, uint32_t layout, ES_PixelFormat format, uint32_t depth,
                      bool named, const std::string& base, ENG_StreamSet* writer = nullptr) {
        ES_EdgeSinkSettings s{};
        s.sinkType = type;
        s.encoderType = type == 0x6100 ? 0x2001 : 0x2002;
        s.layout = layout;
        s.first = {8, 0, {1, 1, 0, 0}};
        s.second = {8, depth, format};
        if (named) {
            output_ = ENG_NamedOutput_Create(nullptr, INVALID_HANDLE_VALUE, 5, base.c_str(), pool_);
        } else {
            fd_ = ::open(base.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            output_ = ENG_SpoolOutput_Create(ENG_WriteFile, HANDLE(intptr_t(fd_)), 5, pool_);
        }
        ES_BandStore_AddRef(store_);
        const ES_EdgeSink2Args args = {store_,  600,
                                       600,     kConfigs,
                                       writer != nullptr ? writer : sets_.WriterA(),
                                       sets_.ReaderA(),
                                       sets_.WriterB(),
                                       sets_.ReaderB(),
                                       0,       output_,
                                       SIF_GetTagToLevelTable(),
                                       SIF_GetLevelToTagTable(),
                                       pool_,   nullptr};
        sink_ = ES_EdgeSink2_CreateSink(&s, &args);
        if (sink_ == nullptr) {
            ES_BandStore_Release(store_);
        }
        return sink_;
    }
    // One page of random lines with the second format set; the result of
    // StartRaster if it fails, else of FinishRaster.
    int Page(int32_t w, int32_t h, const ES_PixelFormat& format, std::vector<LineModel>* models,
             uint32_t seed = 3) {
        const ES_PageRecord record = enginetest::A4PageRecord();
        EXPECT_EQ(sink_->StartJob(sink_, nullptr, 0), 0);
        EXPECT_EQ(sink_->StartPage(sink_, 0, &record), 0);
        const int32_t none = -1;
        int32_t out[2] = {-1, 0};
        int r = sink_->StartRaster(sink_, nullptr, 0, w, h, &format, &none, out, nullptr);
        if (r != 0) {
            sink_->EndPage(sink_, 0);
            return r;
        }
        PageBuilder builder(w, 4, true, seed);
        models->assign(size_t(h), {});
        for (int32_t y = 0; y < h; ++y) {
            ES_Line* line = sink_->GetLine(sink_);
            EXPECT_NE(line, nullptr);
            builder.Fill(line, &(*models)[size_t(y)]);
            EXPECT_EQ(sink_->PutLine(sink_, line), 0);
        }
        r = sink_->FinishRaster(sink_);
        sink_->EndPage(sink_, 0);
        return r;
    }
    static std::vector<uint8_t> Read(const std::string& path) {
        return engine_test::ReadFile(path);
    }

    ES_BandStore* store_ = nullptr;
    enginetest::StreamSets sets_;
    ENG_OutputObject* output_ = nullptr;
    ES_EdgeSink* sink_ = nullptr;
    int fd_ = -1;
};

std::vector<uint8_t> Head(const std::vector<uint8_t>& s, size_t n = 16) {
    return std::vector<uint8_t>(s.begin(), s.begin() + std::ptrdiff_t(std::min(n, s.size())));
}
std::vector<uint8_t> Tail(const std::vector<uint8_t>& s, size_t from) {
    return std::vector<uint8_t>(s.begin() + std::ptrdiff_t(std::min(from, s.size())), s.end());
}

} // namespace

// OVRA2, layout 1, colour type 2 with depth byte 8: one stream "page.ovt"
// that starts with the header and decodes to the page's bytes 0..2 (the
// extra byte last, coded as a difference after them).
TEST_F(Formatters, OvraPixelInterleaveNamedOutput) {
    enginetest::LogCapture log;
    const std::string base = Root() + "/out/page";
    std::filesystem::create_directories(Root() + "/out");
    const ES_PixelFormat format = {2, 4, 2, 0};
    ASSERT_NE(Make(0x6100, 1, format, 8, true, base), nullptr);
    std::vector<LineModel> models;
    ASSERT_EQ(Page(600, 100, format, &models), 0);
    const std::vector<uint8_t> s = Read(base + ".ovt");
    EXPECT_EQ(Head(s), (std::vector<uint8_t>{0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0x02, 0x58, 0, 0, 0,
                                             0x64, 0, 0, 0, 0x20}));
    krnv::CodeForm form;
    form.layout = 1;
    form.components = 3;
    form.extraValue = 1;
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::Decode({Tail(s, 16)}, 600, 100, form, &image, &error)) << error;
    for (int32_t y = 0; y < 100; ++y) {
        for (int32_t x = 1; x < 600; ++x) {
            ASSERT_EQ(image.At(x, y) & 0xFFFFFF, models[size_t(y)].values[size_t(x)] & 0xFFFFFF)
                << x << ", " << y;
        }
    }
    EXPECT_TRUE(log.Contains("Page(0), OVRA2(0), " + std::to_string(s.size()) + " byte\n"));
}

// LRLE2, layout 5, colour type 4 through spool output: the header stands at
// the start of stream 0 only; the five streams follow each other in the job
// and decode back exactly. Named, the files are ".i", ".0" .. ".3".
TEST_F(Formatters, LrleSymbolSeparation) {
    enginetest::LogCapture log;
    const ES_PixelFormat format = {4, 4, 1, 3};
    const std::string job = Root() + "/job.bin";
    ASSERT_NE(Make(0x6101, 5, format, 0, false, job), nullptr);
    std::vector<LineModel> models;
    ASSERT_EQ(Page(300, 40, format, &models, 7), 0);
    std::vector<std::vector<uint8_t>> streams;
    size_t total = 0;
    for (int i = 0; i < 5; ++i) {
        streams.push_back(sets_.Contents(0, i));
        total += streams.back().size();
        EXPECT_TRUE(log.Contains("Page(0), LRLE2(" + std::to_string(i) + "), " +
                                 std::to_string(streams.back().size()) + " byte\n"));
    }
    std::vector<uint8_t> joined;
    for (const auto& s : streams) {
        joined.insert(joined.end(), s.begin(), s.end());
    }
    EXPECT_EQ(Read(job), joined);
    EXPECT_EQ(Head(streams[0]),
              (std::vector<uint8_t>{0, 0, 1, 0x2C, 0, 0, 0, 40, 0, 0, 0, 8, 0, 0, 0, 0}));
    streams[0] = Tail(streams[0], 16);
    enginetest::Lrle2Form form;
    form.layout = 5;
    std::vector<uint32_t> pixels;
    std::string error;
    ASSERT_TRUE(enginetest::Lrle2Decode(streams, 300, 40, form, &pixels, &error)) << error;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
            ASSERT_EQ(pixels[size_t(y) * 300 + size_t(x)], models[size_t(y)].values[size_t(x)]);
        }
    }
    EXPECT_GT(total, 16u);

    // The same page named: one file per stream.
    sink_->Destroy(sink_);
    output_->Destroy(output_);
    ::close(fd_);
    const std::string base = Root() + "/named/p";
    std::filesystem::create_directories(Root() + "/named");
    ASSERT_NE(Make(0x6101, 5, format, 0, true, base), nullptr);
    ASSERT_EQ(Page(300, 40, format, &models, 7), 0);
    for (const char* ext : {".i", ".0", ".1", ".2", ".3"}) {
        EXPECT_TRUE(std::filesystem::exists(base + ext)) << ext;
    }
    EXPECT_EQ(Read(base + ".i"), streams.empty() ? joined : Head(joined, Read(base + ".i").size()));
}

// OVRA2 layout 5 writes no header; layout 4 heads every plane and names them
// by the component order; both decode back.
TEST_F(Formatters, OvraLayoutsFiveAndFour) {
    const ES_PixelFormat format = {4, 4, 1, 2};
    ASSERT_NE(Make(0x6100, 5, format, 0, false, Root() + "/job5.bin"), nullptr);
    std::vector<LineModel> models;
    ASSERT_EQ(Page(200, 30, format, &models), 0);
    std::vector<std::vector<uint8_t>> streams;
    for (int i = 0; i < 5; ++i) {
        streams.push_back(sets_.Contents(0, i));
    }
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::Decode(streams, 200, 30, krnv::CodeForm{}, &image, &error)) << error;
    sink_->Destroy(sink_);
    output_->Destroy(output_);
    ::close(fd_);

    const std::string base = Root() + "/planes/p";
    std::filesystem::create_directories(Root() + "/planes");
    ASSERT_NE(Make(0x6100, 4, format, 0, true, base), nullptr);
    ASSERT_EQ(Page(200, 30, format, &models), 0);
    streams.clear();
    for (const char* plane : {"_k", "_y", "_m", "_c"}) {
        const std::vector<uint8_t> s = Read(base + plane + ".ov2");
        ASSERT_GE(s.size(), 16u) << plane;
        EXPECT_EQ(Head(s), (std::vector<uint8_t>{0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, 200, 0, 0, 0,
                                                 30, 0, 0, 0, 8}));
        streams.push_back(Tail(s, 16));
    }
    krnv::CodeForm form;
    form.layout = 4;
    form.background = 0;
    ASSERT_TRUE(krnv::Decode(streams, 200, 30, form, &image, &error)) << error;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 1; x < 200; ++x) {
            ASSERT_EQ(image.At(x, y), models[size_t(y)].values[size_t(x)]) << x << ", " << y;
        }
    }
}

// Settings the formatters refuse, pages they refuse, and a header that
// cannot be written.
TEST_F(Formatters, Refusals) {
    enginetest::LogCapture log;
    const std::string job = Root() + "/job.bin";
    // OVRA2 formatter with the LRLE2 encoder's settings type: a bad block.
    ES_EdgeSinkSettings s{};
    s.sinkType = 0x6100;
    s.encoderType = 0x2002;
    s.first = s.second = {8, 0, {1, 1, 0, 0}};
    ES_BandStore_AddRef(store_);
    const ES_EdgeSink2Args args = {store_, 600, 600, kConfigs, sets_.WriterA(), sets_.ReaderA(),
                                   nullptr, nullptr, 0, nullptr, SIF_GetTagToLevelTable(),
                                   SIF_GetLevelToTagTable(), pool_, nullptr};
    EXPECT_EQ(ES_EdgeSink2_CreateSink(&s, &args), nullptr);
    ES_BandStore_Release(store_);
    EXPECT_TRUE(log.Contains("Fatal Error at EdgeSink2/Formatter2/src/ES_EdgeSink2OVRA"));

    std::vector<LineModel> models;
    // Depth byte 255: no header exists; colour type 2 with plane interleave.
    ASSERT_NE(Make(0x6101, 1, {2, 4, 2, 0}, 255, false, job), nullptr);
    EXPECT_EQ(Page(50, 4, {2, 4, 2, 0}, &models), -1);
    sink_->Destroy(sink_);
    output_->Destroy(output_);
    ::close(fd_);
    ASSERT_NE(Make(0x6100, 4, {2, 4, 2, 0}, 0, false, job), nullptr);
    EXPECT_EQ(Page(50, 4, {2, 4, 2, 0}, &models), 1);
    // StartRaster before StartPage.
    const int32_t none = -1;
    int32_t out[2] = {-1, 0};
    const ES_PixelFormat f = {2, 4, 2, 0};
    EXPECT_EQ(sink_->StartRaster(sink_, nullptr, 0, 50, 4, &f, &none, out, nullptr), -1);
    sink_->Destroy(sink_);
    output_->Destroy(output_);
    ::close(fd_);

    // A header write that fails fails the page at StartRaster.
    enginetest::MemoryStreamSet memory;
    memory.failStream = 0;
    memory.failAfter = 0;
    ASSERT_NE(Make(0x6100, 1, {4, 4, 1, 3}, 0, false, job, memory.Set()), nullptr);
    EXPECT_EQ(Page(50, 4, {4, 4, 1, 3}, &models), -1);
    EXPECT_TRUE(log.Contains("Fatal Error at EdgeSink2/Formatter2/src/ES_EdgeSink2OVRA"));
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
}
