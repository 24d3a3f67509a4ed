// The page-buffer generator's images and patterns (see PM_VBRasterManager.h).
#include "PM_VBRasterManager.h"

#include <algorithm>
#include <cstring>

#include "PM_DLRasterManager.h"
#include "SYS_Report.h"
#include "SYS_TempFile.h"

// Keeps the one current image and the one current pattern of the page-buffer generator. A store
// call checks the record, drops the previous image and hands back a memory block, or the page's
// spill file, for the caller to fill with pixels. PM_VBRasterManager_GetRow then makes a source
// row available in a window of whole rows, expanding 1-bit and indexed pixels to three bytes
// through the palette. Windows only move forward, so rows must be asked for in ascending order.
// PM_VBRasterManager_StartPage has to come before any image that needs the spill file, and
// PM_VBRasterManager_Reset drops image, pattern and file together.
const char* const PM_VBRASTER_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_VBRasterManager";

namespace {

int Fail(int line) {
    return SYS_ReportFailure(PM_VBRASTER_MODULE, line);
}

// The report lines of one store routine.
struct StoreLines {
    // Size, position or type refused; reported while the previous image is still held.
    int checks;
    int noSpill;      // memory failed and there is no spill file
    int palette;      // the palette alone could not be had
    int largeNoSpill; // at or above the threshold without a spill file
    int largePalette; // the same for the palette of a large image
    int tooLarge;     // at or above the spill limit
    int record;       // the image record
};

constexpr StoreLines kImageLines = {
    PM_VBRASTER_LINE_IMAGE,         PM_VBRASTER_LINE_IMAGE_NO_SPILL,
    PM_VBRASTER_LINE_IMAGE_PALETTE, PM_VBRASTER_LINE_LARGE_NO_SPILL,
    PM_VBRASTER_LINE_LARGE_PALETTE, PM_VBRASTER_LINE_IMAGE_TOO_LARGE,
    PM_VBRASTER_LINE_IMAGE_RECORD};
// A plain image has no palette bytes, so the two palette entries just repeat the no-spill lines.
constexpr StoreLines kPlainLines = {PM_VBRASTER_LINE_PLAIN,
                                    PM_VBRASTER_LINE_PLAIN_NO_SPILL,
                                    PM_VBRASTER_LINE_PLAIN_NO_SPILL,
                                    PM_VBRASTER_LINE_PLAIN_LARGE_NO_SPILL,
                                    PM_VBRASTER_LINE_PLAIN_LARGE_NO_SPILL,
                                    PM_VBRASTER_LINE_PLAIN_TOO_LARGE,
                                    PM_VBRASTER_LINE_PLAIN_RECORD};

// Palette and pixel bytes of a type, in 64 bits (those of the display
// list's types 0, 1 and 2, and a byte a pixel for plain images); false for a
// type that cannot be stored.
bool ImageBytes(uint8_t type, int64_t sw, int64_t sh, int64_t* palette, int64_t* pixels) {
    // Tested ahead of the range check below, because PM_DLImageBytes is only asked about the
    // display list's own types.
    if (type == PM_VB_IMAGE_PLAIN) {
        *palette = 0;
        *pixels = sw * sh;
        return true;
    }
    return type <= PM_VB_IMAGE_INDEXED && PM_DLImageBytes(type, sw, sh, palette, pixels);
}

// Bytes of one stored source row.
int64_t PackedRowBytes(const PM_VBImage* image) {
    // The spill file and the memory block both hold rows in this packed form, so a row's offset is
    // its number times this value. A 1-bit row is rounded up to whole bytes: 10 pixels take (10 +
    // 7) / 8 = 2 bytes.
    const int64_t sw = image->sourceWidth;
    switch (image->type) {
    case PM_VB_IMAGE_RGB:
        return sw * 3;
    case PM_VB_IMAGE_1BIT:
        return (sw + 7) / 8;
    default:
        return sw;
    }
}

// Bytes of one row in the window.
int64_t WindowRowBytes(const PM_VBImage* image) {
    // Size after palette expansion, hence three bytes a pixel even for 1-bit and indexed images,
    // whose stored rows are shorter.
    return image->type == PM_VB_IMAGE_PLAIN ? int64_t(image->sourceWidth)
                                            : int64_t(image->sourceWidth) * 3;
}

// Shared by both store routines. It allocates room and describes the image, but copies no pixels:
// the caller puts them where r->block or r->file says. A failed check leaves the previous image in
// place; a later failure leaves the manager without one.
int Store(PM_VBRasterManager* m, PM_ImageRecord* r, uint8_t type, uint8_t code,
          PM_VBPattern* pattern, const StoreLines& lines, PM_VBImage** out) {
    const PM_ImageArea& a = r->area;
    int64_t paletteBytes = 0;
    int64_t pixelBytes = 0;
    // The device area may enlarge the source but not shrink it. The limits also make the narrowing
    // casts below exact: positions run from -32766 to 32766 and sizes stay at or below 32766.
    if (r->sourceWidth <= 0 || r->sourceHeight <= 0 || a.width < r->sourceWidth ||
        a.height < r->sourceHeight || a.width >= 0x7FFF || a.height >= 0x7FFF || a.x >= 0x7FFF ||
        a.x < -32766 || a.y >= 0x7FFF || a.y < -32766 ||
        !ImageBytes(type, r->sourceWidth, r->sourceHeight, &paletteBytes, &pixelBytes)) {
        return Fail(lines.checks);
    }
    // Done before allocating, so the old image's memory is available to the new one.
    PM_VBRasterManager_ReleaseImage(m);
    SYS_JobMemory* j = m->jobMemory;
    uint8_t* block = nullptr; // palette and pixels, or the palette alone
    uint8_t* data = nullptr;
    int32_t storage = PM_VB_IN_MEMORY;
    // Small images try memory first and fall back to the spill file; those at or above the
    // threshold go straight to the file.
    if (pixelBytes < m->memoryThreshold) {
        block = static_cast<uint8_t*>(SYS_AllocFirstFit(j, size_t(paletteBytes + pixelBytes)));
        if (block != nullptr) {
            // The palette leads the block and the pixels follow it. With no palette, data equals
            // block.
            data = block + paletteBytes;
        } else {
            if (m->spillFile == nullptr) {
                return Fail(lines.noSpill);
            }
            storage = PM_VB_IN_SPILL_FILE;
            // Only the pixels go to the file; the palette stays in memory because every window
            // load of such an image reads it.
            if (paletteBytes > 0) {
                block = static_cast<uint8_t*>(SYS_AllocFirstFit(j, size_t(paletteBytes)));
                if (block == nullptr) {
                    return Fail(lines.palette);
                }
            }
        }
    } else {
        if (m->spillFile == nullptr) {
            return Fail(lines.largeNoSpill);
        }
        if (pixelBytes >= m->spillLimit) {
            return Fail(lines.tooLarge);
        }
        storage = PM_VB_IN_SPILL_FILE;
        if (paletteBytes > 0) {
            block = static_cast<uint8_t*>(SYS_AllocFirstFit(j, size_t(paletteBytes)));
            if (block == nullptr) {
                return Fail(lines.largePalette);
            }
        }
    }
    auto* image = static_cast<PM_VBImage*>(SYS_AllocFirstFit(j, sizeof(PM_VBImage)));
    if (image == nullptr) {
        SYS_FreeFirstFit(j, block);
        return Fail(lines.record);
    }
    *image = PM_VBImage{};
    image->type = type;
    image->code = code;
    image->left = int16_t(a.x);
    image->top = int16_t(a.y);
    image->deviceWidth = uint16_t(a.width);
    image->deviceHeight = uint16_t(a.height);
    image->sourceWidth = uint16_t(r->sourceWidth);
    image->sourceHeight = uint16_t(r->sourceHeight);
    // Borrowed: releasing the image does not free the pattern.
    image->pattern = pattern;
    image->data = data;
    image->storage = storage;
    // Null when there are no palette bytes, since block then holds pixels or is itself null.
    // PM_VBRasterManager_ReleaseImage relies on this to find the start of the allocation.
    image->palette = paletteBytes > 0 ? block : nullptr;
    image->window = nullptr;
    image->expansionPalette = image->palette;
    // A negative first row marks the window as empty and makes the first PM_VBRasterManager_GetRow
    // load from row 0.
    image->firstRow = -1;
    image->lastRow = -1;
    // Source pixels per device pixel, at most 1 because of the size checks: a source 100 wide on
    // an area 400 wide gives 0.25.
    image->xFactor = double(r->sourceWidth) / double(a.width);
    image->yFactor = double(r->sourceHeight) / double(a.height);
    m->image = image;
    *out = image;
    // Tells the caller where to write. In memory, the block takes palette then pixels; for a
    // spilled image it is the palette alone, or null without one.
    r->block = block;
    if (storage == PM_VB_IN_MEMORY) {
        r->inFile = 0;
        r->file = nullptr;
    } else {
        r->inFile = 1;
        r->file = m->spillFile;
        // Each spilled image starts at offset 0, overwriting the one before, and ReadSpill counts
        // its offsets from there.
        SYS_SeekFile(j, m->spillFile, 0, SEEK_SET);
    }
    return 0;
}

// Reads `bytes` bytes from `offset` of the spill file into the read buffer.
bool ReadSpill(PM_VBRasterManager* m, int64_t offset, int64_t bytes) {
    // The size test keeps the read inside readBuffer. Items are one byte long, so a short read
    // shows up as a smaller count and fails.
    return bytes <= m->readBufferSize &&
           SYS_SeekFile(m->jobMemory, m->spillFile, long(offset), SEEK_SET) == 0 &&
           SYS_ReadFile(m->jobMemory, m->readBuffer, 1, size_t(bytes), m->spillFile) ==
               size_t(bytes);
}

// Brings source rows first..last of the current image into its window.
int LoadRows(PM_VBRasterManager* m, int32_t first, int32_t last) {
    // The caller chooses a range that fits the buffers. On failure the window stays marked empty,
    // so the next request starts again from row 0.
    PM_VBImage* image = m->image;
    image->firstRow = -1; // empty until the rows are there
    image->lastRow = -1;
    const int64_t packed = PackedRowBytes(image);
    const int64_t rows = int64_t(last) - first + 1;
    uint8_t* source = nullptr;
    if (image->storage == PM_VB_IN_MEMORY) {
        // No copy is made: the window of an in-memory RGB or plain image points straight into its
        // block.
        source = image->data + first * packed;
    } else {
        if (!ReadSpill(m, first * packed, rows * packed)) {
            return Fail(PM_VBRASTER_LINE_READ);
        }
        source = m->readBuffer;
    }
    switch (image->type) {
    case PM_VB_IMAGE_RGB:
    case PM_VB_IMAGE_PLAIN:
        // Stored and window rows have the same layout here. For a spilled image the window is
        // readBuffer itself, valid until the next load.
        image->window = source;
        break;
    case PM_VB_IMAGE_1BIT:
    case PM_VB_IMAGE_INDEXED: {
        // Each pixel through the palette into 3 bytes: a set bit (most
        // significant first) takes palette bytes 3..5, a clear one 0..2; an
        // index i the bytes 3i..3i+2.
        const uint8_t* palette = image->expansionPalette;
        const int32_t sw = image->sourceWidth;
        uint8_t* out = m->rowWindow;
        for (int64_t k = 0; k < rows; ++k) {
            const uint8_t* in = source + k * packed;
            for (int32_t x = 0; x < sw; ++x) {
                // Pixel 10 of a 1-bit row, for example, is in byte 10 >> 3 = 1, shifted right by 7
                // - 2 = 5.
                const uint8_t* colour = image->type == PM_VB_IMAGE_1BIT
                                            ? palette + 3 * ((in[x >> 3] >> (7 - (x & 7))) & 1)
                                            : palette + 3 * in[x];
                std::memcpy(out, colour, 3);
                out += 3;
            }
        }
        image->window = m->rowWindow;
        break;
    }
    default:
        return Fail(PM_VBRASTER_LINE_IMAGE_TYPE);
    }
    image->firstRow = first;
    image->lastRow = last;
    return 0;
}

} // namespace

PM_VBRasterManager* PM_VBRasterManager_Create(SYS_JobMemory* jobMemory, int32_t width,
                                              int32_t height) {
    if (jobMemory == nullptr || width < 0 || height < 0) {
        return nullptr;
    }
    auto* m =
        static_cast<PM_VBRasterManager*>(SYS_AllocFirstFit(jobMemory, sizeof(PM_VBRasterManager)));
    if (m == nullptr) {
        return nullptr;
    }
    *m = PM_VBRasterManager{};
    m->jobMemory = jobMemory;
    m->width = width;
    m->height = height;
    m->memoryThreshold = PM_VB_MEMORY_THRESHOLD;
    m->spillLimit = PM_VB_SPILL_LIMIT;
    m->rowWindow = static_cast<uint8_t*>(SYS_AllocFirstFit(jobMemory, PM_VB_WINDOW_BYTES));
    m->readBuffer = static_cast<uint8_t*>(SYS_AllocFirstFit(jobMemory, PM_VB_WINDOW_BYTES));
    // Both buffers have this size, so a row count that fits one after expansion fits the other
    // too.
    m->readBufferSize = PM_VB_WINDOW_BYTES;
    if (m->rowWindow == nullptr || m->readBuffer == nullptr) {
        // The record is already zeroed and has its jobMemory, so the normal teardown can handle a
        // half-built manager.
        PM_VBRasterManager_Destroy(m);
        return nullptr;
    }
    return m;
}

int PM_VBRasterManager_Destroy(PM_VBRasterManager* m) {
    if (m == nullptr) {
        return 1;
    }
    // Copied out because the manager record itself is freed last. Returns 1 for a null manager.
    SYS_JobMemory* j = m->jobMemory;
    SYS_FreeFirstFit(j, m->rowWindow);
    SYS_FreeFirstFit(j, m->readBuffer);
    PM_VBRasterManager_Reset(m);
    SYS_FreeFirstFit(j, m);
    return 0;
}

// The page size given here limits the tiles PM_VBRasterManager_StorePattern accepts. If no
// temporary file can be made, spillFile is null, and images that fit in memory can still be
// stored.
int PM_VBRasterManager_StartPage(PM_VBRasterManager* m, int32_t width, int32_t height) {
    if (m->spillFile != nullptr) {
        SYS_CloseFile(m->jobMemory, m->spillFile); // a page that did not end
    }
    m->pageWidth = width;
    m->pageHeight = height;
    m->spillFile = SYS_CreateTempFile(m->jobMemory);
    return m->spillFile == nullptr ? Fail(PM_VBRASTER_LINE_SPILL_FILE) : 0;
}

int PM_VBRasterManager_StoreImage(PM_VBRasterManager* m, PM_ImageRecord* r, PM_VBImage** image,
                                  uint8_t code, PM_VBPattern* pattern) {
    *image = nullptr;
    // Refused before Store runs, so the manager keeps its previous image although the caller's
    // pointer is already null.
    if (r->type < PM_VB_IMAGE_RGB || r->type > PM_VB_IMAGE_INDEXED) {
        // Another type would leave the caller writing pixels into a block
        // that has no room for them.
        return Fail(PM_VBRASTER_LINE_IMAGE);
    }
    return Store(m, r, uint8_t(r->type), code, pattern, kImageLines, image);
}

int PM_VBRasterManager_StorePlainImage(PM_VBRasterManager* m, PM_ImageRecord* r,
                                       PM_VBImage** image) {
    *image = nullptr;
    return Store(m, r, PM_VB_IMAGE_PLAIN, 12, nullptr, kPlainLines, image);
}

int PM_VBRasterManager_StorePattern(PM_VBRasterManager* m, const PM_Pattern* q,
                                    PM_VBPattern** stored, uint8_t code) {
    *stored = nullptr;
    // Failing here keeps the old pattern; from the release below onwards, a failure leaves none.
    if (q->width <= 0 || q->height <= 0 || q->width > m->pageWidth || q->height > m->pageHeight ||
        q->originX < 0 || q->originY < 0 || q->data == nullptr) {
        return Fail(PM_VBRASTER_LINE_PATTERN);
    }
    PM_VBRasterManager_ReleasePattern(m);
    if (q->kind < PM_PATTERN_KIND_TWO_LEVEL || q->kind > PM_PATTERN_KIND_COLOUR) {
        return Fail(PM_VBRASTER_LINE_PATTERN_MODE);
    }
    SYS_JobMemory* j = m->jobMemory;
    auto* p = static_cast<PM_VBPattern*>(SYS_AllocFirstFit(j, sizeof(PM_VBPattern)));
    if (p == nullptr) {
        return Fail(PM_VBRASTER_LINE_PATTERN_RECORD);
    }
    const bool colour = q->kind == PM_PATTERN_KIND_COLOUR;
    const size_t count = size_t(q->width) * size_t(q->height);
    p->pixels = static_cast<uint8_t*>(SYS_AllocFirstFit(j, count * (colour ? 3 : 1)));
    if (p->pixels == nullptr) {
        SYS_FreeFirstFit(j, p);
        return Fail(PM_VBRASTER_LINE_PATTERN_DATA);
    }
    p->mode = uint8_t(q->kind);
    p->zero = 0;
    p->code = code;
    // Reduces the origin to an offset within one tile: origin 10 with width 8 becomes 2.
    p->originX = int16_t(q->originX % q->width);
    p->originY = int16_t(q->originY % q->height);
    p->width = uint16_t(q->width);
    p->height = uint16_t(q->height);
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: 0x11223344 is stored as 0x11, 0x22, 0x33, 0x44.
        p->foreground[i] = uint8_t(q->foreground >> (24 - 8 * i));
        p->background[i] = uint8_t(q->background >> (24 - 8 * i));
    }
    if (colour) {
        // A colour tile's pixels lose their fourth byte.
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(p->pixels + 3 * i, q->data + 4 * i, 3);
        }
    } else {
        std::memcpy(p->pixels, q->data, count);
    }
    m->pattern = p;
    *stored = p;
    return 0;
}

// Returns 0 once the window holds the row; the caller finds it through the image's window and
// firstRow. Rows may be skipped, but one before the current window is refused.
int PM_VBRasterManager_GetRow(PM_VBRasterManager* m, int32_t row) {
    PM_VBImage* image = m->image;
    if (image == nullptr) {
        return Fail(PM_VBRASTER_LINE_NO_IMAGE);
    }
    const int64_t rowBytes = WindowRowBytes(image);
    // Based on the expanded row size, so that rowWindow cannot overflow.
    const int64_t perWindow = m->readBufferSize / rowBytes;
    if (perWindow < 1) {
        return Fail(image->type == PM_VB_IMAGE_PLAIN ? PM_VBRASTER_LINE_PLAIN_ROW
                                                     : PM_VBRASTER_LINE_ROW);
    }
    const int32_t last = image->sourceHeight - 1;
    if (image->firstRow < 0) {
        if (const int r = LoadRows(m, 0, int32_t(std::min<int64_t>(perWindow - 1, last))); r != 0) {
            return r;
        }
    }
    if (row < image->firstRow) {
        return Fail(PM_VBRASTER_LINE_ROW_BEHIND);
    }
    if (row > image->lastRow && row <= last) {
        // The windows after this one, as many rows as fit each: straight to
        // the one that holds the row.
        const int64_t next = int64_t(image->lastRow) + 1;
        // With 10 rows per window, rows 0..9 loaded and row 25 wanted, next is 10 and first is 10
        // + 15 / 10 * 10 = 20, so rows 20..29 are loaded and 10..19 are never read.
        const int64_t first = next + (row - next) / perWindow * perWindow;
        if (const int r = LoadRows(m, int32_t(first),
                                   int32_t(std::min<int64_t>(first + perWindow - 1, last)));
            r != 0) {
            return r;
        }
    }
    // Catches a row past the end of the source, for which no load was attempted.
    if (row < image->firstRow || row > image->lastRow) {
        return Fail(PM_VBRASTER_LINE_WINDOW);
    }
    return 0;
}

int PM_VBRasterManager_ReleaseImage(PM_VBRasterManager* m) {
    PM_VBImage* image = m->image;
    if (image != nullptr) {
        // In memory one block holds palette and pixels; a spilled image has
        // at most its palette block.
        uint8_t* block = image->palette != nullptr ? image->palette : image->data;
        SYS_FreeFirstFit(m->jobMemory, block);
        SYS_FreeFirstFit(m->jobMemory, image);
        m->image = nullptr;
    }
    return 0;
}

int PM_VBRasterManager_ReleasePattern(PM_VBRasterManager* m) {
    PM_VBPattern* pattern = m->pattern;
    if (pattern != nullptr) {
        SYS_FreeFirstFit(m->jobMemory, pattern->pixels);
        SYS_FreeFirstFit(m->jobMemory, pattern);
        m->pattern = nullptr;
    }
    return 0;
}

int PM_VBRasterManager_Reset(PM_VBRasterManager* m) {
    // The image goes first, as it may refer to the pattern and have its pixels in the spill file.
    // Afterwards all three pointers are null, so a repeated call does nothing.
    PM_VBRasterManager_ReleaseImage(m);
    PM_VBRasterManager_ReleasePattern(m);
    if (m->spillFile != nullptr) {
        SYS_CloseFile(m->jobMemory, m->spillFile);
        m->spillFile = nullptr;
    }
    return 0;
}
