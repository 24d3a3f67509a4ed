// Blobs kept in the printer's data: each is stored as a size value and a
// numbered series of chunks, because the spooler limits the size of one
// value. On top of that storage: the font substitution table and the
// printer's device data (DEVDATA) with the conversion of older layouts.
//
// Format of a blob named <Name> (values of the printer's data):
//   <Name>Size          REG_DWORD, the blob's size in bytes
//   <Name>1 .. <Name>n  REG_BINARY, 768 bytes each but the last, which holds
//                       the rest; n = (size + 767) / 768, at most 99; the
//                       number is decimal without leading zeros.
// Chunks left over from an earlier, longer blob stay; readers take the first
// n. A size of 0 reads as no blob.
//
// A write never leaves less than the blob stored before it: the new chunks
// go under the second generation's names <Name>.1 .. <Name>.n and the size
// value, written last, switches to them (its high bit set names that
// generation); then the same chunks and size are written under the first
// generation's names, where the blob rests. A write that fails before a
// switch leaves the old blob whole; one that fails after the first switch
// has stored the new blob in the second generation. A blob written where
// none is stored goes to the first generation's names, the size last.
//
// Buffers handed out come from the global heap; the caller frees them with
// GlobalFree.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

#define PRNDATA_CHUNK_SIZE 768
#define PRNDATA_MAX_CHUNKS 99 // largest blob: 76,032 bytes

// Blob kinds and their names.
#define PRNDATA_FONTSUBTABLE    0 // "FontSubTable"
#define PRNDATA_SYSTTFONTLIST   1 // "SysTTFontList"
#define PRNDATA_PRINTERDATA     2 // "PrinterData": the DEVDATA
#define PRNDATA_USERSETTINGINFO 3 // "UserSettingInfo": the shared USERSETTINGINFO
#define PRNDATA_PAPERMARGIN     4 // "PaperMarginArray"

// Results of prn_ConvertDeviceData.
#define DEVDATA_CONVERTED 0
#define DEVDATA_COPIED    1
#define DEVDATA_DEFAULTS  2
#define DEVDATA_FAILED    (-1)

// Writes blob kind 0-4. FALSE for another kind, a null printer or data, a
// size of 0, or more than 99 chunks, or when the spooler refuses the read of
// the stored size (nothing is written then), and when it refuses a write
// before the new blob is stored (the old one stays readable). The last
// argument is not used.
BOOL prn_SetChunkedData(HANDLE printer, const void* data, DWORD size, int kind, DWORD reserved);
// The same under explicit names: chunks "<prefix>1".."<prefix>n" and the
// size value `sizeName`, in the same safe order.
BOOL prn_SetChunkedBlob(HANDLE printer, const void* data, DWORD size, LPCWSTR prefix,
                        LPCWSTR sizeName);
// Deletes blob kind 0-4: its chunks in order, then its size value. TRUE when
// deleted or when nothing is stored; FALSE when the read of its size is
// refused, at the first failed delete (the size value then stays) or for a
// size of more than 99 chunks.
BOOL prn_DeleteChunkedData(HANDLE printer, int kind);
// Reads blob kind 0-4. With a null buffer: TRUE and *size the stored size
// when a blob is stored (its size value exists and is not 0). With a buffer
// of *size bytes: FALSE and *size 0 when that is less than the stored size;
// else TRUE when every chunk was read, *size the bytes read (so far, on
// failure). On FALSE the last error is ERROR_FILE_NOT_FOUND when no whole
// blob is stored, ERROR_INSUFFICIENT_BUFFER for a buffer too small, or the
// spooler's answer when it refused a read: a blob may then be stored.
BOOL prn_GetChunkedData(HANDLE printer, int kind, void* buffer, DWORD* size);
// Reads a blob under explicit names (chunk prefix and size value name) into
// a new zero-filled buffer of its size; a stored size of 0 gives an empty
// buffer. Nothing is handed out on failure.
BOOL prn_GetChunkedBlob(HANDLE printer, void** blob, DWORD* size, LPCWSTR prefix, LPCWSTR sizeName);
// The fax send list ("FaxSendList" / "FaxSendListSize").
BOOL prn_GetFaxSendList(HANDLE printer, void** list, DWORD* size);

// The font substitution table: pairs of wide strings (a TrueType face name,
// then the device font that replaces it), ended by an empty string. From
// the printer's data when stored (the buffer always ends in two zero
// characters beyond the stored bytes), else built from the driver data file.
// Null when neither gives one.
LPWSTR prn_GetFontSubTable(HANDLE printer);
// Builds the table from the device-font records (type 11) of the data file:
// for each record, each of its TrueType aliases with the record's name.
LPWSTR ddd_BuildFontSubTable(DDDSET* set);

// Fills the caller's 5,432-byte buffer with the printer's device data: the
// stored blob (converted from an older layout when needed) with the printer
// id and the user's settings brought in line, else the data file's defaults;
// then the model settings' enforced values. FALSE for a null argument or
// when even the defaults fail.
BOOL prn_ReadDeviceData(HANDLE printer, void* devData, DDDSET* set);
// Converts stored device data of `storedSize` bytes (the bytes actually
// read) into the current layout in devData (5,432 bytes). DEVDATA_COPIED,
// DEVDATA_CONVERTED, DEVDATA_DEFAULTS (another model, a newer or unknown
// layout, a failed step), or DEVDATA_FAILED when even the defaults fail.
int prn_ConvertDeviceData(const void* stored, DWORD storedSize, void* devData, DDDSET* set);
