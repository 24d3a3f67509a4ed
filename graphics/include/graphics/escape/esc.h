// Escapes: GDI's standard escapes, the driver escapes that let an
// application switch on and use the driver's extra functions (page colour
// mode, duplex and pages per sheet, passed-through JPEG and PNG images, a
// data blob), and the private escapes through which the interface library
// hands the job its settings, texts and overlays (their codes and records
// are common/io/drvesc.h's, which both libraries include).
//
// Every escape buffer belongs to its caller and is outside input: sizes,
// counts and offsets are checked against the buffer before anything is
// read from it.
#pragma once

#include <cstddef>

#include "common/io/drvesc.h"
#include "graphics/engine/eng.h"
#include "graphics/layout/lay.h"
#include "graphics/ddi/pdev.h"
#include "graphics/pjl/pjl.h"
#include "win32.h"

// Standard escapes.
#define ESC_QUERYESCSUPPORT 8
#define ESC_SETCOPYCOUNT    17
#define ESC_GETTECHNOLOGY   20

// Driver escapes.
#define ESC_DRIVERFUNCTIONS 4209
#define ESC_PASSEDIMAGE     4210
#define ESC_PAGECOLORMODE   4211
#define ESC_DUPLEXLAYOUT    4212
#define ESC_DATABLOB        4216

// Sub-functions of escape 4209.
#define ESC_FN_ENABLE     1
#define ESC_FN_DISABLE    2
#define ESC_FN_QUERY      3
#define ESC_FN_IDENTIFIER 25989
#define ESC_IDENTIFIER    0x514B5045u // 'Q' 'K' 'P' 'E', first character highest

// Commands of escape 4211.
#define ESC_COLORMODE_ON   4609
#define ESC_COLORMODE_OFF  4610
#define ESC_COLORMODE_MONO 4611
#define ESC_COLORMODE_COLOR 4612
#define ESC_COLORMODE_AUTO 4613

// Commands and values of escape 4212.
#define ESC_QUERY_DUPLEX    4865
#define ESC_SET_DUPLEX      4866
#define ESC_QUERY_NUP       4867
#define ESC_SET_NUP         4868
#define ESC_DUPLEX_SIMPLEX  4881
#define ESC_DUPLEX_LONG     4882
#define ESC_DUPLEX_SHORT    4883
#define ESC_DUPLEX_DEFAULT  4884

// Results of the driver escapes.
#define ESC_NOT_HANDLED   0
#define ESC_ERR_ARGUMENT  (-1) // missing argument or failed drawing
#define ESC_ERR_FUNCTION  (-2) // unknown sub-function
#define ESC_ERR_COMMAND   (-3) // unknown command or function not available
#define ESC_ERR_SIZE      (-4) // wrong request size or broken image sequence
#define ESC_ERR_RANGE     (-5) // value out of range
#define ESC_ERR_STATE     (-6) // not allowed now

// --- Byte-exact records of the escapes (little-endian)

// Request of escapes 4209 and 4212: {u32 8, u16 sub-function, u16 value}.
#define ESC_REQUEST_SIZE 8

// A row of the driver-function table as escape 4209 sub-function 3 hands
// it out (offsets of the 18-byte answer: 4 escape, 6 flags, 10 and 14 the
// parameters).
typedef struct _DRVFUNCINFO {
    WORD functionId;
    WORD escape;
    DWORD minVersion;
    DWORD flags;
    DWORD param2;
    DWORD param3;
} DRVFUNCINFO;
static_assert(sizeof(DRVFUNCINFO) == 20);
static_assert(offsetof(DRVFUNCINFO, flags) == 8 && offsetof(DRVFUNCINFO, param3) == 16);
#define ESC_FUNCTIONS     7
#define ESC_FUNCINFO_SIZE 18

// Image request block of escape 4210: its total size, then the header.
#define PASSEDIMAGE_DESCRIPTOR 4  // u32 offset of the image descriptor
#define PASSEDIMAGE_TOTAL      8  // u32 total size of the image data
#define PASSEDIMAGE_OFFSET     12 // u32 offset of this part in the image data
#define PASSEDIMAGE_LENGTH     16 // u32 length of this part
#define PASSEDIMAGE_SEQUENCE   20 // u16 sequence id, 0 in the first part
#define PASSEDIMAGE_ROTATION   22 // u16 0, 90, 180, 270
#define PASSEDIMAGE_CLIP       32 // u32 offset of the clip rectangle, 0 = none
#define PASSEDIMAGE_HEADER     36
#define PASSEDIMAGE_MAX_PART   65280u

// The image descriptor inside the block.
typedef struct _PASSEDIMAGEDESC {
    DWORD reserved;
    SHORT x;
    SHORT y;
    WORD destWidth;
    WORD destHeight;
    WORD sourceX;
    WORD sourceY;
    WORD width;
    WORD height;
    DWORD bitsOffset;
    DWORD headerOffset;
    DWORD rop;
} PASSEDIMAGEDESC;
static_assert(sizeof(PASSEDIMAGEDESC) == 32);
static_assert(offsetof(PASSEDIMAGEDESC, sourceX) == 12 && offsetof(PASSEDIMAGEDESC, width) == 16 &&
              offsetof(PASSEDIMAGEDESC, bitsOffset) == 20 && offsetof(PASSEDIMAGEDESC, rop) == 28);
#define PASSEDIMAGE_CLIP_SIZE 8 // left, top, right, bottom, 16-bit each

// What the private escapes store, beside the job's own records; it lives
// as long as the PDEV (or the job it moves with) and is freed with it.
typedef struct _ESCDATA {
    DWORD annotationStored;
    BYTE* annotation[ANNOTATION_ITEMS]; // items 0, 1, 2, (3: always null), 4, 5
    BYTE* jobTexts;      // copy of the ready-made header table
    DWORD jobTextCount;
    DWORD jobTextWidth;
    DWORD olqSettingsSize;
    BYTE* olqSettings;
    DWORD olqDataSize;
    BYTE* olqData;
    DWORD olqMarksSize;
    BYTE* olqMarks;
    DWORD olqJobInfoSet;
    BYTE olqJobInfo[OLQJOBINFO_SIZE];
    DWORD olqSteps[2];
} ESCDATA;

// --- Operations

// The DrvEscape worker: the escape's result (negative codes as ULONG).
ULONG ddi_Escape(SURFOBJ* surface, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
// The private escapes (the PDEV is valid): 1, -1, or 0 for an unknown code.
LONG esc_Private(PDEV* pdev, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);

LONG esc_SetCopyCount(PDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out);
LONG esc_DriverFunctions(PDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out);
LONG esc_PassedImage(PDEV* pdev, ULONG inSize, const void* in);
LONG esc_PageColorMode(PDEV* pdev, ULONG inSize, const void* in);
LONG esc_DuplexLayout(PDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out);
LONG esc_DataBlob(PDEV* pdev, ULONG inSize, const void* in);

// Escape 4210 in its steps: the block's own size once every item it names
// lies inside it (-1 otherwise); then, for a checked block, the part's
// place in its image's sequence and its drawing: the sequence id, or 0,
// -1, -4, -5.
LONG esc_CheckPassedImage(ULONG inSize, const void* in);
LONG esc_SendPassedImage(PDEV* pdev, const BYTE* block, DWORD size);

// The driver-function table row of a function when it is available: 0, or
// -1 (the row is copied out all the same when only the colour-device test
// failed).
int esc_FunctionInfo(PDEV* pdev, WORD functionId, DRVFUNCINFO* row);
// Flushes the images queued for the page before a passed image.
int esc_PrepareImage(PDEV* pdev);
// Checks and draws one part of a passed image: 0 (a part too long to send),
// 1, -1 or -5. The block has been checked to hold every item it names.
int esc_DrawPassedImage(PDEV* pdev, const BYTE* block, DWORD blockSize, DWORD partOffset,
                        DWORD partLength, DWORD totalSize, WORD angle);
// Fills the engine's image header for a passed image and draws it: 0 or -1.
int img_BuildPassedDescriptor(PDEV* pdev, const PASSEDIMAGEDESC* descriptor,
                              const BITMAPINFOHEADER* header, const BYTE* palette,
                              DWORD paletteBytes, DWORD imageSize, WORD angle);
// The image header's matrix for a rotation of 0, 90, 180 or 270 degrees.
void img_RotationMatrix(ENGIMAGEHEADER* image, float xRatio, float yRatio, WORD angle);

// Writes the application's overrides into the job's devmode (saving what
// they replace) and restores the saved values at the document's end.
int esc_ApplyOverrides(PDEV* pdev);
int esc_RestoreItems(PDEV* pdev);
// Whether a page colour decision was taken from the escapes, and which
// (PAGECOLOR_*).
BOOL esc_GetPageColorDecision(const PDEV* pdev, DWORD* decision);

// The stored data of the private escapes: created on first use (null when
// that fails), freed with the PDEV.
ESCDATA* esc_Data(PDEV* pdev);
void esc_FreeData(PDEV* pdev);

// The ready-made header of entry `entry`, with its side-two line rewritten
// to side2Start when patchSide2 is set and its booklet attribute to
// bookletValue when patchBooklet is set: its text in `text`, 0; -1 when no
// table was received, the entry is out of range or its places do not fit.
BOOL esc_HasJobTextTable(const PDEV* pdev);
int esc_GetReadyHeader(PDEV* pdev, WORD entry, BOOL patchSide2, WORD side2Start,
                       BOOL patchBooklet, WORD bookletValue, PJLTEXT* text, BYTE** buffer);

// Rewrite one line of a stored header in place: 1 (also for offset 0,
// which leaves the text alone), 0 when the line does not fit the text.
int pjl_PatchSide2Start(PDEV* pdev, WORD value, DWORD offset, BYTE* text, DWORD length);
int pjl_PatchBooklet(PDEV* pdev, WORD value, DWORD offset, BYTE* text, DWORD length);
