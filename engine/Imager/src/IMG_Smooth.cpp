// Orientation, work buffers and the smoothing driver (see IMG_Smooth.h).
#include "IMG_Smooth.h"

#include <bitset>
#include <cstring>
#include <limits>

#include "SYS_Pool.h"
#include "SYS_TempFile.h"

namespace {

// Marks a size that does not fit in 64 bits. Because it is the largest value, multiplying it again
// by anything above one overflows and yields the same mark, so a chain of Mul calls needs just one
// check at its end.
constexpr uint64_t kNoSize = std::numeric_limits<uint64_t>::max();

// a * b in 64 bits; kNoSize when the product does not fit.
uint64_t Mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kNoSize : r;
}

// These are the codes whose horizontal step in Orient is a whole source row, so device width and
// height are the source's swapped.
bool QuarterTurn(int32_t code) {
    return code == 9 || code == 27 || code == 109 || code == 127;
}

struct Sizes {
    uint64_t luma, sums, outputRow, accumulator, counts, sharpened, image2x, working;
};

// For w 100, h 50, b 3 a row is 300 bytes: luma 400, outputRow 624, accumulator 2400, sharpened
// and working 15000 each, image2x 600 * 100 = 60000. Each value is the size of one buffer; callers
// multiply by how many they need. An overflow shows up as kNoSize in the affected field.
Sizes BufferSizes(uint32_t w, uint32_t h, uint32_t b) {
    Sizes s{};
    const uint64_t row = Mul(w, b);
    s.luma = Mul(w, sizeof(int32_t));
    s.sums = s.luma;
    // Two output rows rounded for the 16-byte blend.
    s.outputRow = Mul(2, row) > kNoSize - 31 ? kNoSize : ((Mul(2, row) + 31) & ~uint64_t(15));
    s.accumulator = Mul(Mul(2, row), sizeof(int32_t));
    s.counts = w;
    s.sharpened = Mul(row, h);
    s.image2x = Mul(Mul(2, row), Mul(2, h));
    s.working = s.sharpened;
    return s;
}

// Null means failure and nothing else: a zero-byte request still allocates one byte, so empty
// pictures pass the callers' null checks. Sizes beyond ptrdiff_t are refused before they are
// narrowed to size_t.
void* Take(SYS_JobMemory* memory, uint64_t bytes, bool clear) {
    if (bytes == kNoSize || bytes > uint64_t(std::numeric_limits<ptrdiff_t>::max())) {
        return nullptr;
    }
    void* block = SYS_Alloc(memory, size_t(bytes == 0 ? 1 : bytes));
    if (block != nullptr && clear) {
        std::memset(block, 0, size_t(bytes));
    }
    return block;
}

// Takes the pointer by reference and nulls it, so releasing the same buffer twice does nothing the
// second time.
template <typename T> void Give(SYS_JobMemory* memory, T*& block) {
    if (block != nullptr) {
        SYS_Free(memory, const_cast<void*>(static_cast<const void*>(block)));
        block = nullptr;
    }
}

// Copies the source through the working view's start and steps into the
// working copy, row by row, so later steps read device order.
void CopyWorking(IMG_SmoothView* v) {
    const uint32_t b = v->bytesPerPixel;
    uint8_t* out = v->workingCopy;
    for (uint32_t y = 0; y < v->height; ++y) {
        // Restarted from the row number because the pixel loop moves p. Either step may be
        // negative, and source row padding is dropped here: the copy's rows follow each other
        // without gaps.
        const uint8_t* p = v->start + ptrdiff_t(y) * v->yStep;
        // Pixels already lie side by side in device order, as in orientations 0 and 100, so the
        // row can be copied whole.
        if (v->xStep == ptrdiff_t(b)) {
            std::memcpy(out, p, v->bytesPerRow);
            out += v->bytesPerRow;
            continue;
        }
        for (uint32_t x = 0; x < v->width; ++x, p += v->xStep, out += b) {
            std::memcpy(out, p, b);
        }
    }
    v->source = v->workingCopy;
}

// Whether no channel of the first working row holds more than 16 values.
bool FlatFirstRow(const IMG_SmoothView* v) {
    // Indexes the row without the view's steps, so it relies on CopyWorking having run. Channels
    // are counted separately: 16 distinct values still pass, 17 fail, and a row of 16 pixels or
    // fewer passes whatever it holds.
    for (uint32_t c = 0; c < v->bytesPerPixel; ++c) {
        std::bitset<256> seen;
        for (uint32_t x = 0; x < v->width; ++x) {
            seen.set(v->source[size_t(x) * v->bytesPerPixel + c]);
        }
        if (seen.count() > 16) {
            return false;
        }
    }
    return true;
}

// The flat test comes first and overrides the size class; the analysis result matters only on the
// interpolation branch, where it is handed through.
int Drive(IMG_SmoothView* v, int32_t result) {
    if (FlatFirstRow(v)) {
        // Flat-coloured artwork (charts, text): sharp pixel replication.
        return IMG_Image_Scale2x(v, 2 * v->width, 2 * v->height);
    }
    switch (v->sizeClass) {
    case 2:
        return IMG_Image_EdgeInterpolate(v, 2.0f, 90, result);
    case 1:
        return IMG_Image_EdgeInterpolate(v, 2.2f, 100, result);
    default:
        return IMG_Image_EdgeInterpolate(v, 2.2f, 130, result);
    }
}

} // namespace

// Sums the buffers with their multiplicities; a single size that does not fit, or a sum that
// wraps, makes the whole answer kNoSize. For 100 by 50 at three bytes the total is 103448 with the
// internal image and 43448 without it.
uint64_t IMG_Smooth_BufferBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                bool internal2x) {
    const Sizes s = BufferSizes(width, height, bytesPerPixel);
    const uint64_t parts[] = {Mul(4, s.luma),        Mul(2, s.sums),  Mul(2, s.outputRow),
                              Mul(4, s.accumulator), Mul(2, s.counts), s.sharpened,
                              internal2x ? s.image2x : 0, s.working};
    uint64_t total = 0;
    for (uint64_t p : parts) {
        if (p == kNoSize || __builtin_add_overflow(total, p, &total)) {
            return kNoSize;
        }
    }
    return total;
}

float IMG_Smooth_AnalysisLimit(uint32_t width, uint32_t height) {
    // Widened before multiplying so that large pictures cannot wrap into the small class. 500 by
    // 500 is 250000 pixels and gets 5.0; 501 by 500 gets 1.5.
    return uint64_t(width) * height < 250001 ? 5.0f : 1.5f;
}

// Works on a partly filled view too, since Orient zeroes the view before taking anything and Give
// skips null pointers.
void IMG_Smooth_FreeBuffers(IMG_SmoothRequest* request) {
    SYS_JobMemory* m = request->memory;
    IMG_SmoothView& v = request->view;
    for (auto& p : v.lumaRows) {
        Give(m, p);
    }
    for (auto& p : v.blockSums) {
        Give(m, p);
    }
    for (auto& p : v.outputRows) {
        Give(m, p);
    }
    for (auto& p : v.accumulators) {
        Give(m, p);
    }
    for (auto& p : v.counts) {
        Give(m, p);
    }
    Give(m, v.sharpened);
    Give(m, v.image2x);
    Give(m, v.workingCopy);
}

// Describes the source as a start address plus two signed byte steps, then takes all work buffers.
// The view is overwritten at once, so buffers from an earlier call must already be released. On
// success they stay with the request until IMG_Image_Smooth or IMG_Smooth_FreeBuffers gives them
// back; on failure none remain.
int IMG_Image_Orient(IMG_SmoothRequest* request) {
    IMG_SmoothView& v = request->view;
    v = IMG_SmoothView{};
    const uint32_t b = request->colorType == 0 ? 3 : 1;
    const ptrdiff_t r = request->sourceBytesPerRow;
    const uint32_t sw = request->sourceWidth, sh = request->sourceHeight;
    if (uint64_t(sw) * b > uint64_t(r)) {
        return -1;
    }
    const uint8_t* data = request->source;
    // The last pixel of a row and of the last row: padding after the last
    // pixel is never read as a pixel.
    const ptrdiff_t lastPixel = ptrdiff_t(sw) * b - b;
    const ptrdiff_t lastRow = (sh > 0 ? ptrdiff_t(sh) - 1 : 0) * r;
    const ptrdiff_t pb = ptrdiff_t(b);
    ptrdiff_t offset = 0;
    // xStep leads to the next pixel of a device row, yStep to the next device row. With sw 4, sh
    // 3, b 3 and r 16, lastPixel is 9 and lastRow 32. Code 18 starts at 41 and steps by -3 and
    // -16, so its last pixel is at 41 - 9 - 32 = 0. Code 9 starts at 32 and steps by -16 and 3,
    // ending at 32 - 32 + 9 = 9, the last pixel of the top source row.
    switch (request->orientation) {
    case 0:
        v.xStep = pb, v.yStep = r;
        break;
    case 9:
        offset = lastRow, v.xStep = -r, v.yStep = pb;
        break;
    case 18:
        offset = lastRow + lastPixel, v.xStep = -pb, v.yStep = -r;
        break;
    case 27:
        offset = lastPixel, v.xStep = r, v.yStep = -pb;
        break;
    case 100:
        offset = lastRow, v.xStep = pb, v.yStep = -r;
        break;
    case 109:
        v.xStep = r, v.yStep = pb;
        break;
    case 118:
        offset = lastPixel, v.xStep = -pb, v.yStep = r;
        break;
    case 127:
        offset = lastRow + lastPixel, v.xStep = -r, v.yStep = -pb;
        break;
    default:
        return -1;
    }
    v.bytesPerPixel = b;
    const bool turned = QuarterTurn(request->orientation);
    v.width = turned ? sh : sw;
    v.height = turned ? sw : sh;
    v.sourceWidth = sw;
    // The offset is added only when there is a pixel to point at. A null or empty source is no
    // error here; IMG_Image_Smooth later returns 0 for it.
    v.start = data != nullptr && sw > 0 && sh > 0 ? data + offset : data;
    v.source = v.start;
    v.bytesPerRow = size_t(v.width) * b;
    v.storedBytesPerRow = size_t(request->storedWidth) * b;
    v.reorder = request->orientation == 0 ? 0 : 1;

    const Sizes s = BufferSizes(v.width, v.height, b);
    SYS_JobMemory* m = request->memory;
    // Once one allocation fails, the short-circuit skips the rest, whose pointers stay null for
    // the cleanup below.
    bool ok = true;
    for (auto& p : v.lumaRows) {
        ok = ok && (p = static_cast<int32_t*>(Take(m, s.luma, false))) != nullptr;
    }
    for (auto& p : v.blockSums) {
        ok = ok && (p = static_cast<int32_t*>(Take(m, s.sums, false))) != nullptr;
    }
    for (auto& p : v.outputRows) {
        ok = ok && (p = static_cast<uint8_t*>(Take(m, s.outputRow, false))) != nullptr;
    }
    v.outputRowBytes = ok ? size_t(s.outputRow) : 0;
    for (auto& p : v.accumulators) {
        ok = ok && (p = static_cast<int32_t*>(Take(m, s.accumulator, true))) != nullptr;
    }
    ok = ok && (v.counts[0] = static_cast<uint8_t*>(Take(m, s.counts, false))) != nullptr;
    ok = ok && (v.counts[1] = static_cast<uint8_t*>(Take(m, s.counts, true))) != nullptr;
    ok = ok && (v.sharpened = static_cast<uint8_t*>(Take(m, s.sharpened, false))) != nullptr;
    // The destination is known only after the page manager's StartImage, so
    // the internal 2x image is taken now: a failure here still lets the
    // caller choose the other road.
    ok = ok && (v.image2x = static_cast<uint8_t*>(Take(m, s.image2x, false))) != nullptr;
    // The working copy is taken for every orientation: the block pass then
    // smooths it instead of the caller's image data.
    ok = ok && (v.workingCopy = static_cast<uint8_t*>(Take(m, s.working, false))) != nullptr;
    if (!ok) {
        IMG_Smooth_FreeBuffers(request);
        return -1;
    }
    return 0;
}

// Needs a successful IMG_Image_Orient on the same request first, and uses up its buffers: another
// run needs another Orient.
int IMG_Image_Smooth(IMG_SmoothRequest* request) {
    IMG_SmoothView& v = request->view;
    // Its destructor runs at every return, early ones included, and only after the file write has
    // finished reading image2x.
    struct Release {
        IMG_SmoothRequest* r;
        ~Release() { IMG_Smooth_FreeBuffers(r); }
    } release{request};

    // Nothing to draw counts as success, and is decided before the destination is checked.
    if (request->source == nullptr || request->sourceWidth == 0 || request->sourceHeight == 0 ||
        request->storedWidth == 0 || request->storedHeight == 0) {
        return 0;
    }
    // Memory wins when both destinations are given.
    const bool toMemory = request->destination != nullptr;
    if (!toMemory && (request->destinationFile == nullptr || request->rowBuffer == nullptr)) {
        return -1;
    }
    // A missing working copy means Orient did not run or failed. The stored size must be exactly
    // double in device orientation, the size image2x was allocated for: a 100 by 50 source turned
    // by code 9 needs 100 by 200.
    if (v.workingCopy == nullptr || uint32_t(request->storedWidth) != 2 * v.width ||
        uint32_t(request->storedHeight) != 2 * v.height) {
        return -1;
    }
    v.bytesPerRow = size_t(v.width) * v.bytesPerPixel;
    v.storedBytesPerRow = size_t(request->storedWidth) * v.bytesPerPixel;
    v.output = toMemory ? request->destination : v.image2x;

    // The analysis reads the source in its own orientation.
    const uint32_t sw = request->sourceWidth, sh = request->sourceHeight;
    v.sizeClass = 0;
    v.analysisFlag = 0;
    v.strength = 0;
    // A nonzero result is not an error: it skips the block smoothing and is passed on to Drive.
    const int32_t result = IMG_Image_Analyse(
        request->source, sw, sw, request->sourceBytesPerRow, sh, 0.5f, 1.0f,
        IMG_Smooth_AnalysisLimit(sw, sh), &v.sizeClass, &v.analysisFlag, &v.strength,
        v.bytesPerPixel);

    // Must come before the block pass and Drive, which work from v.source; until now that still
    // points into the caller's data.
    CopyWorking(&v);
    if (result == 0 && IMG_Image_BlockSmooth(&v) != 0) {
        return -1;
    }
    if (Drive(&v, result) != 0) {
        return -1;
    }
    if (!toMemory && SYS_WriteFile(request->memory, v.output, v.storedBytesPerRow,
                                   request->storedHeight, request->destinationFile) < 0) {
        return -1;
    }
    return 0;
}
