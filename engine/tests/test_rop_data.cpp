// ROP data conversion against a per-pixel reference written here from the
// class rules: every colour type, bit depth and order, padded rows, masks
// with their inverted flag, pixel and palette comparisons.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "IMG_RopDataConversionLib.h"
#include "ShapeTestSupport.h"

namespace {

enum { B = 1, W = 2, O = 4 };

// Writes samples packed MSB first.
void PutSample(std::vector<uint8_t>& data, uint64_t p, uint32_t bits, uint32_t v) {
    if (bits == 8) {
        data[p] = uint8_t(v);
        return;
    }
    const uint32_t per = 8 / bits;
    const uint32_t shift = 8 - bits * (uint32_t(p % per) + 1);
    data[p / per] |= uint8_t(v << shift);
}

// A picture built pixel by pixel from wanted classes, with the reference
// class of each pixel as written.
struct Picture {
    IMG_RopPixelMap map{};
    std::vector<uint8_t> data, palette;
    std::vector<uint32_t> classes; // row by row

    // Samples per component row and per row (padded rows when pad != 0).
    Picture(IMG_JobContext* c, uint32_t type, uint32_t order, uint8_t bits, uint32_t w,
            uint32_t h, uint32_t padBytes, std::mt19937& rng, uint32_t allowed) {
        const uint32_t full = (1u << bits) - 1;
        const uint64_t stride = (uint64_t(w) * bits + 7) / 8 * 8 / bits;
        const uint64_t rowSamples = type == 0 ? 3 * stride : stride;
        const uint64_t rowBytes = rowSamples * bits / 8 + padBytes;
        data.assign(rowBytes * h + 1, 0);
        if (type == 2) {
            palette = {0, 0, 0, 255, 255, 255, 255, 0, 0};
        } else if (type == 3) {
            palette = {255, 0, 77};
        }
        const uint32_t entries = type >= 2 ? std::min<uint32_t>(3, full + 1) : 0;
        for (uint32_t y = 0; y < h; ++y) {
            const uint64_t r = y * rowBytes * 8 / bits;
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t cls;
                do {
                    cls = 1u << (rng() % 3);
                } while ((cls & allowed) == 0);
                uint32_t v[3];
                if (type == 0) {
                    for (int k = 0; k < 3; ++k) {
                        v[k] = cls == B ? 0 : cls == W ? full : (k == 1 ? full / 2 : full);
                    }
                    if (cls == O && full == 1) {
                        v[0] = 1, v[1] = 0, v[2] = 1;
                    }
                    for (int k = 0; k < 3; ++k) {
                        PutSample(data, order == 1 ? r + 3 * x + k : r + k * stride + x, bits,
                                  v[k]);
                    }
                } else if (type == 1) {
                    v[0] = cls == W ? 0 : cls == B ? full : 1;
                    if (cls == O && full == 1) {
                        cls = B; // one-bit grey has no other
                    }
                    PutSample(data, r + x, bits, v[0]);
                } else {
                    // Index 0 black (type 2) or... per palette; an index past
                    // the entries is other.
                    uint32_t index = rng() % (full + 1 < 4 ? full + 1 : 4);
                    PutSample(data, r + x, bits, index);
                    if (index >= entries) {
                        cls = O;
                    } else if (type == 2) {
                        cls = index == 0 ? B : index == 1 ? W : O;
                    } else {
                        cls = index == 0 ? B : index == 1 ? W : O;
                    }
                }
                classes.push_back(cls);
            }
        }
        map.context = c;
        map.colorType = type;
        map.order = order;
        map.bitsPerSample = bits;
        map.width = w;
        map.height = h;
        map.data = data.data();
        map.paletteBits = type >= 2 ? 8 : 0;
        map.paletteEntries = uint16_t(entries);
        map.paletteByteSize = uint16_t(palette.size());
        map.palette = palette.empty() ? nullptr : palette.data();
        map.rowBytes = padBytes != 0 ? uint32_t(rowBytes) : 0;
    }
};

// The black-and-white test answers 1 exactly when no pixel is of another class.
void ExpectBlackWhiteFlag(const Picture& p) {
    bool bw = true;
    for (uint32_t c : p.classes) {
        bw &= c != O;
    }
    uint8_t flag = 9;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&p.map, &flag), 0);
    EXPECT_EQ(flag, bw ? 1 : 0);
}

struct RopDataTest : ::testing::Test {
    shapetest::JobMemory memory;
    IMG_JobContext* ctx = memory.Context();
};

struct Form {
    uint32_t type, order;
    uint8_t bits;
};
const Form kForms[] = {{0, 1, 8}, {0, 1, 4}, {0, 1, 2}, {0, 1, 1}, {0, 0, 8}, {0, 0, 4},
                       {0, 0, 1}, {1, 1, 8}, {1, 1, 4}, {1, 1, 2}, {1, 1, 1}, {2, 1, 8},
                       {2, 1, 4}, {2, 1, 2}, {3, 1, 8}, {3, 1, 4}, {3, 1, 2}};

} // namespace

// Black-and-white answers and masks match the reference for every form, with
// and without padded rows; only black and white pixels make a mask.
TEST_F(RopDataTest, ClassesAndMasksMatchTheReference) {
    std::mt19937 rng(3);
    for (const Form& f : kForms) {
        for (uint32_t pad : {0u, 3u}) {
            for (uint32_t allowed : {uint32_t(B | W), uint32_t(B | W | O)}) {
                SCOPED_TRACE(testing::Message() << "type " << f.type << " order " << f.order
                                                << " bits " << int(f.bits) << " pad " << pad
                                                << " allowed " << allowed);
                const uint32_t w = 1 + rng() % 13, h = 1 + rng() % 5;
                Picture p(ctx, f.type, f.order, f.bits, w, h, pad, rng, allowed);
                ExpectBlackWhiteFlag(p);

                IMG_RopMask mask{};
                ASSERT_EQ(IMG_RopData_ToMask(&p.map, &mask), 0);
                const uint32_t rowBytes = (w + 7) / 8;
                ASSERT_EQ(mask.size, rowBytes * h);
                EXPECT_EQ(mask.inverted, 0);
                const auto* bits = static_cast<const uint8_t*>(mask.buffer);
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        const bool set = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
                        EXPECT_EQ(set, p.classes[y * w + x] == W) << x << "," << y;
                    }
                }
                SYS_Free(ctx->jobMemory, mask.buffer);
            }
        }
    }
}

// Pixel comparison: b inverted from a gives {black} where a is white and
// {white} where a is black; a mixed b clears the flag; an other pixel in a
// fails; sizes that differ clear the flag with empty sets.
TEST_F(RopDataTest, PixelComparison) {
    std::mt19937 rng(5);
    Picture a(ctx, 1, 1, 8, 9, 3, 0, rng, B | W);
    Picture inv = a;
    inv.map.data = inv.data.data();
    for (uint8_t& v : inv.data) {
        v = uint8_t(255 - v);
    }
    uint8_t flag = 0;
    IMG_RopPixelClassSets sets{};
    ASSERT_EQ(IMG_RopData_Compare(&a.map, &inv.map, &flag, &sets), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sets.first, uint32_t(B));
    EXPECT_EQ(sets.second, uint32_t(W));

    // b: a three-component picture with random classes, compared pixel by
    // pixel against the reference.
    Picture b(ctx, 0, 0, 4, 9, 3, 2, rng, B | W | O);
    uint32_t first = 0, second = 0;
    bool stopped = false;
    auto mixed = [](uint32_t s) { return (s & O) || (s & (B | W)) == (B | W); };
    for (size_t i = 0; i < a.classes.size() && !stopped; ++i) {
        (a.classes[i] == B ? second : first) |= b.classes[i];
        stopped = mixed(first) && mixed(second);
    }
    ASSERT_EQ(IMG_RopData_Compare(&a.map, &b.map, &flag, &sets), 0);
    EXPECT_EQ(sets.first, first);
    EXPECT_EQ(sets.second, second);
    EXPECT_EQ(flag, stopped ? 0 : 1);

    Picture other(ctx, 1, 1, 8, 9, 3, 0, rng, O);
    EXPECT_EQ(IMG_RopData_Compare(&other.map, &a.map, &flag, &sets), -1);

    Picture taller(ctx, 1, 1, 8, 9, 4, 0, rng, B | W);
    flag = 1;
    ASSERT_EQ(IMG_RopData_Compare(&a.map, &taller.map, &flag, &sets), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(sets.first, 0u);
    EXPECT_EQ(sets.second, 0u);
}

// 8-bit rows are classed sixteen pixels a step: wide rows (whole steps and
// a rest, padded or not) of every 8-bit form give the reference's answers,
// masks and comparisons, also where an other pixel of a or the mixing of
// both sets falls inside a step (the answer and the sets are those of the
// pixel that ends the walk).
TEST_F(RopDataTest, WideEightBitRowsMatchTheReference) {
    std::mt19937 rng(7);
    auto mixed = [](uint32_t s) { return (s & O) || (s & (B | W)) == (B | W); };
    // Gives pixel i of an 8-bit picture the class `cls`.
    auto setClass = [](Picture& p, uint32_t i, uint32_t cls) {
        const IMG_RopPixelMap& m = p.map;
        const uint64_t samples = (m.colorType == 0 ? 3 : 1) * uint64_t(m.width);
        const uint64_t r = (i / m.width) * (m.rowBytes != 0 ? m.rowBytes : samples);
        const uint64_t x = i % m.width;
        if (m.colorType == 0) {
            for (uint64_t k = 0; k < 3; ++k) {
                p.data[r + (m.order == 1 ? 3 * x + k : k * m.width + x)] =
                    cls == B ? 0 : cls == W ? 255 : k == 1 ? 127 : 255;
            }
        } else {
            p.data[r + x] = cls == B ? 255 : cls == W ? 0 : 1; // grey counts ink
        }
        p.classes[i] = cls;
    };
    const Form forms[] = {{0, 1, 8}, {0, 0, 8}, {1, 1, 8}};
    for (int trial = 0; trial < 60; ++trial) {
        const Form& fa = forms[trial % 3];
        const Form& fb = forms[(trial / 3) % 3];
        const uint32_t w = 16 + rng() % 90, h = 1 + rng() % 4;
        const uint32_t pad = trial % 2 == 0 ? 0 : 5;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " w " << w << " h " << h);
        Picture a(ctx, fa.type, fa.order, 8, w, h, pad, rng, B | W);
        Picture b(ctx, fb.type, fb.order, 8, w, h, pad, rng, B | W | O);
        if (trial % 4 != 3) {
            // Black under a's white keeps the first set pure: the walk goes
            // to the end unless a pixel set below breaks it.
            for (uint32_t i = 0; i < w * h; ++i) {
                if (a.classes[i] == W) {
                    setClass(b, i, B);
                }
            }
        }
        if (trial % 4 == 1) {
            setClass(a, rng() % (w * h), O); // an other pixel of a somewhere
        }
        if (trial % 4 == 2) {
            const uint32_t i = rng() % (w * h);
            if (a.classes[i] == W) {
                setClass(b, i, W); // the first set mixed there
            }
        }

        ExpectBlackWhiteFlag(a);

        IMG_RopMask mask{};
        ASSERT_EQ(IMG_RopData_ToMask(&a.map, &mask), 0);
        const uint32_t rowBytes = (w + 7) / 8;
        const auto* bits = static_cast<const uint8_t*>(mask.buffer);
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t x = i % w, y = i / w;
            ASSERT_EQ((bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1, a.classes[i] == W ? 1 : 0)
                << x << "," << y;
        }
        SYS_Free(ctx->jobMemory, mask.buffer);

        uint32_t first = 0, second = 0;
        int expected = 0;
        bool stopped = false;
        for (size_t i = 0; i < a.classes.size() && !stopped; ++i) {
            if (a.classes[i] == O) {
                expected = -1;
                break;
            }
            (a.classes[i] == B ? second : first) |= b.classes[i];
            stopped = mixed(first) && mixed(second);
        }
        IMG_RopPixelClassSets sets{};
        uint8_t flag = 9;
        ASSERT_EQ(IMG_RopData_Compare(&a.map, &b.map, &flag, &sets), expected);
        if (expected == 0) {
            EXPECT_EQ(sets.first, first);
            EXPECT_EQ(sets.second, second);
            EXPECT_EQ(flag, stopped ? 0 : 1);
        }
    }
}

// The one-bit indexed cases: palette-only judgement, masks copied with the
// inverted flag, the palette comparison of complements.
TEST_F(RopDataTest, OneBitIndexedMaps) {
    uint8_t data[4] = {0xA5, 0xFF, 0x0F, 0x3C}; // width 8, height 2, rows padded to 2 bytes
    const uint8_t blackWhite[6] = {0, 0, 0, 255, 255, 255};
    const uint8_t whiteBlack[6] = {255, 255, 255, 0, 0, 0};
    const uint8_t blackBlack[6] = {0, 0, 0, 0, 0, 0};
    IMG_RopPixelMap m{ctx, 2, 1, 1, 8, 2, data, 8, 2, 6, blackWhite, 2};
    uint8_t flag = 0;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&m, &flag), 0);
    EXPECT_EQ(flag, 1);
    m.palette = blackBlack;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&m, &flag), 0);
    EXPECT_EQ(flag, 0);
    m.paletteEntries = 1;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&m, &flag), 0);
    EXPECT_EQ(flag, 1) << "a single black entry";
    m.paletteEntries = 0;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&m, &flag), 0);
    EXPECT_EQ(flag, 0) << "no entries is not black and white";

    m.paletteEntries = 2;
    for (const uint8_t* palette : {whiteBlack, blackWhite}) {
        m.palette = palette;
        IMG_RopMask mask{};
        ASSERT_EQ(IMG_RopData_ToMask(&m, &mask), 0);
        ASSERT_EQ(mask.size, 2u);
        const auto* bits = static_cast<const uint8_t*>(mask.buffer);
        EXPECT_EQ(bits[0], 0xA5);
        EXPECT_EQ(bits[1], 0x0F) << "the second row, past the padding";
        EXPECT_EQ(mask.inverted, palette == whiteBlack ? 1 : 0);
        SYS_Free(ctx->jobMemory, mask.buffer);
    }
    // No columns but rows: an empty mask, nothing copied (with data and
    // without).
    for (const uint8_t* rows : {static_cast<const uint8_t*>(data), (const uint8_t*)nullptr}) {
        IMG_RopPixelMap empty = m;
        empty.width = 0;
        empty.data = rows;
        IMG_RopMask mask{};
        ASSERT_EQ(IMG_RopData_ToMask(&empty, &mask), 0);
        EXPECT_EQ(mask.size, 0u);
        EXPECT_EQ(mask.buffer, nullptr);
    }

    // Complements with black, white palettes on both.
    uint8_t a[2] = {0xA5, 0x0F}, b[2] = {0x5A, 0xF0}, c[2] = {0x5A, 0xF1};
    IMG_RopPixelMap ma{ctx, 2, 1, 1, 8, 2, a, 8, 2, 6, blackWhite, 0};
    IMG_RopPixelMap mb = ma, mc = ma;
    mb.data = b, mc.data = c;
    IMG_RopPixelClassSets sets{};
    ASSERT_EQ(IMG_RopData_Compare(&ma, &mb, &flag, &sets), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sets.first, uint32_t(B));
    EXPECT_EQ(sets.second, uint32_t(W));
    ASSERT_EQ(IMG_RopData_Compare(&ma, &mc, &flag, &sets), 0);
    EXPECT_EQ(flag, 0) << "neither equal nor complement";
    EXPECT_EQ(sets.first | sets.second, 0u);
    ASSERT_EQ(IMG_RopData_Compare(&ma, &ma, &flag, &sets), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sets.first, uint32_t(W));
    EXPECT_EQ(sets.second, uint32_t(B));
    mb.paletteEntries = 3;
    EXPECT_EQ(IMG_RopData_Compare(&ma, &mb, &flag, &sets), -1);
}

// A palette shorter than the entries it claims is read only to its own
// bytes: each lies in a block of exactly its size, with rows whose claimed
// entries just fit and one byte short. An index whose entry is not there
// is other; the entries there are black and white.
TEST_F(RopDataTest, PalettesAreReadOnlyToTheirBytes) {
    const struct {
        uint32_t type;
        uint8_t bits;
        uint16_t claimed, bytes;
    } cases[] = {{2, 8, 3, 9}, {2, 8, 3, 8}, {2, 1, 2, 6}, {2, 1, 2, 5},
                 {3, 8, 3, 3}, {3, 8, 3, 2}, {3, 2, 3, 3}, {3, 2, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << int(c.bits)
                                        << " bits, " << c.claimed << " entries in " << c.bytes
                                        << " bytes");
        const uint32_t width = c.type == 2 ? 3 : 1;
        // Black, white, black, ... (grey entries count ink: 255 is black).
        std::vector<uint8_t> palette(c.bytes);
        for (uint32_t i = 0; i < c.bytes; ++i) {
            const bool white = i / width % 2 == 1;
            palette[i] = uint8_t((c.type == 2) == white ? 255 : 0);
        }
        std::vector<uint8_t> data(8 * c.bits / 8); // one row of 8 pixels
        for (uint32_t x = 0; x < 8; ++x) {
            PutSample(data, x, c.bits, x % c.claimed);
        }
        const IMG_RopPixelMap m{ctx, c.type, 1, c.bits, 8, 1, data.data(), 8,
                                c.claimed, c.bytes, palette.data(), 0};
        const bool whole = uint32_t(c.claimed) * width <= c.bytes;
        uint8_t flag = 9;
        ASSERT_EQ(IMG_RopData_IsBlackWhite(&m, &flag), 0);
        EXPECT_EQ(flag, whole ? 1 : 0);
        if (c.bits == 1) {
            continue; // a copy of its bits
        }
        IMG_RopMask mask{};
        ASSERT_EQ(IMG_RopData_ToMask(&m, &mask), 0);
        ASSERT_EQ(mask.size, 1u);
        uint8_t white = 0;
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t i = x % c.claimed;
            if (i % 2 == 1 && (i + 1) * width <= c.bytes) {
                white |= uint8_t(0x80 >> x);
            }
        }
        const uint8_t bits = *static_cast<const uint8_t*>(mask.buffer);
        EXPECT_EQ(mask.inverted ? uint8_t(~bits) : bits, white);
        SYS_Free(ctx->jobMemory, mask.buffer);
    }
}

// Reader lookup: a planar one-bit map of width 3 reads its second component
// 8 samples after the first; grey with order 0, a map without context and
// unsupported depths have no reader.
TEST_F(RopDataTest, ReaderRows) {
    // One pixel row: R bits 1 0 0 | pad, G at sample 8, B at sample 16.
    uint8_t data[3] = {0x80, 0x80, 0x80};
    IMG_RopPixelMap m{ctx, 0, 0, 1, 3, 1, data, 0, 0, 0, nullptr, 0};
    IMG_RopMask mask{};
    ASSERT_EQ(IMG_RopData_ToMask(&m, &mask), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(mask.buffer), 0x80) << "pixel 0 white, 1 and 2 black";
    SYS_Free(ctx->jobMemory, mask.buffer);

    uint8_t flag = 0;
    IMG_RopPixelMap grey{ctx, 1, 0, 8, 2, 1, data, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(IMG_RopData_IsBlackWhite(&grey, &flag), -1);
    EXPECT_EQ(IMG_RopData_ToMask(&grey, &mask), -1);
    EXPECT_EQ(mask.buffer, nullptr);
    IMG_RopPixelClassSets sets{};
    EXPECT_EQ(IMG_RopData_Compare(&grey, &grey, &flag, &sets), -1);
    IMG_RopPixelMap noContext = m;
    noContext.context = nullptr;
    EXPECT_EQ(IMG_RopData_IsBlackWhite(&noContext, &flag), -1);
    IMG_RopPixelMap sixteen = m;
    sixteen.bitsPerSample = 16;
    EXPECT_EQ(IMG_RopData_IsBlackWhite(&sixteen, &flag), -1);
    IMG_RopPixelMap empty{ctx, 1, 1, 8, 0, 0, nullptr, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&empty, &flag), 0);
    EXPECT_EQ(flag, 1) << "an empty map has no other pixel";

    // The mask buffer's allocation fails: reported, no buffer, -1.
    uint8_t px[2] = {0, 255};
    IMG_RopPixelMap two{ctx, 1, 1, 8, 2, 1, px, 0, 0, 0, nullptr, 0};
    SYS_FailNthJobAllocation(ctx->jobMemory, 1);
    EXPECT_EQ(IMG_RopData_ToMask(&two, &mask), -1);
    SYS_FailNthJobAllocation(ctx->jobMemory, 0);
    EXPECT_EQ(mask.buffer, nullptr);
}

namespace {

// An 8-bit picture (interleaved or planar three components, or grey) whose
// bytes end right before an unreadable page: a read past its last row
// faults. Pixels are set by class; other pixels take one of several forms,
// some differing from black or white in a single component.
class FencedPicture {
  public:
    FencedPicture(IMG_JobContext* c, const Form& f, uint32_t w, uint32_t h, uint32_t padBytes)
        : w_(w), h_(h), classes_(size_t(w) * h, B) {
        components_ = f.type == 0 ? 3 : 1;
        rowBytes_ = uint64_t(components_) * w + padBytes;
        size_ = rowBytes_ * h;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped_ = (size_ + page - 1) / page * page + page;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(base, MAP_FAILED);
        base_ = static_cast<uint8_t*>(base);
        EXPECT_EQ(mprotect(base_ + mapped_ - page, page, PROT_NONE), 0);
        data_ = base_ + mapped_ - page - size_;
        std::memset(data_, 0x5A, size_); // padding holds neither black nor white
        map.context = c;
        map.colorType = f.type;
        map.order = f.order;
        map.bitsPerSample = 8;
        map.width = w;
        map.height = h;
        map.data = data_;
        map.rowBytes = padBytes != 0 ? uint32_t(rowBytes_) : 0;
        for (uint32_t i = 0; i < w * h; ++i) {
            Set(i, B);
        }
    }
    ~FencedPicture() { munmap(base_, mapped_); }
    FencedPicture(const FencedPicture&) = delete;
    FencedPicture& operator=(const FencedPicture&) = delete;

    void Set(uint32_t i, uint32_t cls, uint32_t variant = 0) {
        static const uint8_t kOther[][3] = {{0, 0, 1},       {1, 0, 0},       {0, 1, 0},
                                            {255, 255, 254}, {254, 255, 255}, {255, 254, 255},
                                            {0, 255, 0},     {255, 0, 255},   {128, 128, 128}};
        const uint64_t x = i % w_, r = (i / w_) * rowBytes_;
        if (components_ == 3) {
            const uint8_t* o = kOther[variant % 9];
            for (uint64_t k = 0; k < 3; ++k) {
                data_[r + (map.order == 1 ? 3 * x + k : k * w_ + x)] = cls == B   ? 0
                                                                       : cls == W ? 255
                                                                                  : o[k];
            }
        } else {
            static const uint8_t kGreyOther[] = {1, 254, 128};
            data_[r + x] = cls == B ? 255 : cls == W ? 0 : kGreyOther[variant % 3]; // ink
        }
        classes_[i] = cls;
    }
    uint32_t Class(uint32_t i) const { return classes_[i]; }
    uint32_t Pixels() const { return w_ * h_; }

    IMG_RopPixelMap map{};

  private:
    uint32_t w_, h_, components_ = 3;
    uint64_t rowBytes_ = 0, size_ = 0;
    size_t mapped_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::vector<uint32_t> classes_;
};

// The reference walk of Compare: classes of b gathered under a's white
// (first) and black (second) pixels in order, -1 at an other pixel of a,
// stopped once both sets are mixed.
struct Walk {
    int answer = 0;
    uint8_t flag = 1;
    IMG_RopPixelClassSets sets{0, 0};
};
Walk ReferenceWalk(const FencedPicture& a, const FencedPicture& b) {
    auto mixed = [](uint32_t s) { return (s & O) || (s & (B | W)) == (B | W); };
    Walk walk;
    for (uint32_t i = 0; i < a.Pixels(); ++i) {
        if (a.Class(i) == O) {
            walk.answer = -1;
            return walk;
        }
        (a.Class(i) == B ? walk.sets.second : walk.sets.first) |= b.Class(i);
        if (mixed(walk.sets.first) && mixed(walk.sets.second)) {
            walk.flag = 0;
            return walk;
        }
    }
    return walk;
}

// The black-and-white answer and every byte of the mask (bits past the
// width clear) against the classes written.
void ExpectClassesAndMask(IMG_JobContext* ctx, const FencedPicture& p) {
    bool bw = true;
    for (uint32_t i = 0; i < p.Pixels(); ++i) {
        bw &= p.Class(i) != O;
    }
    uint8_t flag = 9;
    ASSERT_EQ(IMG_RopData_IsBlackWhite(&p.map, &flag), 0);
    EXPECT_EQ(flag, bw ? 1 : 0);

    const uint32_t w = p.map.width, h = p.map.height, rowBytes = (w + 7) / 8;
    std::vector<uint8_t> expected(size_t(rowBytes) * h, 0);
    for (uint32_t i = 0; i < p.Pixels(); ++i) {
        if (p.Class(i) == W) {
            expected[(i / w) * rowBytes + (i % w) / 8] |= uint8_t(0x80u >> (i % w % 8));
        }
    }
    IMG_RopMask mask{};
    ASSERT_EQ(IMG_RopData_ToMask(&p.map, &mask), 0);
    ASSERT_EQ(mask.size, expected.size());
    EXPECT_EQ(mask.inverted, 0);
    const auto* bits = static_cast<const uint8_t*>(mask.buffer);
    EXPECT_EQ(std::vector<uint8_t>(bits, bits + mask.size), expected);
    SYS_Free(ctx->jobMemory, mask.buffer);
}

// Lets the widest loops back in when a test ends.
struct WidestStepRestored {
    ~WidestStepRestored() { IMG_RopData_SetWidestStep(64); }
};

} // namespace

// Every loop width for 8-bit maps the host has (64, 32 and 16 pixels a step)
// gives the reference's answers, masks and comparisons: widths around every
// step and byte size, one pixel, padded rows, every pair of 8-bit forms, the
// picture ending at an unreadable page; pictures all black, all white, with
// an other pixel of a first or last, b's first set mixed at one pixel, other
// pixels differing in one component.
TEST_F(RopDataTest, EightBitLoopsMatchTheReference) {
    WidestStepRestored restore;
    std::vector<uint32_t> steps;
    for (uint32_t step : {64u, 32u, 16u}) {
        IMG_RopData_SetWidestStep(step);
        if (IMG_RopData_StepInUse() == step) {
            steps.push_back(step);
        }
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 16u) << "the 16-pixel loops serve every host";
    const Form forms[] = {{0, 1, 8}, {0, 0, 8}, {1, 1, 8}};
    const uint32_t widths[] = {1,  2,  7,  8,   9,   15,  16,  17,  31,  32,  33,
                               63, 64, 65, 100, 127, 128, 129, 191, 192, 193, 300};
    enum Scene {
        kRandom,
        kWhiteOverBlack,
        kAllBlack,
        kOtherLast,
        kOtherFirst,
        kFirstMixed,
        kCount
    };
    std::mt19937 rng(11);
    for (const uint32_t step : steps) {
        IMG_RopData_SetWidestStep(step);
        for (uint32_t w : widths) {
            for (int pair = 0; pair < 9; ++pair) {
                const Form& fa = forms[pair % 3];
                const Form& fb = forms[pair / 3];
                for (int scene = 0; scene < kCount; ++scene) {
                    const uint32_t h = 1 + (w + uint32_t(scene)) % 3;
                    const uint32_t pad = (scene + pair) % 2 == 0 ? 0 : 5;
                    SCOPED_TRACE(testing::Message()
                                 << step << "-pixel loops, width " << w << " height " << h
                                 << " pad " << pad << " forms " << fa.type << fa.order << "/"
                                 << fb.type << fb.order << " scene " << scene);
                    FencedPicture a(ctx, fa, w, h, pad), b(ctx, fb, w, h, pad);
                    const uint32_t n = w * h;
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint32_t ca = scene == kWhiteOverBlack ? W
                                            : scene == kAllBlack     ? B
                                            : (rng() & 1) != 0       ? W
                                                                     : B;
                        a.Set(i, ca);
                        // Black under a's white keeps the first set pure; under
                        // a's black anything, mostly other.
                        const uint32_t r = rng() % 8;
                        b.Set(i,
                              ca == W && scene != kRandom ? B
                              : r == 0                    ? B
                              : r == 1                    ? W
                                                          : O,
                              rng());
                    }
                    if (scene == kOtherLast) {
                        a.Set(n - 1, O, rng());
                    } else if (scene == kOtherFirst) {
                        a.Set(0, O, rng());
                    } else if (scene == kFirstMixed) {
                        const uint32_t i = rng() % n;
                        a.Set(i, W);
                        b.Set(i, W);
                    }
                    ExpectClassesAndMask(ctx, a);
                    ExpectClassesAndMask(ctx, b);
                    const Walk expected = ReferenceWalk(a, b);
                    IMG_RopPixelClassSets sets{};
                    uint8_t flag = 9;
                    ASSERT_EQ(IMG_RopData_Compare(&a.map, &b.map, &flag, &sets), expected.answer);
                    if (expected.answer == 0) {
                        EXPECT_EQ(flag, expected.flag);
                        EXPECT_EQ(sets.first, expected.sets.first);
                        EXPECT_EQ(sets.second, expected.sets.second);
                    }
                }
            }
        }
    }
}
