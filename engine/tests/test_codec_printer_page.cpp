// The line codec against the printer's own page code: a colour page that the
// printer sink's OVRA2 encoder wrote into a KRNV job decodes with
// `ovra::CoreDec` (32 bits, referers 1, 129, 128, 130, 131, initial 255,
// tables 1, 1, 5, five streams) to the pixels the job-stream reader gives;
// a page over the page limit of the resource library comes out of the
// printer sink re-encoded by the real compressor and decodes the same way.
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
#include "ovra2_test_support.h"
#include "win32.h"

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

class PrinterPage : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        ASSERT_TRUE(sets_.Create(pool_, Root() + "/streams"));
        output_.ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return NoWriter; };
        host_ = enginetest::LimitHost();
        enginetest::SetPageLimit(32);
        CreateManager(kMaxWidth);
    }
    void CreateManager(int32_t maxWidth) {
        if (manager_ != nullptr) {
            ES_EdgeSink2Mgr_Destroy(manager_);
        }
        const ES_EdgeSinkSettings sink = enginetest::PrinterSinkSettings();
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        manager_ = ES_EdgeSink2Mgr_Create(maxWidth, 100, 4, 600, 600, &sink, &fmt,
                                          ENG_EncoderParameters(0x2001), sets_.WriterA(),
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

// A synthetic page in the printer's layout (component j in byte j, 0 no
// toner): lines of text (black glyphs of 5 x 8 pixels), vector fills (flat
// colours, on the 3 x 3 grid and off it, a triangle with a slanted edge) and
// a photo (smooth colour gradients with coarse grain, which codes at about
// four bytes a pixel).
std::vector<uint32_t> SyntheticPage(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> page(size_t(w) * size_t(h), 0);
    auto at = [&](int32_t x, int32_t y) -> uint32_t& {
        return page[size_t(y) * size_t(w) + size_t(x)];
    };
    // Text: lines 14 pixels apart, glyphs of 5 x 8 with a gap of 2.
    uint64_t glyphs[16];
    for (uint64_t& g : glyphs) {
        g = (uint64_t(rng()) << 32 | rng()) & ((uint64_t(rng()) << 32) | rng());
    }
    const int32_t photoTop = h / 6, photoBottom = h - h / 10;
    for (int32_t y0 = 4; y0 + 8 <= h; y0 += 14) {
        if (y0 + 8 > photoTop && y0 < photoBottom) {
            continue;
        }
        for (int32_t x0 = 5; x0 + 5 <= w - 4; x0 += 7) {
            const uint64_t g = glyphs[rng() % 16];
            for (int32_t k = 0; k < 40; ++k) {
                if ((g >> k) & 1) {
                    at(x0 + k % 5, y0 + k / 5) = 0xFF000000u;
                }
            }
        }
    }
    // Vector fills beside the photo: a grid-aligned block, one off the grid,
    // a triangle.
    const int32_t photoLeft = w / 6;
    for (int32_t y = photoTop; y < photoBottom; ++y) {
        for (int32_t x = 0; x < photoLeft; ++x) {
            const int32_t band = (y - photoTop) * 3 / (photoBottom - photoTop);
            uint32_t v = 0;
            if (band == 0 && x >= 3 && x < photoLeft / 3 * 3 - 3) {
                v = 0x00FF8000u + uint32_t(x / 30) * 0x00000020u; // steps 30 wide
            } else if (band == 1 && x >= 7 && x < photoLeft - 5) {
                v = 0x10102040u;
            } else if (band == 2 && x < (y - photoTop) % (photoLeft)) {
                v = 0x0000FF40u;
            }
            at(x, y) = v;
        }
        for (int32_t x = photoLeft; x < w; ++x) {
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                const int32_t smooth = c == 3 ? 20 : (x * (c + 1) + y * (3 - c)) / 4 % 200;
                const int32_t grain = int32_t(rng() % 64) - 32;
                v |= uint32_t(std::clamp(smooth + 28 + grain, 0, 255)) << (8 * c);
            }
            at(x, y) = v;
        }
    }
    return page;
}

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
            codec_test::PrinterPageInfo(image.width, image.height), streams, image.height);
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

namespace {

// The page limit of the resource library itself, loaded by name as the
// engine loads it and lowered to 1 MiB through its test hook.
class PageOverLimit : public PrinterPage {
  protected:
    void SetUp() override {
        PrinterPage::SetUp();
        resources_ = LoadLibraryW(u"VASTRPRM.DLL");
        ASSERT_NE(resources_, nullptr);
        host_.getBuffer =
            reinterpret_cast<RES_GetBufferFn>(GetProcAddress(resources_, "RES_GetBuffer"));
        host_.getNumber =
            reinterpret_cast<RES_GetNumberFn>(GetProcAddress(resources_, "RES_GetNumber"));
        reset_ = reinterpret_cast<void (*)()>(GetProcAddress(resources_, "RES_Test_Reset"));
        setLimit_ = reinterpret_cast<void (*)(int32_t, int32_t)>(
            GetProcAddress(resources_, "RES_Test_SetPageLimit"));
        ASSERT_TRUE(host_.getBuffer && host_.getNumber && reset_ && setLimit_);
        SetLimit(1);
        CreateManager(kPageWidth);
    }
    void SetLimit(int32_t megabytes) {
        setLimit_(enginetest::PrinterSinkSettings().resourceIndex, megabytes);
    }
    void TearDown() override {
        PrinterPage::TearDown();
        if (reset_ != nullptr) {
            reset_();
        }
        if (resources_ != nullptr) {
            FreeLibrary(resources_);
        }
    }
    // Prints one page of raster lines (component j in byte j) through the
    // sink and parses the job: `sent` receives its one page.
    void PrintPage(const std::vector<uint32_t>& page, int32_t width, int32_t height,
                   krnv::Page* sent) {
        int32_t job = 4;
        ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(manager_, &job, 0), 0);
        ASSERT_EQ(ColourPage(width, height,
                             [&](int32_t y, ES_Line* l) {
                                 RasterLine(l, page.data() + size_t(y) * size_t(width), width);
                             }),
                  0);
        ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(manager_, 0), 0);
        const krnv::Job parsed = krnv::Parse(output_.bytes);
        ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
        ASSERT_EQ(parsed.pages.size(), 1u);
        *sent = parsed.pages[0];
    }
    // One raster span over the whole line.
    static void RasterLine(ES_Line* l, const uint32_t* pixels, int32_t width) {
        l->edgeCount = 1;
        l->rasterMode = 1;
        l->edges[0].flags = ES_FLAG_RASTER;
        l->edges[0].x0 = 0;
        l->edges[0].x1 = int16_t(width - 1);
        l->edges[0].paint.pixels = l->pixels;
        std::memcpy(l->pixels, pixels, size_t(width) * 4);
    }

    static constexpr int32_t kPageWidth = 720;
    static constexpr int32_t kPageHeight = 661;
    HMODULE resources_ = nullptr;
    void (*reset_)() = nullptr;
    void (*setLimit_)(int32_t, int32_t) = nullptr;
};

} // namespace

// A page whose code is over the 1 MiB limit goes through the real page-size
// compressor and OVRA2 engine: the code sent is complete and decodes with the
// job reader and with `ovra::CoreDec` alike; it is lossy (so the engine ran),
// but the two protected columns and every flat block of the 3 x 3 grid come
// back unchanged. The bytes sent are reported against the limit; the
// compressor sends its last pass whatever its size, so they are not checked.
TEST_F(PageOverLimit, ReencodedPageDecodesWithKeptBlocks) {
    std::vector<uint32_t> page = SyntheticPage(kPageWidth, kPageHeight, 21);
    for (int32_t y = 0; y < kPageHeight; ++y) {
        page[size_t(y) * kPageWidth] = 0xFFFFFFFFu; // the encoder's pixel 0 of every line
    }
    krnv::Page sent;
    ASSERT_NO_FATAL_FAILURE(PrintPage(page, kPageWidth, kPageHeight, &sent));
    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(sent, &image, &error)) << error;
    ASSERT_EQ(image.width, kPageWidth);
    ASSERT_EQ(image.height, kPageHeight);

    codec_test::Streams streams;
    int64_t bytes = 0;
    ASSERT_EQ(sent.streams.size(), size_t(ovra::kStreams));
    for (int k = 0; k < ovra::kStreams; ++k) {
        streams[size_t(k)] = sent.streams[size_t(k)];
        bytes += int64_t(streams[size_t(k)].size());
    }
    const codec_test::DecodeResult d = codec_test::DecodeStreams(
        codec_test::PrinterPageInfo(kPageWidth, kPageHeight), streams, kPageHeight);
    ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
    ASSERT_GE(d.terminated, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t unit;
        std::memcpy(&unit, d.pixels.data() + i * 4, 4);
        ASSERT_EQ(unit, CodecUnit(image.pixels[i])) << "pixel " << i;
    }
    std::printf("page of %d x %d re-encoded: %lld bytes sent against a limit of %d\n", kPageWidth,
                kPageHeight, static_cast<long long>(bytes), 1 << 20);
    RecordProperty("bytesSent", std::to_string(bytes));
    EXPECT_NE(image.pixels, page);
    ovra2_test::ExpectKept(page, image.pixels, kPageWidth, kPageHeight);
}

// Pages over the limit in the sizes the printer meets: a photo over the
// 16 MiB limit and a noise page over 1 MiB. The page is re-encoded (fewer
// bytes than the lossless code, which alone is over the limit), the job
// reader decodes it, and its first symbol is a literal: the printer settles
// its run state on it, and the leading 0xFF pixel would otherwise begin a
// run of the left neighbour, whose margin reads 0xFF too.
TEST_F(PageOverLimit, ReencodedPagesBeginWithALiteral) {
    struct Case {
        const char* name;
        int32_t width, height, megabytes;
        bool photo;
    } cases[] = {{"photo", 2400, 1600, 16, true}, {"noise", 800, 700, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLimit(c.megabytes);
        CreateManager(c.width);
        output_.bytes.clear();
        std::mt19937 rng(31);
        std::vector<uint32_t> page(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < page.size(); ++i) {
            const int32_t x = int32_t(i % size_t(c.width)), y = int32_t(i / size_t(c.width));
            uint32_t v = rng();
            if (x == 0) {
                v = 0xFFFFFFFFu; // the encoder's pixel 0 of every line
            } else if (c.photo) {
                // Smooth colours with grain, toner in every component.
                v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int32_t smooth = 40 + (x * (k + 1) + y * (4 - k)) / 9 % 170;
                    const int32_t grain = int32_t(rng() % 128) - 64;
                    v |= uint32_t(std::clamp(smooth + grain, 0, 255)) << (8 * k);
                }
            }
            page[i] = v;
        }
        krnv::Page sent;
        ASSERT_NO_FATAL_FAILURE(PrintPage(page, c.width, c.height, &sent));
        int64_t bytes = 0;
        for (const auto& stream : sent.streams) {
            bytes += int64_t(stream.size());
        }
        std::printf("%s page of %d x %d re-encoded: %lld bytes sent against a limit of %d\n",
                    c.name, c.width, c.height, static_cast<long long>(bytes), c.megabytes << 20);
        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(sent, &image, &error)) << error;
        EXPECT_NE(image.pixels, page) << "only a re-encoded page is lossy";
        std::vector<krnv::Symbol> symbols;
        ASSERT_TRUE(krnv::ReadSymbols(sent.streams, krnv::FormOf(sent), &symbols, &error)) << error;
        ASSERT_FALSE(symbols.empty());
        EXPECT_EQ(symbols[0].kind, krnv::Symbol::Literal)
            << "first symbol " << int(symbols[0].kind) << " index " << symbols[0].index
            << " length " << symbols[0].length;
    }
}
