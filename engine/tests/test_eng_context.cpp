// The engine context: memory defaults, the channel modes, job header and
// trailer, colour mapping, the EdgeSink block, the colour-parameter object,
// and the page set-up (rounding, clamping, orientation, turn rule, printable
// area, margins) and axis.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ENG_Context.h"
#include "EngineBlocks.h"
#include "IMG_CommandProcessor.h"
#include "IMG_Imager.h"
#include "IMG_Page.h"
#include "KR_Interface.h"

namespace {

using engine_test::Blob;
using engine_test::DecodedPage;
using engine_test::EngineBlocks;
using engine_test::KrTest;
using engine_test::PageBlocks;

// Borrows the vector's bytes, so the vector has to outlive the call. A temporary Blob lives to the
// end of the full expression, which covers the send itself. The trailer tests still expect the
// text at the job end, so they rely on the engine having taken its own copy.
const JOBTEXTBLOB* Text(const std::vector<uint8_t>& blob) {
    return reinterpret_cast<const JOBTEXTBLOB*>(blob.data());
}

// Tests change `blocks` first and then call Initialize (or OpenPage), because the engine takes its
// settings at that point. Changes made to the context afterwards go through Context().
class EngContext : public KrTest {
  protected:
    // Valid once Initialize has succeeded. The pointer is looked up again on each call, so it
    // follows a new handle.
    ENG_Context* Context() { return handle->context; }
    // Decodes the only page of the output file after `skip` bytes.
    DecodedPage ReadPage(int64_t skip = 0) {
        DecodedPage page;
        int64_t next = 0;
        const int fd = ::open(Out().c_str(), O_RDONLY);
        // EXPECT instead of ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. After a failed decode the caller still gets `page`, in whatever state
        // the decoder left it.
        EXPECT_TRUE(engine_test::DecodeOvraPage(pool_, fd, skip, &page, &next));
        ::close(fd);
        return page;
    }
};

TEST_F(EngContext, ZeroSizesTakeTheirDefaultsInTheEnginesCopyOnly) {
    ASSERT_NE(Initialize(), nullptr);
    // 25165824 is 0x1800000, or 24 MiB; the other two defaults are 8 MiB.
    EXPECT_EQ(handle->sizeA, 25165824u);
    EXPECT_EQ(handle->sizeB, 8388608u);
    EXPECT_EQ(handle->sizeC, 8388608u);
    // The caller's block must still hold its zeros: the defaults go into the handle and are not
    // written back.
    EXPECT_EQ(blocks->engine.displayListSize, 0u);
    EXPECT_EQ(blocks->engine.outputSize, 0u);
    EXPECT_EQ(blocks->engine.rasterSize, 0u);
    KR_EngineParameter p{};
    // Called directly, the function fills its argument in place, and a size that is already
    // nonzero survives.
    p.rasterSize = 1234;
    EXPECT_EQ(ENG_SetDefaultMemorySizes(&p), 0);
    EXPECT_EQ(p.displayListSize, 0x1800000u);
    EXPECT_EQ(p.rasterSize, 1234u);
}

// The EdgeSink block reaches the band output's settings word for word; the
// render sets take the format sets' words; the formatter gets the OVRA page
// file.
TEST_F(EngContext, EdgeSinkBlockBecomesSettingsAndRenderSets) {
    // With distinct words, an expected value names its source: 1022 means word 22 of the block.
    // Word 0 is left at zero by the loop, which starts at 1.
    KR_EdgeSinkParameter block{};
    for (uint32_t i = 1; i < sizeof(block) / 4; ++i) {
        reinterpret_cast<uint32_t*>(&block)[i] = 1000 + i; // word i holds 1000 + i
    }
    ENG_Context context{};
    ES_EdgeSinkSettings settings{}, formatter{};
    ASSERT_EQ(ENG_ReadEdgeSinkParameter(&block, &settings, &context, &formatter), 0);
    EXPECT_EQ(settings.sinkType, 1022u);
    EXPECT_EQ(settings.secondValue, 1023u);
    // The sixteen filter types come from words 24 to 39 and the parameters start at word 40.
    EXPECT_EQ(settings.filterTypes[0], 1024u);
    EXPECT_EQ(settings.filterTypes[15], 1039u);
    EXPECT_EQ(settings.filterParams[0], 1040);
    EXPECT_EQ(settings.encoderType, 1056u);
    EXPECT_EQ(settings.layout, 1057u);
    EXPECT_EQ(settings.first.bitsPerComponent, 1010);
    EXPECT_EQ(settings.first.depth, 1011u);
    EXPECT_EQ(settings.first.format.order, 1015);
    EXPECT_EQ(settings.second.bitsPerComponent, 1016);
    EXPECT_EQ(settings.second.format.colourType, 1018);
    // The settings refer back to the caller's context by address, so that context has to live as
    // long as they are used. The formatter settings get no host.
    EXPECT_EQ(settings.host, &context);
    EXPECT_EQ(settings.resourceIndex, 1058);
    EXPECT_EQ(context.colorSetSelector, 1001u);
    // The order is not simply ascending. Set A takes words 2 to 5, then 12 to 15, and last word
    // 11, the depth of the first format set. Set B follows the same pattern with 6 to 9, 18 to 21
    // and 17.
    const uint32_t a[9] = {1002, 1003, 1004, 1005, 1012, 1013, 1014, 1015, 1011};
    const uint32_t b[9] = {1006, 1007, 1008, 1009, 1018, 1019, 1020, 1021, 1017};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(context.renderSetA[i], a[i]) << i;
        EXPECT_EQ(context.renderSetB[i], b[i]) << i;
    }
    EXPECT_EQ(formatter.sinkType, 0u);
    EXPECT_EQ(formatter.encoderType, 1u);
    EXPECT_EQ(formatter.first.depth, 255u);
    EXPECT_EQ(formatter.host, nullptr);

    // Two codes share one table, compared by address; an unknown code gives null, which a caller
    // has to check before indexing.
    ASSERT_NE(ENG_EncoderParameters(0x2001), nullptr);
    EXPECT_EQ(ENG_EncoderParameters(0x2002), ENG_EncoderParameters(0x2001));
    EXPECT_EQ(ENG_EncoderParameters(0x2003), nullptr);
    EXPECT_EQ(ENG_EncoderParameters(1), nullptr);
    const ES_OVRA2PredictorConfig* c = ENG_EncoderParameters(0x2001);
    EXPECT_EQ(c[0].layout, 1u);
    EXPECT_EQ(c[0].distance, 8u);
    EXPECT_EQ(c[1].distance, 1u);
    EXPECT_EQ(c[1].predictorMasks[2], 3u);
    EXPECT_EQ(c[1].options, 0x80000000u);
}

TEST_F(EngContext, ColourModeCodesMapToOutputModes) {
    // Code 0 is the one whose mode depends on the bit depth here: 8 bits give mode 5, 1 bit gives
    // mode 4. Codes 1 and 5 are refused, and their expected mode 7 is simply the value already in
    // the block.
    struct Case {
        uint32_t code;
        uint32_t bits; // format set 1
        int result;
        uint16_t mode;
        uint32_t pageColour;
    } cases[] = {
        {0, 8, 0, 5, 1}, {0, 1, 0, 4, 1},  {2, 8, 0, 1, 2},  {3, 8, 0, 3, 2},
        {4, 1, 0, 3, 2}, {1, 8, -1, 7, 0}, {5, 8, -1, 7, 0},
    };
    auto block = std::make_unique<KR_ColorParameter>();
    auto copy = std::make_unique<KR_ColorParameter>();
    std::memset(block.get(), 0, sizeof(KR_ColorParameter));
    // 7 is not the mode of any accepted code, so finding it in the copy shows that the mode was
    // left alone. The flags start nonzero to show that they are cleared even when the mapping
    // fails.
    block->globalFlags = 7;
    block->outputMode = 7;
    block->classWords[0] = 0x3;
    block->classWords[2] = 0xFFFF;
    for (const Case& c : cases) {
        ENG_Context context{};
        context.colorSetSelector = 1; // render set A
        context.renderSetA[0] = c.code;
        context.bitsPerComponent1 = c.bits;
        EXPECT_EQ(ENG_MapColorParameter(block.get(), copy.get(), &context), c.result) << c.code;
        EXPECT_EQ(copy->outputMode, c.mode) << c.code;
        EXPECT_EQ(copy->globalFlags, 0u);
        EXPECT_EQ(copy->mappingWord, 1u);
        // Success clears bit 1 of these class words: 0x3 becomes 0x1 and 0xFFFF becomes 0xFFFD. On
        // failure they are copied as they stand.
        EXPECT_EQ(copy->classWords[0], c.result == 0 ? 0x1u : 0x3u) << c.code;
        EXPECT_EQ(copy->classWords[2], c.result == 0 ? 0xFFFDu : 0xFFFFu) << c.code;
        EXPECT_EQ(context.pageColorCode, c.pageColour) << c.code;
    }
    // Selector 0 follows the colour set in use; any selector above 1 is set B.
    ENG_Context context{};
    // The two sets get different codes so that the resulting mode tells which was used: code 3 in
    // set A gives mode 3, code 2 in set B gives mode 1.
    context.renderSetA[0] = 3;
    context.renderSetB[0] = 2;
    context.bitsPerComponent1 = 8;
    context.colorSetInUse = 1;
    ENG_MapColorParameter(block.get(), copy.get(), &context);
    EXPECT_EQ(copy->outputMode, 3);
    context.colorSetInUse = 0;
    ENG_MapColorParameter(block.get(), copy.get(), &context);
    EXPECT_EQ(copy->outputMode, 1);
    context.colorSetSelector = 9;
    // With set A in use, following it would give mode 3. Mode 1 shows that a nonzero selector
    // overrides the set in use.
    context.colorSetInUse = 1;
    ENG_MapColorParameter(block.get(), copy.get(), &context);
    EXPECT_EQ(copy->outputMode, 1);
}

TEST_F(EngContext, ColourObjectKeepsItsOwnWordsAcrossUpdates) {
    auto block = std::make_unique<KR_ColorParameter>();
    // A uniform byte pattern makes a copied word easy to recognise: any word taken from the caller
    // reads 0x5A5A5A5A.
    std::memset(block.get(), 0x5A, sizeof(KR_ColorParameter));
    EXPECT_EQ(CM_ColorParameter_Create(nullptr, pool_, nullptr), nullptr);
    EXPECT_EQ(CM_ColorParameter_Create(block.get(), nullptr, nullptr), nullptr);
    // Stands in as an address to compare; its value plays no part.
    int engine = 0;
    CM_ColorParameter* object = CM_ColorParameter_Create(block.get(), pool_, &engine);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->pool, pool_);
    EXPECT_EQ(object->engineContext, &engine);
    EXPECT_EQ(object->block.classWords[1], 0x5A5A5A5Au);
    EXPECT_EQ(object->block.engine.self, 0u); // engine words hold no caller value
    EXPECT_EQ(object->block.profileContext1, 0u);
    object->block.profileContext2 = 0x77; // as set-up would

    std::memset(block.get(), 0x21, sizeof(KR_ColorParameter));
    // The result is -1 although the checks below show the caller's words were taken over. The null
    // calls further down return the same value, so it does not tell whether the copy happened.
    EXPECT_EQ(CM_ColorParameter_Update(object, block.get()), -1);
    EXPECT_EQ(object->block.classWords[1], 0x21212121u);
    EXPECT_EQ(object->block.toneCurves[2].curve[4][255], 0x21);
    EXPECT_EQ(object->block.engine.colourTables[0], 0u);
    EXPECT_EQ(object->block.engine.pool, 0u);
    EXPECT_EQ(object->block.profileContext1, 0u);
    // The caller's pattern would have made this 0x21212121. Keeping 0x77 shows that the update
    // preserves the object's own words instead of copying over or zeroing them.
    EXPECT_EQ(object->block.profileContext2, 0x77u);
    EXPECT_EQ(object->pool, pool_);
    EXPECT_EQ(CM_ColorParameter_Update(object, nullptr), -1);
    EXPECT_EQ(CM_ColorParameter_Update(nullptr, block.get()), -1);
    EXPECT_EQ(object->block.classWords[1], 0x21212121u);
    EXPECT_EQ(CM_ColorParameter_Destroy(object), 0);
}

// The job header goes out at once; of two trailers only the second is
// written, once, after the band output has ended the job.
TEST_F(EngContext, HeaderAtOnceAndTheLastTrailerAtTheJobEnd) {
    ASSERT_NE(Initialize(), nullptr);
    EXPECT_EQ(KR_SendJobHeader(handle, nullptr), -1);
    std::vector<uint8_t> bad = Blob("xyz");
    bad[0] = 9; // total length shorter than the payload
    EXPECT_EQ(KR_SendJobHeader(handle, Text(bad)), -1);
    // Trailers are accepted before StartJob, as the next test shows, so this refusal comes from
    // the blob's length and not from the missing job.
    EXPECT_EQ(KR_SendJobTrailer(handle, Text(bad)), -1);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    ASSERT_EQ(KR_SendJobHeader(handle, Text(Blob("HEAD"))), 0);
    // Four bytes means the bare text is written, without the blob's length field.
    EXPECT_EQ(engine_test::ReadFile(Out()).size(), 4u);
    ASSERT_EQ(KR_SendJobTrailer(handle, Text(Blob("first"))), 0);
    ASSERT_EQ(KR_SendJobTrailer(handle, Text(Blob("second"))), 0);
    EXPECT_EQ(engine_test::ReadFile(Out()).size(), 4u);
    ASSERT_EQ(KR_EndJob(handle), 0);
    const std::vector<uint8_t> bytes = engine_test::ReadFile(Out());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HEADsecond");
}

// Each replaced trailer goes back to output memory: far more trailer bytes
// than output memory holds can be replaced one after the other.
TEST_F(EngContext, ReplacedTrailersAreFreed) {
    // The output memory is 4 MiB, while 64 trailers of 256 KiB add up to 16 MiB. The loop can
    // finish only if replaced trailers give their memory back.
    blocks->engine.outputSize = 4u << 20;
    ASSERT_NE(Initialize(), nullptr);
    const std::vector<uint8_t> big = Blob(std::string(256 * 1024, 'T'));
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(KR_SendJobTrailer(handle, Text(big)), 0) << i;
    }
    // A trailer that cannot be kept drops the one before it too.
    const std::vector<uint8_t> huge = Blob(std::string(5u << 20, 'H'));
    // 5 MiB cannot fit in 4 MiB. The job that follows must therefore leave an empty file: neither
    // the refused trailer nor the earlier one is written.
    EXPECT_EQ(KR_SendJobTrailer(handle, Text(huge)), -1);
    EXPECT_EQ(Context()->trailerLength, 0u);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    ASSERT_EQ(KR_EndJob(handle), 0);
    EXPECT_TRUE(engine_test::ReadFile(Out()).empty());
}

// Without a library and a file the context is in per-page mode: each page
// writes its own file, which is closed at the page end whatever fails.
TEST_F(EngContext, PerPageModeOpensAndClosesEachPagesFile) {
    std::memset(blocks->output.filePath, 0, sizeof(blocks->output.filePath));
    ASSERT_NE(Initialize(), nullptr);
    EXPECT_EQ(Context()->channel.perPageFlag, 1);
    // -1 marks that no page file is open, both before the first page and after a page end.
    EXPECT_EQ(Context()->outputLocation.handle, -1);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    PageBlocks page(64, 32, 0, 0, 63, 31);
    KR_OutputDescriptor none{};
    none.size = sizeof(none);
    // In this mode the page has to name its own file, so an empty path is refused just like a
    // missing descriptor. Neither refusal stops the valid start below.
    EXPECT_EQ(KR_StartPage(handle, &page.info, &none, &page.parameter), -1);
    EXPECT_EQ(KR_StartPage(handle, &page.info, nullptr, &page.parameter), -1);
    KR_OutputDescriptor pageFile = none;
    std::strcpy(pageFile.filePath, (Root() + "/page1.bin").c_str());
    // Taken just before the page file is opened, so an equal count after the page end means that
    // the file was closed.
    const int before = engine_test::OpenDescriptors();
    ASSERT_EQ(KR_StartPage(handle, &page.info, &pageFile, &page.parameter), 0);
    const int pageFd = Context()->outputLocation.handle;
    ASSERT_GE(pageFd, 0);
    // F_GETFD fails on a closed descriptor, so this shows that the stored number refers to an open
    // file and is not a leftover.
    EXPECT_NE(::fcntl(pageFd, F_GETFD), -1);
    ASSERT_EQ(KR_ShowPage(handle), 0);
    // The imager's page is gone already: the page end fails, and still ends
    // the band output's page and closes the file.
    ASSERT_EQ(IMG_Imager_EndPage(handle->job), 0);
    EXPECT_EQ(KR_EndPage(handle, 0), -1);
    EXPECT_EQ(engine_test::OpenDescriptors(), before);
    EXPECT_EQ(Context()->outputLocation.handle, -1);
    DecodedPage decoded;
    int64_t next = 0;
    // Decoding the file shows that the band output completed its page even though KR_EndPage
    // reported a failure.
    const int fd = ::open((Root() + "/page1.bin").c_str(), O_RDONLY);
    EXPECT_TRUE(engine_test::DecodeOvraPage(pool_, fd, 0, &decoded, &next));
    ::close(fd);
    EXPECT_EQ(decoded.width, 64);
    // The next page starts normally.
    std::strcpy(pageFile.filePath, (Root() + "/page2.bin").c_str());
    ASSERT_EQ(KR_StartPage(handle, &page.info, &pageFile, &page.parameter), 0);
    ASSERT_EQ(KR_EndPage(handle, 0), 0);
    EXPECT_EQ(engine_test::OpenDescriptors(), before);
}

// Page set-up: rounding of the raster width, clamping, orientation, the
// turn rule and the printable area, as the context keeps them.
TEST_F(EngContext, PageGeometry) {
    blocks->engine.maxPageWidth = 7200;
    blocks->engine.maxPageHeight = 7200;
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    // Each row is one page start. The rows cover rounding and clamping first, then `advance`,
    // plain turning, the turn rules by page side, and the orientations a device type accepts.
    struct Case {
        const char* name;
        // Sets the rounding step of the raster width. 4930 becomes 4936 at 8 bits (a multiple of
        // 8) and 4992 at 1 bit (a multiple of 64); with type 10 the 1-bit step is 32, giving 4960.
        uint32_t bits;   // bits per component of both format sets
        uint32_t device; // EdgeSink type the page rules see
        // Rules 2 and 3 act on page side 2 in these rows: the orientation moves on by two, 1 to 3
        // or 2 to 4. Side 1 under rule 3 keeps its orientation.
        uint16_t turnRule;
        // A nonzero `advance` changes the orientation, 4 to 1 and 2 to 3, and the raster is then
        // not swapped.
        uint16_t width, height, orientation, advance, side;
        int result;
        // For orientations 2 and 4 width and height are swapped before rounding: 100 x 50 gives a
        // raster 50 wide, rounded to 56, and 100 high.
        uint16_t rasterWidth, rasterHeight, finalOrientation;
        // Extents stay in the unturned page's directions and are not rounded. In the clamped-width
        // row 7199 rounds to 7232, which is 32 over the 7200 limit, and the extent is 7167, or
        // 7199 less those 32.
        float extentX, extentY;
    } cases[] = {
        {"8 bits", 8, 0, 1, 4930, 100, 1, 0, 0, 0, 4936, 100, 1, 4930, 100},
        {"1 bit", 1, 0, 1, 4930, 100, 1, 0, 0, 0, 4992, 100, 1, 4930, 100},
        {"1 bit type 10", 1, 10, 1, 4930, 100, 1, 0, 0, 0, 4960, 100, 1, 4930, 100},
        {"height clamped", 8, 0, 1, 7199, 7300, 1, 0, 0, 0, 7200, 7200, 1, 7199, 7200},
        {"width clamped", 1, 0, 1, 7199, 100, 1, 0, 0, 0, 7200, 100, 1, 7167, 100},
        {"advance 4", 8, 0, 1, 100, 50, 4, 1, 0, 0, 104, 50, 1, 100, 50},
        {"advance 2", 8, 0, 1, 100, 50, 2, 1, 0, 0, 104, 50, 3, 100, 50},
        {"turned", 8, 0, 1, 100, 50, 2, 0, 0, 0, 56, 100, 2, 100, 50},
        {"rule 3", 8, 10, 3, 100, 50, 2, 0, 2, 0, 56, 100, 4, 100, 50},
        {"rule 3 front", 8, 10, 3, 100, 50, 2, 0, 1, 0, 56, 100, 2, 100, 50},
        {"rule 2", 8, 10, 2, 100, 50, 1, 0, 2, 0, 104, 50, 3, 100, 50},
        {"type 10 orientation 5", 8, 10, 1, 100, 50, 5, 0, 0, -1, 0, 0, 0, 0, 0},
        {"orientation 6 elsewhere", 8, 0, 1, 100, 50, 6, 0, 0, 0, 104, 50, 6, 100, 50},
    };
    for (const Case& c : cases) {
        ENG_Context* ctx = Context();
        // These fields are read when a page starts, so writing them straight into the context lets
        // one initialised engine serve the whole table.
        ctx->bitsPerComponent1 = ctx->bitsPerComponent2 = c.bits;
        ctx->deviceType = c.device;
        ctx->turnRule = c.turnRule;
        // The printable area starts at (10, 20) and its sizes are distances to the last pixel, so
        // the exclusive right edge is 10 + 30 + 1 = 41 and the bottom is 20 + 40 + 1 = 61.
        PageBlocks page(c.width, c.height, 10, 20, 30, 40);
        page.info.orientation = c.orientation;
        page.parameter.advance = c.advance;
        page.parameter.pageSide = c.side;
        const PageBlocks unchanged = page;
        EXPECT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), c.result)
            << c.name;
        // The set-up must work on the context's own values: the caller's page blocks stay byte for
        // byte as they were, also when the start is refused.
        EXPECT_EQ(std::memcmp(&page, &unchanged, sizeof(page)), 0) << c.name;
        // A refused start leaves no page open, so there is none to end.
        if (c.result != 0) {
            continue;
        }
        EXPECT_EQ(ctx->rasterWidth, c.rasterWidth) << c.name;
        EXPECT_EQ(ctx->rasterHeight, c.rasterHeight) << c.name;
        EXPECT_EQ(ctx->orientation, c.finalOrientation) << c.name;
        EXPECT_EQ(ctx->extentX, c.extentX) << c.name;
        EXPECT_EQ(ctx->extentY, c.extentY) << c.name;
        const bool turned = c.finalOrientation == 2 || c.finalOrientation == 4;
        // A turned page swaps the two axes of the area, so left takes the old top and right the
        // old bottom.
        EXPECT_EQ(ctx->printableLeft, turned ? 20.0f : 10.0f) << c.name;
        EXPECT_EQ(ctx->printableTop, turned ? 10.0f : 20.0f) << c.name;
        EXPECT_EQ(ctx->printableRight, turned ? 61.0f : 41.0f) << c.name;
        EXPECT_EQ(ctx->printableBottom, turned ? 41.0f : 61.0f) << c.name;
        ASSERT_EQ(KR_EndPage(handle, 0), 0) << c.name;
    }
    // Thirteen rows less the refused one: a failed start is not counted.
    EXPECT_EQ(Context()->pageCount, 12);
}

TEST_F(EngContext, AxisTurnsWithTheOrientationAndScalesToTheOutput) {
    // With the identity as input, the result is the turn itself. For orientation 2 a point (x, y)
    // goes to (7199 - y, x), for 3 to (99 - x, 7199 - y) and for 4 to (y, 99 - x). Orientation 7
    // passes through unchanged.
    const float in[6] = {1, 0, 0, 1, 0, 0};
    struct Case {
        uint16_t orientation;
        float expected[6];
    } cases[] = {
        {1, {1, 0, 0, 1, 0, 0}},
        {2, {-0.0f, 1, -1, 0, 7199, 0}},
        {3, {-1, -0.0f, -0.0f, -1, 99, 7199}},
        {4, {0, -1, 1, -0.0f, 0, 99}},
        {7, {1, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        float out[6];
        ENG_OrientTransform(nullptr, in, out, c.orientation, 100, 7200);
        for (int i = 0; i < 6; ++i) {
            // Negative zero compares equal to zero, so the signs of the zeros in the table are not
            // checked.
            EXPECT_EQ(out[i], c.expected[i]) << c.orientation << " " << i;
        }
        // The point (0, 0) of the unturned transform.
        if (c.orientation == 2) {
            // The offset is the last pixel index, 7200 - 1, so that the origin lands inside the
            // raster and not one past its edge.
            EXPECT_EQ(out[4], 7199);
            EXPECT_EQ(out[5], 0);
        }
    }

    // Has to be set before OpenPage. At this input resolution the axis is scaled by 2, offsets
    // included: (10, 20) becomes (20, 40).
    blocks->engine.inputResolutionX = blocks->engine.inputResolutionY = 300;
    ASSERT_TRUE(OpenPage());
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 10, 20), 0);
    const IMG_Matrix& ctm = handle->job->processor->page->graphicsContext.ctm;
    EXPECT_EQ(ctm.a, 2);
    EXPECT_EQ(ctm.d, 2);
    EXPECT_EQ(ctm.tx, 20);
    EXPECT_EQ(ctm.ty, 40);
}

// What ShowPage paints white: nothing when the whole page is printable, the
// right and bottom bands when the printable area starts at the origin, and
// the top and left bands up to the printable origin.
TEST_F(EngContext, MarginsFollowThePrintableArea) {
    struct Case {
        // Width and height are again distances to the last pixel: on a 64 x 32 page, 63 and 31
        // cover everything. The last row spans 1 to 62 and 1 to 30, leaving a border one pixel
        // wide.
        float left, top, width, height;
        bool whiteRight, whiteBottom, whiteLeft, whiteTop;
    } cases[] = {
        {0, 0, 63, 31, false, false, false, false},
        {0, 0, 40, 20, true, true, false, false},
        {5, 4, 40, 20, true, true, true, true},
        {1, 1, 61, 29, true, true, true, true},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Initialize(), nullptr);
        ASSERT_EQ(KR_StartJob(handle, 0), 0);
        PageBlocks page(64, 32, c.left, c.top, c.width, c.height);
        const uint8_t black[3] = {0, 0, 0};
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, black), 0);
        // The black rectangle covers the full page, beyond the printable area, so white pixels
        // found later come from the margins.
        ASSERT_EQ(KR_DrawRectangle(handle, 0, 0, 64, 32, 1), 0);
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
        ASSERT_EQ(KR_EndJob(handle), 0);
        ASSERT_EQ(KR_Finalize(handle), 0);
        // The handle is finished, so the pointer is cleared before anything can use it again. The
        // file is read after this point, when the output has been completed.
        handle = nullptr;
        const DecodedPage p = ReadPage();
        // Compares the three colour bytes and ignores the top byte of the pixel.
        auto white = [&](int x, int y) { return (p.At(x, y) & 0xFFFFFF) == 0xFFFFFF; };
        // The probes sit on the outermost column or row of each side, so even the one-pixel border
        // is seen. (20, 10) lies inside the printable area of every row.
        EXPECT_EQ(white(63, 10), c.whiteRight) << c.width;
        EXPECT_EQ(white(10, 31), c.whiteBottom) << c.width;
        EXPECT_EQ(white(0, 10), c.whiteLeft) << c.width;
        EXPECT_EQ(white(10, 0), c.whiteTop) << c.width;
        EXPECT_FALSE(white(20, 10)) << c.width;
        // The printable area's corners keep the drawing.
        const int l = int(c.left), t = int(c.top), r = l + int(c.width), b = t + int(c.height);
        // The corners are inclusive: for {5, 4, 40, 20} they are (5, 4) and (45, 24). A margin
        // painted one pixel too far would turn one of them white.
        EXPECT_FALSE(white(l, t) || white(r, t) || white(l, b) || white(r, b)) << c.width;
    }
}

} // namespace
