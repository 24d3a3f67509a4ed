// Device capabilities asked through the spooler's DeviceCapabilitiesW, which
// loads the printer's config file (this library) and calls its export, on
// two generated models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/cap.h"
#include "common/io/prn.h"
#include "common/printer/prn_data.h"

namespace {

class DeviceCapabilities : public vast::testing::SettingsTest {
  protected:
    int Ask(WORD index, void* output = nullptr, const DEVMODEW* devmode = nullptr) {
        return DeviceCapabilitiesW(kPrinter, u"USB001", index, static_cast<LPWSTR>(output), devmode);
    }
    std::vector<WORD> Words(WORD index, const DEVMODEW* devmode = nullptr) {
        const int n = Ask(index, nullptr, devmode);
        EXPECT_GT(n, 0) << index;
        std::vector<WORD> out(n > 0 ? n : 0);
        EXPECT_EQ(Ask(index, out.data(), devmode), n);
        return out;
    }
    std::vector<LONG> Pairs(WORD index, const DEVMODEW* devmode = nullptr) {
        const int n = Ask(index, nullptr, devmode);
        EXPECT_GT(n, 0) << index;
        std::vector<LONG> out(n > 0 ? 2 * n : 0);
        EXPECT_EQ(Ask(index, out.data(), devmode), n);
        return out;
    }
    // Stores the test's device data as the printer's.
    void StoreDeviceData() {
        ASSERT_TRUE(prn_SetChunkedData(printer_, &dd_, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    }
    // A caller's devmode: the public part with a paper code and size.
    DEVMODEW CallerPaper(short code, short width, short length) {
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        dm.dmSpecVersion = 0x401;
        dm.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
        dm.dmPaperSize = code;
        dm.dmPaperWidth = width;
        dm.dmPaperLength = length;
        return dm;
    }
};

class CapsModel : public DeviceCapabilities {
  protected:
    std::string Model() const override { return "CAPS"; }
    std::u16string DataFile() const override { return u"CAPS.DDD"; }
};

// The test model: A4, A5 and a user-defined slot no form names; with custom
// sizes on, the custom size, which takes the caller's size when its paper is
// 256 and the size lies in the custom range.
TEST_F(CapsModel, PapersBinsAndResolutions) {
    EXPECT_EQ(Words(DC_PAPERS), (std::vector<WORD>{9, 11, 0xFFFF}));
    EXPECT_EQ(Pairs(DC_PAPERSIZE), (std::vector<LONG>{2100, 2970, 1480, 2100, 2100, 2970}));

    Set(5200, 8, 1);
    StoreDeviceData();
    EXPECT_EQ(Words(DC_PAPERS), (std::vector<WORD>{9, 11, 0xFFFF, 256}));
    const DEVMODEW inside = CallerPaper(256, 2000, 2500);
    std::vector<LONG> sizes = Pairs(DC_PAPERSIZE, &inside);
    ASSERT_EQ(sizes.size(), 8u);
    EXPECT_EQ(sizes[6], 2000);
    EXPECT_EQ(sizes[7], 2500);
    const DEVMODEW tooWide = CallerPaper(256, 3000, 2500);
    EXPECT_EQ(Pairs(DC_PAPERSIZE, &tooWide)[6], 2100);
    const DEVMODEW named = CallerPaper(9, 2000, 2500);
    EXPECT_EQ(Pairs(DC_PAPERSIZE, &named)[6], 2100);

    EXPECT_EQ(Words(DC_BINS), (std::vector<WORD>{7, 1, 4}));
    EXPECT_EQ(Pairs(DC_ENUMRESOLUTIONS), (std::vector<LONG>{600, 600, 1200, 600}));
}

// The default model: papers from its paper list when the form database is
// on, then the user-defined size (the model takes custom sizes), then the
// spooler's other forms that lie in its custom-size range (its user-defined
// papers give it one: 90.0-297.0 x 148.0-431.8 mm), the model's bins and
// resolutions.
TEST_F(DeviceCapabilities, DefaultModelPapersBinsAndResolutions) {
    std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary) << "[DME,1]\nformdb.mode=1\n";
    const std::vector<WORD> papers = Words(DC_PAPERS);
    ASSERT_GT(papers.size(), 5u);
    EXPECT_EQ(std::vector<WORD>(papers.begin(), papers.begin() + 5),
              (std::vector<WORD>{9, 1, 8, 5, 256}));
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0, count = 0;
    ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
    std::vector<LONG> sizes = Pairs(DC_PAPERSIZE);
    ASSERT_EQ(sizes.size(), 2 * papers.size());
    const WORD codes[] = {9, 1, 8, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sizes[2 * i], forms[codes[i] - 1].Size.cx / 100) << i;
        EXPECT_EQ(sizes[2 * i + 1], forms[codes[i] - 1].Size.cy / 100) << i;
    }
    for (size_t i = 5; i < papers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(papers[i], 512);
        EXPECT_GE(sizes[2 * i], 900 - 10);
        EXPECT_LE(sizes[2 * i], 2970 + 10);
        EXPECT_GE(sizes[2 * i + 1], 1480 - 10);
        EXPECT_LE(sizes[2 * i + 1], 4318 + 10);
    }
    GlobalFree(forms);
    EXPECT_GT(Ask(DC_BINS), 0);
    EXPECT_GT(Ask(DC_ENUMRESOLUTIONS), 0);
}

// Without the printer's device data the devmode answers are the fixed
// ones; with it, the default devmode's.
TEST_F(DeviceCapabilities, DevmodeAnswersWithAndWithoutDeviceData) {
    EXPECT_EQ(Ask(DC_SIZE), 220);
    EXPECT_EQ(Ask(DC_EXTRA), 1576 - 220);
    std::filesystem::remove(HostFile("c/drv/CVX8050.DDD"));
    struct Case {
        WORD index;
        int answer;
    } cases[] = {{DC_SIZE, 220}, {DC_EXTRA, 1356}, {DC_VERSION, 1280}, {DC_DRIVER, 4096}};
    for (const Case& c : cases) {
        EXPECT_EQ(Ask(c.index), c.answer) << c.index;
    }
    EXPECT_EQ(Ask(DC_PAPERS), -1);
    EXPECT_EQ(Ask(DC_NUP), -1);
}

// The caller's devmode goes through the merge, and its paper is the
// working devmode's whatever the merge did: the rule that keeps A5 out of
// the bypass tray drops that bin for a caller asking for A5.
TEST_F(CapsModel, CallerDevmodeChangesThePaperDependentBins) {
    EXPECT_EQ(Words(DC_BINS), (std::vector<WORD>{7, 1, 4}));
    const DEVMODEW a5 = CallerPaper(11, 1480, 2100);
    EXPECT_EQ(Words(DC_BINS, &a5), (std::vector<WORD>{7, 1}));
    const DEVMODEW a4 = CallerPaper(9, 2100, 2970);
    EXPECT_EQ(Words(DC_BINS, &a4), (std::vector<WORD>{7, 1, 4}));
    std::vector<WCHAR> names(2 * 24);
    ASSERT_EQ(Ask(DC_BINNAMES, names.data(), &a5), 2);
    EXPECT_EQ(std::u16string(names.data()), u"Auto Select");
    EXPECT_EQ(std::u16string(names.data() + 24), u"Tray 1");
}

// A caller's devmode is read only up to its own dmSize and dmDriverExtra:
// one that ends before the paper fields gives paper 0, never the bytes
// behind it.
TEST_F(CapsModel, ShortCallerDevmodeIsReadWithinItsOwnSize) {
    const DEVMODEW a5 = CallerPaper(11, 1480, 2100);
    const WORD size = offsetof(DEVMODEW, dmFields) + 4;
    std::vector<BYTE> shortDevmode(reinterpret_cast<const BYTE*>(&a5),
                                   reinterpret_cast<const BYTE*>(&a5) + size);
    reinterpret_cast<DEVMODEW*>(shortDevmode.data())->dmSize = size;
    const auto* dm = reinterpret_cast<const DEVMODEW*>(shortDevmode.data());
    EXPECT_EQ(Words(DC_BINS, dm), (std::vector<WORD>{7, 1, 4}));
    EXPECT_EQ(Ask(DC_SIZE, nullptr, dm), 220);
}

// The spooler keeps the printer's config library loaded between capability
// queries: the library's caches (the model's data files) serve the next
// query instead of being rebuilt by every one.
TEST_F(DeviceCapabilities, TheConfigLibraryStaysLoadedBetweenQueries) {
    DWORD needed = 0;
    GetPrinterDriverW(printer_, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 2, info.data(), needed, &needed));
    const std::u16string config = reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pConfigFile;
    ASSERT_EQ(GetModuleHandleW(config.c_str()), nullptr);
    EXPECT_EQ(Ask(DC_SIZE), 220);
    HMODULE kept = GetModuleHandleW(config.c_str());
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(Ask(DC_EXTRA), 1356);
    EXPECT_EQ(GetModuleHandleW(config.c_str()), kept);
}

TEST_F(DeviceCapabilities, UnknownPrinterOrConfigFile) {
    EXPECT_EQ(DeviceCapabilitiesW(u"No Such Printer", nullptr, DC_SIZE, nullptr, nullptr), -1);
    vast::testing::PrinterFixture p = Fixture(u"Other");
    p.configFile = u"MISSING.DLL";
    vast::testing::AddPrinter(p);
    EXPECT_EQ(DeviceCapabilitiesW(u"Other", nullptr, DC_SIZE, nullptr, nullptr), -1);
}

} // namespace
