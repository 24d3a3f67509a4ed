// The span encoder (encoder type 4): writes each line as span records that
// keep what did not change since the line above. All integers big-endian.
//
// Per coded line a header, then the body of records:
//   50 01 00, body length (32 bits)                                 7 bytes
//   50 02 00, body length, 80, blank lines before this one (32)    12 bytes
// A line that is one white colour span (or has no span) is blank: nothing is
// written for it; the count goes into the next header (or a last header with
// body length 0 at the end of the page).
//
// Every record starts with a skip s (pixels that keep the line above) and
// gives n pixels; a colour is the pixel's bytes 2, 1, 0:
//   short run  1 ssss nnn, colour                        (s <= 15, n <= 7)
//   long run   0100 s13-10, s9-2, s1-0 n13-8, n7-0, 00, colour  (8 bytes; 4 when n = 0)
//   literal    00 00 s13-10, s9-2, s1-0 n13-8, n7-0, n colours, n mod 4 zero bytes
// Skips, runs and literals longer than 16,383 pixels are split into several
// records (a skip alone as long records with n = 0).
#pragma once

#include <cstdint>

#include "ES_Stream.h"
#include "ES_Types.h"

inline constexpr int32_t ES_SPAN_MAX_COUNT = 16383; // the 14-bit skip and count fields

// Null without memory or arguments. The caller's band-store reference goes
// with the encoder and is given back by Destroy; its output area is sized for
// the worst case of the band store's width.
ES_Encoder* ES_SpanEncoder_Create(ES_BandStore* store, ES_Stream* stream, ES_Stream* second,
                                  SYS_OutputMemory* pool);
void ES_SpanEncoder_SetSlots(ES_Stage* encoder);
