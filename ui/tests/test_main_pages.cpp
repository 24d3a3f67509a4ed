// The own handlers of the main and layout pages and of the paper-options
// and colour-options dialogs, on the pages themselves: each opened from its
// built template with its own dialog procedure, as the sheet opens it, over
// a variant of the default model (output papers 4 and 7, the output paper
// A3, a web-link file in driver-data file entry 8). Where a check needs a
// handler's answer, the handler is called as the dispatcher calls it, with
// the page's own context.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "paper_page.h"
#include "common/config/ddd_modelcfg.h"
#include "common/printer/usr.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "ui/printer/smon.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/main_page.h"
#include "ui/sheet/page_handlers.h"
#include "ui/sheet/tips.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"
#include "win32/help.h"

namespace {

// The model: the default one with output papers 4 and 7, A3 as an output
// paper, a web-link file name in file entry 8 and collate named "Sort
// Copies".
constexpr const char* kChanges = R"({
  "general": {"36": ["", "", "WEBLINK.DAT", "", "", "", "VAST?SPRN.DLL", "VASTRPRM.DLL"],
              "29": "https://corvane.example/x8050"},
  "features": [
    {"funcid": 18, "name": "Sort Copies", "vtype": 2, "default_value": 1,
     "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
    {"funcid": 265, "name": "Output Source", "vtype": 3, "default_value": 258,
     "options": [{"name": "Same as Paper Source", "value": 258},
                 {"name": "Tray 1", "value": 1, "link": [5, 1]},
                 {"name": "Mailbox", "value": 4}, {"name": "Stacker", "value": 7}]},
    {"funcid": 262, "name": "Output Paper", "vtype": 3, "default_value": 267,
     "options": [{"name": "Same as Paper Size", "value": 267},
                 {"name": "A4", "value": 9, "link": [10, 9]},
                 {"name": "A3", "value": 8, "link": [10, 8]}]}]})";

// The pages opened from their built templates with their own dialog
// procedures, as the sheet opens them (a tab is a child of its sheet and is
// activated by it; a paper-options or colour-options page is a dialog of
// its own), over the model above.
class MainPages : public vast::testing::PaperPageTest {
  protected:
    std::string Changes() const override { return kChanges; }
    // Opens template `templ` of page `index` for a printer on `port`.
    HWND Open(LONG index, DWORD templ, const std::u16string& port = u"FILE:") {
        port_ = port;
        ui.portName = port_.data();
        return PaperPageTest::Open(index, templ);
    }
    // A page context as the dispatcher makes one for a message; `changed`
    // (ended by 0) the ids the message changed.
    PAGECTX Context(std::vector<WORD> changed = {}) {
        PAGECTX c = {};
        EXPECT_TRUE(pctx_Init(&c, page, index_, class_));
        if (!changed.empty()) {
            changed.push_back(0);
            auto* ids = static_cast<WORD*>(GlobalAlloc(GPTR, changed.size() * sizeof(WORD)));
            std::copy(changed.begin(), changed.end(), ids);
            pctx_SetChangedIds(&c, ids);
        }
        return c;
    }
    const CTRLINFO* Record(LONG id) const {
        const CTRLINFO* r = PaperPageTest::Record(id);
        EXPECT_NE(r, nullptr) << id;
        return r;
    }
    DWORD Number(WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm_, &dd_, &v)) << id;
        return v;
    }
    using PaperPageTest::Notify;
    static LONG Notify(PAGECTX* c, UINT code, const CTRLINFO* r,
                       LONG (*handler)(PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*,
                                       const void*)) {
        PSHNOTIFY n = {};
        n.hdr.code = code;
        return handler(c, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n), r, r->extra);
    }
    // The control's own visible style (the page itself is not shown).
    static bool Shown(HWND control) {
        return control && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
    }
    // A message the page posted to itself (removed from the queue).
    static bool Posted(HWND window, UINT message, WPARAM wParam) {
        MSG m = {};
        bool found = false;
        while (PeekMessageW(&m, window, 0, 0, PM_REMOVE)) {
            found |= m.message == message && m.wParam == wParam;
        }
        return found;
    }

    std::u16string port_;
};

TEST(PageHandlerHelpers, DecimalDigitsAndLocalPorts) {
    const std::pair<LONG, DWORD> digits[] = {{9999, 4}, {1, 1}, {999, 3}, {10, 2}, {0, 1},
                                             {-5, 1},   {2147483647, 10}};
    for (auto [value, want] : digits) {
        EXPECT_EQ(ui_DecimalDigits(value), want) << value;
    }
    const std::pair<const char16_t*, BOOL> ports[] = {
        {u"LPT1:", TRUE},  {u"LPT3:", TRUE},     {u"COM1:", TRUE},      {u"COM4:", TRUE},
        {u"FILE:", TRUE},  {u"XPSPort:", TRUE},  {u"LPT4:", FALSE},     {u"COM5:", FALSE},
        {u"com1:", FALSE}, {u"XPSPORT:", FALSE}, {u"COM1", FALSE},      {u"COM1:x", FALSE},
        {u"", FALSE},      {nullptr, FALSE},     {u"IP_10.0.0.5", FALSE}, {u"USB001", FALSE},
    };
    for (auto [port, want] : ports) {
        EXPECT_EQ(ui_IsLocalPort(port), want)
            << (port ? std::string(port, port + std::char_traits<char16_t>::length(port)) : "null");
    }
}

TEST(PageHandlerHelpers, ControlSetsOfTheMainAndLayoutPages) {
    // Every variant of page 1 has the copies edit with its own handler and
    // the device tool button; the finishing button is on 518 and 3856 and
    // page 54, the variant button and output list on 580 and page 53.
    struct Case {
        LONG index;
        DWORD templ;
        std::vector<std::pair<LONG, CTRLHANDLER>> has;
        std::vector<LONG> lacks;
    };
    const Case cases[] = {
        {1, 518, {{1011, ctl_CopiesEditProc}, {3831, ctl_DeviceToolButtonProc},
                  {1003, ctl_FinishingButtonProc}}, {1004, 1016, 3859}},
        {1, 3856, {{1011, ctl_CopiesEditProc}, {1003, ctl_FinishingButtonProc},
                   {3859, ctl_EditFocusButtonProc}},
         {1004, 1016}},
        {1, 580, {{1011, ctl_CopiesEditProc}, {1004, ctl_VariantButtonProc},
                  {1016, ctl_OutputPaperComboProc}}, {1003, 3855}},
        {2, 566, {{1010, ctl_ZoomEditProc}, {1184, nullptr}, {1103, nullptr}}, {}},
        {53, 3731, {{1016, ctl_OutputPaperComboProc}, {2832, ctl_ConfirmFirstButtonProc},
                    {1008, ctl_ConfirmSecondButtonProc}, {1004, ctl_VariantButtonProc}}, {}},
        {54, 3771, {{1003, ctl_FinishingButtonProc}}, {}},
    };
    for (const Case& c : cases) {
        const PAGEENTRY* e = page_FindEntry(c.index, c.templ);
        ASSERT_NE(e, nullptr) << c.templ;
        const PAGECTLS& set = *e->controls;
        for (auto [id, handler] : c.has) {
            const CTRLINFO* r = ctl_FindById(set.controls, set.count, id);
            ASSERT_NE(r, nullptr) << c.templ << " " << id;
            EXPECT_EQ(r->handler, handler) << c.templ << " " << id;
        }
        for (LONG id : c.lacks) {
            EXPECT_EQ(ctl_FindById(set.controls, set.count, id), nullptr) << c.templ << " " << id;
        }
    }
    // The copies edit: setting 12 with its label 1327; the output list: 265
    // with label 1182; the variant button: three records, one action each.
    const PAGECTLS& main = *page_FindEntry(1, 580)->controls;
    const CTRLINFO* copies = ctl_FindById(main.controls, main.count, 1011);
    EXPECT_EQ(LOWORD(copies->settings[0]), 12);
    EXPECT_EQ(copies->labelId, 1327);
    EXPECT_EQ(copies->kind, 4);
    const CTRLINFO* output = ctl_FindById(main.controls, main.count, 1016);
    EXPECT_EQ(LOWORD(output->settings[0]), 265);
    EXPECT_EQ(output->labelId, 1182);
    const auto* variants = static_cast<const CTRLINFO*>(
        ctl_FindById(main.controls, main.count, 1004)->extra);
    const LONG opened[] = {21, 37, 48};
    for (int v = 0; v < 3; ++v) {
        const auto* action = static_cast<const BUTTONACTION*>(variants[v].extra);
        ASSERT_EQ(action->type, 4u);
        EXPECT_EQ(static_cast<const SUBDLGACTION*>(action->data)->pages->pageIndex, opened[v]);
    }
}

TEST_F(MainPages, PagesSetUpOnTheModel) {
    // Every setting of the four pages' records either has its option list
    // or is none of the model's: the pages set up and activate, and each
    // label of a setting shows the model's name of it (collate is renamed
    // by the model, so its template text cannot pass for it).
    const std::map<LONG, std::u16string> labels = {
        {1180, u"Paper Size:"},     {1190, u"Orientation:"},  {1181, u"Paper Source:"},
        {1327, u"Copies:"},         {1015, u"Sort Copies:"},  {1018, u"Two-sided:"},
        {1022, u"Binding:"},        {3835, u"Job Type:"},     {1182, u"Output Source:"},
        {1106, u"Layout:"},         {1104, u"Pages per Sheet:"}, {1109, u"Poster:"},
        {1110, u"Page Order:"},     {1111, u"Output Paper:"}, {1112, u"Zoom:"},
        {1023, u"Color Mode:"},     {1019, u"Favorites:"}};
    const std::pair<LONG, DWORD> pages[] = {{1, 518}, {1, 3856}, {1, 580},
                                            {2, 566}, {53, 3731}, {54, 3771}};
    for (auto [index, templ] : pages) {
        ASSERT_NE(Open(index, templ), nullptr) << templ;
        const PAGECTLS& set = Controls();
        EXPECT_NE(ctl_GetRuntime(page, &set.controls[0]), nullptr) << templ;
        for (DWORD r = 0; r < set.count; ++r) {
            const CTRLINFO& c = set.controls[r];
            if (c.labelId == CTL_ID_NONE || c.settingCount == 0 || c.labelId == c.id) {
                continue;
            }
            ASSERT_EQ(labels.count(c.labelId), 1u) << templ << " label " << c.labelId;
            EXPECT_EQ(Text(c.labelId), labels.at(c.labelId)) << templ << " label " << c.labelId;
        }
        Close();
    }
}

// A model that leaves a setting unnamed (copies here): its label keeps the
// template's text instead of showing a bare ":".
class UnnamedSetting : public MainPages {
  protected:
    std::string Changes() const override {
        return R"({"features": [
    {"funcid": 12, "name": "", "vtype": 4, "default": 4,
     "options": [{"name": "Fewest", "value": 1}, {"name": "Most", "value": 999},
                 {"name": "Step", "value": 1}, {"name": "Copies", "value": 1}]}]})";
    }
};

TEST_F(UnnamedSetting, KeepsItsLabelsTemplateText) {
    ASSERT_NE(Open(1, 518), nullptr);
    EXPECT_EQ(Text(1327), u"Copies:");
    EXPECT_EQ(Text(1180), u"Paper Size:");
}

// The copies edit of the Basic tab, opened from its built template over the
// shipped model (at most 999 copies, general entry 4) and over a variant
// allowing 9: typed copies keep as many digits as the maximum has, and the
// limit each sheet sets leaves the page data's own format as it was.
class CopiesTab : public vast::testing::PaperPageTest,
                  public ::testing::WithParamInterface<std::pair<int, const char16_t*>> {
  protected:
    std::string Changes() const override {
        return GetParam().first == 999
                   ? ""
                   : "{\"general\": {\"4\": " + std::to_string(GetParam().first) + "}}";
    }
};

TEST_P(CopiesTab, TypedCopiesKeepTheDigitsOfTheMaximum) {
    ASSERT_NE(Open(1), nullptr);
    const auto* format = *static_cast<const EDITFMT* const*>(Record(1011)->extra);
    const DWORD staticLimit = format->maxLength;
    // Typed as a user types: into the shown page.
    ShowWindow(frame_, SW_SHOW);
    ShowWindow(page, SW_SHOW);
    vast::testing::Play(page, {vast::testing::act::Type(1011, u"73456")});
    EXPECT_EQ(Text(1011), GetParam().second);
    EXPECT_EQ(format->maxLength, staticLimit);
}

INSTANTIATE_TEST_SUITE_P(Maxima, CopiesTab,
                         ::testing::Values(std::pair<int, const char16_t*>{999, u"734"},
                                           std::pair<int, const char16_t*>{9, u"7"}));

TEST_F(MainPages, CopiesEditEndsTheMessageOnTextThatIsNoNumber) {
    ASSERT_NE(Open(1, 518), nullptr);
    const CTRLINFO* copies = Record(1011);
    PAGECTX c = Context();
    bool kindSaw = false;
    static bool* seen = nullptr;
    seen = &kindSaw;
    c.kindHandler = [](PAGECTX*, UINT, WPARAM, LPARAM, const CTRLINFO*, const void*) -> LONG {
        *seen = true;
        return 7;
    };
    SetDlgItemTextW(page, 1011, u"abc");
    EXPECT_EQ(ctl_CopiesEditProc(&c, WM_COMMAND, MAKEWPARAM(1011, 768), 0, copies, copies->extra),
              0);
    EXPECT_FALSE(kindSaw);
    SetDlgItemTextW(page, 1011, u"12");
    EXPECT_EQ(ctl_CopiesEditProc(&c, WM_COMMAND, MAKEWPARAM(1011, 768), 0, copies, copies->extra),
              7);
    EXPECT_TRUE(kindSaw);
}

TEST_F(MainPages, ManualZoomOnSetsOneHundredWhenTheFlagChanged) {
    ASSERT_NE(Open(2, 566), nullptr);
    const CTRLINFO* zoom = Record(1010);
    Set(1281, ITEMTYPE_INT32, 1);
    Set(263, ITEMTYPE_INT16, 150);
    // A refresh that did not change the flag leaves the zoom.
    PAGECTX other = Context({8});
    EXPECT_TRUE(ctl_ZoomSyncWithManualFlag(&other, PM_REFRESH, zoom));
    EXPECT_EQ(Number(263), 150u);
    // Activation does not either.
    PAGECTX plain = Context();
    EXPECT_TRUE(ctl_ZoomSyncWithManualFlag(&plain, WM_NOTIFY, zoom));
    EXPECT_EQ(Number(263), 150u);
    // The refresh after the flag went on: 100 stored and shown.
    PAGECTX changed = Context({1281});
    EXPECT_TRUE(ctl_ZoomSyncWithManualFlag(&changed, PM_REFRESH, zoom));
    EXPECT_EQ(Number(263), 100u);
    EXPECT_EQ(ctl_GetCurValueEntry(page, zoom)->value.value, 100u);
    GlobalFree(other.changedIds);
    GlobalFree(changed.changedIds);
}

TEST_F(MainPages, ManualZoomOffTakesTheFittingRatio) {
    ASSERT_NE(Open(2, 566), nullptr);
    const CTRLINFO* zoom = Record(1010);
    Set(1281, ITEMTYPE_INT32, 0);
    Set(8, ITEMTYPE_INT16, 9);    // A4 ...
    Set(262, ITEMTYPE_UINT16, 8); // ... on A3: printable 2016 x 2886 onto 2886 x 4116
    Set(263, ITEMTYPE_INT16, 100);
    PAGECTX c = Context();
    EXPECT_TRUE(ctl_ZoomSyncWithManualFlag(&c, WM_NOTIFY, zoom));
    EXPECT_EQ(Number(263), 143u);
    EXPECT_EQ(ctl_GetCurValueEntry(page, zoom)->value.value, 143u);
}

// The copies handler names no list: the label takes the name of the
// model's copies feature.
TEST_F(MainPages, CopiesLabelNamesTheModelsFeature) {
    ASSERT_NE(Open(1, 518), nullptr);
    WCHAR shown[64] = {};
    GetDlgItemTextW(page, 1327, shown, 64);
    EXPECT_EQ(std::u16string(shown), u"Copies:");
}

TEST_F(MainPages, FinishingValuesOpenTheCustomPaperDialogWithoutAClick) {
    ASSERT_NE(Open(1, 518), nullptr);
    const CTRLINFO* button = Record(1003);
    struct Case {
        WORD setting;
        DWORD value;
        std::vector<WORD> changed;
        bool opens;
    };
    const Case cases[] = {
        {320, 9, {320}, true},      {320, 10, {320}, true}, {320, 8, {320}, false},
        {320, 9, {13}, false},      {341, 5, {341}, true},  {341, 4, {341}, false},
        {341, 5, {320, 341}, true}, // 320 changed to 0, 341 to 5
        {341, 5, {320}, false},
    };
    for (const Case& c : cases) {
        Set(320, ITEMTYPE_UINT16, c.setting == 320 ? c.value : 0);
        Set(341, ITEMTYPE_UINT16, c.setting == 341 ? c.value : 0);
        std::vector<WORD> ids = c.changed;
        ids.push_back(0);
        PAGECTX context = Context();
        ctl_FinishingButtonProc(&context, PM_REFRESH, 0, reinterpret_cast<LPARAM>(ids.data()),
                                button, button->extra);
        EXPECT_EQ(Posted(page, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED)), c.opens)
            << c.setting << " = " << c.value;
    }
}

class WebPageButton : public MainPages {};

TEST_F(WebPageButton, EnabledOnANetworkPortWithAWebLinkFile) {
    struct Case {
        std::u16string port;
        bool enabled;
    };
    const Case cases[] = {{u"COM1:", false}, {u"FILE:", false}, {u"IP_10.0.0.5", true},
                          {u"USB001", true}};
    // The model's flag -65486: 3831 is the web-page button.
    extraCaps_[50 / 32] |= 1u << (50 % 32);
    for (const Case& c : cases) {
        ASSERT_NE(Open(1, 518, c.port), nullptr);
        ASSERT_TRUE(uis_HasModelFlag(ui.caps, PAGE_CAP_WEB_PAGE));
        // The page's own activation set the button; a second one from the
        // other state sets it again.
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, 3831)) != FALSE, c.enabled)
            << std::string(c.port.begin(), c.port.end());
        EnableWindow(GetDlgItem(page, 3831), !c.enabled);
        Notify(PSN_SETACTIVE);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, 3831)) != FALSE, c.enabled)
            << std::string(c.port.begin(), c.port.end());
        Close();
    }
}

TEST_F(MainPages, StatusMonitorButtonHiddenWithoutTheMonitor) {
    ASSERT_NE(Open(1, 518), nullptr);
    const CTRLINFO* button = Record(3831);
    Set(5199, ITEMTYPE_BYTE, 0);
    PAGECTX context = Context();
    Notify(&context, PSN_SETACTIVE, button, ctl_DeviceToolButtonProc);
    EXPECT_FALSE(Shown(GetDlgItem(page, 3831)));
    Set(5199, ITEMTYPE_BYTE, 1);
    ShowWindow(GetDlgItem(page, 3831), SW_SHOW);
    Notify(&context, PSN_SETACTIVE, button, ctl_DeviceToolButtonProc);
    EXPECT_TRUE(Shown(GetDlgItem(page, 3831)));
}

// The printer's picture (1187) starts the status monitor when clicked, so
// it shows the hand over it while the monitor is enabled, and leaves the
// cursor alone without it.
TEST_F(MainPages, ThePrintersPictureShowsTheHandOnlyWithTheStatusMonitor) {
    ASSERT_NE(Open(1, 518), nullptr);
    HWND picture = GetDlgItem(page, 1187);
    ASSERT_NE(picture, nullptr);
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    constexpr WORD kHitClient = 1; // HTCLIENT: the mouse is over the client area
    for (BYTE on : {1, 0}) {
        Set(5199, ITEMTYPE_BYTE, on);
        SetCursor(nullptr);
        const LRESULT answer = SendMessageW(picture, WM_SETCURSOR, WPARAM(picture),
                                            MAKELPARAM(kHitClient, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor() == hand, on == 1) << int(on);
        EXPECT_EQ(answer != 0, on == 1) << int(on);
    }
}

// The output paper's notes, in the paper options dialog and on the first
// tab that holds the output paper: one set shown as the source is tray 4 or
// another, each a sentence (nothing stands beside them for a label to name).
TEST_F(MainPages, OutputPaperShowsTheLabelSetOfItsValue) {
    for (auto [index, templ] : {std::pair<LONG, DWORD>{53, 3731}, {1, 580}}) {
        ASSERT_NE(Open(index, templ), nullptr) << templ;
        const CTRLINFO* list = Record(1016);
        ASSERT_NE(list, nullptr) << templ;
        const LONG tray4[] = {3467, 3497, 3465}, other[] = {3494, 3498, 3499};
        for (DWORD value : {4u, 1u, 7u}) {
            Set(265, ITEMTYPE_UINT16, value);
            PAGECTX context = Context();
            ctl_OutputPaperComboProc(&context, PM_RESHOW, 0, 0, list, list->extra);
            for (LONG id : tray4) {
                HWND label = GetDlgItem(page, id);
                EXPECT_EQ(Shown(label), value == 4) << templ << " " << value << " " << id;
                EXPECT_EQ(IsWindowEnabled(label) != FALSE, value == 4) << value << " " << id;
            }
            for (LONG id : other) {
                HWND label = GetDlgItem(page, id);
                EXPECT_EQ(Shown(label), value != 4) << templ << " " << value << " " << id;
                EXPECT_EQ(IsWindowEnabled(label) != FALSE, value != 4) << value << " " << id;
            }
        }
        for (LONG id : {3467, 3497, 3465, 3494, 3498, 3499}) {
            const std::u16string text = Text(id);
            ASSERT_FALSE(text.empty()) << templ << " " << id;
            EXPECT_EQ(text.back(), u'.') << templ << " " << id;
        }
        Close();
    }
}

TEST_F(MainPages, ConfirmationAnsweredNoKeepsTheOutputPaper) {
    ASSERT_NE(Open(53, 3731), nullptr);
    Set(265, ITEMTYPE_UINT16, 258);
    const CTRLINFO* first = Record(2832);
    PAGECTX context = Context();
    vast::testing::PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(ctl_ConfirmValueChange(&context, first, 265, 1016, 4, 5189), 1);
    EXPECT_EQ(Number(265), 258u);
    EXPECT_EQ(context.changed, 0u);
    // A value the list lacks: nothing to ask, failure.
    EXPECT_EQ(ctl_ConfirmValueChange(&context, first, 265, 1016, 5, 5189), 0);
    // The value already set: nothing to ask.
    vast::testing::ClearMessageBoxes();
    Set(265, ITEMTYPE_UINT16, 4);
    EXPECT_EQ(ctl_ConfirmValueChange(&context, first, 265, 1016, 4, 5189), 1);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}

TEST_F(MainPages, ConfirmationAnsweredYesSetsAndSelectsTheOutputPaper) {
    ASSERT_NE(Open(53, 3731), nullptr);
    Set(265, ITEMTYPE_UINT16, 258);
    const CTRLINFO* second = Record(1008);
    PAGECTX context = Context();
    vast::testing::PushMessageBoxAnswer(IDYES);
    EXPECT_EQ(ctl_ConfirmValueChange(&context, second, 265, 1016, 7, 5190), 1);
    EXPECT_EQ(Number(265), 7u);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, UINT(MB_ICONINFORMATION | MB_YESNO));
    EXPECT_NE(boxes[0].text.find(u"Output Source"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(u"Stacker"), std::u16string::npos);
    // Position 3 of the four values; the change is reported for the refresh.
    EXPECT_EQ(SendDlgItemMessageW(page, 1016, CB_GETCURSEL, 0, 0), 3);
    EXPECT_TRUE(pctx_IsItemChanged(&context, 265));
    GlobalFree(context.changedIds);
}

TEST_F(MainPages, RebuildingACachedListKeepsItsUses) {
    ASSERT_NE(Open(1, 518), nullptr);
    const DWORD uses = opt_GetUseCount(page, 8);
    ASSERT_GT(uses, 0u);
    PAGECTX context = Context();
    EXPECT_EQ(opt_RebuildCachedList(&context, 8), 1);
    EXPECT_EQ(opt_GetUseCount(page, 8), uses);
    EXPECT_NE(ctl_GetOptionList(page, Record(1006)), nullptr);
}

// The layout page's composite preview makes the sheet's preview tips at
// activation: tool i lies over icon i of the picture (column i / 4, row
// i mod 4) with the text of its settings; an entry whose settings do not
// show, such as entry 5 without setting 448 (not in this model), has an
// empty rectangle and no tip.
TEST_F(MainPages, LayoutPreviewMakesItsTipsAtActivation) {
    ASSERT_NE(Open(2, 566), nullptr);
    PSHNOTIFY n = {};
    n.hdr.hwndFrom = GetParent(page);
    n.hdr.code = PSN_SETACTIVE;
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    ASSERT_NE(ui.previewTip, nullptr);
    RECT picture = {};
    GetWindowRect(GetDlgItem(page, 1186), &picture);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&picture), 2);
    std::map<UINT_PTR, vast::testing::Tool> tools;
    for (const auto& tool : vast::testing::Tools(ui.pageTooltip)) {
        tools[tool.id] = tool;
    }
    ASSERT_EQ(tools.count(7000), 1u);
    ASSERT_EQ(tools.count(7005), 1u);
    const RECT first = tools[7000].rect;
    EXPECT_EQ(first.left, picture.left + 2);
    EXPECT_EQ(first.top, picture.top);
    EXPECT_EQ(first.right - first.left, 32);
    EXPECT_EQ(first.bottom - first.top, 32);
    EXPECT_NE(tools[7000].text.find(u"Portrait"), std::u16string::npos);
    const RECT last = tools[7005].rect;
    EXPECT_TRUE(last.right <= last.left || last.bottom <= last.top);
    EXPECT_TRUE(tools[7005].text.empty());
    // A refresh after the orientation changed re-texts the first tip.
    ASSERT_EQ(item_SetByType(&dm_, &dd_, 7, 2, 2), 0);
    PAGECTX c = Context();
    const WORD changed[] = {7, 0};
    page_RefreshControls(&c, Controls().controls, Controls().count, changed);
    tools.clear();
    for (const auto& tool : vast::testing::Tools(ui.pageTooltip)) {
        tools[tool.id] = tool;
    }
    EXPECT_NE(tools[7000].text.find(u"Landscape"), std::u16string::npos)
        << std::string(tools[7000].text.begin(), tools[7000].text.end());
    tip_FreePreviewTips(&ui);
}

// Context help on the main page: the pairs give each control (and its
// label) its topic in the driver's help file, HTML Help for ".chm" and
// WinHelp for ".hlp"; the page's own topic for PSN_HELP; another extension
// shows nothing.
TEST_F(MainPages, MainPageControlsShowTheirHelpTopics) {
    using K = vast::testing::HelpRecord;
    ASSERT_NE(Open(1, 518), nullptr);
    auto help = [this](LONG id) {
        HELPINFO info = {};
        info.cbSize = sizeof info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = int(id);
        info.hItemHandle = GetDlgItem(page, int(id));
        SendMessageW(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    };
    ASSERT_TRUE(uis_SetHelpFile(&ui, u"C:\\drv\\VAST.CHM"));
    size_t before = vast::testing::HelpCalls().size();
    help(1006);
    help(1180); // the paper list's label
    help(1014);
    PSHNOTIFY n = {};
    n.hdr.hwndFrom = GetParent(page);
    n.hdr.code = PSN_HELP;
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    // A right click finds the shown control under the cursor.
    ShowWindow(page, SW_SHOW);
    RECT r = {};
    GetWindowRect(GetDlgItem(page, 1006), &r);
    SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(page),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    auto calls = vast::testing::HelpCalls();
    ASSERT_EQ(calls.size(), before + 5);
    const ULONG_PTR topics[] = {41006, 41006, 41014, 41000, 41006};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[before + i].kind, K::HtmlHelp) << i;
        EXPECT_EQ(calls[before + i].command, UINT(HH_HELP_CONTEXT)) << i;
        EXPECT_EQ(calls[before + i].data, topics[i]) << i;
    }
    // WinHelp gets the page's pairs and the control.
    ASSERT_TRUE(uis_SetHelpFile(&ui, u"C:\\drv\\vast.hlp"));
    before = vast::testing::HelpCalls().size();
    help(1021);
    calls = vast::testing::HelpCalls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().kind, K::WinHelp);
    EXPECT_EQ(calls.back().command, UINT(HELP_WM_HELP));
    EXPECT_EQ(calls.back().hwnd, GetDlgItem(page, 1021));
    const std::vector<DWORD>& pairs = calls.back().pairs;
    const auto at = std::find(pairs.begin(), pairs.end(), DWORD(1021));
    ASSERT_NE(at, pairs.end());
    EXPECT_EQ(at[1], 41021u);
    ASSERT_TRUE(uis_SetHelpFile(&ui, u"C:\\drv\\vast.txt"));
    before = vast::testing::HelpCalls().size();
    help(1006);
    EXPECT_EQ(vast::testing::HelpCalls().size(), before);
}

// ---- The favourites selector and the main page's own checks ----------------

// The main page (template 518) over a sheet with its favourites' state; the
// default model lists the presets "Standard", "2 Pages per Sheet" and
// "Two-sided" (setting 36888 with four options: capacity 27).
class Favourites : public MainPages {
  protected:
    static constexpr WORD kCapacity = 4 + FAV_EXTRA_CAPACITY;
    void TearDown() override {
        FAVSTATE* favorites = ui.favorites;
        Close();
        fav_FreeState(&favorites);
        MainPages::TearDown();
    }
    // Opened and activated as the sheet does it, and shown, so that
    // scripts may use its controls.
    HWND OpenMain() {
        ui.favorites = fav_CreateState();
        if (Open(1, 518)) {
            ShowWindow(frame_, SW_SHOW);
            ShowWindow(page, SW_SHOW);
        }
        return page;
    }
    void Activate() {
        PSHNOTIFY n = {};
        n.hdr.hwndFrom = GetParent(page);
        n.hdr.code = UINT(PSN_SETACTIVE);
        SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
    LRESULT Combo(UINT message, WPARAM wParam = 0) {
        return SendDlgItemMessageW(page, 1013, message, wParam, 0);
    }
    // The combo box's refresh after a change by `cause` (null: none named)
    // whose action answered `result`.
    void Refresh(const CTRLINFO* cause, LONG result = 0) {
        PAGECTX c = Context();
        c.changedControl = cause;
        c.actionResult = result;
        const CTRLINFO* combo = Record(1013);
        fav_ComboProc(&c, PM_REFRESH, 0, 0, combo, combo->extra);
    }
    std::vector<WORD> StoredIndex() {
        std::vector<WORD> index(kCapacity);
        fav_ReadIndex(printer_, set_, index.data(), kCapacity);
        return index;
    }
    static std::vector<WORD> List(std::vector<WORD> slots) {
        slots.resize(kCapacity);
        return slots;
    }
    FAVSTATE* State() { return ui.favorites; }
};

TEST_F(Favourites, FirstStartListsThePresetsAndEscapeAppliesNothing) {
    ASSERT_NE(OpenMain(), nullptr);
    EXPECT_EQ(StoredIndex(), List({1, 2, 3}));
    ASSERT_EQ(Combo(CB_GETCOUNT), 3);
    EXPECT_EQ(Combo(CB_GETCURSEL), 0);
    EXPECT_EQ(State()->modified, 0u);
    EXPECT_EQ(std::u16string(State()->comment), u"The printer's own settings.");

    using namespace vast::testing::act;
    vast::testing::Play(page, {ChooseEscape(1013, 1)});
    EXPECT_EQ(Number(295), 1u);
    EXPECT_EQ(Number(442), 0u);
    EXPECT_EQ(Combo(CB_GETCURSEL), 0);

    vast::testing::Play(page, {Choose(1013, 1)});
    EXPECT_EQ(Number(295), 2u);
    EXPECT_EQ(Number(442), 1u);
    EXPECT_EQ(State()->modified, 0u);
    EXPECT_EQ(std::u16string(State()->comment), u"Two pages side by side on each sheet.");

    // A cancelled list leaves nothing behind that swallows the next choice
    // made with the arrow keys on the closed box.
    vast::testing::Play(page, {ChooseEscape(1013, 0), Key(VK_DOWN)});
    EXPECT_EQ(Combo(CB_GETCURSEL), 2);
    EXPECT_EQ(Number(16), 2u);
    EXPECT_EQ(Number(442), 2u);
}

// Adding a favourite while a preset is chosen starts from an empty name
// and comment (the add dialog shows the sheet's favourites state): the
// preset's name and description are not the user's.
TEST_F(Favourites, TheAddDialogTakesNoNameOrCommentOfAPreset) {
    ASSERT_NE(OpenMain(), nullptr);
    ASSERT_EQ(Combo(CB_GETCURSEL), 0);
    ASSERT_EQ(std::u16string(State()->comment), u"The printer's own settings.");
    // What the state holds while the dialog is open (the page takes the
    // chosen favourite's comment again once it closes).
    std::u16string name = u"?", comment = u"?";
    vast::testing::QueueDialogScript(929, {vast::testing::act::Call([&](HWND) {
                                               name = State()->name;
                                               comment = State()->comment;
                                           }),
                                           vast::testing::act::Cancel()});
    vast::testing::Play(page, {vast::testing::act::Click(1355)});
    EXPECT_EQ(name, u"");
    EXPECT_EQ(comment, u"");
}

TEST_F(Favourites, OtherChangesShowModifiedTheDefaultsActionSelectsSlotOne) {
    ASSERT_NE(OpenMain(), nullptr);
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 2)});
    ASSERT_EQ(Number(442), 2u);
    ASSERT_EQ(State()->modified, 0u);

    Set(295, ITEMTYPE_UINT16, 4);
    Refresh(Record(1017));
    EXPECT_EQ(State()->modified, 1u);
    EXPECT_EQ(Combo(CB_GETCURSEL), 2);
    // The edit part draws the name behind the modified prefix.
    HDC dc = CreateCompatibleDC(nullptr);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_COMBOBOX;
    item.CtlID = 1013;
    item.itemID = 2;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = ODS_COMBOBOXEDIT;
    item.hwndItem = GetDlgItem(page, 1013);
    item.hDC = dc;
    item.rcItem = {0, 0, 200, 16};
    item.itemData = ULONG_PTR(Combo(CB_GETITEMDATA, 2));
    PAGECTX c = Context();
    fav_DrawComboItem(&c, &item);
    DeleteDC(dc);

    // The defaults action, done: slot 1 without the prefix.
    ASSERT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, kPrinter));
    const CTRLINFO* defaults = ctl_FindById(ctl_GetCommonButtons(), CTL_COMMON_COUNT, 1090);
    Refresh(defaults, 1);
    EXPECT_EQ(State()->modified, 0u);
    EXPECT_EQ(Combo(CB_GETCURSEL), 0);
    EXPECT_EQ(Number(442), 0u);
    // Not done: only the comparison counts.
    Refresh(defaults, 2);
    EXPECT_EQ(State()->modified, 0u);

    // A position beyond the list (favourites deleted elsewhere) selects
    // slot 1.
    Set(442, ITEMTYPE_BYTE, 9);
    Refresh(nullptr);
    EXPECT_EQ(Combo(CB_GETCURSEL), 0);
    EXPECT_EQ(Number(442), 0u);
}

TEST_F(Favourites, AnUpgradeDroppingAPresetBeforeTheSelectionMovesItUp) {
    // Stored for an older driver: "Retired" (slot 4), no longer in the data
    // file, was second; the third entry (slot 2) was selected.
    std::vector<WORD> index(kCapacity);
    ASSERT_EQ(fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity), 1);
    const DWORD preset = FAV_FLAG_PRESET, user = FAV_FLAG_USER;
    const std::vector<BYTE> dm(reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dm_) + DRVDEVMODEEX_SIZE);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 4, dm.data(), u"Retired", u"", &preset), 1);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 5, dm.data(), u"Mine", u"", &user), 1);
    index = List({1, 4, 2, 5, 3});
    ASSERT_EQ(fav_WriteIndex(printer_, set_, index.data(), kCapacity), 1);
    const BYTE old[2] = {0, 0};
    ASSERT_TRUE(usr_WriteValue(printer_, set_, old, 2, REG_BINARY, u"Favorite", u"DriverVersion"));
    Set(442, ITEMTYPE_BYTE, 2);

    ASSERT_NE(OpenMain(), nullptr);
    EXPECT_EQ(StoredIndex(), List({1, 2, 5, 3}));
    EXPECT_EQ(Number(442), 1u);
    void* data = nullptr;
    DWORD size = 0, type = 0;
    ASSERT_EQ(usr_ReadValue(printer_, set_, &data, &size, &type, u"Favorite", u"SelPosition"),
              USR_READ_OK);
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size),
              std::vector<BYTE>{1});
    GlobalFree(data);
    EXPECT_EQ(Combo(CB_GETCOUNT), 4);
    EXPECT_EQ(Combo(CB_GETCURSEL), 1);
    WCHAR text[64] = {};
    SendDlgItemMessageW(page, 1013, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Mine");
}

TEST_F(Favourites, AFavouriteWhoseStampIsNotStoredOffersToStoreIt) {
    // A user favourite saved with a stamp the store no longer holds.
    std::vector<BYTE> dm(reinterpret_cast<BYTE*>(&dm_),
                         reinterpret_cast<BYTE*>(&dm_) + DRVDEVMODEEX_SIZE);
    for (const auto& [id, text] : {std::pair<WORD, std::u16string>{297, u"Gone"},
                                   std::pair<WORD, std::u16string>{299, u"GONE AWAY"}}) {
        LPCWSTR p = text.c_str();
        ASSERT_EQ(item_SetValue(id, dm.data(), &dd_, ITEMTYPE_STRING,
                                DWORD((text.size() + 1) * 2), &p),
                  ITEM_OK);
    }
    std::vector<WORD> index(kCapacity);
    ASSERT_EQ(fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity), 1);
    const DWORD user = FAV_FLAG_USER;
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 5, dm.data(), u"Stamped", u"", &user), 1);
    index = List({1, 2, 3, 5});
    ASSERT_EQ(fav_WriteIndex(printer_, set_, index.data(), kCapacity), 1);
    ASSERT_NE(stamp_Find(printer_, u"Gone", set_), STAMP_OK);

    ASSERT_NE(OpenMain(), nullptr);
    vast::testing::ClearMessageBoxes();
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 3)});
    EXPECT_EQ(Number(442), 3u);
    // The check offered to keep the stamp (one message) and stored it.
    EXPECT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(stamp_Find(printer_, u"Gone", set_), STAMP_OK);
    STAMPREC stored = {};
    ASSERT_EQ(stamp_Get(printer_, u"Gone", &stored, FALSE, set_), STAMP_OK);
    EXPECT_EQ(std::u16string(stored.text), u"GONE AWAY");
}

// Job type 2 without a user id: leaving the page warns, opens the job's
// details and keeps the page, on models with flag -65490 only.
TEST_F(Favourites, LeavingWithoutAUserIdOpensTheJobDetails) {
    ASSERT_NE(OpenMain(), nullptr);
    Set(334, ITEMTYPE_BYTE, 2);
    const CTRLINFO* button = Record(3833);
    PAGECTX context = Context();
    EXPECT_EQ(Notify(&context, PSN_KILLACTIVE, button, ctl_JobDetailsButtonProc), 0);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());

    ui.caps[46 / 32] |= 1u << (46 % 32);
    ASSERT_TRUE(uis_HasModelFlag(ui.caps, PAGE_CAP_EDIT_FOCUS));
    bool opened = false;
    vast::testing::QueueDialogScript(
        3340, {vast::testing::act::Call([&](HWND) { opened = true; }),
               vast::testing::act::Cancel()});
    EXPECT_EQ(Notify(&context, PSN_KILLACTIVE, button, ctl_JobDetailsButtonProc), 1);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Enter the user ID for this job type before printing.");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_TRUE(opened);

    // With the edit focus flag set (an option button was used), or a user
    // id given, the page is left.
    uis_SetEditFocusFlag(&ui, 1);
    EXPECT_EQ(Notify(&context, PSN_KILLACTIVE, button, ctl_JobDetailsButtonProc), 0);
    uis_SetEditFocusFlag(&ui, 0);
    const WCHAR* id = u"guest";
    ASSERT_EQ(item_SetValue(5129, &dm_, &dd_, ITEMTYPE_STRING, 12, &id), ITEM_OK);
    EXPECT_EQ(Notify(&context, PSN_KILLACTIVE, button, ctl_JobDetailsButtonProc), 0);
    EXPECT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
}

TEST_F(Favourites, JobTypeChecksWarnByWhatIsMissing) {
    ASSERT_NE(OpenMain(), nullptr);
    PAGECTX context = Context();
    struct Case {
        DWORD type;
        LONG warned;
    };
    // No user id, no box number.
    for (const Case& c : {Case{0, 0}, Case{1, 4727}, Case{2, 4728}, Case{3, 4726}, Case{4, 0}}) {
        Set(334, ITEMTYPE_BYTE, c.type);
        EXPECT_EQ(main_CheckJobType(&context), c.warned) << c.type;
    }
    // Job type 1 with a user id but no password: the settings it needs.
    const WCHAR* id = u"guest";
    ASSERT_EQ(item_SetValue(5129, &dm_, &dd_, ITEMTYPE_STRING, 12, &id), ITEM_OK);
    Set(334, ITEMTYPE_BYTE, 1);
    vast::testing::ClearMessageBoxes();
    WORD count = 0;
    BYTE type = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    const bool listed = ddd_GetItemInfo(set_, 5130, &type, &count, &name, &record, nullptr);
    ddd_ReleaseRecord(record);
    EXPECT_EQ(main_CheckJobType(&context), listed && count > 0 ? 701 : 0);
}

TEST_F(Favourites, ActivationOpensTheJobDetailsOfAFixedJobTypeWithoutUserId) {
    CFGSETTING fixed[] = {{334, 1, 0x02}};
    MODELSETTINGS settings = {1, 0, fixed, nullptr};
    MODELSETTINGS* kept = set_->modelSettings;
    set_->modelSettings = &settings;
    Set(334, ITEMTYPE_BYTE, 1);
    int opened = 0;
    vast::testing::QueueDialogScript(
        533, {vast::testing::act::Call([&](HWND) { ++opened; }), vast::testing::act::Cancel()});
    ASSERT_NE(OpenMain(), nullptr);
    EXPECT_EQ(opened, 1);
    // Not fixed: nothing opens by itself.
    set_->modelSettings = kept;
    vast::testing::QueueDialogScript(
        533, {vast::testing::act::Call([&](HWND) { ++opened; }), vast::testing::act::Cancel()});
    Activate();
    EXPECT_EQ(opened, 1);
}

TEST_F(Favourites, StatusPictureFollowsTheLinkEveryFiveSeconds) {
    vast::testing::SetManualClock(true);
    Set(5199, ITEMTYPE_BYTE, 1);
    const BYTE on[2] = {1, 0}, off[2] = {0, 0};
    ASSERT_TRUE(smon_SetValue(printer_, set_, on, 2, REG_BINARY, u"BidiLink"));
    ASSERT_NE(OpenMain(), nullptr);
    HWND picture = GetDlgItem(page, 3856);
    EXPECT_TRUE(Shown(picture));
    ASSERT_TRUE(smon_SetValue(printer_, set_, off, 2, REG_BINARY, u"BidiLink"));
    using vast::testing::act::Advance;
    vast::testing::Play(page, {Advance(4999)});
    EXPECT_TRUE(Shown(picture));
    vast::testing::Play(page, {Advance(1)});
    EXPECT_FALSE(Shown(picture));
    ASSERT_TRUE(smon_SetValue(printer_, set_, on, 2, REG_BINARY, u"BidiLink"));
    vast::testing::Play(page, {Advance(5000)});
    EXPECT_TRUE(Shown(picture));
    // Leaving the page stops the timer.
    PAGECTX context = Context();
    const CTRLINFO* record = Record(3856);
    Notify(&context, PSN_KILLACTIVE, record, ctl_StatusPictureProc);
    ASSERT_TRUE(smon_SetValue(printer_, set_, off, 2, REG_BINARY, u"BidiLink"));
    vast::testing::Play(page, {Advance(10000)});
    EXPECT_TRUE(Shown(picture));
    // The status monitor switched off hides it at the next refresh.
    Set(5199, ITEMTYPE_BYTE, 0);
    ASSERT_TRUE(smon_SetValue(printer_, set_, on, 2, REG_BINARY, u"BidiLink"));
    Notify(&context, PSN_SETACTIVE, record, ctl_StatusPictureProc);
    EXPECT_FALSE(Shown(picture));
    vast::testing::SetManualClock(false);
}

TEST_F(Favourites, SettingsTheDriverAdjustsAreOfferedToTheUsersFavourite) {
    // The user's favourite asks for a paper the model does not have; the
    // driver puts its default paper in its place.
    std::vector<WORD> index(kCapacity);
    ASSERT_EQ(fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity), 1);
    Set(8, ITEMTYPE_UINT16, 200);
    const std::vector<BYTE> otherPaper(reinterpret_cast<BYTE*>(&dm_),
                                     reinterpret_cast<BYTE*>(&dm_) + DRVDEVMODEEX_SIZE);
    Set(8, ITEMTYPE_UINT16, 9);
    const DWORD user = FAV_FLAG_USER;
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 5, otherPaper.data(), u"Mine", u"", &user), 1);
    index = List({1, 2, 3, 5});
    ASSERT_EQ(fav_WriteIndex(printer_, set_, index.data(), kCapacity), 1);
    ASSERT_NE(OpenMain(), nullptr);

    auto storedPaper = [&] {
        std::vector<BYTE> dm(DRVDEVMODEEX_SIZE);
        EXPECT_EQ(fav_ReadSlot(printer_, set_, 5, reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dd_), dm.data(), nullptr, nullptr,
                               nullptr, kCapacity),
                  1);
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(8, dm.data(), nullptr, &v));
        return v;
    };
    // Cancel: the adjusted settings apply, the favourite stays, marked
    // modified.
    vast::testing::ClearMessageBoxes();
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 3)});
    auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
    EXPECT_NE(boxes[0].text.find(u"adjusted"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(u"\"Mine\""), std::u16string::npos);
    EXPECT_EQ(Number(8), 9u);
    EXPECT_EQ(Number(442), 3u);
    EXPECT_EQ(State()->modified, 1u);
    EXPECT_EQ(storedPaper(), 200u);

    // OK: the favourite takes the adjusted settings.
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 0)});
    vast::testing::ClearMessageBoxes();
    vast::testing::PushMessageBoxAnswer(IDOK);
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 3)});
    ASSERT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(State()->modified, 0u);
    EXPECT_EQ(storedPaper(), 9u);
}

TEST_F(Favourites, AFavouritesMarginsGoToTheUsersKeyAndItsSettingsReplaceTheWorkingOnes) {
    std::vector<WORD> index(kCapacity);
    ASSERT_EQ(fav_InstallPresets(printer_, set_, kPrinter, index.data(), kCapacity), 1);
    const LONG mine[4] = {100, 110, 120, 130};
    ASSERT_EQ(fav_WriteMargin(printer_, set_, 2, 1, u"9", mine), 1);
    ASSERT_EQ(fav_WriteMarginCount(printer_, set_, 2, 1), 1);
    ASSERT_NE(OpenMain(), nullptr);
    Set(463, ITEMTYPE_BYTE, 0);
    vast::testing::Play(page, {vast::testing::act::Choose(1013, 1)});
    EXPECT_EQ(Number(295), 2u);
    EXPECT_EQ(Number(463), 1u);
    // The device name stays the sheet's own.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR name = 0;
    ASSERT_EQ(item_GetValue(1, &dm_, &dd_, &type, &size, &name), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(name)), std::u16string(kPrinter));
    LPWSTR base = nullptr;
    ASSERT_EQ(ddd_GetRegistryBase(set_->main, 0, &base), DDD_OK);
    MARGINREC stored{}, shown{};
    EXPECT_EQ(margin_ReadUserValue(printer_, set_, base, 9, &stored), MARGIN_OK);
    GlobalFree(base);
    ASSERT_EQ(margin_Convert(MARGIN_TO_SHOWN, 1, &stored, &shown), MARGIN_OK);
    EXPECT_EQ(std::vector<LONG>(shown.value, shown.value + 4), std::vector<LONG>(mine, mine + 4));
}

TEST_F(Favourites, PicturesButtonsAndThePaperListDoTheirPart) {
    ASSERT_NE(OpenMain(), nullptr);
    PAGECTX context = Context();
    // The maker's picture opens the data file's web address.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(3852, STN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, 3852)));
    const auto calls = vast::testing::ShellExecuteCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().verb, u"open");
    EXPECT_EQ(calls.back().file, u"https://corvane.example/x8050");

    // The paper options button sets the edit focus flag on models with
    // flag -65490 only.
    const CTRLINFO* options = Record(3855);
    vast::testing::QueueDialogScript(3731, {vast::testing::act::Cancel()});
    ctl_EditFocusButtonProc(&context, WM_COMMAND, MAKEWPARAM(3855, BN_CLICKED), 0, options,
                            options->extra);
    DWORD focus = 9;
    ASSERT_TRUE(uis_GetEditFocusFlag(&ui, &focus));
    EXPECT_EQ(focus, 0u);
    ui.caps[46 / 32] |= 1u << (46 % 32);
    vast::testing::QueueDialogScript(3731, {vast::testing::act::Cancel()});
    ctl_EditFocusButtonProc(&context, WM_COMMAND, MAKEWPARAM(3855, BN_CLICKED), 0, options,
                            options->extra);
    ASSERT_TRUE(uis_GetEditFocusFlag(&ui, &focus));
    EXPECT_EQ(focus, 1u);

    // The user-defined paper chosen: the page is asked to run the custom
    // paper button's action.
    const CTRLINFO* paper = Record(1006);
    Set(8, ITEMTYPE_UINT16, 256);
    PAGECTX refresh = Context({8});
    const WORD changed[] = {8, 0};
    context.kindHandler = ctl_FindKindHandler(1);
    refresh.kindHandler = context.kindHandler;
    ctl_PaperSizeComboProc(&refresh, PM_REFRESH, 0, LPARAM(changed), paper, paper->extra);
    GlobalFree(refresh.changedIds);
    EXPECT_TRUE(Posted(page, PM_CONTROL3, 1006));
    Set(8, ITEMTYPE_UINT16, 9);
    PAGECTX other = Context({8});
    other.kindHandler = context.kindHandler;
    const WORD a4[] = {8, 0};
    ctl_PaperSizeComboProc(&other, PM_REFRESH, 0, LPARAM(a4), paper, paper->extra);
    GlobalFree(other.changedIds);
    EXPECT_FALSE(Posted(page, PM_CONTROL3, 1006));
}

} // namespace
