// The OVRA2 and LRLE2 page formatters (EdgeSink types 0x6100 and 0x6101)
// behind the exported interface: one colour page drawn with KR_* calls
// (fills, an RGB gradient, RGB noise enlarged) goes out through each
// formatter in each layout to named output, and in layout 1 to a spool
// file. Every page read back (the headers checked, the OVRA2 code decoded
// with krnv, the LRLE2 code with the test's own decoder) equals the same
// page printed through the printer sink and decoded from its KRNV job.
// (Spooled layouts 4 and 5 carry no stream sizes, so they cannot be split
// into their streams and are not read back; docs/krnv.md.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "Lrle2Decoder.h"
#include "krnv.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 120;

struct Box {
    float x0, y0, x1, y1;
    uint8_t bgr[3];
};
const Box kBoxes[] = {
    {10, 10, 90, 60, {20, 20, 230}},
    {100, 10, 180, 60, {40, 200, 20}},
    {190, 10, 310, 50, {220, 60, 30}},
};

// One output form of the page: formatter, layout and where it goes.
struct Form {
    uint32_t sinkType;
    uint32_t layout;
    bool named;
};

std::string Name(const Form& f) {
    return std::string(f.sinkType == 0x6100 ? "OVRA2" : "LRLE2") + " layout " +
           std::to_string(f.layout) + (f.named ? " named" : " spooled");
}

std::vector<uint8_t> BigEndianWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        out.insert(out.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    }
    return out;
}

class KrPageFormatters : public engine_test::KrTest {
  protected:
    // Draws the page through a fresh engine whose sink the test set up;
    // `base` is the page's output base name for named output.
    void DrawPage(const std::string& base) {
        engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
        // A colour page as the graphics library sends it: render set B, four
        // components.
        engine_test::UseDriverPageColour(vast::testing::kDriverColourPage, &page.info,
                                         blocks->colour.get());
        KR_OutputDescriptor pageOutput = blocks->output;
        if (!base.empty()) {
            std::memset(pageOutput.filePath, 0, sizeof(pageOutput.filePath));
            std::strncpy(pageOutput.filePath, base.c_str(), sizeof(pageOutput.filePath) - 1);
        }
        ASSERT_NE(Initialize(), nullptr);
        ASSERT_EQ(KR_StartJob(handle, 0), 0);
        ASSERT_EQ(KR_StartPage(handle, &page.info, &pageOutput, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        for (const Box& b : kBoxes) {
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, b.bgr), 0);
            ASSERT_EQ(KR_DrawRectangle(handle, b.x0, b.y0, b.x1, b.y1, 1), 0);
        }
        std::vector<uint8_t> gradient, noise;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                gradient.insert(gradient.end(),
                                {uint8_t(255 - 3 * x), uint8_t(6 * y), uint8_t(4 * x)});
            }
        }
        std::mt19937 rng(7);
        for (int i = 0; i < 20 * 12; ++i) {
            const uint32_t v = rng();
            noise.insert(noise.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
        }
        for (const auto& [x, y, w, h, m, pixels] :
             {std::tuple{20.0f, 70.0f, 60, 40, 1.0f, gradient},
              std::tuple{150.0f, 65.0f, 20, 12, 0.25f, noise}}) {
            ASSERT_EQ(KR_DrawImage(handle, x, y, m, 0, 0, m, 0, 0, w, h, 0, 0, 0, 1, 4, 8, 0, 0,
                                   nullptr, 1, 8, 1, uint32_t(pixels.size()), nullptr,
                                   pixels.data(), nullptr),
                      0);
        }
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
        ASSERT_EQ(KR_EndJob(handle), 0);
        ASSERT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;
    }

    // The page as the printer sink sends it, decoded by the job reader.
    void PrinterPage(krnv::Image* image) {
        engine_test::UsePrinterSink(&blocks->sink);
        DrawPage("");
        const krnv::Job job = krnv::Parse(engine_test::ReadFile(Out()));
        ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
        ASSERT_EQ(job.pages.size(), 1u);
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[0], image, &error)) << error;
        ASSERT_EQ(image->width, kWidth);
        ASSERT_EQ(image->height, kHeight);
        ::unlink(Out().c_str());
    }

    // Sets the engine's blocks for a formatter: its type and encoder, the
    // layout, and named output (no output file at initialisation) or a
    // spool file.
    void UseFormatter(const Form& f) {
        KR_EdgeSinkParameter& s = blocks->sink;
        engine_test::UsePrinterSink(&s);
        s.edgeSinkType = f.sinkType;
        s.encoderType = f.sinkType == 0x6100 ? 0x2001 : 0x2002;
        s.layout = f.layout;
        std::memset(blocks->output.filePath, 0, sizeof(blocks->output.filePath));
        if (!f.named) {
            std::strncpy(blocks->output.filePath, Out().c_str(),
                         sizeof(blocks->output.filePath) - 1);
        }
    }
};

// The bytes after a 16-byte header, which must equal `header`.
std::vector<uint8_t> AfterHeader(const std::vector<uint8_t>& s, const std::vector<uint8_t>& header,
                                 const std::string& what) {
    EXPECT_GE(s.size(), header.size()) << what;
    if (s.size() < header.size()) {
        return {};
    }
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + std::ptrdiff_t(header.size())), header)
        << what;
    return std::vector<uint8_t>(s.begin() + std::ptrdiff_t(header.size()), s.end());
}

} // namespace

TEST_F(KrPageFormatters, EveryLayoutReadsBackAsThePrintedPage) {
    krnv::Image printed;
    ASSERT_NO_FATAL_FAILURE(PrinterPage(&printed));
    size_t inked = 0;
    for (uint32_t v : printed.pixels) {
        inked += v != 0;
    }
    ASSERT_GT(inked, printed.pixels.size() / 4) << "the page holds what was drawn";

    const std::string folder = Root() + "/c/out";
    ASSERT_EQ(::mkdir((Root() + "/c").c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const Form forms[] = {{0x6100, 1, true},  {0x6100, 4, true}, {0x6100, 5, true},
                          {0x6100, 1, false}, {0x6101, 1, true}, {0x6101, 4, true},
                          {0x6101, 5, true},  {0x6101, 1, false}};
    // The planes of colour type 4 in component order 3: K, C, M, Y.
    const char* const planes[4] = {"_k", "_c", "_m", "_y"};
    const char* const parts[5] = {".i", ".0", ".1", ".2", ".3"};
    int n = 0;
    for (const Form& f : forms) {
        SCOPED_TRACE(Name(f));
        const std::string base = "C:\\out\\page" + std::to_string(++n);
        const std::string host = folder + "/page" + std::to_string(n);
        UseFormatter(f);
        ASSERT_NO_FATAL_FAILURE(DrawPage(base));

        const bool ovra = f.sinkType == 0x6100;
        // Headers: OVRA2 C2 C0 CF BA, width, height, 00 00, bits per pixel
        // of a stream; LRLE2 width, height, components of a stream, 0.
        const std::vector<uint8_t> header =
            ovra ? BigEndianWords({0xC2C0CFBAu, kWidth, kHeight, f.layout == 1 ? 32u : 8u})
                 : BigEndianWords({kWidth, kHeight,
                                   f.layout == 1   ? 4u
                                   : f.layout == 4 ? 1u
                                                   : 8u,
                                   0});
        std::vector<std::vector<uint8_t>> streams;
        if (f.layout == 1) {
            const std::string file = f.named ? host + (ovra ? ".ovt" : ".lrl") : Out();
            streams.push_back(AfterHeader(engine_test::ReadFile(file), header, file));
        } else if (f.layout == 4) {
            for (const char* plane : planes) {
                const std::string file = host + plane + (ovra ? ".ov2" : ".lr2");
                streams.push_back(AfterHeader(engine_test::ReadFile(file), header, file));
            }
        } else {
            for (int i = 0; i < 5; ++i) {
                const std::string file = host + parts[i];
                std::vector<uint8_t> s = engine_test::ReadFile(file);
                // The OVRA2 formatter writes no header here, the LRLE2 one
                // heads stream 0 only.
                streams.push_back(i == 0 && !ovra ? AfterHeader(s, header, file) : s);
            }
        }

        std::vector<uint32_t> pixels;
        std::string error;
        if (ovra) {
            krnv::CodeForm form;
            form.layout = int(f.layout);
            form.background = f.layout == 4 ? 0 : 0xFFFFFFFFu;
            krnv::Image image;
            ASSERT_TRUE(krnv::Decode(streams, kWidth, kHeight, form, &image, &error)) << error;
            pixels = image.pixels;
        } else {
            enginetest::Lrle2Form form;
            form.layout = int(f.layout);
            form.background = f.layout == 4 ? 0 : 0xFFFFFFFFu;
            ASSERT_TRUE(enginetest::Lrle2Decode(streams, kWidth, kHeight, form, &pixels, &error))
                << error;
        }
        ASSERT_EQ(pixels.size(), printed.pixels.size());
        int wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 1; x < kWidth; ++x) {
                const uint32_t want = printed.At(x, y);
                const uint32_t got = pixels[size_t(y) * kWidth + size_t(x)];
                if (got != want && wrong++ < 5) {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got
                                  << ", printed " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ::unlink(Out().c_str());
    }
}
