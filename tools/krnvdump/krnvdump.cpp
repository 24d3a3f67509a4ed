// krnvdump: reads a printer job stream and prints its PJL lines, the raw
// blocks before each page and its KRNV job, page and data records with
// their attributes and lengths; with
// --png DIR it also decodes every side (each page record is one side of a
// sheet, as vastprint's preview names them) into DIR/side-001.png and on
// (see krnv::WritePictures: written whole or not at all, names that sort,
// no side of an earlier job left beside them).
//
//   krnvdump [--png DIR] FILE      (FILE "-": standard input)
//
// Exits 0 for a sound job, 1 when the job is empty, has no records or has
// faults (the first named on standard error), a page does not decode, a
// picture cannot be written or the file cannot be read, 2 for a usage error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "krnv.h"

namespace {

// The whole of a file, or of standard input for "-".
bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    const bool ok = !std::ferror(f);
    const std::string why = ok ? "" : std::strerror(errno);
    if (f != stdin) {
        std::fclose(f);
    }
    if (!ok) {
        *error = "cannot read " + (path == "-" ? std::string("standard input") : path) + ": " + why;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::string pngDir;
    std::string file;
    vast::cli::Args args("krnvdump",
                         "Prints the PJL lines and the KRNV records of a printer job stream,\n"
                         "and decodes the sides it prints into PNG pictures.");
    args.Text("png", "DIR",
              "also decode every side (each page record is one side of a sheet) into\n"
              "DIR/side-001.png, side-002.png, ... (DIR is made when missing; other\n"
              "side-N.png files in it are removed)",
              &pngDir)
        .Operand("FILE", "the job stream, - for standard input", &file)
        .Epilog("Exit status: 0 for a sound job, 1 when the job has faults, a page does not\n"
                "decode, a file cannot be read or a picture cannot be written, 2 for a usage\n"
                "error.");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    std::vector<uint8_t> stream;
    std::string error;
    if (!ReadAll(file, &stream, &error)) {
        std::fprintf(stderr, "krnvdump: %s\n", error.c_str());
        return 1;
    }
    const std::string shown = file == "-" ? std::string("standard input") : file;
    if (stream.empty()) {
        std::fprintf(stderr, "krnvdump: %s: the job stream is empty\n", shown.c_str());
        return 1;
    }
    const krnv::Job job = krnv::Parse(std::move(stream));
    std::fputs(krnv::Describe(job).c_str(), stdout);
    int status = job.errors.empty() ? 0 : 1;
    if (!job.errors.empty()) {
        // The listing names every fault; the first one says why it failed.
        std::fprintf(stderr, "krnvdump: %s: not a sound job: %s\n", shown.c_str(),
                     job.errors[0].c_str());
    } else if (!job.hasJobRecord) {
        std::fprintf(stderr, "krnvdump: %s: no job records\n", shown.c_str());
        status = 1;
    }
    if (!pngDir.empty()) {
        std::vector<krnv::Picture> pictures;
        if (!krnv::WritePictures(job, pngDir, "side", krnv::PictureOptions{}, &pictures, &error)) {
            status = 1;
        }
        for (size_t k = 0; k < pictures.size(); ++k) {
            const krnv::Picture& p = pictures[k];
            if (p.error.empty()) {
                std::printf("side %u: %s\n", job.pages[k].number, p.path.c_str());
            } else {
                std::fprintf(stderr, "krnvdump: side %u: %s\n", job.pages[k].number,
                             p.error.c_str());
            }
        }
        if (pictures.empty() && status == 1 && !error.empty()) {
            std::fprintf(stderr, "krnvdump: %s\n", error.c_str());
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "krnvdump: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
