// Hooks through which tests and tools drive the headless window system:
// the scripts of user actions that dialogs play, the transcript of what the
// windows were told, pumping the thread's queue and counting its windows.
// Product code never calls these.
//
// Scripts and the transcript belong to the thread that runs the windows,
// like the windows themselves; every vast::testing::SetSandboxRoot clears
// those of the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/base.h"

namespace vast::testing {

// --- Scripts of user actions ------------------------------------------------------------
// One step of a user. Steps name a control by its id in the window the
// script plays on. After every step the thread's queue is pumped. A step
// that cannot be done (no such control, a hidden or disabled one, an item
// out of range) does nothing and is written to the transcript as refused.
struct Step {
    enum Kind {
        Click,       // a mouse click on the control (on an item of a list: choose it)
        DoubleClick, // a double click (on an item of a list)
        RightClick,  // a right click: WM_CONTEXTMENU with the cursor's place
        Choose,      // a choice from a combo box's list or a list box
        Type,        // focus the control, select its text, type the text
        Focus,       // give the control the focus
        Spin,        // `count` clicks on an up-down control's arrow (negative: down)
        Scroll,      // scroll code `count` on a scroll bar, or on the control's own
                     // vertical bar (position `pos` for the thumb codes)
        Key,         // a key (`count`: the virtual key) to the focus, as a dialog passes it
        Help,        // F1 on the control: WM_HELP with a HELPINFO
        Hover,       // the mouse rests on the control: the tip of the tool under it
                     // shows (written to the transcript)
        Page,        // choose tab `count` of a sheet
        Ok,          // the OK button (IDOK); without one, the dialog's default button
        Cancel,      // the Cancel button (IDCANCEL), or Escape without one
        Apply, Next, Back, Finish, // a sheet's buttons (refused when not shown or disabled)
        SheetHelp,   // the sheet's Help button: PSN_HELP
        Pump,        // only pump the queue
        Advance,     // move the clock on by `ms` and pump (due timers: WM_TIMER)
        Call,        // run `call` with the window the script plays on
    };
    Kind kind = Pump;
    int id = 0;
    int item = -1;       // Click, DoubleClick, Choose: the item (-1: none, or by text)
    std::u16string text; // Type; Choose by the item's text
    int count = 0;       // Spin clicks, Scroll code, Key
    int pos = 0;         // Scroll: thumb position
    bool escape = false; // Choose: leave the list with Escape instead
    bool shift = false, control = false; // Key
    uint64_t ms = 0;                     // Advance
    std::function<void(HWND)> call;
};
using Script = std::vector<Step>;

namespace act {
VAST_API Step Click(int id, int item = -1);
VAST_API Step DoubleClick(int id, int item = -1);
VAST_API Step RightClick(int id);
VAST_API Step Choose(int id, int item);
VAST_API Step Choose(int id, std::u16string text);
VAST_API Step ChooseEscape(int id, int item);
VAST_API Step Type(int id, std::u16string text);
VAST_API Step Focus(int id);
VAST_API Step Spin(int id, int clicks);
VAST_API Step Scroll(int id, int code, int pos = 0);
VAST_API Step Key(int virtualKey, bool shift = false, bool control = false);
VAST_API Step Help(int id);
VAST_API Step Hover(int id);
VAST_API Step Page(int index);
VAST_API Step Ok();
VAST_API Step Cancel();
VAST_API Step Apply();
VAST_API Step Next();
VAST_API Step Back();
VAST_API Step Finish();
VAST_API Step SheetHelp();
VAST_API Step Pump();
VAST_API Step Advance(uint64_t ms);
VAST_API Step Call(std::function<void(HWND)> call);
} // namespace act

// A script in its text form: one step a line, as the transcript names the
// steps; blank lines and lines starting with '#' are skipped. Controls and
// items are numbers, texts are in double quotes (\" and \\ inside), keys
// are numbers or names (VK_RETURN, ...), scroll codes numbers or names
// (SB_LINEDOWN, ...):
//   click ID [ITEM]     dblclick ID [ITEM]    rclick ID
//   choose ID ITEM|"TEXT" [escape]            type ID "TEXT"
//   focus ID   spin ID CLICKS   scroll ID CODE [POS]   help ID   hover ID
//   key VK [shift] [ctrl]   page INDEX   advance MS
//   ok   cancel   apply   next   back   finish   sheethelp   pump
// Answers false with `error` ("line 3: ...") at the first line it cannot
// read; `out` then holds nothing.
VAST_API bool ParseScript(std::string_view text, Script& out, std::string* error = nullptr);

// The next modal dialog built from template `templateId` (0: any template
// that has none of its own queued) plays the script; each opening takes the
// next one.
VAST_API void QueueDialogScript(WORD templateId, Script script);
// The same for the next property sheet whose first page has template
// `templateId`. Steps on controls look in the page shown first, then in the
// frame (OK is IDOK, Apply PSID_APPLYNOW, ...).
VAST_API void QueueSheetScript(WORD templateId, Script script);
// The wizard buttons a sheet shows (PSWIZB_*), as PSM_SETWIZBUTTONS set them.
VAST_API DWORD WizardButtons(HWND sheet);
// compstui: the n-th page it is asked to add from now (1: the next) is
// refused; its frames get this title and module (GWLP_HINSTANCE) instead of
// those the header names (an empty title keeps the header's).
VAST_API void RefuseCommonSheetPage(unsigned n);
VAST_API void SetCommonSheetFrame(std::u16string title, HINSTANCE module);
// Plays a script on a window (a modeless dialog, or any window with
// controls) now.
VAST_API void Play(HWND window, const Script& script);

// Unscripted message boxes answer 0 (ERROR_CANCELLED), unscripted dialogs
// and sheets -1, unscripted common dialogs fail with CDERR_DIALOGFAILURE.
// Off by default (boxes take their default button, dialogs are cancelled).
VAST_API void SetStrictBoxes(bool strict);
// A run where nobody can answer (a tool run from a script, a headless job):
// an unscripted message box gives up as a user who closes it does: IDCANCEL
// when it has a Cancel button, IDNO for Yes and No, IDABORT for Abort, Retry
// and Ignore, IDOK for a lone OK. Off by default and at each new sandbox;
// strict boxes answer 0 all the same.
VAST_API void SetUnattendedBoxes(bool unattended);
// Boxes, dialogs, sheets and common dialogs that ran without an answer or
// script since the sandbox was set.
VAST_API size_t UnscriptedCount();

// --- Common dialogs ----------------------------------------------------------------------------
struct FileAnswer {
    enum Kind { Path, Cancel, Error } kind = Cancel;
    std::u16string path; // Path: the chosen Windows path
    DWORD error = 0;     // Error: CommDlgExtendedError's code
};
VAST_API void PushFileDialogAnswer(FileAnswer answer);
// A colour to choose (0x00BBGGRR), or Cancel with `cancel`.
VAST_API void PushColorAnswer(DWORD color, bool cancel = false);
// The fields a file dialog was opened with.
struct FileDialogRecord {
    bool save;
    HWND owner;
    std::u16string title, initialDir, defExt, file; // file: lpstrFile as given
    std::vector<std::u16string> filter;             // name, pattern, name, ...
    DWORD filterIndex, flags, maxFile;
};
VAST_API std::vector<FileDialogRecord> FileDialogs();
// The fields a colour dialog was opened with: its flags, the colour in
// rgbResult and the 16 custom colours (empty when none were given).
struct ColorDialogRecord {
    HWND owner;
    DWORD flags;
    DWORD color;
    std::vector<DWORD> custom;
};
VAST_API std::vector<ColorDialogRecord> ColorDialogs();

// --- Painting requests --------------------------------------------------------------------------
// RedrawWindow's calls on the calling thread, in order (a window that does
// not exist is not recorded: the call fails).
struct RedrawRecord {
    HWND window = nullptr;
    bool hasRect = false; // a rectangle was given (`rect`)
    RECT rect{};
    bool hasRegion = false;
    UINT flags = 0; // RDW_*
};
VAST_API std::vector<RedrawRecord> RedrawCalls();
VAST_API void ClearRedrawCalls();

// --- Transcript ------------------------------------------------------------------------------
// What the windows of the thread were told, in order.
struct TranscriptEntry {
    enum Kind {
        Step,    // a script step (`text` names it; `value` 1 when refused)
        Message, // a message that reached a dialog procedure
        Opened,  // a dialog was built (templateId, window)
        Closed,  // it ended (`value`: its result)
        Posted,  // PSM_SETWIZBUTTONS reached a sheet (`value`: the buttons)
        Unscripted, // a dialog or sheet ran without a script, or past its end
        Tip,     // a hover showed a tooltip (`id`: the tool's id, `value`: 1 when
                 // no tool was under the cursor)
    };
    Kind kind = Message;
    HWND window = nullptr; // the dialog
    int templateId = 0;    // its template (0: none)
    UINT message = 0;      // Message: WM_COMMAND, WM_NOTIFY, ...
    int id = 0;            // WM_COMMAND: the control's id; WM_NOTIFY: idFrom
    int code = 0;          // the notification code
    LONG_PTR value = 0;
    std::string text; // the line as TranscriptText prints it
};
VAST_API std::vector<TranscriptEntry> Transcript();
// One line per entry, e.g. "dialog 200: WM_COMMAND 1002 EN_CHANGE",
// "page 101: WM_NOTIFY 0 PSN_SETACTIVE".
VAST_API std::string TranscriptText();
VAST_API void ClearTranscript();

// --- Tooltips -----------------------------------------------------------------------------------
// A tool of a tooltip window, as TTM_ADDTOOLW and the later messages left it.
struct Tool {
    HWND tooltip = nullptr;
    HWND window = nullptr; // the tool's window (TOOLINFOW.hwnd)
    UINT_PTR id = 0;       // uId (with TTF_IDISHWND: the control)
    UINT flags = 0;
    RECT rect{};
    HINSTANCE instance = nullptr;
    std::u16string text; // a string resource's id is read from `instance`
    bool callback = false; // LPSTR_TEXTCALLBACKW
    LPARAM param = 0;
};
// The tools of a tooltip window, in the order they were added (empty for
// any other window).
VAST_API std::vector<Tool> Tools(HWND tooltip);

// --- Pictures ------------------------------------------------------------------------------------
// A PNG (8-bit RGB) of the window and its visible children, the size of the
// window's rectangle: each window paints into a DC of its own through its
// WM_ERASEBKGND and WM_PAINT (owner-drawn items and pictures by their
// handlers, the controls in Windows' classic look), children over their
// parent within its client area. Empty for a window that is gone or larger
// than 8192 pixels a side.
VAST_API std::vector<uint8_t> RenderWindowPng(HWND window);

// Dispatches every message waiting in the calling thread's queue, and the
// WM_TIMER of each timer that is due (at most one per timer); answers how
// many it dispatched.
VAST_API size_t PumpMessages();
// Windows alive on the calling thread (for leak checks).
VAST_API size_t OpenWindowCount();

} // namespace vast::testing
