// The font manager's GDI text road: SetLogFont selects a GDI font made from
// the caller's LOGFONT-like record into the page's memory device context;
// DrawFont draws a string of character codes in it with pitches,
// alignment, an optional clip or opaque rectangle, an opaque background,
// underline and strike-out, and registers every character cell while
// registration is on.
//
// Angles: E is the escapement and R the total rotation (escapement plus the
// page matrix's angle), degrees in [0, 360). In device space (y down) text
// runs along (cos R, sin R); a vector (u along the baseline, v down) is
// turned by an angle A with theta = (360 - A) degrees:
// (u cos theta + v sin theta, -u sin theta + v cos theta).
//
// Glyphs: in outline mode each character is looked up in the glyph cache;
// a miss takes GDI's glyph outline (rasterised here, emboldened for a
// simulated bold) or GDI's glyph bitmap under the rotation; in bitmap mode
// GDI draws the character into a DIB section, rotated by the font's
// escapement.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "IMG_FontManager.h"
#include "IMG_GlyphCache.h"
#include "IMG_GlyphGenerator.h"
#include "IMG_OutlineRasterizer.h"
#include "PM_PageManager.h"
#include "vast/saturate.h"
#include "win32/font.h"

namespace {

// With ten decimals, a turn by 0 still has a sine of about 2e-10 instead of zero. Code that must
// know whether text lies straight therefore tests the angle, as QuarterTurn does, and not the
// turned coordinates.
constexpr double kPi = 3.1415926535;

// The loops step by whole turns, so -10 gives 350 and 725 gives 5. The order matters: a tiny
// negative angle can round to exactly 360 in the first loop, and the second loop then brings it to
// 0, which keeps the result below 360.
double Wrap360(double a) {
    while (a < 0) {
        a += 360;
    }
    while (a >= 360) {
        a -= 360;
    }
    return a;
}

struct Vec {
    double x;
    double y;
};

// (u, v) turned by the angle a (degrees) as the text road turns vectors.
Vec Turn(double a, double u, double v) {
    // At a = 90 the angle t is 270 degrees, so (u, v) becomes (-v, u). A baseline vector (1, 0)
    // then points down the page, and the cell's downward direction points left.
    const double t = (360 - a) * kPi / 180;
    return {u * std::cos(t) + v * std::sin(t), -u * std::sin(t) + v * std::cos(t)};
}

// The matrix holds its linear part in elements 0 to 3 and the translation in 4 and 5. Differences
// of positions must not go through here, or the translation would be added to them.
Vec Apply(const double* m, double x, double y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

int32_t Trunc(double v) {
    return vast::saturate_cast<int32_t>(v);
}

int32_t RoundHalf(double v) { // trunc(v + 0.5)
    return vast::saturate_cast<int32_t>(v + 0.5);
}

// The list includes 360 so that an angle a hair below a full turn counts as straight. The
// tolerance absorbs the rounding left by adding the matrix angle to the escapement.
bool QuarterTurn(double r) {
    for (double q : {0.0, 90.0, 180.0, 270.0, 360.0}) {
        if (std::fabs(r - q) <= 1e-7) {
            return true;
        }
    }
    return false;
}

// The face name's bytes in the record, bounded by its 64-byte field.
uint32_t NameSize(const IMG_LogFont& f) {
    return std::min<uint32_t>(f.faceNameSize, IMG_FACE_NAME_BYTES);
}

// A GDI font from the record with the given GDI height, width, weight and
// escapement. Face names hold at most 31 characters and a terminator.
HFONT MakeFont(const IMG_LogFont& f, int32_t height, int32_t width, int32_t weight,
               int32_t escapement) {
    const uint32_t size = NameSize(f);
    // In this form the face name is a row of 16-bit units with the high byte first, so the bytes
    // 0x30 0x42 become the single character 0x3042. Any other option1 value hands the bytes
    // unchanged to the ANSI function.
    if (f.option1 == 2) {
        LOGFONTW lf{};
        lf.lfHeight = height, lf.lfWidth = width;
        // Escapement and orientation get the same value, because in GDI's default graphics mode
        // the characters cannot be turned independently of their line.
        lf.lfEscapement = escapement, lf.lfOrientation = escapement, lf.lfWeight = weight;
        lf.lfItalic = f.italic, lf.lfUnderline = f.underline, lf.lfStrikeOut = f.strikeOut;
        lf.lfCharSet = f.charSet, lf.lfOutPrecision = f.outPrecision;
        lf.lfClipPrecision = f.clipPrecision, lf.lfQuality = f.quality;
        lf.lfPitchAndFamily = f.pitchAndFamily;
        // An odd byte count rounds up, so 5 bytes give 3 characters. A full field of 64 bytes
        // would give 32 and is cut to 31, leaving room for the terminator.
        const uint32_t chars = std::min<uint32_t>((size + 1) / 2, LF_FACESIZE - 1);
        for (uint32_t i = 0; i < chars; ++i) { // 2i + 1 < 64: inside the field
            lf.lfFaceName[i] = char16_t(f.faceName[2 * i] << 8 | f.faceName[2 * i + 1]);
        }
        lf.lfFaceName[chars] = 0;
        return CreateFontIndirectW(&lf);
    }
    LOGFONTA lf{};
    lf.lfHeight = height, lf.lfWidth = width;
    lf.lfEscapement = escapement, lf.lfOrientation = escapement, lf.lfWeight = weight;
    lf.lfItalic = f.italic, lf.lfUnderline = f.underline, lf.lfStrikeOut = f.strikeOut;
    lf.lfCharSet = f.charSet, lf.lfOutPrecision = f.outPrecision;
    lf.lfClipPrecision = f.clipPrecision, lf.lfQuality = f.quality;
    lf.lfPitchAndFamily = f.pitchAndFamily;
    const uint32_t bytes = std::min<uint32_t>(size, LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, f.faceName, bytes);
    lf.lfFaceName[bytes] = 0;
    return CreateFontIndirectA(&lf);
}

// Puts the font that the memory context held before back and deletes ours.
void RemoveFont(IMG_FontManager* m) {
    // A non-null savedFont is the sign that a font made here is selected. The old object goes back
    // first, because GDI does not delete a font while a device context still holds it.
    if (m->memoryContext != nullptr && m->savedFont != nullptr) {
        HGDIOBJ font = SelectObject(m->memoryContext, m->savedFont);
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    m->savedFont = nullptr;
}

// Creates the font and selects it; false (nothing selected) when GDI
// cannot make or select it.
bool SelectFont(IMG_FontManager* m, int32_t weight, int32_t escapement) {
    // The previous font goes before the new one is made, so every failure below leaves savedFont
    // null, and DrawFont refuses to draw in that state.
    RemoveFont(m);
    if (m->memoryContext == nullptr) {
        return false;
    }
    // Size and style come from the manager, not from the caller's record, so font, scaledHeight
    // and scaledWidth must be set before the call. Weight and escapement are separate because
    // SetLogFont may select the same font again with other values for them.
    HFONT font = MakeFont(m->font, m->scaledHeight, m->scaledWidth, weight, escapement);
    if (font == nullptr) {
        return false;
    }
    HGDIOBJ previous = SelectObject(m->memoryContext, font);
    if (previous == nullptr) {
        DeleteObject(font);
        return false;
    }
    m->savedFont = previous;
    return true;
}

// The text is measured by n and needs no terminator, which suits the names found by MetricsName.
// One shorter than the prefix does not match.
bool StartsWith(const char* s, size_t n, const char* prefix) {
    const size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(s, prefix, k) == 0;
}

bool Equals(const char* s, size_t n, const char* text) {
    return n == std::strlen(text) && std::memcmp(s, text, n) == 0;
}

// A name of the outline metrics: an offset into the buffer, read no further
// than the buffer's end. False when the offset lies outside.
bool MetricsName(const uint8_t* buffer, size_t size, PSTR field, const char** name,
                 size_t* length) {
    // GDI declares these fields as string pointers but fills them with byte offsets from the start
    // of the metrics structure, so the value is treated as a number and not dereferenced.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(field);
    // An offset inside the fixed structure cannot be a name, and one at or past the end would read
    // outside the buffer. On false the outputs are left as they were, so callers start them at
    // null and zero.
    if (offset < sizeof(OUTLINETEXTMETRICA) || offset >= size) {
        return false;
    }
    const auto* s = reinterpret_cast<const char*>(buffer + offset);
    *name = s;
    *length = strnlen(s, size - offset);
    return true;
}

} // namespace

// --- Code strings ----------------------------------------------------------------------------

int32_t IMG_FontManager_SplitCodes(const uint8_t* codes, uint32_t size, int32_t type,
                                   IMG_CodeChar* out, int32_t capacity) {
    if (type < 1 || type > 8) {
        return -1;
    }
    int32_t n = 0;
    // The loop ends at the end of the bytes or when `out` is full, whichever comes first. Since a
    // character takes at least one byte, a capacity equal to `size` holds the whole string.
    for (uint32_t i = 0; i < size && n < capacity;) {
        const uint8_t b = codes[i];
        bool twoBytes = false;
        switch (type) {
        case 2:
            twoBytes = true;
            break;
        case 3:
            // Bytes 0xA0 to 0xDF stand alone in this type. The bytes 82 A0 41 therefore split into
            // the code 0x82A0 at byte 0 and the code 0x41 at byte 2.
            twoBytes = (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
            break;
        case 7:
            // Here 0x80 itself is a one-byte character, unlike in types 5, 6 and 8 below.
            twoBytes = b > 0x80;
            break;
        case 5:
        case 6:
        case 8:
            twoBytes = b >= 0x80;
            break;
        // Types 1 and 4 land here: each byte is a character of its own.
        default:
            break;
        }
        // Only the first byte decides the length; the second is taken whatever its value. In type
        // 2 a string of odd size thus ends in a one-byte character.
        if (twoBytes && i + 1 < size) {
            out[n++] = {i, 2, uint16_t(b << 8 | codes[i + 1])};
            i += 2;
        } else {
            out[n++] = {i, 1, b};
            i += 1;
        }
    }
    return n;
}

int IMG_FontManager_PixelPitches(int32_t mode, const int32_t* values, int32_t count, double scale,
                                 int32_t* out) {
    if (mode != 1 && mode != 2) {
        return 1;
    }
    int64_t sum = 0;    // mode 1: the pitches so far
    double running = 0; // mode 2: the values so far
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The values are positions from the start of the string. With scale 0.5 the values 3, 6,
        // 10 truncate to 1, 3, 5 and give the pitches 1, 2, 2, so truncation does not add up along
        // the line.
        if (mode == 1) {
            // The subtraction is done in double, where the difference of two 32-bit values cannot
            // overflow, and is brought back into range afterwards.
            out[i] = vast::saturate_cast<int32_t>(double(Trunc(scale * values[i])) - double(sum));
            sum += out[i];
        } else {
            // The sum is scaled, not the single advance. With scale 0.5 the values 3, 3, 3 reach
            // 1, 3, 4 and give 1, 2, 1, while scaling each alone would give 1, 1, 1 and shorten
            // the line.
            running += values[i];
            const int32_t now = Trunc(scale * running);
            out[i] = vast::saturate_cast<int32_t>(double(now) - double(previous));
            previous = now;
        }
    }
    return 0;
}

// --- Native outlines -------------------------------------------------------------------------

namespace {

// On a little-endian machine the fraction followed by the signed whole part reads as one signed
// 16.16 number, so 0x00018000 gives 1.5. Copying the bytes avoids any demand on the alignment of
// the record.
double FixedToDouble(const uint8_t* p) { // FIXED: fract (16 bits), value (16 bits signed)
    int32_t v;
    std::memcpy(&v, p, 4);
    return v / 65536.0;
}

// Walks the records once to count (fill null) or to fill.
bool WalkNative(const uint8_t* data, uint32_t size, IMG_Point* points, uint8_t* tags,
                int32_t* pointCount, int32_t* tagCount) {
    // Counting and filling share this one walk, so the two passes cannot disagree as long as the
    // data stays the same. The fill pass writes without bounds checks and relies on arrays sized
    // by the count pass.
    int32_t np = 0, nt = 0;
    auto point = [&](double x, double y) {
        if (points != nullptr) {
            points[np] = {float(x), float(y)};
        }
        ++np;
    };
    auto tag = [&](uint8_t t) {
        if (tags != nullptr) {
            // Two tags share a byte, the earlier one in the high half: a move (1) followed by a
            // line (2) is stored as 0x12. An even-numbered tag overwrites the byte, an
            // odd-numbered one is added to it.
            tags[nt / 2] = uint8_t(nt % 2 ? tags[nt / 2] | t : t << 4);
        }
        ++nt;
    };
    uint32_t at = 0;
    while (at < size) {
        // The check compares the remaining bytes, not `at` plus a length, so it cannot wrap around
        // for large values.
        if (size - at < sizeof(TTPOLYGONHEADER)) {
            return false;
        }
        uint32_t cb;
        std::memcpy(&cb, data + at, 4);
        // cb counts the header as well as its curves. A value below the header size is refused,
        // since the walk would otherwise stand still at zero or step back into the header.
        if (cb < sizeof(TTPOLYGONHEADER) || cb > size - at) {
            return false;
        }
        const uint32_t end = at + cb;
        tag(IMG_TAG_MOVE);
        // The contour's start point lies behind the two 4-byte fields for size and type, hence the
        // offsets 8 and 12.
        point(FixedToDouble(data + at + 8), FixedToDouble(data + at + 12));
        uint32_t p = at + sizeof(TTPOLYGONHEADER);
        while (p < end) {
            if (end - p < 4) {
                return false;
            }
            uint16_t type, count;
            std::memcpy(&type, data + p, 2);
            std::memcpy(&count, data + p + 2, 2);
            // The 4 bytes of type and count were checked just above, so the subtraction cannot go
            // below zero. Each point takes 8 bytes.
            if (uint64_t(count) * 8 > end - p - 4) {
                return false;
            }
            const uint8_t* q = data + p + 4;
            if (type == TT_PRIM_LINE) {
                for (uint16_t i = 0; i < count; ++i) {
                    tag(IMG_TAG_LINE);
                    point(FixedToDouble(q + 8 * i), FixedToDouble(q + 8 * i + 4));
                }
            } else if (type == TT_PRIM_QSPLINE) {
                if (count < 2) {
                    return false;
                }
                // All points of the record but the last are control points. Three points A, B, C
                // give two pieces: control A ending midway between A and B, then control B ending
                // at C. For (0,0), (4,0), (4,4) the stored points are (0,0), (2,0), (4,0), (4,4).
                for (uint16_t i = 0; i + 1 < count; ++i) {
                    const double cx = FixedToDouble(q + 8 * i), cy = FixedToDouble(q + 8 * i + 4);
                    const double nx = FixedToDouble(q + 8 * (i + 1));
                    const double ny = FixedToDouble(q + 8 * (i + 1) + 4);
                    // One quadratic tag stands for two points, and close and end tags have none,
                    // so the tag and point counts differ and both must be carried along.
                    tag(IMG_TAG_QUADRATIC);
                    point(cx, cy);
                    if (i + 2 < count) {
                        point((cx + nx) / 2, (cy + ny) / 2);
                    } else {
                        point(nx, ny);
                    }
                }
            } else {
                // Cubic splines end here too; they are not expected, because the outline is
                // requested in GDI's native format and not as Bezier curves.
                return false;
            }
            p += 4 + 8 * uint32_t(count);
        }
        tag(IMG_TAG_CLOSE);
        // Every curve record was checked against `end`, so the inner loop stops exactly there and
        // the next contour begins at this offset.
        at = end;
    }
    // Empty data reaches this line directly and succeeds with no points and a single end tag.
    tag(IMG_TAG_END);
    *pointCount = np;
    *tagCount = nt;
    return true;
}

} // namespace

int IMG_FontManager_NativeOutline(SYS_JobMemory* memory, const uint8_t* data, uint32_t size,
                                  IMG_Point** points, int32_t* pointCount, uint8_t** tags,
                                  int32_t* tagCount) {
    *points = nullptr;
    *tags = nullptr;
    *pointCount = *tagCount = 0;
    // The first walk only validates and counts. Nothing is allocated for malformed data, and the
    // outputs, already cleared, stay null and zero on every failure.
    int32_t np = 0, nt = 0;
    if (data == nullptr || !WalkNative(data, size, nullptr, nullptr, &np, &nt)) {
        return 1;
    }
    // At least one point is requested, so data without contours does not ask for a block of zero
    // bytes and have a null answer mistaken for lack of memory.
    auto* p = static_cast<IMG_Point*>(SYS_Alloc(memory, sizeof(IMG_Point) * size_t(std::max(np, 1))));
    auto* t = static_cast<uint8_t*>(SYS_Alloc(memory, size_t(nt + 1) / 2));
    if (p == nullptr || t == nullptr) {
        if (p != nullptr) {
            SYS_Free(memory, p);
        }
        if (t != nullptr) {
            SYS_Free(memory, t);
        }
        return 1;
    }
    std::memset(t, 0, size_t(nt + 1) / 2);
    // The result needs no test: the same bytes have just passed the same checks.
    WalkNative(data, size, p, t, &np, &nt);
    *points = p;
    *tags = t;
    *pointCount = np;
    *tagCount = nt;
    return 0;
}

// --- SetLogFont --------------------------------------------------------------------------------

int IMG_FontManager_SetLogFont(IMG_FontManager* m, void* font, void* matrix) {
    // The call fills the manager's font state, selects an unturned font to learn its metrics,
    // settles between outline and bitmap mode, and selects again where the mode needs another
    // weight or angle. Refusals before the transform is copied leave the previous font usable;
    // later failures leave no font selected.
    if (m == nullptr || font == nullptr || matrix == nullptr) {
        return 1;
    }
    auto* record = static_cast<IMG_LogFont*>(font);
    const auto* t = static_cast<const double*>(matrix);
    if (record->escapement != record->orientation) {
        return 1;
    }
    double angle = 0, xs = 0, ys = 0;
    if (IMG_Glyph_DecomposeMatrix(t, &angle, &xs, &ys) != 0) {
        return 1;
    }
    // The default goes into the caller's record before the copy below, so both hold the same
    // option.
    if (record->option2 == 0) {
        record->option2 = m->defaultOption;
    }
    std::memcpy(m->transform, t, sizeof(m->transform));
    m->font = *record;
    // The record's angles are in tenths of a degree, so 900 means 90.
    m->escapement = Wrap360(record->escapement / 10.0);
    m->matrixAngle = angle;
    m->scaleX = xs;
    m->scaleY = ys;
    m->rotation = Wrap360(record->orientation / 10.0 + angle);
    m->requestedHeight = std::fabs(double(record->height)) * ys;
    m->requestedWidth = record->width * xs;
    const double h = record->height * ys;
    // Half a pixel is added away from zero: -12.6 becomes -13 and 12.6 becomes 13. The sign must
    // survive, because GDI reads a negative height as the character height and a positive one as
    // the cell height, which includes internal leading.
    m->scaledHeight = Trunc(record->height < 0 ? h - 0.5 : h + 0.5);
    m->scaledWidth = Trunc(record->width * xs + 0.5);
    m->outlineMode = 0;

    // A font GDI cannot create fails here: nothing could be drawn with it.
    if (!SelectFont(m, record->weight, 0)) {
        return 1;
    }
    const double r = m->rotation;
    const uint8_t option = m->font.option2;
    const bool bold = record->weight > 400;
    const int32_t height = std::abs(m->scaledHeight);
    bool outline = !m->outlinesOff;
    // Small bold text under option bit 0 is left to GDI's bitmaps; from 50 pixels up it keeps
    // outline mode.
    if (height < 50 && (option & 1) && bold) {
        outline = false;
    }
    // The same limit applies to turned text under option bit 1 when it is italic or has a width of
    // its own.
    if (height < 50 && r != 0 && (option & 2) && (record->italic == 1 || record->width != 0)) {
        outline = false;
    }
    // The call without a buffer returns the bytes needed. A font that is not an outline font gives
    // 0, which fails the size test below and ends in bitmap mode.
    const UINT metricsSize = GetOutlineTextMetricsA(m->memoryContext, 0, nullptr);
    uint8_t* metrics = nullptr;
    if (metricsSize < sizeof(OUTLINETEXTMETRICA)) {
        outline = false;
    } else {
        metrics = static_cast<uint8_t*>(SYS_Alloc(m->jobMemory, metricsSize));
        if (metrics == nullptr ||
            GetOutlineTextMetricsA(m->memoryContext, metricsSize,
                                   reinterpret_cast<LPOUTLINETEXTMETRICA>(metrics)) == 0) {
            outline = false;
        }
    }
    OUTLINETEXTMETRICA head{};
    const char* name = nullptr;
    size_t length = 0;
    if (metrics != nullptr) {
        std::memcpy(&head, metrics, sizeof(head));
        if (MetricsName(metrics, metricsSize, head.otmpFullName, &name, &length) &&
            StartsWith(name, length, "JUSTSYSTEM")) {
            outline = false;
        }
    }
    bool ok = true;
    // The first selection was made with escapement 0. GDI counts angles counterclockwise while R
    // runs clockwise on the page, so R = 90 asks for 2700 tenths. Outline mode keeps the unturned
    // font, because there the glyph code does the turning itself.
    if (!outline && r != 0) {
        // GDI draws the characters turned.
        ok = SelectFont(m, record->weight, Trunc(3600 - 10 * r));
    } else if (outline && bold && (option & 1) && metrics != nullptr) {
        const char* style = nullptr;
        size_t styleLength = 0;
        // The result can be ignored: on failure `style` stays null and the last branch below is
        // taken.
        MetricsName(metrics, metricsSize, head.otmpStyleName, &style, &styleLength);
        if (style != nullptr && (Equals(style, styleLength, "Regular") ||
                                 Equals(style, styleLength, "\x95\x57\x8F\x80"))) {
            // A regular face at a bold weight would be thickened by GDI, so the plain face is
            // selected at 400. The manager's own weight stays above 400, and that is what later
            // makes DrawOutlineGlyph ask for emboldening; lowering it here would lose the bold.
            ok = SelectFont(m, 400, 0); // the rasteriser emboldens
        } else if (style != nullptr && (Equals(style, styleLength, "Bold") ||
                                        Equals(style, styleLength, "Bold Italic"))) {
            // GDI keeps the real bold face selected. Clearing the option bits and setting the
            // weight to 400 sends glyphs down the bitmap path and stops the rasteriser from
            // thickening a face that is bold already.
            m->font.option2 = uint8_t(m->font.option2 & ~0x3F);
            m->font.weight = 400; // the face is bold already
        } else {
            // With bit 0 gone, DrawOutlineMode no longer takes the glyph's outline for
            // emboldening, while the weight stays as requested.
            m->font.option2 = uint8_t(m->font.option2 & ~1);
        }
    }
    if (metrics != nullptr) {
        SYS_Free(m->jobMemory, metrics);
    }
    TEXTMETRICA tm{};
    // The metrics are read after the last selection, so they describe the font that will draw.
    // Removing the font on failure makes later DrawFont calls fail instead of drawing with
    // half-set state.
    if (!ok || !GetTextMetricsA(m->memoryContext, &tm)) {
        RemoveFont(m);
        return 1;
    }
    m->outlineMode = outline ? 1 : 0;
    // The em height follows the sign convention of the height. At 600 dots per inch a cell of 115
    // pixels with 15 of internal leading gives 100 pixels, or 12 points, for a negative height,
    // and 13.8 points for a positive one.
    const int32_t em = record->height >= 0 ? tm.tmHeight : tm.tmHeight - tm.tmInternalLeading;
    m->emSize = float(72.0 / m->resolutionY * em);
    record->result = tm.tmCharSet;
    m->font.result = tm.tmCharSet;
    return 0;
}

// --- DrawFont ------------------------------------------------------------------------------

namespace {

// One drawing of a code string: what every step shares.
struct TextRun {
    IMG_FontManager* m;
    const IMG_CodeString* text;
    const uint8_t* codes;
    int32_t codeType;
    bool wide; // the W functions of GDI
    TEXTMETRICA tm;
    double width; // W in pixels
    Vec pen;      // P, the aligned position on the page
    Vec cell;     // Q, the cell origin on the page (bitmap mode)
};

// Restarts the text paint after a fill in another colour.
int RestartText(IMG_FontManager* m) {
    // The text paint must have been ended before this call. The manager's paint record is left
    // alone by the background fills, so it still describes what to go back to.
    return PM_StartPaint(m->pageManager, uint32_t(m->paint.kind), m->paint.colour,
                         m->paint.pattern, 12) == 0
               ? 0
               : 1;
}

// Fills four page points: a box when R is a quarter turn, else row by row.
int FillQuad(IMG_FontManager* m, const Vec* c) {
    if (QuarterTurn(m->rotation)) {
        int32_t r0 = RoundHalf(c[0].y), r1 = r0;
        double x0 = c[0].x, x1 = c[0].x;
        for (int i = 1; i < 4; ++i) {
            r0 = std::min(r0, RoundHalf(c[i].y));
            r1 = std::max(r1, RoundHalf(c[i].y));
            x0 = std::min(x0, c[i].x);
            x1 = std::max(x1, c[i].x);
        }
        // The last row of a box is inclusive. Edges at 10.2 and 20.4 round to 10 and 20 and fill
        // rows 10 to 19; when both round to the same row, nothing is filled and the call succeeds.
        if (r1 - 1 < r0) {
            return 0;
        }
        const PM_Box box{r0, r1 - 1, double(Trunc(x0)), double(Trunc(x1))};
        return PM_FillBoxInclusive(m->pageManager, &box) == 0 ? 0 : 1;
    }
    double top = c[0].y, bottom = c[0].y;
    for (int i = 1; i < 4; ++i) {
        top = std::min(top, c[i].y);
        bottom = std::max(bottom, c[i].y);
    }
    for (int32_t row = RoundHalf(top); row < RoundHalf(bottom); ++row) {
        // Rows are sampled at their centres, the same half-pixel rule as the rounding of top and
        // bottom.
        const double y = row + 0.5;
        double lo = 0, hi = 0;
        int found = 0;
        for (int i = 0; i < 4; ++i) {
            const Vec& a = c[i];
            const Vec& b = c[(i + 1) % 4];
            // An edge counts its upper end but not its lower one, so a corner lying exactly on the
            // sample line is not met twice by two edges running through it. Horizontal edges fail
            // both tests, which keeps the division below from dividing by zero.
            if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y)) {
                // For an edge from (0, 0) to (10, 20), row 5 is sampled at y = 5.5 and crosses at
                // x = 2.75.
                const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                lo = found == 0 ? x : std::min(lo, x);
                hi = found == 0 ? x : std::max(hi, x);
                ++found;
            }
        }
        if (found >= 2) {
            const PM_SpanParam span{row, lo, hi};
            if (PM_FillSpanInclusive(m->pageManager, &span) != 0) {
                return 1;
            }
        }
    }
    return 0;
}

// The band (x0, y0)..(x1, y1) relative to the pen, turned by R, filled.
int FillBand(const TextRun& run, double x0, double y0, double x1, double y1) {
    const double r = run.m->rotation;
    Vec c[4];
    // The corners go round the outline in order. FillQuad joins each corner to the next, so
    // swapping two of them would make a bow tie instead of a band.
    const double us[4] = {x0, x1, x1, x0}, vs[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
        const Vec d = Turn(r, us[i], vs[i]);
        c[i] = {run.pen.x + d.x, run.pen.y + d.y};
    }
    return FillQuad(run.m, c);
}

// A one-pixel line (x0, y) to (x1, y) relative to the pen, turned by R.
int FillLine(const TextRun& run, double x0, double x1, double y) {
    const Vec a = Turn(run.m->rotation, x0, y), b = Turn(run.m->rotation, x1, y);
    Vec p{run.pen.x + a.x, run.pen.y + a.y}, q{run.pen.x + b.x, run.pen.y + b.y};
    // The segment is handed over with its upper end first; text running upwards would otherwise
    // give the reverse.
    if (q.y < p.y) {
        std::swap(p, q);
    }
    const PM_Segment s{p.x, p.y, q.x, q.y};
    return PM_FillRectangle(run.m->pageManager, &s) == 0 ? 0 : 1;
}

// Fills in the background colour with `fill`, then goes back to the text
// paint.
template <class Fill> int InBackground(const TextRun& run, Fill fill) {
    IMG_FontManager* m = run.m;
    const uint8_t* b = run.text->bkColor;
    // The three colour bytes fill the word from the top and the lowest byte stays 0: 0x12, 0x34,
    // 0x56 become 0x12345600.
    const uint32_t word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8;
    if (PM_EndPaint(m->pageManager) != 0 ||
        PM_StartPaint(m->pageManager, uint32_t(m->paint.kind), word, m->paint.pattern, 12) != 0) {
        return 1;
    }
    const int filled = fill();
    // The background paint is ended even after a failed fill, and the fill's own failure is still
    // reported.
    const int ended = PM_EndPaint(m->pageManager);
    if (filled != 0 || ended != 0) {
        return 1;
    }
    return RestartText(m);
}

// Clips to the rectangle: the clip becomes the current clip within the
// rectangle's page box. Sets *saved when the clip was saved.
int ClipToRectangle(IMG_FontManager* m, const double* rect, bool* saved) {
    const double* t = m->transform;
    const Vec corners[4] = {Apply(t, rect[0], rect[1]), Apply(t, rect[2], rect[1]),
                            Apply(t, rect[2], rect[3]), Apply(t, rect[0], rect[3])};
    // The upper bounds start at 0, so the box does not end above or to the left of the page
    // origin. A turned rectangle is clipped to its upright bounding box.
    double x0 = 1048576000, y0 = 1048576000, x1 = 0, y1 = 0;
    for (const Vec& c : corners) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    PM_RectQuery query{Trunc(y0), Trunc(y1), Trunc(x0), Trunc(x1)};
    int32_t state = 0, count = 0;
    PM_Span* spans = nullptr;
    if (PM_GetRectangleClip(m->pageManager, &query, &state, &spans, &count) != 0) {
        return 1;
    }
    // The text paint is closed before the clip changes and opened again at the end. From the
    // successful save on, *saved tells DrawFont to restore the clip, even if a later step here
    // fails.
    if (PM_EndPaint(m->pageManager) != 0 || PM_SaveClip(m->pageManager) != 0) {
        if (spans != nullptr) {
            SYS_Free(m->jobMemory, spans);
        }
        return 1;
    }
    *saved = true;
    // Intersect with the visible part: the spans, the reduced rectangle, or
    // nothing at all when the rectangle lies outside the clip.
    int result = PM_StartClip(m->pageManager, 0) == 0 ? 0 : 1;
    // State 2 brings a list of spans and state 1 a single rectangle in `query`. In any other state
    // nothing is filled, so the new clip stays empty and hides the text.
    if (result == 0 && state == 2) {
        for (int32_t i = 0; i < count && result == 0; ++i) {
            const PM_SpanParam s{spans[i].y, double(spans[i].x0), double(spans[i].x1)};
            result = PM_FillSpanInclusive(m->pageManager, &s) == 0 ? 0 : 1;
        }
    } else if (result == 0 && state == 1) {
        const PM_Box box{query.y0, query.y1, double(query.x0), double(query.x1)};
        result = PM_FillBoxInclusive(m->pageManager, &box) == 0 ? 0 : 1;
    }
    if (spans != nullptr) {
        SYS_Free(m->jobMemory, spans);
    }
    // The clip is closed even when starting or filling it failed, and a failure to close it counts
    // as a failure of the whole.
    if (PM_EndClip(m->pageManager) != 0) {
        result = 1;
    }
    return result == 0 ? RestartText(m) : 1;
}

// (x, y) is the glyph's origin on the page; the image's offsets lead from there to its first row
// and column. Both cached and freshly made glyphs pass through here.
int FillImage(IMG_FontManager* m, int32_t x, int32_t y, const IMG_GlyphImage& g) {
    if (g.form == IMG_GLYPH_RUNS) {
        const PM_RunList list{x + Trunc(g.xOffset), y + Trunc(g.yOffset), g.rows, g.width, g.kind,
                              g.entries, g.totalRuns, g.counts, g.runs};
        return PM_FillRunList(m->pageManager, &list) == 0 ? 0 : 1;
    }
    // Rows may carry padding: their whole width is handed over (padding
    // bits are clear).
    const PM_Bitmap bitmap{x + Trunc(g.xOffset), y + Trunc(g.yOffset), g.rows,
                           int32_t(g.bytesPerRow) * 8, 1, g.bits};
    return PM_FillBitmap(m->pageManager, &bitmap) == 0 ? 0 : 1;
}

void KeyFor(const IMG_FontManager* m, uint16_t code, IMG_GlyphKey* key) {
    // Clearing the key first gives the bytes not written below a fixed value, so equal glyphs
    // produce equal bytes.
    std::memset(key, 0, sizeof(*key));
    uint8_t* k = key->bytes;
    // Weight and option are the values SetLogFont left after its adjustments, not those the caller
    // passed in, so they match the way the glyph is actually made.
    const int32_t words[4] = {Trunc(m->rotation), m->font.weight, m->scaledWidth, m->scaledHeight};
    std::memcpy(k + 4, words, sizeof(words));
    k[20] = m->font.italic;
    k[21] = m->font.option2;
    k[22] = m->font.pitchAndFamily;
    k[23] = m->font.charSet;
    k[24] = uint8_t(code >> 8);
    k[25] = uint8_t(code & 0xFF);
    k[IMG_GLYPH_KEY_NAME_SIZE] = uint8_t(NameSize(m->font));
    const uint8_t* name = m->font.faceName;
    // The key carries the address of the manager's name bytes and not the name itself, so it is
    // usable only while the manager's font record stays in place.
    std::memcpy(k + IMG_GLYPH_KEY_NAME_ADDRESS, &name, sizeof(name));
}

DWORD GlyphOutline(const TextRun& run, uint16_t code, UINT format, GLYPHMETRICS* gm, DWORD size,
                   void* buffer, const MAT2* mat) {
    return run.wide ? GetGlyphOutlineW(run.m->memoryContext, code, format, gm, size, buffer, mat)
                    : GetGlyphOutlineA(run.m->memoryContext, code, format, gm, size, buffer, mat);
}

FIXED ToFixed(double v) {
    // The value is split as a 16.16 number: -0.5 becomes -32768, stored as fraction 0x8000 and
    // whole part -1, which together are -1 + 0.5.
    const int32_t f = Trunc(v * 65536);
    FIXED r;
    r.fract = WORD(uint32_t(f) & 0xFFFF);
    r.value = short(f >> 16);
    return r;
}

// A glyph from GDI's native outline, rasterised (emboldened for a
// simulated bold), cached and drawn. 0 also when GDI has no outline.
int DrawOutlineGlyph(const TextRun& run, uint16_t code, int32_t x, int32_t y,
                     const IMG_GlyphKey& key) {
    IMG_FontManager* m = run.m;
    // Each pair is fraction then whole part, so {0, 1} is 1.0. The outline is fetched unturned and
    // rotated further down.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    const DWORD size = GlyphOutline(run, code, GGO_NATIVE, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR) {
        return 1;
    }
    // A blank glyph has no outline. That is success with nothing drawn, and nothing is cached.
    if (size == 0) {
        return 0;
    }
    const DWORD rounded = (size + 3) / 4 * 4;
    auto* buffer = static_cast<uint8_t*>(SYS_Alloc(m->jobMemory, rounded));
    if (buffer == nullptr) {
        return 1;
    }
    // Only what GDI says it wrote is read.
    const DWORD got = GlyphOutline(run, code, GGO_NATIVE, &gm, rounded, buffer, &identity);
    IMG_Point* points = nullptr;
    uint8_t* tags = nullptr;
    int32_t np = 0, nt = 0;
    const int converted =
        got == GDI_ERROR || got > rounded
            ? 1
            : IMG_FontManager_NativeOutline(m->jobMemory, buffer, got, &points, &np, &tags, &nt);
    // The converted points and tags are separate blocks, so GDI's buffer can go at once, whether
    // or not the conversion worked.
    SYS_Free(m->jobMemory, buffer);
    if (converted != 0) {
        return 1;
    }
    const double t = (360 - m->rotation) * kPi / 180, c = std::cos(t), s = std::sin(t);
    for (int32_t i = 0; i < np; ++i) { // y up to y down, turned by R
        const double px = points[i].x, py = points[i].y;
        // At R = 90, c is 0 and s is -1, so the point (1, 0) becomes (0, 1), which is down the
        // page. The leading minus turns GDI's upward y into the page's downward y.
        points[i] = {float(px * c - py * s), float(-(px * s + py * c))};
    }
    const IMG_Outline outline{nt, np, points, tags};
    IMG_RasterRequest request{};
    // A weight still above 400 is the sign of a simulated bold left by SetLogFont; a truly bold
    // face arrives here with 400.
    const int32_t rc =
        IMG_OutlineRasterizer_Render(m->rasterizer, &request, IMG_RASTER_MODE_RUNS, &outline,
                                     m->font.weight > 400 ? 7 : 0, m->emSize, 0, 0);
    SYS_Free(m->jobMemory, points);
    SYS_Free(m->jobMemory, tags);
    if (rc != IMG_RASTER_OK) {
        IMG_OutlineRasterizer_Release(m->rasterizer, &request);
        return 1;
    }
    int result = 0;
    // An outline that covers no pixels is neither cached nor drawn.
    if (request.rows > 0 && request.width > 0) {
        IMG_GlyphImage image{};
        image.form = IMG_GLYPH_RUNS;
        image.xOffset = float(request.offsetX);
        image.yOffset = float(request.offsetY);
        image.rows = uint16_t(request.rows);
        image.width = uint16_t(request.width);
        image.kind = 1;
        image.entries = request.result->entries;
        image.totalRuns = request.result->totalRuns;
        image.counts = request.counts;
        image.runs = request.runs;
        IMG_GlyphImage stored{};
        // The result is not tested because drawing does not depend on it: the glyph is painted
        // from the rasteriser's own runs. Those belong to the request, so the release must stay
        // after FillImage.
        IMG_GlyphCache_Insert(m->cache, &key, &image, &stored);
        result = FillImage(m, x, y, image);
    }
    IMG_OutlineRasterizer_Release(m->rasterizer, &request);
    return result;
}

// A glyph from GDI's glyph bitmap under the rotation, cached and drawn.
int DrawBitmapGlyph(const TextRun& run, uint16_t code, int32_t x, int32_t y,
                    const IMG_GlyphKey& key) {
    IMG_FontManager* m = run.m;
    const double t = (360 - m->rotation) * kPi / 180, c = std::cos(t), s = std::sin(t);
    // GDI applies the turn itself here, so the bitmap comes back already rotated and its origin
    // and size in `gm` describe the rotated shape.
    const MAT2 turn{ToFixed(c), ToFixed(s), ToFixed(-s), ToFixed(c)};
    GLYPHMETRICS gm{};
    const DWORD size = GlyphOutline(run, code, GGO_BITMAP, &gm, 0, nullptr, &turn);
    if (size == GDI_ERROR) {
        return 1;
    }
    if (size == 0) {
        return 0;
    }
    auto* bits = static_cast<uint8_t*>(SYS_Alloc(m->jobMemory, size));
    if (bits == nullptr) {
        // When the bitmap does not fit in memory, the outline path is tried before giving up.
        return DrawOutlineGlyph(run, code, x, y, key);
    }
    const DWORD got = GlyphOutline(run, code, GGO_BITMAP, &gm, size, bits, &turn);
    // GDI pads each bitmap row to four bytes, so 33 pixels take 8 bytes.
    const uint64_t stride = (uint64_t(gm.gmBlackBoxX) + 31) / 32 * 4;
    // The image record holds its sizes in 16 bits, so larger ones are refused rather than cut. The
    // last test makes sure that all rows lie within what GDI reported as written.
    if (got == GDI_ERROR || gm.gmBlackBoxY > 0xFFFF || stride > 0xFFFF ||
        stride * gm.gmBlackBoxY > got) {
        SYS_Free(m->jobMemory, bits);
        return 1;
    }
    IMG_GlyphImage image{};
    image.form = IMG_GLYPH_BITMAP;
    image.xOffset = float(gm.gmptGlyphOrigin.x);
    // GDI measures the origin upwards from the baseline. A top edge 20 pixels above it becomes a
    // row offset of -20.
    image.yOffset = float(-gm.gmptGlyphOrigin.y);
    image.rows = uint16_t(gm.gmBlackBoxY);
    image.width = uint16_t(std::min<UINT>(gm.gmBlackBoxX, 0xFFFF));
    image.bytesPerRow = uint16_t(stride);
    image.ink = 1;
    image.bits = bits;
    IMG_GlyphImage stored{};
    IMG_GlyphCache_Insert(m->cache, &key, &image, &stored);
    // If the cache returned the glyph as runs, those are painted; otherwise the local bitmap is,
    // which is why it is freed only after this call.
    const int result = FillImage(m, x, y, stored.form == IMG_GLYPH_RUNS ? stored : image);
    SYS_Free(m->jobMemory, bits);
    return result;
}

int DrawOutlineMode(const TextRun& run, const IMG_CodeChar& ch, int32_t x, int32_t y) {
    IMG_FontManager* m = run.m;
    // A space marks no pixels, so it skips the cache and GDI altogether. Its pitch is still added
    // by the caller's loop.
    if (ch.code == 0x0020) {
        return 0;
    }
    IMG_GlyphKey key;
    KeyFor(m, ch.code, &key);
    IMG_GlyphImage hit{};
    // A non-zero result is a failure, not a miss. A miss succeeds and leaves the form at
    // IMG_GLYPH_NONE.
    if (IMG_GlyphCache_Lookup(m->cache, &key, &hit) != 0) {
        return 1;
    }
    if (hit.form != IMG_GLYPH_NONE) {
        return FillImage(m, x, y, hit);
    }
    const uint8_t option = m->font.option2;
    const bool embolden = (option & 1) && m->font.weight > 400;
    // Turned text that is italic or has a width of its own takes its shape from the outline,
    // turned by our own arithmetic; the rest lets GDI turn the bitmap.
    const bool turnedShape = m->rotation != 0 && (option & 2) &&
                             (m->font.italic == 1 || m->font.width != 0);
    return embolden || turnedShape ? DrawOutlineGlyph(run, ch.code, x, y, key)
                                   : DrawBitmapGlyph(run, ch.code, x, y, key);
}

// GDI draws the character into a square DIB section around its cell
// reference; the DIB goes to the page as a bitmap (or, on Windows 95, 98
// and Me with a turn, as spans of a 24-bit DIB).
int DrawBitmapMode(const TextRun& run, const IMG_CodeChar& ch, int32_t x, int32_t y) {
    IMG_FontManager* m = run.m;
    const TEXTMETRICA& tm = run.tm;
    const double r = m->rotation;
    const int32_t cellHeight = tm.tmAscent + tm.tmDescent + tm.tmInternalLeading;
    // An italic glyph may lean out of its cell, so the width is doubled. Internal leading, already
    // part of the ascent, is counted again in the height and leaves a margin.
    int32_t d = std::max(tm.tmMaxCharWidth * (m->font.italic ? 2 : 1), cellHeight);
    const bool square = r == 0 || r == 90 || r == 180 || r == 270;
    if (!square) {
        // At other angles the reference point sits in the middle and the glyph may extend to any
        // side, so the square needs about twice the reach.
        d = std::max(4 * tm.tmMaxCharWidth, 2 * cellHeight);
    }
    if (d <= 0) {
        return 0;
    }
    // The reference is the cell's top left corner before turning. At 90 degrees the text runs down
    // and the cell extends to the left, so the reference moves to the top right corner of the
    // square; at 180 and 270 it moves on to the bottom right and the bottom left.
    int32_t refX = d / 2, refY = d / 2;
    if (r == 0) {
        refX = 0, refY = 0;
    } else if (r == 90) {
        refX = d, refY = 0;
    } else if (r == 180) {
        refX = d, refY = d;
    } else if (r == 270) {
        refX = 0, refY = d;
    }
    const bool spans = r != 0 && m->systemVersion >= 1 && m->systemVersion <= 3;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = d;
    // A negative height makes the DIB top-down, so row 0 in memory is the top row, as the page
    // expects.
    info.header.biHeight = -d;
    info.header.biPlanes = 1;
    info.header.biBitCount = spans ? 24 : 1;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = spans ? 0 : 2;
    // Index 0 is white and index 1 black. Black text on white therefore sets exactly the bits that
    // the page manager is to paint.
    info.colours[0] = {255, 255, 255, 0};
    info.colours[1] = {0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(m->memoryContext, reinterpret_cast<const BITMAPINFO*>(&info),
                                   DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) {
        if (dib != nullptr) {
            DeleteObject(dib);
        }
        return 1;
    }
    HGDIOBJ previous = SelectObject(m->memoryContext, dib);
    if (previous == nullptr) {
        DeleteObject(dib);
        return 1;
    }
    // Rows are padded to four bytes: with d = 50 a row takes 8 bytes at 1 bit per pixel and 152 at
    // 24 bits.
    const size_t stride = (size_t(d) * (spans ? 24 : 1) + 31) / 32 * 4;
    // Both fill values mean white: palette index 0 in the 1-bit form, full colour bytes in the
    // 24-bit form.
    std::memset(bits, spans ? 0xFF : 0, stride * size_t(d));
    SetTextColor(m->memoryContext, RGB(0, 0, 0));
    const char* bytes = reinterpret_cast<const char*>(run.codes + ch.start);
    const char16_t wch = char16_t(ch.code);
    const BOOL drawn = run.wide ? TextOutW(m->memoryContext, refX, refY, &wch, 1)
                                : TextOutA(m->memoryContext, refX, refY, bytes, ch.length);
    int result = drawn ? 0 : 1;
    if (result == 0 && !spans) {
        // Subtracting the reference places the square so that its reference pixel falls on (x, y).
        const PM_Bitmap bitmap{x - refX, y - refY, d, int32_t(stride * 8), 1,
                               static_cast<const uint8_t*>(bits)};
        result = PM_FillBitmap(m->pageManager, &bitmap) == 0 ? 0 : 1;
    } else if (result == 0) {
        const auto* pixels = static_cast<const uint8_t*>(bits);
        for (int32_t row = 0; row < d && result == 0; ++row) {
            const uint8_t* line = pixels + size_t(row) * stride;
            for (int32_t col = 0; col < d && result == 0;) {
                // A span starts at a pixel whose first byte is 0 and runs until one of 255. For
                // 255, 0, 0, 255 it covers columns 1 and 2, with the end inclusive.
                if (line[3 * col] != 0) {
                    ++col;
                    continue;
                }
                int32_t end = col;
                while (end + 1 < d && line[3 * (end + 1)] != 255) {
                    ++end;
                }
                const PM_SpanParam span{Trunc(double(y) + row - refY), double(x) + col - refX,
                                        double(x) + end - refX};
                result = PM_FillSpanInclusive(m->pageManager, &span) == 0 ? 0 : 1;
                col = end + 1;
            }
        }
    }
    // The DIB is taken out of the memory context before deletion, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(m->memoryContext, previous);
    DeleteObject(dib);
    return result;
}

} // namespace

int IMG_FontManager_DrawFont(IMG_FontManager* m, void* position, void* text, void* options,
                                 void* rectangle, const double*) {
    // The string is split and measured first, then aligned; after that come the optional clip, the
    // background fills, the lines, the registration and last the characters. Each step runs only
    // while `result` is 0, and the scratch arrays and the saved clip are given back in either
    // case.
    if (m == nullptr || position == nullptr || text == nullptr || options == nullptr ||
        rectangle == nullptr) {
        return 1;
    }
    auto* pos = static_cast<double*>(position);
    const auto* s = static_cast<const IMG_CodeString*>(text);
    const uint16_t option = *static_cast<const uint16_t*>(options);
    const auto* rect = static_cast<const double*>(rectangle);
    const int32_t codeType = int32_t(s->byteValue & 0xFF);
    if (m->savedFont == nullptr || m->memoryContext == nullptr || s->codes == nullptr ||
        s->pitchData == nullptr || (s->pitchMode != 1 && s->pitchMode != 2) || codeType < 1 ||
        codeType > 8 || s->codeSize == 0 || s->pitchLength == 0) {
        return 1;
    }
    TextRun run{};
    run.m = m;
    run.text = s;
    run.codes = static_cast<const uint8_t*>(s->codes);
    run.codeType = codeType;
    run.wide = codeType == 2;

    // Characters and their pixel pitches: a pitch for every character.
    const int32_t capacity = int32_t(std::min<uint32_t>(s->codeSize, 0xFFFF));
    // Both counts are capped at 65535, which also keeps the allocation sizes small. Codes beyond
    // the cap are not drawn.
    const int32_t pitchCount = int32_t(std::min<uint32_t>(s->pitchLength, 0xFFFF));
    auto* chars = static_cast<IMG_CodeChar*>(SYS_Alloc(m->jobMemory, sizeof(IMG_CodeChar) * size_t(capacity)));
    auto* pitches = static_cast<int32_t*>(SYS_Alloc(m->jobMemory, sizeof(int32_t) * size_t(pitchCount)));
    auto release = [&]() {
        if (chars != nullptr) {
            SYS_Free(m->jobMemory, chars);
        }
        if (pitches != nullptr) {
            SYS_Free(m->jobMemory, pitches);
        }
    };
    if (chars == nullptr || pitches == nullptr) {
        release();
        return 1;
    }
    const int32_t n = IMG_FontManager_SplitCodes(run.codes, s->codeSize, codeType, chars, capacity);
    // The order of these tests matters: PixelPitches writes n entries, so n must be known to fit
    // into `pitches` before it is called.
    if (n <= 0 || n > pitchCount ||
        IMG_FontManager_PixelPitches(int32_t(s->pitchMode), static_cast<const int32_t*>(s->pitchData),
                                     n, m->scaleX, pitches) != 0 ||
        !GetTextMetricsA(m->memoryContext, &run.tm)) {
        release();
        return 1;
    }
    const double A = run.tm.tmAscent, D = run.tm.tmDescent, H = run.tm.tmHeight;
    SIZE last{};
    const IMG_CodeChar& lastChar = chars[n - 1];
    const char16_t lastWide = char16_t(lastChar.code);
    const BOOL measured =
        run.wide ? GetTextExtentPoint32W(m->memoryContext, &lastWide, 1, &last)
                 : GetTextExtentPoint32A(m->memoryContext,
                                         reinterpret_cast<const char*>(run.codes + lastChar.start),
                                         lastChar.length, &last);
    if (!measured) {
        release();
        return 1;
    }
    double w = last.cx;
    // The string's width is the sum of all pitches but the last plus the measured width of the
    // last character. Pitches 10, 10, 10 with a final glyph 7 pixels wide give 27, so
    // right-aligned text ends at the glyph and not at its pitch.
    for (int32_t i = 0; i + 1 < n; ++i) {
        w += pitches[i];
    }
    run.width = w;

    // Alignment in user space, turned by the escapement.
    const uint32_t align = s->wordValue & 0xFFFF;
    // Three two-bit fields: 22 is binary 01 01 10, so move is 1, horizontal 1 and vertical 2. That
    // means starting at the position, on the baseline, without moving it.
    const uint32_t vertical = align & 3, horizontal = (align >> 2) & 3, move = (align >> 4) & 3;
    // The width goes back to user units, because the shifts are added to the caller's position
    // before the page matrix is applied.
    const double wUser = w / m->scaleX;
    const double u = horizontal == 3 ? -wUser : horizontal == 2 ? -wUser / 2 : 0;
    Vec aligned{pos[0], pos[1]};
    if (align != 22) {
        // For vertical 3 the position is the cell's bottom and the baseline lies a descent above
        // it. For 2 it is the baseline itself, and otherwise the top, with the baseline an ascent
        // below.
        const double v = vertical == 3 ? -D / m->scaleY : vertical == 2 ? 0 : A / m->scaleY;
        const Vec d = Turn(m->escapement, u, v);
        aligned = {pos[0] + d.x, pos[1] + d.y};
    }
    Vec updated{pos[0], pos[1]};
    if (move == 2) {
        // Left-aligned text moves the position forward by its width, right-aligned text moves it
        // back, and centred text leaves it in place.
        const double du = horizontal == 3 ? -wUser : horizontal == 2 ? 0 : wUser;
        const Vec d = Turn(m->escapement, du, 0);
        updated = {pos[0] + d.x, pos[1] + d.y};
    }
    run.pen = Apply(m->transform, aligned.x, aligned.y);
    {
        // The cell origin is the top left corner: up by the full height from the bottom, up by the
        // ascent from the baseline, or unchanged. It is measured from the caller's position, not
        // from the aligned baseline.
        const double v = vertical == 3 ? -H / m->scaleY : vertical == 2 ? -A / m->scaleY : 0;
        const Vec d = Turn(m->escapement, u, v);
        run.cell = Apply(m->transform, pos[0] + d.x, pos[1] + d.y);
    }

    bool clipSaved = false;
    int result = 0;
    // The clip comes first so that it also limits the fills below. The fills come before the
    // characters so that the text ends up on top of them.
    if (option & 1) {
        result = ClipToRectangle(m, rect, &clipSaved);
    }
    if (result == 0 && (option & 2)) {
        result = InBackground(run, [&]() {
            const double* t = m->transform;
            const Vec c[4] = {Apply(t, rect[0], rect[1]), Apply(t, rect[2], rect[1]),
                              Apply(t, rect[2], rect[3]), Apply(t, rect[0], rect[3])};
            return FillQuad(m, c);
        });
    }
    if (result == 0 && s->bkTransparency == 2) {
        result = InBackground(run, [&]() { return FillBand(run, 0, D, w, -A); });
    }
    // Up to a cell height of 20 pixels the lines are one pixel wide; a height of 60 gives bands of
    // 3 pixels. With a descent of 12 that underline runs from 4.5 to 7.5 below the baseline.
    const double thickness = H / 20;
    if (result == 0 && m->font.underline == 1) {
        result = thickness <= 1 ? FillLine(run, 0, w, D - 1)
                                : FillBand(run, 0, D / 2 - thickness / 2, w, D / 2 + thickness / 2);
    }
    if (result == 0 && m->font.strikeOut == 1) {
        // Negative values lie above the baseline: an ascent of 48 and a descent of 12 put the
        // strike-out at -12.
        const double y = D - A / 2;
        result = thickness <= 1 ? FillLine(run, 0, w, y) : FillBand(run, 0, y, w, y + thickness);
    }
    if (result == 0 && m->registrationOn) {
        const int32_t registeredType = m->font.charSet == 2 ? 4 : codeType;
        double advance = 0;
        for (int32_t i = 0; i < n && result == 0; ++i) {
            const double us[4] = {advance, advance + pitches[i], advance + pitches[i], advance};
            // The corners run top left, top right, bottom right, bottom left, relative to the
            // baseline. Each cell is as wide as its pitch, the last one included, although the
            // string's width uses that glyph's measured size.
            const double vs[4] = {-A, -A, D, D};
            double corners[8];
            for (int k = 0; k < 4; ++k) {
                const Vec d = Turn(m->rotation, us[k], vs[k]);
                corners[2 * k] = run.pen.x + d.x;
                corners[2 * k + 1] = run.pen.y + d.y;
            }
            // Registration covers all n characters before any is drawn, including those behind a
            // zero byte. When an entry cannot be added, no character is drawn.
            result = IMG_FontRegister_Add(m->registration, registeredType, chars[i].code, corners);
            advance += pitches[i];
        }
    }
    // The characters, up to a zero byte in the multi-byte code types.
    const bool zeroEnds = codeType == 3 || codeType >= 5;
    const double cr = std::cos(m->rotation * kPi / 180), sr = std::sin(m->rotation * kPi / 180);
    // Glyph images are placed from the baseline origin, while GDI's text output in bitmap mode
    // starts from the corner of the cell, so each mode follows its own pen.
    Vec pen = m->outlineMode ? run.pen : run.cell;
    for (int32_t i = 0; i < n && result == 0; ++i) {
        const IMG_CodeChar& ch = chars[i];
        // A zero in either byte of a two-byte character ends the text as well.
        if (zeroEnds && (run.codes[ch.start] == 0 || (ch.length == 2 && run.codes[ch.start + 1] == 0))) {
            break;
        }
        // The pen stays in floating point and only the drawn position is rounded, so turned text
        // does not drift by accumulated rounding.
        const int32_t x = RoundHalf(pen.x), y = RoundHalf(pen.y);
        result = m->outlineMode ? DrawOutlineMode(run, ch, x, y) : DrawBitmapMode(run, ch, x, y);
        pen.x += cr * pitches[i];
        pen.y += sr * pitches[i];
    }
    release();
    // The clip is restored after failures too, and a failed restore turns a drawn string into an
    // error.
    if (clipSaved && PM_RestoreClip(m->pageManager) != 0) {
        result = 1;
    }
    // The caller's position changes only on full success, so after a failure it still holds the
    // starting point.
    if (result == 0) {
        pos[0] = updated.x;
        pos[1] = updated.y;
    }
    return result;
}
