// Dialog templates: the extended template (DLGTEMPLATEEX) that a dialog
// resource (RT_DIALOG) holds, read into a record the window code builds a
// dialog from. (The resource generator, tools/resgen, writes them.)
//
// Layout, little-endian, as Windows keeps the resource in memory:
//   WORD dlgVer (1), WORD signature (0xFFFF), DWORD helpID, DWORD exStyle,
//   DWORD style, WORD cDlgItems, short x, y, cx, cy (dialog units),
//   menu, windowClass (each an sz_Or_Ord), title (a string);
//   when style has DS_SETFONT (0x40): WORD pointsize, WORD weight,
//   BYTE italic, BYTE charset, typeface (a string);
//   then cDlgItems items, each starting on a 4-byte boundary:
//   DWORD helpID, DWORD exStyle, DWORD style, short x, y, cx, cy, DWORD id,
//   windowClass, title (each an sz_Or_Ord), WORD extraCount and that many
//   bytes of creation data.
// An sz_Or_Ord is 0x0000 (none), 0xFFFF followed by a WORD ordinal (a
// predefined class such as 0x0080 "Button", or a resource id), or a
// zero-terminated UTF-16 string. Strings start on a 2-byte boundary.
//
// The reader checks every count, string and length against the bytes it is
// given and reads nothing beyond them: a template cut short, a string
// without its terminator, an item count the bytes cannot hold or data after
// the last item (beyond the padding to a 4-byte boundary) is refused with
// its own error, and `out` is then left empty.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32/base.h"

namespace vast {

// Predefined window classes of dialog items, by ordinal.
inline constexpr WORD kDialogButton = 0x0080;
inline constexpr WORD kDialogEdit = 0x0081;
inline constexpr WORD kDialogStatic = 0x0082;
inline constexpr WORD kDialogListBox = 0x0083;
inline constexpr WORD kDialogScrollBar = 0x0084;
inline constexpr WORD kDialogComboBox = 0x0085;

// DS_SETFONT: the template names its font.
inline constexpr DWORD kDialogSetFont = 0x40;

// An sz_Or_Ord field.
struct DialogName {
    enum Kind { None, Ordinal, Text } kind = None;
    WORD ordinal = 0;
    std::u16string text;
    bool operator==(const DialogName&) const = default;
};

struct DialogItem {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    DialogName windowClass;
    DialogName title;
    std::vector<BYTE> creationData;
    bool operator==(const DialogItem&) const = default;
};

struct DialogTemplate {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DialogName menu;
    DialogName windowClass;
    std::u16string title;
    // The font, when style has kDialogSetFont.
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
    bool operator==(const DialogTemplate&) const = default;
};

enum class DialogTemplateError {
    kNone = 0,
    kTruncated,       // a field runs past the end of the bytes
    kNotExtended,     // dlgVer is not 1 or the signature not 0xFFFF
    kUnterminated,    // a string runs to the end of the bytes
    kTrailingData,    // bytes after the last item beyond its padding
};

// Reads a template; kNone on success.
VAST_API DialogTemplateError ReadDialogTemplate(const BYTE* data, size_t size,
                                                DialogTemplate& out);

} // namespace vast
