// The window system's records, shared by the windows, controls and dialogs
// of this folder (not part of the platform's interface).
//
// A window is an object in the handle table (kind "window"), so its HWND is
// a small id. It lives as long as a reference does: a handler that destroys
// its own window still holds the record until it returns, while the handle
// has already left the table, so every later call naming it fails.
//
// Each thread keeps its own queue, timers, focus and the windows it made;
// a window remembers its thread's queue so that other threads can post to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vast/dialog_template.h"
#include "vast/handles.h"
#include "vast/platform_testing_windows.h"
#include "win32/base.h"
#include "win32/gdi.h"
#include "win32/window.h"

namespace vast::platform::windows {

struct Window;

// A place worked out in 64 bits, held to the coordinates' range: a caller's
// place and size may add up past an int.
inline LONG ClampedCoordinate(int64_t v) {
    return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One record of operations per window class: the class procedure, and an
// optional state maker run before WM_NCCREATE. Every class has a procedure;
// classes without state of their own leave `makeState` null, which the
// creation code checks once.
struct ClassState {
    virtual ~ClassState() = default;
};
struct WindowClass {
    const char16_t* name;
    WNDPROC proc;
    std::unique_ptr<ClassState> (*makeState)(Window& w) = nullptr;
    bool dialog = false; // dialogs carry DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER
};

// Adds a class of the platform's own (by static initialisers of the
// control units); names match without regard to case.
void RegisterClass(const WindowClass* cls);
const WindowClass* FindClass(LPCWSTR name);

struct Queue {
    std::mutex lock;
    std::deque<MSG> posted;
};

struct ScrollBarState {
    int min = 0, max = 0, page = 0, pos = 0, track = 0;
    bool shown = false;
};

struct Window : handles::Object {
    HWND self = nullptr;
    const WindowClass* cls = nullptr;
    std::shared_ptr<Queue> queue;
    std::u16string text;
    int id = 0;
    DWORD helpId = 0; // from the dialog template
    HWND parent = nullptr, owner = nullptr;
    HINSTANCE instance = nullptr;
    RECT rect{}; // in the parent's client coordinates (a top-level window: the screen's)
    DWORD style = 0, exStyle = 0;
    HANDLE font = nullptr;
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    // A dialog's own values.
    LRESULT msgResult = 0;
    DLGPROC dlgProc = nullptr;
    LONG_PTR dlgUser = 0;
    std::map<std::u16string, HANDLE> props; // names upper-cased; atoms as "#n"
    std::vector<HWND> children;             // z-order, top first
    ScrollBarState bars[2];                 // SB_HORZ, SB_VERT
    bool destroying = false, destroyed = false;
    std::unique_ptr<ClassState> state;
    HDC paintDC = nullptr; // while a picture is taken: the window's own DC
};

using WindowPtr = std::shared_ptr<Window>;

handles::Kind WindowKind();
// The record of a live window; null with ERROR_INVALID_WINDOW_HANDLE.
WindowPtr Get(HWND h);
// The same without touching the last error (for internal walks).
WindowPtr Peek(HWND h);

// The calling thread's window state.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    uint64_t due;
    TIMERPROC proc;
};
struct ThreadState {
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    HWND focus = nullptr;
    HWND focusLoser = nullptr; // the window the focus last moved from
    HWND active = nullptr;
    POINT cursor{};
    void* cursorShape = nullptr; // SetCursor's
    bool shift = false, control = false;
    std::vector<HWND> windows; // every live window the thread made
    std::vector<vast::testing::RedrawRecord> redraws; // RedrawWindow's calls
};
ThreadState& Thread();

// The display's dots per inch.
int DisplayDpi();
// The frame, caption and edges that styles give a window, in pixels, from
// the outside in.
struct FrameParts {
    int frame = 0;      // sizing, fixed or thin
    int caption = 0;    // below the frame's top
    int clientEdge = 0; // WS_EX_CLIENTEDGE's sunken edge
    int staticEdge = 0; // WS_EX_STATICEDGE's
};
FrameParts FrameOf(DWORD style, DWORD exStyle);
// How far a window's client area lies inside each side of its rectangle.
RECT FrameInsets(DWORD style, DWORD exStyle);
// The same for a live window, its own scroll bars included.
RECT NonClientInsets(const Window& w);
// The window's rectangle on the screen.
RECT ScreenRect(const Window& w);
// The client area in the window's own client coordinates (left and top 0).
RECT ClientRect(const Window& w);
// The client area in coordinates of the window's rectangle.
RECT ClientInWindow(const Window& w);

// Sends WM_COMMAND (code in the high word, the control's id in the low) to
// the control's parent.
void NotifyParent(const Window& w, WORD code);
// Sends WM_NOTIFY with `hdr` (its header filled in from the control) to the
// control's parent; answers the parent's answer (0 without a parent).
LRESULT SendNotify(HWND control, UINT code, NMHDR* hdr);

} // namespace vast::platform::windows

namespace vast::platform::windows {

// Messages of the stand-in's own between the script and the controls, in
// the system range Windows leaves unused: what a user does with a list.
// wParam: the item; lParam: 1 to leave the list with Escape.
inline constexpr UINT kUserChoose = 0x03F0;
// wParam: the number of arrow clicks (negative: the down or left arrow).
inline constexpr UINT kUserSpin = 0x03F1;
// wParam: the item double-clicked.
inline constexpr UINT kUserDoubleClickItem = 0x03F2;
// wParam: the scroll code; lParam: the thumb position (a track bar).
inline constexpr UINT kUserScroll = 0x03F3;
// Answers how many items a user can pick from (a tree view: the visible
// ones; a tab control: its tabs; -1: the control has no items).
inline constexpr UINT kUserItemCount = 0x03F4;

// A class's state maker for a state record of type T.
template <class T> std::unique_ptr<ClassState> Make(Window&) {
    return std::make_unique<T>();
}

// The control's state record, or null when the window is of another class.
template <class T> T* StateOf(HWND h) {
    WindowPtr w = Peek(h);
    return w ? dynamic_cast<T*>(w->state.get()) : nullptr;
}

// A list box's tab stops as LB_SETTABSTOPS set them, in dialog template
// units (empty: the default); none when the box has no LBS_USETABSTOPS.
std::optional<std::vector<int>> ListTabStops(HWND list);

// The items a list box or combo box keeps.
struct ListItem {
    std::u16string text;
    ULONG_PTR data = 0;
    bool selected = false;
    UINT height = 0;
};

} // namespace vast::platform::windows

namespace vast::platform::windows {

// The transcript (script.cpp): a message that reached a dialog procedure
// (only those a test reads: commands, notifications, scrolls, timers, help,
// owner drawing), and any other entry.
void RecordMessage(HWND dialog, int templateId, UINT m, WPARAM wp, LPARAM lp);
void RecordEntry(testing::TranscriptEntry e);
// A dialog or sheet ("dialog", "sheet") that nobody ended: the transcript
// says whether it had no script or its script ran out.
void RecordUnscripted(HWND window, int templateId, const char* what, bool scripted);
// Plays a script on a window until it is gone or `ended` answers true.
void PlayOn(HWND window, int templateId, const testing::Script& script,
            const std::function<bool()>& ended);

// The classic look of the standard and common controls (render.cpp), drawn
// into the window's DC by the default painting while a picture is taken.
void PaintLook(HWND window, HDC dc);
void EraseLook(HWND window, HDC dc);
// The dialogs' usual font, "MS Shell Dlg" 8 points at the display's
// resolution (bold: a caption's); the caller deletes it.
HFONT ShellFont(bool bold);
// A dialog font's base units (dialog.cpp): the average width of the 52
// Latin letters, rounded, and the font's height (8 x 16 without a font).
void DialogBaseUnits(HFONT font, int& x, int& y);
// A font's character cell height (tmHeight) on the display; without a
// font, that of the dialogs' usual one, with which such windows draw.
UINT FontHeight(HANDLE font);
// A dialog template through the checked reader; false with the last
// error set when it cannot be found or read.
bool ReadTemplate(HINSTANCE inst, LPCWSTR name, DialogTemplate& t);
// The client size in pixels a dialog template asks for with its own font;
// false when the template cannot be found or read.
bool TemplateClientSize(HINSTANCE inst, LPCWSTR name, SIZE& size);

// A tooltip window's tools (commctrl.cpp), and whether it shows tips.
std::vector<testing::Tool> ToolsOf(HWND tooltip);
bool TooltipActive(HWND tooltip);

// The template a dialog was built from (0: none, or not a dialog).
int TemplateOf(HWND dialog);
// A property sheet's page: a child dialog of the frame, not yet shown.
HWND BuildPage(HINSTANCE inst, LPCWSTR name, HWND frame, DLGPROC proc, LPARAM param);
// Whether EndDialog ended the dialog (or it is gone), and its result.
bool DialogEnded(HWND dialog, INT_PTR* result);
// The sheet's part of the script (propsheet.cpp): a tab chosen by the user;
// false when `frame` is no sheet or the page cannot be shown.
bool SheetChoosePage(HWND frame, int index);
// The page a sheet shows (null: `frame` is no sheet).
HWND SheetCurrentPage(HWND frame);

} // namespace vast::platform::windows
