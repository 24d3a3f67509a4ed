// The drawing objects of GDI's device driver interface (win32/winddi.h)
// and their constructors for the programs that play GDI (vast/gdi_host.h):
// paths, clips, brushes, colour translations, transforms and bitmaps.
//
// Each object is a record whose first member is the public structure the
// driver sees, followed by what GDI keeps beside it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "vast/gdi_host.h"
#include "win32/error.h"
#include "win32/winddi.h"

namespace vast::platform {
namespace {

// Makes, reads and frees the objects a driver is handed as bare public pointers. The New functions
// return the address of a private record's first member, and the other functions cast that address
// back, so a structure not made here must not be passed in. A path is cut into records before it
// is enumerated and a cursor then hands them out, while a pattern brush calls the driver only when
// its realization is first asked for. The objects have no locks, so calls that change the same
// path or brush must not overlap.
struct Path {
    PATHOBJ po{};
    std::vector<gdi::SubPath> subPaths;
    // Zero means no limit: one record for each sub-path.
    ULONG pointsPerRecord = 0;
    std::vector<PATHDATA> records; // built at the enumeration's start
    size_t next = 0;
};

struct Clip {
    CLIPOBJ co{};
    std::vector<gdi::SubPath> region;
};

struct Brush {
    BRUSHOBJ bo{};
    gdi::PFN_DrvRealizeBrush realize = nullptr;
    // This pointer and the two after it are borrowed: deleting the brush leaves them alone, so
    // they must stay valid until it has been realized.
    SURFOBJ* target = nullptr;
    SURFOBJ* pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    ULONG hatch = 0;
    std::vector<BYTE> realized;
    bool allocated = false;
    // Also the guard that keeps the callback from being called twice.
    int realizeCount = 0;
};

struct Xlate {
    XLATEOBJ xo{};
    // The public pulXlate points into this vector, so it must not be resized once the object is
    // handed out.
    std::vector<ULONG> table;
    std::function<ULONG(ULONG)> map; // a translation by rule (16- to 32-bit sources)
};

struct Xform {
    XFORMOBJ xo{};
    XFORML m{};
};

struct Bitmap {
    SURFOBJ so{};
    std::vector<BYTE> bits;
};

std::atomic<size_t> g_paths{0};

Path* AsPath(PATHOBJ* p) {
    return reinterpret_cast<Path*>(p);
}

// The records of one sub-path, split after at most `limit` points (whole
// curves for Beziers: the first record of a Bezier sub-path carries the
// start point and 3k more).
void AddRecords(Path& path, gdi::SubPath& sub, bool last) {
    const ULONG total = static_cast<ULONG>(sub.points.size());
    const bool bez = (sub.flags & PD_BEZIERS) != 0;
    ULONG limit = path.pointsPerRecord ? path.pointsPerRecord : total;
    ULONG at = 0;
    // The second condition lets an empty sub-path through once, giving a single record with no
    // points.
    while (at < total || at == 0) {
        ULONG n = std::min(limit, total - at);
        if (bez) {
            // Only the start of a figure has a point before its curves; a continuing sub-path
            // begins directly with control points.
            const ULONG head = at == 0 && !sub.continues ? 1 : 0;
            // With 7 points and a limit of 5, the first record is cut to 1 + 3 = 4 points and the
            // second takes the remaining 3. A limit too small for one curve is exceeded rather
            // than splitting the curve.
            if (n > head + 3) {
                n = head + (n - head) / 3 * 3;
            } else {
                n = std::min(total - at, head + 3);
            }
        }
        PATHDATA d{};
        d.flags = sub.flags & PD_BEZIERS;
        if (at == 0 && !sub.continues) {
            d.flags |= PD_BEGINSUBPATH;
        }
        d.count = n;
        // Points into the sub-path's own storage, so the records are valid only while subPaths
        // stays unchanged.
        d.pptfx = sub.points.data() + at;
        at += n;
        // The end and close flags wait for the last record of the whole figure, which may lie in a
        // later, continuing sub-path.
        if (at >= total && last) {
            d.flags |= PD_ENDSUBPATH | (sub.flags & PD_CLOSEFIGURE);
        }
        path.records.push_back(d);
        if (n == 0) {
            break;
        }
    }
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

void WINAPI PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (!ppo) {
        return;
    }
    vp::Path* p = vp::AsPath(ppo);
    p->records.clear();
    for (size_t i = 0; i < p->subPaths.size(); ++i) {
        const bool last = i + 1 == p->subPaths.size() || !p->subPaths[i + 1].continues;
        vp::AddRecords(*p, p->subPaths[i], last);
    }
    p->next = 0;
}

BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppo || !ppd) {
        return FALSE;
    }
    vp::Path* p = vp::AsPath(ppo);
    if (p->next >= p->records.size()) {
        *ppd = PATHDATA{};
        return FALSE;
    }
    *ppd = p->records[p->next++];
    // FALSE arrives together with the last record, not after it, so the caller must still use what
    // was filled in. A path of two records returns TRUE, then FALSE.
    return p->next < p->records.size();
}

// Bezier control points count too, so the box can be larger than the curve drawn. A path without
// points gives all zeros.
void WINAPI PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
    if (!ppo || !prectfx) {
        return;
    }
    RECTFX r{0, 0, 0, 0};
    bool first = true;
    for (const auto& sub : vp::AsPath(ppo)->subPaths) {
        for (const POINTFIX& pt : sub.points) {
            if (first) {
                r = RECTFX{pt.x, pt.y, pt.x, pt.y};
                first = false;
            }
            r.xLeft = std::min(r.xLeft, pt.x);
            r.yTop = std::min(r.yTop, pt.y);
            r.xRight = std::max(r.xRight, pt.x);
            r.yBottom = std::max(r.yBottom, pt.y);
        }
    }
    *prectfx = r;
}

// Each call makes a new path from a copy of the region; the caller owns it and frees it with
// EngDeletePath.
PATHOBJ* WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
    if (!pco || pco->iDComplexity != DC_COMPLEX) {
        return nullptr;
    }
    return vast::gdi::NewPath(reinterpret_cast<vp::Clip*>(pco)->region);
}

void WINAPI EngDeletePath(PATHOBJ* ppo) {
    if (ppo) {
        delete vp::AsPath(ppo);
        --vp::g_paths;
    }
}

PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    if (!pbo) {
        return nullptr;
    }
    auto* b = reinterpret_cast<vp::Brush*>(pbo);
    // A brush gets one block in its lifetime, since a second assign could move memory the driver
    // already holds.
    if (b->allocated) {
        return nullptr;
    }
    b->realized.assign(cj, 0);
    b->allocated = true;
    return b->realized.data();
}

PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    if (!pbo) {
        return nullptr;
    }
    auto* b = reinterpret_cast<vp::Brush*>(pbo);
    if (!pbo->pvRbrush && b->realize && b->realizeCount == 0) {
        // Counted before the call, so a nested request does not start a second realization, and a
        // failed one is not tried again.
        ++b->realizeCount;
        if (!b->realize(pbo, b->target, b->pattern, nullptr, b->xlate, b->hatch)) {
            return nullptr;
        }
    }
    return pbo->pvRbrush;
}

ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (pxlo && !(pxlo->flXlate & (XO_TABLE | XO_TRIVIAL))) {
        const auto& map = reinterpret_cast<vp::Xlate*>(pxlo)->map;
        return map ? map(iColor) : iColor;
    }
    if (!pxlo || !(pxlo->flXlate & XO_TABLE)) {
        return iColor;
    }
    // An index beyond the table gives 0 instead of reading past its end.
    return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
}

ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
    if (!pxo) {
        return DDI_ERROR;
    }
    const XFORML& m = reinterpret_cast<vp::Xform*>(pxo)->m;
    if (pxform) {
        *pxform = m;
    }
    // Tested from the most general kind down: a matrix that scales by 2 and also moves is reported
    // as GX_SCALE, not GX_OFFSET.
    if (m.eM12 != 0 || m.eM21 != 0) {
        return GX_GENERAL;
    }
    if (m.eM11 != 1 || m.eM22 != 1) {
        return GX_SCALE;
    }
    return m.eDx != 0 || m.eDy != 0 ? GX_OFFSET : GX_IDENTITY;
}

BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                 PVOID pvOut) {
    if (!pxo || !pvIn || !pvOut || (iMode != XF_LTOL && iMode != XF_LTOFX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const XFORML& m = reinterpret_cast<vp::Xform*>(pxo)->m;
    const auto* in = static_cast<const POINTL*>(pvIn);
    auto* out = static_cast<POINTL*>(pvOut);
    // 28.4 output counts sixteenths: a result of 1.75 becomes 28 with XF_LTOFX but 2 with XF_LTOL.
    const double scale = iMode == XF_LTOFX ? 16.0 : 1.0;
    for (ULONG i = 0; i < cPoints; ++i) {
        // Both results are computed before either is stored, so pvIn and pvOut may be the same
        // array.
        const double x = in[i].x * double(m.eM11) + in[i].y * double(m.eM21) + m.eDx;
        const double y = in[i].x * double(m.eM12) + in[i].y * double(m.eM22) + m.eDy;
        out[i].x = static_cast<LONG>(std::lround(x * scale));
        out[i].y = static_cast<LONG>(std::lround(y * scale));
    }
    return TRUE;
}

namespace vast::gdi {

PATHOBJ* NewPath(const std::vector<SubPath>& subPaths, FLONG fl, ULONG pointsPerRecord) {
    auto* p = new vp::Path;
    p->po.fl = fl;
    p->subPaths = subPaths;
    p->pointsPerRecord = pointsPerRecord;
    for (const auto& sub : subPaths) {
        if (sub.flags & PD_BEZIERS) {
            p->po.fl |= PO_BEZIERS;
            p->po.cCurves += static_cast<ULONG>(sub.points.size() / 3);
        } else if (!sub.points.empty()) {
            // Four points joined by lines make 3 segments, but 4 when the sub-path continues from
            // an earlier end point.
            p->po.cCurves += static_cast<ULONG>(sub.points.size() - (sub.continues ? 0 : 1));
        }
    }
    ++vp::g_paths;
    // Leaves the path ready to enumerate; this must follow the copying of the points and the
    // limit.
    PATHOBJ_vEnumStart(&p->po);
    return &p->po;
}

// Cuts the records anew and rewinds, so an enumeration under way starts over.
void SetPathPointsPerRecord(PATHOBJ* path, ULONG pointsPerRecord) {
    if (path) {
        vp::AsPath(path)->pointsPerRecord = pointsPerRecord;
        PATHOBJ_vEnumStart(path);
    }
}

size_t OpenPathCount() {
    return vp::g_paths.load();
}

CLIPOBJ* NewClip(BYTE complexity, RECTL bounds, const std::vector<SubPath>& region) {
    static std::atomic<ULONG> uniq{1};
    auto* c = new vp::Clip;
    c->co.iUniq = uniq++;
    c->co.rclBounds = bounds;
    c->co.iDComplexity = complexity;
    c->co.iFComplexity = complexity == DC_RECT ? FC_RECT : complexity == DC_COMPLEX ? FC_COMPLEX : 0;
    c->co.iMode = complexity == DC_COMPLEX ? TC_PATHOBJ : TC_RECTANGLES;
    c->region = region;
    return &c->co;
}

void DeleteClip(CLIPOBJ* clip) {
    delete reinterpret_cast<vp::Clip*>(clip);
}

BRUSHOBJ* NewSolidBrush(ULONG colour) {
    auto* b = new vp::Brush;
    b->bo.iSolidColor = colour;
    return &b->bo;
}

BRUSHOBJ* NewPatternBrush(PFN_DrvRealizeBrush realize, SURFOBJ* target, SURFOBJ* pattern,
                          XLATEOBJ* xlate, ULONG hatch) {
    auto* b = new vp::Brush;
    // All ones tells the driver that the brush has no solid colour and must be realized.
    b->bo.iSolidColor = 0xFFFFFFFFu;
    b->realize = realize;
    b->target = target;
    b->pattern = pattern;
    b->xlate = xlate;
    b->hatch = hatch;
    return &b->bo;
}

void DeleteBrush(BRUSHOBJ* brush) {
    delete reinterpret_cast<vp::Brush*>(brush);
}

int RealizeCount(BRUSHOBJ* brush) {
    return brush ? reinterpret_cast<vp::Brush*>(brush)->realizeCount : 0;
}

XLATEOBJ* NewXlate(const std::vector<ULONG>& table) {
    auto* x = new vp::Xlate;
    x->table = table;
    x->xo.flXlate = table.empty() ? XO_TRIVIAL : XO_TABLE;
    x->xo.cEntries = static_cast<ULONG>(table.size());
    // Taken from the object's own copy, as the caller's table may be gone later.
    x->xo.pulXlate = x->table.empty() ? nullptr : x->table.data();
    return &x->xo;
}

XLATEOBJ* NewXlateMap(std::function<ULONG(ULONG)> map, USHORT sourceType) {
    auto* x = new vp::Xlate;
    x->map = std::move(map);
    // With neither XO_TABLE nor XO_TRIVIAL set, XLATEOBJ_iXlate goes to the map.
    x->xo.flXlate = 0;
    x->xo.iSrcType = sourceType;
    x->xo.iDstType = PAL_BGR;
    return &x->xo;
}

void DeleteXlate(XLATEOBJ* xlate) {
    delete reinterpret_cast<vp::Xlate*>(xlate);
}

XFORMOBJ* NewXform(const XFORML& matrix) {
    auto* x = new vp::Xform;
    x->m = matrix;
    return &x->xo;
}

void DeleteXform(XFORMOBJ* xform) {
    delete reinterpret_cast<vp::Xform*>(xform);
}

SURFOBJ* NewBitmap(SIZEL size, ULONG format, bool topDown) {
    static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
    if (size.cx <= 0 || size.cy <= 0 || format < BMF_1BPP || format > BMF_32BPP) {
        return nullptr;
    }
    auto* b = new vp::Bitmap;
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32
    // bytes.
    const LONG stride = static_cast<LONG>((size.cx * kBits[format] + 31) / 32 * 4);
    b->bits.assign(size_t(stride) * size.cy, 0);
    b->so.sizlBitmap = size;
    b->so.cjBits = static_cast<ULONG>(b->bits.size());
    b->so.pvBits = b->bits.data();
    b->so.iBitmapFormat = format;
    b->so.iType = STYPE_BITMAP;
    b->so.fjBitmap = topDown ? BMF_TOPDOWN : 0;
    if (topDown) {
        b->so.pvScan0 = b->bits.data();
        b->so.lDelta = stride;
    } else {
        // Bottom-up bitmaps keep the top row last in memory. With 3 rows of 32 bytes, row 0 starts
        // at byte 64 and lDelta is -32.
        b->so.pvScan0 = b->bits.data() + size_t(stride) * (size.cy - 1);
        b->so.lDelta = -stride;
    }
    return &b->so;
}

void DeleteBitmap(SURFOBJ* bitmap) {
    delete reinterpret_cast<vp::Bitmap*>(bitmap);
}

// The sign of lDelta makes y count from the top in both layouts; y is not checked against the
// height.
BYTE* BitmapRow(SURFOBJ* bitmap, LONG y) {
    return static_cast<BYTE*>(bitmap->pvScan0) + ptrdiff_t(bitmap->lDelta) * y;
}

} // namespace vast::gdi
