// The line codec against the printer's own page code: a colour page that the
// printer sink's OVRA2 encoder wrote into a KRNV job decodes with
// `ovra::CoreDec` (32 bits, referers 1, 129, 128, 130, 131, initial 255,
// tables 1, 1, 5, five streams) to the pixels the job-stream reader gives.
//
// The printer puts component j in code stream j + 1; the codec's unit bytes
// 0..3 live in streams 2, 3, 4, 1. So the codec sees each pixel rotated:
// its bytes are components 1, 2, 3, 0.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ES_EdgeSink2Mgr.h"
#include "PrinterRig.h"
#include "RandomLines.h"
#include "band_test_support.h"
#include "codec_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LineModel;
using enginetest::PageBuilder;

BOOL NoWriter(HANDLE, LPVOID, DWORD, LPDWORD) {
    return FALSE;
}

// A printer pixel (component j in byte j) as the codec's unit holds it.
uint32_t CodecUnit(uint32_t printer) {
    return (printer >> 8) | (printer << 24);
}

// The decoder set-up of a four-component printer page.
ovra::Info PrinterPageInfo(int32_t width, int32_t height) {
    ovra::Info info;
    info.set_image(width, height, 32);
    info.set_referers({1, 129, 128, 130, 131});
    info.set_initial(255);
    info.set_tables(1, 1, 5);
    info.set_multi_stream();
    return info;
}

class PrinterPage : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        ASSERT_TRUE(sets_.Create(pool_, Root() + "/streams"));
        output_.ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return NoWriter; };
        host_ = enginetest::LimitHost();
        enginetest::SetPageLimit(32);
        const ES_EdgeSinkSettings sink = enginetest::PrinterSinkSettings();
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        manager_ = ES_EdgeSink2Mgr_Create(kMaxWidth, 100, 4, 600, 600, &sink, &fmt,
                                          ENG_DefaultEncoderConfig(0x2001), sets_.WriterA(),
                                          sets_.ReaderA(), sets_.WriterB(), sets_.ReaderB(), 0,
                                          &output_.ops, pool_, &host_);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        if (manager_ != nullptr) {
            ES_EdgeSink2Mgr_Destroy(manager_);
        }
        sets_.Destroy();
        BandTest::TearDown();
    }
    // One colour page whose lines `fill` builds; the first failing result.
    int ColourPage(int32_t width, int32_t height,
                   const std::function<void(int32_t, ES_Line*)>& fill) {
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(manager_);
        ES_PageRecord record = enginetest::A4PageRecord();
        int r = ES_EdgeSink2Mgr_StartPage(manager_, 0, &record);
        const int32_t none = -1;
        int32_t output[2] = {7, 0};
        if (r == 0) {
            r = ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &colourFormat_, &none,
                                           output, nullptr);
        }
        for (int32_t y = 0; r == 0 && y < height; ++y) {
            ES_Line* line = ES_Distributor_GetLine(d);
            if (line == nullptr) {
                return -1;
            }
            fill(y, line);
            r = ES_Distributor_PutLine(d);
        }
        if (r == 0) {
            r = ES_Distributor_FinishRaster(d);
        }
        const int end = ES_EdgeSink2Mgr_EndPage(manager_, 0);
        return r != 0 ? r : end;
    }

    static constexpr int32_t kMaxWidth = 400;
    enginetest::StreamSets sets_;
    enginetest::RecordingOutput output_;
    SIF_ResourceHost host_{};
    ES_EdgeSink2Mgr* manager_ = nullptr;
    ES_PixelFormat colourFormat_ = {4, 4, 1, 3};
};

} // namespace

// Random pages (solid spans, noise, gradients, lines repeated from above,
// long flat stretches) of several widths: both readers give the same
// pixels, the codec's rotated, and the codec finds the end of every stream.
TEST_F(PrinterPage, CodecDecodesThePrinterCodeLikeTheJobReader) {
    struct Case {
        int32_t width, height;
        uint32_t seed;
    } cases[] = {{123, 17, 1},
                 {kMaxWidth, 31, 2},
                 {1, 6, 3},
                 {257, 12, 4},
                 {kMaxWidth, 50, 0}}; // seed 0: one colour, a run past 17,057 pixels
    int32_t job = 3;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &job, 0), 0);
    for (const Case& c : cases) {
        PageBuilder builder(c.width, 4, true, c.seed);
        LineModel model;
        ASSERT_EQ(ColourPage(c.width, c.height,
                             [&](int32_t, ES_Line* l) {
                                 if (c.seed != 0) {
                                     builder.Fill(l, &model);
                                     return;
                                 }
                                 l->edgeCount = 1;
                                 l->rasterMode = 0;
                                 l->edges[0] = {0, 0, int16_t(c.width - 1), {{1, 2, 3, 4}}};
                             }),
                  0);
    }
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);

    const krnv::Job parsed = krnv::Parse(output_.bytes);
    ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
    ASSERT_EQ(parsed.pages.size(), std::size(cases));
    for (const krnv::Page& page : parsed.pages) {
        SCOPED_TRACE(page.number);
        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(page, &image, &error)) << error;
        ASSERT_EQ(image.components, 4);

        codec_test::Streams streams;
        ASSERT_EQ(page.streams.size(), size_t(ovra::kStreams));
        for (int k = 0; k < ovra::kStreams; ++k) {
            streams[size_t(k)] = page.streams[size_t(k)];
        }
        const codec_test::DecodeResult d = codec_test::DecodeStreams(
            PrinterPageInfo(image.width, image.height), streams, image.height);
        ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
        ASSERT_GE(d.terminated, 0);
        ASSERT_EQ(d.pixels.size(), size_t(image.width) * size_t(image.height) * 4);
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                uint32_t unit;
                const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
                std::memcpy(&unit, d.pixels.data() + at, 4);
                ASSERT_EQ(unit, CodecUnit(image.At(x, y))) << "x " << x << " y " << y;
            }
        }
    }
}
