// ddddump FILE.DDD: prints what the driver data reader makes of a data file,
// in the manifest form of the generator, so the two can be compared.
#include <cstdio>
#include <filesystem>

#include "manifest.h"
#include "vast/host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ddddump FILE.DDD\n");
        return 2;
    }
    // The platform takes host paths as absolute ones.
    std::u16string path = vast::Utf8ToUtf16(std::filesystem::absolute(argv[1]).string());
    std::string manifest = ddd_DumpManifest(path.c_str());
    std::fwrite(manifest.data(), 1, manifest.size(), stdout);
    return manifest.find("\nexpect ") == std::string::npos ? 0 : 1;
}
