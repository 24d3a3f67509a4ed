#include "IMG_Brush.h"

#include <new>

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
    b->colorSpace = 0;
    return 0;
}

int IMG_SolidBrush_Apply(IMG_Brush* brush, IMG_PageManagerInterface* pmi) {
    if (brush == nullptr || pmi == nullptr || pmi->ops.SetSolidColor == nullptr) {
        return -1;
    }
    const auto* b = reinterpret_cast<const IMG_SolidBrush*>(brush);
    const uint32_t word =
        uint32_t(b->colour[0]) | (uint32_t(b->colour[1]) << 8) | (uint32_t(b->colour[2]) << 16);
    return pmi->ops.SetSolidColor(pmi, word);
}
