/* A client of the drawing engine written in C. It declares the 62 exported
   prototypes itself, fills the six parameter blocks byte by byte from their
   documented offsets, loads the engine's shared library by its file name and
   runs a job of two pages. */
#include "kr_client.h"

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Drives a dynamically loaded drawing library through one complete job and reports how far it got.
   The run looks up all the names first, so a wrong set of exports is found before any of them is
   called. It then fills the static parameter blocks, creates an engine handle and passes that
   handle to each later call in a fixed order: job, header, pages, trailer, end of job, finalize.
   The page table and the two job texts feed the run and are also returned by accessors, so a
   reader of the output can compare against the same values. Each failure jumps to one cleanup
   point, which releases what has been acquired so far. */
typedef void* KR_HANDLE;

/* The 62 exports. */
typedef KR_HANDLE (*KR_Initialize_t)(void*, void*, void*, void*, void*, void*);
/* The run compares the int32_t result of each such call with zero and takes any other value as a
   failure. Only KR_Initialize differs, since it returns the handle itself and fails with a null
   one. */
typedef int32_t (*KR_Finalize_t)(KR_HANDLE);
typedef int32_t (*KR_ErrorFinalize_t)(KR_HANDLE);
typedef int32_t (*KR_GetMemSize_t)(int32_t, int32_t, uint32_t*, uint32_t*);
typedef int32_t (*KR_StartJob_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_EndJob_t)(KR_HANDLE);
typedef int32_t (*KR_StartPage_t)(KR_HANDLE, void*, void*, void*);
typedef int32_t (*KR_EndPage_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_ShowPage_t)(KR_HANDLE);
/* The float parameters depend on this prototype. Through a pointer type without one, C would
   promote each float to double and the arguments would no longer match the callee. */
typedef int32_t (*KR_SetAxis_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_SetColorParameter_t)(KR_HANDLE, void*);
typedef int32_t (*KR_SendJobHeader_t)(KR_HANDLE, void*);
typedef int32_t (*KR_SendJobTrailer_t)(KR_HANDLE, void*);
typedef int32_t (*KR_SetPatternResolution_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetRasterSmoothingMode_t)(KR_HANDLE, int32_t, int32_t);
typedef int32_t (*KR_SetLineWidth_t)(KR_HANDLE, float);
typedef int32_t (*KR_SetLineCap_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetLineJoin_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetMiterLimit_t)(KR_HANDLE, float);
typedef int32_t (*KR_SetLineType_t)(KR_HANDLE, int32_t, float, int32_t, const float*);
typedef int32_t (*KR_AdjustStroke_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetFillMode_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetDrawMode_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_SetRopMode_t)(KR_HANDLE, int32_t, int32_t);
typedef int32_t (*KR_SetSolidColor_t)(KR_HANDLE, int32_t, int32_t, const unsigned char*);
typedef int32_t (*KR_SetHatchPattern_t)(KR_HANDLE, const int32_t*, int32_t, int32_t, int32_t,
                                        int32_t, const unsigned char*, const unsigned char*,
                                        int32_t, int32_t);
typedef int32_t (*KR_SetMaskPattern_t)(KR_HANDLE, const int32_t*, int32_t, int32_t, int32_t,
                                       int32_t, const unsigned char*, const unsigned char*, int32_t,
                                       int32_t, int32_t, const unsigned char*);
typedef int32_t (*KR_SetRasterPattern_t)(KR_HANDLE, const int32_t*, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t, const unsigned char*);
typedef int32_t (*KR_SetGraphicsMode_t)(KR_HANDLE, int32_t, int32_t);
typedef int32_t (*KR_InitClip_t)(KR_HANDLE);
typedef int32_t (*KR_SetRectangleClip_t)(KR_HANDLE, int32_t, const int32_t*, const int32_t*);
typedef int32_t (*KR_ClipPath_t)(KR_HANDLE, int32_t);
typedef int32_t (*KR_InitPath_t)(KR_HANDLE);
typedef int32_t (*KR_ClosePath_t)(KR_HANDLE);
typedef int32_t (*KR_MovePoint_t)(KR_HANDLE, float, float);
typedef int32_t (*KR_DrawPath_t)(KR_HANDLE);
typedef int32_t (*KR_AddLinePath_t)(KR_HANDLE, int32_t, const float*);
typedef int32_t (*KR_AddBezierPath_t)(KR_HANDLE, int32_t, const float*);
typedef int32_t (*KR_AddRectanglePath_t)(KR_HANDLE, float, float);
typedef int32_t (*KR_AddRoundRectanglePath_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_AddEllipseArcPath_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_AddEllipseChordPath_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_AddEllipsePiePath_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_DrawLine_t)(KR_HANDLE, int32_t, const int16_t*);
typedef int32_t (*KR_DrawScanline_t)(KR_HANDLE, int32_t, const int16_t*, const uint16_t*);
typedef int32_t (*KR_DrawRectangle_t)(KR_HANDLE, float, float, float, float, int32_t);
typedef int32_t (*KR_DrawCircleArc_t)(KR_HANDLE, float, float, float, float, float);
typedef int32_t (*KR_DrawCirclePie_t)(KR_HANDLE, float, float, float, float, float);
typedef int32_t (*KR_DrawEllipseArc_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_DrawEllipseChord_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_DrawEllipsePie_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_DrawBezier_t)(KR_HANDLE, int32_t, float, float, const float*);
typedef int32_t (*KR_DrawRoundRectangle_t)(KR_HANDLE, float, float, float, float, float, float);
typedef int32_t (*KR_DrawImageMask_t)(KR_HANDLE, float, float, float, float, float, float, float,
                                      float, int32_t, int32_t, int32_t, uint32_t, const void*);
typedef int32_t (*KR_DrawImage_t)(KR_HANDLE, float, float, float, float, float, float, float, float,
                                  int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t,
                                  int32_t, int32_t, uint32_t, const void*, int32_t, int32_t,
                                  int32_t, uint32_t, const void*, const void*, const char*);
typedef int32_t (*KR_DrawFont_t)(KR_HANDLE, const int32_t*, void*);
typedef int32_t (*KR_SetLogFont_t)(KR_HANDLE, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, const unsigned char*, int32_t, int32_t, unsigned char*);
typedef int32_t (*KR_DrawCodeFont_t)(KR_HANDLE, float, float, int32_t, int32_t, const void*,
                                     int32_t, const void*, int32_t, int32_t, int32_t, int32_t,
                                     const unsigned char*, int32_t, float, float, float, float);
typedef int32_t (*KR_DrawDataFont_t)(KR_HANDLE, float, float, int32_t, const void*);
typedef int32_t (*KR_StartFontRegister_t)(KR_HANDLE);
typedef int32_t (*KR_EndFontRegister_t)(KR_HANDLE);
typedef int32_t (*KR_GetFontRegister_t)(KR_HANDLE, void*, int32_t*);

/* The order matters: kr_client_run stores the address of name i in slot i and picks functions by
   literal index, for example 22 for KR_SetDrawMode, 24 for KR_SetSolidColor and 45 for
   KR_DrawRectangle. Inserting a name in the middle shifts every later index. The count 62 appears
   again in the size of the address array and in the lookup loop, so the three must change
   together. */
static const char* const kExports[62] = {"KR_Initialize",
                                         "KR_Finalize",
                                         "KR_ErrorFinalize",
                                         "KR_GetMemSize",
                                         "KR_StartJob",
                                         "KR_EndJob",
                                         "KR_StartPage",
                                         "KR_EndPage",
                                         "KR_ShowPage",
                                         "KR_SetAxis",
                                         "KR_SetColorParameter",
                                         "KR_SendJobHeader",
                                         "KR_SendJobTrailer",
                                         "KR_SetPatternResolution",
                                         "KR_SetRasterSmoothingMode",
                                         "KR_SetLineWidth",
                                         "KR_SetLineCap",
                                         "KR_SetLineJoin",
                                         "KR_SetMiterLimit",
                                         "KR_SetLineType",
                                         "KR_AdjustStroke",
                                         "KR_SetFillMode",
                                         "KR_SetDrawMode",
                                         "KR_SetRopMode",
                                         "KR_SetSolidColor",
                                         "KR_SetHatchPattern",
                                         "KR_SetMaskPattern",
                                         "KR_SetRasterPattern",
                                         "KR_SetGraphicsMode",
                                         "KR_InitClip",
                                         "KR_SetRectangleClip",
                                         "KR_ClipPath",
                                         "KR_InitPath",
                                         "KR_ClosePath",
                                         "KR_MovePoint",
                                         "KR_DrawPath",
                                         "KR_AddLinePath",
                                         "KR_AddBezierPath",
                                         "KR_AddRectanglePath",
                                         "KR_AddRoundRectanglePath",
                                         "KR_AddEllipseArcPath",
                                         "KR_AddEllipseChordPath",
                                         "KR_AddEllipsePiePath",
                                         "KR_DrawLine",
                                         "KR_DrawScanline",
                                         "KR_DrawRectangle",
                                         "KR_DrawCircleArc",
                                         "KR_DrawCirclePie",
                                         "KR_DrawEllipseArc",
                                         "KR_DrawEllipseChord",
                                         "KR_DrawEllipsePie",
                                         "KR_DrawBezier",
                                         "KR_DrawRoundRectangle",
                                         "KR_DrawImageMask",
                                         "KR_DrawImage",
                                         "KR_DrawFont",
                                         "KR_SetLogFont",
                                         "KR_DrawCodeFont",
                                         "KR_DrawDataFont",
                                         "KR_StartFontRegister",
                                         "KR_EndFontRegister",
                                         "KR_GetFontRegister"};

/* Entry points of the same form that the library keeps to itself. */
static const char* const kHidden[6] = {"KR_SetMaskSmoothingMode", "KR_SetClipRegion",
                                       "KR_OffsetClip",           "KR_SaveClip",
                                       "KR_RestoreClip",          "KR_DrawRectangleSet"};

/* Each row gives the raster size, the printable area as left, top, width and height, and three
   colour bytes. Both printable areas lie inside their page with a margin on each side: the first
   ends at 40 + 700 = 740 of 800 across and 30 + 520 = 550 of 600 down, the second at 616 of 640
   and 424 of 480. The pages differ in every value, so a value carried over from the first page
   would show on the second. */
static const struct kr_client_page kPages[2] = {
    {800, 600, 40, 30, 700, 520, {0x10, 0x80, 0xF0}},
    {640, 480, 16, 24, 600, 400, {0x33, 0x66, 0x99}},
};

/* The count is written without a check, so the pointer must not be null. The same 2 is the bound
   of the page loop in kr_client_run. */
const struct kr_client_page* kr_client_pages(int* count) {
    *count = 2;
    /* The table has static storage, so the pointer stays valid and the caller must not free it. */
    return kPages;
}

/* The text opens with the escape sequence that PJL uses to leave the current printer language,
   followed by one command line. It is 33 bytes long: 9 for the escape sequence, 22 for the command
   and 2 for the line end. */
const char* kr_client_header(void) {
    /* The hexadecimal escape ends at the percent sign because that is not a hexadecimal digit. A
       following character from 0 to 9 or a to f would be read as part of it. */
    return "\x1b%-12345X@PJL JOB NAME=\"client\"\r\n";
}

/* Mirrors the header: the command line comes first and the escape sequence closes the job. This
   text is also 33 bytes long. */
const char* kr_client_trailer(void) {
    return "@PJL EOJ NAME=\"client\"\r\n\x1b%-12345X";
}

/* Little-endian stores into a block. */
static void put16(unsigned char* b, size_t at, unsigned v) {
    /* The low byte goes first whatever the byte order of the host. The value 7200 is 0x1C20 and is
       stored as 20 1C. Bits above the low 16 are dropped, so callers must pass a value below
       65536. */
    b[at] = (unsigned char)(v & 0xFF);
    b[at + 1] = (unsigned char)((v >> 8) & 0xFF);
}
/* Built from two 16-bit stores, low half first, so 540, which is 0x21C, becomes 1C 02 00 00.
   Writing single bytes also means that the offset needs no alignment. */
static void put32(unsigned char* b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
/* Stores the bit pattern of the float, not its rounded value: 800.0 has the pattern 0x44480000 and
   is stored as 00 00 48 44. */
static void putf(unsigned char* b, size_t at, float f) {
    uint32_t v;
    /* Copying the bytes avoids reading a float through an integer pointer, which the aliasing
       rules of C forbid. The literal 4 relies on a four-byte float. */
    memcpy(&v, &f, 4);
    put32(b, at, v);
}
/* Copies the text without a terminator and relies on the block having been zeroed beforehand, so
   the memset must come before this call. The room must be at least 1, because room - 1 would wrap
   at zero. */
static void puttext(unsigned char* b, size_t at, size_t room, const char* text) {
    size_t n = strlen(text);
    /* A text that fills the room or exceeds it is cut so that the last byte of the field stays
       zero. With a room of 260, a text of 260 characters keeps 259 of them, and the caller is not
       told. */
    if (n >= room) {
        n = room - 1;
    }
    memcpy(b + at, text, n);
}

/* The blocks live outside the functions, so they stay valid for the whole job after fill_blocks
   returns. Two of them, the output and the colour block, are passed again for each page. The array
   sizes equal the sizes that fill_blocks writes at offset 0; the colour block carries no such
   size. */
static unsigned char engine_block[296];
static unsigned char output_block[540];
static unsigned char sink_block[236];
static unsigned char colour_block[14380];
static unsigned char debug_block[268];
static unsigned char resource_block[264];

/* Clears every block before filling it, so a second run starts from the same bytes as the first
   and any offset not written here is zero. */
static void fill_blocks(const char* temp_directory, const char* output_file) {
    static const uint32_t render[4] = {2, 4, 2, 1};
    static const uint32_t format[6] = {8, 255, 2, 4, 2, 1};
    int i, n;
    memset(engine_block, 0, sizeof engine_block);
    /* The first word is the size of the block and must agree with the array declared above. The
       same holds for the output, sink, debug and resource blocks. */
    put32(engine_block, 0, 296);
    put16(engine_block, 16, 600);
    put16(engine_block, 18, 600);
    put16(engine_block, 20, 600);
    put16(engine_block, 22, 600);
    put16(engine_block, 24, 600);
    put16(engine_block, 26, 600);
    put16(engine_block, 28, 7200);
    put16(engine_block, 30, 21260);
    /* The text field covers offsets 32 to 291, so the 16-bit value at 292 follows it directly. A
       larger room here would let a long path run into that value. */
    puttext(engine_block, 32, 260, temp_directory);
    put16(engine_block, 292, 1);

    memset(output_block, 0, sizeof output_block);
    put32(output_block, 0, 540);
    puttext(output_block, 268, 260, output_file);

    memset(sink_block, 0, sizeof sink_block);
    put32(sink_block, 0, 236);
    /* Writes the same four words twice, at offsets 8 to 23 and 24 to 39. For i = 3 the stores go
       to 20 and 36. */
    for (i = 0; i < 4; ++i) {
        put32(sink_block, 8 + 4 * i, render[i]);
        put32(sink_block, 24 + 4 * i, render[i]);
    }
    /* Continues without a gap: six words at 40 to 63 and the same six at 64 to 87, which ends
       exactly where the type word at 88 begins. */
    for (i = 0; i < 6; ++i) {
        put32(sink_block, 40 + 4 * i, format[i]);
        put32(sink_block, 64 + 4 * i, format[i]);
    }
    put32(sink_block, 88, 0);  /* EdgeSink type: the OVRA page file */
    put32(sink_block, 224, 1); /* its OVRA encoder */
    put32(sink_block, 232, 64);

    memset(colour_block, 0, sizeof colour_block);
    /* Each pass fills one entry in three separate tables: single words from 4, pairs of words from
       16 and single words from 56. For n = 2 the stores go to 12, 32, 36 and 64. The last table
       receives 1, 1 and 2. */
    for (n = 0; n < 3; ++n) {
        put32(colour_block, 4 + 4 * n, 0xC00); /* no correction steps */
        put32(colour_block, 16 + 8 * n, 6500);
        put32(colour_block, 20 + 8 * n, 10);
        put32(colour_block, 56 + 4 * n, n == 2 ? 2 : 1);
    }
    /* These two 16-bit values sit between the tables, just before the one at 56, and so are
       written outside the loop. */
    put16(colour_block, 52, 1);
    put16(colour_block, 54, 3);

    memset(debug_block, 0, sizeof debug_block);
    put32(debug_block, 0, 268);
    /* The path is only copied as text, so its form does not matter to this client. Its field ends
       at 264 and the last four bytes of the block stay zero. */
    puttext(debug_block, 4, 260, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\QKDBG.tmp");

    memset(resource_block, 0, sizeof resource_block);
    put32(resource_block, 0, 264);
    puttext(resource_block, 4, 260, "VASTRPRM.DLL");
}

/* A job text: total length, payload length, payload. */
static unsigned char* make_blob(const char* text, unsigned char* buffer, size_t room) {
    size_t n = strlen(text);
    if (n + 8 > room) {
        return NULL;
    }
    /* The total counts the two length words as well: a text of 33 bytes gives 41 here and 33 in
       the next word. The payload has no terminator, so the second length is what marks its end. */
    put32(buffer, 0, (uint32_t)(n + 8));
    put32(buffer, 4, (uint32_t)n);
    memcpy(buffer + 8, text, n);
    return buffer;
}

/* Expects the names message, message_size and result and the label done in the function that uses
   it. The loop that runs once makes the macro a single statement, so it can follow an if without
   breaking an else. The first argument after the step must be a format string. */
#define FAIL(step, ...)                                                                            \
    do {                                                                                           \
        snprintf(message, message_size, __VA_ARGS__);                                              \
        result = (step);                                                                           \
        goto done;                                                                                 \
    } while (0)

/* The returned step tells where the run stopped: 1 for loading, 2 and 3 for the export checks, 4
   to 6 up to the job header, 10 to 17 for the first page, 20 to 27 for the second and 30 to 32 for
   the end of the job. */
int kr_client_run(const char* library, const char* temp_directory, const char* output_file,
                  char* message, size_t message_size) {
    void* exports[62];
    void* engine;
    KR_HANDLE handle = NULL;
    unsigned char header[256], trailer[256];
    unsigned char page_info[20], page_parameter[48];
    int i, p, result = 0;

    /* Leaves an empty message on success. The buffer must hold at least one byte, whatever
       message_size says. */
    message[0] = 0;
    /* Immediate binding makes an unresolved function in the library fail here instead of at its
       first call, and local scope keeps its symbols from being used to resolve libraries loaded
       later. */
    engine = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    /* Returns directly and not through the cleanup, which would pass the null library handle to
       dlclose. */
    if (engine == NULL) {
        snprintf(message, message_size, "dlopen: %s", dlerror());
        return 1;
    }
    /* Names that the job never calls are checked too, so the loop tests the whole export list. A
       failure here reaches the cleanup with a null engine handle, and only the library is closed. */
    for (i = 0; i < 62; ++i) {
        exports[i] = dlsym(engine, kExports[i]);
        if (exports[i] == NULL) {
            FAIL(2, "%s is not exported", kExports[i]);
        }
    }
    /* The check is reversed here: finding a name is the failure. A lookup through a library handle
       also searches the libraries it depends on, so a name exported by one of those would count as
       well. */
    for (i = 0; i < 6; ++i) {
        if (dlsym(engine, kHidden[i]) != NULL) {
            FAIL(3, "%s is exported", kHidden[i]);
        }
    }
    {
        /* The casts are not checked by the compiler, so each index must match both the name at
           that position in kExports and the type it is cast to. */
        KR_Initialize_t initialize = (KR_Initialize_t)exports[0];
        KR_Finalize_t finalize = (KR_Finalize_t)exports[1];
        KR_StartJob_t start_job = (KR_StartJob_t)exports[4];
        KR_EndJob_t end_job = (KR_EndJob_t)exports[5];
        KR_StartPage_t start_page = (KR_StartPage_t)exports[6];
        KR_EndPage_t end_page = (KR_EndPage_t)exports[7];
        KR_ShowPage_t show_page = (KR_ShowPage_t)exports[8];
        KR_SetAxis_t set_axis = (KR_SetAxis_t)exports[9];
        KR_SetColorParameter_t set_colour = (KR_SetColorParameter_t)exports[10];
        KR_SendJobHeader_t send_header = (KR_SendJobHeader_t)exports[11];
        KR_SendJobTrailer_t send_trailer = (KR_SendJobTrailer_t)exports[12];
        KR_SetDrawMode_t set_draw_mode = (KR_SetDrawMode_t)exports[22];
        KR_SetSolidColor_t set_solid = (KR_SetSolidColor_t)exports[24];
        KR_DrawRectangle_t draw_rectangle = (KR_DrawRectangle_t)exports[45];

        /* The blocks must be complete before the next call, which receives all six. */
        fill_blocks(temp_directory, output_file);
        handle = initialize(engine_block, output_block, sink_block, colour_block, debug_block,
                            resource_block);
        /* With no handle there is nothing to finalize, so the cleanup skips that call. */
        if (handle == NULL) {
            FAIL(4, "KR_Initialize failed");
        }
        /* From here on a failure leaves a live handle, and the cleanup finalizes it without first
           ending the open page or job. */
        if (start_job(handle, 0) != 0) {
            FAIL(5, "KR_StartJob failed");
        }
        /* The header goes out after the job has started and before its first page. Its 41 bytes
           fit easily in the 256-byte buffer, so make_blob does not return null here. */
        if (send_header(handle, make_blob(kr_client_header(), header, sizeof header)) != 0) {
            FAIL(6, "KR_SendJobHeader failed");
        }
        /* Steps are numbered 10 + 10 * p plus the position of the call, so a failing
           KR_SetSolidColor on the second page gives 14 + 10 = 24. A third page would use 30 to 37
           and collide with the steps after the loop. */
        for (p = 0; p < 2; ++p) {
            const struct kr_client_page* page = &kPages[p];
            memset(page_info, 0, sizeof page_info);
            put32(page_info, 0, 20);
            put16(page_info, 4, 1);
            /* The size is stored twice, here as 16-bit integers and below as floats. The integer
               form limits a page to 65535 pixels in each direction. */
            put16(page_info, 6, (unsigned)page->width);
            put16(page_info, 8, (unsigned)page->height);
            put16(page_info, 10, 1);
            putf(page_info, 12, (float)page->width);
            putf(page_info, 16, (float)page->height);
            /* Cleared for each page, so the offsets not set below are zero and nothing remains
               from the page before. */
            memset(page_parameter, 0, sizeof page_parameter);
            put32(page_parameter, 0, 48);
            putf(page_parameter, 8, (float)page->left);
            putf(page_parameter, 12, (float)page->top);
            putf(page_parameter, 36, (float)page->printable_width);
            putf(page_parameter, 40, (float)page->printable_height);

            if (start_page(handle, page_info, output_block, page_parameter) != 0) {
                FAIL(10 + 10 * p, "KR_StartPage failed on page %d", p + 1);
            }
            if (set_colour(handle, colour_block) != 0) {
                FAIL(11 + 10 * p, "KR_SetColorParameter failed on page %d", p + 1);
            }
            /* The six values have the form of an identity matrix with no offset. The prototype
               converts these integer constants to float. */
            if (set_axis(handle, 1, 0, 0, 1, 0, 0) != 0) {
                FAIL(12 + 10 * p, "KR_SetAxis failed on page %d", p + 1);
            }
            if (set_draw_mode(handle, 2) != 0) {
                FAIL(13 + 10 * p, "KR_SetDrawMode failed on page %d", p + 1);
            }
            if (set_solid(handle, 2, 4, page->colour) != 0) {
                FAIL(14 + 10 * p, "KR_SetSolidColor failed on page %d", p + 1);
            }
            /* Past the printable area on every side, and past the page. */
            if (draw_rectangle(handle, -25.0f, -25.0f, (float)page->width + 50.0f,
                               (float)page->height + 50.0f, 1) != 0) {
                FAIL(15 + 10 * p, "KR_DrawRectangle failed on page %d", p + 1);
            }
            if (show_page(handle) != 0) {
                FAIL(16 + 10 * p, "KR_ShowPage failed on page %d", p + 1);
            }
            /* Each page is shown before it is ended, and both calls must succeed before the next
               page starts. */
            if (end_page(handle, 0) != 0) {
                FAIL(17 + 10 * p, "KR_EndPage failed on page %d", p + 1);
            }
        }
        /* The trailer follows the last page but still belongs to the open job. It has its own
           buffer, so the header's bytes remain unchanged until the run returns. */
        if (send_trailer(handle, make_blob(kr_client_trailer(), trailer, sizeof trailer)) != 0) {
            FAIL(30, "KR_SendJobTrailer failed");
        }
        if (end_job(handle) != 0) {
            FAIL(31, "KR_EndJob failed");
        }
        if (finalize(handle) != 0) {
            /* Clearing the handle before the jump keeps the cleanup from finalizing the same
               engine a second time. */
            handle = NULL;
            FAIL(32, "KR_Finalize failed");
        }
        handle = NULL;
    }
done:
    /* The handle is still set only when a step from 5 to 31 failed. The result of this call is
       ignored, so the step and message of the first failure are what the caller sees. */
    if (handle != NULL) {
        ((KR_Finalize_t)exports[1])(handle);
    }
    /* Closing comes last because the finalize function is code inside the library. The successful
       path ends here too, with result still 0. */
    dlclose(engine);
    return result;
}
