// Per-user settings: the USERSETTINGINFO record, its per-user registry key
// and its exchange with the device data.
#include <cstring>
#include <initializer_list>

#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "vast/bytes.h"
#include "win32/crypt.h"

namespace {

// Both values live under the same per-user key. This one holds the record, which usr_Save stores
// with zeroed password fields; the one below holds those fields, concatenated and protected.
constexpr WCHAR kValueName[] = USR_VALUE_NAME;
constexpr WCHAR kSecretName[] = USR_SECRET_NAME;
// The record's password fields, in their order in the secret: the two
// sign-in passwords first (the oldest secrets hold only those), then the
// job password (plain and Base64) and the account code's Base64 form (the
// secrets of before end there), then the plain account code.
struct SecretField {
    // Byte position from the start of the record, and byte length, of one field. The position
    // inside the secret is not kept: it is the sum of the sizes of the entries before it.
    WORD offset;
    WORD size;
};
// The order is a storage format. An older secret is a prefix of the present one, so a new field
// may only be appended; moving or resizing an entry would make ReadSecret put stored bytes into
// the wrong fields.
constexpr SecretField kSecretFields[] = {
    {USR_PASSWORD_OFFSET, USR_PASSWORD_SIZE}, {USR_PASSWORD2_OFFSET, USR_PASSWORD_SIZE},
    {USR_JOB_PASSWORD_OFFSET, USR_JOB_PASSWORD_SIZE},
    {USR_JOB_PASSWORD_B64_OFFSET, USR_PASSWORD_SIZE}, {USR_CODE_B64_OFFSET, USR_PASSWORD_SIZE},
    {USR_CODE_OFFSET, USR_CODE_SIZE}};
// These sums are the lengths of the two older secrets and the current one. ReadSecret tells the
// generations apart by length alone, so the three must stay different from each other.
constexpr DWORD kOldSecretSize = 2 * USR_PASSWORD_SIZE;
constexpr DWORD kSecretSizeWithoutCode =
    kOldSecretSize + USR_JOB_PASSWORD_SIZE + 2 * USR_PASSWORD_SIZE;
constexpr DWORD kSecretSize = kSecretSizeWithoutCode + USR_CODE_SIZE;
constexpr DWORD kNoDefaultTextCapability = 0x2000000;

// clang-format off
constexpr USRFIELD kHeader[] = {
    {8203, 3, 2, 2}, {8204, 3, 4, 2}, {5137, 3, 6, 2},
};
// Entries are {FuncID, type, offset, size}. Type 1 is a 4-byte number, 3 a 2-byte number, 6 UTF-16
// text and 8 a single byte. The fields here run without gaps from 74 to 428, where the size word
// of section B stands.
constexpr USRFIELD kSectionA[] = {
    {5129, 6,  74,  50}, {5130, 6, 124,  10}, {5146, 3, 134,   2}, {5147, 6, 136, 258},
    {5159, 6, 394,  34},
};
// A one-byte field is followed by padding: 5165 takes only byte 624 and the next number starts at
// 628, while 5183 at 892 is followed by a text at 894. The last field ends at 944 + 34 = 978.
constexpr USRFIELD kSectionB[] = {
    {5150, 6, 432,  66}, {5148, 6, 498,  26}, {5161, 6, 524,  34}, {5167, 6, 558,  66},
    {5165, 8, 624,   1}, {5169, 1, 628,   4}, {5171, 1, 632,   4}, {5173, 1, 636,   4},
    {5178, 3, 640,   2}, {5174, 6, 642,  66}, {5175, 6, 708,  34}, {5176, 6, 742,  66},
    {5180, 6, 808,  50}, {5182, 6, 858,  34}, {5183, 8, 892,   1}, {5184, 6, 894,  50},
    {5185, 6, 944,  34},
};
// Layout 1 records (484 bytes): {FuncID, offset there, size}.
constexpr USRFIELD kLayout1[] = {
    {5150, 6,  72,  66}, {5148, 6, 138,  26}, {5129, 6, 164,  50}, {5130, 6, 214,  10},
    {5146, 3, 224,   2}, {5147, 6, 226, 258},
};
// clang-format on
constexpr DWORD kLayout2Bytes = 556;
constexpr WORD kAccountField = 640; // item 5178
constexpr WORD kAccountFromOldLayout = 7;

template <size_t N> constexpr DWORD CountOf(const USRFIELD (&)[N]) {
    return N;
}

// Looks in sections A and B but not in the header. usr_Upgrade uses the result without a null
// test, which holds because all six ids of kLayout1 are in these two tables, with equal sizes; an
// id added there must be added here too.
const USRFIELD* FieldOf(WORD funcId) {
    for (const USRFIELD& f : kSectionA) {
        if (f.funcId == funcId) {
            return &f;
        }
    }
    for (const USRFIELD& f : kSectionB) {
        if (f.funcId == funcId) {
            return &f;
        }
    }
    return nullptr;
}

// Copies a text into a field of `bytes` bytes, terminated, the rest zeroed.
void PutText(BYTE* field, LPCWSTR text, DWORD bytes) {
    // Clearing first gives both the terminator and the zero tail, and makes a null text an empty
    // field.
    std::memset(field, 0, bytes);
    DWORD chars = bytes / sizeof(WCHAR);
    // The last character is kept for the terminator: a 10-byte field has 5 characters, so at most
    // 4 of the text are taken and a longer text is cut.
    for (DWORD i = 0; text && i + 1 < chars && text[i]; ++i) {
        vast::store_le16(field + i * sizeof(WCHAR), text[i]);
    }
}

void PutNumber(BYTE* field, WORD type, ULONG_PTR value) {
    switch (type) {
    case 1:
        vast::store_le32(field, static_cast<DWORD>(value));
        break;
    case 3:
        vast::store_le16(field, static_cast<WORD>(value));
        break;
    // Type 8 ends here and writes a single byte; a larger value loses its upper bits.
    default:
        field[0] = static_cast<BYTE>(value);
        break;
    }
}

// Writes the defaults of one list of fields; the whole section is zeroed
// first.
void InitSection(BYTE* record, int list, LPCWSTR defaultText) {
    // A list other than USR_FIELDS_A is cleared as section B, so callers must pass one of the two
    // section lists and not the header.
    DWORD count = 0;
    const USRFIELD* fields = usr_GetFields(list, &count);
    if (list == USR_FIELDS_A) {
        std::memset(record + USR_SECTION_A_OFFSET, 0, USR_SECTION_A_SIZE);
    } else {
        std::memset(record + USR_SECTION_B_OFFSET, 0, USR_SECTION_B_SIZE);
    }
    for (DWORD i = 0; i < count; ++i) {
        const USRFIELD& f = fields[i];
        BYTE* at = record + f.offset;
        switch (f.funcId) {
        case 5150:
        case 5174:
            PutText(at, defaultText, f.size);
            break;
        case 5169:
        case 5171:
        case 5173:
            PutNumber(at, f.type, 1);
            break;
        default:
            break; // empty texts and zeros
        }
    }
}

// The default text of the user's texts: resource string 5052.
void DefaultText(BOOL noDefaultText, WCHAR text[USR_DEFAULT_TEXT_CHARS]) {
    // Zeroed up front so that the text is a valid empty string when no default is wanted, the
    // resource module is absent or the string cannot be loaded.
    std::memset(text, 0, USR_DEFAULT_TEXT_CHARS * sizeof(WCHAR));
    if (noDefaultText) {
        return;
    }
    if (HMODULE res = res_GetModule()) {
        LoadStringW(res, IDS_USR_DEFAULT_TEXT, text, USR_DEFAULT_TEXT_CHARS);
    }
}

// The per-user key path: 0, USR_READ_MISSING without a printer id, or
// USR_READ_ERROR without a base path or when the id's read was refused (the
// key may exist: it is not missing).
int KeyPath(HANDLE printer, DDDSET* set, LPWSTR path, LPCWSTR subkey, BOOL create) {
    if (!set || !path) {
        return USR_READ_ERROR;
    }
    BYTE id[PRNID_SIZE] = {};
    // The error code must be read straight after the failed id call, before another system call
    // can replace it. With create set, a failure is an error whatever the code, so a writer never
    // gets USR_READ_MISSING.
    if (!(create ? prnid_Obtain(printer, id) : prnid_Get(printer, id))) {
        return create || GetLastError() != ERROR_FILE_NOT_FOUND ? USR_READ_ERROR : USR_READ_MISSING;
    }
    LPWSTR base = nullptr;
    if (ddd_GetRegistryBase(set->main, 1, &base) != DDD_OK || !base) {
        return USR_READ_ERROR;
    }
    BOOL built = usr_BuildKeyPath(path, base, id, subkey);
    // The base string belongs to this function once it is returned, so it is freed before the
    // result of the build is looked at.
    GlobalFree(base);
    return built ? 0 : USR_READ_ERROR;
}

bool IsRegistryOk(LSTATUS s) {
    return s == ERROR_SUCCESS;
}

bool HasPasswords(const BYTE* record) {
    for (const SecretField& f : kSecretFields) {
        // A text counts as empty when its first UTF-16 character is zero, so both bytes are
        // tested: "A" is stored as 41 00 in hexadecimal, and other characters can have a zero low
        // byte.
        if (record[f.offset] || record[f.offset + 1]) {
            return true;
        }
    }
    return false;
}

void ClearPasswords(BYTE* record) {
    for (const SecretField& f : kSecretFields) {
        usr_Wipe(record + f.offset, f.size);
    }
}

// Protects the record's password fields into the secret value; with no
// password at all the secret is deleted instead.
BOOL WriteSecret(HANDLE printer, DDDSET* set, const BYTE* record) {
    if (!HasPasswords(record)) {
        return usr_DeleteSecret(printer, set);
    }
    // Holds the passwords in the clear, back to back in table order. The sizes add up to
    // kSecretSize, so the buffer is filled completely, and it is wiped whether or not the write
    // succeeds.
    BYTE clear[kSecretSize];
    DWORD at = 0;
    for (const SecretField& f : kSecretFields) {
        std::memcpy(clear + at, record + f.offset, f.size);
        at += f.size;
    }
    BOOL written = usr_WriteProtected(printer, set, nullptr, kSecretName, clear, kSecretSize);
    usr_Wipe(clear, sizeof clear);
    return written;
}

// Puts the secret's passwords into the record. No secret leaves the record
// as it is (a record of before holds them in the clear); a secret that does
// not unprotect or has the wrong size leaves them empty. FALSE when the
// secret could not be read now (memory): empty passwords in its place would
// be stored over the user's by the next save.
bool ReadSecret(HANDLE printer, DDDSET* set, BYTE* record) {
    BYTE clear[kSecretSize];
    DWORD got = 0;
    const int r = usr_ReadProtected(printer, set, nullptr, kSecretName, clear, kSecretSize, &got);
    // usr_ReadProtected copies into the buffer only when it returns USR_READ_OK, so this return
    // and the next have no clear text to wipe.
    if (r == USR_READ_MISSING) {
        return true;
    }
    if (r == USR_READ_FAILED) {
        return false;
    }
    // A read that failed for a passing reason has already left above. What remains is a value that
    // is there but unusable: it does not unprotect, is larger than the buffer, or has none of the
    // three known lengths.
    if (r != USR_READ_OK ||
        (got != kSecretSize && got != kSecretSizeWithoutCode && got != kOldSecretSize)) {
        ClearPasswords(record);
        trc_Printf(u"usr_Load: the stored passwords cannot be read (%u bytes); they are empty",
                   unsigned(got));
    } else {
        // A secret of before holds fewer fields; the record stored beside
        // it keeps the others as it had them.
        DWORD at = 0;
        for (const SecretField& f : kSecretFields) {
            // With a secret of kOldSecretSize bytes the two sign-in passwords use it up, the third
            // field no longer fits and the loop ends, so the job password and code fields are not
            // touched.
            if (at + f.size > got) {
                break;
            }
            BYTE* field = record + f.offset;
            std::memcpy(field, clear + at, f.size);
            field[f.size - 2] = 0; // terminated whatever was sealed
            field[f.size - 1] = 0;
            at += f.size;
        }
    }
    usr_Wipe(clear, sizeof clear);
    return true;
}

} // namespace

// The tables are static and must not be freed. An unknown list gives null and a count of 0, so a
// loop over the count does nothing.
const USRFIELD* usr_GetFields(int list, DWORD* count) {
    const USRFIELD* fields = nullptr;
    DWORD n = 0;
    switch (list) {
    case USR_FIELDS_HEADER:
        fields = kHeader;
        n = CountOf(kHeader);
        break;
    case USR_FIELDS_A:
        fields = kSectionA;
        n = CountOf(kSectionA);
        break;
    case USR_FIELDS_B:
        fields = kSectionB;
        n = CountOf(kSectionB);
        break;
    default:
        break;
    }
    if (count) {
        *count = n;
    }
    return fields;
}

// The result is the base, 32 hexadecimal digits and, if a subkey is given, a backslash and the
// subkey. No separator is put between base and digits, so the base must end with one if it is
// needed.
BOOL usr_BuildKeyPath(LPWSTR path, LPCWSTR base, const BYTE id[16], LPCWSTR subkey) {
    if (!path || !base || !id) {
        return FALSE;
    }
    static const char16_t kHex[] = u"0123456789ABCDEF";
    WCHAR digits[33] = {};
    for (int i = 0; i < 16; ++i) {
        // The high half of each byte comes first: 0x3A becomes "3A". The 33rd element stays zero
        // and ends the string.
        digits[2 * i] = kHex[id[i] >> 4];
        digits[2 * i + 1] = kHex[id[i] & 0xF];
    }
    int b = str_WLenMax(base, USR_KEY_CHARS);
    int s = subkey ? str_WLenMax(subkey, USR_KEY_CHARS) + 1 : 0;
    // The extra 1 in the subkey length is its backslash, and >= leaves room for the terminator. A
    // base of 20 and a subkey of 5 characters give 20 + 32 + 6 = 58, which needs a buffer of at
    // least 59.
    if (b + 32 + s >= USR_KEY_CHARS) {
        path[0] = 0;
        return FALSE;
    }
    str_CopyN(path, base, USR_KEY_CHARS);
    str_CopyN(path + b, digits, USR_KEY_CHARS - b);
    if (subkey) {
        // The separator takes the place right behind the digits, at b + 32, so the subkey starts
        // at b + 33.
        path[b + 32] = u'\\';
        str_CopyN(path + b + 33, subkey, USR_KEY_CHARS - b - 33);
    }
    return TRUE;
}

// A missing printer id and a real error both come out as FALSE here; code that must tell them
// apart calls KeyPath directly.
BOOL usr_GetKeyPath(HANDLE printer, DDDSET* set, LPWSTR path, LPCWSTR subkey, BOOL create) {
    return KeyPath(printer, set, path, subkey, create) == 0 ? TRUE : FALSE;
}

BOOL usr_HasRegistryCopy(HANDLE printer, DDDSET* set) {
    WCHAR path[USR_KEY_CHARS] = {};
    if (KeyPath(printer, set, path, nullptr, FALSE) != 0) {
        return FALSE;
    }
    HKEY key = nullptr;
    if (!IsRegistryOk(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key))) {
        return FALSE;
    }
    BYTE record[USERSETTINGINFO_SIZE];
    DWORD size = sizeof record;
    DWORD type = 0;
    // The data is read only to see that it is there, and its type is not compared. A shorter value
    // counts as a copy; one larger than the current record fails with ERROR_MORE_DATA and gives
    // FALSE.
    LSTATUS s = RegQueryValueExW(key, kValueName, nullptr, &type, record, &size);
    RegCloseKey(key);
    return IsRegistryOk(s) ? TRUE : FALSE;
}

// Null data is accepted only with size 0, which stores an empty value. The path is asked for with
// create set, unlike in the read and delete functions.
BOOL usr_WriteValue(HANDLE printer, DDDSET* set, const void* data, DWORD size, DWORD type,
                    LPCWSTR subkey, LPCWSTR name) {
    if (!data && size) {
        return FALSE;
    }
    WCHAR path[USR_KEY_CHARS] = {};
    if (KeyPath(printer, set, path, subkey, TRUE) != 0) {
        return FALSE;
    }
    HKEY key = nullptr;
    // The key is opened first and created only when that fails; RegCreateKeyExW also creates
    // missing keys along the path.
    if (!IsRegistryOk(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key)) &&
        !IsRegistryOk(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_WRITE, nullptr, &key, nullptr))) {
        return FALSE;
    }
    LSTATUS s = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return IsRegistryOk(s) ? TRUE : FALSE;
}

// On USR_READ_OK the caller owns the block and must release it with GlobalFree. On every other
// result the pointer is null and the size 0, provided both outputs were given.
int usr_ReadValue(HANDLE printer, DDDSET* set, void** data, DWORD* size, DWORD* type,
                  LPCWSTR subkey, LPCWSTR name) {
    if (!data || !size) {
        return USR_READ_ERROR;
    }
    *data = nullptr;
    *size = 0;
    WCHAR path[USR_KEY_CHARS] = {};
    int r = KeyPath(printer, set, path, subkey, FALSE);
    if (r != 0) {
        return r;
    }
    // Only a key or value that is not there is missing; a read refused
    // (rights, memory) is an error, which a load must not take for "nothing
    // stored" and answer with the defaults.
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    if (!IsRegistryOk(s)) {
        return s == ERROR_FILE_NOT_FOUND ? USR_READ_MISSING : USR_READ_ERROR;
    }
    DWORD needed = 0;
    DWORD valueType = 0;
    s = RegQueryValueExW(key, name, nullptr, &valueType, nullptr, &needed);
    if (!IsRegistryOk(s)) {
        RegCloseKey(key);
        return s == ERROR_FILE_NOT_FOUND ? USR_READ_MISSING : USR_READ_ERROR;
    }
    // An empty value still gets a one-byte block, so success always comes with a pointer that is
    // not null, while the reported size stays 0.
    auto* buffer = static_cast<BYTE*>(GlobalAlloc(GPTR, needed ? needed : 1));
    if (!buffer) {
        RegCloseKey(key);
        return USR_READ_ERROR;
    }
    // The value can change between the two queries. If it grew, the second one fails with
    // ERROR_MORE_DATA and the result is USR_READ_ERROR; if it shrank, the size actually read is
    // reported.
    DWORD got = needed;
    s = RegQueryValueExW(key, name, nullptr, &valueType, buffer, &got);
    RegCloseKey(key);
    if (!IsRegistryOk(s)) {
        GlobalFree(buffer);
        return s == ERROR_FILE_NOT_FOUND ? USR_READ_MISSING : USR_READ_ERROR;
    }
    *data = buffer;
    *size = got;
    if (type) {
        *type = valueType;
    }
    return USR_READ_OK;
}

int usr_ReadValue(HANDLE printer, DDDSET* set, void** data, DWORD* size, LPCWSTR subkey,
                  LPCWSTR name) {
    return usr_ReadValue(printer, set, data, size, nullptr, subkey, name);
}

// Fits a value of any length to the destination: a longer one is cut without notice, a shorter one
// is filled up with zeros. If the read fails the destination is not written.
int usr_ReadValueInto(HANDLE printer, DDDSET* set, void* destination, DWORD size, DWORD* type,
                      LPCWSTR subkey, LPCWSTR name) {
    if (!destination) {
        return USR_READ_ERROR;
    }
    void* data = nullptr;
    DWORD got = 0;
    int r = usr_ReadValue(printer, set, &data, &got, type, subkey, name);
    if (r != USR_READ_OK) {
        return r;
    }
    // A layout 1 record of 484 bytes, for example, fills the first 484 bytes of a current record
    // buffer and the rest becomes zero.
    DWORD n = got < size ? got : size;
    std::memcpy(destination, data, n);
    std::memset(static_cast<BYTE*>(destination) + n, 0, size - n);
    GlobalFree(data);
    return USR_READ_OK;
}

int usr_ReadValueInto(HANDLE printer, DDDSET* set, void* record, LPCWSTR subkey, LPCWSTR name) {
    return usr_ReadValueInto(printer, set, record, USERSETTINGINFO_SIZE, nullptr, subkey, name);
}

// Fills sections A and B only; the header's fields and the layout number are not set. The result
// is 1 even for a null record, so it tells nothing about success.
int usr_InitDefaults(BOOL noDefaultText, void* record) {
    if (!record) {
        return 1;
    }
    WCHAR text[USR_DEFAULT_TEXT_CHARS];
    DefaultText(noDefaultText, text);
    InitSection(static_cast<BYTE*>(record), USR_FIELDS_A, text);
    InitSection(static_cast<BYTE*>(record), USR_FIELDS_B, text);
    return 1;
}

// Builds a complete record of the current layout from device data. The first item that cannot be
// read ends the work with FALSE and leaves the record partly filled, so it must not be used then.
BOOL usr_FromDeviceData(HANDLE /*printer*/, DDDSET* set, void* devData, void* record) {
    if (!set || !devData || !record) {
        return FALSE;
    }
    auto* r = static_cast<BYTE*>(record);
    std::memset(r, 0, USERSETTINGINFO_SIZE);
    vast::store_le16(r + 0, USERSETTINGINFO_LAYOUT);
    vast::store_le16(r + 72, USR_SECTION_A_SIZE);
    vast::store_le16(r + 428, USR_SECTION_B_SIZE);
    for (int list : {USR_FIELDS_HEADER, USR_FIELDS_A, USR_FIELDS_B}) {
        DWORD count = 0;
        const USRFIELD* fields = usr_GetFields(list, &count);
        for (DWORD i = 0; i < count; ++i) {
            const USRFIELD& f = fields[i];
            WORD type = 0;
            DWORD size = 0;
            ULONG_PTR value = 0;
            if (item_GetValue(f.funcId, nullptr, devData, &type, &size, &value) != ITEM_OK) {
                return FALSE;
            }
            // The table's type decides how the value is stored, not the type the item call
            // reports. For type 6 the number returned is really a pointer to the text.
            switch (f.type) {
            case 1:
            case 3:
            case 8:
                PutNumber(r + f.offset, f.type, value);
                break;
            case 6:
                PutText(r + f.offset, reinterpret_cast<LPCWSTR>(value), f.size);
                break;
            default:
                return FALSE;
            }
        }
    }
    LPWSTR model = ddd_GetModelName(set, nullptr);
    if (!model) {
        return FALSE;
    }
    // The model name fills bytes 8 to 71, right up to the size word of section A at 72, so at most
    // 31 characters are kept.
    PutText(r + 8, model, 64);
    GlobalFree(model);
    return TRUE;
}

// Writes the record's sections into the device data; the header is never written. A failing item
// ends the work with FALSE, and the items set before it stay changed.
BOOL usr_ToDeviceData(void* devData, const void* record, int mode) {
    if (!devData || !record) {
        return FALSE;
    }
    const auto* r = static_cast<const BYTE*>(record);
    for (int list : {USR_FIELDS_A, USR_FIELDS_B}) {
        // USR_TODEV_B_ONLY leaves out section A, modes 2 and 3 leave out section B, and other
        // modes write both.
        if ((list == USR_FIELDS_A && mode == USR_TODEV_B_ONLY) ||
            (list == USR_FIELDS_B && (mode == 2 || mode == 3))) {
            continue;
        }
        DWORD count = 0;
        const USRFIELD* fields = usr_GetFields(list, &count);
        for (DWORD i = 0; i < count; ++i) {
            const USRFIELD& f = fields[i];
            const BYTE* at = r + f.offset;
            WORD result = 0;
            switch (f.type) {
            case 1:
            case 3:
            case 8:
                // Numbers are handed over as a pointer to their bytes in the record, with the
                // field's own size.
                result = item_SetValue(f.funcId, nullptr, devData, f.type, f.size, at);
                break;
            case 6: {
                // The stored text may lack its terminator: at most the
                // field's characters less one are taken.
                WCHAR text[USR_KEY_CHARS] = {};
                DWORD chars = f.size / sizeof(WCHAR);
                for (DWORD c = 0; c + 1 < chars; ++c) {
                    text[c] = vast::load_le16(at + c * sizeof(WCHAR));
                }
                LPCWSTR p = text;
                // A text is passed as the address of a pointer to it, not as the text's own
                // address as with numbers.
                result = item_SetValue(f.funcId, nullptr, devData, 6, f.size, &p);
                break;
            }
            default:
                return FALSE;
            }
            if (result != ITEM_OK) {
                return FALSE;
            }
        }
    }
    return TRUE;
}

// The record must already hold defaults, because layouts 1 and 2 supply only some fields. The
// stored buffer must be USERSETTINGINFO_SIZE bytes long for layout 3. An unknown layout gives
// FALSE with the record unchanged.
BOOL usr_Upgrade(const void* stored, void* record, BOOL accountFlag) {
    if (!stored || !record) {
        return FALSE;
    }
    const auto* s = static_cast<const BYTE*>(stored);
    auto* r = static_cast<BYTE*>(record);
    WORD layout = vast::load_le16(s);
    switch (layout) {
    case 1:
        // Fields are moved one by one because their places differ: 5129 goes from offset 164 to
        // 74, for instance. Nothing else of the old record, such as its header, is carried over.
        for (const USRFIELD& old : kLayout1) {
            const USRFIELD* now = FieldOf(old.funcId);
            std::memcpy(r + now->offset, s + old.offset, old.size);
        }
        break;
    case 2:
        std::memcpy(r, s, kLayout2Bytes);
        break;
    case 3:
        std::memcpy(r, s, USERSETTINGINFO_SIZE);
        break;
    default:
        return FALSE;
    }
    if (layout < USERSETTINGINFO_LAYOUT) {
        // Field 5178 at offset 640 lies outside what either old layout supplies, so without the
        // flag it keeps its default of zero.
        if (accountFlag) {
            vast::store_le16(r + kAccountField, kAccountFromOldLayout);
        }
        // The record is now of the current layout; left at its old number it
        // would be cut to the old size again at the next load.
        vast::store_le16(r + 0, USERSETTINGINFO_LAYOUT);
        vast::store_le16(r + 72, USR_SECTION_A_SIZE);
        vast::store_le16(r + 428, USR_SECTION_B_SIZE);
    }
    return TRUE;
}

// Tries the user's registry record first, then the copy in the printer data, then the defaults.
// TRUE therefore does not mean that something was stored; FALSE means that a stored copy may exist
// but could not be read.
BOOL usr_Load(HANDLE printer, DDDSET* set, void* record, int mode, BOOL accountFlag) {
    if (!set || !record) {
        return FALSE;
    }
    BYTE stored[USERSETTINGINFO_SIZE] = {};
    bool haveStored = false;
    bool fromPrinterData = false;
    // Mode 3 passes over the user's registry record and goes straight to the printer data.
    if (mode != 3) {
        int r = usr_ReadValueInto(printer, set, stored, nullptr, kValueName);
        if (r == USR_READ_ERROR) {
            return FALSE;
        }
        haveStored = r == USR_READ_OK;
    }
    if (!haveStored) {
        // A copy whose read is refused is there all the same: the defaults
        // would hide it.
        DWORD size = 0;
        if (prn_GetChunkedData(printer, PRNDATA_USERSETTINGINFO, nullptr, &size)) {
            // The block is never smaller than a current record and starts as zeros, so the
            // fixed-size copy below stays inside it and a shorter stored copy ends in zeros.
            DWORD room = size > USERSETTINGINFO_SIZE ? size : USERSETTINGINFO_SIZE;
            auto* blob = static_cast<BYTE*>(GlobalAlloc(GPTR, room));
            if (!blob) {
                return FALSE;
            }
            if (prn_GetChunkedData(printer, PRNDATA_USERSETTINGINFO, blob, &room)) {
                std::memcpy(stored, blob, USERSETTINGINFO_SIZE);
                haveStored = true;
                fromPrinterData = true;
            }
            // Saved before GlobalFree, which could change the thread's last error.
            const DWORD error = GetLastError();
            GlobalFree(blob);
            if (!haveStored && error != ERROR_FILE_NOT_FOUND) {
                return FALSE;
            }
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return FALSE;
        }
    }
    BOOL noText = ddd_HasCapability(set, kNoDefaultTextCapability);
    // Defaults go in before the upgrade, so that fields an older layout lacks have their proper
    // values instead of zeros.
    usr_InitDefaults(noText, record);
    if (!haveStored) {
        return TRUE;
    }
    // A record of unknown layout is treated as if nothing were stored, and the load still succeeds
    // with the defaults.
    if (!usr_Upgrade(stored, record, accountFlag)) {
        usr_InitDefaults(noText, record);
        return TRUE;
    }
    // Only section A is taken from the printer data; section B goes back to its defaults. That
    // also resets field 5178, so accountFlag has a lasting effect only on a registry record. The
    // user's secret is not read on this path.
    if (fromPrinterData) {
        WCHAR text[USR_DEFAULT_TEXT_CHARS];
        DefaultText(noText, text);
        InitSection(static_cast<BYTE*>(record), USR_FIELDS_B, text);
    } else if (!ReadSecret(printer, set, static_cast<BYTE*>(record))) {
        // The upgraded record may already carry clear passwords from an older store, so a failed
        // load hands back zeros.
        usr_Wipe(record, USERSETTINGINFO_SIZE);
        return FALSE;
    }
    return TRUE;
}

BOOL usr_Save(HANDLE printer, DDDSET* set, void* record, int mode) {
    if (!record) {
        return FALSE;
    }
    // The record stored is a copy whose passwords are zeros; the caller's
    // own record keeps them.
    BYTE r[USERSETTINGINFO_SIZE];
    std::memcpy(r, record, USERSETTINGINFO_SIZE);
    // The printer data copy gets no passwords, and the user's secret is neither written nor
    // deleted on this path.
    if (mode == USR_SAVE_PRNDATA) {
        ClearPasswords(r);
        return prn_SetChunkedData(printer, r, USERSETTINGINFO_SIZE, PRNDATA_USERSETTINGINFO, 0);
    }
    // The named section is taken from the stored record, so only the caller's changes outside it
    // are saved. With nothing stored there is nothing to keep and the caller's record is saved
    // whole.
    if (mode == USR_SAVE_KEEP_A || mode == USR_SAVE_KEEP_B) {
        BYTE stored[USERSETTINGINFO_SIZE] = {};
        int got = usr_ReadValueInto(printer, set, stored, nullptr, kValueName);
        if (got == USR_READ_ERROR) {
            return FALSE;
        }
        if (got == USR_READ_OK) {
            // The record's own size word gives the length, never past its
            // section.
            bool a = mode == USR_SAVE_KEEP_A;
            DWORD offset = a ? USR_SECTION_A_OFFSET : USR_SECTION_B_OFFSET;
            DWORD limit = a ? USR_SECTION_A_SIZE : USR_SECTION_B_SIZE;
            DWORD length = vast::load_le16(r + (a ? 72 : 428));
            // The stored section's passwords are the secret's, or the clear
            // ones of a record of before, which move into the secret.
            if (!ReadSecret(printer, set, stored)) {
                usr_Wipe(stored, sizeof stored);
                usr_Wipe(r, sizeof r);
                return FALSE;
            }
            // The smaller of the two lengths is copied: a size word above the section's size is
            // cut to it, and a size word of 0 keeps nothing of the stored section.
            std::memcpy(r + offset, stored + offset, length < limit ? length : limit);
        }
        usr_Wipe(stored, sizeof stored);
    }
    // The passwords go first: a record stored without them would leave a
    // secure job with its user's ID and no password. The record stays as
    // stored when they cannot be written.
    if (!WriteSecret(printer, set, r)) {
        usr_Wipe(r, sizeof r);
        return FALSE;
    }
    // Must come after WriteSecret, which takes the passwords from this same copy; cleared earlier,
    // they would look empty and the secret would be deleted.
    ClearPasswords(r);
    BOOL saved = usr_WriteValue(printer, set, r, USERSETTINGINFO_SIZE, REG_BINARY, nullptr,
                                kValueName);
    usr_Wipe(r, sizeof r);
    return saved;
}

// Writing through a volatile pointer keeps the compiler from dropping the stores, which it may do
// with a plain memset on a buffer that is not read again.
void usr_Wipe(void* bytes, size_t size) {
    volatile BYTE* p = static_cast<volatile BYTE*>(bytes);
    while (size--) {
        *p++ = 0;
    }
}

BOOL usr_DeleteSecret(HANDLE printer, DDDSET* set) {
    return usr_DeleteValue(printer, set, nullptr, kSecretName);
}

// Succeeds when the value is gone afterwards: a missing printer id, key or value counts as
// success, so it can be called without checking first.
BOOL usr_DeleteValue(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name) {
    WCHAR path[USR_KEY_CHARS] = {};
    int r = KeyPath(printer, set, path, subkey, FALSE);
    if (r == USR_READ_MISSING) {
        return TRUE; // no printer id: nothing stored
    }
    if (r != 0) {
        return FALSE;
    }
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_WRITE, &key);
    if (s == ERROR_FILE_NOT_FOUND) {
        return TRUE;
    }
    if (!IsRegistryOk(s)) {
        return FALSE;
    }
    s = RegDeleteValueW(key, name);
    RegCloseKey(key);
    return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND ? TRUE : FALSE;
}

BOOL usr_WriteProtected(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name,
                        const void* bytes, DWORD size) {
    if (!name || !bytes) {
        return FALSE;
    }
    // The cast is needed because DATA_BLOB has no const pointer; CryptProtectData only reads its
    // input.
    DATA_BLOB in = {size, static_cast<BYTE*>(const_cast<void*>(bytes))};
    DATA_BLOB out = {0, nullptr};
    // Without the local-machine flag the data is bound to the current user, which suits a value
    // kept under HKEY_CURRENT_USER. The UI flag makes the call fail where it would otherwise show
    // a prompt.
    if (!CryptProtectData(&in, name, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        return FALSE;
    }
    BOOL written = usr_WriteValue(printer, set, out.pbData, out.cbData, REG_BINARY, subkey, name);
    LocalFree(out.pbData);
    return written;
}

// USR_READ_FAILED means the value could not be fetched or memory ran out, so a later try may work.
// USR_READ_ERROR means bad arguments, or a value that does not unprotect or does not fit.
int usr_ReadProtected(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, void* bytes,
                      DWORD room, DWORD* got) {
    if (got) {
        *got = 0;
    }
    if (!name || !bytes || !got) {
        return USR_READ_ERROR;
    }
    void* data = nullptr;
    DWORD size = 0;
    int r = usr_ReadValue(printer, set, &data, &size, subkey, name);
    if (r != USR_READ_OK) {
        return r == USR_READ_ERROR ? USR_READ_FAILED : r;
    }
    DATA_BLOB in = {size, static_cast<BYTE*>(data)};
    DATA_BLOB out = {0, nullptr};
    r = USR_READ_ERROR;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_ENOUGH_MEMORY) {
            r = USR_READ_FAILED; // the value says nothing of itself
        } else {
            trc_Printf(u"usr_ReadProtected: %s does not unprotect (error %u)", name,
                       unsigned(error));
        }
    } else if (out.cbData <= room) {
        std::memcpy(bytes, out.pbData, out.cbData);
        *got = out.cbData;
        r = USR_READ_OK;
    } else {
        *got = out.cbData;
    }
    if (out.pbData) {
        // The system's block holds the clear text, so it is wiped before it is released, also when
        // it was too large to hand out.
        usr_Wipe(out.pbData, out.cbData);
        LocalFree(out.pbData);
    }
    GlobalFree(data);
    return r;
}

// Moves a text out of the caller's field into a protected value. The field is zeroed even when the
// write fails, so a caller that still needs the text must keep its own copy.
BOOL usr_SealText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                  DWORD size) {
    if (!field || size < 2) {
        return FALSE;
    }
    // An empty text removes the stored value, so that an old password does not come back at the
    // next unseal.
    if (!field[0] && !field[1]) {
        return usr_DeleteValue(printer, set, subkey, name);
    }
    // The whole field is sealed, not just the text up to its terminator; usr_UnsealText relies on
    // this when it compares the length with the field's size.
    BOOL sealed = usr_WriteProtected(printer, set, subkey, name, field, size);
    usr_Wipe(field, size);
    return sealed;
}

void usr_UnsealText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                    DWORD size) {
    if (!field || size < 2) {
        return;
    }
    DWORD got = 0;
    const int r = usr_ReadProtected(printer, set, subkey, name, field, size, &got);
    // With no protected value the field keeps what it has, which lets a text still stored in the
    // clear pass through.
    if (r == USR_READ_MISSING) {
        return;
    }
    // A shorter value has already overwritten the start of the field, so the whole field is
    // emptied rather than left as a mixture.
    if (r != USR_READ_OK || got != size) {
        usr_Wipe(field, size);
    }
}

// Seals the field, then calls write to store the block that goes with it. A non-empty field is
// already zeroed when write runs, so write sees no clear password in it.
BOOL usr_StoreSealed(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, BYTE* field,
                     DWORD size, BOOL (*write)(void* context), void* context) {
    if (!write) {
        return FALSE;
    }
    // The value as it is now, kept as stored, to be put back when the write
    // fails: the block and its password stay of one save.
    void* before = nullptr;
    DWORD beforeSize = 0;
    const int had = usr_ReadValue(printer, set, &before, &beforeSize, subkey, name);
    // Without a copy of the old value a failed write could not be undone, so nothing is changed in
    // this case.
    if (had == USR_READ_ERROR) {
        return FALSE;
    }
    // The callback runs only if sealing succeeded; a failure of either one leads to the restore
    // below.
    BOOL ok = usr_SealText(printer, set, subkey, name, field, size) && write(context);
    if (!ok) {
        if (had == USR_READ_OK) {
            // The old bytes go back still protected, exactly as read, so they must not pass
            // through usr_WriteProtected again. If there was no value before, the new one is
            // deleted instead.
            usr_WriteValue(printer, set, before, beforeSize, REG_BINARY, subkey, name);
        } else {
            usr_DeleteValue(printer, set, subkey, name);
        }
    }
    GlobalFree(before);
    return ok;
}
