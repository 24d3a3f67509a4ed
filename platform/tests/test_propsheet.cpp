// Property sheets against the notification order Windows documents: pages
// made when first shown, kill-active answers, OK applying the pages made,
// PSNRET_INVALID and the other answers that keep the sheet open, Apply
// then Cancel, the wizard's buttons, no Apply under PSH_NOAPPLYNOW, and
// nothing left open afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dialog_bytes.h"
#include "sandbox.h"
#include "vast/handles.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/compstui.h"
#include "win32/propsheet.h"

namespace {

using vast::testing::SandboxTest;
using vast::testing::Script;
namespace act = vast::testing::act;

// How each page (by template id) answers a notification: whether its
// procedure returns TRUE, and the DWLP_MSGRESULT it sets.
struct Answer {
    BOOL handled;
    LONG_PTR result;
};
std::map<std::pair<int, UINT>, Answer>& Answers() {
    static std::map<std::pair<int, UINT>, Answer> answers;
    return answers;
}

INT_PTR CALLBACK PageProc(HWND page, UINT m, WPARAM, LPARAM lp) {
    if (m == WM_INITDIALOG) {
        auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lp);
        SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
        return TRUE;
    }
    if (m != WM_NOTIFY) {
        return FALSE;
    }
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    int id = int(GetWindowLongPtrW(page, DWLP_USER));
    if (hdr->code == PSN_SETACTIVE && id >= 700 && id < 800) {
        // A wizard page sets its buttons as wizards do: by posting.
        DWORD buttons = id == 700 ? PSWIZB_NEXT : id == 701 ? PSWIZB_BACK | PSWIZB_NEXT
                                                            : PSWIZB_BACK | PSWIZB_FINISH;
        PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, buttons);
    }
    auto it = Answers().find({id, hdr->code});
    if (it == Answers().end()) {
        return FALSE;
    }
    SetWindowLongPtrW(page, DWLP_MSGRESULT, it->second.result);
    return it->second.handled;
}

class SheetTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Answers().clear();
        std::filesystem::create_directories(HostFile("c/res"));
        std::ofstream(HostFile("c/res/pages.vrb.strings")) << "1=x\n";
        for (int id : {600, 601, 602, 700, 701, 702}) {
            std::vector<BYTE> t = Template(
                {{kEdit, kChild | WS_TABSTOP, 10, 5, 5, 80, 12, u""},
                 {kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 11, 5, 20, 80, 10, u"Box"}});
            std::ofstream(HostFile("c/res/pages.vrb.5." + std::to_string(id) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
        }
        module_ = LoadLibraryExW(u"C:\\res\\pages.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_);
        SandboxTest::TearDown();
    }
    INT_PTR Run(std::vector<int> ids, DWORD flags, Script script) {
        std::vector<PROPSHEETPAGEW> pages;
        for (int id : ids) {
            PROPSHEETPAGEW p{};
            p.dwSize = sizeof p;
            p.hInstance = module_;
            p.pszTemplate = MAKEINTRESOURCEW(id);
            p.pfnDlgProc = PageProc;
            p.lParam = id;
            pages.push_back(p);
        }
        PROPSHEETHEADERW h{};
        h.dwSize = sizeof h;
        h.dwFlags = flags | PSH_PROPSHEETPAGE;
        h.pszCaption = u"Printing Preferences";
        h.nPages = UINT(pages.size());
        h.ppsp = pages.data();
        vast::testing::QueueSheetScript(WORD(ids[0]), std::move(script));
        vast::testing::ClearTranscript();
        return PropertySheetW(&h);
    }
    // The notifications and refused steps, as "600 PSN_SETACTIVE".
    static std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const auto& e : vast::testing::Transcript()) {
            if (e.kind == vast::testing::TranscriptEntry::Message && e.message == WM_NOTIFY) {
                std::string t = e.text.substr(5); // drop "page "
                out.push_back(t.substr(0, 3) + t.substr(t.find("WM_NOTIFY 0") + 11));
            } else if (e.kind == vast::testing::TranscriptEntry::Step && e.value) {
                out.push_back(e.text.substr(e.text.find("step")));
            } else if (e.kind == vast::testing::TranscriptEntry::Posted) {
                out.push_back(e.text);
            }
        }
        return out;
    }
    HMODULE module_ = nullptr;
};

TEST_F(SheetTest, KillActiveAnswers) {
    // TRUE with DWLP_MSGRESULT 1 keeps the page; FALSE with it 1 lets it go.
    Answers()[{600, PSN_KILLACTIVE}] = {TRUE, 1};
    EXPECT_EQ(Run({600, 601}, 0, {act::Page(1), act::Cancel()}), 0);
    std::vector<std::string> want = {"600 PSN_SETACTIVE", "600 PSN_KILLACTIVE", "step page 1 refused",
                                     "600 PSN_QUERYCANCEL", "600 PSN_RESET"};
    EXPECT_EQ(Lines(), want);

    Answers()[{600, PSN_KILLACTIVE}] = {FALSE, 1};
    EXPECT_EQ(Run({600, 601}, 0, {act::Page(1), act::Cancel()}), 0);
    want = {"600 PSN_SETACTIVE", "600 PSN_KILLACTIVE", "601 PSN_SETACTIVE",
            "601 PSN_QUERYCANCEL", "600 PSN_RESET", "601 PSN_RESET"};
    EXPECT_EQ(Lines(), want);
}

TEST_F(SheetTest, TabControlChangesThePages) {
    // The frame's tab control (PSM_GETTABCONTROL) holds a tab a page and
    // follows the page shown; a click on a tab changes pages as Page does.
    HWND tabs = nullptr;
    auto check = [&](int current) {
        return act::Call([&tabs, current](HWND sheet) {
            tabs = HWND(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
            ASSERT_NE(tabs, nullptr);
            EXPECT_EQ(GetDlgCtrlID(tabs), 0x3020);
            EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
            EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), current);
            // Pages without a title of their own show their template's
            // caption, also before they are first shown.
            for (int i = 0; i < 3; ++i) {
                WCHAR text[32] = {};
                TCITEMW item{TCIF_TEXT, 0, 0, text, 32, 0, 0};
                ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), LPARAM(&item)));
                EXPECT_EQ(std::u16string(text), u"Sample") << i;
            }
            // The page lies inside the tab control's display area.
            HWND page = HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
            RECT p, t;
            GetWindowRect(page, &p);
            GetWindowRect(tabs, &t);
            SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&t));
            EXPECT_EQ(p.left, t.left);
            EXPECT_EQ(p.top, t.top);
        });
    };
    EXPECT_EQ(Run({600, 601, 602}, 0,
                  {check(0), act::Page(2), check(2), act::Click(0x3020, 1), check(1),
                   act::Cancel()}),
              0);
    std::vector<std::string> want = {"600 PSN_SETACTIVE", "600 PSN_KILLACTIVE",
                                     "602 PSN_SETACTIVE", "602 PSN_KILLACTIVE",
                                     "601 PSN_SETACTIVE", "601 PSN_QUERYCANCEL",
                                     "600 PSN_RESET",     "601 PSN_RESET",
                                     "602 PSN_RESET"};
    EXPECT_EQ(Lines(), want);

    // A page that keeps the focus keeps its tab too.
    Answers()[{600, PSN_KILLACTIVE}] = {TRUE, 1};
    EXPECT_EQ(Run({600, 601, 602}, 0, {act::Click(0x3020, 2), check(0), act::Cancel()}), 0);

    // A wizard has no tabs.
    EXPECT_EQ(Run({700, 701}, PSH_WIZARD,
                  {act::Call([](HWND sheet) {
                       EXPECT_EQ(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0), 0);
                   }),
                   act::Cancel()}),
              0);
}

TEST_F(SheetTest, OkAppliesThePagesMadeAndInvalidKeepsTheSheet) {
    // Two of three pages shown: OK applies those two, with lParam 1.
    EXPECT_EQ(Run({600, 601, 602}, 0, {act::Page(1), act::Ok()}), 1);
    std::vector<std::string> want = {"600 PSN_SETACTIVE", "600 PSN_KILLACTIVE",
                                     "601 PSN_SETACTIVE", "601 PSN_KILLACTIVE",
                                     "600 PSN_APPLY 1",   "601 PSN_APPLY 1"};
    EXPECT_EQ(Lines(), want);
    // (The first sheet made the stock objects that live as long as the process.)
    size_t handles = vast::handles::OpenCount();
    size_t windows = vast::testing::OpenWindowCount();

    // A page answering PSNRET_INVALID is shown again and the sheet stays.
    Answers()[{600, PSN_APPLY}] = {TRUE, PSNRET_INVALID};
    EXPECT_EQ(Run({600, 601, 602}, 0, {act::Page(1), act::Ok(), act::Cancel()}), 0);
    want = {"600 PSN_SETACTIVE",  "600 PSN_KILLACTIVE", "601 PSN_SETACTIVE",
            "601 PSN_KILLACTIVE", "600 PSN_APPLY 1",    "600 PSN_SETACTIVE",
            "600 PSN_QUERYCANCEL", "600 PSN_RESET",     "601 PSN_RESET"};
    EXPECT_EQ(Lines(), want);
    EXPECT_EQ(vast::testing::OpenWindowCount(), windows);
    EXPECT_EQ(vast::handles::OpenCount(), handles);
}

// Answers that keep the sheet open, each in turn, with page 601 shown: the
// sheet stays, shows the page Windows names (PSNRET_INVALID: the refusing
// page; PSNRET_INVALID_NOCHANGEPAGE, a refused PSN_KILLACTIVE or
// PSN_QUERYCANCEL: the page that was shown), and no other page applies
// or is reset. Once the pages agree, Cancel closes it with nothing saved.
TEST_F(SheetTest, AnswersThatKeepTheSheetOpen) {
    auto changed = act::Call([](HWND frame) {
        HWND page = HWND(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
        SendMessageW(frame, PSM_CHANGED, WPARAM(page), 0);
    });
    auto close = act::Call([](HWND frame) { SendMessageW(frame, WM_CLOSE, 0, 0); });
    const struct {
        const char* name;
        int page; // the page that answers
        UINT code;
        LONG_PTR result;
        Script press; // how the user tries to leave
        int shown; // the page shown afterwards
    } kCases[] = {
        {"invalid on OK", 600, PSN_APPLY, PSNRET_INVALID, {act::Ok()}, 600},
        {"invalid, same page, on OK", 600, PSN_APPLY, PSNRET_INVALID_NOCHANGEPAGE, {act::Ok()}, 601},
        {"invalid on Apply", 600, PSN_APPLY, PSNRET_INVALID, {changed, act::Apply()}, 600},
        {"invalid, same page, on Apply", 600, PSN_APPLY, PSNRET_INVALID_NOCHANGEPAGE,
         {changed, act::Apply()}, 601},
        {"kill-active refused on OK", 601, PSN_KILLACTIVE, TRUE, {act::Ok()}, 601},
        {"kill-active refused on Apply", 601, PSN_KILLACTIVE, TRUE, {changed, act::Apply()}, 601},
        {"cancel refused", 601, PSN_QUERYCANCEL, TRUE, {act::Cancel()}, 601},
        {"close box refused", 601, PSN_QUERYCANCEL, TRUE, {close}, 601},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Answers().clear();
        Answers()[{c.page, c.code}] = {TRUE, c.result};
        bool checked = false;
        Script script = {act::Page(1)};
        script.insert(script.end(), c.press.begin(), c.press.end());
        script.push_back(act::Call([&](HWND frame) {
            checked = true;
            EXPECT_EQ(SendMessageW(frame, PSM_GETRESULT, 0, 0), -1); // still open
            HWND page = HWND(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(GetWindowLongPtrW(page, DWLP_USER), c.shown);
            EXPECT_TRUE(IsWindowVisible(page));
            HWND tabs = HWND(SendMessageW(frame, PSM_GETTABCONTROL, 0, 0));
            EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), c.shown - 600);
            for (const std::string& line : Lines()) {
                const bool applied = line.find("PSN_APPLY") != std::string::npos;
                EXPECT_FALSE(applied && !(c.code == PSN_APPLY && line.rfind(std::to_string(c.page), 0) == 0))
                    << line;
                EXPECT_EQ(line.find("PSN_RESET"), std::string::npos) << line;
            }
            Answers().clear(); // the pages agree from now on
        }));
        script.push_back(act::Cancel());
        EXPECT_EQ(Run({600, 601, 602}, 0, std::move(script)), 0);
        EXPECT_TRUE(checked);
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "600 PSN_RESET");
        EXPECT_EQ(lines.back(), "601 PSN_RESET");
    }
}

TEST_F(SheetTest, ApplyThenCancelAndNoApplyButton) {
    auto changed = act::Call([](HWND frame) {
        HWND page = HWND(SendMessageW(frame, PSM_GETCURRENTPAGEHWND, 0, 0));
        SendMessageW(frame, PSM_CHANGED, WPARAM(page), 0);
    });
    // Apply is disabled until a page reports a change; after it the sheet
    // answers 1 even when cancelled.
    EXPECT_EQ(Run({600, 601}, 0, {act::Apply(), changed, act::Apply(), act::Cancel()}), 1);
    std::vector<std::string> want = {"600 PSN_SETACTIVE", "step apply refused",
                                     "600 PSN_KILLACTIVE", "600 PSN_APPLY 0",
                                     "600 PSN_SETACTIVE", "600 PSN_QUERYCANCEL",
                                     "600 PSN_RESET"};
    EXPECT_EQ(Lines(), want);

    // Under PSH_NOAPPLYNOW there is no Apply button to press.
    EXPECT_EQ(Run({600}, PSH_NOAPPLYNOW, {changed, act::Apply(), act::Ok()}), 1);
    want = {"600 PSN_SETACTIVE", "step apply refused", "600 PSN_KILLACTIVE", "600 PSN_APPLY 1"};
    EXPECT_EQ(Lines(), want);
}

TEST_F(SheetTest, WizardButtons) {
    DWORD seen = 0;
    EXPECT_EQ(Run({700, 701, 702}, PSH_WIZARD,
                  {act::Back(), act::Next(), act::Next(), act::Call([&](HWND frame) {
                       seen = vast::testing::WizardButtons(frame);
                   }),
                   act::Next(), act::Back(), act::Next(), act::Finish()}),
              1);
    EXPECT_EQ(seen, DWORD(PSWIZB_BACK | PSWIZB_FINISH));
    std::vector<std::string> want = {
        "700 PSN_SETACTIVE",   "sheet: PSM_SETWIZBUTTONS 2", "step back refused",
        "700 PSN_WIZNEXT",     "700 PSN_KILLACTIVE",         "701 PSN_SETACTIVE",
        "sheet: PSM_SETWIZBUTTONS 3", "701 PSN_WIZNEXT",     "701 PSN_KILLACTIVE",
        "702 PSN_SETACTIVE",   "sheet: PSM_SETWIZBUTTONS 5", "step next refused",
        "702 PSN_WIZBACK",     "702 PSN_KILLACTIVE",         "701 PSN_SETACTIVE",
        "sheet: PSM_SETWIZBUTTONS 3", "701 PSN_WIZNEXT",     "701 PSN_KILLACTIVE",
        "702 PSN_SETACTIVE",   "sheet: PSM_SETWIZBUTTONS 5", "702 PSN_WIZFINISH"};
    EXPECT_EQ(Lines(), want) << vast::testing::TranscriptText();
}

TEST_F(SheetTest, RefusedHeadersAndPages) {
    PROPSHEETPAGEW p{};
    p.dwSize = 44; // no version has this size
    EXPECT_EQ(CreatePropertySheetPageW(&p), nullptr);
    p.dwSize = 40; // the first version's 32-bit size
    p.hInstance = module_;
    p.pszTemplate = MAKEINTRESOURCEW(600);
    p.pfnDlgProc = PageProc;
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&p);
    ASSERT_NE(page, nullptr);
    PROPSHEETHEADERW h{};
    h.dwSize = 44;
    h.nPages = 1;
    h.phpage = &page;
    EXPECT_EQ(PropertySheetW(&h), -1);
    h.dwSize = sizeof h;
    h.nPages = 0;
    EXPECT_EQ(PropertySheetW(&h), -1);
    EXPECT_TRUE(DestroyPropertySheetPage(page));
}

} // namespace

// --- compstui -------------------------------------------------------------------------------

namespace cps {

struct Seen {
    std::vector<std::string> calls;
    HANDLE pages[3] = {};
    HANDLE group = nullptr;
    PFNCOMPROPSHEET fn = nullptr;
    LRESULT result = -7;
    HANDLE resultHandle = nullptr;
    HMODULE module = nullptr;
    WORD headerFlags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE; // as the driver's
};
Seen g;

INT_PTR CALLBACK Page(HWND page, UINT m, WPARAM, LPARAM lp) {
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == PSN_APPLY) {
        // As a printer driver's page does: report CPSUI_OK for its page.
        g.fn(g.group, CPSFUNC_SET_RESULT, LPARAM(g.pages[0]), CPSUI_OK);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
    }
    return m == WM_INITDIALOG;
}

LONG CALLBACK SheetUi(PPROPSHEETUI_INFO info, LPARAM lp) {
    g.calls.push_back("reason " + std::to_string(info->Reason) + " " + std::to_string(lp));
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
        g.group = info->hComPropSheet;
        g.fn = info->pfnComPropSheet;
        for (int i = 0; i < 2; ++i) {
            PROPSHEETPAGEW p{};
            p.dwSize = 52; // the 32-bit size the driver stores
            p.hInstance = g.module;
            p.pszTemplate = MAKEINTRESOURCEW(600 + i);
            p.pfnDlgProc = Page;
            g.pages[i] = reinterpret_cast<HANDLE>(
                info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&p), 0));
            if (!g.pages[i]) {
                return -1;
            }
        }
        return 1;
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lp);
        h->Flags = g.headerFlags;
        h->pTitle = const_cast<LPWSTR>(u"Vast C500");
        h->hInst = g.module;
        return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
        auto* sr = reinterpret_cast<PSETRESULT_INFO>(lp);
        g.result = sr->Result;
        g.resultHandle = sr->hSetResult;
        info->Result = ULONG_PTR(sr->Result);
        return 1;
    }
    default:
        return 1;
    }
}

} // namespace cps

TEST_F(SheetTest, CompstuiSetResultReachesTheCaller) {
    cps::g = {};
    cps::g.module = module_;
    Run({600}, 0, {act::Cancel()}); // makes the stock objects that outlive every sheet
    size_t handles = vast::handles::OpenCount();
    HWND frame = nullptr;
    std::u16string title;
    vast::testing::QueueSheetScript(600, {act::Call([&](HWND f) {
                                              frame = f;
                                              char16_t t[64];
                                              GetWindowTextW(f, t, 64);
                                              title = t;
                                          }),
                                          act::Apply(), act::Page(1), act::Ok()});
    DWORD result = 99;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, cps::SheetUi, 0x55, &result), CPSUI_OK);
    EXPECT_EQ(result, DWORD(CPSUI_OK));
    EXPECT_EQ(cps::g.result, CPSUI_OK);
    EXPECT_EQ(cps::g.resultHandle, cps::g.pages[0]);
    EXPECT_EQ(title, u"Vast C500 Properties");
    EXPECT_FALSE(IsWindow(frame));
    // SET_RESULT once per applied page; DESTROY with 1 at the end.
    std::vector<std::string> want = {"reason 0 85", "reason 1 " , "reason 3 ", "reason 3 ",
                                     "reason 2 1"};
    ASSERT_EQ(cps::g.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(cps::g.calls[i].substr(0, want[i].size()), want[i]) << i;
    }
    // No Apply button under PSUIHDRF_NOAPPLYNOW: the Apply step was refused.
    bool refused = false;
    for (const auto& e : vast::testing::Transcript()) {
        refused |= e.text.find("step apply refused") != std::string::npos;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(vast::handles::OpenCount(), handles);
}

TEST_F(SheetTest, CompstuiRefusedPageFailsTheSheet) {
    cps::g = {};
    cps::g.module = module_;
    size_t handles = vast::handles::OpenCount();
    vast::testing::RefuseCommonSheetPage(2);
    DWORD result = 99;
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, cps::SheetUi, 1, &result), ERR_CPSUI_GETLASTERROR);
    EXPECT_EQ(result, 99u); // not written
    EXPECT_EQ(cps::g.calls.back(), "reason 2 0");
    EXPECT_EQ(vast::handles::OpenCount(), handles);
    // A stale group handle answers -1.
    EXPECT_EQ(cps::g.fn(cps::g.group, CPSFUNC_GET_PAGECOUNT, 0, 0), -1);
}
