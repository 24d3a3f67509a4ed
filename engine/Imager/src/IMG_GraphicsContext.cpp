/*
 * Resets a drawing state to the defaults of a new page, ignoring a null one, and tells whether its
 * raster operation is a plain copy.
 */
#include "IMG_GraphicsContext.h"

void IMG_GraphicsContext_Init(IMG_GraphicsContext* gc) {
    if (gc == nullptr) {
        return;
    }
    *gc = IMG_GraphicsContext{};
    gc->drawMethod = IMG_DRAW_STROKE;
    gc->ropKind = IMG_ROP2;
    gc->ropCode = IMG_ROP2_COPY;
    gc->ctm = {1, 0, 0, 1, 0, 0};
}

bool IMG_GraphicsContext_IsCopyRop(const IMG_GraphicsContext* gc) {
    return gc != nullptr && ((gc->ropKind == IMG_ROP2 && gc->ropCode == IMG_ROP2_COPY) ||
                             (gc->ropKind == IMG_ROP3 && gc->ropCode == IMG_ROP3_COPY));
}
