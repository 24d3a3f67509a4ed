// The favourites' add dialog and manager, opened headless from their
// generated templates over a stored list of presets and user favourites.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "failure_walk.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "common/printer/usr.h"
#include "common/ddd/ddd.h"
#include "common/items/item_catalogue.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

constexpr WORD kCapacity = 26; // two presets (three options) and 24 user favourites

class FavDialogs : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        vast::testing::ClearMessageBoxes();
        ui_.favorites = fav_CreateState();
        ASSERT_NE(ui_.favorites, nullptr);
        ui_.favorites->capacity = kCapacity;
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        add_ = kCtls35;
        manager_ = kCtls36;
        table_.slots[35] = &add_;
        table_.slots[36] = &manager_;
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
    }
    void TearDown() override {
        vast::testing::CloseSheetPage(&window_, sheet_, lists_, table_, ui_);
        fav_FreeState(&ui_.favorites);
        SettingsTest::TearDown();
    }
    // Stores and lists favourites in display order; the index follows.
    void Favourites(const std::vector<std::pair<std::u16string, DWORD>>& list) {
        std::vector<WORD> index(kCapacity, 0);
        WORD slot = 0;
        for (const auto& [name, flag] : list) {
            ++slot;
            ASSERT_EQ(fav_WriteSlot(printer_, set_, slot, reinterpret_cast<BYTE*>(&dm_),
                                    name.c_str(), u"", &flag),
                      1);
            auto* e = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
            lstrcpyW(e->name, name.c_str());
            e->flag = flag;
            e->slot = slot;
            ASSERT_TRUE(ui_ListInsertAt(ui_.favorites->list, slot - 1u, slot, 0, e) ||
                        ui_ListPush(ui_.favorites->list, slot, 0, e));
            index[slot - 1u] = slot;
        }
        ASSERT_EQ(fav_WriteIndex(printer_, set_, index.data(), kCapacity), 1);
    }
    void Open(WORD templ, DLGPROC proc) {
        window_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(templ), nullptr, proc,
                                     reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(window_, nullptr);
    }
    void Click(int id) {
        SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window_, id)));
    }
    std::vector<WORD> Index() {
        std::vector<WORD> index(kCapacity, 0);
        fav_ReadIndex(printer_, set_, index.data(), kCapacity);
        while (!index.empty() && index.back() == 0) {
            index.pop_back();
        }
        return index;
    }
    std::vector<std::u16string> Listed() {
        std::vector<std::u16string> out;
        void* data = nullptr;
        for (DWORD i = 0; ui_ListGetAt(ui_.favorites->list, i, &data); ++i) {
            out.emplace_back(static_cast<FAVENTRY*>(data)->name);
        }
        return out;
    }
    std::u16string StoredText(WORD slot, LPCWSTR name) {
        WCHAR key[40];
        wsprintfW(key, u"Favorite\\UserSel%02d", int(slot));
        void* data = nullptr;
        DWORD size = 0, type = 0;
        std::u16string out;
        if (usr_ReadValue(printer_, set_, &data, &size, &type, key, name) == USR_READ_OK && data) {
            out = static_cast<LPCWSTR>(data);
        }
        GlobalFree(data);
        return out;
    }

    UISTATE ui_{};
    PAGETABLE table_{};
    PAGECTLS add_{}, manager_{};
    std::remove_pointer_t<decltype(SHEETCTX::lists)> lists_{};
    SHEETCTX sheet_{};
    HWND window_ = nullptr;
};

TEST_F(FavDialogs, AddingAUserFavouritesNameReplacesItAndListsItFirst) {
    Favourites({{u"Standard", FAV_FLAG_PRESET},
                {u"Draft", FAV_FLAG_PRESET},
                {u"Mine", FAV_FLAG_USER},
                {u"Other", FAV_FLAG_USER}});
    Set(330, 8, 99);
    Open(929, dlg_Page35Proc);
    SetDlgItemTextW(window_, 1698, u"Mine");
    SetDlgItemTextW(window_, 1700, u"new one");
    Click(1092);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    // The old slot 3 is unlisted; the first slot the stored index did not
    // list (5: the old one is not written over) holds the new favourite,
    // first in the index and the list.
    EXPECT_EQ(Index(), (std::vector<WORD>{5, 1, 2, 4}));
    EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"Mine", u"Standard", u"Draft", u"Other"}));
    EXPECT_EQ(StoredText(5, u"Comment"), u"new one");
    EXPECT_EQ(Get(442), 0u);
    void* data = nullptr;
    DWORD size = 0, type = 0;
    ASSERT_EQ(usr_ReadValue(printer_, set_, &data, &size, &type, u"Favorite\\UserSel05",
                            u"DEVMODE"),
              USR_READ_OK);
    EXPECT_EQ(size, DWORD(DRVDEVMODEEX_SIZE)); // the working settings
    EXPECT_EQ(std::memcmp(data, &dm_, DRVDEVMODEEX_SIZE), 0);
    GlobalFree(data);

    // A preset's name is refused.
    DestroyWindow(window_);
    Open(929, dlg_Page35Proc);
    SetDlgItemTextW(window_, 1698, u"Draft");
    Click(1092);
    ASSERT_FALSE(vast::testing::MessageBoxTranscript().empty());
    EXPECT_NE(vast::testing::MessageBoxTranscript().back().text.find(u"Draft"),
              std::u16string::npos);
    EXPECT_EQ(Index(), (std::vector<WORD>{5, 1, 2, 4}));
}

// Adding with the n-th registry write failing, for each n in turn, over a
// favourite deleted earlier (its slot unlisted, its values still there):
// a failed add says so and leaves the index, the list and every listed
// favourite as they were, whether it replaces a name or adds a new one.
TEST_F(FavDialogs, AFailedAddLeavesTheListAndSaysSo) {
    Favourites({{u"Standard", FAV_FLAG_PRESET},
                {u"Draft", FAV_FLAG_PRESET},
                {u"Mine", FAV_FLAG_USER},
                {u"Gone", FAV_FLAG_USER},
                {u"Other", FAV_FLAG_USER}});
    // "Gone" was deleted in the manager: unlisted, its slot 4 kept.
    void* gone = nullptr;
    ASSERT_TRUE(ui_ListGetAt(ui_.favorites->list, 3, &gone));
    ASSERT_TRUE(ui_ListRemoveAt(ui_.favorites->list, 3));
    GlobalFree(gone);
    const std::vector<WORD> index = {1, 2, 3, 5};
    std::vector<WORD> stored = index;
    stored.resize(kCapacity);
    ASSERT_EQ(fav_WriteIndex(printer_, set_, stored.data(), kCapacity), 1);
    const auto values = [&](WORD slot) {
        WCHAR key[40];
        wsprintfW(key, u"Favorite\\UserSel%02d", int(slot));
        std::vector<std::vector<BYTE>> out;
        for (LPCWSTR name : {u"DEVMODE", u"Name", u"Comment", u"Flag"}) {
            void* data = nullptr;
            DWORD size = 0, type = 0;
            out.emplace_back();
            if (usr_ReadValue(printer_, set_, &data, &size, &type, key, name) == USR_READ_OK &&
                data) {
                out.back().assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
            }
            GlobalFree(data);
        }
        return out;
    };
    std::vector<std::vector<std::vector<BYTE>>> before;
    for (WORD slot : index) {
        before.push_back(values(slot));
    }
    const std::vector<std::u16string> listed = Listed();
    Set(330, 8, 99);
    // A registry write fault that did not fire in the add is used up here.
    HKEY drainKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Drain", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &drainKey, nullptr),
              ERROR_SUCCESS);
    const auto drain = [&](unsigned n) {
        for (unsigned k = 0; k < n; ++k) {
            const DWORD one = 1;
            if (RegSetValueExW(drainKey, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                               sizeof one) != ERROR_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    for (const std::u16string name : {u"Mine", u"Fresh"}) {
        unsigned failures = 0;
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(std::string(name.begin(), name.end()) + " " + std::to_string(n));
            vast::testing::ClearMessageBoxes();
            vast::testing::FailNthRegistryValueWrite(ERROR_ACCESS_DENIED, n);
            Open(929, dlg_Page35Proc);
            SetDlgItemTextW(window_, 1698, name.c_str());
            SetDlgItemTextW(window_, 1700, u"new one");
            Click(1092);
            DestroyWindow(window_);
            window_ = nullptr;
            const bool fired = drain(n);
            const auto boxes = vast::testing::MessageBoxTranscript();
            if (!fired && boxes.empty()) {
                break; // stored with no write failing: the walk is done
            }
            ++failures;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(u"could not be stored"), std::u16string::npos);
            EXPECT_NE(boxes[0].text.find(name), std::u16string::npos);
            EXPECT_EQ(Index(), index);
            EXPECT_EQ(Listed(), listed);
            for (size_t i = 0; i < index.size(); ++i) {
                EXPECT_EQ(values(index[i]), before[i]) << index[i];
            }
        }
        EXPECT_GE(failures, 5u); // the slot's four values and the index
        // The add that went through put the new favourite first; the next
        // round starts from the same list again.
        const std::vector<WORD> now = Index();
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(StoredText(now[0], u"Name"), name);
        EXPECT_EQ(std::find(index.begin(), index.end(), now[0]), index.end());
        ASSERT_EQ(fav_WriteIndex(printer_, set_, stored.data(), kCapacity), 1);
        fav_FreeState(&ui_.favorites);
        ui_.favorites = fav_CreateState();
        ui_.favorites->capacity = kCapacity;
        for (size_t i = 0; i < index.size(); ++i) {
            auto* e = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
            lstrcpyW(e->name, listed[i].c_str());
            e->flag = index[i] <= 2 ? FAV_FLAG_PRESET : FAV_FLAG_USER;
            e->slot = index[i];
            ASSERT_TRUE(ui_ListPush(ui_.favorites->list, index[i], 0, e));
        }
    }
    RegCloseKey(drainKey);
}

TEST_F(FavDialogs, AFullListRefusesTheAddAndDisablesImport) {
    std::vector<std::pair<std::u16string, DWORD>> list = {{u"Standard", FAV_FLAG_PRESET},
                                                          {u"Draft", FAV_FLAG_PRESET}};
    for (int i = 1; i <= 24; ++i) {
        list.push_back({u"User " + std::u16string(1, char16_t(u'A' + i)), FAV_FLAG_USER});
    }
    Favourites(list);
    const std::vector<WORD> before = Index();
    Open(929, dlg_Page35Proc);
    SetDlgItemTextW(window_, 1698, u"One more");
    Click(1092);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(u"No further favourite can be added: the list holds at most 26",
                                  0),
              0u);
    EXPECT_EQ(Index(), before);
    EXPECT_EQ(Listed().size(), 26u);

    DestroyWindow(window_);
    Open(930, dlg_Page36Proc);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1715)));
}

TEST_F(FavDialogs, ADeletionStaysWhenTheManagerIsCancelled) {
    Favourites({{u"Standard", FAV_FLAG_PRESET},
                {u"Draft", FAV_FLAG_PRESET},
                {u"Mine", FAV_FLAG_USER},
                {u"Other", FAV_FLAG_USER}});
    ui_.favorites->managerPosition = 2; // "Mine"
    Open(930, dlg_Page36Proc);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1715)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1708)));
    WCHAR name[40] = {};
    GetDlgItemTextW(window_, 1705, name, 40);
    EXPECT_EQ(std::u16string(name), u"Mine");
    vast::testing::PushMessageBoxAnswer(IDOK);
    Click(1708);
    EXPECT_EQ(Index(), (std::vector<WORD>{1, 2, 4}));
    // The selection moved to slot 1, a preset: no deleting it.
    EXPECT_EQ(SendDlgItemMessageW(window_, 1707, LB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1708)));
    Click(1091);
    EXPECT_EQ(Index(), (std::vector<WORD>{1, 2, 4}));
    EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"Standard", u"Draft", u"Other"}));
    EXPECT_EQ(ui_.favorites->managerPosition, 0u);
    EXPECT_EQ(StoredText(3, u"Name"), u"Mine"); // the slot's key stays
}

TEST_F(FavDialogs, ManagerOkStoresOrderAndNames) {
    Favourites({{u"Standard", FAV_FLAG_PRESET},
                {u"Mine", FAV_FLAG_USER},
                {u"Other", FAV_FLAG_USER}});
    ui_.favorites->managerPosition = 2; // "Other"
    Open(930, dlg_Page36Proc);
    Click(1710); // up
    SetDlgItemTextW(window_, 1705, u"Renamed");
    Click(1092);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    EXPECT_EQ(Index(), (std::vector<WORD>{1, 3, 2}));
    EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"Standard", u"Renamed", u"Mine"}));
    EXPECT_EQ(StoredText(3, u"Name"), u"Renamed");
    EXPECT_EQ(Get(442), 1u); // the selected favourite's new position
}

TEST_F(FavDialogs, ImportAppendsTheFileAndTypingIsCut) {
    Favourites({{u"Standard", FAV_FLAG_PRESET}, {u"Mine", FAV_FLAG_USER}});
    ui_.favorites->managerPosition = 1;
    Open(930, dlg_Page36Proc);
    // Names take 32 ANSI bytes as they are typed.
    SetDlgItemTextW(window_, 1705, std::u16string(40, u'n').c_str());
    WCHAR text[64] = {};
    GetDlgItemTextW(window_, 1705, text, 64);
    EXPECT_EQ(std::u16string(text), std::u16string(32, u'n'));
    SetDlgItemTextW(window_, 1705, u"Mine");

    std::vector<BYTE> probe(DRVDEVMODEEX_SIZE);
    ASSERT_TRUE(fav_ReadSlot(printer_, set_, 1, reinterpret_cast<BYTE*>(&dm_),
                             reinterpret_cast<BYTE*>(&dd_), probe.data(), nullptr, nullptr,
                             nullptr, kCapacity));
    std::u16string model = reinterpret_cast<LPCWSTR>(item_GetTyped(&dm_, &dd_, 259, 6));
    std::string file = "[Header]\nModel Name=";
    for (char16_t c : model) {
        file += char(c);
    }
    file += "\nDRVVersion=4096\nDDMVersion=21048\nSel Name=Mine\n[Sel Comment]\nSize=3\n"
            "String1=hi\nNum=1\n";
    std::filesystem::create_directories(HostFile("c/fav"));
    std::ofstream(HostFile("c/fav/in.fav"), std::ios::binary) << file;
    vast::testing::FileAnswer answer;
    answer.kind = vast::testing::FileAnswer::Path;
    answer.path = u"C:\\fav\\in.fav";
    vast::testing::PushFileDialogAnswer(answer);
    Click(1715);
    // Appended, named as another item: reported, selected, the name field focused.
    EXPECT_EQ(SendDlgItemMessageW(window_, 1707, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendDlgItemMessageW(window_, 1707, LB_GETCURSEL, 0, 0), 2);
    ASSERT_FALSE(vast::testing::MessageBoxTranscript().empty());
    EXPECT_NE(vast::testing::MessageBoxTranscript().back().text.find(u"\"Mine\""),
              std::u16string::npos);
    EXPECT_EQ(GetFocus(), GetDlgItem(window_, 1705));
    EXPECT_EQ(StoredText(3, u"Name"), u"Mine");
}

// Importing through the manager with the n-th registry write failing, for
// each n in turn, a plain file and one whose pair of settings a rule
// resolves (a secure print without the user id it needs: the notice,
// answered OK, keeps a normal job): an import that could not be stored shows one box that
// names the favourite (after the notice, when the notice came first),
// never the file's fault, and the manager's list, the stored index and the
// sheet's list stay as they were. An import that went through lists the
// favourite last.
TEST_F(FavDialogs, AFailedImportNamesTheFavouriteAndLeavesTheList) {
    Favourites({{u"Standard", FAV_FLAG_PRESET}, {u"Mine", FAV_FLAG_USER}});
    ui_.favorites->managerPosition = 1;
    std::u16string model = reinterpret_cast<LPCWSTR>(item_GetTyped(&dm_, &dd_, 259, 6));
    std::string header = "[Header]\nModel Name=";
    for (char16_t c : model) {
        header += char(c);
    }
    header += "\nDRVVersion=4096\nDDMVersion=21048\nSel Name=Imported\n[Sel Comment]\nSize=3\n"
              "String1=hi\nNum=1\n";
    std::filesystem::create_directories(HostFile("c/fav"));
    std::ofstream(HostFile("c/fav/plain.fav"), std::ios::binary) << header << "[330]\nData=1\n";
    // A secure print (setting 334, file id 334) without the user id the
    // device data would name: the job type goes back to normal.
    std::ofstream(HostFile("c/fav/notice.fav"), std::ios::binary) << header << "[334]\nData=1\n";
    const std::vector<WORD> index = Index();
    const std::vector<std::u16string> listed = Listed();
    const auto items = [&] {
        std::vector<std::u16string> out;
        HWND list = GetDlgItem(window_, 1707);
        for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
            WCHAR text[64] = {};
            SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    };
    // The manager goes with the records its page keeps, so each run takes
    // and gives back its own.
    const auto close = [&] {
        DestroyWindow(window_);
        window_ = nullptr;
        page_FreeRuntimeLists(&sheet_);
    };
    Open(930, dlg_Page36Proc);
    const std::vector<std::u16string> before = items();
    close();
    ASSERT_EQ(before.size(), 2u);
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice ? "notice file" : "plain file");
        std::vector<vast::testing::MessageBoxRecord> boxes;
        std::vector<std::u16string> shown;
        vast::testing::FailureWalk walk;
        const unsigned failures = walk.Run(
            vast::testing::Fault::kRegistryWrite,
            [&] {
                vast::testing::ClearMessageBoxes();
                if (notice) {
                    vast::testing::PushMessageBoxAnswer(IDOK);
                }
                vast::testing::FileAnswer answer;
                answer.kind = vast::testing::FileAnswer::Path;
                answer.path = notice ? u"C:\\fav\\notice.fav" : u"C:\\fav\\plain.fav";
                vast::testing::PushFileDialogAnswer(answer);
                Open(930, dlg_Page36Proc);
                Click(1715);
                shown = items();
                boxes = vast::testing::MessageBoxTranscript();
                // Closed without OK: nothing of the import is listed for the
                // next run.
                close();
                return shown.size() == before.size() + 1;
            },
            [&](bool ok, unsigned) {
                std::vector<std::u16string> texts;
                for (const auto& box : boxes) {
                    texts.push_back(box.text);
                }
                const std::u16string changes = u"The favourite \"Imported\" was imported with";
                const bool noticeFirst = !texts.empty() && texts[0].rfind(changes, 0) == 0;
                EXPECT_EQ(noticeFirst, notice && (ok || texts.size() == 2))
                    << ::testing::PrintToString(texts);
                if (ok) {
                    EXPECT_EQ(texts.size(), notice ? 1u : 0u) << ::testing::PrintToString(texts);
                    EXPECT_EQ(shown.back(), u"Imported");
                } else {
                    ASSERT_EQ(texts.size(), noticeFirst ? 2u : 1u)
                        << ::testing::PrintToString(texts);
                    EXPECT_EQ(texts.back(),
                              u"The favourite \"Imported\" could not be stored; the list is as it "
                              u"was.");
                    EXPECT_EQ(shown, before);
                }
                EXPECT_EQ(Index(), index);
                EXPECT_EQ(Listed(), listed);
            });
        // The slot's four values at least, and for the notice file its
        // rewrite after the notice.
        EXPECT_GE(failures, notice ? 5u : 4u);
    }
}

// The manager's list draws each item itself: a preset's picture is not a
// user favourite's, and the selected item stands on the selection colour.
TEST_F(FavDialogs, TheListDrawsPresetsAndUserFavouritesApart) {
    Favourites({{u"Standard", FAV_FLAG_PRESET},
                {u"Draft", FAV_FLAG_PRESET},
                {u"Mine", FAV_FLAG_USER},
                {u"Other", FAV_FLAG_USER}});
    ui_.favorites->managerPosition = 0;
    Open(930, dlg_Page36Proc);
    HWND list = GetDlgItem(window_, 1707);
    ASSERT_NE(GetWindowLongW(list, GWL_STYLE) & LBS_OWNERDRAWFIXED, 0);
    const std::vector<uint8_t> png = vast::testing::RenderWindowPng(window_);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    RECT place = {}, frame = {};
    GetWindowRect(list, &place);
    GetWindowRect(window_, &frame);
    OffsetRect(&place, -frame.left, -frame.top);
    const LONG height = LONG(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GE(height, 16);
    // The picture's corner of item i: 16 by 16 pixels inside the list's border.
    RECT client = {};
    GetClientRect(list, &client);
    const LONG border = ((place.right - place.left) - client.right) / 2;
    auto picture = [&](int i) {
        std::vector<uint32_t> out;
        for (LONG y = 0; y < 16; ++y) {
            for (LONG x = 0; x < 16; ++x) {
                const LONG px = place.left + border + x, py = place.top + border + i * height + y;
                const uint8_t* p = &rgb[(size_t(py) * image.width + size_t(px)) * 3];
                out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        }
        return out;
    };
    auto background = [&](int i) {
        // Right of the text, inside the item.
        const LONG px = place.right - border - 3, py = place.top + border + i * height + 1;
        const uint8_t* p = &rgb[(size_t(py) * image.width + size_t(px)) * 3];
        return COLORREF(RGB(p[0], p[1], p[2]));
    };
    // Two presets alike, two user favourites alike, the kinds apart.
    EXPECT_NE(picture(1), picture(2));
    EXPECT_EQ(picture(2), picture(3));
    EXPECT_EQ(background(0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(background(1), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(background(2), GetSysColor(COLOR_WINDOW));
    // The selection moves and its highlight with it; the pictures stay.
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    const std::vector<uint8_t> again = vast::testing::RenderWindowPng(window_);
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, again.data(), again.size()));
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(background(0), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(background(2), GetSysColor(COLOR_HIGHLIGHT));
}

// ---- The summary tree -------------------------------------------------------------

class FavSummary : public FavDialogs {
  protected:
    // The tree as lines: two blanks per level, "+" before an expanded item.
    std::vector<std::string> Tree() {
        std::vector<std::string> out;
        HWND tree = GetDlgItem(window_, 1759);
        Dump(tree, HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0, out);
        return out;
    }
    void Dump(HWND tree, HTREEITEM item, int depth, std::vector<std::string>& out) {
        for (; item; item = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                   reinterpret_cast<LPARAM>(item)))) {
            WCHAR text[260] = {};
            TVITEMW it = {};
            it.mask = TVIF_TEXT | TVIF_HANDLE;
            it.hItem = item;
            it.pszText = text;
            it.cchTextMax = 260;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
            const bool open = SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                                           TVIS_EXPANDED) & TVIS_EXPANDED;
            std::string line(size_t(depth) * 2, ' ');
            line += open ? "+" : "";
            for (const WCHAR* p = text; *p; ++p) {
                line += *p < 0x80 ? char(*p) : '?';
            }
            out.push_back(line);
            Dump(tree, HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                              reinterpret_cast<LPARAM>(item))),
                 depth + 1, out);
        }
    }
    std::vector<std::string> Show() {
        if (!window_) {
            Favourites({{u"Standard", FAV_FLAG_PRESET}});
            Open(930, dlg_Page36Proc);
        }
        EXPECT_TRUE(fav_ShowSummary(nullptr, window_, set_, reinterpret_cast<BYTE*>(&dm_), 1,
                                    1759));
        return Tree();
    }
    std::u16string NameOf(WORD id) {
        BYTE type = 0;
        WORD count = 0, status = 0;
        LPCWSTR name = nullptr;
        DDDREC* record = nullptr;
        std::u16string out;
        if (ddd_GetItemInfo(set_, id, &type, &count, &name, &record, &status) && name) {
            out = name;
        }
        ddd_ReleaseRecord(record);
        return out.substr(0, out.find(u'\n'));
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& part) {
        for (const auto& l : lines) {
            if (l.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FavSummary, DefaultsShowNoMarkAndNothingExpanded) {
    const auto lines = Show();
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        EXPECT_EQ(l.find('*'), std::string::npos) << l;
        EXPECT_EQ(l.find('+'), std::string::npos) << l;
    }
    // No stamp: no stamp heading.
    EXPECT_FALSE(Has(lines, "Stamp"));
}

TEST_F(FavSummary, ChangesAreMarkedAndTheirHeadingsExpanded) {
    Set(7, 2, Get(7) == 1 ? 2 : 1);
    Set(334, 8, 3); // a box job: its box and password are the job's details
    LPCWSTR pin = u"1234";
    ASSERT_EQ(item_SetValue(435, &dm_, &dd_, 6, 10, &pin), ITEM_OK);
    const auto lines = Show();
    EXPECT_TRUE(Has(lines, "*Box PIN : ****")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Has(lines, "1234"));
    EXPECT_TRUE(Has(lines, "+Paper and layout"));
    EXPECT_TRUE(Has(lines, "+Job"));
    EXPECT_FALSE(Has(lines, "+Colour"));
    int marked = 0;
    for (const auto& l : lines) {
        marked += l[l.find_first_not_of(' ')] == '*';
    }
    EXPECT_GE(marked, 2);
    // Every marked line's headings are expanded.
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t depth = lines[i].find_first_not_of(' ');
        if (lines[i][depth] != '*') {
            continue;
        }
        for (size_t j = i, want = depth; want > 0 && j-- > 0;) {
            const size_t d = lines[j].find_first_not_of(' ');
            if (d < want) {
                EXPECT_EQ(lines[j][d], '+') << lines[j] << " above " << lines[i];
                want = d;
            }
        }
    }
}

TEST_F(FavSummary, LengthsFollowTheLocale) {
    // Margins on: the papers' margins are listed, here their defaults.
    Set(387, 8, Get(387) ^ 1);
    ui_.localeUnit = 0;
    auto lines = Show();
    EXPECT_TRUE(Has(lines, "Paper margins")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, " mm")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Has(lines, " inch"));
    ui_.localeUnit = 1;
    lines = Show();
    EXPECT_TRUE(Has(lines, " inch")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Has(lines, " mm"));
}

// Every setting of the main, layout and quality tabs and of the stamp and
// annotation pages that the model names (a document setting, not hidden)
// shows as exactly one line, below a heading; the papers' own margin lines,
// shown per paper, are the exception. The settings of the detail pages (the
// colour adjustments, the settings list, ...) show at most once, where the
// summary has a row for them. The headings above a few lines are the
// grouping users look for.
TEST_F(FavSummary, EveryNamedSettingShowsOnceUnderItsHeading) {
    const std::set<WORD> tabs = {
        7,   8,   11,  12,  13,  14,   16,   17,   18,   23,   24,   25,   262,  263,  264,
        265, 267, 270, 295, 321, 332,  334,  345,  351,  352,  353,  354,  355,  356,  359,
        360, 361, 373, 387, 437, 1281, 1296, 1297, 1298, 1299, 1300, 1301, 1824, 1863, 1864};
    // Lines that only a value of another setting shows: the poster's and
    // the booklet's details below the page layout (and the box and the time
    // of a job, below their job types: SpecialLines).
    const std::vector<std::pair<WORD, DWORD>> shownBy = {{296, 1}, {446, 2}};
    const DWORD layout = Get(321);
    for (const auto& [id, value] : shownBy) {
        Set(321, 2, value);
        const auto lines = Show();
        std::string name;
        for (char16_t c : NameOf(id)) {
            name += char(c);
        }
        EXPECT_TRUE(Has(lines, "Layout : ")) << ::testing::PrintToString(lines);
        EXPECT_TRUE(Has(lines, "        " + name + " : ")) << ::testing::PrintToString(lines);
    }
    Set(321, 2, layout);
    const auto lines = Show();
    // Each line's heading path, "A/B/C".
    std::vector<std::string> paths(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t depth = lines[i].find_first_not_of(' ');
        std::string path;
        for (size_t j = i, want = depth; want > 0 && j-- > 0;) {
            const size_t d = lines[j].find_first_not_of(' ');
            if (d < want) {
                path = lines[j].substr(d) + (path.empty() ? "" : "/") + path;
                want = d;
            }
        }
        paths[i] = path;
    }
    int checked = 0;
    for (DWORD k = 0; k < item_DefCount(); ++k) {
        const ITEMDEF* def = item_DefAt(k);
        if (!def || def->buffer == ITEMBUF_DEVDATA || (def->funcId >= 1825 && def->funcId <= 1828) ||
            def->funcId == 296 || def->funcId == 446 || def->funcId == 435 ||
            def->funcId == 451 || def->funcId == 452 || def->funcId == 1858) {
            continue;
        }
        BYTE type = 0;
        WORD count = 0, status = 0;
        LPCWSTR wide = nullptr;
        DDDREC* record = nullptr;
        const bool named = ddd_GetItemInfo(set_, def->funcId, &type, &count, &wide, &record,
                                           &status) && wide && wide[0] && wide[0] != u'!';
        std::string name;
        for (LPCWSTR p = wide; named && *p && *p != u'\n'; ++p) {
            name += char(*p);
        }
        ddd_ReleaseRecord(record);
        if (!named) {
            continue;
        }
        int found = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string text = lines[i].substr(lines[i].find_first_not_of(' '));
            text = text[0] == '*' ? text.substr(1) : text;
            if (text.rfind(name + " : ", 0) == 0) {
                ++found;
                EXPECT_FALSE(paths[i].empty()) << name << " stands outside every heading";
            }
        }
        if (tabs.count(def->funcId)) {
            EXPECT_EQ(found, 1) << def->funcId << " " << name << ::testing::PrintToString(lines);
            ++checked;
        } else {
            EXPECT_LE(found, 1) << def->funcId << " " << name << ::testing::PrintToString(lines);
        }
    }
    EXPECT_GE(checked, 40);
    // The colour-matching intent is a line of NT 5 class systems only.
    vast::testing::WindowsVersion nt4;
    nt4.major = 4;
    nt4.minor = 0;
    vast::testing::SetWindowsVersion(nt4);
    const auto older = Show();
    vast::testing::SetWindowsVersion(vast::testing::WindowsVersion{});
    EXPECT_TRUE(Has(lines, "ICM Intent : "));
    EXPECT_FALSE(Has(older, "ICM Intent")) << ::testing::PrintToString(older);
    EXPECT_TRUE(Has(older, "Color Mode : "));
    const std::vector<std::pair<std::string, std::string>> placed = {
        {"Paper Size : ", "Paper and layout/Paper/Layout"},
        {"Paper Source : ", "Paper and layout/Paper/Paper source"},
        {"Two-sided : ", "Paper and layout/Finishing/Binding"},
        {"Copies : ", "Paper and layout/Output/Output bin"},
        {"Resolution : ", "Quality"},
        {"Job Type : ", "Job/Job type"},
        // What the print path reads as colour stands under the colour
        // heading, not under finishing or the job.
        {"Color Temperature : ", "Colour/Colour mode"},
        {"Gamma : ", "Colour/Colour mode"},
        {"Profile for Text and Graphics : ", "Colour/Colour mode"},
        {"Profile for Images : ", "Colour/Colour mode"},
        {"Wake Up Printer : ", "Paper and layout/Output"},
        {"Chapter Page 1 : ", "Paper and layout/Paper/Layout"},
    };
    for (const auto& [line, path] : placed) {
        bool seen = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(line) != std::string::npos) {
                seen = true;
                EXPECT_EQ(paths[i], path) << line;
            }
        }
        EXPECT_TRUE(seen) << line;
    }
}

// Lines whose text is not the plain value of their setting.
TEST_F(FavSummary, SpecialLines) {
    struct Case {
        const char* what;
        std::vector<std::pair<WORD, DWORD>> set; // FuncID, value (byte-sized ones too)
        std::string present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        // A scale not set by the user shows the driver data's, unmarked.
        {"scale unset", {{11, 50}}, "Scale : ", {"*Scale", "Scale : 50"}},
        {"scale set", {{11, 50}, {1324, 1}}, "*Scale : 50", {}},
        // The job type's details follow its value: a box job shows its box
        // (masked), another job type does not.
        {"box job", {{334, 3}}, "    *Box PIN : ****", {"Hour"}},
        {"timed job", {{334, 4}}, "*Job Type : Delayed Print", {"Box PIN"}},
        // A user size is named with the favourite's own width and length.
        {"user size", {{8, 256}, {1863, 1000}, {1864, 2000}}, "*Paper Size : ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD scale = Get(11), scaleSet = Get(1324), job = Get(334), paper = Get(8),
                    width = Get(1863), length = Get(1864);
        for (const auto& [id, value] : c.set) {
            Set(id, id == 1324 || id == 334 ? 8 : id == 1863 || id == 1864 ? 3 : 2, value);
        }
        LPCWSTR pin = u"1234";
        ASSERT_EQ(item_SetValue(435, &dm_, &dd_, 6, 10, &pin), ITEM_OK);
        const auto lines = Show();
        EXPECT_TRUE(Has(lines, c.present)) << ::testing::PrintToString(lines);
        for (const std::string& a : c.absent) {
            EXPECT_FALSE(Has(lines, a)) << a << ::testing::PrintToString(lines);
        }
        Set(11, 2, scale);
        Set(1324, 8, scaleSet);
        Set(334, 8, job);
        Set(8, 2, paper);
        Set(1863, 3, width);
        Set(1864, 3, length);
        if (std::string(c.what) == "user size") {
            bool sized = false;
            for (const auto& l : lines) {
                sized = sized || (l.find("Paper Size : ") != std::string::npos &&
                                  l.find("100") != std::string::npos &&
                                  l.find("200") != std::string::npos);
            }
            EXPECT_TRUE(sized) << ::testing::PrintToString(lines);
        }
    }
}

// A model with the twenty page-number settings: their line shows the
// numbers as the page-number list does, marked when they differ.
class FavSummaryPages : public FavSummary {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string features;
        for (int id = 1834; id <= 1853; ++id) {
            features += std::string(features.empty() ? "" : ",") + R"({"funcid": )" +
                        std::to_string(id) + R"(, "name": "Pages", "vtype": 4, "default": 4,
                "options": [{"name": "First", "value": 1}, {"name": "Last", "value": 999},
                            {"name": "Step", "value": 1}, {"name": "None", "value": 0}]})";
        }
        std::string error;
        model_ = vast::testing::GeneratedModel(R"({"features": [)" + features + "]}", &error);
        ASSERT_FALSE(model_.empty()) << error;
        FavSummary::SetUp();
    }
    std::string model_;
};

TEST_F(FavSummaryPages, PageNumbersShowAsTheirListsText) {
    EXPECT_TRUE(Has(Show(), "Pages : ")) << "unmarked while none is set";
    Set(1834, 3, 1);
    Set(1835, 3, 5);
    Set(1836, 3, 9);
    const auto lines = Show();
    EXPECT_TRUE(Has(lines, "*Pages : 1,5,9")) << ::testing::PrintToString(lines);
}

// A fax model (device class 4): the fax settings stand under their own
// heading, which other device classes never show.
class FavSummaryFax : public FavSummary {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            R"({"general": {"23": 3},
                "features": [{"funcid": 379, "name": "Addressee", "vtype": 3, "default_value": 0,
                              "options": [{"name": "Each Destination", "value": 0},
                                          {"name": "Common", "value": 1}]},
                             {"funcid": 380, "name": "Destinations", "vtype": 4, "default": 4,
                              "options": [{"name": "First", "value": 1},
                                          {"name": "Last", "value": 99},
                                          {"name": "Step", "value": 1},
                                          {"name": "Count", "value": 1}]}]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        FavSummary::SetUp();
    }
    std::string model_;
};

TEST_F(FavSummaryFax, TheFaxSettingsStandUnderTheDeviceHeading) {
    const auto lines = Show();
    const auto at = [&](const std::string& part) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    };
    ASSERT_NE(at("Device"), lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(at("  Addressee : "), lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(at("  Destinations : "), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_LT(at("Device"), at("  Addressee : "));
}

TEST_F(FavSummary, NoDeviceHeadingOutsideFaxModels) {
    const auto lines = Show();
    for (const std::string& l : lines) {
        EXPECT_NE(l.rfind("Device", 0), 0u) << l;
    }
}

} // namespace
