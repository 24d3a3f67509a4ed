// The interface library's exports, by name, as the spooler, applications,
// GDI and the common property-sheet UI call them. Every export but
// GetUpgradedPrinterData writes its name to the trace log on entry and its
// result on exit.
#pragma once

#include "win32.h"

// Process attach records the module's paths and loads the item-access
// library; detach releases both. Always TRUE.
VAST_EXPORT BOOL WINAPI DllInitialize(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Property sheets: the sheet handler's result, -1 on failure.
VAST_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
VAST_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam);
// TRUE when the device sheet reported a non-zero result.
VAST_EXPORT BOOL WINAPI PrinterProperties(HWND window, HANDLE printer);

// Document properties: the devmode size (1,576), IDOK, IDCANCEL or a
// negative failure.
VAST_EXPORT LONG WINAPI DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName,
                                              PDEVMODEW output, PDEVMODEW input, DWORD mode);
// Positive when the sheet reported a positive result.
VAST_EXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND window, HANDLE printer,
                                                      LPWSTR deviceName, PDEVMODEW output,
                                                      PDEVMODEW input);
// TRUE when the job's devmode can print.
VAST_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info);
// Devmode conversion between layouts; FALSE with a last error on failure.
VAST_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output,
                                          PLONG size, DWORD mode);

// A device capability (DC_ index) as a 32-bit value; -1 on failure or for
// an index the driver does not answer.
VAST_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD index,
                                               PVOID output, PDEVMODEW devmode);
// TRUE when the colour profile's file name was copied.
VAST_EXPORT BOOL WINAPI DrvQueryColorProfile(HANDLE printer, PDEVMODEW devmode, ULONG queryMode,
                                             PVOID profile, ULONG* size, FLONG* profileFlags);

// Printer events, upgrade and the upgraded device data.
VAST_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags,
                                        LPARAM lParam);
VAST_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE upgradeInfo);
VAST_EXPORT BOOL WINAPI GetUpgradedPrinterData(HANDLE printer, LPBYTE buffer, LPDWORD size);

// GDI's document events: DOCUMENTEVENT_SUCCESS, DOCUMENTEVENT_UNSUPPORTED or
// DOCUMENTEVENT_FAILURE.
VAST_EXPORT INT WINAPI DrvDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inSize, PVOID input,
                                        ULONG outSize, PVOID output);
