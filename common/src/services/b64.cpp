/*
 * Converts bytes to Base64 text and back, either plainly or with the XOR pass of scr_Scramble
 * added. Encoding scrambles first and then encodes; decoding runs the two steps in the opposite
 * order, and the same XOR undoes itself. b64_Convert drives both directions for wide text: it goes
 * to ANSI, picks the direction by mode, and widens the outcome again. The buffer functions return
 * a B64_ status and write outLength only on success, so a caller must look at the status first.
 */
#include "common/services/b64.h"

#include <array>
#include <climits>
#include <cstring>

#include "common/services/scr.h"
#include "common/services/str.h"

namespace {

// A character's position here is its six-bit value. The decode table is built from this string, so
// both directions change together; the order must stay fixed for existing text to remain readable.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One entry for every byte value: decoding is lenient, so a character outside
// the alphabet decodes as 0 instead of being rejected.
constexpr std::array<BYTE, 256> MakeDecodeTable() {
    std::array<BYTE, 256> t{};
    for (int i = 0; i < 64; ++i) {
        // The loop stops at 64 to leave out the string's terminator, and the value-initialized
        // array supplies the 0 for the bytes not in the alphabet.
        t[static_cast<BYTE>(kAlphabet[i])] = static_cast<BYTE>(i);
    }
    return t;
}
constexpr std::array<BYTE, 256> kDecode = MakeDecodeTable();

} // namespace

// Rounds up to whole groups of three bytes and adds the terminator: 4 bytes give (4 + 2) / 3 * 4 +
// 1 = 9. The sum is done in 64 bits so that it can be compared with INT_MAX before narrowing.
int b64_EncodedSize(int n) {
    if (n < 0) {
        return B64_ERR_MEMORY;
    }
    // A size past the int range cannot be allocated or passed on.
    long long size = (static_cast<long long>(n) + 2) / 3 * 4 + 1;
    return size > INT_MAX ? B64_ERR_MEMORY : static_cast<int>(size);
}

// Counts whole groups of four characters plus one spare byte: 8 characters give 7, which covers
// the 6 bytes b64_Decode asks for.
int b64_DecodedSize(int n) {
    if (n < 0) {
        return B64_ERR_MEMORY;
    }
    return n / 4 * 3 + 1;
}

BOOL b64_IsSpace(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

int b64_Encode(const BYTE* source, int length, char* destination, int* outLength, int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    // Checked once for the whole output, terminator included, because the loops below write
    // without testing the bound.
    if (static_cast<long long>(capacity) < (static_cast<long long>(length) + 2) / 3 * 4 + 1) {
        return B64_ERR_CAPACITY;
    }
    int o = 0;
    int i = 0;
    for (; i + 3 <= length; i += 3) {
        DWORD v = (DWORD(source[i]) << 16) | (DWORD(source[i + 1]) << 8) | source[i + 2];
        destination[o++] = kAlphabet[(v >> 18) & 63];
        destination[o++] = kAlphabet[(v >> 12) & 63];
        destination[o++] = kAlphabet[(v >> 6) & 63];
        destination[o++] = kAlphabet[v & 63];
    }
    int rest = length - i;
    if (rest > 0) {
        // One or two bytes remain. The missing low bits stay zero and '=' fills the group up to
        // four characters: the bytes "Ma" give v = 0x4D6100, whose six-bit parts 19, 22 and 4
        // become "TWE", followed by one '='.
        DWORD v = DWORD(source[i]) << 16;
        if (rest == 2) {
            v |= DWORD(source[i + 1]) << 8;
        }
        destination[o++] = kAlphabet[(v >> 18) & 63];
        destination[o++] = kAlphabet[(v >> 12) & 63];
        destination[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        destination[o++] = '=';
    }
    destination[o] = '\0';
    *outLength = o;
    return B64_OK;
}

// Gathers up to four significant characters at a time, skipping white space even inside a group.
// The first '=', a zero byte or the end of the input finishes the decoding; what follows a '=' is
// not looked at.
int b64_Decode(const char* source, int length, BYTE* destination, int* outLength, int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    // The bound is taken from the raw length, white space and padding included, so it can ask for
    // more than is written: "TWE=" needs a capacity of 3 and yields 2 bytes.
    if (static_cast<long long>(capacity) < (static_cast<long long>(length) + 3) / 4 * 3) {
        return B64_ERR_CAPACITY;
    }
    int pos = 0;
    int o = 0;
    bool done = false;
    while (!done) {
        BYTE group[4];
        int n = 0;
        while (n < 4) {
            while (pos < length && source[pos] != '\0' &&
                   b64_IsSpace(static_cast<BYTE>(source[pos]))) {
                ++pos;
            }
            if (pos >= length || source[pos] == '\0' || source[pos] == '=') {
                done = true;
                break;
            }
            // The cast to BYTE keeps the index within 0 to 255 where char is signed.
            group[n++] = kDecode[static_cast<BYTE>(source[pos++])];
        }
        // Every group of significant characters yields at most three bytes and
        // the capacity was checked for all of them; the bound stays explicit.
        if (n >= 2 && o < capacity) {
            // A cut group gives one byte less than it has characters, so a lone character gives
            // none. For "TWE=" the values 19, 22 and 4 yield 77 here and then 353, which the cast
            // below reduces to 97: "Ma".
            destination[o++] = static_cast<BYTE>((group[0] << 2) | (group[1] >> 4));
        }
        if (n >= 3 && o < capacity) {
            destination[o++] = static_cast<BYTE>((group[1] << 4) | (group[2] >> 2));
        }
        if (n == 4 && o < capacity) {
            destination[o++] = static_cast<BYTE>((group[2] << 6) | group[3]);
        }
    }
    *outLength = o;
    return B64_OK;
}

int b64_EncodeScrambled(const BYTE* source, int length, char* destination, int* outLength,
                        int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    // The scrambled bytes go to a block of their own, so the source stays unchanged. The block is
    // freed below whether or not the two steps succeed.
    auto* work = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(length) + 1));
    if (!work) {
        return B64_ERR_MEMORY;
    }
    int scrambled = 0;
    int r = scr_Scramble(source, length, work, &scrambled, length + 1);
    if (r == B64_OK) {
        r = b64_Encode(work, scrambled, destination, outLength, capacity);
    }
    GlobalFree(work);
    return r;
}

int b64_DecodeScrambled(const char* source, int length, BYTE* destination, int* outLength,
                        int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    // Rounded up the same way as the capacity check in b64_Decode, so that check passes for this
    // block whatever the length.
    SIZE_T workSize = (static_cast<SIZE_T>(length) + 3) / 4 * 3 + 1;
    auto* work = static_cast<BYTE*>(GlobalAlloc(GPTR, workSize));
    if (!work) {
        return B64_ERR_MEMORY;
    }
    int decoded = 0;
    int r = b64_Decode(source, length, work, &decoded, static_cast<int>(workSize));
    if (r == B64_OK) {
        // Input such as white space or a lone '=' decodes to nothing. That counts as success here,
        // whereas scr_Scramble would reject a length of 0.
        if (decoded == 0) {
            *outLength = 0;
        } else {
            r = scr_Scramble(work, decoded, destination, outLength, capacity);
        }
    }
    GlobalFree(work);
    return r;
}

// Any mode other than B64_MODE_ENCODE decodes. On success the caller owns *result and releases it
// with GlobalFree; on failure it is null. Empty text is a failure, not an empty result.
BOOL b64_Convert(int mode, LPCWSTR text, LPWSTR* result) {
    if (!result) {
        return FALSE;
    }
    *result = nullptr;
    if (!text || !text[0]) {
        return FALSE;
    }
    LPSTR ansi = nullptr;
    int ansiLength = 0;
    if (!str_ToMultiByte(text, &ansi, &ansiLength, CP_ACP)) {
        return FALSE;
    }
    BOOL ok = FALSE;
    if (ansiLength > 0) {
        if (mode == B64_MODE_ENCODE) {
            // A size past the int range comes back as B64_ERR_MEMORY, which has to stay
            // non-positive: the capacity > 0 test is what turns it into a failure.
            int capacity = b64_EncodedSize(ansiLength);
            auto* out =
                capacity > 0
                    ? static_cast<char*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(capacity) + 1))
                    : nullptr;
            int written = 0;
            if (out && b64_EncodeScrambled(reinterpret_cast<const BYTE*>(ansi), ansiLength, out,
                                           &written, capacity) == B64_OK) {
                int wideCount = 0;
                ok = str_ToWide(out, result, &wideCount, CP_ACP);
            }
            GlobalFree(out);
        } else {
            // The block is one byte larger than the capacity passed on, so a zero remains after
            // the decoded bytes even if they fill the capacity.
            int capacity = (ansiLength + 3) / 4 * 3 + 1;
            auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(capacity) + 1));
            int written = 0;
            if (out && b64_DecodeScrambled(ansi, ansiLength, out, &written, capacity) == B64_OK) {
                // The decoded bytes are ANSI text; the zero-filled block ends it.
                int wideCount = 0;
                ok = str_ToWide(reinterpret_cast<LPCSTR>(out), result, &wideCount, CP_ACP);
            }
            GlobalFree(out);
        }
    }
    GlobalFree(ansi);
    if (!ok) {
        *result = nullptr;
    }
    return ok;
}
