// The two page formatters of the EdgeSink2 side: `ES_EdgeSink2OVRA` (sink
// type 0x6100, the OVRA2 line encoder) and `ES_EdgeSink2LRLE` (0x6101, the
// LRLE2 line encoder). Each has its encoder write one or more code streams
// per page into the engine's per-page stream files, puts a 16-byte
// big-endian page header at the start of the streams, logs each stream's
// size at page end and hands the streams to the engine's output object,
// which copies them into the job (spool output) or names them as files
// (named output).
//
// OVRA2 header: C2 C0 CF BA, width, height, 00 00, bits per pixel of one
// stream (u16). LRLE2 header: width, height, components per pixel of one
// stream, 0. The header stands at the start of every stream with layouts 1
// and 4; with layout 5 the OVRA2 formatter writes none and the LRLE2
// formatter one, in stream 0.
//
// Stream names (plane name, ".", extension): layout 1 "ovt" / "lrl"; layout
// 4 "ov2" / "lr2" with the planes "_k" (colour type 0), "_gray" (1) or the
// four planes of colour type 4 in its component order; layout 5 "i", "0".."3".
#pragma once

#include <cstddef>
#include <cstdint>

#include "ES_EdgeSink2Mgr.h"
#include "ES_Types.h"

inline constexpr int32_t ES_EDGESINK2_HEADER_BYTES = 16;

// The OVRA2 formatter's page header; every field big-endian.
struct ES_OVRA2PageHeader {
    uint8_t magic[4]; // C2 C0 CF BA
    uint8_t width[4];
    uint8_t height[4];
    uint8_t zero[2];
    uint8_t bitsPerPixel[2]; // of one stream
};
static_assert(sizeof(ES_OVRA2PageHeader) == ES_EDGESINK2_HEADER_BYTES);
static_assert(offsetof(ES_OVRA2PageHeader, bitsPerPixel) == 14);

// The LRLE2 formatter's page header; every field big-endian.
struct ES_LRLE2PageHeader {
    uint8_t width[4];
    uint8_t height[4];
    uint8_t components[4]; // of one stream
    uint8_t zero[4];
};
static_assert(sizeof(ES_LRLE2PageHeader) == ES_EDGESINK2_HEADER_BYTES);
static_assert(offsetof(ES_LRLE2PageHeader, components) == 8);

// Null when there is no memory, the settings are not the formatter's (encoder
// 0x2001 for 0x6100 or 0x2002 for 0x6101; 8 bits per component, a depth byte
// of 0, 8 or 255 and a colour type 0..4 in both format sets), or the encoder
// cannot be made. The encoder holds the band store reference the manager
// hands the sink.
ES_EdgeSink* ES_EdgeSink2OVRA_Create(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* args);
ES_EdgeSink* ES_EdgeSink2LRLE_Create(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* args);

// The page header of the chosen format set for a page of width x height
// under `layout`: 0 with `bytes` filled (`*streams` then says which streams
// carry it: 0 none, 1 stream 0 only, 2 every stream), 1 when the colour type
// does not fit the layout, -1 for a depth byte of 255.
int ES_EdgeSink2OVRA_MakeHeader(int32_t layout, int32_t colourType, int32_t depthByte,
                                int32_t width, int32_t height,
                                uint8_t bytes[ES_EDGESINK2_HEADER_BYTES], int32_t* streams);
int ES_EdgeSink2LRLE_MakeHeader(int32_t layout, int32_t colourType, int32_t depthByte,
                                int32_t width, int32_t height,
                                uint8_t bytes[ES_EDGESINK2_HEADER_BYTES], int32_t* streams);

// Writes the header of the formatter's page into the streams that carry it,
// after the encoder has opened them: 0 (also when the layout carries none),
// 1 when the colour type does not fit the layout and -1 for a depth byte of
// 255 (nothing written), -1 for a write that fails (logged; the page is
// then no page).
int ES_EdgeSink2OVRA_WriteHeader(ES_EdgeSink* formatter);
int ES_EdgeSink2LRLE_WriteHeader(ES_EdgeSink* formatter);
