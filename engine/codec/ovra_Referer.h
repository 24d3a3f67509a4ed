// Referers of the OVRA2 line coder: each points into the reference lines and
// predicts the units of the current line. The encoder's Predictor measures
// how far a prediction holds; the decoder's Distributor writes predicted
// units into the current line.
//
// Codes: 1 the left neighbour, 2 to 32 the unit that many to the left, 128 to
// 131 the line above (above-left, above, above-right, two to the right), 240
// the recently used colour (RUC), 255 none.
#pragma once

#include <cstdint>
#include <cstring>

#include "ovra_Buffer.h"
#include "ovra_Info.h"

namespace ovra {

// Kinds of referer.
enum RefererKind { kKindEmpty = 0, kKindPointer = 1, kKindLeft = 2, kKindRuc = 3 };

class Referer {
  public:
    explicit Referer(const Info& info);
    virtual ~Referer() = default;

    void clear();
    // Points the referer at its reference for the line in `buffer`'s current
    // line; reports 120 for a code without a reference.
    void init_pref(const ImageBuffer* buffer, int32_t cell);
    void set_code(int32_t code) { code_ = code; }
    void set_kind(int32_t kind) { kind_ = kind; }
    int32_t code() const { return code_; }
    int32_t kind() const { return kind_; }
    // The cell of the reference at position 0 of the current line.
    const uint8_t* reference() const { return reference_; }
    // Forgets the remembered colours.
    void clear_ruc();

  protected:
    const uint8_t* reference_;
    uint8_t* current_;
    Info info_;
    int32_t code_;
    int32_t kind_;
    uint8_t older_[8]; // RUC memory: two units
    uint8_t newer_[8];
};

// The encoder's referer, over cells of 1, 2, 4 or 8 bytes.
class Predictor : public Referer {
  public:
    explicit Predictor(const Info& info) : Referer(info) {}

    // Cells from position p up to `units` that equal this referer's
    // prediction.
    template <class Cell> int32_t match_length(int32_t p, int32_t units) const;
    // RUC referer only: the older remembered cell takes the newer, the newer
    // takes the cell at p.
    template <class Cell> void update_ruc(int32_t p);
};

// The decoder's referer, over units of bytes_per_unit bytes.
class Distributor : public Referer {
  public:
    explicit Distributor(const Info& info) : Referer(info) {}

    // Writes `count` bytes of the current line from byte `offset` with this
    // referer's prediction; reports 200 for an empty referer.
    void distribute_run(int32_t offset, int32_t count);
    // distribute_run of a short run of four-byte units (4 to 16 bytes)
    // written inline, for the two kinds most runs have: a pointer whose
    // reference lies no closer before the run than its length (so no
    // pattern repeats), and the left neighbour. False, with nothing
    // written, for anything else.
    bool distribute_short(int32_t offset, int32_t count) const;
    // RUC referer only: remembers the unit at p.
    void update_ruc(int32_t p);
};

// Residual bytes of `unit` against `base`, and the unit rebuilt from them:
// colour bytes by error_kind (1 difference, 2 XOR, 3 the byte itself), the
// tag byte by tag_error_kind, keeping only its low tag_bit bits.
void unit_residuals(const Info& info, const uint8_t* unit, const uint8_t* base, uint8_t* out);
void rebuild_unit(const Info& info, const uint8_t* residuals, const uint8_t* base, uint8_t* unit);

// memmove of a few bytes: every byte is loaded before any is stored.
inline void move_short(uint8_t* to, const uint8_t* from, int32_t count) {
    if (count >= 8) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        uint32_t head;
        uint32_t tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else {
        uint8_t bytes[4];
        for (int32_t i = 0; i < count; ++i) {
            bytes[i] = from[i];
        }
        for (int32_t i = 0; i < count; ++i) {
            to[i] = bytes[i];
        }
    }
}

inline bool Distributor::distribute_short(int32_t offset, int32_t count) const {
    if (count < 4 || count > 16) {
        return false;
    }
    uint8_t* to = current_ + offset;
    if (count == 4) {
        // Most runs are of one unit. The left neighbour's reference is the
        // unit before, so both kinds copy from their reference, with no
        // branch on the kind (which on a photo changes from run to run); a
        // pointer's reference lies a unit or more before the run, so one
        // unit never overlaps.
        if (kind_ != kKindPointer && kind_ != kKindLeft) {
            return false;
        }
        uint32_t unit;
        std::memcpy(&unit, reference_ + offset, 4);
        std::memcpy(to, &unit, 4);
        return true;
    }
    if (kind_ == kKindPointer) {
        const uint8_t* from = reference_ + offset;
        if (from < to && to - from < count) {
            return false;
        }
        move_short(to, from, count);
        return true;
    }
    if (kind_ == kKindLeft) {
        uint32_t unit;
        std::memcpy(&unit, to - 4, 4);
        // The unit twice; two such words cover 8, 12 or 16 bytes.
        const uint64_t two = uint64_t(unit) * 0x100000001u;
        std::memcpy(to, &two, 8);
        std::memcpy(to + count - 8, &two, 8);
        return true;
    }
    return false;
}

template <class Cell> inline Cell load_cell(const uint8_t* p) {
    Cell c;
    std::memcpy(&c, p, sizeof(Cell));
    return c;
}

template <class Cell> int32_t Predictor::match_length(int32_t p, int32_t units) const {
    constexpr int32_t size = sizeof(Cell);
    const uint8_t* line = current_;
    int32_t x = p;
    switch (kind_) {
    case kKindPointer:
        while (x < units &&
               load_cell<Cell>(line + x * size) == load_cell<Cell>(reference_ + x * size)) {
            ++x;
        }
        break;
    case kKindLeft:
    case kKindRuc: {
        // A fixed prediction for the whole count: the unit left of p, or the
        // older remembered colour unless that equals the unit left of p.
        const Cell left = load_cell<Cell>(line + (p - 1) * size);
        Cell want = left;
        if (kind_ == kKindRuc) {
            const Cell older = load_cell<Cell>(older_);
            want = older == left ? load_cell<Cell>(newer_) : older;
        }
        while (x < units && load_cell<Cell>(line + x * size) == want) {
            ++x;
        }
        break;
    }
    default:
        break;
    }
    return x - p;
}

template <class Cell> void Predictor::update_ruc(int32_t p) {
    if (kind_ == kKindRuc) {
        std::memcpy(older_, newer_, sizeof(Cell));
        std::memcpy(newer_, current_ + p * int32_t(sizeof(Cell)), sizeof(Cell));
    }
}

} // namespace ovra
