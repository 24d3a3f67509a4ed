// spoolhost: sends a file through the language monitor to a port, as the
// spooler's port thread does.
//   spoolhost --printer NAME --port PORT [--sim TCPPORT] [--job ID] FILE
// With --sim the stand-in port monitor's port is pointed at a printer
// simulator on 127.0.0.1:TCPPORT first. The printer must exist in the
// sandbox's spooler (system/printers.ini below $VAST_ROOT).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "spoolhost.h"

namespace {

std::u16string Wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::u16string w(size_t(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    }
    return w;
}

} // namespace

int main(int argc, char** argv) {
    std::string printer, port, file;
    int sim = 0;
    DWORD job = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--printer" && i + 1 < argc) {
            printer = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (a == "--sim" && i + 1 < argc) {
            sim = std::atoi(argv[++i]);
        } else if (a == "--job" && i + 1 < argc) {
            job = DWORD(std::strtoul(argv[++i], nullptr, 10));
        } else if (file.empty() && a.rfind("--", 0) != 0) {
            file = a;
        } else {
            file.clear();
            break;
        }
    }
    if (printer.empty() || port.empty() || file.empty() || sim < 0 || sim > 65535) {
        std::fprintf(
            stderr,
            "usage: spoolhost --printer NAME --port PORT [--sim TCPPORT] [--job ID] FILE\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "spoolhost: cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<BYTE> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (sim && !vast::spoolhost::SetSimulatorPort(Wide(port), uint16_t(sim))) {
        std::fprintf(stderr, "spoolhost: cannot configure port %s\n", port.c_str());
        return 1;
    }
    vast::spoolhost::SpoolHost host;
    if (!host.Load()) {
        std::fprintf(stderr, "spoolhost: cannot load the monitors (error %u)\n", GetLastError());
        return 1;
    }
    HANDLE h = host.OpenPort(Wide(port), Wide(printer));
    if (!h) {
        std::fprintf(stderr, "spoolhost: cannot open port %s (error %u)\n", port.c_str(),
                     GetLastError());
        return 1;
    }
    auto r = host.PrintJob(h, Wide(printer), job, Wide(file), data);
    host.ClosePort(h);
    std::printf("%llu of %zu bytes taken in %u writes\n", static_cast<unsigned long long>(r.taken),
                data.size(), r.writeCalls);
    if (!r.ok) {
        std::fprintf(stderr, "spoolhost: the job failed (error %u)\n", r.error);
        return 1;
    }
    return 0;
}
