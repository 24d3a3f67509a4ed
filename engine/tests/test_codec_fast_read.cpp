// The symbol decoder's table look-ups against a reader that follows the code
// tables one bit at a time: every item the decoder reads from real code must
// be the item the bit reader finds, over every table, pixel size, tag layout,
// stream set and delivery size.
#include <random>

#include "codec_test_support.h"
#include "ovra_Tables.h"

using namespace codec_test;

namespace {

// Reads one stream one bit at a time; past the end it reads 1 bits.
class BitReader {
  public:
    explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}

    uint32_t Bit() {
        const size_t byte = at_ / 8;
        const uint32_t bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - at_ % 8)) & 1u : 1u;
        ++at_;
        return bit;
    }
    uint32_t Take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1) | Bit();
        }
        return v;
    }
    size_t bits() const { return at_; }

  private:
    const Bytes& bytes_;
    size_t at_ = 0;
};

// One value of `table`: the code grows a bit at a time until the first group
// of that length has it; then the sign bit of a signed group (1 negative) and
// the extra bits of |value| - base. A group that is not signed but lies below
// zero holds negative values. -1000 when no group matches.
int32_t ReadValue(BitReader& in, const ovra::Table& table) {
    uint32_t code = 0;
    for (int length = 1; length <= 6; ++length) {
        code = (code << 1) | in.Bit();
        for (int32_t g = 0; g < table.count; ++g) {
            const ovra::Group& group = table.groups[g];
            if (group.length != length || group.code != code) {
                continue;
            }
            const bool negative = group.is_signed != 0 ? in.Bit() != 0 : group.min < 0;
            const int32_t magnitude = int32_t(in.Take(group.extra)) + group.base;
            return negative ? -magnitude : magnitude;
        }
    }
    return -1000;
}

// The item sequence of a code, read bit by bit: order table 1 at the start
// and after every TGL the other one, residuals by the streams of each byte
// of a unit, up to and including the EOI.
std::vector<ovra::Item> ReferenceItems(const ovra::Info& info, const Streams& streams) {
    std::vector<BitReader> in;
    for (const Bytes& s : streams) {
        in.emplace_back(s);
    }
    int32_t stream_of[8];
    ovra::residual_streams(info, stream_of);
    const int32_t tag = info.tag_bit == 0 ? -1 : (info.tag_first != 0 ? 0 : info.bytes_per_unit - 1);
    int32_t order_table = 1;
    std::vector<ovra::Item> items;
    for (;;) {
        ovra::Item item{};
        item.order = ReadValue(in[0], *ovra::order_table(order_table));
        if (item.order < ovra::kOrderError) {
            item.value = ReadValue(in[0], *ovra::run_table(info.run_table));
        } else if (item.order == ovra::kOrderError) {
            for (int32_t i = 0; i < info.bytes_per_unit; ++i) {
                const int32_t v = i == tag ? ReadValue(in[0], *ovra::tag_table(info.tag_bit))
                                           : ReadValue(in[size_t(stream_of[i])],
                                                       *ovra::error_table(info.error_table));
                item.residuals[i] = uint8_t(v);
            }
        } else {
            item.value = ReadValue(in[0], *ovra::marker_table(info.marker_table));
        }
        items.push_back(item);
        if (item.order == ovra::kOrderMarker && item.value == ovra::kMarkerTGL) {
            order_table = 3 - order_table;
        }
        if (item.order < 0 || item.value == -1000 || items.size() > 2000000 ||
            (item.order == ovra::kOrderMarker && item.value != ovra::kMarkerTGL)) {
            return items;
        }
    }
}

struct CodeCase {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t tag_bit;
    bool five;
    int32_t run_table;
    int32_t error_table;
    int32_t line_limit; // 0: none
    int32_t kind;       // 0 noise, 1 smooth, 2 runs and noise patches
    uint32_t seed;
};

// An image of `s`: noise (every residual length), a smooth ramp with a
// little noise (short residuals) or long runs broken by noisy patches (every
// order and run length, and order-table switches both ways).
Bytes MakeImage(const CodeCase& s, int32_t line_bytes) {
    std::mt19937 rng(s.seed);
    Bytes image(size_t(line_bytes) * size_t(s.height));
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* line = image.data() + size_t(y) * size_t(line_bytes);
        bool patch = false;
        uint8_t value = uint8_t(rng());
        for (int32_t x = 0; x < line_bytes; ++x) {
            switch (s.kind) {
            case 0:
                line[x] = uint8_t(rng());
                break;
            case 1:
                line[x] = uint8_t(x / 3 + y * 2 + int32_t(rng() % 5));
                break;
            default:
                if (rng() % 600 == 0) {
                    patch = !patch;
                    value = uint8_t(rng());
                }
                line[x] = patch ? uint8_t(rng()) : value;
                break;
            }
        }
    }
    return image;
}

ovra::Info MakeInfo(const CodeCase& s) {
    ovra::Info info;
    info.set_image(s.width, s.height, s.bits);
    info.set_tag_layout(s.tag_bit, 0);
    info.set_tables(s.run_table, s.error_table, 5);
    if (s.line_limit != 0) {
        info.set_line_limit(s.line_limit);
    }
    info.set_referers({1, 129, 128, 130, 131});
    info.set_initial(255);
    if (s.five) {
        info.set_multi_stream();
    }
    return info;
}

// Reads the items of the code with the decoder's symbol coder (delivering
// `chunk` bytes a call, 0 as asked) and checks each against the bit reader.
void ExpectSameItems(const CodeCase& s, int32_t chunk) {
    const ovra::Info info = MakeInfo(s);
    ovra::Info derived;
    {
        ovra::CoreDec dec(info);
        ASSERT_TRUE(dec.valid());
        derived = *dec.info();
    }
    const int32_t line_bytes = derived.raw_line_bytes;
    const Bytes image = MakeImage(s, line_bytes);
    const EncodeResult e = Encode(info, image, s.height);
    ASSERT_EQ(e.error, -1);
    const std::vector<ovra::Item> want = ReferenceItems(derived, e.streams);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(want.back().order, ovra::kOrderMarker);
    ASSERT_EQ(want.back().value, ovra::kMarkerEOI);

    // Both ways of reading: through the readers, and with the readers'
    // states held in lanes across items (where the coder offers them), which
    // must also leave the readers having taken the same bytes.
    const bool lanes_offered = derived.bytes_per_unit == 4 && derived.tag_bit == 0 && s.five;
    std::array<int64_t, ovra::kStreams> consumed_plain{};
    for (const bool use_lanes : {false, true}) {
        SCOPED_TRACE(use_lanes ? "lanes" : "readers");
        Streams streams = e.streams;
        std::array<CodeSource, ovra::kStreams> sources;
        void* in[ovra::kStreams];
        for (int k = 0; k < ovra::kStreams; ++k) {
            sources[size_t(k)] = CodeSource{&streams[size_t(k)], 0, chunk};
            in[k] = &sources[size_t(k)];
        }
        ovra::ErrorRecord error;
        derived.set_callback_lists(CodeSource::Read, in, nullptr, nullptr);
        derived.set_error_record(&error);
        ovra::HuffmanDec huffman(derived);
        ASSERT_TRUE(huffman.valid());
        ovra::HuffmanDec::Lanes lanes;
        bool open = use_lanes && huffman.open_lanes(lanes);
        if (use_lanes) {
            ASSERT_EQ(open, lanes_offered);
            if (!open) {
                break;
            }
        }
        int32_t errors = 0;
        int32_t runs = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            ovra::Item got{};
            ASSERT_TRUE(open ? huffman.read_item(lanes, got) : huffman.read_item(got))
                << "item " << i;
            const ovra::Item& w = want[i];
            ASSERT_EQ(got.order, w.order) << "item " << i;
            if (w.order == ovra::kOrderError) {
                ++errors;
                for (int32_t b = 0; b < derived.bytes_per_unit; ++b) {
                    ASSERT_EQ(got.residuals[b], w.residuals[b]) << "item " << i << " byte " << b;
                }
            } else {
                runs += w.order < ovra::kOrderError ? 1 : 0;
                ASSERT_EQ(got.value, w.value) << "item " << i;
            }
            if (w.order == ovra::kOrderMarker && w.value == ovra::kMarkerTGL) {
                // The decoder gives the lanes back at every marker.
                if (open) {
                    huffman.close_lanes(lanes);
                }
                huffman.toggle_order();
                if (open) {
                    ASSERT_TRUE(huffman.open_lanes(lanes));
                }
            }
        }
        if (open) {
            huffman.close_lanes(lanes);
        }
        EXPECT_TRUE(error.ok());
        // The code held error samples, and runs where the image has them.
        EXPECT_GT(errors, 0);
        if (s.kind == 2) {
            EXPECT_GT(runs, 0);
        }
        for (int k = 0; k < ovra::kStreams; ++k) {
            if (!use_lanes) {
                consumed_plain[size_t(k)] = huffman.consumed(k);
            } else {
                EXPECT_EQ(huffman.consumed(k), consumed_plain[size_t(k)]) << "stream " << k;
            }
        }
    }
}

std::string Describe(const CodeCase& s, int32_t chunk) {
    return "bits " + std::to_string(s.bits) + " tag " + std::to_string(s.tag_bit) +
           (s.five ? " five" : " one") + " run " + std::to_string(s.run_table) + " error " +
           std::to_string(s.error_table) + " limit " + std::to_string(s.line_limit) + " kind " +
           std::to_string(s.kind) + " chunk " + std::to_string(chunk);
}

} // namespace

// Every error and run table, in one and five streams, with the image kinds
// that reach every code length (runs far beyond the 11 bits a look-up sees,
// residuals of every group) and switch the order table both ways.
TEST(CodecFastRead, ItemsEqualTheBitByBitReaderOverEveryTable) {
    uint32_t seed = 7;
    for (int32_t run_table : {1, 2}) {
        for (int32_t error_table = 1; error_table <= 4; ++error_table) {
            for (bool five : {true, false}) {
                for (int32_t kind : {0, 1, 2}) {
                    const CodeCase s{600, 6, 32, 0, five, run_table, error_table, 0, kind, seed++};
                    SCOPED_TRACE(Describe(s, 0));
                    ExpectSameItems(s, 0);
                }
            }
        }
    }
}

// Pixel sizes with and without a tag (the tag from stream 0 between the
// residuals), a line limit, and code delivered a few bytes at a time so that
// the look-ups meet the end of what was delivered at every bit position.
TEST(CodecFastRead, ItemsEqualTheBitByBitReaderOverUnitsAndDeliveries) {
    uint32_t seed = 99;
    for (int32_t bits : {8, 16, 24, 32}) {
        for (int32_t tag_bit : {0, 1, 2, 3}) {
            for (int32_t chunk : {0, 1, 3, 7, 9}) {
                const CodeCase s{300, 4, bits, tag_bit, (bits + tag_bit) % 16 != 8, 1 + int32_t(seed % 2),
                              1 + int32_t(seed % 4), seed % 3 == 0 ? 40 : 0, int32_t(seed % 3), seed};
                ++seed;
                SCOPED_TRACE(Describe(s, chunk));
                ExpectSameItems(s, chunk);
            }
        }
    }
}
