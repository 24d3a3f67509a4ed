// Image rows and pattern colours for the renderer (see RND_DLRasterSupport.h).
#include "RND_DLRasterSupport.h"

#include <algorithm>
#include <cstring>

#include "SYS_Report.h"
#include "SYS_TempFile.h"
#include "vast/saturate.h"

// Holds, band by band of 16 page lines, the source rows that images on the page need, converted to
// output bytes, and converts pattern colours in place. AddImage gives an image a descriptor and
// its first rows; UpdateLine empties the shared row buffer at each band start and reloads the
// images still active. Both go through HoldRows, which picks the rows, crops an image too large
// for the buffer and has LoadRows match, copy or expand them. Row pointers therefore last one band
// only. StartPage must come before a page's first image, and EndPage must follow its last to
// detach the image records.
const char* const RND_RASTER_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\Renderer\\src\\RND_DLRasterSupport";

namespace {

int Fail(int line) {
    return SYS_ReportFailure(RND_RASTER_MODULE, line);
}

// trunc(single(value)).
int32_t TruncSingle(double value) {
    // The cast to float comes first and can round up across a whole number: 2.99999999 becomes
    // 3.0f and gives row 3, not 2.
    return vast::saturate_cast<int32_t>(static_cast<float>(value));
}

// Bytes a source pixel of the type is read as (three for indexed types,
// whose palettes hold three components); 0 for an unknown type.
int32_t InputBytes(uint8_t type) {
    // For 1-bit and indexed images this is the size of a palette entry, not of a stored pixel;
    // RowBytes gives the stored size. LoadRows and ClipImage use the 0 to turn away an unknown
    // type.
    switch (type) {
    case PM_IMAGE_RGB:
    case PM_IMAGE_1BIT:
    case PM_IMAGE_INDEXED:
        return 3;
    case PM_IMAGE_RGBX:
        return 4;
    default:
        return 0;
    }
}

// Bytes of one stored source row.
int64_t RowBytes(uint8_t type, int64_t width) {
    // A 1-bit row is padded to whole bytes, so 10 pixels take 2. An unknown type falls into the
    // 4-byte default, so callers have to reject it through InputBytes first.
    switch (type) {
    case PM_IMAGE_RGB:
        return width * 3;
    case PM_IMAGE_1BIT:
        return (width + 7) / 8;
    case PM_IMAGE_INDEXED:
        return width;
    default:
        return width * 4;
    }
}

// One colour word: matched for the class (when there is a tag) and reordered
// (unless identity), its first `bytes` bytes going to their output places.
void ConvertColour(RND_DLRasterSupport* s, uint8_t* colour, int32_t tag, int32_t identity) {
    // Matching happens in place and before the reordering, so the matched bytes are the ones moved
    // to their output places. A negative tag or a missing colour parameter leaves only the
    // reordering.
    if (tag >= 0 && s->colour != nullptr) {
        CM_MatchColor(s->colour, colour, tag);
    }
    // The bytes go through a copy because moving them in place would overwrite some still to be
    // read. With order {2, 1, 0, 3} and four output bytes, {10, 20, 30, 0} becomes {30, 20, 10,
    // 0}. A place that no channel maps to keeps its old byte.
    if (!identity) {
        uint8_t out[4];
        std::memcpy(out, colour, 4);
        for (int32_t i = 0; i < s->outputBytes && i < 4; ++i) {
            out[s->order[i] & 3] = colour[i];
        }
        std::memcpy(colour, out, 4);
    }
}

// Converts `count` pixels of `inBytes` channels into pixels of `outBytes`
// bytes (channel i at byte order[i] unless identity): colour matched for the
// tag, or copied.
int ConvertPixels(RND_DLRasterSupport* s, const uint8_t* in, int32_t inBytes, uint8_t* out,
                  int32_t outBytes, uint32_t count, int32_t tag, int32_t identity) {
    uint8_t* inChannels[4];
    for (int32_t i = 0; i < 4; ++i) {
        // Pointers past the last input channel repeat that channel's byte, so they stay inside the
        // pixel; for three input bytes, entry 3 points at byte 2.
        inChannels[i] = const_cast<uint8_t*>(in) + std::min(i, inBytes - 1);
    }
    uint8_t* outChannels[4];
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t place = identity ? i : (s->order[i] & 3);
        // The place is held within the output pixel: with one output byte all four pointers land
        // on byte 0 and none reaches into the next pixel.
        outChannels[i] = out + std::min(place, outBytes - 1);
    }
    const CM_Run source{uint16_t(inBytes), int16_t(inBytes), count, inChannels};
    const CM_Run destination{uint16_t(outBytes), int16_t(outBytes), count, outChannels};
    // The bytes no channel writes are zero; a match that writes every byte
    // of its pixels needs no clearing first.
    if (tag >= 0 && s->colour != nullptr) {
        // Matching takes three channels but still steps by inBytes, so the fourth byte of an RGBX
        // pixel is stepped over. The plain copy below passes on all inBytes channels.
        const CM_Run matched{3, int16_t(inBytes), count, inChannels};
        if (!CM_MatchRunWritesWholePixels(s->colour, &matched, &destination, tag)) {
            std::memset(out, 0, size_t(count) * size_t(outBytes));
        }
        return CM_MatchRun(s->colour, &matched, &destination, tag) == 0 ? 0 : 1;
    }
    std::memset(out, 0, size_t(count) * size_t(outBytes));
    return RND_DLRasterSupport_CopyRun(s, &source, &destination);
}

// False without an image file, after a failed seek or on a short read, so a caller never converts
// a partly filled buffer.
bool ReadAt(RND_DLRasterSupport* s, int64_t offset, uint8_t* data, int64_t bytes) {
    // A positioning call between every write and read of the one FILE.
    return s->imageFile != nullptr &&
           SYS_SeekFile(s->jobMemory, s->imageFile, long(offset), SEEK_SET) == 0 &&
           SYS_ReadFile(s->jobMemory, data, 1, size_t(bytes), s->imageFile) == size_t(bytes);
}

bool WriteAt(RND_DLRasterSupport* s, int64_t offset, const uint8_t* data, int64_t bytes) {
    return s->imageFile != nullptr &&
           SYS_SeekFile(s->jobMemory, s->imageFile, long(offset), SEEK_SET) == 0 &&
           SYS_WriteFile(s->jobMemory, data, 1, size_t(bytes), s->imageFile) == long(bytes);
}

// Output byte k of a 1-bit row cropped at source bit `bit`: the kept bits
// shifted so that the first lands at bit 7, reading no byte past `lastByte`.
uint8_t ShiftedByte(const uint8_t* row, int64_t bit, int64_t k, int64_t lastByte) {
    // For bit 10 and k 0, at is 1 and shift is 2. Row bytes 0xB3, 0xC0 at positions 1 and 2 give
    // 0xCC from the first and 0x03 from the second, together 0xCF. With shift 0 the byte is taken
    // as it stands, and past lastByte the low bits stay zero.
    const int64_t at = bit / 8 + k;
    const int32_t shift = int32_t(bit % 8);
    uint8_t v = uint8_t(row[at] << shift);
    if (shift != 0 && at + 1 <= lastByte) {
        v = uint8_t(v | (row[at + 1] >> (8 - shift)));
    }
    return v;
}

// Released descriptors are used again before untouched ones are taken from the array; null means
// that both are used up. The descriptor is cleared before it is handed out, so nothing of its
// former image remains.
RND_ImageRows* TakeDescriptor(RND_DLRasterSupport* s) {
    RND_ImageRows* d = s->freeDescriptors;
    if (d != nullptr) {
        s->freeDescriptors = d->next;
    } else if (s->descriptorsUsed < s->descriptorCount) {
        d = &s->descriptors[s->descriptorsUsed++];
    } else {
        return nullptr;
    }
    *d = RND_ImageRows{};
    return d;
}

// The descriptor must already be off the active list, because its next pointer is reused here for
// the free list; UpdateLine unlinks it first, and AddImage releases only one it has not linked
// yet.
void ReleaseDescriptor(RND_DLRasterSupport* s, RND_ImageRows* d) {
    if (d->image != nullptr && d->image->rows == d) {
        d->image->rows = nullptr; // the painters skip an image without rows
    }
    d->image = nullptr;
    d->next = s->freeDescriptors;
    s->freeDescriptors = d;
}

void SetFactors(RND_ImageRows* d, const PM_DLImageRef* image) {
    d->xFactor = double(image->sourceWidth) / double(image->width);
    d->yFactor = double(image->sourceHeight) / double(image->height);
}

// Works out, takes and loads the band rows of an image for line y. The
// `lines` are the report lines of (too large, buffer full, load failed).
int HoldRows(RND_DLRasterSupport* s, PM_DLImageRef* image, RND_ImageRows* d, int32_t y,
             const int (&lines)[3]) {
    // Unmatched rows take 4 bytes a pixel whatever the output size, since CopyRun refuses a
    // destination with fewer channels than the source, as RGB into one byte would be.
    const int32_t b = d->tag < 0 ? 4 : s->outputBytes;
    int32_t first;
    int32_t last;
    RND_DLRasterSupport_BandRows(s, image, y, &first, &last);
    // Worked out in 64 bits. Rows 8..15 of an image 1000 pixels wide at 4 bytes need 1000 * 8 * 4
    // = 32000 bytes.
    int64_t need = int64_t(image->sourceWidth) * (int64_t(last) - first + 1) * b;
    // This compares with the whole buffer, not with what is left of it: only an image that could
    // not fit even alone is cropped. The crop rewrites the image record and its stored pixels for
    // good.
    if (need > s->rowBufferSize) {
        if (RND_DLRasterSupport_ClipImage(s, image) != 0) {
            return Fail(lines[0]);
        }
        // The cropped image has new sizes: its factors and rows follow them.
        SetFactors(d, image);
        RND_DLRasterSupport_BandRows(s, image, y, &first, &last);
        need = int64_t(image->sourceWidth) * (int64_t(last) - first + 1) * b;
        if (need > s->rowBufferSize) {
            return Fail(lines[0]);
        }
    }
    // BandRows' result is not looked at above; an empty range (last below first) shows up here as
    // a need of zero or less. Otherwise the band's other images have left too little room.
    if (need <= 0 || s->rowBufferUsed + need > s->rowBufferSize) {
        return Fail(lines[1]);
    }
    d->rows = s->rowBuffer + s->rowBufferUsed;
    // The space stays taken even if the load below fails; it comes back when UpdateLine or
    // StartPage resets the counter.
    s->rowBufferUsed += need;
    d->firstRow = first;
    d->lastRow = last;
    if (RND_DLRasterSupport_LoadRows(s, image, d, first, last, b) != 0) {
        return Fail(lines[2]);
    }
    return 0;
}

} // namespace

// --- Life ------------------------------------------------------------------------------

RND_DLRasterSupport* RND_DLRasterSupport_Create(SYS_JobMemory* m, int32_t width, int32_t height,
                                                CM_ColorParameter* colour) {
    if (m == nullptr || width <= 0) {
        return nullptr;
    }
    auto* s = static_cast<RND_DLRasterSupport*>(SYS_Alloc(m, sizeof(RND_DLRasterSupport)));
    if (s == nullptr) {
        return nullptr;
    }
    *s = RND_DLRasterSupport{};
    s->jobMemory = m;
    s->colour = colour;
    s->capacityWidth = width;
    s->capacityHeight = height;
    s->bandHeight = 16;
    s->rowBufferSize = int64_t(width) * RND_RASTER_ROW_BYTES_PER_COLUMN;
    s->readBufferSize = int64_t(width) * RND_RASTER_READ_BYTES_PER_COLUMN;
    s->descriptorCount = width;
    s->rowBuffer = static_cast<uint8_t*>(SYS_Alloc(m, size_t(s->rowBufferSize)));
    s->readBuffer = static_cast<uint8_t*>(SYS_Alloc(m, size_t(s->readBufferSize)));
    s->descriptors =
        static_cast<RND_ImageRows*>(SYS_Alloc(m, size_t(width) * sizeof(RND_ImageRows)));
    // Room for 256 palette entries of 4 bytes, the most that LoadRows converts for one image.
    s->paletteBuffer = static_cast<uint8_t*>(SYS_Alloc(m, 1024));
    for (int32_t i = 0; i < 4; ++i) {
        s->order[i] = i;
    }
    s->outputBytes = 4;
    // The four allocations are checked together: the record was cleared before them, so Destroy
    // can free those that succeeded and pass over the null ones.
    if (s->rowBuffer == nullptr || s->readBuffer == nullptr || s->descriptors == nullptr ||
        s->paletteBuffer == nullptr) {
        RND_DLRasterSupport_Destroy(s);
        return nullptr;
    }
    return s;
}

int RND_DLRasterSupport_Destroy(RND_DLRasterSupport* s) {
    if (s == nullptr) {
        return 1;
    }
    for (void* p : {static_cast<void*>(s->rowBuffer), static_cast<void*>(s->readBuffer),
                    static_cast<void*>(s->descriptors), static_cast<void*>(s->paletteBuffer)}) {
        if (p != nullptr) {
            SYS_Free(s->jobMemory, p);
        }
    }
    // The record goes last because every call before it still reads jobMemory from it.
    SYS_Free(s->jobMemory, s);
    return 0;
}

int RND_DLRasterSupport_StartPage(RND_DLRasterSupport* s, int32_t width, int32_t height,
                                  const int32_t* order, int32_t outputBytes, FILE* imageFile) {
    s->pageWidth = width;
    s->pageHeight = height;
    // Copies the whole field, so the caller's order must have as many entries as s->order.
    std::memcpy(s->order, order, sizeof(s->order));
    s->outputBytes = outputBytes;
    s->imageFile = imageFile;
    // The lists are dropped without touching the image records. The previous page must have gone
    // through EndPage, or an image that still has rows set would be skipped by AddImage.
    s->active = nullptr;
    s->freeDescriptors = nullptr;
    s->rowBufferUsed = 0;
    s->descriptorsUsed = 0;
    return 0;
}

int RND_DLRasterSupport_EndPage(RND_DLRasterSupport* s) {
    // The list's image records keep no reference to this page's buffers.
    for (RND_ImageRows* d = s->active; d != nullptr; d = d->next) {
        if (d->image != nullptr && d->image->rows == d) {
            d->image->rows = nullptr;
        }
    }
    // Only active images need detaching, since ReleaseDescriptor did it for the others. The
    // descriptors and the row buffer counter are left as they are until StartPage resets them.
    s->active = nullptr;
    return 0;
}

// --- Images ----------------------------------------------------------------------------

int RND_DLRasterSupport_BandRows(RND_DLRasterSupport* s, const PM_DLImageRef* image, int32_t y,
                                 int32_t* first, int32_t* last) {
    const int32_t bandStart = s->bandHeight * (y / s->bandHeight);
    const int32_t bandEnd = bandStart + s->bandHeight - 1;
    const int32_t top = image->y;
    const int32_t bottom = top + int32_t(image->height) - 1;
    // The vertical factor as a whole number of 1/65536 steps, 131072 for 80 source rows on 40
    // lines. ClipImage forms its factors the same way.
    const double fy = double(vast::saturate_cast<int32_t>(double(image->sourceHeight) /
                                                          double(image->height) * 65536.0));
    // The image's first and last line within the band. Where the image starts or ends inside the
    // band, the first or last source row is taken directly instead of being worked out from the
    // line's centre.
    const int32_t d = std::max(bandStart, top);
    const int32_t g = std::min(bandEnd, bottom);
    const int32_t maxRow = int32_t(image->sourceHeight) - 1;
    *first = top >= bandStart ? 0 : TruncSingle((double(d - top) + 0.5) * fy / 65536.0);
    *last = bottom <= bandEnd ? maxRow : TruncSingle((double(g - top) + 0.5) * fy / 65536.0);
    *first = std::clamp(*first, 0, std::max(maxRow, 0));
    *last = std::min(*last, maxRow);
    // A source height of 0 ends here: maxRow is -1, first becomes 0 and last -1. The outputs are
    // written even so, and HoldRows relies on them.
    if (*last < *first) {
        return Fail(RND_RASTER_LINE_BAND_ROWS);
    }
    return 0;
}

int RND_DLRasterSupport_AddImage(RND_DLRasterSupport* s, PM_DLImageRef* image, int32_t y,
                                 int32_t tag, int32_t identity) {
    // An image that already has rows is left alone, so repeated calls for it are harmless, but a
    // different tag or identity in a later call has no effect.
    if (image->rows != nullptr) {
        return 0;
    }
    RND_ImageRows* d = TakeDescriptor(s);
    if (d == nullptr) {
        return Fail(RND_RASTER_LINE_NO_DESCRIPTOR);
    }
    d->image = image;
    d->tag = int8_t(tag);
    d->identity = uint8_t(identity ? 1 : 0);
    // All descriptors point at the one shared buffer. LoadRows refills it for every 1-bit or
    // indexed image and expands that image's rows at once, so afterwards it holds the palette of
    // the last such image loaded.
    d->palette = s->paletteBuffer;
    SetFactors(d, image);
    static constexpr int kLines[3] = {RND_RASTER_LINE_ADD_TOO_LARGE, RND_RASTER_LINE_ADD_FULL,
                                      RND_RASTER_LINE_ADD_LOAD};
    if (HoldRows(s, image, d, y, kLines) != 0) {
        ReleaseDescriptor(s, d);
        return 1;
    }
    // The image joins the list and gets its rows pointer only after the load has succeeded, so a
    // failed image is never seen as active.
    d->next = s->active;
    s->active = d;
    image->rows = d;
    return 0;
}

int RND_DLRasterSupport_UpdateLine(RND_DLRasterSupport* s, int32_t y) {
    if (y % s->bandHeight != 0) {
        return 0;
    }
    // Every row held so far is given up here; the loop below fills the buffer again from its
    // start, so the old contents of each d->rows no longer count.
    s->rowBufferUsed = 0;
    int result = 0;
    static constexpr int kLines[3] = {RND_RASTER_LINE_UPDATE_TOO_LARGE, RND_RASTER_LINE_UPDATE_FULL,
                                      RND_RASTER_LINE_UPDATE_LOAD};
    // Walking by the address of the link lets an entry be removed without a pointer to the one
    // before it; link moves on only when the entry stays.
    for (RND_ImageRows** link = &s->active; *link != nullptr;) {
        RND_ImageRows* d = *link;
        PM_DLImageRef* image = d->image;
        const bool ended = y >= int32_t(image->y) + int32_t(image->height);
        if (ended || HoldRows(s, image, d, y, kLines) != 0) {
            // Finished, or its rows cannot be held: it leaves the list.
            result |= ended ? 0 : 1;
            *link = d->next;
            ReleaseDescriptor(s, d);
            continue;
        }
        d->repeatState = 0;
        link = &d->next;
    }
    return result;
}

int RND_DLRasterSupport_LoadRows(RND_DLRasterSupport* s, const PM_DLImageRef* image,
                                 RND_ImageRows* d, int32_t first, int32_t last,
                                 int32_t outputBytes) {
    const int32_t c = InputBytes(image->type);
    if (c == 0) {
        return Fail(RND_RASTER_LINE_LOAD_TYPE);
    }
    const int64_t width = image->sourceWidth;
    const int64_t n = int64_t(last) - first + 1;
    const int32_t tag = d->tag;
    const int32_t identity = d->identity;
    uint8_t* out = d->rows;
    const int64_t rowBytes = RowBytes(image->type, width);
    if (image->type == PM_IMAGE_RGB || image->type == PM_IMAGE_RGBX) {
        // Counted in pixels, not rows: RGB and RGBX rows have no padding, so the band's rows form
        // one unbroken run.
        const int64_t total = n * width;
        if (image->pixels != nullptr) {
            return ConvertPixels(s, image->pixels + int64_t(first) * rowBytes, c, out, outputBytes,
                                 uint32_t(total), tag, identity) != 0
                       ? Fail(RND_RASTER_LINE_RUNS)
                       : 0;
        }
        // From the image file, in chunks of the read buffer's size.
        const int64_t perChunk = s->readBufferSize / c;
        const int64_t base = int64_t(image->fileOffset) + int64_t(first) * rowBytes;
        for (int64_t done = 0; done < total;) {
            const int64_t k = std::min(perChunk, total - done);
            if (!ReadAt(s, base + done * c, s->readBuffer, k * c)) {
                return Fail(RND_RASTER_LINE_LOAD_READ);
            }
            if (ConvertPixels(s, s->readBuffer, c, out + done * outputBytes, outputBytes,
                              uint32_t(k), tag, identity) != 0) {
                return Fail(RND_RASTER_LINE_RUNS);
            }
            done += k;
        }
        return 0;
    }
    if (image->type != PM_IMAGE_1BIT && image->type != PM_IMAGE_INDEXED) {
        return Fail(RND_RASTER_LINE_LOAD_PALETTE_TYPE);
    }
    if (image->palette == nullptr) {
        return Fail(RND_RASTER_LINE_LOAD_READ);
    }
    const int32_t entries = image->type == PM_IMAGE_1BIT ? 2 : 256;
    // The palette is converted instead of the pixels, so at most 256 colours are matched however
    // large the image is. The source palette must hold 2 or 256 entries of three bytes, 6 or 768
    // bytes in all.
    if (ConvertPixels(s, image->palette, 3, s->paletteBuffer, outputBytes, uint32_t(entries), tag,
                      identity) != 0) {
        return Fail(RND_RASTER_LINE_RUNS);
    }
    const int32_t bits = image->type == PM_IMAGE_1BIT ? 1 : 8;
    if (image->pixels != nullptr) {
        return RND_DLRasterSupport_ExpandIndexed(s, bits, outputBytes,
                                                 image->pixels + int64_t(first) * rowBytes, out,
                                                 int32_t(width), int32_t(n), s->paletteBuffer);
    }
    // Whole rows from the file, as many as the read buffer holds.
    const int64_t perChunk = s->readBufferSize / std::max<int64_t>(rowBytes, 1);
    // A row longer than the read buffer gives 0 rows a chunk, and the loop below would then never
    // advance.
    if (perChunk == 0) {
        return Fail(RND_RASTER_LINE_LOAD_READ);
    }
    const int64_t base = int64_t(image->fileOffset) + int64_t(first) * rowBytes;
    for (int64_t done = 0; done < n;) {
        const int64_t k = std::min(perChunk, n - done);
        if (!ReadAt(s, base + done * rowBytes, s->readBuffer, k * rowBytes) ||
            RND_DLRasterSupport_ExpandIndexed(s, bits, outputBytes, s->readBuffer,
                                              out + done * width * outputBytes, int32_t(width),
                                              int32_t(k), s->paletteBuffer) != 0) {
            return Fail(RND_RASTER_LINE_LOAD_READ);
        }
        done += k;
    }
    return 0;
}

int RND_DLRasterSupport_ExpandIndexed(RND_DLRasterSupport*, int32_t bits, int32_t outputBytes,
                                      const uint8_t* source, uint8_t* destination, int32_t width,
                                      int32_t rows, const uint8_t* palette) {
    if (outputBytes != 4 && outputBytes != 1) {
        return Fail(RND_RASTER_LINE_EXPAND_BYTES);
    }
    if (bits != 1 && bits != 8) {
        return Fail(outputBytes == 4 ? RND_RASTER_LINE_EXPAND_BITS4 : RND_RASTER_LINE_EXPAND_BITS1);
    }
    // Must agree with RowBytes, which LoadRows uses to find the first row and to read the file.
    const size_t rowBytes = bits == 1 ? (size_t(width) + 7) / 8 : size_t(width);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = source + size_t(r) * rowBytes;
        uint8_t* out = destination + size_t(r) * size_t(width) * size_t(outputBytes);
        for (int32_t x = 0; x < width; ++x) {
            // The leftmost pixel is the top bit: pixel 10 of a 1-bit row is byte 1 shifted right
            // by 5. An 8-bit index can reach 255, so the palette must then have all 256 entries.
            const uint32_t entry = bits == 1 ? (in[x >> 3] >> (7 - (x & 7))) & 1 : in[x];
            std::memcpy(out + size_t(x) * outputBytes, palette + entry * uint32_t(outputBytes),
                        size_t(outputBytes));
        }
    }
    return 0;
}

int RND_DLRasterSupport_CopyRun(RND_DLRasterSupport*, const CM_Run* source,
                                const CM_Run* destination) {
    // Extra destination channels are allowed and are written as 0; missing ones are refused,
    // because source channels would be lost.
    if (source->count != destination->count || destination->channels < source->channels) {
        return Fail(RND_RASTER_LINE_RUNS);
    }
    for (uint32_t k = 0; k < source->count; ++k) {
        const ptrdiff_t i = ptrdiff_t(k) * source->step;
        const ptrdiff_t o = ptrdiff_t(k) * destination->step;
        // The whole pixel is read before any of it is written, so a reordering within the same
        // pixel does not read bytes already replaced.
        uint8_t pixel[4] = {0, 0, 0, 0};
        for (uint16_t c = 0; c < source->channels && c < 4; ++c) {
            pixel[c] = source->channel[c][i];
        }
        for (uint16_t c = 0; c < destination->channels && c < 4; ++c) {
            destination->channel[c][o] = pixel[c];
        }
    }
    return 0;
}

// --- Cropping ----------------------------------------------------------------------------

int RND_DLRasterSupport_ClipImage(RND_DLRasterSupport* s, PM_DLImageRef* image) {
    const int32_t bytes = InputBytes(image->type);
    if (bytes == 0) {
        return Fail(RND_RASTER_LINE_CLIP_TYPE);
    }
    const int64_t left = image->x;
    const int64_t top = image->y;
    const int64_t dw = image->width;
    const int64_t dh = image->height;
    const int64_t sw = image->sourceWidth;
    const int64_t sh = image->sourceHeight;
    const double gx = double(vast::saturate_cast<int32_t>(double(sw) / double(dw) * 65536.0));
    const double gy = double(vast::saturate_cast<int32_t>(double(sh) / double(dh) * 65536.0));
    int64_t sx0 = 0;
    int64_t sy0 = 0;
    int64_t newLeft = left;
    int64_t newTop = top;
    if (left < 0) {
        // Takes the source column at the centre of the last page column cut off: with x -10 and a
        // factor of 2 that is 9.5 * 2 = 19, where the kept part starts.
        sx0 = TruncSingle((double(-left) - 0.5) * gx / 65536.0);
        newLeft = 0;
    }
    if (top < 0) {
        sy0 = TruncSingle((double(-top) - 0.5) * gy / 65536.0);
        newTop = 0;
    }
    int64_t sx1 = sw - 1;
    int64_t sy1 = sh - 1;
    int64_t right = left + dw;
    int64_t bottom = top + dh;
    if (left + dw > s->pageWidth) {
        // The source column at the centre of the last page column kept: with x 40, a page 100 wide
        // and a factor of 2, (59 + 0.5) * 2 = 119.
        sx1 = TruncSingle((double(s->pageWidth - left - 1) + 0.5) * gx / 65536.0);
        right = s->pageWidth;
    }
    if (top + dh > s->pageHeight) {
        sy1 = TruncSingle((double(s->pageHeight - top - 1) + 0.5) * gy / 65536.0);
        bottom = s->pageHeight;
    }
    // The starts are clamped first because they are the lower limits of the ends; at least one
    // column and one row are therefore kept.
    sx0 = std::clamp<int64_t>(sx0, 0, sw - 1);
    sy0 = std::clamp<int64_t>(sy0, 0, sh - 1);
    sx1 = std::clamp<int64_t>(sx1, sx0, sw - 1);
    sy1 = std::clamp<int64_t>(sy1, sy0, sh - 1);
    if (right <= newLeft || bottom <= newTop) {
        return Fail(RND_RASTER_LINE_CLIP_TYPE); // nothing of it on the page
    }
    // Pack the kept part of every kept row to the start of the data.
    const int64_t oldRow = RowBytes(image->type, sw);
    const int64_t keptWidth = sx1 - sx0 + 1;
    const int64_t newRow = RowBytes(image->type, keptWidth);
    const int64_t rows = sy1 - sy0 + 1;
    const bool bits = image->type == PM_IMAGE_1BIT;
    const int64_t pixelBytes = image->type == PM_IMAGE_INDEXED ? 1 : (bits ? 0 : bytes);
    const int64_t startByte = bits ? sx0 / 8 : sx0 * pixelBytes;
    const int64_t lastByte = bits ? sx1 / 8 : 0; // last source byte a 1-bit row may read
    if (image->type != PM_IMAGE_RGB && image->type != PM_IMAGE_RGBX &&
        image->type != PM_IMAGE_INDEXED && !bits) {
        return Fail(RND_RASTER_LINE_CLIP_PACK_TYPE);
    }
    if (image->pixels != nullptr) {
        for (int64_t r = 0; r < rows; ++r) {
            // Rows are packed in ascending order, each to a place at or before its source. For an
            // indexed image 1000 wide keeping columns 200..599, row 3 moves from byte 3200 to
            // 1200, over data already handled. Source and target may overlap, hence the memmove
            // for whole-byte pixels.
            uint8_t* from = image->pixels + (sy0 + r) * oldRow;
            uint8_t* to = image->pixels + r * newRow;
            if (bits) {
                // The destination never lies after its source: forward is safe.
                for (int64_t k = 0; k < newRow; ++k) {
                    to[k] = ShiftedByte(from, sx0, k, lastByte);
                }
            } else {
                std::memmove(to, from + startByte, size_t(newRow));
            }
        }
    } else {
        // In the image file: chunk by chunk through the read buffer, each
        // chunk written back at its packed place before the next is read.
        const int64_t base = image->fileOffset;
        // The read buffer is split in two: chunk + 1 bytes for input, since a shifted 1-bit chunk
        // needs one byte more than it yields, then chunk bytes for output. With 4096 bytes, chunk
        // is 2047 and the output starts at 2048.
        const int64_t chunk = std::max<int64_t>(s->readBufferSize / 2 - 1, 1);
        uint8_t* in = s->readBuffer;
        uint8_t* out = s->readBuffer + chunk + 1;
        for (int64_t r = 0; r < rows; ++r) {
            const int64_t rowStart = base + (sy0 + r) * oldRow;
            for (int64_t k = 0; k < newRow; k += chunk) {
                const int64_t count = std::min(chunk, newRow - k);
                if (bits) {
                    // Source bytes k .. k + count of the kept part, the last
                    // only when it lies within the row's kept bits.
                    const int64_t firstByte = sx0 / 8 + k;
                    // With sx0 10 and sx1 25, two output bytes need source bytes 1..3, so 3 are
                    // read. With sx0 8 and sx1 23 the kept bits end in byte 2, and only 2 are
                    // read.
                    const int64_t readCount = std::min(count + 1, lastByte - firstByte + 1);
                    if (!ReadAt(s, rowStart + firstByte, in, readCount)) {
                        return Fail(RND_RASTER_LINE_CLIP_FILE);
                    }
                    for (int64_t j = 0; j < count; ++j) {
                        // The input now starts at firstByte, so the bit offset is only the part
                        // within a byte, and the last readable byte is counted from the start of
                        // the chunk.
                        out[j] = ShiftedByte(in, sx0 % 8, j, readCount - 1);
                    }
                } else if (!ReadAt(s, rowStart + startByte + k, out, count)) {
                    return Fail(RND_RASTER_LINE_CLIP_FILE);
                }
                // The packed place ends no later than the source bytes just read, so the write
                // never destroys bytes of this image that are still to be read.
                if (!WriteAt(s, base + r * newRow + k, out, count)) {
                    return Fail(RND_RASTER_LINE_CLIP_FILE);
                }
            }
        }
    }
    // The record changes only after all rows are packed. The data still starts at the same pointer
    // or file offset, and the sizes can only shrink, so they fit their fields. A second crop for
    // the same page would find nothing more to remove, so HoldRows gains nothing by trying twice.
    image->sourceWidth = uint16_t(keptWidth);
    image->sourceHeight = uint16_t(rows);
    image->width = uint16_t(right - newLeft);
    image->height = uint16_t(bottom - newTop);
    image->x = int16_t(newLeft);
    image->y = int16_t(newTop);
    return 0;
}

// --- Patterns ----------------------------------------------------------------------------

int RND_DLRasterSupport_ConvertPaint(RND_DLRasterSupport* s, PM_DLPatternRef* pattern, int32_t tag,
                                     int32_t identity) {
    // The colours are replaced in place, so converting twice would match and reorder values that
    // are already output values.
    if (pattern->converted == 1) {
        return 0;
    }
    switch (pattern->mode) {
    case PM_PATTERN_TWO_COLOUR:
        // A two-colour pattern converts its background here and then shares the foreground step
        // with the transparent kind, whose background is left untouched.
        ConvertColour(s, pattern->background, tag, identity);
        [[fallthrough]];
    case PM_PATTERN_TRANSPARENT:
        ConvertColour(s, pattern->foreground, tag, identity);
        break;
    case PM_PATTERN_COLOUR: {
        // Width x height 4-byte pixels, in place.
        const size_t n = size_t(pattern->width) * pattern->height;
        if (tag >= 0 && s->colour != nullptr) {
            // Source pixels lie 4 bytes apart, of which three are matched. The results go to the
            // same memory at a step of outputBytes, so with one output byte they end up packed in
            // consecutive bytes.
            uint8_t* in[3] = {pattern->pixels, pattern->pixels + 1, pattern->pixels + 2};
            uint8_t* out[4];
            for (int32_t i = 0; i < 4; ++i) {
                out[i] = pattern->pixels + (identity ? i : (s->order[i] & 3));
            }
            const CM_Run source{3, 4, uint32_t(n), in};
            const CM_Run destination{uint16_t(s->outputBytes), int16_t(s->outputBytes), uint32_t(n),
                                     out};
            CM_MatchRun(s->colour, &source, &destination, tag);
        } else if (!identity) {
            // Without matching, only the byte order changes; the tag of -1 makes ConvertColour
            // skip the match.
            for (size_t k = 0; k < n; ++k) {
                ConvertColour(s, pattern->pixels + 4 * k, -1, 0);
            }
        }
        break;
    }
    default:
        return Fail(RND_RASTER_LINE_PATTERN_MODE);
    }
    // Reached only for a known mode; a pattern refused above stays unmarked and is reported again
    // on the next call.
    pattern->converted = 1;
    return 0;
}
