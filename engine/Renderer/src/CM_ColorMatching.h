// Colour matching as the renderer reaches it: set-up per job and per page,
// one colour at a time for solid paints, runs of pixels for image and pattern
// rows. Colours come in as blue, green, red (a fourth byte not read) and go
// out as K, Y, M, C, one gray byte, or RGB.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"

// A run of pixels: `count` pixels of `channels` channels, channel i of pixel
// k at channel[i] + k * step. A source run has three channels (blue, green,
// red); a CMYK destination four (K, Y, M, C). Source and destination may be
// the same run.
struct CM_Run {
    uint16_t channels;
    int16_t step; // bytes between successive pixels of one channel
    uint32_t count;
    uint8_t* const* channel;
};

// 0 when the object's colours can be matched; -1 when they cannot.
int32_t CM_SetupColorMatching(CM_ColorParameter* object);
int32_t CM_ReleaseProfiles(CM_ColorParameter* object);
int32_t CM_FinishPage(CM_ColorParameter* object);
// Matches the 4-byte colour in place for the object class.
int32_t CM_MatchColor(CM_ColorParameter* object, uint8_t* colour, int32_t objectClass);
int32_t CM_MatchRun(CM_ColorParameter* object, const CM_Run* source, const CM_Run* destination,
                    int32_t objectClass);
