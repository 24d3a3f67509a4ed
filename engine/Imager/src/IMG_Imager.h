// The imager job: the engine's drawing front end, one per engine handle. It
// lives at the start of the display-list buffer and owns, for the whole job,
// the job memory, the page manager, the renderer, the font manager and the
// page-manager interface, and, while a page is open, the command processor
// with its filter chain and page.
//
// Every operation checks the job, the page state and its arguments with
// REQUIRE checks in a fixed order, converts the exported codes into the
// command filters' codes once, and hands one command to the processor. All
// return 0 or -1 (IMG_Imager_CreateJob the job or null).
#pragma once

#include <cstdint>

#include "IMG_JobContext.h"
#include "IMG_Types.h"

struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct CM_ColorParameter;

inline constexpr int32_t IMG_MAX_SAVE_LEVEL = 31;
// Largest point count a single command carries (16-bit counts downstream).
inline constexpr int64_t IMG_MAX_POINTS = 65535;

struct IMG_Job {
    uint8_t* displayListStart; // first byte after this record
    IMG_JobContext context;
    IMG_PageManagerInterface* pageManagerInterface;
    IMG_CommandProcessor* processor; // null while no page is open
    uint16_t outputResolutionX;
    uint16_t outputResolutionY;
    uint16_t inputResolutionX;
    uint16_t inputResolutionY;
    uint16_t imageResolutionX;
    uint16_t imageResolutionY;
    uint16_t maxPageWidth;
    uint16_t maxPageHeight;
    uint16_t patternResolution; // 0: none set
    int32_t patternMode;        // 0, 1 or 2
    uint8_t rasterSmoothingFlagA;
    int32_t rasterSmoothingStrengthA;
    uint8_t rasterSmoothingFlagB;
    int32_t rasterSmoothingStrengthB;
    uint8_t maskSmoothingFlagA;
    int32_t maskSmoothingStrengthA;
    uint8_t maskSmoothingFlagB;
    int32_t maskSmoothingStrengthB;
    int32_t pageCount;        // pages started; during a page its 1-based number
    int32_t currentSaveLevel; // 0..31
};

// Angle and radius checks of the arc commands.
bool isAngleRangeValid(float start, float end);
bool isEllipseParamValid(float rx, float ry, float start, float end);
bool isCircleParamValid(float r, float start, float end);

// --- Job and page control ------------------------------------------------------------------

IMG_Job* IMG_Imager_CreateJob(void* dlAddress1, uint32_t dlSize1, void* rbAddress, uint32_t rbSize,
                              uint16_t outputResolutionX, uint16_t outputResolutionY,
                              uint16_t inputResolutionX, uint16_t inputResolutionY,
                              uint16_t imageResolutionX, uint16_t imageResolutionY,
                              uint16_t maxPageWidth, uint16_t maxPageHeight,
                              const char* tempDirectory, void* edgeSinkSet,
                              CM_ColorParameter* cstParameter);
// Destroys what the job owns (processor, interface, log, font manager, page
// manager, renderer, job memory with its temporary files); 0.
int IMG_Imager_DestroyJob(IMG_Job* job);
int IMG_Imager_StartJob(IMG_Job* job, int16_t patternMode);
int IMG_Imager_EndJob(IMG_Job* job);
// pageRecord: a KR_PageInfo as the engine context prepares it; the sink
// page record is not read; pmParameter: the page manager's page table.
int IMG_Imager_StartPage(IMG_Job* job, const void* pageRecord, const void* sinkPageRecord,
                         void* pmParameter);
int IMG_Imager_EndPage(IMG_Job* job);
int IMG_Imager_ShowPage(IMG_Job* job, void* location, void* rndParameter);
int IMG_Imager_SetPatternResolution(IMG_Job* job, int16_t resolution);
int IMG_Imager_SetRasterSmoothingMode(IMG_Job* job, int16_t mode, uint8_t parameter);
int IMG_Imager_SetMaskSmoothingMode(IMG_Job* job, int16_t mode, uint8_t parameter);
int IMG_Imager_SetColorParameter(IMG_Job* job, CM_ColorParameter* object);
int IMG_Imager_SetAxis(IMG_Job* job, float a, float b, float c, float d, float tx, float ty);

// --- Graphics state --------------------------------------------------------------------------

int IMG_Imager_SetLineWidth(IMG_Job* job, float width);
int IMG_Imager_SetLineCap(IMG_Job* job, int16_t cap);
int IMG_Imager_SetLineJoin(IMG_Job* job, int16_t join);
int IMG_Imager_SetMiterLimit(IMG_Job* job, float limit);
int IMG_Imager_SetLineType(IMG_Job* job, uint16_t line, float value, int32_t count,
                           const float* values);
int IMG_Imager_AdjustStroke(IMG_Job* job, int32_t strokeMode);
int IMG_Imager_SetFillMode(IMG_Job* job, int16_t fillMode);
int IMG_Imager_SetDrawMode(IMG_Job* job, int16_t drawMethod);
int IMG_Imager_SetRopMode(IMG_Job* job, uint8_t ropModeValue, int32_t rop);
int IMG_Imager_SetGraphicsMode(IMG_Job* job, int16_t fill, int16_t line);
int IMG_Imager_SetSolidColor(IMG_Job* job, int16_t drawMethod, int16_t colorSpace,
                             const uint8_t* data);
int IMG_Imager_SetHatchPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                               int16_t foregroundColorSpace, int16_t backgroundColorSpace,
                               int32_t polarity, const uint8_t* foregroundColor,
                               const uint8_t* backgroundColor, int16_t transparency, uint8_t hatch);
int IMG_Imager_SetMaskPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                              int16_t foregroundColorSpace, int16_t backgroundColorSpace,
                              int32_t polarity, const uint8_t* foregroundColor,
                              const uint8_t* backgroundColor, int16_t transparency, uint16_t width,
                              uint16_t height, const uint8_t* pattern);
int IMG_Imager_SetRasterPattern(IMG_Job* job, const int32_t* startPoint, int16_t drawMethod,
                                int16_t colorSpace, int16_t depth, uint16_t width, uint16_t height,
                                int16_t order, int32_t size, const uint8_t* pattern);

// --- Clip ---------------------------------------------------------------------------------------

int IMG_Imager_InitClip(IMG_Job* job);
int IMG_Imager_SetRectangleClip(IMG_Job* job, int16_t clipMode, const int32_t* point1,
                                const int32_t* point2);
// num counts rectangles of four floats (x0, y0, x1, y1).
int IMG_Imager_SetClipRegion(IMG_Job* job, int16_t clipMode, uint16_t num, const float* data);
int IMG_Imager_ClipPath(IMG_Job* job, int16_t clipMode);
int IMG_Imager_OffsetClip(IMG_Job* job, float dx, float dy);
int IMG_Imager_SaveClip(IMG_Job* job);
int IMG_Imager_RestoreClip(IMG_Job* job);

// --- Path ----------------------------------------------------------------------------------------

int IMG_Imager_InitPath(IMG_Job* job);
int IMG_Imager_ClosePath(IMG_Job* job);
int IMG_Imager_DrawPath(IMG_Job* job);
int IMG_Imager_MovePoint(IMG_Job* job, float x, float y);
int IMG_Imager_AddLinePath(IMG_Job* job, uint16_t count, const float* points);
int IMG_Imager_AddBezierPath(IMG_Job* job, uint16_t count, const float* points);
int IMG_Imager_AddRectanglePath(IMG_Job* job, float x, float y);
int IMG_Imager_AddRoundRectanglePath(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                     float ry);
int IMG_Imager_AddEllipseArcPath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                 float eangle);
int IMG_Imager_AddEllipseChordPath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                   float eangle);
int IMG_Imager_AddEllipsePiePath(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                 float eangle);

// --- Drawing
// --------------------------------------------------------------------------------------

// points: count + 1 pairs of 16-bit integers.
int IMG_Imager_DrawLine(IMG_Job* job, int32_t count, const int16_t* points);
int IMG_Imager_DrawScanline(IMG_Job* job, uint16_t count, const int16_t* points,
                            const uint16_t* lengths);
int IMG_Imager_DrawRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, int16_t mode);
int IMG_Imager_DrawRectangleSet(IMG_Job* job, uint16_t nrect, uint16_t blocks, float value,
                                uint16_t* lines, uint16_t* columns, float* height, float* x,
                                float* width);
int IMG_Imager_DrawBezier(IMG_Job* job, int32_t count, float x, float y, const float* points);
int IMG_Imager_DrawRoundRectangle(IMG_Job* job, float x1, float y1, float x2, float y2, float rx,
                                  float ry);
int IMG_Imager_DrawCircleArc(IMG_Job* job, float x, float y, float r, float sangle, float eangle);
int IMG_Imager_DrawCirclePie(IMG_Job* job, float x, float y, float r, float sangle, float eangle);
int IMG_Imager_DrawEllipseArc(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle);
int IMG_Imager_DrawEllipseChord(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                                float eangle);
int IMG_Imager_DrawEllipsePie(IMG_Job* job, float x, float y, float rx, float ry, float sangle,
                              float eangle);
int IMG_Imager_DrawImageMask(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                             float tx, float ty, uint16_t width, uint16_t height, int32_t polarity,
                             uint32_t dataSize, const void* maskData);
int IMG_Imager_DrawImage(IMG_Job* job, float x, float y, float a, float b, float c, float d,
                         float tx, float ty, uint16_t width, uint16_t height, int32_t mask,
                         int32_t polarity, uint32_t maskSize, int32_t image, int16_t colorSpace,
                         int16_t colorDepth, uint16_t paletteEntries, uint32_t paletteByteSize,
                         const void* paletteData, int16_t order, int16_t imageDataDepth,
                         int16_t compressionMethod, uint32_t imageSize, const void* maskData,
                         const void* imageData, const char* dataFileName);

// --- Fonts ---------------------------------------------------------------------------------------

int IMG_Imager_DrawFont(IMG_Job* job, const int32_t* point, void* glyph);
int IMG_Imager_SetLogFont(IMG_Job* job, int32_t height, int32_t width, int32_t escapement,
                          int32_t orientation, int32_t weight, uint8_t italic, uint8_t underline,
                          uint8_t strikeOut, uint8_t charSet, uint8_t outPrecision,
                          uint8_t clipPrecision, uint8_t quality, uint8_t pitchAndFamily,
                          uint8_t lfFaceNameSize, const uint8_t* lfFaceName, uint8_t option1,
                          uint8_t option2, uint8_t* result);
int IMG_Imager_DrawCodeFont(IMG_Job* job, float x, float y, uint8_t pitchMode, uint16_t pitchLength,
                            const void* pitchData, uint16_t codeSize, const void* codePtr,
                            uint8_t byteValue, uint16_t wordValue, int16_t bkTransparency,
                            int16_t bkColorSpace, const uint8_t* bkColor, uint16_t value, float r0,
                            float r1, float r2, float r3);
int IMG_Imager_DrawDataFont(IMG_Job* job, float x, float y, int32_t value, const void* dataPtr);
int IMG_Imager_StartFontRegister(IMG_Job* job);
int IMG_Imager_EndFontRegister(IMG_Job* job);
int IMG_Imager_GetFontRegister(IMG_Job* job, void* dataAddress, int32_t* numOfChar);
