// vastprint's documents: the "key: value" text files of docs/vastprint.md,
// read into the pages' pictures, drawing lines and text lines, with the
// place of every refusal ("DOCUMENT:LINE: why").
#pragma once

#include <string>
#include <vector>

#include "drawing.h"
#include "text.h"
#include "win32.h"

namespace vastprint {

// A picture placed on the page, in millimetres from the printable area's
// top-left corner; height 0 keeps the picture's proportions.
struct Placement {
    std::string file;
    double x = 0, y = 0, width = 0, height = 0;
    unsigned page = 0; // 0: every page
    std::string where; // "DOCUMENT:LINE: " for messages, empty for the test page
};

// A paper: the name an application shows (the spooler's form name) and the
// devmode's paper code.
struct Paper {
    std::string name;
    WORD code = 0;
};

struct Document {
    std::string name = "vastprint test page";
    std::vector<Placement> pictures;
    unsigned pages = 4;
    std::vector<vastprint::Drawing> drawings; // fill, stroke and clip lines
    std::vector<vastprint::Lettering> texts; // text lines
    std::string family = "DejaVu Sans";      // of the text lines to come
    WORD orientation = 1; // portrait
    // The paper: named by the document (or A4), its code taken from the
    // printer's own papers (ResolvePaper).
    Paper paper{"A4", 0};
    int paperLine = 0; // the "paper:" line
    bool paperGiven = false, orientationGiven = false;
    bool builtIn = true;
    std::string shown; // the document as messages name it ("(stdin)" for standard input)
};

// The whole of a file, or of standard input for "-"; false with a message
// for a folder or a file that cannot be read. `what` names what the file
// was to be ("a document", "a picture") in the message for a folder.
bool ReadAll(const std::string& path, std::string* text, std::string* error,
             const char* what = "a document");

// The document format of docs/vastprint.md: "key: value" lines. Lines before
// the first "page:" line draw on every page; lines after the n-th draw on
// page n only.
bool ReadDocument(const std::string& path, Document* d, std::string* error);

// Takes the paper the document names from the papers the printer offers
// (its code with it); false with the document's line and the printer's
// papers for a name the printer does not know.
bool ResolvePaper(const std::vector<Paper>& papers, Document* d, std::string* error);

} // namespace vastprint
