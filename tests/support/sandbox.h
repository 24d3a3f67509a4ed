// A fresh, private sandbox root for each test: Windows paths, the registry
// and the spooler fixture of the platform stand-in all live below it, and it
// is removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vast::testing {

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Host path of the sandbox root.
    const std::string& Root() const { return root_; }
    // Host path of a file below the root ("c/temp/x" -> <root>/c/temp/x).
    std::string HostFile(const std::string& relative) const { return root_ + "/" + relative; }

  private:
    std::string root_;
};

// Directory of the built shared libraries (for loading them by name).
std::string LibraryDir();
// Root of the source tree (for test data checked in beside the tests).
std::string SourceDir();
// Root of the build tree (for files the build generates, such as models).
std::string BinaryDir();

} // namespace vast::testing
