// Saves that fail, as the user meets them: the device sheet's OK and the
// first OK of Printing Preferences with a Secure Print job, played through
// compstui on the library the spooler loads, with the n-th file open or
// write, registry read or write and printer-data read or write from the OK
// on failing in turn (n = 1, 2, ... until the save no longer reaches its
// fault). After each the printer prints a page
// as an application does, from a DC made without a devmode (so from the
// user's preferences), and the job's PJL header is read. A sheet that
// answered OK prints the new settings whole and showed no box; one that
// failed told the user in one box and prints the old settings whole.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "vast/bytes.h"
#include "vast/host.h"
#include "vast/platform_testing_windows.h"
#include "win32/compstui.h"
#include "win32/crypt.h"
#include "win32/printdc.h"
#include "win32/winddiui.h"

namespace {

using Bytes = std::vector<BYTE>;
using Lines = std::vector<std::string>;
using Tree = std::map<std::u16string, Bytes>;

class FailedSaves : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        ASSERT_TRUE(vast::testing::InitializePrinter(kPrinter));
        library_ = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
        ASSERT_NE(library_, nullptr);
        // The shell's window the preferences open over.
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"FailedSavesShell";
        RegisterClassW(&wc);
        shell_ = CreateWindowExW(0, u"FailedSavesShell", u"Printers", WS_POPUP, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(shell_, nullptr);
        ASSERT_TRUE(usr_GetKeyPath(printer_, set_, userKey_, nullptr, TRUE));
    }
    void TearDown() override {
        vast::testing::SetCommonSheetFrame(u"", nullptr);
        DestroyWindow(shell_);
        FreeLibrary(library_);
        PrinterTest::TearDown();
    }

    // Plays the device sheet (device) or Printing Preferences with a script
    // and its dialogs' scripts; TRUE when the sheet's result is OK, as the
    // caller's DocumentProperties or PrinterProperties would answer it.
    // Printing Preferences' devmode goes to *devmode.
    // `atOk`, when given, is called just before the sheet's last step (its
    // OK).
    bool Play(bool device, const std::string& script,
              const std::vector<std::pair<WORD, std::string>>& dialogs, Bytes* devmode,
              const std::function<void()>& atOk = nullptr) {
        vast::testing::Script steps;
        std::string error;
        EXPECT_TRUE(vast::testing::ParseScript(script, steps, &error)) << error;
        if (atOk && !steps.empty()) {
            steps.insert(steps.end() - 1, vast::testing::act::Call([&](HWND) { atOk(); }));
        }
        vast::testing::QueueSheetScript(0, steps);
        for (const auto& [id, text] : dialogs) {
            vast::testing::Script block;
            EXPECT_TRUE(vast::testing::ParseScript(text, block, &error)) << error;
            vast::testing::QueueDialogScript(id, block);
        }
        std::u16string name = kPrinter;
        DEVICEPROPERTYHEADER dev{};
        DOCUMENTPROPERTYHEADER doc{};
        LPARAM header = 0;
        auto sheets = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(
            library_, device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets"));
        if (device) {
            dev.cbSize = sizeof dev;
            dev.hPrinter = printer_;
            dev.pszPrinterName = name.data();
            header = LPARAM(&dev);
            vast::testing::SetCommonSheetFrame(u"", nullptr);
        } else {
            doc.cbSize = sizeof doc;
            doc.hPrinter = printer_;
            doc.pszPrinterName = name.data();
            doc.fMode = DM_IN_PROMPT | DM_USER_DEFAULT;
            const LONG size = sheets(nullptr, LPARAM(&doc));
            devmode->assign(size_t(size > 0 ? size : 0), 0);
            doc.pdmOut = reinterpret_cast<DEVMODEW*>(devmode->data());
            doc.cbOut = DWORD(devmode->size());
            doc.fMode |= DM_OUT_BUFFER;
            header = LPARAM(&doc);
            vast::testing::SetCommonSheetFrame(name + u" Printing Preferences", nullptr);
        }
        DWORD result = CPSUI_CANCEL;
        const LONG ran = CommonPropertySheetUIW(device ? nullptr : shell_, sheets, header, &result);
        return ran == CPSUI_OK && result == CPSUI_OK;
    }
    // What the shell does with the devmode of an OK'd Printing Preferences:
    // keeps it as the user's.
    void KeepAsUsers(Bytes& devmode) {
        PRINTER_INFO_9W user = {reinterpret_cast<DEVMODEW*>(devmode.data())};
        ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&user), 0));
    }
    // What a job is made from: the user's devmode of the printer, the
    // values of the user's key of the printer (secrets unsealed: a seal
    // draws a new nonce each time) and the printer's data, each chunked blob
    // read whole from its chunks (a blob's size value names the generation
    // of its chunks, whose leftovers of other saves no reader sees). Runs
    // that leave the same share one printed job: printing is what costs.
    Tree Stores() const {
        Tree stores;
        for (auto [name, value] : vast::testing::RegistryTree(userKey_)) {
            DATA_BLOB in = {DWORD(value.size() - 4), value.data() + 4};
            DATA_BLOB out = {0, nullptr};
            if (name.find(u'\\') != std::u16string::npos) {
                continue; // the favourites and stamps of the user
            }
            if (name.ends_with(u"Secret") &&
                CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
                value.assign(out.pbData, out.pbData + out.cbData);
                LocalFree(out.pbData);
            }
            stores[u"user" + name] = value;
        }
        for (const auto& [name, value] : vast::testing::RegistryTree(u"Printers\\DevModePerUser")) {
            stores[u"devmode" + name] = value;
        }
        Tree data = vast::testing::RegistryTree(
            std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter,
            HKEY_LOCAL_MACHINE);
        Tree blobs;
        for (const auto& [name, value] : data) {
            if (!name.ends_with(u"Size") || value.size() != 8) {
                continue;
            }
            const std::u16string prefix = name.substr(0, name.size() - 4);
            const DWORD word = vast::load_le32(value.data() + 4);
            const DWORD size = word & 0x7FFFFFFF;
            Bytes blob;
            for (DWORD i = 1; blob.size() < size; ++i) {
                const auto chunk = data.find(prefix + (word >> 31 ? u"." : u"") +
                                             vast::Utf8ToUtf16(std::to_string(i)));
                if (chunk == data.end()) {
                    break;
                }
                blob.insert(blob.end(), chunk->second.begin() + 4, chunk->second.end());
            }
            blobs[u"blob" + prefix] = blob;
        }
        for (auto it = data.begin(); it != data.end();) {
            bool chunk = false;
            for (const auto& [blob, bytes] : blobs) {
                const std::u16string prefix = blob.substr(4);
                if (it->first.starts_with(prefix) && it->first.size() > prefix.size()) {
                    const char16_t next = it->first[prefix.size()];
                    chunk = chunk || next == u'.' || (next >= u'0' && next <= u'9') ||
                            it->first == prefix + u"Size";
                }
            }
            it = chunk ? data.erase(it) : std::next(it);
        }
        for (auto& [name, value] : data) {
            stores[u"printer" + name] = value;
        }
        stores.merge(blobs);
        return stores;
    }
    // The job attribute lines of the header of a page printed from a DC
    // made without a devmode; {"refused"} when the document did not start.
    // Stores printed before answer their job's lines.
    Lines Printed() {
        const Tree stores = Stores();
        for (const auto& [printed, lines] : printed_) {
            if (printed == stores) {
                return lines;
            }
        }
        const Lines lines = Print();
        printed_.emplace_back(stores, lines);
        return lines;
    }
    Lines Print() {
        // A sign-in prompt, when the job asks for one, signs in with what it
        // shows.
        vast::testing::QueueDialogScript(3550, {vast::testing::act::Ok()});
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
        EXPECT_NE(dc, nullptr);
        const std::u16string document = u"saved";
        DOCINFOW info = {sizeof info, document.c_str(), nullptr, nullptr, 0};
        const int job = StartDocW(dc, &info);
        if (job <= 0) {
            DeleteDC(dc);
            return {"refused"};
        }
        EXPECT_EQ(StartPage(dc), 1);
        Rectangle(dc, 100, 100, 400, 300);
        EXPECT_EQ(EndPage(dc), 1);
        EXPECT_EQ(EndDoc(dc), 1);
        DeleteDC(dc);
        const Bytes data = vast::testing::JobData(DWORD(job));
        const std::string text(data.begin(), data.end());
        const std::string header = text.substr(0, text.find("@PJL ENTER LANGUAGE"));
        Lines lines;
        for (size_t at = header.find("@PJL SET JOBATTR="); at != std::string::npos;
             at = header.find("@PJL SET JOBATTR=", at + 1)) {
            lines.push_back(header.substr(at + 17, header.find('\n', at) - at - 17));
        }
        return lines;
    }
    // The boxes shown since the last call, as "TEXT".
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        vast::testing::ClearMessageBoxes();
        return texts;
    }

    // Walks the save the script's OK makes from the old settings (which
    // print `before`; the new ones print `after`) with each fault of every
    // kind in turn, counted from the OK (what the sheet does before it is
    // not the save); `reset` puts the old settings back. An OK'd Printing
    // Preferences' devmode is kept as the shell keeps it.
    void Walk(bool device, const std::string& script,
              const std::vector<std::pair<WORD, std::string>>& dialogs, const Lines& before,
              const Lines& after, const std::u16string& notStored,
              const std::function<void()>& reset,
              std::initializer_list<vast::testing::Fault> failing) {
        vast::testing::FailureWalk walk;
        walk.ArmInStep();
        // The old settings as the walk starts from them, put back after a
        // run only when it changed them (each write of the registry costs).
        const Tree old = Stores();
        bool ok = false;
        Bytes devmode;
        const vast::testing::WalkFailures failures = walk.RunEvery(
            [&] {
                Boxes();
                return ok = Play(device, script, dialogs, &devmode, [&] { walk.ArmHere(); });
            },
            [&](bool, unsigned) {
                const std::vector<std::u16string> boxes = Boxes();
                if (ok) {
                    EXPECT_TRUE(boxes.empty()) << std::string(boxes[0].begin(), boxes[0].end());
                    if (!device) {
                        KeepAsUsers(devmode);
                    }
                } else {
                    ASSERT_EQ(boxes.size(), 1u);
                    EXPECT_EQ(boxes[0],
                              notStored + u" could not be stored; they stay as they were.");
                }
                EXPECT_EQ(Printed(), ok ? after : before) << (ok ? "stored" : "failed");
                Boxes();
                if (Stores() != old) {
                    reset();
                }
            },
            // The allocations of the store behind each OK are walked where
            // the store is called (DeviceSave, and the settings and
            // favourites walks): hundreds of whole sheets here.
            {vast::testing::Fault::kAllocation});
        for (const vast::testing::Fault kind : failing) {
            EXPECT_GT(failures[kind], 0u) << vast::testing::FaultName(kind);
        }
    }

    HMODULE library_ = nullptr;
    HWND shell_ = nullptr;
    std::vector<std::pair<Tree, Lines>> printed_;
    WCHAR userKey_[USR_KEY_CHARS] = {};
};

// Accounting switched on with a department and its user and code: the
// switch lies in the device data, the user in the user's settings record,
// the code in the secret beside it. The job of the new settings asks for a
// sign-in and names the user as its owner; that of the old ones neither.
TEST_F(FailedSaves, TheDeviceSheetsOkStoresAllOrNothing) {
    const std::string script =
        "click 3484\nchoose 3474 \"Alternate\"\nchoose 1061 \"Department\"\nfocus 1343\n"
        "type 1343 \"sales\"\nfocus 1347\ntype 1347 \"73914682\"\nfocus 1061\nok\n";
    // The old settings as they stand.
    DWORD size = 0;
    ASSERT_TRUE(prn_GetChunkedData(printer_, PRNDATA_PRINTERDATA, nullptr, &size));
    Bytes data(size);
    ASSERT_TRUE(prn_GetChunkedData(printer_, PRNDATA_PRINTERDATA, data.data(), &size));
    const auto user = vast::testing::RegistryTree(userKey_);
    const auto reset = [&] {
        ASSERT_TRUE(
            prn_SetChunkedData(printer_, data.data(), DWORD(data.size()), PRNDATA_PRINTERDATA, 0));
        ASSERT_TRUE(vast::testing::DeleteRegistryTree(userKey_));
        for (const auto& [name, value] : user) {
            ASSERT_EQ(name[0], u'|');
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, userKey_, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &k, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(k, name.c_str() + 1, 0, value[0], value.data() + 4,
                           DWORD(value.size() - 4));
            RegCloseKey(k);
        }
    };
    const Lines before = Printed();
    Bytes unused;
    ASSERT_TRUE(Play(true, script, {}, &unused));
    ASSERT_TRUE(Boxes().empty());
    const Lines after = Printed();
    EXPECT_EQ(before, Lines{});
    EXPECT_EQ(after, (Lines{"\"@ACUS=Guest\"", "\"@JOAU=sales\""}));
    reset();
    ASSERT_EQ(Printed(), before);
    Walk(true, script, {}, before, after, u"The printer's settings", reset,
         {vast::testing::Fault::kRegistryWrite, vast::testing::Fault::kPrinterDataWrite});
}

// The first Secure Print job of Printing Preferences: the job type lies in
// the devmode the shell keeps, the user id in the user's settings record,
// the password in the secret beside it. A job of the new settings carries
// all three; one of the old settings is a normal job.
TEST_F(FailedSaves, PrintingPreferencesFirstSecureJobStoresAllOrNothing) {
    const std::string script = "choose 3834 \"Secure Print\"\nclick 3833\nok\n";
    const std::vector<std::pair<WORD, std::string>> dialogs = {
        {533, "type 1549 \"alice\"\nfocus 1550\ntype 1550 \"1234\"\nfocus 1549\nok\n"}};
    const auto reset = [&] {
        ASSERT_TRUE(vast::testing::DeleteRegistryTree(userKey_));
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\DevModePerUser", 0, KEY_ALL_ACCESS,
                          &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kPrinter);
            RegCloseKey(key);
        }
    };
    reset();
    const Lines before = Printed();
    Bytes devmode;
    ASSERT_TRUE(Play(false, script, dialogs, &devmode));
    ASSERT_TRUE(Boxes().empty());
    KeepAsUsers(devmode);
    const Lines after = Printed();
    EXPECT_EQ(before, Lines{});
    EXPECT_EQ(after, (Lines{"\"@USID=alice\"", "\"@PSWD=MTIzNA==\"", "\"@DOCN=saved\""}));
    reset();
    ASSERT_EQ(Printed(), before);
    // It writes no printer data.
    Walk(false, script, dialogs, before, after, u"Your printing preferences", reset,
         {vast::testing::Fault::kRegistryWrite});
}

} // namespace
