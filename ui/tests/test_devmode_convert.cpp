// Devmode conversion: the size rule of DrvConvertDevMode, a current devmode
// copied, foreign and newer ones replaced by the defaults, the later
// layouts' rules, and old devmodes of the two legacy families written at
// their own byte offsets. Each caller's devmode lives in a heap block of
// exactly its dmSize + dmDriverExtra bytes, so a read past it is caught by
// the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/prn_data.h"
#include "ui/devmode/dm_convert.h"
#include "ui/entry/exports.h"
#include "ui/favorites/fav_store.h"
#include "ui/settings/xset.h"

namespace {

class Convert : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        ASSERT_TRUE(ddd_FillDefaults(set_, &defaults_, nullptr, kPrinter));
        LPCWSTR model = reinterpret_cast<LPCWSTR>(item_GetTyped(&dm_, nullptr, 259, 6));
        ASSERT_NE(model, nullptr);
        model_ = model;
    }
    // An old devmode of `extra` private bytes: the public header, layout and
    // driver version and the model name at their offsets.
    std::vector<BYTE> Old(WORD layout, WORD driver, WORD extra, std::u16string model = {}) {
        std::vector<BYTE> b(220u + extra, 0);
        Put16(b, 64, 0x401);
        Put16(b, 68, 220);
        Put16(b, 70, extra);
        Put16(b, 220, layout);
        Put16(b, 222, driver);
        const std::u16string& name = model.empty() ? model_ : model;
        for (size_t i = 0; i < name.size() && 224 + 2 * i + 1 < b.size(); ++i) {
            Put16(b, 224 + 2 * i, name[i]);
        }
        return b;
    }
    static void Put16(std::vector<BYTE>& b, size_t at, DWORD v) {
        b[at] = BYTE(v);
        b[at + 1] = BYTE(v >> 8);
    }
    static void Put32(std::vector<BYTE>& b, size_t at, DWORD v) {
        Put16(b, at, v & 0xFFFF);
        Put16(b, at + 2, v >> 16);
    }
    // The fix-up fields family 1 reads at 0x4004 (count, finishing, flags).
    static void Family1Fields(std::vector<BYTE>& b) {
        Put32(b, 304, 1);   // collate on
        Put16(b, 312, 12);  // finishing 12 -> 15
        Put32(b, 1348, 1);  // flag of item 446
        Put16(b, 1352, 30); // count 30 -> 20
    }
    int Core(const void* in, DRVDEVMODEEX* out, DWORD mode = CDM_CONVERT) {
        LONG size = DRVDEVMODE_SIZE;
        std::memset(out, 0xCD, sizeof *out);
        return dm_ConvertCore(kPrinter, set_, in, out, &size, mode);
    }
    DWORD Item(void* dm, WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, dm, nullptr, &v)) << id;
        return v;
    }
    bool IsDefaults(const DRVDEVMODEEX& out) {
        return std::memcmp(&out, &defaults_, DRVDEVMODE_SIZE) == 0;
    }
    // Stores extended settings for the printer: the default block with a
    // mark in its last byte, a one-entry fax list and a marking block.
    void StoreExtendedSettings() {
        std::vector<BYTE> nDev(XSET_NDEV_SIZE);
        ASSERT_TRUE(xset_GetDefaultNDev(printer_, nDev.data()));
        nDev.back() = kMark;
        fax_.assign(XSET_FAX_HEADER + XSET_FAX_ENTRY, 0x33);
        const char16_t name[8] = u"DFAX001";
        std::memcpy(fax_.data(), name, sizeof name);
        fax_[16] = 1;
        fax_[17] = 0;
        ASSERT_EQ(xset_Save(printer_, set_, nullptr, XSET_TARGET_PRINTER, fax_.data(),
                            WORD(fax_.size()), nDev.data(), kMarking, sizeof kMarking),
                  1);
    }
    // The stored extended settings as the extension of a devmode; the fax
    // list and marking block must be those stored.
    void LoadExtendedSettings(DRVDEVMODEEX* full) {
        void* fax = nullptr;
        void* marking = nullptr;
        DWORD markingSize = 0;
        ASSERT_EQ(xset_Load(printer_, set_, nullptr, XSET_TARGET_PRINTER, &fax,
                            full->dmExtension, &marking, &markingSize),
                  1);
        ASSERT_NE(fax, nullptr);
        EXPECT_EQ(std::memcmp(fax, fax_.data(), fax_.size()), 0);
        ASSERT_EQ(markingSize, sizeof kMarking);
        EXPECT_EQ(std::memcmp(marking, kMarking, sizeof kMarking), 0);
        GlobalFree(fax);
        GlobalFree(marking);
    }
    // Stores the device data with the two printer-wide values, and the
    // extended settings.
    void StorePrinterWide(DWORD first, DWORD second) {
        DEVDATA dd = dd_;
        ASSERT_EQ(item_SetByType(nullptr, &dd, 5653, 3, first), ITEM_OK);
        ASSERT_EQ(item_SetByType(nullptr, &dd, 5654, 3, second), ITEM_OK);
        ASSERT_TRUE(prn_SetChunkedData(printer_, &dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
        StoreExtendedSettings();
    }
    // Converts an input that must convert; the stored extended settings.
    DRVDEVMODEEX ConvertAndLoad(const std::vector<BYTE>& in) {
        DRVDEVMODEEX out;
        EXPECT_EQ(Core(in.data(), &out), DMCORE_CONVERTED);
        DRVDEVMODEEX stored{};
        LoadExtendedSettings(&stored);
        return stored;
    }
    static constexpr BYTE kMark = 0x5A;
    static constexpr BYTE kMarking[3] = {1, 2, 3};
    DRVDEVMODEEX defaults_;
    std::u16string model_;
    std::vector<BYTE> fax_;
};

TEST_F(Convert, TooSmallSizeInEveryMode) {
    WCHAR name[] = u"Vast Color";
    for (DWORD mode : {0u, 1u, 2u, 4u, 8u}) {
        LONG size = 1575;
        SetLastError(0);
        EXPECT_FALSE(DrvConvertDevMode(name, nullptr, nullptr, &size, mode)) << mode;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER)) << mode;
        EXPECT_EQ(size, 1576) << mode;
    }
    LONG size = 1576;
    EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, nullptr, &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    WCHAR unknown[] = u"No Such Printer";
    EXPECT_FALSE(DrvConvertDevMode(unknown, nullptr, nullptr, &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // CDM_CONVERT351 is not a mode of this driver.
    DRVDEVMODEEX out;
    EXPECT_FALSE(DrvConvertDevMode(name, reinterpret_cast<PDEVMODEW>(&dm_),
                                   reinterpret_cast<PDEVMODEW>(&out), &size, CDM_CONVERT351));
}

TEST_F(Convert, CurrentDevmodeIsCopiedByteForByte) {
    Set(12, 2, 7);
    Set(454, 8, 3);
    std::vector<BYTE> in(reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dm_) + 1576);
    DRVDEVMODEEX out;
    EXPECT_EQ(Core(in.data(), &out), DMCORE_COPIED);
    EXPECT_EQ(std::memcmp(&out, in.data(), 1576), 0);

    // Through the export too, which answers TRUE with the size.
    WCHAR name[] = u"Vast Color";
    LONG size = 1576;
    EXPECT_TRUE(DrvConvertDevMode(name, reinterpret_cast<PDEVMODEW>(in.data()),
                                  reinterpret_cast<PDEVMODEW>(&out), &size, CDM_CONVERT));
    EXPECT_EQ(std::memcmp(&out, in.data(), 1576), 0);

    // The model name compares without regard to case.
    std::u16string lower;
    for (char16_t c : model_) {
        lower += c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    ASSERT_NE(lower, model_);
    std::vector<BYTE> other = Old(DDM_VERSION_CURRENT, 4096, 1356, lower);
    std::memcpy(other.data() + 288, in.data() + 288, 1576 - 288);
    EXPECT_EQ(Core(other.data(), &out), DMCORE_COPIED);
}

// Inputs that are not this model's or are of a newer driver, and the
// layouts no family holds, give the defaults.
TEST_F(Convert, ForeignNewerAndUnknownLayoutsGiveTheDefaults) {
    struct Case {
        const char* what;
        std::vector<BYTE> in;
    } cases[] = {
        {"driver extra 68", Old(DDM_VERSION_CURRENT, 4096, 68)},
        {"another model", Old(DDM_VERSION_CURRENT, 4096, 1356, u"OTHER MODEL")},
        {"newer driver", Old(DDM_VERSION_CURRENT, 4097, 1356)},
        {"same driver, another layout", Old(20483, 4096, 1356)},
        {"older, private part larger", Old(20483, 4000, 1400)},
        {"layout 0x4008", Old(0x4008, 0x800, 1400)},
        {"layout 0x4FFF", Old(0x4FFF, 0x800, 1400)},
        {"layout 0x00FF", Old(0x00FF, 0x800, 1400)},
    };
    for (Case& c : cases) {
        DRVDEVMODEEX out;
        EXPECT_EQ(Core(c.in.data(), &out), DMCORE_DEFAULTS) << c.what;
        EXPECT_TRUE(IsDefaults(out)) << c.what;
    }
}

// An older driver of the current layout family: its parts over the
// defaults, then the rules of its layout.
TEST_F(Convert, OlderCurrentLayoutGoesByTheRules) {
    std::vector<BYTE> in = Old(20483, 4000, 1356);
    std::memcpy(in.data() + 288, reinterpret_cast<BYTE*>(&dm_) + 288, 1576 - 288);
    const DWORD copies = 9;
    std::vector<BYTE> withCopies = in;
    Put16(withCopies, 86, copies);
    // R3: items 1308 and 1311 on make item 454 three.
    Put32(withCopies, 1317, 1);
    Put32(withCopies, 1323, 1);
    // R6: the printer's device data gives item 456.
    DEVDATA dd = dd_;
    ASSERT_EQ(item_SetByType(nullptr, &dd, 5651, 8, 4), ITEM_OK);
    ASSERT_TRUE(prn_SetChunkedData(printer_, &dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));

    DRVDEVMODEEX out;
    ASSERT_EQ(Core(withCopies.data(), &out), DMCORE_CONVERTED);
    EXPECT_EQ(Item(&out, 12), copies);
    EXPECT_EQ(Item(&out, 454), 3u);
    EXPECT_EQ(Item(&out, 456), 4u);
    // The version items are the current driver's.
    EXPECT_EQ(Item(&out, 257), DWORD(DDM_VERSION_CURRENT));
    EXPECT_EQ(Item(&out, 258), 4096u);
    EXPECT_EQ(Item(&out, 5), 1356u);
}

// Layouts up to 20484 keep two printer-wide values only in the device
// data: the rules move them into the printer's stored extended settings,
// whose other bytes, fax list and marking block stay as stored.
TEST_F(Convert, RulesMovePrinterValuesIntoTheStoredExtendedSettings) {
    std::vector<BYTE> in = Old(20484, 4000, 1356);
    std::memcpy(in.data() + 288, reinterpret_cast<BYTE*>(&dm_) + 288, 1576 - 288);
    StorePrinterWide(1234, 4321);
    DRVDEVMODEEX stored = ConvertAndLoad(in);
    EXPECT_EQ(Item(&stored, 1859), 1234u);
    EXPECT_EQ(Item(&stored, 1860), 4321u);
    EXPECT_EQ(stored.dmExtension[XSET_NDEV_SIZE - 1], kMark);

    // A later layout leaves the stored settings alone.
    StoreExtendedSettings();
    in = Old(20485, 4000, 1356);
    std::memcpy(in.data() + 288, reinterpret_cast<BYTE*>(&dm_) + 288, 1576 - 288);
    stored = ConvertAndLoad(in);
    EXPECT_NE(Item(&stored, 1859), 1234u);
    EXPECT_EQ(stored.dmExtension[XSET_NDEV_SIZE - 1], kMark);
}

// A current-layout devmode with a shorter private part is taken by its own
// size: its bytes over the defaults, nothing read past them.
TEST_F(Convert, ShortPrivatePartIsNotCopiedWhole) {
    std::vector<BYTE> in = Old(DDM_VERSION_CURRENT, 4096, 1000);
    std::memcpy(in.data() + 288, reinterpret_cast<BYTE*>(&dm_) + 288, 1220 - 288);
    Put16(in, 86, 5); // dmCopies
    DRVDEVMODEEX out;
    EXPECT_EQ(Core(in.data(), &out), DMCORE_CONVERTED);
    EXPECT_EQ(Item(&out, 12), 5u);
    EXPECT_EQ(Item(&out, 5), 1356u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&out) + 1220,
                          reinterpret_cast<BYTE*>(&defaults_) + 1220, 1576 - 1220),
              0);
}

TEST_F(Convert, Family1ByTheGivenRowsAndFixUps) {
    std::vector<BYTE> in = Old(0x4004, 0x0800, 1200);
    Family1Fields(in);
    Put16(in, 86, 4);            // dmCopies
    Put32(in, 1008, 0x12345678); // item 1284
    Put16(in, 1012, 2);          // item 295
    Put16(in, 1014, 0x0303);     // item 296
    in[1345] = 1;                // item 1324 of this layout
    DRVDEVMODEEX out;
    ASSERT_EQ(Core(in.data(), &out), DMCORE_CONVERTED);
    EXPECT_EQ(Item(&out, 12), 4u);
    EXPECT_EQ(Item(&out, 1284), 0x12345678u);
    EXPECT_EQ(Item(&out, 295), 2u);
    EXPECT_EQ(Item(&out, 296), 0x0303u);
    EXPECT_EQ(Item(&out, 18), 1u);   // collate from D(304)
    EXPECT_EQ(Item(&out, 446), 2u);  // flag D(1348)
    EXPECT_EQ(Item(&out, 323), 20u); // count of 30 capped
    EXPECT_EQ(Item(&out, 444), 15u); // finishing 12
    EXPECT_EQ(Item(&out, 3), DWORD(DDM_VERSION_CURRENT)); // the rules keep the current one
    EXPECT_EQ(Item(&out, 1324), Item(&defaults_, 1324)); // older than 0x180A: reset

    // A fix-up field past the caller's bytes fails the stage.
    std::vector<BYTE> shorter = Old(0x4004, 0x0800, 1100); // W(1352) lies beyond
    Put32(shorter, 304, 1);
    Put16(shorter, 312, 12);
    EXPECT_EQ(Core(shorter.data(), &out), DMCORE_DEFAULTS);
    EXPECT_TRUE(IsDefaults(out));
}

// The input's parts go over a current devmode by the smaller sizes; the
// output keeps its own size and version items.
TEST_F(Convert, CopyPartsKeepsTheOutputsVersionItems) {
    std::vector<BYTE> bytes(220u + 1000u);
    std::memcpy(bytes.data(), &defaults_, bytes.size());
    Put16(bytes, 70, 1000);     // dmDriverExtra
    Put16(bytes, 220, 0x5003);  // an older layout
    Put16(bytes, 222, 1);       // and driver
    bytes[200] ^= 0xFF;         // a public byte
    bytes[220 + 999] ^= 0xFF;   // the last private byte
    DMINPUT in{};
    ASSERT_TRUE(dm_TakeInput(bytes.data(), &in));
    VERSIONSTAMP stamp{}, current{};
    ASSERT_TRUE(dm_ReadVersionStamps(set_, &in, &stamp, &current));
    EXPECT_EQ(stamp.dmDriverExtra, 1000);
    EXPECT_EQ(stamp.layoutVersion, 0x5003);
    EXPECT_EQ(current.dmDriverExtra, DRVDEVMODE_SIZE - 220);
    EXPECT_EQ(std::u16string(stamp.modelName), model_);

    DRVDEVMODEEX out = defaults_;
    ASSERT_TRUE(dm_CopyParts(&in, &stamp, &out));
    auto* o = reinterpret_cast<const BYTE*>(&out);
    auto* d = reinterpret_cast<const BYTE*>(&defaults_);
    EXPECT_EQ(o[200], bytes[200]);
    EXPECT_EQ(o[220 + 999], bytes[220 + 999]);
    EXPECT_EQ(o[220 + 1000], d[220 + 1000]); // beyond the input: the output's own
    for (WORD id : {WORD(3), WORD(4), WORD(5), WORD(257), WORD(258)}) {
        EXPECT_EQ(Item(&out, id), Item(&defaults_, id)) << id;
    }
    // A stamp larger than the current layout in either part copies less
    // than it describes: refused.
    for (auto grow : {+[](VERSIONSTAMP& s) { s.dmDriverExtra = DRVDEVMODE_SIZE - 220 + 2; },
                      +[](VERSIONSTAMP& s) { s.dmSize = 222; }}) {
        VERSIONSTAMP larger = stamp;
        grow(larger);
        EXPECT_FALSE(dm_CopyParts(&in, &larger, &out));
    }
    dm_FreeInput(&in);

    // A private part of 68 bytes carries no stamp.
    const std::vector<BYTE> bare = Old(0x5003, 1, 68);
    ASSERT_TRUE(dm_TakeInput(bare.data(), &in));
    EXPECT_FALSE(dm_ReadVersionStamps(set_, &in, &stamp, &current));
    dm_FreeInput(&in);
}

// The item-1324 reset of layout 0x4004 depends on the old driver version.
TEST_F(Convert, Layout4004KeepsItem1324From0x180A) {
    std::vector<BYTE> bytes = Old(0x4004, 0, 1200);
    Family1Fields(bytes);
    bytes[1345] = 7;
    DMINPUT in{};
    ASSERT_TRUE(dm_TakeInput(bytes.data(), &in));
    VERSIONSTAMP current{};
    ASSERT_TRUE(dm_ReadCurrentStamp(set_, &current));
    current.layoutVersion = DM_LAYOUT_FIRST_CURRENT;
    for (WORD driver : {WORD(0x1809), WORD(0x180A)}) {
        VERSIONSTAMP old{};
        old.layoutVersion = 0x4004;
        old.driverVersion = driver;
        DRVDEVMODEEX out;
        ASSERT_TRUE(dm_UpgradeLegacy(&old, &in, &current, &out, kPrinter, set_)) << driver;
        EXPECT_EQ(Item(&out, 1324), driver < 0x180A ? Item(&defaults_, 1324) : 7u) << driver;
    }
    dm_FreeInput(&in);
}

TEST_F(Convert, Family1OldResolutionClassMustBeKnown) {
    std::vector<BYTE> in = Old(0x3002, 0x0800, 1200);
    Family1Fields(in);
    for (DWORD w344 : {1u, 8u, 2u}) {
        Put16(in, 344, w344);
        DRVDEVMODEEX out;
        const int r = Core(in.data(), &out);
        if (w344 == 2) {
            EXPECT_EQ(r, DMCORE_DEFAULTS);
        } else {
            ASSERT_EQ(r, DMCORE_CONVERTED) << w344;
            EXPECT_EQ(Item(&out, 348), w344 == 1 ? 150u : 200u);
        }
    }
}

TEST_F(Convert, Family2ByTheGivenRowsAndFixUps) {
    // Layout 0x5002: items 444 to 450 as bytes at 2620 to 2626.
    std::vector<BYTE> in = Old(0x5002, 0x0800, 2410);
    for (int i = 0; i < 7; ++i) {
        in[2620 + i] = BYTE(1 + i);
    }
    DRVDEVMODEEX out;
    ASSERT_EQ(Core(in.data(), &out), DMCORE_CONVERTED);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Item(&out, WORD(444 + i)), DWORD(1 + i)) << 444 + i;
    }
    // The rows lie beyond a devmode of 1,620 bytes: the defaults.
    std::vector<BYTE> shorter = Old(0x5002, 0x0800, 1400);
    EXPECT_EQ(Core(shorter.data(), &out), DMCORE_DEFAULTS);
    EXPECT_TRUE(IsDefaults(out));

    // Layout 0x5000: the old 300 dpi default becomes 600 dpi; the flag of
    // item 446 is bit 9 at byte 288, the count a byte at 1203.
    std::vector<BYTE> first = Old(0x5000, 0x0800, 2410);
    Put32(first, 90, 0x012C012C);
    Put16(first, 96, 300);
    Put16(first, 318, 0x0308);
    Put32(first, 288, 1u << 9);
    first[1203] = 21;
    Put16(first, 304, 19); // finishing 19 -> 1
    ASSERT_EQ(Core(first.data(), &out), DMCORE_CONVERTED);
    EXPECT_EQ(Item(&out, 14), 600u | (600u << 16));
    EXPECT_EQ(Item(&out, 446), 2u);
    EXPECT_EQ(Item(&out, 323), 20u);
    EXPECT_EQ(Item(&out, 444), 1u);
}

// A legacy devmode's new extension (the model's defaults, as the old
// layouts had none) becomes the printer's stored extended settings, with the
// stored fax list and marking block.
TEST_F(Convert, LegacyStageStoresTheNewExtension) {
    StorePrinterWide(77, 88);
    const DRVDEVMODEEX stored = ConvertAndLoad(Old(0x5002, 0x0800, 2410));
    // The rules then move the device data's two values in as well.
    DRVDEVMODEEX expected = defaults_;
    ASSERT_EQ(item_SetByType(&expected, nullptr, 1859, 3, 77), ITEM_OK);
    ASSERT_EQ(item_SetByType(&expected, nullptr, 1860, 3, 88), ITEM_OK);
    EXPECT_EQ(std::memcmp(stored.dmExtension, expected.dmExtension, XSET_NDEV_SIZE), 0);
}

TEST_F(Convert, DriverDefaultWithAnExactBuffer) {
    WCHAR name[] = u"Vast Color";
    LONG size = 1576;
    std::vector<BYTE> out(1576, 0xCD);
    EXPECT_TRUE(DrvConvertDevMode(name, nullptr, reinterpret_cast<PDEVMODEW>(out.data()), &size,
                                  CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 1576);
    DRVDEVMODEEX dm{};
    std::memcpy(&dm, out.data(), 1576);
    EXPECT_EQ(Item(&dm, 4), 220u);
    EXPECT_EQ(Item(&dm, 5), 1356u);
    EXPECT_EQ(Item(&dm, 8), Item(&defaults_, 8));
}

} // namespace

namespace {

// A favourite's stored devmode: converted within its stored size, with the
// stored extension after it.
TEST_F(Convert, FavouriteWithinItsStoredSize) {
    Set(12, 2, 6);
    Set(1793, 3, DDM_VERSION_CURRENT);
    std::vector<BYTE> stored(reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dm_) + 5552);
    stored[1576] = 0x5A; // the extension's first byte
    DRVDEVMODEEX out;
    ASSERT_EQ(fav_ConvertDevmode(printer_, stored.data(), DWORD(stored.size()), &out),
              DMCONV_COPIED);
    EXPECT_EQ(Item(&out, 12), 6u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&out) + 1576, stored.data() + 1576, 3976), 0);

    // A value cut inside the private part: its header claims more than was
    // stored, so it is not this layout's whole devmode and gives the
    // defaults with the default extension.
    std::vector<BYTE> cut(stored.begin(), stored.begin() + 1000);
    ASSERT_EQ(fav_ConvertDevmode(printer_, cut.data(), DWORD(cut.size()), &out), DMCONV_DEFAULTS);
    EXPECT_TRUE(IsDefaults(out));
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&out) + 1576,
                          reinterpret_cast<BYTE*>(&defaults_) + 1576, 3976),
              0);
    // A whole value whose public size claims far more than was stored: the
    // version stamp's model name would lie past every byte taken, so the
    // value has no stamp and gives the defaults. Its copy is a heap block
    // of exactly the stored size, so a read past it is caught.
    for (const WORD claimed : {WORD(5552 - 68), WORD(5552 - 67), WORD(0x8000), WORD(0xFFFF)}) {
        SCOPED_TRACE(claimed);
        std::vector<BYTE> lying(stored.begin(), stored.begin() + 1576);
        lying[68] = BYTE(claimed);
        lying[69] = BYTE(claimed >> 8);
        DMINPUT in{};
        VERSIONSTAMP stamp{};
        ASSERT_TRUE(dm_TakeInput(lying.data(), &in, DWORD(lying.size())));
        EXPECT_EQ(dm_ReadInputStamp(&in, &stamp), claimed <= 5552 - 68 ? TRUE : FALSE);
        dm_FreeInput(&in);
        EXPECT_EQ(fav_ConvertDevmode(printer_, lying.data(), DWORD(lying.size()), &out),
                  DMCONV_DEFAULTS);
        EXPECT_TRUE(IsDefaults(out));
    }
    // Only the public part stored.
    std::vector<BYTE> tiny(stored.begin(), stored.begin() + 40);
    EXPECT_EQ(fav_ConvertDevmode(printer_, tiny.data(), DWORD(tiny.size()), &out), DMCONV_ERROR);
}

} // namespace

namespace {

// A devmode of this driver whose private size claims more than the 1,356
// bytes of the layout (a spooler keeps whatever an application stored)
// comes back from every path claiming only what it holds: the conversion,
// the printer's devmode an application reads, its DC_EXTRA and a stored
// favourite. Handing such a result back to the spooler (an application's
// SetPrinterW, which copies the sizes it claims) reads no byte past it.
TEST_F(Convert, ADevmodeNeverClaimsMoreThanItHolds) {
    WCHAR name[] = u"Vast Color";
    constexpr WORD kSlot = 9, kCapacity = 4 + 23;
    for (const DWORD extra : {1356u, 1357u, 2000u, 5356u, 65535u}) {
        SCOPED_TRACE(extra);
        // The stored devmode: the model's defaults with three copies, its
        // bytes past the layout marked, in a block of exactly its size.
        DRVDEVMODEEX base = defaults_;
        auto* pub = reinterpret_cast<DEVMODEW*>(&base);
        pub->dmCopies = 3;
        pub->dmFields |= DM_COPIES;
        pub->dmDriverExtra = WORD(extra);
        std::vector<BYTE> in(220 + extra, 0xEE);
        std::memcpy(in.data(), &base, std::min<size_t>(in.size(), 1576));

        // The conversion: the 1,356 row is copied byte for byte.
        std::vector<BYTE> out(1576, 0xCD);
        LONG size = 1576;
        ASSERT_TRUE(DrvConvertDevMode(name, reinterpret_cast<PDEVMODEW>(in.data()),
                                      reinterpret_cast<PDEVMODEW>(out.data()), &size, CDM_CONVERT));
        auto* converted = reinterpret_cast<DEVMODEW*>(out.data());
        EXPECT_EQ(converted->dmSize + converted->dmDriverExtra, 1576);
        EXPECT_EQ(converted->dmCopies, 3);
        if (extra == 1356) {
            EXPECT_EQ(std::memcmp(out.data(), in.data(), 1576), 0);
        }

        // The same devmode stored as the user's: what the application
        // reads back, its DC_EXTRA, and that result handed back.
        PRINTER_INFO_9W nine = {reinterpret_cast<PDEVMODEW>(in.data())};
        ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));
        auto read = std::make_unique<BYTE[]>(1576);
        ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name,
                                      reinterpret_cast<PDEVMODEW>(read.get()), nullptr,
                                      DM_OUT_BUFFER),
                  IDOK);
        auto* user = reinterpret_cast<DEVMODEW*>(read.get());
        EXPECT_EQ(user->dmSize + user->dmDriverExtra, 1576);
        EXPECT_EQ(user->dmCopies, 3);
        EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_EXTRA, nullptr, nullptr), 1356);
        nine.pDevMode = user;
        ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0));

        // A favourite stored from a working devmode that carried the claim:
        // its extension comes back as stored.
        DRVDEVMODEEX favourite = base;
        for (size_t i = 0; i < sizeof favourite.dmExtension; ++i) {
            favourite.dmExtension[i] = BYTE(i * 7 + 1);
        }
        ASSERT_EQ(item_SetByType(&favourite, nullptr, 1793, 3, DDM_VERSION_CURRENT), ITEM_OK);
        const DWORD flag = 1;
        ASSERT_EQ(fav_WriteSlot(printer_, set_, kSlot, reinterpret_cast<const BYTE*>(&favourite),
                                u"Claims", u"", &flag),
                  1);
        DRVDEVMODEEX back{};
        ASSERT_EQ(fav_ReadSlot(printer_, set_, kSlot, reinterpret_cast<const BYTE*>(&dm_),
                               reinterpret_cast<const BYTE*>(&dd_),
                               reinterpret_cast<BYTE*>(&back), nullptr, nullptr, nullptr,
                               kCapacity),
                  1);
        auto* fav = reinterpret_cast<DEVMODEW*>(&back);
        EXPECT_EQ(fav->dmSize + fav->dmDriverExtra, 1576);
        EXPECT_EQ(fav->dmCopies, 3);
        EXPECT_EQ(std::memcmp(back.dmExtension, favourite.dmExtension, sizeof back.dmExtension),
                  0);
    }
}

} // namespace
