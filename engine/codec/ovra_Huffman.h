// Symbol coders of the OVRA2 line coder: they own the code streams and turn
// order, run, error, tag and marker symbols into bits and back with the code
// tables of their class.
//
// Streams: everything goes to stream 0, except that with five streams the
// first four colour residuals of an error sample go to streams 2, 3, 4 and 1
// (colour residuals beyond the fourth stay in stream 0). The printer's own
// band encoder puts component j in stream j + 1, so for a four-byte pixel the
// codec sees the printer's components rotated by one; decoding and
// re-encoding use the same mapping, so pixels go back in the printer's layout.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "ovra_Buffer.h"
#include "ovra_Info.h"
#include "ovra_Tables.h"

namespace ovra {

// Slots of the symbol classes.
enum SymbolSlot { kSlotOrder = 0, kSlotRun, kSlotError, kSlotTag, kSlotMarker, kSlots };

// Order symbols.
constexpr int32_t kOrderError = 5;
constexpr int32_t kOrderMarker = 6;

// One item read by the decoder.
struct Item {
    int32_t order;        // 0 to 4 run, 5 error sample, 6 marker
    int32_t value;        // run length or marker
    uint8_t residuals[8]; // of an error sample, in unit byte order
};

// What both symbol coders share: their parameters, the code buffers of the
// streams (five, or one that every stream names) and the table of each
// symbol class with its symbol count and first symbol.
template <class Code> class Huffman {
  public:
    virtual ~Huffman();
    Huffman(const Huffman&) = delete;
    Huffman& operator=(const Huffman&) = delete;

    bool valid() const { return valid_; }

    // Table selectors; a selector out of range reports 100 to 104 and leaves
    // the coder invalid.
    void set_order(int32_t table);
    void set_run();
    void set_error();
    void set_tag();
    void set_marker();
    int32_t order_table_in_use() const { return order_table_; }
    // Whether a callback broke its contract or the code ended.
    bool failed() const;

  protected:
    // Builds the code buffers with the stream user data `params`.
    Huffman(const Info& info, void* const params[kStreams]);
    // Selects the five tables from the parameters and builds each slot.
    void select_tables();
    // Builds the code array or lookup of one slot.
    virtual void build(int32_t slot) = 0;
    void select(int32_t slot, int32_t selector);

    struct Selection {
        const Table* table;
        int32_t symbols; // table_size of the slot
        int32_t base;    // first symbol
    };

    Info info_;
    Code* stream_[kStreams];
    Code* buffers_[kStreams];
    int32_t buffer_count_;
    Selection slot_[kSlots];
    int32_t order_table_;
    bool valid_;
};

class HuffmanEnc : public Huffman<OutCodeBuffer> {
  public:
    explicit HuffmanEnc(const Info& info);

    void write_order_run(int32_t order, int32_t run);
    void write_order(int32_t order);
    void write_error(const uint8_t* residuals);
    void write_marker(int32_t marker);
    void write_bytes(const uint8_t* bytes, int32_t count);
    void write_unit(const uint8_t* unit);
    void align();
    // Order-table rule after every coded line.
    void line_end();
    // Flushes every stream; the sum of their byte totals, -1 when a callback
    // refused bytes.
    int32_t flush();
    bool has_data() const;
    void restart();
    void set_outputs(Callback callback, void* const data[kStreams]);
    int32_t stream_bytes(int32_t stream) const;
    int32_t total_bytes() const;

  private:
    void build(int32_t slot) override;
    void put(int32_t slot, int32_t value, int32_t stream);

    uint16_t code_[kSlots][256]; // code bits per symbol, indexed by its low 8 bits
    uint8_t length_[kSlots][256];
    int32_t counter_;    // +1 per run of symbol 0, -1 per error sample
    int32_t streams_[8]; // residual_streams of the parameters
    int32_t tag_;        // byte of the tag in a unit, -1 without one
};

class HuffmanDec : public Huffman<InCodeBuffer> {
  public:
    explicit HuffmanDec(const Info& info);

    // Reads one item; false when the code has ended.
    bool read_item(Item& item);

    // The five readers' states held in the caller's locals across a line's
    // items (four colour bytes, no tag, five streams of their own); while
    // they are open, items are read with the second read_item only, and
    // close_lanes gives the states back before anything else reads.
    struct Lanes {
        InCodeBuffer::Local lane[kStreams];
    };
    // False, with nothing opened, when the coder does not read such items.
    bool open_lanes(Lanes& lanes) const;
    void close_lanes(const Lanes& lanes);
    bool read_item(Lanes& lanes, Item& item);
    // An item read from lanes: the four residuals of an error sample in one
    // word, in unit byte order in memory.
    struct LaneItem {
        int32_t order;
        int32_t value;
        uint32_t residuals;
    };
    // read_item with the lanes' words in five locals of the caller (w0 the
    // word of lane 0, ...), so that they stay in registers across the line;
    // the lanes' own words are stale meanwhile, written only around a slow
    // read. The rest of a lane, read only by a top-up, stays in memory.
    bool read_item(Lanes& lanes, uint64_t& w0, uint64_t& w1, uint64_t& w2, uint64_t& w3,
                   uint64_t& w4, LaneItem& item);
    // Reads `count` bytes of 8 bits from stream 0.
    bool read_bytes(uint8_t* out, int32_t count);
    void toggle_order();
    void align();
    void restart();
    void set_inputs(Callback callback, void* const data[kStreams]);
    int64_t consumed(int32_t stream) const;
    int64_t read_ahead(int32_t stream) const;
    int32_t drain(uint8_t* out);

    // A fast-table entry: the symbol's low byte times 256 plus the bits of
    // its whole code, so one load gives both; length 0 leaves the pattern to
    // get. An error residual is wanted as a byte only; a symbol of another
    // slot is in the table only when it is 0 to 255.
    using Fast = uint16_t;
    static constexpr Fast fast_entry(int32_t value, int32_t length) {
        return static_cast<Fast>(static_cast<uint32_t>(value) << 8 | static_cast<uint32_t>(length));
    }
    static constexpr int32_t fast_length(Fast f) { return f & 0xFF; }
    // The low byte of the symbol, where an error sample wants it.
    static constexpr uint32_t fast_byte(Fast f) { return static_cast<uint32_t>(f) >> 8; }
    static constexpr int32_t fast_value(Fast f) { return f >> 8; }
    // Bits each slot's fast table looks at: runs 11 (the whole of the common
    // codes), error residuals 12 (every code of every error table), the
    // others the 6 of the lookahead.
    static constexpr int32_t kFastBits[kSlots] = {6, 11, 12, 6, 6};

    // The lead of an item in stream 0 by one look: the order symbol and, for
    // a run, its length symbol, with the bits of both codes (bits 0 to 5, of
    // which bit 5 is always clear, so that a shift by the whole entry takes
    // them), the order (bits 6 to 8) and the run (bits 9 to 16, 0 for an
    // error sample); length 0 (a marker, or codes longer than the look) leaves the
    // item to the order and run tables. One table per order table, as TGL
    // changes between them from line to line. Bits 17 to 19 class the
    // item for a caller that takes error samples and short runs by a path
    // of their own: 0 an error sample, 1 to 4 a run of that many units, 5 a
    // longer run (its length in the run bits), 7 anything else.
    using Lead = uint32_t;
    static constexpr int32_t kLeadBits = 10;
    static constexpr int32_t kLeadOrderShift = 6;
    static constexpr int32_t kLeadRunShift = 9;
    static constexpr int32_t kLeadClassShift = 17;
    static constexpr int32_t lead_length(uint32_t l) { return static_cast<int32_t>(l & 0x3F); }
    static constexpr int32_t lead_order(uint32_t l) {
        return static_cast<int32_t>(l >> kLeadOrderShift & 7);
    }
    static constexpr int32_t lead_run(uint32_t l) {
        return static_cast<int32_t>(l >> kLeadRunShift & 0xFF);
    }
    static constexpr uint32_t lead_class(uint32_t l) { return l >> kLeadClassShift & 7; }
    // Class 0 tested on the entry itself, without moving the class down.
    static constexpr bool lead_error(uint32_t l) { return (l & 7u << kLeadClassShift) == 0; }
    static constexpr uint32_t kLeadLong = 5;
    static constexpr uint32_t kLeadOther = 7;
    // The lead table of the order table in use and the error table, for a
    // caller that reads items from lanes by itself (lanes open, so every
    // error code lies in its table).
    const Lead* lead_table() const { return lead_; }
    const Fast* error_table() const { return fast_error_; }

  private:
    void build(int32_t slot) override;
    int32_t get(int32_t slot, int32_t stream);
    // The symbol by one look at the next bits of a slot's fast table when
    // that many bits of the code are held and the whole code (its sign and
    // extra bits too) lies among them; else by get, noted in `slow`.
    int32_t get_fast(int32_t slot, int32_t stream, bool* slow);
    // get_fast on a stream's state held in a lane.
    bool get_local(int32_t slot, uint64_t& word, InCodeBuffer::Local& lane, uint16_t& entry) const;
    bool get_error(uint64_t& word, InCodeBuffer::Local& lane, uint16_t& entry) const;
    // What get_local leaves to the reader: the lane given back to its
    // reader, the symbol read by get, the lane taken again.
    [[gnu::noinline, gnu::cold]] int32_t get_through(int32_t slot, int32_t stream,
                                                     InCodeBuffer::Local& lane);
    // Whether no stream has failed, kept in clean_.
    bool check_clean();

    void build_leads();

    uint16_t lookup_[kSlots][64]; // code length << 8 | group, per 6-bit pattern
    Fast fast_order_[1 << 6];
    Fast fast_run_[1 << 11];
    Fast fast_error_[1 << 12];
    Fast fast_tag_[1 << 6];
    Fast fast_marker_[1 << 6];
    Fast* fast_[kSlots];
    Lead leads_[2][1 << kLeadBits] = {};
    const Lead* lead_ = leads_[0]; // of the order table in use
    bool errors_fast_ = false;     // no error code is left to get
    int32_t streams_[8];           // residual_streams of the parameters
    int32_t tag_;                  // byte of the tag in a unit, -1 without one
    bool four_colours_;            // a unit is four colour bytes and no tag
    bool clean_ = true;            // no stream had failed when last looked at
};

// The decoder's hot path, inline so that the run-level decoder's loop holds
// the item in registers.

inline int32_t HuffmanDec::get_fast(int32_t s, int32_t stream, bool* slow) {
    InCodeBuffer* reader = stream_[stream];
    const int32_t bits = kFastBits[s];
    if (reader->hold(bits)) [[likely]] {
        // The slot is a constant where this is inlined, so the table is too.
        const Fast* table = s == kSlotOrder   ? fast_order_
                            : s == kSlotRun   ? fast_run_
                            : s == kSlotError ? fast_error_
                                              : fast_[s];
        const Fast f = table[reader->peek_held(bits)];
        if (fast_length(f) != 0) [[likely]] {
            reader->take_held(fast_length(f));
            return fast_value(f);
        }
    }
    *slow = true;
    return get(s, stream);
}

inline bool HuffmanDec::read_item(Item& item) {
    // The symbols go into locals and the item is written at the end: stores
    // into the item could otherwise alias the readers' state and make every
    // symbol reload it. Four residuals are written as one word, which the
    // run-level decoder loads as one word again (byte stores under a wider
    // load would stall it).
    bool slow = false;
    const int32_t order = get_fast(kSlotOrder, 0, &slow);
    int32_t value = 0;
    if (order == kOrderError && four_colours_) {
        const uint32_t r0 = static_cast<uint8_t>(get_fast(kSlotError, streams_[0], &slow));
        const uint32_t r1 = static_cast<uint8_t>(get_fast(kSlotError, streams_[1], &slow));
        const uint32_t r2 = static_cast<uint8_t>(get_fast(kSlotError, streams_[2], &slow));
        const uint32_t r3 = static_cast<uint8_t>(get_fast(kSlotError, streams_[3], &slow));
        const uint32_t word = std::endian::native == std::endian::little
                                  ? r0 | r1 << 8 | r2 << 16 | r3 << 24
                                  : r3 | r2 << 8 | r1 << 16 | r0 << 24;
        std::memcpy(item.residuals, &word, 4);
    } else if (order == kOrderError) {
        uint8_t residuals[8] = {};
        for (int32_t i = 0; i < info_.bytes_per_unit; ++i) {
            const int32_t v =
                i == tag_ ? get_fast(kSlotTag, 0, &slow) : get_fast(kSlotError, streams_[i], &slow);
            residuals[i] = static_cast<uint8_t>(v);
        }
        std::memcpy(item.residuals, residuals, sizeof residuals);
    } else if (order < kOrderError) {
        value = get_fast(kSlotRun, 0, &slow);
    } else {
        slow = true;
        value = get(kSlotMarker, 0);
    }
    item.order = order;
    item.value = value;
    // The fast path never meets the end of a code, so it cannot make a
    // stream fail; the streams are looked at only after a slow read or while
    // one has failed.
    return slow || !clean_ ? check_clean() : true;
}

inline bool HuffmanDec::open_lanes(Lanes& lanes) const {
    // Residuals 0 to 3 in streams 2, 3, 4 and 1, as residual_streams states
    // for four colour bytes in five streams.
    // Lanes open only while no stream has failed, so that only a slow read
    // needs the streams looked at.
    if (!clean_ || !four_colours_ || !errors_fast_ || buffer_count_ != kStreams ||
        streams_[0] != 2 || streams_[1] != 3 || streams_[2] != 4 || streams_[3] != 1) {
        return false;
    }
    for (int32_t k = 0; k < kStreams; ++k) {
        buffers_[k]->open_local(lanes.lane[k]);
    }
    return true;
}

inline void HuffmanDec::close_lanes(const Lanes& lanes) {
    for (int32_t k = 0; k < kStreams; ++k) {
        buffers_[k]->close_local(lanes.lane[k]);
    }
}

// The fast-table entry of a slot's symbol from a lane's word by one look,
// when the lane holds that many bits and the whole code lies among them;
// false, with nothing taken, when the reader must read it.
[[gnu::always_inline]] inline bool
HuffmanDec::get_local(int32_t s, uint64_t& word, InCodeBuffer::Local& lane, Fast& entry) const {
    const int32_t bits = kFastBits[s];
    if (InCodeBuffer::top_up(word, lane, bits)) [[likely]] {
        const Fast* table = s == kSlotOrder   ? fast_order_
                            : s == kSlotRun   ? fast_run_
                            : s == kSlotError ? fast_error_
                                              : fast_[s];
        entry = table[word >> (64 - bits)];
        if (fast_length(entry) != 0) [[likely]] {
            // A length is below 64, so the shift needs no mask of its own.
            word <<= fast_length(entry) & 63;
            return true;
        }
    }
    return false;
}

// An error residual's fast-table entry from a lane's word: every error code
// lies in the table (lanes are open only then), so only the held bits are
// looked at.
[[gnu::always_inline]] inline bool HuffmanDec::get_error(uint64_t& word, InCodeBuffer::Local& lane,
                                                         Fast& entry) const {
    constexpr int32_t bits = kFastBits[kSlotError];
    if (InCodeBuffer::top_up(word, lane, bits)) [[likely]] {
        entry = fast_error_[word >> (64 - bits)];
        word <<= fast_length(entry) & 63;
        return true;
    }
    return false;
}

[[gnu::always_inline]] inline bool HuffmanDec::read_item(Lanes& lanes, uint64_t& w0, uint64_t& w1,
                                                         uint64_t& w2, uint64_t& w3, uint64_t& w4,
                                                         LaneItem& item) {
    InCodeBuffer::Local* const lane = lanes.lane;
    // Around every call all five words go to the lanes and come back from
    // them, so that no word lives across a call: the compiler can then keep
    // them in registers that calls do not preserve.
    const auto spill = [&]() __attribute__((always_inline)) {
        lane[0].word = w0;
        lane[1].word = w1;
        lane[2].word = w2;
        lane[3].word = w3;
        lane[4].word = w4;
    };
    const auto fill = [&]() __attribute__((always_inline)) {
        w0 = lane[0].word;
        w1 = lane[1].word;
        w2 = lane[2].word;
        w3 = lane[3].word;
        w4 = lane[4].word;
    };
    bool slow = false;
    // The reader itself takes the symbol: a long code, or the end of the
    // delivered bytes near.
    const auto through = [&](int32_t s, int32_t stream) __attribute__((always_inline)) {
        slow = true;
        spill();
        const int32_t v = get_through(s, stream, lane[stream]);
        fill();
        return v;
    };
    Fast f;
    int32_t order;
    int32_t value = 0;
    // The order and a run's length by one look where both codes are short
    // (nearly every item); else each by its own table.
    bool lead = false;
    if (InCodeBuffer::top_up(w0, lane[0], kLeadBits)) [[likely]] {
        const uint32_t l = lead_[w0 >> (64 - kLeadBits)];
        lead = lead_length(l) != 0;
        if (lead) [[likely]] {
            w0 <<= lead_length(l);
            order = lead_order(l);
            value = lead_run(l);
        }
    }
    if (!lead) [[unlikely]] {
        if (get_local(kSlotOrder, w0, lane[0], f)) [[likely]] {
            order = fast_value(f);
        } else {
            order = through(kSlotOrder, 0);
        }
        if (order < kOrderError) {
            if (get_local(kSlotRun, w0, lane[0], f)) [[likely]] {
                value = fast_value(f);
            } else {
                value = through(kSlotRun, 0);
            }
        } else if (order != kOrderError) {
            value = through(kSlotMarker, 0);
        }
    }
    uint32_t word = 0;
    if (order == kOrderError) {
        // Each residual byte is taken from bits 8 to 15 of its entry (a slow
        // read's symbol is put in the same place), so the four bytes come
        // together with masks and shifts of whole entries.
        Fast e[4];
        // The four residual lanes are looked at and topped up together: one
        // branch on their fill instead of four, and when one runs short the
        // others, which run at about its rate, are topped up with it.
        constexpr int32_t bits = kFastBits[kSlotError];
        const bool low =
            ((w1 << bits) == 0) | ((w2 << bits) == 0) | ((w3 << bits) == 0) | ((w4 << bits) == 0);
        if (!low || InCodeBuffer::top_up_four(w1, lane[1], w2, lane[2], w3, lane[3], w4, lane[4],
                                              bits)) [[likely]] {
            e[0] = fast_error_[w2 >> (64 - bits)];
            e[1] = fast_error_[w3 >> (64 - bits)];
            e[2] = fast_error_[w4 >> (64 - bits)];
            e[3] = fast_error_[w1 >> (64 - bits)];
            w2 <<= fast_length(e[0]) & 63;
            w3 <<= fast_length(e[1]) & 63;
            w4 <<= fast_length(e[2]) & 63;
            w1 <<= fast_length(e[3]) & 63;
        } else {
            // Near the end of a lane's delivered bytes: each residual by
            // itself, the reader taking what the lane cannot.
            if (!get_error(w2, lane[2], e[0])) [[unlikely]] {
                e[0] = fast_entry(through(kSlotError, 2), 0);
            }
            if (!get_error(w3, lane[3], e[1])) [[unlikely]] {
                e[1] = fast_entry(through(kSlotError, 3), 0);
            }
            if (!get_error(w4, lane[4], e[2])) [[unlikely]] {
                e[2] = fast_entry(through(kSlotError, 4), 0);
            }
            if (!get_error(w1, lane[1], e[3])) [[unlikely]] {
                e[3] = fast_entry(through(kSlotError, 1), 0);
            }
        }
        // The bytes stay where the entries hold them (bits 8 to 15) and are
        // moved into place in whole words.
        const uint32_t b0 = uint32_t(e[0]) & 0xFF00u;
        const uint32_t b1 = uint32_t(e[1]) & 0xFF00u;
        const uint32_t b2 = uint32_t(e[2]) & 0xFF00u;
        const uint32_t b3 = uint32_t(e[3]) & 0xFF00u;
        word = std::endian::native == std::endian::little ? b0 >> 8 | b1 | b2 << 8 | b3 << 16
                                                          : b3 >> 8 | b2 | b1 << 8 | b0 << 16;
    }
    item = {order, value, word};
    if (!slow) [[likely]] {
        return true;
    }
    spill();
    const bool clean = check_clean();
    fill();
    return clean;
}

inline bool HuffmanDec::read_item(Lanes& lanes, Item& item) {
    LaneItem read;
    InCodeBuffer::Local* const l = lanes.lane;
    const bool ok = read_item(lanes, l[0].word, l[1].word, l[2].word, l[3].word, l[4].word, read);
    item.order = read.order;
    item.value = read.value;
    std::memcpy(item.residuals, &read.residuals, 4);
    return ok;
}

// The stream of each byte of a unit: its tag in stream 0, colour residuals
// as described above. `streams` receives bytes_per_unit entries.
void residual_streams(const Info& info, int32_t streams[8]);

} // namespace ovra
