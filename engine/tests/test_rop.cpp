// ROP2 and ROP3 kernels in word and byte forms, and the tag writers, against
// per-bit and per-pixel models.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RND_PaintContext.h"
#include "RND_Rop.h"
#include "RopModel.h"

namespace {

// A count that is no multiple of 2, 4, 8 or 16 (37 = 2 * 16 + 5), so a kernel that takes several
// elements a step must also finish a remainder. A rounder number would leave that tail untested.
constexpr int kCount = 37;

// Returns n + 2 elements, not n. Tests that check the guards pass data() + 1 to the kernels, so
// element 0 and element n + 1 lie just outside the row.
template <typename T> std::vector<T> Random(std::mt19937& rng, int n) {
    std::vector<T> v(size_t(n) + 2); // one guard element either side
    for (auto& x : v) {
        x = T(rng());
    }
    return v;
}

TEST(RopKernels, EveryRop2CodeMatchesItsTruthTable) {
    std::mt19937 rng(2);
    for (uint32_t code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        auto dw = Random<uint32_t>(rng, kCount);
        const auto pw = Random<uint32_t>(rng, kCount);
        // Both forms start from the same destination. The constant pen is pw[0], a guard element
        // the row form must not read, so mixing up the two pens would show.
        auto dc = dw; // the constant-pen form
        auto db = Random<uint8_t>(rng, kCount);
        const auto pb = Random<uint8_t>(rng, kCount);
        // The kernels work in place and the model needs the destination as it was, so these copies
        // must be taken before the calls.
        const auto ow = dw, oc = dc;
        const auto ob = db;
        RND_Rop2Words(nullptr, kCount, dw.data() + 1, pw.data() + 1, int32_t(code));
        RND_Rop2WordsConst(nullptr, kCount, dc.data() + 1, pw[0], int32_t(code));
        RND_Rop2Bytes(nullptr, kCount, db.data() + 1, pb.data() + 1, int32_t(code));
        for (int i = 0; i < kCount + 2; ++i) {
            // Elements 1 to 37 were in the row; 0 and 38 are the guards and must keep their old
            // value, which catches a step that writes past either end.
            const bool in = i >= 1 && i <= kCount;
            EXPECT_EQ(dw[i], in ? rop_model::Rop2(code, pw[i], ow[i]) : ow[i]) << i;
            EXPECT_EQ(dc[i], in ? rop_model::Rop2(code, pw[0], oc[i]) : oc[i]) << i;
            // The byte checks pass the element width of 8 to the model, while the word checks
            // leave that argument at its default.
            EXPECT_EQ(db[i], in ? rop_model::Rop2(code, pb[i], ob[i], 8) : ob[i]) << i;
        }
    }
}

TEST(RopKernels, EveryRop3CodeMatchesItsTruthTable) {
    std::mt19937 rng(3);
    for (uint32_t code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        auto dw = Random<uint32_t>(rng, kCount);
        const auto sw = Random<uint32_t>(rng, kCount);
        const auto pw = Random<uint32_t>(rng, kCount);
        auto db = Random<uint8_t>(rng, kCount);
        const auto sb = Random<uint8_t>(rng, kCount);
        const auto pb = Random<uint8_t>(rng, kCount);
        const auto ow = dw;
        const auto ob = db;
        // The kernels take the source before the pattern, but the model below takes the pattern
        // first. Swapping them in one place only breaks the codes that treat the two differently.
        RND_Rop3Words(nullptr, kCount, dw.data() + 1, sw.data() + 1, pw.data() + 1, int32_t(code));
        RND_Rop3Bytes(nullptr, kCount, db.data() + 1, sb.data() + 1, pb.data() + 1, int32_t(code));
        for (int i = 0; i < kCount + 2; ++i) {
            const bool in = i >= 1 && i <= kCount;
            EXPECT_EQ(dw[i], in ? rop_model::Rop3(code, pw[i], sw[i], ow[i]) : ow[i]) << i;
            EXPECT_EQ(db[i], in ? rop_model::Rop3(code, pb[i], sb[i], ob[i], 8) : ob[i]) << i;
        }
    }
}

// The kernels run several elements a step; rows that overlap the
// destination at another place still see each element's result before the
// next element reads it, as one element at a time does.
TEST(RopKernels, OverlappingRowsKeepTheElementOrder) {
    std::mt19937 rng(5);
    // With a negative shift the second row reads elements already written, so results chain along
    // the row; with a positive one it reads elements not yet written. The ROP3 calls also pass d -
    // shift, so both cases meet in one call.
    for (const int shift : {-5, -1, 1, 3}) {
        SCOPED_TRACE(shift);
        // Starting at element 37 of 113 leaves room on both sides: the widest shift reads from 37
        // - 5 = 32 up to 73 + 5 = 78.
        auto words = Random<uint32_t>(rng, 3 * kCount);
        auto bytes = Random<uint8_t>(rng, 3 * kCount);
        auto modelWords = words;
        auto modelBytes = bytes;
        uint32_t* d = words.data() + kCount;
        uint8_t* b = bytes.data() + kCount;
        RND_Rop2Words(nullptr, kCount, d, d + shift, 6);
        // Works on the words the ROP2 call just left, so the model loops below must run in the
        // same order as the kernel calls.
        RND_Rop3Words(nullptr, kCount, d, d + shift, d - shift, 0xB8);
        RND_Rop3Bytes(nullptr, kCount, b, b + shift, b - shift, 0x96);
        uint32_t* md = modelWords.data() + kCount;
        uint8_t* mb = modelBytes.data() + kCount;
        for (int i = 0; i < kCount; ++i) {
            // The ascending index is the point of the model: md[i + shift] may hold a result from
            // an earlier turn of this loop.
            md[i] = rop_model::Rop2(6, md[i + shift], md[i]);
        }
        for (int i = 0; i < kCount; ++i) {
            md[i] = rop_model::Rop3(0xB8, md[i - shift], md[i + shift], md[i]);
        }
        for (int i = 0; i < kCount; ++i) {
            mb[i] = uint8_t(rop_model::Rop3(0x96, mb[i - shift], mb[i + shift], mb[i], 8));
        }
        EXPECT_EQ(words, modelWords);
        EXPECT_EQ(bytes, modelBytes);
    }
}

TEST(RopKernels, CodesThatChangeNothingAndCodeArgumentBits) {
    std::mt19937 rng(4);
    const auto pen = Random<uint32_t>(rng, kCount);
    const auto pat = Random<uint32_t>(rng, kCount);
    const auto original = Random<uint32_t>(rng, kCount);
    const auto pen8 = Random<uint8_t>(rng, kCount);
    const auto original8 = Random<uint8_t>(rng, kCount);
    // ROP2 codes 16 and above (a ROP3 code such as 0x5A among them) and the
    // no-op 10; ROP3 0xAA; a count of 0 for any code.
    for (int32_t code : {10, 16, 0x5A, 0xFF}) {
        auto d = original;
        auto c = original;
        auto b = original8;
        RND_Rop2Words(nullptr, kCount, d.data(), pen.data(), code);
        RND_Rop2WordsConst(nullptr, kCount, c.data(), pen[0], code);
        RND_Rop2Bytes(nullptr, kCount, b.data(), pen8.data(), code);
        EXPECT_EQ(d, original) << code;
        EXPECT_EQ(c, original) << code;
        EXPECT_EQ(b, original8) << code;
    }
    for (int32_t code = 0; code < 256; ++code) {
        auto d = original;
        auto b = original8;
        RND_Rop3Words(nullptr, 0, d.data(), pen.data(), pat.data(), code);
        RND_Rop3Bytes(nullptr, 0, b.data(), pen8.data(), pen8.data(), code);
        // Masked to 0..15 because a larger ROP2 code does nothing at any count and would prove
        // nothing about a count of 0.
        RND_Rop2Words(nullptr, 0, d.data(), pen.data(), code & 15);
        EXPECT_EQ(d, original) << code;
        EXPECT_EQ(b, original8) << code;
    }
    auto d = original;
    RND_Rop3Words(nullptr, kCount, d.data(), pen.data(), pat.data(), RND_ROP3_DSTCOPY);
    EXPECT_EQ(d, original);
    // 0xFF sets every bit of the word; only the low 8 bits of the code count.
    RND_Rop3Words(nullptr, int32_t(d.size()), d.data(), pen.data(), pat.data(), 0xFF);
    EXPECT_EQ(d, std::vector<uint32_t>(d.size(), 0xFFFFFFFFu));
    d = original;
    // Bits above the low 8 are dropped before the code is judged: 0x100 | RND_ROP2_COPY must act
    // as a plain copy, while 0x5A and 0xFF above keep their value and change nothing.
    RND_Rop2Words(nullptr, int32_t(d.size()), d.data(), pen.data(), 0x100 | RND_ROP2_COPY);
    EXPECT_EQ(d, pen);
}

// A tag plane and its per-pixel model.
class TagPlaneTest : public ::testing::Test {
  protected:
    static constexpr int kWidth = 200;
    void SetUp() override {
        // Sixteen 2-bit tags fit in a word, so 200 pixels need 13 words and one spare follows. All
        // bits set means tag 3 for each pixel, as in model_. The context gets a raw pointer, so
        // plane_ must not be resized after this.
        plane_.assign(kWidth / 16 + 2, 0xFFFFFFFFu);
        RND_PaintContext_Init(&ctx_, plane_.data(), nullptr, nullptr, nullptr, kWidth);
        model_.assign(kWidth, 3);
    }
    void ExpectModel() {
        for (int x = 0; x < kWidth; ++x) {
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_EQ(RND_GetTag(&ctx_, x), model_[size_t(x)]) << x;
        }
    }
    std::vector<uint32_t> plane_;
    std::vector<int> model_;
    RND_PaintContext ctx_{};
};

TEST_F(TagPlaneTest, TablesHoldTheirFixedValues) {
    const RND_TagTables& t = ctx_.tags;
    // Pixel 0 is in the top two bits. The start mask n keeps pixels n..15 and the end mask n keeps
    // pixels 0..n, so index 1 gives 0x3FFFFFFF and 0xF0000000.
    EXPECT_EQ(t.startMasks[0], 0xFFFFFFFFu);
    EXPECT_EQ(t.startMasks[1], 0x3FFFFFFFu);
    EXPECT_EQ(t.startMasks[15], 0x00000003u);
    EXPECT_EQ(t.endMasks[0], 0xC0000000u);
    EXPECT_EQ(t.endMasks[1], 0xF0000000u);
    EXPECT_EQ(t.endMasks[15], 0xFFFFFFFFu);
    EXPECT_EQ(t.tagWords[1], 0x55555555u);
    EXPECT_EQ(t.tagWords[2], 0xAAAAAAAAu);
    const uint8_t dual[16] = {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(ctx_.dualTable[c], dual[c]) << c;
    }
    EXPECT_EQ(RND_DualRop3(ctx_.dualTable, 0xCC), 0xCC);
    // The dual inverts the operands and the result, which reverses the eight bits of the code and
    // complements them: 0x88 (AND) reversed is 0x11, complemented 0xEE (OR).
    EXPECT_EQ(RND_DualRop3(ctx_.dualTable, 0x66), 0x99);
    EXPECT_EQ(RND_DualRop3(ctx_.dualTable, 0x88), 0xEE);
}

TEST_F(TagPlaneTest, FillAndXorFollowThePerPixelModel) {
    std::mt19937 rng(5);
    // Changes pile up on one plane and are compared after each round, so a wrong write shows in
    // the round that made it. The ends are drawn independently: where x0 > x1 the model loop runs
    // no turn and the writer must do nothing.
    for (int i = 0; i < 400; ++i) {
        const int x0 = int(rng() % kWidth);
        const int x1 = int(rng() % kWidth);
        const int tag = int(rng() % 4);
        const bool xorForm = rng() % 2 == 0;
        if (xorForm) {
            RND_XorTag(&ctx_, x0, x1, tag);
        } else {
            RND_FillTag(&ctx_, x0, x1, tag);
        }
        for (int x = x0; x <= x1; ++x) {
            model_[size_t(x)] = xorForm ? model_[size_t(x)] ^ tag : tag;
        }
        ExpectModel();
    }
}

TEST_F(TagPlaneTest, EdgeWordsAndDoubleXor) {
    RND_FillTag(&ctx_, 0, kWidth - 1, 0);
    // One pixel changes only its two bits.
    RND_FillTag(&ctx_, 21, 21, 2);
    EXPECT_EQ(plane_[1], 0x00200000u); // pixel 5 of word 1: bits 21..20
    // Pixels 16k .. 16k + 15 write the whole word k.
    RND_FillTag(&ctx_, 32, 47, 1);
    EXPECT_EQ(plane_[2], 0x55555555u);
    EXPECT_EQ(plane_[1], 0x00200000u);
    EXPECT_EQ(plane_[3], 0u);
    // x0 > x1 does nothing; XOR twice restores the plane.
    const auto before = plane_;
    RND_FillTag(&ctx_, 9, 8, 3);
    RND_XorTag(&ctx_, 9, 8, 3);
    EXPECT_EQ(plane_, before);
    // Starts inside word 0 and ends at pixel 6 of word 9 (150 = 9 * 16 + 6), so one call covers
    // two partial edge words and the whole words 1 to 8 between them.
    RND_XorTag(&ctx_, 5, 150, 3);
    EXPECT_NE(plane_, before);
    RND_XorTag(&ctx_, 5, 150, 3);
    EXPECT_EQ(plane_, before);
}

} // namespace
