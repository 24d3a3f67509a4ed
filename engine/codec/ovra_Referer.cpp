// Referers of the OVRA2 line coder and the residuals of error samples.
#include "ovra_Referer.h"

#include <algorithm>

namespace ovra {

Referer::Referer(const Info& info)
    : reference_(nullptr), current_(nullptr), info_(info), code_(0),
      kind_(kKindEmpty), older_{}, newer_{} {}

void Referer::clear() {
    reference_ = nullptr;
    current_ = nullptr;
}

void Referer::clear_ruc() {
    std::memset(older_, 0, sizeof older_);
    std::memset(newer_, 0, sizeof newer_);
}

void Referer::init_pref(const ImageBuffer* buffer, int32_t cell) {
    current_ = buffer->current();
    if (code_ >= 1 && code_ <= 32) {
        reference_ = current_ - code_ * cell;
    } else if (code_ >= 128 && code_ <= 131) {
        reference_ = buffer->previous() + (code_ - 129) * cell;
    } else if (code_ == kRefererRuc || code_ == kRefererNone) {
        reference_ = current_ - cell;
    } else {
        info_.report(120);
    }
}

namespace {

// Repeats the first `period` bytes at `to` until `count` bytes are written,
// each copy twice as long as the one before.
void repeat_pattern(uint8_t* to, int32_t period, int32_t count) {
    int32_t done = period;
    while (done < count) {
        const int32_t n = std::min(done, count - done);
        std::memcpy(to + done, to, static_cast<size_t>(n));
        done += n;
    }
}

} // namespace

void Distributor::distribute_run(int32_t offset, int32_t count) {
    uint8_t* to = current_ + offset;
    const int32_t bpu = info_.bytes_per_unit;
    switch (kind_) {
    case kKindPointer: {
        const uint8_t* from = reference_ + offset;
        if (from < to && to - from < count) {
            // A short distance repeats its pattern: the bytes between the
            // reference and the run, over and over.
            const int32_t period = static_cast<int32_t>(to - from);
            std::memcpy(to, from, static_cast<size_t>(period));
            repeat_pattern(to, period, count);
        } else if (count <= 16) {
            move_short(to, from, count);
        } else {
            std::memmove(to, from, static_cast<size_t>(count));
        }
        break;
    }
    case kKindLeft:
    case kKindRuc: {
        const uint8_t* left = to - bpu;
        const uint8_t* unit = left;
        if (kind_ == kKindRuc) {
            unit = std::memcmp(left, older_, static_cast<size_t>(bpu)) != 0 ? older_ : newer_;
        }
        if (count <= 0) {
            break;
        }
        if (bpu == 4) {
            // Four-byte units (the printer's pixels) as words; a long run
            // goes on by doubling once it has a few units.
            uint32_t word;
            std::memcpy(&word, unit, 4);
            const int32_t first = std::min(count, 64);
            for (int32_t i = 0; i < first; i += 4) {
                std::memcpy(to + i, &word, 4);
            }
            repeat_pattern(to, first, count);
        } else {
            std::memmove(to, unit, static_cast<size_t>(bpu));
            repeat_pattern(to, bpu, count);
        }
        break;
    }
    default:
        info_.report(200);
        break;
    }
}

void Distributor::update_ruc(int32_t p) {
    if (kind_ == kKindRuc) {
        const int32_t bpu = info_.bytes_per_unit;
        std::memcpy(older_, newer_, static_cast<size_t>(bpu));
        std::memcpy(newer_, current_ + p * bpu, static_cast<size_t>(bpu));
    }
}

namespace {

int32_t tag_index(const Info& info) {
    if (info.tag_bit == 0) {
        return -1;
    }
    return info.tag_first != 0 ? 0 : info.bytes_per_unit - 1;
}

uint8_t residual(int32_t kind, uint8_t a, uint8_t b) {
    switch (kind) {
    case 1:
        return static_cast<uint8_t>(a - b);
    case 2:
        return static_cast<uint8_t>(a ^ b);
    default:
        return a;
    }
}

uint8_t rebuild(int32_t kind, uint8_t r, uint8_t b) {
    switch (kind) {
    case 1:
        return static_cast<uint8_t>(b + r);
    case 2:
        return static_cast<uint8_t>(b ^ r);
    default:
        return r;
    }
}

} // namespace

namespace {

// out[i] = f(kind, in[i], base[i]) for every byte of a unit: colour bytes by
// error_kind, the tag byte by tag_error_kind keeping its low tag_bit bits.
template <class F>
void per_byte(const Info& info, const uint8_t* in, const uint8_t* base, uint8_t* out, F f) {
    const int32_t tag = tag_index(info);
    const uint8_t mask = static_cast<uint8_t>((1 << info.tag_bit) - 1);
    for (int32_t i = 0; i < info.bytes_per_unit; ++i) {
        out[i] = i == tag ? f(info.tag_error_kind, in[i], base[i]) & mask
                          : f(info.error_kind, in[i], base[i]);
    }
}

} // namespace

void unit_residuals(const Info& info, const uint8_t* unit, const uint8_t* base, uint8_t* out) {
    per_byte(info, unit, base, out, residual);
}

void rebuild_unit(const Info& info, const uint8_t* residuals, const uint8_t* base, uint8_t* unit) {
    per_byte(info, residuals, base, unit, rebuild);
}

} // namespace ovra
