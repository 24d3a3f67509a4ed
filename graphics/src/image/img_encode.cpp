// The choice of image compression and the encoders that replace an image's
// pixel data in place: run-length (code 8), JPEG (code 4) and an outside
// encoder (codes 6 and 7). An encoding that fails leaves the pixels as they
// were and the image goes out uncompressed; only compressed data that
// cannot be read back over the pixels fails the drawing call.
#include "graphics/image/img.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// The platform's headers define INT32 already.
#define XMD_H
#include <jerror.h>
#include <jpeglib.h>

#include "common/config/trc.h"

namespace {

constexpr int kJpegQuality = 83;

DWORD BytesPerRow(const IMAGEREQUEST* r) {
    return *r->imageType == IMG_TYPE_RGB ? DWORD(r->width) * 3 : DWORD(r->width);
}

// The rows the encoders read must lie inside the data the request names.
bool RowsFit(const IMAGEREQUEST* r) {
    return r->dataSize && r->imageType &&
           (unsigned long long)BytesPerRow(r) * r->height <= *r->dataSize;
}

bool OpenTempFile(TMPFILE* file) {
    if (!file) {
        return false;
    }
    return tmp_IsOpen(file) == 1 || tmp_Create(file) == 0;
}

// --- JPEG destination and error manager

struct JpegDestination {
    jpeg_destination_mgr base;
    TMPFILE* file;
    JOCTET* buffer; // IMG_JPEG_BLOCK bytes from the library's image pool
    DWORD position; // where the next block goes
    DWORD total;    // bytes handed to the file
    bool failed;    // a block could not be written
};

struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
};

JpegDestination* DestinationOf(j_compress_ptr c) {
    return reinterpret_cast<JpegDestination*>(c->dest);
}

// Writes the first `count` bytes of the buffer at the destination's
// position. A failure raises the library's write error, which returns here:
// the block still counts, and the missing bytes show when the data is read
// back.
void WriteBlock(j_compress_ptr c, DWORD count) {
    JpegDestination* d = DestinationOf(c);
    if (count > 0 && (tmp_Seek(d->file, d->position) != 0 ||
                      tmp_Write(d->file, d->buffer, count) != static_cast<int>(count))) {
        d->failed = true;
        ERREXIT(c, JERR_FILE_WRITE);
    }
    d->position += count;
    d->total += count;
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = IMG_JPEG_BLOCK;
}

void jpg_InitDestination(j_compress_ptr c) {
    JpegDestination* d = DestinationOf(c);
    d->buffer = static_cast<JOCTET*>(
        (*c->mem->alloc_small)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE, IMG_JPEG_BLOCK));
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = IMG_JPEG_BLOCK;
    d->position = 0;
    d->total = 0;
    d->failed = false;
}

// Called with a full buffer.
boolean jpg_EmptyOutputBuffer(j_compress_ptr c) {
    WriteBlock(c, IMG_JPEG_BLOCK);
    return TRUE;
}

void jpg_TermDestination(j_compress_ptr c) {
    JpegDestination* d = DestinationOf(c);
    WriteBlock(c, static_cast<DWORD>(IMG_JPEG_BLOCK - d->base.free_in_buffer));
}

// The library's errors come back to img_EncodeJpeg instead of ending the
// process; a failed write of the destination returns, so the compression
// goes on and the missing bytes show when the data is read back.
void JpegErrorExit(j_common_ptr c) {
    if (c->err->msg_code == JERR_FILE_WRITE) {
        return;
    }
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    trc_Printf(u"img_EncodeJpeg: %hs", text);
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr c) {
    char text[JMSG_LENGTH_MAX];
    (*c->err->format_message)(c, text);
    trc_Printf(u"img_EncodeJpeg: %hs", text);
}

// The compression itself; the caller owns the compressor and destroys it.
// Kept free of objects with destructors, since errors return by longjmp.
int CompressJpeg(jpeg_compress_struct* c, JpegError* err, TMPFILE* file, const IMAGEREQUEST* r,
                 const BYTE* pixels, BYTE* rowBuffer) {
    if (setjmp(err->jump)) {
        return IMG_ENC_NO_START;
    }
    jpeg_create_compress(c);
    jpg_SetDestination(c, file);
    const bool rgb = *r->imageType == IMG_TYPE_RGB;
    c->image_width = r->width;
    c->image_height = r->height;
    c->input_components = rgb ? 3 : 1;
    c->in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(c);
    c->optimize_coding = TRUE;
    jpeg_set_quality(c, kJpegQuality, TRUE);
    jpeg_start_compress(c, TRUE);
    const DWORD rowBytes = BytesPerRow(r);
    for (DWORD y = 0; y < r->height; ++y) {
        const BYTE* src = pixels + size_t(y) * rowBytes;
        JSAMPROW row = const_cast<BYTE*>(src);
        if (rgb) {
            // Our pixels are blue, green, red; the file holds red first.
            for (DWORD x = 0; x < r->width; ++x) {
                rowBuffer[3 * x] = src[3 * x + 2];
                rowBuffer[3 * x + 1] = src[3 * x + 1];
                rowBuffer[3 * x + 2] = src[3 * x];
            }
            row = rowBuffer;
        }
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return IMG_ENC_DONE;
}

void Invert(BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        p[i] = static_cast<BYTE>(255 - p[i]);
    }
}

} // namespace

void jpg_SetDestination(jpeg_compress_struct* c, TMPFILE* file) {
    if (!c) {
        return;
    }
    // The manager lives in the compressor's permanent pool, so destroying
    // the compressor frees it.
    if (!c->dest) {
        c->dest = static_cast<jpeg_destination_mgr*>((*c->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(c), JPOOL_PERMANENT, sizeof(JpegDestination)));
        std::memset(c->dest, 0, sizeof(JpegDestination));
    }
    JpegDestination* d = DestinationOf(c);
    d->base.init_destination = jpg_InitDestination;
    d->base.empty_output_buffer = jpg_EmptyOutputBuffer;
    d->base.term_destination = jpg_TermDestination;
    d->file = file;
}

int img_CanRle(DWORD bits, DWORD type) {
    if (type == IMG_TYPE_RGB && bits == 24) {
        return 0;
    }
    if ((type == IMG_TYPE_GRAY || type == IMG_TYPE_INDEXED_GRAY ||
         type == IMG_TYPE_INDEXED_COLOR) &&
        bits == 8) {
        return 0;
    }
    return -1;
}

int img_CanJpeg(DWORD sourceKind, DWORD rop, DWORD type, DWORD bits) {
    if (sourceKind != 2 || rop != 0xCC) {
        return -1;
    }
    if (type == IMG_TYPE_RGB && bits == 24) {
        return 0;
    }
    return (type == IMG_TYPE_GRAY || type == IMG_TYPE_INDEXED_GRAY) && bits == 8 ? 0 : -1;
}

int img_CanExternal(DWORD type, DWORD bits) {
    return (type == IMG_TYPE_INDEXED_GRAY || type == IMG_TYPE_INDEXED_COLOR) && bits == 1 ? 0 : -1;
}

int img_ChooseEncoding(const IMAGEREQUEST* r, const BYTE* pixels, BYTE* code) {
    if (!r || !code) {
        return -1;
    }
    *code = IMG_CODE_NONE;
    const BYTE pref = r->preference;
    if (!pixels || r->compressible != 1 || !r->dataSize || !r->imageType ||
        *r->dataSize < IMG_MIN_COMPRESS ||
        (pref != IMG_CODE_JPEG && pref != IMG_CODE_EXTERNAL2 && pref != IMG_CODE_EXTERNAL &&
         pref != IMG_CODE_RLE)) {
        return 0;
    }
    const DWORD type = *r->imageType;
    const bool rle = img_CanRle(r->bitsPerPixel, type) == 0;
    const bool jpeg = img_CanJpeg(r->sourceKind, r->rop, type, r->bitsPerPixel) == 0;
    const bool external = img_CanExternal(type, r->bitsPerPixel) == 0;
    switch (pref) {
    case IMG_CODE_RLE:
        *code = rle ? IMG_CODE_RLE : external ? IMG_CODE_EXTERNAL : IMG_CODE_NONE;
        break;
    case IMG_CODE_JPEG:
        *code = jpeg       ? IMG_CODE_JPEG
                : rle      ? IMG_CODE_RLE
                : external ? IMG_CODE_EXTERNAL
                           : IMG_CODE_NONE;
        break;
    case IMG_CODE_EXTERNAL:
        *code = external ? IMG_CODE_EXTERNAL : IMG_CODE_NONE;
        break;
    case IMG_CODE_EXTERNAL2:
        *code = external ? IMG_CODE_EXTERNAL2 : IMG_CODE_NONE;
        break;
    default:
        break;
    }
    return 0;
}

int img_RunEncoding(IMAGEREQUEST* r, BYTE* pixels, BYTE code) {
    if (!r || !pixels) {
        return IMG_UNCOMPRESSED;
    }
    int result = IMG_ENC_BAD_ARGS;
    switch (code) {
    case IMG_CODE_RLE:
        result = img_EncodeRle(r, pixels);
        break;
    case IMG_CODE_JPEG:
        if (!RowsFit(r)) {
            break;
        }
        if (*r->imageType == IMG_TYPE_INDEXED_GRAY) {
            if (img_RemapGray(r, IMG_REMAP_INDEXED, pixels) != 0) {
                break;
            }
            *r->imageType = IMG_TYPE_GRAY;
        }
        // Grey data is inverted (255 black); JPEG holds plain grey.
        if (*r->imageType == IMG_TYPE_GRAY) {
            img_RemapGray(r, IMG_REMAP_PIXELS, pixels);
        }
        result = img_EncodeJpeg(r, pixels);
        if (result != IMG_ENC_DONE && *r->imageType == IMG_TYPE_GRAY) {
            img_RemapGray(r, IMG_REMAP_PIXELS, pixels);
        }
        break;
    case IMG_CODE_EXTERNAL:
    case IMG_CODE_EXTERNAL2:
        result = img_EncodeExternal(r, pixels, code);
        break;
    default:
        return IMG_UNCOMPRESSED;
    }
    if (result & 0x1000) {
        return IMG_FAILED;
    }
    return result == IMG_ENC_DONE ? IMG_COMPRESSED : IMG_UNCOMPRESSED;
}

int img_Encode(IMAGEREQUEST* r, BYTE* pixels) {
    BYTE code = IMG_CODE_NONE;
    if (img_ChooseEncoding(r, pixels, &code) != 0 || code == IMG_CODE_NONE) {
        return IMG_UNCOMPRESSED;
    }
    return img_RunEncoding(r, pixels, code);
}

int img_RemapGray(IMAGEREQUEST* r, int operation, BYTE* pixels) {
    if (!r) {
        return -1;
    }
    switch (operation) {
    case IMG_REMAP_PALETTE: {
        if (!r->palette) {
            return -1;
        }
        Invert(r->palette, r->paletteBytes ? r->paletteBytes : r->paletteCount);
        return 0;
    }
    case IMG_REMAP_PIXELS:
        if (!pixels || !r->dataSize) {
            return -1;
        }
        Invert(pixels, *r->dataSize);
        return 0;
    case IMG_REMAP_INDEXED: {
        if (!pixels || !r->palette || !r->dataSize) {
            return -1;
        }
        // One byte per entry; an index past the palette reads as 0 rather
        // than reading past it.
        BYTE table[256] = {};
        const DWORD entries = r->paletteCount < 256 ? r->paletteCount : 256;
        std::memcpy(table, r->palette, entries);
        for (DWORD i = 0; i < *r->dataSize; ++i) {
            pixels[i] = table[pixels[i]];
        }
        return 0;
    }
    default:
        return -1;
    }
}

int img_EncodeRle(IMAGEREQUEST* r, BYTE* pixels) {
    if (!r || !pixels || !RowsFit(r) || r->width == 0 || r->height == 0) {
        return IMG_ENC_BAD_ARGS;
    }
    const bool rgb = *r->imageType == IMG_TYPE_RGB;
    const DWORD rowBytes = BytesPerRow(r);
    const DWORD raw = rowBytes * r->height;
    RLEENCODER* e = rle_Create(r->width, r->height, rgb ? 24 : 8);
    if (!e) {
        return IMG_ENC_NO_START;
    }
    auto* work = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, raw));
    if (work) {
        DWORD used = 0;
        for (DWORD y = 0; y < r->height; ++y) {
            const int n = rle_EncodeLine(e, pixels + size_t(y) * rowBytes, work + used, raw - used);
            if (n < 0) {
                rle_Free(e);
                GlobalFree(work);
                return IMG_ENC_NOT_SMALLER;
            }
            used += static_cast<DWORD>(n);
        }
        const int n = rle_Finish(e, work + used, raw - used);
        if (n < 0 || used + static_cast<DWORD>(n) >= raw) {
            GlobalFree(work);
            return IMG_ENC_NOT_SMALLER;
        }
        used += static_cast<DWORD>(n);
        std::memcpy(pixels, work, used);
        GlobalFree(work);
        *r->dataSize = used;
        if (r->compressionOut) {
            *r->compressionOut = IMG_CODE_RLE;
        }
        return IMG_ENC_DONE;
    }

    // No raw-size buffer: two rows of room, the lines go to the temporary
    // file and come back over the pixels once the whole image is smaller.
    const DWORD room = 2 * rowBytes;
    work = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, room));
    if (!work) {
        rle_Free(e);
        return IMG_ENC_NO_MEMORY;
    }
    int result = IMG_ENC_DONE;
    DWORD total = 0;
    if (!OpenTempFile(r->tempFile) || tmp_Seek(r->tempFile, 0) != 0) {
        result = IMG_ENC_NO_FILE;
    }
    for (DWORD y = 0; result == IMG_ENC_DONE && y < r->height; ++y) {
        const int n = rle_EncodeLine(e, pixels + size_t(y) * rowBytes, work, room);
        if (n < 0) {
            result = IMG_ENC_NOT_SMALLER;
        } else if (n > 0 && tmp_Write(r->tempFile, work, static_cast<DWORD>(n)) != n) {
            result = IMG_ENC_NO_FILE;
        } else if ((total += static_cast<DWORD>(n)) >= raw) {
            result = IMG_ENC_NOT_SMALLER;
        }
    }
    if (result != IMG_ENC_DONE) {
        rle_Free(e);
        GlobalFree(work);
        return result;
    }
    const int last = rle_Finish(e, work, room);
    if (last < 0 || total + static_cast<DWORD>(last) >= raw) {
        GlobalFree(work);
        return IMG_ENC_NOT_SMALLER;
    }
    if (tmp_Seek(r->tempFile, 0) != 0) {
        GlobalFree(work);
        return IMG_ENC_NO_FILE;
    }
    if (total > 0 && tmp_Read(r->tempFile, pixels, total) != static_cast<int>(total)) {
        GlobalFree(work);
        return IMG_ENC_READ_BACK;
    }
    std::memcpy(pixels + total, work, static_cast<DWORD>(last));
    GlobalFree(work);
    *r->dataSize = total + static_cast<DWORD>(last);
    if (r->compressionOut) {
        *r->compressionOut = IMG_CODE_RLE;
    }
    return IMG_ENC_DONE;
}

int img_EncodeJpeg(IMAGEREQUEST* r, BYTE* pixels) {
    if (!r || !pixels || !RowsFit(r) || r->width == 0 || r->height == 0) {
        return IMG_ENC_BAD_ARGS;
    }
    if (!OpenTempFile(r->tempFile)) {
        return IMG_ENC_NO_FILE;
    }
    const bool rgb = *r->imageType == IMG_TYPE_RGB;
    BYTE* rowBuffer = nullptr;
    if (rgb && !(rowBuffer = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, DWORD(r->width) * 3)))) {
        return IMG_ENC_NO_MEMORY;
    }
    jpeg_compress_struct c;
    std::memset(&c, 0, sizeof c);
    JpegError err;
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    err.base.output_message = JpegOutputMessage;
    const int result = CompressJpeg(&c, &err, r->tempFile, r, pixels, rowBuffer);
    JpegDestination dest{};
    if (c.dest) {
        dest = *DestinationOf(&c);
    }
    jpeg_destroy_compress(&c);
    GlobalFree(rowBuffer);
    if (result != IMG_ENC_DONE) {
        return result;
    }
    const DWORD raw = *r->dataSize;
    if (dest.total >= raw) {
        return IMG_ENC_NOT_SMALLER;
    }
    // A block that could not be written leaves the file short of what the
    // compressor produced: the data cannot be read back.
    if (dest.failed) {
        return IMG_ENC_READ_BACK;
    }
    if (tmp_Seek(r->tempFile, 0) != 0) {
        return IMG_ENC_NO_FILE;
    }
    if (tmp_Read(r->tempFile, pixels, dest.total) != static_cast<int>(dest.total)) {
        return IMG_ENC_READ_BACK;
    }
    *r->dataSize = dest.total;
    *r->imageType = IMG_TYPE_JPEG;
    if (r->compressionOut) {
        *r->compressionOut = IMG_CODE_JPEG;
    }
    return IMG_ENC_DONE;
}

int img_EncodeExternal(IMAGEREQUEST* r, BYTE* pixels, BYTE code) {
    if (!r || !pixels || !r->dataSize ||
        (code != IMG_CODE_EXTERNAL && code != IMG_CODE_EXTERNAL2)) {
        return IMG_ENC_BAD_ARGS;
    }
    IMAGEENCODER* enc = r->externalEncoder;
    if (!enc || !enc->begin || !enc->write || !enc->finish || !enc->end) {
        return IMG_ENC_NO_START;
    }
    const DWORD rowBytes = (DWORD(r->width) + 7) / 8;
    const DWORD raw = *r->dataSize;
    if ((unsigned long long)rowBytes * r->height > raw) {
        return IMG_ENC_BAD_ARGS;
    }
    if (enc->begin(enc->user, code == IMG_CODE_EXTERNAL ? 1 : 2, r->width, r->height, rowBytes) !=
        0) {
        return IMG_ENC_NO_START;
    }
    DWORD encoded = 0;
    if (enc->write(enc->user, pixels, r->height, &encoded) != 0) {
        enc->end(enc->user);
        return IMG_ENC_NO_START;
    }
    // Output larger than the pixels is not used: the image goes out as it
    // is, and the answer says so.
    if (encoded > raw) {
        enc->end(enc->user);
        return IMG_ENC_NOT_SMALLER;
    }
    // The finish writes over the pixels: once it failed they may be
    // neither the image nor its code, so the drawing must not send them.
    if (enc->finish(enc->user, pixels) != 0) {
        enc->end(enc->user);
        return IMG_ENC_READ_BACK;
    }
    enc->end(enc->user);
    *r->dataSize = encoded;
    if (r->compressionOut) {
        *r->compressionOut = code;
    }
    return IMG_ENC_DONE;
}
