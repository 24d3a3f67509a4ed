// Colour matching as the renderer reaches it: set-up per job and per page,
// one colour at a time for solid paints, runs of pixels for image and pattern
// rows. Colours come in as blue, green, red (a fourth byte not read) and go
// out as K, Y, M, C, one gray byte, or RGB.
//
// Per object class (0 graphics, 1 text, 2 image; any other value counts as
// graphics) the class word of the colour-parameter block switches the steps:
// input correction, adjustment matrix or gray adjustment, source profile,
// colour table or simple black, output tone curves. Matching works in
// integers on what set-up computed; it never fails and allocates nothing.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"

struct SIF_ResourceHost;

// The engine context begins with its resource host (the bound entries of the
// resource library), so the object reaches the library through the context
// it keeps. Null when the object has no context.
inline const SIF_ResourceHost* CM_ResourceHost(const CM_ColorParameter* object) {
    return static_cast<const SIF_ResourceHost*>(object->engineContext);
}

// A run of pixels: `count` pixels of `channels` channels, channel i of pixel
// k at channel[i] + k * step. A source run has three channels (blue, green,
// red); a CMYK destination four (K, Y, M, C); a gray destination gets its
// value in its first channel. Source and destination may be the same run, or
// share their memory (each pixel is read whole before it is written).
struct CM_Run {
    uint16_t channels;
    int16_t step; // bytes between successive pixels of one channel
    uint32_t count;
    uint8_t* const* channel;
};

// Rebuilds the object's computed parts from its settings: input corrections,
// adjustment records, tone curves (from the resource library), source
// profiles and colour-table references. 0; -1 for a null object or when an
// input correction cannot be built.
int32_t CM_SetupColorMatching(CM_ColorParameter* object);
// Returns both profile contexts to the object's pool. 0.
int32_t CM_ReleaseProfiles(CM_ColorParameter* object);
int32_t CM_FinishPage(CM_ColorParameter* object);
// Matches the 4-byte colour in place for the object class. 0.
int32_t CM_MatchColor(CM_ColorParameter* object, uint8_t* colour, int32_t objectClass);
// Matches a run from the source into the destination for the object class.
// Interleaved runs (three adjacent source bytes, four destination channels
// inside one 4-byte pixel) take a faster path with the same results. 0.
int32_t CM_MatchRun(CM_ColorParameter* object, const CM_Run* source, const CM_Run* destination,
                    int32_t objectClass);
// Whether CM_MatchRun of these runs writes all four bytes of every
// destination pixel (four channels in one 4-byte pixel, a colour plan that
// ends in K, Y, M, C), so that nothing the destination held before shows:
// a caller that would clear the destination first can skip that.
bool CM_MatchRunWritesWholePixels(CM_ColorParameter* object, const CM_Run* source,
                                  const CM_Run* destination, int32_t objectClass);
// CM_MatchRun without the interleaved path, for comparing the two.
int32_t CM_MatchRunGeneral(CM_ColorParameter* object, const CM_Run* source,
                           const CM_Run* destination, int32_t objectClass);
