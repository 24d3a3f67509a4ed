// The OVRA2 line coder: `ovra::CoreEnc` turns image lines into OVRA2 code,
// `ovra::CoreDec` turns the code back into lines, one line per call. All data
// flows through the callbacks of their `Info` and all memory comes from its
// allocator record; errors go into its error record, which the caller checks
// after every call (results also tell failure apart).
//
// Build a coder in place with `ovra::make<CoreEnc>(info.allocator, info)` and
// remove it with `ovra::unmake`, or as a plain object.
#pragma once

#include <cstdint>

#include "ovra_Huffman.h"
#include "ovra_Info.h"
#include "ovra_Lrle.h"

namespace ovra {

class Core {
  public:
    virtual ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Fills `table_size` of the coder's own parameters.
    virtual void set_default_tables() = 0;

    // Whether construction built every part; a coder that is not valid
    // refuses every call.
    bool valid() const { return valid_; }
    // The coder's own parameters with their derived sizes (null when they
    // could not be allocated).
    const Info* info() const { return info_; }

  protected:
    explicit Core(const Info& info);

    // Every public operation reports into the coder's own record, which its
    // parts share; at the end of the call the report (the last one wins)
    // goes on to the caller's record.
    void begin_call() { own_.reset(); }
    bool end_call();
    // Position of the next line in its vertical group.
    int32_t group_position() const;
    template <class H, class L>
    void build_parts(H*& huffman, L*& lrle, bool encoder, int32_t failure);
    template <class H, class L> void restart_parts(H* huffman, L* lrle);
    template <class H, class L> void release_parts(H*& huffman, L*& lrle);

    Info* info_;
    int32_t line_counter_; // lines given since construction
    int32_t pass_start_;   // line_counter_ at the last restart
    int32_t pass_lines_;   // lines given since the last restart
    ErrorRecord own_;
    ErrorRecord* caller_error_;
    Allocator* allocator_;
    bool valid_;
};

class CoreEnc : public Core {
  public:
    explicit CoreEnc(const Info& info);
    ~CoreEnc() override;

    void set_default_tables() override;

    // Begins a new code: the run state, the reference lines and the streams
    // return to their start.
    void restart();
    void set_outputs(Callback callback, void* const data[kStreams]);
    // Encodes the next line, then writes the marker (-1 none, 1 LIN, 3 RAW,
    // 4 CPY, 5 FIL with the byte at `fill`, 7 EOB). CPY and FIL describe the
    // line(s) that follow: the caller gives the next line after them. The
    // bytes written so far over all streams, or -1 when refused.
    int32_t encode_line(int32_t marker, const uint8_t* fill = nullptr);
    // Writes a TXT marker with a text of at most 255 bytes; 0 or -1.
    int32_t insert_marker(int32_t marker, const char* text);
    // Completes the last vertical group, writes the end marker (2 EOI or
    // 7 EOB) and flushes every stream: the total code bytes, 0 when no line
    // was given, or -1.
    int32_t terminate(int32_t marker, bool raw = false);
    int32_t stream_bytes(int32_t stream) const;

    // Memory an encoder allocates, every block rounded up to `granularity`.
    static int32_t encoder_memory(int32_t width, int32_t image_bit, int32_t tag_bit,
                                  bool include_coder, bool conversion, bool five_streams,
                                  int32_t granularity);

  private:
    bool marker_allowed(int32_t marker, const uint8_t* fill) const;

    LrleEnc* lrle_;
    HuffmanEnc* huffman_;
};

class CoreDec : public Core {
  public:
    using TextCallback = void (*)(const uint8_t* text, int32_t count);

    explicit CoreDec(const Info& info);
    ~CoreDec() override;

    void set_default_tables() override;

    // Decodes the next line and writes it through callback_out: the code
    // bytes consumed so far, 0 when the code ended early (EOI inside the
    // line, code 32 stays in the record), or -1.
    int32_t decode_line();
    // Acts on a marker met at position p of the current line: the new
    // position, or -1.
    int32_t feed_marker(int32_t marker, int32_t p);
    // A line start marker must stand at position 0.
    void proc_terminating_marker(int32_t p);
    // Reads the markers after the last line and the EOI: the bytes delivered
    // beyond the end of the code, or -1.
    int32_t terminate();
    void restart();
    void set_inputs(Callback callback, void* const data[kStreams]);
    int32_t consumed_total() const;
    int32_t stream_bytes(int32_t stream) const;
    int32_t read_ahead_total() const;
    int32_t stream_read_ahead(int32_t stream) const;
    int32_t drain(uint8_t* out);
    void set_text_callback(TextCallback callback);
    // The lines the decoder holds.
    const uint8_t* current_line() const;
    const uint8_t* previous_line() const;

    // Memory a decoder allocates, every block rounded up to `granularity`.
    static int32_t decoder_memory(int32_t width, int32_t image_bit, int32_t tag_bit,
                                  bool include_coder, bool conversion, bool five_streams,
                                  int32_t granularity);

  private:
    int32_t act_on_marker(int32_t marker, int32_t p);
    void check_line_start(int32_t p);

    LrleDec* lrle_;
    HuffmanDec* huffman_;
    TextCallback text_;
};

} // namespace ovra
