// Track bars, tree views, tab controls and tooltips: what a user's steps
// tell the parent and in which order, that setting state by message stays
// silent, the tools tests read back, and the text form of scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
using vast::testing::Script;
namespace act = vast::testing::act;

// What the parent window heard, one line a message.
std::vector<std::string>& Heard() {
    // ParentProc is a plain callback with no link to the fixture, so the log is shared by the
    // whole process. Lines pile up until someone clears them: SetUp does so for each test, and
    // tests do it between phases.
    static std::vector<std::string> heard;
    return heard;
}

// The parent's answer to the next asking notification (TVN_SELCHANGINGW,
// TVN_ITEMEXPANDINGW, TCN_SELCHANGING).
LRESULT& Refuse() {
    // The value stays in force until it is set back; every asking notification gets it, not just
    // one. Nonzero refuses the change.
    static LRESULT refuse = 0;
    return refuse;
}

// Names a notification code for the log, leaving the W off the wide forms.
std::string Code(UINT code) {
    struct Name {
        UINT code;
        const char* name;
    };
    static const Name names[] = {
        {TVN_SELCHANGINGW, "TVN_SELCHANGING"},     {TVN_SELCHANGEDW, "TVN_SELCHANGED"},
        {TVN_ITEMEXPANDINGW, "TVN_ITEMEXPANDING"}, {TVN_ITEMEXPANDEDW, "TVN_ITEMEXPANDED"},
        {TVN_DELETEITEMW, "TVN_DELETEITEM"},       {TCN_SELCHANGING, "TCN_SELCHANGING"},
        {TCN_SELCHANGE, "TCN_SELCHANGE"},          {NM_DBLCLK, "NM_DBLCLK"},
        {NM_SETFOCUS, "NM_SETFOCUS"},              {NM_KILLFOCUS, "NM_KILLFOCUS"}};
    for (const Name& n : names) {
        if (n.code == code) {
            return n.name;
        }
    }
    // Notification codes count down from zero, so the cast keeps unlisted ones readable: NM_CLICK
    // prints as -2 and not as 4294967294.
    return std::to_string(int(code));
}

// Keeps the low byte of each unit, so it suits ASCII text only. A null pointer gives an empty
// string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) {
        out += char(*s);
    }
    return out;
}

// Turns what the controls send into the lines that tests compare. It asks the sending control for
// its state while the message is being handled, so a line shows what was true at that moment and
// not after the step.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
        std::string line = m == WM_HSCROLL ? "WM_HSCROLL " : "WM_VSCROLL ";
        // The low word is the scroll code and the high word the thumb position, read as signed.
        // "WM_HSCROLL 4 7 pos=7" is thus TB_THUMBPOSITION with position 7.
        line += std::to_string(LOWORD(wp)) + " " + std::to_string(SHORT(HIWORD(wp)));
        // The track bar has moved before its parent hears of it.
        line += " pos=" + std::to_string(SendMessageW(HWND(lp), TBM_GETPOS, 0, 0));
        Heard().push_back(line);
        return 0;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
        std::string line = Code(hdr->code);
        // These four describe their item in itemNew, whose lParam is the number given to Insert
        // and so tells the items apart. TVN_DELETEITEMW uses itemOld instead and is logged by name
        // alone.
        if (hdr->code == TVN_SELCHANGEDW || hdr->code == TVN_SELCHANGINGW ||
            hdr->code == TVN_ITEMEXPANDINGW || hdr->code == TVN_ITEMEXPANDEDW) {
            const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
            line += " action=" + std::to_string(nm->action) + " new=" +
                    std::to_string(nm->itemNew.lParam);
        }
        // The selection read here is still the old one at TCN_SELCHANGING and already the new one
        // at TCN_SELCHANGE, which is how the log proves the order.
        if (hdr->code == TCN_SELCHANGE || hdr->code == TCN_SELCHANGING) {
            line += " cur=" + std::to_string(SendMessageW(hdr->hwndFrom, TCM_GETCURSEL, 0, 0));
        }
        // Supplies the text of tools added with LPSTR_TEXTCALLBACKW. The literal outlives the
        // message, so the pointer stays valid for the tooltip. Returning here keeps the request
        // out of the log.
        if (hdr->code == TTN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMTTDISPINFOW*>(lp);
            di->lpszText = const_cast<LPWSTR>(u"asked text");
            return 0;
        }
        Heard().push_back(line);
        // Only these three can be refused; the other notifications are answered with 0 whatever
        // Refuse holds.
        bool asks = hdr->code == TVN_SELCHANGINGW || hdr->code == TVN_ITEMEXPANDINGW ||
                    hdr->code == TCN_SELCHANGING;
        return asks ? Refuse() : 0;
    }
    default:
        return DefWindowProcW(h, m, wp, lp);
    }
}

// Gives each test a visible parent window that logs through ParentProc. Tests create controls on
// it with Child and drive them either by message or by playing script steps, which find a control
// by its id.
class CommonControlTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Both are statics that outlive a test, so leftovers from an earlier one must go before
        // this parent hears anything.
        Heard().clear();
        Refuse() = 0;
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"CommonControlParent";
        // The result is not looked at, because creating the window fails without the class and the
        // assertion below then reports it.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"CommonControlParent", u"parent", WS_POPUP | WS_VISIBLE, 0,
                                  0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent takes its children and the windows it owns with it, so the count
        // must be zero afterwards. The class comes last, since it cannot be unregistered while a
        // window of it exists.
        DestroyWindow(parent_);
        EXPECT_EQ(vast::testing::OpenWindowCount(), 0u);
        UnregisterClassW(u"CommonControlParent", nullptr);
        SandboxTest::TearDown();
    }
    // For a child window the menu argument carries the control id, the number that steps such as
    // act::Click use. The caller gets null if creation fails.
    HWND Child(LPCWSTR cls, int id, DWORD style = 0, int x = 10, int y = 10) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, 150, 100,
                               parent_, reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
    }
    // TVI_LAST appends, so siblings stand in the order of the calls and the tests can work out row
    // numbers. param is what the log prints after "new=".
    HTREEITEM Insert(HWND tree, HTREEITEM under, const char16_t* text, LPARAM param) {
        TVINSERTSTRUCTW ins{};
        ins.hParent = under;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = const_cast<LPWSTR>(text);
        ins.item.lParam = param;
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&ins)));
    }
    HWND parent_ = nullptr;
};

TEST_F(CommonControlTest, TrackBarMovesThenTellsItsParent) {
    HWND track = Child(TRACKBAR_CLASSW, 300);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 50));
    EXPECT_EQ(SendMessageW(track, TBM_GETPAGESIZE, 0, 0), 10); // a fifth of the range
    SendMessageW(track, TBM_SETPAGESIZE, 0, 5);
    SendMessageW(track, TBM_SETPOS, TRUE, 80); // silent, and kept in the range
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 50);
    EXPECT_TRUE(Heard().empty());

    // From 50, a page of 5 up gives 45, a line up 44 and the thumb 7; dragging to 99 stops at 50,
    // and Home goes to 0.
    vast::testing::Play(parent_, {act::Scroll(300, TB_PAGEUP), act::Scroll(300, TB_LINEUP),
                                  act::Scroll(300, TB_THUMBPOSITION, 7),
                                  act::Scroll(300, TB_THUMBTRACK, 99), act::Focus(300),
                                  act::Key(VK_HOME)});
    // Every move is followed by code 8, TB_ENDTRACK, with the position unchanged. The drag to 99
    // is reported as 50, so the parent is told the position after clamping.
    std::vector<std::string> want = {
        "WM_HSCROLL 2 0 pos=45", "WM_HSCROLL 8 0 pos=45", "WM_HSCROLL 0 0 pos=44",
        "WM_HSCROLL 8 0 pos=44", "WM_HSCROLL 4 7 pos=7",  "WM_HSCROLL 8 0 pos=7",
        "WM_HSCROLL 5 50 pos=50", "WM_HSCROLL 8 0 pos=50", "WM_HSCROLL 6 0 pos=0",
        "WM_HSCROLL 8 0 pos=0"};
    EXPECT_EQ(Heard(), want);

    // A vertical one tells WM_VSCROLL; ticks count the ends and the steps.
    HWND vert = Child(TRACKBAR_CLASSW, 301, TBS_VERT | TBS_AUTOTICKS, 200);
    SendMessageW(vert, TBM_SETRANGEMAX, TRUE, 10);
    SendMessageW(vert, TBM_SETTICFREQ, 5, 0);
    // Ticks at 0, 5 and 10.
    EXPECT_EQ(SendMessageW(vert, TBM_GETNUMTICS, 0, 0), 3);
    Heard().clear();
    vast::testing::Play(parent_, {act::Scroll(301, TB_BOTTOM)});
    // TB_BOTTOM means the largest value, on a vertical bar too.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"WM_VSCROLL 7 0 pos=10", "WM_VSCROLL 8 0 pos=10"}));

    // A range of every int: the default page is a fifth of it, the ticks
    // are counted, moves stop at the ends, and the bar paints.
    HWND wide = Child(TRACKBAR_CLASSW, 302, TBS_AUTOTICKS, 10, 150);
    SendMessageW(wide, TBM_SETRANGEMIN, FALSE, INT_MIN);
    SendMessageW(wide, TBM_SETRANGEMAX, TRUE, INT_MAX);
    // INT_MAX - INT_MIN is 4294967295, which overflows an int; the width of the range has to be
    // computed in a wider or unsigned type.
    EXPECT_EQ(SendMessageW(wide, TBM_GETPAGESIZE, 0, 0), LRESULT(UINT_MAX / 5));
    // Two ends and 4294967294 steps between them make 4294967296, one more than 32 bits hold.
    // LRESULT(2) stands first so that the sum is done in that type.
    EXPECT_EQ(SendMessageW(wide, TBM_GETNUMTICS, 0, 0), LRESULT(2) + UINT_MAX - 1);
    SendMessageW(wide, TBM_SETLINESIZE, 0, INT_MAX);
    SendMessageW(wide, TBM_SETPOS, TRUE, INT_MAX - 1);
    Heard().clear();
    // From INT_MAX - 1 a page down stops at INT_MAX. Three lines up of 2147483647 then lead to 0,
    // to -2147483647 and, stopped at the end, to INT_MIN. Adding or subtracting in plain int would
    // overflow on the first and last move.
    vast::testing::Play(parent_, {act::Scroll(302, TB_PAGEDOWN), act::Scroll(302, TB_LINEUP),
                                  act::Scroll(302, TB_LINEUP), act::Scroll(302, TB_LINEUP)});
    EXPECT_EQ(SendMessageW(wide, TBM_GETPOS, 0, 0), INT_MIN);
    EXPECT_FALSE(vast::testing::RenderWindowPng(parent_).empty());
}

TEST_F(CommonControlTest, TreeViewSelectionAndExpansion) {
    HWND tree = Child(WC_TREEVIEWW, 400, TVS_HASBUTTONS);
    HTREEITEM a = Insert(tree, TVI_ROOT, u"Paper", 1);
    HTREEITEM a1 = Insert(tree, a, u"Size", 11);
    Insert(tree, a, u"Source", 12);
    HTREEITEM b = Insert(tree, TVI_ROOT, u"Colour", 2);
    ASSERT_TRUE(a && a1 && b);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, LPARAM(a))), a1);
    EXPECT_EQ(HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(a))), b);
    EXPECT_EQ(HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(a1))), a);
    WCHAR text[4];
    // A buffer of four units leaves room for three characters and the terminator. The record is
    // used again at the end of the test, when its handle has been deleted.
    TVITEMW item{TVIF_TEXT | TVIF_CHILDREN, a, 0, 0, text, 4, 0, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&item)));
    EXPECT_EQ(std::u16string(text), u"Pap"); // cut to the buffer
    // A flag for having children and not their number: Paper has two.
    EXPECT_EQ(item.cChildren, 1);

    // By message: the notifications of a selection (action unknown) and of
    // the first expansion only.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(b));
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(a));
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, LPARAM(a));
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(a));
    // For a selection the action is a TVC_ value, 0 being unknown; for an expansion it is a TVE_
    // value, 2 being TVE_EXPAND. The collapse and the second expansion add no lines.
    std::vector<std::string> want = {
        "TVN_SELCHANGING action=0 new=2", "TVN_SELCHANGED action=0 new=2",
        "TVN_ITEMEXPANDING action=2 new=1", "TVN_ITEMEXPANDED action=2 new=1"};
    EXPECT_EQ(Heard(), want);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(a), TVIS_EXPANDED), TVIS_EXPANDED);

    // The user picks among the visible items: Paper, Size, Source, Colour.
    Heard().clear();
    // Rows count from 0 over the visible items, so 1 is Size and 4 lies one past Colour, the last.
    vast::testing::Play(parent_, {act::Click(400, 1), act::Click(400, 4)});
    // The focus arrives before the selection changes, and action 1 is TVC_BYMOUSE. The click past
    // the end adds nothing.
    want = {"NM_SETFOCUS", "TVN_SELCHANGING action=1 new=11", "TVN_SELCHANGED action=1 new=11"};
    EXPECT_EQ(Heard(), want);
    EXPECT_NE(vast::testing::TranscriptText().find("step click 400 4 refused"), std::string::npos);

    // A refused change keeps the selection; a double click toggles.
    Refuse() = 1;
    Heard().clear();
    // Refuse answers both kinds of question, so Colour does not get selected and the double click
    // on Paper neither selects nor collapses it.
    vast::testing::Play(parent_, {act::Click(400, 3), act::DoubleClick(400, 0)});
    EXPECT_EQ(HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), a1);
    Refuse() = 0;
    vast::testing::Play(parent_, {act::DoubleClick(400, 0)});
    // Collapsed now, which also shows that the refused double click had left the branch open;
    // otherwise this one would have opened it.
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, WPARAM(a), TVIS_EXPANDED), 0);
    // For an expansion notification action 1 is TVE_COLLAPSE, and new=1 is Paper.
    EXPECT_EQ(Heard().back(), "TVN_ITEMEXPANDED action=1 new=1");

    // Deleting a branch tells the parent of every item, children first.
    Heard().clear();
    EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, LPARAM(a)));
    // One line each for Paper, Size and Source. The selection was inside the branch, yet its loss
    // sends no selection notification.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"TVN_DELETEITEM", "TVN_DELETEITEM",
                                                 "TVN_DELETEITEM"}));
    EXPECT_EQ(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    // The record still holds the handle of the deleted item, so the control must recognise a stale
    // handle and refuse it.
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&item)));
}

// A tree view scrolls as Windows' does: its vertical bar shows while the
// items a user sees overflow its rows (the rows narrower by the bar), the
// bar's arrows and end move the first shown item, and an item chosen or
// made visible by message scrolls into view; expanding an item beyond the
// rows brings the bar, collapsing it takes it away.
TEST_F(CommonControlTest, TreeViewShowsItsScrollBarAndScrolls) {
    HWND tree = Child(WC_TREEVIEWW, 401, TVS_HASBUTTONS | TVS_LINESATROOT);
    // The bar takes its space from the client area, so a narrower client width is the sign that it
    // shows.
    const auto width = [&] {
        RECT c{};
        GetClientRect(tree, &c);
        return int(c.right);
    };
    const auto first = [&] {
        return HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    };
    const auto bar = [&] {
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(tree, SB_VERT, &si);
        return si;
    };
    RECT client{};
    GetClientRect(tree, &client);
    const int plain = width();
    // Whole rows only; a partly visible row at the bottom does not count.
    const int rows = int(client.bottom) / int(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(rows, 2);
    HTREEITEM heading = Insert(tree, TVI_ROOT, u"Paper", 0);
    std::vector<HTREEITEM> kids;
    // With the two roots this makes rows + 5 items once expanded. If six rows fit, there are nine
    // children and eleven items.
    for (int i = 0; i < rows + 3; ++i) {
        kids.push_back(Insert(tree, heading, u"Line", i + 1));
    }
    HTREEITEM last = Insert(tree, TVI_ROOT, u"Colour", 99);
    // Two roots fit: no bar.
    EXPECT_EQ(width(), plain);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(heading));
    // rows + 5 items shown in `rows` rows.
    EXPECT_EQ(width(), plain - GetSystemMetrics(SM_CXVSCROLL));
    SCROLLINFO si = bar();
    EXPECT_EQ(si.nMin, 0);
    // nMax is the index of the last item, not the count: rows + 5 items run from 0 to rows + 4.
    EXPECT_EQ(si.nMax, rows + 4);
    EXPECT_EQ(int(si.nPage), rows);
    EXPECT_EQ(si.nPos, 0);
    EXPECT_EQ(first(), heading);

    SendMessageW(tree, WM_VSCROLL, SB_LINEDOWN, 0);
    // The heading is item 0, so position 1 puts its first child on top.
    EXPECT_EQ(first(), kids[0]);
    EXPECT_EQ(bar().nPos, 1);
    // Never past the row from which the last item shows whole.
    SendMessageW(tree, WM_VSCROLL, SB_BOTTOM, 0);
    // The last position is the items less the rows, (rows + 5) - rows = 5, and item 5 is kids[4]
    // because the heading comes before the children.
    EXPECT_EQ(bar().nPos, 5);
    EXPECT_EQ(first(), kids[4]);
    SendMessageW(tree, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(bar().nPos, 5);
    // Choosing the first item scrolls it into view; making the last one
    // visible scrolls down to it.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(heading));
    EXPECT_EQ(first(), heading);
    SendMessageW(tree, TVM_ENSUREVISIBLE, 0, LPARAM(last));
    // Scrolling just far enough puts the last item in the bottom row, which is position 5 again.
    EXPECT_EQ(first(), kids[4]);
    // Collapsed, the two roots fit again.
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, LPARAM(heading));
    EXPECT_EQ(width(), plain);
    // The position must fall back from 5 to 0 when the bar goes, or the two roots would stay
    // scrolled out of sight.
    EXPECT_EQ(first(), heading);
}

TEST_F(CommonControlTest, TabControlAsksBeforeItChanges) {
    HWND tabs = Child(WC_TABCONTROLW, 500);
    for (const char16_t* t : {u"Layout", u"Paper", u"Colour"}) {
        TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(t), 0, 0, 0};
        // Index 99 is past the end, so each tab is appended and the order of the list is kept.
        SendMessageW(tabs, TCM_INSERTITEMW, 99, LPARAM(&item));
    }
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    // The first tab inserted becomes the selected one without any TCM_SETCURSEL.
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    // The return value is the selection before the call, here tab 0.
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 2, 0), 0); // silent
    EXPECT_TRUE(Heard().empty());
    vast::testing::Play(parent_, {act::Click(500, 1)});
    EXPECT_EQ(Heard(), (std::vector<std::string>{"TCN_SELCHANGING cur=2", "TCN_SELCHANGE cur=1"}));
    Refuse() = 1;
    Heard().clear();
    vast::testing::Play(parent_, {act::Click(500, 0)});
    // A refusal ends the change: no TCN_SELCHANGE follows, and tab 1 stays selected.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"TCN_SELCHANGING cur=1"}));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 1);
    WCHAR text[16];
    TCITEMW got{TCIF_TEXT, 0, 0, text, 16, 0, 0};
    ASSERT_TRUE(SendMessageW(tabs, TCM_GETITEMW, 2, LPARAM(&got)));
    EXPECT_EQ(std::u16string(text), u"Colour");
}

// An edit takes 32,767 characters until told otherwise, read-only or not;
// EM_LIMITTEXT 0 lifts the limit to the largest a single line holds.
TEST_F(CommonControlTest, EditsLimitTextAsWindowsDoes) {
    for (const DWORD style : {DWORD(0), DWORD(ES_READONLY)}) {
        HWND edit = Child(WC_EDITW, 610, style);
        EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767) << style;
        SendMessageW(edit, EM_LIMITTEXT, 0, 0);
        EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE) << style;
        // Both rounds use id 610, so the first edit goes before the second is created.
        DestroyWindow(edit);
    }
}

TEST_F(CommonControlTest, TooltipToolsAndHover) {
    HWND edit = Child(WC_EDITW, 600, 0, 10, 10);
    HWND label = Child(WC_STATICW, 601, 0, 10, 150);
    // A popup owned by the parent and not a child of it, so TearDown still destroys it along with
    // the parent.
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, parent_,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 256);
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 256);

    // The 44-byte record of 32-bit callers, a whole one, and a bad size.
    TOOLINFOW ti{};
    ti.cbSize = 44;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = parent_;
    // TTF_IDISHWND makes uId a window handle, so the tool covers the whole edit and needs no
    // rectangle.
    ti.uId = UINT_PTR(edit);
    ti.lpszText = const_cast<LPWSTR>(u"Type a name");
    ti.lParam = 77;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti)));
    EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&ti))); // the same tool twice
    TOOLINFOW area{};
    area.cbSize = sizeof(TOOLINFOW);
    area.hwnd = parent_;
    area.uId = 7000;
    area.lpszText = LPSTR_TEXTCALLBACKW;
    EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&area)));
    TOOLINFOW bad = ti;
    // Everything but the size is acceptable, and uId is changed so that a refusal cannot come from
    // a duplicate.
    bad.cbSize = 12;
    bad.uId = 1;
    EXPECT_FALSE(SendMessageW(tip, TTM_ADDTOOLW, 0, LPARAM(&bad)));
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

    ti.lpszText = const_cast<LPWSTR>(u"Type the user's name");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, LPARAM(&ti));
    // The label spans 10-160 by 150-250 in the parent and lies inside this rectangle, while the
    // edit ends at 110 and stays outside. Hovering over each control therefore finds a different
    // tool.
    area.rect = RECT{0, 140, 200, 260}; // over the label
    SendMessageW(tip, TTM_NEWTOOLRECTW, 0, LPARAM(&area));

    std::vector<vast::testing::Tool> tools = vast::testing::Tools(tip);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].text, u"Type the user's name");
    EXPECT_EQ(tools[0].flags, UINT(TTF_IDISHWND | TTF_SUBCLASS));
    EXPECT_EQ(tools[0].param, 77);
    EXPECT_TRUE(tools[1].callback);
    EXPECT_EQ(tools[1].rect.top, 140);
    EXPECT_TRUE(vast::testing::Tools(edit).empty());

    WCHAR text[80] = {};
    TOOLINFOW get{};
    get.cbSize = 40; // without lParam: left alone
    get.hwnd = parent_;
    get.uId = UINT_PTR(edit);
    get.lpszText = text;
    // A marker: the tool's stored value is 77, so -1 survives only if the field is not written.
    get.lParam = -1;
    ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, LPARAM(&get)));
    EXPECT_EQ(Narrow(text), "Type the user's name");
    EXPECT_EQ(get.lParam, -1);

    // Emptied first, so that the searches below can match only what these hovers produce.
    vast::testing::ClearTranscript();
    vast::testing::Play(parent_, {act::Hover(600), act::Hover(601)});
    std::string t = vast::testing::TranscriptText();
    EXPECT_NE(t.find("tooltip \"Type the user's name\""), std::string::npos) << t;
    EXPECT_NE(t.find("tooltip \"asked text\""), std::string::npos) << t;
    SendMessageW(tip, TTM_DELTOOLW, 0, LPARAM(&area));
    // Makes sure the tooltip is active, so that "no tooltip" below is due to the deleted tool and
    // not to a control switched off.
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    vast::testing::ClearTranscript();
    vast::testing::Play(parent_, {act::Hover(601)});
    EXPECT_NE(vast::testing::TranscriptText().find("no tooltip"), std::string::npos);
    (void)label;
}

TEST_F(CommonControlTest, ScriptTextRoundTrips) {
    // Every step's text form reads back to a step the transcript names alike.
    const std::string text = "# the sample page\n"
                             "click 1002\n"
                             "click 1003 2\n"
                             "dblclick 1003 1\n"
                             "rclick 1004\n"
                             "choose 1005 3\n"
                             "choose 1005 \"A4 \\\"wide\\\" \\\\ x\" escape\n"
                             "\n"
                             "type 1006 \"hello world\"\n"
                             "focus 1006\n"
                             "spin 1007 -3\n"
                             "scroll 1008 SB_LINEDOWN\n"
                             "scroll 1008 SB_THUMBPOSITION 40\n"
                             "key 13 shift ctrl\n"
                             "help 1006\n"
                             "hover 1006\n"
                             "page 2\n"
                             "advance 250\n"
                             "ok\ncancel\napply\nnext\nback\nfinish\nsheethelp\npump\n";
    Script script;
    std::string error;
    ASSERT_TRUE(vast::testing::ParseScript(text, script, &error)) << error;
    // The comment line and the blank line give no step.
    ASSERT_EQ(script.size(), 24u);
    EXPECT_EQ(script[5].text, u"A4 \"wide\" \\ x");
    EXPECT_TRUE(script[5].escape);
    // A key step keeps its virtual key in count; 13 is VK_RETURN.
    EXPECT_EQ(script[11].count, VK_RETURN);
    EXPECT_TRUE(script[11].shift && script[11].control);
    EXPECT_EQ(script[10].pos, 40);

    // Played on a window without those controls, each step is refused and
    // named in the transcript as written (keys by number).
    vast::testing::ClearTranscript();
    vast::testing::Play(parent_, script);
    std::string lines;
    for (const auto& e : vast::testing::Transcript()) {
        if (e.kind == vast::testing::TranscriptEntry::Step) {
            std::string name = e.text.substr(e.text.find("step ") + 5);
            // Cuts the 8 characters of " refused" so that the rest can be compared with the source
            // line. The size test keeps the start of the comparison from going below zero.
            if (name.size() > 8 && name.compare(name.size() - 8, 8, " refused") == 0) {
                name.resize(name.size() - 8);
            }
            lines += name + "\n";
        }
    }
    std::string want;
    // Builds the expected list from the source itself, dropping blank and comment lines. It relies
    // on the text ending in a newline, since find must succeed for every line.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] != '#') {
            want += line + "\n";
        }
    }
    EXPECT_EQ(lines, want);

    struct Bad {
        const char* text;
        const char* error;
    };
    // Messages count lines from 1. An id of 70000 is refused because it does not fit in 16 bits.
    const Bad bad[] = {
        {"jump 3", "line 1: no step is called `jump`"},
        {"ok\nclick", "line 2: `click` wants a control id"},
        {"click 70000", "line 1: `click` wants a control id"},
        {"type 5 hello", "line 1: `type` takes a control id and a text in quotes"},
        {"type 5 \"open", "line 1: a text without its closing quote"},
        {"type 5 \"a\\n\"", "line 1: only \\\" and \\\\ may follow a backslash"},
        {"scroll 5 SB_THUMBTRACK", "line 1: a thumb code takes a position"},
        {"scroll 5 SB_LINEUP 3", "line 1: only a thumb code takes a position"},
        {"key VK_NOPE", "line 1: `key` takes a virtual key (a number or a VK_ name)"},
        {"key 13 alt", "line 1: only `shift` and `ctrl` may follow the key"},
        {"choose 5 1 later", "line 1: only `escape` may follow the item"},
        {"ok now", "line 1: `ok` takes nothing more"},
        {"\"ok\"", "line 1: a line starts with the step's name"},
        {"spin 5 1x", "line 1: `spin` takes a control id and a number of clicks"},
    };
    for (const Bad& b : bad) {
        // Starts with a step in it, so the last check shows that a failed parse empties the
        // script. That includes the second row, whose first line is valid by itself.
        Script out = {act::Ok()};
        std::string e;
        EXPECT_FALSE(vast::testing::ParseScript(b.text, out, &e)) << b.text;
        EXPECT_EQ(e, b.error) << b.text;
        EXPECT_TRUE(out.empty()) << b.text;
    }
}

} // namespace
