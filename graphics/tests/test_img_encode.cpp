// Image encoding: the run-length format against a decoder written here from
// its code tables, JPEG output read back by libjpeg, the choice of
// encoder, the outside-encoder contract and grey remapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/image/img.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

#define XMD_H
#include <jpeglib.h>

namespace vast::testing {
namespace {

using Bytes = std::vector<BYTE>;

// --- A decoder of the run-length format

struct Event {
    char what; // 'L' literal, 'R' run, 'M' mode switch
    // For a run this is the coded symbol 1 to 5, which names a place in the decoder's reference
    // table, not the reference itself. Literals carry 0 and mode switches 6.
    int symbol;
    // Which neighbour a run copies: 0 left, 1 above-left, 2 above, 3 above-right, 4 the far one (8
    // bytes left for 8-bit data, two right on the line above for wider pixels). A literal holds
    // -1, and a mode switch puts the new mode here.
    int kind;
    DWORD length;
    DWORD x, y;
};

// Reads bits from the top of each byte downwards and keeps only a reference, so the byte vector
// must outlive the reader.
class BitReader {
  public:
    explicit BitReader(const Bytes& b) : bytes_(b) {}
    int Bit() {
        // The throw is what ends decoding of a truncated stream, since the decoder's main loop has
        // no other exit before an end code.
        if (pos_ >= bytes_.size() * 8) {
            throw std::runtime_error("read past the data");
        }
        // Byte 0x7F therefore gives one 0 followed by seven 1s.
        const int b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    // First bit read becomes the highest. A count of 0 returns 0 and consumes nothing, which the
    // extra-bit tables below rely on for their zero entries.
    DWORD Bits(int n) {
        DWORD v = 0;
        while (n-- > 0) {
            v = v << 1 | Bit();
        }
        return v;
    }
    size_t Pos() const { return pos_; }
    size_t Size() const { return bytes_.size() * 8; }

  private:
    const Bytes& bytes_;
    size_t pos_ = 0;
};

// Pixels let a test check the result, while the events let it check how the encoder chose to
// express that result.
struct Decoded {
    Bytes pixels; // in the source format (1, 3 or 4 bytes per pixel)
    std::vector<Event> events;
};

// unit: 1 (8-bit), 3 (24-bit, widened), 4 (32-bit).
Decoded DecodeRle(const Bytes& data, DWORD width, DWORD height, int unit) {
    // 24-bit pixels are worked on as four bytes whose last byte stays 0xFF. Only the first three
    // are copied out at the end.
    const int wide = unit == 1 ? 1 : 4;
    // Value of any neighbour outside the picture: 0 for 8-bit data, 0xFF in each byte of wider
    // pixels. Encoder and decoder must agree on it, as first-line and edge references depend on
    // it.
    const BYTE fill = unit == 1 ? 0 : 0xFF;
    // Lines of units, one above another.
    std::vector<Bytes> lines(height, Bytes(size_t(width) * wide));
    // Reads one byte of a neighbour. There is no upper check on y: once the image is full x is 0,
    // and what is then read from line y lies left of column 0, so the x test answers before the
    // lines are indexed.
    auto at = [&](long y, long x, int c) -> BYTE {
        if (y < 0 || x < 0 || x >= long(width)) {
            return fill;
        }
        return lines[y][size_t(x) * wide + c];
    };
    BitReader in(data);
    Decoded out;
    // Mode decides which of symbols 0 and 1 gets the one-bit code. The flag is 1 after a run that
    // ended short of a full chunk, when the reference just used is left out of the numbering.
    int mode = 0, flag = 0;
    // Reference kinds ordered by most recent use, starting as left, above, above-left,
    // above-right, far. Each run moves its kind to the front.
    int table[5] = {0, 2, 1, 3, 4};
    DWORD x = 0, y = 0;
    const unsigned long long total = (unsigned long long)width * height;
    unsigned long long done = 0;
    // Stores one pixel at the cursor and steps on, wrapping to the next line. The count is checked
    // before the copy, so an overlong run throws instead of writing below the last line.
    auto put = [&](const BYTE* px) {
        if (done >= total) {
            throw std::runtime_error("pixels past the image");
        }
        std::memcpy(&lines[y][size_t(x) * wide], px, wide);
        ++done;
        if (++x == width) {
            x = 0;
            ++y;
        }
    };
    for (;;) {
        int symbol;
        // Prefix codes: 0 is symbol 1 in mode 0 and symbol 0 in mode 1, 10 is the other of the
        // two, 110 is symbol 2, and 111 with two more bits gives 3 to 6.
        if (in.Bit() == 0) {
            symbol = mode == 0 ? 1 : 0;
        } else if (in.Bit() == 0) {
            symbol = mode == 0 ? 0 : 1;
        } else if (in.Bit() == 0) {
            symbol = 2;
        } else {
            symbol = 3 + int(in.Bits(2));
        }
        // Symbol 6 is an escape, not a run. A following 0 toggles the mode, and 111 ends the data,
        // so the full end code is eight 1-bits.
        if (symbol == 6) {
            if (in.Bit() == 0) {
                mode ^= 1;
                out.events.push_back({'M', 6, mode, 0, x, y});
                continue;
            }
            if (in.Bits(2) != 3) {
                throw std::runtime_error("bad end code");
            }
            // The last byte must be filled with 1-bits, and nothing may follow it. Both are
            // checked so that a wrong byte count from the encoder shows up even when the pixels
            // are right.
            while (in.Pos() % 8) {
                if (in.Bit() != 1) {
                    throw std::runtime_error("padding not 1-bits");
                }
            }
            if (in.Pos() != in.Size()) {
                throw std::runtime_error("data after the end code");
            }
            break;
        }
        if (symbol == 0) {
            out.events.push_back({'L', 0, -1, 1, x, y});
            BYTE px[4];
            for (int c = 0; c < wide; ++c) {
                // A literal is coded as a difference from the left pixel, component by component.
                // At the start of a line that neighbour is the fill value, not the end of the line
                // above.
                const BYTE left = at(y, long(x) - 1, c);
                // The widened fourth byte has no bits in the stream. Reading a difference for it
                // would put every later code out of step.
                if (unit == 3 && c == 3) {
                    px[c] = fill;
                    continue;
                }
                int magnitude = 0;
                bool negative = false;
                // Three bits pick the size class: 0 is no change, 1 is +1, 2 is -1. Classes 3 to 6
                // add a sign and extra bits for 2-3, 4-7, 8-15 and 16-47.
                const DWORD head = in.Bits(3);
                static const int kFirst[] = {0, 0, 0, 2, 4, 8, 16};
                static const int kExtra[] = {0, 0, 0, 1, 2, 3, 5};
                if (head == 0) {
                    magnitude = 0;
                } else if (head == 1 || head == 2) {
                    magnitude = 1;
                    negative = head == 2;
                } else if (head < 7) {
                    negative = in.Bit();
                    // For a difference of 6 the head is 4, the sign 0 and the two extra bits 10,
                    // giving 4 + 2.
                    magnitude = kFirst[head] + int(in.Bits(kExtra[head]));
                } else if (in.Bit() == 0) {
                    // Head 7 needs one more bit to choose between 48-79 with five extra bits and
                    // 80 upwards with six.
                    negative = in.Bit();
                    magnitude = 48 + int(in.Bits(5));
                } else {
                    negative = in.Bit();
                    magnitude = 80 + int(in.Bits(6));
                }
                // Six extra bits could reach 80 + 63 = 143, but byte arithmetic wraps at 256, so
                // no difference needs a magnitude over 128.
                if (magnitude > 128) {
                    throw std::runtime_error("magnitude above 128");
                }
                // The cast wraps modulo 256: left 0 with magnitude 56 and a negative sign gives
                // 200.
                px[c] = BYTE(left + (negative ? -magnitude : magnitude));
            }
            put(px);
            // After a literal the whole reference table is open again, so symbol 1 means its first
            // entry.
            flag = 0;
            continue;
        }
        // With the flag set, numbering starts at the second entry: symbol 1 is then position 2.
        // Symbol 5 with the flag set would be position 6, which the table does not have.
        const int position = symbol + flag;
        if (position > 5) {
            throw std::runtime_error("position above 5");
        }
        const int kind = table[position - 1];
        DWORD length;
        // Run lengths use a growing prefix. Two 0-bits mean length 1, and anything else pulls in a
        // third bit.
        const DWORD two = in.Bits(2);
        if (two == 0) {
            length = 1;
        } else {
            // The first two bits are not both 0 here, so this value is 2 to 7. Values 2 and 3 are
            // lengths 2 and 3, then 4 covers 4-5, 5 covers 6-9 and 6 covers 10-25.
            const DWORD three = two << 1 | in.Bit();
            static const DWORD kFirst3[] = {0, 0, 2, 3, 4, 6, 10};
            static const int kExtra3[] = {0, 0, 0, 0, 1, 2, 4};
            if (three < 7) {
                length = kFirst3[three] + in.Bits(kExtra3[three]);
            } else {
                // The long classes join without gaps: 26-33, 34-41, 42-49, 50-65, 66-97, 98-161,
                // 162-673 and 674-17,057. The last has 14 extra bits, and 674 + 16,383 = 17,057 is
                // the longest run one code can hold.
                static const DWORD kFirst6[] = {26, 34, 42, 50, 66, 98, 162, 674};
                static const int kExtra6[] = {3, 3, 3, 4, 5, 6, 9, 14};
                const DWORD t = in.Bits(3);
                length = kFirst6[t] + in.Bits(kExtra6[t]);
            }
        }
        out.events.push_back({'R', symbol, kind, length, x, y});
        // The left pixel is fetched once, because in a run of kind 0 each new pixel equals the one
        // before it.
        BYTE held[4];
        for (int c = 0; c < wide; ++c) {
            held[c] = at(y, long(x) - 1, c);
        }
        for (DWORD n = 0; n < length; ++n) {
            BYTE px[4];
            for (int c = 0; c < wide; ++c) {
                // The other kinds look up their neighbour anew for each pixel, so a run may copy
                // pixels that it wrote itself, for example one line further up.
                switch (kind) {
                case 0:
                    // A run can cross line ends. The first pixel of a line has no left neighbour
                    // and so becomes the fill value.
                    px[c] = x == 0 ? fill : held[c];
                    break;
                case 1:
                    px[c] = at(long(y) - 1, long(x) - 1, c);
                    break;
                case 2:
                    px[c] = at(long(y) - 1, long(x), c);
                    break;
                case 3:
                    px[c] = at(long(y) - 1, long(x) + 1, c);
                    break;
                default:
                    px[c] = unit == 1 ? at(y, long(x) - 8, c) : at(long(y) - 1, long(x) + 2, c);
                    break;
                }
            }
            // After the wrap the held pixel must become fill too. Otherwise the second pixel of
            // the new line would copy the colour that ended the line above.
            if (kind == 0 && x == 0) {
                std::memset(held, fill, sizeof held);
            }
            put(px);
        }
        // Moves the used kind to the front and shifts the ones before it back by one. With the
        // table at 0 2 1 3 4, position 3 picks kind 1 and leaves 1 0 2 3 4.
        for (int p = position - 1; p > 0; --p) {
            table[p] = table[p - 1];
        }
        table[0] = kind;
        // A run of exactly 17,057 may have stopped only because the code can hold no more, so the
        // same kind must stay available for the next run. After any other length it is excluded.
        flag = length % 17057 != 0 ? 1 : 0;
    }
    // An end code that comes too early would otherwise leave the zeros the lines were created with
    // and pass as picture data.
    if (done != total) {
        throw std::runtime_error("image incomplete");
    }
    // Copies the lines out in the source layout, dropping the fourth byte of widened 24-bit
    // pixels.
    for (DWORD j = 0; j < height; ++j) {
        for (DWORD i = 0; i < width; ++i) {
            for (int c = 0; c < unit; ++c) {
                out.pixels.push_back(lines[j][size_t(i) * wide + c]);
            }
        }
    }
    return out;
}

// Encodes through the line interface into one large buffer.
Bytes EncodeRle(const Bytes& pixels, DWORD width, DWORD height, DWORD bits) {
    RLEENCODER* e = rle_Create(width, height, bits);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. Hence also the separate early return.
    EXPECT_NE(e, nullptr);
    if (!e) {
        return {};
    }
    // Rows are packed with no padding, which matches both MakePicture and the pixels that
    // DecodeRle returns.
    const DWORD rowBytes = width * (bits / 8);
    // An 8-bit literal takes at most 2 + 11 = 13 bits, so two bytes for each source byte leave
    // room for noise. The 64 covers the end code and padding of tiny pictures.
    Bytes out(size_t(rowBytes) * height * 2 + 64);
    size_t used = 0;
    for (DWORD y = 0; y < height; ++y) {
        const int n = rle_EncodeLine(e, pixels.data() + size_t(y) * rowBytes, out.data() + used,
                                     DWORD(out.size() - used));
        EXPECT_GE(n, 0);
        used += size_t(n);
    }
    const int n = rle_Finish(e, out.data() + used, DWORD(out.size() - used));
    EXPECT_GE(n, 0);
    out.resize(used + size_t(n));
    return out;
}

// A bit string ("0110 1...", spaces ignored) padded with 1-bits to bytes.
Bytes FromBits(const std::string& text) {
    // For example "10 1110 1 01000 11111 111" has 20 bits and becomes 0xBA, 0x8F, 0xFF, the last
    // four bits being padding.
    Bytes out;
    int n = 0;
    BYTE cur = 0;
    for (char ch : text) {
        if (ch != '0' && ch != '1') {
            continue;
        }
        cur = BYTE(cur << 1 | (ch - '0'));
        if (++n == 8) {
            out.push_back(cur);
            n = 0;
            cur = 0;
        }
    }
    if (n) {
        // Moves the n leftover bits to the top and sets the 8 - n below them. The decoder rejects
        // padding with a 0 in it.
        out.push_back(BYTE((cur << (8 - n)) | (0xFF >> n)));
    }
    return out;
}

// Pictures that reach every reference kind: noise, flat stretches, lines
// copied from above, shifted by one either way, and patterns repeating
// every 8 bytes or 2 pixels.
Bytes MakePicture(DWORD width, DWORD height, int unit, unsigned seed) {
    // The standard fixes the output of this generator, so a seed gives the same picture on each
    // platform and a failure can be repeated.
    std::mt19937 rng(seed);
    Bytes p(size_t(width) * height * unit);
    auto px = [&](DWORD x, DWORD y) { return &p[(size_t(y) * width + x) * unit]; };
    for (DWORD y = 0; y < height; ++y) {
        // One style per line. Style 0 is plain noise, and styles that need a neighbour fall back
        // to noise where it lies outside the picture.
        const int style = int(rng() % 6);
        for (DWORD x = 0; x < width; ++x) {
            BYTE* d = px(x, y);
            for (int c = 0; c < unit; ++c) {
                BYTE v = BYTE(rng());
                switch (style) {
                case 1:
                    // About one byte in 16 breaks the copy, so runs of many lengths arise instead
                    // of one per line. In wider pixels each component breaks by itself.
                    v = x > 0 && rng() % 16 ? px(x - 1, y)[c] : v;
                    break; // flat
                case 2:
                    v = y > 0 && rng() % 16 ? px(x, y - 1)[c] : v;
                    break; // above
                case 3:
                    v = y > 0 && x > 0 ? px(x - 1, y - 1)[c] : v;
                    break; // above-left
                case 4:
                    v = y > 0 && x + 1 < width ? px(x + 1, y - 1)[c] : v;
                    break;
                case 5:
                    if (unit == 1) {
                        // The far reference differs by pixel size, as in the decoder: eight bytes
                        // left for 8-bit data, otherwise two pixels right on the line above.
                        v = x >= 8 ? px(x - 8, y)[c] : v;
                    } else {
                        v = y > 0 && x + 2 < width ? px(x + 2, y - 1)[c] : v;
                    }
                    break;
                default:
                    break;
                }
                d[c] = v;
            }
        }
    }
    return p;
}

class RleFormat : public SandboxTest {};

TEST_F(RleFormat, ZeroImageEncodesToTheKnownBytes) {
    const Bytes zero(200 * 100, 0);
    // Traced by hand: 0 is symbol 1 (left, fill 0), 111 111 selects the 674 class and fourteen
    // 1-bits add 16,383, which makes 17,057. The second run adds 2,269 to 674 for 2,943, and
    // together they are 200 x 100 = 20,000 pixels. Eight 1-bits and six of padding close the data.
    const Bytes expected = {0x7F, 0xFF, 0xFB, 0xF2, 0x37, 0x7F, 0xFF};
    EXPECT_EQ(EncodeRle(zero, 200, 100, 8), expected);
    // Decodes the expected bytes rather than the encoder's output, so the decoder itself is also
    // tested against a fixed stream.
    const Decoded d = DecodeRle(expected, 200, 100, 1);
    EXPECT_EQ(d.pixels, zero);
    // One chunk of 17,057 and one of 2,943, both symbol 1.
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].length, 17057u);
    EXPECT_EQ(d.events[1].length, 2943u);
    EXPECT_EQ(d.events[1].symbol, 1);
}

TEST_F(RleFormat, RandomPicturesRoundTrip) {
    struct Case {
        DWORD width, height, bits;
    };
    // The one-pixel-wide pictures have no left, above-left or above-right neighbour at all, so
    // nearly every reference there is the fill value.
    const Case cases[] = {{1, 5, 8},  {9, 7, 8},   {37, 23, 8},  {300, 40, 8},
                          {1, 4, 24}, {2, 9, 24},  {41, 19, 24}, {257, 31, 24},
                          {1, 3, 32}, {3, 11, 32}, {53, 17, 32}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const int unit = int(c.bits / 8);
        const Bytes picture = MakePicture(c.width, c.height, unit, seed++);
        const Bytes code = EncodeRle(picture, c.width, c.height, c.bits);
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        Decoded d;
        // Turns a decoder exception into a failure that carries the size from the trace above.
        ASSERT_NO_THROW(d = DecodeRle(code, c.width, c.height, unit));
        EXPECT_EQ(d.pixels, picture);
        // Every kind was used somewhere in the larger pictures.
        if (c.width * c.height > 500) {
            bool seen[5] = {};
            for (const Event& e : d.events) {
                // Literals have kind -1 and mode switches store a mode there, so only runs may
                // index the array.
                if (e.what == 'R') {
                    seen[e.kind] = true;
                }
            }
            for (bool s : seen) {
                EXPECT_TRUE(s);
            }
        }
    }
}

TEST_F(RleFormat, LiteralDifferencesWrapAndKeepTheSignAt128) {
    // One-pixel lines: the left neighbour is the fill value 0.
    struct Case {
        Bytes pixels;
        const char* bits;
    };
    // +128 and -128 give the same byte, so a round trip alone cannot tell them apart. Comparing
    // the exact bits pins the sign to that of the plain subtraction.
    const Case cases[] = {
        // 200 - 0 wraps to -56: 1110, negative, 56 - 48.
        {{200}, "10 1110 1 01000"},
        // 128 - 0 = 128: 1111, positive, 128 - 80.
        {{128}, "10 1111 0 110000"},
        // 72 - 200 = -128 (the second pixel of a line).
        {{200, 72}, "10 1110 1 01000  10 1111 1 110000"},
        // Magnitudes 1 and 0 have no sign bit.
        {{6, 7, 6}, "10 100 0 10  10 001  10 010"},
        {{3, 3}, "10 011 0 1  0 00"},
    };
    for (const Case& c : cases) {
        const DWORD width = DWORD(c.pixels.size());
        // The added bits are the end code: the five of symbol 6, then 111.
        const Bytes expected = FromBits(std::string(c.bits) + " 11111 111");
        EXPECT_EQ(EncodeRle(c.pixels, width, 1, 8), expected) << c.bits;
        EXPECT_EQ(DecodeRle(expected, width, 1, 1).pixels, c.pixels);
    }
}

TEST_F(RleFormat, EightLiteralsSwitchToModeOneAtTheLineEnd) {
    // Eight distinct values match no reference: eight literals in mode 0.
    Bytes p = {9, 20, 31, 42, 53, 64, 75, 86, /* second line */ 1, 100, 7, 50, 3, 90, 11, 70};
    const Bytes code = EncodeRle(p, 8, 2, 8);
    const Decoded d = DecodeRle(code, 8, 2, 1);
    EXPECT_EQ(d.pixels, p);
    // Stops the test before events 0 to 8 are indexed if the decoder found fewer.
    ASSERT_GE(d.events.size(), 9u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(d.events[i].what, 'L');
    }
    EXPECT_EQ(d.events[8].what, 'M');
    EXPECT_EQ(d.events[8].kind, 1); // now in mode 1
    EXPECT_EQ(d.events[8].y, 1u);
    // Seven literals are not enough.
    Bytes seven = {9, 20, 31, 42, 53, 64, 75, 1, 100, 7, 50, 3, 90, 11};
    for (const Event& e : DecodeRle(EncodeRle(seven, 7, 2, 8), 7, 2, 1).events) {
        EXPECT_NE(e.what, 'M');
    }
}

TEST_F(RleFormat, SingleColourPictureIsOneLiteralAndTwoRuns) {
    const DWORD w = 150, h = 300;
    Bytes p;
    // 150 x 300 pixels leave 150 x 299 = 44,850 after the first line: two chunks of 17,057 and one
    // of 10,736. With the literal and the first run that makes five events.
    for (DWORD i = 0; i < w * h; ++i) {
        p.insert(p.end(), {10, 20, 30});
    }
    const Decoded d = DecodeRle(EncodeRle(p, w, h, 24), w, h, 3);
    EXPECT_EQ(d.pixels, p);
    // Literal, the rest of the first line (kind 0), then the pixel above
    // (position 2 shifted down to symbol 1) in chunks of 17,057.
    ASSERT_EQ(d.events.size(), 5u);
    EXPECT_EQ(d.events[0].what, 'L');
    EXPECT_EQ(d.events[1].kind, 0);
    EXPECT_EQ(d.events[1].length, w - 1);
    DWORD rest = 0;
    for (size_t i = 2; i < d.events.size(); ++i) {
        EXPECT_EQ(d.events[i].kind, 2);
        // The first of these runs is position 2 less the flag set by the 149-pixel run. The later
        // ones are symbol 1 because the kind is now at the front and a full chunk clears the flag.
        EXPECT_EQ(d.events[i].symbol, 1);
        rest += d.events[i].length;
    }
    EXPECT_EQ(rest, w * (h - 1));
    EXPECT_EQ(d.events[2].length, 17057u);
}

TEST_F(RleFormat, RunOfExactlyTheChunkLengthClearsTheFlag) {
    // Line 1 is 3s ending in a 5; line 2 runs 17,057 zeros (kind 0) and
    // then copies the 5 above (kind 2, position 2): with the flag clear the
    // symbol is 2, not 1.
    const DWORD w = 17058;
    Bytes p(size_t(w) * 2, 0);
    std::fill(p.begin(), p.begin() + w, BYTE(3));
    p[w - 1] = 5;
    p[2 * size_t(w) - 1] = 5;
    const Decoded d = DecodeRle(EncodeRle(p, w, 2, 8), w, 2, 1);
    EXPECT_EQ(d.pixels, p);
    const Event& last = d.events.back();
    EXPECT_EQ(last.what, 'R');
    EXPECT_EQ(last.kind, 2);
    // The table still starts 0, 2 when the last pixel is coded. An encoder that kept the flag set
    // would write symbol 1, which the decoder would read as another copy from the left.
    EXPECT_EQ(last.symbol, 2);
    EXPECT_EQ(d.events[d.events.size() - 2].length, 17057u);
}

TEST_F(RleFormat, LineLimitsAndFailures) {
    // 16,379 pixels of 24 bits need 65,516 + 20 bytes of line buffer.
    EXPECT_EQ(rle_Create(16379, 1, 24), nullptr);
    RLEENCODER* e = rle_Create(16378, 1, 24);
    ASSERT_NE(e, nullptr);
    rle_Free(e);
    e = rle_Create(65515, 1, 8);
    EXPECT_NE(e, nullptr);
    rle_Free(e);
    EXPECT_EQ(rle_Create(65516, 1, 8), nullptr);
    EXPECT_EQ(rle_Create(10, 1, 16), nullptr);

    // Lines past the height fail; so does every line after a full output.
    const Bytes row(10, 7);
    Bytes out(64);
    e = rle_Create(10, 1, 8);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(rle_EncodeLine(e, row.data(), out.data(), 64), 0);
    // The picture has one line, so a second one is refused although the output has room.
    EXPECT_EQ(rle_EncodeLine(e, row.data(), out.data(), 64), -1);
    rle_Free(e);
    e = rle_Create(10, 0, 8);
    Bytes noise = {1, 50, 9, 200, 3, 77, 31, 140, 90, 11};
    EXPECT_EQ(rle_EncodeLine(e, noise.data(), out.data(), 1), -1);
    // Ample room does not help after the failed call: the encoder is expected to keep refusing,
    // and so is the finish.
    EXPECT_EQ(rle_EncodeLine(e, noise.data(), out.data(), 64), -1);
    EXPECT_EQ(rle_Finish(e, out.data(), 64), -1);
}

// --- The choice and img_Encode

struct Image {
    // Owns the storage that the request points into.
    Bytes pixels;
    BYTE type;
    DWORD size;
    BYTE compression = IMG_CODE_NONE;
    Bytes palette;
    IMAGEREQUEST request{};
};

// Pixels, type and palette must be set first, because size and palette pointer are taken from them
// here. The request is wiped, so fields a test changes come after this call. It then points into
// the Image, which must not be copied, moved or given a longer palette while the request is in
// use.
void Prepare(Image& im, WORD width, WORD height, BYTE bits, BYTE preference, TMPFILE* file) {
    // Taken from the pixel vector and not from width, height and depth, so a test can pair any
    // format with any data size.
    im.size = DWORD(im.pixels.size());
    IMAGEREQUEST& r = im.request;
    r = IMAGEREQUEST{};
    r.compressible = 1;
    r.bitsPerPixel = bits;
    r.width = width;
    r.height = height;
    r.compressionOut = &im.compression;
    r.preference = preference;
    r.imageType = &im.type;
    r.dataSize = &im.size;
    r.tempFile = file;
    r.sourceKind = 2;
    r.rop = 0xCC;
    // An empty palette is passed as null with a count of 0.
    r.palette = im.palette.empty() ? nullptr : im.palette.data();
    r.paletteCount = DWORD(im.palette.size());
    r.paletteBytes = WORD(im.palette.size());
    r.paletteDepth = 8;
}

class ImageEncoding : public SandboxTest {
  protected:
    void SetUp() override {
        // The sandbox is set up before the temporary file exists and torn down after it is gone.
        SandboxTest::SetUp();
        ASSERT_EQ(tmp_Init(&file_, FALSE, nullptr), 0);
    }
    void TearDown() override {
        // Many tests never make the encoder open the file, and then there is nothing to delete.
        if (file_.file != INVALID_HANDLE_VALUE) {
            tmp_Delete(&file_);
        }
        SandboxTest::TearDown();
    }
    TMPFILE file_{};
};

TEST_F(ImageEncoding, ChoiceFollowsPreferenceAndEligibility) {
    struct Case {
        BYTE preference, type, bits, sourceKind;
        DWORD rop;
        BYTE code;
    };
    // Preference 8 takes run-length for 8 and 24 bits. Preference 4 takes JPEG where the image
    // qualifies and run-length otherwise. One-bit images go to an outside encoder under 4, 6, 7
    // and 8, with a code of its own for 6.
    const Case cases[] = {
        {8, IMG_TYPE_RGB, 24, 2, 0xCC, IMG_CODE_RLE},
        {8, IMG_TYPE_INDEXED_COLOR, 8, 2, 0xCC, IMG_CODE_RLE},
        {8, IMG_TYPE_INDEXED_COLOR, 4, 2, 0xCC, IMG_CODE_NONE},
        {8, IMG_TYPE_INDEXED_COLOR, 1, 2, 0xCC, IMG_CODE_EXTERNAL},
        {4, IMG_TYPE_RGB, 24, 2, 0xCC, IMG_CODE_JPEG},
        {4, IMG_TYPE_INDEXED_GRAY, 8, 2, 0xCC, IMG_CODE_JPEG},
        {4, IMG_TYPE_INDEXED_COLOR, 8, 2, 0xCC, IMG_CODE_RLE}, // no JPEG of colour palettes
        {4, IMG_TYPE_RGB, 24, 2, 0x66, IMG_CODE_RLE},          // JPEG only for source copy
        {4, IMG_TYPE_GRAY, 8, 3, 0xCC, IMG_CODE_RLE},
        {4, IMG_TYPE_INDEXED_GRAY, 1, 2, 0xCC, IMG_CODE_EXTERNAL},
        {7, IMG_TYPE_RGB, 24, 2, 0xCC, IMG_CODE_NONE},
        {7, IMG_TYPE_INDEXED_GRAY, 1, 2, 0xCC, IMG_CODE_EXTERNAL},
        {6, IMG_TYPE_INDEXED_GRAY, 1, 2, 0xCC, IMG_CODE_EXTERNAL2},
        {1, IMG_TYPE_RGB, 24, 2, 0xCC, IMG_CODE_NONE},
        {5, IMG_TYPE_RGB, 24, 2, 0xCC, IMG_CODE_NONE},
    };
    for (const Case& c : cases) {
        Image im;
        // The size is 3,000 bytes whatever the depth in the case, so the 1,024-byte minimum never
        // decides the outcome in this loop.
        im.pixels.assign(3000, 0);
        im.type = c.type;
        Prepare(im, 1000, 1, c.bits, c.preference, &file_);
        im.request.sourceKind = c.sourceKind;
        im.request.rop = c.rop;
        BYTE code = 0;
        ASSERT_EQ(img_ChooseEncoding(&im.request, im.pixels.data(), &code), 0);
        // The casts make the message show numbers, since a BYTE would be printed as a character.
        EXPECT_EQ(code, c.code) << int(c.preference) << " " << int(c.type) << " " << int(c.bits);
    }
    // Not compressible, or under 1,024 bytes: nothing.
    Image im;
    im.pixels.assign(1023, 0);
    im.type = IMG_TYPE_GRAY;
    Prepare(im, 1023, 1, 8, 8, &file_);
    BYTE code = 0;
    img_ChooseEncoding(&im.request, im.pixels.data(), &code);
    EXPECT_EQ(code, IMG_CODE_NONE);
}

TEST_F(ImageEncoding, RunLengthReplacesThePixelsFromOneThousandTwentyFourBytes) {
    // One size on each side of the threshold, with the same all-zero content, so only the size can
    // explain the different results.
    for (DWORD width : {1023u, 1024u}) {
        Image im;
        im.pixels.assign(width, 0);
        im.type = IMG_TYPE_GRAY;
        Prepare(im, WORD(width), 1, 8, IMG_CODE_RLE, &file_);
        const int result = img_Encode(&im.request, im.pixels.data());
        if (width == 1023) {
            EXPECT_EQ(result, IMG_UNCOMPRESSED);
            EXPECT_EQ(im.size, 1023u);
            EXPECT_EQ(im.compression, IMG_CODE_NONE);
        } else {
            EXPECT_EQ(result, IMG_COMPRESSED);
            EXPECT_EQ(im.compression, IMG_CODE_RLE);
            // The code is written over the front of the pixel buffer and the size is lowered to
            // match. Bytes after that are not part of the result.
            const Bytes code(im.pixels.begin(), im.pixels.begin() + im.size);
            EXPECT_EQ(DecodeRle(code, width, 1, 1).pixels, Bytes(width, 0));
        }
    }
}

TEST_F(ImageEncoding, RunLengthOfNoiseStaysUncompressed) {
    Image im;
    std::mt19937 rng(7);
    // In noise most differences need 10 or 11 bits for each byte, so the code comes out larger
    // than the pixels.
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        im.pixels.push_back(BYTE(rng()));
    }
    const Bytes before = im.pixels;
    im.type = IMG_TYPE_RGB;
    Prepare(im, 64, 64, 24, IMG_CODE_RLE, &file_);
    // The step reports that it gained nothing, and img_Encode turns this into a plain uncompressed
    // result. The second call also shows that the first left the request usable.
    EXPECT_EQ(img_EncodeRle(&im.request, im.pixels.data()), IMG_ENC_NOT_SMALLER);
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_UNCOMPRESSED);
    EXPECT_EQ(im.pixels, before);
    EXPECT_EQ(im.size, before.size());
    EXPECT_EQ(im.compression, IMG_CODE_NONE);
}

TEST_F(ImageEncoding, RunLengthGoesThroughTheTemporaryFileWhenMemoryIsShort) {
    const WORD w = 120, h = 50;
    Image im;
    im.pixels = MakePicture(w, h, 3, 42);
    for (size_t i = 0; i < im.pixels.size() / 2; ++i) {
        im.pixels[i] = 0x40; // a flat half so that the whole is smaller
    }
    // Copied after the flat half is written, as the encoder replaces the pixels in place.
    const Bytes before = im.pixels;
    im.type = IMG_TYPE_RGB;
    Prepare(im, w, h, 24, IMG_CODE_RLE, &file_);
    // The encoder's two blocks, then the raw-size buffer fails.
    FailNthAllocation(3);
    ASSERT_EQ(img_EncodeRle(&im.request, im.pixels.data()), IMG_ENC_DONE);
    // An open file proves that the fallback ran, since the fixture only initialises it.
    EXPECT_EQ(tmp_IsOpen(&file_), 1);
    EXPECT_EQ(im.compression, IMG_CODE_RLE);
    const Bytes code(im.pixels.begin(), im.pixels.begin() + im.size);
    EXPECT_EQ(DecodeRle(code, w, h, 3).pixels, before);
    // The same bytes as through memory.
    EXPECT_EQ(code, EncodeRle(before, w, h, 24));
}

// --- JPEG

struct JpegPicture {
    int width = 0, height = 0, components = 0;
    Bytes pixels;
    std::vector<std::vector<int>> quantTables; // in zigzag order, as stored
};

// Lets libjpeg decode the pixels, then walks the segments by hand, because the tables are to be
// checked as they stand in the data.
JpegPicture DecodeJpeg(const BYTE* data, size_t size) {
    JpegPicture out;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    // Some libjpeg releases declare this parameter without const, although the source is only
    // read.
    jpeg_mem_src(&d, const_cast<BYTE*>(data), size);
    if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        // The empty picture has width 0 and no components, so the assertions of the callers fail
        // on it.
        return out;
    }
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.components = d.output_components;
    out.pixels.resize(size_t(out.width) * out.height * out.components);
    // Each read of one row advances output_scanline, which also gives the offset of the next row.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out.pixels[size_t(d.output_scanline) * out.width * out.components];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // The quantisation tables straight from the DQT segments.
    for (size_t i = 2; i + 4 <= size;) {
        if (data[i] != 0xFF) {
            break;
        }
        const int marker = data[i + 1];
        const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
        if (marker == 0xDB) {
            // A segment may hold several tables, each one byte of precision and number followed by
            // 64 values. One table gives length 67 and two give 132.
            for (size_t p = i + 4; p + 65 <= i + 2 + length; p += 65) {
                EXPECT_EQ(data[p] >> 4, 0) << "8-bit tables only";
                out.quantTables.emplace_back(data + p + 1, data + p + 65);
            }
        }
        // Compressed data follows the scan header and is not divided into segments with lengths,
        // so the walk has to stop.
        if (marker == 0xDA) {
            break;
        }
        i += 2 + length;
    }
    return out;
}

// Signal-to-noise ratio in decibels over all bytes, for two pictures of equal size. A mean squared
// error of 1 gives about 48, and the limit of 35 used below allows about 20.6, or 4.5 levels per
// byte.
double Psnr(const Bytes& a, const Bytes& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    const double mse = se / double(a.size());
    // Identical pictures would divide by zero, so they get a fixed high value.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A smooth colour field with a little noise, bytes blue, green, red.
Bytes SmoothField(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes p;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // One noise value is shared by the three components. It changes mostly brightness and
            // hardly touches the colour difference channels.
            const int noise = int(rng() % 5) - 2;
            const int r = 40 + 170 * x / w + noise;
            const int g = 30 + 180 * y / h + noise;
            const int b = 128 + int(90 * std::sin(x * 0.05 + y * 0.03)) + noise;
            p.push_back(BYTE(std::clamp(b, 0, 255)));
            p.push_back(BYTE(std::clamp(g, 0, 255)));
            p.push_back(BYTE(std::clamp(r, 0, 255)));
        }
    }
    return p;
}

// The quality-83 tables from the standard luminance and chrominance tables,
// in natural order; scaled by (200 - 2 * 83) / 100, rounded, 1..255.
std::vector<int> Quality83(const int base[64]) {
    std::vector<int> t(64);
    for (int i = 0; i < 64; ++i) {
        // The factor 34 is 200 - 2 x 83. A base value of 16 gives (544 + 50) / 100 = 5 and 99
        // gives 34. The lower limit keeps zero, which is no valid divisor, out of the table.
        t[i] = std::clamp((base[i] * 34 + 50) / 100, 1, 255);
    }
    return t;
}

const int kStdLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
const int kStdChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

std::vector<int> Natural(const std::vector<int>& zigzag) {
    std::vector<int> t(64);
    for (int i = 0; i < 64; ++i) {
        // Entry i of the zigzag list names the natural index of the i-th stored value: the third
        // stored value goes to index 8, the start of the second row.
        t[kZigzag[i]] = zigzag[i];
    }
    return t;
}

TEST_F(ImageEncoding, JpegOfColourDecodesCloseToTheSourceWithQuality83Tables) {
    const int w = 160, h = 120;
    Image im;
    im.pixels = SmoothField(w, h, 3);
    // The JPEG replaces the pixels in place, so the comparison needs a copy made beforehand.
    const Bytes source = im.pixels;
    im.type = IMG_TYPE_RGB;
    Prepare(im, w, h, 24, IMG_CODE_JPEG, &file_);
    ASSERT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_COMPRESSED);
    EXPECT_EQ(im.type, IMG_TYPE_JPEG);
    EXPECT_EQ(im.compression, IMG_CODE_JPEG);
    EXPECT_LT(im.size, source.size());
    const JpegPicture pic = DecodeJpeg(im.pixels.data(), im.size);
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    ASSERT_EQ(pic.components, 3);
    Bytes rgb; // the source in red, green, blue order
    for (size_t i = 0; i < source.size(); i += 3) {
        // libjpeg returns red first while the source has blue first. Without the swap the ratio
        // would compare red with blue.
        rgb.insert(rgb.end(), {source[i + 2], source[i + 1], source[i]});
    }
    EXPECT_GE(Psnr(pic.pixels, rgb), 35.0);
    // One table for luminance and one shared by both colour difference components.
    ASSERT_EQ(pic.quantTables.size(), 2u);
    EXPECT_EQ(Natural(pic.quantTables[0]), Quality83(kStdLuminance));
    EXPECT_EQ(Natural(pic.quantTables[1]), Quality83(kStdChrominance));
}

TEST_F(ImageEncoding, JpegOfGreyHoldsPlainGreyFromInvertedData) {
    const int w = 128, h = 96;
    // The two types reach the same picture by different routes: grey data is inverted directly,
    // and indexed grey goes through the palette. With v = 40, the stored byte is 215 in the first
    // case and index 40 with palette entry 215 in the second, and the JPEG must hold 40 for both.
    for (BYTE type : {BYTE(IMG_TYPE_GRAY), BYTE(IMG_TYPE_INDEXED_GRAY)}) {
        Image im;
        const Bytes field = SmoothField(w, h, 5);
        Bytes plain; // the grey picture the JPEG must hold
        for (size_t i = 0; i < field.size(); i += 3) {
            // The green component alone serves as a smooth grey field.
            plain.push_back(field[i + 1]);
        }
        if (type == IMG_TYPE_GRAY) {
            for (BYTE v : plain) {
                im.pixels.push_back(BYTE(255 - v)); // inverted grey
            }
        } else {
            // Index v names entry v of a palette of inverted grey values.
            for (int i = 0; i < 256; ++i) {
                im.palette.push_back(BYTE(255 - i));
            }
            im.pixels = plain;
        }
        im.type = type;
        Prepare(im, w, h, 8, IMG_CODE_JPEG, &file_);
        ASSERT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_COMPRESSED);
        const JpegPicture pic = DecodeJpeg(im.pixels.data(), im.size);
        ASSERT_EQ(pic.components, 1);
        EXPECT_GE(Psnr(pic.pixels, plain), 35.0);
        // A single component needs no chrominance table.
        ASSERT_EQ(pic.quantTables.size(), 1u);
        EXPECT_EQ(Natural(pic.quantTables[0]), Quality83(kStdLuminance));
    }
}

TEST_F(ImageEncoding, JpegThatIsNotSmallerLeavesInvertedGreyAsItWas) {
    // One line of black and white noise: every block is all high
    // frequencies, and seven of its eight rows are padding.
    Image im;
    std::mt19937 rng(11);
    // 1,024 bytes is the smallest size for which encoding is tried, so the result comes from the
    // JPEG being too large and not from the size limit.
    for (int i = 0; i < 1024; ++i) {
        im.pixels.push_back(rng() & 1 ? 255 : 0);
    }
    const Bytes before = im.pixels;
    im.type = IMG_TYPE_GRAY;
    Prepare(im, 1024, 1, 8, IMG_CODE_JPEG, &file_);
    EXPECT_EQ(img_EncodeJpeg(&im.request, im.pixels.data()), IMG_ENC_NOT_SMALLER);
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_UNCOMPRESSED);
    // Plain grey has to be made from the inverted data for the JPEG, so an attempt that is given
    // up must still leave the source values.
    EXPECT_EQ(im.pixels, before);
    EXPECT_EQ(im.type, IMG_TYPE_GRAY);
    EXPECT_EQ(im.size, before.size());
    EXPECT_EQ(im.compression, IMG_CODE_NONE);
}

TEST_F(ImageEncoding, JpegLibraryErrorReturnsAndLeavesTheImage) {
    // Wider than the library's 65,500 pixels: it refuses the image.
    Image im;
    // The width still fits the 16-bit field of the request, so it is the library that sets the
    // limit here.
    im.pixels.assign(65501, 9);
    im.type = IMG_TYPE_GRAY;
    Prepare(im, 65501, 1, 8, IMG_CODE_JPEG, &file_);
    // A library error must come back as a return value. libjpeg's standard handler would end the
    // process instead.
    EXPECT_EQ(img_EncodeJpeg(&im.request, im.pixels.data()), IMG_ENC_NO_START);
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_UNCOMPRESSED);
    EXPECT_EQ(im.pixels, Bytes(65501, 9));
    EXPECT_EQ(im.type, IMG_TYPE_GRAY);
}

TEST_F(ImageEncoding, JpegWriteFailureSurfacesAsReadBackFailure) {
    // Large enough for the JPEG to take more than one write, which the fault below needs.
    const int w = 400, h = 300;
    Image im;
    im.pixels = SmoothField(w, h, 8);
    const Bytes before = im.pixels;
    im.type = IMG_TYPE_RGB;
    Prepare(im, w, h, 24, IMG_CODE_JPEG, &file_);
    // The file is created before the fault is set, so that the fault can only concern the image
    // data.
    ASSERT_EQ(tmp_Create(&file_), 0);
    // The second block fails; the user cancels the retry.
    FailNthWrite(ERROR_DISK_FULL, 2);
    PushMessageBoxAnswer(IDCANCEL);
    // The answer is a failure and not merely uncompressed, unlike the cases where encoding brings
    // no gain.
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_FAILED);
    // The faults and queued answers have to go before the second encoding, which is expected to
    // succeed.
    ClearFileFaults();
    ClearMessageBoxes();
    // Nothing partial replaced the pixels.
    EXPECT_EQ(im.pixels, before);
    EXPECT_EQ(im.type, IMG_TYPE_RGB);
    EXPECT_EQ(im.compression, IMG_CODE_NONE);
    // The next image gets a new file and compresses.
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_COMPRESSED);
}

// --- The outside encoder

struct FakeEncoder {
    // The size the write callback reports and the number of bytes finish fills in.
    DWORD encodedSize = 0;
    int failAt = 0; // 1 begin, 2 write, 3 finish
    // Names are recorded before the result is returned, so a call that fails is listed too.
    std::vector<std::string> calls;
    DWORD mode = 0, rowBytes = 0;
};

IMAGEENCODER MakeEncoder(FakeEncoder& f) {
    // The callbacks capture nothing and find their state through the user pointer, so the
    // FakeEncoder must outlive the IMAGEENCODER.
    IMAGEENCODER e{};
    e.user = &f;
    e.begin = [](void* u, DWORD mode, DWORD, DWORD, DWORD rowBytes) {
        auto* f = static_cast<FakeEncoder*>(u);
        f->calls.push_back("begin");
        f->mode = mode;
        f->rowBytes = rowBytes;
        return f->failAt == 1 ? 1 : 0;
    };
    e.write = [](void* u, const BYTE*, DWORD, DWORD* size) {
        auto* f = static_cast<FakeEncoder*>(u);
        f->calls.push_back("write");
        *size = f->encodedSize;
        return f->failAt == 2 ? 1 : 0;
    };
    e.finish = [](void* u, BYTE* dst) {
        auto* f = static_cast<FakeEncoder*>(u);
        f->calls.push_back("finish");
        // Writes even when finish is about to fail. That is the case in which the caller can no
        // longer offer the original pixels.
        std::memset(dst, 0xEE, f->encodedSize);
        return f->failAt == 3 ? 1 : 0;
    };
    e.end = [](void* u) {
        static_cast<FakeEncoder*>(u)->calls.push_back("end");
        return 0;
    };
    return e;
}

TEST_F(ImageEncoding, OutsideEncoderContract) {
    struct Case {
        BYTE preference;
        DWORD encodedSize;
        int failAt;
        int result;
        BYTE code;
        std::vector<std::string> calls;
    };
    // End must follow each begin that succeeded, whatever happens next, and must not follow one
    // that failed. Finish is called only when the reported size is smaller than the pixels.
    const Case cases[] = {
        {7, 100, 0, IMG_COMPRESSED, IMG_CODE_EXTERNAL, {"begin", "write", "finish", "end"}},
        {6, 100, 0, IMG_COMPRESSED, IMG_CODE_EXTERNAL2, {"begin", "write", "finish", "end"}},
        // Larger than the pixels: not used, and not reported as compressed.
        {7, 5000, 0, IMG_UNCOMPRESSED, IMG_CODE_NONE, {"begin", "write", "end"}},
        {7, 100, 1, IMG_UNCOMPRESSED, IMG_CODE_NONE, {"begin"}},
        {7, 100, 2, IMG_UNCOMPRESSED, IMG_CODE_NONE, {"begin", "write", "end"}},
        // A failed finish may have written over the pixels.
        {7, 100, 3, IMG_FAILED, IMG_CODE_NONE, {"begin", "write", "finish", "end"}},
    };
    for (const Case& c : cases) {
        FakeEncoder fake;
        fake.encodedSize = c.encodedSize;
        fake.failAt = c.failAt;
        IMAGEENCODER enc = MakeEncoder(fake);
        Image im;
        // 1,000 one-bit pixels make 125 bytes a row, and 32 rows make the 4,000 bytes that the
        // encoded size is held against.
        im.pixels.assign(125 * 32, 0x5A); // 1,000 x 32 one-bit pixels
        im.palette = {0, 255};
        im.type = IMG_TYPE_INDEXED_GRAY;
        Prepare(im, 1000, 32, 1, c.preference, &file_);
        im.request.externalEncoder = &enc;
        EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), c.result);
        EXPECT_EQ(im.compression, c.code);
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(fake.rowBytes, 125u);
        // The two outside codes use the same callbacks and differ for the encoder only in this
        // mode: 1 for preference 7, 2 for preference 6.
        EXPECT_EQ(fake.mode, c.preference == 7 ? 1u : 2u);
        // The size changes on success only. Even after a failed finish it stays at 4,000.
        EXPECT_EQ(im.size, c.result == IMG_COMPRESSED ? c.encodedSize : 4000u);
    }
    // Without an encoder nothing happens.
    Image im;
    im.pixels.assign(4000, 1);
    im.type = IMG_TYPE_INDEXED_GRAY;
    // Prepare clears the request, so the encoder pointer is null here although the preference asks
    // for one.
    Prepare(im, 1000, 32, 1, 7, &file_);
    EXPECT_EQ(img_Encode(&im.request, im.pixels.data()), IMG_UNCOMPRESSED);
}

TEST_F(ImageEncoding, GreyRemapping) {
    Image im;
    im.palette = {0, 10, 200, 255};
    im.pixels = {3, 2, 1, 0, 9, 255};
    im.type = IMG_TYPE_INDEXED_GRAY;
    Prepare(im, 6, 1, 8, 1, &file_);
    // Each entry becomes 255 minus itself, in the caller's own palette, since the request points
    // at it. The last remapping below reads these changed values.
    ASSERT_EQ(img_RemapGray(&im.request, IMG_REMAP_PALETTE, im.pixels.data()), 0);
    EXPECT_EQ(im.palette, (Bytes{255, 245, 55, 0}));
    ASSERT_EQ(img_RemapGray(&im.request, IMG_REMAP_PIXELS, im.pixels.data()), 0);
    // Here the bytes are inverted as grey values, without the palette: 9 becomes 246.
    EXPECT_EQ(im.pixels, (Bytes{252, 253, 254, 255, 246, 0}));
    // Indices past the palette read as 0, never past its end.
    im.pixels = {3, 2, 1, 0, 9, 255};
    ASSERT_EQ(img_RemapGray(&im.request, IMG_REMAP_INDEXED, im.pixels.data()), 0);
    // Index 2 gives 55, the inverted 200. Indices 9 and 255 lie past the four entries and give 0.
    EXPECT_EQ(im.pixels, (Bytes{0, 55, 245, 255, 0, 0}));
    EXPECT_EQ(img_RemapGray(&im.request, 4, im.pixels.data()), -1);
    EXPECT_EQ(img_RemapGray(nullptr, 1, im.pixels.data()), -1);
}

// --- Rotation and the scaler

TEST(ImageRotation, QuarterTurnsMatchTheirReferences) {
    struct Case {
        DWORD width, height, bits, alignment, padding;
    };
    // The padded sources check that bytes after the last pixel of a row do not leak into the
    // result, and the aligned cases check the gap at the end of output rows.
    const Case cases[] = {{1, 1, 8, 1, 0},    {5, 3, 8, 4, 3},  {3, 7, 16, 1, 1},
                          {65, 66, 24, 1, 0}, {9, 4, 24, 4, 2}, {4, 9, 32, 8, 0}};
    // One buffer serves all cases in both directions, so contents left from an earlier turn must
    // not show in a later one.
    ROTATEBUFFER* buffer = img_CreateRotateBuffer();
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        const DWORD unit = c.bits / 8;
        const DWORD sourceRow = c.width * unit + c.padding;
        Bytes src(size_t(sourceRow) * c.height);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = BYTE(i * 7 + 3);
        }
        // A turned row holds as many pixels as the source has lines, rounded up to the alignment:
        // 3 bytes aligned to 4 take 4.
        const DWORD rowBytes = (c.height * unit + c.alignment - 1) / c.alignment * c.alignment;
        for (bool clockwise : {true, false}) {
            BYTE* out = nullptr;
            const int r = clockwise
                              ? img_Rotate(buffer, c.width, c.height, sourceRow, c.bits, src.data(),
                                           c.alignment, &out)
                              : img_RotateAnticlockwise(buffer, c.width, c.height, sourceRow,
                                                        c.bits, src.data(), c.alignment, &out);
            ASSERT_EQ(r, 0);
            // The result lies in the buffer itself, so the next turn writes over it and the caller
            // has nothing of its own to free.
            ASSERT_EQ(out, buffer->buffer);
            // Starts at zero and is compared in full, so the alignment bytes must be zero as well.
            Bytes expected(size_t(rowBytes) * c.width, 0);
            for (DWORD j = 0; j < c.height; ++j) {
                for (DWORD i = 0; i < c.width; ++i) {
                    // Clockwise, the lower left source pixel lands at the top left. Anticlockwise,
                    // the upper right one does. In the 5 x 3 case these are (0, 2) and (4, 0).
                    const DWORD row = clockwise ? i : c.width - 1 - i;
                    const DWORD column = clockwise ? c.height - 1 - j : j;
                    std::memcpy(&expected[size_t(row) * rowBytes + column * unit],
                                &src[size_t(j) * sourceRow + i * unit], unit);
                }
            }
            EXPECT_EQ(Bytes(out, out + expected.size()), expected)
                << c.width << "x" << c.height << "x" << c.bits << (clockwise ? " cw" : " acw");
        }
    }
    // The buffer grows and never shrinks.
    const DWORD size = buffer->size;
    BYTE* held = buffer->buffer;
    const Bytes small(4, 1);
    BYTE* out = nullptr;
    // A 2 x 2 turn needs far less than the cases above, so neither the size nor the address may
    // change.
    ASSERT_EQ(img_Rotate(buffer, 2, 2, 2, 8, small.data(), 1, &out), 0);
    EXPECT_EQ(buffer->size, size);
    EXPECT_EQ(buffer->buffer, held);
    // Refusals.
    EXPECT_EQ(img_Rotate(buffer, 2, 2, 2, 12, small.data(), 1, &out), 1);
    EXPECT_EQ(img_Rotate(buffer, 2, 2, 1, 8, small.data(), 1, &out), 1);
    EXPECT_EQ(img_Rotate(buffer, 2, 2, 2, 8, small.data(), 0, &out), 1);
    EXPECT_EQ(img_Rotate(nullptr, 2, 2, 2, 8, small.data(), 1, &out), 1);
    EXPECT_EQ(img_Rotate(buffer, 65535, 65535, 65535 * 4, 32, small.data(), 1, &out), 1)
        << "more than 4 GiB";
    img_FreeRotateBuffer(buffer);
}

// Area averaging with exact overlaps, across and then down, each pass
// rounded to nearest.
Bytes ReferenceScale(const Bytes& src, DWORD w, DWORD h, DWORD ow, DWORD oh, DWORD unit) {
    // Output k covers the source from k * n / m to (k + 1) * n / m. Reducing 9 to 6, output 1
    // covers 1.5 to 3: half of pixel 1 and all of pixel 2, divided by 1.5.
    auto mean = [](DWORD n, DWORD m, DWORD k, const std::function<double(DWORD)>& at) {
        const double a = double(k) * n / m, b = double(k + 1) * n / m;
        double sum = 0, total = 0;
        for (DWORD i = DWORD(a); double(i) < b; ++i) {
            const double weight = std::min(b, double(i + 1)) - std::max(a, double(i));
            sum += weight * at(i);
            total += weight;
        }
        return std::floor(sum / total + 0.5);
    };
    // Held as double but already rounded to whole values. Averaging down first, or rounding only
    // once, could give results that differ by one.
    std::vector<double> across(size_t(ow) * h * unit);
    for (DWORD y = 0; y < h; ++y) {
        for (DWORD x = 0; x < ow; ++x) {
            for (DWORD c = 0; c < unit; ++c) {
                across[(size_t(y) * ow + x) * unit + c] = mean(
                    w, ow, x, [&](DWORD i) { return double(src[(size_t(y) * w + i) * unit + c]); });
            }
        }
    }
    Bytes out(size_t(ow) * oh * unit);
    for (DWORD y = 0; y < oh; ++y) {
        // The second pass needs no pixel structure, as each byte column is averaged by itself.
        for (DWORD x = 0; x < ow * unit; ++x) {
            out[size_t(y) * ow * unit + x] =
                BYTE(mean(h, oh, y, [&](DWORD i) { return across[size_t(i) * ow * unit + x]; }));
        }
    }
    return out;
}

TEST(ImageScaler, ReducesRowsByAreaAverages) {
    struct Case {
        DWORD w, h, ow, oh, bits;
    };
    // Whole and fractional ratios, one case that keeps its size and so must copy the picture, and
    // one that folds 15 rows into a single one.
    const Case cases[] = {{8, 6, 4, 3, 8},   {9, 6, 6, 4, 8},   {10, 5, 8, 4, 24},
                          {7, 14, 2, 4, 24}, {12, 8, 12, 8, 8}, {30, 15, 2, 1, 8}};
    for (const Case& c : cases) {
        const DWORD unit = c.bits / 8;
        Bytes src(size_t(c.w) * c.h * unit);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = BYTE((i * 53 + (i / 7) * 29) & 0xFF);
        }
        SCALER* s = scl_Create(c.w, c.h, c.ow, c.oh, c.bits);
        ASSERT_NE(s, nullptr);
        Bytes out;
        Bytes row(size_t(c.ow) * unit);
        for (DWORD y = 0; y < c.h; ++y) {
            // A positive result means that this row completed an output row, which has to be
            // fetched before the next is added. Zero means that more rows are needed.
            const int n = scl_AddRow(s, &src[size_t(y) * c.w * unit], c.w * unit, c.bits);
            if (n > 0) {
                ASSERT_EQ(DWORD(n), c.ow * unit);
                ASSERT_EQ(scl_CopyOutput(s, row.data(), DWORD(row.size())), n);
                out.insert(out.end(), row.begin(), row.end());
            }
        }
        // Comparing the whole output also checks that the right number of rows came out.
        EXPECT_EQ(out, ReferenceScale(src, c.w, c.h, c.ow, c.oh, unit))
            << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
        EXPECT_EQ(scl_AddRow(s, src.data(), c.w * unit, c.bits), 0) << "no rows past the end";
        scl_Free(s);
    }
    // Enlarging, more than 16 rows to one output row, other depths.
    EXPECT_EQ(scl_Create(4, 4, 8, 4, 8), nullptr);
    // 40 rows to 2 is 20 to one, above the limit of 16.
    EXPECT_EQ(scl_Create(4, 40, 4, 2, 8), nullptr);
    EXPECT_EQ(scl_Create(4, 4, 2, 2, 32), nullptr);
}

} // namespace
} // namespace vast::testing
