// Fonts of the device: the default font of DEVINFO and the process-wide
// glyph sets that the font queries answer with.
#pragma once

#include "win32.h"

struct _PDEV;

// The DEVINFO's default font: its height from the horizontal resolution,
// the rest cleared (the precision and quality bytes are left as they are).
// TRUE.
BOOL fnt_SetDefaultFont(struct _PDEV* pdev, DEVINFO* devInfo);

// The glyph-set lock and the computed set of the ANSI code page's 256
// codes, made when the driver is enabled: TRUE when the set was computed.
BOOL fnt_InitGlyphSets(void);
void fnt_FreeGlyphSets(void);
// The computed set (null while there is none); read under the lock.
const FD_GLYPHSET* fnt_GetComputedGlyphSet(void);
