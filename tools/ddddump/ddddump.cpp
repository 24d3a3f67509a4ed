// ddddump FILE.DDD: prints what the driver data reader makes of a data file,
// in the manifest form of the generator, so the two can be compared.
// Exit status: 0 the reader read it all; 1 the reader refused it (the open or
// a record failed: the manifest then ends in an "expect" line) or the
// manifest could not be written; 2 a usage error or a file that cannot be
// read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "args.h"
#include "manifest.h"
#include "vast/host.h"

int main(int argc, char** argv) {
    std::string name;
    vast::cli::Args args("ddddump",
                         "Prints the manifest of a driver data file as the driver's reader "
                         "decodes it.");
    args.Operand("FILE.DDD", "the driver data file (its string libraries beside it)", &name)
        .Epilog("Exit status: 0 read, 1 the reader refused it, 2 usage error or unreadable "
                "file.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(name, ec);
    if (ec || std::filesystem::is_directory(file, ec) ||
        !std::ifstream(file, std::ios::binary).is_open()) {
        std::fprintf(stderr, "ddddump: cannot read %s\n", name.c_str());
        return vast::cli::kUsageError;
    }
    // The file and its string libraries are read where they lie, by host path.
    vast::AllowHostFolder(file.parent_path().string(), vast::HostFolderUse::Read);
    std::u16string path = vast::Utf8ToUtf16(file.string());
    std::string manifest = ddd_DumpManifest(path.c_str());
    std::fwrite(manifest.data(), 1, manifest.size(), stdout);
    return vast::cli::FinishOutput(
        "ddddump", manifest.find("\nexpect ") == std::string::npos ? 0 : 1);
}
