// The device sheet's save (OK on the printer's own sheet) with each fault
// of every kind in turn (allocations, registry and printer-data reads and
// writes among them):
// nothing is left open or allocated, and the printer's device data and the
// user's stored record and secret read back together as they were or
// together as the save wrote them: never the device data of one save with
// the record of the other. A save that stored its settings answers TRUE
// and shows no box; one that did not answers FALSE and says so in one box.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "ui/settings/xset.h"
#include "ui/sheet/sheet.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32/crypt.h"

namespace {

using Bytes = std::vector<BYTE>;
using Tree = std::map<std::u16string, Bytes>;

// The user's key with its secrets unsealed: sealing draws a new nonce each
// time, so two seals of one secret differ in their bytes.
Tree UserTree(const std::u16string& key) {
    Tree tree = vast::testing::RegistryTree(key);
    for (auto& [name, value] : tree) {
        if (!name.ends_with(u"Secret")) {
            continue;
        }
        DATA_BLOB in = {DWORD(value.size() - 4), value.data() + 4};
        DATA_BLOB out = {0, nullptr};
        EXPECT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
        value.assign(out.pbData, out.pbData + out.cbData);
        LocalFree(out.pbData);
    }
    return tree;
}

class DeviceSave : public vast::testing::PrinterTest {
  protected:
    void TearDown() override {
        sheet_Destroy(context_);
        PrinterTest::TearDown();
    }
    // The device sheet's context as its start leaves it: the printer's
    // settings in the working set.
    SHEETCTX* MakeContext() {
        BYTE id[PRNID_SIZE] = {};
        EXPECT_TRUE(prnid_Obtain(printer_, id));
        SETTINGSET s{};
        EXPECT_TRUE(ss_Alloc(&s));
        EXPECT_TRUE(sheet_BuildSettings(printer_, set_, nullptr, 0, s.devmode, s.devData));
        UISTATE* ui = uis_Create(printer_, 0, kPrinter, u"Base");
        EXPECT_NE(ui, nullptr);
        ui->ddd = ddd_Open(printer_);
        ui->kind = SHEET_KIND_DEVICE;
        ui->mayModify = 1;
        SHEETCTX* context = sheet_CreateContext(nullptr, ui, &s, nullptr);
        EXPECT_NE(context, nullptr);
        context->ownsUi = TRUE;
        ss_Free(&s);
        return context;
    }
    Bytes DeviceData() {
        DWORD size = 0;
        if (!prn_GetChunkedData(printer_, PRNDATA_PRINTERDATA, nullptr, &size)) {
            return {};
        }
        Bytes b(size);
        return prn_GetChunkedData(printer_, PRNDATA_PRINTERDATA, b.data(), &size) ? b
                                                                                   : Bytes{0xBA};
    }
    SHEETCTX* context_ = nullptr;
};

TEST_F(DeviceSave, EveryFailureLeavesTheOldSettingsOrTheNewWhole) {
    using vast::testing::Fault;
    context_ = MakeContext();
    ASSERT_NE(context_, nullptr);
    WCHAR key[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, key, nullptr, FALSE));
    // Two saves of the device sheet: A accounting off, B accounting on with
    // a user name and a password. Accounting lies in the device data, the
    // name in the user's record, the password in the secret beside it.
    BYTE* devmode = context_->working.devmode;
    BYTE* devData = context_->working.devData;
    const auto settings = [&](bool b) {
        item_SetByType(devmode, devData, 5203, ITEMTYPE_BYTE, b ? 1 : 0);
        const char16_t* user = b ? u"alice" : u"";
        const char16_t* password = b ? u"s3cret" : u"";
        item_SetTyped(devmode, devData, 5174, ITEMTYPE_STRING, 66,
                      reinterpret_cast<ULONG_PTR>(user));
        item_SetTyped(devmode, devData, 5175, ITEMTYPE_STRING, 34,
                      reinterpret_cast<ULONG_PTR>(password));
    };
    const auto store = [&](bool b) {
        settings(b);
        return sheet_StoreDeviceResult(context_) != FALSE;
    };
    ASSERT_TRUE(store(true));
    const Bytes dataB = DeviceData();
    const Tree treeB = UserTree(key);
    ASSERT_TRUE(store(false));
    const Bytes dataA = DeviceData();
    const Tree treeA = UserTree(key);
    ASSERT_EQ(dataA.size(), size_t(DEVDATA_SIZE));
    ASSERT_NE(dataA, dataB);
    ASSERT_NE(vast::testing::TreeDifference(treeA, treeB), "");
    ASSERT_TRUE(vast::testing::MessageBoxTranscript().empty());
    // What a clean save of A leaves, written back after each run.
    const Tree rawA = vast::testing::RegistryTree(key);
    vast::testing::FailureWalk walk;
    const vast::testing::WalkFailures failures =
        walk.RunEvery(
            [&] {
                vast::testing::ClearMessageBoxes();
                return store(true);
            },
            [&](bool ok, unsigned) {
                const Bytes data = DeviceData();
                const Tree tree = UserTree(key);
                const bool wasA = data == dataA && tree == treeA;
                const bool wasB = data == dataB && tree == treeB;
                EXPECT_TRUE(ok ? wasB : wasA)
                    << (ok ? "stored" : "failed") << "; device data "
                    << (data == dataA ? "A" : data == dataB ? "B" : "neither") << ", user's key "
                    << (tree == treeA ? "A" : tree == treeB ? "B" : "neither") << ": "
                    << vast::testing::TreeDifference(tree, ok ? treeB : treeA);
                // Failing allocations may take the box's own text.
                const auto boxes = vast::testing::MessageBoxTranscript();
                if (walk.Kind() != Fault::kAllocation) {
                    ASSERT_EQ(boxes.size(), ok ? 0u : 1u);
                }
                if (!ok && !boxes.empty()) {
                    EXPECT_EQ(boxes[0].text,
                              u"The printer's settings could not be stored; they stay as they "
                              u"were.");
                    // The box names the sheet it comes from.
                    EXPECT_EQ(boxes[0].caption, u"Printer Properties");
                }
                // Back to A.
                ASSERT_TRUE(prn_SetChunkedData(printer_, dataA.data(), DWORD(dataA.size()),
                                               PRNDATA_PRINTERDATA, 0));
                ASSERT_TRUE(vast::testing::PutRegistryTree(key, rawA));
                settings(false);
            });
    for (const Fault kind : {Fault::kRegistryWrite, Fault::kPrinterDataWrite}) {
        EXPECT_GT(failures[kind], 0u) << vast::testing::FaultName(kind);
    }
}

} // namespace
