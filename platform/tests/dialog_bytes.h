// Dialog templates for the window tests, written byte by byte from the
// documented DLGTEMPLATEEX layout (not by the reader under test).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace {

// Little-endian bytes of an extended template, in the documented order.
struct Bytes {
    std::vector<BYTE> b;
    Bytes& w(unsigned v) {
        b.push_back(BYTE(v));
        b.push_back(BYTE(v >> 8));
        return *this;
    }
    Bytes& d(unsigned v) { return w(v & 0xFFFF).w(v >> 16); }
    Bytes& s(std::u16string_view text) {
        for (char16_t c : text) {
            w(c);
        }
        return w(0);
    }
    Bytes& align4() {
        while (b.size() % 4) {
            b.push_back(0);
        }
        return *this;
    }
};

struct Item {
    WORD cls; // predefined class ordinal, or 0 with `className`
    DWORD style;
    int id;
    short x, y, cx, cy;
    std::u16string title;
    std::u16string className = u"";
};

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kList = 0x83, kCombo = 0x85;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

inline std::vector<BYTE> Template(const std::vector<Item>& items, bool font = true,
                                  WORD cx = 200, WORD cy = 120,
                                  DWORD frame = WS_POPUP | WS_CAPTION) {
    Bytes t;
    DWORD style = frame | (font ? DS_SETFONT : 0);
    t.w(1).w(0xFFFF).d(0).d(0).d(style).w(WORD(items.size()));
    t.w(0).w(0).w(cx).w(cy);
    t.w(0).w(0).s(u"Sample");
    if (font) {
        t.w(8).w(400).b.push_back(0);
        t.b.push_back(1);
        t.s(u"MS Shell Dlg");
    }
    for (const Item& i : items) {
        t.align4().d(0).d(0).d(i.style).w(WORD(i.x)).w(WORD(i.y)).w(WORD(i.cx)).w(WORD(i.cy));
        t.d(DWORD(i.id));
        if (i.cls) {
            t.w(0xFFFF).w(i.cls);
        } else {
            t.s(i.className);
        }
        t.s(i.title).w(0);
    }
    return t.b;
}

} // namespace
