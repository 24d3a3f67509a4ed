// Fonts of the device: the default font of DEVINFO and the process-wide
// glyph sets that the font queries answer with.
#pragma once

#include "win32.h"

struct _PDEV;

// The width reader of a device font's metrics blob: positions count from
// byte 6 of the blob; a read at or beyond the limit yields 0.
typedef struct _FNTWIDTHREADER {
    const BYTE* base;
    DWORD limit;
    DWORD position;
    BYTE first;
    BYTE last;
    DWORD extentPos;    // 0: no extent table
    DWORD extensionPos; // 0: no double-byte extension
    DWORD tablePos[3];  // tables A, B and C of the extension (0: none)
    WORD tableCount[3];
} FNTWIDTHREADER;

// A device-font record, one block on the PDEV's heap: this header with the
// width table, then the IFIMETRICS (with its names, a FONTSIM and three
// FONTDIFFs), the kerning pairs with a zero terminator, and the blob copy.
// Positions count from the start of the record.
typedef struct _DEVFONT {
    DWORD version; // 0x10000
    DWORD size;
    DWORD ifiPos;
    DWORD kernCount;
    DWORD kernPos; // 0 without pairs
    DWORD blobSize;
    DWORD blobPos;
    DWORD readerValid;
    FNTWIDTHREADER reader;
    WORD widths[256]; // advance widths in the blob's units
} DEVFONT;

// The device-font records of the data file's font records, on the PDEV:
// TRUE when built (also when none is exposed), FALSE when the file has no
// font record, a record cannot be read or its metrics are unsound.
BOOL fnt_BuildDeviceFontList(struct _PDEV* pdev);
void fnt_FreeDeviceFonts(struct _PDEV* pdev);
// One device-font record from a metrics blob (on `heap`); null when the
// blob's offsets or counts leave it, or no memory.
DEVFONT* fnt_BuildDeviceFont(HANDLE heap, const BYTE* blob, DWORD size);
// The system's TrueType family names: NUL-terminated wide strings ending
// with an empty one (GlobalFree); null on failure.
LPWSTR fnt_ListSystemFonts(void);

// Width reader over a blob copy; FALSE when the blob is too short.
BOOL fnt_OpenWidthReader(FNTWIDTHREADER* reader, const BYTE* blob, DWORD size);
// The 16-bit width of a character code, or -1.
LONG fnt_GetCharWidth(const FNTWIDTHREADER* reader, DWORD code);

// The workers of the font queries.
PIFIMETRICS fnt_QueryFont(struct _PDEV* pdev, ULONG_PTR file, ULONG face, ULONG_PTR* id);
PVOID fnt_QueryFontTree(struct _PDEV* pdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id);
LONG fnt_QueryFontData(struct _PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph,
                       GLYPHDATA* data, PVOID buffer, ULONG size);
BOOL fnt_QueryAdvanceWidths(struct _PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs,
                            PVOID widths, ULONG count);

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
// The Shift-JIS set of character set 128 fonts, read once from the
// resource file; null when it is missing or unsound.
const FD_GLYPHSET* fnt_GetDbcsGlyphSet(void);
// Rebuilds a glyph-set resource (the 32-bit layout: header, runs of u16
// first character, u16 count and a 32-bit word, then the handles of all
// runs) into `out` (`room` bytes) in this build's layout, its run pointers
// into the copy; FALSE when the resource or its runs exceed the resource,
// the 63,928-byte resource area or `room`.
BOOL fnt_RebuildGlyphSet(const BYTE* resource, ULONG size, BYTE* out, size_t room);
