// The favourites' store as the registry holds it: the data file's presets
// installed into slots, slots read back across models and layouts, and the
// per-favourite margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "generated_model.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SettingsTest;

// The default model lists three presets and the user favourites' icon:
// the capacity is its four options + 23.
constexpr WORD kCapacity = 4 + FAV_EXTRA_CAPACITY;

std::vector<BYTE> Utf16z(const std::u16string& text) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<BYTE> IndexBytes(std::vector<WORD> slots) {
    slots.resize(kCapacity);
    std::vector<BYTE> out;
    for (WORD s : slots) {
        out.push_back(BYTE(s));
        out.push_back(BYTE(s >> 8));
    }
    return out;
}

class FavStore : public SettingsTest {
  protected:
    std::vector<BYTE> Value(const std::u16string& subkey, LPCWSTR name) {
        void* data = nullptr;
        DWORD size = 0, type = 0;
        std::vector<BYTE> out;
        if (usr_ReadValue(printer_, set_, &data, &size, &type, subkey.c_str(), name) ==
                USR_READ_OK &&
            data) {
            out.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        }
        GlobalFree(data);
        return out;
    }
    static std::u16string Slot(int n) {
        return n < 10 ? u"Favorite\\UserSel0" + std::u16string(1, char16_t(u'0' + n))
                      : u"Favorite\\UserSel" + std::u16string(1, char16_t(u'0' + n / 10)) +
                            char16_t(u'0' + n % 10);
    }
    void Put(const std::u16string& subkey, LPCWSTR name, const std::vector<BYTE>& bytes,
             DWORD type) {
        ASSERT_TRUE(usr_WriteValue(printer_, set_, bytes.data(), DWORD(bytes.size()), type,
                                   subkey.c_str(), name));
    }
    std::vector<WORD> Install(std::vector<WORD> index) {
        index.resize(kCapacity);
        EXPECT_EQ(fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity), 1);
        return index;
    }
    // A number item of a stored devmode.
    DWORD ItemOf(std::vector<BYTE> devmode, WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, devmode.data(), nullptr, &type, &size, &value), ITEM_OK);
        return type == 2 || type == 3 ? value & 0xFFFF : type == 8 ? value & 0xFF : DWORD(value);
    }
    std::u16string ModelOf(std::vector<BYTE> devmode) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(259, devmode.data(), nullptr, &type, &size, &value), ITEM_OK);
        return value ? reinterpret_cast<LPCWSTR>(value) : u"";
    }
    std::vector<BYTE> Working() {
        const BYTE* b = reinterpret_cast<const BYTE*>(&dm_);
        return {b, b + DRVDEVMODEEX_SIZE};
    }
    std::vector<BYTE> OfModel(const std::u16string& model) {
        std::vector<BYTE> dm = Working();
        LPCWSTR text = model.c_str();
        EXPECT_EQ(item_SetValue(259, dm.data(), nullptr, 6, DWORD(2 * (model.size() + 1)), &text),
                  ITEM_OK);
        return dm;
    }
    int Read(WORD slot, std::vector<BYTE>* devmode, std::u16string* name = nullptr,
             DWORD* flag = nullptr) {
        WCHAR n[FAV_NAME_CHARS] = {}, c[FAV_COMMENT_CHARS] = {};
        if (devmode) {
            devmode->assign(DRVDEVMODEEX_SIZE, 0);
        }
        const int r = fav_ReadSlot(printer_, set_, slot, reinterpret_cast<BYTE*>(&dm_),
                                   reinterpret_cast<BYTE*>(&dd_),
                                   devmode ? devmode->data() : nullptr, name ? n : nullptr,
                                   name ? c : nullptr, flag, kCapacity);
        if (name) {
            *name = n;
        }
        return r;
    }
};

TEST_F(FavStore, FirstStartInstallsThePresetsInOptionOrder) {
    Install({});
    EXPECT_EQ(Value(u"Favorite", u"UserIndex"), IndexBytes({1, 2, 3}));
    const std::u16string names[] = {u"Standard", u"2 Pages per Sheet", u"Two-sided"};
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Value(Slot(slot), u"Flag"), (std::vector<BYTE>{0, 0, 0, 0}));
        EXPECT_EQ(Value(Slot(slot), u"Name"), Utf16z(names[slot - 1]));
        EXPECT_EQ(Value(Slot(slot), u"DEVMODE").size(), size_t(DRVDEVMODEEX_SIZE));
    }
    EXPECT_EQ(Value(Slot(1), u"Comment"), Utf16z(u"The printer's own settings."));
    // Each preset is the defaults with its data-file list written over them.
    EXPECT_EQ(Value(Slot(1), u"DEVMODE"), Working());
    EXPECT_EQ(ItemOf(Value(Slot(2), u"DEVMODE"), 295), 2u);
    EXPECT_EQ(ItemOf(Value(Slot(3), u"DEVMODE"), 16), 2u);
    EXPECT_EQ(ItemOf(Value(Slot(3), u"DEVMODE"), 295), 1u);
    EXPECT_TRUE(Value(u"Favorite\\UserSel04", u"Name").empty());
}

TEST_F(FavStore, ReinstallKeepsEachPresetsSlotAndRewritesItsSettings) {
    // The user's favourite in slot 5 comes first; the presets were
    // reordered; "Two-sided" was stored under an older name and the second
    // preset's settings were changed since.
    const DWORD user = FAV_FLAG_USER;
    Install({});
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 5, Working().data(), u"Mine", u"", &user), 1);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 3, nullptr, u"Duplex", nullptr, nullptr), 1);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 2, Working().data(), nullptr, nullptr, nullptr), 1);
    const std::vector<WORD> index = Install({5, 2, 1, 3});
    EXPECT_EQ(index, (std::vector<WORD>{5, 2, 1, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Value(u"Favorite", u"UserIndex"), IndexBytes({5, 2, 1, 3, 4}));
    EXPECT_EQ(ItemOf(Value(Slot(2), u"DEVMODE"), 295), 2u);
    EXPECT_EQ(Value(Slot(4), u"Name"), Utf16z(u"Two-sided"));
    EXPECT_EQ(Value(Slot(5), u"Name"), Utf16z(u"Mine"));

    EXPECT_EQ(fav_FindSlotByName(printer_, set_, nullptr, index.data(), kCapacity, u"Mine",
                                 FAV_FLAG_USER),
              5);
    EXPECT_EQ(fav_FindSlotByName(printer_, set_, nullptr, index.data(), kCapacity, u"Mine",
                                 FAV_FLAG_PRESET),
              -1);
    EXPECT_EQ(fav_FindSlotByName(printer_, set_, nullptr, index.data(), kCapacity, u"standard",
                                 FAV_FLAG_PRESET),
              -1);

    // No free slot left for a new preset: the install fails.
    std::vector<WORD> full(kCapacity);
    for (WORD i = 0; i < kCapacity; ++i) {
        full[i] = WORD(100 + i);
    }
    full[0] = 1;
    EXPECT_EQ(fav_InstallPresets(printer_, set_, kPrinter, full.data(), kCapacity), 0);
}

TEST_F(FavStore, APresetOfAnotherModelIsRebuiltAUserFavouriteIsRefused) {
    const DWORD user = FAV_FLAG_USER;
    Install({});
    const std::vector<BYTE> old = OfModel(u"TQ-X7000");
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 1, old.data(), nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 4, old.data(), u"Old", u"", &user), 1);
    std::vector<WORD> listed = {1, 4, 2, 3};
    listed.resize(kCapacity);
    ASSERT_EQ(fav_WriteIndex(printer_, set_, listed.data(), kCapacity), 1);

    // The read gives the stored devmode converted (another model's becomes
    // this model's defaults); the presets are written again for this
    // model, and the user's favourite stays listed.
    std::vector<BYTE> dm;
    std::u16string name;
    DWORD flag = 9;
    ASSERT_EQ(Read(1, &dm, &name, &flag), 1);
    EXPECT_EQ(ModelOf(dm), u"TQ-X8050");
    EXPECT_EQ(name, u"Standard");
    EXPECT_EQ(flag, DWORD(FAV_FLAG_PRESET));
    // Rebuilt from the defaults filled for the model's name (the device
    // name a favourite carries is replaced when it is applied).
    std::vector<BYTE> rebuilt(DRVDEVMODEEX_SIZE);
    ASSERT_TRUE(ddd_FillDefaults(set_, rebuilt.data(), nullptr, u"TQ-X8050"));
    EXPECT_EQ(Value(Slot(1), u"DEVMODE"), rebuilt);
    EXPECT_EQ(Value(u"Favorite", u"UserIndex"), IndexBytes({1, 4, 2, 3}));
    ASSERT_EQ(Read(1, &dm), 1);
    EXPECT_EQ(dm, rebuilt);

    EXPECT_EQ(Read(4, &dm), 0);
    // Without a devmode the name and flag still read.
    EXPECT_EQ(Read(4, nullptr, &name, &flag), 1);
    EXPECT_EQ(name, u"Old");
}

TEST_F(FavStore, LongTextsAreCutOversizedDevmodesRefusedOlderOnesConverted) {
    const DWORD user = FAV_FLAG_USER;
    const std::u16string longName(40, u'N');
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 6, Working().data(), longName.c_str(),
                            std::u16string(300, u'c').c_str(), &user),
              1);
    WCHAR name[FAV_NAME_CHARS + 4], comment[FAV_COMMENT_CHARS + 4];
    std::fill(std::begin(name), std::end(name), u'#');
    std::fill(std::begin(comment), std::end(comment), u'#');
    ASSERT_EQ(fav_ReadSlot(printer_, set_, 6, reinterpret_cast<BYTE*>(&dm_), nullptr, nullptr,
                           name, comment, nullptr, kCapacity),
              1);
    EXPECT_EQ(std::u16string(name), std::u16string(32, u'N'));
    EXPECT_EQ(name[FAV_NAME_CHARS], u'#');
    EXPECT_EQ(std::u16string(comment), std::u16string(255, u'c'));
    EXPECT_EQ(comment[FAV_COMMENT_CHARS], u'#');

    std::vector<BYTE> dm;
    std::vector<BYTE> big = Working();
    big.push_back(0);
    Put(Slot(6), u"DEVMODE", big, REG_BINARY);
    EXPECT_EQ(Read(6, &dm), 0);

    // A devmode stored without its extension reads with the settings it
    // holds and the extension's defaults.
    Set(295, 3, 4);
    std::vector<BYTE> older = Working();
    older.resize(DRVDEVMODE_SIZE);
    Put(Slot(6), u"DEVMODE", older, REG_BINARY);
    ASSERT_EQ(Read(6, &dm), 1);
    EXPECT_EQ(ItemOf(dm, 295), 4u);

    // A slot without its values cannot be read.
    EXPECT_EQ(Read(7, &dm), 0);
    std::u16string missing;
    EXPECT_EQ(Read(7, nullptr, &missing), 0);
}

// A favourite's box password is stored only protected for the user beside
// its devmode, which holds zeros in its place; reading the slot puts it
// back. Another user's secret reads as an empty password; a slot stored
// before, with the password in its devmode, reads as it is.
TEST_F(FavStore, BoxPasswordIsKeptProtectedBesideTheDevmode) {
    const std::u16string password = u"ODY0MjA5NzU=";
    auto withPassword = [&](const std::u16string& text) {
        std::vector<BYTE> dm = Working();
        LPCWSTR value = text.c_str();
        EXPECT_EQ(item_SetValue(1858, dm.data(), nullptr, 6, DWORD(2 * (text.size() + 1)), &value),
                  ITEM_OK);
        return dm;
    };
    auto passwordOf = [&](std::vector<BYTE> dm) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(1858, dm.data(), nullptr, &type, &size, &value), ITEM_OK);
        return value ? std::u16string(reinterpret_cast<LPCWSTR>(value)) : u"";
    };
    auto holds = [](const std::vector<BYTE>& bytes, const std::u16string& text) {
        const std::vector<BYTE> wide = Utf16z(text);
        return std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end() - 2) !=
               bytes.end();
    };
    const DWORD user = FAV_FLAG_USER;
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 6, withPassword(password).data(), u"Box", nullptr,
                            &user),
              1);
    const std::vector<BYTE> stored = Value(Slot(6), u"DEVMODE");
    ASSERT_EQ(stored.size(), size_t(DRVDEVMODEEX_SIZE));
    EXPECT_FALSE(holds(stored, password));
    EXPECT_EQ(passwordOf(stored), u"");
    const std::vector<BYTE> secret = Value(Slot(6), FAV_SECRET_VALUE);
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(holds(secret, password));
    std::vector<BYTE> dm;
    ASSERT_EQ(Read(6, &dm), 1);
    EXPECT_EQ(passwordOf(dm), password);

    // Another user given this user's slot.
    vast::testing::SetUserName(u"Mallory");
    ASSERT_EQ(Read(6, &dm), 1);
    EXPECT_EQ(passwordOf(dm), u"");
    vast::testing::SetUserName(u"User");

    // Saved again without a password: no secret is left.
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 6, withPassword(u"").data(), nullptr, nullptr,
                            nullptr),
              1);
    EXPECT_TRUE(Value(Slot(6), FAV_SECRET_VALUE).empty());
    ASSERT_EQ(Read(6, &dm), 1);
    EXPECT_EQ(passwordOf(dm), u"");

    // A slot of before.
    Put(Slot(6), u"DEVMODE", withPassword(password), REG_BINARY);
    ASSERT_EQ(Read(6, &dm), 1);
    EXPECT_EQ(passwordOf(dm), password);
}

// The store's writers with each fault of every kind in turn (allocations,
// registry reads and writes among them), on a first start (nothing stored): nothing is left open or
// allocated; a call that reported success left what a clean run leaves;
// after a failure the stored index lists only whole slots (a listed slot
// has its settings and name), and the call run again stores what a clean
// run stores.
// The walks run on a model of the presets' features alone: filling a
// devmode with the defaults of every feature of the shipped model costs
// some 1,500 allocations, each a point of the presets' install to walk.
class FavStoreWalk : public FavStore {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            R"({"keep_features": [)" + std::to_string(FAV_FUNCID_PRESETS) + R"(, 16, 295]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        FavStore::SetUp();
    }
    std::string model_;
};

TEST_F(FavStoreWalk, EveryFailureOfAWriterLeavesNoHalfListedSlot) {
    using vast::testing::Fault;
    WCHAR key[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, key, nullptr, TRUE));
    const std::u16string favourites = std::u16string(key) + u"\\Favorite";
    const std::vector<BYTE> mine = OfModel(ModelOf(Working()));
    struct Row {
        const char* name;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"presets installed",
         [&] {
             std::vector<WORD> index(kCapacity);
             return fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity);
         }},
        {"slot written",
         [&] {
             const DWORD flag = FAV_FLAG_USER;
             return fav_WriteSlot(printer_, set_, 4, mine.data(), u"Mine", u"Note", &flag);
         }},
        {"margins saved", [&] { return fav_SaveMargins(printer_, set_, 1, 3, 1); }},
    };
    const auto wholeListed = [&] {
        std::vector<BYTE> index = Value(u"Favorite", u"UserIndex");
        for (size_t i = 0; i + 1 < index.size(); i += 2) {
            const WORD slot = WORD(index[i] | index[i + 1] << 8);
            if (slot) {
                EXPECT_EQ(Value(Slot(slot), u"DEVMODE").size(), size_t(DRVDEVMODEEX_SIZE))
                    << slot;
                EXPECT_FALSE(Value(Slot(slot), u"Name").empty()) << slot;
            }
        }
    };
    vast::testing::FailureWalk walk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(vast::testing::DeleteRegistryTree(favourites));
        ASSERT_EQ(row.call(), 1);
        const auto after = vast::testing::RegistryTree(favourites);
        ASSERT_FALSE(after.empty());
        ASSERT_TRUE(vast::testing::DeleteRegistryTree(favourites));
        const vast::testing::WalkFailures failures =
            walk.RunEvery([&] { return row.call() == 1; },
                          [&](bool ok, unsigned) {
                              // A failure that stored nothing leaves the state the clean
                              // run started from: the run again is that clean run.
                              if (!ok && !vast::testing::RegistryTree(favourites).empty()) {
                                  wholeListed();
                                  EXPECT_EQ(row.call(), 1) << "failed, then run again";
                              } else if (!ok) {
                                  return;
                              }
                              EXPECT_EQ(vast::testing::TreeDifference(
                                            vast::testing::RegistryTree(favourites), after),
                                        "")
                                  << (ok ? "reported success" : "failed, then run again");
                              ASSERT_TRUE(vast::testing::DeleteRegistryTree(favourites));
                          });
        EXPECT_GT(failures[Fault::kRegistryWrite], 0u);
    }
}

TEST_F(FavStore, MarginsRoundTripInTheStoredOrderAndDefaultsLeaveNoValue) {
    // Every paper at its default margins: nothing but "Num" 0.
    ASSERT_EQ(fav_SaveMargins(printer_, set_, 1, 3, 1), 1);
    EXPECT_EQ(Value(u"Favorite\\UserSel03\\PaperMargin", u"Num"),
              (std::vector<BYTE>{0, 0, 0, 0}));
    HKEY key = nullptr;
    ASSERT_EQ(fav_OpenMarginKey(printer_, set_, 3, &key), 1);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    RegCloseKey(key);

    // Landscape margins are stored turned; each orientation reads its own.
    const LONG shown[4] = {10, 20, 30, 40};
    ASSERT_EQ(fav_WriteMargin(printer_, set_, 3, 2, u"9", shown), 1);
    MARGINREC stored{}, mine{{10, 20, 30, 40}};
    ASSERT_EQ(margin_Convert(MARGIN_TO_STORED, 2, &stored, &mine), MARGIN_OK);
    std::vector<BYTE> raw;
    for (LONG v : stored.value) {
        for (int i = 0; i < 4; ++i) {
            raw.push_back(BYTE(DWORD(v) >> (8 * i)));
        }
    }
    EXPECT_EQ(Value(u"Favorite\\UserSel03\\PaperMargin", u"9"), raw);

    ASSERT_EQ(fav_OpenMarginKey(printer_, set_, 3, &key), 1);
    LONG got[4] = {};
    ASSERT_TRUE(fav_QueryMargin(key, u"9", 2, got));
    EXPECT_EQ(std::vector<LONG>(got, got + 4), std::vector<LONG>(shown, shown + 4));
    MARGINREC portrait{};
    ASSERT_EQ(margin_Convert(MARGIN_TO_SHOWN, 1, &stored, &portrait), MARGIN_OK);
    ASSERT_TRUE(fav_QueryMargin(key, u"9", 1, got));
    EXPECT_EQ(std::vector<LONG>(got, got + 4),
              std::vector<LONG>(portrait.value, portrait.value + 4));
    // "Num" is no margin value; the enumeration names the paper's.
    EXPECT_FALSE(fav_QueryMargin(key, u"Num", 1, got));
    EXPECT_FALSE(fav_QueryMargin(key, u"8", 1, got));
    int found = 0;
    for (DWORD i = 0; i < 2; ++i) {
        WCHAR name[257] = {};
        if (fav_EnumMargin(key, i, name, 2, got)) {
            ++found;
            EXPECT_EQ(std::u16string(name), u"9");
            EXPECT_EQ(std::vector<LONG>(got, got + 4), std::vector<LONG>(shown, shown + 4));
        }
    }
    EXPECT_EQ(found, 1);
    WCHAR name[257] = {};
    EXPECT_FALSE(fav_EnumMargin(key, 2, name, 2, got));
    RegCloseKey(key);
}

} // namespace
