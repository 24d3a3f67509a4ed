// ddddump FILE.DDD: prints what the driver data reader makes of a data file,
// in the manifest form of the generator, so the two can be compared.
// Exit status: 0 the reader read it all; 1 the reader refused it (the open or
// a record failed: the manifest then ends in an "expect" line); 2 a usage
// error or a file that cannot be read.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "manifest.h"
#include "vast/host.h"

namespace {

const char kUsage[] =
    "usage: ddddump FILE.DDD\n"
    "Prints the manifest of a driver data file as the driver's reader decodes it.\n"
    "Exit status: 0 read, 1 the reader refused it, 2 usage error or unreadable file.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(argv[1], ec);
    if (ec || std::filesystem::is_directory(file, ec) ||
        !std::ifstream(file, std::ios::binary).is_open()) {
        std::fprintf(stderr, "ddddump: cannot read %s\n", argv[1]);
        return 2;
    }
    // The file and its string libraries are read where they lie, by host path.
    vast::AllowHostFolder(file.parent_path().string(), vast::HostFolderUse::Read);
    std::u16string path = vast::Utf8ToUtf16(file.string());
    std::string manifest = ddd_DumpManifest(path.c_str());
    std::fwrite(manifest.data(), 1, manifest.size(), stdout);
    return manifest.find("\nexpect ") == std::string::npos ? 0 : 1;
}
