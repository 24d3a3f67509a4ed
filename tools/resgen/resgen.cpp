// The resource generator's readers, variants and writers (resgen.h). Every
// source is checked whole before anything is written: a bad line stops the
// run with its file and line, and outputs are written through temporary
// files, so a failed run leaves the previous module as it was.
#include "resgen.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "vast/bytes.h"
#include "vast/host.h"

namespace resgen {
namespace {

// Lines with their numbers; a CR before the line end is dropped.
std::vector<std::pair<int, std::string_view>> Lines(std::string_view text) {
    // The views point into the caller's text, so that text must outlive the result. The last line
    // needs no line end, and a text that ends in one yields no extra empty line: "a\nb\n" gives
    // (1, a) and (2, b). Empty lines are kept so that the numbers match the source.
    std::vector<std::pair<int, std::string_view>> lines;
    // A UTF-8 byte order mark is dropped, or the first id or keyword of the file would not be
    // recognised.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    int number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // find returns npos on a last line without a line end. Adding 1 to that would wrap to 0
        // and the loop would never finish, so the rest of the text is removed instead.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(++number, line);
    }
    return lines;
}

std::string Where(const std::string& name, int line, const std::string& what) {
    return name + ":" + std::to_string(line) + ": " + what;
}

int Hex(char c) {
    // Anything that is not a digit gives -1, which Number and the data option test for before
    // using the value.
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// A whole number: decimal (a minus sign allowed) or 0x hexadecimal.
bool Number(std::string_view s, long long lo, long long hi, long long& out) {
    // The sign comes off before the 0x test, so "-0x10" is read as -16. A lone "-" leaves nothing
    // and is refused further down. On failure out may already hold a value that is out of range,
    // so callers use it only when the result is true.
    bool negative = !s.empty() && s[0] == '-';
    if (negative) {
        s.remove_prefix(1);
    }
    int base = 10;
    // The size must be above 2, so a bare "0x" stays decimal and then fails on the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Ten digits are enough for a 32-bit value in decimal and keep v far from overflow: ten
    // hexadecimal digits stay below 2^40.
    if (s.empty() || s.size() > 10) {
        return false;
    }
    long long v = 0;
    for (char c : s) {
        int d = Hex(c);
        // Hex also accepts a to f, so the comparison with base is what refuses "1a" as a decimal
        // number.
        if (d < 0 || d >= base) {
            return false;
        }
        v = v * base + d;
    }
    out = negative ? -v : v;
    return out >= lo && out <= hi;
}

// --- Dialog lines ------------------------------------------------------------

// Splits a line into words; a quoted part ("..." with the string-file
// escapes and \") belongs to its word. Quotes are kept so that the caller
// tells a quoted name from a keyword.
std::string Words(std::string_view line, std::vector<std::string>& out) {
    // A small state machine: outside a word, in a word, or in the quoted part of one. The line
    // title="a b" style=1 gives two words, title="a b" and style=1. The words are never empty,
    // which lets ReadDialogs look at w[0][0]. After an error out holds the words found so far.
    out.clear();
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            word += c;
            // The character after a backslash is copied unseen, so \" does not end the quoted
            // part. The escape itself stays in the word, and Quoted undoes it later.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord) {
                out.push_back(word);
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        word += c;
        // A quote opens a quoted part anywhere in a word, not just at its start, which is how
        // key="..." stays together. After the closing quote the word goes on until the next space
        // or tab.
        quoted = c == '"';
    }
    if (quoted) {
        return "a quoted text is not closed";
    }
    if (inWord) {
        out.push_back(word);
    }
    return "";
}

// A quoted text ("..."), its escapes undone.
std::string Quoted(std::string_view s, std::u16string& out) {
    // The size test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        return "expected a quoted text";
    }
    return vast::UnescapeStringText(s.substr(1, s.size() - 2), out);
}

// NAME, #N or "name" for a class, menu or title.
std::string NameValue(std::string_view s, bool allowWord, vast::DialogName& out) {
    static const std::pair<const char*, WORD> kClasses[] = {
        {"button", vast::kDialogButton},       {"edit", vast::kDialogEdit},
        {"static", vast::kDialogStatic},       {"listbox", vast::kDialogListBox},
        {"scrollbar", vast::kDialogScrollBar}, {"combobox", vast::kDialogComboBox}};
    // Results are told apart by the first character: # for an ordinal, a quote for a text,
    // anything else for a class keyword. "#128" gives ordinal 128, while "128" is an unknown name.
    // The returned string is an error message, or empty on success.
    out = vast::DialogName();
    if (!s.empty() && s[0] == '#') {
        long long v = 0;
        if (!Number(s.substr(1), 0, 0xFFFF, v)) {
            return "expected #0..#65535";
        }
        out.kind = vast::DialogName::Ordinal;
        out.ordinal = WORD(v);
        return "";
    }
    if (!s.empty() && s[0] == '"') {
        out.kind = vast::DialogName::Text;
        std::string e = Quoted(s, out.text);
        // PutName refuses these same texts, but here the error can still carry the line of the
        // source.
        if (e.empty() && (out.text.empty() || out.text.find(u'\0') != std::u16string::npos)) {
            return "a name is not empty and holds no NUL";
        }
        return e;
    }
    // Keywords are taken for the class of a control only. The window class and menu of a dialog
    // pass false and need #N or a quoted text. The comparison is exact, so "Button" is not known.
    if (allowWord) {
        for (const auto& [word, ordinal] : kClasses) {
            if (s == word) {
                out.kind = vast::DialogName::Ordinal;
                out.ordinal = ordinal;
                return "";
            }
        }
    }
    return "unknown name " + std::string(s);
}

// key=value options after the positional words.
using Options = std::map<std::string, std::string>;
std::string SplitOptions(const std::vector<std::string>& words, size_t from,
                         const std::set<std::string>& allowed, Options& out) {
    out.clear();
    for (size_t i = from; i < words.size(); ++i) {
        // The split is at the first = sign, so a value may hold more of them: title="a=b" gives
        // the key title and the value "a=b" with its quotes.
        size_t eq = words[i].find('=');
        std::string key = words[i].substr(0, eq);
        if (eq == std::string::npos || !allowed.count(key)) {
            return "unknown option " + words[i];
        }
        // emplace does not replace an existing entry, so a second use of a key is reported instead
        // of silently winning over the first.
        if (!out.emplace(key, words[i].substr(eq + 1)).second) {
            return "repeated option " + key;
        }
    }
    return "";
}

std::string DwordOption(const Options& o, const char* key, DWORD& out) {
    auto it = o.find(key);
    // An option that is not given leaves out as it was, so the default of the template or item
    // stays in force.
    if (it == o.end()) {
        return "";
    }
    long long v = 0;
    // The range starts at 0, so style bits are written unsigned: a minus sign before anything but
    // zero is refused. The limit is a long long because 0xFFFFFFFF does not fit a signed 32-bit
    // number.
    if (!Number(it->second, 0, 0xFFFFFFFFll, v)) {
        return std::string(key) + " takes a number of 32 bits";
    }
    out = DWORD(v);
    return "";
}

std::string Geometry(const std::vector<std::string>& w, size_t at, short* values) {
    // Reads four words from index at, which is 2 for a dialog and 3 for a control with its extra
    // class word. The values array must hold four numbers. A short line is caught by the size test
    // before w is indexed.
    for (int i = 0; i < 4; ++i) {
        long long v = 0;
        if (at + i >= w.size() || !Number(w[at + i], -32768, 32767, v)) {
            return "expected x, y, cx and cy (16-bit numbers)";
        }
        values[i] = short(v);
    }
    return "";
}

std::string DialogLine(const std::vector<std::string>& w, vast::DialogTemplate& d) {
    long long id = 0;
    // Six words are the keyword, the id and four numbers, so options begin at index 6. The id is
    // only checked here; ReadDialogs parses it again as the key of the dialog.
    if (w.size() < 6 || !Number(w[1], 1, 0xFFFF, id)) {
        return "expected: dialog <id> <x> <y> <cx> <cy> [options]";
    }
    short g[4];
    Options o;
    std::string e = Geometry(w, 2, g);
    if (e.empty()) {
        e = SplitOptions(w, 6, {"style", "exstyle", "help", "title", "class", "menu", "font"}, o);
    }
    if (!e.empty()) {
        return e;
    }
    d.x = g[0], d.y = g[1], d.cx = g[2], d.cy = g[3];
    // The pairs hold pointers into d, so DwordOption writes straight into the template. The first
    // error ends the line.
    for (const auto& [key, field] : {std::pair{"style", &d.style}, std::pair{"exstyle", &d.exStyle},
                                     std::pair{"help", &d.helpId}}) {
        if (e = DwordOption(o, key, *field); !e.empty()) {
            return e;
        }
    }
    // The count test comes first because o[...] would add an empty entry for a missing key, and
    // Quoted would then report an error for an option nobody gave.
    if (o.count("title") && !(e = Quoted(o["title"], d.title)).empty()) {
        return e;
    }
    if (o.count("class") && !(e = NameValue(o["class"], false, d.windowClass)).empty()) {
        return e;
    }
    if (o.count("menu") && !(e = NameValue(o["menu"], false, d.menu)).empty()) {
        return e;
    }
    if (o.count("font")) {
        // <pt>,<weight>,<italic>,<charset>,"<face>"
        std::string f = o["font"];
        // The four numbers are cut from the front one at a time and what remains is the face, so a
        // face may hold commas. With 8,400,0,1,"A, B" the array becomes 8, 400, 0, 1 and f ends as
        // "A, B" in its quotes. The first two may take 16 bits and the last two 8, as the template
        // stores them.
        long long n[4];
        for (int i = 0; i < 4; ++i) {
            size_t comma = f.find(',');
            if (comma == std::string::npos ||
                !Number(f.substr(0, comma), 0, i < 2 ? 0xFFFF : 0xFF, n[i])) {
                return "font takes <pt>,<weight>,<italic>,<charset>,\"<face>\"";
            }
            f.erase(0, comma + 1);
        }
        if (!(e = Quoted(f, d.typeface)).empty() || d.typeface.empty()) {
            return e.empty() ? "the font names no face" : e;
        }
        d.pointSize = WORD(n[0]), d.weight = WORD(n[1]), d.italic = BYTE(n[2]),
        d.charset = BYTE(n[3]);
        // The style bit tells a reader that font fields follow the title, and DialogBytes writes
        // them by this bit alone. Setting it here keeps the bit and the fields in step even when
        // style= leaves it out.
        d.style |= vast::kDialogSetFont;
    } else if (d.style & vast::kDialogSetFont) {
        return "DS_SETFONT (0x40) without font=";
    }
    return "";
}

std::string ControlLine(const std::vector<std::string>& w, vast::DialogItem& item) {
    long long id = 0;
    // Control ids have 32 bits, unlike the 16-bit ids of dialogs. An id of -1 has to be written as
    // 0xFFFFFFFF, because negative numbers are refused.
    if (w.size() < 7 || !Number(w[1], 0, 0xFFFFFFFFll, id)) {
        return "expected: control <id> <class> <x> <y> <cx> <cy> [options]";
    }
    item.id = DWORD(id);
    // Later steps run only while e is empty, so the message returned is about the first thing
    // wrong on the line.
    std::string e = NameValue(w[2], true, item.windowClass);
    short g[4];
    Options o;
    if (e.empty()) {
        e = Geometry(w, 3, g);
    }
    if (e.empty()) {
        e = SplitOptions(w, 7, {"style", "exstyle", "help", "text", "data"}, o);
    }
    if (!e.empty()) {
        return e;
    }
    item.x = g[0], item.y = g[1], item.cx = g[2], item.cy = g[3];
    for (const auto& [key, field] : {std::pair{"style", &item.style},
                                     std::pair{"exstyle", &item.exStyle},
                                     std::pair{"help", &item.helpId}}) {
        if (e = DwordOption(o, key, *field); !e.empty()) {
            return e;
        }
    }
    if (o.count("text")) {
        const std::string& t = o["text"];
        // text=#5 stores ordinal 5 as the title. A text that really begins with # is quoted,
        // text="#5", so its first character is the quote and it takes the other branch.
        if (!t.empty() && t[0] == '#') {
            e = NameValue(t, false, item.title);
        } else {
            item.title.kind = vast::DialogName::Text;
            e = Quoted(t, item.title.text);
            if (e.empty() && item.title.text.find(u'\0') != std::u16string::npos) {
                e = "a text holds no NUL";
            } else if (e.empty() && !item.title.text.empty() && item.title.text[0] == 0xFFFF) {
                e = "a text may not start with U+FFFF (it would read as an ordinal)";
            }
            // An empty text is no text: the template holds the same empty
            // name for both.
            if (e.empty() && item.title.text.empty()) {
                // Back to the default name, for two reasons: PutName refuses an empty text, and
                // WriteModule compares the dialog with what is read back from its bytes, where an
                // empty name and no name look the same.
                item.title = {};
            }
        }
        if (!e.empty()) {
            return e;
        }
    }
    if (o.count("data")) {
        const std::string& hex = o["data"];
        // The byte count is stored in 16 bits, hence the limit of 0xFFFF. An empty value passes
        // and adds no bytes.
        if (hex.size() % 2 || hex.size() / 2 > 0xFFFF) {
            return "data takes pairs of hexadecimal digits (at most 65,535 bytes)";
        }
        for (size_t i = 0; i < hex.size(); i += 2) {
            // The first digit is the high half: "0aFF" gives the bytes 10 and 255.
            int a = Hex(hex[i]), b = Hex(hex[i + 1]);
            if (a < 0 || b < 0) {
                return "data takes pairs of hexadecimal digits";
            }
            item.creationData.push_back(BYTE(a * 16 + b));
        }
    }
    return "";
}

// --- Writing -----------------------------------------------------------------

void Put16(std::vector<BYTE>& b, unsigned v) {
    // Low byte first, as resources are laid out, whatever the byte order of the machine that runs
    // the tool. Bits above the lower 16 are dropped.
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void Put32(std::vector<BYTE>& b, uint32_t v) {
    // Low half first, so 0x12345678 becomes 78 56 34 12.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutText(std::vector<BYTE>& b, std::u16string_view s) {
    // The text ends at its NUL and has no length field, so a NUL inside it would cut it short and
    // shift all that follows. Callers rule that out before they come here.
    for (char16_t c : s) {
        Put16(b, c);
    }
    Put16(b, 0);
}
bool PutName(std::vector<BYTE>& b, const vast::DialogName& n) {
    // The first 16-bit unit tells the three forms apart: 0 for no name, 0xFFFF before an ordinal,
    // and otherwise the start of a text. False means the name has no valid form, and DialogBytes
    // then gives up the whole template.
    switch (n.kind) {
    case vast::DialogName::None:
        Put16(b, 0);
        return true;
    case vast::DialogName::Ordinal:
        Put16(b, 0xFFFF);
        Put16(b, n.ordinal);
        return true;
    case vast::DialogName::Text:
        // A text may not start with 0xFFFF (it would read as an ordinal).
        if (n.text.empty() || n.text[0] == 0xFFFF || n.text.find(u'\0') != std::u16string::npos) {
            return false;
        }
        PutText(b, n.text);
        return true;
    }
    return false;
}

// A BITMAPINFOHEADER.
void PutInfoHeader(std::vector<BYTE>& b, int width, int height, int bits, uint32_t imageSize,
                   uint32_t colorsUsed) {
    // The header's own size. Width and height follow in pixels; a positive height means that rows
    // are stored from the bottom up, which is the order PackedDib and IconImage use.
    Put32(b, 40);
    Put32(b, uint32_t(width));
    Put32(b, uint32_t(height));
    Put16(b, 1);
    Put16(b, unsigned(bits));
    Put32(b, 0); // BI_RGB
    Put32(b, imageSize);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, colorsUsed);
    Put32(b, 0);
}
void PutQuad(std::vector<BYTE>& b, uint32_t rgb) {
    // Colours are held as 0xRRGGBB but stored blue first: 0xFF8000 becomes 00 80 FF 00.
    b.push_back(BYTE(rgb));       // blue
    b.push_back(BYTE(rgb >> 8));  // green
    b.push_back(BYTE(rgb >> 16)); // red
    b.push_back(0);
}
size_t Stride(int width, int bits) {
    // Rows are padded to whole 32-bit units. Three pixels of 24 bits are 72 bits, (72 + 31) / 32
    // is 3 units, so the row takes 12 bytes for 9 bytes of pixels.
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

// Writes a whole file through a temporary one renamed over it.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary file lies beside its target, so the rename stays within one file system and
    // replaces the old file in one step. The process id keeps two runs at once from writing to the
    // same temporary file.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Data may still wait in the stream's buffer, so it is flushed before the state is tested;
        // a full disk would otherwise show up only at closing, where nobody looks. The inner block
        // closes the file before the rename.
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return "cannot write " + path;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return "cannot write " + path;
    }
    return "";
}

std::string Bytes(const std::vector<BYTE>& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

} // namespace

std::string ReadStrings(const std::string& name, const std::string& text, bool functional,
                        Module& module) {
    // Entries of both kinds of source go into the one map, so an id may not occur twice even
    // across files. The functional flag is what later keeps a value out of the Test variant.
    for (const auto& [number, line] : Lines(text)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        long long id = 0;
        // Five digits are the longest id. The digit test is needed as well, because Number alone
        // would take "0x1F". Leading zeros are allowed, so "017" and "17" are the same id and
        // count as repeated.
        if (eq == std::string_view::npos || eq == 0 || eq > 5 ||
            line.substr(0, eq).find_first_not_of("0123456789") != std::string_view::npos ||
            !Number(line.substr(0, eq), 0, 0xFFFF, id)) {
            return Where(name, number, "expected <id>=<text> with an id of 0..65535");
        }
        StringEntry entry;
        entry.functional = functional;
        // All after the first = sign is text, spaces and further = signs included: 12=a=b stores
        // "a=b" under 12.
        if (std::string e = vast::UnescapeStringText(line.substr(eq + 1), entry.text); !e.empty()) {
            return Where(name, number, e);
        }
        if (entry.text.empty()) {
            return Where(name, number, "an empty text reads as a missing string; leave it out");
        }
        if (!module.strings.emplace(WORD(id), entry).second) {
            return Where(name, number, "repeated id " + std::to_string(id));
        }
    }
    return "";
}

// A generated picture: colours ink 0, fill 1, frame 2 (or transparent).
Picture Generated(Picture::Kind kind, WORD id, int width, int height, int bits, bool keyed) {
    Picture p;
    p.kind = kind;
    p.id = id;
    p.bits = bits;
    p.width = width;
    p.height = height;
    // Ink first: an icon's see-through pixels are colour 0 under its mask.
    p.colors = {0x000000, GeneratedColor(id)};
    const bool clearFrame = kind == Picture::Icon;
    if (!clearFrame) {
        p.colors.push_back(keyed ? 0xFF00FF : 0x404040);
    }
    // The layers go on in order: fill everywhere, then the one-pixel frame, then the digits of the
    // id in ink. Pixels are indices into colors, row by row from the top, with -1 for a
    // transparent one.
    p.pixels.assign(size_t(width) * size_t(height), 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
                p.pixels[size_t(y * width + x)] = clearFrame ? -1 : 2;
            }
        }
    }
    const std::string digits = std::to_string(id);
    for (size_t d = 0; d < digits.size(); ++d) {
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                using namespace vast::pictures;
                // Digits are three columns by five rows, with the left column in bit 2 of each row
                // value. The limits on x and y leave the right and bottom frame whole and cut off
                // digits that do not fit a small picture.
                const int x = kPlaceholderDigitX + int(d) * kPlaceholderDigitStep + c,
                          y = kPlaceholderDigitY + r;
                if (x < width - 1 && y < height - 1 &&
                    (kPlaceholderDigits[digits[d] - '0'][r] >> (2 - c) & 1)) {
                    p.pixels[size_t(y * width + x)] = 0;
                }
            }
        }
    }
    return p;
}

// An 8-bit ramp: black, white, then hues; band i of the width shows entry i.
Picture Ramp(WORD id, int width, int height, int count) {
    Picture p;
    p.id = id;
    p.bits = 8;
    p.width = width;
    p.height = height;
    p.colors = {0x000000, 0xFFFFFF};
    for (int i = 2; i < count; ++i) {
        // The hues after black and white run once round the colour circle, h going from 0 up to
        // but not including 6. GenerateSeries demands at least 3 colours, so the divisor is never
        // 0. With 8 colours, entry 5 has h = 6 * 3 / 6 = 3, so sector 3 with f = 0 gives green 255
        // and blue 255.
        const double h = 6.0 * (i - 2) / (count - 2);
        const int sector = int(h);
        const int f = int((h - sector) * 255.0);
        int r = 0, g = 0, b = 0;
        switch (sector) {
        case 0: r = 255, g = f; break;
        case 1: r = 255 - f, g = 255; break;
        case 2: g = 255, b = f; break;
        case 3: g = 255 - f, b = 255; break;
        case 4: r = f, b = 255; break;
        default: r = 255, b = 255 - f; break;
        }
        p.colors.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
    }
    p.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bands run across the width and shift by up to an eighth of the colours down the
            // height. At 512 x 256 with 256 colours, pixel (10, 128) is 10 * 256 / 512 + 128 * 256
            // / 256 / 8 = 5 + 16 = entry 21. The remainder keeps the index inside the palette
            // where the shift runs past its end.
            p.pixels[size_t(y * width + x)] = (x * count / width + y * count / height / 8) % count;
        }
    }
    return p;
}

// "generate ..." words: adds the series; "" or an error.
std::string GenerateSeries(const std::vector<std::string>& w, Module& module) {
    auto range = [](const std::string& s, long long& first, long long& last) {
        // A single id is a series of one: both ends are read from the same word. With a dash the
        // ends may be equal but not reversed, and a leading dash leaves an empty first number,
        // which fails.
        const size_t dash = s.find('-');
        if (dash == std::string::npos) {
            return Number(s, 1, 0xFFFF, first) && Number(s, 1, 0xFFFF, last);
        }
        return Number(s.substr(0, dash), 1, 0xFFFF, first) &&
               Number(s.substr(dash + 1), 1, 0xFFFF, last) && first <= last;
    };
    long long first = 0, last = 0, width = 0, height = 0, bits = 0, count = 0;
    std::vector<Picture> made;
    // The word count is tested first, since the later conditions index w. The smallest size of 3
    // leaves at least one pixel inside the frame.
    if (w.size() >= 6 && w.size() <= 7 && w[1] == "bitmaps" && range(w[2], first, last) &&
        Number(w[3], 3, 4096, width) && Number(w[4], 3, 4096, height) &&
        Number(w[5], 8, 24, bits) && (bits == 8 || bits == 24) &&
        (w.size() == 6 || w[6] == "keyed")) {
        // The counter is wider than the 16-bit id, or a series ending at 65535 would wrap to 0 and
        // never stop.
        for (long long id = first; id <= last; ++id) {
            made.push_back(Generated(Picture::Bitmap, WORD(id), int(width), int(height), int(bits),
                                     w.size() == 7));
        }
    } else if (w.size() == 3 && w[1] == "icons" && range(w[2], first, last)) {
        for (long long id = first; id <= last; ++id) {
            made.push_back(Generated(Picture::Icon, WORD(id), 32, 32, 4, false));
        }
    } else if (w.size() == 6 && w[1] == "ramp" && Number(w[2], 1, 0xFFFF, first) &&
               Number(w[3], 1, 4096, width) && Number(w[4], 1, 4096, height) &&
               Number(w[5], 3, 256, count)) {
        made.push_back(Ramp(WORD(first), int(width), int(height), int(count)));
    } else {
        return "expected: generate bitmaps <first>[-<last>] <w> <h> 8|24 [keyed], "
               "generate icons <first>[-<last>] or generate ramp <id> <w> <h> <colours>";
    }
    // Bitmaps and icons are numbered apart, so the same id may serve one of each. Pictures already
    // added from this series are searched too, along with those from earlier sources.
    for (const Picture& p : made) {
        for (const Picture& other : module.pictures) {
            if (other.kind == p.kind && other.id == p.id) {
                return "repeated id " + std::to_string(p.id);
            }
        }
        module.pictures.push_back(p);
    }
    return "";
}

std::string ReadPictures(const std::string& name, const std::string& text, Module& module) {
    // Reading moves through three states: no picture or its colour lines (rows false), pixel rows
    // (rows true), and after the blank line that closes them (ended true). p is the picture being
    // filled, already stored in module.pictures, and started is the line of its heading for errors
    // about the whole picture.
    Picture* p = nullptr;
    std::map<char, int> keys; // character -> colour index (-1 transparent)
    bool rows = false;
    int started = 0;
    // Checks the picture just read, as its size is known only after its last row. It has to run
    // before module.pictures grows again, because growth may move the elements and leave p
    // pointing nowhere.
    auto finish = [&]() -> std::string {
        if (!p) {
            return "";
        }
        if (p->height == 0) {
            return Where(name, started, "the picture has no rows");
        }
        if (p->kind == Picture::Icon && (p->width != 32 || p->height != 32)) {
            return Where(name, started, "an icon is 32 x 32 pixels");
        }
        for (const Picture& other : module.pictures) {
            // The picture is itself in the list, so it is told from a true duplicate by its
            // address.
            if (&other != p && other.kind == p->kind && other.id == p->id) {
                return Where(name, started, "repeated id " + std::to_string(p->id));
            }
        }
        return "";
    };
    bool ended = false; // a blank line ended the rows
    for (const auto& [number, line] : Lines(text)) {
        if (line.empty()) {
            // A blank line among the colour lines changes nothing. One straight after "-" ends the
            // picture without rows, which finish reports.
            ended = rows;
            continue;
        }
        // Inside the rows # is an ordinary pixel character, so comments are recognised only
        // outside them. To give # a colour, its line must be indented, since one that begins with
        // # is skipped here.
        if (line[0] == '#' && (!rows || ended)) {
            continue;
        }
        std::vector<std::string> w;
        // Pixel rows are not split, as a quote in one would be taken for the start of a quoted
        // text. For them w stays empty and the heading tests below fail. A row that begins like a
        // heading is read as one, so a new picture may follow without a blank line.
        if (!rows || ended || line.rfind("bitmap ", 0) == 0 || line.rfind("icon ", 0) == 0 ||
            line.rfind("generate ", 0) == 0) {
            if (std::string e = Words(line, w); !e.empty()) {
                return Where(name, number, e);
            }
        }
        if (!w.empty() && w[0] == "generate") {
            if (std::string e = finish(); !e.empty()) {
                return e;
            }
            if (std::string e = GenerateSeries(w, module); !e.empty()) {
                return Where(name, number, e);
            }
            // The series may have moved the elements of module.pictures, so the old pointer is
            // given up. Colour lines after a series need a new heading.
            p = nullptr;
            rows = ended = false;
            continue;
        }
        if (!w.empty() && (w[0] == "bitmap" || w[0] == "icon")) {
            if (std::string e = finish(); !e.empty()) {
                return e;
            }
            Picture next;
            // Icons name no depth and keep this 4; for bitmaps Number overwrites it.
            long long id = 0, bits = 4;
            next.kind = w[0] == "icon" ? Picture::Icon : Picture::Bitmap;
            // The word count is compared first, so w[1] and w[2] are read only when they exist.
            bool ok = w.size() == (next.kind == Picture::Icon ? 2u : 3u) &&
                      Number(w[1], 1, 0xFFFF, id) &&
                      (next.kind == Picture::Icon ||
                       (Number(w[2], 8, 24, bits) && (bits == 8 || bits == 24)));
            if (!ok) {
                return Where(name, number, "expected: bitmap <id> 8|24, or icon <id>");
            }
            next.id = WORD(id);
            next.bits = int(bits);
            module.pictures.push_back(next);
            p = &module.pictures.back();
            // Colour characters belong to one picture and start afresh with each heading.
            keys.clear();
            rows = ended = false;
            started = number;
            continue;
        }
        if (!p || ended) {
            return Where(name, number, "expected bitmap or icon");
        }
        if (!rows) {
            // A "-" alone starts the rows. With a colour after it, as in "- #FF0000", it is a
            // pixel character like any other.
            if (w.size() == 1 && w[0] == "-") {
                rows = true;
                continue;
            }
            // A key is one byte, so a character that takes several bytes in UTF-8 is refused. A
            // space cannot be a key either, because Words drops it.
            if (w.size() != 2 || w[0].size() != 1 || keys.count(w[0][0])) {
                return Where(name, number, "expected <char> #RRGGBB, <char> transparent or -");
            }
            const char key = w[0][0];
            if (w[1] == "transparent") {
                // An icon has a mask to hold transparency. PackedDib uses the index of a bitmap's
                // pixel directly and has no meaning for -1.
                if (p->kind != Picture::Icon) {
                    return Where(name, number, "only icons have transparent pixels");
                }
                keys[key] = -1;
                continue;
            }
            long long rgb = 0;
            // The # is swapped for 0x so that Number reads the digits as hexadecimal: #FF8000
            // becomes 0xFF8000. The length test demands all six digits.
            if (w[1].size() != 7 || w[1][0] != '#' || !Number("0x" + w[1].substr(1), 0, 0xFFFFFF, rgb)) {
                return Where(name, number, "a colour is #RRGGBB");
            }
            // The limit is what the pixel format can index. Two characters with the same colour
            // take two entries, while a transparent one takes none.
            const size_t limit = p->kind == Picture::Icon ? 16 : p->bits == 8 ? 256 : 1u << 24;
            if (p->colors.size() == limit) {
                return Where(name, number, "too many colours for the picture's depth");
            }
            // The index is the size before the colour is added, so the first colour becomes 0.
            keys[key] = int(p->colors.size());
            p->colors.push_back(uint32_t(rgb));
            continue;
        }
        // A row of pixels.
        if (p->height == 0) {
            // The first row sets the width and later rows must match it. Width and height may both
            // reach 32767; the height is tested before it is counted up.
            p->width = int(line.size());
        }
        if (int(line.size()) != p->width || p->height >= 0x7FFF || p->width > 0x7FFF) {
            return Where(name, number, "every row of a picture is equally long");
        }
        for (char c : line) {
            auto it = keys.find(c);
            if (it == keys.end()) {
                return Where(name, number, std::string("no colour for '") + c + "'");
            }
            // Rows are appended as they come, top row first, so pixels holds exactly width *
            // height indices once the rows are done.
            p->pixels.push_back(it->second);
        }
        ++p->height;
    }
    // The last picture has no heading after it to trigger its check. A source without pictures
    // passes.
    return finish();
}

std::string ReadDialogs(const std::string& name, const std::string& text, Module& module) {
    // Points to the dialog that takes the next controls. It stays valid while more dialogs are
    // added, because a std::map does not move its elements.
    vast::DialogTemplate* current = nullptr;
    for (const auto& [number, line] : Lines(text)) {
        std::vector<std::string> w;
        // Words runs before the comment test, so quotes in a comment line must be closed too.
        if (std::string e = Words(line, w); !e.empty()) {
            return Where(name, number, e);
        }
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        std::string e;
        if (w[0] == "dialog") {
            vast::DialogTemplate d;
            e = DialogLine(w, d);
            long long id = 0;
            // DialogLine has already accepted this number, so the call serves to get its value. On
            // a repeated id emplace keeps the first dialog, and the error ends the reading.
            if (e.empty() && Number(w[1], 1, 0xFFFF, id)) {
                auto [it, fresh] = module.dialogs.emplace(WORD(id), d);
                current = &it->second;
                if (!fresh) {
                    e = "repeated dialog " + w[1];
                }
            }
        } else if (w[0] == "control") {
            if (!current) {
                e = "a control comes after its dialog";
            } else if (current->items.size() == 0xFFFF) {
                e = "a dialog holds at most 65,535 controls";
            } else {
                vast::DialogItem item;
                e = ControlLine(w, item);
                current->items.push_back(item);
            }
        } else {
            e = "expected dialog or control";
        }
        if (!e.empty()) {
            return Where(name, number, e);
        }
    }
    return "";
}

std::string ReadSource(const std::string& path, Module& module) {
    // Binary mode hands over the bytes as they are; Lines deals with the CR itself. A module may
    // be built from several sources, as each call adds to what is already there.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return path + ": cannot read";
    }
    std::ostringstream s;
    s << in.rdbuf();
    auto ends = [&](const char* suffix) {
        std::string x = suffix;
        // The path must be longer than the suffix, so a bare ".strings" is an unknown kind.
        return path.size() > x.size() && path.compare(path.size() - x.size(), x.size(), x) == 0;
    };
    if (ends(".strings")) {
        return ReadStrings(path, s.str(), false, module);
    }
    if (ends(".values")) {
        return ReadStrings(path, s.str(), true, module);
    }
    if (ends(".pictures")) {
        return ReadPictures(path, s.str(), module);
    }
    if (ends(".dialogs")) {
        return ReadDialogs(path, s.str(), module);
    }
    return path + ": unknown kind of source (.strings, .values, .pictures, .dialogs)";
}

std::u16string TagText(WORD id, std::u16string_view text) {
    // Appended rather than built with operator+: GCC 12 warns of an
    // impossible overlap in "literal" + std::u16string (its bug 105329).
    std::u16string tag = u"[";
    // The text is replaced by its id and its format specifications, so a caller that formats the
    // string still finds places for the same arguments. Id 12 with "Page %d of %2d, 100%%" becomes
    // "[12 %d %2d]".
    tag += vast::Utf8ToUtf16(std::to_string(id));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            ++i; // a percent sign as text
            continue;
        }
        // %[flags][width][.precision][size]type, or %! (a resource string).
        size_t j = i + 1;
        // A space counts as a flag, so "50% done" is read as holding "% d" and that part is kept
        // in the tag.
        while (j < text.size() && std::u16string_view(u"-+ #0").find(text[j]) != std::u16string_view::npos) {
            ++j;
        }
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
            ++j;
        }
        if (j < text.size() && text[j] == u'.') {
            ++j;
            while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
                ++j;
            }
        }
        while (j < text.size() && (text[j] == u'l' || text[j] == u'h')) {
            ++j;
        }
        // Without a known type letter nothing is kept, and i stays at the percent sign so that the
        // scan goes on with the very next character. Otherwise i moves to the type letter and the
        // loop steps past it.
        if (j < text.size() &&
            std::u16string_view(u"cCdiuxXsSp!D").find(text[j]) != std::u16string_view::npos) {
            tag += u' ';
            tag += text.substr(i, j + 1 - i);
            i = j;
        }
    }
    return tag + u"]";
}

std::string ApplyVariant(Module& module, Variant variant) {
    switch (variant) {
    case Variant::Plain:
        return "";
    case Variant::Test:
        for (auto& [id, entry] : module.strings) {
            // Values are read by the program rather than shown, so a tag in their place would
            // change what it does.
            if (!entry.functional) {
                entry.text = TagText(id, entry.text);
            }
        }
        return "";
    case Variant::RightToLeft: {
        // The language the driver reads (string 17): Arabic, right to left.
        auto it = module.strings.find(17);
        // An entry that is absent is added and a value is overwritten. A plain text under this id
        // means the sources use it for something else, so the variant stops.
        if (it != module.strings.end() && !it->second.functional) {
            return "string 17 is the language: a value, not a text";
        }
        module.strings[17] = {u"1025", true};
        return "";
    }
    }
    return "unknown variant";
}

std::vector<BYTE> PackedDib(const Picture& p) {
    const size_t stride = Stride(p.width, p.bits);
    // 24-bit pictures carry no palette: their indices are resolved to colours below, and 0 is what
    // the header says for none.
    const uint32_t colors = p.bits == 8 ? uint32_t(p.colors.size()) : 0;
    std::vector<BYTE> b;
    // The result is header, palette and rows, with no file header before them. A 3 x 2 picture of
    // 24 bits has rows of 12 bytes, so it takes 40 + 24 = 64 bytes.
    PutInfoHeader(b, p.width, p.height, p.bits, uint32_t(stride * size_t(p.height)), colors);
    for (uint32_t i = 0; i < colors; ++i) {
        PutQuad(b, p.colors[i]);
    }
    for (int y = p.height - 1; y >= 0; --y) { // bottom row first
        // The row starts as zeros at its padded length, which makes the padding bytes the same on
        // each run.
        std::vector<BYTE> row(stride, 0);
        for (int x = 0; x < p.width; ++x) {
            int index = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
            if (p.bits == 8) {
                row[size_t(x)] = BYTE(index);
            } else {
                uint32_t rgb = p.colors[size_t(index)];
                row[3 * size_t(x)] = BYTE(rgb);
                row[3 * size_t(x) + 1] = BYTE(rgb >> 8);
                row[3 * size_t(x) + 2] = BYTE(rgb >> 16);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::vector<BYTE> IconImage(const Picture& p) {
    // A 4-bit colour plane of 32 x 32 (16 bytes a row) and a 1-bit mask
    // (4 bytes a row), both bottom row first; the header's height counts
    // both planes. Transparent pixels are colour 0 under a set mask bit.
    std::vector<BYTE> b;
    PutInfoHeader(b, 32, 64, 4, 32 * 16 + 32 * 4, 0);
    // All 16 entries are written, unused ones in black, because a colour count of 0 in the header
    // stands for the full palette of a 4-bit picture.
    for (size_t i = 0; i < 16; ++i) {
        PutQuad(b, i < p.colors.size() ? p.colors[i] : 0);
    }
    for (int y = 31; y >= 0; --y) {
        for (int x = 0; x < 32; x += 2) {
            // Two pixels share a byte, the left one in the high half: index 3 beside a transparent
            // pixel gives 0x30. The fixed 32 relies on finish and GenerateSeries, which admit no
            // other size for an icon.
            int a = p.pixels[size_t(y * 32 + x)], c = p.pixels[size_t(y * 32 + x + 1)];
            b.push_back(BYTE((a < 0 ? 0 : a) << 4 | (c < 0 ? 0 : c)));
        }
    }
    for (int y = 31; y >= 0; --y) {
        uint32_t mask = 0;
        for (int x = 0; x < 32; ++x) {
            if (p.pixels[size_t(y * 32 + x)] < 0) {
                mask |= 0x80000000u >> x; // leftmost pixel in the high bit
            }
        }
        BYTE row[4];
        // High byte first, unlike the other numbers here, so that the first byte of the row covers
        // the leftmost eight pixels.
        vast::store_be32(row, mask);
        b.insert(b.end(), row, row + 4);
    }
    return b;
}

std::vector<BYTE> IconGroup(const Picture& icon, WORD imageId) {
    (void)icon;
    std::vector<BYTE> b;
    Put16(b, 0); // reserved
    Put16(b, 1); // icons
    Put16(b, 1); // one image
    b.push_back(32); // width
    b.push_back(32); // height
    b.push_back(16); // colours
    b.push_back(0);
    Put16(b, 1);                      // planes
    Put16(b, 4);                      // bits per pixel
    // Must match what IconImage returns: header 40, palette 16 * 4 = 64, colours 512 and mask 128,
    // together 744. The number after it names the image that belongs to this group.
    Put32(b, 40 + 64 + 32 * 16 + 32 * 4); // bytes of the image
    Put16(b, imageId);
    return b;
}

std::vector<BYTE> DialogBytes(const vast::DialogTemplate& d) {
    // An empty result means the dialog has no valid form. The checks cover what PutText cannot
    // report itself: it would write a NUL inside a text as its end.
    const bool font = d.style & vast::kDialogSetFont;
    if (d.items.size() > 0xFFFF || (font && d.typeface.empty()) ||
        d.title.find(u'\0') != std::u16string::npos ||
        d.typeface.find(u'\0') != std::u16string::npos) {
        return {};
    }
    std::vector<BYTE> b;
    // Version 1 followed by 0xFFFF marks the extended template, the form that has help ids and the
    // full font fields.
    Put16(b, 1);
    Put16(b, 0xFFFF);
    Put32(b, d.helpId);
    Put32(b, d.exStyle);
    Put32(b, d.style);
    Put16(b, unsigned(d.items.size()));
    // The conversion keeps the bit pattern of negative positions: -1 is stored as 0xFFFF.
    for (short v : {d.x, d.y, d.cx, d.cy}) {
        Put16(b, uint16_t(v));
    }
    if (!PutName(b, d.menu) || !PutName(b, d.windowClass)) {
        return {};
    }
    PutText(b, d.title);
    // The reader decides by the same style bit whether these fields are there, so they must be
    // left out completely without it.
    if (font) {
        Put16(b, d.pointSize);
        Put16(b, d.weight);
        b.push_back(d.italic);
        b.push_back(d.charset);
        PutText(b, d.typeface);
    }
    for (const vast::DialogItem& item : d.items) {
        // An item starts on a multiple of four bytes, counted from the start of the template. At
        // 30 bytes two zeros are added. Nothing is added after the last item.
        while (b.size() % 4) {
            b.push_back(0);
        }
        Put32(b, item.helpId);
        Put32(b, item.exStyle);
        Put32(b, item.style);
        for (short v : {item.x, item.y, item.cx, item.cy}) {
            Put16(b, uint16_t(v));
        }
        Put32(b, item.id);
        if (!PutName(b, item.windowClass) || !PutName(b, item.title) ||
            item.creationData.size() > 0xFFFF) {
            return {};
        }
        Put16(b, unsigned(item.creationData.size()));
        b.insert(b.end(), item.creationData.begin(), item.creationData.end());
    }
    return b;
}

std::string StringFileText(const Module& module) {
    std::string out = "# Written by resgen from the sources of the resource module.\n";
    // The map runs by ascending id, so the same entries give the same file whatever the order of
    // the sources.
    for (const auto& [id, entry] : module.strings) {
        std::string line = std::to_string(id) + "=";
        const std::u16string& t = entry.text;
        for (size_t i = 0; i < t.size(); ++i) {
            char16_t c = t[i];
            const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
            if (high && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
                line += vast::Utf16ToUtf8(t.substr(i, 2));
                ++i;
            } else if (c == u'\\') {
                // The backslash is doubled so that it is not read back as the start of an escape.
                // A raw line end would split the entry in two.
                line += "\\\\";
            } else if (c == u'\n') {
                line += "\\n";
            } else if (c == u'\r') {
                line += "\\r";
            } else if (c == u'\t') {
                line += "\\t";
            } else if (c < 0x20 || c == 0x7F || high || low) {
                // Six characters and the closing NUL fit the buffer, as c has at most four
                // hexadecimal digits.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
                line += hex;
            } else {
                line += vast::Utf16ToUtf8(std::u16string_view(&t[i], 1));
            }
        }
        out += line + "\n";
    }
    return out;
}

std::string WriteModule(const Module& module, const std::string& outBase) {
    // Every file is made in memory first: nothing is written when one
    // resource cannot be.
    std::map<std::string, std::string> files;
    files[outBase + ".strings"] = StringFileText(module);
    for (const auto& [id, dialog] : module.dialogs) {
        // DialogBytes returns nothing for a dialog it cannot express, and this is tested together
        // with the read-back.
        std::vector<BYTE> bytes = DialogBytes(dialog);
        vast::DialogTemplate back;
        // The platform's reader must read back what was meant.
        if (bytes.empty() ||
            vast::ReadDialogTemplate(bytes.data(), bytes.size(), back) !=
                vast::DialogTemplateError::kNone ||
            !(back == dialog)) {
            return "dialog " + std::to_string(id) + " cannot be written";
        }
        files[outBase + ".5." + std::to_string(id) + ".bin"] = Bytes(bytes);
    }
    WORD imageId = 0;
    for (const Picture& p : module.pictures) {
        if (p.kind == Picture::Bitmap) {
            files[outBase + ".2." + std::to_string(p.id) + ".bin"] = Bytes(PackedDib(p));
        } else {
            // Images are numbered from 1 in the order of module.pictures, and the group gets the
            // same number. The group carries the icon's own id, so the two files of one icon
            // usually differ in number.
            ++imageId;
            files[outBase + ".3." + std::to_string(imageId) + ".bin"] = Bytes(IconImage(p));
            files[outBase + ".14." + std::to_string(p.id) + ".bin"] = Bytes(IconGroup(p, imageId));
        }
    }
    const std::string manifest = outBase + ".files";
    // The names listed by the previous run. It is read before anything is written, since the list
    // is replaced at the end. On a first run the file is absent and the set stays empty.
    std::set<std::string> previous;
    {
        std::ifstream in(manifest);
        for (std::string line; std::getline(in, line);) {
            previous.insert(line);
        }
    }
    std::string list;
    for (const auto& [path, bytes] : files) {
        if (std::string e = WriteFile(path, bytes); !e.empty()) {
            return e;
        }
        // The list holds names without their folder. What is left in previous after the loop was
        // not written this time.
        list += path.substr(path.find_last_of('/') + 1) + "\n";
        previous.erase(path.substr(path.find_last_of('/') + 1));
    }
    // Resources an earlier run wrote and this one does not.
    const std::string folder = outBase.substr(0, outBase.find_last_of('/') + 1);
    // Without a slash in outBase, find_last_of gives npos and adding 1 makes 0, so folder is empty
    // and the names are relative to the current directory.
    for (const std::string& stale : previous) {
        // A name with a slash is passed over, so removal never leaves the module's folder.
        if (!stale.empty() && stale.find('/') == std::string::npos) {
            std::remove((folder + stale).c_str());
        }
    }
    // The new list comes last. If the run stops earlier the old list is still there, and the next
    // run finds the old names in it again.
    return WriteFile(manifest, list);
}

} // namespace resgen
