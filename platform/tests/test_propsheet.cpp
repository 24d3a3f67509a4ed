// Property sheets against the notification order Windows documents: pages
// made when first shown, kill-active answers, OK applying the pages made,
// PSNRET_INVALID keeping the sheet, Apply then Cancel, the wizard's
// buttons, no Apply under PSH_NOAPPLYNOW, and nothing left open afterwards.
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
