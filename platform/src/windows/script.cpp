// The script of user actions and the transcript. A step is turned into what
// Windows would deliver for it (mouse messages at the control's centre, keys
// through the dialog's keyboard handling, a list's choice as the list box
// or combo box would make it), then the thread's queue is pumped. A step on
// a control the user could not reach (missing, hidden, disabled, or an item
// out of range) is refused and written to the transcript, never forced.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>

#include "internal.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_windows.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/error.h"
#include "win32/loader.h"
#include "win32/propsheet.h"

namespace vast::platform::windows {
namespace {

// The list is per thread, so a transcript holds what was recorded on the thread that reads it. The
// two atomics below are shared by the whole process instead.
std::vector<testing::TranscriptEntry>& Entries() {
    static thread_local std::vector<testing::TranscriptEntry> entries;
    return entries;
}

std::atomic<bool> g_strict{false};
std::atomic<size_t> g_unscripted{0};

// The function handed over here puts the transcript, the strict flag and the counter back to their
// starting values together. State added to this part of the program that outlives a script needs
// its line here too. The list it clears is the one of the thread that runs it.
SandboxReset s_reset([] {
    Entries().clear();
    g_strict = false;
    g_unscripted = 0;
});

std::string Narrow(const std::u16string& s) {
    std::string out;
    EncodeUtf8(s.data(), s.size(), false, out);
    return out;
}

// A window that is gone gives an empty name, which equals none of the class names compared here,
// so IsClass simply answers false for it.
std::string ClassOf(HWND h) {
    WindowPtr w = Peek(h);
    return w ? Narrow(w->cls->name) : std::string();
}

// Window class names do not depend on case, so "BUTTON" must match "Button".
bool SameText(const std::string& a, const char* b) {
    std::string x = a, y = b;
    for (char& c : x) {
        // The cast comes first because tolower is undefined for a negative char, which a byte of a
        // UTF-8 name can be.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char& c : y) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return x == y;
}

// The names of WM_COMMAND codes, by the class of the control that sent them.
std::string CommandName(HWND control, int code) {
    // One table per class is needed because the same number means different things: 5 is
    // BN_DOUBLECLICKED from a button, LBN_KILLFOCUS from a list box and CBN_EDITCHANGE from a
    // combo box.
    static const std::map<int, const char*> button = {
        {BN_CLICKED, "BN_CLICKED"},     {BN_DOUBLECLICKED, "BN_DOUBLECLICKED"},
        {BN_SETFOCUS, "BN_SETFOCUS"},   {BN_KILLFOCUS, "BN_KILLFOCUS"}};
    static const std::map<int, const char*> edit = {
        {EN_SETFOCUS, "EN_SETFOCUS"}, {EN_KILLFOCUS, "EN_KILLFOCUS"}, {EN_CHANGE, "EN_CHANGE"},
        {EN_UPDATE, "EN_UPDATE"},     {EN_MAXTEXT, "EN_MAXTEXT"}};
    static const std::map<int, const char*> combo = {
        {CBN_SELCHANGE, "CBN_SELCHANGE"},   {CBN_DBLCLK, "CBN_DBLCLK"},
        {CBN_SETFOCUS, "CBN_SETFOCUS"},     {CBN_KILLFOCUS, "CBN_KILLFOCUS"},
        {CBN_EDITCHANGE, "CBN_EDITCHANGE"}, {CBN_EDITUPDATE, "CBN_EDITUPDATE"},
        {CBN_DROPDOWN, "CBN_DROPDOWN"},     {CBN_CLOSEUP, "CBN_CLOSEUP"},
        {CBN_SELENDOK, "CBN_SELENDOK"},     {CBN_SELENDCANCEL, "CBN_SELENDCANCEL"}};
    static const std::map<int, const char*> list = {{LBN_SELCHANGE, "LBN_SELCHANGE"},
                                                    {LBN_DBLCLK, "LBN_DBLCLK"},
                                                    {LBN_SETFOCUS, "LBN_SETFOCUS"},
                                                    {LBN_KILLFOCUS, "LBN_KILLFOCUS"}};
    static const std::map<int, const char*> stat = {{STN_CLICKED, "STN_CLICKED"},
                                                    {STN_DBLCLK, "STN_DBLCLK"}};
    std::string cls = ClassOf(control);
    const std::map<int, const char*>* names = SameText(cls, "Button")     ? &button
                                              : SameText(cls, "Edit")     ? &edit
                                              : SameText(cls, "ComboBox") ? &combo
                                              : SameText(cls, "ListBox")  ? &list
                                              : SameText(cls, "Static")   ? &stat
                                                                          : nullptr;
    // A class without a table and a code missing from its table both fall through to the plain
    // number, so an entry is still written for them.
    if (names) {
        auto it = names->find(code);
        if (it != names->end()) {
            return it->second;
        }
    }
    return std::to_string(code);
}

std::string NotifyName(int code) {
    // The codes are unsigned constants that wrap below zero, NM_CLICK being 0U - 2U. As int that
    // is -2, and RecordMessage converts the header's code in the same way, so the lookup matches.
    static const std::map<int, const char*> names = {
        {int(UDN_DELTAPOS), "UDN_DELTAPOS"}, {int(NM_CLICK), "NM_CLICK"},
        {int(NM_DBLCLK), "NM_DBLCLK"},       {int(NM_RCLICK), "NM_RCLICK"},
        {int(NM_SETFOCUS), "NM_SETFOCUS"},   {int(NM_KILLFOCUS), "NM_KILLFOCUS"},
        {int(PSN_SETACTIVE), "PSN_SETACTIVE"}, {int(PSN_KILLACTIVE), "PSN_KILLACTIVE"},
        {int(PSN_APPLY), "PSN_APPLY"},       {int(PSN_RESET), "PSN_RESET"},
        {int(PSN_HELP), "PSN_HELP"},         {int(PSN_WIZBACK), "PSN_WIZBACK"},
        {int(PSN_WIZNEXT), "PSN_WIZNEXT"},   {int(PSN_WIZFINISH), "PSN_WIZFINISH"},
        {int(PSN_QUERYCANCEL), "PSN_QUERYCANCEL"}};
    auto it = names.find(code);
    return it != names.end() ? it->second : std::to_string(code);
}

const char* ScrollName(int code) {
    // The position in the table is the SB_ value, from SB_LINEUP at 0 to SB_ENDSCROLL at 8, so the
    // order must not change. ScrollCode searches these names when it reads a script. Horizontal
    // codes share the numbers and get the vertical names, SB_LEFT being written as SB_TOP.
    static const char* names[] = {"SB_LINEUP",        "SB_LINEDOWN",   "SB_PAGEUP",
                                  "SB_PAGEDOWN",      "SB_THUMBPOSITION", "SB_THUMBTRACK",
                                  "SB_TOP",           "SB_BOTTOM",     "SB_ENDSCROLL"};
    return code >= 0 && code <= 8 ? names[code] : "?";
}

// Builds the start of a transcript line, such as "page 101: " for a child window and "dialog 101:
// " for others. The id is passed in because the window may already be gone, in which case the word
// is "dialog".
std::string Who(HWND window, int templateId) {
    WindowPtr w = Peek(window);
    bool page = w && (w->style & WS_CHILD);
    return (page ? "page " : "dialog ") + std::to_string(templateId) + ": ";
}

} // namespace

} // namespace vast::platform::windows

namespace vast::platform {

bool StrictUnscripted() {
    return windows::g_strict;
}

void CountUnscripted() {
    ++windows::g_unscripted;
}

} // namespace vast::platform

namespace vast::platform::windows {

// Entries of kind Unscripted are counted here, so code that records one must not call
// CountUnscripted as well. The count is kept apart from the list and outlasts ClearTranscript.
void RecordEntry(testing::TranscriptEntry e) {
    if (e.kind == testing::TranscriptEntry::Unscripted) {
        CountUnscripted();
    }
    Entries().push_back(std::move(e));
}

// Fills the entry's fields and its text side by side, so a test can check either. A message
// without a case below leaves the function before anything is recorded.
void RecordMessage(HWND dialog, int templateId, UINT m, WPARAM wp, LPARAM lp) {
    testing::TranscriptEntry e;
    e.kind = testing::TranscriptEntry::Message;
    e.window = dialog;
    e.templateId = templateId;
    e.message = m;
    std::string line = Who(dialog, templateId);
    switch (m) {
    case WM_INITDIALOG:
        line += "WM_INITDIALOG";
        break;
    // The low word is the control's id and the high word its code. With a button's handle in lp,
    // id 1 and code 0 read "WM_COMMAND 1 BN_CLICKED". Without a handle there is no class to choose
    // a table by, and the line ends in "1 0".
    case WM_COMMAND:
        e.id = LOWORD(wp);
        e.code = HIWORD(wp);
        line += "WM_COMMAND " + std::to_string(e.id) + " " +
                (lp ? CommandName(HWND(lp), e.code) : std::to_string(e.code));
        break;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        // The id and the code are both read through the header, so a null one leaves nothing to
        // write and no entry is made.
        if (!hdr) {
            return;
        }
        e.id = int(hdr->idFrom);
        e.code = int(hdr->code);
        line += "WM_NOTIFY " + std::to_string(e.id) + " " + NotifyName(e.code);
        // PSN_APPLY arrives in a PSHNOTIFY, which begins with the NMHDR read above, so the same
        // pointer can be cast. Its lParam tells OK from Apply, which is why it is added to the
        // line.
        if (e.code == int(PSN_APPLY)) {
            e.value = reinterpret_cast<const PSHNOTIFY*>(lp)->lParam;
            line += " " + std::to_string(e.value);
        }
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A null lp means the window's own scroll bar, which has no control id, so 0 is written.
        e.id = lp ? GetDlgCtrlID(HWND(lp)) : 0;
        e.code = LOWORD(wp);
        // The position travels as 16 bits, and the cast to SHORT brings its sign back: 0xFFFB
        // becomes -5, not 65531.
        e.value = SHORT(HIWORD(wp));
        line += std::string(m == WM_HSCROLL ? "WM_HSCROLL " : "WM_VSCROLL ") +
                std::to_string(e.id) + " " + ScrollName(e.code) + " " +
                std::to_string(e.value);
        break;
    case WM_TIMER:
        e.id = int(wp);
        line += "WM_TIMER " + std::to_string(e.id);
        break;
    case WM_HELP: {
        const auto* hi = reinterpret_cast<const HELPINFO*>(lp);
        e.id = hi ? hi->iCtrlId : 0;
        line += "WM_HELP " + std::to_string(e.id);
        break;
    }
    case WM_CONTEXTMENU:
        e.id = GetDlgCtrlID(HWND(wp));
        line += "WM_CONTEXTMENU " + std::to_string(e.id);
        break;
    case WM_VKEYTOITEM:
        e.id = GetDlgCtrlID(HWND(lp));
        e.code = LOWORD(wp);
        line += "WM_VKEYTOITEM " + std::to_string(e.id) + " " + std::to_string(e.code);
        break;
    case WM_MEASUREITEM: {
        const auto* mi = reinterpret_cast<const MEASUREITEMSTRUCT*>(lp);
        e.id = int(wp);
        // Going through int keeps the item number -1 as -1. Widened straight from the unsigned
        // field it would read 4294967295.
        e.value = mi ? LONG_PTR(int(mi->itemID)) : 0;
        line += "WM_MEASUREITEM " + std::to_string(e.id) + " " + std::to_string(e.value);
        break;
    }
    case WM_DRAWITEM: {
        const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        e.id = int(wp);
        // An empty list's focus is drawn with item -1, and the step through int keeps it negative
        // as for WM_MEASUREITEM.
        e.value = di ? LONG_PTR(int(di->itemID)) : 0;
        line += "WM_DRAWITEM " + std::to_string(e.id) + " " + std::to_string(e.value);
        break;
    }
    default:
        return;
    }
    e.text = std::move(line);
    RecordEntry(std::move(e));
}

namespace {

HWND FindControl(HWND window, int id);

// The control `id` of the window the script plays on: in a sheet the shown
// page's first; then its own child, else the first descendant with the id.
HWND FindControlOrPage(HWND window, int id) {
    // Asking the page first decides which control wins when an id exists both on the page and on
    // the sheet.
    if (HWND page = SheetCurrentPage(window)) {
        if (HWND c = FindControl(page, id)) {
            return c;
        }
    }
    return FindControl(window, id);
}

// Looks at the direct children before going deeper. If the first child holds a grandchild with id
// 5 and the second child has id 5 itself, the second child is returned. Hidden and disabled
// controls are found too, as Reachable decides about those. A window that is gone gives null.
HWND FindControl(HWND window, int id) {
    WindowPtr w = Peek(window);
    if (!w) {
        return nullptr;
    }
    for (HWND c : w->children) {
        WindowPtr cw = Peek(c);
        if (cw && cw->id == id) {
            return c;
        }
    }
    for (HWND c : w->children) {
        if (HWND d = FindControl(c, id)) {
            return d;
        }
    }
    return nullptr;
}

// Whether a user could reach the control: it and its parents up to the
// window are visible and enabled.
bool Reachable(HWND window, HWND control) {
    // The window itself is tested before the walk stops at it, so a disabled or hidden dialog
    // makes its controls unreachable too. A chain of parents that ends without meeting the window
    // also answers false.
    for (WindowPtr w = Peek(control); w; w = Peek(w->parent)) {
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) {
            return false;
        }
        if (w->self == window) {
            return true;
        }
    }
    return false;
}

// The point is in the control's own client coordinates, as mouse messages want it. Halves are cut
// off: a client area of 75 by 23 gives (37, 11).
POINT Centre(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Stores the cursor in screen coordinates for the thread. Hover and the right click read it back
// from there after the mouse messages.
void MoveCursorTo(HWND h, POINT client) {
    POINT s = client;
    ClientToScreen(h, &s);
    Thread().cursor = s;
}

// Places the cursor first, then sends the two messages directly, so their handlers have run by the
// time this returns. The button's flag goes with the press and is 0 on the release, when the
// button is no longer held.
void Mouse(HWND h, UINT down, UINT up) {
    POINT c = Centre(h);
    MoveCursorTo(h, c);
    SendMessageW(h, down, down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON, MAKELPARAM(c.x, c.y));
    // The handler of the press may destroy the control, and then there is nothing left to release
    // the button on.
    if (IsWindow(h)) {
        SendMessageW(h, up, 0, MAKELPARAM(c.x, c.y));
    }
}

bool IsClass(HWND h, const char* name) {
    return SameText(ClassOf(h), name);
}

// Asks each class in its own way. The answer -1 means a control without items, which Do refuses; 0
// means a list that is empty.
int ItemCount(HWND h) {
    if (IsClass(h, "ComboBox")) {
        return int(SendMessageW(h, CB_GETCOUNT, 0, 0));
    }
    if (IsClass(h, "ListBox")) {
        return int(SendMessageW(h, LB_GETCOUNT, 0, 0));
    }
    if (IsClass(h, "SysTreeView32") || IsClass(h, "SysTabControl32")) {
        return int(SendMessageW(h, kUserItemCount, 0, 0));
    }
    return -1;
}

bool HasThumb(int code) {
    return code == SB_THUMBPOSITION || code == SB_THUMBTRACK;
}

// A text of a step as the script's text form writes it: in double quotes,
// with \" and \\ inside.
std::string Quoted(const std::u16string& text) {
    // The text say "hi" comes out as "say \"hi\"", which Split turns back into the same text.
    // Working byte by byte on UTF-8 is sound, since the bytes of a quote or a backslash do not
    // occur inside a longer character.
    std::string out = "\"";
    for (char c : Narrow(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Writes the step in the words ParseLine reads, so most transcript lines can be copied back into a
// script. "call" has no such word, because a function has no text form.
std::string StepName(const testing::Step& s) {
    using K = testing::Step;
    // Appended rather than built with operator+: GCC 12 warns of an
    // impossible overlap in "literal" + std::string (its bug 105329).
    std::string id = " ";
    id += std::to_string(s.id);
    std::string item;
    // A negative item means none was given, so a plain click reads "click 5" and one on the third
    // item "click 5 2".
    if (s.item >= 0) {
        item = " ";
        item += std::to_string(s.item);
    }
    switch (s.kind) {
    case K::Click:
        return "click" + id + item;
    case K::DoubleClick:
        return "dblclick" + id + item;
    case K::RightClick:
        return "rclick" + id;
    case K::Choose:
        return "choose" + id + (s.text.empty() ? item : " " + Quoted(s.text)) +
               (s.escape ? " escape" : "");
    case K::Type:
        return "type" + id + " " + Quoted(s.text);
    case K::Focus:
        return "focus" + id;
    case K::Spin:
        return "spin" + id + " " + std::to_string(s.count);
    case K::Scroll:
        return "scroll" + id + " " + ScrollName(s.count) +
               (HasThumb(s.count) ? " " + std::to_string(s.pos) : "");
    case K::Key:
        // The key is written as its number, so VK_RETURN with shift reads "key 13 shift".
        return "key " + std::to_string(s.count) + (s.shift ? " shift" : "") +
               (s.control ? " ctrl" : "");
    case K::Help:
        return "help" + id;
    case K::Hover:
        return "hover" + id;
    case K::Page:
        return "page " + std::to_string(s.count);
    case K::Apply:
        return "apply";
    case K::Next:
        return "next";
    case K::Back:
        return "back";
    case K::Finish:
        return "finish";
    case K::SheetHelp:
        return "sheethelp";
    case K::Ok:
        return "ok";
    case K::Cancel:
        return "cancel";
    case K::Pump:
        return "pump";
    case K::Advance:
        return "advance " + std::to_string(s.ms);
    case K::Call:
        return "call";
    }
    return "?";
}

// The tip of the tool under the cursor on `control`: a tool that is the
// control (TTF_IDISHWND), else one whose rectangle holds the cursor in its
// window's client area, in any tooltip window of the thread; written to the
// transcript with its text (asked of the tool's window when it has none).
void Hover(HWND window, HWND control) {
    POINT c = Centre(control);
    MoveCursorTo(control, c);
    SendMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    POINT cursor = Thread().cursor;
    // The handles are copied, so the loop does not depend on the thread's own list staying
    // unchanged.
    std::vector<HWND> all = Thread().windows;
    const testing::Tool* found = nullptr;
    std::vector<testing::Tool> tools;
    for (HWND t : all) {
        if (!IsClass(t, "tooltips_class32") || !TooltipActive(t)) {
            continue;
        }
        for (const testing::Tool& tool : ToolsOf(t)) {
            bool hit = false;
            // With this flag the tool's id is itself a window handle and its rectangle plays no
            // part.
            if (tool.flags & TTF_IDISHWND) {
                hit = HWND(tool.id) == control;
            } else if (tool.window == control || IsChild(tool.window, control)) {
                POINT p = cursor;
                ScreenToClient(tool.window, &p);
                // The right and bottom edges lie outside: for a rectangle from 0 to 10, x = 9 hits
                // and x = 10 misses.
                hit = p.x >= tool.rect.left && p.x < tool.rect.right && p.y >= tool.rect.top &&
                      p.y < tool.rect.bottom;
            }
            if (hit) {
                // The tool is copied out of the loop's list so that it can be used after the loop.
                // The pointer to the copy stays valid because the search ends with this first hit
                // and nothing more is added.
                tools.push_back(tool);
                found = &tools.back();
                break;
            }
        }
        if (found) {
            break;
        }
    }
    testing::TranscriptEntry e;
    e.kind = testing::TranscriptEntry::Tip;
    e.window = window;
    e.templateId = TemplateOf(window);
    // Finding no tip is a result, not a refusal: the entry has value 1 and the hover step still
    // counts as done.
    if (!found) {
        e.value = 1;
        e.text = Who(window, e.templateId) + "no tooltip";
        RecordEntry(std::move(e));
        return;
    }
    std::u16string text = found->text;
    // The text is fetched by sending TTN_GETDISPINFOW to the tool's window, which must still
    // exist. Otherwise the text stored with the tool is used.
    if (found->callback && IsWindow(found->window)) {
        // Zeroed at the start, so a window that answers nothing leaves no pointer and an empty
        // szText, and the tip's text is then empty.
        NMTTDISPINFOW di{};
        di.hdr = {found->tooltip, found->id, TTN_GETDISPINFOW};
        di.hinst = found->instance;
        di.uFlags = found->flags;
        di.lParam = found->param;
        SendMessageW(found->window, WM_NOTIFY, WPARAM(found->id), LPARAM(&di));
        // The owner can answer with a pointer to a text, with a string resource's number in place
        // of the pointer, or by filling szText. Values up to 0xFFFF are resource numbers and must
        // not be read as an address.
        if (di.lpszText && reinterpret_cast<ULONG_PTR>(di.lpszText) > 0xFFFF) {
            text = di.lpszText;
        } else if (di.lpszText && di.hinst) {
            WCHAR buf[1024];
            int n = LoadStringW(di.hinst, UINT(reinterpret_cast<ULONG_PTR>(di.lpszText)), buf, 1024);
            // LoadStringW returns 0 when the string is not found, which gives an empty text here.
            text.assign(buf, size_t(std::max(n, 0)));
        } else {
            text.assign(di.szText, std::char_traits<char16_t>::length(di.szText));
        }
    }
    e.id = int(found->id);
    e.text = Who(window, e.templateId) + "tooltip \"" + Narrow(text) + "\"";
    RecordEntry(std::move(e));
}

// Presses a button of the window by id, or sends its command when the
// window has no such button a user could press.
void PressButton(HWND window, int id) {
    // Serves the ok and cancel steps, which must work on a dialog that has no such button.
    HWND b = FindControlOrPage(window, id);
    if (b && Reachable(window, b)) {
        Mouse(b, WM_LBUTTONDOWN, WM_LBUTTONUP);
    } else {
        // The command goes to the window itself, not to a page. When there is no button, b is
        // null, and RecordMessage then writes the code as a number instead of BN_CLICKED.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(b));
    }
}

// Does one step; false when the user could not have done it.
bool Do(HWND window, const testing::Step& s) {
    using K = testing::Step;
    HWND c = nullptr;
    // This first switch finds the control for the kinds that name one and refuses the step early,
    // so the cases below can use c without a check. A new kind that acts on a control belongs in
    // this list as well.
    switch (s.kind) {
    case K::Click:
    case K::DoubleClick:
    case K::RightClick:
    case K::Choose:
    case K::Type:
    case K::Focus:
    case K::Spin:
    case K::Scroll:
    case K::Help:
    case K::Hover:
        c = FindControlOrPage(window, s.id);
        if (!c || !Reachable(window, c)) {
            return false;
        }
        break;
    default:
        break;
    }
    switch (s.kind) {
    case K::Click:
    case K::DoubleClick:
    case K::Choose: {
        int item = s.item;
        if (s.kind == K::Choose && !s.text.empty()) {
            bool combo = IsClass(c, "ComboBox");
            // Starting at -1 searches from the first item. A text that is not in the list gives a
            // negative answer, which the range check below refuses.
            item = int(SendMessageW(c, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT,
                                    WPARAM(-1), LPARAM(s.text.c_str())));
        }
        // A click without an item goes on to the mouse, while a choice without one is refused.
        // With three items, 0 to 2 are accepted and 3 is refused.
        if (s.kind == K::Choose || item >= 0) {
            int n = ItemCount(c);
            if (n < 0 || item < 0 || item >= n) {
                return false;
            }
            SendMessageW(c, s.kind == K::DoubleClick ? kUserDoubleClickItem : kUserChoose,
                         WPARAM(item), s.escape ? 1 : 0);
            return true;
        }
        Mouse(c, WM_LBUTTONDOWN, WM_LBUTTONUP);
        // A double click arrives as press, release, double-click message and release. The first
        // click may already have closed the window, so the second half needs this test.
        if (s.kind == K::DoubleClick && IsWindow(c)) {
            Mouse(c, WM_LBUTTONDBLCLK, WM_LBUTTONUP);
        }
        return true;
    }
    case K::RightClick: {
        Mouse(c, WM_RBUTTONDOWN, WM_RBUTTONUP);
        // Mouse left the cursor at the control's centre in screen coordinates, which is what
        // WM_CONTEXTMENU carries, unlike the client coordinates of the mouse messages.
        POINT p = Thread().cursor;
        if (IsWindow(c)) {
            SendMessageW(c, WM_CONTEXTMENU, WPARAM(c), MAKELPARAM(p.x, p.y));
        }
        return true;
    }
    case K::Type: {
        SetFocus(c);
        // The characters go to the window that ended up with the focus, as a keyboard's would, and
        // that need not be the control named in the step.
        HWND f = GetFocus();
        if (!f) {
            return false;
        }
        // Selecting everything first makes the typed text replace the old one in an edit control.
        // An empty text sends no character, so the old text stays and is only selected.
        SendMessageW(f, EM_SETSEL, 0, -1);
        for (char16_t ch : s.text) {
            // A handler can close the window in the middle of the text. The rest is then dropped
            // and the step still counts as done.
            if (!IsWindow(f)) {
                break;
            }
            SendMessageW(f, WM_CHAR, WPARAM(ch), 1);
        }
        return true;
    }
    case K::Focus:
        SetFocus(c);
        // Done when any window has the focus afterwards, since a control may hand it on to
        // another.
        return GetFocus() != nullptr;
    case K::Spin:
        if (!IsClass(c, "msctls_updown32")) {
            return false;
        }
        // Widening through INT_PTR keeps a negative count negative inside the unsigned WPARAM.
        SendMessageW(c, kUserSpin, WPARAM(INT_PTR(s.count)), 0);
        return true;
    case K::Scroll: {
        // The position is cut to 16 bits for the message's high word: -5 travels as 0xFFFB, and
        // RecordMessage reads -5 again. Codes other than the two thumb codes carry 0.
        WORD pos = HasThumb(s.count) ? WORD(SHORT(s.pos)) : 0;
        WindowPtr cw = Peek(c);
        if (IsClass(c, "msctls_trackbar32")) {
            // A track bar moves itself, then tells its parent.
            SendMessageW(c, kUserScroll, WPARAM(s.count), LPARAM(s.pos));
            return true;
        }
        if (IsClass(c, "ScrollBar")) {
            // A scroll bar control tells its parent and does not move.
            UINT msg = (cw->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
            SendMessageW(cw->parent, msg, MAKEWPARAM(s.count, pos), LPARAM(c));
            // A user's scrolling ends with SB_ENDSCROLL, so a second message follows the first,
            // and handlers that wait for the end of the movement run too.
            SendMessageW(cw->parent, msg, MAKEWPARAM(SB_ENDSCROLL, 0), LPARAM(c));
            return true;
        }
        // A window's own bar tells the window itself.
        if (!(cw->style & (WS_VSCROLL | WS_HSCROLL))) {
            return false;
        }
        // A window that has both bars gets the vertical message.
        UINT msg = (cw->style & WS_VSCROLL) ? WM_VSCROLL : WM_HSCROLL;
        SendMessageW(c, msg, MAKEWPARAM(s.count, pos), 0);
        SendMessageW(c, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return true;
    }
    case K::Key: {
        ThreadState& t = Thread();
        // The modifier state must stand before the key is delivered, because the message itself
        // does not carry it. It is cleared again afterwards so that it does not leak into later
        // steps.
        t.shift = s.shift;
        t.control = s.control;
        HWND f = GetFocus();
        MSG m{f ? f : window, WM_KEYDOWN, WPARAM(s.count), 1, 0, t.cursor};
        // The dialog's handling gets the key first, for Tab, Enter, Escape and the like. The key
        // is sent directly only when that call did not take it, so it is not delivered twice.
        if (!IsDialogMessageW(window, &m)) {
            SendMessageW(m.hwnd, WM_KEYDOWN, m.wParam, m.lParam);
        }
        t.shift = t.control = false;
        return true;
    }
    case K::Help: {
        WindowPtr cw = Peek(c);
        RECT r;
        GetWindowRect(c, &r);
        // The fields follow HELPINFO's order: size, kind, control id, handle, help id and mouse
        // position. The position is the middle of the window's rectangle in screen coordinates, so
        // Centre, which works in client ones, is not used.
        HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, cw->id, c, cw->helpId,
                    POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
        SendMessageW(c, WM_HELP, 0, LPARAM(&hi));
        return true;
    }
    case K::Hover:
        Hover(window, c);
        return true;
    case K::Ok: {
        // A dialog without an IDOK button is ended by its default button,
        // as Enter ends it.
        int id = IDOK;
        if (!FindControlOrPage(window, IDOK)) {
            const LRESULT def = SendMessageW(window, DM_GETDEFID, 0, 0);
            // DM_GETDEFID answers with DC_HASDEFID in the high word and the id in the low one. If
            // the default button is 1001 and there is no IDOK, 1001 is pressed. If that id belongs
            // to no control either, IDOK stays and PressButton sends its command.
            if (HIWORD(def) == DC_HASDEFID && LOWORD(def) != IDOK &&
                FindControlOrPage(window, LOWORD(def))) {
                id = LOWORD(def);
            }
        }
        PressButton(window, id);
        return true;
    }
    case K::Cancel:
        PressButton(window, IDCANCEL);
        return true;
    case K::Page:
        return SheetChoosePage(window, s.count);
    case K::Apply:
    case K::Next:
    case K::Back:
    case K::Finish:
    case K::SheetHelp: {
        // Only a button the user can see and press.
        int id = s.kind == K::Apply  ? PSID_APPLYNOW
                 : s.kind == K::Next ? PSID_NEXT
                 : s.kind == K::Back ? PSID_BACK
                 : s.kind == K::Finish ? PSID_FINISH
                                       : IDHELP;
        // Uses FindControl and not the page-first search, so that a direct child of the sheet is
        // taken before a page's control with the same id.
        HWND b = FindControl(window, id);
        if (!b || !Reachable(window, b)) {
            return false;
        }
        Mouse(b, WM_LBUTTONDOWN, WM_LBUTTONUP);
        return true;
    }
    // Nothing to do here, as PlayOn pumps the queue after every step it plays.
    case K::Pump:
        return true;
    case K::Advance:
        testing::AdvanceClock(s.ms);
        return true;
    case K::Call:
        if (s.call) {
            s.call(window);
        }
        return true;
    }
    return false;
}

} // namespace

// With "dialog" and 101 the line reads "dialog 101: unscripted", or "dialog 101: script ended
// before the dialog" when there was a script that ran out. RecordEntry does the counting.
void RecordUnscripted(HWND window, int templateId, const char* what, bool scripted) {
    testing::TranscriptEntry e;
    e.kind = testing::TranscriptEntry::Unscripted;
    e.window = window;
    e.templateId = templateId;
    e.text = std::string(what) + " " + std::to_string(templateId) +
             (scripted ? ": script ended before the " + std::string(what) : ": unscripted");
    RecordEntry(std::move(e));
}

// Plays the steps in order, and a refused step does not stop the ones after it. The template id is
// a parameter so that lines can still be written once the window is gone.
void PlayOn(HWND window, int templateId, const testing::Script& script,
            const std::function<bool()>& ended) {
    // What the window posted while it opened arrives before the user acts.
    testing::PumpMessages();
    for (const testing::Step& s : script) {
        // Checked before each step, because the one before may have closed the window or ended the
        // dialog. The remaining steps are then dropped without entries. An empty `ended` is
        // allowed, as Play passes one.
        if (!IsWindow(window) || (ended && ended())) {
            break;
        }
        // The step runs before its own entry is written, so messages recorded while it is carried
        // out stand above its line in the transcript. Those that arrive through the pump after it
        // stand below.
        bool done = Do(window, s);
        testing::TranscriptEntry e;
        e.kind = testing::TranscriptEntry::Step;
        e.window = window;
        e.templateId = templateId;
        e.value = done ? 0 : 1;
        e.text = Who(window, templateId) + "step " + StepName(s) + (done ? "" : " refused");
        RecordEntry(std::move(e));
        testing::PumpMessages();
    }
}

} // namespace vast::platform::windows

namespace vast::testing {

namespace act {
// Most builders that name a control start from this one and then change the kind, so a default
// altered here reaches them as well.
Step Click(int id, int item) {
    Step s;
    s.kind = Step::Click;
    s.id = id;
    s.item = item;
    return s;
}
Step DoubleClick(int id, int item) {
    Step s = Click(id, item);
    s.kind = Step::DoubleClick;
    return s;
}
Step RightClick(int id) {
    Step s = Click(id);
    s.kind = Step::RightClick;
    return s;
}
Step Choose(int id, int item) {
    Step s = Click(id, item);
    s.kind = Step::Choose;
    return s;
}
// The item stays -1, and Do looks the text up when it plays the step. An empty text is not looked
// up, so the -1 remains and the step is refused.
Step Choose(int id, std::u16string text) {
    Step s = Choose(id, -1);
    s.text = std::move(text);
    return s;
}
Step ChooseEscape(int id, int item) {
    Step s = Choose(id, item);
    s.escape = true;
    return s;
}
Step Type(int id, std::u16string text) {
    Step s = Click(id);
    s.kind = Step::Type;
    s.text = std::move(text);
    return s;
}
Step Focus(int id) {
    Step s = Click(id);
    s.kind = Step::Focus;
    return s;
}
Step Spin(int id, int clicks) {
    Step s = Click(id);
    s.kind = Step::Spin;
    s.count = clicks;
    return s;
}
// The scroll code is kept in `count`, the field that holds the clicks of a spin and the key of a
// key step.
Step Scroll(int id, int code, int pos) {
    Step s = Click(id);
    s.kind = Step::Scroll;
    s.count = code;
    s.pos = pos;
    return s;
}
Step Key(int virtualKey, bool shift, bool control) {
    Step s;
    s.kind = Step::Key;
    s.count = virtualKey;
    s.shift = shift;
    s.control = control;
    return s;
}
Step Help(int id) {
    Step s = Click(id);
    s.kind = Step::Help;
    return s;
}
Step Hover(int id) {
    Step s = Click(id);
    s.kind = Step::Hover;
    return s;
}
Step Ok() {
    Step s;
    s.kind = Step::Ok;
    return s;
}
Step Page(int index) {
    Step s;
    s.kind = Step::Page;
    s.count = index;
    return s;
}
static Step Plain(Step::Kind k) {
    Step s;
    s.kind = k;
    return s;
}
Step Apply() {
    return Plain(Step::Apply);
}
Step Next() {
    return Plain(Step::Next);
}
Step Back() {
    return Plain(Step::Back);
}
Step Finish() {
    return Plain(Step::Finish);
}
Step SheetHelp() {
    return Plain(Step::SheetHelp);
}
Step Cancel() {
    Step s;
    s.kind = Step::Cancel;
    return s;
}
Step Pump() {
    // A default Step is returned, so this holds only while Step's default kind is Pump.
    return Step{};
}
Step Advance(uint64_t ms) {
    Step s;
    s.kind = Step::Advance;
    s.ms = ms;
    return s;
}
// The function gets the window the script plays on and runs between two pumps. An empty one is
// accepted and does nothing.
Step Call(std::function<void(HWND)> call) {
    Step s;
    s.kind = Step::Call;
    s.call = std::move(call);
    return s;
}
} // namespace act

namespace {

// Reads the words of one line of a script: bare words and numbers, and
// texts in double quotes with \" and \\ inside.
struct Words {
    // `words` and `quoted` run side by side with one flag per word. When `error` is set they hold
    // only the words before the fault.
    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string error;
};

// Cuts `type 5 "a \"b\""` into type, 5 and a "b", with the flags false, false and true. The flags
// matter later, as a quoted number is a text and not a number.
Words Split(std::string_view line) {
    Words w;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank, so scripts with Windows line ends read the same as
        // others.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        w.error = "only \\\" and \\\\ may follow a backslash";
                        return w;
                    }
                    d = line[i++];
                }
                word += d;
            }
            if (!closed) {
                w.error = "a text without its closing quote";
                return w;
            }
            w.words.push_back(std::move(word));
            // A quoted word may be empty, while a bare one has at least one character. ParseScript
            // relies on this when it looks at a first character.
            w.quoted.push_back(true);
            continue;
        }
        // A quote inside a bare word is an ordinary character; it opens a text only at the start
        // of a word.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            word += line[i++];
        }
        w.words.push_back(std::move(word));
        w.quoted.push_back(false);
    }
    return w;
}

// True only when the whole word is a number within the limits: "12x", "+5" and an empty word fail.
// `out` may be written even then, as "70000" against a limit of 0xFFFF leaves 70000 in it, so the
// result must be checked before the value is used.
bool Number(const std::string& word, long long lo, long long hi, long long& out) {
    const char* end = word.data() + word.size();
    auto r = std::from_chars(word.data(), end, out);
    return !word.empty() && r.ec == std::errc() && r.ptr == end && out >= lo && out <= hi;
}

// Names are matched exactly, capitals included, and a number from 1 to 254 works for any other
// key: `key 13` is the same as `key VK_RETURN`.
bool KeyNumber(const std::string& word, int& out) {
    static const std::map<std::string, int> names = {
        {"VK_BACK", VK_BACK},     {"VK_TAB", VK_TAB},     {"VK_RETURN", VK_RETURN},
        {"VK_ESCAPE", VK_ESCAPE}, {"VK_SPACE", VK_SPACE}, {"VK_PRIOR", VK_PRIOR},
        {"VK_NEXT", VK_NEXT},     {"VK_END", VK_END},     {"VK_HOME", VK_HOME},
        {"VK_LEFT", VK_LEFT},     {"VK_UP", VK_UP},       {"VK_RIGHT", VK_RIGHT},
        {"VK_DOWN", VK_DOWN},     {"VK_DELETE", VK_DELETE}, {"VK_F1", VK_F1},
        {"VK_F4", VK_F4}};
    auto it = names.find(word);
    if (it != names.end()) {
        out = it->second;
        return true;
    }
    long long v;
    if (!Number(word, 1, 254, v)) {
        return false;
    }
    out = int(v);
    return true;
}

// Searches the names the transcript writes, so the two stay in step, and then tries a plain number
// from 0 to 8.
bool ScrollCode(const std::string& word, int& out) {
    for (int k = 0; k <= SB_ENDSCROLL; ++k) {
        if (word == vast::platform::windows::ScrollName(k)) {
            out = k;
            return true;
        }
    }
    long long v;
    if (!Number(word, 0, SB_ENDSCROLL, v)) {
        return false;
    }
    out = int(v);
    return true;
}

std::u16string Wide(const std::string& s) {
    std::u16string out;
    vast::platform::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), false,
                               out);
    return out;
}

// One line's step; an empty answer when it is fine.
std::string ParseLine(const Words& line, Step& step) {
    const std::vector<std::string>& w = line.words;
    const std::string& verb = w[0];
    size_t n = w.size();
    // Checks the length as well as the quotes, so `plain(2)` in front of w[2] also guards against
    // a line that is too short.
    auto plain = [&](size_t i) { return i < n && !line.quoted[i]; };
    long long v = 0;
    // Leaves the control's id in the shared `v`. The next call of Number overwrites it, so verbs
    // with a second number store the id or build the step first.
    auto id = [&]() {
        return plain(1) && Number(w[1], 0, 0xFFFF, v) ? std::string()
                                                       : "`" + verb + "` wants a control id";
    };
    static const std::map<std::string, Step::Kind> bare = {
        {"ok", Step::Ok},         {"cancel", Step::Cancel}, {"apply", Step::Apply},
        {"next", Step::Next},     {"back", Step::Back},     {"finish", Step::Finish},
        {"sheethelp", Step::SheetHelp}, {"pump", Step::Pump}};
    if (auto it = bare.find(verb); it != bare.end()) {
        step.kind = it->second;
        return n == 1 ? "" : "`" + verb + "` takes nothing more";
    }
    static const std::map<std::string, Step::Kind> single = {
        {"rclick", Step::RightClick}, {"focus", Step::Focus}, {"help", Step::Help},
        {"hover", Step::Hover}};
    if (auto it = single.find(verb); it != single.end()) {
        std::string e = id();
        // Built even when the id was wrong, which does no harm because the error is returned two
        // lines below.
        step = act::Click(int(v));
        step.kind = it->second;
        return !e.empty() ? e : n == 2 ? "" : "`" + verb + "` takes a control id only";
    }
    if (verb == "click" || verb == "dblclick") {
        if (std::string e = id(); !e.empty()) {
            return e;
        }
        step = verb == "click" ? act::Click(int(v)) : act::DoubleClick(int(v));
        if (n == 3) {
            if (!plain(2) || !Number(w[2], 0, 0x7FFFFFFF, v)) {
                return "the item is a number from 0";
            }
            step.item = int(v);
        }
        return n <= 3 ? "" : "`" + verb + "` takes a control id and an item";
    }
    if (verb == "choose") {
        if (std::string e = id(); !e.empty()) {
            return e;
        }
        int control = int(v);
        if (n < 3 || n > 4) {
            return "`choose` takes a control id, an item or text, and `escape`";
        }
        // The quotes decide: `choose 5 "2"` looks for the item whose text is 2, while `choose 5 2`
        // takes the third item.
        if (line.quoted[2]) {
            step = act::Choose(control, Wide(w[2]));
        } else if (Number(w[2], 0, 0x7FFFFFFF, v)) {
            step = act::Choose(control, int(v));
        } else {
            return "the item is a number from 0 or a text in quotes";
        }
        if (n == 4) {
            if (!plain(3) || w[3] != "escape") {
                return "only `escape` may follow the item";
            }
            step.escape = true;
        }
        return "";
    }
    if (verb == "type") {
        if (std::string e = id(); !e.empty()) {
            return e;
        }
        if (n != 3 || !line.quoted[2]) {
            return "`type` takes a control id and a text in quotes";
        }
        step = act::Type(int(v), Wide(w[2]));
        return "";
    }
    if (verb == "spin") {
        if (std::string e = id(); !e.empty()) {
            return e;
        }
        int control = int(v);
        if (n != 3 || !plain(2) || !Number(w[2], -0x7FFF, 0x7FFF, v)) {
            return "`spin` takes a control id and a number of clicks";
        }
        step = act::Spin(control, int(v));
        return "";
    }
    if (verb == "scroll") {
        if (std::string e = id(); !e.empty()) {
            return e;
        }
        int control = int(v), code = 0;
        if (n < 3 || !plain(2) || !ScrollCode(w[2], code)) {
            return "`scroll` takes a control id and a scroll code";
        }
        long long pos = 0;
        bool thumb = vast::platform::windows::HasThumb(code);
        // A thumb code needs exactly four words and the others exactly three: `scroll 7
        // SB_THUMBTRACK 50` passes and `scroll 7 SB_LINEDOWN 50` does not. The limits are those of
        // the signed 16 bits the scroll message carries.
        if (thumb ? n != 4 || !plain(3) || !Number(w[3], -0x8000, 0x7FFF, pos)
                           : n != 3) {
            return thumb ? "a thumb code takes a position" : "only a thumb code takes a position";
        }
        step = act::Scroll(control, code, int(pos));
        return "";
    }
    if (verb == "key") {
        int key = 0;
        if (n < 2 || !plain(1) || !KeyNumber(w[1], key)) {
            return "`key` takes a virtual key (a number or a VK_ name)";
        }
        bool shift = false, control = false;
        // The two modifiers may come in either order but once each, so `key 9 shift shift` is an
        // error.
        for (size_t i = 2; i < n; ++i) {
            if (plain(i) && w[i] == "shift" && !shift) {
                shift = true;
            } else if (plain(i) && w[i] == "ctrl" && !control) {
                control = true;
            } else {
                return "only `shift` and `ctrl` may follow the key";
            }
        }
        step = act::Key(key, shift, control);
        return "";
    }
    if (verb == "page") {
        if (n != 2 || !plain(1) || !Number(w[1], 0, 0xFFFF, v)) {
            return "`page` takes a tab's index";
        }
        step = act::Page(int(v));
        return "";
    }
    if (verb == "advance") {
        if (n != 2 || !plain(1) || !Number(w[1], 0, 0x7FFFFFFF, v)) {
            return "`advance` takes milliseconds";
        }
        step = act::Advance(uint64_t(v));
        return "";
    }
    return "no step is called `" + verb + "`";
}

} // namespace

// Stops at the first problem, leaving `out` empty and, if `error` is not null, a message with the
// line's number. The steps are gathered in a local list, so `out` does not receive half a script.
bool ParseScript(std::string_view text, Script& out, std::string* error) {
    Script script;
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline. The rest then becomes empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines and comments are counted too, so the number in a message matches what an
        // editor shows.
        ++lineNo;
        Words words = Split(line);
        std::string problem = words.error;
        // A # starts a comment only as the first thing on a line. After a step it is one more
        // word, so `ok # done` is refused.
        if (problem.empty() && (words.words.empty() || (!words.quoted[0] && words.words[0][0] == '#'))) {
            continue;
        }
        Step step;
        if (problem.empty() && words.quoted[0]) {
            problem = "a line starts with the step's name";
        }
        if (problem.empty()) {
            problem = ParseLine(words, step);
        }
        if (!problem.empty()) {
            if (error) {
                *error = "line " + std::to_string(lineNo) + ": " + problem;
            }
            out.clear();
            return false;
        }
        script.push_back(std::move(step));
    }
    out = std::move(script);
    return true;
}

// Runs a script on a window that is already open. Without an `ended` function it stops early only
// when the window is gone.
void Play(HWND window, const Script& script) {
    vast::platform::windows::PlayOn(window, vast::platform::windows::TemplateOf(window), script,
                                    nullptr);
}

void SetStrictBoxes(bool strict) {
    vast::platform::windows::g_strict = strict;
}

// Counts across all threads since the last reset, so it can be higher than the number of such
// entries in this thread's transcript.
size_t UnscriptedCount() {
    return vast::platform::windows::g_unscripted;
}

// Returns a copy, so what is recorded later does not change it.
std::vector<TranscriptEntry> Transcript() {
    return vast::platform::windows::Entries();
}

std::string TranscriptText() {
    std::string out;
    for (const TranscriptEntry& e : vast::platform::windows::Entries()) {
        out += e.text;
        out += '\n';
    }
    return out;
}

// Empties the calling thread's list only; the unscripted count and the strict flag stay as they
// are.
void ClearTranscript() {
    vast::platform::windows::Entries().clear();
}

} // namespace vast::testing
