// The OVRA2 line encoder and decoder cores.
#include "ovra_Core.h"

#include <cstring>

namespace ovra {

namespace {

// Encodes or decodes one image line per call, with the run-level coder (lrle_) working on the
// lines and the symbol coder (huffman_) on the code streams. Core holds what both directions
// share: a private copy of the Info, the line counters, and the build and release of the two
// parts. A coding call starts with begin_call, gathers reports in own_ and passes them to the
// caller's error in end_call. A marker the encoder writes after a line is met by the decoder when
// it next reads code, in decode_line or terminate, so both sides must change their state in the
// same way at it.
void ignore_text(const uint8_t*, int32_t) {}

// Sums the blocks of a coder as the allocator is asked for them.
class MemoryTally {
  public:
    // A granularity below 1 counts as 1, so add never divides by zero.
    explicit MemoryTally(int32_t granularity) : granularity_(granularity < 1 ? 1 : granularity) {}
    void add(size_t bytes, int32_t times = 1) {
        const int64_t block = static_cast<int64_t>(block_bytes(bytes));
        // Each block is rounded up on its own: with granularity 16 a block of 20 bytes counts as
        // 32, and five of them as 160.
        total_ += times * ((block + granularity_ - 1) / granularity_ * granularity_);
    }
    // The sum is kept in 64 bits and held at INT32_MAX here, so a huge coder cannot show as a
    // small or negative size.
    int32_t total() const { return total_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total_); }

  private:
    int64_t granularity_;
    int64_t total_ = 0;
};

// The sizes of a coder for `width` pixels of `image_bit` bits (and a tag
// last when `tag_bit` is not 0); false for parameters no coder accepts.
bool estimate_info(Info& info, int32_t width, int32_t image_bit, int32_t tag_bit, bool encoder) {
    info.set_image(width, 1, image_bit);
    if (tag_bit != 0) {
        info.set_tag_layout(tag_bit, 0);
    }
    return derive_sizes(info, encoder);
}

// Adds one entry per block instead of one sum of sizes, because rounding applies to each block. A
// block the coder newly allocates needs its own entry here, or the estimate falls short.
template <class Lrle, class Image, class Referer, class Huffman, class Coder, class Code>
int32_t coder_memory(const Info& info, bool include_coder, bool conversion, bool five_streams,
                     int32_t granularity) {
    MemoryTally tally(granularity);
    tally.add(sizeof(Info));
    tally.add(sizeof(Huffman));
    tally.add(sizeof(Code), five_streams ? kStreams : 1);
    // The 4 extra bytes are the spare ones a code buffer keeps before its data start.
    tally.add(static_cast<size_t>(info.code_buffer_bytes + 4), five_streams ? kStreams : 1);
    tally.add(sizeof(Lrle));
    tally.add(sizeof(Image));
    // Both line areas with their margins, and for a converting buffer one raw line and one raw
    // pixel more. With 100 line bytes, 70 margin bytes, 100 raw line bytes and 3 raw pixel bytes
    // this is 340, or 443 when converting.
    tally.add(static_cast<size_t>((conversion ? info.raw_line_bytes + info.raw_pixel_bytes : 0) +
                                  2 * (info.line_bytes + info.margin_bytes)));
    tally.add(sizeof(Referer), kReferers);
    if (include_coder) {
        tally.add(sizeof(Coder));
    }
    return tally.total();
}

} // namespace

// ---------------------------------------------------------------------------
// Core

Core::Core(const Info& info)
    : info_(nullptr), line_counter_(0), pass_start_(0), pass_lines_(0), caller_error_(info.error),
      allocator_(info.allocator), valid_(false) {
    own_.reset();
    info_ = make<Info>(allocator_, info);
    if (info_ != nullptr) {
        // Reports made through the copy land in own_, and end_call carries them to the caller's
        // error.
        info_->error = &own_;
        if (!begin_sizes(*info_)) {
            // A null info_ tells build_parts to build nothing, so valid_ stays false. The report
            // set below reaches the caller through the end_call that closes build_parts.
            unmake(allocator_, info_);
            info_ = nullptr;
        }
    }
    if (info_ == nullptr) {
        // Parameters rejected or no memory: the coder's own report.
        own_.set(error_message(160), 160);
    }
}

Core::~Core() {
    // The derived destructor has run by now, so the two parts built from *info_ are gone before it
    // is.
    unmake(allocator_, info_);
}

// Copies a report to the caller only when there is one, so a call that succeeds leaves the
// caller's error as it was. The result says whether the call stayed free of reports.
bool Core::end_call() {
    if (!own_.ok() && caller_error_ != nullptr) {
        caller_error_->set(own_.message(), own_.code());
    }
    return own_.ok();
}

// The rest of construction: the derived sizes and tables, then the symbol
// coder and the run-level coder; when either is missing both are released
// and `failure` is reported.
template <class H, class L>
void Core::build_parts(H*& huffman, L*& lrle, bool encoder, int32_t failure) {
    if (info_ != nullptr && !finish_sizes(*info_, encoder)) {
        own_.set(error_message(160), 160);
    } else if (info_ != nullptr) {
        // The table sizes must be set after the derived sizes and before the parts are made, as
        // both parts are built from *info_.
        set_default_tables();
        huffman = make<H>(allocator_, *info_);
        if (huffman != nullptr && huffman->valid()) {
            lrle = make<L>(allocator_, *info_);
        }
        // A report made during the build also makes the coder invalid, even when both parts exist.
        // The public calls test valid_ before they touch a part.
        valid_ =
            huffman != nullptr && huffman->valid() && lrle != nullptr && lrle->valid() && own_.ok();
        if (!valid_) {
            release_parts(huffman, lrle);
            info_->report(failure);
        }
    }
    end_call();
}

// The start state of a new code; the line counter keeps counting.
template <class H, class L> void Core::restart_parts(H* huffman, L* lrle) {
    if (valid_) {
        lrle->reset();
        huffman->restart();
        // Moving the start to the present count makes the next line the first of a vertical group.
        // With v_sampling 4 and 10 lines counted, its position is 0 and not 10 % 4 = 2.
        pass_start_ = line_counter_;
        pass_lines_ = 0;
    }
}

template <class H, class L> void Core::release_parts(H*& huffman, L*& lrle) {
    unmake(allocator_, huffman);
    unmake(allocator_, lrle);
    // The callers' own pointers are cleared, so the destructor does not release the parts again
    // after a failed build.
    huffman = nullptr;
    lrle = nullptr;
}

// Position of the next line in its vertical group, from 0 to v_sampling - 1, counted from the last
// restart.
int32_t Core::group_position() const {
    return (line_counter_ - pass_start_) % info_->v_sampling;
}

// ---------------------------------------------------------------------------
// CoreEnc

CoreEnc::CoreEnc(const Info& info) : Core(info), lrle_(nullptr), huffman_(nullptr) {
    build_parts(huffman_, lrle_, true, 46);
}

CoreEnc::~CoreEnc() {
    release_parts(huffman_, lrle_);
}

void CoreEnc::set_default_tables() {
    info_->table_size[kSizeOrder] = 7;
    info_->table_size[kSizeRun] = 256;
    info_->table_size[kSizeError] = 256;
    info_->table_size[kSizeMarker] = info_->marker_table == 5 ? 3 : 8;
    // One entry for each tag value: 4 tag bits give 16, and no tag gives 1.
    info_->table_size[kSizeTag] = 1 << info_->tag_bit;
}

void CoreEnc::restart() {
    restart_parts(huffman_, lrle_);
}

void CoreEnc::set_outputs(Callback callback, void* const data[kStreams]) {
    if (valid_) {
        huffman_->set_outputs(callback, data);
    }
}

// The markers a line may end with. Marker table 5 codes markers 0 to 2 only,
// so of the line markers it carries LIN alone.
bool CoreEnc::marker_allowed(int32_t marker, const uint8_t* fill) const {
    switch (marker) {
    case kMarkerNone:
    case kMarkerLIN:
        return true;
    case kMarkerRAW:
    case kMarkerCPY:
    case kMarkerEOB:
        return info_->marker_table == 6;
    case kMarkerFIL:
        // encode_line reads the fill byte through this pointer, so FIL without one is refused
        // here.
        return info_->marker_table == 6 && fill != nullptr;
    default:
        return false;
    }
}

int32_t CoreEnc::encode_line(int32_t marker, const uint8_t* fill) {
    begin_call();
    if (!valid_) {
        return -1;
    }
    // Refusals write nothing.
    if (!marker_allowed(marker, fill)) {
        info_->report(43);
        end_call();
        return -1;
    }
    if (info_->bytes_per_unit < 1 || info_->bytes_per_unit > 7) {
        info_->report(40);
        end_call();
        return -1;
    }
    const int32_t v = info_->v_sampling;
    const int32_t group = group_position();
    // True at the last line of a vertical group: with v_sampling 4 at position 3, with v_sampling
    // 1 at every line.
    const bool coded = (group + 1) % v == 0;
    if ((marker == kMarkerCPY || marker == kMarkerFIL) && !coded) {
        info_->report(marker == kMarkerCPY ? 41 : 42);
        end_call();
        return -1;
    }
    lrle_->encode_line(group, coded, marker == kMarkerRAW, *huffman_);
    huffman_->line_end();
    // RAW is left out because it went into the line coding above as a flag. For the others the
    // open run is closed first, so that its code stands before the marker.
    if (marker != kMarkerNone && marker != kMarkerRAW) {
        lrle_->close_open_run(*huffman_);
        huffman_->write_marker(marker);
        switch (marker) {
        case kMarkerCPY:
            // The marker stands for one more whole group, which the decoder writes out as v lines.
            // With v = 2, a CPY after the line counted 5 moves the counter to 5 + 2 + 1 = 8, again
            // a group start.
            line_counter_ += v;
            break;
        case kMarkerFIL:
            huffman_->write_bytes(fill, 1);
            // The decoder passes the byte it reads after the marker to its own fill_line, so the
            // encoder must fill its line too for both to go on from the same content.
            lrle_->fill_line(*fill);
            line_counter_ += v;
            break;
        case kMarkerEOB:
            // The decoder goes back to the initial order and the initial lines at this marker as
            // well. Without the same step here, the following lines would be coded against a state
            // the decoder no longer has.
            lrle_->apply_initial_order();
            lrle_->initial_fill();
            huffman_->align();
            break;
        default: // LIN: the exclusion is already cleared
            break;
        }
    }
    ++line_counter_;
    ++pass_lines_;
    end_call();
    return huffman_->total_bytes();
}

int32_t CoreEnc::insert_marker(int32_t marker, const char* text) {
    begin_call();
    if (!valid_) {
        return -1;
    }
    if (marker == kMarkerNone) {
        return 0;
    }
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // The text length is sent in one byte, hence the limit of 255. A null text counts as length 0.
    if (marker != kMarkerTXT || info_->marker_table != 6 || length > 255) {
        info_->report(44);
        end_call();
        return -1;
    }
    huffman_->write_marker(kMarkerTXT);
    // The decoder aligns right after this marker and then reads the length byte and the text, so
    // the order of these writes is fixed.
    huffman_->align();
    const uint8_t n = static_cast<uint8_t>(length);
    huffman_->write_bytes(&n, 1);
    huffman_->write_bytes(reinterpret_cast<const uint8_t*>(text), n);
    return end_call() ? 0 : -1;
}

int32_t CoreEnc::terminate(int32_t marker, bool raw) {
    begin_call();
    if (!valid_) {
        return -1;
    }
    // Marker table 5 codes neither EOB nor the RAW lines that may complete
    // the last vertical group.
    if ((marker != kMarkerEOI && (marker != kMarkerEOB || info_->marker_table != 6)) ||
        (raw && info_->marker_table != 6)) {
        info_->report(45);
        end_call();
        return -1;
    }
    // A coder that was given no line and wrote nothing writes no end marker.
    // A coder that was given lines writes its end even when every line went
    // into a run still open: the run and the end must reach the decoder.
    if (pass_lines_ == 0 && !huffman_->has_data()) {
        return 0;
    }
    while (group_position() != 0) {
        lrle_->encode_line(-1, true, raw, *huffman_);
        huffman_->line_end();
        ++line_counter_;
    }
    // A run still open has to be written before the end marker, since the decoder stops reading at
    // that marker.
    lrle_->close_open_run(*huffman_);
    huffman_->write_marker(marker);
    const int32_t total = huffman_->flush();
    return end_call() ? total : -1;
}

int32_t CoreEnc::stream_bytes(int32_t stream) const {
    return valid_ ? huffman_->stream_bytes(stream) : 0;
}

// Works from the parameters alone, without building a coder. The result is 0 for parameters that
// derive_sizes rejects.
int32_t CoreEnc::encoder_memory(int32_t width, int32_t image_bit, int32_t tag_bit,
                                bool include_coder, bool conversion, bool five_streams,
                                int32_t granularity) {
    Info info;
    if (!estimate_info(info, width, image_bit, tag_bit, true)) {
        return 0;
    }
    return coder_memory<LrleEnc, InImageBuffer, Predictor, HuffmanEnc, CoreEnc, OutCodeBuffer>(
        info, include_coder, conversion, five_streams, granularity);
}

// ---------------------------------------------------------------------------
// CoreDec

CoreDec::CoreDec(const Info& info)
    : Core(info), lrle_(nullptr), huffman_(nullptr), text_(ignore_text) {
    // text_ starts as a function that does nothing, so a TXT marker can call it without a null
    // test.
    build_parts(huffman_, lrle_, false, 35);
}

CoreDec::~CoreDec() {
    release_parts(huffman_, lrle_);
}

void CoreDec::set_default_tables() {
    for (int32_t& size : info_->table_size) {
        size = 64;
    }
}

// Code is read only at position 0 of a vertical group; the other lines of the group write out the
// line already decoded. The result is the count of code bytes taken, 0 when the end marker EOI was
// met, or -1 on another report. A line that fails is not counted.
int32_t CoreDec::decode_line() {
    begin_call();
    if (!valid_) {
        return -1;
    }
    lrle_->start_line();
    const int32_t group = group_position();
    if (group == 0) {
        const int32_t units = info_->line_units;
        // A run from the line before may cover the start of this one. When it covers the whole
        // line, p reaches units and no code is read.
        int32_t p = lrle_->continue_run();
        // A line ends at its last unit or at the first report.
        while (p < units && own_.ok()) {
            Item item;
            const LrleDec::Stop stop = lrle_->take_items(*huffman_, p, item);
            if (stop == LrleDec::Stop::kFailed) {
                break;
            }
            if (stop == LrleDec::Stop::kMarker) {
                // The marker decides where the line goes on: at p after TGL, at units after CPY,
                // which ends the loop, or nowhere when the result is negative.
                p = act_on_marker(item.value, p);
                if (p < 0) {
                    break;
                }
            }
        }
    }
    // A broken line is not handed on.
    if (own_.ok()) {
        // Passes the position of the next line: with v_sampling 2 the two lines of a group pass 1
        // and then 0.
        lrle_->write_line((group + 1) % info_->v_sampling);
    }
    if (!own_.ok()) {
        // 32 is the report act_on_marker makes for EOI, so here it means the end of the code and
        // not a broken line.
        const bool early_end = own_.code() == 32;
        end_call();
        return early_end ? 0 : -1;
    }
    ++line_counter_;
    ++pass_lines_;
    end_call();
    return consumed_total();
}

// Applies a marker handed in by the caller as if it had been read at unit p, and returns the unit
// to go on from, or -1.
int32_t CoreDec::feed_marker(int32_t marker, int32_t p) {
    begin_call();
    if (!valid_) {
        return -1;
    }
    const int32_t result = act_on_marker(marker, p);
    end_call();
    return result;
}

// Does only the line start check for a marker; it neither aligns the streams nor reports an end.
void CoreDec::proc_terminating_marker(int32_t p) {
    begin_call();
    if (valid_) {
        check_line_start(p);
        end_call();
    }
}

// A marker inside a line is reported but does not stop the caller. RAW at unit 5 still reads its
// bytes and returns units, and decode_line then drops the line because own_ holds the report.
void CoreDec::check_line_start(int32_t p) {
    if (p != 0) {
        info_->report(30);
    } else {
        lrle_->clear_exclusion();
    }
}

// Returns the unit at which decoding goes on: p when the marker leaves the line unfinished,
// line_units when it supplies the whole line, and -1 when decoding must stop.
int32_t CoreDec::act_on_marker(int32_t marker, int32_t p) {
    const int32_t units = info_->line_units;
    switch (marker) {
    case kMarkerTGL:
        huffman_->toggle_order();
        return p;
    case kMarkerLIN:
        check_line_start(p);
        return p;
    case kMarkerEOI:
        check_line_start(p);
        huffman_->align();
        info_->report(32);
        return -1;
    case kMarkerRAW: {
        check_line_start(p);
        huffman_->align();
        // The line's bytes come straight from the code into the current line, without passing
        // through symbols or runs.
        return huffman_->read_bytes(lrle_->current_line(), info_->line_bytes) ? units : -1;
    }
    case kMarkerCPY:
        check_line_start(p);
        lrle_->copy_previous();
        return units;
    case kMarkerFIL: {
        check_line_start(p);
        uint8_t value = 0;
        // No align comes before this byte, just as the encoder writes it directly after the
        // marker.
        if (!huffman_->read_bytes(&value, 1)) {
            return -1;
        }
        lrle_->fill_line(value);
        return units;
    }
    case kMarkerTXT: {
        huffman_->align();
        uint8_t length = 0;
        if (!huffman_->read_bytes(&length, 1)) {
            return -1;
        }
        uint8_t none = 0;
        // An empty text needs no allocation and points at a local byte instead, which is why each
        // release below first tests for it.
        uint8_t* text = length != 0 ? static_cast<uint8_t*>(allocate(allocator_, length)) : &none;
        if (text == nullptr || !own_.ok()) {
            if (text != &none) {
                release(allocator_, text);
            }
            info_->report(31);
            return -1;
        }
        const bool read = huffman_->read_bytes(text, length);
        if (read) {
            // The text has no terminating zero and is released after this call, so the callback
            // must go by the length and copy what it wants to keep.
            text_(text, length);
        }
        if (text != &none) {
            release(allocator_, text);
        }
        return read ? p : -1;
    }
    case kMarkerEOB:
        check_line_start(p);
        lrle_->apply_initial_order();
        lrle_->initial_fill();
        // decode_line called start_line before the marker was read, so it is repeated on the lines
        // just reset. Returning p then lets the same line be decoded from the new state.
        lrle_->start_line();
        huffman_->align();
        return p;
    default:
        info_->report(33);
        return -1;
    }
}

int32_t CoreDec::terminate() {
    begin_call();
    if (!valid_) {
        return -1;
    }
    // Reads on past the last line until EOI, acting on the markers allowed in between. An item
    // that is not a marker counts as kMarkerNone and is refused with 34.
    for (;;) {
        Item item;
        if (!huffman_->read_item(item)) {
            end_call();
            return -1;
        }
        const int32_t marker = item.order == kOrderMarker ? item.value : kMarkerNone;
        // EOI is taken here and not by act_on_marker, so a regular end makes no report 32. The
        // result is the number of bytes delivered but not taken, which drain can hand back.
        if (marker == kMarkerEOI) {
            end_call();
            return read_ahead_total();
        }
        // Markers that may stand after the last line; no alignment after CPY,
        // as inside a line and in the encoder.
        if (marker != kMarkerTGL && marker != kMarkerLIN && marker != kMarkerCPY &&
            marker != kMarkerEOB) {
            info_->report(34);
            end_call();
            return -1;
        }
        // Position 0 passes the line start check, as no line is in progress here.
        act_on_marker(marker, 0);
        if (!own_.ok()) {
            end_call();
            return -1;
        }
    }
}

void CoreDec::restart() {
    restart_parts(huffman_, lrle_);
}

void CoreDec::set_inputs(Callback callback, void* const data[kStreams]) {
    if (valid_) {
        huffman_->set_inputs(callback, data);
    }
}

// Sums the streams in 64 bits before narrowing the result; an invalid decoder gives 0 because
// valid_ is part of the loop condition.
int32_t CoreDec::consumed_total() const {
    int64_t total = 0;
    for (int32_t k = 0; valid_ && k < kStreams; ++k) {
        total += huffman_->consumed(k);
    }
    return static_cast<int32_t>(total);
}

int32_t CoreDec::stream_bytes(int32_t stream) const {
    return valid_ ? static_cast<int32_t>(huffman_->consumed(stream)) : 0;
}

int32_t CoreDec::read_ahead_total() const {
    int64_t total = 0;
    for (int32_t k = 0; valid_ && k < kStreams; ++k) {
        total += huffman_->read_ahead(k);
    }
    return static_cast<int32_t>(total);
}

int32_t CoreDec::stream_read_ahead(int32_t stream) const {
    return valid_ ? static_cast<int32_t>(huffman_->read_ahead(stream)) : 0;
}

int32_t CoreDec::drain(uint8_t* out) {
    return valid_ ? huffman_->drain(out) : 0;
}

void CoreDec::set_text_callback(TextCallback callback) {
    // Null brings back the function that does nothing, so text_ can be called at any time.
    text_ = callback != nullptr ? callback : ignore_text;
}

const uint8_t* CoreDec::current_line() const {
    return valid_ ? lrle_->current_line() : nullptr;
}

const uint8_t* CoreDec::previous_line() const {
    return valid_ ? lrle_->previous_line() : nullptr;
}

// The decoder's counterpart of encoder_memory: the same blocks, with the decoder's types and sizes
// derived for decoding.
int32_t CoreDec::decoder_memory(int32_t width, int32_t image_bit, int32_t tag_bit,
                                bool include_coder, bool conversion, bool five_streams,
                                int32_t granularity) {
    Info info;
    if (!estimate_info(info, width, image_bit, tag_bit, false)) {
        return 0;
    }
    return coder_memory<LrleDec, OutImageBuffer, Distributor, HuffmanDec, CoreDec, InCodeBuffer>(
        info, include_coder, conversion, five_streams, granularity);
}

} // namespace ovra
