// The glyph generator (see IMG_GlyphGenerator.h).
#include "IMG_GlyphGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "IMG_OutlineRasterizer.h"
#include "vast/bytes.h"
#include "vast/saturate.h"

namespace {

// Turns a data glyph record, an outline or a packed bitmap, into an IMG_GlyphImage in run-list or
// bitmap form under the 2x2 part of a matrix. Both public entry points go through Generate, which
// resets the output, checks the record head and branches on the record's kind byte. Outlines have
// their points transformed and go through the rasterizer; bitmaps are copied, turned and scaled
// pixel by pixel and, if runs are wanted, converted last. Pixel data lives in one zeroed
// job-memory block owned by the image, so whoever ends up with the image must release it with
// IMG_GlyphImage_Free. A return of 0 with form IMG_GLYPH_NONE means that no run list was made
// although nothing failed, while 1 means failure.
float LoadFloat(const uint8_t* p) {
    const uint32_t bits = vast::load_le32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Pulls a value lying within 1e-7 of a whole number onto it, so that later exact tests such as
// angle == 90 or scale == 1 hold in spite of rounding: 0.99999999 becomes 1, while 0.9999 stays as
// it is.
double Snap(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-7 ? r : v;
}

} // namespace

// Splits the matrix into a rotation in degrees, in the range 0 up to but not including 360, and
// the lengths of its two rows as scales. Returns 1 and leaves the outputs untouched when the
// matrix cannot be split that way.
int IMG_Glyph_DecomposeMatrix(const double* m, double* angle, double* xScale, double* yScale) {
    double xs = std::hypot(m[0], m[1]), ys = std::hypot(m[2], m[3]);
    // Written as !(x > 0) so that a NaN length is refused along with zero.
    if (!(xs > 0) || !(ys > 0) || !std::isfinite(xs) || !std::isfinite(ys)) {
        return 1;
    }
    // A matrix computed in floats may miss orthogonality by a rounding.
    if (std::fabs(m[0] * m[2] + m[1] * m[3] * (xs / ys)) > 1e-7) {
        return 1;
    }
    const double pi = 3.1415926535;
    // acos covers just 0 to 180 degrees, so the sign of m[1] picks the half: {0, 1, -1, 0} gives
    // 90, and {0, -1, 1, 0} gives -90, which becomes 270. The clamp keeps a quotient rounded
    // slightly past 1 from making acos return NaN.
    double a = std::acos(std::clamp(m[0] / xs, -1.0, 1.0)) * 180.0 / pi;
    if (m[1] < 0) {
        a = -a;
    }
    if (a < 0) {
        a += 360;
    }
    // The shortened pi leaves an error of a few 1e-9 degrees, which the snap removes. A tiny
    // negative angle has become almost 360 by now and snaps to 360, so the wrap to 0 has to come
    // after the snap.
    a = Snap(a);
    if (a >= 360) {
        a -= 360;
    }
    xs = Snap(xs);
    ys = Snap(ys);
    // Tested again after snapping, since a positive length such as 1e-8 has just become 0 and
    // callers divide by the scales.
    if (xs < 1e-7 || ys < 1e-7) {
        return 1;
    }
    *angle = a;
    *xScale = xs;
    *yScale = ys;
    return 0;
}

namespace {

// An exact comparison of the 2x2 part; a matrix that is off by a rounding takes the general path.
bool IsIdentity(const double* m) {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
}

// A zeroed image block of `bytes` in job memory.
uint8_t* NewBlock(SYS_JobMemory* memory, IMG_GlyphImage* image, size_t bytes) {
    // At least one byte is requested, so an image without pixels still gets a block and a null
    // result can only mean that the allocation failed. The block is recorded in the image on
    // success alone, so a failed call leaves nothing to free.
    void* b = SYS_Alloc(memory, std::max<size_t>(bytes, 1));
    if (b != nullptr) {
        std::memset(b, 0, std::max<size_t>(bytes, 1));
        image->block = b;
    }
    return static_cast<uint8_t*>(b);
}

// Checks bytes 0..7 of a record; 1 when malformed. `size` gets the record size.
int CheckHead(const uint8_t* record, uint32_t* size) {
    // The size comes from the record itself and is what the later length checks compare against,
    // so the caller must have that many bytes readable at the record.
    if (record == nullptr) {
        return 1;
    }
    *size = vast::load_le32(record + 4);
    if (*size == 0) {
        return 0; // empty glyph, tested before the other bytes
    }
    if ((record[0] != IMG_DATA_GLYPH_OUTLINE && record[0] != IMG_DATA_GLYPH_BITMAP) ||
        record[2] != 0 || record[3] > 15) {
        return 1;
    }
    return 0;
}

// The outline kind under the 2x2 part of the matrix.
int Outline(IMG_GlyphGenerator* g, const uint8_t* record, uint32_t size, const double* m,
            bool bitmap, IMG_GlyphImage* out) {
    if (size < IMG_DATA_GLYPH_OUTLINE_HEAD) {
        return 1;
    }
    const float emSize = LoadFloat(record + 8);
    const uint32_t n = vast::load_le16(record + 12), tags = vast::load_le16(record + 14);
    // Each point takes 8 bytes (two floats) and the tags are packed two to a byte, rounded up: 10
    // points and 5 tags need 80 + 3 bytes after the head. The sum is made in 64 bits so that it
    // cannot wrap.
    if (uint64_t(IMG_DATA_GLYPH_OUTLINE_HEAD) + 8ull * n + (tags + 1) / 2 > size) {
        return 1;
    }
    // An outline without points is a valid empty glyph: success in the requested form, with no
    // block.
    if (n == 0) {
        out->form = bitmap ? IMG_GLYPH_BITMAP : IMG_GLYPH_RUNS;
        return 0;
    }
    auto* points = static_cast<IMG_Point*>(SYS_Alloc(g->memory, sizeof(IMG_Point) * n));
    if (points == nullptr) {
        return 1;
    }
    const uint8_t* p = record + IMG_DATA_GLYPH_OUTLINE_HEAD;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = LoadFloat(p + 8 * i), y = LoadFloat(p + 8 * i + 4);
        // Points are row vectors here: x' = m0 * x + m2 * y and y' = m1 * x + m3 * y. The
        // rasterizer therefore gets the points already transformed, and the emboldening values
        // below have to be scaled separately.
        points[i] = {float(m[0] * x + m[2] * y), float(m[1] * x + m[3] * y)};
    }
    const uint8_t code = record[1];
    uint16_t embolden = code;
    float em = emSize;
    int32_t strength = 0, explicitFlag = 0;
    bool ok = true;
    // Codes below 5 go to the rasterizer unscaled. Under a matrix other than identity, codes 5 to
    // 8 scale the em size, and codes from 9 up carry a strength of code - 8 that is scaled
    // instead: code 12 at scale 2 gives strength 8, and 4 under identity.
    if (code >= 5 && !IsIdentity(m)) {
        const double scale = IMG_Glyph_MatrixScale(m);
        // Also true for a NaN scale. Clearing ok instead of returning lets the points be freed at
        // the end.
        if (!(scale >= 1e-7)) {
            ok = false;
        } else if (code <= 8) {
            em = float(em * scale);
        } else {
            strength = vast::saturate_cast<int32_t>((code - 8) * scale);
        }
    } else if (code >= 9) {
        strength = code - 8;
    }
    // For these codes the rasterizer gets code - 8 unscaled as the emboldening value, beside the
    // scaled strength, and the flag that marks the strength as given.
    if (code >= 9) {
        embolden = uint16_t(code - 8);
        explicitFlag = 1;
    }
    int result = 1;
    if (ok) {
        const IMG_Outline outline{int32_t(tags), int32_t(n), points,
                                  record + IMG_DATA_GLYPH_OUTLINE_HEAD + 8 * size_t(n)};
        IMG_RasterRequest request{};
        const int32_t rc = IMG_OutlineRasterizer_Render(
            g->rasterizer, &request,
            bitmap ? IMG_RASTER_MODE_BITMAP : IMG_RASTER_MODE_RUNS, &outline, embolden, em,
            strength, explicitFlag);
        // Too many runs is no failure when a run list was asked for: the caller gets 0 with form
        // IMG_GLYPH_NONE and can ask for a bitmap instead. In bitmap mode the same code falls
        // through and returns 1.
        if (rc == IMG_RASTER_TOO_MANY_RUNS && !bitmap) {
            out->form = IMG_GLYPH_NONE;
            result = 0;
        } else if (rc == IMG_RASTER_OK) {
            out->xOffset = float(request.offsetX);
            out->yOffset = float(request.offsetY);
            out->rows = uint16_t(request.rows);
            out->width = uint16_t(request.width);
            if (bitmap) {
                const size_t bpr = (size_t(request.width) + 7) / 8;
                const size_t bytes = bpr * size_t(request.rows);
                // The pixels are copied out of the request because it is released below, while the
                // image has to outlive it.
                if (uint8_t* b = NewBlock(g->memory, out, bytes)) {
                    if (bytes != 0) {
                        std::memcpy(b, request.bits, bytes);
                    }
                    out->bytesPerRow = uint16_t(bpr);
                    out->ink = 1;
                    out->bits = b;
                    out->form = IMG_GLYPH_BITMAP;
                    result = 0;
                }
            } else {
                const IMG_RasterResult* res = request.result;
                // One block holds both arrays, the 2-byte row counts first and then 4 bytes (x0,
                // x1) per run: 4 entries and 6 runs take 8 + 24 = 32 bytes, with the runs starting
                // at byte 8.
                const size_t counts = 2 * size_t(res->entries), runs = 4 * size_t(res->totalRuns);
                if (uint8_t* b = NewBlock(g->memory, out, counts + runs)) {
                    if (counts != 0) {
                        std::memcpy(b, request.counts, counts);
                    }
                    if (runs != 0) {
                        std::memcpy(b + counts, request.runs, runs);
                    }
                    out->kind = 1;
                    out->entries = res->entries;
                    out->totalRuns = res->totalRuns;
                    out->counts = reinterpret_cast<const uint16_t*>(b);
                    out->runs = reinterpret_cast<const int16_t*>(b + counts);
                    out->form = IMG_GLYPH_RUNS;
                    result = 0;
                }
            }
        }
        // Reached after a failed render as well as a good one, and it must stay behind the copies,
        // which read from the request.
        IMG_OutlineRasterizer_Release(g->rasterizer, &request);
    }
    SYS_Free(g->memory, points);
    return result;
}

// The bitmap kind as a bitmap image (tightly packed rows), transformed.
int Bitmap(IMG_GlyphGenerator* g, const uint8_t* record, uint32_t size, const double* m,
           IMG_GlyphImage* out) {
    if (size < IMG_DATA_GLYPH_BITMAP_HEAD) {
        return 1;
    }
    const uint32_t rows = vast::load_le16(record + 16), width = vast::load_le16(record + 18);
    const uint32_t bpr = record[20];
    // The rows must fit in the stated record size, and a row must be wide enough for its pixels,
    // as the copy below reads (width + 7) / 8 bytes from each.
    if (uint64_t(IMG_DATA_GLYPH_BITMAP_HEAD) + uint64_t(rows) * bpr > size ||
        (rows != 0 && width != 0 && bpr < (width + 7) / 8)) {
        return 1;
    }
    out->form = IMG_GLYPH_BITMAP;
    // Returns an empty bitmap with no block; the offsets stay 0.
    if (rows == 0 || width == 0) {
        return 0;
    }
    IMG_GlyphImage copy{};
    // Rows in the record may be padded. They are packed here to the fewest whole bytes, so a width
    // of 10 takes 2 bytes whatever the record's row length is.
    const size_t tight = (width + 7) / 8;
    uint8_t* bits = NewBlock(g->memory, &copy, tight * rows);
    if (bits == nullptr) {
        return 1;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(bits + tight * r, record + IMG_DATA_GLYPH_BITMAP_HEAD + size_t(bpr) * r, tight);
    }
    copy.xOffset = LoadFloat(record + 8);
    copy.yOffset = LoadFloat(record + 12);
    copy.rows = uint16_t(rows);
    copy.width = uint16_t(width);
    copy.bytesPerRow = uint16_t(tight);
    copy.ink = 1;
    copy.bits = bits;
    copy.form = IMG_GLYPH_BITMAP;
    // Under identity the copy itself becomes the result and its block passes to out, so it must
    // not be freed here.
    if (IsIdentity(m)) {
        *out = copy;
        return 0;
    }
    // The transform makes a block of its own and does not free its input, so the copy is released
    // whether or not it succeeded.
    const int rc = IMG_GlyphBitmap_Transform(g->memory, &copy, m, out);
    IMG_GlyphImage_Free(g->memory, &copy);
    return rc;
}

// Shared body of the two public calls. Null arguments are refused before out is touched; after
// that out is reset, so a malformed record leaves form IMG_GLYPH_NONE and no block to free.
int Generate(IMG_GlyphGenerator* g, const uint8_t* record, const double* m, bool bitmap,
             IMG_GlyphImage* out) {
    if (g == nullptr || out == nullptr || m == nullptr) {
        return 1;
    }
    *out = IMG_GlyphImage{};
    out->form = IMG_GLYPH_NONE;
    uint32_t size = 0;
    if (CheckHead(record, &size) != 0) {
        return 1;
    }
    // An empty glyph has to be settled before record[0] is read, because CheckHead accepts size 0
    // without checking the kind byte.
    if (size == 0) {
        out->form = bitmap ? IMG_GLYPH_BITMAP : IMG_GLYPH_RUNS;
        return 0;
    }
    if (record[0] == IMG_DATA_GLYPH_OUTLINE) {
        return Outline(g, record, size, m, bitmap, out);
    }
    // Bitmap records are first made into a bitmap in a local image, whichever form was asked for.
    IMG_GlyphImage image{};
    if (Bitmap(g, record, size, m, &image) != 0) {
        return 1;
    }
    // An image without pixels is passed on with just its form changed, since
    // IMG_GlyphBitmap_ToRunList would answer IMG_GLYPH_NONE for it. Scaling down to nothing may
    // have left it a one-byte block, which moves to out with it.
    if (bitmap || image.rows == 0 || image.width == 0) {
        *out = image;
        if (!bitmap) {
            out->form = IMG_GLYPH_RUNS;
        }
        return 0;
    }
    // The run list has its own block, so the intermediate bitmap is freed on success and failure
    // alike. A result of 0 may still carry form IMG_GLYPH_NONE.
    const int rc = IMG_GlyphBitmap_ToRunList(g->memory, &image, out);
    IMG_GlyphImage_Free(g->memory, &image);
    return rc;
}

} // namespace

// The generator keeps both pointers without owning them: memory and rasterizer must outlive it,
// and Destroy gives back just the generator's own block.
IMG_GlyphGenerator* IMG_GlyphGenerator_Create(SYS_JobMemory* memory,
                                              IMG_OutlineRasterizer* rasterizer) {
    if (memory == nullptr || rasterizer == nullptr) {
        return nullptr;
    }
    void* g = SYS_Alloc(memory, sizeof(IMG_GlyphGenerator));
    return g == nullptr ? nullptr : new (g) IMG_GlyphGenerator{memory, rasterizer};
}

void IMG_GlyphGenerator_Destroy(IMG_GlyphGenerator* g) {
    if (g != nullptr) {
        SYS_Free(g->memory, g);
    }
}

int IMG_GlyphGenerator_RunList(IMG_GlyphGenerator* g, const uint8_t* record, const double* m,
                               IMG_GlyphImage* out) {
    return Generate(g, record, m, false, out);
}

int IMG_GlyphGenerator_Bitmap(IMG_GlyphGenerator* g, const uint8_t* record, const double* m,
                              IMG_GlyphImage* out) {
    return Generate(g, record, m, true, out);
}

// Clearing block makes a second call harmless, and an image that owns no block is left alone. The
// bits, counts and runs pointers are not cleared and must not be used afterwards.
void IMG_GlyphImage_Free(SYS_JobMemory* memory, IMG_GlyphImage* image) {
    if (image != nullptr && image->block != nullptr) {
        SYS_Free(memory, image->block);
        image->block = nullptr;
    }
}

// The longer of the two matrix rows, snapped: {3, 4, 0, 2} has lengths 5 and 2 and gives 5.
double IMG_Glyph_MatrixScale(const double* m) {
    return Snap(std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3])));
}

// Makes a run list in a block of its own and leaves the bitmap to its owner. Returns 1 only when
// the allocation fails; a bitmap that is empty, not ink 1 or too rich in runs gives 0 with form
// IMG_GLYPH_NONE. out is cleared first, so it must not be the same image as b.
int IMG_GlyphBitmap_ToRunList(SYS_JobMemory* memory, const IMG_GlyphImage* b,
                              IMG_GlyphImage* out) {
    *out = IMG_GlyphImage{};
    out->form = IMG_GLYPH_NONE;
    out->xOffset = b->xOffset;
    out->yOffset = b->yOffset;
    // 65535 rows are refused because the entry count, rounded up to even below, would be 65536 and
    // not fit its 16 bits.
    if (b->rows == 0 || b->width == 0 || b->ink != 1 || b->rows > 0xFFFE) {
        return 0;
    }
    // Rounded up to an even number, so 5 rows get 6 entries; the spare one keeps the 0 of the
    // fresh block.
    const uint32_t entries = (b->rows + 1u) & ~1u;
    // A run costs 4 bytes, so the runs must take less room than the bitmap: 8 bytes per row over
    // 10 rows is 80 bytes and a limit of 20, which 19 runs pass and 20 do not. The cap keeps the
    // total within 16 bits. A bitmap under 4 bytes has limit 0 and gets no run list.
    const size_t limit = std::min<size_t>(size_t(b->bytesPerRow) * b->rows / 4, 0xFFFF);
    // The runs are counted first, so the block is never larger than the limit.
    size_t runs = 0;
    for (uint32_t r = 0; r < b->rows && runs < limit; ++r) {
        const uint8_t* row = b->bits + size_t(r) * b->bytesPerRow;
        bool previous = false;
        for (uint32_t x = 0; x < b->width; ++x) {
            const bool set = (row[x >> 3] >> (7 - (x & 7))) & 1;
            // Counts the steps from clear to set. Since previous starts false in each row, a run
            // never continues from one row into the next.
            runs += set && !previous;
            previous = set;
        }
    }
    if (runs >= limit) {
        return 0;
    }
    uint8_t* block = NewBlock(memory, out, 2 * size_t(entries) + 4 * runs);
    if (block == nullptr) {
        return 1;
    }
    auto* counts = reinterpret_cast<uint16_t*>(block);
    auto* pairs = reinterpret_cast<int16_t*>(block + 2 * size_t(entries));
    // Index of the next pair across all rows. This pass must find exactly the runs counted above,
    // as the block was sized from that count.
    size_t k = 0;
    for (uint32_t r = 0; r < b->rows; ++r) {
        const uint8_t* row = b->bits + size_t(r) * b->bytesPerRow;
        uint16_t n = 0;
        for (uint32_t x = 0; x < b->width;) {
            if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) {
                ++x;
                continue;
            }
            const uint32_t start = x;
            while (x < b->width && ((row[x >> 3] >> (7 - (x & 7))) & 1)) {
                ++x;
            }
            // Both ends are inclusive and the leftmost pixel is the top bit: the row byte 0x68
            // (01101000) gives the pairs 1, 2 and 4, 4 and a count of 2.
            pairs[2 * k] = int16_t(start);
            pairs[2 * k + 1] = int16_t(x - 1);
            ++k;
            ++n;
        }
        counts[r] = n;
    }
    out->rows = b->rows;
    out->width = b->width;
    out->kind = 1;
    out->entries = uint16_t(entries);
    out->totalRuns = uint16_t(runs);
    out->counts = counts;
    out->runs = pairs;
    out->form = IMG_GLYPH_RUNS;
    return 0;
}

// Handles quarter turns with scaling along the axes; another angle returns 1. The turn is done
// first into a temporary image and the scaling second. out is cleared before b is read, so the two
// must be different images, and b keeps its block.
int IMG_GlyphBitmap_Transform(SYS_JobMemory* memory, const IMG_GlyphImage* b, const double* m,
                              IMG_GlyphImage* out) {
    *out = IMG_GlyphImage{};
    out->form = IMG_GLYPH_NONE;
    if (b == nullptr || m == nullptr || b->ink != 1) {
        return 1;
    }
    double angle = 0, xs = 0, ys = 0;
    if (IMG_Glyph_DecomposeMatrix(m, &angle, &xs, &ys) != 0) {
        return 1;
    }
    int turn;
    // Exact comparisons are enough here because IMG_Glyph_DecomposeMatrix has snapped the angle.
    if (angle == 0 || angle == 360) {
        turn = 0;
    } else if (angle == 90) {
        turn = 1;
    } else if (angle == 180) {
        turn = 2;
    } else if (angle == 270) {
        turn = 3;
    } else {
        return 1;
    }
    const uint32_t rows = b->rows, width = b->width;
    auto get = [&](uint32_t c, uint32_t r) {
        return (b->bits[size_t(r) * b->bytesPerRow + (c >> 3)] >> (7 - (c & 7))) & 1;
    };
    // The turn: an exact pixel permutation.
    const uint32_t tRows = turn % 2 ? width : rows, tWidth = turn % 2 ? rows : width;
    const size_t tBpr = (size_t(tWidth) + 7) / 8;
    IMG_GlyphImage turned{};
    uint8_t* tb = NewBlock(memory, &turned, tBpr * tRows);
    if (tb == nullptr) {
        return 1;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            if (!get(c, r)) {
                continue;
            }
            uint32_t nc = c, nr = r;
            // A turn of 90 degrees maps (x, y) to (-y, x) with y pointing down, so the top-left
            // pixel of a 3-row image lands in column 2 of row 0, the top right.
            if (turn == 1) {
                nc = rows - 1 - r;
                nr = c;
            } else if (turn == 2) {
                nc = width - 1 - c;
                nr = rows - 1 - r;
            } else if (turn == 3) {
                nc = r;
                nr = width - 1 - c;
            }
            tb[size_t(nr) * tBpr + (nc >> 3)] |= uint8_t(0x80 >> (nc & 7));
        }
    }
    // The offset names the top-left corner, and after a turn another corner takes that place,
    // hence the added rows or width. With offsets x 3, y -10, 8 rows and width 5, a 90-degree turn
    // maps the rows' span -10 to -2 onto x from 2 to 10: the new offsets are x 2 and y 3.
    float xo = b->xOffset, yo = b->yOffset;
    if (turn == 1) {
        xo = -b->yOffset - float(rows);
        yo = b->xOffset;
    } else if (turn == 2) {
        xo = -b->xOffset - float(width);
        yo = -b->yOffset - float(rows);
    } else if (turn == 3) {
        xo = b->yOffset;
        yo = -b->xOffset - float(width);
    }
    turned.rows = uint16_t(tRows);
    turned.width = uint16_t(tWidth);
    turned.bytesPerRow = uint16_t(tBpr);
    turned.ink = 1;
    turned.bits = tb;
    turned.xOffset = xo;
    turned.yOffset = yo;
    turned.form = IMG_GLYPH_BITMAP;
    // Without scaling the turned image is the result; its block passes to out and its offsets are
    // not rounded.
    if (xs == 1 && ys == 1) {
        *out = turned;
        return 0;
    }
    // Nearest-neighbour scaling along the device axes.
    const double sx = turn % 2 ? ys : xs, sy = turn % 2 ? xs : ys;
    const double newRows = std::trunc(sy * tRows + 0.5), newWidth = std::trunc(sx * tWidth + 0.5);
    // The new size must fit the 16-bit rows and width fields, and it is tested as a double before
    // the conversion to an integer.
    if (newRows > 0xFFFF || newWidth > 0xFFFF) {
        IMG_GlyphImage_Free(memory, &turned);
        return 1;
    }
    const uint32_t nRows = uint32_t(newRows), nWidth = uint32_t(newWidth);
    const size_t nBpr = (size_t(nWidth) + 7) / 8;
    uint8_t* nb = NewBlock(memory, out, nBpr * nRows);
    if (nb == nullptr) {
        IMG_GlyphImage_Free(memory, &turned);
        return 1;
    }
    for (uint32_t r = 0; r < nRows; ++r) {
        const double sr = std::trunc(r / sy + 0.5);
        // The rounded source row can reach tRows, one past the end, and must not be read: with sy
        // 2 and 2 source rows, r = 3 gives 2. Pixels skipped here or by the column test below keep
        // the block's zeros.
        if (sr >= tRows) {
            continue;
        }
        for (uint32_t c = 0; c < nWidth; ++c) {
            const double sc = std::trunc(c / sx + 0.5);
            if (sc < tWidth &&
                ((tb[size_t(sr) * tBpr + (uint32_t(sc) >> 3)] >> (7 - (uint32_t(sc) & 7))) & 1)) {
                nb[size_t(r) * nBpr + (c >> 3)] |= uint8_t(0x80 >> (c & 7));
            }
        }
    }
    out->rows = uint16_t(nRows);
    out->width = uint16_t(nWidth);
    out->bytesPerRow = uint16_t(nBpr);
    out->ink = 1;
    out->bits = nb;
    out->xOffset = float(std::trunc(sx * xo + 0.5));
    out->yOffset = float(std::trunc(sy * yo + 0.5));
    out->form = IMG_GLYPH_BITMAP;
    // The scaled pixels are in a block of their own, so the temporary turned image is no longer
    // needed.
    IMG_GlyphImage_Free(memory, &turned);
    return 0;
}
