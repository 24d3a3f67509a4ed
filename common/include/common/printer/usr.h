// Per-user settings of a printer: the USERSETTINGINFO record kept under the
// printer's per-user key in HKEY_CURRENT_USER (value "UserSettingInfo") and,
// as a shared copy, in the printer's data (blob "UserSettingInfo"; it never
// supplies section B). The per-user key is the data file's per-user base
// path (string table 33) followed by the printer id as 32 upper-case
// hexadecimal digits, byte 0 first.
//
// USERSETTINGINFO, 980 bytes (registry and printer-data format):
//     0  u16  record layout, 3 (older layouts 1 and 2 are read)
//     2  u16  DEVDATA layout (item 8203)
//     4  u16  DEVDATA version (item 8204)
//     6  u16  model code (item 5137)
//     8  64   model name, wide string
//    72  u16  size of section A: 354
//    74  354  section A: device-data items (usr_GetFields)
//   428  u16  size of section B: 548
//   430  u16  reserved, zero
//   432  548  section B
//
// The record's passwords are never stored in the clear: the sign-in
// passwords of section B (items 5175 at 708 and 5185 at 944), the job
// password of section A in its plain and Base64 forms (5130 at 124, 5159 at
// 394) and the account code's Base64 form (5161 at 524). usr_Save writes
// zeros in their place, in every mode, and keeps them in the per-user value
// "UserSettingSecret" protected for the current user (CryptProtectData: the
// fields in that order, 180 bytes; a secret of before holds the first two,
// 68 bytes). usr_Load puts them back; a secret that does not unprotect
// (altered, or another user's) gives empty passwords and a trace line.
// Records stored before carry them in the clear and read as they are.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

#define USERSETTINGINFO_SIZE   980
#define USERSETTINGINFO_LAYOUT 3
#define USR_SECTION_A_OFFSET   74
#define USR_SECTION_A_SIZE     354
#define USR_SECTION_B_OFFSET   432
#define USR_SECTION_B_SIZE     548
#define USR_PASSWORD_OFFSET    708 // item 5175
#define USR_PASSWORD2_OFFSET   944 // item 5185
#define USR_PASSWORD_SIZE      34
#define USR_JOB_PASSWORD_OFFSET     124 // item 5130
#define USR_JOB_PASSWORD_SIZE       10
#define USR_JOB_PASSWORD_B64_OFFSET 394 // item 5159
#define USR_CODE_B64_OFFSET         524 // item 5161
#define USR_CODE_OFFSET             498 // item 5148
#define USR_CODE_SIZE               26
#define USR_VALUE_NAME         u"UserSettingInfo"
#define USR_SECRET_NAME        u"UserSettingSecret"
#define USR_KEY_CHARS          260 // room of a per-user key path
#define USR_DEFAULT_TEXT_CHARS 33  // resource string 5052, with its terminator
#define IDS_USR_DEFAULT_TEXT   5052

typedef struct _USERSETTINGINFO {
    WORD layout;
    WORD devDataLayout;
    WORD devDataVersion;
    WORD modelCode;
    WCHAR modelName[32];
    WORD sectionASize;
    BYTE sectionA[USR_SECTION_A_SIZE];
    WORD sectionBSize;
    WORD reserved;
    BYTE sectionB[USR_SECTION_B_SIZE];
} USERSETTINGINFO;
static_assert(sizeof(USERSETTINGINFO) == USERSETTINGINFO_SIZE);
static_assert(offsetof(USERSETTINGINFO, modelName) == 8);
static_assert(offsetof(USERSETTINGINFO, sectionASize) == 72);
static_assert(offsetof(USERSETTINGINFO, sectionA) == USR_SECTION_A_OFFSET);
static_assert(offsetof(USERSETTINGINFO, sectionBSize) == 428);
static_assert(offsetof(USERSETTINGINFO, sectionB) == USR_SECTION_B_OFFSET);

// One field of the record: an item, its type and its place.
typedef struct _USRFIELD {
    WORD funcId;
    WORD type;   // 1, 3, 6 or 8
    WORD offset; // in the record
    WORD size;   // bytes (strings: with the terminator)
} USRFIELD;

// Which fields: 0 the header items (2-7), 1 section A, 2 section B.
#define USR_FIELDS_HEADER 0
#define USR_FIELDS_A      1
#define USR_FIELDS_B      2
const USRFIELD* usr_GetFields(int list, DWORD* count);

// Modes of usr_ToDeviceData.
#define USR_TODEV_ALL    0
#define USR_TODEV_B_ONLY 1 // any other mode than 1, 2 and 3 writes both
#define USR_TODEV_A_ONLY 2 // also 3

// Modes of usr_Save.
#define USR_SAVE_AS_IS   0
#define USR_SAVE_KEEP_A  1 // the stored section A replaces the record's
#define USR_SAVE_KEEP_B  2 // the stored section B replaces the record's
#define USR_SAVE_PRNDATA 3 // the printer-data copy only

// Results of usr_ReadValue.
#define USR_READ_OK      0
#define USR_READ_MISSING 1 // no printer id, no key or no value
#define USR_READ_ERROR   (-1) // also a read refused (rights, memory): something may be stored
#define USR_READ_FAILED  (-2) // usr_ReadProtected only: see there

// "<base><32 hex digits of the id>[\<subkey>]" into a buffer of
// USR_KEY_CHARS characters; FALSE when it does not fit or an argument is null.
BOOL usr_BuildKeyPath(LPWSTR path, LPCWSTR base, const BYTE id[16], LPCWSTR subkey);
// The printer's per-user key path; with `create` a printer without an id
// gets one (created and stored). FALSE without an id or base path.
BOOL usr_GetKeyPath(HANDLE printer, DDDSET* set, LPWSTR path, LPCWSTR subkey, BOOL create);
// The printer has an id and its per-user key holds "UserSettingInfo".
BOOL usr_HasRegistryCopy(HANDLE printer, DDDSET* set);
// Writes a value under the per-user key (+ subkey), creating the key and,
// when the printer has none, the printer id.
BOOL usr_WriteValue(HANDLE printer, DDDSET* set, const void* data, DWORD size, DWORD type,
                    LPCWSTR subkey, LPCWSTR name);
// Reads a value into a new buffer of its size (global heap). USR_READ_*;
// the registry type is not compared.
int usr_ReadValue(HANDLE printer, DDDSET* set, void** data, DWORD* size, LPCWSTR subkey,
                  LPCWSTR name);
// The interface library's form: the same, with the value's registry type in
// *type (when given).
int usr_ReadValue(HANDLE printer, DDDSET* set, void** data, DWORD* size, DWORD* type,
                  LPCWSTR subkey, LPCWSTR name);
// usr_ReadValue copied into a 980-byte record (at most 980 bytes; the rest
// zero-filled); USR_READ_ERROR also for a null record.
int usr_ReadValueInto(HANDLE printer, DDDSET* set, void* record, LPCWSTR subkey, LPCWSTR name);
// The interface library's form: at most `size` bytes into the destination.
int usr_ReadValueInto(HANDLE printer, DDDSET* set, void* destination, DWORD size, DWORD* type,
                      LPCWSTR subkey, LPCWSTR name);

// Writes the defaults into sections A and B (the default text is resource
// string 5052, or empty with noDefaultText); the header is left. 1.
int usr_InitDefaults(BOOL noDefaultText, void* record);
// A record of the current layout from device data; FALSE when an item
// cannot be read or the data file's model name is missing.
BOOL usr_FromDeviceData(HANDLE printer, DDDSET* set, void* devData, void* record);
// Writes the record's fields into device data (USR_TODEV_*).
BOOL usr_ToDeviceData(void* devData, const void* record, int mode);
// Brings a stored record of layout 1, 2 or 3 into the current layout over a
// record that holds the defaults; with `accountFlag`, records of layout 1
// and 2 get 7 in item 5178. FALSE for another layout.
BOOL usr_Upgrade(const void* stored, void* record, BOOL accountFlag);
// Loads the user's record: the registry copy, else the printer-data copy
// (section B at its defaults), else the defaults. Mode 3 skips the registry.
// The registry copy's passwords come from the secret when there is one.
BOOL usr_Load(HANDLE printer, DDDSET* set, void* record, int mode, BOOL accountFlag);
// Saves the record (USR_SAVE_*), its passwords as zeros, the caller's
// record untouched. Modes 0 and 1 put the record's passwords into the secret
// (none: the secret is deleted); mode 2 keeps the stored secret (a stored
// record of before, with passwords in the clear, has them moved into it);
// mode 3 (the shared printer-data copy) leaves the secret alone. The
// secret is written first: when that fails the stored record is left as it
// was and the result is FALSE.
BOOL usr_Save(HANDLE printer, DDDSET* set, void* record, int mode);
// Deletes the secret; TRUE also when there is none.
BOOL usr_DeleteSecret(HANDLE printer, DDDSET* set);
// Clears bytes that held a password; the writes are not left out as dead
// stores.
void usr_Wipe(void* bytes, size_t size);
// Deletes a value of the per-user key (+ subkey); TRUE also when there is
// none.
BOOL usr_DeleteValue(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name);
// Writes `size` bytes protected for the current user (CryptProtectData) as
// the value `name` under the per-user key (+ subkey).
BOOL usr_WriteProtected(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name,
                        const void* bytes, DWORD size);
// Reads such a value back into at most `room` bytes; *got is its length.
// USR_READ_MISSING without one; USR_READ_ERROR when it does not unprotect
// (altered, or another user's; traced) or is longer than `room`;
// USR_READ_FAILED when it could not be read now (memory, the key's path),
// which says nothing of the value.
int usr_ReadProtected(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, void* bytes,
                      DWORD room, DWORD* got);
// A wide-text password field of a block about to be stored: kept in the
// protected value `name` (deleted when the text is empty) and cleared in the
// block. FALSE when it cannot be protected (the field is cleared anyway).
BOOL usr_SealText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                  DWORD size);
// The field of a block read back: the protected value's text when there is
// one of the field's size; none leaves the field as read (a block stored
// before holds it in the clear); one that does not unprotect clears it.
void usr_UnsealText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                    DWORD size);
// usr_SealText, then the caller's write of the block; when either fails the
// protected value is put back as it was, so that a block and its password
// always come from one save. FALSE when the value cannot be read first.
BOOL usr_StoreSealed(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                     DWORD size, BOOL (*write)(void* context), void* context);
