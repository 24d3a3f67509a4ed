// Page set-up, show page and axis of the engine context (see ENG_Context.h).
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "ENG_Context.h"
#include "IMG_Imager.h"
#include "IMG_Matrix.h"
#include "win32/loader.h"

namespace {

// EdgeSink type whose pages may be turned by the turn rule.
constexpr uint32_t kTurningDevice = 10;

bool Turned(uint16_t orientation) {
    return orientation == 2 || orientation == 4;
}

// Chosen bits per component: set A's while render set A is in use.
uint32_t BitsPerComponent(const ENG_Context* c) {
    // The answer depends on colorSetInUse, so ENG_StartPage must settle the colour set before it
    // calls this.
    return c->colorSetInUse == 1 ? c->bitsPerComponent1 : c->bitsPerComponent2;
}

// Per-page mode: opens the page's own file (EdgeSink formatters) or names
// the page's files (EdgeSink2 formats). 0, -1 or the output object's code.
int OpenPageOutput(ENG_Context* c, const KR_OutputDescriptor* descriptor) {
    // The descriptor is required only here; outside per-page mode ENG_StartPage never looks at it,
    // so null is accepted there.
    if (descriptor == nullptr) {
        return -1;
    }
    ENG_Channel& ch = c->channel;
    ch.descriptor = *descriptor;
    if (strnlen(ch.descriptor.filePath, sizeof(ch.descriptor.filePath)) == 0) {
        return -1;
    }
    if (c->deviceType >= 0x6100) {
        // The length is bounded by the array, so a path that fills filePath without a terminator
        // is still read correctly, and the string supplies the terminator Control needs. The
        // string ends with this function; the named output keeps its own copy.
        std::string base(ch.descriptor.filePath,
                         strnlen(ch.descriptor.filePath, sizeof(ch.descriptor.filePath)));
        return ch.output->Control(ch.output, ENG_CONTROL_SET_BASENAME,
                                  const_cast<char*>(base.c_str()));
    }
    int32_t spool = 0, file = 0;
    ENG_Writer writer = ENG_OpenOutput(&ch, &ch.descriptor, &spool, &file);
    if (writer == nullptr || spool || !file) {
        // Only a file is a page's output: a library it loaded goes again.
        if (ch.spoolLibrary != nullptr) {
            FreeLibrary(static_cast<HMODULE>(ch.spoolLibrary));
            ch.spoolLibrary = nullptr;
        }
        return -1;
    }
    c->pageFileOpen = 1;
    // ENG_ShowPage hands outputLocation to the imager, so the descriptor just opened has to be
    // mirrored there.
    c->outputLocation.handle = static_cast<int32_t>(ch.descriptor.handle);
    return 0;
}

// Does nothing unless OpenPageOutput opened a file, so the failure path and ENG_EndPage can both
// call it unconditionally. Clearing the flag keeps a later call from closing a descriptor number
// that may have been reused.
void ClosePageOutput(ENG_Context* c) {
    if (c->pageFileOpen) {
        ::close(static_cast<int>(c->channel.descriptor.handle));
        c->channel.descriptor.handle = 0xFFFFFFFFu;
        c->outputLocation.handle = -1;
        c->pageFileOpen = 0;
    }
}

} // namespace

// Settles orientation and colour set first, because page size, margins and plane depths are
// derived from them. The page's output is opened next, then the imager is started, and the
// EdgeSink manager last.
int ENG_StartPage(ENG_Context* c, const KR_PageInfo* pageInfo,
                  const KR_OutputDescriptor* outputDescriptor,
                  const KR_PageParameter* pageParameter) {
    if (c == nullptr || pageInfo == nullptr || pageParameter == nullptr) {
        return -1;
    }
    const KR_PageInfo info = *pageInfo;
    const KR_PageParameter parameter = *pageParameter;

    uint16_t orientation = info.orientation;
    // Advance moves one orientation on and wraps: 1 becomes 2, 4 becomes 1. Values outside 1 to 4
    // pass through unchanged.
    if (parameter.advance == 1 && orientation >= 1 && orientation <= 4) {
        orientation = orientation == 4 ? 1 : uint16_t(orientation + 1);
    }
    if (c->deviceType == kTurningDevice) {
        if (orientation < 1 || orientation > 4) {
            return -1;
        }
        // On page side 2, rule 2 exchanges 1 and 3 and rule 3 exchanges 2 and 4. This acts on the
        // advanced value: a 4 with advance becomes 1, then 3 under rule 2. Each exchange is a half
        // turn, so Turned gives the same answer before and after it.
        if (parameter.pageSide == 2 && c->turnRule == 2) {
            orientation = orientation == 1 ? 3 : orientation == 3 ? 1 : orientation;
        } else if (parameter.pageSide == 2 && c->turnRule == 3) {
            orientation = orientation == 2 ? 4 : orientation == 4 ? 2 : orientation;
        }
    }
    c->pageColorCode = info.colorSelector;
    // Selector 0 lets the page's colour code choose the set, 1 forces set 1, and any other value
    // forces set 0.
    c->colorSetInUse = c->colorSetSelector == 0   ? (info.colorSelector == 1 ? 1 : 0)
                       : c->colorSetSelector == 1 ? 1
                                                  : 0;
    c->orientation = orientation;

    // The imager's copy of the page: selector 2, turned for orientations 2
    // and 4, its width rounded up for the band output and clamped.
    KR_PageInfo copy = info;
    copy.colorSelector = 2;
    if (Turned(orientation)) {
        std::swap(copy.width, copy.height);
        std::swap(copy.extentX, copy.extentY);
    }
    const uint32_t bits = BitsPerComponent(c);
    const uint32_t step = bits == 1 ? (c->deviceType == kTurningDevice ? 32 : 64) : 8;
    // Worked in 32 bits, since rounding up a 16-bit width near its limit can exceed 65535. A width
    // of 4961 becomes 4992 with step 64 and 4968 with step 8. The later narrowing to 16 bits
    // relies on the page limits fitting in 16 bits.
    uint32_t width = (uint32_t(copy.width) + step - 1) / step * step;
    uint32_t height = copy.height;
    if (width > c->maxPageWidth) {
        copy.extentX -= float(width - c->maxPageWidth);
        width = c->maxPageWidth;
    }
    if (height > c->maxPageHeight) {
        copy.extentY -= float(height - c->maxPageHeight);
        height = c->maxPageHeight;
    }
    copy.width = uint16_t(width);
    copy.height = uint16_t(height);
    // Swaps the clamped extents back to the unturned page's axes, which is how ENG_OrientTransform
    // expects its W and H.
    c->extentX = Turned(orientation) ? copy.extentY : copy.extentX;
    c->extentY = Turned(orientation) ? copy.extentX : copy.extentY;

    // Margins are stored in raster axes, so a turned page exchanges left with top and width with
    // height. Right and bottom lie one past origin plus size: left 100 and width 4760 give right
    // 4861.
    if (Turned(orientation)) {
        c->printableLeft = parameter.printableTop;
        c->printableTop = parameter.printableLeft;
        c->printableRight = parameter.printableTop + parameter.printableHeight + 1;
        c->printableBottom = parameter.printableLeft + parameter.printableWidth + 1;
    } else {
        c->printableLeft = parameter.printableLeft;
        c->printableTop = parameter.printableTop;
        c->printableRight = parameter.printableLeft + parameter.printableWidth + 1;
        c->printableBottom = parameter.printableTop + parameter.printableHeight + 1;
    }
    c->rasterWidth = copy.width;
    c->rasterHeight = copy.height;

    ES_PageParameter sinkPage{};
    // A raw copy of the leading 46 bytes, so both structures must keep the same layout that far.
    // Size and planes are assigned afterwards so that their values win over anything copied.
    std::memcpy(&sinkPage, &parameter, 46);
    sinkPage.size = sizeof(ES_PageParameter);
    static constexpr uint8_t kFull[4] = {8, 8, 8, 8};
    static constexpr uint8_t kReduced[4] = {5, 5, 2, 5};
    static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
    // The page's own colour code is tested, not the set in use: a page with another code does not
    // get kFull even when the selector forces set 1.
    const uint8_t* planes = c->pageColorCode == 1 ? kFull : bits == 1 ? kReduced : kNone;
    std::memcpy(sinkPage.planes, planes, 4);

    // Done before the imager starts, so a page without an output fails with neither the imager nor
    // the EdgeSink manager started.
    if (c->channel.perPageFlag) {
        const int r = OpenPageOutput(c, outputDescriptor);
        if (r != 0) {
            return r;
        }
    }
    if (IMG_Imager_StartPage(c->job, &copy, &sinkPage,
                             const_cast<int32_t*>(ENG_PAGE_MANAGER_TABLE)) != 0) {
        ClosePageOutput(c);
        return -1;
    }
    const int r =
        ES_EdgeSink2Mgr_StartPage(c->edgeSinkManager, int32_t(c->colorSetInUse), &sinkPage);
    if (r == 0) {
        ++c->pageCount;
    }
    return r;
}

// Both ends run even when the imager's fails, and the page file is closed last so its descriptor
// stays valid through them. An imager failure takes precedence in the result.
int ENG_EndPage(ENG_Context* c, int32_t pageEndCode) {
    if (c == nullptr) {
        return -1;
    }
    const int imager = IMG_Imager_EndPage(c->job) != 0 ? -1 : 0;
    const int band = ES_EdgeSink2Mgr_EndPage(c->edgeSinkManager, pageEndCode);
    ClosePageOutput(c);
    return imager != 0 ? imager : band;
}

// Whitens the margins over what the page has drawn, then hands the page to the imager. Relies on
// the raster size, margins and colour set left by ENG_StartPage, and leaves the imager's axis and
// drawing settings changed.
int ENG_ShowPage(ENG_Context* c) {
    if (c == nullptr) {
        return -1;
    }
    IMG_Job* job = c->job;
    static constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
    // The identity axis is set directly on the imager: the margins are already in turned raster
    // pixels, and ENG_SetAxis would scale and turn them again.
    IMG_Imager_SetAxis(job, 1, 0, 0, 1, 0, 0);
    IMG_Imager_SetDrawMode(job, 2);
    IMG_Imager_SetRopMode(job, 1, 13);
    IMG_Imager_SetSolidColor(job, 2, 4, kWhite);
    IMG_Imager_InitClip(job);

    // The bands are non-inclusive rectangles, whose far edge the rectangle
    // fill pulls in by one pixel: the top and left bands reach one past the
    // printable origin so that they paint rows 0 to top - 1 and columns 0 to
    // left - 1, up to the printable area. The right and bottom bands start
    // at printableRight and printableBottom.
    const float w = float(c->rasterWidth), h = float(c->rasterHeight);
    const float left = c->printableLeft, top = c->printableTop;
    const float right = c->printableRight, bottom = c->printableBottom;
    // A zero margin is skipped, because the extra pixel would still give a rectangle one pixel
    // high.
    if (c->rasterWidth != 0 && top > 0) {
        IMG_Imager_DrawRectangle(job, 0, 0, w + 0.5f, top + 1, 0);
    }
    if (left > 0 && top < bottom) {
        IMG_Imager_DrawRectangle(job, 0, 0, left + 1, h + 0.5f, 0);
    }
    if (right < w && top < bottom) {
        IMG_Imager_DrawRectangle(job, right, 0, w + 0.5f, h + 0.5f, 0);
    }
    if (c->rasterWidth != 0 && bottom < h) {
        IMG_Imager_DrawRectangle(job, 0, bottom, w + 0.5f, h + 0.5f, 0);
    }

    const uint32_t* set = c->colorSetInUse == 1 ? c->renderSetA : c->renderSetB;
    // Entry 8 of the chosen set decides whether the second location repeats the output handle or
    // is -1 for none.
    c->outputLocation.second = set[8] != 0 ? c->outputLocation.handle : -1;
    return IMG_Imager_ShowPage(job, &c->outputLocation, const_cast<uint32_t*>(set));
}

// Appends the turn to a matrix that maps x to a*x + c*y + tx. With W 100 and H 200, the point (10,
// 20) goes to (179, 10) for orientation 2, (89, 179) for 3 and (20, 89) for 4; the -1 keeps the
// last pixel at index 0. The input is read fully before the output is written, so both may be the
// same array.
int ENG_OrientTransform(const ENG_Context*, const float* in, float* out, uint16_t orientation,
                        float W, float H) {
    const float a = in[0], b = in[1], c = in[2], d = in[3], tx = in[4], ty = in[5];
    float r[6] = {a, b, c, d, tx, ty};
    switch (orientation) {
    case 2: {
        const float t[6] = {-b, a, -d, c, H - ty - 1, tx};
        std::memcpy(r, t, sizeof(r));
        break;
    }
    case 3: {
        const float t[6] = {-a, -b, -c, -d, W - tx - 1, H - ty - 1};
        std::memcpy(r, t, sizeof(r));
        break;
    }
    case 4: {
        const float t[6] = {b, -a, d, -c, ty, W - tx - 1};
        std::memcpy(r, t, sizeof(r));
        break;
    }
    default:
        break; // 1, and any orientation without a rule: unturned
    }
    std::memcpy(out, r, sizeof(r));
    return 0;
}

// Scaling comes before turning because the extents used for the turn are in raster pixels. They
// and the orientation come from ENG_StartPage, so the axis has to be set after it.
int ENG_SetAxis(ENG_Context* c, float a, float b, float cc, float d, float tx, float ty) {
    if (c == nullptr) {
        return -1;
    }
    IMG_Matrix m{a, b, cc, d, tx, ty};
    if (c->outputResolutionX != c->inputResolutionX ||
        c->outputResolutionY != c->inputResolutionY) {
        // Input 300 and output 600 give a factor of 2. A zero input resolution leaves that axis
        // unscaled instead of dividing by zero.
        const float sx = c->inputResolutionX != 0
                             ? float(c->outputResolutionX) / float(c->inputResolutionX)
                             : 1.0f;
        const float sy = c->inputResolutionY != 0
                             ? float(c->outputResolutionY) / float(c->inputResolutionY)
                             : 1.0f;
        const IMG_Matrix scale{sx, 0, 0, sy, 0, 0};
        IMG_Matrix_Multiply(&m, &scale, &m);
    }
    const float in[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    float out[6];
    ENG_OrientTransform(c, in, out, c->orientation, c->extentX, c->extentY);
    return IMG_Imager_SetAxis(c->job, out[0], out[1], out[2], out[3], out[4], out[5]);
}
