// The engine call layer: each function takes the job stream, turns the
// library's values into the engine's arguments (integers and 28.4 fixed
// point to floats, packed colours to byte strings) and calls the bound
// export with the engine handle. Results are the engine's (0 or -1), or -1
// when the stream has no bound, initialised engine or a check or temporary
// allocation of the layer fails.
//
// A packed colour holds three channels: the first in bits 16-23, the
// second in bits 8-15, the third in bits 0-7 (a grey level in bits 0-7).
// Colour space 4 sends the three bytes, colour space 3 the grey byte; any
// other colour space is refused.
//
// Images and image masks are deferred: the header comes first, the data
// follows in pieces (eng_SendImageData), and the engine is called once the
// announced size is complete.
#pragma once

#include "graphics/engine/eng.h"

struct _JOBSTREAM;
typedef struct _JOBSTREAM JOBSTREAM;

#define ENG_SPACE_GREY 3
#define ENG_SPACE_RGB  4

// The colour bytes of a packed colour: the count (1 or 3), 0 for another
// colour space.
int eng_ColorBytes(BYTE space, DWORD packed, BYTE bytes[3]);

int eng_SetAxis(JOBSTREAM* s, const float axis[6]);
int eng_SetRectangleClip(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1);
int eng_ClipPath(JOBSTREAM* s);
int eng_InitClip(JOBSTREAM* s);
int eng_SetLineWidth(JOBSTREAM* s, float width);
int eng_SetLineWidthInt(JOBSTREAM* s, LONG width);
int eng_SetLineCap(JOBSTREAM* s, BYTE cap);
int eng_SetLineJoin(JOBSTREAM* s, BYTE join);
int eng_SetMiterLimit(JOBSTREAM* s, float limit);
int eng_SetMiterLimitInt(JOBSTREAM* s, LONG limit);
// A style alone (count 0) or a dash pattern.
int eng_SetLineType(JOBSTREAM* s, BYTE style, float unit, DWORD count, const float* dashes);
int eng_SetLineTypeInt(JOBSTREAM* s, BYTE style, SHORT unit, DWORD count, const SHORT* dashes);
int eng_AdjustStroke(JOBSTREAM* s, BYTE on);
int eng_SetFillMode(JOBSTREAM* s, BYTE mode);
int eng_SetDrawMode(JOBSTREAM* s, BYTE mode);
int eng_SetRopMode(JOBSTREAM* s, BYTE mode, DWORD code);
int eng_SetSolidColor(JOBSTREAM* s, BYTE target, BYTE space, DWORD packed);
// The hatch byte holds the polarity in its high nibble and the style in
// its low nibble.
int eng_SetHatchPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE foreSpace,
                        BYTE backSpace, BYTE hatch, DWORD fore, DWORD back, BYTE transparency);
// Background space, colour and transparency come from the pattern
// background state.
int eng_SetMaskPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE foreSpace, BYTE polarity,
                       DWORD fore, WORD width, WORD height, const BYTE* bits);
int eng_SetRasterPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE order, DWORD size, const BYTE* pattern);
int eng_SetGraphicsMode(JOBSTREAM* s, BYTE fill, BYTE line);
int eng_InitPath(JOBSTREAM* s);
int eng_ClosePath(JOBSTREAM* s);
int eng_DrawPath(JOBSTREAM* s);
int eng_MovePoint(JOBSTREAM* s, float x, float y);
int eng_AddLinePath(JOBSTREAM* s, DWORD count, const float* points);
int eng_AddLinePathInt(JOBSTREAM* s, DWORD count, const SHORT* points);
int eng_AddRectanglePath(JOBSTREAM* s, float x, float y);
int eng_AddEllipseArcPath(JOBSTREAM* s, const float v[6]);
int eng_AddEllipseChordPath(JOBSTREAM* s, const float v[6]);
int eng_AddEllipsePiePath(JOBSTREAM* s, const float v[6]);
int eng_AddRoundRectanglePath(JOBSTREAM* s, const float v[6]);
// count curves of three points each.
int eng_AddBezierPath(JOBSTREAM* s, DWORD count, const float* points);
int eng_AddBezierPathFix(JOBSTREAM* s, DWORD count, const LONG* points);
int eng_DrawLine(JOBSTREAM* s, DWORD count, const int16_t* points);
int eng_DrawRectangle(JOBSTREAM* s, float x0, float y0, float x1, float y1);
int eng_DrawCircleArc(JOBSTREAM* s, const float v[5]);
int eng_DrawCirclePie(JOBSTREAM* s, const float v[5]);
int eng_DrawEllipseArc(JOBSTREAM* s, const float v[6]);
int eng_DrawEllipseChord(JOBSTREAM* s, const float v[6]);
int eng_DrawEllipsePie(JOBSTREAM* s, const float v[6]);
int eng_DrawRoundRectangle(JOBSTREAM* s, const float v[6]);
int eng_DrawBezier(JOBSTREAM* s, DWORD count, float x, float y, const float* points);
// Deferred mask and image (the header's palette is copied).
int eng_DrawImageMask(JOBSTREAM* s, const ENGMASKHEADER* header);
int eng_DrawImage(JOBSTREAM* s, const ENGIMAGEHEADER* header);
int eng_SendImageData(JOBSTREAM* s, const void* bytes, DWORD length);
int eng_DrawDataFont(JOBSTREAM* s, float x, float y, DWORD code, const void* glyph);
int eng_StartJob(JOBSTREAM* s, BYTE patternMode, WORD smoothing, WORD parameter);
int eng_EndJob(JOBSTREAM* s);
int eng_StartPage(JOBSTREAM* s, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock);
int eng_EndPage(JOBSTREAM* s);
int eng_ShowPage(JOBSTREAM* s);
int eng_SetPatternResolution(JOBSTREAM* s, WORD resolution);
int eng_SetColorParameter(JOBSTREAM* s, const BYTE* block);
int eng_SendJobText(JOBSTREAM* s, const void* blob, BOOL header);
int eng_SetRasterSmoothingMode(JOBSTREAM* s, WORD mode, WORD parameter);

// Keeps the background of the next mask or hatch pattern: colour space,
// transparency 2 when the flag is 1 (else 1), packed colour. 0.
int cmd_SetPatternBackground(JOBSTREAM* s, BYTE space, BYTE transparent, DWORD packed);
