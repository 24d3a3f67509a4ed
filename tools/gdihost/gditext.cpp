// Text through the driver's DrvTextOut (gditext.h).
#include "gditext.h"

#include "vast/gdi_host.h"

namespace vast::gdihost {

namespace g = vast::gdi;

namespace {

// R2_COPYPEN as foreground and background mix.
constexpr MIX kCopyPen = 0x0D0D;

// The driver's table holds untyped pointers, so the compiler cannot check this signature:
// parameter order and calling convention must match DrvTextOut exactly.
typedef BOOL(WINAPI* PFN_DrvTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*,
                                      BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX);

// The objects of one call, given back whatever happens; the driver's last
// error of a failed call is what the caller finds afterwards.
struct Objects {
    FONTOBJ* font = nullptr;
    STROBJ* string = nullptr;
    BRUSHOBJ* brush = nullptr;
    CLIPOBJ* clip = nullptr;
    DWORD failure = ERROR_SUCCESS;
    // The string goes before the font it was made from. The last error is restored at the end
    // because the deletions may change it.
    ~Objects() {
        g::DeleteString(string);
        g::DeleteFont(font);
        g::DeleteBrush(brush);
        g::DeleteClip(clip);
        if (failure != ERROR_SUCCESS) {
            SetLastError(failure);
        }
    }
};

} // namespace

bool DrawText(const GdiHost& host, const TextLine& line, TextRun* run, std::string* error) {
    return DrawText(host.Session(), line, run, error);
}

// Checks the driver, finds and scales the font, builds the GDI objects, records the run and then
// calls the driver. Each early return releases through Objects whatever was made so far.
bool DrawText(const vast::gdi::DriverSession& host, const TextLine& line, TextRun* run,
              std::string* error) {
    PFN_DrvTextOut textOut = nullptr;
    const DRVENABLEDATA& data = host.EnableData();
    // A driver without a table skips the loop and is reported below as drawing no text.
    for (ULONG i = 0; data.pdrvfn && i < data.c; ++i) {
        if (data.pdrvfn[i].iFunc == INDEX_DrvTextOut) {
            // Through void (*)(), the generic function pointer type: the
            // table's PFN has no parameters.
            textOut = reinterpret_cast<PFN_DrvTextOut>(
                reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
        }
    }
    if (!textOut || !host.SurfaceObject()) {
        *error = "the driver draws no text (no DrvTextOut or no surface)";
        return false;
    }
    // Nothing to draw counts as success, but only on a driver that could draw; `run` is not
    // touched.
    if (line.text.empty()) {
        return true;
    }
    g::FontRequest request;
    request.file = g::FontFile(line.family);
    if (request.file.empty()) {
        *error = "fontconfig finds no font for \"" + line.family + "\"";
        return false;
    }
    // A device that reports no resolution is taken as 600 dpi, so the font scale never works from
    // zero.
    const int dpi = host.GdiInfo().ulLogPixelsX ? int(host.GdiInfo().ulLogPixelsX) : 600;
    request.xform = g::FontScale(request.file, line.points, dpi);
    request.uniq = host.FontNumber(request.file, request.xform, request.type);
    Objects o;
    o.font = g::NewFont(request);
    if (!o.font) {
        *error = "FreeType cannot read " + request.file;
        return false;
    }
    g::StringRequest string;
    string.text = line.text;
    string.origin = line.origin;
    o.string = g::NewString(o.font, string);
    o.brush = g::NewSolidBrush(line.colour);
    // The clip's bounds are the full device area in pixels, starting at 0, 0.
    o.clip = g::NewClip(DC_TRIVIAL, RECTL{0, 0, LONG(host.GdiInfo().ulHorzRes), LONG(host.GdiInfo().ulVertRes)});
    if (!o.string || !o.brush || !o.clip) {
        *error = "cannot make the text's GDI objects";
        return false;
    }
    // Filled before the driver is called, so the caller can see which glyphs were handed over even
    // when the call fails. A null `run` skips it.
    if (run) {
        run->file = request.file;
        run->glyphs.clear();
        run->positions.clear();
        for (ULONG i = 0; i < o.string->cGlyphs; ++i) {
            run->glyphs.push_back(o.string->pgp[i].hg);
            run->positions.push_back(o.string->pgp[i].ptl);
        }
    }
    POINTL brushOrigin{0, 0};
    // The null rectangles and null second brush mean that no extra rectangles and no opaque
    // background are drawn, only the glyphs.
    if (!textOut(host.SurfaceObject(), o.string, o.font, o.clip, nullptr, nullptr, o.brush, nullptr,
                 &brushOrigin, kCopyPen)) {
        // Taken before the message is built, since that may change the last error; the destructor
        // of `o` sets it again after the return.
        o.failure = GetLastError();
        *error = "DrvTextOut failed, last error " + std::to_string(o.failure);
        return false;
    }
    return true;
}

} // namespace vast::gdihost
