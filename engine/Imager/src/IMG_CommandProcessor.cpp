// The command processor (see IMG_CommandProcessor.h).
#include "IMG_CommandProcessor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "IMG_CommandFilterRopReduction.h"
#include "IMG_CommandFilterTerminator.h"
#include "IMG_Imager.h"
#include "IMG_Page.h"

namespace {

// Printed as the file name in the error reports; the accompanying __LINE__ gives the place, so the
// two have to come from the same source file.
constexpr const char kModule[] = "Library\\Velmont\\Imager\\src\\IMG_CommandProcessor";

// The filters built over the terminator, bottom first: every page's
// commands pass the ROP reduction.
constexpr std::array<IMG_CommandFilterConstructor, 1> kFilterConstructors{
    IMG_CommandFilterRopReduction_Create};

// The list the next pages are built with (see
// IMG_CommandProcessor_SetFilterConstructors), published as one pointer to
// a list and its count, so that a page never pairs one list with another's
// count. A test's list goes into the slot not published, then the pointer
// moves to it.
struct FilterList {
    const IMG_CommandFilterConstructor* constructors;
    // Zero is a usable count: the building loop then adds no filter and the terminator itself
    // becomes the top of the chain.
    size_t count;
};
// Needs static storage, because gConstructors holds its address from program start and goes back
// to it whenever a null list is set.
constexpr FilterList kEngineList{kFilterConstructors.data(), kFilterConstructors.size()};
FilterList gTestLists[2];
std::atomic<const FilterList*> gConstructors{&kEngineList};

// Gate for commands that reach the chain. The processor itself, its context and its top filter
// have to exist; the page is not looked at. After Destroy has taken the chain down but failed on
// the page, top is null and commands are refused with -1.
bool Ready(const IMG_CommandProcessor* p) {
    return p != nullptr && p->context != nullptr && p->top != nullptr;
}

IMG_CommandFilter* Top(IMG_CommandProcessor* p) {
    return p->top;
}

// Page number for the error reports. A context without a job gives 0 instead of a null access, but
// the context itself has to be there, which callers ensure beforehand.
int32_t PageCount(const IMG_CommandProcessor* p) {
    return p->context->job != nullptr ? p->context->job->pageCount : 0;
}

// Second report of a failed buffer, after the one from AllocBuffer: this one adds the page count
// and the line of the command that wanted the memory, which is why line is passed in and not taken
// here. The size is cast because %d reads an int.
void NoBuffer(IMG_CommandProcessor* p, size_t bytes, int line) {
    IMG_ReportError(p->context, "%4d:No Buffer %d bytes file = %s line = %d\n", PageCount(p),
                    int(bytes), kModule, line);
}

// Copies count float pairs into a buffer the command gives away.
IMG_Point* IMG_CommandProcessor_CopyPoints(IMG_CommandProcessor* p, const float* points,
                                           size_t count, int line) {
    // The floats are taken over as raw bytes, so this relies on IMG_Point being exactly two packed
    // floats, x then y. For 3 points, 6 floats are read from the source.
    const size_t bytes = count * sizeof(IMG_Point);
    auto* copy = static_cast<IMG_Point*>(IMG_CommandProcessor_AllocBuffer(p, bytes));
    if (copy == nullptr) {
        NoBuffer(p, bytes, line);
        return nullptr;
    }
    // With a count of 0 the source may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (bytes != 0) {
        std::memcpy(copy, points, bytes);
    }
    return copy;
}

// The smallest and the largest corner over the n points of a polyline.
void IMG_CommandProcessor_BoundingBox(uint32_t n, const int16_t* points, IMG_Point* smallest,
                                      IMG_Point* largest) {
    // The first point seeds both corners, so n must be at least 1. The comparison stays in int16_t
    // and the result is turned into float at the end, which is exact for the whole int16_t range.
    // Points (10,40) and (50,20) give smallest (10,20) and largest (50,40), a corner pair that
    // need not be a point of the polyline.
    int16_t x0 = points[0], y0 = points[1], x1 = x0, y1 = y0;
    for (uint32_t i = 1; i < n; ++i) {
        x0 = std::min(x0, points[2 * i]);
        x1 = std::max(x1, points[2 * i]);
        y0 = std::min(y0, points[2 * i + 1]);
        y1 = std::max(y1, points[2 * i + 1]);
    }
    *smallest = IMG_Point{float(x0), float(y0)};
    *largest = IMG_Point{float(x1), float(y1)};
}

// Works on the caller's descriptor in place, so the cleared settings stay cleared after the call.
void StripSmoothing(IMG_ImageMaskDescriptor* r) {
    r->reductionFlag = 0;
    r->smoothingFlagA = r->smoothingFlagB = 0;
    r->smoothingStrengthA = r->smoothingStrengthB = 0;
}

} // namespace

// --- Object ----------------------------------------------------------------------------------

IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  uint16_t width, uint16_t height, int32_t mode) {
    // Builds from the bottom up: record, page, terminator on that page, then the filters on top of
    // each other. Each failing step undoes the steps before it in reverse, so the caller gets
    // either a complete processor or null with nothing left to release.
    if (context == nullptr || job == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_CommandProcessor));
    if (memory == nullptr) {
        IMG_REPORT_NO_OBJECT(context, "IMG_CommandProcessor", kModule);
        return nullptr;
    }
    // The memory is raw; the braces zero the fields that are not set below, so top stays null
    // until the chain is complete.
    auto* p = new (memory) IMG_CommandProcessor{};
    p->context = context;
    // These starting values matter to the drawing entries: kind 0 with code 13 counts as a copy
    // ROP, so images keep their smoothing, and draw method 1 keeps DrawLine from turning closed
    // rectangles into DrawRectangle until SetDrawMode(0) is called.
    p->ropKind = 0;
    p->ropCode = 13;
    p->drawMethod = 1;
    p->page = IMG_Page_Create(context, job, width, height, mode);
    if (p->page == nullptr) {
        SYS_Free(context->jobMemory, p);
        return nullptr;
    }
    // The page has to exist first, since the terminator keeps a pointer to it.
    IMG_CommandFilter* top = IMG_CommandFilterTerminator_Create(context, p->page, job->pageCount);
    if (top == nullptr) {
        IMG_Page_Destroy(p->page);
        SYS_Free(context->jobMemory, p);
        return nullptr;
    }
    // Loaded once, so the whole loop works on one list even if another is published meanwhile. The
    // acquire pairs with the release store in SetFilterConstructors and makes the list's contents
    // visible along with its pointer.
    const FilterList* list = gConstructors.load(std::memory_order_acquire);
    for (size_t i = 0; i < list->count; ++i) {
        // Each constructor receives the current top as the filter beneath it and its result
        // becomes the new top. The last entry of the list is therefore the first to see a command.
        IMG_CommandFilter* next = list->constructors[i](context, job->pageCount, top);
        if (next == nullptr) {
            // The constructor that failed has not replaced top, so top is still the highest
            // finished filter. It is the one filter destroyed here, so its Destroy has to take
            // those beneath it along.
            top->ops.Destroy(top);
            IMG_Page_Destroy(p->page);
            SYS_Free(context->jobMemory, p);
            return nullptr;
        }
        top = next;
    }
    p->top = top;
    return p;
}

void IMG_CommandProcessor_SetFilterConstructors(const IMG_CommandFilterConstructor* constructors,
                                                size_t count) {
    // Null brings back the engine's own list and the count is ignored. Otherwise just the pointer
    // to the constructors is kept, not a copy, so the array has to outlive each page creation that
    // may use it.
    if (constructors == nullptr) {
        gConstructors.store(&kEngineList, std::memory_order_release);
        return;
    }
    // Successive test lists alternate between the slots: with the engine list published the first
    // call takes slot 0, the next slot 1, the next slot 0 again. The slot is filled completely
    // before the store below publishes it.
    FilterList* slot = gConstructors.load(std::memory_order_acquire) == &gTestLists[0]
                           ? &gTestLists[1]
                           : &gTestLists[0];
    *slot = FilterList{constructors, count};
    gConstructors.store(slot, std::memory_order_release);
}

int IMG_CommandProcessor_Destroy(IMG_CommandProcessor* p) {
    if (p == nullptr || p->context == nullptr) {
        return -1;
    }
    // The chain goes before the page because the terminator at its bottom points to the page. If
    // the chain refuses, the page and the record are left as they are.
    if (p->top != nullptr && p->top->ops.Destroy(p->top) != 0) {
        return -1;
    }
    // Cleared so that a repeated call, after the page below failed to go, skips the chain and
    // resumes with the page instead of destroying the filters twice.
    p->top = nullptr;
    if (p->page != nullptr && IMG_Page_Destroy(p->page) != 0) {
        return -1;
    }
    p->page = nullptr;
    SYS_Free(p->context->jobMemory, p);
    return 0;
}

// Buffers come from the context's job memory, so whoever ends up owning one has to give it back to
// that same pool.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* p, size_t size) {
    if (p == nullptr || p->context == nullptr) {
        return nullptr;
    }
    // Runs at most twice. A first failure is reported, then the chain is flushed; if the flush
    // succeeds the allocation is tried again, and a second failure is reported and ends in null. A
    // failed flush ends it at once. The flush happens before the new command is forwarded, so
    // held-back commands keep their place ahead of it.
    for (int attempt = 0;; ++attempt) {
        void* buffer = SYS_Alloc(p->context->jobMemory, size);
        if (buffer != nullptr) {
            return buffer;
        }
        IMG_ReportError(p->context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                        int(size), kModule, __LINE__);
        // One flush of the chain lets held-back commands give their memory back.
        if (attempt > 0 || IMG_CommandFilter_FlushChain(p->top) != 0) {
            return nullptr;
        }
    }
}

bool IMG_CommandProcessor_IsCopyRop(const IMG_CommandProcessor* p) {
    // The meaning of a code depends on its kind: 13 is a copy under kind 0 but not under kind 1,
    // and 204 the other way round. Both fields have to be tested together.
    return (p->ropKind == 0 && p->ropCode == 13) || (p->ropKind == 1 && p->ropCode == 204);
}

bool IMG_CommandProcessor_IsDegeneratePolyline(uint32_t n, const int16_t* pts) {
    // Longer polylines are not examined and count as drawable even if all their points coincide,
    // which limits the scan to four comparisons.
    if (n > 5) {
        return false;
    }
    // No point or a single one makes no line. The points are not read here, so they may be null
    // when n is below 2.
    if (n < 2) {
        return true;
    }
    // Comparing with the first point is enough: if each later point equals it, all are equal.
    for (uint32_t i = 1; i < n; ++i) {
        if (pts[2 * i] != pts[0] || pts[2 * i + 1] != pts[1]) {
            return false;
        }
    }
    return true;
}

bool IMG_CommandProcessor_IsClosedRectangle(uint32_t n, const int16_t* pts) {
    if (n != 5) {
        return false;
    }
    auto X = [pts](int i) { return pts[2 * i]; };
    auto Y = [pts](int i) { return pts[2 * i + 1]; };
    // The fifth point has to repeat the first; four corners without the return to the start are an
    // open line.
    if (X(4) != X(0) || Y(4) != Y(0)) {
        return false;
    }
    // The sides must alternate, starting either way. (10,20) (50,20) (50,40) (10,40) (10,20)
    // passes as horizontal first; the same corners walked downwards first pass as vertical first.
    // A rectangle without height or width passes too, since no side length is tested, while a
    // slanted side fails both tests.
    const bool horizontalFirst = Y(0) == Y(1) && X(1) == X(2) && Y(2) == Y(3) && X(3) == X(4);
    const bool verticalFirst = X(0) == X(1) && Y(1) == Y(2) && X(2) == X(3) && Y(3) == Y(4);
    return horizontalFirst || verticalFirst;
}

// --- Forwarding entries ---------------------------------------------------------------------

#define IMG_FORWARD(p, slot, ...)                                                                  \
    (Ready(p) ? Top(p)->ops.slot(Top(p) __VA_OPT__(, ) __VA_ARGS__) : -1)

// This and the entries below hand their arguments to the top filter unchanged and return its
// result, or -1 without touching the arguments if the processor is not ready. They copy nothing
// and check no argument, so pointers reach the chain as the caller gave them. __VA_OPT__ drops the
// comma for slots that take just the filter.
int IMG_CommandProcessor_FlushForShowPage(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, FlushForShowPage);
}
int IMG_CommandProcessor_FlushForEndPage(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, FlushForEndPage);
}
int IMG_CommandProcessor_SetColorParameter(IMG_CommandProcessor* p, CM_ColorParameter* object) {
    return IMG_FORWARD(p, SetColorParameter, object);
}
int IMG_CommandProcessor_DrawRectangle(IMG_CommandProcessor* p, const IMG_Point* p1,
                                       const IMG_Point* p2, uint8_t inclusive) {
    return IMG_FORWARD(p, DrawRectangle, p1, p2, inclusive);
}
int IMG_CommandProcessor_DrawRectangleSet(IMG_CommandProcessor* p, uint32_t nrect, uint32_t blocks,
                                          float value, uint16_t* lines, uint16_t* columns,
                                          float* height, float* x, float* width) {
    // The slot has one argument more than this entry; it is fixed at 0 here, so callers have no
    // way to set it.
    return IMG_FORWARD(p, DrawRectangleSet, nrect, blocks, value, lines, columns, height, x, width,
                       0);
}
int IMG_CommandProcessor_Ellipse(IMG_CommandProcessor* p, const IMG_Point* centre, float rx,
                                 float ry, float start, float end, int32_t kind) {
    return IMG_FORWARD(p, Ellipse, centre, rx, ry, start, end, kind);
}
int IMG_CommandProcessor_Circle(IMG_CommandProcessor* p, const IMG_Point* centre, float r,
                                float start, float end, int32_t kind) {
    return IMG_FORWARD(p, Circle, centre, r, start, end, kind);
}
int IMG_CommandProcessor_RoundRectangle(IMG_CommandProcessor* p, const IMG_Point* p1,
                                        const IMG_Point* p2, float rx, float ry) {
    return IMG_FORWARD(p, RoundRectangle, p1, p2, rx, ry);
}
int IMG_CommandProcessor_DrawFont(IMG_CommandProcessor* p, float x, float y, void* glyph) {
    return IMG_FORWARD(p, DrawFont, x, y, glyph);
}
int IMG_CommandProcessor_SetLogFont(IMG_CommandProcessor* p, IMG_LogFont* record) {
    return IMG_FORWARD(p, SetLogFont, record);
}
int IMG_CommandProcessor_DrawCodeFont(IMG_CommandProcessor* p, double x, double y,
                                      IMG_CodeString* record, uint16_t value, double r0, double r1,
                                      double r2, double r3) {
    return IMG_FORWARD(p, DrawCodeFont, x, y, record, value, r0, r1, r2, r3);
}
int IMG_CommandProcessor_DrawDataFont(IMG_CommandProcessor* p, double x, double y,
                                      IMG_DataGlyphRef* pair) {
    return IMG_FORWARD(p, DrawDataFont, x, y, pair);
}
int IMG_CommandProcessor_StartFontRegister(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, StartFontRegister);
}
int IMG_CommandProcessor_EndFontRegister(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, EndFontRegister);
}
int IMG_CommandProcessor_GetFontRegister(IMG_CommandProcessor* p, void* list, void* count) {
    return IMG_FORWARD(p, GetFontRegister, list, count);
}
int IMG_CommandProcessor_InitPath(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, InitPath);
}
int IMG_CommandProcessor_MovePoint(IMG_CommandProcessor* p, const IMG_Point* point) {
    return IMG_FORWARD(p, MovePoint, point);
}
int IMG_CommandProcessor_AddRectanglePath(IMG_CommandProcessor* p, const IMG_Point* point) {
    return IMG_FORWARD(p, AddRectanglePath, point);
}
int IMG_CommandProcessor_AddEllipsePath(IMG_CommandProcessor* p, const IMG_Point* centre, float rx,
                                        float ry, float start, float end, int32_t kind) {
    return IMG_FORWARD(p, AddEllipsePath, centre, rx, ry, start, end, kind);
}
int IMG_CommandProcessor_AddCirclePath(IMG_CommandProcessor* p, const IMG_Point* centre, float r,
                                       float start, float end, int32_t kind) {
    return IMG_FORWARD(p, AddCirclePath, centre, r, start, end, kind);
}
int IMG_CommandProcessor_AddRoundRectanglePath(IMG_CommandProcessor* p, const IMG_Point* p1,
                                               const IMG_Point* p2, float rx, float ry) {
    return IMG_FORWARD(p, AddRoundRectanglePath, p1, p2, rx, ry);
}
int IMG_CommandProcessor_ClosePath(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, ClosePath);
}
int IMG_CommandProcessor_DrawPath(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, DrawPath);
}
int IMG_CommandProcessor_InitClip(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, InitClip);
}
int IMG_CommandProcessor_SetRectangleClip(IMG_CommandProcessor* p, int32_t mode,
                                          const IMG_Point* p1, const IMG_Point* p2) {
    return IMG_FORWARD(p, SetRectangleClip, mode, p1, p2);
}
int IMG_CommandProcessor_SetClipRegion(IMG_CommandProcessor* p, int32_t mode, uint32_t count,
                                       const float* rectangles) {
    // Unlike the point lists of DrawLine or Bezier, the rectangles are not copied first; the
    // caller's array has to hold what count promises while the call runs.
    return IMG_FORWARD(p, SetClipRegion, mode, count, rectangles);
}
int IMG_CommandProcessor_ClipPath(IMG_CommandProcessor* p, int32_t mode) {
    return IMG_FORWARD(p, ClipPath, mode);
}
int IMG_CommandProcessor_OffsetClip(IMG_CommandProcessor* p, float dx, float dy) {
    return IMG_FORWARD(p, OffsetClip, dx, dy);
}
int IMG_CommandProcessor_SaveClip(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, SaveClip);
}
int IMG_CommandProcessor_RestoreClip(IMG_CommandProcessor* p) {
    return IMG_FORWARD(p, RestoreClip);
}
int IMG_CommandProcessor_SetSolidColor(IMG_CommandProcessor* p, int32_t target, int32_t colorSpace,
                                       const IMG_SolidColor* colour) {
    return IMG_FORWARD(p, SetSolidColor, target, colorSpace, colour);
}
int IMG_CommandProcessor_SetHatchPattern(IMG_CommandProcessor* p, int32_t target,
                                         IMG_HatchPatternDescriptor* record) {
    return IMG_FORWARD(p, SetHatchPattern, target, record);
}
int IMG_CommandProcessor_SetMaskPattern(IMG_CommandProcessor* p, int32_t target,
                                        IMG_MaskPatternDescriptor* record, void* bits) {
    // The record and its bits travel as two separate pointers, and no buffer is made for either
    // here.
    return IMG_FORWARD(p, SetMaskPattern, target, record, bits);
}
int IMG_CommandProcessor_SetRasterPattern(IMG_CommandProcessor* p, int32_t target,
                                          IMG_RasterPatternDescriptor* record, void* pixels) {
    return IMG_FORWARD(p, SetRasterPattern, target, record, pixels);
}
int IMG_CommandProcessor_SetFillRule(IMG_CommandProcessor* p, int32_t rule) {
    return IMG_FORWARD(p, SetFillRule, rule);
}
int IMG_CommandProcessor_SetStrokeWidth(IMG_CommandProcessor* p, float width) {
    return IMG_FORWARD(p, SetStrokeWidth, width);
}
int IMG_CommandProcessor_SetCapStyle(IMG_CommandProcessor* p, int32_t style) {
    return IMG_FORWARD(p, SetCapStyle, style);
}
int IMG_CommandProcessor_SetJoinStyle(IMG_CommandProcessor* p, int32_t style) {
    return IMG_FORWARD(p, SetJoinStyle, style);
}
int IMG_CommandProcessor_SetMiterLimit(IMG_CommandProcessor* p, float limit) {
    return IMG_FORWARD(p, SetMiterLimit, limit);
}
int IMG_CommandProcessor_SetGraphicMode(IMG_CommandProcessor* p, int32_t fill, int32_t line) {
    return IMG_FORWARD(p, SetGraphicMode, fill, line);
}
int IMG_CommandProcessor_AdjustStroke(IMG_CommandProcessor* p, int32_t on) {
    return IMG_FORWARD(p, AdjustStroke, on);
}
int IMG_CommandProcessor_SetMatrix(IMG_CommandProcessor* p, const float* matrix) {
    return IMG_FORWARD(p, SetMatrix, matrix);
}

// --- Entries that do more ---------------------------------------------------------------------

int IMG_CommandProcessor_SetDrawMode(IMG_CommandProcessor* p, int32_t mode) {
    if (!Ready(p)) {
        return -1;
    }
    // Remembered here as well as sent on, because DrawLine decides by it before the chain sees the
    // command.
    p->drawMethod = mode;
    return IMG_FORWARD(p, SetDrawMode, mode);
}

int IMG_CommandProcessor_SetRopMode(IMG_CommandProcessor* p, int32_t kind, int32_t code) {
    if (!Ready(p)) {
        return -1;
    }
    // Kept for IsCopyRop, which the image entries ask before they forward. The ROP therefore has
    // to be set before the image it applies to.
    p->ropKind = kind;
    p->ropCode = code;
    return IMG_FORWARD(p, SetRopMode, kind, code);
}

int IMG_CommandProcessor_DrawLine(IMG_CommandProcessor* p, uint32_t n, const int16_t* points) {
    // Checked before any buffer is made: the forwarding macro would also answer -1, but by then a
    // buffer would exist that no filter has taken over.
    if (!Ready(p)) {
        return -1;
    }
    // A line without extent succeeds and sends nothing. It is tested before the rectangle, so five
    // equal points are dropped here and do not become an empty DrawRectangle.
    if (IMG_CommandProcessor_IsDegeneratePolyline(n, points)) {
        return 0;
    }
    // Applies under draw method 0 alone; under other methods the same five points go on as a
    // polyline. The corners are sorted first, so the direction of drawing does not matter, and
    // they are lent from the stack for the call.
    if (p->drawMethod == 0 && IMG_CommandProcessor_IsClosedRectangle(n, points)) {
        IMG_Point a{}, b{};
        IMG_CommandProcessor_BoundingBox(n, points, &a, &b);
        return IMG_FORWARD(p, DrawRectangle, &a, &b, 1);
    }
    // Widened to size_t before multiplying, so that a large n does not wrap in 32 bits.
    const size_t bytes = size_t(n) * sizeof(IMG_Point);
    auto* buffer = static_cast<IMG_Point*>(IMG_CommandProcessor_AllocBuffer(p, bytes));
    if (buffer == nullptr) {
        NoBuffer(p, bytes, __LINE__);
        return -1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        buffer[i] = IMG_Point{float(points[2 * i]), float(points[2 * i + 1])};
    }
    // The buffer now belongs to the chain, also when it returns -1, so it must not be freed here.
    return IMG_FORWARD(p, DrawLine, n, buffer);
}

int IMG_CommandProcessor_DrawScanline(IMG_CommandProcessor* p, uint32_t count,
                                      const int16_t* points, const uint16_t* lengths) {
    if (!Ready(p)) {
        return -1;
    }
    // Two parallel buffers are needed, one start point and one length per run, and both are made
    // before the chain is called so that it gets either both or none.
    const size_t pointBytes = size_t(count) * sizeof(IMG_Point);
    auto* starts = static_cast<IMG_Point*>(IMG_CommandProcessor_AllocBuffer(p, pointBytes));
    if (starts == nullptr) {
        NoBuffer(p, pointBytes, __LINE__);
        return -1;
    }
    const size_t lengthBytes = size_t(count) * sizeof(uint16_t);
    auto* runs = static_cast<uint16_t*>(IMG_CommandProcessor_AllocBuffer(p, lengthBytes));
    if (runs == nullptr) {
        // The starts have not been handed over yet, so they are still this function's to free.
        SYS_Free(p->context->jobMemory, starts);
        NoBuffer(p, lengthBytes, __LINE__);
        return -1;
    }
    // The coordinates are converted one by one because int16_t and float differ in layout; the
    // lengths keep their type and can be copied as bytes.
    for (uint32_t i = 0; i < count; ++i) {
        starts[i] = IMG_Point{float(points[2 * i]), float(points[2 * i + 1])};
    }
    if (lengthBytes != 0) {
        std::memcpy(runs, lengths, lengthBytes);
    }
    return IMG_FORWARD(p, DrawScanline, count, starts, runs);
}

int IMG_CommandProcessor_Bezier(IMG_CommandProcessor* p, const IMG_Point* start,
                                const float* points, uint32_t segments) {
    if (!Ready(p)) {
        return -1;
    }
    // Each segment takes three points, so 2 segments read 6 points or 12 floats. The start point
    // is separate and is passed on without a copy. The cast comes before the multiplication:
    // 1431655766 segments times 3 would wrap to 2 in 32 bits.
    IMG_Point* copy = IMG_CommandProcessor_CopyPoints(p, points, size_t(segments) * 3, __LINE__);
    if (copy == nullptr) {
        return -1;
    }
    return IMG_FORWARD(p, Bezier, start, copy, segments);
}

int IMG_CommandProcessor_AddBezierPath(IMG_CommandProcessor* p, const float* points,
                                       uint32_t segments) {
    if (!Ready(p)) {
        return -1;
    }
    // Same three points per segment as Bezier and the same handover of the copy, but this command
    // carries no start point.
    IMG_Point* copy = IMG_CommandProcessor_CopyPoints(p, points, size_t(segments) * 3, __LINE__);
    if (copy == nullptr) {
        return -1;
    }
    return IMG_FORWARD(p, AddBezierPath, copy, segments);
}

int IMG_CommandProcessor_AddLinePath(IMG_CommandProcessor* p, const float* points, uint32_t count) {
    if (!Ready(p)) {
        return -1;
    }
    // The chain only borrows the points for the call: a short line (the
    // common case) is lent from the stack, a long one from job memory.
    constexpr uint32_t kLocalPoints = 64;
    // 64 points still fit the stack array, 65 go to job memory. The local array lives until the
    // return, which is long enough because the chain does not keep it.
    if (count <= kLocalPoints) {
        IMG_Point local[kLocalPoints];
        if (count != 0) {
            std::memcpy(local, points, size_t(count) * sizeof(IMG_Point));
        }
        return IMG_FORWARD(p, AddLinePath, local, count);
    }
    IMG_Point* copy = IMG_CommandProcessor_CopyPoints(p, points, count, __LINE__);
    if (copy == nullptr) {
        return -1;
    }
    // The result is held so that the copy can be freed whatever the chain answers. This is the
    // opposite of AddBezierPath, whose copy is given away.
    const int r = IMG_FORWARD(p, AddLinePath, copy, count);
    SYS_Free(p->context->jobMemory, copy); // lent to the chain
    return r;
}

int IMG_CommandProcessor_SetLineStyle(IMG_CommandProcessor* p, int32_t style, float value,
                                      uint32_t count, const float* values) {
    if (!Ready(p)) {
        return -1;
    }
    // Fixed dash lists for styles 2 to 5. With these styles the caller's count and values are
    // ignored: style 4 called with count 0 still sends the four values 3, 1, 1, 1.
    static constexpr float kStyle2[] = {3, 1};
    static constexpr float kStyle3[] = {1, 1};
    static constexpr float kStyle4[] = {3, 1, 1, 1};
    static constexpr float kStyle5[] = {3, 1, 1, 1, 1, 1};
    const float* source = nullptr;
    // Starts as the caller's count, which holds for style 6; the fixed styles replace it with the
    // length of their own list, and the two must stay in step.
    uint32_t sent = count;
    switch (style) {
    case 2:
        source = kStyle2, sent = 2;
        break;
    case 3:
        source = kStyle3, sent = 2;
        break;
    case 4:
        source = kStyle4, sent = 4;
        break;
    case 5:
        source = kStyle5, sent = 6;
        break;
    case 6:
        source = values;
        break;
    default:
        // Remaining styles carry no dash list: the caller's count goes on as it is, with a null
        // pointer in place of the values.
        return IMG_FORWARD(p, SetLineStyle, style, value, count, nullptr);
    }
    const size_t bytes = size_t(sent) * sizeof(float);
    // Even the fixed lists are copied, because the chain takes over the dashes and frees them; a
    // pointer to a static table could not be given back to job memory.
    auto* dashes = static_cast<float*>(IMG_CommandProcessor_AllocBuffer(p, bytes));
    if (dashes == nullptr) {
        NoBuffer(p, bytes, __LINE__);
        return -1;
    }
    if (bytes != 0) {
        std::memcpy(dashes, source, bytes);
    }
    return IMG_FORWARD(p, SetLineStyle, style, value, sent, dashes);
}

int IMG_CommandProcessor_DrawImageMask(IMG_CommandProcessor* p, IMG_ImageMaskDescriptor* record,
                                       void* maskData) {
    if (!Ready(p) || record == nullptr) {
        return -1;
    }
    // Smoothing is kept for a plain copy alone. The test uses the ROP last given to SetRopMode, or
    // the copy ROP set at creation.
    if (!IMG_CommandProcessor_IsCopyRop(p)) {
        StripSmoothing(record);
    }
    return IMG_FORWARD(p, DrawImageMask, record, maskData);
}

int IMG_CommandProcessor_DrawImage(IMG_CommandProcessor* p, IMG_ImageDescriptor* record,
                                   void* maskData, void* paletteData, void* imageData,
                                   const char* dataFileName) {
    if (!Ready(p) || record == nullptr) {
        return -1;
    }
    // The pixels come from memory or from a named file, and having both is refused before the
    // record is changed. Having neither is not refused here and goes on to the chain.
    if (imageData != nullptr && dataFileName != nullptr) {
        return -1;
    }
    // Same rule as for DrawImageMask, written out because this descriptor is another type: it
    // clears flag where the mask's descriptor clears reductionFlag.
    if (!IMG_CommandProcessor_IsCopyRop(p)) {
        record->smoothingFlagA = record->smoothingFlagB = 0;
        record->flag = 0;
        record->smoothingStrengthA = record->smoothingStrengthB = 0;
    }
    // The mask goes on with the image: the terminator draws the image inside
    // a clip built from it.
    return IMG_FORWARD(p, DrawImage, record, maskData, paletteData, imageData, dataFileName);
}
