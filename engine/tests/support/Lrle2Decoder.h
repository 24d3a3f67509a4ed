// A decoder of the LRLE2 code, written from the format alone, for the tests
// of the LRLE2 encoder, its back-ends and its page formatter.
//
// Every code is two bytes: a run (kind in bits 7-5, bits 4 and 3 set, count
// - 1 in the low 3 bits and the second byte), a run pair (kind A bits 7-5,
// kind B bits 4-2, count A - 1 in bits 1-0 and the second byte's bits 7-5,
// count B - 1 in its bits 4-0) or a command (0xC0..0xC2: periods of k = 1..3
// left copies and a literal; 0xC4..0xC6: periods of a literal and k left
// copies; the second byte is the pixels covered - 1). Kinds 0..4 repeat the
// reference of predictor 0 left, 1 above, 2 upper-left, 3 upper-right, 4 x+2
// above (distance 1) or x-distance on the line; kind 5 is literal pixels.
// Literal pixels are their component bytes: after the code in the one
// stream (pixel interleave), component j in stream j (plane interleave,
// where every stream also holds every code) or in stream j + 1 (symbol
// separation). No code reaches past the end of its line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

struct Lrle2Form {
    int layout = 5;     // 1, 4 or 5
    int components = 4; // 1, 3 (pixel interleave) or 4
    int firstByte = 0;  // byte of component 0 in a pixel
    uint32_t background = 0xFFFFFFFF;
    int distance = 1;
};

// One code as read, with the values of its literal pixels.
struct Lrle2Code {
    enum Kind { Run, Pair, Command } kind = Run;
    int kindA = 0, countA = 0, kindB = 0, countB = 0; // Run: A only
    int code = 0, count = 0;                          // Command
    std::vector<uint32_t> values;                     // literal pixels, in order
};

// The codes of a page; false with a message when the code is malformed.
bool Lrle2Read(const std::vector<std::vector<uint8_t>>& streams, const Lrle2Form& form,
               std::vector<Lrle2Code>* codes, std::string* error);

// Decodes width x height pixels (one 32-bit value each, component j in byte
// firstByte + j, bytes no component fills 0); false with a message for a
// malformed code, a code past its line, or bytes left over.
bool Lrle2Decode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
                 const Lrle2Form& form, std::vector<uint32_t>* pixels, std::string* error);

} // namespace enginetest
