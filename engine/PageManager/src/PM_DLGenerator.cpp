// The display-list generator: its life, its page and paint state, and the
// writers that place objects and code spans (see PM_Generator.h and
// PM_DLFormat.h). The primitives that call the writers are in
// PM_DLPrimitives.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PM_DLRasterManager.h"
#include "PM_Generator.h"
#include "PM_Rounding.h"
#include "PM_VBGenerator.h"
#include "RND_Renderer.h"
#include "SYS_Report.h"
#include "SYS_TempFile.h"
#include "vast/saturate.h"

const char* const PM_DLGEN_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_DLGenerator";

// The objects a run list starts while it is coded to be kept: where each
// begins in the current block's data and its first line. `broken` when a new
// block was started meanwhile (or there were more objects than recorded).
struct PM_DLRunRecorder {
    static constexpr int32_t kObjects = 32;
    int32_t count;
    bool broken;
    struct {
        int32_t offset;
        int32_t line;
    } objects[kObjects];
};

namespace {

// A run list coded once: its runs (the key, compared in full), the objects
// its spans gave (their bytes from the first object's start to the last
// one's end, as they lay in the block, with the list at `x`, `y`) and the
// span coder's state after its last span, relative to the list's position.
struct RunCode {
    size_t bytes; // the whole record
    const int16_t* runsAddress;
    uint32_t rowCount;
    uint32_t runTotal;
    uint32_t pairs; // runs in the rows' counts
    int32_t x;
    int32_t low; // coded spans' x range, relative to the list
    int32_t high;
    int32_t objectCount;
    int32_t codeBytes;
    int32_t previousY;
    int32_t previousX0;
    int32_t previousX1;
    int32_t lastDx;
    int32_t lastDy;
    int32_t lastWidth;
    int32_t repeat;
    // The list's stamp (0: none); a list of the same stamp at the same runs
    // address has the same counts and runs.
    uint64_t stamp;
    // Followed by the counts (uint16_t x rowCount), the runs (int16_t x 2 x
    // pairs), the objects (offset, relative line: int32_t x 2 x objectCount)
    // and the code bytes, each at a 4-byte boundary.
};

constexpr size_t Aligned4(size_t n) {
    return (n + 3) & ~size_t(3);
}
const uint16_t* RunCodeCounts(const RunCode* c) {
    return reinterpret_cast<const uint16_t*>(c + 1);
}
const int16_t* RunCodeRuns(const RunCode* c) {
    return reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(c + 1) +
                                            Aligned4(size_t(c->rowCount) * 2));
}
const int32_t* RunCodeObjects(const RunCode* c) {
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(RunCodeRuns(c)) +
                                            size_t(c->pairs) * 4);
}
const uint8_t* RunCodeBytes(const RunCode* c) {
    return reinterpret_cast<const uint8_t*>(RunCodeObjects(c) + 2 * c->objectCount);
}

} // namespace

// Kept run lists: a direct-mapped table by the run array's address, within a
// byte budget (all are dropped when a new one would pass it).
struct PM_DLRunCodes {
    static constexpr uint32_t kSlots = 1024;
    static constexpr size_t kBudget = size_t(1) << 20;
    static constexpr int32_t kLargest = 8192; // code bytes of one list
    RunCode* slots[kSlots];
    size_t bytes;
};

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_DLGEN_MODULE, line);
}

void ClearPaintState(PM_DLGenerator* g) {
    g->lineFlag = 0;
    g->ropKind = 0;
    g->ropCode = 0;
    g->paintKind = 0;
    g->currentImage = 0;
    g->currentPattern = 0;
    g->paintReference = 0;
    g->solidReference = 0;
}

void ClearBlockState(PM_DLGenerator* g) {
    g->firstBlock = nullptr;
    g->currentBlock = nullptr;
    g->dataStart = nullptr;
    g->capacity = 0;
    g->fill = 0;
    g->openObject = nullptr;
    g->repeat = 0;
}

void ResetMarks(PM_DLGenerator* g) {
    g->markMode = 0;
    g->marksUsed = 0;
    g->markLow = g->height;
    g->markHigh = -1;
}

bool LinesInPage(const PM_DLGenerator* g, int32_t y, int32_t lines) {
    return y >= 0 && lines >= 1 && int64_t(y) + lines <= g->page->height;
}

// Makes room for an object of `need` bytes in the current block.
int EnsureRoom(PM_DLGenerator* g, int32_t need) {
    if (g->currentBlock == nullptr || g->fill + need >= g->capacity) {
        if (PM_DLGenerator_NewBlock(g) != 0) {
            return Fail(PM_DLGEN_LINE_ROOM);
        }
    }
    return 0;
}

// Places an object of `size` bytes at the next 4-byte boundary of the current
// block (the first at data offset 4) and pushes it onto line y's list; the
// paint's line flag goes to every line it covers. Room was made by the
// caller.
PM_DLObject* Place(PM_DLGenerator* g, int32_t size, uint32_t kind, int32_t y, int32_t lines) {
    const int32_t start =
        g->fill < PM_DL_FIRST_OBJECT ? PM_DL_FIRST_OBJECT : (g->fill + 3) & ~int32_t(3);
    auto* object = reinterpret_cast<PM_DLObject*>(g->dataStart + start);
    uint32_t* head = &g->lineTable->objects[y];
    object->next = *head;
    *head = PM_DLOffsetOf(g->base, object);
    object->paint = g->paintReference;
    object->flags = PM_DLGenerator_ObjectFlags(g, kind, g->figure);
    object->counter = 0;
    object->count = 0;
    if (g->lineFlag != 0) {
        uint8_t* flags = g->lineTable->flags;
        for (int32_t i = 0; i < lines; ++i) {
            flags[y + i] |= g->lineFlag;
        }
    }
    g->fill = start + size;
    return object;
}

// Starts a span-code object holding the span as its first span.
void NewSpanObject(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    auto* object = reinterpret_cast<PM_DLSpanCode*>(
        Place(g, sizeof(PM_DLSpanCode), PM_DL_KIND_SPAN_CODE, y, 1));
    object->header.counter = PM_DL_CODE_FIRST_STEP;
    object->header.count = 0;
    object->x0 = uint16_t(x0);
    object->x1 = uint16_t(x1);
    g->openObject = &object->header;
    g->repeat = 0;
    if (PM_DLRunRecorder* r = g->recorder; r != nullptr) {
        if (r->count < PM_DLRunRecorder::kObjects) {
            r->objects[r->count] = {int32_t(reinterpret_cast<uint8_t*>(object) - g->dataStart), y};
            ++r->count;
        } else {
            r->broken = true;
        }
    }
}

// Appends a code byte to the open span-code object.
void Append(PM_DLGenerator* g, uint8_t byte) {
    PM_DLObject* o = g->openObject;
    PM_DLCodeBytes(o)[o->counter] = byte;
    ++o->counter;
    ++g->fill;
}

// Codes one step (dy 0 or 1) in the first form that holds it; false when no
// form does.
bool CodeStep(PM_DLGenerator* g, int32_t dx, int32_t dy, int32_t w) {
    if (dx >= -4 && dx <= 3 && w <= 7) {
        Append(g, uint8_t((w << 4) | (dy << 3) | (dx + 4)));
    } else if (dx >= -64 && dx <= 63 && w <= 63) {
        Append(g, uint8_t(0x80 + w));
        Append(g, uint8_t((dy << 7) | (dx + 64)));
    } else if (dx >= -16384 && dx <= 16383 && w <= 0x3FFF) {
        const int32_t v = dx + 0x4000;
        Append(g, uint8_t(0xC0 + (w >> 8)));
        Append(g, uint8_t(w & 0xFF));
        Append(g, uint8_t((dy << 7) | (v >> 8)));
        Append(g, uint8_t(v & 0xFF));
    } else {
        return false;
    }
    return true;
}

bool Fits(int32_t dx, int32_t w) {
    return dx >= -16384 && dx <= 16383 && w <= 0x3FFF;
}

// Places an object of `size` bytes covering `lines` lines from y, with its
// line count; null (with `result` set) when it cannot be placed.
PM_DLObject* PlaceLines(PM_DLGenerator* g, int32_t size, uint32_t kind, int32_t y, int32_t lines,
                        int* result) {
    if (!LinesInPage(g, y, lines)) {
        *result = Fail(PM_DLGEN_LINE_OFF_PAGE);
        return nullptr;
    }
    if (EnsureRoom(g, size) != 0) {
        *result = Fail(PM_DLGEN_LINE_WRITER);
        return nullptr;
    }
    PM_DLObject* object = Place(g, size, kind, y, lines);
    object->count = uint16_t(lines);
    return object;
}

// A trapezoid object of kind 0x20 or 0x30.
int AddTrapezoidObject(PM_DLGenerator* g, uint32_t kind, int32_t y, float left, float right,
                       float leftStep, float rightStep, int32_t lines) {
    if (lines < 1) {
        return 0;
    }
    int result = 0;
    auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(
        PlaceLines(g, sizeof(PM_DLTrapezoidObject), kind, y, lines, &result));
    if (t == nullptr) {
        return result;
    }
    // PM_DLFixed of the four values: two at a time in SSE2 lanes while every
    // product lies strictly inside the 32-bit range (where the conversion is
    // a plain truncation), one by one otherwise (NaN too).
    const __m128 v = _mm_set_ps(rightStep, leftStep, right, left);
    const __m128d scale = _mm_set1_pd(65536.0);
    const __m128d low = _mm_mul_pd(_mm_cvtps_pd(v), scale);
    const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale);
    const __m128d top = _mm_set1_pd(2147483648.0);
    const __m128d bottom = _mm_set1_pd(-2147483648.0);
    const __m128d within = _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(low, top), _mm_cmpgt_pd(low, bottom)),
                                      _mm_and_pd(_mm_cmplt_pd(high, top), _mm_cmpgt_pd(high, bottom)));
    if (_mm_movemask_pd(within) == 3) {
        alignas(16) int32_t fixed[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(fixed),
                        _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high)));
        t->left = fixed[0];
        t->right = fixed[1];
        t->leftStep = fixed[2];
        t->rightStep = fixed[3];
    } else {
        t->left = PM_DLFixed(left);
        t->right = PM_DLFixed(right);
        t->leftStep = PM_DLFixed(leftStep);
        t->rightStep = PM_DLFixed(rightStep);
    }
    PM_DLGenerator_CloseObject(g);
    return 0;
}

PM_DLGenerator* Context(PM_Generator* generator) {
    return static_cast<PM_DLGenerator*>(generator->context);
}

// Closes the page's background and target file pairs (deleting them).
void CloseFilePairs(PM_DLGenerator* g) {
    for (FILE** pair : {g->page->background, g->page->target}) {
        for (int i = 0; i < 2; ++i) {
            if (pair[i] != nullptr) {
                SYS_CloseFile(g->jobMemory, pair[i]);
                pair[i] = nullptr;
            }
        }
    }
}

// The raster-store records of the current image and pattern.
PM_DLImageRef* CurrentImage(const PM_DLGenerator* g) {
    return g->currentImage != 0 ? reinterpret_cast<PM_DLImageRef*>(g->base + g->currentImage)
                                : nullptr;
}
PM_DLPatternRef* CurrentPattern(const PM_DLGenerator* g) {
    return g->currentPattern != 0 ? reinterpret_cast<PM_DLPatternRef*>(g->base + g->currentPattern)
                                  : nullptr;
}

// The paint state a fallback carries over.
struct SavedPaint {
    uint8_t lineFlag;
    uint8_t ropKind;
    uint8_t ropCode;
    uint32_t paintKind;
    uint32_t paintReference;
    uint32_t solidReference;
};

// Marks the page failed: nothing of it is recorded or rendered any more and
// no record of the raster store is referred to.
void MarkPageFailed(PM_DLGenerator* g) {
    g->pageFailed = 1;
    ClearPaintState(g);
    ResetMarks(g);
    g->openObject = nullptr;
}

void FreeContext(SYS_JobMemory* m, PM_Generator* handle, PM_DLGenerator* g) {
    if (g != nullptr) {
        if (g->runCodes != nullptr) {
            for (RunCode*& c : g->runCodes->slots) {
                SYS_HeapFree(c);
            }
            SYS_HeapFree(g->runCodes);
        }
        PM_DLRasterManager_Destroy(g->rasterStore);
        PM_DLBlockPool_Destroy(g->blockPool);
        SYS_FreeFirstFit(m, g->marks);
        SYS_FreeFirstFit(m, g->markLists);
        if (g->lineTable != nullptr) {
            SYS_FreeFirstFit(m, g->lineTable->flags);
            SYS_FreeFirstFit(m, g->lineTable->objects);
        }
        SYS_FreeFirstFit(m, g->lineTable);
        SYS_FreeFirstFit(m, g->page);
        SYS_FreeFirstFit(m, g);
    }
    SYS_FreeFirstFit(m, handle);
}

} // namespace

int32_t PM_DLFixed(float value) {
    return vast::saturate_cast<int32_t>(double(value) * 65536.0);
}

uint32_t PM_DLGenerator_ObjectFlags(const PM_DLGenerator* g, uint32_t kind, uint32_t figure) {
    uint32_t flags = (g->paintKind & PM_DL_TAG_MASK) | kind | (figure & PM_DL_FIGURE_MASK);
    if (g->currentImage != 0 || g->currentPattern != 0) {
        flags |= PM_DL_RASTER_PAINT;
    }
    return flags;
}

void PM_DLGenerator_EndCurrentImage(PM_DLGenerator* g) {
    g->currentImage = 0;
    g->paintReference = g->currentPattern != 0 ? g->currentPattern : g->solidReference;
}

void PM_DLGenerator_CloseObject(PM_DLGenerator* g) {
    g->openObject = nullptr;
    g->repeat = 0;
}

// --- Life ------------------------------------------------------------------------

PM_Generator* PM_Generator_Create(SYS_JobMemory* jobMemory, RND_Renderer* renderer,
                                  ES_Distributor* edgeSinkSet, int32_t width, int32_t height,
                                  int32_t mode) {
    if (mode == PM_GENERATOR_PAGE_BUFFER) {
        return PM_VBGenerator_Create(jobMemory, renderer, width, height);
    }
    if (mode != PM_GENERATOR_DISPLAY_LIST || jobMemory == nullptr || renderer == nullptr ||
        width < 0 || height < 0) {
        return nullptr;
    }
    SYS_JobMemory* m = jobMemory;
    auto* handle = static_cast<PM_Generator*>(SYS_AllocFirstFit(m, sizeof(PM_Generator)));
    auto* g = static_cast<PM_DLGenerator*>(SYS_AllocFirstFit(m, sizeof(PM_DLGenerator)));
    if (handle == nullptr || g == nullptr) {
        FreeContext(m, handle, g);
        return nullptr;
    }
    *g = PM_DLGenerator{};
    handle->mode = PM_GENERATOR_DISPLAY_LIST;
    handle->context = g;
    const size_t lines = size_t(height);
    g->page = static_cast<PM_DLPage*>(SYS_AllocFirstFit(m, sizeof(PM_DLPage)));
    g->lineTable = static_cast<PM_DLLineTable*>(SYS_AllocFirstFit(m, sizeof(PM_DLLineTable)));
    if (g->lineTable != nullptr) {
        *g->lineTable = PM_DLLineTable{};
        g->lineTable->objects = static_cast<uint32_t*>(SYS_AllocFirstFit(m, lines * 4));
        g->lineTable->flags = static_cast<uint8_t*>(SYS_AllocFirstFit(m, lines));
    }
    g->markLists = static_cast<uint32_t*>(SYS_AllocFirstFit(m, lines * 4));
    g->marks = static_cast<PM_DLMark*>(SYS_AllocFirstFit(m, lines * sizeof(PM_DLMark)));
    g->jobMemory = m;
    g->blockPool = PM_DLBlockPool_Create(m, nullptr, 0, PM_DL_BLOCK_SIZE, PM_DL_BYTE_LIMIT);
    g->rasterStore = PM_DLRasterManager_Create(m, width, height);
    if (g->page == nullptr || g->lineTable == nullptr || g->lineTable->objects == nullptr ||
        g->lineTable->flags == nullptr || g->markLists == nullptr || g->marks == nullptr ||
        g->blockPool == nullptr || g->rasterStore == nullptr) {
        FreeContext(m, handle, g);
        return nullptr;
    }
    *g->page = PM_DLPage{};
    std::memset(g->lineTable->objects, 0, lines * 4);
    std::memset(g->lineTable->flags, 0, lines);
    std::memset(g->markLists, 0, lines * 4);
    g->renderer = renderer;
    g->edgeSinkSet = edgeSinkSet;
    g->width = width;
    g->height = height;
    g->base = reinterpret_cast<uint8_t*>(m->displayListPool);
    g->lineTable->base = g->base;
    std::memset(g->solidPatternData, 0xFF, sizeof(g->solidPatternData));
    g->solidPattern =
        PM_Pattern{0, 0, 8, 8, PM_PATTERN_KIND_TWO_LEVEL, 0, 0, g->solidPatternData, -1};
    ResetMarks(g);
    SYS_SetLowMemoryHandler(m, uint32_t(PM_DL_BYTE_LIMIT), PM_DLGenerator_OnLowMemory, handle);
    return handle;
}

int PM_Generator_Destroy(PM_Generator* generator) {
    if (PM_VBContext(generator) != nullptr) {
        return PM_VBGenerator_Destroy(generator);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    SYS_JobMemory* m = g->jobMemory;
    // The low-memory handler must not reach a freed generator.
    if (m->displayListPool != nullptr && m->displayListPool->handlerArgument == generator) {
        SYS_Pool_SetLowMemoryHandler(m->displayListPool, uint32_t(PM_DL_BYTE_LIMIT), nullptr,
                                     nullptr);
    }
    FreeContext(m, generator, g);
    return 0;
}

// --- Pages -----------------------------------------------------------------------

int PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t mode,
                           const void* parameter) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_StartPage(vb, width, height, mode, parameter);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    CloseFilePairs(g); // a page that did not end
    g->pageFailed = 0;
    g->pageActive = 0;
    g->imageRegistered = 0;
    // The per-line tables have `height` entries; list coordinates are 16-bit.
    if (width < 0 || height < 0 || width > g->width || height > g->height ||
        width > PM_DL_MAX_PAGE || height > PM_DL_MAX_PAGE) {
        *g->page = PM_DLPage{}; // an empty page: every primitive is off it
        ClearBlockState(g);
        return Fail(PM_DLGEN_LINE_PAGE_SIZE);
    }
    PM_DLPage* page = g->page;
    *page = PM_DLPage{};
    std::memset(g->lineTable->objects, 0, size_t(height) * 4);
    std::memset(g->lineTable->flags, 0, size_t(height));
    g->lineTable->imageFile = nullptr;
    ClearBlockState(g);
    ClearPaintState(g);
    page->width = width;
    page->height = height;
    if (mode != 0) {
        return Fail(PM_DLGEN_LINE_PAGE_MODE);
    }
    const int32_t colourType = parameter != nullptr ? *static_cast<const int32_t*>(parameter) : -1;
    if (colourType == 2 || colourType == 3) {
        page->colourForm = PM_DL_COLOUR_RGB;
    } else if (colourType == 4) {
        page->colourForm = PM_DL_COLOUR_CMYK;
    } else {
        return Fail(PM_DLGEN_LINE_COLOUR_TYPE);
    }
    ++g->pageCount;
    g->figure = 0;
    if (PM_DLRasterManager_StartPage(g->rasterStore, width, height) != 0) {
        return Fail(PM_DLGEN_LINE_RASTER_START);
    }
    ResetMarks(g);
    std::memset(g->markLists, 0, size_t(height) * 4);
    g->pageActive = 1;
    SYS_DebugPrint(nullptr, "PM : start page %2ld (w:%5ld x h:%5ld)\n", long(g->pageCount),
                   long(width), long(height));
    return 0;
}

int PM_Generator_FinishPage(PM_Generator* generator, PM_DLPage** page) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_FinishPage(vb, page);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    if (page == nullptr) {
        return Fail(PM_DLGEN_LINE_FINISH_ADDRESS);
    }
    if (g->pageFailed) {
        // A fallback render failed: there is no list to hand out.
        g->pageActive = 0;
        SYS_SuspendFirstFit(g->jobMemory);
        return Fail(PM_DLGEN_LINE_PAGE_FAILED);
    }
    if (PM_DLGenerator_FlushMarks(g) != 0) {
        return Fail(PM_DLGEN_LINE_FINISH_MARKS);
    }
    if (g->currentBlock != nullptr) {
        g->currentBlock->fill = g->fill;
    }
    g->pageActive = 0;
    PM_DLRasterManager_Finish(g->rasterStore, &g->lineTable->imageFile);
    g->page->lineTable = g->lineTable;
    g->page->target[0] = nullptr;
    g->page->target[1] = nullptr;
    *page = g->page;
    SYS_SuspendFirstFit(g->jobMemory);
    return 0;
}

int PM_Generator_EndPage(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndPage(vb);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    SYS_ResumeFirstFit(g->jobMemory);
    CloseFilePairs(g);
    g->pageActive = 0;
    g->imageRegistered = 0;
    ClearPaintState(g);
    PM_DLRasterManager_EndPage(g->rasterStore);
    g->lineTable->imageFile = nullptr;
    PM_DLBlockPool_Reset(g->blockPool);
    // The blocks are free again: nothing may write into them before the next
    // page starts.
    ClearBlockState(g);
    return 0;
}

// --- Paints ----------------------------------------------------------------------

int PM_Generator_StartPaint(PM_Generator* generator, uint32_t paintKind, uint32_t colour,
                            const PM_Pattern* pattern, uint32_t ropWord) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_StartPaint(vb, paintKind, colour, pattern, ropWord);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    if (g->pageFailed) {
        return Fail(PM_DLGEN_LINE_PAGE_FAILED);
    }
    ClearPaintState(g);
    if (paintKind > PM_PAINT_IMAGE) {
        return Fail(PM_DLGEN_LINE_PAINT_KIND);
    }
    if (g->figure + PM_DL_FIGURE_STEP == PM_DL_FIGURE_MASK) {
        SYS_DebugPrint(nullptr, "PM : Exec Fallback from [Overflow Number of DL Objects] \n");
        if (PM_DLGenerator_Fallback(g) != 0) {
            return Fail(PM_DLGEN_LINE_FIGURE_FALLBACK);
        }
        g->figure = 0;
    }
    g->figure += PM_DL_FIGURE_STEP;
    uint32_t kind = (ropWord >> 16) & 0xFF;
    uint32_t code = ropWord & 0xFF;
    if (kind == PM_ROP_KIND_R3 && (code >> 4) == (code & 0xF)) {
        // The result does not depend on the pattern: a binary operation.
        kind = PM_ROP_KIND_R2;
        code &= 0xF;
        pattern = nullptr;
    }
    g->ropKind = uint8_t(kind);
    g->ropCode = uint8_t(code);
    g->paintKind = paintKind;
    g->lineFlag = 0;
    if (kind == PM_ROP_KIND_R2 && pattern == nullptr) {
        uint8_t bytes[4] = {uint8_t(colour >> 24), uint8_t(colour >> 16), uint8_t(colour >> 8),
                            uint8_t(code)};
        if (g->page->colourForm == PM_DL_COLOUR_CMYK) {
            if (code != PM_R2_COPY) {
                return Fail(PM_DLGEN_LINE_CMYK_ROP);
            }
            bytes[3] = uint8_t(colour);
        }
        g->paintReference = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) |
                            (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
        g->solidReference = g->paintReference;
    } else {
        // A pattern (or a solid colour under a pattern-dependent ternary
        // operation, as the built-in 8 x 8 pattern) is kept by the raster
        // store; without room the list so far is rendered and the store asked
        // again.
        if (pattern == nullptr) {
            g->solidPattern.foreground = colour;
            pattern = &g->solidPattern;
        }
        PM_DLPatternRef* stored = nullptr;
        if (PM_DLRasterManager_StorePattern(g->rasterStore, pattern, &stored, uint8_t(code)) != 0) {
            return Fail(PM_DLGEN_LINE_PATTERN_STORE);
        }
        if (stored == nullptr) {
            SYS_DebugPrint(nullptr, "PM : Exec Fallback from [Lack of Heap Memory (Pattern)] \n");
            if (PM_DLGenerator_Fallback(g) != 0 ||
                PM_DLRasterManager_StorePattern(g->rasterStore, pattern, &stored, uint8_t(code)) !=
                    0 ||
                stored == nullptr) {
                return Fail(PM_DLGEN_LINE_PATTERN_STORE);
            }
        }
        g->currentPattern = PM_DLOffsetOf(g->base, stored);
        g->paintReference = g->currentPattern;
        if (stored->mode != PM_PATTERN_TWO_COLOUR) {
            g->page->patternFlag = 1;
            g->lineFlag |= PM_DL_LINE_PATTERN;
        }
    }
    if (kind == PM_ROP_KIND_R3 || code != PM_R2_COPY) {
        g->page->ropFlag = 1;
        g->lineFlag |= PM_DL_LINE_ROP;
    }
    return 0;
}

int PM_Generator_EndPaint(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_EndPaint(vb);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    PM_DLGenerator* g = Context(generator);
    if (g->pageFailed) {
        return Fail(PM_DLGEN_LINE_PAGE_FAILED);
    }
    if (PM_DLGenerator_FlushMarks(g) != 0) {
        ClearPaintState(g);
        return Fail(PM_DLGEN_LINE_END_PAINT);
    }
    ClearPaintState(g);
    return 0;
}

int PM_Generator_ForceFallback(PM_Generator* generator) {
    if (PM_VBGenerator* vb = PM_VBContext(generator)) {
        return PM_VBGenerator_ForceFallback(vb);
    }
    if (generator == nullptr || generator->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    SYS_DebugPrint(nullptr, "PM : Exec Fallback from [PM-IF] \n");
    return PM_DLGenerator_Fallback(Context(generator));
}

// --- Memory ------------------------------------------------------------------------

int PM_DLGenerator_Fallback(PM_DLGenerator* g) {
    if (g->pageFailed || !g->pageActive) {
        return Fail(PM_DLGEN_LINE_FALLBACK);
    }
    if (g->imageRegistered) {
        // The caller is writing the current image's pixels into its block:
        // the image cannot move now.
        return Fail(PM_DLGEN_LINE_FALLBACK_IMAGE);
    }
    SYS_JobMemory* m = g->jobMemory;
    PM_DLRasterManager* store = g->rasterStore;
    PM_DLPage* page = g->page;
    if (g->currentBlock != nullptr) {
        g->currentBlock->fill = g->fill;
    }
    const SavedPaint paint{g->lineFlag,  g->ropKind,        g->ropCode,
                           g->paintKind, g->paintReference, g->solidReference};
    // The current image (with its pattern) and a current pattern of its own
    // (the brush of a binary-operation paint that also draws an image) go to
    // temporary files: their records are freed with the list.
    PM_DLImageRef* image = CurrentImage(g);
    PM_DLPatternRef* pattern = CurrentPattern(g);
    const bool ownPattern = pattern != nullptr && (image == nullptr || image->pattern != pattern);
    if ((image != nullptr && PM_DLRasterManager_SaveImage(store, image) != 0) ||
        (ownPattern && PM_DLRasterManager_SavePattern(store, pattern) != 0)) {
        PM_DLRasterManager_DiscardSaved(store);
        return Fail(PM_DLGEN_LINE_FALLBACK_SAVE);
    }
    page->target[0] = SYS_CreateTempFile(m);
    page->target[1] = page->target[0] != nullptr ? SYS_CreateTempFile(m) : nullptr;
    if (page->target[1] == nullptr) {
        if (page->target[0] != nullptr) {
            SYS_CloseFile(m, page->target[0]);
            page->target[0] = nullptr;
        }
        PM_DLRasterManager_DiscardSaved(store);
        return Fail(PM_DLGEN_LINE_FALLBACK_FILES);
    }
    page->fallbackFlag = 1;
    PM_DLRasterManager_Finish(store, &g->lineTable->imageFile);
    page->lineTable = g->lineTable;
    if (RND_Renderer_Render(g->renderer, g->edgeSinkSet, page, nullptr, 0, nullptr) != 0) {
        for (FILE*& file : page->target) {
            SYS_CloseFile(m, file);
            file = nullptr;
        }
        PM_DLRasterManager_EndPage(store);
        g->lineTable->imageFile = nullptr;
        MarkPageFailed(g);
        return Fail(PM_DLGEN_LINE_FALLBACK_RENDER);
    }
    // The rendered pair becomes the background of the next render.
    for (int i = 0; i < 2; ++i) {
        if (page->background[i] != nullptr) {
            SYS_CloseFile(m, page->background[i]);
        }
        page->background[i] = page->target[i];
        page->target[i] = nullptr;
    }
    page->backgroundRopFlag = page->ropFlag;
    page->backgroundPatternFlag = page->patternFlag;
    page->ropFlag = 0;
    page->patternFlag = 0;
    g->figure = 0;
    // An empty list; marks not coded yet stay and go into it.
    std::memset(g->lineTable->objects, 0, size_t(page->height) * 4);
    std::memset(g->lineTable->flags, 0, size_t(page->height));
    ClearBlockState(g);
    PM_DLBlockPool_Reset(g->blockPool);
    g->currentImage = 0;
    g->currentPattern = 0;
    if (PM_DLRasterManager_Restart(store) != 0) {
        MarkPageFailed(g);
        return Fail(PM_DLGEN_LINE_FALLBACK_RESTART);
    }
    g->lineFlag = paint.lineFlag;
    g->ropKind = paint.ropKind;
    g->ropCode = paint.ropCode;
    g->paintKind = paint.paintKind;
    g->solidReference = paint.solidReference;
    g->paintReference = paint.paintReference;
    if (image != nullptr) {
        PM_DLImageRef* restored = nullptr;
        if (PM_DLRasterManager_RestoreImage(store, &restored) != 0) {
            MarkPageFailed(g);
            return Fail(PM_DLGEN_LINE_FALLBACK_RESTORE);
        }
        g->currentImage = PM_DLOffsetOf(g->base, restored);
        if (restored->pattern != nullptr) {
            g->currentPattern = PM_DLOffsetOf(g->base, restored->pattern);
        }
    }
    if (ownPattern) {
        PM_DLPatternRef* restored = nullptr;
        if (PM_DLRasterManager_RestorePattern(store, &restored) != 0) {
            MarkPageFailed(g);
            return Fail(PM_DLGEN_LINE_FALLBACK_RESTORE);
        }
        g->currentPattern = PM_DLOffsetOf(g->base, restored);
    }
    if (g->currentImage != 0) {
        g->paintReference = g->currentImage;
    } else if (g->currentPattern != 0) {
        g->paintReference = g->currentPattern;
    }
    if (g->lineFlag & PM_DL_LINE_ROP) {
        page->ropFlag = 1;
    }
    SYS_DebugPrint(nullptr, "PM : Fallback succeeded \n");
    return 0;
}

int PM_DLGenerator_OnLowMemory(void* generator) {
    auto* handle = static_cast<PM_Generator*>(generator);
    if (handle == nullptr || handle->mode != PM_GENERATOR_DISPLAY_LIST) {
        return 1;
    }
    const PM_DLGenerator* g = Context(handle);
    if (!g->pageActive || g->pageFailed) {
        return 1; // no list to render
    }
    SYS_DebugPrint(nullptr, "PM : Exec Fallback from [PM-IF] \n");
    return PM_DLGenerator_Fallback(Context(handle));
}

int PM_DLGenerator_NewBlock(PM_DLGenerator* g) {
    if (g->recorder != nullptr) {
        g->recorder->broken = true; // the list's objects are no longer in one block
    }
    PM_DLBlock* block = PM_DLBlockPool_Alloc(g->blockPool);
    if (block == nullptr) {
        SYS_DebugPrint(nullptr, "PM : Exec Fallback from [Lack of Heap Memory (DL)] \n");
        if (PM_DLGenerator_Fallback(g) != 0) {
            return Fail(PM_DLGEN_LINE_NEW_BLOCK);
        }
        block = PM_DLBlockPool_Alloc(g->blockPool);
        if (block == nullptr) {
            return Fail(PM_DLGEN_LINE_NEW_BLOCK);
        }
    }
    block->next = 0;
    block->previous = 0;
    block->fill = 0;
    block->reserved[0] = block->reserved[1] = block->reserved[2] = 0;
    if (g->firstBlock == nullptr) {
        g->firstBlock = block;
    } else {
        g->currentBlock->next = PM_DLOffsetOf(g->base, block);
        block->previous = PM_DLOffsetOf(g->base, g->currentBlock);
        g->currentBlock->fill = g->fill;
    }
    g->currentBlock = block;
    g->dataStart = block->data;
    g->capacity = PM_DL_BLOCK_CAPACITY;
    g->fill = 0;
    PM_DLGenerator_CloseObject(g);
    return 0;
}

// --- Writers -----------------------------------------------------------------------

namespace {

// AddSpan's body, inlined into the writers that hand spans on one by one.
inline __attribute__((always_inline)) int AddOneSpan(PM_DLGenerator* g, int32_t y, int32_t x0,
                                                     int32_t x1) {
    if (x1 < x0) {
        return 0;
    }
    if (!LinesInPage(g, y, 1)) {
        return Fail(PM_DLGEN_LINE_OFF_PAGE);
    }
    if (EnsureRoom(g, sizeof(PM_DLSpanCode)) != 0) {
        return Fail(PM_DLGEN_LINE_WRITER);
    }
    if (g->currentImage != 0) {
        g->paintReference = g->currentImage;
    } else if (g->currentPattern != 0) {
        g->paintReference = g->currentPattern;
    }
    g->lineTable->flags[y] |= g->lineFlag;
    PM_DLObject* o = g->openObject;
    const bool follows = y == g->previousY + 1 && x0 == g->previousX0 && x1 == g->previousX1;
    if (o == nullptr) {
        NewSpanObject(g, y, x0, x1);
    } else if ((o->flags & PM_DL_KIND_MASK) == PM_DL_KIND_COLUMN) {
        if (follows) {
            ++o->count;
        } else {
            NewSpanObject(g, y, x0, x1);
        }
    } else if (o->counter == PM_DL_CODE_FIRST_STEP && follows) {
        // Two equal spans on consecutive lines: a column.
        o->flags = PM_DLGenerator_ObjectFlags(g, PM_DL_KIND_COLUMN, g->figure);
        o->counter = 0;
        o->count = 2;
    } else {
        const int32_t dy = y - g->previousY;
        const int32_t dx = int32_t(uint16_t(x0)) - int32_t(uint16_t(g->previousX0));
        const int32_t w = x1 - x0 + 1;
        bool coded = false;
        if (g->repeat > 0 && dx == g->lastDx && dy == g->lastDy && w == g->lastWidth &&
            g->repeat < 255) {
            const int32_t r = ++g->repeat;
            uint8_t* code = PM_DLCodeBytes(o);
            if (r == 2) {
                Append(g, 2);
            } else if (r == 8) {
                code[o->counter - 1] = PM_DL_CODE_LONG_REPEAT;
                Append(g, 8);
            } else {
                code[o->counter - 1] = uint8_t(r);
            }
            coded = true;
        } else if (dy < 0) {
            // A span above the previous one: the rest of the paint is
            // collected per line and coded when it ends.
            if (!g->markMode) {
                ResetMarks(g);
                g->markMode = 1;
            }
            g->previousY = y;
            g->previousX0 = x0;
            g->previousX1 = x1;
            return PM_DLGenerator_MarkSpan(g, y, x0, x1);
        } else if (dy < 256 && Fits(dx, w)) {
            int32_t codedDy = dy;
            if (dy >= 2) {
                Append(g, PM_DL_CODE_SKIP);
                Append(g, uint8_t(dy - 1));
                codedDy = 1;
            }
            CodeStep(g, dx, codedDy, w);
            g->lastDx = dx;
            g->lastDy = codedDy;
            g->lastWidth = w;
            g->repeat = 1;
            coded = true;
        }
        if (!coded) {
            NewSpanObject(g, y, x0, x1);
        }
    }
    g->previousY = y;
    g->previousX0 = x0;
    g->previousX1 = x1;
    return 0;
}

inline __attribute__((always_inline)) int PutOneSpan(PM_DLGenerator* g, int32_t y, int32_t x0,
                                                     int32_t x1) {
    return g->markMode ? PM_DLGenerator_MarkSpan(g, y, x0, x1) : AddOneSpan(g, y, x0, x1);
}

} // namespace

int PM_DLGenerator_AddSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    return AddOneSpan(g, y, x0, x1);
}

int PM_DLGenerator_PutSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    return PutOneSpan(g, y, x0, x1);
}

namespace {

// MarkSpan's body, inlined into the span batch's loop.
inline __attribute__((always_inline)) int MarkOneSpan(PM_DLGenerator* g, int32_t y, int32_t x0,
                                                      int32_t x1) {
    const int32_t a = uint16_t(x0);
    const int32_t b = uint16_t(x1);
    if (b < a) {
        return 0;
    }
    if (!LinesInPage(g, y, 1)) {
        return Fail(PM_DLGEN_LINE_OFF_PAGE);
    }
    uint32_t head = g->markLists[y];
    if ((g->lineFlag & PM_DL_LINE_ROP) == 0 && head != 0) {
        PM_DLMark& m = g->marks[head - 1];
        if (a <= m.x1 + 1 && b >= m.x0 - 1) {
            m.x0 = uint16_t(a < m.x0 ? a : m.x0);
            m.x1 = uint16_t(b > m.x1 ? b : m.x1);
            return 0;
        }
    }
    if (g->marksUsed >= g->height) {
        if (PM_DLGenerator_FlushMarks(g) != 0) {
            return Fail(PM_DLGEN_LINE_MARK_FLUSH);
        }
        ResetMarks(g);
        g->markMode = 1;
        head = 0;
        if (g->height == 0) {
            return Fail(PM_DLGEN_LINE_MARK_FLUSH);
        }
    }
    const int32_t index = g->marksUsed++;
    g->marks[index] = PM_DLMark{head, uint16_t(a), uint16_t(b)};
    g->markLists[y] = uint32_t(index + 1);
    g->lineTable->flags[y] |= g->lineFlag;
    if (y < g->markLow) {
        g->markLow = y;
    }
    if (y > g->markHigh) {
        g->markHigh = y;
    }
    return 0;
}

} // namespace

namespace {

// The span coder's state held in locals for the loops that code many spans
// in a row. A span that continues the open span-code object by a step or a
// repeat is coded here, as AddOneSpan codes it; every other span (no open
// object or a column, an object still at its first span, a span above the
// previous one, a step no form holds, a block without room for another
// object, a line off the page, mark mode) goes to the general writer
// between Store and Load.
// The span coder's loops keep their state in scalar registers: GCC would
// otherwise pack the neighbouring position fields into one vector register
// and take each apart again per span.
#if defined(__GNUC__) && !defined(__clang__)
#define SPAN_CODER_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define SPAN_CODER_SCALAR
#endif

struct SpanRun {
    PM_DLGenerator* g;
    PM_DLObject* o; // null: the next span goes to the general writer
    uint8_t* code;  // the object's code bytes
    uint8_t* put;   // where the next byte goes: code + the object's counter
    uint8_t* end;   // put must stay below it for one more object in the block
    uint8_t* lineFlags;
    int32_t fill; // the block's fill when put was code + the counter at Load
    int32_t counter;
    int32_t height;
    int32_t previousY;
    int32_t previousX0;
    int32_t previousX1;
    int32_t lastDx;
    int32_t lastDy;
    int32_t lastWidth;
    int32_t repeat;
    uint8_t lineFlag;
    bool painted; // the paint reference has been brought up to date

    void Load() {
        o = g->openObject;
        if (o == nullptr || g->markMode || g->oneByOne ||
            (o->flags & PM_DL_KIND_MASK) == PM_DL_KIND_COLUMN ||
            o->counter == PM_DL_CODE_FIRST_STEP) {
            o = nullptr;
            return;
        }
        code = PM_DLCodeBytes(o);
        lineFlags = g->lineTable->flags;
        counter = o->counter;
        fill = g->fill;
        put = code + counter;
        // The block's fill and the code's counter grow together, byte by byte.
        end = put + (int64_t(g->capacity) - int32_t(sizeof(PM_DLSpanCode)) - fill);
        height = g->page->height > 0 ? g->page->height : 0;
        previousY = g->previousY;
        previousX0 = g->previousX0;
        previousX1 = g->previousX1;
        lastDx = g->lastDx;
        lastDy = g->lastDy;
        lastWidth = g->lastWidth;
        repeat = g->repeat;
        lineFlag = g->lineFlag;
        // Without an image or a pattern the paint reference has nothing to take.
        painted = g->currentImage == 0 && g->currentPattern == 0;
    }

    void Store() const {
        if (o == nullptr) {
            return;
        }
        const int32_t written = int32_t(put - (code + counter));
        o->counter = uint16_t(counter + written);
        g->fill = fill + written;
        g->previousY = previousY;
        g->previousX0 = previousX0;
        g->previousX1 = previousX1;
        g->lastDx = lastDx;
        g->lastDy = lastDy;
        g->lastWidth = lastWidth;
        g->repeat = repeat;
    }

    void Put(uint8_t byte) {
        *put++ = byte;
    }

    // Codes the span; false (nothing changed) when it is not this loop's.
    inline __attribute__((always_inline)) bool Code(int32_t y, int32_t x0, int32_t x1) {
        return o != nullptr && CodeOpen<true>(y, x0, x1);
    }

    // The most bytes one span's code takes: a skip and a 4-byte step.
    static constexpr int64_t kLongestCode = 6;

    // Code with an open object; kPaint: the paint reference may still be
    // out of date (it is brought up to date with the first span coded);
    // kOnPage: the caller knows the line lies on the page; kRoom: the caller
    // knows the block has room for kLongestCode more bytes.
    template <bool kPaint, bool kOnPage = false, bool kRoom = false>
    inline __attribute__((always_inline)) bool CodeOpen(int32_t y, int32_t x0, int32_t x1) {
        if (x1 < x0) {
            return true; // nothing to draw
        }
        if ((!kOnPage && uint32_t(y) >= uint32_t(height)) || (!kRoom && put >= end)) {
            return false;
        }
        const int32_t dy = y - previousY;
        const int32_t dx = int32_t(uint16_t(x0)) - int32_t(uint16_t(previousX0));
        const int32_t w = x1 - x0 + 1;
        if (repeat > 0 && dx == lastDx && dy == lastDy && w == lastWidth && repeat < 255) {
            const int32_t r = ++repeat;
            if (r == 2) {
                Put(2);
            } else if (r == 8) {
                put[-1] = PM_DL_CODE_LONG_REPEAT;
                Put(8);
            } else {
                put[-1] = uint8_t(r);
            }
        } else if (uint32_t(dy) < 256 && Fits(dx, w)) {
            int32_t codedDy = dy;
            if (dy >= 2) {
                Put(PM_DL_CODE_SKIP);
                Put(uint8_t(dy - 1));
                codedDy = 1;
            }
            if (dx >= -4 && dx <= 3 && w <= 7) {
                Put(uint8_t((w << 4) | (codedDy << 3) | (dx + 4)));
            } else if (dx >= -64 && dx <= 63 && w <= 63) {
                Put(uint8_t(0x80 + w));
                Put(uint8_t((codedDy << 7) | (dx + 64)));
            } else {
                const int32_t v = dx + 0x4000;
                Put(uint8_t(0xC0 + (w >> 8)));
                Put(uint8_t(w & 0xFF));
                Put(uint8_t((codedDy << 7) | (v >> 8)));
                Put(uint8_t(v & 0xFF));
            }
            lastDx = dx;
            lastDy = codedDy;
            lastWidth = w;
            repeat = 1;
        } else {
            return false;
        }
        if (kPaint && !painted) {
            if (g->currentImage != 0) {
                g->paintReference = g->currentImage;
            } else if (g->currentPattern != 0) {
                g->paintReference = g->currentPattern;
            }
            painted = true;
        }
        lineFlags[y] |= lineFlag;
        previousY = y;
        previousX0 = x0;
        previousX1 = x1;
        return true;
    }
};

// Codes spans from the batch's start while they continue the open object;
// returns how many were taken. Its own function, so that the coder's state
// is all the loop holds.
__attribute__((noinline)) SPAN_CODER_SCALAR int32_t CodeSpans(PM_DLGenerator* g, const PM_Span* spans,
                                                               int32_t count) {
    SpanRun run{};
    run.g = g;
    run.Load();
    if (run.o == nullptr) {
        return 0;
    }
    const PM_Span* s = spans;
    const PM_Span* const end = spans + count;
    for (; !run.painted && s < end && run.CodeOpen<true>(s->y, s->x0, s->x1); ++s) {
    }
    if (run.painted) {
        for (; s < end && run.CodeOpen<false>(s->y, s->x0, s->x1); ++s) {
        }
    }
    run.Store();
    return int32_t(s - spans);
}

} // namespace

namespace {

// The generator's mark state in locals for a loop of marks: made from the
// generator, Put marks one span of a row on the page with room left, Store
// gives it back (before any call that reads or changes it).
struct MarkState {
    PM_DLMark* const marks;
    uint32_t* const lists;
    uint8_t* const flags;
    const uint8_t lineFlag;
    const bool merge;
    const uint32_t height;
    const int32_t capacity;
    int32_t used;
    int32_t low;
    int32_t high;

    [[gnu::always_inline]] explicit MarkState(const PM_DLGenerator* g)
        : marks(g->marks), lists(g->markLists), flags(g->lineTable->flags),
          lineFlag(g->lineFlag), merge((g->lineFlag & PM_DL_LINE_ROP) == 0),
          height(uint32_t(std::max(g->page->height, 0))), capacity(g->height), used(g->marksUsed),
          low(g->markLow), high(g->markHigh) {}
    [[gnu::always_inline]] void Store(PM_DLGenerator* g) const {
        g->marksUsed = used;
        g->markLow = low;
        g->markHigh = high;
    }
    // Whether row y may be marked here: on the page, with a mark to spare.
    [[gnu::always_inline]] bool Fits(int32_t y) const {
        return uint32_t(y) < height && used < capacity;
    }
    // Columns a <= b of row y: joined to the row's newest mark when they
    // touch or overlap it (not on ROP lines), else a new mark at its head.
    [[gnu::always_inline]] void Put(int32_t y, int32_t a, int32_t b) {
        const uint32_t head = lists[y];
        if (merge && head != 0) {
            PM_DLMark& m = marks[head - 1];
            if (a <= m.x1 + 1 && b >= m.x0 - 1) {
                m.x0 = uint16_t(a < m.x0 ? a : m.x0);
                m.x1 = uint16_t(b > m.x1 ? b : m.x1);
                return;
            }
        }
        marks[used] = PM_DLMark{head, uint16_t(a), uint16_t(b)};
        lists[y] = uint32_t(++used);
        flags[y] |= lineFlag;
        low = y < low ? y : low;
        high = y > high ? y : high;
    }
};

// Marks spans as MarkOneSpan does, the mark state held in locals; a span off
// the page, or one that needs a flush first, goes through MarkOneSpan.
__attribute__((noinline)) SPAN_CODER_SCALAR int MarkSpans(PM_DLGenerator* g, const PM_Span* s,
                                                          int32_t count) {
    const PM_Span* const end = s + count;
    while (s < end) {
        MarkState st(g);
        for (; s < end; ++s) {
            const int32_t a = uint16_t(s->x0);
            const int32_t b = uint16_t(s->x1);
            if (b < a) {
                continue;
            }
            if (!st.Fits(s->y)) {
                break;
            }
            st.Put(s->y, a, b);
        }
        st.Store(g);
        if (s == end) {
            break;
        }
        if (const int r = MarkOneSpan(g, s->y, s->x0, s->x1); r != 0) {
            return r;
        }
        ++s;
    }
    return 0;
}

} // namespace

namespace {

// Rows y .. last of PM_DLGenerator_PutCentreRows in mark mode, each marked
// as MarkSpans marks the span the row gives, the mark state held in locals; a
// row off the page, or one that needs a flush first, goes through MarkOneSpan.
// kPlain: the rows lie on the page and the clip's columns in the 16-bit range.
template <bool kPlain>
__attribute__((noinline)) SPAN_CODER_SCALAR int MarkCentreRows(PM_DLGenerator* g, int32_t y,
                                                               int32_t last, __m128d edges,
                                                               __m128d steps, int32_t x0,
                                                               int32_t x1) {
    // Rows on the page whose clipped columns are never negative, with a mark
    // to spare for each: every row's span is its columns as they stand, and
    // no row needs a check of its line or a flush.
    if (kPlain && x0 >= 0 && int64_t(last) - y < int64_t(g->height) - g->marksUsed) {
        MarkState st(g);
        for (; y <= last; ++y) {
            int32_t a, b;
            PM_CentreColumns(edges, &a, &b);
            edges = _mm_add_pd(edges, steps);
            a = a > x0 ? a : x0;
            b = b < x1 ? b : x1;
            if (b >= a) {
                st.Put(y, a, b);
            }
        }
        st.Store(g);
        return 0;
    }
    while (y <= last) {
        MarkState st(g);
        // The row's span as a PM_Span holds it (0 when the row has none).
        int32_t sy = 0, sa = 0, sb = 0;
        bool stopped = false;
        for (; y <= last; ++y) {
            int32_t a, b;
            PM_CentreColumns(edges, &a, &b);
            edges = _mm_add_pd(edges, steps);
            if (b < a || b < x0 || a > x1) {
                continue;
            }
            sy = int16_t(y);
            sa = int16_t(a > x0 ? a : x0);
            sb = int16_t(b < x1 ? b : x1);
            const int32_t ma = uint16_t(sa);
            const int32_t mb = uint16_t(sb);
            if (mb < ma) {
                continue;
            }
            if (!st.Fits(sy)) {
                stopped = true;
                break;
            }
            st.Put(sy, ma, mb);
        }
        st.Store(g);
        if (!stopped) {
            break;
        }
        if (const int r = MarkOneSpan(g, sy, sa, sb); r != 0) {
            return r;
        }
        ++y;
    }
    return 0;
}

} // namespace

namespace {

// PM_DLGenerator_PutCentreRows; kPlain: every row lies on the page and the
// clip's columns lie in the 16-bit range, so a row's values are what a
// PM_Span would hold without narrowing and its line needs no page check.
template <bool kPlain>
SPAN_CODER_SCALAR int CentreRowsOf(PM_DLGenerator* g, const PM_CentreRows* rows) {
    __m128d edges = _mm_set_pd(rows->right, rows->left);
    const __m128d steps = _mm_set_pd(rows->rightStep, rows->leftStep);
    const int32_t x0 = rows->x0;
    const int32_t x1 = rows->x1;
    const int32_t last = rows->last;
    SpanRun run{};
    run.g = g;
    run.Load();
    int32_t y = rows->y;
    while (y <= last) {
        // The values a PM_Span of the row would hold.
        int32_t sy, sa, sb;
        if (kPlain && run.o != nullptr && run.painted && run.end - run.put >= run.kLongestCode) {
            // As many rows as the block has room for their longest codes,
            // coded while they continue the object, without a check of
            // their line or the room (a row's span: its columns clipped).
            const int64_t room = (run.end - run.put) / run.kLongestCode;
            const int32_t stop = int32_t(std::min<int64_t>(last, int64_t(y) + room - 1));
            bool coded = true;
            for (; y <= stop; ++y) {
                int32_t a, b;
                PM_CentreColumns(edges, &a, &b);
                edges = _mm_add_pd(edges, steps);
                sa = a > x0 ? a : x0;
                sb = b < x1 ? b : x1;
                if (sb >= sa && !run.CodeOpen<false, true, true>(y, sa, sb)) {
                    coded = false;
                    break;
                }
            }
            if (coded) {
                continue;
            }
            sy = y;
        } else {
            int32_t a, b;
            PM_CentreColumns(edges, &a, &b);
            edges = _mm_add_pd(edges, steps);
            if (b < a || b < x0 || a > x1) {
                ++y;
                continue;
            }
            sy = kPlain ? y : int16_t(y);
            sa = kPlain ? (a > x0 ? a : x0) : int16_t(a > x0 ? a : x0);
            sb = kPlain ? (b < x1 ? b : x1) : int16_t(b < x1 ? b : x1);
            if (run.o != nullptr && run.CodeOpen<true, kPlain>(sy, sa, sb)) {
                ++y;
                continue;
            }
        }
        // As PutSpans: the open object's state back, the span through the
        // one-span writer (or marked), the state taken up again.
        run.Store();
        if (const int r = PutOneSpan(g, sy, sa, sb); r != 0) {
            return r;
        }
        if (g->markMode && !g->oneByOne) {
            // Mark mode lasts to the paint's end: the rows left are marked
            // a batch at a time.
            return MarkCentreRows<kPlain>(g, y + 1, last, edges, steps, x0, x1);
        }
        run.Load();
        ++y;
    }
    run.Store();
    return 0;
}

} // namespace

int PM_DLGenerator_PutCentreRows(PM_DLGenerator* g, const PM_CentreRows* rows) {
    const bool plain = g->page != nullptr && rows->y >= 0 && rows->last < g->page->height &&
                       g->page->height <= PM_DL_MAX_PAGE && rows->x0 >= INT16_MIN &&
                       rows->x1 <= INT16_MAX;
    return plain ? CentreRowsOf<true>(g, rows) : CentreRowsOf<false>(g, rows);
}

int PM_DLGenerator_PutSpans(PM_DLGenerator* g, const PM_Span* spans, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        i += CodeSpans(g, spans + i, count - i);
        if (i == count) {
            break;
        }
        if (g->markMode) {
            // The rest of the batch is marked (mark mode lasts to the
            // paint's end).
            if (!g->oneByOne) {
                return MarkSpans(g, spans + i, count - i);
            }
            for (; i < count; ++i) {
                if (const int r = MarkOneSpan(g, spans[i].y, spans[i].x0, spans[i].x1); r != 0) {
                    return r;
                }
            }
            return 0;
        }
        if (const int r = AddOneSpan(g, spans[i].y, spans[i].x0, spans[i].x1); r != 0) {
            return r;
        }
    }
    return 0;
}

namespace {

int PutRunsOneByOne(PM_DLGenerator* g, const PM_RunList* runs) {
    const int16_t* run = runs->runs;
    for (int32_t j = 0; j < runs->rowCount; ++j) {
        const int32_t y = runs->y + j;
        for (uint32_t k = 0; k < runs->runsPerRow[j]; ++k, run += 2) {
            if (const int r = PutOneSpan(g, y, runs->x + run[0], runs->x + run[1]); r != 0) {
                return r;
            }
        }
    }
    return 0;
}

// Whether the list's coding depends on nothing but its runs: a fresh object
// is started by its first span, every span goes to the list (not to mark
// mode), no line flag is set, a block is current and every row lies in the
// page. Spans of one list never go upwards, so mark mode cannot start
// inside it.
bool RunCodeApplies(const PM_DLGenerator* g, const PM_RunList* runs) {
    return g->markMode == 0 && g->openObject == nullptr && g->lineFlag == 0 &&
           g->currentBlock != nullptr && runs->y >= 0 &&
           int64_t(runs->y) + runs->rowCount <= g->page->height;
}

uint32_t RunCodeSlot(const PM_RunList* runs) {
    const auto a = uint64_t(reinterpret_cast<uintptr_t>(runs->runs));
    const uint64_t h = ((a >> 1) ^ (uint64_t(runs->rowCount) << 20) ^ runs->runTotal) *
                       0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 54) & (PM_DLRunCodes::kSlots - 1);
}

// A stamped list matches a code of its stamp without comparing; one that
// matches by comparison lends the code its stamp.
bool RunCodeMatches(RunCode* c, const PM_RunList* runs) {
    if (c->runsAddress != runs->runs || c->rowCount != runs->rowCount ||
        c->runTotal != runs->runTotal) {
        return false;
    }
    if (runs->stamp != 0 && c->stamp == runs->stamp) {
        return true;
    }
    if (std::memcmp(RunCodeCounts(c), runs->runsPerRow, size_t(c->rowCount) * 2) != 0 ||
        std::memcmp(RunCodeRuns(c), runs->runs, size_t(c->pairs) * 4) != 0) {
        return false;
    }
    c->stamp = runs->stamp;
    return true;
}

// Places a kept list's objects at the list's position, as its spans would;
// false (nothing written) when the list's x range leaves the coder's 16-bit
// reach there or its objects would not all stay in the current block, where
// every span asks room for a whole object.
bool ReplayRunCode(PM_DLGenerator* g, const RunCode* c, const PM_RunList* runs) {
    const int32_t x = runs->x;
    if (int64_t(x) + c->low < 0 || int64_t(x) + c->high > 0xFFFF) {
        return false;
    }
    const int32_t fill = g->fill;
    const int32_t start =
        fill < PM_DL_FIRST_OBJECT ? PM_DL_FIRST_OBJECT : (fill + 3) & ~int32_t(3);
    if (start + c->codeBytes + int32_t(sizeof(PM_DLSpanCode)) >= g->capacity) {
        return false;
    }
    if (g->currentImage != 0) {
        g->paintReference = g->currentImage;
    } else if (g->currentPattern != 0) {
        g->paintReference = g->currentPattern;
    }
    uint8_t* at = g->dataStart + start;
    std::memcpy(at, RunCodeBytes(c), size_t(c->codeBytes));
    const uint32_t paint = g->paintReference;
    const uint32_t spanFlags = PM_DLGenerator_ObjectFlags(g, PM_DL_KIND_SPAN_CODE, g->figure);
    const uint32_t columnFlags = PM_DLGenerator_ObjectFlags(g, PM_DL_KIND_COLUMN, g->figure);
    const auto shift = uint16_t(uint32_t(x - c->x));
    uint32_t* heads = g->lineTable->objects;
    const int32_t* objects = RunCodeObjects(c);
    PM_DLObject* o = nullptr;
    for (int32_t i = 0; i < c->objectCount; ++i) {
        auto* s = reinterpret_cast<PM_DLSpanCode*>(at + objects[2 * i]);
        o = &s->header;
        uint32_t* head = &heads[runs->y + objects[2 * i + 1]];
        o->next = *head;
        *head = PM_DLOffsetOf(g->base, o);
        o->paint = paint;
        o->flags = (o->flags & PM_DL_KIND_MASK) == PM_DL_KIND_COLUMN ? columnFlags : spanFlags;
        s->x0 = uint16_t(s->x0 + shift);
        s->x1 = uint16_t(s->x1 + shift);
    }
    g->fill = start + c->codeBytes;
    g->openObject = o;
    g->previousY = runs->y + c->previousY;
    g->previousX0 = x + c->previousX0;
    g->previousX1 = x + c->previousX1;
    g->repeat = c->repeat;
    if (c->repeat > 0) { // a step of the list's own
        g->lastDx = c->lastDx;
        g->lastDy = c->lastDy;
        g->lastWidth = c->lastWidth;
    }
    return true;
}

// Keeps what coding the list gave (its objects `recorded` in the current
// block from `start` to the fill); nothing when it is too large or its x
// range left the coder's 16-bit reach.
void KeepRunCode(PM_DLGenerator* g, const PM_RunList* runs, const PM_DLRunRecorder& recorded,
                 uint32_t slot) {
    const int32_t start = recorded.objects[0].offset;
    const int32_t codeBytes = g->fill - start;
    if (codeBytes <= 0 || codeBytes > PM_DLRunCodes::kLargest) {
        return;
    }
    uint32_t pairs = 0;
    for (uint32_t j = 0; j < runs->rowCount; ++j) {
        pairs += runs->runsPerRow[j];
    }
    int32_t low = INT32_MAX;
    int32_t high = INT32_MIN;
    for (uint32_t k = 0; k < pairs; ++k) {
        const int32_t a = runs->runs[2 * k];
        const int32_t b = runs->runs[2 * k + 1];
        if (b >= a) {
            low = a < low ? a : low;
            high = b > high ? b : high;
        }
    }
    if (low > high || int64_t(runs->x) + low < 0 || int64_t(runs->x) + high > 0xFFFF) {
        return;
    }
    const size_t bytes = sizeof(RunCode) + Aligned4(size_t(runs->rowCount) * 2) +
                         size_t(pairs) * 4 + size_t(recorded.count) * 8 + size_t(codeBytes);
    PM_DLRunCodes* codes = g->runCodes;
    if (codes == nullptr) {
        codes = static_cast<PM_DLRunCodes*>(SYS_HeapAlloc(sizeof(PM_DLRunCodes)));
        if (codes == nullptr) {
            return;
        }
        *codes = PM_DLRunCodes{};
        g->runCodes = codes;
    }
    if (codes->bytes + bytes > PM_DLRunCodes::kBudget) {
        for (RunCode*& c : codes->slots) {
            SYS_HeapFree(c);
            c = nullptr;
        }
        codes->bytes = 0;
    }
    auto* c = static_cast<RunCode*>(SYS_HeapAlloc(bytes));
    if (c == nullptr) {
        return;
    }
    *c = RunCode{bytes,           runs->runs, runs->rowCount,   runs->runTotal,
                 pairs,           runs->x,    low,              high,
                 recorded.count,  codeBytes,  g->previousY - runs->y,
                 g->previousX0 - runs->x,     g->previousX1 - runs->x,
                 g->lastDx,       g->lastDy,  g->lastWidth,     g->repeat,
                 runs->stamp};
    std::memcpy(const_cast<uint16_t*>(RunCodeCounts(c)), runs->runsPerRow,
                size_t(runs->rowCount) * 2);
    std::memcpy(const_cast<int16_t*>(RunCodeRuns(c)), runs->runs, size_t(pairs) * 4);
    auto* objects = const_cast<int32_t*>(RunCodeObjects(c));
    for (int32_t i = 0; i < recorded.count; ++i) {
        objects[2 * i] = recorded.objects[i].offset - start;
        objects[2 * i + 1] = recorded.objects[i].line - runs->y;
    }
    std::memcpy(const_cast<uint8_t*>(RunCodeBytes(c)), g->dataStart + start, size_t(codeBytes));
    if (RunCode* old = codes->slots[slot]; old != nullptr) {
        codes->bytes -= old->bytes;
        SYS_HeapFree(old);
    }
    codes->slots[slot] = c;
    codes->bytes += bytes;
}

} // namespace

int PM_DLGenerator_PutRuns(PM_DLGenerator* g, const PM_RunList* runs) {
    if (!RunCodeApplies(g, runs)) {
        return PutRunsOneByOne(g, runs);
    }
    const uint32_t slot = RunCodeSlot(runs);
    if (g->runCodes != nullptr) {
        if (RunCode* c = g->runCodes->slots[slot];
            c != nullptr && RunCodeMatches(c, runs) && ReplayRunCode(g, c, runs)) {
            return 0;
        }
    }
    PM_DLRunRecorder recorded{};
    g->recorder = &recorded;
    const int r = PutRunsOneByOne(g, runs);
    g->recorder = nullptr;
    if (r == 0 && !recorded.broken && recorded.count > 0) {
        KeepRunCode(g, runs, recorded, slot);
    }
    return r;
}

int PM_DLGenerator_MarkSpan(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1) {
    return MarkOneSpan(g, y, x0, x1);
}

SPAN_CODER_SCALAR int PM_DLGenerator_FlushMarks(PM_DLGenerator* g) {
    PM_DLGenerator_CloseObject(g);
    if (g->markMode) {
        // Leave mark mode first: the spans below go to the list.
        g->markMode = 0;
        SpanRun run{};
        run.g = g;
        run.Load();
        uint32_t* lists = g->markLists;
        const PM_DLMark* marks = g->marks;
        const int32_t high = g->markHigh;
        // Codes line y's marks; false when one fails (it and the rest stay).
        const auto line = [&](int32_t y) __attribute__((always_inline)) {
            for (uint32_t i = lists[y]; i != 0;) {
                const PM_DLMark m = marks[i - 1];
                // Marks lie on the page.
                if (run.o == nullptr || !run.CodeOpen<true, true>(y, m.x0, m.x1)) {
                    run.Store();
                    if (PM_DLGenerator_AddSpan(g, y, m.x0, m.x1) != 0) {
                        // The marks not coded yet stay for another flush.
                        lists[y] = i;
                        g->markLow = y;
                        g->markMode = 1;
                        return false;
                    }
                    run.Load();
                }
                i = m.next;
            }
            lists[y] = 0;
            return true;
        };
        int32_t y = g->markLow;
        // Thirty-two lines at a time (their heads in eight SSE2 registers
        // ORed together), skipped together when none holds a mark; where one
        // does, their groups of eight below.
        for (; y + 31 <= high; y += 32) {
            const auto* at = reinterpret_cast<const __m128i*>(lists + y);
            const __m128i any = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                             _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3))),
                _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at + 4), _mm_loadu_si128(at + 5)),
                             _mm_or_si128(_mm_loadu_si128(at + 6), _mm_loadu_si128(at + 7))));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) {
                continue;
            }
            for (int32_t e = y; e < y + 32; e += 8) {
                const __m128i eight =
                    _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lists + e)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(lists + e + 4)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(eight, _mm_setzero_si128())) == 0xFFFF) {
                    continue;
                }
                for (int32_t k = 0; k < 8; ++k) {
                    if (lists[e + k] != 0 && !line(e + k)) {
                        return Fail(PM_DLGEN_LINE_MARK_FLUSH);
                    }
                }
            }
        }
        // Eight lines at a time, skipped together when none holds a mark.
        for (; y + 7 <= high; y += 8) {
            uint64_t heads[4];
            std::memcpy(heads, lists + y, sizeof heads);
            if ((heads[0] | heads[1] | heads[2] | heads[3]) == 0) {
                continue;
            }
            for (int32_t k = 0; k < 8; ++k) {
                if (lists[y + k] != 0 && !line(y + k)) {
                    return Fail(PM_DLGEN_LINE_MARK_FLUSH);
                }
            }
        }
        for (; y <= high; ++y) {
            if (lists[y] != 0 && !line(y)) {
                return Fail(PM_DLGEN_LINE_MARK_FLUSH);
            }
        }
        run.Store();
        ResetMarks(g);
    }
    PM_DLGenerator_CloseObject(g);
    return 0;
}

int PM_DLGenerator_AddBox(PM_DLGenerator* g, int32_t y, int32_t x0, int32_t x1, int32_t lines) {
    if (lines < 1) {
        return 0;
    }
    if (!LinesInPage(g, y, lines)) {
        return Fail(PM_DLGEN_LINE_OFF_PAGE);
    }
    PM_DLObject* head = PM_DLObjectAt(g->base, g->lineTable->objects[y]);
    if ((g->lineFlag & PM_DL_LINE_ROP) == 0 && head != nullptr) {
        const uint32_t flags = PM_DLGenerator_ObjectFlags(g, PM_DL_KIND_COLUMN, g->figure);
        const uint32_t headFigure = head->flags & PM_DL_FIGURE_MASK;
        auto* column = reinterpret_cast<PM_DLColumn*>(head);
        const int32_t a = uint16_t(x0);
        const int32_t b = uint16_t(x1);
        if ((head->flags & 0xFF) == (flags & 0xFF) && head->paint == g->paintReference &&
            (headFigure == g->figure || headFigure + PM_DL_FIGURE_STEP == g->figure) &&
            head->count == lines && a <= column->x1 + 1 && b >= column->x0 - 1) {
            column->x0 = uint16_t(a < column->x0 ? a : column->x0);
            column->x1 = uint16_t(b > column->x1 ? b : column->x1);
            head->flags = flags;
            PM_DLGenerator_CloseObject(g);
            return 0;
        }
    }
    if (lines == 1) {
        return PM_DLGenerator_PutSpan(g, y, x0, x1);
    }
    int result = 0;
    auto* column = reinterpret_cast<PM_DLColumn*>(
        PlaceLines(g, sizeof(PM_DLColumn), PM_DL_KIND_COLUMN, y, lines, &result));
    if (column == nullptr) {
        return result;
    }
    column->x0 = uint16_t(x0);
    column->x1 = uint16_t(x1);
    PM_DLGenerator_CloseObject(g);
    return 0;
}

int PM_DLGenerator_AddLine(PM_DLGenerator* g, int32_t y, float x, float step, int32_t lines) {
    if (lines < 1) {
        return 0;
    }
    int result = 0;
    auto* e = reinterpret_cast<PM_DLEdgeLine*>(
        PlaceLines(g, sizeof(PM_DLEdgeLine), PM_DL_KIND_EDGE_LINE, y, lines, &result));
    if (e == nullptr) {
        return result;
    }
    e->x = PM_DLFixed(x);
    e->step = PM_DLFixed(step);
    PM_DLGenerator_CloseObject(g);
    return 0;
}

int PM_DLGenerator_AddTrapezoidInclusive(PM_DLGenerator* g, int32_t y, float left, float right,
                                         float leftStep, float rightStep, int32_t lines) {
    return AddTrapezoidObject(g, PM_DL_KIND_TRAPEZOID_IN, y, left, right, leftStep, rightStep,
                              lines);
}

int PM_DLGenerator_AddTrapezoid(PM_DLGenerator* g, int32_t y, float left, float right,
                                float leftStep, float rightStep, int32_t lines) {
    return AddTrapezoidObject(g, PM_DL_KIND_TRAPEZOID, y, left, right, leftStep, rightStep, lines);
}
