// The device sheet's save (OK on the printer's own sheet) with each
// allocation, registry write and printer-data write failing in turn:
// nothing is left open or allocated, and the printer's device data and the
// user's stored record each read back whole, as they were or as the save
// wrote them.
#include <gtest/gtest.h>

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

namespace {

using Bytes = std::vector<BYTE>;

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

TEST_F(DeviceSave, EveryFailureLeavesTheOldDataOrTheNewWhole) {
    using vast::testing::Fault;
    context_ = MakeContext();
    ASSERT_NE(context_, nullptr);
    WCHAR key[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, key, nullptr, FALSE));
    // Two settings of the device sheet's own, told apart by a byte of the
    // device data: A is stored cleanly before each run, B is the save
    // under test.
    BYTE* devData = context_->working.devData;
    const BYTE a = devData[200], b = BYTE(a ^ 0x5A);
    const auto store = [&](BYTE value) {
        devData[200] = value;
        return sheet_StoreDeviceResult(context_) != FALSE;
    };
    ASSERT_TRUE(store(b));
    const Bytes dataB = DeviceData();
    const auto treeB = vast::testing::RegistryTree(key);
    ASSERT_TRUE(store(a));
    const Bytes dataA = DeviceData();
    const auto treeA = vast::testing::RegistryTree(key);
    ASSERT_EQ(dataA.size(), size_t(DEVDATA_SIZE));
    ASSERT_NE(dataA, dataB);
    ASSERT_EQ(vast::testing::TreeDifference(treeA, treeB), "");
    vast::testing::FailureWalk walk(printer_);
    for (const Fault kind : {Fault::kAllocation, Fault::kRegistryWrite, Fault::kPrinterDataWrite}) {
        walk.Run(
            kind, [&] { return store(b); },
            [&](bool, unsigned) {
                const Bytes data = DeviceData();
                EXPECT_TRUE(data == dataA || data == dataB) << data.size();
                const auto tree = vast::testing::RegistryTree(key);
                EXPECT_TRUE(tree == treeA || tree == treeB)
                    << vast::testing::TreeDifference(tree, treeA);
                // Back to A: its device data (the user's record is the same
                // for both, checked above).
                ASSERT_TRUE(prn_SetChunkedData(printer_, dataA.data(), DWORD(dataA.size()),
                                               PRNDATA_PRINTERDATA, 0));
                devData[200] = a;
            },
            29); // some 900 allocations a save: every 29th fails in turn
    }
}

} // namespace
