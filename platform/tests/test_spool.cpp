/*
 * Tests the Win32 spooler calls for printers, drivers, printer data, devmodes, forms and print
 * jobs against an implementation that keeps its state under a sandbox folder. SpoolTest writes a
 * text description of two printers and one form before each test, and the names, attributes and
 * bytes the tests expect come from that text, so both have to change together. Variable-size
 * answers are fetched by a size query followed by the real call, and the structures returned point
 * into the same buffer. State that must outlive a process is checked by closing the handles and
 * setting the same sandbox root again. Injected faults and scripted writes drive the failure
 * paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

// The API declares its string parameters non-const although these tests pass literals. Only the
// constness changes, so the text must not be written through the result. A null stays null, which
// the table of output files in the last test relies on.
WCHAR* W(const char16_t* s) {
    return const_cast<WCHAR*>(s);
}

// The fixture holds two printers with different roles: "QK Colour" is a local one with a driver, a
// devmode and stored data, and "Shared\Queue" is a network one on which the caller may only print.
// The access tests need the second, most others the first.
class SpoolTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // An ofstream creates no missing folders and would fail without a word here, so the folder
        // comes before the file.
        std::filesystem::create_directories(Root() + "/system");
        // The stream is a temporary, closed and flushed at the end of this statement, so the text
        // is complete on disk before a test body runs. The value "Name" is UTF-8: five bytes for
        // three characters, which the data test later reads as UTF-16. The three DevMode bytes are
        // recognised by the last one, 03, at index 2.
        std::ofstream(vast::testing::PrinterFixturePath())
            << "; printers of this sandbox\n"
               "[Printer QK Colour]\n"
               "Port=USB001\n"
               "Driver=QK RDQ Printer Driver\n"
               "DataFile=QKRDQ.DAT\n"
               "ConfigFile=VASTUI.DLL\n"
               "HelpFile=D:\\help\\vast.chm\n"
               "DependentFiles=A.DLL;B.DAT\n"
               "MonitorName=QK Language Monitor\n"
               "Attributes=0x840\n"
               "DevMode=01 02 03\n"
               "Data:Permission=dword:0x1\n"
               "Data:Name=sz:\xc3\xa9t\xc3\xa9\n"
               "Data:DsDriver\\printDuplexSupported=binary:01\n"
               "[Printer Shared\\Queue]\n"
               "Port=\\\\srv\\q\n"
               "Access=use\n"
               "Attributes=0x18\n"
               "[Forms]\n"
               "Custom1=100000,200000,0,0,100000,200000\n";
    }
    // With access 0 no defaults are passed at all, and the handle gets plain use rights: enough to
    // print and to keep a user's devmode, not enough to change printer data or the printer's
    // default. A failed open is recorded but does not stop the test, which then goes on with
    // whatever handle came back.
    HANDLE Open(const char16_t* name, DWORD access = 0) {
        PRINTER_DEFAULTSW d{nullptr, nullptr, access};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(W(name), &h, access ? &d : nullptr)) << GetLastError();
        return h;
    }
    // A level-n answer of GetPrinterW-like calls, after the size query.
    template <class F> std::vector<BYTE> Query(F call) {
        // The first call has to fail and leave the size in need; the second gets exactly that many
        // bytes, so an answer that understates its size fails here.
        DWORD need = 0;
        EXPECT_FALSE(call(nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(need);
        EXPECT_TRUE(call(buf.data(), need, &need));
        // Structures in the buffer hold pointers into it. Returning the vector moves or elides it,
        // so its heap block and those pointers stay valid; a copy would leave them pointing at the
        // old block. Callers must keep the vector alive while they read the structure.
        return buf;
    }
};

TEST_F(SpoolTest, PrinterAndDriverInformationFromTheFixture) {
    // Opened in lower case on purpose: printer names match without regard to case, and the answer
    // below still has the fixture's spelling.
    HANDLE h = Open(u"qk colour");
    EXPECT_LT(reinterpret_cast<uintptr_t>(h), 0x80000000u); // fits a 32-bit field
    auto buf = Query([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); });
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    EXPECT_EQ(std::u16string(pi->pPrinterName), u"QK Colour");
    EXPECT_EQ(std::u16string(pi->pPortName), u"USB001");
    EXPECT_EQ(std::u16string(pi->pDriverName), u"QK RDQ Printer Driver");
    EXPECT_EQ(pi->Attributes, 0x840u);
    ASSERT_NE(pi->pDevMode, nullptr);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(pi->pDevMode)[2], 3);

    // Assigning to buf releases the level 2 answer, so pi must not be used from here on.
    buf = Query([&](BYTE* b, DWORD n, DWORD* need) {
        return GetPrinterDriverW(h, nullptr, 3, b, n, need);
    });
    auto* di = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
    // Bare file names from the fixture are answered inside this folder, while a name that already
    // has a path is left alone.
    const std::u16string folder = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\";
    EXPECT_EQ(di->cVersion, 3u);
    EXPECT_EQ(std::u16string(di->pDriverPath), folder + u"VASTGFX.DLL"); // the default
    EXPECT_EQ(std::u16string(di->pDataFile), folder + u"QKRDQ.DAT");
    EXPECT_EQ(std::u16string(di->pHelpFile), u"D:\\help\\vast.chm"); // a path stays as it is
    // The list is a run of strings that each end in a null, so the length is given explicitly;
    // reading up to the first null would see A.DLL only. Beyond the two folder prefixes there are
    // 5 + 1 characters for A.DLL and 5 + 1 for B.DAT, which makes 12.
    EXPECT_EQ(std::u16string(di->pDependentFiles, folder.size() * 2 + 12),
              folder + u"A.DLL" + u'\0' + folder + u"B.DAT" + u'\0');
    EXPECT_EQ(std::u16string(di->pMonitorName), u"QK Language Monitor");
    DWORD size = 0;
    EXPECT_FALSE(GetPrinterDriverW(h, W(u"Windows IA64"), 2, buf.data(), DWORD(buf.size()), &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));

    // Enumeration of local printers leaves out the network one; a name with
    // '\' works.
    DWORD need = 0, count = 0;
    // The result of the size query is not looked at: only need matters, and the second call is the
    // one that must succeed.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &need, &count);
    std::vector<BYTE> e(need);
    ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, e.data(), need, &need, &count));
    ASSERT_EQ(count, 1u);
    HANDLE shared = Open(u"Shared\\Queue");
    EXPECT_TRUE(ClosePrinter(shared));
    EXPECT_TRUE(ClosePrinter(h));
    // A closed handle is no longer known, so the second close is refused instead of touching a
    // printer that is gone.
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    HANDLE none = nullptr;
    EXPECT_FALSE(OpenPrinterW(W(u"Nope"), &none, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_NAME));
    // Both printers opened here were closed, and neither the repeated close nor the failed open
    // may disturb the count.
    EXPECT_EQ(vast::testing::OpenPrinterCount(), 0u);
}

// The user's own default devmode (level 9): kept whole, handed out by
// level 2 in place of the printer's, forgotten with a null devmode; other
// levels and commands are refused.
TEST_F(SpoolTest, TheUsersOwnDefaultDevmode) {
    HANDLE h = Open(u"QK Colour");
    // Gives back the whole buffer, not the devmode pointer, because pDevMode points into it; the
    // callers hold it in a variable for as long as they read.
    auto level = [&](DWORD n) {
        return Query([&](BYTE* b, DWORD size, DWORD* need) { return GetPrinterW(h, n, b, size, need); });
    };
    auto nine = level(9);
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_9W*>(nine.data())->pDevMode, nullptr);
    // The size has to agree with dmSize + dmDriverExtra below, as those two fields are all the
    // spooler has to tell how much to read. The marker 0x5A sits in the last of the 6 driver
    // bytes, so comparing own.size() bytes shows that the driver part was kept too.
    std::vector<BYTE> own(sizeof(DEVMODEW) + 6, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(own.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = 6;
    own.back() = 0x5A;
    PRINTER_INFO_9W info{dm};
    ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
    // Level 2 and level 9 place pDevMode in different structures, hence the two casts for one
    // expected content.
    for (DWORD n : {9u, 2u}) {
        auto buf = level(n);
        const DEVMODEW* got = n == 9 ? reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode
                                     : reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode;
        ASSERT_NE(got, nullptr) << n;
        EXPECT_EQ(std::memcmp(got, own.data(), own.size()), 0) << n;
    }
    // Level 2 carries a devmode when read but is not accepted for setting, even with a devmode at
    // hand.
    EXPECT_FALSE(SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&info), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_LEVEL));
    EXPECT_FALSE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&info), 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Here the structure is present and its devmode is null, which means delete. A null structure
    // pointer is an error, as SetPrinterRefusals checks.
    info.pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&info), 0));
    auto two = level(2);
    ASSERT_NE(reinterpret_cast<PRINTER_INFO_2W*>(two.data())->pDevMode, nullptr);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(reinterpret_cast<PRINTER_INFO_2W*>(two.data())->pDevMode)[2], 3)
        << "the printer's own again";
    EXPECT_TRUE(ClosePrinter(h));
}

TEST_F(SpoolTest, AccessRights) {
    HANDLE h = nullptr;
    // Rights are settled when the printer is opened: asking for more than the fixture grants fails
    // the open itself. The later calls use a handle opened without any request and are refused one
    // by one.
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_FALSE(OpenPrinterW(W(u"Shared\\Queue"), &h, &all)); // granted "use" only
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    h = Open(u"Shared\\Queue");
    DWORD one = 1;
    // The printer-data calls return their error code directly, unlike the form calls below, which
    // return FALSE and leave the code in GetLastError.
    EXPECT_EQ(SetPrinterDataW(h, W(u"Permission"), REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              DWORD(ERROR_ACCESS_DENIED));
    // Size and imageable area are well formed, so that the refusal can come from the missing
    // rights alone.
    FORM_INFO_1W f{0, W(u"Mine"), {1000, 1000}, {0, 0, 1000, 1000}};
    EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&f)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ClosePrinter(h);
}

TEST_F(SpoolTest, PrinterDataPersists) {
    HANDLE h = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    DWORD type = 0, need = 0, v = 0;
    // Fixture values are there, in their own keys.
    EXPECT_EQ(GetPrinterDataW(h, W(u"Permission"), &type, reinterpret_cast<BYTE*>(&v), 4, &need),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(v, 1u);
    BYTE b = 0;
    // The part before the backslash in the fixture's "Data:DsDriver\..." is the key and the rest
    // the value name. Entries without a backslash are found by GetPrinterDataW, which takes no
    // key.
    EXPECT_EQ(GetPrinterDataExW(h, u"DsDriver", u"printDuplexSupported", &type, &b, 1, &need),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    WCHAR name[8];
    // Three characters and the terminator take 4 * 2 = 8 bytes. An offer of 4 bytes is answered
    // with ERROR_MORE_DATA and the full size in need; an offer of 8 is just enough.
    EXPECT_EQ(GetPrinterDataW(h, W(u"Name"), &type, reinterpret_cast<BYTE*>(name), 4, &need),
              DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(need, 8u);
    EXPECT_EQ(GetPrinterDataW(h, W(u"Name"), &type, reinterpret_cast<BYTE*>(name), 8, &need),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::u16string(name), u"\u00e9t\u00e9");
    // A missing value is told apart from a short buffer: even with no buffer the answer is not
    // found, not more data.
    EXPECT_EQ(GetPrinterDataW(h, W(u"PRNID"), &type, nullptr, 0, &need),
              DWORD(ERROR_FILE_NOT_FOUND));

    // Chunks as the driver stores blobs; they outlive a reload, and the
    // fixture does not overwrite a stored value.
    std::vector<BYTE> chunk(768, 0x5A);
    ASSERT_EQ(SetPrinterDataW(h, W(u"PrinterData1"), REG_BINARY, chunk.data(), 768),
              DWORD(ERROR_SUCCESS));
    DWORD two = 2;
    ASSERT_EQ(SetPrinterDataW(h, W(u"Permission"), REG_DWORD, reinterpret_cast<BYTE*>(&two), 4),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(h);
    // Setting the same root again stands for a new process: what was in memory is dropped and the
    // files are read anew. The handle was closed before and a new one is opened after.
    vast::testing::SetSandboxRoot(Root());
    h = Open(u"QK Colour");
    std::vector<BYTE> back(768);
    // Stored as "PrinterData1" and read in lower case, as value names ignore case.
    EXPECT_EQ(GetPrinterDataW(h, W(u"printerdata1"), &type, back.data(), 768, &need),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(back, chunk);
    EXPECT_EQ(GetPrinterDataW(h, W(u"Permission"), &type, reinterpret_cast<BYTE*>(&v), 4, &need),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(v, 2u);
    // The spooler's own key of the printer, as other components read it.
    HKEY k = nullptr;
    // A backslash separates registry keys, so the one in the printer's name appears as a comma in
    // the key: "Shared\Queue" is found under "Shared,Queue".
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"System\\CurrentControlSet\\control\\Print\\Printers\\Shared,Queue", 0,
                            KEY_READ, &k),
              ERROR_SUCCESS);
    RegCloseKey(k);
    ClosePrinter(h);
}

// A devmode of the public part and 8 bytes of driver data, asking `copies`
// copies (the last driver byte says so too).
std::vector<BYTE> DevmodeOf(short copies) {
    // The allocation must match dmSize + dmDriverExtra set below. As the copies are written both
    // in the public part and in the last driver byte, two devmodes made with different counts
    // differ in both places, and an answer that mixes or cuts the parts is noticed by comparing
    // whole vectors.
    std::vector<BYTE> b(sizeof(DEVMODEW) + 8, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(b.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = 8;
    dm->dmFields = DM_COPIES;
    dm->dmCopies = copies;
    b.back() = BYTE(copies);
    return b;
}

// The devmode a level of GetPrinterW answers (2, 8 or 9); empty for none.
std::vector<BYTE> DevmodeAt(HANDLE h, DWORD level) {
    DWORD need = 0;
    GetPrinterW(h, level, nullptr, 0, &need);
    // At least one byte, so that data() is a real pointer even when the size query gave nothing;
    // the call is still told the true size. A bad handle or level therefore shows up as the
    // failure reported below.
    std::vector<BYTE> buf(need ? need : 1);
    if (!GetPrinterW(h, level, buf.data(), need, &need)) {
        ADD_FAILURE() << "level " << level << ": error " << GetLastError();
        return {};
    }
    // Levels 8 and 9 share one layout, a single devmode pointer, so one cast serves both.
    const DEVMODEW* dm = level == 2 ? reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->pDevMode
                                    : reinterpret_cast<PRINTER_INFO_9W*>(buf.data())->pDevMode;
    if (!dm) {
        return {};
    }
    const auto* b = reinterpret_cast<const BYTE*>(dm);
    // The devmode lies inside the buffer answered.
    EXPECT_LE(b + dm->dmSize + dm->dmDriverExtra, buf.data() + need);
    // Copied out, since the pointer dies with buf. The length comes from the devmode's own header,
    // public part plus driver bytes.
    return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
}

// A null vector becomes a null devmode inside a valid structure, the form that asks for deletion.
// The structure is the one of levels 8 and 9; callers that pass another level count on the level
// being refused before the memory is read as a larger structure.
BOOL SetDevmode(HANDLE h, DWORD level, std::vector<BYTE>* devmode, DWORD command = 0) {
    PRINTER_INFO_9W info = {devmode ? reinterpret_cast<DEVMODEW*>(devmode->data()) : nullptr};
    return SetPrinterW(h, level, reinterpret_cast<LPBYTE>(&info), command);
}

// The printer's default devmode (level 8) and the current user's (level 9):
// level 2 answers the user's while there is one, else the printer's; the
// user's lives in the user's hive and outlives a reload; a null devmode at
// level 9 deletes it.
TEST_F(SpoolTest, TheUsersDevmodeAndThePrintersDefault) {
    std::vector<BYTE> printers = DevmodeOf(2), users = DevmodeOf(4);
    // Two handles on one printer: changing the printer's default takes full rights, while the
    // user's devmode is set through the plain handle.
    HANDLE admin = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(SetDevmode(admin, 8, &printers)) << GetLastError();
    HANDLE h = Open(u"QK Colour");
    // No devmode of the user's yet: level 9 answers none.
    DWORD need = 0;
    PRINTER_INFO_9W nine{};
    // No size query is needed while there is no devmode, as the answer is just the structure with
    // its null pointer. The same call is repeated below once a devmode exists and is then too
    // small.
    ASSERT_TRUE(GetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&nine), sizeof nine, &need));
    EXPECT_EQ(need, DWORD(sizeof nine));
    EXPECT_EQ(nine.pDevMode, nullptr);
    EXPECT_EQ(DevmodeAt(h, 2), printers);

    // A user's handle (use only) keeps the user's devmode.
    ASSERT_TRUE(SetDevmode(h, 9, &users)) << GetLastError();
    struct Case {
        DWORD level;
        const std::vector<BYTE>* devmode;
    };
    // Level 8 goes on answering the printer's devmode although the user has one; only level 2
    // switches over.
    const Case withUser[] = {{2, &users}, {8, &printers}, {9, &users}};
    for (const Case& c : withUser) {
        EXPECT_EQ(DevmodeAt(h, c.level), *c.devmode) << c.level;
    }
    // Too small a buffer: the size needed.
    EXPECT_FALSE(GetPrinterW(h, 9, reinterpret_cast<LPBYTE>(&nine), sizeof nine, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A lower bound, not an exact size, which leaves the spooler free to pad between the structure
    // and the devmode.
    EXPECT_GE(need, DWORD(sizeof nine + users.size()));
    // As the registry holds it: the user's hive, a value named by the printer.
    std::vector<BYTE> raw(users.size() + 16);
    DWORD type = 0, size = DWORD(raw.size());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"QK Colour", nullptr, &type, raw.data(), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    raw.resize(size);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(raw, users);
    ClosePrinter(h);
    ClosePrinter(admin);

    // Another process of the same user sees it.
    vast::testing::SetSandboxRoot(Root());
    h = Open(u"QK Colour");
    EXPECT_EQ(DevmodeAt(h, 9), users);
    // Deleted: level 2 is the printer's again; deleting none is no error.
    ASSERT_TRUE(SetDevmode(h, 9, nullptr)) << GetLastError();
    EXPECT_TRUE(DevmodeAt(h, 9).empty());
    EXPECT_EQ(DevmodeAt(h, 2), printers);
    EXPECT_TRUE(SetDevmode(h, 9, nullptr)) << GetLastError();
    ClosePrinter(h);
}

// SetPrinterW's refusals, each leaving the stores as they were.
TEST_F(SpoolTest, SetPrinterRefusals) {
    HANDLE user = Open(u"QK Colour");
    HANDLE admin = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    HANDLE server = nullptr;
    // A null printer name opens the print server itself, a handle that has no printer behind it
    // and so nothing to hold a devmode.
    ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
    std::vector<BYTE> good = DevmodeOf(3), cut = DevmodeOf(3), before = DevmodeOf(2);
    // In DEVMODEW the 32-character device name takes 64 bytes and four WORDs follow, so dmFields
    // starts at byte 72. A dmSize of 40 ends inside the name.
    reinterpret_cast<DEVMODEW*>(cut.data())->dmSize = 40; // short of dmFields
    // A known default is stored first, so that the end of the test can tell an untouched store
    // from one that a refused call has changed.
    ASSERT_TRUE(SetDevmode(admin, 8, &before)) << GetLastError();
    // Each row departs from a valid call in one respect and names the error that this departure
    // must give.
    struct Case {
        const char* what;
        HANDLE handle;
        DWORD level;
        std::vector<BYTE>* devmode;
        DWORD command;
        DWORD error;
    } cases[] = {
        {"the printer's default needs administering", user, 8, &good, 0, ERROR_ACCESS_DENIED},
        {"the printer's default cannot be deleted", admin, 8, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"a level without a devmode", admin, 2, &good, 0, ERROR_INVALID_LEVEL},
        {"an unknown level", admin, 7, &good, 0, ERROR_INVALID_LEVEL},
        {"a command with a level", user, 9, &good, 1, ERROR_INVALID_PARAMETER},
        {"too short a devmode", user, 9, &cut, 0, ERROR_INVALID_PARAMETER},
        {"the server's handle", server, 9, &good, 0, ERROR_INVALID_HANDLE},
    };
    for (Case& c : cases) {
        // Neighbouring rows expect the same code, so an error left by the row before could pass
        // for this one if it were not cleared.
        SetLastError(0);
        EXPECT_FALSE(SetDevmode(c.handle, c.level, c.devmode, c.command)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Here the structure itself is missing, unlike the deleting call at level 9, whose structure
    // is there and holds a null devmode.
    EXPECT_FALSE(SetPrinterW(user, 9, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Several rows tried to store a user's devmode at level 9; none of them may have left one
    // behind.
    EXPECT_TRUE(DevmodeAt(user, 9).empty());
    EXPECT_EQ(DevmodeAt(admin, 8), before);
    ClosePrinter(server);
    ClosePrinter(user);
    ClosePrinter(admin);
}

// A stored value too short for its own header is no devmode of the user's:
// level 9 answers none and level 2 the printer's.
TEST_F(SpoolTest, AMangledUserDevmodeIsPassedOver) {
    HANDLE admin = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    std::vector<BYTE> printers = DevmodeOf(2), users = DevmodeOf(4);
    ASSERT_TRUE(SetDevmode(admin, 8, &printers)) << GetLastError();
    ClosePrinter(admin);
    HANDLE h = Open(u"QK Colour");
    users.resize(users.size() - 1); // the driver data cut short
    HKEY key = nullptr;
    // Written straight to the registry because SetPrinterW is handed a pointer without a length
    // and could not express this state. The header promises 8 driver bytes and the value holds 7,
    // so a reader must compare the stored size with the header before it trusts the header.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"QK Colour", 0, REG_BINARY, users.data(), DWORD(users.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(DevmodeAt(h, 9).empty());
    EXPECT_EQ(DevmodeAt(h, 2), printers);
    ClosePrinter(h);
}

// A printer-data write fails once at the chosen count: refused calls
// (no rights) do not count, and the failed write stores nothing.
TEST_F(SpoolTest, NthPrinterDataWriteFails) {
    HANDLE user = Open(u"QK Colour");
    HANDLE admin = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    DWORD v = 7, type = 0, need = 0;
    // Armed for the second write that gets through the rights check. The user's attempt at A is
    // refused and not counted, the admin's A is the first, and B is the second and fails.
    vast::testing::FailNthPrinterDataWrite(ERROR_NOT_ENOUGH_MEMORY, 2);
    EXPECT_EQ(SetPrinterDataW(user, W(u"A"), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetPrinterDataW(admin, W(u"A"), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              DWORD(ERROR_SUCCESS));
    // The Ex call with the key "PrinterDriverData" counts together with the plain call and reaches
    // the same values: B is looked for with GetPrinterDataW next.
    EXPECT_EQ(SetPrinterDataExW(admin, u"PrinterDriverData", u"B", REG_DWORD,
                                reinterpret_cast<BYTE*>(&v), 4),
              DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GetPrinterDataW(admin, W(u"B"), &type, nullptr, 0, &need),
              DWORD(ERROR_FILE_NOT_FOUND));
    // The fault fires once and is spent, so the same write goes through when repeated.
    EXPECT_EQ(SetPrinterDataW(admin, W(u"B"), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(user);
    ClosePrinter(admin);
}

// A fault of each kind stays pending until the call of its kind it names
// fires it; ClearFaults disarms every kind at once.
TEST_F(SpoolTest, InjectedFaultsArePendingUntilTheyFire) {
    HANDLE admin = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Faults", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string path = u"C:\\faults.bin";
    // The lambdas below capture these by reference, so they have to live as long as the table of
    // rows.
    DWORD v = 7, type = 0, need = 0;
    struct Row {
        const char* kind;
        std::function<void()> arm;  // the second call from now fails
        std::function<bool()> call; // TRUE when the call succeeded
    };
    // The order of the rows matters: both read rows read the value "V" that the write row before
    // them has stored. Moved ahead of it, they would fail for want of the value and not because of
    // the fault.
    const Row rows[] = {
        {"allocation", [] { vast::testing::FailNthAllocation(2); },
         [] {
             HGLOBAL g = GlobalAlloc(GPTR, 8);
             GlobalFree(g);
             return g != nullptr;
         }},
        {"file open", [] { vast::testing::FailNthOpen(ERROR_ACCESS_DENIED, 2); },
         [&] {
             HANDLE f =
                 CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             CloseHandle(f);
             return f != INVALID_HANDLE_VALUE;
         }},
        {"file write", [] { vast::testing::FailNthWrite(ERROR_DISK_FULL, 2); },
         [&] {
             HANDLE f =
                 CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             DWORD written = 0;
             // The result is kept so that the file is closed whether or not the write went
             // through; the next call creates the same file again without sharing.
             const BOOL ok = WriteFile(f, &v, 4, &written, nullptr);
             CloseHandle(f);
             return ok != FALSE;
         }},
        {"registry write", [] { vast::testing::FailNthRegistryValueWrite(ERROR_ACCESS_DENIED, 2); },
         [&] {
             return RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) ==
                    ERROR_SUCCESS;
         }},
        {"registry read", [] { vast::testing::FailNthRegistryValueRead(ERROR_ACCESS_DENIED, 2); },
         [&] {
             // The size is both input and output, so each call starts again from 4.
             DWORD size = 4;
             return RegQueryValueExW(key, u"V", nullptr, &type, reinterpret_cast<BYTE*>(&v),
                                     &size) == ERROR_SUCCESS;
         }},
        {"printer-data write",
         [] { vast::testing::FailNthPrinterDataWrite(ERROR_NOT_ENOUGH_MEMORY, 2); },
         [&] {
             return SetPrinterDataW(admin, W(u"V"), REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) ==
                    ERROR_SUCCESS;
         }},
        {"printer-data read",
         [] { vast::testing::FailNthPrinterDataRead(ERROR_NOT_ENOUGH_MEMORY, 2); },
         [&] {
             return GetPrinterDataW(admin, W(u"V"), &type, reinterpret_cast<BYTE*>(&v), 4, &need) ==
                    ERROR_SUCCESS;
         }},
    };
    // With a fault armed for the second call, the first succeeds and leaves one pending, the
    // second fails and leaves none, and the third succeeds again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // A fault left over from setup or an earlier row would shift the counts, so the test stops
        // here rather than report misleading failures.
        ASSERT_EQ(vast::testing::PendingFaults(), 0u);
        row.arm();
        EXPECT_TRUE(row.call());
        EXPECT_EQ(vast::testing::PendingFaults(), 1u);
        EXPECT_FALSE(row.call());
        EXPECT_EQ(vast::testing::PendingFaults(), 0u);
        EXPECT_TRUE(row.call());
        row.arm();
        vast::testing::ClearFaults();
        EXPECT_EQ(vast::testing::PendingFaults(), 0u);
        // Two calls are needed after the disarming: the first would have succeeded anyway, and
        // only the second would have met the fault.
        EXPECT_TRUE(row.call());
        EXPECT_TRUE(row.call());
    }
    RegCloseKey(key);
    ClosePrinter(admin);
}

TEST_F(SpoolTest, FormsInPaperCodeOrder) {
    HANDLE h = Open(u"QK Colour", PRINTER_ALL_ACCESS);
    auto forms = [&] {
        DWORD need = 0, count = 0;
        EnumFormsW(h, 1, nullptr, 0, &need, &count);
        std::vector<BYTE> buf(need);
        EXPECT_TRUE(EnumFormsW(h, 1, buf.data(), need, &need, &count));
        auto* f = reinterpret_cast<FORM_INFO_1W*>(buf.data());
        std::vector<std::pair<std::u16string, FORM_INFO_1W>> out;
        for (DWORD i = 0; i < count; ++i) {
            // The name is copied into a string because pName points into buf, which is gone when
            // the lambda returns. In the FORM_INFO_1W part only the flags and sizes may be used
            // afterwards, not its pName.
            out.emplace_back(f[i].pName, f[i]);
        }
        return out;
    };
    auto list = forms();
    ASSERT_EQ(list.size(), 119u); // 118 built-in and the fixture's user form
    // Form n is paper code n.
    struct {
        int code;
        const char16_t* name;
        LONG cx, cy;
    } known[] = {{1, u"Letter", 215900, 279400},
                 {5, u"Legal", 215900, 355600},
                 {8, u"A3", 297000, 420000},
                 {9, u"A4", 210000, 297000},
                 {11, u"A5", 148000, 210000},
                 {13, u"B5 (JIS)", 182000, 257000},
                 {20, u"Envelope #10", 104775, 241300},
                 {43, u"Japanese Postcard", 100000, 148000},
                 {70, u"A6", 105000, 148000},
                 {118, u"PRC Envelope #10 Rotated", 458000, 324000}};
    for (const auto& k : known) {
        // Paper codes start at 1 and the list at 0, so A4 with code 9 is at index 8. Sizes are in
        // thousandths of a millimetre: 210000 by 297000 is 210 mm by 297 mm, and Letter's 215900
        // is 8.5 inches.
        const auto& [name, f] = list[size_t(k.code - 1)];
        EXPECT_EQ(name, k.name);
        EXPECT_EQ(f.Size.cx, k.cx);
        EXPECT_EQ(f.Size.cy, k.cy);
        EXPECT_EQ(f.Flags, DWORD(FORM_BUILTIN));
        EXPECT_EQ(f.ImageableArea.right, k.cx);
    }
    // User forms follow the 118 built-in ones, so the first of them is at index 118.
    EXPECT_EQ(list[118].first, u"Custom1");
    EXPECT_EQ(list[118].second.Flags, DWORD(FORM_USER));

    FORM_INFO_1W add{FORM_PRINTER, W(u"Custom2"), {210000, 297000}, {1000, 2000, 209000, 295000}};
    ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&add)));
    // Adding the same name again is refused rather than replacing the form; changes go through
    // SetFormW.
    EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&add)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    // The form is found by name in any case, and the new structure spells it differently again, so
    // the check below can show that the stored spelling survives a change.
    FORM_INFO_1W changed{FORM_PRINTER, W(u"custom1"), {120000, 130000}, {0, 0, 120000, 130000}};
    ASSERT_TRUE(SetFormW(h, W(u"CUSTOM1"), 1, reinterpret_cast<BYTE*>(&changed)));
    list = forms();
    ASSERT_EQ(list.size(), 120u);
    EXPECT_EQ(list[118].first, u"Custom1"); // keeps its place and its name
    EXPECT_EQ(list[118].second.Size.cx, 120000);
    EXPECT_EQ(list[119].first, u"Custom2");
    EXPECT_EQ(list[119].second.ImageableArea.top, 2000);

    // Starts at a value no answer would give, so the 0 expected below must have been written by
    // the call.
    DWORD need = 99;
    BYTE buf[256];
    EXPECT_FALSE(GetFormW(h, W(u"Not a form"), 1, buf, sizeof buf, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_NAME));
    EXPECT_EQ(need, 0u); // no size for a missing form
    EXPECT_TRUE(GetFormW(h, W(u"a4"), 1, buf, sizeof buf, &need));
    EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(buf)->Size.cy, 297000);
    // Built-in forms cannot be deleted. Only the user form goes, which brings the count from 120
    // back to 119.
    EXPECT_FALSE(DeleteFormW(h, W(u"A4")));
    EXPECT_TRUE(DeleteFormW(h, W(u"Custom1")));
    EXPECT_EQ(forms().size(), 119u);
    // A width of 0 is refused even though the height is usable.
    FORM_INFO_1W bad{0, W(u"Zero"), {0, 1000}, {}};
    EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&bad)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FORM_SIZE));
    ClosePrinter(h);
}

TEST_F(SpoolTest, JobsGoToFilesAndWritesCanBeShort) {
    HANDLE h = Open(u"QK Colour");
    DWORD written = 0;
    BYTE data[] = "0123456789";
    // Without an open document there is nowhere for the bytes to go, so a write has to follow
    // StartDocPrinterW.
    EXPECT_FALSE(WritePrinter(h, data, 10, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SPL_NO_STARTDOC));

    DOC_INFO_1W doc{W(u"Report"), nullptr, W(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    // A handle holds one document at a time, and the refused second start leaves the first open,
    // as the writes below show.
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PRINTER_STATE));
    EXPECT_TRUE(StartPagePrinter(h));
    // Scripts the next two writes: the first takes 4 of the 10 bytes and still succeeds, the
    // second takes none and fails. The third is past the script and takes everything.
    vast::testing::ScriptWritePrinter({{4}, {0, ERROR_DISK_FULL}});
    EXPECT_TRUE(WritePrinter(h, data, 10, &written));
    EXPECT_EQ(written, 4u);
    // After a short write the caller goes on from the first byte not taken: 4 bytes went, so 6
    // remain from data + 4. The failed write took nothing, so the same 6 are sent once more and
    // the file ends up with 10 bytes, none twice.
    EXPECT_FALSE(WritePrinter(h, data + 4, 6, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WritePrinter(h, data + 4, 6, &written));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(EndPagePrinter(h));

    // The spooler sees the job while it spools.
    DWORD need = 0, count = 0;
    EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> jobs(need);
    ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, jobs.data(), need, &need, &count));
    ASSERT_EQ(count, 1u);
    auto* ji = reinterpret_cast<JOB_INFO_1W*>(jobs.data());
    EXPECT_EQ(ji->JobId, id);
    EXPECT_EQ(std::u16string(ji->pDocument), u"Report");
    EXPECT_TRUE(ji->Status & JOB_STATUS_SPOOLING);
    // One page was started and ended on this job.
    EXPECT_EQ(ji->TotalPages, 1u);

    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_FALSE(EndDocPrinter(h));
    auto bytes = vast::testing::JobData(id);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    // File names pad the id to five digits. The four fixed zeros suit a one-digit id, which a new
    // sandbox gives for its first job.
    EXPECT_EQ(vast::testing::JobFilePath(id),
              HostFile("c/WINDOWS/system32/spool/PRINTERS/0000" + std::to_string(id) + ".SPL"));
    auto records = vast::testing::SpoolJobs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, vast::testing::JobRecord::Spooled);
    EXPECT_EQ(records[0].bytes, 10u);

    // Still queued until the port reports the last page out.
    BYTE one[512];
    EXPECT_TRUE(GetJobW(h, id, 1, one, sizeof one, &need));
    // The report that the last page is out takes the job from the queue; asking for its id
    // afterwards is an invalid parameter.
    EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
    EXPECT_FALSE(GetJobW(h, id, 1, one, sizeof one, &need));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ClosePrinter(h);
}

// An output file the caller names resolves like any Windows path: ".."
// stops at the drive, so it lands inside the sandbox; its folders must exist,
// the spooler creates none of them.
TEST_F(SpoolTest, OutputFilesStayInTheSandboxAndNeedTheirFolder) {
    HANDLE h = Open(u"QK Colour");
    BYTE data[] = "job";
    DWORD written = 0;
    // The target folder is made first, as the spooler would not; the document's path then climbs
    // two levels above the drive and has to end up here all the same.
    std::filesystem::create_directories(HostFile("c/outside"));
    DOC_INFO_1W climb{W(u"A"), W(u"C:\\..\\..\\outside\\job.prn"), W(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&climb));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(vast::testing::JobFilePath(id), HostFile("c/outside/job.prn"));
    ASSERT_TRUE(WritePrinter(h, data, 3, &written));
    EXPECT_TRUE(EndDocPrinter(h));
    EXPECT_EQ(vast::testing::JobData(id).size(), 3u);
    // If the climb had been followed on the host, the folder would have appeared next to the
    // sandbox root.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Root()).parent_path() / "outside"));

    // One path lacks its folders on an existing drive, the other names a drive with no folder in
    // the sandbox. Both give the same error, which is why it is cleared before each call.
    for (const char16_t* missing : {u"C:\\no\\such\\job.prn", u"D:\\job.prn"}) {
        DOC_INFO_1W doc{W(u"B"), W(missing), W(u"RAW")};
        SetLastError(0);
        EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    }
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/no")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("d")));
    ClosePrinter(h);
}

TEST_F(SpoolTest, AbortedAndCancelledJobs) {
    HANDLE h = Open(u"QK Colour");
    DOC_INFO_1W doc{W(u"A"), nullptr, nullptr};
    BYTE data[4] = {1, 2, 3, 4};
    DWORD written;

    // AbortPrinter drops the job and its spool file.
    DWORD a = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_TRUE(WritePrinter(h, data, 4, &written));
    // Remembered while the job is open, to check the same path after the abort.
    std::string path = vast::testing::JobFilePath(a);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(AbortPrinter(h));
    EXPECT_FALSE(std::filesystem::exists(path));

    // A job deleted while it spools refuses further data.
    DWORD b = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    // A second handle to the same printer stands for another program that deletes the job while
    // the first is still writing.
    HANDLE monitor = Open(u"QK Colour");
    EXPECT_TRUE(SetJobW(monitor, b, 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_FALSE(WritePrinter(h, data, 4, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PRINT_CANCELLED));
    // The document on the handle still has to be ended after the deletion, and that succeeds; the
    // handle can then start the next one.
    EXPECT_TRUE(EndDocPrinter(h));

    // Closing the handle with the document open abandons the job.
    std::filesystem::create_directories(HostFile("c/out"));
    DOC_INFO_1W toFile{W(u"B"), W(u"C:\\out\\job.prn"), W(u"RAW")};
    DWORD c = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&toFile));
    ASSERT_TRUE(WritePrinter(h, data, 4, &written));
    EXPECT_EQ(vast::testing::JobFilePath(c), HostFile("c/out/job.prn"));
    EXPECT_TRUE(ClosePrinter(h));

    auto records = vast::testing::SpoolJobs();
    // Jobs that were dropped leave the queue but stay in the test records, one for each of the
    // three ways to abandon a job.
    ASSERT_EQ(records.size(), 3u);
    for (const auto& r : records) {
        EXPECT_EQ(r.state, vast::testing::JobRecord::Aborted) << r.id;
    }
    // Starts at 5 so that the 0 below is known to come from the call. With no jobs to return, a
    // null buffer of size 0 is enough and the call succeeds.
    DWORD need = 0, count = 5;
    EXPECT_TRUE(EnumJobsW(monitor, 0, 10, 1, nullptr, 0, &need, &count));
    EXPECT_EQ(count, 0u);

    // A null data type was accepted for the jobs above; a named one has to be known to the
    // spooler.
    DOC_INFO_1W bad{W(u"C"), nullptr, W(u"XPS")};
    h = Open(u"QK Colour");
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&bad)), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATATYPE));
    ClosePrinter(h);
    ClosePrinter(monitor);
}

} // namespace

namespace {

// The ids of new jobs follow the spool files the folder already holds (kept
// from earlier runs, or written by other programs in the same root): the
// first job takes the id after the highest, in at least five digits, and
// other names in the folder are no ids.
TEST_F(SpoolTest, NewJobsTakeTheIdAfterTheHighestSpoolFile) {
    // Each row gives the files already there, the id the first job must get and its file name.
    // With 7 and 3 kept the next is 8. In the row with notes.txt only 00004.SPL counts: the others
    // lack the extension, contain letters or have fewer than five digits. With 1, 2, 5 and
    // 4294967295 kept, the highest is past the last id, so the lowest unused one, 3, is taken.
    const struct {
        std::vector<const char*> kept;
        DWORD first;
        const char* file;
    } cases[] = {
        {{}, 1, "00001.SPL"},
        {{"00007.SPL", "00003.SPL"}, 8, "00008.SPL"},
        {{"99999.SPL"}, 100000, "100000.SPL"},
        {{"00004.SPL", "notes.txt", "ab123.SPL", "00050.SHD", "0012.SPL"}, 5, "00005.SPL"},
        // StartDoc answers an id as a positive int: past the last one, ids
        // wrap to the lowest that no file names.
        {{"2147483646.SPL"}, 2147483647, "2147483647.SPL"},
        {{"2147483647.SPL"}, 1, "00001.SPL"},
        {{"00001.SPL", "00002.SPL", "00005.SPL", "4294967295.SPL"}, 3, "00003.SPL"},
        {{"9999999999.SPL", "00001.SPL"}, 2, "00002.SPL"},
    };
    const std::string folder = HostFile("c/WINDOWS/system32/spool/PRINTERS");
    for (const auto& c : cases) {
        // The kept files are laid down after this call, so the new spooler must not settle its
        // next id before the printer is opened.
        vast::testing::SetSandboxRoot(Root()); // a new spooler, as in a new process
        // The files of the case before, its own jobs among them, would otherwise count towards the
        // highest id.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const char* name : c.kept) {
            std::ofstream(folder + "/" + name) << "old";
        }
        HANDLE h = Open(u"QK Colour");
        DOC_INFO_1W doc{W(u"A"), nullptr, nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
        EXPECT_EQ(id, c.first) << c.file;
        EXPECT_EQ(vast::testing::JobFilePath(id), folder + "/" + c.file);
        EXPECT_TRUE(EndDocPrinter(h));
        // The next job of the same process follows it (after the last id:
        // the lowest free one).
        const DWORD next = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
        // Normally one more than the first id, as 8 is followed by 9. After 2147483647 the search
        // starts over and finds 1, since in both cases that reach it no kept file has that number.
        EXPECT_EQ(next, c.first == 2147483647 ? 1 : c.first + 1) << c.file;
        EXPECT_TRUE(EndDocPrinter(h));
        ClosePrinter(h);
    }
}

// A job deleted once it has spooled, or once it has printed (which took it
// out of the queue), leaves with its spool file; a file the caller named
// stays.
TEST_F(SpoolTest, ADeletedSpooledJobTakesItsSpoolFile) {
    HANDLE h = Open(u"QK Colour");
    std::filesystem::create_directories(HostFile("c/out"));
    // Covers both kinds of output, the spooler's own file and one the caller named, each deleted
    // before and after printing. Only the kind of output decides whether the file stays.
    const struct {
        const char16_t* output;
        bool printed;
        bool fileStays;
    } cases[] = {{nullptr, false, false},
                 {nullptr, true, false},
                 {u"C:\\out\\job.prn", false, true},
                 {u"C:\\out\\job.prn", true, true}};
    for (const auto& c : cases) {
        DOC_INFO_1W doc{W(u"A"), W(c.output), nullptr};
        const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
        ASSERT_NE(id, 0u);
        BYTE data[3] = {1, 2, 3};
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(h, data, 3, &written));
        ASSERT_TRUE(EndDocPrinter(h));
        const std::string path = vast::testing::JobFilePath(id);
        // Makes sure that the file exists before the deletion, so that its absence afterwards
        // means something.
        ASSERT_TRUE(std::filesystem::exists(path));
        if (c.printed) {
            EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
            EXPECT_TRUE(std::filesystem::exists(path)) << "a printed job keeps its file";
        }
        // For a printed job the id is no longer in the queue, yet deleting by id must still find
        // it in order to remove its spool file.
        EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
        EXPECT_EQ(std::filesystem::exists(path), c.fileStays) << path;
        DWORD need = 0, count = 5;
        EXPECT_TRUE(EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count));
        EXPECT_EQ(count, 0u);
    }
    ClosePrinter(h);
}

} // namespace
