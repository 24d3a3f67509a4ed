// The spooler's side of the print monitors: loads the language monitor and
// the port monitor by their Windows names, hands each its MONITORINIT (with
// registry functions over the monitor's key below
// HKLM\SYSTEM\CurrentControlSet\Control\Print\Monitors), opens ports through
// the language monitor's OpenPortEx and sends jobs through its port
// functions as the spooler's port thread does: StartDocPort, WritePort until
// every byte is taken (offering the rest again after a short write, and the
// same bytes again after a write that took none), EndDocPort.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "win32.h"

namespace vast::spoolhost {

inline constexpr const char16_t* kMonitorsKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const char16_t* kPortMonitorName = u"Vast Port Monitor";

// Points a port of the stand-in port monitor at a printer simulator listening
// on 127.0.0.1:tcpPort (the monitor's "Ports\<port>" value "SimulatorPort").
bool SetSimulatorPort(const std::u16string& portName, uint16_t tcpPort,
                      const std::u16string& portMonitorName = kPortMonitorName);

struct Options {
    std::u16string languageMonitorFile = u"VASTMON.DLL";
    std::u16string languageMonitorName = u"Status Monitor Language Monitor for ORVEN TQ-X8050";
    std::u16string portMonitorFile = u"PORTMON.DLL";
    std::u16string portMonitorName = kPortMonitorName;
    // The language monitor's entry point when it is linked into the caller
    // instead of loaded (tests of its internals); null: load the file.
    PFN_INITIALIZEPRINTMONITOR2 languageMonitorEntry = nullptr;
    // A job gives up after this many WritePort calls in a row that took
    // nothing, or this many failed calls in all.
    unsigned maxEmptyWrites = 200;
    unsigned maxFailedWrites = 3;
};

struct JobResult {
    bool ok = false;    // every byte taken and EndDocPort succeeded
    DWORD error = 0;    // last error of the call that failed
    uint64_t taken = 0; // bytes WritePort reported as written
    unsigned writeCalls = 0;
    unsigned emptyWrites = 0;      // calls that took nothing
    unsigned failedWrites = 0;     // calls that returned FALSE
    std::vector<DWORD> writeSizes; // what each successful call reported
};

class SpoolHost {
  public:
    SpoolHost() = default;
    explicit SpoolHost(Options options) : options_(std::move(options)) {}
    ~SpoolHost();
    SpoolHost(const SpoolHost&) = delete;
    SpoolHost& operator=(const SpoolHost&) = delete;

    // Loads both monitors and initialises them; FALSE with the last error.
    BOOL Load();
    // The language monitor's table and handle (after Load).
    const MONITOR2* Monitor() const { return lm_; }
    HANDLE MonitorHandle() const { return lmHandle_; }
    const MONITOR2* PortMonitor() const { return pm_; }
    HANDLE PortMonitorHandle() const { return pmHandle_; }

    // Opens a port for a printer through the language monitor; null with the
    // last error.
    HANDLE OpenPort(const std::u16string& port, const std::u16string& printer);
    BOOL ClosePort(HANDLE port);

    // Sends one job (DOC_INFO_1, datatype RAW) in pieces of `chunk` bytes;
    // `taken`, when given, hears the bytes the port has taken so far after
    // each piece (a caller that maps the job lets go of what was sent).
    JobResult PrintJob(HANDLE port, const std::u16string& printer, DWORD jobId,
                       const std::u16string& document, std::span<const BYTE> data,
                       size_t chunk = 4096, const std::function<void(size_t)>& taken = {});

  private:
    struct Loaded {
        HMODULE module = nullptr;
        HKEY key = nullptr;
        MONITORINIT init{};
    };
    BOOL LoadOne(const std::u16string& file, const std::u16string& name, Loaded& l,
                 const MONITOR2*& table, HANDLE& handle, PFN_INITIALIZEPRINTMONITOR2 init);

    Options options_;
    MONITORREG reg_{};
    Loaded lmLoaded_, pmLoaded_;
    const MONITOR2* lm_ = nullptr;
    const MONITOR2* pm_ = nullptr;
    HANDLE lmHandle_ = nullptr;
    HANDLE pmHandle_ = nullptr;
    std::vector<HANDLE> openPorts_;
};

} // namespace vast::spoolhost
