// The reduced bidirectional ordering (see bidi.h).
#include "bidi.h"

#include <algorithm>
#include <cstddef>

namespace vast::platform {
namespace {

// Turns logical text into drawing order by classifying characters, resolving digits and neutrals
// to a direction, assigning levels and reversing runs. Each pass depends on the one before: once
// digits and neutrals are resolved, only L, R and AN remain for the levels. Classes and levels
// stay in logical order, while the output is permuted and refers back through its index.
enum Class { L, R, EN, AN, N };

Class ClassOf(char16_t c) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
        // Arabic digits lie inside the right-to-left ranges, so they are picked out before the
        // rest becomes R.
        return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) ? AN : R;
    }
    if (c >= u'0' && c <= u'9') {
        return EN;
    }
    if (c < 0x30 || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF) ||
        (c >= 0x2000 && c <= 0x206F) || c == 0x3000 || (c >= 0x3001 && c <= 0x3003)) {
        return N;
    }
    return L;
}

// Brackets in pairs: a bracket at an odd level shows as its partner.
char16_t Mirror(char16_t c) {
    static const char16_t kPairs[] = u"()[]{}<>";
    for (int i = 0; i < 8; ++i) {
        if (kPairs[i] == c) {
            // Partners sit side by side, so flipping the lowest bit of the position swaps them: 0
            // and 1, 2 and 3.
            return kPairs[i ^ 1];
        }
    }
    return c;
}

} // namespace

std::vector<VisualChar> VisualOrder(const std::u16string& text, bool rightToLeft) {
    const size_t n = text.size();
    std::vector<VisualChar> out(n);
    std::vector<Class> cls(n);
    bool anyRtl = false;
    for (size_t i = 0; i < n; ++i) {
        out[i] = {i, text[i]};
        cls[i] = ClassOf(text[i]);
        anyRtl = anyRtl || cls[i] == R || cls[i] == AN;
    }
    if (!anyRtl && !rightToLeft) {
        return out;
    }
    const Class paragraph = rightToLeft ? R : L;
    // W2 and W7: digits take the last strong direction before them.
    Class strong = paragraph;
    for (size_t i = 0; i < n; ++i) {
        if (cls[i] == L || cls[i] == R) {
            strong = cls[i];
        } else if (cls[i] == EN) {
            cls[i] = strong == R ? AN : L;
        }
    }
    // N1 and N2: runs of neutrals.
    for (size_t i = 0; i < n;) {
        if (cls[i] != N) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && cls[end] == N) {
            ++end;
        }
        auto dir = [](Class c) { return c == L ? L : R; };
        // The character before is never neutral, as earlier runs are already resolved. Numbers
        // count as right-to-left here.
        const Class before = i == 0 ? paragraph : dir(cls[i - 1]);
        const Class after = end == n ? paragraph : dir(cls[end]);
        std::fill(cls.begin() + std::ptrdiff_t(i), cls.begin() + std::ptrdiff_t(end), before == after ? before : paragraph);
        i = end;
    }
    // I1 and I2.
    std::vector<int> level(n);
    int highest = 0;
    for (size_t i = 0; i < n; ++i) {
        level[i] = !rightToLeft ? (cls[i] == L ? 0 : cls[i] == R ? 1 : 2) : (cls[i] == R ? 1 : 2);
        highest = std::max(highest, level[i]);
    }
    // L2: reverse every run at or above each level, the highest first.
    for (int at = highest; at >= 1; --at) {
        for (size_t i = 0; i < n;) {
            // Levels are found through the index because earlier rounds have moved the characters.
            // For letters a, b of class R followed by 12 in a left-to-right paragraph, the levels
            // are 1 1 2 2: round 2 gives a b 2 1, round 1 gives 1 2 b a, so the number still reads
            // forwards.
            if (level[out[i].index] < at) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < n && level[out[end].index] >= at) {
                ++end;
            }
            std::reverse(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
    for (VisualChar& v : out) {
        if (level[v.index] % 2 == 1) {
            v.ch = Mirror(v.ch);
        }
    }
    return out;
}

} // namespace vast::platform
