// Code tables of the OVRA2 line code. A table is a list of groups; a value is
// coded by the first group whose range holds it: the group's code, a sign bit
// for a signed group (1 for a negative value), then |value| - base in the
// group's extra bits, most significant first. A group that is not signed but
// whose range is negative holds negative values only.
#pragma once

#include <cstdint>

namespace ovra {

struct Group {
    int16_t min;
    int16_t max;
    int16_t base;
    uint8_t length; // bits of the code, at most 6
    uint8_t is_signed;
    uint8_t extra; // extra bits
    uint8_t code;
};

struct Table {
    const Group* groups;
    int32_t count;
};

// Longest code of any group: decoders look this many bits ahead.
constexpr int kLookaheadBits = 6;

// The tables by their selector; null for a selector out of range.
const Table* order_table(int32_t n);  // 1, 2
const Table* run_table(int32_t n);    // 1, 2
const Table* error_table(int32_t n);  // 1 to 4
const Table* tag_table(int32_t bits); // tag_bit 0 or 1, 2, 3
const Table* marker_table(int32_t n); // 5, 6

// Index of the first group holding `value`, -1 when none does.
int32_t find_group(const Table& table, int32_t value);

// Bits (right-aligned) and length of `value` coded in `group`.
struct CodeWord {
    uint32_t bits;
    int32_t length;
};
CodeWord encode_value(const Group& group, int32_t value);

// The value of a group's code given its sign bit and extra bits.
int32_t decode_value(const Group& group, uint32_t sign, uint32_t extra);

} // namespace ovra
