// Windows without a screen: records in the handle table, their messages, the
// thread's queue and timers, the focus, and the geometry of nested windows.
//
// Sound behaviour where a careless stand-in would fault: a posted WM_TIMER
// calls a timer procedure only when a live timer was set with it; a window destroyed
// inside one of its own handlers keeps its record until the handler returns
// (the sender holds a reference), while its handle leaves the table at once,
// so later messages to it fail instead of reaching freed memory; a second
// DestroyWindow from inside WM_DESTROY is refused.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "vast/platform_testing_windows.h"
#include "windows/windows_internal.h"
#include "win32/error.h"
#include "win32/gdi.h"
#include "win32/icon.h"
#include "win32/ui.h"

namespace vast::platform::windows {
namespace {

// Folds ASCII a to z and leaves other characters alone, so class and property names that differ in
// the case of an accented letter stay different.
std::u16string Upper(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z') {
            c = char16_t(c - u'a' + u'A');
        }
    }
    return s;
}

// Allocated on first use and kept for the life of the process, so classes can register during
// static initialisation in whatever order it runs.
std::vector<const WindowClass*>& Classes() {
    static auto* classes = new std::vector<const WindowClass*>;
    return *classes;
}

// A property's key: the upper-cased name, or "#n" for an atom.
std::u16string PropKey(LPCWSTR name) {
    auto v = reinterpret_cast<ULONG_PTR>(name);
    // A pointer value up to 0xFFFF is a number in pointer form, not an address. It must be sorted
    // out before Upper reads it as a string. Atom 5 becomes "#5", the same key as the string "#5",
    // and "Size" and "SIZE" share one key.
    if (v <= 0xFFFF) {
        std::u16string key = u"#";
        for (char c : std::to_string(v)) {
            key += char16_t(c);
        }
        return key;
    }
    return Upper(name);
}

// Empties the posted messages of the thread that runs it and leaves its windows and timers in
// place. The lock is needed because other threads may post into the same queue.
SandboxReset s_reset([] {
    ThreadState& t = Thread();
    std::lock_guard<std::mutex> g(t.queue->lock);
    t.queue->posted.clear();
});

// A class a program registered (RegisterClassW): its name kept with it.
struct ProgramClass {
    std::u16string name;
    HINSTANCE instance;
    WindowClass cls;
};

// Holds pointers, not records, because every window keeps the address of its class. Growth of the
// vector moves the pointers while each ProgramClass stays where it is.
std::vector<std::unique_ptr<ProgramClass>>& ProgramClasses() {
    static auto* classes = new std::vector<std::unique_ptr<ProgramClass>>;
    return *classes;
}

// Does nothing when the handle is not in the list, and keeps the order of the others, which
// GetWindow and hit testing rely on.
void RemoveFrom(std::vector<HWND>& v, HWND h) {
    v.erase(std::remove(v.begin(), v.end(), h), v.end());
}

} // namespace

// The kind is registered once, on the first call, and passed with later table lookups so that a
// handle of another kind is not taken for a window.
handles::Kind WindowKind() {
    static const handles::Kind k = handles::RegisterKind("window");
    return k;
}

// The quiet lookup: null for a null, unknown or destroyed window, with the caller's last error
// preserved. Internal walks use it so that a failed probe does not disturb the error a program
// reads later.
WindowPtr Peek(HWND h) {
    if (!h) {
        return nullptr;
    }
    DWORD saved = GetLastError();
    WindowPtr w = handles::Get<Window>(h, WindowKind());
    SetLastError(saved);
    // Release sets the destroyed flag shortly before it closes the handle, so the flag covers the
    // steps in between, while the table still finds the record.
    return w && !w->destroyed ? w : nullptr;
}

// The lookup for API entry points: as Peek, but a failure sets ERROR_INVALID_WINDOW_HANDLE. The
// returned pointer shares ownership, so the record outlives a handler that destroys the window.
WindowPtr Get(HWND h) {
    WindowPtr w = Peek(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return w;
}

// Each thread has its own windows, timers, focus and cursor, which is why they are used without a
// lock. The queue is the exception: PostMessageW reaches it from other threads, so its posted list
// is touched under its lock.
ThreadState& Thread() {
    static thread_local ThreadState t;
    return t;
}

// Keeps the pointer and copies nothing, so the class must live as long as lookups and windows can
// use it.
void RegisterClass(const WindowClass* cls) {
    Classes().push_back(cls);
}

// Looks in the program's classes first, then in the built-in ones, ignoring ASCII case. The result
// points into a lasting record, and CreateWindowExW stores it in the window. Leaves the last error
// for the caller to set.
const WindowClass* FindClass(LPCWSTR name) {
    if (!name) {
        return nullptr;
    }
    // The one number accepted as a class name is the dialog class's atom, which is turned into its
    // string name. Other numbers are refused before Upper could read them as addresses.
    if (reinterpret_cast<ULONG_PTR>(name) == 0x8002) {
        name = u"#32770";
    } else if (reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF) {
        return nullptr;
    }
    std::u16string key = Upper(name);
    for (const auto& pc : ProgramClasses()) {
        if (Upper(pc->name) == key) {
            return &pc->cls;
        }
    }
    for (const WindowClass* c : Classes()) {
        if (Upper(c->name) == key) {
            return c;
        }
    }
    return nullptr;
}

// Falls back to 96 when there is no screen DC or it reports nothing positive, so the metrics
// scaled from this value never collapse to zero.
int DisplayDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

FrameParts FrameOf(DWORD style, DWORD exStyle) {
    FrameParts f;
    // The widest frame wins, and the order matters: WS_CAPTION contains both WS_BORDER and
    // WS_DLGFRAME, so a captioned window without a sizing frame must meet the dialog frame test
    // before the plain border test. It gets 3 pixels, not 1.
    if (style & WS_THICKFRAME) {
        f.frame = GetSystemMetrics(SM_CXSIZEFRAME);
    } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
        f.frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    } else if (style & WS_BORDER) {
        f.frame = GetSystemMetrics(SM_CXBORDER);
    }
    // WS_CAPTION is two bits, so both must be set. Testing for a nonzero result would give a
    // window with only WS_BORDER a caption.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        f.caption = GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    }
    f.clientEdge = (exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0;
    f.staticEdge = (exStyle & WS_EX_STATICEDGE) ? GetSystemMetrics(SM_CXBORDER) : 0;
    return f;
}

// Returns thicknesses per side, not a rectangle with a position. A sizable window with a caption
// at 96 dpi gives 4, 23, 4, 4: frame 4 on each side plus caption 19 on top. A client edge would
// add 2 to each side.
RECT FrameInsets(DWORD style, DWORD exStyle) {
    FrameParts f = FrameOf(style, exStyle);
    const LONG side = f.frame + f.clientEdge + f.staticEdge;
    return {side, side + f.caption, side, side};
}

// Adds shown scroll bars to the frame's insets. It reads the window's current styles and bars, so
// a change to either moves the client area the next time geometry is asked for.
RECT NonClientInsets(const Window& w) {
    RECT r = FrameInsets(w.style, w.exStyle);
    // The window's own scroll bars sit inside its frame and edges.
    if (w.bars[SB_VERT].shown) {
        r.right += GetSystemMetrics(SM_CXVSCROLL);
    }
    if (w.bars[SB_HORZ].shown) {
        r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    }
    return r;
}

// The client area measured from the window's own top left corner. A 100 by 50 window with a fixed
// frame and a caption at 96 dpi has insets 3, 22, 3, 3 and so yields 3, 22, 97, 47.
RECT ClientInWindow(const Window& w) {
    RECT in = NonClientInsets(w);
    const int64_t width = int64_t(w.rect.right) - w.rect.left;
    const int64_t height = int64_t(w.rect.bottom) - w.rect.top;
    // A window smaller than its frame gets an empty client area, never an inverted one: right and
    // bottom stop at left and top. The subtraction runs in 64 bits because the two coordinates may
    // lie further apart than an int can hold.
    RECT r{in.left, in.top, ClampedCoordinate(std::max<int64_t>(in.left, width - in.right)),
           ClampedCoordinate(std::max<int64_t>(in.top, height - in.bottom))};
    return r;
}

// Climbs the parents by recursion and adds up their client origins. A window without WS_CHILD, or
// whose parent is gone, ends the climb, since its rectangle is taken as screen coordinates
// already.
RECT ScreenRect(const Window& w) {
    WindowPtr p = (w.style & WS_CHILD) ? Peek(w.parent) : nullptr;
    if (!p) {
        return w.rect;
    }
    // A child is placed in its parent's client area.
    const RECT pr = ScreenRect(*p);
    const RECT pc = ClientInWindow(*p);
    const int64_t left = int64_t(pr.left) + pc.left, top = int64_t(pr.top) + pc.top;
    const int64_t clientWidth = int64_t(pc.right) - pc.left;
    RECT r;
    // In a right-to-left parent x counts from the right edge of the client area, so the child's
    // edges swap roles. With the client area starting at 200 and 100 wide, a child at 10 to 30
    // lands on 270 to 290.
    if (p->exStyle & WS_EX_LAYOUTRTL) {
        r.left = ClampedCoordinate(left + clientWidth - w.rect.right);
        r.right = ClampedCoordinate(left + clientWidth - w.rect.left);
    } else {
        r.left = ClampedCoordinate(left + w.rect.left);
        r.right = ClampedCoordinate(left + w.rect.right);
    }
    r.top = ClampedCoordinate(top + w.rect.top);
    r.bottom = ClampedCoordinate(top + w.rect.bottom);
    return r;
}

// The client area in its own coordinates: left and top are 0, so right and bottom are its width
// and height.
RECT ClientRect(const Window& w) {
    RECT c = ClientInWindow(w);
    return {0, 0, ClampedCoordinate(int64_t(c.right) - c.left),
            ClampedCoordinate(int64_t(c.bottom) - c.top)};
}

// Packs the control's id in the low word and the code in the high word: id 5 with code 2 gives
// 0x00020005. Ids above 0xFFFF lose their upper bits here. A window that is no child sends
// nothing.
void NotifyParent(const Window& w, WORD code) {
    if (w.parent && (w.style & WS_CHILD)) {
        SendMessageW(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), LPARAM(w.self));
    }
}

// Fills the common header and sends it at once, so the caller's structure, often larger than
// NMHDR, need only live until the return. The parent's answer is handed back, and 0 stands for a
// control without a parent.
LRESULT SendNotify(HWND control, UINT code, NMHDR* hdr) {
    WindowPtr w = Peek(control);
    if (!w || !w->parent) {
        return 0;
    }
    hdr->hwndFrom = control;
    hdr->idFrom = UINT_PTR(w->id);
    hdr->code = code;
    return SendMessageW(w->parent, WM_NOTIFY, WPARAM(w->id), LPARAM(hdr));
}

} // namespace vast::platform::windows

// Null both for a window that is gone and for one with no paint DC set. DefWindowProcW draws only
// while this DC is set.
HDC vast::platform::WindowPictureDC(HWND window) {
    windows::WindowPtr w = windows::Peek(window);
    return w ? w->paintDC : nullptr;
}

using namespace vast::platform::windows;
namespace handles = vast::handles;

// --- Classes of the program ---------------------------------------------------------------

ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
    // A class needs a procedure and a real string name. Numbers in pointer form are refused
    // because the name is copied below.
    if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName ||
        reinterpret_cast<ULONG_PTR>(lpWndClass->lpszClassName) <= 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The lookup covers the built-in classes too, so a program cannot replace one of them, nor
    // register a name that differs only in ASCII case.
    if (FindClass(lpWndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto pc = std::make_unique<ProgramClass>();
    pc->name = lpWndClass->lpszClassName;
    pc->instance = lpWndClass->hInstance;
    pc->cls.proc = lpWndClass->lpfnWndProc;
    auto& all = ProgramClasses();
    all.push_back(std::move(pc));
    // The class's name points into the record's own string, so it stays valid after the caller's
    // WNDCLASSW is gone and when the vector grows.
    all.back()->cls.name = all.back()->name.c_str();
    // Numbers follow the order of registration: the first class gets 0xC000, the third 0xC002.
    // Records are never taken out of the vector, so a number is not handed out twice until 0xFFFF
    // is passed.
    return ATOM(0xC000 + all.size() - 1);
}

// Both the name and the instance must match, so one module cannot remove a class that another
// registered.
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    auto& all = ProgramClasses();
    for (auto& pc : all) {
        if (pc && lpClassName && reinterpret_cast<ULONG_PTR>(lpClassName) > 0xFFFF &&
            Upper(pc->name) == Upper(lpClassName) && pc->instance == hInstance) {
            // The record stays (windows of the class may still use it); only
            // its name leaves the lookup.
            pc->name.clear();
            return TRUE;
        }
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

// --- Creating and destroying -------------------------------------------------------------

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                            DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                            HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
    const WindowClass* cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    WindowPtr parent;
    if (hWndParent) {
        parent = Get(hWndParent);
        if (!parent) {
            return nullptr;
        }
    } else if (dwStyle & WS_CHILD) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // An overlapped window has a caption and a border.
    if (!(dwStyle & (WS_POPUP | WS_CHILD))) {
        dwStyle |= WS_CAPTION | WS_CLIPSIBLINGS;
    }
    auto w = std::make_shared<Window>();
    w->cls = cls;
    // The window belongs to the creating thread. Sharing its queue here lets PostMessageW deliver
    // to it from any thread.
    w->queue = Thread().queue;
    w->style = dwStyle;
    w->exStyle = dwExStyle;
    w->instance = hInstance;
    w->proc = cls->proc;
    // A default X sets Y to 0 as well, whatever Y was, and a default width does the same to the
    // height. The test must come before the sums below, which would otherwise work with the marker
    // value.
    if (X == CW_USEDEFAULT) {
        X = Y = 0;
    }
    if (nWidth == CW_USEDEFAULT) {
        nWidth = nHeight = 0;
    }
    // Negative sizes count as 0, and the far edges are added in 64 bits, so a large X plus a large
    // width cannot wrap round.
    w->rect = {X, Y, ClampedCoordinate(int64_t(X) + std::max(nWidth, 0)),
               ClampedCoordinate(int64_t(Y) + std::max(nHeight, 0))};
    if (dwStyle & WS_CHILD) {
        w->parent = hWndParent;
        // For a child the menu argument carries its id, which NotifyParent later sends back to the
        // parent.
        w->id = int(reinterpret_cast<INT_PTR>(hMenu));
        // A child of a right-to-left window lays out right to left too.
        if ((parent->exStyle & WS_EX_LAYOUTRTL) && !(parent->exStyle & WS_EX_NOINHERITLAYOUT)) {
            w->exStyle |= WS_EX_LAYOUTRTL;
        }
    } else if (parent) {
        // The owner is always a top-level window: when a child is passed, its root is stored
        // instead. DestroyWindow finds owned windows by this field.
        w->owner = GetAncestor(hWndParent, GA_ROOT);
    }
    // Runs before the window has a handle, so makeState sees the styles, place and parent but
    // cannot send the window messages through its self handle.
    if (cls->makeState) {
        w->state = cls->makeState(*w);
    }
    HWND h = static_cast<HWND>(handles::Insert(WindowKind(), w));
    if (!h) {
        // Nothing has been listed yet, so dropping the shared pointer is all the clean-up needed.
        return nullptr;
    }
    w->self = h;
    Thread().windows.push_back(h);
    if (parent && (dwStyle & WS_CHILD)) {
        // New children go to the back. The front of the list is the top of the stacking order, so
        // an older sibling is hit first where two overlap.
        parent->children.push_back(h);
    }
    // Carries the adjusted style but the extended style as it was asked for, without an inherited
    // right-to-left flag. Handlers may write to it, yet place and style are not read back from it.
    CREATESTRUCTW cs{lpParam,  hInstance, hMenu, hWndParent,       nHeight,     nWidth,
                     Y,        X,         LONG(dwStyle),   lpWindowName, lpClassName, dwExStyle};
    // A zero answer refuses the window. A handler may also have destroyed it; then DestroyWindow
    // fails harmlessly, and the error set after it is the one the caller sees.
    if (!SendMessageW(h, WM_NCCREATE, 0, LPARAM(&cs)) || !IsWindow(h)) {
        DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The text is stored straight into the record, with no WM_SETTEXT, after WM_NCCREATE and
    // before WM_CREATE, so the WM_CREATE handler can already read it. A number in pointer form
    // leaves the text empty.
    if (lpWindowName && reinterpret_cast<ULONG_PTR>(lpWindowName) > 0xFFFF) {
        w->text = lpWindowName;
    }
    // Only -1 refuses here. The 0 that DefWindowProcW returns for messages it does not know
    // therefore lets creation go on.
    if (SendMessageW(h, WM_CREATE, 0, LPARAM(&cs)) == -1 || !IsWindow(h)) {
        DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return h;
}

namespace {

// The first pass of destruction, from the parent down: each window hears WM_DESTROY while its
// children still exist. The flag is set before the message so that a DestroyWindow from the
// handler is refused.
void SendDestroy(const WindowPtr& w) {
    w->destroying = true;
    SendMessageW(w->self, WM_DESTROY, 0, 0);
    // Works on a copy because a handler may destroy or create children and so change the list.
    // Peek then skips those already gone.
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (WindowPtr cw = Peek(c); cw && !cw->destroying) {
            SendDestroy(cw);
        }
    }
}

// The second pass, from the children up: each window gets WM_NCDESTROY as its last message, then
// leaves the lists, the queue and the table. The children are copied because each one removes
// itself from this window's list.
void Release(const WindowPtr& w) {
    std::vector<HWND> children = w->children;
    for (HWND c : children) {
        if (WindowPtr cw = Peek(c)) {
            Release(cw);
        }
    }
    SendMessageW(w->self, WM_NCDESTROY, 0, 0);
    // Set only after WM_NCDESTROY has been sent, since SendMessageW refuses a window that carries
    // the flag.
    w->destroyed = true;
    ThreadState& t = Thread();
    if (t.focus == w->self) {
        t.focus = nullptr;
    }
    if (t.active == w->self) {
        t.active = nullptr;
    }
    // Timers and posted messages of the window go with it. Otherwise they would still be handed
    // out for a handle that no longer has a window.
    std::erase_if(t.timers, [&](const Timer& tm) { return tm.window == w->self; });
    RemoveFrom(t.windows, w->self);
    if (WindowPtr p = Peek(w->parent)) {
        RemoveFrom(p->children, w->self);
    }
    {
        std::lock_guard<std::mutex> g(w->queue->lock);
        std::erase_if(w->queue->posted, [&](const MSG& m) { return m.hwnd == w->self; });
    }
    // Closes the handle last, after every step that compares with self. The record itself lives
    // until the last shared pointer to it goes.
    handles::Close(w->self, WindowKind());
}

} // namespace

BOOL WINAPI DestroyWindow(HWND hWnd) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return FALSE;
    }
    // True when a handler of this window calls in while it is being destroyed. Going on would run
    // both passes a second time inside the first.
    if (w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The windows it owns go first.
    std::vector<HWND> all = Thread().windows;
    // Loops over a copy, since each nested call removes windows from the thread's list. Peek skips
    // any that went together with an earlier one.
    for (HWND o : all) {
        if (WindowPtr ow = Peek(o); ow && ow->owner == hWnd && !ow->destroying) {
            DestroyWindow(o);
        }
    }
    // A focus inside the window leaves it before it goes.
    HWND focus = Thread().focus;
    if (focus && (focus == hWnd || IsChild(hWnd, focus))) {
        // The focus is cleared before the message, so the handler finds no window focused. It runs
        // ahead of WM_DESTROY, while the losing control and its parents are still whole.
        Thread().focus = nullptr;
        SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    }
    // The order is fixed: the whole tree hears WM_DESTROY before any part of it is released, so
    // handlers can still reach their children.
    SendDestroy(w);
    Release(w);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return Peek(hWnd) != nullptr;
}

// --- Messages -----------------------------------------------------------------------------

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return 0;
    }
    // `w` keeps the record alive while the procedure runs, even when it
    // destroys its own window.
    return w->proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A window's message goes to the queue of the thread that created it. Without a window it goes
    // to the caller's own. The shared pointer keeps the queue alive even if the window goes in the
    // meantime.
    std::shared_ptr<Queue> q;
    if (hWnd) {
        WindowPtr w = Get(hWnd);
        if (!w) {
            return FALSE;
        }
        q = w->queue;
    } else {
        q = Thread().queue;
    }
    // Time and cursor are stamped at posting. The cursor is that of the posting thread, not of the
    // thread that will read the message.
    MSG m{hWnd, Msg, wParam, lParam, DWORD(vast::platform::ClockTickMs()), Thread().cursor};
    std::lock_guard<std::mutex> g(q->lock);
    q->posted.push_back(m);
    return TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A window filter also admits the window's descendants. A range of 0 to 0 means every message.
    // Thread timers and messages have no window, so they pass only when no window is asked for.
    auto matches = [&](HWND target, UINT msg) {
        if (hWnd && target != hWnd && !IsChild(hWnd, target)) {
            return false;
        }
        return (wMsgFilterMin == 0 && wMsgFilterMax == 0) ||
               (msg >= wMsgFilterMin && msg <= wMsgFilterMax);
    };
    ThreadState& t = Thread();
    {
        std::lock_guard<std::mutex> g(t.queue->lock);
        // Takes the first match in posting order and may pass over earlier messages that the
        // filter rejects. The message is copied before the erase, which invalidates the iterator,
        // and the loop is left at once.
        for (auto it = t.queue->posted.begin(); it != t.queue->posted.end(); ++it) {
            if (matches(it->hwnd, it->message)) {
                *lpMsg = *it;
                if (wRemoveMsg & PM_REMOVE) {
                    t.queue->posted.erase(it);
                }
                return TRUE;
            }
        }
    }
    // Timers come when nothing else waits, the earliest due first.
    uint64_t now = vast::platform::ClockTickMs();
    Timer* due = nullptr;
    for (Timer& tm : t.timers) {
        // The strict comparison leaves a tie to the timer that stands first in the list.
        if (tm.due <= now && matches(tm.window, WM_TIMER) && (!due || tm.due < due->due)) {
            due = &tm;
        }
    }
    if (!due) {
        return FALSE;
    }
    *lpMsg = MSG{due->window, WM_TIMER, due->id, LPARAM(due->proc), DWORD(now), t.cursor};
    if (wRemoveMsg & PM_REMOVE) {
        // Counts from now, not from the missed due time, so late intervals melt into one. A 10 ms
        // timer due at 100 and fetched at 135 fires once and is next due at 145. Without PM_REMOVE
        // it stays due and is found again.
        due->due = now + due->elapse;
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    if (!lpMsg) {
        return 0;
    }
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        // Only a procedure a live timer was set with is called: a WM_TIMER
        // anyone posted must not make the dispatcher jump to its lParam.
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        for (const Timer& tm : Thread().timers) {
            if (tm.window == lpMsg->hwnd && tm.id == lpMsg->wParam && tm.proc == proc) {
                // Returns right after the call because the procedure may set or kill timers, which
                // would invalidate the loop over them. A timer killed between fetch and dispatch
                // no longer matches, so its procedure is not called.
                proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
                return 0;
            }
        }
    }
    // A thread message has no procedure to receive it, so it is dropped with 0.
    if (!lpMsg->hwnd) {
        return 0;
    }
    return SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// Calls the given procedure without looking at the window's current one. A subclass uses it to
// pass messages on to the procedure that SetWindowLongPtrW returned.
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
    if (!lpPrevWndFunc) {
        return 0;
    }
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// What a window does with messages its own procedure leaves alone. Text and font live in the
// record here, so a procedure that keeps them elsewhere must answer the matching messages itself.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return 0;
    }
    switch (Msg) {
    case WM_NCCREATE:
        // CreateWindowExW takes 0 as a refusal, so the default answer has to be TRUE.
        return TRUE;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        return TRUE;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || wParam == 0) {
            return 0;
        }
        // The size given counts the terminator. With room for 3, "Hello" comes back as "He" and
        // the result is 2. A size of 0 is turned away above because the subtraction would wrap.
        size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::memcpy(out, w->text.data(), n * sizeof(char16_t));
        out[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HANDLE>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_ERASEBKGND:
        // Draws only into the DC set for taking a picture. With any other DC the background still
        // counts as erased.
        if (w->paintDC && HDC(wParam) == w->paintDC) {
            EraseLook(hWnd, w->paintDC);
        }
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        // BeginPaint and EndPaint run in either case to keep the DC balanced, but the look is
        // drawn only when the DC obtained is the picture's.
        if (w->paintDC && ps.hdc == w->paintDC) {
            PaintLook(hWnd, ps.hdc);
        }
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
        // A child passes them on to its parent.
        if ((w->style & WS_CHILD) && w->parent) {
            return SendMessageW(w->parent, Msg, wParam, lParam);
        }
        return 0;
    default:
        return 0;
    }
}

// --- Window values ---------------------------------------------------------------------------

namespace {

// The dialog slots are small offsets that mean something else, or nothing, for other classes, so
// they are valid only when the class is marked as a dialog.
bool DialogIndex(const Window& w, int index) {
    return w.cls->dialog &&
           (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER);
}

} // namespace

// A result of 0 may be a stored value. Only a bad handle or index sets the last error, and success
// does not clear it.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return 0;
    }
    switch (nIndex) {
    case GWL_STYLE:
        // Goes through LONG, so a style with its top bit set comes out negative: WS_POPUP reads as
        // 0xFFFFFFFF80000000 in a 64-bit build.
        return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE:
        return LONG_PTR(LONG(w->exStyle));
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    default:
        break;
    }
    if (DialogIndex(*w, nIndex)) {
        if (nIndex == DWLP_MSGRESULT) {
            return w->msgResult;
        }
        return nIndex == DWLP_USER ? w->dlgUser : reinterpret_cast<LONG_PTR>(w->dlgProc);
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return 0;
    }
    LONG_PTR old = 0;
    switch (nIndex) {
    case GWL_STYLE:
    case GWL_EXSTYLE: {
        DWORD& field = nIndex == GWL_STYLE ? w->style : w->exStyle;
        // Old and new value are gathered before the field is written. The handler of
        // WM_STYLECHANGED then gets both, while the window already has the new style.
        STYLESTRUCT ss{field, DWORD(dwNewLong)};
        old = LONG_PTR(LONG(field));
        field = DWORD(dwNewLong);
        SendMessageW(hWnd, WM_STYLECHANGED, WPARAM(nIndex), LPARAM(&ss));
        return old;
    }
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // SendMessageW calls the procedure without a test, so null must never be stored.
        if (!dwNewLong) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        // The old procedure is returned for CallWindowProcW. A call already running in it finishes
        // there; later messages go to the new one.
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = dwNewLong;
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = int(dwNewLong);
        return old;
    default:
        break;
    }
    if (DialogIndex(*w, nIndex)) {
        if (nIndex == DWLP_MSGRESULT) {
            old = w->msgResult;
            w->msgResult = dwNewLong;
        } else if (nIndex == DWLP_USER) {
            old = w->dlgUser;
            w->dlgUser = dwNewLong;
        } else {
            old = reinterpret_cast<LONG_PTR>(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(dwNewLong);
        }
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Cuts the value to 32 bits, so in a 64-bit build pointers need the Ptr form.
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
    return LONG(GetWindowLongPtrW(hWnd, nIndex));
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
    return LONG(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpString) {
        if (w) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    // Replaces an earlier value under the same key. The window stores the handle only and closes
    // nothing, neither here nor on removal.
    w->props[PropKey(lpString)] = hData;
    return TRUE;
}

HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpString) {
        return nullptr;
    }
    auto it = w->props.find(PropKey(lpString));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpString) {
        return nullptr;
    }
    auto it = w->props.find(PropKey(lpString));
    if (it == w->props.end()) {
        return nullptr;
    }
    // Taken out before the erase, because the iterator is dead afterwards.
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

// --- Relations ---------------------------------------------------------------------------------

HWND WINAPI GetParent(HWND hWnd) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return nullptr;
    }
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return nullptr;
    }
    if (uCmd == GW_CHILD) {
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (uCmd == GW_OWNER) {
        return w->owner;
    }
    WindowPtr p = Peek(w->parent);
    // A reference into the parent's record, which p keeps alive while the list is read. The front
    // is the top of the stacking order, so GW_HWNDNEXT steps downwards.
    const std::vector<HWND>& sib = p ? p->children : Thread().windows;
    auto it = std::find(sib.begin(), sib.end(), hWnd);
    if (it == sib.end()) {
        return nullptr;
    }
    switch (uCmd) {
    case GW_HWNDFIRST:
        return sib.front();
    case GW_HWNDLAST:
        return sib.back();
    case GW_HWNDNEXT:
        return it + 1 == sib.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == sib.begin() ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
    WindowPtr w = Get(hwnd);
    if (!w) {
        return nullptr;
    }
    // For a window that is no child the desktop is the answer here, where GetParent would give its
    // owner.
    if (gaFlags == GA_PARENT) {
        return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
    }
    while ((w->style & WS_CHILD) && w->parent) {
        w = Peek(w->parent);
    }
    // First the parents up to the root, then from owner to owner. The second loop needs no climb
    // through parents, since CreateWindowExW stores a root as the owner.
    if (gaFlags == GA_ROOTOWNER) {
        while (w->owner) {
            WindowPtr o = Peek(w->owner);
            if (!o) {
                break;
            }
            w = o;
        }
    }
    return w->self;
}

// Holds for descendants at any depth but not for the window itself, which is why callers also
// compare the two handles. The climb ends at the first window without WS_CHILD, so owned windows
// do not count.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
    WindowPtr w = Peek(hWnd);
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == hWndParent) {
            return TRUE;
        }
        w = Peek(w->parent);
    }
    return FALSE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpClassName || nMaxCount <= 0) {
        return 0;
    }
    std::u16string name = w->cls->name;
    // Room is kept for the terminator: a count of 1 writes an empty string and returns 0.
    size_t n = std::min<size_t>(name.size(), size_t(nMaxCount - 1));
    std::memcpy(lpClassName, name.data(), n * sizeof(char16_t));
    lpClassName[n] = 0;
    return int(n);
}

HWND WINAPI GetActiveWindow(void) {
    return Peek(Thread().active) ? Thread().active : nullptr;
}

HWND WINAPI GetDesktopWindow(void) {
    // A fixed value, with no window record created for it here.
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010));
}

// --- Text ----------------------------------------------------------------------------------------

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!Get(hWnd)) {
        return FALSE;
    }
    // Goes through the procedure so that a control can treat its text in its own way. Null is sent
    // as an empty string, so handlers need not test for it.
    return SendMessageW(hWnd, WM_SETTEXT, 0, LPARAM(lpString ? lpString : u"")) ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    // Terminates the buffer before anything can fail, so the caller reads an empty string even for
    // a window that does not exist.
    if (lpString && nMaxCount > 0) {
        lpString[0] = 0;
    }
    if (!Get(hWnd) || !lpString || nMaxCount <= 0) {
        return 0;
    }
    return int(SendMessageW(hWnd, WM_GETTEXT, WPARAM(nMaxCount), LPARAM(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    if (!Get(hWnd)) {
        return 0;
    }
    return int(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// --- State -----------------------------------------------------------------------------------------

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return FALSE;
    }
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (bEnable == !wasDisabled) {
        return wasDisabled;
    }
    if (bEnable) {
        w->style &= ~WS_DISABLED;
    } else {
        // The flag comes before the loss of focus, so the handler of WM_KILLFOCUS already sees a
        // disabled window, and SetFocus would refuse to give it the focus back.
        w->style |= WS_DISABLED;
        if (Thread().focus == hWnd) {
            SetFocus(nullptr);
        }
    }
    SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Looks at the window's own flag only: an enabled child of a disabled parent still counts as
// enabled.
BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    WindowPtr w = Peek(hWnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return FALSE;
    }
    BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    // Every command but SW_HIDE simply shows the window. The result is the earlier visibility, and
    // no message is sent when nothing changes.
    bool show = nCmdShow != SW_HIDE;
    if (show != bool(was)) {
        if (show) {
            w->style |= WS_VISIBLE;
        } else {
            w->style &= ~WS_VISIBLE;
        }
        SendMessageW(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        // Read after WM_SHOWWINDOW, whose handler may have moved the focus. A hidden window must
        // not keep it, nor may one of its descendants.
        HWND focus = Thread().focus;
        if (!show && focus && (focus == hWnd || IsChild(hWnd, focus))) {
            SetFocus(nullptr);
        }
    }
    return was;
}

// The window and each of its parents up to the top-level one must have WS_VISIBLE. A chain that
// breaks before a top-level window counts as not visible.
BOOL WINAPI IsWindowVisible(HWND hWnd) {
    WindowPtr w = Peek(hWnd);
    while (w) {
        if (!(w->style & WS_VISIBLE)) {
            return FALSE;
        }
        if (!(w->style & WS_CHILD)) {
            return TRUE;
        }
        w = Peek(w->parent);
    }
    return FALSE;
}

// --- Focus -----------------------------------------------------------------------------------------

HWND WINAPI SetFocus(HWND hWnd) {
    ThreadState& t = Thread();
    if (hWnd) {
        WindowPtr w = Get(hWnd);
        if (!w || (w->style & WS_DISABLED)) {
            return nullptr;
        }
    }
    HWND old = Peek(t.focus) ? t.focus : nullptr;
    // Setting the focus where it already is sends no messages, so a handler that repeats the call
    // does not start a loop.
    if (old == hWnd) {
        return old;
    }
    // The focus moves first: the loser's handlers already see the gainer.
    t.focus = hWnd;
    t.focusLoser = old;
    if (old) {
        SendMessageW(old, WM_KILLFOCUS, WPARAM(hWnd), 0);
    }
    // The loser's handler may have moved the focus elsewhere. Then this window never had it in
    // effect and must not hear WM_SETFOCUS.
    if (hWnd && t.focus == hWnd) {
        SendMessageW(hWnd, WM_SETFOCUS, WPARAM(old), 0);
    }
    return old;
}

HWND WINAPI GetFocus(void) {
    ThreadState& t = Thread();
    return Peek(t.focus) ? t.focus : nullptr;
}

// --- Places ----------------------------------------------------------------------------------------

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpRect) {
        return FALSE;
    }
    *lpRect = ScreenRect(*w);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpRect) {
        return FALSE;
    }
    *lpRect = ClientRect(*w);
    return TRUE;
}

// The reverse of ClientInWindow, without scroll bars, which styles alone do not show. A client
// area of 0, 0, 200, 100 with a caption and fixed frame at 96 dpi grows to -3, -22, 203, 103; a
// menu moves the top to -41.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT in = FrameInsets(dwStyle, dwExStyle);
    if (bMenu) {
        in.top += GetSystemMetrics(SM_CYMENU);
    }
    lpRect->left = ClampedCoordinate(int64_t(lpRect->left) - in.left);
    lpRect->top = ClampedCoordinate(int64_t(lpRect->top) - in.top);
    lpRect->right = ClampedCoordinate(int64_t(lpRect->right) + in.right);
    lpRect->bottom = ClampedCoordinate(int64_t(lpRect->bottom) + in.bottom);
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
    return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    (void)bRepaint;
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return FALSE;
    }
    RECT r = w->rect;
    // Moving keeps the size, then sizing measures from the new corner. A window at 10, 10, 110, 60
    // sent to 30, 40 with size 50 by 20 passes through 30, 40, 130, 90 and ends at 30, 40, 80, 60.
    if (!(uFlags & SWP_NOMOVE)) {
        r = {X, Y, ClampedCoordinate(int64_t(X) + (int64_t(r.right) - r.left)),
             ClampedCoordinate(int64_t(Y) + (int64_t(r.bottom) - r.top))};
    }
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = ClampedCoordinate(int64_t(r.left) + std::max(cx, 0));
        r.bottom = ClampedCoordinate(int64_t(r.top) + std::max(cy, 0));
    }
    // Compared with the old rectangle before it is overwritten, so that messages go out only for a
    // real change.
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                 (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    if (!(uFlags & SWP_NOZORDER)) {
        WindowPtr p = Peek(w->parent);
        std::vector<HWND>& sib = p ? p->children : Thread().windows;
        // Taken out first, so the search below sees the list without this window and it cannot
        // appear twice. A handle that is not among the siblings puts it at the end.
        RemoveFrom(sib, hWnd);
        if (hWndInsertAfter == HWND_BOTTOM) {
            sib.push_back(hWnd);
        } else if (hWndInsertAfter == HWND_TOP) {
            sib.insert(sib.begin(), hWnd);
        } else {
            auto it = std::find(sib.begin(), sib.end(), hWndInsertAfter);
            sib.insert(it == sib.end() ? sib.end() : it + 1, hWnd);
        }
    }
    if (uFlags & SWP_SHOWWINDOW) {
        ShowWindow(hWnd, SW_SHOWNA);
    } else if (uFlags & SWP_HIDEWINDOW) {
        ShowWindow(hWnd, SW_HIDE);
    }
    if (moved) {
        SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    }
    if (sized) {
        // WM_SIZE carries the client size, not the window's. It is measured here, after the
        // earlier handlers have run, because a change of style or scroll bars would alter it.
        RECT c = ClientRect(*w);
        SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    }
    return TRUE;
}

namespace {

// The screen place of a window's client point (0, 0) and whether x runs
// leftwards from there (a right-to-left window's origin is its top right).
struct Origin {
    LONG x = 0, y = 0;
    bool rtl = false;
};

bool ClientOrigin(HWND h, Origin& o) {
    // A null handle means the screen, whose origin is 0, 0 and runs left to right. This lets the
    // mapping below treat screen and window alike.
    if (!h) {
        o = {};
        return true;
    }
    WindowPtr w = Get(h);
    if (!w) {
        return false;
    }
    RECT s = ScreenRect(*w);
    RECT c = ClientInWindow(*w);
    o.rtl = (w->exStyle & WS_EX_LAYOUTRTL) != 0;
    o.x = s.left + (o.rtl ? c.right : c.left);
    o.y = s.top + c.top;
    return true;
}

} // namespace

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
    Origin from, to;
    if (!ClientOrigin(hWndFrom, from) || !ClientOrigin(hWndTo, to)) {
        return 0;
    }
    // The result can rightly be 0 when both origins coincide. Clearing the error lets the caller
    // tell that from a failure, which leaves the error set by Get.
    SetLastError(ERROR_SUCCESS);
    for (UINT i = 0; i < cPoints && lpPoints; ++i) {
        // Each point goes to screen coordinates and from there into the target. From a
        // right-to-left origin at 300, x 10 is screen 290; in a left-to-right window with its
        // origin at 100 that becomes 190.
        LONG sx = from.rtl ? from.x - lpPoints[i].x : from.x + lpPoints[i].x;
        LONG sy = from.y + lpPoints[i].y;
        lpPoints[i].x = to.rtl ? to.x - sx : sx - to.x;
        lpPoints[i].y = sy - to.y;
    }
    // Where the origin of the one lands in the other.
    LONG dx = to.rtl ? to.x - from.x : from.x - to.x;
    LONG dy = from.y - to.y;
    return MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy)));
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    // Null has to be turned away here, because MapWindowPoints would take it for the screen and
    // report success.
    if (!Get(hWnd) || !lpPoint) {
        return FALSE;
    }
    MapWindowPoints(hWnd, nullptr, lpPoint, 1);
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    if (!Get(hWnd) || !lpPoint) {
        return FALSE;
    }
    MapWindowPoints(nullptr, hWnd, lpPoint, 1);
    return TRUE;
}

// Looks at direct children only and returns the parent itself when none is hit. Null means the
// point lies outside the client area or the window does not exist.
HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
    WindowPtr w = Get(hwnd);
    if (!w) {
        return nullptr;
    }
    RECT c = ClientRect(*w);
    if (pt.x < c.left || pt.x >= c.right || pt.y < c.top || pt.y >= c.bottom) {
        return nullptr;
    }
    // The front child is the topmost, so the first hit wins. A child skipped by the flags lets the
    // point through to siblings below it.
    for (HWND ch : w->children) {
        WindowPtr cw = Peek(ch);
        if (!cw) {
            continue;
        }
        if (((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) ||
            ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) ||
            ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT))) {
            continue;
        }
        // The child's stored rectangle and the point are both in the parent's client coordinates,
        // so a right-to-left parent needs no mirroring here.
        const RECT& r = cw->rect;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
            return ch;
        }
    }
    return hwnd;
}

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
    return ChildWindowFromPointEx(hWndParent, Point, CWP_ALL);
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpPoint = Thread().cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    // Later messages of this thread carry the place as their point. No mouse message is produced.
    Thread().cursor = {X, Y};
    return TRUE;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    // Two bytes whose addresses serve as distinct, lasting handles. Their contents are not used.
    static char system[2];
    const auto id = reinterpret_cast<ULONG_PTR>(lpCursorName);
    if (!hInstance && (id == 32512 || id == 32649)) {
        return reinterpret_cast<HCURSOR>(&system[id == 32512 ? 0 : 1]);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    auto* before = static_cast<HCURSOR>(Thread().cursorShape);
    Thread().cursorShape = hCursor;
    return before;
}

HCURSOR WINAPI GetCursor(void) {
    return static_cast<HCURSOR>(Thread().cursorShape);
}

// --- Painting ------------------------------------------------------------------------------------

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT*, BOOL) {
    return hWnd ? Get(hWnd) != nullptr : TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    return Get(hWnd) != nullptr;
}

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HANDLE hrgnUpdate, UINT flags) {
    if (hWnd && !Get(hWnd)) {
        return FALSE;
    }
    vast::testing::RedrawRecord r;
    r.window = hWnd;
    r.hasRect = lprcUpdate != nullptr;
    // The rectangle is copied, since the caller's may be gone when the record is read. For a
    // region only its presence is noted.
    r.rect = lprcUpdate ? *lprcUpdate : RECT{};
    r.hasRegion = hrgnUpdate != nullptr;
    r.flags = flags;
    Thread().redraws.push_back(r);
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    WindowPtr w = Get(hWnd);
    if (!w || !lpPaint) {
        return nullptr;
    }
    *lpPaint = PAINTSTRUCT{};
    // While a picture is taken the window paints into its own DC.
    lpPaint->hdc = GetDC(hWnd);
    // With no update region kept, the whole client area always counts as due for painting.
    lpPaint->rcPaint = ClientRect(*w);
    return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint) {
        return FALSE;
    }
    // Gives back the DC that BeginPaint took, so the two calls must come in pairs with the same
    // structure.
    ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

// --- Rectangles ------------------------------------------------------------------------------------

BOOL WINAPI IsRectEmpty(const RECT* lprc) {
    // A rectangle without width or height is empty, and so are an inverted one and a null pointer.
    return !lprc || lprc->left >= lprc->right || lprc->top >= lprc->bottom;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
    if (!lprcDst || !lprcSrc1 || !lprcSrc2) {
        return FALSE;
    }
    // Built in a local first, so the destination may be one of the sources. Rectangles 0 to 10 and
    // 10 to 20 only touch: left and right both become 10, and the result is empty and zeroed.
    RECT r{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
           std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
    if (IsRectEmpty(lprcSrc1) || IsRectEmpty(lprcSrc2) || IsRectEmpty(&r)) {
        *lprcDst = RECT{};
        return FALSE;
    }
    *lprcDst = r;
    return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
    if (!lprc) {
        return FALSE;
    }
    lprc->left += dx;
    lprc->right += dx;
    lprc->top += dy;
    lprc->bottom += dy;
    return TRUE;
}

BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
    if (!lprc) {
        return FALSE;
    }
    // Each side moves, so the width grows by twice dx. Negative amounts shrink the rectangle and
    // can turn it inside out, which IsRectEmpty reports as empty.
    lprc->left -= dx;
    lprc->right += dx;
    lprc->top -= dy;
    lprc->bottom += dy;
    return TRUE;
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
    // Left and top belong to the rectangle, right and bottom do not: with edges 0 and 10, 9 is
    // inside and 10 is outside. Neighbours that share an edge never both claim a point.
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top &&
           pt.y < lprc->bottom;
}

// --- Timers ----------------------------------------------------------------------------------------

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    if (hWnd && !Get(hWnd)) {
        return 0;
    }
    ThreadState& t = Thread();
    if (!hWnd) {
        // A timer without a window ignores the id passed in and gets a fresh one, which the caller
        // needs for KillTimer.
        nIDEvent = t.nextTimerId++;
    }
    // The floor keeps a timer from being due again at the moment it fires. With 0 it would be
    // found at once and PumpMessages would go on for as long as the clock stood still.
    UINT elapse = std::max<UINT>(uElapse, 10);
    uint64_t due = vast::platform::ClockTickMs() + elapse;
    for (Timer& tm : t.timers) {
        if (tm.window == hWnd && tm.id == nIDEvent) {
            // Setting the same window and id again replaces the interval and procedure and starts
            // the wait afresh, instead of adding a second timer.
            tm = Timer{hWnd, nIDEvent, elapse, due, lpTimerFunc};
            // With a window the result only says that it worked. The id cannot serve for that,
            // since 0 is a valid one.
            return hWnd ? 1 : nIDEvent;
        }
    }
    t.timers.push_back(Timer{hWnd, nIDEvent, elapse, due, lpTimerFunc});
    return hWnd ? 1 : nIDEvent;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    ThreadState& t = Thread();
    size_t before = t.timers.size();
    std::erase_if(t.timers,
                  [&](const Timer& tm) { return tm.window == hWnd && tm.id == uIDEvent; });
    if (t.timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// --- Scroll bars of a window ----------------------------------------------------------------------

namespace {

// Finds the bar and hands the window back through w. The caller must keep w as long as it uses the
// pointer, which leads into that record.
ScrollBarState* Bar(HWND h, int nBar, WindowPtr& w) {
    w = Get(h);
    if (!w) {
        return nullptr;
    }
    if (nBar == SB_HORZ || nBar == SB_VERT) {
        return &w->bars[nBar];
    }
    if (nBar == SB_CTL) {
        // A scroll-bar control keeps its bar as its vertical one.
        return &w->bars[SB_VERT];
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// The bar's positions: min to max, each in 64 bits (a range may span
// every int).
int64_t Span(const ScrollBarState& b) {
    return int64_t(b.max) - b.min + 1;
}

void Clamp(ScrollBarState& b) {
    // The last position shows the final page in full: range 0 to 99 with page 10 stops at 90. A
    // page of 0 or 1 leaves the whole range open.
    const int64_t top = int64_t(b.max) - std::max(b.page - 1, 0);
    // A page left over from a wider range can push top below min. The inner max prevents that,
    // because std::clamp needs its bounds in order.
    b.pos = int(std::clamp<int64_t>(b.pos, b.min, std::max<int64_t>(top, b.min)));
}

} // namespace

int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL) {
    WindowPtr w;
    ScrollBarState* b = Bar(hwnd, nBar, w);
    if (!b || !lpsi) {
        return 0;
    }
    // The order matters: the page is limited by the new range, and the position is clamped once
    // both are settled. An inverted range shrinks to its minimum.
    if (lpsi->fMask & SIF_RANGE) {
        b->min = lpsi->nMin;
        b->max = std::max(lpsi->nMin, lpsi->nMax);
    }
    if (lpsi->fMask & SIF_PAGE) {
        // The page arrives unsigned, so it is compared in 64 bits and cut to the number of
        // positions, and to what an int can hold.
        b->page = int(std::min<int64_t>({int64_t(lpsi->nPage), Span(*b), INT32_MAX}));
    }
    if (lpsi->fMask & SIF_POS) {
        b->pos = lpsi->nPos;
    }
    // Runs even when no position was given, because a new range or page may leave the old one
    // outside.
    Clamp(*b);
    if (nBar != SB_CTL && (lpsi->fMask & (SIF_RANGE | SIF_PAGE))) {
        // The bar hides when everything fits on one page: range 0 to 99 shows it with page 10 and
        // hides it with page 100, unless SIF_DISABLENOSCROLL keeps it. The flag feeds
        // NonClientInsets, so it also changes the client area.
        b->shown = (lpsi->fMask & SIF_DISABLENOSCROLL) ||
                   (Span(*b) > std::max(b->page, 1) && b->max > b->min);
    }
    return b->pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
    WindowPtr w;
    ScrollBarState* b = Bar(hwnd, nBar, w);
    if (!b || !lpsi) {
        return FALSE;
    }
    // Only the fields named in the mask are written; the caller's others stay as they were.
    if (lpsi->fMask & SIF_RANGE) {
        lpsi->nMin = b->min;
        lpsi->nMax = b->max;
    }
    if (lpsi->fMask & SIF_PAGE) {
        lpsi->nPage = UINT(b->page);
    }
    if (lpsi->fMask & SIF_POS) {
        lpsi->nPos = b->pos;
    }
    if (lpsi->fMask & SIF_TRACKPOS) {
        lpsi->nTrackPos = b->track;
    }
    return TRUE;
}

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
    WindowPtr w;
    ScrollBarState* b = Bar(hWnd, nBar, w);
    if (!b) {
        return 0;
    }
    // Read before the change, since SetScrollInfo returns the new, clamped position.
    int old = b->pos;
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, nPos, 0};
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return old;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar) {
    WindowPtr w;
    ScrollBarState* b = Bar(hWnd, nBar, w);
    // A position of 0 and a failed lookup look the same to the caller; only the last error
    // differs.
    return b ? b->pos : 0;
}

BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
    WindowPtr w;
    // Checked first because SetScrollInfo answers with a position, where 0 would not tell failure
    // from success.
    if (!Bar(hWnd, nBar, w)) {
        return FALSE;
    }
    SetScrollInfo(hWnd, nBar, &si, bRedraw);
    return TRUE;
}

BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
    WindowPtr w;
    ScrollBarState* b = Bar(hWnd, nBar, w);
    if (!b || !lpMinPos || !lpMaxPos) {
        return FALSE;
    }
    *lpMinPos = b->min;
    *lpMaxPos = b->max;
    return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
    WindowPtr w = Get(hWnd);
    if (!w) {
        return FALSE;
    }
    if (wBar == SB_HORZ || wBar == SB_BOTH) {
        // Overrides the automatic choice only until the next SetScrollInfo that gives a range or
        // page for this bar.
        w->bars[SB_HORZ].shown = bShow != FALSE;
    }
    if (wBar == SB_VERT || wBar == SB_BOTH) {
        w->bars[SB_VERT].shown = bShow != FALSE;
    }
    return TRUE;
}

// --- System values --------------------------------------------------------------------------------

int WINAPI GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXSCREEN:
        return 1024;
    case SM_CYSCREEN:
        return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
        return MulDiv(19, DisplayDpi(), 96);
    case SM_CXSIZE:
    case SM_CYSIZE:
        // The caption's buttons fill its height but the line below it.
        return MulDiv(19, DisplayDpi(), 96) - 1;
    case SM_CYSMCAPTION:
        return MulDiv(15, DisplayDpi(), 96);
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    default:
        return 0;
    }
}

// Colours are 0x00BBGGRR, with red in the low byte: 0x00800000 is dark blue and 0x00E1FFFF a pale
// yellow. An index not listed comes out black.
DWORD WINAPI GetSysColor(int nIndex) {
    switch (nIndex) {
    case COLOR_SCROLLBAR:
    case COLOR_BTNFACE:
        return 0x00C0C0C0;
    case COLOR_BACKGROUND:
        return 0x00808000;
    case COLOR_WINDOW:
    case COLOR_BTNHIGHLIGHT:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_CAPTIONTEXT:
        return 0x00FFFFFF;
    case COLOR_HIGHLIGHT:
    case COLOR_ACTIVECAPTION:
        return 0x00800000;
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT:
        return 0x00808080;
    case COLOR_3DLIGHT:
        return 0x00DFDFDF;
    case COLOR_INFOBK:
        return 0x00E1FFFF;
    default:
        return 0x00000000;
    }
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    ThreadState& t = Thread();
    bool down = (nVirtKey == VK_SHIFT && t.shift) || (nVirtKey == VK_CONTROL && t.control);
    // A key that is down sets the top bit, so the result is negative as a SHORT. Keys other than
    // shift and control always read as up.
    return down ? SHORT(0x8000) : SHORT(0);
}

// --- Testing hooks ----------------------------------------------------------------------------------

namespace vast::testing {

size_t PumpMessages() {
    // Messages posted while pumping are dispatched too; each timer fires at
    // most once, since firing moves its due time past the clock's now.
    size_t n = 0;
    MSG m;
    // Fetches from the calling thread's queue and timers only. The count includes messages that
    // reach no procedure, such as thread messages.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

size_t OpenWindowCount() {
    // Counts the windows of the calling thread, children included, so a value above the starting
    // one points to windows that were not destroyed.
    return vast::platform::windows::Thread().windows.size();
}

std::vector<RedrawRecord> RedrawCalls() {
    // Returns a copy, so the caller's list does not change when more calls are recorded or the
    // record is cleared.
    return vast::platform::windows::Thread().redraws;
}

void ClearRedrawCalls() {
    vast::platform::windows::Thread().redraws.clear();
}

} // namespace vast::testing
