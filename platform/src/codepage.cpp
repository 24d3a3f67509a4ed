// Code pages: MultiByteToWideChar, WideCharToMultiByte and their kin over
// tables built once per code page from the host's iconv.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "services_internal.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "win32/text.h"

namespace vast::platform {
namespace {

// U+FFFF is a Unicode noncharacter, so it can mark a hole in the decoding tables without hiding a
// real character.
constexpr char16_t kNone = 0xFFFF;    // no character / not mapped
// No real code collides with this value: single bytes stop at 0xFF, and Build tries trail bytes
// only up to 0xFE, so 0xFFFF is never a stored pair.
constexpr uint16_t kNoBytes = 0xFFFF; // a wide character the code page lacks

// Both ends are inclusive; {0x81, 0x9F} makes 0x9F a lead byte too.
struct LeadRange {
    BYTE first, last;
};

// A non-empty leads list is what makes a page double-byte. The same iconvName serves for decoding
// and for the reverse check in Build, and unicodeDefault replaces undefined input when decoding is
// not strict.
struct PageDef {
    UINT id;
    const char* iconvName;
    std::vector<LeadRange> leads;
    char16_t unicodeDefault;
    const char* description;
};

// Each built Table keeps a pointer to its element here, so the vector must stay constant and must
// not be reallocated.
const std::vector<PageDef>& Defs() {
    static const std::vector<PageDef> pages = {
        {437, "CP437", {}, u'?', "437   (OEM - United States)"},
        {850, "CP850", {}, u'?', "850   (OEM - Multilingual Latin I)"},
        {874, "CP874", {}, u'?', "874   (ANSI/OEM - Thai)"},
        {932,
         "CP932",
         {{0x81, 0x9F}, {0xE0, 0xFC}},
         u'\u30FB',
         "932   (ANSI/OEM - Japanese Shift-JIS)"},
        {936, "CP936", {{0x81, 0xFE}}, u'?', "936   (ANSI/OEM - Simplified Chinese GBK)"},
        {949, "CP949", {{0x81, 0xFE}}, u'?', "949   (ANSI/OEM - Korean)"},
        {1250, "CP1250", {}, u'?', "1250  (ANSI - Central Europe)"},
        {1251, "CP1251", {}, u'?', "1251  (ANSI - Cyrillic)"},
        {1252, "CP1252", {}, u'?', "1252  (ANSI - Latin I)"},
        {1253, "CP1253", {}, u'?', "1253  (ANSI - Greek)"},
        {1254, "CP1254", {}, u'?', "1254  (ANSI - Turkish)"},
        {1255, "CP1255", {}, u'?', "1255  (ANSI - Hebrew)"},
        {1256, "CP1256", {}, u'?', "1256  (ANSI - Arabic)"},
        {1257, "CP1257", {}, u'?', "1257  (ANSI - Baltic)"},
        {1258, "CP1258", {}, u'?', "1258  (ANSI/OEM - Viet Nam)"},
    };
    return pages;
}

// Both directions of one code page. Build fills it completely before GetTable hands it out as
// const, so readers need no lock. The def pointer must be set before dbcs() is called.
struct Table {
    const PageDef* def = nullptr;
    bool lead[256] = {};
    // Holds kNone for undefined bytes and also for lead bytes, which mean nothing alone.
    char16_t single[256];
    // The index has the same value as the packed code in the reverse table: lead 0x81 with trail
    // 0x40 sits at 0x8140. Build relies on this when it turns an index straight into a code.
    std::vector<char16_t> pairs; // [lead * 256 + trail], double-byte pages only
    // Has 65536 entries, so every char16_t is a valid index. A value up to 0xFF is one byte; a
    // larger one, other than kNoBytes, is two.
    std::vector<uint16_t> bytes; // [wide] -> byte, or lead << 8 | trail
    bool dbcs() const { return !def->leads.empty(); }
};

// One conversion through iconv; the single UTF-16 unit it yields, or kNone.
char16_t DecodeOne(iconv_t cd, const unsigned char* in, size_t n) {
    // Returns the descriptor to its initial state, so that an earlier failed or incomplete
    // sequence cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char16_t out[4];
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    char* op = reinterpret_cast<char*>(out);
    size_t il = n, ol = sizeof(out);
    // Accepts only input that is consumed whole and gives exactly two bytes of output. A character
    // outside the BMP would give four, which a table of single UTF-16 units cannot hold, so it
    // counts as unmapped.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || ol != sizeof(out) - 2) {
        return kNone;
    }
    return out[0];
}

// Fills the forward tables, patches them, and only then derives the reverse table, so that patched
// bytes can be encoded as well as decoded. Returns null when iconv does not know the page.
std::unique_ptr<Table> Build(const PageDef& def) {
    iconv_t dec = iconv_open("UTF-16LE", def.iconvName);
    if (dec == iconv_t(-1)) {
        return nullptr;
    }
    auto t = std::make_unique<Table>();
    t->def = &def;
    for (const auto& r : def.leads) {
        for (int b = r.first; b <= r.last; ++b) {
            t->lead[b] = true;
        }
    }
    for (int b = 0; b < 256; ++b) {
        unsigned char c = static_cast<unsigned char>(b);
        t->single[b] = t->lead[b] ? kNone : DecodeOne(dec, &c, 1);
    }
    if (t->dbcs()) {
        t->pairs.assign(65536, kNone);
        for (int l = 0; l < 256; ++l) {
            if (!t->lead[l]) {
                continue;
            }
            // Trail bytes outside 0x21 to 0xFE are not tried, so their pairs keep kNone.
            for (int tr = 0x21; tr < 0xFF; ++tr) {
                unsigned char in[2] = {static_cast<unsigned char>(l),
                                       static_cast<unsigned char>(tr)};
                t->pairs[l * 256 + tr] = DecodeOne(dec, in, 2);
            }
        }
    }
    iconv_close(dec);

    // Windows' own answers where the host's tables leave bytes undefined.
    if (def.id == 1252) {
        // Each of these bytes becomes the control character of the same number, for example 0x81
        // becomes U+0081. The assignment is unconditional, so the result does not depend on the
        // host's table.
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
            t->single[b] = char16_t(b);
        }
    } else if (def.id == 932) {
        const std::pair<int, char16_t> extra[] = {{0x80, u'\u0080'},
                                                  {0xA0, u'\uF8F0'},
                                                  {0xFD, u'\uF8F1'},
                                                  {0xFE, u'\uF8F2'},
                                                  {0xFF, u'\uF8F3'}};
        for (auto [b, w] : extra) {
            // Fills gaps only; a mapping that the host already supplied is kept.
            if (t->single[b] == kNone) {
                t->single[b] = w;
            }
        }
    }

    // Reverse table: the first byte sequence that gives a character, then the
    // host's preferred encoding where it decodes back to the same character
    // (for characters that several sequences give).
    t->bytes.assign(65536, kNoBytes);
    // Counts down so that the lowest byte is written last and wins when several bytes give the
    // same character.
    for (int b = 255; b >= 0; --b) {
        if (t->single[b] != kNone) {
            t->bytes[t->single[b]] = uint16_t(b);
        }
    }
    if (t->dbcs()) {
        // Also counts down, so the lowest pair wins: a character found at both 0x8790 and 0x81E0
        // ends up as 0x81E0. A character that already has a single-byte code matches neither
        // branch and keeps the shorter form.
        for (int i = 65535; i >= 0; --i) {
            char16_t w = t->pairs[i];
            if (w != kNone && t->bytes[w] == kNoBytes) {
                t->bytes[w] = uint16_t(i);
            } else if (w != kNone && t->bytes[w] > 0xFF) {
                t->bytes[w] = uint16_t(i); // keep the lowest double-byte sequence
            }
        }
        iconv_t enc = iconv_open(def.iconvName, "UTF-16LE");
        if (enc != iconv_t(-1)) {
            for (uint32_t w = 0x80; w < 0x10000; ++w) {
                // Unmapped characters and those with a single-byte code are settled; the host's
                // preference only chooses among double-byte sequences.
                if (t->bytes[w] == kNoBytes || t->bytes[w] <= 0xFF) {
                    continue;
                }
                iconv(enc, nullptr, nullptr, nullptr, nullptr);
                char16_t in = char16_t(w);
                unsigned char out[4];
                char* ip = reinterpret_cast<char*>(&in);
                char* op = reinterpret_cast<char*>(out);
                size_t il = 2, ol = sizeof(out);
                // The host's choice replaces the lowest pair only if it is two bytes long and our
                // own table decodes it to the same character. Otherwise the encoder could emit
                // bytes that DecodeTable reads differently. If the encoder cannot be opened, the
                // lowest pairs simply stay.
                if (iconv(enc, &ip, &il, &op, &ol) != size_t(-1) && sizeof(out) - ol == 2 &&
                    t->pairs[out[0] * 256 + out[1]] == w) {
                    t->bytes[w] = uint16_t(out[0] << 8 | out[1]);
                }
            }
            iconv_close(enc);
        }
    }
    return t;
}

// Guards the map, not the finished tables, which do not change after Build.
std::mutex g_tablesLock;
std::map<UINT, std::unique_ptr<Table>>& TableMap() {
    // Allocated once and never freed, so tables remain usable by code that runs during static
    // destruction.
    static auto* m = new std::map<UINT, std::unique_ptr<Table>>;
    return *m;
}

// Returns the shared table, building it on first use while holding the lock, so two threads cannot
// build the same page twice. Entries are never erased or replaced, so the returned pointer stays
// valid for the life of the process. Null means the page is not in Defs() or iconv lacks it.
const Table* GetTable(UINT id) {
    std::lock_guard<std::mutex> g(g_tablesLock);
    auto& m = TableMap();
    // A stored null is returned as it is, so iconv is not asked again for a page it lacks.
    if (auto it = m.find(id); it != m.end()) {
        return it->second.get();
    }
    for (const auto& def : Defs()) {
        if (def.id == id) {
            auto t = Build(def);
            // The raw pointer has to be taken before the move empties t.
            const Table* p = t.get();
            m[id] = std::move(t); // a page iconv lacks is remembered as null
            return p;
        }
    }
    return nullptr;
}

constexpr UINT kDefaultAnsi = 1252;
// Holds a real code page number, never a pseudo value such as CP_ACP, because ResolveCodePage
// returns it without resolving it again. Atomic because conversions read it without a lock.
std::atomic<UINT> g_ansi{kDefaultAnsi};

// Derives the OEM page from the ANSI page, so the two cannot be set apart: 1252 gives 437, while
// 932 serves as both.
UINT OemFor(UINT ansi) {
    switch (ansi) {
    case 1252:
        return 437;
    case 1250:
    case 1254:
    case 1257:
    case 1258:
        return 850;
    default:
        return ansi;
    }
}

// Supplies a callback that restores the default ANSI page. Cached tables can survive it, since
// they do not depend on that setting.
SandboxReset s_reset([] { ResetCodePages(); });

// --- Table code pages --------------------------------------------------------

bool DecodeTable(const Table& t, const unsigned char* s, size_t n, bool strict,
                 std::u16string& out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned b = s[i];
        if (!t.lead[b]) {
            char16_t w = t.single[b];
            if (w == kNone) {
                if (strict) {
                    return false;
                }
                w = t.def->unicodeDefault;
            }
            out += w;
            continue;
        }
        // A lead byte at the end has no trail and is treated as undefined. On page 932 without
        // strict, 0x81 0x20 gives U+30FB and then a space, because 0x20 is below 0x40 and is
        // decoded again by itself; 0x81 0xFF gives a single U+30FB.
        char16_t w = i + 1 < n ? t.pairs[b * 256 + s[i + 1]] : kNone;
        if (w == kNone) {
            if (strict) {
                return false;
            }
            // An undefined pair is one character when its second byte could
            // be a trail byte; a lead byte at the end or before a control
            // character stands alone.
            if (i + 1 < n && s[i + 1] >= 0x40) {
                ++i;
            }
            out += t.def->unicodeDefault;
            continue;
        }
        out += w;
        // Skips the trail byte; the loop's own increment skips the lead.
        ++i;
    }
    return true;
}

// Writes the lead byte first: 0x8140 becomes 0x81 0x40, and 0x41 becomes one byte.
void AppendBytes(std::string& out, uint16_t code) {
    if (code > 0xFF) {
        out += char(code >> 8);
    }
    out += char(code & 0xFF);
}

// Cannot fail: what the page lacks becomes defaultCode, in the packed form of Table::bytes.
// usedDefault is only ever set to true here, so the caller must start it as false.
void EncodeTable(const Table& t, const char16_t* s, size_t n, uint16_t defaultCode,
                 bool& usedDefault, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        char16_t w = s[i];
        uint16_t code = t.bytes[w];
        // No table entry can stand for a surrogate. The pair D83D DE00 gives one default
        // character, and an unpaired half also gives one.
        if (w >= 0xD800 && w <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i; // one default character for the whole pair
            code = kNoBytes;
        } else if (w >= 0xD800 && w <= 0xDFFF) {
            code = kNoBytes;
        }
        if (code == kNoBytes) {
            usedDefault = true;
            code = defaultCode;
        }
        AppendBytes(out, code);
    }
}

} // namespace

// --- UTF-8 -------------------------------------------------------------------

bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out) {
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        if (c < 0x80) {
            out += char16_t(c);
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so
        // they get length 0, as do stray continuation bytes.
        size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
        char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        // Checks that the whole sequence fits before any continuation byte is read; the loop below
        // depends on this to stay inside the input.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if (ok) {
            // The lead byte alone does not exclude every bad value. This rejects overlong forms
            // such as E0 80 80, encoded surrogates such as ED A0 80, and four-byte values above
            // U+10FFFF.
            ok = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
                 !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!ok) {
            if (strict) {
                return false;
            }
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its top ten bits, 0x3D, give D83D and its low ten bits,
            // 0x200, give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += len;
    }
    return true;
}

// An unpaired surrogate is the only input that can fail. Strict returns false with out partly
// filled; otherwise it is written as U+FFFD, the bytes EF BF BD.
bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // The reverse of the split in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200,
            // which is U+1F600. The extra increment then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) {
                return false;
            }
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            // U+1F600 comes out as F0 9F 98 80.
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

// Turns the pseudo pages into real numbers and passes other values through unchecked, so callers
// must still handle a page without a table. The thread's page is the same as the process's here.
UINT ResolveCodePage(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return g_ansi.load();
    case CP_OEMCP:
        return OemFor(g_ansi.load());
    default:
        return codePage;
    }
}

void ResetCodePages() {
    g_ansi = kDefaultAnsi;
}

// Lenient conversion of the whole view, with no terminator added. An unsupported page gives an
// empty string and sets no error, so a caller cannot tell it from empty input.
std::u16string MultiByteToWide(UINT codePage, std::string_view s) {
    std::u16string out;
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    UINT cp = ResolveCodePage(codePage);
    if (cp == CP_UTF8) {
        DecodeUtf8(p, s.size(), false, out);
    } else if (const Table* t = GetTable(cp)) {
        DecodeTable(*t, p, s.size(), false, out);
    }
    return out;
}

// Counterpart of MultiByteToWide with the same empty result for an unsupported page. Characters
// that a table page lacks become a question mark, and the caller is not told.
std::string WideToMultiByte(UINT codePage, std::u16string_view s) {
    std::string out;
    UINT cp = ResolveCodePage(codePage);
    if (cp == CP_UTF8) {
        EncodeUtf8(s.data(), s.size(), false, out);
    } else if (const Table* t = GetTable(cp)) {
        bool used = false;
        EncodeTable(*t, s.data(), s.size(), '?', used, out);
    }
    return out;
}

} // namespace vast::platform

namespace vast::testing {

BOOL SetAnsiCodePage(UINT codePage) {
    // Numbers below 100 include the pseudo pages, which would break the rule that g_ansi holds a
    // real page. Calling GetTable here also builds the table, so an accepted page is known to work
    // before it becomes current.
    if (codePage == CP_UTF8 || codePage < 100 || !vast::platform::GetTable(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vast::platform::g_ansi = codePage;
    return TRUE;
}

} // namespace vast::testing

namespace {

using vast::platform::GetTable;
using vast::platform::ResolveCodePage;
using vast::platform::Table;

// Common ending of both conversions. Room 0 asks for the size and touches no buffer. If the result
// does not fit, the part that fits is still copied but the call returns 0: five units into room
// for three writes three and fails. No terminator is added; one is present only if the converted
// input contained it.
template <class T> int Deliver(const T& out, typename T::value_type* dst, int room) {
    if (room == 0) {
        return int(out.size());
    }
    size_t n = std::min(out.size(), size_t(room));
    std::copy(out.begin(), out.begin() + n, dst);
    if (out.size() > size_t(room)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return int(out.size());
}

// Lets a conversion record its error and return its failure value of 0 in one statement.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

// Converts into a temporary string even when only the size is asked for, so the size is exact and
// strict errors already show up in that first call. Nothing is written to dst unless the whole
// input was converted.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR src, int cb, LPWSTR dst,
                               int cch) {
    // A length of 0 is an error, not an empty conversion, which is why AnsiToWide handles empty
    // text before calling. Source and destination must not be the same buffer.
    if (!src || cb == 0 || cb < -1 || cch < 0 || (cch > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    UINT cp = ResolveCodePage(CodePage);
    bool strict = dwFlags & MB_ERR_INVALID_CHARS;
    // With -1 the terminator is converted and counted too: "abc" gives 4. An explicit length adds
    // none.
    size_t n = cb == -1 ? std::strlen(src) + 1 : size_t(cb);
    auto* p = reinterpret_cast<const unsigned char*>(src);
    std::u16string out;
    if (cp == CP_UTF8) {
        // UTF-8 accepts no other flag; the wider set further down applies only to table pages.
        if (dwFlags & ~DWORD(MB_ERR_INVALID_CHARS)) {
            return Fail(ERROR_INVALID_FLAGS);
        }
        if (!vast::platform::DecodeUtf8(p, n, strict, out)) {
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        }
    } else {
        const Table* t = GetTable(cp);
        // The page is checked before the flags, so an unknown page reports a bad parameter even if
        // its flags are also wrong.
        if (!t) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if ((dwFlags &
             ~DWORD(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) ||
            ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
            return Fail(ERROR_INVALID_FLAGS);
        }
        if (!vast::platform::DecodeTable(*t, p, n, strict, out)) {
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        }
    }
    return Deliver(out, dst, cch);
}

// Follows the same path as MultiByteToWideChar, with the encoders in place of the decoders. A
// length of -1 again includes the terminator in the result.
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR src, int cch, LPSTR dst,
                               int cb, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    if (!src || cch == 0 || cch < -1 || cb < 0 || (cb > 0 && !dst) ||
        (dst && static_cast<const void*>(dst) == static_cast<const void*>(src))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    UINT cp = ResolveCodePage(CodePage);
    size_t n = cch == -1 ? vast::WideLength(src) + 1 : size_t(cch);
    std::string out;
    if (cp == CP_UTF8) {
        // UTF-8 can represent every character and replaces bad surrogates with U+FFFD, so a
        // caller's default character has no role and asking for one is an error.
        if (lpDefaultChar || lpUsedDefaultChar) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (dwFlags & ~DWORD(WC_ERR_INVALID_CHARS)) {
            return Fail(ERROR_INVALID_FLAGS);
        }
        if (!vast::platform::EncodeUtf8(src, n, dwFlags & WC_ERR_INVALID_CHARS, out)) {
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        }
    } else {
        const Table* t = GetTable(cp);
        if (!t) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (dwFlags & ~DWORD(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                             WC_NO_BEST_FIT_CHARS)) {
            return Fail(ERROR_INVALID_FLAGS);
        }
        uint16_t defaultCode = '?';
        if (lpDefaultChar) {
            auto d0 = static_cast<unsigned char>(lpDefaultChar[0]);
            // The second byte is read only if the first is not the terminator, so an empty string
            // is not read past its end.
            auto d1 = static_cast<unsigned char>(d0 ? lpDefaultChar[1] : 0);
            // Two bytes are used only when the first is a lead byte of this page. On 932 the bytes
            // 0x81 0x45 become 0x8145, while on 1252 the string "ab" gives just a. An empty string
            // makes the default a zero byte.
            defaultCode = t->lead[d0] && d1 ? uint16_t(d0 << 8 | d1) : d0;
        }
        bool used = false;
        vast::platform::EncodeTable(*t, src, n, defaultCode, used, out);
        // Stored before Deliver runs, so the caller gets the answer even for a size query or when
        // the buffer is too small.
        if (lpUsedDefaultChar) {
            *lpUsedDefaultChar = used ? TRUE : FALSE;
        }
    }
    return Deliver(out, dst, cb);
}

BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
    UINT cp = ResolveCodePage(CodePage);
    // These encodings have no lead bytes in the double-byte sense, so FALSE is a real answer here
    // and sets no error, unlike FALSE for an unknown page.
    if (cp == CP_UTF8 || cp == CP_UTF7) {
        return FALSE;
    }
    const Table* t = GetTable(cp);
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return t->lead[TestChar] ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) {
    return IsDBCSLeadByteEx(CP_ACP, TestChar);
}

// Fills a zeroed local copy and assigns it at the end, so the caller's structure is untouched on
// failure and the unused lead bytes and the rest of the name are already zero.
BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD dwFlags, LPCPINFOEXW info) {
    if (!info || dwFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UINT cp = ResolveCodePage(CodePage);
    CPINFOEXW r{};
    r.DefaultChar[0] = '?';
    r.CodePage = cp;
    std::string name;
    if (cp == CP_UTF8 || cp == CP_UTF7) {
        r.MaxCharSize = cp == CP_UTF8 ? 4 : 5;
        r.UnicodeDefaultChar = u'\uFFFD';
        name = cp == CP_UTF8 ? "65001 (UTF-8)" : "65000 (UTF-7)";
    } else {
        const Table* t = GetTable(cp);
        if (!t) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        r.MaxCharSize = t->dbcs() ? 2 : 1;
        r.UnicodeDefaultChar = t->def->unicodeDefault;
        size_t k = 0;
        for (const auto& range : t->def->leads) {
            // Whole ranges only, always leaving the last two bytes zero. Page 932 gives 81 9F E0
            // FC followed by zeros.
            if (k + 2 <= MAX_LEADBYTES - 2) { // the list ends with a zero pair
                r.LeadByte[k++] = range.first;
                r.LeadByte[k++] = range.last;
            }
        }
        name = t->def->description;
    }
    // The bound keeps the last element as terminator. The names are plain ASCII, so widening each
    // char is enough.
    for (size_t i = 0; i < name.size() && i < MAX_PATH - 1; ++i) {
        r.CodePageName[i] = char16_t(name[i]);
    }
    *info = r;
    return TRUE;
}

// Copies the shared fields from GetCPInfoExW, which also sets the error for an unknown page; info
// is written only on success.
BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CPINFOEXW ex;
    if (!GetCPInfoExW(CodePage, 0, &ex)) {
        return FALSE;
    }
    info->MaxCharSize = ex.MaxCharSize;
    std::memcpy(info->DefaultChar, ex.DefaultChar, sizeof(info->DefaultChar));
    std::memcpy(info->LeadByte, ex.LeadByte, sizeof(info->LeadByte));
    return TRUE;
}

BOOL WINAPI IsValidCodePage(UINT CodePage) {
    if (CodePage == CP_UTF8 || CodePage == CP_UTF7) {
        return TRUE;
    }
    // The comparison excludes the pseudo pages, which are not code pages themselves. For the
    // others, valid means that a table exists, so the first query for a page may build it.
    return CodePage > CP_THREAD_ACP && GetTable(CodePage) ? TRUE : FALSE;
}

// Returns the real number, 1252 by default, not CP_ACP.
UINT WINAPI GetACP(void) {
    return ResolveCodePage(CP_ACP);
}
// Follows the ANSI page through OemFor: 437 by default, and 932 once the ANSI page is 932.
UINT WINAPI GetOEMCP(void) {
    return ResolveCodePage(CP_OEMCP);
}
