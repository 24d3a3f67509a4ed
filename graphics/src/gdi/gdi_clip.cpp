// Clipping: the PDEV's record of the clip the engine holds, changed only
// when a drawing call needs a different one. The engine clip is cumulative:
// a rectangle inside the current one narrows it without a reset, any other
// change starts with KR_InitClip. An identical clip path costs nothing.
#include <cstring>
#include <utility>

#include "graphics/engine/dst.h"
#include "graphics/gdi/gdi.h"

namespace {

// kSame means the engine already holds this path. kNew means the cache now has a fresh copy that
// must still be sent to the engine. kNotCached means the cache is empty and the path must be sent
// from its source.
enum CacheAnswer { kSame, kNew, kNotCached };

// Size and record count of a path, by one enumeration.
void MeasurePath(PATHOBJ* path, DWORD* size, DWORD* count) {
    DWORD bytes = 0;
    DWORD n = 0;
    PATHOBJ_vEnumStart(path);
    PATHDATA d{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &d);
        // The last call may return points together with a false result, so the record is counted
        // before the loop ends. A last record without points is left out. CopyPath applies the
        // same test, or its records would not match the measured count.
        if (d.count || more) {
            bytes += sizeof(PATHDATA) + d.count * sizeof(POINTFIX);
            ++n;
        }
    } while (more);
    *size = bytes;
    *count = n;
}

// Copies a path into a zeroed block of its measured size: the records
// first, their points behind them in the same order.
void CopyPath(PATHOBJ* path, PATHDATA* block, DWORD size, DWORD count) {
    // The caller's block may hold old data. Zeroing it gives any part left unfilled a fixed value,
    // which SameArray relies on when it compares the points byte by byte.
    std::memset(block, 0, size);
    auto* points = reinterpret_cast<POINTFIX*>(block + count);
    auto* end = reinterpret_cast<POINTFIX*>(reinterpret_cast<BYTE*>(block) + size);
    PATHOBJ_vEnumStart(path);
    PATHDATA d{};
    DWORD i = 0;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &d);
        // Keeps the copy within the measured block even if this enumeration returns more than the
        // first one did.
        if ((d.count || more) && i < count && points + d.count <= end) {
            block[i].flags = d.flags;
            block[i].count = d.count;
            block[i].pptfx = points;
            if (d.count) {
                std::memcpy(points, d.pptfx, d.count * sizeof(POINTFIX));
            }
            points += d.count;
            ++i;
        }
    } while (more);
}

// A copy of an array into a new block, its point pointers relocated.
void CopyArray(const PATHDATA* from, PATHDATA* to, DWORD size, DWORD count) {
    // The copied records still point into the source block, so their pointers are rebuilt from the
    // counts: with records of 4 and 3 points, the second starts at point 4. The source must have
    // its points packed behind the records, as CopyPath lays them out.
    std::memcpy(to, from, size);
    auto* points = reinterpret_cast<POINTFIX*>(to + count);
    for (DWORD i = 0; i < count; ++i) {
        to[i].pptfx = points;
        points += to[i].count;
    }
}

// The records are compared field by field because their point pointers differ from block to block.
// The points behind them can be compared as bytes. Both arrays must already agree in size and
// count.
bool SameArray(const PATHDATA* a, const PATHDATA* b, DWORD size, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (a[i].flags != b[i].flags || a[i].count != b[i].count) {
            return false;
        }
    }
    const DWORD head = count * sizeof(PATHDATA);
    return std::memcmp(a + count, b + count, size - head) == 0;
}

// Drops the stored path but leaves the clip state alone. A null path also switches off the serial
// number shortcut in ApplyComplex.
void FreeCache(PDEV* p) {
    if (p->clip.path) {
        HeapFree(p->heap, 0, p->clip.path);
    }
    p->clip.path = nullptr;
    p->clip.pathSize = 0;
    p->clip.pathCount = 0;
}

// Brings the cache up to the clip path (from GDI's path or a saved array).
CacheAnswer gdi_UpdateClipPathCache(PDEV* p, PATHOBJ* path, const SAVEDCLIP* saved) {
    DWORD size = 0;
    DWORD count = 0;
    if (saved) {
        size = saved->pathSize;
        count = saved->pathCount;
    } else {
        MeasurePath(path, &size, &count);
    }
    // The cached path speaks for the engine just while the state is CLIPSTATE_PATH. With equal
    // size and count the block can be overwritten in place, without a new allocation.
    if (p->clip.state == CLIPSTATE_PATH && p->clip.path && size == p->clip.pathSize &&
        count == p->clip.pathCount) {
        if (saved) {
            if (SameArray(saved->path, p->clip.path, size, count)) {
                return kSame;
            }
            CopyArray(saved->path, p->clip.path, size, count);
            return kNew;
        }
        // GDI's path can only be enumerated, so it is copied out before it is compared. If this
        // allocation fails, the code goes on to rebuild the cache, and the path counts as new.
        auto* temp = static_cast<PATHDATA*>(GlobalAlloc(GMEM_FIXED, size));
        if (temp) {
            CopyPath(path, temp, size, count);
            const bool same = SameArray(temp, p->clip.path, size, count);
            if (!same) {
                CopyArray(temp, p->clip.path, size, count);
            }
            GlobalFree(temp);
            return same ? kSame : kNew;
        }
    }
    // The old copy goes first, so an empty path or a failed allocation leaves no stale path in the
    // cache.
    FreeCache(p);
    auto* block = size ? static_cast<PATHDATA*>(HeapAlloc(p->heap, HEAP_ZERO_MEMORY, size)) : nullptr;
    if (!block) {
        return kNotCached;
    }
    if (saved) {
        CopyArray(saved->path, block, size, count);
    } else {
        CopyPath(path, block, size, count);
    }
    p->clip.path = block;
    p->clip.pathSize = size;
    p->clip.pathCount = count;
    return kNew;
}

// Resets the engine clip to the page: true when the reset went through.
bool Reset(PDEV* p) {
    const bool ok = dst_InitClip(p->drawState) == 0;
    p->clip.state = CLIPSTATE_NONE;
    return ok;
}

int ApplyComplex(PDEV* p, CLIPOBJ* clip, const SAVEDCLIP* saved) {
    // GDI gives each clip region a serial number (0 where it has none): the
    // engine already holds the clip with the serial it was built from, so
    // its path need not be fetched and compared.
    const ULONG uniq = saved ? 0 : clip->iUniq;
    if (uniq && p->clip.state == CLIPSTATE_PATH && p->clip.path && p->clip.uniq == uniq) {
        return 1;
    }
    // Cleared before the work starts, so a failure cannot leave the old serial number matching. It
    // is set again once the engine holds the new path.
    p->clip.uniq = 0;
    PATHOBJ* path = nullptr;
    if (!saved) {
        path = CLIPOBJ_ppoGetPath(clip);
        if (!path) {
            return 0;
        }
    }
    int result = 0;
    const CacheAnswer answer = gdi_UpdateClipPathCache(p, path, saved);
    if (answer == kSame) {
        p->clip.uniq = uniq;
        result = 1;
    } else {
        bool ok = true;
        // The engine would intersect the new path with the clip it has, so that clip is removed
        // first.
        if (p->clip.state != CLIPSTATE_NONE) {
            ok = Reset(p) || answer == kNotCached;
        }
        DWORD drawn = 0;
        if (ok) {
            if (answer == kNew) {
                ok = gdi_BuildEnginePath(p->drawState, nullptr, p->clip.path, p->clip.pathCount,
                                         &drawn) == 1;
            } else if (saved) {
                ok = gdi_BuildEnginePath(p->drawState, nullptr, saved->path, saved->pathCount,
                                         &drawn) == 1;
            } else {
                ok = gdi_BuildEnginePath(p->drawState, path, nullptr, 0, &drawn) == 1;
            }
        }
        // The path must already be built in the engine when it is turned into the clip.
        if (ok && dst_SetDrawMode(p->drawState, GDI_FILL) == 0 && dst_ClipPath(p->drawState) == 0) {
            p->clip.state = CLIPSTATE_PATH;
            result = 1;
            // Without a cached copy there is nothing for the serial number to vouch for, so the
            // next call sends the path again.
            if (answer != kNotCached) {
                p->clip.uniq = uniq;
            }
        } else if (p->clip.state == CLIPSTATE_PATH) {
            p->clip.state = CLIPSTATE_UNKNOWN;
        }
    }
    // The path from CLIPOBJ_ppoGetPath belongs to this function and has to be deleted on the
    // success and failure routes alike.
    if (path) {
        EngDeletePath(path);
    }
    return result;
}

// Shared edges count as inside, so a rectangle lies inside itself.
bool Inside(const RECTL& inner, const RECTL& outer) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

} // namespace

// Makes no engine call. The unknown state forces gdi_ApplyClip to reset the engine before it
// relies on any recorded clip.
void gdi_ResetClipState(PDEV* p) {
    p->clip.state = CLIPSTATE_UNKNOWN;
    p->clip.rect = RECTL{0, 0, 0, 0};
    FreeCache(p);
}

int gdi_SetClip(PDEV* p, CLIPOBJ* clip, const RECTL* bounds) {
    return gdi_ApplyClip(p, clip, bounds, nullptr);
}

// Returns 1 when the engine holds a suitable clip and 0 on failure. With a saved clip, the path
// comes from its array and GDI is not asked for one.
int gdi_ApplyClip(PDEV* p, CLIPOBJ* clip, const RECTL* bounds, const SAVEDCLIP* saved) {
    if (!p || !p->drawState) {
        return 0;
    }
    if (p->clip.state == CLIPSTATE_UNKNOWN && !Reset(p)) {
        return 0;
    }
    // No clip object means drawing on the whole page, which needs a reset unless the engine is
    // already there.
    if (!clip) {
        return p->clip.state == CLIPSTATE_NONE || Reset(p) ? 1 : 0;
    }
    switch (clip->iDComplexity) {
    case DC_TRIVIAL:
        if (p->clip.state != CLIPSTATE_NONE) {
            Reset(p);
        }
        return 1;
    case DC_RECT: {
        RECTL r = clip->rclBounds;
        // The drawing lies wholly within the clip rectangle, so clipping would cut nothing: bounds
        // of 10 to 20 in a clip of 0 to 100 need no clip at all.
        if (bounds && Inside(*bounds, r)) {
            return p->clip.state == CLIPSTATE_NONE || Reset(p) ? 1 : 0;
        }
        // Inside and the comparison below expect ordered edges.
        if (r.left > r.right) {
            std::swap(r.left, r.right);
        }
        if (r.top > r.bottom) {
            std::swap(r.top, r.bottom);
        }
        if (p->clip.state == CLIPSTATE_RECT) {
            const RECTL& c = p->clip.rect;
            if (std::memcmp(&r, &c, sizeof r) == 0) {
                return 1;
            }
            // With 0 to 100 current, 10 to 50 simply narrows it. Going on to 0 to 60 needs a
            // reset, or the engine would keep the intersection, 10 to 50.
            if (!Inside(r, c)) {
                Reset(p);
            }
        } else if (p->clip.state == CLIPSTATE_PATH && !Reset(p)) {
            return 0;
        }
        if (dst_SetRectangleClip(p->drawState, r.left, r.top, r.right, r.bottom) != 0) {
            return 0;
        }
        // Recorded after the engine has accepted the rectangle, so a refused one is not taken for
        // the current clip.
        p->clip.rect = r;
        p->clip.state = CLIPSTATE_RECT;
        return 1;
    }
    case DC_COMPLEX:
        if (saved && !saved->path) {
            return 0;
        }
        return ApplyComplex(p, clip, saved);
    default:
        return 0;
    }
}

// On success the caller owns the block and releases it with GlobalFree. On the other results the
// outputs stay null and zero, with an empty path told apart from a lack of memory.
int gdi_CopyClipPath(PATHOBJ* path, PATHDATA** array, DWORD* size, DWORD* count) {
    *array = nullptr;
    *size = 0;
    *count = 0;
    DWORD bytes = 0;
    DWORD n = 0;
    MeasurePath(path, &bytes, &n);
    if (bytes == 0) {
        return GDI_COPY_EMPTY;
    }
    auto* block = static_cast<PATHDATA*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
    if (!block) {
        return GDI_COPY_NOMEM;
    }
    CopyPath(path, block, bytes, n);
    *array = block;
    *size = bytes;
    *count = n;
    return GDI_COPY_DONE;
}

// Returns 0 on success and -1 on failure. A trivial or rectangular clip is fully described by the
// copied CLIPOBJ; a complex one also needs its path, copied here so that it outlives GDI's path
// object.
int gdi_SaveClip(SAVEDCLIP* out, CLIPOBJ* clip, const RECTL* bounds) {
    if (!out || !clip || !bounds) {
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    out->bounds = *bounds;
    out->clip = *clip;
    switch (clip->iDComplexity) {
    case DC_TRIVIAL:
    case DC_RECT:
        return 0;
    case DC_COMPLEX: {
        PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
        if (!path) {
            return -1;
        }
        const int r = gdi_CopyClipPath(path, &out->path, &out->pathSize, &out->pathCount);
        EngDeletePath(path);
        // An empty path counts as a failure too, since gdi_ApplyClip refuses a saved complex clip
        // without a path.
        return r == GDI_COPY_DONE ? 0 : -1;
    }
    default:
        return -1;
    }
}

// Releases the path array but not the structure itself. Clearing the pointer makes a second call
// harmless.
void gdi_FreeSavedClip(SAVEDCLIP* saved) {
    if (saved && saved->path) {
        GlobalFree(saved->path);
        saved->path = nullptr;
        saved->pathSize = 0;
        saved->pathCount = 0;
    }
}
