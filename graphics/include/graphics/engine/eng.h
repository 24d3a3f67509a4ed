// The drawing engine as the graphics library sees it: the engine library
// loaded by name at the start of each document, its 59 bound exports, the
// six parameter blocks of KR_Initialize, the engine handle, and the call
// layer that turns the library's values into the engine's arguments.
//
// Everything the graphics library allocates for the engine and the command
// layer goes through CD_MALLOC and CD_FREE, which count the blocks still
// held in the job stream; the count must be back at 0 when the engine is
// shut down.
//
// The blocks cross into the engine and are byte-exact (little-endian,
// written at fixed offsets through vast/bytes.h); every block starts with
// its own size.
#pragma once

#include <cstdint>

#include "win32.h"

struct _JOBSTREAM;
struct _PDEV;

typedef void* KRHANDLE;

// Block sizes.
#define KR_ENGINEPARAMETER_SIZE     296u
#define KR_OUTPUTDESCRIPTOR_SIZE    540u
#define KR_EDGESINKPARAMETER_SIZE   236u
#define KR_COLORPARAMETER_SIZE      14380u
#define KR_DEBUGFILENAME_SIZE       268u
#define KR_RESOURCELIBRARYNAME_SIZE 264u
#define KR_PAGESETUP_SIZE           48u
#define KR_PAGEBLOCK_SIZE           20u
#define KR_PATH_BYTES               260u // ANSI paths in the blocks, terminator included

// Offsets the library writes.
#define KR_EP_OUTPUT_RES_X   16
#define KR_EP_OUTPUT_RES_Y   18
#define KR_EP_INPUT_RES_X    20
#define KR_EP_INPUT_RES_Y    22
#define KR_EP_IMAGE_RES_X    24
#define KR_EP_IMAGE_RES_Y    26
#define KR_EP_MAX_WIDTH      28
#define KR_EP_MAX_HEIGHT     30
#define KR_EP_TEMP_PATH      32
#define KR_EP_DUPLEX_TURN    292
#define KR_OD_PRINTER        4
#define KR_OD_LIBRARY_PATH   8
#define KR_OD_FILE_PATH      268
#define KR_ES_SINK_WORD      22
#define KR_ES_FILTER_WORD    24
#define KR_ES_FILTER_PARAM   40
#define KR_ES_FILTER_SLOTS   16
#define KR_ES_ENCODER_WORD   56
#define KR_ES_RESOURCE_WORD  58
#define KR_CP_FLAGS          4  // three u32 flag words
#define KR_CP_WHITE_POINT    16 // three (temperature, gamma x 10) pairs
#define KR_CP_WORD52         52
#define KR_CP_COLOR_MODE     54
#define KR_CP_RENDER_TABLES  56 // three u32
#define KR_CP_GROUP_BYTES    68 // three groups of four bytes
#define KR_CP_LEVELS         80 // three groups of 16 level bytes
#define KR_PAGEBLOCK_COLOR   4  // u16 colour word of the page block

// The engine's exports in the order they are bound: X(name, result,
// parameters). The six that this library binds but never calls are bound
// as plain entry points.
#define KR_BOUND_EXPORTS(X, P)                                                                   \
    X(SetAxis, int32_t, (KRHANDLE, float, float, float, float, float, float))                    \
    X(InitClip, int32_t, (KRHANDLE))                                                             \
    X(SetRectangleClip, int32_t, (KRHANDLE, int32_t, const int32_t*, const int32_t*))            \
    X(ClipPath, int32_t, (KRHANDLE, int32_t))                                                    \
    X(SetLineWidth, int32_t, (KRHANDLE, float))                                                  \
    X(SetLineCap, int32_t, (KRHANDLE, int32_t))                                                  \
    X(SetLineJoin, int32_t, (KRHANDLE, int32_t))                                                 \
    X(SetMiterLimit, int32_t, (KRHANDLE, float))                                                 \
    X(SetLineType, int32_t, (KRHANDLE, int32_t, float, int32_t, const float*))                   \
    X(AdjustStroke, int32_t, (KRHANDLE, int32_t))                                                \
    X(SetFillMode, int32_t, (KRHANDLE, int32_t))                                                 \
    X(SetDrawMode, int32_t, (KRHANDLE, int32_t))                                                 \
    X(SetRopMode, int32_t, (KRHANDLE, int32_t, int32_t))                                         \
    X(SetSolidColor, int32_t, (KRHANDLE, int32_t, int32_t, const uint8_t*))                      \
    X(SetHatchPattern, int32_t,                                                                  \
      (KRHANDLE, const int32_t*, int32_t, int32_t, int32_t, int32_t, const uint8_t*,             \
       const uint8_t*, int32_t, int32_t))                                                        \
    X(SetMaskPattern, int32_t,                                                                   \
      (KRHANDLE, const int32_t*, int32_t, int32_t, int32_t, int32_t, const uint8_t*,             \
       const uint8_t*, int32_t, int32_t, int32_t, const uint8_t*))                               \
    X(SetRasterPattern, int32_t,                                                                 \
      (KRHANDLE, const int32_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,  \
       const uint8_t*))                                                                          \
    X(SetGraphicsMode, int32_t, (KRHANDLE, int32_t, int32_t))                                    \
    X(InitPath, int32_t, (KRHANDLE))                                                             \
    X(ClosePath, int32_t, (KRHANDLE))                                                            \
    X(DrawPath, int32_t, (KRHANDLE))                                                             \
    X(AddLinePath, int32_t, (KRHANDLE, int32_t, const float*))                                   \
    X(AddRectanglePath, int32_t, (KRHANDLE, float, float))                                       \
    X(DrawLine, int32_t, (KRHANDLE, int32_t, const int16_t*))                                    \
    P(DrawScanline)                                                                              \
    X(DrawRectangle, int32_t, (KRHANDLE, float, float, float, float, int32_t))                   \
    X(DrawImageMask, int32_t,                                                                    \
      (KRHANDLE, float, float, float, float, float, float, float, float, int32_t, int32_t,       \
       int32_t, uint32_t, const void*))                                                          \
    X(DrawImage, int32_t,                                                                        \
      (KRHANDLE, float, float, float, float, float, float, float, float, int32_t, int32_t,       \
       int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, const void*,    \
       int32_t, int32_t, int32_t, uint32_t, const void*, const void*, const char*))              \
    P(DrawFont)                                                                                  \
    X(StartJob, int32_t, (KRHANDLE, int32_t))                                                    \
    X(EndJob, int32_t, (KRHANDLE))                                                               \
    X(StartPage, int32_t, (KRHANDLE, const void*, const void*, const void*))                     \
    X(EndPage, int32_t, (KRHANDLE, int32_t))                                                     \
    X(ShowPage, int32_t, (KRHANDLE))                                                             \
    X(SetPatternResolution, int32_t, (KRHANDLE, int32_t))                                        \
    X(SetColorParameter, int32_t, (KRHANDLE, const void*))                                       \
    X(MovePoint, int32_t, (KRHANDLE, float, float))                                              \
    X(Initialize, KRHANDLE,                                                                      \
      (const void*, const void*, const void*, const void*, const void*, const void*))            \
    X(Finalize, int32_t, (KRHANDLE))                                                             \
    P(GetMemSize)                                                                                \
    X(AddEllipseArcPath, int32_t, (KRHANDLE, float, float, float, float, float, float))          \
    X(AddEllipseChordPath, int32_t, (KRHANDLE, float, float, float, float, float, float))        \
    X(AddEllipsePiePath, int32_t, (KRHANDLE, float, float, float, float, float, float))          \
    X(AddBezierPath, int32_t, (KRHANDLE, int32_t, const float*))                                 \
    X(AddRoundRectanglePath, int32_t, (KRHANDLE, float, float, float, float, float, float))      \
    X(DrawCircleArc, int32_t, (KRHANDLE, float, float, float, float, float))                     \
    X(DrawEllipseArc, int32_t, (KRHANDLE, float, float, float, float, float, float))             \
    X(DrawEllipseChord, int32_t, (KRHANDLE, float, float, float, float, float, float))           \
    X(DrawCirclePie, int32_t, (KRHANDLE, float, float, float, float, float))                     \
    X(DrawEllipsePie, int32_t, (KRHANDLE, float, float, float, float, float, float))             \
    X(DrawBezier, int32_t, (KRHANDLE, int32_t, float, float, const float*))                      \
    X(DrawRoundRectangle, int32_t, (KRHANDLE, float, float, float, float, float, float))         \
    P(SetLogFont)                                                                                \
    P(DrawCodeFont)                                                                              \
    X(DrawDataFont, int32_t, (KRHANDLE, float, float, int32_t, const void*))                     \
    X(SendJobHeader, int32_t, (KRHANDLE, const void*))                                           \
    X(SendJobTrailer, int32_t, (KRHANDLE, const void*))                                          \
    P(ErrorFinalize)                                                                             \
    X(SetRasterSmoothingMode, int32_t, (KRHANDLE, int32_t, int32_t))

#define KR_BOUND_COUNT 59

// The bound table: the engine module, then one entry point per export.
typedef struct _KRFUNCS {
    HMODULE module;
#define KR_FIELD(name, result, params) result(*name) params;
#define KR_PLAIN(name) FARPROC name;
    KR_BOUND_EXPORTS(KR_FIELD, KR_PLAIN)
#undef KR_FIELD
#undef KR_PLAIN
} KRFUNCS;
static_assert(sizeof(KRFUNCS) == sizeof(HMODULE) + KR_BOUND_COUNT * sizeof(void*));

// Pending image kinds.
#define ENG_PENDING_NONE  0
#define ENG_PENDING_MASK  1
#define ENG_PENDING_IMAGE 2

// The image-mask header a deferred mask keeps while its data arrives.
typedef struct _ENGMASKHEADER {
    float x, y;
    WORD width, height;
    DWORD polarity;
    float a, b, c, d, tx, ty;
    DWORD size;
} ENGMASKHEADER;

// The image header, in the order KR_DrawImage takes its fields.
typedef struct _ENGIMAGEHEADER {
    float x, y, a, b, c, d, tx, ty;
    WORD width, height;
    DWORD mask;     // 1 with a mask
    DWORD polarity; // 0 or 1
    DWORD maskSize;
    DWORD image; // 1 with an image
    DWORD colorSpace;
    DWORD colorDepth;
    WORD paletteEntries;
    WORD paletteSize;
    BYTE* palette; // the layer's own copy
    DWORD order;
    DWORD dataDepth;
    DWORD compression;
    DWORD imageSize;
} ENGIMAGEHEADER;

// The engine context of a job stream.
typedef struct _ENGINECTX {
    BYTE* edgeSink;
    BYTE* outputDescriptor;
    BYTE* colorBlock;
    BYTE* engineParameter;
    void* jobHeader;  // JOBTEXTBLOB
    void* jobTrailer; // JOBTEXTBLOB
    BYTE pageSetup[KR_PAGESETUP_SIZE];
    BYTE pageBlock[KR_PAGEBLOCK_SIZE];
    BYTE* debugFile;
    KRHANDLE handle;
    void* pendingRecord; // ENGMASKHEADER or ENGIMAGEHEADER
    WORD pendingKind;
    BYTE* pendingData;   // data sent in pieces, gathered (taken with the first piece)
    DWORD pendingExpected;
    DWORD pendingReceived;
    BYTE patternBackSpace;
    BYTE patternTransparency;
    DWORD patternBackColor;
    KRFUNCS* functions;
} ENGINECTX;

// The counting allocator: zero-filled global memory; 0 bytes give null
// without counting.
void* CD_MALLOC(struct _JOBSTREAM* stream, DWORD bytes);
void CD_FREE(struct _JOBSTREAM* stream, void* memory);

// A message-box sink for the binding's failures: shows nothing.
void eng_DebugMessage(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Loads, binds and initialises the engine for the PDEV's job stream: 0 or -1.
// A failed set-up leaves what it built for eng_Shutdown.
int eng_Setup(struct _PDEV* pdev);
int eng_BindEngine(struct _PDEV* pdev);
int eng_Initialize(struct _PDEV* pdev);
// Finalises the engine and frees the context: KR_Finalize's result, or 0
// when there is nothing to finalise. Harmless when called again.
int eng_Shutdown(struct _JOBSTREAM* stream);
// The engine writes through the printer handle it was initialised with:
// finalises it and initialises it again on the job stream's current output
// (a fax destination's raw job), keeping the library bound. 0 or -1.
int eng_Reopen(struct _PDEV* pdev);
// The engine library's path from the data file's name: "?S" or "?s" (the
// last '?' between index 1 and four characters before the end) becomes
// "zd". FALSE when that '?' is followed by another character (the path is
// left as it is).
BOOL eng_RewriteEngineName(LPWSTR path);

// The parameter blocks (each allocated into the context; 0 or -1).
int eng_MakeEngineParameter(struct _PDEV* pdev, ENGINECTX* ctx);
int eng_MakeOutputDescriptor(struct _PDEV* pdev, ENGINECTX* ctx);
int eng_MakeEdgeSinkParameter(struct _PDEV* pdev, ENGINECTX* ctx);
int eng_MakeColorParameter(struct _PDEV* pdev, ENGINECTX* ctx);
int eng_MakeDebugFileName(struct _PDEV* pdev, ENGINECTX* ctx);
// a * b / c in integers, rounded up when the remainder's tenths exceed 4.
LONG eng_ScaleRound(LONG a, LONG b, LONG c);
// The resource index of a FuncID 4355 value from the type-22 records; 64
// when none matches.
DWORD eng_FindResourceIndex(struct _PDEV* pdev, DWORD value);
// The level (-3..3) of a colour adjustment item's raw value.
int eng_GetAdjustLevel(DWORD value);

// a * b / c as a float and as a 16-bit integer rounded like eng_ScaleRound.
void lay_ScaleValue(LONG a, LONG b, LONG c, float* real, WORD* rounded);
