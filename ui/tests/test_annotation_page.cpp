// The annotation page opened headless from its generated template over a
// variant of the default model that describes the annotation settings: the
// stale font face replaced at set-up, the administrator's lock of the font
// controls against the registry's write switch and the sheet's host, the
// item rows of list 1578 and the font attribute sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/items/item.h"
#include "generated_model.h"
#include "ui/sheet/anno.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

constexpr LONG kPage = 25;
constexpr WORD kTemplate = 536;

// Six items (off or on), two positions, the font's size and colour lists,
// and the lock. The face list (358) is the fonts', not the model's.
constexpr const char* kChanges = R"({"features": [
    {"funcid": 1296, "name": "User Name", "vtype": 8, "default_value": 1,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1297, "name": "Computer Name", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1298, "name": "Document Name", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1299, "name": "Date", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1300, "name": "Time", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 1301, "name": "Page Number", "vtype": 8, "default_value": 0,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 351, "name": "User Name Position", "vtype": 3, "default_value": 1,
     "options": [{"name": "Top Left", "value": 0}, {"name": "Top Right", "value": 1}]},
    {"funcid": 352, "name": "Computer Name Position", "vtype": 3, "default_value": 0,
     "options": [{"name": "Top Left", "value": 0}, {"name": "Top Right", "value": 1}]},
    {"funcid": 359, "name": "Annotation Font Size", "vtype": 8, "default_value": 10,
     "options": [{"name": "8", "value": 8}, {"name": "10", "value": 10}]},
    {"funcid": 373, "name": "Annotation Colour", "vtype": 5, "default_value": 0,
     "options": [{"name": "Black", "value": 0}, {"name": "Grey", "value": 1}]},
    {"funcid": 5138, "name": "Annotation Font Lock", "vtype": 8, "default_value": 0,
     "options": [{"name": "Free", "value": 0}, {"name": "Fixed", "value": 1}]}]})";

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

class AnnotationPage : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(kChanges, &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The machine's software key, as Windows has it.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    void TearDown() override {
        Close();
        vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, true);
        SettingsTest::TearDown();
    }
    HWND Open(WORD kind = SHEET_KIND_DOCUMENT) {
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (UILIST*& scratch : context_.scratch) {
            scratch = ui_ListCreate();
        }
        set_copy_ = kCtls25;
        table_.slots[kPage] = &set_copy_;
        ui_.ddd = set_;
        ui_.printer = printer_;
        ui_.mayModify = 1;
        ui_.kind = kind;
        ui_.pageTable = &table_;
        ui_.initialWarningsDone = 1;
        ui_.printerName = printerName_.data();
        context_.ui = &ui_;
        context_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        context_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        context_.lists = &lists_;
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                   dlg_AnnotationPageProc, reinterpret_cast<LPARAM>(&context_));
        EXPECT_NE(page_, nullptr);
        return page_;
    }
    void Close() {
        if (page_) {
            page_ReleaseCaches(page_, kCtls25.controls, kCtls25.count);
            DestroyWindow(page_);
            page_ = nullptr;
        }
        anno_DeleteSampleFonts(&ui_);
        page_FreeRuntimeLists(&context_);
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        for (UILIST*& scratch : context_.scratch) {
            ui_ListFree(&scratch);
        }
    }
    LRESULT Notify(UINT code) {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = page_;
        n.hdr.code = code;
        return SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    PAGECTX Context() {
        PAGECTX c = {};
        EXPECT_TRUE(pctx_Init(&c, page_, kPage, PAGE_CLASS_MODAL));
        return c;
    }
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK) << id;
        return type == ITEMTYPE_STRING && value ? reinterpret_cast<LPCWSTR>(value) : u"";
    }
    void PutText(WORD id, LPCWSTR text) {
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((lstrlenW(text) + 1) * sizeof(WCHAR)), &text),
                  ITEM_OK);
    }
    DWORD Number(WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm_, &dd_, &v)) << id;
        return v;
    }
    std::vector<std::u16string> Rows() {
        HWND list = GetDlgItem(page_, 1578);
        std::vector<std::u16string> rows;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            WCHAR text[512] = {};
            SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            rows.emplace_back(text);
        }
        return rows;
    }
    static const CTRLINFO* Record(LONG id) {
        return ctl_FindById(kCtls25.controls, kCtls25.count, id);
    }

    std::string model_;
    std::u16string printerName_ = u"Annotation Printer";
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS set_copy_ = {};
    SheetLists lists_ = {};
    SHEETCTX context_ = {};
    HWND page_ = nullptr;
};

// Every control the handlers name is in the generated template.
TEST_F(AnnotationPage, TemplateHoldsTheControls) {
    ASSERT_TRUE(Open());
    for (LONG id : {1578, 1369, 1603, 1604, 1605, 1606, 1607, 1608, 1609, 1610, 1611, 1612, 1613,
                    1579, 1581, 1583, 1584, 1585, 1587, 1614}) {
        EXPECT_NE(GetDlgItem(page_, int(id)), nullptr) << id;
    }
}

TEST_F(AnnotationPage, StaleFaceIsReplacedAtSetUp) {
    PutText(358, u"Vanished Face");
    ASSERT_TRUE(Open());
    WCHAR face[64] = {};
    LoadStringW(ui_GetResourceModule(), 735, face, 64); // the default face
    EXPECT_EQ(Text(358), std::u16string(face));
    // The face that stays is one of the list's: it is kept as it is.
    Close();
    PutText(358, u"DejaVu Serif");
    ASSERT_TRUE(Open());
    EXPECT_EQ(Text(358), u"DejaVu Serif");
}

TEST_F(AnnotationPage, FontAttributesOfBothSets) {
    PutText(305, u"DejaVu Serif");
    PutText(358, u"No Such Face");
    ASSERT_TRUE(Open());
    PAGECTX c = Context();
    c.devmode = reinterpret_cast<BYTE*>(&dm_);
    c.devData = reinterpret_cast<BYTE*>(&dd_);
    c.ddd = set_;
    WORD* ids = nullptr;
    DWORD count = 0;
    ASSERT_EQ(font_ApplyToSettings(&c, &ids, &count, c.devmode, c.devData, FONT_SET_STAMP), 1);
    ASSERT_EQ(count, 9u);
    const std::vector<WORD> written(ids, ids + count);
    EXPECT_EQ(written, (std::vector<WORD>{305, 312, 313, 314, 315, 316, 317, 318, 319}));
    LocalFree(ids);
    EXPECT_EQ(Text(305), u"DejaVu Serif");
    ASSERT_EQ(font_ApplyToSettings(&c, &ids, &count, c.devmode, c.devData, FONT_SET_ANNOTATION),
              1);
    EXPECT_EQ(ids[0], 358);
    EXPECT_EQ(ids[8], 372);
    LocalFree(ids);
    EXPECT_NE(Text(358), u"No Such Face");
    EXPECT_EQ(font_ApplyToSettings(&c, &ids, &count, c.devmode, c.devData, 3), 0);
    EXPECT_EQ(ids, nullptr);
}

// The font controls against the lock setting, the write switch of
// HKEY_LOCAL_MACHINE and the sheet: the device sheet is never locked; a
// shell-hosted sheet (kind 17 asks the host test, which answers) locks only
// without write access; an application's document properties (kind 33, the
// host test not made on this system) lock whenever the setting asks.
TEST_F(AnnotationPage, FontLockFollowsSettingWriteAccessAndHost) {
    struct Case {
        DWORD lock;
        bool writable;
        WORD kind;
        int locked;
    } cases[] = {
        {0, false, SHEET_KIND_DOCUMENT, 0},    {1, false, SHEET_KIND_DOCUMENT, 1},
        {1, false, SHEET_KIND_PREFERENCES, 1}, {1, true, SHEET_KIND_PREFERENCES, 0},
        {1, true, SHEET_KIND_DOCUMENT, 1},     {1, false, SHEET_KIND_DEVICE, 0},
        {0, true, SHEET_KIND_DOCUMENT, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << "lock " << t.lock << " writable " << t.writable
                                        << " kind " << t.kind);
        ASSERT_EQ(item_SetByType(&dm_, &dd_, 5138, ITEMTYPE_BYTE, t.lock), ITEM_OK);
        vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, t.writable);
        EXPECT_EQ(os_CanWriteHKLMSoftware(), t.writable ? TRUE : FALSE);
        ASSERT_TRUE(Open(t.kind));
        Notify(UINT(PSN_SETACTIVE));
        PAGECTX c = Context();
        c.devmode = reinterpret_cast<BYTE*>(&dm_);
        c.devData = reinterpret_cast<BYTE*>(&dd_);
        EXPECT_EQ(anno_IsFontLocked(&c), t.locked);
        for (LONG id : {1583, 1584, 1585, 1587, 1369, 1603, 1608}) {
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(page_, int(id))) != 0, t.locked == 0) << id;
        }
        if (t.locked) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1581)));
        }
        Notify(UINT(PSN_KILLACTIVE));
        Close();
    }
}

TEST_F(AnnotationPage, ItemRowsAndTheEmptyList) {
    ASSERT_TRUE(Open());
    Notify(UINT(PSN_SETACTIVE));
    std::vector<std::u16string> rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], u"User Name\tOn\tTop Right");
    EXPECT_EQ(rows[1], u"Computer Name\tOff\t");
    // The sample fonts are on the bold and italic check boxes while active.
    ASSERT_NE(ui_.sampleFonts[0], nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(page_, 1585, WM_GETFONT, 0, 0)),
              ui_.sampleFonts[1]);
    Notify(UINT(PSN_KILLACTIVE));
    EXPECT_EQ(ui_.sampleFonts[0], nullptr);

    // The position radios' texts make room for a position picture only
    // where the radio shows the text after it: every radio's text is read
    // in the dialog, measured with its font.
    for (int id = 1603; id <= 1608; ++id) {
        HWND radio = GetDlgItem(page_, id);
        WCHAR text[256] = {};
        const int length = GetWindowTextW(radio, text, 256);
        ASSERT_GT(length, 0) << id;
        const size_t first = std::u16string(text).find_first_not_of(u' ');
        EXPECT_TRUE(first == 0 || first == 100u) << id;
        RECT client = {};
        GetClientRect(radio, &client);
        HDC dc = GetDC(radio);
        HGDIOBJ old = SelectObject(
            dc, reinterpret_cast<HGDIOBJ>(SendMessageW(radio, WM_GETFONT, 0, 0)));
        SIZE extent = {};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, text, length, &extent));
        const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        SelectObject(dc, old);
        ReleaseDC(radio, dc);
        EXPECT_LE(extent.cx, client.right - MulDiv(17, dpi, 96)) << id;
    }
    // The page as the user meets it, kept to be looked at.
    ShowWindow(page_, SW_SHOW);
    const std::vector<uint8_t> picture = vast::testing::RenderWindowPng(page_);
    ASSERT_FALSE(picture.empty());
    const std::filesystem::path keep =
        std::filesystem::path(vast::testing::BinaryDir()) / "test-output";
    std::filesystem::create_directories(keep);
    std::ofstream(keep / "annotation-page.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));

    // Every item hidden: string 391 alone.
    for (WORD id = 1296; id <= 1301; ++id) {
        ASSERT_TRUE(ctl_SetItemState(page_, id, CTL_STATE_HIDDEN));
    }
    const CTRLINFO* list = Record(1578);
    ASSERT_NE(list, nullptr);
    PAGECTX c = Context();
    const auto* format = static_cast<const LISTFMT*>(list->extra);
    HWND control = GetDlgItem(page_, 1578);
    SendMessageW(control, LB_RESETCONTENT, 0, 0);
    ASSERT_EQ(format->callback(&c, list, control, 0), 1);
    WCHAR none[128] = {};
    LoadStringW(ui_GetResourceModule(), 391, none, 128);
    EXPECT_EQ(Rows(), std::vector<std::u16string>{none});
}

// A row of list 1578 draws its columns at the page's tab stops (70 and 100
// dialog units of the page, from the text's start), as TextOutW draws each
// column placed there by hand, and no tab character.
TEST_F(AnnotationPage, ItemRowsDrawTheirColumnsAtTheTabStops) {
    ASSERT_TRUE(Open());
    Notify(UINT(PSN_SETACTIVE));
    const std::vector<std::u16string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows[0], u"User Name\tOn\tTop Right");
    HWND list = GetDlgItem(page_, 1578);
    RECT stops{0, 0, 70, 0}, second{0, 0, 100, 0};
    ASSERT_TRUE(MapDialogRect(page_, &stops));
    ASSERT_TRUE(MapDialogRect(page_, &second));
    const int width = 400, height = 20;
    struct Surface {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = nullptr;
        HGDIOBJ old = nullptr;
        void* bits = nullptr;
    } drawn, placed;
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
    for (Surface* s : {&drawn, &placed}) {
        s->bitmap = CreateDIBSection(s->dc, &info, DIB_RGB_COLORS, &s->bits, nullptr, 0);
        ASSERT_NE(s->bitmap, nullptr);
        s->old = SelectObject(s->dc, s->bitmap);
        SelectObject(s->dc, font);
    }
    DRAWITEMSTRUCT draw = {ODT_LISTBOX, 1578, 0, ODA_DRAWENTIRE, 0, list, drawn.dc,
                           {0, 0, width, height}, 0};
    EXPECT_TRUE(ctl_DrawListItem(nullptr, nullptr, nullptr, &draw, FALSE, nullptr,
                                 rows[0].c_str(), 0));
    // The same by hand: the window's colour, then each column at its stop.
    HBRUSH window = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    const RECT all{0, 0, width, height};
    FillRect(placed.dc, &all, window);
    DeleteObject(window);
    TEXTMETRICA tm = {};
    GetTextMetricsA(placed.dc, &tm);
    const int x = MulDiv(OD_TEXT_X_PLAIN, GetDeviceCaps(placed.dc, LOGPIXELSX), 96);
    const int y = (height - tm.tmHeight) / 2;
    SetBkMode(placed.dc, TRANSPARENT);
    SetTextColor(placed.dc, GetSysColor(COLOR_WINDOWTEXT));
    TextOutW(placed.dc, x, y, u"User Name", 9);
    TextOutW(placed.dc, x + stops.right, y, u"On", 2);
    TextOutW(placed.dc, x + second.right, y, u"Top Right", 9);
    EXPECT_EQ(std::memcmp(drawn.bits, placed.bits, size_t(width) * height * 4), 0);
    for (Surface* s : {&drawn, &placed}) {
        SelectObject(s->dc, GetStockObject(SYSTEM_FONT));
        SelectObject(s->dc, s->old);
        DeleteObject(s->bitmap);
        DeleteDC(s->dc);
    }
}

// The face list shows the annotation face setting's options (the fonts of
// the display and the model) with the stored face chosen.
TEST_F(AnnotationPage, FontNameListShowsTheFonts) {
    PutText(358, u"DejaVu Serif");
    ASSERT_TRUE(Open());
    Notify(UINT(PSN_SETACTIVE));
    PAGECTX c = Context();
    const OPTLIST* faces = pctx_GetOptionList(&c, 358);
    ASSERT_NE(faces, nullptr);
    ASSERT_GT(opt_GetCount(faces), 0);
    HWND list = GetDlgItem(page_, 1581);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), LRESULT(opt_GetCount(faces)));
    WCHAR chosen[LF_FACESIZE + 1] = {};
    GetWindowTextW(list, chosen, LF_FACESIZE + 1);
    EXPECT_EQ(std::u16string(chosen), u"DejaVu Serif");
    for (LONG i = 0; i < opt_GetCount(faces); ++i) {
        EXPECT_NE(opt_GetItemName(faces, i)[0], u'@');
    }
}

// Choosing a face in the list stores it and sets the font's attributes
// from it.
TEST_F(AnnotationPage, ChoosingAFaceStoresItWithItsAttributes) {
    PutText(358, u"DejaVu Sans");
    ASSERT_TRUE(Open());
    Notify(UINT(PSN_SETACTIVE));
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 370, ITEMTYPE_BYTE, 77), ITEM_OK);
    ShowWindow(page_, SW_SHOW); // nobody chooses in a hidden list
    vast::testing::Play(page_, {vast::testing::act::Choose(1581, u"DejaVu Serif")});
    EXPECT_EQ(Text(358), u"DejaVu Serif");
    EXPECT_NE(Number(370), 77u);
}

// A stored face that begins a listed face's name is kept at set-up: only a
// face no option begins with is replaced.
TEST_F(AnnotationPage, StoredFaceThatBeginsAListedFaceIsKept) {
    PutText(358, u"DejaVu");
    ASSERT_TRUE(Open());
    EXPECT_EQ(Text(358), u"DejaVu");
}

// The font button sets the font's attributes from the face again.
TEST_F(AnnotationPage, FontButtonAppliesTheFace) {
    ASSERT_TRUE(Open());
    Notify(UINT(PSN_SETACTIVE));
    PutText(358, u"DejaVu Serif");
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 367, ITEMTYPE_BYTE, 77), ITEM_OK);
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 370, ITEMTYPE_BYTE, 77), ITEM_OK);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1614, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, 1614)));
    EXPECT_NE(Number(367), 77u);
    EXPECT_NE(Number(370), 77u);
    EXPECT_EQ(Text(358), u"DejaVu Serif");
}

} // namespace
