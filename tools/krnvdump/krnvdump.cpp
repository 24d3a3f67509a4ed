// krnvdump: reads a printer job stream and prints its PJL lines and its KRNV
// job, page and data records with their attributes and lengths; with
// --png DIR it also decodes every page and writes it as DIR/page-N.png.
//
//   krnvdump [--png DIR] FILE
//
// Exits 0 for a sound job, 1 when the job has faults or a page does not
// decode, 2 for bad arguments or an unreadable file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "krnv.h"

int main(int argc, char** argv) {
    std::string pngDir;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--png" && i + 1 < argc) {
            pngDir = argv[++i];
        } else if (file.empty() && !a.empty() && a[0] != '-') {
            file = a;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: krnvdump [--png DIR] FILE\n";
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "krnvdump: cannot read " << file << "\n";
        return 2;
    }
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    const krnv::Job job = krnv::Parse(stream);
    std::cout << krnv::Describe(job);
    int status = job.errors.empty() ? 0 : 1;
    if (!pngDir.empty()) {
        for (const krnv::Page& page : job.pages) {
            krnv::Image image;
            std::string error;
            const std::string path = pngDir + "/page-" + std::to_string(page.number) + ".png";
            if (!krnv::DecodePage(page, &image, &error) || !krnv::WritePng(image, path, &error)) {
                std::cout << "page " << page.number << ": " << error << "\n";
                status = 1;
                continue;
            }
            std::cout << "page " << page.number << ": " << path << "\n";
        }
    }
    return status;
}
