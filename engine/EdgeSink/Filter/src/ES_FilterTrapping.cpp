// The trapping filter (see ES_Filters.h).
//
// Pixels are 32-bit words of three colour bytes c0, c1, c2 and a tag byte
// (first or last by the format's extra-byte position); a colour is
// c0 * 65536 + c1 * 256 + c2. Lines go through two windows of four lines
// (what came in, and what goes out), line 0 the oldest. Once two lines are in,
// every new line makes window line 2 the processed line y: where its colour
// meets a neighbour (left, or above) the two trap colours X (this side) and
// Y (the neighbour's side) are written into the output window, up to two
// pixels on each side, and at corners spread diagonally; line y+1 is the
// only line below y in the window. A line leaves three lines after it came in.
#include <cstring>

#include "ES_FilterSupport.h"
#include "ES_Filters.h"
#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = "EdgeSink/Filter/src/ES_FilterTrapping";
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr uint8_t kImageTag = 255; // the tag byte of image pixels
constexpr int32_t kLines = 4;
constexpr uint8_t kFactors[16] = {88, 88, 88, 89, 89, 89, 90, 90, 91, 92, 93, 94, 95, 96, 97, 98};

struct Rgb {
    uint8_t c[3];
};

struct ES_FilterTrapping {
    ES_FilterStage stage;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    int32_t parameter;
    uint8_t threshold[3];
    int32_t inputKind;
    int32_t started; // StartPage came
    int32_t passThrough;
    int32_t working; // windows allocated for the page
    ES_PixelFormat format;
    int32_t width;
    int32_t height;
    int32_t tagFirst;
    uint32_t* in[kLines];
    uint32_t* out[kLines];
    uint32_t* memory; // both windows
    int32_t received;
    int32_t y;
    int32_t tagRun;
    Rgb X;
    Rgb Y;
    ES_Line* queue[kLines]; // line input: the lines in the window, oldest first
};

ES_FilterTrapping* Self(ES_Stage* s) {
    return reinterpret_cast<ES_FilterTrapping*>(s);
}

// --- pixels ------------------------------------------------------------------------

inline uint32_t ColourOf(const ES_FilterTrapping* f, uint32_t p) {
    // Memory order tag, c0, c1, c2 (tag first) or c0, c1, c2, tag; little-endian words.
    if (f->tagFirst) {
        return ((p >> 8) & 0xFF) << 16 | ((p >> 16) & 0xFF) << 8 | (p >> 24);
    }
    return (p & 0xFF) << 16 | ((p >> 8) & 0xFF) << 8 | ((p >> 16) & 0xFF);
}

inline uint8_t TagOf(const ES_FilterTrapping* f, uint32_t p) {
    return uint8_t(f->tagFirst ? p : p >> 24);
}

inline uint32_t Make(const ES_FilterTrapping* f, uint8_t tag, const Rgb& c) {
    if (f->tagFirst) {
        return uint32_t(tag) | uint32_t(c.c[0]) << 8 | uint32_t(c.c[1]) << 16 |
               uint32_t(c.c[2]) << 24;
    }
    return uint32_t(c.c[0]) | uint32_t(c.c[1]) << 8 | uint32_t(c.c[2]) << 16 | uint32_t(tag) << 24;
}

inline uint8_t Channel(uint32_t colour, int32_t k) {
    return uint8_t(colour >> (16 - 8 * k));
}

inline bool Grey(uint32_t c) {
    return Channel(c, 0) == Channel(c, 1) && Channel(c, 1) == Channel(c, 2);
}

// --- trap colours --------------------------------------------------------------------

// Black beside `other`: the colours of the black side and of the other side;
// false when they do not trap.
bool BlackRule(const ES_FilterTrapping* f, uint32_t other, Rgb* black, Rgb* side) {
    if (Grey(other)) {
        return false;
    }
    bool allBelow = true;
    bool dark = true;
    for (int32_t k = 0; k < 3; ++k) {
        allBelow = allBelow && Channel(other, k) <= f->threshold[k];
        dark = dark && Channel(other, k) <= 128;
    }
    if (allBelow && dark) {
        return false;
    }
    for (int32_t k = 0; k < 3; ++k) {
        const uint8_t v = Channel(other, k);
        if (allBelow) {
            black->c[k] = 0;
            side->c[k] = uint8_t(v >= 26 ? v - 26 : v);
        } else {
            black->c[k] = v > f->threshold[k] ? 13 : 0;
            side->c[k] = uint8_t(v >= 13 ? v - 13 : v);
        }
    }
    return true;
}

// A grey of level g beside `other` (not grey).
bool GreyRule(uint32_t g, uint32_t other, Rgb* grey, Rgb* side) {
    const int32_t o0 = Channel(other, 0), o1 = Channel(other, 1), o2 = Channel(other, 2);
    auto near = [](int32_t a, int32_t b) { return (a > b ? a - b : b - a) < 16; };
    if (near(o0, o1) && near(o1, o2) && near(o0, o2)) {
        return false;
    }
    const int32_t level = Channel(g, 0);
    for (int32_t k = 0; k < 3; ++k) {
        const uint8_t v = Channel(other, k);
        grey->c[k] = uint8_t(v == 255 ? level : level * 95 / 100);
        side->c[k] = uint8_t(v < 13 ? 13 : v - 13);
    }
    return true;
}

// The trap colours X (cur's side) and Y (n's side) of an edge; false for no trap.
bool TrapColours(ES_FilterTrapping* f, uint32_t cur, uint32_t n) {
    if (cur == kBlack) {
        return BlackRule(f, n, &f->X, &f->Y);
    }
    if (n == kBlack) {
        return BlackRule(f, cur, &f->Y, &f->X);
    }
    if (Grey(cur)) {
        return GreyRule(cur, n, &f->X, &f->Y);
    }
    if (Grey(n)) {
        return GreyRule(n, cur, &f->Y, &f->X);
    }
    bool curAbove = false, nAbove = false;
    for (int32_t k = 0; k < 3; ++k) {
        const bool a = Channel(cur, k) > f->threshold[k];
        const bool b = Channel(n, k) > f->threshold[k];
        if (!a && !b) {
            return false;
        }
        curAbove = curAbove || a;
        nAbove = nAbove || b;
    }
    if (!curAbove || !nAbove) {
        return false;
    }
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t a = Channel(cur, k), b = Channel(n, k);
        const bool aAbove = a > f->threshold[k], bAbove = b > f->threshold[k];
        f->X.c[k] = uint8_t(aAbove && !bAbove ? a * kFactors[b / 16] / 100 : a);
        f->Y.c[k] = uint8_t(bAbove && !aAbove ? b * kFactors[a / 16] / 100 : b);
    }
    return true;
}

// --- applying an edge ------------------------------------------------------------------

// Window line of page line `line` (y - 2 .. y + 1).
inline int32_t Row(const ES_FilterTrapping* f, int32_t line) {
    return line - f->y + 2;
}

inline uint32_t InColour(const ES_FilterTrapping* f, int32_t line, int32_t x) {
    return ColourOf(f, f->in[Row(f, line)][x]);
}

// Gives pixel x of page line `line` the colour c, keeping its tag byte.
inline void Paint(ES_FilterTrapping* f, int32_t line, int32_t x, const Rgb& c) {
    uint32_t& p = f->out[Row(f, line)][x];
    p = Make(f, TagOf(f, p), c);
}

// Paints the pixels (line, x) of `points` in order while their colour is `want`.
struct Point {
    int32_t line, x;
};
void PaintWhile(ES_FilterTrapping* f, const Point* points, int32_t n, uint32_t want, const Rgb& c) {
    for (int32_t i = 0; i < n; ++i) {
        if (InColour(f, points[i].line, points[i].x) != want) {
            return;
        }
        Paint(f, points[i].line, points[i].x, c);
    }
}

bool HasLineBelow(const ES_FilterTrapping* f) {
    return f->y + 1 < f->height;
}

void Spread(ES_FilterTrapping* f, int32_t kind, int32_t x, uint32_t cur, uint32_t n) {
    const int32_t y = f->y;
    const int32_t w = f->width;
    const bool above = y >= 1;
    const bool twoAbove = y >= 2;
    switch (kind) {
    case 0: // up-left
        if (above) {
            for (int32_t line = y - 1; line >= (twoAbove ? y - 2 : y - 1); --line) {
                const Point p[2] = {{line, x - 1}, {line, x - 2}};
                PaintWhile(f, p, x >= 2 ? 2 : 1, n, f->Y);
            }
        }
        break;
    case 1: { // up
        if (above) {
            const Point p[2] = {{y - 1, x}, {y - 2, x}};
            PaintWhile(f, p, twoAbove ? 2 : 1, n, f->Y);
        }
        break;
    }
    case 2: // up-right
        if (above) {
            for (int32_t line = y - 1; line >= (twoAbove ? y - 2 : y - 1); --line) {
                const Point p[2] = {{line, x}, {line, x + 1}};
                PaintWhile(f, p, x + 2 <= w - 1 ? 2 : 1, cur, f->X);
            }
        }
        break;
    case 3: // down-left
        if (HasLineBelow(f)) {
            for (int32_t px = x - 1; px >= (x >= 2 ? x - 2 : x - 1); --px) {
                if (InColour(f, y + 1, px) == n) {
                    Paint(f, y + 1, px, f->Y);
                }
            }
        }
        break;
    default: // down-right
        if (HasLineBelow(f)) {
            for (int32_t px = x; px <= (x + 2 <= w - 1 ? x + 1 : x); ++px) {
                if (InColour(f, y + 1, px) == cur) {
                    Paint(f, y + 1, px, f->X);
                }
            }
        }
        break;
    }
}

enum { kUpLeft, kUp, kUpRight, kDownLeft, kDownRight };

// The corner of a horizontal edge at x: 0 for none, else the case 1..8.
int32_t CornerCase(const ES_FilterTrapping* f, int32_t x, uint32_t cur, uint32_t n) {
    const int32_t y = f->y;
    const bool first = y == 0;
    const bool last = !HasLineBelow(f);
    if (first && last) {
        return 0;
    }
    if (first) {
        const uint32_t DL = InColour(f, y + 1, x - 1), D = InColour(f, y + 1, x);
        return DL != D ? 0 : cur == DL ? 4 : 2;
    }
    const uint32_t UL = InColour(f, y - 1, x - 1), U = InColour(f, y - 1, x);
    if (last) {
        return UL != U ? 0 : cur == UL ? 3 : 1;
    }
    const uint32_t DL = InColour(f, y + 1, x - 1), D = InColour(f, y + 1, x);
    if (UL == n) {
        if (UL == DL) {
            return cur == U ? (cur != D ? 2 : 0) : (cur != D ? 5 : 1);
        }
        return cur == U ? (cur == D ? 4 : 0) : (cur != D ? 1 : 7);
    }
    if (n == DL) {
        return cur == U ? (cur != D ? 8 : 3) : (cur != D ? 2 : 0);
    }
    return cur == U ? (cur != D ? 3 : 6) : (cur == D ? 4 : 0);
}

bool TryHorizontal(ES_FilterTrapping* f, int32_t x, uint32_t cur, uint32_t n) {
    if (!TrapColours(f, cur, n)) {
        return false;
    }
    const int32_t y = f->y;
    const Point right[2] = {{y, x}, {y, x + 1}};
    PaintWhile(f, right, x + 1 < f->width ? 2 : 1, cur, f->X);
    const Point left[2] = {{y, x - 1}, {y, x - 2}};
    PaintWhile(f, left, x >= 2 ? 2 : 1, n, f->Y);
    if (f->tagRun) {
        return true;
    }
    static constexpr int32_t kSpreads[9][4] = {
        {},
        {kUpLeft, kUp, -1},
        {kDownLeft, -1},
        {kUpRight, -1},
        {kDownRight, -1},
        {kUpLeft, kUp, kDownLeft, -1},
        {kUpRight, kDownRight, -1},
        {kUpLeft, kUp, kDownRight, -1},
        {kUpRight, kDownLeft, -1},
    };
    const int32_t c = CornerCase(f, x, cur, n);
    for (int32_t i = 0; c != 0 && i < 4 && kSpreads[c][i] >= 0; ++i) {
        Spread(f, kSpreads[c][i], x, cur, n);
    }
    return true;
}

bool TryVertical(ES_FilterTrapping* f, int32_t x, uint32_t cur, uint32_t n) {
    if (!TrapColours(f, cur, n)) {
        return false;
    }
    const int32_t y = f->y;
    const Point down[2] = {{y, x}, {y + 1, x}};
    PaintWhile(f, down, HasLineBelow(f) ? 2 : 1, cur, f->X);
    const Point up[2] = {{y - 1, x}, {y - 2, x}};
    PaintWhile(f, up, y >= 2 ? 2 : 1, n, f->Y);
    return true;
}

// One step of the scan of line y at x; the pixels to advance.
int32_t Step(ES_FilterTrapping* f, int32_t x) {
    const int32_t w = f->width;
    const int32_t y = f->y;
    const uint32_t* line = f->in[2];
    const uint32_t* lineAbove = f->in[1];
    const uint32_t cur = ColourOf(f, line[x]);
    const uint8_t tag = TagOf(f, line[x]);
    const bool hasLeft = x > 0;
    const bool hasUp = y > 0;
    const uint32_t left = hasLeft ? ColourOf(f, line[x - 1]) : 0;
    const uint32_t up = hasUp ? ColourOf(f, lineAbove[x]) : 0;
    if (tag == kImageTag) {
        bool trapped = false;
        if (!f->tagRun) {
            f->tagRun = 1;
            if (hasLeft && cur != left && cur != kWhite && left != kWhite) {
                trapped = TryHorizontal(f, x, cur, left);
            }
        }
        if (hasUp && TagOf(f, lineAbove[x]) == kImageTag) {
            f->tagRun = 0;
            int32_t k = 1;
            while (x + k < w && TagOf(f, line[x + k]) == kImageTag &&
                   TagOf(f, lineAbove[x + k]) == kImageTag) {
                ++k;
            }
            return k;
        }
        if (!trapped && hasUp && cur != up && cur != kWhite && up != kWhite) {
            TryVertical(f, x, cur, up);
        }
        return 1;
    }
    f->tagRun = 0;
    if (cur == kWhite) {
        // Over the white run, up to a pixel that is not white or is white
        // with the image tag.
        for (int32_t k = x + 1; k < w; ++k) {
            if (ColourOf(f, line[k]) != kWhite) {
                return k - x;
            }
            if (TagOf(f, line[k]) == kImageTag) {
                f->tagRun = 1;
                return k - x;
            }
        }
        return w - x;
    }
    if (!hasLeft) {
        if (hasUp && cur != up && up != kWhite) {
            TryVertical(f, x, cur, up);
        }
    } else if (!hasUp) {
        if (cur != left && left != kWhite) {
            TryHorizontal(f, x, cur, left);
        }
    } else {
        const bool trapped = cur != left && left != kWhite && TryHorizontal(f, x, cur, left);
        if (!trapped && cur != up && up != kWhite) {
            TryVertical(f, x, cur, up);
        }
    }
    return 1;
}

void ProcessLine(ES_FilterTrapping* f) {
    for (int32_t x = 0; x < f->width;) {
        x += Step(f, x);
    }
}

// --- lines in and out ----------------------------------------------------------------------

void FreeWindows(ES_FilterTrapping* f) {
    if (f->memory != nullptr) {
        SYS_OutputFree(f->pool, f->memory);
        f->memory = nullptr;
    }
    f->working = 0;
}

void ReleaseQueue(ES_FilterTrapping* f) {
    for (ES_Line*& line : f->queue) {
        if (line != nullptr) {
            ES_BandStore_ReleaseLine(f->store, line);
            line = nullptr;
        }
    }
}

// Hands window line `row` of the output window on: in its own line buffer
// (line input), else in a line buffer of the band store as raster spans,
// one per run of the tag byte.
int Emit(ES_FilterTrapping* f, int32_t row) {
    ES_Line* line = f->queue[row];
    f->queue[row] = nullptr;
    const size_t bytes = size_t(f->width) * 4;
    if (line != nullptr) {
        std::memcpy(line->pixels, f->out[row], bytes);
    } else {
        line = ES_BandStore_GetLine(f->store);
        if (line == nullptr) {
            ES_FATAL(f->pool, kModule);
            return -1;
        }
        std::memcpy(line->pixels, f->out[row], bytes);
        int32_t n = 0;
        for (int32_t x = 0; x < f->width;) {
            const uint8_t tag = TagOf(f, f->out[row][x]);
            int32_t end = x + 1;
            while (end < f->width && TagOf(f, f->out[row][end]) == tag) {
                ++end;
            }
            ES_Edge& e = line->edges[n++];
            e.flags = ES_FLAG_RASTER | (tag == kImageTag ? SIF_TAG_IMAGE : 0);
            e.x0 = int16_t(x);
            e.x1 = int16_t(end - 1);
            e.paint.pixels = line->pixels + size_t(x) * 4;
            x = end;
        }
        line->edgeCount = n;
        line->rasterMode = n == 1 ? 1 : 2;
    }
    ES_Stage* next = f->stage.next;
    return next->PutLine(next, line);
}

// A new row of 4-byte pixels (and its line buffer with line input).
int Receive(ES_FilterTrapping* f, const uint8_t* row, ES_Line* line) {
    uint32_t* in0 = f->in[0];
    uint32_t* out0 = f->out[0];
    for (int32_t i = 0; i + 1 < kLines; ++i) {
        f->in[i] = f->in[i + 1];
        f->out[i] = f->out[i + 1];
        f->queue[i] = f->queue[i + 1];
    }
    f->in[3] = in0;
    f->out[3] = out0;
    f->queue[3] = line;
    std::memcpy(f->in[3], row, size_t(f->width) * 4);
    std::memcpy(f->out[3], row, size_t(f->width) * 4);
    ++f->received;
    if (f->received >= 2) {
        ProcessLine(f);
        ++f->y;
    }
    return f->received >= kLines ? Emit(f, 0) : 0;
}

// Paints a line's spans into its own row (colour bytes, and the tag byte 255
// for image spans, 0 for the others) and makes every span a raster span.
bool PaintLine(ES_FilterTrapping* f, ES_Line* line) {
    if (!ES_LineTiles(line, f->width) ||
        ES_ExpandLineTagged(line, &f->format, SIF_GetTagToLevelTable()) != 0) {
        return false;
    }
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        ES_Edge& e = line->edges[i];
        e.flags |= ES_FLAG_RASTER;
        e.paint.pixels = line->pixels + size_t(e.x0) * 4;
    }
    line->rasterMode = line->edgeCount == 1 ? 1 : 2;
    return true;
}

int PutLine(ES_Stage* s, ES_Line* line) {
    ES_FilterTrapping* f = Self(s);
    if (line == nullptr) {
        return -1;
    }
    ES_Stage* next = f->stage.next;
    if (f->inputKind != ES_INPUT_LINES) {
        ES_BandStore_ReleaseLine(f->store, line);
        return -1;
    }
    if (f->passThrough) {
        ++f->received;
        return next->PutLine(next, line);
    }
    if (!f->working || !PaintLine(f, line)) {
        ES_FATAL(f->pool, kModule);
        ES_BandStore_ReleaseLine(f->store, line);
        return -1;
    }
    return Receive(f, line->pixels, line);
}

int PutPlanes(ES_Stage* s, ES_PlaneSet* set) {
    ES_FilterTrapping* f = Self(s);
    if (set == nullptr) {
        return -1;
    }
    ES_Stage* next = f->stage.next;
    if (f->inputKind == ES_INPUT_LINES || (!f->passThrough && !f->working)) {
        ES_BandStore_ReleasePlaneSet(f->store, set);
        return -1;
    }
    if (f->passThrough) {
        ++f->received;
        return next->PutPlanes(next, set);
    }
    if (f->inputKind == ES_INPUT_ROW) {
        const int r = Receive(f, set->rows[0], nullptr);
        ES_BandStore_ReleasePlaneSet(f->store, set);
        return r;
    }
    // One row per plane: interleaved into a fresh set first.
    ES_PlaneSet* row = ES_BandStore_GetPlaneSet(f->store, 0);
    const bool joined =
        row != nullptr && ES_JoinPlanes(set->rows, row->rows[0], 8, f->width, 4) == 0;
    ES_BandStore_ReleasePlaneSet(f->store, set);
    if (!joined) {
        if (row != nullptr) {
            ES_BandStore_ReleasePlaneSet(f->store, row);
        }
        return -3;
    }
    const int r = Receive(f, row->rows[0], nullptr);
    ES_BandStore_ReleasePlaneSet(f->store, row);
    return r;
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord* record) {
    ES_FilterTrapping* f = Self(s);
    f->started = 1;
    f->passThrough = selector != 0;
    ES_Stage* next = f->stage.next;
    return next->StartPage(next, selector, record);
}

int EndPage(ES_Stage* s, int32_t word) {
    ES_FilterTrapping* f = Self(s);
    f->started = 0;
    f->passThrough = 0;
    ES_Stage* next = f->stage.next;
    return next->EndPage(next, word);
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_FilterTrapping* f = Self(s);
    if (!f->started || format == nullptr) {
        return -1;
    }
    ES_Stage* next = f->stage.next;
    FreeWindows(f);
    ReleaseQueue(f);
    f->received = 0;
    if (f->passThrough) {
        return next->StartRaster(next, width, height, format);
    }
    if ((format->extraPosition != 1 && format->extraPosition != 2) ||
        (format->colourType != 2 && format->colourType != 3) || format->bytesPerPixel != 4 ||
        width <= 0 || width > f->store->width || height < 0) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->format = *format;
    f->width = width;
    f->height = height;
    f->tagFirst = format->extraPosition == 1;
    f->y = 0;
    f->tagRun = 0;
    const size_t line = size_t(width);
    f->memory = static_cast<uint32_t*>(SYS_OutputAlloc(f->pool, sizeof(uint32_t) * line * 8));
    if (f->memory == nullptr) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    std::memset(f->memory, 0, sizeof(uint32_t) * line * 8);
    for (int32_t i = 0; i < kLines; ++i) {
        f->in[i] = f->memory + line * size_t(i);
        f->out[i] = f->memory + line * size_t(kLines + i);
    }
    f->working = 1;
    return next->StartRaster(next, width, height, format);
}

int FinishRaster(ES_Stage* s) {
    ES_FilterTrapping* f = Self(s);
    ES_Stage* next = f->stage.next;
    if (f->passThrough) {
        return next->FinishRaster(next);
    }
    if (!f->working || f->received != f->height) {
        return -1;
    }
    // The lines not yet handed on lie at the bottom of the window.
    const int32_t pending = f->received < kLines - 1 ? f->received : kLines - 1;
    for (int32_t row = kLines - pending; row < kLines; ++row) {
        const int r = Emit(f, row);
        if (r < 0) {
            ReleaseQueue(f);
            return r;
        }
    }
    FreeWindows(f);
    return next->FinishRaster(next);
}

int Destroy(ES_Stage* s) {
    ES_FilterTrapping* f = Self(s);
    FreeWindows(f);
    ReleaseQueue(f);
    ES_Stage* next = f->stage.next;
    if (next != nullptr) {
        next->Destroy(next);
    }
    ES_BandStore_Release(f->store);
    SYS_OutputFree(f->pool, f);
    return 0;
}

} // namespace

ES_Stage* ES_FilterTrapping_Create(int32_t parameter, int32_t inputKind, ES_Stage* next,
                                   ES_BandStore* store, SYS_OutputMemory* pool) {
    if ((inputKind != ES_INPUT_LINES && inputKind != ES_INPUT_ROW &&
         inputKind != ES_INPUT_PLANES) ||
        next == nullptr || store == nullptr) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_FilterTrapping>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->stage.next = next;
    f->pool = pool;
    f->store = ES_BandStore_AddRef(store);
    f->parameter = parameter;
    f->inputKind = inputKind;
    const Rgb t = parameter == 4 ? Rgb{{230, 235, 195}} : Rgb{{240, 240, 210}};
    std::memcpy(f->threshold, t.c, 3);
    ES_FilterTrapping_SetSlots(&f->stage.ops);
    return &f->stage.ops;
}

void ES_FilterTrapping_SetSlots(ES_Stage* s) {
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->GetLine = ES_Stage_ForwardGetLine;
    s->Reserved = ES_Stage_ForwardReserved;
    s->PutLine = PutLine;
    s->PutPlanes = PutPlanes;
    s->Destroy = Destroy;
}
