// Buffers of the OVRA2 line coder. All data of the coder enters and leaves
// through them: the image buffers hold the current and the previous line and
// convert between the caller's pixel lines and coded units; the code buffers
// move code bytes between the bit coders and the caller.
//
// Image buffer memory, in cells: 32 left margin, current line, 3 + 32
// margin, previous line, 3 right margin, then (when the buffer converts) a
// conversion line of one raw line and one raw pixel. Positions left of a line
// and right of its end read the initial pixel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "ovra_Info.h"

namespace ovra {

class Buffer {
  public:
    Buffer(const Info& info, int32_t size, void* user);
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool valid() const { return memory_ != nullptr; }
    int32_t size() const { return size_; }

  protected:
    Info info_;
    int32_t size_;
    uint8_t* memory_;
    void* user_;
};

class ImageBuffer : public Buffer {
  public:
    ImageBuffer(const Info& info, bool converting, void* user);

    // Current and previous line exchange their areas.
    void swap();
    // Fills both line areas, margins included, with the initial pixel in
    // cells of `cell` bytes (the pixel's bytes, then zeros).
    void fill_initial(int32_t cell);

    uint8_t* current() const { return current_; }
    uint8_t* previous() const { return previous_; }
    uint8_t* raw() const { return raw_; }
    bool converting() const { return conversion_offset_ >= 0; }
    // The initial pixel: its unit bytes, then zeros.
    const uint8_t* pattern() const { return pattern_; }

  protected:
    // Byte of the colour samples and of the tag within a raw pixel or a unit.
    int32_t raw_colour_offset() const;
    int32_t raw_tag_offset() const;
    int32_t unit_colour_offset() const;
    int32_t unit_tag_offset() const;

    int32_t conversion_offset_; // -1 when the buffer does not convert
    uint8_t* current_;
    uint8_t* previous_;
    uint8_t* current_end_;
    uint8_t* raw_;
    uint8_t pattern_[8];
};

// The encoder's input: reads image lines through `callback_in` and packs them
// into the current line's cells.
class InImageBuffer : public ImageBuffer {
  public:
    InImageBuffer(const Info& info, void* user);

    // Reads the next line; `group` is its position in the vertical group, or
    // negative for a line that completes the last group from what the buffer
    // holds. False when the callback delivered a short line.
    bool read_line(int32_t group);

  private:
    void to_ycbcr(uint8_t* pixels, int32_t count) const;
    bool pack(int32_t group);
    void widen();
    void mask_tags();
};

// The decoder's output: unpacks the current line and writes it through
// `callback_out`.
class OutImageBuffer : public ImageBuffer {
  public:
    OutImageBuffer(const Info& info, void* user);

    // Writes the current line; `flag` is the position of the next line in its
    // vertical group (0 at the last line of a group, after which the lines
    // swap). False when the line was not written.
    bool write_line(int32_t flag);

  private:
    bool unpack(int32_t flag);
    void from_ycbcr(uint8_t* pixels, int32_t count) const;
};

class CodeBuffer : public Buffer {
  public:
    CodeBuffer(const Info& info, void* user);

    // New callback and user datum (for the next pass).
    void set_callback(Callback callback, void* user);

  protected:
    Callback callback_;
    uint8_t* start_; // data start: 4 spare bytes after the start of the memory
    uint8_t* position_;
    uint8_t* end_;
    int64_t byte_count_; // bytes taken from or put into the buffer by the coder
    int64_t passed_;     // bytes passed through the callback
    bool failed_;        // a callback broke its contract; reported once
};

// Reads one code stream, most significant bit first. Bits beyond the end of
// the code read as 1 bits for look-ahead; taking one of them is an error.
class InCodeBuffer : public CodeBuffer {
  public:
    InCodeBuffer(const Info& info, void* user);

    // The next `n` bits (n <= 16) without taking them.
    uint32_t peek(int32_t n);
    // Takes `n` bits (n <= 16); false once the code has ended.
    bool skip(int32_t n);
    uint32_t read(int32_t n);
    // Drops the bits up to the next byte boundary.
    void skip_to_byte();

    // The decoder's fast path. hold(n) tops the bit word up from the bytes
    // already delivered (the callback is not asked) and says whether `n` bits
    // (n <= 48) of the code itself are held; that many can then be peeked
    // and taken without meeting the end of the code, so without a check.
    // What it loads is what peek would load, whole 16-bit pairs up to more
    // than 48 bits, eight bytes in one load where eight are there.
    bool hold(int32_t n) {
        if (held_ - fill_ >= n) [[likely]] {
            return true;
        }
        if (fill_ == 0 && held_ <= 48) {
            if (end_ - position_ >= 8) {
                const int32_t pairs = (64 - held_) >> 4;
                const int32_t in = 16 * pairs;
                const uint64_t word = load_be64(position_);
                bits_ = in == 64 ? word : (bits_ << in) | (word >> (64 - in));
                position_ += 2 * pairs;
                held_ += in;
                byte_count_ += 2 * pairs;
                real_taken_ += 2 * pairs;
            } else {
                while (held_ <= 48 && end_ - position_ >= 2) {
                    bits_ = (bits_ << 16) | (uint32_t(position_[0]) << 8) | position_[1];
                    position_ += 2;
                    held_ += 16;
                    byte_count_ += 2;
                    real_taken_ += 2;
                }
            }
        }
        return held_ - fill_ >= n;
    }
    uint32_t peek_held(int32_t n) const {
        return static_cast<uint32_t>(bits_ >> (held_ - n)) & ((1u << n) - 1);
    }
    // Held bits of the code itself lie above the fill, so taking them moves
    // only the count of held bits.
    void take_held(int32_t n) { held_ -= n; }

    // A reader's state carried in the decoder's locals across a line, so
    // that stores into the image cannot make it reload. The word holds the
    // held bits left-aligned (the next bit is the top bit, so a look at the
    // next bits does not wait on a count), then one 1 bit, then zeros: the
    // count of held bits is where that bit is, and a taken symbol is one
    // shift. The delivered bytes not yet in the word are apart from it, as
    // only a top-up reads them. Only bits of the code itself are carried: a
    // reader holding fill (or 64 bits) is not carried (end null, no bits
    // held) and is read through itself.
    struct Local {
        uint64_t word;
        uint8_t* position;
        uint8_t* end;
    };
    static constexpr uint64_t kMark = uint64_t(1) << 63;
    // Bits held in a carried word.
    static int32_t held_in(uint64_t word) { return 63 - std::countr_zero(word); }
    void open_local(Local& l) const {
        if (fill_ != 0 || held_ > 63) {
            l = {kMark, nullptr, nullptr};
            return;
        }
        l = {held_ == 0 ? kMark : bits_ << (64 - held_) | kMark >> held_, position_, end_};
    }
    void close_local(const Local& l) {
        if (l.end == nullptr) {
            return;
        }
        const int32_t held = held_in(l.word);
        const int64_t taken = l.position - position_;
        bits_ = held == 0 ? 0 : l.word >> (64 - held);
        held_ = held;
        position_ = l.position;
        byte_count_ += taken;
        real_taken_ += taken;
    }
    // Whether `n` bits (n <= 48) are held in `word`, topping it up with the
    // whole bytes of the lane's delivered bytes that fit below its held bits
    // (56 bits or more then held) when eight of them are there, else with
    // the fewer that are left, one by one, so that a lane runs dry (and its
    // reader goes on) only at the end of its delivered bytes. Taking bytes
    // rather than the reader's 16-bit pairs, a top-up brings more bits and
    // comes less often (each is a branch on the data).
    static bool top_up(uint64_t& word, Local& l, int32_t n) {
        if (word << n != 0) [[likely]] {
            return true;
        }
        if (l.end - l.position < 8) [[unlikely]] {
            fill_last(word, l);
            return word << n != 0;
        }
        fill_bytes(word, l);
        return true;
    }
    // Four lanes topped up together, each as top_up does; false unless each
    // then holds `n` bits.
    static bool top_up_four(uint64_t& w1, Local& l1, uint64_t& w2, Local& l2, uint64_t& w3,
                            Local& l3, uint64_t& w4, Local& l4, int32_t n) {
        if ((l1.end - l1.position < 8) | (l2.end - l2.position < 8) | (l3.end - l3.position < 8) |
            (l4.end - l4.position < 8)) [[unlikely]] {
            return top_up(w1, l1, n) & top_up(w2, l2, n) & top_up(w3, l3, n) & top_up(w4, l4, n);
        }
        fill_bytes(w1, l1);
        fill_bytes(w2, l2);
        fill_bytes(w3, l3);
        fill_bytes(w4, l4);
        return true;
    }

    // Code bytes taken by the decoder, and bytes delivered but not taken.
    int64_t consumed() const;
    int64_t read_ahead() const;
    // Copies the delivered bytes not taken yet to `out` and takes them.
    int32_t drain(uint8_t* out);
    void restart();
    bool failed() const { return failed_; }

  private:
    int32_t read_2Bytes();
    int32_t next_byte();

    // A lane's word topped up from eight delivered bytes: with f bits free
    // below the held ones, f / 8 bytes come in and the marking 1 bit moves
    // to bit f % 8.
    // The held bits are 63 - free, which for free in 0 to 63 is free ^ 63;
    // the bits below the new mark are cleared by shifting them out and back.
    static void fill_bytes(uint64_t& word, Local& l) {
        const int32_t free = __builtin_ctzll(word); // the word holds its mark
        const uint64_t bits = (word & (word - 1)) | load_be64(l.position) >> (free ^ 63);
        const int32_t rest = free & 7;
        word = (bits >> rest | 1) << rest;
        l.position += free >> 3;
    }

    // A lane's word topped up from the fewer than eight delivered bytes
    // left, as many whole ones as fit, read one at a time (nothing past the
    // delivered bytes is looked at); a lane not carried has none.
    static void fill_last(uint64_t& word, Local& l) {
        const int32_t free = __builtin_ctzll(word);
        const int32_t take = std::min(free >> 3, static_cast<int32_t>(l.end - l.position));
        uint64_t bytes = 0;
        for (int32_t i = 0; i < take; ++i) {
            bytes |= uint64_t(l.position[i]) << (56 - 8 * i);
        }
        const int32_t held = free ^ 63;
        word = (word & (word - 1)) | bytes >> held | kMark >> (held + 8 * take);
        l.position += take;
    }

    static uint64_t load_be64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::little) {
            v = __builtin_bswap64(v);
        }
        return v;
    }

    uint64_t bits_;      // held bits, the oldest highest
    int32_t held_;       // bits held
    int32_t fill_;       // the lowest held bits that are fill past the end of the code
    int32_t fill_code_;  // 181 or 182: how the end of the code was met
    bool ended_;         // the callback has delivered nothing
    int64_t delivered_;  // bytes delivered by the callback
    int64_t real_taken_; // code bytes moved into the bit word
};

// Writes one code stream, most significant bit first, in 32-bit words.
class OutCodeBuffer : public CodeBuffer {
  public:
    OutCodeBuffer(const Info& info, void* user);

    // Appends the low `n` bits of `value` (n 1 to 32). Inline while the
    // bits fit below a whole 32-bit word, which is the common case.
    void put_bits(int32_t n, uint32_t value) {
        if (n > 0 && pending_ + n < 32 && start_ != nullptr) [[likely]] {
            word_ = (word_ << n) | (value & ((1u << n) - 1));
            pending_ += n;
            bit_count_ += n;
            return;
        }
        put_bits_word(n, value);
    }
    // Appends one byte to the buffer (the bit word must be empty).
    void write_byte(uint8_t value);
    // Appends 1 bits up to the next byte boundary.
    void pad_to_byte();
    // Pads, writes the bytes left and hands the partly filled buffer over;
    // the bytes written in all, or -1 when the callback refused them.
    int32_t flush_buffer();

    int64_t bits() const { return bit_count_; }
    void restart();
    bool failed() const { return failed_; }

  private:
    // put_bits when the bits complete a word (or nothing is put).
    void put_bits_word(int32_t n, uint32_t value);
    void emit(uint8_t value);
    void hand_over(int32_t count, int32_t error_code);

    uint64_t word_;     // bits not yet written, right-aligned
    int32_t pending_;   // bits in word_, below 32 between calls
    int64_t bit_count_; // bits written in total
};

} // namespace ovra
