// The engine's exported drawing interface: 62 KR_* functions (and six more
// entry points of the same form that are not exported). Every export is a
// thin entry: it answers -1 for a null handle, puts the x87 unit into the
// engine's mode for the call, forwards to the engine context or the imager
// job, restores the caller's x87 control word and returns the result
// unchanged. Arguments are 32-bit values; where a value is 16 or 8 bits
// wide only its low part is read.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"
#include "KR_Parameters.h"
#include "win32/base.h"

// Declared by name only: the handle stores pointers, so users of this header need no definition of
// either type.
struct IMG_Job;
struct ENG_Context;

// The value of KR_Initialize: the imager job (at the start of buffer A), the
// engine context (in buffer B) and the three work buffers.
struct KR_Handle {
    // Set last during start-up and destroyed first in the teardown. Null in a record fresh from
    // KR_NewHandle, but never in a handle that KR_Initialize returns.
    IMG_Job* job;
    // Created before the job and destroyed after it, because the job is built from parts fetched
    // from the context.
    ENG_Context* context;
    // The three buffers belong to the handle. They are released together by KR_FreeHandle, after
    // whatever was placed in them has been destroyed.
    void* bufferA; // display list
    void* bufferB; // output memory
    void* bufferC; // raster memory
    // Byte counts passed to malloc for buffers A, B and C in that order, taken from the display
    // list, output and raster sizes of the parameter block. They are 32 bits wide, so code that
    // needs a size_t must copy them first.
    uint32_t sizeA;
    uint32_t sizeB;
    uint32_t sizeC;
};

// The engine's x87 mode: every exception masked, round to nearest, 64-bit
// precision (abstract control word 0x8001F under the mask 0xB031F).
inline constexpr unsigned ENG_FPU_MODE = 0x8001Fu;
// Made up of the exception masks 0x8001F, the rounding field 0x300 and the precision field
// 0x30000. In the mode above the last two fields are zero, which is how _controlfp writes round to
// nearest and 64-bit precision.
inline constexpr unsigned ENG_FPU_MASK = 0xB031Fu;

// Sets the engine's x87 mode for its lifetime and restores the caller's
// control word in full afterwards; when the caller's word already holds the
// engine's mode, it is neither written nor restored. The SSE unit is left
// alone.
class ENG_FpuMode {
  public:
    // Use it as a named local around engine work. Objects may be nested: they are destroyed in
    // reverse order, and an inner one that finds the mode already set does nothing at its end.
    ENG_FpuMode();
    ~ENG_FpuMode();
    // Copying is forbidden because a copy would carry the same saved word and write it back a
    // second time, perhaps after the caller had set another mode.
    ENG_FpuMode(const ENG_FpuMode&) = delete;
    ENG_FpuMode& operator=(const ENG_FpuMode&) = delete;

  private:
    // The abstract form that _controlfp returns, not the unit's own layout. It has meaning only
    // while changed_ is true; when the fast test succeeds it stays 0 and must not be written back.
    unsigned saved_;
    bool changed_ = false; // the word was written and is restored
};

// The handle record and buffers at the block's sizes (defaults applied);
// null when any allocation fails (nothing stays allocated).
KR_Handle* KR_NewHandle(const KR_EngineParameter* engineParameter);
// Accepts null. It releases the buffers and the record but neither job nor context, so use it only
// on a record that holds none; a complete handle goes to KR_Finalize.
void KR_FreeHandle(KR_Handle* handle);

// The caller owns the returned handle and gives it back through KR_Finalize or KR_ErrorFinalize.
// Null means failure, with whatever had been built already released, so there is nothing to
// finalize. The engine parameter block is copied and not modified.
VAST_EXPORT KR_Handle* KR_Initialize(const KR_EngineParameter* engineParameter,
                                     const KR_OutputDescriptor* outputDescriptor,
                                     const KR_EdgeSinkParameter* edgeSinkParameter,
                                     const KR_ColorParameter* colorParameter,
                                     const KR_DebugFileName* debugFileName,
                                     const KR_ResourceLibraryName* resourceLibraryName);
// Returns 0 after the teardown, or -1 for null. The handle is invalid afterwards, and a second
// call with the same pointer would use freed memory.
VAST_EXPORT int32_t KR_Finalize(KR_Handle* handle);
// Runs the same teardown as KR_Finalize with the same results. Call one or the other for a handle,
// not both.
VAST_EXPORT int32_t KR_ErrorFinalize(KR_Handle* handle);
// Needs no handle, so it can be called before KR_Initialize. On success it returns 0, with the
// fixed value 0xFF0000 (16711680) in size1 and the renderer's figure in size2; on -1 both are left
// as they were.
VAST_EXPORT int32_t KR_GetMemSize(int32_t unused1, int32_t unused2, uint32_t* size1,
                                  uint32_t* size2);

VAST_EXPORT int32_t KR_StartJob(KR_Handle* handle, int32_t patternMode);
VAST_EXPORT int32_t KR_EndJob(KR_Handle* handle);
// This entry and the others from KR_StartJob to KR_SendJobTrailer act on the engine context; those
// from KR_SetPatternResolution on act on the imager job.
VAST_EXPORT int32_t KR_StartPage(KR_Handle* handle, const KR_PageInfo* pageInfo,
                                 const KR_OutputDescriptor* outputDescriptor,
                                 const KR_PageParameter* pageParameter);
VAST_EXPORT int32_t KR_EndPage(KR_Handle* handle, int32_t pageEndCode);
VAST_EXPORT int32_t KR_ShowPage(KR_Handle* handle);
VAST_EXPORT int32_t KR_SetAxis(KR_Handle* handle, float a, float b, float c, float d, float tx,
                               float ty);
VAST_EXPORT int32_t KR_SetColorParameter(KR_Handle* handle,
                                         const KR_ColorParameter* colorParameter);
VAST_EXPORT int32_t KR_SendJobHeader(KR_Handle* handle, const JOBTEXTBLOB* blob);
VAST_EXPORT int32_t KR_SendJobTrailer(KR_Handle* handle, const JOBTEXTBLOB* blob);

VAST_EXPORT int32_t KR_SetPatternResolution(KR_Handle* handle, int32_t resolution);
VAST_EXPORT int32_t KR_SetRasterSmoothingMode(KR_Handle* handle, int32_t mode, int32_t parameter);
VAST_EXPORT int32_t KR_SetLineWidth(KR_Handle* handle, float width);
VAST_EXPORT int32_t KR_SetLineCap(KR_Handle* handle, int32_t cap);
VAST_EXPORT int32_t KR_SetLineJoin(KR_Handle* handle, int32_t join);
VAST_EXPORT int32_t KR_SetMiterLimit(KR_Handle* handle, float limit);
// The count is a full 32-bit value here, but the line type is read as unsigned 16-bit.
VAST_EXPORT int32_t KR_SetLineType(KR_Handle* handle, int32_t line, float value, int32_t count,
                                   const float* values);
VAST_EXPORT int32_t KR_AdjustStroke(KR_Handle* handle, int32_t strokeMode);
VAST_EXPORT int32_t KR_SetFillMode(KR_Handle* handle, int32_t fillMode);
VAST_EXPORT int32_t KR_SetDrawMode(KR_Handle* handle, int32_t drawMethod);
VAST_EXPORT int32_t KR_SetRopMode(KR_Handle* handle, int32_t ropModeValue, int32_t rop);
// No length is passed with the colour data, so the array must hold as many bytes as the colour
// space calls for.
VAST_EXPORT int32_t KR_SetSolidColor(KR_Handle* handle, int32_t drawMethod, int32_t colorSpace,
                                     const uint8_t* data);
VAST_EXPORT int32_t KR_SetHatchPattern(KR_Handle* handle, const int32_t* startPoint,
                                       int32_t drawMethod, int32_t foregroundColorSpace,
                                       int32_t backgroundColorSpace, int32_t polarity,
                                       const uint8_t* foregroundColor,
                                       const uint8_t* backgroundColor, int32_t transparency,
                                       int32_t hatch);
// Keep width and height between 0 and 65535; larger or negative values wrap without an error from
// this layer, so 65537 is read as 1.
VAST_EXPORT int32_t KR_SetMaskPattern(KR_Handle* handle, const int32_t* startPoint,
                                      int32_t drawMethod, int32_t foregroundColorSpace,
                                      int32_t backgroundColorSpace, int32_t polarity,
                                      const uint8_t* foregroundColor,
                                      const uint8_t* backgroundColor, int32_t transparency,
                                      int32_t width, int32_t height, const uint8_t* pattern);
VAST_EXPORT int32_t KR_SetRasterPattern(KR_Handle* handle, const int32_t* startPoint,
                                        int32_t drawMethod, int32_t colorSpace, int32_t depth,
                                        int32_t width, int32_t height, int32_t order, int32_t size,
                                        const uint8_t* pattern);
VAST_EXPORT int32_t KR_SetGraphicsMode(KR_Handle* handle, int32_t fill, int32_t line);
VAST_EXPORT int32_t KR_InitClip(KR_Handle* handle);
VAST_EXPORT int32_t KR_SetRectangleClip(KR_Handle* handle, int32_t clipMode, const int32_t* point1,
                                        const int32_t* point2);
VAST_EXPORT int32_t KR_ClipPath(KR_Handle* handle, int32_t clipMode);
VAST_EXPORT int32_t KR_InitPath(KR_Handle* handle);
VAST_EXPORT int32_t KR_ClosePath(KR_Handle* handle);
VAST_EXPORT int32_t KR_MovePoint(KR_Handle* handle, float x, float y);
VAST_EXPORT int32_t KR_DrawPath(KR_Handle* handle);
// At most 65535 can be counted in one call, here and in KR_AddBezierPath. A caller with more has
// to split the path itself.
VAST_EXPORT int32_t KR_AddLinePath(KR_Handle* handle, int32_t count, const float* points);
VAST_EXPORT int32_t KR_AddBezierPath(KR_Handle* handle, int32_t count, const float* points);
VAST_EXPORT int32_t KR_AddRectanglePath(KR_Handle* handle, float x, float y);
VAST_EXPORT int32_t KR_AddRoundRectanglePath(KR_Handle* handle, float x1, float y1, float x2,
                                             float y2, float rx, float ry);
VAST_EXPORT int32_t KR_AddEllipseArcPath(KR_Handle* handle, float x, float y, float rx, float ry,
                                         float sangle, float eangle);
VAST_EXPORT int32_t KR_AddEllipseChordPath(KR_Handle* handle, float x, float y, float rx, float ry,
                                           float sangle, float eangle);
VAST_EXPORT int32_t KR_AddEllipsePiePath(KR_Handle* handle, float x, float y, float rx, float ry,
                                         float sangle, float eangle);
// Coordinates are 16-bit integers here and in KR_DrawScanline, whereas the path entries take
// floats.
VAST_EXPORT int32_t KR_DrawLine(KR_Handle* handle, int32_t count, const int16_t* points);
VAST_EXPORT int32_t KR_DrawScanline(KR_Handle* handle, int32_t count, const int16_t* points,
                                    const uint16_t* lengths);
VAST_EXPORT int32_t KR_DrawRectangle(KR_Handle* handle, float x1, float y1, float x2, float y2,
                                     int32_t mode);
VAST_EXPORT int32_t KR_DrawCircleArc(KR_Handle* handle, float x, float y, float r, float sangle,
                                     float eangle);
VAST_EXPORT int32_t KR_DrawCirclePie(KR_Handle* handle, float x, float y, float r, float sangle,
                                     float eangle);
VAST_EXPORT int32_t KR_DrawEllipseArc(KR_Handle* handle, float x, float y, float rx, float ry,
                                      float sangle, float eangle);
VAST_EXPORT int32_t KR_DrawEllipseChord(KR_Handle* handle, float x, float y, float rx, float ry,
                                        float sangle, float eangle);
VAST_EXPORT int32_t KR_DrawEllipsePie(KR_Handle* handle, float x, float y, float rx, float ry,
                                      float sangle, float eangle);
// The count is read at full width, so the 65535 limit of KR_AddBezierPath does not come from this
// entry.
VAST_EXPORT int32_t KR_DrawBezier(KR_Handle* handle, int32_t count, float x, float y,
                                  const float* points);
VAST_EXPORT int32_t KR_DrawRoundRectangle(KR_Handle* handle, float x1, float y1, float x2, float y2,
                                          float rx, float ry);
VAST_EXPORT int32_t KR_DrawImageMask(KR_Handle* handle, float x, float y, float a, float b, float c,
                                     float d, float tx, float ty, int32_t width, int32_t height,
                                     int32_t polarity, uint32_t dataSize, const void* maskData);
// Width, height and palette entries are read as unsigned 16-bit values; colour space, colour
// depth, order, data depth and compression method as signed 16-bit ones. The three byte sizes are
// full 32-bit values. The pointers and the file name are passed on untested.
VAST_EXPORT int32_t KR_DrawImage(KR_Handle* handle, float x, float y, float a, float b, float c,
                                 float d, float tx, float ty, int32_t width, int32_t height,
                                 int32_t mask, int32_t polarity, uint32_t maskSize, int32_t image,
                                 int32_t colorSpace, int32_t colorDepth, int32_t paletteEntries,
                                 uint32_t paletteByteSize, const void* paletteData, int32_t order,
                                 int32_t imageDataDepth, int32_t compressionMethod,
                                 uint32_t imageSize, const void* maskData, const void* imageData,
                                 const char* dataFileName);
VAST_EXPORT int32_t KR_DrawFont(KR_Handle* handle, const int32_t* point, void* glyph);
// The face name size must fit in a byte, so 255 is the most that can be passed. The five values
// from height to weight keep their sign and full width; the flags and options that follow are read
// as bytes.
VAST_EXPORT int32_t KR_SetLogFont(KR_Handle* handle, int32_t height, int32_t width,
                                  int32_t escapement, int32_t orientation, int32_t weight,
                                  int32_t italic, int32_t underline, int32_t strikeOut,
                                  int32_t charSet, int32_t outPrecision, int32_t clipPrecision,
                                  int32_t quality, int32_t pitchAndFamily, int32_t lfFaceNameSize,
                                  const uint8_t* lfFaceName, int32_t option1, int32_t option2,
                                  uint8_t* result);
// Pitch length, code size, wordValue and value are read as unsigned 16-bit numbers, pitchMode and
// byteValue as bytes, and the two background settings as signed 16-bit numbers.
VAST_EXPORT int32_t KR_DrawCodeFont(KR_Handle* handle, float x, float y, int32_t pitchMode,
                                    int32_t pitchLength, const void* pitchData, int32_t codeSize,
                                    const void* codes, int32_t byteValue, int32_t wordValue,
                                    int32_t bkTransparency, int32_t bkColorSpace,
                                    const uint8_t* bkColor, int32_t value, float r0, float r1,
                                    float r2, float r3);
VAST_EXPORT int32_t KR_DrawDataFont(KR_Handle* handle, float x, float y, int32_t value,
                                    const void* data);
VAST_EXPORT int32_t KR_StartFontRegister(KR_Handle* handle);
VAST_EXPORT int32_t KR_EndFontRegister(KR_Handle* handle);
// Both pointers are for the caller to provide, and this layer checks neither.
VAST_EXPORT int32_t KR_GetFontRegister(KR_Handle* handle, void* dataAddress, int32_t* numOfChar);

// Not exported; nothing calls them.
extern "C" {
// C linkage gives these names no parameter types, so they cannot be overloaded, and a mismatch
// between a declaration elsewhere and the definition would not show up at link time.
int32_t KR_SetMaskSmoothingMode(KR_Handle* handle, int32_t mode, int32_t parameter);
// The region count is read as unsigned 16-bit, so 65536 would be taken as 0.
int32_t KR_SetClipRegion(KR_Handle* handle, int32_t clipMode, int32_t num, const float* data);
int32_t KR_OffsetClip(KR_Handle* handle, float dx, float dy);
int32_t KR_SaveClip(KR_Handle* handle);
int32_t KR_RestoreClip(KR_Handle* handle);
// The five arrays are not const, so pass copies if their contents are needed afterwards.
int32_t KR_DrawRectangleSet(KR_Handle* handle, int32_t nrect, int32_t blocks, float value,
                            uint16_t* lines, uint16_t* columns, float* height, float* x,
                            float* width);
}
