// Text in vastprint's documents: the "font:" and "text:" lines
// (docs/vastprint.md), placed in millimetres and drawn through the
// driver's DrvTextOut in a TrueType font that fontconfig finds.
#pragma once

#include <string>
#include <vector>

#include "gditext.h"

namespace vastprint {

// One line of text of a document.
struct Lettering {
    unsigned page = 0; // 0: every page
    int line = 0;      // the document's line, for messages
    std::string family = "DejaVu Sans";
    double x = 0, y = 0; // mm from the printable area's top-left: the baseline's start
    double points = 12;
    std::string text; // UTF-8
};

// Whether a document key is a text line ("font" or "text").
bool IsTextKey(const std::string& key);
// Reads the value of a "font:" (the family of later text lines, kept in
// `family`) or "text:" line; false with a message.
bool ParseText(const std::string& key, const std::string& value, std::string* family,
               std::vector<Lettering>* texts, std::string* error);
// The built-in test page's text: a heading and a paragraph at the top of
// each of its pages.
std::vector<Lettering> TestPageTexts(unsigned pages);
// Draws a page's text lines in their order at the resolution of a driver
// session (the printer DC's); false with the failing line.
bool DrawTexts(const vast::gdi::DriverSession& host, const std::vector<Lettering>& texts,
               unsigned page, std::string* error);

} // namespace vastprint
