// Printer initialisation and upgrade through the loaded library, as the
// spooler calls them, checked against the printer data they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_services.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "ui/printer/printer.h"
#include "ui/settings/xset.h"
#include "vast/host.h"

namespace {

using EventFn = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
using UpgradeFn = BOOL (*)(DWORD, LPBYTE);

// Loads the UI library through the emulated host and calls its exported entry points, so the tests
// cover the same route the spooler takes. The helpers then read back what was left on the printer;
// they return raw bytes, so a comparison also covers lengths and terminators.
class PrinterEvents : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // Written before the load, so the settings file is already in the library's directory when
        // its first code runs. The host path c/drv is the C:\drv that LoadLibraryW is given.
        std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << "[LOG]\r\nLog=3\r\n";
        library_ = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
        ASSERT_NE(library_, nullptr);
        event_ = reinterpret_cast<EventFn>(GetProcAddress(library_, "DrvPrinterEvent"));
        upgrade_ = reinterpret_cast<UpgradeFn>(GetProcAddress(library_, "DrvUpgradePrinter"));
        ASSERT_TRUE(event_ && upgrade_);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so the handle may still be
        // null here. The library goes before the base class takes down the environment it was
        // loaded in.
        if (library_) {
            FreeLibrary(library_);
        }
        PrinterTest::TearDown();
    }
    BOOL Event(INT event) {
        // The entry point takes a writable LPWSTR, so it gets a local copy of the name instead of
        // the constant itself.
        std::u16string name(kPrinter);
        return event_(name.data(), event, 0, 0);
    }
    std::vector<BYTE> Blob(LPCWSTR prefix, LPCWSTR sizeName) {
        void* blob = nullptr;
        DWORD size = 0;
        // The blob lies in chunks under value names that start with the prefix, and its length is
        // in a value of its own. A failed read gives an empty vector, so a missing blob and an
        // empty one look alike to the caller; tests that index into the result check its size
        // first.
        if (!prn_GetChunkedBlob(printer_, &blob, &size, prefix, sizeName)) {
            return {};
        }
        std::vector<BYTE> bytes(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
        // The reader hands over a global block that the caller owns, so it is freed once the bytes
        // are copied.
        GlobalFree(blob);
        return bytes;
    }
    // The printer forms (FORM_PRINTER) by name.
    std::vector<FORM_INFO_1W> PrinterForms() {
        // The first call has no buffer and serves to learn the size; the second fills forms_. The
        // returned records point into that buffer for their names, so the next call to this method
        // invalidates the pName of earlier results.
        DWORD needed = 0, count = 0;
        EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
        forms_.assign(needed, 0);
        EXPECT_TRUE(EnumFormsW(printer_, 1, forms_.data(), needed, &needed, &count));
        std::vector<FORM_INFO_1W> out;
        const auto* all = reinterpret_cast<const FORM_INFO_1W*>(forms_.data());
        for (DWORD i = 0; i < count; ++i) {
            // The spooler also lists built-in and user forms; the flag leaves just those a driver
            // has added to the printer.
            if (all[i].Flags == FORM_PRINTER) {
                out.push_back(all[i]);
            }
        }
        return out;
    }
    std::vector<BYTE> Dword(DWORD v) {
        // Low byte first, as a REG_DWORD is stored: 0x0F88 becomes 88 0F 00 00.
        return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    }
    HMODULE library_ = nullptr;
    EventFn event_ = nullptr;
    UpgradeFn upgrade_ = nullptr;
    // Backs the strings of the records PrinterForms returns, so it has to outlive them and is a
    // member, not a local.
    std::vector<BYTE> forms_;
};

// The same tests' setup with another model, one that brings a printer form of its own and for
// which SupportJobOwnerTool is stored as 1 instead of 0.
class PrinterEventsInitModel : public PrinterEvents {
  protected:
    std::string Model() const override { return "variants/printer-init"; }
};

TEST_F(PrinterEvents, InitializeStoresThePrinterData) {
    // The user keeps a value of their own in a per-user field.
    USERSETTINGINFO user{};
    std::vector<BYTE> devData(DEVDATA_SIZE);
    // The per-user settings start from the printer's present device data, so the one field changed
    // below is the only difference the save introduces.
    ASSERT_TRUE(prn_ReadDeviceData(printer_, devData.data(), set_));
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, devData.data(), &user));
    DWORD count = 0;
    const USRFIELD* field = usr_GetFields(USR_FIELDS_A, &count);
    ASSERT_GT(count, 0u);
    while (field->type != 3 && field->type != 1) {
        ++field;
    }
    // Flipping bits 0 and 2 is certain to change the low byte, whatever it holds: 0 becomes 5, 1
    // becomes 4.
    reinterpret_cast<BYTE*>(&user)[field->offset] ^= 0x5;
    // The field is read as two bytes, low byte first, so no alignment of its offset is assumed.
    const WORD userValue = WORD(reinterpret_cast<BYTE*>(&user)[field->offset] |
                                reinterpret_cast<BYTE*>(&user)[field->offset + 1] << 8);
    // Saved before the event, so that initialisation runs with a user's value present and could
    // wrongly carry it into the printer-wide data.
    ASSERT_TRUE(usr_Save(printer_, set_, &user, USR_SAVE_AS_IS));

    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));

    LPWSTR file = nullptr;
    ASSERT_EQ(ddd_GetFileName(set_->main, 2, &file), 0);
    const std::u16string driverFile(file);
    GlobalFree(file);
    // One more unit than the name has, left at zero: the stored string must include its
    // terminator. A name of 10 characters gives 22 bytes.
    std::vector<BYTE> expected((driverFile.size() + 1) * 2, 0);
    std::memcpy(expected.data(), driverFile.c_str(), driverFile.size() * 2);
    EXPECT_EQ(Data(printer_, u"SPLUserModePrinterDriver"), expected);
    EXPECT_EQ(Data(printer_, u"SupportJobOwnerTool"), Dword(0));
    // No id was stored beforehand, so the event makes one; its value can't be predicted and just
    // the length is checked.
    EXPECT_EQ(Data(printer_, u"PRNID").size(), size_t(PRNID_SIZE));

    // The stored device data holds the per-user field at its default; the
    // device data read for the user still holds the user's value.
    std::vector<BYTE> stored = Blob(u"PrinterData", u"PrinterDataSize");
    ASSERT_EQ(stored.size(), size_t(DEVDATA_SIZE));
    USERSETTINGINFO defaults{};
    // The defaults depend on a capability of the model, so it is asked of the loaded set and not
    // assumed.
    usr_InitDefaults(ddd_HasCapability(set_, DDD_CAP_BIT(25)), &defaults);
    const WORD defaultValue = WORD(reinterpret_cast<BYTE*>(&defaults)[field->offset] |
                                   reinterpret_cast<BYTE*>(&defaults)[field->offset + 1] << 8);
    // If the changed value happened to equal the default, the two checks below could not tell the
    // stored data from the user's.
    ASSERT_NE(defaultValue, userValue);
    DWORD value = 0;
    ASSERT_TRUE(item_GetNumber(field->funcId, nullptr, stored.data(), &value));
    EXPECT_EQ(WORD(value), defaultValue);
    std::vector<BYTE> read(DEVDATA_SIZE);
    // Reading through this call lays the user's saved fields over the stored data, which is why
    // the same item now gives the other value.
    ASSERT_TRUE(prn_ReadDeviceData(printer_, read.data(), set_));
    ASSERT_TRUE(item_GetNumber(field->funcId, nullptr, read.data(), &value));
    EXPECT_EQ(WORD(value), userValue);

    // N_Dev: the record of the model's default block; no marking settings.
    DRVDEVMODEEX dm{};
    ASSERT_TRUE(ddd_FillDefaults(set_, &dm, nullptr, u"DummyName"));
    std::vector<BYTE> nDev = Blob(u"N_Dev", u"N_DevSize");
    ASSERT_EQ(nDev.size(), size_t(XSET_NDEV_HEADER + XSET_NDEV_SIZE));
    // "NDEV001" with its terminator takes 16 bytes; the numbers at offsets 16 and 20 follow low
    // byte first, 0x5238 and 0x0F88. The block itself starts at offset 24.
    const BYTE header[24] = {'N', 0, 'D', 0, 'E', 0, 'V', 0, '0', 0, '0', 0, '1', 0, 0, 0,
                             0x38, 0x52, 0, 0, 0x88, 0x0F, 0, 0};
    EXPECT_EQ(std::memcmp(nDev.data(), header, sizeof header), 0);
    EXPECT_EQ(std::memcmp(nDev.data() + 24, reinterpret_cast<BYTE*>(&dm) + DRVDEVMODE_SIZE,
                          XSET_NDEV_SIZE),
              0);
    // Seven characters take 14 bytes and the remaining 6 are zero. Comparing the whole vector also
    // proves that nothing follows the header.
    const BYTE olq[20] = {'O', 0, 'L', 0, 'Q', 0, 'I', 0, 'N', 0, 'F', 0, 'O', 0};
    EXPECT_EQ(Blob(u"OLQInfo", u"OLQInfoSize"), std::vector<BYTE>(olq, olq + 20));

    // The font substitution table, raw.
    LPWSTR table = ddd_BuildFontSubTable(set_);
    ASSERT_NE(table, nullptr);
    const DWORD tableSize = prn_FontSubTableSize(table);
    // More than a single UTF-16 unit, so the comparison below is not between two empty tables.
    ASSERT_GT(tableSize, 2u);
    std::vector<BYTE> expectedTable(reinterpret_cast<BYTE*>(table),
                                    reinterpret_cast<BYTE*>(table) + tableSize);
    GlobalFree(table);
    EXPECT_EQ(Blob(u"FontSubTable", u"FontSubTableSize"), expectedTable);

    // The status monitor's key name: the per-user base and the id.
    WCHAR keyName[SMON_NAME_CHARS] = {};
    ASSERT_TRUE(smon_GetKeyName(printer_, keyName));
    BYTE id[PRNID_SIZE] = {};
    // Read after the event, since the id in the path is the one the event has just created.
    ASSERT_TRUE(prnid_Get(printer_, id));
    WCHAR path[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_BuildKeyPath(path, u"Software\\Corvane\\X8050\\Printers\\", id, nullptr));
    EXPECT_EQ(std::u16string(keyName), std::u16string(path));

    // The default model's own papers are built-in forms; its twenty
    // user-defined papers get forms of their own, "Custom1" to "Custom20",
    // at A4 until they are defined.
    std::set<std::u16string> names;
    for (const FORM_INFO_1W& form : PrinterForms()) {
        names.insert(form.pName);
        EXPECT_EQ(form.Size.cx, 210000);
        EXPECT_EQ(form.Size.cy, 297000);
    }
    std::set<std::u16string> custom;
    for (int n = 1; n <= 20; ++n) {
        custom.insert(u"Custom" + vast::Utf8ToUtf16(std::to_string(n)));
    }
    EXPECT_EQ(names, custom);
}

TEST_F(PrinterEventsInitModel, FormsAndOwnerToolAndASecondRun) {
    const BYTE given[PRNID_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // An id stored before the first run must be kept; initialisation makes a new one only where
    // none exists.
    ASSERT_TRUE(prnid_Store(printer_, given));
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Data(printer_, u"SupportJobOwnerTool"), Dword(1));
    EXPECT_EQ(Data(printer_, u"PRNID"), std::vector<BYTE>(given, given + PRNID_SIZE));

    // The banner and the user-defined papers (the default model's twenty).
    std::vector<FORM_INFO_1W> forms = PrinterForms();
    ASSERT_EQ(forms.size(), 21u);
    // Sorted so that the checks don't depend on the order of enumeration. "Corvane Banner" comes
    // first because 'o' sorts before 'u' in "Custom1".
    std::sort(forms.begin(), forms.end(), [](const FORM_INFO_1W& a, const FORM_INFO_1W& b) {
        return std::u16string(a.pName) < std::u16string(b.pName);
    });
    EXPECT_EQ(std::u16string(forms[0].pName), u"Corvane Banner");
    EXPECT_EQ(forms[0].Size.cx, 80000);
    EXPECT_EQ(forms[0].Size.cy, 290000);
    EXPECT_EQ(forms[0].ImageableArea.left, 1000);
    EXPECT_EQ(forms[0].ImageableArea.top, 2000);
    // Right and bottom are coordinates, not margins: 80000 - 3000 = 77000 and 290000 - 4000 =
    // 286000, in thousandths of a millimetre. The four margins differ, so a swapped pair would
    // fail.
    EXPECT_EQ(forms[0].ImageableArea.right, 80000 - 3000);
    EXPECT_EQ(forms[0].ImageableArea.bottom, 290000 - 4000);
    // User-defined slot 3: the custom paper name with the number 4, at A4
    // (after "Custom1", "Custom10" to "Custom19", "Custom2", "Custom20" and
    // "Custom3").
    EXPECT_EQ(std::u16string(forms[15].pName), u"Custom4");
    EXPECT_EQ(forms[15].Size.cx, 210000);
    EXPECT_EQ(forms[15].Size.cy, 297000);

    const std::vector<BYTE> nDev = Blob(u"N_Dev", u"N_DevSize");
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    // A second run must neither add the forms again nor drop them. This call refills forms_, so
    // the names in the earlier list must not be used from here on.
    EXPECT_EQ(PrinterForms().size(), 21u);
    EXPECT_EQ(Data(printer_, u"PRNID"), std::vector<BYTE>(given, given + PRNID_SIZE));
    EXPECT_EQ(Blob(u"N_Dev", u"N_DevSize"), nDev);
}

// A printer the stand-in spooler creates is initialised as the spooler
// does it: it has its id, its stored data and the model's forms, so the
// stores keyed by the printer id (stamps, favourites) work on it at once.
TEST_F(PrinterEvents, ACreatedPrinterIsInitialised) {
    vast::testing::PrinterFixture made = Fixture(u"Made Here");
    // The second fixture leaves this at its default and serves as the control: it gets neither id
    // nor driver name.
    made.initialize = true;
    vast::testing::PrinterFixture plain = Fixture(u"Not Told");
    vast::testing::AddPrinter(made);
    vast::testing::AddPrinter(plain);
    HANDLE printer = OpenAs(u"Made Here", PRINTER_ALL_ACCESS);
    HANDLE other = OpenAs(u"Not Told", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(printer && other);
    BYTE id[PRNID_SIZE] = {};
    EXPECT_TRUE(prnid_Get(printer, id));
    EXPECT_FALSE(prnid_Get(other, id));
    DWORD size = 0;
    // A null buffer asks for the size alone.
    EXPECT_TRUE(prn_GetChunkedData(printer, PRNDATA_PRINTERDATA, nullptr, &size));
    EXPECT_EQ(size, DWORD(DEVDATA_SIZE));
    EXPECT_FALSE(Data(printer, u"SPLUserModePrinterDriver").empty());
    EXPECT_TRUE(Data(other, u"SPLUserModePrinterDriver").empty());
    // A printer whose library is missing is made all the same.
    vast::testing::PrinterFixture missing = Fixture(u"No Library");
    missing.initialize = true;
    missing.configFile = u"MISSING.DLL";
    vast::testing::AddPrinter(missing);
    // Initialising reports failure because the library can't be loaded, yet the printer still
    // opens: creation does not depend on the result.
    EXPECT_FALSE(vast::testing::InitializePrinter(u"No Library"));
    EXPECT_NE(OpenAs(u"No Library", PRINTER_ALL_ACCESS), nullptr);
}

TEST_F(PrinterEvents, AStoredFaxListAndMarkingBlockSurviveTheUpgrade) {
    BYTE nDev[XSET_NDEV_SIZE] = {};
    ASSERT_TRUE(xset_GetDefaultNDev(printer_, nDev));
    // Makes the block differ from the model's default, so that a rewrite with defaults would show.
    nDev[100] = 0x7E;
    std::vector<BYTE> fax(XSET_FAX_HEADER + XSET_FAX_ENTRY, 0x11);
    const char16_t name[8] = u"DFAX001";
    std::memcpy(fax.data(), name, 16);
    // The number of destinations, low byte first: one entry, matching the size of the list above.
    fax[16] = 1;
    fax[17] = 0;
    const BYTE marking[3] = {9, 8, 7};
    ASSERT_TRUE(xset_Save(printer_, set_, nullptr, XSET_TARGET_PRINTER, fax.data(),
                          WORD(fax.size()), nDev, marking, 3));
    const std::vector<BYTE> before = Blob(u"N_Dev", u"N_DevSize");
    const std::vector<BYTE> olq = Blob(u"OLQInfo", u"OLQInfoSize");
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Blob(u"N_Dev", u"N_DevSize"), before);
    EXPECT_EQ(Blob(u"OLQInfo", u"OLQInfoSize"), olq);
    // Without a marking blob the stored block still stays the user's.
    ASSERT_EQ(DeletePrinterDataW(printer_, const_cast<LPWSTR>(u"OLQInfoSize")), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Blob(u"N_Dev", u"N_DevSize"), before);
    // With its size value gone the marking blob can't be read, so the event writes a new one that
    // is just the header; the three marking bytes are not restored.
    EXPECT_EQ(Blob(u"OLQInfo", u"OLQInfoSize").size(), size_t(XSET_OLQ_HEADER));
}

// A stored list longer than the save's 16-bit size can carry is kept as it
// is, not dropped by the rewrite.
TEST_F(PrinterEvents, AStoredListBeyond86DestinationsIsKept) {
    // The blob is built by hand and stored directly, because xset_Save takes the list's size as a
    // WORD, at most 65535, and 87 entries go beyond that.
    std::vector<BYTE> blob(XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_FAX_HEADER + 87 * XSET_FAX_ENTRY);
    const char16_t ndev[8] = u"NDEV001";
    std::memcpy(blob.data(), ndev, 16);
    blob[16] = 0x38;
    blob[17] = 0x52;
    blob[20] = 0x88;
    blob[21] = 0x0F;
    BYTE* fax = blob.data() + XSET_NDEV_HEADER + XSET_NDEV_SIZE;
    const char16_t name[8] = u"DFAX001";
    std::memcpy(fax, name, 16);
    // The high byte of the count is already zero in the fresh vector, so the count reads 87 and
    // agrees with the blob's length.
    fax[16] = 87;
    ASSERT_TRUE(prn_SetChunkedBlob(printer_, blob.data(), DWORD(blob.size()), u"N_Dev", u"N_DevSize"));
    ASSERT_TRUE(Event(PRINTER_EVENT_INITIALIZE));
    EXPECT_EQ(Blob(u"N_Dev", u"N_DevSize"), blob);
}

TEST_F(PrinterEvents, OtherEventsDoNothingAndConnectionMarksTheDriver) {
    EXPECT_TRUE(Event(PRINTER_EVENT_DELETE));
    EXPECT_TRUE(Data(printer_, u"SPLUserModePrinterDriver").empty());
    EXPECT_TRUE(Data(printer_, u"PRNID").empty());
    // A connection gets the driver file name but no id, unlike a full initialisation.
    EXPECT_TRUE(Event(PRINTER_EVENT_ADD_CONNECTION));
    EXPECT_FALSE(Data(printer_, u"SPLUserModePrinterDriver").empty());
    EXPECT_TRUE(Data(printer_, u"PRNID").empty());
    std::u16string missing(u"No Such Printer");
    // An event for a printer that can't be found still reports success, whereas the upgrade call
    // refuses such a printer with an error.
    EXPECT_TRUE(event_(missing.data(), PRINTER_EVENT_INITIALIZE, 0, 0));
}

TEST_F(PrinterEvents, UpgradeTakesLevelOneOnly) {
    std::u16string name(kPrinter);
    std::u16string missing(u"No Such Printer");
    DRIVER_UPGRADE_INFO_1W info{name.data(), nullptr};
    DRIVER_UPGRADE_INFO_1W bad{missing.data(), nullptr};
    // Two wrong levels, a missing structure, and a valid level with an unknown printer; each must
    // fail with the same error code.
    struct {
        DWORD level;
        DRIVER_UPGRADE_INFO_1W* info;
    } refused[] = {{2, &info}, {0, &info}, {1, nullptr}, {1, &bad}};
    for (const auto& c : refused) {
        // Cleared first, so a code left by the previous case can't satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(upgrade_(c.level, reinterpret_cast<LPBYTE>(c.info))) << c.level;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.level;
    }
    // Proves that the refused calls stored nothing, so the data found after the next call comes
    // from that call.
    EXPECT_TRUE(Data(printer_, u"PrinterDataSize").empty());
    ASSERT_TRUE(upgrade_(1, reinterpret_cast<LPBYTE>(&info)));
    EXPECT_EQ(Data(printer_, u"PrinterDataSize"), Dword(DEVDATA_SIZE));
    EXPECT_EQ(Data(printer_, u"SupportJobOwnerTool"), Dword(0));
    EXPECT_EQ(Data(printer_, u"PRNID").size(), size_t(PRNID_SIZE));
}

} // namespace
