// Recorded image commands: DrawImage and DrawImageMask. Each keeps a copy of
// the call's parameter record with its data-owned flags set to 1, so that
// whoever finally receives the buffers at replay frees them.
#pragma once

#include "IMG_Command.h"

struct IMG_Command_DrawImage {
    IMG_Command base;
    IMG_ImageDescriptor descriptor;
    void* mask;    // owned, descriptor.maskSize bytes
    void* palette; // owned, descriptor.paletteByteSize bytes
    void* image;   // owned, descriptor.imageSize bytes
};

struct IMG_Command_DrawImageMask {
    IMG_Command base;
    IMG_ImageMaskDescriptor descriptor; // its flag byte is the data-owned flag
    void* data;                     // owned, descriptor.dataSize bytes
};

// Hand-over: the three buffers are taken over; else each is copied by its
// size from the record (a zero size gives no buffer).
IMG_Command* IMG_Command_DrawImage_Create(IMG_JobContext* context,
                                          const IMG_ImageDescriptor* descriptor, void* mask,
                                          void* palette, void* image, int32_t handOver);
IMG_Command* IMG_Command_DrawImageMask_Create(IMG_JobContext* context,
                                              const IMG_ImageMaskDescriptor* descriptor, void* data,
                                              int32_t handOver);

// The memory estimate of a recorded image: the mask and image sizes scaled
// by the inverse placement scales (each at least 1; a zero or non-finite
// scale counts 1), plus the palette and 132. Every term and the sum saturate
// at 2^32 - 1.
uint32_t IMG_Command_DrawImage_EstimateSize(const IMG_ImageDescriptor* descriptor);

// The black-and-white view of a recorded DrawImage's picture (rows as far
// apart as its bytes per row). False for another command, or when the data
// cannot hold the rows its record names.
struct IMG_RopPixelMap;
bool IMG_Command_DrawImage_PixelMap(IMG_Command* command, IMG_RopPixelMap* map);

int IMG_Command_DrawImage_SetOperations(IMG_Command* command);
int IMG_Command_DrawImageMask_SetOperations(IMG_Command* command);
