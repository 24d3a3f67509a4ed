// The common controls beyond the standard ones: track bars, tree views, tab
// controls and tooltips (win32/controls.h). As with the standard controls,
// state set by message is silent; what a user does (the script's scroll,
// click, choose and hover) notifies the parent in Windows' order.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>

#include "internal.h"
#include "vast/platform_testing_windows.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/error.h"
#include "win32/font.h"
#include "win32/gdi.h"
#include "win32/loader.h"

namespace vast::platform::windows {
namespace {

// Copies `text` into a caller's buffer of `size` characters, cut to fit and
// terminated; answers the characters copied.
int CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
    // Without a buffer or room for a terminator, nothing is written.
    if (!buffer || size <= 0) {
        return 0;
    }
    // One place is kept for the terminator: five characters into a buffer of 4 copy 3 and end at
    // `buffer[3]`.
    int n = std::min(int(text.size()), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

// A caller's text: null stays empty, LPSTR_TEXTCALLBACKW is kept apart.
std::u16string TextIn(LPCWSTR text) {
    // LPSTR_TEXTCALLBACKW is a marker, not the address of a string, and must not be read through.
    // SetItem and ToolText note it in a flag of their own.
    if (!text || text == LPSTR_TEXTCALLBACKW) {
        return {};
    }
    return text;
}

// --- Track bars --------------------------------------------------------------------------------

struct TrackState : ClassState {
    // `min <= pos <= max` holds throughout: range changes, TBM_SETPOS and moves by the user all
    // clamp the position.
    int min = 0, max = 100, pos = 0;
    int page = 20, line = 1;
    bool pageSet = false;
    int freq = 1;
    std::vector<int> tics;
    // -1 stands for no selection. These values are stored as given and aren't held to the range.
    int selStart = -1, selEnd = -1;
};

// The default page size follows the range until a caller sets one.
void TrackRange(TrackState& s, int lo, int hi) {
    // An upper end below the lower one collapses the range: 50 to 10 becomes 50 to 50, and the
    // position goes to 50. This also keeps the order of bounds that std::clamp needs.
    s.min = lo;
    s.max = std::max(lo, hi);
    s.pos = std::clamp(s.pos, s.min, s.max);
    if (!s.pageSet) {
        // A fifth of the range, but at least 1: 0 to 100 gives 20, and 0 to 3 gives 1, not 0. The
        // difference is taken in 64 bits because two int ends can lie further apart than an int
        // holds.
        s.page = int(std::max<int64_t>(1, (int64_t(s.max) - s.min) / 5));
    }
}

// A move by the user: the position changes, then the parent hears of it.
void TrackMove(Window& w, TrackState& s, int code, int thumb) {
    // The move in 64 bits, then held to the range.
    int64_t pos = s.pos;
    switch (code) {
    case TB_LINEUP:
        pos -= s.line;
        break;
    case TB_LINEDOWN:
        pos += s.line;
        break;
    case TB_PAGEUP:
        pos -= s.page;
        break;
    case TB_PAGEDOWN:
        pos += s.page;
        break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
        // The thumb codes carry an absolute position, while the line and page codes above are
        // relative.
        pos = thumb;
        break;
    case TB_TOP:
        pos = s.min;
        break;
    case TB_BOTTOM:
        pos = s.max;
        break;
    default:
        // An unknown code changes nothing and tells the parent nothing.
        return;
    }
    s.pos = int(std::clamp<int64_t>(pos, s.min, s.max));
    UINT msg = (w.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // The parent's handler may destroy the track bar. The handles are therefore copied first, and
    // the closing TB_ENDTRACK is sent only if the window still exists.
    HWND self = w.self, parent = w.parent;
    // Only the low 16 bits of the position fit here: 70000 arrives as 4464. A parent with a larger
    // range has to ask with TBM_GETPOS.
    WORD high = (code == TB_THUMBPOSITION || code == TB_THUMBTRACK) ? WORD(SHORT(s.pos)) : 0;
    SendMessageW(parent, msg, MAKEWPARAM(code, high), LPARAM(self));
    if (IsWindow(self)) {
        SendMessageW(parent, msg, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(self));
    }
}

LRESULT CALLBACK TrackBarProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Peek(h);
    auto* s = StateOf<TrackState>(h);
    // Without a window or its state there is nothing to act on, so the message gets the default
    // handling.
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case TBM_GETPOS:
        return s->pos;
    case TBM_SETPOS:
        s->pos = std::clamp(int(lp), s->min, s->max);
        return 0;
    case TBM_GETRANGEMIN:
        return s->min;
    case TBM_GETRANGEMAX:
        return s->max;
    case TBM_SETRANGE:
        // Both ends are packed in 16 bits each, and the SHORT cast keeps negative ones: 0xFFF6 is
        // -10. Wider ranges need TBM_SETRANGEMIN and TBM_SETRANGEMAX.
        TrackRange(*s, SHORT(LOWORD(lp)), SHORT(HIWORD(lp)));
        return 0;
    case TBM_SETRANGEMIN:
        // A new minimum above the old maximum takes the maximum with it: 150 on a range of 0 to
        // 100 gives 150 to 150.
        TrackRange(*s, int(lp), s->max);
        return 0;
    case TBM_SETRANGEMAX:
        TrackRange(*s, s->min, int(lp));
        return 0;
    case TBM_SETPAGESIZE: {
        int old = s->page;
        s->page = int(lp);
        // From now on TrackRange leaves the page size alone.
        s->pageSet = true;
        return old;
    }
    case TBM_GETPAGESIZE:
        return s->page;
    case TBM_SETLINESIZE: {
        int old = s->line;
        s->line = int(lp);
        return old;
    }
    case TBM_GETLINESIZE:
        return s->line;
    case TBM_SETTICFREQ:
        // Kept at 1 or more because TBM_GETNUMTICS divides by it.
        s->freq = std::max(1, int(wp));
        return 0;
    case TBM_SETTIC:
        // Only positions strictly between the ends are taken, since the ends have ticks of their
        // own that are counted separately.
        if (int(lp) <= s->min || int(lp) >= s->max) {
            return FALSE;
        }
        s->tics.push_back(int(lp));
        return TRUE;
    case TBM_GETTIC:
        return wp < s->tics.size() ? s->tics[wp] : -1;
    case TBM_CLEARTICS:
        s->tics.clear();
        return 0;
    case TBM_GETNUMTICS: {
        if (w->style & TBS_NOTICKS) {
            return 0;
        }
        // The two ends, the ticks set one by one, and with TBS_AUTOTICKS one
        // at every `freq` positions between the ends.
        LRESULT n = 2 + LRESULT(s->tics.size());
        // The -1 leaves out a tick that would fall on the maximum: 0 to 100 with a frequency of 10
        // gives 99 / 10 = 9, and 11 with the two ends.
        if (w->style & TBS_AUTOTICKS) {
            n += LRESULT(std::max<int64_t>(0, (int64_t(s->max) - s->min - 1) / s->freq));
        }
        return n;
    }
    case TBM_SETSEL:
        s->selStart = SHORT(LOWORD(lp));
        s->selEnd = SHORT(HIWORD(lp));
        return 0;
    case TBM_SETSELSTART:
        s->selStart = int(lp);
        return 0;
    case TBM_SETSELEND:
        s->selEnd = int(lp);
        return 0;
    case TBM_GETSELSTART:
        return s->selStart;
    case TBM_GETSELEND:
        return s->selEnd;
    case TBM_CLEARSEL:
        s->selStart = s->selEnd = -1;
        return 0;
    case kUserScroll:
        TrackMove(*w, *s, int(wp), int(lp));
        return 0;
    case WM_KEYDOWN: {
        // -1 marks a key the track bar doesn't use. Zero wouldn't do, because it is the value of
        // TB_LINEUP.
        int code = -1;
        switch (wp) {
        case VK_LEFT:
        case VK_UP:
            code = TB_LINEUP;
            break;
        case VK_RIGHT:
        case VK_DOWN:
            code = TB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = TB_PAGEUP;
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN;
            break;
        case VK_HOME:
            code = TB_TOP;
            break;
        case VK_END:
            code = TB_BOTTOM;
            break;
        default:
            break;
        }
        if (code >= 0) {
            // Keys take the same path as the scroll codes, so the parent is notified of them as
            // well.
            TrackMove(*w, *s, code, 0);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog to leave the arrow keys to the control and not use them to move the
        // focus.
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kTrackBar{TRACKBAR_CLASSW, TrackBarProc, Make<TrackState>};

// --- Tree views ------------------------------------------------------------------------------------

std::atomic<ULONG_PTR> g_nextTreeItem{1};

// Handles are numbers from a counter, not addresses, and must be looked up with FindItem. Items
// refer to each other by handle, so a deleted item shows up as a failed lookup.
struct TreeItem {
    HTREEITEM handle = nullptr;
    HTREEITEM parent = nullptr; // null: a root item
    std::u16string text;
    bool callbackText = false;
    // A nonzero `children` is reported as given, which lets a caller announce children before
    // inserting them. With zero, FillItem goes by `kids`.
    int image = 0, selectedImage = 0, children = 0;
    UINT state = 0;
    LPARAM param = 0;
    std::vector<HTREEITEM> kids;
};

// `items` owns the items, while `roots` and each item's `kids` hold only handles and give the
// order. Inserting and deleting must update both sides.
struct TreeState : ClassState {
    std::map<HTREEITEM, TreeItem> items;
    std::vector<HTREEITEM> roots;
    HTREEITEM selected = nullptr;
    int indent = 19;
    int itemHeight = 0; // TVM_SETITEMHEIGHT's; 0: the font's
    HTREEITEM top = nullptr; // the first item shown; null: the first there is
    int wheel = 0;           // wheel delta not yet a whole notch
};

// Rows fit the font's cells with three pixels to spare; heights are even
// unless the style allows otherwise.
int TreeItemHeight(const Window& w, const TreeState& s) {
    // A height set by message wins over the font.
    if (s.itemHeight > 0) {
        return s.itemHeight;
    }
    HANDLE font = w.font;
    if (!font) {
        // A control without a font of its own is measured with its parent's.
        WindowPtr p = Peek(w.parent);
        font = p ? p->font : nullptr;
    }
    int height = int(FontHeight(font)) + 3;
    // Clearing the lowest bit rounds down to even: a font height of 14 gives 17 and then 16.
    return (w.style & TVS_NONEVENHEIGHT) ? height : std::max(2, height & ~1);
}

// Map entries don't move, so the pointer survives the insertion of other items but not the erasing
// of its own. Code that notifies the parent has to look the item up again before using it.
TreeItem* FindItem(TreeState& s, HTREEITEM h) {
    auto it = s.items.find(h);
    return it == s.items.end() ? nullptr : &it->second;
}

std::vector<HTREEITEM>& Siblings(TreeState& s, HTREEITEM parent) {
    // An unknown parent also yields the roots, so InsertItem checks the parent before it calls
    // this.
    TreeItem* p = parent ? FindItem(s, parent) : nullptr;
    return p ? p->kids : s.roots;
}

void FillItem(const TreeItem& t, TVITEMW& out) {
    out.hItem = t.handle;
    // Only the state bits the caller asked for in `stateMask` are returned, so the mask must be
    // set beforehand.
    out.state = t.state & out.stateMask;
    out.iImage = t.image;
    out.iSelectedImage = t.selectedImage;
    // Without an explicit count, the answer is 1 if there are any children, not how many.
    out.cChildren = t.children ? t.children : (t.kids.empty() ? 0 : 1);
    out.lParam = t.param;
    // For a callback text the caller's buffer is left untouched.
    if ((out.mask & TVIF_TEXT) && !t.callbackText) {
        CopyOut(t.text, out.pszText, out.cchTextMax);
    }
}

void SetItem(TreeItem& t, const TVITEMW& in) {
    if (in.mask & TVIF_TEXT) {
        t.callbackText = in.pszText == LPSTR_TEXTCALLBACKW;
        t.text = TextIn(in.pszText);
    }
    if (in.mask & TVIF_IMAGE) {
        t.image = in.iImage;
    }
    if (in.mask & TVIF_SELECTEDIMAGE) {
        t.selectedImage = in.iSelectedImage;
    }
    if (in.mask & TVIF_CHILDREN) {
        t.children = in.cChildren;
    }
    if (in.mask & TVIF_PARAM) {
        t.param = in.lParam;
    }
    if (in.mask & TVIF_STATE) {
        // With a mask of TVIS_SELECTED | TVIS_EXPANDED and a state of 0, the expanded bit is
        // cleared but the selected bit stays. Otherwise the bit could disagree with
        // `TreeState::selected`.
        UINT keep = ~in.stateMask | TVIS_SELECTED; // selection only by TVM_SELECTITEM
        t.state = (t.state & keep) | (in.state & in.stateMask & ~UINT(TVIS_SELECTED));
    }
}

HTREEITEM InsertItem(TreeState& s, const TVINSERTSTRUCTW& ins) {
    HTREEITEM parent = ins.hParent == TVI_ROOT ? nullptr : ins.hParent;
    // Refused before a handle is drawn or a list touched.
    if (parent && !FindItem(s, parent)) {
        return nullptr;
    }
    std::vector<HTREEITEM>& sib = Siblings(s, parent);
    TreeItem t;
    t.handle = reinterpret_cast<HTREEITEM>(g_nextTreeItem++);
    t.parent = parent;
    TVITEMW in = ins.item;
    // With no mask, the state bits themselves serve as the mask; otherwise SetItem would drop
    // them.
    in.stateMask = in.stateMask ? in.stateMask : in.state;
    SetItem(t, in);
    auto at = sib.end();
    if (ins.hInsertAfter == TVI_FIRST) {
        at = sib.begin();
    } else if (ins.hInsertAfter == TVI_SORT) {
        // Goes in front of the first sibling with a greater text, so equal texts keep their order
        // of insertion. The comparison is by code unit, which puts "Z" before "a".
        at = std::find_if(sib.begin(), sib.end(), [&](HTREEITEM o) {
            return FindItem(s, o)->text > t.text;
        });
    } else if (ins.hInsertAfter != TVI_LAST && ins.hInsertAfter) {
        // The item to insert after must be among these siblings; if not, nothing is inserted. A
        // null `hInsertAfter` doesn't get here and appends, like TVI_LAST.
        at = std::find(sib.begin(), sib.end(), ins.hInsertAfter);
        if (at == sib.end()) {
            return nullptr;
        }
        ++at;
    }
    sib.insert(at, t.handle);
    HTREEITEM h = t.handle;
    s.items.emplace(h, std::move(t));
    return h;
}

// Returns the parent's answer, which callers treat as a refusal for the "changing" and "expanding"
// notices. A null item leaves its side zero except for the masks.
LRESULT TreeNotify(HWND h, UINT code, UINT action, const TreeItem* oldItem,
                   const TreeItem* newItem) {
    NMTREEVIEWW nm{};
    nm.action = action;
    nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    // Set before FillItem runs, since that filters the state through this mask.
    nm.itemOld.stateMask = nm.itemNew.stateMask = 0xFFFF;
    if (oldItem) {
        FillItem(*oldItem, nm.itemOld);
    }
    if (newItem) {
        FillItem(*newItem, nm.itemNew);
    }
    return SendNotify(h, code, &nm.hdr);
}

// Deletes an item and its children, telling the parent of each (children
// first); the selection goes when its item does.
void DeleteItem(HWND h, TreeState& s, HTREEITEM item) {
    TreeItem* t = FindItem(s, item);
    if (!t) {
        return;
    }
    // A copy, because each deletion below removes its entry from the item's own `kids`.
    std::vector<HTREEITEM> kids = t->kids;
    for (HTREEITEM k : kids) {
        DeleteItem(h, s, k);
    }
    // The parent was notified of each child and may have deleted this item in the meantime.
    t = FindItem(s, item);
    if (!t) {
        return;
    }
    // Sent while the item is still in the tree, so that the parent can still query it.
    TreeNotify(h, TVN_DELETEITEMW, 0, t, nullptr);
    std::vector<HTREEITEM>& sib = Siblings(s, t->parent);
    sib.erase(std::remove(sib.begin(), sib.end(), item), sib.end());
    if (s.selected == item) {
        // The selection is dropped without a TVN_SELCHANGED.
        s.selected = nullptr;
    }
    s.items.erase(item);
}

void DeleteAll(HWND h, TreeState& s) {
    // A copy, as DeleteItem shortens `s.roots` during the loop.
    std::vector<HTREEITEM> roots = s.roots;
    for (HTREEITEM r : roots) {
        DeleteItem(h, s, r);
    }
}

bool Select(HWND h, TreeState& s, HTREEITEM item, UINT action) {
    // Choosing the selected item again succeeds without a notice. That includes null when nothing
    // is selected.
    if (item == s.selected) {
        return true;
    }
    TreeItem* to = item ? FindItem(s, item) : nullptr;
    if (item && !to) {
        return false;
    }
    TreeItem* from = s.selected ? FindItem(s, s.selected) : nullptr;
    // Any nonzero answer refuses the change. The handler may also have destroyed the window, and
    // then nothing more may be done to it.
    if (TreeNotify(h, TVN_SELCHANGINGW, action, from, to) || !IsWindow(h)) {
        return false;
    }
    // The parent may have changed the tree while it was asked.
    from = s.selected ? FindItem(s, s.selected) : nullptr;
    to = item ? FindItem(s, item) : nullptr;
    if (item && !to) {
        return false;
    }
    if (from) {
        // The items' state bits and `s.selected` change together and before TVN_SELCHANGED, so the
        // parent finds the new selection when it asks.
        from->state &= ~UINT(TVIS_SELECTED);
    }
    if (to) {
        to->state |= TVIS_SELECTED;
    }
    s.selected = item;
    TreeNotify(h, TVN_SELCHANGEDW, action, from, to);
    return true;
}

// True only if the item really changed between open and closed.
bool Expand(HWND h, TreeState& s, HTREEITEM item, UINT how, bool user) {
    TreeItem* t = FindItem(s, item);
    if (!t) {
        return false;
    }
    bool open = (t->state & TVIS_EXPANDED) != 0;
    // The low two bits hold the action; other flags in `how` have no effect here.
    UINT code = how & 3;
    bool to = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
    // An item already in the wanted state isn't announced.
    if (code == 0 || to == open) {
        return false;
    }
    UINT action = to ? TVE_EXPAND : TVE_COLLAPSE;
    // Windows asks the parent the first time only for a message, every
    // time for the user.
    bool ask = user || (to && !(t->state & TVIS_EXPANDEDONCE));
    // So a message that collapses an item, or expands it a second time, sends no notices. A
    // nonzero answer keeps the item as it is.
    if (ask && TreeNotify(h, TVN_ITEMEXPANDINGW, action, nullptr, t)) {
        return false;
    }
    t = FindItem(s, item);
    if (!t) {
        return false;
    }
    // TVIS_EXPANDEDONCE stays set on collapse, which is how later expansions by message are known
    // not to be the first.
    t->state = to ? (t->state | TVIS_EXPANDED | TVIS_EXPANDEDONCE) : (t->state & ~UINT(TVIS_EXPANDED));
    if (ask) {
        TreeNotify(h, TVN_ITEMEXPANDEDW, action, nullptr, t);
    }
    return true;
}

// The items a user sees, in order: the roots and the children of expanded
// items.
void Visible(TreeState& s, const std::vector<HTREEITEM>& level, std::vector<HTREEITEM>& out) {
    // Each parent comes before its children. Handles are added to `out`, so the first caller must
    // pass it empty.
    for (HTREEITEM i : level) {
        out.push_back(i);
        TreeItem* t = FindItem(s, i);
        if (t && (t->state & TVIS_EXPANDED)) {
            Visible(s, t->kids, out);
        }
    }
}

HTREEITEM NextItem(TreeState& s, UINT how, HTREEITEM from) {
    TreeItem* t = from ? FindItem(s, from) : nullptr;
    switch (how) {
    case TVGN_ROOT:
        return s.roots.empty() ? nullptr : s.roots.front();
    case TVGN_CARET:
        return s.selected;
    case TVGN_CHILD:
        // The child of null or of TVI_ROOT is the first root item.
        if (!from || from == TVI_ROOT) {
            return s.roots.empty() ? nullptr : s.roots.front();
        }
        return t && !t->kids.empty() ? t->kids.front() : nullptr;
    case TVGN_PARENT:
        return t ? t->parent : nullptr;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        if (!t) {
            return nullptr;
        }
        std::vector<HTREEITEM>& sib = Siblings(s, t->parent);
        auto at = std::find(sib.begin(), sib.end(), from);
        if (how == TVGN_NEXT) {
            return at + 1 < sib.end() ? *(at + 1) : nullptr;
        }
        return at != sib.begin() ? *(at - 1) : nullptr;
    }
    case TVGN_FIRSTVISIBLE:
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        std::vector<HTREEITEM> v;
        Visible(s, s.roots, v);
        if (how == TVGN_FIRSTVISIBLE) {
            // The first item shown in the window, as the tree is scrolled.
            if (std::find(v.begin(), v.end(), s.top) != v.end()) {
                return s.top;
            }
            // Reached when the stored top is null, deleted or hidden in a collapsed branch.
            return v.empty() ? nullptr : v.front();
        }
        // An item inside a collapsed branch has no place in the shown order, so it has no visible
        // neighbours.
        auto at = std::find(v.begin(), v.end(), from);
        if (at == v.end()) {
            return nullptr;
        }
        if (how == TVGN_NEXTVISIBLE) {
            return at + 1 < v.end() ? *(at + 1) : nullptr;
        }
        return at != v.begin() ? *(at - 1) : nullptr;
    }
    default:
        return nullptr;
    }
}

// The index counts from the start of the shown order, however far the tree is scrolled. Null past
// the end.
HTREEITEM VisibleAt(TreeState& s, WPARAM index) {
    std::vector<HTREEITEM> v;
    Visible(s, s.roots, v);
    return index < v.size() ? v[index] : nullptr;
}

// --- A tree view's vertical scroll bar ------------------------------------------------------------
// As on Windows, a tree view scrolls its rows by whole items and shows its
// vertical bar while the items a user sees (roots and the children of
// expanded items) overflow its window: the range is those items, the page
// the rows that show whole, the position the first shown item. It never
// scrolls past the item from which the last shows whole.

// The rows that show whole in the window (at least one).
int TreeRows(const Window& w, const TreeState& s) {
    // A window 100 pixels high with rows of 16 shows 6 whole ones. The inner limit prevents a
    // division by zero.
    return std::max(1, int(ClientRect(w).bottom) / std::max(1, TreeItemHeight(w, s)));
}

// Scrolls so that the item at `index` of the shown order is the first
// shown, within the rows' bounds, and keeps the bar in step.
void ScrollTreeTo(Window& w, TreeState& s, int index) {
    std::vector<HTREEITEM> v;
    Visible(s, s.roots, v);
    const int rows = TreeRows(w, s);
    // With 10 items and 4 rows the last possible top is 6; if all the items fit, it is 0. Callers
    // can pass any index and rely on this.
    index = std::clamp(index, 0, std::max(0, int(v.size()) - rows));
    s.top = v.empty() ? nullptr : v[size_t(index)];
    // The bar spans item indexes, so 10 items give 0 to 9. With a page of 4, its last position is
    // 9 - 4 + 1 = 6, the same limit as above.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(int(v.size()) - 1, 0),
                  UINT(rows), index, 0};
    SetScrollInfo(w.self, SB_VERT, &si, TRUE);
}

// The first shown item's place in the shown order (0 when it is gone).
int TreeTop(TreeState& s) {
    std::vector<HTREEITEM> v;
    Visible(s, s.roots, v);
    const auto at = std::find(v.begin(), v.end(), s.top);
    return at == v.end() ? 0 : int(at - v.begin());
}

// Scrolls an item into view: one above the first shown row becomes the
// first, one below the last whole row the last.
void TreeShow(Window& w, TreeState& s, HTREEITEM item) {
    std::vector<HTREEITEM> v;
    Visible(s, s.roots, v);
    const auto at = std::find(v.begin(), v.end(), item);
    // An item in a collapsed branch can't be scrolled to. This doesn't open its parents;
    // TVM_ENSUREVISIBLE does that first.
    if (at == v.end()) {
        return;
    }
    const int index = int(at - v.begin()), top = TreeTop(s), rows = TreeRows(w, s);
    // With top 2 and 4 rows, items 2 to 5 show. Item 1 makes the top 1, item 7 makes it 7 - 4 + 1
    // = 4, and item 3 leaves it.
    ScrollTreeTo(w, s, index < top ? index : index >= top + rows ? index - rows + 1 : top);
}

// WM_VSCROLL: what the bar's arrows, track and thumb do to the rows.
void TreeVScroll(Window& w, TreeState& s, WPARAM wp) {
    // The targets below may lie outside the tree, as ScrollTreeTo clamps them. That is why INT_MAX
    // serves for the bottom.
    const int top = TreeTop(s), rows = TreeRows(w, s);
    switch (LOWORD(wp)) {
    case SB_LINEUP:
        ScrollTreeTo(w, s, top - 1);
        break;
    case SB_LINEDOWN:
        ScrollTreeTo(w, s, top + 1);
        break;
    case SB_PAGEUP:
        ScrollTreeTo(w, s, top - rows);
        break;
    case SB_PAGEDOWN:
        ScrollTreeTo(w, s, top + rows);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The thumb's position comes in 16 bits, so a drag can name items up to 65535.
        ScrollTreeTo(w, s, int(HIWORD(wp)));
        break;
    case SB_TOP:
        ScrollTreeTo(w, s, 0);
        break;
    case SB_BOTTOM:
        ScrollTreeTo(w, s, INT_MAX);
        break;
    default:
        break;
    }
}

LRESULT TreeViewMessage(HWND h, Window* w, TreeState* s, UINT m, WPARAM wp, LPARAM lp);

LRESULT CALLBACK TreeViewProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Peek(h);
    auto* s = StateOf<TreeState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    const LRESULT result = TreeViewMessage(h, w.get(), s, m, wp, lp);
    // Whatever changes the items a user sees, or the rows they fill, keeps
    // the scroll bar in step.
    switch (m) {
    case TVM_INSERTITEMW:
    case TVM_DELETEITEM:
    case TVM_EXPAND:
    case TVM_SETITEMHEIGHT:
    case WM_SIZE:
    case kUserDoubleClickItem:
        // The message may have notified the parent, which can destroy the window. Its state is
        // touched only if it is still the same one.
        if (IsWindow(h) && StateOf<TreeState>(h) == s) {
            // Scrolling to the present top keeps the same first item while the limits and the bar
            // are worked out again.
            ScrollTreeTo(*w, *s, TreeTop(*s));
        }
        break;
    default:
        break;
    }
    return result;
}

LRESULT TreeViewMessage(HWND h, Window* w, TreeState* s, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case TVM_INSERTITEMW:
        return lp ? LRESULT(InsertItem(*s, *reinterpret_cast<const TVINSERTSTRUCTW*>(lp))) : 0;
    case TVM_DELETEITEM: {
        auto item = reinterpret_cast<HTREEITEM>(lp);
        // Null and TVI_ROOT both mean the whole tree.
        if (!item || item == TVI_ROOT) {
            DeleteAll(h, *s);
            return TRUE;
        }
        if (!FindItem(*s, item)) {
            return FALSE;
        }
        DeleteItem(h, *s, item);
        return TRUE;
    }
    case TVM_GETCOUNT:
        return LRESULT(s->items.size());
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
        auto* item = reinterpret_cast<TVITEMW*>(lp);
        TreeItem* t = item ? FindItem(*s, item->hItem) : nullptr;
        if (!t) {
            return FALSE;
        }
        if (m == TVM_GETITEMW) {
            FillItem(*t, *item);
        } else {
            SetItem(*t, *item);
        }
        return TRUE;
    }
    case TVM_GETITEMSTATE: {
        TreeItem* t = FindItem(*s, reinterpret_cast<HTREEITEM>(wp));
        return t ? LRESULT(t->state & UINT(lp)) : 0;
    }
    case TVM_EXPAND:
        return Expand(h, *s, reinterpret_cast<HTREEITEM>(lp), UINT(wp), false);
    case TVM_GETNEXTITEM:
        return LRESULT(NextItem(*s, UINT(wp), reinterpret_cast<HTREEITEM>(lp)));
    case TVM_SELECTITEM:
        if (wp == TVGN_FIRSTVISIBLE) {
            // Scrolls the item to the top, as far as the rows allow.
            std::vector<HTREEITEM> v;
            Visible(*s, s->roots, v);
            const auto at = std::find(v.begin(), v.end(), reinterpret_cast<HTREEITEM>(lp));
            if (at == v.end()) {
                return FALSE;
            }
            ScrollTreeTo(*w, *s, int(at - v.begin()));
            return TRUE;
        }
        // Other codes only report whether the item exists and change nothing.
        if (wp != TVGN_CARET) {
            return FindItem(*s, reinterpret_cast<HTREEITEM>(lp)) ? TRUE : FALSE;
        }
        if (!Select(h, *s, reinterpret_cast<HTREEITEM>(lp), TVC_UNKNOWN)) {
            return FALSE;
        }
        // The chosen item scrolls into view.
        if (IsWindow(h) && StateOf<TreeState>(h) == s && s->selected) {
            // Uses the selection as it is now, since the parent may have changed it when notified.
            // An item under a collapsed parent stays hidden.
            TreeShow(*w, *s, s->selected);
        }
        return TRUE;
    case TVM_ENSUREVISIBLE: {
        TreeItem* t = FindItem(*s, reinterpret_cast<HTREEITEM>(lp));
        if (!t) {
            return FALSE;
        }
        // An item is shown only if all its ancestors are expanded, so this walks up to the root.
        // Each parent is looked up again because Expand may notify the window's parent, which can
        // change the tree.
        for (HTREEITEM p = t->parent; p; p = FindItem(*s, p) ? FindItem(*s, p)->parent : nullptr) {
            Expand(h, *s, p, TVE_EXPAND, false);
        }
        TreeShow(*w, *s, reinterpret_cast<HTREEITEM>(lp));
        return TRUE;
    }
    case WM_VSCROLL:
        TreeVScroll(*w, *s, wp);
        return 0;
    case WM_MOUSEWHEEL: {
        // Three rows a notch (Windows' default), never more than a page;
        // part notches add up until they make a whole one.
        s->wheel += GET_WHEEL_DELTA_WPARAM(wp);
        // Two deltas of 60 make no notch and then one. The division cuts towards zero, so -180
        // gives -1 and keeps -60. A positive delta moves towards the top, hence the subtraction
        // below.
        const int notches = s->wheel / WHEEL_DELTA;
        s->wheel -= notches * WHEEL_DELTA;
        ScrollTreeTo(*w, *s, TreeTop(*s) - notches * std::min(3, TreeRows(*w, *s)));
        return 0;
    }
    case TVM_GETINDENT:
        return s->indent;
    case TVM_SETINDENT:
        s->indent = int(wp);
        return 0;
    case TVM_GETITEMHEIGHT:
        return TreeItemHeight(*w, *s);
    case TVM_SETITEMHEIGHT: {
        // Taken before the change, because the message answers with the previous height.
        const int before = TreeItemHeight(*w, *s);
        const int want = int(SHORT(LOWORD(wp)));
        // -1 goes back to the height derived from the font.
        if (want == -1) {
            s->itemHeight = 0;
        } else {
            const int height = std::max(1, want);
            // 21 becomes 20 unless the style allows odd heights. A height of 1 is kept, because
            // rounding it down would store 0, which stands for the font's height.
            s->itemHeight = (w->style & TVS_NONEVENHEIGHT) || height == 1 ? height : height & ~1;
        }
        return before;
    }
    case kUserItemCount: {
        std::vector<HTREEITEM> v;
        Visible(*s, s->roots, v);
        return LRESULT(v.size());
    }
    case kUserChoose:
        SetFocus(h);
        // Setting the focus can run handlers that destroy the window, so it is checked before the
        // selection changes.
        return IsWindow(h) && Select(h, *s, VisibleAt(*s, wp), TVC_BYMOUSE);
    case kUserDoubleClickItem: {
        SetFocus(h);
        HTREEITEM item = VisibleAt(*s, wp);
        if (!IsWindow(h) || !Select(h, *s, item, TVC_BYMOUSE)) {
            return FALSE;
        }
        NMHDR hdr{};
        // The item is selected first, then the parent hears of the double click. A nonzero answer,
        // or the window's end, leaves the item's expansion alone.
        if (!SendNotify(h, NM_DBLCLK, &hdr) && IsWindow(h)) {
            Expand(h, *s, item, TVE_TOGGLE, true);
        }
        return TRUE;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        NMHDR hdr{};
        SendNotify(h, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &hdr);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_DESTROY:
        // The parent gets a delete notice for the items here too, so it can release what it keeps
        // in `lParam`.
        DeleteAll(h, *s);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kTreeView{WC_TREEVIEWW, TreeViewProc, Make<TreeState>};

// --- Tab controls ----------------------------------------------------------------------------------

struct Tab {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

struct TabState : ClassState {
    std::vector<Tab> tabs;
    // An index into `tabs`, or -1 if no tab is chosen. Inserting and deleting tabs must adjust it.
    int current = -1;
};

// A tab's text measured in the control's font (the dialogs' usual one when
// it has none): its width, and the font's cell height.
SIZE TabText(const Window& w, const std::u16string& text) {
    // A rough size, six units a character, which stands if nothing can be measured.
    SIZE size{6 * LONG(text.size()), 14};
    HDC dc = GetDC(nullptr);
    if (!dc) {
        return size;
    }
    // A font is created only if the control has none. `own` records that, because only this font
    // may be deleted below; the control's font belongs to others.
    HFONT own = w.font ? nullptr : ShellFont(false);
    HGDIOBJ old = SelectObject(dc, w.font ? w.font : own);
    TEXTMETRICA tm{};
    SIZE got{};
    if (GetTextMetricsA(dc, &tm)) {
        size.cy = tm.tmHeight;
    }
    // Empty text isn't measured and keeps its width of 0.
    if (!text.empty() && GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &got)) {
        size.cx = got.cx;
    }
    // The old font goes back first, because a font shouldn't be deleted while selected into a
    // device context.
    SelectObject(dc, old);
    if (own) {
        DeleteObject(own);
    }
    ReleaseDC(nullptr, dc);
    return size;
}

// The tab row's height: the font's cell and a margin above and below.
int TabHeight(const Window& w) {
    // Only the cell height is wanted, so an empty text will do.
    return TabText(w, u"").cy + 6;
}

// The tab row is one line of tabs sized by their text, at the top.
RECT TabRect(const Window& w, const TabState& s, size_t i) {
    // Each tab is as wide as its text plus 12. With text widths of 30 and 40, the second tab runs
    // from 2 + 42 = 44 to 96. `i` must be a valid index.
    int x = 2;
    for (size_t k = 0; k < i; ++k) {
        x += 12 + int(TabText(w, s.tabs[k].text).cx);
    }
    return RECT{x, 2, x + 12 + int(TabText(w, s.tabs[i].text).cx), 2 + TabHeight(w)};
}

LRESULT CALLBACK TabProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Peek(h);
    auto* s = StateOf<TabState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    switch (m) {
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lp);
        if (!item || int(wp) < 0) {
            return -1;
        }
        Tab t;
        if (item->mask & TCIF_TEXT) {
            t.text = TextIn(item->pszText);
        }
        if (item->mask & TCIF_IMAGE) {
            t.image = item->iImage;
        }
        if (item->mask & TCIF_PARAM) {
            t.param = item->lParam;
        }
        // An index past the end appends.
        size_t at = std::min(size_t(wp), s->tabs.size());
        s->tabs.insert(s->tabs.begin() + ptrdiff_t(at), std::move(t));
        // The selection stays with its tab: if tab 1 is current, an insertion at 0 makes it 2.
        // With no selection, as in an empty control, the first tab becomes the current one.
        if (s->current >= int(at)) {
            ++s->current;
        } else if (s->current < 0) {
            s->current = 0;
        }
        return LRESULT(at);
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lp);
        if (!item || wp >= s->tabs.size()) {
            return FALSE;
        }
        Tab& t = s->tabs[wp];
        if (m == TCM_GETITEMW) {
            if (item->mask & TCIF_TEXT) {
                CopyOut(t.text, item->pszText, item->cchTextMax);
            }
            // Image, parameter and state are filled in whatever the mask says; only the text has
            // to be asked for.
            item->iImage = t.image;
            item->lParam = t.param;
            item->dwState = t.state & item->dwStateMask;
            return TRUE;
        }
        if (item->mask & TCIF_TEXT) {
            t.text = TextIn(item->pszText);
        }
        if (item->mask & TCIF_IMAGE) {
            t.image = item->iImage;
        }
        if (item->mask & TCIF_PARAM) {
            t.param = item->lParam;
        }
        if (item->mask & TCIF_STATE) {
            t.state = (t.state & ~item->dwStateMask) | (item->dwState & item->dwStateMask);
        }
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (wp >= s->tabs.size()) {
            return FALSE;
        }
        s->tabs.erase(s->tabs.begin() + ptrdiff_t(wp));
        // Deleting the current tab leaves none selected. Deleting an earlier one moves the index
        // down: 3 becomes 2.
        if (s->current == int(wp)) {
            s->current = -1;
        } else if (s->current > int(wp)) {
            --s->current;
        }
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->current = -1;
        return TRUE;
    case TCM_GETITEMCOUNT:
    case kUserItemCount:
        return LRESULT(s->tabs.size());
    case TCM_GETCURSEL:
        return s->current;
    case TCM_SETCURSEL: {
        // A bad index leaves the selection alone. The -1 looks the same as the answer when no tab
        // was selected before.
        if (int(wp) < 0 || wp >= s->tabs.size()) {
            return -1;
        }
        int old = s->current;
        s->current = int(wp);
        return old;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lp);
        if (!r || wp >= s->tabs.size()) {
            return FALSE;
        }
        *r = TabRect(*w, *s, wp);
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        // TRUE: the display area to the window's; FALSE: the reverse.
        auto* r = reinterpret_cast<RECT*>(lp);
        if (r) {
            // One sum serves both directions by its sign. With a tab height of 20, FALSE moves the
            // top down by 26 and the other sides in by 4; TRUE undoes exactly that.
            int d = wp ? -1 : 1;
            r->left += 4 * d;
            r->right -= 4 * d;
            r->top += (TabHeight(*w) + 6) * d;
            r->bottom -= 4 * d;
        }
        return 0;
    }
    case kUserChoose: {
        if (wp >= s->tabs.size()) {
            return FALSE;
        }
        // Choosing the current tab again sends no notices.
        if (int(wp) == s->current) {
            return TRUE;
        }
        NMHDR hdr{};
        // The parent can refuse with a nonzero answer, or may have destroyed the window.
        if (SendNotify(h, TCN_SELCHANGING, &hdr) || !IsWindow(h)) {
            return FALSE;
        }
        // Changed between the two notices: TCN_SELCHANGING still finds the old tab current,
        // TCN_SELCHANGE the new one.
        s->current = int(wp);
        SendNotify(h, TCN_SELCHANGE, &hdr);
        return TRUE;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kTab{WC_TABCONTROLW, TabProc, Make<TabState>};

// --- Tooltips -------------------------------------------------------------------------------------------

struct TipState : ClassState {
    // Window and id together identify a tool, and TTM_ADDTOOLW refuses a pair it already has. The
    // order is that of insertion, which TTM_ENUMTOOLSW counts by.
    std::vector<testing::Tool> tools;
    bool active = true;
    int maxWidth = -1;
};

bool ToolSizeKnown(UINT size) {
    // `cbSize` tells how much of the structure the caller has. A size not listed here makes
    // TooltipProc answer FALSE without using the other fields.
    return size == 40 || size == 44 || size == 48 || size == offsetof(TOOLINFOW, lParam) ||
           size == offsetof(TOOLINFOW, lpReserved) || size == sizeof(TOOLINFOW);
}

bool ToolHasParam(UINT size) {
    // Structures of these sizes have no `lParam`, and touching it would reach past the caller's
    // memory.
    return size != 40 && size != offsetof(TOOLINFOW, lParam);
}

// Gives `end()` if there is no such tool. The iterator is no longer good once a tool is added or
// removed.
auto FindTool(TipState& s, const TOOLINFOW& ti) {
    return std::find_if(s.tools.begin(), s.tools.end(), [&](const testing::Tool& t) {
        return t.window == ti.hwnd && t.id == ti.uId;
    });
}

void ToolText(testing::Tool& t, const TOOLINFOW& ti) {
    // `lpszText` can be the callback marker, a resource number or a real string. The first two
    // must be ruled out before it is read as a string.
    t.callback = ti.lpszText == LPSTR_TEXTCALLBACKW;
    t.text.clear();
    if (t.callback || !ti.lpszText) {
        return;
    }
    if (reinterpret_cast<ULONG_PTR>(ti.lpszText) <= 0xFFFF) {
        // A string resource of the tool's module.
        WCHAR buf[1024];
        int n = LoadStringW(ti.hinst, UINT(reinterpret_cast<ULONG_PTR>(ti.lpszText)), buf, 1024);
        // A missing resource gives an empty text.
        t.text.assign(buf, size_t(std::max(n, 0)));
        return;
    }
    t.text = ti.lpszText;
}

void ToolOut(const testing::Tool& t, TOOLINFOW& ti) {
    // The text isn't written here; callers that return it copy it themselves, because they have to
    // check the buffer.
    ti.uFlags = t.flags;
    ti.rect = t.rect;
    ti.hinst = t.instance;
    if (ToolHasParam(ti.cbSize)) {
        ti.lParam = t.param;
    }
}

LRESULT CALLBACK TooltipProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    WindowPtr w = Peek(h);
    auto* s = StateOf<TipState>(h);
    if (!w || !s) {
        return DefWindowProcW(h, m, wp, lp);
    }
    // Only the tool messages carry a structure in `lp`; for TTM_SETMAXTIPWIDTH it is a number.
    // Nothing may be read through it before the check below.
    auto* ti = reinterpret_cast<TOOLINFOW*>(lp);
    bool toolMessage = m == TTM_ADDTOOLW || m == TTM_DELTOOLW || m == TTM_NEWTOOLRECTW ||
                       m == TTM_GETTOOLINFOW || m == TTM_SETTOOLINFOW ||
                       m == TTM_UPDATETIPTEXTW || m == TTM_GETTEXTW || m == TTM_ENUMTOOLSW;
    if (toolMessage && (!ti || !ToolSizeKnown(ti->cbSize))) {
        return FALSE;
    }
    switch (m) {
    case TTM_ADDTOOLW: {
        if (FindTool(*s, *ti) != s->tools.end()) {
            return FALSE;
        }
        testing::Tool t;
        t.tooltip = h;
        t.window = ti->hwnd;
        t.id = ti->uId;
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        t.instance = ti->hinst;
        t.param = ToolHasParam(ti->cbSize) ? ti->lParam : 0;
        ToolText(t, *ti);
        s->tools.push_back(std::move(t));
        return TRUE;
    }
    case TTM_DELTOOLW: {
        auto it = FindTool(*s, *ti);
        if (it != s->tools.end()) {
            s->tools.erase(it);
        }
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        auto it = FindTool(*s, *ti);
        if (it != s->tools.end()) {
            it->rect = ti->rect;
        }
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        auto it = FindTool(*s, *ti);
        if (it != s->tools.end()) {
            it->instance = ti->hinst;
            ToolText(*it, *ti);
        }
        return 0;
    }
    case TTM_SETTOOLINFOW: {
        auto it = FindTool(*s, *ti);
        if (it != s->tools.end()) {
            it->flags = ti->uFlags;
            it->rect = ti->rect;
            it->instance = ti->hinst;
            // A shorter structure leaves the stored parameter as it was.
            if (ToolHasParam(ti->cbSize)) {
                it->param = ti->lParam;
            }
            ToolText(*it, *ti);
        }
        return 0;
    }
    case TTM_GETTOOLINFOW: {
        auto it = FindTool(*s, *ti);
        if (it == s->tools.end()) {
            return FALSE;
        }
        ToolOut(*it, *ti);
        // The text goes to the caller's buffer, which Windows takes to hold
        // 80 characters.
        if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW) {
            CopyOut(it->text, ti->lpszText, 80);
        }
        return TRUE;
    }
    case TTM_GETTEXTW: {
        auto it = FindTool(*s, *ti);
        if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW) {
            int size = wp ? int(wp) : 80;
            // An unknown tool yields an empty string, so the caller's buffer is still terminated.
            CopyOut(it != s->tools.end() ? it->text : std::u16string(), ti->lpszText, size);
        }
        return 0;
    }
    case TTM_ENUMTOOLSW: {
        if (wp >= s->tools.size()) {
            return FALSE;
        }
        const testing::Tool& t = s->tools[wp];
        // The caller gave only an index, so the tool's window and id are filled in as well. The
        // text isn't returned.
        ti->hwnd = t.window;
        ti->uId = t.id;
        ToolOut(t, *ti);
        return TRUE;
    }
    case TTM_GETTOOLCOUNT:
        return LRESULT(s->tools.size());
    case TTM_ACTIVATE:
        s->active = wp != 0;
        return 0;
    case TTM_SETMAXTIPWIDTH: {
        int old = s->maxWidth;
        s->maxWidth = int(lp);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return s->maxWidth;
    // Accepted without any effect on the state kept here.
    case TTM_SETDELAYTIME:
    case TTM_RELAYEVENT:
    case TTM_POP:
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, m, wp, lp);
}

const WindowClass kTooltip{TOOLTIPS_CLASSW, TooltipProc, Make<TipState>};

// The constructor of the static object below registers the classes at program start. It must stay
// after the four constants, since objects in one source file are initialised in the order they are
// defined.
struct RegisterCommonControls {
    RegisterCommonControls() {
        for (const WindowClass* c : {&kTrackBar, &kTreeView, &kTab, &kTooltip}) {
            RegisterClass(c);
        }
    }
} s_register;

} // namespace

// Returns a copy, so later changes to the tooltip don't reach the caller. A window without tooltip
// state gives an empty list.
std::vector<testing::Tool> ToolsOf(HWND tooltip) {
    auto* s = StateOf<TipState>(tooltip);
    return s ? s->tools : std::vector<testing::Tool>{};
}

bool TooltipActive(HWND tooltip) {
    auto* s = StateOf<TipState>(tooltip);
    return s && s->active;
}

} // namespace vast::platform::windows

namespace vast::testing {

std::vector<Tool> Tools(HWND tooltip) {
    return vast::platform::windows::ToolsOf(tooltip);
}

} // namespace vast::testing
