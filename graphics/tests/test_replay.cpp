// Command replay on the recording engine: a page of every recorded command
// played straight (printer mode) and recorded then replayed must give the
// same engine calls, at chunk sizes that split operands and bulk data;
// the replay's codes, end-of-data handling and the size checks that stop a
// damaged record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/engine/cmd.h"
#include "graphics/engine/eng_call.h"
#include "engine_fixture.h"
#include "graphics/replay/replay.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

class CommandReplay : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        InstallEngine("recengine");
        p_ = Enable();
        ASSERT_NE(p_, nullptr);
        OpenJob(p_);
        ASSERT_EQ(eng_Setup(p_), 0);
        s_ = p_->stream;
        ASSERT_EQ(store_Open(s_, 0, 116, 4), 0);
        ClearLog();
    }
    void TearDown() override {
        if (s_) {
            store_Close(s_);
            eng_Shutdown(s_);
        }
        job_Cleanup(p_);
        EngineTest::TearDown();
    }

    // Every command this library records, on one page, in the job stream's
    // current mode.
    void Script() {
        ENGINECTX* e = s_->engine;
        ASSERT_EQ(cmd_StartJob(s_, 0x90, 2, 0), 0);
        ASSERT_EQ(cmd_SetPatternResolution(s_, 1, 300), 0);
        for (unsigned i = 0; i < KR_PAGEBLOCK_SIZE; ++i) {
            e->pageBlock[i] = BYTE(i * 7);
        }
        vast::store_le16(e->pageBlock + 4, 1);
        ASSERT_EQ(cmd_StartPage(s_, e->pageSetup, e->outputDescriptor, e->pageBlock), 0);
        ASSERT_EQ(cmd_SetGraphicsMode(s_, 1, 0), 0);
        const float axis[6] = {1, 0, 0, -1, 12.5f, 7000};
        ASSERT_EQ(cmd_SetAxis(s_, axis), 0);
        ASSERT_EQ(cmd_InitClip(s_), 0);
        ASSERT_EQ(cmd_SetRectangleClip(s_, -10, 20, 3000, 4000), 0);
        ASSERT_EQ(cmd_SetRectangleClipReal(s_, 100000, 5, 100001, 9), 0);
        ASSERT_EQ(cmd_SetLineWidth(s_, 40000), 0);
        ASSERT_EQ(cmd_SetLineWidthReal(s_, 2.75f), 0);
        ASSERT_EQ(cmd_SetLineCap(s_, 2), 0);
        ASSERT_EQ(cmd_SetLineJoin(s_, 3), 0);
        ASSERT_EQ(cmd_SetMiterLimit(s_, 10), 0);
        ASSERT_EQ(cmd_SetMiterLimitReal(s_, 4.5f), 0);
        ASSERT_EQ(cmd_SetLineType(s_, 2), 0);
        const SHORT dashes[3] = {30, -1, 500};
        ASSERT_EQ(cmd_SetLineTypeDash(s_, 7, 3, dashes), 0);
        const float realDashes[2] = {1.5f, 2.25f};
        ASSERT_EQ(cmd_SetLineTypeDashReal(s_, 0.5f, 2, realDashes), 0);
        ASSERT_EQ(cmd_AdjustStroke(s_, 1), 0);
        ASSERT_EQ(cmd_SetFillMode(s_, 2), 0);
        ASSERT_EQ(cmd_SetDrawMode(s_, 3), 0);
        ASSERT_EQ(cmd_SetRopMode(s_, 1, 0xCC), 0);
        ASSERT_EQ(cmd_SetSolidColor(s_, 2, 4, 0x102030), 0);
        ASSERT_EQ(cmd_SetSolidColor(s_, 1, 3, 0x555555), 0);
        ASSERT_EQ(cmd_SetPatternBackground(s_, 4, 1, 0xA0B0C0), 0);
        ASSERT_EQ(cmd_SetHatchPattern(s_, FALSE, -3, 4, 1, 3, 0x111111, 0x13), 0);
        ASSERT_EQ(cmd_SetHatchPattern(s_, TRUE, 70000, 2, 2, 4, 0x010203, 0x05), 0);
        // A mask pattern of 512 bytes and a raster pattern of 3,000: both
        // longer than the smallest chunks.
        std::vector<BYTE> bits(64 / 8 * 64);
        for (size_t i = 0; i < bits.size(); ++i) {
            bits[i] = BYTE(i * 13 + 1);
        }
        ASSERT_EQ(cmd_SetMaskPattern(s_, FALSE, 1, 2, 1, 4, 0x00FF00, 64, 64, bits.data()), 0);
        ASSERT_EQ(cmd_SetPatternBackground(s_, 3, 0, 0x777777), 0);
        ASSERT_EQ(cmd_SetMaskPattern(s_, TRUE, 5, 6, 1, 3, 0x222222, 8, 2, bits.data()), 0);
        std::vector<BYTE> raster(3000);
        for (size_t i = 0; i < raster.size(); ++i) {
            raster[i] = BYTE(i);
        }
        ASSERT_EQ(cmd_SetRasterPattern(s_, 0, 0, 1, 4, 8, 25, 40, 1, 3000, raster.data()), 0);
        ASSERT_EQ(cmd_InitPath(s_), 0);
        ASSERT_EQ(cmd_MovePoint(s_, -5, 6), 0);
        ASSERT_EQ(cmd_MovePointReal(s_, 0.5f, 1e6f), 0);
        const SHORT line[6] = {1, 2, -3, 4, 5, -6};
        ASSERT_EQ(cmd_AddLinePath(s_, 3, line), 0);
        const float realLine[4] = {0.25f, 1, 2, 3.5f};
        ASSERT_EQ(cmd_AddLinePathReal(s_, 2, realLine), 0);
        const LONG curve[6] = {16, 32, -48, 64, 80, 8};
        ASSERT_EQ(cmd_AddBezierPathFix(s_, 1, curve), 0);
        ASSERT_EQ(cmd_ClosePath(s_), 0);
        ASSERT_EQ(cmd_ClipPath(s_), 0);
        ASSERT_EQ(cmd_DrawPath(s_), 0);
        ASSERT_EQ(cmd_DrawRectangle(s_, 1, 2, 300, -400), 0);
        ASSERT_EQ(cmd_DrawRectangleReal(s_, 0.5f, 1, 2, 3.25f), 0);
        const float arc[6] = {1, 2, 3, 4, 5, 6};
        ASSERT_EQ(cmd_DrawEllipseArc(s_, arc), 0);
        // A mask and a masked grey image, their data sent in pieces.
        ENGMASKHEADER mask{1, 2, 16, 4, 1, 1, 0, 0, 1, 0, 0, 8};
        ASSERT_EQ(cmd_DrawImageMask(s_, &mask), 0);
        const BYTE maskBits[8] = {0x80, 1, 2, 3, 4, 5, 6, 7};
        ASSERT_EQ(cmd_SendImageData(s_, maskBits, 3), 0);
        ASSERT_EQ(cmd_SendImageData(s_, maskBits + 3, 5), 0);
        ENGIMAGEHEADER image{};
        image.x = 3;
        image.y = 4;
        image.a = image.d = 1;
        image.width = 40;
        image.height = 30;
        image.mask = 1;
        image.polarity = 0;
        image.maskSize = 5 * 30;
        image.image = 1;
        image.colorSpace = 3;
        image.order = 1;
        image.dataDepth = 8;
        image.compression = 1;
        image.imageSize = 40 * 30;
        ASSERT_EQ(cmd_DrawImage(s_, &image), 0);
        std::vector<BYTE> data(image.maskSize + image.imageSize);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = BYTE(i * 3 + 9);
        }
        ASSERT_EQ(cmd_SendImageData(s_, data.data(), 700), 0);
        ASSERT_EQ(cmd_SendImageData(s_, data.data() + 700, DWORD(data.size() - 700)), 0);
        // A glyph block: four leading bytes and its length, least
        // significant byte first.
        BYTE glyph[20] = {1, 2, 3, 4};
        vast::store_le32(glyph + 4, sizeof glyph);
        for (int i = 8; i < 20; ++i) {
            glyph[i] = BYTE(i);
        }
        ASSERT_EQ(cmd_DrawDataFont(s_, 10.5f, 20, 0x41, glyph), 0);
        ASSERT_EQ(cmd_ShowPage(s_), 0);
        ASSERT_EQ(cmd_EndPage(s_), 0);
        ASSERT_EQ(cmd_EndJob(s_), 0);
    }

    // Raw bytes as one stored page.
    void StoreBytes(WORD page, const std::vector<BYTE>& bytes) {
        ASSERT_EQ(store_BeginPage(s_, page), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(strm_Write(s_, DWORD(bytes.size()), bytes.data()), int(bytes.size()));
        }
        ASSERT_EQ(store_EndPage(s_), 0);
    }
    int Replay(WORD page, WORD capacity) {
        EXPECT_EQ(store_SelectPage(s_, page), 0);
        std::vector<BYTE> buffer(capacity);
        const int result = cmd_Replay(s_, capacity, buffer.data());
        s_->cursor = STORECURSOR{}; // the page's reading is over
        return result;
    }
    void OpenEnginePage() {
        ENGINECTX* e = s_->engine;
        ASSERT_EQ(eng_StartPage(s_, e->pageSetup, e->outputDescriptor, e->pageBlock), 0);
        ClearLog();
    }

    PDEV* p_ = nullptr;
    JOBSTREAM* s_ = nullptr;
};

TEST_F(CommandReplay, ARecordedPageReplaysToTheSameCalls) {
    Script();
    const std::string direct = Log();
    ASSERT_EQ(direct.find("refused"), std::string::npos) << direct;
    ClearLog();
    ASSERT_EQ(store_BeginPage(s_, 0), 0);
    Script();
    ASSERT_EQ(store_EndPage(s_), 0);
    EXPECT_EQ(Log(), "") << "storing calls nothing";
    // Chunks of 8 bytes split nearly every operand; 1,024 bytes leave the
    // patterns and the image longer than a chunk.
    for (WORD capacity : {WORD(8), WORD(13), WORD(1024)}) {
        ClearLog();
        EXPECT_EQ(Replay(0, capacity), 0) << capacity;
        EXPECT_EQ(Log(), direct) << capacity;
    }
}

// Image data of several store reads' worth goes to the engine unchanged.
TEST_F(CommandReplay, ImageDataLongerThanAReadPieceReplaysWhole) {
    auto page = [&] {
        ENGINECTX* e = s_->engine;
        ASSERT_EQ(cmd_StartPage(s_, e->pageSetup, e->outputDescriptor, e->pageBlock), 0);
        ENGIMAGEHEADER image{};
        image.a = image.d = 1;
        image.width = 301;
        image.height = 230;
        image.image = 1;
        image.colorSpace = 4;
        image.order = 1;
        image.dataDepth = 8;
        image.compression = 1;
        image.imageSize = 301u * 230 * 3;
        ASSERT_EQ(cmd_DrawImage(s_, &image), 0);
        std::vector<BYTE> data(image.imageSize);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = BYTE((i * 2654435761u) >> 24);
        }
        ASSERT_EQ(cmd_SendImageData(s_, data.data(), DWORD(data.size())), 0);
        ASSERT_EQ(cmd_ShowPage(s_), 0);
        ASSERT_EQ(cmd_EndPage(s_), 0);
    };
    page();
    const std::string direct = Log();
    ASSERT_NE(direct.find("KR_DrawImage"), std::string::npos) << direct;
    ASSERT_EQ(store_BeginPage(s_, 0), 0);
    page();
    ASSERT_EQ(store_EndPage(s_), 0);
    for (WORD capacity : {WORD(8), WORD(1024)}) {
        ClearLog();
        EXPECT_EQ(Replay(0, capacity), 0) << capacity;
        EXPECT_EQ(Log(), direct) << capacity;
    }
}

TEST_F(CommandReplay, CodesAndTheEndOfThePage) {
    OpenEnginePage();
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int result;
        std::string log;
    } cases[] = {
        {"empty page", {}, 0, ""},
        {"zero bytes skipped", {0, 0, 'F', 'B'}, 0, "KR_ShowPage\n"},
        {"slot 0 is unknown", {'A', 'S', 'F', 'B'}, -3, ""},
        {"not a group letter", {'G', 'A'}, -3, ""},
        {"a code that always fails", {'A', 'Q', 'F', 'B'}, -4, ""},
        {"the rest is not replayed", {'B', '0', 'F', 'B'}, -4, ""},
        {"data ends inside the operands", {'A', 'E'}, -3, ""},
        {"data ends after the first letter", {'F'}, 0, ""},
        {"grey colour widened", {'A', 'M', 2, 3, 0x40}, 0, "KR_SetSolidColor 2 3 40\n"},
        {"an unknown colour space", {'A', 'M', 2, 5, 0x40}, -4, ""},
        {"a polyline of 16-bit points",
         {'C', 'A', 0, 1, 0, 1, 0, 2, 0xFF, 0xFD, 0, 4},
         0,
         "KR_DrawLine 1\n"},
        {"a polyline of 32-bit points, narrowed",
         {'C', 'a', 0, 1, 0, 1, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFD, 0x7F, 0, 0, 0},
         0,
         "KR_DrawLine 1\n"},
        {"a polyline whose points run past the page", {'C', 'A', 0, 9, 0, 1}, -4, ""},
    };
    for (const Case& c : cases) {
        const WORD page = s_->storedPages;
        StoreBytes(page, c.bytes);
        ClearLog();
        EXPECT_EQ(Replay(page, 64), c.result) << c.name;
        EXPECT_EQ(Log(), c.log) << c.name;
    }
}

TEST_F(CommandReplay, AnImageRecordWithoutImageDataConsumesItsHeaderOnly) {
    OpenEnginePage();
    std::vector<BYTE> bytes = {'C', 'q'};
    bytes.insert(bytes.end(), 8 * 4 + 4, 0); // eight f32, width, height
    bytes.push_back(1);                      // no mask
    bytes.push_back(1);                      // no image: the record ends here
    bytes.insert(bytes.end(), {'F', 'B'});
    StoreBytes(0, bytes);
    EXPECT_EQ(Replay(0, 16), 0);
    EXPECT_EQ(Log(), "KR_ShowPage\n");
}

TEST_F(CommandReplay, SizesBeyondThePageEndTheReplay) {
    OpenEnginePage();
    const LONG allocations = s_->allocations;
    auto be32 = [](std::vector<BYTE>& v, DWORD x) {
        v.insert(v.end(), {BYTE(x >> 24), BYTE(x >> 16), BYTE(x >> 8), BYTE(x)});
    };
    // A glyph block shorter than its own header.
    std::vector<BYTE> shortGlyph = {'D', 'E'};
    be32(shortGlyph, 0);
    be32(shortGlyph, 0);
    be32(shortGlyph, 0);
    shortGlyph.insert(shortGlyph.end(), {1, 2, 3, 4, 7, 0, 0, 0});
    // A glyph, a raster pattern and an image announcing gigabytes.
    std::vector<BYTE> hugeGlyph = {'D', 'E'};
    be32(hugeGlyph, 0);
    be32(hugeGlyph, 0);
    be32(hugeGlyph, 0);
    hugeGlyph.insert(hugeGlyph.end(), {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0x7F});
    std::vector<BYTE> hugePattern = {'A', 'P', 0, 0, 0, 0, 1, 4, 8, 0, 2, 0, 2, 1};
    be32(hugePattern, 0xFFFFFFF0u);
    std::vector<BYTE> hugeImage = {'C', 'q'};
    hugeImage.insert(hugeImage.end(), 8 * 4, 0);
    hugeImage.insert(hugeImage.end(), {0, 4, 0, 4, 2, 0});
    be32(hugeImage, 0x80000000u); // mask size
    hugeImage.insert(hugeImage.end(), {2, 3, 1, 8, 1});
    be32(hugeImage, 0x80000000u); // image size
    // A mask pattern whose bits run past the page.
    std::vector<BYTE> longMask = {'A', 'O', 0, 0, 0, 0, 1, 3, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 1};
    // A line path whose points run past the page.
    std::vector<BYTE> longPath = {'B', 'P', 0xFF, 0xFF, 0, 1, 0, 2};
    for (const auto* bytes :
         {&shortGlyph, &hugeGlyph, &hugePattern, &hugeImage, &longMask, &longPath}) {
        std::vector<BYTE> page = *bytes;
        page.insert(page.end(), {'F', 'B'});
        const WORD n = s_->storedPages;
        StoreBytes(n, page);
        ClearLog();
        EXPECT_EQ(Replay(n, 32), -4) << n;
        EXPECT_EQ(Log(), "") << n;
    }
    EXPECT_EQ(s_->allocations, allocations);
}

TEST_F(CommandReplay, RunsAndDroppedRecordsAreReadPast) {
    OpenEnginePage();
    // "C," with two runs in variable-length integers (the second relative
    // to the first, one value negative and two bytes long), a "DI" record
    // and a "DH" block, then a show page.
    std::vector<BYTE> bytes = {'C', ',', 0, 2, 0x05, 0x03, 0x81, 0x00, 0x41, 0x01, 0x02, 'D',
                               'I', 0,   1, 0, 2,    0,    0,    0,    3,    'D',  'H',  0,
                               0,   0,   9, 0, 0,    0,    6,    0xAA, 0xBB, 'F',  'B'};
    StoreBytes(0, bytes);
    EXPECT_EQ(Replay(0, 8), 0);
    EXPECT_EQ(Log(), "KR_ShowPage\n");
}

TEST_F(CommandReplay, PageRecordsByTheReplayFlags) {
    OpenEnginePage();
    p_->job.storeState = STORESTATE_OPEN;
    // A page: its cell's axis, a second axis moving it 20 pixels across
    // on that sheet, a show page command, an end page record.
    ASSERT_EQ(store_BeginPage(s_, 0), 0);
    const float axis[6] = {2, 0, 0, 2, 10, 20};
    ASSERT_EQ(store_WriteRecord(s_, STOREREC_AXIS, sizeof axis, axis), 0);
    const float moved[6] = {2, 0, 0, 2, 30, 20};
    ASSERT_EQ(store_WriteRecord(s_, STOREREC_AXIS, sizeof moved, moved), 0);
    ASSERT_EQ(cmd_ShowPage(s_), 0);
    ASSERT_EQ(store_WriteRecord(s_, STOREREC_END_PAGE, 0, nullptr), 0);
    ASSERT_EQ(store_EndPage(s_), 0);
    // Without the axis flag the axis is read and dropped, and the end page
    // waits for its flag.
    EXPECT_EQ(store_ReplayPages(p_, 0, REPLAY_PAGE_START, 1, nullptr, REPLAY_KEEP_TRAY), 0);
    EXPECT_EQ(Log(), "KR_ShowPage\n");
    // With it, the transform places the page's own coordinates: the first
    // axis (the page's cell) becomes the transform alone, and the move of
    // the second stays a move of 10 page units (20 sheet pixels at scale 2)
    // ahead of the transform.
    ClearLog();
    const float shift[6] = {1, 0, 0, 1, -5, 7};
    ASSERT_EQ(store_ReplayPages(p_, 0, REPLAY_AXIS | REPLAY_SHOW_PAGE, 1, shift, REPLAY_KEEP_TRAY),
              0);
    EXPECT_EQ(Log(), "KR_SetAxis 1 0 0 1 -5 7\nKR_SetAxis 1 0 0 1 5 7\nKR_ShowPage\n");
    EXPECT_EQ(s_->cursor.state, DWORD(STORECURSOR_IDLE));

    // A record of an unknown type, or of the wrong length, fails the page.
    ASSERT_EQ(store_BeginPage(s_, 1), 0);
    ASSERT_EQ(store_WriteRecord(s_, 9, 0, nullptr), 0);
    ASSERT_EQ(store_EndPage(s_), 0);
    ASSERT_EQ(store_BeginPage(s_, 2), 0);
    ASSERT_EQ(store_WriteRecord(s_, STOREREC_SHOW_PAGE, 4, "abcd"), 0);
    ASSERT_EQ(store_EndPage(s_), 0);
    ClearLog();
    EXPECT_EQ(store_ReplayPages(p_, 1, 15, 1, nullptr, REPLAY_KEEP_TRAY), -1);
    EXPECT_EQ(store_ReplayPages(p_, 2, 15, 1, nullptr, REPLAY_KEEP_TRAY), -1);
    EXPECT_EQ(store_ReplayPages(p_, 3, 15, 1, nullptr, REPLAY_KEEP_TRAY), -1) << "not stored";
    EXPECT_EQ(Log(), "");
    p_->job.storeState = 0;
}

} // namespace
} // namespace vast::testing
