// Device fonts: the printer's resident fonts described by the driver data
// file's font records, each turned into a device-font record (IFIMETRICS,
// widths, kerning pairs, the metrics blob and its width reader) on the
// PDEV's heap when the PDEV is enabled.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/config/trc.h"
#include "common/items/funcid.h"
#include "graphics/font/fnt.h"
#include "graphics/ddi/pdev.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kRecordVersion = 0x10000;
// Limit for the face and family names of a record, applied to the bytes before conversion and to
// the UTF-16 units after it. The terminator comes on top.
constexpr size_t kNameChars = 32;
constexpr size_t kFamilyBuffer = 80;
constexpr DWORD kBlobFixed = 87; // the header up to the extension offset
constexpr DWORD kEtmSize = 52;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Round4(size_t v) {
    return (v + 3) & ~size_t(3);
}
size_t Round8(size_t v) {
    return (v + 7) & ~size_t(7);
}

// A blob's view: every field read through it is inside the blob.
struct Blob {
    const BYTE* data;
    DWORD size;
    BYTE U8(DWORD at) const { return data[at]; }
    WORD U16(DWORD at) const { return vast::load_le16(data + at); }
    DWORD U32(DWORD at) const { return vast::load_le32(data + at); }
    SHORT S16(DWORD at) const { return static_cast<SHORT>(U16(at)); }
    // A table of `bytes` bytes at an offset counted from byte 6.
    bool Holds(DWORD offset, DWORD bytes) const {
        // Subtracts instead of adding, so a huge offset from the data cannot wrap around. With
        // size 100 and offset 90, 10 bytes are left, 6 of them go to the base, and a table of up
        // to 4 bytes fits.
        return offset <= size && size - offset >= 6 && bytes <= size - 6 - offset;
    }
};

// The face and family names at the face offset: both must end inside the
// blob.
bool Names(const Blob& b, std::string* face, std::string* family) {
    const DWORD at = b.U32(45);
    if (at == 0 || !b.Holds(at, 0)) {
        return false;
    }
    const char* s = reinterpret_cast<const char*>(b.data + 6 + at);
    const size_t room = b.size - 6 - at;
    const size_t n1 = strnlen(s, room);
    // strnlen returning the full room means that no terminator was found before the end of the
    // blob. This also rejects an offset that points exactly at the end, where the room is 0.
    if (n1 == room) {
        return false;
    }
    // The family name follows directly after the face name's terminator.
    const size_t n2 = strnlen(s + n1 + 1, room - n1 - 1);
    if (n1 + 1 + n2 == room) {
        return false;
    }
    face->assign(s, n1);
    family->assign(s + n1 + 1, n2);
    return true;
}

// The double-byte Windows charsets: Shift-JIS, Hangul, GB2312 and Big5.
bool IsDbcsSet(BYTE charset) {
    return charset == 128 || charset == 129 || charset == 134 || charset == 136;
}

// Every offset and count the record's builder and width reader use lies
// inside the blob.
bool BlobIsSound(const Blob& b) {
    // The size test comes first because the reads after it use fixed positions below 87. A last
    // code below the first would make the character count wrap.
    if (b.size < kBlobFixed || b.U8(36) < b.U8(35)) {
        return false;
    }
    std::string face, family;
    if (!Names(b, &face, &family)) {
        return false;
    }
    const DWORD etm = b.U32(59), extent = b.U32(63), kern = b.U32(71), ext = b.U32(83);
    const DWORD chars = DWORD(b.U8(36) - b.U8(35) + 1);
    // A zero offset means that the table is absent, which is accepted. The extent table has one
    // 16-bit width for each code from first to last, so codes 32 to 255 need 2 * 224 = 448 bytes.
    if ((etm && !b.Holds(etm, kEtmSize)) || (extent && !b.Holds(extent, 2 * chars))) {
        return false;
    }
    // The count word has to be inside the blob before it can be read to size the table: 10 pairs
    // need 2 + 4 * 10 = 42 bytes.
    if (kern && (!b.Holds(kern, 2) || !b.Holds(kern, 2 + 4 * DWORD(b.U16(6 + kern))))) {
        return false;
    }
    if (ext) {
        if (!b.Holds(ext, 18)) {
            return false;
        }
        // The extension holds three table offsets at 6, 10 and 14, of which the low 16 bits count.
        // The width reader masks them the same way, so what is checked here is what it later
        // reads.
        const DWORD a = b.U32(6 + ext + 6) & 0xFFFF, t = b.U32(6 + ext + 10) & 0xFFFF,
                    c = b.U32(6 + ext + 14) & 0xFFFF;
        // Tables a and c start with a count word. Entries of a take 6 bytes (low, high, width),
        // those of c take 4 (code, width).
        if ((a && (!b.Holds(a, 2) || !b.Holds(a, 2 + 6 * DWORD(b.U16(6 + a))))) ||
            (c && (!b.Holds(c, 2) || !b.Holds(c, 2 + 4 * DWORD(b.U16(6 + c)))))) {
            return false;
        }
        if (t) {
            // Table t has its count at byte 4 of a 6-byte head, followed by 8-byte entries: low,
            // high and the offset of a width table.
            if (!b.Holds(t, 6) || !b.Holds(t, 6 + 8 * DWORD(b.U16(6 + t + 4)))) {
                return false;
            }
            for (DWORD i = 0, n = b.U16(6 + t + 4); i < n; ++i) {
                const DWORD e = 6 + t + 6 + 8 * i;
                const WORD low = b.U16(e), high = b.U16(e + 2);
                // Each range points to its own table with one width per code, so that table must
                // fit too. The range 0x8140 to 0x817E has 63 codes and needs 126 bytes.
                if (high < low || !b.Holds(b.U32(e + 4), 2 * (DWORD(high - low) + 1))) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::u16string Widen(const std::string& s, UINT codePage, size_t limit) {
    std::u16string out;
    const std::string cut = s.substr(0, std::min(s.size(), limit));
    if (cut.empty()) {
        return out;
    }
    // The first call measures and the second converts. A name that cannot be converted comes back
    // empty.
    const int n = MultiByteToWideChar(codePage, 0, cut.data(), int(cut.size()), nullptr, 0);
    if (n > 0) {
        out.resize(size_t(n));
        MultiByteToWideChar(codePage, 0, cut.data(), int(cut.size()), out.data(), n);
    }
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

WCHAR FromByte(BYTE c, UINT codePage) {
    const char b = static_cast<char>(c);
    WCHAR w = 0;
    // A byte that the code page cannot convert by itself keeps its own value as the character.
    return MultiByteToWideChar(codePage, 0, &b, 1, &w, 1) == 1 ? w : WCHAR(c);
}

void Panose(IFIMETRICS* ifi, BYTE pitchFamily, bool fixed) {
    PANOSE& p = ifi->panose;
    p = PANOSE{};
    // The high four bits are the font family of the Windows pitch-and-family byte. Anything above
    // 5 ends in the default case.
    switch (pitchFamily >> 4) {
    case 0:
    case 1:
        break;
    case 2:
        p.bSerifStyle = 11;
        break;
    case 3:
        p.bProportion = 3;
        break;
    case 4:
        p.bFamilyType = 3;
        break;
    case 5:
        p.bFamilyType = 4;
        break;
    default:
        p.bFamilyType = 1;
        p.bSerifStyle = 1;
        break;
    }
    // Family 3 keeps the proportion set in the switch, even when the font is fixed pitch.
    if ((pitchFamily >> 4) != 3) {
        p.bProportion = fixed ? 9 : 0;
    }
    // Needs usWinWeight to be filled in already: 400 gives 5 and 700 gives 8.
    p.bWeight = BYTE(ifi->usWinWeight / 100 + 1);
}

// Fills the metrics, the names behind them and the simulation block at simOffset. The memory must
// be zeroed beforehand, since the name terminators and the fields not set here rely on it. The
// caller sizes the block with the same rounding of the names, so the two calculations must change
// together.
void FillIfi(IFIMETRICS* ifi, const Blob& b, const WORD widths[256], const std::u16string& face,
             const std::u16string& family, DWORD kernCount, size_t simOffset) {
    const BYTE charset = b.U8(25), pitch = b.U8(30), first = b.U8(35), last = b.U8(36);
    // In the Windows metrics byte this bit is set for variable pitch, so a clear bit means fixed.
    const bool fixed = (pitch & 1) == 0;
    const DWORD etmAt = b.U32(59);
    // Reads a signed field of the optional table at offset 59. Without that table the value is 0,
    // and so are the metrics taken from it.
    auto e = [&](DWORD field) -> SHORT { return etmAt ? b.S16(6 + etmAt + field) : SHORT(0); };
    const size_t faceAt = sizeof(IFIMETRICS);
    const size_t familyAt = faceAt + Round4(2 * face.size() + 2);
    auto* base = reinterpret_cast<BYTE*>(ifi);
    std::memcpy(base + faceAt, face.c_str(), 2 * face.size());
    std::memcpy(base + familyAt, family.c_str(), 2 * family.size());
    ifi->cjThis = ULONG(simOffset + sizeof(FONTSIM) + 3 * sizeof(FONTDIFF));
    ifi->dpwszFaceName = PTRDIFF(faceAt);
    ifi->dpwszFamilyName = PTRDIFF(familyAt);
    // Style and unique name share the family name's terminator and so read as empty strings.
    ifi->dpwszStyleName = ifi->dpwszUniqueName = PTRDIFF(familyAt + 2 * family.size());
    ifi->dpFontSim = PTRDIFF(simOffset);
    ifi->jWinCharSet = charset;
    ifi->jWinPitchAndFamily = BYTE((pitch & 0xFC) | (fixed ? FIXED_PITCH : VARIABLE_PITCH));
    const WORD weight = b.U16(23);
    // A weight of 0 or above 1000 is not usable and becomes FW_NORMAL, 400.
    ifi->usWinWeight = weight == 0 || weight > 1000 ? FW_NORMAL : weight;
    ifi->flInfo = FM_INFO_ARB_XFORMS | FM_INFO_NOT_CONTIGUOUS | FM_INFO_RIGHT_HANDED;
    if (fixed) {
        ifi->flInfo |= IsDbcsSet(charset) ? FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_DBCS_FIXED_PITCH
                                          : FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH;
    }
    ifi->fsSelection = USHORT((b.U8(21) ? FM_SEL_UNDERSCORE : 0) | (b.U8(22) ? FM_SEL_STRIKEOUT : 0));
    ifi->fsType = 2;
    ifi->fwdUnitsPerEm = 1000;
    ifi->fwdLowestPPEm = e(8);
    const SHORT ascent = b.S16(14), internal = b.S16(16), external = b.S16(18);
    ifi->fwdWinAscender = ifi->fwdMacAscender = ifi->fwdTypoAscender = ascent;
    // What remains of the 1000-unit em plus internal leading once the ascent is taken off: ascent
    // 900 and internal 150 give 150 - 900 + 1000 = 250. The Mac and typographic descenders are the
    // same distance with the opposite sign, -250.
    ifi->fwdWinDescender = FWORD(internal - ascent + 1000);
    ifi->fwdMacDescender = ifi->fwdTypoDescender = FWORD(-ifi->fwdWinDescender);
    ifi->fwdMacLineGap = ifi->fwdTypoLineGap = FWORD(std::max(0, external - internal));
    LONG average = b.S16(31);
    // Without a stored average, the mean of the widths from first to last is used. Codes with no
    // width were set to 0 in that array and pull the mean down: 500, 0 and 700 give 400.
    if (average == 0) {
        LONG sum = 0;
        for (int c = first; c <= last; ++c) {
            sum += widths[c];
        }
        average = LONG(std::lround(double(sum) / (last - first + 1)));
    }
    ifi->fwdAveCharWidth = FWORD(average);
    // The largest advance is never reported below the average.
    ifi->fwdMaxCharInc = FWORD(std::max<LONG>(b.S16(33), average));
    ifi->fwdCapHeight = e(14);
    ifi->fwdXHeight = e(16);
    ifi->fwdSubscriptYSize = e(30);
    ifi->fwdSubscriptYOffset = e(26);
    ifi->fwdSuperscriptYSize = e(28);
    ifi->fwdSuperscriptYOffset = e(24);
    ifi->fwdUnderscoreSize = e(34);
    // Half the line's size below the baseline: a size of 50 gives -25.
    ifi->fwdUnderscorePosition = FWORD(e(34) / -2);
    ifi->fwdStrikeoutSize = e(46);
    const SHORT lcAscent = e(18);
    // A lowercase ascent of 500 puts the line at 250, while 900 is above the limit and gives 225.
    ifi->fwdStrikeoutPosition = FWORD(lcAscent > 880 ? lcAscent / 4 : lcAscent / 2);
    ifi->chFirstChar = first;
    ifi->chLastChar = last;
    if (charset == 128) {
        ifi->chDefaultChar = 0xA5;
        ifi->chBreakChar = 0x20;
        ifi->wcDefaultChar = 0xFF65;
        ifi->wcBreakChar = 0x20;
        ifi->wcFirstChar = 0;
        ifi->wcLastChar = 0xFFE5;
    } else {
        // The default and break characters are stored relative to the first code: first 32 and a
        // stored 31 give 63. The sum is cut to a byte.
        ifi->chDefaultChar = BYTE(first + b.U8(37));
        ifi->chBreakChar = BYTE(first + b.U8(38));
        ifi->wcDefaultChar = FromByte(ifi->chDefaultChar, 1252);
        ifi->wcBreakChar = FromByte(ifi->chBreakChar, 1252);
        // The Unicode limits come from the whole code page 1252, not from first to last. Its
        // characters do not follow byte order, so the lowest and highest have to be searched for.
        WCHAR lo = 0xFFFF, hi = 0;
        for (int c = 0; c < 256; ++c) {
            const WCHAR w = FromByte(BYTE(c), 1252);
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        ifi->wcFirstChar = lo;
        ifi->wcLastChar = hi;
    }
    ifi->ptlBaseline = POINTL{1, 0};
    ifi->ptlAspect = POINTL{b.S16(12), b.S16(10)};
    ifi->lItalicAngle = e(22);
    ifi->ptlCaret = e(22) == 0 ? POINTL{0, 1} : POINTL{1, 2};
    // Top is the ascender and bottom the descender, in font units with y pointing up. The device
    // metrics are later calculated from this box.
    ifi->rclFontBox = RECTL{0, ifi->fwdTypoAscender, ifi->fwdMaxCharInc, ifi->fwdTypoDescender};
    std::memcpy(ifi->achVendId, "Unkn", 4);
    ifi->cKerningPairs = kernCount;
    Panose(ifi, pitch, fixed);

    // Simulations: bold, italic and bold italic from the base values.
    auto* sim = reinterpret_cast<FONTSIM*>(base + simOffset);
    auto* diffs = reinterpret_cast<FONTDIFF*>(sim + 1);
    // These offsets count from the start of the FONTSIM, not of the IFIMETRICS. They fix the array
    // order that the loop relies on: 0 bold, 1 italic, 2 bold italic.
    sim->dpBold = PTRDIFF(sizeof(FONTSIM));
    sim->dpItalic = PTRDIFF(sizeof(FONTSIM) + sizeof(FONTDIFF));
    sim->dpBoldItalic = PTRDIFF(sizeof(FONTSIM) + 2 * sizeof(FONTDIFF));
    for (int i = 0; i < 3; ++i) {
        FONTDIFF& d = diffs[i];
        d = FONTDIFF{};
        // Each variant starts from the finished base values, so this loop has to stay after the
        // weight, the widths, the caret and the Panose call.
        d.bWeight = ifi->panose.bWeight;
        d.usWinWeight = ifi->usWinWeight;
        d.fsSelection = FSHORT(ifi->fsSelection);
        d.fwdAveCharWidth = ifi->fwdAveCharWidth;
        d.fwdMaxCharInc = ifi->fwdMaxCharInc;
        d.ptlCaret = ifi->ptlCaret;
        if (i != 1) { // bold, bold italic
            d.bWeight += 1;
            d.usWinWeight += 300;
            d.fwdAveCharWidth += 1;
            d.fwdMaxCharInc += 1;
            d.fsSelection |= FM_SEL_BOLD;
        }
        if (i != 0) { // italic, bold italic
            d.fsSelection |= FM_SEL_ITALIC;
            d.ptlCaret = POINTL{1, 3};
        }
    }
}

// The face names of the system's TrueType families, as a list.
std::vector<std::u16string> SystemTrueTypeFamilies() {
    // Copies the names out of the block so that it can be freed here. If the list cannot be made,
    // the result is empty and no device font counts as installed.
    std::vector<std::u16string> names;
    LPWSTR block = fnt_ListSystemFonts();
    if (!block) {
        return names;
    }
    // The block holds strings one after another, and an empty string ends it.
    for (LPCWSTR s = block; *s; s += std::char_traits<char16_t>::length(s) + 1) {
        names.emplace_back(s);
    }
    GlobalFree(block);
    return names;
}

struct ListState {
    size_t chars = 0; // the first pass adds up the names
    LPWSTR out = nullptr;
};

// First pass: adds up the length of each TrueType family name with its terminator. Returning 1
// keeps the enumeration going.
int CALLBACK CountFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
    if (type & TRUETYPE_FONTTYPE) {
        reinterpret_cast<ListState*>(param)->chars += std::char_traits<char16_t>::length(lf->lfFaceName) + 1;
    }
    return 1;
}

int CALLBACK CopyFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
    auto* st = reinterpret_cast<ListState*>(param);
    if (type & TRUETYPE_FONTTYPE) {
        const size_t n = std::char_traits<char16_t>::length(lf->lfFaceName) + 1;
        // In this pass chars is the room still left in the block, which shrinks with each name
        // copied.
        if (n > st->chars) {
            return 0; // the list grew between the passes
        }
        std::memcpy(st->out, lf->lfFaceName, n * sizeof(WCHAR));
        st->out += n;
        st->chars -= n;
    }
    return 1;
}

} // namespace

// Returns the names in one block that the caller releases with GlobalFree, or null when there is
// no device context or no memory. The fonts are enumerated twice, first to size the block and then
// to fill it.
LPWSTR fnt_ListSystemFonts(void) {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (!dc) {
        return nullptr;
    }
    ListState count;
    EnumFontFamiliesW(dc, nullptr, CountFamily, reinterpret_cast<LPARAM>(&count));
    // One extra character for the closing null. With no TrueType family the block is just that
    // null, an empty list.
    auto* block = static_cast<LPWSTR>(GlobalAlloc(GPTR, (count.chars + 1) * sizeof(WCHAR)));
    if (block) {
        ListState copy;
        copy.chars = count.chars;
        copy.out = block;
        EnumFontFamiliesW(dc, nullptr, CopyFamily, reinterpret_cast<LPARAM>(&copy));
        *copy.out = 0;
    }
    ReleaseDC(desktop, dc);
    return block;
}

// Builds one self-contained heap block: the DEVFONT, the metrics with names and simulations, the
// kerning pairs, then a copy of the blob. One HeapFree releases it. Null when the data is missing
// or unsound or the allocation fails.
DEVFONT* fnt_BuildDeviceFont(HANDLE heap, const BYTE* data, DWORD size) {
    if (!data) {
        return nullptr;
    }
    const Blob b{data, size};
    if (!BlobIsSound(b)) {
        return nullptr;
    }
    std::string faceA, familyA;
    // Cannot fail here, because BlobIsSound has already run the same check.
    Names(b, &faceA, &familyA);
    const std::u16string face = Widen(faceA, CP_ACP, kNameChars);
    const std::u16string family = Widen(familyA, CP_ACP, kNameChars);
    const BYTE charset = b.U8(25), first = b.U8(35), last = b.U8(36);
    const DWORD kernAt = b.U32(71);
    const DWORD kernCount = kernAt ? b.U16(6 + kernAt) : 0;

    const size_t ifiPos = sizeof(DEVFONT);
    // Must match the layout FillIfi uses. A 5-character name takes 5 * 2 + 2 = 12 bytes, a
    // 6-character one 14 rounded up to 16.
    const size_t names = Round4(2 * face.size() + 2) + Round4(2 * family.size() + 2);
    // FONTSIM holds pointer-sized offsets: it starts on an 8-byte boundary.
    const size_t simOffset = Round8(sizeof(IFIMETRICS) + names);
    const size_t ifiPart = Round8(simOffset + sizeof(FONTSIM) + 3 * sizeof(FONTDIFF));
    // Six bytes per pair and six more for the all-zero pair that ends the list. HEAP_ZERO_MEMORY
    // supplies that last pair.
    const size_t kernPart = kernAt ? 6 * size_t(kernCount) + 6 : 0;
    const size_t kernPos = ifiPos + ifiPart;
    const size_t blobPos = kernPos + kernPart;
    const size_t total = blobPos + size;
    auto* f = static_cast<DEVFONT*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, total));
    if (!f) {
        return nullptr;
    }
    auto* base = reinterpret_cast<BYTE*>(f);
    f->version = kRecordVersion;
    f->size = DWORD(total);
    f->ifiPos = DWORD(ifiPos);
    f->kernCount = kernCount;
    f->kernPos = kernAt ? DWORD(kernPos) : 0;
    f->blobSize = size;
    f->blobPos = DWORD(blobPos);
    // The record keeps its own copy, so the caller may release the source data afterwards.
    std::memcpy(base + blobPos, data, size);

    // Widths in the blob's units.
    const DWORD extent = b.U32(63);
    if (extent) {
        // A default character outside the table has no width.
        const DWORD defIndex = b.U8(37);
        const WORD def =
            defIndex <= DWORD(last - first) ? b.U16(6 + extent + 2 * defIndex) : WORD(0x8000);
        // Codes outside first to last get the default character's width. The top bit marks an
        // entry without a width, which counts as 0.
        const WORD fill = (def & 0x8000) ? 0 : def;
        std::fill(std::begin(f->widths), std::end(f->widths), fill);
        for (int c = first; c <= last; ++c) {
            const WORD w = b.U16(6 + extent + 2 * DWORD(c - first));
            f->widths[c] = (w & 0x8000) ? 0 : w;
        }
    } else {
        WORD w = b.U16(33);
        if (IsDbcsSet(charset)) {
            // Without a width table the maximum width stands for each code. A double-byte font's
            // single-byte codes get half of it, so 1000 becomes 500.
            w /= 2;
        }
        std::fill(std::begin(f->widths), std::end(f->widths), w);
    }

    if (kernAt) {
        CHARSETINFO cs{};
        // Charsets 1 (default) and 2 (symbol) are looked up as 0, the ANSI charset. TCI_SRCCHARSET
        // takes the value itself in the pointer argument.
        const UINT set = charset == 1 || charset == 2 ? 0 : charset;
        const UINT codePage =
            TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<ULONG_PTR>(set)), &cs,
                                 TCI_SRCCHARSET)
                ? cs.ciACP
                : 1252;
        auto* pairs = reinterpret_cast<FD_KERNINGPAIR*>(base + kernPos);
        for (DWORD i = 0; i < kernCount; ++i) {
            // Skips the 6-byte base and the count word. Each entry is the first code, the second
            // code and a signed 16-bit amount.
            const DWORD at = 6 + kernAt + 2 + 4 * i;
            pairs[i].wcFirst = FromByte(b.U8(at), codePage);
            pairs[i].wcSecond = FromByte(b.U8(at + 1), codePage);
            pairs[i].fwdKern = b.S16(at + 2);
        }
    }

    // The reader points into this record's own copy of the blob. It stays valid as long as the
    // record does, but the record must not be moved or copied elsewhere.
    f->readerValid = fnt_OpenWidthReader(&f->reader, base + blobPos, size) ? 1 : 0;
    // The widths must be in place first: the average may come from them.
    FillIfi(reinterpret_cast<IFIMETRICS*>(base + ifiPos), b, f->widths, face, family, kernCount,
            simOffset);
    return f;
}

// Counts the records, then builds a font for each one that is not skipped. It is all or nothing:
// one bad record or failed build drops the whole list. FALSE also when there are no records; the
// PDEV is changed only on success.
BOOL fnt_BuildDeviceFontList(PDEV* p) {
    // Count the font records.
    WORD count = 0;
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(0, p->dddMain, p->dddChained, DDDREC_TYPE_FONT, n, &rec) != 0 ||
            !rec) {
            break;
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        ++count;
    }
    if (count == 0) {
        return FALSE;
    }
    const std::vector<std::u16string> system = SystemTrueTypeFamilies();
    // Sized for the full record count. Skipped fonts leave unused null slots at the end.
    auto* list = static_cast<DEVFONT**>(HeapAlloc(p->heap, HEAP_ZERO_MEMORY, count * sizeof(DEVFONT*)));
    if (!list) {
        return FALSE;
    }
    DWORD exposed = 0;
    char lastFamily[kFamilyBuffer] = {};
    bool ok = true;
    for (WORD n = 1; n <= count && ok; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(1, p->dddMain, p->dddChained, DDDREC_TYPE_FONT, n, &rec) != 0 ||
            !rec) {
            ok = false;
            break;
        }
        auto* font = reinterpret_cast<DDDREC_FONT*>(rec);
        const Blob b{font->data, font->dataSize};
        std::string face, family;
        if (!font->data || !BlobIsSound(b) || !Names(b, &face, &family)) {
            trc_Printf(u"device font %d: bad metrics", int(n));
            ok = false;
        } else {
            // Compares with the record just before, so repeats are found only where records of one
            // family follow each other.
            const bool duplicate = family == lastFamily;
            bool installed = false;
            if (font->name2) {
                for (const std::u16string& s : system) {
                    installed = installed || s == font->name2;
                }
            }
            // Remembered for skipped records too, so a run of the same family yields one font at
            // most. The copy stops at 79 bytes, and the zeroed last byte ends it.
            std::strncpy(lastFamily, family.c_str(), kFamilyBuffer - 1);
            if (!duplicate && !installed) {
                DEVFONT* built = fnt_BuildDeviceFont(p->heap, font->data, font->dataSize);
                if (built) {
                    list[exposed++] = built;
                } else {
                    ok = false;
                }
            }
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    }
    // Releases the fonts built so far before the array that holds their pointers.
    if (!ok) {
        for (DWORD i = 0; i < exposed; ++i) {
            HeapFree(p->heap, 0, list[i]);
        }
        HeapFree(p->heap, 0, list);
        return FALSE;
    }
    // The count covers exposed fonts and may be 0 when each record was skipped. The array is then
    // still set and has to be freed.
    p->deviceFonts = list;
    p->deviceFontCount = exposed;
    return TRUE;
}

void fnt_FreeDeviceFonts(PDEV* p) {
    if (!p || !p->deviceFonts) {
        return;
    }
    for (DWORD i = 0; i < p->deviceFontCount; ++i) {
        HeapFree(p->heap, 0, p->deviceFonts[i]);
    }
    HeapFree(p->heap, 0, p->deviceFonts);
    // Cleared so that a second call returns at once and font queries find no table.
    p->deviceFonts = nullptr;
    p->deviceFontCount = 0;
}
