// Captions of controls composed from a setting's name, a prefix string
// that may carry a mnemonic (the character after the marker of string
// 5188), a middle text and a suffix string. When the prefix's mnemonic
// letter occurs in the name, the name takes the mnemonic and the prefix is
// left out; otherwise the whole prefix follows the middle text.
//
// A caption longer than its room is cut at the room (a label, never a
// stored value).
#include <string>

#include "ui/util/uihelp.h"

namespace {

constexpr UINT kMnemonicMarker = 5188;
constexpr int kPartChars = 16; // prefix and suffix texts

// A resource string of at most `chars` characters; -3 or an unreadable id an
// empty text.
std::u16string LoadPart(HMODULE module, LONG id, int chars) {
    if (id == UI_NO_STRING) {
        return {};
    }
    std::u16string text(size_t(chars) + 1, u'\0');
    const int n = LoadStringW(module, UINT(id), text.data(), chars + 1);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

WCHAR Upper(WCHAR c) {
    WCHAR s[2] = {c, 0};
    CharUpperW(s);
    return s[0];
}

} // namespace

BOOL ui_ComposeValueText(HMODULE module, LPWSTR out, DWORD room, LPCWSTR name, LONG prefixId,
                         LONG suffixId, LPCWSTR middle) {
    if (!out || room == 0 || !name) {
        return FALSE;
    }
    const std::u16string prefix = LoadPart(module, prefixId, kPartChars);
    const std::u16string suffix = LoadPart(module, suffixId, kPartChars);
    const std::u16string marker = LoadPart(module, LONG(kMnemonicMarker), kPartChars);
    std::u16string caption = name;
    bool moved = false;
    if (!marker.empty()) {
        const size_t at = prefix.find(marker[0]);
        if (at != std::u16string::npos && at + 1 < prefix.size()) {
            const WCHAR letter = Upper(prefix[at + 1]);
            for (size_t i = 0; i < caption.size(); ++i) {
                if (Upper(caption[i]) == letter) {
                    caption.insert(i, 1, u'&');
                    moved = true;
                    break;
                }
            }
        }
    }
    if (middle) {
        caption += middle;
    }
    if (!moved) {
        caption += prefix;
    }
    caption += suffix;
    out[0] = 0;
    str_AppendBounded(out, int(room), caption.c_str());
    return TRUE;
}

BOOL ui_ComposeModelValueText(HMODULE module, DDDSET* set, LPWSTR out, DWORD room, WORD funcId,
                              LONG prefixId, LONG suffixId, LPCWSTR middle) {
    BYTE type = 0;
    WORD count = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    if (!ddd_GetItemInfo(set, funcId, &type, &count, &name, &record, nullptr)) {
        return FALSE;
    }
    const std::u16string copy = name ? name : u"";
    ddd_ReleaseRecord(record);
    return ui_ComposeValueText(module, out, room, copy.c_str(), prefixId, suffixId, middle);
}

BOOL ui_ComposeCaptionFromString(HMODULE module, LPWSTR out, DWORD room, LONG nameId,
                                 LONG prefixId, LONG suffixId, LPCWSTR middle) {
    if (nameId == UI_NO_STRING) {
        return FALSE;
    }
    const std::u16string name = LoadPart(module, nameId, 128);
    return ui_ComposeValueText(module, out, room, name.c_str(), prefixId, suffixId, middle);
}
