// Text: every glyph GDI draws through DrvTextOut reaches the engine as one
// KR_DrawDataFont with a self-contained glyph record, its outline in device
// pixels (two Chinese faces with simulated bold as bitmaps instead), inside
// the text's clip, after the opaque rectangle and before the underlines.
//
// Outline records are built once a job: fetching an outline from GDI and
// converting it is the dearest part of a string, and a page draws few
// distinct glyphs many times. The job's glyph cache knows a font by all its
// records come from (metrics and names, transform, type and simulation
// flags, GDI's identity numbers, em size, emboldening) and a glyph by its
// handle; the bytes sent are those a fresh build would give.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "graphics/color/clr.h"
#include "common/items/funcid.h"
#include "common/services/res.h"
#include "graphics/engine/dst.h"
#include "graphics/gdi/gdi.h"
#include "graphics/gdi/gdi_text.h"
#include "graphics/job/job.h"
#include "vast/bytes.h"

namespace {

constexpr WORD kFaxDrawItem = 381;    // a fax device draws no text while it reads 1
constexpr UINT kBoldSwitchString = 18; // resource string: emboldening switch
constexpr DWORD kCountLimit = 0xFFFF;  // the record's counts are 16-bit

// Outline commands.
constexpr BYTE kMove = 1, kLine = 2, kCurve = 4, kClose = 5, kEnd = 6;

// The glyph cache is emptied when a string starts with more than this in
// records or fonts (a CJK document in many sizes).
constexpr size_t kCacheBytes = size_t(16) << 20;
constexpr size_t kCacheFonts = 256;

void ColorBytes(DWORD color, BYTE out[3]) {
    out[0] = BYTE(color);
    out[1] = BYTE(color >> 8);
    out[2] = BYTE(color >> 16);
}

// A name of the font's metrics without the at sign of vertical fonts.
std::u16string IfiName(const IFIMETRICS* ifi, PTRDIFF offset) {
    if (!ifi || offset <= 0 || ULONG(offset) >= ifi->cjThis) {
        return {};
    }
    const auto* base = reinterpret_cast<const BYTE*>(ifi);
    std::u16string s;
    for (ULONG at = ULONG(offset); at + 1 < ifi->cjThis; at += 2) {
        const char16_t c = char16_t(vast::load_le16(base + at));
        if (c == 0) {
            break;
        }
        s.push_back(c);
    }
    if (!s.empty() && s[0] == u'@') {
        s.erase(0, 1);
    }
    return s;
}

bool UsesBitmapGlyphs(PDEV* p, FONTOBJ* font) {
    if (!p->drawState || p->drawState->osClass < 3 || !(font->flFontType & FO_SIM_BOLD)) {
        return false;
    }
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi) {
        return false;
    }
    const std::u16string family = IfiName(ifi, ifi->dpwszFamilyName);
    const std::u16string face = IfiName(ifi, ifi->dpwszFaceName);
    return family == face && (family == u"仿宋_GB2312" || family == u"楷体_GB2312");
}

// The text colour: an overlay's screen or its colour unconverted while a
// print-time overlay is drawn, else the colour converted as text.
int gdi_SetTextBrush(PDEV* p, BRUSHOBJ* brush, MIX mix) {
    DRAWSTATE* s = p->drawState;
    if (dst_SetRopMode(s, 1, mix & 0xFF) != 0) {
        return 0;
    }
    const DWORD color = brush->iSolidColor == 0xFFFFFFFFu ? 0 : brush->iSolidColor;
    BYTE in[3];
    ColorBytes(color, in);
    if (clr_AnalyseImage(p->colorCheck, &p->colorSet, p, in, 1, 1, nullptr, 0, CLR_IMAGE_RGB, 24) !=
        0) {
        return 0;
    }
    if (job_IsOverlayActive(p)) {
        if (job_GetOverlayColor(p)) {
            // The screen takes the colour as the overlay's pens and brushes
            // give theirs (gdi_SetBrush), in the overlay colour setting's
            // form, red in the least significant byte; the device colour
            // holds blue there. Left as it stands, the text of a stamp
            // would print in another colour than its frame.
            const DWORD screen = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
            return dst_SetScreenBrush(s, DST_TARGET_FILL, screen) == 0 ? 1 : 0;
        }
        // The device colour holds blue in its least significant byte; the
        // drawing state takes red first.
        const BYTE rgb[3] = {BYTE(color >> 16), BYTE(color >> 8), BYTE(color)};
        return dst_SetSolidColor(s, DST_TARGET_FILL, DST_SPACE_RGB, rgb) == 0 ? 1 : 0;
    }
    BYTE out[3] = {};
    const int r = clr_ConvertObject(p->colorCtx, p->colorCheck, p, in, out, 1, 1, 0, TRUE);
    if (r < 0) {
        return 0;
    }
    return dst_SetSolidColor(s, DST_TARGET_FILL, r == 1 ? DST_SPACE_RGB : DST_SPACE_GREY, out) == 0
               ? 1
               : 0;
}

void Order(RECTL& r) {
    if (r.left > r.right) {
        std::swap(r.left, r.right);
    }
    if (r.top > r.bottom) {
        std::swap(r.top, r.bottom);
    }
}

bool BuildOutline(PATHOBJ* path, BYTE embolden, BYTE italic, float em, std::vector<BYTE>* out);

// A font as far as its outline records go.
struct GlyphFontKey {
    ULONG uniq = 0, face = 0;
    ULONG_PTR ttUniq = 0, file = 0;
    FLONG type = 0;
    XFORML xform{};
    float em = 0;
    BYTE embolden = 0, italic = 0;
    std::vector<BYTE> metrics; // the IFIMETRICS block with its names

    bool operator==(const GlyphFontKey& o) const {
        // Transform and em size compared bit for bit: a difference in the
        // last place is a different font.
        return uniq == o.uniq && face == o.face && ttUniq == o.ttUniq && file == o.file &&
               type == o.type && std::memcmp(&xform, &o.xform, sizeof xform) == 0 &&
               std::memcmp(&em, &o.em, sizeof em) == 0 && embolden == o.embolden &&
               italic == o.italic && metrics == o.metrics;
    }
};

struct GlyphFont {
    GlyphFontKey key;
    std::unordered_map<HGLYPH, std::vector<BYTE>> records;
};

} // namespace

struct _GLYPHCACHE {
    std::vector<std::unique_ptr<GlyphFont>> fonts;
    size_t bytes = 0; // in records
};

namespace {

// The key of a font; false when GDI cannot say what the font is.
bool FontKey(FONTOBJ* font, float em, BYTE embolden, BYTE italic, GlyphFontKey* key) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    if (!ifi || ifi->cjThis < sizeof(IFIMETRICS) || !xform ||
        XFORMOBJ_iGetXform(xform, &key->xform) == DDI_ERROR) {
        return false;
    }
    key->uniq = font->iUniq;
    key->face = font->iFace;
    key->ttUniq = font->iTTUniq;
    key->file = font->iFile;
    key->type = font->flFontType;
    key->em = em;
    key->embolden = embolden;
    key->italic = italic;
    const auto* bytes = reinterpret_cast<const BYTE*>(ifi);
    key->metrics.assign(bytes, bytes + ifi->cjThis);
    return true;
}

// The job's records of a font, made on first use; null when the font
// cannot be known or there is no memory (the glyphs are then built each
// time).
GlyphFont* CachedFont(PDEV* p, FONTOBJ* font, float em, BYTE embolden, BYTE italic) {
    try {
        GlyphFontKey key;
        if (!FontKey(font, em, embolden, italic, &key)) {
            return nullptr;
        }
        if (!p->glyphCache) {
            p->glyphCache = new GLYPHCACHE;
        }
        GLYPHCACHE* c = p->glyphCache;
        for (const auto& f : c->fonts) {
            if (f->key == key) {
                return f.get();
            }
        }
        if (c->bytes > kCacheBytes || c->fonts.size() >= kCacheFonts) {
            c->fonts.clear();
            c->bytes = 0;
        }
        auto f = std::make_unique<GlyphFont>();
        f->key = std::move(key);
        c->fonts.push_back(std::move(f));
        return c->fonts.back().get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The record of an outline glyph: the cached one, or fetched from GDI and
// built (and kept when the font is cached). Null when the outline cannot
// be fetched or converted, or there is no memory.
const std::vector<BYTE>* OutlineRecord(PDEV* p, FONTOBJ* font, GlyphFont* cached, HGLYPH glyph,
                                       float em, BYTE embolden, BYTE italic,
                                       std::vector<BYTE>* scratch) {
    if (cached) {
        if (auto it = cached->records.find(glyph); it != cached->records.end()) {
            return &it->second;
        }
    }
    GLYPHDATA* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, reinterpret_cast<PVOID*>(&data)) != 1 ||
        !data || !data->gdf.ppo) {
        return nullptr;
    }
    try {
        if (!BuildOutline(data->gdf.ppo, embolden, italic, em, scratch)) {
            return nullptr;
        }
        if (!cached) {
            return scratch;
        }
        const size_t size = scratch->size();
        const auto& kept = cached->records.emplace(glyph, std::move(*scratch)).first->second;
        p->glyphCache->bytes += size;
        return &kept;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int DrawOutlineGlyph(PDEV* p, FONTOBJ* font, GlyphFont* cached, HGLYPH glyph, const POINTL& at,
                     DWORD code, float em, BYTE embolden, BYTE italic) {
    std::vector<BYTE> scratch;
    const std::vector<BYTE>* record =
        OutlineRecord(p, font, cached, glyph, em, embolden, italic, &scratch);
    if (!record) {
        return 0;
    }
    return dst_DrawDataFont(p->drawState, float(at.x), float(at.y), code, record->data()) == 0 ? 1
                                                                                               : 0;
}

int DrawBitmapGlyph(PDEV* p, FONTOBJ* font, HGLYPH glyph, const POINTL& at) {
    GLYPHDATA* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, reinterpret_cast<PVOID*>(&data)) != 1 ||
        !data || !data->gdf.pgb) {
        return 0;
    }
    BYTE* record = nullptr;
    if (!gdi_BuildBitmapRecord(data->gdf.pgb, &record)) {
        return 0;
    }
    const int r = dst_DrawDataFont(p->drawState, float(at.x), float(at.y), 0, record);
    GlobalFree(record);
    return r == 0 ? 1 : 0;
}

int gdi_DrawGlyphs(PDEV* p, STROBJ* text, FONTOBJ* font, BRUSHOBJ* brush, MIX mix) {
    const bool bitmaps = UsesBitmapGlyphs(p, font);
    if (dst_SetDrawMode(p->drawState, 2) != 0 || !gdi_SetTextBrush(p, brush, mix)) {
        return 0;
    }
    float em = 0;
    BYTE embolden = 0;
    const BYTE italic = (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
    GlyphFont* cached = nullptr;
    if (!bitmaps) {
        if (!gdi_FontScale(p, font, &em)) {
            return 0;
        }
        if ((font->flFontType & FO_SIM_BOLD) && !gdi_BoldAmount(p, font, &embolden)) {
            return 0;
        }
        cached = CachedFont(p, font, em, embolden, italic);
    }
    const WCHAR* chars = text->pwszOrg;
    const LONG step = LONG(text->ulCharInc);
    const bool reversed = (text->flAccel & SO_REVERSED) != 0;
    const bool vertical = (text->flAccel & SO_VERTICAL) != 0;
    auto drawBatch = [&](const GLYPHPOS* glyphs, ULONG count) {
        for (ULONG i = 0; i < count; ++i) {
            POINTL at = glyphs[i].ptl;
            if (step) {
                at = glyphs[0].ptl;
                const LONG offset = (reversed ? -step : step) * LONG(i);
                (vertical ? at.y : at.x) += offset;
            }
            const HGLYPH hg = glyphs[i].hg;
            int ok;
            if (bitmaps) {
                ok = DrawBitmapGlyph(p, font, hg, at);
            } else {
                // Without the string the glyph handle stands for the
                // character.
                const DWORD character = chars ? chars[i] : (hg & 0xFFFFu);
                ok = DrawOutlineGlyph(p, font, cached, hg, at, (font->iUniq << 16) | character,
                                      em, embolden, italic);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    };
    if (text->pgp) {
        return drawBatch(text->pgp, text->cGlyphs) ? 1 : 0;
    }
    STROBJ_vEnumStart(text);
    BOOL more;
    do {
        ULONG count = 0;
        GLYPHPOS* glyphs = nullptr;
        more = STROBJ_bEnum(text, &count, &glyphs);
        if (count && (!glyphs || !drawBatch(glyphs, count))) {
            return 0;
        }
        if (chars) {
            chars += count;
        }
    } while (more);
    return 1;
}

} // namespace

LONG gdi_Hypot(LONG a, LONG b) {
    const int64_t x = a < 0 ? -int64_t(a) : a;
    const int64_t y = b < 0 ? -int64_t(b) : b;
    if (x == 0) {
        return LONG(y);
    }
    if (y == 0) {
        return LONG(x);
    }
    const uint64_t sum = uint64_t(x * x) + uint64_t(y * y);
    // The integer square root, then up to the smallest i with i * i >= sum.
    uint64_t i = uint64_t(std::sqrt(double(sum)));
    while (i > 0 && i * i >= sum) {
        --i;
    }
    while (i * i < sum) {
        ++i;
    }
    return LONG(i);
}

BOOL gdi_FontScale(PDEV* p, FONTOBJ* font, float* points) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
    const LONG dpi = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PRINT_QUALITY));
    if (!ifi || !xform || dpi <= 0) {
        return FALSE;
    }
    POINTL in{0, ifi->fwdUnitsPerEm}, out{};
    if (!XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &in, &out)) {
        return FALSE;
    }
    *points = float(double(gdi_Hypot(out.x, out.y)) / dpi * 4.5);
    return TRUE;
}

BOOL gdi_BoldAmount(PDEV* p, FONTOBJ* font, BYTE* amount) {
    float em = 0;
    if (!gdi_FontScale(p, font, &em)) {
        return FALSE;
    }
    DWORD sw = 0;
    WCHAR text[81] = {};
    if (HMODULE module = res_GetModule(); module && LoadStringW(module, kBoldSwitchString, text, 81) > 0) {
        char narrow[81] = {};
        for (int i = 0; i < 80 && text[i]; ++i) {
            narrow[i] = text[i] < 128 ? char(text[i]) : '?';
        }
        sw = DWORD(std::strtoul(narrow, nullptr, 0));
    }
    const double dpi = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PRINT_QUALITY));
    const double f = dpi * em * 100.0 / 600.0;
    const DWORD osClass = p->drawState ? p->drawState->osClass : 3;
    double g;
    if (osClass == 1 || osClass == 2) {
        g = sw == 0 ? 485 : 360;
    } else {
        if (sw == 0) {
            *amount = 0;
            return TRUE;
        }
        g = 640;
    }
    DWORD n;
    if (f <= 2900) {
        n = DWORD(f / g + 0.5);
    } else {
        const double m = (f - 2900) / 600 + 2900 / g;
        n = m >= 248 ? 247 : DWORD(m);
    }
    *amount = (n & 0xFF) ? BYTE(n + 8) : 0;
    return TRUE;
}

ULONG gdi_GetGlyphMode(DHPDEV /*pdev*/, FONTOBJ* /*font*/) {
    return FO_GLYPHBITS;
}

namespace {

// An outline record from a glyph's path into `out` (zero-filled to its
// rounded size).
bool BuildOutline(PATHOBJ* path, BYTE embolden, BYTE italic, float em, std::vector<BYTE>* out) {
    out->clear();
    // Two passes over the path: count, then fill.
    std::vector<float> points;
    std::vector<BYTE> commands;
    PATHOBJ_vEnumStart(path);
    BOOL more;
    do {
        PATHDATA d{};
        more = PATHOBJ_bEnum(path, &d);
        const POINTFIX* q = d.pptfx;
        ULONG n = d.count;
        if (n && !q) {
            return false;
        }
        auto add = [&](const POINTFIX& pt) {
            points.push_back(float(pt.x * 0.0625));
            points.push_back(float(pt.y * 0.0625));
        };
        if ((d.flags & PD_BEGINSUBPATH) && n) {
            commands.push_back(kMove);
            add(*q++);
            --n;
        }
        if (d.flags & PD_BEZIERS) {
            if (n % 3) {
                return false;
            }
            for (ULONG i = 0; i < n; i += 3) {
                commands.push_back(kCurve);
                add(q[i]);
                add(q[i + 1]);
                add(q[i + 2]);
            }
        } else {
            for (ULONG i = 0; i < n; ++i) {
                commands.push_back(kLine);
                add(q[i]);
            }
        }
        if ((d.flags & PD_ENDSUBPATH) && (d.flags & PD_CLOSEFIGURE)) {
            commands.push_back(kClose);
        }
        if (points.size() / 2 > kCountLimit || commands.size() > kCountLimit) {
            return false;
        }
    } while (more);
    commands.push_back(kEnd);
    const size_t pointCount = points.size() / 2;
    if (pointCount > kCountLimit || commands.size() > kCountLimit) {
        return false;
    }
    const size_t used = 16 + 8 * pointCount + (commands.size() + 1) / 2;
    const size_t size = (used + 3) / 4 * 4;
    out->assign(size, 0);
    BYTE* r = out->data();
    r[0] = 1;
    r[1] = embolden;
    r[3] = italic;
    vast::store_le32(r + 4, DWORD(size));
    std::memcpy(r + 8, &em, 4);
    vast::store_le16(r + 12, WORD(pointCount));
    vast::store_le16(r + 14, WORD(commands.size()));
    if (!points.empty()) { // a blank glyph (a space) has no points
        std::memcpy(r + 16, points.data(), points.size() * sizeof(float));
    }
    BYTE* c = r + 16 + 8 * pointCount;
    for (size_t i = 0; i < commands.size(); ++i) {
        c[i / 2] |= BYTE(i % 2 == 0 ? commands[i] << 4 : commands[i]);
    }
    return true;
}

} // namespace

BOOL gdi_BuildOutlineRecord(PATHOBJ* path, BYTE embolden, BYTE italic, float em, BYTE** out) {
    *out = nullptr;
    std::vector<BYTE> record;
    try {
        if (!BuildOutline(path, embolden, italic, em, &record)) {
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    auto* r = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, record.size()));
    if (!r) {
        return FALSE;
    }
    std::memcpy(r, record.data(), record.size());
    *out = r;
    return TRUE;
}

void gdi_FreeGlyphCache(GLYPHCACHE* cache) {
    delete cache;
}

BOOL gdi_BuildBitmapRecord(const GLYPHBITS* bits, BYTE** out) {
    *out = nullptr;
    const LONG width = bits->sizlBitmap.cx, rows = bits->sizlBitmap.cy;
    if (width < 0 || rows < 0 || width > 0x7F8 || rows > 0xFFFF) {
        return FALSE; // bytes per row must fit its 8-bit field
    }
    const size_t stride = (size_t(width) + 7) / 8;
    const size_t data = stride * size_t(rows);
    const size_t size = (22 + data + 3) / 4 * 4;
    auto* r = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size));
    if (!r) {
        return FALSE;
    }
    std::memset(r, 0, 22);
    std::memset(r + 22 + data, 0x11, size - 22 - data);
    r[0] = 2;
    vast::store_le32(r + 4, DWORD(size));
    const float x = float(bits->ptlOrigin.x), y = float(bits->ptlOrigin.y);
    std::memcpy(r + 8, &x, 4);
    std::memcpy(r + 12, &y, 4);
    vast::store_le16(r + 16, WORD(rows));
    vast::store_le16(r + 18, WORD(width));
    r[20] = BYTE(stride);
    r[21] = 1;
    if (data) {
        std::memcpy(r + 22, bits->aj, data);
    }
    *out = r;
    return TRUE;
}

namespace {

// The text on the page; FALSE may leave the last error unset (gdi_TextOut
// names one).
BOOL DrawTextOnPage(PDEV* p, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                    RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                    MIX mix) {
    if (p->faxDevice && ddi_GetItemValue(p, kFaxDrawItem) == 1) {
        return TRUE;
    }
    // Images waiting for their group go before the text; a failed flush
    // has already been reported by the queue and does not stop the text.
    gdi_FlushImages(p, 1);
    if (job_EnsurePageStarted(p) != 0 || !p->drawState) {
        return FALSE;
    }
    DRAWSTATE* s = p->drawState;
    if (!job_IsOverlayPage(p) && !gdi_SetClip(p, job_IsOverlayActive(p) ? nullptr : clip, nullptr)) {
        return FALSE;
    }
    const ROP4 rop = gdi_MixToRop4(mix);
    if (opaque) {
        RECTL r = *opaque;
        Order(r);
        if (!gdi_SetBrush(p, DST_TARGET_FILL, origin, opaqueBrush, &rop) ||
            dst_SetFillMode(s, 1) != 0 || dst_SetDrawMode(s, 2) != 0 ||
            dst_DrawRectangle(s, r.left, r.top, r.right, r.bottom) != 0) {
            return FALSE;
        }
    }
    if (!gdi_DrawGlyphs(p, text, font, foreground, mix)) {
        return FALSE;
    }
    if (extra) {
        if (!gdi_SetBrush(p, DST_TARGET_FILL, origin, foreground, &rop) ||
            dst_SetFillMode(s, 1) != 0) {
            return FALSE;
        }
        for (const RECTL* e = extra; e->left || e->top || e->right || e->bottom; ++e) {
            RECTL r = *e;
            Order(r);
            if (dst_DrawRectangle(s, r.left, r.top, r.right, r.bottom) != 0) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

} // namespace

BOOL gdi_TextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                 RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                 MIX mix) {
    PDEV* p = ddi_PdevOf(surface);
    if (!surface || !text || !font || !foreground || !ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A document whose start failed or whose job was given up draws nothing.
    if ((p->docState & DOC_FAILED) || job_IsAborted(p)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    const DWORD before = GetLastError();
    SetLastError(ERROR_SUCCESS);
    const BOOL result =
        DrawTextOnPage(p, text, font, clip, extra, opaque, foreground, opaqueBrush, origin, mix);
    if (result) {
        SetLastError(before);
    } else if (GetLastError() == ERROR_SUCCESS) {
        // The job or the engine refused the text without naming a cause.
        SetLastError(ERROR_GEN_FAILURE);
    }
    return result;
}
