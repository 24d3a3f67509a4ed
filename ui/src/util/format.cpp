// The formatter of resource texts. Translations reorder their arguments, so
// a directive may name its argument by position (%1s .. %9d); an
// upper-case directive takes its argument without printing it, which
// lets a translation leave one out. A segment that would overflow the
// output is dropped whole rather than cut, so no text ends in half a word
// or half a number.
#include <cstdio>

#include "common/services/str.h"
#include "ui/util/util.h"

namespace {

constexpr int kMaxSegments = 19;

enum class Kind { Literal, Text, Number };

struct Segment {
    Kind kind = Kind::Literal;
    LPCWSTR start = nullptr; // literal: its characters; a directive: its text
    int length = 0;
    int argument = 0; // 0-based
    bool hidden = false;
};

bool IsTextLetter(WCHAR c) { return c == u's' || c == u'S'; }
bool IsNumberLetter(WCHAR c) { return c == u'd' || c == u'D'; }
bool IsHidden(WCHAR c) { return c == u'S' || c == u'D'; }

int Parse(LPCWSTR format, Segment* segments) {
    int count = 0;
    int directives = 0;
    auto literal = [&](LPCWSTR at, int length) {
        if (count > 0 && segments[count - 1].kind == Kind::Literal &&
            segments[count - 1].start + segments[count - 1].length == at) {
            segments[count - 1].length += length;
            return;
        }
        segments[count++] = Segment{Kind::Literal, at, length, 0, false};
    };
    for (LPCWSTR p = format; *p;) {
        if (count >= kMaxSegments) {
            // The rest is literal: one more segment at most.
            literal(p, lstrlenW(p));
            break;
        }
        if (*p != u'%') {
            literal(p, 1);
            ++p;
            continue;
        }
        if (p[1] == u'%') {
            literal(p + 1, 1); // "%%": the second one stands
            p += 2;
            continue;
        }
        WCHAR letter = p[1];
        int position = 0;
        int length = 2;
        if (letter >= u'1' && letter <= u'9' && (IsTextLetter(p[2]) || IsNumberLetter(p[2]))) {
            position = letter - u'0';
            letter = p[2];
            length = 3;
        }
        if (!IsTextLetter(letter) && !IsNumberLetter(letter)) {
            literal(p, 1);
            ++p;
            continue;
        }
        Segment s;
        s.kind = IsTextLetter(letter) ? Kind::Text : Kind::Number;
        s.start = p;
        s.length = length;
        s.argument = position ? position - 1 : directives;
        s.hidden = IsHidden(letter);
        segments[count++] = s;
        ++directives;
        p += length;
    }
    return count;
}

} // namespace

int ui_FormatV(LPWSTR output, int maximum, LPCWSTR format, const UIFMTARG* args, int count) {
    if (!output) {
        return 0;
    }
    output[0] = 0;
    if (!format || maximum < 0) {
        return 0;
    }
    Segment segments[kMaxSegments + 1];
    const int n = Parse(format, segments);
    int used = 0;
    auto append = [&](LPCWSTR text, int length) {
        if (length <= 0 || (maximum != 0 && used + length >= maximum)) {
            return;
        }
        for (int i = 0; i < length; ++i) {
            output[used + i] = text[i];
        }
        used += length;
        output[used] = 0;
    };
    for (int i = 0; i < n; ++i) {
        const Segment& s = segments[i];
        if (s.kind == Kind::Literal) {
            append(s.start, s.length);
            continue;
        }
        if (!args || s.argument >= count) {
            append(s.start, s.length); // printed as written
            continue;
        }
        if (s.hidden) {
            continue;
        }
        if (s.kind == Kind::Text) {
            LPCWSTR text = reinterpret_cast<LPCWSTR>(args[s.argument]);
            append(text, text ? lstrlenW(text) : 0);
        } else {
            WCHAR number[16] = {};
            const int length = wsprintfW(number, u"%d", int(LONG(args[s.argument])));
            append(number, length);
        }
    }
    return used;
}
