// The GDI objects and device contexts shared by the units of GDI's stand-in
// (contexts and state, objects, bitmaps, drawing, transfers, icons, fonts
// and text). Every function here expects GdiLock() held unless it says
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bidi.h"
#include "pixel.h"
#include "vast/gdi_host.h"
#include "vast/handles.h"
#include "win32/dib.h"
#include "win32/font.h"
#include "win32/icon.h"

namespace vast::platform {

enum class GdiType { Font, Bitmap, Brush, Pen, Palette, Region };

struct GdiObject : handles::Object {
    GdiType type = GdiType::Font;
    bool stock = false;
    int selections = 0; // device contexts (and their saved states) holding it
};

// How the pixel values of a bitmap or of a caller's DIB mean colours.
struct PixelFormat {
    int bitCount = 1;
    std::vector<RGBQUAD> palette; // 8 bits or fewer
    DWORD masks[3] = {};          // 16 and 32 bits: red, green, blue
    bool monochrome = false;      // a 1-bit device-dependent bitmap (win32/dib.h)
};

// The default masks of 16 and 32 bits (5-5-5, 8-8-8); false for contiguous
// masks being absent or overlapping.
void DefaultMasks(PixelFormat& format);
bool MasksUsable(const DWORD masks[3], int bitCount);
// The plain colour (0x00bbggrr) of a pixel value, and the value nearest to
// a plain colour (the nearest colour table entry, the first of equals).
COLORREF ColourOf(const PixelFormat& format, uint32_t value);
uint32_t ValueOf(const PixelFormat& format, COLORREF rgb);
// Pixel values of one format as values of another, colours matched; a
// table serves sources of 8 bits or fewer, a one-value cache the others.
class Translator {
  public:
    Translator(const PixelFormat& from, const PixelFormat& to);
    uint32_t operator()(uint32_t v) const;
    bool Identity() const { return identity_; }

  private:
    const PixelFormat& from_;
    const PixelFormat& to_;
    bool identity_ = false;
    std::vector<uint32_t> table_;
    mutable uint32_t lastIn_ = 0, lastOut_ = 0;
    mutable bool haveLast_ = false;
};
// Whether two formats read every pixel value as the same colour.
bool SameFormat(const PixelFormat& a, const PixelFormat& b);
// The twenty static colours of the default palette.
const std::vector<RGBQUAD>& DefaultPaletteColours();
uint32_t NearestEntry(const std::vector<RGBQUAD>& table, COLORREF rgb);

// A bitmap of any kind: rows padded to 4 bytes.
struct Bitmap : GdiObject {
    int32_t width = 1;
    int32_t height = 1;
    bool topDown = true; // storage order of the rows
    PixelFormat format;
    size_t stride = 4;
    bool dibSection = false;
    std::vector<uint8_t> bits;
};

// A view of pixels: a bitmap's or a caller's DIB; y counts from the top.
struct Surface {
    uint8_t* bits = nullptr;
    size_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = true;
    const PixelFormat* format = nullptr;
    uint8_t* Row(int32_t y) const {
        return bits + stride * size_t(topDown ? y : height - 1 - y);
    }
};
Surface ViewOf(Bitmap& b);

// Bytes of a row of `width` pixels of `bitCount` bits padded to 4 bytes, in
// 64 bits.
inline uint64_t DibStride(uint64_t width, int bitCount) {
    return (width * uint64_t(bitCount) + 31) / 32 * 4;
}
// The largest bitmap the stand-in holds.
inline constexpr uint64_t kMaxBitmapBytes = 512ull << 20;
// A new bitmap of the format (all pixels 0); null with ERROR_NOT_ENOUGH_MEMORY
// past kMaxBitmapBytes. Not yet in the handle table.
std::shared_ptr<Bitmap> NewBitmap(int32_t width, int32_t height, const PixelFormat& format,
                                  bool topDown = true);
HBITMAP InsertBitmap(std::shared_ptr<Bitmap> b);
// A device-dependent bitmap (CreateBitmap's formats) from rows padded to 2
// bytes, top row first (null: all 0).
std::shared_ptr<Bitmap> NewDdb(int32_t width, int32_t height, UINT bitCount, const void* rows);
// A copy of a bitmap converted to another format (colours matched).
std::shared_ptr<Bitmap> ConvertBitmap(Bitmap& source, const PixelFormat& format);
// The display's format: 32 bits, 8-8-8.
PixelFormat DisplayFormat();
PixelFormat MonochromeFormat();

// A DIB the caller describes (win32/gdi.h gives the rules).
struct DibInfo {
    int32_t width = 0;
    int32_t height = 0; // rows, positive
    bool topDown = false;
    DWORD compression = 0;
    PixelFormat format;
    uint64_t headerBytes = 0; // header, masks and colour table
    uint64_t stride = 0;
    uint64_t imageBytes = 0;
    uint32_t colourEntries = 0;
};
class DeviceContext;
// Reads a BITMAPINFO of at most `available` bytes (SIZE_MAX: the caller's
// memory, of no stated size) with its colour table of `usage` (DIB_PAL_COLORS
// needs a context for its palette). False with ERROR_INVALID_PARAMETER for
// any rule broken.
bool ReadDibInfo(const void* info, uint64_t available, UINT usage, const DeviceContext* dc,
                 DibInfo& out);
// A bitmap of a packed DIB's own format holding a copy of its pixels; null
// with the error for a DIB the rules refuse.
std::shared_ptr<Bitmap> PackedDibBitmap(const void* packed, UINT usage);

// --- Brushes, pens, palettes, regions ------------------------------------------------
struct Brush : GdiObject {
    UINT style = BS_SOLID;
    COLORREF colour = 0;
    int hatch = 0;
    HBITMAP patternHandle = nullptr; // as the caller gave it (LOGBRUSH)
    const void* packedDib = nullptr; // BS_DIBPATTERNPT: as the caller gave it
    std::shared_ptr<Bitmap> pattern; // a copy
};
struct Pen : GdiObject {
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};
struct Palette : GdiObject {
    std::vector<PALETTEENTRY> entries;
};
struct Region : GdiObject {
    std::vector<RECT> rects; // banded (region.cpp)
};

// Regions as Windows keeps them (region.cpp): rectangles in y-x bands,
// top to bottom and left to right, touching runs and equal touching bands
// joined. A region, a region's copy and a context's clip are always in
// this form.
// A set operation (RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF) on two sets of
// rectangles, banded; operands in another form are made banded first.
// Linear in the operands' rectangles when they are banded.
std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
// a = a <mode> b in place, `a` banded (`b` in any form, not `a` itself):
// only a's bands across b's rows are walked and replaced.
void CombineInto(std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
// Rectangles in any form (overlapping, unordered, empty ones) as one
// banded set.
std::vector<RECT> BandedRects(const std::vector<RECT>& rects);
int RegionKind(const std::vector<RECT>& rects);
// The bounding box of banded rectangles ({0, 0, 0, 0} for none).
RECT RegionBox(const std::vector<RECT>& rects);
// The rectangles of banded rectangles' band holding row y, in order of
// their left edges (an empty range for none); a binary search.
std::pair<const RECT*, const RECT*> RegionRow(const std::vector<RECT>& rects, LONG y);
bool RegionContains(const std::vector<RECT>& rects, LONG x, LONG y);

// --- Device contexts ----------------------------------------------------------------------
struct DeviceCaps {
    int technology = DT_RASDISPLAY;
    int horzRes = 1024;
    int vertRes = 768;
    int bitsPixel = 32;
    int dpiX = 96;
    int dpiY = 96;
    // A printer's own answers (its GDIINFO); the display's are worked out.
    bool device = false;
    int horzSize = 0, vertSize = 0; // millimetres
    int physicalWidth = 0, physicalHeight = 0, offsetX = 0, offsetY = 0;
    int aspectX = 36, aspectY = 36, aspectXY = 51;
    int numColors = -1;
    int rasterCaps = 0;
    int planes = 1;
};

struct DcState {
    int mapMode = MM_TEXT;
    COLORREF textColor = 0;        // black
    COLORREF bkColor = 0x00FFFFFF; // white
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = 0;
    DWORD layout = 0;
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr; // memory contexts only
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ palette = nullptr;
    bool clipped = false;
    std::vector<RECT> clip; // device pixels
    // The path: open between BeginPath and EndPath, then closed until a
    // call draws it or makes it the clip; in the context's coordinates.
    enum class PathState { None, Open, Closed } pathState = PathState::None;
    std::vector<vast::gdi::SubPath> path;
};

struct PrinterDevice; // a printer DC's driver (printer.h)

class DeviceContext : public handles::Object {
  public:
    bool memory = false;
    std::shared_ptr<PrinterDevice> printer; // set for a printer DC only
    DeviceCaps caps;
    DcState state;
    std::vector<DcState> saved;
};

handles::Kind DcKind();
handles::Kind ObjectKind();
// Guards every device context and GDI object (FreeType faces included).
std::mutex& GdiLock();
// A display device context (CreateDCA "DISPLAY", GetDC); a memory context
// compatible with `like` (null: the display).
HDC NewContext(bool memory, const DeviceContext* like = nullptr);
std::shared_ptr<DeviceContext> ContextOf(HDC hdc);
template <class T> std::shared_ptr<T> ObjectOf(HGDIOBJ h, GdiType type) {
    auto o = handles::Get<GdiObject>(h, ObjectKind());
    return o != nullptr && o->type == type ? std::static_pointer_cast<T>(o) : nullptr;
}
// The logical palette of a context (the default one when none is selected).
std::vector<PALETTEENTRY> ContextPalette(const DeviceContext& dc);
// A colour of the context (plain, PALETTEINDEX or PALETTERGB) as a plain
// colour for drawing on a surface of the format.
COLORREF ResolveColour(const DeviceContext& dc, COLORREF colour, const PixelFormat& format);
// The format a context's compatible bitmaps take.
PixelFormat CompatibleFormat(const DeviceContext& dc, bool* dibSection = nullptr);

// --- Drawing --------------------------------------------------------------------------------
// The pixels a context draws into and how it maps coordinates: its bitmap
// (none for the display or the stock bitmap: the canvas is then empty and
// draws nothing), its clip over the bitmap and its layout.
class Canvas {
  public:
    explicit Canvas(DeviceContext& dc);
    Canvas(const Canvas&) = delete; // it may point into itself
    Canvas& operator=(const Canvas&) = delete;
    bool Empty() const { return target_ == nullptr; }
    DeviceContext& Context() const { return dc_; }
    const Surface& Target() const { return surface_; }
    // Device x of a logical x (continuous: pixel edges), and the device
    // pixel of a logical pixel.
    bool Mirrored() const { return (dc_.state.layout & LAYOUT_RTL) != 0; }
    double DeviceX(double x) const { return Mirrored() ? width_ - x : x; }
    int32_t DevicePixelX(int32_t x) const { return Mirrored() ? width_ - 1 - x : x; }
    int32_t Width() const { return width_; }
    // The visible device rectangles (clip within the bitmap), banded: the
    // context's clip itself, which a call draws under GdiLock, or the
    // whole bitmap.
    const std::vector<RECT>& Visible() const { return *visible_; }
    bool IsVisible(int32_t x, int32_t y) const;
    // A plain or palette colour as the target's pixel value.
    uint32_t ValueOf(COLORREF colour) const;

  private:
    DeviceContext& dc_;
    std::shared_ptr<Bitmap> target_;
    Surface surface_;
    int32_t width_ = 0;
    std::vector<RECT> whole_;
    const std::vector<RECT>* visible_ = &whole_;
};

// What a call that draws only on a canvas answers a context without
// pixels: TRUE for the display or a memory context's stock bitmap (there
// is nothing to see), FALSE with ERROR_NOT_SUPPORTED for a printer, whose
// drawing reaches its driver or nothing.
BOOL CanvasOnly(const DeviceContext& dc);

// The logical width a context mirrors about (its bitmap's, else the
// display's).
int32_t LayoutWidth(const DeviceContext& dc);
// The whole surface of a context in device pixels (its bitmap, the
// printer's page or the display).
RECT SurfaceRect(const DeviceContext& dc);
// Makes banded rectangles the context's clip. A memory context keeps its
// clip cut to its bitmap (selecting another bitmap drops the clip), so its
// drawing reads the clip as it stands; other contexts keep it whole (a
// printer's page may change with ResetDC).
void SetClip(DeviceContext& dc, std::vector<RECT> rects);

// --- Paths (path.cpp) ----------------------------------------------------------------------
// Adds an outline to the context's open path; false (nothing added) when
// the context has no open path. Takes GdiLock itself.
bool AddToPath(HDC hdc, const std::vector<vast::gdi::SubPath>& outline);
// Whether the context has an open path. Takes GdiLock itself.
bool PathOpen(HDC hdc);
// A path's figures with their curves made straight lines (each curve
// flattened into equal steps of its parameter).
std::vector<vast::gdi::SubPath> FlatOutline(const std::vector<vast::gdi::SubPath>& path);
// GDI's device coordinates: 28.4 fixed point in 32 bits holds whole
// pixels from -2^27 to 2^27 - 1.
constexpr int64_t kDeviceMin = -(int64_t(1) << 27), kDeviceMax = (int64_t(1) << 27) - 1;
inline bool InDeviceRange(int64_t v) {
    return v >= kDeviceMin && v <= kDeviceMax;
}
// True, with ERROR_INVALID_PARAMETER, when a value lies outside the
// device's range on a printer DC or into an open path.
bool OutOfDeviceRange(HDC hdc, const int64_t* values, size_t n);
// A straight-lined path's figures widened by a pen of `width` with round
// ends and joins: a band along each line and a disc (a 16-gon) at each
// point, all turning the same way, to be filled by the non-zero rule.
// Points are held to the device's range.
std::vector<vast::gdi::SubPath> Widened(const std::vector<vast::gdi::SubPath>& flat, double width);
// The device pixels whose centres lie inside a path (every figure closed;
// even-odd, or non-zero winding with `winding`) within `bounds`, as
// disjoint rectangles in bands. One scan of the rows with their active
// edges: the cost follows the rows and the edges crossing each.
std::vector<RECT> PathRegion(const std::vector<vast::gdi::SubPath>& path, const RECT& bounds,
                             bool winding = false);

// A brush or pen as pixel values of one canvas.
struct BrushPaint {
    enum Kind { None, Solid, Hatch, Pattern } kind = None;
    uint32_t fore = 0;
    uint32_t back = 0;
    bool opaque = false;
    int hatch = 0;
    uint8_t hatchInk[8] = {}; // the hatch's lines, a bit a pixel (the printer's table)
    int32_t width = 0, height = 0;
    std::vector<uint32_t> values; // the pattern, top row first

    // The value at a device pixel; false where a transparent hatch leaves it.
    bool At(int32_t x, int32_t y, uint32_t& v) const {
        switch (kind) {
        case Solid:
            v = fore;
            return true;
        case Hatch: {
            const bool line = (hatchInk[y & 7] >> (7 - (x & 7))) & 1;
            v = line ? fore : back;
            return line || opaque;
        }
        case Pattern: {
            const int32_t px = ((x % width) + width) % width, py = ((y % height) + height) % height;
            v = values[size_t(py) * size_t(width) + size_t(px)];
            return true;
        }
        default:
            return false;
        }
    }
};

// Paints a span of device pixels [x0, x1) of row y with a brush under a mix
// mode (R2_COPYPEN for a plain fill), clipped to the visible rectangles.
std::shared_ptr<BrushPaint> RealiseBrush(const Canvas& canvas, HBRUSH brush);
void PaintSpan(const Canvas& canvas, const BrushPaint& paint, int rop2, int32_t y, int32_t x0,
               int32_t x1);
// Fills a device rectangle with a solid value under R2_COPYPEN.
void FillSolid(const Canvas& canvas, const RECT& device, uint32_t value);

// A transfer of pixels (BitBlt, StretchBlt, StretchDIBits, icons): the
// logical destination rectangle (negative extents flip), the source view
// and rectangle (y from the top), the raster operation's middle byte.
struct Transfer {
    int32_t x = 0, y = 0, w = 0, h = 0;
    const Surface* source = nullptr;
    int32_t sx = 0, sy = 0, sw = 0, sh = 0;
    uint8_t rop = 0xCC;
    COLORREF sourceBk = 0x00FFFFFF; // the source context's background
    bool fixedMonochrome = false;   // a monochrome source paints black and white
    bool mirrorImage = true;        // mirror the image in a right-to-left layout
    bool alphaBlend = false;        // a 32-bit source blended by its alpha byte
};
bool RunTransfer(const Canvas& canvas, const Transfer& t);

// --- Fonts (font.cpp) -----------------------------------------------------------------
// The font file (and face index) fontconfig picks among the system's fonts
// for a pattern, which it takes over and frees; "" when none.
std::string SystemFontFile(struct _FcPattern* pattern, int* index);
// LOGFONTW of a font object; false for another object.
bool FontLogFont(const GdiObject& o, LOGFONTW& out);
// The font selected into a context (GdiLock held): a stock font on a
// device of another resolution than 96 dpi realised at its cell height
// scaled to the device's; null when the font has no face.
struct GdiFont;
std::shared_ptr<GdiFont> FontOf(const DeviceContext& dc);
// A stock font: realised from `cell` (a positive height, the cell's),
// answering `answer` to GetObject. Null when no face can be had.
HGDIOBJ NewStockFont(const LOGFONTW& cell, const LOGFONTW& answer);
const TEXTMETRICA& MetricsOf(const GdiFont& font);
// Each character's advance in whole pixels: FreeType's unhinted advance,
// rounded.
std::vector<int32_t> Advances(GdiFont& font, const std::u16string& text);
// A line of text in the font selected into a context, as GDI lays it out
// for a driver: the file fontconfig matched for the font's record (the one
// its metrics and the context's measuring come from), the pixels per em
// across and down, the cell's ascent and descent in whole pixels, whether
// the file's face is bold or italic itself, the escapement (tenths of a
// degree) and each character's advance in whole pixels. False when the
// font has no face. Takes GdiLock itself.
struct TextLayout {
    std::string file;
    double emX = 0, emY = 0;
    int32_t ascent = 0, descent = 0;
    bool boldFace = false, italicFace = false;
    LONG escapement = 0;
    std::vector<int32_t> advances;
};
bool LayoutText(const DeviceContext& dc, const std::u16string& text, TextLayout* out);
// Draws a line of characters in visual order from a device x (the left of
// the first), on a device baseline, in a pixel value; `clip` (device, may
// be null) narrows the canvas's visible rectangles.
void PaintLine(const Canvas& canvas, GdiFont& font, const std::vector<VisualChar>& visual,
               const std::vector<int32_t>& advances, int64_t left, int64_t baseline, uint32_t value,
               const RECT* clip);

// --- Icons (icon.cpp) ------------------------------------------------------------------
handles::Kind IconKind();
// An icon of copies of a monochrome mask (twice the height without a colour
// image) and a colour image; `shared` icons survive DestroyIcon.
HICON NewIcon(std::shared_ptr<Bitmap> mask, std::shared_ptr<Bitmap> colour, bool shared);

} // namespace vast::platform
