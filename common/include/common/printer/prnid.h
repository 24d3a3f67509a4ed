// The printer id: a 16-byte value made once per printer and kept in its
// printer data (REG_BINARY value "PRNID"), so that the per-user key named
// after it survives renaming the printer and differs between two printers
// of the same name. It is the MD5 digest of the current time (seconds since
// 1970, 32-bit little-endian) followed by the printer's name (UTF-16LE,
// without terminator). It is written once and never replaced.
#pragma once

#include "win32.h"

#define PRNID_SIZE 16

// MD5 (RFC 1321).
typedef struct _MD5CTX {
    DWORD state[4];
    DWORD count[2]; // bits, low word first
    BYTE buffer[64];
} MD5CTX;

void md5_Init(MD5CTX* context);
void md5_Update(MD5CTX* context, const void* bytes, DWORD length);
// Writes the digest and wipes the context.
void md5_Final(MD5CTX* context, BYTE digest[16]);
// The block transform: one 64-byte block into the state.
void md5_Transform(DWORD state[4], const BYTE block[64]);

// A new id from the current time and the printer's name (PRINTER_INFO_1).
// FALSE when the name cannot be had or the out-pointer is null.
BOOL prnid_Create(HANDLE printer, BYTE id[PRNID_SIZE]);
// The stored id; TRUE when a 16-byte "PRNID" value is stored. On FALSE the
// last error is ERROR_FILE_NOT_FOUND when none is, else the spooler's
// refusal of the read (an id may be stored).
BOOL prnid_Get(HANDLE printer, BYTE id[PRNID_SIZE]);
// Stores the id unless a "PRNID" value exists already; FALSE when the
// write fails, or when the spooler refuses the read that asks whether one
// exists (the stored id is never replaced).
BOOL prnid_Store(HANDLE printer, const BYTE id[PRNID_SIZE]);
// The stored id, or a new one created and stored first; FALSE when none can
// be had (creating or storing fails).
BOOL prnid_Obtain(HANDLE printer, BYTE id[PRNID_SIZE]);
