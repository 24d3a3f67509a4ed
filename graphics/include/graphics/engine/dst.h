// The drawing state: every engine command of the GDI translation and the
// job engine passes through these operations. They remember the attributes
// last sent (ATTRCACHE) and send an attribute again only when it changes;
// they pick the integer form of a command whenever every operand fits it
// exactly and the real form otherwise; and they turn GDI's 28.4 fixed-point
// device coordinates (FIX) into pixels. What is sent goes to the
// record-or-call dispatch (cmd.h).
//
// Every operation returns 0 (also when the cache already held the value)
// or -1 when the dispatch failed; a failed setter leaves the cache as it
// was, so the next call sends again.
#pragma once

#include "graphics/engine/eng.h"
#include "win32.h"

struct _JOBSTREAM;
struct _PDEV;
struct _JOBID;

// Colour spaces of the setters' colour bytes.
#define DST_SPACE_GREY 3 // one byte g, packed as g * 0x010101
#define DST_SPACE_RGB  4 // three bytes c0 c1 c2, packed as c0 << 16 | c1 << 8 | c2

// Targets of colours and patterns.
#define DST_TARGET_STROKE 1
#define DST_TARGET_FILL   2
#define DST_TARGET_BOTH   3

#define DST_LINETYPE_USER    6
#define DST_LINETYPE_UNKNOWN 255

typedef struct _ATTRCACHE {
    DWORD enabled;
    float axis[6];
    float lineWidth;
    LONG lineJoin;
    LONG lineCap;
    float miterLimit;
    LONG strokeAdjust;
    WORD fillMode;
    WORD drawMode;
    WORD ropKind;
    DWORD ropValue;
    BYTE colorTarget;
    BYTE colorSpace;
    DWORD colorValue;
    BYTE lineType;
    LONG patternX;
    LONG patternY;
    BYTE patternTarget;
    BYTE patternSpace;
    BYTE patternDepth;
    WORD patternWidth;
    WORD patternHeight;
    BYTE patternPlanes;
    DWORD patternSize;
    BYTE* patternData; // owned copy; null when no raster pattern is cached
    BYTE backTarget;
    BYTE backSpace;
    BYTE backMode; // 1 opaque, 2 transparent
    DWORD backValue;
    LONG graphicsMode[2];
    WORD patternResolution[2]; // kind 1, any other kind
} ATTRCACHE;

typedef struct _DRAWSTATE {
    DWORD composition; // poster, booklet, reverse order or manual duplex
    ATTRCACHE* cache;  // null: every attribute is sent
    struct _JOBSTREAM* stream;
    DWORD osClass; // 1 Windows 4 or older, 2 Windows 2000, 3 later
    DWORD tableValue;
    DWORD outputMode;
} DRAWSTATE;

// A new state for the PDEV's job stream; null for a null PDEV, a value of
// 0, or when the record or the version query fails. A cache that cannot be
// allocated leaves the state without one.
DRAWSTATE* dst_Create(struct _PDEV* pdev, DWORD value);
void dst_Destroy(DRAWSTATE* state);
void dst_SetOutputMode(DRAWSTATE* state, DWORD first, DWORD composition);
// The previous enabled flag.
DWORD dst_EnableCache(DRAWSTATE* state, DWORD enabled);
void dst_ResetCache(DRAWSTATE* state);
void dst_ResetPatternResolution(DRAWSTATE* state);
void dst_CacheAxis(DRAWSTATE* state, const float axis[6]);
void dst_GetAxis(const DRAWSTATE* state, float axis[6]);
void dst_GetRopMode(const DRAWSTATE* state, WORD* kind, DWORD* value);

// Cached attributes.
int dst_SetAxis(DRAWSTATE* state, const float axis[6]);
int dst_SetLineWidth(DRAWSTATE* state, float width);
int dst_SetMiterLimit(DRAWSTATE* state, float limit);
int dst_SetLineCap(DRAWSTATE* state, BYTE cap);
int dst_SetLineJoin(DRAWSTATE* state, BYTE join);
// A style; style 6 carries an offset and dash lengths and is always sent.
int dst_SetLineType(DRAWSTATE* state, BYTE type, float offset, DWORD count, const float* dashes);
int dst_SetLineTypeLong(DRAWSTATE* state, BYTE type, LONG offset, DWORD count,
                        const LONG* dashes);
int dst_AdjustStroke(DRAWSTATE* state, BYTE on);
int dst_SetFillMode(DRAWSTATE* state, BYTE mode);
int dst_SetDrawMode(DRAWSTATE* state, BYTE mode);
int dst_SetRopMode(DRAWSTATE* state, BYTE kind, DWORD rop);
int dst_SetSolidColor(DRAWSTATE* state, BYTE target, BYTE space, const BYTE* color);
int dst_SetRasterPattern(DRAWSTATE* state, LONG x, LONG y, BYTE target, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE planes, DWORD size, const BYTE* data);
int dst_SetPatternBackground(DRAWSTATE* state, BYTE target, BYTE space, BYTE mode,
                             const BYTE* color);
int dst_SetGraphicsMode(DRAWSTATE* state, BYTE fill, BYTE line);
int dst_SetPatternResolution(DRAWSTATE* state, BYTE kind, WORD resolution);

// Patterns, always sent.
int dst_SetHatchPattern(DRAWSTATE* state, LONG x, LONG y, BYTE target, BYTE space, BYTE hatch,
                        const BYTE* color);
int dst_SetMaskPattern(DRAWSTATE* state, LONG x, LONG y, BYTE target, BYTE space,
                       const BYTE* color, WORD width, WORD height, const BYTE* bits);
// An 8 x 8 dot screen in the packed colour on a transparent background.
int dst_SetScreenBrush(DRAWSTATE* state, BYTE target, DWORD packed);

// Clip, path and drawing.
int dst_InitClip(DRAWSTATE* state);
int dst_SetRectangleClip(DRAWSTATE* state, LONG left, LONG top, LONG right, LONG bottom);
int dst_ClipPath(DRAWSTATE* state);
int dst_InitPath(DRAWSTATE* state);
int dst_MovePoint(DRAWSTATE* state, LONG x, LONG y); // FIX
// count FIX points (x, y pairs); more than 65,535 go in consecutive pieces.
int dst_AddLinePath(DRAWSTATE* state, DWORD count, const LONG* points);
// count curves of three FIX points each.
int dst_AddBezierPath(DRAWSTATE* state, DWORD count, const LONG* points);
int dst_ClosePath(DRAWSTATE* state);
int dst_DrawPath(DRAWSTATE* state);
int dst_DrawRectangle(DRAWSTATE* state, LONG left, LONG top, LONG right, LONG bottom);
int dst_DrawRectangleFix(DRAWSTATE* state, LONG left, LONG top, LONG right, LONG bottom);
int dst_DrawEllipseArc(DRAWSTATE* state, const float v[6]);
int dst_DrawImage(DRAWSTATE* state, const ENGIMAGEHEADER* header);
int dst_DrawImageMask(DRAWSTATE* state, const ENGMASKHEADER* header);
int dst_SendImageData(DRAWSTATE* state, const void* data, DWORD length);
int dst_DrawDataFont(DRAWSTATE* state, float x, float y, DWORD code, const BYTE* glyph);

// Job and page.
int dst_StartJob(DRAWSTATE* state, BYTE a, BYTE b, BYTE c, WORD smoothing, WORD parameter);
int dst_EndJob(DRAWSTATE* state);
int dst_StartPage(DRAWSTATE* state, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock);
int dst_EndPage(DRAWSTATE* state);
int dst_ShowPage(DRAWSTATE* state);
int dst_SendJobText(DRAWSTATE* state, BOOL header, const void* blob, DWORD length);
int dst_DiscardData(DRAWSTATE* state, DWORD length, const void* data);

// Stores the spooler's job id and clears the session word: 0.
int gdi_StoreJobId(struct _JOBID* record, DWORD unused, DWORD jobId);
