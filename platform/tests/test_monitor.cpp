// The print-monitor side of the spooler: port status kept per port, exports
// hidden from GetProcAddress, the calling thread's pseudo handle.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "vast/platform_testing_monitor.h"
#include "win32.h"

namespace {

// Exercises three emulated Win32 areas through their public calls, then checks the effect through
// a vast::testing hook or the matching getter. The port and export tests run on SandboxTest
// fixtures, and the thread test stands alone. Each test sets state first and reads it back
// afterwards, so the order of its steps matters.
class PortStatus : public vast::testing::SandboxTest {};

TEST_F(PortStatus, KeepsTheLastRecordOfEachPort) {
    WCHAR usb[] = u"USB001";
    WCHAR lower[] = u"usb001";
    WCHAR text[] = u"Paper jam";
    PORT_INFO_3W jam{PORT_STATUS_PAPER_JAM, text, PORT_STATUS_TYPE_ERROR};
    PORT_INFO_3W clear{0, nullptr, 0};
    ASSERT_TRUE(SetPortW(nullptr, usb, 3, reinterpret_cast<LPBYTE>(&jam)));
    // Set as "USB001" but read as "usb001": port names match without regard to case.
    auto r = vast::testing::PortStatus(u"usb001");
    EXPECT_TRUE(r.set);
    EXPECT_EQ(r.status, PORT_STATUS_PAPER_JAM);
    EXPECT_EQ(r.text, u"Paper jam");
    EXPECT_EQ(r.severity, PORT_STATUS_TYPE_ERROR);
    // The whole record is replaced: a null text reads back empty instead of leaving "Paper jam".
    ASSERT_TRUE(SetPortW(nullptr, lower, 3, reinterpret_cast<LPBYTE>(&clear)));
    r = vast::testing::PortStatus(u"USB001");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.text, u"");
    // Both spellings count towards one port, hence 2 rather than 1 each.
    EXPECT_EQ(r.calls, 2u);
    EXPECT_FALSE(vast::testing::PortStatus(u"LPT1").set);
}

TEST_F(PortStatus, RefusesOtherLevelsServersAndMissingArguments) {
    WCHAR usb[] = u"USB001";
    WCHAR server[] = u"\\\\server";
    PORT_INFO_3W info{0, nullptr, 0};
    // Each row spoils exactly one argument, so the expected error can only come from that one.
    struct Case {
        LPWSTR server;
        LPWSTR port;
        DWORD level;
        LPBYTE info;
        DWORD error;
    } cases[] = {
        {nullptr, usb, 1, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_LEVEL},
        {server, usb, 3, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_NAME},
        {nullptr, nullptr, 3, reinterpret_cast<LPBYTE>(&info), ERROR_INVALID_PARAMETER},
        {nullptr, usb, 3, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(SetPortW(c.server, c.port, c.level, c.info));
        EXPECT_EQ(GetLastError(), DWORD(c.error));
    }
    EXPECT_FALSE(vast::testing::PortStatus(u"USB001").set);
}

class HiddenExports : public vast::testing::SandboxTest {};

TEST_F(HiddenExports, GetProcAddressFailsForAHiddenExportOnly) {
    HMODULE m = LoadLibraryW(u"vasttestmod.dll");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(GetProcAddress(m, "TestMod_Add"), nullptr);
    // Only the file name selects the module, ignoring case: the folder here is not the one it was
    // loaded from.
    vast::testing::HideExport(u"C:\\anywhere\\VASTTESTMOD.DLL", "TestMod_Add");
    EXPECT_EQ(GetProcAddress(m, "TestMod_Add"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    vast::testing::ShowAllExports();
    EXPECT_NE(GetProcAddress(m, "TestMod_Add"), nullptr);
    FreeLibrary(m);
}

TEST(CurrentThread, PseudoHandleKeepsThePriorityOfEachThread) {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
    // The new thread returns its own priority as its exit code. Priorities can be negative, so the
    // check casts back to LONG: THREAD_PRIORITY_LOWEST, -2, would travel as 0xFFFFFFFE.
    HANDLE t = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return DWORD(GetThreadPriority(GetCurrentThread())); },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Without this wait the exit code could still be STILL_ACTIVE (259).
    WaitForSingleObject(t, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(LONG(code), THREAD_PRIORITY_NORMAL);
    CloseHandle(t);
}

} // namespace
