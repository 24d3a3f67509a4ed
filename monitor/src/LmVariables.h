// The status variables of a port, their publication to the status monitor
// (one UpdatePrinterStatusA per linked printer) and the spooler's port
// status. Variables are addressed by their exact ANSI names.
#pragma once

#include "LmRecords.h"

// --- The table ----------------------------------------------------------------------
// A port's copy of the template (54 rows and the end row), data all null.
LmStatusVariable* LmCreateVariableTable();
void LmFreeVariableTable(LmStatusVariable* table);

LmStatusVariable* LmLookupVariable(const char* name, LmStatusVariable* table, LmPort* port);
LmStatusVariable* LmGetVariable(const char* name, LmStatusVariable* table, LmPort* port,
                                BOOL allocate);
LmStatusVariable* LmLookupVariableForLink(const char* name, LmStatusVariable* table,
                                          LmManagerLink* link, LmPort* port);
// Copies a value into the row (a fixed-size value takes the row's size, a
// counted one 4 + count x element size, which must lie within valueSize).
// 1 when stored, 0 when not (unchanged without force, or a bad value). The
// caller sets the changed flag.
BOOL LmStoreVariable(LmStatusVariable* row, const void* value, DWORD valueSize, BOOL force);
// Fixed size; 4 + count x element size for a counted value with data; -1
// for one without; 0 for a null row.
LONG LmVariableSize(const LmStatusVariable* row);
// Stores a value by name and marks it changed when it was stored.
BOOL LmSetVariable(LmPort* port, const char* name, const void* value, DWORD size, BOOL force);
// Copies a variable's value (at most size bytes); FALSE when it has none.
BOOL LmReadVariable(LmPort* port, const char* name, void* out, DWORD size);
// Marks every variable that holds data and goes to all links or by model
// (publish types with bit 1 or 8) as changed.
void LmMarkRepublish(LmStatusVariable* table);

// --- Publication -----------------------------------------------------------------------
DWORD LmPublishVariables(LmPort* port);
DWORD LmReplayVariables(LmPort* port, LmManagerLink* link);
BOOL LmPostPortStatus(LmPort* port);
DWORD LmMapPortStatus(LmPort* port, LmManagerLink* link, const DWORD* words);
BOOL LmSetSpoolerPortStatus(LmPort* port, const DWORD* words);
// The device ID could not be read, the printer does not answer, or it is not
// the supported model.
bool LmStatusUnavailable(LmPort* port);

// --- Setters ------------------------------------------------------------------------------
BOOL LmSetPrinterStatus(LmPort* port, BOOL publish);
BOOL LmSetErrorVariables(LmPort* port, BOOL mark);
BOOL LmResetJobStatus(LmPort* port);
BOOL LmResetDisplayVariables(LmPort* port, BOOL mark);
BOOL LmSetSendingJobInfo(LmPort* port, BOOL fill);
BOOL LmSetJobsPendingBit(LmPort* port, BOOL on);
BOOL LmSetJobStatusBits(LmPort* port, DWORD bits, BOOL on);
BOOL LmSetPrinterExtStatus(LmPort* port);
BOOL LmClearPrinterExtStatus(LmPort* port);
// Sets or clears bits of PrinterExtStatus (0x10: a polling or job-watch
// thread is alive); with links, publishes it and posts the port status.
BOOL LmSetPrinterExtStatusBits(LmPort* port, DWORD bits, BOOL on);
BOOL LmSetPrinterQueue(LmPort* port, DWORD value);
// Ends the port's current job for the status monitor; TRUE when a cancel
// was issued.
BOOL LmReleaseJobQueue(LmPort* port, BOOL cancel);
void LmFreeJobInfoQueue(LmPort* port);

// Sizes of the job records.
inline constexpr DWORD kLmSendingJobInfoSize = 292;
inline constexpr DWORD kLmPrintingJobInfoSize = 320;
inline constexpr DWORD kLmJobIdOffset = 288;
inline constexpr DWORD kLmPagesOffset = 292;
