// vastprint's printer (printer.h).
#include "printer.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vastprint {

namespace fs = std::filesystem;

namespace {

// The printer's driver and the language monitor it names; the status
// monitor knows printers by their driver's model name.
constexpr const char* kDriverName = "ORVEN TQ-X8050";
constexpr const char* kMonitorName = "Status Monitor Language Monitor for ORVEN TQ-X8050";

// The whole of a file in one read (false when it cannot be opened or read).
bool ReadWhole(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    bytes->resize(size_t(size));
    in.seekg(0);
    return bool(in.read(bytes->data(), size));
}

// Replaces `target` with `bytes` unless it holds them already. The bytes go
// to a name of this process's own first and are then renamed over the
// target, so a run beside this one reads the old file or the new one, never
// half of one.
bool ReplaceFile(const fs::path& target, const std::string& bytes, std::string* error) {
    std::string held;
    if (ReadWhole(target, &held) && held == bytes) {
        return true;
    }
    const fs::path temp = target.string() + ".new" + std::to_string(getpid());
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            *error = "cannot write " + temp.string();
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        *error = "cannot replace " + target.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Makes `target` a symbolic link to `source` unless it is one already,
// replacing it in one step as ReplaceFile does. One readlink(2) tells a link
// to `source` from anything else (no file, a file, a link elsewhere): the
// driver folder holds hundreds of links, looked at on every run.
bool LinkFile(const fs::path& target, const fs::path& source, std::string* error) {
    std::error_code ec;
    char held[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), held, sizeof held);
    if (n >= 0 && size_t(n) < sizeof held && fs::path(std::string(held, size_t(n))) == source) {
        return true;
    }
    const fs::path temp = target.string() + ".new" + std::to_string(getpid());
    fs::remove(temp, ec);
    fs::create_symlink(source, temp, ec);
    if (!ec) {
        fs::rename(temp, target, ec);
    }
    if (ec) {
        *error = "cannot link " + target.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// An exclusive lock on a file of the sandbox root, held until the object
// goes: runs at once take turns at the printer's shared state.
class RootLock {
public:
    explicit RootLock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RootLock() {
        if (fd_ >= 0) {
            ::close(fd_); // closing drops the lock
        }
    }
    RootLock(const RootLock&) = delete;
    RootLock& operator=(const RootLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

fs::path BuildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

bool EnsurePrinter(const PrinterSetup& printer, const std::string& port, std::string* error) {
    const fs::path build = BuildDir();
    const fs::path folder = vast::HostPath(std::string_view(printer.driverFolder));
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / printer.model, ec)) {
        if (!f.is_regular_file(ec)) {
            continue;
        }
        std::string bytes;
        if (!ReadWhole(f.path(), &bytes) || !ReplaceFile(folder / f.path().filename(), bytes, error)) {
            if (error->empty()) {
                *error = "cannot read " + f.path().string();
            }
            return false;
        }
    }
    for (const auto& e : fs::directory_iterator(build / "lib", ec)) {
        // The libraries with their texts, and the resource file the driver
        // libraries load from their folder (its texts and binary resources).
        const std::string name = e.path().filename().string();
        if (name.find(".so") == std::string::npos && name.rfind("vastres.vrb", 0) != 0) {
            continue;
        }
        if (!LinkFile(folder / name, e.path(), error)) {
            return false;
        }
    }
    if (!fs::exists(folder / "CVX8050.DDD")) {
        *error = "the model's data files are missing in " + (build / "models").string();
        return false;
    }
    // The sandbox root holds the drive folders and the spooler's printer
    // list; the printer's entry is written again on every run, so its port
    // follows --port. Runs at once each change their own printer's entry:
    // the list is read and replaced under a lock, so none loses another's.
    const fs::path ini = fs::path(vast::SandboxRoot()) / "system" / "printers.ini";
    fs::create_directories(ini.parent_path(), ec);
    const fs::path lockPath = ini.string() + ".lock";
    const RootLock lock(lockPath);
    if (!lock.held()) {
        *error = "cannot lock " + lockPath.string();
        return false;
    }
    std::string text;
    {
        std::ifstream in(ini);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    const std::string section = printer.section;
    if (const auto at = text.find(section + "\n"); at != std::string::npos) {
        auto end = text.find("\n[", at + section.size());
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += section + "\nPort=" + (port.empty() ? std::string("FILE:") : port) +
            "\nDriver=" + kDriverName + "\nDriverFolder=" + printer.driverFolder +
            "\nDriverPath=VASTGFX.DLL\nDataFile=CVX8050.DDD\n"
            "ConfigFile=VASTUI.DLL\nMonitorName=" + kMonitorName + "\nAttributes=0x840\n";
    return ReplaceFile(ini, text, error);
}

void InitializeOnFirstUse(const PrinterSetup& printer) {
    // The first run initialises the printer; runs beside it wait until it
    // has, rather than read its data while it is half written (a device
    // data blob without its chunks reads as no device data, and the driver
    // then answers for a printer it knows nothing of).
    const fs::path ini = fs::path(vast::SandboxRoot()) / "system" / "printers.ini";
    const RootLock lock(ini.string() + ".init.lock");
    std::u16string name = printer.name;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) {
        return;
    }
    DWORD type = 0, needed = 0;
    BYTE id[64];
    const DWORD read = GetPrinterDataW(handle, const_cast<LPWSTR>(u"PRNID"), &type, id,
                                       sizeof id, &needed);
    ClosePrinter(handle);
    if (read != ERROR_SUCCESS) {
        vast::testing::InitializePrinter(name);
    }
}

std::vector<Paper> PrinterPapers(const PrinterSetup& printer) {
    // A paper's name is 64 characters with its terminator.
    constexpr size_t kNameChars = 64;
    const int count = DeviceCapabilitiesW(printer.name, nullptr, DC_PAPERNAMES, nullptr, nullptr);
    if (count <= 0 ||
        DeviceCapabilitiesW(printer.name, nullptr, DC_PAPERS, nullptr, nullptr) != count) {
        return {};
    }
    std::vector<char16_t> names(size_t(count) * kNameChars, 0);
    std::vector<WORD> codes(size_t(count), 0);
    if (DeviceCapabilitiesW(printer.name, nullptr, DC_PAPERNAMES,
                            reinterpret_cast<LPWSTR>(names.data()), nullptr) != count ||
        DeviceCapabilitiesW(printer.name, nullptr, DC_PAPERS,
                            reinterpret_cast<LPWSTR>(codes.data()), nullptr) != count) {
        return {};
    }
    std::vector<Paper> papers;
    for (size_t k = 0; k < size_t(count); ++k) {
        // A paper of the user's own size (the custom size, the user's
        // papers from DMPAPER_USER on) needs its size in the devmode too:
        // it prints through the preferences (--ui), not by its name.
        if (codes[k] == 0 || codes[k] >= DMPAPER_USER) {
            continue;
        }
        const char16_t* name = &names[k * kNameChars];
        const std::u16string text(name, std::find(name, name + kNameChars, u'\0'));
        papers.push_back(Paper{vast::Utf16ToUtf8(text), codes[k]});
    }
    return papers;
}

} // namespace vastprint
