// A recording drawing engine for the graphics library's tests: a shared
// library with the 59 exports the library binds. Every call is logged as
// one line, "KR_Name arg arg ...", and the calls the real engine refuses are
// refused here too: a null handle, unequal resolutions at KR_Initialize,
// drawing, clip, path and attribute calls outside a page, colours and
// patterns in colour spaces other than 3 and 4, and the images KR_DrawImage's
// parameter check refuses. Built a second time without KR_ErrorFinalize.
//
// Tests read it through REC_Log, REC_LiveHandles, REC_Initializations and
// REC_Header and REC_Trailer (the text of every job header and trailer, in
// order); REC_Clear empties the log, the texts and the count of
// initialisations.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "rec_image.h"

// Each KR_ export works out whether its call is acceptable, builds a text of its arguments and
// passes both to Log, which appends the line and turns the verdict into 0 or -1. KR_Initialize is
// the exception, answering with a handle or null. Drawing depends on one order of calls:
// KR_Initialize, KR_StartPage, the drawing and attribute calls, KR_EndPage, KR_Finalize. Job texts
// and image bytes are copied into globals beside the log, and the REC_ exports hand out pointers
// into those globals. The log, the page flag and the counters belong to the loaded library, not to
// a handle, so several handles share them.
#define REC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_log;
// Handles given out by KR_Initialize and not yet finalized. REC_Clear leaves it alone, so a
// balance of handles can be checked across a clear.
int g_live = 0;
int g_initializations = 0;
// One flag for all handles. KR_StartPage sets it, KR_EndPage and KR_Finalize drop it, and
// REC_Clear does not touch it.
bool g_pageOpen = false;

// Every image drawn, with copies of its bytes.
struct KeptImage {
    // The pointers inside info lead into the three vectors below, so an entry must not be copied
    // out and its original dropped while those pointers are in use.
    RecImage info{};
    std::vector<uint8_t> mask, image, palette;
};
// A deque grows at its end without moving the elements it holds, so the pointers handed out for
// earlier images survive later ones.
std::deque<KeptImage> g_images;
// The text of every job header handed over.
std::vector<std::string> g_headers;
std::vector<std::string> g_trailers;

// The placement every image and mask record starts with.
RecImage Placed(float x, float y, float a, float b, float c, float d, float tx, float ty,
                int32_t width, int32_t height) {
    RecImage info{};
    info.x = x;
    info.y = y;
    const float m[6] = {a, b, c, d, tx, ty};
    std::memcpy(info.matrix, m, sizeof m);
    // Only the low 16 bits count as the size, the same mask the draw calls test for zero: a width
    // of 65636 (0x10064) is kept as 100, while the log line shows the number as passed.
    info.width = width & 0xFFFF;
    info.height = height & 0xFFFF;
    return info;
}

// Stores an image with its own copy of the bytes, because the caller's buffers need not outlive
// the call. The sizes in info must be set before this, as they decide how much is read from each
// pointer.
void Keep(RecImage info, const void* mask, const void* image, const void* palette) {
    KeptImage k;
    // A null source or a zero length leaves the vector empty. The size in info is not corrected,
    // so an image given by file name keeps its imageSize with a null imageData.
    auto copy = [](std::vector<uint8_t>& to, const void* from, uint32_t n) {
        if (from && n) {
            to.assign(static_cast<const uint8_t*>(from), static_cast<const uint8_t*>(from) + n);
        }
    };
    copy(k.mask, mask, info.maskSize);
    copy(k.image, image, info.imageSize);
    copy(k.palette, palette, info.paletteSize);
    k.info = info;
    g_images.push_back(std::move(k));
    // The pointers are taken from the stored element and only after the push: k is a local whose
    // vectors have been moved away by then.
    KeptImage& b = g_images.back();
    b.info.maskData = b.mask.empty() ? nullptr : b.mask.data();
    b.info.imageData = b.image.empty() ? nullptr : b.image.data();
    b.info.palette = b.palette.empty() ? nullptr : b.palette.data();
}

// What KR_Initialize returns behind its void pointer. The magic word is what tells a live handle
// from another block of memory, and KR_Finalize zeroes it before the delete.
struct Handle {
    uint32_t magic;
};
constexpr uint32_t kMagic = 0x52454345;

// All log text enters here, so each entry ends in exactly one newline and tests can split on it.
void Line(const std::string& text) {
    g_log += text;
    g_log += '\n';
}

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 600 gives "600" and
// 1234567 gives "1.23457e+06". Tests must expect the rounded form.
std::string F(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}
// The wide parameter takes int32_t and uint32_t alike without a change of sign, so a size above
// 2147483647 still prints as a positive number.
std::string I(long long v) {
    return std::to_string(v);
}
// Upper-case hex, two digits a byte (glyph records make this the log's
// busiest writer).
std::string Bytes(const uint8_t* p, int n) {
    static const char kHex[] = "0123456789ABCDEF";
    // A negative count gives an empty string. The string gets its full length at once and the loop
    // overwrites it in place, with no growth per byte.
    std::string s(size_t(n > 0 ? n : 0) * 2, '0');
    for (int i = 0; i < n; ++i) {
        s[2 * size_t(i)] = kHex[p[i] >> 4];
        s[2 * size_t(i) + 1] = kHex[p[i] & 15];
    }
    return s;
}
// Space 4 reads three bytes and anything else one, so callers check Space first and print "?" for
// a space they don't know.
std::string Color(int space, const uint8_t* p) {
    return p ? Bytes(p, space == 4 ? 3 : 1) : "null";
}

// The magic is read through the pointer, so null has to be ruled out first.
bool Valid(void* h) {
    return h && static_cast<Handle*>(h)->magic == kMagic;
}
// A call that needs an open page.
bool InPage(void* h) {
    return Valid(h) && g_pageOpen;
}
bool Space(int s) {
    return s == 3 || s == 4;
}
// Put together byte by byte, so the block needs no alignment and the host's byte order plays no
// part: the bytes 58 02 give 600.
uint16_t Le16(const void* p, int offset) {
    const auto* b = static_cast<const uint8_t*>(p) + offset;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Logs "KR_name rest" and answers ok ? 0 : -1 (with " refused").
int32_t Log(const char* name, bool ok, const std::string& rest = "") {
    // The arguments are logged for refused calls too, so a test sees what was wrong: a fill mode
    // of 3 gives "KR_SetFillMode 3 refused". An empty rest adds no trailing space.
    Line(std::string(name) + (rest.empty() ? "" : " " + rest) + (ok ? "" : " refused"));
    return ok ? 0 : -1;
}

} // namespace

REC_EXPORT const char* REC_Log() {
    // The pointer leads into the growing log, so read or copy it before the next logged call or
    // REC_Clear.
    return g_log.c_str();
}
REC_EXPORT int REC_ImageCount() {
    return static_cast<int>(g_images.size());
}
// Copies the record but not the bytes it points to, which stay owned by the engine. An index out
// of range leaves *out untouched.
REC_EXPORT int REC_GetImage(int i, RecImage* out) {
    if (i < 0 || i >= static_cast<int>(g_images.size()) || !out) {
        return -1;
    }
    *out = g_images[static_cast<size_t>(i)].info;
    return 0;
}
// Header i's text (its length through *length), or null past the last.
REC_EXPORT const char* REC_Header(int i, int* length) {
    if (i < 0 || i >= static_cast<int>(g_headers.size())) {
        return nullptr;
    }
    if (length) {
        *length = static_cast<int>(g_headers[size_t(i)].size());
    }
    // The text may contain zero bytes, so go by the length. Take a copy before the next header
    // arrives, since growing the vector can move the strings.
    return g_headers[size_t(i)].data();
}
// Trailer i's text (its length through *length), or null past the last.
REC_EXPORT const char* REC_Trailer(int i, int* length) {
    if (i < 0 || i >= static_cast<int>(g_trailers.size())) {
        return nullptr;
    }
    if (length) {
        *length = static_cast<int>(g_trailers[size_t(i)].size());
    }
    return g_trailers[size_t(i)].data();
}
// Handles and an open page are left as they are, so a test can clear in the middle of a job and go
// on drawing.
REC_EXPORT void REC_Clear() {
    g_images.clear();
    g_headers.clear();
    g_trailers.clear();
    g_log.clear();
    g_initializations = 0;
}
REC_EXPORT int REC_LiveHandles() {
    return g_live;
}
REC_EXPORT int REC_Initializations() {
    return g_initializations;
}

REC_EXPORT void* KR_Initialize(const void* engine, const void* output, const void* sink,
                               const void* color, const void* debug, const void* resource) {
    // Counted before the checks, so refused attempts are included in REC_Initializations.
    ++g_initializations;
    bool ok = engine && output && sink && color && debug && resource;
    // The engine block is read only once all six pointers are known to be there. It must reach at
    // least to byte 28, the end of the last word read.
    if (ok) {
        const uint16_t outX = Le16(engine, 16), inX = Le16(engine, 20), inY = Le16(engine, 22);
        const uint16_t imX = Le16(engine, 24), imY = Le16(engine, 26);
        // Both pairs must be equal in x and y, and the third may not exceed the output value. With
        // an output of 600, a pair of 300 and 300 passes, 300 and 600 is refused, and so is 1200
        // and 1200.
        ok = inX == inY && imX == imY && imX <= outX;
    }
    Line(std::string("KR_Initialize") + (ok ? "" : " refused"));
    if (!ok) {
        return nullptr;
    }
    ++g_live;
    // Owned by the caller until KR_Finalize or KR_ErrorFinalize deletes it.
    return new Handle{kMagic};
}

REC_EXPORT int32_t KR_Finalize(void* h) {
    // A null or foreign handle is logged as refused and leaves the live count and the page flag
    // unchanged.
    if (!Valid(h)) {
        return Log("KR_Finalize", false);
    }
    static_cast<Handle*>(h)->magic = 0;
    delete static_cast<Handle*>(h);
    --g_live;
    // A job given up in the middle of a page must not leave the flag set, or the next handle's
    // KR_StartPage would be refused.
    g_pageOpen = false;
    return Log("KR_Finalize", true);
}

#ifndef REC_WITHOUT_ERROR_FINALIZE
// Passes straight on, so the log shows "KR_Finalize" for this call and a test cannot tell the two
// apart there.
REC_EXPORT int32_t KR_ErrorFinalize(void* h) {
    return KR_Finalize(h);
}
#endif

// Takes no handle, writes nothing through its two pointers and succeeds each time.
REC_EXPORT int32_t KR_GetMemSize(int32_t, int32_t, uint32_t*, uint32_t*) {
    return Log("KR_GetMemSize", true);
}
REC_EXPORT int32_t KR_StartJob(void* h, int32_t mode) {
    return Log("KR_StartJob", Valid(h), I(mode));
}
REC_EXPORT int32_t KR_EndJob(void* h) {
    return Log("KR_EndJob", Valid(h));
}
REC_EXPORT int32_t KR_SendJobHeader(void* h, const void* blob) {
    // The side-two start of a header that has one (total length, text
    // length, text).
    std::string rest;
    if (blob) {
        const auto* b = static_cast<const uint8_t*>(blob);
        // The length is built from two 16-bit halves, low half first: the bytes 2C 01 00 00 at
        // offset 4 give 300. The blob must hold that many bytes after its first 8, as the next
        // line copies them all.
        const uint32_t n = uint32_t(Le16(b, 4)) | uint32_t(Le16(b, 6)) << 16;
        const std::string text(reinterpret_cast<const char*>(b + 8), n);
        // Only a valid handle gets its text kept, but the two values below are searched and logged
        // either way.
        if (Valid(h)) {
            g_headers.push_back(text);
        }
        const std::string key = "IWASIDE2START=";
        const size_t at = text.find(key);
        if (at != std::string::npos) {
            // atol stops at the first character that is no digit, so the value may be followed by
            // more text: "IWASIDE2START=12" and a line end give "side2=12". A key with no number
            // after it gives 0.
            rest = "side2=" + I(std::atol(text.c_str() + at + key.size()));
        }
        // And the booklet's side count of a header that carries one.
        const std::string booklet = "@BKTP=";
        const size_t bk = text.find(booklet);
        // The space is added only when a side-two value came first, as in "side2=12 booklet=8".
        if (bk != std::string::npos) {
            rest += (rest.empty() ? "" : " ") + std::string("booklet=") +
                    I(std::atol(text.c_str() + bk + booklet.size()));
        }
    }
    return Log("KR_SendJobHeader", Valid(h) && blob, rest);
}
// Reads the same layout as the job header, but nothing of the text reaches the log. Tests compare
// it through REC_Trailer.
REC_EXPORT int32_t KR_SendJobTrailer(void* h, const void* blob) {
    if (blob && Valid(h)) {
        const auto* b = static_cast<const uint8_t*>(blob);
        const uint32_t n = uint32_t(Le16(b, 4)) | uint32_t(Le16(b, 6)) << 16;
        g_trailers.emplace_back(reinterpret_cast<const char*>(b + 8), n);
    }
    return Log("KR_SendJobTrailer", Valid(h) && blob);
}
REC_EXPORT int32_t KR_StartPage(void* h, const void* page, const void* output, const void* setup) {
    // Pages do not nest: a second start while one is open is refused and leaves the open page
    // usable.
    const bool ok = Valid(h) && page && output && setup && !g_pageOpen;
    if (ok) {
        g_pageOpen = true;
    }
    // The page size block's colour word and the page block's tray code.
    return Log("KR_StartPage", ok,
               page ? "color=" + I(Le16(page, 4)) + (setup ? " tray=" + I(Le16(setup, 26)) : "")
                    : "");
}
REC_EXPORT int32_t KR_EndPage(void* h, int32_t code) {
    // Must be taken before the flag drops, or each end of a page would be logged as refused.
    const bool ok = InPage(h);
    g_pageOpen = false;
    return Log("KR_EndPage", ok, I(code));
}
REC_EXPORT int32_t KR_ShowPage(void* h) {
    return Log("KR_ShowPage", InPage(h));
}
// Needs a handle but no open page. The block is read up to byte 56 for the logged word.
REC_EXPORT int32_t KR_SetColorParameter(void* h, const void* block) {
    // The colour mode word of the block (4 black and white, 3 colour).
    return Log("KR_SetColorParameter", Valid(h) && block, block ? "mode=" + I(Le16(block, 54)) : "");
}
REC_EXPORT int32_t KR_SetPatternResolution(void* h, int32_t r) {
    return Log("KR_SetPatternResolution", Valid(h), I(r));
}
REC_EXPORT int32_t KR_SetRasterSmoothingMode(void* h, int32_t mode, int32_t parameter) {
    // The opposite of the other setters: this one is refused while a page is open, so it has to
    // come before KR_StartPage.
    return Log("KR_SetRasterSmoothingMode", Valid(h) && !g_pageOpen && mode >= 0 && mode <= 2,
               I(mode) + " " + I(parameter));
}
REC_EXPORT int32_t KR_SetAxis(void* h, float a, float b, float c, float d, float tx, float ty) {
    return Log("KR_SetAxis", InPage(h),
               F(a) + " " + F(b) + " " + F(c) + " " + F(d) + " " + F(tx) + " " + F(ty));
}
REC_EXPORT int32_t KR_SetLineWidth(void* h, float w) {
    return Log("KR_SetLineWidth", InPage(h), F(w));
}
REC_EXPORT int32_t KR_SetLineCap(void* h, int32_t v) {
    return Log("KR_SetLineCap", InPage(h) && v >= 1 && v <= 3, I(v));
}
REC_EXPORT int32_t KR_SetLineJoin(void* h, int32_t v) {
    return Log("KR_SetLineJoin", InPage(h) && v >= 1 && v <= 3, I(v));
}
REC_EXPORT int32_t KR_SetMiterLimit(void* h, float v) {
    return Log("KR_SetMiterLimit", InPage(h), F(v));
}
REC_EXPORT int32_t KR_SetLineType(void* h, int32_t style, float unit, int32_t count,
                                  const float* dashes) {
    std::string rest = I(style) + " " + F(unit) + " " + I(count);
    // The dashes are logged after their count, so style 1, unit 1 and the dashes 3 and 1.5 give "1
    // 1 2 3 1.5". A null array or a count of zero leaves just the first three values.
    for (int32_t i = 0; dashes && i < count; ++i) {
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        rest += " " + F(dashes[i]);
#pragma GCC diagnostic pop
    }
    return Log("KR_SetLineType", InPage(h) && style >= 0 && style <= 6, rest);
}
REC_EXPORT int32_t KR_AdjustStroke(void* h, int32_t v) {
    return Log("KR_AdjustStroke", InPage(h) && (v == 0 || v == 1), I(v));
}
REC_EXPORT int32_t KR_SetFillMode(void* h, int32_t v) {
    return Log("KR_SetFillMode", InPage(h) && (v == 1 || v == 2), I(v));
}
REC_EXPORT int32_t KR_SetDrawMode(void* h, int32_t v) {
    return Log("KR_SetDrawMode", InPage(h) && v >= 1 && v <= 3, I(v));
}
REC_EXPORT int32_t KR_SetRopMode(void* h, int32_t mode, int32_t rop) {
    // Only the low two bits are judged and must be 1 or 2, higher bits pass through: 5 is accepted
    // (low bits 1), 4 and 7 are refused (low bits 0 and 3). The rop value is logged unchecked.
    return Log("KR_SetRopMode", InPage(h) && ((mode & 3) == 1 || (mode & 3) == 2),
               I(mode) + " " + I(rop));
}
REC_EXPORT int32_t KR_SetSolidColor(void* h, int32_t method, int32_t space, const uint8_t* c) {
    const bool ok = InPage(h) && method >= 1 && method <= 3 && Space(space) && c;
    // The colour is as long as its space says: method 1, space 4 and the bytes FF 00 80 give "1 4
    // FF0080", and space 3 prints one byte.
    return Log("KR_SetSolidColor", ok,
               I(method) + " " + I(space) + " " + (Space(space) ? Color(space, c) : "?"));
}
REC_EXPORT int32_t KR_SetHatchPattern(void* h, const int32_t* start, int32_t method, int32_t fs,
                                      int32_t bs, int32_t polarity, const uint8_t* fc,
                                      const uint8_t* bc, int32_t transparency, int32_t hatch) {
    const bool ok = InPage(h) && start && method >= 1 && method <= 3 && Space(fs) && Space(bs) &&
                    (polarity == 0 || polarity == 1) && fc && bc &&
                    (transparency == 1 || transparency == 2) && hatch >= 1 && hatch <= 7;
    // The text is built for refused calls as well, so each pointer and space is tested again here
    // and does not rely on ok.
    std::string rest = start ? I(start[0]) + " " + I(start[1]) : "null";
    // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
    // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    rest += " " + I(method) + " " + I(fs) + " " + I(bs) + " " + I(polarity) + " " +
            (Space(fs) ? Color(fs, fc) : "?") + " " + (Space(bs) ? Color(bs, bc) : "?") + " " +
            I(transparency) + " " + I(hatch);
#pragma GCC diagnostic pop
    return Log("KR_SetHatchPattern", ok, rest);
}
REC_EXPORT int32_t KR_SetMaskPattern(void* h, const int32_t* start, int32_t method, int32_t fs,
                                     int32_t bs, int32_t polarity, const uint8_t* fc,
                                     const uint8_t* bc, int32_t transparency, int32_t width,
                                     int32_t height, const uint8_t* pattern) {
    // Looser than KR_SetHatchPattern: method, polarity and transparency are logged but not
    // checked.
    const bool ok = InPage(h) && start && Space(fs) && Space(bs) && fc && bc && width > 0 &&
                    height > 0 && pattern;
    std::string rest = start ? I(start[0]) + " " + I(start[1]) : "null";
    rest += " " + I(method) + " " + I(fs) + " " + I(bs) + " " + I(polarity) + " " +
            (Space(fs) ? Color(fs, fc) : "?") + " " + (Space(bs) ? Color(bs, bc) : "?") + " " +
            I(transparency) + " " + I(width) + "x" + I(height);
    // The pattern's length comes from width and height, so it is read only after both are known to
    // be positive and the pointer is set.
    if (ok) {
        // Rows are rounded up to whole bytes: a pattern of 10x4 has (10 + 7) / 8 = 2 bytes a row,
        // 8 in all, printed as 16 hex digits.
        rest += " " + Bytes(pattern, (width + 7) / 8 * height);
    }
    return Log("KR_SetMaskPattern", ok, rest);
}
REC_EXPORT int32_t KR_SetRasterPattern(void* h, const int32_t* start, int32_t method,
                                       int32_t space, int32_t depth, int32_t width,
                                       int32_t height, int32_t order, int32_t size,
                                       const uint8_t* pattern) {
    // Depth must be 8 and is not repeated in the log line. Of the pattern only the size is logged,
    // not the bytes.
    const bool ok = InPage(h) && start && Space(space) && depth == 8 && width > 0 && height > 0 &&
                    size > 0 && pattern;
    return Log("KR_SetRasterPattern", ok,
               I(method) + " " + I(space) + " " + I(width) + "x" + I(height) + " " + I(order) + " " + I(size));
}
REC_EXPORT int32_t KR_SetGraphicsMode(void* h, int32_t fill, int32_t line) {
    return Log("KR_SetGraphicsMode", InPage(h) && (fill == 0 || fill == 1) && (line == 0 || line == 1),
               I(fill) + " " + I(line));
}
REC_EXPORT int32_t KR_InitClip(void* h) {
    return Log("KR_InitClip", InPage(h));
}
REC_EXPORT int32_t KR_SetRectangleClip(void* h, int32_t mode, const int32_t* p1, const int32_t* p2) {
    // The corner points are read only when the call is accepted, so a refused line shows the mode
    // alone.
    const bool ok = InPage(h) && p1 && p2;
    return Log("KR_SetRectangleClip", ok,
               I(mode) + (ok ? " " + I(p1[0]) + " " + I(p1[1]) + " " + I(p2[0]) + " " + I(p2[1])
                             : ""));
}
REC_EXPORT int32_t KR_ClipPath(void* h, int32_t mode) {
    return Log("KR_ClipPath", InPage(h), I(mode));
}
// No path is tracked: the path calls ask only for an open page, so their order shows in the log
// but is not enforced.
REC_EXPORT int32_t KR_InitPath(void* h) {
    return Log("KR_InitPath", InPage(h));
}
REC_EXPORT int32_t KR_ClosePath(void* h) {
    return Log("KR_ClosePath", InPage(h));
}
REC_EXPORT int32_t KR_MovePoint(void* h, float x, float y) {
    return Log("KR_MovePoint", InPage(h), F(x) + " " + F(y));
}
REC_EXPORT int32_t KR_DrawPath(void* h) {
    return Log("KR_DrawPath", InPage(h));
}
REC_EXPORT int32_t KR_AddLinePath(void* h, int32_t count, const float* points) {
    const bool ok = InPage(h) && count > 0 && points;
    // Only the end points are logged, to keep long polylines short: for 3 points these are the
    // floats 0 and 1, then 4 and 5. A single point appears twice.
    std::string rest = I(count);
    if (ok) {
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        rest += " " + F(points[0]) + "," + F(points[1]) + " .. " + F(points[count * 2 - 2]) + "," +
                F(points[count * 2 - 1]);
#pragma GCC diagnostic pop
    }
    return Log("KR_AddLinePath", ok, rest);
}
REC_EXPORT int32_t KR_AddBezierPath(void* h, int32_t count, const float* points) {
    std::string rest = I(count);
    // Each curve takes three points, thus six floats, and all are logged: a count of 2 reads 12
    // floats from the array.
    for (int32_t i = 0; points && i < count * 6; ++i) {
        // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
        // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        rest += " " + F(points[i]);
#pragma GCC diagnostic pop
    }
    return Log("KR_AddBezierPath", InPage(h) && count > 0 && points, rest);
}
REC_EXPORT int32_t KR_AddRectanglePath(void* h, float x, float y) {
    return Log("KR_AddRectanglePath", InPage(h), F(x) + " " + F(y));
}

// The macro's argument serves both as the exported symbol and, through #name, as the text in the
// log, so the two cannot drift apart. The values are logged in parameter order and not checked.
#define SIX_FLOATS(name)                                                                         \
    REC_EXPORT int32_t name(void* h, float a, float b, float c, float d, float e, float f) {     \
        return Log(#name, InPage(h),                                                             \
                   F(a) + " " + F(b) + " " + F(c) + " " + F(d) + " " + F(e) + " " + F(f));       \
    }
#define FIVE_FLOATS(name)                                                                        \
    REC_EXPORT int32_t name(void* h, float a, float b, float c, float d, float e) {              \
        return Log(#name, InPage(h), F(a) + " " + F(b) + " " + F(c) + " " + F(d) + " " + F(e));  \
    }
SIX_FLOATS(KR_AddRoundRectanglePath)
SIX_FLOATS(KR_AddEllipseArcPath)
SIX_FLOATS(KR_AddEllipseChordPath)
SIX_FLOATS(KR_AddEllipsePiePath)
SIX_FLOATS(KR_DrawEllipseArc)
SIX_FLOATS(KR_DrawEllipseChord)
SIX_FLOATS(KR_DrawEllipsePie)
SIX_FLOATS(KR_DrawRoundRectangle)
FIVE_FLOATS(KR_DrawCircleArc)
FIVE_FLOATS(KR_DrawCirclePie)

REC_EXPORT int32_t KR_DrawLine(void* h, int32_t count, const int16_t* points) {
    // The points are only tested for null. Their count is logged, their values are not.
    return Log("KR_DrawLine", InPage(h) && count > 0 && points, I(count));
}
// The arguments after the handle are left unnamed and unread, so the log shows just that the call
// came.
REC_EXPORT int32_t KR_DrawScanline(void* h, int32_t, const int16_t*, const uint16_t*) {
    return Log("KR_DrawScanline", InPage(h));
}
REC_EXPORT int32_t KR_DrawRectangle(void* h, float x1, float y1, float x2, float y2, int32_t m) {
    return Log("KR_DrawRectangle", InPage(h),
               F(x1) + " " + F(y1) + " " + F(x2) + " " + F(y2) + " " + I(m));
}
REC_EXPORT int32_t KR_DrawBezier(void* h, int32_t count, float x, float y, const float* points) {
    return Log("KR_DrawBezier", InPage(h) && count > 0 && points,
               I(count) + " " + F(x) + " " + F(y));
}
REC_EXPORT int32_t KR_DrawImageMask(void* h, float x, float y, float a, float b, float c,
                                    float d, float tx, float ty, int32_t width, int32_t height,
                                    int32_t polarity, uint32_t size, const void* data) {
    // A size whose low 16 bits are zero, such as 65536, counts as empty and is refused.
    const bool ok = InPage(h) && (width & 0xFFFF) && (height & 0xFFFF) &&
                    (polarity == 0 || polarity == 1) && size && data;
    if (ok) {
        RecImage info = Placed(x, y, a, b, c, d, tx, ty, width, height);
        // The bits are filed as mask data: tests find them in maskData and maskSize, with
        // imageData and palette null.
        info.isMask = 1;
        info.mask = 1;
        info.polarity = polarity;
        info.maskSize = size;
        Keep(info, data, nullptr, nullptr);
    }
    std::string rest = F(x) + " " + F(y) + " " + I(width) + "x" + I(height) + " " + I(size);
    if (ok) {
        rest += " first=" + Bytes(static_cast<const uint8_t*>(data), 1);
    }
    return Log("KR_DrawImageMask", ok, rest);
}
REC_EXPORT int32_t KR_DrawImage(void* h, float x, float y, float a, float b, float c, float d,
                                float tx, float ty, int32_t width, int32_t height, int32_t mask,
                                int32_t polarity, uint32_t maskSize, int32_t image,
                                int32_t space, int32_t colorDepth, int32_t entries,
                                uint32_t paletteSize,
                                const void* palette, int32_t order, int32_t depth,
                                int32_t compression, uint32_t imageSize, const void* maskData,
                                const void* imageData, const char* file) {
    // The verdict narrows in stages, each run only if the one before passed. Later stages lean on
    // this: the row check divides by the masked height, which this line has shown is not zero.
    bool ok = InPage(h) && (width & 0xFFFF) && (height & 0xFFFF);
    // With the mask flag at 0, polarity, mask size and mask pointer are not judged at all. The
    // image flag does the same for the image's parameters.
    if (ok && mask) {
        ok = (polarity == 0 || polarity == 1) && maskSize && maskData;
    }
    if (ok && image) {
        // Raw rows, or JPEG (4, space 5) and PNG (8, spaces 4 and 11)
        // data passed through as it came.
        const bool passed = (compression == 4 && space == 5) ||
                            (compression == 8 && (space == 4 || space == 11));
        // Raw data must divide evenly into its rows: at a height of 100, 30000 bytes pass as 300 a
        // row and 30050 are refused. Passed-through data is compressed, so neither that rule nor
        // the list of raw spaces applies to it.
        ok = (passed || (space == 3 || space == 4 || space == 10 || space == 11)) &&
             (order == 1 || order == 2) && (depth == 1 || depth == 4 || depth == 8) &&
             (passed || (compression == 1 && imageSize % (height & 0xFFFF) == 0)) && imageSize &&
             (imageData || file);
        // These two spaces need a palette, also for data passed through: compression 8 with space
        // 11 is refused without one, with space 4 it is not.
        if (ok && (space == 10 || space == 11)) {
            ok = entries && paletteSize && palette;
        }
    }
    if (ok) {
        RecImage info = Placed(x, y, a, b, c, d, tx, ty, width, height);
        info.mask = mask;
        info.polarity = polarity;
        info.image = image;
        info.space = space;
        // Mind the names: the record's depth comes from colorDepth, and its dataDepth from the
        // parameter called depth.
        info.depth = colorDepth;
        info.entries = entries;
        info.order = order;
        info.dataDepth = depth;
        info.compression = compression;
        // A size is zeroed when its part is switched off, so Keep copies nothing from a pointer
        // that was passed along anyway.
        info.maskSize = mask ? maskSize : 0;
        info.imageSize = image ? imageSize : 0;
        info.paletteSize = palette ? paletteSize : 0;
        // The file name only stands in for missing image data in the check above. It is neither
        // opened nor recorded.
        Keep(info, maskData, imageData, palette);
    }
    std::string rest = F(x) + " " + F(y) + " " + I(width) + "x" + I(height) + " mask=" +
                       I(mask) + ":" + I(maskSize) + " image=" + I(image) + ":" + I(imageSize);
    if (ok && maskData) {
        rest += " maskFirst=" + Bytes(static_cast<const uint8_t*>(maskData), 1);
    }
    if (ok && imageData) {
        rest += " imageFirst=" + Bytes(static_cast<const uint8_t*>(imageData), 1) + " imageLast=" +
                Bytes(static_cast<const uint8_t*>(imageData) + imageSize - 1, 1);
    }
    return Log("KR_DrawImage", ok, rest);
}
REC_EXPORT int32_t KR_DrawFont(void* h, const int32_t*, void*) {
    return Log("KR_DrawFont", InPage(h));
}
// Declared with variable arguments and reads none of them. Only the handle and the open page
// decide the answer.
REC_EXPORT int32_t KR_SetLogFont(void* h, ...) {
    return Log("KR_SetLogFont", InPage(h));
}
REC_EXPORT int32_t KR_DrawCodeFont(void* h, ...) {
    return Log("KR_DrawCodeFont", InPage(h));
}
// Logs the whole glyph record from its first byte, so a size of 20 gives 40 hex digits. A null
// glyph is refused and logs only the position and the code.
REC_EXPORT int32_t KR_DrawDataFont(void* h, float x, float y, int32_t code, const void* glyph) {
    // The record follows as hex (its length is its second word).
    const uint32_t size = glyph ? uint32_t(Le16(glyph, 4) | (Le16(glyph, 6) << 16)) : 0;
    // GCC 12 warns of an overlap here that cannot happen (its bug 105329, a
    // short literal joined to a string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    return Log("KR_DrawDataFont", InPage(h) && glyph,
               F(x) + " " + F(y) + " " + I(code) +
                   (glyph ? " " + Bytes(static_cast<const uint8_t*>(glyph), int(size)) : ""));
#pragma GCC diagnostic pop
}
