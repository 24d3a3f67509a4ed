// Vector drawing in vastprint's documents (see drawing.h).
#include "drawing.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "args.h"
#include "failure.h"

namespace vastprint {
namespace gh = vast::gdihost;

namespace {

// Turns fill, stroke and clip lines into GDI objects and draws them through the driver.
// ParseDrawing reads a line with a Tokens cursor, the shape first and then the brush or pen, into
// a Drawing in millimetres; the built-in test page goes through the same parser. Art::Prepare has
// to run before Art::Draw: it makes the painter and converts each Drawing to device units, as an
// Item with its path, brush, pen or clip. Art::Draw walks the items in their order for one page,
// and a clip item sets the state that later fills and strokes use.
constexpr ULONG kBad = 0xFFFFFFFFu;

// Six hexadecimal digits RRGGBB: the device colour, blue in the low byte.
bool Colour(const std::string& token, ULONG* v) {
    // strtoul alone would also take a sign, a 0x prefix or fewer digits. "0x1E64" has six
    // characters but is refused for its x.
    if (token.size() != 6 || token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *v = ULONG(std::strtoul(token.c_str(), nullptr, 16));
    return true;
}

// Tokens of a line, read front to back.
class Tokens {
  public:
    explicit Tokens(const std::string& text) {
        std::istringstream in(text);
        for (std::string t; in >> t;) {
            tokens_.push_back(t);
        }
    }
    bool Done() const { return at_ >= tokens_.size(); }
    // Past the end this gives an empty string, which is neither a number nor a keyword, so callers
    // can compare without asking Done first. It is static because a reference is returned.
    const std::string& Peek() const {
        static const std::string none;
        return Done() ? none : tokens_[at_];
    }
    std::string Next() { return Done() ? std::string() : tokens_[at_++]; }
    // Moves on only past a token that is a number; a word stays in place for the next reader.
    bool Number(double* v) {
        if (!ParseMillimetres(Peek(), v)) {
            return false;
        }
        ++at_;
        return true;
    }
    // Unlike Number, this uses up its token even when the token is no colour.
    bool Colour(ULONG* v) { return vastprint::Colour(Next(), v); }
    // Every number from here on.
    std::vector<double> Numbers() {
        std::vector<double> out;
        // After "rect", the tokens "20 185 45 30 solid 1E64C8" give four numbers and leave "solid"
        // as the next token.
        for (double v; Number(&v);) {
            out.push_back(v);
        }
        return out;
    }

  private:
    std::vector<std::string> tokens_;
    size_t at_ = 0;
};

constexpr const char* kShapeForm =
    "a shape is rect X Y W H, ellipse X Y W H, polygon X Y X Y X Y..., "
    "polyline X Y X Y..., or bezier X Y followed by three points per curve";

// Takes every number after the shape's name and judges the shape by their count, so a word or the
// end of the line has to follow. An unknown name leaves ok false and gets the same message as a
// wrong count.
bool ReadShape(Tokens& t, Drawing* d, std::string* error) {
    const std::string name = t.Next();
    d->numbers = t.Numbers();
    const size_t n = d->numbers.size();
    bool ok = false;
    if (name == "rect" || name == "ellipse") {
        d->shape = name == "rect" ? Drawing::kRect : Drawing::kEllipse;
        // Width and height must be above 0, while X and Y may be negative and put the shape partly
        // off the page.
        ok = n == 4 && d->numbers[2] > 0 && d->numbers[3] > 0;
    } else if (name == "polygon") {
        d->shape = Drawing::kPolygon;
        // At least three corners of two values each; an odd count means a coordinate is missing.
        ok = n >= 6 && n % 2 == 0;
    } else if (name == "polyline") {
        d->shape = Drawing::kPolyline;
        ok = n >= 4 && n % 2 == 0;
    } else if (name == "bezier") {
        d->shape = Drawing::kBezier;
        // One starting point, then three points per curve: 14 numbers are 7 points, and the 6
        // after the first make two curves. 10 numbers are 5 points, and the 4 after the first do
        // not divide by 3, so they are refused.
        ok = n >= 8 && n % 2 == 0 && (n / 2 - 1) % 3 == 0;
    }
    if (!ok) {
        *error = kShapeForm;
    }
    return ok;
}

bool ReadBrush(Tokens& t, Drawing* d, std::string* error) {
    static const char* const kHatches[] = {"horizontal", "vertical", "fdiagonal",
                                           "bdiagonal",  "cross",    "diagcross"};
    const std::string kind = t.Next();
    bool ok = false;
    if (kind == "solid") {
        d->brush = Drawing::kSolid;
        ok = t.Colour(&d->colour);
    } else if (kind == "hatch") {
        d->brush = Drawing::kHatch;
        const std::string style = t.Next();
        // 6 is one past the last index and marks an unknown style. The index found goes to
        // Brush::Hatch as it is, so the table has to keep the order of GDI's HS_ styles, from
        // HS_HORIZONTAL (0) to HS_DIAGCROSS (5).
        d->hatch = 6;
        for (ULONG i = 0; i < 6; ++i) {
            if (style == kHatches[i]) {
                d->hatch = i;
            }
        }
        ok = d->hatch < 6 && t.Colour(&d->colour);
        // A hatch lets the page show between its lines unless "on RRGGBB" names a background.
        d->transparent = true;
        if (ok && t.Peek() == "on") {
            t.Next();
            d->transparent = false;
            ok = t.Colour(&d->background);
        }
    } else if (kind == "pattern") {
        d->brush = Drawing::kPattern;
        d->pattern = t.Next();
        ok = (d->pattern == "checker" || d->pattern == "bricks" || d->pattern == "tiles" ||
              d->pattern == "gradient") &&
             t.Colour(&d->colour) && t.Colour(&d->background);
    }
    // The fill rule comes last and is optional; a token left after it makes the whole brush
    // invalid.
    if (ok && t.Peek() == "winding") {
        t.Next();
        d->winding = true;
    }
    if (!ok || !t.Done()) {
        *error = "a brush is solid RRGGBB, hatch STYLE RRGGBB [on RRGGBB] or pattern "
                 "checker|bricks|tiles|gradient RRGGBB RRGGBB, then [winding]";
        return false;
    }
    return true;
}

// A hairline has a colour and an optional style but no width; a pen has a width in millimetres,
// then its options in any order.
bool ReadPen(Tokens& t, Drawing* d, std::string* error) {
    const std::string kind = t.Next();
    bool ok = false;
    if (kind == "hairline") {
        ok = t.Colour(&d->colour);
        if (ok && !t.Done()) {
            d->style = t.Next();
            ok = d->style == "dot" || d->style == "dash" || d->style == "dashdot" ||
                 d->style == "alternate";
        }
    } else if (kind == "pen") {
        d->geometric = true;
        // Round caps and joins hold unless an option replaces them.
        d->cap = ENDCAP_ROUND;
        d->join = JOIN_ROUND;
        ok = t.Number(&d->width) && d->width > 0 && t.Colour(&d->colour);
        while (ok && !t.Done()) {
            // dash is followed by a list that is read below, so no value is taken for it here. For
            // the other options a missing value becomes an empty string, which matches no name and
            // is refused.
            const std::string option = t.Next(), value = option == "dash" ? "" : t.Next();
            if (option == "cap") {
                // kBad marks a name that is not in the list, so the test after it can refuse the
                // option.
                d->cap = value == "round" ? ENDCAP_ROUND : value == "square" ? ENDCAP_SQUARE
                                                       : value == "flat"     ? ENDCAP_BUTT
                                                                             : kBad;
                ok = d->cap != kBad;
            } else if (option == "join") {
                d->join = value == "round" ? JOIN_ROUND : value == "bevel" ? JOIN_BEVEL
                                                      : value == "miter"   ? JOIN_MITER
                                                                           : kBad;
                ok = d->join != kBad;
            } else if (option == "dash") {
                // "dash 6 3 cap round" takes 6 and 3 and stops at "cap", so another option may
                // follow the lengths. A second dash replaces the first.
                d->dashes = t.Numbers();
                ok = !d->dashes.empty();
                for (double v : d->dashes) {
                    ok = ok && v > 0;
                }
            } else {
                ok = false;
            }
        }
    }
    if (!ok) {
        *error = "a pen is hairline RRGGBB [dot|dash|dashdot|alternate] or pen WIDTH RRGGBB "
                 "[cap round|square|flat] [join round|bevel|miter] [dash LENGTH...]";
    }
    return ok;
}

} // namespace

// *v changes only on success, so a caller's default survives a refused token.
bool ParseMillimetres(const std::string& token, double* v) {
    if (token.empty()) {
        return false;
    }
    char* end = nullptr;
    const double d = std::strtod(token.c_str(), &end);
    // The whole token has to be used: "12mm" stops at the m and is refused. The range test is
    // written as a negation because a NaN fails both comparisons; this way it is refused too, as
    // infinity is by the bounds.
    if (!end || *end != '\0' || !(d > -100000 && d < 100000)) {
        return false;
    }
    *v = d;
    return true;
}

bool IsDrawingKey(const std::string& key) {
    return key == "fill" || key == "stroke" || key == "clip";
}

// The key has to have passed IsDrawingKey, as whatever is neither fill nor stroke is read as a
// clip. *d is reset first, and its line and page are left for the caller to set.
bool ParseDrawing(const std::string& key, const std::string& value, Drawing* d,
                  std::string* error) {
    *d = Drawing{};
    Tokens t(value);
    if (key == "fill") {
        d->kind = Drawing::kFill;
        // The shape has to be read first, since the brush's tokens begin where its numbers end. If
        // the shape fails, the brush is not read and the shape's message stands.
        return ReadShape(t, d, error) && ReadBrush(t, d, error);
    }
    if (key == "stroke") {
        d->kind = Drawing::kStroke;
        return ReadShape(t, d, error) && ReadPen(t, d, error);
    }
    d->kind = Drawing::kClip;
    const std::string kind = t.Next();
    bool ok = false;
    if (kind == "none") {
        d->clip = Drawing::kClipNone;
        ok = t.Done();
    } else if (kind == "rect") {
        d->clip = Drawing::kClipRect;
        // Read without ReadShape, so no shape is set; Art::Prepare makes the clip rectangle from
        // the four numbers directly.
        d->numbers = t.Numbers();
        ok = t.Done() && d->numbers.size() == 4 && d->numbers[2] > 0 && d->numbers[3] > 0;
    } else if (kind == "region") {
        d->clip = Drawing::kClipRegion;
        // Polylines and curves are refused because a region needs a closed outline. A message from
        // ReadShape is replaced below by the one that lists the clip forms.
        ok = ReadShape(t, d, error) && d->shape != Drawing::kPolyline &&
             d->shape != Drawing::kBezier;
        if (ok && d->shape == Drawing::kEllipse && t.Peek() == "points") {
            t.Next();
            // A whole number of corners, not a length: the lengths' bound
            // (100000) would refuse counts the range allows, and 3.5 would
            // be cut to 3 unseen.
            long long n = 0;
            ok = vast::cli::ParseWhole(t.Next(), 3, 1000000, &n);
            d->regionPoints = unsigned(n);
        }
        ok = ok && t.Done();
    }
    if (!ok) {
        *error = "clip is none, rect X Y W H or region rect|ellipse|polygon ... "
                 "(an ellipse region with [points N] corners)";
    }
    return ok;
}

// The lines are written in the document format and parsed like a user's. They are not given a line
// number, so a failure in Art::Draw names only the page.
std::vector<Drawing> TestPageDrawings() {
    static const char* const kPages[4][16] = {
        {// Fills: solid shapes, an alternate and a winding star, a curve.
         "fill: rect 20 185 45 30 solid 1E64C8",
         "fill: ellipse 75 185 55 30 solid E03C28",
         "fill: polygon 162 182 174 216 144 195 180 195 150 216 solid 2A9D3C",
         "fill: polygon 162 230 174 264 144 243 180 243 150 264 solid 2A9D3C winding",
         "fill: bezier 20 270 25 215 60 290 70 235 80 250 120 280 125 240 solid F0A01E",
         "fill: polygon 80 225 130 225 105 265 pattern gradient 7030A0 F0D020"},
        {// Strokes: cosmetic styles, geometric joins and caps, dashes.
         "stroke: polyline 20 188 90 188 hairline 000000",
         "stroke: polyline 20 194 90 194 hairline 000000 dot",
         "stroke: polyline 20 200 90 200 hairline 000000 dash",
         "stroke: polyline 20 206 90 206 hairline 000000 dashdot",
         "stroke: polyline 20 212 90 212 hairline 000000 alternate",
         "stroke: polyline 22 250 40 225 58 250 pen 4 C81E1E join miter cap flat",
         "stroke: polyline 68 250 86 225 104 250 pen 4 1E64C8 join round cap round",
         "stroke: polyline 114 250 132 225 150 250 pen 4 2A9D3C join bevel cap square",
         "stroke: bezier 100 200 120 170 150 230 185 195 pen 1.5 2A9D3C dash 6 3 cap round",
         "stroke: rect 155 225 30 25 pen 1 7030A0 dash 4 2 1 2 cap flat",
         "stroke: ellipse 20 258 165 20 hairline E03C28 dash"},
        {// Brushes: the six hatches, a transparent hatch over a solid, patterns.
         "fill: rect 20 185 25 20 hatch horizontal 1E64C8 on FFFFFF",
         "fill: rect 50 185 25 20 hatch vertical 1E64C8 on FFF0C0",
         "fill: rect 80 185 25 20 hatch fdiagonal E03C28 on FFFFFF",
         "fill: rect 110 185 25 20 hatch bdiagonal E03C28 on FFFFFF",
         "fill: rect 140 185 25 20 hatch cross 000000 on FFFFFF",
         "fill: rect 170 185 20 20 hatch diagcross 2A9D3C on FFFFFF",
         "fill: ellipse 20 215 50 40 solid F0D020",
         "fill: rect 30 225 50 40 hatch diagcross 1E64C8",
         "fill: rect 90 215 30 50 pattern checker 000000 FFFFFF",
         "fill: ellipse 125 215 30 50 pattern bricks C81E1E F0E0D0",
         "fill: rect 160 215 30 25 pattern tiles 1E64C8 F0A01E",
         "fill: rect 160 245 30 20 pattern gradient 2A9D3C FFFFFF"},
        {// Clips: a rectangle, an ellipse region and a star region.
         "clip: rect 30 190 50 35",
         "fill: ellipse 20 182 80 60 hatch diagcross 1E64C8 on FFFFFF",
         "stroke: polyline 20 182 100 242 pen 3 E03C28",
         "clip: region ellipse 110 185 75 55 points 96",
         "fill: rect 100 180 100 70 pattern checker 2A9D3C FFFFFF",
         "stroke: polyline 100 212 200 212 hairline 000000",
         "clip: region polygon 60 240 75 285 35 257 85 257 45 285",
         "fill: rect 30 235 60 55 pattern gradient 7030A0 F0D020",
         "clip: none",
         "stroke: rect 30 190 50 35 hairline 808080 dot",
         "stroke: ellipse 110 185 75 55 hairline 808080 dot",
         "fill: rect 120 255 60 25 solid 1E64C8",
         "clip: rect 130 260 40 15",
         "fill: rect 110 250 80 35 hatch cross F0F0F0"}};
    std::vector<Drawing> out;
    for (unsigned page = 0; page < 4; ++page) {
        for (const char* line : kPages[page]) {
            // Rows with fewer than 16 lines are filled up with null pointers, so the first null
            // ends the page.
            if (!line) {
                break;
            }
            const std::string text = line;
            const auto colon = text.find(':');
            Drawing d;
            std::string error;
            if (!ParseDrawing(text.substr(0, colon), text.substr(colon + 1), &d, &error)) {
                // A fault of this program, not of the user's document.
                std::fprintf(stderr, "vastprint: test page line \"%s\": %s\n", line,
                             error.c_str());
                // A line that does not parse is reported and left out; the rest of the test page
                // is still drawn.
                continue;
            }
            // Counted from 1, because page 0 would put the drawing on every page.
            d.page = page + 1;
            out.push_back(d);
        }
    }
    return out;
}

// --- The GDI objects.

struct Art::Item {
    // A copy, as Draw still needs the kind, page, line and fill rule after the caller's list may
    // be gone.
    Drawing source;
    gh::Path path;
    std::unique_ptr<gh::Brush> brush;
    gh::Pen pen;
    gh::Clip clip;
    // The drawing reaches past the page's surface: GDI then clips it to
    // the surface instead of handing it over unclipped.
    bool beyondPage = false;
};

// Constructor and destructor are defined here because Item is complete only from this point on,
// and destroying the items needs the complete type.
Art::Art() = default;
Art::~Art() = default;

namespace {

// An 8 x 8 pattern brush of the named kind in two colours.
std::unique_ptr<gh::Brush> PatternBrush(const gh::Painter& painter, SURFOBJ* target,
                                        const Drawing& d) {
    const ULONG a = d.colour, b = d.background;
    if (d.pattern == "checker" || d.pattern == "bricks") {
        // One bit per pixel: a 0 bit takes the first colour, a 1 bit the
        // second, as GDI translates a monochrome pattern.
        std::vector<BYTE> rows(8 * 4, 0);
        for (int y = 0; y < 8; ++y) {
            BYTE bits = 0;
            for (int x = 0; x < 8; ++x) {
                // Checker makes squares of 2 x 2 pixels: row 0 has the first colour at x 0, 1, 4
                // and 5, so its byte is 0x33, and row 2 gives 0xCC. In bricks the first colour
                // draws the joints: rows 3 and 7 are 0x00, rows 0 to 2 are 0x7F (joint at x 0) and
                // rows 4 to 6 are 0xF7 (joint at x 4).
                const bool first = d.pattern == "checker"
                                       ? (x / 2 + y / 2) % 2 == 0
                                       : y % 4 == 3 || (y < 4 ? x == 0 : x == 4);
                bits |= first ? 0 : BYTE(0x80 >> x);
            }
            // Bitmap rows are padded to four bytes; the 8 pixels fill only the first of them.
            rows[size_t(y) * 4] = bits;
        }
        return gh::Brush::Pattern(painter.Realize(), target, SIZEL{8, 8}, BMF_1BPP, rows, {a, b});
    }
    if (d.pattern == "tiles") {
        // Eight bits per pixel through a palette of four colours.
        std::vector<BYTE> rows(8 * 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Each quarter of 4 x 4 pixels has its own palette index: 3 (white) at the top
                // left, 2 (second colour) at the top right, 1 (the mix) at the bottom left and 0
                // (first colour) at the bottom right.
                rows[size_t(y) * 8 + x] = BYTE((x < 4) + 2 * (y < 4));
            }
        }
        // Each channel is averaged by itself so that none carries into its neighbour: 1E64C8 and
        // F0A01E give 878273.
        const ULONG mid = ((((a >> 16) & 0xFF) + ((b >> 16) & 0xFF)) / 2) << 16 |
                                  ((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2) << 8 |
                                  (((a & 0xFF) + (b & 0xFF)) / 2);
        return gh::Brush::Pattern(painter.Realize(), target, SIZEL{8, 8}, BMF_8BPP, rows,
                                  {a, mid, b, 0xFFFFFF});
    }
    // gradient: 24 bits per pixel, blue, green, red, from the first colour
    // at the top left to the second at the bottom right.
    std::vector<BYTE> rows(8 * 24);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int from = int((a >> (8 * c)) & 0xFF), to = int((b >> (8 * c)) & 0xFF);
                // x + y runs from 0 to 14, so the corners get the exact colours. From 7030A0 to
                // F0D020 the blue byte at x + y = 7 is 160 + (32 - 160) * 7 / 14 = 96. Multiplying
                // before dividing keeps the integer steps from all becoming 0.
                rows[size_t(y) * 24 + size_t(x) * 3 + c] = BYTE(from + (to - from) * (x + y) / 14);
            }
        }
    }
    return gh::Brush::Pattern(painter.Realize(), target, SIZEL{8, 8}, BMF_24BPP, rows, {});
}

} // namespace

// Converts every drawing once, for all pages; Draw picks out those of its page. When it returns
// false, items_ may hold only the drawings that came before the failing one.
bool Art::Prepare(const vast::gdi::DriverSession& host, const std::vector<Drawing>& drawings,
                  std::string* error) {
    painter_ = std::make_unique<gh::Painter>(host);
    if (!painter_->Ready()) {
        *error = "the driver does not hook the path and brush functions";
        return false;
    }
    unclipped_ = gh::TrivialClip();
    const LONG pageWidth = LONG(host.GdiInfo().ulHorzRes),
               pageHeight = LONG(host.GdiInfo().ulVertRes);
    pageClip_ = gh::RectangleClip(RECTL{0, 0, pageWidth, pageHeight});
    // Pixels per millimetre, kept apart for the two axes because their resolutions may differ. At
    // 600 dpi the factor is about 23.62, and 25.4 mm become 600 pixels.
    const double sx = host.GdiInfo().ulLogPixelsX / 25.4, sy = host.GdiInfo().ulLogPixelsY / 25.4;
    auto at = [&](double x, double y) { return gh::Fix(x * sx, y * sy); };
    items_.clear();
    items_.reserve(drawings.size());
    for (const Drawing& d : drawings) {
        Item item;
        item.source = d;
        const std::vector<double>& v = d.numbers;
        gh::Outline outline;
        std::vector<POINTFIX> points;
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            points.push_back(at(v[i], v[i + 1]));
        }
        // The numbers taken as X Y W H and turned into edges in pixels. Rectangles and ellipses
        // use them; for polygons and curves the results are ignored. The size test keeps "clip:
        // none", which has no numbers, from reading past the end.
        const double l = v.size() >= 4 ? v[0] * sx : 0, t = v.size() >= 4 ? v[1] * sy : 0;
        const double r = v.size() >= 4 ? (v[0] + v[2]) * sx : 0;
        const double b = v.size() >= 4 ? (v[1] + v[3]) * sy : 0;
        switch (d.shape) {
        case Drawing::kRect:
            outline = gh::RectangleOutline(l, t, r, b);
            break;
        case Drawing::kEllipse:
            // An ellipse region is built as a polygon with regionPoints corners, while an ellipse
            // to be filled or stroked takes its outline from EllipseOutline.
            outline = d.kind == Drawing::kClip ? gh::EllipsePolygon(l, t, r, b, d.regionPoints)
                                               : gh::EllipseOutline(l, t, r, b);
            break;
        case Drawing::kPolygon:
        case Drawing::kPolyline:
            outline = gh::PolygonOutline(points, d.shape == Drawing::kPolygon);
            break;
        case Drawing::kBezier:
            gh::BezierOutline(points, false, &outline);
            break;
        case Drawing::kNoShape:
            break;
        }
        if (d.kind == Drawing::kFill) {
            // GDI closes every open figure of a filled path.
            for (auto& sub : outline.subPaths) {
                sub.flags |= PD_CLOSEFIGURE;
            }
        }
        if (d.kind == Drawing::kClip) {
            if (d.clip == Drawing::kClipRect) {
                // Adding 0.5 before the cut to whole numbers rounds to the nearest pixel: 30 mm at
                // 600 dpi is 708.66, which becomes 709.
                item.clip = gh::RectangleClip(RECTL{LONG(l + 0.5), LONG(t + 0.5), LONG(r + 0.5),
                                                    LONG(b + 0.5)});
            } else if (d.clip == Drawing::kClipRegion) {
                item.clip = gh::RegionClip(outline);
            }
        } else {
            item.path = gh::NewPath(outline);
            // The outline's bounds in 28.4 fixed point, widened by a
            // geometric pen's half width and a pixel for a cosmetic one.
            const double reach =
                d.kind == Drawing::kStroke ? (d.geometric ? d.width * sx / 2 : 0) + 1 : 0;
            for (const auto& sub : outline.subPaths) {
                for (const POINTFIX& p : sub.points) {
                    const double x = p.x / 16.0, y = p.y / 16.0;
                    // One point outside is enough to set the flag, which PageClip reads when the
                    // item is drawn.
                    if (x - reach < 0 || y - reach < 0 || x + reach > pageWidth ||
                        y + reach > pageHeight) {
                        item.beyondPage = true;
                    }
                }
            }
        }
        if (d.kind == Drawing::kFill) {
            SURFOBJ* target = host.SurfaceObject();
            switch (d.brush) {
            case Drawing::kSolid:
                item.brush = gh::Brush::Solid(d.colour);
                break;
            case Drawing::kHatch:
                item.brush = gh::Brush::Hatch(painter_->Realize(), target, d.hatch, d.colour,
                                              d.background, d.transparent);
                break;
            case Drawing::kPattern:
                item.brush = PatternBrush(*painter_, target, d);
                break;
            }
            // Has to stop here, as Draw dereferences the brush of every fill without testing it.
            if (!item.brush) {
                *error = "line " + std::to_string(d.line) + ": cannot make the brush";
                return false;
            }
        }
        if (d.kind == Drawing::kStroke) {
            gh::Pen& p = item.pen;
            p.colour = d.colour;
            p.geometric = d.geometric;
            if (d.geometric) {
                // A geometric pen's width and dash lengths are in millimetres and become pixels
                // here, both by the horizontal factor.
                p.width = float(d.width * sx);
                p.cap = d.cap;
                p.join = d.join;
                for (double dash : d.dashes) {
                    p.dashes.push_back(float(dash * sx));
                }
            } else if (d.style == "alternate") {
                p.alternate = true;
            } else if (d.style == "dot") {
                // Hairline styles are fixed lengths that are not scaled from millimetres. They
                // alternate between drawn and gap, so dashdot's {3, 1, 1, 1} is a long dash, a
                // gap, a short dash and a gap. A solid hairline leaves the list empty.
                p.dashes = {1, 1};
            } else if (d.style == "dash") {
                p.dashes = {3, 1};
            } else if (d.style == "dashdot") {
                p.dashes = {3, 1, 1, 1};
            }
        }
        items_.push_back(std::move(item));
    }
    return true;
}

// Replaces the clip only when no clip line is in force, which it tells by comparing with the
// unclipped_ object that Draw starts from. A clip set by the document is passed on unchanged, even
// for a drawing that reaches past the page.
CLIPOBJ* Art::PageClip(const Item& item, CLIPOBJ* clip) const {
    return clip == unclipped_.get() && item.beyondPage ? pageClip_.get() : clip;
}

// Needs a successful Prepare, which makes the painter and the items. The clip starts afresh on
// each call, so no page inherits the one before it; a clip line for every page is applied again on
// each.
bool Art::Draw(unsigned page, std::string* error) {
    CLIPOBJ* clip = unclipped_.get();
    for (const Item& item : items_) {
        const Drawing& d = item.source;
        if (d.page && d.page != page) {
            continue;
        }
        BOOL ok = TRUE;
        const char* call = "";
        switch (d.kind) {
        case Drawing::kClip:
            // "clip: none" leaves item.clip empty and so goes back to unclipped. The continue
            // moves on to the next item, as a clip line calls no drawing function.
            clip = item.clip ? item.clip.get() : unclipped_.get();
            continue;
        case Drawing::kFill:
            call = "DrvFillPath";
            ok = painter_->Fill(item.path.get(), PageClip(item, clip), *item.brush,
                                d.winding ? FP_WINDINGMODE : FP_ALTERNATEMODE);
            break;
        case Drawing::kStroke:
            call = "DrvStrokePath";
            ok = painter_->Stroke(item.path.get(), PageClip(item, clip), item.pen);
            break;
        }
        // Compared with TRUE because DrvFillPath and DrvStrokePath may also return DDI_ERROR,
        // which is not zero and would pass a plain truth test.
        if (ok != TRUE) {
            *error =
                CallFailure(call, (d.line ? " for line " + std::to_string(d.line) : std::string()) +
                                      " on page " + std::to_string(page));
            return false;
        }
    }
    return true;
}

} // namespace vastprint
