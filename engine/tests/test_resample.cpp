// Image resampling and the pattern brushes: the eight orientations at integer
// scales against a turn-and-flip written here (the centre of every stored
// pixel mapped back into the source), box averaging and the any-dark
// reduction against a direct evaluation, palettes, the row slack of
// reversed one-bit rows, and the hatch, mask and raster cells realised
// through the brush matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "IMG_Brush.h"
#include "IMG_Records.h"
#include "IMG_Resample.h"
#include "ShapeTestSupport.h"

namespace {

// The eight right-angle linear parts at scale s.
std::vector<IMG_Matrix> RightAngles(float s) {
    return {{s, 0, 0, s, 0, 0}, {-s, 0, 0, s, 0, 0}, {s, 0, 0, -s, 0, 0}, {-s, 0, 0, -s, 0, 0},
            {0, s, s, 0, 0, 0}, {0, -s, s, 0, 0, 0}, {0, s, -s, 0, 0, 0}, {0, -s, -s, 0, 0, 0}};
}

struct Stored {
    int32_t width, height, minX, minY;
};

// The stored raster's extent: the source rectangle mapped through m.
Stored Extent(const IMG_Matrix& m, int32_t w, int32_t h) {
    const IMG_Point c0{0, 0}, c1{float(w), float(h)};
    IMG_Point mn{}, mx{};
    IMG_Matrix_TransformRectangle(&m, &c0, &c1, &mn, &mx);
    return {int32_t(std::lround(mx.x - mn.x)), int32_t(std::lround(mx.y - mn.y)),
            int32_t(std::lround(mn.x)), int32_t(std::lround(mn.y))};
}

// The source pixel under the centre of stored pixel (j, i).
void SourceOf(const IMG_Matrix& m, const Stored& s, int32_t j, int32_t i, int32_t* x, int32_t* y) {
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    const double px = s.minX + j + 0.5, py = s.minY + i + 0.5;
    *x = int32_t(std::floor((m.d * px - m.c * py) / det));
    *y = int32_t(std::floor((-m.b * px + m.a * py) / det));
}

IMG_ResampleRequest Request(const IMG_Matrix* m, const Stored& s, uint8_t* out,
                            uint16_t outRowBytes) {
    IMG_ResampleRequest r{};
    r.placement = m;
    r.orientation = IMG_Matrix_GetOrientation(m);
    r.storedWidth = uint16_t(s.width);
    r.storedHeight = uint16_t(s.height);
    r.storedBytesPerRow = outRowBytes;
    r.destination = out;
    r.outputBits = 8;
    r.channel = 1;
    return r;
}

TEST(Resample, EightOrientationsAtIntegerScales) {
    const int32_t w = 7, h = 5;
    std::vector<uint8_t> grey(size_t(w) * h), rgb(size_t(w) * h * 3), bits(size_t(h) * 2);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            grey[size_t(y) * w + x] = uint8_t(y * 16 + x);
            for (int k = 0; k < 3; ++k) {
                rgb[(size_t(y) * w + x) * 3 + k] = uint8_t(y * 40 + x * 5 + k);
            }
            if ((x * 3 + y) % 4 == 0) {
                bits[size_t(y) * 2 + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    for (float scale : {1.0f, 2.0f, 3.0f}) {
        for (const IMG_Matrix& m : RightAngles(scale)) {
            const Stored s = Extent(m, w, h);
            SCOPED_TRACE(::testing::Message()
                         << "code " << IMG_Matrix_GetOrientation(&m) << " scale " << scale);
            std::vector<uint8_t> g(size_t(s.width) * s.height), c(size_t(s.width) * s.height * 4),
                b(size_t(s.width) * s.height);
            IMG_ResampleRequest r = Request(&m, s, g.data(), uint16_t(s.width));
            r.colorType = IMG_IMAGE_GRAY;
            r.bitsPerSample = 8;
            r.sourceWidth = w, r.sourceHeight = h, r.sourceBytesPerRow = w;
            r.source = grey.data();
            ASSERT_EQ(IMG_Image_Resample(&r), 0);

            IMG_ResampleRequest rc = Request(&m, s, c.data(), uint16_t(4 * s.width));
            rc.colorType = IMG_IMAGE_RGB;
            rc.interleaved = 1;
            rc.channel = 0;
            rc.fourBytePixels = 1;
            rc.sourceWidth = w, rc.sourceHeight = h, rc.sourceBytesPerRow = uint16_t(3 * w);
            rc.source = rgb.data();
            ASSERT_EQ(IMG_Image_Resample(&rc), 0);

            IMG_ResampleRequest rb = Request(&m, s, b.data(), uint16_t(s.width));
            rb.colorType = IMG_IMAGE_GRAY;
            rb.bitsPerSample = 1;
            rb.polarity = 0;
            rb.sourceWidth = w, rb.sourceHeight = h, rb.sourceBytesPerRow = 2;
            rb.source = bits.data();
            ASSERT_EQ(IMG_Image_Resample(&rb), 0);

            int wrong = 0;
            for (int32_t i = 0; i < s.height; ++i) {
                for (int32_t j = 0; j < s.width; ++j) {
                    int32_t x = 0, y = 0;
                    SourceOf(m, s, j, i, &x, &y);
                    const size_t at = size_t(i) * s.width + j;
                    const bool bit = (bits[size_t(y) * 2 + x / 8] >> (7 - x % 8)) & 1;
                    wrong += g[at] != grey[size_t(y) * w + x];
                    wrong += b[at] != (bit ? 255 : 0);
                    for (int k = 0; k < 3; ++k) {
                        wrong += c[at * 4 + k] != rgb[(size_t(y) * w + x) * 3 + k];
                    }
                    wrong += c[at * 4 + 3] != 0; // the fourth byte untouched
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Point-sampled three-component pixels (sampled by column tables, equal
// rows copied, a stretch of side-by-side columns copied whole) against the
// pixel-by-pixel road of one-component bytes, one component at a time: the
// eight orientations at the source's own size and at non-integer scales up
// and down, stored rasters larger than the placement (their edges repeat the
// source's), interleaved and planar sources with padded rows, three- and
// four-byte pixels (the fourth byte and the row padding left as they were),
// rows in memory and through the row buffer into a file.
TEST(Resample, ThreeComponentsSampleAsEachComponentAlone) {
    const int32_t w = 13, h = 9;
    const uint16_t interleavedRow = 3 * w + 5, planarRow = 3 * w + 2;
    std::vector<uint8_t> interleaved(size_t(interleavedRow) * h, 0xAB),
        planar(size_t(planarRow) * h, 0xCD), planes[3];
    for (int k = 0; k < 3; ++k) {
        planes[k].resize(size_t(w) * h);
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                const uint8_t v = uint8_t(y * 29 + x * 7 + k * 85);
                planes[k][size_t(y) * w + x] = v;
                interleaved[size_t(y) * interleavedRow + 3 * x + k] = v;
                planar[size_t(y) * planarRow + size_t(k) * w + x] = v;
            }
        }
    }
    int cases = 0;
    for (float scale : {2.3622f, 0.7f, 1.5f, 1.0f}) {
        for (const IMG_Matrix& m : RightAngles(scale)) {
            for (int32_t grow : {0, 2}) {
                Stored s = Extent(m, w, h);
                s.width += grow, s.height += grow;
                for (int form = 0; form < 8; ++form) {
                    const bool isPlanar = form & 1, four = form & 2, toFile = form & 4;
                    SCOPED_TRACE(::testing::Message()
                                 << "code " << IMG_Matrix_GetOrientation(&m) << " scale " << scale
                                 << " grow " << grow << " planar " << isPlanar << " four " << four
                                 << " file " << toFile);
                    const size_t px = four ? 4 : 3;
                    const uint16_t rowBytes = uint16_t(px * s.width + 3);
                    // Bytes left alone keep what they held, which differs from row to row.
                    std::vector<uint8_t> before(size_t(rowBytes) * s.height);
                    for (size_t b = 0; b < before.size(); ++b) {
                        before[b] = uint8_t(b * 7 + 1);
                    }
                    std::vector<uint8_t> out = before;
                    std::vector<uint8_t> rowBuffer(before.begin(), before.begin() + rowBytes);
                    IMG_ResampleRequest r = Request(&m, s, out.data(), rowBytes);
                    r.colorType = IMG_IMAGE_RGB;
                    r.interleaved = isPlanar ? 0 : 1;
                    r.channel = 0;
                    r.fourBytePixels = four ? 1 : 0;
                    r.sourceWidth = w, r.sourceHeight = h;
                    r.sourceBytesPerRow = isPlanar ? planarRow : interleavedRow;
                    r.source = isPlanar ? planar.data() : interleaved.data();
                    FILE* file = nullptr;
                    if (toFile) {
                        file = std::tmpfile();
                        ASSERT_NE(file, nullptr);
                        r.destination = nullptr;
                        r.destinationFile = file;
                        r.rowBuffer = rowBuffer.data();
                    }
                    ASSERT_EQ(IMG_Image_Resample(&r), 0);
                    if (toFile) {
                        std::rewind(file);
                        ASSERT_EQ(std::fread(out.data(), 1, out.size(), file), out.size());
                        std::fclose(file);
                    }
                    int wrong = 0;
                    for (int k = 0; k < 3; ++k) {
                        std::vector<uint8_t> g(size_t(s.width) * s.height);
                        IMG_ResampleRequest rg = Request(&m, s, g.data(), uint16_t(s.width));
                        rg.colorType = IMG_IMAGE_GRAY;
                        rg.bitsPerSample = 8;
                        rg.sourceWidth = w, rg.sourceHeight = h, rg.sourceBytesPerRow = w;
                        rg.source = planes[k].data();
                        ASSERT_EQ(IMG_Image_Resample(&rg), 0);
                        for (int32_t i = 0; i < s.height; ++i) {
                            for (int32_t j = 0; j < s.width; ++j) {
                                wrong += out[size_t(i) * rowBytes + px * j + k] !=
                                         g[size_t(i) * s.width + j];
                            }
                        }
                    }
                    for (int32_t i = 0; i < s.height; ++i) {
                        const size_t at = size_t(i) * rowBytes;
                        // Through the file every row held the row buffer's bytes.
                        const size_t was = toFile ? 0 : at;
                        for (int32_t j = 0; four && j < s.width; ++j) {
                            wrong += out[at + 4 * j + 3] != before[was + 4 * j + 3];
                        }
                        for (size_t b = px * s.width; b < rowBytes; ++b) {
                            wrong += out[at + b] != before[was + b];
                        }
                    }
                    EXPECT_EQ(wrong, 0);
                    ++cases;
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 8 * 2 * 8);
}

// Planar rows, four-bit samples, palettes (an index beyond the entries reads
// entry 0), padded rows.
TEST(Resample, SourceFormsAndPalettes) {
    const IMG_Matrix m{-1, 0, 0, 1, 0, 0}; // mirrored in x
    const Stored s{4, 2, 0, 0};
    const uint8_t planar[2 * 16] = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 0, 0, 0, 0,
                                    5, 6, 7, 8, 15, 16, 17, 18, 25, 26, 27, 28, 0, 0, 0, 0};
    std::vector<uint8_t> out(4 * 3 * 2);
    IMG_ResampleRequest r = Request(&m, s, out.data(), 12);
    r.colorType = IMG_IMAGE_RGB;
    r.interleaved = 0;
    r.channel = 0;
    r.sourceWidth = 4, r.sourceHeight = 2, r.sourceBytesPerRow = 16;
    r.source = planar;
    ASSERT_EQ(IMG_Image_Resample(&r), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6),
              (std::vector<uint8_t>{4, 14, 24, 3, 13, 23}));

    // Four-bit indices through a three-byte palette in mode 2 (1:1 boxes);
    // index 9 lies beyond the two entries.
    const uint8_t nibbles[2] = {0x01, 0x9F};
    const uint8_t entries[6] = {10, 20, 30, 40, 50, 60};
    const IMG_ResamplePalette palette{0, 2, 6, entries};
    const IMG_Matrix unit{1, 0, 0, 1, 0, 0};
    std::vector<uint8_t> three(4 * 3);
    IMG_ResampleRequest p = Request(&unit, Stored{4, 1, 0, 0}, three.data(), 12);
    p.colorType = IMG_IMAGE_RGB_PALETTE;
    p.bitsPerSample = 4;
    p.channel = 0;
    p.mode = 2;
    p.palette = &palette;
    p.sourceWidth = 4, p.sourceHeight = 1, p.sourceBytesPerRow = 2;
    p.source = nibbles;
    ASSERT_EQ(IMG_Image_Resample(&p), 0);
    EXPECT_EQ(three, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 10, 20, 30, 10, 20, 30}));
}

// Box averaging and the any-dark reduction against a direct evaluation of
// the boxes: 10 columns to 4 with step 2.5 (boxes 3 wide from columns 0, 2,
// 5, 7), 7 rows to 3 (boxes 3 high from rows 0, 2, 4, the last cut at 7).
TEST(Resample, BoxAverageAndAnyDark) {
    const int32_t w = 10, h = 7;
    std::vector<uint8_t> grey(size_t(w) * h), bits(size_t(h) * 2);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            grey[size_t(y) * w + x] = uint8_t((x * 37 + y * 11) % 251);
            if (x == 9 && y == 6) {
                bits[size_t(y) * 2 + 1] |= 0x40; // one dark pixel in the last box
            }
        }
    }
    const IMG_Matrix m{0.4f, 0, 0, 1 / 2.5f, 0, 0};
    const Stored s{4, 3, 0, 0};
    IMG_ResampleSteps steps{};
    std::vector<uint8_t> avg(size_t(s.width) * s.height), dark(size_t(s.height));
    IMG_ResampleRequest r = Request(&m, s, avg.data(), uint16_t(s.width));
    r.colorType = IMG_IMAGE_GRAY;
    r.bitsPerSample = 8;
    r.mode = 2;
    r.sourceWidth = w, r.sourceHeight = h, r.sourceBytesPerRow = w;
    r.source = grey.data();
    ASSERT_EQ(IMG_Resample_Prepare(&steps, &r), 0);
    EXPECT_EQ(steps.boxWidth, 3);
    EXPECT_EQ(steps.boxHeight, 3);
    EXPECT_EQ(steps.lastColumnWidth, 3);
    ASSERT_EQ(IMG_Image_Resample(&r), 0);
    for (int32_t i = 0; i < s.height; ++i) {
        for (int32_t j = 0; j < s.width; ++j) {
            const int32_t x0 = int32_t(j * 2.5), y0 = int32_t(i * 2.5);
            uint32_t sum = 0, n = 0;
            for (int32_t y = y0; y < std::min(y0 + 3, h); ++y) {
                for (int32_t x = x0; x < std::min(x0 + 3, w); ++x) {
                    sum += grey[size_t(y) * w + x], ++n;
                }
            }
            EXPECT_EQ(avg[size_t(i) * s.width + j], sum / n) << j << ", " << i;
        }
    }
    // A cap of 2 limits the boxes.
    r.boxCap = 2;
    ASSERT_EQ(IMG_Resample_Prepare(&steps, &r), 0);
    EXPECT_EQ(steps.boxWidth, 2);

    IMG_ResampleRequest d = Request(&m, s, dark.data(), 1);
    d.colorType = IMG_IMAGE_GRAY;
    d.bitsPerSample = 1;
    d.outputBits = 1;
    d.mode = 1;
    d.sourceWidth = w, d.sourceHeight = h, d.sourceBytesPerRow = 2;
    d.source = bits.data();
    ASSERT_EQ(IMG_Image_Resample(&d), 0);
    EXPECT_EQ(dark, (std::vector<uint8_t>{0x00, 0x00, 0x10}));
    // With a palette whose entry 0 is the darker, the clear bits are dark.
    const uint8_t entries[6] = {0, 0, 0, 255, 255, 255};
    const IMG_ResamplePalette palette{0, 2, 6, entries};
    d.palette = &palette;
    ASSERT_EQ(IMG_Image_Resample(&d), 0);
    EXPECT_EQ(dark, (std::vector<uint8_t>{0xF0, 0xF0, 0xF0}));
}

// The start of a reversed one-bit row: width 10 in two bytes, code 18, is
// bit 6 of the last byte of the last row; a slack of 128 bits or more works.
TEST(Resample, ReversedOneBitRows) {
    const IMG_Matrix m{-1, 0, 0, -1, 0, 0};
    std::vector<uint8_t> bits(3 * 20, 0);
    IMG_ResampleRequest r{};
    r.placement = &m;
    r.orientation = 18;
    r.colorType = IMG_IMAGE_GRAY;
    r.bitsPerSample = 1;
    r.sourceWidth = 10, r.sourceHeight = 3, r.sourceBytesPerRow = 2;
    r.source = bits.data();
    IMG_ResampleSteps steps{};
    ASSERT_EQ(IMG_Resample_Prepare(&steps, &r), 0);
    EXPECT_EQ(steps.start, bits.data() + 2 * 2 + 1);
    EXPECT_EQ(steps.startBit, 6);
    r.sourceBytesPerRow = 1; // eight bits for ten pixels
    EXPECT_EQ(IMG_Resample_Prepare(&steps, &r), -1);

    // Rows of 20 bytes for 10 pixels: a slack of 150 bits.
    r.sourceBytesPerRow = 20;
    bits[2 * 20 + 1] = 0x40; // pixel 9 of the last row
    std::vector<uint8_t> out(10 * 3);
    r.destination = out.data();
    r.storedWidth = 10, r.storedHeight = 3, r.storedBytesPerRow = 10;
    r.outputBits = 8;
    r.channel = 1;
    ASSERT_EQ(IMG_Resample_Prepare(&steps, &r), 0);
    EXPECT_EQ(steps.start, bits.data() + 2 * 20 + 1);
    ASSERT_EQ(IMG_Image_Resample(&r), 0);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(std::count(out.begin(), out.end(), 255), 1);

    uint16_t pw = 0, ph = 0;
    const IMG_Point c0{-0.7f, 0.2f}, c1{2.6f, 3.4f};
    IMG_Raster_PixelExtent(&c0, &c1, &pw, &ph);
    EXPECT_EQ(pw, 4);
    EXPECT_EQ(ph, 3);
}

struct PatternSink {
    IMG_PageManagerInterface pmi{};
    IMG_PatternDescription last{};
    static int SetPattern(IMG_PageManagerInterface* pmi, const IMG_PatternDescription* d) {
        reinterpret_cast<PatternSink*>(pmi)->last = *d;
        return 0;
    }
    PatternSink() { pmi.ops.SetPattern = SetPattern; }
};

// Pattern resolution 300 on a 600-dpi page: the hatch cells become 16 x 16
// device cells, the foreground on the set bits for the caller's polarity
// TRUE and on the clear ones for FALSE; the phase is twice the start.
TEST(Brushes, HatchCellsThroughTheBrushMatrix) {
    shapetest::JobMemory memory;
    const IMG_Matrix matrix{2, 0, 0, 2, 0, 0};
    for (uint32_t hatch = 0; hatch < 7; ++hatch) {
        for (uint32_t inverted : {0u, 1u}) {
            IMG_HatchPatternDescriptor record{};
            record.startX = 3.3f, record.startY = 5;
            record.foregroundSpace = 1;
            record.foreground[0] = 0x40;
            record.hatch = hatch;
            record.invertedPolarity = inverted;
            record.serial = 7;
            IMG_Brush* brush = IMG_HatchBrush_Create(memory.Context(), &record);
            ASSERT_NE(brush, nullptr);
            ASSERT_EQ(brush->realize(brush, &matrix), 0);
            PatternSink sink;
            ASSERT_EQ(brush->apply(brush, &sink.pmi), 0);
            const IMG_PatternDescription& d = sink.last;
            ASSERT_EQ(d.width, 16);
            ASSERT_EQ(d.height, 16);
            EXPECT_EQ(d.size, 256u);
            EXPECT_EQ(d.kind, 0u);
            EXPECT_EQ(d.phaseX, 7u);
            EXPECT_EQ(d.phaseY, 10u);
            EXPECT_EQ(d.foreground[0], 0xBF);
            EXPECT_EQ(d.serial, 7u);
            int wrong = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const bool set = (IMG_HATCH_CELLS[hatch][y / 2] >> (7 - x / 2)) & 1;
                    const bool foreground = inverted == 0 ? set : !set;
                    wrong += d.cell[y * 16 + x] != (foreground ? 0xFF : 0x00);
                }
            }
            EXPECT_EQ(wrong, 0) << "hatch " << hatch << " inverted " << inverted;
            brush->destroy(brush);
        }
    }
    IMG_HatchPatternDescriptor bad{};
    bad.hatch = 7;
    EXPECT_EQ(IMG_HatchBrush_Create(memory.Context(), &bad), nullptr);
}

// Mask and raster cells: row bytes at creation and after realising, the
// mask's polarity, the raster's four-byte pixels, a turned brush matrix, and
// a matrix that is not a right angle.
TEST(Brushes, MaskAndRasterPatterns) {
    shapetest::JobMemory memory;
    const uint8_t mask[2 * 2] = {0x80, 0x80, 0x00, 0x00}; // pixels 0 and 8 of row 0
    IMG_MaskPatternDescriptor m{};
    m.width = 9, m.height = 2;
    m.invertedPolarity = 0; // TRUE: the 0 bits take the foreground
    IMG_Brush* brush = IMG_MaskBrush_Create(memory.Context(), &m, mask);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(reinterpret_cast<IMG_PatternBrush*>(brush)->rowBytes, 2);
    const IMG_Matrix unit{1, 0, 0, 1, 0, 0};
    ASSERT_EQ(brush->realize(brush, &unit), 0);
    auto* b = reinterpret_cast<IMG_PatternBrush*>(brush);
    EXPECT_EQ(b->rowBytes, 9);
    EXPECT_EQ(b->cell[0], 0x00);
    EXPECT_EQ(b->cell[1], 0xFF);
    EXPECT_EQ(b->cell[8], 0x00);
    EXPECT_EQ(b->cell[9], 0xFF);
    brush->destroy(brush);

    uint8_t pixels[2 * 30];
    for (int i = 0; i < 60; ++i) {
        pixels[i] = uint8_t(i);
    }
    IMG_RasterPatternDescriptor r{};
    r.width = 10, r.height = 2, r.size = 60, r.colorSpace = 0, r.order = 1, r.depth = 8;
    brush = IMG_RasterBrush_Create(memory.Context(), &r, pixels);
    ASSERT_NE(brush, nullptr);
    b = reinterpret_cast<IMG_PatternBrush*>(brush);
    EXPECT_EQ(b->rowBytes, 30);
    const IMG_Matrix turned{0, 1, -1, 0, 0, 0}; // a quarter turn
    ASSERT_EQ(brush->realize(brush, &turned), 0);
    EXPECT_EQ(b->width, 2);
    EXPECT_EQ(b->height, 10);
    EXPECT_EQ(b->rowBytes, 8);
    // Device (j, i) shows source (i, 1 - j): the first device row is source
    // column 0 of rows 1 and 0.
    EXPECT_EQ(std::vector<uint8_t>(b->cell, b->cell + 8),
              (std::vector<uint8_t>{30, 31, 32, 0, 0, 1, 2, 0}));
    brush->destroy(brush);

    r.colorSpace = 1;
    brush = IMG_RasterBrush_Create(memory.Context(), &r, pixels);
    EXPECT_EQ(reinterpret_cast<IMG_PatternBrush*>(brush)->rowBytes, 10);
    const IMG_Matrix sheared{1, 0.5f, 0, 1, 0, 0};
    EXPECT_EQ(brush->realize(brush, &sheared), -1);
    ASSERT_EQ(brush->realize(brush, &unit), 0);
    EXPECT_EQ(reinterpret_cast<IMG_PatternBrush*>(brush)->cell[4], 254); // 255 - 1
    brush->destroy(brush);
}

} // namespace
