// The renderer's check step between the page manager and the line loops. The
// renderer runs it once a page in mode 2 without bounds, which records the
// page size, sets every bound to -1 and accepts the page. Bounds per object
// tag and the mode-4 walk are not part of this build and are refused.
#pragma once

#include <cstdint>

#include "PM_DLFormat.h"
#include "SYS_Pool.h"

struct RND_DLObjectCheck {
    SYS_JobMemory* jobMemory;
    int32_t pageWidth;
    int32_t pageHeight;
};

inline constexpr int32_t RND_CHECK_BOUND_ENTRIES = 16;
inline constexpr int32_t RND_CHECK_MODE_RENDER = 2;
inline constexpr int RND_CHECK_LINE_MODE = 67;         // without bounds
inline constexpr int RND_CHECK_LINE_BOUNDS_MODE = 110; // with bounds

extern const char* const RND_CHECK_MODULE;

// Allocated in the current pool; null when it cannot be.
RND_DLObjectCheck* RND_DLObjectCheck_Create(SYS_JobMemory* jobMemory);
// 0; 1 for a null context.
int RND_DLObjectCheck_Destroy(RND_DLObjectCheck* check);
// The four bound arrays (16 entries each: smallest x, smallest line, largest
// x, largest line) may be null. 0, or 1 after a report.
int RND_DLObjectCheck_CheckPage(RND_DLObjectCheck* check, const PM_DLPage* page, int32_t mode,
                                int32_t boundsWanted, int32_t* minX, int32_t* minY, int32_t* maxX,
                                int32_t* maxY);
