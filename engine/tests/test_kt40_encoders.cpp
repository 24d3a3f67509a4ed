// KT40 element line encoders: random pages of every element type in every
// processor form decoded by the test decoder (exactly with zero tolerances,
// to the coded lines with others), the forms against each other, pages read
// back by the OVRA page decoder, and the run, candidate, tag and run-stopper
// rules on small pages.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ES_KT40Code.h"
#include "ES_KT40LineCoder.h"
#include "ES_OVRADecoder.h"
#include "ES_Stream.h"
#include "band_test_support.h"
#include "kt40_decoder.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130};

int SourceBytes(uint32_t type) {
    switch (type) {
    case 0:
        return 1;
    case 1:
    case 9:
    case 10:
        return 2;
    case 2:
    case 130:
        return 3;
    default:
        return 4;
    }
}

// Source rows with the structures the coder looks for: repeated pixels,
// copies of the row above (in place and shifted), near copies, gradients,
// random pixels and margin-valued pixels. Tags stay within their bits; type
// 130 gets many 255 bytes.
Rows MakeRows(uint32_t type, int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    const int a = SourceBytes(type);
    const int tagMask = type == 9 ? 3 : type == 10 ? 7 : -1;
    Rows rows(size_t(height), std::vector<uint8_t>(size_t(width * a)));
    const auto randomByte = [&](int c) {
        const uint8_t b = uint8_t(type == 130 && rng() % 3 == 0 ? 255 : rng());
        return tagMask >= 0 && c == 1 ? uint8_t(b & tagMask) : b;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows[size_t(y)].data();
        const uint8_t* above = y > 0 ? rows[size_t(y - 1)].data() : nullptr;
        for (int x = 0; x < width;) {
            const int length = std::min(width - x, 1 + int(rng() % 24));
            const int kind = int(rng() % 7);
            uint8_t pixel[4];
            for (int c = 0; c < a; ++c) {
                pixel[c] = kind == 6 ? uint8_t(rng() % 2 ? 0 : 255) : randomByte(c);
            }
            for (int i = x; i < x + length; ++i) {
                uint8_t* p = row + i * a;
                for (int c = 0; c < a; ++c) {
                    const bool tag = tagMask >= 0 && c == 1;
                    int v;
                    switch (above == nullptr && kind >= 1 && kind <= 3 ? 0 : kind) {
                    case 1: // the pixel above
                        v = above[i * a + c];
                        break;
                    case 2: // the row above shifted by one
                        v = above[std::min(width - 1, i + 1) * a + c];
                        break;
                    case 3: // near the pixel above
                        v = tag ? above[i * a + c] : above[i * a + c] + int(rng() % 7) - 3;
                        break;
                    case 4: // a gradient
                        v = tag || i == 0 ? pixel[c] : p[c - a] + int(rng() % 5) - 2;
                        break;
                    case 5:
                        v = randomByte(c);
                        break;
                    default: // one repeated pixel
                        v = pixel[c];
                    }
                    v = v < 0 ? 0 : v > 255 ? 255 : v;
                    p[c] = uint8_t(tag ? v & tagMask : v);
                }
            }
            x += length;
        }
    }
    return rows;
}

// The working pixels the coder holds for a source row.
std::vector<uint8_t> ToWork(uint32_t type, const std::vector<uint8_t>& row) {
    const int a = SourceBytes(type);
    const int P = kt40_test::LayoutOf(int(type)).workBytes;
    const int width = int(row.size()) / a;
    std::vector<uint8_t> out(size_t(width * P), 0);
    for (int x = 0; x < width; ++x) {
        if (P == 4 && (a == 3 || type == 4 || type == 5)) {
            std::memcpy(&out[size_t(x * 4)], &row[size_t(x * a + (type == 5 ? 1 : 0))], 3);
        } else {
            std::memcpy(&out[size_t(x * P)], &row[size_t(x * a)], size_t(P));
        }
    }
    return out;
}

struct Page {
    std::vector<uint8_t> code;               // line code, no header
    std::vector<std::vector<uint8_t>> coded; // the line slots after each row
    std::vector<std::vector<uint8_t>> errors;
};

int32_t Append(const uint8_t* block, int32_t count, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), block, block + count);
    return 0;
}

struct CoderDeleter {
    void operator()(ES_KT40LineCoder* c) const { ES_KT40LineCoder_Destroy(c); }
};
using CoderPtr = std::unique_ptr<ES_KT40LineCoder, CoderDeleter>;

struct Options {
    int32_t tolerance = 0;
    int32_t fifth = 0;              // 0: the type's default; stored as it is
    const uint8_t* table = nullptr; // a tolerance table instead of the rule
    bool clearErrors = false;       // every line clears its error slot (no slot known clear)
};

// Codes the rows with one encoder; a null encoder goes through the core's
// EncodeLine. Line encoders (contiguous mode) write into one large buffer.
Page Code(uint32_t type, const Rows& rows, ES_KT40LineEncoder encode, const Options& o = {},
          bool contiguous = false) {
    const int width = rows.empty() ? 0 : int(rows[0].size()) / SourceBytes(type);
    CoderPtr c(ES_KT40LineCoder_Create(width, int(rows.size()), o.tolerance, type));
    Page page;
    std::vector<uint8_t> big(size_t(width + 1) * rows.size() * 8 + 64);
    uint8_t* owned = c->block;
    if (contiguous) {
        c->block = big.data();
    } else {
        ES_KT40LineCoder_SetBlockCallback(c.get(), Append, &page.code);
    }
    if (o.fifth != 0) {
        c->fifthDistance = o.fifth;
    }
    if (o.table != nullptr) {
        ES_KT40LineCoder_SetToleranceTable(c.get(), o.table);
    }
    ES_KT40LineCoder_ResetCandidates(c.get());
    const size_t bytes = size_t(width * c->workBytes);
    for (const auto& row : rows) {
        if (o.clearErrors) {
            c->errorClean = 0;
        }
        if (encode != nullptr) {
            encode(c.get(), row.data());
        } else {
            ES_KT40LineCoder_EncodeLine(c.get(), row.data());
        }
        page.coded.emplace_back(c->curLine, c->curLine + bytes);
        page.errors.emplace_back(c->curError, c->curError + bytes);
    }
    if (contiguous) {
        ES_KT40PutEndOfDataBlock(c.get());
        page.code.assign(big.begin(), big.begin() + c->blockPos);
        c->block = owned;
    } else {
        ES_KT40LineCoder_Finish(c.get());
    }
    return page;
}

ES_KT40LineEncoder Form(uint32_t features, uint32_t type, bool contiguous = false) {
    return contiguous ? ES_KT40LineCoder_FindLineEncoder(features, type)
                      : ES_KT40LineCoder_SelectBlockEncoder(features, type);
}

const uint32_t kForms[] = {0, CPU_FEATURE_MMX, CPU_FEATURE_SSE};

// Decodes a page and checks it against the coded lines, on the bytes a
// decoder rebuilds (every byte with zero tolerances).
void ExpectDecodes(uint32_t type, int width, const Page& page, bool allBytes, int fifth = 0) {
    kt40_test::Decoder decoder(int(type), width, fifth);
    std::vector<std::vector<uint8_t>> lines;
    std::string error;
    ASSERT_TRUE(decoder.Decode(page.code, int(page.coded.size()), &lines, &error)) << error;
    const kt40_test::Layout l = kt40_test::LayoutOf(int(type));
    const int keep = allBytes ? l.workBytes : l.valueBytes;
    for (size_t y = 0; y < lines.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < keep; ++c) {
                const size_t i = size_t(x * l.workBytes + c);
                ASSERT_EQ(lines[y][i], page.coded[y][i])
                    << "line " << y << " x " << x << " c " << c;
            }
        }
    }
}

TEST(Kt40Encoders, LosslessPagesOfEveryTypeAndFormDecodeExactly) {
    const std::pair<int, int> sizes[] = {{1, 5}, {7, 9}, {31, 12}, {64, 10}, {300, 8}};
    for (uint32_t type : kTypes) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << "type " << type << " width " << width);
            const Rows rows = MakeRows(type, width, height, type * 131 + uint32_t(width));
            const Page first = Code(type, rows, Form(0, type));
            for (int y = 0; y < height; ++y) {
                ASSERT_EQ(first.coded[size_t(y)], ToWork(type, rows[size_t(y)])) << y;
            }
            ExpectDecodes(type, width, first, true);
            for (uint32_t f : kForms) {
                EXPECT_EQ(Code(type, rows, Form(f, type)).code, first.code) << f;
                EXPECT_EQ(Code(type, rows, Form(f, type, true), {}, true).code, first.code) << f;
            }
        }
    }
}

TEST(Kt40Encoders, LossyPagesDecodeToTheCodedLines) {
    const int32_t tolerances[] = {300, 3000, -3, 35850};
    for (uint32_t type : kTypes) {
        for (int32_t tolerance : tolerances) {
            for (const auto& [width, height] : {std::pair<int, int>{13, 9}, {200, 10}}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " tolerance " << tolerance
                                                << " width " << width);
                const Rows rows = MakeRows(type, width, height, uint32_t(width + tolerance) + type);
                Page pages[3];
                for (int f = 0; f < 3; ++f) {
                    pages[f] = Code(type, rows, Form(kForms[f], type), {tolerance});
                    ExpectDecodes(type, width, pages[f], false);
                }
                // The MMX and SSE forms differ only in how they take byte
                // maxima, and block and contiguous mode only in the writer.
                EXPECT_EQ(pages[1].code, pages[2].code);
                EXPECT_EQ(
                    Code(type, rows, Form(CPU_FEATURE_SSE, type, true), {tolerance}, true).code,
                    pages[2].code);
                // Type 130 keeps 255 exact: below a tolerance of 255 no coded
                // byte is 255 that was not 255 in the source.
                if (type == 130 && tolerance > 0 && tolerance < 35850) {
                    for (const Page& p : pages) {
                        for (int y = 0; y < height; ++y) {
                            for (int x = 0; x < width; ++x) {
                                for (int c = 0; c < 3; ++c) {
                                    if (p.coded[size_t(y)][size_t(x * 4 + c)] == 255) {
                                        ASSERT_EQ(rows[size_t(y)][size_t(x * 3 + c)], 255)
                                            << y << " " << x;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

std::string BitsOf(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) {
            s += ((b >> i) & 1) ? '1' : '0';
        }
    }
    return s;
}

TEST(Kt40Encoders, AFillPageIsOneLeftRunInChunks) {
    // 40,000 pixels: 17,057 + 17,057 + 5,886, each from run index 0.
    std::string expect = "0"
                         "111111"
                         "11111111111111"
                         "0"
                         "111111"
                         "11111111111111"
                         "0"
                         "111111";
    for (int b = 13; b >= 0; --b) {
        expect += ((5886 - 674) >> b) & 1 ? '1' : '0';
    }
    expect += "11111"
              "111";
    while (expect.size() % 8 != 0) {
        expect += '1';
    }
    for (const auto& [type, fill] : {std::pair<uint32_t, uint8_t>{0, 0}, {3, 255}, {9, 0}}) {
        const Rows rows(40, std::vector<uint8_t>(size_t(1000 * SourceBytes(type)), fill));
        EXPECT_EQ(BitsOf(Code(type, rows, nullptr).code), expect) << type;
    }
}

TEST(Kt40Encoders, EqualRunsGoToTheCandidateNearerTheFront) {
    // Line 2 from pixel 1 equals line 1 above and above-left for 4 pixels.
    const Rows rows = {{3, 3, 3, 3, 3}, {9, 3, 3, 3, 3}};
    for (const bool swapped : {false, true}) {
        CoderPtr c(ES_KT40LineCoder_Create(5, 2, 0, 0));
        std::vector<uint8_t> code;
        ES_KT40LineCoder_SetBlockCallback(c.get(), Append, &code);
        ES_KT40LineCoder_ResetCandidates(c.get());
        ES_KT40LineCoder_BlockEncodeType0(c.get(), rows[0].data());
        if (swapped) {
            std::swap(c->mtf[1], c->mtf[2]);
        }
        ES_KT40LineCoder_BlockEncodeType0(c.get(), rows[1].data());
        EXPECT_EQ(c->mtf[0]->number, swapped ? 2 : 1);
        EXPECT_EQ(c->pendingRun, 4);
        EXPECT_EQ(c->modeIndex, 1); // list position 1 after a literal
    }
}

// A pixel within tolerance of a candidate whose tag differs is coded as a
// literal of the candidate's value and keeps its replacement error.
TEST(Kt40Encoders, TaggedPixelsOfAnotherTagBecomeLiterals) {
    uint8_t table[64];
    std::memset(table, 10, sizeof(table));
    for (const auto& [type, bits] : {std::pair<uint32_t, const char*>{9, "111"}, {10, "1111"}}) {
        const Rows rows = {{50, 1, 55, uint8_t(type == 9 ? 2 : 6)}};
        Options o;
        o.table = table;
        const Page page = Code(type, rows, nullptr, o);
        const uint8_t tag = uint8_t(type == 9 ? 2 : 6);
        EXPECT_EQ(page.coded[0], (std::vector<uint8_t>{50, 1, 50, tag}));
        EXPECT_EQ(page.errors[0], (std::vector<uint8_t>{0, 0, 5, 0}));
        // literal 50 and tag 1, literal 0 and the tag change, end of data
        const std::string first = std::string("10"
                                              "1110000010") +
                                  (type == 9 ? "10" : "100");
        const std::string bitsOut = BitsOf(page.code);
        EXPECT_EQ(bitsOut.substr(0, first.size() + 5 + std::strlen(bits)), first +
                                                                               "10"
                                                                               "000" +
                                                                               bits);
        ExpectDecodes(type, 2, page, true);
    }
}

// The fifth candidate's pixel may change by an approximation after the
// run-stopper was built; a fifth distance beyond the 32-pixel zone (which the
// encoder stage may set) still stops every run at the line end.
TEST(Kt40Encoders, FifthDistanceBeyondTheZoneStillStopsAtTheLineEnd) {
    // Line 1 at x = 10 is approximated from above (16 -> 15); from x = 12 the
    // pixels repeat those 40 to the left up to the end of the line.
    std::vector<uint8_t> line0(50, 0), line1(50, 0);
    line0[10] = 15;
    for (int x = 0; x < 10; ++x) {
        line1[size_t(x)] = line1[size_t(x + 40)] = uint8_t(40 + 20 * x);
    }
    line1[10] = 16;
    uint8_t table[64];
    std::memset(table, 5, sizeof(table));
    Options o;
    o.table = table;
    o.fifth = 40;
    const Page page = Code(0, {line0, line1}, nullptr, o);
    EXPECT_EQ(page.coded[1][10], 15);
    ExpectDecodes(0, 50, page, true, 40);
    // Random pages with far fifth candidates, lossless and lossy.
    for (int32_t fifth : {33, 64, 128}) {
        for (int32_t tolerance : {0, 3000}) {
            const Rows rows = MakeRows(3, 150, 8, uint32_t(fifth + tolerance));
            ExpectDecodes(3, 150, Code(3, rows, nullptr, {tolerance, fifth}), tolerance == 0,
                          fifth);
        }
    }
}

TEST(Kt40Encoders, FifthDistancesAndNarrowLinesDecode) {
    for (uint32_t type : {0u, 3u, 130u}) {
        for (int32_t fifth : {1, 2, 8, 32}) {
            for (int width : {1, 5, 20, 31, 40}) {
                for (int32_t tolerance : {0, 3000}) {
                    SCOPED_TRACE(testing::Message() << type << " " << fifth << " " << width);
                    const Rows rows = MakeRows(type, width, 12, uint32_t(fifth * width) + type);
                    ExpectDecodes(type, width, Code(type, rows, nullptr, {tolerance, fifth}),
                                  tolerance == 0, fifth);
                }
            }
        }
    }
}

TEST(Kt40Encoders, RunStopperComplementsEachCandidatesBit) {
    CoderPtr c(ES_KT40LineCoder_Create(4, 2, 0, 0));
    ES_KT40LineCoder_ResetCandidates(c.get());
    ES_KT40LineCoder_PrepareLine(c.get());
    const uint8_t row[4] = {0xF0, 0x0F, 0xAA, 0x55};
    ES_KT40LineCoder_LoadRow(c.get(), row);
    c->prevLine[4] = 0xFF; // above the stopper: bit 1 becomes 0
    ES_KT40LineCoder_SetSentinel(c.get(), 4);
    // bit 0: ~0x55 (left); bit 1: ~0xFF (above); bits 2 and 3: ~0 (above-left
    // and above-right); bit 4: ~0 (eight to the left is the margin).
    EXPECT_EQ(c->curLine[4], 0b11100);
    uint8_t fill = 9;
    ES_KT40LineCoder_GetFillByte(c.get(), &fill);
    EXPECT_EQ(fill, 0);
    ES_KT40LineCoder_SetRunState(c.get(), 7, 2, 1);
    int32_t m = 0, t = 0, o = 0;
    ES_KT40LineCoder_GetRunState(c.get(), &m, &t, &o);
    EXPECT_EQ(std::vector<int>({m, t, o}), std::vector<int>({7, 2, 1}));
}

TEST(Kt40Encoders, LoadRowTakesTheTypesBytes) {
    const uint8_t four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::pair<uint32_t, std::vector<uint8_t>> cases[] = {{4, {1, 2, 3, 0, 5, 6, 7, 0}},
                                                               {5, {2, 3, 4, 0, 6, 7, 8, 0}},
                                                               {3, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                               {2, {1, 2, 3, 0, 4, 5, 6, 0}}};
    for (const auto& [type, want] : cases) {
        CoderPtr c(ES_KT40LineCoder_Create(2, 1, 0, type));
        ES_KT40LineCoder_PrepareLine(c.get());
        std::memset(c->curError, 7, 8);
        ES_KT40LineCoder_LoadRow(c.get(), four);
        EXPECT_EQ(std::vector<uint8_t>(c->curLine, c->curLine + 8), want) << type;
        EXPECT_EQ(std::vector<uint8_t>(c->curError, c->curError + 8), std::vector<uint8_t>(8, 0));
        EXPECT_EQ(c->curLine[8], 255); // the margin keeps the fill byte
    }
}

TEST(Kt40Encoders, AnEmptyLineOnlyCountsTheLine) {
    CoderPtr c(ES_KT40LineCoder_Create(0, 3, 0, 3));
    std::vector<uint8_t> code;
    ES_KT40LineCoder_SetBlockCallback(c.get(), Append, &code);
    const uint8_t none = 0;
    for (int y = 0; y < 3; ++y) {
        ES_KT40LineCoder_EncodeLine(c.get(), &none);
    }
    EXPECT_EQ(c->lineNumber, 3);
    ES_KT40LineCoder_Finish(c.get());
    EXPECT_EQ(code, std::vector<uint8_t>{0xFF});
}

// The core chooses the form by the usable feature set on every row.
TEST(Kt40Encoders, DisabledFeaturesSwitchTheCoresForm) {
    const Rows rows = MakeRows(3, 120, 10, 77);
    const Options lossy{3000};
    const Page plain = Code(3, rows, ES_KT40LineCoder_BlockEncodeType3, lossy);
    const Page mmx = Code(3, rows, ES_KT40LineCoder_BlockEncodeType3Mmx, lossy);
    EXPECT_NE(plain.code, mmx.code); // the diffusion arithmetics differ on purpose
    EXPECT_EQ(Code(3, rows, nullptr, lossy).code, mmx.code);
    CPU_DisableFeatures(CPU_FEATURE_SSE);
    EXPECT_EQ(Code(3, rows, nullptr, lossy).code, mmx.code);
    CPU_DisableFeatures(CPU_FEATURE_MMX);
    EXPECT_EQ(Code(3, rows, nullptr, lossy).code, plain.code);
    CPU_EnableFeatures(CPU_FEATURE_MMX | CPU_FEATURE_SSE);
    EXPECT_EQ(Code(3, rows, nullptr, lossy).code, mmx.code);
}

// Pages of element types 0 and 3 read back by the OVRA page decoder, as the
// encoder stage's re-encode reads them.
class Kt40OvraTest : public band_test::BandTest {};

TEST_F(Kt40OvraTest, PagesOfTypes0And3DecodeWithTheOvraDecoder) {
    for (const auto& [type, width, tolerance] : std::vector<std::tuple<uint32_t, int, int32_t>>{
             {0, 1, 0}, {0, 57, 0}, {0, 300, 3000}, {3, 1, 0}, {3, 57, 0}, {3, 300, 3000}}) {
        SCOPED_TRACE(testing::Message() << type << " " << width << " " << tolerance);
        const int height = 11;
        const Page page =
            Code(type, MakeRows(type, width, height, uint32_t(width) + type), nullptr, {tolerance});
        const std::string path = Root() + "/kt40";
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::write(file, page.code.data(), page.code.size()), ssize_t(page.code.size()));
        ::lseek(file, 0, SEEK_SET);

        const ES_StageInfo needs = {0, 0, 8, 0, 32, 3, 1, 1};
        ES_BandStore* store = ES_BandStore_Create(pool_, width, 4096, 4, &needs);
        ASSERT_NE(store, nullptr);
        const ES_PixelFormat format =
            type == 0 ? ES_PixelFormat{0, 1, 0, 0} : ES_PixelFormat{4, 4, 0, 1};
        ES_Stream* in = ES_CreateStream(ES_STREAM_FILE_READER, 4096, 4, nullptr, pool_);
        ES_Stage* dec = ES_OVRADecoder_Create(8, 0, &format, 8, 0, &format,
                                              ES_BandStore_AddRef(store), in, nullptr, pool_);
        ASSERT_NE(dec, nullptr);
        ASSERT_EQ(in->Open(in, nullptr, 0, ES_STREAM_READING, file), 0);
        dec->StartPage(dec, 0, nullptr);
        ASSERT_EQ(dec->StartRaster(dec, width, height, &format), 0);
        const int bpp = type == 0 ? 1 : 4;
        for (int y = 0; y < height; ++y) {
            ES_Line* line = dec->GetLine(dec);
            ASSERT_NE(line, nullptr) << y;
            const auto pixels = band_test::Pixels(line, width, bpp, 0xFFFFFFFF);
            for (int x = 0; x < width; ++x) {
                uint32_t want = 0;
                std::memcpy(&want, &page.coded[size_t(y)][size_t(x * bpp)], size_t(bpp));
                ASSERT_EQ(pixels[size_t(x)].value, want) << "line " << y << " x " << x;
            }
            dec->PutLine(dec, line);
        }
        EXPECT_EQ(dec->FinishRaster(dec), 0);
        dec->Destroy(dec);
        in->Destroy(in);
        ::close(file);
        EXPECT_EQ(ES_BandStore_Release(store), 0);
    }
}

} // namespace

namespace {

// A plain reference of the lossless coder, written from the coding rules:
// at every pixel each candidate's run is counted pixel by pixel (up to the
// line end), the longest wins with the earlier list position on ties; a run
// from list position 0 extends a pending run, any other run writes the
// pending one and moves its candidate to the front; a pixel without a run is
// a literal. Runs of 17,057 pixels or more are cut into chunks, the line
// balance picks the mode-code row at each line end, and the page ends with
// the pending run, the end-of-data symbol and 1 bits. No wide compares, no
// shortcuts: the encoders' fast paths must give its bytes.
class ReferenceCoder {
  public:
    ReferenceCoder(uint32_t type, int width)
        : type_(type), layout_(kt40_test::LayoutOf(int(type))), width_(width),
          cur_(Slot()), prev_(Slot()) {}

    std::vector<uint8_t> Code(const Rows& rows) {
        for (const auto& row : rows) {
            Line(ToWork(type_, row));
        }
        if (pending_ > 0) {
            Run(mode_, pending_);
        }
        Mode(6);
        Bits(0b111, 3);
        while (bit_ % 8 != 0) {
            Bits(1, 1);
        }
        return out_;
    }

  private:
    static constexpr int kLeft = ES_KT40_LEFT_MARGIN;
    static constexpr int kMaxRun = 17057;

    std::vector<uint8_t> Slot() const {
        return std::vector<uint8_t>(size_t(kLeft + width_ + 16) * size_t(layout_.workBytes),
                                    uint8_t(layout_.fill));
    }
    const uint8_t* At(const std::vector<uint8_t>& line, int x) const {
        return line.data() + (kLeft + x) * layout_.workBytes;
    }
    const uint8_t* Candidate(int number, int x) const {
        switch (number) {
        case 0:
            return At(cur_, x - 1);
        case 1:
            return At(prev_, x);
        case 2:
            return At(prev_, x - 1);
        case 3:
            return At(prev_, x + 1);
        default:
            return layout_.fifth == 1 ? At(prev_, x + 2) : At(cur_, x - layout_.fifth);
        }
    }
    bool Same(const uint8_t* a, const uint8_t* b) const {
        return std::memcmp(a, b, size_t(layout_.workBytes)) == 0;
    }

    void Bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bit_ % 8 == 0) {
                out_.push_back(0);
            }
            out_.back() |= uint8_t(((value >> i) & 1) << (7 - bit_ % 8));
            ++bit_;
        }
    }
    void Code(const ES_KT40CodeEntry& e) { Bits(e.code, e.length); }
    void Mode(int symbol) { Code(ES_KT40ModeCodes[row_ * 7 + symbol]); }
    void Run(int symbol, int length) {
        Mode(symbol);
        static const int base[16] = {1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674, 17058};
        static const int extra[15] = {0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14};
        static const char* prefix[6] = {"00", "010", "011", "100", "101", "110"};
        int c = 0;
        while (base[c + 1] <= length) {
            ++c;
        }
        if (c < 6) {
            for (const char* p = prefix[c]; *p != 0; ++p) {
                Bits(*p == '1' ? 1 : 0, 1);
            }
        } else {
            Bits(0b111, 3);
            Bits(uint32_t(c - 6), 3);
        }
        Bits(uint32_t(length - base[c]), extra[c]);
    }

    void Line(const std::vector<uint8_t>& work) {
        std::swap(cur_, prev_);
        std::fill(cur_.begin(), cur_.end(), uint8_t(layout_.fill));
        std::copy(work.begin(), work.end(), cur_.begin() + kLeft * layout_.workBytes);
        int balance = 0;
        for (int x = 0; x < width_;) {
            int best = 0, position = -1;
            for (int k = 0; k < 5; ++k) {
                int run = 0;
                while (x + run < width_ && Same(At(cur_, x + run), Candidate(list_[k], x + run))) {
                    ++run;
                }
                if (run > best) {
                    best = run;
                    position = k;
                }
            }
            if (best > 0) {
                if (position == 0 && pending_ > 0) {
                    pending_ += best;
                } else {
                    if (pending_ > 0) {
                        Run(mode_, pending_);
                        lastRun_ = 1;
                    }
                    mode_ = position - lastRun_;
                    balance += mode_ == 0 ? 1 : 0;
                    std::rotate(list_, list_ + position, list_ + position + 1);
                    pending_ = best;
                }
                for (bool first = true; pending_ >= kMaxRun; first = false) {
                    Run(first ? mode_ : 0, kMaxRun);
                    pending_ -= kMaxRun;
                    ++balance;
                    lastRun_ = 0;
                    mode_ = 0;
                }
                x += best;
                continue;
            }
            if (pending_ > 0) {
                Run(mode_, pending_);
                pending_ = 0;
            }
            Mode(5);
            const uint8_t* p = At(cur_, x);
            const uint8_t* left = At(cur_, x - 1);
            for (int c = 0; c < layout_.coded; ++c) {
                Code(ES_KT40DifferenceCodes[uint8_t(p[c] - left[c])]);
            }
            if (layout_.tagBits == 2) {
                Code(ES_KT40TagCodes2[(p[1] ^ left[1]) & 3]);
            } else if (layout_.tagBits == 3) {
                Code(ES_KT40TagCodes3[(p[1] ^ left[1]) & 7]);
            }
            --balance;
            lastRun_ = 0;
            ++x;
        }
        if (balance < -8 || balance > 8) {
            const int wanted = balance < 0 ? 1 : 0;
            if (wanted != row_) {
                row_ = wanted;
                Mode(6);
                Bits(0, 1);
            }
        }
    }

    uint32_t type_;
    kt40_test::Layout layout_;
    int width_;
    std::vector<uint8_t> cur_, prev_;
    int list_[5] = {0, 1, 2, 3, 4};
    int pending_ = 0, mode_ = 0, lastRun_ = 0, row_ = 0;
    std::vector<uint8_t> out_;
    size_t bit_ = 0;
};

// Rows of long solid stretches and whole repeated rows, the cases the wide
// compares take in one go: a page of one colour, rows copied from the row
// above with a pixel changed at every offset from the line end, runs that
// cross 32-byte blocks at every alignment, and long runs cut into chunks.
Rows SolidRows(uint32_t type, int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    const int a = SourceBytes(type);
    const int tagMask = type == 9 ? 3 : type == 10 ? 7 : 255;
    const auto colour = [&](uint8_t* p) {
        for (int c = 0; c < a; ++c) {
            p[c] = uint8_t(rng() % 3 == 0 ? 255 : rng() % 4) & (c == 1 ? tagMask : 255);
        }
    };
    Rows rows(size_t(height), std::vector<uint8_t>(size_t(width * a)));
    uint8_t base[4];
    colour(base);
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t>& row = rows[size_t(y)];
        const int kind = y < 3 ? 0 : int(rng() % 4);
        for (int x = 0; x < width; ++x) {
            std::memcpy(&row[size_t(x * a)], kind == 1 ? &rows[size_t(y - 1)][size_t(x * a)] : base,
                        size_t(a));
        }
        if (kind == 1 || kind == 2) { // one pixel changed, near the end or anywhere
            const int x = rng() % 2 ? width - 1 - int(rng() % 40) : int(rng() % uint32_t(width));
            colour(&row[size_t(std::max(0, x) * a)]);
        } else if (kind == 3) { // stretches of two colours at every length
            uint8_t other[4];
            colour(other);
            for (int x = 0; x < width;) {
                const int n = 1 + int(rng() % 70);
                for (int i = x; i < std::min(width, x + n); ++i) {
                    std::memcpy(&row[size_t(i * a)], other, size_t(a));
                }
                x += n + 1 + int(rng() % 70);
            }
        }
    }
    return rows;
}

} // namespace

// The encoders of every type and form give the reference coder's bytes on
// lossless pages of busy and of solid rows, narrow and wide.
TEST(Kt40Encoders, LosslessCodeEqualsThePlainReference) {
    for (uint32_t type : kTypes) {
        const std::pair<int, int> sizes[] = {{1, 4}, {33, 9}, {300, 8}, {5000, 9}};
        for (const auto& [width, height] : sizes) {
            for (const bool solid : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " width " << width << " solid " << solid);
                const uint32_t seed = type * 7 + uint32_t(width);
                const Rows rows = solid ? SolidRows(type, width, height, seed)
                                        : MakeRows(type, width, height, seed);
                const std::vector<uint8_t> want = ReferenceCoder(type, width).Code(rows);
                for (uint32_t f : kForms) {
                    ASSERT_EQ(Code(type, rows, Form(f, type)).code, want) << "form " << f;
                    ASSERT_EQ(Code(type, rows, Form(f, type, true), {}, true).code, want)
                        << "contiguous form " << f;
                }
            }
        }
    }
}

// The window loop of four-byte pixels in its AVX2 form (where the host has
// it) and in its SSE2 form gives the plain reference's bytes: busy and solid
// rows of every width from 1 to 70 (windows that end at, just before and
// just after the line end, runs that reach it) and wider ones, whose
// literals sit at every place of a window and next to runs of every length.
TEST(Kt40Encoders, WindowFormsCodeAsThePlainReference) {
    for (uint32_t type : {2u, 3u, 4u, 5u, 31u, 55u, 130u}) {
        std::vector<int> widths;
        for (int w = 1; w <= 70; ++w) {
            widths.push_back(w);
        }
        widths.insert(widths.end(), {127, 128, 129, 640});
        for (const int width : widths) {
            for (const bool solid : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << " width " << width << " solid " << solid);
                const uint32_t seed = type * 131 + uint32_t(width) * 2 + uint32_t(solid);
                const Rows rows =
                    solid ? SolidRows(type, width, 6, seed) : MakeRows(type, width, 6, seed);
                const std::vector<uint8_t> want = ReferenceCoder(type, width).Code(rows);
                for (const bool wide : {true, false}) {
                    ES_KT40_UseWideVectors(wide);
                    for (uint32_t f : kForms) {
                        ASSERT_EQ(Code(type, rows, Form(f, type)).code, want)
                            << "form " << f << " wide " << wide;
                        ASSERT_EQ(Code(type, rows, Form(f, type, true), {}, true).code, want)
                            << "contiguous form " << f << " wide " << wide;
                    }
                }
                ES_KT40_UseWideVectors(true);
            }
        }
    }
}

// A pending run of solid lines just short of a chunk, extended at the next
// line's start by a run shorter than sixteen pixels (the pixels up to the
// first different one), crosses 17,057 there and is cut: the code equals
// the plain reference in every form, for runs that end just before, at and
// after the chunk length. The four-byte types whose solid pixel equals the
// fill of the margin, so the run goes on from line to line.
TEST(Kt40Encoders, APendingRunCutWhereAShortRunExtendsIt) {
    // 17 solid lines of 1,003 pixels: a pending run of 17,051.
    constexpr int kWidth = 1003;
    constexpr int kSolidLines = 17;
    for (uint32_t type : {3u, 31u, 55u}) {
        for (const int at : {3, 6, 7, 12}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " other pixel at " << at);
            const int a = SourceBytes(type);
            Rows rows(kSolidLines + 2, std::vector<uint8_t>(size_t(kWidth * a), 255));
            for (int c = 0; c < a; ++c) {
                rows[kSolidLines][size_t(at * a + c)] = uint8_t(c == 0 ? 17 : 255);
            }
            const std::vector<uint8_t> want = ReferenceCoder(type, kWidth).Code(rows);
            for (uint32_t f : kForms) {
                ASSERT_EQ(Code(type, rows, Form(f, type)).code, want) << "form " << f;
                ASSERT_EQ(Code(type, rows, Form(f, type, true), {}, true).code, want)
                    << "contiguous form " << f;
            }
        }
    }
}

// A line leaves its error slot clear when no tolerance match wrote into it,
// and the line two rows on then skips clearing it: lossy pages code as when
// every line clears its slot, in every form.
TEST(Kt40Encoders, SkippedErrorClearsCodeAsClearingEveryLine) {
    for (uint32_t type : {0u, 1u, 3u, 9u, 31u, 55u, 130u}) {
        for (int32_t tolerance : {300, 3000, 35850}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " tolerance " << tolerance);
            Rows rows = MakeRows(type, 200, 24, type * 3 + uint32_t(tolerance));
            const Rows solid = SolidRows(type, 200, 24, type);
            for (size_t y = 0; y < rows.size(); y += 3) { // lines without any match between
                rows[y] = solid[y];
            }
            Options o;
            o.tolerance = tolerance;
            Options clearing = o;
            clearing.clearErrors = true;
            for (uint32_t f : kForms) {
                const Page want = Code(type, rows, Form(f, type), clearing);
                const Page got = Code(type, rows, Form(f, type), o);
                ASSERT_EQ(got.code, want.code) << "form " << f;
                ASSERT_EQ(got.errors, want.errors) << "form " << f;
            }
        }
    }
}
