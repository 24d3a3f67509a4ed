/*
 * Reads printer, driver and form data from the spooler and turns it into blocks, copies and sizes
 * for the callers. Calls that need a form by number enumerate all forms afresh through FormAt,
 * take what they want and free the array again. Form numbers start at 1 and are positions in that
 * enumeration, so a number may mean another form once forms are added or deleted. Returned blocks
 * belong to the caller.
 */
#include "common/io/prn.h"

#include <cstring>

#include "common/services/str.h"

namespace {

// Both spooler queries follow one pattern: a size query that must fail with
// ERROR_INSUFFICIENT_BUFFER, then the real call into a new buffer.
template <typename Query> void* QueryBuffer(Query query) {
    DWORD needed = 0;
    // The query with no buffer has to fail; success or another error means there is no size to
    // work with.
    if (query(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        return nullptr;
    }
    void* buffer = GlobalAlloc(GPTR, needed);
    if (!buffer) {
        return nullptr;
    }
    DWORD again = 0;
    // Data that grew since the size query makes this call fail, and the caller gets null instead
    // of a partial block.
    if (!query(static_cast<LPBYTE>(buffer), needed, &again)) {
        GlobalFree(buffer);
        return nullptr;
    }
    return buffer;
}

// Changes ASCII letters only, so the result does not depend on the locale.
WCHAR Upper(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

void FillSizes(const FORM_INFO_1W& form, PRNFORMSIZE* sizes) {
    sizes->width = prn_ToTenthMm(form.Size.cx);
    sizes->height = prn_ToTenthMm(form.Size.cy);
    sizes->left = prn_ToTenthMm(form.ImageableArea.left);
    sizes->top = prn_ToTenthMm(form.ImageableArea.top);
    sizes->right = prn_ToTenthMm(form.ImageableArea.right);
    sizes->bottom = prn_ToTenthMm(form.ImageableArea.bottom);
}

// Form n (1-based) of a fresh enumeration; *forms must be freed.
int FormAt(HANDLE printer, DWORD n, FORM_INFO_1W** forms, const FORM_INFO_1W** form) {
    *forms = nullptr;
    *form = nullptr;
    if (!printer || n == 0) {
        return PRN_FORM_BAD_ARG;
    }
    DWORD size = 0;
    DWORD count = 0;
    // The array stays allocated even when n is too high, so callers free it whatever the result,
    // and only after their last use of the form.
    int r = prn_EnumForms(printer, forms, &size, &count);
    if (r != PRN_FORM_OK) {
        return r;
    }
    if (n > count) {
        return PRN_FORM_NOT_FOUND;
    }
    *form = &(*forms)[n - 1];
    return PRN_FORM_OK;
}

} // namespace

// Rounds to the nearest tenth and clamps to a WORD: 215949 gives 2159, 215950 gives 2160, and
// negative results become 0. The wider type keeps the added 50 from overflowing.
WORD prn_ToTenthMm(LONG thousandths) {
    long long v = (static_cast<long long>(thousandths) + 50) / 100;
    if (v < 0) {
        return 0;
    }
    if (v > 0xFFFF) {
        return 0xFFFF;
    }
    return static_cast<WORD>(v);
}

// The strings of the returned structure lie in the same block, so one GlobalFree releases
// everything and ends them too.
void* prn_GetPrinterInfo(HANDLE printer, DWORD level) {
    if (!printer) {
        return nullptr;
    }
    return QueryBuffer([&](LPBYTE buffer, DWORD size, DWORD* needed) {
        return GetPrinterW(printer, level, buffer, size, needed);
    });
}

void* prn_GetDriverInfo(HANDLE printer, DWORD level) {
    if (!printer) {
        return nullptr;
    }
    return QueryBuffer([&](LPBYTE buffer, DWORD size, DWORD* needed) {
        return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed);
    });
}

// Returns the folder with its trailing separator, ready for a file name to be appended, or null if
// the path has no ".DLL" or no separator before it.
LPWSTR prn_GetDriverDirectory(HANDLE printer) {
    auto* info = static_cast<DRIVER_INFO_2W*>(prn_GetDriverInfo(printer, 2));
    if (!info) {
        return nullptr;
    }
    LPWSTR result = nullptr;
    LPCWSTR path = info->pDriverPath;
    if (path) {
        // The first ".DLL" (any case) ends the driver file's name.
        size_t dll = SIZE_MAX;
        for (size_t i = 0; path[i]; ++i) {
            // The tests stop at the first mismatch, so a path that ends early is not read past its
            // terminator.
            if (path[i] == u'.' && Upper(path[i + 1]) == u'D' && Upper(path[i + 2]) == u'L' &&
                Upper(path[i + 3]) == u'L') {
                dll = i;
                break;
            }
        }
        // Either separator ends a folder, as in the platform's module names.
        size_t slash = SIZE_MAX;
        for (size_t i = 0; dll != SIZE_MAX && i < dll; ++i) {
            if (path[i] == u'\\' || path[i] == u'/') {
                slash = i;
            }
        }
        if (slash != SIZE_MAX) {
            // Room for the folder, its separator and a terminator from the zeroed block: for
            // D:\drv\a.dll the last separator is at 6, so 7 characters are copied into 8.
            result = static_cast<LPWSTR>(GlobalAlloc(GPTR, (slash + 2) * sizeof(WCHAR)));
            if (result) {
                std::memcpy(result, path, (slash + 1) * sizeof(WCHAR));
            }
        }
    }
    GlobalFree(info);
    return result;
}

// Success may come with a null array and a count of 0, so callers test the pointer before they
// free it. A failed allocation is reported as a bad argument.
int prn_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* size, DWORD* count) {
    if (!printer || !forms || !size || !count) {
        return PRN_FORM_BAD_ARG;
    }
    *forms = nullptr;
    *size = 0;
    *count = 0;
    DWORD needed = 0;
    DWORD returned = 0;
    if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned)) {
        // No forms at all.
        return PRN_FORM_OK;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        return PRN_FORM_SPOOLER;
    }
    auto* buffer = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
    if (!buffer) {
        return PRN_FORM_BAD_ARG;
    }
    // The form names point into this same block, so they last only as long as the array does.
    if (!EnumFormsW(printer, 1, reinterpret_cast<LPBYTE>(buffer), needed, &needed, &returned)) {
        GlobalFree(buffer);
        return PRN_FORM_SPOOLER;
    }
    *forms = buffer;
    *size = needed;
    *count = returned;
    return PRN_FORM_OK;
}

int prn_GetFormByName(HANDLE printer, LPCWSTR name, FORM_INFO_1W** form) {
    if (!printer || !name || !form) {
        return PRN_FORM_BAD_ARG;
    }
    *form = nullptr;
    DWORD needed = 0;
    // Success without a buffer gives no form data, so it is treated as a spooler error.
    if (GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed)) {
        return PRN_FORM_SPOOLER;
    }
    DWORD error = GetLastError();
    // An unknown name already shows in the size query and is kept apart from spooler trouble.
    if (error == ERROR_INVALID_FORM_NAME) {
        return PRN_FORM_NOT_FOUND;
    }
    if (error != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        return PRN_FORM_SPOOLER;
    }
    auto* buffer = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
    if (!buffer) {
        return PRN_FORM_BAD_ARG;
    }
    if (!GetFormW(printer, const_cast<LPWSTR>(name), 1, reinterpret_cast<LPBYTE>(buffer), needed,
                  &needed)) {
        GlobalFree(buffer);
        return GetLastError() == ERROR_INVALID_FORM_NAME ? PRN_FORM_NOT_FOUND : PRN_FORM_SPOOLER;
    }
    *form = buffer;
    return PRN_FORM_OK;
}

int prn_GetFormByIndex(HANDLE printer, DWORD n, PRNFORMCOPY* copy) {
    if (!copy) {
        return PRN_FORM_BAD_ARG;
    }
    FORM_INFO_1W* forms = nullptr;
    const FORM_INFO_1W* form = nullptr;
    int r = FormAt(printer, n, &forms, &form);
    if (r == PRN_FORM_OK) {
        std::memset(copy, 0, sizeof *copy);
        copy->info = *form;
        str_CopyN(copy->name, form->pName, PRN_FORM_NAME_CHARS);
        // The spooler's name goes away with the array below, so the pointer is turned to the copy
        // inside the structure. Copying the structure as a whole leaves it pointing into the first
        // one.
        copy->info.pName = copy->name;
    }
    if (forms) {
        GlobalFree(forms);
    }
    return r;
}

int prn_CopyFormName(HANDLE printer, DWORD n, LPWSTR* name) {
    if (!name) {
        return PRN_FORM_BAD_ARG;
    }
    *name = nullptr;
    FORM_INFO_1W* forms = nullptr;
    const FORM_INFO_1W* form = nullptr;
    int r = FormAt(printer, n, &forms, &form);
    // The name is duplicated because the original is freed with the array.
    if (r == PRN_FORM_OK) {
        *name = str_DuplicateN(form->pName, 0x7FFFFFFF);
        if (!*name) {
            r = PRN_FORM_BAD_ARG;
        }
    }
    if (forms) {
        GlobalFree(forms);
    }
    return r;
}

LPWSTR prn_GetFormName(HANDLE printer, DWORD n) {
    LPWSTR name = nullptr;
    return prn_CopyFormName(printer, n, &name) == PRN_FORM_OK ? name : nullptr;
}

// FALSE also covers number 0, a number past the end and a failed enumeration. Each call queries
// the spooler again, which adds up in loops.
BOOL prn_IsBuiltinForm(HANDLE printer, DWORD n) {
    FORM_INFO_1W* forms = nullptr;
    const FORM_INFO_1W* form = nullptr;
    BOOL builtin =
        FormAt(printer, n, &forms, &form) == PRN_FORM_OK && (form->Flags & FORM_BUILTIN) != 0;
    if (forms) {
        GlobalFree(forms);
    }
    return builtin;
}

// Returns the 1-based number, or 0 for none. If the first form of that name is a user's, the
// result is 0 even with a built-in one further on.
DWORD prn_FindBuiltinForm(HANDLE printer, LPCWSTR name) {
    if (!printer || !name) {
        return 0;
    }
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0;
    DWORD count = 0;
    if (prn_EnumForms(printer, &forms, &size, &count) != PRN_FORM_OK) {
        return 0;
    }
    DWORD index = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (str_Equal(forms[i].pName, name)) {
            // Only the first form of that name counts.
            if (forms[i].Flags & FORM_BUILTIN) {
                index = i + 1;
            }
            break;
        }
    }
    if (forms) {
        GlobalFree(forms);
    }
    return index;
}

// A name takes precedence and n is then ignored; n counts only when the name is null. The sizes
// are written on success alone.
int prn_GetFormSize(HANDLE printer, LPCWSTR name, DWORD n, PRNFORMSIZE* sizes) {
    if (!printer || !sizes) {
        return PRN_FORM_BAD_ARG;
    }
    if (name) {
        FORM_INFO_1W* form = nullptr;
        int r = prn_GetFormByName(printer, name, &form);
        if (r == PRN_FORM_OK) {
            FillSizes(*form, sizes);
            GlobalFree(form);
        }
        return r;
    }
    FORM_INFO_1W* forms = nullptr;
    const FORM_INFO_1W* form = nullptr;
    int r = FormAt(printer, n, &forms, &form);
    if (r == PRN_FORM_OK) {
        FillSizes(*form, sizes);
    }
    if (forms) {
        GlobalFree(forms);
    }
    return r;
}
