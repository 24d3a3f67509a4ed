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
    return BinaryDir() + "/lib";
}

std::string SourceDir() {
    return VAST_TEST_SOURCE_DIR;
}

std::string BinaryDir() {
    return VAST_TEST_BINARY_DIR;
}

} // namespace vast::testing
