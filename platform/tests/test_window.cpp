// Headless windows: creation and destruction order, subclassing, the
// destroyed-in-handler rule, the focus order, the queue and timers on the
// manual clock, and the geometry of nested and right-to-left windows.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

// What the test windows were told, "name:MSG" per line.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

std::string Name(HWND h) {
    char16_t buf[32];
    GetWindowTextW(h, buf, 32);
    std::string s;
    for (char16_t* p = buf; *p; ++p) {
        s += char(*p);
    }
    return s;
}

LRESULT CALLBACK LoggingProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_DESTROY:
        Log().push_back(Name(h) + ":WM_DESTROY");
        break;
    case WM_NCDESTROY:
        Log().push_back(Name(h) + ":WM_NCDESTROY");
        break;
    case WM_SETFOCUS:
        Log().push_back(Name(h) + ":WM_SETFOCUS from " + (wp ? Name(HWND(wp)) : "none"));
        break;
    case WM_KILLFOCUS:
        // The focus has already moved when the loser hears of it.
        Log().push_back(Name(h) + ":WM_KILLFOCUS focus=" +
                        (GetFocus() ? Name(GetFocus()) : "none"));
        break;
    case WM_TIMER:
        Log().push_back(Name(h) + ":WM_TIMER " + std::to_string(wp));
        break;
    case WM_USER:
        Log().push_back(Name(h) + ":WM_USER " + std::to_string(wp));
        return LRESULT(wp * 2);
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

class WindowTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Log().clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.lpszClassName = u"TestWindow";
        static ATOM atom = RegisterClassW(&wc);
        ASSERT_NE(atom, 0);
    }
    HWND Make(const char16_t* name, HWND parent, int id, RECT r, DWORD style = 0,
              DWORD ex = 0) {
        HWND h = CreateWindowExW(ex, u"testwindow", name,
                                 (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE | style, r.left,
                                 r.top, r.right - r.left, r.bottom - r.top, parent,
                                 reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
        EXPECT_NE(h, nullptr);
        return h;
    }
};

TEST_F(WindowTest, CreateDestroyOrderAndHandles) {
    size_t before = vast::testing::OpenWindowCount();
    HWND top = Make(u"top", nullptr, 0, {100, 100, 400, 300});
    HWND a = Make(u"a", top, 10, {0, 0, 50, 20});
    HWND a1 = Make(u"a1", a, 11, {0, 0, 10, 10});
    HWND b = Make(u"b", top, 20, {0, 30, 50, 50});
    EXPECT_LE(reinterpret_cast<uintptr_t>(top), 0xFFFFFFFFu); // fits a 32-bit field
    EXPECT_EQ(GetParent(a1), a);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindowLongPtrW(b, GWLP_ID), 20);
    EXPECT_TRUE(IsChild(top, a1));
    EXPECT_EQ(GetAncestor(a1, GA_ROOT), top);
    char16_t cls[32];
    EXPECT_EQ(GetClassNameW(a, cls, 32), 10);
    EXPECT_EQ(std::u16string(cls), u"TestWindow");
    HWND popup = CreateWindowExW(0, u"TestWindow", u"owned", WS_POPUP, 0, 0, 10, 10, a, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), top); // the owner is the root
    EXPECT_EQ(vast::testing::OpenWindowCount(), before + 5);

    ASSERT_TRUE(DestroyWindow(top));
    // Owned windows first; WM_DESTROY parent first, WM_NCDESTROY children first.
    std::vector<std::string> want = {
        "owned:WM_DESTROY", "owned:WM_NCDESTROY", "top:WM_DESTROY", "a:WM_DESTROY",
        "a1:WM_DESTROY",    "b:WM_DESTROY",       "a1:WM_NCDESTROY", "a:WM_NCDESTROY",
        "b:WM_NCDESTROY",   "top:WM_NCDESTROY"};
    EXPECT_EQ(Log(), want);
    EXPECT_FALSE(IsWindow(a1));
    EXPECT_EQ(vast::testing::OpenWindowCount(), before);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(a, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, RedrawRequestsAreRecorded) {
    HWND top = Make(u"top", nullptr, 0, {0, 0, 200, 100});
    HWND child = Make(u"child", top, 10, {0, 0, 50, 20});
    vast::testing::ClearRedrawCalls();
    const RECT part{1, 2, 30, 40};
    EXPECT_TRUE(RedrawWindow(child, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW));
    EXPECT_TRUE(RedrawWindow(top, &part, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN));
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE)); // gone: not recorded
    const auto calls = vast::testing::RedrawCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, child);
    EXPECT_FALSE(calls[0].hasRect);
    EXPECT_EQ(calls[0].flags, UINT(RDW_INVALIDATE | RDW_NOERASE | RDW_UPDATENOW));
    EXPECT_EQ(calls[1].window, top);
    EXPECT_TRUE(calls[1].hasRect);
    EXPECT_EQ(calls[1].rect.right, 30);
    EXPECT_EQ(calls[1].rect.bottom, 40);
    EXPECT_FALSE(calls[1].hasRegion);
    vast::testing::ClearRedrawCalls();
    EXPECT_TRUE(vast::testing::RedrawCalls().empty());
}

TEST_F(WindowTest, CreationErrors) {
    struct {
        const char16_t* cls;
        DWORD style;
        DWORD error;
    } cases[] = {
        {u"NoSuchClass", WS_POPUP, ERROR_CANNOT_FIND_WND_CLASS},
        {u"TestWindow", WS_CHILD, ERROR_TLW_WITH_WSCHILD}, // a child without a parent
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateWindowExW(0, c.cls, u"", c.style, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr),
                  nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = u"TESTWINDOW";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
}

// A subclass that logs, then hands on to the procedure it replaced.
WNDPROC g_previous;
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) {
        Log().push_back("subclass " + std::to_string(wp));
    }
    if (m == WM_USER + 1) {
        // Destroys its own window, then still reads its record through the
        // handle (which fails) and answers.
        DestroyWindow(h);
        Log().push_back(std::string("after destroy: ") + (IsWindow(h) ? "window" : "gone"));
        return GetWindowLongPtrW(h, GWLP_USERDATA) + 5;
    }
    return CallWindowProcW(g_previous, h, m, wp, lp);
}

TEST_F(WindowTest, SubclassingValuesAndProperties) {
    HWND w = Make(u"w", nullptr, 0, {0, 0, 10, 10});
    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    EXPECT_EQ(g_previous, LoggingProc);
    EXPECT_EQ(SendMessageW(w, WM_USER, 21, 0), 42);
    EXPECT_EQ(Log(), (std::vector<std::string>{"subclass 21", "w:WM_USER 21"}));

    SetWindowLongPtrW(w, GWLP_USERDATA, 7);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 7);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(w, DWLP_USER), 0); // not a dialog
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));

    EXPECT_TRUE(SetPropW(w, u"Vast.Page", reinterpret_cast<HANDLE>(5)));
    EXPECT_TRUE(SetPropW(w, MAKEINTATOM(0x4001), reinterpret_cast<HANDLE>(6)));
    EXPECT_EQ(GetPropW(w, u"VAST.PAGE"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(RemovePropW(w, u"vast.page"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(GetPropW(w, u"Vast.Page"), nullptr);
    EXPECT_EQ(GetPropW(w, MAKEINTATOM(0x4001)), reinterpret_cast<HANDLE>(6));

    SetWindowLongW(w, GWL_STYLE, LONG(WS_POPUP | WS_DISABLED));
    EXPECT_FALSE(IsWindowEnabled(w));
    DestroyWindow(w);
}

TEST_F(WindowTest, DestroyedInsideItsOwnHandler) {
    HWND w = Make(u"w", nullptr, 0, {0, 0, 10, 10});
    SetWindowLongPtrW(w, GWLP_USERDATA, 100);
    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
    size_t open = vast::testing::OpenWindowCount();
    // The handler outlives its window's handle without touching freed memory
    // (the sanitizers watch), and the handle fails from then on.
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 5);
    EXPECT_EQ(Log().back(), "after destroy: gone");
    EXPECT_EQ(vast::testing::OpenWindowCount(), open - 1);
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowTextW(w, u"x"));
}

TEST_F(WindowTest, FocusMovesBeforeTheLoserHears) {
    HWND top = Make(u"top", nullptr, 0, {0, 0, 100, 100});
    HWND a = Make(u"a", top, 1, {0, 0, 10, 10});
    HWND b = Make(u"b", top, 2, {0, 20, 10, 30});
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    EnableWindow(a, FALSE);
    EXPECT_EQ(SetFocus(a), nullptr); // a disabled window cannot take it
    EXPECT_EQ(GetFocus(), b);
    EnableWindow(b, FALSE); // losing its enabled state loses the focus
    EXPECT_EQ(GetFocus(), nullptr);
    std::vector<std::string> want = {"a:WM_SETFOCUS from none", "a:WM_KILLFOCUS focus=b",
                                     "b:WM_SETFOCUS from a", "b:WM_KILLFOCUS focus=none"};
    EXPECT_EQ(Log(), want);
    DestroyWindow(top);
}

TEST_F(WindowTest, QueueAndTimersOnTheManualClock) {
    vast::testing::SetManualClock(true);
    HWND w = Make(u"w", nullptr, 0, {0, 0, 10, 10});
    ASSERT_TRUE(PostMessageW(w, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageW(w, WM_USER, 2, 0));
    EXPECT_EQ(SetTimer(w, 7, 100, nullptr), 1u);
    EXPECT_EQ(SetTimer(w, 8, 250, nullptr), 1u);
    EXPECT_EQ(vast::testing::PumpMessages(), 2u); // no timer is due yet
    vast::testing::AdvanceClock(99);
    EXPECT_EQ(vast::testing::PumpMessages(), 0u);
    vast::testing::AdvanceClock(1);
    EXPECT_EQ(vast::testing::PumpMessages(), 1u);
    vast::testing::AdvanceClock(500); // both due: one WM_TIMER each, earliest first
    EXPECT_EQ(vast::testing::PumpMessages(), 2u);
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    std::vector<std::string> want = {"w:WM_USER 1", "w:WM_USER 2", "w:WM_TIMER 7",
                                     "w:WM_TIMER 7", "w:WM_TIMER 8"};
    EXPECT_EQ(Log(), want);
    // A WM_TIMER anyone posts with a "procedure" in lParam reaches the window
    // procedure; only a live timer's own procedure is ever called.
    static int called = 0;
    TIMERPROC rogue = [](HWND, UINT, UINT_PTR, DWORD) { ++called; };
    Log().clear();
    PostMessageW(w, WM_TIMER, 9, reinterpret_cast<LPARAM>(rogue));
    vast::testing::PumpMessages();
    EXPECT_EQ(called, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"w:WM_TIMER 9"}));
    SetTimer(w, 9, 10, rogue);
    vast::testing::AdvanceClock(10);
    vast::testing::PumpMessages();
    EXPECT_EQ(called, 1);
    // A destroyed window's posted messages and timers go with it.
    PostMessageW(w, WM_USER, 3, 0);
    DestroyWindow(w);
    vast::testing::AdvanceClock(1000);
    Log().clear();
    EXPECT_EQ(vast::testing::PumpMessages(), 0u);
}

TEST_F(WindowTest, MappingPointsAndHitTesting) {
    HWND top = Make(u"top", nullptr, 0, {100, 50, 300, 250});
    HWND c = Make(u"c", top, 1, {10, 20, 60, 40});
    HWND hidden = Make(u"h", top, 2, {0, 100, 50, 150});
    ShowWindow(hidden, SW_HIDE);
    HWND off = Make(u"d", top, 3, {0, 100, 50, 150}, WS_DISABLED);
    HWND clear = Make(u"t", top, 4, {0, 100, 50, 150}, 0, WS_EX_TRANSPARENT);

    POINT p{5, 5};
    EXPECT_EQ(MapWindowPoints(c, top, &p, 1), MAKELONG(10, 20));
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 25);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 70);

    struct {
        UINT flags;
        HWND want;
    } cases[] = {
        {CWP_ALL, hidden},
        {CWP_SKIPINVISIBLE, off},
        {CWP_SKIPINVISIBLE | CWP_SKIPDISABLED, clear},
        {CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT, top},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(ChildWindowFromPointEx(top, POINT{5, 120}, k.flags), k.want) << k.flags;
    }
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{500, 5}, CWP_ALL), nullptr);
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{10, 20}, CWP_ALL), c);

    // Right to left: x counts from the right edge, in the parent and in the child.
    HWND rtl = Make(u"r", nullptr, 0, {100, 50, 300, 250}, 0, WS_EX_LAYOUTRTL);
    HWND rc = Make(u"rc", rtl, 1, {10, 20, 60, 40});
    EXPECT_TRUE(GetWindowLongW(rc, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    GetWindowRect(rc, &r);
    EXPECT_EQ(r.left, 300 - 60);
    EXPECT_EQ(r.right, 300 - 10);
    p = {5, 5};
    ClientToScreen(rc, &p);
    EXPECT_EQ(p.x, 290 - 5);
    EXPECT_EQ(p.y, 75);
    ScreenToClient(rc, &p);
    EXPECT_EQ(p.x, 5);
    p = {5, 5};
    MapWindowPoints(rc, c, &p, 1); // from a mirrored window to a plain one
    EXPECT_EQ(p.x, 285 - 110);
    EXPECT_EQ(p.y, 75 - 70);
    DestroyWindow(top);
    DestroyWindow(rtl);
}

// Frames, captions and edges, each row's lengths named by the documented
// system metric that gives them: the client area lies that far inside the
// window's rectangle, points map through the client's origin, and
// AdjustWindowRectEx grows the client area back to the window's rectangle.
TEST_F(WindowTest, ClientAreasLieInsideFramesCaptionsAndEdges) {
    const int border = GetSystemMetrics(SM_CXBORDER), fixed = GetSystemMetrics(SM_CXFIXEDFRAME),
              sizing = GetSystemMetrics(SM_CXSIZEFRAME), edge = GetSystemMetrics(SM_CXEDGE),
              caption = GetSystemMetrics(SM_CYCAPTION), small = GetSystemMetrics(SM_CYSMCAPTION);
    ASSERT_EQ(border, 1);
    ASSERT_EQ(fixed, 3);
    ASSERT_EQ(sizing, 4);
    ASSERT_EQ(edge, 2);
    ASSERT_GT(caption, small);
    struct Row {
        const char* what;
        DWORD style, ex;
        int side, top; // the client area's inset on each side, and the extra at the top
    } rows[] = {
        {"popup", WS_POPUP, 0, 0, 0},
        {"thin border", WS_POPUP | WS_BORDER, 0, border, 0},
        {"dialog frame", WS_POPUP | WS_DLGFRAME, 0, fixed, 0},
        {"modal frame", WS_POPUP, WS_EX_DLGMODALFRAME, fixed, 0},
        {"caption", WS_POPUP | WS_CAPTION, 0, fixed, caption},
        {"caption, modal frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, fixed,
         caption},
        {"tool window", WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, fixed, small},
        {"sizing frame", WS_POPUP | WS_THICKFRAME, 0, sizing, 0},
        {"sizing with caption", WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, sizing, caption},
        {"overlapped", 0, 0, fixed, caption},
        {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, edge, 0},
        {"border and client edge", WS_POPUP | WS_BORDER, WS_EX_CLIENTEDGE, border + edge, 0},
        {"static edge", WS_POPUP, WS_EX_STATICEDGE, border, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HWND top = CreateWindowExW(row.ex, u"testwindow", u"w", row.style | WS_VISIBLE, 10, 20,
                                   300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        RECT w, c;
        ASSERT_TRUE(GetWindowRect(top, &w));
        ASSERT_TRUE(GetClientRect(top, &c));
        EXPECT_EQ(w.left, 10);
        EXPECT_EQ(w.top, 20);
        EXPECT_EQ(w.right, 310);
        EXPECT_EQ(w.bottom, 220);
        EXPECT_EQ(c.left, 0);
        EXPECT_EQ(c.top, 0);
        EXPECT_EQ(c.right, 300 - 2 * row.side);
        EXPECT_EQ(c.bottom, 200 - 2 * row.side - row.top);
        POINT origin{0, 0};
        ASSERT_TRUE(ClientToScreen(top, &origin));
        EXPECT_EQ(origin.x, 10 + row.side);
        EXPECT_EQ(origin.y, 20 + row.side + row.top);
        RECT grown{origin.x, origin.y, origin.x + c.right, origin.y + c.bottom};
        ASSERT_TRUE(AdjustWindowRectEx(&grown, DWORD(GetWindowLongW(top, GWL_STYLE)), FALSE,
                                       DWORD(GetWindowLongW(top, GWL_EXSTYLE))));
        EXPECT_EQ(grown.left, w.left);
        EXPECT_EQ(grown.top, w.top);
        EXPECT_EQ(grown.right, w.right);
        EXPECT_EQ(grown.bottom, w.bottom);
        // A child with a thin border sits at its place in the client area,
        // its own client one pixel in.
        HWND child = Make(u"c", top, 1, {5, 6, 55, 36}, WS_BORDER);
        RECT cw;
        GetWindowRect(child, &cw);
        EXPECT_EQ(cw.left, origin.x + 5);
        EXPECT_EQ(cw.top, origin.y + 6);
        POINT p{0, 0};
        MapWindowPoints(child, top, &p, 1);
        EXPECT_EQ(p.x, 5 + border);
        EXPECT_EQ(p.y, 6 + border);
        ScreenToClient(top, &origin);
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
        EXPECT_EQ(ChildWindowFromPoint(top, POINT{5, 6}), child);
        EXPECT_EQ(ChildWindowFromPoint(top, POINT{4, 6}), top);
        DestroyWindow(top);
    }
    // A menu bar adds its height above; the window's own scroll bars are
    // left out of the adjustment but taken from the client area.
    RECT r{0, 0, 100, 100};
    AdjustWindowRect(&r, WS_POPUP | WS_BORDER, TRUE);
    EXPECT_EQ(r.top, -border - GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(r.left, -border);
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, WS_POPUP, FALSE, 0));
    HWND bars = CreateWindowExW(WS_EX_CLIENTEDGE, u"testwindow", u"b", WS_POPUP | WS_VSCROLL,
                                0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ShowScrollBar(bars, SB_VERT, TRUE);
    RECT c;
    GetClientRect(bars, &c);
    EXPECT_EQ(c.right, 100 - 2 * edge - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(c.bottom, 100 - 2 * edge);
    DestroyWindow(bars);
}

// Places and ranges at the ends of the int range: a window whose place
// and size add up past INT_MAX ends at INT_MAX, an extreme rectangle
// adjusts to the range's ends, and a scroll bar takes a range of every
// position (0..INT_MAX is inside Windows' documented range) and paints it.
TEST_F(WindowTest, PlacesAndRangesAtTheEndsOfTheIntRange) {
    HWND far = CreateWindowExW(0, u"testwindow", u"far", WS_POPUP | WS_BORDER, INT_MAX - 10,
                               INT_MAX - 20, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(far, nullptr);
    RECT w, c;
    ASSERT_TRUE(GetWindowRect(far, &w));
    EXPECT_EQ(w.right, INT_MAX);
    EXPECT_EQ(w.bottom, INT_MAX);
    ASSERT_TRUE(GetClientRect(far, &c));
    EXPECT_EQ(c.right, 10 - 2);
    HWND child = Make(u"child", far, 1, {0, 0, 10, 10});
    EXPECT_TRUE(MoveWindow(child, INT_MAX, INT_MAX, 10, 10, FALSE));
    ASSERT_TRUE(GetWindowRect(child, &w));
    EXPECT_EQ(w.left, INT_MAX);
    EXPECT_EQ(w.right, INT_MAX);
    EXPECT_TRUE(SetWindowPos(far, nullptr, INT_MIN, INT_MAX, INT_MAX, INT_MAX, SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(far, &w));
    EXPECT_EQ(w.left, INT_MIN);
    EXPECT_EQ(w.right, -1);
    EXPECT_EQ(w.bottom, INT_MAX);
    DestroyWindow(far);
    RECT every{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    ASSERT_TRUE(AdjustWindowRectEx(&every, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_CLIENTEDGE));
    EXPECT_EQ(every.left, INT_MIN);
    EXPECT_EQ(every.top, INT_MIN);
    EXPECT_EQ(every.right, INT_MAX);
    EXPECT_EQ(every.bottom, INT_MAX);
    // Scroll ranges: the page held to the range, the position to the last
    // page; the window's bar and a bar control paint them.
    const struct {
        int min, max;
        UINT page;
        int pos;
        UINT wantPage;
        int wantPos;
    } kRanges[] = {
        {0, INT_MAX, 1000, INT_MAX, 1000, INT_MAX - 999},
        {0, INT_MAX, UINT_MAX, 5, UINT(INT_MAX), 1},
        {INT_MIN, INT_MAX, 10, INT_MIN, 10, INT_MIN},
        {INT_MIN, INT_MAX, UINT_MAX, INT_MAX, UINT(INT_MAX), 1},
    };
    HWND frame = CreateWindowExW(0, u"testwindow", u"bars", WS_POPUP | WS_VISIBLE | WS_VSCROLL, 0, 0,
                                 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 16, 150,
                               frame, nullptr, nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    for (const auto& r : kRanges) {
        SCOPED_TRACE(::testing::Message() << r.min << ".." << r.max << " page " << r.page);
        for (const auto& [h, which] : {std::pair{frame, SB_VERT}, std::pair{bar, SB_CTL}}) {
            SCROLLINFO si{sizeof si, SIF_ALL, r.min, r.max, r.page, r.pos, 0};
            SetScrollInfo(h, which, &si, TRUE);
            SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
            ASSERT_TRUE(GetScrollInfo(h, which, &got));
            EXPECT_EQ(got.nMin, r.min);
            EXPECT_EQ(got.nMax, r.max);
            EXPECT_EQ(got.nPage, r.wantPage);
            EXPECT_EQ(got.nPos, r.wantPos);
        }
        EXPECT_FALSE(vast::testing::RenderWindowPng(frame).empty());
    }
    DestroyWindow(frame);
}

} // namespace

TEST(Cursors, SystemCursorsAndTheThreadsShape) {
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(hand, arrow);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand); // the same every time
    SetLastError(0);
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(ULONG_PTR(32513))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(SetCursor(hand), nullptr);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(SetCursor(arrow), hand);
    EXPECT_EQ(GetCursor(), arrow);
}
