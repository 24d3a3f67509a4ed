// The terminator filter (see IMG_CommandFilterTerminator.h).
#include "IMG_CommandFilterTerminator.h"

#include <initializer_list>
#include <new>

#include "IMG_CurvedShapes.h"
#include "IMG_Page.h"

namespace {

// Names this module in the report that Create makes when the filter record cannot be allocated.
constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_CommandFilterTerminator";

typedef IMG_CommandFilter IMG_CF;

IMG_Page* PageOf(IMG_CF* f) {
    // Create hands out the address of the base member, so this cast back holds only while base
    // stays the first member of the terminator record. There is no null test here: callers check
    // the filter first, either through Ready or by testing it themselves.
    return reinterpret_cast<IMG_CommandFilterTerminator*>(f)->page;
}

// The checks every operation makes before it touches the page.
bool Ready(IMG_CF* f) {
    // The order matters: the filter is tested before its context is read, and the validity check
    // runs last on a pointer known not to be null. The page is not tested, because Create refuses
    // to build a terminator without one.
    return f != nullptr && f->context != nullptr && IMG_CommandFilter_IsValid(f);
}

// Returns a buffer handed over with a command to the job memory of the filter's context. Without a
// filter or a context there is no pool to return it to, and the call does nothing.
void Free(IMG_CF* f, void* buffer) {
    if (f != nullptr && f->context != nullptr) {
        SYS_Free(f->context->jobMemory, buffer);
    }
}

int Destroy(IMG_CF* f) {
    if (f == nullptr) {
        return -1;
    }
    // Has to come before the record is freed, since it works on that record. Create gives the
    // terminator no next filter. The page is only borrowed and is left alone here.
    IMG_CommandFilter_DestroyNext(f);
    if (f->context != nullptr) {
        SYS_Free(f->context->jobMemory, f);
    }
    return 0;
}

int Flush(IMG_CF* f) {
    // Nothing is held back in this filter, as each command reaches the page within its own call. A
    // flush therefore only reports whether the filter is usable.
    return Ready(f) ? 0 : -1;
}

int FlushForShowPage(IMG_CF* f) {
    // Ready is not asked here: a null filter is passed on as a null page, and the page function's
    // own result is returned. FlushForEndPage, SetColorParameter, SetLogFont and SetRopMode work
    // the same way.
    return IMG_Page_FlushForShowPage(f != nullptr ? PageOf(f) : nullptr);
}

int FlushForEndPage(IMG_CF* f) {
    return IMG_Page_FlushForEndPage(f != nullptr ? PageOf(f) : nullptr);
}

int SetColorParameter(IMG_CF* f, CM_ColorParameter* object) {
    return IMG_Page_SetColorParameter(f != nullptr ? PageOf(f) : nullptr, object);
}

// The line and scanline shapes take over the given buffers; a shape that
// cannot be made frees them.
int DrawLine(IMG_CF* f, uint32_t count, IMG_Point* points) {
    // The shape takes a 16-bit count, so a larger one is refused before the cast; 65536 would
    // otherwise turn into 0. Ready is tested first because the creation call reads the context.
    IMG_GeometricShape* shape =
        Ready(f) && count <= 0xFFFF
            ? IMG_LineShape_Create(f->context, static_cast<uint16_t>(count), points)
            : nullptr;
    // A filter that is not ready, a count out of range and a failed creation all end here, so the
    // points are freed in one place. After this test they belong to the shape and must not be
    // freed here.
    if (shape == nullptr) {
        Free(f, points);
        return -1;
    }
    return IMG_Page_PaintGeometricShape(PageOf(f), shape);
}

int DrawScanline(IMG_CF* f, uint32_t count, IMG_Point* starts, uint16_t* lengths) {
    IMG_GeometricShape* shape =
        Ready(f) && count <= 0xFFFF
            ? IMG_ScanlineSet_Create(f->context, static_cast<uint16_t>(count), starts, lengths)
            : nullptr;
    // Both arrays are handed over together, so both go back on any refusal.
    if (shape == nullptr) {
        Free(f, starts);
        Free(f, lengths);
        return -1;
    }
    return IMG_Page_PaintGeometricShape(PageOf(f), shape);
}

int DrawRectangle(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, uint8_t inclusive) {
    if (!Ready(f)) {
        return -1;
    }
    // The corners are only lent through const pointers, so a failure leaves nothing to free.
    IMG_GeometricShape* shape = IMG_RectangleShape_Create(f->context, p1, p2, inclusive);
    if (shape == nullptr) {
        return -1;
    }
    return IMG_Page_PaintGeometricShape(PageOf(f), shape);
}

int DrawRectangleSet(IMG_CF* f, uint32_t nrect, uint32_t blocks, float startY, uint16_t* lines,
                     uint16_t* columns, float* heights, float* x, float* widths,
                     int32_t keepArrays) {
    // Both counts must fit in 16 bits. One that does not is treated like a shape that could not be
    // made, so the arrays are dealt with below in either case.
    IMG_GeometricShape* shape =
        Ready(f) && nrect <= 0xFFFF && blocks <= 0xFFFF
            ? IMG_RectangleSet_Create(f->context, static_cast<uint16_t>(nrect),
                                      static_cast<uint16_t>(blocks), startY, lines, columns,
                                      heights, x, widths, keepArrays)
            : nullptr;
    if (shape == nullptr) {
        // Arrays handed over (keepArrays 1) are this call's to free.
        if (keepArrays == 1) {
            for (void* array :
                 {static_cast<void*>(lines), static_cast<void*>(columns),
                  static_cast<void*>(heights), static_cast<void*>(x), static_cast<void*>(widths)}) {
                Free(f, array);
            }
        }
        return -1;
    }
    return IMG_Page_PaintGeometricShape(PageOf(f), shape);
}

// A new shape painted on the page (which destroys it); -1 when it could not
// be made.
int Paint(IMG_CF* f, IMG_GeometricShape* shape) {
    // Callers must have passed Ready already, since they read the context to build the shape
    // before this runs.
    return shape != nullptr ? IMG_Page_PaintGeometricShape(PageOf(f), shape) : -1;
}

// A new shape added to the page's current path (which destroys it).
int AddToPath(IMG_CF* f, IMG_GeometricShape* shape) {
    return shape != nullptr ? IMG_Page_AddShapePath(PageOf(f), shape) : -1;
}

int Ellipse(IMG_CF* f, const IMG_Point* centre, float rx, float ry, float start, float end,
            int32_t kind) {
    if (!Ready(f)) {
        return -1;
    }
    // The creation call takes the radii before the centre, the reverse of this operation's own
    // order. Circle swaps its radius and centre in the same way.
    return Paint(f, IMG_EllipseShape_Create(f->context, rx, ry, centre, start, end, kind));
}

int Circle(IMG_CF* f, const IMG_Point* centre, float r, float start, float end, int32_t kind) {
    if (!Ready(f)) {
        return -1;
    }
    return Paint(f, IMG_Circle_Create(f->context, r, centre, start, end, kind));
}

// The given points pass into the shape, or are freed when it cannot be made.
IMG_GeometricShape* NewBezier(IMG_CF* f, const IMG_Point* start, IMG_Point* points,
                              uint32_t segments) {
    // The filter must have passed Ready. The start may be null, which AddBezierPath uses. The
    // segment count is passed at full width, so it has no 16-bit limit here.
    IMG_GeometricShape* shape = IMG_BezierShape_Create(f->context, segments, start, points);
    if (shape == nullptr) {
        Free(f, points);
    }
    return shape;
}

int Bezier(IMG_CF* f, const IMG_Point* start, IMG_Point* points, uint32_t segments) {
    // NewBezier is not reached on this path, so the points are freed here. Past this test
    // NewBezier frees them if it fails, so each failure frees them exactly once.
    if (!Ready(f)) {
        Free(f, points);
        return -1;
    }
    return Paint(f, NewBezier(f, start, points, segments));
}

int RoundRectangle(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, float rx, float ry) {
    if (!Ready(f)) {
        return -1;
    }
    return Paint(f, IMG_RoundRectangleShape_Create(f->context, p1, p2, rx, ry));
}

// Asked of the page before image and mask commands: -1 when the page fails.
int PageCopyRop(IMG_CF* f, uint8_t* copy) {
    return IMG_Page_IsCopyRop(PageOf(f), copy);
}

// Image and mask records say which buffers they hand over (data-owned flag
// of a mask, image and palette flags of an image; a recorded image's mask goes
// with its image data). A shape that is made takes the image, palette and mask
// bits it owns; whatever no shape takes is freed here, so a refused or failed
// command loses nothing and leaks nothing.
int DrawImageMask(IMG_CF* f, IMG_ImageMaskDescriptor* record, void* maskData) {
    // Ownership is read before anything else and tolerates a null record. With no record the
    // ownership is unknown, and the mask bits are left alone.
    const bool owned = record != nullptr && record->flag == 1;
    // Valid only until the shape has been made. After that the shape holds any bits it owns, and
    // freeing them here would free them twice.
    auto refuse = [&] {
        if (owned) {
            Free(f, maskData);
        }
        return -1;
    };
    if (!Ready(f) || record == nullptr) {
        return refuse();
    }
    uint8_t copy = 0;
    if (PageCopyRop(f, &copy) != 0) {
        return refuse();
    }
    // Under a raster operation other than copy, these settings are switched off in the caller's
    // own record. This has to happen before the shape is created from that record.
    if (!copy) {
        record->keepOnePixel = 0;
        record->smoothingFlagA = record->smoothingFlagB = 0;
        record->smoothingStrengthA = record->smoothingStrengthB = 0;
    }
    record->reductionFlag = 0;
    // The page draws the mask by the rule of where it stands: on its own, a
    // mask it cannot place or paint counts as done; between StartClip and
    // EndClip it is the clip's figure and fails the call.
    IMG_BitmapShape* shape = IMG_ImageMask_Create(f->context, record, maskData);
    // A failure reported by the page is returned as it is, without going through refuse, because
    // the bits went into the shape when it was made.
    return shape != nullptr ? IMG_Page_PaintBitmapShape(PageOf(f), shape) : refuse();
}

// The mask of a masked image as an image-mask record of the image's own
// geometry and polarity rule; null when the mask is shorter than its rows.
// The mask shape never owns the bits: the caller of this frees them.
IMG_BitmapShape* MaskOfImage(IMG_CF* f, const IMG_ImageDescriptor* image, void* maskData) {
    // Mask rows hold one bit per pixel and are padded to whole bytes. A width of 10 gives (10 + 7)
    // / 8 = 2 bytes a row, so a height of 3 needs 6 bytes and a mask size of 5 is refused. The
    // product is taken in 64 bits so that large images cannot wrap it.
    const uint64_t need = uint64_t(image->height) * ((uint32_t(image->width) + 7) / 8);
    if (image->maskSize < need) {
        return nullptr;
    }
    // Zeroing the record leaves its ownership flag at 0, which is what keeps the bits out of the
    // shape's ownership. Fields not copied below stay zero as well.
    IMG_ImageMaskDescriptor mask{};
    mask.x = image->x, mask.y = image->y, mask.a = image->a, mask.b = image->b;
    mask.c = image->c, mask.d = image->d, mask.tx = image->tx, mask.ty = image->ty;
    mask.width = image->width;
    mask.height = image->height;
    mask.dataSize = image->maskSize;
    mask.invertedPolarity = image->invertedPolarity;
    // DrawImage may already have cleared this for a raster operation other than copy, so the mask
    // follows the same setting as its image.
    mask.keepOnePixel = image->keepOnePixel;
    return IMG_ImageMask_Create(f->context, &mask, maskData);
}

int DrawImage(IMG_CF* f, IMG_ImageDescriptor* record, void* maskData, void* paletteData,
              void* imageData, const char* dataFileName) {
    const bool ownsData = record != nullptr && record->ownsData == 1;
    const bool ownsPalette = record != nullptr && record->ownsPalette == 1;
    // Kept apart from refuse because the mask bits never pass into a shape. They still have to be
    // freed here after the image and palette have gone to the image shape.
    auto freeMask = [&] {
        if (ownsData) {
            Free(f, maskData);
        }
    };
    auto refuse = [&] {
        freeMask();
        if (ownsData) {
            Free(f, imageData);
        }
        if (ownsPalette) {
            Free(f, paletteData);
        }
        return -1;
    };
    // The image comes either from memory or from a named file; giving both is refused.
    if (!Ready(f) || record == nullptr || (imageData != nullptr && dataFileName != nullptr)) {
        return refuse();
    }
    uint8_t copy = 0;
    if (PageCopyRop(f, &copy) != 0) {
        return refuse();
    }
    // Must run before the image shape is created and before MaskOfImage copies keepOnePixel from
    // this record.
    if (!copy) {
        record->keepOnePixel = 0;
        record->smoothingFlagA = record->smoothingFlagB = 0;
    }
    IMG_BitmapShape* shape =
        IMG_Image_Create(f->context, record, maskData, paletteData, imageData, dataFileName);
    if (shape == nullptr) {
        return refuse();
    }
    // From here the image shape owns the image and palette it was handed.
    if (maskData == nullptr) {
        return IMG_Page_PaintBitmapShape(PageOf(f), shape);
    }
    IMG_BitmapShape* mask = MaskOfImage(f, record, maskData);
    // The page has not been given the image shape yet, so it is destroyed here along with the
    // image and palette it owns. Calling refuse instead would free those buffers a second time.
    if (mask == nullptr) {
        shape->destroy(shape);
        freeMask();
        return -1;
    }
    // The mask shape reads the caller's bits without owning them, so they must outlive the
    // painting. The result is kept so that they can be freed afterwards, whether or not the page
    // succeeded.
    const int result = IMG_Page_PaintMaskedImage(PageOf(f), shape, mask);
    freeMask();
    return result;
}

// The glyph record stays the caller's; the shape only reads it.
int DrawFont(IMG_CF* f, float x, float y, void* glyph) {
    if (!Ready(f)) {
        return -1;
    }
    IMG_BitmapShape* shape = IMG_Glyph_Create(f->context, x, y, glyph);
    return shape != nullptr ? IMG_Page_PaintBitmapShape(PageOf(f), shape) : -1;
}

int SetLogFont(IMG_CF* f, IMG_LogFont* record) {
    return IMG_Page_SetLogFont(f != nullptr ? PageOf(f) : nullptr, record);
}

int DrawCodeFont(IMG_CF* f, double x, double y, IMG_CodeString* record, uint16_t value, double r0,
                 double r1, double r2, double r3) {
    return Ready(f) ? IMG_Page_DrawCodeFont(PageOf(f), x, y, record, value, r0, r1, r2, r3) : -1;
}

int DrawDataFont(IMG_CF* f, double x, double y, IMG_DataGlyphRef* pair) {
    return Ready(f) ? IMG_Page_DrawDataFont(PageOf(f), x, y, pair) : -1;
}

int StartFontRegister(IMG_CF* f) {
    return Ready(f) ? IMG_Page_StartFontRegister(PageOf(f)) : -1;
}

int EndFontRegister(IMG_CF* f) {
    return Ready(f) ? IMG_Page_EndFontRegister(PageOf(f)) : -1;
}

int GetFontRegister(IMG_CF* f, void* list, void* count) {
    return Ready(f) ? IMG_Page_GetFontRegister(PageOf(f), list, count) : -1;
}

int InitPath(IMG_CF* f) {
    return Ready(f) ? IMG_Page_InitPath(PageOf(f)) : -1;
}

int MovePoint(IMG_CF* f, const IMG_Point* point) {
    return Ready(f) ? IMG_Page_MovePoint(PageOf(f), point) : -1;
}

int AddRectanglePath(IMG_CF* f, const IMG_Point* corner) {
    if (!Ready(f) || corner == nullptr) {
        return -1;
    }
    IMG_Point p0{};
    // The path's current point is the first corner. If the page cannot supply it, the command
    // fails and nothing is added.
    if (IMG_Page_GetCurrentPoint(PageOf(f), &p0) != 0) {
        return -1;
    }
    // The corners run around the rectangle, first along x and then along y. From a current point
    // (10, 20) and a corner (50, 80) they are (10, 20), (50, 20), (50, 80), (10, 80).
    const IMG_Point points[4] = {p0, {corner->x, p0.y}, *corner, {p0.x, corner->y}};
    return IMG_Page_AddLinePath(PageOf(f), points, 4);
}

int AddLinePath(IMG_CF* f, IMG_Point* points, uint32_t count) {
    // The points are not freed here, on refusal or afterwards. The page call does not take them
    // over either, as AddRectanglePath passes it an array on the stack.
    if (!Ready(f) || count > 0xFFFF) {
        return -1;
    }
    return IMG_Page_AddLinePath(PageOf(f), points, uint16_t(count));
}

int AddEllipsePath(IMG_CF* f, const IMG_Point* centre, float rx, float ry, float start, float end,
                   int32_t kind) {
    if (!Ready(f)) {
        return -1;
    }
    return AddToPath(f, IMG_EllipseShape_Create(f->context, rx, ry, centre, start, end, kind));
}

// A circle goes into the path as an arc, whatever kind was given.
int AddCirclePath(IMG_CF* f, const IMG_Point* centre, float r, float start, float end, int32_t) {
    if (!Ready(f)) {
        return -1;
    }
    return AddToPath(f, IMG_Circle_Create(f->context, r, centre, start, end, IMG_CLOSE_ARC));
}

// The curves start at the path's current point.
int AddBezierPath(IMG_CF* f, IMG_Point* points, uint32_t segments) {
    // As in Bezier, a refusal before NewBezier has to free the points itself.
    if (!Ready(f)) {
        Free(f, points);
        return -1;
    }
    return AddToPath(f, NewBezier(f, nullptr, points, segments));
}

int AddRoundRectanglePath(IMG_CF* f, const IMG_Point* p1, const IMG_Point* p2, float rx, float ry) {
    if (!Ready(f)) {
        return -1;
    }
    return AddToPath(f, IMG_RoundRectangleShape_Create(f->context, p1, p2, rx, ry));
}

int ClosePath(IMG_CF* f) {
    return Ready(f) ? IMG_Page_ClosePath(PageOf(f)) : -1;
}

int DrawPath(IMG_CF* f) {
    return Ready(f) ? IMG_Page_PaintPath(PageOf(f)) : -1;
}

int InitClip(IMG_CF* f) {
    return Ready(f) ? IMG_Page_InitClip(PageOf(f)) : -1;
}

int SetRectangleClip(IMG_CF* f, int32_t mode, const IMG_Point* p1, const IMG_Point* p2) {
    return Ready(f) ? IMG_Page_SetRectangleClip(PageOf(f), mode, p1, p2) : -1;
}

int SetClipRegion(IMG_CF* f, int32_t mode, uint32_t count, const float* rectangles) {
    return Ready(f) ? IMG_Page_SetClipRegion(PageOf(f), mode, count, rectangles) : -1;
}

int ClipPath(IMG_CF* f, int32_t mode) {
    return Ready(f) ? IMG_Page_ClipPath(PageOf(f), mode) : -1;
}

int OffsetClip(IMG_CF* f, float dx, float dy) {
    return Ready(f) ? IMG_Page_OffsetClip(PageOf(f), dx, dy) : -1;
}

int SaveClip(IMG_CF* f) {
    return Ready(f) ? IMG_Page_SaveClip(PageOf(f)) : -1;
}

int RestoreClip(IMG_CF* f) {
    return Ready(f) ? IMG_Page_RestoreClip(PageOf(f)) : -1;
}

int StartClip(IMG_CF* f) {
    return Ready(f) ? IMG_Page_StartClip(PageOf(f)) : -1;
}

int EndClip(IMG_CF* f) {
    return Ready(f) ? IMG_Page_EndClip(PageOf(f)) : -1;
}

int SetSolidColor(IMG_CF* f, int32_t target, int32_t colorSpace, const IMG_SolidColor* colour) {
    return Ready(f) ? IMG_Page_SetSolidColor(PageOf(f), target, colorSpace, colour) : -1;
}

int SetHatchPattern(IMG_CF* f, int32_t target, IMG_HatchPatternDescriptor* record) {
    return Ready(f) ? IMG_Page_SetHatchPattern(PageOf(f), target, record) : -1;
}

// Data whose record says the receiver owns it is freed when the page
// cannot take it.
int SetMaskPattern(IMG_CF* f, int32_t target, IMG_MaskPatternDescriptor* record, void* bits) {
    // Only a refusal before the page is called frees the bits here. Once the page has been called,
    // its result is returned and the bits are not touched again. A null record says nothing about
    // ownership, so the bits are then left alone.
    if (!Ready(f)) {
        if (record != nullptr && record->owned == 1) {
            Free(f, bits);
        }
        return -1;
    }
    return IMG_Page_SetMaskPattern(PageOf(f), target, record, bits);
}

int SetRasterPattern(IMG_CF* f, int32_t target, IMG_RasterPatternDescriptor* record, void* pixels) {
    // The pixels follow the same ownership rule as the bits in SetMaskPattern.
    if (!Ready(f)) {
        if (record != nullptr && record->owned == 1) {
            Free(f, pixels);
        }
        return -1;
    }
    return IMG_Page_SetRasterPattern(PageOf(f), target, record, pixels);
}

int SetDrawMode(IMG_CF* f, int32_t mode) {
    return Ready(f) ? IMG_Page_SetDrawMode(PageOf(f), mode) : -1;
}

int SetRopMode(IMG_CF* f, int32_t kind, int32_t code) {
    return IMG_Page_SetRopMode(f != nullptr ? PageOf(f) : nullptr, kind, code);
}

int SetFillRule(IMG_CF* f, int32_t rule) {
    return Ready(f) ? IMG_Page_SetFillRule(PageOf(f), rule) : -1;
}

int SetStrokeWidth(IMG_CF* f, float width) {
    return Ready(f) ? IMG_Page_SetStrokeWidth(PageOf(f), width) : -1;
}

int SetCapStyle(IMG_CF* f, int32_t style) {
    return Ready(f) ? IMG_Page_SetCapStyle(PageOf(f), style) : -1;
}

int SetJoinStyle(IMG_CF* f, int32_t style) {
    return Ready(f) ? IMG_Page_SetJoinStyle(PageOf(f), style) : -1;
}

int SetMiterLimit(IMG_CF* f, float limit) {
    return Ready(f) ? IMG_Page_SetMiterLimit(PageOf(f), limit) : -1;
}

int SetLineStyle(IMG_CF* f, int32_t style, float value, uint32_t count, float* dashes) {
    // No flag goes with the dashes: they are handed over with every call, so a refusal frees them.
    // After the page call they are no longer this function's to free.
    if (!Ready(f)) {
        Free(f, dashes);
        return -1;
    }
    return IMG_Page_SetLineStyle(PageOf(f), style, value, count, dashes);
}

int SetGraphicMode(IMG_CF* f, int32_t fill, int32_t line) {
    return Ready(f) ? IMG_Page_SetGraphicMode(PageOf(f), fill, line) : -1;
}

int AdjustStroke(IMG_CF* f, int32_t on) {
    return Ready(f) ? IMG_Page_AdjustStroke(PageOf(f), on) : -1;
}

int SetMatrix(IMG_CF* f, const float* matrix) {
    return Ready(f) ? IMG_Page_SetMatrix(PageOf(f), matrix) : -1;
}

int StartFixedTag(IMG_CF* f, int32_t tag) {
    return Ready(f) ? IMG_Page_StartFixedTag(PageOf(f), tag) : -1;
}

int EndFixedTag(IMG_CF* f) {
    return Ready(f) ? IMG_Page_EndFixedTag(PageOf(f)) : -1;
}

} // namespace

// The filter must be a terminator record, because the operations installed here cast it back to
// one to find its page. Only the operation slots are written; the page pointer is left to Create.
int IMG_CommandFilterTerminator_SetOperations(IMG_CommandFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
// Each entry of the slot list becomes an assignment from the function of the same name in this
// file. A slot added to the list therefore needs a function here with that exact name and a
// matching signature, or the file does not compile.
#define IMG_TERMINATOR_SLOT(n, name) filter->ops.name = name;
    IMG_COMMAND_FILTER_SLOTS(IMG_TERMINATOR_SLOT)
#undef IMG_TERMINATOR_SLOT
    return 0;
}

IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_JobContext* context, IMG_Page* page,
                                                      int32_t pageCount) {
    // The operations use the page pointer without testing it, so a terminator must not exist
    // without a page.
    if (context == nullptr || page == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_CommandFilterTerminator));
    if (memory == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_CommandFilterTerminator", kModule);
        return nullptr;
    }
    // Constructed in place in job memory with its fields zeroed. Destroy gives the block back with
    // SYS_Free and runs no destructor, so the record should not gain members that need one.
    auto* t = new (memory) IMG_CommandFilterTerminator{};
    // The null argument is the filter below: the chain ends here. If this fails, the block is
    // freed directly instead of through Destroy, as the base was never set up.
    if (IMG_CommandFilter_Init(&t->base, context, pageCount, nullptr) != 0) {
        SYS_Free(context->jobMemory, t);
        return nullptr;
    }
    // The slots and the page are filled in before the pointer leaves this function, so no caller
    // can reach an operation while the page is still null.
    IMG_CommandFilterTerminator_SetOperations(&t->base);
    t->page = page;
    return &t->base;
}
