// OVRA line code: exact bit strings of the code tables, and round trips of
// random pages (pixels and object tags) through the page-file formatter, the
// decoder and the distributor.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <string>

#include "ES_Distributor.h"
#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_OVRACode.h"
#include "ES_OVRADecoder.h"
#include "ES_OVRAEncoder.h"
#include "band_test_support.h"
#include "vast/bytes.h"

using band_test::Pixel;
using band_test::Pixels;

namespace {

constexpr uint32_t kSinkTypeKeepSlots = 0x6100; // the distributor installs nothing

// An output descriptor pair for a handle, alive for the call it is made in.
struct Out {
    int32_t words[2];
    // The handle goes into the first word and 0 into the second, and the conversion below lets an
    // Out stand where a call takes an int32_t pointer. A temporary Out lives until the end of the
    // full call expression, so the callee may use the pointer during the call but must not keep
    // it.
    explicit Out(int32_t handle) : words{handle, 0} {}
    operator int32_t*() { return words; }
};

// A sink that records the pixels of every line it is given.
struct CaptureSink {
    // Must stay the first member: the distributor is given the address of ops, and PutLine casts
    // that address back to the whole CaptureSink.
    ES_EdgeSink ops;
    ES_BandStore* store;
    int width;
    int bpp;
    uint32_t mask;
    std::vector<std::vector<Pixel>> lines;
    int tilingErrors = 0;

    explicit CaptureSink(ES_BandStore* s, int w, int b, uint32_t m)
        : store(s), width(w), bpp(b), mask(m) {
        // The job, page and raster calls only report success. All the work of this sink is in
        // PutLine, and GetLine offers no line of its own.
        ops.StartJob = [](ES_EdgeSink*, void*, int32_t) { return 0; };
        ops.EndJob = [](ES_EdgeSink*, int32_t) { return 0; };
        ops.StartPage = [](ES_EdgeSink*, int32_t, const ES_PageRecord*) { return 0; };
        ops.EndPage = [](ES_EdgeSink*, int32_t) { return 0; };
        ops.StartRaster = [](ES_EdgeSink*, void*, int32_t, int32_t, int32_t, const ES_PixelFormat*,
                             const int32_t*, int32_t*, const void*) { return 0; };
        ops.FinishRaster = [](ES_EdgeSink*) { return 0; };
        ops.GetLine = [](ES_EdgeSink*) -> ES_Line* { return nullptr; };
        ops.PutLine = [](ES_EdgeSink* s, ES_Line* line) {
            auto* self = reinterpret_cast<CaptureSink*>(s);
            // Counted here and checked by RoundTrip after the page, so one line with gaps or
            // overlaps does not stop the capture of the lines after it.
            if (!band_test::Tiles(line, self->width)) {
                ++self->tilingErrors;
            }
            self->lines.push_back(Pixels(line, self->width, self->bpp, self->mask));
            // The sink owns a line once it is put, so the pixels are copied out first and the line
            // is then given back. Without the release freeLineCount would stay below lineCount and
            // the check at the end of RoundTrip would fail.
            ES_BandStore_ReleaseLine(self->store, line);
            return 0;
        };
        ops.Destroy = [](ES_EdgeSink*) { return 0; };
    }
};

// Fills a line with random spans: a small palette (so runs occur), raster
// runs with random or repeated pixels, copies of the line above (marked as
// such), and random object tags. With `falseMarks` every raster span is
// marked as repeating the line above, and the copies keep the tag and first
// pixel above but change their last pixel: marks that do not hold.
class LineMaker {
  public:
    // The generator is seeded once and Fill remembers the line it made last, so a maker serves the
    // lines of one page from top to bottom, and the same arguments give the same page again.
    LineMaker(int width, int bpp, uint32_t seed, bool falseMarks = false)
        : width_(width), bpp_(bpp), rng_(seed), falseMarks_(falseMarks) {}

    void Fill(ES_Line* line) {
        int x = 0;
        int n = 0;
        line->rasterMode = 0;
        std::vector<uint32_t> now(static_cast<size_t>(width_));
        std::vector<int> tags(static_cast<size_t>(width_));
        while (x < width_) {
            // Spans are 1 to 14 pixels long and the last one is cut at the width, so they tile the
            // line without gaps. Kind 0 is a flat colour, 1 random raster pixels, 2 raster pixels
            // from the palette, 3 a copy of the line above. On the first line there is nothing
            // above, and kind 3 falls back to random pixels.
            const int len = std::min(width_ - x, 1 + int(rng_() % 14));
            int tag = int(rng_() % 4);
            const int kind = int(rng_() % 4);
            if (falseMarks_ && kind == 3 && !above_.empty()) {
                // Only the tag above the first pixel is taken, and it holds for the whole span.
                // Later pixels may have another tag above them, which is one more way for the mark
                // to be untrue.
                tag = aboveTags_[size_t(x)];
            }
            ES_Edge& e = line->edges[n++];
            e.x0 = int16_t(x);
            e.x1 = int16_t(x + len - 1);
            if (kind == 0) {
                const uint32_t c = palette_[rng_() % 4];
                e.flags = tag;
                std::memcpy(e.paint.colour, &c, 4);
                for (int i = x; i < x + len; ++i) {
                    now[size_t(i)] = c;
                    tags[size_t(i)] = tag;
                }
            } else {
                e.flags = ES_FLAG_RASTER | tag;
                // A raster span points at its own x position in the line's buffer, so spans never
                // share bytes and the pixel at x is at x * bpp whichever span it is in.
                e.paint.pixels = line->pixels + size_t(x) * bpp_;
                const bool copyAbove = kind == 3 && !above_.empty();
                bool sameAsAbove = copyAbove;
                for (int i = x; i < x + len; ++i) {
                    uint32_t v = copyAbove ? above_[size_t(i)] : uint32_t(rng_());
                    if (kind == 2) {
                        // The colour changes at every x divisible by 3, counted from the line
                        // start and not from the span start. This gives runs of up to three equal
                        // pixels, and palette spans on neighbouring lines line up with each other.
                        v = palette_[(i / 3) % 4];
                    }
                    // With len > 1 the changed pixel is never the first one. The span therefore
                    // starts out equal to the line above and departs from it only at its last
                    // pixel, where a coder that trusted the mark after one comparison would lose
                    // the change.
                    if (falseMarks_ && copyAbove && len > 1 && i == x + len - 1) {
                        v ^= 0x010101;
                    }
                    if (bpp_ == 1) {
                        v &= 0xFF;
                    }
                    std::memcpy(line->pixels + size_t(i) * bpp_, &v, size_t(bpp_));
                    now[size_t(i)] = v;
                    tags[size_t(i)] = tag;
                    // A copy takes over the pixels above but draws its own tag, so the span
                    // repeats the line above only if each pixel's tag agrees too. One differing
                    // tag clears the mark for the whole span.
                    sameAsAbove = sameAsAbove && aboveTags_[size_t(i)] == tag;
                }
                if (sameAsAbove || falseMarks_) {
                    e.flags |= ES_FLAG_SAME_ABOVE;
                }
                line->rasterMode = 2;
            }
            x += len;
        }
        line->edgeCount = n;
        // Stored only when the line is complete: the loop reads above_ and aboveTags_ as the
        // previous line until its last span is made.
        above_ = now;
        aboveTags_ = tags;
    }

  private:
    int width_;
    int bpp_;
    std::mt19937 rng_;
    bool falseMarks_;
    std::vector<uint32_t> above_;
    std::vector<int> aboveTags_;
    // The first and third entries differ only in the fourth byte, which the mask 0x00FFFFFF leaves
    // out when three-component pixels are compared.
    uint32_t palette_[4] = {0xFFFFFFFF, 0x00102030, 0x00FFFFFF, 0x7F808182};
};

// The line code written a second time, independently of the product's coder: pixel rows with
// sentinels instead of bounds (the current line's right sentinel differs from every reference that
// could continue a run), the skip rule for spans marked as repeating the line above, and the code
// tables spelt out as bit strings. Only the x-8 predictor of one-byte pixels, which no sentinel
// stops, is bounded at the line end.
class ReferenceEncoder {
  public:
    ReferenceEncoder(int width, bool oneByte, int components, int tagBits, bool tagFirst)
        : width_(width), oneByte_(oneByte), components_(components), tagBits_(tagBits),
          tagFirst_(tagFirst) {
        // The line above the first line counts as background: value 0 for one-byte pixels, all
        // bits set otherwise. Its tag follows from the low byte. With tag bits 1, 2, 4 or 8 a byte
        // of 0xFF gives tag 2 and any other gives 0; otherwise the two low bits are the tag, so
        // 0xFF with tag bits 255 gives 3.
        background_ = oneByte ? 0 : 0xFFFFFFFF;
        const bool mapped = tagBits == 1 || tagBits == 2 || tagBits == 4 || tagBits == 8;
        const uint32_t bgByte = background_ & 0xFF;
        bgFlag_ = uint8_t((mapped ? (bgByte == 0xFF ? 2u : 0u) : bgByte) & 3);
        prev_ = Blank();
    }
    uint32_t Background() const { return background_; }
    uint8_t BackgroundFlag() const { return bgFlag_; }

    // One line: per pixel its value (bytes of the pixel, byte 0 lowest), its
    // span's flag byte and the last x of its span.
    struct Row {
        // The three arrays are indexed by x + kPad, so x runs from -8 to width + 2. Measure can
        // then read the pixel 8 to the left of x = 0 and the pixel 2 to the right of x = width
        // without a range check.
        std::vector<uint32_t> v;
        std::vector<uint8_t> f;
        std::vector<int> end;
    };
    Row FromLine(const ES_Line* line) const {
        // Starting from a blank row leaves background in the padding on both sides. The spans must
        // tile the line, as a pixel that no span covers would be coded as background.
        Row r = Blank();
        const int bpp = oneByte_ ? 1 : 4;
        for (int i = 0; i < line->edgeCount; ++i) {
            const ES_Edge& e = line->edges[i];
            for (int x = e.x0; x <= e.x1; ++x) {
                const uint8_t* p = (e.flags & ES_FLAG_RASTER)
                                       ? e.paint.pixels + size_t(x - e.x0) * bpp
                                       : e.paint.colour;
                uint32_t value = 0;
                std::memcpy(&value, p, size_t(bpp));
                r.v[size_t(x + kPad)] = value;
                // The whole low byte of the flags is kept, not just the two tag bits, because Code
                // and Measure test its bits 0x40 and 0x80 and Literal codes differences of the
                // full byte.
                r.f[size_t(x + kPad)] = uint8_t(e.flags);
                r.end[size_t(x + kPad)] = e.x1;
            }
        }
        return r;
    }

    void Code(Row cur) {
        // The previous line's sentinels are background again.
        prev_.v[size_t(width_ + kPad)] = background_;
        // Right sentinel: differs from the background in bit 7, from the
        // upper-left reference in bit 6 and from the left reference in bit 5.
        const uint32_t s = (oneByte_ ? 0x80u : 0u) | (~V(prev_, width_ - 1) & 0x40u) |
                           (~V(cur, width_ - 1) & 0x20u);
        // Every predictor compares x = width with one of three things: background, the last pixel
        // above or the last pixel on the left. The sentinel differs from each in one bit. With
        // four-byte pixels, a last pixel above of 0xFFFFFFFF and a last pixel of 0 give s = 0x20
        // and the sentinel 0xFFFFFF20, so a run stops at the line end at the latest.
        cur.v[size_t(width_ + kPad)] = (background_ & ~0xFFu) | s;
        // Runs written as order 1 count +1, literals count -1 and runs of other orders count 0.
        // The sum decides at the line end whether the code table changes.
        int count = 0;
        int x = 0;
        bool pending = false;
        if (pendingLength_ > 0) {
            // A run that reached the end of the last line is tried further with the same predictor
            // before any other choice, even if the first span is marked. pendingOrder_ stays valid
            // because list_ changes only in Write, and nothing is written while a run is pending.
            // If the run covers this whole line too, it stays pending; otherwise its total length
            // is written and coding goes on at x = n, which may be 0.
            const int n = Measure(cur, list_[pendingOrder_ - 1], 0);
            pendingLength_ += n;
            if (n >= width_) {
                pending = true;
            } else {
                count += Write(pendingOrder_, pendingLength_);
                pendingLength_ = 0;
                x = n;
            }
        }
        while (!pending && x < width_) {
            int code = 0;
            int best = 0;
            const uint8_t flag = F(cur, x);
            // A pixel with this bit set is tried against the line above only, even if another
            // predictor would run longer. If the line above does not match either, best stays 0
            // and the pixel becomes a literal.
            if (flag & 0x40) {
                code = 2;
                best = Measure(cur, 2, x);
            } else {
                best = Measure(cur, 0, x);
                const int above = Measure(cur, 2, x);
                // A later predictor must be strictly longer to win, so ties are settled in the
                // order left, above, then 1, 3 and 4. The choice changes the bits even where the
                // lengths are equal, so this order is part of the code.
                if (above > best) {
                    code = 2;
                    best = above;
                }
                // Pixels of tag 2 are tried with the left and above predictors only.
                if ((flag & 3) != 2) {
                    for (int c : {1, 3, 4}) {
                        const int n = Measure(cur, c, x);
                        if (n > best) {
                            code = c;
                            best = n;
                        }
                    }
                }
            }
            int order = 1;
            // The order is the predictor's position in list_, counted from 1. list_ is a
            // permutation of the five codes, so the search always ends.
            while (list_[order - 1] != code) {
                ++order;
            }
            if (best == 0) {
                Literal(cur, x);
                ++x;
                --count;
                // After a literal nothing is known about which predictor fails at the next pixel,
                // so the next run's order is written without the reduction that cont_ = 1 gives.
                cont_ = 0;
                continue;
            }
            x += best;
            if (x >= width_) {
                // The run may go on in the next line, so it is held back and not yet counted. It
                // adds to count in the line where it ends.
                pendingLength_ = best;
                pendingOrder_ = order;
                break;
            }
            count += Write(order, best);
        }
        if (count <= -8 || count >= 8) {
            const int want = count < 0 ? 1 : 0;
            // Mostly literals choose table 1, where a literal takes one bit; mostly order 1 runs
            // choose table 0, where order 1 takes one bit. Sums from -7 to 7 keep the current
            // table. The switch is an escape followed by 0, and it comes before a run still
            // pending here, which is therefore written with the new table.
            if (table_ != want) {
                Order(6);
                bits_ += "0";
                table_ = want;
            }
        }
        // The flags and span ends move along with the values, since the skip rule also looks at
        // the flags of the reference row.
        prev_ = std::move(cur);
    }

    std::string Finish() {
        if (pendingLength_ > 0) {
            // The last run of the page is still pending here. Its order is lowered by cont_ just
            // as Write does it, but list_ needs no update, because no run follows.
            Run(pendingOrder_ - cont_, pendingLength_);
        }
        Order(6);
        bits_ += "111";
        while (bits_.size() % 8 != 0) {
            bits_ += '1';
        }
        return bits_;
    }

  private:
    static constexpr int kPad = 8;

    Row Blank() const {
        const size_t n = size_t(width_ + kPad + 3);
        Row r{std::vector<uint32_t>(n, background_), std::vector<uint8_t>(n, bgFlag_),
              std::vector<int>(n, -1)};
        // Pixels left of the line get the span end -1, those on it width - 1 and those to its
        // right width + 2, so each of the three parts looks like one span.
        for (int x = -kPad; x < width_ + 3; ++x) {
            r.end[size_t(x + kPad)] = x < 0 ? -1 : x < width_ ? width_ - 1 : width_ + 2;
        }
        return r;
    }
    static uint32_t V(const Row& r, int x) { return r.v[size_t(x + kPad)]; }
    static uint8_t F(const Row& r, int x) { return r.f[size_t(x + kPad)]; }

    int Measure(const Row& cur, int code, int x) const {
        // Code 0 is the left pixel; codes 1 to 4 look at the line above at x - 1, x, x + 1 and x +
        // 2. For one-byte pixels code 4 means the pixel 8 to the left on the same line instead.
        const Row& ref = code == 0 || (code == 4 && oneByte_) ? cur : prev_;
        static constexpr int kOffset[5] = {-1, -1, 0, 1, 2};
        const int offset = code == 4 && oneByte_ ? -8 : kOffset[code];
        int n = 0;
        for (int at = x;;) {
            if (code == 4 && oneByte_ && at >= width_) {
                break;
            }
            const uint8_t cf = F(cur, at);
            const uint8_t rf = F(ref, at + offset);
            const bool sameTag = (cf & 3) == (rf & 3);
            const bool sameValue = V(cur, at) == V(ref, at + offset);
            // Bounded by the width because the sentinel must be compared and never skipped. The
            // value and tag at this first pixel must match, then the count jumps to the end of the
            // span. For marks that hold this gives the same count as comparing each pixel: a
            // marked span from x = 10 to 19 entered at 12 adds 8.
            if (code == 2 && at < width_ && (cf & 0xC0) == 0xC0 && (rf & 0x80) && sameTag &&
                sameValue) {
                // The skip rule: the rest of the marked span without
                // comparing.
                const int end = cur.end[size_t(at + kPad)];
                n += end - at + 1;
                at = end + 1;
                continue;
            }
            if (!sameTag || !sameValue) {
                break;
            }
            ++n;
            ++at;
        }
        return n;
    }

    int Write(int order, int64_t length) {
        // With cont_ set, the run before has just ended because the predictor at the front of the
        // list failed at this pixel. That predictor cannot be chosen now, so position 2 is written
        // as 1, position 3 as 2 and so on. A result below 1 would mean that the failed predictor
        // was chosen again.
        const int written = order - cont_;
        EXPECT_GE(written, 1);
        Run(written, length);
        if (order != 1) {
            const int code = list_[order - 1];
            // Moves the predictor just used to the front and keeps the others in order. Using
            // position 3 of {0, 2, 1, 3, 4} gives {1, 0, 2, 3, 4}.
            for (int i = order - 1; i > 0; --i) {
                list_[i] = list_[i - 1];
            }
            list_[0] = code;
        }
        // A run of an exact multiple of 17057 ends in a full piece, after which a further piece at
        // order 1 could follow. Order 1 then keeps its meaning as a continuation and the next
        // run's order is not lowered.
        cont_ = length % 17057 != 0 ? 1 : 0;
        return written == 1 ? 1 : 0;
    }

    void Order(int order) {
        // Indexed by table, then by order: 0 is a literal, 1 to 5 are list positions and 6 is the
        // escape. The tables differ only in which of orders 0 and 1 has the one-bit code.
        static const char* const kCodes[2][7] = {
            {"10", "0", "110", "11100", "11101", "11110", "11111"},
            {"0", "10", "110", "11100", "11101", "11110", "11111"}};
        bits_ += kCodes[table_][order];
    }
    void Bits(uint32_t value, int count) {
        // Highest bit first; a count of 0 adds nothing, as for the length classes that hold a
        // single value.
        for (int b = count - 1; b >= 0; --b) {
            bits_ += (value >> b) & 1 ? '1' : '0';
        }
    }
    void Run(int order, int64_t length) {
        struct Class {
            int first, last;
            const char* code;
            int extra;
        };
        static const Class kClasses[] = {
            {1, 1, "00", 0},         {2, 2, "010", 0},          {3, 3, "011", 0},
            {4, 5, "100", 1},        {6, 9, "101", 2},          {10, 25, "110", 4},
            {26, 33, "111000", 3},   {34, 41, "111001", 3},     {42, 49, "111010", 3},
            {50, 65, "111011", 4},   {66, 97, "111100", 5},     {98, 161, "111101", 6},
            {162, 673, "111110", 9}, {674, 17057, "111111", 14}};
        // A run longer than 17057 is cut into pieces. The first has the run's own order, the
        // others order 1, which at that point means the same predictor. Each length is a class
        // prefix and the distance from the class start: 5 lies in 4 to 5 and gives 100 and 1,
        // while 17057 - 674 = 16383 gives fourteen ones.
        for (bool first = true; length > 0; first = false) {
            const int piece = int(std::min<int64_t>(length, 17057));
            Order(first ? order : 1);
            for (const Class& c : kClasses) {
                if (piece >= c.first && piece <= c.last) {
                    bits_ += c.code;
                    Bits(uint32_t(piece - c.first), c.extra);
                }
            }
            length -= piece;
        }
    }
    void Value(uint32_t v) {
        // Differences are taken modulo 256 and read as -127 to +128, so 128 is positive and 129 is
        // -127. Beyond 0, +1 and -1, sign and size class choose the prefix: 253 is -3, which gives
        // 0111 and the extra bit 1.
        const int d = v <= 128 ? int(v) : int(v) - 256;
        const int m = d < 0 ? -d : d;
        if (m <= 1) {
            bits_ += m == 0 ? "000" : d > 0 ? "001" : "010";
            return;
        }
        struct Class {
            int first, last;
            const char *positive, *negative;
            int extra;
        };
        static const Class kClasses[] = {
            {2, 3, "0110", "0111", 1},     {4, 7, "1000", "1001", 2},
            {8, 15, "1010", "1011", 3},    {16, 47, "1100", "1101", 5},
            {48, 79, "11100", "11101", 5}, {80, 128, "11110", "11111", 6}};
        for (const Class& c : kClasses) {
            if (m >= c.first && m <= c.last) {
                bits_ += d > 0 ? c.positive : c.negative;
                Bits(uint32_t(m - c.first), c.extra);
            }
        }
    }
    void Literal(const Row& cur, int x) {
        Order(0);
        uint32_t tag = 0;
        if (tagBits_ == 255) {
            // With tag bits 255 the difference of the whole flag bytes is coded, including the
            // bits above the tag. At x = 0 the left neighbour is the background padding, for the
            // tag as for the components.
            tag = uint32_t(F(cur, x) - F(cur, x - 1)) & 0xFF;
        } else if (tagBits_ != 0) {
            auto level = [](uint8_t f) { return (f & 3) == 2 ? 0xFFu : 0u; };
            // With fewer tag bits only "tag 2 or not" is coded, as a step between 0 and 0xFF cut
            // to the tag width. With 8 bits, going from tag 0 to tag 2 gives 255, coded as -1, and
            // going back gives 1.
            tag = (level(F(cur, x)) - level(F(cur, x - 1))) & (0xFFu >> (8 - tagBits_));
        }
        if (tagBits_ != 0 && tagFirst_) {
            Value(tag);
        }
        for (int c = 0; c < components_; ++c) {
            // Each component is the difference to the left pixel modulo 256, lowest byte first.
            // From 0xF0 to 0x10 it is 0x20, coded as +32.
            Value(((V(cur, x) >> (8 * c)) - (V(cur, x - 1) >> (8 * c))) & 0xFF);
        }
        if (tagBits_ != 0 && !tagFirst_) {
            Value(tag);
        }
    }

    int width_;
    bool oneByte_;
    int components_;
    int tagBits_;
    bool tagFirst_;
    uint32_t background_;
    uint8_t bgFlag_;
    Row prev_;
    std::string bits_;
    int table_ = 0;
    // The predictors from most to least recently used. The page starts with left, then above, and
    // Write moves each predictor it uses to the front.
    int list_[5] = {0, 2, 1, 3, 4};
    int64_t pendingLength_ = 0;
    int pendingOrder_ = 1;
    // 1 if the item before was a run whose predictor is known to fail at the current pixel, else
    // 0. It is subtracted from the next run's order.
    int cont_ = 0;
};

// The band output of fallback pages: the default formatter, the replay
// reader and decoder, a capturing sink and the distributor over one store.
struct ReplayRig {
    // In this list store names the parameter, so the sink gets a valid store whatever the order of
    // the members. The distributor uses sink.ops through its address for as long as it lives, so a
    // rig must stay where it was built and must not be copied or moved.
    ReplayRig(SYS_OutputMemory* pool, ES_BandStore* store, int width)
        : fmt(band_test::DefaultFormatter()), store(store), sink(store, width, 4, 0x00FFFFFF) {
        // The formatter and the decoder each get a reference of their own to the store, while the
        // distributor and the sink get the plain pointer. The caller's reference must therefore
        // outlive the rig.
        formatter = ES_CreateEdgeSink(&fmt, ES_BandStore_AddRef(store), 0, nullptr, 600, 600, pool);
        reader = ES_CreateStream(ES_STREAM_FILE_READER, 2 * store->width * 4, 4, nullptr, pool);
        decoder = ES_OVRADecoder_Create(8, 0xFF, &fmt.first.format, 8, 0xFF, &fmt.second.format,
                                        ES_BandStore_AddRef(store), reader, nullptr, pool);
        ES_EdgeSinkSettings sinkSettings{};
        sinkSettings.sinkType = kSinkTypeKeepSlots;
        // Created last, because it is given the formatter settings, the reader, the decoder and
        // the sink, which must exist by then.
        d = ES_Distributor_Create(&sinkSettings, &sink.ops, &fmt, formatter, reader, decoder, store,
                                  pool);
        ES_Distributor_StartJob(d, nullptr, 0);
    }
    ~ReplayRig() {
        // The distributor was given the reader and the decoder, so it goes before them.
        ES_Distributor_Destroy(d);
        formatter->Destroy(formatter);
        reader->Destroy(reader);
        decoder->Destroy(decoder);
    }
    bool Ready() const { return formatter != nullptr && decoder != nullptr && d != nullptr; }

    // Writes a page of the maker's lines into `file` as a fallback page
    // (mode 1) and replays it (mode 0): the sink gets the same pixels and
    // tags, in spans that tile each line, and every line comes back.
    void RoundTrip(int file, int width, int height, LineMaker& maker) {
        const int32_t none = -1;
        ASSERT_EQ(ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &format, &none,
                                             Out(file), nullptr),
                  0);
        std::vector<std::vector<Pixel>> original;
        for (int y = 0; y < height; ++y) {
            ES_Line* line = ES_Distributor_GetLine(d);
            ASSERT_NE(line, nullptr);
            maker.Fill(line);
            // Recorded before PutLine, which gives the line away; afterwards its buffer may be
            // reused for another line.
            original.push_back(Pixels(line, width, 4, 0x00FFFFFF));
            ASSERT_EQ(ES_Distributor_PutLine(d), 0);
        }
        ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
        // Each line taken from the store for writing must be back before the replay starts,
        // otherwise a line lost in the first half would be blamed on the second.
        EXPECT_EQ(store->freeLineCount, store->lineCount);
        // The sink outlives a single page, so what earlier pages left behind is dropped before the
        // replay is counted.
        sink.lines.clear();
        sink.tilingErrors = 0;
        ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &format, &file,
                                             Out(none), nullptr),
                  0);
        for (int y = 0; y < height; ++y) {
            // Nothing is filled in here: the line comes back with the decoded pixels already in
            // it, and PutLine passes it on to the sink.
            ASSERT_NE(ES_Distributor_GetLine(d), nullptr) << y;
            ASSERT_EQ(ES_Distributor_PutLine(d), 0);
        }
        ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
        EXPECT_EQ(sink.tilingErrors, 0);
        ASSERT_EQ(sink.lines.size(), original.size());
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(sink.lines[size_t(y)], original[size_t(y)]) << "line " << y;
        }
        EXPECT_EQ(store->freeLineCount, store->lineCount);
    }

    const ES_EdgeSinkSettings fmt;
    const ES_PixelFormat format = {2, 4, 2, 1};
    ES_BandStore* store;
    CaptureSink sink;
    ES_EdgeSink* formatter = nullptr;
    ES_Stream* reader = nullptr;
    ES_Stage* decoder = nullptr;
    ES_Distributor* d = nullptr;
};

class OvraTest : public band_test::BandTest {
  protected:
    // The caller owns the returned store and releases it at the end of the test, after the objects
    // that were given references of their own are destroyed.
    ES_BandStore* MakeStore(int width) {
        const ES_StageInfo r = {0, 0, 8, 0, 32, 3, 1, 1};
        return ES_BandStore_Create(pool_, width, 4096, 4, &r);
    }
    int OpenFile(const char* name) {
        // O_TRUNC empties a file left by an earlier case, so names can be used again within a
        // test. The caller closes the descriptor.
        return ::open((Root() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    static std::string ReadAll(int fd) {
        // Writing leaves the file offset at the end, so reading has to start with a seek.
        // Afterwards the offset is at the end again, which is why tests seek once more before they
        // decode the same file.
        std::string s;
        ::lseek(fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof(buf))) > 0) {
            s.append(buf, size_t(n));
        }
        return s;
    }
    // The bits the writer produced, as a string of '0' and '1'.
    template <typename F>
    std::string Bits(F&& write, const ES_OVRACodeTables* tables = &ES_OVRA_CODE_TABLES) {
        // Runs `write` on a fresh coder that writes to a file, reads the file back and spells its
        // bytes out, highest bit first. What is compared is thus what reached the file, not the
        // coder's state.
        const int fd = OpenFile("bits");
        ES_Stream* s = ES_CreateStream(ES_STREAM_FILE_WRITER, 64, 4, nullptr, pool_);
        s->Open(s, nullptr, 0, ES_STREAM_WRITING, fd);
        uint8_t staging[8];
        ES_OVRABitCoder w{};
        w.tables = tables;
        w.staging = staging;
        w.capacity = sizeof(staging);
        ES_OVRABitCoder_Begin(&w, s, 3, 0, 0);
        write(&w);
        // Taken before Finish, which fills up the last byte. The fill is cut off again below: the
        // 11 bits of "literal +128" leave 3 here and take 2 bytes, and of the 16 bits read back
        // the last 5 are dropped. With 0 pending the file is already exact.
        const int pending = w.bits % 8;
        ES_OVRABitCoder_Finish(&w);
        s->Close(s);
        const std::string bytes = ReadAll(fd);
        ::close(fd);
        s->Destroy(s);
        std::string bits;
        for (unsigned char c : bytes) {
            for (int b = 7; b >= 0; --b) {
                bits += ((c >> b) & 1) ? '1' : '0';
            }
        }
        if (pending > 0) {
            bits.resize(bits.size() - size_t(8 - pending));
        }
        return bits;
    }
};

TEST_F(OvraTest, CodeTablesGiveTheExactBitStrings) {
    struct Case {
        const char* name;
        std::function<void(ES_OVRABitCoder*)> write;
        const char* bits;
    };
    const std::vector<Case> cases = {
        {"literal +128", [](ES_OVRABitCoder* w) { ES_OVRABitCoder_PutValue(w, 128); },
         "11110110000"},
        {"literal 0, +1, -1",
         [](ES_OVRABitCoder* w) {
             // Values are given as bytes modulo 256, so 255 stands for -1.
             ES_OVRABitCoder_PutValue(w, 0);
             ES_OVRABitCoder_PutValue(w, 1);
             ES_OVRABitCoder_PutValue(w, 255);
         },
         "000001010"},
        {"literal -3 and +47",
         [](ES_OVRABitCoder* w) {
             // 253 is -3, the second value of the class 2 to 3, hence 0111 and 1. 47 is the last
             // value of the class 16 to 47, hence 1100 and 31 as five ones.
             ES_OVRABitCoder_PutValue(w, 253);
             ES_OVRABitCoder_PutValue(w, 47);
         },
         "01111"
         "110011111"},
        {"literal -127", [](ES_OVRABitCoder* w) { ES_OVRABitCoder_PutValue(w, 129); },
         "11111101111"},
        {"orders in table 0",
         [](ES_OVRABitCoder* w) {
             for (int o = 0; o <= 6; ++o) {
                 ES_OVRABitCoder_PutSymbol(w, o);
             }
         },
         "10"
         "0"
         "110"
         "11100"
         "11101"
         "11110"
         "11111"},
        {"switch, then orders 0 and 1 in table 1",
         [](ES_OVRABitCoder* w) {
             // The switch is the escape 11111 followed by 0. After it the short codes are
             // exchanged: the literal takes one bit and order 1 takes two.
             ES_OVRABitCoder_SwitchTable(w);
             ES_OVRABitCoder_PutSymbol(w, 0);
             ES_OVRABitCoder_PutSymbol(w, 1);
         },
         "111110"
         "0"
         "10"},
        {"run lengths 1, 3, 5, 25",
         [](ES_OVRABitCoder* w) {
             // The lengths cover classes without extra bits, with one and with four: 5 is 100 and
             // 1, and 25 is the last of the class 10 to 25, so 110 and 1111. Each run starts with
             // the 0 of order 1.
             ES_OVRABitCoder_PutRun(w, 1, 1);
             ES_OVRABitCoder_PutRun(w, 1, 3);
             ES_OVRABitCoder_PutRun(w, 1, 5);
             ES_OVRABitCoder_PutRun(w, 1, 25);
         },
         "0"
         "00"
         "0"
         "011"
         "0"
         "1001"
         "0"
         "1101111"},
        {"run lengths 26, 673, 674",
         [](ES_OVRABitCoder* w) {
             // Both sides of a class border: 673 ends the class from 162 with 511 as nine ones,
             // and 674 starts the last class with fourteen zeros. The 110 before each length is
             // order 2.
             ES_OVRABitCoder_PutRun(w, 2, 26);
             ES_OVRABitCoder_PutRun(w, 2, 673);
             ES_OVRABitCoder_PutRun(w, 2, 674);
         },
         "110"
         "111000000"
         "110"
         "111110111111111"
         "110"
         "11111100000000000000"},
        {"run of 17058 in two pieces",
         [](ES_OVRABitCoder* w) { ES_OVRABitCoder_PutRun(w, 3, 17058); },
         "11100"
         "11111111111111111111"
         "0"
         "00"},
        {"end of page", [](ES_OVRABitCoder* w) { ES_OVRABitCoder_End(w); }, "11111111"},
        {"end of page pads with ones",
         [](ES_OVRABitCoder* w) {
             // One bit before the end puts escape and 111 across a byte border: 1 + 8 bits are
             // written, and seven ones fill up the second byte.
             ES_OVRABitCoder_PutSymbol(w, 1);
             ES_OVRABitCoder_End(w);
         },
         "0"
         "11111111"
         "1111111"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(c.write), c.bits) << c.name;
    }
}

// The same coder with the second generation's tables: runs numbered 0..4,
// the literal at entry 5, and 0x80 coded as -128.
TEST_F(OvraTest, CoderTakesOtherSymbolAndValueTables) {
    // In both tables entries 0 to 4 are runs, 5 is the literal and 6 the escape. Table 0 gives the
    // one-bit code to run 0, table 1 gives it to the literal.
    static constexpr ES_OVRACode kSymbols[2][ES_OVRA_SYMBOLS] = {
        {{0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b10, 2}, {0b11111, 5}},
        {{0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b0, 1}, {0b11111, 5}}};
    // The three numbers tell the coder where the special symbols are: 5 for the literal, 0 for the
    // continuation of a long run and 6 for the escape.
    static constexpr ES_OVRACodeTables kTables =
        ES_OVRA_MakeCodeTables(kSymbols, ES_OVRA_MakeValueCodes(false), 5, 0, 6);
    struct Case {
        const char* name;
        std::function<void(ES_OVRABitCoder*)> write;
        const char* bits;
    };
    const std::vector<Case> cases = {
        // A run of 1 with predictor index 0, the end and its padding: 0x1F 0xFF.
        {"run and end",
         [](ES_OVRABitCoder* w) {
             ES_OVRABitCoder_PutRun(w, 0, 1);
             ES_OVRABitCoder_End(w);
         },
         "0001111111111111"},
        {"0x80 is -128, 0x05 and 0xFB",
         [](ES_OVRABitCoder* w) {
             // 0x80 is -128 with these value codes: the negative prefix 11111 and 128 - 80 = 48 as
             // 110000. 0x05 and 0xFB are +5 and -5, which differ only in the prefix, 1000 against
             // 1001.
             ES_OVRABitCoder_PutValue(w, 0x80);
             ES_OVRABitCoder_PutValue(w, 0x05);
             ES_OVRABitCoder_PutValue(w, 0xFB);
         },
         "11111110000"
         "100001"
         "100101"},
        {"a literal in table 0, then in table 1",
         [](ES_OVRABitCoder* w) {
             // The same value is coded in both tables to show that only the symbol in front
             // changes: 10 in table 0 and 0 in table 1, each followed by 100001 for +5.
             const uint32_t values[1] = {5};
             ES_OVRABitCoder_PutLiteral(w, values);
             ES_OVRABitCoder_SwitchTable(w);
             ES_OVRABitCoder_PutLiteral(w, values);
         },
         "10100001"
         "111110"
         "0100001"},
        {"a run longer than 17057 continues with entry 0",
         [](ES_OVRABitCoder* w) { ES_OVRABitCoder_PutRun(w, 3, 17058); },
         "11101"
         "11111111111111111111"
         "0"
         "00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(
                      [&](ES_OVRABitCoder* w) {
                          // Bits has already begun the coder with 3 as the third argument. It is
                          // begun again with 1, to match the single value that the literal cases
                          // pass to PutLiteral.
                          ES_OVRABitCoder_Begin(w, w->out, 1, 0, 0);
                          c.write(w);
                      },
                      &kTables),
                  c.bits)
            << c.name;
    }
    // The table follows from the codes: the reader finds every symbol.
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < ES_OVRA_SYMBOLS; ++i) {
            const ES_OVRACode& code = kSymbols[t][i];
            // Puts the code at the top of the peek window with zeros behind it, which is what the
            // reader sees if zeros follow. The entry must name the symbol and the code's true
            // length, or the reader would consume the wrong number of bits.
            const uint32_t peek = code.bits << (ES_OVRA_SYMBOL_PEEK - code.length);
            EXPECT_EQ(kTables.peek[t][peek].symbol, i);
            EXPECT_EQ(kTables.peek[t][peek].length, code.length);
        }
    }
}

// The reader takes both codes of the difference 0x80: +128 as this code
// writes it, and -128 as the KT40 coder writes it (11111 110000).
TEST_F(OvraTest, ReaderTakesBothCodesOf0x80) {
    const int fd = OpenFile("values");
    const std::string bytes = {char(0xF6), char(0x1F), char(0xC0)}; // 11110110000 11111110000 00
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 64, 4, nullptr, pool_);
    in->Open(in, nullptr, 0, ES_STREAM_READING, fd);
    ES_OVRABitReader r{};
    ES_OVRABitReader_Reset(&r, in);
    // The first code is the prefix 11110 with 48, so 80 + 48 = +128. The second has the negative
    // prefix 11111 and the same 48, so -128. Both are 0x80 modulo 256, and the second is read
    // correctly only if the first consumed exactly its 11 bits.
    EXPECT_EQ(ES_OVRABitReader_GetValue(&r), 0x80u);
    EXPECT_EQ(ES_OVRABitReader_GetValue(&r), 0x80u);
    in->Destroy(in);
    ::close(fd);
}

TEST_F(OvraTest, ReaderDecodesEveryValueAndRunLength) {
    const int fd = OpenFile("codes");
    ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 256, 4, nullptr, pool_);
    out->Open(out, nullptr, 0, ES_STREAM_WRITING, fd);
    uint8_t staging[16];
    ES_OVRABitCoder w{};
    w.staging = staging;
    w.capacity = sizeof(staging);
    ES_OVRABitCoder_Begin(&w, out, 3, 0, 0);
    // All 256 differences, then run lengths in steps of 7: 1, 8, 15 and so on up to 17053. They
    // are read back in the same order from one bit stream, so a wrong code length also upsets
    // everything after it.
    for (uint32_t v = 0; v < 256; ++v) {
        ES_OVRABitCoder_PutValue(&w, v);
    }
    for (int32_t n = 1; n <= 17057; n += 7) {
        // Order 4 is no special case for the reader: it has to come back unchanged before each
        // length.
        ES_OVRABitCoder_PutRun(&w, 4, n);
    }
    ES_OVRABitCoder_End(&w);
    ASSERT_GT(ES_OVRABitCoder_Finish(&w), 0);
    out->Close(out);
    ::lseek(fd, 0, SEEK_SET);
    ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 64, 4, nullptr, pool_);
    in->Open(in, nullptr, 0, ES_STREAM_READING, fd);
    ES_OVRABitReader r{};
    ES_OVRABitReader_Reset(&r, in);
    for (uint32_t v = 0; v < 256; ++v) {
        ASSERT_EQ(ES_OVRABitReader_GetValue(&r), v);
    }
    for (int32_t n = 1; n <= 17057; n += 7) {
        ASSERT_EQ(ES_OVRABitReader_GetOrder(&r), 4);
        ASSERT_EQ(ES_OVRABitReader_GetRun(&r), n);
    }
    // The end is the escape with three ones. Reaching it here shows that the codes before it were
    // consumed to the exact bit.
    EXPECT_EQ(ES_OVRABitReader_GetOrder(&r), ES_OVRA_ORDER_ESCAPE);
    EXPECT_EQ(ES_OVRABitReader_Get(&r, 3), 7u);
    // The reader reads ahead, but no zero byte from past the end was used.
    EXPECT_GE(r.bits / 8, r.pastEnd);
    in->Destroy(in);
    out->Destroy(out);
    ::close(fd);
}

// The encoder's bits equal those of the independent coder above on
// random pages: runs of every predictor, spans marked as repeating the line
// above, literals with tag values, table switches, runs carried over line
// ends and written in 17057-pixel pieces; and the decoder reads each page
// back (one-byte pixels with tag bits 8 keep only "image or not").
TEST_F(OvraTest, EncoderBitsMatchTheDescribedCode) {
    struct Case {
        const char* name;
        ES_PixelFormat format;
        // The low byte is the number of tag bits, and a non-zero top byte puts the tag before the
        // components: 0x010000FF is 255 tag bits with the tag first.
        uint32_t depth;
        // The first blankLines lines are plain background. In the long-run cases 15 lines of 1200
        // pixels make 18000, more than the 17057 of one piece, so the run is also cut.
        int width, height, blankLines;
        uint32_t seed;
        // 1: lines of n literals, then lines of n runs; 2: a run of the above
        // predictor of exactly 17057 pixels, then a left run.
        int pattern = 0;
    };
    const Case cases[] = {
        {"table switches", {2, 4, 2, 1}, 0xFF, 40, 40, 0, 20, 1},
        {"run of exactly 17057", {2, 4, 2, 1}, 0xFF, 1000, 20, 0, 19, 2},
        {"default", {2, 4, 2, 1}, 0xFF, 301, 30, 0, 21},
        {"narrow", {2, 4, 2, 1}, 0xFF, 3, 40, 0, 22},
        {"long runs", {2, 4, 2, 1}, 0xFF, 1200, 24, 15, 23},
        {"four components, tag first", {4, 4, 0, 0}, 0x010000FF, 257, 20, 2, 24},
        {"one byte, tag bits 8", {0, 1, 0, 0}, 8, 300, 30, 0, 25},
        {"one byte, long runs", {0, 1, 0, 0}, 8, 1200, 20, 15, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool oneByte = c.format.bytesPerPixel == 1;
        const int bpp = oneByte ? 1 : 4;
        ES_BandStore* store = MakeStore(c.width);
        const int file = OpenFile("bits");
        ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 4096, 4, nullptr, pool_);
        ES_Stage* enc = ES_OVRAEncoder_Create(0, 8, c.depth, &c.format, 8, c.depth, &c.format,
                                              ES_BandStore_AddRef(store), out, 0, pool_);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(out->Open(out, nullptr, 0, ES_STREAM_WRITING, file), 0);
        enc->StartPage(enc, 0, nullptr);
        ASSERT_EQ(enc->StartRaster(enc, c.width, c.height, &c.format), 0);
        // Built from the same width, format and depth as the encoder but sharing none of its
        // state. It sees each line just before the encoder does, and its bits are compared only
        // when the page is finished.
        ReferenceEncoder ref(c.width, oneByte,
                             oneByte                    ? 1
                             : c.format.colourType == 4 ? 4
                                                        : 3,
                             int(c.depth & 0xFF), (c.depth >> 24) != 0);
        LineMaker maker(c.width, bpp, c.seed);
        const uint32_t mask = oneByte ? 0xFF : c.format.colourType == 4 ? 0xFFFFFFFF : 0x00FFFFFF;
        std::vector<std::vector<Pixel>> original;
        std::mt19937 rng(c.seed);
        // Only the two patterns use this row. It starts as background, like the line that the
        // coders assume above the first one.
        std::vector<uint32_t> above(size_t(c.width), ref.Background());
        for (int y = 0; y < c.height; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store);
            ASSERT_NE(line, nullptr);
            if (c.pattern != 0) {
                // Even lines: n random pixels, then a left run to the end.
                // Odd lines: n runs alternating between copies of the line
                // above and repeats of the left pixel, each written at list
                // position 0 or 1. n = 5..12 brings the count near 8.
                const int n = 5 + (y / 2) % 8;
                std::vector<uint32_t> row(size_t(c.width));
                for (int x = 0; x < c.width; ++x) {
                    const int segment = x / 3;
                    if (c.pattern == 2) {
                        const bool copy = (y >= 1 && y <= 17) || (y == 18 && x < 57);
                        row[size_t(x)] = copy                            ? above[size_t(x)]
                                         : y == 18 && x >= 57 && x <= 70 ? above[56]
                                                                         : uint32_t(rng());
                    } else if (y % 2 == 0) {
                        row[size_t(x)] = x < n ? uint32_t(rng()) : row[size_t(x - 1)];
                    } else if (segment < n && segment % 2 == 0) {
                        // Even segments of three pixels copy the line above. The others repeat the
                        // pixel on their left, and so does everything from segment n on.
                        row[size_t(x)] = above[size_t(x)];
                    } else {
                        row[size_t(x)] = x == 0 ? uint32_t(rng()) : row[size_t(x - 1)];
                    }
                }
                line->edges[0] = ES_Edge{ES_FLAG_RASTER, 0, int16_t(c.width - 1), {}};
                line->edges[0].paint.pixels = line->pixels;
                // Four bytes a pixel without a look at bpp: the two cases with a pattern both use
                // four-byte pixels. The whole line is one raster span without the repeat mark, so
                // the coders find the runs by comparing.
                std::memcpy(line->pixels, row.data(), row.size() * 4);
                line->edgeCount = 1;
                line->rasterMode = 1;
                above = row;
            } else if (y < c.blankLines) {
                const uint32_t bg = ref.Background();
                // Uses the value and flag the reference coder assumes above the first line, so
                // that on blank lines at the top the left run starts at the very first pixel.
                line->edges[0] = ES_Edge{ref.BackgroundFlag(), 0, int16_t(c.width - 1), {}};
                std::memcpy(line->edges[0].paint.colour, &bg, 4);
                line->edgeCount = 1;
            } else {
                maker.Fill(line);
            }
            // Before PutLine, which gives the line away. The expected pixels are taken here for
            // the same reason.
            ref.Code(ref.FromLine(line));
            std::vector<Pixel> px = Pixels(line, c.width, bpp, mask);
            for (Pixel& p : px) {
                // With one-byte pixels and 8 tag bits the code stores only whether the tag is 2,
                // so tags 1 and 3 are expected back as 0.
                p.tag = oneByte && p.tag != 2 ? 0 : p.tag;
            }
            original.push_back(px);
            ASSERT_EQ(enc->PutLine(enc, line), 0);
        }
        ASSERT_GT(enc->FinishRaster(enc), 0);
        // The writer is destroyed before the file is read, so no bytes can still be waiting in it.
        enc->Destroy(enc);
        out->Destroy(out);
        std::string bits;
        for (unsigned char ch : ReadAll(file)) {
            for (int b = 7; b >= 0; --b) {
                bits += ((ch >> b) & 1) ? '1' : '0';
            }
        }
        ::lseek(file, 0, SEEK_SET);
        ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool_);
        ES_Stage* dec = ES_OVRADecoder_Create(8, c.depth, &c.format, 8, c.depth, &c.format,
                                              ES_BandStore_AddRef(store), in, nullptr, pool_);
        ASSERT_EQ(in->Open(in, nullptr, 0, ES_STREAM_READING, file), 0);
        dec->StartPage(dec, 0, nullptr);
        ASSERT_EQ(dec->StartRaster(dec, c.width, c.height, &c.format), 0);
        for (int y = 0; y < c.height; ++y) {
            ES_Line* line = dec->GetLine(dec);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(Pixels(line, c.width, bpp, mask), original[size_t(y)]) << "line " << y;
            dec->PutLine(dec, line);
        }
        EXPECT_EQ(dec->FinishRaster(dec), 0);
        dec->Destroy(dec);
        in->Destroy(in);
        ::close(file);
        const std::string expected = ref.Finish();
        size_t at = 0;
        // Finds the first differing bit, which says more than two long unequal strings. at equals
        // the expected length only if every expected bit was there; the size check after it
        // catches bits too many.
        while (at < bits.size() && at < expected.size() && bits[at] == expected[at]) {
            ++at;
        }
        EXPECT_EQ(at, expected.size()) << "first difference at bit " << at;
        EXPECT_EQ(bits.size(), expected.size());
        // The encoder and the decoder had references of their own and are destroyed by now, so
        // this is the last one.
        EXPECT_EQ(ES_BandStore_Release(store), 0);
    }
}

// A random page written by the formatter as a fallback page (mode 1) and
// replayed by the distributor (mode 0) comes back pixel for pixel and tag
// for tag.
TEST_F(OvraTest, RandomPagesRoundTripThroughFormatterDecoderAndDistributor) {
    // The last page marks spans that do not repeat the line above: the coder
    // compares their pixels all the same, so nothing is lost.
    for (const auto& [width, height, seed, falseMarks] :
         std::vector<std::tuple<int, int, uint32_t, bool>>{{1, 3, 1, false},
                                                           {7, 20, 2, false},
                                                           {64, 50, 3, false},
                                                           {301, 37, 4, false},
                                                           {1200, 12, 5, false},
                                                           {301, 37, 6, true}}) {
        SCOPED_TRACE(width);
        // The store is 1200 wide for every page, so the narrower pages also show that the page
        // width is used and not the width of the store.
        ES_BandStore* store = MakeStore(1200);
        ASSERT_NE(store, nullptr);
        {
            ReplayRig rig(pool_, store, width);
            // The rig lives in an inner block because it must be gone, with its references, before
            // the store is released below.
            ASSERT_TRUE(rig.Ready());
            const int file = OpenFile("page");
            LineMaker maker(width, 4, seed, falseMarks);
            rig.RoundTrip(file, width, height, maker);
            ::close(file);
        }
        EXPECT_EQ(ES_BandStore_Release(store), 0);
    }
}

// Other formats, coded and decoded directly: one-byte pixels with 8 tag bits
// (every literal is a pixel value and a tag value, up to 24 bits per pixel),
// and four-component pixels with the tag first.
TEST_F(OvraTest, OtherFormatsRoundTripAndLiteralHeavyLinesFitTheStream) {
    struct Case {
        ES_PixelFormat format;
        uint32_t depth;
        int bpp;
        uint32_t mask;
        bool tags; // tag bits 8 keep only "image or not"
    };
    const Case cases[] = {{{0, 1, 0, 0}, 8, 1, 0xFF, true},
                          {{4, 4, 0, 2}, 0x010000FF, 4, 0xFFFFFFFF, false},
                          {{2, 4, 1, 1}, 0xFF, 4, 0xFFFFFF00, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.colourType);
        const int width = 997;
        const int height = 9;
        ES_BandStore* store = MakeStore(width);
        const int file = OpenFile("direct");
        // 2 * 997 * 4 is 7976. The longest literal is that of four components and a tag, 2 + 5 *
        // 11 = 57 bits, so a line takes at most about 7104 bytes.
        ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 2 * width * 4, 4, nullptr, pool_);
        ES_Stage* enc = ES_OVRAEncoder_Create(0, 8, c.depth, &c.format, 8, c.depth, &c.format,
                                              ES_BandStore_AddRef(store), out, 0, pool_);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(out->Open(out, nullptr, 0, ES_STREAM_WRITING, file), 0);
        enc->StartPage(enc, 0, nullptr);
        ASSERT_EQ(enc->StartRaster(enc, width, height, &c.format), 0);
        std::mt19937 rng(7);
        std::vector<std::vector<Pixel>> original;
        for (int y = 0; y < height; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store);
            // One raster span per pixel with random value and tag: all literals.
            for (int x = 0; x < width; ++x) {
                ES_Edge& e = line->edges[x];
                // Random tags as well as random pixels: equal neighbours are rare, so nearly every
                // pixel becomes a literal. With a span for each pixel the line also needs as many
                // edges as it has pixels.
                e.flags = ES_FLAG_RASTER | int(rng() % 4);
                e.x0 = e.x1 = int16_t(x);
                e.paint.pixels = line->pixels + size_t(x) * c.bpp;
                const uint32_t v = rng();
                std::memcpy(e.paint.pixels, &v, size_t(c.bpp));
            }
            line->edgeCount = width;
            line->rasterMode = 2;
            std::vector<Pixel> px = Pixels(line, width, c.bpp, c.mask);
            for (Pixel& p : px) {
                // Where tags is false the tags are set to 0 on both sides, so only the pixels
                // under the mask are compared.
                p.tag = c.tags ? (p.tag == 2 ? 2 : 0) : 0;
            }
            original.push_back(px);
            ASSERT_EQ(enc->PutLine(enc, line), 0);
        }
        ASSERT_GT(enc->FinishRaster(enc), 0);
        enc->Destroy(enc);
        out->Destroy(out);

        ::lseek(file, 0, SEEK_SET);
        ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool_);
        ES_Stage* dec = ES_OVRADecoder_Create(8, c.depth, &c.format, 8, c.depth, &c.format,
                                              ES_BandStore_AddRef(store), in, nullptr, pool_);
        ASSERT_EQ(in->Open(in, nullptr, 0, ES_STREAM_READING, file), 0);
        dec->StartPage(dec, 0, nullptr);
        ASSERT_EQ(dec->StartRaster(dec, width, height, &c.format), 0);
        for (int y = 0; y < height; ++y) {
            ES_Line* line = dec->GetLine(dec);
            ASSERT_NE(line, nullptr);
            std::vector<Pixel> px = Pixels(line, width, c.bpp, c.mask);
            for (Pixel& p : px) {
                p.tag = c.tags ? p.tag : 0;
            }
            EXPECT_EQ(px, original[size_t(y)]) << "line " << y;
            // Here the line goes straight back to the store and not through the decoder's PutLine.
            ES_BandStore_ReleaseLine(store, line);
        }
        EXPECT_EQ(dec->FinishRaster(dec), 0);
        dec->Destroy(dec);
        in->Destroy(in);
        ::close(file);
        EXPECT_EQ(ES_BandStore_Release(store), 0);
    }
}

// A page of background in background-tagged spans is one left run, written
// once at the end in 17057-pixel pieces.
TEST_F(OvraTest, BackgroundPageIsOneRunInPieces) {
    const int width = 1000, height = 40; // 40000 pixels: 17057 + 17057 + 5886
    ES_BandStore* store = MakeStore(width);
    const int file = OpenFile("blank");
    ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 8192, 4, nullptr, pool_);
    const ES_PixelFormat f = {2, 4, 2, 1};
    ES_Stage* enc = ES_OVRAEncoder_Create(0, 8, 0xFF, &f, 8, 0xFF, &f, ES_BandStore_AddRef(store),
                                          out, 0, pool_);
    out->Open(out, nullptr, 0, ES_STREAM_WRITING, file);
    enc->StartPage(enc, 0, nullptr);
    ASSERT_EQ(enc->StartRaster(enc, width, height, &f), 0);
    for (int y = 0; y < height; ++y) {
        ES_Line* line = ES_BandStore_GetLine(store);
        // Tag 3 and bytes of 0xFF are the background of this format with tag bits 255. The first
        // pixel thus equals its assumed left neighbour, and the page needs no literal at all.
        line->edges[0] = ES_Edge{3, 0, int16_t(width - 1), {}};
        std::memset(line->edges[0].paint.colour, 0xFF, 4);
        line->edgeCount = 1;
        ASSERT_EQ(enc->PutLine(enc, line), 0);
    }
    const int n = enc->FinishRaster(enc);
    enc->Destroy(enc);
    out->Destroy(out);
    // order 1 + 17057, order 1 + 17057, order 1 + 5886, escape 111, pad
    std::string expect = "0"
                         "11111111111111111111"
                         "0"
                         "11111111111111111111"
                         "0"
                         "111111" +
                         [] {
                             std::string s;
                             for (int b = 13; b >= 0; --b) {
                                 // 5886 lies in the last length class, so 5886 - 674 = 5212
                                 // follows the prefix as 14 bits, 01010001011100.
                                 s += ((5886 - 674) >> b) & 1 ? '1' : '0';
                             }
                             return s;
                         }() +
                         "11111111";
    // Three runs of 21 bits and the 8 bits of the end make 71, so a single 1 is added and the page
    // takes 9 bytes. FinishRaster must return this same number.
    while (expect.size() % 8) {
        expect += '1';
    }
    const std::string bytes = ReadAll(file);
    std::string bits;
    for (unsigned char ch : bytes) {
        for (int b = 7; b >= 0; --b) {
            bits += ((ch >> b) & 1) ? '1' : '0';
        }
    }
    EXPECT_EQ(bits, expect);
    EXPECT_EQ(n, int(bytes.size()));
    ::close(file);
    ES_BandStore_Release(store);
}

// Every failure on the way of a line gives the line back to the band store: a
// line the encoder refuses (one past the page height, or any line of a format
// it has no coder for), a replay that stops at a code error, and stored pages
// whose header is wrong. After each the store has all its lines again and
// the next page goes through whole; a refused line is reported as a failure.
TEST_F(OvraTest, FailedLinesAndReplaysGiveEveryLineBack) {
    const int width = 64, height = 5;
    ES_BandStore* store = MakeStore(width);
    // Held by pointer so that it can be destroyed before the store's last release. d and decoder
    // below are borrowed from it and must not be used after the reset.
    auto rig = std::make_unique<ReplayRig>(pool_, store, width);
    ASSERT_TRUE(rig->Ready());
    ES_Distributor* d = rig->d;
    ES_Stage* decoder = rig->decoder;
    const ES_PixelFormat format = rig->format;
    const int32_t none = -1;
    uint32_t seed = 1;

    // A fallback page written and replayed whole.
    auto goodPage = [&]() {
        const int file = OpenFile("good");
        // A new seed for each page, so lines left over from an earlier page cannot pass for the
        // right ones.
        LineMaker maker(width, 4, seed++);
        rig->RoundTrip(file, width, height, maker);
        ::close(file);
    };
    // A stored page file: a header, then `code` writes the line code.
    auto storedPage = [&](uint32_t magic, uint32_t depthWord,
                          const std::function<void(ES_OVRABitCoder*)>& code) {
        const int file = OpenFile("stored");
        ES_OVRAPageHeader header;
        // A valid header is built first, then the magic and depth words are replaced with the
        // caller's. With the long magic and 0xFF the replay accepts the page, so each failing case
        // departs in one respect only.
        ES_OVRAPageHeader_Build(&header, width, height, 0xFF, &format);
        vast::store_be32(header.magic, magic);
        vast::store_be32(header.depth, depthWord);
        EXPECT_EQ(::write(file, &header, sizeof(header)), ssize_t(sizeof(header)));
        ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 256, 4, nullptr, pool_);
        out->Open(out, nullptr, 0, ES_STREAM_WRITING, file);
        uint8_t staging[64];
        ES_OVRABitCoder c{};
        c.staging = staging;
        c.capacity = sizeof(staging);
        ES_OVRABitCoder_Begin(&c, out, 3, 1, 0);
        code(&c);
        // May be 0, as the header cases write no code at all. It is an EXPECT because an ASSERT
        // cannot leave a lambda that returns a value; the caller gets the descriptor in any case
        // and closes it.
        EXPECT_GE(ES_OVRABitCoder_Finish(&c), 0);
        out->Close(out);
        out->Destroy(out);
        return file;
    };
    // Lines 0 and 1 as one run of the left predictor, then an escape followed
    // by 1 and 00: a code error at the start of line 2.
    auto codeError = [&](ES_OVRABitCoder* c) {
        ES_OVRABitCoder_PutRun(c, 1, 2 * width);
        ES_OVRABitCoder_PutSymbol(c, ES_OVRA_ORDER_ESCAPE);
        ES_OVRABitCoder_Put(c, 0b100, 3);
    };
    auto nothing = [](ES_OVRABitCoder*) {};
    // Renders a page of at most `height` lines: stops when no line comes.
    auto render = [&](int lines) {
        int got = 0;
        for (; got < lines; ++got) {
            if (ES_Distributor_GetLine(d) == nullptr) {
                break;
            }
            // The result is ignored. render only counts how many lines came, and the cases check
            // the status or FinishRaster afterwards.
            ES_Distributor_PutLine(d);
        }
        return got;
    };

    // A stored page whose header the replay refuses with `expected`.
    auto headerError = [&](uint32_t magic, uint32_t depthWord, int expected) {
        const int file = storedPage(magic, depthWord, nothing);
        EXPECT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &format, &file,
                                             Out(none), nullptr),
                  expected);
        // A renderer that finishes the page all the same finds no replay to
        // finish: nothing of the page before is read again.
        EXPECT_NE(ES_Distributor_FinishRaster(d), 0);
        ::close(file);
    };

    struct Case {
        const char* name;
        std::function<void()> page;
    };
    const std::vector<Case> cases = {
        {"a line past the page height",
         [&] {
             const int file = OpenFile("page");
             ASSERT_EQ(ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &format, &none,
                                                  Out(file), nullptr),
                       0);
             ASSERT_EQ(render(height), height);
             // The line past the end is still handed out, and only putting it fails. The failing
             // PutLine must give it back, which the loop below checks on the store.
             ASSERT_NE(ES_Distributor_GetLine(d), nullptr);
             EXPECT_NE(ES_Distributor_PutLine(d), 0);
             ES_Distributor_FinishRaster(d);
             ::close(file);
         }},
        {"lines of a format without a coder",
         [&] {
             const int file = OpenFile("page");
             // Two bytes per pixel are accepted at the start of the raster. The refusal comes with
             // each PutLine, so every line of the page takes the failing path once, and the page's
             // end fails too.
             const ES_PixelFormat twoBytes = {2, 2, 2, 1};
             ASSERT_EQ(ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &twoBytes, &none,
                                                  Out(file), nullptr),
                       0);
             for (int y = 0; y < height; ++y) {
                 ASSERT_NE(ES_Distributor_GetLine(d), nullptr);
                 EXPECT_NE(ES_Distributor_PutLine(d), 0) << "line " << y;
             }
             EXPECT_NE(ES_Distributor_FinishRaster(d), 0);
             ::close(file);
         }},
        {"a code error in the stored page",
         [&] {
             const int file = storedPage(ES_OVRA_MAGIC_LONG, 0xFF, codeError);
             ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &format, &file,
                                                  Out(none), nullptr),
                       0);
             EXPECT_EQ(render(height), 1);
             EXPECT_EQ(ES_OVRADecoder_GetStatus(decoder), ES_OVRA_DECODER_CODE_ERROR);
             EXPECT_NE(ES_Distributor_FinishRaster(d), 0);
             ::close(file);
         }},
        {"a code error in a stored page replayed into a new fallback page",
         [&] {
             const int stored = storedPage(ES_OVRA_MAGIC_LONG, 0xFF, codeError);
             const int file = OpenFile("page");
             // Reads the stored page and writes a new one in the same raster, so a line on its way
             // from the decoder to the formatter is covered as well.
             ASSERT_EQ(ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &format, &stored,
                                                  Out(file), nullptr),
                       0);
             EXPECT_EQ(render(height), 1);
             EXPECT_NE(ES_Distributor_FinishRaster(d), 0);
             ::close(file);
             ::close(stored);
         }},
        {"a stored page with the short header",
         [&] { headerError(ES_OVRA_MAGIC_SHORT, 0xFF, -1); }},
        {"a stored page without the header's end word",
         [&] { headerError(ES_OVRA_MAGIC_LONG, 0xFE, -2); }},
    };
    // A whole page before the first failure shows that the rig works, so a later bad page can be
    // put down to the case before it.
    goodPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.page();
        // An ASSERT inside a case leaves only its lambda, so this check and the good page after it
        // run even when a case breaks off early.
        EXPECT_EQ(store->freeLineCount, store->lineCount);
        goodPage();
    }
    // Destroys the objects that hold references to the store, so that the release below is the
    // last one.
    rig.reset();
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

} // namespace
