// A printer of one of the build's models in a test's sandbox, whose sheets
// sheetdrive opens through the interface library, and the user's own
// devmode that Printing Preferences keeps for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "sandbox.h"
#include "win32.h"

namespace vast::testing {

// Copies the model's data files (the build's models/<model>) and the
// resource strings into the sandbox's C:\drv, links the built libraries
// there and lists the one printer `name` over them, its main data file
// `dataFile` and the interface library as its config file.
inline void InstallModelPrinter(const std::string& root, const std::string& name,
                                const std::string& model, const std::string& dataFile) {
    namespace fs = std::filesystem;
    const fs::path folder = root + "/c/drv";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& f : fs::directory_iterator(fs::path(BinaryDir()) / "models" / model)) {
        fs::copy_file(f.path(), folder / f.path().filename());
    }
    fs::copy_file(fs::path(LibraryDir()) / "vastres.vrb.strings", folder / "vastres.vrb.strings");
    LinkDeliverables(u"C:\\drv");
    fs::create_directories(root + "/system");
    std::ofstream(root + "/system/printers.ini")
        << "[Printer " << name << "]\nPort=FILE:\nDriver=Vast Printer Driver\n"
        << "DriverFolder=C:\\drv\nDriverPath=VASTGFX.DLL\nDataFile=" << dataFile
        << "\nConfigFile=VASTUI.DLL\nAttributes=0x840\n";
}

// Drops the devmode Printing Preferences' OK kept as the user's own for the
// printer, so that its next sheet starts from the model's defaults.
inline void ForgetUserDevmode(const std::u16string& printer) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, printer.c_str());
        RegCloseKey(key);
    }
}

} // namespace vast::testing
