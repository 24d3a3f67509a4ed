// Property sheets: a frame dialog with its buttons and one child dialog per
// page, made when first shown, and the notification rules of
// win32/propsheet.h. The frame is a "#32770" window whose procedure is the
// sheet's own; its state lives in the sheet record the frame's property
// names, so nothing outlives the frame.
//
// Sound behaviour: page records are copied with their texts when the page
// is created, so a caller's buffers may go at once; a page array given
// with a 32-bit record size is stepped by this build's size (no array can
// hold 32-bit records here); pages a sheet never showed are released with
// the sheet all the same.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "vast/dialog_template.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/error.h"
#include "win32/gdi.h"
#include "win32/loader.h"
#include "win32/propsheet.h"
#include "win32/resource.h"

// The handle table's object behind an HPROPSHEETPAGE. The page's text pointers may point into the
// strings beside it, so a record must stay where it was made: a copied or moved one would still
// point into the old strings.
struct _PSP : vast::handles::Object {
    PROPSHEETPAGEW page{};
    std::u16string title, templateName, headerTitle, headerSubTitle;
    // Set by the first Release, so the callback hears PSPCB_RELEASE once at most even if the page
    // is destroyed by more than one path.
    bool released = false;

    void Release() {
        if (!released && (page.dwFlags & PSP_USECALLBACK) && page.pfnCallback) {
            page.pfnCallback(nullptr, PSPCB_RELEASE, &page);
        }
        released = true;
    }
};

namespace vast::platform::windows {
namespace {

// The kind is registered at the first call and kept in a static, so every lookup, insert and close
// in this file uses the same one.
handles::Kind PageKind() {
    static const handles::Kind k = handles::RegisterKind("property sheet page");
    return k;
}

// Callers treat a null result as "not a page". The shared pointer they hold keeps the record alive
// while a page callback runs, even if that callback closes the handle.
std::shared_ptr<_PSP> PageOf(HPROPSHEETPAGE h) {
    return handles::Get<_PSP>(reinterpret_cast<HANDLE>(h), PageKind());
}

// Texts given by pointer are copied; ids (MAKEINTRESOURCE) stay as they are.
LPCWSTR Keep(LPCWSTR text, std::u16string& store) {
    if (!text || reinterpret_cast<ULONG_PTR>(text) <= 0xFFFF) {
        return text;
    }
    store = text;
    return store.c_str();
}

bool PageSizeKnown(DWORD size) {
    return size == sizeof(PROPSHEETPAGEW) || size == 40 || size == 48 || size == 52 ||
           size == 56;
}

// One page of a running sheet. The window stays null until MakePage succeeds, and code that
// notifies all pages skips those without one.
struct SheetPage {
    HPROPSHEETPAGE handle = nullptr;
    HWND window = nullptr;
    bool ownHandle = false; // made from the header's PROPSHEETPAGEW array
};

// The state of one sheet, a local of PropertySheetW that the frame finds through its window
// property. It is therefore valid only while that call runs.
struct Sheet {
    HWND frame = nullptr;
    DWORD flags = 0;
    std::vector<SheetPage> pages;
    // Index into pages, or -1 until the first Show succeeds.
    int current = -1;
    // Once set, the script stops and PropertySheetW returns the result below; End sets the two
    // together.
    bool ended = false;
    INT_PTR result = 0;
    // Remembers that some Apply went through, so a later Cancel still returns 1: the settings have
    // changed although the user cancelled.
    bool applied = false;
    // Windows of the pages with unsaved changes, each held once. Apply is greyed again when the
    // last one leaves.
    std::vector<HWND> changed;
    // The last PSWIZB_ flags set, kept so that PSM_SETFINISHTEXTW can add Finish to them and
    // WizardButtons can report them.
    DWORD wizardButtons = 0;
    int restart = 0; // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM
    HWND tabs = nullptr; // the tab control (none in a wizard)
    HFONT font = nullptr; // the frame's, deleted after it
    POINT wizardPage{};   // where a wizard's pages sit
};

constexpr const char16_t* kSheetProp = u"Vast.Sheet";
// The tab control's id, as in Windows' sheets.
constexpr int kTabControlId = 0x3020;

// Null for a window that is not a sheet, and for the frame itself before the property is set and
// after it is removed.
Sheet* SheetOf(HWND frame) {
    return static_cast<Sheet*>(GetPropW(frame, kSheetProp));
}

// The send is synchronous, so the notification can live on the stack. A page whose window is gone
// answers 0, which callers read as "no objection".
LRESULT Notify(Sheet& s, HWND page, UINT code, LPARAM lp) {
    PSHNOTIFY n{{s.frame, 0, code}, lp};
    return IsWindow(page) ? SendMessageW(page, WM_NOTIFY, 0, LPARAM(&n)) : 0;
}

void EnableButton(Sheet& s, int id, bool on) {
    if (HWND b = GetDlgItem(s.frame, id)) {
        EnableWindow(b, on);
    }
}

// Makes the page at first showing: its callback's PSPCB_CREATE, then the
// dialog with WM_INITDIALOG (lParam: the sheet's copy of its record).
bool MakePage(Sheet& s, int i) {
    // Making is done once: later calls return at the window test, so Show can call this each time
    // without repeating the callback or WM_INITDIALOG.
    SheetPage& p = s.pages[size_t(i)];
    if (p.window) {
        return true;
    }
    auto rec = PageOf(p.handle);
    if (!rec) {
        return false;
    }
    PROPSHEETPAGEW& psp = rec->page;
    // A zero answer to PSPCB_CREATE forbids the page. The window stays null, so the next attempt
    // to show it asks the callback again.
    if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback &&
        !psp.pfnCallback(nullptr, PSPCB_CREATE, &psp)) {
        return false;
    }
    p.window = BuildPage(psp.hInstance, psp.pszTemplate, s.frame, psp.pfnDlgProc, LPARAM(&psp));
    if (!p.window) {
        return false;
    }
    // A page sits in the tab control's display area (a wizard's above its
    // buttons).
    POINT at = s.wizardPage;
    if (s.tabs) {
        RECT area;
        GetWindowRect(s.tabs, &area);
        // A RECT is two points, hence the count of 2. The area goes from screen to frame
        // coordinates because the page is placed as a child of the frame.
        MapWindowPoints(nullptr, s.frame, reinterpret_cast<POINT*>(&area), 2);
        // FALSE turns the control's window rectangle into its display area, the part below the
        // tabs; Layout uses TRUE for the opposite direction.
        SendMessageW(s.tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&area));
        at = {area.left, area.top};
        // A page without a title of its own shows its template's caption.
        if (!(psp.dwFlags & PSP_USETITLE)) {
            std::u16string caption(size_t(GetWindowTextLengthW(p.window)), u'\0');
            // The size passed counts the terminator, which lands on the string's own closing null,
            // so the buffer needs no extra character.
            GetWindowTextW(p.window, caption.data(), int(caption.size()) + 1);
            TCITEMW item{TCIF_TEXT, 0, 0, caption.data(), 0, 0, 0};
            SendMessageW(s.tabs, TCM_SETITEMW, WPARAM(i), LPARAM(&item));
        }
    }
    RECT r;
    GetWindowRect(p.window, &r);
    // Only the position changes: the page keeps the size its template gave it, even when Layout
    // made room for a larger one.
    SetWindowPos(p.window, nullptr, at.x, at.y, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// Shows page `to`; false when it cannot be made. The old page is hidden.
bool Show(Sheet& s, int to) {
    // The new page is made before anything is hidden, so a failure leaves the old page on show and
    // the current index as it was.
    if (to < 0 || size_t(to) >= s.pages.size() || !MakePage(s, to)) {
        return false;
    }
    if (s.current >= 0 && s.current != to) {
        ShowWindow(s.pages[size_t(s.current)].window, SW_HIDE);
    }
    // Set before PSN_SETACTIVE goes out, so a page that asks for the current page or sets the
    // wizard buttons while handling it finds itself current.
    s.current = to;
    if (s.tabs) {
        // TCM_SETCURSEL sends no TCN_SELCHANGING or TCN_SELCHANGE, so this does not come back
        // through FrameProc's WM_NOTIFY case.
        SendMessageW(s.tabs, TCM_SETCURSEL, WPARAM(to), 0);
    }
    HWND page = s.pages[size_t(to)].window;
    ShowWindow(page, SW_SHOWNORMAL);
    Notify(s, page, PSN_SETACTIVE, 0);
    return true;
}

HWND Current(const Sheet& s) {
    return s.current >= 0 ? s.pages[size_t(s.current)].window : nullptr;
}

// A change of tabs: the current page may keep the focus (non-zero answer to
// PSN_KILLACTIVE).
bool ChangeTo(Sheet& s, int to) {
    // Choosing the page already shown succeeds without any notification.
    if (to == s.current) {
        return true;
    }
    // The range is tested before PSN_KILLACTIVE, so a page is not told to give way to one that
    // does not exist. A failed lookup arrives here as -1.
    if (to < 0 || size_t(to) >= s.pages.size()) {
        return false;
    }
    if (HWND cur = Current(s); cur && Notify(s, cur, PSN_KILLACTIVE, 0)) {
        return false;
    }
    return Show(s, to);
}

// PSN_APPLY to every page made, in order; false when one refuses.
bool Apply(Sheet& s, LPARAM closing) {
    // The current page validates first through PSN_KILLACTIVE; if it refuses, no page gets
    // PSN_APPLY.
    if (HWND cur = Current(s); cur && Notify(s, cur, PSN_KILLACTIVE, 0)) {
        return false;
    }
    for (size_t i = 0; i < s.pages.size(); ++i) {
        HWND page = s.pages[i].window;
        if (!page) {
            continue;
        }
        // Nothing is rolled back. With three pages made, if page 1 answers PSNRET_INVALID, page 0
        // has already applied, page 1 is brought to the front, and page 2 is not asked.
        LRESULT r = Notify(s, page, PSN_APPLY, closing);
        if (r == PSNRET_INVALID) {
            Show(s, int(i));
            return false;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE) {
            return false;
        }
    }
    // Reached only when no page refused, so a partly done Apply neither sets the flag nor clears
    // the list of changed pages.
    s.applied = true;
    s.changed.clear();
    EnableButton(s, PSID_APPLYNOW, false);
    return true;
}

// Only records the outcome. The frame is destroyed later by PropertySheetW, so a page may cause
// this from inside a notification and still return into a living window.
void End(Sheet& s, INT_PTR result) {
    s.ended = true;
    s.result = result;
}

void Cancel(Sheet& s) {
    // A non-zero answer to PSN_QUERYCANCEL keeps the sheet open, and no page is reset.
    if (HWND cur = Current(s); cur && Notify(s, cur, PSN_QUERYCANCEL, 0)) {
        return;
    }
    for (SheetPage& p : s.pages) {
        if (p.window) {
            Notify(s, p.window, PSN_RESET, 0);
        }
    }
    End(s, s.applied ? 1 : 0);
}

int IndexByTemplate(const Sheet& s, LPCWSTR id) {
    for (size_t i = 0; i < s.pages.size(); ++i) {
        auto rec = PageOf(s.pages[i].handle);
        // Compares the pointer values, not the text, so it finds a page by its integer template
        // id.
        if (rec && rec->page.pszTemplate == id) {
            return int(i);
        }
    }
    return -1;
}

void WizardStep(Sheet& s, UINT code, int step) {
    HWND cur = Current(s);
    LRESULT r = cur ? Notify(s, cur, code, 0) : 0;
    // The page's answer picks the target: -1 stays, 0 moves by the step, and anything else is the
    // template id to go to. On page 1, Next answered with 0 goes to page 2; answered with 105 it
    // goes to the page whose template is 105, or nowhere if there is none.
    if (r == -1) {
        return;
    }
    int to = r == 0 ? s.current + step : IndexByTemplate(s, reinterpret_cast<LPCWSTR>(r));
    // Going through ChangeTo means the page is also asked PSN_KILLACTIVE after PSN_WIZNEXT or
    // PSN_WIZBACK, and that a step past either end does nothing.
    ChangeTo(s, to);
}

// The one place where buttons act. Clicks, PSM_PRESSBUTTON and WM_CLOSE all come here, so a
// scripted press takes the same course as a real one.
void Press(Sheet& s, int button) {
    switch (button) {
    case PSBTN_OK:
        if (Apply(s, 1)) {
            End(s, 1);
        }
        break;
    case PSBTN_APPLYNOW:
        // Apply has sent the current page PSN_KILLACTIVE, so it is told that it is active again
        // now that the sheet stays open.
        if (Apply(s, 0) && Current(s)) {
            Notify(s, Current(s), PSN_SETACTIVE, 0);
        }
        break;
    case PSBTN_CANCEL:
        Cancel(s);
        break;
    case PSBTN_HELP:
        if (HWND cur = Current(s)) {
            Notify(s, cur, PSN_HELP, 0);
        }
        break;
    case PSBTN_NEXT:
        WizardStep(s, PSN_WIZNEXT, 1);
        break;
    case PSBTN_BACK:
        WizardStep(s, PSN_WIZBACK, -1);
        break;
    case PSBTN_FINISH:
        // Finish asks only the current page, with a non-zero answer keeping the wizard open.
        // PSN_APPLY is not sent.
        if (HWND cur = Current(s); !cur || !Notify(s, cur, PSN_WIZFINISH, 0)) {
            End(s, 1);
        }
        break;
    default:
        break;
    }
}

void SetWizardButtons(Sheet& s, DWORD flags) {
    s.wizardButtons = flags;
    EnableButton(s, PSID_BACK, flags & PSWIZB_BACK);
    EnableButton(s, PSID_NEXT, flags & PSWIZB_NEXT);
    // Without PSH_WIZARDHASFINISH either flag swaps Next for Finish: PSWIZB_BACK |
    // PSWIZB_DISABLEDFINISH shows a greyed Finish and hides Next. With it both buttons stay, and
    // Finish is greyed only when PSWIZB_DISABLEDFINISH comes without PSWIZB_FINISH.
    bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
    if (HWND f = GetDlgItem(s.frame, PSID_FINISH)) {
        ShowWindow(f, finish || (s.flags & PSH_WIZARDHASFINISH) ? SW_SHOW : SW_HIDE);
        EnableWindow(f, (flags & PSWIZB_FINISH) || ((s.flags & PSH_WIZARDHASFINISH) &&
                                                     !(flags & PSWIZB_DISABLEDFINISH)));
    }
    if (HWND n = GetDlgItem(s.frame, PSID_NEXT)) {
        // Finish shows in place of Next.
        ShowWindow(n, finish && !(s.flags & PSH_WIZARDHASFINISH) ? SW_HIDE : SW_SHOW);
    }
}

int IndexOfWindow(const Sheet& s, HWND page) {
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (s.pages[i].window == page) {
            return int(i);
        }
    }
    return -1;
}

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    Sheet* s = SheetOf(h);
    // Messages sent while the frame is being destroyed arrive after the property is gone and get
    // the plain dialog handling, so they do not touch the sheet record.
    if (!s) {
        return DefDlgProcW(h, m, wp, lp);
    }
    switch (m) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK:
            Press(*s, PSBTN_OK);
            return 0;
        case IDCANCEL:
            Press(*s, PSBTN_CANCEL);
            return 0;
        case IDHELP:
            Press(*s, PSBTN_HELP);
            return 0;
        case PSID_APPLYNOW:
            Press(*s, PSBTN_APPLYNOW);
            return 0;
        case PSID_NEXT:
            Press(*s, PSBTN_NEXT);
            return 0;
        case PSID_BACK:
            Press(*s, PSBTN_BACK);
            return 0;
        case PSID_FINISH:
            Press(*s, PSBTN_FINISH);
            return 0;
        default:
            return 0;
        }
    case WM_NOTIFY: {
        // The user's click on a tab: the current page may refuse to go.
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        // The second test matters in a wizard, where the tabs are null and a notification with a
        // null sender would otherwise match.
        if (hdr && hdr->hwndFrom == s->tabs && s->tabs) {
            if (hdr->code == TCN_SELCHANGING) {
                HWND cur = Current(*s);
                // TRUE stops the tab control from changing tabs. This is a window procedure, so
                // the answer is returned directly and not through DWLP_MSGRESULT.
                return cur && Notify(*s, cur, PSN_KILLACTIVE, 0) ? TRUE : FALSE;
            }
            if (hdr->code == TCN_SELCHANGE) {
                int to = int(SendMessageW(s->tabs, TCM_GETCURSEL, 0, 0));
                // Show and not ChangeTo, because TCN_SELCHANGING has already asked the old page.
                // The control has moved its selection by now, so it is put back if the new page
                // cannot be made.
                if (!Show(*s, to) && s->current >= 0) {
                    SendMessageW(s->tabs, TCM_SETCURSEL, WPARAM(s->current), 0);
                }
            }
            return 0;
        }
        return DefDlgProcW(h, m, wp, lp);
    }
    case PSM_GETTABCONTROL:
        return LRESULT(s->tabs);
    case PSM_CHANGED: {
        HWND page = HWND(wp);
        // A page may report a change many times but is listed once, so a single PSM_UNCHANGED from
        // it is enough to take it off.
        if (std::find(s->changed.begin(), s->changed.end(), page) == s->changed.end()) {
            s->changed.push_back(page);
        }
        EnableButton(*s, PSID_APPLYNOW, true);
        return 0;
    }
    case PSM_UNCHANGED:
        std::erase(s->changed, HWND(wp));
        // Apply stays enabled while any other page still has changes.
        if (s->changed.empty()) {
            EnableButton(*s, PSID_APPLYNOW, false);
        }
        return 0;
    case PSM_APPLY:
        return Apply(*s, 0);
    case PSM_SETWIZBUTTONS: {
        SetWizardButtons(*s, DWORD(lp));
        // Leaves an entry in the transcript with the flags as a number, so a test can see which
        // buttons a page asked for.
        testing::TranscriptEntry e;
        e.kind = testing::TranscriptEntry::Posted;
        e.window = h;
        e.message = m;
        e.value = lp;
        e.text = "sheet: PSM_SETWIZBUTTONS " + std::to_string(lp);
        RecordEntry(std::move(e));
        return 0;
    }
    case PSM_PRESSBUTTON:
        Press(*s, int(wp));
        return 0;
    case PSM_SETCURSEL: {
        // A page handle in lParam takes precedence over the index in wParam. If no page has that
        // handle, the index stays -1.
        int to = lp ? -1 : int(wp);
        if (lp) {
            for (size_t i = 0; i < s->pages.size(); ++i) {
                if (s->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lp)) {
                    to = int(i);
                }
            }
        }
        return ChangeTo(*s, to);
    }
    case PSM_SETCURSELID:
        return ChangeTo(*s, IndexByTemplate(*s, reinterpret_cast<LPCWSTR>(lp)));
    case PSM_GETCURRENTPAGEHWND:
        return LRESULT(Current(*s));
    case PSM_SETTITLEW:
        SetWindowTextW(h, reinterpret_cast<LPCWSTR>(lp));
        return 0;
    case PSM_SETFINISHTEXTW:
        if (HWND f = GetDlgItem(h, PSID_FINISH)) {
            SetWindowTextW(f, reinterpret_cast<LPCWSTR>(lp));
            // Giving Finish a text also shows and enables it, while the other flags stay as last
            // set.
            SetWizardButtons(*s, s->wizardButtons | PSWIZB_FINISH);
        }
        return 0;
    case PSM_CANCELTOCLOSE:
        EnableButton(*s, IDCANCEL, false);
        SetDlgItemTextW(h, IDOK, u"Close");
        return 0;
    case PSM_QUERYSIBLINGS:
        for (SheetPage& p : s->pages) {
            if (p.window) {
                // The first page with a non-zero answer ends the round. Pages not yet made are
                // passed over and not created for this.
                if (LRESULT r = SendMessageW(p.window, PSM_QUERYSIBLINGS, wp, lp)) {
                    return r;
                }
            }
        }
        return 0;
    case PSM_RESTARTWINDOWS:
        // Requests are combined with OR. ID_PSREBOOTSYSTEM contains the bit of
        // ID_PSRESTARTWINDOWS, so a reboot request wins whichever came first.
        s->restart |= ID_PSRESTARTWINDOWS;
        return 0;
    case PSM_REBOOTSYSTEM:
        s->restart |= ID_PSREBOOTSYSTEM;
        return 0;
    case PSM_HWNDTOINDEX:
        return IndexOfWindow(*s, HWND(wp));
    case PSM_INDEXTOHWND:
        // An index out of range gives 0, and so does a valid index whose page has not been made.
        return int(wp) >= 0 && wp < s->pages.size() ? LRESULT(s->pages[wp].window) : 0;
    case PSM_INDEXTOPAGE:
        return int(wp) >= 0 && wp < s->pages.size() ? LRESULT(s->pages[wp].handle) : 0;
    case PSM_PAGETOINDEX:
        for (size_t i = 0; i < s->pages.size(); ++i) {
            if (s->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lp)) {
                return LRESULT(i);
            }
        }
        return -1;
    case PSM_IDTOINDEX:
        return IndexByTemplate(*s, reinterpret_cast<LPCWSTR>(lp));
    case PSM_INDEXTOID:
        if (int(wp) >= 0 && wp < s->pages.size()) {
            auto rec = PageOf(s->pages[wp].handle);
            return rec ? reinterpret_cast<LRESULT>(rec->page.pszTemplate) : 0;
        }
        return 0;
    case PSM_ISDIALOGMESSAGE:
        return IsDialogMessageW(h, reinterpret_cast<LPMSG>(lp));
    case PSM_GETRESULT:
        // -1 means the sheet is still running.
        return s->ended ? s->result : -1;
    case WM_CLOSE:
        // Closing counts as Cancel, so pages can refuse it. The message does not reach
        // DefDlgProcW, and the frame stays until PropertySheetW destroys it.
        Press(*s, PSBTN_CANCEL);
        return 0;
    default:
        return DefDlgProcW(h, m, wp, lp);
    }
}

// Buttons are made with no size or place; Layout gives them both once it knows which are visible.
HWND Button(const Sheet& s, int id, const char16_t* text, bool visible, bool enabled) {
    DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0) |
                  (enabled ? 0 : WS_DISABLED);
    HWND b = CreateWindowExW(0, WC_BUTTONW, text, style, 0, 0, 0, 0, s.frame,
                             reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
    if (b && s.font) {
        SendMessageW(b, WM_SETFONT, WPARAM(s.font), FALSE);
    }
    return b;
}

// Lays the frame out around its largest page, in dialog units of the
// frame's font: the tab control (a wizard's page) 4 units from the edges,
// the buttons (50 x 14, 4 apart) in a row below it at the right, and the
// frame sized so that its client area holds them.
void Layout(Sheet& s, SIZE page) {
    int bx = 8, by = 16;
    DialogBaseUnits(s.font, bx, by);
    // Horizontal dialog units are quarters of the base width and vertical ones eighths of the base
    // height. With base units of 8 x 16, a margin is 8 by 8 pixels and a button 100 by 28.
    auto across = [bx](int units) { return MulDiv(units, bx, 4); };
    auto down = [by](int units) { return MulDiv(units, by, 8); };
    const int marginX = across(4), marginY = down(4);
    const int buttonW = across(50), buttonH = down(14), gap = across(4);
    RECT area{marginX, marginY, marginX + page.cx, marginY + page.cy};
    if (s.tabs) {
        // TRUE grows the page's area to the window size the control needs around it. That pushes
        // the top left corner outwards, so the rectangle is then moved back to the margins.
        SendMessageW(s.tabs, TCM_ADJUSTRECT, TRUE, LPARAM(&area));
        OffsetRect(&area, marginX - area.left, marginY - area.top);
    }
    s.wizardPage = {area.left, area.top};
    // The buttons shown, left to right; the wizard's Back and Next (or
    // Finish in its place) touch.
    struct Slot {
        std::vector<int> ids;
        bool touchesNext = false;
    };
    std::vector<Slot> row;
    auto shown = [&](int id) {
        HWND b = GetDlgItem(s.frame, id);
        // Reads the style bit because the frame is still hidden here: IsWindowVisible also looks
        // at the parents and would be false for every button.
        return b && (GetWindowLongW(b, GWL_STYLE) & WS_VISIBLE);
    };
    if (s.flags & PSH_WIZARD) {
        row.push_back({{PSID_BACK}, true});
        if (s.flags & PSH_WIZARDHASFINISH) {
            row.push_back({{PSID_NEXT}});
            row.push_back({{PSID_FINISH}});
        } else {
            row.push_back({{PSID_NEXT, PSID_FINISH}});
        }
        row.push_back({{IDCANCEL}});
    } else {
        row.push_back({{IDOK}});
        row.push_back({{IDCANCEL}});
        if (shown(PSID_APPLYNOW)) {
            row.push_back({{PSID_APPLYNOW}});
        }
    }
    if (shown(IDHELP)) {
        row.push_back({{IDHELP}});
    }
    int rowWidth = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        // A gap follows each slot except the last and one that touches its neighbour. At 8 x 16,
        // Back, Next and Cancel take 100 + 0 + 100 + 8 + 100 = 308 pixels.
        rowWidth += buttonW + (i + 1 < row.size() && !row[i].touchesNext ? gap : 0);
    }
    // The wider of page and row decides. A 400 x 300 wizard page with that row of 308 gives
    // max(416, 324) = 416 across and 316 + 28 + 8 = 352 down.
    const int clientW = std::max<int>(area.right + marginX, rowWidth + 2 * marginX);
    const int rowTop = area.bottom + marginY;
    const int clientH = rowTop + buttonH + marginY;
    if (s.tabs) {
        // The tab control spans the frame when the buttons are the wider.
        SetWindowPos(s.tabs, nullptr, area.left, area.top, clientW - 2 * marginX,
                     area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Aligns the row to the right margin. In the same example it starts at 416 - 8 - 308 = 100, so
    // Next is at 200 and Cancel at 308, ending at 408.
    int x = clientW - marginX - rowWidth;
    for (size_t i = 0; i < row.size(); ++i) {
        for (int id : row[i].ids) {
            if (HWND b = GetDlgItem(s.frame, id)) {
                SetWindowPos(b, nullptr, x, rowTop, buttonW, buttonH,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        x += buttonW + (row[i].touchesNext ? 0 : gap);
    }
    // Apply hidden under PSH_NOAPPLYNOW keeps a place under the others.
    if (HWND apply = GetDlgItem(s.frame, PSID_APPLYNOW); apply && !shown(PSID_APPLYNOW)) {
        SetWindowPos(apply, nullptr, clientW - marginX - buttonW, rowTop, buttonW, buttonH,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (HWND help = GetDlgItem(s.frame, IDHELP); help && !shown(IDHELP)) {
        SetWindowPos(help, nullptr, clientW - marginX - buttonW, rowTop, buttonW, buttonH,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The adjusted rectangle has negative left and top edges for the border and caption, so the
    // window size is the difference of its edges and not right and bottom alone.
    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongW(s.frame, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongW(s.frame, GWL_EXSTYLE)));
    SetWindowPos(s.frame, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

// The largest client area the sheet's pages ask for in their templates.
SIZE LargestPage(const Sheet& s) {
    SIZE most{0, 0};
    for (const SheetPage& p : s.pages) {
        auto rec = PageOf(p.handle);
        SIZE one{};
        if (rec && TemplateClientSize(rec->page.hInstance, rec->page.pszTemplate, one)) {
            most.cx = std::max(most.cx, one.cx);
            most.cy = std::max(most.cy, one.cy);
        }
    }
    return most;
}

// The caption of a page's dialog template, which its tab shows when the
// page has no title of its own; empty when the template cannot be read.
std::u16string TemplateCaption(const PROPSHEETPAGEW& page) {
    DialogTemplate t;
    return ReadTemplate(page.hInstance, page.pszTemplate, t) ? t.title : u"";
}

std::map<int, std::vector<testing::Script>>& AllSheetScripts() {
    // Each thread has its own queues, so a script is found only by a sheet run on the thread that
    // queued it. Key 0 holds scripts for any sheet.
    static thread_local std::map<int, std::vector<testing::Script>> scripts;
    return scripts;
}

std::vector<testing::Script>& SheetScripts(int templateId) {
    // Looking up an id makes an empty queue when there is none, so the reference can be used
    // without a test.
    return AllSheetScripts()[templateId];
}

SandboxReset s_reset([] { AllSheetScripts().clear(); });

// The script of the sheet's first page template, else one queued for any.
bool TakeScript(int templateId, testing::Script& out) {
    // The sheet's own queue goes first, and scripts leave in the order they were queued. With one
    // script under 101 and one under 0, a first sheet with template 101 takes the former and a
    // second the latter.
    for (int id : {templateId, 0}) {
        auto& q = SheetScripts(id);
        if (!q.empty()) {
            out = std::move(q.front());
            q.erase(q.begin());
            return true;
        }
    }
    return false;
}

} // namespace

bool SheetChoosePage(HWND frame, int index) {
    Sheet* s = SheetOf(frame);
    if (!s) {
        return false;
    }
    // A sheet with tabs changes pages as its tab control tells it.
    if (s->tabs) {
        SendMessageW(s->tabs, kUserChoose, WPARAM(index), 0);
    } else {
        ChangeTo(*s, index);
    }
    // Read back from the sheet, because the current page may have refused or the new one may have
    // failed.
    return s->current == index;
}

HWND SheetCurrentPage(HWND frame) {
    Sheet* s = SheetOf(frame);
    return s ? Current(*s) : nullptr;
}

} // namespace vast::platform::windows

using namespace vast::platform::windows;

namespace vast::testing {

void QueueSheetScript(WORD templateId, Script script) {
    SheetScripts(templateId).push_back(std::move(script));
}

DWORD WizardButtons(HWND sheet) {
    Sheet* s = SheetOf(sheet);
    return s ? s->wizardButtons : 0;
}

} // namespace vast::testing

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW psp) {
    // Refused before anything is allocated. PSP_DLGINDIRECT would put a template in memory where
    // this code expects a template name or id.
    if (!psp || !PageSizeKnown(psp->dwSize) || (psp->dwFlags & PSP_DLGINDIRECT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto rec = std::make_shared<_PSP>();
    rec->page = *psp;
    // A record of an older, shorter size does not have the later fields, so whatever was copied
    // for them is cleared before Keep could follow it.
    if (psp->dwSize < 48) {
        rec->page.pszHeaderTitle = rec->page.pszHeaderSubTitle = nullptr;
    }
    if (psp->dwSize < 52) {
        rec->page.hActCtx = nullptr;
    }
    rec->page.pszTitle = Keep(rec->page.pszTitle, rec->title);
    rec->page.pszTemplate = Keep(rec->page.pszTemplate, rec->templateName);
    rec->page.pszHeaderTitle = Keep(rec->page.pszHeaderTitle, rec->headerTitle);
    rec->page.pszHeaderSubTitle = Keep(rec->page.pszHeaderSubTitle, rec->headerSubTitle);
    // From here the table shares ownership of the record. If this fails, the callback has not had
    // PSPCB_ADDREF and so is owed no PSPCB_RELEASE.
    HANDLE h = vast::handles::Insert(PageKind(), rec);
    if (!h) {
        return nullptr;
    }
    if ((rec->page.dwFlags & PSP_USECALLBACK) && rec->page.pfnCallback) {
        rec->page.pfnCallback(nullptr, PSPCB_ADDREF, &rec->page);
    }
    return reinterpret_cast<HPROPSHEETPAGE>(h);
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
    auto rec = PageOf(hPSPage);
    if (!rec) {
        return FALSE;
    }
    // The callback runs while the handle is still open, and the local pointer keeps the record
    // alive through both steps.
    rec->Release();
    return vast::handles::Close(reinterpret_cast<HANDLE>(hPSPage), PageKind());
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
    // The pages are given as an array or as handles in one union, so testing ppsp covers both
    // forms.
    if (!h || (h->dwSize != sizeof(PROPSHEETHEADERW) && h->dwSize != 40 && h->dwSize != 52) ||
        h->nPages == 0 || h->nPages > MAXPROPPAGES || !h->ppsp || (h->dwFlags & PSH_MODELESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Sheet s;
    s.flags = h->dwFlags;
    for (UINT i = 0; i < h->nPages; ++i) {
        SheetPage p;
        if (h->dwFlags & PSH_PROPSHEETPAGE) {
            p.handle = CreatePropertySheetPageW(&h->ppsp[i]);
            p.ownHandle = true;
        } else {
            p.handle = h->phpage[i];
        }
        if (!PageOf(p.handle)) {
            // Undoes only what this call made. Page handles supplied by the caller remain the
            // caller's when the sheet does not start.
            for (SheetPage& made : s.pages) {
                if (made.ownHandle) {
                    DestroyPropertySheetPage(made.handle);
                }
            }
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        s.pages.push_back(p);
    }
    // Remembered so that an owner already disabled by someone else is not enabled at the end.
    bool ownerWasEnabled = h->hwndParent && IsWindowEnabled(h->hwndParent);
    if (ownerWasEnabled) {
        EnableWindow(h->hwndParent, FALSE);
    }
    std::u16string caption = h->pszCaption && reinterpret_cast<ULONG_PTR>(h->pszCaption) > 0xFFFF
                                 ? std::u16string(h->pszCaption)
                                 : u"";
    HWND frame = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, u"#32770",
                                 caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                                 h->hwndParent, nullptr, h->hInstance, nullptr);
    INT_PTR result = -1;
    if (frame) {
        s.frame = frame;
        // The property goes on before the procedure is replaced, so FrameProc finds its record
        // from the first message. It holds the address of a local, so it must come off before this
        // function returns.
        SetPropW(frame, kSheetProp, &s);
        SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameProc));
        s.font = ShellFont(false);
        SendMessageW(frame, WM_SETFONT, WPARAM(s.font), FALSE);
        if (s.flags & PSH_WIZARD) {
            Button(s, PSID_BACK, u"< Back", true, false);
            Button(s, PSID_NEXT, u"Next >", true, true);
            Button(s, PSID_FINISH, u"Finish", (s.flags & PSH_WIZARDHASFINISH) != 0, true);
            Button(s, IDCANCEL, u"Cancel", true, true);
        } else {
            Button(s, IDOK, u"OK", true, true);
            Button(s, IDCANCEL, u"Cancel", true, true);
            // Apply exists under PSH_NOAPPLYNOW too, but stays hidden.
            Button(s, PSID_APPLYNOW, u"Apply", !(s.flags & PSH_NOAPPLYNOW), false);
        }
        Button(s, IDHELP, u"Help", (s.flags & PSH_HASHELP) != 0, true);
        if (!(s.flags & PSH_WIZARD)) {
            s.tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                     0, 0, 0, 0, frame, reinterpret_cast<HMENU>(kTabControlId),
                                     h->hInstance, nullptr);
            if (s.tabs) {
                SendMessageW(s.tabs, WM_SETFONT, WPARAM(s.font), FALSE);
            }
            // Tabs are inserted in page order, so a tab's index is its page's index; MakePage,
            // Show and the tab notifications rely on that.
            for (size_t i = 0; i < s.pages.size(); ++i) {
                auto rec = PageOf(s.pages[i].handle);
                std::u16string title;
                if (rec && !(rec->page.dwFlags & PSP_USETITLE)) {
                    title = TemplateCaption(rec->page);
                }
                if (rec && (rec->page.dwFlags & PSP_USETITLE)) {
                    title = rec->title;
                    auto id = reinterpret_cast<ULONG_PTR>(rec->page.pszTitle);
                    if (id && id <= 0xFFFF) {
                        WCHAR text[256];
                        int n = LoadStringW(rec->page.hInstance, UINT(id), text, 256);
                        // LoadStringW returns 0 for a missing string, which leaves the tab's title
                        // empty. Text beyond 255 characters is cut.
                        title.assign(text, size_t(std::max(n, 0)));
                    }
                }
                TCITEMW item{TCIF_TEXT, 0, 0, title.data(), 0, 0, 0};
                SendMessageW(s.tabs, TCM_INSERTITEMW, WPARAM(i), LPARAM(&item));
            }
        }
        Layout(s, LargestPage(s));
        UINT start = (s.flags & PSH_USEPSTARTPAGE) ? 0 : h->nStartPage;
        // An index past the end falls back to the first page: 5 in a sheet of three pages opens
        // page 0.
        if (start >= s.pages.size()) {
            start = 0;
        }
        for (size_t i = 0; i < s.pages.size(); ++i) {
            auto rec = PageOf(s.pages[i].handle);
            if (rec && (rec->page.dwFlags & PSP_PREMATURE)) {
                // These pages get their callback and WM_INITDIALOG before the frame is shown; Show
                // later finds the window made and only activates it.
                MakePage(s, int(i));
            }
        }
        ShowWindow(frame, SW_SHOWNORMAL);
        if ((s.flags & PSH_USECALLBACK) && h->pfnCallback) {
            h->pfnCallback(frame, PSCB_INITIALIZED, 0);
        }
        // A sheet whose first page cannot be made counts as ended with -1, so no script is taken
        // to it and no Cancel is sent.
        if (!Show(s, int(start))) {
            s.ended = true;
            s.result = -1;
        }
        ThreadState& t = Thread();
        HWND previousActive = t.active;
        t.active = frame;
        // Scripts are looked up by the first page's template id. A template given by name leaves
        // 0, the queue for any sheet.
        int tid = 0;
        if (auto rec = PageOf(s.pages[0].handle);
            rec && reinterpret_cast<ULONG_PTR>(rec->page.pszTemplate) <= 0xFFFF) {
            tid = int(reinterpret_cast<ULONG_PTR>(rec->page.pszTemplate));
        }
        vast::testing::Script script;
        bool scripted = TakeScript(tid, script);
        Sheet* sp = &s;
        if (scripted && !s.ended) {
            PlayOn(frame, tid, script, [sp] { return sp->ended; });
        }
        // The script ran out, or there was none, with the sheet still open. Nobody is left to
        // press a button, so it is cancelled, and ended even if a page refuses PSN_QUERYCANCEL;
        // otherwise the call would have no result.
        if (!s.ended && IsWindow(frame)) {
            RecordUnscripted(frame, tid, "sheet", scripted);
            Cancel(s);
            if (!s.ended) {
                End(s, s.applied ? 1 : 0);
            }
        }
        result = s.result;
        if (!scripted && vast::platform::StrictUnscripted()) {
            result = -1;
        }
        // A restart request replaces only a positive result: OK after PSM_REBOOTSYSTEM returns
        // ID_PSREBOOTSYSTEM, while a Cancel with nothing applied still returns 0.
        if (result > 0 && s.restart) {
            result = s.restart;
        }
        t.active = previousActive;
        if (IsWindow(frame)) {
            // Taken off first, so the messages of destruction no longer reach the sheet record.
            RemovePropW(frame, kSheetProp);
            DestroyWindow(frame);
        }
        if (s.font) {
            // Deleted only after the frame and its children, which were using it, are gone.
            DeleteObject(s.font);
        }
    }
    // The sheet uses up its pages, those passed in as handles included, and does so even when the
    // frame could not be created. A page the callback has already destroyed is no longer found and
    // gets no second PSPCB_RELEASE.
    for (SheetPage& p : s.pages) {
        if (auto rec = PageOf(p.handle)) {
            rec->Release();
        }
        vast::handles::Close(reinterpret_cast<HANDLE>(p.handle), PageKind());
    }
    if (ownerWasEnabled && IsWindow(h->hwndParent)) {
        EnableWindow(h->hwndParent, TRUE);
    }
    return result;
}
