// The KT40 encoder stage: pages of every pixel type under every strategy
// decoded by the test-side KT40 decoder (exactly without tolerance, within
// the parameter set's cap with it), the order of strategies and parameter
// sets as the mode word and the strategy table give it, the re-encode of a
// page that misses its target, the targets and the refusals at creation
// and raster start, and the steps' run rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "ES_KT40Code.h"
#include "ES_KT40Encoder.h"
#include "Kt40Rig.h"
#include "LogCapture.h"
#include "band_test_support.h"
#include "kt40_decoder.h"

namespace {

using kt40_test::Raster;
using kt40_test::Rig;
using kt40_test::Solid;
using kt40_test::SourceLine;
using kt40_test::Table;
using Page = std::vector<SourceLine>;

const std::string kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encoder";

constexpr ES_PixelFormat kOneByte = {0, 1, 0, 0};    // pixel type 0
constexpr ES_PixelFormat kExtraLast = {2, 4, 2, 1};  // type 4, with a tag plane 31 or 55
constexpr ES_PixelFormat kExtraFirst = {2, 4, 1, 1}; // type 5
constexpr ES_PixelFormat kFour = {4, 4, 0, 0};       // type 3

// The side's set (also the raster format) and depth word of each pixel
// type the stage produces.
struct TypeCase {
    ES_PixelFormat format;
    uint32_t word;
    uint32_t type;
};
constexpr TypeCase kTypeCases[] = {{kOneByte, 0, 0},    {kExtraLast, 0, 4},
                                   {kExtraFirst, 0, 5}, {kFour, 0, 3},
                                   {kExtraLast, 8, 31}, {kExtraFirst, 0x01000008, 55}};

// A strategy-only mode word: first and last strategy s (0 reads as 3 for
// the last one, which the pages that fit never reach).
int32_t OnlyStrategy(int32_t s) {
    return int32_t(uint32_t(s) << 28 | uint32_t(s) << 24);
}

// Pages with what the coder looks for: solid spans (some of a small
// palette), raster noise, raster copies of the line above (marked as such
// when `marks`), and smooth raster runs for the approximations.
Page RandomPage(int width, int height, uint32_t seed, bool oneByte, bool marks = false) {
    std::mt19937 rng(seed);
    const uint32_t mask = oneByte ? 0xFFu : 0xFFFFFFFFu;
    const uint32_t palette[4] = {0xFFFFFFFFu, 0x00000000u, 0x20406080u, 0x80402010u};
    Page page;
    for (int y = 0; y < height; ++y) {
        SourceLine line;
        for (int x = 0; x < width;) {
            const int length = std::min(width - x, 1 + int(rng() % 16));
            const int kind = int(rng() % 5);
            std::vector<uint32_t> px(static_cast<size_t>(length));
            if (kind == 0 || (kind == 3 && y == 0)) {
                line.push_back(Solid(x, x + length - 1, uint32_t(rng()) & mask, int(rng() % 3)));
            } else if (kind == 1) {
                line.push_back(Solid(x, x + length - 1, palette[rng() % 4] & mask, int(rng() % 2)));
            } else if (kind == 2) {
                for (uint32_t& v : px) {
                    v = uint32_t(rng()) & mask;
                }
                line.push_back(Raster(x, px, 2));
            } else if (kind == 3) {
                for (int i = 0; i < length; ++i) {
                    px[size_t(i)] = kt40_test::ValueAt(page.back(), x + i);
                }
                line.push_back(Raster(x, px, 2));
                line.back().sameAbove = marks;
            } else {
                uint32_t v = uint32_t(rng()) & mask;
                for (uint32_t& p : px) {
                    p = v;
                    const uint32_t step = uint32_t(rng() % 3) * 0x01010101u;
                    v = (v + step) & mask;
                }
                line.push_back(Raster(x, px, 2));
            }
            x += length;
        }
        page.push_back(line);
    }
    return page;
}

// Decodes the committed code and counts the bytes further than `cap` from
// the page (tag bytes exact); -1 when the code does not decode.
int Mismatches(uint32_t type, int width, const Page& page, int cap, int fifth = 0) {
    kt40_test::Decoder decoder(int(type), width, fifth);
    std::vector<kt40_test::Decoder::Line> lines;
    std::string error;
    if (!decoder.Decode(kt40_test::Committed(), int(page.size()), &lines, &error)) {
        ADD_FAILURE() << "type " << type << ": " << error;
        return -1;
    }
    const int bytes = kt40_test::WorkingBytes(type);
    const int workBytes = type == 0 ? 1 : 4;
    const int tagByte = type == 31 ? 3 : type == 55 ? 0 : -1;
    int wrong = 0;
    for (size_t y = 0; y < page.size(); ++y) {
        for (int x = 0; x < width; ++x) {
            int tag = 0;
            const uint32_t value = kt40_test::ValueAt(page[y], x, &tag);
            const auto expected = kt40_test::Working(type, value, tag);
            const uint8_t* got = lines[y].data() + x * workBytes;
            for (int b = 0; b < bytes; ++b) {
                const int allowed = b == tagByte ? 0 : cap;
                if (std::abs(int(got[b]) - int(expected[size_t(b)])) > allowed && wrong++ < 3) {
                    ADD_FAILURE() << "type " << type << " line " << y << " x " << x << " byte " << b
                                  << ": " << int(got[b]) << " for " << int(expected[size_t(b)]);
                }
            }
        }
    }
    return wrong;
}

// The page reports of the log: strategy name and tolerance, in order.
struct Report {
    std::string name;
    int tolerance;
    bool ok;
};
std::vector<Report> Reports(const enginetest::LogCapture& log) {
    static const std::regex kPage(
        R"(Page\(\d+\)( line<\d+>)? (OK|Fail), ([A-Za-z0-9-]+)\((-?\d+),)");
    std::vector<Report> out;
    for (const std::string& m : log.Messages()) {
        std::smatch match;
        if (std::regex_search(m, match, kPage)) {
            out.push_back({match[3], std::stoi(match[4]), match[2] == "OK"});
        }
    }
    return out;
}

std::string Describe(const std::vector<Report>& reports) {
    std::string s;
    for (const Report& r : reports) {
        s += r.name + "(" + std::to_string(r.tolerance) + (r.ok ? ") ok " : ") fail ");
    }
    return s;
}

int Count(const enginetest::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const std::string& m : log.Messages()) {
        n += m.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

class Kt40Stage : public band_test::BandTest {};

// --- pages decode ---------------------------------------------------------------

TEST_F(Kt40Stage, LosslessPagesOfEveryTypeAndStrategyDecodeExactly) {
    const int width = 61, height = 23;
    for (const TypeCase& c : kTypeCases) {
        const Page page = RandomPage(width, height, c.type * 7 + 1, c.type == 0, true);
        for (int32_t s = 0; s < ES_KT40_STRATEGY_COUNT; ++s) {
            Rig rig(pool_, width, c.format, c.word, OnlyStrategy(s), kt40_test::LosslessTable());
            ASSERT_NE(rig.Stage(), nullptr);
            const int bytes = rig.Page(page);
            ASSERT_GT(bytes, 0) << "type " << c.type << " strategy " << s;
            EXPECT_EQ(size_t(bytes), kt40_test::Committed().size());
            EXPECT_EQ(Mismatches(c.type, width, page, 0), 0) << "strategy " << s;
            EXPECT_EQ(rig.LinesOut(), 0);
        }
    }
}

// The run-and-match steps code the page's own strict-match and literal
// members in place (and the runs and literals inside raster spans in one
// stretch); called through other function pointers the same members take
// the general path pixel by pixel. Both give the same bytes on pages of long
// raster spans whose pixels come from a few values (runs of every candidate
// start anywhere in a span), with span ends that line up from line to line
// (runs that go on into the next spans) and raster spans of two tags, of
// noise, and of the mixed random pages; under every candidate, and under
// masks that leave some out with a fifth candidate on the own line.
ES_KT40StrictMatchFn gStrictMember = nullptr;
ES_KT40DiffFn gDiffMember = nullptr;
int32_t StrictThroughPointer(int32_t x, ES_KT40MatchContext* m, int32_t* index,
                             ES_KT40Neighbourhood* around) {
    return gStrictMember(x, m, index, around);
}
void DiffThroughPointer(ES_KT40LineCoder* coder, const ES_KT40Neighbourhood* around, int32_t depth,
                        const uint8_t* tagToLevel, uint32_t tagMask) {
    gDiffMember(coder, around, depth, tagToLevel, tagMask);
}

// `aligned`: every line has the same span ends, and raster spans take tag 2
// or 3.
Page SpanPage(int width, int height, uint32_t seed, bool oneByte, uint32_t values,
              bool aligned = false) {
    std::mt19937 rng(seed);
    const uint32_t mask = oneByte ? 0xFFu : 0xFFFFFFFFu;
    std::mt19937 ends(seed + 1);
    Page page;
    for (int y = 0; y < height; ++y) {
        SourceLine line;
        ends.seed(seed + 1);
        for (int x = 0; x < width;) {
            const int length = std::min(width - x, 1 + int((aligned ? ends() : rng()) % 120));
            if (aligned) {
                std::vector<uint32_t> px(static_cast<size_t>(length));
                for (uint32_t& v : px) {
                    v = uint32_t(rng() % values) * 0x01030507u & mask;
                }
                line.push_back(Raster(x, px, rng() % 3 == 0 ? 3 : 2));
            } else if (rng() % 6 == 0) {
                line.push_back(Solid(x, x + length - 1, uint32_t(rng() % values) * 0x01030507u & mask,
                                     int(rng() % 2)));
            } else {
                std::vector<uint32_t> px(static_cast<size_t>(length));
                for (uint32_t& v : px) {
                    v = uint32_t(rng() % values) * 0x01030507u & mask;
                }
                line.push_back(Raster(x, px, 2));
            }
            x += length;
        }
        page.push_back(line);
    }
    return page;
}

// Raster lines of runs: pieces of 1 to 40 pixels of one of three values,
// and every other line the line above shifted by up to two pixels either way
// with a few pixels changed, cut into raster spans of 50 to 199 pixels; so
// runs of every candidate start anywhere and many pass 16 pixels.
Page RunPage(int width, int height, uint32_t seed, bool oneByte) {
    std::mt19937 rng(seed);
    const uint32_t mask = oneByte ? 0xFFu : 0xFFFFFFFFu;
    std::vector<uint32_t> above(static_cast<size_t>(width), 0);
    Page page;
    for (int y = 0; y < height; ++y) {
        std::vector<uint32_t> row(static_cast<size_t>(width));
        if (y % 2 == 1) {
            const int shift = int(rng() % 5) - 2;
            for (int x = 0; x < width; ++x) {
                const int from = std::clamp(x + shift, 0, width - 1);
                row[size_t(x)] = rng() % 23 == 0 ? uint32_t(rng() % 3) * 0x01030507u & mask
                                                 : above[size_t(from)];
            }
        } else {
            for (int x = 0; x < width;) {
                const int length = std::min(width - x, 1 + int(rng() % 40));
                const uint32_t v = uint32_t(rng() % 3) * 0x01030507u & mask;
                std::fill(row.begin() + x, row.begin() + x + length, v);
                x += length;
            }
        }
        above = row;
        SourceLine line;
        for (int x = 0; x < width;) {
            const int length = std::min(width - x, 50 + int(rng() % 150));
            line.push_back(
                Raster(x, std::vector<uint32_t>(row.begin() + x, row.begin() + x + length), 2));
            x += length;
        }
        page.push_back(line);
    }
    return page;
}

// Raster lines of one long solid stretch, carried from line to line, broken
// on every fourth line by a few pixels whose every channel differs from the
// left one by 80 or more: a pending run of hundreds of pixels meets a
// literal of the longest codes, so the two codes together pass one write's
// 56 bits.
Page LongRunThenLoudPage(int width, int height, uint32_t seed, bool oneByte) {
    std::mt19937 rng(seed);
    const uint32_t mask = oneByte ? 0xFFu : 0xFFFFFFFFu;
    const uint32_t solid = 0x40404040u & mask;
    Page page;
    for (int y = 0; y < height; ++y) {
        std::vector<uint32_t> row(static_cast<size_t>(width), solid);
        const int from = int(rng() % uint32_t(width - 20));
        const int loud = y % 4 == 3 ? 1 + int(rng() % 12) : 0; // runs of 900 pixels and more
        uint32_t v = solid;
        for (int x = from; x < from + loud; ++x) {
            uint32_t next = 0;
            for (int c = 0; c < 4; ++c) {
                const uint32_t byte = (v >> (8 * c)) & 0xFF;
                next |= ((byte + 80 + rng() % 49) & 0xFF) << (8 * c);
            }
            v = next & mask;
            row[size_t(x)] = v;
        }
        SourceLine line;
        line.push_back(Raster(0, row, 2));
        page.push_back(line);
    }
    return page;
}

TEST_F(Kt40Stage, StepsInPlaceCodeAsTheMembersThroughPointers) {
    const int width = 301, height = 14;
    for (const TypeCase& c : kTypeCases) {
        const bool oneByte = c.type == 0;
        const Page pages[] = {SpanPage(width, height, c.type + 3, oneByte, 3),
                              SpanPage(width, height, c.type + 5, oneByte, 9),
                              SpanPage(width, height, c.type + 9, oneByte, 2, true),
                              SpanPage(width, height, c.type + 11, oneByte, 5, true),
                              SpanPage(width, height, c.type + 7, oneByte, 0xFFFFFFFFu),
                              RandomPage(width, height, c.type * 5 + 2, oneByte, true),
                              RunPage(width, height, c.type + 13, oneByte),
                              LongRunThenLoudPage(width, height, c.type + 17, oneByte)};
        Table some = kt40_test::LosslessTable();
        Table someAbove = kt40_test::LosslessTable();
        for (ES_KT40StrategyEntry& entry : some.entries) {
            entry.sets[0].fifthDistance = 3;
            entry.sets[0].stepB = 0x15;
            entry.sets[0].stepC = 0x0B;
        }
        for (ES_KT40StrategyEntry& entry : someAbove.entries) {
            entry.sets[0].stepB = 0x19;
            entry.sets[0].stepC = 0x0D;
        }
        const Table tables[] = {kt40_test::LosslessTable(), some, someAbove};
        for (size_t n = 0; n < std::size(pages) * std::size(tables); ++n) {
            const Table& table = tables[n % std::size(tables)];
            const Page& page = pages[n / std::size(tables)];
            for (int32_t s = 0; s < 2; ++s) {
                SCOPED_TRACE(testing::Message()
                             << "type " << c.type << " page " << n / std::size(tables) << " table "
                             << n % std::size(tables) << " strategy " << s);
                Rig general(pool_, width, c.format, c.word, OnlyStrategy(s), table);
                ASSERT_NE(general.Stage(), nullptr);
                ASSERT_EQ(general.Begin(height), 0);
                ES_KT40Encoder* e = general.Encoder();
                gStrictMember = e->strictMatch;
                gDiffMember = e->diff;
                e->strictMatch = StrictThroughPointer;
                e->diff = DiffThroughPointer;
                for (const SourceLine& l : page) {
                    ASSERT_GE(general.Put(l), 0);
                }
                ASSERT_GT(general.End(), 0);
                const std::vector<uint8_t> want = kt40_test::Committed();

                // In place, in the window loops' AVX2 form where the host has
                // it and in their SSE2 form.
                for (const bool wide : {true, false}) {
                    ES_KT40_UseWideVectors(wide);
                    Rig inPlace(pool_, width, c.format, c.word, OnlyStrategy(s), table);
                    ASSERT_NE(inPlace.Stage(), nullptr);
                    ASSERT_GT(inPlace.Page(page), 0);
                    EXPECT_EQ(kt40_test::Committed(), want) << "wide " << wide;
                }
                ES_KT40_UseWideVectors(true);
            }
        }
    }
}

TEST_F(Kt40Stage, LossyStrategiesStayWithinTheirCap) {
    const int width = 73, height = 19;
    for (const TypeCase& c : kTypeCases) {
        const Page page = RandomPage(width, height, c.type + 100, c.type == 0, true);
        for (const int32_t tolerance : {120, 900}) {
            const int cap = ES_KT40ToleranceDefault(tolerance, 0, nullptr);
            for (const int32_t s : {1, 2}) {
                Table table = kt40_test::LosslessTable();
                table.entries[s].sets[0].tolerance = tolerance;
                // The span shortcut on: the image-reduction step must not
                // trust it over a reduced line.
                table.entries[s].sets[0].stepB = 0x8000001F;
                Rig rig(pool_, width, c.format, c.word, OnlyStrategy(s), table);
                ASSERT_GT(rig.Page(page), 0) << "type " << c.type << " strategy " << s;
                // An image pixel that takes a candidate's coded channels but
                // keeps another byte is still written literally, with the
                // neighbours' diffused error on top: twice the cap.
                EXPECT_EQ(Mismatches(c.type, width, page, s == 1 ? 2 * cap : cap), 0)
                    << "strategy " << s << " tolerance " << tolerance;
            }
        }
    }
}

// Full raster with four sets of rising tolerance and a line target of a
// quarter of the raw line: noisy lines are coded again under the next sets.
Table RetryTable() {
    Table table = kt40_test::LosslessTable();
    table.entries[2].lineRatio = 4.0f;
    table.entries[2].setCount = 4;
    const int32_t tolerances[4] = {0, 240, 900, 1800};
    for (int i = 0; i < 4; ++i) {
        table.entries[2].sets[i].tolerance = tolerances[i];
    }
    return table;
}

TEST_F(Kt40Stage, LinesOverTheirTargetAreCodedAgainWithoutTheirFirstCode) {
    // Only the last attempt of a line stays in the page.
    enginetest::LogCapture log;
    const Table table = RetryTable();
    const Page page = RandomPage(64, 16, 21, false);
    Rig rig(pool_, 64, kExtraLast, 0, int32_t(0x22000000u), table);
    ASSERT_GT(rig.Page(page), 0);
    EXPECT_GT(Count(log, "Fail, KT40-FullRaster(0,0,1)"), 0); // reported after the last retry
    EXPECT_EQ(Mismatches(4, 64, page, ES_KT40ToleranceDefault(1800, 0, nullptr)), 0);
    EXPECT_EQ(rig.LinesOut(), 0);
}

// The same retries through stream buffers that fill up every few lines:
// a retry winds the stream back to where its line began, so no attempt
// may flush the buffer under it, and the page keeps only the last
// attempt of each line wherever the flushes fall.
TEST_F(Kt40Stage, LinesCodedAgainKeepOnlyTheirLastCodeAcrossStreamFlushes) {
    const Table table = RetryTable();
    const Page page = RandomPage(64, 16, 21, false);
    // The line's reserve (64 pixels of 4 bytes) and a little more, up to
    // several lines' worth.
    for (int32_t streamBytes = 1100; streamBytes <= 3000; streamBytes += 97) {
        SCOPED_TRACE(testing::Message() << "stream buffer " << streamBytes);
        Rig rig(pool_, 64, kExtraLast, 0, int32_t(0x22000000u), table, 8, streamBytes);
        const int bytes = rig.Page(page);
        ASSERT_GT(bytes, 0);
        EXPECT_EQ(size_t(bytes), kt40_test::Committed().size());
        EXPECT_EQ(Mismatches(4, 64, page, ES_KT40ToleranceDefault(1800, 0, nullptr)), 0);
        EXPECT_EQ(rig.LinesOut(), 0);
    }
}

TEST_F(Kt40Stage, FifthDistanceComesFromTheSetThroughTheCoderClamp) {
    const Page page = RandomPage(50, 12, 5, false);
    for (const int32_t fifth : {5, 99}) {
        Table table = kt40_test::LosslessTable();
        table.entries[0].sets[0].fifthDistance = fifth;
        Rig rig(pool_, 50, kExtraLast, 0, OnlyStrategy(0), table);
        ASSERT_GT(rig.Page(page), 0);
        const int used = fifth > ES_KT40_MAX_FIFTH ? ES_KT40_MAX_FIFTH : fifth;
        EXPECT_EQ(rig.Encoder()->coder.fifthDistance, used);
        EXPECT_EQ(Mismatches(4, 50, page, 0, used), 0);
    }
}

// --- strategy control --------------------------------------------------------------

// A table whose pages miss every target; set i of strategy s has tolerance
// 100 s + i so the reports name it.
Table MissingTable(const int32_t (&counts)[4]) {
    Table t = kt40_test::LosslessTable();
    for (int32_t s = 0; s < 4; ++s) {
        t.entries[s].pageRatio = 1e9f;
        t.entries[s].setCount = counts[s];
        for (int32_t i = 0; i < 8; ++i) {
            t.entries[s].sets[i].tolerance = 100 * s + i;
        }
    }
    return t;
}

std::string Expected(std::initializer_list<std::pair<const char*, int>> passes) {
    std::string s;
    for (const auto& p : passes) {
        s += std::string(p.first) + "(" + std::to_string(p.second) + ") fail ";
    }
    return s;
}

TEST_F(Kt40Stage, ModeWordAndTableOrderTheStrategiesAndSets) {
    const int32_t counts[4] = {3, 2, 1, 2};
    const Page page = RandomPage(40, 6, 9, false);
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t word;
        std::string passes;
        bool guarantee;
    };
    const Case cases[] = {
        {"mode 0, tag plane", 0, 8,
         Expected({{"KT40-OVRA", 0},
                   {"KT40-OVRA", 1},
                   {"KT40-OVRA", 2},
                   {"KT40-ImageReduction", 100},
                   {"KT40-ImageReduction", 101},
                   {"KT40-FullRaster", 200},
                   {"KT40-Disc40", 300},
                   {"KT40-Disc40", 301}}),
         true},
        {"mode 0, no tag plane: 0 then 2", 0, 0,
         Expected({{"KT40-OVRA", 0},
                   {"KT40-OVRA", 1},
                   {"KT40-OVRA", 2},
                   {"KT40-FullRaster", 200},
                   {"KT40-Disc40", 300},
                   {"KT40-Disc40", 301}}),
         true},
        {"last strategy 15: none above 3 is run", int32_t(0x0F000000u), 0,
         Expected({{"KT40-OVRA", 0},
                   {"KT40-OVRA", 1},
                   {"KT40-OVRA", 2},
                   {"KT40-FullRaster", 200},
                   {"KT40-Disc40", 300},
                   {"KT40-Disc40", 301}}),
         true},
        {"strategy 0 only", int32_t(0xFF000000u), 0,
         Expected({{"KT40-OVRA", 0}, {"KT40-OVRA", 1}, {"KT40-OVRA", 2}}), true},
        {"strategies 2 to 3, sets 1 to 7", int32_t(0x23100000u), 0,
         // Set 1 of strategy 2 although its count is 1: the first set is
         // only cut to the limit.
         Expected({{"KT40-FullRaster", 201}, {"KT40-Disc40", 301}}), true},
    };
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        Rig rig(pool_, 40, kExtraLast, c.word, c.mode, MissingTable(counts));
        ASSERT_NE(rig.Stage(), nullptr) << c.what;
        EXPECT_EQ(rig.Page(page), -1) << c.what;
        EXPECT_EQ(Describe(Reports(log)), c.passes) << c.what;
        EXPECT_EQ(Count(log, "Can't guarantee this page(0)\n"), c.guarantee ? 1 : 0) << c.what;
        EXPECT_EQ(Count(log, "Fatal Error"), 0) << c.what;
        EXPECT_EQ(rig.LinesOut(), 0) << c.what;
    }
}

TEST_F(Kt40Stage, ParameterSetLimits) {
    const Page page = RandomPage(30, 5, 3, false);
    struct Case {
        const char* what;
        int32_t count;
        int32_t mode;
        std::string passes;
    };
    const Case cases[] = {
        // Count 8 and last set 7: sets 0 to 6.
        {"count 8", 8, int32_t(0xFF000000u),
         Expected({{"KT40-OVRA", 0},
                   {"KT40-OVRA", 1},
                   {"KT40-OVRA", 2},
                   {"KT40-OVRA", 3},
                   {"KT40-OVRA", 4},
                   {"KT40-OVRA", 5},
                   {"KT40-OVRA", 6}})},
        // A first set at or above the limit: the set the limit names.
        {"first set 5, count 3", 3, int32_t(0xFF500000u), Expected({{"KT40-OVRA", 3}})},
        // A count below 1 counts as 1.
        {"count 0", 0, int32_t(0xFF000000u), Expected({{"KT40-OVRA", 0}})},
        {"count -4", -4, int32_t(0xFF000000u), Expected({{"KT40-OVRA", 0}})},
    };
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        const int32_t counts[4] = {c.count, 1, 1, 1};
        Rig rig(pool_, 30, kExtraLast, 0, c.mode, MissingTable(counts));
        const int r = rig.Page(page);
        EXPECT_EQ(Describe(Reports(log)), c.passes) << c.what;
        if (Reports(log).size() == 1) {
            // No strategy left after the first pass: its total, no guarantee
            // message.
            EXPECT_EQ(size_t(r), kt40_test::Committed().size()) << c.what;
            EXPECT_EQ(Count(log, "Can't guarantee"), 0) << c.what;
        } else {
            EXPECT_EQ(r, -1) << c.what;
        }
    }
}

TEST_F(Kt40Stage, APageThatFitsReportsOnceAndKeepsItsCode) {
    enginetest::LogCapture log;
    const Page page = RandomPage(44, 9, 12, false);
    Rig rig(pool_, 44, kExtraLast, 0, 0, kt40_test::LosslessTable());
    const int bytes = rig.Page(page);
    ASSERT_GT(bytes, 0);
    EXPECT_EQ(Describe(Reports(log)), "KT40-OVRA(0) ok ");
    EXPECT_EQ(
        Count(log, "EdgeSink : Page(0) OK, KT40-OVRA(0,0,1), " + std::to_string(bytes) + " byte("),
        1);
    EXPECT_EQ(Mismatches(4, 44, page, 0), 0);
    // The page number counts on.
    ASSERT_GT(rig.Page(page), 0);
    EXPECT_EQ(Count(log, "Page(1) OK"), 1);
}

TEST_F(Kt40Stage, ReencodeDecodesTheFirstPassInOrder) {
    // Strategy 0 misses the page target, strategy 2 codes the decoded first
    // pass losslessly: the page still decodes to its lines.
    Table table = kt40_test::LosslessTable();
    table.entries[0].pageRatio = 1e9f;
    for (const auto& [format, type] : {std::pair{kOneByte, 0u}, std::pair{kExtraLast, 4u},
                                       std::pair{kExtraFirst, 5u}, std::pair{kFour, 3u}}) {
        enginetest::LogCapture log;
        const Page page = RandomPage(52, 17, 40 + type, type == 0);
        Rig rig(pool_, 52, format, 0, 0, table);
        ASSERT_GT(rig.Page(page), 0) << type;
        EXPECT_EQ(Describe(Reports(log)), "KT40-OVRA(0) fail KT40-FullRaster(0) ok ");
        EXPECT_EQ(Mismatches(type, 52, page, 0), 0) << type;
        EXPECT_EQ(rig.LinesOut(), 0);
    }
}

TEST_F(Kt40Stage, AFirstPassTheDecoderCannotReadIsNotReencoded) {
    enginetest::LogCapture log;
    Table table = kt40_test::LosslessTable();
    table.entries[0].pageRatio = 1e9f;
    table.entries[0].sets[0].fifthDistance = 5; // the page decoder reads x + 2 above
    Rig rig(pool_, 30, kExtraLast, 0, 0, table);
    EXPECT_EQ(rig.Page(RandomPage(30, 4, 2, false)), -1);
    EXPECT_EQ(Count(log, "Can't guarantee this page(0)\n"), 1);
    EXPECT_EQ(Reports(log).size(), 1u);
    EXPECT_EQ(rig.LinesOut(), 0);
}

// --- targets ----------------------------------------------------------------------------

TEST_F(Kt40Stage, TargetsFromTheRatios) {
    Table table = kt40_test::LosslessTable();
    table.entries[0].lineRatio = 3.0f;
    table.entries[0].pageRatio = 7.0f;
    Rig rig(pool_, 100, kExtraLast, 8, 0, table);
    ASSERT_EQ(rig.Begin(9), 0);
    const ES_KT40Encoder* e = rig.Encoder();
    EXPECT_EQ(e->lineTarget, 166);     // 100 x 5 / 3
    EXPECT_EQ(e->pageTarget, 642);     // 9 x 100 x 5 / 7
    EXPECT_EQ(e->outputReserve, 1000); // 2 x 100 x 5
    rig.Stage()->EndPage(rig.Stage(), 0);
    EXPECT_EQ(rig.LinesOut(), 0);

    struct Case {
        float line, page;
        bool refused;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.0f, 1.0f, true},
                          {1.0f, -2.0f, true},
                          {std::nanf(""), 1.0f, true},
                          {1.0f, inf, true},
                          {1e-30f, 1e-30f, false}};
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        table.entries[0].lineRatio = c.line;
        table.entries[0].pageRatio = c.page;
        Rig r(pool_, 100, kExtraLast, 0, 0, table);
        EXPECT_EQ(r.Begin(9), c.refused ? -1 : 0) << c.line << " " << c.page;
        EXPECT_EQ(log.HasFatal(kModule, 521), c.refused);
        if (!c.refused) {
            EXPECT_EQ(r.Encoder()->lineTarget, std::numeric_limits<int32_t>::max());
            EXPECT_EQ(r.Encoder()->pageTarget, std::numeric_limits<int32_t>::max());
        }
        r.Stage()->EndPage(r.Stage(), 0);
        EXPECT_EQ(r.LinesOut(), 0);
    }
}

// --- refusals -------------------------------------------------------------------------------

TEST_F(Kt40Stage, CreationRefusesModeWordsAndDepths) {
    const ES_StageInfo info = {0, 0, 4, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 16, 1, 4, &info);
    ES_Stream* stream = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 4096, 4, nullptr, pool_);
    struct Case {
        int32_t mode;
        uint32_t front, back;
        int line;
    };
    const Case cases[] = {{int32_t(0xF0000000u), 0, 0, 250}, // first 15, last 0 (3)
                          {int32_t(0x40000000u), 0, 0, 250},
                          {int32_t(0x00320000u), 0, 0, 257}, // first set above the last
                          {int32_t(0x00080000u), 0, 0, 257}, // last set 8
                          {1, 0, 0, 264},
                          {0, 255, 0, 275}, // the default block's word
                          {0, 8, 0x0104, 281}};
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        EXPECT_EQ(ES_KT40Encoder_Create(c.mode, 8, c.front, &kExtraLast, 8, c.back, &kExtraLast,
                                        store, stream, 0, pool_),
                  nullptr);
        EXPECT_TRUE(log.HasFatal(kModule, c.line)) << std::hex << c.mode;
    }
    // Both strategy fields 15 read as 0 and 0, both set fields 15 as 0 and 0.
    ES_Stage* s = ES_KT40Encoder_Create(int32_t(0xFFFF0000u), 8, 0x01000008, &kExtraLast, 8, 0,
                                        &kExtraLast, ES_BandStore_AddRef(store), stream, 0, pool_);
    ASSERT_NE(s, nullptr);
    const ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    EXPECT_EQ(e->firstStrategy, 0);
    EXPECT_EQ(e->lastStrategy, 0);
    EXPECT_EQ(e->firstSet, 0);
    EXPECT_EQ(e->lastSet, 0);
    EXPECT_EQ(e->horizontalResolution, -1);
    ES_KT40Encoder_SetHostArgs(s, 600, 1200);
    EXPECT_EQ(e->verticalResolution, 1200);
    s->Destroy(s);
    EXPECT_EQ(store->refCount, 1);
    stream->Destroy(stream);
    ES_BandStore_Release(store);
}

TEST_F(Kt40Stage, RasterStartRefusals) {
    struct Case {
        ES_PixelFormat set, raster;
        uint32_t word;
        int result;
        std::string module;
        int line;
    };
    const std::string diff = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_Diff";
    const Case cases[] = {
        {kOneByte, kOneByte, 8, 1, kModule, 457},
        {kExtraLast, {2, 4, 3, 1}, 0, -1, kModule, 478},
        {kFour, kFour, 8, 1, kModule, 498},
        {{5, 4, 0, 0}, kFour, 0, -1, kModule, 505},
        // Component counts the kinds cannot take, and a raster unlike the set.
        {{0, 4, 0, 0}, kOneByte, 0, -1, kModule, 513},
        {{4, 3, 0, 0}, kFour, 0, -1, kModule, 513},
        {kExtraLast, {2, 3, 2, 1}, 0, -1, kModule, 513},
        {kOneByte, kExtraLast, 0, -1, kModule, 513},
        // No difference tool for a tag plane in component order 3.
        {kExtraLast, {2, 4, 3, 1}, 8, -1, diff, 542},
    };
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        const ES_StageInfo info = {0, 0, 4, 0, 32, 3, 1, 1};
        ES_BandStore* store = ES_BandStore_Create(pool_, 16, 1, 4, &info);
        ES_Stream* stream = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 4096, 4, nullptr, pool_);
        ES_SetStreamSlots(stream, ES_STREAM_SPOOL_READBACK);
        ES_Stage* s =
            ES_KT40Encoder_Create(0, 8, c.word, &c.set, 8, c.word, &c.set, store, stream, 0, pool_);
        ASSERT_NE(s, nullptr);
        ES_KT40Encoder_SetSlots(s, nullptr);
        EXPECT_EQ(s->StartRaster(s, 16, 2, &c.raster), -1); // no page started
        stream->Open(stream, nullptr, 0, ES_STREAM_WRITING, 0);
        s->StartPage(s, 1, nullptr);
        EXPECT_EQ(s->StartRaster(s, 16, 2, &c.raster), c.result) << c.line;
        EXPECT_TRUE(log.HasFatal(c.module, c.line)) << c.line;
        s->EndPage(s, 0);
        s->Destroy(s);
        stream->Destroy(stream);
    }
    // A page without its strategy table.
    enginetest::LogCapture log;
    const ES_StageInfo info = {0, 0, 4, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 16, 1, 4, &info);
    ES_Stream* stream = ES_CreateStream(ES_STREAM_SPOOL_READBACK, 4096, 4, nullptr, pool_);
    ES_SetStreamSlots(stream, ES_STREAM_SPOOL_READBACK);
    ES_Stage* s = ES_KT40Encoder_Create(0, 8, 0, &kFour, 8, 0, &kFour, ES_BandStore_AddRef(store),
                                        stream, 0, pool_);
    ES_KT40Encoder_SetSlots(s, nullptr);
    stream->Open(stream, nullptr, 0, ES_STREAM_WRITING, 0);
    s->StartPage(s, 0, nullptr);
    EXPECT_EQ(s->StartRaster(s, 16, 2, &kFour), -1);
    EXPECT_TRUE(log.HasFatal(kModule, 521));
    s->EndPage(s, 0);
    s->Destroy(s);
    stream->Destroy(stream);
    EXPECT_EQ(store->freeLineCount, store->lineCount);
    ES_BandStore_Release(store);
}

TEST_F(Kt40Stage, AStreamWithoutRoomForALineIsRefused) {
    enginetest::LogCapture log;
    // 64 bytes cannot hold a line of 40 pixels' worst case (2 x 40 x 4).
    Rig rig(pool_, 40, kExtraLast, 0, 0, kt40_test::LosslessTable(), 8, 64);
    EXPECT_EQ(rig.Begin(2), -1);
    EXPECT_TRUE(log.HasFatal(kModule, 526));
    rig.Stage()->EndPage(rig.Stage(), 0);
    EXPECT_EQ(rig.LinesOut(), 0);
}

TEST_F(Kt40Stage, AShortPageFailsAndGivesItsLinesBack) {
    Rig rig(pool_, 20, kExtraLast, 0, 0, kt40_test::LosslessTable());
    ASSERT_EQ(rig.Begin(3), 0);
    rig.Put({Solid(0, 19, 0x123456)});
    EXPECT_EQ(rig.End(), -1);
    EXPECT_EQ(rig.LinesOut(), 0);
    // Spans that do not tile the width are refused and the line given back.
    ASSERT_EQ(rig.Begin(1), 0);
    EXPECT_EQ(rig.Put({Solid(0, 9, 0x123456)}), -1);
    EXPECT_EQ(rig.End(), -1);
    EXPECT_EQ(rig.LinesOut(), 0);
    // The next page is whole again.
    EXPECT_GT(rig.Page({{Solid(0, 19, 0x123456)}}), 0);
}

// --- steps ----------------------------------------------------------------------------------

TEST_F(Kt40Stage, LinesEqualToTheLineAboveAddNoCode) {
    const SourceLine line = {Solid(0, 9, 0x11223344), Solid(10, 39, 0x55667788, 1)};
    Rig rig(pool_, 40, kExtraLast, 0, OnlyStrategy(0), kt40_test::LosslessTable());
    ASSERT_EQ(rig.Begin(6), 0);
    rig.Put(line);
    const ES_KT40Encoder* e = rig.Encoder();
    for (int y = 1; y < 6; ++y) {
        const int bytes = rig.Put(line);
        if (y >= 2) {
            // One run of candidate 1 that only grows.
            EXPECT_EQ(e->lastLineCodeBytes, 0) << y;
            EXPECT_EQ(bytes, e->coder.bitCount != 0 ? 1 : 0);
            EXPECT_EQ(e->coder.pendingRun, 40 * y);
            EXPECT_EQ(e->coder.mtf[0]->number, 1);
        }
    }
    ASSERT_GT(rig.End(), 0);
    EXPECT_EQ(Mismatches(4, 40, Page(6, line), 0), 0);
}

TEST_F(Kt40Stage, APendingRunOfTwiceTheLongestIsTwoCutRuns) {
    const int width = 20000;
    const SourceLine line = {Solid(0, 99, 0x10203040), Solid(100, width - 1, 0x50607080)};
    Rig rig(pool_, width, kExtraLast, 0, OnlyStrategy(0), kt40_test::LosslessTable(), 4);
    ASSERT_EQ(rig.Begin(3), 0);
    rig.Put(line);
    rig.Put(line); // a run of candidate 1 over the width: pending 20000, one cut
    ES_KT40Encoder* e = rig.Encoder();
    EXPECT_EQ(e->coder.pendingRun, width - ES_KT40_MAX_RUN);
    // Pending 14114 and a run of 20000 that continues it: 34114 = 2 x 17057.
    e->coder.pendingRun = 2 * ES_KT40_MAX_RUN - width;
    const int32_t row = e->coder.codeRow;
    rig.Put(line);
    EXPECT_EQ(e->coder.pendingRun, 0);
    EXPECT_EQ(e->coder.lastRun, 0);
    EXPECT_EQ(e->coder.modeIndex, 0);
    // The line's code: two runs of 17057 with mode 0, then at most a row switch.
    ES_KT40LineCoder expected{};
    uint8_t bytes[32] = {};
    expected.block = bytes;
    expected.codeRow = row;
    expected.bitAcc = e->saved.bitAcc;
    expected.bitCount = e->saved.bitCount;
    ES_KT40PutRun(&expected, 0, ES_KT40_MAX_RUN);
    ES_KT40PutRun(&expected, 0, ES_KT40_MAX_RUN);
    const uint8_t* written = rig.Encoder()->stream->buffer.cursor - e->lastLineCodeBytes;
    ASSERT_GE(e->lastLineCodeBytes, expected.blockPos);
    EXPECT_EQ(std::memcmp(written, bytes, size_t(expected.blockPos)), 0);
    rig.Stage()->EndPage(rig.Stage(), 0);
    EXPECT_EQ(rig.LinesOut(), 0);
}

TEST_F(Kt40Stage, EndOfDataAfterAByteAlignedLineIsOneByte) {
    // Eight literals of 5 bits (mode 10, difference +-1) end on a byte.
    SourceLine line;
    for (int x = 0; x < 8; ++x) {
        line.push_back(Solid(x, x, x % 2 == 0 ? 1 : 2));
    }
    Rig rig(pool_, 8, kOneByte, 0, OnlyStrategy(0), kt40_test::LosslessTable());
    ASSERT_EQ(rig.Page({line}), 6);
    EXPECT_EQ(kt40_test::Committed().back(), 0xFF);
    EXPECT_EQ(Mismatches(0, 8, {line}, 0), 0);
}

TEST_F(Kt40Stage, RunStopperDiffersFromFillAndLastPixels) {
    Rig rig(pool_, 24, kExtraLast, 0, OnlyStrategy(0), kt40_test::LosslessTable());
    ASSERT_EQ(rig.Begin(2), 0);
    rig.Put({Solid(0, 23, 0xFFFFFF40)}); // the reference: last pixel byte 0 0x40
    ES_KT40Encoder* e = rig.Encoder();
    ES_Line* line = ES_BandStore_GetLine(rig.Store());
    for (const uint32_t last : {0x00u, 0x20u, 0xE0u, 0xFFu}) {
        kt40_test::Fill(line, {Solid(0, 22, 0x01020304), Solid(23, 23, last)}, 4);
        line->edges[-1] = e->reference->edges[-1];
        const uint8_t stop = ES_KT40Encode_RunStopper(e, line);
        EXPECT_NE(stop & 0x80, e->coder.fillByte & 0x80);
        EXPECT_NE(stop & 0x40, 0x40 & 0x40) << "reference's last pixel";
        EXPECT_NE(stop & 0x20, last & 0x20);
        EXPECT_EQ(stop & 0x0F, 0);
    }
    ES_BandStore_ReleaseLine(rig.Store(), line);
    rig.Stage()->EndPage(rig.Stage(), 0);

    // With a fifth distance of 5 the stopper also differs in bit 4 from the
    // pixel five to the left of the line end, which a run of the fifth
    // candidate reaches there.
    Table table = kt40_test::LosslessTable();
    table.entries[0].sets[0].fifthDistance = 5;
    Rig fifth(pool_, 24, kExtraLast, 0, OnlyStrategy(0), table);
    ASSERT_EQ(fifth.Begin(2), 0);
    fifth.Put({Solid(0, 23, 0xFFFFFF40)});
    ES_KT40Encoder* f = fifth.Encoder();
    line = ES_BandStore_GetLine(fifth.Store());
    for (const uint32_t at : {0x00u, 0x10u}) {
        kt40_test::Fill(line, {Solid(0, 19, at), Solid(20, 23, 0x01)}, 4);
        line->edges[-1] = f->reference->edges[-1];
        EXPECT_NE(ES_KT40Encode_RunStopper(f, line) & 0x10, at & 0x10);
    }
    ES_BandStore_ReleaseLine(fifth.Store(), line);
    fifth.Stage()->EndPage(fifth.Stage(), 0);
    // Pages whose last pixels repeat at the fifth distance decode.
    Page page;
    for (int y = 0; y < 6; ++y) {
        SourceLine l;
        for (int x = 0; x < 24; x += 4) {
            l.push_back(Solid(x, x + 3, x % 8 == 0 ? 0x10 + uint32_t(y) : 0x90));
        }
        page.push_back(l);
    }
    ASSERT_GT(fifth.Page(page), 0);
    EXPECT_EQ(Mismatches(4, 24, page, 0, 5), 0);
}

// --- tools --------------------------------------------------------------------------------------

// Two lines of a band store with their margin spans, and a match context
// over them.
struct LinePair {
    ES_BandStore* store;
    ES_Line* current;
    ES_Line* reference;
    int32_t positions[5] = {0, 1, 2, 3, 4};
    ES_KT40Candidate candidates[5];
    ES_KT40Candidate* list[5];
    LinePair(SYS_OutputMemory* pool, int width) {
        const ES_StageInfo info = {0, 0, 2, 0, 32, 3, 1, 1};
        store = ES_BandStore_Create(pool, width, 1, 4, &info);
        current = ES_BandStore_GetLine(store);
        reference = ES_BandStore_GetLine(store);
        for (int k = 0; k < 5; ++k) {
            candidates[k] = {k, 0};
            list[k] = &candidates[k];
        }
    }
    ~LinePair() { ES_BandStore_Release(store); }
    static void Margins(ES_Line* l, int width) {
        l->edges[-1] = {0, -32, -1, {}};
        std::memset(l->edges[-1].paint.colour, 0xFF, 4);
        l->edges[l->edgeCount] = {0, int16_t(width), int16_t(width + 2), {}};
        std::memset(l->edges[l->edgeCount].paint.colour, 0xFF, 4);
    }
    void Set(const SourceLine& cur, const SourceLine& ref, int width) {
        kt40_test::Fill(current, cur, 4);
        kt40_test::Fill(reference, ref, 4);
        Margins(current, width);
        Margins(reference, width);
    }
    int32_t Match(int x, int width, int32_t* index, ES_KT40Neighbourhood* around,
                  int32_t fifth = 1, uint32_t mask = 0x1F) {
        ES_KT40MatchContext m = {fifth,
                                 mask,
                                 list,
                                 positions,
                                 ES_KT40SpanAtX(current, x),
                                 current->pixels,
                                 ES_KT40SpanAtX(reference, x),
                                 reference->pixels,
                                 width};
        return ES_KT40Encode_StrictMatch32(x, &m, index, around);
    }
    static ES_Edge* ES_KT40SpanAtX(ES_Line* l, int x) {
        ES_Edge* s = l->edges;
        while (x > s->x1) {
            ++s;
        }
        return s;
    }
};

TEST_F(Kt40Stage, StrictMatchPrefersTheFrontCandidateAndComparesKinds) {
    LinePair pair(pool_, 16);
    ES_KT40Neighbourhood around{};
    int32_t index = -1;
    // x = 4: the left pixel and the pixel above both start runs of 4.
    pair.Set({Solid(0, 3, 0x77), Solid(4, 7, 0x77), Solid(8, 15, 0x99)},
             {Solid(0, 3, 0x11), Solid(4, 7, 0x77), Solid(8, 15, 0x11)}, 16);
    EXPECT_EQ(pair.Match(4, 16, &index, &around), 4);
    EXPECT_EQ(index, 0); // candidate 0 at the front
    pair.positions[0] = 1;
    pair.positions[1] = 0; // candidate 1 at the front
    EXPECT_EQ(pair.Match(4, 16, &index, &around), 4);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pair.positions[1], index);
    pair.positions[0] = 0;
    pair.positions[1] = 1;

    // A solid span over a raster span of the same colour: no run above.
    pair.Set({Solid(0, 7, 0x11), Solid(8, 15, 0x55)},
             {Raster(0, std::vector<uint32_t>(16, 0x55), 0)}, 16);
    EXPECT_EQ(pair.Match(8, 16, &index, &around), 0);
    EXPECT_EQ(around.candidates[0][0], 0x11); // the left pixel is in the record
    // The same over a solid span: a run to the line end.
    pair.Set({Solid(0, 7, 0x11), Solid(8, 15, 0x55)}, {Solid(0, 15, 0x55)}, 16);
    EXPECT_EQ(pair.Match(8, 16, &index, &around), 8);
    EXPECT_EQ(index, 1);
    // Tags differ: no run.
    pair.Set({Solid(0, 7, 0x11), Solid(8, 15, 0x55, 1)}, {Solid(0, 15, 0x55)}, 16);
    EXPECT_EQ(pair.Match(8, 16, &index, &around), 0);
}

// The strict match against the rule written out here, at every position of
// random lines of raster and solid spans of few colours and two tags, for
// several candidate masks and fifth distances: a run exactly when a tried
// candidate (0 always, 1-4 by the mask) lies in a span of the same kind and
// tag and has the same pixel, and the neighbourhood holds every candidate's
// pixel and span flags whether it is tried or not.
TEST_F(Kt40Stage, StrictMatchFindsARunExactlyWhenATriedCandidateAgrees) {
    constexpr int kW = 64;
    LinePair pair(pool_, kW);
    std::mt19937 rng(59);
    const auto randomLine = [&]() {
        SourceLine l;
        for (int x = 0; x < kW;) {
            const int n = std::min(kW - x, 1 + int(rng() % 12));
            const int tag = rng() % 4 == 0 ? 0 : 2;
            if (rng() % 3 == 0) {
                l.push_back(Solid(x, x + n - 1, rng() % 3, tag));
            } else {
                std::vector<uint32_t> pixels(static_cast<size_t>(n));
                for (uint32_t& p : pixels) {
                    p = rng() % 3;
                }
                l.push_back(Raster(x, pixels, tag));
            }
            x += n;
        }
        return l;
    };
    // Value and span flags at x, the margins (white solid spans) included.
    struct At {
        uint32_t value;
        int32_t flags;
    };
    const auto at = [](const SourceLine& l, int x) {
        for (const kt40_test::Span& s : l) {
            if (x >= s.x0 && x <= s.x1) {
                const bool raster = !s.pixels.empty();
                return At{raster ? s.pixels[size_t(x - s.x0)] : s.colour,
                          s.tag | (raster ? ES_FLAG_RASTER : 0)};
            }
        }
        return At{0xFFFFFFFFu, 0};
    };
    for (int round = 0; round < 40; ++round) {
        const SourceLine cur = randomLine();
        const SourceLine ref = randomLine();
        pair.Set(cur, ref, kW);
        for (const int32_t fifth : {1, 3}) {
            for (const uint32_t mask : {0x1Fu, 0x0Bu, 0x14u, 0x00u}) {
                for (int x = 0; x < kW; ++x) {
                    SCOPED_TRACE(testing::Message() << "round " << round << " fifth " << fifth
                                                    << " mask " << mask << " x " << x);
                    const At self = at(cur, x);
                    const At want[5] = {at(cur, x - 1), at(ref, x), at(ref, x - 1),
                                        at(ref, x + 1),
                                        fifth == 1 ? at(ref, x + 2) : at(cur, x - fifth)};
                    bool run = false;
                    for (int k = 0; k < 5; ++k) {
                        run = run || ((k == 0 || (mask >> k & 1) != 0) &&
                                      want[k].flags == self.flags && want[k].value == self.value);
                    }
                    ES_KT40Neighbourhood around{};
                    int32_t index = -1;
                    ASSERT_EQ(pair.Match(x, kW, &index, &around, fifth, mask) > 0, run);
                    uint32_t pixel;
                    std::memcpy(&pixel, around.pixel, 4);
                    ASSERT_EQ(pixel, self.value);
                    ASSERT_EQ(around.flag, self.flags);
                    for (int k = 0; k < 5; ++k) {
                        uint32_t v;
                        std::memcpy(&v, around.candidates[k], 4);
                        ASSERT_EQ(v, want[k].value) << "candidate " << k;
                        ASSERT_EQ(around.candidateFlags[k], want[k].flags) << "candidate " << k;
                    }
                }
            }
        }
    }
}

// Every member on random neighbourhoods against the rule written out here:
// the nearest image candidate over the member's compared bytes (the earlier
// list position wins a tie) within the tolerance gives its copied bytes, the
// error of each byte and its list position, and 1 when the whole pixel now
// equals it. Candidates lie a few levels from the pixel, so ties and the
// tolerance's edge come up often.
TEST_F(Kt40Stage, ApproximateMatchMembersFollowTheRule) {
    struct Member {
        uint32_t type, features;
        int bytes, compareFirst, compareLast, copyFirst, copyLast;
    };
    const Member members[] = {
        {0, 0, 1, 0, 0, 0, 0},  {3, 0, 4, 0, 3, 0, 3},  {3, 1, 4, 0, 3, 0, 3},
        {3, 3, 4, 0, 3, 0, 3},  {4, 0, 4, 0, 2, 0, 2},  {4, 1, 4, 0, 3, 0, 2},
        {31, 3, 4, 0, 3, 0, 2}, {5, 0, 4, 1, 3, 1, 3},  {5, 1, 4, 1, 3, 1, 3},
        {55, 3, 4, 1, 3, 1, 3},
    };
    std::mt19937 rng(17);
    for (const Member& mb : members) {
        SCOPED_TRACE(testing::Message() << "type " << mb.type << " features " << mb.features);
        const ES_KT40ApproxMatchFn match = ES_KT40Encode_SelectApproxMatch(mb.type, mb.features);
        ASSERT_NE(match, nullptr);
        int found = 0;
        for (int round = 0; round < 3000; ++round) {
            uint8_t pixel[4], cand[5][4];
            for (uint8_t& b : pixel) {
                b = uint8_t(100 + rng() % 8);
            }
            ES_KT40Candidate candidates[5];
            ES_KT40Candidate* list[5];
            ES_KT40Neighbourhood around{};
            for (int k = 0; k < 5; ++k) {
                for (int i = 0; i < 4; ++i) {
                    cand[k][i] = uint8_t(pixel[i] + int(rng() % 9) - 4);
                }
                around.candidates[k] = cand[k];
                around.candidateFlags[k] = int32_t(rng() % 4) | (rng() % 2 ? ES_FLAG_RASTER : 0);
                candidates[k] = {k, 0};
            }
            std::shuffle(std::begin(candidates), std::end(candidates), rng);
            for (int k = 0; k < 5; ++k) {
                list[k] = &candidates[k];
            }
            const int32_t tolerance = int32_t(rng() % 6);
            // The rule.
            int best = tolerance + 1, chosen = -1;
            for (int k = 0; k < 5; ++k) {
                const int n = list[k]->number;
                if ((around.candidateFlags[n] & 3) != 2) {
                    continue;
                }
                int d = 0;
                for (int i = mb.compareFirst; i <= mb.compareLast; ++i) {
                    d = std::max(d, std::abs(int(cand[n][i]) - int(pixel[i])));
                }
                if (d < best) {
                    best = d, chosen = k;
                }
            }
            uint8_t want[4], wantError[4] = {9, 9, 9, 9};
            std::memcpy(want, pixel, 4);
            int wantResult = 0;
            if (chosen >= 0) {
                const int n = list[chosen]->number;
                for (int i = 0; i < mb.bytes; ++i) {
                    if (i >= mb.copyFirst && i <= mb.copyLast) {
                        want[i] = cand[n][i];
                    }
                    wantError[i] = uint8_t(pixel[i] - want[i]);
                }
                wantResult = std::memcmp(want, cand[n], size_t(mb.bytes)) == 0 ? 1 : 0;
                ++found;
            }
            uint8_t got[4], error[4] = {9, 9, 9, 9};
            std::memcpy(got, pixel, 4);
            around.pixel = got;
            int32_t index = -1;
            ASSERT_EQ(match(0, &around, error, list, &index, tolerance), wantResult) << round;
            ASSERT_EQ(std::memcmp(got, want, 4), 0) << round;
            ASSERT_EQ(std::memcmp(error, wantError, 4), 0) << round;
            if (chosen >= 0) {
                ASSERT_EQ(index, chosen) << round;
            }
        }
        EXPECT_GT(found, 500);
    }
}

TEST_F(Kt40Stage, ApproximateMatchTakesOnlyImageCandidates) {
    uint8_t pixel[4] = {100, 100, 100, 7};
    uint8_t near[4] = {101, 100, 100, 7};
    uint8_t far[4] = {104, 102, 100, 7};
    ES_KT40Candidate candidates[5];
    ES_KT40Candidate* list[5];
    for (int k = 0; k < 5; ++k) {
        candidates[k] = {k, 0};
        list[k] = &candidates[k];
    }
    ES_KT40Neighbourhood around{};
    around.pixel = pixel;
    around.flag = 2;
    for (int k = 0; k < 5; ++k) {
        around.candidates[k] = far;
        around.candidateFlags[k] = 0;
    }
    around.candidates[0] = near; // nearer, but not an image pixel
    around.candidateFlags[3] = ES_FLAG_RASTER | 2;
    for (const uint32_t features : {0u, 1u, 3u}) {
        uint8_t p[4];
        std::memcpy(p, pixel, 4);
        around.pixel = p;
        uint8_t error[4] = {9, 9, 9, 9};
        int32_t index = -1;
        const ES_KT40ApproxMatchFn match = ES_KT40Encode_SelectApproxMatch(4, features);
        ASSERT_NE(match, nullptr);
        EXPECT_EQ(match(0, &around, error, list, &index, 4), 1) << features;
        EXPECT_EQ(index, 3);
        EXPECT_EQ(std::memcmp(p, far, 4), 0);
        EXPECT_EQ(int8_t(error[0]), -4);
        EXPECT_EQ(int8_t(error[1]), -2);
        EXPECT_EQ(error[3], 0);
        // Outside the tolerance nothing changes.
        std::memcpy(p, pixel, 4);
        EXPECT_EQ(match(0, &around, error, list, &index, 3), 0);
        EXPECT_EQ(std::memcmp(p, pixel, 4), 0);
    }
    // Type 55: the tag byte (byte 0) differs, so the pixel takes bytes 1-3
    // and is still written literally.
    uint8_t tagged[4] = {0, 50, 60, 70};
    uint8_t other[4] = {255, 51, 60, 70};
    around.pixel = tagged;
    around.candidates[3] = other;
    uint8_t error[4] = {};
    int32_t index = -1;
    EXPECT_EQ(ES_KT40Encode_SelectApproxMatch(55, 0)(0, &around, error, list, &index, 2), 0);
    EXPECT_EQ(tagged[0], 0);
    EXPECT_EQ(tagged[1], 51);
    EXPECT_EQ(int8_t(error[1]), -1);
    EXPECT_EQ(ES_KT40Encode_SelectApproxMatch(9, 3), nullptr);
}

TEST_F(Kt40Stage, MaemClampsAndSelectorsRefuseOtherTypes) {
    const int32_t offsets[4] = {-1, 4, 5, 7};
    uint8_t errors[16] = {};
    uint8_t* at = errors + 1; // the pixel's own error record
    for (const int32_t o : offsets) {
        at[o] = uint8_t(int8_t(40));
    }
    uint8_t pixel = 250;
    ES_KT40Encode_SelectMAEM(0, 0, pool_)(&pixel, at, offsets);
    EXPECT_EQ(pixel, 255);
    for (const int32_t o : offsets) {
        at[o] = uint8_t(int8_t(-40));
    }
    pixel = 10;
    ES_KT40Encode_SelectMAEM(0, 3, pool_)(&pixel, at, offsets);
    EXPECT_EQ(pixel, 0);
    enginetest::LogCapture log;
    EXPECT_EQ(ES_KT40Encode_SelectMAEM(9, 0, pool_), nullptr);
    EXPECT_TRUE(log.HasFatal("EdgeSink/Codec/Kite40/src/ES_KT40Encode_MAEM", 98));
    EXPECT_EQ(ES_KT40Encode_SelectLineEncoder(6, 0, pool_), nullptr);
    EXPECT_TRUE(log.HasFatal("EdgeSink/Codec/Kite40/src/ES_KT40Encode_EL_KT40", 719));
    const ES_PixelFormat bad = {7, 4, 0, 0};
    EXPECT_EQ(ES_KT40Encode_SelectStrictMatch(&bad, pool_), nullptr);
    EXPECT_TRUE(log.HasFatal("EdgeSink/Codec/Kite40/src/ES_KT40Encode_StrictMatch", 449));
}

} // namespace
