// A private temporary folder for a benchmark's files, removed with all it
// holds when the program ends: a benchmark leaves nothing in the system's
// temporary folder. Needs nothing of the platform stand-in, so benchmarks
// that only run programs can use it too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vastbench {

// The folders PrivateFolder made, removed when the program ends.
inline std::vector<std::string>& MadeFolders() {
    static std::vector<std::string>* folders = [] {
        auto* made = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : MadeFolders()) {
                std::filesystem::remove_all(f, ec);
            }
        });
        return made;
    }();
    return *folders;
}

// A fresh folder below the system's temporary folder (TMPDIR, else /tmp),
// without a trailing '/'; it goes when the program ends.
inline std::string PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vastbench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder like %s\n", pattern.c_str());
        std::exit(2);
    }
    MadeFolders().push_back(pattern);
    return pattern;
}

} // namespace vastbench
