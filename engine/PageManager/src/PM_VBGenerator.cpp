// The page-buffer generator: its life, its pages and paints, and the span
// painters (see PM_VBGenerator.h). The primitives are in PM_VBPrimitives.cpp.
#include "PM_VBGenerator.h"

#include <algorithm>
#include <cstring>

#include "PM_DLRasterRef.h"
#include "RND_PaintSupport.h"
#include "RND_Rop.h"
#include "SYS_Report.h"

// Paints spans straight into an in-memory page of 3-byte pixels and keeps the page and paint state
// they depend on. PM_VBGenerator_StartPage allocates the buffer, PM_VBGenerator_StartPaint turns
// colour, pattern and raster-operation word into context state, and PM_VBGenerator_SelectPainter
// picks the span painter that fits it. A painter writes the page row directly, or first builds pen
// rows in scratchA and scratchB for the raster-operation kernels. PM_VBGenerator_EndPaint releases
// the paint's image and pattern; PM_VBGenerator_EndPage frees the buffer and lifts the allocation
// suspension that PM_VBGenerator_FinishPage set.
const char* const PM_VBGEN_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_VBGenerator";

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_VBGEN_MODULE, line);
}

// x must not be negative: the cast to size_t would turn it into a huge offset. The painters rely
// on their spans being clipped before they get here.
uint8_t* PixelAt(uint8_t* row, int32_t x) {
    return row + size_t(x) * 3;
}

// The context goes after everything its fields point to, since those pointers are read from it.
// Handle and context are separate blocks, so the handle is freed even when there is no context.
void FreeAll(SYS_JobMemory* m, PM_Generator* handle, PM_VBGenerator* g) {
    if (g != nullptr) {
        PM_VBRasterManager_Destroy(g->rasterManager);
        SYS_FreeFirstFit(m, g->pageBuffer);
        SYS_FreeFirstFit(m, g->scratchA);
        SYS_FreeFirstFit(m, g->scratchB);
        SYS_FreeFirstFit(m, g->page);
        SYS_FreeFirstFit(m, g);
    }
    SYS_FreeFirstFit(m, handle);
}

// Forgets the paint's image and pattern (their records are released or about
// to be) and paints solid from here on.
void ForgetRasters(PM_VBGenerator* g) {
    g->currentImage = nullptr;
    g->currentPattern = nullptr;
    // Operation kind and code stay as they were, so this picks the solid copy painter or the solid
    // raster-operation painter.
    PM_VBGenerator_SelectPainter(g);
}

// Narrows x0..x1 to the image's device columns; false when line y or the
// span lies outside the image.
bool ClipToImage(const PM_VBImage* image, int32_t y, int32_t* x0, int32_t* x1) {
    // The image covers rows top .. top + deviceHeight - 1. With left 100 and deviceWidth 50 its
    // columns are 100..149: a span 90..120 becomes 100..120, and a span 160..170 becomes 160..149,
    // which is empty and gives false.
    if (y < image->top || y >= image->top + int32_t(image->deviceHeight)) {
        return false;
    }
    *x0 = std::max<int32_t>(*x0, image->left);
    *x1 = std::min<int32_t>(*x1, image->left + int32_t(image->deviceWidth) - 1);
    return *x0 <= *x1;
}

// The source row of line y of the current image in its window, or null when
// it cannot be had (reported).
const uint8_t* SourceRow(PM_VBGenerator* g, const PM_VBImage* image, int32_t y) {
    const int32_t r = rnd::ImageSourceRow(image->yFactor, image->top, y);
    // The window and its firstRow are read only after the manager has succeeded in supplying row
    // r, because the offset below is relative to firstRow.
    if (PM_VBRasterManager_GetRow(g->rasterManager, r) != 0) {
        return nullptr;
    }
    // A plain image has one coverage byte a pixel, the other types three colour bytes.
    const size_t rowBytes = size_t(image->sourceWidth) * (image->type == PM_VB_IMAGE_PLAIN ? 1 : 3);
    return image->window + size_t(r - image->firstRow) * rowBytes;
}

// Calls f(x, source index) for the columns x0..x1 of the image (within it).
template <typename F> void ForEachColumn(const PM_VBImage* image, int32_t x0, int32_t x1, F f) {
    // At a factor of exactly 1.0 the source index is the distance from the left edge. The cast
    // needs x >= left, which ClipToImage ensures.
    if (image->xFactor == 1.0) {
        for (int32_t x = x0; x <= x1; ++x) {
            f(x, size_t(x - image->left));
        }
    } else {
        rnd::ForEachSteppedColumn(image->xFactor, image->left, x0, x1, f);
    }
}

// The image's row for line y into x0..x1 of `row` (already within the
// image); 1 when its source row cannot be had.
int ImageInto(PM_VBGenerator* g, const PM_VBImage* image, int32_t y, int32_t x0, int32_t x1,
              uint8_t* row) {
    const uint8_t* source = SourceRow(g, image, y);
    if (source == nullptr) {
        return 1;
    }
    // Unstepped pixels lie side by side in the source and go over in one copy; a stepped row has
    // to look up a source pixel for each column. Both ways assume three bytes a pixel, so plain
    // images do not come through here.
    if (image->xFactor == 1.0) {
        std::memcpy(PixelAt(row, x0), source + size_t(x0 - image->left) * 3,
                    size_t(x1 - x0 + 1) * 3);
    } else {
        ForEachColumn(image, x0, x1, [&](int32_t x, size_t index) {
            std::memcpy(PixelAt(row, x), source + index * 3, 3);
        });
    }
    return 0;
}

// The pattern's tile, phased by its origin, into x0..x1 of `row`: masks the
// foreground where set (and a two-colour mask the background elsewhere),
// colour tiles their pixels.
void PatternInto(const PM_VBPattern* p, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    if (x1 < x0) {
        return;
    }
    auto fill = [row](int32_t s, int32_t e, const uint8_t* colour) {
        for (int32_t x = s; x <= e; ++x) {
            std::memcpy(PixelAt(row, x), colour, 3);
        }
    };
    switch (p->mode) {
    case PM_PATTERN_TRANSPARENT:
    case PM_PATTERN_TWO_COLOUR:
        // Unset pixels of a transparent mask are not written and keep what the row held. Callers
        // that use the row as a raster-operation pen therefore clear it first.
        rnd::ForEachMaskRun(p, y, x0, x1, [&](int32_t s, int32_t e, bool set) {
            if (set) {
                fill(s, e, p->foreground);
            } else if (p->mode == PM_PATTERN_TWO_COLOUR) {
                fill(s, e, p->background);
            }
        });
        break;
    case PM_PATTERN_COLOUR: {
        int32_t column;
        int32_t tileRow;
        // Without a phase for the tile the row is left untouched.
        if (!rnd::TilePhase(p, x0, y, &column, &tileRow)) {
            break;
        }
        // Stored colour tiles have three bytes a pixel, unlike the four of a PM_Pattern of the
        // colour kind.
        const uint8_t* tile = p->pixels + size_t(tileRow) * p->width * 3;
        for (int32_t x = x0; x <= x1; ++x) {
            std::memcpy(PixelAt(row, x), tile + size_t(column) * 3, 3);
            // Only the first column needs the phase; after it the tile column counts up and wraps.
            // In a tile 8 wide starting at column 6 the order is 6, 7, 0, 1.
            if (++column == p->width) {
                column = 0;
            }
        }
        break;
    }
    default:
        break;
    }
}

void Clear(uint8_t* row, int32_t x0, int32_t x1) {
    if (x0 <= x1) {
        std::memset(PixelAt(row, x0), 0, size_t(x1 - x0 + 1) * 3);
    }
}

} // namespace

// --- Life --------------------------------------------------------------------------

PM_Generator* PM_VBGenerator_Create(SYS_JobMemory* jobMemory, RND_Renderer* renderer, int32_t width,
                                    int32_t height) {
    if (jobMemory == nullptr || width < 0 || height < 0) {
        return nullptr;
    }
    SYS_JobMemory* m = jobMemory;
    auto* handle = static_cast<PM_Generator*>(SYS_AllocFirstFit(m, sizeof(PM_Generator)));
    auto* g = static_cast<PM_VBGenerator*>(SYS_AllocFirstFit(m, sizeof(PM_VBGenerator)));
    if (handle == nullptr || g == nullptr) {
        FreeAll(m, handle, g);
        return nullptr;
    }
    *g = PM_VBGenerator{};
    *handle = PM_Generator{PM_GENERATOR_PAGE_BUFFER, g};
    g->jobMemory = m;
    g->renderer = renderer;
    g->width = width;
    g->height = height;
    // The context was value-initialised above, so when one of these four allocations fails its
    // field is null and FreeAll can take down the rest.
    g->page = static_cast<PM_DLPage*>(SYS_AllocFirstFit(m, sizeof(PM_DLPage)));
    g->scratchA = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(width) * 4));
    g->scratchB = static_cast<uint8_t*>(SYS_AllocFirstFit(m, size_t(width) * 4));
    g->rasterManager = PM_VBRasterManager_Create(m, width, height);
    if (g->page == nullptr || g->scratchA == nullptr || g->scratchB == nullptr ||
        g->rasterManager == nullptr) {
        FreeAll(m, handle, g);
        return nullptr;
    }
    *g->page = PM_DLPage{};
    // Has to follow the value-initialisation of the context, which zeroes this array. With every
    // byte set, the mask paints its foreground on each pixel.
    std::memset(g->solidPatternData, PM_MASK_SET, sizeof(g->solidPatternData));
    // The pattern points into the context's own array, so the context must stay at its address.
    // Its foreground is filled in by PM_VBGenerator_StartPaint.
    g->solidPattern =
        PM_Pattern{0, 0, 8, 8, PM_PATTERN_KIND_TWO_LEVEL, 0, 0, g->solidPatternData, -1};
    // The operation code is still 0 here, not copy, so a painter is installed before the first
    // paint but it is the solid raster-operation one.
    PM_VBGenerator_SelectPainter(g);
    SYS_SetLowMemoryHandler(m, PM_VB_LOW_MEMORY_LIMIT, nullptr, nullptr);
    return handle;
}

int PM_VBGenerator_Destroy(PM_Generator* generator) {
    // Gives null for a null handle or one of another mode, and nothing is freed then.
    PM_VBGenerator* g = PM_VBContext(generator);
    if (g == nullptr) {
        return 1;
    }
    SYS_JobMemory* m = g->jobMemory;
    SYS_ResumeFirstFit(m); // frees are dropped while first fit is suspended
    FreeAll(m, generator, g);
    return 0;
}

// --- Pages ---------------------------------------------------------------------------

int PM_VBGenerator_StartPage(PM_VBGenerator* g, int32_t width, int32_t height, int32_t,
                             const void* parameter) {
    if (g->pageBuffer != nullptr) {
        PM_VBGenerator_EndPage(g); // a page that did not end
    }
    // The scratch rows hold W pixels.
    if (width < 0 || height < 0 || width > g->width || height > g->height) {
        return Fail(PM_VBGEN_LINE_PAGE_SIZE);
    }
    // Computed in 64 bits because the product can pass the 32-bit range: 30000 x 30000 x 3 is
    // 2,700,000,000.
    const int64_t bytes = int64_t(width) * height * 3;
    g->pageBuffer = static_cast<uint8_t*>(SYS_AllocFirstFit(g->jobMemory, size_t(bytes)));
    if (g->pageBuffer == nullptr) {
        return Fail(PM_VBGEN_LINE_PAGE_BUFFER);
    }
    std::memset(g->pageBuffer, 0xFF, size_t(bytes));
    g->rowStride = width * 3;
    if (PM_VBRasterManager_StartPage(g->rasterManager, width, height) != 0) {
        // The pointer is cleared along with the buffer, since a non-null pageBuffer is what marks
        // a page as open for PM_VBGenerator_FinishPage and the next start.
        SYS_FreeFirstFit(g->jobMemory, g->pageBuffer);
        g->pageBuffer = nullptr;
        return Fail(PM_VBGEN_LINE_RASTER_START);
    }
    *g->page = PM_DLPage{};
    g->page->width = width;
    g->page->height = height;
    g->page->colourForm = parameter != nullptr ? *static_cast<const int32_t*>(parameter) : 0;
    // Counted only once every step has succeeded, so failed starts do not use up a number.
    ++g->pageCount;
    SYS_DebugPrint(nullptr, "PM : PageBuffer %2ld (w:%5ld x h:%5ld)\n", long(g->pageCount),
                   long(width), long(height));
    return 0;
}

int PM_VBGenerator_FinishPage(PM_VBGenerator* g, PM_DLPage** page) {
    if (page == nullptr) {
        return Fail(PM_VBGEN_LINE_FINISH_ADDRESS);
    }
    if (g->pageBuffer == nullptr) {
        return Fail(PM_VBGEN_LINE_NO_PAGE);
    }
    // The record only borrows the buffer. Both stay the generator's, and the caller may use them
    // until PM_VBGenerator_EndPage clears the one and frees the other.
    g->page->pageBuffer = g->pageBuffer;
    g->page->pageBufferFlag = 1;
    *page = g->page;
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

int PM_VBGenerator_EndPage(PM_VBGenerator* g) {
    // Must come first: PM_VBGenerator_FinishPage left first fit suspended, and the page buffer's
    // free below would be dropped.
    SYS_ResumeFirstFit(g->jobMemory);
    *g->page = PM_DLPage{};
    PM_VBRasterManager_Reset(g->rasterManager);
    // The manager has just been reset, so the context must not keep pointers to its records.
    ForgetRasters(g);
    g->plainImage = 0;
    SYS_FreeFirstFit(g->jobMemory, g->pageBuffer);
    g->pageBuffer = nullptr;
    return 0;
}

int PM_VBGenerator_ForceFallback(PM_VBGenerator*) {
    return 0; // there is no list to render early
}

// --- Paints ----------------------------------------------------------------------------

int PM_VBGenerator_StartPaint(PM_VBGenerator* g, uint32_t paintKind, uint32_t colour,
                              const PM_Pattern* pattern, uint32_t ropWord) {
    g->ropKind = PM_ROP_KIND_R2;
    g->ropCode = 0;
    // Only drops the pointers; releasing the records of a paint is the work of
    // PM_VBGenerator_EndPaint.
    g->currentImage = nullptr;
    g->currentPattern = nullptr;
    std::memset(g->solidColour, 0, sizeof(g->solidColour));
    g->paintKind = paintKind;
    const uint32_t kind = (ropWord >> 16) & 0xFF;
    uint32_t code = ropWord & 0xFF;
    bool ternary = kind == PM_ROP_KIND_R3;
    // Equal halves of a ternary code mean the pattern has no effect, and either half is the binary
    // code. 0xCC becomes 12 (copy) and 0x66 becomes 6 (exclusive or), while 0x5A stays ternary.
    // Dropping the pattern sends the paint to the solid colour branch below.
    if (ternary && (code >> 4) == (code & 0xF)) {
        // The result does not depend on the pattern: a binary operation.
        ternary = false;
        code &= 0xF;
        pattern = nullptr;
    }
    g->ropKind = uint8_t(ternary ? PM_ROP_KIND_R3 : PM_ROP_KIND_R2);
    g->ropCode = uint8_t(code);
    PM_VBRasterManager* m = g->rasterManager;
    if (!ternary) {
        if (pattern == nullptr) {
            // The colour's top three bytes become the pixel bytes in order and the lowest byte is
            // ignored: 0x11223300 gives 0x11, 0x22, 0x33.
            g->solidColour[0] = uint8_t(colour >> 24);
            g->solidColour[1] = uint8_t(colour >> 16);
            g->solidColour[2] = uint8_t(colour >> 8);
        } else {
            if (PM_VBRasterManager_StorePattern(m, pattern, &g->currentPattern, uint8_t(code)) !=
                0) {
                return Fail(PM_VBGEN_LINE_R2_PATTERN);
            }
            // Success from the manager does not by itself mean there is a pattern, so the result
            // is checked separately under its own report line.
            if (g->currentPattern == nullptr) {
                return Fail(PM_VBGEN_LINE_R2_PATTERN_NONE);
            }
        }
        if (code != PM_R2_COPY) {
            // Stays set for the rest of the page, even if later paints are plain copies; it is
            // cleared when the page record is reset.
            g->page->ropFlag = 1;
        }
    } else {
        if (pattern == nullptr) {
            // A ternary operation needs a pattern operand, so a solid colour is passed as the
            // all-set mask with this foreground.
            g->solidPattern.foreground = colour;
            pattern = &g->solidPattern;
        }
        if (PM_VBRasterManager_StorePattern(m, pattern, &g->currentPattern, uint8_t(code)) != 0) {
            return Fail(PM_VBGEN_LINE_R3_PATTERN);
        }
        if (g->currentPattern == nullptr) {
            return Fail(PM_VBGEN_LINE_R3_PATTERN_NONE);
        }
        g->page->ropFlag = 1;
    }
    PM_VBGenerator_SelectPainter(g);
    return 0;
}

int PM_VBGenerator_EndPaint(PM_VBGenerator* g) {
    // The records are released while the pointers still tell which ones exist; ForgetRasters then
    // clears the pointers.
    if (g->currentImage != nullptr) {
        PM_VBRasterManager_ReleaseImage(g->rasterManager);
    }
    if (g->currentPattern != nullptr) {
        PM_VBRasterManager_ReleasePattern(g->rasterManager);
    }
    ForgetRasters(g);
    return 0;
}

int PM_VBGenerator_SelectPainter(PM_VBGenerator* g) {
    // The kind has to be tested too: the ternary code 0x0C is also 12 but is no copy.
    const bool copy = g->ropKind == PM_ROP_KIND_R2 && g->ropCode == PM_R2_COPY;
    // An image outranks a pattern, and a pattern the solid colour. A plain image is blended by
    // coverage whatever the raster operation. This must run again whenever the image, pattern,
    // plainImage flag or operation changes, or the old painter stays installed.
    if (g->currentImage != nullptr) {
        g->painter = g->plainImage != 0 ? PM_VBPaintPlainImage
                     : copy             ? PM_VBPaintImage
                                        : PM_VBRopImage;
    } else if (g->currentPattern != nullptr) {
        g->painter = copy ? PM_VBPaintPattern : PM_VBRopPattern;
    } else {
        g->painter = copy ? PM_VBPaintSolid : PM_VBRopSolid;
    }
    return 0;
}

// --- Span painters -------------------------------------------------------------------

int PM_VBPaintSolid(PM_VBGenerator* g, int32_t, int32_t x0, int32_t x1, uint8_t* row) {
    for (int32_t x = x0; x <= x1; ++x) {
        std::memcpy(PixelAt(row, x), g->solidColour, 3);
    }
    return 0;
}

int PM_VBPaintImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    const PM_VBImage* image = g->currentImage;
    if (image == nullptr || !ClipToImage(image, y, &x0, &x1)) {
        return 0;
    }
    return ImageInto(g, image, y, x0, x1, row);
}

int PM_VBPaintPlainImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    const PM_VBImage* image = g->currentImage;
    if (image == nullptr || !ClipToImage(image, y, &x0, &x1)) {
        return 0;
    }
    const uint8_t* source = SourceRow(g, image, y);
    if (source == nullptr) {
        return 1;
    }
    // The divisor changes the result slightly: coverage 128 of colour 0 over a byte of 255 gives
    // 255 x 127 = 32385, which is 126 when divided by 256 and 127 when divided by 255.
    const uint32_t divisor = image->xFactor == 1.0 ? 256 : 255;
    const uint8_t* c = g->solidColour;
    ForEachColumn(image, x0, x1, [&](int32_t x, size_t index) {
        const uint32_t a = source[index];
        uint8_t* pixel = PixelAt(row, x);
        // Full and zero coverage bypass the division so that they are exact: with divisor 256,
        // colour 255 at coverage 255 would come out as 254.
        if (a == 255) {
            std::memcpy(pixel, c, 3);
        } else if (a != 0) {
            for (int i = 0; i < 3; ++i) {
                pixel[i] = uint8_t((pixel[i] * (255 - a) + c[i] * a) / divisor);
            }
        }
    });
    return 0;
}

int PM_VBPaintPattern(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    if (g->currentPattern != nullptr) {
        PatternInto(g->currentPattern, y, x0, x1, row);
    }
    return 0;
}

int PM_VBRopSolid(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    if (g->ropCode == PM_R2_COPY) {
        return PM_VBPaintSolid(g, y, x0, x1, row);
    }
    // The kernel reads the destination as well as the pen, so the pen is built in a scratch row at
    // the same columns as the page row.
    PM_VBPaintSolid(g, y, x0, x1, g->scratchA);
    return PM_VBRop2Pixels(g, x0, x1, row, g->scratchA, g->ropCode);
}

int PM_VBRopImage(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    const PM_VBImage* image = g->currentImage;
    if (image == nullptr || !ClipToImage(image, y, &x0, &x1)) {
        return 0;
    }
    // Uses the code stored with the image, not the paint's ropCode. An attached pattern makes it a
    // ternary operation, with the image in scratchA and the pattern in scratchB.
    if (image->pattern != nullptr) {
        if (ImageInto(g, image, y, x0, x1, g->scratchA) != 0) {
            return 1;
        }
        // A transparent mask skips its unset pixels, which would otherwise keep bytes from an
        // earlier span; cleared, they count as 0.
        Clear(g->scratchB, x0, x1);
        PatternInto(image->pattern, y, x0, x1, g->scratchB);
        return PM_VBRop3Pixels(g, x0, x1, row, g->scratchA, g->scratchB, image->code);
    }
    if (image->code == PM_R2_COPY) {
        return ImageInto(g, image, y, x0, x1, row);
    }
    if (ImageInto(g, image, y, x0, x1, g->scratchA) != 0) {
        return 1;
    }
    return PM_VBRop2Pixels(g, x0, x1, row, g->scratchA, image->code);
}

int PM_VBRopPattern(PM_VBGenerator* g, int32_t y, int32_t x0, int32_t x1, uint8_t* row) {
    const PM_VBPattern* pattern = g->currentPattern;
    if (pattern == nullptr) {
        return 0;
    }
    if (g->ropCode == PM_R2_COPY) {
        return PM_VBPaintPattern(g, y, x0, x1, row);
    }
    // Every mode is painted, so the unset pixels of a mask take part as 0.
    Clear(g->scratchA, x0, x1);
    PatternInto(pattern, y, x0, x1, g->scratchA);
    return PM_VBRop2Pixels(g, x0, x1, row, g->scratchA, g->ropCode);
}

int PM_VBRop2Pixels(PM_VBGenerator*, int32_t x0, int32_t x1, uint8_t* destination,
                    const uint8_t* pen, int32_t code) {
    // Pixels become bytes here: columns 10..12 are 9 bytes starting at offset 30 in both rows. An
    // empty span would give a count of zero or less, so it is stopped first.
    if (x1 >= x0) {
        RND_Rop2Bytes(nullptr, (x1 - x0 + 1) * 3, PixelAt(destination, x0), pen + size_t(x0) * 3,
                      code);
    }
    return 0;
}

int PM_VBRop3Pixels(PM_VBGenerator*, int32_t x0, int32_t x1, uint8_t* destination,
                    const uint8_t* source, const uint8_t* pattern, int32_t code) {
    // Destination, source and pattern are all offset by the same x0, so the three rows must be
    // laid out from pixel 0 of the page row.
    if (x1 >= x0) {
        RND_Rop3Bytes(nullptr, (x1 - x0 + 1) * 3, PixelAt(destination, x0), source + size_t(x0) * 3,
                      pattern + size_t(x0) * 3, code);
    }
    return 0;
}
