// Images and image masks drawn through a page-manager interface that keeps
// what they store: the eight orientations at integer scales against a turn
// and flip written here, the stored forms with their palette headers (grey,
// RGB, indexed one-, four- and eight-bit), the small-image rule, masks in
// both polarities, placement failures and the tag bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IMG_BitmapShape.h"
#include "IMG_Resample.h"
#include "IMG_Smooth.h"
#include "IMG_TagFilter2Bit.h"
#include "ShapeTestSupport.h"
#include "vast/host.h"

namespace {

// What the interface received.
struct Kept {
    IMG_PMImage image{};
    std::vector<uint8_t> block; // header and rows
    IMG_PMScaledBitmap bitmap{};
    std::vector<uint8_t> bits;
    int starts = 0, ends = 0, paints = 0, endPaints = 0, fills = 0;
};
Kept* gKept = nullptr;

int StartImage(IMG_PageManagerInterface*, IMG_PMImage* image, uint8_t, uint8_t) {
    const size_t header = image->type == 1 ? 6 : image->type == 2 ? 768 : 0;
    const size_t row = image->type == 0   ? 3 * size_t(image->sourceWidth)
                       : image->type == 1 ? (size_t(image->sourceWidth) + 7) / 8
                                          : size_t(image->sourceWidth);
    gKept->block.assign(header + row * size_t(image->sourceHeight), 0xEE);
    image->inMemory = 1;
    image->block = gKept->block.data();
    gKept->image = *image;
    ++gKept->starts;
    return 0;
}
int EndImage(IMG_PageManagerInterface*) {
    ++gKept->ends;
    return 0;
}
int FillBitmapPart(IMG_PageManagerInterface*, IMG_PMScaledBitmap* b, uint8_t, uint8_t) {
    gKept->bitmap = *b;
    gKept->bits.assign(b->bits, b->bits + size_t(b->sourceHeight) * ((b->sourceWidth + 7) / 8));
    ++gKept->fills;
    return 0;
}
int StartPaint(IMG_PageManagerInterface*, int32_t) {
    ++gKept->paints;
    return 0;
}
int EndPaint(IMG_PageManagerInterface*) {
    ++gKept->endPaints;
    return 0;
}

class BitmapShapes : public ::testing::Test {
  protected:
    void SetUp() override {
        gKept = &kept;
        pmi = recorder.pmi;
        pmi.ops.StartImage = StartImage;
        pmi.ops.EndImage = EndImage;
        pmi.ops.FillBitmapPart = FillBitmapPart;
        pmi.ops.StartPaint = StartPaint;
        pmi.ops.EndPaint = EndPaint;
        tags = IMG_TagFilter2Bit_Create(memory.Context(), &pmi);
        ASSERT_NE(tags, nullptr);
    }
    void TearDown() override { IMG_TagFilter2Bit_Destroy(tags); }

    // An image record of w x h at (0, 0) with matrix (a, b, c, d), ratios 1.
    static IMG_ImageDescriptor Record(uint16_t w, uint16_t h, int32_t type, uint8_t depth,
                                      uint16_t rowBytes, float a, float b, float c, float d) {
        IMG_ImageDescriptor r{};
        r.a = a, r.b = b, r.c = c, r.d = d;
        r.width = w, r.height = h, r.bytesPerRow = rowBytes;
        r.colorSpace = uint32_t(type);
        r.order = 1;
        r.imageDataDepth = depth;
        r.imageSize = uint32_t(rowBytes) * h;
        r.keepOnePixel = 1;
        r.ratioX = r.ratioY = 1;
        return r;
    }
    int Draw(const IMG_ImageDescriptor& r, const void* data, const void* palette = nullptr,
             const IMG_Matrix& ctm = {1, 0, 0, 1, 0, 0}) {
        IMG_BitmapShape* s =
            IMG_Image_Create(memory.Context(), &r, nullptr, palette, data, nullptr);
        if (s == nullptr) {
            return -2;
        }
        IMG_Matrix m = ctm;
        const int drawn = s->draw(s, &pmi, tags, &m);
        s->destroy(s);
        return drawn;
    }
    const uint8_t* Rows() const {
        const int32_t t = kept.image.type;
        return kept.block.data() + (t == 1 ? 6 : t == 2 ? 768 : 0);
    }

    shapetest::JobMemory memory;
    shapetest::Recorder recorder;
    IMG_PageManagerInterface pmi{};
    IMG_TagFilter* tags = nullptr;
    Kept kept;
};

// The eight right-angle placements of a 5 x 3 RGB image at scale 2 (the
// description matrix holds source pixels per device pixel, 0.5) and at scale
// 1: the stored raster is the source turned and flipped, computed here from
// where each device pixel centre falls in the source. Stored at source size
// (the device is larger), device size 2x.
TEST_F(BitmapShapes, EightOrientationsTurnAndFlipTheSource) {
    const int32_t w = 5, h = 3;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = uint8_t(i * 7 + 1);
    }
    struct Case {
        float a, b, c, d;
    };
    for (float k : {1.0f, 2.0f}) {
        const float e = 1 / k;
        for (const Case& c : {Case{e, 0, 0, e}, Case{-e, 0, 0, e}, Case{e, 0, 0, -e},
                              Case{-e, 0, 0, -e}, Case{0, e, e, 0}, Case{0, -e, e, 0},
                              Case{0, e, -e, 0}, Case{0, -e, -e, 0}}) {
            IMG_ImageDescriptor r = Record(w, h, IMG_IMAGE_RGB, 8, 3 * w, c.a, c.b, c.c, c.d);
            r.x = 40, r.y = 30;
            ASSERT_EQ(Draw(r, rgb.data()), 0);
            // The device matrix: source pixel to device pixel.
            const float ma = c.a != 0 ? 1 / c.a : 0, mb = c.b != 0 ? 1 / c.b : 0;
            const float mc = c.c != 0 ? 1 / c.c : 0, md = c.d != 0 ? 1 / c.d : 0;
            const bool turned = ma == 0;
            const int32_t W = int32_t(k) * (turned ? h : w), H = int32_t(k) * (turned ? w : h);
            SCOPED_TRACE(::testing::Message() << k << " " << ma << " " << mb << " " << mc << " "
                                              << md);
            EXPECT_EQ(kept.image.type, 0);
            EXPECT_EQ(kept.image.destinationWidth, W);
            EXPECT_EQ(kept.image.destinationHeight, H);
            ASSERT_EQ(kept.image.sourceWidth, turned ? h : w);
            ASSERT_EQ(kept.image.sourceHeight, turned ? w : h);
            // The image's corner at (40, 30) stays put: the placed rectangle
            // lies on the side the turn sends it to.
            const float x0 = std::min(40.0f, 40.0f + ma * w + mc * h);
            const float y0 = std::min(30.0f, 30.0f + mb * w + md * h);
            EXPECT_EQ(kept.image.x, int32_t(x0));
            EXPECT_EQ(kept.image.y, int32_t(y0));
            const int32_t sw = kept.image.sourceWidth, sh = kept.image.sourceHeight;
            int wrong = 0;
            for (int32_t i = 0; i < sh; ++i) {
                for (int32_t j = 0; j < sw; ++j) {
                    // Device point of stored pixel (j, i), back into the source.
                    const double px = x0 + (j + 0.5) * W / sw - 40, py = y0 + (i + 0.5) * H / sh - 30;
                    const double det = double(ma) * md - double(mb) * mc;
                    const int sx = int(std::floor((md * px - mc * py) / det));
                    const int sy = int(std::floor((-mb * px + ma * py) / det));
                    for (int q = 0; q < 3; ++q) {
                        wrong += Rows()[(size_t(i) * sw + j) * 3 + q] !=
                                 rgb[(size_t(sy) * w + sx) * 3 + q];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Stored forms and palette headers by colour type and depth, against the
// values worked out by hand. Grey samples are ink: v prints as 255 - v.
TEST_F(BitmapShapes, StoredFormsAndPaletteHeaders) {
    // 8-bit grey of 32 x 32 (not small): indices behind the descending ramp.
    std::vector<uint8_t> grey(32 * 32);
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i] = uint8_t(i);
    }
    ASSERT_EQ(Draw(Record(32, 32, IMG_IMAGE_GRAY, 8, 32, 1, 0, 0, 1), grey.data()), 0);
    EXPECT_EQ(kept.image.type, 2);
    EXPECT_EQ(kept.block[0], 255);
    EXPECT_EQ(kept.block[3 * 200 + 1], 55);
    EXPECT_EQ(0, std::memcmp(Rows(), grey.data(), grey.size()));

    // The same grey at 4 x 4 is small (16 < 512 device pixels): three bytes
    // of 255 - v.
    ASSERT_EQ(Draw(Record(4, 4, IMG_IMAGE_GRAY, 8, 4, 1, 0, 0, 1), grey.data()), 0);
    EXPECT_EQ(kept.image.type, 0);
    EXPECT_EQ(Rows()[3 * 5 + 2], 255 - 5);
    // 22 x 23 = 506 is small, 23 x 23 = 529 is not.
    ASSERT_EQ(Draw(Record(22, 23, IMG_IMAGE_GRAY, 8, 22, 1, 0, 0, 1), grey.data()), 0);
    EXPECT_EQ(kept.image.type, 0);
    ASSERT_EQ(Draw(Record(23, 23, IMG_IMAGE_GRAY, 8, 23, 1, 0, 0, 1), grey.data()), 0);
    EXPECT_EQ(kept.image.type, 2);

    // 1-bit grey of 32 x 32: bits behind white, black.
    std::vector<uint8_t> bits(4 * 32);
    for (size_t i = 0; i < bits.size(); ++i) {
        bits[i] = uint8_t(0xA5 ^ i);
    }
    ASSERT_EQ(Draw(Record(32, 32, IMG_IMAGE_GRAY, 1, 4, 1, 0, 0, 1), bits.data()), 0);
    EXPECT_EQ(kept.image.type, 1);
    EXPECT_EQ(std::vector<uint8_t>(kept.block.begin(), kept.block.begin() + 6),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(Rows(), bits.data(), bits.size()));
    // Small 1-bit and 4-bit grey are widened (x255, x17) then inverted.
    const uint8_t oneBit[2] = {0xA0, 0x40};
    ASSERT_EQ(Draw(Record(3, 2, IMG_IMAGE_GRAY, 1, 1, 1, 0, 0, 1), oneBit), 0);
    EXPECT_EQ(std::vector<uint8_t>(Rows(), Rows() + 18),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0,          //
                                    255, 255, 255, 0, 0, 0, 255, 255, 255})); //
    const uint8_t nibbles[2] = {0x0F, 0x31};
    ASSERT_EQ(Draw(Record(2, 2, IMG_IMAGE_GRAY, 4, 1, 1, 0, 0, 1), nibbles), 0);
    EXPECT_EQ(kept.image.type, 0);
    EXPECT_EQ(Rows()[0], 255);
    EXPECT_EQ(Rows()[3], 0);
    EXPECT_EQ(Rows()[6], 255 - 3 * 17);
    // Larger 4-bit grey: widened indices behind the ramp.
    std::vector<uint8_t> grey4(16 * 32, 0x5A);
    ASSERT_EQ(Draw(Record(32, 32, IMG_IMAGE_GRAY, 4, 16, 1, 0, 0, 1), grey4.data()), 0);
    EXPECT_EQ(kept.image.type, 2);
    EXPECT_EQ(Rows()[0], 5 * 17);
    EXPECT_EQ(Rows()[1], 10 * 17);

    // 8-bit indices into three entries: the header copies them and the
    // other 253 are black; index 7 lies beyond the entries and reads 0.
    const uint8_t palette[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<uint8_t> indices(32 * 32, 2);
    indices[1] = 7;
    IMG_ImageDescriptor ri = Record(32, 32, IMG_IMAGE_RGB_PALETTE, 8, 32, 1, 0, 0, 1);
    ri.paletteEntries = 3, ri.paletteByteSize = 9;
    ASSERT_EQ(Draw(ri, indices.data(), palette), 0);
    EXPECT_EQ(kept.image.type, 2);
    EXPECT_EQ(0, std::memcmp(kept.block.data(), palette, 9));
    EXPECT_EQ(std::vector<uint8_t>(kept.block.begin() + 9, kept.block.begin() + 768),
              std::vector<uint8_t>(759, 0));
    EXPECT_EQ(Rows()[0], 2);
    EXPECT_EQ(Rows()[1], 0);

    // 4-bit indices into one-byte entries: entry i = 255 - p[i].
    const uint8_t greys[2] = {0, 200};
    std::vector<uint8_t> idx4(16 * 32, 0x10);
    IMG_ImageDescriptor rg = Record(32, 32, IMG_IMAGE_GRAY_PALETTE, 4, 16, 1, 0, 0, 1);
    rg.paletteEntries = 2, rg.paletteByteSize = 2;
    ASSERT_EQ(Draw(rg, idx4.data(), greys), 0);
    EXPECT_EQ(kept.block[0], 255);
    EXPECT_EQ(kept.block[3], 55);
    EXPECT_EQ(Rows()[0], 1);
    EXPECT_EQ(Rows()[1], 0);

    // 1-bit indices into two colour entries, bits behind the two entries.
    const uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    IMG_ImageDescriptor rb = Record(32, 32, IMG_IMAGE_RGB_PALETTE, 1, 4, 1, 0, 0, 1);
    rb.paletteEntries = 2, rb.paletteByteSize = 6;
    ASSERT_EQ(Draw(rb, bits.data(), two), 0);
    EXPECT_EQ(kept.image.type, 1);
    EXPECT_EQ(std::vector<uint8_t>(kept.block.begin(), kept.block.begin() + 6),
              std::vector<uint8_t>(two, two + 6));
    // Box averaging (mode 2) of colour indices goes to three bytes.
    rb.smoothingFlagA = 1;
    rb.a = rb.d = 2; // half size on the device
    ASSERT_EQ(Draw(rb, bits.data(), two), 0);
    EXPECT_EQ(kept.image.type, 0);
    EXPECT_EQ(kept.image.sourceWidth, 16);
}

// A colour table shorter than the entries its record claims is read only to
// its own bytes: each table lies in a block of exactly its bytes (a read past
// it stops the sanitised build), with rows whose claimed entries just fit
// and one past them. Every index, the missing entry's too, is drawn: stored
// as indices behind a palette header (the missing entry black), as three
// bytes a pixel (small images: the missing entry reads as entry 0), and
// box-averaged.
TEST_F(BitmapShapes, ColourTablesAreReadOnlyToTheirBytes) {
    struct Case {
        int32_t type;
        uint8_t depth;
        uint16_t claimed;
        uint32_t bytes;
    };
    const Case cases[] = {
        {IMG_IMAGE_RGB_PALETTE, 8, 4, 12},  {IMG_IMAGE_RGB_PALETTE, 8, 5, 12},
        {IMG_IMAGE_RGB_PALETTE, 8, 5, 14},  {IMG_IMAGE_GRAY_PALETTE, 8, 4, 4},
        {IMG_IMAGE_GRAY_PALETTE, 8, 5, 4},  {IMG_IMAGE_RGB_PALETTE, 4, 16, 47},
        {IMG_IMAGE_GRAY_PALETTE, 4, 3, 2},  {IMG_IMAGE_RGB_PALETTE, 1, 2, 5},
        {IMG_IMAGE_RGB_PALETTE, 1, 2, 6},
    };
    for (const Case& c : cases) {
        const uint32_t size = c.type == IMG_IMAGE_RGB_PALETTE ? 3 : 1;
        const uint32_t real = std::min<uint32_t>(c.claimed, c.bytes / size);
        SCOPED_TRACE(::testing::Message() << (size == 3 ? "colour" : "grey") << " table of "
                                          << c.bytes << " bytes claiming " << c.claimed
                                          << " entries, " << int(c.depth) << "-bit indices");
        std::vector<uint8_t> table(c.bytes); // exactly its bytes
        for (uint32_t i = 0; i < c.bytes; ++i) {
            table[i] = uint8_t(40 + 13 * i);
        }
        for (uint16_t side : {32, 4}) { // stored as indices; small: three bytes a pixel
            const uint16_t rowBytes = uint16_t((side * c.depth + 7) / 8);
            std::vector<uint8_t> indices(size_t(rowBytes) * side); // index x mod claimed
            for (uint16_t y = 0; y < side; ++y) {
                for (uint16_t x = 0; x < side; ++x) {
                    const uint32_t index = x % c.claimed;
                    const uint32_t bit = uint32_t(x) * c.depth;
                    indices[size_t(y) * rowBytes + bit / 8] |=
                        uint8_t(index << (8 - c.depth - bit % 8));
                }
            }
            IMG_ImageDescriptor r = Record(side, side, c.type, c.depth, rowBytes, 1, 0, 0, 1);
            r.paletteEntries = c.claimed;
            r.paletteByteSize = c.bytes;
            ASSERT_EQ(Draw(r, indices.data(), table.data()), 0) << side;
            // The colour a pixel of index i shows.
            auto shown = [&](uint32_t i, int q) -> int {
                if (i >= real) {
                    return -1; // beyond the table: not read
                }
                return size == 3 ? table[3 * i + q] : 255 - table[i];
            };
            if (kept.image.type == 2 || kept.image.type == 1) {
                const uint32_t header = kept.image.type == 1 ? 2 : 256;
                for (uint32_t i = 0; i < std::min<uint32_t>(c.claimed, header); ++i) {
                    for (int q = 0; q < 3; ++q) {
                        const int want = shown(i, q);
                        EXPECT_EQ(kept.block[3 * i + q], want < 0 ? 0 : want)
                            << "header entry " << i;
                    }
                }
            } else {
                ASSERT_EQ(kept.image.type, 0);
                for (uint16_t x = 0; x < side; ++x) {
                    const uint32_t i = x % c.claimed;
                    for (int q = 0; q < 3; ++q) {
                        const int want = shown(i, q) < 0 ? shown(0, q) : shown(i, q);
                        EXPECT_EQ(Rows()[3 * x + q], want) << "pixel " << x;
                    }
                }
            }
        }
        // Box-averaged to half size: every entry read stays in the table.
        const uint16_t rowBytes = uint16_t((32 * c.depth + 7) / 8);
        std::vector<uint8_t> all(size_t(rowBytes) * 32, 0xFF); // the highest index throughout
        IMG_ImageDescriptor r = Record(32, 32, c.type, c.depth, rowBytes, 2, 0, 0, 2);
        r.paletteEntries = c.claimed;
        r.paletteByteSize = c.bytes;
        r.smoothingFlagA = 1;
        ASSERT_EQ(Draw(r, all.data(), table.data()), 0);
    }
}

// Reduction to the image resolution, creation refusals, placements that are
// not right-angled, the empty device rectangle and the one-pixel snap.
TEST_F(BitmapShapes, ReductionRefusalsAndSnap) {
    std::vector<uint8_t> rgb(3 * 64 * 64, 9);
    // 64 x 64 on 32 x 32 device pixels at ratio 0.5: stored 16 x 16.
    IMG_ImageDescriptor r = Record(64, 64, IMG_IMAGE_RGB, 8, 192, 2, 0, 0, 2);
    r.ratioX = r.ratioY = 0.5f;
    ASSERT_EQ(Draw(r, rgb.data()), 0);
    EXPECT_EQ(kept.image.destinationWidth, 32);
    EXPECT_EQ(kept.image.sourceWidth, 16);
    EXPECT_EQ(kept.image.sourceHeight, 16);

    // Refused at creation: a ratio outside (0, 1], a palette on RGB, three
    // entries for 1-bit samples, a missing data file, neither data nor file.
    IMG_ImageDescriptor bad = r;
    bad.ratioX = 1.5f;
    EXPECT_EQ(Draw(bad, rgb.data()), -2);
    const uint8_t palette[9] = {};
    EXPECT_EQ(Draw(r, rgb.data(), palette), -2);
    IMG_ImageDescriptor one = Record(8, 8, IMG_IMAGE_RGB_PALETTE, 1, 1, 1, 0, 0, 1);
    one.paletteEntries = 3, one.paletteByteSize = 9;
    EXPECT_EQ(Draw(one, rgb.data(), palette), -2);
    EXPECT_EQ(IMG_Image_Create(memory.Context(), &r, nullptr, nullptr, nullptr,
                               "/nonexistent/image.bin"),
              nullptr);
    EXPECT_EQ(IMG_Image_Create(memory.Context(), &r, nullptr, nullptr, nullptr, nullptr), nullptr);

    // A sheared ctm cannot be placed: -1, and the tag opened is closed.
    kept = Kept{};
    EXPECT_EQ(Draw(r, rgb.data(), nullptr, IMG_Matrix{1, 0.5f, 0, 1, 0, 0}), -1);
    EXPECT_EQ(kept.starts, 0);
    EXPECT_EQ(kept.paints, 1);
    EXPECT_EQ(kept.endPaints, 1);

    // A 1 x 1 source on 0.3 device pixels: one pixel at the rounded midpoint.
    IMG_ImageDescriptor thin = Record(1, 1, IMG_IMAGE_RGB, 8, 3, 1 / 0.3f, 0, 0, 1);
    thin.x = 10.6f; // 10.6 to 10.9 rounds to an empty column
    ASSERT_EQ(Draw(thin, rgb.data()), 0);
    EXPECT_EQ(kept.image.destinationWidth, 1);
    EXPECT_EQ(kept.image.x, 11);
    // Without the snap (a non-copy ROP) it vanishes, with success.
    thin.keepOnePixel = 0;
    kept = Kept{};
    ASSERT_EQ(Draw(thin, rgb.data()), 0);
    EXPECT_EQ(kept.starts, 0);
}

// The image data from a file: stored as from memory, and the file read is
// closed with the shape.
TEST_F(BitmapShapes, ImageDataFromAFile) {
    const int32_t w = 6, h = 4;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = uint8_t(i * 5 + 3);
    }
    std::string folder = ::testing::TempDir();
    folder.pop_back();
    vast::AllowHostFolder(folder, vast::HostFolderUse::Read);
    const std::string path = folder + "/bitmapshapes_image.bin";
    const char* name = path.c_str();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rgb.data(), 1, rgb.size(), f), rgb.size());
    std::fclose(f);
    // Turned a quarter and mirrored at scale 2.
    const IMG_ImageDescriptor r = Record(w, h, IMG_IMAGE_RGB, 8, 3 * w, 0, 0.5f, 0.5f, 0);
    ASSERT_EQ(Draw(r, rgb.data()), 0);
    const std::vector<uint8_t> fromMemory = kept.block;
    IMG_BitmapShape* s = IMG_Image_Create(memory.Context(), &r, nullptr, nullptr, nullptr, name);
    ASSERT_NE(s, nullptr);
    IMG_Matrix unit{1, 0, 0, 1, 0, 0};
    ASSERT_EQ(s->draw(s, &pmi, tags, &unit), 0);
    EXPECT_EQ(s->destroy(s), 0);
    EXPECT_EQ(kept.block, fromMemory);
    std::remove(path.c_str());
}

// Masks: a mask no larger than its device rectangle goes out as it came,
// with its polarity; a turned one is resampled to paint-where-1 bits. A
// mask that cannot be placed counts as done.
TEST_F(BitmapShapes, MasksInBothPolarities) {
    const uint8_t mask[3] = {0xC0, 0x40, 0x80}; // 3 x 3: rows 110, 010, 100
    for (uint32_t polarity : {0u, 1u}) {
        IMG_ImageMaskDescriptor r{};
        r.a = r.d = 0.5f;
        r.width = r.height = 3;
        r.dataSize = 3;
        r.invertedPolarity = polarity;
        r.keepOnePixel = 1;
        IMG_BitmapShape* s = IMG_ImageMask_Create(memory.Context(), &r, mask);
        ASSERT_NE(s, nullptr);
        IMG_Matrix unit{1, 0, 0, 1, 0, 0};
        ASSERT_EQ(s->draw(s, &pmi, tags, &unit), 0);
        s->destroy(s);
        EXPECT_EQ(kept.bitmap.polarity, polarity);
        EXPECT_EQ(kept.bitmap.destinationWidth, 6);
        EXPECT_EQ(kept.bits, std::vector<uint8_t>(mask, mask + 3));

        // Turned a quarter (x' = -y, y' = x): stored 3 x 3 with 1 where paint goes.
        r.a = r.d = 0, r.b = 1, r.c = -1;
        r.x = 10;
        s = IMG_ImageMask_Create(memory.Context(), &r, mask);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->draw(s, &pmi, tags, &unit), 0);
        s->destroy(s);
        EXPECT_EQ(kept.bitmap.polarity, 1);
        EXPECT_EQ(kept.bitmap.x, 7);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Device (j, i) comes from source (i, 2 - j).
                const bool set = (mask[2 - j] >> (7 - i)) & 1;
                const bool painted = (kept.bits[i] >> (7 - j)) & 1;
                EXPECT_EQ(painted, set == (polarity == 1)) << i << "," << j;
            }
        }
    }
    IMG_ImageMaskDescriptor r{};
    r.a = r.d = 1;
    r.width = r.height = 3;
    IMG_BitmapShape* s = IMG_ImageMask_Create(memory.Context(), &r, mask);
    IMG_Matrix shear{1, 0.5f, 0, 1, 0, 0};
    kept = Kept{};
    EXPECT_EQ(s->draw(s, &pmi, tags, &shear), 0);
    EXPECT_EQ(kept.fills, 0);
    EXPECT_EQ(kept.endPaints, 1);
    s->destroy(s);
}

// Raster smoothing on (mode 2) and an enlargement of four: the image is
// stored at twice its source size, in device orientation; a flat first row
// takes plain replication. Without room for the smoothing buffers the image
// still prints, through the other road at source size.
TEST_F(BitmapShapes, SmoothedImagesAreStoredTwice) {
    const uint16_t w = 7, h = 5;
    std::vector<uint8_t> grey(size_t(w) * h);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t x = 0; x < w; ++x) {
            grey[size_t(y) * w + x] = uint8_t((x * 3 + y * 5) % 16 * 16);
        }
    }
    struct Case {
        float a, d;
        bool flipX, flipY;
    };
    for (const Case& c : {Case{0.25f, 0.25f, false, false}, Case{0.25f, -0.25f, false, true},
                          Case{-0.25f, 0.25f, true, false}}) {
        IMG_ImageDescriptor r = Record(w, h, IMG_IMAGE_GRAY, 8, w, c.a, 0, 0, c.d);
        r.smoothingFlagB = 1;
        ASSERT_EQ(Draw(r, grey.data()), 0);
        EXPECT_EQ(kept.image.type, 2);
        ASSERT_EQ(kept.image.sourceWidth, 2 * w);
        ASSERT_EQ(kept.image.sourceHeight, 2 * h);
        EXPECT_EQ(kept.block[0], 255); // the descending grey ramp
        EXPECT_EQ(kept.block[3], 254);
        int wrong = 0;
        for (int i = 0; i < 2 * h; ++i) {
            for (int j = 0; j < 2 * w; ++j) {
                const int sx = c.flipX ? w - 1 - j / 2 : j / 2, sy = c.flipY ? h - 1 - i / 2 : i / 2;
                wrong += Rows()[size_t(i) * 2 * w + j] != grey[size_t(sy) * w + sx];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    // Smoothing off: stored at source size.
    IMG_ImageDescriptor off = Record(w, h, IMG_IMAGE_GRAY, 8, w, 0.25f, 0, 0, 0.25f);
    ASSERT_EQ(Draw(off, grey.data()), 0);
    EXPECT_EQ(kept.image.sourceWidth, w);

    // No room for the buffers of a larger image: the other road.
    const uint16_t bw = 400, bh = 300;
    std::vector<uint8_t> rgb(size_t(bw) * bh * 3, 90);
    IMG_ImageDescriptor big =
        Record(bw, bh, IMG_IMAGE_RGB, 8, uint16_t(3 * bw), 0.25f, 0, 0, 0.25f);
    big.smoothingFlagB = 1;
    ASSERT_GT(IMG_Smooth_BufferBytes(bw, bh, 3, true), uint64_t(2) << 20);
    void* hold = SYS_Alloc(memory.Context()->jobMemory, size_t(memory.FreeBytes() - (uint64_t(1) << 20)));
    ASSERT_NE(hold, nullptr); // 1 MiB left: room for the shape, not for the smoothing
    kept.image = {};
    EXPECT_EQ(Draw(big, rgb.data()), 0);
    SYS_Free(memory.Context()->jobMemory, hold);
    EXPECT_EQ(kept.image.sourceWidth, bw);
    EXPECT_EQ(kept.image.sourceHeight, bh);
    EXPECT_EQ(kept.image.destinationWidth, 4 * bw);
}

} // namespace
