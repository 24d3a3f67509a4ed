// The Disc40 step of the KT40 encoder stage ("KT40-Disc40") and its DS40
// pre-filter. DS40 holds the lines of a block of E lines back in a ring of
// line copies, filters the block in pieces of E columns (flattening each to
// its average, or merging the isolated dots of each into one common value)
// and hands the block's lines in order to the line callback, which codes
// them with the element line encoder.
#include <cstring>

#include "ES_KT40Encoder.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_EL_DS40";
constexpr int32_t kLineExpansion = 174;

// How a pixel class lays out its pixels: the filtered channels and the tag
// byte (with its test) that is never changed.
struct ClassLayout {
    int32_t bytes;
    int32_t first;    // first filtered channel
    int32_t channels; // filtered channels
    int32_t tagByte;  // -1 without a tag byte
    bool tagBits;     // the tag is bits 0-1 of the tag byte (1 = tagged), else the level 255
};

bool LayoutOf(int32_t pixelClass, ClassLayout* out) {
    switch (pixelClass) {
    case ES_DS40_CLASS_ONE_BYTE:
        *out = {1, 0, 1, -1, false};
        return true;
    case ES_DS40_CLASS_FOUR:
        *out = {4, 0, 4, -1, false};
        return true;
    case ES_DS40_CLASS_TAG_BITS:
        *out = {4, 1, 3, 0, true};
        return true;
    case ES_DS40_CLASS_TAG_FIRST:
        *out = {4, 1, 3, 0, false};
        return true;
    case ES_DS40_CLASS_TAG_LAST:
        *out = {4, 0, 3, 3, false};
        return true;
    default:
        return false;
    }
}

bool Tagged(const ClassLayout& l, const uint8_t* p) {
    return l.tagBits ? (p[l.tagByte] & 3) == 1 : p[l.tagByte] == 255;
}

uint8_t RoundedMean(int32_t sum, int32_t n) {
    return uint8_t((sum + n / 2) / n);
}

// Each piece of E columns and c lines (lines[1..c]) becomes its average,
// channel by channel; with `onlyTagged` only the tagged pixels count and
// change.
void Flatten(int32_t width, int32_t e, int32_t c, uint8_t* const* lines, const ClassLayout& l,
             bool onlyTagged) {
    for (int32_t x0 = 0; x0 < width; x0 += e) {
        const int32_t pw = width - x0 < e ? width - x0 : e;
        for (int32_t ch = l.first; ch < l.first + l.channels; ++ch) {
            int32_t sum = 0, n = 0;
            for (int32_t r = 1; r <= c; ++r) {
                for (int32_t x = x0; x < x0 + pw; ++x) {
                    const uint8_t* p = lines[r] + x * l.bytes;
                    if (!onlyTagged || Tagged(l, p)) {
                        sum += p[ch];
                        ++n;
                    }
                }
            }
            if (n == 0) {
                continue;
            }
            const uint8_t mean = RoundedMean(sum, n);
            for (int32_t r = 1; r <= c; ++r) {
                for (int32_t x = x0; x < x0 + pw; ++x) {
                    uint8_t* p = lines[r] + x * l.bytes;
                    if (!onlyTagged || Tagged(l, p)) {
                        p[ch] = mean;
                    }
                }
            }
        }
    }
}

// One piece of pw columns from x0 with its neighbours: (c + 2) rows of
// (pw + 2) pixels, the side columns real or mirrored.
struct Window {
    static constexpr int32_t kSide = ES_KT40_MAX_BLOCK + 2;
    uint8_t px[kSide][kSide][4];
};

bool Differs(const ClassLayout& l, const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a + l.first, b + l.first, size_t(l.channels)) != 0;
}

void MergePiece(int32_t x0, int32_t pw, int32_t c, uint8_t* const* lines, const ClassLayout& l,
                bool mirrored) {
    Window w;
    for (int32_t r = 0; r < c + 2; ++r) {
        for (int32_t j = 0; j < pw + 2; ++j) {
            int32_t col = j - 1;
            if (mirrored && j == 0) {
                col = pw > 1 ? 1 : 0; // the piece's second column
            } else if (mirrored && j == pw + 1) {
                col = pw > 1 ? pw - 2 : 0; // its second-to-last column
            }
            std::memcpy(w.px[r][j], lines[r] + (x0 + col) * l.bytes, size_t(l.bytes));
        }
    }
    int32_t isolated[ES_KT40_MAX_BLOCK * ES_KT40_MAX_BLOCK][2];
    int32_t n = 0;
    for (int32_t r = 1; r <= c; ++r) {
        for (int32_t j = 1; j <= pw; ++j) {
            bool alone = true;
            for (int32_t dr = -1; dr <= 1 && alone; ++dr) {
                for (int32_t dj = -1; dj <= 1 && alone; ++dj) {
                    if ((dr != 0 || dj != 0) && !Differs(l, w.px[r][j], w.px[r + dr][j + dj])) {
                        alone = false;
                    }
                }
            }
            if (alone) {
                isolated[n][0] = r;
                isolated[n][1] = j;
                ++n;
            }
        }
    }
    if (n < 2) {
        return;
    }
    for (int32_t ch = l.first; ch < l.first + l.channels; ++ch) {
        int32_t sum = 0;
        for (int32_t i = 0; i < n; ++i) {
            sum += w.px[isolated[i][0]][isolated[i][1]][ch];
        }
        const uint8_t mean = RoundedMean(sum, n);
        for (int32_t i = 0; i < n; ++i) {
            lines[isolated[i][0]][(x0 + isolated[i][1] - 1) * l.bytes + ch] = mean;
        }
    }
}

// The first piece (when E is below the width) and the last one (the last E
// columns, the remainder of the width, or the whole line) see mirrored side
// neighbours; the pieces between them see the real ones, left to right.
void Merge(int32_t width, int32_t e, int32_t c, uint8_t* const* lines, const ClassLayout& l) {
    if (e >= width) {
        MergePiece(0, width, c, lines, l, true);
        return;
    }
    const int32_t lastWidth = width % e != 0 ? width % e : e;
    const int32_t lastStart = width - lastWidth;
    MergePiece(0, e, c, lines, l, true);
    for (int32_t x0 = e; x0 < lastStart; x0 += e) {
        MergePiece(x0, e, c, lines, l, false);
    }
    MergePiece(lastStart, lastWidth, c, lines, l, true);
}

ES_KT40Encoder* Encoder(void* argument) {
    return static_cast<ES_KT40Encoder*>(argument);
}

int32_t BlockLines(int32_t e) {
    return e < 1 ? 1 : e > ES_KT40_MAX_BLOCK ? ES_KT40_MAX_BLOCK : e;
}

} // namespace

int32_t ES_DS40Filter_BytesPerPixel(int32_t pixelClass) {
    ClassLayout l;
    return LayoutOf(pixelClass, &l) ? l.bytes : 0;
}

void ES_DS40Filter_FilterBlock(int32_t width, int32_t e, int32_t c, uint8_t* const* lines,
                               int32_t pixelClass, int32_t mode) {
    ClassLayout l;
    if ((e == 1 && c == 1) || e < 1 || e > ES_KT40_MAX_BLOCK || c < 1 || c > ES_KT40_MAX_BLOCK ||
        width < 1 || !LayoutOf(pixelClass, &l)) {
        return;
    }
    switch (mode) {
    case 0:
        Flatten(width, e, c, lines, l, l.tagByte >= 0);
        break;
    case 1:
        Merge(width, e, c, lines, l);
        break;
    case 2:
        Flatten(width, e, c, lines, l, false);
        break;
    default:
        break;
    }
}

void ES_DS40Filter_SetCallback(ES_DS40Filter* f, ES_DS40Callback callback, void* argument) {
    f->callback = callback;
    f->argument = argument;
}

void ES_DS40Filter_PutLine(ES_DS40Filter* f, const uint8_t* row) {
    const int32_t b = f->lineCounter;
    const int32_t h = f->height;
    const int32_t e = f->blockLines;
    const auto slot = [&](int32_t k) { return f->ring + size_t(k % (e + 2)) * f->rowBytes; };
    if (b < h && row != nullptr) {
        std::memcpy(slot(b), row, size_t(f->rowBytes));
    }
    if (b > h) {
        return;
    }
    if ((b > 0 && b % e == 0) || b == h) {
        const int32_t c = (b - 1) % e + 1;
        uint8_t* lines[ES_KT40_MAX_BLOCK + 2];
        for (int32_t i = 0; i < c; ++i) {
            lines[1 + i] = slot(b - c + i);
        }
        if (e < b) {
            lines[0] = slot(b - c - 1);
        } else {
            lines[0] = h > 1 && c > 1 ? slot(b - c + 1) : slot(b - c);
        }
        if (b < h) {
            lines[c + 1] = slot(b);
        } else if (h > 1) {
            lines[c + 1] = c > 1 ? slot(b - 2) : lines[0];
        } else {
            lines[c + 1] = slot(b - c);
        }
        ES_DS40Filter_FilterBlock(f->width, f->blockSize, c, lines, f->pixelClass, f->mode);
        for (int32_t i = 0; i < c; ++i) {
            f->callback(lines[1 + i], f->argument);
        }
    }
    f->lineCounter = b + 1;
    if (b + 1 == h) {
        ES_DS40Filter_PutLine(f, nullptr);
    }
}

int ES_KT40Encode_Disc40_Setup(ES_KT40Encoder* enc, int32_t width, int32_t height, int32_t e,
                               int32_t pixelClass, int32_t d) {
    ES_DS40Filter& f = enc->ds40;
    f = ES_DS40Filter{};
    f.width = width;
    f.height = height;
    f.blockSize = e;
    f.pixelClass = pixelClass;
    f.mode = d;
    f.rowBytes = width * ES_DS40Filter_BytesPerPixel(pixelClass);
    f.blockLines = BlockLines(e);
    if (f.rowBytes <= 0) {
        return -1;
    }
    f.ring = static_cast<uint8_t*>(
        SYS_OutputAlloc(enc->pool, size_t(f.rowBytes) * size_t(f.blockLines + 2)));
    if (f.ring == nullptr) {
        return -1;
    }
    f.lineCounter = 0;
    ES_DS40Filter_SetCallback(&f, ES_KT40Encode_Disc40_CodeLine, enc);
    return 0;
}

int ES_KT40Encode_Disc40_Release(ES_KT40Encoder* enc) {
    if (enc->ds40.ring != nullptr) {
        SYS_OutputFree(enc->pool, enc->ds40.ring);
        enc->ds40.ring = nullptr;
    }
    return 0;
}

void ES_KT40Encode_Disc40_CodeLine(uint8_t* row, void* argument) {
    ES_KT40Encoder* e = Encoder(argument);
    if (!ES_KT40Encoder_BeginLine(e)) {
        e->stepFailed = 1; // the page's code would miss a line
        return;
    }
    const int32_t start = e->coder.blockPos;
    e->lineEncoder(&e->coder, row);
    ES_KT40Encoder_AccountLine(e, start, true);
    e->lineRing[(e->coder.lineNumber - 1) % e->ds40.blockLines] = e->lineBytes;
}

int32_t ES_KT40Encode_Disc40_Step(ES_KT40Encoder* e, ES_Line* line) {
    ES_Line* copy = ES_BandStore_GetLine(e->store);
    if (copy == nullptr) {
        return -1;
    }
    ES_CopyLine(line, copy, e->coder.workBytes);
    e->kept = copy;
    if (ES_KT40Encode_ExpandLine(e, copy) != 0) {
        ES_KT40Encoder_Fatal(e, kModule, kLineExpansion);
        return 0; // the line is not coded: the page ends short
    }
    const int32_t n = e->ds40.blockLines;
    e->lineBytes = 0;
    std::memset(e->lineRing, 0, sizeof(e->lineRing[0]) * size_t(n));
    ES_DS40Filter_PutLine(&e->ds40, copy->pixels);
    for (int32_t i = 0; i < n; ++i) {
        if (e->lineRing[i] > e->lineBytes) {
            e->lineBytes = e->lineRing[i];
        }
        if (e->lineRing[i] > e->lineTarget) {
            e->lineOver = 1;
        }
    }
    return e->lineOver;
}
