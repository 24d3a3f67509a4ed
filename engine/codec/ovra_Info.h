// Parameters of the OVRA2 line coder: the `Info` record that every coder
// object starts from, with its error record and allocator record.
//
// The code carries no header, so an encoder and the decoder of its code must
// be built from equal parameters. They fall into three groups: IHDR (the
// image), APRM (prediction and code tables) and BPRM (sampling and colour
// transform). The derived sizes are filled by the coders on their own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>

namespace ovra {

// Moves `count` bytes at `data` for one channel (an image line or code bytes)
// and returns the number of bytes moved.
using Callback = int32_t (*)(uint8_t* data, int32_t count, void* user);

using AllocFunction = void* (*)(size_t size, void* context);
using FreeFunction = void (*)(void* block, void* context);

// The last error a coder reported: a fixed message and its code, -1 for none.
class ErrorRecord {
  public:
    void reset() {
        message_ = nullptr;
        code_ = -1;
    }
    void set(const char* message, int32_t code) {
        message_ = message;
        code_ = code;
    }
    bool ok() const { return code_ == -1; }
    int32_t code() const { return code_; }
    const char* message() const { return message_; }

  private:
    const char* message_ = nullptr;
    int32_t code_ = -1;
};

// The caller's allocator. Without `alloc` every block comes from the heap and
// goes back to it. A block from `alloc` goes back through `free`, or nowhere
// when there is no `free` (a bump allocator frees nothing); a heap block is
// never handed to the caller's `free`, nor the caller's block to the heap.
class Allocator {
  public:
    void clear() { set(nullptr, nullptr, nullptr, nullptr); }
    void set(AllocFunction alloc, void* alloc_context, FreeFunction free, void* free_context) {
        alloc_ = alloc;
        alloc_context_ = alloc_context;
        free_ = free;
        free_context_ = free_context;
    }
    void* allocate(size_t size) const;
    void release(void* block) const;

  private:
    AllocFunction alloc_ = nullptr;
    void* alloc_context_ = nullptr;
    FreeFunction free_ = nullptr;
    void* free_context_ = nullptr;
};

// Every request is rounded up to whole 8-byte units, so that consecutive
// blocks of a bump allocator keep the alignment of the coder's objects.
constexpr size_t kBlockAlign = 8;
constexpr size_t block_bytes(size_t size) {
    return (size + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
}

// Allocation through an allocator record; a null record means the heap.
void* allocate(const Allocator* allocator, size_t size);
void release(const Allocator* allocator, void* block);

// Builds an object in a block of the allocator; null when it has none.
template <class T, class... Args> T* make(const Allocator* allocator, Args&&... args) {
    void* block = allocate(allocator, sizeof(T));
    return block == nullptr ? nullptr : new (block) T(std::forward<Args>(args)...);
}

// Runs the destructor and gives the block back.
template <class T> void unmake(const Allocator* allocator, T* object) {
    if (object != nullptr) {
        object->~T();
        release(allocator, object);
    }
}

constexpr int32_t kStreams = 5;
constexpr int32_t kReferers = 5;
constexpr int32_t kRefererNone = 255;
constexpr int32_t kRefererRuc = 240;
constexpr int32_t kCodeBufferBytes = 1024;
constexpr int32_t kLeftMarginCells = 32;
constexpr int32_t kMarginCells = 35;
constexpr int32_t kRunLimit1 = 17057; // longest run of run table 1
constexpr int32_t kRunLimit2 = 1040;  // longest run of run table 2

// Indexes of `table_size`.
enum TableSizeIndex { kSizeOrder = 0, kSizeRun, kSizeError, kSizeMarker, kSizeTag };

// Markers of the code.
enum Marker {
    kMarkerNone = -1,
    kMarkerTGL = 0,
    kMarkerLIN = 1,
    kMarkerEOI = 2,
    kMarkerRAW = 3,
    kMarkerCPY = 4,
    kMarkerFIL = 5,
    kMarkerTXT = 6,
    kMarkerEOB = 7,
};

struct Info {
    Info();

    Callback callback_in;      // image lines (encoder) or code bytes (decoder)
    void* in_param[kStreams];  // per code stream for the decoder; entry 0 for the image
    Callback callback_out;     // code bytes (encoder) or image lines (decoder)
    void* out_param[kStreams]; // per code stream for the encoder; entry 0 for the image
    int32_t bytes_per_unit;    // derived: bytes of one coded unit
    int32_t cell_bytes;        // derived: bytes of the cell that holds a unit
    int32_t line_units;        // derived: units per coded line
    int32_t line_bytes;        // derived: line_units x cell_bytes
    int32_t table_size[5];     // derived: order, run, error, marker, tag table sizes
    int32_t left_margin_bytes; // derived: 32 cells
    int32_t margin_bytes;      // derived: 35 cells
    int32_t raw_pixel_bytes;   // derived: one pixel as the callbacks see it
    int32_t raw_line_bytes;    // derived: one image line as the callbacks see it
    int32_t code_buffer_bytes; // derived: 1024
    uint8_t multi_stream;      // 1: five code streams
    // 1: the first unit of a code is an error sample even where a referer
    // predicts it. The printer reads a page's first item as a literal that
    // settles its run state, so the engine's encoders set it; the decoder
    // needs nothing, the code being the same either way.
    uint8_t first_literal;
    uint32_t stated[2]; // which options the setters were given (not read)
    // IHDR
    int32_t width;
    int32_t height;
    int32_t image_bit; // 1, 2, 4, 8, 16, 24, 32
    int32_t tag_bit;   // 0 to 3
    int32_t tag_first; // 1: the tag byte precedes the colour bytes
    int32_t ihdr_extra;
    // APRM
    int32_t line_limit; // longest run in units; 0: the run table's maximum
    int32_t referer[kReferers];
    int32_t differ; // slot whose reference is the base of error residuals
    int32_t error_kind;
    int32_t tag_error_kind;
    int32_t run_table;
    int32_t error_table;
    int32_t marker_table;
    uint8_t initial_tag;
    uint8_t initial_value;
    // BPRM
    int32_t h_sampling;
    int32_t v_sampling;
    int32_t packing;
    int32_t colour_transform;

    Allocator* allocator; // null: the heap
    ErrorRecord* error;   // null: errors are not recorded

    void set_multi_stream();
    void set_first_literal();
    void set_callbacks(Callback in, void* in_datum, Callback out, void* out_datum);
    void set_callback_lists(Callback in, void* const in_data[kStreams], Callback out,
                            void* const out_data[kStreams]);
    void set_allocator(Allocator* record);
    void set_error_record(ErrorRecord* record);
    void set_image(int32_t width, int32_t height, int32_t image_bit);
    void set_tag_layout(int32_t tag_bit, int32_t tag_first);
    void set_ihdr_extra(int32_t value);
    void set_tables(int32_t run_table, int32_t error_table, int32_t marker_table);
    void set_referers(const int32_t* codes, int32_t count);
    void set_referers(std::initializer_list<int32_t> codes);
    void set_differ(int32_t slot);
    void set_initial(uint8_t value);
    void set_initial_pair(uint8_t value, uint8_t tag);
    void set_line_limit(int32_t units);
    void set_error_kinds(int32_t error_kind, int32_t tag_error_kind);
    void set_sampling(int32_t h, int32_t v);
    void set_packing(int32_t value);
    void set_colour_transform(int32_t value);
    void set_aprm(const int32_t block[13]);
    void set_bprm(const int32_t block[4]);
    void set_option_markers();
    void set_option(int32_t option);
    void set_v1_default();
    void set_v1_flagged(uint8_t flag);
    void set_v1_profile(int32_t profile, int32_t value);

    // Defaults, line sizes and the checks of the three groups; reports the
    // first group that fails and returns false then.
    bool normalize_ovra_info();

    int32_t calc_bytes_per_unit() const;
    int32_t calc_raw_pixel_bytes() const;
    int32_t calc_raw_line_bytes() const;
    int32_t calc_line_units() const;
    static const char* version() { return "2.4.2"; }

    // Reports an error of the codec into the error record, when there is one.
    void report(int32_t code) const;
};

// The fixed message of an error code of the codec (null for an unknown code).
const char* error_message(int32_t code);

// The colour bytes of a unit: all but its tag byte.
inline int32_t colour_bytes(const Info& info) {
    return info.bytes_per_unit - (info.tag_bit != 0 ? 1 : 0);
}

// Sample pattern key of the sampling and packing parameters.
inline int32_t sample_key(const Info& info) {
    return info.packing * 256 + info.h_sampling * 16 + info.v_sampling;
}

// Derived sizes of a coder's own copy, in two steps. The first sets the unit
// and cell size and normalizes; the second rounds an encoder's cells to 1, 2,
// 4 or 8 bytes (normalizing again) and sets margins, raw sizes and the code
// buffer size. Table sizes are left to the coder. False when the parameters
// are rejected (the report is in the record).
bool begin_sizes(Info& info);
bool finish_sizes(Info& info, bool encoder);
inline bool derive_sizes(Info& info, bool encoder) {
    return begin_sizes(info) && finish_sizes(info, encoder);
}

} // namespace ovra
