// glyphrec: writes the data-glyph records of a string, one file per glyph.
//   glyphrec [-b] [-e EMBOLDEN] FONT POINTS DPI TEXT OUTDIR
// -b writes bitmap records (kind 2) instead of outlines. Files are named
// "<hex character>.glyph".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "glyphrec.h"

int main(int argc, char** argv) {
    bool bitmap = false;
    int embolden = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-b") == 0) {
            bitmap = true;
        } else if (std::strcmp(argv[i], "-e") == 0 && i + 1 < argc) {
            embolden = std::atoi(argv[++i]);
        } else {
            break;
        }
    }
    if (argc - i != 5 || embolden < 0 || embolden > 255) {
        std::fprintf(stderr, "usage: glyphrec [-b] [-e EMBOLDEN] FONT POINTS DPI TEXT OUTDIR\n");
        return 2;
    }
    try {
        const glyphrec::Face face(argv[i]);
        const double points = std::atof(argv[i + 1]);
        const int dpi = std::atoi(argv[i + 2]);
        const std::string text = argv[i + 3], out = argv[i + 4];
        if (!(points > 0) || dpi <= 0) {
            std::fprintf(stderr, "glyphrec: size and resolution must be positive\n");
            return 2;
        }
        for (unsigned char c : text) {
            const auto record = bitmap ? face.Bitmap(c, points, dpi)
                                       : face.Outline(c, points, dpi, uint8_t(embolden));
            char name[32];
            std::snprintf(name, sizeof(name), "/%04x.glyph", c);
            const std::string path = out + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr || std::fwrite(record.data(), 1, record.size(), f) != record.size() ||
                std::fclose(f) != 0) {
                std::fprintf(stderr, "glyphrec: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glyphrec: %s\n", e.what());
        return 1;
    }
    return 0;
}
