// The raster store (images in memory or in the image file, sizes in 64 bits,
// the band budget, the pattern cache and the two-colour reduction, save and
// restore across a fallback) and the renderer's image raster support (band
// rows, loading in read-buffer chunks, cropping a 1-bit image, indexed
// expansion).
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "HeldAtSetUp.h"
#include "PM_DLRasterManager.h"
#include "RND_DLRasterSupport.h"
#include "SYS_TempFile.h"
#include "sandbox.h"

namespace {

constexpr int32_t kStoreWidth = 100;

class RasterStoreTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        void* addresses[2] = {dl_.data(), raster_.data()};
        const size_t sizes[2] = {dl_.size() * 8, raster_.size() * 8};
        memory_ = SYS_CreateJobMemory(addresses, sizes, 2, (Root() + "/").c_str());
        ASSERT_NE(memory_, nullptr);
        store_ = PM_DLRasterManager_Create(memory_, kStoreWidth, 80);
        ASSERT_NE(store_, nullptr);
        held_.Take(memory_);
        ASSERT_EQ(PM_DLRasterManager_StartPage(store_, 90, 70), 0);
    }
    // The page's end gives back all a page took: its images, patterns,
    // bands and image file.
    void TearDown() override {
        PM_DLRasterManager_EndPage(store_);
        EXPECT_EQ(held_.Check(), "");
        PM_DLRasterManager_Destroy(store_);
        SYS_DestroyJobMemory(memory_);
        SandboxTest::TearDown();
    }
    // Stores an image; the reference or null.
    PM_DLImageRef* Store(PM_ImageRecord* r, int* result, uint8_t code = 12,
                         PM_DLPatternRef* pattern = nullptr) {
        PM_DLImageRef* ref = nullptr;
        *result = PM_DLRasterManager_StoreImage(store_, r, &ref, code, pattern);
        return ref;
    }
    static PM_ImageRecord Image(int32_t x, int32_t y, int32_t dw, int32_t dh, int32_t sw,
                                int32_t sh, int32_t type) {
        return PM_ImageRecord{{x, y, dw, dh}, sw, sh, type, 0, -1, nullptr, nullptr};
    }
    std::vector<uint64_t> dl_ = std::vector<uint64_t>((size_t(6) << 20) / 8);
    std::vector<uint64_t> raster_ = std::vector<uint64_t>((size_t(2) << 20) / 8);
    SYS_JobMemory* memory_ = nullptr;
    engine_test::HeldAtSetUp<SYS_JobMemory> held_;
    PM_DLRasterManager* store_ = nullptr;
};

TEST_F(RasterStoreTest, ImagesInMemoryOrInTheImageFile) {
    int result = -1;
    // 15,000 bytes stay in memory; 30,000 go to the file at its size.
    PM_ImageRecord small = Image(0, 0, 50, 100, 50, 100, PM_IMAGE_RGB);
    PM_DLImageRef* a = Store(&small, &result);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(small.inFile, 0);
    EXPECT_EQ(a->pixels, small.block);
    EXPECT_EQ(a->fileOffset, -1);
    PM_ImageRecord large = Image(0, 0, 100, 100, 100, 100, PM_IMAGE_RGB);
    PM_DLImageRef* b = Store(&large, &result);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(large.inFile, 1);
    EXPECT_EQ(large.file, store_->imageFile);
    EXPECT_EQ(b->fileOffset, 0);
    EXPECT_EQ(store_->imageFileSize, 30000);
    PM_ImageRecord next = Image(0, 0, 100, 100, 100, 100, PM_IMAGE_RGBX);
    PM_DLImageRef* c = Store(&next, &result);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->fileOffset, 30000);
    // A 1-bit image always has its 6-byte palette block, also in the file.
    PM_ImageRecord bits = Image(3, 4, 16, 16, 8, 8, PM_IMAGE_1BIT);
    PM_DLImageRef* d = Store(&bits, &result);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->palette, bits.block);
    EXPECT_EQ(d->pixels, bits.block + 6);
    EXPECT_EQ(d->x, 3);
    EXPECT_EQ(d->width, 16);
    EXPECT_EQ(d->sourceWidth, 8);

    struct Bad {
        PM_ImageRecord record;
        const char* why;
    };
    const Bad bad[] = {
        {Image(0, 0, 10, 10, 0, 10, PM_IMAGE_RGB), "no source width"},
        {Image(0, 0, 9, 10, 10, 10, PM_IMAGE_RGB), "destination below the source"},
        {Image(0, 0, 0xFFFF, 10, 10, 10, PM_IMAGE_RGB), "destination too wide"},
        {Image(0x7FFF, 0, 10, 10, 10, 10, PM_IMAGE_RGB), "x too large"},
        {Image(0, -32767, 10, 10, 10, 10, PM_IMAGE_RGB), "y too small"},
        {Image(0, 0, 10, 10, 10, 10, 3), "unknown type"},
        // Pixel bytes at the file limit fail for good; computed in 64 bits,
        // the huge ones do not wrap to a small block.
        {Image(0, 0, 8192, 8192, 8192, 8192, PM_IMAGE_RGBX), "0x10000000 bytes"},
        {Image(0, 0, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, PM_IMAGE_RGBX), "17 GB"},
        {Image(0, 0, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, PM_IMAGE_INDEXED), "4 GB"},
    };
    for (Bad k : bad) {
        const int32_t images = store_->images != nullptr ? 1 : 0;
        EXPECT_EQ(Store(&k.record, &result), nullptr) << k.why;
        EXPECT_EQ(result, 1) << k.why;
        EXPECT_EQ(store_->images != nullptr ? 1 : 0, images);
    }
    // One whose bytes would take the file to the limit: no reference, 0
    // (a fallback starts a new file).
    store_->imageFileSize = PM_DLRASTER_FILE_LIMIT - 100;
    PM_ImageRecord over = Image(0, 0, 100, 100, 100, 100, PM_IMAGE_RGB);
    EXPECT_EQ(Store(&over, &result), nullptr);
    EXPECT_EQ(result, 0);
}

TEST_F(RasterStoreTest, BandBudget) {
    // Budget: width x 192 = 19,200 bytes a band of 16 lines.
    int result = -1;
    PM_ImageRecord first = Image(0, 0, 60, 16, 60, 16, PM_IMAGE_RGB); // 3,840 bytes
    ASSERT_NE(Store(&first, &result), nullptr);
    EXPECT_EQ(store_->bands[0].committed, 16 * 60 * 4);
    EXPECT_EQ(store_->bands[0].imageCount, 1);
    // Another 16,000 bytes in the same band exceed it: refused, nothing
    // committed.
    PM_ImageRecord second = Image(0, 0, 250, 16, 250, 16, PM_IMAGE_RGB);
    EXPECT_EQ(Store(&second, &result), nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(store_->bands[0].imageCount, 1);
    // In an empty band the same image is cut to the budget and taken.
    PM_ImageRecord third = Image(0, 32, 400, 16, 400, 16, PM_IMAGE_RGB);
    ASSERT_NE(Store(&third, &result), nullptr);
    EXPECT_EQ(store_->bands[2].committed, store_->bandBudget);
    // Off the page: no band is touched.
    PM_ImageRecord away = Image(0, 200, 10, 10, 10, 10, PM_IMAGE_RGB);
    ASSERT_NE(Store(&away, &result), nullptr);
    // A restart empties the bands.
    ASSERT_EQ(PM_DLRasterManager_Restart(store_), 0);
    EXPECT_EQ(store_->bands[0].committed, 0);
    EXPECT_EQ(store_->images, nullptr);
    EXPECT_EQ(store_->imageFileSize, 0);
}

// A pattern without identity is found again only when every field of it
// matches: one field changed (the code, kind, size, origin within the
// tile, either colour, one pixel) makes a new record; the origin moved by
// a whole tile finds the cached one. With identity, the identity and the
// code are the key.
TEST_F(RasterStoreTest, EveryFieldOfAPatternKeyCounts) {
    std::vector<uint8_t> base(16);
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = i % 3 ? 0xFF : 0;
    }
    std::vector<uint8_t> pixel = base;
    pixel[5] ^= 0xFF;
    const PM_Pattern p{1, 2, 4, 4, PM_PATTERN_KIND_TWO_COLOUR, 0x11223300u, 0x44556600u,
                       base.data(), -1};
    struct Case {
        const char* field;
        PM_Pattern q;
        uint8_t code;
        bool hit;
    };
    auto with = [&](auto edit) {
        PM_Pattern q = p;
        edit(q);
        return q;
    };
    const Case cases[] = {
        {"the same", p, 12, true},
        {"origin a tile away", with([](PM_Pattern& q) { q.originX += 4, q.originY += 8; }), 12, true},
        {"code", p, 13, false},
        {"kind", with([](PM_Pattern& q) { q.kind = PM_PATTERN_KIND_TWO_LEVEL; }), 12, false},
        {"width", with([](PM_Pattern& q) { q.width = 2; }), 12, false},
        {"height", with([](PM_Pattern& q) { q.height = 2; }), 12, false},
        {"origin x", with([](PM_Pattern& q) { ++q.originX; }), 12, false},
        {"origin y", with([](PM_Pattern& q) { ++q.originY; }), 12, false},
        {"foreground", with([](PM_Pattern& q) { q.foreground ^= 0x100; }), 12, false},
        {"background", with([](PM_Pattern& q) { q.background ^= 0x100; }), 12, false},
        {"a pixel", with([&](PM_Pattern& q) { q.data = pixel.data(); }), 12, false},
    };
    for (const Case& c : cases) {
        PM_DLPatternRef* first = nullptr;
        PM_DLPatternRef* again = nullptr;
        ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &first, 12), 0) << c.field;
        ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &c.q, &again, c.code), 0) << c.field;
        ASSERT_NE(again, nullptr) << c.field;
        EXPECT_EQ(again == first, c.hit) << c.field;
    }
    // Identified patterns: another identity or code misses, whatever the
    // content.
    for (const auto& [identity, code, hit] :
         {std::tuple{7, 12, true}, std::tuple{8, 12, false}, std::tuple{7, 13, false}}) {
        PM_Pattern q = p;
        q.identity = 7;
        PM_DLPatternRef* first = nullptr;
        PM_DLPatternRef* again = nullptr;
        ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &first, 12), 0);
        q.identity = identity;
        ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &again, uint8_t(code)), 0);
        EXPECT_EQ(again == first, hit) << identity << " " << code;
    }
}

TEST_F(RasterStoreTest, PatternCacheAndReduction) {
    std::vector<uint8_t> mask(16, 0xFF);
    std::vector<uint8_t> other(16, 0);
    auto pattern = [](const std::vector<uint8_t>& data, int32_t kind, int32_t identity,
                      int32_t ox = 1, int32_t oy = 2) {
        return PM_Pattern{ox, oy, 4, 4, kind, 0x11223300u, 0x44556600u, data.data(), identity};
    };
    PM_DLPatternRef* a = nullptr;
    PM_DLPatternRef* b = nullptr;
    // Identity 7 twice with the same code: the first record, pixels unread.
    PM_Pattern p = pattern(mask, PM_PATTERN_KIND_TWO_COLOUR, 7);
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &a, 12), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->foreground[0], 0x11);
    EXPECT_EQ(a->foreground[2], 0x33);
    EXPECT_EQ(a->foreground[3], 0);
    p = pattern(other, PM_PATTERN_KIND_TWO_COLOUR, 7);
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 12), 0);
    EXPECT_EQ(b, a);
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 6), 0);
    EXPECT_NE(b, a);
    // Without identity: equal content and origins a multiple of the size
    // apart share one record.
    p = pattern(mask, PM_PATTERN_KIND_TWO_LEVEL, -1, 1, 2);
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &a, 12), 0);
    p = pattern(mask, PM_PATTERN_KIND_TWO_LEVEL, -1, 9, 6);
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 12), 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->originX, 1);
    EXPECT_EQ(a->originY, 2);
    // Freeing the patterns clears every slot, the one without identity too:
    // the next store makes a new record instead of reading a freed one.
    ASSERT_EQ(PM_DLRasterManager_FreePatterns(store_), 0);
    for (int i = 0; i <= PM_DLRASTER_CACHE_SIZE; ++i) {
        EXPECT_EQ(store_->cache[i], nullptr) << i;
    }
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &b, 12), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mode, PM_PATTERN_TRANSPARENT);

    // Colour tiles of one, two and three colours.
    const uint8_t red[4] = {0, 0, 0xFF, 9};
    const uint8_t blue[4] = {0xFF, 0, 0, 9};
    const uint8_t green[4] = {0, 0xFF, 0, 9};
    struct Case {
        std::vector<int> colours; // per pixel: 0 red, 1 blue, 2 green
        uint8_t mode;
    };
    const Case cases[] = {{{0, 0, 0, 0}, PM_PATTERN_TWO_COLOUR},
                          {{1, 0, 0, 1}, PM_PATTERN_TWO_COLOUR},
                          {{1, 0, 2, 1}, PM_PATTERN_COLOUR}};
    for (const Case& k : cases) {
        std::vector<uint8_t> tile;
        for (int c : k.colours) {
            const uint8_t* v = c == 0 ? red : c == 1 ? blue : green;
            tile.insert(tile.end(), v, v + 4);
        }
        PM_Pattern q{0, 0, 2, 2, PM_PATTERN_KIND_COLOUR, 0, 0, tile.data(), -1};
        PM_DLPatternRef* r = nullptr;
        ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &q, &r, 12), 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->mode, k.mode);
        if (k.mode == PM_PATTERN_TWO_COLOUR) {
            const uint8_t* first = k.colours[0] == 0 ? red : blue;
            EXPECT_EQ(std::memcmp(r->foreground, first, 3), 0);
            EXPECT_EQ(r->foreground[3], 0);
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(r->pixels[i], k.colours[i] == k.colours[0] ? 0xFF : 0) << i;
            }
        }
    }
    // Bad patterns.
    PM_Pattern wide{0, 0, 91, 1, 0, 0, 0, mask.data(), -1};
    PM_Pattern negative{-1, 0, 4, 4, 0, 0, 0, mask.data(), -1};
    PM_Pattern kind{0, 0, 4, 4, 3, 0, 0, mask.data(), -1};
    for (PM_Pattern* q : {&wide, &negative, &kind}) {
        EXPECT_EQ(PM_DLRasterManager_StorePattern(store_, q, &a, 12), 1);
        EXPECT_EQ(a, nullptr);
    }
    // A colour tile without pixels has no colours to reduce to: it stays.
    PM_DLPatternRef none{};
    none.mode = PM_PATTERN_COLOUR;
    none.foreground[0] = 0x5A;
    ASSERT_EQ(PM_DLRasterManager_ReducePattern(store_, &none), 0);
    EXPECT_EQ(none.mode, PM_PATTERN_COLOUR);
    EXPECT_EQ(none.foreground[0], 0x5A);
}

TEST_F(RasterStoreTest, SaveAndRestoreAcrossARestart) {
    int result = -1;
    // An indexed image in memory with a pattern; a file image.
    std::vector<uint8_t> mask = {0xFF, 0, 0, 0xFF};
    PM_Pattern p{0, 0, 2, 2, PM_PATTERN_KIND_TWO_LEVEL, 0xAABBCC00u, 0, mask.data(), 3};
    PM_DLPatternRef* pattern = nullptr;
    ASSERT_EQ(PM_DLRasterManager_StorePattern(store_, &p, &pattern, 0xE2), 0);
    PM_ImageRecord indexed = Image(5, 6, 8, 8, 4, 4, PM_IMAGE_INDEXED);
    PM_DLImageRef* image = Store(&indexed, &result, 0xE2, pattern);
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 768; ++i) {
        indexed.block[i] = uint8_t(i * 7);
    }
    for (int i = 0; i < 16; ++i) {
        indexed.block[768 + i] = uint8_t(255 - i);
    }
    ASSERT_EQ(PM_DLRasterManager_SaveImage(store_, image), 0);
    ASSERT_EQ(PM_DLRasterManager_Restart(store_), 0);
    PM_DLImageRef* back = nullptr;
    ASSERT_EQ(PM_DLRasterManager_RestoreImage(store_, &back), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, 5);
    EXPECT_EQ(back->code, 0xE2);
    EXPECT_EQ(back->pixels, nullptr);
    EXPECT_EQ(back->fileOffset, 0);
    ASSERT_NE(back->palette, nullptr);
    EXPECT_EQ(back->palette[100], uint8_t(700));
    ASSERT_NE(back->pattern, nullptr);
    EXPECT_EQ(back->pattern->identity, -1);
    EXPECT_EQ(back->pattern->code, 0xE2);
    EXPECT_EQ(std::memcmp(back->pattern->pixels, mask.data(), 4), 0);
    EXPECT_EQ(store_->imageFileSize, 16);
    uint8_t pixels[16];
    ASSERT_EQ(std::fseek(store_->imageFile, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(pixels, 1, 16, store_->imageFile), 16u);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[15], 240);
    // Nothing saved: a restore fails.
    EXPECT_EQ(PM_DLRasterManager_RestoreImage(store_, &back), 1);

    // A file image comes back from the file, behind an image already there.
    PM_ImageRecord before = Image(0, 0, 100, 100, 100, 100, PM_IMAGE_RGB);
    ASSERT_NE(Store(&before, &result), nullptr);
    std::vector<uint8_t> zeros(30000, 0);
    ASSERT_EQ(std::fwrite(zeros.data(), 1, zeros.size(), before.file), zeros.size());
    PM_ImageRecord large = Image(0, 0, 120, 50, 120, 50, PM_IMAGE_RGB);
    image = Store(&large, &result);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(large.inFile, 1);
    std::vector<uint8_t> data(18000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 13 + 1);
    }
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), large.file), data.size());
    ASSERT_EQ(PM_DLRasterManager_SaveImage(store_, image), 0);
    ASSERT_EQ(PM_DLRasterManager_Restart(store_), 0);
    ASSERT_EQ(PM_DLRasterManager_RestoreImage(store_, &back), 0);
    std::vector<uint8_t> read(data.size());
    ASSERT_EQ(std::fseek(store_->imageFile, 0, SEEK_SET), 0);
    ASSERT_EQ(std::fread(read.data(), 1, read.size(), store_->imageFile), read.size());
    EXPECT_EQ(read, data);
}

// --- Raster support --------------------------------------------------------------------

class RasterSupportTest : public RasterStoreTest {
  protected:
    void SetUp() override {
        RasterStoreTest::SetUp();
        SYS_SelectRasterPool(memory_);
        // A narrow capacity: a read buffer of 20 x 144 bytes.
        support_ = RND_DLRasterSupport_Create(memory_, 20, 100, nullptr);
        SYS_SelectDisplayListPool(memory_);
        ASSERT_NE(support_, nullptr);
        const int32_t order[4] = {0, 1, 2, 3};
        ASSERT_EQ(RND_DLRasterSupport_StartPage(support_, 20, 100, order, 4, store_->imageFile), 0);
    }
    void TearDown() override {
        SYS_SelectRasterPool(memory_);
        RND_DLRasterSupport_Destroy(support_);
        SYS_SelectDisplayListPool(memory_);
        RasterStoreTest::TearDown();
    }
    uint32_t Pixel(const PM_DLImageRef* image, int32_t row, int32_t column) const {
        uint32_t v;
        std::memcpy(
            &v,
            image->rows->rows +
                (size_t(row - image->rows->firstRow) * image->sourceWidth + size_t(column)) * 4,
            4);
        return v;
    }
    RND_DLRasterSupport* support_ = nullptr;
};

TEST_F(RasterSupportTest, BandRows) {
    int result = -1;
    struct Case {
        int32_t top, dh, sh, y;
        int32_t first, last;
    };
    const Case cases[] = {
        {0, 64, 4, 0, 0, 0}, // 16 times enlarged: one source row a band
        {0, 64, 4, 16, 1, 1},    {0, 64, 4, 63, 3, 3},
        {5, 20, 20, 5, 0, 10},   // starts at line 5: rows of lines 5..15
        {5, 20, 20, 16, 11, 19}, // then 16..24
    };
    for (const Case& k : cases) {
        PM_ImageRecord r = Image(0, k.top, 4, k.dh, 4, k.sh, PM_IMAGE_RGB);
        PM_DLImageRef* image = Store(&r, &result);
        ASSERT_NE(image, nullptr);
        int32_t first = -1;
        int32_t last = -1;
        EXPECT_EQ(RND_DLRasterSupport_BandRows(support_, image, k.y, &first, &last), 0);
        EXPECT_EQ(first, k.first) << k.top << " " << k.y;
        EXPECT_EQ(last, k.last) << k.top << " " << k.y;
    }
}

TEST_F(RasterSupportTest, RowsFromTheFileInReadBufferChunks) {
    // A four-channel image whose band rows (16 x 60 x 4 = 3,840 bytes) are
    // larger than the read buffer (2,880 bytes), ending at line 20: held
    // from line 0, reloaded at 16, dropped at 32.
    int result = -1;
    PM_ImageRecord r = Image(0, 0, 60, 20, 60, 20, PM_IMAGE_RGBX);
    ASSERT_EQ(r.sourceWidth * r.sourceHeight * 4 >= PM_DLRASTER_MEMORY_LIMIT, false);
    store_->memoryLimit = 0; // every image to the file
    PM_DLImageRef* image = Store(&r, &result);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(r.inFile, 1);
    std::vector<uint8_t> data(size_t(60) * 20 * 4);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i % 251);
    }
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), r.file), data.size());
    // The support is 20 wide: a page of 20 columns; the band rows fit the
    // row buffer (20 x 192 = 3,840 bytes) exactly.
    SYS_SelectRasterPool(memory_);
    ASSERT_EQ(RND_DLRasterSupport_AddImage(support_, image, 0, -1, 1), 0);
    ASSERT_NE(image->rows, nullptr);
    EXPECT_EQ(image->rows->firstRow, 0);
    EXPECT_EQ(image->rows->lastRow, 15);
    auto expect = [&](int32_t row, int32_t column) {
        uint32_t v;
        std::memcpy(&v, data.data() + (size_t(row) * 60 + size_t(column)) * 4, 4);
        return v;
    };
    for (int32_t row : {0, 7, 15}) {
        for (int32_t column : {0, 31, 59}) {
            EXPECT_EQ(Pixel(image, row, column), expect(row, column)) << row << "," << column;
        }
    }
    ASSERT_EQ(RND_DLRasterSupport_UpdateLine(support_, 16), 0);
    ASSERT_NE(image->rows, nullptr);
    EXPECT_EQ(image->rows->firstRow, 16);
    EXPECT_EQ(Pixel(image, 19, 59), expect(19, 59));
    ASSERT_EQ(RND_DLRasterSupport_UpdateLine(support_, 32), 0);
    EXPECT_EQ(image->rows, nullptr);
    EXPECT_EQ(support_->active, nullptr);
    SYS_SelectDisplayListPool(memory_);
}

TEST_F(RasterSupportTest, OneBitImagesExpandAndCrop) {
    int result = -1;
    // A 1-bit image 21 columns wide at x = -5, 3 rows: the crop keeps source
    // columns 4.. (the first partial byte is shifted, not dropped), in memory
    // and in the file.
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        store_->memoryLimit = inFile ? 0 : PM_DLRASTER_MEMORY_LIMIT;
        PM_ImageRecord r = Image(-5, 0, 21, 3, 21, 3, PM_IMAGE_1BIT);
        PM_DLImageRef* image = Store(&r, &result);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(r.inFile, inFile ? 1 : 0);
        const uint8_t palette[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0}; // white, black
        std::memcpy(r.block, palette, 6);
        // Rows of 3 bytes; bit pattern: column c set when (c + row) % 3 == 0.
        uint8_t bits[9] = {};
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 21; ++c) {
                if ((c + row) % 3 == 0) {
                    bits[row * 3 + c / 8] |= uint8_t(0x80 >> (c % 8));
                }
            }
        }
        if (inFile) {
            ASSERT_EQ(std::fwrite(bits, 1, 9, r.file), 9u);
        } else {
            std::memcpy(r.block + 6, bits, 9);
        }
        SYS_SelectRasterPool(memory_);
        ASSERT_EQ(RND_DLRasterSupport_ClipImage(support_, image), 0);
        const int32_t sx0 = int32_t(float((5 - 0.5) * 65536 / 65536));
        EXPECT_EQ(image->x, 0);
        EXPECT_EQ(image->sourceWidth, 21 - sx0);
        EXPECT_EQ(image->width, 16);
        // The kept bits: column sx0 at bit 7 of each packed row.
        const int32_t rowBytes = (image->sourceWidth + 7) / 8;
        std::vector<uint8_t> packed(size_t(rowBytes) * 3);
        if (inFile) {
            ASSERT_EQ(std::fseek(r.file, image->fileOffset, SEEK_SET), 0);
            ASSERT_EQ(std::fread(packed.data(), 1, packed.size(), r.file), packed.size());
        } else {
            std::memcpy(packed.data(), image->pixels, packed.size());
        }
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < image->sourceWidth; ++c) {
                const bool bit = (packed[size_t(row * rowBytes + c / 8)] >> (7 - c % 8)) & 1;
                EXPECT_EQ(bit, (c + sx0 + row) % 3 == 0) << row << "," << c;
            }
        }
        // Without colour matching the palette becomes 4-byte pixels of the
        // list's byte order.
        ASSERT_EQ(RND_DLRasterSupport_AddImage(support_, image, 0, -1, 1), 0);
        for (int c = 0; c < image->sourceWidth; ++c) {
            EXPECT_EQ(Pixel(image, 1, c), (c + sx0 + 1) % 3 == 0 ? 0u : 0x00FFFFFFu) << c;
        }
        RND_DLRasterSupport_EndPage(support_);
        SYS_SelectDisplayListPool(memory_);
        const int32_t order[4] = {0, 1, 2, 3};
        RND_DLRasterSupport_StartPage(support_, 20, 100, order, 4, store_->imageFile);
        ASSERT_EQ(PM_DLRasterManager_Restart(store_), 0);
        support_->imageFile = store_->imageFile;
    }
}

TEST_F(RasterSupportTest, AnImageTooLargeForTheRowBufferIsCroppedToThePage) {
    // 100 source columns over 200 device columns from x = -150 on a page 20
    // wide: 16 rows of 100 x 4 bytes exceed the row buffer (3,840 bytes), the
    // image is cropped to the page and its factors follow the new sizes.
    int result = -1;
    store_->memoryLimit = 0;
    PM_ImageRecord r = Image(-150, 0, 200, 32, 100, 32, PM_IMAGE_RGB);
    PM_DLImageRef* image = Store(&r, &result);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> data(size_t(100) * 32 * 3);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i / 3);
    }
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), r.file), data.size());
    SYS_SelectRasterPool(memory_);
    ASSERT_EQ(RND_DLRasterSupport_AddImage(support_, image, 0, -1, 1), 0);
    EXPECT_EQ(image->x, 0);
    EXPECT_EQ(image->width, 20);
    EXPECT_LT(image->sourceWidth, 100);
    ASSERT_NE(image->rows, nullptr);
    EXPECT_EQ(image->rows->xFactor, double(image->sourceWidth) / image->width);
    // The first kept column is source column 74 (device column 0 lies at
    // 150 of 200).
    EXPECT_EQ(Pixel(image, 0, 0) & 0xFF, 74u);
    ASSERT_EQ(RND_DLRasterSupport_UpdateLine(support_, 16), 0);
    EXPECT_EQ(image->rows->firstRow, 16);
    SYS_SelectDisplayListPool(memory_);
}

TEST_F(RasterSupportTest, ThreeChannelRowsGetAZeroFourthByte) {
    int result = -1;
    PM_ImageRecord r = Image(0, 0, 4, 2, 2, 2, PM_IMAGE_RGB);
    PM_DLImageRef* image = Store(&r, &result);
    ASSERT_NE(image, nullptr);
    const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(r.block, pixels, 12);
    SYS_SelectRasterPool(memory_);
    ASSERT_EQ(RND_DLRasterSupport_AddImage(support_, image, 0, -1, 1), 0);
    EXPECT_EQ(Pixel(image, 0, 0), 0x00030201u);
    EXPECT_EQ(Pixel(image, 1, 1), 0x000C0B0Au);
    EXPECT_EQ(image->rows->xFactor, 0.5);
    SYS_SelectDisplayListPool(memory_);
}

} // namespace
