// The renderer's check step between the page manager and the line loops: it
// records the page size and, on request, works out for each object tag the
// rectangle that the page's display-list objects cover, reading every object
// without changing it. The renderer runs it once a page in mode 2 without
// bounds, which sets every bound to -1 and accepts the page.
//
// Bounds: four arrays of 16 entries indexed by object tag (0..3 are used):
// smallest x, smallest line, largest x, largest line. -1 in all four entries
// of an index means that no object has that tag.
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
// Modes of the page check.
inline constexpr int32_t RND_CHECK_MODE_RENDER = 2;
inline constexpr int32_t RND_CHECK_MODE_WALK = 4;

// Lines of the check's reports (part of its interface).
inline constexpr int RND_CHECK_LINE_MODE = 67;         // without bounds: mode not 2 or 4
inline constexpr int RND_CHECK_LINE_BOUNDS_MODE = 110; // with bounds: mode not 2 or 4
inline constexpr int RND_CHECK_LINE_KIND = 255;        // an object of a kind above 0x40

extern const char* const RND_CHECK_MODULE;

// Allocated in the current pool; null when it cannot be.
RND_DLObjectCheck* RND_DLObjectCheck_Create(SYS_JobMemory* jobMemory);
// 0; 1 for a null context.
int RND_DLObjectCheck_Destroy(RND_DLObjectCheck* check);

// Records the page size and sets all bounds to -1. Without bounds, mode 2
// accepts the page and mode 4 walks the line lists when the page or its
// background used a raster operation. With bounds, a page whose list cannot
// be told apart from what lies under it (a raster operation, a fallback) gets
// the whole page for tags 0..3 (mode 4 after a fallback: all 16 indexes);
// any other page gets the page bounds. The bound arrays may be null. 0, or 1
// after a report (a mode other than 2 or 4; an object of an unknown kind, in
// which case the other objects' bounds are still worked out).
int RND_DLObjectCheck_CheckPage(RND_DLObjectCheck* check, const PM_DLPage* page, int32_t mode,
                                int32_t boundsWanted, int32_t* minX, int32_t* minY, int32_t* maxX,
                                int32_t* maxY);

// The columns and lines an object covers, by the line loops' reading of its
// kind, from its first line on: smallest and largest x (of a trapezoid a
// pixel more where its last step lies outside its lines) and the number of
// lines. 0, or 1 after a report for a kind above 0x40 (nothing written).
int RND_DLObjectCheck_ObjectExtent(const RND_DLObjectCheck* check, const PM_DLObject* object,
                                   int32_t* minX, int32_t* maxX, int32_t* lines);

// The bounds per tag of every object of the page's line lists (the recorded
// page height of them), into the four arrays (required). 0, or 1 when an object's extent failed
// (that object is left out).
int RND_DLObjectCheck_PageBounds(const RND_DLObjectCheck* check, const PM_DLLineTable* lines,
                                 int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY);
