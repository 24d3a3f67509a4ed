// Logical fonts of GDI: the LOGFONTW record that describes a font by its
// metrics and face name. Records of this kind are stored byte for byte (the
// stamp font in the registry and in devmode items), so its layout is fixed.
#pragma once

#include "win32/base.h"
#include "win32/gdi.h"

#define LF_FACESIZE   32

#define FW_DONTCARE   0
#define FW_NORMAL     400
#define FW_BOLD       700

#define PROOF_QUALITY 2

typedef struct tagLOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;

static_assert(sizeof(LOGFONTW) == 92);
static_assert(offsetof(LOGFONTW, lfWeight) == 16);
static_assert(offsetof(LOGFONTW, lfItalic) == 20);
static_assert(offsetof(LOGFONTW, lfCharSet) == 23);
static_assert(offsetof(LOGFONTW, lfQuality) == 26);
static_assert(offsetof(LOGFONTW, lfPitchAndFamily) == 27);
static_assert(offsetof(LOGFONTW, lfFaceName) == 28);

// --- Creating fonts and reading their metrics and glyphs ---------------------------------
//
// Fonts are GDI objects of the device context stand-in (win32/gdi.h). A face
// is chosen by fontconfig from the face name, weight, italic flag and pitch;
// FreeType reads it. The faces of Windows' dialogs are drawn with stand-ins:
// "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma" and "MS Sans Serif" with DejaVu
// Sans, "MS UI Gothic" with IPA Gothic. Heights follow GDI: a negative lfHeight asks for that
// character (em) height in pixels, a positive one for that cell height
// (ascent plus descent), 0 for a 16-pixel cell; a non-zero lfWidth asks for
// that average character width. The character set, escapement and
// orientation are kept; text output honours the escapement. The A functions
// read text through code page 932 for a SHIFTJIS_CHARSET font and through
// the process ANSI code page otherwise.

#define ANSI_CHARSET     0
#define DEFAULT_CHARSET  1
#define SYMBOL_CHARSET   2
#define SHIFTJIS_CHARSET 128
#define OEM_CHARSET      255

#define DEFAULT_PITCH  0
#define FIXED_PITCH    1
#define VARIABLE_PITCH 2
#define FF_DONTCARE    0x00
#define FF_ROMAN       0x10
#define FF_SWISS       0x20
#define FF_MODERN      0x30
#define FF_SCRIPT      0x40
#define FF_DECORATIVE  0x50

typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

static_assert(sizeof(LOGFONTA) == 60);
static_assert(offsetof(LOGFONTA, lfFaceName) == 28);

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

static_assert(sizeof(TEXTMETRICA) == 56);
static_assert(offsetof(TEXTMETRICA, tmCharSet) == 52);

typedef struct tagPANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
} PANOSE;

// The four name fields hold byte offsets from the start of the record to
// zero-terminated names (in the ANSI code page) that follow it in the
// caller's buffer, as Windows fills them; they are not addresses.
typedef struct _OUTLINETEXTMETRICA {
    UINT otmSize;
    TEXTMETRICA otmTextMetrics;
    BYTE otmFiller;
    PANOSE otmPanoseNumber;
    UINT otmfsSelection;
    UINT otmfsType;
    int otmsCharSlopeRise;
    int otmsCharSlopeRun;
    int otmItalicAngle;
    UINT otmEMSquare;
    int otmAscent;
    int otmDescent;
    UINT otmLineGap;
    UINT otmsCapEmHeight;
    UINT otmsXHeight;
    RECT otmrcFontBox;
    int otmMacAscent;
    int otmMacDescent;
    UINT otmMacLineGap;
    UINT otmusMinimumPPEM;
    POINT otmptSubscriptSize;
    POINT otmptSubscriptOffset;
    POINT otmptSuperscriptSize;
    POINT otmptSuperscriptOffset;
    UINT otmsStrikeoutSize;
    int otmsStrikeoutPosition;
    int otmsUnderscoreSize;
    int otmsUnderscorePosition;
    PSTR otmpFamilyName;
    PSTR otmpFaceName;
    PSTR otmpStyleName;
    PSTR otmpFullName;
} OUTLINETEXTMETRICA, *POUTLINETEXTMETRICA, *LPOUTLINETEXTMETRICA;

static_assert(offsetof(OUTLINETEXTMETRICA, otmTextMetrics) == 4);
static_assert(offsetof(OUTLINETEXTMETRICA, otmfsSelection) == 72);
static_assert(offsetof(OUTLINETEXTMETRICA, otmsUnderscorePosition) == 192);

typedef struct _FIXED {
    WORD fract;
    short value;
} FIXED;

typedef struct _MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
} MAT2, *LPMAT2;

typedef struct _GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

typedef struct tagPOINTFX {
    FIXED x;
    FIXED y;
} POINTFX;

typedef struct tagTTPOLYGONHEADER {
    DWORD cb; // bytes of the header and its curve records
    DWORD dwType;
    POINTFX pfxStart;
} TTPOLYGONHEADER, *LPTTPOLYGONHEADER;

typedef struct tagTTPOLYCURVE {
    WORD wType;
    WORD cpfx;
    POINTFX apfx[1];
} TTPOLYCURVE, *LPTTPOLYCURVE;

static_assert(sizeof(FIXED) == 4 && sizeof(MAT2) == 16 && sizeof(GLYPHMETRICS) == 20);
static_assert(sizeof(TTPOLYGONHEADER) == 16 && sizeof(TTPOLYCURVE) == 12);

#define TT_POLYGON_TYPE  24
#define TT_PRIM_LINE     1
#define TT_PRIM_QSPLINE  2
#define TT_PRIM_CSPLINE  3

#define GGO_METRICS      0
#define GGO_BITMAP       1
#define GGO_NATIVE       2
#define GGO_BEZIER       3
#define GGO_GLYPH_INDEX  0x0080

// Null (ERROR_INVALID_PARAMETER) when the record is missing or no face can
// be found.
VAST_EXPORT HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
VAST_EXPORT HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
// Metrics of the font selected into the device context.
VAST_EXPORT BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// The bytes the record and its names need (0 for a device context without a
// font); with a buffer of at least that size it is filled.
VAST_EXPORT UINT WINAPI GetOutlineTextMetricsA(HDC hdc, UINT cjCopy, LPOUTLINETEXTMETRICA potm);
typedef SIZE* LPSIZE;

VAST_EXPORT BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
VAST_EXPORT BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
// GGO_NATIVE: TTPOLYGONHEADER and TTPOLYCURVE records (16.16 points, y up,
// from the glyph origin) of the glyph's TrueType outline under `lpmat2`;
// GGO_BITMAP: 1-bit rows, each padded to 4 bytes, top row first. Without a
// buffer (or with cjBuffer 0) the size is returned; GDI_ERROR on failure or
// when the buffer is too small. A DBCS character of the A form is its lead
// byte in bits 8-15 and its trail byte in bits 0-7.
VAST_EXPORT DWORD WINAPI GetGlyphOutlineA(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                                          DWORD cjBuffer, LPVOID pvBuffer, const MAT2* lpmat2);
VAST_EXPORT DWORD WINAPI GetGlyphOutlineW(HDC hdc, UINT uChar, UINT fuFormat, LPGLYPHMETRICS lpgm,
                                          DWORD cjBuffer, LPVOID pvBuffer, const MAT2* lpmat2);
// Draws the text with the selected font in the text colour into the bitmap
// selected into a memory device context, at the reference point the text
// alignment names (win32/gdi.h; TA_LEFT | TA_TOP: the top-left of the first
// character cell), on the cells' background colour in OPAQUE mode, each
// character one rounded advance after the other. Text turned by the font's
// escapement starts at the cell's top-left and draws no background.
VAST_EXPORT BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
VAST_EXPORT BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);

// TextOutW that moves each tab character's following text to the next tab
// stop: with no stops (0, null) every 8 average character widths of the
// selected font; with one, every that many logical units; with more, at
// each of them (increasing, measured from `nTabOrigin`), and past the last
// every 8 average character widths again. A negative stop stands for its
// positive value (right-aligned stops are not drawn right-aligned). The
// answer is the drawn width in the low word and the font's height in the
// high word; 0 on failure.
VAST_EXPORT LONG WINAPI TabbedTextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int chCount,
                                       int nTabPositions, const INT* lpnTabStopPositions,
                                       int nTabOrigin);

#define ETO_OPAQUE  0x0002u
#define ETO_CLIPPED 0x0004u
// TextOutW with, on a printer DC, a rectangle painted in the background
// colour (ETO_OPAQUE) or clipping the text (ETO_CLIPPED) and each
// character's advance (lpDx); other DCs take plain text only
// (ERROR_NOT_SUPPORTED for options or advances).
VAST_EXPORT BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect,
                                    LPCWSTR lpString, UINT c, const INT* lpDx);

// --- Font families and character sets -------------------------------------------------

typedef struct tagTEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
static_assert(sizeof(TEXTMETRICW) == 60);
// Metrics of the font selected into the device context, its characters
// wide.
VAST_EXPORT BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);

#define RASTER_FONTTYPE   0x0001
#define DEVICE_FONTTYPE   0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);
// Without a family name: one call per font family the system has (the
// families fontconfig knows, each with the metrics of a 16-pixel font and
// TRUETYPE_FONTTYPE for TrueType and OpenType faces); with one, one call
// per face of that family. Stops when the callback answers 0 and returns
// its last answer (1 when nothing was enumerated).
VAST_EXPORT int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc,
                                         LPARAM lParam);

typedef struct tagFONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
} FONTSIGNATURE;
typedef struct tagCHARSETINFO {
    UINT ciCharset;
    UINT ciACP;
    FONTSIGNATURE fs;
} CHARSETINFO, *LPCHARSETINFO;

#define TCI_SRCCHARSET  1
#define TCI_SRCCODEPAGE 2
#define TCI_SRCFONTSIG  3

// Character set, ANSI code page and code-page bit of one another, looked
// up from the character set (TCI_SRCCHARSET: lpSrc carries the value
// itself), the code page (TCI_SRCCODEPAGE, likewise) or a code-page
// bitfield (TCI_SRCFONTSIG: lpSrc points at it). FALSE when unknown.
VAST_EXPORT BOOL WINAPI TranslateCharsetInfo(DWORD* lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags);
