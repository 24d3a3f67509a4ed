// The quarter-turn rotation of image rows on rotated pages, and a scaler
// that reduces rows by area averaging in 1/256 weights.
#include <cstring>

#include "graphics/image/img.h"

namespace {

// Rotates into the buffer: destination row r of `width` rows takes source
// column (clockwise ? r : width - 1 - r); source row j lands in column
// height - 1 - j (clockwise) or j (anticlockwise).
int Rotate(ROTATEBUFFER* b, DWORD width, DWORD height, DWORD sourceRowBytes, DWORD bits,
           const BYTE* pixels, DWORD alignment, BYTE** out, bool clockwise) {
    if (!b || !pixels || !out || width == 0 || height == 0 || alignment == 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        return 1;
    }
    // The source is addressed by sourceRowBytes and may carry padding, but a row stride shorter
    // than its pixels is refused because the copy loop would read past the row.
    const DWORD unit = bits / 8;
    if ((unsigned long long)width * unit > sourceRowBytes) {
        return 1;
    }
    // A destination row holds height pixels, rounded up to a multiple of alignment: 5 pixels of 24
    // bits take 15 bytes, which alignment 4 makes 16. The 64-bit arithmetic lets the size be
    // compared with the DWORD limit before it is narrowed.
    const unsigned long long rowBytes =
        ((unsigned long long)height * unit + alignment - 1) / alignment * alignment;
    const unsigned long long size = rowBytes * width;
    if (size > 0xFFFFFFFFull) {
        return 1;
    }
    // The buffer only grows, so pages of similar size reuse it. The new block is obtained before
    // the old one is freed; a failed allocation leaves b as it was.
    if (b->size < size) {
        BYTE* grown = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(size)));
        if (!grown) {
            return 1;
        }
        GlobalFree(b->buffer);
        b->buffer = grown;
        b->size = static_cast<DWORD>(size);
    }
    // A reused buffer still holds the previous image, and the loops below write pixels only, so
    // this is what makes the alignment padding zero.
    std::memset(b->buffer, 0, static_cast<size_t>(size));
    for (DWORD j = 0; j < height; ++j) {
        const BYTE* src = pixels + size_t(j) * sourceRowBytes;
        // With width 3 and height 2, source pixel (0, 0) lands in row 0, column 1 clockwise, and
        // in row 2, column 0 anticlockwise.
        const DWORD column = clockwise ? height - 1 - j : j;
        for (DWORD i = 0; i < width; ++i) {
            const DWORD row = clockwise ? i : width - 1 - i;
            std::memcpy(b->buffer + row * rowBytes + size_t(column) * unit, src + size_t(i) * unit,
                        unit);
        }
    }
    *out = b->buffer;
    return 0;
}

// The weights of `outputs` output samples over `inputs` source samples: each
// output covers inputs / outputs source samples, the partly covered ones at
// its ends weighted by their share in 1/256.
SCLWEIGHT* MakeWeights(DWORD inputs, DWORD outputs) {
    auto* w = static_cast<SCLWEIGHT*>(GlobalAlloc(GMEM_FIXED, sizeof(SCLWEIGHT) * outputs));
    if (!w) {
        return nullptr;
    }
    // For 5 inputs and 2 outputs, output 0 spans 0 to 640 and takes samples 0 to 2 with weights
    // 256, 256, 128; output 1 spans 640 to 1280 and takes samples 2 to 4 with 128, 256, 256. Each
    // end is the next start, so rounding leaves no gap.
    for (DWORD k = 0; k < outputs; ++k) {
        const unsigned long long start = (unsigned long long)k * inputs * 256 / outputs;
        const unsigned long long end = (unsigned long long)(k + 1) * inputs * 256 / outputs;
        const DWORD first = static_cast<DWORD>(start >> 8);
        // Subtracting 1 keeps a span that ends exactly on a sample boundary from including the
        // next sample with weight 0.
        const DWORD last = static_cast<DWORD>((end - 1) >> 8);
        w[k].first = static_cast<WORD>(first);
        w[k].last = static_cast<WORD>(last);
        if (first == last) {
            w[k].firstWeight = static_cast<WORD>(end - start);
            w[k].lastWeight = 0;
        } else {
            w[k].firstWeight = static_cast<WORD>((first + 1) * 256ull - start);
            w[k].lastWeight = static_cast<WORD>(end - last * 256ull);
        }
    }
    return w;
}

// One weighted mean, rounded to nearest: sample(i) for i in the entry.
template <typename Sample> BYTE Mix(const SCLWEIGHT& w, Sample sample) {
    // The sum fits a DWORD because scl_Create limits a side to 65535: 65535 * 256 * 255 plus half
    // the total stays below 2^32.
    DWORD sum = sample(w.first) * w.firstWeight;
    DWORD total = w.firstWeight;
    if (w.last != w.first) {
        for (DWORD i = DWORD(w.first) + 1; i < w.last; ++i) {
            sum += sample(i) * 256u;
            total += 256;
        }
        sum += sample(w.last) * w.lastWeight;
        total += w.lastWeight;
    }
    // Samples 10, 20, 30 with weights 256, 256, 128 give (11520 + 320) / 640 = 18.
    return static_cast<BYTE>((sum + total / 2) / total);
}

} // namespace

// The zeroed struct has size 0, so the first rotation allocates the pixel buffer.
ROTATEBUFFER* img_CreateRotateBuffer(void) {
    return static_cast<ROTATEBUFFER*>(
        GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(ROTATEBUFFER)));
}

void img_FreeRotateBuffer(ROTATEBUFFER* b) {
    if (b) {
        GlobalFree(b->buffer);
        GlobalFree(b);
    }
}

// Returns 0 on success and 1 on failure, when *out is left alone. The pixels belong to b: the next
// rotation through it overwrites or frees them.
int img_Rotate(ROTATEBUFFER* b, DWORD width, DWORD height, DWORD sourceRowBytes, DWORD bits,
               const BYTE* pixels, DWORD alignment, BYTE** out) {
    return Rotate(b, width, height, sourceRowBytes, bits, pixels, alignment, out, true);
}

int img_RotateAnticlockwise(ROTATEBUFFER* b, DWORD width, DWORD height, DWORD sourceRowBytes,
                            DWORD bits, const BYTE* pixels, DWORD alignment, BYTE** out) {
    return Rotate(b, width, height, sourceRowBytes, bits, pixels, alignment, out, false);
}

SCALER* scl_Create(DWORD sourceWidth, DWORD sourceHeight, DWORD outputWidth, DWORD outputHeight,
                   DWORD bits) {
    // Only reduction is accepted. Every output then spans at least one source sample, so one added
    // row completes at most one output row, as scl_AddRow assumes.
    if ((bits != 8 && bits != 24) || outputWidth == 0 || outputHeight == 0 ||
        outputWidth > sourceWidth || outputHeight > sourceHeight || sourceWidth > 0xFFFF ||
        sourceHeight > 0xFFFF) {
        return nullptr;
    }
    auto* s = static_cast<SCALER*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(SCALER)));
    if (!s) {
        return nullptr;
    }
    s->sourceWidth = sourceWidth;
    s->outputWidth = outputWidth;
    s->sourceHeight = sourceHeight;
    s->outputHeight = outputHeight;
    s->bytesPerPixel = bits / 8;
    s->columns = MakeWeights(sourceWidth, outputWidth);
    s->rowWeights = MakeWeights(sourceHeight, outputHeight);
    bool ok = s->columns && s->rowWeights;
    for (DWORD k = 0; ok && k < outputHeight; ++k) {
        // An output row needs all its source rows buffered at once, so a vertical reduction
        // spanning more than SCL_MAX_ROWS rows is refused here.
        ok = DWORD(s->rowWeights[k].last) - s->rowWeights[k].first < SCL_MAX_ROWS;
    }
    const DWORD rowBytes = outputWidth * s->bytesPerPixel;
    for (DWORD k = 0; ok && k < SCL_MAX_ROWS; ++k) {
        ok = (s->reduced[k] = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, rowBytes))) != nullptr;
    }
    ok = ok && (s->output = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, rowBytes))) != nullptr;
    if (!ok) {
        // The struct was zeroed, so pointers not yet filled are null and scl_Free can release a
        // half-built scaler.
        scl_Free(s);
        return nullptr;
    }
    s->state = 1;
    return s;
}

void scl_Free(SCALER* s) {
    if (!s) {
        return;
    }
    for (BYTE* row : s->reduced) {
        GlobalFree(row);
    }
    GlobalFree(s->output);
    GlobalFree(s->columns);
    GlobalFree(s->rowWeights);
    GlobalFree(s);
}

// Returns the byte count when this row completes an output row, otherwise 0, which also stands for
// a refused call. Fetch the result with scl_CopyOutput before a later row replaces it.
int scl_AddRow(SCALER* s, const BYTE* row, DWORD rowBytes, DWORD bits) {
    if (!s || s->state != 1 || !row || bits != s->bytesPerPixel * 8 ||
        rowBytes < s->sourceWidth * s->bytesPerPixel || s->outputRow >= s->outputHeight ||
        s->buffered >= SCL_MAX_ROWS) {
        return 0;
    }
    const DWORD unit = s->bytesPerPixel;
    // Reduce the row across and keep it.
    BYTE* kept = s->reduced[s->buffered++];
    for (DWORD x = 0; x < s->outputWidth; ++x) {
        for (DWORD c = 0; c < unit; ++c) {
            kept[x * unit + c] =
                Mix(s->columns[x], [&](DWORD i) { return DWORD(row[i * unit + c]); });
        }
    }
    const DWORD index = s->rowsIn++;
    const SCLWEIGHT& w = s->rowWeights[s->outputRow];
    if (index < w.last) {
        return 0;
    }
    // The rows of this output row are complete: mix them down.
    const DWORD first = index + 1 - s->buffered; // source index of reduced[0]
    const DWORD bytes = s->outputWidth * unit;
    for (DWORD b = 0; b < bytes; ++b) {
        // Weights use source row numbers, while reduced starts at row first, hence the
        // subtraction.
        s->output[b] = Mix(w, [&](DWORD i) { return DWORD(s->reduced[i - first][b]); });
    }
    ++s->outputRow;
    // Rows shared with the next output row (its first row when the last
    // weight here was partial) stay, moved to the front.
    DWORD keep = 0;
    if (s->outputRow < s->outputHeight && s->rowWeights[s->outputRow].first <= index) {
        keep = index + 1 - s->rowWeights[s->outputRow].first;
    }
    // Swapping pointers instead of overwriting them keeps every row buffer in the array exactly
    // once, for reuse and for scl_Free.
    for (DWORD k = 0; k < keep; ++k) {
        BYTE* t = s->reduced[k];
        s->reduced[k] = s->reduced[s->buffered - keep + k];
        s->reduced[s->buffered - keep + k] = t;
    }
    s->buffered = keep;
    return static_cast<int>(bytes);
}

// Copying does not consume the row; repeated calls give the same one until scl_AddRow completes
// another.
int scl_CopyOutput(SCALER* s, BYTE* destination, DWORD size) {
    if (!s || s->state != 1 || !destination || s->outputRow == 0) {
        return 0;
    }
    const DWORD bytes = s->outputWidth * s->bytesPerPixel;
    if (size < bytes) {
        return 0;
    }
    std::memcpy(destination, s->output, bytes);
    return static_cast<int>(bytes);
}
