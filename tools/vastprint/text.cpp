// Text lines of vastprint's documents (text.h).
#include "text.h"

#include <cmath>
#include <cstdlib>

#include "failure.h"
#include "vast/host.h"

namespace vastprint {

namespace {

constexpr double kMillimetresPerInch = 25.4;

// A number at the start of `rest`, which then holds what follows it.
bool Number(std::string* rest, double* v) {
    // The number must end at a blank or at the end of the string, so "12mm" is refused rather than
    // read as 12. On failure `rest` stays as it was, though `v` has already been written.
    const char* begin = rest->c_str();
    char* end = nullptr;
    *v = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(*v) || (*end && *end != ' ' && *end != '\t')) {
        return false;
    }
    // The blanks after the number go too: "20 21 10 Hello" leaves "21 10 Hello". When nothing
    // follows, `rest` becomes empty, and a further call fails because strtod converts nothing.
    const size_t next = rest->find_first_not_of(" \t", size_t(end - begin));
    *rest = next == std::string::npos ? "" : rest->substr(next);
    return true;
}

// Rounds to the nearest device pixel: 20 mm at 600 dpi is 472.44, so 472.
LONG Pixels(double mm, ULONG dpi) {
    return LONG(std::lround(mm * dpi / kMillimetresPerInch));
}

} // namespace

bool IsTextKey(const std::string& key) {
    return key == "font" || key == "text";
}

// A font line only changes `family`, which the caller keeps between calls; each text line copies
// it, so a font holds for the texts after it and leaves earlier ones alone. Any key but "font" is
// read as text. `texts` grows only on success.
bool ParseText(const std::string& key, const std::string& value, std::string* family,
               std::vector<Lettering>* texts, std::string* error) {
    if (key == "font") {
        if (value.empty()) {
            *error = "font names a family, such as DejaVu Serif";
            return false;
        }
        *family = value;
        return true;
    }
    Lettering t;
    t.family = *family;
    std::string rest = value;
    if (!Number(&rest, &t.x) || !Number(&rest, &t.y) || !Number(&rest, &t.points)) {
        *error = "text is X Y SIZE TEXT (mm, mm, points)";
        return false;
    }
    // Number has already refused infinities and NaN, which would slip through these comparisons if
    // NaN came this far.
    if (t.x < 0 || t.y < 0 || t.x > 2000 || t.y > 2000 || t.points < 1 || t.points > 500) {
        *error = "text lies at 0 to 2000 mm and is 1 to 500 points";
        return false;
    }
    if (rest.empty()) {
        *error = "text has no text after X Y SIZE";
        return false;
    }
    t.text = rest;
    texts->push_back(t);
    return true;
}

std::vector<Lettering> TestPageTexts(unsigned pages) {
    static const char* const kParagraph[] = {
        "Every character of this paragraph reaches the printer as a glyph outline",
        "from FreeType: moves, lines and cubic curves in device pixels, one record",
        "per glyph, filled by the drawing engine like any other path. Ærø, façade, 1½ €.",
    };
    std::vector<Lettering> out;
    // Pages count from 1, because DrawTexts takes page 0 to mean every page.
    for (unsigned k = 1; k <= pages; ++k) {
        Lettering heading;
        heading.page = k;
        heading.family = "DejaVu Sans:bold";
        heading.x = 20;
        heading.y = 21;
        heading.points = 22;
        heading.text = "Vast X8050 test page " + std::to_string(k) + " of " + std::to_string(pages);
        out.push_back(heading);
        // The three lines lie at 28, 32.5 and 37 mm.
        double y = 28;
        for (const char* line : kParagraph) {
            Lettering t;
            t.page = k;
            t.x = 20;
            t.y = y;
            t.points = 10;
            t.text = line;
            out.push_back(t);
            y += 4.5;
        }
    }
    return out;
}

// Stops at the first text that fails; those before it have already been drawn.
bool DrawTexts(const vast::gdi::DriverSession& host, const std::vector<Lettering>& texts,
               unsigned page, std::string* error) {
    // A resolution of 0 would put every text at the origin, so X falls back to 600 and Y to
    // whatever X got.
    const ULONG dpiX = host.GdiInfo().ulLogPixelsX ? host.GdiInfo().ulLogPixelsX : 600;
    const ULONG dpiY = host.GdiInfo().ulLogPixelsY ? host.GdiInfo().ulLogPixelsY : dpiX;
    for (const Lettering& t : texts) {
        if (t.page && t.page != page) {
            continue;
        }
        vast::gdihost::TextLine line;
        line.family = t.family;
        line.points = t.points;
        line.origin = POINTL{Pixels(t.x, dpiX), Pixels(t.y, dpiY)};
        line.text = vast::Utf8ToUtf16(t.text);
        std::string why;
        if (!vast::gdihost::DrawText(host, line, nullptr, &why)) {
            // The driver's failure is told as every failed call of the job
            // is (a full disk named with its folder); the others as the
            // host says them.
            if (why.rfind("DrvTextOut failed", 0) == 0) {
                why = CallFailure("DrvTextOut", " on page " + std::to_string(page));
            }
            *error = (t.line ? "line " + std::to_string(t.line) + ": " : std::string("text: ")) + why;
            return false;
        }
    }
    return true;
}

} // namespace vastprint
