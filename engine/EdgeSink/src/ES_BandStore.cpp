// The band store: the reference-counted pool of line buffers and plane-row
// sets, allocated once when the band output is built. Every line buffer is
// sized for the widest page with one span record per pixel of the row pitch.
#include "ES_Types.h"

namespace {

// Adds the remainder (not the next multiple): the historic sizing rule; all
// capability tables use alignment 1, so W' = W and L' = L for L >= 1.
int32_t AlignUp(int32_t value, int32_t alignment) {
    // A zero or negative alignment is read as 1, which also keeps the remainder below from
    // dividing by zero.
    if (alignment <= 0) {
        alignment = 1;
    }
    // A value not above the alignment becomes the alignment: 0 with alignment 1 gives 1, so a
    // store asked for no left margin still gets one pixel.
    return value > alignment ? value + value % alignment : alignment;
}

// Walks the allLines and allPlanes chains, not the free lists, so buffers still handed out are
// freed too and pointers to them end here. Each next link is read before its owner is freed.
void FreeAll(ES_BandStore* store) {
    SYS_OutputMemory* pool = store->pool;
    for (ES_Line* line = store->allLines; line != nullptr;) {
        ES_Line* next = line->nextAll;
        SYS_OutputFree(pool, line->edgeBase);
        SYS_OutputFree(pool, line->pixelBase);
        SYS_OutputFree(pool, line);
        line = next;
    }
    for (ES_PlaneSet* set = store->allPlanes; set != nullptr;) {
        ES_PlaneSet* next = set->nextAll;
        SYS_OutputFree(pool, set->memory);
        SYS_OutputFree(pool, set);
        set = next;
    }
    SYS_OutputFree(pool, store);
}

} // namespace

void ES_MergeRequirements(ES_StageInfo* into, const ES_StageInfo* row, bool chained) {
    // Counts add up for chained rows, else the larger one is kept: 2 and 3 lines give 5 chained
    // and 3 otherwise.
    if (chained) {
        into->lines += row->lines;
        into->planes += row->planes;
    } else {
        into->lines = into->lines > row->lines ? into->lines : row->lines;
        into->planes = into->planes > row->planes ? into->planes : row->planes;
    }
    // Margins take the larger value in both cases: 1 and 2 give 2 even when chained.
    into->left = into->left > row->left ? into->left : row->left;
    into->right = into->right > row->right ? into->right : row->right;
    // An alignment that does not divide into the merged one multiplies it
    // (1 and 4 give 4, 2 and 4 give 8).
    if (row->marginAlign != 0 && into->marginAlign / row->marginAlign < 1) {
        // A zero already in the merged record stays zero here; ES_BandStore_Create later reads it
        // as 1.
        into->marginAlign *= row->marginAlign;
    }
    if (row->widthAlign != 0 && into->widthAlign / row->widthAlign < 1) {
        into->widthAlign *= row->widthAlign;
    }
}

ES_BandStore* ES_BandStore_Create(SYS_OutputMemory* pool, int32_t width, int32_t height,
                                  int32_t bytesPerPixel, const ES_StageInfo* r) {
    // The limit of 4 bytes per pixel matches the row limit in ES_BandStore_GetPlaneSet. Zero lines
    // or planes are allowed; the matching Get call then returns null.
    if (r == nullptr || width <= 0 || bytesPerPixel <= 0 || bytesPerPixel > 4 || r->lines < 0 ||
        r->planes < 0 || r->left < 0 || r->right < 0) {
        return nullptr;
    }
    // The record has to come back zeroed: the list heads and counts are not set here, and the
    // chains end at the first null.
    auto* store = ES_AllocRecord<ES_BandStore>(pool);
    if (store == nullptr) {
        return nullptr;
    }
    store->pool = pool;
    store->width = width;
    store->height = height;
    store->bytesPerPixel = bytesPerPixel;
    const int32_t a = r->marginAlign > 0 ? r->marginAlign : 1;
    store->alignedWidth = AlignUp(width, r->widthAlign);
    store->alignedLeft = AlignUp(r->left, a);
    // With alignment 1 the remainder is 0 and the margin stays as asked. A width of 5000 with
    // margins 0 and 2 then gives a left margin of 1 and a pitch of 5003.
    store->alignedRight = r->right + (r->right + store->alignedWidth) % a;
    const int64_t pitch = int64_t(store->alignedLeft) + store->alignedWidth + store->alignedRight;
    if (pitch > 0x7FFF) { // span coordinates are 16-bit
        SYS_OutputFree(pool, store);
        return nullptr;
    }
    store->pitch = int32_t(pitch);
    // The creator holds the first reference and gives it up through ES_BandStore_Release.
    store->refCount = 1;

    for (int32_t i = 0; i < r->lines; ++i) {
        auto* line = ES_AllocRecord<ES_Line>(pool);
        if (line == nullptr) {
            FreeAll(store);
            return nullptr;
        }
        // Joined to allLines before its buffers exist, so FreeAll also finds a line whose
        // allocation failed halfway.
        line->nextAll = store->allLines;
        store->allLines = line;
        line->edgeBase =
            static_cast<ES_Edge*>(SYS_OutputAlloc(pool, sizeof(ES_Edge) * size_t(store->pitch)));
        line->pixelBase =
            static_cast<uint8_t*>(SYS_OutputAlloc(pool, size_t(store->pitch) * bytesPerPixel));
        if (line->edgeBase == nullptr || line->pixelBase == nullptr) {
            FreeAll(store);
            return nullptr;
        }
        // Only a line with both buffers enters the free list.
        line->nextFree = store->freeLines;
        store->freeLines = line;
        ++store->lineCount;
        ++store->freeLineCount;
    }
    for (int32_t i = 0; i < r->planes; ++i) {
        auto* set = ES_AllocRecord<ES_PlaneSet>(pool);
        if (set == nullptr) {
            FreeAll(store);
            return nullptr;
        }
        set->nextAll = store->allPlanes;
        store->allPlanes = set;
        // One block serves both modes: a single row of pitch whole pixels, or bytesPerPixel rows
        // of pitch bytes.
        set->memory =
            static_cast<uint8_t*>(SYS_OutputAlloc(pool, size_t(store->pitch) * bytesPerPixel));
        if (set->memory == nullptr) {
            FreeAll(store);
            return nullptr;
        }
        set->nextFree = store->freePlanes;
        store->freePlanes = set;
        ++store->planeCount;
        ++store->freePlaneCount;
    }
    return store;
}

ES_BandStore* ES_BandStore_AddRef(ES_BandStore* store) {
    if (store != nullptr) {
        ++store->refCount;
    }
    return store;
}

int ES_BandStore_Release(ES_BandStore* store) {
    if (store == nullptr) {
        return 0;
    }
    // A result of 1 means that references remain; 0 means the store is freed, or was null.
    if (--store->refCount > 0) {
        return 1;
    }
    FreeAll(store);
    return 0;
}

ES_Line* ES_BandStore_GetLine(ES_BandStore* store) {
    if (store == nullptr || store->freeLineCount == 0 || store->freeLines == nullptr) {
        return nullptr;
    }
    ES_Line* line = store->freeLines;
    store->freeLines = line->nextFree;
    line->nextFree = nullptr;
    --store->freeLineCount;
    // Both pointers start past the left margin, so negative indexes reach into it. With a margin
    // of 1 and 4 bytes a pixel, pixels lies 4 bytes after its base. The buffers keep what the last
    // user left; only the span count and mode are reset.
    line->edges = line->edgeBase + store->alignedLeft;
    line->pixels = line->pixelBase + size_t(store->alignedLeft) * store->bytesPerPixel;
    line->edgeCount = 0;
    line->rasterMode = 0;
    return line;
}

void ES_BandStore_ReleaseLine(ES_BandStore* store, ES_Line* line) {
    if (store == nullptr || line == nullptr) {
        return;
    }
    // The line goes to the head, so the next GetLine hands it out again. It must come from this
    // store and be returned once, or the chain and the count stop agreeing.
    line->nextFree = store->freeLines;
    store->freeLines = line;
    ++store->freeLineCount;
}

ES_PlaneSet* ES_BandStore_GetPlaneSet(ES_BandStore* store, int32_t mode) {
    if (store == nullptr || store->freePlaneCount == 0 || store->freePlanes == nullptr ||
        (mode != 0 && mode != 1)) {
        return nullptr;
    }
    ES_PlaneSet* set = store->freePlanes;
    store->freePlanes = set->nextFree;
    set->nextFree = nullptr;
    --store->freePlaneCount;
    set->mode = mode;
    const int32_t B = store->bytesPerPixel;
    // Drops the pointers of the previous use, so rows the chosen mode does not fill are null.
    for (auto& row : set->rows) {
        row = nullptr;
    }
    if (mode == 0) {
        // The row holds whole pixels, so the margin is skipped in steps of B bytes.
        set->rows[0] = set->memory + size_t(store->alignedLeft) * B;
    } else {
        // Here each row holds one byte per pixel. With a pitch of 5003, a margin of 1 and B = 3,
        // the rows start at 1, 5004 and 10007.
        set->rows[0] = set->memory + store->alignedLeft;
        for (int32_t i = 1; i < B && i < 4; ++i) {
            set->rows[i] = set->rows[i - 1] + store->pitch;
        }
    }
    return set;
}

void ES_BandStore_ReleasePlaneSet(ES_BandStore* store, ES_PlaneSet* set) {
    if (store == nullptr || set == nullptr) {
        return;
    }
    // The mode and row pointers stay as they are until the set is handed out again.
    set->nextFree = store->freePlanes;
    store->freePlanes = set;
    ++store->freePlaneCount;
}
