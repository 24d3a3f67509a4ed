// The page-manager interface: the one channel through which every drawing
// object of the imager reaches the page manager. A record of 35 operations,
// each taking the interface first and returning 0 or -1, followed by the
// state the imager sets between objects: pixel offsets, the raster
// operation, the current solid colour or pattern, the page size and whether
// a clip figure is being built.
//
// The interface converts the imager's single-precision coordinates into the
// page manager's double records, clip modes into combine codes and binary
// raster-operation codes 1..16 into the page manager's 0..15; it drops
// objects that lie wholly off the page (result 0) and forwards everything
// else to the page manager, the renderer or, for text, the font manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "IMG_Types.h"

struct IMG_PageManagerInterface;
struct IMG_JobContext;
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
// Polarity bytes: 1 paints the 1-bits, any other value the 0-bits.
struct IMG_PMScaledBitmap {
    int32_t x;
    int32_t y;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t destinationWidth;
    int32_t destinationHeight;
    const uint8_t* bits; // 1-bit rows, most significant bit first, whole bytes
    int32_t dataSize;    // not read
    uint8_t polarity;
};
struct IMG_PMBitmap {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    const uint8_t* bits;
    int32_t unused;
    uint8_t polarity;
};
struct IMG_PMImage {
    int32_t x;
    int32_t y;
    uint16_t destinationWidth;
    uint16_t destinationHeight;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t type; // 0, 1, 2 or 16
    uint8_t flag;
    int32_t inMemory; // result: 1 when the pixels go to memory
    uint8_t* block;   // result: pixel block
    FILE* file;       // result: image file
};
struct IMG_PMPlainImage {
    int32_t x;
    int32_t y;
    uint16_t destinationWidth;
    uint16_t destinationHeight;
    int32_t sourceWidth;
    int32_t sourceHeight;
    int32_t inMemory; // results as above
    uint8_t* block;
    FILE* file;
};
// What a pattern brush hands to SetPattern.
struct IMG_PatternDescription {
    uint32_t phaseX; // pattern origin in pixels (low 16 bits of the rounded start)
    uint32_t phaseY;
    uint16_t width; // device cell
    uint16_t height;
    const uint8_t* cell;
    uint32_t size;         // bytes of the cell; not read by the interface
    uint32_t kind;         // 0 hatch, 1 mask, 2 raster (colour tile)
    uint32_t transparency; // 0 background left unpainted, 1 painted
    uint8_t foreground[3];
    uint8_t background[3];
    uint32_t serial; // the interface copies a pattern only when this changes
};

struct IMG_PageManagerInterfaceOps {
    int (*Destroy)(IMG_PageManagerInterface* pmi);                                   // 0
    int (*StartPage)(IMG_PageManagerInterface* pmi, uint32_t width, uint32_t height, // 1
                     int32_t mode, void* parameter, uint16_t orientation);
    int (*EndPage)(IMG_PageManagerInterface* pmi); // 2
    int (*Render)(IMG_PageManagerInterface* pmi, void* renderParameter,
                  CM_ColorParameter* colorParameter, void* outputLocation);                    // 3
    int (*SetOffset)(IMG_PageManagerInterface* pmi, int32_t dx, int32_t dy);                   // 4
    int (*SetSolidColor)(IMG_PageManagerInterface* pmi, uint32_t colour);                      // 5
    int (*SetPattern)(IMG_PageManagerInterface* pmi, const IMG_PatternDescription* pattern);   // 6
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
static_assert(offsetof(IMG_PageManagerInterfaceOps, GetFontRegister) == 34 * sizeof(void*));

struct IMG_PageManagerInterface {
    IMG_PageManagerInterfaceOps ops;
    IMG_JobContext* context; // page manager, renderer, font manager, edge-sink set
    uint16_t orientation;    // the last StartPage's; not otherwise used
    int32_t offsetX;         // added to most drawing operations
    int32_t offsetY;
    uint32_t rop;        // kind << 16 | code; R2 codes stored minus one (copy 12)
    uint32_t solidColor; // components in bits 24..31, 16..23, 8..15
    PM_Pattern* pattern; // allocated with the interface
    uint8_t solid;       // 1: the current paint is the solid colour
    uint32_t pageWidth;
    uint32_t pageHeight;
    uint8_t building; // a clip figure is built: spans and columns are inclusive
};

// The interface and its pattern in the job memory, or null (reported). The
// two resolution words are not read.
IMG_PageManagerInterface* IMG_PageManagerInterface_Create(IMG_JobContext* context, int32_t unused1,
                                                          int32_t unused2);

// The operations, in slot order (each also reachable through the table).
int IMG_PageManagerInterface_Destroy(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_StartPage(IMG_PageManagerInterface* pmi, uint32_t width,
                                       uint32_t height, int32_t mode, void* parameter,
                                       uint16_t orientation);
int IMG_PageManagerInterface_EndPage(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_Render(IMG_PageManagerInterface* pmi, void* renderParameter,
                                    CM_ColorParameter* colorParameter, void* outputLocation);
int IMG_PageManagerInterface_SetOffset(IMG_PageManagerInterface* pmi, int32_t dx, int32_t dy);
int IMG_PageManagerInterface_SetSolidColor(IMG_PageManagerInterface* pmi, uint32_t colour);
int IMG_PageManagerInterface_SetPattern(IMG_PageManagerInterface* pmi,
                                        const IMG_PatternDescription* pattern);
int IMG_PageManagerInterface_SetRop(IMG_PageManagerInterface* pmi, int32_t kind, int32_t code);
int IMG_PageManagerInterface_StartPaint(IMG_PageManagerInterface* pmi, int32_t paintType);
// Whether vector graphics and text paint under a raster operation (kind 0:
// binary code 1..16, kind 1: ternary code): false for a ternary code that
// depends on both the source and the pattern, under which StartPaint
// refuses every paint but an image's.
bool IMG_PageManagerInterface_PaintsGraphics(int32_t kind, int32_t code);
int IMG_PageManagerInterface_EndPaint(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_InitClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_OffsetClip(IMG_PageManagerInterface* pmi, float dx, float dy);
int IMG_PageManagerInterface_StartClip(IMG_PageManagerInterface* pmi, int32_t mode,
                                       uint8_t building);
int IMG_PageManagerInterface_EndClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_SaveClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_RestoreClip(IMG_PageManagerInterface* pmi);
// Outside the table: the clip kept while a figure is built (see
// PM_KeepClip), given back when the figure fails, dropped when it is done.
int IMG_PageManagerInterface_KeepClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_RestoreKeptClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_DropKeptClip(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_FillSpan(IMG_PageManagerInterface* pmi, IMG_PMSpan* span);
int IMG_PageManagerInterface_FillColumn(IMG_PageManagerInterface* pmi, IMG_PMColumn* column);
int IMG_PageManagerInterface_FillBox(IMG_PageManagerInterface* pmi, IMG_PMBox* box, uint8_t addX,
                                     uint8_t addY);
int IMG_PageManagerInterface_FillTrapezoid(IMG_PageManagerInterface* pmi,
                                           IMG_PMTrapezoid* trapezoid);
int IMG_PageManagerInterface_FillRectangle(IMG_PageManagerInterface* pmi, IMG_PMSegment* segment);
int IMG_PageManagerInterface_FillBitmapPart(IMG_PageManagerInterface* pmi,
                                            IMG_PMScaledBitmap* bitmap, uint8_t addX, uint8_t addY);
int IMG_PageManagerInterface_FillBitmap(IMG_PageManagerInterface* pmi, IMG_PMBitmap* bitmap);
int IMG_PageManagerInterface_StartImage(IMG_PageManagerInterface* pmi, IMG_PMImage* image,
                                        uint8_t addX, uint8_t addY);
int IMG_PageManagerInterface_EndImage(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_StartPlainImage(IMG_PageManagerInterface* pmi, IMG_PMPlainImage* image,
                                             uint8_t addX, uint8_t addY);
int IMG_PageManagerInterface_EndPlainImage(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_StartTextPaint(IMG_PageManagerInterface* pmi, int32_t paintType);
int IMG_PageManagerInterface_EndTextPaint(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_SetLogFont(IMG_PageManagerInterface* pmi, void* word0, void* word1);
int IMG_PageManagerInterface_DrawFont(IMG_PageManagerInterface* pmi, void* word0, void* word1,
                                      void* word2, void* word3);
int IMG_PageManagerInterface_DrawCodeFont(IMG_PageManagerInterface* pmi, void* word0, void* word1,
                                          void* word2);
int IMG_PageManagerInterface_StartFontRegister(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_EndFontRegister(IMG_PageManagerInterface* pmi);
int IMG_PageManagerInterface_GetFontRegister(IMG_PageManagerInterface* pmi, void* list,
                                             void* count);
