// The optional sign-in component: an in-process COM object found by its
// class id that asks the user for the job's sign-in in its own way. The
// driver describes three fields to it and gets back one "name=value" entry
// for each.
#pragma once

#include "win32.h"
#include "win32/com.h"

// {6B1E0D47-93C2-4A58-8E7F-2C14A9B3D605}
inline constexpr CLSID CLSID_VastSignIn = {0x6B1E0D47, 0x93C2, 0x4A58,
                                           {0x8E, 0x7F, 0x2C, 0x14, 0xA9, 0xB3, 0xD6, 0x05}};
// {3D97C1A4-5E20-4B6F-9C83-71E0F45A2B19}
inline constexpr IID IID_IVastSignIn = {0x3D97C1A4, 0x5E20, 0x4B6F,
                                        {0x9C, 0x83, 0x71, 0xE0, 0xF4, 0x5A, 0x2B, 0x19}};

// The room of the component's answer.
#define SIGNIN_ANSWER_BYTES 1024

// Texts are ANSI. A list is NUL-separated texts closed by one more NUL,
// its size in bytes given with it.
struct IVastSignIn : IUnknown {
    // Entries 4 and 5: the component's own (not used by the driver).
    virtual HRESULT STDMETHODCALLTYPE GetVersion(DWORD* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // Entry 6: one field by its name, with {allowed characters, label, note}.
    virtual HRESULT STDMETHODCALLTYPE DescribeField(LPCSTR name, LPCSTR description,
                                                    DWORD descriptionBytes) = 0;
    // Entry 7: asks the user, owned by `owner`, for the fields named (in
    // that order); the answers are up to three "name=value" entries,
    // NUL-separated, within `answerBytes` bytes.
    virtual HRESULT STDMETHODCALLTYPE Ask(HWND owner, LPCSTR names, DWORD namesBytes,
                                          LPSTR answers, DWORD answerBytes) = 0;
};
