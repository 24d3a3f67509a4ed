// Fonts and strings of GDI's device driver interface (win32/winddi.h) and
// their constructors (vast/gdi_host.h). A font object reads a real font
// file with FreeType: glyph paths come from the outline, quadratic segments
// raised to cubics (GDI paths carry lines and cubics only), placed by the
// font's transform in 28.4 device units with y down; glyph bits are
// FreeType's monochrome rendering of the same outline.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "gdi/gdi_internal.h"
#include "internal.h"
#include "vast/gdi_host.h"
#include "win32/error.h"
#include "win32/text.h"
#include "win32/winddi.h"

namespace vast::platform {
namespace {

std::atomic<size_t> g_fonts{0};

// A FreeType library with one face of a font file. Opening a face maps
// and parses the whole file, so faces are kept for reuse: a font takes one
// for its lifetime (the face carries the font's size and transform, so two
// live fonts never share one) and hands it back when it is deleted.
struct OpenFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;
    // The file as it was opened: a file replaced at the same path is
    // opened afresh.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // The size and turn last set, and the glyph advances found under them
    // (the next font of the same size reads them without loading glyphs).
    bool sized = false;
    FT_F26Dot6 width = 0, height = 0;
    FT_Matrix matrix{};
    std::unordered_map<HGLYPH, POINTL> advances;
    // The glyph indices of the first 256 characters as the face's charmap
    // gives them, found on first use (the charmap stays as the face was
    // opened); all ones marks one not looked up yet.
    static constexpr HGLYPH kUnknownIndex = ~HGLYPH(0);
    std::array<HGLYPH, 256> lowIndices = [] {
        std::array<HGLYPH, 256> a{};
        a.fill(kUnknownIndex);
        return a;
    }();

    ~OpenFace() {
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }
};

class FacePool {
public:
    ~FacePool() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        for (OpenFace* f : idle_) {
            delete f;
        }
        idle_.clear();
    }

    // A face of `file` that only the caller uses until Release; null when
    // the file cannot be read as a font.
    OpenFace* Acquire(const std::string& file) {
        struct stat st{};
        const bool found = ::stat(file.c_str(), &st) == 0;
        std::vector<OpenFace*> stale;
        OpenFace* kept = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < idle_.size();) {
                OpenFace* f = idle_[i];
                if (f->file != file) {
                    ++i;
                } else if (found && Same(*f, st)) {
                    kept = f;
                    idle_.erase(idle_.begin() + ptrdiff_t(i));
                    break;
                } else {
                    // The file is gone or changed: its old faces are of no
                    // further use.
                    stale.push_back(f);
                    idle_.erase(idle_.begin() + ptrdiff_t(i));
                }
            }
        }
        for (OpenFace* f : stale) {
            delete f;
        }
        if (kept || !found) {
            return kept;
        }
        auto* f = new OpenFace;
        if (FT_Init_FreeType(&f->library) != 0) {
            f->library = nullptr;
            delete f;
            return nullptr;
        }
        if (FT_New_Face(f->library, file.c_str(), 0, &f->face) != 0) {
            f->face = nullptr;
            delete f;
            return nullptr;
        }
        f->file = file;
        f->device = st.st_dev;
        f->inode = st.st_ino;
        f->size = st.st_size;
        f->modified = st.st_mtim;
        return f;
    }

    void Release(OpenFace* f) {
        if (!f) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || idle_.size() >= kMaxIdle) {
            delete f;
            return;
        }
        idle_.push_back(f);
    }

    size_t IdleCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return idle_.size();
    }

    void Clear() {
        std::vector<OpenFace*> gone;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            gone.swap(idle_);
        }
        for (OpenFace* f : gone) {
            delete f;
        }
    }

private:
    static bool Same(const OpenFace& f, const struct stat& st) {
        return f.device == st.st_dev && f.inode == st.st_ino && f.size == st.st_size &&
               f.modified.tv_sec == st.st_mtim.tv_sec && f.modified.tv_nsec == st.st_mtim.tv_nsec;
    }

    // Enough for a document's few fonts, each in a few live font objects.
    static constexpr size_t kMaxIdle = 16;
    std::mutex mutex_;
    std::vector<OpenFace*> idle_;
    bool closed_ = false;
};

FacePool& Faces() {
    static FacePool pool;
    return pool;
}

// A new sandbox (each test) starts with no font file open.
SandboxReset g_facesReset([] { Faces().Clear(); });

struct Font {
    FONTOBJ fo{};
    OpenFace* open = nullptr;
    FT_Face face = nullptr;
    XFORML m{};
    XFORMOBJ* xform = nullptr;
    std::vector<BYTE> ifi; // IFIMETRICS and its names
    GLYPHDATA data{};
    GLYPHDEF def{};
    PATHOBJ* path = nullptr;
    std::vector<BYTE> bits; // GLYPHBITS

    ~Font() {
        if (path) {
            EngDeletePath(path);
        }
        if (xform) {
            gdi::DeleteXform(xform);
        }
        Faces().Release(open);
    }
};

struct String {
    STROBJ so{};
    std::u16string text;
    std::vector<GLYPHPOS> glyphs;
    ULONG batch = 0;
    ULONG next = 0;
};

Font* AsFont(FONTOBJ* f) {
    return reinterpret_cast<Font*>(f);
}

std::string MatchFamily(const std::string& family) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!p) {
        return {};
    }
    int index = 0;
    return SystemFontFile(p, &index);
}

// Families already matched: the font configuration is built once per
// process, so a name always finds the same file, and a match costs as much
// as drawing a line of text.
struct FamilyFiles {
    std::mutex mutex;
    std::map<std::string, std::string> files;
};

FamilyFiles& Families() {
    static FamilyFiles families;
    return families;
}

SandboxReset g_familiesReset([] {
    FamilyFiles& f = Families();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.files.clear();
});

std::string FindFamily(const std::string& family) {
    FamilyFiles& f = Families();
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        if (auto it = f.files.find(family); it != f.files.end()) {
            return it->second;
        }
    }
    std::string file = MatchFamily(family);
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.files.size() >= 64) {
        f.files.clear();
    }
    f.files.emplace(family, file);
    return file;
}

// Sets the face's size and turn for the font's transform: the pixels per em
// across and down become FreeType's character size (26.6 at 72 dpi), the
// rest of the matrix its transform.
bool SetSize(Font& f) {
    const double upem = f.face->units_per_EM ? f.face->units_per_EM : 1;
    const double sx = std::hypot(double(f.m.eM11), double(f.m.eM12));
    const double sy = std::hypot(double(f.m.eM21), double(f.m.eM22));
    if (!(sx > 0) || !(sy > 0)) {
        return false;
    }
    if (sx * upem > 1e6 || sy * upem > 1e6) {
        return false;
    }
    const FT_F26Dot6 w = FT_F26Dot6(std::lround(sx * upem * 64));
    const FT_F26Dot6 h = FT_F26Dot6(std::lround(sy * upem * 64));
    if (FT_Set_Char_Size(f.face, w, h, 72, 72) != 0) {
        f.open->sized = false;
        return false;
    }
    // FreeType is y up; device space and the notional space of the
    // transform are y down, so the turn is conjugated by the flip: the
    // transform maps (x, y) to (a x + c y, b x + d y), and FreeType's
    // matrix is that with the off-diagonal terms negated.
    const double a = f.m.eM11 / sx, b = f.m.eM12 / sx, c = f.m.eM21 / sy, d = f.m.eM22 / sy;
    FT_Matrix mat;
    mat.xx = FT_Fixed(std::lround(a * 65536));
    mat.xy = FT_Fixed(std::lround(-c * 65536));
    mat.yx = FT_Fixed(std::lround(-b * 65536));
    mat.yy = FT_Fixed(std::lround(d * 65536));
    FT_Set_Transform(f.face, &mat, nullptr);
    OpenFace& o = *f.open;
    if (!o.sized || o.width != w || o.height != h || o.matrix.xx != mat.xx || o.matrix.xy != mat.xy ||
        o.matrix.yx != mat.yx || o.matrix.yy != mat.yy) {
        o.sized = true;
        o.width = w;
        o.height = h;
        o.matrix = mat;
        o.advances.clear();
    }
    return true;
}

bool Load(Font& f, HGLYPH glyph) {
    return FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
           f.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// 26.6 (y up) to 28.4 (y down), rounded to the nearest 1/16.
FIX Fx(FT_Pos v) {
    return FIX(std::lround(double(v) / 4.0));
}

struct PathBuilder {
    std::vector<gdi::SubPath> subs;
    double lx = 0, ly = 0; // 26.6, y up
    bool open = false;

    void Close() {
        if (open) {
            subs.back().flags |= PD_CLOSEFIGURE;
            open = false;
        }
    }
    gdi::SubPath& Segment(FLONG flags) {
        gdi::SubPath& cur = subs.back();
        if (cur.points.size() == (cur.continues ? 0u : 1u) || (cur.flags & PD_BEZIERS) == flags) {
            cur.flags = (cur.flags & ~PD_BEZIERS) | flags;
            return cur;
        }
        // A change between lines and curves continues the figure in a new
        // record: GDI's records hold one kind each.
        gdi::SubPath next;
        next.flags = flags;
        next.continues = true;
        subs.push_back(next);
        return subs.back();
    }
    void Point(gdi::SubPath& s, double x, double y) {
        s.points.push_back(POINTFIX{FIX(std::lround(x / 4.0)), FIX(std::lround(-y / 4.0))});
    }
};

// A point FreeType hands the callbacks on GDI's grid: the implied on-curve
// points between two controls fall between grid points.
double G(FT_Pos v) {
    return double(Fx(v) * 4);
}

int MoveTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    b->Close();
    gdi::SubPath s;
    s.flags = 0;
    b->Point(s, G(to->x), G(to->y));
    b->subs.push_back(s);
    b->lx = G(to->x);
    b->ly = G(to->y);
    b->open = true;
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    b->Point(b->Segment(0), G(to->x), G(to->y));
    b->lx = G(to->x);
    b->ly = G(to->y);
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    gdi::SubPath& s = b->Segment(PD_BEZIERS);
    const double cx = G(control->x), cy = G(control->y);
    const double x = G(to->x), y = G(to->y);
    // Degree elevation: the cubic traces the same curve.
    b->Point(s, b->lx + 2.0 / 3.0 * (cx - b->lx), b->ly + 2.0 / 3.0 * (cy - b->ly));
    b->Point(s, x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y));
    b->Point(s, x, y);
    b->lx = x;
    b->ly = y;
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* b = static_cast<PathBuilder*>(user);
    gdi::SubPath& s = b->Segment(PD_BEZIERS);
    b->Point(s, G(c1->x), G(c1->y));
    b->Point(s, G(c2->x), G(c2->y));
    b->Point(s, G(to->x), G(to->y));
    b->lx = G(to->x);
    b->ly = G(to->y);
    return 0;
}

PATHOBJ* GlyphPath(Font& f) {
    FT_Outline& o = f.face->glyph->outline;
    // GDI's grid first: every outline point on the nearest 1/16 pixel.
    for (int i = 0; i < o.n_points; ++i) {
        o.points[i].x = Fx(o.points[i].x) * 4;
        o.points[i].y = Fx(o.points[i].y) * 4;
    }
    PathBuilder b;
    const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    if (FT_Outline_Decompose(&o, &funcs, &b) != 0) {
        return nullptr;
    }
    b.Close();
    return gdi::NewPath(b.subs);
}

void FillIfi(Font& f, const gdi::FontRequest& request) {
    FT_Face face = f.face;
    std::u16string family = request.familyName, faceName = request.faceName;
    auto widen = [](const char* s) {
        std::u16string out;
        for (; s && *s; ++s) {
            out.push_back(char16_t(static_cast<unsigned char>(*s)));
        }
        return out;
    };
    if (family.empty()) {
        family = widen(face->family_name);
    }
    if (faceName.empty()) {
        faceName = family;
    }
    const size_t head = sizeof(IFIMETRICS);
    const size_t familyBytes = (family.size() + 1) * 2, faceBytes = (faceName.size() + 1) * 2;
    f.ifi.assign(head + familyBytes + faceBytes, 0);
    auto* ifi = reinterpret_cast<IFIMETRICS*>(f.ifi.data());
    ifi->cjThis = ULONG(f.ifi.size());
    ifi->dpwszFamilyName = PTRDIFF(head);
    ifi->dpwszFaceName = PTRDIFF(head + familyBytes);
    ifi->dpwszStyleName = ifi->dpwszUniqueName = PTRDIFF(head + familyBytes - 2);
    std::memcpy(f.ifi.data() + head, family.c_str(), familyBytes);
    std::memcpy(f.ifi.data() + head + familyBytes, faceName.c_str(), faceBytes);
    ifi->jWinCharSet = ANSI_CHARSET;
    ifi->jWinPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? FIXED_PITCH : VARIABLE_PITCH;
    ifi->usWinWeight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
    ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS;
    ifi->fwdUnitsPerEm = FWORD(face->units_per_EM);
    ifi->fwdWinAscender = ifi->fwdMacAscender = ifi->fwdTypoAscender = FWORD(face->ascender);
    ifi->fwdWinDescender = FWORD(-face->descender);
    ifi->fwdMacDescender = ifi->fwdTypoDescender = FWORD(face->descender);
    ifi->fwdMaxCharInc = FWORD(face->max_advance_width);
    ifi->fwdUnderscoreSize = FWORD(face->underline_thickness);
    ifi->fwdUnderscorePosition = FWORD(face->underline_position);
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        ifi->fwdAveCharWidth = FWORD(os2->xAvgCharWidth);
        ifi->fwdStrikeoutSize = FWORD(os2->yStrikeoutSize);
        ifi->fwdStrikeoutPosition = FWORD(os2->yStrikeoutPosition);
    }
    ifi->rclFontBox = RECTL{LONG(face->bbox.xMin), LONG(face->bbox.yMax), LONG(face->bbox.xMax),
                            LONG(face->bbox.yMin)};
    ifi->ptlBaseline = POINTL{1, 0};
    ifi->ptlCaret = POINTL{0, 1};
    std::memcpy(ifi->achVendId, "Unkn", 4);
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                PVOID* ppvGlyph) {
    if (!pfo || !phg || !ppvGlyph || cGlyph == 0 || (iMode != FO_PATHOBJ && iMode != FO_GLYPHBITS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    vp::Font& f = *vp::AsFont(pfo);
    if (!vp::Load(f, phg[0])) {
        return 0;
    }
    f.data = GLYPHDATA{};
    f.data.hg = phg[0];
    const FT_GlyphSlot slot = f.face->glyph;
    f.data.fxD = f.data.fxAB = vp::Fx(slot->advance.x);
    f.data.ptqD.x.u.HighPart = vp::Fx(slot->advance.x);
    f.data.ptqD.y.u.HighPart = -vp::Fx(slot->advance.y);
    if (iMode == FO_PATHOBJ) {
        if (f.path) {
            EngDeletePath(f.path);
        }
        f.path = vp::GlyphPath(f);
        if (!f.path) {
            return 0;
        }
        f.def.ppo = f.path;
    } else {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
            return 0;
        }
        const FT_Bitmap& bm = slot->bitmap;
        const size_t stride = (bm.width + 7) / 8;
        f.bits.assign(offsetof(GLYPHBITS, aj) + std::max<size_t>(stride * bm.rows, 1), 0);
        auto* gb = reinterpret_cast<GLYPHBITS*>(f.bits.data());
        gb->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
        gb->sizlBitmap = SIZEL{LONG(bm.width), LONG(bm.rows)};
        for (unsigned r = 0; r < bm.rows; ++r) {
            std::memcpy(gb->aj + r * stride, bm.buffer + ptrdiff_t(r) * bm.pitch, stride);
        }
        f.def.pgb = gb;
    }
    f.data.gdf = f.def;
    *ppvGlyph = &f.data;
    return 1;
}

XFORMOBJ* WINAPI FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
    return pfo ? vp::AsFont(pfo)->xform : nullptr;
}

IFIMETRICS* WINAPI FONTOBJ_pifi(FONTOBJ* pfo) {
    return pfo ? reinterpret_cast<IFIMETRICS*>(vp::AsFont(pfo)->ifi.data()) : nullptr;
}

void WINAPI STROBJ_vEnumStart(STROBJ* pstro) {
    if (pstro) {
        reinterpret_cast<vp::String*>(pstro)->next = 0;
    }
}

BOOL WINAPI STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos) {
    if (!pstro || !pc || !ppgpos) {
        return FALSE;
    }
    auto* s = reinterpret_cast<vp::String*>(pstro);
    const ULONG total = ULONG(s->glyphs.size());
    const ULONG batch = s->batch ? s->batch : total;
    const ULONG n = std::min(batch, total - std::min(s->next, total));
    *pc = n;
    *ppgpos = n ? s->glyphs.data() + s->next : nullptr;
    s->next += n;
    return s->next < total;
}

namespace vast::gdi {

std::string FontFile(const std::string& family) {
    return vp::FindFamily(family);
}

XFORML FontScale(const std::string& file, double points, int dpi) {
    double upem = 2048;
    if (vp::OpenFace* f = vp::Faces().Acquire(file)) {
        upem = f->face->units_per_EM;
        vp::Faces().Release(f);
    }
    const float s = float(points * dpi / 72.0 / upem);
    return XFORML{s, 0, 0, s, 0, 0};
}

FONTOBJ* NewFont(const FontRequest& request) {
    const std::string file = request.file.empty() ? vp::FindFamily(request.family) : request.file;
    auto* f = new vp::Font;
    f->open = file.empty() ? nullptr : vp::Faces().Acquire(file);
    if (!f->open) {
        delete f;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    f->face = f->open->face;
    f->m = request.xform;
    if (!vp::SetSize(*f)) {
        delete f;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    f->xform = NewXform(request.xform);
    f->fo.iUniq = request.uniq;
    f->fo.flFontType = request.type;
    f->fo.sizLogResPpi = SIZE{600, 600};
    vp::FillIfi(*f, request);
    ++vp::g_fonts;
    return &f->fo;
}

void DeleteFont(FONTOBJ* font) {
    if (font) {
        delete vp::AsFont(font);
        --vp::g_fonts;
    }
}

size_t OpenFontCount() {
    return vp::g_fonts.load();
}

size_t KeptFontFaceCount() {
    return vp::Faces().IdleCount();
}

void ForgetFontFaces() {
    vp::Faces().Clear();
}

HGLYPH GlyphHandle(FONTOBJ* font, WCHAR character) {
    if (!font) {
        return 0;
    }
    vp::Font& f = *vp::AsFont(font);
    if (f.open != nullptr && character < f.open->lowIndices.size()) {
        HGLYPH& known = f.open->lowIndices[character];
        if (known == vp::OpenFace::kUnknownIndex) {
            known = HGLYPH(FT_Get_Char_Index(f.face, character));
        }
        return known;
    }
    return HGLYPH(FT_Get_Char_Index(f.face, character));
}

POINTL GlyphAdvance(FONTOBJ* font, HGLYPH glyph) {
    if (!font) {
        return POINTL{0, 0};
    }
    vp::Font& f = *vp::AsFont(font);
    auto& advances = f.open->advances;
    if (auto it = advances.find(glyph); it != advances.end()) {
        return it->second;
    }
    if (!vp::Load(f, glyph)) {
        return POINTL{0, 0};
    }
    const FT_Vector& a = f.face->glyph->advance;
    const POINTL advance{LONG(std::lround(a.x / 64.0)), LONG(std::lround(-a.y / 64.0))};
    advances.emplace(glyph, advance);
    return advance;
}

STROBJ* NewString(FONTOBJ* font, const StringRequest& request) {
    auto* s = new vp::String;
    s->text = request.text;
    s->batch = request.batch;
    const size_t n = request.text.size();
    s->glyphs.resize(n);
    POINTL at = request.origin;
    const LONG step = request.accel & SO_REVERSED ? -LONG(request.charInc) : LONG(request.charInc);
    for (size_t i = 0; i < n; ++i) {
        GLYPHPOS& g = s->glyphs[i];
        g.hg = GlyphHandle(font, request.text[i]);
        g.ptl = i < request.positions.size() ? request.positions[i] : at;
        if (request.charInc) {
            (request.accel & SO_VERTICAL ? at.y : at.x) += step;
        } else {
            const POINTL adv = GlyphAdvance(font, g.hg);
            at.x += adv.x;
            at.y += adv.y;
        }
    }
    s->so.cGlyphs = ULONG(n);
    s->so.flAccel = request.accel;
    s->so.ulCharInc = request.charInc;
    s->so.pgp = request.batch ? nullptr : s->glyphs.data();
    s->so.pwszOrg = request.withText ? reinterpret_cast<LPWSTR>(s->text.data()) : nullptr;
    return &s->so;
}

void DeleteString(STROBJ* string) {
    delete reinterpret_cast<vp::String*>(string);
}

} // namespace vast::gdi
