// The printer side of the interface library: what it stores in a printer's
// data when the printer is created, connected or upgraded, the font
// substitution table kept there, the values published for the directory
// service, and the name of the printer's status-monitor registration.
//
// Printer data written here:
//   "SPLUserModePrinterDriver"  REG_SZ, the driver's file name (data file
//                               name 2) with its terminator
//   "SupportJobOwnerTool"       REG_DWORD, 1 when the model has capability 43
//   PrinterData                 chunked: the device data with the per-user
//                               fields at their defaults
//   N_Dev, OLQInfo              chunked: the extended settings (ui/settings)
//   FontSubTable                chunked: the font substitution table
//   DsDriver\printDuplexSupported, DsDriver\printStaplingSupported
//                               REG_BINARY, one byte each
//   <string 5323>               REG_SZ, the status monitor's key name
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Capabilities read here.
#define PRN_CAP_NO_DEFAULT_TEXT 25 // the per-user defaults leave the text empty
#define PRN_CAP_JOB_OWNER_TOOL  43

BOOL os_IsVistaOrLater(void);

// A new copy of data-file file name 2 (the driver file), or null.
LPWSTR prn_GetDriverFileName(HANDLE printer);
// Writes "SPLUserModePrinterDriver"; TRUE when the spooler took it.
BOOL prn_SetUserModeDriver(HANDLE printer);
// Stores the device data as the PrinterData blob with the per-user fields at
// their defaults, leaving the caller's copy as it was. FALSE without the
// store flag or an argument, or when a step fails.
BOOL prn_UpgradeDeviceData(HANDLE printer, void* devData, DDDSET* set, BOOL store);
// Without `full`: makes sure the font substitution table exists. With it:
// stores the device data, the extended settings (the stored ones or the
// defaults, with the stored fax list and marking block) and
// "SupportJobOwnerTool", then the font table. TRUE when done.
BOOL prn_UpgradePrinterData(HANDLE printer, DDDSET* set, BOOL full);
// The directory-service values from the device data; TRUE when both were
// written (the stapling value is not written when item 4359 is unreadable).
BOOL prn_PublishDsDriver(HANDLE printer, const void* devData);
// The upgrade hooks run around the sheets: nothing to check, nothing to do.
int prn_CheckUpgrade(HANDLE printer, HMODULE resources, int a, int b);
int prn_ApplyUpgrade(HANDLE printer, HMODULE resources, int a, int b);

// The font substitution table: pairs of wide strings ended by an empty
// string. A new copy of the stored table (ended by two extra zero
// characters), or null when none is stored.
LPWSTR prn_ReadFontSubTable(HANDLE printer);
// Stores a table as the FontSubTable blob (its size includes the final
// empty string), size 0 first and the real size last.
BOOL prn_WriteFontSubTable(HANDLE printer, LPCWSTR table);
// The byte size of a table, the final empty string included.
DWORD prn_FontSubTableSize(LPCWSTR table);
// TRUE when a table is stored or the model's default table was stored now.
BOOL prn_EnsureFontSubTable(HANDLE printer, void* unused, DDDSET* set);

// The status monitor's registration key name: the per-user base path
// (data-file table 33) and the printer id in 32 upper-case hexadecimal
// digits. Buffers hold SMON_NAME_CHARS characters.
#define SMON_NAME_CHARS 260
#define IDS_SMON_VALUE_NAME 5323
#define IDS_SMON_SUBKEY     5324
// Builds the name (creating the printer id when missing) and writes it to
// the printer's data; TRUE when written.
BOOL smon_StoreKeyName(HANDLE printer, DDDSET* set, LPWSTR name);
// The stored name; TRUE when the value exists and fits.
BOOL smon_GetKeyName(HANDLE printer, LPWSTR name);
// "<name>\<string 5324>"; FALSE when it does not fit.
BOOL smon_MakeKeyPath(LPCWSTR name, LPWSTR path);
