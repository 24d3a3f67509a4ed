// Text as glyph outlines: the worker of DrvTextOut and DrvGetGlyphMode and
// the glyph records handed to KR_DrawDataFont.
//
// Outline record (little-endian): type 1, emboldening, 0, italic; u32
// size; f32 em size in points; u16 points; u16 commands; the points as f32
// x, y in device pixels; the commands (1 move, 2 line, 4 cubic, 5 close,
// 6 end) two per byte, high four bits first; the size rounded up to 4.
// Bitmap record: type 2; u32 size; f32 x, y of the bitmap origin; u16
// rows; u16 width; u8 bytes per row; 1; the rows; fill bytes 0x11 to a
// multiple of 4.
#pragma once

#include "graphics/ddi/pdev.h"
#include "win32.h"

BOOL gdi_TextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                 RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                 MIX mix);
// FO_GLYPHBITS for every font.
ULONG gdi_GetGlyphMode(DHPDEV pdev, FONTOBJ* font);
// The font's em size in points; FALSE without metrics, transform or
// resolution.
BOOL gdi_FontScale(PDEV* pdev, FONTOBJ* font, float* points);
// The emboldening byte of a simulated-bold font; FALSE only when the em
// size cannot be found.
BOOL gdi_BoldAmount(PDEV* pdev, FONTOBJ* font, BYTE* amount);
// The smallest i with i * i >= a * a + b * b (|a| or |b| when the other is
// 0).
LONG gdi_Hypot(LONG a, LONG b);
// A glyph's outline record from its path (GlobalAlloc; the caller frees
// it). FALSE for a Bezier record whose count is not a multiple of 3, more
// than 65,535 points or commands, or no memory.
BOOL gdi_BuildOutlineRecord(PATHOBJ* path, BYTE embolden, BYTE italic, float em, BYTE** record);
// A bitmap record from a glyph's bits (GlobalAlloc); FALSE when it cannot
// be described (over 2,040 pixels wide) or no memory.
BOOL gdi_BuildBitmapRecord(const GLYPHBITS* bits, BYTE** record);
// The job's outline records, made by the first string drawn and freed
// with the job (null-safe).
void gdi_FreeGlyphCache(GLYPHCACHE* cache);
