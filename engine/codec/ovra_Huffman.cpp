// Symbol coders of the OVRA2 line coder.
#include "ovra_Huffman.h"

namespace ovra {

namespace {

// Symbol count of each slot in `table_size`, and the first symbol of a slot.
int32_t slot_symbols(const Info& info, int32_t slot) {
    // Any slot other than the four named ones, in practice the marker slot, takes the default.
    switch (slot) {
    case kSlotOrder:
        return info.table_size[kSizeOrder];
    case kSlotRun:
        return info.table_size[kSizeRun];
    case kSlotError:
        return info.table_size[kSizeError];
    case kSlotTag:
        return info.table_size[kSizeTag];
    default:
        return info.table_size[kSizeMarker];
    }
}

int32_t slot_base(int32_t slot) {
    // Runs start at 1 because a run of no units has no symbol. Error residuals are signed, so 256
    // symbols from -128 cover exactly -128 to 127.
    switch (slot) {
    case kSlotRun:
        return 1;
    case kSlotError:
        return -128;
    default:
        return 0;
    }
}

// The tag is the first or the last byte of a unit. The -1 for a unit without a tag never equals a
// byte index, so loops can compare against it without a separate test.
int32_t tag_position(const Info& info) {
    if (info.tag_bit == 0) {
        return -1;
    }
    return info.tag_first != 0 ? 0 : info.bytes_per_unit - 1;
}

} // namespace

// The tag does not advance j, so the colours keep their streams wherever the tag stands. With five
// streams and three colours, a leading tag gives 0, 2, 3, 4 and a trailing one 2, 3, 4, 0. Entries
// from bytes_per_unit on are left unwritten.
void residual_streams(const Info& info, int32_t streams[8]) {
    static constexpr int32_t kFourColours[] = {2, 3, 4, 1};
    const int32_t tag = tag_position(info);
    const int32_t colours = colour_bytes(info);
    int32_t j = 0;
    for (int32_t i = 0; i < info.bytes_per_unit && i < 8; ++i) {
        if (i == tag || info.multi_stream == 0) {
            streams[i] = 0;
        } else {
            streams[i] = j == 0 || colours <= 4 ? kFourColours[j] : 0;
            ++j;
        }
    }
}

// ---------------------------------------------------------------------------
// Huffman

template <class Code>
Huffman<Code>::Huffman(const Info& info, void* const params[kStreams])
    : info_(info), stream_{}, buffers_{},
      buffer_count_(info.multi_stream != 0 ? kStreams : 1), slot_{}, order_table_(1), valid_(true) {
    // Stops at the first buffer that cannot be built. The later buffers_ and all of stream_ then
    // stay null, so an invalid coder must not be asked to read or write.
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k] = make<Code>(info_.allocator, info_, params[k]);
        if (buffers_[k] == nullptr || !buffers_[k]->valid()) {
            valid_ = false;
            return;
        }
    }
    // With a single buffer all five stream names point to it, so symbol code can name a stream
    // without asking for the mode. Work to be done once per buffer loops over buffers_ and
    // buffer_count_ instead.
    for (int32_t k = 0; k < kStreams; ++k) {
        stream_[k] = buffers_[info.multi_stream != 0 ? k : 0];
    }
}

template <class Code> Huffman<Code>::~Huffman() {
    // Frees through buffers_, not stream_, where one buffer may appear five times.
    for (Code*& b : buffers_) {
        unmake(info_.allocator, b);
        b = nullptr;
    }
}

template <class Code> void Huffman<Code>::select_tables() {
    // Called from the constructors of the derived coders, not from the base constructor, because
    // build is virtual and the derived override is not reachable until the base part is complete.
    if (!valid_) {
        return;
    }
    set_order(1);
    set_run();
    set_error();
    set_tag();
    set_marker();
    for (int32_t s = 0; s < kSlots && valid_; ++s) {
        build(s);
    }
}

namespace {

// The table of one slot by its selector; null (with the report) for a
// selector out of range.
const Table* select_table(const Info& info, int32_t slot, int32_t selector) {
    // Indexed by slot, not counted up from 100: a bad tag selector reports 104 and a bad marker
    // selector 103.
    static constexpr int32_t kErrors[kSlots] = {100, 101, 102, 104, 103};
    const Table* t = nullptr;
    switch (slot) {
    case kSlotOrder:
        t = order_table(selector);
        break;
    case kSlotRun:
        t = run_table(selector);
        break;
    case kSlotError:
        t = error_table(selector);
        break;
    case kSlotTag:
        t = tag_table(selector);
        break;
    default:
        t = marker_table(selector);
        break;
    }
    if (t == nullptr) {
        info.report(kErrors[slot]);
    }
    return t;
}

} // namespace

template <class Code> void Huffman<Code>::select(int32_t slot, int32_t selector) {
    slot_[slot] = {select_table(info_, slot, selector), slot_symbols(info_, slot), slot_base(slot)};
    // Validity only ever falls here: a good selector chosen later does not make an invalid coder
    // valid again.
    valid_ = valid_ && slot_[slot].table != nullptr;
}

template <class Code> void Huffman<Code>::set_order(int32_t table) {
    select(kSlotOrder, table);
    // After a refused selector order_table_ still names the last good table, although the slot
    // itself now holds null.
    if (slot_[kSlotOrder].table != nullptr) {
        order_table_ = table;
    }
}

template <class Code> void Huffman<Code>::set_run() {
    select(kSlotRun, info_.run_table);
}

template <class Code> void Huffman<Code>::set_error() {
    select(kSlotError, info_.error_table);
}

template <class Code> void Huffman<Code>::set_tag() {
    // The tag's table is chosen by the tag's width in bits; the parameters have no separate
    // selector for it.
    select(kSlotTag, info_.tag_bit);
}

template <class Code> void Huffman<Code>::set_marker() {
    select(kSlotMarker, info_.marker_table);
}

template <class Code> bool Huffman<Code>::failed() const {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        if (buffers_[k]->failed()) {
            return true;
        }
    }
    return false;
}

// The member definitions live in this source file, so both instances that the derived coders use
// are instantiated here for other sources to link against.
template class Huffman<OutCodeBuffer>;
template class Huffman<InCodeBuffer>;

// ---------------------------------------------------------------------------
// HuffmanEnc

HuffmanEnc::HuffmanEnc(const Info& info)
    : Huffman(info, info.out_param), code_{}, length_{}, counter_(0), streams_{},
      tag_(tag_position(info)) {
    residual_streams(info_, streams_);
    select_tables();
}

// The code array of a slot: every symbol's code and sign and extra bits,
// indexed by the symbol's low 8 bits.
void HuffmanEnc::build(int32_t s) {
    const Selection& slot = slot_[s];
    // More than 256 symbols would make two of them share an entry, as the arrays are indexed by
    // the low 8 bits. Up to 256 consecutive values stay distinct: residual -1 lands at 255 and
    // -128 at 128.
    if (slot.table == nullptr || slot.symbols < 0 || slot.symbols > 256) {
        valid_ = false;
        return;
    }
    for (int32_t v = slot.base; v < slot.base + slot.symbols; ++v) {
        const int32_t g = find_group(*slot.table, v);
        if (g < 0) {
            info_.report(90);
            valid_ = false;
            // Goes on with the remaining symbols; the coder is already marked invalid.
            continue;
        }
        const CodeWord w = encode_value(slot.table->groups[g], v);
        code_[s][v & 255] = static_cast<uint16_t>(w.bits);
        length_[s][v & 255] = static_cast<uint8_t>(w.length);
    }
}

// Writes one symbol. Runs of 256 units and more are coded from their group.
void HuffmanEnc::put(int32_t s, int32_t value, int32_t stream) {
    const Selection& slot = slot_[s];
    // A run of 300 has the low byte 44 and would fetch the code of run 44, so runs from 256 up
    // must not use the arrays.
    if (value >= slot.base && value < slot.base + slot.symbols && (s != kSlotRun || value < 256)) {
        stream_[stream]->put_bits(length_[s][value & 255], code_[s][value & 255]);
        return;
    }
    // Only runs may be coded straight from their group, including runs beyond the slot's symbol
    // count. Any other value out of range reports 90 and writes nothing.
    const int32_t g = s == kSlotRun ? find_group(*slot.table, value) : -1;
    if (g < 0) {
        info_.report(90);
        return;
    }
    const CodeWord w = encode_value(slot.table->groups[g], value);
    stream_[stream]->put_bits(w.length, w.bits);
}

void HuffmanEnc::write_order_run(int32_t order, int32_t run) {
    if (order == 0) {
        ++counter_;
    }
    put(kSlotOrder, order, 0);
    put(kSlotRun, run, 0);
}

void HuffmanEnc::write_order(int32_t order) {
    // Lowers the balance that line_end examines; write_order_run raises it for symbol 0, and runs
    // of other symbols leave it alone.
    if (order == kOrderError) {
        --counter_;
    }
    put(kSlotOrder, order, 0);
}

void HuffmanEnc::write_error(const uint8_t* residuals) {
    // Writes the residuals only; the order symbol 5 has to go out first through write_order, since
    // the decoder reads it to know that residuals follow.
    for (int32_t i = 0; i < info_.bytes_per_unit; ++i) {
        if (i == tag_) {
            put(kSlotTag, residuals[i], 0);
        } else {
            // The cast turns the byte back into a signed residual, 0xFF into -1, to match the
            // slot's range from -128. The tag above is coded as an unsigned value.
            put(kSlotError, static_cast<int8_t>(residuals[i]), streams_[i]);
        }
    }
}

void HuffmanEnc::write_marker(int32_t marker) {
    put(kSlotOrder, kOrderMarker, 0);
    put(kSlotMarker, marker, 0);
}

void HuffmanEnc::write_bytes(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Plain 8-bit values without a code table, which read_bytes takes back in the same way.
        stream_[0]->put_bits(8, bytes[i]);
    }
}

void HuffmanEnc::write_unit(const uint8_t* unit) {
    write_bytes(unit, info_.bytes_per_unit);
}

void HuffmanEnc::align() {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k]->pad_to_byte();
    }
}

// A line with more than 8 error samples than runs of symbol 0 switches to
// order table 2 (short code for error samples), a line with more than 8 runs
// of symbol 0 than error samples back to table 1. The marker TGL is written
// with the old table.
void HuffmanEnc::line_end() {
    int32_t next = order_table_;
    // Ten error samples and one run of symbol 0 leave -9, which moves table 1 to table 2; a
    // balance of exactly 8 or -8 changes nothing.
    if (counter_ > 8 && order_table_ == 2) {
        next = 1;
    } else if (counter_ < -8 && order_table_ == 1) {
        next = 2;
    }
    if (next != order_table_) {
        // The marker has to precede set_order: the decoder still reads with the old table when it
        // meets TGL and changes over only afterwards.
        write_marker(kMarkerTGL);
        set_order(next);
        build(kSlotOrder);
    }
    // Each line is judged by itself, whether or not the table changed.
    counter_ = 0;
}

int32_t HuffmanEnc::flush() {
    int32_t total = 0;
    bool refused = false;
    // Every stream is flushed even after one has refused its bytes; the refusal only turns the
    // result into -1.
    for (int32_t k = 0; k < buffer_count_; ++k) {
        const int32_t n = buffers_[k]->flush_buffer();
        refused = refused || n < 0;
        total += n < 0 ? 0 : n;
    }
    return refused ? -1 : total;
}

bool HuffmanEnc::has_data() const {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        if (buffers_[k]->bits() > 0) {
            return true;
        }
    }
    return false;
}

void HuffmanEnc::restart() {
    // Encoder and decoder both begin a code with order table 1, so a table left over from the
    // previous code would make the two disagree. The other slots never change after construction.
    set_order(1);
    build(kSlotOrder);
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k]->restart();
    }
    counter_ = 0;
}

void HuffmanEnc::set_outputs(Callback callback, void* const data[kStreams]) {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k]->set_callback(callback, data != nullptr ? data[k] : nullptr);
    }
}

int32_t HuffmanEnc::stream_bytes(int32_t stream) const {
    // With one buffer, streams 1 to 4 count as 0, so a sum over all five streams does not count
    // the shared buffer more than once.
    if (stream < 0 || stream >= buffer_count_) {
        return 0;
    }
    // A started byte counts as a whole one: 9 bits give 2 bytes.
    return static_cast<int32_t>((buffers_[stream]->bits() + 7) / 8);
}

int32_t HuffmanEnc::total_bytes() const {
    int32_t total = 0;
    for (int32_t k = 0; k < buffer_count_; ++k) {
        total += stream_bytes(k);
    }
    return total;
}

// ---------------------------------------------------------------------------
// HuffmanDec

HuffmanDec::HuffmanDec(const Info& info)
    : Huffman(info, info.in_param), lookup_{}, fast_order_{}, fast_run_{},
      fast_error_{}, fast_tag_{}, fast_marker_{},
      fast_{fast_order_, fast_run_, fast_error_, fast_tag_, fast_marker_}, streams_{},
      tag_(tag_position(info)), four_colours_(info.bytes_per_unit == 4 && tag_ < 0) {
    residual_streams(info_, streams_);
    // By now the member initializers have pointed fast_ at the tables that build fills.
    select_tables();
}

// The lookup of a slot: for every 6-bit pattern the first group whose code
// equals the pattern's leading bits; then the slot's fast table from it.
void HuffmanDec::build(int32_t s) {
    const Table* table = slot_[s].table;
    if (table == nullptr) {
        valid_ = false;
        return;
    }
    for (uint32_t x = 0; x < 64; ++x) {
        lookup_[s][x] = 0;
        bool found = false;
        for (int32_t g = 0; g < table->count && !found; ++g) {
            const Group& group = table->groups[g];
            // A group of length 2 with code 1 owns the patterns 16 to 31, as x >> 4 is 1 for all
            // of them. Groups without a code length are passed over.
            if (group.length >= 1 && (x >> (kLookaheadBits - group.length)) == group.code) {
                lookup_[s][x] = static_cast<uint16_t>((group.length << 8) | g);
                found = true;
            }
        }
        if (!found) {
            info_.report(150);
            valid_ = false;
        }
    }
    const int32_t bits = kFastBits[s];
    bool all = true;
    for (uint32_t x = 0; x < (1u << bits); ++x) {
        // The top 6 bits of the longer pattern select the group, so no entry of kFastBits may be
        // below 6.
        const uint16_t entry = lookup_[s][x >> (bits - kLookaheadBits)];
        const int32_t length = entry >> 8;
        Fast f = fast_entry(0, 0);
        if (length != 0) {
            const Group& group = table->groups[entry & 0xFF];
            // In the 12-bit error table, a 3-bit code with a sign and 4 extra bits totals 8: the
            // sign is bit 8 of x, the extra bits are bits 4 to 7, and the low 4 bits belong to
            // whatever follows, so 16 patterns share the entry.
            const int32_t total = length + (group.is_signed != 0 ? 1 : 0) + group.extra;
            if (total <= bits) {
                const uint32_t sign = group.is_signed != 0 ? (x >> (bits - length - 1)) & 1 : 0;
                const uint32_t extra = (x >> (bits - total)) & ((1u << group.extra) - 1);
                const int32_t value = decode_value(group, sign, extra);
                // An entry keeps only the low byte. That is enough for a residual, but a run of
                // 300 would come back as 44, so such symbols keep length 0 and are left to get.
                if (s == kSlotError || (value >= 0 && value <= 0xFF)) {
                    f = fast_entry(value, total);
                }
            }
        }
        // For the error slot this must hold for every pattern, because get_error uses an entry
        // without testing its length; open_lanes refuses otherwise.
        all = all && fast_length(f) != 0;
        fast_[s][x] = f;
    }
    if (s == kSlotError) {
        errors_fast_ = all;
    }
    // The leads of both order tables depend on the run table, so they are built with it once. A
    // change of order table then only moves the lead_ pointer below.
    if (s == kSlotRun) {
        build_leads();
    }
    if (s == kSlotOrder) {
        lead_ = leads_[order_table_ == 2 ? 1 : 0];
    }
}

namespace {

// The value of the code at the top of the `bits`-bit pattern `x` in `table`
// and the bits of the whole code, 0 when it is not all among them.
int32_t code_in(const Table& table, uint32_t x, int32_t bits, int32_t& value) {
    for (int32_t g = 0; g < table.count; ++g) {
        const Group& group = table.groups[g];
        if (group.length < 1 || group.length > bits ||
            (x >> (bits - group.length)) != static_cast<uint32_t>(group.code)) {
            continue;
        }
        const int32_t total = group.length + (group.is_signed != 0 ? 1 : 0) + group.extra;
        // The group is the right one but its sign or extra bits run past the pattern, so the
        // search ends here; `value` is left untouched.
        if (total > bits) {
            return 0;
        }
        const uint32_t sign = group.is_signed != 0 ? (x >> (bits - group.length - 1)) & 1 : 0;
        const uint32_t extra = (x >> (bits - total)) & ((1u << group.extra) - 1);
        value = decode_value(group, sign, extra);
        return total;
    }
    return 0;
}

} // namespace

void HuffmanDec::build_leads() {
    const Table* run = slot_[kSlotRun].table;
    for (int32_t t = 0; t < 2; ++t) {
        const Table* order = order_table(t + 1);
        for (uint32_t x = 0; x < (1u << kLeadBits); ++x) {
            Lead l = 0;
            int32_t o = 0;
            const int32_t lo = order != nullptr ? code_in(*order, x, kLeadBits, o) : 0;
            // An error sample has no run code, so the entry takes only the bits of the order
            // symbol; the residuals follow from their own streams.
            if (lo != 0 && o == kOrderError) {
                l = static_cast<Lead>(lo | o << kLeadOrderShift);
            } else if (lo != 0 && o >= 0 && o < kOrderError && run != nullptr) {
                // The run code in the bits after the order code.
                int32_t r = 0;
                // Strips the order code: after a 2-bit one the run is sought in the remaining 8
                // bits. If its code takes 5 bits, order 0 with run 3 gives length 7 and the entry
                // 7 | 3 << 9, before the class is added.
                const uint32_t rest = x & ((1u << (kLeadBits - lo)) - 1);
                const int32_t lr = code_in(*run, rest, kLeadBits - lo, r);
                if (lr != 0 && r >= 0 && r <= 0xFF) {
                    l = static_cast<Lead>((lo + lr) | o << kLeadOrderShift | r << kLeadRunShift);
                }
            }
            // The class of the item.
            uint32_t c = kLeadOther;
            // The length is tested first because an unresolved entry is 0 and would otherwise read
            // as order 0 with run 0. It keeps class 7, and so does a resolved run of 0.
            if (lead_length(l) != 0 && lead_order(l) == kOrderError) {
                c = 0;
            } else if (lead_length(l) != 0 && lead_run(l) >= 1 && lead_run(l) <= 4) {
                c = static_cast<uint32_t>(lead_run(l));
            } else if (lead_length(l) != 0 && lead_run(l) > 4) {
                c = kLeadLong;
            }
            leads_[t][x] = l | c << kLeadClassShift;
        }
    }
}

int32_t HuffmanDec::get(int32_t s, int32_t stream) {
    InCodeBuffer* reader = stream_[stream];
    // Looks without consuming, then takes just the code's own length; the sign bit comes next and
    // the extra bits last, the same layout that build assumes for the fast tables.
    const uint16_t entry = lookup_[s][reader->peek(kLookaheadBits)];
    const int32_t length = entry >> 8;
    if (length == 0) {
        // Only a coder built with an undefined code gets here.
        reader->skip(kLookaheadBits);
        return 0;
    }
    reader->skip(length);
    const Group& group = slot_[s].table->groups[entry & 0xFF];
    const uint32_t sign = group.is_signed != 0 ? reader->read(1) : 0;
    const uint32_t extra = reader->read(group.extra);
    return decode_value(group, sign, extra);
}

int32_t HuffmanDec::get_through(int32_t s, int32_t stream, InCodeBuffer::Local& lane) {
    // The lane holds the reader's current state, so it must be given back before get reads from
    // the buffer and taken again afterwards; otherwise one of the two would work from an old
    // position.
    stream_[stream]->close_local(lane);
    const int32_t v = get(s, stream);
    stream_[stream]->open_local(lane);
    return v;
}

bool HuffmanDec::check_clean() {
    clean_ = !failed();
    return clean_;
}

bool HuffmanDec::read_bytes(uint8_t* out, int32_t count) {
    // Reads all `count` bytes even if the stream fails on the way; only the result tells whether
    // the bytes can be used.
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(stream_[0]->read(8));
    }
    return check_clean();
}

void HuffmanDec::toggle_order() {
    // The counterpart of the encoder's line_end. The rebuild renews the order slot's lookup and
    // fast table and points lead_ at the leads of the new table.
    set_order(order_table_ == 1 ? 2 : 1);
    build(kSlotOrder);
}

void HuffmanDec::align() {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k]->skip_to_byte();
    }
    check_clean();
}

void HuffmanDec::restart() {
    set_order(1);
    build(kSlotOrder);
    for (int32_t k = 0; k < buffer_count_; ++k) {
        buffers_[k]->restart();
    }
    // Has to follow the restart of the buffers: a clean_ left false from the previous code would
    // keep open_lanes refusing and make each read_item look at the streams again.
    check_clean();
}

void HuffmanDec::set_inputs(Callback callback, void* const data[kStreams]) {
    for (int32_t k = 0; k < buffer_count_; ++k) {
        // Without a `data` array every stream gets null user data.
        buffers_[k]->set_callback(callback, data != nullptr ? data[k] : nullptr);
    }
}

int64_t HuffmanDec::consumed(int32_t stream) const {
    // Streams 1 to 4 give 0 when one buffer serves them all.
    return stream >= 0 && stream < buffer_count_ ? buffers_[stream]->consumed() : 0;
}

int64_t HuffmanDec::read_ahead(int32_t stream) const {
    return stream >= 0 && stream < buffer_count_ ? buffers_[stream]->read_ahead() : 0;
}

int32_t HuffmanDec::drain(uint8_t* out) {
    int32_t n = 0;
    for (int32_t k = 0; k < buffer_count_; ++k) {
        // The streams' bytes are placed one after another in stream order, so `out` needs room for
        // those of all buffers together.
        n += buffers_[k]->drain(out + n);
    }
    return n;
}

} // namespace ovra
