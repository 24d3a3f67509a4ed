// Model and administrator settings read from the model configuration file,
// on their own and through a driver data set opened beside the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/config/ddd_modelcfg.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "failure_walk.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"

namespace fs = std::filesystem;

namespace {

class DddModelCfg : public vast::testing::SandboxTest {
  protected:
    // Writes a configuration file at C:\drv\<name> and returns its Windows path.
    std::u16string Write(const std::string& name, const std::string& text) {
        fs::create_directories(HostFile("c/drv"));
        std::ofstream(HostFile("c/drv/" + name), std::ios::binary) << text;
        return u"C:\\drv\\" + vast::Utf8ToUtf16(name);
    }
};

WORD FlagsOf(const MODELSETTINGS* list, WORD funcId, LONG* value = nullptr) {
    WORD flags = 0;
    cfg_FindItem(&flags, value, list, funcId);
    return flags;
}

} // namespace

TEST_F(DddModelCfg, ModelSectionKeysAndSwitches) {
    std::u16string path = Write("m.cfg", "[default]\nduplex.default=1\n"
                                         "[model_x_1_b]\n"
                                         "duplex.default=1\n"
                                         "staple.enforced=1\nstaple.default=0\n"
                                         "ColorMode.display=dimout\n"
                                         "Option_MemorySelect.default=option3\n"
                                         "punch.default=nonsense\n"
                                         "MONOCOLOR_PRINT=on\n");
    // The section of "Model X-1/B" is found without case; else "default".
    LPWSTR name = cfg_GetSectionName(u"Model X-1/B", path.c_str(), 0);
    EXPECT_EQ(std::u16string(name), u"Model_X_1_B");
    GlobalFree(name);
    name = cfg_GetSectionName(u"Other", path.c_str(), 0);
    EXPECT_EQ(std::u16string(name), u"default");
    GlobalFree(name);

    MODELSETTINGS* list = cfg_ReadModelSettings(u"Model X-1/B", path.c_str());
    ASSERT_NE(list, nullptr);
    LONG value = -1;
    EXPECT_EQ(FlagsOf(list, 16, &value), CFG_FLAG_DEFAULT);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(FlagsOf(list, 320, &value), CFG_FLAG_ENFORCED); // enforced wins over default
    EXPECT_EQ(value, 1);
    EXPECT_EQ(FlagsOf(list, 270, &value), CFG_FLAG_DIMOUT);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(FlagsOf(list, 341, &value), CFG_FLAG_DEFAULT); // unparsable: flag, value 0
    EXPECT_EQ(value, 0);
    // The last key read comes first.
    EXPECT_EQ(list->settings[0].funcId, 4355);

    ULONG_PTR configured = 0;
    EXPECT_EQ(cfg_GetConfiguredValue(16, list, &configured, 2), 1);
    EXPECT_EQ(configured, 2u); // duplex 1 is stored as 2
    EXPECT_EQ(cfg_GetConfiguredValue(4355, list, &configured, 8), 1);
    EXPECT_EQ(configured, 3u);
    // The monochrome switch forces 270 to 1 and 4129 to 0, ahead of the list.
    EXPECT_EQ(cfg_GetConfiguredValue(270, list, &configured, 3), 1);
    EXPECT_EQ(configured, 1u);
    EXPECT_EQ(cfg_GetConfiguredValue(4129, list, &configured, 1), 1);
    EXPECT_EQ(configured, 0u);
    cfg_FreeModelSettings(list);

    EXPECT_EQ(cfg_LoadModelSettings(u"Model X-1/B", u"C:\\drv\\missing.cfg"), nullptr);
}

TEST_F(DddModelCfg, AdministratorSettings) {
    std::u16string path = Write("a.cfg", "[DME,1]\n"
                                         "collate.merge=0\n"
                                         "bin.TRAY1=14\nbin.TRAY1=8\n"
                                         "bin.AUTO=99\n"
                                         "fields.COLLATE=5\n"
                                         "formdb.mode=0x1\n");
    DMELIST* list = cfg_LoadDme(path.c_str(), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(cfg_DmeIsActive(list));
    EXPECT_TRUE(cfg_FormDbEnabled(list));
    SHORT merge = 9;
    EXPECT_EQ(cfg_DmeGetMerge(list, 1, &merge), 1);
    EXPECT_EQ(merge, 0);
    EXPECT_EQ(cfg_DmeGetMerge(list, 5, &merge), -2);
    EXPECT_EQ(cfg_DmeGetMerge(nullptr, 1, &merge), -1);
    SHORT mode = 9;
    EXPECT_EQ(cfg_DmeGetMode(list, 1, &mode), 1);
    EXPECT_EQ(mode, merge);
    EXPECT_EQ(cfg_DmeGetMode(list, 5, &mode), -2);
    const DMEENTRY* bin = cfg_DmeGetEntry(list, 3);
    ASSERT_NE(bin, nullptr);
    int mappedToTray1 = 0;
    bool autoAppended = false;
    for (WORD i = 0; i < bin->valueCount; ++i) {
        if (bin->values[i].first == 1 &&
            (bin->values[i].second == 14 || bin->values[i].second == 8)) {
            ++mappedToTray1;
        }
        autoAppended |= bin->values[i].first == 7 && bin->values[i].second == 99;
    }
    EXPECT_EQ(mappedToTray1, 2);
    EXPECT_TRUE(autoAppended);
    const DMEENTRY* fields = cfg_DmeGetEntry(list, 0);
    bool collateField = false;
    for (WORD i = 0; i < fields->valueCount; ++i) {
        collateField |= fields->values[i].first == 32768 && fields->values[i].second == 5;
    }
    EXPECT_TRUE(collateField);
    cfg_FreeDme(list);

    // Without the section the list exists but is inactive.
    std::u16string other = Write("b.cfg", "[default]\nduplex.default=1\n");
    list = cfg_LoadDme(other.c_str(), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(cfg_DmeIsActive(list));
    EXPECT_FALSE(cfg_FormDbEnabled(list));
    cfg_FreeDme(list);
}

// Applying the settings writes the mapped values of the switches' groups and
// of the list into the devmode and the device data: mode 1 only the enforced
// ones, mode 0 the defaults too; display-only settings and values without a
// pair in the value map are never written.
TEST_F(DddModelCfg, ApplySettingsWritesMappedValues) {
    HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_TRUE(vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n"));
    vast::testing::LinkDeliverables(u"C:\\drv"); // the driver module's folder
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    ASSERT_TRUE(aux_Load(self));
    std::u16string path = Write("apply.cfg", "[default]\n"
                                             "duplex.default=1\n"
                                             "Option_Duplex.enforced=on\n"
                                             "banner.display=dimout\n"
                                             "Option_MemorySelect.enforced=12\n"
                                             "MONOCOLOR_PRINT=on\n");
    MODELSETTINGS* list = cfg_ReadModelSettings(u"Any", path.c_str());
    ASSERT_NE(list, nullptr);
    struct Item {
        WORD funcId;
        DWORD before;
        DWORD mode1; // after applying with mode 1
        DWORD mode0; // after applying with mode 0
    } items[] = {
        {16, 3, 3, 2},   // default: mode 0 only; 1 in the file is duplex 2
        {270, 2, 1, 1},  // the switch's group, enforced
        {4129, 1, 0, 0}, // the switch's group, enforced
        {4103, 0, 1, 1}, // enforced "on"
        {332, 2, 2, 2},  // display only
        {4355, 5, 5, 5}, // 12 has no pair in the value map
    };
    DRVDEVMODEEX dm;
    DEVDATA dd;
    std::memset(&dm, 0, sizeof(dm));
    std::memset(&dd, 0, sizeof(dd));
    auto read = [&](WORD funcId) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(funcId, &dm, &dd, &type, &size, &value), ITEM_OK) << funcId;
        return static_cast<DWORD>(value & (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1));
    };
    for (const Item& i : items) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ASSERT_EQ(item_GetValue(i.funcId, &dm, &dd, &type, &size, &value), ITEM_OK);
        ASSERT_EQ(item_SetValue(i.funcId, &dm, &dd, type, size, &i.before), ITEM_OK) << i.funcId;
    }
    EXPECT_EQ(cfg_ApplySettings(list, &dm, &dd, 1), 3);
    for (const Item& i : items) {
        EXPECT_EQ(read(i.funcId), i.mode1) << "mode 1, " << i.funcId;
    }
    EXPECT_EQ(cfg_ApplySettings(list, &dm, &dd, 0), 4);
    for (const Item& i : items) {
        EXPECT_EQ(read(i.funcId), i.mode0) << "mode 0, " << i.funcId;
    }
    EXPECT_EQ(cfg_ApplySettings(nullptr, &dm, &dd, 0), 0);
    cfg_FreeModelSettings(list);
    aux_Release();
    mod_Shutdown();
}

// The default model opened from the driver directory reads X8050.cfg (named
// after its chained file): a configured default replaces the data file's.
TEST_F(DddModelCfg, DataSetLoadsTheModelConfigurationFile) {
    fs::path models = std::filesystem::path(vast::testing::BinaryDir()) / "models" / "TQ-X8050";
    fs::create_directories(HostFile("c/drv"));
    for (const auto& f : fs::directory_iterator(models)) {
        fs::copy_file(f.path(), HostFile("c/drv/" + f.path().filename().string()));
    }
    Write("X8050.cfg", "[TQ_X8050]\nduplex.default=2\n[DME,1]\nformdb.mode=1\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    DDDSET* set = ddd_OpenPath(u"C:\\drv\\CVX8050.DDD");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->modelSettings, nullptr);
    EXPECT_TRUE(cfg_FormDbEnabled(set->adminSettings));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(ddd_GetItemDefaultEx(set, 16, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(value, 3u); // duplex 2 in the file is the item value 3
    ASSERT_EQ(ddd_GetItemDefaultEx(set, 8, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(value, 9u); // untouched by the file
    // Resource strings come from the string file in the driver directory.
    LPWSTR name = nullptr;
    ASSERT_EQ(ddd_ReadRecordName(set->main, set->chained, 4, 8, 2, &name), DDD_OK);
    EXPECT_EQ(std::u16string(name), u"Letter");
    GlobalFree(name);
    ddd_Close(set);
    mod_Shutdown();
}

namespace {

// A settings list as plain values, for comparing two reads.
std::vector<LONG> Values(const MODELSETTINGS* list) {
    std::vector<LONG> v;
    for (WORD i = 0; list && i < list->settingCount; ++i) {
        v.insert(v.end(), {list->settings[i].funcId, list->settings[i].value, list->settings[i].flags});
    }
    for (WORD i = 0; list && i < list->switchCount; ++i) {
        v.insert(v.end(), {LONG(list->switches[i].id), list->switches[i].value});
    }
    return v;
}

// An administrator list as plain values, field by field (its records have
// padding).
std::vector<LONG> Values(const DMELIST* list) {
    std::vector<LONG> v = {LONG(list->active), list->formDbMode, list->entryCount};
    for (const DMEENTRY& e : list->entries) {
        v.insert(v.end(), {e.groupId, LONG(e.changed), e.merge, e.defaultValue, e.mode,
                           e.windowsValue, e.valueCount});
        for (WORD k = 0; k < e.valueCount; ++k) {
            v.insert(v.end(), {e.values[k].first, e.values[k].second, e.values[k].differs});
        }
    }
    return v;
}

} // namespace

// Reading the configuration file with each allocation, then each file open,
// failing in turn: the model settings and the administrator list come whole
// or not at all (a list short of an enforced setting would let the user
// change it), and nothing taken is left behind.
TEST_F(DddModelCfg, ReadFailuresGiveTheWholeListOrNone) {
    std::u16string path = Write("w.cfg", "[default]\nduplex.default=1\n"
                                         "[Model_W]\n"
                                         "duplex.enforced=1\n"
                                         "staple.default=0\nstaple.display=1\n"
                                         "MONOCOLOR_PRINT=1\n"
                                         "[DME,1]\n"
                                         "collate.merge=0\n"
                                         "bin.TRAY1=14\n"
                                         "fields.COLLATE=5\n"
                                         "formdb.mode=1\n");
    MODELSETTINGS* whole = cfg_LoadModelSettings(u"Model W", path.c_str());
    ASSERT_NE(whole, nullptr);
    const std::vector<LONG> settings = Values(whole);
    EXPECT_EQ(settings.size(), 2u * 3 + 2); // two settings, one switch
    cfg_FreeModelSettings(whole);
    DMELIST* dme = cfg_LoadDme(path.c_str(), 1);
    ASSERT_NE(dme, nullptr);
    ASSERT_TRUE(cfg_DmeIsActive(dme));
    const std::vector<LONG> admin = Values(dme);
    cfg_FreeDme(dme);

    vast::testing::FailureWalk walk;
    for (auto kind : {vast::testing::Fault::kAllocation, vast::testing::Fault::kFileOpen}) {
        walk.Run(kind, [&] {
            MODELSETTINGS* list = cfg_LoadModelSettings(u"Model W", path.c_str());
            EXPECT_TRUE(!list || Values(list) == settings);
            cfg_FreeModelSettings(list);
            return list != nullptr;
        }, [](bool, unsigned) {});
        walk.Run(kind, [&] {
            DMELIST* list = cfg_LoadDme(path.c_str(), 1);
            EXPECT_TRUE(!list || Values(list) == admin);
            cfg_FreeDme(list);
            return list != nullptr;
        }, [](bool, unsigned) {});
    }
}
