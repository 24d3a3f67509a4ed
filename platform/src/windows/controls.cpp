// The standard controls: buttons, statics, edits, list boxes, combo boxes,
// scroll bars and up-down controls. Each kind is one class record (its
// procedure and its state maker); state set by message is silent, and only
// what a user does (mouse, keys, the script's choose and spin) notifies the
// parent, in the order Windows documents (win32/controls.h).
#include <algorithm>
#include <cstring>
#include <optional>

#include "internal.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/error.h"
#include "win32/gdi.h"

namespace vast::platform::windows {
namespace {

WindowPtr Self(HWND h) {
    return Peek(h);
}

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
    }
    return s;
}

// A control's own focus notifications (BN_, LBN_, ...), sent only when its
// style asks for them; answers whether `m` was a focus message.
bool FocusNotify(const Window& w, UINT m, bool notify, WORD setCode, WORD killCode) {
    if (m != WM_SETFOCUS && m != WM_KILLFOCUS) {
        return false;
    }
    if (notify) {
        NotifyParent(w, m == WM_SETFOCUS ? setCode : killCode);
    }
    return true;
}

// --- Buttons ----------------------------------------------------------------------------

struct ButtonState : ClassState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    HANDLE image = nullptr;
};

DWORD ButtonType(const Window& w) {
    return w.style & BS_TYPEMASK;
}

bool IsRadio(const Window& w) {
    return ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON;
}

// Unchecks the auto radio buttons of the group of `h` but `h` itself: the
// group runs from the control with WS_GROUP at or before it to the control
// before the next one with WS_GROUP.
void ClearGroup(HWND h) {
    WindowPtr w = Peek(h);
    WindowPtr p = w ? Peek(w->parent) : nullptr;
    if (!p) {
        return;
    }
    const std::vector<HWND>& sib = p->children;
    auto at = std::find(sib.begin(), sib.end(), h);
    if (at == sib.end()) {
        return;
    }
    auto first = at;
    while (first != sib.begin()) {
        WindowPtr f = Peek(*first);
        if (f && (f->style & WS_GROUP)) {
            break;
        }
        --first;
    }
    for (auto it = first; it != sib.end(); ++it) {
        WindowPtr o = Peek(*it);
        if (!o) {
            continue;
        }
        if (it != first && (o->style & WS_GROUP)) {
            break;
        }
        if (*it != h && o->cls == w->cls && ButtonType(*o) == BS_AUTORADIOBUTTON) {
            SendMessageW(*it, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
}

void ButtonClicked(HWND h) {
    WindowPtr w = Self(h);
    auto* s = StateOf<ButtonState>(h);
    if (!w || !s) {
        return;
    }
    switch (ButtonType(*w)) {
    case BS_AUTOCHECKBOX:
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        break;
    case BS_AUTO3STATE:
        s->check = (s->check + 1) % 3;
        break;
    case BS_AUTORADIOBUTTON:
        s->check = BST_CHECKED;
        ClearGroup(h);
        break;
    default:
        break;
    }
    // The state changes before the parent hears of the click.
    NotifyParent(*w, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<ButtonState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    bool notify = (w->style & BS_NOTIFY) != 0;
    switch (m) {
    case BM_GETCHECK:
        return s->check;
    case BM_SETCHECK:
        s->check = UINT(wp) > BST_INDETERMINATE ? BST_UNCHECKED : UINT(wp);
        return 0;
    case BM_GETSTATE:
        return s->check | (s->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
        s->pushed = wp != 0;
        return 0;
    case BM_SETSTYLE:
        w->style = (w->style & ~DWORD(0xFFFF)) | DWORD(wp & 0xFFFF);
        return 0;
    case BM_SETIMAGE: {
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lp);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(s->image);
    case BM_CLICK:
        SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(h, WM_LBUTTONUP, 0, 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (ButtonType(*w) != BS_GROUPBOX) {
            SetFocus(h);
            s->pushed = true;
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->pushed) {
            s->pushed = false;
            ButtonClicked(h);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (notify || IsRadio(*w) || ButtonType(*w) == BS_OWNERDRAW) {
            NotifyParent(*w, BN_DOUBLECLICKED);
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) {
            ButtonClicked(h);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FocusNotify(*w, m, notify, BN_SETFOCUS, BN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        if (IsRadio(*w)) {
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        }
        if (ButtonType(*w) == BS_DEFPUSHBUTTON) {
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        }
        if (ButtonType(*w) == BS_PUSHBUTTON) {
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        }
        return ButtonType(*w) == BS_GROUPBOX ? DLGC_STATIC : DLGC_BUTTON;
    case WM_PAINT:
        if (ButtonType(*w) == BS_OWNERDRAW && w->parent) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            DRAWITEMSTRUCT di{ODT_BUTTON, UINT(w->id), 0, ODA_DRAWENTIRE, 0, h, ps.hdc,
                              ClientRect(*w), 0};
            di.itemState = (s->pushed ? ODS_SELECTED : 0) | (GetFocus() == h ? ODS_FOCUS : 0) |
                           ((w->style & WS_DISABLED) ? ODS_DISABLED : 0);
            SendMessageW(w->parent, WM_DRAWITEM, WPARAM(w->id), LPARAM(&di));
            EndPaint(h, &ps);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kButton{WC_BUTTONW, ButtonProc, Make<ButtonState>};

// --- Statics ---------------------------------------------------------------------------------

struct StaticState : ClassState {
    HANDLE image = nullptr;
    WPARAM imageType = 0;
};

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<StaticState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case STM_SETIMAGE:
    case STM_SETICON: {
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(m == STM_SETICON ? wp : WPARAM(lp));
        s->imageType = m == STM_SETICON ? IMAGE_ICON : wp;
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
        return wp == s->imageType ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_GETICON:
        return s->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_LBUTTONUP:
        if (w->style & SS_NOTIFY) {
            NotifyParent(*w, STN_CLICKED);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        if (w->style & SS_NOTIFY) {
            NotifyParent(*w, STN_DBLCLK);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_PAINT:
        if ((w->style & SS_TYPEMASK) == SS_OWNERDRAW && w->parent) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            DRAWITEMSTRUCT di{ODT_STATIC, UINT(w->id), 0, ODA_DRAWENTIRE, 0, h, ps.hdc,
                              ClientRect(*w), 0};
            SendMessageW(w->parent, WM_DRAWITEM, WPARAM(w->id), LPARAM(&di));
            EndPaint(h, &ps);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kStatic{WC_STATICW, StaticProc, Make<StaticState>};

// --- Edits -------------------------------------------------------------------------------------

struct EditState : ClassState {
    DWORD selStart = 0, selEnd = 0;
    DWORD limit = 32767; // typing stops there until EM_LIMITTEXT says otherwise
    bool modified = false;
    bool canUndo = false;
    std::u16string undo;
    WORD leftMargin = 0, rightMargin = 0;
    char16_t password = 0;
};

// The edit's parent hears of its focus: EN_* normally, and a combo box
// turns them into its own notifications.
void EditChanged(Window& w) {
    NotifyParent(w, EN_UPDATE);
    NotifyParent(w, EN_CHANGE);
}

void ReplaceSelection(Window& w, EditState& s, const std::u16string& with, bool undoable) {
    DWORD a = std::min<DWORD>(std::min(s.selStart, s.selEnd), DWORD(w.text.size()));
    DWORD b = std::min<DWORD>(std::max(s.selStart, s.selEnd), DWORD(w.text.size()));
    if (undoable) {
        s.undo = w.text;
        s.canUndo = true;
    }
    w.text.replace(a, b - a, with);
    s.selStart = s.selEnd = a + DWORD(with.size());
    s.modified = true;
}

// A character typed by the user: the limit, ES_NUMBER, the case styles and
// read-only apply here only.
void TypeChar(Window& w, EditState& s, char16_t c) {
    if (w.style & ES_READONLY) {
        return;
    }
    if (c == VK_BACK) {
        if (s.selStart == s.selEnd) {
            if (s.selStart == 0) {
                return;
            }
            s.selStart = std::min<DWORD>(s.selStart, DWORD(w.text.size())) - 1;
        }
        ReplaceSelection(w, s, u"", true);
        EditChanged(w);
        return;
    }
    if (c < 0x20) {
        return;
    }
    if ((w.style & ES_NUMBER) && (c < u'0' || c > u'9')) {
        return;
    }
    if (w.style & ES_UPPERCASE && c >= u'a' && c <= u'z') {
        c = char16_t(c - u'a' + u'A');
    } else if (w.style & ES_LOWERCASE && c >= u'A' && c <= u'Z') {
        c = char16_t(c - u'A' + u'a');
    }
    DWORD selected = std::max(s.selStart, s.selEnd) - std::min(s.selStart, s.selEnd);
    if (w.text.size() - std::min<size_t>(selected, w.text.size()) + 1 > s.limit) {
        NotifyParent(w, EN_MAXTEXT);
        return;
    }
    ReplaceSelection(w, s, std::u16string(1, c), true);
    EditChanged(w);
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<EditState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case WM_SETTEXT: {
        // Not limited, empties the undo buffer, and notifies like typing.
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        s->selStart = s->selEnd = 0;
        s->canUndo = false;
        s->undo.clear();
        s->modified = false;
        EditChanged(*w);
        return TRUE;
    }
    case WM_CHAR:
        TypeChar(*w, *s, char16_t(wp));
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_DELETE && !(w->style & ES_READONLY)) {
            if (s->selStart == s->selEnd && s->selEnd < w->text.size()) {
                ++s->selEnd;
            }
            if (s->selStart != s->selEnd) {
                ReplaceSelection(*w, *s, u"", true);
                EditChanged(*w);
            }
        } else if (wp == VK_HOME || wp == VK_END) {
            s->selStart = s->selEnd = wp == VK_HOME ? 0 : DWORD(w->text.size());
        }
        return 0;
    case EM_GETSEL:
        if (wp) {
            *reinterpret_cast<DWORD*>(wp) = std::min(s->selStart, s->selEnd);
        }
        if (lp) {
            *reinterpret_cast<DWORD*>(lp) = std::max(s->selStart, s->selEnd);
        }
        return MAKELONG(std::min(s->selStart, s->selEnd), std::max(s->selStart, s->selEnd));
    case EM_SETSEL: {
        auto size = DWORD(w->text.size());
        int a = int(wp), b = int(lp);
        if (a == -1) {
            s->selStart = s->selEnd = std::min(s->selEnd, size);
            return 0;
        }
        s->selStart = a < 0 ? size : std::min(DWORD(a), size);
        s->selEnd = b < 0 ? size : std::min(DWORD(b), size);
        return 0;
    }
    case EM_REPLACESEL:
        ReplaceSelection(*w, *s, lp ? reinterpret_cast<LPCWSTR>(lp) : u"", wp != 0);
        EditChanged(*w);
        return 0;
    case EM_LIMITTEXT:
        s->limit = wp ? DWORD(wp) : 0x7FFFFFFE;
        return 0;
    case EM_GETLIMITTEXT:
        return s->limit;
    case EM_GETMODIFY:
        return s->modified;
    case EM_SETMODIFY:
        s->modified = wp != 0;
        return 0;
    case EM_CANUNDO:
        return s->canUndo;
    case EM_UNDO:
    case WM_UNDO:
        if (s->canUndo) {
            std::swap(w->text, s->undo);
            s->selStart = s->selEnd = DWORD(w->text.size());
            EditChanged(*w);
            return TRUE;
        }
        return FALSE;
    case EM_EMPTYUNDOBUFFER:
        s->canUndo = false;
        s->undo.clear();
        return 0;
    case EM_SETREADONLY:
        if (wp) {
            w->style |= ES_READONLY;
        } else {
            w->style &= ~DWORD(ES_READONLY);
        }
        return TRUE;
    case EM_SETMARGINS:
        if (wp & EC_LEFTMARGIN) {
            s->leftMargin = LOWORD(lp) == EC_USEFONTINFO ? 0 : LOWORD(lp);
        }
        if (wp & EC_RIGHTMARGIN) {
            s->rightMargin = HIWORD(lp) == EC_USEFONTINFO ? 0 : HIWORD(lp);
        }
        return 0;
    case EM_GETMARGINS:
        return MAKELONG(s->leftMargin, s->rightMargin);
    case EM_SETPASSWORDCHAR:
        // A single-line edit only; the character switches ES_PASSWORD on,
        // zero switches it off.
        if (!(w->style & ES_MULTILINE)) {
            s->password = char16_t(wp);
            w->style = wp ? (w->style | ES_PASSWORD) : (w->style & ~DWORD(ES_PASSWORD));
        }
        return 0;
    case EM_GETPASSWORDCHAR:
        return s->password;
    case EM_LINELENGTH:
        return LRESULT(w->text.size());
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FocusNotify(*w, m, true, EN_SETFOCUS, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

std::unique_ptr<ClassState> MakeEdit(Window& w) {
    auto s = std::make_unique<EditState>();
    // A single-line password edit masks its text with an asterisk.
    if ((w.style & ES_PASSWORD) && !(w.style & ES_MULTILINE)) {
        s->password = u'*';
    }
    return s;
}

const WindowClass kEdit{WC_EDITW, EditProc, MakeEdit};

// --- Lists shared by list boxes and combo boxes ------------------------------------------------

struct ListState : ClassState {
    std::vector<ListItem> items;
    int cur = -1;
    int top = 0;
    // Both follow the box's font until set or measured (WM_CREATE).
    UINT itemHeight = 0;
    UINT fieldHeight = 0; // a combo box's selection field
    bool dropped = false;
    bool extendedUi = false;
    UINT droppedWidth = 0;
    int minVisible = 30;
    HWND edit = nullptr;        // a combo box's edit part
    LONG droppedHeight = 0;     // a drop-down combo box's height with its list dropped
    HWND enteredFrom = nullptr; // where the focus came from when given to the box
    bool combo = false;
    // LB_SETTABSTOPS's stops in dialog template units: empty, a stop every
    // 32 units; one value, a stop every that many; more, the stops themselves.
    std::vector<int> tabStops;
    int wheel = 0; // a list box's wheel turn short of a notch
};

bool HasStrings(const Window& w, bool combo) {
    DWORD od = combo ? (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)
                     : (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE);
    DWORD hs = combo ? CBS_HASSTRINGS : LBS_HASSTRINGS;
    return !(w.style & od) || (w.style & hs);
}

bool Sorted(const Window& w, bool combo) {
    return (w.style & (combo ? CBS_SORT : LBS_SORT)) && HasStrings(w, combo);
}

int Find(const ListState& s, int after, LPCWSTR text, bool exact) {
    if (!text) {
        return -1;
    }
    std::u16string want = Lower(text);
    int n = int(s.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((after < 0 || after >= n ? -1 : after) + k) % n;
        std::u16string have = Lower(s.items[size_t(i)].text);
        if (exact ? have == want : have.compare(0, want.size(), want) == 0) {
            return i;
        }
    }
    return -1;
}

bool VariableHeight(const Window& w, const ListState& s) {
    return w.style & (s.combo ? CBS_OWNERDRAWVARIABLE : LBS_OWNERDRAWVARIABLE);
}

void MeasureItem(Window& w, ListState& s, int item, ULONG_PTR data) {
    WindowPtr p = Peek(w.parent);
    if (!p) {
        return;
    }
    MEASUREITEMSTRUCT mi{s.combo ? UINT(ODT_COMBOBOX) : UINT(ODT_LISTBOX), UINT(w.id),
                         UINT(item), UINT(w.rect.right - w.rect.left), s.itemHeight, data};
    SendMessageW(w.parent, WM_MEASUREITEM, WPARAM(w.id), LPARAM(&mi));
    if (item == -1) {
        s.fieldHeight = mi.itemHeight;
    } else if (!VariableHeight(w, s)) {
        // A fixed list asks once, for every row.
        s.itemHeight = mi.itemHeight;
    } else if (item >= 0 && size_t(item) < s.items.size()) {
        s.items[size_t(item)].height = mi.itemHeight;
    }
}

// The font a list measures its rows with: its own, else its parent's (a
// dialog's controls are made before the dialog gives them its font).
HANDLE ListFont(const Window& w) {
    if (w.font) {
        return w.font;
    }
    WindowPtr p = Peek(w.parent);
    return p ? p->font : nullptr;
}

// Rows as tall as the font's cells; a combo box's selection field two
// pixels taller. An owner-drawn box keeps what its owner measured.
void HeightsFromFont(const Window& w, ListState& s) {
    s.itemHeight = FontHeight(ListFont(w));
    s.fieldHeight = s.itemHeight + 2;
}

// Adds or inserts an item (at -1: the end, or its sorted place); answers its
// index.
int Insert(Window& w, ListState& s, int at, LPARAM lp) {
    ListItem item;
    if (HasStrings(w, s.combo)) {
        item.text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
    } else {
        item.data = ULONG_PTR(lp);
    }
    int n = int(s.items.size());
    if (at < -1 || at > n) {
        return s.combo ? CB_ERR : LB_ERR;
    }
    if (at == -1) {
        at = n;
        if (Sorted(w, s.combo)) {
            std::u16string key = Lower(item.text);
            at = int(std::upper_bound(s.items.begin(), s.items.end(), key,
                                      [](const std::u16string& k, const ListItem& i) {
                                          return k < Lower(i.text);
                                      }) -
                     s.items.begin());
        }
    }
    s.items.insert(s.items.begin() + at, std::move(item));
    if (s.cur >= at) {
        ++s.cur;
    }
    if (VariableHeight(w, s)) {
        MeasureItem(w, s, at, s.items[size_t(at)].data);
    }
    return at;
}

// Scrolls a list box so that `item` shows whole, as Windows does when an
// item is chosen (LB_SETCURSEL, LB_SELECTSTRING, a key or a click): an item
// above the first shown row becomes the first, one below the last whole row
// becomes the last. A combo box's list is not shown while closed, so it
// keeps its top.
void ScrollIntoView(const Window& w, ListState& s, int item) {
    if (s.combo || item < 0 || size_t(item) >= s.items.size()) {
        return;
    }
    if (item < s.top) {
        s.top = item;
        return;
    }
    const LONG room = ClientRect(w).bottom;
    auto rowHeight = [&](int i) {
        return LONG(std::max<UINT>(1, VariableHeight(w, s) ? s.items[size_t(i)].height
                                                           : s.itemHeight));
    };
    // The first row from which `item` still fits; the item alone when it
    // is taller than the box.
    LONG used = rowHeight(item);
    int first = item;
    while (first > s.top && used + rowHeight(first - 1) <= room) {
        used += rowHeight(--first);
    }
    s.top = first;
}

// --- A list box's vertical scroll bar ------------------------------------------------------------
// A list box with WS_VSCROLL keeps its window's vertical bar in step with
// its rows, as Windows does: the range is the items, the page the rows that
// show whole from the top row, the position the top row. The bar shows when
// the items overflow the box and takes its width from the rows; with
// LBS_DISABLENOSCROLL it stays, disabled, when they do not.

LONG RowHeight(const Window& w, const ListState& s, int i) {
    return LONG(std::max<UINT>(1, VariableHeight(w, s) ? s.items[size_t(i)].height : s.itemHeight));
}

// The rows that show whole from `top` on (at least one).
int RowsFrom(const Window& w, const ListState& s, int top) {
    const LONG room = ClientRect(w).bottom;
    if (!VariableHeight(w, s)) {
        return std::max(1, int(room / RowHeight(w, s, 0)));
    }
    int rows = 0;
    LONG used = 0;
    for (int i = std::max(top, 0); i < int(s.items.size()); ++i) {
        used += RowHeight(w, s, i);
        if (used > room) {
            break;
        }
        ++rows;
    }
    return std::max(1, rows);
}

// The lowest top row: the one from which the last item still shows whole.
int LastTop(const Window& w, const ListState& s) {
    const int n = int(s.items.size());
    if (n == 0) {
        return 0;
    }
    const LONG room = ClientRect(w).bottom;
    LONG used = RowHeight(w, s, n - 1);
    int first = n - 1;
    while (first > 0 && used + RowHeight(w, s, first - 1) <= room) {
        used += RowHeight(w, s, --first);
    }
    return first;
}

void ScrollListTo(const Window& w, ListState& s, int top) {
    s.top = std::clamp(top, 0, LastTop(w, s));
}

void SyncListBar(Window& w, ListState& s) {
    if (s.combo) {
        return;
    }
    s.top = std::clamp(s.top, 0, LastTop(w, s));
    if (!(w.style & WS_VSCROLL)) {
        return;
    }
    const int n = int(s.items.size());
    SCROLLINFO si{sizeof si,
                  UINT(SIF_RANGE | SIF_PAGE | SIF_POS |
                       ((w.style & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0)),
                  0,
                  std::max(n - 1, 0),
                  UINT(RowsFrom(w, s, s.top)),
                  s.top,
                  0};
    SetScrollInfo(w.self, SB_VERT, &si, TRUE);
}

// WM_VSCROLL: what a click on the bar's arrows or track, or a drag of its
// thumb, does to the rows.
void ListVScroll(const Window& w, ListState& s, WPARAM wp) {
    const int page = RowsFrom(w, s, s.top);
    switch (LOWORD(wp)) {
    case SB_LINEUP:
        ScrollListTo(w, s, s.top - 1);
        break;
    case SB_LINEDOWN:
        ScrollListTo(w, s, s.top + 1);
        break;
    case SB_PAGEUP:
        ScrollListTo(w, s, s.top - page);
        break;
    case SB_PAGEDOWN:
        ScrollListTo(w, s, s.top + page);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollListTo(w, s, int(HIWORD(wp)));
        break;
    case SB_TOP:
        ScrollListTo(w, s, 0);
        break;
    case SB_BOTTOM:
        ScrollListTo(w, s, LastTop(w, s));
        break;
    default:
        break;
    }
}

// WM_MOUSEWHEEL: three rows a notch (Windows' default), never more than a
// page; part notches add up until they make a whole one.
void ListWheel(const Window& w, ListState& s, WPARAM wp) {
    s.wheel += GET_WHEEL_DELTA_WPARAM(wp);
    const int notches = s.wheel / WHEEL_DELTA;
    s.wheel -= notches * WHEEL_DELTA;
    const int rows = std::min(3, RowsFrom(w, s, s.top));
    ScrollListTo(w, s, s.top - notches * rows);
}

void SetEditFromSelection(ListState& s) {
    if (s.edit) {
        WindowPtr e = Peek(s.edit);
        if (e) {
            // Silent: the box's own edit takes the chosen text.
            e->text = s.cur >= 0 ? s.items[size_t(s.cur)].text : u"";
        }
    }
}

// The messages both lists answer alike, by their own numbers.
struct ListMessages {
    UINT add, insert, del, reset, count, getCur, setCur, getText, getTextLen, find, findExact,
        select, getData, setData, setHeight, getHeight, getTop, setTop;
};
const ListMessages kListBoxMessages{
    LB_ADDSTRING,   LB_INSERTSTRING,   LB_DELETESTRING,  LB_RESETCONTENT,  LB_GETCOUNT,
    LB_GETCURSEL,   LB_SETCURSEL,      LB_GETTEXT,       LB_GETTEXTLEN,    LB_FINDSTRING,
    LB_FINDSTRINGEXACT, LB_SELECTSTRING, LB_GETITEMDATA, LB_SETITEMDATA,   LB_SETITEMHEIGHT,
    LB_GETITEMHEIGHT, LB_GETTOPINDEX,  LB_SETTOPINDEX};
const ListMessages kComboBoxMessages{
    CB_ADDSTRING,   CB_INSERTSTRING,   CB_DELETESTRING,  CB_RESETCONTENT,  CB_GETCOUNT,
    CB_GETCURSEL,   CB_SETCURSEL,      CB_GETLBTEXT,     CB_GETLBTEXTLEN,  CB_FINDSTRING,
    CB_FINDSTRINGEXACT, CB_SELECTSTRING, CB_GETITEMDATA, CB_SETITEMDATA,   CB_SETITEMHEIGHT,
    CB_GETITEMHEIGHT, CB_GETTOPINDEX,  CB_SETTOPINDEX};

// Answers a list message; false when `m` is none of them.
bool ListMessage(Window& w, ListState& s, const ListMessages& k, UINT m, WPARAM wp, LPARAM lp,
                 LRESULT& out) {
    const LRESULT err = LB_ERR; // CB_ERR is the same value
    int n = int(s.items.size());
    int i = int(wp);
    bool valid = i >= 0 && i < n;
    if (m == k.add || m == k.insert) {
        out = Insert(w, s, m == k.add ? -1 : i, lp);
    } else if (m == k.del) {
        if (!valid) {
            out = err;
        } else {
            s.items.erase(s.items.begin() + i);
            if (s.cur == i) {
                s.cur = -1;
            } else if (s.cur > i) {
                --s.cur;
            }
            out = LRESULT(s.items.size());
        }
    } else if (m == k.reset) {
        s.items.clear();
        s.cur = -1;
        s.top = 0;
        SetEditFromSelection(s);
        out = 0;
    } else if (m == k.count) {
        out = n;
    } else if (m == k.getCur) {
        out = s.cur;
    } else if (m == k.setCur) {
        // Silent; -1 clears the selection (and answers CB_ERR / LB_ERR).
        s.cur = valid ? i : -1;
        SetEditFromSelection(s);
        ScrollIntoView(w, s, s.cur);
        out = valid ? i : err;
    } else if (m == k.getText) {
        if (!valid || !lp) {
            out = err;
        } else if (HasStrings(w, s.combo)) {
            const std::u16string& t = s.items[size_t(i)].text;
            std::memcpy(reinterpret_cast<LPWSTR>(lp), t.c_str(), (t.size() + 1) * 2);
            out = LRESULT(t.size());
        } else {
            *reinterpret_cast<ULONG_PTR*>(lp) = s.items[size_t(i)].data;
            out = sizeof(ULONG_PTR);
        }
    } else if (m == k.getTextLen) {
        out = !valid ? err
              : HasStrings(w, s.combo) ? LRESULT(s.items[size_t(i)].text.size())
                                       : LRESULT(sizeof(ULONG_PTR));
    } else if (m == k.find || m == k.findExact) {
        out = Find(s, i, reinterpret_cast<LPCWSTR>(lp), m == k.findExact);
    } else if (m == k.select) {
        int f = Find(s, i, reinterpret_cast<LPCWSTR>(lp), false);
        if (f >= 0) {
            s.cur = f;
            SetEditFromSelection(s);
            ScrollIntoView(w, s, f);
        }
        out = f;
    } else if (m == k.getData) {
        out = valid ? LRESULT(s.items[size_t(i)].data) : err;
    } else if (m == k.setData) {
        if (valid) {
            s.items[size_t(i)].data = ULONG_PTR(lp);
        }
        out = valid ? 0 : err;
    } else if (m == k.setHeight) {
        UINT hgt = UINT(LOWORD(lp));
        if (hgt == 0 || hgt > 255) {
            out = err;
        } else if (s.combo && i == -1) {
            s.fieldHeight = hgt;
            out = 0;
        } else if (VariableHeight(w, s) && valid) {
            s.items[size_t(i)].height = hgt;
            out = 0;
        } else {
            s.itemHeight = hgt;
            out = 0;
        }
    } else if (m == k.getHeight) {
        if (s.combo && i == -1) {
            out = s.fieldHeight;
        } else {
            out = VariableHeight(w, s) && valid ? s.items[size_t(i)].height : s.itemHeight;
        }
    } else if (m == k.getTop) {
        out = s.top;
    } else if (m == k.setTop) {
        // A list box goes as far as its rows allow: the item at the top,
        // or the last one at the bottom.
        if (valid) {
            s.top = i;
            if (!s.combo) {
                ScrollListTo(w, s, i);
            }
        }
        out = valid ? 0 : err;
    } else {
        return false;
    }
    return true;
}

// Owner drawing of one item (or -1: an empty list, or a combo box's
// selection field without a selection).
void DrawItem(Window& w, ListState& s, HDC dc, int item, RECT rc, UINT extraState,
              bool field = false) {
    DRAWITEMSTRUCT di{s.combo ? UINT(ODT_COMBOBOX) : UINT(ODT_LISTBOX),
                      UINT(w.id),
                      UINT(item),
                      ODA_DRAWENTIRE,
                      extraState | ((w.style & WS_DISABLED) ? ODS_DISABLED : 0),
                      w.self,
                      dc,
                      rc,
                      item >= 0 ? s.items[size_t(item)].data : 0};
    // A combo box's selection field shows its item selected only while the
    // combo box has the focus.
    const bool selected = field ? (extraState & ODS_FOCUS) != 0
                                : item == s.cur || s.items[size_t(item)].selected;
    if (item >= 0 && selected) {
        di.itemState |= ODS_SELECTED;
    }
    SendMessageW(w.parent, WM_DRAWITEM, WPARAM(w.id), LPARAM(&di));
}

bool OwnerDrawn(const Window& w, bool combo) {
    return w.style & (combo ? (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)
                            : (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
}

// --- List boxes ----------------------------------------------------------------------------------

void ListSelect(Window& w, ListState& s, int item, bool notify) {
    if (item < 0 || size_t(item) >= s.items.size() || (w.style & LBS_NOSEL)) {
        return;
    }
    if (w.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        s.items[size_t(item)].selected = !s.items[size_t(item)].selected;
    }
    s.cur = item;
    ScrollIntoView(w, s, item);
    if (notify && (w.style & LBS_NOTIFY)) {
        NotifyParent(w, LBN_SELCHANGE);
    }
}

// A key to the list box, as Windows handles it: with LBS_WANTKEYBOARDINPUT
// the parent is asked first (WM_VKEYTOITEM).
void ListKey(Window& w, ListState& s, WPARAM vk) {
    int item = s.cur;
    if ((w.style & LBS_WANTKEYBOARDINPUT) && w.parent) {
        LRESULT r = SendMessageW(w.parent, WM_VKEYTOITEM, MAKEWPARAM(vk, std::max(s.cur, 0)),
                                 LPARAM(w.self));
        if (r == -2) {
            return;
        }
        if (r >= 0) {
            item = int(r);
        }
    }
    int n = int(s.items.size());
    if (n == 0) {
        return;
    }
    int next = item;
    switch (vk) {
    case VK_DOWN:
        next = std::min(item + 1, n - 1);
        break;
    case VK_UP:
        next = std::max(item - 1, 0);
        break;
    case VK_HOME:
        next = 0;
        break;
    case VK_END:
        next = n - 1;
        break;
    default:
        return;
    }
    if (next != s.cur) {
        ListSelect(w, s, next, true);
    }
}

LRESULT ListBoxAnswer(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<ListState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    LRESULT out = 0;
    if (ListMessage(*w, *s, kListBoxMessages, m, wp, lp, out)) {
        return out;
    }
    bool notify = (w->style & LBS_NOTIFY) != 0;
    switch (m) {
    case WM_CREATE:
        HeightsFromFont(*w, *s);
        if ((w->style & LBS_OWNERDRAWFIXED) && !(w->style & LBS_OWNERDRAWVARIABLE)) {
            MeasureItem(*w, *s, 0, 0);
        }
        return 0;
    case WM_SETFONT:
        w->font = reinterpret_cast<HANDLE>(wp);
        if (!OwnerDrawn(*w, false)) {
            HeightsFromFont(*w, *s);
        }
        return 0;
    case LB_GETSEL:
        return int(wp) >= 0 && size_t(wp) < s->items.size()
                   ? LRESULT(s->items[wp].selected || int(wp) == s->cur)
                   : LB_ERR;
    case LB_SETSEL: {
        int i = int(lp);
        for (size_t k = 0; k < s->items.size(); ++k) {
            if (i == -1 || int(k) == i) {
                s->items[k].selected = wp != 0;
            }
        }
        return 0;
    }
    case LB_GETSELCOUNT:
        return std::count_if(s->items.begin(), s->items.end(),
                             [](const ListItem& i) { return i.selected; });
    case LB_SETCARETINDEX:
        s->cur = int(wp);
        ScrollIntoView(*w, *s, s->cur);
        return 0;
    case LB_GETCARETINDEX:
        return s->cur;
    case LB_SETTABSTOPS: {
        if (!(w->style & LBS_USETABSTOPS)) {
            return FALSE;
        }
        const auto* stops = reinterpret_cast<const INT*>(lp);
        if (wp > 0 && !stops) {
            return FALSE;
        }
        // Stops run forwards; a list of stops that goes back is refused.
        std::vector<int> set(stops, stops + (wp > 0 ? wp : 0));
        for (size_t i = 0; i < set.size(); ++i) {
            if (set[i] <= 0 || (i > 0 && set[i] <= set[i - 1])) {
                return FALSE;
            }
        }
        s->tabStops = std::move(set);
        return TRUE;
    }
    case kUserChoose:
        SetFocus(h);
        ListSelect(*w, *s, int(wp), true);
        return 0;
    case kUserDoubleClickItem:
        SetFocus(h);
        ListSelect(*w, *s, int(wp), true);
        if (notify) {
            NotifyParent(*w, LBN_DBLCLK);
        }
        return 0;
    case WM_KEYDOWN:
        ListKey(*w, *s, wp);
        return 0;
    case WM_VSCROLL:
        ListVScroll(*w, *s, wp);
        return 0;
    case WM_MOUSEWHEEL:
        ListWheel(*w, *s, wp);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FocusNotify(*w, m, notify, LBN_SETFOCUS, LBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        if (OwnerDrawn(*w, false) && w->parent) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            RECT c = ClientRect(*w);
            if (s->items.empty()) {
                DrawItem(*w, *s, ps.hdc, -1, {c.left, c.top, c.right, LONG(s->itemHeight)},
                         GetFocus() == h ? ODS_FOCUS : 0);
            }
            LONG y = 0;
            for (int i = s->top; i < int(s->items.size()) && y < c.bottom; ++i) {
                UINT hgt = VariableHeight(*w, *s) ? s->items[size_t(i)].height : s->itemHeight;
                DrawItem(*w, *s, ps.hdc, i, {c.left, y, c.right, y + LONG(hgt)},
                         GetFocus() == h && i == s->cur ? ODS_FOCUS : 0);
                y += LONG(hgt);
            }
            EndPaint(h, &ps);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

// A list box shows no partial row: unless it has LBS_NOINTEGRALHEIGHT (or
// rows of their own heights, LBS_OWNERDRAWVARIABLE), Windows makes its
// client area a whole number of rows tall, taking off what is left below
// the last whole one, whenever its size or its rows' height is set. A box
// less than a row tall keeps its height.
void FitToRows(Window& w, const ListState& s) {
    if ((w.style & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) || s.itemHeight == 0) {
        return;
    }
    const LONG height = ClientRect(w).bottom;
    const LONG over = height % LONG(s.itemHeight);
    if (height > LONG(s.itemHeight) && over != 0) {
        SetWindowPos(w.self, nullptr, 0, 0, w.rect.right - w.rect.left,
                     w.rect.bottom - w.rect.top - over, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Every message may change the rows, the box's size or its top row: the
// scroll bar follows after each, and the height follows the rows when the
// box or its rows change size.
LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    LRESULT out = ListBoxAnswer(h, m, wp, lp);
    WindowPtr w = Self(h);
    if (auto* s = w ? StateOf<ListState>(h) : nullptr) {
        if (m == WM_CREATE || m == WM_SIZE || m == WM_SETFONT || m == LB_SETITEMHEIGHT) {
            FitToRows(*w, *s);
        }
        SyncListBar(*w, *s);
    }
    return out;
}

const WindowClass kListBox{WC_LISTBOXW, ListBoxProc, Make<ListState>};

// --- Combo boxes -----------------------------------------------------------------------------------

DWORD ComboType(const Window& w) {
    return w.style & 3;
}

// What a user's choice from the list does, in Windows' order.
void ComboChoose(Window& w, ListState& s, int item, bool escape) {
    int before = s.cur;
    if (ComboType(w) != CBS_SIMPLE) {
        NotifyParent(w, CBN_DROPDOWN);
        s.dropped = true;
    }
    if (escape) {
        NotifyParent(w, CBN_SELENDCANCEL);
    } else {
        s.cur = item;
        SetEditFromSelection(s);
        NotifyParent(w, CBN_SELENDOK);
    }
    if (ComboType(w) != CBS_SIMPLE) {
        s.dropped = false;
        NotifyParent(w, CBN_CLOSEUP);
    }
    if (!escape && s.cur != before) {
        NotifyParent(w, CBN_SELCHANGE);
    }
}

// Where a combo box's edit sits: inside the selection field's sunken
// frame, left of the drop-down button.
RECT ComboEditRect(const Window& w, const ListState& s) {
    RECT c = ClientRect(w);
    LONG frame = 2 * GetSystemMetrics(SM_CXEDGE) - 1;
    LONG button = ComboType(w) == CBS_SIMPLE ? 0 : GetSystemMetrics(SM_CXVSCROLL) + 1;
    LONG field = std::min<LONG>(c.bottom, LONG(s.fieldHeight) + 6);
    return {frame, frame, frame + std::max<LONG>(0, c.right - 2 * frame - button),
            frame + std::max<LONG>(0, field - 2 * frame)};
}

// A drop-down combo box's window is as tall as its selection field, as
// Windows makes it: the height it was made or sized with is kept for its
// dropped list (CB_GETDROPPEDCONTROLRECT). A simple combo box keeps its
// height, its list always shown.
// `given`: the window's height was given by its maker or a move, so it is
// the list's; else only the field changed.
void FitComboToField(Window& w, ListState& s, bool given) {
    if (ComboType(w) == CBS_SIMPLE) {
        return;
    }
    const LONG field = LONG(s.fieldHeight) + 6;
    const LONG height = w.rect.bottom - w.rect.top;
    if (given && height != field) {
        s.droppedHeight = height;
    }
    w.rect.bottom = w.rect.top + field;
}

bool InsideCombo(HWND combo, HWND other) {
    return other && (other == combo || IsChild(combo, other));
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<ListState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    LRESULT out = 0;
    if (ListMessage(*w, *s, kComboBoxMessages, m, wp, lp, out)) {
        if (m == CB_SETITEMHEIGHT && int(wp) == -1) {
            FitComboToField(*w, *s, false);
        }
        return out;
    }
    switch (m) {
    case WM_CREATE:
        s->combo = true;
        HeightsFromFont(*w, *s);
        if (w->style & CBS_OWNERDRAWFIXED) {
            MeasureItem(*w, *s, -1, 0);
            MeasureItem(*w, *s, 0, 0);
        } else if (w->style & CBS_OWNERDRAWVARIABLE) {
            MeasureItem(*w, *s, -1, 0);
        }
        FitComboToField(*w, *s, true);
        if (ComboType(*w) != CBS_DROPDOWNLIST) {
            RECT e = ComboEditRect(*w, *s);
            s->edit = CreateWindowExW(
                0, WC_EDITW, u"",
                WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | (w->style & WS_DISABLED), e.left, e.top,
                e.right - e.left, e.bottom - e.top, h, reinterpret_cast<HMENU>(INT_PTR(1001)),
                w->instance, nullptr);
        }
        return 0;
    case WM_SETFONT:
        w->font = reinterpret_cast<HANDLE>(wp);
        if (!OwnerDrawn(*w, true)) {
            HeightsFromFont(*w, *s);
            FitComboToField(*w, *s, false);
        }
        if (s->edit) {
            SendMessageW(s->edit, WM_SETFONT, wp, lp);
            RECT e = ComboEditRect(*w, *s);
            MoveWindow(s->edit, e.left, e.top, e.right - e.left, e.bottom - e.top, FALSE);
        }
        return 0;
    case WM_COMMAND:
        // The edit part's notifications become the box's own.
        if (HWND(lp) == s->edit && s->edit) {
            switch (HIWORD(wp)) {
            case EN_SETFOCUS:
                // Focus given to the box itself passes on to its edit.
                if (!InsideCombo(h, Thread().focusLoser == h ? s->enteredFrom
                                                             : Thread().focusLoser)) {
                    NotifyParent(*w, CBN_SETFOCUS);
                }
                break;
            case EN_KILLFOCUS:
                if (!InsideCombo(h, GetFocus())) {
                    NotifyParent(*w, CBN_KILLFOCUS);
                }
                break;
            case EN_UPDATE:
                NotifyParent(*w, CBN_EDITUPDATE);
                break;
            case EN_CHANGE:
                NotifyParent(*w, CBN_EDITCHANGE);
                break;
            default:
                break;
            }
        }
        return 0;
    case WM_SETTEXT:
        if (s->edit) {
            return SendMessageW(s->edit, WM_SETTEXT, wp, lp);
        }
        return CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (s->edit) {
            return SendMessageW(s->edit, m, wp, lp);
        }
        std::u16string t = s->cur >= 0 ? s->items[size_t(s->cur)].text : u"";
        if (m == WM_GETTEXTLENGTH) {
            return LRESULT(t.size());
        }
        if (!lp || wp == 0) {
            return 0;
        }
        size_t n = std::min<size_t>(t.size(), wp - 1);
        std::memcpy(reinterpret_cast<LPWSTR>(lp), t.data(), n * 2);
        reinterpret_cast<LPWSTR>(lp)[n] = 0;
        return LRESULT(n);
    }
    case WM_ENABLE:
        if (s->edit) {
            EnableWindow(s->edit, BOOL(wp));
        }
        return 0;
    case CB_LIMITTEXT:
        return s->edit ? SendMessageW(s->edit, EM_LIMITTEXT, wp, 0) : CB_ERR;
    case CB_GETEDITSEL:
        return s->edit ? SendMessageW(s->edit, EM_GETSEL, wp, lp) : CB_ERR;
    case CB_SETEDITSEL:
        return s->edit ? SendMessageW(s->edit, EM_SETSEL, LOWORD(lp), SHORT(HIWORD(lp))) : CB_ERR;
    case CB_SHOWDROPDOWN:
        if (bool(wp) != s->dropped && ComboType(*w) != CBS_SIMPLE) {
            NotifyParent(*w, wp ? CBN_DROPDOWN : CBN_CLOSEUP);
            s->dropped = wp != 0;
        }
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r) {
            return CB_ERR;
        }
        GetWindowRect(h, r);
        if (ComboType(*w) != CBS_SIMPLE) {
            r->bottom = r->top + std::max(s->droppedHeight, r->bottom - r->top);
        }
        return TRUE;
    }
    case WM_SIZE:
        // A size given to the box is its dropped list's.
        FitComboToField(*w, *s, true);
        if (s->edit) {
            RECT e = ComboEditRect(*w, *s);
            MoveWindow(s->edit, e.left, e.top, e.right - e.left, e.bottom - e.top, FALSE);
        }
        return 0;
    case CB_SETEXTENDEDUI:
        s->extendedUi = wp != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return s->extendedUi;
    case CB_SETDROPPEDWIDTH:
        s->droppedWidth = UINT(wp);
        return LRESULT(wp);
    case CB_GETDROPPEDWIDTH:
        return LRESULT(std::max<UINT>(s->droppedWidth, UINT(w->rect.right - w->rect.left)));
    case CB_SETMINVISIBLE:
        if (int(wp) <= 0) {
            return FALSE;
        }
        s->minVisible = int(wp);
        return TRUE;
    case CB_GETMINVISIBLE:
        return s->minVisible;
    case kUserChoose:
        SetFocus(h);
        ComboChoose(*w, *s, int(wp), lp != 0);
        return 0;
    case kUserDoubleClickItem:
        SetFocus(h);
        ComboChoose(*w, *s, int(wp), false);
        if (ComboType(*w) == CBS_SIMPLE) {
            NotifyParent(*w, CBN_DBLCLK);
        }
        return 0;
    case WM_KEYDOWN: {
        // Arrows on a closed box choose at once.
        int n = int(s->items.size());
        int next = wp == VK_DOWN ? std::min(s->cur + 1, n - 1)
                   : wp == VK_UP ? std::max(s->cur - 1, 0)
                                 : s->cur;
        if ((wp == VK_DOWN || wp == VK_UP) && n > 0) {
            NotifyParent(*w, CBN_SELENDOK);
            if (next != s->cur) {
                s->cur = next;
                SetEditFromSelection(*s);
                NotifyParent(*w, CBN_SELCHANGE);
            }
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_SETFOCUS:
        if (s->edit) {
            s->enteredFrom = HWND(wp);
            SetFocus(s->edit);
        } else {
            NotifyParent(*w, CBN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        if (!InsideCombo(h, GetFocus())) {
            if (s->dropped) {
                s->dropped = false;
                NotifyParent(*w, CBN_CLOSEUP);
            }
            NotifyParent(*w, CBN_KILLFOCUS);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        if (OwnerDrawn(*w, true) && w->parent) {
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            // The field's item lies inside its sunken frame, left of the
            // drop-down button (the look the combo box paints first).
            PaintLook(h, ps.hdc);
            RECT c = ClientRect(*w);
            const LONG button = (w->style & 3) == CBS_SIMPLE ? 0 : 2 + 16 + 1;
            const RECT item{c.left + 3, c.top + 3, std::max(c.left + 3, c.right - button),
                            c.top + 3 + LONG(s->fieldHeight)};
            DrawItem(*w, *s, ps.hdc, s->cur, item,
                     ODS_COMBOBOXEDIT | (GetFocus() == h ? ODS_FOCUS : 0), true);
            EndPaint(h, &ps);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kComboBox{WC_COMBOBOXW, ComboBoxProc, Make<ListState>};

// --- Scroll bars -------------------------------------------------------------------------------------

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    if (!w) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case SBM_SETPOS:
        return SetScrollPos(h, SB_CTL, int(wp), BOOL(lp));
    case SBM_GETPOS:
        return GetScrollPos(h, SB_CTL);
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        SetScrollRange(h, SB_CTL, int(wp), int(lp), m == SBM_SETRANGEREDRAW);
        return GetScrollPos(h, SB_CTL);
    case SBM_GETRANGE:
        return GetScrollRange(h, SB_CTL, reinterpret_cast<LPINT>(wp), reinterpret_cast<LPINT>(lp));
    case SBM_SETSCROLLINFO:
        return SetScrollInfo(h, SB_CTL, reinterpret_cast<LPCSCROLLINFO>(lp), BOOL(wp));
    case SBM_GETSCROLLINFO:
        return GetScrollInfo(h, SB_CTL, reinterpret_cast<LPSCROLLINFO>(lp));
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kScrollBar{WC_SCROLLBARW, ScrollBarProc};

// --- Up-down controls ----------------------------------------------------------------------------------

struct UpDownState : ClassState {
    int lower = 100, upper = 0; // Windows' default range runs downwards
    int pos = 0;
    HWND buddy = nullptr;
    int base = 10;
};

void SetBuddyText(const Window& w, const UpDownState& s) {
    if (!(w.style & UDS_SETBUDDYINT) || !s.buddy) {
        return;
    }
    std::u16string t;
    int v = s.pos;
    bool neg = v < 0;
    unsigned u = neg ? 0u - unsigned(v) : unsigned(v);
    do {
        unsigned d = u % unsigned(s.base);
        t.insert(t.begin(), char16_t(d < 10 ? u'0' + d : u'A' + d - 10));
        u /= unsigned(s.base);
    } while (u);
    if (neg) {
        t.insert(t.begin(), u'-');
    }
    SetWindowTextW(s.buddy, t.c_str());
}

void Spin(Window& w, UpDownState& s, int steps) {
    int dir = s.upper >= s.lower ? 1 : -1; // "up" moves towards `upper`
    int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
    UINT scroll = (w.style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
    for (int k = 0; k < std::abs(steps); ++k) {
        int delta = (steps > 0 ? 1 : -1) * dir;
        NMUPDOWN nm{{}, s.pos, delta};
        // A non-zero answer stops the click.
        if (SendNotify(w.self, UDN_DELTAPOS, &nm.hdr) != 0 || !Peek(w.self)) {
            return;
        }
        int next = s.pos + nm.iDelta;
        if (next > hi) {
            next = (w.style & UDS_WRAP) ? lo : hi;
        } else if (next < lo) {
            next = (w.style & UDS_WRAP) ? hi : lo;
        }
        s.pos = next;
        SetBuddyText(w, s);
        SendMessageW(w.parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, WORD(SHORT(s.pos))),
                     LPARAM(w.self));
        SendMessageW(w.parent, scroll, MAKEWPARAM(SB_ENDSCROLL, WORD(SHORT(s.pos))),
                     LPARAM(w.self));
    }
}

LRESULT CALLBACK UpDownProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Self(h);
    auto* s = StateOf<UpDownState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case WM_CREATE:
        if ((w->style & UDS_AUTOBUDDY) && w->parent) {
            s->buddy = GetWindow(h, GW_HWNDPREV);
            SetBuddyText(*w, *s);
        }
        return 0;
    case UDM_SETRANGE:
        s->upper = SHORT(LOWORD(lp));
        s->lower = SHORT(HIWORD(lp));
        return 0;
    case UDM_GETRANGE:
        return MAKELONG(WORD(SHORT(s->upper)), WORD(SHORT(s->lower)));
    case UDM_SETRANGE32:
        s->lower = int(wp);
        s->upper = int(lp);
        return 0;
    case UDM_GETRANGE32:
        if (wp) {
            *reinterpret_cast<int*>(wp) = s->lower;
        }
        if (lp) {
            *reinterpret_cast<int*>(lp) = s->upper;
        }
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = s->pos;
        int v = m == UDM_SETPOS ? SHORT(LOWORD(lp)) : int(lp);
        s->pos = std::clamp(v, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
        SetBuddyText(*w, *s);
        return m == UDM_SETPOS ? LRESULT(SHORT(old)) : old;
    }
    case UDM_GETPOS:
        return MAKELONG(WORD(SHORT(s->pos)), 0);
    case UDM_GETPOS32:
        if (lp) {
            *reinterpret_cast<BOOL*>(lp) = FALSE;
        }
        return s->pos;
    case UDM_SETBUDDY: {
        HWND old = s->buddy;
        s->buddy = HWND(wp);
        return LRESULT(old);
    }
    case UDM_GETBUDDY:
        return LRESULT(s->buddy);
    case UDM_SETBASE: {
        if (wp != 10 && wp != 16) {
            return 0;
        }
        int old = s->base;
        s->base = int(wp);
        return old;
    }
    case UDM_GETBASE:
        return s->base;
    case kUserSpin:
        Spin(*w, *s, int(INT_PTR(wp)));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kUpDown{UPDOWN_CLASSW, UpDownProc, Make<UpDownState>};

struct RegisterControls {
    RegisterControls() {
        for (const WindowClass* c : {&kButton, &kStatic, &kEdit, &kListBox, &kComboBox,
                                     &kScrollBar, &kUpDown}) {
            RegisterClass(c);
        }
    }
} s_register;

} // namespace

std::optional<std::vector<int>> ListTabStops(HWND list) {
    WindowPtr w = Peek(list);
    auto* s = StateOf<ListState>(list);
    if (!w || !s || s->combo || !(w->style & LBS_USETABSTOPS)) {
        return std::nullopt;
    }
    return s->tabStops;
}

} // namespace vast::platform::windows

void WINAPI InitCommonControls(void) {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    return picce ? TRUE : FALSE;
}
