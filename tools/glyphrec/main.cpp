// glyphrec: writes the data-glyph records of a string, one file per glyph.
//   glyphrec [-b] [-e EMBOLDEN] FONT POINTS DPI TEXT OUTDIR
// -b writes bitmap records (kind 2) instead of outlines. Files are named
// "<hex character>.glyph"; each byte of TEXT is one character. A record that
// cannot be written whole is removed.
#include <cstdio>
#include <exception>
#include <string>

#include "args.h"
#include "glyphrec.h"

// Parses the command line, opens the font once and turns each byte of the text into one record
// file, stopping at the first failure. The point size and resolution arrive as text and are
// checked before the font is opened, so a usage error creates no file. Files written before a
// failure stay. A character that occurs twice is built again and overwrites its own file.
int main(int argc, char** argv) {
    bool bitmap = false;
    long long embolden = 0;
    std::string font, pointsText, dpiText, text, out;
    vast::cli::Args args("glyphrec", "Writes the data-glyph record of every character of TEXT "
                                     "into OUTDIR/<hex character>.glyph.");
    args.Flag("bitmap", 'b', "bitmap records (kind 2) instead of outlines", &bitmap)
        .Number("embolden", "EMBOLDEN", "the outline records' emboldening byte, 0 to 255", 0, 255,
                &embolden)
        .Short('e')
        .Operand("FONT", "a TrueType font file", &font)
        .Operand("POINTS", "the size in points, 0.1 to 2000", &pointsText)
        .Operand("DPI", "the device resolution, 1 to 4800", &dpiText)
        .Operand("TEXT", "the characters, one a byte", &text)
        .Operand("OUTDIR", "an existing folder for the records", &out)
        .Epilog("Exit status: 0 written, 1 the font or a record failed, 2 a usage error.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    double points = 0;
    long long dpi = 0;
    if (!vast::cli::ParseReal(pointsText, 0.1, 2000, &points)) {
        return args.Error("POINTS: '" + pointsText + "' is not a number from 0.1 to 2000");
    }
    if (!vast::cli::ParseWhole(dpiText, 1, 4800, &dpi)) {
        return args.Error("DPI: '" + dpiText + "' is not a whole number from 1 to 4800");
    }
    try {
        const glyphrec::Face face(font);
        // unsigned char keeps bytes above 127 positive: byte 0xE9 is passed as 233 and names
        // 00e9.glyph, where a signed char would become a huge character number.
        for (unsigned char c : text) {
            const auto record = bitmap ? face.Bitmap(c, points, int(dpi))
                                       : face.Outline(c, points, int(dpi), uint8_t(embolden));
            char name[32];
            std::snprintf(name, sizeof(name), "/%04x.glyph", c);
            const std::string path = out + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            bool ok = f != nullptr && std::fwrite(record.data(), 1, record.size(), f) == record.size();
            // fclose stands first in the condition so that an opened file is closed even after a
            // short write. Its result counts because buffered bytes may fail to reach the disk
            // only then.
            ok = (f == nullptr || std::fclose(f) == 0) && ok;
            if (!ok) {
                // f is null when the open failed, and then this run has left nothing to remove.
                if (f) {
                    std::remove(path.c_str());
                }
                std::fprintf(stderr, "glyphrec: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glyphrec: %s\n", e.what());
        return 1;
    }
    return vast::cli::FinishOutput("glyphrec", 0);
}
