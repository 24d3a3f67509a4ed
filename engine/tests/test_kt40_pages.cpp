// KT40 pages through the engine's exports (EdgeSink type 0, encoder 2): the
// same job is rendered once through the lossless OVRA page-file road for
// the rendered lines, then coded by the KT40 encoder stage, whose pages the
// test-side KT40 decoder reads back: exactly without tolerance, within the
// parameter set's cap after a re-encode under image reduction or full
// raster, and equal to the test-side DS40 of the rendered lines after a
// Disc40 pass. Pages fit their budget or say that they cannot.
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "Kt40Rig.h"
#include "LogCapture.h"
#include "ds40_reference.h"
#include "kt40_decoder.h"
#include "win32/loader.h"

namespace {

using engine_test::DecodedPage;

// Draw uses fixed coordinates up to x 92 and y 38, so a smaller page would cut the picture.
constexpr int kWidth = 96;
constexpr int kHeight = 40;

// Fixture for comparing two roads. A test usually gets the expected pixels from Rendered, sets a
// strategy table, runs Job with the KT40 encoder and compares the decoded output with those
// pixels. That works because Draw gives the same picture for the same page number in every job.
class Kt40Pages : public engine_test::KrTest {
  protected:
    // The resource library stays loaded, so the tables the test sets live
    // through the engine's loads and unloads.
    void SetUp() override {
        KrTest::SetUp();
        resources_ = LoadLibraryW(u"VASTRPRM.DLL");
        ASSERT_NE(resources_, nullptr);
    }
    void TearDown() override {
        using ResetFn = void (*)();
        // Clears the tables set by the test so that the next one does not inherit them. It has to
        // run before FreeLibrary, as the function lives in the library being released.
        reinterpret_cast<ResetFn>(GetProcAddress(resources_, "RES_Test_Reset"))();
        FreeLibrary(resources_);
        // Base last, the reverse of SetUp.
        KrTest::TearDown();
    }
    // Replaces both sides' strategy tables.
    void SetTable(const kt40_test::Table& table) {
        using SetTableFn = void (*)(int32_t, const void*);
        auto set =
            reinterpret_cast<SetTableFn>(GetProcAddress(resources_, "RES_Test_SetKT40Table"));
        // A missing export gives a null pointer, which must not be called.
        ASSERT_NE(set, nullptr);
        set(0, &table);
        set(1, &table);
    }

    // Draws page p: coloured rectangles, speckles and a ramp.
    void Draw(int p) {
        // The assertions in here return from Draw alone; the job around it carries on, with the
        // failure already recorded.
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        const uint8_t colours[3][3] = {{200, 40, 10}, {30, 120, 220}, {90, 90, 90}};
        for (int i = 0; i < 3; ++i) {
            // The page number shifts the colour order, so mixed-up pages would not compare equal.
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, colours[(i + p) % 3]), 0);
            ASSERT_EQ(KR_DrawRectangle(handle, float(5 + 20 * i), float(3 + 4 * i),
                                       float(30 + 20 * i), float(20 + 5 * i), 1),
                      0);
        }
        // Speckles of random colours, and a ramp of near colours.
        std::mt19937 rng(uint32_t(p + 1));
        // The generator is seeded with the page number alone, which is what makes the rendering
        // job and the coding job draw alike. The order of the two rng() calls within one argument
        // list is left to the compiler, so the picture may differ between builds but not between
        // jobs of one build.
        for (int y = 24; y < 36; y += 3) {
            for (int x = 6; x < 44; x += 2) {
                const uint8_t c[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, c), 0);
                ASSERT_EQ(KR_DrawRectangle(handle, float(x), float(y), float(x + 1 + rng() % 3),
                                           float(y + 1 + rng() % 3), 1),
                          0);
            }
        }
        for (int x = 50; x < 92; ++x) {
            // The red value wraps around at 256: x = 50 starts at 210, and from x = 66 on, where
            // the sum is at least 258, it begins again near 0. This puts one hard edge into an
            // otherwise smooth ramp.
            const uint8_t c[3] = {uint8_t(60 + 3 * x + rng() % 3), uint8_t(200 - 2 * x),
                                  uint8_t(100 + rng() % 4)};
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, c), 0);
            ASSERT_EQ(KR_DrawRectangle(handle, float(x), 24, float(x + 1), 38, 1), 0);
        }
    }

    // Runs a job of `pages` pages with the given encoder and format set
    // depth word; false when a page fails to show.
    bool Job(uint32_t encoder, uint32_t depth, uint32_t layout, int pages,
             std::vector<int>* shown = nullptr, uint32_t sinkType = 0) {
        blocks->sink.edgeSinkType = sinkType;
        blocks->sink.encoderType = encoder;
        blocks->sink.layout = layout;
        // Both format sets get the same word, so the pixel type does not depend on which of them
        // is used.
        blocks->sink.formatSet1[1] = depth;
        blocks->sink.formatSet2[1] = depth;
        // False is returned when the engine, the job or a page cannot be started, and the test is
        // then expected to stop.
        if (Initialize() == nullptr || KR_StartJob(handle, 0) != 0) {
            return false;
        }
        for (int p = 0; p < pages; ++p) {
            // The last two numbers are the inclusive right and bottom pixel, hence the - 1.
            engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
            if (KR_StartPage(handle, &page.info, &blocks->output, &page.parameter) != 0) {
                return false;
            }
            Draw(p);
            // A failing ShowPage does not end the job. Its result just goes into `shown`, and the
            // page is still closed, so that the budget test can look at pages that did not fit.
            const int r = KR_ShowPage(handle);
            if (shown != nullptr) {
                shown->push_back(r);
            }
            KR_EndPage(handle, 0);
        }
        KR_EndJob(handle);
        KR_Finalize(handle);
        // The handle is no longer valid after Finalize. Clearing it lets the next Job of the same
        // test begin afresh.
        handle = nullptr;
        return true;
    }

    // The rendered pages, read back from the lossless OVRA road.
    std::vector<DecodedPage> Rendered(int pages) {
        std::vector<DecodedPage> out;
        // Encoder 1 is the lossless road. The file it writes is removed at the end, so it cannot
        // be taken for the output of the KT40 job that follows.
        EXPECT_TRUE(Job(1, 255, 0, pages));
        const int fd = ::open(Out().c_str(), O_RDONLY);
        int64_t offset = 0;
        for (int p = 0; p < pages; ++p) {
            DecodedPage page;
            int64_t next = 0;
            // Pages lie one after another without an index, so the decoder also reports where the
            // next one starts.
            EXPECT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &page, &next));
            out.push_back(page);
            offset = next;
        }
        ::close(fd);
        ::unlink(Out().c_str());
        return out;
    }

    HMODULE resources_ = nullptr;
};

// The KT40 pages of the output file: a 16-byte header each, then as many
// bytes of code as the formatter logged for the page.
std::vector<std::vector<uint8_t>> KT40Pages(const std::vector<uint8_t>& file,
                                            const enginetest::LogCapture& log) {
    // The second group is the byte count, which is the only source for a page's length: the
    // 16-byte header holds the width and height but no size.
    static const std::regex kSize(R"(Page\((\d+)\), OVRA, (\d+) byte)");
    std::vector<std::vector<uint8_t>> pages;
    size_t offset = 0;
    for (const std::string& m : log.Messages()) {
        std::smatch match;
        if (!std::regex_search(m, match, kSize)) {
            continue;
        }
        const size_t n = std::stoul(match[2]);
        // The length test comes first, so the tag is not read beyond the end of the file.
        if (offset + 16 + n > file.size() ||
            engine_test::BigEndian32(&file[offset]) != 0xC2C0CFBAu) {
            // Pages found so far are still returned, which is why callers check the number of
            // pages before they index into the list.
            ADD_FAILURE() << "no KT40 page at " << offset;
            break;
        }
        EXPECT_EQ(int(engine_test::BigEndian32(&file[offset + 4])), kWidth);
        EXPECT_EQ(int(engine_test::BigEndian32(&file[offset + 8])), kHeight);
        // The header is cut off here, since the decoder starts at the first byte of code.
        pages.emplace_back(file.begin() + int64_t(offset + 16),
                           file.begin() + int64_t(offset + 16 + n));
        offset += 16 + n;
    }
    // Catches bytes that belong to no logged page, at the end or in a file without pages.
    EXPECT_EQ(offset, file.size());
    return pages;
}

// Bytes of the decoded page further than `cap` from the expected rows
// (four bytes per pixel); the colour bytes of the element type only.
int Mismatches(uint32_t type, const std::vector<uint8_t>& code,
               const std::vector<ds40_test::Row>& expected, int cap) {
    kt40_test::Decoder decoder(int(type), kWidth);
    std::vector<kt40_test::Decoder::Line> lines;
    std::string error;
    if (!decoder.Decode(code, kHeight, &lines, &error)) {
        ADD_FAILURE() << error;
        // Not 0, so a page that cannot be decoded fails the caller's comparison too.
        return -1;
    }
    // Type 31 has a fourth byte that is not colour; it is left out of the comparison.
    const int colour = type == 31 ? 3 : kt40_test::WorkingBytes(type);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t v;
            std::memcpy(&v, expected[size_t(y)].data() + x * 4, 4);
            // Brings the rendered pixel into the byte order the coder works in, so that it can be
            // compared byte by byte with the decoded line.
            const auto want = kt40_test::Working(type, v, 0);
            for (int b = 0; b < colour; ++b) {
                // Decoded lines have 4 bytes per pixel whatever the type, so the step is x * 4
                // even when three are compared.
                const int got = lines[size_t(y)][size_t(x * 4 + b)];
                // The cap itself is still allowed: with cap 10 a difference of 10 passes and 11
                // counts. The counter goes up for each mismatch, as it stands after the &&, but
                // only the first three are printed.
                if (std::abs(got - int(want[size_t(b)])) > cap && wrong++ < 3) {
                    ADD_FAILURE() << "line " << y << " x " << x << " byte " << b << ": " << got
                                  << " for " << int(want[size_t(b)]);
                }
            }
        }
    }
    return wrong;
}

std::vector<ds40_test::Row> Rows(const DecodedPage& page) {
    std::vector<ds40_test::Row> rows;
    for (int y = 0; y < page.height; ++y) {
        ds40_test::Row r(size_t(page.width) * 4);
        for (int x = 0; x < page.width; ++x) {
            const uint32_t v = page.At(x, y);
            // Copied as a whole 32-bit value. Mismatches reads it back the same way, so the byte
            // order of the machine does not matter.
            std::memcpy(r.data() + x * 4, &v, 4);
        }
        rows.push_back(r);
    }
    return rows;
}

// The page reports of the log, "name(tolerance) ok|fail " each.
std::string Reports(const enginetest::LogCapture& log) {
    // Group 1 is the optional line part. It keeps its number when it is absent, so the result,
    // name and tolerance are always groups 2, 3 and 4.
    static const std::regex kPage(
        R"(Page\(\d+\)( line<\d+>)? (OK|Fail), ([A-Za-z0-9-]+)\((-?\d+),)");
    // Reports are joined in log order, so one string comparison checks which passes ran, in what
    // order and how each ended.
    std::string out;
    for (const std::string& m : log.Messages()) {
        std::smatch match;
        if (std::regex_search(m, match, kPage)) {
            out += std::string(match[3]) + "(" + std::string(match[4]) +
                   (match[2] == "OK" ? ") ok " : ") fail ");
        }
    }
    return out;
}

constexpr uint32_t kNoTags = 0;   // format set depth word: pixel type 4
constexpr uint32_t kTagPlane = 8; // pixel type 31

TEST_F(Kt40Pages, ZeroTolerancePagesDecodeToTheRenderedLines) {
    // Rendered once, before the table is set; both pixel types are compared with the same pages.
    const std::vector<DecodedPage> rendered = Rendered(2);
    SetTable(kt40_test::LosslessTable());
    for (const auto& [depth, type] : {std::pair{kNoTags, 4u}, std::pair{kTagPlane, 31u}}) {
        enginetest::LogCapture log;
        std::vector<int> shown;
        ASSERT_TRUE(Job(2, depth, 0, 2, &shown));
        EXPECT_EQ(shown, std::vector<int>({0, 0}));
        // One report for each page means that the first pass was accepted and no second encoding
        // ran.
        EXPECT_EQ(Reports(log), "KT40-OVRA(0) ok KT40-OVRA(0) ok ");
        const auto pages = KT40Pages(engine_test::ReadFile(Out()), log);
        ASSERT_EQ(pages.size(), 2u);
        for (size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(Mismatches(type, pages[p], Rows(rendered[p]), 0), 0) << "page " << p;
        }
        ::unlink(Out().c_str());
    }
    // The engine must not leave temporary files behind once the job is over.
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

TEST_F(Kt40Pages, ReencodesStayWithinTheirCap) {
    const std::vector<DecodedPage> rendered = Rendered(2);
    const int32_t tolerance = 480;
    // Index 0 has the largest entry of the tables checked in the line coder tests, so it bounds
    // the error of a colour byte. There 300 gives 10 and 600 gives 20.
    const int cap = ES_KT40ToleranceDefault(tolerance, 0, nullptr);
    kt40_test::Table table = kt40_test::LosslessTable();
    // A page has 96 * 40 * 4 = 15360 raw bytes. Divided by 1e9 the target is below one byte, which
    // no page can meet.
    table.entries[0].pageRatio = 1e9f; // the lossless first pass misses
    // Entry 1 serves image reduction and entry 2 full raster. Both get the tolerance, because the
    // pixel type decides which one runs: type 4 goes to full raster and type 31 to image
    // reduction.
    table.entries[1].sets[0].tolerance = tolerance;
    table.entries[2].sets[0].tolerance = tolerance;
    SetTable(table);
    struct Case {
        uint32_t depth, type;
        std::string reports;
    };
    const Case cases[] = {
        {kNoTags, 4, "KT40-OVRA(0) fail KT40-FullRaster(480) ok "},
        {kTagPlane, 31, "KT40-OVRA(0) fail KT40-ImageReduction(480) ok "},
    };
    for (const Case& c : cases) {
        enginetest::LogCapture log;
        std::vector<int> shown;
        ASSERT_TRUE(Job(2, c.depth, 0, 2, &shown));
        EXPECT_EQ(shown, std::vector<int>({0, 0}));
        // Both pages go through the same two passes, so the expected text appears twice.
        EXPECT_EQ(Reports(log), c.reports + c.reports);
        const auto pages = KT40Pages(engine_test::ReadFile(Out()), log);
        ASSERT_EQ(pages.size(), 2u);
        for (size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(Mismatches(c.type, pages[p], Rows(rendered[p]), cap), 0) << "page " << p;
        }
        ::unlink(Out().c_str());
    }
}

TEST_F(Kt40Pages, Disc40PassesMatchTheTestSideFilter) {
    const std::vector<DecodedPage> rendered = Rendered(1);
    struct Case {
        int d, e, tolerance;
    };
    // With tolerance 0 the decoded page must equal the filtered lines exactly; the last case adds
    // a tolerance on top of the filter.
    for (const Case& c : {Case{0, 2, 0}, Case{1, 3, 0}, Case{2, 4, 0}, Case{1, 5, 240}}) {
        kt40_test::Table table = kt40_test::LosslessTable();
        // The first pass and the full raster pass are both given a target they cannot reach, so
        // that the Disc40 entry, number 3, gets its turn.
        table.entries[0].pageRatio = 1e9f;
        table.entries[2].pageRatio = 1e9f;
        // The tolerance comes first, D and E last.
        table.entries[3].sets[0] = {c.tolerance, 0, 0x1F, 0x1F, c.d, c.e};
        SetTable(table);
        enginetest::LogCapture log;
        ASSERT_TRUE(Job(2, kNoTags, 0, 1));
        EXPECT_EQ(Reports(log), "KT40-OVRA(0) fail KT40-FullRaster(0) fail KT40-Disc40(" +
                                    std::to_string(c.tolerance) + ") ok ");
        const auto pages = KT40Pages(engine_test::ReadFile(Out()), log);
        ASSERT_EQ(pages.size(), 1u);
        std::vector<ds40_test::Row> expected = Rows(rendered[0]);
        // The filter changes the expected rows in place. The tolerance below is therefore measured
        // from the filtered lines and not from the rendered ones.
        ds40_test::FilterPage(expected, kWidth, c.e, 3, c.d);
        EXPECT_EQ(
            Mismatches(4, pages[0], expected, ES_KT40ToleranceDefault(c.tolerance, 0, nullptr)), 0)
            << "D " << c.d << " E " << c.e;
        ::unlink(Out().c_str());
    }
}

// The pass that coded page p, from its OK report: strategy name,
// tolerance, D and E; empty when the page has none.
struct Pass {
    std::string name;
    int tolerance = 0, d = 0, e = 0;
};
Pass PassOf(const enginetest::LogCapture& log, int p) {
    // The page number is part of the pattern, and only OK lines match, so passes that failed
    // earlier on the same page are skipped.
    const std::regex ok("Page\\(" + std::to_string(p) +
                        R"(\)( line<\d+>)? OK, ([A-Za-z0-9-]+)\((-?\d+),(-?\d+),(-?\d+)\))");
    for (const std::string& m : log.Messages()) {
        std::smatch match;
        if (std::regex_search(m, match, ok)) {
            return {match[2], std::stoi(match[3]), std::stoi(match[4]), std::stoi(match[5])};
        }
    }
    // The empty name with tolerance 0 makes the caller compare with the unfiltered lines exactly.
    return {};
}

TEST_F(Kt40Pages, PagesFitTheirBudgetOrSayTheyCannot) {
    const std::vector<DecodedPage> rendered = Rendered(2);
    const double raw = double(kWidth) * kHeight * 4;
    // Rising tolerances under full raster, flattening in growing blocks
    // under Disc40.
    kt40_test::Table table = kt40_test::LosslessTable();
    for (int s = 0; s < 4; ++s) {
        // Four sets are in use, so a pass that misses its target has others to go on to.
        table.entries[s].setCount = 4;
        for (int i = 0; i < 4; ++i) {
            // Tolerances 0, 120, 240 and 360; D stays 2 while E doubles through 2, 4, 8 and 16.
            table.entries[s].sets[i] = {120 * i, 0, 0x1F, 0x1F, 2, 2 << i};
        }
    }
    struct Case {
        double budget; // bytes
        bool fits;
    };
    for (const Case& c : {Case{300, true}, Case{12, false}}) {
        for (ES_KT40StrategyEntry& e : table.entries) {
            // The table holds a ratio and not a size: 15360 raw bytes with a budget of 300 give
            // about 51.2, and with 12 they give 1280.
            e.pageRatio = float(raw / c.budget);
        }
        SetTable(table);
        // Worked out again from the stored float and not taken from the budget. The float nearest
        // to 51.2 lies slightly above it, so the quotient is just under 300 and the target becomes
        // 299; 1280 is exact and gives 12.
        const int64_t target = int64_t(raw / double(table.entries[0].pageRatio));
        enginetest::LogCapture log;
        std::vector<int> shown;
        ASSERT_TRUE(Job(2, kNoTags, 0, 2, &shown));
        const auto pages = KT40Pages(engine_test::ReadFile(Out()), log);
        for (int p = 0; p < 2; ++p) {
            const bool cannot =
                log.Contains("Can't guarantee this page(" + std::to_string(p) + ")");
            // The message and a failed ShowPage go together: both appear for a page that misses
            // its budget, and neither for one that fits.
            EXPECT_EQ(cannot, !c.fits) << "page " << p;
            EXPECT_EQ(shown[size_t(p)] == 0, c.fits) << "page " << p;
        }
        EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty()); // no spool left behind
        if (!c.fits) {
            // Pages that did not fit leave nothing in the output. KT40Pages also fails if the file
            // holds stray bytes.
            EXPECT_TRUE(pages.empty());
            ::unlink(Out().c_str());
            // Nothing was coded, so there is no page to measure or decode.
            continue;
        }
        ASSERT_EQ(pages.size(), 2u);
        for (int p = 0; p < 2; ++p) {
            // The code alone is measured against the target, without the 16-byte header.
            EXPECT_LE(int64_t(pages[size_t(p)].size()), target) << "page " << p;
            // The pass that fitted decodes to what it coded.
            const Pass pass = PassOf(log, p);
            std::vector<ds40_test::Row> expected = Rows(rendered[size_t(p)]);
            if (pass.name == "KT40-Disc40") {
                // Which pass fits is up to the engine, so the expected lines follow the log: they
                // are filtered with the reported D and E when Disc40 won and stay as rendered
                // otherwise.
                ds40_test::FilterPage(expected, kWidth, pass.e, 3, pass.d);
            }
            EXPECT_EQ(Mismatches(4, pages[size_t(p)], expected,
                                 ES_KT40ToleranceDefault(pass.tolerance, 0, nullptr)),
                      0)
                << "page " << p << " " << pass.name;
        }
        ::unlink(Out().c_str());
    }
}

TEST_F(Kt40Pages, MelovWritesPagesAsRunsOfCodeBackToBack) {
    const std::vector<DecodedPage> rendered = Rendered(2);
    SetTable(kt40_test::LosslessTable());
    enginetest::LogCapture log;
    std::vector<int> shown;
    // This sink type writes no page headers, so KT40Pages cannot be used here.
    ASSERT_TRUE(Job(2, kNoTags, 0, 2, &shown, 0x2000));
    EXPECT_EQ(shown, std::vector<int>({0, 0}));
    // Each page's size from the encoder's report; nothing around the code.
    static const std::regex kOk(R"(Page\((\d)\) OK, KT40-OVRA\(0,0,1\), (\d+) byte)");
    std::vector<size_t> sizes;
    for (const std::string& m : log.Messages()) {
        std::smatch match;
        if (std::regex_search(m, match, kOk)) {
            // The sizes are kept in log order, which is also the page order used to cut the file
            // below.
            sizes.push_back(std::stoul(match[2]));
        }
    }
    ASSERT_EQ(sizes.size(), 2u);
    const std::vector<uint8_t> file = engine_test::ReadFile(Out());
    // An exact sum proves that there is no header, padding or trailer around the pages.
    ASSERT_EQ(file.size(), sizes[0] + sizes[1]);
    size_t at = 0;
    for (size_t p = 0; p < 2; ++p) {
        const std::vector<uint8_t> code(file.begin() + int64_t(at),
                                        file.begin() + int64_t(at + sizes[p]));
        EXPECT_EQ(Mismatches(4, code, Rows(rendered[p]), 0), 0) << "page " << p;
        // The next page begins directly where this one ends. A wrong size would move the start and
        // the second page would no longer decode to its lines.
        at += sizes[p];
    }
}

} // namespace
