// Line and pixel-format routines shared by the stages, and the default and
// pass-through stage operations.
#include <atomic>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ES_Types.h"
#if defined(__x86_64__)
#include "ES_SpanSteps.h"
#endif

namespace {

// For each byte of a pixel, the component it holds (-1 the extra byte, -3 no
// such byte). Three-component types are indexed by extra position * 2 + order.
constexpr int32_t kOrder3[6][4] = {{0, 1, 2, -3}, {2, 1, 0, -3}, {-1, 0, 1, 2},
                                   {-1, 2, 1, 0}, {0, 1, 2, -1}, {2, 1, 0, -1}};
// Indexed by the order word alone, as four-component pixels have no extra byte.
constexpr int32_t kOrder4[3][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}};

// The order entry of a format, or null when its words lie outside the tables.
const int32_t* OrderEntry(const ES_PixelFormat* f) {
    if (f->colourType == 2 || f->colourType == 3) {
        // Position 1 with order 1 gives index 3, the row {-1, 2, 1, 0}. The 64-bit arithmetic
        // keeps a huge position from overflowing before the range test. The order is tested by
        // itself because position 0 with order 2 would otherwise land on row 2, which belongs to
        // another layout.
        const int64_t index = int64_t(f->extraPosition) * 2 + f->order;
        if (f->extraPosition < 0 || f->order < 0 || f->order > 1 || index >= 6) {
            return nullptr;
        }
        return kOrder3[index];
    }
    if (f->colourType == 4) {
        if (f->order < 0 || f->order >= 3) {
            return nullptr;
        }
        return kOrder4[f->order];
    }
    return nullptr;
}

// Both ends belong to the span: x0 = 3 and x1 = 5 make 3 pixels.
int32_t SpanWidth(const ES_Edge& e) {
    return int32_t(e.x1) - int32_t(e.x0) + 1;
}

// The negative entries that ES_MapComponents writes mean that no source byte exists, and such a
// byte becomes 0.
uint8_t MapByte(const uint8_t* src, int32_t index) {
    return index < 0 ? 0 : src[index];
}

} // namespace

// Gives the target its own copy: raster edges are pointed at the target's pixels instead of the
// source's, and the pixel row follows in one block. The target must have room for all edges and
// pixels of the source.
int ES_CopyLine(const ES_Line* source, ES_Line* target, int32_t bpp) {
    target->rasterMode = source->rasterMode;
    target->edgeCount = source->edgeCount;
    for (int32_t i = 0; i < source->edgeCount; ++i) {
        ES_Edge e = source->edges[i];
        // The check only reports an edge that does not start to the right of the one before; the
        // line is copied all the same.
        if (e.x0 != 0 && i > 0 && !(source->edges[i - 1].x1 < e.x0)) {
            std::fputs("err\n", stdout);
        }
        if (e.flags & ES_FLAG_RASTER) {
            // Pixel x lies at byte x * bpp of the line, so an edge starting at 10 with 3 bytes per
            // pixel points at byte 30.
            e.paint.pixels = target->pixels + size_t(e.x0) * bpp;
        }
        target->edges[i] = e;
    }
    // Copies from pixel 0 through the end of the last edge, which relies on the edges running from
    // left to right. Lines with rasterMode 0 have no pixels copied.
    if (source->rasterMode != 0 && source->edgeCount > 0) {
        const int32_t last = source->edges[source->edgeCount - 1].x1;
        if (last >= 0) {
            std::memcpy(target->pixels, source->pixels, size_t(last + 1) * bpp);
        }
    }
    return 0;
}

void ES_FillPixels(uint8_t* to, const uint8_t* colour, int32_t n, int32_t bpp) {
    if (n <= 0 || bpp <= 0) {
        return;
    }
    // One pixel, then the filled part copied onto the rest, doubling.
    const size_t bytes = size_t(n) * size_t(bpp);
    std::memcpy(to, colour, size_t(bpp));
    for (size_t filled = size_t(bpp); filled < bytes;) {
        // The step never exceeds the filled part, so the two memcpy areas do not overlap. For 5
        // pixels of 3 bytes the filled length goes 3, 6, 12, and the last step is cut to 3 to end
        // at 15.
        const size_t step = filled < bytes - filled ? filled : bytes - filled;
        std::memcpy(to + filled, to, step);
        filled += step;
    }
}

// Writes the constant-colour spans into the line buffer and skips raster spans, whose pixels are
// taken to be in place already. The output position advances by span widths and x0 is not read, so
// the spans must tile the line from pixel 0.
int ES_ExpandLine(ES_Line* line, int32_t bpp) {
    if (bpp != 1 && bpp != 3 && bpp != 4) {
        return 1;
    }
    uint8_t* out = line->pixels;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        const int32_t n = SpanWidth(e);
        if (!(e.flags & ES_FLAG_RASTER) && n > 0) {
            ES_FillPixels(out, e.paint.colour, n, bpp);
        }
        out += size_t(n) * bpp;
    }
    return 0;
}

// Puts a level into the extra byte of each 4-byte pixel: byte 0 for extraPosition 1, byte 3
// otherwise. Raster spans keep their three colour bytes, while colour spans are written whole. As
// in ES_ExpandLine, the spans must tile the line from pixel 0.
int ES_ExpandLineTagged(ES_Line* line, const ES_PixelFormat* format, const uint8_t* levels) {
    if ((format->colourType != 2 && format->colourType != 3) || format->extraPosition == 0) {
        return -1;
    }
    const bool first = format->extraPosition == 1;
    uint8_t* out = line->pixels;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        const int32_t n = SpanWidth(e);
        // The table needs an entry for every value the mask can leave, up to ES_FLAG_TAG_MASK
        // itself.
        const uint8_t level = levels[e.flags & ES_FLAG_TAG_MASK];
        for (int32_t k = 0; k < n; ++k) {
            uint8_t* px = out + size_t(k) * 4;
            if (e.flags & ES_FLAG_RASTER) {
                px[first ? 0 : 3] = level;
            } else if (first) {
                px[0] = level;
                px[1] = e.paint.colour[1];
                px[2] = e.paint.colour[2];
                px[3] = e.paint.colour[3];
            } else {
                px[0] = e.paint.colour[0];
                px[1] = e.paint.colour[1];
                px[2] = e.paint.colour[2];
                px[3] = level;
            }
        }
        out += size_t(n) * 4;
    }
    return 0;
}

int ES_ExpandLinePlanes(const ES_Line* line, uint8_t* const* rows, int32_t count) {
    if (count != 1 && count != 3 && count != 4) {
        return 1;
    }
    int32_t x = 0;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        const int32_t n = SpanWidth(e);
        for (int32_t k = 0; k < n; ++k) {
            for (int32_t p = 0; p < count; ++p) {
                // A raster span's pointer already stands at the span's first pixel, so it is
                // indexed by k alone, while the plane rows cover the whole line and need x + k.
                rows[p][x + k] = (e.flags & ES_FLAG_RASTER) ? e.paint.pixels[size_t(k) * count + p]
                                                            : e.paint.colour[p];
            }
        }
        x += n;
    }
    return 0;
}

// Entry i of the map names the source byte that supplies target byte i. From byte order {0, 1, 2,
// -3} to {2, 1, 0, -1} the map is {2, 1, 0, -2}: the last target byte is an extra byte the source
// lacks, and ES_ConvertLine writes 0 there. Bytes are only reordered, so the colour types must be
// equal.
int ES_MapComponents(const ES_PixelFormat* source, const ES_PixelFormat* target, int32_t* map) {
    if (source->colourType != target->colourType) {
        return -1;
    }
    if (source->colourType == 0 || source->colourType == 1) {
        map[0] = 0;
        map[1] = map[2] = map[3] = -1;
        return 0;
    }
    const int32_t* s = OrderEntry(source);
    const int32_t* t = OrderEntry(target);
    if (s == nullptr || t == nullptr || target->bytesPerPixel < 1 || target->bytesPerPixel > 4) {
        return -1;
    }
    for (int32_t i = 0; i < target->bytesPerPixel; ++i) {
        map[i] = -2;
        for (int32_t j = 0; j < 4; ++j) {
            if (s[j] == t[i]) {
                // Two absent bytes also compare equal. They stay -3, since the index 3 would make
                // ES_ConvertLine read past a 3-byte source pixel.
                map[i] = t[i] == -3 ? -3 : j;
                break;
            }
        }
    }
    if (target->bytesPerPixel == 3) {
        // The loop filled three entries; this leaves the caller no undefined fourth one.
        map[3] = -3;
    }
    return 0;
}

// Works in place, from s to t bytes per pixel, with a map from ES_MapComponents. Raster spans are
// rewritten at their new offset in the line buffer; colour spans only get their colour bytes
// reordered. The invert flag acts on one-byte lines alone. An unsupported pair of sizes returns 1
// before the line is changed.
int ES_ConvertLine(ES_Line* line, int32_t s, int32_t t, const int32_t* map, int32_t invert) {
    if (t == 1) {
        if (s != 1) {
            return 1;
        }
        if (invert) {
            for (int32_t i = 0; i < line->edgeCount; ++i) {
                ES_Edge& e = line->edges[i];
                if (e.flags & ES_FLAG_RASTER) {
                    for (int32_t k = 0; k < SpanWidth(e); ++k) {
                        e.paint.pixels[k] = uint8_t(~e.paint.pixels[k]);
                    }
                } else {
                    e.paint.colour[0] = uint8_t(~e.paint.colour[0]);
                }
            }
        }
        return 0;
    }
    if (t != 3 && t != 4) {
        return 1;
    }
    if (s < 1 || s > 4 || (t == 3 && s < 3)) {
        return 1;
    }
    const bool widen = t > s;
    // Walk from the right end when widening so no unread byte is overwritten,
    // from the left otherwise.
    const int32_t count = line->edgeCount;
    for (int32_t step = 0; step < count; ++step) {
        ES_Edge& e = line->edges[widen ? count - 1 - step : step];
        if (e.flags & ES_FLAG_RASTER) {
            const uint8_t* src = e.paint.pixels;
            uint8_t* dst = line->pixels + size_t(e.x0) * t;
            const int32_t n = SpanWidth(e);
            for (int32_t k = 0; k < n; ++k) {
                // Widening from 3 to 4 bytes, pixel 9 is read from bytes 27 to 29 and written to
                // 36 to 39, while the unread pixels 0 to 8 end at byte 26. Going from the left,
                // pixel 1 would be written to bytes 4 to 7 and spoil pixel 2 at 6 to 8.
                const int32_t px = widen ? n - 1 - k : k;
                // The whole pixel is gathered before it is stored, because source and target bytes
                // can coincide: when reversing three bytes in place, writing byte 0 first would
                // destroy the value needed for byte 2.
                uint8_t tmp[4];
                for (int32_t j = 0; j < t; ++j) {
                    tmp[j] = MapByte(src + size_t(px) * s, map[j]);
                }
                std::memcpy(dst + size_t(px) * t, tmp, size_t(t));
            }
            // The pixels now start at x0 * t, so the edge has to follow them.
            e.paint.pixels = dst;
        } else {
            uint8_t c[4];
            std::memcpy(c, e.paint.colour, 4);
            for (int32_t j = 0; j < 4; ++j) {
                e.paint.colour[j] = (t == 3 && j == 3) ? 0 : MapByte(c, map[j]);
            }
        }
    }
    return 0;
}

// Takes interleaved pixels apart, n being the number of pixels: with a count of 3, source byte 7
// is 2 * 3 + 1 and goes to rows[1][2].
int ES_SplitPlanes(const uint8_t* source, uint8_t* const* rows, int32_t n, int32_t count) {
    if (count == 1) {
        std::memcpy(rows[0], source, size_t(n));
        return 0;
    }
    if (count != 3 && count != 4) {
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t p = 0; p < count; ++p) {
            rows[p][i] = source[size_t(i) * count + p];
        }
    }
    return 0;
}

// Undoes ES_SplitPlanes at depth 8, where n counts pixels. At depth 1 whole bytes of eight pixels
// are interleaved bit by bit, and the target receives n * count bytes.
int ES_JoinPlanes(const uint8_t* const* rows, uint8_t* target, int32_t depth, int32_t n,
                  int32_t count) {
    if (depth == 8) {
        if (count == 1) {
            std::memcpy(target, rows[0], size_t(n));
            return 0;
        }
        if (count != 3 && count != 4) {
            return 1;
        }
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t p = 0; p < count; ++p) {
                target[size_t(i) * count + p] = rows[p][i];
            }
        }
        return 0;
    }
    if (depth != 1) {
        return 0;
    }
    // Bit planes, most significant bit leftmost; n is the byte count of each
    // plane row.
    if (count == 1) {
        std::memcpy(target, rows[0], size_t(n));
        return 0;
    }
    if (count != 3 && count != 4) {
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        uint32_t bits = 0; // 8 groups of `count` bits, first pixel highest
        // Takes one bit from each plane per pixel, leftmost pixel first. With three planes holding
        // 0x80, 0x00 and 0x80, the first group is 101 and the 24 bits are 0xA00000, stored as the
        // bytes A0, 00, 00.
        for (int32_t b = 7; b >= 0; --b) {
            for (int32_t p = 0; p < count; ++p) {
                bits = (bits << 1) | ((rows[p][i] >> b) & 1u);
            }
        }
        for (int32_t k = 0; k < count; ++k) {
            // The highest byte goes out first, whatever the machine's byte order; for a count of 3
            // the shifts are 16, 8 and 0.
            target[size_t(i) * count + k] = uint8_t(bits >> (8 * (count - 1 - k)));
        }
    }
    return 0;
}

namespace {

// Lets the vector path of ES_LineTiles be switched off while lines are being checked on other
// threads.
std::atomic<bool> gTilesWide{true};

#if defined(__x86_64__)
bool TilesHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Spans 0.. eight a step while eight remain: the first span not looked at,
// *broken when one of those looked at does not start just after the one
// before it (span -1 ends at -1) or ends before it starts.
__attribute__((target("avx2"))) int32_t TilesSteps8(const ES_Edge* edges, int32_t count,
                                                    bool* broken) {
    __m256i carry = _mm256_set1_epi32(int32_t(0xFFFF0000u)); // x1 = -1
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const ES_EightSpans e = ES_LoadEightSpans(edges + i, &carry);
        // A lane is good when its span follows the one before and x0 is not beyond x1; andnot
        // inverts its first operand, the x0 > x1 mask.
        const __m256i good = _mm256_andnot_si256(_mm256_cmpgt_epi32(e.x0, e.x1), e.follows);
        // One sign bit is collected per lane, so 0xFF means that all eight spans passed.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(good)) != 0xFF) {
            *broken = true;
            return i;
        }
    }
    *broken = false;
    return i;
}
#endif

} // namespace

void ES_LineTiles_UseWideVectors(bool on) {
    // Relaxed order is enough, because the flag guards no other data and both paths apply the same
    // test.
    gTilesWide.store(on, std::memory_order_relaxed);
}

bool ES_LineTiles(const ES_Line* line, int32_t width) {
    int32_t next = 0;
    int32_t i = 0;
#if defined(__x86_64__)
    if (line->edgeCount >= 8 && gTilesWide.load(std::memory_order_relaxed) && TilesHasAvx2()) {
        bool broken = false;
        i = TilesSteps8(line->edges, line->edgeCount, &broken);
        if (broken) {
            return false;
        }
        // The scalar loop goes on where the vector loop stopped: with 19 spans i is 16, and spans
        // 16 to 18 are checked from the end of span 15.
        next = i > 0 ? line->edges[i - 1].x1 + 1 : 0;
    }
#endif
    for (; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        if (e.x0 != next || e.x1 < e.x0) {
            return false;
        }
        next = e.x1 + 1;
    }
    return next == width;
}

// --- default stage operations ---------------------------------------------

int ES_Stage_RefusePage(ES_Stage*, int32_t, const ES_PageRecord*) {
    return -1;
}
// Installed in a slot, a refusal like this one lets callers call through the slot and get an error
// back, with no need to test for an empty slot.
int ES_Stage_RefuseEndPage(ES_Stage*, int32_t) {
    return -1;
}
int ES_Stage_RefuseLine(ES_Stage*, ES_Line*) {
    return -1;
}
int ES_Stage_RefusePlanes(ES_Stage*, ES_PlaneSet*) {
    return -1;
}
ES_Line* ES_Stage_NoLine(ES_Stage*) {
    return nullptr;
}
int ES_Stage_ReservedZero(ES_Stage*) {
    return 0;
}

// Passes the request down the chain, so the caller writes into a line supplied by a later stage.
// It belongs only in stages laid out as ES_FilterStage, because next is read through that cast.
ES_Line* ES_Stage_ForwardGetLine(ES_Stage* stage) {
    ES_Stage* next = reinterpret_cast<ES_FilterStage*>(stage)->next;
    return next != nullptr ? next->GetLine(next) : nullptr;
}

// Without a next stage it answers 0, as ES_Stage_ReservedZero does.
int ES_Stage_ForwardReserved(ES_Stage* stage) {
    ES_Stage* next = reinterpret_cast<ES_FilterStage*>(stage)->next;
    return next != nullptr ? next->Reserved(next) : 0;
}
