// The shell, help, program-start, COM and token services: recorders that
// list each call with its arguments, HTML Help reached by ordinal, a class
// table and token groups that tests fill, and the special folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "sandbox.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
namespace vt = vast::testing;

using Services = SandboxTest;

// The number is only cast to a handle value, and no window is created. Tests use it to see whether
// a recorder hands back the handle it was given.
HWND Window(uintptr_t n) {
    return reinterpret_cast<HWND>(n);
}

// Real ShellExecuteW reports success by a value above 32, so the default answer 42 reads as
// success and SE_ERR_NOASSOC as failure. Callers compare the number and not a pointer, hence the
// casts to INT_PTR.
TEST_F(Services, ShellExecuteRecordsEachCall) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(Window(5), u"open", u"http://10.0.0.7/",
                                                      nullptr, nullptr, SW_SHOW)),
              42);
    // Set between the two calls, so it changes the second answer only. A call answered with an
    // error is still recorded, which is why two records are expected below.
    vt::SetShellExecuteAnswer(SE_ERR_NOASSOC);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"C:\\smon\\smon",
                                                      u"\"Printer 1\" -u", u"C:\\", SW_SHOW)),
              SE_ERR_NOASSOC);
    auto calls = vt::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].hwnd, Window(5));
    EXPECT_EQ(calls[0].verb, u"open");
    EXPECT_TRUE(calls[0].verbGiven);
    EXPECT_EQ(calls[0].file, u"http://10.0.0.7/");
    EXPECT_EQ(calls[0].show, SW_SHOW);
    // A null verb is kept apart from an empty one: verbGiven tells whether the caller passed a
    // verb at all.
    EXPECT_FALSE(calls[1].verbGiven);
    EXPECT_EQ(calls[1].parameters, u"\"Printer 1\" -u");
    EXPECT_EQ(calls[1].directory, u"C:\\");
}

TEST_F(Services, CreateProcessRecordsAndEndsAtOnce) {
    // Not const, because CreateProcessW takes a writable command line. The records must still
    // equal this text afterwards.
    std::u16string line = u"\"C:\\drv\\helper.exe\" /job:12";
    // Taken before any process is started. Each successful call gives out two handles, process and
    // thread, and the count returns to this value only when both are closed.
    const size_t handlesBefore = vast::handles::OpenCount();
    // Both the 32-bit structure size, 68, and the size in this build must be accepted in cb. The
    // order matters below: calls[0] is the 68-byte pass and calls[1] the other.
    for (DWORD size : {DWORD(STARTUPINFOW_SIZE_32), DWORD(sizeof(STARTUPINFOW))}) {
        STARTUPINFOW si{};
        si.cb = size;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi));
        // A timeout of 0 only polls, so this passes only if the process handle is signaled from
        // the start. Code that waits for a helper program therefore does not hang.
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
        EXPECT_NE(pi.dwProcessId, 0u);
        EXPECT_TRUE(CloseHandle(pi.hProcess));
        EXPECT_TRUE(CloseHandle(pi.hThread));
    }
    EXPECT_EQ(vast::handles::OpenCount(), handlesBefore);

    STARTUPINFOW bad{};
    // 60 matches neither accepted size. The call fails before it is recorded, so the next failing
    // call becomes calls[2].
    bad.cb = 60;
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &bad, &pi));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // From here a well-formed call fails with this error, yet it is recorded with its application,
    // flags and directory.
    vt::SetCreateProcessError(ERROR_FILE_NOT_FOUND);
    STARTUPINFOW si{};
    si.cb = STARTUPINFOW_SIZE_32;
    EXPECT_FALSE(CreateProcessW(u"C:\\missing.exe", nullptr, nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, u"C:\\drv", &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    auto calls = vt::CreateProcessCalls();
    ASSERT_EQ(calls.size(), 3u); // the refused size is no call
    EXPECT_EQ(calls[0].commandLine, line);
    EXPECT_EQ(calls[0].startupSize, 68u);
    EXPECT_EQ(calls[0].startupFlags, DWORD(STARTF_USESHOWWINDOW));
    EXPECT_EQ(calls[0].showWindow, SW_HIDE);
    EXPECT_EQ(calls[1].startupSize, sizeof(STARTUPINFOW));
    EXPECT_EQ(calls[2].application, u"C:\\missing.exe");
    EXPECT_TRUE(calls[2].inheritHandles);
    EXPECT_EQ(calls[2].creationFlags, DWORD(CREATE_NO_WINDOW));
    EXPECT_EQ(calls[2].directory, u"C:\\drv");
}

TEST_F(Services, HelpIsRecordedAndHtmlHelpResolvesByOrdinal) {
    HMODULE hh = LoadLibraryW(u"hhctrl.ocx");
    ASSERT_NE(hh, nullptr);
    // MAKEINTRESOURCEA puts the number 15 where the name pointer would be, which makes
    // GetProcAddress look up an ordinal instead of a name.
    auto byOrdinal = reinterpret_cast<PFN_HtmlHelpW>(GetProcAddress(hh, MAKEINTRESOURCEA(15)));
    ASSERT_NE(byOrdinal, nullptr);
    // The ordinal must lead to the same function that a direct call reaches, so help opened either
    // way lands in the same list of records.
    EXPECT_EQ(reinterpret_cast<void*>(byOrdinal), reinterpret_cast<void*>(&HtmlHelpW));
    EXPECT_EQ(GetProcAddress(hh, MAKEINTRESOURCEA(16)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Only hhctrl's ordinals: the system's other libraries have none here.
    EXPECT_EQ(GetProcAddress(LoadLibraryW(u"kernel32.dll"), MAKEINTRESOURCEA(15)), nullptr);

    EXPECT_NE(byOrdinal(Window(3), u"C:\\drv\\vast.chm", HH_HELP_CONTEXT, 1300), nullptr);
    // Control id and help id alternate, and a pair of zeros ends the list. The record keeps the
    // numbers before that end: six go in, and {1105, 42730, 1187, 42731} comes out.
    const DWORD pairs[] = {1105, 42730, 1187, 42731, 0, 0};
    EXPECT_TRUE(WinHelpW(Window(4), u"VAST.HLP", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(pairs)));
    EXPECT_TRUE(WinHelpW(Window(4), u"VAST.HLP", HELP_QUIT, 0));
    // Closing gives no help window, so the answer is null, but the call still counts as the fourth
    // record.
    EXPECT_EQ(byOrdinal(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
    FreeLibrary(hh);

    auto calls = vt::HelpCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, vt::HelpRecord::HtmlHelp);
    EXPECT_EQ(calls[0].file, u"C:\\drv\\vast.chm");
    EXPECT_EQ(calls[0].command, UINT(HH_HELP_CONTEXT));
    EXPECT_EQ(calls[0].data, 1300u);
    EXPECT_EQ(calls[1].kind, vt::HelpRecord::WinHelp);
    EXPECT_EQ(calls[1].hwnd, Window(4));
    EXPECT_EQ(calls[1].pairs, (std::vector<DWORD>{1105, 42730, 1187, 42731}));
    EXPECT_EQ(calls[2].command, UINT(HELP_QUIT));
    // HELP_QUIT carries 0 as its data, so there is no pair list to read for it.
    EXPECT_TRUE(calls[2].pairs.empty());
}

TEST_F(Services, ProtectedModeTestAndPrintSettingsTitle) {
    using Probe = HRESULT(WINAPI*)(BOOL*);
    for (bool on : {false, true}) {
        vt::SetProtectedModeProcess(on);
        HMODULE ie = LoadLibraryW(u"ieframe.dll");
        ASSERT_NE(ie, nullptr);
        auto probe = reinterpret_cast<Probe>(GetProcAddress(ie, "IEIsProtectedModeProcess"));
        ASSERT_NE(probe, nullptr);
        // Neither TRUE nor FALSE, so a probe that returned S_OK without writing its result would
        // fail the comparison below.
        BOOL result = -1;
        EXPECT_EQ(probe(&result), S_OK);
        EXPECT_EQ(result, on ? TRUE : FALSE);
        FreeLibrary(ie);
    }
    // The print-settings module by the system folder and by its language file.
    for (const char16_t* path : {u"C:\\WINDOWS\\system32\\printui.dll",
                                 u"C:\\WINDOWS\\MUI\\Fallback\\0409\\printui.dll.mui"}) {
        HMODULE ui = LoadLibraryW(path);
        ASSERT_NE(ui, nullptr);
        WCHAR title[261] = {};
        // LoadStringW returns the length without the terminator: 8 for "Printing", 1 for the space
        // and 11 for "Preferences" make 20. Both paths must give the same string.
        EXPECT_EQ(LoadStringW(ui, 15380, title, 261), 20);
        EXPECT_EQ(std::u16string(title), u"Printing Preferences");
        FreeLibrary(ui);
    }
}

TEST_F(Services, SpecialFoldersFollowUserAndVersion) {
    WCHAR path[MAX_PATH];
    struct Case {
        DWORD major;
        int csidl;
        std::u16string expected;
    } cases[] = {
        {5, CSIDL_COMMON_DOCUMENTS, u"C:\\Documents and Settings\\All Users\\Documents"},
        {5, CSIDL_APPDATA, u"C:\\Documents and Settings\\Ann\\Application Data"},
        {5, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, u"C:\\Documents and Settings\\Ann\\My Documents"},
        {6, CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
        {6, CSIDL_LOCAL_APPDATA, u"C:\\Users\\Ann\\AppData\\Local"},
        {6, CSIDL_PROFILE, u"C:\\Users\\Ann"},
        {6, CSIDL_WINDOWS, u"C:\\WINDOWS"},
        {6, CSIDL_SYSTEM, u"C:\\WINDOWS\\system32"},
    };
    // Set once for the whole table. The expected paths with "Ann" depend on it, the shared and
    // system folders do not.
    vt::SetUserName(u"Ann");
    for (const Case& c : cases) {
        vt::WindowsVersion v;
        v.major = c.major;
        // The version must be set before the folder is asked for: major 5 puts profiles under
        // "Documents and Settings", major 6 under "Users".
        vt::SetWindowsVersion(v);
        ASSERT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
        EXPECT_EQ(std::u16string(path), c.expected);
        // Windows has its folders: the sandbox makes each when asked.
        EXPECT_TRUE(std::filesystem::is_directory(vast::HostPath(path)));
    }
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x3d, nullptr, 0, path), E_INVALIDARG);
    // A token other than null is refused, even with a folder id that worked in the table above.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, reinterpret_cast<HANDLE>(8), 0, path),
              E_INVALIDARG);
    // A name no Windows user could have gets no folder of its own.
    for (const char16_t* name : {u"..", u"a\\b", u""}) {
        // As a path component ".." would climb out of the profiles folder, "a\b" would add a level
        // and an empty name would leave none.
        vt::SetUserName(name);
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), E_INVALIDARG);
        // The shared documents folder has no user name in its path, so a bad name must not make it
        // fail.
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, path), S_OK);
    }
}

// A component whose objects count themselves.
const CLSID kClass = {0x6B1E0D47, 0x93C2, 0x4A58, {0x8E, 0x7F, 0x2C, 0x14, 0xA9, 0xB3, 0xD6, 0x05}};
// Counted answers to this id and to IID_IUnknown with the same pointer, so a test may treat the
// result as an IUnknown.
const IID kInterface = {0x3D97C1A4, 0x5E20, 0x4B6F, {0x9C, 0x83, 0x71, 0xE0, 0xF4, 0x5A, 0x2B, 0x19}};
// The constructor adds one and the last Release takes one away, so a value of 0 after a step shows
// that no object leaked.
int g_live = 0;
struct Counted final : IUnknown {
    ULONG refs = 1;
    Counted() { ++g_live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The out pointer is cleared on refusal, so a caller never keeps an old value beside
        // E_NOINTERFACE.
        if (!IsEqualIID(riid, kInterface) && !IsEqualIID(riid, IID_IUnknown)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // Each successful query hands out a reference of its own, which the caller must release.
        AddRef();
        *ppv = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (--refs == 0) {
            --g_live;
            delete this;
            // The object is already deleted here, so the result is a literal and not a read of
            // refs.
            return 0;
        }
        return refs;
    }
};
// The factory for the class table. A new object starts with one reference; a successful query
// raises it to 2 and Release brings it back to 1, which the caller owns. After a refused query
// Release goes from 1 to 0 and the object is deleted, so the failing path needs no code of its
// own.
HRESULT MakeCounted(REFIID riid, void** ppv) {
    auto* o = new Counted;
    HRESULT hr = o->QueryInterface(riid, ppv);
    o->Release();
    return hr;
}

TEST_F(Services, CoCreateInstanceOverTheClassTable) {
    // A junk value that is not null, so the check below proves that a failed creation clears the
    // pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, kInterface, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is a success that counts like the first S_OK, while RPC_E_CHANGED_MODE on the next
    // line does not count. Two calls of CoUninitialize therefore balance this test.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC, kInterface, &p),
              REGDB_E_CLASSNOTREG);

    vt::RegisterComClass(kClass, CLSCTX_INPROC_SERVER, MakeCounted);
    // The class is registered for in-process use only, so asking for a local server finds nothing,
    // just as if it were not registered.
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_LOCAL_SERVER, kInterface, &p),
              REGDB_E_CLASSNOTREG);
    // The context is a set of flags, and one flag shared with the registration is enough: the
    // handler flag has no match here, the server flag has.
    ASSERT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               kInterface, &p),
              S_OK);
    EXPECT_EQ(g_live, 1);
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(g_live, 0);
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC, other, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_live, 0);
    // Any outer object asks for aggregation, which is refused. The test owns this object and
    // releases it itself.
    auto* outer = new Counted;
    EXPECT_EQ(CoCreateInstance(kClass, outer, CLSCTX_INPROC, kInterface, &p),
              CLASS_E_NOAGGREGATION);
    outer->Release();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(vt::ComInitCount(), 0);
}

// Whether the process token is in a group, asked the two ways callers do.
struct Membership {
    BOOL checked;   // CheckTokenMembership
    bool inGroups;  // GetTokenInformation(TokenGroups) and EqualSid
};
// Builds the SID S-1-5-32-rid, such as S-1-5-32-544 for administrators, and asks about it in both
// ways. The two answers are kept apart because they can differ for the same group.
Membership InGroup(DWORD rid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0,
                                         0, &sid));
    // checked starts as -1, which counts as true, so a check that left it unwritten would fail the
    // tests that expect no membership.
    Membership m{-1, false};
    EXPECT_TRUE(CheckTokenMembership(nullptr, sid, &m.checked));
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD need = 0;
    // The first call has no buffer and must fail, but it reports the size needed. The second call
    // then passes a buffer of just that size.
    EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &need));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(need);
    EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), need, &need));
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        EXPECT_TRUE(IsValidSid(groups->Groups[i].Sid));
        // Only the SIDs are compared and the attributes are ignored, so a deny-only group counts
        // as found here.
        m.inGroups = m.inGroups || EqualSid(groups->Groups[i].Sid, sid);
    }
    // A process token is no impersonation token.
    BOOL ignored = FALSE;
    // The earlier check passed null and was answered for the caller. The same question with the
    // process token itself must fail.
    EXPECT_FALSE(CheckTokenMembership(token, sid, &ignored));
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    EXPECT_TRUE(CloseHandle(token));
    FreeSid(sid);
    return m;
}

TEST_F(Services, TokenGroupsSetByATestAnswerTheMembershipCheck) {
    // The default user is no administrator, whatever uid runs the tests.
    EXPECT_FALSE(InGroup(DOMAIN_ALIAS_RID_ADMINS).checked);
    EXPECT_FALSE(InGroup(DOMAIN_ALIAS_RID_ADMINS).inGroups);
    EXPECT_TRUE(InGroup(DOMAIN_ALIAS_RID_USERS).checked);

    // The new list replaces the default groups instead of adding to them, so the membership in
    // Users seen above is gone afterwards.
    ASSERT_TRUE(vt::SetTokenGroups({{u"S-1-1-0"}, {u"S-1-5-32-544"}}));
    EXPECT_TRUE(InGroup(DOMAIN_ALIAS_RID_ADMINS).checked);
    EXPECT_TRUE(InGroup(DOMAIN_ALIAS_RID_ADMINS).inGroups);
    EXPECT_FALSE(InGroup(DOMAIN_ALIAS_RID_USERS).checked);

    // A deny-only group is listed but grants nothing (a filtered token).
    ASSERT_TRUE(vt::SetTokenGroups({{u"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}}));
    Membership m = InGroup(DOMAIN_ALIAS_RID_ADMINS);
    EXPECT_FALSE(m.checked);
    EXPECT_TRUE(m.inGroups);

    // Bad SID text is refused by a false result: the first has a letter for a number, the second a
    // revision other than 1.
    EXPECT_FALSE(vt::SetTokenGroups({{u"S-1-5-x"}}));
    EXPECT_FALSE(vt::SetTokenUser(u"S-2-5-1"));

    // The user record and its SID.
    ASSERT_TRUE(vt::SetTokenUser(u"S-1-5-21-1-2-3-1001"));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD need = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &need));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer);
    // A SID takes 8 bytes plus 4 for each sub-authority. This one has five, 21, 1, 2, 3 and 1001,
    // so 28 bytes, and 1001 stands at index 4.
    EXPECT_EQ(GetLengthSid(user->User.Sid), 8u + 4 * 5);
    EXPECT_EQ(static_cast<const SID*>(user->User.Sid)->SubAuthority[4], 1001u);
    EXPECT_FALSE(GetTokenInformation(token, TOKEN_INFORMATION_CLASS(3), buffer, sizeof buffer, &need));
    CloseHandle(token);
    // The same process handle worked with TOKEN_QUERY, so it is the requested access that is
    // denied here.
    EXPECT_FALSE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &token));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(12), TOKEN_QUERY, &token));
}

// Well-known SIDs equal the ones built from their authority and RIDs.
TEST_F(Services, WellKnownSids) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins));
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = 8; // too small for two sub-authorities
    EXPECT_FALSE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The failed call writes back the size it needs: 8 bytes plus two sub-authorities of 4. The
    // next call passes this 16 unchanged and must succeed with an exact fit.
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
    EXPECT_EQ(size, 16u);
    EXPECT_TRUE(EqualSid(sid, admins));
    // Each call overwrites size, so it is set back to the full buffer before the next one.
    size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid, &size));
    EXPECT_FALSE(EqualSid(sid, admins));
    FreeSid(admins);
    size = sizeof sid;
    // The buffer is large enough, so the error can only concern the SID type, which is not
    // supported here.
    EXPECT_FALSE(CreateWellKnownSid(WELL_KNOWN_SID_TYPE(2), nullptr, sid, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
