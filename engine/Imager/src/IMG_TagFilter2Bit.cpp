/*
 * Opens and closes paints on the page manager around the output of shapes.
 * IMG_TagFilter2Bit_Create allocates a filter from job memory, fills it and installs the 2-bit
 * operations. IMG_TagFilter_Start then asks MapTag for the paint kind and calls StartPaint, and
 * IMG_TagFilter_End calls EndPaint. The opened and closed counts link the two calls, and the
 * suppressed flag silences both until a reset.
 */
#include "IMG_TagFilter2Bit.h"

namespace {
constexpr const char kModule[] = "Imager\\src\\IMG_TagFilter2Bit";
}

IMG_TagFilter* IMG_TagFilter2Bit_Create(IMG_JobContext* context, IMG_PageManagerInterface* pmi) {
    if (context == nullptr) {
        return nullptr;
    }
    auto* filter =
        static_cast<IMG_TagFilter*>(SYS_Alloc(context->jobMemory, sizeof(IMG_TagFilter)));
    if (filter == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_TagFilter2Bit", kModule);
        return nullptr;
    }
    // On failure the filter is still owned here, so it goes back to the memory it came from.
    if (IMG_TagFilter_Init(filter, context, pmi) != 0) {
        SYS_Free(context->jobMemory, filter);
        return nullptr;
    }
    // Must follow the init, which wipes the whole record including the operation pointers.
    IMG_TagFilter2Bit_SetOperations(filter);
    return filter;
}

int IMG_TagFilter_Init(IMG_TagFilter* filter, IMG_JobContext* context,
                       IMG_PageManagerInterface* pmi) {
    if (filter == nullptr || context == nullptr || pmi == nullptr) {
        return -1;
    }
    *filter = IMG_TagFilter{};
    filter->context = context;
    filter->pmi = pmi;
    filter->brushKind = 1;
    return 0;
}

int IMG_TagFilter2Bit_SetOperations(IMG_TagFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    filter->Destroy = IMG_TagFilter2Bit_Destroy;
    filter->MapTag = IMG_TagFilter2Bit_MapTag;
    return 0;
}

int IMG_TagFilter2Bit_Destroy(IMG_TagFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    SYS_Free(filter->context ? filter->context->jobMemory : nullptr, filter);
    return 0;
}

int IMG_TagFilter2Bit_MapTag(IMG_TagFilter* filter, const IMG_Tag* tag, int32_t* kind) {
    if (filter == nullptr || tag == nullptr || kind == nullptr) {
        return -1;
    }
    // The page manager knows graphics, text and images only: a rectangle
    // set is graphics (passed on as it stands, StartPaint would refuse it
    // and no rectangle set would ever paint).
    *kind = tag->objectKind == IMG_OBJECT_RECTANGLE_SET ? IMG_OBJECT_GRAPHICS : tag->objectKind;
    return 0;
}

int IMG_TagFilter_Start(IMG_TagFilter* filter, IMG_PageManagerInterface* pmi, const IMG_Tag* tag) {
    // More ends than starts means unbalanced brackets; with opened 0 and closed 1, each start and
    // end fails until the counts are cleared.
    if (filter == nullptr || filter->opened < filter->closed) {
        return -1;
    }
    if (filter->suppressed) {
        return 0;
    }
    // Only the outermost tag is mapped; the tags of nested brackets have no influence on the paint
    // kind.
    if (filter->opened == 0) {
        int32_t kind = 0;
        if (filter->MapTag == nullptr || filter->MapTag(filter, tag, &kind) != 0) {
            return -1;
        }
        if (pmi == nullptr || pmi->ops.StartPaint == nullptr ||
            pmi->ops.StartPaint(pmi, kind) != 0) {
            return -1;
        }
    }
    // Counted only once StartPaint has succeeded, so a failed start must not be matched by an end.
    ++filter->opened;
    return 0;
}

int IMG_TagFilter_End(IMG_TagFilter* filter, IMG_PageManagerInterface* pmi) {
    if (filter == nullptr || filter->opened < filter->closed) {
        return -1;
    }
    if (filter->suppressed) {
        return 0;
    }
    ++filter->closed;
    // With two nested starts the first end gives 1 of 2 and sends nothing; the second gives 2 of 2
    // and sends EndPaint.
    if (filter->closed == filter->opened) {
        // The outermost bracket is closed: the next bracket starts afresh and
        // sends its own StartPaint, so no EndPaint ever goes out unopened.
        filter->opened = 0;
        filter->closed = 0;
        if (pmi == nullptr || pmi->ops.EndPaint == nullptr || pmi->ops.EndPaint(pmi) != 0) {
            return -1;
        }
    }
    return 0;
}

int IMG_TagFilter_Reset(IMG_TagFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    filter->suppressed = 0;
    filter->opened = 0;
    filter->closed = 0;
    return 0;
}

// Stays in force until IMG_TagFilter_Reset clears the flag.
int IMG_TagFilter_Suppress(IMG_TagFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    filter->suppressed = 1;
    filter->opened = 0;
    filter->closed = 0;
    return 0;
}

int IMG_TagFilter_SetBrushKind(IMG_TagFilter* filter, int32_t kind) {
    if (filter == nullptr) {
        return -1;
    }
    // Only the low byte is kept, so 0x102 is stored as 2.
    filter->brushKind = static_cast<uint8_t>(kind & 0xFF);
    return 0;
}

int IMG_TagFilter_SetFixedTag(IMG_TagFilter* filter, int32_t tag) {
    if (filter == nullptr) {
        return -1;
    }
    filter->fixedTag = tag;
    return 0;
}

int IMG_TagFilter_ClearFixedTag(IMG_TagFilter* filter) {
    return IMG_TagFilter_SetFixedTag(filter, 0);
}
