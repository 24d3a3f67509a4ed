// Symbol coders of the OVRA2 line coder.
#include "ovra_Huffman.h"

namespace ovra {

namespace {

// Symbol count of each slot in `table_size`, and the first symbol of a slot.
int32_t slot_symbols(const Info& info, int32_t slot) {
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
    switch (slot) {
    case kSlotRun:
        return 1;
    case kSlotError:
        return -128;
    default:
        return 0;
    }
}

// Selects the table of one slot; false (with the report) for a selector
// out of range.
template <class Slot> bool select(const Info& info, Slot& slot, int32_t which, int32_t selector) {
    const Table* t = nullptr;
    int32_t error = 0;
    switch (which) {
    case kSlotOrder:
        t = order_table(selector);
        error = 100;
        break;
    case kSlotRun:
        t = run_table(selector);
        error = 101;
        break;
    case kSlotError:
        t = error_table(selector);
        error = 102;
        break;
    case kSlotTag:
        t = tag_table(selector);
        error = 104;
        break;
    default:
        t = marker_table(selector);
        error = 103;
        break;
    }
    if (t == nullptr) {
        info.report(error);
        return false;
    }
    slot.table = t;
    slot.groups = t->count;
    slot.base = slot_base(which);
    return true;
}

int32_t selector_of(const Info& info, int32_t slot) {
    switch (slot) {
    case kSlotRun:
        return info.run_table;
    case kSlotError:
        return info.error_table;
    case kSlotTag:
        return info.tag_bit;
    default:
        return info.marker_table;
    }
}

int32_t tag_position(const Info& info) {
    if (info.tag_bit == 0) {
        return -1;
    }
    return info.tag_first != 0 ? 0 : info.bytes_per_unit - 1;
}

} // namespace

void residual_streams(const Info& info, int32_t streams[8]) {
    static constexpr int32_t kFourColours[] = {2, 3, 4, 1};
    const int32_t tag = tag_position(info);
    const int32_t colours = info.bytes_per_unit - (tag >= 0 ? 1 : 0);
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
// HuffmanEnc

HuffmanEnc::HuffmanEnc(const Info& info)
    : info_(info), stream_{}, writers_{},
      writer_count_(info.multi_stream != 0 ? kStreams : 1), slot_{}, counter_(0), order_table_(1),
      valid_(true) {
    for (int32_t k = 0; k < writer_count_; ++k) {
        writers_[k] = make<OutCodeBuffer>(info_.allocator, info_, info_.out_param[k]);
        if (writers_[k] == nullptr || !writers_[k]->valid()) {
            valid_ = false;
            return;
        }
    }
    for (int32_t k = 0; k < kStreams; ++k) {
        stream_[k] = writers_[info.multi_stream != 0 ? k : 0];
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

HuffmanEnc::~HuffmanEnc() {
    for (OutCodeBuffer*& w : writers_) {
        unmake(info_.allocator, w);
        w = nullptr;
    }
}

void HuffmanEnc::set_order(int32_t table) {
    if (select(info_, slot_[kSlotOrder], kSlotOrder, table)) {
        slot_[kSlotOrder].symbols = slot_symbols(info_, kSlotOrder);
        order_table_ = table;
    } else {
        valid_ = false;
    }
}

void HuffmanEnc::set_run() {
    valid_ = select(info_, slot_[kSlotRun], kSlotRun, selector_of(info_, kSlotRun)) && valid_;
    slot_[kSlotRun].symbols = slot_symbols(info_, kSlotRun);
}

void HuffmanEnc::set_error() {
    valid_ = select(info_, slot_[kSlotError], kSlotError, selector_of(info_, kSlotError)) && valid_;
    slot_[kSlotError].symbols = slot_symbols(info_, kSlotError);
}

void HuffmanEnc::set_tag() {
    valid_ = select(info_, slot_[kSlotTag], kSlotTag, selector_of(info_, kSlotTag)) && valid_;
    slot_[kSlotTag].symbols = slot_symbols(info_, kSlotTag);
}

void HuffmanEnc::set_marker() {
    valid_ =
        select(info_, slot_[kSlotMarker], kSlotMarker, selector_of(info_, kSlotMarker)) && valid_;
    slot_[kSlotMarker].symbols = slot_symbols(info_, kSlotMarker);
}

// The code array of a slot: every symbol's code and sign and extra bits,
// indexed by the symbol's low 8 bits.
void HuffmanEnc::build(int32_t s) {
    Slot& slot = slot_[s];
    if (slot.table == nullptr || slot.symbols < 0 || slot.symbols > 256) {
        valid_ = false;
        return;
    }
    for (int32_t v = slot.base; v < slot.base + slot.symbols; ++v) {
        const int32_t g = find_group(*slot.table, v);
        if (g < 0) {
            info_.report(90);
            valid_ = false;
            continue;
        }
        const CodeWord w = encode_value(slot.table->groups[g], v);
        slot.code[v & 255] = static_cast<uint16_t>(w.bits);
        slot.length[v & 255] = static_cast<uint8_t>(w.length);
    }
}

// Writes one symbol. Runs of 256 units and more are coded from their group.
void HuffmanEnc::put(int32_t s, int32_t value, int32_t stream) {
    const Slot& slot = slot_[s];
    if (value >= slot.base && value < slot.base + slot.symbols && (s != kSlotRun || value < 256)) {
        stream_[stream]->put_bits(slot.length[value & 255], slot.code[value & 255]);
        return;
    }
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
    if (order == kOrderError) {
        --counter_;
    }
    put(kSlotOrder, order, 0);
}

void HuffmanEnc::write_error(const uint8_t* residuals) {
    int32_t streams[8];
    residual_streams(info_, streams);
    const int32_t tag = tag_position(info_);
    for (int32_t i = 0; i < info_.bytes_per_unit; ++i) {
        if (i == tag) {
            put(kSlotTag, residuals[i], 0);
        } else {
            put(kSlotError, static_cast<int8_t>(residuals[i]), streams[i]);
        }
    }
}

void HuffmanEnc::write_marker(int32_t marker) {
    put(kSlotOrder, kOrderMarker, 0);
    put(kSlotMarker, marker, 0);
}

void HuffmanEnc::write_bytes(const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        stream_[0]->put_bits(8, bytes[i]);
    }
}

void HuffmanEnc::write_unit(const uint8_t* unit) {
    write_bytes(unit, info_.bytes_per_unit);
}

void HuffmanEnc::align() {
    for (int32_t k = 0; k < writer_count_; ++k) {
        writers_[k]->pad_to_byte();
    }
}

// A line with more than 8 error samples than runs of symbol 0 switches to
// order table 2 (short code for error samples), a line with more than 8 runs
// of symbol 0 than error samples back to table 1. The marker TGL is written
// with the old table.
void HuffmanEnc::line_end() {
    int32_t next = order_table_;
    if (counter_ > 8 && order_table_ == 2) {
        next = 1;
    } else if (counter_ < -8 && order_table_ == 1) {
        next = 2;
    }
    if (next != order_table_) {
        write_marker(kMarkerTGL);
        set_order(next);
        build(kSlotOrder);
    }
    counter_ = 0;
}

int32_t HuffmanEnc::flush() {
    int32_t total = 0;
    bool refused = false;
    for (int32_t k = 0; k < writer_count_; ++k) {
        const int32_t n = writers_[k]->flush_buffer();
        refused = refused || n < 0;
        total += n < 0 ? 0 : n;
    }
    return refused ? -1 : total;
}

bool HuffmanEnc::has_data() const {
    for (int32_t k = 0; k < writer_count_; ++k) {
        if (writers_[k]->bits() > 0) {
            return true;
        }
    }
    return false;
}

void HuffmanEnc::restart() {
    set_order(1);
    build(kSlotOrder);
    for (int32_t k = 0; k < writer_count_; ++k) {
        writers_[k]->restart();
    }
    counter_ = 0;
}

void HuffmanEnc::set_outputs(Callback callback, void* const data[kStreams]) {
    for (int32_t k = 0; k < writer_count_; ++k) {
        writers_[k]->set_callback(callback, data != nullptr ? data[k] : nullptr);
    }
}

int32_t HuffmanEnc::stream_bytes(int32_t stream) const {
    if (stream < 0 || stream >= writer_count_) {
        return 0;
    }
    return static_cast<int32_t>((writers_[stream]->bits() + 7) / 8);
}

int32_t HuffmanEnc::total_bytes() const {
    int32_t total = 0;
    for (int32_t k = 0; k < writer_count_; ++k) {
        total += stream_bytes(k);
    }
    return total;
}

bool HuffmanEnc::failed() const {
    for (int32_t k = 0; k < writer_count_; ++k) {
        if (writers_[k]->failed()) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// HuffmanDec

HuffmanDec::HuffmanDec(const Info& info)
    : info_(info), stream_{}, readers_{},
      reader_count_(info.multi_stream != 0 ? kStreams : 1), slot_{}, order_table_(1), valid_(true) {
    for (int32_t k = 0; k < reader_count_; ++k) {
        readers_[k] = make<InCodeBuffer>(info_.allocator, info_, info_.in_param[k]);
        if (readers_[k] == nullptr || !readers_[k]->valid()) {
            valid_ = false;
            return;
        }
    }
    for (int32_t k = 0; k < kStreams; ++k) {
        stream_[k] = readers_[info.multi_stream != 0 ? k : 0];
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

HuffmanDec::~HuffmanDec() {
    for (InCodeBuffer*& r : readers_) {
        unmake(info_.allocator, r);
        r = nullptr;
    }
}

void HuffmanDec::set_order(int32_t table) {
    if (select(info_, slot_[kSlotOrder], kSlotOrder, table)) {
        slot_[kSlotOrder].lookup_size = info_.table_size[kSizeOrder];
        order_table_ = table;
    } else {
        valid_ = false;
    }
}

void HuffmanDec::set_run() {
    valid_ = select(info_, slot_[kSlotRun], kSlotRun, selector_of(info_, kSlotRun)) && valid_;
    slot_[kSlotRun].lookup_size = info_.table_size[kSizeRun];
}

void HuffmanDec::set_error() {
    valid_ = select(info_, slot_[kSlotError], kSlotError, selector_of(info_, kSlotError)) && valid_;
    slot_[kSlotError].lookup_size = info_.table_size[kSizeError];
}

void HuffmanDec::set_tag() {
    valid_ = select(info_, slot_[kSlotTag], kSlotTag, selector_of(info_, kSlotTag)) && valid_;
    slot_[kSlotTag].lookup_size = info_.table_size[kSizeTag];
}

void HuffmanDec::set_marker() {
    valid_ =
        select(info_, slot_[kSlotMarker], kSlotMarker, selector_of(info_, kSlotMarker)) && valid_;
    slot_[kSlotMarker].lookup_size = info_.table_size[kSizeMarker];
}

// The lookup of a slot: for every 6-bit pattern the first group whose code
// equals the pattern's leading bits.
void HuffmanDec::build(int32_t s) {
    Slot& slot = slot_[s];
    if (slot.table == nullptr) {
        valid_ = false;
        return;
    }
    for (uint32_t x = 0; x < 64; ++x) {
        slot.lookup[x] = 0;
        bool found = false;
        for (int32_t g = 0; g < slot.table->count && !found; ++g) {
            const Group& group = slot.table->groups[g];
            if (group.length >= 1 && (x >> (kLookaheadBits - group.length)) == group.code) {
                slot.lookup[x] = static_cast<uint16_t>((group.length << 8) | g);
                found = true;
            }
        }
        if (!found) {
            info_.report(150);
            valid_ = false;
        }
    }
}

int32_t HuffmanDec::get(int32_t s, int32_t stream) {
    InCodeBuffer* reader = stream_[stream];
    const Slot& slot = slot_[s];
    const uint16_t entry = slot.lookup[reader->peek(kLookaheadBits)];
    const int32_t length = entry >> 8;
    if (length == 0) {
        // Only a coder built with an undefined code gets here.
        reader->skip(kLookaheadBits);
        return 0;
    }
    reader->skip(length);
    const Group& group = slot.table->groups[entry & 0xFF];
    const uint32_t sign = group.is_signed != 0 ? reader->read(1) : 0;
    const uint32_t extra = reader->read(group.extra);
    return decode_value(group, sign, extra);
}

bool HuffmanDec::read_item(Item& item) {
    item.order = get(kSlotOrder, 0);
    item.value = 0;
    if (item.order < kOrderError) {
        item.value = get(kSlotRun, 0);
    } else if (item.order == kOrderError) {
        int32_t streams[8];
        residual_streams(info_, streams);
        const int32_t tag = tag_position(info_);
        for (int32_t i = 0; i < info_.bytes_per_unit; ++i) {
            const int32_t v = i == tag ? get(kSlotTag, 0) : get(kSlotError, streams[i]);
            item.residuals[i] = static_cast<uint8_t>(v);
        }
    } else {
        item.value = get(kSlotMarker, 0);
    }
    return !failed();
}

bool HuffmanDec::read_bytes(uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(stream_[0]->read(8));
    }
    return !failed();
}

void HuffmanDec::toggle_order() {
    set_order(order_table_ == 1 ? 2 : 1);
    build(kSlotOrder);
}

void HuffmanDec::align() {
    for (int32_t k = 0; k < reader_count_; ++k) {
        readers_[k]->skip_to_byte();
    }
}

void HuffmanDec::restart() {
    set_order(1);
    build(kSlotOrder);
    for (int32_t k = 0; k < reader_count_; ++k) {
        readers_[k]->restart();
    }
}

void HuffmanDec::set_inputs(Callback callback, void* const data[kStreams]) {
    for (int32_t k = 0; k < reader_count_; ++k) {
        readers_[k]->set_callback(callback, data != nullptr ? data[k] : nullptr);
    }
}

int64_t HuffmanDec::consumed(int32_t stream) const {
    return stream >= 0 && stream < reader_count_ ? readers_[stream]->consumed() : 0;
}

int64_t HuffmanDec::read_ahead(int32_t stream) const {
    return stream >= 0 && stream < reader_count_ ? readers_[stream]->read_ahead() : 0;
}

int32_t HuffmanDec::drain(uint8_t* out) {
    int32_t n = 0;
    for (int32_t k = 0; k < reader_count_; ++k) {
        n += readers_[k]->drain(out + n);
    }
    return n;
}

bool HuffmanDec::failed() const {
    for (int32_t k = 0; k < reader_count_; ++k) {
        if (readers_[k]->failed()) {
            return true;
        }
    }
    return false;
}

} // namespace ovra
