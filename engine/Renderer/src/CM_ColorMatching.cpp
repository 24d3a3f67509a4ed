// Colour matching, first form: it serves the colour-parameter objects whose
// colours need no conversion at all, that is output mode 0 or 1 (colours stay
// RGB) with no class word enabling a correction step (bit 0x1). Set-up refuses
// every other object, so the renderer reports the page instead of printing
// unmatched colours.
#include "CM_ColorMatching.h"

#include <cstddef>

namespace {

bool ConvertsNothing(const CM_ColorParameter* object) {
    const KR_ColorParameter& b = object->block;
    if (b.outputMode != CM_OUTPUT_RGB0 && b.outputMode != CM_OUTPUT_RGB1) {
        return false;
    }
    for (uint32_t word : b.classWords) {
        if ((word & CM_CLASS_ENABLE) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t CM_SetupColorMatching(CM_ColorParameter* object) {
    if (object == nullptr || !ConvertsNothing(object)) {
        return -1;
    }
    return 0;
}

int32_t CM_ReleaseProfiles(CM_ColorParameter* object) {
    if (object != nullptr) {
        object->profiles[0] = nullptr;
        object->profiles[1] = nullptr;
    }
    return 0;
}

int32_t CM_FinishPage(CM_ColorParameter*) {
    return 0;
}

int32_t CM_MatchColor(CM_ColorParameter*, uint8_t*, int32_t) {
    return 0; // RGB output without corrections: the colour stays as it is
}

int32_t CM_MatchRun(CM_ColorParameter*, const CM_Run* source, const CM_Run* destination, int32_t) {
    if (source == destination) {
        return 0;
    }
    // Pixel by pixel, all three channels read before any is written, so a
    // run converted in place (reordered, or narrowed to a smaller step)
    // never reads a byte it has already overwritten.
    const ptrdiff_t from = source->step;
    const ptrdiff_t to = destination->step;
    const uint32_t count = source->count < destination->count ? source->count : destination->count;
    for (uint32_t k = 0; k < count; ++k) {
        const ptrdiff_t i = ptrdiff_t(k) * from;
        const ptrdiff_t o = ptrdiff_t(k) * to;
        const uint8_t b = source->channel[0][i];
        const uint8_t g = source->channel[1][i];
        const uint8_t r = source->channel[2][i];
        destination->channel[0][o] = b;
        destination->channel[1][o] = g;
        destination->channel[2][o] = r;
    }
    return 0;
}
