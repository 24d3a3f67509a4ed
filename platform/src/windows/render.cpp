// Pictures of windows: vast::testing::RenderWindowPng paints a window tree
// into a 32-bit DIB section and encodes it with libpng. Every window paints
// into a DC of its own (a memory DC of its size holding what lies under it),
// through its own WM_ERASEBKGND and WM_PAINT, so owner-drawn items and
// pictures come from their handlers; the result is copied to its place in
// the picture before its children paint over it, bottom of the z-order
// first. The default painting draws the controls' classic look (PaintLook).
#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "vast/platform_testing_windows.h"
#include "windows/windows_internal.h"
#include "win32/controls.h"
#include "win32/dialog.h"
#include "win32/draw.h"
#include "win32/drawtext.h"
#include "win32/error.h"
#include "win32/font.h"
#include "win32/gdi.h"
#include "win32/icon.h"

namespace vast::platform::windows {
namespace {

// The largest picture taken: far beyond the screen, small enough that a
// damaged rectangle cannot ask for gigabytes.
constexpr LONG kMaxSide = 8192;

// Matches a window's class name against cls, ignoring the case of ASCII letters. The loop ends
// with the shorter name, so the last comparison holds just when both ended together: "Button"
// against "BUTTONS" stops at the S and gives false. A handle that Peek does not know matches
// nothing.
bool Is(HWND h, const char16_t* cls) {
    WindowPtr w = Peek(h);
    if (!w) {
        return false;
    }
    const char16_t* a = w->cls->name;
    for (; *a && *cls; ++a, ++cls) {
        char16_t x = *a >= u'A' && *a <= u'Z' ? char16_t(*a + 32) : *a;
        char16_t y = *cls >= u'A' && *cls <= u'Z' ? char16_t(*cls + 32) : *cls;
        if (x != y) {
            return false;
        }
    }
    return *a == *cls;
}

// The right and bottom edges of r are left out, as FillRect does, so a line one pixel wide at x is
// written {x, top, x + 1, bottom}. The brush lives for this one call.
void Fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void FillSys(HDC dc, RECT r, int index) {
    Fill(dc, r, GetSysColor(index));
}

// A one-pixel frame: top and left in one colour, bottom and right in another.
void Frame(HDC dc, RECT r, int topLeft, int bottomRight) {
    // The bottom and right strips come last and so own the two corners where the colours meet, top
    // right and bottom left.
    FillSys(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
    FillSys(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
    FillSys(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    FillSys(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

RECT Inset(RECT r, int d) {
    return {r.left + d, r.top + d, r.right - d, r.bottom - d};
}

// The two-pixel frames of the classic scheme.
void Raised(HDC dc, RECT r) {
    // Light from the top left: bright edges there and dark ones opposite make the area stand out.
    // Sunken swaps the sides.
    Frame(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
    Frame(dc, Inset(r, 1), COLOR_3DLIGHT, COLOR_BTNSHADOW);
}
void Sunken(HDC dc, RECT r) {
    Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    Frame(dc, Inset(r, 1), COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

// Draws over whatever is already there, in the grey of a disabled window or the button text
// colour. The text colour and background mode stay set in the DC afterwards, so each painter sets
// its own before it draws.
void Text(HDC dc, const Window& w, std::u16string text, RECT r, UINT format) {
    if (text.empty()) {
        return;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor((w.style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
}

// A small arrow of an up-down, a combo box or a scroll bar: a filled
// triangle pointing up (dir 0), down (1), left (2) or right (3).
void Arrow(HDC dc, RECT r, int dir, bool grey = false) {
    // For a box from 0,0 to 16,16 the centre is 8,8, and an arrow down gets the corners 5,7 and
    // 12,7 with its tip at 8,11. The base runs from cx - 3 to cx + 4 because a fill without a pen
    // leaves out its far edge, which keeps it even about cx.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    POINT p[3];
    switch (dir) {
    case 0:
        p[0] = {cx - 3, cy + 2}, p[1] = {cx + 4, cy + 2}, p[2] = {cx, cy - 2};
        break;
    case 1:
        p[0] = {cx - 3, cy - 1}, p[1] = {cx + 4, cy - 1}, p[2] = {cx, cy + 3};
        break;
    case 2:
        p[0] = {cx + 2, cy - 3}, p[1] = {cx + 2, cy + 4}, p[2] = {cx - 2, cy};
        break;
    default:
        p[0] = {cx - 1, cy - 3}, p[1] = {cx - 1, cy + 4}, p[2] = {cx + 3, cy};
        break;
    }
    HBRUSH b = CreateSolidBrush(GetSysColor(grey ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    HGDIOBJ oldBrush = SelectObject(dc, b);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, p, 3);
    // The old objects go back first, since GDI does not delete a brush that is still selected into
    // a DC.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(b);
}

// A pushed button gets two flat dark rings in place of the raised edge. Both branches paint the
// face first, so whatever was under the button is covered.
void Button3D(HDC dc, RECT r, bool pushed) {
    FillSys(dc, r, COLOR_BTNFACE);
    if (pushed) {
        Frame(dc, r, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW);
        Frame(dc, Inset(r, 1), COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    } else {
        Raised(dc, r);
    }
}

// The check mark of the classic check box: a tick of three-pixel columns.
void CheckMark(HDC dc, RECT box, COLORREF c) {
    // How far each column starts below the highest one. In a box of 13 pixels the tick covers
    // columns 3 to 9 and rows 3 to 9: the third column, with rise 4, is the lowest at rows 7 to 9,
    // and the last, with rise 0, is the highest at rows 3 to 5.
    static const int rise[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i) {
        int x = box.left + 3 + i, y = box.top + 3 + rise[i];
        Fill(dc, {x, y, x + 1, y + 3}, c);
    }
}

void PaintButton(HWND h, const Window& w, HDC dc, RECT c) {
    DWORD type = w.style & BS_TYPEMASK;
    // The control itself is asked for its state: the low two bits hold the check state, and
    // BST_PUSHED is a separate bit tested further down.
    LRESULT state = SendMessageW(h, BM_GETSTATE, 0, 0);
    bool checked = (state & 3) == BST_CHECKED, grey = (state & 3) == BST_INDETERMINATE;
    bool pushLike = (w.style & BS_PUSHLIKE) != 0;
    // BS_CENTER is the bits of BS_LEFT and BS_RIGHT together, so it has to be compared whole
    // before BS_RIGHT is tested alone; otherwise centred text would come out right-aligned.
    UINT align = (w.style & BS_CENTER) == BS_CENTER ? DT_CENTER
                 : (w.style & BS_RIGHT)             ? DT_RIGHT
                                                    : DT_LEFT;
    // DT_VCENTER works on single lines only, so multi-line text starts at the top of its
    // rectangle.
    UINT wrap = (w.style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    switch (type) {
    case BS_GROUPBOX: {
        // An etched frame below the caption's middle, the caption on a gap.
        RECT f{c.left, c.top + 7, c.right, c.bottom};
        // The second ring repeats the first one pixel further in with the colours swapped, which
        // reads as a groove. The inside is not filled, so what lies under the box stays visible.
        Frame(dc, f, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        Frame(dc, Inset(f, 1), COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        if (!w.text.empty()) {
            RECT t{c.left + 8, c.top, c.right - 8, c.top + 15};
            RECT calc = t;
            // DT_CALCRECT draws nothing and only sets calc to the text's size. A caption 40 pixels
            // wide ends at c.left + 48, so the gap in the frame runs from c.left + 6 to c.left +
            // 50, and a long caption is cut at t.right.
            DrawTextW(dc, w.text.c_str(), int(w.text.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
            FillSys(dc, {t.left - 2, t.top, std::min(calc.right + 2, t.right), t.bottom},
                    COLOR_BTNFACE);
            Text(dc, w, w.text, t, DT_LEFT | DT_SINGLELINE);
        }
        return;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        // With BS_PUSHLIKE these types skip the box and fall through to the push button look,
        // where a checked one is drawn pressed.
        if (!pushLike) {
            bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
            bool right = (w.style & BS_LEFTTEXT) != 0;
            // Centres the 13-pixel box on the control's height: in a control 20 high it starts 3
            // pixels down.
            int top = c.top + (c.bottom - c.top - 13) / 2;
            RECT box = right ? RECT{c.right - 13, top, c.right, top + 13}
                             : RECT{c.left, top, c.left + 13, top + 13};
            if (radio) {
                HBRUSH white = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
                HPEN edge = CreatePen(0, 1, GetSysColor(COLOR_BTNSHADOW));
                // Keeps the DC's first brush and pen, to be put back at the end whatever the dot
                // selects in between.
                HGDIOBJ ob = SelectObject(dc, white), op = SelectObject(dc, edge);
                Ellipse(dc, box.left, box.top, box.right - 1, box.bottom - 1);
                if (checked) {
                    HBRUSH dot = CreateSolidBrush(GetSysColor(COLOR_BTNTEXT));
                    SelectObject(dc, dot);
                    SelectObject(dc, GetStockObject(NULL_PEN));
                    Ellipse(dc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
                    // Takes the dot's brush out of the DC so that it can be deleted. The null pen
                    // may stay selected until op replaces it below.
                    SelectObject(dc, white);
                    DeleteObject(dot);
                }
                SelectObject(dc, ob);
                SelectObject(dc, op);
                DeleteObject(white);
                DeleteObject(edge);
            } else {
                FillSys(dc, box, grey ? COLOR_3DLIGHT : COLOR_WINDOW);
                Sunken(dc, box);
                // The third state shows a tick too, told apart by its grey colour and the greyer
                // field behind it.
                if (checked || grey) {
                    CheckMark(dc, box,
                              GetSysColor(grey ? COLOR_BTNSHADOW : COLOR_BTNTEXT));
                }
            }
            // The label takes the rest of the control on the other side of the box, with a gap of
            // 4 pixels. The box is centred whatever the label does, so multi-line text can start
            // above it.
            RECT t = right ? RECT{c.left, c.top, box.left - 4, c.bottom}
                           : RECT{box.right + 4, c.top, c.right, c.bottom};
            Text(dc, w, w.text, t, align | wrap);
            return;
        }
        [[fallthrough]];
    default: {
        // A push-like check box or radio button stays down for as long as it is checked, not just
        // while the mouse holds it.
        bool pushed = (state & BST_PUSHED) || (pushLike && checked);
        Button3D(dc, c, pushed);
        // The dark ring is painted over the outer ring of Button3D and takes no extra room, so the
        // text rectangle is the same as for a plain button.
        if (type == BS_DEFPUSHBUTTON) {
            Frame(dc, c, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW);
        }
        RECT t = Inset(c, 3);
        // The caption moves down and right by one pixel along with the pressed face.
        if (pushed) {
            OffsetRect(&t, 1, 1);
        }
        // Push buttons centre their text unless exactly one of BS_LEFT and BS_RIGHT is set. The
        // align worked out above would give left for a button with neither.
        UINT centre = (w.style & (BS_LEFT | BS_RIGHT)) && (w.style & BS_CENTER) != BS_CENTER
                          ? align
                          : DT_CENTER;
        Text(dc, w, w.text, t, centre | wrap);
        return;
    }
    }
}

void PaintStatic(HWND h, const Window& w, HDC dc, RECT c) {
    DWORD type = w.style & SS_TYPEMASK;
    switch (type) {
    case SS_ICON: {
        auto icon = reinterpret_cast<HICON>(SendMessageW(h, STM_GETICON, 0, 0));
        if (icon) {
            // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, not the
            // control's.
            DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        }
        return;
    }
    case SS_BITMAP: {
        auto bmp = reinterpret_cast<HBITMAP>(SendMessageW(h, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP info{};
        // GetObjectW gives the bitmap's size; when there is no bitmap, or the call fails, the
        // control stays as it was.
        if (bmp && GetObjectW(bmp, sizeof info, &info)) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(src, bmp);
            // The client area starts at 0,0, so c.right is its width. A bitmap wider than the
            // control gets a negative offset and shows its middle: 140 pixels in 100 start at -20.
            int x = (w.style & SS_CENTERIMAGE) ? (c.right - info.bmWidth) / 2 : 0;
            int y = (w.style & SS_CENTERIMAGE) ? (c.bottom - info.bmHeight) / 2 : 0;
            BitBlt(dc, x, y, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
            // The bitmap belongs to the control, so it is only taken out of the DC here and never
            // deleted.
            SelectObject(src, old);
            DeleteDC(src);
        }
        return;
    }
    case SS_BLACKRECT:
        FillSys(dc, c, COLOR_WINDOWFRAME);
        return;
    case SS_GRAYRECT:
        FillSys(dc, c, COLOR_BTNSHADOW);
        return;
    case SS_WHITERECT:
        FillSys(dc, c, COLOR_BTNHIGHLIGHT);
        return;
    case SS_BLACKFRAME:
        Frame(dc, c, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        return;
    case SS_GRAYFRAME:
        Frame(dc, c, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
        return;
    case SS_WHITEFRAME:
        Frame(dc, c, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT);
        return;
    case SS_ETCHEDHORZ:
        // The line is drawn along the top edge of the control, dark above light, however tall the
        // control is.
        FillSys(dc, {c.left, c.top, c.right, c.top + 1}, COLOR_BTNSHADOW);
        FillSys(dc, {c.left, c.top + 1, c.right, c.top + 2}, COLOR_BTNHIGHLIGHT);
        return;
    case SS_ETCHEDVERT:
        FillSys(dc, {c.left, c.top, c.left + 1, c.bottom}, COLOR_BTNSHADOW);
        FillSys(dc, {c.left + 1, c.top, c.left + 2, c.bottom}, COLOR_BTNHIGHLIGHT);
        return;
    case SS_ETCHEDFRAME:
        Frame(dc, c, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        Frame(dc, Inset(c, 1), COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
        return;
    default: {
        UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // All other text types, centred and right-aligned ones included, wrap at the control's
        // width.
        format |= (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
        if (w.style & SS_NOPREFIX) {
            format |= DT_NOPREFIX;
        }
        if (w.style & SS_ENDELLIPSIS) {
            format |= DT_END_ELLIPSIS;
        }
        if (w.style & SS_CENTERIMAGE) {
            // DT_VCENTER needs DT_SINGLELINE to have an effect, so the two are added together.
            format |= DT_VCENTER | DT_SINGLELINE;
        }
        // As on Windows, the parent chooses an enabled text's colours
        // (WM_CTLCOLORSTATIC): the brush it answers fills the background
        // (the null brush none) and the text takes the colour it set; a
        // parent that answers nothing leaves the classic look.
        if (w.parent && !(w.style & WS_DISABLED) && !w.text.empty()) {
            // The colour and mode are set before the parent is asked, so a parent that answers a
            // brush but sets no colour still gets button-coloured text.
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            SetBkMode(dc, TRANSPARENT);
            auto brush = reinterpret_cast<HBRUSH>(
                SendMessageW(w.parent, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(h)));
            if (brush) {
                if (HGDIOBJ(brush) != GetStockObject(NULL_BRUSH)) {
                    FillRect(dc, &c, brush);
                }
                // The parent's handler had the DC in its hands and may have set an opaque
                // background, which would paint boxes behind the letters. The brush it answered
                // stays the parent's and is not deleted.
                SetBkMode(dc, TRANSPARENT);
                DrawTextW(dc, w.text.c_str(), int(w.text.size()), &c, format);
                return;
            }
        }
        // Reached by disabled text, by a window without a parent and by a parent that answers no
        // brush. Text sets the colour and mode again, so nothing such a parent did to them
        // remains.
        Text(dc, w, w.text, c, format);
        return;
    }
    }
}

// The white field of an edit, a list or a tree (its border and edges are
// the window's frame).
RECT Field(const Window& w, HDC dc, RECT c) {
    // A disabled field takes the dialog face. The rectangle is handed back unchanged for the
    // painter to go on with.
    FillSys(dc, c, (w.style & WS_DISABLED) ? COLOR_BTNFACE : COLOR_WINDOW);
    return c;
}

void PaintEdit(HWND h, const Window& w, HDC dc, RECT c) {
    RECT r = Field(w, dc, c);
    // The low word is the left margin and the high word the right one, with one more pixel added
    // on each side. Margins of 3 and 3 in a field 100 wide leave the text from 4 to 96.
    auto margins = DWORD(SendMessageW(h, EM_GETMARGINS, 0, 0));
    r.left += LOWORD(margins) + 1;
    r.right -= HIWORD(margins) + 1;
    std::u16string text = w.text;
    // Both the style and a non-zero character are needed to hide the text. One mask character
    // stands for each UTF-16 unit, and only this copy is changed, not the window's own text.
    if (auto pw = char16_t(SendMessageW(h, EM_GETPASSWORDCHAR, 0, 0)); pw && (w.style & ES_PASSWORD)) {
        text.assign(text.size(), pw);
    }
    UINT align = (w.style & ES_CENTER) ? DT_CENTER : (w.style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
    UINT lines = (w.style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor((w.style & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    if (!text.empty()) {
        // DT_NOPREFIX keeps each ampersand as typed; in a button's caption it would underline the
        // next letter.
        DrawTextW(dc, text.c_str(), int(text.size()), &r, align | lines | DT_NOPREFIX);
    }
}

// Where a row's tabs stop, in pixels from the start of its text: at each
// of `at`, then every `every` pixels past the last.
// A list without LBS_USETABSTOPS (and a combo box, which has no such
// style) draws its tabs as characters, as Windows' lists do.
struct TabStops {
    // Searched from the front by NextStop, which takes the first entry beyond the pen, so the
    // entries have to ascend to give the nearest one.
    std::vector<int> at;
    // Has to be at least 1 before NextStop divides by it; StopsOf sees to that.
    int every = 0;
    bool expand = false;
};

// Template units across in pixels of the DC's font: a quarter of its
// dialog base unit each.
int QuarterUnits(HDC dc, int units) {
    int x = 8, y = 16;
    DialogBaseUnits(HFONT(GetCurrentObject(dc, OBJ_FONT)), x, y);
    // With a base unit 6 pixels wide, 32 template units are 32 * 6 / 4 = 48 pixels. The result
    // depends on the font selected in the DC at the time, so the window's font must already be
    // there.
    return MulDiv(units, std::max(x, 1), 4);
}

// A list's stops (LB_SETTABSTOPS); without any, every 32 template units,
// the default of a list with LBS_USETABSTOPS.
TabStops StopsOf(HWND h, HDC dc) {
    TabStops t;
    t.every = QuarterUnits(dc, 32);
    // There are three cases: no value means tabs are not expanded, an empty vector means the
    // default spacing, and a filled one holds the list's own stops in template units.
    std::optional<std::vector<int>> set = ListTabStops(h);
    t.expand = set.has_value();
    // A single entry is a spacing, not a position. With a base unit of 8, the entry 20 gives stops
    // at 40, 80, 120 and so on, while the entries 20 and 60 give 40 and 120, then one every 64
    // pixels: 184, 248.
    if (set && set->size() == 1) {
        t.every = std::max(1, QuarterUnits(dc, set->front()));
    } else if (set) {
        for (int units : *set) {
            t.at.push_back(QuarterUnits(dc, units));
        }
    }
    // Rounding a small unit can give 0, which would be a division by zero in NextStop.
    t.every = std::max(t.every, 1);
    return t;
}

// The first stop beyond `x`.
int NextStop(const TabStops& t, int x) {
    // The stop found is strictly greater than x, so a tab moves the pen even when it already
    // stands on a stop. ListLine needs this to get ahead.
    for (int at : t.at) {
        if (at > x) {
            return at;
        }
    }
    // Every listed stop is at or before x here, so x - from is not negative. With the last stop at
    // 120 and a spacing of 64, x = 130 gives 184, and x = 184 gives 248.
    int from = t.at.empty() ? 0 : t.at.back();
    return from + ((x - from) / t.every + 1) * t.every;
}

// One line of a list: highlighted when selected, grey when the list is
// disabled, its tabs expanded to the stops.
void ListLine(HDC dc, RECT r, const std::u16string& text, bool selected, bool disabled,
              const TabStops& tabs) {
    if (selected) {
        FillSys(dc, r, COLOR_HIGHLIGHT);
    }
    SetBkMode(dc, TRANSPARENT);
    // Disabled wins over selected for the text colour. The highlight above does not look at it, so
    // a caller that wants no bar in a disabled list passes selected as false, as PaintList does.
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT
                                 : selected ? COLOR_HIGHLIGHTTEXT
                                            : COLOR_WINDOWTEXT));
    // Tab stops are counted from here, two pixels inside the row, not from the row's edge; the
    // highlight covers the full row.
    const LONG left = r.left + 2;
    LONG x = left;
    // Each pass draws the run up to the next tab and moves x on. For "ab", a tab and "c" with a
    // stop at 40, "ab" is drawn at left and "c" at left + 40. The test lets from equal the text's
    // size, as it does after a trailing tab; that pass finds nothing to draw and breaks.
    for (size_t from = 0; from <= text.size() && x < r.right;) {
        size_t tab = tabs.expand ? std::min(text.find(u'\t', from), text.size()) : text.size();
        // Two tabs in a row leave an empty run: nothing is drawn, but x still moves to the next
        // stop below.
        if (tab > from) {
            RECT t{x, r.top, r.right, r.bottom};
            const int n = int(tab - from);
            DrawTextW(dc, text.c_str() + from, n, &t,
                      DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str() + from, n, &size);
            x += size.cx;
        }
        if (tab == text.size()) {
            break;
        }
        x = left + NextStop(tabs, int(x - left));
        from = tab + 1;
    }
}

// Reads one item's text by a pair of messages, so the same code serves list boxes and combo boxes.
// An empty item and an error, which is negative, both give an empty string.
std::u16string ItemText(HWND h, UINT lenMsg, UINT textMsg, int i) {
    LRESULT n = SendMessageW(h, lenMsg, WPARAM(i), 0);
    if (n <= 0) {
        return {};
    }
    // One more unit than the length, for the terminator that the text message writes as well.
    std::u16string s(size_t(n) + 1, u'\0');
    LRESULT got = SendMessageW(h, textMsg, WPARAM(i), LPARAM(s.data()));
    // Drops the terminator, and never keeps more than the length first reported.
    s.resize(got > 0 ? size_t(std::min(got, n)) : 0);
    return s;
}

void PaintList(HWND h, const Window& w, HDC dc, RECT c) {
    RECT r = Field(w, dc, c);
    int n = int(SendMessageW(h, LB_GETCOUNT, 0, 0));
    int top = int(SendMessageW(h, LB_GETTOPINDEX, 0, 0));
    // The height is what moves y on in the loop below; an error or a zero must not leave it in
    // place.
    int height = std::max(1, int(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0)));
    const TabStops tabs = StopsOf(h, dc);
    const bool disabled = (w.style & WS_DISABLED) != 0;
    // Starts at the first row scrolled into view and draws the last one even if it fits only in
    // part. In a field 50 high, rows of 16 start at 0, 16, 32 and 48, and the DC cuts off the rest
    // of the fourth.
    for (int i = std::max(top, 0), y = r.top; i < n && y < r.bottom; ++i, y += height) {
        // LB_GETSEL answers a negative value for an error, so only a positive one counts as
        // selected.
        bool sel = SendMessageW(h, LB_GETSEL, WPARAM(i), 0) > 0;
        ListLine(dc, {r.left, y, r.right, y + height}, ItemText(h, LB_GETTEXTLEN, LB_GETTEXT, i),
                 sel && !disabled, disabled, tabs);
    }
}

void PaintCombo(HWND h, const Window& w, HDC dc, RECT c) {
    // Index -1 asks for the height of the selection field, not of a list row. The 6 pixels are the
    // two-pixel sunken edge plus one pixel of space, above and below: a height of 15 gives a field
    // of 21, and the text line below, inset by 3, is 15 high again.
    int field = std::max(1, int(SendMessageW(h, CB_GETITEMHEIGHT, WPARAM(-1), 0))) + 6;
    RECT f{c.left, c.top, c.right, std::min(c.bottom, LONG(c.top + field))};
    FillSys(dc, f, (w.style & WS_DISABLED) ? COLOR_BTNFACE : COLOR_WINDOW);
    Sunken(dc, f);
    // 16 pixels wide, inside the two-pixel sunken edge. It also bounds the text on the right, even
    // though a simple combo box does not draw it.
    RECT button{f.right - 2 - 16, f.top + 2, f.right - 2, f.bottom - 2};
    if ((w.style & 3) != CBS_SIMPLE) {
        Button3D(dc, button, false);
        Arrow(dc, button, 1, (w.style & WS_DISABLED) != 0);
    }
    // An owner-drawn combo box's field item is its owner's to draw.
    if ((w.style & 3) == CBS_DROPDOWNLIST &&
        !(w.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) {
        int cur = int(SendMessageW(h, CB_GETCURSEL, 0, 0));
        // With nothing selected the answer is CB_ERR, which is negative, and the field stays
        // empty.
        if (cur >= 0) {
            const bool disabled = (w.style & WS_DISABLED) != 0;
            ListLine(dc, {f.left + 3, f.top + 3, button.left - 1, f.bottom - 3},
                     ItemText(h, CB_GETLBTEXTLEN, CB_GETLBTEXT, cur), GetFocus() == h && !disabled,
                     disabled, StopsOf(h, dc));
        }
    }
}

// `inert`: a bar with nothing to scroll (kept by SIF_DISABLENOSCROLL) draws
// grey arrows and no thumb, as a disabled bar does.
void PaintScrollBar(HDC dc, RECT c, bool vertical, int min, int max, int page, int pos,
                    bool inert = false) {
    FillSys(dc, c, COLOR_SCROLLBAR);
    int along = vertical ? c.bottom - c.top : c.right - c.left;
    int across = vertical ? c.right - c.left : c.bottom - c.top;
    // Arrow buttons are square until the bar is too short for two of them; then they share its
    // length and leave no track.
    int arrow = std::min(across, along / 2);
    RECT a = vertical ? RECT{c.left, c.top, c.right, c.top + arrow}
                      : RECT{c.left, c.top, c.left + arrow, c.bottom};
    RECT b = vertical ? RECT{c.left, c.bottom - arrow, c.right, c.bottom}
                      : RECT{c.right - arrow, c.top, c.right, c.bottom};
    Button3D(dc, a, false);
    Arrow(dc, a, vertical ? 0 : 2, inert);
    Button3D(dc, b, false);
    Arrow(dc, b, vertical ? 1 : 3, inert);
    int track = along - 2 * arrow;
    // The range in 64 bits: it may span every int.
    const int64_t range = int64_t(max) - min + 1;
    // A track of 8 pixels or less has no room for the smallest thumb, so only the arrows show.
    if (inert || track <= 8 || range <= 0) {
        return;
    }
    // The thumb's share of the track is the page's share of the range. A bar 200 long and 17
    // across has a track of 166; with the range 0 to 99 and a page of 10 the thumb is 166 * 10 /
    // 100 = 16 pixels. Without a page it is square.
    int thumb = page > 0 ? int(std::max<int64_t>(8, int64_t(track) * page / range))
                         : std::min(across, track);
    thumb = std::min(thumb, track);
    // The furthest a position can go: a full page still has to fit behind it, so 100 values with a
    // page of 10 give 90. A page of 0 counts as one value, and the result is at least 1 because it
    // divides below.
    const int64_t span = std::max<int64_t>(1, range - std::max(page, 1));
    // Keeps the thumb on its track when the position lies outside the range. In the bar above,
    // position 45 puts it at 17 + 150 * 45 / 90 = 92, and position 90 at 167, where it ends at 183
    // against the second arrow.
    const int64_t into = std::clamp<int64_t>(int64_t(pos) - min, 0, span);
    int at = arrow + int(int64_t(track - thumb) * into / span);
    RECT t = vertical ? RECT{c.left, c.top + at, c.right, c.top + at + thumb}
                      : RECT{c.left + at, c.top, c.left + at + thumb, c.bottom};
    Button3D(dc, t, false);
}

void PaintScrollBarControl(HWND h, const Window& w, HDC dc, RECT c) {
    // GetScrollInfo needs the size and the mask filled in beforehand. The zeros stand in for the
    // values if it fills in nothing, and give a thumb at the start.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(h, SB_CTL, &si);
    PaintScrollBar(dc, c, (w.style & SBS_VERT) != 0, si.nMin, si.nMax, int(si.nPage), si.nPos);
}

void PaintUpDown(HWND, const Window& w, HDC dc, RECT c) {
    bool horz = (w.style & UDS_HORZ) != 0;
    RECT a = horz ? RECT{c.left, c.top, (c.left + c.right) / 2, c.bottom}
                  : RECT{c.left, c.top, c.right, (c.top + c.bottom) / 2};
    // Starts where the first half ends, so an odd pixel goes to this one: a height of 21 is split
    // into 10 and 11.
    RECT b = horz ? RECT{a.right, c.top, c.right, c.bottom}
                  : RECT{c.left, a.bottom, c.right, c.bottom};
    Button3D(dc, a, false);
    Arrow(dc, a, horz ? 2 : 0);
    Button3D(dc, b, false);
    Arrow(dc, b, horz ? 3 : 1);
}

void PaintTrackBar(HWND h, const Window& w, HDC dc, RECT c) {
    bool vert = (w.style & TBS_VERT) != 0;
    int min = int(SendMessageW(h, TBM_GETRANGEMIN, 0, 0));
    int max = int(SendMessageW(h, TBM_GETRANGEMAX, 0, 0));
    int pos = int(SendMessageW(h, TBM_GETPOS, 0, 0));
    int along = vert ? c.bottom - c.top : c.right - c.left;
    int mid = vert ? (c.left + c.right) / 2 : (c.top + c.bottom) / 2;
    // The channel keeps 8 pixels clear at both ends, room for the 5 or 6 pixels that the thumb
    // reaches past its position.
    int from = 8, to = along - 8;
    RECT channel = vert ? RECT{mid - 2, c.top + from, mid + 2, c.top + to}
                        : RECT{c.left + from, mid - 2, c.left + to, mid + 2};
    FillSys(dc, channel, COLOR_WINDOW);
    Sunken(dc, channel);
    // In a bar 116 long the channel runs from 8 to 108, so position 5 of 0 to 10 gives 8 + 100 * 5
    // / 10 = 58. The 64-bit product cannot overflow for a large range, and an empty range puts the
    // thumb at the start instead of dividing by zero.
    int at = from + (max > min ? int(int64_t(to - from) * (int64_t(pos) - min) /
                                     (int64_t(max) - min))
                               : 0);
    RECT thumb = vert ? RECT{mid - 10, c.top + at - 5, mid + 10, c.top + at + 6}
                      : RECT{c.left + at - 5, mid - 10, c.left + at + 6, mid + 10};
    if (!(w.style & TBS_NOTHUMB)) {
        Button3D(dc, thumb, false);
    }
}

void PaintTree(HWND h, const Window& w, HDC dc, RECT c) {
    RECT r = Field(w, dc, c);
    int height = int(SendMessageW(h, TVM_GETITEMHEIGHT, 0, 0));
    int indent = int(SendMessageW(h, TVM_GETINDENT, 0, 0));
    // Rows are walked in the order shown, from the first one scrolled into view. Items under a
    // collapsed parent are not among the visible ones, so they take up no row.
    auto item = HTREEITEM(SendMessageW(h, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    for (int y = r.top; item && y < r.bottom; y += height) {
        int level = 0;
        // The depth is found by climbing the parents until there is none; an item at the root has
        // level 0.
        for (auto p = HTREEITEM(SendMessageW(h, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(item))); p;
             p = HTREEITEM(SendMessageW(h, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(p)))) {
            ++level;
        }
        WCHAR text[260] = {};
        // The item asks for its text and its selected bit only. The 260 is the length of the
        // buffer, so a longer label arrives cut.
        TVITEMW it{TVIF_TEXT | TVIF_STATE, item, 0, TVIS_SELECTED, text, 260, 0, 0, 0, 0};
        SendMessageW(h, TVM_GETITEMW, 0, LPARAM(&it));
        // Lines at the root move the whole tree one step to the right: level 2 with an indent of
        // 19 starts at 57 with them and at 38 without. The highlight starts at x too and leaves
        // the indent plain.
        int x = r.left + level * indent + ((w.style & TVS_LINESATROOT) ? indent : 0);
        ListLine(dc, {x, y, r.right, y + height}, text, (it.state & TVIS_SELECTED) != 0,
                 (w.style & WS_DISABLED) != 0, StopsOf(h, dc));
        item = HTREEITEM(SendMessageW(h, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, LPARAM(item)));
    }
}

void PaintTabs(HWND h, const Window& w, HDC dc, RECT c) {
    RECT body = c;
    // With FALSE the message turns the control's whole rectangle into the area inside the tabs,
    // which tells where the row of tabs ends.
    SendMessageW(h, TCM_ADJUSTRECT, FALSE, LPARAM(&body));
    RECT frame{c.left, body.top - 4, c.right, c.bottom};
    Raised(dc, frame);
    int n = int(SendMessageW(h, TCM_GETITEMCOUNT, 0, 0));
    int cur = int(SendMessageW(h, TCM_GETCURSEL, 0, 0));
    for (int i = 0; i < n; ++i) {
        RECT t;
        SendMessageW(h, TCM_GETITEMRECT, WPARAM(i), LPARAM(&t));
        if (i == cur) {
            // The current tab stands out by two pixels on each side and reaches one more at the
            // bottom, over the edge of the body's frame: an item at 2,2 to 60,20 is drawn at 0,0
            // to 62,23.
            InflateRect(&t, 2, 2);
            t.bottom += 1; // joins the body
        }
        // No tab gets a bottom line. The face colour of the current one wipes out the frame's top
        // edge below it, which is why the frame has to be painted before the tabs.
        FillSys(dc, t, COLOR_BTNFACE);
        FillSys(dc, {t.left, t.top, t.right - 1, t.top + 1}, COLOR_BTNHIGHLIGHT);
        FillSys(dc, {t.left, t.top, t.left + 1, t.bottom}, COLOR_BTNHIGHLIGHT);
        FillSys(dc, {t.right - 1, t.top, t.right, t.bottom - (i == cur ? 1 : 0)}, COLOR_3DDKSHADOW);
        WCHAR text[128] = {};
        TCITEMW item{TCIF_TEXT, 0, 0, text, 128, 0, 0};
        SendMessageW(h, TCM_GETITEMW, WPARAM(i), LPARAM(&item));
        Text(dc, w, text, t, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
    }
}

// The close button of a caption bar: SM_CXSIZE - 2 by SM_CYSIZE - 4, two
// pixels in from the bar's right and top.
RECT CloseBox(RECT bar) {
    // With a button size of 18 by 18 the box is 16 by 14; in a bar whose top is 3 and right is 200
    // it covers 182 to 198 across and 5 to 19 down.
    const LONG width = GetSystemMetrics(SM_CXSIZE) - 2;
    const LONG height = GetSystemMetrics(SM_CYSIZE) - 4;
    return {bar.right - 2 - width, bar.top + 2, bar.right - 2, bar.top + 2 + height};
}

// A raised button holding a cross two pixels thick, half the button's
// height across, in the middle.
void CloseButton(HDC dc, RECT r) {
    Button3D(dc, r, false);
    // A box of 16 by 14 gets a cross of 7 rows that starts 4 pixels in and 3 down. Each stroke is
    // two pixels thick, so the cross is n + 1 wide, which x0 allows for. The strokes meet in row
    // 3.
    const LONG n = std::max<LONG>(2, (r.bottom - r.top) / 2);
    const LONG x0 = r.left + (r.right - r.left - n - 1) / 2;
    const LONG y0 = r.top + (r.bottom - r.top - n) / 2;
    for (LONG i = 0; i < n; ++i) {
        FillSys(dc, {x0 + i, y0 + i, x0 + i + 2, y0 + i + 1}, COLOR_BTNTEXT);
        FillSys(dc, {x0 + n - 1 - i, y0 + i, x0 + n + 1 - i, y0 + i + 1}, COLOR_BTNTEXT);
    }
}

// What Windows draws around a client area, in the classic look: the frame
// (a raised edge and the face for a sizing or fixed one, a black line for
// a thin one), the caption bar with the window's text, the static and
// sunken edges, and the window's own scroll bars inside them.
void PaintFrame(const Window& w, HDC dc) {
    // Window coordinates from 0,0, as the DC covers this window alone. From here on r is the area
    // still free: every layer paints at its edge and then shrinks it, so the order of the blocks,
    // from the outside in, decides where each part lands.
    RECT r{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    FrameParts f = FrameOf(w.style, w.exStyle);
    if (f.frame > 0) {
        if ((w.style & (WS_THICKFRAME | WS_DLGFRAME)) || (w.exStyle & WS_EX_DLGMODALFRAME)) {
            Raised(dc, r);
            // Raised has taken the two outer pixels, so the face fills from the third: a frame of
            // 4 gets rings at 2 and 3.
            for (int i = 2; i < f.frame; ++i) {
                Frame(dc, Inset(r, i), COLOR_BTNFACE, COLOR_BTNFACE);
            }
        } else {
            Frame(dc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        }
        r = Inset(r, f.frame);
    }
    if (f.caption > 0) {
        // The bar leaves the last row of the caption's height to a line in the face colour: a
        // caption of 19 is 18 rows of bar and one of line.
        RECT bar{r.left, r.top, r.right, r.top + f.caption - 1};
        FillSys(dc, bar, COLOR_ACTIVECAPTION);
        FillSys(dc, {r.left, bar.bottom, r.right, bar.bottom + 1}, COLOR_BTNFACE);
        // The title stops 3 pixels before the bar's end or, with a close button, 2 before the
        // button; what does not fit ends in an ellipsis.
        LONG textRight = bar.right - 3;
        if (w.style & WS_SYSMENU) {
            const RECT close = CloseBox(bar);
            CloseButton(dc, close);
            textRight = close.left - 2;
        }
        if (!w.text.empty()) {
            // ShellFont makes a new font on each call and leaves it to the caller, so it is taken
            // out of the DC and deleted below.
            HFONT bold = ShellFont(true);
            HGDIOBJ old = SelectObject(dc, bold);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
            RECT t{bar.left + 3, bar.top, textRight, bar.bottom};
            DrawTextW(dc, w.text.c_str(), int(w.text.size()), &t,
                      DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
            SelectObject(dc, old);
            DeleteObject(bold);
        }
        r.top += f.caption;
    }
    if (f.staticEdge > 0) {
        Frame(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        r = Inset(r, f.staticEdge);
    }
    if (f.clientEdge > 0) {
        Sunken(dc, r);
        r = Inset(r, f.clientEdge);
    }
    // The one width serves both bars, as the breadth of the vertical one and the height of the
    // horizontal one.
    const int size = GetSystemMetrics(SM_CXVSCROLL);
    const ScrollBarState& v = w.bars[SB_VERT];
    const ScrollBarState& hz = w.bars[SB_HORZ];
    // True when one page shows the whole range: 0 to 9 with a page of 10 has 10 values and nothing
    // to scroll. A page of 0 counts as 1, so such a bar is inert only when its range has a single
    // value or none.
    const auto inert = [](const ScrollBarState& b) {
        return int64_t(b.max) - b.min + 1 <= std::max(b.page, 1);
    };
    if (v.shown) {
        // When both bars show, each stops short of the other, and the square where they would meet
        // is left unpainted.
        PaintScrollBar(dc, {r.right - size, r.top, r.right, r.bottom - (hz.shown ? size : 0)},
                       true, v.min, v.max, v.page, v.pos, inert(v));
    }
    if (hz.shown) {
        PaintScrollBar(dc, {r.left, r.bottom - size, r.right - (v.shown ? size : 0), r.bottom},
                       false, hz.min, hz.max, hz.page, hz.pos, inert(hz));
    }
}

// Takes tightly packed rows of three bytes a pixel, red first and the top row first, so rgb must
// hold width * height * 3 bytes. Any failure gives an empty vector, never a partial picture.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers a failure of either call, as info stays null when png is. The destroy function
    // accepts a pointer to a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    // libpng reports errors by jumping back to this point, so it must be set before the first call
    // that writes. What out has gathered by then is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands over the file in pieces, and each is appended to out through the pointer
    // registered here, so out has to outlive the write struct.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb.data() + size_t(y) * size_t(width) * 3);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A memory DC with a top-down 32-bit DIB section of the given size.
struct Surface {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the DC came with, put back before the section is deleted.
    HGDIOBJ old = nullptr;
    // The section's pixels; they are freed with the bitmap and must not be read after the Surface
    // is gone.
    void* bits = nullptr;

    Surface(int width, int height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory, the order in which RenderWindowPng
        // reads the pixels.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (bitmap) {
            old = SelectObject(dc, bitmap);
        }
    }
    // The order matters: the section has to leave the DC before it can be deleted, and the DC goes
    // last. Each step is skipped for what the constructor could not make.
    ~Surface() {
        if (dc && old) {
            SelectObject(dc, old);
        }
        if (bitmap) {
            DeleteObject(bitmap);
        }
        if (dc) {
            DeleteDC(dc);
        }
    }
    // The constructor cannot report a failure, so this has to be asked before the DC or the pixels
    // are used.
    bool ok() const {
        return bitmap && bits;
    }
    // A copy would hold the same handles and release them a second time.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
};

// Paints `h` and its visible children into `canvas`, whose origin is the
// top left of `root`'s rectangle, within `clip` (canvas coordinates). A
// window without a font of its own draws with its parent's.
void PaintInto(HWND h, HWND root, HDC canvas, RECT clip, HANDLE parentFont) {
    WindowPtr w = Peek(h);
    // The root is painted even when it is hidden. A hidden child ends the walk here, and its own
    // children go with it.
    if (!w || (h != root && !(w->style & WS_VISIBLE))) {
        return;
    }
    // Both rectangles are in screen coordinates, so their difference is the place in the canvas
    // however deep the window is nested.
    RECT rs = ScreenRect(*w), rootRect = ScreenRect(*Peek(root));
    RECT at{rs.left - rootRect.left, rs.top - rootRect.top, rs.right - rootRect.left,
            rs.bottom - rootRect.top};
    int width = at.right - at.left, height = at.bottom - at.top;
    RECT visible;
    // Besides empty and oversized windows this drops one that lies wholly outside the clip; its
    // children could not show either, since their clip is cut from this one.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        !IntersectRect(&visible, &at, &clip)) {
        return;
    }
    {
        // The inner block ends before the children are visited, so a deep tree does not hold a
        // surface for each level.
        Surface own(width, height);
        if (!own.ok()) {
            return;
        }
        // What lies under the window shows where it paints nothing.
        BitBlt(own.dc, 0, 0, width, height, canvas, at.left, at.top, SRCCOPY);
        PaintFrame(*w, own.dc);
        // The window paints its client area through a DC of that area's own.
        const RECT c = ClientInWindow(*w);
        const int cw = c.right - c.left, ch = c.bottom - c.top;
        if (cw > 0 && ch > 0) {
            Surface client(cw, ch);
            if (!client.ok()) {
                return;
            }
            // The client surface starts with what the window's own surface shows there, so a
            // window that does not erase keeps its backdrop.
            BitBlt(client.dc, 0, 0, cw, ch, own.dc, c.left, c.top, SRCCOPY);
            HANDLE font = w->font ? w->font : parentFont;
            HGDIOBJ oldFont = SelectObject(client.dc, font);
            // WM_PAINT is sent below without a DC, so this field is where the one to paint into
            // can be found. It is cleared before the surface goes, so that no dead DC stays behind
            // in the window.
            w->paintDC = client.dc;
            SendMessageW(h, WM_ERASEBKGND, WPARAM(client.dc), 0);
            // The erase handler may have destroyed the window. The WindowPtr still holds the
            // record, which is why w can be written to afterwards.
            if (IsWindow(h)) {
                SendMessageW(h, WM_PAINT, 0, 0);
            }
            w->paintDC = nullptr;
            // The font belongs to the window or one of its parents, so it must be out of the DC
            // before the DC is deleted.
            SelectObject(client.dc, oldFont);
            BitBlt(own.dc, c.left, c.top, cw, ch, client.dc, 0, 0, SRCCOPY);
        }
        // Saved so that the clip set for this window is gone again before the next one is drawn.
        int saved = SaveDC(canvas);
        IntersectClipRect(canvas, visible.left, visible.top, visible.right, visible.bottom);
        BitBlt(canvas, at.left, at.top, width, height, own.dc, 0, 0, SRCCOPY);
        RestoreDC(canvas, saved);
    }
    if (!IsWindow(h)) {
        return;
    }
    // Children paint within the client area, bottom of the z-order first.
    RECT client = ClientInWindow(*w);
    RECT inside{at.left + client.left, at.top + client.top, at.left + client.right,
                at.top + client.bottom};
    RECT childClip;
    if (!IntersectRect(&childClip, &inside, &visible)) {
        return;
    }
    // Works on a copy, because the children's handlers run during the loop and may add, remove or
    // reorder windows. One destroyed meanwhile is turned away by the checks at the top of
    // PaintInto.
    std::vector<HWND> children = w->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // The font handed down is the nearest one set above the child, or the caller's fallback
        // when no window on the way has one.
        PaintInto(*it, root, canvas, childClip, w->font ? w->font : parentFont);
    }
}

} // namespace

// The caller owns the font and has to delete it.
HFONT ShellFont(bool bold) {
    LOGFONTW lf{};
    // 8 points in pixels: at 96 dpi this is 8 * 96 / 72, rounded to 11. The minus sign asks for
    // that height in the characters themselves, without the leading above them.
    lf.lfHeight = -MulDiv(8, DisplayDpi(), 72);
    lf.lfWeight = bold ? 700 : 400;
    std::u16string face = u"MS Shell Dlg";
    // The structure was zeroed, so the name is terminated without copying a null; its 12 letters
    // fit the field's 32.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

// Answers for the background only. A child that is not a dialog is left untouched, so what was
// copied under it shows wherever its painter draws nothing.
void EraseLook(HWND window, HDC dc) {
    WindowPtr w = Peek(window);
    if (!w) {
        return;
    }
    // Dialogs and top-level windows take the dialog face; controls paint
    // their own background.
    if (w->cls->dialog || !(w->style & WS_CHILD)) {
        FillSys(dc, ClientRect(*w), COLOR_BTNFACE);
    }
}

// Picks the painter by the window's class name. A class missing from the table paints nothing, so
// its picture is the backdrop, its frame and its children.
void PaintLook(HWND h, HDC dc) {
    WindowPtr w = Peek(h);
    if (!w) {
        return;
    }
    using Painter = void (*)(HWND, const Window&, HDC, RECT);
    static const struct {
        const char16_t* cls;
        Painter paint;
    } painters[] = {
        {WC_BUTTONW, PaintButton},     {WC_STATICW, PaintStatic},
        {WC_EDITW, PaintEdit},         {WC_LISTBOXW, PaintList},
        {WC_COMBOBOXW, PaintCombo},    {WC_SCROLLBARW, PaintScrollBarControl},
        {UPDOWN_CLASSW, PaintUpDown},  {TRACKBAR_CLASSW, PaintTrackBar},
        {WC_TREEVIEWW, PaintTree},     {WC_TABCONTROLW, PaintTabs},
    };
    for (const auto& p : painters) {
        if (Is(h, p.cls)) {
            p.paint(h, *w, dc, ClientRect(*w));
            return;
        }
    }
}

} // namespace vast::platform::windows

namespace vast::testing {

// Gives the picture as the bytes of a PNG file, or an empty vector when the window is unknown, its
// size is out of range, or the surface or the encoding fails.
std::vector<uint8_t> RenderWindowPng(HWND window) {
    using namespace vast::platform::windows;
    WindowPtr w = Get(window);
    if (!w) {
        return {};
    }
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    // Checked here as well as in PaintInto, so that a bad size is reported as an error instead of
    // giving a picture with nothing painted in it.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    {
        Surface canvas(width, height);
        if (!canvas.ok()) {
            return {};
        }
        // Parts that no window paints come out in the dialog face.
        FillSys(canvas.dc, {0, 0, width, height}, COLOR_BTNFACE);
        // Windows that no one gave a font draw with the dialogs' usual one.
        HFONT fallback = ShellFont(false);
        // The window is its own root, so it lands at 0,0, and the first clip is the whole picture.
        // The fallback font must live until this call returns, as any window in the tree may draw
        // with it.
        PaintInto(window, window, canvas.dc, {0, 0, width, height}, fallback);
        DeleteObject(fallback);
        // The section's pixels are 0x00RRGGBB words, the top row first.
        const auto* px = static_cast<const uint32_t*>(canvas.bits);
        // Drops the unused top byte and reorders the rest: the word 0x00112233 becomes the bytes
        // 11, 22, 33. This has to happen while the canvas exists, since its pixels go with it.
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
            rgb[i * 3] = uint8_t(px[i] >> 16);
            rgb[i * 3 + 1] = uint8_t(px[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(px[i]);
        }
    }
    return EncodePng(rgb, width, height);
}

} // namespace vast::testing
