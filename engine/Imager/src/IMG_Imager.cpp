// The imager job (see IMG_Imager.h).
#include "IMG_Imager.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "IMG_CommandProcessor.h"
#include "IMG_FontManager.h"
#include "IMG_Page.h"
#include "IMG_PageManagerInterface.h"
#include "PM_PageManager.h"
#include "RND_Renderer.h"
#include "win32/base.h"

namespace {

constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_Imager";

// The page manager's maximum clip save level.
constexpr int32_t kPageManagerSaveLevels = 33;

// Accepts a null job so that the check for a null job can itself be made through REQUIRE.
IMG_JobContext* Context(IMG_Job* job) {
    return job != nullptr ? &job->context : nullptr;
}

// Needs a variable called job in the scope of the function that uses it.
#define REQUIRE(condition) IMG_REQUIRE(Context(job), kModule, condition)
// The three checks that open every operation on an open page.
#define REQUIRE_PAGE()                                                                             \
    REQUIRE(job != IMG_NULL);                                                                      \
    REQUIRE(job->processor != IMG_NULL)
// Forwards one command and checks its result.
#define SEND(call)                                                                                 \
    do {                                                                                           \
        const int ret = (call);                                                                    \
        REQUIRE(ret == 0);                                                                         \
    } while (0)

// --- Code conversions ---------------------------------------------------------------------------

int32_t IMG_DrawMethodCode(int16_t drawMethod) {
    // Interface 1 is stroke, 2 is fill and 3 is fill then stroke, giving codes 1, 0 and 2. Other
    // values would also end up as 2, so callers check for 1..3 first.
    return drawMethod == 1 ? 1 : drawMethod == 2 ? 0 : 2;
}

// Interface 3 (grey) becomes 1, 4 (RGB) becomes 0, and the palette spaces 10 and 11 become 3 and
// 2. RGB has no case of its own: it shares the default with unknown values, which is why callers
// check the code first.
int32_t IMG_ColorSpaceCode(int16_t colorSpace) {
    switch (colorSpace) {
    case 3:
        return 1;
    case 10:
        return 3;
    case 11:
        return 2;
    default:
        return 0;
    }
}

uint32_t IMG_TransparentFlag(int16_t transparency) {
    return transparency == 2 ? 1 : 0;
}

// Note the sense: TRUE means not inverted. Whatever differs from TRUE gives 1, so callers check
// the value beforehand.
uint32_t IMG_InvertFlag(int32_t polarity) {
    return polarity == TRUE ? 0 : 1;
}

// Interface order 1 gives 1 and order 2 gives 0.
uint32_t IMG_OrderFlag(int16_t order) {
    return order == 1 ? 1 : 0;
}

// Hatch styles 1..7 of the interface are 0..6 in the records.
uint32_t IMG_HatchCode(int16_t hatch) {
    // The caller has already checked for 1..7; a 0 would wrap around to 4294967295 here.
    return uint32_t(hatch - 1);
}

// Clip modes 1..5 pass as they are.
int32_t IMG_ClipModeCode(int16_t clipMode) {
    return clipMode;
}

// Grey copies its one byte, RGB three.
void IMG_CopyColor(int16_t colorSpace, const uint8_t* from, uint8_t* to) {
    // For grey the other two destination bytes are left untouched, so the target record must be
    // zeroed before the call.
    to[0] = from[0];
    if (colorSpace == 4) {
        to[1] = from[1];
        to[2] = from[2];
    }
}

// Bytes a row of `width` pixels needs at least.
uint64_t MinimumRowBytes(uint16_t width, int16_t colorSpace, int16_t depth) {
    // A palette image counts one component, like grey. Ten RGB pixels of 4 bits need 10 * 4 * 3 =
    // 120 bits, so 15 bytes; the + 7 rounds a partly used byte up. The product is formed in 64
    // bits, and a negative depth counts as 0.
    const uint64_t components = colorSpace == 4 ? 3 : 1;
    return (uint64_t(width) * uint64_t(depth > 0 ? depth : 0) * components + 7) / 8;
}

// The geometry parameters have no names because they are not examined here; IMG_Imager_DrawImage
// checks them for finiteness itself. The mask and the image are judged separately, as a call may
// carry either one.
bool isImageParameterValid(float, float, float, float, float, float, float, float, uint16_t,
                           uint16_t, int32_t mask, int32_t polarity, uint32_t maskSize,
                           int32_t image, int16_t colorSpace, int16_t, uint16_t paletteEntries,
                           uint32_t paletteByteSize, const void* paletteData, int16_t order,
                           int16_t imageDataDepth, int16_t compressionMethod, uint32_t imageSize,
                           const void* maskData, const void* imageData, const char* dataFileName) {
    // Polarity, size and data of the mask matter only when there is a mask.
    if (mask != 0 && ((polarity != 0 && polarity != 1) || maskSize == 0 || maskData == nullptr)) {
        return false;
    }
    // Without an image the remaining parameters, colour space included, are not looked at, so
    // later code must not rely on them in that case.
    if (image == 0) {
        return true;
    }
    if (colorSpace != 3 && colorSpace != 4 && colorSpace != 10 && colorSpace != 11) {
        return false;
    }
    // The pixels may come from memory or from a named file; one of the two is enough. Compression
    // method 1 is the one accepted value.
    if ((order != 1 && order != 2) ||
        (imageDataDepth != 1 && imageDataDepth != 4 && imageDataDepth != 8) ||
        compressionMethod != 1 || imageSize == 0 ||
        (imageData == nullptr && dataFileName == nullptr)) {
        return false;
    }
    // The two palette spaces store indices, which mean nothing without a palette.
    if ((colorSpace == 10 || colorSpace == 11) &&
        (paletteEntries == 0 || paletteByteSize == 0 || paletteData == nullptr)) {
        return false;
    }
    return true;
}

// A float holds whole numbers exactly up to 16,777,216; larger coordinates are rounded.
IMG_Point PointOf(const int32_t* p) {
    return IMG_Point{float(p[0]), float(p[1])};
}

// Coordinates, corners, radii, widths and transforms must be numbers: an
// infinity or a NaN has no place on a page and is refused before any command
// carries it.
bool Finite(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// A float is finite unless its exponent bits are all set; the test is made
// on every value without a branch, so the loop over a caller's points runs
// straight (and in vectors).
bool FiniteArray(const float* values, size_t count) {
    // With count 0 nothing is read and the answer is true, so a null pointer is allowed then. For
    // comparison, 1.0 has the bits 0x3F800000 and passes, while infinity has 0x7F800000 and does
    // not.
    uint32_t infinite = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        infinite |= uint32_t((bits & 0x7F800000u) == 0x7F800000u);
    }
    return infinite == 0;
}

} // namespace

// The start of the range is open and the end closed: -360 is refused, 360 is accepted. The span
// may be a full turn but no more, so 350 to -20 fails with 370 degrees. A NaN fails the
// comparisons and an infinity the bounds, so callers need no separate finiteness test for angles.
bool isAngleRangeValid(float start, float end) {
    return start > -360.0f && start <= 360.0f && end > -360.0f && end <= 360.0f &&
           std::fabs(end - start) - 360.0f <= 1.1920929e-7f;
}

// A radius of 0 is allowed and a NaN is refused by the comparison, but an infinite radius passes;
// callers therefore test the radii with Finite as well.
bool isEllipseParamValid(float rx, float ry, float start, float end) {
    return rx >= 0 && ry >= 0 && isAngleRangeValid(start, end);
}

// The circle form of the test above, with the same gap for an infinite radius.
bool isCircleParamValid(float r, float start, float end) {
    return r >= 0 && isAngleRangeValid(start, end);
}

// --- Job --------------------------------------------------------------------------------------

IMG_Job* IMG_Imager_CreateJob(void* dlAddress1, uint32_t dlSize1, void* rbAddress, uint32_t rbSize,
                              uint16_t outputResolutionX, uint16_t outputResolutionY,
                              uint16_t inputResolutionX, uint16_t inputResolutionY,
                              uint16_t imageResolutionX, uint16_t imageResolutionY,
                              uint16_t maxPageWidth, uint16_t maxPageHeight,
                              const char* tempDirectory, void* edgeSinkSet,
                              CM_ColorParameter* cstParameter) {
    // There is no job yet, so the checks below run with a null context.
    IMG_JobContext* const none = nullptr;
    IMG_REQUIRE_OR(none, kModule, dlAddress1 != 0, nullptr);
    // The job record is placed at the start of this memory, and the display list gets what is left
    // behind it.
    IMG_REQUIRE_OR(none, kModule, dlSize1 > sizeof(IMG_Job), nullptr);
    IMG_REQUIRE_OR(none, kModule, rbAddress != 0, nullptr);
    IMG_REQUIRE_OR(none, kModule, rbSize > 0, nullptr);
    IMG_REQUIRE_OR(none, kModule, inputResolutionX == inputResolutionY, nullptr);
    IMG_REQUIRE_OR(none, kModule, imageResolutionX == imageResolutionY, nullptr);
    // Keeps the image-to-output ratios that IMG_Imager_DrawImage puts into its records at 1 or
    // below.
    IMG_REQUIRE_OR(none, kModule, imageResolutionX <= outputResolutionX, nullptr);
    IMG_REQUIRE_OR(none, kModule, imageResolutionY <= outputResolutionY, nullptr);
    IMG_REQUIRE_OR(none, kModule, edgeSinkSet != IMG_NULL, nullptr);
    IMG_REQUIRE_OR(none, kModule, cstParameter != IMG_NULL, nullptr);

    // Built in place in the caller's memory: the job must not be deleted, and the memory must
    // outlive it.
    auto* job = new (dlAddress1) IMG_Job{};
    // Rounds the record size up to a multiple of 8, so a size of 100 would become 104, and the
    // display list starts at that distance from the caller's address.
    const size_t record = (sizeof(IMG_Job) + 7) & ~size_t(7);
    job->displayListStart = static_cast<uint8_t*>(dlAddress1) + record;
    job->outputResolutionX = outputResolutionX;
    job->outputResolutionY = outputResolutionY;
    job->inputResolutionX = inputResolutionX;
    job->inputResolutionY = inputResolutionY;
    job->imageResolutionX = imageResolutionX;
    job->imageResolutionY = imageResolutionY;
    job->maxPageWidth = maxPageWidth;
    job->maxPageHeight = maxPageHeight;

    void* const addresses[2] = {job->displayListStart, rbAddress};
    // The rounded record can be larger than dlSize1 even though the check above passed; the size
    // is then 0 instead of wrapping to a huge number.
    const size_t sizes[2] = {dlSize1 > record ? dlSize1 - record : 0, rbSize};
    IMG_JobContext& c = job->context;
    c.job = job;
    c.edgeSinkSet = static_cast<ES_Distributor*>(edgeSinkSet);
    c.jobMemory = SYS_CreateJobMemory(addresses, sizes, 2, tempDirectory);
    // From here on each part is created only if the one before it exists, because it is handed
    // that part. A failure anywhere in the chain therefore leaves pageManagerInterface null.
    if (c.jobMemory != nullptr) {
        c.renderer = RND_Renderer_Create(c.jobMemory, outputResolutionX, outputResolutionY,
                                         maxPageWidth, maxPageHeight, cstParameter);
    }
    if (c.renderer != nullptr) {
        c.pageManager = PM_PageManager_Create(c.jobMemory, c.renderer, c.edgeSinkSet,
                                              outputResolutionX, outputResolutionY, maxPageWidth,
                                              maxPageHeight, kPageManagerSaveLevels);
    }
    if (c.pageManager != nullptr) {
        c.fontManager = IMG_FontManager_Create(c.jobMemory, c.pageManager, outputResolutionX,
                                               outputResolutionY);
    }
    if (c.fontManager != nullptr) {
        IMG_OpenLog(&c, "IMG_LOG.txt");
        job->pageManagerInterface =
            IMG_PageManagerInterface_Create(&c, outputResolutionX, outputResolutionY);
    }
    // This one test covers the whole chain, since the interface is made last and only after the
    // other parts succeeded.
    if (job->pageManagerInterface == nullptr) {
        // Nothing of a half-built job stays open: its temporary-file
        // managers go with it.
        IMG_Imager_DestroyJob(job);
        return nullptr;
    }
    job->currentSaveLevel = 0;
    return job;
}

// Also serves a half-built job from IMG_Imager_CreateJob, so each part is tested before it is
// destroyed and its pointer is cleared afterwards. Parts go in the reverse order of their
// creation. The memory of the job record itself stays with the caller, and a null job gives -1.
int IMG_Imager_DestroyJob(IMG_Job* job) {
    if (job == nullptr) {
        return -1;
    }
    IMG_JobContext& c = job->context;
    // A processor exists only while a page is open; it was created on top of the job's other
    // parts, so it goes before them.
    if (job->processor != nullptr) {
        IMG_CommandProcessor_Destroy(job->processor);
        job->processor = nullptr;
    }
    if (job->pageManagerInterface != nullptr) {
        job->pageManagerInterface->ops.Destroy(job->pageManagerInterface);
        job->pageManagerInterface = nullptr;
    }
    if (c.log != nullptr) {
        IMG_CloseLog(&c);
    }
    if (c.fontManager != nullptr) {
        IMG_FontManager_Destroy(c.fontManager);
        c.fontManager = nullptr;
    }
    if (c.pageManager != nullptr) {
        PM_PageManager_Destroy(c.pageManager);
        c.pageManager = nullptr;
    }
    if (c.renderer != nullptr) {
        RND_Renderer_Destroy(c.renderer);
        c.renderer = nullptr;
    }
    // Last, because the renderer, the page manager and the font manager were all created with this
    // memory.
    if (c.jobMemory != nullptr) {
        SYS_DestroyJobMemory(c.jobMemory);
        c.jobMemory = nullptr;
    }
    return 0;
}

int IMG_Imager_StartJob(IMG_Job* job, int16_t patternMode) {
    REQUIRE(job != IMG_NULL);
    REQUIRE(patternMode == 0 || patternMode == 1 || patternMode == 2);
    job->patternMode = patternMode;
    // Both parts are started before either result is checked, so a failing renderer does not keep
    // the page manager from being started.
    const int ret1 = RND_Renderer_StartJob(job->context.renderer);
    const int ret2 = PM_PageManager_StartJob(job->context.pageManager);
    REQUIRE(ret1 == 0);
    REQUIRE(ret2 == 0);
    return 0;
}

int IMG_Imager_EndJob(IMG_Job* job) {
    REQUIRE(job != IMG_NULL);
    // The reverse order of IMG_Imager_StartJob, and again both calls are made before a failure is
    // reported.
    const int ret1 = PM_PageManager_EndJob(job->context.pageManager);
    const int ret2 = RND_Renderer_EndJob(job->context.renderer);
    REQUIRE(ret1 == 0);
    REQUIRE(ret2 == 0);
    return 0;
}

int IMG_Imager_StartPage(IMG_Job* job, const void* pageRecord, const void*, void* pmParameter) {
    REQUIRE(job != IMG_NULL);
    // One page at a time: a processor that is still there means that the previous page has not
    // been ended.
    REQUIRE(job->processor == IMG_NULL);
    REQUIRE(pmParameter != IMG_NULL);
    REQUIRE(pageRecord != IMG_NULL);
    // The fields are copied out with memcpy, so the record needs no particular alignment. They are
    // 16-bit values at offsets 4, 6, 8 and 10, in the byte order of the machine.
    const auto* record = static_cast<const uint8_t*>(pageRecord);
    uint16_t selector, width, height, orientation;
    std::memcpy(&selector, record + 4, 2);
    std::memcpy(&width, record + 6, 2);
    std::memcpy(&height, record + 8, 2);
    std::memcpy(&orientation, record + 10, 2);
    // Tested before the processor is created, so a bad selector leaves the job without an open
    // page.
    if (selector != 1 && selector != 2) {
        return -1;
    }
    // Selector 1 gives mode 1 and selector 2 gives mode 0; the processor and the page manager
    // interface must be given the same mode.
    const int32_t mode = selector == 1 ? 1 : 0;
    job->processor = IMG_CommandProcessor_Create(&job->context, job, width, height, mode);
    REQUIRE(job->processor != IMG_NULL);
    IMG_PageManagerInterface* pmi = job->pageManagerInterface;
    if (pmi->ops.StartPage(pmi, width, height, mode, pmParameter, orientation) != 0) {
        return -1;
    }
    // Reached only when both the processor and the page manager interface have accepted the page.
    ++job->pageCount;
    return 0;
}

int IMG_Imager_EndPage(IMG_Job* job) {
    REQUIRE_PAGE();
    // Commands still held back must be flushed while the processor exists. The results are kept
    // and checked only after the processor has been destroyed and its pointer cleared, so that a
    // failed flush does not leave a dangling pointer or block the next IMG_Imager_StartPage.
    const int ret1 = IMG_CommandProcessor_FlushForEndPage(job->processor);
    const int ret2 = IMG_CommandProcessor_Destroy(job->processor);
    job->processor = nullptr;
    REQUIRE(ret1 == 0);
    REQUIRE(ret2 == 0);
    IMG_PageManagerInterface* pmi = job->pageManagerInterface;
    return pmi->ops.EndPage(pmi);
}

int IMG_Imager_ShowPage(IMG_Job* job, void* location, void* rndParameter) {
    // Showing does not end the page: the processor stays, and IMG_Imager_EndPage still has to be
    // called.
    REQUIRE_PAGE();
    REQUIRE(job->processor->page != IMG_NULL);
    IMG_JobContext* const none = nullptr;
    IMG_REQUIRE(none, kModule, location != IMG_NULL);
    IMG_REQUIRE(none, kModule, rndParameter != IMG_NULL);
    // Held-back commands go down first. One of them that fails has not
    // kept the others from the page, so the page is rendered either way and
    // the failure is the show's answer.
    const int flushed = IMG_CommandProcessor_FlushForShowPage(job->processor);
    IMG_PageManagerInterface* pmi = job->pageManagerInterface;
    // The colour parameter comes from the page itself, while the render parameter and the location
    // are the caller's.
    SEND(pmi->ops.Render(pmi, rndParameter, job->processor->page->colorParameter, location));
    REQUIRE(flushed == 0);
    return 0;
}

int IMG_Imager_SetPatternResolution(IMG_Job* job, int16_t resolution) {
    // No page needs to be open, as the value is only stored in the job.
    REQUIRE(job != IMG_NULL);
    job->patternResolution = uint16_t(resolution);
    return 0;
}

int IMG_Imager_SetRasterSmoothingMode(IMG_Job* job, int16_t mode, uint8_t parameter) {
    REQUIRE(job != IMG_NULL);
    // Refused while a page is open, so the smoothing settings cannot change between two images of
    // the same page.
    REQUIRE(job->processor == IMG_NULL);
    REQUIRE(mode == 0 || mode == 1 || mode == 2);
    // The mode is a pair of bits: 1 switches on A, 2 switches on B, and 3, which would be both, is
    // refused above.
    job->rasterSmoothingFlagA = uint8_t(mode & 1);
    job->rasterSmoothingFlagB = uint8_t((mode >> 1) & 1);
    // The parameter carries two strengths. B keeps its place in the high half and is not shifted
    // down: 0x35 gives A = 5 and B = 0x30, which is 48.
    job->rasterSmoothingStrengthA = parameter & 0x0F;
    job->rasterSmoothingStrengthB = parameter & 0xF0;
    return 0;
}

int IMG_Imager_SetMaskSmoothingMode(IMG_Job* job, int16_t mode, uint8_t parameter) {
    REQUIRE(job != IMG_NULL);
    REQUIRE(job->processor == IMG_NULL);
    // Unlike the raster setting, the mask setting also accepts 3, which switches on both flags.
    REQUIRE(mode == 0 || mode == 1 || mode == 2 || mode == 3);
    job->maskSmoothingFlagA = uint8_t(mode & 1);
    job->maskSmoothingFlagB = uint8_t((mode >> 1) & 1);
    // Split as for raster images: low four bits for A, high four bits for B without a shift.
    job->maskSmoothingStrengthA = parameter & 0x0F;
    job->maskSmoothingStrengthB = parameter & 0xF0;
    return 0;
}

int IMG_Imager_SetColorParameter(IMG_Job* job, CM_ColorParameter* object) {
    // Acts on the open page through its processor; the parameter given to IMG_Imager_CreateJob
    // went to the renderer for the whole job.
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_SetColorParameter(job->processor, object));
    return 0;
}

int IMG_Imager_SetAxis(IMG_Job* job, float a, float b, float c, float d, float tx, float ty) {
    REQUIRE_PAGE();
    REQUIRE(Finite({a, b, c, d, tx, ty}));
    // The same order as the identity {1, 0, 0, 1, 0, 0} of a new graphics context, with the
    // translation last.
    const float matrix[6] = {a, b, c, d, tx, ty};
    SEND(IMG_CommandProcessor_SetMatrix(job->processor, matrix));
    return 0;
}

// --- Graphics state ---------------------------------------------------------------------------

int IMG_Imager_SetLineWidth(IMG_Job* job, float width) {
    REQUIRE_PAGE();
    // Only infinities and NaNs are turned away; zero and negative widths are passed on.
    REQUIRE(Finite({width}));
    SEND(IMG_CommandProcessor_SetStrokeWidth(job->processor, width));
    return 0;
}

int IMG_Imager_SetLineCap(IMG_Job* job, int16_t cap) {
    REQUIRE_PAGE();
    REQUIRE(cap == 1 || cap == 2 || cap == 3);
    // Interface values 1..3 become the 0..2 that the graphics context keeps.
    SEND(IMG_CommandProcessor_SetCapStyle(job->processor, cap - 1));
    return 0;
}

int IMG_Imager_SetLineJoin(IMG_Job* job, int16_t join) {
    REQUIRE_PAGE();
    REQUIRE(join == 1 || join == 2 || join == 3);
    // The same shift by one as for caps.
    SEND(IMG_CommandProcessor_SetJoinStyle(job->processor, join - 1));
    return 0;
}

int IMG_Imager_SetMiterLimit(IMG_Job* job, float limit) {
    REQUIRE_PAGE();
    // A limit below 1 passes this check and is sent on unchanged.
    REQUIRE(Finite({limit}));
    SEND(IMG_CommandProcessor_SetMiterLimit(job->processor, limit));
    return 0;
}

int IMG_Imager_SetLineType(IMG_Job* job, uint16_t line, float value, int32_t count,
                           const float* values) {
    REQUIRE_PAGE();
    // Style 6 is the one for which the caller's dashes are checked. With styles 0..5 count and
    // values go to the processor as they are, so a caller may pass 0 and null.
    REQUIRE(line <= 6);
    // The caller's dashes are copied: their count must be one the page keeps.
    REQUIRE(line != 6 || (0 < count && count <= IMG_MAX_POINTS && values != IMG_NULL));
    SEND(IMG_CommandProcessor_SetLineStyle(job->processor, line, value, uint32_t(count), values));
    return 0;
}

int IMG_Imager_AdjustStroke(IMG_Job* job, int32_t strokeMode) {
    REQUIRE_PAGE();
    // A truth value other than these two is refused, not treated as TRUE.
    REQUIRE(strokeMode == TRUE || strokeMode == FALSE);
    SEND(IMG_CommandProcessor_AdjustStroke(job->processor, strokeMode));
    return 0;
}

int IMG_Imager_SetFillMode(IMG_Job* job, int16_t fillMode) {
    REQUIRE_PAGE();
    REQUIRE(fillMode == 1 || fillMode == 2);
    // Fill mode 1 becomes rule 0, even-odd, and 2 becomes rule 1, nonzero winding.
    SEND(IMG_CommandProcessor_SetFillRule(job->processor, fillMode == 1 ? 0 : 1));
    return 0;
}

int IMG_Imager_SetDrawMode(IMG_Job* job, int16_t drawMethod) {
    REQUIRE_PAGE();
    REQUIRE(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    SEND(IMG_CommandProcessor_SetDrawMode(job->processor, IMG_DrawMethodCode(drawMethod)));
    return 0;
}

int IMG_Imager_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t rop) {
    REQUIRE_PAGE();
    // Only the two lowest bits count: 0x05 is treated like 1. Neither bit set fails this check,
    // and both set gives -1 below.
    REQUIRE((ropModeValue & 0x3) != 0);
    if ((ropModeValue & 0x3) == 0x3) {
        return -1;
    }
    // Kind 0 is the binary operation and kind 1 the ternary one. The code in rop is not checked
    // against the range of its kind here.
    const int32_t kind = (ropModeValue & 0x3) == 1 ? 0 : 1;
    SEND(IMG_CommandProcessor_SetRopMode(job->processor, kind, rop));
    return 0;
}

int IMG_Imager_SetGraphicsMode(IMG_Job* job, int16_t fill, int16_t line) {
    REQUIRE_PAGE();
    REQUIRE(fill == 0 || fill == 1);
    REQUIRE(line == 0 || line == 1);
    // The fill value is turned round, 0 becoming 1 and 1 becoming 0, while the line value keeps
    // its sense.
    SEND(IMG_CommandProcessor_SetGraphicMode(job->processor, fill == 0 ? 1 : 0, line));
    return 0;
}

int IMG_Imager_SetSolidColor(IMG_Job* job, int16_t drawMethod, int16_t colorSpace,
                             const uint8_t* data) {
    REQUIRE_PAGE();
    // Grey or RGB only: a solid colour has no palette to look an index up in.
    REQUIRE(colorSpace == 3 || colorSpace == 4);
    REQUIRE(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    REQUIRE(data != IMG_NULL);
    // Zeroed first, because a grey colour fills just the first of its bytes.
    IMG_SolidColor colour{};
    IMG_CopyColor(colorSpace, data, colour.value);
    SEND(IMG_CommandProcessor_SetSolidColor(job->processor, IMG_DrawMethodCode(drawMethod),
                                            IMG_ColorSpaceCode(colorSpace), &colour));
    return 0;
}

namespace {

// The part of the hatch and mask records both pattern commands fill alike.
template <typename Record>
void FillPatternRecord(Record& r, const int32_t* startPoint, int16_t foregroundColorSpace,
                       int16_t backgroundColorSpace, int32_t polarity,
                       const uint8_t* foregroundColor, const uint8_t* backgroundColor,
                       int16_t transparency) {
    // Works for both record types because they name these members alike. The record must arrive
    // zeroed, as a grey colour writes one byte and leaves the others.
    r.startX = float(startPoint[0]);
    r.startY = float(startPoint[1]);
    r.foregroundSpace = uint32_t(IMG_ColorSpaceCode(foregroundColorSpace));
    r.backgroundSpace = uint32_t(IMG_ColorSpaceCode(backgroundColorSpace));
    IMG_CopyColor(foregroundColorSpace, foregroundColor, r.foreground);
    IMG_CopyColor(backgroundColorSpace, backgroundColor, r.background);
    r.transparent = IMG_TransparentFlag(transparency);
    r.invertedPolarity = IMG_InvertFlag(polarity);
}

} // namespace

// Both colours must be given and valid even when the background is transparent, since
// FillPatternRecord copies both in any case.
int IMG_Imager_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                               int16_t foregroundColorSpace, int16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, int16_t transparency,
                               uint8_t hatch) {
    REQUIRE_PAGE();
    REQUIRE(startPoint != IMG_NULL);
    REQUIRE(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    REQUIRE(foregroundColorSpace == 3 || foregroundColorSpace == 4);
    REQUIRE(backgroundColorSpace == 3 || backgroundColorSpace == 4);
    REQUIRE(polarity == TRUE || polarity == FALSE);
    REQUIRE(foregroundColor != IMG_NULL);
    REQUIRE(backgroundColor != IMG_NULL);
    REQUIRE(transparency == 1 || transparency == 2);
    REQUIRE(1 <= hatch && hatch <= 7);
    IMG_HatchPatternDescriptor record{};
    FillPatternRecord(record, startPoint, foregroundColorSpace, backgroundColorSpace, polarity,
                      foregroundColor, backgroundColor, transparency);
    // The style takes the 0-based form of the records; the range check above keeps the subtraction
    // from wrapping.
    record.hatch = IMG_HatchCode(hatch);
    SEND(IMG_CommandProcessor_SetHatchPattern(job->processor, IMG_DrawMethodCode(drawMethod),
                                              &record));
    return 0;
}

int IMG_Imager_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                              int16_t foregroundColorSpace, int16_t backgroundColorSpace,
                              int32_t polarity, const uint8_t* foregroundColor,
                              const uint8_t* backgroundColor, int16_t transparency, uint16_t width,
                              uint16_t height, const uint8_t* pattern) {
    REQUIRE_PAGE();
    REQUIRE(startPoint != IMG_NULL);
    REQUIRE(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    REQUIRE(foregroundColorSpace == 3 || foregroundColorSpace == 4);
    REQUIRE(backgroundColorSpace == 3 || backgroundColorSpace == 4);
    REQUIRE(polarity == TRUE || polarity == FALSE);
    REQUIRE(foregroundColor != IMG_NULL);
    REQUIRE(backgroundColor != IMG_NULL);
    REQUIRE(transparency == 1 || transparency == 2);
    // A pattern with no columns or no rows has nothing to repeat and would give a size of 0.
    REQUIRE(width > 0 && height > 0);
    REQUIRE(pattern != IMG_NULL);
    IMG_MaskPatternDescriptor record{};
    FillPatternRecord(record, startPoint, foregroundColorSpace, backgroundColorSpace, polarity,
                      foregroundColor, backgroundColor, transparency);
    record.width = width;
    record.height = height;
    // Rows of one bit per pixel, each padded to a whole byte: 10 x 4 pixels take 4 * 2 = 8 bytes.
    // The caller passes no size, so the pattern must really hold this many bytes.
    record.size = uint32_t(height) * ((uint32_t(width) + 7) / 8);
    record.owned = 0;
    SEND(IMG_CommandProcessor_SetMaskPattern(job->processor, IMG_DrawMethodCode(drawMethod),
                                             &record, const_cast<uint8_t*>(pattern)));
    return 0;
}

int IMG_Imager_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                                int16_t colorSpace, int16_t depth, uint16_t width, uint16_t height,
                                int16_t order, int32_t size, const uint8_t* pattern) {
    REQUIRE_PAGE();
    REQUIRE(startPoint != IMG_NULL);
    REQUIRE(drawMethod == 1 || drawMethod == 2 || drawMethod == 3);
    REQUIRE(colorSpace == 3 || colorSpace == 4);
    // The depth is a parameter, but 8 bits per component is the one value taken; the size check
    // below counts one byte per component and depends on that.
    REQUIRE(depth == 8);
    REQUIRE(width > 0 && height > 0);
    REQUIRE(order == 1 || order == 2);
    REQUIRE(size > 0);
    REQUIRE(pattern != IMG_NULL);
    // The pixels the pattern's geometry needs must all be there.
    REQUIRE(uint64_t(size) >= uint64_t(width) * height * (colorSpace == 4 ? 3 : 1));
    IMG_RasterPatternDescriptor record{};
    record.startX = float(startPoint[0]);
    record.startY = float(startPoint[1]);
    record.width = width;
    record.height = height;
    // The caller's size is kept, which may be more than the geometry needs: 100 x 50 RGB pixels
    // require at least 15,000 bytes.
    record.size = uint32_t(size);
    record.owned = 0;
    record.colorSpace = uint32_t(IMG_ColorSpaceCode(colorSpace));
    // Order 1 is stored as 1 and order 2 as 0, as in image records.
    record.order = IMG_OrderFlag(order);
    record.depth = 8;
    SEND(IMG_CommandProcessor_SetRasterPattern(job->processor, IMG_DrawMethodCode(drawMethod),
                                               &record, const_cast<uint8_t*>(pattern)));
    return 0;
}

// --- Clip ----------------------------------------------------------------------------------------

int IMG_Imager_InitClip(IMG_Job* job) {
    REQUIRE_PAGE();
    // The job's save level is not touched, so as many restores remain allowed as before.
    SEND(IMG_CommandProcessor_InitClip(job->processor));
    return 0;
}

int IMG_Imager_SetRectangleClip(IMG_Job* job, int16_t clipMode, const int32_t* point1,
                                const int32_t* point2) {
    REQUIRE_PAGE();
    REQUIRE(1 <= clipMode && clipMode <= 5);
    REQUIRE(point1 != IMG_NULL && point2 != IMG_NULL);
    // The corners are passed on in the order given; nothing here sorts them or refuses an empty
    // rectangle.
    const IMG_Point p1 = PointOf(point1), p2 = PointOf(point2);
    SEND(IMG_CommandProcessor_SetRectangleClip(job->processor, IMG_ClipModeCode(clipMode), &p1,
                                               &p2));
    return 0;
}

int IMG_Imager_SetClipRegion(IMG_Job* job, int16_t clipMode, uint16_t num, const float* data) {
    REQUIRE_PAGE();
    REQUIRE(1 <= clipMode && clipMode <= 5);
    REQUIRE(num > 0);
    REQUIRE(data != IMG_NULL);
    // Four floats for each of the num rectangles: 3 rectangles mean 12 values checked here and a
    // count of 12 in the command.
    REQUIRE(FiniteArray(data, size_t(num) * 4));
    // The command counts floats: four a rectangle.
    SEND(IMG_CommandProcessor_SetClipRegion(job->processor, IMG_ClipModeCode(clipMode),
                                            uint32_t(num) * 4, data));
    return 0;
}

int IMG_Imager_ClipPath(IMG_Job* job, int16_t clipMode) {
    REQUIRE_PAGE();
    // The clip mode has the same range of 1..5 as for rectangles and regions; the shape comes from
    // the path instead of from arguments.
    REQUIRE(1 <= clipMode && clipMode <= 5);
    SEND(IMG_CommandProcessor_ClipPath(job->processor, IMG_ClipModeCode(clipMode)));
    return 0;
}

int IMG_Imager_OffsetClip(IMG_Job* job, float dx, float dy) {
    REQUIRE_PAGE();
    // Offsets of either sign are allowed as long as they are finite.
    REQUIRE(Finite({dx, dy}));
    SEND(IMG_CommandProcessor_OffsetClip(job->processor, dx, dy));
    return 0;
}

int IMG_Imager_SaveClip(IMG_Job* job) {
    REQUIRE_PAGE();
    // Checked before anything is counted or sent, so a save beyond the limit changes neither the
    // job nor the page.
    REQUIRE(job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL);
    ++job->currentSaveLevel;
    SEND(IMG_CommandProcessor_SaveClip(job->processor));
    return 0;
}

int IMG_Imager_RestoreClip(IMG_Job* job) {
    REQUIRE_PAGE();
    // A restore needs an earlier save: at level 0 it is refused, so the level cannot become
    // negative.
    REQUIRE(job->currentSaveLevel - 1 >= 0);
    --job->currentSaveLevel;
    SEND(IMG_CommandProcessor_RestoreClip(job->processor));
    return 0;
}

// --- Path ----------------------------------------------------------------------------------------

int IMG_Imager_InitPath(IMG_Job* job) {
    // The path operations that follow keep nothing in the job. The path is held behind the command
    // processor, which receives one command per call, so their order is the order in which the
    // path is built.
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_InitPath(job->processor));
    return 0;
}

int IMG_Imager_ClosePath(IMG_Job* job) {
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_ClosePath(job->processor));
    return 0;
}

int IMG_Imager_DrawPath(IMG_Job* job) {
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_DrawPath(job->processor));
    return 0;
}

int IMG_Imager_MovePoint(IMG_Job* job, float x, float y) {
    REQUIRE_PAGE();
    REQUIRE(Finite({x, y}));
    const IMG_Point point{x, y};
    SEND(IMG_CommandProcessor_MovePoint(job->processor, &point));
    return 0;
}

int IMG_Imager_AddLinePath(IMG_Job* job, uint16_t count, const float* points) {
    REQUIRE_PAGE();
    // An empty list may come with a null pointer; the finiteness check then reads nothing.
    REQUIRE(count == 0 || points != IMG_NULL);
    REQUIRE(FiniteArray(points, size_t(count) * 2));
    SEND(IMG_CommandProcessor_AddLinePath(job->processor, points, count));
    return 0;
}

int IMG_Imager_AddBezierPath(IMG_Job* job, uint16_t count, const float* points) {
    REQUIRE_PAGE();
    // count is in curve segments of three points each, so the limit is a third of the largest
    // point count.
    REQUIRE(count <= IMG_MAX_POINTS / 3);
    REQUIRE(count == 0 || points != IMG_NULL);
    // Six floats a segment: 2 segments read 12 values.
    REQUIRE(FiniteArray(points, size_t(count) * 6));
    SEND(IMG_CommandProcessor_AddBezierPath(job->processor, points, count));
    return 0;
}

int IMG_Imager_AddRectanglePath(IMG_Job* job, float x, float y) {
    REQUIRE_PAGE();
    REQUIRE(Finite({x, y}));
    const IMG_Point point{x, y};
    SEND(IMG_CommandProcessor_AddRectanglePath(job->processor, &point));
    return 0;
}

int IMG_Imager_AddRoundRectanglePath(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                     float ry) {
    REQUIRE_PAGE();
    // Both radii must be above zero, which also turns away NaN; infinite radii are caught by the
    // next check.
    REQUIRE(rx > 0.0 && ry > 0.0);
    REQUIRE(Finite({x1, y1, x2, y2, rx, ry}));
    const IMG_Point p1{x1, y1}, p2{x2, y2};
    SEND(IMG_CommandProcessor_AddRoundRectanglePath(job->processor, &p1, &p2, rx, ry));
    return 0;
}

namespace {
// The common body of the three ellipse paths, which differ only in kind: 0 arc, 1 chord, 2 pie.
int AddEllipsePath(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                   int32_t kind) {
    REQUIRE_PAGE();
    REQUIRE(isEllipseParamValid(rx, ry, sangle, eangle));
    // The angles are missing here on purpose: the range check above has already refused any that
    // are not finite.
    REQUIRE(Finite({x, y, rx, ry}));
    const IMG_Point centre{x, y};
    SEND(
        IMG_CommandProcessor_AddEllipsePath(job->processor, &centre, rx, ry, sangle, eangle, kind));
    return 0;
}
} // namespace

int IMG_Imager_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                 float eangle) {
    return AddEllipsePath(job, x, y, rx, ry, sangle, eangle, 0);
}

int IMG_Imager_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                   float eangle) {
    return AddEllipsePath(job, x, y, rx, ry, sangle, eangle, 1);
}

int IMG_Imager_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                 float eangle) {
    return AddEllipsePath(job, x, y, rx, ry, sangle, eangle, 2);
}

// --- Drawing -------------------------------------------------------------------------------------

int IMG_Imager_DrawLine(IMG_Job* job, int32_t count, const int16_t* points) {
    REQUIRE_PAGE();
    // count + 1 points are read: they must fit a 16-bit count.
    REQUIRE(0 <= count && count < IMG_MAX_POINTS);
    REQUIRE(points != IMG_NULL);
    // The points sent are one more than count, so count is the number of lines: 3 lines read 4
    // points. A count of 0 still reads and sends one point.
    SEND(IMG_CommandProcessor_DrawLine(job->processor, uint32_t(count) + 1, points));
    return 0;
}

int IMG_Imager_DrawScanline(IMG_Job* job, uint16_t count, const int16_t* points,
                            const uint16_t* lengths) {
    REQUIRE_PAGE();
    // Both arrays are needed as soon as there is one entry; with count 0 either may be null.
    REQUIRE(count == 0 || (points != IMG_NULL && lengths != IMG_NULL));
    SEND(IMG_CommandProcessor_DrawScanline(job->processor, count, points, lengths));
    return 0;
}

int IMG_Imager_DrawRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, int16_t mode) {
    REQUIRE_PAGE();
    REQUIRE(Finite({x1, y1, x2, y2}));
    const IMG_Point p1{x1, y1}, p2{x2, y2};
    // Mode 1 is passed as 1; any other value is taken as 0 rather than refused.
    SEND(IMG_CommandProcessor_DrawRectangle(job->processor, &p1, &p2, mode == 1 ? 1 : 0));
    return 0;
}

int IMG_Imager_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float value,
                                uint16_t* lines, uint16_t* columns, float* height, float* x,
                                float* width) {
    REQUIRE_PAGE();
    REQUIRE(nrect > 0);
    REQUIRE(blocks > 0);
    REQUIRE(lines != IMG_NULL);
    REQUIRE(columns != IMG_NULL);
    REQUIRE(height != IMG_NULL);
    REQUIRE(x != IMG_NULL);
    REQUIRE(width != IMG_NULL);
    // Shows the lengths expected of the arrays: height has one entry per block, x and width have
    // one per rectangle. The arrays lines and columns are checked for null alone, so their
    // contents are the caller's responsibility.
    REQUIRE(Finite({value}) && FiniteArray(height, blocks) && FiniteArray(x, nrect) &&
            FiniteArray(width, nrect));
    SEND(IMG_CommandProcessor_DrawRectangleSet(job->processor, nrect, blocks, value, lines, columns,
                                               height, x, width));
    return 0;
}

int IMG_Imager_DrawBezier(IMG_Job* job, int32_t count, float x, float y, const float* points) {
    REQUIRE_PAGE();
    // Three points a segment are read: they must fit a 16-bit count.
    REQUIRE(0 <= count && count <= IMG_MAX_POINTS / 3);
    REQUIRE(count == 0 || points != IMG_NULL);
    // The start point comes separately and each segment adds three points: 2 segments read 12
    // floats and make 7 points with the start.
    REQUIRE(Finite({x, y}) && FiniteArray(points, size_t(count) * 6));
    const IMG_Point start{x, y};
    SEND(IMG_CommandProcessor_Bezier(job->processor, &start, points, uint32_t(count)));
    return 0;
}

int IMG_Imager_DrawRoundRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                  float ry) {
    REQUIRE_PAGE();
    // The same rule for the radii as in the path form: zero is refused, so a plain rectangle must
    // go through IMG_Imager_DrawRectangle.
    REQUIRE(rx > 0.0 && ry > 0.0);
    REQUIRE(Finite({x1, y1, x2, y2, rx, ry}));
    const IMG_Point p1{x1, y1}, p2{x2, y2};
    SEND(IMG_CommandProcessor_RoundRectangle(job->processor, &p1, &p2, rx, ry));
    return 0;
}

namespace {
// The common body of arc and pie. The kinds are those of the ellipses, but there is no chord entry
// for circles, so only 0 and 2 arrive here.
int DrawCircle(IMG_Job* job, float x, float y, float r, float sangle, float eangle, int32_t kind) {
    REQUIRE_PAGE();
    REQUIRE(isCircleParamValid(r, sangle, eangle));
    // An infinite radius passes the check above and is stopped here.
    REQUIRE(Finite({x, y, r}));
    const IMG_Point centre{x, y};
    SEND(IMG_CommandProcessor_Circle(job->processor, &centre, r, sangle, eangle, kind));
    return 0;
}

// Draws at once what AddEllipsePath adds to a path, with the same checks and the same kinds.
int DrawEllipse(IMG_Job* job, float x, float y, float rx, float ry, float sangle, float eangle,
                int32_t kind) {
    REQUIRE_PAGE();
    REQUIRE(isEllipseParamValid(rx, ry, sangle, eangle));
    REQUIRE(Finite({x, y, rx, ry}));
    const IMG_Point centre{x, y};
    SEND(IMG_CommandProcessor_Ellipse(job->processor, &centre, rx, ry, sangle, eangle, kind));
    return 0;
}
} // namespace

int IMG_Imager_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle, float eangle) {
    return DrawCircle(job, x, y, r, sangle, eangle, 0);
}

int IMG_Imager_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle, float eangle) {
    return DrawCircle(job, x, y, r, sangle, eangle, 2);
}

int IMG_Imager_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle) {
    return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 0);
}

int IMG_Imager_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                float eangle) {
    return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 1);
}

int IMG_Imager_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle) {
    return DrawEllipse(job, x, y, rx, ry, sangle, eangle, 2);
}

int IMG_Imager_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                             float tx, float ty, uint16_t width, uint16_t height, int32_t polarity,
                             uint32_t dataSize, const void* maskData) {
    REQUIRE_PAGE();
    REQUIRE(width != 0);
    REQUIRE(height != 0);
    // Polarity must be exactly one of the two, since IMG_InvertFlag would read any other value as
    // inverted.
    REQUIRE(polarity == TRUE || polarity == FALSE);
    REQUIRE(dataSize != 0);
    REQUIRE(maskData != NULL);
    REQUIRE(Finite({x, y, a, b, c, d, tx, ty}));
    // Every row of the mask must be there.
    REQUIRE(uint64_t(dataSize) >= uint64_t(height) * ((uint32_t(width) + 7) / 8));
    // Zeroed, so that fields not set below have a defined value when the processor reads the
    // record.
    IMG_ImageMaskDescriptor record{};
    record.x = x, record.y = y, record.a = a, record.b = b, record.c = c, record.d = d;
    record.tx = tx, record.ty = ty;
    record.width = width;
    record.height = height;
    record.dataSize = dataSize;
    record.invertedPolarity = IMG_InvertFlag(polarity);
    record.keepOnePixel = 1;
    // The mask settings of the job, not the raster ones. They cannot have changed since the page
    // was started.
    record.smoothingFlagA = job->maskSmoothingFlagA;
    record.smoothingFlagB = job->maskSmoothingFlagB;
    record.smoothingStrengthA = uint32_t(job->maskSmoothingStrengthA);
    record.smoothingStrengthB = uint32_t(job->maskSmoothingStrengthB);
    // The record is a local variable and the mask bytes are the caller's; the cast only removes
    // const for the command's parameter.
    SEND(IMG_CommandProcessor_DrawImageMask(job->processor, &record, const_cast<void*>(maskData)));
    return 0;
}

int IMG_Imager_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                         float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                         int32_t polarity, uint32_t maskSize, int32_t image, int16_t colorSpace,
                         int16_t colorDepth, uint16_t paletteEntries, uint32_t paletteByteSize,
                         const void* paletteData, int16_t order, int16_t imageDataDepth,
                         int16_t compressionMethod, uint32_t imageSize, const void* maskData,
                         const void* imageData, const char* dataFileName) {
    REQUIRE_PAGE();
    REQUIRE(mask == TRUE || mask == FALSE);
    REQUIRE(image == TRUE || image == FALSE);
    // Must come before the next checks, which divide by height.
    REQUIRE(width != 0 && height != 0);
    // The row length is not a parameter but the quotient imageSize / height, so the division must
    // leave no remainder. This applies even when image is FALSE; a size of 0 passes.
    REQUIRE(imageSize % height == 0);
    // clang-format off
    REQUIRE(isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize, image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order, imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName));
    // clang-format on
    REQUIRE(Finite({x, y, a, b, c, d, tx, ty}));
    // A row is at most 65,535 bytes and holds the row's pixels.
    REQUIRE(image == FALSE || imageSize / height <= 0xFFFF);
    // Padding at the end of a row is allowed: 100 RGB pixels of 8 bits need 300 bytes, and rows of
    // 304 are accepted too.
    REQUIRE(image == FALSE ||
            imageSize / height >= MinimumRowBytes(width, colorSpace, imageDataDepth));
    // Every row of a mask must be there.
    REQUIRE(mask == FALSE || uint64_t(maskSize) >= uint64_t(height) * ((uint32_t(width) + 7) / 8));
    IMG_ImageDescriptor record{};
    record.x = x, record.y = y, record.a = a, record.b = b, record.c = c, record.d = d;
    record.tx = tx, record.ty = ty;
    record.width = width;
    // For an image the cast loses nothing, because the checks above keep a row within 65,535
    // bytes.
    record.bytesPerRow = uint16_t(imageSize / height);
    record.height = height;
    record.colorSpace = uint32_t(IMG_ColorSpaceCode(colorSpace));
    record.order = IMG_OrderFlag(order);
    record.imageDataDepth = uint8_t(imageDataDepth);
    record.imageSize = imageSize;
    // Without a mask the polarity and size are stored as 0 and the mask pointer is sent as null,
    // whatever the caller passed.
    const bool masked = mask == TRUE;
    record.invertedPolarity = masked ? IMG_InvertFlag(polarity) : 0;
    record.maskSize = masked ? maskSize : 0;
    // These are converted codes: 3 and 2 stand for the interface's palette spaces 10 and 11. For
    // grey and RGB the palette arguments are dropped.
    const bool palette = record.colorSpace == 3 || record.colorSpace == 2;
    record.paletteEntries = palette ? paletteEntries : 0;
    record.paletteByteSize = palette ? paletteByteSize : 0;
    record.keepOnePixel = 1;
    // Copied from the job as set by IMG_Imager_SetRasterSmoothingMode, so the record carries
    // everything needed about smoothing.
    record.smoothingFlagA = job->rasterSmoothingFlagA;
    record.smoothingFlagB = job->rasterSmoothingFlagB;
    record.smoothingStrengthA = uint32_t(job->rasterSmoothingStrengthA);
    record.smoothingStrengthB = uint32_t(job->rasterSmoothingStrengthB);
    // The job's image resolution against its output resolution: 300 over 600 gives 0.5.
    // IMG_Imager_CreateJob made sure that neither ratio exceeds 1.
    record.ratioX = float(job->imageResolutionX) / float(job->outputResolutionX);
    record.ratioY = float(job->imageResolutionY) / float(job->outputResolutionY);
    // The pixel pointer and the file name are both passed on; isImageParameterValid has made sure
    // that an image has at least one of them.
    SEND(IMG_CommandProcessor_DrawImage(job->processor, &record,
                                        masked ? const_cast<void*>(maskData) : nullptr,
                                        palette ? const_cast<void*>(paletteData) : nullptr,
                                        const_cast<void*>(imageData), dataFileName));
    return 0;
}

// --- Fonts ---------------------------------------------------------------------------------------

int IMG_Imager_DrawFont(IMG_Job* job, const int32_t* point, void* glyph) {
    REQUIRE_PAGE();
    REQUIRE(point != IMG_NULL);
    // The whole-number position is converted to float, as the command takes the same form of
    // position as the other text calls.
    SEND(IMG_CommandProcessor_DrawFont(job->processor, float(point[0]), float(point[1]), glyph));
    return 0;
}

int IMG_Imager_SetLogFont(IMG_Job* job, int32_t height, int32_t width, int32_t escapement,
                          int32_t orientation, int32_t weight, uint8_t italic, uint8_t underline,
                          uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                          uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily,
                          uint8_t lfFaceNameSize, const uint8_t* lfFaceName, uint8_t option1,
                          uint8_t option2, uint8_t* result) {
    REQUIRE_PAGE();
    REQUIRE(lfFaceName != IMG_NULL);
    REQUIRE(lfFaceNameSize != 0);
    // Zeroing the record pads a shorter face name with zero bytes.
    IMG_LogFont record{};
    record.height = height, record.width = width, record.escapement = escapement;
    record.orientation = orientation, record.weight = weight;
    record.italic = italic, record.underline = underline, record.strikeOut = strikeOut;
    record.charSet = charSet, record.outPrecision = outPrecision;
    record.clipPrecision = clipPrecision, record.quality = quality;
    record.pitchAndFamily = pitchAndFamily;
    // The face-name field holds 64 bytes: a longer name is cut there.
    const uint8_t copied =
        lfFaceNameSize < IMG_FACE_NAME_BYTES ? lfFaceNameSize : uint8_t(IMG_FACE_NAME_BYTES);
    std::memcpy(record.faceName, lfFaceName, copied);
    // The length goes along with the name because a name that fills the whole field has no room
    // for a closing zero.
    record.faceNameSize = copied;
    record.option1 = option1;
    record.option2 = option2;
    SEND(IMG_CommandProcessor_SetLogFont(job->processor, &record));
    // The caller may pass null when it has no use for the answer. A failed command does not get
    // this far, so *result is then left unchanged.
    if (result != nullptr) {
        *result = record.result;
    }
    return 0;
}

int IMG_Imager_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode, uint16_t pitchLength,
                            const void* pitchData, uint16_t codeSize, const void* codePtr,
                            uint8_t byteValue, uint16_t wordValue, int16_t bkTransparency,
                            int16_t bkColorSpace, const uint8_t* bkColor, uint16_t value, float r0,
                            float r1, float r2, float r3) {
    REQUIRE_PAGE();
    REQUIRE(Finite({x, y, r0, r1, r2, r3}));
    REQUIRE(bkColorSpace == 3 || bkColorSpace == 4);
    REQUIRE(bkColor != IMG_NULL);
    // The raw value 1 or 2 is stored, not the 0 or 1 flag that the pattern records use.
    REQUIRE(bkTransparency == 1 || bkTransparency == 2);
    REQUIRE(pitchMode == 1 || pitchMode == 2 || pitchMode == 3);
    REQUIRE(codeSize != 0);
    REQUIRE(codePtr != IMG_NULL);
    // Both the codes and the pitch data must be present, with a size other than 0, in each of the
    // three pitch modes.
    REQUIRE(pitchLength != 0);
    REQUIRE(pitchData != IMG_NULL);
    IMG_CodeString record{};
    record.pitchMode = pitchMode;
    record.pitchLength = pitchLength;
    // The record takes the addresses of the pitch data and the codes, not copies of them.
    record.pitchData = pitchData;
    record.codeSize = codeSize;
    record.codes = codePtr;
    record.byteValue = byteValue;
    record.wordValue = wordValue;
    record.bkTransparency = uint32_t(bkTransparency);
    // A grey value is repeated, 128 becoming 128, 128, 128, so the record holds three components
    // in either case and needs no colour space.
    for (int i = 0; i < 3; ++i) {
        record.bkColor[i] = bkColorSpace == 3 ? bkColor[0] : bkColor[i];
    }
    SEND(IMG_CommandProcessor_DrawCodeFont(job->processor, x, y, &record, value, r0, r1, r2, r3));
    return 0;
}

int IMG_Imager_DrawDataFont(IMG_Job* job, float x, float y, int32_t value, const void* dataPtr) {
    REQUIRE_PAGE();
    REQUIRE(dataPtr != IMG_NULL);
    REQUIRE(Finite({x, y}));
    // The pair only points to the glyph record, whose contents are not examined here.
    IMG_DataGlyphRef pair{value, dataPtr};
    SEND(IMG_CommandProcessor_DrawDataFont(job->processor, x, y, &pair));
    return 0;
}

int IMG_Imager_StartFontRegister(IMG_Job* job) {
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_StartFontRegister(job->processor));
    return 0;
}

int IMG_Imager_EndFontRegister(IMG_Job* job) {
    REQUIRE_PAGE();
    SEND(IMG_CommandProcessor_EndFontRegister(job->processor));
    return 0;
}

int IMG_Imager_GetFontRegister(IMG_Job* job, void* dataAddress, int32_t* numOfChar) {
    REQUIRE_PAGE();
    // Both addresses go straight to the command and neither may be null.
    REQUIRE(dataAddress != IMG_NULL);
    REQUIRE(numOfChar != IMG_NULL);
    SEND(IMG_CommandProcessor_GetFontRegister(job->processor, dataAddress, numOfChar));
    return 0;
}
