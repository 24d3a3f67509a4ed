// The printer's IEEE 1284 device ID: reading and checking it, recognising
// the supported model, decoding the firmware status block of its STS key and
// distributing it into the status variables and the port's LM_ values.
#pragma once

#include "LmRecords.h"

// The model table: one row and an end row.
struct LmModelRow {
    const char* deviceModel; // the MDL: value of the device ID
    DWORD deviceModelLength;
    LPCWSTR driverName;
    DWORD driverNameLength;
    LmModelMask mask;
};
const LmModelRow* LmModelRows();
// The row whose driver name equals this one (without regard to case), or null.
const LmModelRow* LmModelForDriver(LPCWSTR driverName);

// The decoded status block (fields in host order).
inline constexpr DWORD kLmFwStatusWire = 61;
struct LmFwStatus {
    BYTE raw[69]; // the decoded bytes, big-endian as sent
    DWORD state;  // raw state code; translated in place when applied
    WORD hwError4, hwError6;
    DWORD hwDetail;
    BYTE stateClass;
    BYTE memory;
    WORD cover;
    WORD supply[4];
    BYTE busy24;
    WORD periodic;
    WORD tray;
    WORD feed;
    DWORD jam;
    BYTE rxBlockKB;
    BYTE rxFreeBlocks;
};

// 1 when a device ID of the supported model was read and applied.
BOOL LmRefreshDeviceStatus(LmPort* port);
// The value of the last MODEL: or MDL: key (a pointer into the text and its
// length), or null.
const char* LmFindModelKey(const char* deviceId, DWORD* length);
BOOL LmCheckDeviceModel(LmPort* port, const char* deviceId);
void LmParseDeviceId(const char* deviceId, LmPort* port);
void LmParseDeviceIdNames(const char* deviceId, LmPort* port);
// The sanity check of a device-ID text: its last character other than a
// blank is ';' and no run of blanks is too long.
bool LmDeviceIdTextValid(const char* text, DWORD length);
BOOL LmSetPrinterManufacturer(const char* text, DWORD length, LmPort* port);
BOOL LmSetPrinterModel(const char* text, DWORD length, LmPort* port);
BOOL LmSetEmulationInfo(const char* text, DWORD length, LmPort* port);
// The text of the STS: value up to its ';' (or the text's end).
BOOL LmDecodeStatusBlock(const char* text, DWORD length, LmFwStatus* out);
BOOL LmApplyFwStatus(LmFwStatus* record, LmPort* port);
BOOL LmApplyStateCode(LmFwStatus* record, LmPort* port);
BOOL LmSetInputTrays(LmFwStatus* record, LmPort* port);
// The state code of a raw firmware code.
DWORD LmTranslateRawState(DWORD raw);
void LmFillLmValues(LmPort* port);
// The LM_ value of this name from the port's table: asked with size 0 it
// reports the value's size; otherwise copies the smaller of the two sizes.
// FALSE when the name is not in the table, the value has no data or the
// table has not been filled.
BOOL LmGetLmValue(LmPort* port, LPCWSTR name, BYTE* out, DWORD size, DWORD* returned);

// PrinterOptConfig, a counted list of {key, second key, value}.
bool LmHasOption(WORD key, WORD key2, LmPort* port);
BOOL LmAddOption(WORD key, WORD key2, DWORD value, LmPort* port);
BOOL LmRemoveOption(WORD key, WORD key2, LmPort* port);

BOOL LmHasFreeReceiveBuffer(LmPort* port);
// The printer's free receive-buffer bytes of the last status read.
DWORD LmFreeReceiveBytes(LmPort* port);
