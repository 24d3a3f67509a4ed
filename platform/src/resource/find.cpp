// FindResourceW and its kin over the resource files beside a module
// (win32/resource.h). An HRSRC is the address of the module's record of the
// resource, and LoadResource's HGLOBAL the address of its bytes, as on
// Windows; both are checked against the module before use.
#include "win32/error.h"
#include "win32/resource.h"
#include "win32/system.h"

#include "resources.h"

namespace vp = vast::platform;

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    return reinterpret_cast<HRSRC>(
        const_cast<vp::ResourceRecord*>(vp::FindModuleResource(hModule, lpType, lpName, wLanguage)));
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    return FindResourceExW(hModule, lpType, lpName, GetUserDefaultUILanguage());
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    auto* r = reinterpret_cast<const vp::ResourceRecord*>(hResInfo);
    if (!vp::ModuleHasResource(hModule, r)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return const_cast<BYTE*>(r->bytes.data());
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return hResData;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    auto* r = reinterpret_cast<const vp::ResourceRecord*>(hResInfo);
    if (!vp::ModuleHasResource(hModule, r)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(r->bytes.size());
}

BOOL WINAPI FreeResource(HGLOBAL) {
    return FALSE;
}
