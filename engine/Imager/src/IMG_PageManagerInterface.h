// The page-manager interface: the one channel through which every drawing
// object of the imager reaches the page manager. A record of 35 operations,
// each taking the interface first and returning 0 or -1, followed by the
// state the imager sets between objects.
//
// This header fixes the operation table so that the tag filter, the shapes
// and the page can call it; the interface's own module fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IMG_Types.h"

struct IMG_PageManagerInterface;
struct PM_Pattern;
struct CM_ColorParameter;

// Argument records of the drawing operations (owned by the caller, passed
// by address). Operations that add the offsets write the sums back.
struct IMG_PMSpan { // row y, columns sampled at pixel centres
    int32_t y;
    float x0;
    float x1;
};
struct IMG_PMColumn { // column x, rows sampled at pixel centres
    int32_t x;
    float y0;
    float y1;
};
struct IMG_PMBox { // rows y0..y1 inclusive
    int32_t y0;
    int32_t y1;
    float x0;
    float x1;
};
struct IMG_PMTrapezoid { // edges x0, x1 on row y0, changing by dx0, dx1 a row
    int32_t y0;
    int32_t y1;
    float x0;
    float x1;
    float dx0;
    float dx1;
};
struct IMG_PMSegment { // a one-pixel-wide line between two points
    float x0;
    float y0;
    float x1;
    float y1;
};
struct IMG_PMScaledBitmap;
struct IMG_PMBitmap;
struct IMG_PMImage;
struct IMG_PMPlainImage;
struct IMG_PMPatternDescription;

struct IMG_PageManagerInterfaceOps {
    int (*Destroy)(IMG_PageManagerInterface* pmi);                                   // 0
    int (*StartPage)(IMG_PageManagerInterface* pmi, uint32_t width, uint32_t height, // 1
                     int32_t mode, void* parameter, uint16_t orientation);
    int (*EndPage)(IMG_PageManagerInterface* pmi); // 2
    int (*Render)(IMG_PageManagerInterface* pmi, void* renderParameter,
                  CM_ColorParameter* colorParameter, void* outputLocation);                    // 3
    int (*SetOffset)(IMG_PageManagerInterface* pmi, int32_t dx, int32_t dy);                   // 4
    int (*SetSolidColor)(IMG_PageManagerInterface* pmi, uint32_t colour);                      // 5
    int (*SetPattern)(IMG_PageManagerInterface* pmi, const IMG_PMPatternDescription* pattern); // 6
    int (*SetRop)(IMG_PageManagerInterface* pmi, int32_t kind, int32_t code);                  // 7
    int (*StartPaint)(IMG_PageManagerInterface* pmi, int32_t paintType);                       // 8
    int (*EndPaint)(IMG_PageManagerInterface* pmi);                                            // 9
    int (*InitClip)(IMG_PageManagerInterface* pmi);                                            // 10
    int (*OffsetClip)(IMG_PageManagerInterface* pmi, float dx, float dy);                      // 11
    int (*StartClip)(IMG_PageManagerInterface* pmi, int32_t mode, uint8_t building);           // 12
    int (*EndClip)(IMG_PageManagerInterface* pmi);                                             // 13
    int (*SaveClip)(IMG_PageManagerInterface* pmi);                                            // 14
    int (*RestoreClip)(IMG_PageManagerInterface* pmi);                                         // 15
    int (*FillSpan)(IMG_PageManagerInterface* pmi, IMG_PMSpan* span);                          // 16
    int (*FillColumn)(IMG_PageManagerInterface* pmi, IMG_PMColumn* column);                    // 17
    int (*FillBox)(IMG_PageManagerInterface* pmi, IMG_PMBox* box, uint8_t addX, uint8_t addY); // 18
    int (*FillTrapezoid)(IMG_PageManagerInterface* pmi, IMG_PMTrapezoid* trapezoid);           // 19
    int (*FillRectangle)(IMG_PageManagerInterface* pmi, IMG_PMSegment* segment);               // 20
    int (*FillBitmapPart)(IMG_PageManagerInterface* pmi, IMG_PMScaledBitmap* bitmap, uint8_t addX,
                          uint8_t addY);                                    // 21
    int (*FillBitmap)(IMG_PageManagerInterface* pmi, IMG_PMBitmap* bitmap); // 22
    int (*StartImage)(IMG_PageManagerInterface* pmi, IMG_PMImage* image, uint8_t addX,
                      uint8_t addY);                // 23
    int (*EndImage)(IMG_PageManagerInterface* pmi); // 24
    int (*StartPlainImage)(IMG_PageManagerInterface* pmi, IMG_PMPlainImage* image, uint8_t addX,
                           uint8_t addY);                                       // 25
    int (*EndPlainImage)(IMG_PageManagerInterface* pmi);                        // 26
    int (*StartTextPaint)(IMG_PageManagerInterface* pmi, int32_t paintType);    // 27
    int (*EndTextPaint)(IMG_PageManagerInterface* pmi);                         // 28
    int (*SetLogFont)(IMG_PageManagerInterface* pmi, void* word0, void* word1); // 29
    int (*DrawFont)(IMG_PageManagerInterface* pmi, void* word0, void* word1, void* word2,
                    void* word3);                                                              // 30
    int (*DrawCodeFont)(IMG_PageManagerInterface* pmi, void* word0, void* word1, void* word2); // 31
    int (*StartFontRegister)(IMG_PageManagerInterface* pmi);                                   // 32
    int (*EndFontRegister)(IMG_PageManagerInterface* pmi);                                     // 33
    int (*GetFontRegister)(IMG_PageManagerInterface* pmi, void* list, void* count);            // 34
};
static_assert(sizeof(IMG_PageManagerInterfaceOps) == 35 * sizeof(void*));
static_assert(offsetof(IMG_PageManagerInterfaceOps, StartPaint) == 8 * sizeof(void*));
static_assert(offsetof(IMG_PageManagerInterfaceOps, EndPaint) == 9 * sizeof(void*));

// The record starts with its operations; the interface's module defines the
// fields that follow (job context, offsets, raster operation, colours,
// pattern, page size, clip-building flag).
struct IMG_PageManagerInterface {
    IMG_PageManagerInterfaceOps ops;
};
