// The page-manager interface (see IMG_PageManagerInterface.h).
#include "IMG_PageManagerInterface.h"

#include <new>

#include "IMG_FontManager.h"
#include "IMG_JobContext.h"
#include "PM_PageManager.h"
#include "RND_Renderer.h"
#include "vast/saturate.h"

namespace {

// Turns the imager's drawing calls into records for the page manager and the font manager, both
// reached through the job context. Setters store the offset, the colour or pattern and the raster
// operation in the interface object. The offset is applied as shapes arrive, the rest is handed
// over when a paint or text paint starts, so setters must run before StartPaint or StartTextPaint.
// Shapes that miss the page are mostly dropped here with a successful result. A page runs from
// StartPage, which resets this state, through EndPage to Render, which passes the finished page to
// the renderer.
constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_PageManagerInterface";

// Covers a null interface, a null context and an absent manager in one result, so callers that
// find it non-null may read pmi and pmi->context without another test.
PM_PageManager* PageManager(IMG_PageManagerInterface* pmi) {
    return pmi != nullptr && pmi->context != nullptr ? pmi->context->pageManager : nullptr;
}

IMG_FontManager* FontManager(IMG_PageManagerInterface* pmi) {
    return pmi != nullptr && pmi->context != nullptr ? pmi->context->fontManager : nullptr;
}

// Page-manager and font-manager results (0 or 1) as the interface's 0 or -1.
int Result(int r) {
    return r == 0 ? 0 : -1;
}

// Packs three component bytes: first in bits 24..31, second 16..23, third 8..15.
uint32_t Pack(const uint8_t* c) {
    // Each byte is widened before the shift because a uint8_t promotes to signed int, where 0x80
    // or more shifted by 24 would reach the sign bit. The bytes 0x12, 0x34, 0x56 give 0x12345600;
    // the low byte stays 0.
    return (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8);
}

// The page width and height compared as floats.
float Width(const IMG_PageManagerInterface* pmi) {
    return static_cast<float>(pmi->pageWidth);
}
float Height(const IMG_PageManagerInterface* pmi) {
    return static_cast<float>(pmi->pageHeight);
}
// Integer coordinates plus an offset, kept in range.
int32_t Add(int32_t v, int32_t offset) {
    int32_t sum;
    // Overflow needs both operands to have the same sign, so the offset's sign alone tells which
    // end was passed. INT32_MAX - 5 plus 10 gives INT32_MAX; a wrapped sum would be negative and
    // could bring a far-off shape back to the other side of the page.
    if (__builtin_add_overflow(v, offset, &sum)) [[unlikely]] {
        return offset > 0 ? INT32_MAX : INT32_MIN; // past the end the offset points to
    }
    return sum;
}

int32_t HeightRow(const IMG_PageManagerInterface* pmi) {
    // Rows are compared as integers because a float cannot hold every whole number above 2^24. The
    // limit keeps the cast from turning a large unsigned height negative.
    return pmi->pageHeight > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(pmi->pageHeight);
}

// The raster operation a paint is drawn with. Vector graphics and text have
// a brush but no source. A ternary code that does not depend on the source
// is the binary operation of the brush as the pen (PATCOPY 0xF0 the copy of
// the pen): the page manager's pattern painters apply binary codes only and
// would leave the pixels as they were. One that depends on both the source
// and the pattern has no such form, and the paint is refused rather than
// drawing nothing. One that does not depend on the pattern stays: the page
// manager reads it as a binary operation itself. Images keep every code.
bool PaintRop(uint32_t rop, int32_t paintType, uint32_t* word) {
    *word = rop;
    // The bit number in a ternary code is 4 * pattern + 2 * source + destination, and the tests
    // below compare groups of these bits.
    const uint32_t code = rop & 0xFF;
    // Equal high and low halves mean the pattern does not matter, as in 0xCC. Paint type 3 is the
    // image paint, which has a source and so leaves here with its code unchanged.
    if (paintType == 3 || (rop >> 16) != PM_ROP_KIND_R3 || (code >> 4) == (code & 0xF)) {
        return true;
    }
    // The shift lays the four source-1 bits (2, 3, 6, 7) over the source-0 bits (0, 1, 4, 5); a
    // difference means the source matters. For 0xF0 both sides are 0x30, so it passes. For 0xE2
    // they are 0x30 and 0x22, so the paint is refused.
    if (((code >> 2) & 0x33) != (code & 0x33)) {
        return false;
    }
    // Bits 0, 1 (pattern 0) and 4, 5 (pattern 1) of the ternary code at
    // source 0, as the binary code's bits 0..3 (pen, destination).
    *word = PM_RopWord(PM_ROP_KIND_R2, (code & 0x3) | ((code >> 2) & 0xC));
    // Worked through, 0xF0 gives 0 from the low pair and 0xC from the high pair, hence binary code
    // 12; 0x5A gives 2 and 4, hence 6.
    return true;
}

} // namespace

// Makes the interface and its pattern record as two blocks of job memory and fills in the call
// table. The two integer arguments are ignored. The result is null on failure, with nothing left
// allocated; otherwise it is released with IMG_PageManagerInterface_Destroy.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_JobContext* context, int32_t,
                                                          int32_t) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_PageManagerInterface));
    if (memory == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_PageManagerInterface", kModule);
        return nullptr;
    }
    // The empty braces give every field a defined start, so the offsets, page size and clip flag
    // need no separate setting before the first page.
    auto* pmi = new (memory) IMG_PageManagerInterface{};
    void* pattern = SYS_Alloc(context->jobMemory, sizeof(PM_Pattern));
    if (pattern == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "PM_Pattern", kModule);
        // The interface block already exists at this point and nobody else knows of it yet, so it
        // has to be given back here.
        SYS_Free(context->jobMemory, pmi);
        return nullptr;
    }
    pmi->pattern = new (pattern) PM_Pattern{};
    // The table is filled by position, so this list must keep the exact order of the members of
    // ops; two swapped entries with the same signature would compile and call the wrong function.
    // KeepClip, RestoreKeptClip, DropKeptClip and PaintsGraphics have no entry here.
    pmi->ops = {
        IMG_PageManagerInterface_Destroy,           IMG_PageManagerInterface_StartPage,
        IMG_PageManagerInterface_EndPage,           IMG_PageManagerInterface_Render,
        IMG_PageManagerInterface_SetOffset,         IMG_PageManagerInterface_SetSolidColor,
        IMG_PageManagerInterface_SetPattern,        IMG_PageManagerInterface_SetRop,
        IMG_PageManagerInterface_StartPaint,        IMG_PageManagerInterface_EndPaint,
        IMG_PageManagerInterface_InitClip,          IMG_PageManagerInterface_OffsetClip,
        IMG_PageManagerInterface_StartClip,         IMG_PageManagerInterface_EndClip,
        IMG_PageManagerInterface_SaveClip,          IMG_PageManagerInterface_RestoreClip,
        IMG_PageManagerInterface_FillSpan,          IMG_PageManagerInterface_FillColumn,
        IMG_PageManagerInterface_FillBox,           IMG_PageManagerInterface_FillTrapezoid,
        IMG_PageManagerInterface_FillRectangle,     IMG_PageManagerInterface_FillBitmapPart,
        IMG_PageManagerInterface_FillBitmap,        IMG_PageManagerInterface_StartImage,
        IMG_PageManagerInterface_EndImage,          IMG_PageManagerInterface_StartPlainImage,
        IMG_PageManagerInterface_EndPlainImage,     IMG_PageManagerInterface_StartTextPaint,
        IMG_PageManagerInterface_EndTextPaint,      IMG_PageManagerInterface_SetLogFont,
        IMG_PageManagerInterface_DrawFont,          IMG_PageManagerInterface_DrawCodeFont,
        IMG_PageManagerInterface_StartFontRegister, IMG_PageManagerInterface_EndFontRegister,
        IMG_PageManagerInterface_GetFontRegister};
    pmi->context = context;
    pmi->rop = PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY);
    pmi->solid = 1;
    return pmi;
}

// The context is required because the memory both blocks came from is reached through it. The
// pattern's cell data is only pointed to and is not freed here.
int IMG_PageManagerInterface_Destroy(IMG_PageManagerInterface* pmi) {
    if (pmi == nullptr || pmi->context == nullptr) {
        return -1;
    }
    // Fetched first, since pmi cannot be read once it is freed.
    SYS_JobMemory* memory = pmi->context->jobMemory;
    SYS_Free(memory, pmi->pattern);
    SYS_Free(memory, pmi);
    return 0;
}

// --- Page -------------------------------------------------------------------------------

int IMG_PageManagerInterface_StartPage(IMG_PageManagerInterface* pmi, uint32_t width,
                                       uint32_t height, int32_t mode, void* parameter,
                                       uint16_t orientation) {
    PM_PageManager* pm = PageManager(pmi);
    IMG_FontManager* fm = FontManager(pmi);
    // Sizes above 0x7FFFFFFF are refused so that the casts to int32_t further down keep their
    // value. All of these tests come before the first change of state, so a refused call leaves
    // the previous page's settings alone.
    if (pm == nullptr || fm == nullptr || width == 0 || height == 0 || (mode != 0 && mode != 1) ||
        width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        return -1;
    }
    pmi->pageWidth = width;
    pmi->pageHeight = height;
    pmi->orientation = orientation;
    pmi->offsetX = 0;
    pmi->offsetY = 0;
    pmi->rop = PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY);
    pmi->solidColor = 0;
    pmi->solid = 1;
    // Identity 0 marks the pattern record as empty. Page serials are never 0, so the first
    // SetPattern of the new page always copies its description, even if the serial equals the last
    // one of the page before.
    pmi->pattern->identity = 0;
    pmi->building = 0;
    if (PM_StartPage(pm, int32_t(width), int32_t(height), mode != 0 ? 1 : 0, parameter) != 0) {
        return -1;
    }
    // The height comes before the width in this record, the reverse of the PM_StartPage call
    // above.
    const int32_t record[5] = {0, int32_t(height), int32_t(width), 0, 0};
    return Result(IMG_FontManager_StartPage(fm, record));
}

int IMG_PageManagerInterface_EndPage(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    IMG_FontManager* fm = FontManager(pmi);
    // The font manager ends its page first, while the page manager's page is still open. If that
    // fails, PM_EndPage is not called.
    if (pm == nullptr || fm == nullptr || IMG_FontManager_EndPage(fm) != 0) {
        return -1;
    }
    return Result(PM_EndPage(pm));
}

int IMG_PageManagerInterface_Render(IMG_PageManagerInterface* pmi, void* renderParameter,
                                    CM_ColorParameter*, void* outputLocation) {
    PM_PageManager* pm = PageManager(pmi);
    // The renderer and the edge sinks are checked before PM_FinishPage, so a job that cannot
    // render does not get its page finished.
    if (pm == nullptr || pmi->context->renderer == nullptr ||
        pmi->context->edgeSinkSet == nullptr) {
        return -1;
    }
    PM_DLPage* page = nullptr;
    if (PM_FinishPage(pm, &page) != 0) {
        return -1;
    }
    // The renderer does not read the colour-parameter object.
    return Result(RND_Renderer_Render(pmi->context->renderer, pmi->context->edgeSinkSet, page,
                                      static_cast<const RND_RenderParameter*>(renderParameter), 0,
                                      static_cast<const RND_OutputLocation*>(outputLocation)));
}

// --- Paint state ------------------------------------------------------------------------

int IMG_PageManagerInterface_SetOffset(IMG_PageManagerInterface* pmi, int32_t dx, int32_t dy) {
    if (pmi == nullptr) {
        return -1;
    }
    // Replaces the earlier offset instead of adding to it, and affects only shapes sent
    // afterwards. FillColumn, FillRectangle and DrawCodeFont do not apply it.
    pmi->offsetX = dx;
    pmi->offsetY = dy;
    return 0;
}

int IMG_PageManagerInterface_SetSolidColor(IMG_PageManagerInterface* pmi, uint32_t colour) {
    if (pmi == nullptr || pmi->context == nullptr) {
        return -1;
    }
    // The first three bytes in memory order are the components.
    const uint8_t bytes[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    // A colour of 0x00563412 has the components 0x12, 0x34, 0x56 and is stored as 0x12345600. The
    // pattern record is left as it is, so going back to the same pattern later needs no new copy.
    pmi->solid = 1;
    pmi->solidColor = Pack(bytes);
    return 0;
}

// Makes a pattern the current brush. The cell is stored as a pointer, not copied, so its data must
// stay valid for as long as paints may use this pattern.
int IMG_PageManagerInterface_SetPattern(IMG_PageManagerInterface* pmi,
                                        const IMG_PatternDescription* d) {
    if (pmi == nullptr || pmi->context == nullptr || d == nullptr) {
        return -1;
    }
    PM_Pattern* p = pmi->pattern;
    // The serial stands for the whole description: when it matches the stored one, nothing is
    // copied, and changed colours or phases under the same serial have no effect. A changed
    // pattern therefore needs a new serial.
    if (int32_t(d->serial) != p->identity) {
        p->originX = int32_t(d->phaseX);
        p->originY = int32_t(d->phaseY);
        p->width = d->width;
        p->height = d->height;
        p->data = d->cell;
        // Kind 2 is a colour pattern whatever its transparency says. For other kinds a non-zero
        // transparency selects the two-colour form and zero the two-level form.
        p->kind = d->kind == 2           ? PM_PATTERN_KIND_COLOUR
                  : d->transparency != 0 ? PM_PATTERN_KIND_TWO_COLOUR
                                         : PM_PATTERN_KIND_TWO_LEVEL;
        p->foreground = Pack(d->foreground);
        p->background = Pack(d->background);
        p->identity = int32_t(d->serial);
    }
    // Set outside the test above because a solid colour may have been chosen since this pattern
    // was last copied.
    pmi->solid = 0;
    return 0;
}

// Stores the operation without judging whether a paint can use it; StartPaint does that through
// PaintRop. Success here therefore does not promise that the next graphics paint is accepted. Only
// the kind is checked, so the code's range is up to the caller.
int IMG_PageManagerInterface_SetRop(IMG_PageManagerInterface* pmi, int32_t kind, int32_t code) {
    if (pmi == nullptr || pmi->context == nullptr || (kind != 0 && kind != 1)) {
        return -1;
    }
    // Binary codes 1..16 become 0..15; ternary codes 0..255 stay.
    const uint32_t stored = kind == 0 ? uint32_t(code - 1) : uint32_t(code);
    pmi->rop = PM_RopWord(uint32_t(kind), stored);
    return 0;
}

// Tells in advance whether StartPaint would accept this operation for graphics, without touching
// any state. It has to convert the code exactly as SetRop does, or the two answers would drift
// apart. Type 1 stands for type 2 as well, since PaintRop treats only type 3 differently.
bool IMG_PageManagerInterface_PaintsGraphics(int32_t kind, int32_t code) {
    if (kind != 0 && kind != 1) {
        return false;
    }
    const uint32_t stored = kind == 0 ? uint32_t(code - 1) : uint32_t(code);
    uint32_t word = 0;
    return PaintRop(PM_RopWord(uint32_t(kind), stored), 1, &word);
}

// Opens a paint with the brush and operation set so far; paint types 1 to 3 become 0 to 2 for the
// page manager. A solid brush goes over as a colour with a null pattern, a pattern brush as a
// pattern with colour 0.
int IMG_PageManagerInterface_StartPaint(IMG_PageManagerInterface* pmi, int32_t paintType) {
    PM_PageManager* pm = PageManager(pmi);
    // The converted operation stays in this local, so pmi->rop keeps the full ternary code for a
    // later image paint.
    uint32_t rop = 0;
    if (pm == nullptr || paintType < 1 || paintType > 3 || !PaintRop(pmi->rop, paintType, &rop)) {
        return -1;
    }
    return Result(PM_StartPaint(pm, uint32_t(paintType - 1), pmi->solid ? pmi->solidColor : 0,
                                pmi->solid ? nullptr : pmi->pattern, rop));
}

int IMG_PageManagerInterface_EndPaint(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_EndPaint(pm));
}

// --- Clip ----------------------------------------------------------------------------------

int IMG_PageManagerInterface_InitClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_InitClip(pm));
}

int IMG_PageManagerInterface_OffsetClip(IMG_PageManagerInterface* pmi, float dx, float dy) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr) {
        return -1;
    }
    // The offsets are floats, and a plain cast of one outside the int32_t range would be
    // undefined.
    return Result(
        PM_OffsetClip(pm, vast::saturate_cast<int32_t>(dx), vast::saturate_cast<int32_t>(dy)));
}

int IMG_PageManagerInterface_StartClip(IMG_PageManagerInterface* pmi, int32_t mode,
                                       uint8_t building) {
    PM_PageManager* pm = PageManager(pmi);
    // A clip whose figure is still being built blocks a second one. A clip started with building 0
    // does not set this block.
    if (pm == nullptr || pmi->building) {
        return -1;
    }
    pmi->building = building;
    // Entry 0 only fills the place so that modes 1 to 5 index the table directly: 1 intersects, 2
    // replaces, 3 subtracts, 4 unites and 5 takes the exclusive or.
    static constexpr uint32_t kCodes[6] = {
        0, PM_CLIP_INTERSECT, PM_CLIP_REPLACE, PM_CLIP_DIFFERENCE, PM_CLIP_UNION, PM_CLIP_XOR};
    if (mode < 1 || mode > 5) {
        return -1;
    }
    return Result(PM_StartClip(pm, kCodes[mode]));
}

int IMG_PageManagerInterface_EndClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr) {
        return -1;
    }
    // Cleared before the page manager is called, so that even a failed end returns spans and
    // columns to the ordinary fills and lets a new clip start.
    pmi->building = 0;
    return Result(PM_EndClip(pm));
}

int IMG_PageManagerInterface_SaveClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_SaveClip(pm));
}

int IMG_PageManagerInterface_RestoreClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_RestoreClip(pm));
}

int IMG_PageManagerInterface_KeepClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_KeepClip(pm));
}

int IMG_PageManagerInterface_RestoreKeptClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr) {
        return -1;
    }
    // Going back to the kept clip also gives up a clip figure still being built; without this, the
    // next StartClip would be refused.
    pmi->building = 0;
    return Result(PM_RestoreKeptClip(pm));
}

int IMG_PageManagerInterface_DropKeptClip(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_DropKeptClip(pm));
}

// --- Primitives ------------------------------------------------------------------------------

int IMG_PageManagerInterface_FillSpan(IMG_PageManagerInterface* pmi, IMG_PMSpan* span) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || span == nullptr) {
        return -1;
    }
    // The offset is written into the caller's record, so sending the same record twice would move
    // it twice.
    span->y = Add(span->y, pmi->offsetY);
    span->x0 += float(pmi->offsetX);
    span->x1 += float(pmi->offsetX);
    // A span wholly off the page counts as drawn. The limits themselves still pass: with a height
    // of 100, row 100 is sent on and row 101 is dropped. A span partly outside keeps its full x
    // range.
    if (span->y > HeightRow(pmi) || span->y < 0 || span->x0 > Width(pmi) || span->x1 < 0) {
        return 0;
    }
    const PM_SpanParam record{span->y, span->x0, span->x1};
    // While a clip figure is being built, the span goes to the page manager's inclusive form;
    // FillColumn chooses the same way.
    return Result(pmi->building ? PM_FillSpanInclusive(pm, &record) : PM_FillSpan(pm, &record));
}

int IMG_PageManagerInterface_FillColumn(IMG_PageManagerInterface* pmi, IMG_PMColumn* column) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || column == nullptr) {
        return -1;
    }
    // Read only: unlike a span, a column is taken where it stands, without the offset, and the
    // caller's record does not change.
    const IMG_PMColumn& c = *column;
    if (c.y0 > Height(pmi) || c.y1 < 0 || float(c.x) > Width(pmi) || c.x < 0) {
        return 0;
    }
    // The ends are cut to the page: on a page 100 high, a column from -5 to 120 is sent as 0 to
    // 100.
    const PM_ColumnParam record{c.x, c.y0 < 0 ? 0.0 : double(c.y0),
                                c.y1 > Height(pmi) ? double(Height(pmi)) : double(c.y1)};
    return Result(pmi->building ? PM_FillColumnInclusive(pm, &record) : PM_FillColumn(pm, &record));
}

// The two flags say for each axis whether the offset still has to be added; a caller whose
// coordinates are already placed on one axis passes 0 for it.
int IMG_PageManagerInterface_FillBox(IMG_PageManagerInterface* pmi, IMG_PMBox* box, uint8_t addX,
                                     uint8_t addY) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || box == nullptr) {
        return -1;
    }
    if (addX) {
        box->x0 += float(pmi->offsetX);
        box->x1 += float(pmi->offsetX);
    }
    if (addY) {
        box->y0 = Add(box->y0, pmi->offsetY);
        box->y1 = Add(box->y1, pmi->offsetY);
    }
    if (box->y0 > HeightRow(pmi) || box->y1 < 0 || box->x0 > Width(pmi) || box->x1 < 0) {
        return 0;
    }
    // Only the rows are cut to the page; the x range goes on as it is. The caller's box keeps its
    // uncut rows, but includes any offset added above.
    const PM_Box record{box->y0 < 0 ? 0 : box->y0,
                        box->y1 > HeightRow(pmi) ? HeightRow(pmi) : box->y1, box->x0, box->x1};
    return Result(PM_FillBox(pm, &record));
}

int IMG_PageManagerInterface_FillTrapezoid(IMG_PageManagerInterface* pmi, IMG_PMTrapezoid* t) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || t == nullptr) {
        return -1;
    }
    t->x0 += float(pmi->offsetX);
    t->x1 += float(pmi->offsetX);
    t->y0 = Add(t->y0, pmi->offsetY);
    t->y1 = Add(t->y1, pmi->offsetY);
    // Only the rows are tested, because the slanted edges can enter the page even when their
    // starting x values lie outside it.
    if (t->y0 > HeightRow(pmi) || t->y1 < 0) {
        return 0;
    }
    PM_Trapezoid record{t->y0, t->y1, t->x0, t->x1, t->dx0, t->dx1};
    // The x values belong to the top row, so cutting rows off the top must move them along their
    // slopes, or the shape would shift sideways. With y0 = -4, x0 = 10 and dx0 = 0.5 the left edge
    // starts at 10 + 4 * 0.5 = 12 on row 0.
    if (record.y0 < 0) {
        // Advanced to row 0 along both edges.
        record.x0 = double(t->x0 - float(t->y0) * t->dx0);
        record.x1 = double(t->x1 - float(t->y0) * t->dx1);
        record.y0 = 0;
    }
    // Cutting the bottom needs no change to the edges, since they are described from the top row
    // down.
    if (record.y1 > HeightRow(pmi)) {
        record.y1 = HeightRow(pmi);
    }
    return Result(PM_FillTrapezoid(pm, &record));
}

int IMG_PageManagerInterface_FillRectangle(IMG_PageManagerInterface* pmi, IMG_PMSegment* s) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || s == nullptr) {
        return -1;
    }
    // The end points are exchanged as pairs, so each x stays with its y and the first point is the
    // one with the smaller y.
    const bool swap = s->y1 < s->y0;
    const float x0 = swap ? s->x1 : s->x0, y0 = swap ? s->y1 : s->y0;
    const float x1 = swap ? s->x0 : s->x1, y1 = swap ? s->y0 : s->y1;
    // A segment from (3, 7) to (1, 2) is sent as (1.5, 2.5) to (3.5, 7.5). Neither the offset nor
    // the page limits are applied here.
    const PM_Segment record{x0 + 0.5f, y0 + 0.5f, x1 + 0.5f, y1 + 0.5f};
    return Result(PM_FillRectangle(pm, &record));
}

int IMG_PageManagerInterface_FillBitmapPart(IMG_PageManagerInterface* pmi, IMG_PMScaledBitmap* b,
                                            uint8_t addX, uint8_t addY) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || b == nullptr) {
        return -1;
    }
    if (addX) {
        b->x = Add(b->x, pmi->offsetX);
    }
    if (addY) {
        b->y = Add(b->y, pmi->offsetY);
    }
    // Heights come before widths in this record. Only polarity 1 is sent as 1 and every other
    // value as 0, whereas FillBitmap passes the polarity on unchanged.
    const PM_BitmapPart record{b->x,
                               b->y,
                               b->sourceHeight,
                               b->sourceWidth,
                               b->destinationHeight,
                               b->destinationWidth,
                               uint8_t(b->polarity == 1 ? 1 : 0),
                               b->bits};
    return Result(PM_FillBitmapPart(pm, &record));
}

int IMG_PageManagerInterface_FillBitmap(IMG_PageManagerInterface* pmi, IMG_PMBitmap* b) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || b == nullptr) {
        return -1;
    }
    // Both axes are always moved here, with no flags to prevent it, and the new position is
    // written back to the caller's record.
    b->x = Add(b->x, pmi->offsetX);
    b->y = Add(b->y, pmi->offsetY);
    const PM_Bitmap record{b->x, b->y, b->height, b->width, b->polarity, b->bits};
    return Result(PM_FillBitmap(pm, &record));
}

namespace {

// Both image forms: offsets by the flags, the page manager's record, and its
// three results copied back (in memory = 1 when the image was given memory).
template <typename Image, typename Start>
int StartAnyImage(IMG_PageManagerInterface* pmi, Image* image, uint8_t addX, uint8_t addY,
                  int32_t type, uint8_t flag, Start start) {
    PM_PageManager* pm = PageManager(pmi);
    if (pm == nullptr || image == nullptr) {
        return -1;
    }
    if (addX) {
        image->x = Add(image->x, pmi->offsetX);
    }
    if (addY) {
        image->y = Add(image->y, pmi->offsetY);
    }
    // Cleared first so that the fields not filled in below have a defined value when the page
    // manager receives the record.
    PM_ImageRecord record{};
    record.area = {image->x, image->y, image->destinationWidth, image->destinationHeight};
    record.sourceWidth = image->sourceWidth;
    record.sourceHeight = image->sourceHeight;
    record.type = type;
    record.flag = flag != 0 ? 1 : 0;
    // On failure the three result fields of the image keep their old values, but an offset added
    // above remains in its position.
    if (start(pm, &record) != 0) {
        return -1;
    }
    // The sense is turned round: the page manager reports that the image is in a file, while the
    // caller is told whether it is in memory.
    image->inMemory = record.inFile == 0 ? 1 : 0;
    image->block = record.block;
    image->file = record.file;
    return 0;
}

} // namespace

int IMG_PageManagerInterface_StartImage(IMG_PageManagerInterface* pmi, IMG_PMImage* image,
                                        uint8_t addX, uint8_t addY) {
    // The null test is needed here too, because the type and flag are read from the image before
    // StartAnyImage can make its own.
    return image == nullptr ? -1
                            : StartAnyImage(pmi, image, addX, addY, image->type, image->flag,
                                            PM_StartImage);
}

int IMG_PageManagerInterface_EndImage(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_EndImage(pm));
}

int IMG_PageManagerInterface_StartPlainImage(IMG_PageManagerInterface* pmi,
                                             IMG_PMPlainImage* image, uint8_t addX,
                                             uint8_t addY) {
    // A plain image carries no type or flag, so both go over as 0. Nothing is read from the image
    // here, and the null test in StartAnyImage is enough.
    return StartAnyImage(pmi, image, addX, addY, 0, 0, PM_StartPlainImage);
}

int IMG_PageManagerInterface_EndPlainImage(IMG_PageManagerInterface* pmi) {
    PM_PageManager* pm = PageManager(pmi);
    return pm == nullptr ? -1 : Result(PM_EndPlainImage(pm));
}

// --- Text ------------------------------------------------------------------------------------

int IMG_PageManagerInterface_StartTextPaint(IMG_PageManagerInterface* pmi, int32_t paintType) {
    IMG_FontManager* fm = FontManager(pmi);
    if (fm == nullptr || paintType < 1 || paintType > 3) {
        return -1;
    }
    // Brush and paint type are chosen as in StartPaint, but the operation is passed on as it was
    // set, without going through PaintRop.
    const IMG_TextPaint paint{paintType - 1, pmi->solid ? pmi->solidColor : 0,
                              pmi->solid ? nullptr : pmi->pattern, pmi->rop};
    return Result(IMG_FontManager_StartPaint(fm, &paint));
}

int IMG_PageManagerInterface_EndTextPaint(IMG_PageManagerInterface* pmi) {
    IMG_FontManager* fm = FontManager(pmi);
    return fm == nullptr ? -1 : Result(IMG_FontManager_EndPaint(fm));
}

int IMG_PageManagerInterface_SetLogFont(IMG_PageManagerInterface* pmi, void* word0, void* word1) {
    IMG_FontManager* fm = FontManager(pmi);
    return fm == nullptr ? -1 : Result(IMG_FontManager_SetLogFont(fm, word0, word1));
}

int IMG_PageManagerInterface_DrawFont(IMG_PageManagerInterface* pmi, void* word0, void* word1,
                                      void* word2, void* word3) {
    IMG_FontManager* fm = FontManager(pmi);
    if (fm == nullptr) {
        return -1;
    }
    // The position is hidden in the untyped words, so the offset cannot be added here and travels
    // beside them as two doubles, x first.
    double offsets[2] = {double(pmi->offsetX), double(pmi->offsetY)};
    return Result(IMG_FontManager_DrawFont(fm, word0, word1, word2, word3, offsets));
}

int IMG_PageManagerInterface_DrawCodeFont(IMG_PageManagerInterface* pmi, void* word0, void* word1,
                                          void* word2) {
    IMG_FontManager* fm = FontManager(pmi);
    // No offset goes with this call, unlike DrawFont, so the position the caller gives must
    // already include it.
    return fm == nullptr ? -1 : Result(IMG_FontManager_DrawCodeFont(fm, word0, word1, word2));
}

int IMG_PageManagerInterface_StartFontRegister(IMG_PageManagerInterface* pmi) {
    IMG_FontManager* fm = FontManager(pmi);
    return fm == nullptr ? -1 : Result(IMG_FontManager_StartFontRegister(fm));
}

int IMG_PageManagerInterface_EndFontRegister(IMG_PageManagerInterface* pmi) {
    IMG_FontManager* fm = FontManager(pmi);
    return fm == nullptr ? -1 : Result(IMG_FontManager_EndFontRegister(fm));
}

int IMG_PageManagerInterface_GetFontRegister(IMG_PageManagerInterface* pmi, void* list,
                                             void* count) {
    // Font registration involves only the font manager, so it works without a page manager; list
    // and count are passed through untouched.
    IMG_FontManager* fm = FontManager(pmi);
    return fm == nullptr ? -1 : Result(IMG_FontManager_GetFontRegister(fm, list, count));
}
