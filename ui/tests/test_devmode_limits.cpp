// The size and version limits of the devmode checks, the merge and the
// conversion: each limit just inside and just past. Inputs are the model's
// own default devmode with its size fields rewritten, in a heap block of
// exactly the size they claim (a read past it is caught by the address
// sanitizer); what must come out is written down from the public DEVMODEW
// layout Windows documents:
//   64 dmSpecVersion, 66 dmDriverVersion, 68 dmSize, 70 dmDriverExtra,
//   72 dmFields, 86 dmCopies, 188 dmICMMethod, 192 dmICMIntent,
//   196 dmMediaType, 200 dmDitherType, 204-211 two reserved fields,
//   212-219 the panning fields: 220 bytes, then the driver's private part.
// That layout is dmSpecVersion 0x401; the driver's private part is
// 1,356 bytes, and 5,356 with its extension.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/entry/exports.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr size_t kSpecVersion = 64, kDriverVersion = 66, kSize = 68, kExtra = 70, kFields = 72,
                 kCopies = 86, kIcmIntent = 192, kMediaType = 196, kDitherType = 200;
constexpr DWORD kCopiesBit = 0x100, kIcmIntentBit = 0x1000000, kMediaTypeBit = 0x2000000,
                kDitherTypeBit = 0x4000000;

DWORD Load(const BYTE* b, size_t at, size_t width) {
    DWORD v = 0;
    for (size_t i = 0; i < width; ++i) {
        v |= DWORD(b[at + i]) << (8 * i);
    }
    return v;
}
void Store(BYTE* b, size_t at, size_t width, DWORD v) {
    for (size_t i = 0; i < width; ++i) {
        b[at + i] = BYTE(v >> (8 * i));
    }
}

class Limits : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_.empty() ? SettingsTest::Model() : model_; }
    void SetUp() override {
        SettingsTest::SetUp();
        LONG size = 1576;
        BOOL converted = FALSE;
        PRINTER_INFO_2W* info = dm_GetPrinterDefault(printer_, set_, &default_, &size, &converted);
        ASSERT_NE(info, nullptr);
        GlobalFree(info);
    }
    // The model's defaults (with the extension after them) as a caller's
    // devmode claiming `size` and `extra`: a block of exactly that many
    // bytes, its bytes beyond the 5,552 of the buffer 0xEE.
    Bytes Caller(const DRVDEVMODEEX& dm, WORD version, WORD size, WORD extra) const {
        Bytes b(size_t(size) + extra, 0xEE);
        std::memcpy(b.data(), &dm, std::min(b.size(), sizeof dm));
        Store(b.data(), kSpecVersion, 2, version);
        Store(b.data(), kSize, 2, size);
        Store(b.data(), kExtra, 2, extra);
        return b;
    }
    DWORD Item(const void* dm, WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, const_cast<void*>(dm), nullptr, &v)) << id;
        return v;
    }
    // The merge of a caller's public fields by its dmSize (below).
    void MergeByTheCallersSize(bool icmModel);
    DRVDEVMODEEX default_{};
    std::string model_;
};

// A model whose device byte (general table 7) marks a colour-matching
// device: the merge then takes the colour-matching fields as well.
class IcmLimits : public Limits {
  protected:
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(R"({"general": {"7": 1}})", &error);
        ASSERT_FALSE(model_.empty()) << error;
        Limits::SetUp();
    }
};

// The header checks: dmSpecVersion 0x401 only; dmSize 212 (the public part
// without the panning fields), 220 or 1,576; dmDriverExtra 1,356 or 5,356.
// The query check reads a caller's devmode alone; the full one also asks
// for this driver and model.
TEST_F(Limits, HeaderChecksAcceptOnlyTheListedSizesAndVersion) {
    struct Row {
        size_t at;
        DWORD value;
        bool valid;
    } rows[] = {
        {kSpecVersion, 0x400, false}, {kSpecVersion, 0x401, true}, {kSpecVersion, 0x402, false},
        {kSize, 211, false},          {kSize, 212, true},          {kSize, 213, false},
        {kSize, 219, false},          {kSize, 220, true},          {kSize, 221, false},
        {kSize, 1575, false},         {kSize, 1576, true},         {kSize, 1577, false},
        {kExtra, 0, false},           {kExtra, 1355, false},       {kExtra, 1356, true},
        {kExtra, 1357, false},        {kExtra, 5355, false},       {kExtra, 5356, true},
        {kExtra, 5357, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.at) + " = " + std::to_string(row.value));
        DRVDEVMODEEX dm = default_;
        BYTE* b = reinterpret_cast<BYTE*>(&dm);
        Store(b, kSpecVersion, 2, 0x401);
        Store(b, kSize, 2, 220);
        Store(b, kExtra, 2, 1356);
        Store(b, row.at, 2, row.value);
        // A caller's devmode, in a block of the size it claims; the full
        // check reads a working buffer.
        const Bytes caller = Caller(dm, WORD(Load(b, kSpecVersion, 2)), WORD(Load(b, kSize, 2)),
                                    WORD(Load(b, kExtra, 2)));
        EXPECT_EQ(dm_CheckHeaderForQuery(caller.data()) != FALSE, row.valid);
        EXPECT_EQ(dm_CheckHeader(set_, &dm, &dd_) != FALSE, row.valid);
    }
}

// The merge by the caller's dmSize: below 188 nothing is taken; from 188
// the public fields it marks; the colour-matching intent, media and dither
// type only from 212, the size that holds them with the reserved fields.
// Each caller's block ends where its dmSize says (no private part).
// The shipped model's device byte is 0: it merges no colour-matching field.
void Limits::MergeByTheCallersSize(bool icmModel) {
    DWORD supported = 0;
    ASSERT_TRUE(dm_GetSupportedFields(set_, &supported, 2));
    ASSERT_TRUE(supported & kCopiesBit);
    const bool media = (supported & kMediaTypeBit) != 0;
    const bool dither = (supported & kDitherTypeBit) != 0;
    const bool intent = (supported & kIcmIntentBit) != 0;
    ASSERT_EQ(media && dither && intent, icmModel);
    const BYTE* d = reinterpret_cast<const BYTE*>(&default_);
    // Values other than the defaults: three copies, a media and dither type
    // of the driver's own range (256 and up), and an intent the model lists
    // other than its default.
    const DWORD copies = Load(d, kCopies, 2) == 3 ? 4 : 3;
    const DWORD mediaValue = Load(d, kMediaType, 4) == 257 ? 258 : 257;
    const DWORD ditherValue = Load(d, kDitherType, 4) == 257 ? 258 : 257;
    DWORD intentValue = Load(d, kIcmIntent, 4);
    for (DWORD v = 1; v <= 4 && intent; ++v) {
        DRVDEVMODEEX probe = default_;
        Store(reinterpret_cast<BYTE*>(&probe), kIcmIntent, 4, v);
        if (v != Load(d, kIcmIntent, 4) && dm_CheckItem(set_, 23, &probe, &dd_, DMCHECK_FULL)) {
            intentValue = v;
            break;
        }
    }
    DRVDEVMODEEX marked = default_;
    BYTE* m = reinterpret_cast<BYTE*>(&marked);
    Store(m, kCopies, 2, copies);
    Store(m, kMediaType, 4, mediaValue);
    Store(m, kDitherType, 4, ditherValue);
    Store(m, kIcmIntent, 4, intentValue);
    Store(m, kFields, 4, kCopiesBit | kIcmIntentBit | kMediaTypeBit | kDitherTypeBit);
    for (const WORD size : {WORD(187), WORD(188), WORD(211), WORD(212), WORD(220)}) {
        SCOPED_TRACE(size);
        const Bytes in = Caller(marked, 0x401, size, 0);
        DRVDEVMODEEX w = default_;
        ASSERT_TRUE(dm_MergePlain(set_, &w, in.data(), &dd_, printer_, DMCHECK_FULL));
        const BYTE* o = reinterpret_cast<const BYTE*>(&w);
        const bool publicTaken = size >= 188, icmTaken = size >= 212;
        if (!publicTaken) {
            EXPECT_EQ(std::memcmp(&w, &default_, sizeof w), 0);
            continue;
        }
        EXPECT_EQ(Load(o, kCopies, 2), copies);
        EXPECT_TRUE(Load(o, kFields, 4) & kCopiesBit);
        EXPECT_EQ(Load(o, kMediaType, 4), media && icmTaken ? mediaValue : Load(d, kMediaType, 4));
        EXPECT_EQ(Load(o, kDitherType, 4),
                  dither && icmTaken ? ditherValue : Load(d, kDitherType, 4));
        EXPECT_EQ(Load(o, kIcmIntent, 4),
                  intent && icmTaken ? intentValue : Load(d, kIcmIntent, 4));
        // The output keeps its own layout fields whatever the caller claims.
        EXPECT_EQ(Load(o, kSpecVersion, 2), 0x401u);
        EXPECT_EQ(Load(o, kSize, 2), 220u);
        EXPECT_EQ(Load(o, kExtra, 2), 1356u);
    }
}

TEST_F(Limits, MergeTakesThePublicFieldsByTheCallersSize) {
    MergeByTheCallersSize(false);
}

TEST_F(IcmLimits, MergeTakesTheColourMatchingFieldsFromSize212) {
    MergeByTheCallersSize(true);
}

// The merge takes the private part of this driver's devmode only when its
// header passes: dmDriverExtra 1,356 or 5,356 (with the extension after
// it), not one byte more or less.
TEST_F(Limits, MergeTakesThePrivatePartOnlyFromTheListedSizes) {
    constexpr WORD kPrivateItem = 454; // a byte of the private part
    DRVDEVMODEEX marked = default_;
    const DWORD value = Item(&default_, kPrivateItem) == 3 ? 1 : 3;
    ASSERT_EQ(item_SetByType(&marked, nullptr, kPrivateItem, 8, value), ITEM_OK);
    for (const WORD extra : {WORD(1355), WORD(1356), WORD(1357), WORD(5355), WORD(5356),
                             WORD(5357)}) {
        SCOPED_TRACE(extra);
        const Bytes in = Caller(marked, 0x401, 220, extra);
        DRVDEVMODEEX w = default_;
        ASSERT_TRUE(dm_MergePlain(set_, &w, in.data(), &dd_, printer_, DMCHECK_FULL));
        const bool taken = extra == 1356 || extra == 5356;
        EXPECT_EQ(Item(&w, kPrivateItem), taken ? value : Item(&default_, kPrivateItem));
        const BYTE* o = reinterpret_cast<const BYTE*>(&w);
        EXPECT_EQ(Load(o, kSize, 2), 220u);
        EXPECT_EQ(Load(o, kExtra, 2), 1356u);
    }
}

// The conversion by the caller's sizes and version: a devmode of this
// driver, layout and size is taken (its public and private fields); another
// dmSpecVersion or public size, or a private part too short to hold the
// model name (68 bytes or less), gives the model's defaults. Every output
// claims the 220 + 1,356 bytes it holds.
TEST_F(Limits, ConversionTakesOnlyThisDriversSizesAndVersion) {
    constexpr WORD kPrivateItem = 454;
    DRVDEVMODEEX marked = default_;
    BYTE* m = reinterpret_cast<BYTE*>(&marked);
    const DWORD copies = Load(m, kCopies, 2) == 3 ? 4 : 3;
    Store(m, kCopies, 2, copies);
    Store(m, kFields, 4, Load(m, kFields, 4) | kCopiesBit);
    const DWORD value = Item(&default_, kPrivateItem) == 3 ? 1 : 3;
    ASSERT_EQ(item_SetByType(&marked, nullptr, kPrivateItem, 8, value), ITEM_OK);
    // The driver version (byte 222, after the layout version at 220): a
    // newer driver's devmode gives the defaults.
    const WORD driver = WORD(Load(m, 222, 2));
    struct Row {
        WORD version, size, extra;
        bool publicTaken, privateTaken;
        WORD driverVersion = 0; // 0: this driver's
    } rows[] = {
        {0x401, 220, 1356, false, false, WORD(driver + 1)},
        {0x400, 220, 1356, false, false}, {0x401, 220, 1356, true, true},
        {0x402, 220, 1356, false, false}, {0x401, 219, 1356, false, false},
        {0x401, 221, 1356, false, false}, {0x401, 220, 68, false, false},
        // 69 bytes hold the model name: the caller's bytes over the
        // defaults, the private item (beyond them) at its default.
        {0x401, 220, 69, true, false},    {0x401, 220, 1355, true, true},
        {0x401, 220, 1357, true, true},
    };
    WCHAR name[] = u"Vast Color";
    const BYTE* d = reinterpret_cast<const BYTE*>(&default_);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.version) + " " + std::to_string(row.size) + " " +
                     std::to_string(row.extra) + " " + std::to_string(row.driverVersion));
        Bytes in = Caller(marked, row.version, row.size, row.extra);
        if (row.driverVersion) {
            Store(in.data(), 222, 2, row.driverVersion);
        }
        Bytes out(1576, 0xCD);
        LONG size = 1576;
        ASSERT_TRUE(DrvConvertDevMode(name, reinterpret_cast<PDEVMODEW>(const_cast<BYTE*>(in.data())),
                                      reinterpret_cast<PDEVMODEW>(out.data()), &size,
                                      CDM_CONVERT));
        EXPECT_EQ(size, 1576);
        EXPECT_EQ(Load(out.data(), kSpecVersion, 2), 0x401u);
        EXPECT_EQ(Load(out.data(), kDriverVersion, 2), Load(d, kDriverVersion, 2));
        EXPECT_EQ(Load(out.data(), kSize, 2), 220u);
        EXPECT_EQ(Load(out.data(), kExtra, 2), 1356u);
        EXPECT_EQ(Load(out.data(), kCopies, 2), row.publicTaken ? copies : Load(d, kCopies, 2));
        EXPECT_EQ(Item(out.data(), kPrivateItem),
                  row.privateTaken ? value : Item(&default_, kPrivateItem));
    }
    // The output buffer's limit: 1,575 bytes are too few.
    const Bytes in = Caller(marked, 0x401, 220, 1356);
    Bytes out(1576, 0xCD);
    LONG size = 1575;
    SetLastError(0);
    EXPECT_FALSE(DrvConvertDevMode(name, reinterpret_cast<PDEVMODEW>(const_cast<BYTE*>(in.data())),
                                   reinterpret_cast<PDEVMODEW>(out.data()), &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 1576);
    EXPECT_EQ(out, Bytes(1576, 0xCD));
}

} // namespace
