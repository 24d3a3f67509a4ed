// Run-level coders of the OVRA2 line coder.
#include "ovra_Lrle.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vast/list_orders.h"

namespace ovra {

// ---------------------------------------------------------------------------
// Lrle

template <class Image, class R>
Lrle<Image, R>::Lrle(const Info& info, void* user, int32_t cell)
    : image_(nullptr), info_(info), list_{}, differ_(nullptr), slots_{}, item_order_(kOrderMarker),
      item_run_(2), exclusion_(0), code_start_(true), ruc_(nullptr), cell_(cell), valid_(false) {
    image_ = make<Image>(info_.allocator, info_, user);
    if (image_ == nullptr || !image_->valid()) {
        return;
    }
    for (R*& r : slots_) {
        r = make<R>(info_.allocator, info_);
        if (r == nullptr) {
            return;
        }
    }
    reset();
    valid_ = apply_initial_order();
}

template <class Image, class R> Lrle<Image, R>::~Lrle() {
    for (R*& r : slots_) {
        unmake(info_.allocator, r);
        r = nullptr;
    }
    unmake(info_.allocator, image_);
}

template <class Image, class R> void Lrle<Image, R>::reset() {
    for (int32_t k = 0; k < kReferers; ++k) {
        list_[k] = slots_[k];
        slots_[k]->clear();
        slots_[k]->clear_ruc();
    }
    differ_ = info_.differ >= 0 && info_.differ < kReferers ? slots_[info_.differ] : nullptr;
    item_order_ = kOrderMarker;
    item_run_ = 2;
    exclusion_ = 0;
    code_start_ = true;
    initial_fill();
}

template <class Image, class R> bool Lrle<Image, R>::apply_initial_order() {
    ruc_ = nullptr;
    bool stated = true;
    for (int32_t k = 0; k < kReferers; ++k) {
        const int32_t code = stated ? info_.referer[k] : kRefererNone;
        stated = stated && code != kRefererNone;
        int32_t kind = kKindPointer;
        if (code == 1) {
            kind = kKindLeft;
        } else if (code == kRefererNone) {
            kind = kKindEmpty;
        } else if (code == kRefererRuc) {
            if (ruc_ != nullptr) {
                info_.report(190);
                return false;
            }
            kind = kKindRuc;
            ruc_ = slots_[k];
        }
        slots_[k]->set_code(code);
        slots_[k]->set_kind(kind);
    }
    return true;
}

template <class Image, class R> void Lrle<Image, R>::initial_fill() {
    image_->fill_initial(cell_);
}

template <class Image, class R> void Lrle<Image, R>::move_to_front(int32_t k) {
    // Every position takes its own entry or the one before it by a mask, not
    // by a branch on k (nor a loop of k steps, which the compiler turns into
    // a library memmove call per run): on a photo the list position of a
    // run is close to random, and a branch on it is mostly mispredicted.
    static_assert(kReferers == 5);
    using Bits = uintptr_t;
    const auto bits = [](R* r) { return reinterpret_cast<Bits>(r); };
    const auto take = [](Bits mask, Bits before, Bits own) {
        return reinterpret_cast<R*>((before & mask) | (own & ~mask));
    };
    const Bits chosen = bits(list_[k]);
    const Bits l0 = bits(list_[0]);
    const Bits l1 = bits(list_[1]);
    const Bits l2 = bits(list_[2]);
    const Bits l3 = bits(list_[3]);
    const Bits l4 = bits(list_[4]);
    list_[4] = take(Bits(0) - Bits(k >= 4), l3, l4);
    list_[3] = take(Bits(0) - Bits(k >= 3), l2, l3);
    list_[2] = take(Bits(0) - Bits(k >= 2), l1, l2);
    list_[1] = take(Bits(0) - Bits(k >= 1), l0, l1);
    list_[0] = reinterpret_cast<R*>(chosen);
}

template <class Image, class R> void Lrle<Image, R>::set_exclusion(int32_t run, const R* referer) {
    exclusion_ = run == info_.line_limit || referer->code() == kRefererRuc ? 0 : -1;
}

template <class Image, class R> void Lrle<Image, R>::start_line() {
    for (R* r : slots_) {
        r->init_pref(image_, cell_);
    }
}

template <class Image, class R> const uint8_t* Lrle<Image, R>::residual_base(int32_t p) const {
    return differ_ != nullptr ? differ_->reference() + p * cell_
                              : image_->current() + (p - 1) * cell_;
}

template class Lrle<InImageBuffer, Predictor>;
template class Lrle<OutImageBuffer, Distributor>;

// ---------------------------------------------------------------------------
// LrleEnc

LrleEnc::LrleEnc(const Info& info)
    : Lrle(info, info.in_param[0], info.cell_bytes),
      plain4_(info.tag_bit == 0 && info.error_kind == 1 && info.bytes_per_unit == 4 &&
              info.cell_bytes == 4) {}

void LrleEnc::encode_line(int32_t group, bool coded, bool raw, HuffmanEnc& huffman) {
    // A short read is reported; the line is coded from what the buffer holds.
    image_->read_line(group);
    start_line();
    if (!coded) {
        return;
    }
    const bool first = code_start_;
    code_start_ = false;
    if (raw) {
        close_open_run(huffman);
        huffman.write_marker(kMarkerRAW);
        huffman.align();
        for (int32_t u = 0; u < info_.line_units; ++u) {
            huffman.write_unit(image_->current() + u * info_.cell_bytes);
        }
        return;
    }
    // The first unit of the code as a literal, when asked for: no run is
    // carried into the first line.
    const int32_t start = first && info_.first_literal != 0 && info_.line_units > 0 ? 1 : 0;
    switch (info_.cell_bytes) {
    case 1:
        code_line<uint8_t>(start, huffman);
        break;
    case 2:
        code_line<uint16_t>(start, huffman);
        break;
    case 4:
        code_line<uint32_t>(start, huffman);
        break;
    default:
        code_line<uint64_t>(start, huffman);
        break;
    }
}

// Codes the items of the current line: the run carried from the previous
// line first, then at every position the longest run of a referer (the
// earlier in the list on a tie, at most line_limit), else an error sample.
// A run that reaches the line end stays open. With `literals` 1 the first
// unit is an error sample whatever the referers predict.
template <class Cell> void LrleEnc::code_line(int32_t literals, HuffmanEnc& huffman) {
    const int32_t units = info_.line_units;
    int32_t p = 0;
    for (; p < literals; ++p) {
        code_error<Cell>(p, huffman);
    }
    if (item_order_ < kOrderError) {
        p = continue_run<Cell>(huffman);
    }
    while (p < units) {
        int32_t length = 0;
        const int32_t best = choose_item<Cell>(p, &length);
        if (best < 0) {
            code_error<Cell>(p, huffman);
            ++p;
            continue;
        }
        const Predictor* chosen = list_[best];
        const int32_t order = best + exclusion_;
        move_to_front(best);
        p += length;
        if (p == units) {
            item_order_ = order;
            item_run_ = length;
            return;
        }
        huffman.write_order_run(order, length);
        set_exclusion(length, chosen);
    }
}

// The run carried from the previous line takes what the front referer
// predicts from position 0, up to line_limit. A run that covers the whole
// line stays open and the line writes nothing; else the run is written.
// Answers the units it took in this line.
template <class Cell> int32_t LrleEnc::continue_run(HuffmanEnc& huffman) {
    const int32_t units = info_.line_units;
    const int32_t limit = info_.line_limit;
    Predictor* front = list_[0];
    const int32_t m = front->match_length<Cell>(0, units);
    if (m == units && int64_t(item_run_) + units <= limit) {
        item_run_ += units;
        return units;
    }
    const int32_t run = static_cast<int32_t>(std::min<int64_t>(int64_t(item_run_) + m, limit));
    huffman.write_order_run(item_order_, run);
    set_exclusion(run, front);
    item_order_ = kOrderMarker;
    return run - item_run_;
}

// The referer at p whose prediction holds longest (list position, or -1
// for none) and its run, at most line_limit; the earlier position wins a
// tie. Under the exclusion the front referer's prediction has just failed.
template <class Cell> int32_t LrleEnc::choose_item(int32_t p, int32_t* length) const {
    const int32_t units = info_.line_units;
    const int32_t limit = info_.line_limit;
    int32_t best = -1;
    *length = 0;
    const int32_t m0 = exclusion_ == 0 ? list_[0]->match_length<Cell>(p, units) : 0;
    if (m0 >= limit) {
        *length = limit;
        return 0;
    }
    if (m0 > 0) {
        best = 0;
        *length = m0;
    }
    for (int32_t k = 1; k < kReferers; ++k) {
        const int32_t m = list_[k]->match_length<Cell>(p, units);
        if (m > *length) {
            best = k;
            *length = std::min(m, limit);
            if (m >= limit) {
                break;
            }
        }
    }
    return best;
}

namespace {

// Differences of four byte pairs in one word, byte by byte.
inline uint32_t subtract_bytes(uint32_t a, uint32_t b) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sub_epi8(
        _mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
#else
    // The top bit of every byte of a is set and of b cleared, so no byte
    // borrows from the next; the top bits are then put right by XOR.
    return ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
#endif
}

} // namespace

template <class Cell> void LrleEnc::code_error(int32_t p, HuffmanEnc& huffman) {
    uint8_t residuals[8];
    const uint8_t* unit = image_->current() + p * int32_t(sizeof(Cell));
    if (sizeof(Cell) == 4 && plain4_) {
        // Plain four-byte units: the differences of the four colour bytes
        // in one word.
        uint32_t a;
        uint32_t b;
        std::memcpy(&a, unit, 4);
        std::memcpy(&b, residual_base(p), 4);
        const uint32_t r = subtract_bytes(a, b);
        std::memcpy(residuals, &r, 4);
    } else {
        unit_residuals(info_, unit, residual_base(p), residuals);
    }
    if (ruc_ != nullptr) {
        ruc_->update_ruc<Cell>(p);
    }
    exclusion_ = 0;
    huffman.write_order(kOrderError);
    huffman.write_error(residuals);
}

void LrleEnc::close_open_run(HuffmanEnc& huffman) {
    if (item_order_ < kOrderError) {
        huffman.write_order_run(item_order_, item_run_);
        item_order_ = kOrderMarker;
    }
    exclusion_ = 0;
}

void LrleEnc::fill_line(uint8_t value) {
    const int32_t cell = info_.cell_bytes;
    const int32_t bpu = info_.bytes_per_unit;
    uint8_t* line = image_->current();
    for (int32_t u = 0; u < info_.line_units; ++u) {
        std::fill(line + u * cell, line + u * cell + bpu, value);
        std::fill(line + u * cell + bpu, line + (u + 1) * cell, image_->pattern()[7]);
    }
}

// ---------------------------------------------------------------------------
// LrleDec

LrleDec::LrleDec(const Info& info)
    : Lrle(info, info.out_param[0], info.bytes_per_unit),
      plain_(info.tag_bit == 0 && info.error_kind == 1) {}

int32_t LrleDec::continue_run() {
    if (item_order_ >= kOrderError || item_run_ <= 0) {
        return 0;
    }
    const int32_t n = std::min(item_run_, info_.line_units);
    list_[0]->distribute_run(0, n * info_.bytes_per_unit);
    item_run_ -= n;
    return n;
}

namespace {

// Sums of four byte pairs in one word: the low seven bits of every byte add
// without carrying into the next byte, the top bits by XOR.
inline uint32_t add_bytes(uint32_t a, uint32_t b) {
#if defined(__SSE2__)
    // One byte-wise add where the vector unit is there.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi8(
        _mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)))));
#else
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
#endif
}

// A four-byte unit: the base unit plus the residuals (in unit byte order in
// memory), byte by byte.
inline void add_unit(uint8_t* to, const uint8_t* base, uint32_t residuals) {
    uint32_t b;
    std::memcpy(&b, base, 4);
    const uint32_t sum = add_bytes(b, residuals);
    std::memcpy(to, &sum, 4);
}

inline void add_unit(uint8_t* to, const uint8_t* base, const uint8_t* residuals) {
    uint32_t r;
    std::memcpy(&r, residuals, 4);
    add_unit(to, base, r);
}

// The referer list of the quick item loop as one number: the list (an
// order of the five slots, one of 120) times two plus the exclusion (1
// while the front referer is excluded). A step through the list by an
// item's order is one look in a table of every list, exclusion and order.
constexpr int32_t kLists = vast::kListOrders;

struct ListSteps {
    uint8_t slots[kLists][kReferers]; // the slot at each list position
    // Per (list * 2 + exclusion) * 8 + order: the number after the item
    // times 16 plus the slot of the run's referer; slot 15 (which takes no
    // quick run) for a marker, or a run naming no list position (left to
    // the general path, which reports it). An error sample keeps the list
    // and ends the exclusion; a run excludes its referer, as a quick run
    // does (shorter than any line limit it is taken under, and never by the
    // RUC referer).
    uint16_t step[kLists * 2 * 8];
};

constexpr ListSteps make_list_steps() {
    ListSteps t{};
    for (int32_t l = 0; l < kLists; ++l) {
        for (int32_t i = 0; i < kReferers; ++i) {
            t.slots[l][i] = vast::kListOrderTable.list[l][i];
        }
        for (int32_t x = 0; x < 2; ++x) {
            for (int32_t o = 0; o < 8; ++o) {
                const int32_t here = l * 2 + x;
                int32_t next = here;
                int32_t slot = 15;
                const int32_t k = o + x;
                if (o == kOrderError) {
                    next = l * 2;
                    slot = t.slots[l][0];
                } else if (o < kOrderError && k < kReferers) {
                    next = vast::ListOrderAfterFront(l, k) * 2 + 1;
                    slot = t.slots[l][k];
                }
                t.step[here * 8 + o] = static_cast<uint16_t>(next << 4 | slot);
            }
        }
    }
    return t;
}

constexpr ListSteps kListSteps = make_list_steps();

} // namespace

LrleDec::ErrorTarget LrleDec::error_target() const {
    const int32_t bpu = info_.bytes_per_unit;
    uint8_t* line = image_->current();
    return {line, differ_ != nullptr ? differ_->reference() : line - bpu, plain_ && bpu == 4};
}

inline void LrleDec::take_error(const Item& item, int32_t p) {
    const int32_t bpu = info_.bytes_per_unit;
    uint8_t* unit = image_->current() + p * bpu;
    const uint8_t* base = residual_base(p);
    if (plain_ && bpu == 4) {
        add_unit(unit, base, item.residuals);
    } else if (plain_) {
        for (int32_t i = 0; i < bpu; ++i) {
            unit[i] = static_cast<uint8_t>(base[i] + item.residuals[i]);
        }
    } else {
        rebuild_unit(info_, item.residuals, base, unit);
    }
    if (ruc_ != nullptr) {
        ruc_->update_ruc(p);
    }
    exclusion_ = 0;
}

// Inlined into the item loops: a call per run costs about as much as the
// run's own work.
template <bool kShortOnly>
[[gnu::always_inline]] inline int32_t LrleDec::take_run(int32_t order, int32_t run, int32_t p) {
    const int32_t bpu = info_.bytes_per_unit;
    const int32_t n = std::min(run, info_.line_units - p);
    const int32_t k = order - exclusion_;
    if constexpr (kShortOnly) {
        if (k >= kReferers || n < 1 || n > 4 || !list_[k]->distribute_short(4 * p, 4 * n)) {
            return 0;
        }
        Distributor* chosen = list_[k];
        set_exclusion(run, chosen);
        item_order_ = order;
        item_run_ = run - n;
        move_to_front(k);
        return n;
    }
    if (k >= kReferers) {
        // Symbol 4 under the exclusion names no list position.
        info_.report(200);
        item_order_ = kOrderMarker;
        item_run_ = 0;
        return n;
    }
    Distributor* chosen = list_[k];
    set_exclusion(run, chosen);
    chosen->distribute_run(p * bpu, n * bpu);
    item_order_ = order;
    item_run_ = run - n;
    move_to_front(k);
    return n;
}

int32_t LrleDec::take_item(const Item& item, int32_t p) {
    if (item.order == kOrderError) {
        take_error(item, p);
        return 1;
    }
    return item.order == kOrderMarker ? 0 : take_run(item.order, item.value, p);
}

LrleDec::Stop LrleDec::take_items(HuffmanDec& huffman, int32_t& p, Item& item) {
    const int32_t units = info_.line_units;
    const ErrorRecord* record = info_.error;
    int32_t at = p;
    Stop stop = Stop::kLine;
    // The item read lives here, in registers; the caller's is written only
    // for a marker.
    Item read;
    // Lines and referers stay where they are until a marker: the common
    // error sample works from locals, since its store could alias them.
    const ErrorTarget target = error_target();
    const bool four = target.four && ruc_ == nullptr;
    // One walk over the line's items, `next` reading each; `fourUnits` tells
    // whether an error sample is a plain four-byte unit.
    const auto walk = [&](auto next, auto fourUnits) {
        while (at < units) {
            if (!next(read)) {
                stop = Stop::kFailed;
                break;
            }
            if (read.order == kOrderError) {
                if (fourUnits) {
                    add_unit(target.line + 4 * at, target.base + 4 * at, read.residuals);
                    exclusion_ = 0;
                } else {
                    take_error(read, at);
                }
                ++at;
                continue;
            }
            if (read.order == kOrderMarker) {
                item = read;
                stop = Stop::kMarker;
                break;
            }
            at += take_run(read.order, read.value, at);
            // Only a run reports (a list position or referer it cannot use).
            if (record != nullptr && !record->ok()) {
                break;
            }
        }
    };
    // The common case: the readers' states in locals across the line, each
    // lane's word a local of its own (an array of them would stay in
    // memory).
    HuffmanDec::Lanes lanes;
    if (four && huffman.open_lanes(lanes)) {
        InCodeBuffer::Local* const lane = lanes.lane;
        uint64_t w0 = lane[0].word;
        uint64_t w1 = lane[1].word;
        uint64_t w2 = lane[2].word;
        uint64_t w3 = lane[3].word;
        uint64_t w4 = lane[4].word;
        uint8_t* const line = target.line;
        const uint8_t* const base = target.base;
        // Quick items: an error sample, or a run of one to four units that
        // writes sixteen bytes from its first unit (from its reference, or
        // the unit to the left four times) with no branch on its length or
        // its referer's kind; the units past the run's own are written
        // again by the items after it, so a quick item stands only where
        // four units are left in the line. One look at stream 0 gives the
        // item's class and one step the referer's slot and the list after
        // it. A slot tells where its referer reads from the line's unit
        // (`delta` bytes away), whether it repeats the unit to the left
        // instead, and which item classes it takes (bit c for class c of
        // the lead: every slot an error sample; a pointer closer than four
        // units repeats its pattern, so its runs beyond its distance take
        // the general path; an empty or RUC referer, and slot 15, no run).
        // A longer run (class 5) is written sixteen bytes at a time, from
        // a reference at least four units away or the unit to the left, and
        // taken here while it ends four units before the line's end, under
        // a line limit longer than any run the lead holds (so it leaves no
        // run open and excludes its referer).
        struct Quick {
#if defined(__SSE2__)
            __m128i left;
#else
            uint64_t left;
#endif
            intptr_t delta;
            uint32_t takes;
        };
        Quick quick[16] = {};
        const intptr_t above = image_->previous() - line;
        // Longer runs only while any run the lead holds is shorter than the
        // line limit.
        const uint32_t takes_long = info_.line_limit > 0xFF ? 0x20 : 0;
        for (int32_t j = 0; j < kReferers; ++j) {
            const Distributor* r = slots_[j];
            Quick& q = quick[j];
            q.delta = above;
            q.takes = 1;
            if (r->kind() == kKindLeft) {
#if defined(__SSE2__)
                q.left = _mm_set1_epi32(-1);
#else
                q.left = ~uint64_t(0);
#endif
                q.takes = 0x1F | takes_long;
            } else if (r->kind() == kKindPointer) {
                q.delta = r->reference() - line;
                const intptr_t most = q.delta < 0 && q.delta > -16 ? -q.delta / 4 : 4;
                q.takes = ((2u << most) - 1) | (most == 4 ? takes_long : 0);
            }
        }
        // The list's number from list_ and the exclusion, and back.
        const auto list_in = [&]() {
            uint8_t order[kReferers];
            for (int32_t k = 0; k < kReferers; ++k) {
                int32_t j = 0;
                for (int32_t i = 1; i < kReferers; ++i) {
                    j += list_[k] == slots_[i] ? i : 0;
                }
                order[k] = static_cast<uint8_t>(j);
            }
            return uint32_t(vast::ListOrderOf(order) * 2 + (exclusion_ != 0 ? 1 : 0));
        };
        const auto list_out = [&](uint32_t number) {
            const uint8_t* order = kListSteps.slots[number >> 1];
            for (int32_t k = 0; k < kReferers; ++k) {
                list_[k] = slots_[order[k]];
            }
            exclusion_ = (number & 1) != 0 ? -1 : 0;
        };
        // A quick run ends inside the line and leaves no run open, which
        // holds at the line's items unless a run is open into it; it
        // excludes its referer, unless the line limit could end it.
        const bool quick_runs =
            (item_order_ >= kOrderError || item_run_ == 0) && info_.line_limit > 4;
        const HuffmanDec::Lead* const lead = huffman.lead_table();
        const HuffmanDec::Fast* const errors = huffman.error_table();
        uint8_t* const quick_end = line + 4 * (quick_runs ? units - 4 : -1);
        const intptr_t base_delta = base - line;
        constexpr int32_t kLead = HuffmanDec::kLeadBits;
        constexpr int32_t kError = HuffmanDec::kFastBits[kSlotError];
        uint32_t list = list_in();
        HuffmanDec::LaneItem next;
#if defined(__SSE2__)
        // Where the mark bit of each residual lane is (its trailing zeros),
        // in the order of their residuals, one 16-bit number each: a taken
        // code moves it up by its length, which the entries give beside the
        // residual bytes, so one vector add keeps the four and one compare
        // finds a lane that holds fewer than kError bits (its mark above
        // bit 63 - kError), instead of a test of each word. A word always
        // holds its mark, so its trailing zeros need no test for zero.
        const auto marks = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
            __m128i m = _mm_cvtsi32_si128(__builtin_ctzll(a));
            m = _mm_insert_epi16(m, __builtin_ctzll(b), 1);
            m = _mm_insert_epi16(m, __builtin_ctzll(c), 2);
            return _mm_insert_epi16(m, __builtin_ctzll(d), 3);
        };
        const __m128i highest = _mm_set1_epi16(63 - kError);
        const __m128i lengths = _mm_set1_epi16(0xFF);
#endif
        for (;;) {
            uint8_t* to = line + 4 * at;
#if defined(__SSE2__)
            __m128i mark = marks(w2, w3, w4, w1);
#endif
            while (to <= quick_end) {
                if ((w0 << kLead) == 0 && !InCodeBuffer::top_up(w0, lane[0], kLead)) {
                    break;
                }
                const uint32_t l = lead[w0 >> (64 - kLead)];
                if (HuffmanDec::lead_error(l)) [[likely]] {
                    // An error sample: its four residuals from the lanes; it
                    // keeps the list and ends the exclusion.
#if defined(__SSE2__)
                    if (_mm_movemask_epi8(_mm_cmpgt_epi16(mark, highest)) != 0) {
                        const bool held = InCodeBuffer::top_up_four(w1, lane[1], w2, lane[2], w3,
                                                                    lane[3], w4, lane[4], kError);
                        mark = marks(w2, w3, w4, w1);
                        if (!held) {
                            break;
                        }
                    }
#else
                    const bool low = ((w1 << kError) == 0) | ((w2 << kError) == 0) |
                                     ((w3 << kError) == 0) | ((w4 << kError) == 0);
                    if (low && !InCodeBuffer::top_up_four(w1, lane[1], w2, lane[2], w3, lane[3], w4,
                                                          lane[4], kError)) {
                        break;
                    }
#endif
                    w0 <<= HuffmanDec::lead_length(l);
                    const HuffmanDec::Fast e0 = errors[w2 >> (64 - kError)];
                    const HuffmanDec::Fast e1 = errors[w3 >> (64 - kError)];
                    const HuffmanDec::Fast e2 = errors[w4 >> (64 - kError)];
                    const HuffmanDec::Fast e3 = errors[w1 >> (64 - kError)];
                    w2 <<= HuffmanDec::fast_length(e0) & 63;
                    w3 <<= HuffmanDec::fast_length(e1) & 63;
                    w4 <<= HuffmanDec::fast_length(e2) & 63;
                    w1 <<= HuffmanDec::fast_length(e3) & 63;
#if defined(__SSE2__)
                    // The residual bytes (bits 8 to 15 of the entries) into
                    // one word by the vector unit, added to the base there.
                    __m128i r = _mm_cvtsi32_si128(e0);
                    r = _mm_insert_epi16(r, e1, 1);
                    r = _mm_insert_epi16(r, e2, 2);
                    r = _mm_insert_epi16(r, e3, 3);
                    mark = _mm_add_epi16(mark, _mm_and_si128(r, lengths));
                    r = _mm_srli_epi16(r, 8);
                    r = _mm_packus_epi16(r, r);
                    _mm_storeu_si32(to, _mm_add_epi8(r, _mm_loadu_si32(to + base_delta)));
#else
                    const uint32_t residuals =
                        std::endian::native == std::endian::little
                            ? uint32_t(e0) >> 8 | (uint32_t(e1) & 0xFF00u) |
                                  (uint32_t(e2) & 0xFF00u) << 8 | (uint32_t(e3) & 0xFF00u) << 16
                            : uint32_t(e3) >> 8 | (uint32_t(e2) & 0xFF00u) |
                                  (uint32_t(e1) & 0xFF00u) << 8 | (uint32_t(e0) & 0xFF00u) << 16;
                    add_unit(to, to + base_delta, residuals);
#endif
                    list &= ~1u;
                    to += 4;
                    continue;
                }
                const uint32_t c = HuffmanDec::lead_class(l);
                const uint32_t step =
                    kListSteps.step[list * 8 + uint32_t(HuffmanDec::lead_order(l))];
                const Quick& q = quick[step & 0xF];
                if (((q.takes >> c) & 1) == 0) {
                    break;
                }
                if (c == HuffmanDec::kLeadLong) [[unlikely]] {
                    const int32_t n = HuffmanDec::lead_run(l);
                    uint8_t* const end = to + 4 * n;
                    if (end > quick_end) {
                        break;
                    }
                    w0 <<= HuffmanDec::lead_length(l);
#if defined(__SSE2__)
                    const __m128i repeated = _mm_shuffle_epi32(_mm_loadu_si32(to - 4), 0);
                    for (; to < end; to += 16) {
                        const __m128i from =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + q.delta));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                                         _mm_or_si128(_mm_and_si128(q.left, repeated),
                                                      _mm_andnot_si128(q.left, from)));
                    }
#else
                    uint32_t unit;
                    std::memcpy(&unit, to - 4, 4);
                    const uint64_t repeated = uint64_t(unit) * 0x100000001u;
                    for (; to < end; to += 8) {
                        uint64_t from;
                        std::memcpy(&from, to + q.delta, 8);
                        const uint64_t run = (repeated & q.left) | (from & ~q.left);
                        std::memcpy(to, &run, 8);
                    }
#endif
                    list = step >> 4;
                    to = end;
                    continue;
                }
                // A run of one to four units: sixteen bytes from its
                // reference, or the unit to the left four times.
                w0 <<= HuffmanDec::lead_length(l);
#if defined(__SSE2__)
                const __m128i repeated = _mm_shuffle_epi32(_mm_loadu_si32(to - 4), 0);
                const __m128i from =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + q.delta));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(to),
                    _mm_or_si128(_mm_and_si128(q.left, repeated), _mm_andnot_si128(q.left, from)));
#else
                uint32_t unit;
                std::memcpy(&unit, to - 4, 4);
                const uint64_t repeated = uint64_t(unit) * 0x100000001u;
                uint64_t from0;
                uint64_t from1;
                std::memcpy(&from0, to + q.delta, 8);
                std::memcpy(&from1, to + q.delta + 8, 8);
                const uint64_t run0 = (repeated & q.left) | (from0 & ~q.left);
                const uint64_t run1 = (repeated & q.left) | (from1 & ~q.left);
                std::memcpy(to, &run0, 8);
                std::memcpy(to + 8, &run1, 8);
#endif
                list = step >> 4;
                to += 4 * c;
            }
            at = int32_t(to - line) / 4;
            if (at >= units) {
                break;
            }
            // Anything else, one item at a time.
            if (!huffman.read_item(lanes, w0, w1, w2, w3, w4, next)) {
                stop = Stop::kFailed;
                break;
            }
            if (next.order == kOrderError) {
                list &= ~1u;
                add_unit(line + 4 * at, base + 4 * at, next.residuals);
                ++at;
                continue;
            }
            list_out(list);
            if (next.order == kOrderMarker) {
                item.order = next.order;
                item.value = next.value;
                stop = Stop::kMarker;
                break;
            }
            // Most runs are of a unit or a few, written without a call.
            int32_t taken = take_run<true>(next.order, next.value, at);
            if (taken == 0) {
                // The words wait in the lanes through the run's calls (see
                // read_item).
                lane[0].word = w0;
                lane[1].word = w1;
                lane[2].word = w2;
                lane[3].word = w3;
                lane[4].word = w4;
                taken = take_run(next.order, next.value, at);
                w0 = lane[0].word;
                w1 = lane[1].word;
                w2 = lane[2].word;
                w3 = lane[3].word;
                w4 = lane[4].word;
            }
            // The list after the run by one step, as for a quick run (a run
            // naming no list position leaves it); the exclusion as the run
            // left it (the line limit may end it).
            list = (kListSteps.step[list * 8 + uint32_t(next.order)] >> 4 & ~1u) |
                   (exclusion_ != 0 ? 1u : 0u);
            at += taken;
            if (record != nullptr && !record->ok()) {
                break;
            }
        }
        list_out(list);
        lane[0].word = w0;
        lane[1].word = w1;
        lane[2].word = w2;
        lane[3].word = w3;
        lane[4].word = w4;
        huffman.close_lanes(lanes);
    } else {
        walk([&](Item& i) { return huffman.read_item(i); }, four);
    }
    p = at;
    return stop;
}

void LrleDec::copy_previous() {
    std::copy(image_->previous(), image_->previous() + info_.line_bytes, image_->current());
}

void LrleDec::fill_line(uint8_t value) {
    std::fill(image_->current(), image_->current() + info_.line_bytes, value);
}

bool LrleDec::write_line(int32_t flag) {
    return image_->write_line(flag);
}

} // namespace ovra
