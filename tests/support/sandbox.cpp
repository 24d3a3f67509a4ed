#include "sandbox.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace vast::testing {
namespace {

// Tests read the files the build generates through the platform.
const bool s_buildTreeAllowed =
    (vast::AllowHostFolder(VAST_TEST_BINARY_DIR, vast::HostFolderUse::Read), true);

#if defined(__SANITIZE_ADDRESS__)
// The tools the tests start inherit this: their leak check at exit must not
// follow the address sanitizer's __tls_get_addr records. GCC 12's runtime,
// when a library's dynamic TLS block starts 16 bytes into a page, takes the
// 16 bytes before it for an old glibc's header naming the block's start and
// size; with glibc 2.36 they are not, so the check scans a bogus range and
// crashes ("Tracer caught signal 11", "LeakSanitizer has encountered a
// fatal error") in a run that had done its work. Where the block lands
// depends on the allocations before it, so it strikes now and then, mostly
// under load. Otherwise the records give no size, so no range is lost.
const bool s_toolsSkipDynamicTls = [] {
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given ? given : "";
    if (options.find("intercept_tls_get_addr") == std::string::npos) {
        options += options.empty() ? "intercept_tls_get_addr=0" : ":intercept_tls_get_addr=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    return true;
}();
#endif

} // namespace

void SandboxTest::SetUp() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vast-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    SetSandboxRoot(root_);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolResult SandboxTest::RunTool(const std::string& tool, const std::string& args) const {
    const std::string out = HostFile("stdout"), err = HostFile("stderr");
    const std::string line = "VAST_ROOT='" + Root() + "' '" + tool + "' " + args + " >'" + out +
                             "' 2>'" + err + "'";
    const int raw = std::system(line.c_str());
    ToolResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadHostFile(out);
    r.err = ReadHostFile(err);
    return r;
}

void SandboxTest::RemoveTempFolders() {
    SetTempPath(u"C:\\NoTemp");
    SetWindowsDirectory(u"C:\\NoWindows");
    SetSystemDirectory(u"C:\\NoSystem");
    std::filesystem::create_directories(HostFile("c/cwd"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\cwd"));
    std::filesystem::remove(HostFile("c/cwd"));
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

std::string LinkDeliverables(std::u16string_view windowsFolder) {
    namespace fs = std::filesystem;
    const std::string folder = vast::HostPath(windowsFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& e : fs::directory_iterator(LibraryDir(), ec)) {
        const std::string name = e.path().filename().string();
        const bool library = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
        const bool strings = name.find(".so.strings") != std::string::npos;
        // Binary resources of the resource file ("vastres.vrb.<type>.<name>.bin").
        const bool resource = name.rfind("vastres.vrb.", 0) == 0 && name.size() > 4 &&
                              name.compare(name.size() - 4, 4, ".bin") == 0;
        if ((library || strings || resource) && !fs::exists(fs::path(folder) / name)) {
            fs::create_symlink(e.path(), fs::path(folder) / name, ec);
        }
    }
    return folder;
}

std::u16string ModuleFileName(void* module) {
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), name, MAX_PATH);
    return std::u16string(name, n < MAX_PATH ? n : 0);
}

} // namespace vast::testing

#if defined(__SANITIZE_ADDRESS__)
// The test programs load the driver's libraries themselves too, so their own
// leak check at exit skips the same records (a run's ASAN_OPTIONS still win).
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif
