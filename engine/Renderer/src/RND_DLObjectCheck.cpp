#include "RND_DLObjectCheck.h"

#include <initializer_list>

#include "SYS_Report.h"

const char* const RND_CHECK_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\Renderer\\src\\RND_DLObjectCheck";

RND_DLObjectCheck* RND_DLObjectCheck_Create(SYS_JobMemory* jobMemory) {
    auto* check = static_cast<RND_DLObjectCheck*>(SYS_Alloc(jobMemory, sizeof(RND_DLObjectCheck)));
    if (check != nullptr) {
        *check = RND_DLObjectCheck{jobMemory, 0, 0};
    }
    return check;
}

int RND_DLObjectCheck_Destroy(RND_DLObjectCheck* check) {
    if (check == nullptr) {
        return 1;
    }
    SYS_Free(check->jobMemory, check);
    return 0;
}

int RND_DLObjectCheck_CheckPage(RND_DLObjectCheck* check, const PM_DLPage* page, int32_t mode,
                                int32_t boundsWanted, int32_t* minX, int32_t* minY, int32_t* maxX,
                                int32_t* maxY) {
    if (check == nullptr || page == nullptr) {
        return 1;
    }
    check->pageWidth = page->width;
    check->pageHeight = page->height;
    for (int32_t* bounds : {minX, minY, maxX, maxY}) {
        if (bounds != nullptr) {
            for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
                bounds[i] = -1;
            }
        }
    }
    if (boundsWanted != 0) {
        return SYS_ReportFailure(RND_CHECK_MODULE, RND_CHECK_LINE_BOUNDS_MODE);
    }
    if (mode != RND_CHECK_MODE_RENDER) {
        return SYS_ReportFailure(RND_CHECK_MODULE, RND_CHECK_LINE_MODE);
    }
    return 0;
}
