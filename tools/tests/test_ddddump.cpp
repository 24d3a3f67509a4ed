// Every model the generator builds (the default model, the test models and
// the damaged variants) is decoded by the C++ reader into exactly the
// manifest the generator wrote: two independent implementations of the
// format agree on every table, index entry and record field.
#include "sandbox.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "manifest.h"
#include "vast/host.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directories that hold a generated manifest.
std::vector<fs::path> ModelDirs() {
    std::vector<fs::path> dirs;
    fs::path root = std::filesystem::path(vast::testing::BinaryDir()) / "models";
    for (const fs::path& base : {root, root / "variants"}) {
        if (!fs::is_directory(base)) {
            continue;
        }
        for (const auto& d : fs::directory_iterator(base)) {
            if (d.is_directory() && fs::exists(d.path() / ".stamp")) {
                dirs.push_back(d.path());
            }
        }
    }
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        bool ea = !std::getline(sa, la);
        bool eb = !std::getline(sb, lb);
        if (ea && eb) {
            return "";
        }
        if (ea || eb || la != lb) {
            return "line " + std::to_string(line) + ":\n  generator: " + (ea ? "<end>" : la) +
                   "\n  reader:    " + (eb ? "<end>" : lb);
        }
    }
}

} // namespace

TEST(DddManifest, ReaderDumpEqualsGeneratorManifestForEveryModel) {
    std::vector<fs::path> dirs = ModelDirs();
    ASSERT_GE(dirs.size(), 3u) << "generated models missing (build target ddd_models)";
    std::set<std::string> seen;
    for (const fs::path& dir : dirs) {
        SCOPED_TRACE(dir.string());
        fs::path manifest;
        for (const auto& f : fs::directory_iterator(dir)) {
            if (f.path().extension() == ".manifest") {
                manifest = f.path();
            }
        }
        ASSERT_FALSE(manifest.empty());
        fs::path data = manifest;
        data.replace_extension(); // "<main>.DDD"
        std::string expected = ReadText(manifest);
        std::string actual = ddd_DumpManifest(vast::Utf8ToUtf16(data.string()).c_str());
        EXPECT_EQ(FirstDifference(expected, actual), "");
        seen.insert(dir.filename().string());
    }
    // The default model, the old-format model and every edge-case variant.
    for (const char* name :
         {"TQ-X8050", "OLD256", "no-colon", "version-300", "truncated-record", "odd-values",
          "chained-missing", "type19-old", "no-build", "no-numbers"}) {
        EXPECT_TRUE(seen.count(name)) << name;
    }
}
