// GDI's bit-block transfers through the DDI exports on the recording
// engine: which treatment each raster operation gets, the image and mask
// blocks and the pixels that reach the engine (held against pixels read
// from the source bitmap here), turned and tiled images, the extraction of
// every source format, and the pending-image queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "graphics/color/clr.h"
#include "common/items/item.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng_call.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "graphics/image/img.h"
#include "recengine/rec_image.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/gdi_host.h"

extern "C" {
BOOL WINAPI DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                      BRUSHOBJ*, POINTL*, ROP4);
BOOL WINAPI DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL WINAPI DrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                          POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
BOOL WINAPI DrvStretchBltROP(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                             POINTL*, RECTL*, RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD);
BOOL WINAPI DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
}

namespace vast::testing {
namespace {

namespace g = vast::gdi;

constexpr ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};

POINTFIX P(LONG x, LONG y) {
    return POINTFIX{x * 16, y * 16};
}

// A pixel index of a bitmap row, read independently of the driver.
ULONG Index(SURFOBJ* s, LONG x, LONG y) {
    const BYTE* r = g::BitmapRow(s, y);
    const ULONG bits = kBits[s->iBitmapFormat];
    ULONG v = 0;
    if (bits < 8) {
        const ULONG bit = ULONG(x) * bits;
        v = (r[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    } else {
        for (ULONG i = 0; i < bits / 8; ++i) {
            v |= ULONG(r[x * bits / 8 + i]) << (8 * i);
        }
    }
    return v;
}

void SetIndex(SURFOBJ* s, LONG x, LONG y, ULONG v) {
    BYTE* r = g::BitmapRow(s, y);
    const ULONG bits = kBits[s->iBitmapFormat];
    if (bits < 8) {
        const ULONG bit = ULONG(x) * bits;
        const ULONG shift = 8 - bits - bit % 8;
        const BYTE m = BYTE(((1u << bits) - 1) << shift);
        r[bit / 8] = BYTE((r[bit / 8] & ~m) | ((v << shift) & m));
    } else {
        for (ULONG i = 0; i < bits / 8; ++i) {
            r[x * bits / 8 + i] = BYTE(v >> (8 * i));
        }
    }
}

// A bitmap whose every pixel is a pseudo-random index.
SURFOBJ* Noise(LONG w, LONG h, ULONG format, unsigned seed = 1) {
    SURFOBJ* s = g::NewBitmap(SIZEL{w, h}, format, false);
    const ULONG bits = kBits[format];
    for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            SetIndex(s, x, y, (seed >> 8) & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1));
        }
    }
    return s;
}

std::vector<BYTE> Bgr(ULONG c) {
    return {BYTE(c), BYTE(c >> 8), BYTE(c >> 16)};
}

class GdiBlt : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        p_ = OpenDrawingPage();
        ASSERT_NE(p_, nullptr);
        surface_.dhpdev = reinterpret_cast<DHPDEV>(p_);
        surface_.iType = STYPE_DEVICE;
        surface_.iBitmapFormat = BMF_24BPP;
        g::ClearBltRequests();
    }
    void TearDown() override {
        for (SURFOBJ* b : bitmaps_) {
            g::DeleteBitmap(b);
        }
        for (XLATEOBJ* x : xlates_) {
            g::DeleteXlate(x);
        }
        for (BRUSHOBJ* b : brushes_) {
            g::DeleteBrush(b);
        }
        for (CLIPOBJ* c : clips_) {
            g::DeleteClip(c);
        }
        for (PATHOBJ* path : paths_) {
            EngDeletePath(path);
        }
        if (p_) {
            job_Cleanup(p_);
        }
        EngineTest::TearDown();
    }
    SURFOBJ* Keep(SURFOBJ* b) {
        bitmaps_.push_back(b);
        return b;
    }
    XLATEOBJ* Table(std::vector<ULONG> table) {
        xlates_.push_back(g::NewXlate(table));
        return xlates_.back();
    }
    XLATEOBJ* Map(std::function<ULONG(ULONG)> map) {
        xlates_.push_back(g::NewXlateMap(std::move(map)));
        return xlates_.back();
    }
    BRUSHOBJ* Solid(ULONG c) {
        brushes_.push_back(g::NewSolidBrush(c));
        return brushes_.back();
    }
    CLIPOBJ* Clip(BYTE complexity, RECTL bounds, std::vector<g::SubPath> region = {}) {
        clips_.push_back(g::NewClip(complexity, bounds, region));
        return clips_.back();
    }
    BOOL Blt(SURFOBJ* src, RECTL dest, POINTL at, ROP4 rop, XLATEOBJ* x = nullptr,
             BRUSHOBJ* brush = nullptr, CLIPOBJ* clip = nullptr, SURFOBJ* mask = nullptr,
             POINTL* maskAt = nullptr) {
        return DrvBitBlt(&surface_, src, mask, clip, x, &dest, &at, maskAt, brush, nullptr, rop);
    }
    std::vector<RecImage> Images() {
        std::vector<RecImage> v(size_t(Rec<int (*)()>("REC_ImageCount")()));
        for (size_t i = 0; i < v.size(); ++i) {
            Rec<int (*)(int, RecImage*)>("REC_GetImage")(int(i), &v[i]);
        }
        return v;
    }
    // The rows of a 24-bit rectangle as the engine should get them.
    static std::vector<BYTE> Rows(SURFOBJ* s, LONG x0, LONG y0, LONG w, LONG h,
                                  const std::function<ULONG(ULONG)>& color) {
        std::vector<BYTE> out;
        for (LONG y = y0; y < y0 + h; ++y) {
            for (LONG x = x0; x < x0 + w; ++x) {
                const auto c = Bgr(color(Index(s, x, y)));
                out.insert(out.end(), c.begin(), c.end());
            }
        }
        return out;
    }
    static std::vector<BYTE> Data(const RecImage& r) {
        return std::vector<BYTE>(r.imageData, r.imageData + r.imageSize);
    }

    PDEV* p_ = nullptr;
    SURFOBJ surface_{};
    std::vector<SURFOBJ*> bitmaps_;
    std::vector<XLATEOBJ*> xlates_;
    std::vector<BRUSHOBJ*> brushes_;
    std::vector<CLIPOBJ*> clips_;
    std::vector<PATHOBJ*> paths_;
};

ULONG Same(ULONG c) {
    return c & 0xFFFFFF;
}

TEST_F(GdiBlt, CopyBitsSendsOneImageWithTheIdentityMatrix) {
    SURFOBJ* src = Keep(Noise(7, 5, BMF_24BPP));
    RECTL dest{10, 20, 17, 25};
    POINTL at{0, 0};
    ASSERT_TRUE(DrvCopyBits(&surface_, src, nullptr, nullptr, &dest, &at));
    EXPECT_EQ(Count("KR_DrawImage "), 1) << Log();
    EXPECT_EQ(Count("KR_SetRopMode 2 204"), 1) << Log();
    auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    const RecImage& r = images[0];
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.matrix[i], identity[i]) << i;
    }
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 5);
    EXPECT_EQ(r.space, 4);
    EXPECT_EQ(r.mask, 0);
    EXPECT_EQ(r.compression, 1);
    EXPECT_EQ(Data(r), Rows(src, 0, 0, 7, 5, Same));
}

// Grey printing converts the extracted pixels where they lie: the engine
// gets one inverted grey byte a pixel, the bytes a conversion of the same
// rows into a separate buffer gives.
TEST_F(GdiBlt, GreyPrintingSendsThePixelsConvertedInPlace) {
    ASSERT_EQ(item_SetByType(&p_->devmode, p_->devData, 270, 2, 1), 0);
    SURFOBJ* src = Keep(Noise(37, 9, BMF_24BPP, 5));
    RECTL dest{10, 20, 47, 29};
    POINTL at{0, 0};
    ASSERT_TRUE(DrvCopyBits(&surface_, src, nullptr, nullptr, &dest, &at));
    ASSERT_TRUE(p_->colorCtx->imagePlan & CLR_IMAGE_PLAN_GRAY);
    auto images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].space, 3);
    const std::vector<BYTE> rows = Rows(src, 0, 0, 37, 9, Same);
    std::vector<BYTE> apart(rows.size());
    ASSERT_EQ(clr_ConvertImage(p_->colorCtx, rows.data(), apart.data(), 37, 9, nullptr, nullptr, 0,
                               CLR_IMAGE_RGB, 24, FALSE),
              2);
    apart.resize(37 * 9);
    EXPECT_EQ(Data(images[0]), apart);
}

// An image's extraction block stays on the PDEV for the next image: a
// smaller image is extracted into it (its rows alone reach the engine, not
// what the larger one left behind), a larger one gets a block of its own,
// which is kept in turn; the job's end frees it.
TEST_F(GdiBlt, TheLastImagesBlockIsReusedForTheNext) {
    struct Step {
        LONG w, h;
        bool reused;
    };
    const Step steps[] = {{37, 9, false}, {7, 5, true}, {40, 10, false}, {40, 10, true}};
    std::vector<std::vector<BYTE>> expected;
    const uint64_t liveBefore = LiveGlobalBlockCount();
    unsigned seed = 3;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
        SURFOBJ* src = Keep(Noise(s.w, s.h, BMF_24BPP, seed++));
        RECTL dest{10, 20, 10 + s.w, 20 + s.h};
        POINTL at{0, 0};
        const HGLOBAL spare = p_->imageSpare;
        ASSERT_TRUE(DrvCopyBits(&surface_, src, nullptr, nullptr, &dest, &at));
        ASSERT_NE(p_->imageSpare, nullptr);
        EXPECT_EQ(p_->imageSpare == spare, s.reused);
        EXPECT_GE(GlobalSize(p_->imageSpare), SIZE_T(3 * s.w * s.h));
        expected.push_back(Rows(src, 0, 0, s.w, s.h, Same));
    }
    EXPECT_EQ(LiveGlobalBlockCount(), liveBefore + 1);
    auto images = Images();
    ASSERT_EQ(images.size(), expected.size()) << Log();
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(Data(images[i]), expected[i]) << i;
    }
    const HGLOBAL kept = p_->imageSpare;
    job_Cleanup(p_);
    EXPECT_EQ(p_->imageSpare, nullptr);
    EXPECT_EQ(GlobalSize(kept), 0u) << "freed (no longer a live block)";
}

TEST_F(GdiBlt, OperationsWithTwoHalvesGoToGdiAfterTheQueue) {
    SURFOBJ* src = Keep(Noise(8, 8, BMF_24BPP));
    SURFOBJ* mask = Keep(Noise(8, 8, BMF_1BPP));
    POINTL maskAt{0, 0};
    EXPECT_FALSE(Blt(src, {0, 0, 8, 8}, {0, 0}, 0xAACC, nullptr, nullptr, nullptr, mask, &maskAt));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED)) << "GDI cannot draw on the device";
    RECTL dest{0, 0, 16, 16};
    RECTL source{0, 0, 8, 8};
    EXPECT_FALSE(DrvStretchBltROP(&surface_, src, mask, nullptr, nullptr, nullptr, nullptr, &dest,
                                  &source, &maskAt, COLORONCOLOR, nullptr, 0xAACC));
    auto requests = g::BltRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].function, "EngBitBlt");
    EXPECT_EQ(requests[0].rop4, 0xAACCu);
    EXPECT_EQ(requests[1].function, "EngStretchBltROP");
    EXPECT_EQ(Count("KR_DrawImage"), 0);
}

TEST_F(GdiBlt, FillsCutToARectangleClipAndInvertWithoutABrush) {
    // PATCOPY partly outside a rectangle clip: a cut rectangle, no clip.
    EXPECT_TRUE(Blt(nullptr, {0, 0, 100, 100}, {0, 0}, 0xF0F0, nullptr, Solid(0x0000FF),
                    Clip(DC_RECT, {50, 50, 200, 200})));
    EXPECT_EQ(Count("KR_DrawRectangle 50 50 100 100"), 1) << Log();
    EXPECT_EQ(Count("KR_SetRectangleClip"), 0);
    ClearLog();
    // A clip that misses the rectangle leaves nothing to draw.
    EXPECT_TRUE(Blt(nullptr, {0, 0, 10, 10}, {0, 0}, 0xF0F0, nullptr, Solid(0),
                    Clip(DC_RECT, {20, 20, 30, 30})));
    EXPECT_EQ(Count("KR_DrawRectangle"), 0) << Log();
    ClearLog();
    // DSTINVERT: the raster operation alone.
    EXPECT_TRUE(Blt(nullptr, {5, 6, 7, 8}, {0, 0}, 0x5555));
    EXPECT_EQ(Count("KR_SetRopMode 1 6"), 1) << Log();
    EXPECT_EQ(Count("KR_SetSolidColor"), 0);
    EXPECT_EQ(Count("KR_DrawRectangle 5 6 7 8"), 1);
    ClearLog();
    // BLACKNESS and WHITENESS: solid colours under R2_COPYPEN.
    EXPECT_TRUE(Blt(nullptr, {0, 0, 4, 4}, {0, 0}, 0x0000));
    EXPECT_TRUE(Blt(nullptr, {0, 0, 4, 4}, {0, 0}, 0xFFFF));
    EXPECT_EQ(Count("KR_SetRopMode 1 13"), 1) << Log();
    EXPECT_EQ(Count("KR_DrawRectangle 0 0 4 4"), 2);
    const std::string log = Log();
    EXPECT_NE(log.find("KR_SetSolidColor 2"), std::string::npos) << log;
    // 0xAAAA draws nothing; 0xCCAA with a brush and no mask neither.
    ClearLog();
    EXPECT_TRUE(Blt(nullptr, {0, 0, 4, 4}, {0, 0}, 0xAAAA));
    EXPECT_TRUE(Blt(Keep(Noise(4, 4, BMF_24BPP)), {0, 0, 4, 4}, {0, 0}, 0xCCAA, nullptr, Solid(0)));
    EXPECT_EQ(Log(), "");
}

TEST_F(GdiBlt, BlackAndWhiteSourcesUnderB8BecomeImageMasks) {
    SURFOBJ* src = Keep(Noise(13, 3, BMF_1BPP));
    struct Case {
        std::vector<ULONG> palette;
        ROP4 rop;
        int polarity;
    } cases[] = {
        {{0x000000, 0xFFFFFF}, 0xB8B8, 1},
        {{0xFFFFFF, 0x000000}, 0xB8B8, 0}, // entry 0 white flips it
        {{0x000000, 0xFFFFFF}, 0xE2E2, 0},
    };
    for (const Case& c : cases) {
        ClearLog();
        ASSERT_TRUE(Blt(src, {0, 0, 13, 3}, {0, 0}, c.rop, Table(c.palette), Solid(0x00FF00)));
        auto images = Images();
        ASSERT_EQ(images.size(), 1u) << Log();
        EXPECT_EQ(images[0].isMask, 1);
        EXPECT_EQ(images[0].polarity, c.polarity) << std::hex << c.rop;
        if (&c == &cases[0]) {
            EXPECT_EQ(Count("KR_SetRopMode 1 13"), 1) << Log();
        }
        // The mask is the source's bits, two bytes a row.
        ASSERT_EQ(images[0].maskSize, 6u);
        for (LONG y = 0; y < 3; ++y) {
            for (LONG x = 0; x < 13; ++x) {
                const int bit = (images[0].maskData[2 * y + x / 8] >> (7 - x % 8)) & 1;
                EXPECT_EQ(ULONG(bit), Index(src, x, y)) << x << "," << y;
            }
        }
    }
    // A colour in the palette: an image.
    ClearLog();
    ASSERT_TRUE(Blt(src, {0, 0, 13, 3}, {0, 0}, 0xB8B8, Table({0x000000, 0x123456}), Solid(0)));
    auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].isMask, 0);
    EXPECT_EQ(images[0].space, 11);
}

TEST_F(GdiBlt, AMaskedSourceCopyPaintsWhereTheMaskIsClear) {
    SURFOBJ* src = Keep(Noise(10, 4, BMF_24BPP));
    SURFOBJ* mask = Keep(Noise(20, 4, BMF_1BPP, 7));
    POINTL maskAt{3, 0};
    ASSERT_TRUE(Blt(src, {0, 0, 10, 4}, {0, 0}, 0xCCAA, nullptr, nullptr, nullptr, mask, &maskAt));
    EXPECT_EQ(Count("KR_SetRopMode 2 204"), 1) << Log();
    auto images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].mask, 1);
    EXPECT_EQ(images[0].polarity, 1);
    ASSERT_EQ(images[0].maskSize, 8u);
    for (LONG y = 0; y < 4; ++y) {
        for (LONG x = 0; x < 10; ++x) {
            const int bit = (images[0].maskData[2 * y + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(ULONG(bit), Index(mask, x + 3, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(Data(images[0]), Rows(src, 0, 0, 10, 4, Same));
}

TEST_F(GdiBlt, SourceOutsideTheBitmapIsCutAndKeepsItsPlace) {
    SURFOBJ* src = Keep(Noise(30, 2, BMF_24BPP));
    ASSERT_TRUE(Blt(src, {100, 0, 120, 2}, {-5, 0}, 0xCCCC));
    auto images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].width, 15);
    EXPECT_EQ(images[0].x, 105);
    EXPECT_EQ(Data(images[0]), Rows(src, 0, 0, 15, 2, Same));
    ClearLog();
    // Past the right edge: the columns that exist.
    ASSERT_TRUE(Blt(src, {0, 0, 20, 2}, {25, 0}, 0xCCCC));
    images = Images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 5);
    EXPECT_EQ(Data(images[0]), Rows(src, 25, 0, 5, 2, Same));
}

// Where the engine puts the centre of an image's pixel (u, v): the origin
// plus u + 1/2 over (a, b) and v + 1/2 over (c, d), element by element (a
// zero element moves nothing).
std::pair<double, double> PixelCentre(const RecImage& r, double u, double v) {
    auto step = [](double n, float e) { return e != 0 ? n / e : 0.0; };
    return {r.x + step(u + 0.5, r.matrix[0]) + step(v + 0.5, r.matrix[2]),
            r.y + step(u + 0.5, r.matrix[1]) + step(v + 0.5, r.matrix[3])};
}

TEST_F(GdiBlt, ImagesTurnOnRotatedPagesWhenBothSidesExceed64) {
    p_->sheet.imageRotation = 1;
    SURFOBJ* wide = Keep(Noise(200, 100, BMF_24BPP));
    // As they are, and stretched unevenly (2 and 3 destination pixels a
    // source pixel): each turned pixel lands where its source pixel would.
    const RECTL places[] = {{10, 20, 210, 120}, {10, 20, 410, 320}};
    for (const RECTL& place : places) {
        ClearLog();
        RECTL dest = place;
        RECTL source{0, 0, 200, 100};
        ASSERT_TRUE(DrvStretchBlt(&surface_, wide, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &dest, &source, nullptr, COLORONCOLOR))
            << Log();
        auto images = Images();
        ASSERT_EQ(images.size(), 1u) << Log();
        const RecImage& r = images[0];
        ASSERT_EQ(r.width, 100);
        ASSERT_EQ(r.height, 200);
        const double kx = (place.right - place.left) / 200.0;
        const double ky = (place.bottom - place.top) / 100.0;
        for (LONG u = 0; u < 100; ++u) {
            for (LONG v = 0; v < 200; ++v) {
                const auto [x, y] = PixelCentre(r, u, v);
                // The source pixel under that spot of the destination.
                const LONG i = LONG(std::floor((x - place.left) / kx));
                const LONG j = LONG(std::floor((y - place.top) / ky));
                ASSERT_TRUE(i >= 0 && i < 200 && j >= 0 && j < 100)
                    << u << "," << v << " lands at " << x << "," << y;
                const BYTE* px = r.imageData + 3 * (v * 100 + u);
                ASSERT_EQ(std::vector<BYTE>(px, px + 3), Bgr(Index(wide, i, j)))
                    << u << "," << v << " of " << place.right;
            }
        }
    }
    // 64 columns: sent as it is.
    ClearLog();
    SURFOBJ* narrow = Keep(Noise(64, 200, BMF_24BPP));
    ASSERT_TRUE(Blt(narrow, {0, 0, 64, 200}, {0, 0}, 0xCCCC));
    auto images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].width, 64);
    EXPECT_EQ(images[0].height, 200);
    EXPECT_EQ(images[0].matrix[0], 1);
}

TEST_F(GdiBlt, StretchingSetsTheScaleAndMirroringItsSign) {
    SURFOBJ* src = Keep(Noise(10, 5, BMF_24BPP));
    RECTL source{0, 0, 10, 5};
    RECTL mirrored{100, 0, 0, 50};
    ASSERT_TRUE(DrvStretchBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &mirrored, &source, nullptr, COLORONCOLOR));
    RECTL upright{0, 0, 20, 50};
    ASSERT_TRUE(DrvStretchBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr, &upright,
                              &source, nullptr, COLORONCOLOR));
    auto images = Images();
    ASSERT_EQ(images.size(), 2u) << Log();
    EXPECT_FLOAT_EQ(images[0].matrix[0], -0.1f);
    EXPECT_FLOAT_EQ(images[0].matrix[3], 0.1f);
    // The mirrored image runs back from the rectangle's first corner.
    EXPECT_EQ(images[0].x, 100);
    EXPECT_FLOAT_EQ(images[1].matrix[0], 0.5f);
}

TEST_F(GdiBlt, WideImagesGoInTilesPlacedByTheMatrix) {
    SURFOBJ* src = Keep(Noise(65536 + 3, 2, BMF_8BPP));
    std::vector<ULONG> grey(256);
    for (ULONG i = 0; i < 256; ++i) {
        grey[i] = i * 0x010101u;
    }
    ASSERT_TRUE(Blt(src, {7, 0, 7 + 65539, 2}, {0, 0}, 0xCCCC, Table(grey)));
    auto images = Images();
    ASSERT_EQ(images.size(), 2u) << Log();
    EXPECT_EQ(images[0].width, 65535);
    EXPECT_EQ(images[0].x, 7);
    EXPECT_EQ(images[1].width, 4);
    EXPECT_EQ(images[1].x, 7 + 65535);
    EXPECT_EQ(images[1].imageData[0], BYTE(Index(src, 65535, 0)));
    EXPECT_EQ(images[1].imageData[4], BYTE(Index(src, 65535, 1)));
}

TEST_F(GdiBlt, CopyBitsFromADeviceSourceErasesToWhite) {
    SURFOBJ device{};
    device.iType = STYPE_DEVICE;
    RECTL dest{1, 2, 3, 4};
    POINTL at{0, 0};
    DrvCopyBits(&surface_, &device, nullptr, nullptr, &dest, &at);
    auto requests = g::BltRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].function, "EngEraseSurface");
    EXPECT_EQ(Count("KR_"), 0);
}

TEST_F(GdiBlt, RectanglesSpanningTheWholeCoordinateRangeAreMeasuredWhole) {
    constexpr LONG kLow = std::numeric_limits<LONG>::min();
    constexpr LONG kHigh = std::numeric_limits<LONG>::max();
    SURFOBJ* src = Keep(Noise(8, 4, BMF_24BPP));
    // A destination 2^32 - 1 wide copied from the same rectangle of the
    // source: the source's 8 columns at the destination's left.
    ASSERT_TRUE(Blt(src, {kLow, 0, kHigh, 4}, {0, 0}, 0xCCCC));
    auto images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].width, 8);
    EXPECT_EQ(images[0].x, float(kLow));
    EXPECT_EQ(images[0].matrix[0], 1.0f);
    ClearLog();
    // A source rectangle as wide, stretched onto 100 columns: source
    // column 0 lies halfway along it.
    RECTL source{kLow, 0, kHigh, 4};
    RECTL dest{0, 0, 100, 4};
    ASSERT_TRUE(DrvStretchBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr, &dest,
                              &source, nullptr, COLORONCOLOR));
    images = Images();
    ASSERT_EQ(images.size(), 1u) << Log();
    EXPECT_EQ(images[0].width, 8);
    EXPECT_NEAR(images[0].x, 50.0f, 0.01f);
    EXPECT_FLOAT_EQ(images[0].matrix[0], 4294967295.0f / 100);
    ClearLog();
    // A pattern fill of the whole plane, and its mirror, which is empty.
    EXPECT_TRUE(Blt(nullptr, {kLow, kLow, kHigh, kHigh}, {0, 0}, 0xF0F0, nullptr, Solid(0xFF)));
    EXPECT_EQ(Count("KR_DrawRectangle"), 1) << Log();
    EXPECT_TRUE(Blt(src, {kHigh, 0, kLow, 4}, {0, 0}, 0xCCCC));
}

TEST_F(GdiBlt, EveryFailureLeavesALastErrorAndSuccessKeepsTheCallers) {
    SURFOBJ* src = Keep(Noise(8, 4, BMF_24BPP));
    SURFOBJ* indexed = Keep(Noise(8, 4, BMF_8BPP));
    SURFOBJ* mask = Keep(Noise(8, 4, BMF_1BPP));
    SURFOBJ odd = *src;
    odd.iBitmapFormat = 9;
    POINTL pastTheMask{4, 0};
    XLATEOBJ* empty = Table({});
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"source of no known format", [&] { return Blt(&odd, {0, 0, 8, 4}, {0, 0}, 0xCCCC); },
         ERROR_INVALID_PARAMETER},
        {"indexed source without a translation",
         [&] { return Blt(indexed, {0, 0, 8, 4}, {0, 0}, 0xCCCC); }, ERROR_INVALID_PARAMETER},
        {"indexed source with an empty translation",
         [&] { return Blt(indexed, {0, 0, 8, 4}, {0, 0}, 0xCCCC, empty); },
         ERROR_INVALID_PARAMETER},
        {"mask point leaving too few mask columns",
         [&] {
             return Blt(src, {0, 0, 8, 4}, {0, 0}, 0xCCAA, nullptr, nullptr, nullptr, mask,
                        &pastTheMask);
         },
         ERROR_INVALID_PARAMETER},
        {"no destination rectangle",
         [&] {
             return gdi_BitBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, 0xCCCC, GDI_BLT_BITBLT,
                               nullptr, 0);
         },
         ERROR_INVALID_PARAMETER},
        {"document failed earlier",
         [&] {
             p_->docState |= DOC_FAILED;
             const BOOL r = Blt(src, {0, 0, 8, 4}, {0, 0}, 0xCCCC);
             p_->docState &= ~DOC_FAILED;
             return r;
         },
         ERROR_PRINT_CANCELLED},
        {"job aborted",
         [&] {
             p_->job.state |= JOB_ABORTED;
             const BOOL r = Blt(src, {0, 0, 8, 4}, {0, 0}, 0xCCCC);
             p_->job.state &= ~JOB_ABORTED;
             return r;
         },
         ERROR_PRINT_CANCELLED},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(Count("KR_DrawImage"), 0) << Log();

    // Each allocation of an image transfer failing in turn: whenever the
    // transfer fails, it says why.
    std::vector<ULONG> grey(256);
    for (ULONG i = 0; i < 256; ++i) {
        grey[i] = i * 0x010101u;
    }
    XLATEOBJ* table = Table(grey);
    const uint64_t start = AllocationCount();
    ASSERT_TRUE(Blt(indexed, {0, 0, 8, 4}, {0, 0}, 0xCCCC, table));
    const uint64_t allocations = AllocationCount() - start;
    ASSERT_GT(allocations, 0u);
    int failed = 0;
    for (uint64_t n = 1; n <= allocations; ++n) {
        FailNthAllocation(n);
        SetLastError(ERROR_SUCCESS);
        if (!Blt(indexed, {0, 0, 8, 4}, {0, 0}, 0xCCCC, table)) {
            ++failed;
            EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS)) << "allocation " << n;
        }
        ClearAllocationFailure();
    }
    EXPECT_GT(failed, 0);
    // A transfer that succeeds leaves the last error as it found it.
    SetLastError(1234);
    EXPECT_TRUE(Blt(src, {0, 0, 8, 4}, {0, 0}, 0xCCCC));
    EXPECT_EQ(GetLastError(), 1234u);
}

// Every source format extracts to the rows its pixels give, from an
// origin inside a byte too.
TEST_F(GdiBlt, ExtractionOfEveryFormat) {
    const auto swap = [](ULONG c) {
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    const auto from555 = [](ULONG c) {
        return (((c >> 10) & 31) * 255 / 31) << 16 | (((c >> 5) & 31) * 255 / 31) << 8 |
               ((c & 31) * 255 / 31);
    };
    std::vector<ULONG> palette(256);
    for (ULONG i = 0; i < 256; ++i) {
        palette[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
    }
    struct Case {
        ULONG format;
        XLATEOBJ* xlate;
        int cls;
        std::function<ULONG(ULONG)> color; // null: indexed rows
    } cases[] = {
        {BMF_1BPP, Table({0, 0xFFFFFF}), GDI_XLATE_COPY, nullptr},
        {BMF_4BPP, Table(palette), GDI_XLATE_COPY, nullptr},
        {BMF_8BPP, Table(palette), GDI_XLATE_COPY, nullptr},
        {BMF_16BPP, Map(from555), GDI_XLATE_TRANSLATE, from555},
        {BMF_24BPP, nullptr, GDI_XLATE_COPY, Same},
        {BMF_24BPP, Map([](ULONG c) { return c & 0xFFFFFF; }), GDI_XLATE_TRANSLATE, Same},
        {BMF_24BPP, Map(swap), GDI_XLATE_SWAP, swap},
        {BMF_32BPP, nullptr, GDI_XLATE_COPY, Same},
        {BMF_32BPP, Map([](ULONG c) { return c & 0xFFFFFF; }), GDI_XLATE_DROP4, Same},
        {BMF_32BPP, Map(swap), GDI_XLATE_SWAP, swap},
        {BMF_32BPP, Map([](ULONG c) { return c ^ 0x0F0F0F; }), GDI_XLATE_TRANSLATE,
         [](ULONG c) { return (c ^ 0x0F0F0F) & 0xFFFFFF; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " class " << c.cls);
        const ULONG bits = kBits[c.format];
        EXPECT_EQ(gdi_ClassifyXlate(c.xlate, bits), c.cls);
        SURFOBJ* src = Keep(Noise(23, 4, c.format, c.format * 31));
        const POINTL at{3, 1};
        HGLOBAL handle = nullptr;
        BYTE* rows = gdi_ExtractImage(&at, src, 17, 3, c.xlate, GDI_EXTRACT_IMAGE, &handle);
        ASSERT_NE(rows, nullptr);
        if (c.color) {
            const auto want = Rows(src, 3, 1, 17, 3, c.color);
            EXPECT_EQ(std::vector<BYTE>(rows, rows + want.size()), want);
        } else {
            const ULONG rowBytes = (17 * bits + 7) / 8;
            for (LONG y = 0; y < 3; ++y) {
                for (LONG x = 0; x < 17; ++x) {
                    const ULONG bit = ULONG(x) * bits;
                    const ULONG v = (rows[y * rowBytes + bit / 8] >> (8 - bits - bit % 8)) &
                                    ((1u << bits) - 1);
                    ASSERT_EQ(v, Index(src, x + 3, y + 1)) << x << "," << y;
                }
            }
        }
        GlobalUnlock(handle);
        GlobalFree(handle);
        // The white mask: a bit where the translated pixel is white.
        BYTE* mask = gdi_ExtractImage(&at, src, 17, 3, c.xlate, GDI_EXTRACT_MASK, &handle);
        ASSERT_NE(mask, nullptr);
        for (LONG y = 0; y < 3; ++y) {
            for (LONG x = 0; x < 17; ++x) {
                const ULONG index = Index(src, x + 3, y + 1);
                const ULONG color = bits == 1 ? index
                                    : c.color ? c.color(index) == 0xFFFFFF
                                              : palette[index] == 0xFFFFFF;
                ASSERT_EQ(ULONG((mask[y * 3 + x / 8] >> (7 - x % 8)) & 1), color) << x << "," << y;
            }
        }
        GlobalUnlock(handle);
        GlobalFree(handle);
    }
    // A rectangle past the bitmap is refused.
    HGLOBAL handle = nullptr;
    const POINTL at{10, 0};
    EXPECT_EQ(gdi_ExtractImage(&at, Keep(Noise(16, 2, BMF_8BPP)), 7, 2, nullptr, 0, &handle),
              nullptr);
}

// The word-wide row loops of red-blue exchange and four-byte pixels give
// what the pixels say at every width, for a rectangle from the row's start
// and one that ends at the bitmap's right edge.
TEST_F(GdiBlt, RowLoopsGiveThePixelsAtEveryWidthToTheRowsEnd) {
    const auto swap = [](ULONG c) {
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    struct Case {
        ULONG format;
        XLATEOBJ* xlate;
        std::function<ULONG(ULONG)> color;
    } cases[] = {
        {BMF_24BPP, Map(swap), swap},
        {BMF_32BPP, nullptr, Same},
        {BMF_32BPP, Map([](ULONG c) { return c & 0xFFFFFF; }), Same},
        {BMF_32BPP, Map(swap), swap},
    };
    constexpr LONG kWidth = 23;
    for (const Case& c : cases) {
        SURFOBJ* src = Keep(Noise(kWidth, 3, c.format, c.format * 7));
        for (LONG w : {1, 2, 3, 4, 5, 17, kWidth}) {
            for (LONG x0 : {LONG(0), LONG(kWidth - w)}) {
                SCOPED_TRACE(::testing::Message() << "format " << c.format << " width " << w
                                                  << " from " << x0);
                const POINTL at{x0, 0};
                HGLOBAL handle = nullptr;
                BYTE* rows = gdi_ExtractImage(&at, src, DWORD(w), 3, c.xlate, GDI_EXTRACT_IMAGE,
                                              &handle);
                ASSERT_NE(rows, nullptr);
                const auto want = Rows(src, x0, 0, w, 3, c.color);
                EXPECT_EQ(std::vector<BYTE>(rows, rows + want.size()), want);
                GlobalUnlock(handle);
                GlobalFree(handle);
            }
        }
    }
}

// An unscaled source copy larger than a strip reaches the engine as
// strips of whole rows, each placed where its first row lies and none
// larger than GDI_STRIP_BYTES, through one extraction block of at most a
// strip; their rows together are the whole rectangle's extraction. For
// every source format, top-down and bottom-up, odd widths, an origin inside
// the bitmap and the last strip shorter than the others.
TEST_F(GdiBlt, UnscaledCopiesGoInStripsWhoseRowsAreTheWholeImagesRows) {
    std::vector<ULONG> palette(256);
    for (ULONG i = 0; i < 256; ++i) {
        palette[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
    }
    struct Case {
        ULONG format;
        bool topDown;
        LONG width, height; // of the copied rectangle
        XLATEOBJ* xlate;
        bool wholeRows = false; // the bitmap's whole rows, sent from the bitmap itself
    } cases[] = {
        {BMF_1BPP, false, 16001, 1100, Table({0, 0xFFFFFF})},
        {BMF_4BPP, true, 4001, 1100, Table(palette)},
        {BMF_8BPP, false, 2001, 1100, Table(palette)},
        {BMF_16BPP, true, 1001, 1200,
         Map([](ULONG c) { return ((c & 31) << 3) | ((c >> 5 & 31) << 11) | ((c >> 10) << 19); })},
        {BMF_24BPP, true, 1001, 800, nullptr},
        {BMF_24BPP, false, 999, 800, nullptr},
        {BMF_32BPP, false, 701, 900, Map([](ULONG c) { return c & 0xFFFFFF; })},
        {BMF_24BPP, true, 1000, 800, nullptr, true},
    };
    unsigned seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << (c.topDown ? " top-down" : "")
                                          << " " << c.width << "x" << c.height);
        g::ClearBltRequests();
        ClearLog();
        // The bitmap one row taller than the rectangle, which starts on its
        // second row, and (unless the rectangle takes whole rows) one pixel
        // wider, the rectangle starting in its second column; its bytes are
        // noise.
        const LONG extra = c.wholeRows ? 0 : 1;
        SURFOBJ* src =
            Keep(g::NewBitmap(SIZEL{c.width + extra, c.height + 1}, c.format, c.topDown));
        const size_t rowBytes = (size_t(c.width + extra) * kBits[c.format] + 7) / 8;
        for (LONG y = 0; y <= c.height; ++y) {
            BYTE* row = g::BitmapRow(src, y);
            for (size_t i = 0; i < rowBytes; ++i) {
                seed = seed * 1103515245u + 12345u;
                row[i] = BYTE(seed >> 16);
            }
        }
        const POINTL at{extra, 1};
        RECTL dest{30, 40, 30 + c.width, 40 + c.height};
        // No block is left from the case before.
        if (p_->imageSpare) {
            GlobalFree(p_->imageSpare);
            p_->imageSpare = nullptr;
        }
        const uint64_t blocks = LiveGlobalBlockCount();
        ASSERT_TRUE(DrvCopyBits(&surface_, src, nullptr, c.xlate, &dest,
                                const_cast<POINTL*>(&at)));
        HGLOBAL handle = nullptr;
        BYTE* whole = gdi_ExtractImage(&at, src, DWORD(c.width), DWORD(c.height), c.xlate,
                                       GDI_EXTRACT_IMAGE, &handle);
        ASSERT_NE(whole, nullptr);
        const DWORD bits = kBits[c.format] >= 16 ? 24 : kBits[c.format];
        const DWORD row = (DWORD(c.width) * bits + 7) / 8;
        const DWORD stripRows = gdi_StripRows(row);
        ASSERT_LT(stripRows, DWORD(c.height)) << "more than one strip";
        auto images = Images();
        ASSERT_EQ(images.size(), (DWORD(c.height) + stripRows - 1) / stripRows) << Log();
        std::vector<BYTE> sent;
        LONG y = dest.top;
        for (const RecImage& r : images) {
            EXPECT_EQ(r.x, dest.left);
            EXPECT_EQ(r.y, y);
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.matrix[0], 1);
            EXPECT_EQ(r.matrix[3], 1);
            EXPECT_LE(r.imageSize, GDI_STRIP_BYTES);
            EXPECT_EQ(r.imageSize, DWORD(r.height) * row);
            y += r.height;
            sent.insert(sent.end(), r.imageData, r.imageData + r.imageSize);
        }
        EXPECT_EQ(y, dest.bottom);
        ASSERT_EQ(sent.size(), size_t(row) * DWORD(c.height));
        EXPECT_TRUE(std::memcmp(sent.data(), whole, sent.size()) == 0);
        GlobalUnlock(handle);
        GlobalFree(handle);
        if (c.wholeRows) {
            EXPECT_EQ(p_->imageSpare, nullptr) << "no block taken for the strips";
            EXPECT_EQ(LiveGlobalBlockCount(), blocks);
            continue;
        }
        ASSERT_NE(p_->imageSpare, nullptr);
        EXPECT_LE(GlobalSize(p_->imageSpare), SIZE_T(GDI_STRIP_BYTES));
    }
}

// A stretched, mirrored, masked or rotated copy and any other operation
// keep the whole image in one piece: strips of such images would not meet
// on the same device rows.
TEST_F(GdiBlt, OnlyUnscaledSourceCopiesGoInStrips) {
    SURFOBJ* src = Keep(g::NewBitmap(SIZEL{1000, 700}, BMF_24BPP, true));
    const DWORD stripRows = gdi_StripRows(3000);
    ASSERT_LT(stripRows, 700u);
    RECTL source{0, 0, 1000, 700};
    RECTL stretched{0, 0, 2000, 1400};
    ASSERT_TRUE(DrvStretchBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &stretched, &source, nullptr, COLORONCOLOR));
    RECTL mirrored{1000, 0, 0, 700};
    ASSERT_TRUE(DrvStretchBlt(&surface_, src, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &mirrored, &source, nullptr, COLORONCOLOR));
    ASSERT_TRUE(Blt(src, {0, 0, 1000, 700}, {0, 0}, 0x8888)); // source and destination
    EXPECT_EQ(Images().size(), 3u) << Log();
    p_->sheet.imageRotation = 1;
    ASSERT_TRUE(Blt(src, {0, 0, 1000, 700}, {0, 0}, 0xCCCC));
    EXPECT_EQ(Images().size(), 4u) << Log();
    p_->sheet.imageRotation = 0;
    ASSERT_TRUE(Blt(src, {0, 0, 1000, 700}, {0, 0}, 0xCCCC));
    EXPECT_EQ(Images().size(), 4u + (700 + stripRows - 1) / stripRows) << Log();
}

// A top-down 24-bit source whose rows lie one after another as the engine
// takes them is sent from the source itself when nothing changes its
// pixels: no block is taken. Grey printing, an encoder, a bottom-up or
// padded source, a rectangle inside the rows or a translation go through
// an extraction block; every source keeps its bytes and the engine gets
// the pixels the rows give.
TEST_F(GdiBlt, RowsAsTheEngineTakesThemAreSentFromTheSource) {
    const auto swap = [](ULONG c) {
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    struct Case {
        const char* name;
        LONG width;
        bool topDown;
        LONG x0; // the rectangle's first column; it takes the rest of the row
        bool swapped, grey, rle;
        bool block; // an extraction block is taken
    } cases[] = {
        {"packed top-down rows", 12, true, 0, false, false, false, false},
        {"bottom-up", 12, false, 0, false, false, false, true},
        {"padded rows", 11, true, 0, false, false, false, true},
        {"inside the rows", 12, true, 4, false, false, false, true},
        {"red and blue exchanged", 12, true, 0, true, false, false, true},
        {"grey printing", 12, true, 0, false, true, false, true},
        {"run-length encoded", 64, true, 0, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        job_Cleanup(p_);
        p_ = OpenDrawingPage();
        ASSERT_NE(p_, nullptr);
        surface_.dhpdev = reinterpret_cast<DHPDEV>(p_);
        if (c.grey) {
            ASSERT_EQ(item_SetByType(&p_->devmode, p_->devData, 270, 2, 1), 0);
        }
        if (c.rle) {
            ASSERT_NE(p_->imageFile, nullptr);
            p_->imageFile->encoderMode = IMG_CODE_RLE;
        }
        constexpr LONG h = 40;
        SURFOBJ* noise = Keep(Noise(c.width, h, BMF_24BPP, 9));
        SURFOBJ* src = Keep(g::NewBitmap(SIZEL{c.width, h}, BMF_24BPP, c.topDown));
        for (LONG y = 0; y < h; ++y) {
            for (LONG x = 0; x < c.width; ++x) {
                // Runs of one colour, that run-length coding shortens.
                const ULONG run = y < h / 2 ? 0x203040u : 0x405060u;
                SetIndex(src, x, y, c.rle ? run : Index(noise, x, y));
            }
        }
        const std::vector<BYTE> before(static_cast<const BYTE*>(src->pvBits),
                                       static_cast<const BYTE*>(src->pvBits) + src->cjBits);
        const LONG w = c.width - c.x0;
        RECTL dest{10, 20, 10 + w, 20 + h};
        POINTL at{c.x0, 0};
        const uint64_t blocks = LiveGlobalBlockCount();
        ASSERT_EQ(p_->imageSpare, nullptr);
        ASSERT_TRUE(DrvCopyBits(&surface_, src, nullptr, c.swapped ? Map(swap) : nullptr, &dest,
                                &at));
        EXPECT_EQ(p_->imageSpare != nullptr, c.block);
        if (!c.block) {
            EXPECT_EQ(LiveGlobalBlockCount(), blocks);
        }
        EXPECT_EQ(std::vector<BYTE>(static_cast<const BYTE*>(src->pvBits),
                                    static_cast<const BYTE*>(src->pvBits) + src->cjBits),
                  before)
            << "the source keeps its bytes";
        auto images = Images();
        ASSERT_EQ(images.size(), 1u) << Log();
        const RecImage& r = images[0];
        const std::function<ULONG(ULONG)> color = c.swapped ? std::function<ULONG(ULONG)>(swap)
                                                            : std::function<ULONG(ULONG)>(Same);
        std::vector<BYTE> want = Rows(src, c.x0, 0, w, h, color);
        if (c.grey) {
            std::vector<BYTE> grey(want.size());
            ASSERT_EQ(clr_ConvertImage(p_->colorCtx, want.data(), grey.data(), DWORD(w), DWORD(h),
                                       nullptr, nullptr, 0, CLR_IMAGE_RGB, 24, FALSE),
                      2);
            grey.resize(size_t(w) * h);
            want = grey;
        }
        if (c.rle) {
            EXPECT_EQ(r.compression, IMG_CODE_RLE);
            EXPECT_LT(r.imageSize, want.size());
        } else {
            EXPECT_EQ(Data(r), want);
        }
    }
}

// --- The pending-image queue

class GdiQueue : public GdiBlt {
  protected:
    // Queues a 24-bit image under a clip: of one colour, or of smooth
    // shades from that colour (which JPEG makes smaller).
    void Queue(RECTL dest, ULONG color, CLIPOBJ* clip, bool smooth = false) {
        const DWORD w = DWORD(dest.right - dest.left);
        const DWORD h = DWORD(dest.bottom - dest.top);
        ENGIMAGEHEADER block;
        gdi_InitImageBlock(&block, float(dest.left), float(dest.top), nullptr, w, h);
        HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, block.imageSize);
        auto* data = static_cast<BYTE*>(GlobalLock(handle));
        for (DWORD i = 0; i < w * h; ++i) {
            std::memcpy(data + 3 * i, Bgr(smooth ? color + (i % w) * 0x010000 / w * 64 +
                                                       (i / w) * 0x0100 / h * 64
                                                 : color)
                                          .data(),
                        3);
        }
        ASSERT_EQ(gdi_QueueImage(p_->imageQueue, &block, &dest, clip, &data, &handle), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(handle, nullptr);
    }
};

TEST_F(GdiQueue, QueuedImagesReachTheEngineBeforeTheNextDrawingEachUnderItsClip) {
    ASSERT_NE(p_->imageQueue, nullptr);
    ASSERT_NE(p_->imageFile, nullptr);
    EXPECT_EQ(p_->imageFile->encoderMode, 1);
    CLIPOBJ* region = Clip(DC_COMPLEX, {0, 0, 40, 40},
                           {g::SubPath{PD_CLOSEFIGURE, {P(0, 0), P(40, 0), P(0, 40)}}});
    Queue({0, 0, 10, 10}, 0x111111, region);
    g::DeleteClip(region); // GDI's clip is gone by the time the image is drawn
    clips_.pop_back();
    Queue({20, 0, 30, 10}, 0x222222, Clip(DC_RECT, {22, 0, 28, 10}));
    Queue({40, 0, 50, 10}, 0x333333, nullptr);
    EXPECT_EQ(Log(), "") << "nothing is drawn while images wait";
    EXPECT_TRUE(Blt(nullptr, {0, 0, 5, 5}, {0, 0}, 0x0000));
    const std::string log = Log();
    const size_t clipPath = log.find("KR_ClipPath");
    const size_t first = log.find("KR_DrawImage");
    const size_t rect = log.find("KR_SetRectangleClip 1 22 0 28 10");
    const size_t second = log.find("KR_DrawImage", first + 1);
    const size_t reset = log.find("KR_InitClip", second);
    const size_t third = log.find("KR_DrawImage", second + 1);
    const size_t fill = log.find("KR_DrawRectangle 0 0 5 5");
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(clipPath, first);
    EXPECT_LT(first, rect);
    EXPECT_LT(rect, second);
    EXPECT_LT(second, reset) << "the unclipped image resets the clip";
    EXPECT_LT(reset, third);
    EXPECT_LT(third, fill);
    auto images = Images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].imageData[0], 0x11);
    EXPECT_EQ(images[1].imageData[0], 0x22);
    EXPECT_EQ(images[2].imageData[0], 0x33);
    EXPECT_EQ(p_->imageQueue->count, 0u);
}

TEST_F(GdiQueue, AnEmptyQueueFlushesWithoutACommandAndPathsFlushFirst) {
    EXPECT_EQ(gdi_FlushImages(p_, 1), 0);
    EXPECT_EQ(Log(), "");
    Queue({0, 0, 4, 4}, 0x444444, nullptr);
    BRUSHOBJ* black = Solid(0);
    paths_.push_back(g::NewPath({g::SubPath{PD_CLOSEFIGURE, {P(1, 1), P(9, 1), P(5, 9)}}}));
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(p_);
    EXPECT_TRUE(DrvFillPath(&surface, paths_.back(), nullptr, black, nullptr, 0x0D0D,
                            FP_ALTERNATEMODE));
    const std::string log = Log();
    ASSERT_NE(log.find("KR_DrawImage"), std::string::npos) << log;
    EXPECT_LT(log.find("KR_DrawImage"), log.find("KR_DrawPath"));
}

TEST_F(GdiQueue, NodesLeaveOnlyFromTheEnds) {
    Queue({0, 0, 2, 2}, 1, nullptr);
    Queue({0, 0, 2, 2}, 2, nullptr);
    Queue({0, 0, 2, 2}, 3, nullptr);
    IMAGENODE* node = nullptr;
    ASSERT_EQ(gdi_QueuePeek(p_->imageQueue, GDI_QUEUE_FIRST, &node), 0);
    ASSERT_EQ(gdi_QueueNext(p_->imageQueue, &node), 0);
    EXPECT_EQ(gdi_QueueRemove(p_->imageQueue, node, TRUE, TRUE), -1) << "a middle node";
    EXPECT_EQ(p_->imageQueue->count, 3u);
    IMAGENODE* last = nullptr;
    ASSERT_EQ(gdi_QueuePeek(p_->imageQueue, GDI_QUEUE_LAST, &last), 0);
    EXPECT_EQ(gdi_QueueRemove(p_->imageQueue, last, TRUE, TRUE), 0);
    EXPECT_EQ(gdi_QueueRemove(p_->imageQueue, node, TRUE, TRUE), 0) << "now the last";
    EXPECT_EQ(p_->imageQueue->count, 1u);
    // Data a node does not hold is refused.
    ASSERT_EQ(gdi_QueuePeek(p_->imageQueue, GDI_QUEUE_FIRST, &node), 0);
    HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE, 4);
    EXPECT_EQ(gdi_SetNodeData(node, nullptr, other), -1);
    GlobalFree(other);
    gdi_QueueClear(p_->imageQueue);
    EXPECT_EQ(gdi_QueuePeek(p_->imageQueue, GDI_QUEUE_FIRST, &node), 1);
}

// Copies through DrvCopyBits with the test colour library bound: a column
// of 24-bit source copies waits in the queue as one group, an image
// elsewhere flushes it (the library's inversion reaching the engine, each
// image in order) and waits itself until the page ends.
TEST_F(GdiQueue, CopiedImagesWaitForTheirGroupAndFlushWhenItEnds) {
    namespace fs = std::filesystem;
    const fs::path lib = HostFile("c/drv/libqvktest.so");
    fs::remove(lib);
    fs::create_symlink(fs::path(LibraryDir()) / "libqvktest.so", lib);
    ASSERT_EQ(clr_LoadLibrary(p_->colorCtx, u"C:\\drv\\QVKTEST.DLL", u"C:\\drv\\COLOR.DAT"), 0);
    ASSERT_EQ(item_SetByType(&p_->devmode, p_->devData, 293, 2, 2), 0);
    ASSERT_EQ(item_SetByType(&p_->devmode, p_->devData, 291, 2, 1), 0);
    SURFOBJ* a = Keep(Noise(6, 4, BMF_24BPP, 1));
    SURFOBJ* b = Keep(Noise(6, 4, BMF_24BPP, 2));
    SURFOBJ* c = Keep(Noise(6, 4, BMF_24BPP, 3));
    POINTL at{0, 0};
    RECTL first{100, 50, 106, 54}, second{100, 54, 106, 58}, elsewhere{300, 300, 306, 304};
    ASSERT_TRUE(DrvCopyBits(&surface_, a, nullptr, nullptr, &first, &at));
    ASSERT_TRUE(DrvCopyBits(&surface_, b, nullptr, nullptr, &second, &at));
    EXPECT_EQ(Count("KR_DrawImage"), 0) << "the group waits";
    EXPECT_EQ(p_->imageQueue->count, 2u);
    ASSERT_TRUE(DrvCopyBits(&surface_, c, nullptr, nullptr, &elsewhere, &at));
    auto images = Images();
    ASSERT_EQ(images.size(), 2u) << Log();
    const auto inverted = [](ULONG v) { return ~v & 0xFFFFFF; };
    EXPECT_EQ(Data(images[0]), Rows(a, 0, 0, 6, 4, inverted));
    EXPECT_EQ(Data(images[1]), Rows(b, 0, 0, 6, 4, inverted));
    EXPECT_EQ(images[1].y, 54);
    EXPECT_EQ(p_->imageQueue->count, 1u);
    EXPECT_EQ(gdi_FlushImages(p_, 1), 0);
    images = Images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(Data(images[2]), Rows(c, 0, 0, 6, 4, inverted));
}

// An image whose encoding failed after its data went to the scratch file
// is dropped, never drawn from rows that may be spoilt; the images after
// it go out unencoded and the flush reports the failure.
TEST_F(GdiQueue, AnImageWhoseEncodingFailedIsDroppedAndTheFlushFails) {
    Queue({0, 0, 400, 300}, 0x102030, nullptr, true);
    Queue({0, 300, 400, 600}, 0x203040, nullptr, true);
    Queue({0, 600, 400, 900}, 0x304050, nullptr, true);
    p_->imageFile->encoderMode = IMG_CODE_JPEG;
    // The second block of the first image cannot be written; the user
    // cancels, so the scratch file takes nothing more.
    FailNthWrite(ERROR_DISK_FULL, 2);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(gdi_FlushImages(p_, 1), -1);
    ClearFileFaults();
    ClearMessageBoxes();
    auto images = Images();
    ASSERT_EQ(images.size(), 2u) << Log();
    EXPECT_EQ(images[0].y, 300);
    EXPECT_EQ(images[1].y, 600);
    for (const RecImage& r : images) {
        EXPECT_EQ(r.compression, IMG_CODE_NONE);
        EXPECT_EQ(r.imageSize, 400u * 300 * 3);
    }
    EXPECT_EQ(images[0].imageData[0], 0x40);
    EXPECT_EQ(p_->imageQueue->count, 0u);
}

} // namespace
} // namespace vast::testing
