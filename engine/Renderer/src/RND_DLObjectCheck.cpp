/*
 * Measures which part of a page the objects of its display list cover, as one inclusive box per
 * object tag, with -1 in all four sides for a tag that covers nothing. RND_DLObjectCheck_CheckPage
 * copies the page size into the check object, then decides from the mode and the page's flags
 * whether to do nothing, follow the lists, report the whole page or measure. Measuring goes line
 * by line through the object chains, takes each object's extent by its kind and merges it into the
 * box of its tag. The other functions read the stored page size, which is zero after creation, so
 * CheckPage has to set it before they are of use.
 */
#include "RND_DLObjectCheck.h"

#include <algorithm>

#include "SYS_Report.h"

const char* const RND_CHECK_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\Renderer\\src\\RND_DLObjectCheck";

namespace {

// The four bound arrays; a null one of the caller's is replaced by scratch.
struct Bounds {
    int32_t* minX;
    int32_t* minY;
    int32_t* maxX;
    int32_t* maxY;

    // The method is const because it changes the arrays pointed to, not the pointers. Index i must
    // be below RND_CHECK_BOUND_ENTRIES.
    void Set(int32_t i, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        minX[i] = x0;
        minY[i] = y0;
        maxX[i] = x1;
        maxY[i] = y1;
    }
    void SetAll(int32_t count, int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        for (int32_t i = 0; i < count; ++i) {
            Set(i, x0, y0, x1, y1);
        }
    }
};

// The list's objects are read only when the page carries a list.
const PM_DLLineTable* ListOf(const PM_DLPage* page) {
    // The null returned for a page with pageBufferFlag set is accepted further on: WalkLists
    // returns at once and PageBounds reports empty boxes.
    return page->pageBufferFlag == 0 ? page->lineTable : nullptr;
}

// Follows every line's object list to its end; nothing is computed.
void WalkLists(const RND_DLObjectCheck* check, const PM_DLLineTable* lines) {
    if (lines == nullptr || lines->objects == nullptr) {
        return;
    }
    for (int32_t y = 0; y < check->pageHeight; ++y) {
        for (const PM_DLObject* o = PM_DLObjectAt(lines->base, lines->objects[y]); o != nullptr;
             o = PM_DLObjectAt(lines->base, o->next)) {
        }
    }
}

// The columns and lines of a span-code object, decoded by the line loops'
// rules without changing the object: each code adds its new-line mark and
// moves x0 by its delta, as often as its repeat count says; 0x80 n adds n
// empty lines.
void SpanCodeExtent(const RND_DLObjectCheck* check, const PM_DLObject* object, int32_t* minX,
                    int32_t* maxX, int32_t* lines) {
    const auto* sc = reinterpret_cast<const PM_DLSpanCode*>(object);
    const uint8_t* code = PM_DLCodeBytes(object);
    const int32_t length = object->counter;
    // The object's own x0 and x1 are its first span, which is why the line count starts at 1
    // before any code is read.
    int32_t x0 = sc->x0;
    int32_t x1 = sc->x1;
    int32_t smallest = std::min(check->pageWidth, x0);
    int32_t largest = std::max(0, x1);
    int32_t count = 1;
    int32_t position = PM_DL_CODE_FIRST_STEP;
    while (position < length) {
        if (code[position] == PM_DL_CODE_SKIP) {
            // A skip code whose count byte would lie past the end stops the decoding, keeping what
            // was measured so far.
            if (position + 1 >= length) {
                break;
            }
            count += code[position + 1];
            position += 2;
            continue;
        }
        PM_DLCodeStep step;
        if (!PM_DLReadStep(code, position, length, &step)) {
            break; // a cut-off step ends the object
        }
        // The repeat count after the code: how often it applies in all.
        const int32_t after = position + step.size;
        int32_t times = 1;
        position = after;
        // A byte below 16 after a code is its repeat count, or the long-repeat mark with the count
        // in the next byte. If that next byte is missing, the code applies once and the position
        // passes the end, which ends the loop.
        if (after < length && code[after] < 16) {
            if (code[after] == PM_DL_CODE_LONG_REPEAT) {
                times = after + 1 < length ? code[after + 1] : 1;
                position = after + 2;
            } else {
                times = code[after];
                position = after + 1;
            }
        }
        // The count is the total number of applications, and 0 still applies the code once. From a
        // span 100..104, a code with mark 1, delta 2 and width 5 repeated 3 times gives x0 = 102,
        // 104, 106, so the extent is 100..110 over 4 lines.
        for (int32_t k = 0; k < std::max(times, 1); ++k) {
            count += step.mark;
            // x0 is held to 16 bits, so a sum of 65536 becomes 0. The result must match the line
            // loops' own stepping or the extent would be wrong.
            x0 = uint16_t(x0 + step.delta);
            x1 = x0 + step.width - 1;
            smallest = std::min(smallest, x0);
            largest = std::max(largest, x1);
        }
    }
    *minX = smallest;
    *maxX = largest;
    *lines = count;
}

} // namespace

RND_DLObjectCheck* RND_DLObjectCheck_Create(SYS_JobMemory* jobMemory) {
    auto* check = static_cast<RND_DLObjectCheck*>(SYS_Alloc(jobMemory, sizeof(RND_DLObjectCheck)));
    // The job memory is kept in the object because Destroy has to give the block back to the same
    // one.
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

// Fills the inclusive column range and the number of lines of one object without clipping them to
// the page. On an unknown kind the three outputs stay untouched, so callers must test the result
// before using them.
int RND_DLObjectCheck_ObjectExtent(const RND_DLObjectCheck* check, const PM_DLObject* object,
                                   int32_t* minX, int32_t* maxX, int32_t* lines) {
    const int32_t n = object->count;
    switch (object->flags & PM_DL_KIND_MASK) {
    case PM_DL_KIND_COLUMN: {
        const auto* c = reinterpret_cast<const PM_DLColumn*>(object);
        *minX = c->x0;
        *maxX = c->x1;
        *lines = n;
        return 0;
    }
    case PM_DL_KIND_EDGE_LINE: {
        const auto* e = reinterpret_cast<const PM_DLEdgeLine*>(object);
        const int32_t a = PM_DLIntegerPart(e->x);
        const int32_t b = PM_DLIntegerPart(PM_DLAdvanced(e->x, e->step, n));
        *minX = std::min(a, b);
        *maxX = std::max(a, b);
        *lines = n;
        return 0;
    }
    case PM_DL_KIND_TRAPEZOID_IN: {
        // The integer part of the right edge belongs to the span here, so nothing is subtracted
        // from it as it is for the rounded kind below.
        const auto* t = reinterpret_cast<const PM_DLTrapezoidObject*>(object);
        *minX = std::min(PM_DLIntegerPart(t->left),
                         PM_DLIntegerPart(PM_DLAdvanced(t->left, t->leftStep, n)));
        *maxX = std::max(PM_DLIntegerPart(t->right),
                         PM_DLIntegerPart(PM_DLAdvanced(t->right, t->rightStep, n)));
        *lines = n;
        return 0;
    }
    case PM_DL_KIND_TRAPEZOID: {
        // Each line covers R(left) .. R(right) - 1; the far edge is taken one
        // pixel further in, so the extent holds every line's span.
        const auto* t = reinterpret_cast<const PM_DLTrapezoidObject*>(object);
        *minX = std::min(PM_DLRounded(t->left),
                         PM_DLRounded(PM_DLAdvanced(t->left, t->leftStep, n)) - 1);
        *maxX = std::max(PM_DLRounded(t->right),
                         PM_DLRounded(PM_DLAdvanced(t->right, t->rightStep, n)) - 1);
        *lines = n;
        return 0;
    }
    case PM_DL_KIND_SPAN_CODE:
        SpanCodeExtent(check, object, minX, maxX, lines);
        return 0;
    default:
        return SYS_ReportFailure(RND_CHECK_MODULE, RND_CHECK_LINE_KIND);
    }
}

int RND_DLObjectCheck_PageBounds(const RND_DLObjectCheck* check, const PM_DLLineTable* lines,
                                 int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) {
    const int32_t width = check->pageWidth;
    const int32_t height = check->pageHeight;
    const Bounds b{minX, minY, maxX, maxY};
    // Minima start at the page size and maxima at -1, so the first object on the page replaces
    // them. The same values later mark a tag that nothing has changed.
    b.SetAll(RND_CHECK_BOUND_ENTRIES, width, height, -1, -1);
    int result = 0;
    for (int32_t y = 0; lines != nullptr && lines->objects != nullptr && y < height; ++y) {
        for (const PM_DLObject* o = PM_DLObjectAt(lines->base, lines->objects[y]); o != nullptr;
             o = PM_DLObjectAt(lines->base, o->next)) {
            int32_t x0 = 0;
            int32_t x1 = 0;
            int32_t n = 0;
            if (RND_DLObjectCheck_ObjectExtent(check, o, &x0, &x1, &n) != 0) {
                // An object of unknown kind makes the call return 1, but the loop still moves on
                // to the next one, so the boxes cover the objects that could be measured.
                result = 1;
                continue;
            }
            // The tag bits index the arrays directly, so RND_CHECK_BOUND_ENTRIES must exceed the
            // largest value of PM_DL_TAG_MASK.
            const int32_t t = int32_t(o->flags & PM_DL_TAG_MASK);
            minX[t] = std::min(minX[t], x0);
            minY[t] = std::min(minY[t], y);
            maxX[t] = std::max(maxX[t], x1);
            // An object is listed at its first line, so 10 lines from y = 5 end at 14. The sum is
            // not cut at the page's bottom.
            maxY[t] = std::max(maxY[t], y + n - 1);
        }
    }
    for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
        // One side still at its starting value empties the whole box. This also covers objects
        // that lie wholly to the right of the page, whose minX stays at the width.
        if (minX[i] == width || minY[i] == height || maxX[i] == -1 || maxY[i] == -1) {
            b.Set(i, -1, -1, -1, -1);
        }
    }
    return result;
}

int RND_DLObjectCheck_CheckPage(RND_DLObjectCheck* check, const PM_DLPage* page, int32_t mode,
                                int32_t boundsWanted, int32_t* minX, int32_t* minY, int32_t* maxX,
                                int32_t* maxY) {
    if (check == nullptr || page == nullptr) {
        return 1;
    }
    check->pageWidth = page->width;
    check->pageHeight = page->height;
    // Scratch arrays stand in for bounds the caller does not want, so the code below writes
    // without testing for null.
    int32_t scratch[4][RND_CHECK_BOUND_ENTRIES];
    const Bounds b{minX != nullptr ? minX : scratch[0], minY != nullptr ? minY : scratch[1],
                   maxX != nullptr ? maxX : scratch[2], maxY != nullptr ? maxY : scratch[3]};
    // Bounds are emptied before the mode is looked at, so the early returns and the unknown-mode
    // failures leave -1 rather than old values.
    b.SetAll(RND_CHECK_BOUND_ENTRIES, -1, -1, -1, -1);
    const bool rop = page->ropFlag != 0 || page->backgroundRopFlag != 0;
    const int32_t right = page->width - 1;
    const int32_t bottom = page->height - 1;
    if (boundsWanted == 0) {
        if (mode == RND_CHECK_MODE_RENDER) {
            return 0;
        }
        if (mode == RND_CHECK_MODE_WALK) {
            if (rop) {
                WalkLists(check, ListOf(page));
            }
            return 0;
        }
        return SYS_ReportFailure(RND_CHECK_MODULE, RND_CHECK_LINE_MODE);
    }
    // With fallback or a raster operation the measured boxes are not used: the first four entries
    // get the whole page, 0..799 across for a width of 800, and the others stay at -1.
    if (mode == RND_CHECK_MODE_RENDER) {
        if (page->fallbackFlag != 0 || rop) {
            b.SetAll(4, 0, 0, right, bottom);
            return 0;
        }
    } else if (mode == RND_CHECK_MODE_WALK) {
        // The raster operation is tested before the fallback flag, and the order matters: a page
        // with both has its lists walked and four entries set, while fallback alone sets all
        // entries.
        if (rop) {
            WalkLists(check, ListOf(page));
            b.SetAll(4, 0, 0, right, bottom);
            return 0;
        }
        if (page->fallbackFlag != 0) {
            b.SetAll(RND_CHECK_BOUND_ENTRIES, 0, 0, right, bottom);
            return 0;
        }
    } else {
        return SYS_ReportFailure(RND_CHECK_MODULE, RND_CHECK_LINE_BOUNDS_MODE);
    }
    return RND_DLObjectCheck_PageBounds(check, ListOf(page), b.minX, b.minY, b.maxX, b.maxY);
}
