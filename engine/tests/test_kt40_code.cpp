// KT40 line code: the code tables against their rules written out here, the
// bit writer's byte handling in both modes, and the emitters' bit strings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ES_KT40Code.h"
#include "ES_KT40Diff.h"

namespace {

// Gives the low `bits` bits of the value, highest first, and keeps leading zeros: Binary(2, 3) is
// "010". With zero bits the result is empty, which RunRule needs for classes without extra bits
// and Writer::Bits needs when no partial byte is pending.
std::string Binary(uint32_t value, int bits) {
    std::string s;
    for (int b = bits - 1; b >= 0; --b) {
        s += ((value >> b) & 1) ? '1' : '0';
    }
    return s;
}

// The string carries the entry's length as well as its bits, so one comparison checks both. As
// bare numbers "0" and "000" would look equal.
std::string Code(const ES_KT40CodeEntry& e) {
    return Binary(e.code, e.length);
}

// A record with a zeroed writer over a large block.
struct Writer {
    ES_KT40LineCoder coder{};
    // The 65,536 bytes are twice a block of 32,768, so a test can write past the block size
    // without a callback and stay inside the vector.
    std::vector<uint8_t> block = std::vector<uint8_t>(1 << 16);
    // The coder keeps a raw pointer into this vector. A copied Writer would still write into the
    // block of its source, so the tests build a new one for each case.
    Writer() { coder.block = block.data(); }

    // Every bit written so far, the partial byte included.
    std::string Bits() const {
        std::string s;
        for (int i = 0; i < coder.blockPos; ++i) {
            s += Binary(block[size_t(i)], 8);
        }
        // The pending bits sit at the top of the accumulator's low byte: after 101 that byte is
        // 10100000, and the shift by 8 - 3 brings back 101. With no bits pending the shift is 8
        // and an empty string is added.
        return s + Binary((coder.bitAcc & 0xFF) >> (8 - coder.bitCount), coder.bitCount);
    }
};

// The run-length code by the class table.
std::string RunRule(int length) {
    struct Class {
        int from, to;
        const char* prefix;
        int extra;
    };
    // The classes join without gaps from 1 to 17,057, and each spans exactly 2^extra lengths, so
    // every value of the extra bits is used. The last one starts at 674 and 674 + 2^14 - 1 =
    // 17,057.
    static const Class classes[] = {
        {1, 1, "00", 0},         {2, 2, "010", 0},          {3, 3, "011", 0},
        {4, 5, "100", 1},        {6, 9, "101", 2},          {10, 25, "110", 4},
        {26, 33, "111000", 3},   {34, 41, "111001", 3},     {42, 49, "111010", 3},
        {50, 65, "111011", 4},   {66, 97, "111100", 5},     {98, 161, "111101", 6},
        {162, 673, "111110", 9}, {674, 17057, "111111", 14}};
    // The extra bits count from the start of the class: length 25 lies in 10 to 25, so it is "110"
    // and then 15 in four bits, "1101111".
    for (const Class& c : classes) {
        if (length >= c.from && length <= c.to) {
            return c.prefix + Binary(uint32_t(length - c.from), c.extra);
        }
    }
    // No code contains this character, so a length outside the classes fails its comparison
    // instead of matching by chance.
    return "?";
}

// The difference code of a byte difference by the magnitude table.
std::string DifferenceRule(int d) {
    // The byte is read as a signed difference modulo 256: 255 is -1 and 128 is -128. +128 cannot
    // occur, so only the negative side reaches magnitude 128.
    const int s = d < 128 ? d : d - 256;
    const int m = s < 0 ? -s : s;
    if (m == 0) {
        return "000";
    }
    if (m == 1) {
        return s > 0 ? "001" : "010";
    }
    struct Class {
        int from, to;
        const char* positive;
        const char* negative;
        int bits;
    };
    // The sign is part of the prefix, and the bits after it give the distance from the class
    // start. For byte 249 the difference is -7, so "1001" is followed by 7 - 4 = 3 in two bits,
    // "100111". The last class holds only 49 magnitudes in its 6 bits.
    static const Class classes[] = {{2, 3, "0110", "0111", 1},     {4, 7, "1000", "1001", 2},
                                    {8, 15, "1010", "1011", 3},    {16, 47, "1100", "1101", 5},
                                    {48, 79, "11100", "11101", 5}, {80, 128, "11110", "11111", 6}};
    for (const Class& c : classes) {
        if (m >= c.from && m <= c.to) {
            return (s > 0 ? c.positive : c.negative) + Binary(uint32_t(m - c.from), c.bits);
        }
    }
    return "?";
}

TEST(Kt40Code, TablesFollowTheirRules) {
    // The two rows differ only in symbols 0 and 5, which trade the codes "0" and "10". The other
    // symbols read the same in either row.
    const char* modes[2][7] = {{"0", "110", "11100", "11101", "11110", "10", "11111"},
                               {"10", "110", "11100", "11101", "11110", "0", "11111"}};
    for (int row = 0; row < 2; ++row) {
        for (int s = 0; s < 7; ++s) {
            EXPECT_EQ(Code(ES_KT40ModeCodes[row * 7 + s]), modes[row][s]) << row << " " << s;
        }
    }
    // There is no run of length 0. Its entry only keeps the table indexed by the length itself.
    EXPECT_EQ(ES_KT40ShortRunCodes[0].length, 0);
    for (int length = 1; length <= 25; ++length) {
        EXPECT_EQ(Code(ES_KT40ShortRunCodes[length]), RunRule(length)) << length;
    }
    for (int d = 0; d < 256; ++d) {
        EXPECT_EQ(Code(ES_KT40DifferenceCodes[d]), DifferenceRule(d)) << d;
    }
    // These four repeat the rule as literal strings, so a mistake made in both the table and
    // DifferenceRule would still show at the wrap-around and at the ends of the range.
    EXPECT_EQ(Code(ES_KT40DifferenceCodes[255]), "010");
    EXPECT_EQ(Code(ES_KT40DifferenceCodes[249]), "100111");
    EXPECT_EQ(Code(ES_KT40DifferenceCodes[128]), "11111110000");
    EXPECT_EQ(Code(ES_KT40DifferenceCodes[127]), "11110101111");
    const char* two[] = {"0", "10", "110", "111"};
    const char* three[] = {"0", "100", "1010", "1011", "1100", "1101", "1110", "1111"};
    for (int x = 0; x < 8; ++x) {
        if (x < 4) {
            EXPECT_EQ(Code(ES_KT40TagCodes2[x]), two[x]);
        }
        EXPECT_EQ(Code(ES_KT40TagCodes3[x]), three[x]);
    }
}

TEST(Kt40Code, EveryRunLengthIsItsClassCode) {
    // The short table is checked only up to 25, so this loop covers the longer classes too. Symbol
    // 2 is "11100" in both rows, which leaves the run code as the only part that changes.
    for (int length = 1; length <= ES_KT40_MAX_RUN; ++length) {
        Writer w;
        w.coder.codeRow = 1;
        ES_KT40PutRun(&w.coder, 2, length);
        ASSERT_EQ(w.Bits(), "11100" + RunRule(length)) << length;
    }
    // The neighbours 25 and 26, and 33 and 34, lie on either side of a class boundary, where an
    // error of one would pick the wrong prefix. 17,057 fills all 14 extra bits.
    const std::pair<int, const char*> named[] = {{17057, "111111"
                                                         "11111111111111"},
                                                 {25, "1101111"},
                                                 {26, "111000"
                                                      "000"},
                                                 {33, "111000"
                                                      "111"},
                                                 {34, "111001"
                                                      "000"}};
    for (const auto& [length, bits] : named) {
        Writer w;
        ES_KT40PutRun(&w.coder, 0, length);
        EXPECT_EQ(w.Bits(), std::string("0") + bits) << length;
    }
}

TEST(Kt40Code, WriterStoresWholeBytesAndKeepsThePartialOne) {
    Writer w;
    ES_KT40PutRun(&w.coder, 0, 1); // 0, then 00
    EXPECT_EQ(w.coder.bitCount, 3);
    EXPECT_EQ(w.coder.blockPos, 0);
    ES_KT40PutBits(&w.coder, 0b10101, 5); // ends on bit 0 of the byte
    EXPECT_EQ(w.coder.blockPos, 1);
    EXPECT_EQ(w.block[0], 0b00010101);
    EXPECT_EQ(w.coder.bitCount, 0);
    EXPECT_EQ(w.coder.bitAcc & 0xFF, 0u);
    // A long value across three bytes, and only its low bits count.
    ES_KT40PutBits(&w.coder, 0xFFF00000u | 0xABCDE, 20);
    // 20 bits are two whole bytes and four pending bits, so the block position is now 3.
    EXPECT_EQ(w.Bits(), "00010101"
                        "10101011"
                        "11001101"
                        "1110");
    ES_KT40PutByte(&w.coder, 0x5A); // stored as it stands, at the block position
    // Four bits are still pending here, yet the stored byte is exactly 0x5A: PutByte does not join
    // them to it.
    EXPECT_EQ(w.block[3], 0x5A);
    EXPECT_EQ(w.coder.blockPos, 4);
}

TEST(Kt40Code, LiteralsCodeTheirChannelsAgainstTheLeftPixel) {
    const uint8_t left[4] = {10, 200, 0, 7};
    const uint8_t value[4] = {9, 72, 255, 7}; // -1, -128, -1, 0
    // One code per channel, in channel order, with lengths 3, 11, 3 and 3. The sums 3, 14, 17 and
    // 20 are the prefix lengths in the cases below, so one string serves every channel count.
    const std::string body = "010"
                             "11111110000"
                             "010"
                             "000";
    const struct {
        void (*put)(ES_KT40LineCoder*, const uint8_t*, const uint8_t*);
        size_t bits;
    } cases[] = {{ES_KT40PutLiteral1, 3},      {ES_KT40PutLiteral2, 14},
                 {ES_KT40PutLiteral3, 17},     {ES_KT40PutLiteral4, 20},
                 {ES_KT40PutLiteral3Mmx, 17},  {ES_KT40PutLiteral4Mmx, 20},
                 {ES_KT40PutLiteral1Block, 3}, {ES_KT40PutLiteral4MmxBlock, 20}};
    for (const auto& c : cases) {
        for (int row = 0; row < 2; ++row) {
            Writer w;
            w.coder.codeRow = row;
            c.put(&w.coder, value, left);
            // The literal symbol is number 5, "10" in row 0 and "0" in row 1. The channel codes
            // after it do not depend on the row.
            EXPECT_EQ(w.Bits(), (row == 0 ? "10" : "0") + body.substr(0, c.bits)) << c.bits;
        }
    }
    // The value and a tag change; equal tags write the first tag code.
    const uint8_t tagLeft[2] = {10, 1};
    const uint8_t same[2] = {9, 1};
    // The tag goes from 1 to 6. The expected codes are those at index 1 ^ 6 = 7: "1111" in the
    // three-bit table, and "111" in the two-bit table, where only the low two bits, 3, remain.
    const uint8_t other[2] = {10, 6};
    Writer w;
    ES_KT40PutTagLiteral2(&w.coder, same, tagLeft);
    ES_KT40PutTagLiteral2Block(&w.coder, other, tagLeft);
    ES_KT40PutTagLiteral3(&w.coder, other, tagLeft);
    EXPECT_EQ(w.Bits(), "10"
                        "010"
                        "0"
                        "10"
                        "000"
                        "111"
                        "10"
                        "000"
                        "1111");
}

// A literal member of three channels from channel First with the tag Tag.
template <int First, ES_KT40TagPlace Tag> struct ThreeChannels {
    // The values are carried in a type because a lambda's parameter is not a constant expression.
    // The check reads them through decltype and can pass them on as template arguments.
    static constexpr int first = First;
    static constexpr ES_KT40TagPlace tag = Tag;
};

// A literal of three channels built from the byte differences to its left
// pixel (with the mode symbol and the zero tag change joined to the end
// codes) is the code built pixel by pixel, for every member, row and
// difference of each channel.
TEST(Kt40Code, LiteralsFromDifferencesEqualThePixelForm) {
    std::mt19937 rng(59);
    const auto check = [&](auto member) {
        constexpr int first = decltype(member)::first;
        constexpr ES_KT40TagPlace tag = decltype(member)::tag;
        for (int32_t row = 0; row < 2; ++row) {
            const ES_KT40CodeEntry& mode = ES_KT40ModeCodes[row * 7 + ES_KT40_MODE_LITERAL];
            // The first 1,024 rounds change one channel at a time: n = 600 gives channel 2 the
            // difference 88. The last 2,000 keep random bytes in all channels, so codes of
            // different lengths also meet in one literal.
            for (int32_t n = 0; n < 4 * 256 + 2000; ++n) {
                uint8_t left[4], value[4];
                for (int32_t c = 0; c < 4; ++c) {
                    left[c] = uint8_t(rng());
                    value[c] = uint8_t(rng());
                }
                if (n < 4 * 256) { // each channel through every difference, the others equal
                    std::memcpy(value, left, 4);
                    value[n / 256] = uint8_t(left[n / 256] + n % 256);
                }
                uint8_t d[4];
                for (int32_t c = 0; c < 4; ++c) {
                    d[c] = uint8_t(value[c] - left[c]);
                }
                const ES_KT40Bits want = ES_KT40LiteralBits<first, 3, tag>(mode, value, left);
                const ES_KT40Bits got =
                    ES_KT40LiteralBitsOf<first, 3, tag>(ES_KT40LiteralHeads<tag>(row), d);
                // A failed assertion returns from the lambda only, so the remaining members are
                // still checked.
                ASSERT_EQ(got.length, want.length) << first << " " << tag << " " << n;
                ASSERT_EQ(got.code, want.code) << first << " " << tag << " " << n;
            }
        }
    };
    check(ThreeChannels<0, ES_KT40_TAG_NONE>{});
    check(ThreeChannels<1, ES_KT40_TAG_NONE>{});
    check(ThreeChannels<0, ES_KT40_TAG_FIRST>{});
    check(ThreeChannels<1, ES_KT40_TAG_FIRST>{});
    check(ThreeChannels<0, ES_KT40_TAG_LAST>{});
    check(ThreeChannels<1, ES_KT40_TAG_LAST>{});
}

TEST(Kt40Code, RowSwitchFollowsTheLineBalance) {
    // The row changes only when the balance passes 8 in the direction of the other row: above 8
    // leaves row 1, below -8 leaves row 0. Anything between leaves the row alone and writes no
    // bits.
    const struct {
        int row, balance, newRow;
        const char* bits;
    } cases[] = {{1, 9, 0, "111110"}, {1, 8, 1, ""},  {0, -9, 1, "111110"}, {0, -8, 0, ""},
                 {0, 9, 0, ""},       {1, -9, 1, ""}, {0, 100, 0, ""}};
    for (const auto& c : cases) {
        for (bool block : {false, true}) {
            Writer w;
            w.coder.codeRow = c.row;
            (block ? ES_KT40LineCoder_UpdateRowBlock : ES_KT40LineCoder_UpdateRow)(&w.coder,
                                                                                   c.balance);
            EXPECT_EQ(w.Bits(), c.bits) << c.row << " " << c.balance;
            EXPECT_EQ(w.coder.codeRow, c.newRow);
        }
    }
    Writer w;
    w.coder.codeRow = 1;
    // This call writes the switch but leaves codeRow at 1: symbol 5 after it is still "0", its
    // code in row 1. Changing the row is the work of the UpdateRow functions.
    ES_KT40PutRowSwitch(&w.coder);
    ES_KT40PutModeCode(&w.coder, 5);
    EXPECT_EQ(w.Bits(), "111110"
                        "0");
}

// The bytes are copied because the coder starts again at position 0 of the same block after the
// hand-over. `user` must be the vector given to SetBlockCallback.
int32_t Collect(const uint8_t* block, int32_t count, void* user) {
    auto* calls = static_cast<std::vector<std::vector<uint8_t>>*>(user);
    calls->emplace_back(block, block + count);
    return 0;
}

TEST(Kt40Code, EndOfDataWritesThePendingRunEscapeAndPadding) {
    std::vector<std::vector<uint8_t>> calls;
    Writer w;
    ES_KT40LineCoder_SetBlockCallback(&w.coder, Collect, &calls);
    ES_KT40PutBits(&w.coder, 0b101, 3);
    ES_KT40LineCoder_FinishBlocks(&w.coder);
    // 101, escape 11111 and 111 store one byte and leave 3 bits; 5 1-bits pad.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<uint8_t>{0b10111111, 0b11111111}));
    EXPECT_EQ(w.coder.blockPos, 0);
    EXPECT_EQ(w.coder.bitCount, 0);

    // A pending run goes first and stays in the run state.
    Writer p;
    p.coder.pendingRun = 4;
    p.coder.modeIndex = 1;
    p.coder.codeRow = 1;
    ES_KT40PutEndOfDataBlock(&p.coder);
    // Symbol 1 and run 4 take 3 + 4 bits and the end mark 5 + 3, 15 in all, so a single 1-bit
    // fills the second byte.
    EXPECT_EQ(p.Bits(), "110"
                        "1000"
                        "11111"
                        "111"
                        "1");
    EXPECT_EQ(p.coder.pendingRun, 4);
}

TEST(Kt40Code, BlockModeHandsOverEveryFullBlockBeforeTheNextBit) {
    std::vector<std::vector<uint8_t>> calls;
    Writer w;
    ES_KT40LineCoder_SetBlockCallback(&w.coder, Collect, &calls);
    ES_KT40BitWriter<true> bits(&w.coder);
    // The single leading bit shifts all later values off the byte boundaries. After it, 32,767
    // values of 8 bits leave one bit pending, and the block is one byte short of full.
    bits.Put(0b1, 1);
    for (int i = 0; i < ES_KT40_BLOCK_SIZE - 1; ++i) {
        bits.Put(uint32_t(i), 8);
    }
    EXPECT_TRUE(calls.empty());
    bits.Put(0x7F, 7); // completes byte 32,768
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size(), size_t(ES_KT40_BLOCK_SIZE));
    EXPECT_EQ(calls[0][0], 0x80);
    EXPECT_EQ(calls[0][1], 0x00);
    EXPECT_EQ(calls[0][ES_KT40_BLOCK_SIZE - 1], 0x7F); // low bit of 32766, then 1111111
    EXPECT_EQ(bits.pos, 0);
    bits.Put(0b1, 1);
    // The bit writer holds its own position and pending bits. Store puts them back into the coder,
    // which FinishBlocks works from.
    bits.Store();
    ES_KT40LineCoder_FinishBlocks(&w.coder); // 1 11111 111 and padding: two bytes
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (std::vector<uint8_t>{0xFF, 0xFF}));

    // Without a callback the block is the caller's buffer and keeps growing.
    Writer plain;
    ES_KT40BitWriter<true> grow(&plain.coder);
    for (int i = 0; i < ES_KT40_BLOCK_SIZE + 3; ++i) {
        grow.Put(0xA5, 8);
    }
    grow.Store();
    EXPECT_EQ(plain.coder.blockPos, ES_KT40_BLOCK_SIZE + 3);
    EXPECT_EQ(plain.block[ES_KT40_BLOCK_SIZE + 2], 0xA5);
}

TEST(Kt40Code, MoveToFrontShiftsTheEntriesBefore) {
    int list[5] = {0, 1, 2, 3, 4};
    // The first argument is a position, not a value: the later call with 0 changes nothing,
    // although 3 is at the front by then.
    ES_KT40MoveToFront(3, list);
    EXPECT_EQ(std::vector<int>(list, list + 5), (std::vector<int>{3, 0, 1, 2, 4}));
    ES_KT40MoveToFront(0, list);
    ES_KT40MoveToFront(4, list);
    EXPECT_EQ(std::vector<int>(list, list + 5), (std::vector<int>{4, 3, 0, 1, 2}));
}

} // namespace
