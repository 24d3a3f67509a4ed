// The job settings file and the settings blobs. Every record is checked
// against the bytes that remain before its length is used: a header must
// fit whole, a length may not reach past the data, and a fax list must be
// exactly as long as its count says. A failed load hands nothing out.
//
// The file is written by the sheet and read back by the document events of
// the same user's job, so the block's box password travels in it only
// protected for that user (CryptProtectData): the block's field is zeros
// and an NDSEC01 record between the marking record and the fax list holds
// the protected field. The shared block in printer data carries the same
// record after the block, protected for the machine. Data of before,
// without that record, reads with the field as it holds it; a record that
// does not unprotect (another user's, or altered) reads as an empty
// password.
#include "ui/settings/xset.h"

#include <cstring>

#include "common/io/file.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item_catalogue.h"
#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "common/services/str.h"
#include "common/config/trc.h"
#include "vast/bytes.h"
#include "win32/crypt.h"

namespace {

constexpr WCHAR kNDevName[] = u"NDEV001";
constexpr WCHAR kOlqName[] = u"OLQINFO";
constexpr WCHAR kFaxName[] = u"DFAX001";
constexpr WCHAR kSecretRecordName[] = u"NDSEC01";
constexpr DWORD kSecretHeader = 20; // name and length
constexpr DWORD kNameBytes = 16;
constexpr WCHAR kNDevSecretName[] = u"N_DevSecret"; // the block's box password
constexpr WORD kBoxPassword = 1858;
constexpr DWORD kFaxCountOffset = 16;
constexpr DWORD kFaxFixed = 18; // name and count
constexpr DWORD kFaxText1 = 18;
constexpr DWORD kFaxText1Chars = 41;
constexpr DWORD kFaxText2 = 100;
constexpr DWORD kFaxText2Chars = 671;
// The fixed names older drivers gave a job settings file when no temporary
// name could be made. Still ours to write and delete when a job names one,
// but never made anew: a fixed name in the drive's root is one any user can
// take first, and two jobs would share it.
constexpr const char16_t* kFixedNames[] = {u"c:\\qkfot.tmp", u"c:\\qkfdp.tmp"};

void PutName(BYTE* at, LPCWSTR name) {
    std::memset(at, 0, kNameBytes);
    for (int i = 0; name[i]; ++i) {
        vast::store_le16(at + 2 * i, WORD(name[i]));
    }
}

bool NameIs(const BYTE* at, LPCWSTR name) {
    for (DWORD i = 0; i < kNameBytes / 2; ++i) {
        const WORD c = vast::load_le16(at + 2 * i);
        if (c != WORD(name[i])) {
            return false;
        }
        if (c == 0) {
            return true;
        }
    }
    return false; // no terminator in the field
}

// The bytes a fax list of n destinations takes.
DWORD FaxSize(DWORD n) {
    return XSET_FAX_HEADER + n * XSET_FAX_ENTRY;
}

// A fax list given with its size: the name, and a size that is its count's.
bool FaxListValid(const void* list, DWORD size) {
    const auto* p = static_cast<const BYTE*>(list);
    if (!p || size < kFaxFixed || !NameIs(p, kFaxName)) {
        return false;
    }
    return FaxSize(vast::load_le16(p + kFaxCountOffset)) == size;
}

struct Cursor {
    const BYTE* at;
    DWORD rest;
};

bool TakeNDev(HANDLE printer, Cursor& c, BYTE* nDev) {
    if (c.rest < XSET_NDEV_HEADER || !NameIs(c.at, kNDevName)) {
        return false;
    }
    const DWORD version = vast::load_le32(c.at + 16);
    const DWORD length = vast::load_le32(c.at + 20);
    if (version > XSET_NDEV_VERSION || length > XSET_NDEV_SIZE ||
        c.rest - XSET_NDEV_HEADER < length) {
        return false;
    }
    // An older or shorter block leaves the newer tail at its defaults.
    if ((version < XSET_NDEV_VERSION || length < XSET_NDEV_SIZE) &&
        !xset_GetDefaultNDev(printer, nDev)) {
        return false;
    }
    std::memcpy(nDev, c.at + XSET_NDEV_HEADER, length);
    vast::store_le16(nDev, XSET_NDEV_VERSION);
    c.at += XSET_NDEV_HEADER + length;
    c.rest -= XSET_NDEV_HEADER + length;
    return true;
}

bool TakeOlq(Cursor& c, void** marking, DWORD* markingSize) {
    if (c.rest < XSET_OLQ_HEADER || !NameIs(c.at, kOlqName)) {
        return false;
    }
    const DWORD length = vast::load_le32(c.at + 16);
    if (c.rest - XSET_OLQ_HEADER < length) {
        return false;
    }
    void* block = nullptr;
    if (length > 0 && marking) {
        block = GlobalAlloc(GPTR, length);
        if (!block) {
            return false;
        }
        std::memcpy(block, c.at + XSET_OLQ_HEADER, length);
    }
    if (marking) {
        *marking = block;
        *markingSize = length;
    }
    c.at += XSET_OLQ_HEADER + length;
    c.rest -= XSET_OLQ_HEADER + length;
    return true;
}

bool TakeFax(Cursor& c, void** faxList) {
    if (!FaxListValid(c.at, c.rest)) {
        return false;
    }
    void* copy = GlobalAlloc(GPTR, c.rest);
    if (!copy) {
        return false;
    }
    std::memcpy(copy, c.at, c.rest);
    *faxList = copy;
    c.at += c.rest;
    c.rest = 0;
    return true;
}

// The protected box password of a file, when its record comes next, into
// the block's field; no record leaves the field as read.
bool TakeSecret(Cursor& c, BYTE* nDev) {
    if (c.rest < kSecretHeader || !NameIs(c.at, kSecretRecordName)) {
        return true;
    }
    const DWORD length = vast::load_le32(c.at + 16);
    if (c.rest - kSecretHeader < length) {
        return false;
    }
    DWORD size = 0;
    BYTE* field = xset_BoxPassword(nDev, &size);
    DATA_BLOB in = {length, const_cast<BYTE*>(c.at + kSecretHeader)};
    DATA_BLOB out = {0, nullptr};
    if (field) {
        if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                               &out) &&
            out.cbData == size) {
            std::memcpy(field, out.pbData, size);
        } else {
            usr_Wipe(field, size);
            trc_Printf(u"xset: the stored box password does not unprotect; it is empty");
        }
    }
    if (out.pbData) {
        usr_Wipe(out.pbData, out.cbData);
        LocalFree(out.pbData);
    }
    c.at += kSecretHeader + length;
    c.rest -= kSecretHeader + length;
    return true;
}

void FreeOut(void** block) {
    if (block && *block) {
        GlobalFree(*block);
        *block = nullptr;
    }
}

// NDEV001 header and block (+ the protected password's record) (+ fax
// list) in one new buffer.
BYTE* BuildNDevRecord(const void* nDev, DWORD length, const DATA_BLOB* secret,
                      const void* faxList, DWORD faxSize, DWORD* size) {
    const DWORD secretSize = secret && secret->pbData ? kSecretHeader + secret->cbData : 0;
    *size = XSET_NDEV_HEADER + length + secretSize + (faxList ? faxSize : 0);
    auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, *size));
    if (!buffer) {
        return nullptr;
    }
    PutName(buffer, kNDevName);
    vast::store_le32(buffer + 16, XSET_NDEV_VERSION);
    vast::store_le32(buffer + 20, length);
    std::memcpy(buffer + XSET_NDEV_HEADER, nDev, length);
    BYTE* at = buffer + XSET_NDEV_HEADER + length;
    if (secretSize) {
        PutName(at, kSecretRecordName);
        vast::store_le32(at + 16, secret->cbData);
        std::memcpy(at + kSecretHeader, secret->pbData, secret->cbData);
        at += secretSize;
    }
    if (faxList) {
        std::memcpy(at, faxList, faxSize);
    }
    return buffer;
}

BYTE* BuildOlqRecord(const void* marking, DWORD markingSize, DWORD* size) {
    const DWORD length = marking ? markingSize : 0;
    *size = XSET_OLQ_HEADER + length;
    auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, *size));
    if (!buffer) {
        return nullptr;
    }
    PutName(buffer, kOlqName);
    vast::store_le32(buffer + 16, length);
    if (length) {
        std::memcpy(buffer + XSET_OLQ_HEADER, marking, length);
    }
    return buffer;
}

int SaveBlob(HANDLE printer, DDDSET* set, int target, const void* blob, DWORD size,
             LPCWSTR name, LPCWSTR sizeName) {
    if (target == XSET_TARGET_PRINTER) {
        return prn_SetChunkedBlob(printer, blob, size, name, sizeName) ? 1 : 0;
    }
    if (target == XSET_TARGET_USER) {
        return usr_WriteBlob(printer, set, blob, size, name, sizeName);
    }
    return 0;
}

int LoadBlob(HANDLE printer, DDDSET* set, int target, void** blob, DWORD* size, LPCWSTR name,
             LPCWSTR sizeName) {
    if (target == XSET_TARGET_PRINTER) {
        return prn_GetChunkedBlob(printer, blob, size, name, sizeName) ? 1 : 0;
    }
    if (target == XSET_TARGET_USER) {
        return usr_ReadBlob(printer, set, blob, size, name, sizeName);
    }
    return 0;
}

// A new empty file of our temporary names in the folder of `path`.
bool SiblingTempName(LPCWSTR path, LPWSTR temp) {
    WCHAR folder[MAX_PATH] = {};
    str_CopyN(folder, path, MAX_PATH);
    int cut = -1;
    for (int i = 0; folder[i]; ++i) {
        if (folder[i] == u'\\' || folder[i] == u'/') {
            cut = i;
        }
    }
    if (cut < 0) {
        return false;
    }
    // "c:\name" keeps its root's separator.
    folder[cut > 0 && folder[cut - 1] == u':' ? cut + 1 : cut] = 0;
    return GetTempFileNameW(folder, XSET_TEMP_PREFIX, 0, temp) != 0;
}

bool WriteAll(HANDLE file, const void* bytes, DWORD n) {
    DWORD written = 0;
    return n == 0 || (file_Write(file, bytes, n, &written) && written == n);
}

} // namespace

BOOL xset_IsOwnFile(LPCWSTR path) {
    if (!path) {
        return FALSE;
    }
    for (LPCWSTR fixed : kFixedNames) {
        if (lstrcmpiW(path, fixed) == 0) {
            return TRUE;
        }
    }
    return tmp_IsTempName(path, XSET_TEMP_PREFIX);
}

BOOL xset_MakeTempFileName(LPWSTR path, int /*kind*/) {
    return path != nullptr && file_MakeTempName(path, XSET_TEMP_PREFIX);
}

int xset_GetDefaultNDev(HANDLE printer, void* nDev) {
    if (!nDev) {
        return 0;
    }
    auto* devmode = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    if (!devmode) {
        return 0;
    }
    int result = 0;
    if (DDDSET* set = ddd_Open(printer)) {
        if (ddd_FillDefaults(set, devmode, nullptr, u"DummyName")) {
            std::memcpy(nDev, devmode + DRVDEVMODE_SIZE, XSET_NDEV_SIZE);
            result = 1;
        }
        ddd_Close(set);
    }
    GlobalFree(devmode);
    return result;
}

int xset_WriteFile(LPCWSTR path, const void* faxList, WORD faxSize, const void* nDev,
                   DWORD nDevLength, const void* marking, DWORD markingSize) {
    if (!path || !nDev || nDevLength > XSET_NDEV_SIZE || !xset_IsOwnFile(path) ||
        (faxList && !FaxListValid(faxList, faxSize))) {
        return 0;
    }
    // The record is written to a new file beside the target, which takes
    // its place only when complete: a failed write leaves the job's old
    // settings whole. The new file has a name of our own, so one a crash
    // leaves behind goes with the clean-up of old temporary files.
    // The file named must be there: one of our names is written, never made.
    WCHAR temp[MAX_PATH] = {};
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES || !SiblingTempName(path, temp)) {
        return 0;
    }
    HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(temp);
        return 0;
    }
    BYTE header[XSET_NDEV_HEADER] = {};
    PutName(header, kNDevName);
    vast::store_le32(header + 16, XSET_NDEV_VERSION);
    vast::store_le32(header + 20, nDevLength);
    BYTE olq[XSET_OLQ_HEADER] = {};
    const DWORD olqLength = marking ? markingSize : 0;
    PutName(olq, kOlqName);
    vast::store_le32(olq + 16, olqLength);
    // The block with its box password as zeros; the password protected.
    BYTE block[XSET_NDEV_SIZE] = {};
    std::memcpy(block, nDev, nDevLength);
    DWORD fieldSize = 0;
    BYTE* field = xset_BoxPassword(block, &fieldSize);
    DATA_BLOB sealed = {0, nullptr};
    bool ok = true;
    if (field && DWORD(field - block) + fieldSize <= nDevLength && (field[0] || field[1])) {
        DATA_BLOB in = {fieldSize, field};
        ok = CryptProtectData(&in, kSecretRecordName, nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &sealed) != FALSE;
        usr_Wipe(field, fieldSize);
    }
    BYTE secret[kSecretHeader] = {};
    PutName(secret, kSecretRecordName);
    vast::store_le32(secret + 16, sealed.cbData);
    ok = ok && WriteAll(file, header, sizeof header) && WriteAll(file, block, nDevLength) &&
         WriteAll(file, olq, sizeof olq) && WriteAll(file, marking, olqLength) &&
         (!sealed.pbData ||
          (WriteAll(file, secret, sizeof secret) && WriteAll(file, sealed.pbData, sealed.cbData))) &&
         (!faxList || WriteAll(file, faxList, faxSize));
    usr_Wipe(block, sizeof block);
    if (sealed.pbData) {
        LocalFree(sealed.pbData);
    }
    const bool closed = CloseHandle(file) != FALSE;
    if (!ok || !closed || !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temp);
        return 0;
    }
    return 1;
}

int xset_ReadFile(HANDLE printer, LPCWSTR path, void** faxList, void* nDev, void** marking,
                  DWORD* markingSize) {
    if (faxList) {
        *faxList = nullptr;
    }
    if (marking) {
        *marking = nullptr;
    }
    if (markingSize) {
        *markingSize = 0;
    }
    if (!path || !nDev || (marking && !markingSize)) {
        return 0;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    BYTE* bytes = nullptr;
    DWORD read = 0;
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= XSET_MAX_FILE_SIZE &&
              (bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, size ? size : 1))) != nullptr &&
              (size == 0 || (ReadFile(file, bytes, size, &read, nullptr) && read == size));
    CloseHandle(file);
    void* olqBlock = nullptr;
    DWORD olqSize = 0;
    if (ok) {
        Cursor c{bytes, size};
        ok = TakeNDev(printer, c, static_cast<BYTE*>(nDev)) && TakeOlq(c, &olqBlock, &olqSize) &&
             TakeSecret(c, static_cast<BYTE*>(nDev)) &&
             (!faxList || c.rest == 0 || TakeFax(c, faxList));
    }
    if (bytes) {
        GlobalFree(bytes);
    }
    if (!ok) {
        FreeOut(&olqBlock);
        FreeOut(faxList);
        return 0;
    }
    if (marking) {
        *marking = olqBlock;
        *markingSize = olqSize;
    } else {
        FreeOut(&olqBlock);
    }
    return 1;
}

BYTE* xset_BoxPassword(BYTE* nDev, DWORD* size) {
    const ITEMDEF* def = item_FindDef(kBoxPassword);
    if (!nDev || !size || !def || def->buffer != ITEMBUF_EXTENSION || def->size < 2 ||
        DWORD(def->offset) + def->size > XSET_NDEV_SIZE) {
        return nullptr;
    }
    *size = def->size;
    return nDev + def->offset;
}

namespace {

struct NDevSave {
    HANDLE printer;
    DDDSET* set;
    int target;
    const BYTE* block;
    const void* faxList;
    WORD faxSize;
    const DATA_BLOB* secret;
};

BOOL WriteNDev(void* context) {
    const auto* save = static_cast<const NDevSave*>(context);
    DWORD size = 0;
    BYTE* record = BuildNDevRecord(save->block, XSET_NDEV_SIZE, save->secret, save->faxList,
                                   save->faxSize, &size);
    if (!record) {
        return FALSE;
    }
    const int result =
        SaveBlob(save->printer, save->set, save->target, record, size, u"N_Dev", u"N_DevSize");
    usr_Wipe(record, size);
    GlobalFree(record);
    return result ? TRUE : FALSE;
}

} // namespace

int xset_SaveNDev(HANDLE printer, DDDSET* set, int target, const void* nDev, const void* faxList,
                  WORD faxSize) {
    if (!nDev || (faxList && !FaxListValid(faxList, faxSize))) {
        return 0;
    }
    BYTE block[XSET_NDEV_SIZE];
    std::memcpy(block, nDev, XSET_NDEV_SIZE);
    NDevSave save = {printer, set, target, block, faxList, faxSize, nullptr};
    DWORD fieldSize = 0;
    BYTE* password = xset_BoxPassword(block, &fieldSize);
    // In the user's key the block's box password is kept protected for the
    // user. The shared block in printer data is read by every user of the
    // printer: its password is protected for the machine (any user of it
    // unprotects it) in a record of the same blob, so that the block and
    // its password are always of one save.
    BOOL saved = FALSE;
    if (target == XSET_TARGET_USER && password) {
        saved = usr_StoreSealed(printer, set, nullptr, kNDevSecretName, password, fieldSize,
                                WriteNDev, &save);
    } else if (target == XSET_TARGET_PRINTER && password && (password[0] || password[1])) {
        DATA_BLOB in = {fieldSize, password};
        DATA_BLOB sealed = {0, nullptr};
        const BOOL protectedOk =
            CryptProtectData(&in, kSecretRecordName, nullptr, nullptr, nullptr,
                             CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &sealed);
        usr_Wipe(password, fieldSize);
        save.secret = &sealed;
        saved = protectedOk && WriteNDev(&save);
        if (sealed.pbData) {
            LocalFree(sealed.pbData);
        }
    } else {
        saved = WriteNDev(&save);
    }
    usr_Wipe(block, sizeof block);
    return saved ? 1 : 0;
}

int xset_LoadNDev(HANDLE printer, DDDSET* set, int target, void* nDev, void** faxList) {
    if (faxList) {
        *faxList = nullptr;
    }
    void* blob = nullptr;
    DWORD size = 0;
    if (!nDev || !LoadBlob(printer, set, target, &blob, &size, u"N_Dev", u"N_DevSize")) {
        return 0;
    }
    Cursor c{static_cast<const BYTE*>(blob), size};
    const bool ok = TakeNDev(printer, c, static_cast<BYTE*>(nDev)) &&
                    TakeSecret(c, static_cast<BYTE*>(nDev)) &&
                    (!faxList || c.rest == 0 || TakeFax(c, faxList));
    GlobalFree(blob);
    if (!ok) {
        FreeOut(faxList);
    } else if (target == XSET_TARGET_USER) {
        DWORD fieldSize = 0;
        if (BYTE* password = xset_BoxPassword(static_cast<BYTE*>(nDev), &fieldSize)) {
            usr_UnsealText(printer, set, nullptr, kNDevSecretName, password, fieldSize);
        }
    }
    return ok ? 1 : 0;
}

int xset_SaveOlqInfo(HANDLE printer, DDDSET* set, int target, const void* marking,
                     DWORD markingSize) {
    if (marking && markingSize == 0) {
        return 0;
    }
    DWORD size = 0;
    BYTE* record = BuildOlqRecord(marking, markingSize, &size);
    if (!record) {
        return 0;
    }
    const int result = SaveBlob(printer, set, target, record, size, u"OLQInfo", u"OLQInfoSize");
    GlobalFree(record);
    return result;
}

int xset_LoadOlqInfo(HANDLE printer, DDDSET* set, int target, void** marking,
                     DWORD* markingSize) {
    if (!marking) {
        return 1;
    }
    *marking = nullptr;
    if (!markingSize) {
        return 0;
    }
    *markingSize = 0;
    void* blob = nullptr;
    DWORD size = 0;
    if (!LoadBlob(printer, set, target, &blob, &size, u"OLQInfo", u"OLQInfoSize")) {
        return 0;
    }
    Cursor c{static_cast<const BYTE*>(blob), size};
    const bool ok = TakeOlq(c, marking, markingSize);
    GlobalFree(blob);
    return ok ? 1 : 0;
}

int xset_Save(HANDLE printer, DDDSET* set, LPCWSTR path, int target, const void* faxList,
              WORD faxSize, const void* nDev, const void* marking, DWORD markingSize) {
    if (!nDev || (marking && markingSize == 0) || (faxList && faxSize == 0)) {
        return 0;
    }
    if (!marking) {
        markingSize = 0;
    }
    if (path) {
        return xset_WriteFile(path, faxList, faxSize, nDev, XSET_NDEV_SIZE, marking, markingSize);
    }
    if (!printer) {
        return 0;
    }
    return xset_SaveNDev(printer, set, target, nDev, faxList, faxSize) &&
                   xset_SaveOlqInfo(printer, set, target, marking, markingSize)
               ? 1
               : 0;
}

BOOL xset_LoadStored(HANDLE printer, DDDSET* set, void* nDev, XSETSTORED* stored) {
    if (!stored) {
        return FALSE;
    }
    *stored = XSETSTORED{};
    if (!nDev) {
        return FALSE;
    }
    bool have = xset_LoadNDev(printer, set, XSET_TARGET_PRINTER, nDev, &stored->faxList) != 0;
    if (!have) {
        have = xset_GetDefaultNDev(printer, nDev) != 0;
    }
    if (!xset_LoadOlqInfo(printer, set, XSET_TARGET_PRINTER, &stored->marking,
                          &stored->markingSize)) {
        stored->marking = nullptr;
        stored->markingSize = 0;
    }
    if (stored->faxList) {
        const DWORD size = FaxSize(vast::load_le16(static_cast<const BYTE*>(stored->faxList) +
                                                   kFaxCountOffset));
        stored->faxSize = size <= 0xFFFF ? WORD(size) : 0;
    }
    if (!have) {
        xset_FreeStored(stored);
    }
    return have ? TRUE : FALSE;
}

BOOL xset_SaveStored(HANDLE printer, DDDSET* set, const void* nDev, const XSETSTORED* stored) {
    if (!stored || (stored->faxList && !stored->faxSize)) {
        return FALSE;
    }
    return xset_Save(printer, set, nullptr, XSET_TARGET_PRINTER, stored->faxList, stored->faxSize,
                     nDev, stored->markingSize ? stored->marking : nullptr, stored->markingSize)
               ? TRUE
               : FALSE;
}

void xset_FreeStored(XSETSTORED* stored) {
    if (!stored) {
        return;
    }
    GlobalFree(stored->faxList);
    GlobalFree(stored->marking);
    *stored = XSETSTORED{};
}

int xset_Load(HANDLE printer, DDDSET* set, LPCWSTR path, int target, void** faxList, void* nDev,
              void** marking, DWORD* markingSize) {
    if (!nDev || (marking && !markingSize)) {
        return 0;
    }
    if (path) {
        return xset_ReadFile(printer, path, faxList, nDev, marking, markingSize);
    }
    if (faxList) {
        *faxList = nullptr;
    }
    if (marking) {
        *marking = nullptr;
        *markingSize = 0;
    }
    if (!printer) {
        return 0;
    }
    if (xset_LoadNDev(printer, set, target, nDev, faxList) &&
        xset_LoadOlqInfo(printer, set, target, marking, markingSize)) {
        return 1;
    }
    FreeOut(faxList);
    FreeOut(marking);
    if (markingSize) {
        *markingSize = 0;
    }
    return 0;
}

BOOL fax_PackSendList(void* record, WORD count, const XSETFAXSTATE* fax) {
    if (!record || !fax) {
        return FALSE;
    }
    auto* out = static_cast<BYTE*>(record);
    std::memset(out, 0, FaxSize(count));
    PutName(out, kFaxName);
    vast::store_le16(out + kFaxCountOffset, count);
    for (DWORD i = 0; i < kFaxText1Chars - 1 && fax->text1[i]; ++i) {
        vast::store_le16(out + kFaxText1 + 2 * i, WORD(fax->text1[i]));
    }
    for (DWORD i = 0; i < kFaxText2Chars - 1 && fax->text2[i]; ++i) {
        vast::store_le16(out + kFaxText2 + 2 * i, WORD(fax->text2[i]));
    }
    if (count == 0) {
        return TRUE;
    }
    auto** entries = static_cast<void**>(GlobalAlloc(GPTR, count * sizeof(void*)));
    if (!entries) {
        return FALSE;
    }
    DWORD found = 0;
    void* data = nullptr;
    UILISTNODE* next = nullptr;
    for (BOOL more = ui_ListFirst(fax->destinations, &data, &next); more && found < count;
         more = ui_ListNext(&next, &data)) {
        entries[found++] = data;
    }
    const bool ok = found == count;
    for (DWORD i = 0; ok && i < count; ++i) {
        const void* entry = entries[count - 1 - i];
        if (entry) {
            std::memcpy(out + XSET_FAX_HEADER + i * XSET_FAX_ENTRY, entry, XSET_FAX_ENTRY);
        }
    }
    GlobalFree(entries);
    return ok ? TRUE : FALSE;
}

BOOL fax_GetListHeader(const void* record, void* header) {
    const auto* in = static_cast<const BYTE*>(record);
    if (!in || !header || !NameIs(in, kFaxName)) {
        return FALSE;
    }
    std::memcpy(header, in, XSET_FAX_HEADER);
    return TRUE;
}

BOOL fax_GetListEntry(const void* record, DWORD n, void* entry) {
    const auto* in = static_cast<const BYTE*>(record);
    if (!in || !entry || !NameIs(in, kFaxName) || n >= vast::load_le16(in + kFaxCountOffset)) {
        return FALSE;
    }
    std::memcpy(entry, in + XSET_FAX_HEADER + n * XSET_FAX_ENTRY, XSET_FAX_ENTRY);
    return TRUE;
}

BOOL fax_UnpackSendList(XSETFAXSTATE* fax, const void* record) {
    BYTE header[XSET_FAX_HEADER];
    if (!fax || !fax_GetListHeader(record, header)) {
        return FALSE;
    }
    for (DWORD i = 0; i < kFaxText1Chars; ++i) {
        fax->text1[i] =
            i + 1 < kFaxText1Chars ? WCHAR(vast::load_le16(header + kFaxText1 + 2 * i)) : 0;
    }
    for (DWORD i = 0; i < kFaxText2Chars; ++i) {
        fax->text2[i] =
            i + 1 < kFaxText2Chars ? WCHAR(vast::load_le16(header + kFaxText2 + 2 * i)) : 0;
    }
    if (!fax->destinations && !(fax->destinations = ui_ListCreate())) {
        return FALSE;
    }
    const WORD count = vast::load_le16(header + kFaxCountOffset);
    for (WORD i = 0; i < count; ++i) {
        void* entry = GlobalAlloc(GPTR, XSET_FAX_ENTRY);
        if (!entry) {
            return FALSE;
        }
        if (!fax_GetListEntry(record, i, entry) || !ui_ListPush(fax->destinations, i, 0, entry)) {
            GlobalFree(entry);
            return FALSE;
        }
    }
    return TRUE;
}

int xset_SaveWithFaxList(HANDLE printer, DDDSET* set, LPCWSTR path, int target,
                         const XSETFAXSTATE* fax, const void* nDev, const void* marking,
                         DWORD markingSize) {
    if ((!printer && !path) || !nDev) {
        return 0;
    }
    if (!fax) {
        return xset_Save(printer, set, path, target, nullptr, 0, nDev, marking, markingSize);
    }
    const int n = list_Count(fax->destinations);
    if (n < 0 || n > XSET_FAX_MAX_ENTRIES) {
        return 0; // no list, or one whose size does not fit 16 bits
    }
    const DWORD size = FaxSize(DWORD(n));
    void* record = GlobalAlloc(GPTR, size);
    if (!record) {
        return 0;
    }
    int result = 0;
    if (fax_PackSendList(record, WORD(n), fax)) {
        result = xset_Save(printer, set, path, target, record, WORD(size), nDev, marking,
                           markingSize);
    }
    GlobalFree(record);
    return result;
}

int xset_LoadWithFaxList(HANDLE printer, DDDSET* set, LPCWSTR path, int target,
                         XSETFAXSTATE* fax, void* nDev, void** marking, DWORD* markingSize) {
    void* list = nullptr;
    if (!xset_Load(printer, set, path, target, fax ? &list : nullptr, nDev, marking,
                   markingSize)) {
        return 0;
    }
    if (!list) {
        return 1;
    }
    const BOOL unpacked = fax_UnpackSendList(fax, list);
    GlobalFree(list);
    return unpacked ? 1 : 0;
}

int usr_WriteBlob(HANDLE printer, DDDSET* set, const void* blob, DWORD size, LPCWSTR valueName,
                  LPCWSTR sizeName) {
    if (!blob || !valueName || !sizeName) {
        return 0;
    }
    // The reader takes the blob only when its size matches the size value:
    // when the blob cannot be written after a new size was, the old size
    // goes back, so the old blob stays readable.
    DWORD oldSize = 0;
    const bool hadSize = usr_ReadValueInto(printer, set, &oldSize, sizeof oldSize, nullptr,
                                           nullptr, sizeName) == USR_READ_OK;
    if (!usr_WriteValue(printer, set, &size, sizeof size, REG_DWORD, nullptr, sizeName)) {
        return 0;
    }
    if (!usr_WriteValue(printer, set, blob, size, REG_BINARY, nullptr, valueName)) {
        if (hadSize && oldSize != size) {
            usr_WriteValue(printer, set, &oldSize, sizeof oldSize, REG_DWORD, nullptr, sizeName);
        }
        return 0;
    }
    return 1;
}

int usr_ReadBlob(HANDLE printer, DDDSET* set, void** blob, DWORD* size, LPCWSTR valueName,
                 LPCWSTR sizeName) {
    if (!blob || !size || !valueName || !sizeName) {
        return 0;
    }
    *blob = nullptr;
    *size = 0;
    DWORD stored = 0;
    if (usr_ReadValueInto(printer, set, &stored, sizeof stored, nullptr, nullptr, sizeName) !=
        USR_READ_OK) {
        return 0;
    }
    void* data = nullptr;
    DWORD got = 0;
    if (usr_ReadValue(printer, set, &data, &got, nullptr, valueName) != USR_READ_OK) {
        return 0;
    }
    if (got != stored) {
        GlobalFree(data); // a size value and a blob of two different writes
        return 0;
    }
    *blob = data;
    *size = got;
    return 1;
}
