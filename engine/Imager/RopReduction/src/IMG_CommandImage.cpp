// Recorded image commands (see IMG_CommandImage.h).
#include "IMG_CommandImage.h"

#include <cmath>

#include "IMG_CommandKind.h"
#include "IMG_RopDataConversionLib.h"

using namespace img_command;

namespace {

constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CommandImage";

// The inverse of one scale entry, raised to 1 when below 1.
double Factor(float scale) {
    // Catches zero, infinity and NaN before the division, so the estimate never multiplies by an
    // infinite or NaN factor.
    if (scale == 0.0f || !std::isfinite(scale)) {
        return 1.0;
    }
    const double f = 1.0 / double(scale);
    // A scale of 0.25 gives 4, while a scale of 2 would give 0.5 and is raised to 1, so enlarging
    // never lowers the estimate.
    return f < 1.0 ? 1.0 : f;
}

// Converting a double outside the integer's range is undefined in C++, so the limit is tested
// before the cast. NaN fails the >= test and needs the isfinite check to reach the cap.
uint64_t SaturatedTerm(double value) {
    constexpr double kMax = 4294967295.0;
    return value >= kMax || !std::isfinite(value) ? uint64_t(UINT32_MAX) : uint64_t(value);
}

// Descriptor fields that make two images the same; the ownership flags and
// the remaining flag bytes are not among them.
bool SameImageDescriptor(const IMG_ImageDescriptor& p, const IMG_ImageDescriptor& q) {
    // The ownership flags could not tell two records apart anyway, since the creator sets them to
    // 1 whatever the caller passed.
    return p.x == q.x && p.y == q.y && p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d &&
           p.tx == q.tx && p.ty == q.ty && p.width == q.width && p.bytesPerRow == q.bytesPerRow &&
           p.height == q.height && p.colorSpace == q.colorSpace && p.order == q.order &&
           p.imageDataDepth == q.imageDataDepth && p.imageSize == q.imageSize &&
           p.invertedPolarity == q.invertedPolarity && p.maskSize == q.maskSize &&
           p.paletteEntries == q.paletteEntries && p.paletteByteSize == q.paletteByteSize &&
           p.smoothingFlagA == q.smoothingFlagA && p.smoothingFlagB == q.smoothingFlagB &&
           p.smoothingStrengthA == q.smoothingStrengthA &&
           p.smoothingStrengthB == q.smoothingStrengthB && p.ratioX == q.ratioX &&
           p.ratioY == q.ratioY;
}

// A buffer the first image holds must be in the second one too, equal over
// its size; one the first lacks is not compared.
bool SameHeldBuffer(const void* a, const void* b, size_t size) {
    if (a == nullptr) {
        return true;
    }
    return b != nullptr && IMG_Command_SameBytes(a, b, size);
}

int DrawImageCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawImage>(a, b, equal, [](auto& x, auto& y) {
        const IMG_ImageDescriptor& d = x.descriptor;
        // The descriptor test must stay first: once it passes, both records have the same
        // maskSize, paletteByteSize and imageSize, so the sizes from x also hold for the buffers
        // of y.
        return SameImageDescriptor(d, y.descriptor) &&
               SameHeldBuffer(x.mask, y.mask, d.maskSize) &&
               SameHeldBuffer(x.palette, y.palette, d.paletteByteSize) &&
               SameHeldBuffer(x.image, y.image, d.imageSize);
    });
}

// Replays the image into the filter's DrawImage slot. The buffers are prepared in the order mask,
// palette, image, which is also the slot's argument order. If a later one fails, LendAll gives the
// earlier ones back and the slot is not called.
int DrawImageExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_DrawImage>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    const IMG_ImageDescriptor& d = r->descriptor;
    Lent lent[] = {{Slot(r->mask), d.maskSize},
                   {Slot(r->palette), d.paletteByteSize},
                   {Slot(r->image), d.imageSize}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    // The slot gets a pointer to the record's own descriptor, not to a copy, so the flags are set
    // again on every replay. They tell the receiver that it must free the buffers, which is why
    // nothing is given back here after the call, whatever the slot returns.
    r->descriptor.ownsData = 1;
    r->descriptor.ownsPalette = 1;
    return f->ops.DrawImage(f, &r->descriptor, lent[0].buffer, lent[1].buffer, lent[2].buffer,
                            nullptr);
}

int DrawImageRelease(IMG_Command* c) {
    // The callback runs once Release has seen that no references remain, and before the record is
    // freed, because the three pointers are stored in that record.
    return Release<IMG_Command_DrawImage>(c, [c](auto& r) {
        IMG_Command_FreeData(c, r.mask);
        IMG_Command_FreeData(c, r.palette);
        IMG_Command_FreeData(c, r.image);
    });
}

// The mask data is not compared.
int DrawImageMaskCompare(IMG_Command* a, IMG_Command* b, uint8_t* equal) {
    return Compare<IMG_Command_DrawImageMask>(a, b, equal, [](auto& x, auto& y) {
        const IMG_ImageMaskDescriptor& p = x.descriptor;
        const IMG_ImageMaskDescriptor& q = y.descriptor;
        return p.x == q.x && p.y == q.y && p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d &&
               p.tx == q.tx && p.ty == q.ty && p.width == q.width && p.height == q.height &&
               p.dataSize == q.dataSize && p.invertedPolarity == q.invertedPolarity &&
               p.smoothingFlagA == q.smoothingFlagA && p.smoothingFlagB == q.smoothingFlagB &&
               p.smoothingStrengthA == q.smoothingStrengthA &&
               p.smoothingStrengthB == q.smoothingStrengthB;
    });
}

// Same steps as DrawImageExecute with a single buffer; here the descriptor's flag byte tells the
// receiver that the data is its own to free.
int DrawImageMaskExecute(IMG_Command* c, IMG_CommandFilter* f, int32_t handOver) {
    auto* r = As<IMG_Command_DrawImageMask>(c);
    if (!Ready(c, f)) {
        return -1;
    }
    Lent lent[] = {{Slot(r->data), r->descriptor.dataSize}};
    if (LendAll(c, lent, handOver) != 0) {
        return -1;
    }
    r->descriptor.flag = 1;
    return f->ops.DrawImageMask(f, &r->descriptor, lent[0].buffer);
}

int DrawImageMaskRelease(IMG_Command* c) {
    return Release<IMG_Command_DrawImageMask>(c,
                                              [c](auto& r) { IMG_Command_FreeData(c, r.data); });
}

} // namespace

// Fills a view that owns nothing: data and palette point into the command's own buffers, so the
// map must not outlive them. On false the map is left untouched.
bool IMG_Command_DrawImage_PixelMap(IMG_Command* command, IMG_RopPixelMap* map) {
    // The code is checked before the cast because As reinterprets the record without any check of
    // its kind.
    if (!IMG_Command_IsValid(command) || command->code != IMG_CODE_DRAW_IMAGE || map == nullptr) {
        return false;
    }
    auto* r = As<IMG_Command_DrawImage>(command);
    const IMG_ImageDescriptor& d = r->descriptor;
    const uint8_t bits = d.imageDataDepth;
    if (r->image == nullptr || d.width == 0 || d.height == 0 ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8) || d.colorSpace > 3) {
        return false;
    }
    // The rows the readers walk must lie inside the image data.
    const uint64_t rowNeed = (uint64_t(d.width) * bits + 7) / 8 * (d.colorSpace == 0 ? 3 : 1);
    // A bytesPerRow of 0 means rows packed without gaps. At width 10 and 1 bit, rowNeed is 2
    // bytes, or 6 for color space 0, because rounding up to whole bytes comes before the times
    // three.
    const uint64_t rowBytes = d.bytesPerRow != 0 ? d.bytesPerRow : rowNeed;
    // The last row needs just its pixels, not the full distance to a next row: 3 rows 8 bytes
    // apart with a rowNeed of 6 take 8 * 2 + 6 = 22 bytes. The zero height refused above keeps
    // height - 1 from going below zero.
    if (rowBytes < rowNeed || rowBytes * (d.height - 1) + rowNeed > d.imageSize) {
        return false;
    }
    const bool indexed = d.colorSpace >= 2;
    // A palette entry takes 3 bytes in color space 2 and 1 byte in color space 3, so 256 entries
    // need 768 or 256 bytes. Sizes above UINT16_MAX are refused because the map's size field is
    // filled through a 16-bit cast below.
    if (indexed && (r->palette == nullptr || d.paletteEntries == 0 ||
                    uint64_t(d.paletteEntries) * (d.colorSpace == 2 ? 3 : 1) > d.paletteByteSize ||
                    d.paletteByteSize > UINT16_MAX)) {
        return false;
    }
    *map = IMG_RopPixelMap{};
    map->context = command->context;
    map->colorType = d.colorSpace;
    map->order = d.colorSpace == 0 ? d.order : 1;
    map->bitsPerSample = bits;
    map->width = d.width;
    map->height = d.height;
    map->data = static_cast<const uint8_t*>(r->image);
    map->paletteBits = indexed ? 8 : 0;
    map->paletteEntries = indexed ? d.paletteEntries : 0;
    map->paletteByteSize = indexed ? uint16_t(d.paletteByteSize) : 0;
    map->palette = indexed ? static_cast<const uint8_t*>(r->palette) : nullptr;
    // Passes on the distance worked out above, so readers get a usable value even when the record
    // says 0.
    map->rowBytes = uint32_t(rowBytes);
    return true;
}

uint32_t IMG_Command_DrawImage_EstimateSize(const IMG_ImageDescriptor* d) {
    if (d == nullptr) {
        return 0;
    }
    // With a = 0.5 and d = 0.25 the factors are 2 and 4, so a 1000-byte image counts as 8000. With
    // no mask and a 768-byte palette, which is not scaled, the result is 8000 + 768 + 132 = 8900.
    const double scale = Factor(d->a) * Factor(d->d);
    uint64_t sum = SaturatedTerm(double(d->maskSize) * scale) +
                   SaturatedTerm(double(d->imageSize) * scale) + uint64_t(d->paletteByteSize) + 132;
    return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

// Install puts the base operations in first and these three over them; it returns -1 without
// installing them when the base step fails.
int IMG_Command_DrawImage_SetOperations(IMG_Command* c) {
    return Install(c, DrawImageCompare, DrawImageExecute, DrawImageRelease);
}

int IMG_Command_DrawImageMask_SetOperations(IMG_Command* c) {
    return Install(c, DrawImageMaskCompare, DrawImageMaskExecute, DrawImageMaskRelease);
}

IMG_Command* IMG_Command_DrawImage_Create(IMG_JobContext* context,
                                          const IMG_ImageDescriptor* descriptor, void* mask,
                                          void* palette, void* image, int32_t handOver) {
    // Hand-over takes effect only when a command is returned. On this and the next null return the
    // buffers still belong to the caller.
    if (descriptor == nullptr) {
        return nullptr;
    }
    auto* r = New<IMG_Command_DrawImage>(context, "IMG_Command_DrawImage", kModule, __LINE__,
                                         IMG_Command_DrawImage_EstimateSize(descriptor),
                                         IMG_CODE_DRAW_IMAGE, IMG_COMMAND_CLASS_IMAGE);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command* c = &r->base;
    IMG_Command_DrawImage_SetOperations(c);
    r->descriptor = *descriptor;
    r->descriptor.ownsData = 1;
    r->descriptor.ownsPalette = 1;
    if (handOver) {
        r->mask = mask, r->palette = palette, r->image = image;
        return c;
    }
    // The chain stops at the first failure, and buffers not yet reached are still null from the
    // zeroed record. The image is tried last, so only mask and palette can hold finished copies.
    // They are freed first because Discard frees the record alone.
    if (IMG_Command_CopyData(c, &r->mask, mask, descriptor->maskSize) != 0 ||
        IMG_Command_CopyData(c, &r->palette, palette, descriptor->paletteByteSize) != 0 ||
        IMG_Command_CopyData(c, &r->image, image, descriptor->imageSize) != 0) {
        IMG_Command_FreeData(c, r->mask);
        IMG_Command_FreeData(c, r->palette);
        Discard(c);
        return nullptr;
    }
    return c;
}

IMG_Command* IMG_Command_DrawImageMask_Create(IMG_JobContext* context,
                                              const IMG_ImageMaskDescriptor* descriptor, void* data,
                                              int32_t handOver) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    // Added in 64 bits so that a dataSize close to 2^32 is capped below instead of wrapping to a
    // small estimate. Unlike DrawImage, the placement scale plays no part.
    const uint64_t size = uint64_t(descriptor->dataSize) + 88;
    // This command is filed under the drawing class, whereas DrawImage uses the image class, so
    // code that selects by class treats the two differently.
    auto* r = New<IMG_Command_DrawImageMask>(
        context, "IMG_Command_DrawImageMask", kModule, __LINE__,
        size > UINT32_MAX ? UINT32_MAX : uint32_t(size), IMG_CODE_DRAW_IMAGE_MASK,
        IMG_COMMAND_CLASS_DRAWING);
    if (r == nullptr) {
        return nullptr;
    }
    IMG_Command* c = &r->base;
    IMG_Command_DrawImageMask_SetOperations(c);
    r->descriptor = *descriptor;
    r->descriptor.flag = 1;
    if (handOver) {
        r->data = data;
        return c;
    }
    // With a single buffer there is no earlier copy to give back, so dropping the record is
    // enough.
    if (IMG_Command_CopyData(c, &r->data, data, descriptor->dataSize) != 0) {
        Discard(c);
        return nullptr;
    }
    return c;
}
