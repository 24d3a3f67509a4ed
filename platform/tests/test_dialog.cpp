// Dialogs from templates and the notification rules of their controls: a
// table of scripted sample dialogs, each held against the order in which
// Windows documents the notifications, plus the dialog manager's own rules
// (DWLP_MSGRESULT, unscripted and damaged dialogs, the keyboard, dialog
// units) and the leak check that every window and GDI object is back after
// the dialog closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "dialog_bytes.h"
#include "sandbox.h"
#include "vast/handles.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
using vast::testing::Script;
namespace act = vast::testing::act;

// What the sample procedure saw, beside the transcript: the state of the
// sending control at the moment a notification arrived.
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}

// Extra handling a case hooks into the sample procedure.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>& Hook() {
    static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> hook;
    return hook;
}

INT_PTR CALLBACK SampleProc(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
    if (Hook()) {
        if (INT_PTR r = Hook()(dlg, m, wp, lp)) {
            return r;
        }
    }
    switch (m) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED && lp) {
            Seen().push_back("check " + std::to_string(LOWORD(wp)) + "=" +
                             std::to_string(SendMessageW(HWND(lp), BM_GETCHECK, 0, 0)));
        }
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

class DialogTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Seen().clear();
        Hook() = nullptr;
        std::filesystem::create_directories(HostFile("c/res"));
        std::ofstream(HostFile("c/res/dlgs.vrb.strings")) << "1=x\n";
    }
    void TearDown() override {
        if (module_) {
            FreeLibrary(module_);
        }
        SandboxTest::TearDown();
    }
    void Install(int id, const std::vector<BYTE>& bytes) {
        std::ofstream(HostFile("c/res/dlgs.vrb.5." + std::to_string(id) + ".bin"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    HMODULE Module() {
        if (!module_) {
            module_ = LoadLibraryExW(u"C:\\res\\dlgs.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        }
        return module_;
    }
    INT_PTR Run(int id, Script script) {
        vast::testing::QueueDialogScript(WORD(id), std::move(script));
        return DialogBoxParamW(Module(), MAKEINTRESOURCEW(id), nullptr, SampleProc, 0);
    }
    // The transcript's lines of messages and steps, without the opening and
    // closing lines.
    static std::vector<std::string> Lines(bool withSteps = false) {
        std::vector<std::string> out;
        for (const auto& e : vast::testing::Transcript()) {
            if (e.kind == vast::testing::TranscriptEntry::Message ||
                (withSteps && e.kind == vast::testing::TranscriptEntry::Step)) {
                out.push_back(e.text.substr(e.text.find(": ") + 2));
            }
        }
        return out;
    }
    HMODULE module_ = nullptr;
};

// One scripted sample per notification rule: the controls, the script (the
// transcript is cleared after its first step, which sets the scene), and
// the messages the dialog procedure must get, in Windows' order.
struct Case {
    const char* rule;
    std::vector<Item> items;
    Script setup;
    Script script;
    std::vector<std::string> want;
};

TEST_F(DialogTest, NotificationRules) {
    const DWORD tab = WS_TABSTOP;
    Item ok{kButton, kChild | tab | BS_DEFPUSHBUTTON, IDOK, 140, 100, 50, 14, u"OK"};
    std::vector<Case> cases = {
        {"an auto check box toggles before BN_CLICKED; BM_SETCHECK is silent",
         {{kButton, kChild | tab | BS_AUTOCHECKBOX, 100, 5, 5, 80, 10, u"Duplex"}, ok},
         {act::Call([](HWND d) { CheckDlgButton(d, 100, BST_CHECKED); })},
         {act::Click(100), act::Click(100)},
         {"WM_COMMAND 100 BN_CLICKED", "WM_COMMAND 100 BN_CLICKED"}},
        {"auto radio buttons clear their group (up to the next WS_GROUP) first",
         {{kButton, kChild | tab | WS_GROUP | BS_AUTORADIOBUTTON, 110, 5, 5, 80, 10, u"A"},
          {kButton, kChild | BS_AUTORADIOBUTTON, 111, 5, 20, 80, 10, u"B"},
          {kButton, kChild | tab | WS_GROUP | BS_AUTORADIOBUTTON, 112, 5, 35, 80, 10, u"C"},
          ok},
         {act::Call([](HWND d) {
             CheckDlgButton(d, 110, BST_CHECKED);
             CheckDlgButton(d, 112, BST_CHECKED);
         })},
         {act::Click(111), act::Call([](HWND d) {
              Seen().push_back("after " + std::to_string(IsDlgButtonChecked(d, 110)) +
                               std::to_string(IsDlgButtonChecked(d, 111)) +
                               std::to_string(IsDlgButtonChecked(d, 112)));
          })},
         {"WM_COMMAND 111 BN_CLICKED"}},
        {"an edit notifies WM_SETTEXT too, and its focus after the focus moved",
         {{kEdit, kChild | tab | WS_BORDER, 120, 5, 5, 80, 12, u""},
          {kEdit, kChild | tab | WS_BORDER, 121, 5, 20, 80, 12, u""},
          ok},
         {act::Focus(121)},
         {act::Call([](HWND d) { SetDlgItemTextW(d, 120, u"12"); }), act::Focus(120),
          act::Focus(121)},
         {"WM_COMMAND 120 EN_UPDATE", "WM_COMMAND 120 EN_CHANGE",
          "WM_COMMAND 121 EN_KILLFOCUS", "WM_COMMAND 120 EN_SETFOCUS",
          "WM_COMMAND 120 EN_KILLFOCUS", "WM_COMMAND 121 EN_SETFOCUS"}},
        {"EM_LIMITTEXT limits typing only: EN_MAXTEXT instead of the fourth letter",
         {{kEdit, kChild | tab | WS_BORDER, 130, 5, 5, 80, 12, u""}, ok},
         {act::Call([](HWND d) {
             SendDlgItemMessageW(d, 130, EM_LIMITTEXT, 3, 0);
             SetDlgItemTextW(d, 130, u"longer than three");
         })},
         {act::Type(130, u"abcd")},
         {"WM_COMMAND 130 EN_UPDATE", "WM_COMMAND 130 EN_CHANGE", "WM_COMMAND 130 EN_UPDATE",
          "WM_COMMAND 130 EN_CHANGE", "WM_COMMAND 130 EN_UPDATE", "WM_COMMAND 130 EN_CHANGE",
          "WM_COMMAND 130 EN_MAXTEXT"}},
        {"a combo box's choice: DROPDOWN, SELENDOK, CLOSEUP, then SELCHANGE if it changed",
         {{kCombo, kChild | tab | CBS_DROPDOWNLIST, 140, 5, 5, 80, 60, u""}, ok},
         {act::Call([](HWND d) {
              for (const char16_t* t : {u"A4", u"Letter", u"Legal"}) {
                  SendDlgItemMessageW(d, 140, CB_ADDSTRING, 0, LPARAM(t));
              }
              SendDlgItemMessageW(d, 140, CB_SETCURSEL, 0, 0);
          }),
          act::Focus(140)},
         {act::Choose(140, u"Legal"), act::Choose(140, 2), act::ChooseEscape(140, 0)},
         {"WM_COMMAND 140 CBN_DROPDOWN", "WM_COMMAND 140 CBN_SELENDOK",
          "WM_COMMAND 140 CBN_CLOSEUP", "WM_COMMAND 140 CBN_SELCHANGE",
          "WM_COMMAND 140 CBN_DROPDOWN", "WM_COMMAND 140 CBN_SELENDOK",
          "WM_COMMAND 140 CBN_CLOSEUP", "WM_COMMAND 140 CBN_DROPDOWN",
          "WM_COMMAND 140 CBN_SELENDCANCEL", "WM_COMMAND 140 CBN_CLOSEUP"}},
        {"a combo box hears of its focus only when it enters or leaves the box",
         {{kCombo, kChild | tab | CBS_DROPDOWN, 150, 5, 5, 80, 60, u""},
          {kEdit, kChild | tab, 151, 5, 80, 80, 12, u""},
          ok},
         {act::Focus(151)},
         {act::Focus(150), act::Type(150, u"A"), act::Focus(151)},
         {"WM_COMMAND 151 EN_KILLFOCUS", "WM_COMMAND 150 CBN_SETFOCUS",
          "WM_COMMAND 150 CBN_EDITUPDATE", "WM_COMMAND 150 CBN_EDITCHANGE",
          "WM_COMMAND 150 CBN_KILLFOCUS", "WM_COMMAND 151 EN_SETFOCUS"}},
        {"a list box: LBN_SELCHANGE then LBN_DBLCLK; keys ask WM_VKEYTOITEM first",
         {{kList, kChild | tab | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, 160, 5, 5, 80, 60, u""},
          ok},
         {act::Call([](HWND d) {
             for (const char16_t* t : {u"one", u"two", u"three"}) {
                 SendDlgItemMessageW(d, 160, LB_ADDSTRING, 0, LPARAM(t));
             }
         })},
         {act::DoubleClick(160, 0), act::Key(VK_DOWN)},
         {"WM_COMMAND 160 LBN_SELCHANGE",
          "WM_COMMAND 160 LBN_DBLCLK", "WM_VKEYTOITEM 160 40", "WM_COMMAND 160 LBN_SELCHANGE"}},
        {"an up-down click: UDN_DELTAPOS, the position in WM_VSCROLL's high word, ENDSCROLL",
         {{kEdit, kChild | tab, 170, 5, 5, 40, 12, u""},
          {0, kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT, 171, 45, 5, 10, 12, u"", u"msctls_updown32"},
          ok},
         {act::Call([](HWND d) {
             SendDlgItemMessageW(d, 171, UDM_SETRANGE32, 1, 2);
             SendDlgItemMessageW(d, 171, UDM_SETPOS32, 0, 1);
         })},
         {act::Spin(171, 2)},
         // At the top of the range the second click still reports the position.
         {"WM_NOTIFY 171 UDN_DELTAPOS", "WM_COMMAND 170 EN_UPDATE", "WM_COMMAND 170 EN_CHANGE",
          "WM_VSCROLL 171 SB_THUMBPOSITION 2", "WM_VSCROLL 171 SB_ENDSCROLL 2",
          "WM_NOTIFY 171 UDN_DELTAPOS", "WM_COMMAND 170 EN_UPDATE", "WM_COMMAND 170 EN_CHANGE",
          "WM_VSCROLL 171 SB_THUMBPOSITION 2", "WM_VSCROLL 171 SB_ENDSCROLL 2"}},
        {"an owner-drawn combo box without a selection draws item -1",
         {{kCombo, kChild | tab | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 180, 5, 5, 80, 60, u""},
          ok},
         {act::Pump()},
         {act::Call([](HWND d) { SendDlgItemMessageW(d, 180, WM_PAINT, 0, 0); })},
         {"WM_DRAWITEM 180 -1"}},
        {"a static's own scroll bar tells the static; F1 and a right click reach the dialog",
         {{kStatic, kChild | WS_VSCROLL | SS_NOTIFY, 190, 5, 5, 80, 40, u"text"}, ok},
         {act::Pump()},
         {act::Scroll(190, SB_LINEDOWN), act::Help(190), act::RightClick(190)},
         {"WM_HELP 190", "WM_CONTEXTMENU 190"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.rule);
        int id = 300 + int(i);
        Install(id, Template(c.items));
        Script script = c.setup;
        script.push_back(act::Call([](HWND) {
            vast::testing::ClearTranscript();
            Seen().clear();
        }));
        script.insert(script.end(), c.script.begin(), c.script.end());
        script.push_back(act::Ok());
        EXPECT_EQ(Run(id, script), IDOK);
        std::vector<std::string> got = Lines();
        // The closing OK click is not part of the rule.
        while (!got.empty() && got.back().find("WM_COMMAND 1 ") == 0) {
            got.pop_back();
        }
        while (!got.empty() && (got.back().find("KILLFOCUS") != std::string::npos)) {
            got.pop_back();
        }
        EXPECT_EQ(got, c.want) << vast::testing::TranscriptText();
        if (i == 0) {
            // The check box was set silently, and each click toggled it first.
            EXPECT_EQ(Seen(), (std::vector<std::string>{"check 100=0", "check 100=1", "check 1=0"}));
        }
        if (i == 1) {
            EXPECT_EQ(Seen().at(1), "after 011");
        }
    }
}

TEST_F(DialogTest, ProcedureAnswersAndDefaultHandling) {
    Install(400, Template({{kButton, kChild | WS_TABSTOP, IDOK, 5, 5, 50, 14, u"OK"},
                           {kEdit, kChild | WS_TABSTOP, 401, 5, 25, 50, 12, u""},
                           {kButton, kChild | WS_TABSTOP, IDCANCEL, 60, 5, 50, 14, u"Cancel"}}));
    // TRUE answers DWLP_MSGRESULT; FALSE asks for the default handling.
    LRESULT answered = 0, defaulted = 0, defId = 0;
    Hook() = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_USER + 5) {
            SetWindowLongPtrW(d, DWLP_MSGRESULT, 77);
            return TRUE;
        }
        if (m == WM_USER + 6) {
            SetWindowLongPtrW(d, DWLP_MSGRESULT, 77);
            return FALSE;
        }
        return 0;
    };
    Script s = {act::Call([&](HWND d) {
                    answered = SendMessageW(d, WM_USER + 5, 0, 0);
                    defaulted = SendMessageW(d, WM_USER + 6, 0, 0);
                    defId = SendMessageW(d, DM_GETDEFID, 0, 0);
                }),
                act::Focus(IDOK), act::Key(VK_TAB), act::Type(401, u"x"),
                act::Key(VK_TAB, /*shift=*/true), act::Key(VK_ESCAPE)};
    EXPECT_EQ(Run(400, s), IDCANCEL);
    EXPECT_EQ(answered, 77);
    EXPECT_EQ(defaulted, 0);
    EXPECT_EQ(defId, MAKELONG(IDOK, DC_HASDEFID));
    // Each step's line follows the messages it caused.
    std::vector<std::string> want = {"WM_INITDIALOG",
                                     "step call",
                                     "step focus 1",
                                     "WM_COMMAND 401 EN_SETFOCUS",
                                     "step key 9",
                                     "WM_COMMAND 401 EN_UPDATE",
                                     "WM_COMMAND 401 EN_CHANGE",
                                     "step type 401 \"x\"",
                                     "WM_COMMAND 401 EN_KILLFOCUS",
                                     "step key 9 shift",
                                     "WM_COMMAND 2 BN_CLICKED",
                                     "step key 27"};
    EXPECT_EQ(Lines(true), want) << vast::testing::TranscriptText();
}

TEST_F(DialogTest, UnscriptedMissingAndDamagedTemplates) {
    Install(500, Template({{kButton, kChild, IDCANCEL, 5, 5, 50, 14, u"Cancel"}}));
    // A first dialog makes the stock objects that live as long as the process.
    vast::testing::QueueDialogScript(500, {act::Cancel()});
    EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(500), nullptr, SampleProc, 0), IDCANCEL);
    size_t handles = vast::handles::OpenCount();
    size_t windows = vast::testing::OpenWindowCount();
    // No script: cancelled, and the transcript says so.
    EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(500), nullptr, SampleProc, 0), IDCANCEL);
    bool unscripted = false;
    for (const auto& e : vast::testing::Transcript()) {
        unscripted |= e.kind == vast::testing::TranscriptEntry::Unscripted;
    }
    EXPECT_TRUE(unscripted);
    // No template: -1.
    EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(501), nullptr, SampleProc, 0), -1);
    // Every cut of a template and a count beyond its items fail with -1.
    std::vector<BYTE> good = Template({{kButton, kChild, IDOK, 5, 5, 50, 14, u"OK"},
                                       {kEdit, kChild, 3, 5, 25, 50, 12, u"abc"}});
    int id = 510;
    for (size_t cut : {size_t(2), size_t(20), good.size() / 2, good.size() - 3}) {
        Install(id, std::vector<BYTE>(good.begin(), good.begin() + long(cut)));
        EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(id++), nullptr, SampleProc, 0), -1)
            << cut;
    }
    std::vector<BYTE> counted = good;
    counted[16] = 9; // nine items in the bytes of two
    Install(503, counted);
    EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(503), nullptr, SampleProc, 0), -1);
    // An unknown control class fails the dialog.
    Install(504, Template({{0, kChild, 5, 0, 0, 5, 5, u"", u"NoSuchControl"}}));
    EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(504), nullptr, SampleProc, 0), -1);
    EXPECT_EQ(vast::testing::OpenWindowCount(), windows);
    EXPECT_EQ(vast::handles::OpenCount(), handles);
}

TEST_F(DialogTest, DialogUnitsFollowTheFont) {
    Install(600, Template({{kButton, kChild, IDOK, 10, 20, 40, 16, u"OK"}}));
    Install(601, Template({{kButton, kChild, IDOK, 10, 20, 40, 16, u"OK"}}, /*font=*/false));
    for (int id : {600, 601}) {
        RECT du{10, 20, 50, 36}, placed{};
        RECT mapped = du;
        vast::testing::QueueDialogScript(WORD(id), {act::Call([&](HWND d) {
                                                         MapDialogRect(d, &mapped);
                                                         HWND b = GetDlgItem(d, IDOK);
                                                         GetWindowRect(b, &placed);
                                                         MapWindowPoints(nullptr, d,
                                                                         (LPPOINT)&placed, 2);
                                                     }),
                                                     act::Ok()});
        EXPECT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(id), nullptr, SampleProc, 0),
                  IDOK);
        EXPECT_EQ(placed.left, mapped.left);
        EXPECT_EQ(placed.top, mapped.top);
        EXPECT_EQ(placed.right, mapped.right);
        EXPECT_EQ(placed.bottom, mapped.bottom);
        if (id == 601) {
            // Without a font: the system font's units, 8 by 16.
            EXPECT_EQ(mapped.left, 20);
            EXPECT_EQ(mapped.top, 40);
        } else {
            // An 8-point font at 96 dpi has an em of 11 pixels: its height
            // lies near that, its average letter width about half of it.
            EXPECT_GT(mapped.bottom - mapped.top, 16 * 10 / 8);
            EXPECT_LT(mapped.bottom - mapped.top, 16 * 20 / 8);
            EXPECT_GT(mapped.right - mapped.left, 40 * 4 / 4);
            EXPECT_LT(mapped.right - mapped.left, 40 * 9 / 4);
        }
    }
}

// A template's size is the client area, in its font's dialog units; the
// frame and caption its style gives go around it (DS_MODALFRAME: the
// modal frame), as AdjustWindowRectEx grows the client area.
TEST_F(DialogTest, TheTemplateGivesTheClientArea) {
    struct Row {
        const char* what;
        DWORD style;
        DWORD ex; // the frame Windows adds for the style
    } rows[] = {
        {"caption", WS_POPUP | WS_CAPTION, 0},
        {"modal frame and caption", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
         WS_EX_DLGMODALFRAME},
        {"modal frame", WS_POPUP | DS_MODALFRAME, WS_EX_DLGMODALFRAME},
        {"thin border", WS_POPUP | WS_BORDER, 0},
        {"sizing frame", WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0},
        {"no frame", WS_POPUP, 0},
    };
    int id = 610;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Install(id, Template({{kButton, kChild, IDOK, 10, 20, 40, 16, u"OK"}}, true, 212, 188,
                             row.style));
        RECT client{}, window{}, units{0, 0, 212, 188};
        DWORD style = 0, ex = 0;
        vast::testing::QueueDialogScript(WORD(id), {act::Call([&](HWND d) {
                                                         MapDialogRect(d, &units);
                                                         GetClientRect(d, &client);
                                                         GetWindowRect(d, &window);
                                                         style = DWORD(GetWindowLongW(d, GWL_STYLE));
                                                         ex = DWORD(GetWindowLongW(d, GWL_EXSTYLE));
                                                     }),
                                                     act::Ok()});
        ASSERT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(id), nullptr, SampleProc, 0), IDOK);
        EXPECT_EQ(client.right, units.right);
        EXPECT_EQ(client.bottom, units.bottom);
        EXPECT_EQ(ex & row.ex, row.ex);
        RECT grown = units;
        AdjustWindowRectEx(&grown, style, FALSE, ex);
        EXPECT_EQ(window.right - window.left, grown.right - grown.left);
        EXPECT_EQ(window.bottom - window.top, grown.bottom - grown.top);
        // A top-level dialog stays on the screen.
        EXPECT_GE(window.left, 0);
        EXPECT_GE(window.top, 0);
        ++id;
    }
}

} // namespace

namespace {

// The dialog font's character cell height, read off the font the dialog
// hands its controls.
int CellHeight(HWND dlg) {
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, HFONT(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm{};
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    return tm.tmHeight;
}

// The display's resolution for one test, back to 96 after it.
struct DpiScope {
    explicit DpiScope(int dpi) { EXPECT_TRUE(vast::testing::SetDisplayDpi(dpi)); }
    ~DpiScope() { vast::testing::SetDisplayDpi(96); }
};

} // namespace

// List, combo and tree rows are as tall as the dialog font's cells at the
// display's resolution; a combo box's selection field two pixels taller.
// Owner-drawn fixed lists ask their owner once, offering the font's height;
// owner-drawn variable ones ask for each item.
TEST_F(DialogTest, ListRowsFollowTheFont) {
    const DWORD ownerFixed = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
    Install(620, Template({
                     {kList, kChild | LBS_HASSTRINGS, 11, 5, 5, 80, 40, u""},
                     {kList, kChild | LBS_OWNERDRAWFIXED, 12, 90, 5, 80, 40, u""},
                     {kList, kChild | LBS_OWNERDRAWVARIABLE, 13, 5, 50, 80, 40, u""},
                     {kCombo, kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 14, 90, 50, 80, 60, u""},
                     {kCombo, kChild | CBS_DROPDOWN | CBS_HASSTRINGS, 15, 5, 95, 80, 60, u""},
                     {kCombo, kChild | ownerFixed, 16, 90, 95, 80, 60, u""},
                     {0, kChild, 17, 5, 120, 80, 40, u"", WC_TREEVIEWW},
                 }));
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        DpiScope scope(dpi);
        struct Asked {
            UINT type, id, item, offered;
        };
        std::vector<Asked> asked;
        Hook() = [&](HWND, UINT m, WPARAM, LPARAM lp) -> INT_PTR {
            if (m == WM_MEASUREITEM) {
                auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
                asked.push_back({mi->CtlType, mi->CtlID, mi->itemID, mi->itemHeight});
                if (mi->CtlID == 12) {
                    mi->itemHeight = 30; // the owner's own row height
                }
                if (mi->CtlID == 13) {
                    mi->itemHeight = 20 + mi->itemID;
                }
                return TRUE;
            }
            return 0;
        };
        int cell = 0;
        LRESULT list = 0, owned = 0, rows[2] = {}, comboItem = 0, comboField = 0, dropField = 0,
                ownedField = 0, ownedItem = 0, tree = 0;
        RECT edit{};
        vast::testing::QueueDialogScript(
            620, {act::Call([&](HWND d) {
                      cell = CellHeight(d);
                      list = SendDlgItemMessageW(d, 11, LB_GETITEMHEIGHT, 0, 0);
                      owned = SendDlgItemMessageW(d, 12, LB_GETITEMHEIGHT, 0, 0);
                      for (int i = 0; i < 2; ++i) {
                          SendDlgItemMessageW(d, 13, LB_ADDSTRING, 0, LPARAM(100 + i));
                          rows[i] = SendDlgItemMessageW(d, 13, LB_GETITEMHEIGHT, WPARAM(i), 0);
                      }
                      comboItem = SendDlgItemMessageW(d, 14, CB_GETITEMHEIGHT, 0, 0);
                      comboField = SendDlgItemMessageW(d, 14, CB_GETITEMHEIGHT, WPARAM(-1), 0);
                      dropField = SendDlgItemMessageW(d, 15, CB_GETITEMHEIGHT, WPARAM(-1), 0);
                      GetClientRect(GetWindow(GetDlgItem(d, 15), GW_CHILD), &edit);
                      ownedField = SendDlgItemMessageW(d, 16, CB_GETITEMHEIGHT, WPARAM(-1), 0);
                      ownedItem = SendDlgItemMessageW(d, 16, CB_GETITEMHEIGHT, 0, 0);
                      tree = SendDlgItemMessageW(d, 17, TVM_GETITEMHEIGHT, 0, 0);
                  }),
                  act::Ok()});
        ASSERT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(620), nullptr, SampleProc, 0), IDOK);
        Hook() = nullptr;
        // An 8-point font: about 11 pixels an em at 96 dpi, 16 at 144.
        EXPECT_GE(cell, MulDiv(11, dpi, 96));
        EXPECT_LE(cell, MulDiv(16, dpi, 96));
        EXPECT_EQ(list, cell);
        EXPECT_EQ(owned, 30);
        EXPECT_EQ(rows[0], 20);
        EXPECT_EQ(rows[1], 21);
        EXPECT_EQ(comboItem, cell);
        EXPECT_EQ(comboField, cell + 2);
        EXPECT_EQ(dropField, cell + 2);
        // The drop-down box's edit holds a whole line of its text.
        EXPECT_GE(edit.bottom, cell);
        EXPECT_EQ(ownedField, cell);
        EXPECT_EQ(ownedItem, cell);
        EXPECT_EQ(tree, (cell + 3) & ~1);
        // Each owner-drawn list asked with the font's height: the fixed
        // list once, the combo box for its field and its items, the
        // variable list for each item.
        const UINT lb = ODT_LISTBOX, cb = ODT_COMBOBOX, u = UINT(cell);
        const std::vector<std::vector<UINT>> want = {
            {lb, 12, 0, u}, {cb, 16, UINT(-1), u}, {cb, 16, 0, u}, {lb, 13, 0, u}, {lb, 13, 1, u}};
        ASSERT_EQ(asked.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(asked[i].type, want[i][0]);
            EXPECT_EQ(asked[i].id, want[i][1]);
            EXPECT_EQ(asked[i].item, want[i][2]);
            EXPECT_EQ(asked[i].offered, want[i][3]);
        }
    }
}

// Heights set by message hold; a new font re-measures a plain list's rows
// but not an owner-drawn one's; a tree view's heights are even unless its
// style allows otherwise, and -1 brings back the font's.
TEST_F(DialogTest, SetItemHeightsHold) {
    Install(621, Template({
                     {kList, kChild | LBS_HASSTRINGS, 11, 5, 5, 80, 40, u""},
                     {kList, kChild | LBS_OWNERDRAWFIXED, 12, 90, 5, 80, 40, u""},
                     {kCombo, kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 14, 90, 50, 80, 60, u""},
                     {0, kChild, 17, 5, 120, 80, 40, u"", WC_TREEVIEWW},
                     {0, kChild | TVS_NONEVENHEIGHT, 18, 90, 120, 80, 40, u"", WC_TREEVIEWW},
                 }));
    struct Row {
        const char* what;
        int id;
        UINT set, get;
        WPARAM index;
        LPARAM height;
        LRESULT answer, after;
    };
    const LRESULT err = LB_ERR;
    // A tree's height from the font as it was, and the same without
    // rounding to even.
    const LRESULT kFontHeight = 1000, kUneven = 1001;
    const Row rows[] = {
        {"list", 11, LB_SETITEMHEIGHT, LB_GETITEMHEIGHT, 0, 25, 0, 25},
        {"list, zero", 11, LB_SETITEMHEIGHT, LB_GETITEMHEIGHT, 0, 0, err, 25},
        {"list, over 255", 11, LB_SETITEMHEIGHT, LB_GETITEMHEIGHT, 0, 256, err, 25},
        {"combo items", 14, CB_SETITEMHEIGHT, CB_GETITEMHEIGHT, 0, 19, 0, 19},
        {"combo field", 14, CB_SETITEMHEIGHT, CB_GETITEMHEIGHT, WPARAM(-1), 27, 0, 27},
        {"tree, odd", 17, TVM_SETITEMHEIGHT, TVM_GETITEMHEIGHT, 21, 0, kFontHeight, 20},
        {"tree, even", 17, TVM_SETITEMHEIGHT, TVM_GETITEMHEIGHT, 24, 0, 20, 24},
        {"tree, below one", 17, TVM_SETITEMHEIGHT, TVM_GETITEMHEIGHT, WPARAM(-5), 0, 24, 1},
        {"tree, uneven style", 18, TVM_SETITEMHEIGHT, TVM_GETITEMHEIGHT, 21, 0, kUneven, 21},
    };
    int cell = 0, big = 0;
    LRESULT treeBefore = 0, treeDefault = 0, listAfterFont = 0, ownedAfterFont = 0,
            comboAfterFont = 0, ownedBefore = 0;
    std::vector<std::pair<LRESULT, LRESULT>> got;
    vast::testing::QueueDialogScript(
        621, {act::Call([&](HWND d) {
                  cell = CellHeight(d);
                  treeBefore = SendDlgItemMessageW(d, 17, TVM_GETITEMHEIGHT, 0, 0);
                  for (const Row& r : rows) {
                      LRESULT a = SendDlgItemMessageW(d, r.id, r.set, r.index, r.height);
                      got.emplace_back(a, SendDlgItemMessageW(d, r.id, r.get,
                                                               r.set == TVM_SETITEMHEIGHT
                                                                   ? 0
                                                                   : r.index,
                                                               0));
                  }
                  EXPECT_EQ(SendDlgItemMessageW(d, 17, TVM_SETITEMHEIGHT, WPARAM(-1), 0), 1);
                  treeDefault = SendDlgItemMessageW(d, 17, TVM_GETITEMHEIGHT, 0, 0);
                  // A larger font given to the lists.
                  LOGFONTW lf{};
                  lf.lfHeight = -MulDiv(14, 96, 72);
                  std::u16string face = u"MS Shell Dlg";
                  std::copy(face.begin(), face.end(), lf.lfFaceName);
                  HFONT font = CreateFontIndirectW(&lf);
                  HDC dc = GetDC(d);
                  HGDIOBJ old = SelectObject(dc, font);
                  TEXTMETRICA tm{};
                  GetTextMetricsA(dc, &tm);
                  big = tm.tmHeight;
                  SelectObject(dc, old);
                  ReleaseDC(d, dc);
                  ownedBefore = SendDlgItemMessageW(d, 12, LB_GETITEMHEIGHT, 0, 0);
                  for (int id : {11, 12, 14}) {
                      SendDlgItemMessageW(d, id, WM_SETFONT, WPARAM(font), FALSE);
                  }
                  listAfterFont = SendDlgItemMessageW(d, 11, LB_GETITEMHEIGHT, 0, 0);
                  ownedAfterFont = SendDlgItemMessageW(d, 12, LB_GETITEMHEIGHT, 0, 0);
                  comboAfterFont = SendDlgItemMessageW(d, 14, CB_GETITEMHEIGHT, WPARAM(-1), 0);
                  for (int id : {11, 12, 14}) {
                      SendDlgItemMessageW(d, id, WM_SETFONT, 0, FALSE);
                  }
                  DeleteObject(font);
              }),
              act::Ok()});
    ASSERT_EQ(DialogBoxParamW(Module(), MAKEINTRESOURCEW(621), nullptr, SampleProc, 0), IDOK);
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const LRESULT answer = rows[i].answer == kFontHeight ? treeBefore
                               : rows[i].answer == kUneven   ? LRESULT(cell + 3)
                                                             : rows[i].answer;
        EXPECT_EQ(got[i].first, answer);
        EXPECT_EQ(got[i].second, rows[i].after);
    }
    EXPECT_EQ(treeBefore, (cell + 3) & ~1);
    EXPECT_EQ(treeDefault, treeBefore);
    EXPECT_GT(big, cell);
    EXPECT_EQ(listAfterFont, big);
    EXPECT_EQ(ownedAfterFont, ownedBefore);
    EXPECT_EQ(comboAfterFont, big + 2);
}

// A closed drop-down combo box's window is as tall as its selection field
// (the field's item height and its sunken frame, 3 pixels above and below),
// as Windows makes it; the height it was made with (the template's) or
// moved to is its dropped list's. A simple combo box keeps its height.
TEST_F(DialogTest, AClosedComboBoxIsAsTallAsItsField) {
    const DWORD owner = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
    Install(623, Template({
                     {kCombo, kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 11, 5, 5, 80, 60, u""},
                     {kCombo, kChild | CBS_DROPDOWN | CBS_HASSTRINGS, 12, 5, 25, 80, 60, u""},
                     {kCombo, kChild | CBS_SIMPLE | CBS_HASSTRINGS, 13, 90, 5, 80, 60, u""},
                     {kCombo, kChild | owner, 14, 5, 45, 80, 60, u""},
                 }));
    Hook() = [](HWND, UINT m, WPARAM, LPARAM lp) -> INT_PTR {
        if (m == WM_MEASUREITEM && reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemID == UINT(-1)) {
            reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 24; // the owner's field
            return TRUE;
        }
        return 0;
    };
    // The made height of each box in pixels: its template rectangle's
    // bottom less its top, each mapped (ids 11 to 14 at y 5, 25, 5, 45).
    LONG sixty[4] = {};
    struct Got {
        LONG window, dropped, field;
    };
    std::vector<Got> made, moved, refielded;
    auto read = [](HWND d, int id) {
        RECT window{}, dropped{};
        HWND c = GetDlgItem(d, id);
        GetWindowRect(c, &window);
        SendMessageW(c, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
        EXPECT_EQ(dropped.left, window.left);
        EXPECT_EQ(dropped.top, window.top);
        EXPECT_EQ(dropped.right, window.right);
        return Got{window.bottom - window.top, dropped.bottom - dropped.top,
                   LONG(SendMessageW(c, CB_GETITEMHEIGHT, WPARAM(-1), 0))};
    };
    ASSERT_EQ(Run(623, {act::Call([&](HWND d) {
                            const LONG tops[4] = {5, 25, 5, 45};
                            for (int k = 0; k < 4; ++k) {
                                RECT units{0, tops[k], 0, tops[k] + 60};
                                MapDialogRect(d, &units);
                                sixty[k] = units.bottom - units.top;
                            }
                            for (int id : {11, 12, 13, 14}) {
                                made.push_back(read(d, id));
                            }
                            // A move with a height: the list's.
                            MoveWindow(GetDlgItem(d, 11), 10, 10, 120, 150, FALSE);
                            moved.push_back(read(d, 11));
                            // A taller field: a taller box, the same list.
                            SendDlgItemMessageW(d, 11, CB_SETITEMHEIGHT, WPARAM(-1), 30);
                            refielded.push_back(read(d, 11));
                        }),
                        act::Ok()}),
              IDOK);
    Hook() = nullptr;
    ASSERT_EQ(made.size(), 4u);
    ASSERT_GT(sixty[0], 60);
    for (size_t i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i].window, made[i].field + 6);
        EXPECT_EQ(made[i].dropped, sixty[i]);
    }
    EXPECT_EQ(made[3].field, 24);
    EXPECT_EQ(made[2].window, sixty[2]);
    EXPECT_EQ(made[2].dropped, sixty[2]);
    EXPECT_EQ(moved[0].window, made[0].window);
    EXPECT_EQ(moved[0].dropped, 150);
    EXPECT_EQ(refielded[0].window, 36);
    EXPECT_EQ(refielded[0].dropped, 150);
}

// Choosing an item scrolls it into view, as Windows' list box does: an item
// above the first shown row becomes the first, one below the last whole row
// becomes the last, one in view leaves the list where it is. Whole rows
// are the client height over the row height (GetClientRect, not the
// stand-in's own sums).
TEST_F(DialogTest, AChosenItemScrollsIntoView) {
    Install(622, Template({{kList, kChild | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL, 11, 5, 5,
                            80, 42, u""}}));
    struct Row {
        const char* what;
        vast::testing::Step step;
        int wantCur;
        // Where the top goes: -1 the chosen item is the last whole row.
        int wantTop;
    };
    const int kItems = 20, kRow = 10;
    const auto set = [](int item) {
        return act::Call([item](HWND d) { SendDlgItemMessageW(d, 11, LB_SETCURSEL, WPARAM(item), 0); });
    };
    const auto select = [](const char16_t* text) {
        return act::Call([text](HWND d) {
            SendDlgItemMessageW(d, 11, LB_SELECTSTRING, WPARAM(-1), LPARAM(text));
        });
    };
    const std::vector<Row> rows = {
        {"LB_SETCURSEL below the view", set(15), 15, -1},
        {"LB_SETCURSEL in view", set(14), 14, -2},
        {"LB_SETCURSEL above the view", set(2), 2, 2},
        {"LB_SELECTSTRING below", select(u"item 18"), 18, -1},
        {"a key: Home", act::Key(VK_HOME), 0, 0},
        {"a key: End", act::Key(VK_END), kItems - 1, -1},
        {"a key: Up, still in view", act::Key(VK_UP), kItems - 2, -2},
        {"a click on an item", act::Click(11, 3), 3, 3},
    };
    int whole = 0;
    std::vector<std::pair<LRESULT, LRESULT>> got;
    Script script = {act::Call([&](HWND d) {
        for (int i = 0; i < kItems; ++i) {
            const std::u16string t = u"item " + std::u16string(1, char16_t(u'0' + i / 10)) +
                                     std::u16string(1, char16_t(u'0' + i % 10));
            SendDlgItemMessageW(d, 11, LB_ADDSTRING, 0, LPARAM(t.c_str()));
        }
        SendDlgItemMessageW(d, 11, LB_SETITEMHEIGHT, 0, kRow);
        RECT c{};
        GetClientRect(GetDlgItem(d, 11), &c);
        whole = int(c.bottom / kRow);
    })};
    for (const Row& r : rows) {
        script.push_back(act::Focus(11));
        script.push_back(r.step);
        script.push_back(act::Call([&](HWND d) {
            got.emplace_back(SendDlgItemMessageW(d, 11, LB_GETCURSEL, 0, 0),
                             SendDlgItemMessageW(d, 11, LB_GETTOPINDEX, 0, 0));
        }));
    }
    script.push_back(act::Ok());
    ASSERT_EQ(Run(622, script), IDOK);
    ASSERT_GT(whole, 1);
    ASSERT_LT(whole, kItems / 2);
    ASSERT_EQ(got.size(), rows.size());
    LRESULT top = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const Row& r = rows[i];
        const LRESULT want = r.wantTop == -1 ? r.wantCur - whole + 1 : r.wantTop == -2 ? top : r.wantTop;
        EXPECT_EQ(got[i].first, r.wantCur);
        EXPECT_EQ(got[i].second, want);
        top = got[i].second;
    }
}

// A list box with WS_VSCROLL shows its window's vertical bar when its items
// overflow it, and the bar takes its width from the rows (the client area
// is narrower within the window by SM_CXVSCROLL than that of a box
// without a bar);
// with LBS_DISABLENOSCROLL the bar stays when they do not. The bar's page is
// the whole rows, its range the items, its position the top row.
TEST_F(DialogTest, AListShowsItsScrollBarWhenItsItemsOverflow) {
    const DWORD list = kChild | LBS_HASSTRINGS | WS_BORDER;
    Install(623, Template({{kList, list, 10, 5, 5, 80, 42, u""},
                           {kList, list | WS_VSCROLL, 11, 5, 50, 80, 42, u""},
                           {kList, list | WS_VSCROLL, 12, 90, 5, 80, 42, u""},
                           {kList, list | WS_VSCROLL | LBS_DISABLENOSCROLL, 13, 90, 50, 80, 42, u""},
                           {kList, list, 14, 175, 5, 80, 42, u""}}));
    struct Row {
        int id;
        int items;
        bool bar;
    };
    const std::vector<Row> rows = {
        {11, 20, true},  // overflowing
        {12, 2, false},  // all in view
        {13, 2, true},   // all in view, yet kept (disabled)
        {14, 20, false}, // no WS_VSCROLL
    };
    const int kRow = 10;
    // Window width less client width: the frame's, and the bar's if shown.
    const auto aside = [](HWND c) {
        RECT w{}, in{};
        GetWindowRect(c, &w);
        GetClientRect(c, &in);
        return int(w.right - w.left - in.right);
    };
    int plain = 0, plainHeight = 0;
    std::map<int, std::pair<int, SCROLLINFO>> got;
    Script script = {act::Call([&](HWND d) {
        plain = aside(GetDlgItem(d, 10));
        for (const Row& r : rows) {
            for (int i = 0; i < r.items; ++i) {
                SendDlgItemMessageW(d, r.id, LB_ADDSTRING, 0, LPARAM(u"item"));
            }
            SendDlgItemMessageW(d, r.id, LB_SETITEMHEIGHT, 0, kRow);
            SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
            GetScrollInfo(GetDlgItem(d, r.id), SB_VERT, &si);
            got[r.id] = {aside(GetDlgItem(d, r.id)), si};
            if (r.id == 11) {
                RECT c{};
                GetClientRect(GetDlgItem(d, r.id), &c);
                plainHeight = int(c.bottom);
            }
        }
    })};
    script.push_back(act::Ok());
    ASSERT_EQ(Run(623, script), IDOK);
    ASSERT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(got[r.id].first, plain + (r.bar ? GetSystemMetrics(SM_CXVSCROLL) : 0));
    }
    const SCROLLINFO& over = got[11].second;
    EXPECT_EQ(over.nMin, 0);
    EXPECT_EQ(over.nMax, 19);
    EXPECT_EQ(int(over.nPage), plainHeight / kRow);
    EXPECT_EQ(over.nPos, 0);
}

// The bar scrolls the list as a user works it: its arrows a row, its track
// a page of whole rows, its thumb to where it is dropped, the wheel three
// rows a notch; never past the first row nor beyond the row from which the
// last item shows whole (LB_SETTOPINDEX stops there too). The bar's thumb
// follows the top row.
TEST_F(DialogTest, TheScrollBarAndTheWheelScrollAList) {
    Install(624, Template({{kList, kChild | LBS_HASSTRINGS | WS_BORDER | WS_VSCROLL, 11, 5, 5, 80,
                            42, u""}}));
    const int kItems = 20, kRow = 10;
    const auto wheel = [](int delta) {
        return act::Call([delta](HWND d) {
            SendDlgItemMessageW(d, 11, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(delta))), 0);
        });
    };
    const auto setTop = [](int item) {
        return act::Call([item](HWND d) { SendDlgItemMessageW(d, 11, LB_SETTOPINDEX, WPARAM(item), 0); });
    };
    struct Row {
        const char* what;
        vast::testing::Step step;
        // The top row, `whole` being the rows in view; the last row's
        // top is kItems - whole.
        std::function<int(int whole)> top;
    };
    const std::vector<Row> rows = {
        {"the up arrow at the top", act::Scroll(11, SB_LINEUP), [](int) { return 0; }},
        {"the down arrow", act::Scroll(11, SB_LINEDOWN), [](int) { return 1; }},
        {"the track below the thumb", act::Scroll(11, SB_PAGEDOWN), [](int w) { return 1 + w; }},
        {"the track above the thumb", act::Scroll(11, SB_PAGEUP), [](int) { return 1; }},
        {"the thumb dropped", act::Scroll(11, SB_THUMBPOSITION, 7), [](int) { return 7; }},
        {"the wheel a notch back", wheel(-WHEEL_DELTA), [](int) { return 10; }},
        {"the wheel half a notch on", wheel(WHEEL_DELTA / 2), [](int) { return 10; }},
        {"the other half", wheel(WHEEL_DELTA / 2), [](int) { return 7; }},
        {"the bottom", act::Scroll(11, SB_BOTTOM), [](int w) { return kItems - w; }},
        {"the down arrow at the bottom", act::Scroll(11, SB_LINEDOWN), [](int w) { return kItems - w; }},
        {"the wheel back at the bottom", wheel(-WHEEL_DELTA), [](int w) { return kItems - w; }},
        {"the top", act::Scroll(11, SB_TOP), [](int) { return 0; }},
        {"LB_SETTOPINDEX the last item", setTop(kItems - 1), [](int w) { return kItems - w; }},
        {"LB_SETTOPINDEX the second", setTop(1), [](int) { return 1; }},
    };
    int whole = 0;
    std::vector<std::pair<LRESULT, int>> got;
    Script script = {act::Call([&](HWND d) {
        for (int i = 0; i < kItems; ++i) {
            SendDlgItemMessageW(d, 11, LB_ADDSTRING, 0, LPARAM(u"item"));
        }
        SendDlgItemMessageW(d, 11, LB_SETITEMHEIGHT, 0, kRow);
        RECT c{};
        GetClientRect(GetDlgItem(d, 11), &c);
        whole = int(c.bottom / kRow);
    })};
    for (const Row& r : rows) {
        script.push_back(r.step);
        script.push_back(act::Call([&](HWND d) {
            got.emplace_back(SendDlgItemMessageW(d, 11, LB_GETTOPINDEX, 0, 0),
                             GetScrollPos(GetDlgItem(d, 11), SB_VERT));
        }));
    }
    script.push_back(act::Ok());
    ASSERT_EQ(Run(624, script), IDOK);
    ASSERT_GT(whole, 2);
    ASSERT_LT(whole, kItems - 12);
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(got[i].first, rows[i].top(whole));
        EXPECT_EQ(got[i].second, got[i].first);
    }
}

// A list box shows no partial row: unless it has LBS_NOINTEGRALHEIGHT
// Windows takes off what is left below its last whole row whenever its
// size or its rows' height is set. Set 10-pixel rows to fill it exactly,
// to fall a pixel short of a row and to go a pixel over: the client height,
// the whole rows (the bar's page) and, for items that fill the rows
// exactly, one short and one over, the first and last rows shown after the
// bar takes the list to its bottom and to its top, by Windows' rules: the
// last row shown whole is the top plus the whole rows less one, the top
// never passes the row from which the last item shows whole, and the bar
// shows only when the items overflow.
TEST_F(DialogTest, AListShowsWholeRowsAtItsEdges) {
    const DWORD list = kChild | LBS_HASSTRINGS | WS_VSCROLL;
    Install(625, Template({{kList, list, 11, 5, 5, 80, 42, u""},
                           {kList, list | LBS_NOINTEGRALHEIGHT, 12, 90, 5, 80, 42, u""}}));
    const int kRow = 10;
    struct Box {
        int id;
        int height;     // the client height asked for
        int wantHeight; // the client height it gets
        int whole;      // the rows in view
    };
    const std::vector<Box> boxes = {
        {11, 50, 50, 5}, {11, 49, 40, 4}, {11, 51, 50, 5},
        {12, 50, 50, 5}, {12, 49, 49, 4}, {12, 51, 51, 5},
    };
    struct Seen {
        int client = 0, page = 0;
        bool bar[3] = {};
        int bottom[3] = {}, top[3] = {}; // the top row at the bottom and at the top
    };
    std::vector<Seen> seen;
    Script script = {act::Call([&](HWND d) {
        for (const Box& b : boxes) {
            HWND h = GetDlgItem(d, b.id);
            SendMessageW(h, LB_RESETCONTENT, 0, 0);
            SendMessageW(h, LB_SETITEMHEIGHT, 0, kRow);
            // The window's height for the client height asked for.
            RECT w{}, c{};
            GetWindowRect(h, &w);
            GetClientRect(h, &c);
            const int frame = int(w.bottom - w.top - c.bottom);
            SetWindowPos(h, nullptr, 0, 0, w.right - w.left, b.height + frame,
                         SWP_NOMOVE | SWP_NOZORDER);
            GetClientRect(h, &c);
            Seen one;
            one.client = int(c.bottom);
            const int whole = one.client / kRow;
            for (int k = 0; k < 3; ++k) { // the items: whole - 1, whole, whole + 1
                SendMessageW(h, LB_RESETCONTENT, 0, 0);
                for (int i = 0; i < whole - 1 + k; ++i) {
                    SendMessageW(h, LB_ADDSTRING, 0, LPARAM(u"item"));
                }
                SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
                GetScrollInfo(h, SB_VERT, &si);
                one.page = int(si.nPage);
                RECT ww{}, cc{};
                GetWindowRect(h, &ww);
                GetClientRect(h, &cc);
                one.bar[k] = ww.right - ww.left - cc.right > 0;
                SendMessageW(h, WM_VSCROLL, SB_BOTTOM, 0);
                one.bottom[k] = int(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
                SendMessageW(h, WM_VSCROLL, SB_TOP, 0);
                one.top[k] = int(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
            }
            seen.push_back(one);
        }
    })};
    script.push_back(act::Ok());
    ASSERT_EQ(Run(625, script), IDOK);
    ASSERT_EQ(seen.size(), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        SCOPED_TRACE(::testing::Message() << "list " << b.id << ", " << b.height << " pixels asked");
        EXPECT_EQ(seen[i].client, b.wantHeight);
        EXPECT_EQ(seen[i].page, b.whole);
        for (int k = 0; k < 3; ++k) {
            const int items = b.whole - 1 + k;
            SCOPED_TRACE(::testing::Message() << items << " items");
            EXPECT_EQ(seen[i].bar[k], items > b.whole);
            // At the bottom the last row shown whole is the last item.
            EXPECT_EQ(seen[i].bottom[k], std::max(0, items - b.whole));
            EXPECT_EQ(std::min(seen[i].bottom[k] + b.whole - 1, items - 1), items - 1);
            EXPECT_EQ(seen[i].top[k], 0);
        }
    }
}
