// A reader of the printer's job stream, written from the stream's format
// rules alone: the PJL lines around the page data, the KRNV job, page and
// data records, and the OVRA2 code streams of each page, which it decodes
// into pixels. Outside data: every length is checked against the stream, and
// every fault is reported, never read past.
//
// Records: a command byte (below 0x80), then attributes {id (0x80 and above),
// type, value}, little-endian:
//   0xA1 u8, 0xA2 u16, 0xA4 u32, 0xC2 / 0xC3 two u16, 0xC4 two u32,
//   0xB1 a data block: its length as a typed value (0xA1, 0xA2 or 0xA4),
//        then the bytes.
// Job: 0x41 {0x81, 0x82, 0x83} ... 0x42. Page: 0x43 {0x91..0xA2} 0x51, then
// 0x52 {0xA3 index, 0xA4 block} 0x53, then 0x44. The data block of an OVRA2
// page: a descriptor of eight u32 (32, flags, 0x43210, 17057, 0xFF0000, 0,
// 0, 0), the sizes of streams 0..n-2 as u32, then the n streams.
//
// Raw blocks: commands the printer draws itself (a fax cover's form, texts
// and form reference), two ASCII letters and big-endian operands, standing
// where a record may begin outside a page (before the job record, after a
// page end); they belong to the next page record. Their codes never begin
// a record sequence there: the job record's 0x41 is followed by an
// attribute (0x80 and above) or by a page or job end record (0x43, 0x42),
// never by R, K, L or M; 0x44 ends a page only inside one; 0x45 is no
// record. Layouts (f32: an IEEE single's bits as a u32):
//   "AR" (clip reset); "AK" u8 draw mode; "AL" u8 mode, u32 code;
//   "AM" u8 target 2, u8 kind, then 3 colour bytes (kind 4) or 1 (kind 3);
//   "DA" u16 font; "Db" six f32 (text matrix);
//   "Dd" f32 x, f32 y, u8 2, u16 n, n f32 advances, u16 m, m text bytes
//        (n <= m: a character takes one or two bytes);
//   "Eg" u16 n, n bytes of form name, six f32 (placement), u8 flag.
// Zero bytes after a block are its fill (a block written at a size counted
// before its double-byte texts were known).
//
// The OVRA2 code of a page (flags bit 16: four components, else one):
// stream 0 holds the symbols, stream 1+j the literal differences of
// component j, each most significant bit first and padded with 1 bits.
//   symbols (table 0 / table 1): run index 0 "0" / "10"; literal "10" / "0";
//   run index 1 "110"; 2, 3, 4 "11100", "11101", "11110"; escape "11111",
//   then "0" (toggle the table) or "111" (end of page).
//   run lengths: 1 "00", 2 "010", 3 "011", 4-5 "100"+1, 6-9 "101"+2,
//   10-25 "110"+4, then "111" and a class 0..7 in 3 bits with bases 26, 34,
//   42, 50, 66, 98, 162, 674 and 3, 3, 3, 4, 5, 6, 9, 14 extra bits.
//   literal differences d (mod 256, signed): 0 "000", +1 "001", -1 "010",
//   then a class prefix, a sign bit and the offset in the class: 2-3 "011"
//   +1, 4-7 "100" +2, 8-15 "101" +3, 16-47 "110" +5, 48-79 "1110" +5,
//   80-128 "1111" +6.
// Pixels go in raster order. A run of index i takes the predictor at list
// position i + c (c: 1 after a run shorter than 17057 pixels, else 0; 0
// after a literal), moves it to the front of the list (initially 0 1 2 3 4)
// and repeats its reference for each pixel, on across line ends. The first
// symbol of a page is a literal (pixel 0 of line 0), on which the printer
// settles c: a page that begins with a run or a table switch is refused.
// Predictors: 0 left, 1 above, 2 upper-left, 3 upper-right, 4 x+2 above
// (distance 1) or x-distance on the same line. Outside the page every
// reference reads the background (0 for one component, 0xFF in every byte
// for four). A literal adds each component's difference to the left pixel.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace krnv {

// Bytes of the parsed stream, viewed where they lie. Compares by content and
// converts to a vector, so a test can hold a stream as its own copy.
struct ByteView : std::span<const uint8_t> {
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : std::span<const uint8_t>(data, size) {}
    ByteView(std::span<const uint8_t> s) : std::span<const uint8_t>(s) {}
    ByteView(const std::vector<uint8_t>& v) : std::span<const uint8_t>(v.data(), v.size()) {}
    operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }
    friend bool operator==(ByteView a, ByteView b);
};

// One attribute of a record.
struct Attribute {
    uint8_t id = 0;
    uint8_t type = 0;
    uint32_t values[2] = {0, 0}; // one or two values
    size_t blockOffset = 0;      // 0xB1: the block's bytes in the stream
    uint32_t blockLength = 0;
};

struct Record {
    uint8_t command = 0;
    size_t offset = 0; // of the command byte in the stream
    std::vector<Attribute> attributes;
    // The attribute with this id, or null.
    const Attribute* Find(uint8_t id) const;
};

// One raw block with its operands.
struct RawBlock {
    std::string code;             // two letters
    size_t offset = 0;            // of the code in the stream
    size_t size = 0;              // of the block, code included, fill not
    std::vector<uint32_t> values; // AK mode; AL mode, code; AM target, kind,
                                  // colour; DA font; Dd the byte 2; Eg flag
    std::vector<float> floats;    // Db matrix; Dd x, y, advances; Eg matrix
    std::string text;             // Dd text; Eg form name
};

// Whether the bytes at `at` name a raw block's code.
bool IsRawBlock(std::span<const uint8_t> stream, size_t at);
// Reads the raw blocks that begin at *at, with the zero fill after them, up
// to the first bytes that begin none (or the end); *at moves past them.
// False with a message for a damaged block (cut short, a fixed operand not
// as its layout has it, more advances than text bytes).
bool ReadRawBlocks(std::span<const uint8_t> stream, size_t* at, std::vector<RawBlock>* blocks,
                   std::string* error);

// One page as its records give it. Its streams are views of the parsed
// bytes; `owner` keeps them alive when the job was parsed from a vector.
struct Page {
    std::vector<RawBlock> raw; // the raw blocks before its page record
    Record header;             // 0x43 .. 0x51
    Record data;         // 0x52
    uint32_t number = 0; // 0x99
    uint32_t width = 0;  // 0x9A
    uint32_t height = 0;
    uint32_t encoder = 0;     // 0x9C: 1 OVRA2
    uint32_t format = 0;      // 0x9D
    uint32_t streamCount = 0; // 0x9F
    uint32_t descriptor[8] = {};
    std::vector<uint32_t> declaredSizes; // streams 0 .. count-2
    std::vector<ByteView> streams;
    bool ended = false; // 0x53 and 0x44 followed
    std::shared_ptr<const std::vector<uint8_t>> owner;
};

struct Job {
    std::vector<std::string> header;  // PJL lines before the records
    std::vector<std::string> trailer; // PJL lines after them
    bool hasJobRecord = false;
    Record jobRecord;
    std::vector<Page> pages;
    bool ended = false;              // 0x42 seen
    std::vector<std::string> errors; // faults found; empty for a sound job
};

// Parses a whole job stream. Faults are listed in job.errors; parsing stops
// at the first fault that leaves the rest unreadable. Parse keeps the bytes
// with the pages (a copy, or the vector moved in); ParseView reads them where
// they lie (a mapped file), and they must outlive the job. Neither reads the
// code streams: only the records and each page's descriptor and size list.
Job Parse(const std::vector<uint8_t>& stream);
Job Parse(std::vector<uint8_t>&& stream);
Job ParseView(std::span<const uint8_t> stream);

// How a page's code is read; derived from the page by default.
//
// Layouts: 5 symbol separation (the streams above); 1 pixel interleave, one
// stream whose literal codes are followed by their component differences;
// 4 plane interleave, one stream per component, each a complete
// one-component code of its own component (the same symbols in every
// stream). Pixel interleave also codes three components (byte firstByte
// and the two after it; the fourth byte is not coded and reads as the left
// pixel's), with an extra difference value before or after them.
struct CodeForm {
    int components = 4; // 1, 3 (pixel interleave only) or 4
    uint32_t background = 0xFFFFFFFF;
    int distance = 1; // predictor 4
    int layout = 5;
    int firstByte = 0;  // byte of component 0
    int extraValue = 0; // 0 none, 1 after the components, 2 before them
};
// Four components (descriptor flags bit 16): background 0xFF.., distance 1;
// one component: background 0, distance 8.
CodeForm FormOf(const Page& page);

// A decoded page: one 32-bit value per pixel, component j in byte j.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int components = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
};

// One symbol of the code (for tests of the coder).
struct Symbol {
    enum Kind { Run, Literal, Switch, End } kind;
    int32_t index = 0;                // Run: predictor index as sent
    int32_t length = 0;               // Run
    std::vector<uint8_t> differences; // Literal: one per component
    bool operator==(const Symbol& o) const {
        return kind == o.kind && index == o.index && length == o.length &&
               differences == o.differences;
    }
};

// The symbols of a code up to and including its end; false (with a message)
// when the code is malformed or ends early.
bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, int components,
                 std::vector<Symbol>* symbols, std::string* error);
// The same for any layout (a plane-interleaved code: the symbols of stream 0
// with the differences of every plane, after checking that every plane
// holds the same symbols).
bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, const CodeForm& form,
                 std::vector<Symbol>* symbols, std::string* error);
// The same over a page's streams as the parser holds them.
bool ReadSymbols(const std::vector<ByteView>& streams, const CodeForm& form,
                 std::vector<Symbol>* symbols, std::string* error);

// The most pixels a symbol stream of `bytes` bytes can code: the longest
// run piece (17057 pixels) in its shortest code (21 bits) gives the most
// pixels per bit of any symbol.
uint64_t MostPixels(size_t bytes);

// Decodes a code one line at a time, holding two lines whatever the page's
// size. A page larger than its symbol stream can code is refused by Start,
// before anything is allocated for it.
//
//   LineDecoder d(page.streams, width, height, form);
//   if (!d.Start(&error)) ...
//   for (y = 0; y < height; ++y) { const uint32_t* line; d.Next(&line, &error) ... }
//   d.Finish(&error);  // the end code, and nothing after it
class LineDecoder {
  public:
    LineDecoder(std::vector<ByteView> streams, int32_t width, int32_t height,
                const CodeForm& form);
    ~LineDecoder();
    LineDecoder(const LineDecoder&) = delete;
    LineDecoder& operator=(const LineDecoder&) = delete;
    // Checks the form, the geometry and the page's size against the code.
    bool Start(std::string* error);
    // The next line's `width` pixels, valid until the next call.
    bool Next(const uint32_t** line, std::string* error);
    // After the last line: the end code follows, and only padding after it.
    bool Finish(std::string* error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes a code of width x height pixels; false with a message for any
// fault (a malformed or short code, a run past the page, bytes left over, a
// page larger than the code can fill). The image grows line by line as the
// code fills it.
bool Decode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
            const CodeForm& form, Image* image, std::string* error);
bool DecodePage(const Page& page, Image* image, std::string* error);
// The page's own checks (OVRA2, readable streams, a raster size of 1 to
// 32767 wide and up to 32767 high), then a line decoder for it.
bool StartPage(const Page& page, std::unique_ptr<LineDecoder>* decoder, std::string* error);

// How a decoded pixel looks on paper. A component's value is its amount of
// toner (0 none). Four components come in the order the printer's colour
// pages carry them: byte 0 black, bytes 1 to 3 cyan, magenta and yellow;
// one component is black as grey. Column 0 is always paper: it holds the
// encoder's leading pixel (0xFF in every byte), which stands in front of
// the page's pixels 1..width-1 and is no part of the page.
using Rgb = std::array<uint8_t, 3>;
Rgb PixelRgb(const Image& image, int32_t x, int32_t y);
// A whole decoded line as RGB, 3 * width bytes.
void LineRgb(const uint32_t* line, int32_t width, int components, uint8_t* rgb);

// A file written whole or not at all: the bytes go to NAME.tmp, which
// Commit renames over NAME; a failed write or a writer dropped before its
// Commit removes NAME.tmp. A NAME that exists and is no regular file (a
// device such as /dev/null, a pipe) is written in place, and "-" is
// standard output. A symbolic link is followed: its target is replaced.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool Open(const std::string& path, std::string* error);
    FILE* Stream() const { return file_; }
    bool Write(const void* data, size_t size, std::string* error);
    // Flushes, closes and renames; false with a message when any write
    // failed, NAME.tmp then removed.
    bool Commit(std::string* error);

  private:
    void Drop();
    std::string path_, temp_; // temp_ empty: written in place
    FILE* file_ = nullptr;
};

// How a page's picture is written.
struct PictureOptions {
    // The picture's resolution against the page's: dpi / pageDpi scales
    // the page by averaging the area each picture pixel covers; 0 or the
    // page's own resolution keeps every pixel.
    unsigned dpi = 0;
    unsigned pageDpi = 600;
};

// Writes the image as an RGB PNG, every pixel as PixelRgb shows it.
bool WritePng(const Image& image, const std::string& path, std::string* error);
// Decodes the page line by line straight into an RGB PNG at `path` (written
// whole or not at all, as OutputFile does); the picture's size in *width and
// *height.
bool WritePagePng(const Page& page, const std::string& path, const PictureOptions& options,
                  int32_t* width, int32_t* height, std::string* error);

// Pictures of every page of a job in the folder `dir` (made when missing):
// PREFIX-001.png for the first page, then PREFIX-002.png and on (numbered
// by their place in the job, padded to three digits, or to more where the
// job has more pages, so that the names sort), decoded on as many threads
// as the machine has. Each picture is written whole or not at all, and every
// other PREFIX-<number>.png in the folder (an earlier, longer job's) is
// removed, so the folder shows this job alone. `done`, when given, is called
// with each page's place once its picture is finished (on the worker's
// thread); `stopped`, when given, is asked (on the workers' threads) before
// each page is begun: true leaves that page and the later ones unwritten
// (their error "stopped"). False when the folder cannot be made or any page
// failed.
struct Picture {
    std::string path;
    int32_t width = 0; // of the picture
    int32_t height = 0;
    std::string error; // empty when written
};
bool WritePictures(const Job& job, const std::string& dir, const std::string& prefix,
                   const PictureOptions& options, std::vector<Picture>* pictures,
                   std::string* error, const std::function<void(size_t)>& done = {},
                   const std::function<bool()>& stopped = {});

// The job as text: header lines, each record with its attributes, lengths.
std::string Describe(const Job& job);

// Counts the pages of a job's records as its bytes arrive, in pieces of
// any size, without keeping them: data blocks are passed over as they
// stream, and only the raw blocks before a page are held until they end.
// The records are checked in the order Parse checks them (job record, page
// header, attribute end, data, data end, page end, job end); the first
// fault makes the job unsound. Feed the records only (no PJL lines).
class PageCounter {
  public:
    void Feed(const uint8_t* data, size_t size);
    // Ends the stream; true when the job was sound and complete.
    bool Finish();
    uint64_t Pages() const { return pages_; }
    const std::string& Error() const { return error_; }

  private:
    void Byte(uint8_t b);
    void Command(uint8_t b);
    void EndRecord();
    void RawByte(uint8_t b);
    void Fail(const std::string& why);

    enum class At { Command, Id, Type, Value, LengthType, Length, Block, Raw };
    At at_ = At::Command;
    uint8_t command_ = 0;  // of the record being read
    bool inRecord_ = false;
    uint8_t id_ = 0, type_ = 0;
    uint32_t left_ = 0;    // bytes of the value, length or block still to come
    uint32_t length_ = 0;  // of the data block being read
    int lengthBytes_ = 0, lengthShift_ = 0;
    bool hasBlock_ = false, hasIndex_ = false;
    uint32_t index_ = 0;
    enum { kNone, kHeader, kAttributesEnded, kData, kDataEnded } page_ = kNone;
    bool job_ = false, ended_ = false;
    std::vector<uint8_t> raw_; // raw blocks before a page, until they end
    uint64_t pages_ = 0;
    uint64_t offset_ = 0;
    std::string error_;
};

} // namespace krnv
