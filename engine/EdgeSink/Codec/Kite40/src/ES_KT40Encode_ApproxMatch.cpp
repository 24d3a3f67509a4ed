// The approximate-match tool of the image-reduction step: an image pixel
// without an exact run takes the coded channels of the nearest candidate
// that lies in an image span, when that candidate is within the tolerance
// (the earlier list position wins a tie). The replaced value's error goes to
// the error line for the diffusion into later literals.
#include <cstring>

#include "ES_KT40Encoder.h"
#include "ES_KT40Helpers.h"
#include "SIF_Registry.h"

namespace {

using Distance = int32_t (*)(const uint8_t*, const uint8_t*);

template <int P, Distance D, int CopyFirst, int CopyCount>
int32_t Approx(int32_t, ES_KT40Neighbourhood* around, uint8_t* error, ES_KT40Candidate* const* list,
               int32_t* listIndex, int32_t tolerance) {
    int32_t best = tolerance + 1;
    int32_t chosen = -1;
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t n = list[k]->number;
        if ((around->candidateFlags[n] & ES_FLAG_TAG_MASK) != SIF_TAG_IMAGE) {
            continue;
        }
        const int32_t d = D(around->candidates[n], around->pixel);
        if (d < best) {
            best = d;
            chosen = k;
        }
    }
    if (chosen < 0) {
        return 0;
    }
    const uint8_t* candidate = around->candidates[list[chosen]->number];
    uint8_t* pixel = around->pixel;
    uint8_t old[P];
    std::memcpy(old, pixel, P);
    std::memmove(pixel + CopyFirst, candidate + CopyFirst, CopyCount);
    for (int32_t i = 0; i < P; ++i) {
        error[i] = uint8_t(old[i] - pixel[i]); // 0 where nothing was copied
    }
    *listIndex = chosen;
    return std::memcmp(pixel, candidate, P) == 0 ? 1 : 0;
}

// The members of the tool by the channels they compare and copy and by
// their processor form.
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatch8 = Approx<1, ES_KT40Distance1, 0, 1>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchHigh3 =
    Approx<4, ES_KT40Distance3High, 1, 3>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchHigh3Mmx =
    Approx<4, ES_KT40Distance3HighMmx, 1, 3>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchHigh3Sse =
    Approx<4, ES_KT40Distance3HighSse, 1, 3>;
// The MMX and SSE forms compare all four bytes.
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchLow3 = Approx<4, ES_KT40Distance3, 0, 3>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchLow3Mmx =
    Approx<4, ES_KT40Distance4Mmx, 0, 3>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatchLow3Sse =
    Approx<4, ES_KT40Distance4Sse, 0, 3>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatch4 = Approx<4, ES_KT40Distance4, 0, 4>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatch4Mmx = Approx<4, ES_KT40Distance4Mmx, 0, 4>;
constexpr ES_KT40ApproxMatchFn ES_KT40Encode_ApproxMatch4Sse = Approx<4, ES_KT40Distance4Sse, 0, 4>;

using Forms = CPU_Forms<ES_KT40ApproxMatchFn>;

constexpr Forms kHigh3 = {ES_KT40Encode_ApproxMatchHigh3, ES_KT40Encode_ApproxMatchHigh3Mmx,
                          ES_KT40Encode_ApproxMatchHigh3Sse};
constexpr Forms kLow3 = {ES_KT40Encode_ApproxMatchLow3, ES_KT40Encode_ApproxMatchLow3Mmx,
                         ES_KT40Encode_ApproxMatchLow3Sse};
constexpr Forms kFour = {ES_KT40Encode_ApproxMatch4, ES_KT40Encode_ApproxMatch4Mmx,
                         ES_KT40Encode_ApproxMatch4Sse};

} // namespace

ES_KT40ApproxMatchFn ES_KT40Encode_SelectApproxMatch(uint32_t type, uint32_t features) {
    switch (type) {
    case 0:
        return ES_KT40Encode_ApproxMatch8;
    case 3:
        return kFour.For(features);
    case 4:
    case 31:
        return kLow3.For(features);
    case 5:
    case 55:
        return kHigh3.For(features);
    default:
        return nullptr;
    }
}
