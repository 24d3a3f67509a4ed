// Colour of every text and graphics object: the document's colour context
// (adjustment matrices and grey adjustments from the devmode), the
// conversion plan of a colour or pattern, and the colour analysis that
// feeds the plans and the page's colour decision.
#pragma once

#include "common/color/clr_pixel.h"
#include "graphics/ddi/pdev.h"
#include "win32.h"

// Factor and offset times 65,536 (integer part of the offset used).
typedef struct _GRAYADJUST {
    LONG factor;
    LONG offset;
} GRAYADJUST;

// One colour transform of 24-bit pixels into sRGB: an ICC profile or a
// standard colour space. Curves take each channel byte to a linear 16-bit
// value (in lookup mode to the table's input units); then the 16.16 matrix
// (mode 0) or the 17 x 17 x 17 table of linear red, green, blue (mode 1, red
// slowest); the 12-bit result is encoded as sRGB.
#define CLR_XFORM_NONE   (-1)
#define CLR_XFORM_MATRIX 0
#define CLR_XFORM_LUT    1
#define CLR_LUT_SIDE     17
#define CLR_LUT_BYTES    (CLR_LUT_SIDE * CLR_LUT_SIDE * CLR_LUT_SIDE * 3 * 2)

typedef struct _COLORXFORM {
    WORD curves[3][256];
    LONG matrix[3][3];
    WORD (*lut)[3];
    LONG mode;
    // Corner outputs (16-bit units) of the cube 0xEFFF..0xFFFF in every
    // channel, corners in the order all low, red high, green high, red and
    // green, blue, red and blue, green and blue, all high.
    LONG whiteCube[8][3];
    DWORD whiteCubeOn;
} COLORXFORM;
static_assert(CLR_LUT_BYTES == 29478);
struct _IMAGEQUEUE;

// settingsFlags.
#define CLR_TEXT_MATRIX     0x001u
#define CLR_TEXT_GRAY       0x002u
#define CLR_GRAPHICS_MATRIX 0x004u
#define CLR_GRAPHICS_GRAY   0x008u
#define CLR_IMAGE_MATRIX    0x010u
#define CLR_ALL_MATRIX      0x020u
#define CLR_ALL_GRAY        0x040u
#define CLR_STANDARD_SPACE  0x080u
#define CLR_PROFILE         0x100u
#define CLR_IMAGE_PROFILE   0x200u
#define CLR_LIBRARY         0x400u

// Plan bits of a text or graphics colour, in the order their steps run.
#define CLR_PLAN_GRAY     0x01u // to grey, then inverted: one byte per pixel
#define CLR_PLAN_GRAYADJ  0x04u
#define CLR_PLAN_STANDARD 0x08u
#define CLR_PLAN_PROFILE  0x10u
#define CLR_PLAN_MATRIX   0x02u
#define CLR_PLAN_BW       0x20u

// imagePlan: the steps for the next image.
#define CLR_IMAGE_PLAN_MATRIX   0x002u
#define CLR_IMAGE_PLAN_STANDARD 0x008u
#define CLR_IMAGE_PLAN_PROFILE  0x010u
#define CLR_IMAGE_PLAN_GRAY     0x020u // inverted grey, one byte per pixel
#define CLR_IMAGE_PLAN_GROUP    0x100u // the colour library converts the image's group

// The colour library's entry points (loaded by name). QVK_LoadQVE32 answers
// a handle (0: the library is not used); the others a status, 0 success.
// Pixels are 24-bit, bytes blue, green, red, rows without padding.
typedef DWORD(WINAPI* PFN_QVK_LOADQVE32)(LPCWSTR dataFile);
typedef WORD(WINAPI* PFN_QVK_FREEQVE32)(DWORD handle);
typedef WORD(WINAPI* PFN_QVK_CREATEPARAM_BEGIN32)(DWORD handle, BYTE mode);
typedef WORD(WINAPI* PFN_QVK_CREATEPARAM32)(DWORD handle, const BYTE* pixels, DWORD width,
                                            DWORD height);
// 0 convert the group, 1 the library declines the group, other a failure.
typedef WORD(WINAPI* PFN_QVK_CREATEPARAM_END32)(DWORD handle);
typedef WORD(WINAPI* PFN_QVK_DELETEPARAM32)(DWORD handle);
typedef WORD(WINAPI* PFN_QVK_COLORCONVERT32)(DWORD handle, const BYTE* source, BYTE* destination,
                                             DWORD width, DWORD height);

typedef struct _COLORCTX {
    WORD settingsFlags;
    WORD textPlan;
    WORD graphicsPlan;
    WORD imagePlan;
    struct _COLORXFORM* standardXform;
    struct _COLORXFORM* profileXform;
    struct _COLORXFORM* imageProfileXform;
    ADJUSTMATRIX* textMatrix;
    ADJUSTMATRIX* graphicsMatrix;
    ADJUSTMATRIX* imageMatrix;
    GRAYADJUST* textGrayAdjust;
    GRAYADJUST* graphicsGrayAdjust;
    DWORD libraryHandle;
    ADJUSTMATRIX matrices[3];
    GRAYADJUST grayAdjusts[2];
    // The first serves the standard space or the first profile (they
    // exclude each other), the second the images' own profile.
    COLORXFORM xforms[2];
    // The optional colour library and its entry points (clr_library.cpp).
    HMODULE libraryModule;
    PFN_QVK_LOADQVE32 loadQve;
    PFN_QVK_FREEQVE32 freeQve;
    PFN_QVK_CREATEPARAM_BEGIN32 createParamBegin;
    PFN_QVK_CREATEPARAM32 createParam;
    PFN_QVK_CREATEPARAM_END32 createParamEnd;
    PFN_QVK_DELETEPARAM32 deleteParam;
    PFN_QVK_COLORCONVERT32 colorConvert;
    BYTE libraryMode; // FuncID 291, re-read for every image
} COLORCTX;

// What clr_ReadSettings gathers from the devmode.
typedef struct _COLORSETTINGS {
    SHORT text[3]; // brightness, saturation, contrast
    SHORT graphics[3];
    SHORT image[3];
    SHORT all[3];
    WORD temperature;
    WORD gammaCode;
    LPCWSTR profilePath;
    LPCWSTR imageProfilePath;
    DWORD imageUsesFirst;
} COLORSETTINGS;

typedef struct _COLORPLAN {
    DWORD colorMode;
    DWORD greyAllowed;
    DWORD blackWhite;
    WORD* planWord;
    struct _COLORXFORM* standardXform;
    struct _COLORXFORM* profileXform;
    const ADJUSTMATRIX* matrix;
    const GRAYADJUST* grayAdjust;
} COLORPLAN;

// Results of the colour analysis (the colour-check cell).
#define CLR_COLOR    1
#define CLR_GREY     2
#define CLR_NEARGREY 3
#define CLR_UNKNOWN  4

// Image types of the analysis.
#define CLR_IMAGE_RGB     4
#define CLR_IMAGE_PALETTE 11

// The context of a document: 0, -1 bad arguments, -2 no memory, -3 or -4
// a profile could not be used and the user cancelled.
int clr_Setup(COLORCTX** cell, PDEV* pdev, HMODULE resourceModule);
int clr_Release(COLORCTX** cell);
void clr_ReadSettings(WORD* flags, COLORSETTINGS* settings, PDEV* pdev);
// Shows the profile message: 0 when the user goes on without the profile,
// else the code.
int clr_ReportProfileError(const COLORSETTINGS* settings, int code, HMODULE resourceModule);

int clr_MakeGrayAdjust(GRAYADJUST* record, int brightness, int contrast);
void clr_ApplyGrayAdjust(const GRAYADJUST* record, const BYTE* source, BYTE* destination,
                         DWORD count);
void clr_Invert(const BYTE* source, BYTE* destination, DWORD width, DWORD rows);
void clr_KeepWhite(const BYTE* source, BYTE* destination, DWORD width, DWORD rows);
void clr_ToGrayInverted(const BYTE* source, BYTE* destination, DWORD width, DWORD rows);

// Converts a text (kind 0) or graphics (kind 1) colour or pattern: 1 three
// bytes per pixel in the destination, 2 one inverted grey byte per pixel,
// -1 bad arguments or unreadable items, -5 a size above 65,535 or no
// memory (the source is then copied unchanged when memory ran out).
int clr_ConvertObject(COLORCTX* context, DWORD* cell, PDEV* pdev, const BYTE* source,
                      BYTE* destination, DWORD width, DWORD rows, DWORD kind, BOOL useCached);
int clr_DecidePlan(COLORPLAN* plan, DWORD* cell, PDEV* pdev, const BYTE* pixels, DWORD width,
                   DWORD rows, BOOL useCached);
int clr_RunPlan(DWORD width, const COLORPLAN* plan, const BYTE* source, BYTE* destination,
                DWORD rows);

DWORD* gdi_CreateColorCheckCell(void);
void gdi_FreeColorCheckCell(DWORD* cell);
// Analyses an image's pixels (type 4 with 24 bits, or 11 with 1, 4 or 8
// bits and a palette of three-byte entries) into the cell, marks a colour
// page and feeds the page's colour set: 0, or -1.
int clr_AnalyseImage(DWORD* cell, COLORSET* set, PDEV* pdev, const BYTE* pixels, DWORD width,
                     DWORD height, const BYTE* palette, DWORD paletteCount, DWORD type, DWORD bits);
int clr_GetGreyState(const DWORD* cell, const BYTE* pixels, DWORD width, DWORD rows, DWORD type,
                     DWORD bits, BOOL useCached);

// Reads an ICC profile (ANSI path) into the transform: 0, or -2 the file
// cannot be opened, -3 a read or seek failed or a tag does not hold what
// its table entry promises, -4 the file could not be closed, -5 no "acsp",
// -6 data space not RGB or a class other than monitor and scanner (or a
// monitor with a Lab connection space), -7 another connection space or the
// tags needed are missing, -8 no memory or a lookup table that cannot be
// built. On failure `mode` is -1 and no table is kept.
int clr_ReadProfile(COLORXFORM* xform, LPCSTR path);
// Temperature 5000, 6500 or 9300, gamma code 10, 14, 18, 22 or 26: 0, else
// -1 (then `mode` is -1).
int clr_SetupStandardSpace(COLORXFORM* xform, int temperature, int gammaCode);
// Frees the table; `mode` -1. -1 for null.
int clr_ReleaseXform(COLORXFORM* xform);
// Converts `count` pixels (bytes blue, green, red); a null transform or
// `mode` -1 copies; a null source or destination does nothing. Source and
// destination may be the same.
void clr_ApplyXform(const COLORXFORM* xform, const BYTE* source, BYTE* destination, DWORD count);

// --- Images

// The queue's group record, kept by the pending-image queue for the colour
// library's grouping (gdi_GetQueueGroup, gdi_SetQueueGroup). A coordinate
// of 0 reads as cleared.
typedef struct _IMAGEGROUP {
    WORD key;
    WORD bitsPerPixel;
    LONG commonX;
    LONG commonY;
    LONG firstX;
    LONG firstY;
} IMAGEGROUP;
static_assert(sizeof(IMAGEGROUP) == 20);

// Answers of clr_GroupImage.
#define CLR_GROUP_NEW      6 // starts a new group
#define CLR_GROUP_CONTINUE 7
#define CLR_GROUP_NONE     8 // cannot be grouped
// The group key of the bit-block path.
#define CLR_GROUP_KEY_BLT 3

// Reads one item of the PDEV's devmode and device data as it applies to the
// colour mode: TRUE, or FALSE (value 0) when it cannot be read.
BOOL clr_ReadItem(PDEV* pdev, WORD funcId, ULONG_PTR* value);

// Loads the colour library, binds its seven entry points and, only when all
// exist, opens the colour data file with QVK_LoadQVE32: 0 with a handle,
// else -1 (the library is not used; a loaded module stays until release).
int clr_LoadLibrary(COLORCTX* context, LPCWSTR libraryPath, LPCWSTR dataFilePath);
// Binds the colour library named by the data file's file-name entry 4 and
// opens its data file (entry 1). The module stays loaded until release even
// when an entry point is missing or the handle is 0. 0, or -1.
int clr_BindLibrary(COLORCTX* context, PDEV* pdev);
// Deletes the library's parameters, frees its handle and unloads it.
void clr_ReleaseLibrary(COLORCTX* context);

// Decides imagePlan for one image of a bit-block transfer at the
// destination position (x, y); flushes the queued images when a group ends.
// 0, or -1 when an argument is null, an item cannot be read or a flush fails.
int clr_PrepareImage(COLORCTX* context, struct _IMAGEQUEUE* queue, PDEV* pdev, SURFOBJ* source,
                     LONG x, LONG y, DWORD bitsPerPixel, DWORD sourceKind, DWORD rop,
                     WORD groupKey);
// 6, 7, 8 (CLR_GROUP_*) or -1 when the group record cannot be read or written.
int clr_GroupImage(struct _IMAGEQUEUE* queue, DWORD sourceKind, DWORD rop, WORD groupKey,
                   DWORD bitsPerPixel, LONG x, LONG y);
// 4 when the next image waits in the queue for its group, else 3; -1 for a
// null context.
int clr_GetImageQueueMode(const COLORCTX* context);
// Converts every queued image in place: 0, -1 queue error, -2 no memory, -6
// the colour library failed. libraryAllowed 0 converts without the library.
int clr_ConvertQueuedImages(COLORCTX* context, struct _IMAGEQUEUE* queue, BOOL libraryAllowed);

// Converts a direct image (type 4, 24 bits: width * rows pixels) or the
// palette of a palette image (type 11 with 1, 4 or 8 bits: paletteCount
// entries) by imagePlan; greyRequest adds the inverted-grey step. 1, 2
// (inverted grey, one byte per pixel or entry), -1 bad arguments, another
// type or depth, or no memory, -5 width or rows above 65,535.
int clr_ConvertImage(COLORCTX* context, const BYTE* source, BYTE* destination, DWORD width,
                     DWORD rows, const BYTE* paletteIn, BYTE* paletteOut, DWORD paletteCount,
                     DWORD type, DWORD bitsPerPixel, BOOL greyRequest);
