// Protecting data for the current user (CryptProtectData and
// CryptUnprotectData): secrets such as stored passwords are kept only in
// the protected form.
//
// The stand-in seals the data with libsodium's crypto_secretbox
// (XSalsa20-Poly1305) under a 32-byte key of the user, made from the
// system's random source on first use and kept in the file
// "Microsoft\Protect\user.key" of the user's application-data folder
// (CSIDL_APPDATA), mode 0600; a key file of another mode or size is not
// used. Optional entropy is mixed into the key (BLAKE2b keyed with it), and
// the description is sealed with the data. Data protected by another user
// or with other entropy, and a blob altered or cut anywhere, fail to
// unprotect with ERROR_INVALID_DATA; nothing of the clear text is kept
// beside the blob.
//
// Blob layout: "VPD1", a 24-byte nonce, then the sealed box (16-byte tag
// and the encrypted UTF-16 description length (u32), description and data).
#pragma once

#include "win32/base.h"
#include "win32/error.h"

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} DATA_BLOB, CRYPT_INTEGER_BLOB, *PDATA_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

// Flags. No prompt is ever shown, so CRYPTPROTECT_UI_FORBIDDEN changes
// nothing; CRYPTPROTECT_LOCAL_MACHINE protects with the machine's key, so
// that any user of the machine can unprotect the blob. Other flags:
// ERROR_NOT_SUPPORTED.
#define CRYPTPROTECT_UI_FORBIDDEN  0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

// pDataOut->pbData comes from LocalAlloc; the caller frees it with
// LocalFree. Failures: ERROR_INVALID_PARAMETER (missing in or out blob),
// ERROR_NOT_ENOUGH_MEMORY, ERROR_ACCESS_DENIED (the key cannot be made or
// read), ERROR_INVALID_DATA (unprotect only: not this user's blob, altered
// or cut).
VAST_EXPORT BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr,
                                         DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                                         CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                                         DATA_BLOB* pDataOut);
// ppszDataDescr, when given, receives the description (LocalAlloc; null
// when the data had none).
VAST_EXPORT BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr,
                                           DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                                           CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                                           DATA_BLOB* pDataOut);
