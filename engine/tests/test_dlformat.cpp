// Readings of the display list's 16.16 values: the rounded reading's fast
// form against its reference on every half-pixel boundary of the range, the
// values next to them, the ends and random values.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "PM_DLFormat.h"

namespace {

TEST(DLFormat, RoundedReadingEqualsTheReference) {
    // The first value where the two differ, reported once.
    int64_t differs = -1;
    auto check = [&differs](int32_t v) {
        if (differs < 0 && PM_DLRounded(v) != PM_DLRoundedReference(v)) {
            differs = uint32_t(v);
        }
    };
    // Around every half and whole pixel: where +0.5 and the single-precision
    // rounding of large values decide the result.
    for (int64_t k = -32768; k <= 32767; ++k) {
        for (int64_t base : {k * 65536, k * 65536 + 32768}) {
            for (int64_t d : {-300, -150, -4, -3, -2, -1, 0, 1, 2, 3, 4, 150, 300}) {
                const int64_t v = base + d;
                if (v >= std::numeric_limits<int32_t>::min() &&
                    v <= std::numeric_limits<int32_t>::max()) {
                    check(int32_t(v));
                }
            }
        }
    }
    for (int32_t v : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                      -1, 0, 1, 32767, 32768, -32768, -32769}) {
        check(v);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 1000000; ++i) {
        check(int32_t(rng()));
    }
    EXPECT_EQ(differs, -1) << "v = " << int32_t(uint32_t(differs)) << ": "
                           << PM_DLRounded(int32_t(uint32_t(differs))) << " against "
                           << PM_DLRoundedReference(int32_t(uint32_t(differs)));
}

} // namespace
