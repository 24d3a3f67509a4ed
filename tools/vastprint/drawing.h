// Vector drawing in vastprint's documents: the "fill:", "stroke:" and
// "clip:" lines (docs/vastprint.md), read in millimetres, and the art they
// make drawn through the driver's path functions as GDI draws it (filled
// and stroked paths, cosmetic and geometric pens, hatch and pattern
// brushes, rectangle and region clips).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdidraw.h"

namespace vastprint {

// One drawing line of a document.
struct Drawing {
    enum Kind { kFill, kStroke, kClip } kind = kFill;
    unsigned page = 0; // 0: every page
    int line = 0;      // the document's line, for messages

    // The shape: rectangles and ellipses as X Y WIDTH HEIGHT, the others as
    // their points, all in millimetres.
    enum Shape { kNoShape, kRect, kEllipse, kPolygon, kPolyline, kBezier } shape = kNoShape;
    std::vector<double> numbers;
    unsigned regionPoints = 64; // corners of an ellipse region

    // Fill: brush.
    enum Brush { kSolid, kHatch, kPattern } brush = kSolid;
    ULONG colour = 0;
    ULONG background = 0xFFFFFF;
    bool transparent = false;
    ULONG hatch = 0;
    std::string pattern;
    bool winding = false;

    // Stroke: pen (width and dashes in millimetres for a geometric pen).
    bool geometric = false;
    double width = 0;
    ULONG cap = 0;  // ENDCAP_*
    ULONG join = 0; // JOIN_*
    std::vector<double> dashes;
    std::string style; // cosmetic: "", dot, dash, dashdot, alternate

    // Clip: none (every later drawing unclipped), a rectangle or a region.
    enum Clip { kClipNone, kClipRect, kClipRegion } clip = kClipNone;
};

// A number of millimetres as documents write it: a finite decimal number
// strictly between -100000 and 100000 (so every length fits the device's
// 32-bit coordinates at any resolution the driver has), nothing after it.
bool ParseMillimetres(const std::string& token, double* v);

// Whether a document key is a drawing line.
bool IsDrawingKey(const std::string& key);
// Reads the value of a drawing line; false with a message.
bool ParseDrawing(const std::string& key, const std::string& value, Drawing* drawing,
                  std::string* error);
// The built-in test page's art: fills on page 1, strokes on page 2, brushes
// on page 3 and clips on page 4, below the page's picture.
std::vector<Drawing> TestPageDrawings();

// The GDI objects of a document's drawings for one surface.
class Art {
  public:
    Art();
    ~Art();
    // Builds the paths, brushes and clips at the resolution of a driver
    // session (the printer DC's; its surface must be enabled); false with a
    // message.
    bool Prepare(const vast::gdi::DriverSession& session, const std::vector<Drawing>& drawings,
                 std::string* error);
    // Draws a page's drawings in their order, unclipped until a clip line;
    // false with the failing line.
    bool Draw(unsigned page, std::string* error);

  private:
    struct Item;
    // The clip an unclipped drawing gets: none within the page, the page's
    // surface for one that reaches past it.
    CLIPOBJ* PageClip(const Item& item, CLIPOBJ* clip) const;
    std::unique_ptr<vast::gdihost::Painter> painter_;
    vast::gdihost::Clip unclipped_;
    vast::gdihost::Clip pageClip_;
    std::vector<Item> items_;
};

} // namespace vastprint
