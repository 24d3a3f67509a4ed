// Image and code buffers of the OVRA2 line coder.
#include "ovra_Buffer.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// The two unit lines with their margins come first. A converting buffer adds a raw line behind
// them, one pixel longer than the page line, because odd widths are handled in pairs and the last
// pair needs a partner.
int32_t image_memory_bytes(const Info& info, bool converting) {
    const int32_t conversion = converting ? info.raw_line_bytes + info.raw_pixel_bytes : 0;
    return conversion + 2 * (info.line_bytes + info.margin_bytes);
}

uint8_t clamp_byte(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Cb and Cr are kept as two's complement bytes, so they must be sign-extended before averaging or
// scaling: 0xF0 counts as -16, not 240.
int32_t as_signed(uint8_t b) {
    return static_cast<int8_t>(b);
}

} // namespace

// ---------------------------------------------------------------------------
// Buffer

Buffer::Buffer(const Info& info, int32_t size, void* user)
    : info_(info), size_(size), memory_(nullptr), user_(user) {
    if (size > 0) {
        memory_ = static_cast<uint8_t*>(allocate(info_.allocator, static_cast<size_t>(size)));
    }
    // An error already on record is treated like a failed allocation, so memory_ is either a whole
    // block or null and the later methods only have to test for null. A size of 0 or less also
    // ends here with error 130.
    if (memory_ == nullptr || (info_.error != nullptr && !info_.error->ok())) {
        release(info_.allocator, memory_);
        memory_ = nullptr;
        info_.report(130);
    }
}

Buffer::~Buffer() {
    release(info_.allocator, memory_);
}

// ---------------------------------------------------------------------------
// ImageBuffer

ImageBuffer::ImageBuffer(const Info& info, bool converting, void* user)
    : Buffer(info, image_memory_bytes(info, converting), user),
      conversion_offset_(converting ? 2 * (info.line_bytes + info.margin_bytes) : -1),
      current_(nullptr), previous_(nullptr), current_end_(nullptr), raw_(nullptr), pattern_{} {
    // The initial pixel: every colour byte the initial value, the tag byte
    // (first or last) the initial tag.
    const int32_t bpu = info_.bytes_per_unit;
    for (int32_t i = 0; i < bpu && i < 8; ++i) {
        pattern_[i] = info_.initial_value;
    }
    // pattern_ holds 8 bytes, so the tag is placed only for units of 1 to 8 bytes. Bytes beyond
    // the unit keep the zero of the initialiser, and fill_initial and widen use them as cell
    // padding.
    if (info_.tag_bit != 0 && bpu >= 1 && bpu <= 8) {
        pattern_[info_.tag_first != 0 ? 0 : bpu - 1] = info_.initial_tag;
    }
    if (memory_ == nullptr) {
        return;
    }
    const int32_t cell = info_.cell_bytes;
    current_ = memory_ + kLeftMarginCells * cell;
    previous_ = current_ + info_.line_bytes + kMarginCells * cell;
    current_end_ = current_ + info_.line_bytes;
    // Without conversion raw_ is an alias of the current line, so the callbacks read or write the
    // unit line directly. With conversion it is the separate line behind the two unit lines.
    raw_ = converting ? memory_ + conversion_offset_ : current_;
}

// Only the pointers change places: the finished line becomes the one above, and the older line is
// free to be overwritten. The end pointer has to be derived again, and raw_ too where it aliases
// the current line, or the next line would land in the previous one.
void ImageBuffer::swap() {
    std::swap(current_, previous_);
    current_end_ = current_ + info_.line_bytes;
    if (!converting()) {
        raw_ = current_;
    }
}

void ImageBuffer::fill_initial(int32_t cell) {
    if (memory_ == nullptr || cell < 1 || cell > 8) {
        return;
    }
    // The range covers both lines and their margins but not the conversion line. Filling starts at
    // memory_, and current_ lies a whole number of cells after it, so the pattern stays in phase
    // with the cells.
    const int32_t lines = 2 * (info_.line_bytes + info_.margin_bytes);
    for (int32_t at = 0; at + cell <= lines; at += cell) {
        std::memcpy(memory_ + at, pattern_, static_cast<size_t>(cell));
    }
}

int32_t ImageBuffer::raw_colour_offset() const {
    // A leading tag moves the colours up by one byte. A trailing tag, or none, leaves them at 0.
    return info_.tag_bit != 0 && info_.tag_first != 0 ? 1 : 0;
}
int32_t ImageBuffer::raw_tag_offset() const {
    return info_.tag_first != 0 ? 0 : info_.raw_pixel_bytes - 1;
}
int32_t ImageBuffer::unit_colour_offset() const {
    return raw_colour_offset();
}
int32_t ImageBuffer::unit_tag_offset() const {
    return info_.tag_first != 0 ? 0 : info_.bytes_per_unit - 1;
}

// ---------------------------------------------------------------------------
// InImageBuffer

InImageBuffer::InImageBuffer(const Info& info, void* user)
    : ImageBuffer(info, info.h_sampling > 1 || info.v_sampling > 1, user) {}

bool InImageBuffer::read_line(int32_t group) {
    const int32_t line = info_.raw_line_bytes;
    const int32_t pixel = info_.raw_pixel_bytes;
    // Group 0 starts a new unit line, a positive group adds a further raw line to it, and a
    // negative group completes it without reading. The swap must come before the callback, because
    // raw_ may be the current line itself and the line above is still needed for prediction.
    if (group >= 0) {
        if (group == 0) {
            swap();
        }
        const int32_t got =
            info_.callback_in != nullptr ? info_.callback_in(raw_, line, user_) : -1;
        // A short line counts as a failure just like a missing callback; no part of it is packed.
        if (got != line) {
            info_.report(21);
            return false;
        }
        // One more copy of the last pixel after the line pairs an odd last
        // pixel with itself when pixels are averaged horizontally.
        if (converting()) {
            std::memcpy(raw_ + line, raw_ + line - pixel, static_cast<size_t>(pixel));
        }
        // The extra pixel was copied before the transform, so it has to be transformed as well, or
        // the last pair would average two colour spaces. A negative group skips this step because
        // the held raw line is already converted.
        if (info_.colour_transform != 0) {
            to_ycbcr(raw_, info_.width + (converting() ? 1 : 0));
        }
    }
    if (!pack(group)) {
        info_.report(20);
        return false;
    }
    mask_tags();
    return true;
}

void InImageBuffer::to_ycbcr(uint8_t* pixels, int32_t count) const {
    // The weights are 12-bit fixed point. Those of Y sum to 4096, so white stays 255, and those of
    // Cb and Cr sum to 0, so grey gives 0. Adding 2047 rather than 2048 keeps pure blue in range:
    // (2048 * 255 + 2047) >> 12 is 127, while one more would give 128 and wrap to -128 in a signed
    // byte.
    const int32_t step = info_.raw_pixel_bytes;
    uint8_t* p = pixels + raw_colour_offset();
    for (int32_t i = 0; i < count; ++i, p += step) {
        const int32_t r = info_.colour_transform == 1 ? p[0] : p[2];
        const int32_t g = p[1];
        const int32_t b = info_.colour_transform == 1 ? p[2] : p[0];
        p[0] = static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b + 2047) >> 12);
        p[1] = static_cast<uint8_t>((2048 * b - 691 * r - 1357 * g + 2047) >> 12);
        p[2] = static_cast<uint8_t>((2048 * r - 1715 * g - 333 * b + 2047) >> 12);
    }
}

// Packs the raw line into the current line's cells. Lines of a vertical group
// of two: the first (group 0) stores halves, the second adds its halves; a
// line that completes the group without input (group < 0) adds the halves of
// the line still held, so the last line pairs with itself.
bool InImageBuffer::pack(int32_t group) {
    const int32_t key = sample_key(info_);
    // These keys merge no pixels, so nothing is copied and the line must already be in current_
    // through the raw_ alias. A negative group must not widen again, since that would treat
    // finished cells as packed units and scramble them.
    if (key == 17 || key == 273 || key == 529) {
        if (group >= 0) {
            widen();
        }
        return true;
    }
    const bool first = group == 0;
    const int32_t step = info_.raw_pixel_bytes;
    const int32_t cell = info_.cell_bytes;
    const int32_t colours = step - (info_.tag_bit != 0 ? 1 : 0);
    const int32_t rc = raw_colour_offset();
    const int32_t rt = raw_tag_offset();
    const int32_t uc = unit_colour_offset();
    const int32_t ut = unit_tag_offset();
    const bool tag = info_.tag_bit != 0;
    const int32_t width = info_.width;
    // An odd width rounds up: width 5 gives 3 pairs, and the last one reads pixels 4 and 5, where
    // pixel 5 is the copy that read_line placed after the line.
    const int32_t pairs = (width + 1) / 2;
    auto px = [&](int32_t i) { return raw_ + i * step; };
    auto unit = [&](int32_t u) { return current_ + u * cell; };
    // A cell still holds the data of an older line, so it is cleared before anything is added to
    // it. The group takes its tag from its first pixel; the tags of the other pixels are dropped.
    auto start = [&](uint8_t* u, const uint8_t* source) {
        std::memset(u, 0, static_cast<size_t>(cell));
        if (tag) {
            u[ut] = source[rt];
        }
    };
    auto Y = [&](int32_t i) { return px(i)[rc]; };
    auto Cb = [&](int32_t i) { return as_signed(px(i)[rc + 1]); };
    auto Cr = [&](int32_t i) { return as_signed(px(i)[rc + 2]); };
    // The sum is formed on signed values and stored back as a byte. Each contribution is cut
    // toward zero before it is added: with Cb of -7 above and 4 below, the cell gets -3 + 2 = -1.
    auto add = [](uint8_t& b, int32_t v) { b = static_cast<uint8_t>(as_signed(b) + v); };

    switch (key) {
    case 18: // mean of two lines
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* u = unit(x);
            if (first) {
                start(u, px(x));
            }
            // Each line is halved before the sum, so the total fits a byte without a carry. The
            // price is the low bit: 255 above and 255 below give 127 + 127 = 254.
            for (int32_t k = 0; k < colours; ++k) {
                u[uc + k] = static_cast<uint8_t>((first ? 0 : u[uc + k]) + (px(x)[rc + k] >> 1));
            }
        }
        return true;
    case 33: // mean of two pixels
        for (int32_t n = 0; n < pairs; ++n) {
            uint8_t* u = unit(n);
            start(u, px(2 * n));
            for (int32_t k = 0; k < colours; ++k) {
                u[uc + k] = static_cast<uint8_t>((px(2 * n)[rc + k] + px(2 * n + 1)[rc + k]) >> 1);
            }
        }
        return true;
    case 34: // mean of a 2 by 2 block, a quarter of each line
        for (int32_t n = 0; n < pairs; ++n) {
            uint8_t* u = unit(n);
            if (first) {
                start(u, px(2 * n));
            }
            for (int32_t k = 0; k < colours; ++k) {
                // The sum of two pixels is formed in 32 bits and divided by 4, so one line
                // contributes at most 510 >> 2 = 127 and both lines together at most 254.
                const int32_t q = (px(2 * n)[rc + k] + px(2 * n + 1)[rc + k]) >> 2;
                u[uc + k] = static_cast<uint8_t>((first ? 0 : u[uc + k]) + q);
            }
        }
        return true;
    case 274: // upper Y, lower Y, mean Cb, mean Cr
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* u = unit(x) + uc;
            if (first) {
                start(unit(x), px(x));
                u[0] = Y(x);
            } else {
                // On a negative group the raw line is still the upper one, so the lower Y becomes
                // a copy of the upper Y.
                u[1] = Y(x);
            }
            add(u[2], Cb(x) / 2);
            add(u[3], Cr(x) / 2);
        }
        return true;
    case 289: // left Y, right Y, mean Cb, mean Cr
        for (int32_t n = 0; n < pairs; ++n) {
            const int32_t a = 2 * n;
            uint8_t* u = unit(n) + uc;
            start(unit(n), px(a));
            u[0] = Y(a);
            u[1] = Y(a + 1);
            u[2] = static_cast<uint8_t>((Cb(a) + Cb(a + 1)) / 2);
            u[3] = static_cast<uint8_t>((Cr(a) + Cr(a + 1)) / 2);
        }
        return true;
    case 290: // four Y of a block, mean Cb, mean Cr
        for (int32_t n = 0; n < pairs; ++n) {
            const int32_t a = 2 * n;
            uint8_t* u = unit(n) + uc;
            if (first) {
                start(unit(n), px(a));
            }
            // The first call fills Y slots 0 and 1 and the second fills 2 and 3, while both calls
            // add their share of Cb and Cr to slots 4 and 5.
            u[first ? 0 : 2] = Y(a);
            u[first ? 1 : 3] = Y(a + 1);
            add(u[4], (Cb(a) + Cb(a + 1)) / 4);
            add(u[5], (Cr(a) + Cr(a + 1)) / 4);
        }
        return true;
    case 530: // (upper Y, mean Cb), (lower Y, mean Cr)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* a = unit(2 * x) + uc;
            uint8_t* b = unit(2 * x + 1) + uc;
            if (first) {
                start(unit(2 * x), px(x));
                // Both cells are cleared in the first call although the second cell gets its Y
                // only later, because the Cr share of the upper line is added to it right away.
                start(unit(2 * x + 1), px(x));
                a[0] = Y(x);
            } else {
                b[0] = Y(x);
            }
            add(a[1], Cb(x) / 2);
            add(b[1], Cr(x) / 2);
        }
        return true;
    case 545: // (left Y, mean Cb), (right Y, mean Cr)
        for (int32_t n = 0; n < pairs; ++n) {
            const int32_t i = 2 * n;
            uint8_t* a = unit(2 * n) + uc;
            uint8_t* b = unit(2 * n + 1) + uc;
            start(unit(2 * n), px(i));
            start(unit(2 * n + 1), px(i));
            a[0] = Y(i);
            a[1] = static_cast<uint8_t>((Cb(i) + Cb(i + 1)) / 2);
            b[0] = Y(i + 1);
            b[1] = static_cast<uint8_t>((Cr(i) + Cr(i + 1)) / 2);
        }
        return true;
    case 546: // (upper-left Y, upper-right Y, mean Cb), (lower-left, lower-right, mean Cr)
        for (int32_t n = 0; n < pairs; ++n) {
            const int32_t i = 2 * n;
            uint8_t* a = unit(2 * n) + uc;
            uint8_t* b = unit(2 * n + 1) + uc;
            if (first) {
                start(unit(2 * n), px(i));
                start(unit(2 * n + 1), px(i));
            }
            // Y goes to the cell of its own line, but every line contributes to both chroma bytes:
            // Cb collects in the first cell and Cr in the second.
            uint8_t* y = first ? a : b;
            y[0] = Y(i);
            y[1] = Y(i + 1);
            add(a[2], (Cb(i) + Cb(i + 1)) / 4);
            add(b[2], (Cr(i) + Cr(i + 1)) / 4);
        }
        return true;
    default:
        // read_line turns this into error 20.
        return false;
    }
}

// Widens units of 3 bytes to 4-byte cells and of 5 to 7 bytes to 8-byte
// cells, from the line end backwards; the added bytes take the last byte of
// the initial pixel, as in the margins.
void InImageBuffer::widen() {
    const int32_t bpu = info_.bytes_per_unit;
    const int32_t cell = info_.cell_bytes;
    if (cell == bpu) {
        return;
    }
    // Cells are wider than units, so going forwards would overwrite units not yet moved. Near the
    // line start source and target overlap, which is why memmove is needed: with units of 3 and
    // cells of 4, unit 1 moves from bytes 3..5 to 4..6.
    for (int32_t u = info_.line_units - 1; u >= 0; --u) {
        std::memmove(current_ + u * cell, current_ + u * bpu, static_cast<size_t>(bpu));
        std::memset(current_ + u * cell + bpu, pattern_[7], static_cast<size_t>(cell - bpu));
    }
}

// Only the low tag_bit bits of a tag travel in the code: the line the encoder
// predicts from must hold what the decoder rebuilds.
void InImageBuffer::mask_tags() {
    if (info_.tag_bit == 0) {
        return;
    }
    // A tag_bit of 4 gives the mask 0x0F. Masking a line again changes nothing, so running this
    // for each line of a group does no harm.
    const uint8_t mask = static_cast<uint8_t>((1 << info_.tag_bit) - 1);
    const int32_t at = unit_tag_offset();
    for (int32_t u = 0; u < info_.line_units; ++u) {
        current_[u * info_.cell_bytes + at] &= mask;
    }
}

// ---------------------------------------------------------------------------
// OutImageBuffer

OutImageBuffer::OutImageBuffer(const Info& info, void* user)
    : ImageBuffer(info, info.h_sampling > 1 || info.v_sampling > 1 || info.colour_transform != 0,
                  user) {}

bool OutImageBuffer::write_line(int32_t flag) {
    // A nonzero flag asks for the upper line of a vertical group and 0 for the last or only line.
    // For a group of two the upper call has to come first, since some packings fill the raw line
    // only then.
    if (!unpack(flag)) {
        info_.report(10);
        return false;
    }
    // A colour transform makes this buffer a converting one, so only the raw copy is changed. The
    // current line keeps its Y, Cb and Cr, which the following lines are predicted from.
    if (info_.colour_transform != 0) {
        from_ycbcr(raw_, info_.width);
    }
    const int32_t line = info_.raw_line_bytes;
    const int32_t put = info_.callback_out != nullptr ? info_.callback_out(raw_, line, user_) : -1;
    if (put != line) {
        info_.report(11);
        return false;
    }
    // The unit line is kept until its last raw line is out, because the lower line is unpacked
    // from the same cells. A refused line returns earlier and leaves the lines unswapped.
    if (flag == 0) {
        swap();
    }
    return true;
}

// Unpacks the current line into the raw line: every pixel of a group gets
// the group's unit (packing 0) or its own Y with the group's Cb and Cr.
bool OutImageBuffer::unpack(int32_t flag) {
    const int32_t key = sample_key(info_);
    const int32_t step = info_.raw_pixel_bytes;
    const int32_t cell = info_.cell_bytes;
    const int32_t width = info_.width;
    const int32_t pairs = (width + 1) / 2;
    const int32_t uc = unit_colour_offset();
    const int32_t ut = unit_tag_offset();
    const int32_t rc = raw_colour_offset();
    const int32_t rt = raw_tag_offset();
    const bool tag = info_.tag_bit != 0;
    const bool upper = flag != 0;
    auto px = [&](int32_t i) { return raw_ + i * step; };
    auto unit = [&](int32_t u) { return current_ + u * cell; };
    auto copy = [&](int32_t i, const uint8_t* u) {
        std::memcpy(px(i), u, static_cast<size_t>(step));
    };
    auto set = [&](int32_t i, uint8_t y, uint8_t cb, uint8_t cr, const uint8_t* tag_unit) {
        uint8_t* p = px(i);
        p[rc] = y;
        p[rc + 1] = cb;
        p[rc + 2] = cr;
        // Every pixel of the group receives the one tag that was kept. Where a group spans two
        // cells, the callers pass the first.
        if (tag) {
            p[rt] = tag_unit[ut];
        }
    };

    switch (key) {
    case 17:
    case 273:
    case 529:
        // Without conversion raw_ is the current line, so there is nothing to copy.
        if (converting()) {
            std::memcpy(raw_, current_, static_cast<size_t>(info_.raw_line_bytes));
        }
        return true;
    case 18:
        if (flag != 0) {
            std::memcpy(raw_, current_, static_cast<size_t>(info_.raw_line_bytes));
        }
        return true;
    case 33:
    case 34:
        if (key == 34 && flag == 0) {
            return true;
        }
        // With an odd width the last pair writes one pixel past the line, which lands in the spare
        // pixel of the conversion line: width 5 writes pixels 0..5, and write_line sends only the
        // first five.
        for (int32_t n = 0; n < pairs; ++n) {
            copy(2 * n, unit(n));
            copy(2 * n + 1, unit(n));
        }
        return true;
    case 274:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* u = unit(x);
            set(x, u[uc + (upper ? 0 : 1)], u[uc + 2], u[uc + 3], u);
        }
        return true;
    case 289:
        for (int32_t n = 0; n < pairs; ++n) {
            const uint8_t* u = unit(n);
            set(2 * n, u[uc], u[uc + 2], u[uc + 3], u);
            set(2 * n + 1, u[uc + 1], u[uc + 2], u[uc + 3], u);
        }
        return true;
    case 290:
        for (int32_t n = 0; n < pairs; ++n) {
            const uint8_t* u = unit(n);
            const int32_t y = uc + (upper ? 0 : 2);
            set(2 * n, u[y], u[uc + 4], u[uc + 5], u);
            set(2 * n + 1, u[y + 1], u[uc + 4], u[uc + 5], u);
        }
        return true;
    case 530:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* a = unit(2 * x);
            // The two cells share their chroma: Cb is read from the first and Cr from the second
            // for either line, and only the choice of Y depends on the flag.
            const uint8_t* b = unit(2 * x + 1);
            set(x, (upper ? a : b)[uc], a[uc + 1], b[uc + 1], a);
        }
        return true;
    case 545:
        for (int32_t n = 0; n < pairs; ++n) {
            const uint8_t* a = unit(2 * n);
            const uint8_t* b = unit(2 * n + 1);
            set(2 * n, a[uc], a[uc + 1], b[uc + 1], a);
            set(2 * n + 1, b[uc], a[uc + 1], b[uc + 1], a);
        }
        return true;
    case 546:
        for (int32_t n = 0; n < pairs; ++n) {
            const uint8_t* a = unit(2 * n);
            const uint8_t* b = unit(2 * n + 1);
            const uint8_t* y = upper ? a : b;
            set(2 * n, y[uc], a[uc + 2], b[uc + 2], a);
            set(2 * n + 1, y[uc + 1], a[uc + 2], b[uc + 2], a);
        }
        return true;
    default:
        return false;
    }
}

void OutImageBuffer::from_ycbcr(uint8_t* pixels, int32_t count) const {
    const int32_t step = info_.raw_pixel_bytes;
    uint8_t* p = pixels + raw_colour_offset();
    for (int32_t i = 0; i < count; ++i, p += step) {
        const int32_t y = p[0];
        const int32_t cb = as_signed(p[1]);
        const int32_t cr = as_signed(p[2]);
        // Clamping is needed because rounded values can leave the byte range. Red 255, 0, 0 is
        // stored as Y 76, Cb -43, Cr 127 and comes back as 254, 0, 0: green and blue work out to
        // exactly 0, while Y 255 with Cr 127 would give 433 for red.
        const uint8_t r = clamp_byte(y + ((5743 * cr + 2047) >> 12));
        const uint8_t g = clamp_byte(y + ((2047 - 1410 * cb - 2925 * cr) >> 12));
        const uint8_t b = clamp_byte(y + ((7258 * cb + 2047) >> 12));
        p[0] = info_.colour_transform == 1 ? r : b;
        p[1] = g;
        p[2] = info_.colour_transform == 1 ? b : r;
    }
}

// ---------------------------------------------------------------------------
// Code buffers

CodeBuffer::CodeBuffer(const Info& info, void* user)
    : Buffer(info, info.code_buffer_bytes + 4, user), callback_(nullptr), start_(nullptr),
      position_(nullptr), end_(nullptr), byte_count_(0), passed_(0), failed_(false) {
    // Four bytes stay free in front of start_. If the allocation failed, all three pointers remain
    // null, and the reading and writing methods test start_ for that.
    if (memory_ != nullptr) {
        start_ = memory_ + 4;
        end_ = start_ + info_.code_buffer_bytes;
        position_ = start_;
    }
}

void CodeBuffer::set_callback(Callback callback, void* user) {
    callback_ = callback;
    user_ = user;
}

InCodeBuffer::InCodeBuffer(const Info& info, void* user) : CodeBuffer(info, user) {
    callback_ = info.callback_in;
    restart();
}

void InCodeBuffer::restart() {
    end_ = start_ != nullptr ? start_ + info_.code_buffer_bytes : nullptr;
    // An empty buffer is marked by position_ equal to end_, so the first byte asked for triggers a
    // refill. Bytes still buffered from earlier input are dropped.
    position_ = end_;
    bits_ = 0;
    held_ = 0;
    fill_ = 0;
    fill_code_ = 0;
    ended_ = false;
    delivered_ = 0;
    real_taken_ = 0;
    byte_count_ = 0;
    passed_ = 0;
    failed_ = false;
}

// The next byte of the code, refilling the buffer through the callback; -1
// once the callback has delivered nothing (or broken its contract).
int32_t InCodeBuffer::next_byte() {
    if (position_ == end_) {
        const int32_t room = info_.code_buffer_bytes;
        if (ended_ || start_ == nullptr) {
            return -1;
        }
        const int32_t got = callback_ != nullptr ? callback_(start_, room, user_) : 0;
        // A count larger than the room offered is treated as the end of the input, since the
        // buffer cannot be relied on then. The end is remembered, so the callback is not asked
        // again until restart.
        if (got <= 0 || got > room) {
            ended_ = true;
            return -1;
        }
        position_ = start_;
        end_ = start_ + got;
        delivered_ += got;
        passed_ += got;
    }
    return *position_++;
}

// Appends the next two bytes of the code to the bit word; bytes beyond the
// end read as 0xFF. Returns the big-endian pair, or -1 when the code had
// already ended.
int32_t InCodeBuffer::read_2Bytes() {
    byte_count_ += 2;
    const int32_t high = next_byte();
    const int32_t low = high < 0 ? -1 : next_byte();
    // If only 0xAB is left, the pair becomes 0xABFF with 8 real bits and the code 182 is noted; if
    // nothing is left, it is 181. The first shortage decides the code, and nothing is reported
    // until skip really uses the fill.
    const int32_t real = high < 0 ? 0 : (low < 0 ? 8 : 16);
    if (real < 16 && fill_code_ == 0) {
        fill_code_ = high < 0 ? 181 : 182;
    }
    const uint32_t pair = (uint32_t(high < 0 ? 0xFF : high) << 8) | uint32_t(low < 0 ? 0xFF : low);
    bits_ = (bits_ << 16) | pair;
    // Once fill has come in, everything after it is fill too.
    fill_ += fill_ == 0 ? 16 - real : 16;
    held_ += 16;
    real_taken_ += real / 8;
    return high < 0 ? -1 : static_cast<int32_t>(pair);
}

uint32_t InCodeBuffer::peek(int32_t n) {
    // Looking ahead past the end is allowed and shows one bits. Stale bits above held_ are masked
    // off, and n must stay below 32 for the mask to be defined.
    while (held_ < n) {
        read_2Bytes();
    }
    return static_cast<uint32_t>(bits_ >> (held_ - n)) & ((1u << n) - 1);
}

bool InCodeBuffer::skip(int32_t n) {
    peek(n);
    const int32_t real = held_ - fill_;
    held_ -= n;
    // Fill lies below the real bits, so the code is overrun only when n exceeds the real ones.
    // With 16 bits held, 8 of them fill, skipping 10 leaves 6 bits, all fill, and fails. The error
    // is reported once, but later skips keep returning false.
    if (n > real) {
        fill_ = held_; // nothing of the code is held now
        if (!failed_) {
            failed_ = true;
            info_.report(fill_code_ != 0 ? fill_code_ : 181);
        }
        return false;
    }
    return !failed_;
}

uint32_t InCodeBuffer::read(int32_t n) {
    if (n == 0) {
        return 0;
    }
    const uint32_t v = peek(n);
    // The value is returned even when the skip fails, and may then contain fill bits; the failure
    // shows in failed_.
    skip(n);
    return v;
}

void InCodeBuffer::skip_to_byte() {
    // Bytes enter whole, so the bits above the last byte boundary are the
    // rest of the byte being read.
    if (held_ % 8 != 0) {
        skip(held_ % 8);
    }
}

int64_t InCodeBuffer::consumed() const {
    // A byte that is partly read counts as consumed: after two bytes are taken in and 5 bits read,
    // 11 bits are held, 11 / 8 is 1, and one byte is consumed.
    return real_taken_ - (held_ - fill_) / 8;
}

int64_t InCodeBuffer::read_ahead() const {
    // This counts bytes the callback has delivered but decoding has not reached, whether they sit
    // in the bit word or in the buffer.
    return std::max<int64_t>(0, delivered_ - consumed());
}

int32_t InCodeBuffer::drain(uint8_t* out) {
    int32_t n = 0;
    const int32_t real = held_ - fill_;
    // The rest of a partly read byte lies above the whole bytes and is dropped. With 19 real bits
    // and no fill, 3 are skipped and the two bytes are taken at shifts 8 and 0. The output needs
    // room for these bytes plus everything left in the buffer.
    const int32_t partial = real % 8;
    for (int32_t j = 0; j < real / 8; ++j) {
        out[n++] = static_cast<uint8_t>(bits_ >> (held_ - partial - 8 * (j + 1)));
    }
    while (position_ != end_) {
        out[n++] = *position_++;
        // Bytes from the bit word were counted when they were taken in, but these were not.
        // Counting them here makes consumed equal to the bytes delivered and read_ahead 0.
        ++real_taken_;
    }
    held_ = 0;
    fill_ = 0;
    return n;
}

OutCodeBuffer::OutCodeBuffer(const Info& info, void* user) : CodeBuffer(info, user) {
    callback_ = info.callback_out;
    restart();
}

void OutCodeBuffer::restart() {
    // Pending bits and buffered bytes are discarded, not written; flush_buffer has to run first if
    // they are wanted.
    position_ = start_;
    word_ = 0;
    pending_ = 0;
    bit_count_ = 0;
    byte_count_ = 0;
    passed_ = 0;
    failed_ = false;
}

void OutCodeBuffer::hand_over(int32_t count, int32_t error_code) {
    const int32_t put = callback_ != nullptr ? callback_(start_, count, user_) : -1;
    // The count includes refused bytes, and the position is reset either way, so further writing
    // stays inside the buffer even after a failure.
    passed_ += count;
    if (put != count) {
        // The bytes are lost and the code is broken; the caller must stop.
        failed_ = true;
        info_.report(error_code);
    }
    position_ = start_;
}

void OutCodeBuffer::emit(uint8_t value) {
    *position_++ = value;
    ++byte_count_;
    // Handing over as soon as the buffer is full leaves room for at least one byte at the next
    // call.
    if (position_ == end_) {
        hand_over(info_.code_buffer_bytes, 180);
    }
}

void OutCodeBuffer::put_bits_word(int32_t n, uint32_t value) {
    if (start_ == nullptr || n <= 0) {
        return;
    }
    // A shift by 32 is undefined for a 32-bit value, so a full word bypasses the mask. Fewer than
    // 32 bits are pending between calls, so with n up to 32 the word needs at most 63 bits. With
    // 30 pending and 8 added, the oldest 32 go out, high byte first, and 6 stay.
    const uint32_t v = n >= 32 ? value : value & ((1u << n) - 1);
    word_ = (word_ << n) | v;
    pending_ += n;
    bit_count_ += n;
    while (pending_ >= 32) {
        const uint32_t w = static_cast<uint32_t>(word_ >> (pending_ - 32));
        pending_ -= 32;
        word_ &= (uint64_t(1) << pending_) - 1;
        emit(static_cast<uint8_t>(w >> 24));
        emit(static_cast<uint8_t>(w >> 16));
        emit(static_cast<uint8_t>(w >> 8));
        emit(static_cast<uint8_t>(w));
    }
}

void OutCodeBuffer::pad_to_byte() {
    // 13 pending bits need 3 more, and 16 need none because of the outer remainder. Padding with
    // ones matches the 0xFF that the reader supplies past the end.
    const int32_t fill = (8 - pending_ % 8) % 8;
    if (fill != 0) {
        put_bits(fill, 0xFF);
    }
}

int32_t OutCodeBuffer::flush_buffer() {
    if (start_ == nullptr) {
        return -1;
    }
    pad_to_byte();
    while (pending_ >= 8) {
        pending_ -= 8;
        emit(static_cast<uint8_t>(word_ >> pending_));
    }
    word_ = 0;
    // The flag is cleared for a moment to tell whether this last hand-over was refused, then
    // merged with the earlier state. The return value speaks only for the last hand-over; an
    // earlier failure remains visible in failed_.
    const bool before = failed_;
    failed_ = false;
    // The callback is called even when no bytes are left, and must then return 0 to count as
    // successful.
    hand_over(static_cast<int32_t>(position_ - start_), 171);
    const bool refused = failed_;
    failed_ = before || refused;
    return refused ? -1 : static_cast<int32_t>(byte_count_);
}

} // namespace ovra
