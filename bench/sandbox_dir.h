// A private temporary directory for a benchmark's engine files.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "temp_dir.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vastbench {

// A fresh directory below the system's temporary directory, ending in '/',
// that host paths may name; it goes when the program ends.
inline std::string TempDirectory() {
    const std::string folder = PrivateFolder();
    vast::AllowHostFolder(folder, vast::HostFolderUse::Write);
    return folder + "/";
}

// A printer `name` in a fresh sandbox whose driver folder C:\drv holds the
// build's deliverables (linked) and the default model's files (copied),
// with `configFile` as its interface library when one is given. Returns the
// driver folder's host path.
inline std::filesystem::path MakeDefaultPrinter(const std::u16string& name,
                                                const char16_t* configFile = nullptr) {
    namespace fs = std::filesystem;
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    vast::testing::SetSandboxRoot(TempDirectory() + "root");
    const fs::path folder = vast::HostPath(u"C:\\drv");
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / "TQ-X8050", ec)) {
        fs::copy_file(f.path(), folder / f.path().filename(), ec);
    }
    for (const auto& e : fs::directory_iterator(build / "lib", ec)) {
        const std::string file = e.path().filename().string();
        if (file.find(".so") != std::string::npos || file.rfind("vastres.vrb", 0) == 0) {
            fs::create_symlink(e.path(), folder / file, ec);
        }
    }
    vast::testing::PrinterFixture p;
    p.name = name;
    p.driverFolder = u"C:\\drv";
    p.driverPath = u"vastgfx.dll";
    if (configFile != nullptr) {
        p.configFile = configFile;
    }
    p.dataFile = u"CVX8050.DDD";
    vast::testing::AddPrinter(p);
    return folder;
}

} // namespace vastbench
