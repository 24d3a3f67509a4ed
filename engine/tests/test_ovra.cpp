// OVRA line code: exact bit strings of the code tables, and round trips of
// random pages (pixels and object tags) through the page-file formatter, the
// decoder and the distributor.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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

using band_test::Pixel;
using band_test::Pixels;

namespace {

constexpr uint32_t kSinkTypeKeepSlots = 0x6100; // the distributor installs nothing

// A sink that records the pixels of every line it is given.
struct CaptureSink {
    ES_EdgeSink ops;
    ES_BandStore* store;
    int width;
    int bpp;
    uint32_t mask;
    std::vector<std::vector<Pixel>> lines;
    int tilingErrors = 0;

    explicit CaptureSink(ES_BandStore* s, int w, int b, uint32_t m)
        : store(s), width(w), bpp(b), mask(m) {
        ops.StartJob = [](ES_EdgeSink*, void*, int32_t) { return 0; };
        ops.EndJob = [](ES_EdgeSink*, int32_t) { return 0; };
        ops.StartPage = [](ES_EdgeSink*, int32_t, const ES_PageRecord*) { return 0; };
        ops.EndPage = [](ES_EdgeSink*, int32_t) { return 0; };
        ops.StartRaster = [](ES_EdgeSink*, void*, int32_t, int32_t, int32_t, const ES_PixelFormat*,
                             const int32_t*, const int32_t*, const void*) { return 0; };
        ops.FinishRaster = [](ES_EdgeSink*) { return 0; };
        ops.GetLine = [](ES_EdgeSink*) -> ES_Line* { return nullptr; };
        ops.PutLine = [](ES_EdgeSink* s, ES_Line* line) {
            auto* self = reinterpret_cast<CaptureSink*>(s);
            if (!band_test::Tiles(line, self->width)) {
                ++self->tilingErrors;
            }
            self->lines.push_back(Pixels(line, self->width, self->bpp, self->mask));
            ES_BandStore_ReleaseLine(self->store, line);
            return 0;
        };
        ops.Destroy = [](ES_EdgeSink*) { return 0; };
    }
};

// Fills a line with random spans: a small palette (so runs occur), raster
// runs with random or repeated pixels, copies of the line above (marked as
// such), and random object tags.
class LineMaker {
  public:
    LineMaker(int width, int bpp, uint32_t seed) : width_(width), bpp_(bpp), rng_(seed) {}

    void Fill(ES_Line* line) {
        int x = 0;
        int n = 0;
        line->rasterMode = 0;
        std::vector<uint32_t> now(static_cast<size_t>(width_));
        std::vector<int> tags(static_cast<size_t>(width_));
        while (x < width_) {
            const int len = std::min(width_ - x, 1 + int(rng_() % 14));
            const int tag = int(rng_() % 4);
            const int kind = int(rng_() % 4);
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
                e.paint.pixels = line->pixels + size_t(x) * bpp_;
                const bool copyAbove = kind == 3 && !above_.empty();
                bool sameAsAbove = copyAbove;
                for (int i = x; i < x + len; ++i) {
                    uint32_t v = copyAbove ? above_[size_t(i)] : uint32_t(rng_());
                    if (kind == 2) {
                        v = palette_[(i / 3) % 4];
                    }
                    if (bpp_ == 1) {
                        v &= 0xFF;
                    }
                    std::memcpy(line->pixels + size_t(i) * bpp_, &v, size_t(bpp_));
                    now[size_t(i)] = v;
                    tags[size_t(i)] = tag;
                    sameAsAbove = sameAsAbove && aboveTags_[size_t(i)] == tag;
                }
                if (sameAsAbove) {
                    e.flags |= ES_FLAG_SAME_ABOVE;
                }
                line->rasterMode = 2;
            }
            x += len;
        }
        line->edgeCount = n;
        above_ = now;
        aboveTags_ = tags;
    }

  private:
    int width_;
    int bpp_;
    std::mt19937 rng_;
    std::vector<uint32_t> above_;
    std::vector<int> aboveTags_;
    uint32_t palette_[4] = {0xFFFFFFFF, 0x00102030, 0x00FFFFFF, 0x7F808182};
};

class OvraTest : public band_test::BandTest {
  protected:
    ES_BandStore* MakeStore(int width) {
        const ES_StageInfo r = {0, 0, 8, 0, 32, 3, 1, 1};
        return ES_BandStore_Create(pool_, width, 4096, 4, &r);
    }
    int OpenFile(const char* name) {
        return ::open((Root() + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    static std::string ReadAll(int fd) {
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
    template <typename F> std::string Bits(F&& write) {
        const int fd = OpenFile("bits");
        ES_Stream* s = ES_CreateStream(ES_STREAM_FILE_WRITER, 64, 4, nullptr, pool_);
        s->Open(s, nullptr, 0, ES_STREAM_WRITING, fd);
        uint8_t staging[8];
        ES_OVRABitWriter w{};
        w.staging = staging;
        w.capacity = sizeof(staging);
        ES_OVRABitWriter_Begin(&w, s);
        write(&w);
        const int pending = w.bits;
        ES_OVRABitWriter_Finish(&w);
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
        std::function<void(ES_OVRABitWriter*)> write;
        const char* bits;
    };
    const std::vector<Case> cases = {
        {"literal +128", [](ES_OVRABitWriter* w) { ES_OVRABitWriter_PutValue(w, 128); },
         "11110110000"},
        {"literal 0, +1, -1",
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_PutValue(w, 0);
             ES_OVRABitWriter_PutValue(w, 1);
             ES_OVRABitWriter_PutValue(w, 255);
         },
         "000001010"},
        {"literal -3 and +47",
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_PutValue(w, 253);
             ES_OVRABitWriter_PutValue(w, 47);
         },
         "01111"
         "110011111"},
        {"literal -127", [](ES_OVRABitWriter* w) { ES_OVRABitWriter_PutValue(w, 129); },
         "11111101111"},
        {"orders in table 0",
         [](ES_OVRABitWriter* w) {
             for (int o = 0; o <= 6; ++o) {
                 ES_OVRABitWriter_PutOrder(w, o);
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
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_SwitchTable(w);
             ES_OVRABitWriter_PutOrder(w, 0);
             ES_OVRABitWriter_PutOrder(w, 1);
         },
         "111110"
         "0"
         "10"},
        {"run lengths 1, 3, 5, 25",
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_PutRun(w, 1, 1);
             ES_OVRABitWriter_PutRun(w, 1, 3);
             ES_OVRABitWriter_PutRun(w, 1, 5);
             ES_OVRABitWriter_PutRun(w, 1, 25);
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
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_PutRun(w, 2, 26);
             ES_OVRABitWriter_PutRun(w, 2, 673);
             ES_OVRABitWriter_PutRun(w, 2, 674);
         },
         "110"
         "111000000"
         "110"
         "111110111111111"
         "110"
         "11111100000000000000"},
        {"run of 17058 in two pieces",
         [](ES_OVRABitWriter* w) { ES_OVRABitWriter_PutRun(w, 3, 17058); },
         "11100"
         "11111111111111111111"
         "0"
         "00"},
        {"end of page", [](ES_OVRABitWriter* w) { ES_OVRABitWriter_End(w); }, "11111111"},
        {"end of page pads with ones",
         [](ES_OVRABitWriter* w) {
             ES_OVRABitWriter_PutOrder(w, 1);
             ES_OVRABitWriter_End(w);
         },
         "0"
         "11111111"
         "1111111"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(c.write), c.bits) << c.name;
    }
}

TEST_F(OvraTest, ReaderDecodesEveryValueAndRunLength) {
    const int fd = OpenFile("codes");
    ES_Stream* out = ES_CreateStream(ES_STREAM_FILE_WRITER, 256, 4, nullptr, pool_);
    out->Open(out, nullptr, 0, ES_STREAM_WRITING, fd);
    uint8_t staging[16];
    ES_OVRABitWriter w{};
    w.staging = staging;
    w.capacity = sizeof(staging);
    ES_OVRABitWriter_Begin(&w, out);
    for (uint32_t v = 0; v < 256; ++v) {
        ES_OVRABitWriter_PutValue(&w, v);
    }
    for (int32_t n = 1; n <= 17057; n += 7) {
        ES_OVRABitWriter_PutRun(&w, 4, n);
    }
    ES_OVRABitWriter_End(&w);
    ASSERT_GT(ES_OVRABitWriter_Finish(&w), 0);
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
    EXPECT_EQ(ES_OVRABitReader_GetOrder(&r), ES_OVRA_ORDER_ESCAPE);
    EXPECT_EQ(ES_OVRABitReader_Get(&r, 3), 7u);
    EXPECT_EQ(r.pastEnd, 0);
    in->Destroy(in);
    out->Destroy(out);
    ::close(fd);
}

// A random page written by the formatter as a fallback page (mode 1) and
// replayed by the distributor (mode 0) comes back pixel for pixel and tag
// for tag.
TEST_F(OvraTest, RandomPagesRoundTripThroughFormatterDecoderAndDistributor) {
    for (const auto& [width, height, seed] : std::vector<std::tuple<int, int, uint32_t>>{
             {1, 3, 1}, {7, 20, 2}, {64, 50, 3}, {301, 37, 4}, {1200, 12, 5}}) {
        SCOPED_TRACE(width);
        ES_BandStore* store = MakeStore(1200);
        ASSERT_NE(store, nullptr);
        const ES_EdgeSinkSettings fmt = ES_DefaultFormatterSettings();
        ES_EdgeSink* formatter =
            ES_CreateEdgeSink(&fmt, ES_BandStore_AddRef(store), 0, nullptr, 600, 600, pool_);
        ASSERT_NE(formatter, nullptr);
        ES_Stream* reader = ES_CreateStream(ES_STREAM_FILE_READER, 2 * 1200 * 4, 4, nullptr, pool_);
        ES_Stage* decoder =
            ES_OVRADecoder_Create(8, 0xFF, &fmt.first.format, 8, 0xFF, &fmt.second.format,
                                  ES_BandStore_AddRef(store), reader, nullptr, pool_);
        ASSERT_NE(decoder, nullptr);
        CaptureSink sink(store, width, 4, 0x00FFFFFF);
        ES_EdgeSinkSettings sinkSettings{};
        sinkSettings.sinkType = kSinkTypeKeepSlots;
        ES_Distributor* d = ES_Distributor_Create(&sinkSettings, &sink.ops, &fmt, formatter, reader,
                                                  decoder, store, pool_);
        ES_Distributor_StartJob(d, nullptr, 0);

        const ES_PixelFormat format = {2, 4, 2, 1};
        const int file = OpenFile("page");
        const int32_t none = -1;
        ASSERT_EQ(ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &format, &none, &file,
                                             nullptr),
                  0);
        LineMaker maker(width, 4, seed);
        std::vector<std::vector<Pixel>> original;
        for (int y = 0; y < height; ++y) {
            ES_Line* line = ES_Distributor_GetLine(d);
            ASSERT_NE(line, nullptr);
            maker.Fill(line);
            original.push_back(Pixels(line, width, 4, 0x00FFFFFF));
            ASSERT_EQ(ES_Distributor_PutLine(d), 0);
        }
        ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
        EXPECT_EQ(store->freeLineCount, store->lineCount);

        ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &format, &file, &none,
                                             nullptr),
                  0);
        for (int y = 0; y < height; ++y) {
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
        ::close(file);
        ES_Distributor_Destroy(d);
        formatter->Destroy(formatter);
        reader->Destroy(reader);
        decoder->Destroy(decoder);
        ES_BandStore_Release(store);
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
                                 s += ((5886 - 674) >> b) & 1 ? '1' : '0';
                             }
                             return s;
                         }() +
                         "11111111";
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

} // namespace
