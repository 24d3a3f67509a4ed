// A fresh, private sandbox root for each test: Windows paths, the registry
// and the spooler fixture of the platform stand-in all live below it, and it
// is removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vast::testing {

// What a command-line tool printed and its exit status (-1 when it did not
// exit normally).
struct ToolResult {
    int status = -1;
    std::string out, err;
};

// A host file's whole content ("" when it cannot be read).
std::string ReadHostFile(const std::string& path);

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Host path of the sandbox root.
    const std::string& Root() const { return root_; }
    // Host path of a file below the root ("c/temp/x" -> <root>/c/temp/x).
    std::string HostFile(const std::string& relative) const { return root_ + "/" + relative; }
    // Runs a built tool with the sandbox as its root (VAST_ROOT); `args` is
    // shell text, so callers quote paths themselves.
    ToolResult RunTool(const std::string& tool, const std::string& args) const;
    // Leaves no folder to make a temporary file in: the temporary, Windows
    // and system folders name missing folders and the current folder is
    // removed.
    void RemoveTempFolders();

  private:
    std::string root_;
};

// Directory of the built shared libraries (for loading them by name).
std::string LibraryDir();
// Root of the source tree (for test data checked in beside the tests).
std::string SourceDir();
// Root of the build tree (for files the build generates, such as models).
// Host paths into it are allowed (vast::AllowHostFolder) in every test.
std::string BinaryDir();

// The driver folder of the fixture printers (PrinterFixture::driverFolder).
inline constexpr std::u16string_view kDriverFolder =
    u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3";

// Installs the built libraries into a Windows folder of the sandbox, by
// default the fixture printers' driver folder: every shared library of the
// build and its string file are linked there, so that the deliverables load
// one another by the full paths they build from their own folder, as they do
// once installed. Returns the host folder.
std::string LinkDeliverables(std::u16string_view windowsFolder = kDriverFolder);
// The Windows file name of a loaded module ("" when it has none).
std::u16string ModuleFileName(void* module);

} // namespace vast::testing
