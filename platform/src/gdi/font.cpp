// GDI fonts over fontconfig and FreeType (see win32/font.h): creating a
// font from a LOGFONT (the faces of Windows' dialogs through a fixed table
// of stand-in families), its text metrics and names, glyph outlines and
// bitmaps, text extents and text output into a bitmap, which DrawTextW
// shares (Advances, PaintLine).
//
// Each font owns a FreeType library and face of its own, so fonts never
// share FreeType state; every use of a face happens under the GDI lock.
// Glyphs are loaded unhinted: outlines keep their TrueType points and
// bitmaps are FreeType's monochrome rendering of the exact outline.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gdi_internal.h"
#include "printer.h"
#include "../internal.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_services.h"
#include "win32/error.h"
#include "win32/font.h"
#include "win32/text.h"

namespace vast::platform {
namespace {

// Names a test makes fonts of one face report (byte strings in the font's
// code page), keyed by the face name asked for in lower case.
struct NameOverride {
    std::string fullName;
    std::string styleName;
    // Tells a name given as an empty string from one not given: CreateFont replaces a name only
    // when its flag is set.
    bool hasFull = false;
    bool hasStyle = false;
};

// Allocated once and not freed, so it can still be used while static objects are being destroyed.
// Callers hold GdiLock.
std::map<std::u16string, NameOverride>& Overrides() {
    static auto* m = new std::map<std::u16string, NameOverride>;
    return *m;
}

// Folds ASCII letters only; other letters must match exactly in the maps keyed by this.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
    }
    return s;
}

// Faces tests added (vast::testing::AddFontFace): lower-case face name to
// the fontconfig family that draws it, and the name as given.
struct AddedFace {
    std::u16string name;
    std::u16string family;
};
// Held like Overrides: one map for the process, used under GdiLock.
std::map<std::u16string, AddedFace>& AddedFaces() {
    static auto* m = new std::map<std::u16string, AddedFace>;
    return *m;
}

// Empties both maps under the lock. Fonts already made keep their names, because CreateFont copied
// them.
SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(GdiLock());
    Overrides().clear();
    AddedFaces().clear();
});

// The family that draws a face name (GdiLock held): the faces of Windows'
// dialogs have fixed stand-ins, tests may add more, others are asked of
// fontconfig as they are.
std::u16string FaceFamily(const std::u16string& name) {
    // The keys must be written in lower case, as the lowered name is compared with them. This
    // table is searched before the added faces, so a test that adds "Tahoma" still gets DejaVu
    // Sans.
    static const struct {
        const char16_t* face;
        const char16_t* family;
    } kAliases[] = {
        {u"ms shell dlg", u"DejaVu Sans"}, {u"ms shell dlg 2", u"DejaVu Sans"},
        {u"tahoma", u"DejaVu Sans"},       {u"ms sans serif", u"DejaVu Sans"},
        {u"ms ui gothic", u"IPAGothic"},
    };
    const std::u16string lower = Lower(name);
    for (const auto& a : kAliases) {
        if (lower == a.face) {
            return a.family;
        }
    }
    auto it = AddedFaces().find(lower);
    // A name found nowhere goes on in its own casing. An empty name stays empty, since AddFontFace
    // takes no empty face, and MatchFile then chooses by the family bits.
    return it != AddedFaces().end() ? it->second.family : name;
}

} // namespace

// Owns its FreeType library and face. Realise fills in everything but the stock record and a
// test's names; the face's glyph slot is working space that each LoadGlyph overwrites, so even
// measuring needs the GDI lock.
struct GdiFont : GdiObject {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    LOGFONTW logFont{}; // as asked for
    std::string file;   // the face's font file
    double emX = 0;     // pixels per em across and down
    double emY = 0;
    TEXTMETRICA metrics{};
    std::string family, style, full; // in the font's code page
    UINT codePage = CP_ACP;
    // A stock font: the record it is realised from (its cell height at 96
    // dpi), and its realisations on devices of other resolutions, by dpi.
    LOGFONTW cell{};
    // Filled by FontOf on first use at a resolution; these fonts live as long as the stock font
    // that holds them.
    std::map<int, std::shared_ptr<GdiFont>> onDevice;

    ~GdiFont() override {
        // The face goes first: FT_Done_FreeType frees the faces of its library too, and the face
        // would then be released twice. Either may be null when Realise gave up half-way.
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG Round(double v) {
    return LONG(std::lround(v));
}

// The fonts of the system, scanned once. The configuration is built here
// rather than read from the system's files: only the font folders matter,
// and a process keeps one configuration for its life.
FcConfig* Fonts() {
    // Built on the first call, with other threads waiting for it. A failure is kept as well: later
    // calls return null without trying again, so callers test for it.
    static FcConfig* config = [] {
        static const char kConfig[] =
            "<?xml version=\"1.0\"?><fontconfig>"
            "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir>"
            "<cachedir>/var/cache/fontconfig</cachedir></fontconfig>";
        FcConfig* c = FcConfigCreate();
        // Parsing only records the folders; FcConfigBuildFonts does the scan. If either fails the
        // half-made configuration is destroyed.
        if (c != nullptr &&
            (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kConfig), FcTrue) ||
             !FcConfigBuildFonts(c))) {
            FcConfigDestroy(c);
            c = nullptr;
        }
        return c;
    }();
    return config;
}

// The face fontconfig picks for the record; "" when none. A record without
// a face name takes the DejaVu face of its family.
std::string MatchFile(const LOGFONTW& lf, std::string utf8Name, int* index) {
    // This pattern is handed to SystemFontFile at the end, which destroys it, so it is not
    // destroyed here.
    FcPattern* p = FcPatternCreate();
    if (p == nullptr) {
        return {};
    }
    if (utf8Name.empty()) {
        // The high four bits of lfPitchAndFamily hold the family, the low two the pitch tested
        // further down.
        const int family = lf.lfPitchAndFamily & 0xF0;
        utf8Name = family == FF_ROMAN    ? "DejaVu Serif"
                   : family == FF_MODERN ? "DejaVu Sans Mono"
                                         : "DejaVu Sans";
    }
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Name.c_str()));
    // Weights up to 0 count as normal and those above 1000 as 1000, then go from the 1-1000 scale
    // to fontconfig's own.
    const int weight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight > 1000 ? 1000 : lf.lfWeight;
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(p, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) {
        FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    }
    // Asking for Japanese coverage steers the match to a face with kana and kanji when the name
    // alone does not settle it.
    if (lf.lfCharSet == SHIFTJIS_CHARSET) {
        FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    }
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    return SystemFontFile(p, index);
}

// UTF-16 to the font's code page ("?" for what the page lacks).
std::string ToCodePage(const std::u16string& s, UINT codePage) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered before it.
    if (s.empty()) {
        return {};
    }
    // The first call only measures, the second fills a buffer of just that size. A failed
    // conversion gives an empty string.
    const int n = WideCharToMultiByte(codePage, 0, s.data(), int(s.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(codePage, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

// Null gives an empty string: FreeType may report no family or style name for a face.
std::u16string FromUtf8(const char* s) {
    std::u16string out;
    if (s != nullptr) {
        DecodeUtf8(reinterpret_cast<const unsigned char*>(s), std::strlen(s), false, out);
    }
    return out;
}

// The full name of the face's name table (Windows platform, Unicode), or
// family and style.
std::u16string FullName(FT_Face face) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    std::u16string best;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        // Only records with Windows platform and Unicode encoding pass, so the bytes read below
        // are UTF-16.
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != TT_NAME_ID_FULL_NAME ||
            name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS) {
            continue;
        }
        std::u16string s;
        // Name table strings are big-endian: the bytes 00 41 give U+0041, "A". An odd last byte is
        // left out.
        for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
            s.push_back(char16_t(name.string[k] << 8 | name.string[k + 1]));
        }
        // The first name found serves as a fallback in whatever language it is; a US English one
        // replaces it, and later names in other languages do not replace that.
        if (best.empty() || name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
            best = s;
        }
    }
    if (best.empty()) {
        best = FromUtf8(face->family_name);
        if (face->style_name != nullptr && *face->style_name != '\0') {
            // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
            // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            best += u" " + FromUtf8(face->style_name);
#pragma GCC diagnostic pop
        }
    }
    return best;
}

// The font fontconfig matches for a record and the family its face name
// stands for (UTF-8, empty for the family alone), measured at the record's
// height; null with ERROR_INVALID_PARAMETER when no face can be had. Takes
// no lock.
std::shared_ptr<GdiFont> Realise(const LOGFONTW& lf, const std::string& utf8) {
    // Two scales do the work: scaleY from lfHeight and scaleX from lfWidth, both in pixels per
    // font unit. The em size given to FreeType and the metrics come from the same pair, so drawing
    // and reported sizes agree.
    auto font = std::make_shared<GdiFont>();
    font->type = GdiType::Font;
    font->logFont = lf;
    font->codePage = lf.lfCharSet == SHIFTJIS_CHARSET ? 932 : CP_ACP;
    int index = 0;
    const std::string file = MatchFile(lf, utf8, &index);
    // The tests run in order and stop at the first failure. What was opened by then belongs to
    // `font`, whose destructor frees it.
    if (file.empty() || FT_Init_FreeType(&font->library) != 0 ||
        FT_New_Face(font->library, file.c_str(), index, &font->face) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    font->file = file;
    FT_Face face = font->face;
    // With the Unicode charmap selected, FT_Get_Char_Index can be given UTF-16 characters
    // directly.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const double unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    // FreeType gives the descender as a negative number below the baseline; here it is turned
    // positive, like the OS/2 value that replaces it.
    double ascentUnits = face->ascender, descentUnits = -face->descender;
    double averageUnits = unitsPerEm / 2;
    // The OS/2 table's Windows ascent and descent, when not both zero, define the cell instead of
    // the face's own; its average width likewise replaces the guess of half an em.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
        if (os2->xAvgCharWidth > 0) {
            averageUnits = os2->xAvgCharWidth;
        }
    }
    const double cellUnits = ascentUnits + descentUnits > 0 ? ascentUnits + descentUnits : unitsPerEm;
    // Pixels per font unit down: a negative height is the em, a positive
    // one the cell, 0 a 16-pixel cell.
    const double scaleY = lf.lfHeight < 0   ? -double(lf.lfHeight) / unitsPerEm
                          : lf.lfHeight > 0 ? double(lf.lfHeight) / cellUnits
                                            : 16.0 / cellUnits;
    double scaleX = scaleY;
    // lfWidth asks for an average character width; its sign is ignored. At 0 the width follows the
    // height, keeping the face's proportions.
    if (lf.lfWidth != 0) {
        scaleX = std::fabs(double(lf.lfWidth)) / averageUnits;
    }
    // With 2048 units per em and a cell of 2400 units, lfHeight -16 gives a scale of 16/2048 and
    // an em of 16 pixels; lfHeight 16 gives 16/2400 and an em of about 13.65.
    font->emY = unitsPerEm * scaleY;
    font->emX = unitsPerEm * scaleX;
    // Both em sizes must lie between 1/64 of a pixel, the smallest step of FreeType's 26.6 sizes,
    // and 16384 pixels. At 72 dpi a point is a pixel, so the sizes pass unchanged.
    if (font->emY < 1.0 / 64 || font->emX < 1.0 / 64 || font->emY > 16384 || font->emX > 16384 ||
        FT_Set_Char_Size(face, FT_F26Dot6(std::lround(font->emX * 64)),
                         FT_F26Dot6(std::lround(font->emY * 64)), 72, 72) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    TEXTMETRICA& tm = font->metrics;
    tm.tmAscent = Round(ascentUnits * scaleY);
    tm.tmDescent = Round(descentUnits * scaleY);
    // The sum of the two rounded parts rather than the rounded cell, so ascent and descent add up
    // to the height exactly. Baselines and backgrounds are placed by this.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // What the cell has beyond the em. A face whose cell is smaller than its em reports 0, not a
    // negative leading.
    tm.tmInternalLeading = tm.tmHeight - Round(font->emY);
    if (tm.tmInternalLeading < 0) {
        tm.tmInternalLeading = 0;
    }
    tm.tmAveCharWidth = Round(averageUnits * scaleX);
    tm.tmMaxCharWidth = Round(face->max_advance_width * scaleX);
    // The weight asked for is reported, not that of the face fontconfig chose.
    tm.tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    // The pitch bit set means variable pitch; TrueType and vector flags.
    tm.tmPitchAndFamily =
        BYTE((lf.lfPitchAndFamily & 0xF0) | (FT_IS_FIXED_WIDTH(face) ? 0 : 1) | 4 | 2);
    // DEFAULT_CHARSET is a request and not a character set, so the font reports ANSI in its place.
    tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;

    font->family = ToCodePage(FromUtf8(face->family_name), font->codePage);
    font->style = ToCodePage(FromUtf8(face->style_name), font->codePage);
    font->full = ToCodePage(FullName(face), font->codePage);
    return font;
}

HFONT CreateFont(const LOGFONTW& lf) {
    size_t nameLength = 0;
    // A face name that fills all LF_FACESIZE characters has no terminator, so the length is
    // counted up to that bound.
    while (nameLength < LF_FACESIZE && lf.lfFaceName[nameLength] != 0) {
        ++nameLength;
    }
    const std::u16string name(lf.lfFaceName, nameLength);
    std::u16string family;
    {
        // The lock covers just the lookup of the shared maps. Realise, which opens the font file,
        // runs without it, as the new font is not yet seen by anyone else.
        std::lock_guard<std::mutex> g(GdiLock());
        family = FaceFamily(name);
    }
    std::string utf8;
    EncodeUtf8(family.data(), family.size(), false, utf8);
    auto font = Realise(lf, utf8);
    if (font == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        // Looked up by the face name asked for, not the family that stands in for it, so two names
        // drawn by one family can report different names.
        auto it = Overrides().find(Lower(name));
        if (it != Overrides().end()) {
            if (it->second.hasFull) {
                font->full = it->second.fullName;
            }
            if (it->second.hasStyle) {
                font->style = it->second.styleName;
            }
        }
    }
    return static_cast<HFONT>(handles::Insert(ObjectKind(), font));
}

// The font selected into a device context (not the stock font).
std::shared_ptr<GdiFont> SelectedFont(HDC hdc) {
    // ContextOf finds the context and FontOf its font, which may be a realisation made on the
    // spot; hence callers hold GdiLock.
    auto dc = ContextOf(hdc);
    return dc != nullptr ? FontOf(*dc) : nullptr;
}

// The characters of an A string in UTF-16 through the font's code page.
std::u16string Decode(const GdiFont& font, const char* s, int n) {
    // An empty result stands for no characters as well as for a failed conversion. The first
    // MultiByteToWideChar call measures, the second converts.
    std::u16string out;
    if (n <= 0) {
        return out;
    }
    const int m = MultiByteToWideChar(font.codePage, 0, s, n, nullptr, 0);
    if (m > 0) {
        out.resize(size_t(m));
        MultiByteToWideChar(font.codePage, 0, s, n, out.data(), m);
    }
    return out;
}

// The character of an A glyph query: a DBCS character carries its lead
// byte in bits 8-15.
char16_t DecodeChar(const GdiFont& font, UINT c) {
    char bytes[2];
    int n = 0;
    // In code page 932, 0x82A0 becomes the bytes 82 A0 and decodes to U+3042; 0x41 is passed as
    // one byte. A character that does not decode is asked for as "?".
    if (c > 0xFF) {
        bytes[n++] = char(c >> 8);
    }
    bytes[n++] = char(c & 0xFF);
    const std::u16string s = Decode(font, bytes, n);
    return s.empty() ? u'?' : s[0];
}

// The whole part is signed and the fraction counts up from it: -0.5 is value -1 with fract 0x8000.
double FixedValue(FIXED f) {
    return f.value + f.fract / 65536.0;
}

// Loads a glyph unhinted under a 2x2 transform (identity for null), in the
// font's own y-up orientation.
bool LoadGlyph(GdiFont& font, FT_UInt glyph, const MAT2* mat) {
    // The glyph lands in the face's single slot, so a caller must finish with it before the next
    // load, including those inside Advances.
    FT_Matrix m{0x10000, 0, 0, 0x10000};
    if (mat != nullptr) {
        m.xx = FT_Fixed(std::lround(FixedValue(mat->eM11) * 65536));
        // The off-diagonal terms change places: FreeType computes x' = xx*x + xy*y, while MAT2 has
        // x' = eM11*x + eM21*y.
        m.xy = FT_Fixed(std::lround(FixedValue(mat->eM21) * 65536));
        m.yx = FT_Fixed(std::lround(FixedValue(mat->eM12) * 65536));
        m.yy = FT_Fixed(std::lround(FixedValue(mat->eM22) * 65536));
    }
    // FreeType applies the transform while loading and keeps it on the face, so it is taken off
    // again below; otherwise the next plain load would come out turned.
    FT_Set_Transform(font.face, &m, nullptr);
    // Embedded bitmaps are refused because callers need an outline to transform, to hand out or to
    // render.
    const FT_Error e = FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    FT_Set_Transform(font.face, nullptr, nullptr);
    return e == 0;
}

FIXED ToFixed(FT_Pos v26) { // 26.6 to 16.16
    // From 6 fraction bits to 16 is a shift by 10, done unsigned so negative coordinates shift
    // cleanly. 1.5 pixels is 96; shifted it is 0x18000, so value 1 and fract 0x8000.
    const int32_t f = int32_t(uint32_t(v26) << 10);
    FIXED r;
    r.fract = WORD(f & 0xFFFF);
    r.value = short(f >> 16);
    return r;
}

POINTFX ToPointFx(const FT_Vector& v) {
    return {ToFixed(v.x), ToFixed(v.y)};
}

// Appends the bytes of plain records as they lie in memory, the form in which the caller of
// GetGlyphOutline reads them.
void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// The glyph's TrueType outline as TTPOLYGONHEADER and TTPOLYCURVE records:
// runs of on-curve points become line records, off-curve points with the
// on-curve point that ends them quadratic-spline records. False for cubic
// outlines.
bool NativeOutline(const FT_Outline& o, std::vector<uint8_t>& out) {
    // Each contour is written as a header with its start point, then records that lead back to
    // that point. On false, `out` may already hold earlier contours and is of no use.
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
        // FreeType stores the index of a contour's last point, so the next contour starts one
        // after it.
        const int end = o.contours[c];
        const int n = end - start + 1;
        if (n <= 0) {
            start = end + 1;
            continue;
        }
        auto on = [&](int i) { return FT_CURVE_TAG(o.tags[start + i]) == FT_CURVE_TAG_ON; };
        for (int i = 0; i < n; ++i) {
            if (FT_CURVE_TAG(o.tags[start + i]) == FT_CURVE_TAG_CUBIC) {
                return false;
            }
        }
        int first = -1;
        for (int i = 0; i < n && first < 0; ++i) {
            if (on(i)) {
                first = i;
            }
        }
        FT_Vector startPoint;
        int walkFrom = 0; // the walk takes n points after the start
        // Beginning after the start point, n steps come round to the start again as the last one.
        // Three on-curve points P0, P1, P2 give a header with P0 and one line record P1, P2, P0.
        if (first >= 0) {
            startPoint = o.points[start + first];
            walkFrom = first + 1;
        } else { // only control points: start between the first two
            // TrueType implies an on-curve point halfway between two control points. With four of
            // them the start is the middle of 0 and 1, and the walk takes 1, 2, 3, 0.
            const FT_Vector& a = o.points[start];
            const FT_Vector& b = o.points[start + (n > 1 ? 1 : 0)];
            startPoint = {(a.x + b.x) / 2, (a.y + b.y) / 2};
            walkFrom = n > 1 ? 1 : 0;
        }
        // An offset and not a pointer, because appending may move the vector's storage. The
        // contour's byte count is written here once it is known.
        const size_t headerAt = out.size();
        TTPOLYGONHEADER h{};
        h.dwType = TT_POLYGON_TYPE;
        h.pfxStart = ToPointFx(startPoint);
        Put(out, &h, sizeof(h));
        // The kind of the record being collected; 0 means none is open.
        WORD type = 0;
        std::vector<POINTFX> points;
        // Writes the collected points as one record: its type, its point count, then the points.
        // With nothing collected it writes nothing, so it may be called at each change of kind.
        auto flush = [&]() {
            if (!points.empty()) {
                const WORD head[2] = {type, WORD(points.size())};
                Put(out, head, sizeof(head));
                Put(out, points.data(), points.size() * sizeof(POINTFX));
                points.clear();
            }
        };
        for (int k = 0; k < n; ++k) {
            const int i = (walkFrom + k) % n;
            const FT_Vector& p = o.points[start + i];
            if (on(i)) {
                // The on-curve point that ends a spline belongs to the spline's record. Setting
                // the type to 0 then makes a following on-curve point open a new line record.
                if (type == TT_PRIM_QSPLINE && !points.empty()) {
                    points.push_back(ToPointFx(p));
                    flush();
                    type = 0;
                    continue;
                }
                if (type != TT_PRIM_LINE) {
                    flush();
                    type = TT_PRIM_LINE;
                }
                points.push_back(ToPointFx(p));
            } else {
                // Neighbouring control points share one record; the on-curve points implied
                // between them are not written, since readers of a quadratic-spline record derive
                // them.
                if (type != TT_PRIM_QSPLINE) {
                    flush();
                    type = TT_PRIM_QSPLINE;
                }
                points.push_back(ToPointFx(p));
            }
        }
        // Needed for a contour of control points alone: its start is a computed point the walk
        // does not visit, so the last spline is ended there. A contour with an on-curve point has
        // already come back to its start.
        if (first < 0 || type == TT_PRIM_QSPLINE) { // back to the start point
            if (type != TT_PRIM_QSPLINE) {
                flush();
                type = TT_PRIM_LINE;
            }
            points.push_back(ToPointFx(startPoint));
        }
        flush();
        const DWORD cb = DWORD(out.size() - headerAt);
        // cb, the header's first field, counts the header and its records, which is how a reader
        // steps to the next contour.
        std::memcpy(out.data() + headerAt, &cb, sizeof(cb));
        start = end + 1;
    }
    return true;
}

DWORD GlyphOutline(HDC hdc, bool wide, UINT ch, UINT format, LPGLYPHMETRICS gm, DWORD size,
                   LPVOID buffer, const MAT2* mat) {
    // Held to the end, because outline and bitmap are read from the face's slot, which another
    // thread's load would overwrite.
    std::lock_guard<std::mutex> g(GdiLock());
    auto font = SelectedFont(hdc);
    if (font == nullptr || gm == nullptr || mat == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    FT_UInt glyph = 0;
    // With GGO_GLYPH_INDEX, `ch` already is a glyph number and skips decoding and the charmap. The
    // flag is then taken off so the format can be compared whole.
    if (format & GGO_GLYPH_INDEX) {
        glyph = ch;
    } else {
        const char16_t c = wide ? char16_t(ch) : DecodeChar(*font, ch);
        glyph = FT_Get_Char_Index(font->face, c);
    }
    format &= ~UINT(GGO_GLYPH_INDEX);
    if ((format != GGO_NATIVE && format != GGO_BITMAP && format != GGO_METRICS) ||
        !LoadGlyph(*font, glyph, mat)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    FT_GlyphSlot slot = font->face->glyph;
    GLYPHMETRICS metrics{};
    // Advances are 26.6 and rounded to whole pixels: 7.5 pixels is 480, plus 32 is 512, shifted by
    // 6 is 8.
    metrics.gmCellIncX = short((slot->advance.x + 32) >> 6);
    metrics.gmCellIncY = short((slot->advance.y + 32) >> 6);
    std::vector<uint8_t> data;
    if (format == GGO_BITMAP && slot->outline.n_points == 0) {
        // A blank glyph (a space): no bits, a 1x1 black box.
        metrics.gmBlackBoxX = metrics.gmBlackBoxY = 1;
    } else if (format == GGO_BITMAP) {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return GDI_ERROR;
        }
        const FT_Bitmap& b = slot->bitmap;
        // GDI pads bitmap rows to 32 bits: a width of 10 takes 4 bytes a row, 33 takes 8.
        // FreeType's rows have their own pitch, so they are copied one by one and the padding
        // stays 0.
        const size_t stride = (size_t(b.width) + 31) / 32 * 4;
        data.assign(stride * b.rows, 0);
        for (unsigned r = 0; r < b.rows; ++r) {
            const uint8_t* row = b.buffer + ptrdiff_t(r) * b.pitch;
            std::memcpy(&data[r * stride], row, (size_t(b.width) + 7) / 8);
        }
        metrics.gmBlackBoxX = b.width != 0 ? b.width : 1;
        metrics.gmBlackBoxY = b.rows != 0 ? b.rows : 1;
        metrics.gmptGlyphOrigin = {slot->bitmap_left, slot->bitmap_top};
    } else {
        FT_BBox box{};
        // The control box holds the off-curve points too, so it can be larger than the ink, but it
        // needs no curve solving.
        FT_Outline_Get_CBox(&slot->outline, &box);
        // Sizes round up to whole pixels and are at least 1. The origin's left rounds down and its
        // top up, so it does not cut into the outline.
        metrics.gmBlackBoxX = UINT(std::max<FT_Pos>(1, (box.xMax - box.xMin + 63) >> 6));
        metrics.gmBlackBoxY = UINT(std::max<FT_Pos>(1, (box.yMax - box.yMin + 63) >> 6));
        metrics.gmptGlyphOrigin = {LONG(box.xMin >> 6), LONG((box.yMax + 63) >> 6)};
        if (format == GGO_NATIVE && !NativeOutline(slot->outline, data)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return GDI_ERROR;
        }
    }
    *gm = metrics;
    // By here the metrics are with the caller in every format, also when only the size is asked
    // for or the buffer turns out too small.
    if (format == GGO_METRICS) {
        return 0;
    }
    // The sizing call: the byte count is returned so the caller can allocate and call again. A
    // blank glyph's bitmap counts 0 bytes.
    if (buffer == nullptr || size == 0) {
        return DWORD(data.size());
    }
    if (size < data.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return GDI_ERROR;
    }
    std::memcpy(buffer, data.data(), data.size());
    return DWORD(data.size());
}

// Takes either `wide` or `bytes`. With `wide` set, `c` serves only for the range test; otherwise
// it is the byte count, decoded through the font's code page.
BOOL Extent(HDC hdc, const std::u16string* wide, const char* bytes, int c, LPSIZE size) {
    std::lock_guard<std::mutex> g(GdiLock());
    auto font = SelectedFont(hdc);
    if (font == nullptr || size == nullptr || c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text = wide != nullptr ? *wide : Decode(*font, bytes, c);
    LONG width = 0;
    for (char16_t ch : text) {
        if (LoadGlyph(*font, FT_Get_Char_Index(font->face, ch), nullptr)) {
            // Each advance is rounded before it is added, as in Advances, so the measured width is
            // the one drawing uses. Three advances of 5.5 pixels give 18, not 17.
            width += LONG((font->face->glyph->advance.x + 32) >> 6);
        }
    }
    size->cx = width;
    // The cell height, whatever the text: an empty string measures 0 wide but a full line high.
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

// Draws a glyph's monochrome bits with its top-left at a device pixel.
void PlotGlyph(const Canvas& canvas, const FT_Bitmap& b, int64_t left, int64_t top, uint32_t value,
               const RECT* clip) {
    const Surface& s = canvas.Target();
    const int bits = s.format->bitCount;
    for (unsigned r = 0; r < b.rows; ++r) {
        // Positions are 64-bit since text may start far outside the surface; they are narrowed
        // only after the range tests.
        const int64_t py = top + int64_t(r);
        if (py < 0 || py >= s.height || (clip != nullptr && (py < clip->top || py >= clip->bottom))) {
            continue;
        }
        uint8_t* row = s.Row(int32_t(py));
        for (unsigned k = 0; k < b.width; ++k) {
            // Monochrome rows keep the leftmost pixel in the highest bit: pixel 10 is in byte 1,
            // shifted down by 5.
            if (!((b.buffer[ptrdiff_t(r) * b.pitch + k / 8] >> (7 - k % 8)) & 1)) {
                continue;
            }
            const int64_t px = left + int64_t(k);
            // The surface bounds come first, so IsVisible is asked only about pixels that exist.
            // The clip rectangle leaves out its right and bottom edges.
            if (px < 0 || px >= s.width || (clip != nullptr && (px < clip->left || px >= clip->right)) ||
                !canvas.IsVisible(int32_t(px), int32_t(py))) {
                continue;
            }
            WritePixel(row, bits, int32_t(px), value);
        }
    }
}

// Draws text turned by the font's escapement, (x, y) its reference point
// by the alignment: along the turned baseline the line's left end, middle
// or right end, across it the cell's top, the baseline or the cell's
// bottom. Each glyph stands at the whole-pixel advances before it along
// the baseline (as unturned text and a printer place theirs), its origin
// rounded to a pixel.
void DrawTurned(const Canvas& canvas, GdiFont& font, int x, int y, const std::u16string& text,
                UINT align, uint32_t value) {
    // lfEscapement counts tenths of a degree, counter-clockwise on the screen: 900 makes the text
    // run upwards.
    const double angle = font.logFont.lfEscapement / 10.0 * 3.14159265358979323846 / 180;
    const double cs = std::cos(angle), sn = std::sin(angle);
    MAT2 rotation{};
    // LoadGlyph takes its transform as a MAT2, so sine and cosine are put into 16.16 first.
    auto fixed = [](double v) {
        const int32_t f = int32_t(std::lround(v * 65536));
        FIXED r;
        r.fract = WORD(f & 0xFFFF);
        r.value = short(f >> 16);
        return r;
    };
    rotation.eM11 = fixed(cs);
    rotation.eM12 = fixed(sn);
    rotation.eM21 = fixed(-sn);
    rotation.eM22 = fixed(cs);
    // Measured without the turn, hence along the baseline. This is done before the loop because it
    // uses the same glyph slot as the drawing.
    const std::vector<int32_t> advances = Advances(font, text);
    int64_t width = 0;
    for (int32_t a : advances) {
        width += a;
    }
    // Both offsets are in the text's own directions: `along` from the reference point to the
    // line's start, `down` from it to the baseline. Top alignment, the default, puts the baseline
    // one ascent below.
    double along = 0, down = font.metrics.tmAscent;
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so the wider
    // value is compared whole and first.
    if ((align & TA_CENTER) == TA_CENTER) {
        along = -double(width / 2);
    } else if (align & TA_RIGHT) {
        along = -double(width);
    }
    if ((align & TA_BASELINE) == TA_BASELINE) {
        down = 0;
    } else if (align & TA_BOTTOM) {
        down = -double(font.metrics.tmDescent);
    }
    int64_t at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const double u = along + double(at), v = down;
        // Moved on before the load is tried, so a glyph that cannot be loaded still keeps its
        // place and the rest do not shift.
        at += advances[i];
        if (!LoadGlyph(font, FT_Get_Char_Index(font.face, text[i]), &rotation)) {
            continue;
        }
        FT_GlyphSlot slot = font.face->glyph;
        // The turn back into y-down coordinates. At 900 the cosine is 0 and the sine 1: a glyph
        // with u 10 and v 12 stands 12 pixels right of the reference point and 10 above it.
        const int64_t ox = std::llround(canvas.DeviceX(x + u * cs + v * sn));
        const int64_t oy = std::llround(y - u * sn + v * cs);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) {
            // bitmap_top counts upwards from the glyph's origin to the top row, so it is
            // subtracted.
            PlotGlyph(canvas, slot->bitmap, ox + slot->bitmap_left, oy - slot->bitmap_top, value, nullptr);
        }
    }
}

// TextOut: the text at the reference point of the context's alignment, on
// its cell's background in OPAQUE mode (unturned text only).
BOOL Draw(HDC hdc, int x, int y, const std::u16string* wide, const char* bytes, int c) {
    // Shared by TextOutA and TextOutW for contexts without a printer. It takes GdiLock itself, and
    // the mutex is not recursive, so callers must not hold it.
    auto dc = ContextOf(hdc);
    std::lock_guard<std::mutex> g(GdiLock());
    auto font = dc != nullptr ? FontOf(*dc) : nullptr;
    if (font == nullptr || c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Canvas canvas(*dc);
    if (canvas.Empty()) {
        return CanvasOnly(*dc); // the display or the stock bitmap: nothing to see
    }
    const std::u16string text = wide != nullptr ? *wide : Decode(*font, bytes, c);
    const DcState& state = dc->state;
    const uint32_t ink = canvas.ValueOf(state.textColor);
    // Whole turns such as 3600 or -3600 count as unturned and take the plain path with its
    // background and clamping.
    if (font->logFont.lfEscapement % 3600 != 0) {
        DrawTurned(canvas, *font, x, y, text, state.textAlign, ink);
        return TRUE;
    }
    const std::vector<int32_t> advances = Advances(*font, text);
    int64_t width = 0;
    for (int32_t a : advances) {
        width += a;
    }
    const UINT align = state.textAlign;
    int64_t left = x;
    // The same order of tests as in DrawTurned, since TA_RIGHT's bit is also set in TA_CENTER.
    if ((align & TA_CENTER) == TA_CENTER) {
        left -= width / 2;
    } else if (align & TA_RIGHT) {
        left -= width;
    }
    const TEXTMETRICA& tm = font->metrics;
    const int64_t baseline = (align & TA_BASELINE) == TA_BASELINE ? y
                             : (align & TA_BOTTOM)                 ? int64_t(y) - tm.tmDescent
                                                                   : int64_t(y) + tm.tmAscent;
    if (canvas.Mirrored()) {
        left = canvas.Width() - left - width;
    }
    // The cell is painted before the glyphs, which would otherwise be covered. Its edges are
    // clamped because the 64-bit positions may not fit a RECT.
    if (state.bkMode == OPAQUE) {
        auto clamp = [](int64_t v) { return LONG(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
        FillSolid(canvas, {clamp(left), clamp(baseline - tm.tmAscent), clamp(left + width), clamp(baseline + tm.tmDescent)},
                  canvas.ValueOf(state.bkColor));
    }
    // The advances stay in logical order; the visual order's indices lead PaintLine to the right
    // one.
    PaintLine(canvas, *font, VisualOrder(text, align & TA_RTLREADING), advances, left, baseline, ink,
              nullptr);
    return TRUE;
}

} // namespace

std::shared_ptr<GdiFont> FontOf(const DeviceContext& dc) {
    // Callers hold GdiLock: besides looking the font up, this may add to the stock font's onDevice
    // map.
    auto font = std::dynamic_pointer_cast<GdiFont>(ObjectOf<GdiObject>(dc.state.font, GdiType::Font));
    if (font == nullptr || !font->stock || dc.caps.dpiY == 96 || font->cell.lfHeight <= 0) {
        return font;
    }
    // A stock font's cell height is Windows' at 96 dpi; a device of another
    // resolution (a printer) realises the same face at that height in its
    // own pixels, as it realises a logical font in points.
    const int dpi = dc.caps.dpiY > 0 ? dc.caps.dpiY : 96;
    // The reference stays in the map, so assigning it below stores the result. A failed
    // realisation stays null there and is tried again on the next call.
    auto& realised = font->onDevice[dpi];
    if (realised == nullptr) {
        LOGFONTW lf = font->cell;
        // Adding 48 before dividing by 96 rounds to the nearest: a cell of 13 at 300 dpi is 3900 +
        // 48 = 3948, over 96 gives 41 (40.625 exactly).
        lf.lfHeight = LONG((int64_t(lf.lfHeight) * dpi + 48) / 96);
        // No face name is passed, so MatchFile picks the family from the record's pitch and family
        // bits.
        realised = Realise(lf, std::string());
        if (realised != nullptr) {
            realised->type = GdiType::Font;
            realised->stock = true;
            // The realisation answers with the stock font's record, so a program reading it sees
            // the same font at every resolution.
            realised->logFont = font->logFont;
        }
    }
    return realised;
}

// The font is built from `cell` but reports `answer` as its record. `cell` is kept so that FontOf
// can scale it for other resolutions.
HGDIOBJ NewStockFont(const LOGFONTW& cell, const LOGFONTW& answer) {
    HFONT h = CreateFont(cell);
    auto font = std::dynamic_pointer_cast<GdiFont>(handles::Get<GdiObject>(h, ObjectKind()));
    if (font == nullptr) {
        return nullptr;
    }
    font->stock = true;
    font->logFont = answer;
    font->cell = cell;
    return h;
}

// The reference points into the font, so it is good only while the caller keeps the font alive.
const TEXTMETRICA& MetricsOf(const GdiFont& font) {
    return font.metrics;
}

// One entry per UTF-16 unit, 0 for a glyph that does not load, so the result can be indexed in
// step with the text. It overwrites the face's glyph slot and needs GdiLock held.
std::vector<int32_t> Advances(GdiFont& font, const std::u16string& text) {
    std::vector<int32_t> out;
    out.reserve(text.size());
    for (char16_t ch : text) {
        const bool loaded = LoadGlyph(font, FT_Get_Char_Index(font.face, ch), nullptr);
        out.push_back(loaded ? int32_t((font.face->glyph->advance.x + 32) >> 6) : 0);
    }
    return out;
}

// Takes GdiLock itself, so a caller must not hold it. On false `out` is untouched.
bool LayoutText(const DeviceContext& dc, const std::u16string& text, TextLayout* out) {
    std::lock_guard<std::mutex> g(GdiLock());
    const auto font = FontOf(dc);
    if (font == nullptr) {
        return false;
    }
    out->file = font->file;
    out->emX = font->emX;
    out->emY = font->emY;
    out->ascent = font->metrics.tmAscent;
    out->descent = font->metrics.tmDescent;
    // These two describe the face that was matched, which may differ from the weight and slant
    // asked for in the record.
    out->boldFace = (font->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    out->italicFace = (font->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    out->escapement = font->logFont.lfEscapement;
    out->advances = Advances(*font, text);
    return true;
}

// Draws from left to right in visual order, but `advances` is in the text's logical order, so each
// step uses the character's own index. Needs GdiLock held.
void PaintLine(const Canvas& canvas, GdiFont& font, const std::vector<VisualChar>& visual,
               const std::vector<int32_t>& advances, int64_t left, int64_t baseline, uint32_t value,
               const RECT* clip) {
    int64_t pen = left;
    for (const VisualChar& v : visual) {
        if (LoadGlyph(font, FT_Get_Char_Index(font.face, v.ch), nullptr) &&
            FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_MONO) == 0) {
            const FT_GlyphSlot slot = font.face->glyph;
            PlotGlyph(canvas, slot->bitmap, pen + slot->bitmap_left, baseline - slot->bitmap_top, value, clip);
        }
        // Outside the test above: a glyph that cannot be loaded or rendered still takes its width.
        pen += advances[v.index];
    }
}

bool FontLogFont(const GdiObject& o, LOGFONTW& out) {
    // Answers with the record asked for, not with what was matched; for an object that is not a
    // font, `out` stays as it was.
    const auto* font = dynamic_cast<const GdiFont*>(&o);
    if (font == nullptr || o.type != GdiType::Font) {
        return false;
    }
    out = font->logFont;
    return true;
}

// Takes over the pattern and destroys it on both paths, so a caller must not use it afterwards. An
// empty string means no match.
std::string SystemFontFile(_FcPattern* pattern, int* index) {
    *index = 0;
    FcConfig* config = Fonts();
    if (config == nullptr) {
        FcPatternDestroy(pattern);
        return {};
    }
    // FcFontMatch expects both substitutions to have been made: first the configuration's rules,
    // then defaults for what the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    if (match != nullptr) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
            // Copied here because `path` points into the match, which is destroyed below.
            file = reinterpret_cast<const char*>(path);
        }
        // A font file may hold several faces; a match that names no index means the first.
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) {
            *index = 0;
        }
        FcPatternDestroy(match);
    }
    return file;
}

} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf) {
    if (lplf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateFont(*lplf);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
    if (lplf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW w{};
    // The A and W records are laid out alike up to the face name, so that part is copied as it is
    // and only the name is converted.
    std::memcpy(&w, lplf, offsetof(LOGFONTA, lfFaceName));
    size_t n = 0;
    while (n < LF_FACESIZE && lplf->lfFaceName[n] != 0) {
        ++n;
    }
    // The same choice Realise makes for the font, so the face name is read in the page its other
    // names will be reported in.
    const UINT codePage = lplf->lfCharSet == SHIFTJIS_CHARSET ? 932 : CP_ACP;
    if (n > 0) {
        // One place is kept back for the terminator. If the conversion fails the name is left
        // empty, and the face is chosen by family as for a nameless record.
        const int m = MultiByteToWideChar(codePage, 0, lplf->lfFaceName, int(n), w.lfFaceName,
                                          LF_FACESIZE - 1);
        w.lfFaceName[m > 0 ? m : 0] = 0;
    }
    return CreateFont(w);
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
    std::lock_guard<std::mutex> g(GdiLock());
    auto font = SelectedFont(hdc);
    if (font == nullptr || lptm == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lptm = font->metrics;
    return TRUE;
}

// Takes no lock of its own because GetTextMetricsA does, and the mutex cannot be taken twice by
// one thread.
BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
    TEXTMETRICA a{};
    if (lptm == nullptr || !GetTextMetricsA(hdc, &a)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lptm = TEXTMETRICW{a.tmHeight,         a.tmAscent,          a.tmDescent,
                        a.tmInternalLeading, a.tmExternalLeading, a.tmAveCharWidth,
                        a.tmMaxCharWidth,    a.tmWeight,          a.tmOverhang,
                        a.tmDigitizedAspectX, a.tmDigitizedAspectY, WCHAR(BYTE(a.tmFirstChar)),
                        WCHAR(BYTE(a.tmLastChar)), WCHAR(BYTE(a.tmDefaultChar)),
                        WCHAR(BYTE(a.tmBreakChar)), a.tmItalic, a.tmUnderlined,
                        a.tmStruckOut,       a.tmPitchAndFamily,  a.tmCharSet};
    return TRUE;
}

UINT WINAPI GetOutlineTextMetricsA(HDC hdc, UINT cjCopy, LPOUTLINETEXTMETRICA potm) {
    std::lock_guard<std::mutex> g(GdiLock());
    auto font = SelectedFont(hdc);
    if (font == nullptr || !FT_IS_SCALABLE(font->face)) {
        return 0;
    }
    // Family appears twice: once as the family name, once as the face name. The order must match
    // `fields` below.
    const std::string* names[4] = {&font->family, &font->family, &font->style, &font->full};
    UINT size = sizeof(OUTLINETEXTMETRICA);
    for (const std::string* n : names) {
        size += UINT(n->size() + 1);
    }
    // The sizing call: the structure plus four strings with their terminators, which depends on
    // the selected font.
    if (potm == nullptr || cjCopy == 0) {
        return size;
    }
    if (cjCopy < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    OUTLINETEXTMETRICA o{};
    o.otmSize = size;
    o.otmTextMetrics = font->metrics;
    FT_Face face = font->face;
    // Vertical pixels per font unit. It is used for the horizontal edges of the font box as well.
    const double scale = font->emY / (face->units_per_EM > 0 ? face->units_per_EM : 2048);
    o.otmEMSquare = face->units_per_EM;
    o.otmAscent = int(std::lround(face->ascender * scale));
    o.otmDescent = int(std::lround(face->descender * scale));
    // What the line spacing has beyond ascent and descent; the descender is negative, hence added.
    // Height 2400, ascender 1900 and descender -400 leave 100 units. A negative gap is reported as
    // 0.
    o.otmLineGap = UINT(std::max(0L, std::lround((face->height - face->ascender + face->descender) *
                                                 scale)));
    // In y-up coordinates, so the top is the larger yMax and the bottom yMin.
    o.otmrcFontBox = {LONG(std::lround(face->bbox.xMin * scale)),
                      LONG(std::lround(face->bbox.yMax * scale)),
                      LONG(std::lround(face->bbox.xMax * scale)),
                      LONG(std::lround(face->bbox.yMin * scale))};
    o.otmsUnderscoreSize = int(std::lround(face->underline_thickness * scale));
    o.otmsUnderscorePosition = int(std::lround(face->underline_position * scale));
    o.otmfsSelection = (font->logFont.lfItalic ? 1u : 0u) | (font->logFont.lfWeight > 600 ? 32u : 0u);
    auto* bytes = reinterpret_cast<uint8_t*>(potm);
    // The strings follow the structure one after another; `at` is both the place to write and the
    // offset reported.
    size_t at = sizeof(OUTLINETEXTMETRICA);
    PSTR* fields[4] = {&o.otmpFamilyName, &o.otmpFaceName, &o.otmpStyleName, &o.otmpFullName};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = reinterpret_cast<PSTR>(at); // an offset, as Windows fills it
        std::memcpy(bytes + at, names[i]->c_str(), names[i]->size() + 1);
        at += names[i]->size() + 1;
    }
    // Copied last, once the loop has filled in the offsets.
    std::memcpy(potm, &o, sizeof(o));
    return size;
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
    // A null string is accepted with a count of 0; a negative count is refused by Extent.
    if (lpString == nullptr && c != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Extent(hdc, nullptr, lpString, c, psizl);
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
    // The count is tested here and not left to Extent, because it becomes a string length before
    // Extent is called.
    if ((lpString == nullptr && c != 0) || c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text(lpString != nullptr ? lpString : u"", size_t(c));
    return Extent(hdc, &text, nullptr, c, psizl);
}

DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                              DWORD cjBuffer, LPVOID pvBuffer, const MAT2* lpmat2) {
    return GlyphOutline(hdc, false, uChar, fuFormat, lpgm, cjBuffer, pvBuffer, lpmat2);
}

DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                              DWORD cjBuffer, LPVOID pvBuffer, const MAT2* lpmat2) {
    return GlyphOutline(hdc, true, uChar, fuFormat, lpgm, cjBuffer, pvBuffer, lpmat2);
}

// Bytes are decoded at once for a printer, but inside Draw for a bitmap, since both need the
// selected font's code page under the lock.
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    if ((lpString == nullptr && c != 0) || c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto p = PrinterOf(hdc)) {
        // The characters through the DC's code page, then the driver's way
        // of TextOutW.
        std::u16string text;
        {
            // The lock lives just for this block; PrinterTextOut is called after it is released.
            std::lock_guard<std::mutex> g(GdiLock());
            auto font = SelectedFont(hdc);
            if (font == nullptr) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            text = Decode(*font, lpString, c);
        }
        return PrinterTextOut(hdc, *p, x, y, text, nullptr);
    }
    return Draw(hdc, x, y, nullptr, lpString, c);
}

BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
    if ((lpString == nullptr && c != 0) || c < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text(lpString != nullptr ? lpString : u"", size_t(c));
    if (auto p = PrinterOf(hdc)) {
        return PrinterTextOut(hdc, *p, x, y, text, nullptr);
    }
    return Draw(hdc, x, y, &text, nullptr, c);
}

// Each stretch between tabs is drawn by TextOutW and measured, which moves the pen; each tab then
// moves it to the next stop counted from nTabOrigin.
LONG WINAPI TabbedTextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int chCount,
                           int nTabPositions, const INT* lpnTabStopPositions, int nTabOrigin) {
    if ((lpString == nullptr && chCount != 0) || chCount < 0 || nTabPositions < 0 ||
        (nTabPositions > 0 && lpnTabStopPositions == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(hdc, &tm)) {
        return 0;
    }
    // Places in 64 bits: a stop may be any int, its magnitude INT_MIN's too.
    const auto stop = [&](int i) { return int64_t(std::llabs(lpnTabStopPositions[i])); };
    // A single position is an interval that repeats; with none, or past the last of several, stops
    // come every eight average character widths.
    const int64_t every = nTabPositions == 1 ? stop(0) : 8 * std::max<int64_t>(1, tm.tmAveCharWidth);
    const int many = nTabPositions > 1 ? nTabPositions : 0;
    // The first stop past `at`, both from the origin.
    auto next = [&](int64_t at) {
        for (int i = 0; i < many; ++i) {
            if (stop(i) > at) {
                return stop(i);
            }
        }
        const int64_t step = std::max<int64_t>(every, 1);
        // Plain division rounds towards zero, which left of the origin would skip a stop. With
        // steps of 8, -5 gives -((5 + 7) / 8) = -1, so the next stop is 0; 16 gives 2 and the next
        // is 24, past a stop it already stands on.
        const int64_t below = at >= 0 ? at / step : -((-at + step - 1) / step); // floor
        return (below + 1) * step;
    };
    const std::u16string text(lpString != nullptr ? lpString : u"", size_t(chCount));
    int64_t pen = x;
    // `from` may equal the length, as after a final tab: the search then finds nothing, `tab` is
    // the length too and the loop ends.
    for (size_t from = 0; from <= text.size();) {
        const size_t tab = std::min(text.find(u'\t', from), text.size());
        if (tab > from) {
            if (pen < INT32_MIN || pen > INT32_MAX) {
                break; // past the coordinates' range: nothing more can be drawn
            }
            const int n = int(tab - from);
            SIZE size{};
            if (!TextOutW(hdc, int(pen), y, text.c_str() + from, n) ||
                !GetTextExtentPoint32W(hdc, text.c_str() + from, n, &size)) {
                return 0;
            }
            pen += size.cx;
        }
        if (tab == text.size()) {
            break;
        }
        // A stop always lies beyond the pen, so each tab moves it at least one unit.
        pen = nTabOrigin + next(pen - nTabOrigin);
        from = tab + 1;
    }
    // The distance from `x` goes in the low word and the height in the high one; only the low 16
    // bits of each are kept.
    return LONG(MAKELONG(WORD(uint64_t(pen - x)), WORD(tm.tmHeight)));
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                        UINT c, const INT* lpDx) {
    // Counts above INT_MAX are refused because the count is passed on as an int.
    if ((lpString == nullptr && c != 0) || c > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string text(lpString != nullptr ? lpString : u"", size_t(c));
    if (lprect == nullptr) {
        options &= ~UINT(ETO_OPAQUE | ETO_CLIPPED); // no rectangle to paint or clip to
    }
    auto p = PrinterOf(hdc);
    if (p == nullptr) {
        // Tested after the rectangle flags are dropped, so a call with those flags but no
        // rectangle still draws as plain text.
        if (options != 0 || lpDx != nullptr) {
            SetLastError(ERROR_NOT_SUPPORTED); // plain text only outside a printer
            return FALSE;
        }
        return Draw(hdc, x, y, &text, nullptr, int(c));
    }
    if (options & ~UINT(ETO_OPAQUE | ETO_CLIPPED)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The rectangle: painted with the background colour, and a clip of the
    // text for the call's time.
    int saved = 0;
    if (options & ETO_CLIPPED) {
        // IntersectClipRect narrows the context's clip for good, so its state is saved here and
        // restored at the end, also when the drawing fails.
        saved = SaveDC(hdc);
        IntersectClipRect(hdc, lprect->left, lprect->top, lprect->right, lprect->bottom);
    }
    BOOL ok = TRUE;
    if (options & ETO_OPAQUE) {
        // The rectangle within the page (a caller's may reach past the
        // coordinates' range), painted as FillRect paints.
        const int64_t right = std::min<int64_t>(lprect->right, GetDeviceCaps(hdc, HORZRES));
        const int64_t bottom = std::min<int64_t>(lprect->bottom, GetDeviceCaps(hdc, VERTRES));
        const RECT box{std::max<LONG>(lprect->left, 0), std::max<LONG>(lprect->top, 0), LONG(right),
                       LONG(bottom)};
        HBRUSH background = CreateSolidBrush(GetBkColor(hdc));
        ok = FillRect(hdc, &box, background) != 0;
        DeleteObject(background);
    }
    // If the background could not be painted the text is left out and the call fails, but the clip
    // is still restored.
    ok = ok && PrinterTextOut(hdc, *p, x, y, text, lpDx);
    if (saved != 0) {
        RestoreDC(hdc, saved);
    }
    return ok;
}

namespace vast::testing {

// Affects fonts created from now on. Null for one name leaves the font's own; null for both
// removes the entry.
void SetFontNames(const std::u16string& faceName, const std::string* fullName,
                  const std::string* styleName) {
    std::lock_guard<std::mutex> g(platform::GdiLock());
    if (fullName == nullptr && styleName == nullptr) {
        platform::Overrides().erase(platform::Lower(faceName));
        return;
    }
    // An earlier entry for the face is replaced whole: a name set before and not given now is no
    // longer overridden.
    platform::NameOverride& o = platform::Overrides()[platform::Lower(faceName)];
    o.hasFull = fullName != nullptr;
    o.hasStyle = styleName != nullptr;
    o.fullName = fullName != nullptr ? *fullName : std::string();
    o.styleName = styleName != nullptr ? *styleName : std::string();
}

BOOL AddFontFace(const std::u16string& face, const std::u16string& family) {
    std::string utf8;
    platform::EncodeUtf8(family.data(), family.size(), false, utf8);
    FcConfig* config = platform::Fonts();
    FcPattern* p = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (p != nullptr) {
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    }
    // FcFontList lists the installed fonts of that family without substitutes, unlike FcFontMatch,
    // so an absent family is noticed and refused.
    FcFontSet* set = config != nullptr && p != nullptr && os != nullptr ? FcFontList(config, p, os) : nullptr;
    const bool found = set != nullptr && set->nfont > 0;
    if (set != nullptr) {
        FcFontSetDestroy(set);
    }
    if (os != nullptr) {
        FcObjectSetDestroy(os);
    }
    if (p != nullptr) {
        FcPatternDestroy(p);
    }
    if (!found || face.empty()) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(platform::GdiLock());
    // A face added before under the same name, whatever its case, is replaced. EnumFontFamiliesW
    // lists it under the spelling given here.
    platform::AddedFaces()[platform::Lower(face)] = {face, family};
    return TRUE;
}

} // namespace vast::testing

namespace {

struct CharsetRow {
    UINT charset;
    UINT codePage;
    DWORD bit; // of fsCsb[0]
};
// Each row ties a charset to its code page and signature bit: 204, 1251 and bit 2 belong together.
// Bits rise down the table, so a signature with several set is answered with its lowest listed
// one.
const CharsetRow kCharsets[] = {
    {0, 1252, 1u << 0},     {238, 1250, 1u << 1},  {204, 1251, 1u << 2},  {161, 1253, 1u << 3},
    {162, 1254, 1u << 4},   {177, 1255, 1u << 5},  {178, 1256, 1u << 6},  {186, 1257, 1u << 7},
    {163, 1258, 1u << 8},   {222, 874, 1u << 16},  {128, 932, 1u << 17},  {134, 936, 1u << 18},
    {129, 949, 1u << 19},   {136, 950, 1u << 20},  {130, 1361, 1u << 21}, {2, 42, 1u << 31},
};

} // namespace

BOOL WINAPI TranslateCharsetInfo(DWORD* lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags) {
    if (!lpCs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // For a charset or code page, lpSrc carries the number itself and must not be dereferenced;
    // only TCI_SRCFONTSIG passes a real pointer. Code page 1251 gives charset 204 and bit 1 << 2.
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(lpSrc);
    for (const CharsetRow& r : kCharsets) {
        bool hit = false;
        switch (dwFlags) {
        case TCI_SRCCHARSET:
            hit = value == r.charset;
            break;
        case TCI_SRCCODEPAGE:
            hit = value == r.codePage;
            break;
        case TCI_SRCFONTSIG:
            hit = lpSrc && (lpSrc[0] & r.bit);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (hit) {
            *lpCs = CHARSETINFO{};
            lpCs->ciCharset = r.charset;
            lpCs->ciACP = r.codePage;
            lpCs->fs.fsCsb[0] = r.bit;
            return TRUE;
        }
    }
    // No row matched: the output is untouched and no last error is set.
    return FALSE;
}

// Lists the system's families, then the added faces, until the callback returns 0. Its last answer
// is the result, or 1 if it was not called. No GdiLock is held during a callback, so it may create
// fonts.
int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam) {
    if (!lpProc || handles::Lookup(hdc, DcKind()) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    FcConfig* config = Fonts();
    if (config == nullptr) {
        return 1;
    }
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_WEIGHT, FC_SLANT,
                                            FC_SPACING, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    // Groups the faces by family, in name order. The patterns still belong to `set`, which is
    // therefore destroyed only after the callbacks.
    std::map<std::u16string, std::vector<FcPattern*>> families;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family) {
            families[FromUtf8(reinterpret_cast<const char*>(family))].push_back(set->fonts[i]);
        }
    }
    const std::u16string wanted = lpLogfont ? std::u16string(lpLogfont) : std::u16string();
    int answer = 1;
    for (const auto& [name, faces] : families) {
        // Compared without regard to ASCII case. An empty name lists the families, one face each;
        // a given name lists the faces of that family.
        if (!wanted.empty() && Lower(name) != Lower(wanted)) {
            continue;
        }
        for (FcPattern* face : faces) {
            FcChar8* format = nullptr;
            // These starting values stand when a pattern lacks the property, since a failed get
            // leaves its variable alone.
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
            FcPatternGetString(face, FC_FONTFORMAT, 0, &format);
            FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(face, FC_SLANT, 0, &slant);
            FcPatternGetInteger(face, FC_SPACING, 0, &spacing);
            const std::string f = format ? reinterpret_cast<const char*>(format) : "";
            const DWORD type = f == "TrueType" || f == "CFF" ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE;
            LOGFONTW lf{};
            lf.lfHeight = 16;
            // Back from fontconfig's weight scale to the 1-1000 scale, the reverse of the step in
            // MatchFile.
            lf.lfWeight = LONG(FcWeightToOpenType(weight));
            lf.lfItalic = slant != FC_SLANT_ROMAN;
            lf.lfPitchAndFamily = spacing == FC_MONO ? FIXED_PITCH : VARIABLE_PITCH;
            // Names are cut to 31 characters; the zeroed record supplies the terminator.
            std::memcpy(lf.lfFaceName, name.c_str(),
                        std::min<size_t>(name.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
            TEXTMETRICW tm{};
            tm.tmHeight = 16;
            tm.tmWeight = lf.lfWeight;
            tm.tmItalic = lf.lfItalic;
            tm.tmPitchAndFamily = lf.lfPitchAndFamily;
            answer = lpProc(&lf, &tm, type, lParam);
            if (answer == 0 || wanted.empty()) {
                break; // a family is listed once
            }
        }
        if (answer == 0) {
            break;
        }
    }
    // The faces tests added, as TrueType families.
    std::vector<std::u16string> added;
    {
        // The names are copied out under the lock and reported after it is released, because
        // CreateFont takes the same lock and a callback may well get there.
        std::lock_guard<std::mutex> g(GdiLock());
        for (const auto& [key, face] : AddedFaces()) {
            if (wanted.empty() || key == Lower(wanted)) {
                added.push_back(face.name);
            }
        }
    }
    // Skipped altogether when the callback already ended the listing above.
    for (size_t i = 0; i < added.size() && answer != 0; ++i) {
        LOGFONTW lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_NORMAL;
        lf.lfPitchAndFamily = VARIABLE_PITCH;
        std::memcpy(lf.lfFaceName, added[i].c_str(),
                    std::min<size_t>(added[i].size(), LF_FACESIZE - 1) * sizeof(WCHAR));
        TEXTMETRICW tm{};
        tm.tmHeight = 16;
        tm.tmWeight = FW_NORMAL;
        tm.tmPitchAndFamily = VARIABLE_PITCH;
        answer = lpProc(&lf, &tm, TRUETYPE_FONTTYPE, lParam);
    }
    if (set) {
        FcFontSetDestroy(set);
    }
    if (objects) {
        FcObjectSetDestroy(objects);
    }
    if (pattern) {
        FcPatternDestroy(pattern);
    }
    return answer;
}
