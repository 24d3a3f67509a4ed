// The one printf-style formatter behind wsprintfW/A and _snwprintf/_snprintf.
//
// Sizes follow Windows: "l" is 32 bits (LONG, DWORD), "ll", "I64" 64 bits,
// "I" and "z" pointer-sized. Texts of the other width are converted through
// the ANSI code page.
#include <cstdio>
#include <cstring>
#include <string>

#include "services_internal.h"
#include "win32/text.h"

namespace {

// Turns a printf-style format and its arguments into narrow or wide text. The exported functions
// at the end only set up an argument list and call Wsprintf or Snprintf. Both let Format build the
// whole result in a growing string first, and only then cut it to the caller's buffer by their own
// limit and return rules. Format walks the format once, reading arguments strictly in the order
// the specifiers demand through a shared va_list pointer, and hands most finished pieces to Field
// for padding. Mode decides only whether floating-point conversions are recognised.
enum class Mode { Wsprintf, Crt };
// Chosen by the length modifier and used only by the integer conversions. Default and Long32 are
// read alike as 32 bits, while Long64 and Pointer both read 64 bits. Text conversions look at
// textWidth instead.
enum class Size { Default, Char, Short, Long32, Long64, Pointer };

template <class C> using Str = std::basic_string<C>;

template <class C> void AppendAscii(Str<C>& out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Going through unsigned char stops a byte above 127 from being sign-extended when C is
        // wider than char.
        out += C(static_cast<unsigned char>(s[i]));
    }
}

template <class C> void Pad(Str<C>& out, size_t n, C c) {
    out.append(n, c);
}

// Places a finished body (sign/prefix + digits or text) into its field.
template <class C>
void Field(Str<C>& out, const Str<C>& prefix, const Str<C>& body, int width, bool left,
           bool zeroPad) {
    size_t len = prefix.size() + body.size();
    size_t pad = width > 0 && size_t(width) > len ? size_t(width) - len : 0;
    if (left) {
        out += prefix;
        out += body;
        Pad(out, pad, C(' '));
    } else if (zeroPad) {
        out += prefix;
        Pad(out, pad, C('0'));
        out += body;
    } else {
        Pad(out, pad, C(' '));
        out += prefix;
        out += body;
    }
}

template <class C> Str<C> NarrowToOut(const char* s, size_t n) {
    // The choice must be made at compile time, because the two branches return different string
    // types and only one of them converts to Str<C>.
    if constexpr (sizeof(C) == 1) {
        return Str<C>(s, n);
    } else {
        return vast::platform::MultiByteToWide(CP_ACP, std::string_view(s, n));
    }
}

// Mirror of NarrowToOut. The converted text can have a different length from n, so callers pad by
// the size of the result, not of the source.
template <class C> Str<C> WideToOut(const char16_t* s, size_t n) {
    if constexpr (sizeof(C) == 2) {
        return Str<C>(s, n);
    } else {
        return vast::platform::WideToMultiByte(CP_ACP, std::u16string_view(s, n));
    }
}

template <class T> size_t BoundedLength(const T* s, int precision) {
    size_t n = 0;
    // The precision is tested before s[n] is read, so a text without a terminator works as long as
    // the precision stays within it. A negative precision means no limit.
    while ((precision < 0 || n < size_t(precision)) && s[n]) {
        ++n;
    }
    return n;
}

// Takes the list by pointer so that each va_arg advances the one list the caller owns. Every
// specifier must consume exactly the arguments it stands for, or all later ones are read from the
// wrong place.
template <class C> void Format(Str<C>& out, const C* f, va_list* ap, Mode mode) {
    while (*f) {
        if (*f != C('%')) {
            out += *f++;
            continue;
        }
        const C* start = f++;
        bool left = false, plus = false, space = false, alt = false, zero = false;
        // Flags may come in any order and may repeat. A '0' here is a flag, so the width starts at
        // the first digit from 1 to 9.
        for (;; ++f) {
            if (*f == C('-')) {
                left = true;
            } else if (*f == C('+')) {
                plus = true;
            } else if (*f == C(' ')) {
                space = true;
            } else if (*f == C('#')) {
                alt = true;
            } else if (*f == C('0')) {
                zero = true;
            } else {
                break;
            }
        }
        int width = 0;
        if (*f == C('*')) {
            width = va_arg(*ap, int);
            // A negative width argument means left alignment with its absolute value. INT32_MIN
            // has no positive counterpart in an int, so it becomes INT32_MAX.
            if (width < 0) {
                left = true;
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            ++f;
        } else {
            while (*f >= C('0') && *f <= C('9')) {
                // Once the value exceeds 100000 further digits are skipped but still consumed,
                // which keeps the int from overflowing. The largest width reachable this way is
                // 1000009.
                width = width > 100000 ? width : width * 10 + int(*f - C('0'));
                ++f;
            }
        }
        // -1 means no precision was given, which differs from 0: a bare "." yields 0. A negative
        // "*" argument also counts as not given.
        int precision = -1;
        if (*f == C('.')) {
            ++f;
            precision = 0;
            if (*f == C('*')) {
                precision = va_arg(*ap, int);
                precision = precision < 0 ? -1 : precision;
                ++f;
            } else {
                while (*f >= C('0') && *f <= C('9')) {
                    precision = precision > 100000 ? precision : precision * 10 + int(*f - C('0'));
                    ++f;
                }
            }
        }
        Size size = Size::Default;
        // Kept apart from size because one modifier serves both numbers and text: "h" gives a
        // 16-bit integer but also narrow text, and "l" a 32-bit integer but also wide text. "w"
        // affects text only.
        int textWidth = 0; // -1 narrow, +1 wide, 0 the function's own
        if (*f == C('h')) {
            ++f;
            size = Size::Short;
            textWidth = -1;
            if (*f == C('h')) {
                ++f;
                size = Size::Char;
            }
        } else if (*f == C('l')) {
            ++f;
            size = Size::Long32;
            textWidth = 1;
            if (*f == C('l')) {
                ++f;
                size = Size::Long64;
            }
        } else if (*f == C('w')) {
            ++f;
            textWidth = 1;
        } else if (*f == C('L') || *f == C('j')) {
            ++f;
            size = Size::Long64;
        } else if (*f == C('z') || *f == C('t')) {
            ++f;
            size = Size::Pointer;
        } else if (*f == C('I')) {
            ++f;
            // The second character is read only if the first matched, so a format ending right
            // after "I" is not read past its terminator.
            if (f[0] == C('6') && f[1] == C('4')) {
                f += 2;
                size = Size::Long64;
            } else if (f[0] == C('3') && f[1] == C('2')) {
                f += 2;
                size = Size::Long32;
            } else {
                size = Size::Pointer;
            }
        }
        C type = *f;
        // This break leaves the while loop, as it stands outside the switch, and so keeps f from
        // stepping over the terminator. Flags and width already parsed are dropped too: "50%-8"
        // prints "50".
        if (!type) {
            break; // a lone '%' at the end prints nothing
        }
        ++f;
        switch (type) {
        case C('%'):
            out += C('%');
            break;
        case C('d'):
        case C('i'):
        case C('u'):
        case C('x'):
        case C('X'):
        case C('o'): {
            bool isSigned = type == C('d') || type == C('i');
            uint64_t magnitude;
            bool negative = false;
            if (size == Size::Long64 || size == Size::Pointer) {
                if (isSigned) {
                    int64_t v = va_arg(*ap, int64_t);
                    negative = v < 0;
                    // Subtracting in unsigned arithmetic gives the right magnitude even for the
                    // smallest int64_t, whose negation would overflow.
                    magnitude = negative ? 0 - uint64_t(v) : uint64_t(v);
                } else {
                    magnitude = va_arg(*ap, uint64_t);
                }
            } else {
                // Arguments narrower than int arrive promoted to int, so 32 bits are read and then
                // cut to the requested size. "%hd" with 65535 therefore prints -1, and "%hu"
                // prints 65535.
                unsigned int raw = va_arg(*ap, unsigned int);
                if (isSigned) {
                    int64_t v = size == Size::Short  ? int64_t(int16_t(raw))
                                : size == Size::Char ? int64_t(int8_t(raw))
                                                     : int64_t(int32_t(raw));
                    negative = v < 0;
                    magnitude = negative ? uint64_t(-v) : uint64_t(v);
                } else {
                    magnitude = size == Size::Short  ? uint16_t(raw)
                                : size == Size::Char ? uint8_t(raw)
                                                     : raw;
                }
            }
            unsigned base = type == C('o') ? 8 : (type == C('x') || type == C('X')) ? 16 : 10;
            const char* digitSet = type == C('X') ? "0123456789ABCDEF" : "0123456789abcdef";
            char buf[32];
            int n = 0;
            // Digits come out lowest first and are reversed below. Zero produces none, and the
            // longest case, 64 bits in octal, needs 22 of the 32 places.
            for (uint64_t v = magnitude; v; v /= base) {
                buf[n++] = digitSet[v % base];
            }
            Str<C> body;
            // The default minimum of one digit is what prints "0" for a zero value. With an
            // explicit precision of 0, zero gives an empty body; "%.3d" with 7 gives "007".
            int minDigits = precision < 0 ? 1 : precision;
            for (int k = n; k < minDigits; ++k) {
                body += C('0');
            }
            for (int k = n - 1; k >= 0; --k) {
                body += C(buf[k]);
            }
            // The octal "#" only guarantees a leading zero, so none is added when the precision
            // already supplied one: "%#o" with 8 gives "010", and "%#.4o" gives "0010".
            if (alt && base == 8 && (body.empty() || body[0] != C('0'))) {
                body.insert(body.begin(), C('0'));
            }
            Str<C> prefix;
            if (isSigned) {
                if (negative) {
                    prefix += C('-');
                } else if (plus) {
                    prefix += C('+');
                } else if (space) {
                    prefix += C(' ');
                }
            }
            // Zero gets no "0x". The letter follows the case of the conversion, so "%#X" with 255
            // gives "0XFF".
            if (alt && base == 16 && magnitude != 0) {
                prefix += C('0');
                prefix += type;
            }
            // Left alignment or an explicit precision cancels the zero flag: "%05.2d" with 7 gives
            // three spaces and "07".
            Field(out, prefix, body, width, left, zero && !left && precision < 0);
            break;
        }
        case C('p'): {
            auto v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
            char buf[17];
            // Filled from the right with a fixed 16 digits, so leading zeros stay. The buffer is
            // not terminated; its length is passed along explicitly.
            for (int k = 15; k >= 0; --k, v >>= 4) {
                buf[k] = "0123456789ABCDEF"[v & 15];
            }
            Str<C> body;
            AppendAscii(body, buf, 16);
            Field(out, Str<C>(), body, width, left, false);
            break;
        }
        case C('c'):
        case C('C'): {
            // Without a modifier, the lower-case letter means the function's own character width
            // and the upper-case one the other: "%C" is narrow in wsprintfW and wide in wsprintfA.
            // The strings below follow the same rule.
            bool wide = textWidth ? textWidth > 0 : ((type == C('c')) == (sizeof(C) == 2));
            int v = va_arg(*ap, int);
            Str<C> body;
            if (wide) {
                char16_t w = char16_t(v);
                body = WideToOut<C>(&w, 1);
            } else {
                char n = char(v);
                body = NarrowToOut<C>(&n, 1);
            }
            Field(out, Str<C>(), body, width, left, false);
            break;
        }
        case C('s'):
        case C('S'): {
            bool wide = textWidth ? textWidth > 0 : ((type == C('s')) == (sizeof(C) == 2));
            Str<C> body;
            if (wide) {
                const char16_t* s = va_arg(*ap, const char16_t*);
                // A null pointer prints as "(null)", to which the precision applies as well, so
                // "%.3s" gives "(nu". The precision counts source characters, before any
                // conversion.
                s = s ? s : u"(null)";
                body = WideToOut<C>(s, BoundedLength(s, precision));
            } else {
                const char* s = va_arg(*ap, const char*);
                s = s ? s : "(null)";
                body = NarrowToOut<C>(s, BoundedLength(s, precision));
            }
            Field(out, Str<C>(), body, width, left, false);
            break;
        }
        // The pointer is still taken from the list so that the following conversions get their own
        // arguments.
        case C('n'):
            (void)va_arg(*ap, void*); // never written through
            break;
        case C('e'):
        case C('E'):
        case C('f'):
        case C('F'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
            if (mode == Mode::Crt) {
                double v = va_arg(*ap, double);
                char conv[40];
                int k = 0;
                // Rebuilds a narrow specifier for the C library, such as "%-*.*f", passing width
                // and precision as arguments. The output is plain single-byte text, which
                // AppendAscii then widens if needed.
                conv[k++] = '%';
                for (auto [on, ch] :
                     {std::pair{left, '-'}, {plus, '+'}, {space, ' '}, {alt, '#'}, {zero, '0'}}) {
                    if (on) {
                        conv[k++] = ch;
                    }
                }
                std::snprintf(conv + k, sizeof(conv) - k, "*.*%c", char(type));
                // The first call only measures, so the buffer fits even very large values or
                // widths. The library does the padding itself, hence no call to Field.
                int len = std::snprintf(nullptr, 0, conv, width, precision < 0 ? 6 : precision, v);
                if (len > 0) {
                    std::string buf(size_t(len) + 1, '\0');
                    std::snprintf(buf.data(), buf.size(), conv, width,
                                  precision < 0 ? 6 : precision, v);
                    AppendAscii(out, buf.data(), size_t(len));
                }
                break;
            }
            // For the wsprintf family these letters are not conversions: the specifier is copied
            // from its '%' to its letter, and no floating-point argument is consumed.
            [[fallthrough]];
        default:
            // Not a conversion of this function: written as it stands.
            out.append(start, f);
            break;
        }
    }
}

// Output is cut to 1023 characters plus a terminator, with no way to learn the buffer's size, so
// the caller must provide room for whatever the format can produce up to that limit. Returns the
// count without the terminator, also after a cut.
template <class C> int Wsprintf(C* out, const C* fmt, va_list* ap) {
    if (!out || !fmt) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Str<C> s;
    Format(s, fmt, ap, Mode::Wsprintf);
    constexpr size_t kMax = 1024; // characters with the terminator
    size_t n = std::min(s.size(), kMax - 1);
    std::memcpy(out, s.data(), n * sizeof(C));
    out[n] = 0;
    return int(n);
}

// The terminator is written only if there is room left. With a count of 4, "abc" returns 3 and is
// terminated, "abcd" returns 4 without a terminator, and "abcde" stores "abcd" and returns -1. A
// null buffer is accepted only with a count of 0.
template <class C> int Snprintf(C* out, size_t count, const C* fmt, va_list* ap) {
    if (!fmt || (!out && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Str<C> s;
    Format(s, fmt, ap, Mode::Crt);
    size_t n = std::min(s.size(), count);
    // With a count of 0 the buffer may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (n) {
        std::memcpy(out, s.data(), n * sizeof(C));
    }
    if (s.size() < count) {
        out[s.size()] = 0;
    }
    return s.size() <= count ? int(s.size()) : -1;
}

} // namespace

int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist) {
    va_list ap;
    // Where va_list is an array type, a parameter of that type is really a pointer, and its
    // address would not be a va_list*. The local copy is a proper object to point to, and the
    // caller's list is not advanced.
    va_copy(ap, arglist);
    int r = Wsprintf(lpOut, lpFmt, &ap);
    va_end(ap);
    return r;
}

int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
    va_list ap;
    va_start(ap, lpFmt);
    int r = Wsprintf(lpOut, lpFmt, &ap);
    va_end(ap);
    return r;
}

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
    va_list ap;
    va_copy(ap, arglist);
    int r = Wsprintf(lpOut, lpFmt, &ap);
    va_end(ap);
    return r;
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    va_list ap;
    va_start(ap, lpFmt);
    int r = Wsprintf(lpOut, lpFmt, &ap);
    va_end(ap);
    return r;
}

int __cdecl _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr) {
    va_list ap;
    va_copy(ap, argptr);
    // The template's character type is deduced from the buffer and format, so the wide and narrow
    // entry points share one implementation.
    int r = Snprintf(buffer, count, format, &ap);
    va_end(ap);
    return r;
}

int __cdecl _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = Snprintf(buffer, count, format, &ap);
    va_end(ap);
    return r;
}

int __cdecl _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr) {
    va_list ap;
    va_copy(ap, argptr);
    int r = Snprintf(buffer, count, format, &ap);
    va_end(ap);
    return r;
}

int __cdecl _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = Snprintf(buffer, count, format, &ap);
    va_end(ap);
    return r;
}
