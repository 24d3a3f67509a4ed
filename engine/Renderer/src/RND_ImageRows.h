// The renderer's buffered rows of one image: the source rows the current band
// of 16 lines needs, already in the output pixel format, and what the image
// painters remember from the line they painted last.
#pragma once

#include <cstdint>

struct PM_DLImageRef;

struct RND_ImageRows {
    RND_ImageRows* next;  // active images of the band
    PM_DLImageRef* image; // the reference these rows belong to
    uint8_t* rows;        // first buffered row; source width x pixel size bytes a row
    uint8_t* palette;     // converted palette of an indexed image
    int32_t firstRow;     // source row number of the first buffered row
    int32_t lastRow;      // and of the last
    double xFactor;       // source pixels per device pixel, at most 1
    double yFactor;
    int32_t previousY; // the line, x0 and x1 the painters saw last
    int32_t previousX0;
    int32_t previousX1;
    uint8_t repeatState; // 0 idle, 1 armed
    int8_t tag;          // object tag for colour matching, -1 for none
    uint8_t identity;    // 1 when the channel order is the identity
};
