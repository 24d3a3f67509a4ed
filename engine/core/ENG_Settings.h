// Settings blocks the engine context hands the band output.
#pragma once

#include "ES_Types.h"

// The formatter block beside the caller's EdgeSink block: the OVRA page file
// (sink type 0) coded by the OVRA encoder (word 34 = 1), no filters, layout
// 0, both format sets 8, 255, 2, 4, 2, 1 (colour type 2, four bytes a pixel,
// the extra byte last, the object tag coded as a flag difference), no host
// object and resource index 0. Display-list fallback pages are written with
// it.
void ENG_DefaultFormatterSettings(ES_EdgeSinkSettings* settings);
