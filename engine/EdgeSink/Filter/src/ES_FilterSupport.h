// What the ES filters with a chosen format set share: the start of their
// records and the page protocol. StartPage chooses the first set for a
// nonzero selector, else the second, and forwards; EndPage forgets it and
// forwards; FinishRaster needs exactly as many lines as the height and then
// forwards; GetLine and the reserved slot forward.
#pragma once

#include <cstdint>

#include "ES_Types.h"

struct ES_FilterPage {
    ES_FilterStage stage; // operations, then the next stage
    SYS_OutputMemory* pool;
    ES_BandStore* store; // one reference, taken by the filter's creator
    int32_t parameter;   // kept; unused
    int32_t inputKind;
    ES_FormatSet sets[2]; // first, second
    const ES_FormatSet* chosen;
    ES_PixelFormat format; // the caller's
    int32_t width;
    int32_t height;
    int32_t lines;
};

void ES_FilterPage_Init(ES_FilterPage* page, int32_t parameter, int32_t inputKind,
                        int32_t firstBits, const ES_PixelFormat* firstFormat, int32_t secondBits,
                        const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                        SYS_OutputMemory* pool);
// Installs StartPage, EndPage, FinishRaster, GetLine and the reserved slot.
void ES_FilterPage_SetSlots(ES_Stage* filter);
// Keeps the caller's format and the size; no line received yet.
void ES_FilterPage_Start(ES_FilterPage* page, int32_t width, int32_t height,
                         const ES_PixelFormat* format);
// True when the line's spans tile 0..width-1 (the routines that write a
// line's pixels walk its spans).
bool ES_FilterPage_LineFits(const ES_FilterPage* page, const ES_Line* line);
// Destroys the next stage, gives the band store reference back and frees the
// record (which starts with `page`); 0.
int ES_FilterPage_Destroy(ES_FilterPage* page);
