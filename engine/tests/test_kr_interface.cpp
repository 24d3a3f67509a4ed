// The exported interface: null handles, the x87 control word around every
// export, the page state each export needs, the argument checks of the
// imager (by results), save levels, sizes the exports take from the caller,
// and KR_Initialize's failures.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ENG_Context.h"
#include "EngineBlocks.h"
#include "IMG_CommandProcessor.h"
#include "IMG_Imager.h"
#include "KR_Interface.h"
#include "SYS_Pool.h"
#include "SYS_TempFile.h"
#include "krnv.h"
#include "win32.h"

namespace {

using engine_test::EngineBlocks;
using engine_test::KrTest;
using engine_test::PageBlocks;

using Call = std::function<int32_t(KR_Handle*)>;
// The label goes into the failure message, and the handle is a parameter of the call, so one table
// can run with a null handle and with a live one. The null-handle test ignores beforePage and
// expects -1 from each entry.
struct NamedCall {
    const char* name;
    Call call;
    int32_t beforePage; // result before KR_StartPage
};

// Valid arguments for every drawing export, so that a failure before the
// page starts can only come from the page state.
const uint8_t kRgb[3] = {1, 2, 3};
// The lambdas in the tables capture nothing, so the data they pass has to live at namespace scope
// or in statics. This pair serves both as a pattern start and as either corner of a rectangle
// clip.
const int32_t kPoint[2] = {1, 2};
// Callers take as many values as their count needs. Dash arrays start at kFloats + 2 to skip the
// two leading zeros: a count of 2 then gives 1, 1 and a count of 3 gives 1, 1, 2.
const float kFloats[12] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
const int16_t kShorts[8] = {0, 0, 5, 5, 9, 0, 3, 3};
// Three times the point (4, 4), so a line of two segments has no length at all. The good list
// below expects such a line to be accepted.
const int16_t kSamePoint[6] = {4, 4, 4, 4, 4, 4};
const uint16_t kLengths[2] = {3, 4};
// The sizes stated in the valid calls stay within these 64 bytes. Some refused calls state far
// more, 1000 or 65536, so those must be turned down before the data is read.
const uint8_t kBits[64] = {0xAA};
// There is no terminating zero: the length 4 is passed next to the pointer, and code that treated
// this as a C string would run past the array.
const uint8_t kFace[4] = {'A', 'r', 'i', 'l'};
// One element each, to match the block count of 1 that the rectangle set call passes. Raising that
// count means growing these arrays as well.
uint16_t gLines[1] = {1}, gColumns[1] = {1};
float gHeight[1] = {1}, gX[1] = {0}, gWidth[1] = {1};
uint8_t gResult = 0;
int32_t gCount = 0;
// KR_GetFontRegister writes its answer here and into gCount. Both begin as null and 0, which is
// also what the argument test expects for a register with nothing in it.
void* gAddress = nullptr;

// Builds the table anew on each call, so a test may move entries out of it or append to it. An
// entry whose beforePage is 0 has to work on a handle without a page; the value -1 marks a call
// that must be refused there. A new export belongs here with valid arguments, otherwise a refusal
// says nothing about the page state.
std::vector<NamedCall> DrawingCalls() {
    return {
        {"SetPatternResolution", [](KR_Handle* h) { return KR_SetPatternResolution(h, 300); }, 0},
        {"SetRasterSmoothingMode",
         [](KR_Handle* h) { return KR_SetRasterSmoothingMode(h, 1, 0x12); }, 0},
        {"SetLineWidth", [](KR_Handle* h) { return KR_SetLineWidth(h, 2); }, -1},
        {"SetLineCap", [](KR_Handle* h) { return KR_SetLineCap(h, 1); }, -1},
        {"SetLineJoin", [](KR_Handle* h) { return KR_SetLineJoin(h, 2); }, -1},
        {"SetMiterLimit", [](KR_Handle* h) { return KR_SetMiterLimit(h, 10); }, -1},
        {"SetLineType", [](KR_Handle* h) { return KR_SetLineType(h, 6, 0, 2, kFloats + 2); }, -1},
        {"AdjustStroke", [](KR_Handle* h) { return KR_AdjustStroke(h, 1); }, -1},
        {"SetFillMode", [](KR_Handle* h) { return KR_SetFillMode(h, 2); }, -1},
        {"SetDrawMode", [](KR_Handle* h) { return KR_SetDrawMode(h, 2); }, -1},
        {"SetRopMode", [](KR_Handle* h) { return KR_SetRopMode(h, 1, 13); }, -1},
        {"SetSolidColor", [](KR_Handle* h) { return KR_SetSolidColor(h, 2, 4, kRgb); }, -1},
        {"SetHatchPattern",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 1, 3); },
         -1},
        {"SetMaskPattern",
         [](KR_Handle* h) {
             // An 8 by 8 mask at one bit per pixel takes 8 bytes. The call passes no data size, so
             // the array behind the pointer simply has to be large enough.
             return KR_SetMaskPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 1, 8, 8, kBits);
         },
         -1},
        {"SetRasterPattern",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 3, 8, 4, 4, 1, 16, kBits); },
         -1},
        {"SetGraphicsMode", [](KR_Handle* h) { return KR_SetGraphicsMode(h, 0, 1); }, -1},
        {"InitClip", [](KR_Handle* h) { return KR_InitClip(h); }, -1},
        {"SetRectangleClip", [](KR_Handle* h) { return KR_SetRectangleClip(h, 1, kPoint, kPoint); },
         -1},
        {"ClipPath", [](KR_Handle* h) { return KR_ClipPath(h, 2); }, -1},
        {"InitPath", [](KR_Handle* h) { return KR_InitPath(h); }, -1},
        {"ClosePath", [](KR_Handle* h) { return KR_ClosePath(h); }, -1},
        {"MovePoint", [](KR_Handle* h) { return KR_MovePoint(h, 1, 1); }, -1},
        {"DrawPath", [](KR_Handle* h) { return KR_DrawPath(h); }, -1},
        {"AddLinePath", [](KR_Handle* h) { return KR_AddLinePath(h, 2, kFloats); }, -1},
        {"AddBezierPath", [](KR_Handle* h) { return KR_AddBezierPath(h, 1, kFloats); }, -1},
        {"AddRectanglePath", [](KR_Handle* h) { return KR_AddRectanglePath(h, 5, 5); }, -1},
        {"AddRoundRectanglePath",
         [](KR_Handle* h) { return KR_AddRoundRectanglePath(h, 0, 0, 9, 9, 2, 2); }, -1},
        {"AddEllipseArcPath",
         [](KR_Handle* h) { return KR_AddEllipseArcPath(h, 5, 5, 2, 3, 0, 90); }, -1},
        {"AddEllipseChordPath",
         [](KR_Handle* h) { return KR_AddEllipseChordPath(h, 5, 5, 2, 3, 0, 90); }, -1},
        {"AddEllipsePiePath",
         [](KR_Handle* h) { return KR_AddEllipsePiePath(h, 5, 5, 2, 3, 0, 90); }, -1},
        {"DrawLine", [](KR_Handle* h) { return KR_DrawLine(h, 1, kShorts); }, -1},
        {"DrawScanline", [](KR_Handle* h) { return KR_DrawScanline(h, 2, kShorts, kLengths); }, -1},
        {"DrawRectangle", [](KR_Handle* h) { return KR_DrawRectangle(h, 1, 1, 5, 5, 1); }, -1},
        {"DrawCircleArc", [](KR_Handle* h) { return KR_DrawCircleArc(h, 5, 5, 2, 0, 180); }, -1},
        {"DrawCirclePie", [](KR_Handle* h) { return KR_DrawCirclePie(h, 5, 5, 2, 0, 180); }, -1},
        {"DrawEllipseArc", [](KR_Handle* h) { return KR_DrawEllipseArc(h, 5, 5, 2, 3, 0, 90); },
         -1},
        {"DrawEllipseChord", [](KR_Handle* h) { return KR_DrawEllipseChord(h, 5, 5, 2, 3, 0, 90); },
         -1},
        {"DrawEllipsePie", [](KR_Handle* h) { return KR_DrawEllipsePie(h, 5, 5, 2, 3, 0, 90); },
         -1},
        {"DrawBezier", [](KR_Handle* h) { return KR_DrawBezier(h, 1, 0, 0, kFloats); }, -1},
        {"DrawRoundRectangle",
         [](KR_Handle* h) { return KR_DrawRoundRectangle(h, 0, 0, 9, 9, 2, 2); }, -1},
        {"DrawImageMask",
         [](KR_Handle* h) {
             // Width 8, height 8 and a data size of 8: one byte per row, eight rows, so the stated
             // size is exactly what the mask needs.
             return KR_DrawImageMask(h, 0, 0, 8, 0, 0, 8, 0, 0, 8, 8, 1, 8, kBits);
         },
         -1},
        {"DrawImage",
         [](KR_Handle* h) {
             // A 4 by 4 image with one 8-bit component takes 16 bytes, the size passed here. The
             // refused image calls further down are this call with one or a few arguments changed.
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 4, 0, 0, 0, 1, 3, 8, 0, 0, nullptr,
                                 1, 8, 1, 16, nullptr, kBits, nullptr);
         },
         -1},
        {"DrawFont",
         [](KR_Handle* h) { return KR_DrawFont(h, kPoint, const_cast<uint8_t*>(kBits)); }, -1},
        {"SetLogFont",
         [](KR_Handle* h) {
             return KR_SetLogFont(h, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 4, kFace, 0, 0,
                                  &gResult);
         },
         -1},
        {"DrawCodeFont",
         [](KR_Handle* h) {
             return KR_DrawCodeFont(h, 0, 0, 1, 1, kBits, 1, kBits, 0, 0, 1, 4, kRgb, 0, 0, 0, 0,
                                    0);
         },
         -1},
        {"DrawDataFont", [](KR_Handle* h) { return KR_DrawDataFont(h, 0, 0, 7, kBits); }, -1},
        {"StartFontRegister", [](KR_Handle* h) { return KR_StartFontRegister(h); }, -1},
        {"EndFontRegister", [](KR_Handle* h) { return KR_EndFontRegister(h); }, -1},
        {"GetFontRegister", [](KR_Handle* h) { return KR_GetFontRegister(h, &gAddress, &gCount); },
         -1},
        // The entry points without an export.
        {"SetMaskSmoothingMode", [](KR_Handle* h) { return KR_SetMaskSmoothingMode(h, 3, 0x21); },
         0},
        {"SetClipRegion", [](KR_Handle* h) { return KR_SetClipRegion(h, 1, 1, kFloats); }, -1},
        {"OffsetClip", [](KR_Handle* h) { return KR_OffsetClip(h, 1, 1); }, -1},
        {"SaveClip", [](KR_Handle* h) { return KR_SaveClip(h); }, -1},
        {"RestoreClip", [](KR_Handle* h) { return KR_RestoreClip(h); }, -1},
        {"DrawRectangleSet",
         [](KR_Handle* h) {
             return KR_DrawRectangleSet(h, 1, 1, 0, gLines, gColumns, gHeight, gX, gWidth);
         },
         -1},
    };
}

// The order of the entries is part of the test, because each call acts on the state the previous
// one left. On a live handle StartJob and the two texts succeed, the calls from SetColorParameter
// to EndPage are refused since no page has started, StartPage then opens one, and EndJob runs
// while it is still open. Reordering the entries changes the right values of beforePage.
std::vector<NamedCall> JobCalls() {
    // The locals are static because the lambdas run after this function has returned and use them
    // without capturing. The text pointer below looks into this blob, so the blob has to live as
    // long as the pointer.
    static const auto blob = engine_test::Blob("x");
    static const auto* text = reinterpret_cast<const JOBTEXTBLOB*>(blob.data());
    static PageBlocks page(64, 32, 0, 0, 63, 31);
    static KR_OutputDescriptor descriptor{};
    static auto colour = std::make_unique<KR_ColorParameter>();
    return {
        {"StartJob", [](KR_Handle* h) { return KR_StartJob(h, 0); }, 0},
        {"SendJobHeader", [](KR_Handle* h) { return KR_SendJobHeader(h, text); }, 0},
        {"SendJobTrailer", [](KR_Handle* h) { return KR_SendJobTrailer(h, text); }, 0},
        {"SetColorParameter", [](KR_Handle* h) { return KR_SetColorParameter(h, colour.get()); },
         -1},
        {"SetAxis", [](KR_Handle* h) { return KR_SetAxis(h, 1, 0, 0, 1, 0, 0); }, -1},
        {"ShowPage", [](KR_Handle* h) { return KR_ShowPage(h); }, -1},
        {"EndPage", [](KR_Handle* h) { return KR_EndPage(h, 0); }, -1},
        {"StartPage",
         [](KR_Handle* h) { return KR_StartPage(h, &page.info, &descriptor, &page.parameter); }, 0},
        {"EndJob", [](KR_Handle* h) { return KR_EndJob(h); }, 0},
    };
}

// A caller's control word unlike the engine's: 53-bit precision, rounding up.
class CallerControlWord {
  public:
    // A mask of 0 changes no bits, so this call merely reads the word that the destructor will put
    // back.
    CallerControlWord() : original_(_controlfp(0, 0)) {
        _controlfp(_PC_53 | _RC_UP, _MCW_PC | _MCW_RC);
        // The word is read back instead of being composed from the constants, because the bits
        // outside the two masks still come from the process and must take part in later
        // comparisons.
        word_ = _controlfp(0, 0);
    }
    // The full mask restores each field and not just the two changed above, so a test that leaves
    // early through an ASSERT does not hand its rounding mode to the next test.
    ~CallerControlWord() { _controlfp(original_, 0xFFFFFFFFu); }
    unsigned word() const { return word_; }

  private:
    unsigned original_;
    unsigned word_ = 0;
};

class KrInterface : public KrTest {};

// Runs the drawing and job tables with a null handle. The word is compared after each call and not
// once at the end, so the message names the export that failed to restore it.
TEST_F(KrInterface, EveryExportRefusesANullHandleAndKeepsTheControlWord) {
    CallerControlWord caller;
    std::vector<NamedCall> calls = DrawingCalls();
    for (NamedCall& c : JobCalls()) {
        calls.push_back(std::move(c));
    }
    // The two finalizers are added here and not in JobCalls, since the page state test runs that
    // table on a live handle and still needs the handle afterwards.
    calls.push_back({"Finalize", [](KR_Handle* h) { return KR_Finalize(h); }, 0});
    calls.push_back({"ErrorFinalize", [](KR_Handle* h) { return KR_ErrorFinalize(h); }, 0});
    for (const NamedCall& c : calls) {
        EXPECT_EQ(c.call(nullptr), -1) << c.name;
        EXPECT_EQ(_controlfp(0, 0), caller.word()) << c.name;
    }
}

// Every drawing export needs an open page except the pattern resolution and
// the smoothing modes; the smoothing modes need none. After any export,
// failed or not, the caller's control word is back.
TEST_F(KrInterface, PageStateDecidesAndTheControlWordComesBack) {
    // Set up before Initialize, so that the initialisation too runs under a word that is not the
    // engine's.
    CallerControlWord caller;
    ASSERT_NE(Initialize(), nullptr);
    EXPECT_EQ(_controlfp(0, 0), caller.word());
    // This table has to come before the job table: StartPage is in the second one, and the values
    // of beforePage hold only while no page is open.
    for (const NamedCall& c : DrawingCalls()) {
        EXPECT_EQ(c.call(handle), c.beforePage) << c.name;
        EXPECT_EQ(_controlfp(0, 0), caller.word()) << c.name;
    }
    for (const NamedCall& c : JobCalls()) {
        EXPECT_EQ(c.call(handle), c.beforePage) << c.name;
        EXPECT_EQ(_controlfp(0, 0), caller.word()) << c.name;
    }
    // The job above ended with a page still open, and ended that page: no
    // page is open now.
    EXPECT_EQ(KR_SetRasterSmoothingMode(handle, 1, 0), 0);
    EXPECT_EQ(KR_SetMaskSmoothingMode(handle, 1, 0), 0);
    EXPECT_EQ(KR_SetPatternResolution(handle, 600), 0);
    // The refusals of SetLineWidth and EndPage are the proof that EndJob closed the page. The
    // smoothing and resolution calls around them work either way and show that the handle itself
    // is still usable.
    EXPECT_EQ(KR_SetLineWidth(handle, 3), -1);
    EXPECT_EQ(KR_EndPage(handle, 0), -1);
    EXPECT_EQ(KR_SetRasterSmoothingMode(handle, 2, 0x5A), 0);
    EXPECT_EQ(_controlfp(0, 0), caller.word());
    EXPECT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;
    EXPECT_EQ(_controlfp(0, 0), caller.word());

    // A failed initialisation restores the word too.
    blocks->engine.inputResolutionY = 300;
    // These are the blocks that gave a handle at the top of the test with one resolution changed,
    // so the null result comes from a check inside the initialisation and not from a missing
    // block.
    EXPECT_EQ(Initialize(), nullptr);
    EXPECT_EQ(_controlfp(0, 0), caller.word());
}

// The guard on its own: inside it the engine's mode holds whatever the
// caller's word (the bits outside the engine's mask stay the caller's), a
// guard inside a guard changes nothing, and afterwards the caller's word is
// back exactly, whether it had to be written or was already the engine's.
TEST(EngFpuMode, InsideTheEnginesModeAfterwardsTheCallersWordExactly) {
    // The value is applied under the mask only, on top of a known start. A value of 0 with mask
    // _EM_ZERODIVIDE therefore clears that one mask bit, which unmasks the exception, and leaves
    // precision and rounding alone.
    struct Case {
        const char* name;
        unsigned value;
        unsigned mask;
    };
    const Case cases[] = {
        {"engine's own mode", ENG_FPU_MODE, ENG_FPU_MASK},
        {"engine's mode, affine infinity", ENG_FPU_MODE | _IC_AFFINE, ENG_FPU_MASK | _MCW_IC},
        {"53-bit, rounding up", _PC_53 | _RC_UP, _MCW_PC | _MCW_RC},
        {"24-bit", _PC_24, _MCW_PC},
        {"rounding down", _RC_DOWN, _MCW_RC},
        {"divide by zero unmasked", 0, _EM_ZERODIVIDE},
        {"everything unmasked, chopping, affine", _RC_CHOP | _IC_AFFINE,
         _MCW_EM | _MCW_RC | _MCW_IC},
    };
    // Kept for the end of the test, since the control word belongs to the thread and would
    // otherwise carry the last case into later tests.
    const unsigned original = _controlfp(0, 0);
    for (const Case& c : cases) {
        // Without this reset a case would inherit the fields its predecessor changed and its name
        // does not mention, and the result would depend on the order of the table.
        _controlfp(ENG_FPU_MODE, ENG_FPU_MASK | _MCW_IC); // a known start
        _controlfp(c.value, c.mask);
        const unsigned caller = _controlfp(0, 0);
        {
            // The block bounds the guard's life: its constructor sets the engine's mode and its
            // destructor brings the caller's word back, so the comparison after the closing brace
            // sees the restored word.
            ENG_FpuMode outer;
            const unsigned inside = _controlfp(0, 0);
            EXPECT_EQ(inside & ENG_FPU_MASK, ENG_FPU_MODE) << c.name;
            EXPECT_EQ(inside & ~ENG_FPU_MASK, caller & ~ENG_FPU_MASK) << c.name;
            {
                // The inner guard starts with the engine's mode already in force. On leaving it
                // must return to that mode and not to the word of the outermost caller, which the
                // comparison after its block checks.
                ENG_FpuMode inner;
                EXPECT_EQ(_controlfp(0, 0), inside) << c.name;
            }
            EXPECT_EQ(_controlfp(0, 0), inside) << c.name;
            // 64-bit precision inside: 1 + 2^-60 is kept in a long double.
            volatile long double one = 1.0L;
            // The volatile operands keep the compiler from working out the sum itself, which would
            // test nothing. A 64-bit significand resolves steps of 2^-63 above 1, so 2^-60
            // survives. With 53 bits the step is 2^-52, and rounding to nearest would give exactly
            // 1.
            volatile long double tiny = std::ldexp(1.0L, -60);
            const long double sum = one + tiny;
            EXPECT_GT(sum, one) << c.name;
        }
        // The whole word is compared here, whereas inside the guard the engine's bits and the
        // remaining bits are checked separately, because there they come from two different
        // sources.
        EXPECT_EQ(_controlfp(0, 0), caller) << c.name;
    }
    _controlfp(original, 0xFFFFFFFFu);
}

// The call takes no handle, so it must work before any initialisation. The fixed answers are
// 16711680 = 255 * 65536 and 5242880 = 5 * 1048576, also for a negative argument and for 0xFFFF.
TEST_F(KrInterface, GetMemSizeAnswersTheSameForAnyArguments) {
    const std::pair<int32_t, int32_t> args[] = {{0, 0}, {600, 600}, {-1, 0x7FFF}, {0xFFFF, 1}};
    for (auto [a, b] : args) {
        // Zeroed for each pair, so a call that returned 0 without writing its outputs would be
        // caught instead of passing on the values of the pair before.
        uint32_t first = 0, second = 0;
        EXPECT_EQ(KR_GetMemSize(a, b, &first, &second), 0);
        EXPECT_EQ(first, 16711680u);
        EXPECT_EQ(second, 5242880u);
    }
}

// Each argument check of the imager refuses its bad value (a page is open).
TEST_F(KrInterface, ArgumentChecksRefuseBadValues) {
    // Without an open page nearly all of these calls would answer -1 for that reason alone, and
    // the table would prove nothing about the arguments.
    ASSERT_TRUE(OpenPage());
    KR_Handle* h = handle;
    // Entries are mostly valid calls with a single argument spoilt, so that the refusal can be
    // tied to it. Some labels name the property and not the value: "rop mode 0" passes 4, whose
    // low two bits are 0, and "arc sweep 365" runs from -10 to 355. Where limits exist the values
    // sit just outside them: caps 0 and 4 are refused here, while cap 3 is accepted in the list
    // below.
    const std::vector<std::pair<const char*, Call>> bad = {
        {"cap 0", [](KR_Handle* h) { return KR_SetLineCap(h, 0); }},
        {"cap 4", [](KR_Handle* h) { return KR_SetLineCap(h, 4); }},
        {"join 0", [](KR_Handle* h) { return KR_SetLineJoin(h, 0); }},
        {"line 7", [](KR_Handle* h) { return KR_SetLineType(h, 7, 0, 0, nullptr); }},
        {"line -1", [](KR_Handle* h) { return KR_SetLineType(h, -1, 0, 0, nullptr); }},
        {"stroke 2", [](KR_Handle* h) { return KR_AdjustStroke(h, 2); }},
        {"fill mode 0", [](KR_Handle* h) { return KR_SetFillMode(h, 0); }},
        {"draw method 4", [](KR_Handle* h) { return KR_SetDrawMode(h, 4); }},
        {"rop mode 0", [](KR_Handle* h) { return KR_SetRopMode(h, 4, 13); }},
        {"rop mode 3", [](KR_Handle* h) { return KR_SetRopMode(h, 3, 13); }},
        {"graphics fill 2", [](KR_Handle* h) { return KR_SetGraphicsMode(h, 2, 0); }},
        {"graphics line 2", [](KR_Handle* h) { return KR_SetGraphicsMode(h, 0, 2); }},
        {"solid space 5", [](KR_Handle* h) { return KR_SetSolidColor(h, 2, 5, kRgb); }},
        {"solid method 0", [](KR_Handle* h) { return KR_SetSolidColor(h, 0, 4, kRgb); }},
        {"solid data", [](KR_Handle* h) { return KR_SetSolidColor(h, 2, 4, nullptr); }},
        {"hatch start",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, nullptr, 2, 4, 3, 1, kRgb, kRgb, 1, 3); }},
        {"hatch method",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 5, 4, 3, 1, kRgb, kRgb, 1, 3); }},
        {"hatch foreground",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 2, 3, 1, kRgb, kRgb, 1, 3); }},
        {"hatch background",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 4, 9, 1, kRgb, kRgb, 1, 3); }},
        {"hatch polarity",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 4, 3, 2, kRgb, kRgb, 1, 3); }},
        {"hatch colour",
         [](KR_Handle* h) {
             return KR_SetHatchPattern(h, kPoint, 2, 4, 3, 1, nullptr, kRgb, 1, 3);
         }},
        {"hatch transparency",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 3, 3); }},
        {"hatch 8",
         [](KR_Handle* h) { return KR_SetHatchPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 1, 8); }},
        {"mask width 0",
         [](KR_Handle* h) {
             return KR_SetMaskPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 1, 0, 8, kBits);
         }},
        {"mask bits",
         [](KR_Handle* h) {
             return KR_SetMaskPattern(h, kPoint, 2, 4, 3, 1, kRgb, kRgb, 1, 8, 8, nullptr);
         }},
        {"raster depth",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 3, 4, 4, 4, 1, 16, kBits); }},
        {"raster order",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 3, 8, 4, 4, 3, 16, kBits); }},
        {"raster size 0",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 3, 8, 4, 4, 1, 0, kBits); }},
        {"raster space",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 10, 8, 4, 4, 1, 16, kBits); }},
        {"clip mode 0", [](KR_Handle* h) { return KR_SetRectangleClip(h, 0, kPoint, kPoint); }},
        {"clip mode 6", [](KR_Handle* h) { return KR_ClipPath(h, 6); }},
        {"clip point", [](KR_Handle* h) { return KR_SetRectangleClip(h, 1, kPoint, nullptr); }},
        {"region count 0", [](KR_Handle* h) { return KR_SetClipRegion(h, 1, 0, kFloats); }},
        {"region data", [](KR_Handle* h) { return KR_SetClipRegion(h, 1, 1, nullptr); }},
        {"round rx 0", [](KR_Handle* h) { return KR_DrawRoundRectangle(h, 0, 0, 9, 9, 0, 2); }},
        {"round path ry",
         [](KR_Handle* h) { return KR_AddRoundRectanglePath(h, 0, 0, 9, 9, 2, -1); }},
        {"arc start -360", [](KR_Handle* h) { return KR_DrawCircleArc(h, 5, 5, 2, -360, 0); }},
        {"arc sweep 365", [](KR_Handle* h) { return KR_DrawEllipseArc(h, 5, 5, 2, 2, -10, 355); }},
        {"arc radius nan", [](KR_Handle* h) { return KR_DrawCirclePie(h, 5, 5, NAN, 0, 90); }},
        {"ellipse path radius",
         [](KR_Handle* h) { return KR_AddEllipsePiePath(h, 5, 5, -1, 2, 0, 90); }},
        {"mask width 0",
         [](KR_Handle* h) {
             return KR_DrawImageMask(h, 0, 0, 8, 0, 0, 8, 0, 0, 0, 8, 1, 8, kBits);
         }},
        {"mask polarity",
         [](KR_Handle* h) {
             return KR_DrawImageMask(h, 0, 0, 8, 0, 0, 8, 0, 0, 8, 8, 5, 8, kBits);
         }},
        {"mask data",
         [](KR_Handle* h) {
             return KR_DrawImageMask(h, 0, 0, 8, 0, 0, 8, 0, 0, 8, 8, 1, 8, nullptr);
         }},
        {"image mask flag",
         [](KR_Handle* h) {
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 4, 2, 0, 0, 1, 3, 8, 0, 0, nullptr,
                                 1, 8, 1, 16, nullptr, kBits, nullptr);
         }},
        {"image size 1000 height 3",
         [](KR_Handle* h) {
             // The 1000 bytes are more than the 12 that 4 by 3 one-byte pixels need, but they do
             // not divide into three equal rows: 3 * 333 leaves 1 over. The size is refused
             // although it is not too small.
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 3, 0, 0, 0, 1, 3, 8, 0, 0, nullptr,
                                 1, 8, 1, 1000, nullptr, kBits, nullptr);
         }},
        {"image palette missing",
         [](KR_Handle* h) {
             // Colour space 10 is asked for together with a null palette pointer. The data and its
             // size are the same as in the valid call.
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 4, 0, 0, 0, 1, 10, 8, 2, 6, nullptr,
                                 1, 8, 1, 16, nullptr, kBits, nullptr);
         }},
        {"image compression",
         [](KR_Handle* h) {
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 4, 0, 0, 0, 1, 3, 8, 0, 0, nullptr,
                                 1, 8, 2, 16, nullptr, kBits, nullptr);
         }},
        {"face name",
         [](KR_Handle* h) {
             return KR_SetLogFont(h, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 4, nullptr, 0, 0,
                                  &gResult);
         }},
        {"face name size",
         [](KR_Handle* h) {
             // Here the name pointer is good and its length is 0; the entry above has the length 4
             // and no pointer. Either half missing is enough for a refusal.
             return KR_SetLogFont(h, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, kFace, 0, 0,
                                  &gResult);
         }},
        {"code font background",
         [](KR_Handle* h) {
             return KR_DrawCodeFont(h, 0, 0, 1, 1, kBits, 1, kBits, 0, 0, 1, 5, kRgb, 0, 0, 0, 0,
                                    0);
         }},
        {"code font pitch mode",
         [](KR_Handle* h) {
             return KR_DrawCodeFont(h, 0, 0, 4, 1, kBits, 1, kBits, 0, 0, 1, 4, kRgb, 0, 0, 0, 0,
                                    0);
         }},
        {"code font codes",
         [](KR_Handle* h) {
             return KR_DrawCodeFont(h, 0, 0, 1, 1, kBits, 0, kBits, 0, 0, 1, 4, kRgb, 0, 0, 0, 0,
                                    0);
         }},
        {"data font", [](KR_Handle* h) { return KR_DrawDataFont(h, 0, 0, 7, nullptr); }},
        {"register address", [](KR_Handle* h) { return KR_GetFontRegister(h, nullptr, &gCount); }},
        {"register count", [](KR_Handle* h) { return KR_GetFontRegister(h, &gAddress, nullptr); }},
        {"rectangle set blocks",
         [](KR_Handle* h) {
             // The arrays are good and the block count is 0, so an empty set counts as an error
             // and not as a drawing with nothing to do.
             return KR_DrawRectangleSet(h, 1, 0, 0, gLines, gColumns, gHeight, gX, gWidth);
         }},
        {"rectangle set x",
         [](KR_Handle* h) {
             return KR_DrawRectangleSet(h, 1, 1, 0, gLines, gColumns, gHeight, nullptr, gWidth);
         }},
    };
    // EXPECT and not ASSERT, so one wrong answer does not hide the others. The same page goes on
    // to the good list, which also shows that the refusals did not leave it unusable.
    for (const auto& [name, call] : bad) {
        EXPECT_EQ(call(h), -1) << name;
    }
    // The state setters accept their good values on the same page.
    const std::vector<std::pair<const char*, Call>> good = {
        {"cap 3", [](KR_Handle* h) { return KR_SetLineCap(h, 3); }},
        {"join 1", [](KR_Handle* h) { return KR_SetLineJoin(h, 1); }},
        {"line 4", [](KR_Handle* h) { return KR_SetLineType(h, 4, 0, 0, nullptr); }},
        {"line 6", [](KR_Handle* h) { return KR_SetLineType(h, 6, 0.5f, 3, kFloats + 2); }},
        {"stroke 0", [](KR_Handle* h) { return KR_AdjustStroke(h, 0); }},
        {"fill mode 1", [](KR_Handle* h) { return KR_SetFillMode(h, 1); }},
        {"draw method 3", [](KR_Handle* h) { return KR_SetDrawMode(h, 3); }},
        {"draw method 2", [](KR_Handle* h) { return KR_SetDrawMode(h, 2); }},
        {"rop mode 6", [](KR_Handle* h) { return KR_SetRopMode(h, 6, 0xCC); }},
        {"graphics 1 0", [](KR_Handle* h) { return KR_SetGraphicsMode(h, 1, 0); }},
        {"grey solid", [](KR_Handle* h) { return KR_SetSolidColor(h, 1, 3, kRgb); }},
        {"rectangle clip", [](KR_Handle* h) { return KR_SetRectangleClip(h, 1, kPoint, kPoint); }},
        {"region clip", [](KR_Handle* h) { return KR_SetClipRegion(h, 4, 2, kFloats); }},
        {"path clip without path", [](KR_Handle* h) { return KR_ClipPath(h, 2); }},
        {"draw path without path", [](KR_Handle* h) { return KR_DrawPath(h); }},
        {"init clip", [](KR_Handle* h) { return KR_InitClip(h); }},
        {"rectangle", [](KR_Handle* h) { return KR_DrawRectangle(h, 1, 1, 5, 5, 0); }},
        {"degenerate line", [](KR_Handle* h) { return KR_DrawLine(h, 2, kSamePoint); }},
        {"register", [](KR_Handle* h) { return KR_StartFontRegister(h); }},
        {"register list", [](KR_Handle* h) { return KR_GetFontRegister(h, &gAddress, &gCount); }},
    };
    for (const auto& [name, call] : good) {
        EXPECT_EQ(call(h), 0) << name;
    }
    // The register was started but no font was added, so an empty list is reported as a null
    // address with count 0, and the call itself still succeeds.
    EXPECT_EQ(gAddress, nullptr);
    EXPECT_EQ(gCount, 0);
}

// Clip saves and restores work as a stack with 31 levels. A restore on the empty stack and a save
// on the full one are both refused.
TEST_F(KrInterface, ThirtyOneSavesAndNoMore) {
    ASSERT_TRUE(OpenPage());
    EXPECT_EQ(KR_RestoreClip(handle), -1);
    for (int i = 1; i <= 31; ++i) {
        ASSERT_EQ(KR_SaveClip(handle), 0) << i;
    }
    EXPECT_EQ(KR_SaveClip(handle), -1);
    // The refused 32nd save must not have raised the level. If it had, the loop below would still
    // succeed 31 times, but the restore after it would find one level too many and succeed as
    // well.
    EXPECT_EQ(handle->job->currentSaveLevel, 31);
    for (int i = 1; i <= 31; ++i) {
        ASSERT_EQ(KR_RestoreClip(handle), 0) << i;
    }
    EXPECT_EQ(KR_RestoreClip(handle), -1);
}

// Reports reach the job's log only when one is open; the ROP mode check
// reports low bits 0 and refuses low bits 3 silently.
TEST_F(KrInterface, RopModeReportsOnlyTheMissingKind) {
    ASSERT_TRUE(OpenPage());
    EXPECT_EQ(handle->job->context.log, nullptr);
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into a buffer it allocates and may move. The pointer and the size are
    // valid only after fflush or fclose, hence the flush before each look at them.
    FILE* log = open_memstream(&text, &size);
    handle->job->context.log = log;
    // The value 3 has both low bits set. It is refused like a value with neither, but nothing may
    // reach the log.
    EXPECT_EQ(KR_SetRopMode(handle, 3, 13), -1);
    std::fflush(log);
    EXPECT_EQ(size, 0u);
    // 0x10 & 0x3 is 0, so no kind is chosen although the value itself is not zero. This is the
    // case that writes the failed condition to the log.
    EXPECT_EQ(KR_SetRopMode(handle, 0x10, 13), -1);
    std::fflush(log);
    EXPECT_NE(std::string(text, size).find("REQUIRE((ropModeValue & 0x3) != 0) failed"),
              std::string::npos)
        << text;
    // The low two bits choose the kind and the higher bits do not disturb the choice: 5 & 3 is 1
    // and gives kind 0, 6 & 3 is 2 and gives kind 1. The code passed with the mode is kept in
    // ropCode.
    EXPECT_EQ(KR_SetRopMode(handle, 5, 13), 0);
    EXPECT_EQ(handle->job->processor->ropKind, 0);
    EXPECT_EQ(KR_SetRopMode(handle, 6, 7), 0);
    EXPECT_EQ(handle->job->processor->ropKind, 1);
    EXPECT_EQ(handle->job->processor->ropCode, 7);
    // The job has to let go of the stream before it is closed, because the handle outlives this
    // test body and a later report would write to a closed file. The buffer is freed last, as
    // fclose still updates it and then leaves it to the caller.
    handle->job->context.log = nullptr;
    std::fclose(log);
    std::free(text);
}

// Counts and sizes the exports take from the caller are checked before
// anything reads the caller's memory.
TEST_F(KrInterface, CountsAndSizesBeyondTheDataAreRefused) {
    ASSERT_TRUE(OpenPage());
    KR_Handle* h = handle;
    // The large counts sit just past what 16 bits hold. A line of 65535 segments has 65536 points,
    // and 21846 curves of three points each come to 65538, while 21845 would give exactly 65535.
    // The arrays behind the pointers are tiny, so an accepted count would lead to reads far
    // outside them.
    const std::vector<std::pair<const char*, Call>> cases = {
        {"line count -1", [](KR_Handle* h) { return KR_DrawLine(h, -1, kShorts); }},
        {"line count 65535", [](KR_Handle* h) { return KR_DrawLine(h, 65535, kShorts); }},
        {"line count max", [](KR_Handle* h) { return KR_DrawLine(h, 0x7FFFFFFF, kShorts); }},
        {"line points", [](KR_Handle* h) { return KR_DrawLine(h, 3, nullptr); }},
        {"bezier count -1", [](KR_Handle* h) { return KR_DrawBezier(h, -1, 0, 0, kFloats); }},
        {"bezier count 21846", [](KR_Handle* h) { return KR_DrawBezier(h, 21846, 0, 0, kFloats); }},
        {"bezier path 21846", [](KR_Handle* h) { return KR_AddBezierPath(h, 21846, kFloats); }},
        {"line path points", [](KR_Handle* h) { return KR_AddLinePath(h, 3, nullptr); }},
        {"scanline points", [](KR_Handle* h) { return KR_DrawScanline(h, 2, nullptr, kLengths); }},
        {"dash count -1", [](KR_Handle* h) { return KR_SetLineType(h, 6, 0, -1, kFloats); }},
        {"dash count 65536", [](KR_Handle* h) { return KR_SetLineType(h, 6, 0, 65536, kFloats); }},
        {"dash values", [](KR_Handle* h) { return KR_SetLineType(h, 6, 0, 2, nullptr); }},
        {"mask data short",
         [](KR_Handle* h) {
             // Nine one-bit pixels need two bytes per row, so eight rows take 16 bytes and the 15
             // given are one too few. Computing 9 * 8 / 8 = 9 without rounding each row up would
             // wrongly let this through. The raster pattern below is one byte short too: 4 * 4 * 3
             // is 48, against 47.
             return KR_DrawImageMask(h, 0, 0, 9, 0, 0, 8, 0, 0, 9, 8, 1, 15, kBits);
         }},
        {"raster pattern short",
         [](KR_Handle* h) { return KR_SetRasterPattern(h, kPoint, 2, 4, 8, 4, 4, 1, 47, kBits); }},
        {"image row short",
         [](KR_Handle* h) {
             // Four pixels of three components need 12 bytes per row. The 22 bytes split evenly
             // into two rows of 11, so the division by the height works out and it is the row
             // length that gives the refusal.
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 2, 0, 0, 0, 1, 4, 8, 0, 0, nullptr,
                                 1, 8, 1, 22, nullptr, kBits, nullptr);
         }},
        {"image row wider than 65535",
         [](KR_Handle* h) {
             // With a height of 1 the whole size is a single row of 65536 bytes, one more than
             // 65535. The pixels themselves would need just 4 bytes, so the size is refused for
             // being too large and not too small.
             return KR_DrawImage(h, 0, 0, 4, 0, 0, 4, 0, 0, 4, 1, 0, 0, 0, 1, 3, 8, 0, 0, nullptr,
                                 1, 8, 1, 65536, nullptr, kBits, "C:\\image.bin");
         }},
    };
    for (const auto& [name, call] : cases) {
        EXPECT_EQ(call(h), -1) << name;
    }
}

// One required block at a time is null while the others are good, so each check is met by itself
// and cannot be covered by another.
TEST_F(KrInterface, NullBlocksGiveNoHandle) {
    EngineBlocks& b = *blocks;
    EXPECT_EQ(KR_Initialize(nullptr, &b.output, &b.sink, b.colour.get(), &b.debug, &b.resources),
              nullptr);
    EXPECT_EQ(KR_Initialize(&b.engine, nullptr, &b.sink, b.colour.get(), &b.debug, &b.resources),
              nullptr);
    EXPECT_EQ(KR_Initialize(&b.engine, &b.output, nullptr, b.colour.get(), &b.debug, &b.resources),
              nullptr);
    EXPECT_EQ(KR_Initialize(&b.engine, &b.output, &b.sink, nullptr, &b.debug, &b.resources),
              nullptr);
    EXPECT_EQ(KR_Initialize(&b.engine, &b.output, &b.sink, b.colour.get(), &b.debug, nullptr),
              nullptr);
    // The debug block is not read.
    KR_Handle* h =
        KR_Initialize(&b.engine, &b.output, &b.sink, b.colour.get(), nullptr, &b.resources);
    // This handle is local and not the fixture's, so the test has to finalize it itself. The
    // folder check that follows covers the refused calls above as well as this one.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KR_Finalize(h), 0);
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

// Finalizing with a page open and drawn on closes and deletes everything the
// job had open.
TEST_F(KrInterface, FinalizeInTheMiddleOfAPageLeavesNothingOpen) {
    // Descriptors are compared with a count taken before the page is opened, because the process
    // already holds some of its own.
    const int before = engine_test::OpenDescriptors();
    ASSERT_TRUE(OpenPage());
    // The draw mode and the rectangle put content on the page, so there is more than an empty page
    // to release when the job is cut off.
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 2, 2, 30, 20, 1), 0);
    EXPECT_EQ(KR_ErrorFinalize(handle), 0);
    handle = nullptr;
    EXPECT_EQ(engine_test::OpenDescriptors(), before);
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

// A resource library without RES_GetNumber fails the initialisation and
// leaves nothing open or loaded: neither the output file nor the
// spool-output library.
TEST_F(KrInterface, ResourceLibraryWithoutGetNumberReleasesTheChannel) {
    // The same failure is run through both kinds of output: first with the blocks as the fixture
    // made them, which write to the output file, then with a spool library named in the output
    // block.
    EngineBlocks& b = *blocks;
    std::strcpy(b.resources.path, "RESBUFONLY.DLL");
    const int before = engine_test::OpenDescriptors();
    EXPECT_EQ(Initialize(), nullptr);
    EXPECT_EQ(engine_test::OpenDescriptors(), before);

    std::strcpy(b.output.libraryPath, "SPOOLREC.DLL");
    // GetModuleHandleA finds a module only if it is loaded and takes no reference to it. Checking
    // for null first makes the same check after the failed initialisation meaningful: a library
    // loaded earlier would spoil it.
    ASSERT_EQ(GetModuleHandleA("SPOOLREC.DLL"), nullptr);
    EXPECT_EQ(Initialize(), nullptr);
    EXPECT_EQ(GetModuleHandleA("SPOOLREC.DLL"), nullptr);
    EXPECT_EQ(engine_test::OpenDescriptors(), before);

    // The library that has both entries works, and so does the channel.
    std::strcpy(b.resources.path, "VASTRPRM.DLL");
    ASSERT_NE(Initialize(), nullptr);
    // Seeing the library loaded while the handle lives shows that this path really uses it. Its
    // absence after KR_Finalize then shows a release, not a library that was never loaded.
    EXPECT_NE(GetModuleHandleA("SPOOLREC.DLL"), nullptr);
    EXPECT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;
    EXPECT_EQ(GetModuleHandleA("SPOOLREC.DLL"), nullptr);
    EXPECT_TRUE(engine_test::FolderEntries(Temp()).empty());
}

// Spells out both snapshots for the failure message of the allocation test, so that a leak can be
// seen as display list memory, raster memory, an open file or a lost slot.
std::string Text(const SYS_JobMemoryHeld& h) {
    return "display list " + std::to_string(h.displayList.blocks) + " blocks, " +
           std::to_string(h.displayList.bytes) + " bytes; raster " +
           std::to_string(h.raster.blocks) + " blocks, " + std::to_string(h.raster.bytes) +
           " bytes; " + std::to_string(h.openFiles) + " files open, " +
           std::to_string(h.lostSlots) + " slots lost";
}

// A job of one drawn page whose job memory fails its n-th allocation (n in
// turn, from the job's start, until the job runs through): a job that met
// the failure and could not do without it reports it; the job is ended as
// the driver ends it whatever failed, and then its memory holds what it held
// before the job (a block or file slot a failure path kept would stay taken
// until the engine is finalised); and finalising leaves no descriptor open
// and no temp file behind.
TEST_F(KrInterface, FailedAllocationsInAJobLeaveNothingBehind) {
    engine_test::UsePrinterSink(&blocks->sink);
    engine_test::UseDriverPageColour(vast::testing::kDriverBlackAndWhitePage, nullptr,
                                     blocks->colour.get());
    const int before = engine_test::OpenDescriptors();
    unsigned failed = 0;
    for (uint64_t n = 1;; ++n) {
        // The loop ends only at its break, so this bound stops the test if the countdown should
        // never outlast the job.
        ASSERT_LT(n, 5000u) << "the job never ran through";
        SCOPED_TRACE("allocation " + std::to_string(n));
        PageBlocks page(64, 32, 0, 0, 63, 31);
        // Each round gets a new engine, so that allocation n means the same place in the job from
        // round to round and nothing left by the previous failure plays a part.
        ASSERT_NE(Initialize(), nullptr);
        SYS_JobMemory* memory = handle->job->context.jobMemory;
        SYS_JobMemoryHeld atStart = {}, atEnd = {};
        ASSERT_EQ(SYS_JobMemory_Held(memory, &atStart), 0);
        // Armed after the initialisation and after the snapshot, so the count begins with the
        // first allocation the job itself makes.
        SYS_FailNthJobAllocation(memory, n);
        const bool started = KR_StartJob(handle, 0) == 0;
        // Each step needs the one before it to have worked, but the ending calls depend on less: a
        // page that started is ended even if drawing on it failed, and a job that started is ended
        // even if its page never began.
        const bool paged =
            started && KR_StartPage(handle, &page.info, &blocks->output, &page.parameter) == 0;
        const bool drawn =
            paged && KR_SetDrawMode(handle, 2) == 0 && KR_DrawRectangle(handle, 2, 2, 30, 20, 1) == 0;
        const bool pageEnded = paged && KR_EndPage(handle, 0) == 0;
        const bool jobEnded = started && KR_EndJob(handle) == 0;
        const bool ok = drawn && pageEnded && jobEnded;
        // Has to be read before the next line, since disarming also sets the countdown to 0 and
        // each round would then look as if the failure had been met.
        const bool reached = memory->failCountdown == 0;
        SYS_FailNthJobAllocation(memory, 0);
        ASSERT_EQ(SYS_JobMemory_Held(memory, &atEnd), 0);
        // Holds for each outcome, including a StartJob that failed and so was not followed by
        // EndJob: the failing call must have given back what it had taken.
        EXPECT_TRUE(atEnd == atStart) << "before the job: " << Text(atStart)
                                      << "\nafter it: " << Text(atEnd);
        EXPECT_EQ((ok ? KR_Finalize(handle) : KR_ErrorFinalize(handle)), 0);
        handle = nullptr;
        ASSERT_EQ(engine_test::OpenDescriptors(), before);
        ASSERT_TRUE(engine_test::FolderEntries(Temp()).empty());
        // The countdown was not used up, so the job makes fewer than n allocations and ran without
        // a failure. It must then have succeeded, and there is no larger n worth trying.
        if (!reached) {
            EXPECT_TRUE(ok);
            break;
        }
        // A round may meet the failure and still succeed where the engine can do without the
        // memory. Only rounds that reported an error are counted.
        failed += !ok;
    }
    // Guards against an empty pass: if the failures never took effect, the rounds above could
    // succeed without having tested a failure path.
    EXPECT_GT(failed, 0u);
}

// The engine's write hook of the walk below: the n-th write from arming
// fails with ENOSPC, and the step of the job running then is noted.
struct WriteFault {
    // The state is static because the hook is a plain function without a context argument, so one
    // WriteFault can be in use at a time. A countdown of 0 means that no write fails.
    static inline std::atomic<uint64_t> countdown{0};
    static inline std::atomic<int> step{-1};
    // The step in which the failing write happened, or -1 if no write has failed since arming. The
    // walk compares it with the step that reported the error.
    static inline std::atomic<int> failedIn{-1};
    static inline std::atomic<uint64_t> writes{0};
    // Returning an errno value makes the write fail with it, and returning 0 lets it go ahead.
    static int Hook(size_t) {
        writes.fetch_add(1);
        uint64_t left = countdown.load();
        // Only the call that takes the countdown from 1 to 0 fails, so arming with 1 fails the
        // first write and arming with 3 lets two pass. The countdown then rests at 0, so the
        // failure happens once and the writes made while cleaning up go through.
        if (left != 0 && countdown.compare_exchange_strong(left, left - 1) && left == 1) {
            failedIn = step.load();
            return ENOSPC;
        }
        return 0;
    }
    // The hook lasts as long as the object. An ASSERT that leaves the walk early therefore still
    // removes it, and later tests write undisturbed.
    WriteFault() { SYS_SetWriteHook(Hook); }
    ~WriteFault() {
        SYS_SetWriteHook(nullptr);
        countdown = 0;
    }
    void Arm(uint64_t n) {
        countdown = n;
        failedIn = -1;
        step = -1;
        writes = 0;
    }
};

// Bytes of output memory and of both job-memory pools in use.
uint64_t PoolBytesInUse(SYS_Pool* pool) {
    // What both ends of the pool have handed out, less the bytes freed in between. The first term
    // is widened so that the additions are done in 64 bits.
    SYS_PoolStatistics s{};
    SYS_GetStatistics(pool, &s);
    return uint64_t(s.bottomBytes) + s.topBytes - s.freeBytes;
}
// Reads pools that belong to the handle, so it has to be called before the handle is finalized.
uint64_t EngineBytesInUse(KR_Handle* h) {
    SYS_JobMemory* job = h->job->context.jobMemory;
    return PoolBytesInUse(h->context->outputMemory->pool) + PoolBytesInUse(job->rasterPool) +
           PoolBytesInUse(job->displayListPool);
}

// Walks a job whose writes fail in turn (see the test below).
class KrWriteWalk : public KrTest {
  protected:
    // Round 0 runs without a failure, checks the output and records how much memory a finished job
    // leaves in use. Round n then fails the n-th write and is measured against that record, until
    // n is larger than the number of writes the job makes.
    void WalkFailedWrites(bool printerSink) {
        const std::string headerText = "\x1b%-12345X@PJL JOB\r\n";
        const std::string trailerText = "\x1b%-12345X@PJL EOJ\r\n";
        // The steps capture the blobs, the page and the image by reference, so these have to stay
        // in scope for as long as the steps run.
        const auto header = engine_test::Blob(headerText);
        const auto trailer = engine_test::Blob(trailerText);
        PageBlocks page(64, 32, 0, 0, 63, 31);
        // An image above the size kept in memory: its rows go to a temporary file.
        std::vector<uint8_t> image(240 * 24 * 3);
        for (size_t i = 0; i < image.size(); ++i) {
            // The product wraps modulo 256, which gives rows of changing bytes: 0, 5, 10 up to
            // 255, then 4 and on. The size is 240 pixels * 24 rows * 3 components = 17280 bytes.
            image[i] = uint8_t(i * 5);
        }
        // An index into this list identifies the step in which a write failed and the step that
        // reported it. The trailer is given before the header on purpose to the check below: the
        // file must still begin with the header and end with the trailer.
        const std::vector<NamedCall> steps = {
            {"StartJob", [](KR_Handle* h) { return KR_StartJob(h, 0); }, 0},
            {"SendJobTrailer",
             [&](KR_Handle* h) {
                 return KR_SendJobTrailer(h, reinterpret_cast<const JOBTEXTBLOB*>(trailer.data()));
             },
             0},
            {"SendJobHeader",
             [&](KR_Handle* h) {
                 return KR_SendJobHeader(h, reinterpret_cast<const JOBTEXTBLOB*>(header.data()));
             },
             0},
            {"StartPage 1",
             [&](KR_Handle* h) {
                 return KR_StartPage(h, &page.info, &blocks->output, &page.parameter);
             },
             0},
            {"DrawRectangle 1",
             [](KR_Handle* h) {
                 // The bitwise OR runs both calls and joins their answers: 0 | 0 stays 0, and -1
                 // with either value is -1, which is the exact result the walk expects from a
                 // failed step.
                 return KR_SetDrawMode(h, 2) | KR_DrawRectangle(h, 2, 2, 30, 20, 1);
             },
             0},
            {"ShowPage 1", [](KR_Handle* h) { return KR_ShowPage(h); }, 0},
            {"EndPage 1", [](KR_Handle* h) { return KR_EndPage(h, 0); }, 0},
            {"StartPage 2",
             [&](KR_Handle* h) {
                 return KR_StartPage(h, &page.info, &blocks->output, &page.parameter);
             },
             0},
            {"DrawRectangle 2",
             [](KR_Handle* h) {
                 return KR_SetDrawMode(h, 2) | KR_DrawRectangle(h, 10, 4, 60, 30, 1);
             },
             0},
            {"DrawImage 2",
             [&](KR_Handle* h) {
                 // The stated data size is the size of the vector, so the image dimensions here
                 // and the allocation above have to be changed together.
                 return KR_DrawImage(h, 4, 4, 0.25f, 0, 0, 0.25f, 0, 0, 240, 24, 0, 0, 0, 1, 4, 8,
                                     0, 0, nullptr, 1, 8, 1, uint32_t(image.size()), nullptr,
                                     image.data(), nullptr);
             },
             0},
            {"ShowPage 2", [](KR_Handle* h) { return KR_ShowPage(h); }, 0},
            {"EndPage 2", [](KR_Handle* h) { return KR_EndPage(h, 0); }, 0},
            {"EndJob", [](KR_Handle* h) { return KR_EndJob(h); }, 0},
        };
        const int before = engine_test::OpenDescriptors();
        WriteFault fault;
        uint64_t cleanInUse = 0;
        unsigned failedSteps = 0;
        for (uint64_t n = 0;; ++n) {
            ASSERT_LT(n, 5000u) << "the job never ran through";
            SCOPED_TRACE("write " + std::to_string(n));
            ASSERT_NE(Initialize(), nullptr);
            // Armed after the initialisation, so n counts the writes from StartJob on.
            fault.Arm(n);
            int failed = -1;
            int32_t result = 0;
            for (size_t i = 0; i < steps.size() && failed < 0; ++i) {
                // Set before the call, because the hook copies it at the moment of the failure.
                WriteFault::step = int(i);
                result = steps[i].call(handle);
                if (result != 0) {
                    // Ends the loop: no further step runs once one has failed, which is how a
                    // caller that notices the error would stop.
                    failed = int(i);
                }
            }
            WriteFault::step = -1;
            const int failedIn = WriteFault::failedIn;
            if (n == 0) {
                // The run without a failure: every step works and writes.
                ASSERT_EQ(failed, -1) << steps[size_t(failed)].name;
                // Taken after EndJob and before the handle goes, the same point in a job's life at
                // which the failed rounds are measured.
                cleanInUse = EngineBytesInUse(handle);
                ASSERT_EQ(KR_Finalize(handle), 0);
                handle = nullptr;
                // Header, two pages, trailer.
                const std::vector<uint8_t> out = engine_test::ReadFile(Out());
                // Makes sure that the slices below stay inside the file. It is fatal because
                // iterators past either end would be invalid.
                ASSERT_GT(out.size(), headerText.size() + trailerText.size());
                EXPECT_EQ(std::string(out.begin(), out.begin() + long(headerText.size())),
                          headerText);
                EXPECT_EQ(std::string(out.end() - long(trailerText.size()), out.end()),
                          trailerText);
                if (printerSink) {
                    // The parser gets just the part between the two texts, as they are not part of
                    // the print stream. The band output's sink is left out because this check
                    // applies to the printer sink's stream.
                    const krnv::Job job =
                        krnv::Parse(std::vector<uint8_t>(out.begin() + long(headerText.size()),
                                                         out.end() - long(trailerText.size())));
                    EXPECT_TRUE(job.errors.empty()) << krnv::Describe(job);
                    EXPECT_TRUE(job.ended);
                    // ShowPage and EndPage are both called for each page, yet a page may appear in
                    // the stream only once.
                    EXPECT_EQ(job.pages.size(), 2u);
                }
                continue;
            } else if (failedIn < 0) {
                // The job made fewer than n writes: it has run through.
                EXPECT_EQ(failed, -1) << steps[size_t(failed)].name;
                EXPECT_EQ(KR_Finalize(handle), 0);
                handle = nullptr;
                break;
            } else {
                ++failedSteps;
                // The error has to surface in the very step whose write failed. A later step here
                // would mean that it was held back, and -1 that it was lost. The steps before it
                // answered 0, since the loop stops at the first other result.
                EXPECT_EQ(failed, failedIn)
                    << "the write failed in " << steps[size_t(failedIn)].name << ", "
                    << (failed < 0 ? std::string("no step failed") : steps[size_t(failed)].name);
                EXPECT_EQ(result, -1);
                // If EndJob was the failing step the job has already been ended and is not ended a
                // second time. Otherwise the job is still open, and its memory can be compared
                // only after it has ended.
                if (failed != int(steps.size()) - 1) {
                    KR_EndJob(handle); // the caller gives the job up
                }
                // Equality with the clean round shows that the failure path kept nothing: a block
                // still held would make the figure larger.
                EXPECT_EQ(EngineBytesInUse(handle), cleanInUse);
            }
            EXPECT_EQ(KR_ErrorFinalize(handle), 0);
            handle = nullptr;
            ASSERT_EQ(engine_test::OpenDescriptors(), before);
            ASSERT_TRUE(engine_test::FolderEntries(Temp()).empty());
        }
        // With more than five rounds failing, the walk is known to have reached a good part of the
        // job and not to have ended after the first few writes.
        EXPECT_GT(failedSteps, 5u);
    }
};

// A job of two drawn pages with a header and a trailer, written to the
// output file, whose n-th write fails (n in turn, until the job runs
// through), for the printer sink (code streams in temporary files) and the
// band output's own sink (its buffered streams): the step that made the
// failed write answers -1 and every step before it 0; ending the job still
// works and leaves as much engine memory in use as a job that ran through;
// finalising leaves no descriptor open and no temp file behind.
TEST_F(KrWriteWalk, FailedWritesInAJobFailTheirStepAndLeaveNothingBehind) {
    for (const bool printerSink : {true, false}) {
        SCOPED_TRACE(printerSink ? "printer sink" : "band output's sink");
        // New blocks for each pass, because the printer pass changes the sink and the colour
        // block, and the second pass needs them as they were first set up.
        blocks = std::make_unique<EngineBlocks>(Temp(), Out());
        if (printerSink) {
            engine_test::UsePrinterSink(&blocks->sink);
            engine_test::UseDriverPageColour(vast::testing::kDriverBlackAndWhitePage, nullptr,
                                             blocks->colour.get());
        }
        WalkFailedWrites(printerSink);
        // An ASSERT inside the helper leaves only the helper. Without this check the second pass
        // would start on the state of a walk that broke off.
        if (HasFatalFailure()) {
            return;
        }
    }
}


// A caller that changes its word between calls: each guard sees the word the
// caller holds at that moment, whether the call before it ran under the
// engine's mode or not, so no call runs under a word an earlier call saw.
TEST(EngFpuMode, ACallerChangingItsWordBetweenCallsIsSeenEachTime) {
    // Unlike the cases of the earlier guard test these build on each other, with no reset in
    // between: the 24-bit row, for one, runs with the inexact exception still unmasked by the row
    // before it. The engine's own mode returns between the others, so the guard meets changes both
    // away from it and back to it.
    const std::pair<unsigned, unsigned> words[] = {
        {ENG_FPU_MODE, ENG_FPU_MASK},
        {_PC_53 | _RC_UP, _MCW_PC | _MCW_RC},
        {ENG_FPU_MODE, ENG_FPU_MASK},
        {ENG_FPU_MODE | _IC_AFFINE, ENG_FPU_MASK | _MCW_IC},
        {_RC_CHOP, _MCW_RC},
        {ENG_FPU_MODE, ENG_FPU_MASK},
        {0, _EM_INEXACT},
        {_PC_24, _MCW_PC},
        {ENG_FPU_MODE, ENG_FPU_MASK},
    };
    const unsigned original = _controlfp(0, 0);
    int step = 0;
    for (const auto& [value, mask] : words) {
        _controlfp(value, mask); // the caller's change, on top of its last word
        const unsigned caller = _controlfp(0, 0);
        {
            ENG_FpuMode guard;
            // Checked as in the earlier test: the engine's bits must be in force, and the other
            // bits must be those of the word read just before the guard and not of an earlier
            // step.
            const unsigned inside = _controlfp(0, 0);
            EXPECT_EQ(inside & ENG_FPU_MASK, ENG_FPU_MODE) << "step " << step;
            EXPECT_EQ(inside & ~ENG_FPU_MASK, caller & ~ENG_FPU_MASK) << "step " << step;
        }
        // A guard that restored a word remembered from an earlier step would fail here as soon as
        // two neighbouring rows differ.
        EXPECT_EQ(_controlfp(0, 0), caller) << "step " << step;
        ++step;
    }
    _controlfp(original, 0xFFFFFFFFu);
}

} // namespace
