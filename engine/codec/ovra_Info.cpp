// Parameters of the OVRA2 line coder: setters, normalisation and checks.
#include "ovra_Info.h"

#include <cstdlib>

namespace ovra {

namespace {

// Bits of the first stated-bits word, one per option group.
enum StatedBit : uint32_t {
    // Setters only OR these bits in; a call that set_differ or set_v1_default rejects returns
    // before its bit is set.
    kStatedMultiStream = 1u << 0,
    kStatedCallbacks = 1u << 1,
    kStatedAllocator = 1u << 2,
    kStatedErrorRecord = 1u << 3,
    kStatedImage = 1u << 4,
    kStatedTagLayout = 1u << 5,
    kStatedIhdrExtra = 1u << 6,
    kStatedTables = 1u << 7,
    kStatedReferers = 1u << 8,
    kStatedDiffer = 1u << 9,
    kStatedInitial = 1u << 10,
    kStatedLineLimit = 1u << 11,
    kStatedErrorKinds = 1u << 12,
    kStatedSampling = 1u << 13,
    kStatedPacking = 1u << 14,
    kStatedColourTransform = 1u << 15,
    kStatedAprm = 1u << 16,
    kStatedBprm = 1u << 17,
    kStatedOption = 1u << 18,
    kStatedV1 = 1u << 19,
    kStatedFirstLiteral = 1u << 20,
};

// Widest line the coder accepts: every line size stays far inside 32 bits.
constexpr int64_t kMaxWidth = int64_t(1) << 24;

// The message is a string literal, so an ErrorRecord can keep the bare pointer for as long as the
// program runs.
struct ErrorText {
    int32_t code;
    const char* message;
};

// error_message() scans this table from the top and returns the first match, so each code must
// appear once; the order of rows is free.
constexpr ErrorText kErrors[] = {
    {10, "OutImageBuffer::write_line(): unknown sample pattern"},
    {11, "OutImageBuffer::write_line(): callback_out returns bad bytes"},
    {20, "InImageBuffer::read_line(): unknown sample pattern"},
    {21, "InImageBuffer::read_line(): callback_in returns bad bytes"},
    {30, "CoreDec::proc_terminating_marker(): bad marker position"},
    {31, "CoreDec::feed_marker(): bad alloc"},
    {32, "CoreDec::feed_marker(): early EOI"},
    {33, "CoreDec::feed_marker(): unknown marker"},
    {34, "CoreDec::terminate(): no EOI"},
    {35, "CoreDec::CoreDec(): bad alloc"},
    {40, "CoreEnc::encode_line(): unknown component"},
    {41, "CoreEnc::encode_line(): CPY not supprted for midline"},
    {42, "CoreEnc::encode_line(): FIL not supprted for midline"},
    {43, "CoreEnc::encode_line(): bad marker"},
    {44, "CoreEnc::insert_marker(): bad marker"},
    {45, "CoreEnc::terminate(): only EOI and EOB are acceptable"},
    {46, "CoreEnc::CoreEnc(): bad alloc"},
    {90, "HuffmanEnc::get_group(): undefined symbol"},
    {100, "Huffman::set_order(): unknown order table"},
    {101, "Huffman::set_run(): unknown run table"},
    {102, "Huffman::set_error(): unknown error table"},
    {103, "Huffman::set_marker(): unknown marker table"},
    {104, "Huffman::set_tag(): unknown tag table"},
    {110, "Info::set_differ(): bad differer"},
    {111, "Info::normalize_ovra_info(): bad parameter of IHDR"},
    {112, "Info::normalize_ovra_info(): bad parameter of APRM"},
    {113, "Info::normalize_ovra_info(): bad parameter of BPRM"},
    {114, "Info::set_v1_default(): image_bit not stated"},
    {120, "Referer::init_pref(): referer can't constructed"},
    {130, "Buffer::Buffer(): bad alloc"},
    {150, "HuffmanDec::get_group(): undefined code"},
    {160, "Core::Core(): bad alloc"},
    {171, "OutCodeBuffer::flush_buffer(): callback_out returns bad bytes"},
    {180, "CodeBuffer::write_byte(): callback_out returns bad bytes"},
    {181, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {182, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {190, "Lrle::apply_initial_order(): RUC defined doubly"},
    {200, "Distributor::distribute_run(): stated is no in use"},
};

// kRefererNone (255) fails this test, so a caller must stop at the first empty slot before asking.
// Zero fails too: a referer slot left at 0 is an error, not a default.
bool valid_referer_code(int32_t code) {
    // 241 is accepted nowhere: no reference line is defined for it.
    return (code >= 1 && code <= 32) || (code >= 128 && code <= 131) || code == kRefererRuc;
}

} // namespace

// A request of 0 bytes is served as 1 and rounds up to 8, so null can only mean that the
// allocation failed. A request of 13 bytes becomes (13 + 7) / 8 * 8 = 16.
void* Allocator::allocate(size_t size) const {
    const size_t bytes = block_bytes(size == 0 ? 1 : size);
    if (alloc_ != nullptr) {
        return alloc_(bytes, alloc_context_);
    }
    return std::malloc(bytes);
}

// The route back is chosen from alloc_ as it is now, not as it was when the block was made. The
// record must therefore not be changed by set() or clear() while blocks from it are alive.
void Allocator::release(void* block) const {
    if (block == nullptr) {
        return;
    }
    if (alloc_ == nullptr) {
        std::free(block);
    } else if (free_ != nullptr) {
        free_(block, free_context_);
    }
}

// A default-built Allocator has no functions, so the temporary takes the malloc path with the same
// rounding.
void* allocate(const Allocator* allocator, size_t size) {
    return allocator != nullptr ? allocator->allocate(size) : Allocator().allocate(size);
}

// Pass the same record that allocated the block; a null here sends the block to std::free.
void release(const Allocator* allocator, void* block) {
    if (allocator != nullptr) {
        allocator->release(block);
    } else {
        Allocator().release(block);
    }
}

const char* error_message(int32_t code) {
    for (const ErrorText& e : kErrors) {
        if (e.code == code) {
            return e.message;
        }
    }
    // report() stores this null together with the code, so an unknown code still makes
    // ErrorRecord::ok() false; readers of message() must allow for null.
    return nullptr;
}

// These are usable defaults for prediction, tables and sampling, but not for the image: width and
// image_bit start at 0, so normalize_ovra_info() reports 111 until set_image() supplies them.
Info::Info()
    : callback_in(nullptr), in_param{}, callback_out(nullptr), out_param{}, bytes_per_unit(0),
      cell_bytes(0), line_units(0), line_bytes(0), table_size{}, left_margin_bytes(0),
      margin_bytes(0), raw_pixel_bytes(0), raw_line_bytes(0), code_buffer_bytes(0), multi_stream(0),
      first_literal(0), stated{}, width(0), height(0), image_bit(0), tag_bit(0), tag_first(0),
      ihdr_extra(0), line_limit(0), referer{1, 129, 128, 130, 131}, differ(0), error_kind(1),
      tag_error_kind(2), run_table(1), error_table(1), marker_table(6), initial_tag(0),
      initial_value(0), h_sampling(1), v_sampling(1), packing(0), colour_transform(0),
      allocator(nullptr), error(nullptr) {}

// Const, because only the record pointed to changes. Each report overwrites the one before, so the
// record holds the latest error.
void Info::report(int32_t code) const {
    if (error != nullptr) {
        error->set(error_message(code), code);
    }
}

void Info::set_multi_stream() {
    multi_stream = 1;
    stated[0] |= kStatedMultiStream;
}

void Info::set_first_literal() {
    first_literal = 1;
    stated[0] |= kStatedFirstLiteral;
}

// Every stream gets the same datum, so with several streams the callback cannot tell them apart by
// its user pointer; set_callback_lists() gives each its own.
void Info::set_callbacks(Callback in, void* in_datum, Callback out, void* out_datum) {
    callback_in = in;
    callback_out = out;
    for (int k = 0; k < kStreams; ++k) {
        in_param[k] = in_datum;
        out_param[k] = out_datum;
    }
    stated[0] |= kStatedCallbacks;
}

// Each list that is given must have kStreams entries; a null list sets all its user pointers to
// null. The entries are copied, so the arrays themselves may go away after the call, but what they
// point to is still used.
void Info::set_callback_lists(Callback in, void* const in_data[kStreams], Callback out,
                              void* const out_data[kStreams]) {
    callback_in = in;
    callback_out = out;
    for (int k = 0; k < kStreams; ++k) {
        in_param[k] = in_data != nullptr ? in_data[k] : nullptr;
        out_param[k] = out_data != nullptr ? out_data[k] : nullptr;
    }
    stated[0] |= kStatedCallbacks;
}

void Info::set_allocator(Allocator* record) {
    allocator = record;
    stated[0] |= kStatedAllocator;
}

// Only the pointer is kept, so the record must outlive this Info and its copies. Set it before
// set_differ() or the v1 setters, since errors they report earlier are dropped.
void Info::set_error_record(ErrorRecord* record) {
    error = record;
    stated[0] |= kStatedErrorRecord;
}

void Info::set_image(int32_t w, int32_t h, int32_t bits) {
    width = w;
    height = h;
    image_bit = bits;
    stated[0] |= kStatedImage;
}

void Info::set_tag_layout(int32_t bits, int32_t first) {
    tag_bit = bits;
    tag_first = first;
    stated[0] |= kStatedTagLayout;
}

void Info::set_ihdr_extra(int32_t value) {
    ihdr_extra = value;
    stated[0] |= kStatedIhdrExtra;
}

void Info::set_tables(int32_t run, int32_t err, int32_t marker) {
    run_table = run;
    error_table = err;
    marker_table = marker;
    // Table 2 brings its own limit only when none is set, so an explicit limit given earlier
    // survives. Going back to table 1 afterwards keeps the 1040, because normalisation lowers a
    // limit or fills a zero but never raises one.
    if (run == 2 && line_limit == 0) {
        set_line_limit(kRunLimit2);
    }
    stated[0] |= kStatedTables;
}

// Copies up to the first kRefererNone, to `count` or to five codes, then empties the remaining
// slots: {1, 129} gives 1, 129, 255, 255, 255. Codes are not checked until normalize_ovra_info(),
// and `differ` is left as it was.
void Info::set_referers(const int32_t* codes, int32_t count) {
    int32_t k = 0;
    for (; k < kReferers && k < count && codes[k] != kRefererNone; ++k) {
        referer[k] = codes[k];
    }
    for (; k < kReferers; ++k) {
        referer[k] = kRefererNone;
    }
    stated[0] |= kStatedReferers;
}

void Info::set_referers(std::initializer_list<int32_t> codes) {
    set_referers(codes.begin(), static_cast<int32_t>(codes.size()));
}

// The slot is checked against the referers as they stand, so call set_referers() first. A rejected
// slot leaves the earlier `differ` in place.
void Info::set_differ(int32_t slot) {
    if (slot < 0 || slot >= kReferers || referer[slot] == kRefererNone) {
        report(110);
        return;
    }
    differ = slot;
    stated[0] |= kStatedDiffer;
}

void Info::set_initial(uint8_t value) {
    set_initial_pair(value, value);
}

void Info::set_initial_pair(uint8_t value, uint8_t tag) {
    initial_value = value;
    initial_tag = tag;
    stated[0] |= kStatedInitial;
}

// Stored unchecked. Normalisation replaces 0 by the table's maximum and cuts larger values down to
// it, but a negative limit is rejected with 112.
void Info::set_line_limit(int32_t units) {
    line_limit = units;
    stated[0] |= kStatedLineLimit;
}

void Info::set_error_kinds(int32_t colour, int32_t tag) {
    error_kind = colour;
    tag_error_kind = tag;
    stated[0] |= kStatedErrorKinds;
}

void Info::set_sampling(int32_t h, int32_t v) {
    h_sampling = h;
    v_sampling = v;
    stated[0] |= kStatedSampling;
}

void Info::set_packing(int32_t value) {
    packing = value;
    stated[0] |= kStatedPacking;
}

void Info::set_colour_transform(int32_t value) {
    colour_transform = value;
    stated[0] |= kStatedColourTransform;
}

// Takes the whole APRM group as 13 words and overwrites whatever the single setters stored.
// Nothing is checked here, not even `differ`, which set_differ() would test; normalize_ovra_info()
// does the checking.
void Info::set_aprm(const int32_t block[13]) {
    line_limit = block[0];
    for (int k = 0; k < kReferers; ++k) {
        referer[k] = block[1 + k];
    }
    differ = block[6];
    error_kind = block[7];
    tag_error_kind = block[8];
    run_table = block[9];
    error_table = block[10];
    marker_table = block[11];
    // The last word holds the two initial bytes (tag, then value) and two
    // bytes that follow them in the record.
    const uint32_t last = static_cast<uint32_t>(block[12]);
    // The lowest byte is the tag and the next one the value: 0x0000FF10 gives tag 0x10 and value
    // 0xFF.
    initial_tag = static_cast<uint8_t>(last);
    initial_value = static_cast<uint8_t>(last >> 8);
    stated[0] |= kStatedAprm;
}

void Info::set_bprm(const int32_t block[4]) {
    h_sampling = block[0];
    v_sampling = block[1];
    packing = block[2];
    colour_transform = block[3];
    stated[0] |= kStatedBprm;
}

void Info::set_option_markers() {
    marker_table = 6;
    stated[0] |= kStatedOption;
}

// An option outside 3 to 7 leaves marker_table alone but is still recorded as stated.
void Info::set_option(int32_t option) {
    if (option >= 3 && option <= 7) {
        marker_table = 6;
    }
    stated[0] |= kStatedOption;
}

// Needs set_image() first, because the initial value depends on the pixel depth. Depths of 1 and 8
// bits keep the initial value they have; the others get 255.
void Info::set_v1_default() {
    if (image_bit == 0) {
        report(114);
        return;
    }
    if (image_bit != 1 && image_bit != 8) {
        initial_value = 255;
    }
    marker_table = 5;
    stated[0] |= kStatedV1;
}

// Only the last referer slot depends on the depth. The flag counts for 1-bit images alone; 8-bit
// images get referer 8 whatever it is.
void Info::set_v1_flagged(uint8_t flag) {
    set_v1_default();
    if (image_bit == 1 && flag != 0) {
        referer[4] = 5;
    } else if (image_bit == 8) {
        referer[4] = 8;
    }
}

// Adds a profile's settings to the v1 defaults. Profiles 0 and 1 differ only in the run table, and
// `value` becomes the last referer, checked later by normalisation. Profiles not listed keep the
// plain v1 defaults.
void Info::set_v1_profile(int32_t profile, int32_t value) {
    set_v1_default();
    switch (profile) {
    case 0:
        error_kind = 2;
        differ = 3;
        error_table = 3;
        referer[4] = value;
        break;
    case 1:
        error_kind = 2;
        differ = 3;
        // Written directly rather than through set_tables(), so line_limit is untouched; a limit
        // of 0 becomes 1040 in normalize_ovra_info().
        run_table = 2;
        error_table = 3;
        referer[4] = value;
        break;
    case 3:
        run_table = 2;
        error_table = 2;
        break;
    case 4:
    case 5:
    case 6:
        referer[4] = 2;
        break;
    default:
        break;
    }
}

// Runs before normalisation has filled in defaults, so a sampling of 0 can reach it; it falls
// through the tests just as 1 does. Without a transform the depth is rounded up to bytes, so 1-bit
// pixels share a 1-byte unit and 24-bit pixels take 3.
int32_t Info::calc_bytes_per_unit() const {
    int32_t n;
    if (colour_transform == 0) {
        n = (image_bit + 7) / 8;
    } else if (h_sampling * v_sampling == 4) {
        // Packing 1 puts a whole 2x2 group in one unit, while packing 2 spreads it over two, which
        // calc_line_units() makes up for by doubling the count. For width 100 both give 300 bytes:
        // 50 units of 6 or 100 units of 3.
        n = packing == 1 ? 6 : 3;
    } else if (h_sampling == 2 || v_sampling == 2) {
        n = packing == 1 ? 4 : 2;
    } else {
        n = 3;
    }
    return tag_bit != 0 ? n + 1 : n;
}

int32_t Info::calc_raw_pixel_bytes() const {
    return (image_bit + 7) / 8 + (tag_bit != 0 ? 1 : 0);
}

// The size before sampling and packing: pixels are packed to bits, then one tag byte per pixel is
// added. Ten 1-bit pixels take (10 + 7) / 8 = 2 bytes; 100 pixels of 24 bits with tags take 300 +
// 100 = 400.
int32_t Info::calc_raw_line_bytes() const {
    int64_t n = (int64_t(width) * image_bit + 7) / 8;
    if (tag_bit != 0) {
        n += width;
    }
    return static_cast<int32_t>(n);
}

int32_t Info::calc_line_units() const {
    int64_t n = width;
    if (h_sampling == 2 || v_sampling == 2) {
        // Only horizontal sampling shortens the line, rounding up so that an odd last pixel keeps
        // a unit: 101 pixels give 51.
        n = h_sampling == 2 ? (n + 1) / 2 : n;
        if (packing == 2) {
            n *= 2;
        }
    }
    // Below 8 bits a unit is one byte holding 8, 4 or 2 pixels, rounded up, so 10 pixels of 1 bit
    // make 2 units.
    switch (image_bit) {
    case 1:
        return static_cast<int32_t>((n + 7) / 8);
    case 2:
        return static_cast<int32_t>((n + 3) / 4);
    case 4:
        return static_cast<int32_t>((n + 1) / 2);
    default:
        return static_cast<int32_t>(n);
    }
}

// Zero means "unset" for the fields defaulted below. cell_bytes must already be set, as line_bytes
// is computed from it. Running it again on its own result is allowed, and finish_sizes() relies on
// that. After a failure the defaults and line sizes have already been written.
bool Info::normalize_ovra_info() {
    // The limit is read before run_table gets its default: an unset table
    // gives the shorter limit.
    const int32_t limit = run_table == 1 ? kRunLimit1 : kRunLimit2;
    // With run_table and line_limit both 0, the first pass stores 1040 and then selects table 1. A
    // second pass sees the limit 17057 and keeps the 1040.
    if (line_limit == 0 || line_limit > limit) {
        line_limit = limit;
    }
    if (error_kind == 0) {
        error_kind = 1;
    }
    if (tag_error_kind == 0) {
        tag_error_kind = 2;
    }
    if (run_table == 0) {
        run_table = 1;
    }
    if (error_table == 0) {
        error_table = 1;
    }
    if (marker_table == 0) {
        marker_table = 6;
    }
    if (h_sampling == 0) {
        h_sampling = 1;
    }
    if (v_sampling == 0) {
        v_sampling = 1;
    }
    const bool width_ok = width >= 1 && width <= kMaxWidth;
    // A width out of range gives 0 units, so no oversized count is narrowed to 32 bits before the
    // check below rejects it.
    line_units = width_ok ? calc_line_units() : 0;
    line_bytes = static_cast<int32_t>(int64_t(cell_bytes) * line_units);

    // IHDR. Tags need whole-byte pixels: a tag byte beside 1, 2 or 4-bit
    // pixels has no place in a one-byte unit.
    const bool bits_ok = image_bit == 1 || image_bit == 2 || image_bit == 4 || image_bit == 8 ||
                         image_bit == 16 || image_bit == 24 || image_bit == 32;
    if (!width_ok || !bits_ok || tag_bit < 0 || tag_bit > 3 || tag_first < 0 || tag_first > 1 ||
        ihdr_extra < 0 || ihdr_extra > 195 || (tag_bit != 0 && image_bit < 8)) {
        report(111);
        return false;
    }

    // APRM: the stated referers end at the first empty slot.
    int32_t stated_referers = 0;
    // Slots behind the first empty one are neither counted nor checked, so stale codes there do no
    // harm to the result.
    while (stated_referers < kReferers && referer[stated_referers] != kRefererNone) {
        if (!valid_referer_code(referer[stated_referers])) {
            report(112);
            return false;
        }
        ++stated_referers;
    }
    if (line_limit < 1 || line_limit > limit || differ < 0 || differ > stated_referers ||
        error_kind < 1 || error_kind > 3 || tag_error_kind < 1 || tag_error_kind > 3 ||
        run_table < 1 || run_table > 2 || error_table < 1 || error_table > 4 || marker_table < 5 ||
        marker_table > 6) {
        report(112);
        return false;
    }

    // BPRM
    if (h_sampling < 1 || h_sampling > 2 || v_sampling < 1 || v_sampling > 2 || packing < 0 ||
        packing > 2 || colour_transform < 0 || colour_transform > 2 ||
        (packing == 0) != (colour_transform == 0) ||
        (image_bit < 8 && (h_sampling != 1 || v_sampling != 1)) ||
        (colour_transform != 0 && image_bit != 24)) {
        // Packing and colour transform must be both zero or both set, a transform needs 24-bit
        // pixels, and pixels below 8 bits allow no sampling. Packing 1 with transform 0, for
        // instance, ends here.
        report(113);
        return false;
    }
    return true;
}

// The unit size comes first because normalisation multiplies line_units by cell_bytes. A decoder
// keeps these tight cells, since finish_sizes() widens only an encoder's.
bool begin_sizes(Info& info) {
    info.bytes_per_unit = info.calc_bytes_per_unit();
    info.cell_bytes = info.bytes_per_unit;
    return info.normalize_ovra_info();
}

bool finish_sizes(Info& info, bool encoder) {
    if (encoder) {
        // The encoder compares whole cells of 1, 2, 4 or 8 bytes.
        if (info.bytes_per_unit == 3) {
            info.cell_bytes = 4;
        } else if (info.bytes_per_unit >= 5) {
            // Units of 5 to 7 bytes occur, for example 32-bit pixels with a tag (5) or a packed
            // 2x2 group with a tag (7).
            info.cell_bytes = 8;
        }
        // Repeated to bring line_bytes in step with the wider cell: 100 pixels of 24 bits go from
        // 300 to 400 bytes.
        if (!info.normalize_ovra_info()) {
            return false;
        }
    }
    // Margins are counted in cells, so they must follow the widening: 4-byte cells give 128 and
    // 140 bytes, where 3-byte cells would give 96 and 105.
    info.left_margin_bytes = kLeftMarginCells * info.cell_bytes;
    info.margin_bytes = kMarginCells * info.cell_bytes;
    info.raw_pixel_bytes = info.calc_raw_pixel_bytes();
    info.raw_line_bytes = info.calc_raw_line_bytes();
    info.code_buffer_bytes = kCodeBufferBytes;
    return true;
}

} // namespace ovra
