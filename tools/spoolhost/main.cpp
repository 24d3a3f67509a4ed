// spoolhost: sends a file through the language monitor to a port, as the
// spooler's port thread does.
//   spoolhost --printer NAME --port PORT [--sim TCPPORT] [--job ID] FILE
// With --sim the stand-in port monitor's port is pointed at a printer
// simulator on 127.0.0.1:TCPPORT first. The printer must exist in the
// sandbox's spooler (system/printers.ini below $VAST_ROOT).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "args.h"
#include "spoolhost.h"
#include "vast/host.h"

// Each stage returns at its first failure, with 2 kept for usage errors and 1 for anything that
// goes wrong afterwards. The whole file is read into memory before a monitor is loaded, so an
// unreadable file never reaches the port.
int main(int argc, char** argv) {
    std::string printer, port, file;
    long long sim = 0, job = 1;
    vast::cli::Args args("spoolhost", "Sends FILE through the language monitor to PORT, as the "
                                      "spooler's port thread does.");
    args.Text("printer", "NAME", "the printer (it must exist in the sandbox's spooler, "
                                 "system/printers.ini below $VAST_ROOT); required",
              &printer)
        .Text("port", "PORT", "the port, such as USB001; required", &port)
        .Number("sim", "TCPPORT",
                "first point the stand-in port monitor's port at a printer simulator on "
                "127.0.0.1:TCPPORT, 1 to 65535",
                1, 65535, &sim)
        .Number("job", "ID", "the spooler's job id to send under, 1 to 4294967295 (1 unless told)",
                1, 0xFFFFFFFFLL, &job)
        .Operand("FILE", "the job's bytes", &file)
        .Epilog("Exit status: 0 the port took the whole job, 1 the job failed, 2 a usage "
                "error.\n");
    // Parse gives kContinue when the run should go on; any other value is already the exit status.
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    if (printer.empty()) {
        return args.Error("--printer NAME is required");
    }
    if (port.empty()) {
        return args.Error("--port PORT is required");
    }
    std::error_code ec;
    std::ifstream in(file, std::ios::binary);
    // Opening a directory as a stream can succeed on some platforms, so it is tested separately.
    // The error_code overload keeps a missing path from throwing; !in then catches it.
    if (std::filesystem::is_directory(file, ec) || !in) {
        std::fprintf(stderr, "spoolhost: cannot read %s\n", file.c_str());
        return 1;
    }
    const std::vector<BYTE> data((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "spoolhost: cannot read %s\n", file.c_str());
        return 1;
    }
    const std::u16string portName = vast::Utf8ToUtf16(port);
    const std::u16string printerName = vast::Utf8ToUtf16(printer);
    // 0 means --sim was not given, since the option accepts 1 to 65535, which also makes the cast
    // lossless. The value is written before Load, so it is in the registry when the monitors
    // initialise.
    if (sim && !vast::spoolhost::SetSimulatorPort(portName, uint16_t(sim))) {
        std::fprintf(stderr, "spoolhost: cannot configure port %s\n", port.c_str());
        return 1;
    }
    vast::spoolhost::SpoolHost host;
    if (!host.Load()) {
        std::fprintf(stderr, "spoolhost: cannot load the monitors (error %u)\n", GetLastError());
        return 1;
    }
    HANDLE h = host.OpenPort(portName, printerName);
    if (!h) {
        std::fprintf(stderr, "spoolhost: cannot open port %s (error %u)\n", port.c_str(),
                     GetLastError());
        return 1;
    }
    // The result carries its own copy of the error, so closing the port cannot overwrite what is
    // reported below.
    auto r = host.PrintJob(h, printerName, DWORD(job), vast::Utf8ToUtf16(file), data);
    host.ClosePort(h);
    // This is printed for failed jobs too: a 10000-byte file whose first 4096-byte write succeeds
    // and whose next three fail gives "4096 of 10000 bytes taken in 4 writes".
    std::printf("%llu of %zu bytes taken in %u writes\n", static_cast<unsigned long long>(r.taken),
                data.size(), r.writeCalls);
    if (!r.ok) {
        std::fprintf(stderr, "spoolhost: the job failed (error %u)\n", r.error);
        return 1;
    }
    return vast::cli::FinishOutput("spoolhost", 0);
}
