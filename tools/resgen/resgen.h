// The resource generator: builds a resource module (the resource file
// vastres, "vastres.vrb") from text sources, in the form the platform's
// loader reads (win32/loader.h, win32/resource.h): a string file and one
// file of bytes per binary resource.
//
// Sources, by file extension:
//   *.strings   texts (messages, captions, labels): "<id>=<text>" lines, the
//               string-file format of win32/loader.h;
//   *.values    designed functional strings in the same format: numbers,
//               the language id (17), the decimal sign (9241), the mnemonic
//               marker (5188), the text-rule ranges, face names; never
//               changed by a variant;
//   *.pictures  8- and 24-bit bitmaps and 32 x 32 icons with a 4-bit colour
//               plane, drawn as rows of characters:
//                   bitmap <id> 8|24        icon <id>
//                   <char> #RRGGBB          (a colour; for icons also
//                   <char> transparent       the see-through pixels)
//                   -                       (the rows follow, top first)
//                   <row of characters>...
//               A blank line ends the rows (a row may start with '#').
//               Series of pictures with no drawn rows, for ids that only
//               need to be told apart, are generated:
//                   generate bitmaps <first>[-<last>] <w> <h> 8|24 [keyed]
//                   generate icons <first>[-<last>]
//                   generate ramp <id> <w> <h> <colours>
//               Each generated bitmap or icon is filled with its id's colour
//               (GeneratedColor), framed, with its id written in black
//               digits (3 x 5 pixels) at (2, 2); a keyed bitmap's frame is
//               magenta (0xFF00FF), the key colour of transparent layers,
//               an icon's frame is transparent. A ramp is an 8-bit bitmap
//               of <colours> palette entries (hues around the colour circle,
//               entry 0 black and entry 1 white), each shown as a band.
//               The rows of a picture are equally long; an icon has 32 rows
//               of 32, at most 16 colours besides the transparent one; an
//               8-bit bitmap at most 256 colours;
//   *.dialogs   dialog templates, one line per dialog and per control:
//                   dialog <id> <x> <y> <cx> <cy> [style=N] [exstyle=N]
//                          [help=N] [title="..."] [class=NAME|#N]
//                          [menu=NAME|#N] [font=<pt>,<weight>,<italic>,
//                          <charset>,"<face>"]
//                   control <id> <class> <x> <y> <cx> <cy> [style=N]
//                          [exstyle=N] [help=N] [text="..."|text=#N]
//                          [data=<hex bytes>]
//               <class> is button, edit, static, listbox, scrollbar,
//               combobox, #N or "<name>"; numbers are decimal (a minus sign
//               allowed) or 0x hexadecimal; a font sets DS_SETFONT. The
//               interface library's page tables are dumped in this form.
// Lines starting with '#' are comments everywhere; in a .pictures or
// .dialogs file blank lines are ignored.
//
// Outputs: "<out>.strings" and "<out>.<type>.<name>.bin" for dialogs
// (type 5), bitmaps (2), icon groups (14) and icon images (3, numbered from
// 1 in source order), each written whole through a temporary file. A list
// of the files written, "<out>.files", lets the next run remove the ones it
// no longer writes.
//
// Variants: the plain module; a test module whose texts are replaced by a
// tag naming the string's id and the format directives it takes
// ("[700 %s %d]"), so that a test reads what was shown without depending on
// its wording; and a right-to-left module, whose language (string 17) is
// 1025 (set, or added when the sources name none).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../common/placeholder.h"
#include "vast/dialog_template.h"
#include "win32/base.h"

namespace resgen {

struct StringEntry {
    std::u16string text;
    bool functional = false;
};

struct Picture {
    enum Kind { Bitmap, Icon } kind = Bitmap;
    WORD id = 0;
    int bits = 0; // 8 or 24 for a bitmap, 4 for an icon
    int width = 0, height = 0;
    std::vector<uint32_t> colors; // 0xRRGGBB, in the order of the source
    // Colour index of each pixel, rows top first; -1 for transparent.
    std::vector<int> pixels;
};

// The fill colour (0xRRGGBB) of a generated picture (placeholder.h).
inline uint32_t GeneratedColor(WORD id) {
    return vast::pictures::PlaceholderColor(id);
}

struct Module {
    std::map<WORD, StringEntry> strings;
    std::vector<Picture> pictures;
    std::map<WORD, vast::DialogTemplate> dialogs;
};

enum class Variant { Plain, Test, RightToLeft };

// The readers add a source's content to the module. They answer "" or an
// error naming the file and line ("texts.strings:12: repeated id 700").
std::string ReadStrings(const std::string& name, const std::string& text, bool functional,
                        Module& module);
std::string ReadPictures(const std::string& name, const std::string& text, Module& module);
std::string ReadDialogs(const std::string& name, const std::string& text, Module& module);
// Reads a source file by its extension.
std::string ReadSource(const std::string& path, Module& module);

// The test variant's text of a string: "[<id>" and each format
// directive of the text ("%s", "%2s", "%-5d", "%!", ...), then "]".
std::u16string TagText(WORD id, std::u16string_view text);
// Applies a variant; an error when a text stands where it sets a value.
std::string ApplyVariant(Module& module, Variant variant);

// The resource bytes, as win32/resource.h keeps them.
std::vector<BYTE> PackedDib(const Picture& bitmap);
std::vector<BYTE> IconImage(const Picture& icon);
std::vector<BYTE> IconGroup(const Picture& icon, WORD imageId);
// Empty when a field cannot be written (more than 65,535 items or bytes of
// creation data, DS_SETFONT without a face).
std::vector<BYTE> DialogBytes(const vast::DialogTemplate& dialog);
// The string file, ids ascending, texts escaped.
std::string StringFileText(const Module& module);

// Writes every output file for "<outBase>" (a host path without suffix);
// "" or an error.
std::string WriteModule(const Module& module, const std::string& outBase);

} // namespace resgen
