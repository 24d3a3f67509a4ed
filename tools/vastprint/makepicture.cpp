// Writes the built-in test page's picture as PNG and JPEG:
//   vastpicture FOLDER  ->  FOLDER/test-picture.png, FOLDER/test-picture.jpg
#include <cstdio>
#include <string>

#include "args.h"
#include "picture.h"

// Makes one picture in memory and saves it twice, as PNG and then as JPEG. The first write that
// fails ends the run with its message, so a failed PNG means no JPEG is tried, while a failed JPEG
// leaves the PNG in the folder.
int main(int argc, char** argv) {
    std::string folder;
    vast::cli::Args args("vastpicture",
                         "Writes the test page's picture (a smooth colour field with noise, "
                         "480 x 320) as FOLDER/test-picture.png and FOLDER/test-picture.jpg.");
    args.Operand("FOLDER", "an existing folder", &folder)
        .Epilog("Exit status: 0 written, 1 a picture could not be written, 2 a usage error.\n");
    // Anything but kContinue is already the exit status, and no picture is made.
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    const vastprint::Picture p = vastprint::MakeTestPicture(480, 320);
    std::string error;
    if (!vastprint::WritePng(p, folder + "/test-picture.png", &error) ||
        !vastprint::WriteJpeg(p, folder + "/test-picture.jpg", 90, &error)) {
        std::fprintf(stderr, "vastpicture: %s\n", error.c_str());
        return 1;
    }
    return vast::cli::FinishOutput("vastpicture", 0);
}
