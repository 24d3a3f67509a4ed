// Images and image masks (see IMG_BitmapShape.h).
#include "IMG_BitmapShape.h"

#include "IMG_Imager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "IMG_Resample.h"
#include "IMG_Smooth.h"
#include "SYS_TempFile.h"
#include "vast/bytes.h"
#include "vast/saturate.h"

namespace {

constexpr uint32_t kRampEntries = 256;
constexpr uint32_t kBitsEntries = 2;

float Reciprocal(float e) {
    return std::fabs(e) < IMG_MATRIX_EPSILON ? 0.0f : 1.0f / e;
}

float IMG_Sign(float e) {
    return std::fabs(e) < IMG_MATRIX_EPSILON ? 0.0f : (e < 0 ? -1.0f : 1.0f);
}

// The placement matrix of a description: each linear element's reciprocal.
IMG_Matrix PlacementOf(float a, float b, float c, float d) {
    return IMG_Matrix{Reciprocal(a), Reciprocal(b), Reciprocal(c), Reciprocal(d), 0, 0};
}

bool Turned(int32_t orientation) {
    return orientation == IMG_ORIENT_90 || orientation == IMG_ORIENT_270 ||
           orientation == IMG_ORIENT_MIRROR_90 || orientation == IMG_ORIENT_MIRROR_270;
}

// What placement reads and writes of either shape.
struct Placement {
    float* x;
    float* y;
    IMG_Matrix* matrix;
    uint16_t sourceWidth, sourceHeight;
    uint8_t snap;
    uint8_t* addOffsetX;
    uint8_t* addOffsetY;
    uint16_t* deviceWidth;
    uint16_t* deviceHeight;
    int32_t* orientation;
    // The source in memory, for a placement too large for the page manager
    // to be cut to the page: rows of bytesPerRow bytes, bitsPerPixel a pixel
    // (0: it cannot be cut). Cutting moves the data and shrinks the sizes.
    const uint8_t** data = nullptr;
    uint16_t* cutWidth = nullptr;
    uint16_t* cutHeight = nullptr;
    uint16_t bytesPerRow = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t* dataSize = nullptr; // bytes from data on, or null
    uint8_t* cut = nullptr;       // set when the source was cut
    const IMG_JobContext* context = nullptr;
};

// The device box the page manager takes an image in: sizes below 65,535
// and corners within +-32,766.
bool Storable(float lo, float hi) {
    const double a = std::floor(double(lo) + 0.5), b = std::floor(double(hi) + 0.5);
    return b - a < 65535.0 && a > -32766.0 && a < 32766.0;
}

// Cuts the source of a placement whose device box (lo to hi) the page
// manager cannot take down to the source pixels that reach the page (with a
// margin), and moves the box to them. The image's scale and orientation stay;
// only pixels that would land off the page are left out. False when nothing
// of the image reaches the page, or it cannot be cut.
bool CutToPage(const Placement& p, const IMG_Matrix& m, IMG_Point* lo, IMG_Point* hi,
               bool* nothing) {
    *nothing = false;
    if (p.data == nullptr || *p.data == nullptr || p.bitsPerPixel == 0) {
        return false;
    }
    const IMG_Job* job = p.context != nullptr ? p.context->job : nullptr;
    const double margin = 4.0;
    const double page[2] = {job != nullptr && job->maxPageWidth != 0 ? job->maxPageWidth : 65536.0,
                            job != nullptr && job->maxPageHeight != 0 ? job->maxPageHeight
                                                                      : 65536.0};
    const bool turned = std::fabs(m.a) < std::fabs(m.c);
    // Per device axis: the source axis it shows (0 x, 1 y), and whether the
    // source runs against it.
    const int sourceAxis[2] = {turned ? 1 : 0, turned ? 0 : 1};
    const bool against[2] = {(turned ? m.c : m.a) < 0, (turned ? m.b : m.d) < 0};
    const double extent[2] = {double(*p.cutWidth), double(*p.cutHeight)};
    float* los[2] = {&lo->x, &lo->y};
    float* his[2] = {&hi->x, &hi->y};
    uint32_t first[2] = {0, 0}, count[2] = {*p.cutWidth, *p.cutHeight};
    double newLo[2], newHi[2];
    for (int axis = 0; axis < 2; ++axis) {
        const int source = sourceAxis[axis];
        const double n = extent[source];
        const double a = *los[axis], b = *his[axis];
        const double k = (b - a) / n; // device pixels a source pixel
        const double v0 = std::max(a, -margin), v1 = std::min(b, page[axis] + margin);
        if (!(v1 > v0) || !(k > 0)) {
            *nothing = true;
            return false;
        }
        // Source pixels in device order, then in source order.
        double i0 = std::floor((v0 - a) / k), i1 = std::ceil((v1 - a) / k);
        i0 = std::clamp(i0, 0.0, n);
        i1 = std::clamp(i1, i0, n);
        double s0 = against[axis] ? n - i1 : i0;
        double s1 = against[axis] ? n - i0 : i1;
        if (source == 0 && p.bitsPerPixel < 8) {
            // A row's first pixel starts a byte.
            const double perByte = 8.0 / p.bitsPerPixel;
            s0 = std::floor(s0 / perByte) * perByte;
        }
        first[source] = uint32_t(s0);
        count[source] = uint32_t(s1 - s0);
        i0 = against[axis] ? n - s1 : s0;
        i1 = against[axis] ? n - s0 : s1;
        if (count[source] == 1) {
            // One source pixel: any box shows it; the page's part will do.
            newLo[axis] = v0, newHi[axis] = v1;
        } else {
            newLo[axis] = a + i0 * k, newHi[axis] = a + i1 * k;
        }
    }
    const uint64_t offset =
        uint64_t(first[1]) * p.bytesPerRow + uint64_t(first[0]) * p.bitsPerPixel / 8;
    if (p.dataSize != nullptr) {
        if (offset > *p.dataSize) {
            return false;
        }
        *p.dataSize -= uint32_t(offset);
    }
    *p.data += offset;
    *p.cutWidth = uint16_t(count[0]);
    *p.cutHeight = uint16_t(count[1]);
    if (p.cut != nullptr) {
        *p.cut = 1;
    }
    for (int axis = 0; axis < 2; ++axis) {
        *los[axis] = float(newLo[axis]);
        *his[axis] = float(newHi[axis]);
    }
    return true;
}

// One device axis snapped to whole pixels: the start and the extent; a
// snapped axis that would vanish keeps one pixel at its rounded midpoint and
// no longer adds the interface's offset. Edges round half up on either side
// of 0 (a box from -1 starts at -1, not at 0 one pixel narrower).
bool SnapAxis(float lo, float hi, uint8_t snap, float* origin, uint16_t* extent,
              uint8_t* addOffset) {
    auto round = [](double v) { return vast::saturate_cast<int64_t>(std::floor(v + 0.5)); };
    int64_t p0 = round(lo);
    const int64_t p1 = round(hi);
    int64_t size = p1 - p0;
    if (snap && size == 0) {
        const float middle = float((double(lo) + double(hi)) * 0.5);
        p0 = round(middle);
        size = 1;
        *addOffset = 0;
    }
    if (size < 0 || size > 0xFFFF || p0 < INT32_MIN || p0 > INT32_MAX) {
        return false; // the page manager takes 16-bit sizes and 32-bit positions
    }
    *origin = float(p0);
    *extent = uint16_t(size);
    return true;
}

int PlaceBox(const Placement& p, const IMG_Matrix* ctm) {
    const IMG_Point zero{0, 0};
    const IMG_Point size{float(p.sourceWidth), float(p.sourceHeight)};
    IMG_Point lo{}, hi{};
    if (IMG_Matrix_TransformRectangle(p.matrix, &zero, &size, &lo, &hi) != 0) {
        return -1;
    }
    const float ex = hi.x - lo.x, ey = hi.y - lo.y;
    float x = *p.x, y = *p.y;
    switch (IMG_Matrix_GetOrientation(p.matrix)) {
    case IMG_ORIENT_0:
    case IMG_ORIENT_MIRROR_90:
        break;
    case IMG_ORIENT_90:
    case IMG_ORIENT_MIRROR_180:
        x -= ex;
        break;
    case IMG_ORIENT_180:
    case IMG_ORIENT_MIRROR_270:
        x -= ex, y -= ey;
        break;
    case IMG_ORIENT_270:
    case IMG_ORIENT_MIRROR_0:
        y -= ey;
        break;
    default:
        return -1;
    }
    const IMG_Point from{x, y}, to{x + ex, y + ey};
    if (IMG_Matrix_TransformRectangle(ctm, &from, &to, &lo, &hi) != 0) {
        return -1;
    }
    if (!Storable(lo.x, hi.x) || !Storable(lo.y, hi.y)) {
        // Too large for the page manager: cut to the page first.
        IMG_Matrix device{};
        IMG_Matrix_Multiply(p.matrix, ctm, &device);
        bool nothing = false;
        if (!CutToPage(p, device, &lo, &hi, &nothing)) {
            if (nothing) {
                *p.deviceWidth = *p.deviceHeight = 0; // nothing reaches the page
                IMG_Matrix_Multiply(p.matrix, ctm, p.matrix);
                p.matrix->tx = p.matrix->ty = 0;
                *p.orientation = IMG_Matrix_GetOrientation(p.matrix);
                return *p.orientation == IMG_ORIENT_NONE ? -1 : 0;
            }
            return -1;
        }
    }
    if (!SnapAxis(lo.x, hi.x, p.snap, p.x, p.deviceWidth, p.addOffsetX) ||
        !SnapAxis(lo.y, hi.y, p.snap, p.y, p.deviceHeight, p.addOffsetY)) {
        return -1;
    }
    IMG_Matrix_Multiply(p.matrix, ctm, p.matrix);
    p.matrix->tx = p.matrix->ty = 0;
    *p.orientation = IMG_Matrix_GetOrientation(p.matrix);
    return *p.orientation == IMG_ORIENT_NONE ? -1 : 0;
}

template <typename T> T* Allocate(SYS_JobMemory* memory) {
    void* block = SYS_Alloc(memory, sizeof(T));
    return block != nullptr ? new (block) T{} : nullptr;
}

// --- Image masks ------------------------------------------------------------------------------

// Stored extent of a mask axis: the device extent when that is smaller than
// the source's, else the source extent with the matrix element reduced to
// its sign.
uint16_t MaskAxis(uint16_t device, uint16_t source, float* element) {
    if (device < source) {
        return device;
    }
    *element = IMG_Sign(*element);
    return source;
}

int IMG_ImageMask_PaintBitmap(IMG_ImageMaskShape* s, IMG_PageManagerInterface* pmi) {
    const uint16_t W = s->deviceWidth, H = s->deviceHeight;
    if (W == 0 || H == 0) {
        return 0; // nothing on the device
    }
    if (s->cut ||
        !(W >= s->sourceWidth && H >= s->sourceHeight && s->orientation == IMG_ORIENT_0)) {
        const bool turned = Turned(s->orientation);
        const uint16_t sw = turned ? s->sourceHeight : s->sourceWidth;
        const uint16_t sh = turned ? s->sourceWidth : s->sourceHeight;
        const uint16_t storedW = MaskAxis(W, sw, turned ? &s->matrix.c : &s->matrix.a);
        const uint16_t storedH = MaskAxis(H, sh, turned ? &s->matrix.b : &s->matrix.d);
        const uint16_t rowBytes = uint16_t((uint32_t(storedW) + 7) / 8);
        const uint64_t size = uint64_t(rowBytes) * storedH;
        if (size > UINT32_MAX) {
            return -1;
        }
        SYS_JobMemory* memory = s->head.context.jobMemory;
        auto* bits = static_cast<uint8_t*>(SYS_Alloc(memory, size_t(size)));
        if (bits == nullptr) {
            return -1;
        }
        std::memset(bits, 0, size_t(size));
        IMG_ResampleRequest r{};
        r.memory = memory;
        r.placement = &s->matrix;
        r.colorType = IMG_IMAGE_RGB_PALETTE;
        r.bitsPerSample = 1;
        r.sourceWidth = s->sourceWidth;
        r.sourceBytesPerRow = s->sourceBytesPerRow;
        r.sourceHeight = s->sourceHeight;
        r.interleaved = 1;
        r.polarity = s->polarity;
        r.source = s->bitmap;
        r.channel = 2;
        r.outputBits = 1;
        r.orientation = s->orientation;
        r.storedWidth = storedW;
        r.storedBytesPerRow = rowBytes;
        r.storedHeight = storedH;
        r.destination = bits;
        r.mode = s->reductionMode ? 1 : 0;
        if (IMG_Image_Resample(&r) != 0) {
            SYS_Free(memory, bits);
            return -1;
        }
        if (s->ownsBitmap) {
            SYS_Free(memory, const_cast<uint8_t*>(s->bitmapBlock));
        }
        s->bitmap = s->bitmapBlock = bits;
        s->ownsBitmap = 1;
        s->sourceWidth = storedW;
        s->sourceBytesPerRow = rowBytes;
        s->sourceHeight = storedH;
        s->dataSize = uint32_t(size);
        s->polarity = 1; // the resampled bits are 1 where paint goes
    }
    IMG_PMScaledBitmap b{
        int32_t(s->x), int32_t(s->y),        s->sourceWidth,      s->sourceHeight, W, H,
        s->bitmap,     int32_t(s->dataSize), uint8_t(s->polarity)};
    return pmi->ops.FillBitmapPart(pmi, &b, s->addOffsetX, s->addOffsetY);
}

// The mask as 8-bit coverage (255 where paint goes), averaged down to the
// device, as a plain image.
int IMG_ImageMask_PaintSmoothed(IMG_ImageMaskShape* s, IMG_PageManagerInterface* pmi) {
    const uint16_t W = s->deviceWidth, H = s->deviceHeight;
    const bool turned = Turned(s->orientation);
    const uint16_t sw = turned ? s->sourceHeight : s->sourceWidth;
    const uint16_t sh = turned ? s->sourceWidth : s->sourceHeight;
    if (W == 0 || H == 0 || (W >= sw && H >= sh)) {
        return IMG_ImageMask_PaintBitmap(s, pmi);
    }
    const uint16_t storedW = MaskAxis(W, sw, turned ? &s->matrix.c : &s->matrix.a);
    const uint16_t storedH = MaskAxis(H, sh, turned ? &s->matrix.b : &s->matrix.d);
    SYS_JobMemory* memory = s->head.context.jobMemory;
    auto* row = static_cast<uint8_t*>(SYS_Alloc(memory, W));
    if (row == nullptr) {
        return -1;
    }
    IMG_PMPlainImage image{int32_t(s->x), int32_t(s->y), W, H, storedW, storedH, 0,
                           nullptr,       nullptr};
    if (pmi->ops.StartPlainImage(pmi, &image, s->addOffsetX, s->addOffsetY) != 0) {
        SYS_Free(memory, row);
        return -1;
    }
    static constexpr uint8_t kWhiteBlack[6] = {0xFF, 0xFF, 0xFF, 0, 0, 0};
    const IMG_ResamplePalette palette{0, 2, 6, kWhiteBlack};
    IMG_ResampleRequest r{};
    r.memory = memory;
    r.placement = &s->matrix;
    r.colorType = IMG_IMAGE_RGB_PALETTE;
    r.bitsPerSample = 1;
    r.sourceWidth = s->sourceWidth;
    r.sourceBytesPerRow = s->sourceBytesPerRow;
    r.sourceHeight = s->sourceHeight;
    r.interleaved = 1;
    r.polarity = s->polarity;
    r.source = s->bitmap;
    r.channel = 2;
    r.outputBits = 8;
    r.orientation = s->orientation;
    r.storedWidth = storedW;
    r.storedBytesPerRow = storedW;
    r.storedHeight = storedH;
    r.destination = image.inMemory ? image.block : nullptr;
    r.destinationFile = image.inMemory ? nullptr : image.file;
    r.rowBuffer = row;
    r.mode = 2;
    r.palette = &palette;
    const int resampled = IMG_Image_Resample(&r);
    const int ended = pmi->ops.EndPlainImage(pmi);
    SYS_Free(memory, row);
    return resampled == 0 && ended == 0 ? 0 : -1;
}

// --- Images -----------------------------------------------------------------------------------

// One device axis of an image without smoothing: reduced to the image
// resolution when the source is finer than that, else kept at the source
// size with the matrix element reduced to its sign. True when reduced.
bool ImageAxis(uint16_t device, float* ratio, uint16_t source, float* element, uint16_t* stored) {
    const double t = double(device) * double(*ratio);
    if (double(source) > t) {
        const int64_t n = std::max<int64_t>(1, int64_t(t));
        const float scale = float(double(n) / double(device));
        *ratio = scale;
        *element *= scale;
        *stored = uint16_t(std::min<int64_t>(n, 0xFFFF));
        return true;
    }
    *element = IMG_Sign(*element);
    *stored = source;
    return false;
}

// The resampler's palette record of an image's palette (or none).
IMG_ResamplePalette ResamplePaletteOf(const IMG_ImageShape* s) {
    return IMG_ResamplePalette{s->paletteKind == IMG_PALETTE_ONE ? 1u : 0u, s->paletteEntries,
                               s->paletteByteSize, s->palette};
}

void WriteRamp(uint8_t* header, uint32_t entries) {
    for (uint32_t i = 0; i < entries; ++i) {
        std::memset(header + 3 * i, int(255 - i), 3);
    }
}

// Whether an image takes the smoothing road: smoothing on, 8-bit grey or
// RGB samples in memory, enlarged at least four times on both device axes.
// Images read from their data file, and grey images the small-image rule
// stores in three-byte form, keep the other road.
bool Smooths(const IMG_ImageShape* s) {
    if (s->smoothing == 0 || s->bitsPerSample != 8 || s->data == nullptr ||
        (s->colorType != IMG_IMAGE_RGB && s->colorType != IMG_IMAGE_GRAY)) {
        return false;
    }
    const IMG_Matrix& m = s->matrix;
    const bool enlarged = (std::fabs(m.a) >= 4 && std::fabs(m.d) >= 4) ||
                          (std::fabs(m.b) >= 4 && std::fabs(m.c) >= 4);
    const uint64_t area = uint64_t(s->deviceWidth) * s->deviceHeight;
    const bool small = s->colorType == IMG_IMAGE_GRAY && 3 * area < area + 1024;
    return enlarged && !small && 2u * s->sourceWidth <= 0xFFFF && 2u * s->sourceHeight <= 0xFFFF;
}

// The smoothing road: the image stored at twice its source size in device
// orientation. 1 when the work buffers cannot be had: the matrix and ratios
// are given back and the caller takes the other road.
int ImagePaintSmoothed(IMG_ImageShape* s, IMG_PageManagerInterface* pmi) {
    const uint16_t W = s->deviceWidth, H = s->deviceHeight;
    const IMG_Matrix savedMatrix = s->matrix;
    const float savedX = s->ratioX, savedY = s->ratioY;
    s->ratioX = float(vast::saturate_cast<int64_t>(double(W) * s->ratioX)) / float(W);
    s->ratioY = float(vast::saturate_cast<int64_t>(double(H) * s->ratioY)) / float(H);
    const bool turned = Turned(s->orientation);
    uint16_t storedW, storedH;
    if (turned) {
        s->matrix.c *= s->ratioX, s->matrix.b *= s->ratioY;
        storedW = uint16_t(2 * s->sourceHeight), storedH = uint16_t(2 * s->sourceWidth);
    } else {
        s->matrix.a *= s->ratioX, s->matrix.d *= s->ratioY;
        storedW = uint16_t(2 * s->sourceWidth), storedH = uint16_t(2 * s->sourceHeight);
    }
    const uint32_t savedMode = s->mode;
    s->mode = 0;
    const bool rgb = s->colorType == IMG_IMAGE_RGB;
    const int32_t form = rgb ? IMG_STORED_RGB : IMG_STORED_INDEX;
    SYS_JobMemory* memory = s->head.context.jobMemory;
    auto* row = static_cast<uint8_t*>(SYS_Alloc(memory, (rgb ? 3 : 1) * size_t(W)));
    IMG_SmoothRequest r{};
    r.memory = memory;
    r.colorType = s->colorType;
    r.sourceWidth = s->sourceWidth;
    r.sourceBytesPerRow = s->sourceBytesPerRow;
    r.sourceHeight = s->sourceHeight;
    r.source = s->data;
    r.orientation = s->orientation;
    r.storedWidth = storedW;
    r.storedHeight = storedH;
    r.rowBuffer = row;
    if (row == nullptr || IMG_Image_Orient(&r) != 0) {
        SYS_Free(memory, row);
        s->matrix = savedMatrix;
        s->ratioX = savedX, s->ratioY = savedY;
        s->mode = savedMode;
        return 1;
    }
    IMG_PMImage image{int32_t(s->x), int32_t(s->y), W, H, storedW, storedH, form, 0, 0,
                      nullptr,       nullptr};
    if (pmi->ops.StartImage(pmi, &image, s->addOffsetX, s->addOffsetY) != 0) {
        IMG_Smooth_FreeBuffers(&r);
        SYS_Free(memory, row);
        return -1;
    }
    int result = 0;
    uint8_t* destination = image.inMemory ? image.block : nullptr;
    if (!rgb) {
        result =
            image.block == nullptr ? -1 : IMG_Image_ExpandPalette(s, image.block, kRampEntries);
        if (destination != nullptr) {
            destination += 3 * kRampEntries;
        }
    }
    r.destination = destination;
    r.destinationFile = image.inMemory ? nullptr : image.file;
    if (result == 0) {
        result = IMG_Image_Smooth(&r);
    } else {
        IMG_Smooth_FreeBuffers(&r);
    }
    const int ended = pmi->ops.EndImage(pmi);
    SYS_Free(memory, row);
    return result == 0 && ended == 0 ? 0 : -1;
}

int IMG_Image_Paint(IMG_ImageShape* s, IMG_PageManagerInterface* pmi) {
    const uint16_t W = s->deviceWidth, H = s->deviceHeight;
    if (W == 0 || H == 0) {
        return 0;
    }
    if (Smooths(s)) {
        const int smoothed = ImagePaintSmoothed(s, pmi);
        if (smoothed != 1) {
            return smoothed;
        }
    }
    const bool turned = Turned(s->orientation);
    uint16_t storedW = 0, storedH = 0;
    bool reduced = ImageAxis(W, &s->ratioX, turned ? s->sourceHeight : s->sourceWidth,
                             turned ? &s->matrix.c : &s->matrix.a, &storedW);
    reduced |= ImageAxis(H, &s->ratioY, turned ? s->sourceWidth : s->sourceHeight,
                         turned ? &s->matrix.b : &s->matrix.d, &storedH);
    const uint32_t mode = reduced ? s->mode : 0;
    s->mode = mode;
    const uint64_t area = uint64_t(W) * H;
    s->smallImage = s->colorType == IMG_IMAGE_GRAY && mode != 2 && 3 * area < area + 1024;

    int32_t form = IMG_STORED_INDEX;
    uint8_t bits = 8;
    const bool oneBit = s->bitsPerSample == 1;
    if (s->smallImage || s->colorType == IMG_IMAGE_RGB) {
        form = IMG_STORED_RGB;
    } else if (mode != 2) {
        if (oneBit) {
            form = IMG_STORED_BITS, bits = 1;
        }
    } else if (s->colorType == IMG_IMAGE_RGB_PALETTE && (!oneBit || IMG_Image_IsColourPalette(s))) {
        form = IMG_STORED_RGB;
    } else {
        s->paletteHeader = 0;
    }

    const uint64_t rowBytes = form == IMG_STORED_RGB ? 3ull * storedW
                              : bits == 1            ? (uint64_t(storedW) + 7) / 8
                                                     : storedW;
    if (rowBytes > 0xFFFF) {
        return -1; // a stored row is at most 65,535 bytes
    }
    SYS_JobMemory* memory = s->head.context.jobMemory;
    const uint64_t bufferBytes =
        std::max<uint64_t>(rowBytes, ((form == IMG_STORED_RGB ? 3ull : 1ull) * bits * W + 7) / 8);
    auto* row = static_cast<uint8_t*>(SYS_Alloc(memory, size_t(bufferBytes)));
    if (row == nullptr) {
        return -1;
    }
    IMG_PMImage image{int32_t(s->x), int32_t(s->y), W, H, storedW, storedH, form, 0, 0,
                      nullptr,       nullptr};
    if (pmi->ops.StartImage(pmi, &image, s->addOffsetX, s->addOffsetY) != 0) {
        SYS_Free(memory, row);
        return -1;
    }
    uint8_t* destination = image.inMemory ? image.block : nullptr;
    int result = 0;
    if (form != IMG_STORED_RGB) {
        const uint32_t entries = bits == 1 ? kBitsEntries : kRampEntries;
        if (image.block == nullptr) {
            result = -1;
        } else if (mode == 2) {
            WriteRamp(image.block, entries);
        } else {
            result = IMG_Image_ExpandPalette(s, image.block, entries);
        }
        if (destination != nullptr) {
            destination += 3 * entries;
        }
    }
    if (result == 0) {
        const IMG_ResamplePalette palette = ResamplePaletteOf(s);
        IMG_ResampleRequest r{};
        r.memory = memory;
        r.placement = &s->matrix;
        r.colorType = s->colorType;
        r.bitsPerSample = s->bitsPerSample;
        r.sourceWidth = s->sourceWidth;
        r.sourceBytesPerRow = s->sourceBytesPerRow;
        r.sourceHeight = s->sourceHeight;
        r.interleaved = s->interleaved;
        // One-bit grey samples averaged to bytes are widened as 255 x bit
        // before the ramp (a set bit is ink).
        r.polarity = s->colorType == IMG_IMAGE_GRAY && oneBit && mode == 2 ? 0 : 1;
        r.source = s->data;
        r.sourceFile = s->file;
        r.channel = form == IMG_STORED_RGB ? 0 : 2;
        r.outputBits = bits;
        r.orientation = s->orientation;
        r.storedWidth = storedW;
        r.storedBytesPerRow = uint16_t(rowBytes);
        r.storedHeight = storedH;
        r.destination = destination;
        r.destinationFile = image.inMemory ? nullptr : image.file;
        r.rowBuffer = row;
        r.paletteHeader = s->paletteHeader;
        r.mode = mode;
        r.boxCap = s->boxCap;
        r.palette = s->palette != nullptr ? &palette : nullptr;
        result = s->data == nullptr && s->file != nullptr ? IMG_Image_ResampleFromFile(&r)
                                                          : IMG_Image_Resample(&r);
    }
    const int ended = pmi->ops.EndImage(pmi);
    SYS_Free(memory, row);
    return result == 0 && ended == 0 ? 0 : -1;
}

// What of a mask can be cut to the page: its bits, one a pixel.
void Cuttable(IMG_ImageMaskShape* s, Placement* p) {
    p->data = &s->bitmap;
    p->bitsPerPixel = 1;
    p->dataSize = &s->dataSize;
    p->cut = &s->cut;
}

// What of an image can be cut: its samples in memory, interleaved (a file's
// rows are read in order from its start, and separate planes are not cut).
void Cuttable(IMG_ImageShape* s, Placement* p) {
    const bool planes = s->colorType == IMG_IMAGE_RGB && !s->interleaved;
    if (s->data == nullptr || s->file != nullptr || planes) {
        return;
    }
    p->data = &s->data;
    p->bitsPerPixel = uint32_t(s->bitsPerSample) * (s->colorType == IMG_IMAGE_RGB ? 3 : 1);
    p->dataSize = &s->imageSize;
}

// Places a shape: its device box, snapped, and its matrix on the device; a
// box too large for the page manager is cut to the page first.
template <typename Shape> int PlaceShape(Shape* s, const IMG_Matrix* ctm) {
    Placement p{&s->x,          &s->y,          &s->matrix,     s->sourceWidth,  s->sourceHeight,
                s->snap,        &s->addOffsetX, &s->addOffsetY, &s->deviceWidth, &s->deviceHeight,
                &s->orientation};
    p.cutWidth = &s->sourceWidth;
    p.cutHeight = &s->sourceHeight;
    p.bytesPerRow = s->sourceBytesPerRow;
    p.context = &s->head.context;
    Cuttable(s, &p);
    return PlaceBox(p, ctm);
}

int IMG_ImageMask_Place(IMG_ImageMaskShape* s, const IMG_Matrix* ctm) {
    return PlaceShape(s, ctm);
}

int IMG_Image_Place(IMG_ImageShape* s, const IMG_Matrix* ctm) {
    return PlaceShape(s, ctm);
}

// Tag bracket (object kind `kind`) around placement and paint; a tag that
// was opened is closed whatever happens, so its marks are coded. *opened
// tells whether the tag opened.
template <typename Shape, typename Place, typename Paint>
int DrawInTag(int32_t kind, Shape* s, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
              const IMG_Matrix* ctm, Place place, Paint paint, bool* opened) {
    *opened = false;
    if (pmi == nullptr || ctm == nullptr) {
        return -1;
    }
    const IMG_Tag tag{kind, 0, nullptr, nullptr};
    return IMG_TagFilter_Bracket(tagFilter, pmi, &tag, [&] {
        *opened = true;
        return place(s, ctm) == 0 ? paint(s, pmi) : -1;
    });
}

int MaskPaint(IMG_ImageMaskShape* s, IMG_PageManagerInterface* pmi) {
    return s->smoothing ? IMG_ImageMask_PaintSmoothed(s, pmi) : IMG_ImageMask_PaintBitmap(s, pmi);
}

// --- Glyphs -----------------------------------------------------------------------------------

// The glyph's corner (position plus offset) through the transform; a turned
// or mirrored transform moves it by the glyph's size, so that the unturned
// bitmap covers the box the turned glyph would. A corner that is not a
// number after the transform (an overflow) cannot be placed.
int IMG_Glyph_Place(IMG_GlyphShape* s, const IMG_Matrix* ctm) {
    const IMG_Point corner{s->x + s->offsetX, s->y + s->offsetY};
    IMG_Point device{};
    if (IMG_Matrix_TransformImageOrigin(ctm, &corner, s->width, s->height, &device) != 0 ||
        !std::isfinite(device.x) || !std::isfinite(device.y)) {
        return -1;
    }
    s->x = device.x;
    s->y = device.y;
    return 0;
}

// The bits at the corner rounded to the nearest pixel (half up on either
// side of 0, as the masks' edges), painted where set; the rows are as wide
// as their bytes.
int IMG_Glyph_Paint(IMG_GlyphShape* s, IMG_PageManagerInterface* pmi) {
    auto round = [](float v) { return vast::saturate_cast<int32_t>(std::floor(double(v) + 0.5)); };
    IMG_PMBitmap b{round(s->x),
                   round(s->y),
                   int32_t(s->bytesPerRow) * 8,
                   s->height,
                   s->bits,
                   int32_t(s->dataSize),
                   1};
    return pmi->ops.FillBitmap(pmi, &b);
}

} // namespace

// --- Image masks ------------------------------------------------------------------------------

IMG_BitmapShape* IMG_ImageMask_Create(IMG_JobContext* context,
                                      const IMG_ImageMaskDescriptor* record, const void* maskData) {
    if (context == nullptr || record == nullptr || maskData == nullptr) {
        return nullptr;
    }
    auto* s = Allocate<IMG_ImageMaskShape>(context->jobMemory);
    if (s == nullptr) {
        return nullptr;
    }
    s->head = {IMG_ImageMask_Destroy, IMG_ImageMask_Draw, IMG_BITMAP_MASK, *context};
    s->x = record->x;
    s->y = record->y;
    s->matrix = PlacementOf(record->a, record->b, record->c, record->d);
    s->sourceWidth = record->width;
    s->sourceBytesPerRow = uint16_t((uint32_t(record->width) + 7) / 8);
    s->sourceHeight = record->height;
    s->polarity = record->invertedPolarity;
    s->dataSize = record->dataSize;
    s->bitmap = s->bitmapBlock = static_cast<const uint8_t*>(maskData);
    s->ownsBitmap = record->flag;
    s->snap = record->keepOnePixel;
    s->reductionMode = record->reductionFlag;
    s->smoothing = record->smoothingFlagA;
    s->smoothing2 = record->smoothingFlagB;
    s->smoothingLow = record->smoothingStrengthA;
    s->smoothingHigh = record->smoothingStrengthB;
    s->addOffsetX = s->addOffsetY = 1;
    return &s->head;
}

int IMG_ImageMask_Destroy(IMG_BitmapShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    auto* s = reinterpret_cast<IMG_ImageMaskShape*>(shape);
    SYS_JobMemory* memory = s->head.context.jobMemory;
    if (s->ownsBitmap && s->bitmapBlock != nullptr) {
        SYS_Free(memory, const_cast<uint8_t*>(s->bitmapBlock));
    }
    SYS_Free(memory, s);
    return 0;
}

int IMG_ImageMask_DrawChecked(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                              IMG_TagFilter* tagFilter, IMG_Matrix* ctm) {
    if (shape == nullptr || shape->kind != IMG_BITMAP_MASK) {
        return -1;
    }
    bool opened = false;
    return DrawInTag(IMG_OBJECT_IMAGE, reinterpret_cast<IMG_ImageMaskShape*>(shape), pmi, tagFilter,
                     ctm, IMG_ImageMask_Place, MaskPaint, &opened);
}

int IMG_ImageMask_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi,
                       IMG_TagFilter* tagFilter, IMG_Matrix* ctm) {
    if (shape == nullptr || shape->kind != IMG_BITMAP_MASK) {
        return -1;
    }
    // Only a tag that does not open fails the command; a mask that cannot
    // be placed or painted is dropped and the command counts as done (a
    // mask on its own; clip figures take IMG_ImageMask_DrawChecked).
    bool opened = false;
    const int drawn = DrawInTag(IMG_OBJECT_IMAGE, reinterpret_cast<IMG_ImageMaskShape*>(shape), pmi,
                                tagFilter, ctm, IMG_ImageMask_Place, MaskPaint, &opened);
    return opened ? 0 : drawn;
}

// --- Images -----------------------------------------------------------------------------------

namespace {

// The image shape of a record, its data the caller's or a file still to be
// opened: false for what the shape refuses before anything is allocated.
bool InitImage(IMG_ImageShape* s, const IMG_JobContext& context, const IMG_ImageDescriptor* record,
               const void* paletteData, const void* imageData) {
    const int32_t type = int32_t(record->colorSpace);
    if (type < IMG_IMAGE_RGB || type > IMG_IMAGE_GRAY_PALETTE) {
        return false;
    }
    uint32_t paletteKind = IMG_PALETTE_NONE;
    if (paletteData != nullptr) {
        if (type == IMG_IMAGE_GRAY_PALETTE) {
            paletteKind = IMG_PALETTE_ONE;
        } else if (type == IMG_IMAGE_RGB_PALETTE) {
            paletteKind = IMG_PALETTE_THREE;
        } else {
            return false;
        }
        if (record->imageDataDepth == 1 && record->paletteEntries > 2) {
            return false;
        }
    }
    if (!(record->ratioX > 0 && record->ratioX <= 1 && record->ratioY > 0 && record->ratioY <= 1)) {
        return false;
    }
    *s = IMG_ImageShape{};
    s->head = {IMG_Image_Destroy, IMG_Image_Draw, IMG_BITMAP_IMAGE, context};
    s->x = record->x;
    s->y = record->y;
    s->matrix = PlacementOf(record->a, record->b, record->c, record->d);
    s->paletteKind = paletteKind;
    if (paletteData != nullptr) {
        s->paletteEntries = record->paletteEntries;
        s->paletteByteSize = record->paletteByteSize;
        s->palette = static_cast<const uint8_t*>(paletteData);
        s->ownsPalette = record->ownsPalette;
    }
    s->sourceWidth = record->width;
    s->sourceBytesPerRow = record->bytesPerRow;
    s->sourceHeight = record->height;
    s->colorType = type;
    s->interleaved = uint8_t(record->order);
    s->bitsPerSample = record->imageDataDepth;
    s->imageSize = record->imageSize;
    s->data = s->dataBlock = static_cast<const uint8_t*>(imageData);
    s->ownsData = record->ownsData;
    if (record->imageDataDepth == 1 && record->flag == 1) {
        s->mode = 1;
    } else if (record->smoothingFlagA == 1) {
        s->mode = 2;
        s->boxCap = uint16_t(record->smoothingStrengthA);
    }
    s->smoothing = record->smoothingFlagB;
    s->smoothingParameter = uint16_t(record->smoothingStrengthB);
    s->paletteHeader = 1;
    s->snap = record->keepOnePixel;
    s->addOffsetX = s->addOffsetY = 1;
    s->ratioX = record->ratioX;
    s->ratioY = record->ratioY;
    return true;
}

} // namespace

IMG_BitmapShape* IMG_Image_Create(IMG_JobContext* context, const IMG_ImageDescriptor* record,
                                  const void*, const void* paletteData, const void* imageData,
                                  const char* dataFileName) {
    if (context == nullptr || record == nullptr ||
        (imageData == nullptr) == (dataFileName == nullptr)) {
        return nullptr;
    }
    IMG_ImageShape made;
    if (!InitImage(&made, *context, record, paletteData, imageData)) {
        return nullptr;
    }
    auto* s = Allocate<IMG_ImageShape>(context->jobMemory);
    if (s == nullptr) {
        return nullptr;
    }
    *s = made;
    if (dataFileName != nullptr) {
        s->file = SYS_FOpen(context->jobMemory, dataFileName, "rb");
        if (s->file == nullptr) {
            s->ownsData = s->ownsPalette = 0; // still the caller's
            IMG_Image_Destroy(&s->head);
            return nullptr;
        }
    }
    return &s->head;
}

bool IMG_Image_Placeable(IMG_JobContext* context, const IMG_ImageDescriptor* record,
                         const void* paletteData, const void* imageData, const IMG_Matrix* ctm,
                         bool copyRop) {
    if (context == nullptr || record == nullptr || imageData == nullptr || ctm == nullptr) {
        return false;
    }
    IMG_ImageShape s;
    if (!InitImage(&s, *context, record, paletteData, imageData)) {
        return false;
    }
    s.ownsData = s.ownsPalette = 0; // a look only: the copy frees nothing
    if (!copyRop) {
        s.snap = 0; // as the page draws an image under another operation
    }
    return IMG_Image_Place(&s, ctm) == 0;
}

int IMG_Image_Destroy(IMG_BitmapShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    auto* s = reinterpret_cast<IMG_ImageShape*>(shape);
    SYS_JobMemory* memory = s->head.context.jobMemory;
    if (s->ownsData && s->dataBlock != nullptr) {
        SYS_Free(memory, const_cast<uint8_t*>(s->dataBlock));
    }
    if (s->ownsPalette && s->palette != nullptr) {
        SYS_Free(memory, const_cast<uint8_t*>(s->palette));
    }
    if (s->file != nullptr) {
        SYS_FClose(memory, s->file);
    }
    SYS_Free(memory, s);
    return 0;
}

int IMG_Image_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                   IMG_Matrix* ctm) {
    if (shape == nullptr || shape->kind != IMG_BITMAP_IMAGE) {
        return -1;
    }
    bool opened = false;
    return DrawInTag(IMG_OBJECT_IMAGE, reinterpret_cast<IMG_ImageShape*>(shape), pmi, tagFilter,
                     ctm, IMG_Image_Place, IMG_Image_Paint, &opened);
}

// --- Glyphs -----------------------------------------------------------------------------------

IMG_BitmapShape* IMG_Glyph_Create(IMG_JobContext* context, float x, float y, const void* glyph) {
    if (context == nullptr || glyph == nullptr) {
        return nullptr;
    }
    const auto* record = static_cast<const uint8_t*>(glyph);
    float offsetX = 0, offsetY = 0;
    std::memcpy(&offsetX, record + offsetof(IMG_GlyphBitmap, offsetX), sizeof offsetX);
    std::memcpy(&offsetY, record + offsetof(IMG_GlyphBitmap, offsetY), sizeof offsetY);
    const uint16_t height = vast::load_le16(record + offsetof(IMG_GlyphBitmap, height));
    const uint16_t width = vast::load_le16(record + offsetof(IMG_GlyphBitmap, width));
    const uint16_t bytesPerRow =
        uint16_t(record[offsetof(IMG_GlyphBitmap, bytesPerRowLow)] + ((width >> 3) & 0x1F00));
    // Rows shorter than the width would read the next row's bits as this
    // row's pixels: such a record (widths 2,041 to 2,047, whose rounded-up
    // byte count carries into bit 8, among them) is refused whole.
    if (!std::isfinite(offsetX) || !std::isfinite(offsetY) || uint32_t(bytesPerRow) * 8 < width) {
        return nullptr;
    }
    auto* s = Allocate<IMG_GlyphShape>(context->jobMemory);
    if (s == nullptr) {
        return nullptr;
    }
    s->head = {IMG_Glyph_Destroy, IMG_Glyph_Draw, IMG_BITMAP_GLYPH, *context};
    s->x = x;
    s->y = y;
    s->offsetX = offsetX;
    s->offsetY = offsetY;
    s->width = width;
    s->bytesPerRow = bytesPerRow;
    s->height = height;
    s->dataSize = uint32_t(height) * bytesPerRow;
    s->bits = record + IMG_GLYPH_BITS_AT;
    return &s->head;
}

int IMG_Glyph_Destroy(IMG_BitmapShape* shape) {
    if (shape == nullptr) {
        return -1;
    }
    SYS_Free(shape->context.jobMemory, shape);
    return 0;
}

int IMG_Glyph_Draw(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter* tagFilter,
                   IMG_Matrix* ctm) {
    if (shape == nullptr || shape->kind != IMG_BITMAP_GLYPH) {
        return -1;
    }
    bool opened = false;
    const int drawn = DrawInTag(IMG_OBJECT_TEXT, reinterpret_cast<IMG_GlyphShape*>(shape), pmi,
                                tagFilter, ctm, IMG_Glyph_Place, IMG_Glyph_Paint, &opened);
    return opened ? 0 : drawn;
}

int IMG_Image_ExpandPalette(const IMG_ImageShape* s, uint8_t* header, uint32_t entries) {
    if (s == nullptr || header == nullptr || entries > kRampEntries) {
        return -1;
    }
    std::memset(header, 0, size_t(3) * entries); // entries the palette does not fill are black
    switch (s->colorType) {
    case IMG_IMAGE_GRAY:
        if (entries == kBitsEntries) {
            // The two ends of the ramp: a clear bit white, a set bit black.
            std::memset(header, 255, 3);
        } else {
            WriteRamp(header, entries);
        }
        return 0;
    case IMG_IMAGE_RGB_PALETTE:
    case IMG_IMAGE_GRAY_PALETTE: {
        const bool three = s->colorType == IMG_IMAGE_RGB_PALETTE;
        if (s->palette == nullptr ||
            s->paletteKind != (three ? IMG_PALETTE_THREE : IMG_PALETTE_ONE) ||
            s->paletteEntries > kRampEntries) {
            return -1;
        }
        const uint32_t size = three ? 3 : 1;
        const uint32_t n =
            std::min({uint32_t(s->paletteEntries), s->paletteByteSize / size, entries});
        for (uint32_t i = 0; i < n; ++i) {
            if (three) {
                std::memcpy(header + 3 * i, s->palette + 3 * i, 3);
            } else {
                std::memset(header + 3 * i, 255 - s->palette[i], 3);
            }
        }
        return 0;
    }
    default:
        return -1;
    }
}

bool IMG_Image_IsColourPalette(const IMG_ImageShape* s) {
    if (s == nullptr || s->palette == nullptr) {
        return false;
    }
    if (s->paletteEntries > 2) {
        return true;
    }
    if (s->paletteKind != IMG_PALETTE_THREE) {
        return false;
    }
    const uint32_t n = std::min<uint32_t>(s->paletteEntries, s->paletteByteSize / 3);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = s->palette + 3 * i;
        if (e[0] != e[1] || e[1] != e[2]) {
            return true;
        }
    }
    return false;
}
