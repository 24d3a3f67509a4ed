// The drawing state over the dispatch and the call layer, on the recording
// engine: what reaches the engine in printer mode (cache, integer or real
// form), the golden bytes of the recorded commands, printer-and-file mode,
// the closed modes, and the call layer's conversions and deferred images.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "graphics/engine/cmd.h"
#include "graphics/engine/eng_call.h"
#include "engine_fixture.h"

namespace vast::testing {
namespace {

// Fixture that gives each test a device with a job open and the engine set up. The stream and
// drawing state are taken from the device, so they are of use only until TearDown cleans up the
// job.
class DrawState : public EngineTest {
  protected:
    // A failed ASSERT here ends SetUp and GoogleTest skips the test body, yet TearDown still runs.
    // That is why the pointers start as null and TearDown checks p_ before the cleanup.
    void SetUp() override {
        EngineTest::SetUp();
        InstallEngine("recengine");
        p_ = Enable();
        ASSERT_NE(p_, nullptr);
        OpenJob(p_);
        ASSERT_EQ(eng_Setup(p_), 0);
        s_ = p_->stream;
        d_ = p_->drawState;
        ASSERT_NE(d_, nullptr);
    }
    void TearDown() override {
        if (p_) {
            job_Cleanup(p_);
        }
        EngineTest::TearDown();
    }
    // Starts a page with the setup, descriptor and block held in the engine context, then empties
    // the log, so that a test compares only the calls it makes itself.
    void OpenPage() {
        ENGINECTX* c = s_->engine;
        ASSERT_EQ(eng_StartPage(s_, c->pageSetup, c->outputDescriptor, c->pageBlock), 0);
        ClearLog();
    }
    // Records into the page store (mode 2) while f runs; the page's bytes.
    template <typename F> std::vector<BYTE> Stored(F f) {
        // The checks in this helper are EXPECT, since GoogleTest's ASSERT macros return without a
        // value and cannot be used in a function that returns one.
        EXPECT_EQ(store_Open(s_, 1, 116, 1), 0);
        EXPECT_EQ(store_BeginPage(s_, 1), 0);
        EXPECT_EQ(s_->mode, OUTMODE_STORE);
        f();
        EXPECT_EQ(store_EndPage(s_), 0);
        // The page is ended first and then selected by the number it was begun with; the reads
        // below take their bytes from the selected page.
        EXPECT_EQ(store_SelectPage(s_, 1), 0);
        std::vector<BYTE> bytes;
        BYTE buffer[4096];
        // Reads up to 4096 bytes at a time and appends just the n bytes returned. Zero or a
        // negative result ends the loop, so a failed read shows up as a page that is too short.
        for (int n; (n = store_ReadPageData(s_, sizeof buffer, buffer)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        EXPECT_EQ(store_Close(s_), 0);
        return bytes;
    }
    PDEV* p_ = nullptr;
    JOBSTREAM* s_ = nullptr;
    DRAWSTATE* d_ = nullptr;
};

// A FIX coordinate given in 1/16 pixel.
constexpr LONG Fix(LONG sixteenths) {
    // The value passes through unchanged; the function only marks the unit at the call. Fix(16) is
    // 1 pixel and Fix(17) is 17/16 = 1.0625.
    return sixteenths;
}

const BYTE kRed[3] = {0xFF, 0x00, 0x00};
const BYTE kBlue[3] = {0x00, 0x00, 0xFF};

// The expected log is in call order, so a line that is absent from it stands for a call the cache
// dropped. Calls that are dropped still return 0.
TEST_F(DrawState, PrinterModeSendsOnlyChangedAttributes) {
    OpenPage();
    const float dashes[2] = {4, 2};
    EXPECT_EQ(dst_SetLineWidth(d_, 1.5f), 0);
    EXPECT_EQ(dst_SetLineWidth(d_, 1.5f), 0);
    // 40000 is whole but above 32767, the largest signed 16-bit number, so it must arrive
    // undamaged whichever form carries it.
    EXPECT_EQ(dst_SetLineWidth(d_, 40000.0f), 0);
    EXPECT_EQ(dst_SetLineWidth(d_, 3.0f), 0);
    EXPECT_EQ(dst_SetMiterLimit(d_, 10.0f), 0);
    EXPECT_EQ(dst_SetMiterLimit(d_, 10.0f), 0);
    EXPECT_EQ(dst_SetMiterLimit(d_, 200.0f), 0);
    EXPECT_EQ(dst_SetLineCap(d_, 2), 0);
    EXPECT_EQ(dst_SetLineCap(d_, 2), 0);
    // A line type with a dash list is sent both times, even though nothing changed: its line is in
    // the log twice. The style without dashes below is cached, and its repeat is dropped.
    EXPECT_EQ(dst_SetLineType(d_, 6, 0, 2, dashes), 0);
    EXPECT_EQ(dst_SetLineType(d_, 6, 0, 2, dashes), 0);
    EXPECT_EQ(dst_SetLineType(d_, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(dst_SetLineType(d_, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(dst_SetSolidColor(d_, DST_TARGET_FILL, DST_SPACE_RGB, kRed), 0);
    EXPECT_EQ(dst_SetSolidColor(d_, DST_TARGET_FILL, DST_SPACE_RGB, kRed), 0);
    // Setting the background logs nothing by itself. It reaches the engine with the hatch that
    // follows, where blue is the second colour and the mode given here as 1 arrives as 2.
    EXPECT_EQ(dst_SetPatternBackground(d_, DST_TARGET_FILL, DST_SPACE_RGB, 1, kBlue), 0);
    // The hatch byte 0x15 is split for the engine: the high half, 1, goes before the colours and
    // the low half, 5, comes last.
    EXPECT_EQ(dst_SetHatchPattern(d_, 0, 0, DST_TARGET_FILL, DST_SPACE_RGB, 0x15, kRed), 0);
    // Red was the last solid colour sent, but the hatch has replaced it as the fill, so the colour
    // must go out again. Dropping it would leave the hatch in force.
    EXPECT_EQ(dst_SetSolidColor(d_, DST_TARGET_FILL, DST_SPACE_RGB, kRed), 0);
    // 16/16 and 32/16 are whole and give 1 2. The next call has x = 17/16, which must arrive as
    // 1.0625 and not be rounded to a whole pixel.
    EXPECT_EQ(dst_MovePoint(d_, Fix(16), Fix(32)), 0);
    EXPECT_EQ(dst_MovePoint(d_, Fix(17), Fix(32)), 0);
    EXPECT_EQ(dst_SetRopMode(d_, 2, 0xCC), 0);
    EXPECT_EQ(dst_SetRopMode(d_, 2, 0xCC), 0);
    // After the reset the width 3, which was the last one sent, counts as unknown and is sent
    // again.
    dst_ResetCache(d_);
    EXPECT_EQ(dst_SetLineWidth(d_, 3.0f), 0);
    EXPECT_EQ(Log(), "KR_SetLineWidth 1.5\n"
                     "KR_SetLineWidth 40000\n"
                     "KR_SetLineWidth 3\n"
                     "KR_SetMiterLimit 10\n"
                     "KR_SetMiterLimit 200\n"
                     "KR_SetLineCap 2\n"
                     "KR_SetLineType 6 0 2 4 2\n"
                     "KR_SetLineType 6 0 2 4 2\n"
                     "KR_SetLineType 0 0 0\n"
                     "KR_SetSolidColor 2 4 FF0000\n"
                     "KR_SetHatchPattern 0 0 2 4 4 1 FF0000 0000FF 2 5\n" // opaque: 2
                     "KR_SetSolidColor 2 4 FF0000\n"
                     "KR_MovePoint 1 2\n"
                     "KR_MovePoint 1.0625 2\n"
                     "KR_SetRopMode 2 204\n"
                     "KR_SetLineWidth 3\n");
}

TEST_F(DrawState, WithTheCacheOffEverythingIsSent) {
    OpenPage();
    // The call returns the former setting: 1 here, as the cache starts enabled, and 0 when it is
    // enabled again below.
    EXPECT_EQ(dst_EnableCache(d_, 0), 1u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dst_SetLineWidth(d_, 2.0f), 0);
        EXPECT_EQ(dst_SetFillMode(d_, 1), 0);
        EXPECT_EQ(dst_SetGraphicsMode(d_, 1, 0), 0);
    }
    EXPECT_EQ(Count("KR_SetLineWidth 2"), 2);
    EXPECT_EQ(Count("KR_SetFillMode 1"), 2);
    EXPECT_EQ(Count("KR_SetGraphicsMode 1 0"), 2);
    // The values sent were kept: with the cache back on nothing is resent.
    EXPECT_EQ(dst_EnableCache(d_, 1), 0u);
    ClearLog();
    EXPECT_EQ(dst_SetLineWidth(d_, 2.0f), 0);
    EXPECT_EQ(dst_SetFillMode(d_, 1), 0);
    EXPECT_EQ(Log(), "");
}

// Each cached attribute, set once, is dropped when set again alike and sent
// when set with exactly one of its fields changed: no field of the cache's
// record is ignored.
TEST_F(DrawState, EveryFieldOfACachedAttributeCounts) {
    OpenPage();
    const BYTE grey[1] = {0x80};
    const BYTE rgbGrey[3] = {0x80, 0x80, 0x80}; // packs as grey 0x80 does
    // The base pattern is consistent in itself: 2 by 2 pixels of 8 bits in one plane make 4 bytes.
    // Each case below alters one member of a fresh copy.
    struct Pattern {
        LONG x = 1, y = 2;
        BYTE target = 2, space = DST_SPACE_GREY, depth = 8;
        WORD width = 2, height = 2;
        BYTE planes = 1;
        DWORD size = 4;
        BYTE data[4] = {0x10, 0x20, 0x30, 0x40};
    };
    auto pattern = [&](const Pattern& t) {
        return dst_SetRasterPattern(d_, t.x, t.y, t.target, t.space, t.depth, t.width, t.height,
                                    t.planes, t.size, t.data);
    };
    // Index -1 gives the base matrix; 0 to 5 adds 1 to that element alone, so index 1 turns 0.5
    // into 1.5.
    auto axis = [&](int i) {
        float a[6] = {1, 0.5f, -0.5f, 1, 10, 20};
        if (i >= 0) {
            a[i] += 1;
        }
        return dst_SetAxis(d_, a);
    };
    struct Case {
        const char* field;
        std::function<int()> base, changed;
    };
    std::vector<Case> cases;
    const char* const axisNames[6] = {"axis m11", "axis m12", "axis m21",
                                      "axis m22", "axis dx",  "axis dy"};
    for (int i = 0; i < 6; ++i) {
        // The lambdas run after this loop has ended, so they must hold i by value; a reference to
        // it would dangle. The pattern cases below copy their change function for the same reason.
        cases.push_back({axisNames[i], [=] { return axis(-1); }, [=] { return axis(i); }});
    }
    cases.push_back({"line width", [&] { return dst_SetLineWidth(d_, 2); },
                     [&] { return dst_SetLineWidth(d_, 2.5f); }});
    cases.push_back({"miter limit", [&] { return dst_SetMiterLimit(d_, 10); },
                     [&] { return dst_SetMiterLimit(d_, 11); }});
    cases.push_back({"line cap", [&] { return dst_SetLineCap(d_, 1); },
                     [&] { return dst_SetLineCap(d_, 2); }});
    cases.push_back({"line join", [&] { return dst_SetLineJoin(d_, 1); },
                     [&] { return dst_SetLineJoin(d_, 2); }});
    cases.push_back({"stroke adjustment", [&] { return dst_AdjustStroke(d_, 0); },
                     [&] { return dst_AdjustStroke(d_, 1); }});
    cases.push_back({"fill mode", [&] { return dst_SetFillMode(d_, 1); },
                     [&] { return dst_SetFillMode(d_, 2); }});
    cases.push_back({"draw mode", [&] { return dst_SetDrawMode(d_, 1); },
                     [&] { return dst_SetDrawMode(d_, 2); }});
    cases.push_back({"line type", [&] { return dst_SetLineType(d_, 1, 0, 0, nullptr); },
                     [&] { return dst_SetLineType(d_, 2, 0, 0, nullptr); }});
    cases.push_back({"rop kind", [&] { return dst_SetRopMode(d_, 1, 0xCC); },
                     [&] { return dst_SetRopMode(d_, 2, 0xCC); }});
    cases.push_back({"rop value", [&] { return dst_SetRopMode(d_, 1, 0xCC); },
                     [&] { return dst_SetRopMode(d_, 1, 0xCD); }});
    cases.push_back({"colour target",
                     [&] { return dst_SetSolidColor(d_, 2, DST_SPACE_GREY, grey); },
                     [&] { return dst_SetSolidColor(d_, 1, DST_SPACE_GREY, grey); }});
    cases.push_back({"colour space",
                     [&] { return dst_SetSolidColor(d_, 2, DST_SPACE_GREY, grey); },
                     [&] { return dst_SetSolidColor(d_, 2, DST_SPACE_RGB, rgbGrey); }});
    cases.push_back({"colour value", [&] { return dst_SetSolidColor(d_, 2, DST_SPACE_RGB, kRed); },
                     [&] { return dst_SetSolidColor(d_, 2, DST_SPACE_RGB, kBlue); }});
    // Some changes no longer fit the other members, such as a size of 3 for 4 bytes of pixels.
    // That does not matter here, as only the arrival of the call is checked.
    const std::pair<const char*, std::function<void(Pattern&)>> patternFields[] = {
        {"pattern x", [](Pattern& t) { ++t.x; }},
        {"pattern y", [](Pattern& t) { ++t.y; }},
        {"pattern target", [](Pattern& t) { t.target = 1; }},
        {"pattern space", [](Pattern& t) { t.space = DST_SPACE_RGB; }},
        {"pattern depth", [](Pattern& t) { t.depth = 1; }},
        {"pattern width", [](Pattern& t) { t.width = 1; }},
        {"pattern height", [](Pattern& t) { t.height = 1; }},
        {"pattern planes", [](Pattern& t) { t.planes = 3; }},
        {"pattern size", [](Pattern& t) { t.size = 3; }},
        {"pattern data", [](Pattern& t) { t.data[3] = 0x41; }},
    };
    for (const auto& [field, change] : patternFields) {
        cases.push_back({field, [=] { return pattern(Pattern{}); },
                         [=] {
                             Pattern t;
                             change(t);
                             return pattern(t);
                         }});
    }
    cases.push_back({"graphics fill mode", [&] { return dst_SetGraphicsMode(d_, 1, 1); },
                     [&] { return dst_SetGraphicsMode(d_, 0, 1); }});
    cases.push_back({"graphics line mode", [&] { return dst_SetGraphicsMode(d_, 1, 1); },
                     [&] { return dst_SetGraphicsMode(d_, 1, 0); }});
    cases.push_back({"pattern resolution kind", [&] { return dst_SetPatternResolution(d_, 1, 300); },
                     [&] { return dst_SetPatternResolution(d_, 2, 300); }});
    cases.push_back({"pattern resolution", [&] { return dst_SetPatternResolution(d_, 1, 300); },
                     [&] { return dst_SetPatternResolution(d_, 1, 600); }});
    for (const Case& c : cases) {
        // The reset keeps one case from leaning on values left by the one before. The first base
        // call then fills the cache, the second must be dropped, and the log is cleared between
        // them so that it shows the second alone.
        dst_ResetCache(d_);
        ASSERT_EQ(c.base(), 0) << c.field;
        ClearLog();
        ASSERT_EQ(c.base(), 0) << c.field;
        EXPECT_EQ(Log(), "") << c.field << ": the same value again is dropped";
        c.changed(); // the recording engine may refuse it, but logs the call
        EXPECT_NE(Log(), "") << c.field << ": one field changed is sent";
    }
}

TEST_F(DrawState, StoreModeRecordsGoldenBytes) {
    const float axis[6] = {1, 0, 0, 1, 0, 0};
    const float dashes[1] = {2.5f};
    const BYTE grey[1] = {0x40};
    // The call that draws this takes no length, yet all 12 bytes are recorded. Bytes 4 to 7, read
    // as a little-endian number, hold 12, the size of the whole array.
    const BYTE glyph[12] = {1, 2, 3, 4, 12, 0, 0, 0, 0xA, 0xB, 0xC, 0xD};
    const BYTE rgb[3] = {0x10, 0x20, 0x30};
    const BYTE mask[2] = {0xF0, 0x0F};
    // Drops whatever the engine logged during SetUp, so that the empty log checked at the end
    // speaks for the recording alone.
    ClearLog();
    const std::vector<BYTE> bytes = Stored([&] {
        EXPECT_EQ(dst_SetAxis(d_, axis), 0);
        EXPECT_EQ(dst_SetSolidColor(d_, 2, DST_SPACE_RGB, rgb), 0);
        EXPECT_EQ(dst_SetSolidColor(d_, 1, DST_SPACE_GREY, grey), 0);
        EXPECT_EQ(dst_SetLineWidth(d_, 3.0f), 0);
        // 1.5 has no integer form and is recorded as a four-byte real, while the 3 before it takes
        // two bytes.
        EXPECT_EQ(dst_SetLineWidth(d_, 1.5f), 0);
        EXPECT_EQ(dst_SetMiterLimit(d_, 10.0f), 0);
        // 200 is recorded as a real although it would fit an unsigned byte; 10 goes in the
        // one-byte form.
        EXPECT_EQ(dst_SetMiterLimit(d_, 200.0f), 0);
        EXPECT_EQ(dst_SetLineType(d_, 1, 0, 0, nullptr), 0);
        EXPECT_EQ(dst_SetLineType(d_, 6, 0, 1, dashes), 0);
        EXPECT_EQ(dst_MovePoint(d_, 16, 32), 0);
        EXPECT_EQ(dst_MovePoint(d_, 17, 32), 0);
        // In pixels these are 16/16, -16/16, 32/16 and 48/16, that is (1, -1) and (2, 3). All are
        // whole, so the path takes the integer form, with -1 stored as FF FF.
        const LONG line[4] = {16, -16, 32, 48};
        EXPECT_EQ(dst_AddLinePath(d_, 2, line), 0);
        // One edge decides the form for all four: 40000 does not fit a signed 16-bit number, so 0,
        // 0 and 5 are recorded as reals too.
        EXPECT_EQ(dst_SetRectangleClip(d_, 0, 0, 40000, 5), 0);
        EXPECT_EQ(dst_DrawRectangle(d_, 1, 2, 3, 4), 0);
        // Writes no command of its own. The background is held back and recorded at the end of the
        // mask pattern, with the mode 2 given here turned into 1.
        EXPECT_EQ(dst_SetPatternBackground(d_, 2, DST_SPACE_GREY, 2, grey), 0);
        EXPECT_EQ(dst_SetMaskPattern(d_, 1, 2, 2, DST_SPACE_RGB, rgb, 8, 2, mask), 0);
        EXPECT_EQ(dst_SetGraphicsMode(d_, 1, 1), 0);
        EXPECT_EQ(dst_SetPatternResolution(d_, 1, 300), 0);
        EXPECT_EQ(dst_DrawDataFont(d_, 1.0f, 2.0f, 7, glyph), 0);
        EXPECT_EQ(dst_StartJob(d_, 2, 1, 1, 3, 0x45), 0);
        EXPECT_EQ(dst_ShowPage(d_), 0);
    });
    // Numbers longer than a byte are recorded with the high byte first, whatever the host's order:
    // 300 is 01 2C and the real 1.0 is 3F 80 00 00.
    const std::vector<BYTE> expected = {
        'A', 'a', 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,                                               // axis (1, 0, 0, 1, 0, 0)
        'A', 'M', 2, 4, 0x10, 0x20, 0x30,                // solid colour, RGB
        'A', 'M', 1, 3, 0x40,                            // solid colour, grey
        'A', 'D', 0, 3,                                  // width 3
        'A', 'd', 0x3F, 0xC0, 0, 0,                      // width 1.5
        'A', 'G', 10,                                    // miter limit 10
        'A', 'g', 0x43, 0x48, 0, 0,                      // miter limit 200
        'A', 'H', 1,                                     // a style alone
        'A', 'h', 6, 0, 0, 0, 0, 1, 0x40, 0x20, 0, 0,    // dash 2.5 from 0
        'B', 'B', 0, 1, 0, 2,                            // move to (1, 2)
        'B', 'b', 0x3F, 0x88, 0, 0, 0x40, 0, 0, 0,       // move to (1.0625, 2)
        'B', 'P', 0, 2, 0, 1, 0xFF, 0xFF, 0, 2, 0, 3,    // line to (1, -1), (2, 3)
        'A', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0x47, 0x1C, 0x40, 0, 0x40, 0xA0, 0, 0, // clip
        'C', 'G', 0, 1, 0, 2, 0, 3, 0, 4,                // rectangle
        'A', 'O', 0, 1, 0, 2, 2, 4, 0x10, 0x20, 0x30, 1, 0, 8, 0, 2, 0xF0, 0x0F, 1, 3,
        0x40,                                            // mask on a transparent (1) grey
        'F', 'F', 5,                                     // graphics mode (1, 1)
        'F', 'A', 1, 0x01, 0x2C,                         // pattern resolution 300
        'D', 'E', 0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 7, 1, 2, 3, 4, 12, 0, 0, 0, 0xA, 0xB,
        0xC, 0xD,                                        // glyph 7
        'E', 'A', 0x91, 0, 3, 0, 0x45,                   // job byte ((2*4)|1)*16|1
        'F', 'B',                                        // show page
    };
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(Log(), "") << "store mode calls no engine";
}

TEST_F(DrawState, PrinterAndFileModeCallsThenRecords) {
    OpenPage();
    DOC_INFO_1W info{const_cast<LPWSTR>(u"copy"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&info)), 0u);
    // The stream moves to the combined mode by opening the copy, as the next check shows. The
    // printer document has been started by then.
    ASSERT_EQ(strm_OpenCopyFile(s_, u"C:\\out.qmd"), 0);
    ASSERT_EQ(s_->mode, OUTMODE_PRINTER_FILE);
    const BYTE rgb[3] = {0x10, 0x20, 0x30};
    EXPECT_EQ(dst_SetSolidColor(d_, 2, DST_SPACE_RGB, rgb), 0);
    // The engine refuses a cap of 5: nothing is recorded, the cache keeps
    // its value.
    EXPECT_EQ(dst_SetLineCap(d_, 5), -1);
    EXPECT_EQ(dst_SetLineCap(d_, 1), 0);
    // The copy is closed before it is read back, so that the bytes still buffered for it are in
    // the file.
    ASSERT_EQ(strm_CloseCopyFile(s_), 0);
    EndDocPrinter(printer_);
    EXPECT_EQ(Log(), "KR_SetSolidColor 2 4 102030\nKR_SetLineCap 5 refused\nKR_SetLineCap 1\n");
    std::ifstream in(HostFile("c/out.qmd"), std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
    // The refused cap of 5 has left no bytes: the cap command stands here once, with the accepted
    // 1.
    const std::vector<BYTE> expected = {'A', 'M', 2, 4, 0x10, 0x20, 0x30, 'A', 'E', 1};
    EXPECT_EQ(bytes, expected);
}

TEST_F(DrawState, ClosedAndFileOnlyModesDoNothing) {
    OpenPage();
    for (WORD mode : {WORD(OUTMODE_CLOSED), WORD(OUTMODE_FILE_ONLY)}) {
        SCOPED_TRACE(mode);
        s_->mode = mode;
        // The fill level of the stream is compared around the calls, so the test also notices
        // bytes that were buffered but never logged. The calls themselves report success.
        const DWORD fill = s_->fill;
        EXPECT_EQ(dst_SetLineWidth(d_, 7.0f), 0);
        EXPECT_EQ(dst_InitPath(d_), 0);
        EXPECT_EQ(dst_DrawRectangle(d_, 0, 0, 1, 1), 0);
        EXPECT_EQ(s_->fill, fill);
        // Also keeps the passes apart: a width of 7 remembered from the first mode could otherwise
        // make the second look silent for the wrong reason.
        dst_ResetCache(d_);
    }
    // The mode was forced by hand, so it is put back before TearDown cleans up the job.
    s_->mode = OUTMODE_PRINTER;
    EXPECT_EQ(Log(), "");
}

TEST_F(DrawState, LongLinePathsGoInPiecesAndLongDashListsAreRefused) {
    OpenPage();
    std::vector<LONG> points(70000 * 2);
    for (size_t i = 0; i < points.size(); ++i) {
        // Multiples of 16, so every coordinate is a whole pixel from 0 to 999.
        points[i] = LONG(i % 1000) * 16;
    }
    // One call takes at most 65535 points, the largest 16-bit count, so 70000 points go as 65535
    // and then 70000 - 65535 = 4465.
    EXPECT_EQ(dst_AddLinePath(d_, 70000, points.data()), 0);
    EXPECT_EQ(Count("KR_AddLinePath 65535 "), 1);
    EXPECT_EQ(Count("KR_AddLinePath 4465 "), 1);
    ClearLog();
    std::vector<float> dashes(256, 1.0f);
    // 255 is the longest list, as the recorded command keeps the dash count in one byte. The
    // longer list is refused before it reaches the engine, so the count below finds one call.
    EXPECT_EQ(dst_SetLineType(d_, 6, 0, 256, dashes.data()), -1);
    EXPECT_EQ(dst_SetLineType(d_, 6, 0, 255, dashes.data()), 0);
    EXPECT_EQ(Count("KR_SetLineType"), 1);
    // Seven is the standing number of allocations with a page open; the two tests below end on it
    // as well. A new lasting allocation in the setup would change all three.
    EXPECT_EQ(s_->allocations, 7) << "temporary arrays are given back";
}

TEST_F(DrawState, CallLayerConversions) {
    OpenPage();
    EXPECT_EQ(eng_SetLineWidthInt(s_, 3), 0);
    // Divided by 16 these are 1, -2, 0, 0, 0.5 and 1.5. The log has the curve count, 1, in front
    // of them.
    const LONG curve[6] = {16, -32, 0, 0, 8, 24};
    EXPECT_EQ(eng_AddBezierPathFix(s_, 1, curve), 0);
    EXPECT_EQ(eng_AddBezierPathFix(s_, 0, nullptr), 0) << "no curve sends nothing";
    EXPECT_EQ(eng_SetSolidColor(s_, 2, 4, 0x00FF8040), 0);
    // The colour is one packed number. Space 4 uses its three low bytes, FF8040, while space 3
    // takes only the lowest, 40. Space 5 is refused and logs nothing.
    EXPECT_EQ(eng_SetSolidColor(s_, 2, 3, 0x00FF8040), 0);
    EXPECT_EQ(eng_SetSolidColor(s_, 2, 5, 0x00FF8040), -1);
    EXPECT_EQ(cmd_SetPatternBackground(s_, 3, 0, 0x000000AA), 0);
    // At this layer the background mode is passed on as given: 1 stays 1, where the drawing state
    // turns its own 1 into 2.
    EXPECT_EQ(eng_SetHatchPattern(s_, -1, 2, 2, 4, 3, 0x15, 0x102030, 0xAA, 1), 0);
    EXPECT_EQ(eng_SetRectangleClip(s_, 1, 2, 3, 4), 0);
    EXPECT_EQ(Log(), "KR_SetLineWidth 3\n"
                     "KR_AddBezierPath 1 1 -2 0 0 0.5 1.5\n"
                     "KR_SetSolidColor 2 4 FF8040\n"
                     "KR_SetSolidColor 2 3 40\n"
                     "KR_SetHatchPattern -1 2 2 4 3 1 102030 AA 1 5\n"
                     "KR_SetRectangleClip 1 1 2 3 4\n");
    EXPECT_EQ(s_->allocations, 7);
}

TEST_F(DrawState, DeferredImagesCallTheEngineOnceComplete) {
    OpenPage();
    std::vector<BYTE> data(500);
    for (size_t i = 0; i < data.size(); ++i) {
        // The bytes wrap at 256, which lets the log prove where each part begins and ends: byte
        // 100 is 0x64, and byte 499 is 499 - 256 = 243, or 0xF3.
        data[i] = BYTE(i);
    }
    ENGIMAGEHEADER h{};
    h.a = h.d = 1;
    h.width = 10;
    h.height = 10;
    h.mask = 1;
    // The mask's 100 bytes come first in the data and the image's 400 follow, so the image is
    // complete after 500 bytes.
    h.maskSize = 100;
    h.image = 1;
    h.colorSpace = 3;
    h.order = 1;
    h.dataDepth = 8;
    h.compression = 1;
    h.imageSize = 400;
    EXPECT_EQ(eng_SendImageData(s_, data.data(), 1), -1) << "no image pending";
    const int before = s_->allocations;
    EXPECT_EQ(eng_DrawImage(s_, &h), 0);
    EXPECT_EQ(s_->allocations, before + 1) << "the header's record alone: no data block yet";
    // 300 of the 500 bytes have come. The caller's data is not yet enough for a call, so it is
    // kept in a block of its own and the log stays empty.
    EXPECT_EQ(eng_SendImageData(s_, data.data(), 300), 0);
    EXPECT_EQ(s_->allocations, before + 2) << "data in pieces is gathered";
    EXPECT_EQ(Log(), "");
    // 300 + 200 reaches the announced 500, and this last piece makes the engine call.
    EXPECT_EQ(eng_SendImageData(s_, data.data() + 300, 200), 0);
    EXPECT_EQ(Log(), "KR_DrawImage 0 0 10x10 mask=1:100 image=1:400 maskFirst=00 imageFirst=64 "
                     "imageLast=F3\n");
    // The same pixels whole in one piece (given to the engine as they are
    // sent) reach it alike, and so do mask and image together in one.
    EXPECT_EQ(eng_DrawImage(s_, &h), 0);
    // Back to one above the start: the record and data block of the first image were freed when it
    // was drawn, and only the new record is held.
    EXPECT_EQ(s_->allocations, before + 1);
    EXPECT_EQ(eng_SendImageData(s_, data.data(), 500), 0);
    EXPECT_EQ(s_->allocations, before);
    EXPECT_EQ(Count("KR_DrawImage 0 0 10x10 mask=1:100 image=1:400 maskFirst=00 imageFirst=64 "
                    "imageLast=F3"),
              2);
    ENGIMAGEHEADER plain = h;
    plain.mask = 0;
    plain.maskSize = 0;
    EXPECT_EQ(eng_DrawImage(s_, &plain), 0);
    // Without a mask the image data starts at once, so the pointer skips the 100 mask bytes. The
    // first and last bytes logged are therefore the same as before.
    EXPECT_EQ(eng_SendImageData(s_, data.data() + 100, 400), 0);
    EXPECT_EQ(Count("KR_DrawImage 0 0 10x10 mask=0:0 image=1:400 imageFirst=64 imageLast=F3"), 1);
    // A piece past the announced size drops the image.
    EXPECT_EQ(eng_DrawImage(s_, &h), 0);
    // 501 is one more than 100 + 400. The second send fails because nothing is pending any more,
    // not because of its size.
    EXPECT_EQ(eng_SendImageData(s_, data.data(), 501), -1);
    EXPECT_EQ(eng_SendImageData(s_, data.data(), 1), -1);
    // Mask and image together must fit 32 bits.
    h.maskSize = 0xFFFFFFFFu;
    h.imageSize = 2;
    // 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and make a single byte look like the complete
    // image, so the header itself is refused.
    EXPECT_EQ(eng_DrawImage(s_, &h), -1);
    // A mask with its data in one piece.
    ENGMASKHEADER m{};
    m.width = 8;
    m.height = 2;
    m.polarity = 5;
    m.size = 2;
    EXPECT_EQ(eng_DrawImageMask(s_, &m), 0);
    // Starting at byte 7 makes the first byte logged 07, which shows that the engine gets this
    // data and not the start of the array.
    EXPECT_EQ(eng_SendImageData(s_, data.data() + 7, 2), 0);
    EXPECT_EQ(Count("KR_DrawImageMask 0 0 8x2 2 first=07"), 1);
    // And in two pieces.
    EXPECT_EQ(eng_DrawImageMask(s_, &m), 0);
    EXPECT_EQ(eng_SendImageData(s_, data.data() + 7, 1), 0);
    // The engine is called after the second byte, and the count rises to 2 with the same line as
    // for the mask sent whole.
    EXPECT_EQ(eng_SendImageData(s_, data.data() + 8, 1), 0);
    EXPECT_EQ(Count("KR_DrawImageMask 0 0 8x2 2 first=07"), 2);
    // Drawn, dropped and refused images alike must leave nothing allocated, so the number is back
    // at that of an open page.
    EXPECT_EQ(s_->allocations, 7);
}

} // namespace
} // namespace vast::testing
