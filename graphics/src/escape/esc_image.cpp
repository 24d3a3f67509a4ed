// The driver-function table that escape 4209 answers, and passed-through
// images (escape 4210): JPEG or PNG data that an application hands over in
// parts, sequenced, checked and sent to the engine undecoded.
#include <cstring>

#include "common/config/trc.h"
#include "graphics/engine/dst.h"
#include "graphics/escape/esc.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"
#include "graphics/job/job_settings.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kSrcCopy = 0xCC0020;
constexpr WORD kDuplexFunction = 4356;
constexpr WORD kColorFunction = 4355;
constexpr WORD kImageFunction = 4354;
constexpr WORD kNoEscapes = 1333;
constexpr WORD kNoColorFunction = 5202;
constexpr DWORD kDuplexFlags = 12;
// Transfer numbers run from 1 to this value and then start again at 1. 0 is left out because
// RESTOREREC uses it for "no transfer open".
constexpr WORD kLastSequence = 0x3FFF;

constexpr DRVFUNCINFO kFunctions[ESC_FUNCTIONS] = {
    {4353, 4209, 0x3000000, 15, 0xFF00, 0xFF00}, {4354, 4210, 0x3000000, 0, 0, 0},
    {4355, 4211, 0x3010000, 31, 0, 0},           {4356, 4212, 0x3000000, 799, 139, 0},
    {4357, 4213, 0x3000000, 0, 0, 0},            {4358, 4215, 0x3000000, 0, 0, 0},
    {4359, 4215, 0x3000000, 0, 0, 0},
};

// Bytes of the palette a bitmap header brings: 4 per entry, the colours
// used, or 256 when that reads 0 or 256 and more.
DWORD PaletteEntries(const BITMAPINFOHEADER& h) {
    // The result counts entries, and callers multiply by 4 to get bytes: biClrUsed 16 gives 16
    // entries or 64 bytes, while 0 and 300 both give 256 entries or 1024 bytes.
    return h.biClrUsed == 0 || h.biClrUsed >= 256 ? 256 : h.biClrUsed;
}

// The header is copied out rather than cast in place, because its offset comes from the block and
// need not be aligned. ReadDescriptor does the same.
BITMAPINFOHEADER ReadHeader(const BYTE* at) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, at, sizeof h);
    return h;
}

PASSEDIMAGEDESC ReadDescriptor(const BYTE* at) {
    PASSEDIMAGEDESC d;
    std::memcpy(&d, at, sizeof d);
    return d;
}

// lastSequence is deliberately left alone, so that the next transfer gets a new number and a late
// part of the old one does not match it.
void EndTransfer(RESTOREREC& r) {
    r.sequence = 0;
    r.expected = 0;
    r.received = 0;
}

} // namespace

// Returns 0 with the row filled in, or -1. The row can already be written when the colour function
// is refused further down, so callers must go by the result and not by the row's contents.
int esc_FunctionInfo(PDEV* p, WORD id, DRVFUNCINFO* row) {
    // The engine takes no JPEG or PNG data, so applications must draw such
    // images through GDI: the passed-image function is never offered.
    if (id == kImageFunction) {
        return -1;
    }
    const DRVFUNCINFO* found = nullptr;
    for (const DRVFUNCINFO& f : kFunctions) {
        if (f.functionId == id) {
            found = &f;
        }
    }
    const DWORD version = p->restore.version;
    if (!found || version < JOBSET_VERSION_MIN || version > JOBSET_VERSION_MAX ||
        version < found->minVersion) {
        return -1;
    }
    *row = *found;
    if (id == kDuplexFunction && p->restore.duplexUnit == 0) {
        row->flags &= ~kDuplexFlags;
    }
    if (id == kColorFunction &&
        (!p->restore.colorDevice || ddi_GetItemValue(p, kNoColorFunction) == 1 || p->trailerWord != 0)) {
        return -1;
    }
    return 0;
}

int esc_PrepareImage(PDEV* p) {
    // The page's queued images are drawn before the passed image reaches it.
    if (!p) {
        return -1;
    }
    return gdi_FlushImages(p, 1) == 0 ? 0 : -1;
}

// Checks that the block holds every item it names; its size or -1.
LONG esc_CheckPassedImage(ULONG inSize, const void* in) {
    // The fixed header has to be present before its fields can be read, so this test comes ahead
    // of every load below.
    if (!in || inSize < PASSEDIMAGE_HEADER) {
        return -1;
    }
    const BYTE* b = static_cast<const BYTE*>(in);
    // The block states its own size, which may be smaller than the input but not larger. All later
    // bounds use this size: if 5000 bytes arrive and the block declares 4096, an item ending at
    // 4500 is refused.
    const DWORD size = vast::load_le32(b);
    if (size < PASSEDIMAGE_HEADER || size > inSize) {
        return -1;
    }
    const DWORD descriptorAt = vast::load_le32(b + PASSEDIMAGE_DESCRIPTOR);
    if (!vast::in_bounds(size, descriptorAt, sizeof(PASSEDIMAGEDESC))) {
        return -1;
    }
    const PASSEDIMAGEDESC d = ReadDescriptor(b + descriptorAt);
    if (!vast::in_bounds(size, d.headerOffset, sizeof(BITMAPINFOHEADER))) {
        return -1;
    }
    const BITMAPINFOHEADER h = ReadHeader(b + d.headerOffset);
    // Only an 8-bit PNG has its palette read, directly behind the 40-byte header, so only then
    // must the palette lie inside the block. The sum cannot wrap, since the header itself was just
    // found to be in bounds.
    if (h.biCompression == BI_PNG && h.biBitCount == 8 &&
        !vast::in_bounds(size, d.headerOffset + sizeof(BITMAPINFOHEADER), 4ull * PaletteEntries(h))) {
        return -1;
    }
    const DWORD length = vast::load_le32(b + PASSEDIMAGE_LENGTH);
    if (!vast::in_bounds(size, d.bitsOffset, length)) {
        return -1;
    }
    const DWORD clipAt = vast::load_le32(b + PASSEDIMAGE_CLIP);
    // Offset 0 means that the block brings no clip; esc_DrawPassedImage then takes the rectangle
    // of the current layout cell.
    if (clipAt != 0 && !vast::in_bounds(size, clipAt, PASSEDIMAGE_CLIP_SIZE)) {
        return -1;
    }
    return static_cast<LONG>(size);
}

LONG esc_PassedImage(PDEV* p, ULONG inSize, const void* in) {
    const LONG size = esc_CheckPassedImage(inSize, in);
    if (size < 0) {
        return ESC_ERR_ARGUMENT;
    }
    const BYTE* b = static_cast<const BYTE*>(in);
    const PASSEDIMAGEDESC d = ReadDescriptor(b + vast::load_le32(b + PASSEDIMAGE_DESCRIPTOR));
    DRVFUNCINFO row;
    // A malformed block is an argument error, but a well-formed one that is not taken answers
    // ESC_NOT_HANDLED. As esc_FunctionInfo refuses the image function, that is the answer here
    // whatever the other two conditions say.
    if (d.rop != kSrcCopy || !p->restore.escapesEnabled || esc_FunctionInfo(p, kImageFunction, &row) != 0) {
        return ESC_NOT_HANDLED;
    }
    return esc_SendPassedImage(p, b, static_cast<DWORD>(size));
}

// Expects a block that esc_CheckPassedImage has accepted, since offsets are used here and below
// without further checks. The first part carries id 0 and offset 0; the result is the transfer's
// number, which each following part must carry. For 5000 bytes, a first part of 3000 might return
// 7, and the next then needs id 7 and offset 3000.
LONG esc_SendPassedImage(PDEV* p, const BYTE* block, DWORD size) {
    if (job_EnsurePageStarted(p) != 0) {
        return ESC_ERR_ARGUMENT;
    }
    RESTOREREC& r = p->restore;
    const DWORD total = vast::load_le32(block + PASSEDIMAGE_TOTAL);
    const DWORD offset = vast::load_le32(block + PASSEDIMAGE_OFFSET);
    const DWORD length = vast::load_le32(block + PASSEDIMAGE_LENGTH);
    const WORD id = vast::load_le16(block + PASSEDIMAGE_SEQUENCE);
    const WORD angle = vast::load_le16(block + PASSEDIMAGE_ROTATION);
    if (r.sequence == 0) {
        if (offset != 0 || id != 0) {
            return ESC_ERR_SIZE;
        }
        r.sequence = r.lastSequence >= kLastSequence ? 1 : static_cast<WORD>(r.lastSequence + 1);
        r.lastSequence = r.sequence;
        r.expected = total;
        r.received = 0;
    } else if (id != r.sequence) {
        EndTransfer(r);
        return ESC_ERR_SIZE;
    }
    // Parts must follow each other without gap or overlap. received never exceeds expected, so the
    // subtraction cannot wrap: with 3000 of 5000 bytes in, a part of up to 2000 passes and 2001
    // ends the transfer.
    if (offset != r.received || length > r.expected - r.received) {
        EndTransfer(r);
        return ESC_ERR_SIZE;
    }
    // Kept aside because EndTransfer zeroes r.sequence on the last part, which still has to return
    // the number.
    const WORD sequence = r.sequence;
    r.received += length;
    if (r.received == r.expected) {
        EndTransfer(r);
    }
    const int drawn = esc_DrawPassedImage(p, block, size, offset, length, total, angle);
    if (drawn != 1) {
        // The engine holds no usable image now: the rest cannot follow.
        EndTransfer(r);
        return drawn;
    }
    if (!job_IsPageColorKnown(p)) {
        job_MarkPageColor(p);
        gdi_SetupColorSet(&p->colorSet, FALSE, 0, p->colorSet.mode);
    }
    return sequence;
}

// Returns 1 when the part went out, 0 when it is too long, and a negative value otherwise. The
// descriptor and header are read and tested again for each part, so every block must repeat them,
// not just the first.
int esc_DrawPassedImage(PDEV* p, const BYTE* block, DWORD, DWORD partOffset, DWORD partLength,
                        DWORD totalSize, WORD angle) {
    if (esc_PrepareImage(p) != 0) {
        return -1;
    }
    const PASSEDIMAGEDESC d = ReadDescriptor(block + vast::load_le32(block + PASSEDIMAGE_DESCRIPTOR));
    const BITMAPINFOHEADER h = ReadHeader(block + d.headerOffset);
    if (d.sourceX != 0 || d.sourceY != 0 || d.width != h.biWidth || d.height != h.biHeight ||
        (angle != 0 && angle != 90 && angle != 180 && angle != 270)) {
        return ESC_ERR_RANGE;
    }
    if (h.biCompression != BI_JPEG && h.biCompression != BI_PNG) {
        return -1;
    }
    // Clip, raster operation and image descriptor go out once, ahead of the first data. Later
    // parts only add bytes to the image opened here.
    if (partOffset == 0) {
        LONG clip[4];
        const DWORD clipAt = vast::load_le32(block + PASSEDIMAGE_CLIP);
        if (clipAt != 0) {
            for (int i = 0; i < 4; ++i) {
                // The four values are signed 16-bit numbers, so they pass through SHORT to keep
                // their sign: 0xFFF6 becomes -10, not 65526.
                clip[i] = static_cast<SHORT>(vast::load_le16(block + clipAt + 2 * i));
            }
        } else if (lay_GetCellRect(&p->layout, p->sheet.cell, p->sheet.side, clip) != 0) {
            return -1;
        }
        // The clip set here is not GDI's: the next GDI clip is sent anew.
        gdi_ResetClipState(p);
        const BYTE* palette = block + d.headerOffset + sizeof(BITMAPINFOHEADER);
        if (dst_SetRectangleClip(p->drawState, clip[0], clip[1], clip[2], clip[3]) != 0 ||
            dst_SetRopMode(p->drawState, 2, d.rop >> 16) != 0 ||
            img_BuildPassedDescriptor(p, &d, &h, palette, 4 * PaletteEntries(h), totalSize, angle) != 0) {
            return -1;
        }
    }
    if (partLength > PASSEDIMAGE_MAX_PART) {
        return 0;
    }
    return dst_SendImageData(p->drawState, block + d.bitsOffset, partLength) == 0 ? 1 : -1;
}

// The scales count image pixels per destination unit. An image of 200 by 100 drawn at 400 by 200
// has sx = sy = 0.5; at 180 degrees a and d become -0.5 with tx 200 and ty 100, so the turned
// coordinates run from the far edge back to 0.
void img_RotationMatrix(ENGIMAGEHEADER* image, float sx, float sy, WORD angle) {
    const float w = image->width, h = image->height;
    float m[6] = {sx, 0, 0, sy, 0, 0};
    switch (angle) {
    case 90: m[0] = 0, m[1] = -sy, m[2] = sx, m[3] = 0, m[4] = 0, m[5] = h; break;
    case 180: m[0] = -sx, m[1] = 0, m[2] = 0, m[3] = -sy, m[4] = w, m[5] = h; break;
    case 270: m[0] = 0, m[1] = sy, m[2] = -sx, m[3] = 0, m[4] = w, m[5] = 0; break;
    default: break;
    }
    image->a = m[0], image->b = m[1], image->c = m[2], image->d = m[3];
    image->tx = m[4], image->ty = m[5];
}

int img_BuildPassedDescriptor(PDEV* p, const PASSEDIMAGEDESC* d, const BITMAPINFOHEADER* h,
                              const BYTE* palette, DWORD paletteBytes, DWORD imageSize, WORD angle) {
    const bool png = h->biCompression == BI_PNG;
    if (png && h->biBitCount != 24 && h->biBitCount != 8) {
        return -1;
    }
    ENGIMAGEHEADER image{};
    image.x = d->x;
    image.y = d->y;
    image.width = d->width;
    image.height = d->height;
    // If either destination side is 0, both scales fall back to 1, which also avoids a division by
    // zero.
    const float sx = d->destWidth && d->destHeight ? static_cast<float>(d->width) / d->destWidth : 1.0f;
    const float sy = d->destWidth && d->destHeight ? static_cast<float>(d->height) / d->destHeight : 1.0f;
    img_RotationMatrix(&image, sx, sy, angle);
    image.mask = 0; // sent as mask flag 1: no mask
    image.polarity = 0;
    image.maskSize = 0;
    image.image = 1; // sent as image flag 2
    image.colorSpace = !png ? 5 : h->biBitCount == 24 ? 4 : 11;
    image.order = 1;
    image.dataDepth = 8;
    image.compression = png ? 8 : 4;
    image.imageSize = imageSize;
    BYTE* copy = nullptr;
    if (png && h->biBitCount == 8) {
        // Drops the fourth byte of each palette entry and keeps the order of the other three: 256
        // entries shrink from 1024 to 768 bytes. The copy lives only until dst_DrawImage returns.
        const DWORD entries = paletteBytes / 4;
        copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 3 * entries));
        if (!copy) {
            return -1;
        }
        for (DWORD i = 0; i < entries; ++i) {
            std::memcpy(copy + 3 * i, palette + 4 * i, 3);
        }
        image.colorDepth = 8;
        image.paletteEntries = static_cast<WORD>(entries);
        image.paletteSize = static_cast<WORD>(3 * entries);
        image.palette = copy;
    }
    const int result = dst_DrawImage(p->drawState, &image);
    if (copy) {
        GlobalFree(copy);
    }
    return result == 0 ? 0 : -1;
}
