#include "sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "vast/platform_testing.h"

namespace vast::testing {

void SandboxTest::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vast-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    SetSandboxRoot(root_);
}

void SandboxTest::TearDown() {
    SetSandboxRoot("");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string LibraryDir() {
    const char* d = std::getenv("VAST_LIBRARY_PATH");
    return d ? d : "";
}

std::string SourceDir() {
    const char* d = std::getenv("VAST_SOURCE_DIR");
    return d ? d : "";
}

} // namespace vast::testing
