// A test-side decoder of the KT40 line code, written from the code's rules
// and independent of the product's coder: mode symbols by code-table row, the
// move-to-front list of the five candidates with the last-run flag, run
// classes, channel differences, tag changes, row switches and the end of
// data. It rebuilds the working pixels of every line exactly as the encoder
// keeps them in its line slots (a literal's pad byte as 0).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kt40_test {

// Working-pixel layout of an element type.
struct Layout {
    int workBytes;  // bytes of a working pixel
    int fill;       // the value of every margin byte
    int coded;      // literal channels, from byte 0
    int tagBits;    // 0, or 2 / 3 for a tag in byte 1
    int fifth;      // the default fifth distance
    int valueBytes; // bytes a decoder can rebuild whatever the tolerance
};

// The margin value matters because copies at a line's ends read margins. Types with four working
// bytes and three coded channels get 255 in the fourth byte from a margin but 0 from a literal.
inline Layout LayoutOf(int type) {
    switch (type) {
    case 0:
        return {1, 0, 1, 0, 8, 1};
    case 1:
        return {2, 255, 2, 0, 1, 2};
    case 2:
    case 4:
    case 5:
    case 130:
        return {4, 255, 3, 0, 1, 3};
    case 9:
        return {2, 0, 1, 2, 8, 2};
    case 10:
        return {2, 0, 1, 3, 8, 2};
    default: // 3, 31, 55
        return {4, 255, 4, 0, 1, 4};
    }
}

// Decode drives everything: Mode picks a run or a literal, Copy and Literal write into the current
// line slot, and the other slot holds the line above. Read errors are left in error_, which the
// loops test, so helpers can return a harmless value and go on.
class Decoder {
  public:
    using Line = std::vector<uint8_t>;

    Decoder(int type, int width, int fifthDistance = 0)
        : layout_(LayoutOf(type)), width_(width),
          fifth_(fifthDistance > 0 ? fifthDistance : layout_.fifth) {}

    // Decodes `height` lines from `code` (line code only, no page header).
    // False with `error` set when the code breaks a rule.
    bool Decode(const std::vector<uint8_t>& code, int height, std::vector<Line>* lines,
                std::string* error) {
        // The reading state is reset, so one decoder can serve several codes in turn.
        code_ = &code;
        bit_ = 0;
        error_.clear();
        const int P = layout_.workBytes;
        // The margins let candidates be read past either end of a line without bounds checks.
        const size_t slot = size_t(kLeft + width_ + kRight) * size_t(P);
        Line a(slot, uint8_t(layout_.fill));
        Line b(slot, uint8_t(layout_.fill));
        cur_ = &a;
        prev_ = &b;
        int list[5] = {0, 1, 2, 3, 4};
        int lastRun = 0;
        int row = 0;
        // Pixels of the last run that did not fit on its line. With width 100, a run of 250
        // starting at x = 40 writes 60, then 100, then 90 pixels over three lines.
        long pending = 0;
        lines->clear();
        for (int y = 0; y < height && error_.empty(); ++y) {
            // The finished line becomes the one above, and the older slot is refilled for reuse.
            // The first line therefore sees only fill bytes above it.
            std::swap(cur_, prev_);
            std::fill(cur_->begin(), cur_->end(), uint8_t(layout_.fill));
            int x = 0;
            if (pending > 0) {
                const int n = int(std::min<long>(pending, width_));
                // The run's candidate was moved to the front when the run began, so list[0] still
                // names it.
                Copy(list[0], 0, n);
                x = n;
                pending -= n;
            }
            while (x < width_ && error_.empty()) {
                const int symbol = Mode(row);
                if (symbol < 0) {
                    break;
                }
                if (symbol <= 4) {
                    // A run that ended by itself cannot be continued by the same candidate, so the
                    // front entry is left out and indices shift by one: symbol 0 then means
                    // list[1], and symbol 4 would point past the list.
                    const int u = symbol + lastRun;
                    if (u > 4) {
                        return Fail("run index 4 after a run", error);
                    }
                    const int id = list[u];
                    // Moves entry u to the front and keeps the order of the others: {0, 1, 2, 3,
                    // 4} with u = 2 becomes {2, 0, 1, 3, 4}.
                    std::rotate(list, list + u, list + u + 1);
                    const int length = RunLength();
                    // 17057 is the longest codable run, 674 + 16383. A run of that length may have
                    // been cut by the code's limit, so the same candidate may follow and the front
                    // entry stays selectable.
                    lastRun = length < 17057 ? 1 : 0;
                    const int n = std::min(length, width_ - x);
                    Copy(id, x, n);
                    x += n;
                    pending = length - n;
                } else if (symbol == 5) {
                    Literal(x++);
                    lastRun = 0;
                } else if (Bits(1) == 0) {
                    // A switch changes only the code table; the candidate list and lastRun stay as
                    // they are.
                    row ^= 1;
                } else {
                    return Fail("end of data inside the page", error);
                }
            }
            // Only the page's pixels are handed out, without margins. A line cut short by a read
            // error is appended too, so the return value has to be checked.
            lines->emplace_back(cur_->begin() + kLeft * P, cur_->begin() + (kLeft + width_) * P);
        }
        if (!error_.empty()) {
            return Fail(error_.c_str(), error);
        }
        if (pending != 0) {
            return Fail("a run reaches past the page", error);
        }
        for (;;) { // row switches may precede the end
            if (Mode(row) != 6) {
                return Fail("no end of data", error);
            }
            if (Bits(1) == 0) {
                row ^= 1;
                continue;
            }
            // With the five 1 bits of symbol 6 and the 1 bit after it, these two make an end mark
            // of eight 1 bits.
            if (Bits(2) != 3) {
                return Fail("bad end of data", error);
            }
            break;
        }
        while (bit_ % 8 != 0) {
            if (Bits(1) != 1) {
                return Fail("padding is not 1 bits", error);
            }
        }
        // The padding has brought the position to a whole byte, so this demands that the code was
        // used up exactly.
        if (bit_ / 8 != code.size()) {
            return Fail("bytes after the end of data", error);
        }
        return error_.empty() || Fail(error_.c_str(), error);
    }

  private:
    static constexpr int kLeft = 128;
    static constexpr int kRight = 12;

    bool Fail(const char* what, std::string* error) {
        *error = what;
        return false;
    }

    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (bit_ / 8 >= code_->size()) {
                error_ = "code ends early";
                return 0;
            }
            // Bits come from the top of each byte first: three bits of 0xA0 give binary 101, which
            // is 5.
            v = (v << 1) | (((*code_)[bit_ / 8] >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return v;
    }

    // Reads bits until they spell one of `codes`; its index, or -1.
    int Prefix(const std::vector<std::string>& codes) {
        std::string s;
        while (s.size() < 12 && error_.empty()) {
            s += Bits(1) ? '1' : '0';
            // No code in a table is the start of another, so the first match is the only possible
            // one and the order of the table serves just as the index.
            for (size_t i = 0; i < codes.size(); ++i) {
                if (codes[i] == s) {
                    return int(i);
                }
            }
        }
        // An error from running out of data is kept rather than replaced by this one.
        if (error_.empty()) {
            error_ = "no code matches " + s;
        }
        return -1;
    }

    int Mode(int row) {
        // The rows differ only in who gets the one-bit code: index 0 in the first, the literal
        // (symbol 5) in the second. Symbol 6 reads the same in both.
        static const std::vector<std::string> rows[2] = {
            {"0", "110", "11100", "11101", "11110", "10", "11111"},
            {"10", "110", "11100", "11101", "11110", "0", "11111"}};
        return Prefix(rows[row]);
    }

    int RunLength() {
        static const std::vector<std::string> classes = {"00",  "010", "011", "100",
                                                         "101", "110", "111"};
        switch (Prefix(classes)) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4 + int(Bits(1));
        case 4:
            return 6 + int(Bits(2));
        case 5:
            return 10 + int(Bits(4));
        case 6: {
            static const int base[8] = {26, 34, 42, 50, 66, 98, 162, 674};
            static const int extra[8] = {3, 3, 3, 4, 5, 6, 9, 14};
            const int c = int(Bits(3));
            // Each base follows on from the range before it, so a length has one spelling. Bits
            // 111, 011, 0101 select base 50 and add 5, a run of 55.
            return base[c] + int(Bits(extra[c]));
        }
        default:
            return 0;
        }
    }

    // A channel difference as a byte (difference modulo 256).
    uint32_t Difference() {
        static const std::vector<std::string> prefixes = {"000", "001", "010",  "011", "100",
                                                          "101", "110", "1110", "1111"};
        static const int minimum[9] = {0, 1, 1, 2, 4, 8, 16, 48, 80};
        static const int offsetBits[9] = {0, 0, 0, 1, 2, 3, 5, 5, 6};
        const int k = Prefix(prefixes);
        if (k < 0) {
            return 0;
        }
        if (k <= 2) {
            // The three shortest codes stand for 0, 1 and -1 (255 as a byte) and have no sign bit.
            return uint32_t(k == 2 ? -1 : minimum[k]) & 0xFF;
        }
        const bool negative = Bits(1) != 0;
        // Code 101, sign 1 and offset 010 give -(8 + 2) = -10, returned as 246.
        const int magnitude = minimum[k] + int(Bits(offsetBits[k]));
        // The last class reaches 80 + 63 = 143, but beyond 127 or -128 the same byte has a smaller
        // difference of the other sign.
        if (magnitude > (negative ? 128 : 127)) {
            error_ = "difference code that is never written";
        }
        return uint32_t(negative ? -magnitude : magnitude) & 0xFF;
    }

    uint32_t TagChange() {
        static const std::vector<std::string> two = {"0", "10", "110", "111"};
        static const std::vector<std::string> three = {"0",    "100",  "1010", "1011",
                                                       "1100", "1101", "1110", "1111"};
        // The index is itself the bit pattern to XOR into the left pixel's tag: 110 in the two-bit
        // table gives 2, turning tag 1 into 3. An unchanged tag costs one bit.
        const int k = Prefix(layout_.tagBits == 2 ? two : three);
        return k < 0 ? 0 : uint32_t(k);
    }

    uint8_t* Pixel(Line* line, int x) { return line->data() + (kLeft + x) * layout_.workBytes; }

    // The pixel candidate `id` copies for position x.
    const uint8_t* Candidate(int id, int x) {
        switch (id) {
        case 0:
            return Pixel(cur_, x - 1);
        case 1:
            return Pixel(prev_, x);
        case 2:
            return Pixel(prev_, x - 1);
        case 3:
            return Pixel(prev_, x + 1);
        default:
            // At distance 1 the fifth candidate would repeat candidate 0, so the pixel two to the
            // right on the line above takes its place.
            return fifth_ == 1 ? Pixel(prev_, x + 2) : Pixel(cur_, x - fifth_);
        }
    }

    void Copy(int id, int x, int n) {
        // Pixels are copied one by one from the left, because candidate 0 and the fifth may read
        // pixels this same run has just written.
        for (int i = x; i < x + n; ++i) {
            std::copy_n(Candidate(id, i), layout_.workBytes, Pixel(cur_, i));
        }
    }

    void Literal(int x) {
        uint8_t* p = Pixel(cur_, x);
        const uint8_t* left = Pixel(cur_, x - 1);
        // Clearing first gives the bytes that are not coded their value of 0.
        std::fill_n(p, layout_.workBytes, 0);
        for (int c = 0; c < layout_.coded; ++c) {
            // The sum wraps at 256: left 250 plus difference 10 gives 4. At x = 0 the left pixel
            // is a margin of fill bytes.
            p[c] = uint8_t(left[c] + Difference());
        }
        if (layout_.tagBits != 0) {
            p[1] = uint8_t(left[1] ^ TagChange());
        }
    }

    Layout layout_;
    int width_;
    int fifth_;
    const std::vector<uint8_t>* code_ = nullptr;
    size_t bit_ = 0;
    std::string error_;
    // Both point at lines local to Decode, so they are usable only while it runs.
    Line* cur_ = nullptr;
    Line* prev_ = nullptr;
};

} // namespace kt40_test
