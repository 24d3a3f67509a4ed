/*
 * Links command filters into a chain, each new filter on top of the one below, and walks that
 * chain downwards to destroy it or to release what its filters hold back.
 */
#include "IMG_CommandFilter.h"

int IMG_CommandFilter_Init(IMG_CommandFilter* filter, IMG_JobContext* context, int32_t pagesStarted,
                           IMG_CommandFilter* below) {
    if (filter == nullptr || context == nullptr) {
        return -1;
    }
    *filter = IMG_CommandFilter{};
    filter->context = context;
    filter->below = below;
    filter->belowAtCreation = below;
    filter->pageNumber = pagesStarted + 1;
    if (below != nullptr) {
        below->above = filter;
    }
    return 0;
}

int IMG_CommandFilter_DestroyNext(IMG_CommandFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    IMG_CommandFilter* below = filter->below;
    if (below != nullptr && below->ops.Destroy != nullptr) {
        below->ops.Destroy(below);
    }
    return 0;
}

int IMG_CommandFilter_FlushChain(IMG_CommandFilter* filter) {
    if (filter == nullptr) {
        return -1;
    }
    if (filter->below != nullptr && IMG_CommandFilter_FlushChain(filter->below) != 0) {
        return -1;
    }
    // An empty Flush slot counts as a failure here, while DestroyNext skips an empty Destroy slot,
    // so a filter needs its table filled before the chain is flushed.
    if (filter->ops.Flush == nullptr || filter->ops.Flush(filter) != 0) {
        return -1;
    }
    return 0;
}
