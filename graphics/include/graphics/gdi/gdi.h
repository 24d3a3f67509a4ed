// The GDI translation: paths, clips and brushes of GDI's drawing calls
// turned into engine commands through the drawing state (dst.h), and the
// page's distinct-colour set.
#pragma once

#include "graphics/ddi/pdev.h"
#include "graphics/temp/tmp.h"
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


// --- Bit-block transfers and images (gdi_blt.cpp)

struct _ENGIMAGEHEADER;
struct _IMAGEGROUP;

// The kinds of the four transfer entry points.
#define GDI_BLT_COPYBITS      0
#define GDI_BLT_STRETCHBLT    1
#define GDI_BLT_BITBLT        2
#define GDI_BLT_STRETCHBLTROP 3

// Translation classes of gdi_ClassifyXlate.
#define GDI_XLATE_COPY      0  // bytes as they are
#define GDI_XLATE_TRANSLATE 2  // each pixel through XLATEOBJ_iXlate
#define GDI_XLATE_SWAP      6  // red and blue exchanged
#define GDI_XLATE_DROP4     10 // three of four bytes

// Extraction modes.
#define GDI_EXTRACT_IMAGE 0
#define GDI_EXTRACT_MASK  1

// The worker of DrvCopyBits, DrvStretchBlt, DrvBitBlt and DrvStretchBltROP:
// TRUE when the transfer was drawn, queued or left to GDI successfully.
BOOL gdi_BitBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                RECTL* destRect, RECTL* sourceRect, POINTL* sourcePoint, POINTL* maskPoint,
                BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop, DWORD kind,
                COLORADJUSTMENT* adjustment, ULONG stretchMode);
// Bits per pixel of a BMF_* format 1..6, 0 for any other.
DWORD gdi_FormatBits(ULONG format);
int gdi_ClassifyXlate(XLATEOBJ* xlate, DWORD bits);
// Shifts a row left by `bits` (1..7) bits: outBytes bytes from the
// inBytes that are there (missing bits read as 0).
void gdi_ShiftBits(const BYTE* in, DWORD inBytes, BYTE* out, DWORD outBytes, DWORD bits);
// The rows of a source rectangle: a movable block, locked (*handle set);
// null on failure. Rows are packed, top row first: (width * b + 7) / 8
// bytes with b the source bits (24 for 16- and 32-bit sources), or one bit
// a pixel in mode GDI_EXTRACT_MASK (set where the pixel is white). An
// image's rows go into *spare instead of a new block when it is there and
// large enough (it becomes *handle and *spare null): a block whose pages
// are in use already costs no page faults.
BYTE* gdi_ExtractImage(const POINTL* origin, SURFOBJ* source, DWORD width, DWORD height,
                       XLATEOBJ* xlate, DWORD mode, HGLOBAL* handle, HGLOBAL* spare = nullptr);
// Keeps an extraction block (unlocked) as the PDEV's spare for the next
// image when it is larger than the spare and at most GDI_SPARE_IMAGE_MAX
// bytes; frees it otherwise.
void gdi_KeepImageBlock(PDEV* p, HGLOBAL handle);
#define GDI_SPARE_IMAGE_MAX (64u << 20)
// Rows of an unscaled source copy sent as one image: as many rows of
// rowBytes as GDI_STRIP_BYTES holds, at least one.
DWORD gdi_StripRows(DWORD rowBytes);
#define GDI_STRIP_BYTES (1u << 20)

// An uncompressed 24-bit image block (colour space 4, no mask, order 1)
// placed at (x, y) by the matrix (null: the identity).
void gdi_InitImageBlock(struct _ENGIMAGEHEADER* block, float x, float y, const float matrix[6],
                        DWORD width, DWORD height);
// Turns the image's rows a quarter on a page with image rotation (no mask,
// both sides above 64; the block is placed so that the picture prints
// where and as it would unturned), encodes it when asked and sends
// block, mask and rows: 0, IMG_FAILED (4096) when the encoding failed
// after overwriting the rows (nothing sent), -1 when the engine refused.
int gdi_SendImage(PDEV* pdev, struct _ENGIMAGEHEADER* block, BYTE* data, const BYTE* mask,
                  DWORD maskSize, BOOL encode);

// --- The pending-image queue and the image temporary file (gdi_queue.cpp)

// One queued image with everything needed to draw it later.
typedef struct _IMAGENODE {
    struct _IMAGENODE* next;
    SAVEDCLIP clip;
    struct _ENGIMAGEHEADER* block; // owned copy (GlobalAlloc)
    HGLOBAL data;                  // movable memory with the image rows
    BYTE* locked;                  // while locked
    struct _IMAGENODE* previous;
} IMAGENODE;

typedef struct _IMAGEQUEUE {
    BYTE group[20]; // the colour library's group record (IMAGEGROUP)
    DWORD count;
    IMAGENODE* first;
    IMAGENODE* last;
} IMAGEQUEUE;

// The image temporary file the encoders write into, and the encoder mode
// byte handed to them with every image (1: no compression).
typedef struct _IMAGETMPFILE {
    TMPFILE file;
    BYTE encoderMode;
} IMAGETMPFILE;

// Which end gdi_QueuePeek looks at.
#define GDI_QUEUE_LAST  0
#define GDI_QUEUE_FIRST 1

// 0; -1 null arguments or a temporary file that cannot be set up; -2 no
// memory. On failure both outputs are null.
int gdi_CreateImageQueue(IMAGETMPFILE** file, IMAGEQUEUE** queue, DWORD flag, HMODULE resources);
// Deletes the temporary file when open, frees the record, empties and
// frees the queue (either may be null).
void gdi_FreeImageQueue(IMAGETMPFILE* file, IMAGEQUEUE* queue);
// Converts and draws every queued image: 0, or -1 (the queue is emptied
// either way). mode 1 from drawing calls and page ends, 0 from the image
// path making room.
int gdi_FlushImages(PDEV* pdev, DWORD mode);
int gdi_EmitQueuedImages(PDEV* pdev);
// Queues an image with a copy of its clip: 0 (the queue owns the data, the
// caller's pointer and handle become null), -1 failure, -2 no memory for
// the node.
int gdi_QueueImage(IMAGEQUEUE* queue, const struct _ENGIMAGEHEADER* block, const RECTL* bounds,
                   CLIPOBJ* clip, BYTE** data, HGLOBAL* handle);
// Node access, also for the colour library's conversion. Peek and Next
// answer 0 with the node, 1 when there is none, -1 for bad arguments.
IMAGENODE* gdi_QueueAppend(IMAGEQUEUE* queue);
int gdi_QueuePeek(IMAGEQUEUE* queue, int which, IMAGENODE** node);
int gdi_QueueNext(IMAGEQUEUE* queue, IMAGENODE** node);
// Only the first or the last node may be removed: 0, or -1.
int gdi_QueueRemove(IMAGEQUEUE* queue, IMAGENODE* node, BOOL freeData, BOOL freeClip);
void gdi_QueueClear(IMAGEQUEUE* queue);
int gdi_GetNodeClip(const IMAGENODE* node, SAVEDCLIP* clip);
int gdi_SetNodeClip(IMAGENODE* node, const SAVEDCLIP* clip);
int gdi_GetNodeBlock(const IMAGENODE* node, struct _ENGIMAGEHEADER* block);
int gdi_SetNodeBlock(IMAGENODE* node, const struct _ENGIMAGEHEADER* block);
// Locks the data on first use: 0 with the pointer and handle, -1.
int gdi_LockNodeData(IMAGENODE* node, BYTE** pointer, HGLOBAL* handle);
// Unlocks the data and keeps the handle; -1 when the node holds other data.
int gdi_SetNodeData(IMAGENODE* node, BYTE* pointer, HGLOBAL handle);
int gdi_GetQueueGroup(IMAGEQUEUE* queue, struct _IMAGEGROUP* group);
int gdi_SetQueueGroup(IMAGEQUEUE* queue, const struct _IMAGEGROUP* group);
