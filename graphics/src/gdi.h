// The GDI translation: paths, clips and brushes of GDI's drawing calls
// turned into engine commands through the drawing state (dst.h), and the
// page's distinct-colour set.
#pragma once

#include "pdev.h"
#include "win32.h"

// Path kinds of the three path calls, also the engine's draw modes.
#define GDI_STROKE          1
#define GDI_FILL            2
#define GDI_STROKE_AND_FILL 3

// Path classes.
#define GDI_PATH_ELLIPSE   1
#define GDI_PATH_RECTANGLE 2
#define GDI_PATH_GENERAL   3

// The worker of DrvStrokePath, DrvFillPath and DrvStrokeAndFillPath: 1
// drawn, 0 a translation step failed (GDI breaks the path down itself), -1
// (DDI_ERROR) for an invalid PDEV, a failed job or a page that cannot start.
LONG gdi_DrawPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                  BRUSHOBJ* strokeBrush, LINEATTRS* line, BRUSHOBJ* fillBrush, POINTL* origin,
                  MIX mix, FLONG fillOptions, DWORD kind);
// Sends a path from a PATHOBJ, or (path null) from `count` sub-path
// records; *drawn becomes 1 once points were added. 1 success, 0 failure.
int gdi_BuildEnginePath(struct _DRAWSTATE* state, PATHOBJ* path, const PATHDATA* records,
                        DWORD count, DWORD* drawn);
int gdi_ClassifyPath(PATHOBJ* path, XFORMOBJ* xform, LINEATTRS* line, DWORD kind);
int gdi_SetLineAttributes(PDEV* pdev, LINEATTRS* line);
int gdi_SetPathAttributes(PDEV* pdev, BRUSHOBJ* strokeBrush, BRUSHOBJ* fillBrush, LINEATTRS* line,
                          POINTL* origin, MIX mix, FLONG fillOptions, DWORD kind);
// Puts T x A on the page axis (A the saved axis); 0 or -1.
int gdi_ApplyLineTransform(PDEV* pdev, const float axis[6], XFORMOBJ* xform);

// --- Clipping

// A clip kept with drawing emitted later.
typedef struct _SAVEDCLIP {
    RECTL bounds;
    CLIPOBJ clip; // the first 24 bytes of GDI's clip
    PATHDATA* path; // DC_COMPLEX: sub-path array (GlobalAlloc)
    DWORD pathSize;
    DWORD pathCount;
} SAVEDCLIP;

// Results of gdi_CopyClipPath.
#define GDI_COPY_EMPTY   0
#define GDI_COPY_NOMEM   3
#define GDI_COPY_DONE    4

void gdi_ResetClipState(PDEV* pdev);
// Makes the engine clip right for a drawing of the given pixel bounds: 1,
// or 0 when the engine refused a clip or the clip is of an unknown kind.
int gdi_SetClip(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);
int gdi_ApplyClip(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, const SAVEDCLIP* saved);
int gdi_SaveClip(SAVEDCLIP* out, CLIPOBJ* clip, const RECTL* bounds);
void gdi_FreeSavedClip(SAVEDCLIP* saved);
int gdi_CopyClipPath(PATHOBJ* path, PATHDATA** array, DWORD* size, DWORD* count);

// --- Brushes

// The realised brush's header; pattern rows follow it, 8 unused bytes and
// the palette after them.
typedef struct _GDIBRUSH {
    LONG width;
    LONG height;
    DWORD format; // 1 one bit, 2 four bits, 3 eight bits, 5 24 bits
    DWORD flags;  // the pattern's fjBitmap with BMF_TOPDOWN
    DWORD paletteCount;
    DWORD paletteOffset; // from the start of the record: pattern size + 36
    DWORD hatch;         // below 6 a hatch
} GDIBRUSH;
static_assert(sizeof(GDIBRUSH) == 28);
#define GDI_BRUSH_HEADER 36 // header and the 8 unused bytes

WORD gdi_MixToRop4(MIX mix);
MIX gdi_Rop4ToMix(ROP4 rop);
BOOL gdi_RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                      XLATEOBJ* xlate, ULONG hatch);
// Sends the brush for a target (DST_TARGET_*): 1, or 0 on failure.
int gdi_SetBrush(PDEV* pdev, BYTE target, POINTL* origin, BRUSHOBJ* brush, const ROP4* rop);
// Analyses and converts `count` pixels (three bytes each) of a graphics
// colour into `out` (three bytes per pixel): the colour space
// (DST_SPACE_RGB or DST_SPACE_GREY), or -1.
int gdi_MatchColors(PDEV* pdev, const BYTE* pixels, DWORD width, DWORD rows, BYTE* out);

// --- The page's distinct colours

int gdi_AddColor(COLORSET* set, DWORD color);
int gdi_CollectColors(COLORSET* set, const COLORSET* other);
int gdi_ScanRows(COLORSET* set, const BYTE* data, DWORD width, DWORD rows, DWORD bits,
                 DWORD colorFlag, const BYTE* palette);
// Sets the set up for a page: capacity at most 15; detection off leaves it
// not collecting.
void gdi_SetupColorSet(COLORSET* set, BOOL collect, WORD capacity, DWORD mode);

