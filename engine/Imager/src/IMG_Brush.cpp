/*
 * Builds the brushes a page paints with, solid colours and repeating cells, and hands them to the
 * page-manager interface. A brush is created from a command record, realized once into device
 * form, applied, then destroyed through the operation pointers in its head. Realizing a solid
 * brush only converts its colour, while a pattern brush also has its cell resampled under the
 * brush matrix into a new block of one or four bytes a pixel. Brush and realized cell come from
 * the job memory of the context copied into the head, and the owned flag decides whether a cell is
 * freed with its brush.
 */
#include "IMG_Brush.h"

#include <cstring>
#include <new>

#include "IMG_Records.h"
#include "IMG_Resample.h"
#include "vast/saturate.h"

// Converts in place to three-byte colour. Space 0 stays as it is, space 1 is inverted grey taken
// from the first byte (200 becomes 55, 55, 55), and other spaces turn black. A null colour counts
// as done.
int IMG_Brush_AdjustColor(uint32_t colorSpace, uint8_t* colour) {
    if (colour == nullptr) {
        return 0;
    }
    if (colorSpace == 1) {
        const uint8_t v = uint8_t(255 - colour[0]);
        colour[0] = colour[1] = colour[2] = v;
    } else if (colorSpace != 0) {
        colour[0] = colour[1] = colour[2] = 0;
    }
    return 0;
}

int IMG_Brush_SetSolidOperations(IMG_Brush* brush) {
    if (brush == nullptr) {
        return -1;
    }
    brush->destroy = IMG_SolidBrush_Destroy;
    brush->realize = IMG_SolidBrush_Realize;
    brush->apply = IMG_SolidBrush_Apply;
    return 0;
}

IMG_Brush* IMG_SolidBrush_Create(IMG_JobContext* context, uint32_t colorSpace,
                                 const uint8_t* colour) {
    if (context == nullptr || colour == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_SolidBrush));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* b = new (memory) IMG_SolidBrush{};
    IMG_Brush_SetSolidOperations(&b->head);
    b->head.kind = IMG_BRUSH_SOLID;
    // The head keeps its own copy of the context, so destroying the brush needs nothing from the
    // caller.
    b->head.context = *context;
    b->colorSpace = colorSpace;
    b->colour[0] = colour[0];
    b->colour[1] = colour[1];
    b->colour[2] = colour[2];
    return &b->head;
}

int IMG_SolidBrush_Destroy(IMG_Brush* brush) {
    if (brush == nullptr) {
        return -1;
    }
    SYS_Free(brush->context.jobMemory, brush);
    return 0;
}

int IMG_SolidBrush_Realize(IMG_Brush* brush, const IMG_Matrix*) {
    if (brush == nullptr) {
        return -1;
    }
    auto* b = reinterpret_cast<IMG_SolidBrush*>(brush);
    IMG_Brush_AdjustColor(b->colorSpace, b->colour);
    // The colour is now in space 0, so realizing again leaves it unchanged instead of inverting
    // the grey back.
    b->colorSpace = 0;
    return 0;
}

int IMG_SolidBrush_Apply(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
    if (brush == nullptr || pmi == nullptr || pmi->ops.SetSolidColor == nullptr) {
        return -1;
    }
    const auto* b = reinterpret_cast<const IMG_SolidBrush*>(brush);
    // The first component goes in the low byte: 1, 2, 3 packs to 0x030201.
    const uint32_t word =
        uint32_t(b->colour[0]) | (uint32_t(b->colour[1]) << 8) | (uint32_t(b->colour[2]) << 16);
    return pmi->ops.SetSolidColor(pmi, word);
}

// --- Pattern brushes -----------------------------------------------------------------------

const uint8_t IMG_HATCH_CELLS[7][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE},
    {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xEF, 0xEF, 0xEF, 0x00, 0xEF, 0xEF, 0xEF, 0xEF},
    {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E},
};

namespace {

// Every field not set here starts at zero, so a new pattern owns no cell until its creator or the
// realize step says so.
IMG_PatternBrush* NewPattern(IMG_JobContext* context, uint8_t kind) {
    if (context == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_PatternBrush));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* b = new (memory) IMG_PatternBrush{};
    b->head.destroy = IMG_PatternBrush_Destroy;
    b->head.realize = IMG_PatternBrush_Realize;
    b->head.apply = IMG_PatternBrush_Apply;
    b->head.kind = kind;
    b->head.context = *context;
    return b;
}

// A template because the hatch and mask records are different types that share these field names.
// Raster records carry no colours and do not come through here.
template <typename Record> void CopyColours(IMG_PatternBrush* b, const Record* r) {
    b->startX = r->startX;
    b->startY = r->startY;
    b->foregroundSpace = r->foregroundSpace;
    b->backgroundSpace = r->backgroundSpace;
    for (int i = 0; i < 3; ++i) {
        b->foreground[i] = r->foreground[i];
        b->background[i] = r->background[i];
    }
    // The record's word as it stands: the caller's 2 (as GDI's OPAQUE)
    // arrives as 1, which the interface paints as an opaque mask.
    b->transparency = r->transparent;
    b->serial = r->serial;
}

} // namespace

IMG_Brush* IMG_HatchBrush_Create(IMG_JobContext* context,
                                 const IMG_HatchPatternDescriptor* record) {
    // The hatch number indexes the seven rows of the cell table, so 6 is the last one accepted.
    if (record == nullptr || record->hatch > 6) {
        return nullptr;
    }
    IMG_PatternBrush* b = NewPattern(context, IMG_BRUSH_HATCH);
    if (b == nullptr) {
        return nullptr;
    }
    CopyColours(b, record);
    b->hatch = record->hatch;
    b->width = 8, b->rowBytes = 1, b->height = 8;
    b->polarity = record->invertedPolarity;
    b->size = 8;
    // Points into the constant table. The owned flag stays 0, which keeps the table from being
    // passed to SYS_Free.
    b->cell = IMG_HATCH_CELLS[record->hatch];
    return &b->head;
}

IMG_Brush* IMG_MaskBrush_Create(IMG_JobContext* context, const IMG_MaskPatternDescriptor* record,
                                const uint8_t* bits) {
    if (record == nullptr || bits == nullptr) {
        return nullptr;
    }
    IMG_PatternBrush* b = NewPattern(context, IMG_BRUSH_MASK);
    if (b == nullptr) {
        return nullptr;
    }
    CopyColours(b, record);
    b->width = record->width;
    // One bit per pixel, rounded up to whole bytes: a width of 10 gives 17 / 8 = 2.
    b->rowBytes = uint16_t((uint32_t(record->width) + 7) / 8);
    b->height = record->height;
    // The flag is turned round here, unlike for hatches: a record value of 1 gives polarity 0,
    // anything else gives 1.
    b->polarity = record->invertedPolarity != 1 ? 1 : 0;
    b->size = uint32_t(b->rowBytes) * b->height;
    b->cell = bits;
    // When set, the brush frees the bits itself, so they must come from the same job memory. If
    // creation fails, they are still the caller's.
    b->owned = record->owned;
    return &b->head;
}

IMG_Brush* IMG_RasterBrush_Create(IMG_JobContext* context,
                                  const IMG_RasterPatternDescriptor* record,
                                  const uint8_t* pixels) {
    if (record == nullptr || pixels == nullptr) {
        return nullptr;
    }
    IMG_PatternBrush* b = NewPattern(context, IMG_BRUSH_RASTER);
    if (b == nullptr) {
        return nullptr;
    }
    b->startX = record->startX;
    b->startY = record->startY;
    b->width = record->width;
    b->colorMode = record->colorSpace;
    // Colour mode 1 has one byte a pixel, other modes three: a width of 10 gives 10 or 30 bytes.
    b->rowBytes = uint16_t(b->colorMode == 1 ? record->width : 3 * uint32_t(record->width));
    b->height = record->height;
    b->order = record->order;
    b->depth = 8;
    b->size = record->size;
    b->cell = pixels;
    b->owned = record->owned;
    b->serial = record->serial;
    b->transparency = 1;
    return &b->head;
}

int IMG_PatternBrush_Destroy(IMG_Brush* brush) {
    if (brush == nullptr) {
        return -1;
    }
    auto* b = reinterpret_cast<IMG_PatternBrush*>(brush);
    // The cell goes first, because its pointer is stored in the brush.
    if (b->owned && b->cell != nullptr) {
        SYS_Free(brush->context.jobMemory, const_cast<uint8_t*>(b->cell));
    }
    SYS_Free(brush->context.jobMemory, brush);
    return 0;
}

// Call this once per brush: it converts the colours in place and replaces a one-bit cell with one
// of a byte per pixel, while the request below always describes hatch and mask sources as one-bit.
int IMG_PatternBrush_Realize(IMG_Brush* brush, const IMG_Matrix* brushMatrix) {
    if (brush == nullptr || brushMatrix == nullptr) {
        return -1;
    }
    auto* b = reinterpret_cast<IMG_PatternBrush*>(brush);
    const bool raster = brush->kind == IMG_BRUSH_RASTER;
    if (!raster) {
        IMG_Brush_AdjustColor(b->foregroundSpace, b->foreground);
        IMG_Brush_AdjustColor(b->backgroundSpace, b->background);
    }
    const IMG_Point c0{b->startX, b->startY};
    // The cell's box in brush space, one unit per source pixel; its transformed bounds give the
    // device size and corner.
    const IMG_Point c1{b->startX + float(b->width), b->startY + float(b->height)};
    IMG_Point mn{}, mx{};
    if (IMG_Matrix_TransformRectangle(brushMatrix, &c0, &c1, &mn, &mx) != 0) {
        return -1;
    }
    uint16_t w = 0, h = 0;
    IMG_Raster_PixelExtent(&mn, &mx, &w, &h);
    const int32_t orientation = IMG_Matrix_GetOrientation(brushMatrix);
    // A cell that covers no pixel, or a matrix without a usable orientation, cannot be resampled.
    if (w == 0 || h == 0 || orientation == IMG_ORIENT_NONE) {
        return -1;
    }
    const uint32_t rowBytes = raster ? 4u * w : w;
    // Row bytes are kept in 16 bits, so a raster cell may be at most 16383 pixels wide (65532
    // bytes). The limit also keeps the size product within 32 bits.
    if (rowBytes > 0xFFFF) {
        return -1;
    }
    const uint32_t size = rowBytes * h;
    auto* cell = static_cast<uint8_t*>(SYS_Alloc(brush->context.jobMemory, size));
    if (cell == nullptr) {
        return -1;
    }
    std::memset(cell, 0, size);
    IMG_ResampleRequest request{};
    request.memory = brush->context.jobMemory;
    request.placement = brushMatrix;
    request.colorType = raster && b->colorMode == 0 ? IMG_IMAGE_RGB : IMG_IMAGE_GRAY;
    request.bitsPerSample = raster ? 8 : 1;
    request.sourceWidth = b->width;
    request.sourceBytesPerRow = b->rowBytes;
    request.sourceHeight = b->height;
    request.interleaved = b->order;
    request.polarity = raster ? 1 : b->polarity;
    request.source = b->cell;
    request.channel = raster ? 0 : 1;
    request.outputBits = 8;
    request.orientation = orientation;
    request.storedWidth = w;
    request.storedBytesPerRow = uint16_t(rowBytes);
    request.storedHeight = h;
    request.fourBytePixels = raster ? 1 : 0;
    request.destination = cell;
    if (IMG_Image_Resample(&request) != 0) {
        // Only the new block is dropped; the brush keeps its old cell and geometry and can still
        // be destroyed.
        SYS_Free(brush->context.jobMemory, cell);
        return -1;
    }
    // The old cell is the resampler's source, so it can be released only now.
    if (b->owned && b->cell != nullptr) {
        SYS_Free(brush->context.jobMemory, const_cast<uint8_t*>(b->cell));
    }
    b->cell = cell;
    b->owned = 1;
    b->width = w, b->height = h, b->rowBytes = uint16_t(rowBytes);
    b->size = size;
    // A negative corner moves right by one cell width, which leaves a repeating pattern in the
    // same place: -3 with a width of 8 becomes 5.
    b->startX = mn.x < 0 ? mn.x + float(w) : mn.x;
    b->startY = mn.y < 0 ? mn.y + float(h) : mn.y;
    if (raster) {
        b->colorMode = 0;
        b->order = 1;
    } else {
        // The request already carried the polarity, so the stored cell starts again from 1.
        b->polarity = 1;
    }
    return 0;
}

int IMG_PatternBrush_Apply(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
    if (brush == nullptr || pmi == nullptr || pmi->ops.SetPattern == nullptr) {
        return -1;
    }
    const auto* b = reinterpret_cast<const IMG_PatternBrush*>(brush);
    IMG_PatternDescription d{};
    // Adding a half rounds to the nearest pixel, and the phase passes on as its low 16 bits.
    d.phaseX = uint32_t(vast::saturate_cast<int32_t>(b->startX + 0.5f)) & 0xFFFFu;
    d.phaseY = uint32_t(vast::saturate_cast<int32_t>(b->startY + 0.5f)) & 0xFFFFu;
    d.width = b->width;
    d.height = b->height;
    // The description borrows the brush's cell and does not copy it.
    d.cell = b->cell;
    d.size = b->size;
    const bool raster = brush->kind == IMG_BRUSH_RASTER;
    d.kind = brush->kind == IMG_BRUSH_HATCH ? 0 : brush->kind == IMG_BRUSH_MASK ? 1 : 2;
    d.transparency = raster ? 1 : b->transparency;
    for (int i = 0; i < 3; ++i) {
        // A raster cell carries its own colours, so both of these are passed as zero.
        d.foreground[i] = raster ? 0 : b->foreground[i];
        d.background[i] = raster ? 0 : b->background[i];
    }
    d.serial = b->serial;
    return pmi->ops.SetPattern(pmi, &d);
}
