// Image encoding before an image goes to the engine: the choice of
// compression, the library's own lossless run-length format (code 8), JPEG
// (code 4, libjpeg's baseline compressor), the interface of an outside
// encoder (codes 6 and 7), the preparation of grey data, the quarter-turn
// rotation buffer and a row-reducing scaler.
//
// The image temporary file starts with the encoder mode byte 1, which asks
// for no compression; any other preference must give exactly these formats
// and codes.
#pragma once

#include "graphics/temp/tmp.h"
#include "win32.h"

struct jpeg_compress_struct;

// Image types (the colour-space byte of the engine's image block).
#define IMG_TYPE_GRAY          3  // eight-bit grey
#define IMG_TYPE_RGB           4  // 24-bit, bytes blue, green, red
#define IMG_TYPE_JPEG          5  // JPEG data
#define IMG_TYPE_INDEXED_GRAY  10 // palette of one byte per entry
#define IMG_TYPE_INDEXED_COLOR 11 // palette of three bytes per entry

// Compression codes.
#define IMG_CODE_NONE      1
#define IMG_CODE_JPEG      4
#define IMG_CODE_EXTERNAL2 6
#define IMG_CODE_EXTERNAL  7
#define IMG_CODE_RLE       8

// Answers of img_Encode.
#define IMG_COMPRESSED   0
#define IMG_UNCOMPRESSED 1
#define IMG_FAILED       4096

// Results of the encoders.
#define IMG_ENC_DONE        0
#define IMG_ENC_NO_START    2
#define IMG_ENC_NOT_SMALLER 3
#define IMG_ENC_NO_MEMORY   4
#define IMG_ENC_NO_FILE     5
#define IMG_ENC_BAD_ARGS    16
#define IMG_ENC_READ_BACK   0x1005 // 4101: the compressed data could not be read back

// Smallest image data that may be compressed.
#define IMG_MIN_COMPRESS 1024

// An outside image encoder (the system never installs one). Each entry
// point returns 0 on success.
typedef struct _IMAGEENCODER {
    void* user;
    int (*begin)(void* user, DWORD mode, DWORD width, DWORD height, DWORD rowBytes);
    int (*write)(void* user, const BYTE* pixels, DWORD rows, DWORD* encodedSize);
    int (*finish)(void* user, BYTE* destination);
    int (*end)(void* user);
} IMAGEENCODER;

// One image to encode, filled by the image path.
typedef struct _IMAGEREQUEST {
    WORD compressible; // 1 when the image may be compressed
    BYTE bitsPerPixel; // 24 for type 4, else 1, 4 or 8
    WORD width;
    WORD height;
    BYTE* compressionOut; // receives 4, 6, 7 or 8; untouched when nothing is compressed
    BYTE preference;      // the encoder mode byte: 4, 6, 7, 8 or another (none)
    BYTE* imageType;      // may become 3 or 5
    DWORD* dataSize;      // replaced by the compressed size
    TMPFILE* tempFile;    // the image temporary file
    BYTE sourceKind;      // 2 for a plain source transfer
    DWORD rop;
    BYTE* palette;
    WORD paletteDepth; // bits per palette component
    WORD paletteBytes; // byte size of the palette
    DWORD paletteCount;
    IMAGEENCODER* externalEncoder; // null in this system
} IMAGEREQUEST;

// 1 nothing compressed (send the image as it is), 0 compressed (data, size,
// type and code updated), 4096 a failure that must fail the drawing call
// (the compressed data could not be read back over the pixels).
int img_Encode(IMAGEREQUEST* request, BYTE* pixels);
// The choice: *code becomes 1 (none), 4, 6, 7 or 8. 0, or -1 for null
// arguments.
int img_ChooseEncoding(const IMAGEREQUEST* request, const BYTE* pixels, BYTE* code);
// Runs the chosen encoder: 0, 1 or 4096 as img_Encode.
int img_RunEncoding(IMAGEREQUEST* request, BYTE* pixels, BYTE code);
// Eligibility: 0 when eligible, else -1.
int img_CanRle(DWORD bitsPerPixel, DWORD type);
int img_CanJpeg(DWORD sourceKind, DWORD rop, DWORD type, DWORD bitsPerPixel);
int img_CanExternal(DWORD type, DWORD bitsPerPixel);

// Grey data: 1 inverts the palette bytes, 2 inverts the pixel bytes, 3
// replaces every 8-bit pixel by the (one-byte) palette entry it indexes.
#define IMG_REMAP_PALETTE 1
#define IMG_REMAP_PIXELS  2
#define IMG_REMAP_INDEXED 3
// 0, or -1 for bad arguments.
int img_RemapGray(IMAGEREQUEST* request, int operation, BYTE* pixels);

// Results IMG_ENC_*.
int img_EncodeRle(IMAGEREQUEST* request, BYTE* pixels);
int img_EncodeJpeg(IMAGEREQUEST* request, BYTE* pixels);
// code 7 or 6.
int img_EncodeExternal(IMAGEREQUEST* request, BYTE* pixels, BYTE code);

// --- Run-length encoder (code 8)

typedef struct _RLEBITS {
    WORD count; // pending bits
    WORD bits;  // pending bits, left-aligned in the low byte
    WORD mode;  // code mode 0 or 1
    BYTE* output;
    DWORD capacity;
    DWORD written;
} RLEBITS;

typedef struct _RLEENCODER {
    int state;       // 1 working, 0 all lines done, -4 failed
    DWORD lineLimit; // the image height; 0 = no limit
    DWORD linesDone;
    DWORD width;
    DWORD lineBytes; // width * 4 for 24-bit pixels, else width * bytes per pixel
    DWORD pixelUnit; // source bytes per pixel: 1, 3 or 4
    BYTE fill;       // 0 for one-byte pixels, 0xFF otherwise
    BYTE* previous;  // line bytes + 20, the line 8 bytes in
    BYTE* current;
    RLEBITS bits;
    DWORD pendingRun;
    DWORD position; // reference position 1..5 of the pending run
    DWORD afterRun; // the flag
    BYTE references[5];
    int balance; // symbol-1 runs minus literals in the line
    BYTE* storage;
} RLEENCODER;

// bitsPerPixel 8, 24 or 32; null when line bytes + 20 exceed 65,535 or
// memory fails. height 0 puts no limit on the lines.
RLEENCODER* rle_Create(DWORD width, DWORD height, DWORD bitsPerPixel);
// Encodes one row into output: the bytes completed by this line, or -1.
int rle_EncodeLine(RLEENCODER* encoder, const BYTE* row, BYTE* output, DWORD capacity);
// Sends the pending run and the end code, frees the encoder: the bytes
// written, or -1 (the encoder is freed in every case).
int rle_Finish(RLEENCODER* encoder, BYTE* output, DWORD capacity);
void rle_Free(RLEENCODER* encoder);

// --- JPEG destination: 4,096-byte blocks into the temporary file

#define IMG_JPEG_BLOCK 4096
void jpg_SetDestination(struct jpeg_compress_struct* compressor, TMPFILE* file);

// --- Rotation

typedef struct _ROTATEBUFFER {
    DWORD size;
    BYTE* buffer;
} ROTATEBUFFER;

ROTATEBUFFER* img_CreateRotateBuffer(void);
void img_FreeRotateBuffer(ROTATEBUFFER* buffer);
// A quarter turn clockwise: source column i becomes row i, source row j
// column height - 1 - j. Rows of the result are height * bytes per pixel
// rounded up to the alignment; *out points into the buffer. 0, or 1.
int img_Rotate(ROTATEBUFFER* buffer, DWORD width, DWORD height, DWORD sourceRowBytes,
               DWORD bitsPerPixel, const BYTE* pixels, DWORD alignment, BYTE** out);
// The anticlockwise turn: source column i becomes row width - 1 - i.
int img_RotateAnticlockwise(ROTATEBUFFER* buffer, DWORD width, DWORD height, DWORD sourceRowBytes,
                            DWORD bitsPerPixel, const BYTE* pixels, DWORD alignment, BYTE** out);

// --- Row-reducing scaler

#define SCL_MAX_ROWS 16

// A weight entry in 1/256 units: first and last index with their weights,
// every index between them weighs 256.
typedef struct _SCLWEIGHT {
    WORD first;
    WORD firstWeight;
    WORD last;
    WORD lastWeight;
} SCLWEIGHT;

typedef struct _SCALER {
    int state; // 1 ready
    DWORD sourceWidth;
    DWORD outputWidth;
    DWORD sourceHeight;
    DWORD outputHeight;
    DWORD buffered;  // source rows held
    DWORD outputRow; // index of the next output row
    DWORD rowsIn;    // source rows received
    DWORD bytesPerPixel;
    BYTE* reduced[SCL_MAX_ROWS]; // buffered source rows, reduced across
    BYTE* output;
    SCLWEIGHT* columns;
    SCLWEIGHT* rowWeights;
} SCALER;

// Output no larger than the source, and at most 16 source rows to one
// output row (less than 16 source rows per output row, so a shared row
// fits); bitsPerPixel 8 or 24. Null on bad sizes or no memory.
SCALER* scl_Create(DWORD sourceWidth, DWORD sourceHeight, DWORD outputWidth, DWORD outputHeight,
                   DWORD bitsPerPixel);
// Takes the next source row: the byte count of the output row once it is
// complete, else 0 (also for a refused row).
int scl_AddRow(SCALER* scaler, const BYTE* row, DWORD rowBytes, DWORD bitsPerPixel);
// Copies the last output row: the bytes copied, or 0.
int scl_CopyOutput(SCALER* scaler, BYTE* destination, DWORD size);
void scl_Free(SCALER* scaler);
