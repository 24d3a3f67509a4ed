// Hooks through which tests steer the registry, spooler, code pages, system
// identity and message boxes of the platform stand-in. Product code never
// calls these.
//
// Every vast::testing::SetSandboxRoot (so every SandboxTest) returns all of
// this to its defaults: the registry and the printers are read again from the
// new root, recorded jobs, scripted writes, message-box answers and the
// transcript are dropped, and the code page, user, computer, version, locale
// and folders go back to the values named below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/base.h"

namespace vast::testing {

// --- Registry ----------------------------------------------------------------
// Host path of the file that holds the registry of the current sandbox.
VAST_API std::string RegistryFilePath();
// Makes a predefined root (HKEY_LOCAL_MACHINE, ...) read-only for callers, as
// for a user without administrator rights: creating keys, setting and
// deleting values and opening keys for writing answer ERROR_ACCESS_DENIED.
VAST_API void SetRegistryRootWritable(HKEY root, bool writable);

// --- Code pages ----------------------------------------------------------------
// Switches the process ANSI code page (default 1252; 932 for Japanese); the
// OEM code page follows. FALSE for a code page the stand-in lacks.
VAST_API BOOL SetAnsiCodePage(UINT codePage);

// --- System identity -----------------------------------------------------------
// Defaults: user "User", computer "VASTPC", Windows NT 5.1 build 2600
// "Service Pack 3", user and system locale 0x0409, UI language 0x0409,
// "C:\WINDOWS" and "C:\WINDOWS\system32".
VAST_API void SetUserName(const std::u16string& name);
// GetUserNameW/A fail with this error (0: they work again).
VAST_API void SetUserNameError(DWORD error);
VAST_API void SetComputerName(const std::u16string& name);
struct WindowsVersion {
    DWORD platformId = 2; // VER_PLATFORM_WIN32_NT; 1 for the Windows 95 family
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    std::u16string servicePack = u"Service Pack 3";
    WORD servicePackMajor = 3;
    WORD servicePackMinor = 0;
    WORD productType = 1; // VER_NT_WORKSTATION
};
VAST_API void SetWindowsVersion(const WindowsVersion& version);
// GetVersionExW/A fail with ERROR_INVALID_PARAMETER while set.
VAST_API void SetVersionQueryFails(bool fails);
VAST_API void SetUserLocale(LCID lcid);
VAST_API void SetSystemLocale(LCID lcid);
VAST_API void SetUILanguage(LANGID langId);
// GetLocaleInfoW answers this text for one locale and item (e.g. 0x0409,
// LOCALE_IDATE, u"7"); with fail = true that query fails with
// ERROR_INVALID_FLAGS instead. ClearLocaleOverrides undoes all of them.
VAST_API void SetLocaleInfo(LCID lcid, LCTYPE type, const std::u16string& value, bool fail = false);
VAST_API void ClearLocaleOverrides();
VAST_API void SetWindowsDirectory(const std::u16string& windowsPath);
VAST_API void SetSystemDirectory(const std::u16string& windowsPath);

// --- Fonts -----------------------------------------------------------------------
// Fonts created afterwards with this face name (any case) report these full
// and style names (byte strings in the font's code page) from
// GetOutlineTextMetricsA; a null pointer keeps the face's own name, two
// nulls drop the override.
VAST_API void SetFontNames(const std::u16string& faceName, const std::string* fullName,
                           const std::string* styleName);

// --- Message boxes -------------------------------------------------------------
// Answers for the next message boxes, first in first out. With none queued a
// box answers its default button (MB_DEFBUTTONn of its button set).
VAST_API void PushMessageBoxAnswer(int answer);
struct MessageBoxRecord {
    HWND owner;
    std::u16string caption; // as shown: "Error" when the caller gave none
    std::u16string text;
    UINT type;
    int answer;
    // The number of window-transcript entries (Transcript()) when the box
    // came up: it came up during the first script step recorded after them.
    size_t transcriptAt = 0;
};
VAST_API std::vector<MessageBoxRecord> MessageBoxTranscript();
VAST_API void ClearMessageBoxes();

// --- Spooler -------------------------------------------------------------------
// Printers come from the fixture file <sandbox root>/system/printers.ini
// (UTF-8, profile syntax; read when the spooler is first used after the root
// changes) and from AddPrinter. One section per printer, "[Printer <name>]":
//   Port=USB001                       port name
//   Driver=QK RDQ Printer Driver      driver name
//   DriverFolder=C:\WINDOWS\system32\spool\DRIVERS\W32X86\3   (this default)
//   DriverPath=VASTGFX.DLL            file names are taken in the driver
//   DataFile=QKRDQ.DAT                folder; a path with a backslash is
//   ConfigFile=VASTUI.DLL             kept as it is
//   HelpFile=VAST.HLP
//   DependentFiles=A.DLL;B.DAT        ';'-separated
//   MonitorName=...                   DRIVER_INFO_3 pMonitorName
//   Access=use,administer             rights the user is granted (default all): none, use,
//                                     administer, all (= use,administer)
//   Attributes=0x840                  PRINTER_ATTRIBUTE_* (default 0x40 local)
//   Share=, Comment=, Location=, Status=0
//   DevMode=<hex bytes>               the printer's default devmode
//   Data:<name>=<type>:<data>         printer data ("PrinterDriverData")
//   Data:<key>\<name>=<type>:<data>   printer data under another key
//      <type> is sz, expand_sz, multi_sz ('|' separates the strings), dword
//      (decimal or 0x hex), binary (hex); e.g. Data:Permission=dword:1
// and a section "[Forms]" with user forms added after the built-in ones:
//   <form name>=<width>,<height>,<left>,<top>,<right>,<bottom>[,printer]
//      in thousandths of a millimetre; ",printer" gives FORM_PRINTER.
// Printer data and user forms live in the registry (so they persist with it);
// fixture data only fills values that are not stored yet.
struct PrinterDataValue {
    std::u16string key = u"PrinterDriverData";
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};
struct PrinterFixture {
    std::u16string name;
    std::u16string port = u"USB001";
    std::u16string driver = u"Vast Printer Driver";
    std::u16string driverFolder = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3";
    std::u16string driverPath = u"VASTGFX.DLL";
    std::u16string dataFile = u"VAST.DAT";
    std::u16string configFile = u"VASTUI.DLL";
    std::u16string helpFile;
    std::vector<std::u16string> dependentFiles;
    std::u16string monitorName;
    DWORD access = 0x0Cu;     // PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER
    DWORD attributes = 0x40u; // PRINTER_ATTRIBUTE_LOCAL
    DWORD status = 0;
    std::u16string share, comment, location;
    std::vector<BYTE> devMode;
    std::vector<PrinterDataValue> data;
    // AddPrinter sends the new printer's config library
    // DrvPrinterEvent(PRINTER_EVENT_INITIALIZE), as the spooler does.
    bool initialize = true;
};
// Adds or replaces a printer (the fixture file is read first), then, unless
// the fixture says otherwise, sends the printer's config library
// DrvPrinterEvent(PRINTER_EVENT_INITIALIZE) as the spooler does for a
// printer it creates (InitializePrinter).
VAST_API void AddPrinter(const PrinterFixture& printer);
// Sends DrvPrinterEvent(PRINTER_EVENT_INITIALIZE) to the config library of a
// printer of the spooler; FALSE when there is no such printer, its library
// cannot be loaded, lacks the export or answers FALSE.
VAST_API BOOL InitializePrinter(const std::u16string& name);
VAST_API std::string PrinterFixturePath();

// A spool job as the spooler saw it, kept after the job leaves the queue.
struct JobRecord {
    DWORD id;
    std::u16string printer, document, datatype, outputFile;
    std::string path; // host path of the job's data
    DWORD pages;      // StartPagePrinter calls
    uint64_t bytes;   // bytes WritePrinter took
    enum State { Spooling, Spooled, Aborted } state;
};
VAST_API std::vector<JobRecord> SpoolJobs();
// Host path of a job's data file ("" for an unknown job). Jobs are written to
// C:\WINDOWS\system32\spool\PRINTERS\<5-digit id>.SPL, or to the output file
// that DOC_INFO_1 names.
VAST_API std::string JobFilePath(DWORD jobId);
// The bytes of a job's data file.
VAST_API std::vector<BYTE> JobData(DWORD jobId);
// Scripts the next WritePrinter calls, one step per call: with error 0 the
// call takes at most maxBytes bytes and succeeds with that count; with an
// error it takes nothing and fails with it. Calls past the script take all.
struct WriteStep {
    DWORD maxBytes;
    DWORD error = 0;
};
VAST_API void ScriptWritePrinter(const std::vector<WriteStep>& steps);
// The steps of the script no WritePrinter call has taken yet.
VAST_API size_t ScriptedWritesLeft();
// Sets the JOB_STATUS_* bits of a queued job; FALSE for an unknown job.
VAST_API BOOL SetJobStatus(DWORD jobId, DWORD status);
// Open printer handles (for leak checks).
VAST_API size_t OpenPrinterCount();
// SetJobW calls with this job id and command on a valid printer handle,
// also those that failed because the job had left the queue.
VAST_API unsigned JobControlCount(DWORD jobId, DWORD command);

} // namespace vast::testing
