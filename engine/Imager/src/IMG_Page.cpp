// The page and its graphics context (see IMG_Page.h).
#include "IMG_Page.h"

#include <cstring>
#include <new>

#include "IMG_PageManagerInterface.h"
#include "IMG_Path.h"

namespace {

constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_Page";

// Reports a failed step with its expression text.
void Fail(IMG_Page* page, const char* expression, int line) {
    IMG_JobContext* context = page != nullptr ? page->context : nullptr;
    IMG_ReportError(context, "%s failed\n file = %s\n line = %d\n", expression, kModule, line);
    IMG_OnError(context);
}
#define IMG_PAGE_FAIL(page, text) Fail((page), (text), __LINE__)

// Whether the page has its context and job.
bool IMG_Page_IsValid(const IMG_Page* page) {
    return page != nullptr && page->context != nullptr && page->job != nullptr;
}

IMG_PageManagerInterface* Interface(IMG_Page* page) {
    return GET_DL(page);
}

void DestroyBrush(IMG_Brush* brush) {
    if (brush != nullptr) {
        brush->destroy(brush);
    }
}

// The brush matrix: the pattern cell scaled by a whole factor from the
// pattern resolution to the output resolution and, in pattern modes 1 and 2,
// turned and mirrored with the page.
int getBrushMatrix(IMG_Page* page, IMG_Matrix* out) {
    const IMG_Job* job = page->job;
    float sx = 1.0f, sy = 1.0f;
    if (job->patternResolution != 0) {
        sx = float(job->outputResolutionX) / float(job->patternResolution);
        sy = float(job->outputResolutionY) / float(job->patternResolution);
    }
    const IMG_Matrix scale{sx, 0, 0, sy, 0, 0};
    IMG_Matrix base{1, 0, 0, 1, 0, 0};
    switch (job->patternMode) {
    case 0:
        break;
    case 1:
        base = page->graphicsContext.ctm;
        base.tx = base.ty = 0;
        break;
    case 2:
        base = page->graphicsContext.ctm;
        IMG_Matrix_Sign(&base);
        base.tx = base.ty = 0;
        break;
    default:
        return -1;
    }
    IMG_Matrix_Multiply(&scale, &base, out);
    IMG_Matrix_RoundLinear(out);
    return 0;
}

// The painted current path is given up: emptied (the chunks past its
// builder's first go back at once) and kept as the page's spare, which the
// next InitPath takes instead of making a path.
void GiveUpPath(IMG_Page* page) {
    IMG_Path* path = page->currentPath;
    page->currentPath = nullptr;
    if (page->sparePath == nullptr &&
        IMG_Path_Renew(path, page->context, &page->graphicsContext) == 0) {
        page->sparePath = path;
        return;
    }
    IMG_Path_Destroy(path);
}

// Realises a brush that has just been installed; 0 or -1.
int Realize(IMG_Page* page, IMG_Brush* brush) {
    IMG_Matrix matrix{};
    // A solid brush takes no matrix (a colour change realises one, so this is
    // the common case): the pattern mode is checked as getBrushMatrix checks
    // it, and the brush sees the identity instead of the product it ignores.
    if (brush->realize == IMG_SolidBrush_Realize) {
        const int32_t mode = page->job->patternMode;
        if (mode != 0 && mode != 1 && mode != 2) {
            IMG_PAGE_FAIL(page, "getBrushMatrix(page, &matrix) == 0");
            return -1;
        }
        matrix = {1, 0, 0, 1, 0, 0};
    } else if (getBrushMatrix(page, &matrix) != 0) {
        IMG_PAGE_FAIL(page, "getBrushMatrix(page, &matrix) == 0");
        return -1;
    }
    if (brush->realize(brush, &matrix) != 0) {
        IMG_PAGE_FAIL(page, "brush->realize(brush, &matrix) == 0");
        return -1;
    }
    return 0;
}

// The default brush: black, solid, colour space 0, realised; null when it
// cannot be made.
IMG_Brush* IMG_Page_CreateDefaultBrush(IMG_Page* page) {
    static constexpr uint8_t kBlack[3] = {0, 0, 0};
    IMG_Brush* brush = IMG_SolidBrush_Create(page->context, 0, kBlack);
    if (brush != nullptr && Realize(page, brush) != 0) {
        brush->destroy(brush);
        return nullptr;
    }
    return brush;
}

// The brush of an attribute, created as the default black solid brush when
// the slot is empty; then applied to the interface.
int IMG_Page_ApplyBrush(IMG_Page* page, uint32_t which) {
    IMG_Brush*& slot = which == IMG_DRAW_FILL ? page->currentFillBrush : page->currentStrokeBrush;
    if (slot == nullptr) {
        slot = IMG_Page_CreateDefaultBrush(page);
        if (slot == nullptr) {
            return -1;
        }
    }
    return slot->apply(slot, Interface(page));
}

int startAttribute(IMG_Page* page, uint32_t which) {
    if (IMG_Page_ApplyBrush(page, which) != 0) {
        return -1;
    }
    IMG_Brush* brush = which == IMG_DRAW_FILL ? page->currentFillBrush : page->currentStrokeBrush;
    IMG_TagFilter_Reset(page->tagFilter);
    IMG_TagFilter_SetBrushKind(page->tagFilter, brush->kind);
    return 0;
}

// The six entries of ctm as doubles, a, b, c, d, tx, ty.
void MatrixAsDoubles(const IMG_Matrix& m, double* out) {
    out[0] = m.a;
    out[1] = m.b;
    out[2] = m.c;
    out[3] = m.d;
    out[4] = m.tx;
    out[5] = m.ty;
}

// A clip figure: what BuildClip paints between StartClip and EndClip.
struct IMG_ClipFigure {
    IMG_JobContext* context;
    int (*paint)(const IMG_ClipFigure* figure, IMG_Page* page);
    const void* data;
};

struct RectangleFigureData {
    const IMG_Point* point1;
    const IMG_Point* point2;
};

struct RegionFigureData {
    uint32_t count; // floats
    const float* rectangles;
};

int PaintRectangle(IMG_Page* page, const IMG_Point* p1, const IMG_Point* p2) {
    IMG_GeometricShape* shape = IMG_RectangleShape_Create(page->context, p1, p2, 1);
    if (shape == nullptr) {
        return -1;
    }
    const int filled = shape->fill(shape, Interface(page), page->tagFilter, &page->graphicsContext);
    const int destroyed = shape->destroy(shape);
    return filled == 0 && destroyed == 0 ? 0 : -1;
}

int PaintRectangleFigure(const IMG_ClipFigure* figure, IMG_Page* page) {
    const auto* d = static_cast<const RectangleFigureData*>(figure->data);
    return PaintRectangle(page, d->point1, d->point2);
}

int PaintRegionFigure(const IMG_ClipFigure* figure, IMG_Page* page) {
    const auto* d = static_cast<const RegionFigureData*>(figure->data);
    for (uint32_t i = 0; i + 4 <= d->count; i += 4) {
        const IMG_Point p1{d->rectangles[i], d->rectangles[i + 1]};
        const IMG_Point p2{d->rectangles[i + 2], d->rectangles[i + 3]};
        if (PaintRectangle(page, &p1, &p2) != 0) {
            return -1;
        }
    }
    return 0;
}

// The current path as a clip figure: filled, then given up (a failed fill
// keeps it).
int PaintPathFigure(const IMG_ClipFigure*, IMG_Page* page) {
    if (IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, Interface(page),
                                  page->tagFilter, &page->graphicsContext) != 0) {
        return -1;
    }
    GiveUpPath(page);
    return 0;
}

// Paints a clip figure with the interface in clip mode. The fill rule (0
// while a figure is built), the ROP (a combining mode paints with the
// binary operation of its mode) and the clip-figure flag are restored on
// every exit, so that a failed clip leaves the page as it was; a clip
// bracket that was opened is closed again.
int IMG_Page_BuildClip(IMG_Page* page, int32_t clipMode, uint8_t building,
                       const IMG_ClipFigure* figure) {
    IMG_GraphicsContext& gc = page->graphicsContext;
    if (gc.clipFigure) {
        return -1;
    }
    const uint32_t fillRule = gc.fillRule, ropKind = gc.ropKind, ropCode = gc.ropCode;
    if (building) {
        gc.fillRule = 0;
        gc.clipFigure = 1;
    }
    if (clipMode != 1 && clipMode != 2) {
        // Only the graphics context changes: the shapes' copy-ROP shortcuts
        // see the combining operation; no SetRop goes out.
        gc.ropKind = IMG_ROP2;
        gc.ropCode = IMG_ClipModeToRop2(clipMode);
        gc.clipFigure = 0;
    }
    IMG_PageManagerInterface* pmi = Interface(page);
    // The clip as it stands is kept: a figure that fails part way (memory
    // ran out, a page-manager call failed) leaves the clip as it was.
    int result = IMG_PageManagerInterface_KeepClip(pmi);
    if (result == 0) {
        result = pmi->ops.StartClip(pmi, clipMode, building);
        if (result == 0) {
            result = figure->paint(figure, page);
            const int ended = pmi->ops.EndClip(pmi);
            result = result == 0 ? ended : -1;
        }
        const int kept = result == 0 ? IMG_PageManagerInterface_DropKeptClip(pmi)
                                     : IMG_PageManagerInterface_RestoreKeptClip(pmi);
        result = result == 0 ? kept : -1;
    }
    gc.fillRule = fillRule;
    gc.ropKind = ropKind;
    gc.ropCode = ropCode;
    gc.clipFigure = 0;
    return result == 0 ? 0 : -1;
}

} // namespace

void IMG_GraphicsContext_Init(IMG_GraphicsContext* gc) {
    *gc = IMG_GraphicsContext{};
    gc->drawMethod = IMG_DRAW_STROKE;
    gc->ropKind = IMG_ROP2;
    gc->ropCode = IMG_ROP2_COPY;
    gc->ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
}

bool IMG_GraphicsContext_IsCopyRop(const IMG_GraphicsContext* gc) {
    return (gc->ropKind == IMG_ROP2 && gc->ropCode == IMG_ROP2_COPY) ||
           (gc->ropKind == IMG_ROP3 && gc->ropCode == IMG_ROP3_COPY);
}

uint32_t IMG_ClipModeToRop2(int32_t clipMode) {
    switch (clipMode) {
    case 3:
        return 3;
    case 4:
        return 15;
    case 5:
        return 7;
    default:
        return 13;
    }
}

// --- Creation and page control ------------------------------------------------------------

IMG_Page* IMG_Page_Create(IMG_JobContext* context, IMG_Job* job, uint16_t width, uint16_t height,
                          int32_t mode) {
    if (context == nullptr || job == nullptr || width == 0 || height == 0 ||
        (mode != 0 && mode != 1)) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_Page));
    if (memory == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_Page", kModule);
        return nullptr;
    }
    auto* page = new (memory) IMG_Page{};
    page->context = context;
    page->job = job;
    page->tagFilter = IMG_TagFilter2Bit_Create(context, job->pageManagerInterface);
    if (page->tagFilter == nullptr) {
        SYS_Free(context->jobMemory, page);
        return nullptr;
    }
    IMG_GraphicsContext_Init(&page->graphicsContext);
    return page;
}

int IMG_Page_Destroy(IMG_Page* page) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    if (page->currentFillBrush != nullptr) {
        if (page->currentFillBrush->destroy(page->currentFillBrush) != 0) {
            return -1;
        }
        if (page->currentStrokeBrush == page->currentFillBrush) {
            page->currentStrokeBrush = nullptr;
        }
        page->currentFillBrush = nullptr;
    }
    if (page->currentStrokeBrush != nullptr) {
        if (page->currentStrokeBrush->destroy(page->currentStrokeBrush) != 0) {
            return -1;
        }
        page->currentStrokeBrush = nullptr;
    }
    if (page->currentPath != nullptr) {
        if (IMG_Path_Destroy(page->currentPath) != 0) {
            return -1;
        }
        page->currentPath = nullptr;
    }
    if (page->sparePath != nullptr) {
        if (IMG_Path_Destroy(page->sparePath) != 0) {
            return -1;
        }
        page->sparePath = nullptr;
    }
    SYS_Free(page->context->jobMemory, page->graphicsContext.dashArray);
    page->graphicsContext.dashArray = nullptr;
    if (page->tagFilter != nullptr && page->tagFilter->Destroy(page->tagFilter) != 0) {
        return -1;
    }
    SYS_Free(page->context->jobMemory, page);
    return 0;
}

int IMG_Page_FlushForShowPage(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? 0 : -1;
}

int IMG_Page_FlushForEndPage(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? 0 : -1;
}

int IMG_Page_SetColorParameter(IMG_Page* page, CM_ColorParameter* object) {
    if (!IMG_Page_IsValid(page) || object == nullptr || page->colorParameter != nullptr) {
        return -1;
    }
    page->colorParameter = object;
    return 0;
}

// --- Graphics context -------------------------------------------------------------------

namespace {
int StoreCode(IMG_Page* page, uint32_t* field, int32_t value, int32_t highest) {
    if (!IMG_Page_IsValid(page) || value < 0 || value > highest) {
        return -1;
    }
    *field = uint32_t(value);
    return 0;
}
} // namespace

int IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode) {
    return StoreCode(page, IMG_Page_IsValid(page) ? &page->graphicsContext.drawMethod : nullptr,
                     mode, 2);
}

int IMG_Page_SetFillRule(IMG_Page* page, int32_t rule) {
    return StoreCode(page, IMG_Page_IsValid(page) ? &page->graphicsContext.fillRule : nullptr, rule,
                     1);
}

int IMG_Page_SetCapStyle(IMG_Page* page, int32_t style) {
    return StoreCode(page, IMG_Page_IsValid(page) ? &page->graphicsContext.capStyle : nullptr,
                     style, 2);
}

int IMG_Page_SetJoinStyle(IMG_Page* page, int32_t style) {
    return StoreCode(page, IMG_Page_IsValid(page) ? &page->graphicsContext.joinStyle : nullptr,
                     style, 2);
}

int IMG_Page_SetStrokeWidth(IMG_Page* page, float width) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    page->graphicsContext.strokeWidth = width;
    return 0;
}

int IMG_Page_SetMiterLimit(IMG_Page* page, float limit) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    page->graphicsContext.miterLimit = limit;
    return 0;
}

int IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code) {
    if (!IMG_Page_IsValid(page) || (kind != 0 && kind != 1)) {
        return -1;
    }
    page->graphicsContext.ropKind = uint32_t(kind);
    page->graphicsContext.ropCode = uint32_t(code);
    IMG_PageManagerInterface* pmi = Interface(page);
    return pmi->ops.SetRop(pmi, kind, code);
}

int IMG_Page_SetLineStyle(IMG_Page* page, int32_t style, float offset, uint32_t count,
                          float* dashes) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    SYS_JobMemory* memory = page->context->jobMemory;
    const bool dashed = style >= 2 && style <= 6;
    if (style < 0 || style > 6 || (dashed && (count < 1 || count > 0xFFFF || dashes == nullptr))) {
        SYS_Free(memory, dashes); // a given array is freed also when refused
        return -1;
    }
    IMG_GraphicsContext& gc = page->graphicsContext;
    SYS_Free(memory, gc.dashArray);
    gc.lineStyle = uint32_t(style);
    if (dashed) {
        gc.dashOffset = offset;
        gc.dashCount = uint16_t(count);
        gc.dashArray = dashes;
    } else {
        SYS_Free(memory, dashes);
        gc.dashOffset = 0;
        gc.dashCount = 0;
        gc.dashArray = nullptr;
    }
    return 0;
}

int IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line) {
    if (!IMG_Page_IsValid(page) || (fill != 0 && fill != 1) || (line != 0 && line != 1)) {
        return -1;
    }
    page->graphicsContext.fillGraphicMode = uint8_t(fill);
    page->graphicsContext.lineGraphicMode = uint8_t(line);
    return 0;
}

int IMG_Page_AdjustStroke(IMG_Page* page, int32_t on) {
    if (!IMG_Page_IsValid(page) || (on != 0 && on != 1)) {
        return -1;
    }
    page->graphicsContext.strokeAdjust = uint8_t(on);
    return 0;
}

int IMG_Page_SetMatrix(IMG_Page* page, const float* m) {
    if (!IMG_Page_IsValid(page) || m == nullptr) {
        return -1;
    }
    page->graphicsContext.ctm = IMG_Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
    // The device pixel a user point lands in moves by one along every axis
    // the transform reverses.
    int flipX = 0, flipY = 0;
    IMG_Matrix_GetOrientationFlips(IMG_Matrix_GetOrientation(&page->graphicsContext.ctm), &flipX,
                                   &flipY);
    IMG_PageManagerInterface* pmi = Interface(page);
    return pmi->ops.SetOffset(pmi, flipX, flipY);
}

// --- Brushes ------------------------------------------------------------------------------

uint16_t IMG_Page_NextPatternSerial(IMG_Page* page) {
    page->patternSerial = page->patternSerial >= 65535 ? 1 : uint16_t(page->patternSerial + 1);
    return page->patternSerial;
}

int IMG_Page_SetBrush(IMG_Page* page, int32_t target, IMG_Brush* brush) {
    if (!IMG_Page_IsValid(page) || brush == nullptr) {
        DestroyBrush(brush);
        return -1;
    }
    IMG_Brush*& fill = page->currentFillBrush;
    IMG_Brush*& stroke = page->currentStrokeBrush;
    switch (target) {
    case 0:
        if (fill != nullptr && fill != stroke) {
            if (fill->destroy(fill) != 0) {
                IMG_PAGE_FAIL(page, "page->currentFillBrush->destroy(page->currentFillBrush) == 0");
                DestroyBrush(brush);
                return -1;
            }
        }
        fill = brush;
        break;
    case 1:
        if (stroke != nullptr && stroke != fill) {
            if (stroke->destroy(stroke) != 0) {
                IMG_PAGE_FAIL(page,
                              "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0");
                DestroyBrush(brush);
                return -1;
            }
        }
        stroke = brush;
        break;
    case 2: {
        IMG_Brush* oldFill = fill;
        if (fill != nullptr) {
            if (fill->destroy(fill) != 0) {
                IMG_PAGE_FAIL(page, "page->currentFillBrush->destroy(page->currentFillBrush) == 0");
                DestroyBrush(brush);
                return -1;
            }
            fill = nullptr;
        }
        if (stroke != nullptr && stroke != oldFill) {
            if (stroke->destroy(stroke) != 0) {
                IMG_PAGE_FAIL(page,
                              "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0");
                DestroyBrush(brush);
                return -1;
            }
        }
        fill = stroke = brush;
        break;
    }
    default:
        IMG_PAGE_FAIL(page, "IMG_FALSE");
        DestroyBrush(brush);
        return -1;
    }
    if (Realize(page, brush) != 0) {
        // The slots never keep a destroyed brush: the next paint there gets
        // the default brush.
        if (fill == brush) {
            fill = nullptr;
        }
        if (stroke == brush) {
            stroke = nullptr;
        }
        DestroyBrush(brush);
        return -1;
    }
    return 0;
}

int IMG_Page_GetBrush(IMG_Page* page, IMG_Brush** out, int32_t which) {
    if (!IMG_Page_IsValid(page) || out == nullptr || (which != 0 && which != 1)) {
        return -1;
    }
    *out = which == 0 ? page->currentFillBrush : page->currentStrokeBrush;
    return 0;
}

int IMG_Page_SetSolidColor(IMG_Page* page, int32_t target, int32_t colorSpace,
                           const IMG_SolidColor* colour) {
    if (!IMG_Page_IsValid(page) || (colorSpace != 0 && colorSpace != 1) || colour == nullptr) {
        return -1;
    }
    // A solid brush that only the target's slots hold takes the colour in
    // place (no brush made and freed per colour) and is realised as a new
    // one would be; a failed realisation empties its slots as then.
    IMG_Brush*& fill = page->currentFillBrush;
    IMG_Brush*& stroke = page->currentStrokeBrush;
    IMG_Brush* held = nullptr;
    if (target == 0 || target == 1) {
        held = fill != stroke ? (target == 0 ? fill : stroke) : nullptr;
    } else if (target == 2) {
        held = fill == stroke ? fill : nullptr;
    }
    if (held != nullptr && held->kind == IMG_BRUSH_SOLID) {
        auto* solid = reinterpret_cast<IMG_SolidBrush*>(held);
        held->context = *page->context;
        solid->colorSpace = uint32_t(colorSpace);
        std::memcpy(solid->colour, colour->value, 3);
        if (Realize(page, held) != 0) {
            fill = fill == held ? nullptr : fill;
            stroke = stroke == held ? nullptr : stroke;
            DestroyBrush(held);
            return -1;
        }
        return 0;
    }
    IMG_Brush* brush = IMG_SolidBrush_Create(page->context, uint32_t(colorSpace), colour->value);
    if (brush == nullptr) {
        return -1;
    }
    return IMG_Page_SetBrush(page, target, brush);
}

namespace {

// Installs a pattern brush made with the page's next pattern serial (the
// interface copies a cell once per serial); `what` names the failed check.
template <typename Record, typename Make>
int SetPattern(IMG_Page* page, int32_t target, Record* record, Make make, const char* what,
               int line) {
    record->serial = ++page->patternSerial;
    IMG_Brush* brush = make();
    if (brush == nullptr) {
        Fail(page, what, line);
        return -1;
    }
    return IMG_Page_SetBrush(page, target, brush);
}

// Frees pattern data the record hands over (owned 1) when no brush takes it.
template <typename Record> int RefuseData(IMG_Page* page, Record* record, void* data) {
    if (record != nullptr && record->owned == 1 && data != nullptr && page != nullptr &&
        page->context != nullptr) {
        SYS_Free(page->context->jobMemory, data);
    }
    return -1;
}

} // namespace

int IMG_Page_SetHatchPattern(IMG_Page* page, int32_t target, IMG_HatchPatternDescriptor* record) {
    if (!IMG_Page_IsValid(page) || record == nullptr) {
        return -1;
    }
    return SetPattern(
        page, target, record, [&] { return IMG_HatchBrush_Create(page->context, record); },
        "IMG_HatchBrush_Create(page->context, record) != IMG_NULL", __LINE__);
}

int IMG_Page_SetMaskPattern(IMG_Page* page, int32_t target, IMG_MaskPatternDescriptor* record,
                            void* bits) {
    if (!IMG_Page_IsValid(page) || record == nullptr || bits == nullptr) {
        return RefuseData(page, record, bits);
    }
    IMG_Brush* made = nullptr;
    const int result = SetPattern(
        page, target, record,
        [&] {
            return made = IMG_MaskBrush_Create(page->context, record, static_cast<uint8_t*>(bits));
        },
        "IMG_MaskBrush_Create(page->context, record, bits) != IMG_NULL", __LINE__);
    return made == nullptr ? RefuseData(page, record, bits) : result;
}

int IMG_Page_SetRasterPattern(IMG_Page* page, int32_t target, IMG_RasterPatternDescriptor* record,
                              void* pixels) {
    if (!IMG_Page_IsValid(page) || record == nullptr || pixels == nullptr) {
        return RefuseData(page, record, pixels);
    }
    IMG_Brush* made = nullptr;
    const int result = SetPattern(
        page, target, record,
        [&] {
            return made =
                       IMG_RasterBrush_Create(page->context, record, static_cast<uint8_t*>(pixels));
        },
        "IMG_RasterBrush_Create(page->context, record, pixels) != IMG_NULL", __LINE__);
    return made == nullptr ? RefuseData(page, record, pixels) : result;
}

// --- Painting -----------------------------------------------------------------------------

namespace {

// Paints by the draw method: the fill, the stroke or both, each after its
// attribute is started. The first failed step is reported with its text;
// a fill that fails stops before the stroke.
template <typename Fill, typename Stroke>
int PaintByDrawMethod(IMG_Page* page, Fill fill, const char* fillText, Stroke stroke,
                      const char* strokeText) {
    const uint32_t method = page->graphicsContext.drawMethod;
    const char* failed = nullptr;
    if (method > IMG_DRAW_FILL_STROKE) {
        failed = "IMG_FALSE";
    }
    if (failed == nullptr && (method == IMG_DRAW_FILL || method == IMG_DRAW_FILL_STROKE)) {
        if (startAttribute(page, IMG_DRAW_FILL) != 0) {
            failed = "startAttribute(page, IMG_DRAW_FILL) == 0";
        } else if (fill() != 0) {
            failed = fillText;
        }
    }
    if (failed == nullptr && (method == IMG_DRAW_STROKE || method == IMG_DRAW_FILL_STROKE)) {
        if (startAttribute(page, IMG_DRAW_STROKE) != 0) {
            failed = "startAttribute(page, IMG_DRAW_STROKE) == 0";
        } else if (stroke() != 0) {
            failed = strokeText;
        }
    }
    if (failed != nullptr) {
        IMG_PAGE_FAIL(page, failed);
        return -1;
    }
    return 0;
}

} // namespace

int IMG_Page_PaintGeometricShape(IMG_Page* page, IMG_GeometricShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    if (!IMG_Page_IsValid(page)) {
        shape->destroy(shape);
        return -1;
    }
    IMG_PageManagerInterface* pmi = Interface(page);
    IMG_GraphicsContext* gc = &page->graphicsContext;
    const int painted = PaintByDrawMethod(
        page, [&] { return shape->fill(shape, pmi, page->tagFilter, gc); },
        "geometricShape->fill(geometricShape, GET_DL(page), page->tagFilter, "
        "&page->graphicsContext) == 0",
        [&] { return shape->stroke(shape, pmi, page->tagFilter, gc); },
        "geometricShape->stroke(geometricShape, GET_DL(page), page->tagFilter, "
        "&page->graphicsContext) == 0");
    if (painted != 0) {
        shape->destroy(shape);
        return -1;
    }
    return shape->destroy(shape) == 0 ? 0 : -1;
}

int IMG_Page_PaintBitmapShape(IMG_Page* page, IMG_BitmapShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    if (!IMG_Page_IsValid(page)) {
        shape->destroy(shape);
        return -1;
    }
    if (startAttribute(page, IMG_DRAW_FILL) != 0) {
        IMG_PAGE_FAIL(page, "startAttribute(page, IMG_DRAW_FILL) == 0");
        shape->destroy(shape);
        return -1;
    }
    // A mask drawn on its own keeps its own draw, which counts a mask it
    // cannot place or paint as done: only that mask is missing. Inside a
    // clip bracket the mask is the clip's figure: a mask not painted would
    // leave the clip empty, or cut short, and hide whatever is drawn through
    // it while every call answered 0, so there its draw fails instead.
    auto draw =
        shape->kind == IMG_BITMAP_MASK && page->clipOpen ? IMG_ImageMask_DrawChecked : shape->draw;
    if (draw(shape, Interface(page), page->tagFilter, &page->graphicsContext.ctm) != 0) {
        IMG_PAGE_FAIL(page, "bitmapShape->draw(bitmapShape, GET_DL(page), page->tagFilter, "
                            "&page->graphicsContext.ctm) == 0");
        shape->destroy(shape);
        return -1;
    }
    return shape->destroy(shape) == 0 ? 0 : -1;
}

namespace {

// The mask of a masked image as a clip figure, drawn by the checked draw: a
// mask that cannot be placed or painted fails the clip rather than leaving
// the image drawn through a clip that is empty or cut short.
int PaintMaskFigure(const IMG_ClipFigure* figure, IMG_Page* page) {
    auto* mask = static_cast<IMG_BitmapShape*>(const_cast<void*>(figure->data));
    return IMG_ImageMask_DrawChecked(mask, Interface(page), page->tagFilter,
                                     &page->graphicsContext.ctm);
}

} // namespace

int IMG_Page_PaintMaskedImage(IMG_Page* page, IMG_BitmapShape* image, IMG_BitmapShape* mask) {
    if (image == nullptr || mask == nullptr || !IMG_Page_IsValid(page) ||
        page->graphicsContext.clipFigure) {
        if (image != nullptr) {
            image->destroy(image);
        }
        if (mask != nullptr) {
            mask->destroy(mask);
        }
        return -1;
    }
    int result = IMG_Page_SaveClip(page);
    if (result == 0) {
        IMG_TagFilter_Suppress(page->tagFilter);
        const IMG_ClipFigure figure{page->context, PaintMaskFigure, mask};
        result = IMG_Page_BuildClip(page, 1, 1, &figure);
        if (result == 0) {
            result = IMG_Page_PaintBitmapShape(page, image);
            image = nullptr;
        }
        // The clip is given back whatever happened in between.
        result = IMG_Page_RestoreClip(page) == 0 ? result : -1;
    }
    if (image != nullptr) {
        image->destroy(image);
    }
    mask->destroy(mask);
    return result == 0 ? 0 : -1;
}

int IMG_Page_PaintPath(IMG_Page* page) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    if (page->currentPath == nullptr) {
        IMG_ReportError(page->context, "IMG_Page_PaintPath: No Current Path\n");
        return 0;
    }
    IMG_PageManagerInterface* pmi = Interface(page);
    IMG_GraphicsContext* gc = &page->graphicsContext;
    const int painted = PaintByDrawMethod(
        page,
        [&] {
            return IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, pmi, page->tagFilter,
                                             gc);
        },
        "IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, GET_DL(page), "
        "page->tagFilter, &page->graphicsContext) == 0",
        [&] { return IMG_Path_Stroke(page->currentPath, page->context, pmi, page->tagFilter, gc); },
        "IMG_Path_Stroke(page->currentPath, page->context, GET_DL(page), page->tagFilter, "
        "&page->graphicsContext) == 0");
    if (painted != 0) {
        return -1; // the path stays
    }
    GiveUpPath(page);
    return 0;
}

int IMG_Page_IsCopyRop(IMG_Page* page, uint8_t* out) {
    if (!IMG_Page_IsValid(page) || out == nullptr) {
        return -1;
    }
    *out = IMG_GraphicsContext_IsCopyRop(&page->graphicsContext) ? 1 : 0;
    return 0;
}

// --- Path ------------------------------------------------------------------------------------

int IMG_Page_InitPath(IMG_Page* page) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    if (page->currentPath != nullptr) {
        if (IMG_Path_Destroy(page->currentPath) != 0) {
            IMG_PAGE_FAIL(page, "IMG_Path_Destroy(page->currentPath) == 0");
            return -1;
        }
        page->currentPath = nullptr;
    }
    if (page->sparePath != nullptr) {
        page->currentPath = page->sparePath; // emptied when it was given up
        page->sparePath = nullptr;
        return 0;
    }
    page->currentPath = IMG_Path_Create(page->context, &page->graphicsContext);
    if (page->currentPath == nullptr) {
        IMG_PAGE_FAIL(page, "IMG_Path_Create(page->context, &page->graphicsContext) != IMG_NULL");
        return -1;
    }
    return 0;
}

int IMG_Page_MovePoint(IMG_Page* page, const IMG_Point* point) {
    if (!IMG_Page_IsValid(page) || point == nullptr) {
        return -1;
    }
    if (page->currentPath == nullptr && IMG_Page_InitPath(page) != 0) {
        return -1;
    }
    return IMG_Path_MoveTo(page->currentPath, point, 1, 1);
}

int IMG_Page_GetCurrentPoint(IMG_Page* page, IMG_Point* out) {
    if (!IMG_Page_IsValid(page) || page->currentPath == nullptr) {
        return -1;
    }
    return IMG_Path_GetCurrentPoint(page->currentPath, out, 0);
}

int IMG_Page_AddLinePath(IMG_Page* page, const IMG_Point* points, uint16_t count) {
    if (!IMG_Page_IsValid(page) || page->currentPath == nullptr) {
        return -1;
    }
    return IMG_Path_LineTo(page->currentPath, points, count, 1);
}

// The shape is destroyed on every way out, also when there is no path to add
// it to (it lives in job memory, which no page end gives back).
int IMG_Page_AddShapePath(IMG_Page* page, IMG_GeometricShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    if (!IMG_Page_IsValid(page) || page->currentPath == nullptr) {
        shape->destroy(shape);
        return -1;
    }
    const int added = shape->addToPath(shape, page->currentPath, &page->graphicsContext, 1);
    if (shape->destroy(shape) != 0) {
        return -1;
    }
    return added == 0 ? 0 : -1;
}

int IMG_Page_ClosePath(IMG_Page* page) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    return page->currentPath != nullptr ? IMG_Path_Close(page->currentPath) : 0;
}

// --- Clip ------------------------------------------------------------------------------------

int IMG_Page_InitClip(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? Interface(page)->ops.InitClip(Interface(page)) : -1;
}

int IMG_Page_SaveClip(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? Interface(page)->ops.SaveClip(Interface(page)) : -1;
}

int IMG_Page_RestoreClip(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? Interface(page)->ops.RestoreClip(Interface(page)) : -1;
}

int IMG_Page_EndClip(IMG_Page* page) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    page->clipOpen = 0;
    return Interface(page)->ops.EndClip(Interface(page));
}

int IMG_Page_StartClip(IMG_Page* page) {
    if (!IMG_Page_IsValid(page) || page->graphicsContext.clipFigure) {
        return -1;
    }
    IMG_TagFilter_Suppress(page->tagFilter);
    const int started = Interface(page)->ops.StartClip(Interface(page), 1, 0);
    page->clipOpen = started == 0 ? 1 : 0;
    return started;
}

int IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy) {
    if (!IMG_Page_IsValid(page)) {
        return -1;
    }
    const IMG_Point in{dx, dy};
    IMG_Point out{};
    IMG_Matrix_TransformVectors(&page->graphicsContext.ctm, 1, &in, &out);
    return Interface(page)->ops.OffsetClip(Interface(page), out.x, out.y);
}

int IMG_Page_SetRectangleClip(IMG_Page* page, int32_t clipMode, const IMG_Point* point1,
                              const IMG_Point* point2) {
    if (!IMG_Page_IsValid(page) || point1 == nullptr || point2 == nullptr ||
        page->graphicsContext.clipFigure) {
        return -1;
    }
    IMG_TagFilter_Suppress(page->tagFilter);
    const RectangleFigureData data{point1, point2};
    const IMG_ClipFigure figure{page->context, PaintRectangleFigure, &data};
    return IMG_Page_BuildClip(page, clipMode, 1, &figure);
}

int IMG_Page_SetClipRegion(IMG_Page* page, int32_t clipMode, uint32_t count,
                           const float* rectangles) {
    if (!IMG_Page_IsValid(page) || count < 1 || rectangles == nullptr ||
        page->graphicsContext.clipFigure) {
        return -1;
    }
    IMG_TagFilter_Suppress(page->tagFilter);
    const RegionFigureData data{count, rectangles};
    const IMG_ClipFigure figure{page->context, PaintRegionFigure, &data};
    return IMG_Page_BuildClip(page, clipMode, 1, &figure);
}

int IMG_Page_ClipPath(IMG_Page* page, int32_t clipMode) {
    if (!IMG_Page_IsValid(page) || page->graphicsContext.clipFigure) {
        return -1;
    }
    if (page->currentPath == nullptr) {
        IMG_ReportError(page->context, "IMG_Page_ClipPath: No Current Path\n");
        return 0;
    }
    IMG_TagFilter_Suppress(page->tagFilter);
    const IMG_ClipFigure figure{page->context, PaintPathFigure, nullptr};
    return IMG_Page_BuildClip(page, clipMode, 1, &figure);
}

// --- Fonts -----------------------------------------------------------------------------------

int IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFont* font) {
    if (!IMG_Page_IsValid(page) || font == nullptr) {
        return -1;
    }
    double matrix[6];
    MatrixAsDoubles(page->graphicsContext.ctm, matrix);
    return Interface(page)->ops.SetLogFont(Interface(page), font, matrix);
}

int IMG_Page_DrawCodeFont(IMG_Page* page, double x, double y, IMG_CodeString* text, uint16_t value,
                          double r0, double r1, double r2, double r3) {
    if (!IMG_Page_IsValid(page) || text == nullptr) {
        return -1;
    }
    IMG_PageManagerInterface* pmi = Interface(page);
    if (IMG_Page_ApplyBrush(page, IMG_DRAW_FILL) != 0 || pmi->ops.StartTextPaint(pmi, 2) != 0) {
        return -1;
    }
    double position[2] = {x, y};
    double rectangle[4] = {r0, r1, r2, r3};
    // Text that continues at the current point (mode 0x20) would start there
    // and move it; a page of this build has no current point.
    if (pmi->ops.DrawFont(pmi, position, text, &value, rectangle) != 0) {
        return -1;
    }
    return pmi->ops.EndTextPaint(pmi);
}

int IMG_Page_DrawDataFont(IMG_Page* page, double x, double y, IMG_DataGlyphRef* glyph) {
    if (!IMG_Page_IsValid(page) || glyph == nullptr) {
        return -1;
    }
    IMG_PageManagerInterface* pmi = Interface(page);
    if (IMG_Page_ApplyBrush(page, IMG_DRAW_FILL) != 0 || pmi->ops.StartTextPaint(pmi, 2) != 0) {
        return -1;
    }
    double position[2] = {x, y};
    double matrix[6];
    MatrixAsDoubles(page->graphicsContext.ctm, matrix);
    if (pmi->ops.DrawCodeFont(pmi, position, glyph, matrix) != 0) {
        return -1;
    }
    return pmi->ops.EndTextPaint(pmi);
}

int IMG_Page_StartFontRegister(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? Interface(page)->ops.StartFontRegister(Interface(page)) : -1;
}

int IMG_Page_EndFontRegister(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? Interface(page)->ops.EndFontRegister(Interface(page)) : -1;
}

int IMG_Page_GetFontRegister(IMG_Page* page, void* list, void* count) {
    return IMG_Page_IsValid(page)
               ? Interface(page)->ops.GetFontRegister(Interface(page), list, count)
               : -1;
}

int IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag) {
    return IMG_Page_IsValid(page) ? IMG_TagFilter_SetFixedTag(page->tagFilter, tag) : -1;
}

int IMG_Page_EndFixedTag(IMG_Page* page) {
    return IMG_Page_IsValid(page) ? IMG_TagFilter_ClearFixedTag(page->tagFilter) : -1;
}
