// Reader and decoder of the printer's job stream (see krnv.h).
#include "krnv.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <sstream>

namespace krnv {

namespace {

// Splits a printer job into text lines, raw blocks and records, checks the order of the records,
// and decodes a page's compressed streams into lines of pixels. ParseView walks the bytes with a
// Reader and leaves pages that hold views into them; StartPage or DecodePage hands such a page to
// a LineDecoder, which pulls symbols through SymbolSource and Bits. A LineDecoder needs Start,
// then Next once for each line, then Finish. PageCounter follows the record order for bytes that
// arrive in pieces, without keeping data blocks. Faults in the input come back as messages.
constexpr int32_t kMaxRun = 17057;
constexpr int32_t kLeftMargin = 32; // the farthest reach of predictor 4
// The farthest reach to the right is predictor 4 at distance 1, which reads x + 2 on the line
// above: at the last pixel, width - 1, that is index width + 1, still inside a margin of three.
constexpr int32_t kRightMargin = 3;

std::string Hex(uint32_t v, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
}

// Little-endian, as the records store numbers: bytes 34 12 give 0x1234. Nothing is checked here,
// so the caller must know that the range lies inside s, and bytes must not exceed 4.
uint32_t Le(std::span<const uint8_t> s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | s[at + size_t(i)];
    }
    return v;
}

// --- Records -------------------------------------------------------------------------

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> s) : s_(s) {}
    size_t pos = 0;
    bool More() const { return pos < s_.size(); }
    uint8_t Peek() const { return s_[pos]; }
    size_t Left() const { return s_.size() - pos; }

    // The attributes after a command byte; false with a message on a fault.
    bool Attributes(Record* r, std::string* error) {
        // Identifiers have their top bit set and command bytes do not, so the first byte below
        // 0x80 ends the list and is left unread for the caller.
        while (More() && Peek() >= 0x80) {
            Attribute a;
            const size_t at = pos;
            if (Left() < 2) {
                *error = "attribute at " + std::to_string(at) + " cut short";
                return false;
            }
            a.id = s_[pos];
            a.type = s_[pos + 1];
            pos += 2;
            // Every type but 0xB1 becomes count values of the same width, so one loop below reads
            // them all: 0xC4 is two values of four bytes, eight in total.
            int count = 1;
            int bytes = 0;
            switch (a.type) {
            case 0xA1:
                bytes = 1;
                break;
            case 0xA2:
                bytes = 2;
                break;
            case 0xA4:
                bytes = 4;
                break;
            case 0xC2:
            case 0xC3:
                bytes = 2;
                count = 2;
                break;
            case 0xC4:
                bytes = 4;
                count = 2;
                break;
            // A data block is the id, the type, a length type, the length and then the data. Only
            // its offset and length are kept. Example: 0xA4 0xB1 0xA2 0x2C 0x01 announces a block
            // of 300 bytes that starts right after these five.
            case 0xB1: {
                if (Left() < 1) {
                    *error = "data block at " + std::to_string(at) + " has no length";
                    return false;
                }
                const uint8_t lengthType = s_[pos++];
                const int n = lengthType == 0xA1   ? 1
                              : lengthType == 0xA2 ? 2
                              : lengthType == 0xA4 ? 4
                                                   : 0;
                if (n == 0 || Left() < size_t(n)) {
                    *error = "data block at " + std::to_string(at) + " has a bad length";
                    return false;
                }
                a.blockLength = Le(s_, pos, n);
                pos += size_t(n);
                // Compared with what is left rather than added to pos, so a length near 4 GiB
                // cannot wrap the sum where size_t has 32 bits. SplitData relies on this and uses
                // the block's range without checking it again.
                if (a.blockLength > Left()) {
                    *error = "data block at " + std::to_string(at) + " of " +
                             std::to_string(a.blockLength) + " bytes runs past the stream (" +
                             std::to_string(Left()) + " left)";
                    return false;
                }
                a.blockOffset = pos;
                pos += a.blockLength;
                r->attributes.push_back(a);
                continue;
            }
            default:
                *error = "attribute " + Hex(a.id) + " at " + std::to_string(at) +
                         " has an unknown type " + Hex(a.type);
                return false;
            }
            if (Left() < size_t(bytes * count)) {
                *error = "attribute " + Hex(a.id) + " at " + std::to_string(at) + " cut short";
                return false;
            }
            for (int i = 0; i < count; ++i) {
                a.values[i] = Le(s_, pos, bytes);
                pos += size_t(bytes);
            }
            r->attributes.push_back(a);
        }
        return true;
    }

    // A text line (up to and including its line feed), without the CR LF.
    std::string Line() {
        // Without a line feed the line runs to the end of the bytes and pos stops there, so the
        // caller's loop still ends. At most one carriage return is dropped.
        size_t end = pos;
        while (end < s_.size() && s_[end] != '\n') {
            ++end;
        }
        std::string line(s_.begin() + std::ptrdiff_t(pos), s_.begin() + std::ptrdiff_t(end));
        pos = end < s_.size() ? end + 1 : end;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

  private:
    std::span<const uint8_t> s_;
};

// Escape or '@' opens a text line. Neither is a command that ParseView knows, nor an attribute,
// which starts at 0x80, so one byte is enough to tell text from records.
bool IsText(uint8_t b) {
    return b == 0x1B || b == '@';
}

// --- Raw blocks ----------------------------------------------------------------------

constexpr const char* kRawCodes[] = {"AR", "AK", "AL", "AM", "DA", "Db", "Dd", "Eg"};

// Raw blocks store numbers most significant byte first, unlike the records that Le reads: bytes 12
// 34 give 0x1234. The caller must have checked the range.
uint32_t Be(std::span<const uint8_t> s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | s[at + size_t(i)];
    }
    return v;
}

// Reads one block's operands from a cursor that never passes the stream's
// end: each read first checks that its bytes are there.
class BlockReader {
  public:
    BlockReader(std::span<const uint8_t> s, size_t at) : s_(s), at_(at) {}
    size_t at() const { return at_; }
    bool Take(int bytes, uint32_t* v) {
        if (s_.size() - at_ < size_t(bytes)) {
            return false;
        }
        *v = Be(s_, at_, bytes);
        at_ += size_t(bytes);
        return true;
    }
    // Divides what is left by 4 instead of multiplying n, which could overflow. The values are
    // appended, so a Dd block gathers its two leading floats and its advances in one vector:
    // advance i is at floats[2 + i].
    bool Floats(size_t n, std::vector<float>* out) {
        if ((s_.size() - at_) / 4 < n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i, at_ += 4) {
            out->push_back(std::bit_cast<float>(Be(s_, at_, 4)));
        }
        return true;
    }
    bool Text(size_t n, std::string* out) {
        if (s_.size() - at_ < n) {
            return false;
        }
        out->assign(s_.begin() + std::ptrdiff_t(at_), s_.begin() + std::ptrdiff_t(at_ + n));
        at_ += n;
        return true;
    }

  private:
    std::span<const uint8_t> s_;
    size_t at_;
};

// One block at `at` (its code known); false with a message when it is damaged.
bool ReadRawBlock(std::span<const uint8_t> s, size_t at, RawBlock* b, std::string* error) {
    // The caller has found a known code here with IsRawBlock, so two bytes can be read. *b must be
    // fresh, because the operands are appended to its vectors.
    b->code.assign(reinterpret_cast<const char*>(&s[at]), 2);
    b->offset = at;
    const std::string where = "raw block \"" + b->code + "\" at " + std::to_string(at);
    BlockReader r(s, at + 2);
    uint32_t v = 0;
    // Reads one number and appends it to values. The calls below are joined with &&, so the first
    // short read stops the rest and leaves ok false for the shared message at the end.
    auto value = [&](int bytes) {
        if (!r.Take(bytes, &v)) {
            return false;
        }
        b->values.push_back(v);
        return true;
    };
    // AR has no branch below because it has no operands: it stays ok and is 2 bytes long.
    bool ok = true;
    if (b->code == "AK") {
        ok = value(1);
    } else if (b->code == "AL") {
        ok = value(1) && value(4);
    } else if (b->code == "AM") {
        // The size of the last operand depends on the kind: 3 bytes for kind 4, 1 byte for kind 3.
        // A block of kind 4 is thus 2 + 1 + 1 + 3 = 7 bytes. Another kind is refused, since its
        // length, and so the start of what follows, would be unknown.
        ok = value(1) && value(1);
        if (ok && (b->values[0] != 2 || (b->values[1] != 3 && b->values[1] != 4))) {
            *error = where + " has target " + std::to_string(b->values[0]) + " and colour kind " +
                     std::to_string(b->values[1]) + " (target 2, kind 3 or 4)";
            return false;
        }
        ok = ok && value(b->values[1] == 4 ? 3 : 1);
    } else if (b->code == "DA") {
        ok = value(2);
    } else if (b->code == "Db") {
        ok = r.Floats(6, &b->floats);
    } else if (b->code == "Dd") {
        ok = r.Floats(2, &b->floats) && value(1);
        if (ok && b->values[0] != 2) {
            *error = where + " has " + std::to_string(b->values[0]) + " where its layout has 2";
            return false;
        }
        // The n advances come before the count m of text bytes, and n may be smaller than m but
        // not larger. With n = 3 and m = 5 the block is 2 + 8 + 1 + 2 + 12 + 2 + 5 = 32 bytes.
        uint32_t n = 0, m = 0;
        ok = ok && r.Take(2, &n) && r.Floats(n, &b->floats) && r.Take(2, &m);
        if (ok && n > m) {
            *error = where + " has " + std::to_string(n) + " advances for " + std::to_string(m) +
                     " bytes of text";
            return false;
        }
        ok = ok && r.Text(m, &b->text);
    } else if (b->code == "Eg") {
        uint32_t n = 0;
        ok = r.Take(2, &n) && r.Text(n, &b->text) && r.Floats(6, &b->floats) && value(1);
    }
    if (!ok) {
        *error = where + " runs past the stream";
        return false;
    }
    b->size = r.at() - at;
    return true;
}

bool NeedAttribute(const Record& r, uint8_t id, const char* what, Job* job, uint32_t* out,
                   uint32_t* second = nullptr) {
    const Attribute* a = r.Find(id);
    if (a == nullptr) {
        job->errors.push_back(std::string("page record at ") + std::to_string(r.offset) +
                              " has no " + what + " (" + Hex(id) + ")");
        return false;
    }
    *out = a->values[0];
    if (second != nullptr) {
        *second = a->values[1];
    }
    return true;
}

// The page's data block split into descriptor, sizes and streams.
void SplitData(std::span<const uint8_t> s, const Attribute& block, Page* page, Job* job) {
    const std::string where = "page " + std::to_string(page->number) + ": ";
    // Data of another encoder is kept as one unsplit stream; StartPage refuses to decode it.
    if (page->encoder != 1) {
        page->streams.assign(1, ByteView(s.subspan(block.blockOffset, block.blockLength)));
        return;
    }
    const uint32_t count = page->streamCount;
    // Returning early leaves page->streams empty, which StartPage sees as a mismatch with
    // streamCount. The check also keeps count - 1 below from wrapping at 0.
    if (count < 1 || count > 5) {
        job->errors.push_back(where + "stream count " + std::to_string(count) + " is not 1 to 5");
        return;
    }
    // The descriptor's 32 bytes, then one 4-byte size for each stream but the last. With 5 streams
    // that is 32 + 16 = 48 bytes.
    const size_t head = 32 + 4 * size_t(count - 1);
    if (block.blockLength < head) {
        job->errors.push_back(where + "data block of " + std::to_string(block.blockLength) +
                              " bytes is shorter than its descriptor and size list");
        return;
    }
    size_t at = block.blockOffset;
    for (uint32_t& word : page->descriptor) {
        word = Le(s, at, 4);
        at += 4;
    }
    if (page->descriptor[0] != 32) {
        job->errors.push_back(where + "descriptor length " + std::to_string(page->descriptor[0]) +
                              " is not 32");
    }
    // 64 bits wide, so that up to four 32-bit sizes cannot wrap the sum and slip under rest.
    uint64_t declared = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        page->declaredSizes.push_back(Le(s, at, 4));
        declared += page->declaredSizes.back();
        at += 4;
    }
    const uint64_t rest = block.blockLength - head;
    if (declared > rest) {
        job->errors.push_back(where + "stream sizes total " + std::to_string(declared) +
                              " bytes, but the block holds " + std::to_string(rest));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The last stream takes what the others leave. Three streams in a block of 100 bytes: head
        // is 40 and rest is 60, so with sizes 10 and 20 the third gets 30.
        const size_t n = i + 1 < count ? page->declaredSizes[i] : size_t(rest - declared);
        page->streams.emplace_back(s.subspan(at, n));
        at += n;
    }
}

// --- Bits ------------------------------------------------------------------------------

// Reads a stream most significant bit first through a 64-bit window.
class Bits {
  public:
    // Keeps pointers only, so the bytes behind the view must outlive this object.
    explicit Bits(ByteView d) : next_(d.data()), end_(d.data() + d.size()) {}
    // The next n bits (0..32); false when the stream has fewer left.
    bool Get(int n, uint32_t* v) {
        // A failed call takes nothing, so a shorter request can still read the bits that remain.
        // Peek behaves the same way, and ReadDifference relies on it.
        if (n > count_) {
            Refill();
            if (n > count_) {
                return false;
            }
        }
        *v = n == 0 ? 0 : uint32_t(window_ >> (64 - n));
        // The shift above would be by 64 for n = 0, which C++ leaves undefined, and codes without
        // extra bits do ask for 0. Shifting left here also fills the low end with zeros, which
        // Refill needs for its OR.
        window_ <<= n;
        count_ -= n;
        return true;
    }
    // The next n bits (1..32) without taking them, when the stream has them.
    bool Peek(int n, uint32_t* v) {
        if (n > count_) {
            Refill();
            if (n > count_) {
                return false;
            }
        }
        *v = uint32_t(window_ >> (64 - n));
        return true;
    }
    // Only for use after a Peek of at least n bits has succeeded; otherwise count_ would go
    // negative.
    void Skip(int n) {
        window_ <<= n;
        count_ -= n;
    }
    // After the last code: the rest of its byte is 1 bits and nothing follows.
    bool CleanEnd() const {
        // Bytes not yet loaded, or a whole loaded byte, mean that something follows the code.
        // Otherwise up to 7 bits are left: with 3 of them the top of the window must be 111, which
        // is 7 = (1 << 3) - 1. Zero bits are accepted first, because a shift by 64 is undefined.
        if (next_ != end_ || count_ >= 8) {
            return false;
        }
        return count_ == 0 || (window_ >> (64 - count_)) == (uint64_t(1) << count_) - 1;
    }

  private:
    void Refill() {
        // Loads whole bytes while one still fits: at count_ 56 the shift is 0 and the window
        // becomes full. Afterwards at least 57 bits are present unless the stream has run out,
        // more than the 32 a call may ask for.
        while (count_ <= 56 && next_ != end_) {
            window_ |= uint64_t(*next_++) << (56 - count_);
            count_ += 8;
        }
    }
    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t window_ = 0; // unread bits from the top
    int count_ = 0;
};

enum { kRun0 = 0, kLiteral = 5, kEscape = 6 };

// One symbol by the table in force: 0..4 a run of that index, 5 a literal,
// 6 the escape; -1 at the end of the stream.
int ReadSymbol(Bits* b, int table) {
    // The tables differ only in the two shortest codes. Table 0 reads 0 as run 0 and 10 as a
    // literal, table 1 the other way round. In both, 110 is run 1, the codes 11100, 11101 and
    // 11110 are runs 2 to 4, and 11111 is the escape.
    uint32_t v;
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return table == 0 ? kRun0 : kLiteral;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return table == 0 ? kLiteral : kRun0;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    if (v == 0) {
        return 1;
    }
    if (!b->Get(2, &v)) {
        return -1;
    }
    return v == 0 ? 2 : v == 1 ? 3 : v == 2 ? 4 : kEscape;
}

// Run lengths use a prefix code whose ranges join without gaps, from 00 for a length of 1 up to
// 674 + 16383 = 17057, which is kMaxRun. Returns -1 when the stream ends inside the code.
int32_t ReadRun(Bits* b) {
    uint32_t p;
    if (!b->Get(2, &p)) {
        return -1;
    }
    uint32_t v;
    if (p == 0) {
        return 1;
    }
    if (!b->Get(1, &v)) {
        return -1;
    }
    const uint32_t prefix = (p << 1) | v;
    struct Short {
        int32_t base;
        int extra;
    };
    // 010 2, 011 3, 100 4-5, 101 6-9, 110 10-25
    constexpr Short kShort[7] = {{0, 0}, {0, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 2}, {10, 4}};
    // Prefixes 0 and 1 cannot arise, as two leading zero bits have returned above; their table
    // entries only fill the places. Example: 101 with the extra bits 10 gives 6 + 2 = 8.
    if (prefix < 7) {
        if (!b->Get(kShort[prefix].extra, &v)) {
            return -1;
        }
        return kShort[prefix].base + int32_t(v);
    }
    // Prefix 111: three more bits pick a range, then its extra bits give the offset. 111 100 00011
    // is 66 + 3 = 69.
    constexpr int32_t kBase[8] = {26, 34, 42, 50, 66, 98, 162, 674};
    constexpr int kExtra[8] = {3, 3, 3, 4, 5, 6, 9, 14};
    uint32_t c;
    if (!b->Get(3, &c) || !b->Get(kExtra[c], &v)) {
        return -1;
    }
    return kBase[c] + int32_t(v);
}

// A literal difference as a byte; -1 at the end of the stream, -2 for one of
// the unused codes.
int32_t ReadDifferenceBitByBit(Bits* b) {
    // Small differences have the shortest codes: 000 is 0, 001 is +1 and 010 is -1, kept as 0xFF.
    // The others are a prefix, a sign bit and extra bits for the magnitude.
    uint32_t p;
    if (!b->Get(3, &p)) {
        return -1;
    }
    if (p == 0) {
        return 0;
    }
    if (p == 1) {
        return 1;
    }
    if (p == 2) {
        return 0xFF;
    }
    int32_t start = 0;
    int extra = 0;
    uint32_t v;
    switch (p) {
    case 3:
        start = 2;
        extra = 1;
        break;
    case 4:
        start = 4;
        extra = 2;
        break;
    case 5:
        start = 8;
        extra = 3;
        break;
    case 6:
        start = 16;
        extra = 5;
        break;
    default:
        if (!b->Get(1, &v)) {
            return -1;
        }
        start = v == 0 ? 48 : 80;
        extra = v == 0 ? 5 : 6;
        break;
    }
    uint32_t sign;
    if (!b->Get(1, &sign) || !b->Get(extra, &v)) {
        return -1;
    }
    const int32_t magnitude = start + int32_t(v);
    // The longest codes reach 80 + 63 = 143, more than a signed byte holds. The limit is 127 for
    // plus and 128 for minus; what lies above is an unused code.
    if (magnitude > (sign ? 128 : 127)) {
        return -2;
    }
    // The result is the difference modulo 256: 110 1 00100 is magnitude 16 + 4 = 20 with the sign
    // set, so -20, returned as 236.
    return (sign ? -magnitude : magnitude) & 0xFF;
}

// The longest literal difference code: "1111", the sign and 6 bits.
constexpr int kLongestDifference = 11;

// Every literal difference code read from the next 11 bits at once: its
// length in bits and its value (-2 for an unused code).
struct DifferenceCodes {
    struct Entry {
        int8_t bits;
        int16_t value;
    };
    Entry entries[1 << kLongestDifference];
    // Fills the table with the bit-by-bit reader, so both ways of reading give the same values.
    // Each of the 2048 patterns is a code followed by whatever bits happen to come next, so a
    // short code fills many entries: the 3-bit code 000 fills 256.
    DifferenceCodes() {
        for (uint32_t i = 0; i < (1u << kLongestDifference); ++i) {
            // Reads the code from the bits of i, most significant first.
            std::vector<uint8_t> bytes = {uint8_t(i >> 3), uint8_t(i << 5)};
            Bits b(ByteView(bytes.data(), bytes.size()));
            const int32_t v = ReadDifferenceBitByBit(&b);
            uint32_t rest = 0;
            int used = 0;
            // Counts the bits that the code left over: of 16 bits, a 3-bit code leaves 13, so its
            // length is stored as 3. No code is longer than 11 bits, so the reader cannot run out
            // here.
            while (b.Get(1, &rest)) {
                ++used;
            }
            entries[i] = {int8_t(16 - used), int16_t(v)};
        }
    }
};

int32_t ReadDifference(Bits* b) {
    // Built once, on the first call, and shared by all streams.
    static const DifferenceCodes codes;
    uint32_t peek;
    if (!b->Peek(kLongestDifference, &peek)) {
        // The stream's last bits: fewer than the longest code.
        return ReadDifferenceBitByBit(b);
    }
    const DifferenceCodes::Entry e = codes.entries[peek];
    b->Skip(e.bits);
    return e.value;
}

// One symbol as the decoder takes it: switches already applied, a literal's
// differences in place (component j at differences[j]).
struct Code {
    Symbol::Kind kind = Symbol::End;
    int32_t index = 0;
    int32_t length = 0;
    uint8_t differences[4] = {};
};

// Reads symbols one by one for both ReadSymbols and the decoder.
class SymbolSource {
  public:
    // Layout 5 (differences in streams 1..) or a single stream holding
    // everything (layout 1, or one plane of layout 4).
    SymbolSource(const std::vector<ByteView>& streams, int components, int layout = 5,
                 int extraValue = 0)
        : components_(components), single_(layout != 5), extra_(extraValue) {
        for (const ByteView& s : streams) {
            bits_.emplace_back(s);
        }
    }
    // Must succeed before the first Next or Read, which index the streams and the four differences
    // of a Code without checking.
    bool Ok(std::string* error) const {
        if (components_ != 1 && components_ != 4 && !(single_ && components_ == 3)) {
            *error = "a code has 1 or 4 components (3 only in one stream)";
            return false;
        }
        // A one-component page of the printer's job may carry empty streams
        // after its two.
        const size_t need = single_ ? 1 : size_t(components_) + 1;
        // Layout 5 accepts surplus streams, but CleanEnd looks at them as well, so they pass only
        // when empty. A single-stream code must have exactly one.
        if (single_ ? bits_.size() != need : bits_.size() < need) {
            *error = "the code has " + std::to_string(bits_.size()) + " streams, " +
                     std::to_string(need) + " needed";
            return false;
        }
        return true;
    }
    // The next symbol but a table switch; false with a message. The printer
    // settles its run state on a code's first symbol, so that one must be a
    // literal (pixel 0 of line 0).
    bool Next(Code* s, std::string* error) {
        for (;;) {
            if (!Read(s, error)) {
                return false;
            }
            // An end code is let through as the first symbol; LineDecoder judges whether it comes
            // too early.
            if (first_ && (s->kind == Symbol::Run || s->kind == Symbol::Switch)) {
                *error = "the first symbol of a page must be a literal (pixel 0 of line 0, which "
                         "settles the run state), not a " +
                         std::string(s->kind == Symbol::Run ? "run" : "table switch");
                return false;
            }
            first_ = false;
            if (s->kind != Symbol::Switch) {
                return true;
            }
        }
    }
    // The next symbol, a table switch too; false with a message.
    bool Read(Code* s, std::string* error) {
        const int sym = ReadSymbol(&bits_[0], table_);
        if (sym < 0) {
            *error = "symbol stream ends before the end code";
            return false;
        }
        // After the escape 11111 a 0 switches the table and 111 ends the code, so the end code is
        // eight 1 bits in a row.
        if (sym == kEscape) {
            uint32_t v;
            if (!bits_[0].Get(1, &v)) {
                *error = "symbol stream ends inside an escape";
                return false;
            }
            if (v == 0) {
                table_ ^= 1;
                s->kind = Symbol::Switch;
                return true;
            }
            if (!bits_[0].Get(2, &v) || v != 3) {
                *error = "escape followed by neither 0 nor 111";
                return false;
            }
            s->kind = Symbol::End;
            return true;
        }
        if (sym == kLiteral) {
            s->kind = Symbol::Literal;
            return Differences(s->differences, error);
        }
        s->kind = Symbol::Run;
        s->index = sym;
        s->length = ReadRun(&bits_[0]);
        if (s->length < 0) {
            *error = "symbol stream ends inside a run length";
            return false;
        }
        return true;
    }
    // After the end code: every stream used up but its padding.
    bool CleanEnd(std::string* error) const {
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (!bits_[i].CleanEnd()) {
                *error = "stream " + std::to_string(i) + " has bytes after its code or bad padding";
                return false;
            }
        }
        return true;
    }

  private:
    // A literal's differences, one per component, with the extra value
    // read and dropped.
    bool Differences(uint8_t* out, std::string* error) {
        // Reads one difference from the given stream and tells the two faults apart: -1 is the end
        // of the stream, -2 an unused code.
        const auto value = [&](size_t stream, uint8_t* d) {
            const int32_t v = ReadDifference(&bits_[stream]);
            if (v < 0) {
                *error = v == -1 ? "literal stream " + std::to_string(stream) + " ends early"
                                 : "unused literal code in stream " + std::to_string(stream);
                return false;
            }
            *d = uint8_t(v);
            return true;
        };
        uint8_t extra = 0;
        // The extra value is in stream 0, before the components when extra_ is 2 and after them
        // when it is 1. It has to be read in its place even though it is dropped, or the bits
        // after it would be taken for something else.
        if (extra_ == 2 && !value(0, &extra)) {
            return false;
        }
        for (int j = 0; j < components_; ++j) {
            if (!value(single_ ? 0 : size_t(j) + 1, &out[j])) {
                return false;
            }
        }
        return extra_ != 1 || value(0, &extra);
    }

    int components_;
    bool single_;
    int extra_;
    int table_ = 0;
    bool first_ = true; // no symbol taken by Next yet
    std::vector<Bits> bits_;
};

// The views point into the caller's vectors, which must stay alive and unchanged while a decoder
// uses them.
std::vector<ByteView> Views(const std::vector<std::vector<uint8_t>>& streams) {
    return std::vector<ByteView>(streams.begin(), streams.end());
}

} // namespace

bool operator==(ByteView a, ByteView b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool IsRawBlock(std::span<const uint8_t> s, size_t at) {
    // The first test keeps the subtraction from wrapping when at lies past the end.
    if (at >= s.size() || s.size() - at < 2) {
        return false;
    }
    // Both bytes must match. The second is a letter below 0x80, so a command 0x41 followed by an
    // attribute is not mistaken for a block whose code starts with A.
    for (const char* code : kRawCodes) {
        if (s[at] == uint8_t(code[0]) && s[at + 1] == uint8_t(code[1])) {
            return true;
        }
    }
    return false;
}

bool ReadRawBlocks(std::span<const uint8_t> s, size_t* at, std::vector<RawBlock>* blocks,
                   std::string* error) {
    // *at moves only past blocks that were read whole. On a failure it stays at the damaged one,
    // and the blocks before it remain in the list.
    while (IsRawBlock(s, *at)) {
        RawBlock b;
        if (!ReadRawBlock(s, *at, &b, error)) {
            return false;
        }
        *at += b.size;
        blocks->push_back(std::move(b));
        // Zero bytes after a block are skipped as filling. No code begins with 0, so nothing of
        // the next block is lost.
        while (*at < s.size() && s[*at] == 0) {
            ++*at;
        }
    }
    return true;
}

const Attribute* Record::Find(uint8_t id) const {
    // The first match wins when an id occurs twice. The pointer goes into the record and lasts
    // only as long as its attribute list is unchanged.
    for (const Attribute& a : attributes) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

// The pages hold views into s, so s must outlive them; Parse arranges that, while a direct caller
// must do so itself. Some faults are only noted in job.errors and reading goes on; others return
// at once with what was read so far.
Job ParseView(std::span<const uint8_t> s) {
    Job job;
    Reader r(s);
    while (r.More() && IsText(r.Peek())) {
        job.header.push_back(r.Line());
    }
    Page* page = nullptr; // the page whose records are being read
    // A page goes through these states in order: 0x43 header, 0x51 attributes ended, 0x52 data,
    // 0x53 data ended, and 0x44 back to kNone.
    enum { kNone, kHeader, kAttributesEnded, kData, kDataEnded } state = kNone;
    std::string error;
    std::vector<RawBlock> raw; // blocks awaiting their page record
    while (r.More()) {
        if (IsText(r.Peek())) {
            break;
        }
        // Raw blocks are looked for only between pages, because their first letters are also
        // command bytes: 'A' is 0x41, the job record, and 'D' is 0x44, the page end.
        if (state == kNone && IsRawBlock(s, r.pos)) {
            if (!ReadRawBlocks(s, &r.pos, &raw, &error)) {
                job.errors.push_back(error);
                return job;
            }
            continue;
        }
        // Waiting blocks may stay across a job record, 0x41, and are handed to the next page
        // record, 0x43. Another command here means that no page follows them.
        if (!raw.empty() && r.Peek() != 0x43 && r.Peek() != 0x41) {
            job.errors.push_back("raw blocks at " + std::to_string(raw.front().offset) +
                                 " stand before no page");
            raw.clear();
        }
        Record rec;
        rec.offset = r.pos;
        rec.command = r.Peek();
        ++r.pos;
        if (!r.Attributes(&rec, &error)) {
            job.errors.push_back(error);
            return job;
        }
        const std::string where =
            "record " + Hex(rec.command) + " at " + std::to_string(rec.offset);
        switch (rec.command) {
        case 0x41:
            if (job.hasJobRecord || !job.pages.empty()) {
                job.errors.push_back(where + ": a second job record or one after a page");
            }
            job.hasJobRecord = true;
            job.jobRecord = rec;
            break;
        case 0x43: {
            if (!job.hasJobRecord) {
                job.errors.push_back(where + ": page before the job record");
            }
            if (state != kNone) {
                job.errors.push_back(where + ": page starts before the last one ended");
            }
            // Growing the vector may move the pages, so page is set again right after; no older
            // pointer into job.pages is used later.
            job.pages.emplace_back();
            page = &job.pages.back();
            page->raw = std::move(raw);
            raw.clear();
            page->header = rec;
            uint32_t w2 = 0, h2 = 0;
            // Joined with & rather than &&, so every call is made and each missing attribute gets
            // its own error.
            bool ok = NeedAttribute(rec, 0x99, "page number", &job, &page->number) &
                      NeedAttribute(rec, 0x9A, "raster size", &job, &page->width, &page->height) &
                      NeedAttribute(rec, 0x9C, "encoder", &job, &page->encoder) &
                      NeedAttribute(rec, 0x9D, "data format", &job, &page->format) &
                      NeedAttribute(rec, 0x9F, "stream count", &job, &page->streamCount) &
                      NeedAttribute(rec, 0xA2, "second raster size", &job, &w2, &h2);
            if (ok && (w2 != page->width || h2 != page->height)) {
                job.errors.push_back(where + ": the two raster sizes differ");
            }
            // Pages count from 1, so the number must equal the size of the list, which already
            // holds this page.
            if (page->number != job.pages.size()) {
                job.errors.push_back(where + ": page number " + std::to_string(page->number) +
                                     ", expected " + std::to_string(job.pages.size()));
            }
            state = kHeader;
            break;
        }
        case 0x51:
            // Only a page header's attributes end here: a stray one after a
            // page's data must not admit a second data record, whose block
            // would be split into the page's streams again.
            if (state != kHeader) {
                job.errors.push_back(where + ": attribute end outside a page header");
            } else {
                state = kAttributesEnded;
            }
            break;
        case 0x52: {
            if (state != kAttributesEnded || page == nullptr) {
                job.errors.push_back(where + ": page data outside a page");
                return job;
            }
            page->data = rec;
            const Attribute* index = rec.Find(0xA3);
            const Attribute* block = rec.Find(0xA4);
            if (index == nullptr || index->values[0] != 0) {
                job.errors.push_back(where + ": data index missing or not 0");
            }
            // The type matters as well as the id: only a 0xB1 attribute has an offset and a length
            // that Attributes has checked.
            if (block == nullptr || block->type != 0xB1) {
                job.errors.push_back(where + ": no data block");
                return job;
            }
            SplitData(s, *block, page, &job);
            state = kData;
            break;
        }
        case 0x53:
            if (state != kData) {
                job.errors.push_back(where + ": data end without data");
            }
            state = kDataEnded;
            break;
        case 0x44:
            if (state != kDataEnded || page == nullptr) {
                job.errors.push_back(where + ": page end without page data");
            } else {
                page->ended = true;
            }
            // Reset even after an error, so that the next page record is judged on its own.
            state = kNone;
            page = nullptr;
            break;
        case 0x42:
            if (state != kNone) {
                job.errors.push_back(where + ": job end inside a page");
            }
            if (!job.hasJobRecord) {
                job.errors.push_back(where + ": job end without a job record");
            }
            job.ended = true;
            break;
        default:
            job.errors.push_back(where + (IsRawBlock(s, rec.offset)
                                              ? ": a raw block inside a page (blocks stand "
                                                "before a page record)"
                                              : ": unknown command"));
            return job;
        }
        // The break in the case above leaves only the switch; this one leaves the loop, so what
        // follows the job end is read as trailing text.
        if (job.ended) {
            break;
        }
    }
    // Blocks can be left over when the records end, or text begins, before a page record took
    // them.
    if (!raw.empty()) {
        job.errors.push_back("raw blocks at " + std::to_string(raw.front().offset) +
                             " stand before no page");
    }
    while (r.More()) {
        if (!IsText(r.Peek())) {
            job.errors.push_back("bytes after the job end at " + std::to_string(r.pos));
            break;
        }
        job.trailer.push_back(r.Line());
    }
    if (job.hasJobRecord && !job.ended) {
        job.errors.push_back("the job has no end record");
    }
    if (page != nullptr) {
        job.errors.push_back("the last page has no end");
    }
    return job;
}

namespace {

// Every page shares the same buffer, so a page copied out of the job keeps its streams readable
// after the job is gone. Moving the job does not move the bytes, so the views stay valid.
Job Owned(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    Job job = ParseView(*bytes);
    for (Page& page : job.pages) {
        page.owner = bytes;
    }
    return job;
}

} // namespace

Job Parse(const std::vector<uint8_t>& stream) {
    return Owned(std::make_shared<const std::vector<uint8_t>>(stream));
}

Job Parse(std::vector<uint8_t>&& stream) {
    return Owned(std::make_shared<const std::vector<uint8_t>>(std::move(stream)));
}

CodeForm FormOf(const Page& page) {
    CodeForm f;
    // Bit 16 of the second descriptor word chooses between the two forms. It also changes what
    // predictor 4 means: with distance 1 it reads the line above, with distance 8 the same line
    // eight pixels back.
    if (page.descriptor[1] & 0x10000) {
        f.components = 4;
        f.background = 0xFFFFFFFF;
        f.distance = 1;
    } else {
        f.components = 1;
        f.background = 0;
        f.distance = 8;
    }
    return f;
}

bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, int components,
                 std::vector<Symbol>* symbols, std::string* error) {
    CodeForm form;
    form.components = components;
    return ReadSymbols(streams, form, symbols, error);
}

namespace {

// The form of plane j of a plane-interleaved code: one component, the
// plane's byte of the background.
CodeForm PlaneForm(const CodeForm& form, int j) {
    CodeForm plane = form;
    plane.components = 1;
    plane.layout = 1;
    plane.firstByte = 0;
    plane.extraValue = 0;
    // Byte j of the background: with 0x11223344 and j = 1 it is 0x33.
    plane.background = (form.background >> (8 * j)) & 0xFF;
    return plane;
}

// Declared early because SamePlaneSymbols and ReadCodes call each other. PlaneForm sets one
// component, which keeps this to one level.
bool ReadCodes(const std::vector<ByteView>& streams, const CodeForm& form,
               std::vector<Symbol>* symbols, std::string* error);

// The symbols of every plane must agree but for the differences.
bool SamePlaneSymbols(const std::vector<ByteView>& streams, const CodeForm& form,
                      std::vector<std::vector<Symbol>>* planes, std::string* error) {
    for (size_t j = 0; j < streams.size(); ++j) {
        std::vector<Symbol> s;
        if (!ReadCodes({streams[j]}, PlaneForm(form, int(j)), &s, error)) {
            *error = "plane " + std::to_string(j) + ": " + *error;
            return false;
        }
        if (j > 0) {
            // The sizes are compared first, which keeps index i inside both lists.
            bool same = s.size() == (*planes)[0].size();
            for (size_t i = 0; same && i < s.size(); ++i) {
                same = s[i].kind == (*planes)[0][i].kind && s[i].index == (*planes)[0][i].index &&
                       s[i].length == (*planes)[0][i].length;
            }
            if (!same) {
                *error = "plane " + std::to_string(j) + " holds other symbols than plane 0";
                return false;
            }
        }
        planes->push_back(std::move(s));
    }
    return true;
}

bool ReadCodes(const std::vector<ByteView>& streams, const CodeForm& form,
               std::vector<Symbol>* symbols, std::string* error) {
    if (form.layout == 4 && form.components > 1) {
        if (streams.size() != size_t(form.components)) {
            *error = "a plane-interleaved code has one stream per component";
            return false;
        }
        std::vector<std::vector<Symbol>> planes;
        if (!SamePlaneSymbols(streams, form, &planes, error)) {
            return false;
        }
        *symbols = planes[0];
        // Adds the other planes' differences behind plane 0's, so differences[j] belongs to plane
        // j, as component j does in the other layouts. The planes hold equal symbols, so index i
        // is valid in each one.
        for (size_t i = 0; i < symbols->size(); ++i) {
            for (size_t j = 1; j < planes.size(); ++j) {
                for (uint8_t d : planes[j][i].differences) {
                    (*symbols)[i].differences.push_back(d);
                }
            }
        }
        return true;
    }
    SymbolSource source(streams, form.components, form.layout, form.extraValue);
    if (!source.Ok(error)) {
        return false;
    }
    for (;;) {
        Code c;
        // Read, not Next: table switches are listed as symbols of their own, and the rule about
        // the first symbol is not applied here.
        if (!source.Read(&c, error)) {
            return false;
        }
        Symbol s{c.kind, c.index, c.length, {}};
        if (c.kind == Symbol::Literal) {
            s.differences.assign(c.differences, c.differences + form.components);
        }
        symbols->push_back(s);
        if (c.kind == Symbol::End) {
            return source.CleanEnd(error);
        }
    }
}

} // namespace

bool ReadSymbols(const std::vector<std::vector<uint8_t>>& streams, const CodeForm& form,
                 std::vector<Symbol>* symbols, std::string* error) {
    return ReadCodes(Views(streams), form, symbols, error);
}

bool ReadSymbols(const std::vector<ByteView>& streams, const CodeForm& form,
                 std::vector<Symbol>* symbols, std::string* error) {
    return ReadCodes(streams, form, symbols, error);
}

uint64_t MostPixels(size_t bytes) {
    // No code fills more pixels per bit than the longest run: 1 bit for the symbol and 3 + 3 + 14
    // for the length make 21 bits for 17057 pixels. A stream of 100 bytes can thus give at most
    // 800 * 17057 / 21 = 649790 pixels. The product is taken in 64 bits and before the division,
    // so nothing is rounded early.
    return uint64_t(bytes) * 8 * kMaxRun / 21;
}

// --- Lines -----------------------------------------------------------------------------

// Pixels go in raster order; a run of a predictor may cross line ends, so a
// run left over at a line's end carries on into the next line. Two lines
// are held, each with margins of background on both sides so that every
// reference near an edge reads the background.
struct LineDecoder::Impl {
    std::vector<ByteView> streams;
    int32_t width = 0;
    int32_t height = 0;
    CodeForm form;
    bool started = false;
    bool failed = false;
    int32_t y = 0; // the line Next decodes

    // Plane interleave: one decoder per plane, their bytes joined.
    std::vector<std::unique_ptr<LineDecoder>> planes;
    std::vector<uint32_t> joined;

    // Any other layout: one code.
    std::unique_ptr<SymbolSource> source;
    std::vector<uint32_t> rowA, rowB;
    // prev and cur point past the left margin, so indexes down to -kLeftMargin can be read. They
    // trade places after each line.
    uint32_t* prev = nullptr; // the line above
    uint32_t* cur = nullptr;
    int list[5] = {0, 1, 2, 3, 4}; // predictors, most recently used first
    int cont = 0;                  // added to a run's index: 1 after a run
    int runPredictor = 0;          // the run being repeated
    int32_t runLeft = 0;           // and its pixels still to come

    bool Fail(std::string* error, const std::string& message) {
        *error = message;
        failed = true;
        return false;
    }

    // The checks of form, size and streams come before the row buffers are sized. The number of
    // streams is checked before streams[0] is used, in both branches, since an empty list would
    // have no first element.
    bool Start(std::string* error) {
        if (form.layout != 1 && form.layout != 4 && form.layout != 5) {
            return Fail(error, "layout " + std::to_string(form.layout) + " is not 1, 4 or 5");
        }
        const bool planar = form.layout == 4 && form.components > 1;
        if (!planar) {
            source = std::make_unique<SymbolSource>(streams, form.components, form.layout,
                                                    form.extraValue);
            if (!source->Ok(error)) {
                return Fail(error, *error);
            }
        } else if (streams.size() != size_t(form.components)) {
            return Fail(error, "a plane-interleaved code has one stream per component");
        }
        // The distance must stay within the left margin: at x = 0 predictor 4 reads index
        // -distance.
        if (width < 1 || height < 0 || form.distance < 1 || form.distance > kLeftMargin) {
            return Fail(error, "bad page geometry or predictor distance");
        }
        // Stream 0 holds the symbols (of plane 0 in a plane-interleaved
        // code, whose planes hold the same symbols).
        const uint64_t pixels = uint64_t(width) * uint64_t(std::max(height, 1));
        const uint64_t most = MostPixels(streams[0].size());
        if (pixels > most) {
            return Fail(error, "a page of " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels is more than its " +
                                   std::to_string(streams[0].size()) +
                                   "-byte code can fill (at most " + std::to_string(most) +
                                   " pixels): refused before decoding");
        }
        if (planar) {
            // The symbols are only compared and then dropped; each plane is read again by its own
            // decoder below. The comparison is what lets the size check above look at stream 0
            // alone.
            std::vector<std::vector<Symbol>> symbols;
            if (!SamePlaneSymbols(streams, form, &symbols, error)) {
                return Fail(error, *error);
            }
            for (size_t j = 0; j < streams.size(); ++j) {
                planes.push_back(std::make_unique<LineDecoder>(
                    std::vector<ByteView>{streams[j]}, width, height, PlaneForm(form, int(j))));
                if (!planes.back()->Start(error)) {
                    return Fail(error, "plane " + std::to_string(j) + ": " + *error);
                }
            }
            joined.resize(size_t(width));
        } else {
            const uint32_t bg = form.components == 1 ? (form.background & 0xFF) : form.background;
            const size_t rowSize = size_t(kLeftMargin) + size_t(width) + size_t(kRightMargin);
            // Both rows begin as background, so the first line sees background above it. Only
            // indexes 0 to width - 1 are written later, so the margins keep it for good.
            rowA.assign(rowSize, bg);
            rowB.assign(rowSize, bg);
            prev = rowA.data() + kLeftMargin;
            cur = rowB.data() + kLeftMargin;
        }
        started = true;
        return true;
    }

    // *line points at a buffer of the decoder that later calls overwrite, so the caller must use
    // or copy it before asking for another line.
    bool Next(const uint32_t** line, std::string* error) {
        if (!started || failed || y >= height) {
            *error = !started ? "the decoder was not started"
                     : failed ? "the decoder has failed"
                              : "no line after the page's last";
            return false;
        }
        if (!planes.empty()) {
            return NextJoined(line, error);
        }
        int32_t x = 0;
        while (x < width) {
            if (runLeft > 0) {
                // A run stops at the line's end and the rest waits in runLeft. With width 10, a
                // run of 25 from x = 8 gives 2, 10, 10 and 3 pixels on four lines. Each line
                // starts from its own left margin, not from the end of the line before.
                const int32_t n = std::min(runLeft, width - x);
                Repeat(x, n);
                x += n;
                runLeft -= n;
                continue;
            }
            Code c;
            if (!source->Next(&c, error)) {
                return Fail(error, *error);
            }
            switch (c.kind) {
            case Symbol::Literal:
                // At x = 0 the left neighbour is the margin, so the first pixel of a line is coded
                // against the background.
                cur[x] = Literal(cur[x - 1], c);
                ++x;
                cont = 0;
                break;
            case Symbol::Run:
                // StartRun writes no pixel; the next turn of the loop does, through runLeft.
                if (!StartRun(c, x, error)) {
                    return false;
                }
                break;
            default:
                return Fail(error, "the code ends at pixel " + std::to_string(x) + " of line " +
                                       std::to_string(y) + " of " + std::to_string(height));
            }
        }
        *line = cur;
        std::swap(prev, cur);
        ++y;
        return true;
    }

    bool Finish(std::string* error) {
        if (!started || failed || y < height) {
            *error = !started ? "the decoder was not started"
                     : failed ? "the decoder has failed"
                              : "line " + std::to_string(y) + " of " + std::to_string(height) +
                                    " is not decoded yet";
            return false;
        }
        if (!planes.empty()) {
            for (size_t j = 0; j < planes.size(); ++j) {
                if (!planes[j]->Finish(error)) {
                    return Fail(error, "plane " + std::to_string(j) + ": " + *error);
                }
            }
            return true;
        }
        // After the last line only table switches and the end code are accepted. y equals height
        // here, so StartRun finds that a run of even one pixel passes the end of the page.
        for (;;) {
            Code c;
            if (!source->Next(&c, error)) {
                return Fail(error, *error);
            }
            if (c.kind == Symbol::End) {
                break;
            }
            if (c.kind == Symbol::Literal) {
                return Fail(error, "literal past the end of the page");
            }
            if (!StartRun(c, 0, error)) {
                return false;
            }
        }
        if (!source->CleanEnd(error)) {
            return Fail(error, *error);
        }
        return true;
    }

    bool NextJoined(const uint32_t** line, std::string* error) {
        // Cleared because the planes are ORed in, plane j at bit 8 * j. Bytes 0x12 of plane 0 and
        // 0x34 of plane 1 give 0x3412.
        std::fill(joined.begin(), joined.end(), 0);
        for (size_t j = 0; j < planes.size(); ++j) {
            const uint32_t* plane = nullptr;
            if (!planes[j]->Next(&plane, error)) {
                return Fail(error, "plane " + std::to_string(j) + ": " + *error);
            }
            for (int32_t x = 0; x < width; ++x) {
                joined[size_t(x)] |= (plane[x] & 0xFF) << (8 * j);
            }
        }
        *line = joined.data();
        ++y;
        return true;
    }

    // A literal adds each component's difference to the left pixel's.
    uint32_t Literal(uint32_t left, const Code& c) const {
        uint32_t v = left;
        for (int j = 0; j < form.components; ++j) {
            const int b = 8 * (form.firstByte + j);
            // Each component is replaced in its own byte, and bytes outside the components stay
            // the left pixel's. The sum is cut to 8 bits, so no carry reaches the next byte: left
            // 0x10 with difference 0xFF gives 0x0F.
            v = (v & ~(0xFFu << b)) | uint32_t(uint8_t((left >> b) + c.differences[j])) << b;
        }
        return v;
    }

    // A run of index i takes the predictor at list position i + cont and
    // moves it to the front; it must end inside the page.
    bool StartRun(const Code& c, int32_t x, std::string* error) {
        // cont skips the front of the list after a run, because a following run of the same
        // predictor could have been part of the first. From 0 1 2 3 4, index 2 picks predictor 2
        // and leaves 2 0 1 3 4; index 0 right after it picks position 1, predictor 0.
        const int p = c.index + cont;
        // Index 4 right after a run would need position 5, which does not exist.
        if (p > 4) {
            return Fail(error, "run index " + std::to_string(c.index) + " names no predictor");
        }
        const int id = list[p];
        for (int i = p; i > 0; --i) {
            list[i] = list[i - 1];
        }
        list[0] = id;
        // Pixels are counted in raster order and in 64 bits. The bound makes runLeft reach 0 by
        // the last pixel, so no run is pending when Finish is called.
        if (int64_t(y) * width + x + c.length > int64_t(height) * width) {
            return Fail(error, "run of " + std::to_string(c.length) + " past the end of the page");
        }
        runPredictor = id;
        runLeft = c.length;
        // A run of the full 17057 pixels may have been cut by the length limit, so the next one
        // may name the same predictor again by index 0.
        cont = c.length != kMaxRun ? 1 : 0;
        return true;
    }

    // n pixels of the run from x on, each its predictor's reference:
    // 0 left, 1 above, 2 upper-left, 3 upper-right, 4 x+2 above (distance
    // 1) or x-distance on the same line.
    void Repeat(int32_t x, int32_t n) {
        uint32_t* out = cur + x;
        switch (runPredictor) {
        case 0:
            std::fill_n(out, n, out[-1]);
            break;
        case 1:
            std::copy_n(prev + x, n, out);
            break;
        case 2:
            std::copy_n(prev + x - 1, n, out);
            break;
        case 3:
            std::copy_n(prev + x + 1, n, out);
            break;
        default:
            if (form.distance == 1) {
                std::copy_n(prev + x + 2, n, out);
            } else {
                // Overlapping on purpose: each pixel may repeat one the run
                // has just written.
                for (int32_t i = 0; i < n; ++i) {
                    out[i] = out[i - form.distance];
                }
            }
            break;
        }
    }
};

LineDecoder::LineDecoder(std::vector<ByteView> streams, int32_t width, int32_t height,
                         const CodeForm& form)
    : impl_(std::make_unique<Impl>()) {
    impl_->streams = std::move(streams);
    impl_->width = width;
    impl_->height = height;
    impl_->form = form;
}

// Defined here, where Impl is complete, because unique_ptr must see the whole type to delete it.
LineDecoder::~LineDecoder() = default;

bool LineDecoder::Start(std::string* error) {
    return impl_->Start(error);
}

bool LineDecoder::Next(const uint32_t** line, std::string* error) {
    return impl_->Next(line, error);
}

bool LineDecoder::Finish(std::string* error) {
    return impl_->Finish(error);
}

namespace {

// The lines of a started decoder into the image, which grows line by line,
// so memory follows what the code fills.
bool ReadLines(LineDecoder* decoder, int32_t width, int32_t height, int components, Image* image,
               std::string* error) {
    image->width = width;
    image->height = height;
    image->components = components;
    image->pixels.clear();
    // When a line fails, the lines before it stay in the image. Its height is already the full
    // height, so pixels can then be shorter than width * height.
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* line = nullptr;
        if (!decoder->Next(&line, error)) {
            return false;
        }
        image->pixels.insert(image->pixels.end(), line, line + width);
    }
    // Makes symbols or bytes behind the last pixel an error even though every line was decoded.
    return decoder->Finish(error);
}

} // namespace

bool Decode(const std::vector<std::vector<uint8_t>>& streams, int32_t width, int32_t height,
            const CodeForm& form, Image* image, std::string* error) {
    LineDecoder decoder(Views(streams), width, height, form);
    return decoder.Start(error) &&
           ReadLines(&decoder, width, height, form.components, image, error);
}

bool StartPage(const Page& page, std::unique_ptr<LineDecoder>* decoder, std::string* error) {
    if (page.encoder != 1) {
        *error = "page " + std::to_string(page.number) + " is not OVRA2 coded";
        return false;
    }
    // Also refuses pages whose data block SplitData could not split, since it left their streams
    // empty. The test for 0 is needed because an empty list would match a count of 0.
    if (page.streams.size() != page.streamCount || page.streamCount == 0) {
        *error = "page " + std::to_string(page.number) + " has no readable streams";
        return false;
    }
    // With both sides at most 32767 the conversions to int32_t below keep the values. A height of
    // 0 passes.
    if (page.width == 0 || page.width > 0x7FFF || page.height > 0x7FFF) {
        *error = "page " + std::to_string(page.number) + " has a bad raster size";
        return false;
    }
    *decoder = std::make_unique<LineDecoder>(page.streams, int32_t(page.width),
                                             int32_t(page.height), FormOf(page));
    return (*decoder)->Start(error);
}

bool DecodePage(const Page& page, Image* image, std::string* error) {
    std::unique_ptr<LineDecoder> decoder;
    return StartPage(page, &decoder, error) &&
           ReadLines(decoder.get(), int32_t(page.width), int32_t(page.height),
                     FormOf(page).components, image, error);
}

std::string Describe(const Job& job) {
    std::ostringstream out;
    for (const std::string& line : job.header) {
        out << "header: " << line << "\n";
    }
    const auto attributes = [&out](const Record& r) {
        for (const Attribute& a : r.attributes) {
            out << "  " << Hex(a.id) << " " << Hex(a.type) << " ";
            if (a.type == 0xB1) {
                out << "block of " << a.blockLength << " bytes at " << a.blockOffset;
            } else {
                out << a.values[0];
                if (a.type == 0xC2 || a.type == 0xC3 || a.type == 0xC4) {
                    out << ", " << a.values[1];
                }
            }
            out << "\n";
        }
    };
    if (job.hasJobRecord) {
        out << "job record at " << job.jobRecord.offset << "\n";
        attributes(job.jobRecord);
    }
    for (const Page& p : job.pages) {
        for (const RawBlock& b : p.raw) {
            out << "raw block " << b.code << " at " << b.offset << ", " << b.size << " bytes";
            for (uint32_t v : b.values) {
                out << " " << v;
            }
            for (float f : b.floats) {
                out << " " << f;
            }
            if (!b.text.empty()) {
                // Outside bytes: shown, never sent to the terminal as they are.
                out << " \"";
                for (const char c : b.text) {
                    // Control bytes, bytes from 0x7F up, quotes and backslashes are written as
                    // escapes, so a bare quote in the output can only end the text. substr drops
                    // the 0x that Hex puts in front: byte 0x1B becomes \x1B.
                    const auto u = uint8_t(c);
                    out << (u >= 0x20 && u < 0x7F && c != '"' && c != '\\'
                                ? std::string(1, c)
                                : "\\x" + Hex(u).substr(2));
                }
                out << "\"";
            }
            out << "\n";
        }
        out << "page " << p.number << " at " << p.header.offset << ": " << p.width << " x "
            << p.height << ", encoder " << p.encoder << ", format " << Hex(p.format) << ", "
            << p.streamCount << " streams\n";
        attributes(p.header);
        out << "  data at " << p.data.offset << "\n";
        attributes(p.data);
        if (p.encoder == 1 && !p.streams.empty()) {
            out << "  descriptor";
            for (uint32_t w : p.descriptor) {
                out << " " << Hex(w, 1);
            }
            out << "\n  streams";
            for (const auto& s : p.streams) {
                out << " " << s.size();
            }
            out << "\n";
        }
        out << "  " << (p.ended ? "ended" : "not ended") << "\n";
    }
    out << (job.ended ? "job end\n" : job.hasJobRecord ? "no job end\n" : "no job record\n");
    for (const std::string& line : job.trailer) {
        out << "trailer: " << line << "\n";
    }
    for (const std::string& e : job.errors) {
        out << "error: " << e << "\n";
    }
    return out.str();
}

// --- Counting pages as the bytes stream -----------------------------------------------

void PageCounter::Fail(const std::string& why) {
    // Only the first error is kept, with the offset of the byte at which it was found.
    if (error_.empty()) {
        error_ = why + " at " + std::to_string(offset_);
    }
}

void PageCounter::Feed(const uint8_t* data, size_t size) {
    // The pieces may be cut anywhere, since all progress is held in members. After an error the
    // rest is ignored.
    for (size_t i = 0; i < size && error_.empty(); ++i) {
        if (at_ == At::Block) {
            // A data block is passed over whole, as far as it has come.
            const size_t n = std::min<size_t>(left_, size - i);
            left_ -= uint32_t(n);
            offset_ += n;
            // One less than n, because the loop itself adds the last one. n is at least 1, as
            // Block is entered only with left_ above 0.
            i += n - 1;
            if (left_ == 0) {
                at_ = At::Id;
            }
            continue;
        }
        Byte(data[i]);
        ++offset_;
    }
}

void PageCounter::Byte(uint8_t b) {
    switch (at_) {
    case At::Raw:
        RawByte(b);
        return;
    case At::Command:
        Command(b);
        return;
    case At::Id:
        // A byte below 0x80 ends the attributes, and only now is the finished record judged; the
        // same byte is then taken as the next command.
        if (b < 0x80) {
            EndRecord();
            if (error_.empty()) {
                Command(b);
            }
            return;
        }
        id_ = b;
        at_ = At::Type;
        return;
    case At::Type:
        type_ = b;
        switch (b) {
        case 0xA1: left_ = 1; break;
        case 0xA2: left_ = 2; break;
        case 0xA4: left_ = 4; break;
        case 0xC2: case 0xC3: left_ = 4; break;
        case 0xC4: left_ = 8; break;
        case 0xB1: at_ = At::LengthType; return;
        default: Fail("attribute of an unknown type"); return;
        }
        if (id_ == 0xA3) {
            hasIndex_ = true;
            index_ = 0;
        }
        lengthShift_ = 0;
        at_ = At::Value;
        return;
    case At::Value:
        // Gathers the index least significant byte first. The limit of 32 keeps the shift defined
        // for the 8-byte type.
        if (id_ == 0xA3 && lengthShift_ < 32) {
            index_ |= uint32_t(b) << lengthShift_;
            lengthShift_ += 8;
        }
        if (--left_ == 0) {
            at_ = At::Id;
        }
        return;
    case At::LengthType:
        lengthBytes_ = b == 0xA1 ? 1 : b == 0xA2 ? 2 : b == 0xA4 ? 4 : 0;
        if (lengthBytes_ == 0) {
            Fail("data block with a bad length");
            return;
        }
        length_ = 0;
        lengthShift_ = 0;
        at_ = At::Length;
        return;
    case At::Length:
        length_ |= uint32_t(b) << lengthShift_;
        lengthShift_ += 8;
        if (--lengthBytes_ == 0) {
            if (id_ == 0xA4) {
                hasBlock_ = true;
            }
            left_ = length_;
            at_ = left_ ? At::Block : At::Id;
        }
        return;
    case At::Block:
        return; // passed over in Feed
    }
}

// A command byte where a record may begin: a record, or outside a page the
// first byte of a raw block (told apart by the byte after it).
void PageCounter::Command(uint8_t b) {
    // The page state decides: inside a page 0x44 is the page end, while outside one it can only be
    // the 'D' of a raw block.
    if (page_ == kNone && (b == 'A' || b == 'D' || b == 'E')) {
        raw_.assign(1, b);
        at_ = At::Raw;
        return;
    }
    if (b >= 0x80) {
        Fail("attribute without a record");
        return;
    }
    command_ = b;
    // inRecord_ tells Finish that a record still waits for EndRecord. The attribute flags start
    // afresh for each record.
    inRecord_ = true;
    hasBlock_ = hasIndex_ = false;
    at_ = At::Id;
}

// Bytes where raw blocks may stand: held until they end, which is known
// when a byte that may begin a record follows blocks that read whole.
void PageCounter::RawByte(uint8_t b) {
    if (raw_.size() == 1) {
        // The second byte decides between a raw block and a record.
        const bool rawCode = IsRawBlock(std::vector<uint8_t>{raw_[0], b}, 0);
        if (!rawCode) {
            const uint8_t first = raw_[0];
            raw_.clear();
            if (first == 'D' || first == 'E') {
                Fail("unknown command");
                return;
            }
            // The 'A' was the job record after all: the state that Command would have set is made
            // here, and b, the byte after the command, goes through Byte as an identifier or the
            // next command.
            command_ = first;
            inRecord_ = true;
            hasBlock_ = hasIndex_ = false;
            at_ = At::Id;
            Byte(b);
            return;
        }
    }
    // The limit is 16 * 2^20 = 16777216 bytes; without one, input that never forms whole blocks
    // would be held without end.
    constexpr size_t kMostRaw = size_t(16) << 20;
    // Either letter may also be data inside a block, so everything held is first read as blocks.
    // Say 0x41 follows the code AK: the two bytes held do not read whole, so it is kept as data. A
    // 0x43 after that finds a complete block of 3 bytes and begins the page.
    if ((b == 0x41 || b == 0x43) && raw_.size() >= 2) {
        size_t end = 0;
        std::vector<RawBlock> blocks;
        std::string error;
        // end must reach the last byte held, because ReadRawBlocks also succeeds when it stops at
        // bytes that are no block. Blocks read whole are then dropped, since only pages are
        // counted.
        if (ReadRawBlocks(raw_, &end, &blocks, &error) && end == raw_.size()) {
            if (b == 0x43) {
                raw_.clear();
                Command(b);
                return;
            }
            // 'A' may begin another raw block or the job record.
            raw_.assign(1, b);
            return;
        }
    }
    if (raw_.size() >= kMostRaw) {
        Fail("raw blocks that never end");
        return;
    }
    raw_.push_back(b);
}

void PageCounter::EndRecord() {
    // Runs when the byte after a record's attributes is seen, or from Finish, since only then are
    // hasBlock_ and index_ final. A page therefore counts only once the byte after its page end
    // has come.
    inRecord_ = false;
    switch (command_) {
    case 0x41:
        if (job_ || pages_ || page_ != kNone) {
            Fail("a second job record or one after a page");
        }
        job_ = true;
        break;
    case 0x43:
        if (!job_ || page_ != kNone) {
            Fail("page record out of place");
        }
        page_ = kHeader;
        break;
    case 0x51:
        if (page_ != kHeader) {
            Fail("attribute end outside a page header");
        }
        page_ = kAttributesEnded;
        break;
    case 0x52:
        if (page_ != kAttributesEnded || !hasBlock_ || !hasIndex_ || index_ != 0) {
            Fail("page data out of place or without its block");
        }
        page_ = kData;
        break;
    case 0x53:
        if (page_ != kData) {
            Fail("data end without data");
        }
        page_ = kDataEnded;
        break;
    case 0x44:
        if (page_ != kDataEnded) {
            Fail("page end without page data");
        }
        ++pages_;
        page_ = kNone;
        break;
    case 0x42:
        if (page_ != kNone || !job_) {
            Fail("job end out of place");
        }
        ended_ = true;
        break;
    default:
        Fail("unknown command");
        break;
    }
    // Stands after the switch so that the job end itself passes, while another record behind it
    // fails.
    if (ended_ && command_ != 0x42) {
        Fail("records after the job end");
    }
}

bool PageCounter::Finish() {
    // A record has no end mark, so the last one is still open when the bytes stop and is closed
    // here. That works only between attributes; in the middle of one the record is cut short.
    if (error_.empty()) {
        if (at_ == At::Raw) {
            Fail("raw blocks stand before no page");
        } else if (at_ != At::Id && at_ != At::Command) {
            Fail("the last record is cut short");
        } else if (inRecord_) {
            EndRecord();
        }
    }
    // Checked after EndRecord above, which is what sets ended_ when the job end is the last
    // record.
    if (error_.empty() && (!job_ || !ended_)) {
        Fail("the job has no job record or no end");
    }
    return error_.empty();
}

} // namespace krnv
