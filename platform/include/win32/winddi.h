// GDI's device driver interface (DDI): the records GDI and a printer
// graphics driver exchange (DRVENABLEDATA, GDIINFO, DEVINFO, SURFOBJ,
// FD_GLYPHSET) and the engine services the driver calls (Eng*).
//
// Field order and widths are Windows'. Records that hold pointers or handles
// differ in size from 32-bit Windows, so a driver checks a caller's buffer
// against sizeof, never against a fixed count of bytes.
//
// Surfaces, palettes and devices are entries of the handle table. A device
// surface draws nothing: it remembers its size, format, the device it is
// associated with and the drawing calls the driver hooks. The side of GDI
// that creates devices and reads back what the driver did is
// vast/gdi_host.h.
#pragma once

#include "win32/base.h"
#include "win32/font.h"

typedef ULONG FLONG;
typedef LONG LDECI4;
typedef LONG FIX;
typedef ULONG HGLYPH;
typedef LONG_PTR(WINAPI* PFN)();

VAST_DECLARE_HANDLE(HSURF);
VAST_DECLARE_HANDLE(DHSURF);
VAST_DECLARE_HANDLE(DHPDEV);
VAST_DECLARE_HANDLE(HDEV);


// Driver and engine versions.
#define DDI_DRIVER_VERSION_NT4    0x00020000u
#define DDI_DRIVER_VERSION_NT5    0x00030000u
#define DDI_DRIVER_VERSION_NT5_01 0x00030100u

// DrvQueryDriverInfo.
#define DRVQUERY_USERMODE 1u

// DrvEndDoc flags.
#define ED_ABORTDOC 1u

// Function indexes of the hooked-function table.
#define INDEX_DrvEnablePDEV          0u
#define INDEX_DrvCompletePDEV        1u
#define INDEX_DrvDisablePDEV         2u
#define INDEX_DrvEnableSurface       3u
#define INDEX_DrvDisableSurface      4u
#define INDEX_DrvResetPDEV           7u
#define INDEX_DrvDisableDriver       8u
#define INDEX_DrvRealizeBrush        12u
#define INDEX_DrvStrokePath          14u
#define INDEX_DrvFillPath            15u
#define INDEX_DrvStrokeAndFillPath   16u
#define INDEX_DrvBitBlt              18u
#define INDEX_DrvCopyBits            19u
#define INDEX_DrvStretchBlt          20u
#define INDEX_DrvTextOut             23u
#define INDEX_DrvEscape              24u
#define INDEX_DrvQueryFont           26u
#define INDEX_DrvQueryFontTree       27u
#define INDEX_DrvQueryFontData       28u
#define INDEX_DrvSendPage            32u
#define INDEX_DrvStartPage           33u
#define INDEX_DrvEndDoc              34u
#define INDEX_DrvStartDoc            35u
#define INDEX_DrvGetGlyphMode        37u
#define INDEX_DrvQueryAdvanceWidths  53u
#define INDEX_DrvStretchBltROP       69u
#define INDEX_LAST                   93u

// Drawing calls a driver hooks on its surface.
#define HOOK_BITBLT           0x00000001u
#define HOOK_STRETCHBLT       0x00000002u
#define HOOK_PLGBLT           0x00000004u
#define HOOK_TEXTOUT          0x00000008u
#define HOOK_PAINT            0x00000010u
#define HOOK_STROKEPATH       0x00000020u
#define HOOK_FILLPATH         0x00000040u
#define HOOK_STROKEANDFILLPATH 0x00000080u
#define HOOK_LINETO           0x00000100u
#define HOOK_COPYBITS         0x00000400u
#define HOOK_STRETCHBLTROP    0x00002000u

// Surface types and bitmap formats.
#define STYPE_BITMAP    0
#define STYPE_DEVICE    1
#define STYPE_DEVBITMAP 3
#define BMF_1BPP        1u
#define BMF_4BPP        2u
#define BMF_8BPP        3u
#define BMF_16BPP       4u
#define BMF_24BPP       5u
#define BMF_32BPP       6u
#define BMF_4RLE        7u
#define BMF_8RLE        8u

// Palette modes.
#define PAL_INDEXED   0x00000001u
#define PAL_BITFIELDS 0x00000002u
#define PAL_RGB       0x00000004u
#define PAL_BGR       0x00000008u

// GDIINFO and DEVINFO values.
#define GCAPS_DONTJOURNAL 0x00002000u

// Glyph sets.
#define GS_UNICODE_HANDLES 0x00000001u
#define GS_8BIT_HANDLES    0x00000002u
#define GS_16BIT_HANDLES   0x00000004u

typedef struct _DRVFN {
    ULONG iFunc;
    PFN pfn;
} DRVFN, *PDRVFN;

typedef struct tagDRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

typedef struct _CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
} CIECHROMA;

typedef struct _COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;
static_assert(sizeof(COLORINFO) == 120);

typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    FLONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    FLONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    FLONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    LPBYTE pHTPatA;
    LPBYTE pHTPatB;
    LPBYTE pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236);

typedef struct tagDEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;
static_assert(offsetof(DEVINFO, cFonts) == 280);

typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

typedef struct _WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH* phg;
} WCRUN, *PWCRUN;

typedef struct _FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;

// A device surface of the given size and format (BMF_*), owned by the
// driver's dhsurf. Null with ERROR_INVALID_PARAMETER for an empty size or an
// unknown format.
VAST_EXPORT HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Associates the surface with a device and records the hooked calls; the
// surface's dhpdev becomes the device's PDEV. FALSE with ERROR_INVALID_HANDLE
// for a bad surface or device.
VAST_EXPORT BOOL WINAPI EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// FALSE with ERROR_INVALID_HANDLE for a bad surface.
VAST_EXPORT BOOL WINAPI EngDeleteSurface(HSURF hsurf);
// TRUE when the print job of the surface's device is to end: the document
// open on the spooler's handle that GDI gave the device's DrvEnablePDEV is
// being cancelled or deleted (SetJobW). FALSE otherwise, also for a surface
// that is no valid SURFOBJ or whose device prints to no spooler handle. A
// driver asks it during long operations and then returns FALSE to GDI.
VAST_EXPORT BOOL WINAPI EngCheckAbort(SURFOBJ* pso);
// The surface's SURFOBJ, valid while the surface lives; null for a bad
// handle. Every lock is matched by EngUnlockSurface.
VAST_EXPORT SURFOBJ* WINAPI EngLockSurface(HSURF hsurf);
VAST_EXPORT void WINAPI EngUnlockSurface(SURFOBJ* pso);
// PAL_INDEXED needs cColors colours; PAL_BITFIELDS needs the three masks;
// PAL_RGB and PAL_BGR need nothing. Null with ERROR_INVALID_PARAMETER for a
// mode outside these or missing colours.
VAST_EXPORT HPALETTE WINAPI EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors,
                                             FLONG flRed, FLONG flGreen, FLONG flBlue);
VAST_EXPORT BOOL WINAPI EngDeletePalette(HPALETTE hpal);
// The glyph set of the single-byte codes nFirstChar .. nFirstChar + cChars - 1
// of a code page (0: the ANSI code page): each code is the glyph handle of
// the character it converts to; runs of consecutive characters, codes that
// convert to a character an earlier code took are left out. One block,
// freed with EngFreeMem. Null with ERROR_INVALID_PARAMETER for codes outside
// 0..255 or an unknown code page.
VAST_EXPORT FD_GLYPHSET* WINAPI EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
// Engine memory (FL_ZERO_MEMORY zero-fills). Null with
// ERROR_NOT_ENOUGH_MEMORY.
#define FL_ZERO_MEMORY 0x00000001u
VAST_EXPORT PVOID WINAPI EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG ulTag);
VAST_EXPORT void WINAPI EngFreeMem(PVOID pv);

// --- Bitmap surfaces and GDI's own drawing on them. A bitmap surface
// (STYPE_BITMAP) of a BMF_* format 1..6 holds its bits; GDI draws on
// bitmaps itself, but it cannot draw on a device surface: a transfer or an
// erase whose destination is the device surface is recorded (the
// host's BltRequests) and answers FALSE with ERROR_NOT_SUPPORTED.

typedef HANDLE HBITMAP;

#define BMF_NOZEROINIT 0x0002u
#define BMF_DONTCACHE  0x0004u
#define BMF_USERMEM    0x0008u
#define BMF_KMSECTION  0x0010u

// Stretching modes of EngStretchBltROP.
#define BLACKONWHITE 1u
#define WHITEONBLACK 2u
#define COLORONCOLOR 3u
#define HALFTONE     4u

typedef struct tagCOLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);

// A bitmap of a BMF_* format 1..6; lWidth is the row size in bytes (0:
// rows padded to 4 bytes). Bottom-up unless BMF_TOPDOWN; pvBits null lets
// GDI allocate the bits (zeroed). Lock it with EngLockSurface((HSURF)hbm)
// and delete it with EngDeleteSurface. Null with ERROR_INVALID_PARAMETER
// for an empty size, an unknown format or a row size too small.
VAST_EXPORT HBITMAP WINAPI EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl,
                                           PVOID pvBits);

// --- Drawing objects GDI hands a driver's drawing calls: paths, clips,
// brushes, colour translations, transforms and line attributes. The
// programs that play GDI make them with the constructors of
// vast/gdi_host.h.

typedef FLOAT FLOATL;
typedef ULONG MIX;
typedef ULONG ROP4;

typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
} RECTFX, *PRECTFX;

#define PO_BEZIERS          0x00000001u
#define PO_ELLIPSE          0x00000002u
#define PO_ALL_INTEGERS     0x00000004u
#define PO_ENUM_AS_INTEGERS 0x00000008u

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ;

#define PD_BEGINSUBPATH 0x00000001u
#define PD_ENDSUBPATH   0x00000002u
#define PD_RESETSTYLE   0x00000004u
#define PD_CLOSEFIGURE  0x00000008u
#define PD_BEZIERS      0x00000010u

typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;

// Clip complexities and modes.
#define DC_TRIVIAL    0
#define DC_RECT       1
#define DC_COMPLEX    3
#define FC_RECT       1
#define FC_RECT4      2
#define FC_COMPLEX    3
#define TC_RECTANGLES 0
#define TC_PATHOBJ    2

typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ;

typedef struct _BRUSHOBJ {
    ULONG iSolidColor;
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ;

#define XO_TRIVIAL 0x00000001u
#define XO_TABLE   0x00000002u
#define XO_TO_MONO 0x00000004u

typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
} XLATEOBJ;

typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ;

typedef struct _XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
} XFORML, *PXFORML;

#define GX_IDENTITY 0u
#define GX_OFFSET   1u
#define GX_SCALE    2u
#define GX_GENERAL  3u
#define XF_LTOL     0u
#define XF_INV_LTOL 1u
#define XF_LTOFX    2u
#define XF_INV_FXTOL 3u
#define DDI_ERROR   0xFFFFFFFFu

#define LA_GEOMETRIC 0x00000001u
#define LA_ALTERNATE 0x00000002u
#define LA_STARTGAP  0x00000004u
#define LA_STYLED    0x00000008u

#define JOIN_ROUND    0u
#define JOIN_BEVEL    1u
#define JOIN_MITER    2u
#define ENDCAP_ROUND  0u
#define ENDCAP_SQUARE 1u
#define ENDCAP_BUTT   2u

typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    ULONG cstyle;
    PFLOAT_LONG pstyle;
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

#define FP_ALTERNATEMODE 1u
#define FP_WINDINGMODE   2u

// The hatches HS_HORIZONTAL .. HS_DIAGCROSS are GDI's (win32/gdi.h).
#define HS_DDI_MAX    6u

#define BMF_TOPDOWN 0x0001u

// Paths: the enumeration restarts at the first sub-path; each call hands
// one record and answers TRUE while more follow. The bounds are those of
// every point.
VAST_EXPORT void WINAPI PATHOBJ_vEnumStart(PATHOBJ* ppo);
VAST_EXPORT BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
VAST_EXPORT void WINAPI PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);
// A clip's region as a new path, null for a clip that is not complex;
// every path it answers goes back through EngDeletePath.
VAST_EXPORT PATHOBJ* WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
VAST_EXPORT void WINAPI EngDeletePath(PATHOBJ* ppo);
// Memory of a realised brush, owned by the brush object; null when the
// brush already has one or memory runs out.
VAST_EXPORT PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// The realised brush; realises it through the driver's DrvRealizeBrush
// the first time it is asked for (null when that fails).
VAST_EXPORT PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// A colour index translated through the table (0 beyond it) or as it is.
VAST_EXPORT ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// The matrix and its complexity (GX_*), DDI_ERROR for a null object.
VAST_EXPORT ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Transforms POINTL (XF_LTOL) or POINTL to POINTFIX (XF_LTOFX) points.
VAST_EXPORT BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                             PVOID pvOut);

// --- Fonts and text: the font and string objects GDI hands DrvTextOut, the
// glyphs a driver asks of a font, and the records of the font queries
// (DrvQueryFont, DrvQueryFontTree, DrvQueryFontData,
// DrvQueryAdvanceWidths). Offsets within IFIMETRICS and FONTSIM (PTRDIFF)
// are 32 bits, as Windows declares them on every platform; a driver lays
// the records out by sizeof.

typedef SHORT FWORD;
typedef SHORT FSHORT;
typedef LONG PTRDIFF;

typedef struct _POINTE {
    FLOATL x;
    FLOATL y;
} POINTE, *PPOINTE;

typedef union _LARGE_INTEGER_DDI {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER_DDI;

typedef struct _POINTQF {
    LARGE_INTEGER_DDI x;
    LARGE_INTEGER_DDI y;
} POINTQF, *PPOINTQF;

// flFontType.
#define FO_TYPE_RASTER   0x00000001u
#define FO_TYPE_DEVICE   0x00000002u
#define FO_TYPE_TRUETYPE 0x00000004u
#define FO_TYPE_OPENTYPE 0x00000008u
#define FO_SIM_BOLD      0x00002000u
#define FO_SIM_ITALIC    0x00004000u
#define FO_EM_HEIGHT     0x00008000u

// FONTOBJ_cGetGlyphs modes, also the answers of DrvGetGlyphMode.
#define FO_HGLYPHS   0u
#define FO_GLYPHBITS 1u
#define FO_PATHOBJ   2u

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

// A glyph's 1-bit image: rows padded to whole bytes, top row first; the
// origin is its top-left pixel's offset from the character origin.
typedef struct _GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
} GLYPHBITS, *PGLYPHBITS;

typedef union _GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
} GLYPHDEF;

typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;

typedef struct _GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;
    FIX fxA;
    FIX fxAB;
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;
    POINTQF ptqD;
} GLYPHDATA, *PGLYPHDATA;

// flAccel of a string.
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001u
#define SO_HORIZONTAL             0x00000002u
#define SO_VERTICAL               0x00000004u
#define SO_REVERSED               0x00000008u
#define SO_ZERO_BEARINGS          0x00000010u

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

typedef struct _FONTSIM {
    PTRDIFF dpBold;
    PTRDIFF dpItalic;
    PTRDIFF dpBoldItalic;
} FONTSIM, *PFONTSIM;

typedef struct _FONTDIFF {
    BYTE jReserved1;
    BYTE jReserved2;
    BYTE jReserved3;
    BYTE bWeight;
    USHORT usWinWeight;
    FSHORT fsSelection;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    POINTL ptlCaret;
} FONTDIFF, *PFONTDIFF;
static_assert(sizeof(FONTDIFF) == 20);

typedef struct _IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    PTRDIFF dpwszFamilyName;
    PTRDIFF dpwszStyleName;
    PTRDIFF dpwszFaceName;
    PTRDIFF dpwszUniqueName;
    PTRDIFF dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;
    LONG lCharBias;
    PTRDIFF dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
    PVOID Align; // 64-bit Windows ends the record on a pointer boundary
} IFIMETRICS, *PIFIMETRICS;
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44);
static_assert(offsetof(IFIMETRICS, panose) == 172 && sizeof(IFIMETRICS) == 192);


// flInfo.
#define FM_INFO_TECH_TRUETYPE         0x00000001u
#define FM_INFO_ARB_XFORMS            0x00000010u
#define FM_INFO_CONSTANT_WIDTH        0x00001000u
#define FM_INFO_NOT_CONTIGUOUS        0x00002000u
#define FM_INFO_RIGHT_HANDED          0x00080000u
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000u
#define FM_INFO_DBCS_FIXED_PITCH      0x10000000u

// fsSelection.
#define FM_SEL_ITALIC     0x0001u
#define FM_SEL_UNDERSCORE 0x0002u
#define FM_SEL_STRIKEOUT  0x0010u
#define FM_SEL_BOLD       0x0020u
#define FM_SEL_REGULAR    0x0040u

typedef struct _FD_KERNINGPAIR {
    WCHAR wcFirst;
    WCHAR wcSecond;
    FWORD fwdKern;
} FD_KERNINGPAIR;
static_assert(sizeof(FD_KERNINGPAIR) == 6);

typedef struct _FD_XFORM {
    FLOATL eXX;
    FLOATL eXY;
    FLOATL eYX;
    FLOATL eYY;
} FD_XFORM;

typedef struct _FD_DEVICEMETRICS {
    FLONG flRealizedType;
    POINTE pteBase;
    POINTE pteSide;
    LONG lD;
    FIX fxMaxAscender;
    FIX fxMaxDescender;
    POINTL ptlUnderline1;
    POINTL ptlStrikeOut;
    POINTL ptlULThickness;
    POINTL ptlSOThickness;
    ULONG cxMax;
    ULONG cyMax;
    ULONG cjGlyphMax;
    FD_XFORM fdxQuantized;
    LONG lNonLinearExtLeading;
    LONG lNonLinearIntLeading;
    LONG lNonLinearMaxCharWidth;
    LONG lNonLinearAvgCharWidth;
    LONG lMinA;
    LONG lMinC;
    LONG lMinD;
    LONG alReserved[1];
} FD_DEVICEMETRICS, *PFD_DEVICEMETRICS;
static_assert(sizeof(FD_DEVICEMETRICS) == 124);

// Font query modes and answers.
#define QFT_LIGATURES      1u
#define QFT_KERNPAIRS      2u
#define QFT_GLYPHSET       3u
#define QFD_GLYPHANDBITMAP  1u
#define QFD_GLYPHANDOUTLINE 2u
#define QFD_MAXEXTENTS      3u
#define QAW_GETWIDTHS      0u
#define QAW_GETEASYWIDTHS  1u
#define FD_ERROR           0xFFFFFFFFu

// One call fetches one glyph here: *ppvGlyph receives its GLYPHDATA, whose
// gdf holds the glyph's path (FO_PATHOBJ: from the glyph origin, 28.4
// device units, y down) or its bits (FO_GLYPHBITS: the font's monochrome
// rendering); both stay valid until the next call on the font. Answers the
// glyphs fetched, 0 for a bad font, mode or handle (GDI_ERROR-free).
VAST_EXPORT ULONG WINAPI FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                            PVOID* ppvGlyph);
// The font's notional-to-device transform (notional units of the font,
// y down as in device space); null for a bad font.
VAST_EXPORT XFORMOBJ* WINAPI FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The font's metrics; null for a bad font.
VAST_EXPORT IFIMETRICS* WINAPI FONTOBJ_pifi(FONTOBJ* pfo);
// The string's glyphs in batches (the string's batch size), from the
// first again after vEnumStart; each batch gets positions. TRUE while more
// batches follow.
VAST_EXPORT void WINAPI STROBJ_vEnumStart(STROBJ* pstro);
VAST_EXPORT BOOL WINAPI STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);

// A binary resource of a module (a library or a resource file loaded as
// data): its bytes, valid while the module is loaded, and their count. Null
// (ERROR_RESOURCE_NAME_NOT_FOUND) when the module has none of that type and
// name (integer ids).
VAST_EXPORT PVOID WINAPI EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize);
// GDI's own transfers on bitmap surfaces: every destination pixel inside
// the destination rectangle, the clip (DC_TRIVIAL or DC_RECT) and the
// surface becomes the ROP4 of pattern (a solid brush), source (through
// the translation) and destination: the low byte where the mask bit is 1
// (or without a mask), the high byte where it is 0. EngStretchBltROP maps
// each destination pixel's centre to the nearest source pixel (a reversed
// rectangle mirrors) and takes the mask at the same source offset.
// FALSE with ERROR_INVALID_PARAMETER for missing surfaces or rectangles,
// ERROR_NOT_SUPPORTED for a device destination, a complex clip or a
// pattern brush.
VAST_EXPORT BOOL WINAPI EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                  CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                                  POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
VAST_EXPORT BOOL WINAPI EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                         CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                         POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                         POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo,
                                         DWORD rop4);
VAST_EXPORT BOOL WINAPI EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                    XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
// Fills the rectangle with the colour index.
VAST_EXPORT BOOL WINAPI EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
