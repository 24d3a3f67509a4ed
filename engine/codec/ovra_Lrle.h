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

class LrleEnc {
  public:
    explicit LrleEnc(const Info& info);
    virtual ~LrleEnc();
    LrleEnc(const LrleEnc&) = delete;
    LrleEnc& operator=(const LrleEnc&) = delete;

    bool valid() const { return valid_; }

    // Start state: list in slot order, no open item, no exclusion, reference
    // lines at the initial pixel, RUC memories cleared.
    void reset();
    // Referer kinds and codes from the parameters; reports 190 for a second
    // RUC referer.
    bool apply_initial_order();
    void initial_fill();
    void move_to_front(int32_t k);

    // Reads and codes one line. `group` is the line's position in its
    // vertical group (negative: complete the group from the lines held),
    // `coded` whether the line ends its group and is coded, `raw` whether it
    // is written as a RAW line.
    void encode_line(int32_t group, bool coded, bool raw, HuffmanEnc& huffman);
    // Writes a run still open at a line start marker; clears the exclusion.
    void close_open_run(HuffmanEnc& huffman);
    void clear_exclusion() { exclusion_ = 0; }
    // Sets every unit of the line just coded to `value` (FIL).
    void fill_line(uint8_t value);
    InImageBuffer* image() const { return image_; }

  private:
    template <class Cell> void code_line(HuffmanEnc& huffman);
    template <class Cell> int32_t front_match(int32_t p) const;
    void start_line();
    const uint8_t* residual_base(int32_t p) const;

    InImageBuffer* image_;
    Info info_;
    Predictor* list_[kReferers];
    Predictor* differ_; // null when `differ` names no stated referer
    Predictor* slots_[kReferers];
    int32_t item_order_; // 0 to 4: a run open at the line end; 6: none
    int32_t item_run_;
    uint8_t item_residuals_[8];
    int32_t exclusion_; // 0 or -1, added to list positions
    Predictor* ruc_;
    bool valid_;
};

class LrleDec {
  public:
    explicit LrleDec(const Info& info);
    virtual ~LrleDec();
    LrleDec(const LrleDec&) = delete;
    LrleDec& operator=(const LrleDec&) = delete;

    bool valid() const { return valid_; }

    void reset();
    bool apply_initial_order();
    void initial_fill();
    void move_to_front(int32_t k);

    // Points every referer at its reference for the new line.
    void start_line();
    // Units the run carried from the previous line produces from position 0.
    int32_t continue_run();
    // Applies a run or an error sample read at position p; the units
    // produced.
    int32_t take_item(const Item& item, int32_t p);
    void copy_previous();
    void fill_line(uint8_t value);
    uint8_t* current_line() const { return image_->current(); }
    uint8_t* previous_line() const { return image_->previous(); }
    bool write_line(int32_t flag);
    void clear_exclusion() { exclusion_ = 0; }

  private:
    OutImageBuffer* image_;
    Info info_;
    Distributor* list_[kReferers];
    Distributor* differ_;
    Distributor* slots_[kReferers];
    int32_t item_order_; // 0 to 4 while a run is carried
    int32_t item_run_;   // units of the run still to produce
    int32_t item_third_;
    int32_t exclusion_;
    Distributor* ruc_;
    bool valid_;
};

} // namespace ovra
