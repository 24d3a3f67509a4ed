// Writes the built-in test page's picture as PNG and JPEG:
//   vastpicture FOLDER  ->  FOLDER/test-picture.png, FOLDER/test-picture.jpg
#include <cstdio>
#include <string>

#include "picture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vastpicture FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    const vastprint::Picture p = vastprint::MakeTestPicture(480, 320);
    std::string error;
    if (!vastprint::WritePng(p, folder + "/test-picture.png", &error) ||
        !vastprint::WriteJpeg(p, folder + "/test-picture.jpg", 90, &error)) {
        std::fprintf(stderr, "vastpicture: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
