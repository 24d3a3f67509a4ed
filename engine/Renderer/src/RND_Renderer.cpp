// The renderer objects, the render call and the per-page set-up (see
// RND_Renderer.h). The line loops are in RND_LineRender.cpp.
#include "RND_Renderer.h"

#include <cstring>
#include <initializer_list>

#include "SYS_Report.h"
#include "SYS_TempFile.h"

// A render call goes from the outer handle to the inner renderer, which checks the page, settles
// the output format and line mode, starts coverage, raster support and the distributor, runs one
// of two line loops and then closes those three. RND_DLRendererState carries what the steps share:
// page size, files, byte order, masks, and scratch rows allocated once for the widest page. The
// order counts: listFormat and outputFormat must be set before RND_DLRenderer_SetFormat, and the
// byte order it fills must exist before raster support starts. The RND_Renderer calls work with
// the raster pool selected and select the display-list pool again before returning.
const char* const RND_MODULE = "..\\..\\..\\..\\Library\\Velmont\\Renderer\\src\\RND_DLRenderer";

namespace {

// The number is a fixed RND_DLRendererLine value, not the current source line, so editing this
// source leaves the reported numbers unchanged.
int Fail(int line) {
    return SYS_ReportFailure(RND_MODULE, line);
}

// Gives raw storage: no constructor runs, so the caller must fill the object before reading it,
// and must test for null.
template <typename T> T* Take(SYS_JobMemory* m, size_t count) {
    return static_cast<T*>(SYS_Alloc(m, sizeof(T) * count));
}

// Copes with a half-allocated buffer, and clears the struct afterwards so that a second call finds
// nothing to free.
void FreeLineBuffer(SYS_JobMemory* m, RND_LineBuffer* b) {
    if (b->edges != nullptr) {
        SYS_Free(m, b->edges);
    }
    if (b->pixels != nullptr) {
        SYS_Free(m, b->pixels);
    }
    *b = RND_LineBuffer{};
}

// Also serves as the clean-up of a creation that failed half way, which is why members are tested
// for null. The colour object and the distributor are borrowed from the caller and are left alone.
void FreeState(RND_DLRendererState* s) {
    SYS_JobMemory* m = s->jobMemory;
    FreeLineBuffer(m, &s->merge);
    FreeLineBuffer(m, &s->mergeScratch);
    // The paint context only holds these four rows; the renderer allocated them, so it frees them
    // here.
    for (void* p : {static_cast<void*>(s->paint.tagPlane), static_cast<void*>(s->paint.saveRow),
                    static_cast<void*>(s->paint.penRow), static_cast<void*>(s->paint.patternRow)}) {
        if (p != nullptr) {
            SYS_Free(m, p);
        }
    }
    RND_SpanCoverage_Destroy(s->coverage);
    if (s->rasterSupport != nullptr) {
        RND_DLRasterSupport_Destroy(s->rasterSupport);
    }
    if (s->objectCheck != nullptr) {
        RND_DLObjectCheck_Destroy(s->objectCheck);
    }
    // The state goes last because every pointer freed above is read from it.
    SYS_Free(m, s);
}

// Entry i is the output position of colour byte i, not the source of output byte i. With 2, 1, 0,
// 3 the bytes 11 22 33 44 come out as 33 22 11 44; with 1, 2, 3, 0 they come out as 44 11 22 33.
void SetOrder(RND_DLRendererState* s, int32_t a, int32_t b, int32_t c, int32_t d) {
    s->order[0] = a;
    s->order[1] = b;
    s->order[2] = c;
    s->order[3] = d;
}

// The format table of three-component (RGB) paint values.
int FormatRgb(RND_DLRendererState* s, int32_t type, int32_t layout, int32_t order) {
    if (type == 0 || type == 1) {
        s->order[0] = 0; // one channel; the other entries are not used
        s->identity = 1;
        // With one channel the two types differ only in the mask: the low byte for type 0, the
        // upper three bytes for type 1.
        s->outputMask = type == 0 ? 0x000000FFu : 0xFFFFFF00u;
        s->paint.invertedValues = 1;
        return 0;
    }
    // The state outlives the page, so the switch has to be cleared in case an earlier page had
    // one-channel output.
    s->paint.invertedValues = 0;
    if (type == 2 || type == 3) {
        if (order == 0) {
            if (layout == 1) {
                // The mask leaves out the byte that receives the spare fourth colour byte. Here
                // order[3] is 0, so the low byte is masked off; in layout 2 order[3] is 3 and the
                // high byte is.
                SetOrder(s, 3, 2, 1, 0);
                s->outputMask = 0xFFFFFF00u;
            } else if (layout == 2) {
                SetOrder(s, 2, 1, 0, 3);
                s->outputMask = 0x00FFFFFFu;
            } else {
                return Fail(RND_LINE_FORMAT_LAYOUT0);
            }
        } else if (order == 1) {
            if (layout == 1) {
                SetOrder(s, 1, 2, 3, 0);
                s->outputMask = 0xFFFFFF00u;
            } else if (layout == 2) {
                SetOrder(s, 0, 1, 2, 3);
                s->outputMask = 0x00FFFFFFu;
            } else {
                return Fail(RND_LINE_FORMAT_LAYOUT1);
            }
        } else {
            return Fail(RND_LINE_FORMAT_ORDER3);
        }
        return 0;
    }
    // Type 4 uses all four bytes, so the layout plays no part and the mask is full.
    if (type == 4) {
        switch (order) {
        case 0:
            SetOrder(s, 3, 2, 1, 0);
            break;
        case 1:
            SetOrder(s, 1, 2, 3, 0);
            break;
        case 2:
            SetOrder(s, 0, 1, 2, 3);
            break;
        case 3:
            SetOrder(s, 0, 3, 2, 1);
            break;
        default:
            return Fail(RND_LINE_FORMAT_ORDER4);
        }
        s->outputMask = 0xFFFFFFFFu;
        return 0;
    }
    return Fail(RND_LINE_FORMAT_RGB_TYPE);
}

// The format table of four-component (CMYK) paint values.
int FormatCmyk(RND_DLRendererState* s, int32_t type, int32_t order) {
    s->paint.invertedValues = 0;
    if (type == 4) {
        switch (order) {
        // The order numbers do not match those of FormatRgb: 0 and 1 are the same here, and 2 and
        // 3 are the other way round (2 gives 0, 3, 2, 1 here but 0, 1, 2, 3 there). The two tables
        // cannot be merged.
        case 0:
        case 1:
            SetOrder(s, 3, 2, 1, 0);
            break;
        case 2:
            SetOrder(s, 0, 3, 2, 1);
            break;
        case 3:
            SetOrder(s, 0, 1, 2, 3);
            break;
        default:
            return Fail(RND_LINE_FORMAT_CMYK_ORDER);
        }
        s->outputMask = 0xFFFFFFFFu;
        return 0;
    }
    // Both cases fail; only the report differs, with one number for the known types 0 to 3 and
    // another for values outside 0 to 4.
    return Fail(type >= 0 && type < 4 ? RND_LINE_FORMAT_CMYK_TYPE : RND_LINE_FORMAT_CMYK_RANGE);
}

// A missing file becomes -1, so callers can pass optional files straight in.
int Descriptor(SYS_JobMemory* m, FILE* file) {
    if (file == nullptr) {
        return -1;
    }
    std::fflush(file); // nothing buffered may stay behind the descriptor
    return SYS_FileNo(m, file);
}

} // namespace

// --- Objects ---------------------------------------------------------------------

RND_DLRenderer* RND_DLRenderer_Create(SYS_JobMemory* m, int32_t width, int32_t height,
                                      CM_ColorParameter* colour, int32_t mode) {
    // A height of 0 is accepted, a width of 0 is not. Mode 0 is the only one supported.
    if (mode != 0 || m == nullptr || width <= 0 || height < 0) {
        return nullptr;
    }
    auto* handle = Take<RND_DLRenderer>(m, 1);
    auto* s = Take<RND_DLRendererState>(m, 1);
    // Either allocation may have failed alone, so the one that succeeded is given back.
    if (handle == nullptr || s == nullptr) {
        if (handle != nullptr) {
            SYS_Free(m, handle);
        }
        if (s != nullptr) {
            SYS_Free(m, s);
        }
        return nullptr;
    }
    *s = RND_DLRendererState{};
    s->jobMemory = m;
    s->capacityWidth = width;
    s->capacityHeight = height;
    const size_t w = size_t(width);
    // Both buffers are sized for the full capacity width, one edge record and four bytes a pixel,
    // so no line of an accepted page needs a new allocation.
    for (RND_LineBuffer* b : {&s->merge, &s->mergeScratch}) {
        b->edges = Take<ES_Edge>(m, w);
        b->pixels = Take<uint8_t>(m, w * 4);
    }
    // The tag plane: 2 bits a pixel; a pixel-mode line starts by filling
    // (32 + width) / 4 bytes of it.
    uint32_t* tagPlane = Take<uint32_t>(m, w / 16 + 4);
    uint32_t* saveRow = Take<uint32_t>(m, w);
    uint32_t* penRow = Take<uint32_t>(m, w);
    uint32_t* patternRow = Take<uint32_t>(m, w);
    RND_PaintContext_Init(&s->paint, tagPlane, saveRow, penRow, patternRow, width);
    s->coverage = RND_SpanCoverage_Create(m, width, height);
    s->rasterSupport = RND_DLRasterSupport_Create(m, width, height, colour);
    s->objectCheck = RND_DLObjectCheck_Create(m);
    s->colour = colour;
    // All allocations are tried before this single test. The state was zeroed first, so FreeState
    // can tell what exists from what does not.
    if (s->merge.edges == nullptr || s->merge.pixels == nullptr ||
        s->mergeScratch.edges == nullptr || s->mergeScratch.pixels == nullptr ||
        tagPlane == nullptr || saveRow == nullptr || penRow == nullptr || patternRow == nullptr ||
        s->coverage == nullptr || s->rasterSupport == nullptr || s->objectCheck == nullptr) {
        FreeState(s);
        SYS_Free(m, handle);
        return nullptr;
    }
    // Status becomes 0 only once everything exists; the other operations refuse a handle with any
    // other status.
    handle->status = 0;
    handle->state = s;
    return handle;
}

int RND_DLRenderer_Destroy(RND_DLRenderer* renderer) {
    if (renderer == nullptr || renderer->status != 0) {
        return 1;
    }
    // The pool pointer is copied out first, because FreeState releases the state that holds it
    // while the handle still has to be freed.
    SYS_JobMemory* m = renderer->state->jobMemory;
    FreeState(renderer->state);
    SYS_Free(m, renderer);
    return 0;
}

RND_Renderer* RND_Renderer_Create(SYS_JobMemory* jobMemory, int32_t xResolution,
                                  int32_t yResolution, int32_t maxWidth, int32_t maxHeight,
                                  CM_ColorParameter* colour) {
    if (jobMemory == nullptr || colour == nullptr || xResolution <= 0 || yResolution > 1200) {
        return nullptr;
    }
    // The sums are made in 64 bits so that large arguments cannot wrap round before the range
    // test. For example, 600 + 4960 gives a capacity of 5560.
    const int64_t w = int64_t(xResolution) + maxWidth;
    const int64_t h = int64_t(yResolution) + maxHeight;
    if (w <= 0 || w > 0xFFFF || h < 0 || h > 0xFFFF) {
        return nullptr; // span coordinates are 16-bit
    }
    SYS_SelectRasterPool(jobMemory);
    RND_Renderer* r = Take<RND_Renderer>(jobMemory, 1);
    if (r != nullptr) {
        r->jobMemory = jobMemory;
        r->renderer = RND_DLRenderer_Create(jobMemory, int32_t(w), int32_t(h), colour, 0);
        // Failure sets the result to null and falls through instead of returning, so that the
        // display-list pool is selected again on this path too.
        if (r->renderer == nullptr) {
            SYS_Free(jobMemory, r);
            r = nullptr;
        }
    }
    SYS_SelectDisplayListPool(jobMemory);
    return r;
}

int RND_Renderer_Destroy(RND_Renderer* renderer) {
    if (renderer == nullptr) {
        return 1;
    }
    SYS_JobMemory* m = renderer->jobMemory;
    SYS_SelectRasterPool(m);
    // The result is kept rather than acted on: the outer object is freed and the pool switched
    // back even when the inner renderer refuses.
    const int r = RND_DLRenderer_Destroy(renderer->renderer);
    SYS_Free(m, renderer);
    SYS_SelectDisplayListPool(m);
    return r;
}

int RND_Renderer_StartJob(RND_Renderer* renderer) {
    if (renderer == nullptr || renderer->renderer->status != 0) {
        return 1;
    }
    SYS_SelectRasterPool(renderer->jobMemory);
    // The result is held until the pool has been switched back; only then is a failure reported.
    // RND_Renderer_EndJob follows the same pattern.
    const int r = CM_SetupColorMatching(renderer->renderer->state->colour);
    SYS_SelectDisplayListPool(renderer->jobMemory);
    return r != 0 ? Fail(RND_LINE_JOB_START) : 0;
}

int RND_Renderer_EndJob(RND_Renderer* renderer) {
    if (renderer == nullptr || renderer->renderer->status != 0) {
        return 1;
    }
    SYS_SelectRasterPool(renderer->jobMemory);
    // Counterpart of the set-up in RND_Renderer_StartJob, on the same colour object.
    const int r = CM_ReleaseProfiles(renderer->renderer->state->colour);
    SYS_SelectDisplayListPool(renderer->jobMemory);
    return r != 0 ? Fail(RND_LINE_JOB_END) : 0;
}

// Both arguments are ignored; the answer is a constant 5,242,880.
int32_t RND_GetMemSize(int32_t, int32_t) {
    return 0x500000;
}

int RND_Renderer_Render(RND_Renderer* renderer, ES_Distributor* distributor, PM_DLPage* page,
                        const RND_RenderParameter* parameter, int32_t,
                        const RND_OutputLocation* location) {
    if (renderer == nullptr) {
        return 1;
    }
    SYS_JobMemory* m = renderer->jobMemory;
    // The band output works in the display-list pool's free middle.
    void* memory = nullptr;
    size_t size = 0;
    // The loan is taken before the raster pool is selected and given back after the display-list
    // pool is selected again. Nothing between returns early, so a failed page also gives the
    // memory back.
    SYS_LendFreeTail(m, &memory, &size);
    SYS_SelectRasterPool(m);
    // The size is passed on as a signed 32-bit value, so a larger loan is cut to 0x7FFFFFFF
    // instead of turning negative.
    const int r = RND_DLRenderer_RenderPage(renderer->renderer, distributor, memory,
                                            size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size), page,
                                            parameter, location);
    SYS_SelectDisplayListPool(m);
    SYS_ReturnFreeTail(m, memory);
    return r;
}

// --- The page --------------------------------------------------------------------

int RND_DLRenderer_SetFormat(RND_DLRendererState* s) {
    const int32_t type = s->outputFormat[0];
    const int32_t layout = s->outputFormat[2];
    const int32_t order = s->outputFormat[3];
    int r;
    // The table is chosen by the list's paint values, not by the output type, so listFormat must
    // already be set. Three-component values leave the top byte out of the pixel mask.
    if (s->listFormat[0] == 4) {
        s->pixelMask = 0xFFFFFFFFu;
        r = FormatCmyk(s, type, order);
    } else {
        s->pixelMask = 0x00FFFFFFu;
        r = FormatRgb(s, type, layout, order);
    }
    if (r != 0) {
        return 1;
    }
    // One-channel output sets only order[0], and the other entries may be left from an earlier
    // page, so they are compared only for the other types. For example, 0, 1, 2, 3 is an identity
    // and 1, 2, 3, 0 is not.
    s->identity = s->order[0] == 0 && ((type == 0 || type == 1) ||
                                       (s->order[1] == 1 && s->order[2] == 2 && s->order[3] == 3));
    s->paint.pixelMask = s->pixelMask;
    RND_FillDualTable(s->paint.dualTable);
    return 0;
}

// Each stage must succeed before the next begins. The format decisions come first, so an
// unsupported combination is refused before coverage, raster support or the distributor has
// started.
int RND_DLRenderer_RenderPage(RND_DLRenderer* renderer, ES_Distributor* distributor,
                              void* renderMemory, int32_t renderMemorySize, PM_DLPage* page,
                              const RND_RenderParameter* parameter,
                              const RND_OutputLocation* location) {
    if (renderer == nullptr || renderer->status != 0) {
        return 1;
    }
    RND_DLRendererState* s = renderer->state;
    SYS_JobMemory* m = s->jobMemory;
    if (RND_DLObjectCheck_CheckPage(s->objectCheck, page, RND_CHECK_MODE_RENDER, 0, nullptr,
                                    nullptr, nullptr, nullptr) != 0) {
        return Fail(RND_LINE_PAGE_CHECK);
    }
    // A page the buffers were not made for, or without its list (a page of
    // the page-buffer generator has none), is refused before anything starts.
    const PM_DLLineTable* table = page->pageBufferFlag == 0 ? page->lineTable : nullptr;
    // A page exactly as large as the capacity passes, and so does one of height 0. The limits
    // protect the scratch rows, which are never enlarged.
    if (page->width <= 0 || page->height < 0 || page->width > s->capacityWidth ||
        page->height > s->capacityHeight || table == nullptr || table->objects == nullptr ||
        table->flags == nullptr) {
        return Fail(RND_LINE_PAGE_CHECK);
    }
    s->distributor = distributor;
    s->pageWidth = page->width;
    s->pageHeight = page->height;
    s->base = table->base;
    // A first target file alone selects fallback mode; parameter and location are then not read.
    s->fallback = page->target[0] != nullptr ? 1 : 0;
    if (!s->fallback) {
        if (parameter != nullptr) {
            s->outputFormat[0] = parameter->colourType;
            s->outputFormat[1] = parameter->bytes;
            s->outputFormat[2] = parameter->layout;
            s->outputFormat[3] = parameter->order;
        } else {
            // The other three words may still hold an earlier page's values, but none of the
            // non-fallback branches below lets type -1 through, so they are not used.
            s->outputFormat[0] = -1; // refused below
        }
        s->outputFiles[0] = location != nullptr ? location->handle : -1;
        s->outputFiles[1] = location != nullptr ? location->second : -1;
    }
    s->backgroundFiles[0] = Descriptor(m, page->background[0]);
    s->backgroundFiles[1] = Descriptor(m, page->background[1]);
    // Done for fallback pages only, since other pages already took their output files from the
    // location above.
    if (s->fallback) {
        s->outputFiles[0] = Descriptor(m, page->target[0]);
        s->outputFiles[1] = Descriptor(m, page->target[1]);
    }

    // Only the page's own flag picks the loop; the background's flag is merely passed on in the
    // record below.
    const int32_t rop = page->ropFlag != 0 ? 1 : 0;
    int32_t mode;
    if (s->fallback) {
        mode = rop ? RND_LINE_MODE_ROP : 0;
    } else if (page->colourForm == PM_DL_COLOUR_RGB) {
        const int32_t type = s->outputFormat[0];
        // Type 2 takes the paint values without colour matching; the other accepted types add the
        // matching bit. A raster-operation page of type 3 thus gets mode 2 | 1 = 3.
        if (type == 2) {
            mode = rop ? RND_LINE_MODE_ROP : 0;
        } else if (type == 0 || type == 1 || type == 3 || type == 4) {
            mode = (rop ? RND_LINE_MODE_ROP : 0) | RND_LINE_MODE_MATCH;
        } else {
            return Fail(RND_LINE_RGB_TYPE);
        }
    } else if (page->colourForm == PM_DL_COLOUR_CMYK) {
        // Four-component lists go out unmatched and only as type 4. The type is tested first, so a
        // page that breaks both rules reports the type.
        if (s->outputFormat[0] != 4) {
            return Fail(RND_LINE_CMYK_TYPE);
        }
        if (rop) {
            return Fail(RND_LINE_CMYK_ROP);
        }
        mode = 0;
    } else {
        return Fail(RND_LINE_PAINT_VALUES);
    }
    s->lineMode = mode;
    if (s->fallback) {
        // The page-file formatter's format: the paint values as they are,
        // four bytes a pixel with the spare byte last.
        s->outputFormat[0] = 2;
        s->outputFormat[1] = 4;
        s->outputFormat[2] = 2;
        s->outputFormat[3] = 1;
    }
    // Other pages had their colour form checked above; a fallback page has not, so an unknown form
    // is caught here.
    if (page->colourForm == PM_DL_COLOUR_RGB) {
        s->listFormat[0] = 2;
    } else if (page->colourForm == PM_DL_COLOUR_CMYK) {
        s->listFormat[0] = 4;
    } else {
        return Fail(RND_LINE_LIST_FORMAT);
    }
    s->listFormat[1] = 4;
    // Pixel rows hold W pixels of at most 4 bytes.
    if ((s->outputFormat[1] != 1 && s->outputFormat[1] != 4) || RND_DLRenderer_SetFormat(s) != 0) {
        // When RND_DLRenderer_SetFormat refuses, it has already reported the exact cause, so two
        // reports appear. A bad byte count gives only this one.
        return Fail(RND_LINE_FORMAT);
    }
    s->paint.tagByChange = page->fallbackFlag == 1 ? 1 : 0;
    SYS_DebugPrint(nullptr, "RND : type %ld, w %ld, h %ld, colorspace %d, bytes %d, order %d \n",
                   long(mode), long(page->width), long(page->height), s->outputFormat[0],
                   s->outputFormat[1], s->outputFormat[3]);
    if (RND_SpanCoverage_StartPage(s->coverage, page->width, page->height) != 0) {
        return Fail(RND_LINE_COVERAGE_START);
    }
    // Takes the byte order just filled by RND_DLRenderer_SetFormat, so it cannot move above that
    // call.
    if (RND_DLRasterSupport_StartPage(s->rasterSupport, page->width, page->height, s->order,
                                      s->outputFormat[1], table->imageFile) != 0) {
        return Fail(RND_LINE_RASTER_START);
    }
    const ES_PixelFormat format = {s->outputFormat[0], s->outputFormat[1], s->outputFormat[2],
                                   s->outputFormat[3]};
    // Page and background flags are added, so a slot is set when either one is: 1 and 0 give 1, 1
    // and 1 give 2.
    const int32_t record[4] = {0, page->ropFlag + page->backgroundRopFlag,
                               page->patternFlag + page->backgroundPatternFlag, page->fallbackFlag};
    // A missing distributor is reported in the same way as one that fails to start.
    if (distributor == nullptr ||
        ES_Distributor_StartRaster(distributor, s->fallback ? 1 : 0, renderMemory, renderMemorySize,
                                   page->width, page->height, &format, s->backgroundFiles,
                                   s->outputFiles, record) != 0) {
        return Fail(RND_LINE_RASTER_OUTPUT);
    }
    const uint32_t* lists = table->objects;
    const uint8_t* flags = table->flags;
    CM_ColorParameter* colour = s->colour;
    switch (mode) {
    case 0:
        // The null colour object is what tells the loop to run without matching.
        if (RND_DLRenderer_RenderLines(s, lists, flags, nullptr) != 0) {
            return Fail(RND_LINE_LOOP);
        }
        break;
    case RND_LINE_MODE_MATCH:
        // Matching is set up for every matched page as well as at job start, and finished after
        // the last line.
        if (CM_SetupColorMatching(colour) != 0) {
            return Fail(RND_LINE_MATCH_START);
        }
        if (RND_DLRenderer_RenderLines(s, lists, flags, colour) != 0) {
            return Fail(RND_LINE_MATCH_LOOP);
        }
        if (CM_FinishPage(colour) != 0) {
            return Fail(RND_LINE_MATCH_END);
        }
        break;
    case RND_LINE_MODE_ROP:
        if (RND_DLRenderer_RenderLinesRop(s, lists, flags, nullptr) != 0) {
            return Fail(RND_LINE_ROP_LOOP);
        }
        break;
    // The mode is built from two bits, so only 3 is left here: raster operations with matching.
    default:
        if (CM_SetupColorMatching(colour) != 0) {
            return Fail(RND_LINE_ROP_MATCH_START);
        }
        if (RND_DLRenderer_RenderLinesRop(s, lists, flags, colour) != 0) {
            return Fail(RND_LINE_ROP_MATCH_LOOP);
        }
        if (CM_FinishPage(colour) != 0) {
            return Fail(RND_LINE_ROP_MATCH_END);
        }
        break;
    }
    // The distributor is finished first, directly after the last line, and only then are coverage
    // and raster support closed.
    if (ES_Distributor_FinishRaster(distributor) != 0) {
        return Fail(RND_LINE_FINISH_RASTER);
    }
    if (RND_SpanCoverage_EndPage(s->coverage) != 0) {
        return Fail(RND_LINE_COVERAGE_END);
    }
    if (RND_DLRasterSupport_EndPage(s->rasterSupport) != 0) {
        return Fail(RND_LINE_RASTER_END);
    }
    return 0;
}
