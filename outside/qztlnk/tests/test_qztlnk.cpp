// The status monitor's library as the language monitor uses it: variables per
// printer, events set on change, scripted failures and dropped exports.
#include <gtest/gtest.h>

#include <vector>

#include "qztlnk.h"
#include "sandbox.h"
#include "win32.h"

namespace {

// The store is static and outlives each test, so it is emptied on both sides. Both resets run
// between the sandbox's SetUp and TearDown, because a reset closes handles in the platform's
// table.
class Qztlnk : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        QztTestReset();
    }
    void TearDown() override {
        QztTestReset();
        SandboxTest::TearDown();
    }
};

TEST_F(Qztlnk, VariablesLivePerPrinterWithTheirFirstValues) {
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(OpenManagerExW(u"Printer A", u"\\\\.\\trlmon", 1, &a), QZT_OK);
    ASSERT_EQ(OpenManagerExW(u"Printer B", u"\\\\.\\trlmon", 1, &b), QZT_OK);
    DWORD needed = 0;
    // A null buffer asks for the size only: the call answers QZT_MORE_DATA but still sets needed.
    EXPECT_EQ(GetPrinterStatusA(a, "TerminateManager", nullptr, 0, &needed), QZT_MORE_DATA);
    EXPECT_EQ(needed, 4u);
    BYTE port[516];
    EXPECT_EQ(GetPrinterStatusW(a, u"Port", port, sizeof(port), &needed), QZT_OK);
    EXPECT_EQ(needed, 516u);
    WCHAR name[260];
    EXPECT_EQ(GetPrinterStatusW(b, u"PrinterName", name, sizeof(name), &needed), QZT_OK);
    EXPECT_EQ(std::u16string(name), u"Printer B");

    DWORD v = 7;
    EXPECT_EQ(UpdatePrinterStatusA(a, "IconState", &v, 4), QZT_OK);
    DWORD got = 0;
    EXPECT_EQ(GetPrinterStatusA(a, "IconState", &got, 4, &needed), QZT_OK);
    EXPECT_EQ(got, 7u);
    // The value written through a belongs to Printer A alone, so Printer B has no such variable.
    EXPECT_EQ(GetPrinterStatusA(b, "IconState", &got, 4, &needed), QZT_NO_VALUE);
    // The lower-case spelling finds the same printer, since names are compared upper-cased.
    EXPECT_EQ(QztTestUpdateCount(u"printer a", "IconState"), 1u);
    EXPECT_EQ(CloseManager(a), QZT_OK);
    // The variable itself outlives the manager; it is the closed handle that no longer leads to a
    // printer.
    EXPECT_EQ(GetPrinterStatusA(a, "IconState", &got, 4, &needed), QZT_NO_VALUE);
    EXPECT_EQ(QztTestOpenManagers(u"Printer A"), 0u);
    EXPECT_EQ(QztTestOpenManagers(u"Printer B"), 1u);
}

TEST_F(Qztlnk, RegisteredEventsAreSetWhenTheirVariableChanges) {
    HANDLE m = nullptr, n = nullptr;
    ASSERT_EQ(OpenManagerExW(u"P", u"c", 1, &m), QZT_OK);
    std::vector<HANDLE> events;
    for (int i = 0; i < 4; ++i) {
        // The second argument FALSE makes these auto-reset events: a successful wait clears the
        // event, so the same one can be checked again after the next write.
        events.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    }
    // "PrinterExtStatus" has no value yet; a name may be registered before anything is written to
    // it.
    ASSERT_EQ(SetNotificationEventExA(m, 4, "Port;PrinterName;TerminateManager;PrinterExtStatus",
                                      events.data(), &n),
              QZT_OK);
    EXPECT_EQ(QztTestRegistrations(u"P"), 1u);
    DWORD one = 1;
    QztTestSetVariable(u"P", "TerminateManager", &one, 4);
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_OBJECT_0);
    // Only the event at the position of the changed name is set: "TerminateManager" is third,
    // hence events[2] and not events[0].
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
    // The same value again changes nothing.
    QztTestSetVariable(u"P", "TerminateManager", &one, 4);
    EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_TIMEOUT);
    // A client's own write does not set the events it registered; another
    // client's write of the printer's variable does.
    EXPECT_EQ(UpdatePrinterStatusA(m, "PrinterExtStatus", &one, 4), QZT_OK);
    EXPECT_EQ(WaitForSingleObject(events[3], 0), WAIT_TIMEOUT);
    HANDLE other = nullptr;
    ASSERT_EQ(OpenManagerExW(u"P", u"c", 1, &other), QZT_OK);
    // The value must differ from the 1 that m stored, or the write would count as no change and
    // leave the event unset.
    DWORD two = 2;
    EXPECT_EQ(UpdatePrinterStatusA(other, "PrinterExtStatus", &two, 4), QZT_OK);
    EXPECT_EQ(WaitForSingleObject(events[3], 0), WAIT_OBJECT_0);
    EXPECT_EQ(CloseManager(other), QZT_OK);
    // Closing the other manager removed only its own registrations, so this one still has to be
    // ended by its id.
    EXPECT_EQ(KillNotificationEvent(m, n), QZT_OK);
    QztTestSetVariable(u"P", "PrinterExtStatus", &m, 4);
    EXPECT_EQ(WaitForSingleObject(events[3], 0), WAIT_TIMEOUT);
    for (HANDLE e : events) {
        CloseHandle(e);
    }
}

TEST_F(Qztlnk, ScriptedFailuresAndDroppedExports) {
    HANDLE m = nullptr;
    // One failure is scripted, so the first open answers -5 and leaves m null, and the second
    // succeeds.
    QztTestFailCall("OpenManagerExW", -5, 1);
    EXPECT_EQ(OpenManagerExW(u"P", u"c", 1, &m), -5);
    ASSERT_EQ(OpenManagerExW(u"P", u"c", 1, &m), QZT_OK);
    // Two calls fail without storing anything; the script is then used up and the third call goes
    // through.
    QztTestFailCall("UpdatePrinterStatusA", -1, 2);
    DWORD v = 1;
    EXPECT_EQ(UpdatePrinterStatusA(m, "X", &v, 4), -1);
    EXPECT_EQ(UpdatePrinterStatusA(m, "X", &v, 4), -1);
    EXPECT_EQ(UpdatePrinterStatusA(m, "X", &v, 4), QZT_OK);

    HMODULE lib = LoadLibraryW(u"QZTLNK.DLL");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "UpdatePrinterStatusA"), nullptr);
    // Only the named export disappears, even for a module that is already loaded; its neighbour is
    // still found.
    QztTestDropExport("UpdatePrinterStatusA");
    EXPECT_EQ(GetProcAddress(lib, "UpdatePrinterStatusA"), nullptr);
    EXPECT_NE(GetProcAddress(lib, "GetPrinterStatusA"), nullptr);
    FreeLibrary(lib);
}

} // namespace
