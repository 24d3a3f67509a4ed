// Dialogs built from extended templates, the dialog manager's default
// handling and keyboard, and modal dialogs that play the script a test
// queued for their template (win32/dialog.h).
//
// Sound behaviour: the template is read by the checked reader
// (vast/dialog_template.h), so a damaged template fails the dialog with -1
// and nothing is read beyond its bytes; a modal dialog whose script runs out
// before it ends, or that has no script, is cancelled and written to the
// transcript as unscripted instead of waiting for a user who never comes.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "internal.h"
#include "vast/dialog_template.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/error.h"
#include "win32/font.h"
#include "win32/gdi.h"
#include "win32/resource.h"

namespace vast::platform::windows {
namespace {

// The dialog's own record, attached to the window through the class's MakeDialog. Build fills it
// in, EndDialog writes the outcome into it, and DialogBoxParamW, DialogEnded and DefDlgProcW read
// it back through StateOf, which has to be checked for null because the window may be gone.
struct DialogState : ClassState {
    // The font goes with the dialog's record, whoever destroys the window
    // (a modal loop, a sheet closing its pages, a modeless dialog's maker).
    ~DialogState() override {
        if (font) {
            DeleteObject(font);
        }
    }
    // Stays 0 for a template named by a string, see TemplateNumber.
    int templateId = 0;
    // Set by EndDialog, which leaves the window standing; whoever runs the dialog looks at this
    // flag and closes it.
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr; // made for the template's font; deleted with the dialog
    // Pixels covered by 4 horizontal and by 8 vertical dialog units, measured from the dialog's
    // font.
    int baseX = 8, baseY = 16;
    // The command Enter sends when no push button has the focus. Build replaces it with the
    // template's default push button, and DM_SETDEFID changes it later.
    int defId = IDOK;
};

// Messages to the dialog class go straight to DefDlgProcW, which calls the dialog's own procedure
// first and falls back to the default handling.
LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    return DefDlgProcW(h, m, wp, lp);
}

std::unique_ptr<ClassState> MakeDialog(Window&) {
    return std::make_unique<DialogState>();
}

const WindowClass kDialog{u"#32770", DialogClassProc, MakeDialog, true};

// Registers the class during static initialisation. It must stay below kDialog, since objects in
// one source file are initialised in the order they are defined.
struct RegisterDialog {
    RegisterDialog() { RegisterClass(&kDialog); }
} s_register;

// Scripts queued per template, for the calling thread.
std::map<int, std::deque<testing::Script>>& Scripts() {
    // Built on the first call, so it does not depend on static initialisation order. A script has
    // to be queued on the same thread that opens the dialog.
    static thread_local std::map<int, std::deque<testing::Script>> scripts;
    return scripts;
}

// Clears the queues of the thread that runs the callback; another thread's queues are out of its
// reach.
SandboxReset s_reset([] { Scripts().clear(); });

// Messages whose answer is the procedure's own rather than DWLP_MSGRESULT.
bool AnswersDirectly(UINT m) {
    // For these messages the procedure's return value carries the data itself, such as the brush
    // for a WM_CTLCOLOR message or, for WM_INITDIALOG, whether Build should set the focus. The
    // range test relies on the WM_CTLCOLOR messages having consecutive numbers.
    return m == WM_INITDIALOG || (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) ||
           m == WM_COMPAREITEM || m == WM_VKEYTOITEM || m == WM_CHARTOITEM;
}

// Computes a * b / c rounded to nearest, with halves going away from zero; c must be positive. The
// product is 64-bit so it cannot overflow. For 7, 6, 4: 42 + 2 = 44, over 4 gives 11 (from 10.5);
// for -7 the result is -11.
int MulDivRound(int a, int b, int c) {
    long long p = (long long)a * b;
    long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
    return int(q);
}

} // namespace

bool ReadTemplate(HINSTANCE inst, LPCWSTR name, DialogTemplate& t) {
    HRSRC res = FindResourceW(inst, name, RT_DIALOG);
    HGLOBAL mem = res ? LoadResource(inst, res) : nullptr;
    const auto* bytes = mem ? static_cast<const BYTE*>(LockResource(mem)) : nullptr;
    if (!bytes) {
        // An error code already set by a failing call is kept; this fills one in only when there
        // is none, so that the caller does not see a failure with ERROR_SUCCESS.
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        }
        return false;
    }
    if (ReadDialogTemplate(bytes, SizeofResource(inst, res), t) != DialogTemplateError::kNone) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Windows' rule for a dialog font's base units: the average width of the
// 52 Latin letters, rounded, and the font's height.
void DialogBaseUnits(HFONT font, int& x, int& y) {
    // Set before anything can fail, so each early return leaves usable units.
    x = 8;
    y = 16;
    if (!font) {
        return;
    }
    HDC dc = GetDC(nullptr);
    if (!dc) {
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    SIZE size{};
    static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsA(dc, &tm) && GetTextExtentPoint32W(dc, kLetters, 52, &size)) {
        // Integer form of width / 52 rounded to nearest. A total of 390 pixels gives 390 / 26 =
        // 15, then (15 + 1) / 2 = 8, from an average of 7.5.
        x = (size.cx / 26 + 1) / 2;
        y = tm.tmHeight;
    }
    // The old font goes back in before the DC is released, because callers may delete the measured
    // font right afterwards.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// Measures the given font, or a shell font made here when the handle is null. Only the one made
// here is deleted; a font passed in stays the caller's.
UINT FontHeight(HANDLE font) {
    HFONT own = font ? nullptr : ShellFont(false);
    // The answer if the font can't be measured: 16 pixels at 96 dots per inch, so 24 at 144.
    UINT height = UINT(MulDiv(16, DisplayDpi(), 96));
    HDC dc = GetDC(nullptr);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, font ? font : own);
        TEXTMETRICA tm{};
        if (GetTextMetricsA(dc, &tm) && tm.tmHeight > 0) {
            height = UINT(tm.tmHeight);
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    if (own) {
        DeleteObject(own);
    }
    return height;
}

namespace {

// Null when the template sets no font, which makes DialogBaseUnits answer 8 by 16. Otherwise the
// caller owns the font: TemplateClientSize deletes it, and Build hands it to the dialog's record.
HFONT TemplateFont(const DialogTemplate& t) {
    if (!(t.style & kDialogSetFont)) {
        return nullptr;
    }
    LOGFONTW lf{};
    // Points at the display's resolution, as a character height: a dialog
    // grows with the display's dots per inch, as its font does.
    lf.lfHeight = -MulDivRound(t.pointSize, DisplayDpi(), 72);
    lf.lfWeight = t.weight;
    lf.lfItalic = t.italic;
    lf.lfCharSet = t.charset;
    // A longer face name is cut so that the last element keeps the zero from the cleared structure
    // and the name stays terminated.
    size_t n = std::min<size_t>(t.typeface.size(), LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, t.typeface.data(), n * sizeof(char16_t));
    return CreateFontIndirectW(&lf);
}

// For a text name the result points into n, so it is good only while the template lives. An
// ordinal outside the six standard controls gives null, which Build treats as a control that could
// not be created.
const char16_t* ItemClass(const DialogName& n) {
    if (n.kind == DialogName::Text) {
        return n.text.c_str();
    }
    switch (n.ordinal) {
    case kDialogButton:
        return WC_BUTTONW;
    case kDialogEdit:
        return WC_EDITW;
    case kDialogStatic:
        return WC_STATICW;
    case kDialogListBox:
        return WC_LISTBOXW;
    case kDialogScrollBar:
        return WC_SCROLLBARW;
    case kDialogComboBox:
        return WC_COMBOBOXW;
    default:
        return nullptr;
    }
}

// Scales both edges rather than the position and the size, so controls that touch in dialog units
// also touch in pixels. With baseX 6, x 1 and cx 1, the edges are 2 and 3; scaling cx alone would
// give a width of 2 and overlap the neighbour starting at 3.
RECT Pixels(const DialogState& s, short x, short y, short cx, short cy) {
    return {MulDivRound(x, s.baseX, 4), MulDivRound(y, s.baseY, 8),
            MulDivRound(x + cx, s.baseX, 4), MulDivRound(y + cy, s.baseY, 8)};
}

// A value up to 0xFFFF is a number made by MAKEINTRESOURCE, not a pointer. String names all become
// 0, so such dialogs share script queue 0.
int TemplateNumber(LPCWSTR name) {
    auto v = reinterpret_cast<ULONG_PTR>(name);
    return v <= 0xFFFF ? int(v) : 0;
}

// Builds a dialog from its template; null with the last error set on any
// failure (the template's bytes are read only through the checked reader).
HWND Build(HINSTANCE inst, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal,
           bool child = false) {
    DialogTemplate t;
    if (!ReadTemplate(inst, name, t)) {
        return nullptr;
    }
    const char16_t* cls = u"#32770";
    if (t.windowClass.kind == DialogName::Text) {
        cls = t.windowClass.text.c_str();
    }
    HFONT font = TemplateFont(t);
    // Holds just the base units until the window has its own record. Its font member stays null,
    // so its destructor deletes nothing.
    DialogState units;
    DialogBaseUnits(font, units.baseX, units.baseY);
    // The window starts hidden so that it does not appear before its controls exist and
    // WM_INITDIALOG has run. The original flag is still in t.style and is looked at again at the
    // end.
    DWORD style = t.style & ~DWORD(WS_VISIBLE);
    DWORD exStyle = t.exStyle;
    if (style & DS_MODALFRAME) {
        exStyle |= WS_EX_DLGMODALFRAME;
    }
    if (child) {
        // A page lives inside its sheet's frame, whatever its template says.
        style = (style & ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                DS_MODALFRAME)) |
                WS_CHILD;
        exStyle &= ~DWORD(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE |
                          WS_EX_STATICEDGE);
    }
    // The template gives the client area; the frame and caption go around
    // it, and a top-level dialog stays on the screen.
    RECT r{MulDivRound(t.x, units.baseX, 4), MulDivRound(t.y, units.baseY, 8), 0, 0};
    // The size is scaled on its own, not as a far edge, which gives the same client size that
    // TemplateClientSize reports for this template.
    r.right = r.left + MulDivRound(t.cx, units.baseX, 4);
    r.bottom = r.top + MulDivRound(t.cy, units.baseY, 8);
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    if (!(style & WS_CHILD)) {
        // Adding the frame can push the corner off the screen: left -8 and top -31 move the window
        // by 8 and 31. Only the left and top edges are corrected.
        OffsetRect(&r, std::max<LONG>(0, -r.left), std::max<LONG>(0, -r.top));
    }
    HWND dlg = CreateWindowExW(exStyle, cls, t.title.c_str(), style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, parent, nullptr, inst, nullptr);
    auto* s = dlg ? StateOf<DialogState>(dlg) : nullptr;
    // A template may name a window class that keeps no DialogState. Such a window can't act as a
    // dialog here, so it is destroyed, and the font, not yet handed over, is deleted by hand.
    if (!s) {
        if (dlg) {
            DestroyWindow(dlg);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        }
        if (font) {
            DeleteObject(font);
        }
        return nullptr;
    }
    s->templateId = TemplateNumber(name);
    // From here the record owns the font, and destroying the window frees it; deleting it in a
    // later failure path would free it twice.
    s->font = font;
    s->baseX = units.baseX;
    s->baseY = units.baseY;
    WindowPtr w = Peek(dlg);
    w->helpId = t.helpId;
    // Set after creation has returned, so messages sent while the window was being created got the
    // default handling and never reached the procedure.
    w->dlgProc = proc;
    testing::TranscriptEntry opened;
    opened.kind = testing::TranscriptEntry::Opened;
    opened.window = dlg;
    opened.templateId = s->templateId;
    opened.text = "dialog " + std::to_string(s->templateId) + ": opened";
    RecordEntry(std::move(opened));
    if (font) {
        SendMessageW(dlg, WM_SETFONT, WPARAM(font), FALSE);
    }
    for (const DialogItem& item : t.items) {
        const char16_t* icls = ItemClass(item.windowClass);
        RECT ir = Pixels(*s, item.x, item.y, item.cx, item.cy);
        // A title given as an ordinal is not text, so the control starts with an empty caption.
        std::u16string title = item.title.kind == DialogName::Text ? item.title.text : u"";
        // WS_CHILD is forced whatever the item's style says. The creation data points into t,
        // which ends with this function, so a control has to copy what it wants to keep.
        HWND c = icls ? CreateWindowExW(item.exStyle, icls, title.c_str(), item.style | WS_CHILD,
                                        ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top,
                                        dlg, reinterpret_cast<HMENU>(INT_PTR(item.id)), inst,
                                        item.creationData.empty()
                                            ? nullptr
                                            : const_cast<BYTE*>(item.creationData.data()))
                        : nullptr;
        if (!c) {
            // With DS_NOFAILCREATE a control that can't be made is left out and the rest go on;
            // without it one such control fails the whole dialog.
            if (t.style & DS_NOFAILCREATE) {
                continue;
            }
            DestroyWindow(dlg); // its record frees the font
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (WindowPtr cw = Peek(c)) {
            cw->helpId = item.helpId;
            // Button types are numbers, not flags: BS_AUTOCHECKBOX also contains the
            // BS_DEFPUSHBUTTON bit, hence the masked comparison. The class is checked too because
            // the same low bits mean something else in other controls. With several default
            // buttons the last one wins.
            if (cw->style & BS_DEFPUSHBUTTON && std::u16string(icls) == WC_BUTTONW &&
                (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                s->defId = int(item.id);
            }
        }
        if (font) {
            SendMessageW(c, WM_SETFONT, WPARAM(font), FALSE);
        }
    }
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    // A nonzero answer asks for the focus to go to the first tab stop. The procedure may have
    // destroyed that control, so it is checked again before use.
    if (SendMessageW(dlg, WM_INITDIALOG, WPARAM(first), param) && first && IsWindow(first)) {
        SetFocus(first);
    }
    // A modal dialog is shown even if its template lacks WS_VISIBLE; a modeless one or a page only
    // if the template has it.
    if (IsWindow(dlg) && ((t.style & WS_VISIBLE) || modal)) {
        ShowWindow(dlg, SW_SHOWNORMAL);
    }
    // Null if the procedure destroyed the dialog during WM_INITDIALOG. One that merely called
    // EndDialog there still exists and is returned with its ended flag set.
    return IsWindow(dlg) ? dlg : nullptr;
}

// The record dies with the window, so the template number is read and the transcript entry written
// before DestroyWindow.
void Close(HWND dlg, INT_PTR result) {
    auto* s = StateOf<DialogState>(dlg);
    testing::TranscriptEntry closed;
    closed.kind = testing::TranscriptEntry::Closed;
    closed.window = dlg;
    closed.templateId = s ? s->templateId : 0;
    closed.value = result;
    closed.text = "dialog " + std::to_string(closed.templateId) + ": closed " +
                  std::to_string(result);
    RecordEntry(std::move(closed));
    DestroyWindow(dlg);
}

// Sends a button's command as its click would.
void Command(HWND dlg, int id) {
    // May be null, for instance when Escape is pressed in a dialog without a Cancel button. The
    // command is sent all the same, with a null control handle.
    HWND b = GetDlgItem(dlg, id);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(b));
}

// True for a control that is itself visible and enabled and has all the style bits in need; with
// need 0 the first two are enough.
bool Candidate(const WindowPtr& w, DWORD need) {
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && (w->style & need) == need;
}

// The dialog's controls in z-order, descending into children that are
// control parents.
void Controls(HWND parent, std::vector<HWND>& out) {
    WindowPtr p = Peek(parent);
    if (!p) {
        return;
    }
    for (HWND c : p->children) {
        WindowPtr cw = Peek(c);
        // A hidden or disabled control parent is listed itself instead of its children. Candidate
        // then rejects it, which keeps its children out of the tab order as well.
        if (cw && (cw->exStyle & WS_EX_CONTROLPARENT) && (cw->style & WS_VISIBLE) &&
            !(cw->style & WS_DISABLED)) {
            Controls(c, out);
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

// Works out the client size in pixels without creating a window. On failure size is left
// untouched.
bool TemplateClientSize(HINSTANCE inst, LPCWSTR name, SIZE& size) {
    DialogTemplate t;
    if (!ReadTemplate(inst, name, t)) {
        return false;
    }
    HFONT font = TemplateFont(t);
    int x = 8, y = 16;
    DialogBaseUnits(font, x, y);
    if (font) {
        DeleteObject(font);
    }
    size = {MulDivRound(t.cx, x, 4), MulDivRound(t.cy, y, 8)};
    return true;
}

HWND BuildPage(HINSTANCE inst, LPCWSTR name, HWND frame, DLGPROC proc, LPARAM param) {
    return Build(inst, name, frame, proc, param, false, true);
}

// A dialog without a record counts as ended, so a caller waiting on it stops; result is then not
// written, and neither is it while the dialog is still running.
bool DialogEnded(HWND dialog, INT_PTR* result) {
    auto* s = StateOf<DialogState>(dialog);
    if (s && s->ended && result) {
        *result = s->result;
    }
    return !s || s->ended;
}

int TemplateOf(HWND dialog) {
    auto* s = StateOf<DialogState>(dialog);
    return s ? s->templateId : 0;
}

} // namespace vast::platform::windows

using namespace vast::platform::windows;

namespace vast::testing {

// Scripts for one template play in the order queued, one per modal dialog. Those under 0 also
// serve a template whose own queue is empty or absent.
void QueueDialogScript(WORD templateId, Script script) {
    Scripts()[templateId].push_back(std::move(script));
}

} // namespace vast::testing

// Runs without a message loop of its own: it builds the dialog, plays one script on it, cancels it
// if it is still open, then closes it and returns the result. A dialog that can't be built gives
// -1.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    // The owner is disabled while the dialog runs, as a modal loop does.
    bool ownerWasEnabled = hWndParent && IsWindowEnabled(hWndParent);
    // An owner that was already disabled, say by an outer modal dialog, is left so and is not
    // enabled at the end.
    if (ownerWasEnabled) {
        EnableWindow(hWndParent, FALSE);
    }
    ThreadState& t = Thread();
    HWND previousActive = t.active;
    HWND dlg = Build(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, true);
    INT_PTR result = -1;
    if (dlg) {
        t.active = dlg;
        int tid = TemplateOf(dlg);
        auto& queued = Scripts();
        auto it = queued.find(tid);
        if (it == queued.end() || it->second.empty()) {
            it = queued.find(0);
        }
        // Looks the record up on each call, since the script may destroy the window and the record
        // with it; a missing record counts as ended.
        auto ended = [dlg] {
            auto* s = StateOf<DialogState>(dlg);
            return !s || s->ended;
        };
        bool scripted = it != queued.end() && !it->second.empty();
        if (scripted) {
            // Taken off the queue before it plays, so a dialog opened by the script from the same
            // queue gets the next script and not this one again.
            vast::testing::Script script = std::move(it->second.front());
            it->second.pop_front();
            PlayOn(dlg, tid, script, ended);
        }
        if (!ended() && IsWindow(dlg)) {
            // Nobody ends it: cancelled, and the transcript says so.
            RecordUnscripted(dlg, tid, "dialog", scripted);
            // The procedure first gets a normal Cancel and can end the dialog with its own result;
            // EndDialog below forces the end if it does not.
            Command(dlg, IDCANCEL);
            vast::testing::PumpMessages();
            if (!ended() && IsWindow(dlg)) {
                EndDialog(dlg, IDCANCEL);
            }
        }
        auto* s = StateOf<DialogState>(dlg);
        // If the window was destroyed without leaving a record, the dialog counts as cancelled.
        result = s ? s->result : IDCANCEL;
        // Strict mode fails a dialog that had no script at all; one whose script ran out keeps its
        // cancelled result.
        if (!scripted && vast::platform::StrictUnscripted()) {
            result = -1;
        }
        if (IsWindow(dlg)) {
            Close(dlg, result);
        }
        t.active = previousActive;
    }
    // The owner may have been destroyed while the dialog ran. This also runs when the dialog
    // failed to build, so a failure does not leave the owner disabled.
    if (ownerWasEnabled && IsWindow(hWndParent)) {
        EnableWindow(hWndParent, TRUE);
    }
    return result;
}

// Makes a modeless dialog: no script is taken from the queue, the owner stays enabled, and the
// caller destroys the window.
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    return Build(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, false);
}

// Only records the outcome; the window lives on and can still get messages until its runner closes
// it. A second call overwrites the result of the first.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    auto* s = StateOf<DialogState>(hDlg);
    if (!s) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    s->ended = true;
    s->result = nResult;
    return TRUE;
}

LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Get(hDlg);
    if (!w) {
        return 0;
    }
    if (w->dlgProc) {
        RecordMessage(hDlg, TemplateOf(hDlg), Msg, wParam, lParam);
        // Cleared for each message so an old answer does not leak into this one. A procedure
        // should set its result last, because sending the dialog another message in between clears
        // it again.
        w->msgResult = 0;
        INT_PTR r = w->dlgProc(hDlg, Msg, wParam, lParam);
        if (r) {
            return AnswersDirectly(Msg) ? LRESULT(r) : w->msgResult;
        }
        // The procedure may have destroyed the dialog; w still holds the record, and the default
        // handling must not run on a dead window.
        if (w->destroyed) {
            return 0;
        }
    }
    auto* s = StateOf<DialogState>(hDlg);
    switch (Msg) {
    case WM_INITDIALOG:
        return 0;
    case WM_CLOSE:
        // Closing becomes a Cancel command, so whether the dialog ends is up to its procedure.
        Command(hDlg, IDCANCEL);
        return 0;
    case DM_GETDEFID:
        return s ? MAKELONG(s->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (s) {
            s->defId = int(wParam);
        }
        return TRUE;
    case WM_NEXTDLGCTL: {
        // With lParam nonzero wParam is the control to focus; otherwise wParam is a direction,
        // nonzero for the previous tab stop.
        HWND next = lParam ? HWND(wParam)
                           : GetNextDlgTabItem(hDlg, GetFocus(), wParam ? TRUE : FALSE);
        if (next) {
            SetFocus(next);
        }
        return 0;
    }
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        // Tells the list box to carry out its own default action for the key.
        return -1;
    default:
        return DefWindowProcW(hDlg, Msg, wParam, lParam);
    }
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    WindowPtr w = Get(hDlg);
    if (!w) {
        return nullptr;
    }
    // Searches direct children only, and the first match wins when ids repeat.
    for (HWND c : w->children) {
        WindowPtr cw = Peek(c);
        if (cw && cw->id == nIDDlgItem) {
            return c;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    WindowPtr w = Get(hWnd);
    return w && (w->style & WS_CHILD) ? w->id : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                   LPARAM lParam) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SendMessageW(c, Msg, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? SetWindowTextW(c, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    if (lpString && cchMax > 0) {
        // Emptied first, so a missing control leaves an empty string and not whatever the buffer
        // held.
        lpString[0] = 0;
    }
    HWND c = GetDlgItem(hDlg, nIDDlgItem);
    return c ? UINT(GetWindowTextW(c, lpString, cchMax)) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    // The same bits read two ways: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
    std::string digits = bSigned ? std::to_string(int(uValue)) : std::to_string(uValue);
    std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

// Reads a decimal number with optional spaces around it and, if signed, a leading minus. Failure
// returns 0 just as a real zero does, so lpTranslated is what tells them apart. "  -12 " read as
// signed gives 0xFFFFFFF4; "12a" and "-" fail.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated) {
        *lpTranslated = FALSE;
    }
    char16_t buf[64];
    if (!GetDlgItem(hDlg, nIDDlgItem)) {
        return 0;
    }
    GetDlgItemTextW(hDlg, nIDDlgItem, buf, 64);
    std::u16string t = buf;
    size_t i = 0;
    while (i < t.size() && t[i] == u' ') {
        ++i;
    }
    bool neg = false;
    if (bSigned && i < t.size() && t[i] == u'-') {
        neg = true;
        ++i;
    }
    size_t start = i;
    unsigned long long v = 0;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        v = v * 10 + unsigned(t[i] - u'0');
        // Tested after each digit, so v is below 2^32 before the next multiplication and a long
        // run of digits can't wrap round.
        if (v > 0xFFFFFFFFull) {
            return 0;
        }
        ++i;
    }
    while (i < t.size() && t[i] == u' ') {
        ++i;
    }
    if (i == start || i != t.size() || (start != i && t[start] == u' ')) {
        return 0;
    }
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (bSigned && (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull)) {
        return 0;
    }
    if (lpTranslated) {
        *lpTranslated = TRUE;
    }
    return neg ? UINT(0u - unsigned(v)) : UINT(v);
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    if (!c) {
        return FALSE;
    }
    SendMessageW(c, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND c = GetDlgItem(hDlg, nIDButton);
    return c ? UINT(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton,
                             int nIDCheckButton) {
    if (!Get(hDlg)) {
        return FALSE;
    }
    // Both ends of the range are included and ids without a control are skipped. If nIDCheckButton
    // lies outside the range, the whole range ends up unchecked.
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
        if (HWND c = GetDlgItem(hDlg, id)) {
            SendMessageW(c, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    if (!Get(hDlg)) {
        return nullptr;
    }
    std::vector<HWND> all;
    // Keeps controls that are not tab stops too, so a search can start from the place of one that
    // can't itself be tabbed to.
    Controls(hDlg, all);
    std::vector<HWND> stops;
    for (HWND c : all) {
        if (Candidate(Peek(c), WS_TABSTOP)) {
            stops.push_back(c);
        }
    }
    if (stops.empty()) {
        return nullptr;
    }
    auto at = std::find(all.begin(), all.end(), hCtl);
    if (!hCtl || at == all.end()) {
        return bPrevious ? stops.back() : stops.front();
    }
    // The next stop after the control's place in z-order, wrapping round.
    size_t n = all.size(), k = size_t(at - all.begin());
    for (size_t step = 1; step <= n; ++step) {
        // Adding n before subtracting keeps the unsigned index from going below zero. With n 5 and
        // k 0, the first step back gives 4, the last control.
        size_t i = bPrevious ? (k + n - step) % n : (k + step) % n;
        if (Candidate(Peek(all[i]), WS_TABSTOP)) {
            return all[i];
        }
    }
    return hCtl;
}

// Moves within the group among the control's own siblings, which may sit in a nested parent and
// not directly in hDlg. If no sibling at or before it has WS_GROUP, the group starts at the first
// child.
HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    if (!Get(hDlg)) {
        return nullptr;
    }
    WindowPtr c = Peek(hCtl);
    WindowPtr p = c ? Peek(c->parent) : nullptr;
    if (!p) {
        return nullptr;
    }
    const std::vector<HWND>& sib = p->children;
    auto at = std::find(sib.begin(), sib.end(), hCtl);
    if (at == sib.end()) {
        return nullptr;
    }
    // The group: from the control with WS_GROUP at or before it to the one
    // before the next WS_GROUP.
    size_t first = size_t(at - sib.begin());
    while (first > 0) {
        WindowPtr f = Peek(sib[first]);
        if (f && (f->style & WS_GROUP)) {
            break;
        }
        --first;
    }
    size_t last = first;
    while (last + 1 < sib.size()) {
        WindowPtr n = Peek(sib[last + 1]);
        if (n && (n->style & WS_GROUP)) {
            break;
        }
        ++last;
    }
    // Positions are counted from the group's start. With WS_GROUP at 1 and 4 and the control at 3,
    // first is 1, last 3, count 3 and k 2, so the next is (2 + 1) % 3 = 0, which is sibling 1.
    size_t count = last - first + 1, k = size_t(at - sib.begin()) - first;
    for (size_t step = 1; step <= count; ++step) {
        size_t i = bPrevious ? (k + count - step) % count : (k + step) % count;
        if (Candidate(Peek(sib[first + i]), 0)) {
            return sib[first + i];
        }
    }
    return hCtl;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    auto* s = StateOf<DialogState>(hDlg);
    if (!s || !lpRect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Uses the units measured for this dialog's font. With baseX 7 a right edge of 54 is 94.5
    // pixels and becomes 95.
    lpRect->left = MulDivRound(lpRect->left, s->baseX, 4);
    lpRect->right = MulDivRound(lpRect->right, s->baseX, 4);
    lpRect->top = MulDivRound(lpRect->top, s->baseY, 8);
    lpRect->bottom = MulDivRound(lpRect->bottom, s->baseY, 8);
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits(void) {
    return MAKELONG(8, 16);
}

// TRUE means the message has been dealt with and must not be dispatched again. Messages other than
// WM_KEYDOWN, and keys while the focus is outside the dialog, are left to the caller.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!lpMsg || !Get(hDlg) || lpMsg->message != WM_KEYDOWN) {
        return FALSE;
    }
    HWND focus = GetFocus();
    if (focus && focus != hDlg && !IsChild(hDlg, focus)) {
        return FALSE;
    }
    WPARAM vk = lpMsg->wParam;
    // Asks the focused control which keys it wants for itself. A key it claims breaks out of the
    // switch and is sent to it at the end.
    LRESULT code = focus ? SendMessageW(focus, WM_GETDLGCODE, vk, LPARAM(lpMsg)) : 0;
    switch (vk) {
    case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) {
            break;
        }
        if (HWND next = GetNextDlgTabItem(hDlg, focus, GetKeyState(VK_SHIFT) < 0)) {
            SetFocus(next);
            // Tabbing into an edit control selects its text, so that typing replaces it.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
                SendMessageW(next, EM_SETSEL, 0, -1);
            }
        }
        return TRUE;
    case VK_RETURN: {
        if (code & DLGC_WANTALLKEYS) {
            break;
        }
        // A focused push button is pressed by Enter even if it is not the default one; elsewhere
        // the default id comes from the dialog.
        int id = (code & DLGC_DEFPUSHBUTTON) || (code & DLGC_UNDEFPUSHBUTTON)
                     ? GetDlgCtrlID(focus)
                     : LOWORD(SendMessageW(hDlg, DM_GETDEFID, 0, 0));
        Command(hDlg, id);
        return TRUE;
    }
    case VK_ESCAPE:
        if (code & DLGC_WANTALLKEYS) {
            break;
        }
        Command(hDlg, IDCANCEL);
        return TRUE;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        // An edit control, for example, asks for the arrows to move its caret, so they don't
        // change the focus there.
        if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS) || !focus) {
            break;
        }
        HWND next = GetNextDlgGroupItem(hDlg, focus, vk == VK_LEFT || vk == VK_UP);
        if (next && next != focus) {
            SetFocus(next);
            // Moving onto an auto radio button checks it.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
                WindowPtr n = Peek(next);
                if (n && (n->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
                    SendMessageW(next, WM_KEYDOWN, VK_SPACE, 0);
                }
            }
        }
        return TRUE;
    }
    case VK_F1: {
        HWND target = focus ? focus : hDlg;
        WindowPtr t = Peek(target);
        RECT r;
        GetWindowRect(target, &r);
        // Offers the control's id, help id and centre point. The structure is on the stack, which
        // works because SendMessageW returns only after the message is handled.
        HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, t ? t->id : 0, target, t ? t->helpId : 0,
                    POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
        SendMessageW(target, WM_HELP, 0, LPARAM(&hi));
        return TRUE;
    }
    default:
        break;
    }
    if (focus) {
        SendMessageW(focus, WM_KEYDOWN, vk, lpMsg->lParam);
        // A printable key also types its character.
        if (vk == VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
            vk == VK_BACK) {
            WPARAM ch = vk;
            // Virtual key codes for letters equal the capitals, so without Shift 'A' (65) is
            // turned into 'a' (97).
            if (vk >= 'A' && vk <= 'Z' && GetKeyState(VK_SHIFT) >= 0) {
                ch = vk - 'A' + 'a';
            }
            // The key-down may have destroyed the control, so it is checked before the character
            // goes out, and then only to a control that asked for characters.
            if (IsWindow(focus) && (code & DLGC_WANTCHARS)) {
                SendMessageW(focus, WM_CHAR, ch, lpMsg->lParam);
            }
        }
    }
    return TRUE;
}
