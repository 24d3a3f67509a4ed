// The ES filters: stages in front of an encoder that change the page's
// pixels (trapping) or their representation (error diffusion, separation to
// contone). Each keeps its next stage right after its operations, forwards
// the page events, and destroys its next stage with itself.
//
// Input kinds (ES_Types.h): 1 edge lines, 2 a plane-row set holding one
// interleaved row, 4 a plane-row set with one row per plane. The filter
// factory hands a filter its input kind as the filter data word.
#pragma once

#include <cstdint>

#include "ES_Types.h"

// Error diffusion (filter type 6): each 8-bit plane of a line becomes a 1-bit
// plane (eight pixels a byte, the first in the top bit). Takes kinds 1, 2
// and 4, hands on plane-row sets with one row per plane, and tells the next
// stage the chosen set's format. Null when the band store has more than four
// bytes a pixel, for another input kind, or without memory.
ES_Stage* ES_FilterErrorDiffusion_Create(int32_t parameter, int32_t inputKind, int32_t firstBits,
                                         const ES_PixelFormat* firstFormat, int32_t secondBits,
                                         const ES_PixelFormat* secondFormat, ES_Stage* next,
                                         ES_BandStore* store, SYS_OutputMemory* pool);
void ES_FilterErrorDiffusion_SetSlots(ES_Stage* filter);

// Separation to contone (filter type 5): joins a plane-row set with one row
// per plane (8-bit or 1-bit planes, by the chosen set's bits) into one
// interleaved row. Takes kind 4 only.
ES_Stage* ES_FilterSep2Contone_Create(int32_t parameter, int32_t inputKind, int32_t firstBits,
                                      const ES_PixelFormat* firstFormat, int32_t secondBits,
                                      const ES_PixelFormat* secondFormat, ES_Stage* next,
                                      ES_BandStore* store, SYS_OutputMemory* pool);
void ES_FilterSep2Contone_SetSlots(ES_Stage* filter);

// Trapping (filter type 9): where two colours meet, up to two pixels on each
// side get slightly changed colours so the areas overlap. Works on 4-byte
// pixels of colour type 2 or 3 with the extra byte first or last, over a
// window of four lines, and hands each line on three lines after it came in
// as a line of raster spans (pixel-row and plane input get line buffers of
// the band store for that). Parameter 4 selects the lower thresholds.
ES_Stage* ES_FilterTrapping_Create(int32_t parameter, int32_t inputKind, ES_Stage* next,
                                   ES_BandStore* store, SYS_OutputMemory* pool);
void ES_FilterTrapping_SetSlots(ES_Stage* filter);
