// Run-level coders of the OVRA2 line coder: they own the image buffer and
// the five referers and keep the state that runs through the code: the
// move-to-front list of referers, the item being built or consumed, the run
// carried into the next line, the front exclusion and the RUC referer.
//
// Front exclusion: after a run that ended because the next unit differed
// from its referer's prediction, that referer (now at the front of the list)
// cannot predict the next unit, so order symbols count list positions from 1.
#pragma once

#include <cstdint>

#include "ovra_Buffer.h"
#include "ovra_Huffman.h"
#include "ovra_Info.h"
#include "ovra_Referer.h"

namespace ovra {

// What both run-level coders share: the image buffer, the referers and their
// list, and the run state. Cells are `cell` bytes: the encoder's rounded
// cells, the decoder's units.
template <class Image, class R> class Lrle {
  public:
    virtual ~Lrle();
    Lrle(const Lrle&) = delete;
    Lrle& operator=(const Lrle&) = delete;

    bool valid() const { return valid_; }

    // Start state: list in slot order, no open item, no exclusion, reference
    // lines at the initial pixel, RUC memories cleared.
    void reset();
    // Referer kinds and codes from the parameters; reports 190 for a second
    // RUC referer. Only the referers before the first empty slot are stated;
    // the slots after it stay empty.
    bool apply_initial_order();
    // Fills both line areas, margins included, with the initial pixel.
    void initial_fill();
    // The referer at list position k to the front; those before it move back.
    void move_to_front(int32_t k);
    // Points every referer at its reference for the current line.
    void start_line();
    void clear_exclusion() { exclusion_ = 0; }
    // The exclusion after a run of `run` units by `referer`: none when the
    // run was cut at line_limit (the referer may go on) or the referer is
    // the RUC one, whose prediction turns with the unit to its left.
    void set_exclusion(int32_t run, const R* referer);
    Image* image() const { return image_; }

  protected:
    Lrle(const Info& info, void* user, int32_t cell);
    // The unit that error residuals are taken against at position p: the
    // `differ` referer's reference, or the unit left of p when `differ`
    // names no slot (all five referers stated).
    const uint8_t* residual_base(int32_t p) const;

    Image* image_;
    Info info_;
    R* list_[kReferers];
    R* differ_;
    R* slots_[kReferers];
    int32_t item_order_; // the item built or consumed: 0 to 4 a run, 6 none
    int32_t item_run_;
    int32_t exclusion_; // 0 or -1, added to list positions
    bool code_start_;   // no line of the code has been coded yet
    R* ruc_;
    int32_t cell_;
    bool valid_;
};

class LrleEnc : public Lrle<InImageBuffer, Predictor> {
  public:
    explicit LrleEnc(const Info& info);

    // Reads and codes one line. `group` is the line's position in its
    // vertical group (negative: complete the group from the lines held),
    // `coded` whether the line ends its group and is coded, `raw` whether it
    // is written as a RAW line.
    void encode_line(int32_t group, bool coded, bool raw, HuffmanEnc& huffman);
    // Writes a run still open at a line start marker; clears the exclusion.
    void close_open_run(HuffmanEnc& huffman);
    // Sets every unit of the line just coded to `value` (FIL).
    void fill_line(uint8_t value);

  private:
    template <class Cell> void code_line(int32_t literals, HuffmanEnc& huffman);
    template <class Cell> int32_t continue_run(HuffmanEnc& huffman);
    template <class Cell> int32_t choose_item(int32_t p, int32_t* length) const;
    // Codes the unit at p as an error sample.
    template <class Cell> void code_error(int32_t p, HuffmanEnc& huffman);

    // Units are four colour bytes in four-byte cells, each coded as the
    // difference from its base.
    bool plain4_;
};

class LrleDec : public Lrle<OutImageBuffer, Distributor> {
  public:
    explicit LrleDec(const Info& info);

    // Units the run carried from the previous line produces from position 0.
    int32_t continue_run();
    // Applies a run or an error sample read at position p; the units
    // produced.
    int32_t take_item(const Item& item, int32_t p);
    // Why take_items stopped.
    enum class Stop { kLine, kMarker, kFailed };
    // Reads and applies items from position `p` (advanced as they go) until
    // the line is full or something was reported (kLine), a marker was read
    // (kMarker, left in `item`) or a read failed (kFailed).
    Stop take_items(HuffmanDec& huffman, int32_t& p, Item& item);
    void copy_previous();
    void fill_line(uint8_t value);
    uint8_t* current_line() const { return image_->current(); }
    uint8_t* previous_line() const { return image_->previous(); }
    bool write_line(int32_t flag);

  private:
    // Where take_error writes and what it adds to, fixed for a line.
    struct ErrorTarget {
        uint8_t* line;        // the current line
        const uint8_t* base;  // the unit residuals are taken against, at 0
        bool four;            // plain four-byte units
    };
    ErrorTarget error_target() const;
    void take_error(const Item& item, int32_t p);
    // A run of `run` units by list position `order` (before the exclusion);
    // the units produced. With `kShortOnly`, only a run of one to four
    // four-byte units that the referer writes inline (no call) is taken;
    // 0, with nothing done, for any other.
    template <bool kShortOnly = false> int32_t take_run(int32_t order, int32_t run, int32_t p);

    // Every byte of a unit is a colour byte rebuilt as base + residual.
    bool plain_;
};

} // namespace ovra
