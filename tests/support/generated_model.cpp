// Test model variants generated on demand (generated_model.h).
#include "generated_model.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "sandbox.h"

namespace vast::testing {

namespace fs = std::filesystem;

std::string GeneratedModel(const std::string& changes, std::string* error) {
    // The key is a hash of the changes and of what makes a variant of them
    // (the base model, the variant script, the generator): equal inputs
    // share one folder, and a changed base model or generator makes a new
    // variant instead of reusing a stale one.
    uint64_t hash = 1469598103934665603ull;
    auto add = [&hash](const std::string& bytes) {
        for (unsigned char c : bytes) {
            hash = (hash ^ c) * 1099511628211ull;
        }
    };
    add(changes);
    for (const char* input : {"/models/TQ-X8050.json", "/tests/support/model_variant.py",
                              "/tools/dddgen/dddgen.py"}) {
        std::ifstream in(SourceDir() + input, std::ios::binary);
        add(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    char key[17];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
    const std::string name = std::string("generated/") + key;
    const fs::path folder = fs::path(BinaryDir()) / "models" / name;
    std::error_code ec;
    if (fs::exists(folder / ".stamp", ec)) {
        return name;
    }
    // Made in a folder of this process and renamed into place, so tests that
    // run at the same time never see half a model.
    const fs::path work = folder.string() + ".tmp" + std::to_string(getpid());
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    std::ofstream(work / "changes.json") << changes;
    const std::string command = "PYTHONDONTWRITEBYTECODE=1 python3 '" + SourceDir() +
                                "/tests/support/model_variant.py' '" + SourceDir() +
                                "/models/TQ-X8050.json' '" + (work / "changes.json").string() +
                                "' '" + work.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        *error = "cannot generate the model: " + command;
        fs::remove_all(work, ec);
        return "";
    }
    std::ofstream(work / ".stamp") << changes;
    fs::rename(work, folder, ec);
    fs::remove_all(work, ec); // another process was first
    if (!fs::exists(folder / ".stamp", ec)) {
        *error = "cannot move the model into " + folder.string();
        return "";
    }
    return name;
}

} // namespace vast::testing
