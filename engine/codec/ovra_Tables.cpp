// Code tables of the OVRA2 line code and the coding of one value.
#include "ovra_Tables.h"

namespace ovra {

namespace {

// Group constructors: a single value, an unsigned range, a signed range
// (+-low to high) and a negative-only value range.
constexpr Group one(int v, int length, int code) {
    // The base is the value itself and there are no extra bits, so the code alone carries the
    // value.
    return Group{int16_t(v), int16_t(v), int16_t(v), uint8_t(length), 0, 0, uint8_t(code)};
}
// The extra bits hold value - lo, so `extra` must be wide enough for hi - lo: 674 to 17057 spans
// 16384 values and needs 14 bits.
constexpr Group range(int lo, int hi, int length, int code, int extra) {
    return Group{int16_t(lo), int16_t(hi),    int16_t(lo),  uint8_t(length),
                 0,           uint8_t(extra), uint8_t(code)};
}
// min to max also takes in the magnitudes below lo: pm(4, 7, ...) spans -7 to 7. Groups for the
// smaller magnitudes must therefore stand earlier in the table, since find_group stops at the
// first match.
constexpr Group pm(int lo, int hi, int length, int code, int extra) {
    return Group{int16_t(-hi),   int16_t(hi),  int16_t(lo), uint8_t(length), 1,
                 uint8_t(extra), uint8_t(code)};
}
// No sign bit is written; decode_value recognises such a group by its negative min. The base stays
// a positive magnitude.
constexpr Group neg(int lo, int hi, int length, int code, int extra) {
    return Group{int16_t(-hi),   int16_t(-lo), int16_t(lo), uint8_t(length), 0,
                 uint8_t(extra), uint8_t(code)};
}

// The two order tables differ only in which of symbols 0 and 5 gets the one-bit code.
constexpr Group kOrder1[] = {one(5, 2, 0b10),    one(0, 1, 0b0),     one(1, 3, 0b110),
                             one(2, 5, 0b11100), one(3, 5, 0b11101), one(4, 5, 0b11110),
                             one(6, 5, 0b11111)};
constexpr Group kOrder2[] = {one(5, 1, 0b0),     one(0, 2, 0b10),    one(1, 3, 0b110),
                             one(2, 5, 0b11100), one(3, 5, 0b11101), one(4, 5, 0b11110),
                             one(6, 5, 0b11111)};

// Holds runs of 1 to 17057; for any other length find_group gives -1. A run of 30 falls in 26 to
// 33 and becomes 111000 then 100, nine bits.
constexpr Group kRun1[] = {
    one(1, 2, 0b00),
    one(2, 3, 0b010),
    one(3, 3, 0b011),
    range(4, 5, 3, 0b100, 1),
    range(6, 9, 3, 0b101, 2),
    range(10, 25, 3, 0b110, 4),
    range(26, 33, 6, 0b111000, 3),
    range(34, 41, 6, 0b111001, 3),
    range(42, 49, 6, 0b111010, 3),
    range(50, 65, 6, 0b111011, 4),
    range(66, 97, 6, 0b111100, 5),
    range(98, 161, 6, 0b111101, 6),
    range(162, 673, 6, 0b111110, 9),
    range(674, 17057, 6, 0b111111, 14),
};
// Shorter codes for runs of 1 and 2 than in kRun1, but the longest run is 1040.
constexpr Group kRun2[] = {
    one(1, 1, 0b0),
    one(2, 2, 0b10),
    range(3, 4, 3, 0b110, 1),
    range(5, 8, 4, 0b1110, 2),
    range(9, 16, 5, 0b11110, 3),
    range(17, 1040, 5, 0b11111, 10),
};

// Zero, 1 and -1 have groups of their own ahead of the signed ones. -20 is coded as 110, sign 1,
// then 20 - 16 = 4 in five bits: 110100100.
constexpr Group kError1[] = {
    one(0, 3, 0b000),        one(1, 3, 0b001),         neg(1, 1, 3, 0b010, 0),
    pm(2, 3, 3, 0b011, 1),   pm(4, 7, 3, 0b100, 2),    pm(8, 15, 3, 0b101, 3),
    pm(16, 47, 3, 0b110, 5), pm(48, 79, 4, 0b1110, 5), pm(80, 128, 4, 0b1111, 6),
};
constexpr Group kError2[] = {
    one(0, 3, 0b000),           pm(1, 1, 3, 0b001, 0),    pm(2, 3, 2, 0b01, 1),
    pm(4, 5, 3, 0b100, 1),      pm(6, 9, 3, 0b101, 2),    pm(10, 13, 4, 0b1100, 2),
    pm(14, 21, 4, 0b1101, 3),   pm(22, 37, 4, 0b1110, 4), pm(38, 69, 5, 0b11110, 5),
    pm(70, 128, 5, 0b11111, 6),
};
// Made for XOR residuals: single bits first. The byte 0x80 is written with
// the code of -128 and read back as 128, the same byte.
constexpr Group kError3[] = {
    range(1, 2, 3, 0b000, 1), one(4, 4, 0b0010),           one(8, 4, 0b0011),
    one(16, 4, 0b0100),       one(32, 4, 0b0101),          one(64, 4, 0b0110),
    one(128, 4, 0b0111),      neg(128, 128, 4, 0b0111, 0), pm(0, 127, 1, 0b1, 7),
};
// Eight bits for every value, the first telling the negative half: -1 is 1 0000000 and -128 is 1
// 1111111.
constexpr Group kError4[] = {
    range(0, 127, 1, 0b0, 7),
    neg(1, 128, 1, 0b1, 7),
};

constexpr Group kTag1[] = {one(0, 1, 0b0), one(1, 1, 0b1)};
constexpr Group kTag2[] = {one(0, 1, 0b0), one(1, 2, 0b10), one(2, 3, 0b110), one(3, 3, 0b111)};
constexpr Group kTag3[] = {one(0, 1, 0b0), one(1, 3, 0b100), range(2, 3, 3, 0b101, 1),
                           range(4, 5, 3, 0b110, 1), range(6, 7, 3, 0b111, 1)};

// Marker table 5 reads code 10 as RAW; its encoder codes markers 0 to 2 only.
constexpr Group kMarker5[] = {one(0, 1, 0b0), one(1, 3, 0b110), one(2, 3, 0b111),
                              range(3, 7, 2, 0b10, 0)};
// Marker table 6 leaves most 6-bit patterns without a group.
constexpr Group kMarker6[] = {range(0, 2, 3, 0b100, 4), range(3, 7, 3, 0b101, 4)};

// Keeps a pointer to the array, not a copy, so the groups must outlive the table; the arrays here
// have static storage.
template <int N> constexpr Table table(const Group (&groups)[N]) {
    return Table{groups, N};
}

constexpr Table kOrderTables[] = {table(kOrder1), table(kOrder2)};
constexpr Table kRunTables[] = {table(kRun1), table(kRun2)};
constexpr Table kErrorTables[] = {table(kError1), table(kError2), table(kError3), table(kError4)};
constexpr Table kTagTables[] = {table(kTag1), table(kTag2), table(kTag3)};
// Selectors start at 5, so marker_table subtracts 5 to index this array.
constexpr Table kMarkerTables[] = {table(kMarker5), table(kMarker6)};

} // namespace

const Table* order_table(int32_t n) {
    return n >= 1 && n <= 2 ? &kOrderTables[n - 1] : nullptr;
}
const Table* run_table(int32_t n) {
    return n >= 1 && n <= 2 ? &kRunTables[n - 1] : nullptr;
}
const Table* error_table(int32_t n) {
    return n >= 1 && n <= 4 ? &kErrorTables[n - 1] : nullptr;
}
const Table* tag_table(int32_t bits) {
    // Widths 0 and 1 share the one-bit table, so from 2 on the index is bits - 1.
    if (bits == 0 || bits == 1) {
        return &kTagTables[0];
    }
    return bits >= 2 && bits <= 3 ? &kTagTables[bits - 1] : nullptr;
}
const Table* marker_table(int32_t n) {
    return n >= 5 && n <= 6 ? &kMarkerTables[n - 5] : nullptr;
}

// The order of groups decides where ranges overlap: in kError3, 4 gets its own four-bit code
// although the last group spans it too.
int32_t find_group(const Table& t, int32_t value) {
    for (int32_t g = 0; g < t.count; ++g) {
        if (value >= t.groups[g].min && value <= t.groups[g].max) {
            return g;
        }
    }
    return -1;
}

// `group` must hold `value`, as the one found by find_group does; a magnitude below the base would
// wrap in the subtraction and overwrite the code bits.
CodeWord encode_value(const Group& group, int32_t value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    uint32_t bits = group.code;
    int32_t length = group.length;
    if (group.is_signed != 0) {
        bits = (bits << 1) | (value < 0 ? 1u : 0u);
        ++length;
    }
    bits = (bits << group.extra) | (magnitude - static_cast<uint32_t>(group.base));
    return CodeWord{bits, length + group.extra};
}

// Inverse of encode_value; `sign` is ignored unless the group is signed.
int32_t decode_value(const Group& group, uint32_t sign, uint32_t extra) {
    const int32_t magnitude = static_cast<int32_t>(extra) + group.base;
    if (group.is_signed != 0) {
        return sign != 0 ? -magnitude : magnitude;
    }
    return group.min < 0 ? -magnitude : magnitude;
}

} // namespace ovra
