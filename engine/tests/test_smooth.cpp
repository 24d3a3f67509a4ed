// Raster smoothing of enlarged images: the 2x scalers and the SSE2 blend
// against their own arithmetic, the angle table against std::atan, the
// block-grid analysis against libjpeg's real blocks, the block pass, the
// edge-directed enlargement against a baseline and a default-kernel cell
// computed here, and the driver's eight orientations against a turn and flip
// written here (and against the resampling road).
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "IMG_Matrix.h"
#include "IMG_Resample.h"
#include "IMG_Smooth.h"
#include "ShapeTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A view over caller-owned buffers, for the scalers on their own.
struct ViewRig {
    // The view points into these rows, into the caller's src and into *out, so all of them must
    // outlive the rig. Copying a rig would leave the copy's view pointing at the first rig's rows.
    Bytes rows[2];
    IMG_SmoothView view{};
    ViewRig(const Bytes& src, uint32_t w, uint32_t h, uint32_t b, Bytes* out) {
        view.bytesPerPixel = b;
        view.width = w;
        view.height = h;
        view.bytesPerRow = size_t(w) * b;
        view.storedBytesPerRow = size_t(2 * w) * b;
        view.source = src.data();
        // Twice the width times twice the height gives the factor 4. Each rig built on the same
        // vector refills it, so one rig's output must be checked before the next is made on it.
        out->assign(size_t(4) * w * h * b, 0);
        view.output = out->data();
        for (auto& r : rows) {
            // The row buffers are 32 bytes longer than a 2x row, and outputRowBytes reports that
            // full length. A test of the length limit therefore has to lower outputRowBytes
            // itself.
            r.assign(size_t(2 * w) * b + 32, 0);
        }
        view.outputRows[0] = rows[0].data();
        view.outputRows[1] = rows[1].data();
        view.outputRowBytes = rows[0].size();
    }
    // Room for other ratios up to newWidth x newHeight.
    void Resize(Bytes* out, uint32_t newWidth, uint32_t newHeight) {
        // Only the output side changes. width and height keep the source size until a scaler has
        // run and writes the new size into them. The row buffers lose their 32 extra bytes here,
        // so a row of newWidth pixels fits them exactly.
        const uint32_t b = view.bytesPerPixel;
        out->assign(size_t(newWidth) * newHeight * b, 0);
        view.output = out->data();
        view.storedBytesPerRow = size_t(newWidth) * b;
        for (auto& r : rows) {
            r.assign(size_t(newWidth) * b, 0);
        }
        view.outputRows[0] = rows[0].data();
        view.outputRows[1] = rows[1].data();
        view.outputRowBytes = rows[0].size();
    }
};

TEST(SmoothScalers, TwiceBilinearAndReplicated) {
    Bytes out;
    const Bytes row{10, 30};
    ViewRig across(row, 2, 1, 1, &out);
    ASSERT_EQ(IMG_Image_Interpolate2x(&across.view, 4, 2), 0);
    // The outer pixels repeat the border. The inner two lie a quarter and three quarters of the
    // way from 10 to 30: (3 * 10 + 30 + 2) >> 2 = 15 and (3 * 30 + 10 + 2) >> 2 = 25.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{10, 15, 25, 30}));
    EXPECT_EQ(across.view.width, 4u);
    EXPECT_EQ(across.view.height, 2u);

    ViewRig down(row, 1, 2, 1, &out); // one column 10, 30
    ASSERT_EQ(IMG_Image_Interpolate2x(&down.view, 2, 4), 0);
    // The same four values now run down the image, each twice because a single column has no
    // neighbour to blend with across.
    EXPECT_EQ(out, (Bytes{10, 10, 15, 15, 25, 25, 30, 30}));

    const Bytes square{1, 2, 3, 4};
    ViewRig rep(square, 2, 2, 1, &out);
    ASSERT_EQ(IMG_Image_Scale2x(&rep.view, 4, 4), 0);
    EXPECT_EQ(out, (Bytes{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    // Output rows longer than the row buffers are refused.
    ViewRig narrow(square, 2, 2, 1, &out);
    // The rig's own rows hold 2 * 2 + 32 = 36 bytes, so 9 pixels would fit. With the length set to
    // 8, a row of 9 is one byte too long and has to be refused before anything is written.
    narrow.view.outputRowBytes = 8;
    EXPECT_EQ(IMG_Image_Interpolate2x(&narrow.view, 9, 4), -1);
    EXPECT_EQ(IMG_Image_Scale2x(&narrow.view, 9, 4), -1);
}

// Other ratios against bilinear interpolation and nearest pixels computed
// here in double precision, the two grids centred on each other.
TEST(SmoothScalers, OtherRatiosCentreTheGrids) {
    // Odd sizes with no common factor keep most target centres off the source centres, so the
    // blend weights vary over the image.
    const uint32_t w = 7, h = 5;
    Bytes src(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Neighbours differ by 37 across and 53 down, or by 219 and 203 where the value wraps
            // at 256. Taking the wrong pixel therefore misses by far more than the tolerance of 2.
            src[size_t(y) * w + x] = uint8_t((x * 37 + y * 53) % 256);
        }
    }
    auto at = [&](int x, int y) {
        // At the right and bottom borders x0 + 1 or y0 + 1 reaches w or h. Its weight is 0 there,
        // and the clamp keeps the read inside src.
        return double(src[size_t(std::clamp(y, 0, int(h) - 1)) * w + size_t(std::clamp(x, 0, int(w) - 1))]);
    };
    struct Size {
        uint32_t w, h;
    };
    // The sizes are exactly three times, smaller both ways, equal height, equal width, and smaller
    // across while larger down, so every mix of the two directions is met.
    for (const Size& n : {Size{21, 15}, Size{3, 2}, Size{12, 5}, Size{7, 11}, Size{4, 9}}) {
        SCOPED_TRACE(::testing::Message() << n.w << " x " << n.h);
        Bytes lin, rep;
        ViewRig a(src, w, h, 1, &lin), b(src, w, h, 1, &rep);
        a.Resize(&lin, n.w, n.h);
        b.Resize(&rep, n.w, n.h);
        ASSERT_EQ(IMG_Image_Interpolate2x(&a.view, n.w, n.h), 0);
        ASSERT_EQ(IMG_Image_Scale2x(&b.view, n.w, n.h), 0);
        EXPECT_EQ(a.view.width, n.w);
        for (uint32_t y = 0; y < n.h; ++y) {
            for (uint32_t x = 0; x < n.w; ++x) {
                // Pixel centres lie at x + 0.5 in both grids. For 7 to 21 pixels, x = 5 maps to
                // 5.5 / 3 - 0.5 = 1.33, a third of the way from pixel 1 to pixel 2, and x = 0 maps
                // to -0.33, which clamps to the border.
                const double sx = std::clamp((x + 0.5) * w / n.w - 0.5, 0.0, double(w - 1));
                const double sy = std::clamp((y + 0.5) * h / n.h - 0.5, 0.0, double(h - 1));
                const int x0 = int(sx), y0 = int(sy);
                const double fx = sx - x0, fy = sy - y0;
                const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
                const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
                // With equal widths sx is x itself, so only the two rows are blended. Equal
                // heights are handled in the comparison below, where the upper row alone is
                // expected.
                const double want = n.w == w ? at(int(x), int(sy)) * (1 - fy) + at(int(x), y0 + 1) * fy
                                             : top * (1 - fy) + bottom * fy;
                // Two levels of tolerance leave room for the rounding of a result stored in 8
                // bits, while the value wanted is an unrounded double.
                EXPECT_NEAR(lin[size_t(y) * n.w + x], n.h == h ? (n.w == w ? at(int(x), int(y)) : top) : want, 2.0)
                    << x << "," << y;
                // Nearest: the pixel under the centre (ties may go either way).
                const double nx = (x + 0.5) * w / n.w, ny = (y + 0.5) * h / n.h;
                const double fracX = nx - std::floor(nx), fracY = ny - std::floor(ny);
                // Centres near the middle or the border of a source pixel are left out, since
                // rounding may choose either side there. For 7 to 12 pixels, x = 3 maps to 2.04,
                // too near the border between pixels 1 and 2, while x = 0 maps to 0.29 and is
                // compared.
                if (std::fabs(fracX - 0.5) > 0.05 && std::fabs(fracY - 0.5) > 0.05 && fracX > 0.05 &&
                    fracY > 0.05 && fracX < 0.95 && fracY < 0.95) {
                    EXPECT_EQ(rep[size_t(y) * n.w + x], at(int(nx), int(ny))) << x << "," << y;
                }
            }
        }
    }
}

TEST(SmoothScalers, ScalarAndSse2BlendsAgree) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failure here comes back
    // with the same bytes on every run and platform.
    std::mt19937 rng(7);
    // An SSE2 register holds 16 bytes. The lengths lie below, at and just above one register, and
    // 100 and 1001 leave 4 and 9 bytes after the last full one, so the handling of the remainder
    // is tested too.
    for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(100), size_t(1001)}) {
        Bytes p(n), q(n), a(n), b(n), c(n);
        for (size_t i = 0; i < n; ++i) {
            p[i] = uint8_t(rng()), q[i] = uint8_t(rng());
        }
        // Weights run from 0 to 256 inclusive, and 256 does not fit a byte, so both ends are
        // tested beside the values between them.
        for (uint32_t w : {0u, 1u, 64u, 128u, 192u, 255u, 256u}) {
            IMG_BlendRowScalar(a.data(), p.data(), q.data(), n, w);
            IMG_BlendRowSse2(b.data(), p.data(), q.data(), n, w);
            ASSERT_EQ(a, b) << "n " << n << " w " << w;
            // The switch outlives the call, so it is set only around the dispatching function.
            // Both assertions stand outside the pair: an early return between the two calls would
            // leave later tests on the scalar path.
            IMG_Cpu_ForceScalar(true);
            IMG_BlendRow(c.data(), p.data(), q.data(), n, w);
            IMG_Cpu_ForceScalar(false);
            ASSERT_EQ(a, c);
        }
    }
    // The flag is computed once and never changes.
    const int flag = IMG_Cpu_TestSse2();
    EXPECT_EQ(IMG_Cpu_TestSse2(), flag);
}

TEST(SmoothAngles, TableAndQuadrants) {
    const uint16_t* t = IMG_Angle_Table();
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 8171);
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 256; ++k) {
        // A half turn is 32768 units, so 45 degrees are 8192. Entry 255 is 8171.59 before rounding
        // and the table holds 8171; the tolerance of one unit allows for such truncation.
        EXPECT_NEAR(double(t[k]), std::atan(k / 256.0) * 32768.0 / pi, 1.0) << k;
    }
    struct Case {
        int32_t a, b;
        uint16_t angle;
    };
    // The angle is that of the vector (-b, a): (1, -1) gives 45 degrees or 0x2000, and (1, 1)
    // gives 135 degrees or 0x6000. 0 and 0x8000 are the same direction half a turn apart, and both
    // ends of the range can be returned.
    for (const Case& c : {Case{1, -1, 0x2000}, Case{1, 1, 0x6000}, Case{5, 0, 0x4000},
                          Case{0, 5, 0x8000}, Case{0, -5, 0}}) {
        EXPECT_EQ(IMG_Angle_Atan2(c.a, c.b), c.angle) << c.a << "," << c.b;
    }
    // Every gradient folded into a half turn, within the table's steps.
    for (int a = -40; a <= 40; a += 3) {
        for (int b = -40; b <= 40; b += 7) {
            if (a == 0 && b == 0) {
                continue;
            }
            double want = std::atan2(double(a), double(-b)) * 32768.0 / pi; // -0x8000..0x8000
            if (want < 0) {
                // Opposite gradients share one direction, so negative angles gain half a turn:
                // (-1, -1) gives -8192 and becomes 24576, or 0x6000.
                want += 32768.0;
            }
            const double got = IMG_Angle_Atan2(a, b);
            const double diff = std::fabs(got - want);
            // The distance is measured around the half turn, since 10 and 32760 are only 18 units
            // apart. The limit of 260 units is about 1.4 degrees.
            EXPECT_LT(std::min(diff, 32768.0 - diff), 260.0) << a << "," << b;
        }
    }
    // INT32_MIN has no positive counterpart in 32 bits, which makes its magnitude the hard case.
    // Only the return of the call matters here; the angle is not compared.
    EXPECT_NO_FATAL_FAILURE(IMG_Angle_Atan2(INT32_MIN, INT32_MIN));
}

// --- Analysis ------------------------------------------------------------

struct Analysis {
    // The tests below expect 0 where a block grid is found and 2 where none is found or the image
    // is too large to be analysed.
    int result;
    // sizeClass follows the size of the image and not its content, while flag and strength are
    // what the driver's view carries on to the block pass as analysisFlag and strength.
    uint8_t sizeClass = 0, flag = 0;
    float strength = 0;
};

Analysis Analyse(const Bytes& data, uint32_t w, uint32_t h, uint32_t b) {
    Analysis a{};
    // The rows are packed, w * b bytes each. The limit depends on the pixel count, so a verdict
    // for one image size does not carry over to another with the same content.
    a.result = IMG_Image_Analyse(data.data(), w, w, size_t(w) * b, h, 0.5f, 1.0f,
                                 IMG_Smooth_AnalysisLimit(w, h), &a.sizeClass, &a.flag,
                                 &a.strength, b);
    return a;
}

// Gradients and texture: something like a photograph.
Bytes PhotoLike(uint32_t w, uint32_t h) {
    Bytes rgb(size_t(w) * h * 3);
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const double fx = x / double(w), fy = y / double(h);
            const double base = 110 + 60 * std::sin(fx * 5.1 + fy * 2.3) + 30 * std::cos(fy * 7.7);
            // The random number is turned into a double before 4 is taken off, because rng()
            // returns an unsigned value and 0 - 4 would wrap. The noise then spans -4 to 4.
            const double tex = 12 * std::sin(x * 0.9) * std::cos(y * 1.3) + double(rng() % 9) - 4;
            const double v = base + tex;
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // v stays between about 4 and 216, but the tints can take red up to about 256 and blue
            // down to about -16. Converting a double outside 0..255 to uint8_t is undefined, so
            // the clamp has to come first.
            p[0] = uint8_t(std::clamp(v + 40 * fx, 0.0, 255.0));
            p[1] = uint8_t(std::clamp(v, 0.0, 255.0));
            p[2] = uint8_t(std::clamp(v + 35 * fy - 20, 0.0, 255.0));
        }
    }
    return rgb;
}

// libjpeg round trip: compressed at the quality given and decoded again.
Bytes JpegRoundTrip(const Bytes& rgb, uint32_t w, uint32_t h, int quality) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // One error manager serves the compressor and later the decompressor. It must be set before
    // jpeg_create_compress, which may already report errors, and its standard handler ends the
    // whole process on a fatal one.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself. mem and size are valid only after
    // jpeg_finish_compress, and the buffer belongs to the caller, who releases it with free().
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before. They also reset the
    // quantisation tables, so the quality has to follow them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (uint32_t y = 0; y < h; ++y) {
        // JSAMPROW points to writable bytes, although the compressor only reads them; the cast
        // leaves rgb unchanged.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(y) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);

    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, mem, size);
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    Bytes out(size_t(w) * h * 3);
    // libjpeg advances output_scanline by the lines it really delivered, so the loop follows that
    // counter and takes the row address from it.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[size_t(d.output_scanline) * w * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // This comes last because the decompressor reads straight from this buffer until it is
    // finished, and destroying either object does not release it.
    free(mem);
    return out;
}

TEST(SmoothAnalysis, UniformStepsAndLargeImages) {
    const Analysis uniform = Analyse(Bytes(64 * 40, 128), 64, 40, 1);
    EXPECT_EQ(uniform.result, 2);
    EXPECT_EQ(uniform.strength, 0.0f);
    // 64 x 40 is 2,560 pixels and falls in class 2; the 20,000 pixels of the next image fall in
    // class 1. Class 2 is the one for small images.
    EXPECT_EQ(uniform.sizeClass, 2);
    EXPECT_EQ(Analyse(Bytes(200 * 100, 128), 200, 100, 1).sizeClass, 1);

    // Grey steps of 8 between columns 8k + 7 and 8k + 8: phase 4 wins with
    // an excess of 8 per run.
    const uint32_t w = 96, h = 40;
    Bytes steps(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Columns 0 to 7 hold 40, columns 8 to 15 hold 48 and the last eight hold 128, so
            // nothing wraps. All rows are equal, which leaves the steps between columns as the
            // only grid.
            steps[size_t(y) * w + x] = uint8_t(40 + 8 * (x / 8));
        }
    }
    const Analysis s = Analyse(steps, w, h, 1);
    EXPECT_EQ(s.result, 0);
    EXPECT_FLOAT_EQ(s.strength, 8.0f);

    // 1280 x 960 is not analysed.
    const Analysis big = Analyse(Bytes(1280 * 960, 0), 1280, 960, 1);
    EXPECT_EQ(big.result, 2);
    EXPECT_EQ(big.sizeClass, 1);
    EXPECT_EQ(big.strength, 0.0f);
}

TEST(SmoothAnalysis, JpegBlocksAgainstTheirSource) {
    const uint32_t w = 256, h = 192;
    const Bytes photo = PhotoLike(w, h);
    // Quality 10 quantises coarsely enough to show the 8 x 8 blocks. The same picture without the
    // round trip must give 2, which shows that the analysis answers to the blocks and not to the
    // picture's own texture.
    EXPECT_EQ(Analyse(JpegRoundTrip(photo, w, h, 10), w, h, 3).result, 0);
    EXPECT_EQ(Analyse(photo, w, h, 3).result, 2);
    // A smooth gradient: one level per pixel, no staircase.
    const uint32_t gw = 200, gh = 150;
    Bytes gradient(size_t(gw) * gh * 3);
    for (uint32_t y = 0; y < gh; ++y) {
        for (uint32_t x = 0; x < gw; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                // The largest value is 199 + 37 + 16 = 252, so the gradient never wraps; a wrap
                // would put a strong false edge into it.
                gradient[(size_t(y) * gw + x) * 3 + c] = uint8_t(x + y / 4 + 8 * c);
            }
        }
    }
    EXPECT_EQ(Analyse(gradient, gw, gh, 3).result, 2);
}

// --- Block pass ----------------------------------------------------------

TEST(SmoothBlockPass, NarrowUniformAndColourForm) {
    IMG_SmoothView v{};
    Bytes image(160 * 20, 0);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = uint8_t(i * 37);
    }
    const Bytes before = image;
    // The view has neither luma rows nor block sums, so an image only 20 rows high has to be
    // turned away before those buffers are needed. The pass still reports success and the size
    // class.
    v.bytesPerPixel = 1, v.width = 160, v.height = 20, v.bytesPerRow = 160;
    v.workingCopy = image.data();
    ASSERT_EQ(IMG_Image_BlockSmooth(&v), 0);
    EXPECT_EQ(v.sizeClass, 2);
    EXPECT_EQ(image, before);

    // A uniform region passes unchanged (flag 0) or becomes its own mean
    // (flag 1), for grey and colour.
    for (uint32_t b : {1u, 3u}) {
        for (uint8_t flag : {0, 1}) {
            const uint32_t w = 200, h = 120;
            Bytes flat(size_t(w) * h * b);
            for (size_t i = 0; i < flat.size(); i += b) {
                flat[i] = 90;
                if (b == 3) {
                    flat[i + 1] = 120, flat[i + 2] = 150;
                }
            }
            // Luma and means are whole numbers, so equality to the byte also shows that the colour
            // conversion and the averaging return equal pixels without any rounding drift.
            const Bytes want = flat;
            std::vector<int32_t> rows[6];
            IMG_SmoothView u{};
            for (int k = 0; k < 6; ++k) {
                // The pass wants six rows of one int32_t per pixel: the first four become lumaRows
                // and the last two blockSums.
                rows[k].assign(w, 0);
                (k < 4 ? u.lumaRows[k] : u.blockSums[k - 4]) = rows[k].data();
            }
            u.bytesPerPixel = b, u.width = w, u.height = h, u.bytesPerRow = size_t(w) * b;
            u.analysisFlag = flag;
            u.strength = 2.0f;
            u.workingCopy = flat.data();
            ASSERT_EQ(IMG_Image_BlockSmooth(&u), 0);
            EXPECT_EQ(u.sizeClass, 1); // 24,000 pixels
            EXPECT_EQ(flat, want) << "b " << b << " flag " << int(flag);
        }
    }

    // In row form the luma moves to its own row and two bytes hold offsets around 128. Here luma
    // is 150, and 153 and 103 lie 25 above and below 128, half the distance of 50 between the
    // outer channels and the luma.
    uint8_t pixel[3] = {100, 150, 200};
    int32_t luma = 0;
    IMG_BlockSmooth_ToRowForm(pixel, &luma);
    EXPECT_EQ(luma, 150);
    EXPECT_EQ(pixel[0], 153);
    EXPECT_EQ(pixel[1], 103);
    // The way back needs both the changed pixel and the luma that went with it, and has to restore
    // all three channels exactly for these values.
    IMG_BlockSmooth_FromRowForm(pixel, luma);
    EXPECT_EQ(pixel[0], 100);
    EXPECT_EQ(pixel[1], 150);
    EXPECT_EQ(pixel[2], 200);
}

// --- Edge-directed interpolation -----------------------------------------

// Buffers of the interpolation for a W x H x B working raster.
struct EdgeRig {
    Bytes rows[2], counts[2], sharpened, out;
    std::vector<int32_t> acc[4];
    IMG_SmoothView view{};
    // src is only pointed to and must outlive the rig, while the output belongs to the rig. The
    // accumulators hold one value per byte of a 2x row, the counts one per source pixel, and the
    // sharpened copy has the size of the source.
    EdgeRig(const Bytes& src, uint32_t w, uint32_t h, uint32_t b) {
        view.bytesPerPixel = b, view.width = w, view.height = h;
        view.bytesPerRow = size_t(w) * b;
        view.storedBytesPerRow = size_t(2 * w) * b;
        view.source = src.data();
        out.assign(size_t(4) * w * h * b, 0);
        view.output = out.data();
        for (int k = 0; k < 2; ++k) {
            rows[k].assign(size_t(2 * w) * b + 32, 0);
            counts[k].assign(w, 0);
            view.outputRows[k] = rows[k].data();
            view.counts[k] = counts[k].data();
        }
        view.outputRowBytes = rows[0].size();
        for (auto& a : acc) {
            a.assign(size_t(2 * w) * b, 0);
        }
        for (int k = 0; k < 4; ++k) {
            view.accumulators[k] = acc[k].data();
        }
        sharpened.assign(size_t(w) * h * b, 0);
        view.sharpened = sharpened.data();
    }
};

int Clamp(int v) {
    return std::clamp(v, 0, 255);
}

// The baseline computed here: the sharpened copy (coefficient s), enlarged
// with the 1/4-3/4 weights.
Bytes Baseline(const Bytes& src, int w, int h, int s) {
    // Starting from a copy leaves the border pixels unsharpened, as they lack one of the four
    // neighbours. The loop reads src and writes sh, so a sharpened pixel never feeds into the next
    // one.
    Bytes sh = src;
    auto at = [&](int x, int y) { return int(src[size_t(y) * w + x]); };
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int v = at(x, y);
            const int lap = at(x, y - 1) + at(x, y + 1) + at(x - 1, y) + at(x + 1, y) - 4 * v;
            // s counts in 1/1024ths, and a negative value sharpens. With s = -154, a pixel of 100
            // whose left neighbour is 60 and whose others are 100 has lap = -40 and becomes (6160
            // + 102400) >> 10 = 106.
            sh[size_t(y) * w + x] = uint8_t(Clamp((lap * s + 1024 * v) >> 10));
        }
    }
    // wa is the weight of b in 256ths, and 128 rounds to nearest: 64 between 10 and 30 gives 15,
    // and 192 gives 25.
    auto up = [](int a, int b, int wa) { return a + ((wa * (b - a) + 128) >> 8); };
    std::vector<Bytes> rows(h, Bytes(2 * w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = &sh[size_t(y) * w];
        // Output columns 2x - 1 and 2x lie between source columns x - 1 and x, which leaves the
        // first and last columns as plain copies of the border.
        rows[y][0] = r[0];
        for (int x = 1; x < w; ++x) {
            rows[y][2 * x - 1] = uint8_t((3 * r[x - 1] + r[x] + 2) >> 2);
            rows[y][2 * x] = uint8_t((3 * r[x] + r[x - 1] + 2) >> 2);
        }
        rows[y][2 * w - 1] = r[w - 1];
    }
    Bytes out(size_t(4) * w * h);
    for (int oy = 0; oy < 2 * h; ++oy) {
        for (int ox = 0; ox < 2 * w; ++ox) {
            uint8_t v;
            if (oy == 0 || oy == 2 * h - 1) {
                v = rows[oy == 0 ? 0 : h - 1][ox];
            } else {
                // Output rows 1 and 2 both lie between source rows 0 and 1, with weights 64 and
                // 192 for the lower one. The last row blended, 2h - 2, uses rows h - 2 and h - 1.
                // Rows are rounded across first and then down; the other order could differ by a
                // level.
                const int p = (oy - 1) / 2;
                v = uint8_t(up(rows[p][ox], rows[p + 1][ox], (oy - 1) % 2 == 0 ? 64 : 192));
            }
            out[size_t(oy) * 2 * w + ox] = v;
        }
    }
    return out;
}

TEST(SmoothEdges, SmallAndFlatImages) {
    // 3 x 10: only enlarged bilinearly.
    Bytes small(30);
    for (size_t i = 0; i < small.size(); ++i) {
        small[i] = uint8_t(i * 29);
    }
    EdgeRig a(small, 3, 10, 1);
    Bytes plain;
    ViewRig b(small, 3, 10, 1, &plain);
    ASSERT_EQ(IMG_Image_EdgeInterpolate(&a.view, 2.0f, 90, 2), 0);
    ASSERT_EQ(IMG_Image_Interpolate2x(&b.view, 6, 20), 0);
    EXPECT_EQ(a.out, plain);
    EXPECT_EQ(a.view.width, 6u);

    for (uint32_t bpp : {1u, 3u}) {
        // The quarter weights and the kernels both have to give 77 back exactly, so a flat image
        // shows any loss in their rounding or their totals.
        const Bytes flat(size_t(20) * 16 * bpp, 77);
        EdgeRig f(flat, 20, 16, bpp);
        ASSERT_EQ(IMG_Image_EdgeInterpolate(&f.view, 2.2f, 100, 0), 0);
        EXPECT_EQ(f.out, Bytes(f.out.size(), 77));
    }
    Bytes two(64, 0);
    // Two bytes per pixel are refused, and two holds only 64 of the 128 bytes such an image would
    // need, so the refusal has to come before any pixel is read.
    EdgeRig bad(two, 8, 8, 2);
    EXPECT_EQ(IMG_Image_EdgeInterpolate(&bad.view, 2.0f, 90, 2), -1);
}

// Every kernel's weights total 50 for each output pixel.
TEST(SmoothEdges, KernelWeightsTotalFifty) {
    for (uint32_t cls = 0; cls <= 6; ++cls) {
        for (uint32_t m = 0; m <= 15; ++m) {
            // Outputs and sources are both numbered row by row in a 4 x 4 grid, so output 5 is row
            // 1, column 1, and source 9 is row 2, column 1. As the totals are equal, one division
            // by 50 per cell keeps a flat area flat in every kernel.
            for (uint32_t o = 0; o < 16; ++o) {
                int32_t total = 0;
                for (uint32_t s = 0; s < 16; ++s) {
                    total += IMG_EdgeKernel_Weight(cls << 4 | m, o, s);
                }
                ASSERT_EQ(total, 50) << "code " << (cls << 4 | m) << " output " << o;
            }
        }
    }
    // Inside the cell the default kernel favours the vertical neighbour, the
    // horizontal one favours the horizontal neighbour.
    EXPECT_EQ(IMG_EdgeKernel_Weight(0, 5, 9), 12);
    EXPECT_EQ(IMG_EdgeKernel_Weight(0, 5, 6), 7);
    EXPECT_EQ(IMG_EdgeKernel_Weight(4, 5, 6), 12);
    EXPECT_EQ(IMG_EdgeKernel_Weight(4, 5, 9), 7);
}

// A vertical black-white edge: the cells across it are the only edge cells;
// their direction is vertical (default kernel, computed here), values beyond
// 0..255 clamp, and every pixel no edge cell touches keeps the baseline.
TEST(SmoothEdges, VerticalEdgeAgainstDefaultKernel) {
    const int w = 16, h = 12;
    Bytes src(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            src[size_t(y) * w + x] = x < 8 ? 0 : 255;
        }
    }
    EdgeRig rig(src, w, h, 1);
    // The block pass writes this field, but it does not run here, so the test sets it by hand.
    rig.view.sizeClass = 2;
    ASSERT_EQ(IMG_Image_EdgeInterpolate(&rig.view, 2.0f, 90, 2), 0);
    // Pixels outside the edge cells follow the weaker sharpening of 154/1024, about 0.15; the
    // cells themselves use 255/1024, about 0.25, in P below.
    const Bytes base = Baseline(src, w, h, -154);

    // P of the cell whose left column is 7: sharpened with k = -255.
    auto P = [&](int x, int y) {
        auto at = [&](int xx, int yy) { return int(src[size_t(yy) * w + xx]); };
        const int v = at(x, y);
        // Unlike the baseline, this value is not clamped. In column 7 the pixel is 0 beside a 255,
        // which gives -65025 >> 10 = -64; column 8 gives 326145 >> 10 = 318. Clamping here would
        // change the sums that the kernel forms from them.
        return ((at(x, y - 1) + at(x, y + 1) + at(x - 1, y) + at(x + 1, y) - 4 * v) * -255 + 1024 * v) >> 10;
    };
    // Each line is one output pixel and each position in it one source pixel; entries left out are
    // 0. Output 5 takes 0.7 and 0.3 down and 0.8 and 0.2 across: 50 * 0.7 * 0.8 = 28 for source 5
    // and 50 * 0.3 * 0.8 = 12 for source 9.
    static const int kDefault[16][16] = {
        {10, 0, 0, 0, 8, 32},           {0, 10, 0, 0, 0, 32, 8},
        {0, 0, 10, 0, 0, 8, 32},        {0, 0, 0, 10, 0, 0, 32, 8},
        {0, 0, 0, 0, 7, 28, 0, 0, 3, 12}, {0, 0, 0, 0, 0, 28, 7, 0, 0, 12, 3},
        {0, 0, 0, 0, 0, 7, 28, 0, 0, 3, 12}, {0, 0, 0, 0, 0, 0, 28, 7, 0, 0, 12, 3},
        {0, 0, 0, 0, 3, 12, 0, 0, 7, 28}, {0, 0, 0, 0, 0, 12, 3, 0, 0, 28, 7},
        {0, 0, 0, 0, 0, 3, 12, 0, 0, 7, 28}, {0, 0, 0, 0, 0, 0, 12, 3, 0, 0, 28, 7},
        {0, 0, 0, 0, 0, 0, 0, 0, 8, 32, 0, 0, 10}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 8, 0, 0, 10},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 32, 0, 0, 0, 10}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 8, 0, 0, 0, 10},
    };
    // Estimate of one cell (left column 7, top row y) for output O(i, j).
    auto estimate = [&](int y, int i, int j) {
        int sum = 0;
        for (int s = 0; s < 16; ++s) {
            // The 4 x 4 sources cover columns 6 to 9 and rows y - 1 to y + 2, so source 5 is the
            // cell's upper left pixel. The sum stays 50 times too large until the cells covering a
            // pixel have been added.
            sum += kDefault[i * 4 + j][s] * P(6 + s % 4, y - 1 + s / 4);
        }
        return sum;
    };
    bool clampedLow = false, clampedHigh = false;
    for (int oy = 0; oy < 2 * h; ++oy) {
        for (int ox = 0; ox < 2 * w; ++ox) {
            const int sy = oy / 2, sx = ox / 2;
            const bool touched = (sx == 7 || sx == 8) && sy >= 2 && sy <= h - 4;
            const int got = rig.out[size_t(oy) * 2 * w + ox];
            if (!touched) {
                ASSERT_EQ(got, base[size_t(oy) * 2 * w + ox]) << ox << "," << oy;
                continue;
            }
            // Cells with top rows sy - 1 (if processed) and sy.
            int sum = 0, count = 0;
            for (int cy : {sy - 1, sy}) {
                // P reads one pixel beyond the four source rows, so a cell with top row cy needs
                // rows cy - 2 to cy + 3. The limits 2 and h - 4 keep those inside the image. At sy
                // = 2 the cell above drops out and one estimate remains.
                if (cy < 2 || cy > h - 4) {
                    continue;
                }
                // A cell covers four output rows from 2 * cy and four output columns from 2 * 7 =
                // 14, which gives kernel positions 0 to 3 both ways.
                sum += estimate(cy, oy - 2 * cy, ox - 14);
                ++count;
            }
            // There is one division for all cells, it truncates toward zero, and it comes before
            // the clamp. On an even row covered by two cells, output column 14 has sums -2048 and
            // -2560, so raw is -4608 / 100 = -46 and the pixel becomes 0.
            const int raw = sum / (50 * count);
            clampedLow |= raw < 0;
            clampedHigh |= raw > 255;
            ASSERT_EQ(got, Clamp(raw)) << ox << "," << oy;
        }
    }
    // Without these two checks the test would still pass on an edge too weak to leave 0..255, and
    // the clamping would go untested.
    EXPECT_TRUE(clampedLow);
    EXPECT_TRUE(clampedHigh);
}

// --- Driver ----------------------------------------------------------------

// The eight right-angle placements at scale 1.
std::vector<IMG_Matrix> RightAngles() {
    // The first four keep the axes and the last four, with a and d at 0, swap them, so width and
    // height change places.
    return {{1, 0, 0, 1, 0, 0},  {-1, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 0}, {-1, 0, 0, -1, 0, 0},
            {0, 1, 1, 0, 0, 0},  {0, -1, 1, 0, 0, 0}, {0, 1, -1, 0, 0, 0}, {0, -1, -1, 0, 0, 0}};
}

// The source pixel a device pixel (j, i) shows under m, the device raster
// being the mapped source rectangle moved to the origin.
void SourceOf(const IMG_Matrix& m, int w, int h, int j, int i, int* x, int* y) {
    // These are the smallest coordinates of the mapped rectangle. Mirroring across with w = 7
    // gives minX = -7, so j = 0 has its centre at -6.5, and the inverse leads back to source
    // column 6.
    const double minX = std::min(0.0, double(m.a) * w) + std::min(0.0, double(m.c) * h);
    const double minY = std::min(0.0, double(m.b) * w) + std::min(0.0, double(m.d) * h);
    const double px = minX + j + 0.5, py = minY + i + 0.5;
    // The determinant is 1 or -1 here, so the inverse is exact. Using pixel centres keeps the
    // results at half values, away from the whole numbers where floor could fall either way.
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    *x = int(std::floor((m.d * px - m.c * py) / det));
    *y = int(std::floor((-m.b * px + m.a * py) / det));
}

struct Smoothed {
    int orient = 0, smooth = 0;
    Bytes out;
    uint32_t width = 0, height = 0;
};

Smoothed RunSmooth(shapetest::JobMemory* jm, const Bytes& data, int colorType, int w,
                   int rowBytes, int h, int32_t code, FILE* file = nullptr) {
    // These codes swap the axes, so the stored raster takes its width from the source height.
    // storedWidth and storedHeight already include the doubling.
    const bool turned = code == 9 || code == 27 || code == 109 || code == 127;
    const uint32_t b = colorType == 0 ? 3 : 1;
    Smoothed s;
    s.width = 2 * uint32_t(turned ? h : w);
    s.height = 2 * uint32_t(turned ? w : h);
    // 0xEE is no multiple of 16 and so never occurs in an Asymmetric image; a pixel the driver
    // failed to write shows up as wrong there.
    s.out.assign(size_t(s.width) * s.height * b, 0xEE);
    Bytes row(size_t(s.width) * b);
    IMG_SmoothRequest r{};
    r.memory = jm->Context()->jobMemory;
    r.colorType = colorType;
    r.sourceWidth = uint16_t(w);
    r.sourceBytesPerRow = uint16_t(rowBytes);
    r.sourceHeight = uint16_t(h);
    r.source = data.data();
    r.orientation = code;
    r.storedWidth = uint16_t(s.width);
    r.storedHeight = uint16_t(s.height);
    // Either the memory or the file is given, not both. With a file, out keeps its fill bytes and
    // must not be compared.
    r.destination = file == nullptr ? s.out.data() : nullptr;
    r.destinationFile = file;
    r.rowBuffer = row.data();
    s.orient = IMG_Image_Orient(&r);
    // Orient takes the buffers from job memory and Smooth gives them back, so the two run as a
    // pair. After a failed Orient there is nothing to give back, and -2 marks that Smooth did not
    // run.
    s.smooth = s.orient == 0 ? IMG_Image_Smooth(&r) : -2;
    return s;
}

// An asymmetric image whose first row holds few values per channel.
Bytes Asymmetric(int w, int h, int rowBytes, uint32_t b) {
    Bytes d(size_t(rowBytes) * h, 0xAB); // padding bytes are never pixels
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (uint32_t c = 0; c < b; ++c) {
                // The values are multiples of 16 from 0 to 240, at most 16 per channel. That keeps
                // the driver on the plain 2x scaler, so its output can be compared byte for byte.
                // The padding value 0xAB is no multiple of 16 and would stand out.
                d[size_t(y) * rowBytes + size_t(x) * b + c] = uint8_t((x * 7 + y * 13 + c * 5) % 16 * 16);
            }
        }
    }
    return d;
}

TEST(SmoothDriver, EightOrientationsAgainstTurnFlipAndScale) {
    shapetest::JobMemory jm;
    const int w = 7, h = 5;
    for (uint32_t b : {1u, 3u}) {
        for (int pad : {0, 3}) {
            const int rowBytes = w * int(b) + pad;
            const Bytes data = Asymmetric(w, h, rowBytes, b);
            for (const IMG_Matrix& m : RightAngles()) {
                const int32_t code = IMG_Matrix_GetOrientation(&m);
                SCOPED_TRACE(::testing::Message() << "code " << code << " b " << b << " pad " << pad);
                const uint64_t freeBefore = jm.FreeBytes();
                const Smoothed s = RunSmooth(&jm, data, b == 3 ? 0 : 1, w, rowBytes, h, code);
                ASSERT_EQ(s.orient, 0);
                ASSERT_EQ(s.smooth, 0);
                // A successful run must leave job memory as it found it, in every orientation.
                EXPECT_EQ(jm.FreeBytes(), freeBefore);
                int wrong = 0;
                for (uint32_t i = 0; i < s.height; ++i) {
                    for (uint32_t j = 0; j < s.width; ++j) {
                        int x = 0, y = 0;
                        // Halving the output position gives the pixel at scale 1, because the
                        // plain scaler turns each source pixel into a 2 x 2 block.
                        SourceOf(m, w, h, int(j / 2), int(i / 2), &x, &y);
                        for (uint32_t c = 0; c < b; ++c) {
                            wrong += s.out[(size_t(i) * s.width + j) * b + c] !=
                                     data[size_t(y) * rowBytes + size_t(x) * b + c];
                        }
                    }
                }
                EXPECT_EQ(wrong, 0);

                // The resampling road stores the same geometry at 1x.
                if (b == 3) {
                    const uint32_t dw = s.width / 2, dh = s.height / 2;
                    Bytes plain(size_t(dw) * dh * 3);
                    IMG_ResampleRequest rr{};
                    rr.memory = jm.Context()->jobMemory;
                    rr.placement = &m;
                    rr.colorType = IMG_IMAGE_RGB;
                    rr.bitsPerSample = 8;
                    rr.sourceWidth = w, rr.sourceHeight = h;
                    rr.sourceBytesPerRow = uint16_t(rowBytes);
                    rr.interleaved = 1;
                    rr.source = data.data();
                    rr.channel = 0;
                    rr.outputBits = 8;
                    rr.orientation = code;
                    rr.storedWidth = uint16_t(dw), rr.storedHeight = uint16_t(dh);
                    rr.storedBytesPerRow = uint16_t(dw * 3);
                    rr.destination = plain.data();
                    ASSERT_EQ(IMG_Image_Resample(&rr), 0);
                    int differ = 0;
                    for (uint32_t i = 0; i < s.height; ++i) {
                        for (uint32_t j = 0; j < s.width * 3; ++j) {
                            // Six bytes of a 2x row make one source pixel. Byte 10 is the green of
                            // output pixel 3 and maps to 10 / 6 * 3 + 10 % 3 = 4, the green of
                            // pixel 1.
                            differ += s.out[size_t(i) * s.width * 3 + j] !=
                                      plain[size_t(i / 2) * dw * 3 + (j / 6) * 3 + j % 3];
                        }
                    }
                    EXPECT_EQ(differ, 0);
                }
            }
        }
    }
}

// Flat first rows take the plain 2x scaler even when later rows are
// photographic; a photographic first row takes the edge-directed road.
TEST(SmoothDriver, FirstRowDecidesTheScaler) {
    shapetest::JobMemory jm;
    const int w = 48, h = 12;
    auto replicated = [](const Smoothed& s, const Bytes& d, int w, uint32_t b) {
        for (uint32_t i = 0; i < s.height; ++i) {
            for (uint32_t j = 0; j < s.width * b; ++j) {
                // This holds only for unturned, packed images: byte j belongs to source pixel j /
                // (2 * b) and to channel j % b.
                if (s.out[size_t(i) * s.width * b + j] != d[size_t(i / 2) * w * b + (j / (2 * b)) * b + j % b]) {
                    return false;
                }
            }
        }
        return true;
    };
    std::mt19937 rng(11);
    Bytes grey(size_t(w) * h);
    for (auto& v : grey) {
        v = uint8_t(rng());
    }
    for (int x = 0; x < w; ++x) {
        // Only the first row is replaced, with the 16 values 0 to 150; the rows below stay random,
        // so a decision based on the whole image would go the other way.
        grey[x] = uint8_t(x % 16 * 10);
    }
    EXPECT_TRUE(replicated(RunSmooth(&jm, grey, 1, w, w, h, 0), grey, w, 1));
    // The 50 that stood here still occurs at x = 21 and 37, so the row now holds 17 values instead
    // of trading one for another.
    grey[5] = 201; // a 17th value
    EXPECT_FALSE(replicated(RunSmooth(&jm, grey, 1, w, w, h, 0), grey, w, 1));

    // 16 reds, 16 greens and 16 blues, 40 and more colours: still flat.
    Bytes rgb(size_t(w) * h * 3);
    for (auto& v : rgb) {
        v = uint8_t(rng());
    }
    for (int x = 0; x < w; ++x) {
        // Each channel has exactly 16 values over the 48 columns, but they cycle at different
        // rates, so their combinations are far more than 16. The choice therefore has to count
        // each channel by itself.
        rgb[size_t(x) * 3] = uint8_t(x % 16 * 16);
        rgb[size_t(x) * 3 + 1] = uint8_t((x * 5) % 16 * 15);
        rgb[size_t(x) * 3 + 2] = uint8_t((x / 3) % 16 * 9);
    }
    EXPECT_TRUE(replicated(RunSmooth(&jm, rgb, 0, w, w * 3, h, 0), rgb, w, 3));

    EXPECT_EQ(IMG_Smooth_AnalysisLimit(500, 500), 5.0f);
    EXPECT_EQ(IMG_Smooth_AnalysisLimit(501, 500), 1.5f);
}

// A 10,923-pixel-wide RGB source: the 2x row has 65,538 bytes, more than 16
// bits hold; every row lands at its full stride, through memory and through
// a file.
TEST(SmoothDriver, WideRowsKeepTheirStride) {
    shapetest::JobMemory jm(size_t(8) << 20);
    // Cut to 16 bits, a stride of 65,538 would become 2 and the rows would land on top of each
    // other. The source row of 32,769 bytes and the stored width of 21,846 still fit their 16-bit
    // fields.
    const int w = 10923, h = 2;
    Bytes data(size_t(w) * 3 * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Each channel of the first row has only four values, so the plain scaler runs and
                // the result can be checked exactly. The largest value is 180 + 20 + 2 = 202, so
                // nothing wraps.
                data[(size_t(y) * w + x) * 3 + c] = uint8_t((x % 4) * 60 + y * 20 + c);
            }
        }
    }
    for (int32_t code : {0, 18}) {
        const Smoothed s = RunSmooth(&jm, data, 0, w, w * 3, h, code);
        ASSERT_EQ(s.smooth, 0) << code;
        int wrong = 0;
        for (uint32_t i = 0; i < s.height; ++i) {
            for (uint32_t j = 0; j < s.width; ++j) {
                // Code 18 is the half turn: both axes run backwards, and the first output pixel
                // shows the last source pixel.
                const int sx = code == 0 ? int(j / 2) : w - 1 - int(j / 2);
                const int sy = code == 0 ? int(i / 2) : h - 1 - int(i / 2);
                for (int c = 0; c < 3; ++c) {
                    wrong += s.out[(size_t(i) * s.width + j) * 3 + c] != data[(size_t(sy) * w + sx) * 3 + c];
                }
            }
        }
        EXPECT_EQ(wrong, 0) << code;
    }

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const Smoothed mem = RunSmooth(&jm, data, 0, w, w * 3, h, 0);
    const Smoothed viaFile = RunSmooth(&jm, data, 0, w, w * 3, h, 0, f);
    ASSERT_EQ(viaFile.smooth, 0);
    std::fflush(f);
    // The position after writing equals the size of the raster in memory, so the rows stand in the
    // file without gaps or extra bytes.
    EXPECT_EQ(std::ftell(f), long(mem.out.size()));
    // C requires a flush or a repositioning between writing and reading the same stream, and
    // reading has to start at the first byte anyway.
    std::rewind(f);
    Bytes back(mem.out.size());
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), f), back.size());
    EXPECT_EQ(back, mem.out);
    std::fclose(f);
}

TEST(SmoothDriver, FailuresGiveEverythingBack) {
    shapetest::JobMemory jm;
    const Bytes data = Asymmetric(8, 8, 8, 1);
    const uint64_t before = jm.FreeBytes();
    // An orientation code that Orient refuses must leave no buffer behind.
    EXPECT_EQ(RunSmooth(&jm, data, 1, 8, 8, 8, 45).orient, -1);
    EXPECT_EQ(jm.FreeBytes(), before);

    // No destination at all: the buffers still go back.
    IMG_SmoothRequest r{};
    r.memory = jm.Context()->jobMemory;
    r.colorType = 1;
    r.sourceWidth = 8, r.sourceBytesPerRow = 8, r.sourceHeight = 8;
    r.source = data.data();
    r.storedWidth = 16, r.storedHeight = 16;
    ASSERT_EQ(IMG_Image_Orient(&r), 0);
    // This shows that Orient really took memory; without it the equality after Smooth would prove
    // nothing. Orient accepts a request without destination, and it is Smooth that refuses it.
    EXPECT_LT(jm.FreeBytes(), before);
    EXPECT_EQ(IMG_Image_Smooth(&r), -1);
    EXPECT_EQ(jm.FreeBytes(), before);

    // Rows shorter than their pixels.
    r.sourceBytesPerRow = 7;
    // A row of 7 bytes cannot hold 8 grey pixels, so the request is refused before any buffer is
    // filled.
    EXPECT_EQ(IMG_Image_Orient(&r), -1);

    // The largest sources need buffers beyond 32 bits: sized in 64 bits,
    // the allocation fails instead of wrapping.
    EXPECT_GT(IMG_Smooth_BufferBytes(65535, 65535, 3, true), uint64_t(1) << 35);
    IMG_SmoothRequest huge{};
    huge.memory = jm.Context()->jobMemory;
    huge.colorType = 0;
    // The pixels alone take 65535 * 65535 = 4,294,836,225 bytes, just under 32 bits, so a total
    // kept in 32 bits would wrap to a small number and succeed. source is null, so the failure
    // must come before any pixel is read.
    huge.sourceWidth = 21845; // 3 x 21845 = 65535 bytes per row
    huge.sourceBytesPerRow = 65535, huge.sourceHeight = 65535;
    huge.storedWidth = 43690, huge.storedHeight = 65535;
    EXPECT_EQ(IMG_Image_Orient(&huge), -1);
    EXPECT_EQ(jm.FreeBytes(), before);

    // Memory for only part of the buffers.
    jm.Exhaust();
    jm.ReleaseLast();
    // The free bytes are measured after the shortage is set up. An Orient that fails halfway has
    // to return the buffers it already got, which brings the count back to exactly this value.
    const uint64_t scarce = jm.FreeBytes();
    EXPECT_EQ(RunSmooth(&jm, Asymmetric(64, 64, 64, 1), 1, 64, 64, 64, 0).orient, -1);
    EXPECT_EQ(jm.FreeBytes(), scarce);
    jm.Release();
}

// The pass (with the flag of strongly blocked images) on real JPEG blocks
// weakens the block grid the analysis sees, and
// the whole road runs through it (block pass, colour texture) in a turned
// orientation.
TEST(SmoothBlockPass, WeakensJpegBlocks) {
    const uint32_t w = 256, h = 192;
    Bytes jpeg = JpegRoundTrip(PhotoLike(w, h), w, h, 10);
    const Analysis before = Analyse(jpeg, w, h, 3);
    ASSERT_EQ(before.result, 0);

    shapetest::JobMemory jm;
    IMG_SmoothRequest r{};
    r.memory = jm.Context()->jobMemory;
    r.colorType = 0;
    r.sourceWidth = uint16_t(w), r.sourceBytesPerRow = uint16_t(3 * w), r.sourceHeight = uint16_t(h);
    r.source = jpeg.data();
    // Orient is called for its buffers, since the block pass needs the luma rows and block sums it
    // sets up in the view.
    ASSERT_EQ(IMG_Image_Orient(&r), 0);
    Bytes copy = jpeg;
    uint8_t* const working = r.view.workingCopy; // job memory's, which the pass does not use
    r.view.workingCopy = copy.data();
    // The analysis ran outside the driver, so its result is carried into the view by hand before
    // the pass.
    r.view.strength = before.strength;
    r.view.analysisFlag = 1; // as the analysis sets it for large, strongly blocked images
    ASSERT_EQ(IMG_Image_BlockSmooth(&r.view), 0);
    r.view.workingCopy = working; // the test's copy is not job memory
    // Smooth is not called for this request, so the buffers are released directly, once the view
    // again holds the pointer that came from job memory.
    IMG_Smooth_FreeBuffers(&r);
    EXPECT_EQ(r.view.sizeClass, 1); // 49,152 pixels
    // The same analysis measures both images, and the grid has to lose more than a fifth of its
    // strength.
    EXPECT_LT(Analyse(copy, w, h, 3).strength, before.strength * 0.8f);

    const Bytes untouched = jpeg;
    // Code 109 swaps the axes, so the 256 x 192 source becomes a raster of 384 x 512.
    const Smoothed s = RunSmooth(&jm, jpeg, 0, int(w), int(3 * w), int(h), 109);
    ASSERT_EQ(s.smooth, 0);
    EXPECT_EQ(jpeg, untouched); // the caller's data is never written
}

} // namespace
