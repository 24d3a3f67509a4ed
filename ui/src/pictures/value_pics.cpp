// The lookups from setting values to pictures: the value pictures of the
// lists (thirteen tables), the layout and binding icons and the colour-mode
// pictures.
#include <iterator>

#include "common/items/item.h"
#include "pictures_internal.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/util.h"

namespace {

// Builds a row whose two picture ids are equal, so pic_ValuePicture returns the same id whatever
// setting 7 holds. Rows written out in full instead have an id for each case.
#define ONE(v, id) {v, id, id}

// Takes the place of kMember1 when the top bit of caps[0] is set. Both tables hold the values 1
// and 2.
const PICVALUE kMember1Flagged[] = {ONE(1, 5648), ONE(2, 5647)};
const PICVALUE kMember1[] = {ONE(1, 5649), ONE(2, 5650)};
const PICVALUE kMember2[] = {ONE(0, 5314), ONE(1, 5315), ONE(2, 5316)};
// 1025 shares picture 5343 with value 1. Tables are searched row by row, so the rows need no
// sorted order.
const PICVALUE kMember3[] = {ONE(264, 5341), ONE(513, 5342),  ONE(1, 5343),
                             ONE(8, 5344),   ONE(769, 5345),  ONE(257, 5346),
                             ONE(776, 5347), ONE(1032, 5348), ONE(1288, 5349),
                             ONE(1025, 5343)};
const PICVALUE kMember4[] = {ONE(264, 5400), ONE(513, 5401),  ONE(1, 5402),
                             ONE(8, 5403),   ONE(769, 5404),  ONE(257, 5405),
                             ONE(776, 5406), ONE(1032, 5407), ONE(1288, 5408),
                             ONE(1025, 5402)};
const PICVALUE kMember5[] = {ONE(1, 5317), ONE(2, 5318), ONE(3, 5399), ONE(4, 5320)};
// The values 5 and 7 have no row, so a setting holding either gets 0, no picture.
const PICVALUE kMember6[] = {ONE(0, 5321), ONE(1, 5322), ONE(2, 5323), ONE(3, 5324),
                             ONE(4, 5325), ONE(6, 5327), ONE(8, 5329), ONE(9, 5330)};
const PICVALUE kMember7[] = {ONE(0, 5334), ONE(3, 5337), ONE(4, 5338), ONE(5, 5339),
                             ONE(6, 5340)};
const PICVALUE kMember8[] = {ONE(0, 5393), ONE(1, 5394), ONE(2, 5395),
                             ONE(3, 5396), ONE(4, 5397), ONE(5, 5398)};
const PICVALUE kMember9[] = {ONE(0, 5352), ONE(1, 5353), ONE(2, 5354),
                             ONE(3, 5356), ONE(4, 5355), ONE(5, 5357)};
const PICVALUE kMember10[] = {{1, 5358, 5646}, {2, 5359, 5360}, {3, 5361, 5362}};
// Values 0, 9, 10 and 11 repeat one id for both orientations; 1 to 8 have a pair, such as 5364 and
// 5365 for value 1.
const PICVALUE kMember11[] = {{0, 5363, 5363},  {1, 5364, 5365}, {2, 5366, 5367},
                              {3, 5368, 5369},  {4, 5370, 5371}, {5, 5372, 5373},
                              {6, 5374, 5375},  {7, 5376, 5377}, {8, 5378, 5379},
                              {9, 5380, 5380},  {10, 5381, 5381}, {11, 5382, 5382}};
const PICVALUE kMember12[] = {{0, 5383, 5383}, {1, 5384, 5385}, {2, 5386, 5387},
                              {3, 5388, 5389}, {4, 5390, 5391}, {5, 5392, 5392}};
const PICVALUE kMember13[] = {ONE(0, 5657), ONE(1, 5659), ONE(2, 5660)};

#undef ONE

// Layout icons: value, then 1199 first and second, 1205 first and second.
const LONG kLayoutIcons[][5] = {
    {0, 363, 363, 363, 363}, {1, 359, 999, 364, 369}, {2, 360, 997, 365, 370},
    {3, 359, 999, 364, 369}, {7, 360, 997, 365, 370}, {4, 361, 996, 366, 372},
    {5, 362, 998, 367, 371}, {6, 362, 998, 367, 371}, {8, 361, 996, 366, 372},
};

struct KEYED {
    LONG key;
    DWORD id;
};

// Linear search where the first matching key wins. A key without a row gives 0, which
// pic_ColorModeBitmapId passes on as "no picture". Taking the array by reference lets the compiler
// supply its length.
template <size_t N> DWORD Lookup(const KEYED (&table)[N], LONG key) {
    for (const KEYED& row : table) {
        if (row.key == key) {
            return row.id;
        }
    }
    return 0;
}

// Colour mode 1, by setting 271.
const KEYED kGreyMode[] = {{1, 903},   {513, 901}, {769, 902}, {8, 902},
                           {264, 903}, {776, 902}, {257, 901}, {1288, 902}};
// Colour mode 2 with setting 293 = 2, by setting 390.
const KEYED kMode2Plain[] = {{0, 906}, {1, 912}, {4, 943}, {2, 936}, {8, 922}, {6, 931}};
const KEYED kMode2Dark[] = {{0, 905}, {1, 911}, {4, 942}, {2, 935}, {8, 921}, {6, 932}};
// The key packs two settings: 271 in the high word and 390 in the low word. All rows have 0x408 =
// 1032 on top, so 0x4080006 means setting 271 = 1032 and setting 390 = 6.
const KEYED kMode2Other[] = {{0x4080000, 907}, {0x4080001, 913}, {0x4080004, 944},
                             {0x4080002, 937}, {0x4080008, 923}, {0x4080006, 930}};
// By setting 293: without and with the value 2 in the colour-mode list.
const KEYED kQuality[] = {{1, 896}, {3, 915}, {4, 917}};
const KEYED kQualityOffered[] = {{1, 895}, {3, 914}, {4, 916}};
// Colour modes 0 and 3 with setting 293 = 2, by setting 390.
const KEYED kAutoA[] = {{0, 900}, {1, 909}, {4, 940}, {2, 926},
                        {8, 925}, {6, 947}, {9, 1015}, {3, 1333}};
const KEYED kAutoB[] = {{0, 898}, {1, 908}, {4, 939}, {2, 919},
                        {8, 918}, {6, 946}, {9, 1014}, {3, 1332}};
// Has no rows for 1 and 8, unlike kAutoA and kAutoB, so those values of setting 390 give 0 when
// setting 271 is 257 or 513.
const KEYED kAutoC[] = {{0, 897}, {4, 938}, {2, 924}, {6, 945}, {9, 1013}, {3, 1331}};
const KEYED kAutoD[] = {{0, 899}, {1, 910}, {4, 941}, {2, 948}, {8, 920}, {6, 933}};

} // namespace

// Reads a setting as a number. On any failure, including a setting that holds text, it returns
// false and leaves *value as it was, so callers can preset a default.
bool pic_ReadNumber(const BYTE* devmode, const BYTE* devData, WORD settingId, LONG* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR raw = 0;
    if (!devmode || !value ||
        item_GetValue(settingId, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), &type,
                      &size, &raw) != ITEM_OK ||
        type == ITEMTYPE_STRING) {
        return false;
    }
    *value = item_ReadByType(type, &raw);
    return true;
}

// Finds the description of a control by asking the page window for its slot number and searching
// that slot's controls. The result points into the sheet's page table, so the caller must not free
// it.
const CTRLINFO* pic_FindRecord(SHEETCTX* sheet, HWND page, LONG controlId) {
    if (!sheet || !sheet->ui || !sheet->ui->pageTable || !page) {
        return nullptr;
    }
    // Starts out of range, so a page that does not answer the message fails the test below. The
    // index is unsigned, which lets one upper bound catch -1 as well.
    DWORD index = DWORD(-1);
    SendMessageW(page, PM_QUERYINDEX, 0, reinterpret_cast<LPARAM>(&index));
    if (index >= PAGE_SLOTS || !sheet->ui->pageTable->slots[index]) {
        return nullptr;
    }
    const PAGECTLS* set = sheet->ui->pageTable->slots[index];
    return ctl_FindById(set->controls, set->count, controlId);
}

// Returns the static table for member 1 to 13 and its row count. Any other member, or a null
// count, gives null and writes nothing.
const PICVALUE* pic_GetMemberTable(int member, const DWORD* caps, DWORD* count) {
    struct Row {
        const PICVALUE* table;
        DWORD count;
    };
#define ROW(t) {t, DWORD(std::size(t))}
    // Position is meaning here: member n is read from rows[n - 1], so rows must stay in member
    // order and the bound of 13 below must follow their number.
    const Row rows[] = {ROW(kMember1),  ROW(kMember2),  ROW(kMember3),  ROW(kMember4),
                        ROW(kMember5),  ROW(kMember6),  ROW(kMember7),  ROW(kMember8),
                        ROW(kMember9),  ROW(kMember10), ROW(kMember11), ROW(kMember12),
                        ROW(kMember13)};
#undef ROW
    if (member < 1 || member > 13 || !count) {
        return nullptr;
    }
    // Null caps are allowed and select the plain table.
    if (member == 1 && caps && (caps[0] & 0x80000000u)) {
        *count = DWORD(std::size(kMember1Flagged));
        return kMember1Flagged;
    }
    *count = rows[member - 1].count;
    return rows[member - 1].table;
}

// Goes from the control to its setting, from the setting to its value, and from the value to a
// table row. A requireSetting of 0 accepts any setting; otherwise a control currently on another
// setting gets 0. A return of 0 also covers an unknown control or value.
DWORD pic_ValuePicture(SHEETCTX* sheet, HWND page, LONG controlId, const PICVALUE* table,
                       DWORD count, WORD requireSetting) {
    // pic_FindRecord rejects a null sheet, so a non-null record is also what makes the later uses
    // of sheet->working valid.
    const CTRLINFO* record = table ? pic_FindRecord(sheet, page, controlId) : nullptr;
    if (!record || !record->settingCount) {
        return 0;
    }
    // A control can stand for several settings. When no current one is reported, the first in its
    // record is used, which exists because settingCount was checked.
    WORD settingId = ctl_GetCurItemId(page, record);
    if (!settingId) {
        settingId = WORD(record->settings[0]);
    }
    LONG value = 0, orientation = 0;
    if ((requireSetting && settingId != requireSetting) ||
        !pic_ReadNumber(sheet->working.devmode, sheet->working.devData, settingId, &value)) {
        return 0;
    }
    // The result is deliberately unused: if setting 7 cannot be read, orientation stays 0 and the
    // landscape picture is chosen, as for any value but 1.
    pic_ReadNumber(sheet->working.devmode, sheet->working.devData, 7, &orientation);
    for (DWORD i = 0; i < count; ++i) {
        if (table[i].value == value) {
            return orientation == 1 ? table[i].portrait : table[i].landscape;
        }
    }
    return 0;
}

// Returns 1 and sets *iconId when the layout has a row; otherwise returns 0 and leaves *iconId
// alone.
LONG ui_GetLayoutIconId(LONG layout, LONG orientation, LONG controlId, WORD* iconId) {
    if (!iconId || (controlId != 1199 && controlId != 1205)) {
        return 0;
    }
    for (const auto& row : kLayoutIcons) {
        if (row[0] == layout) {
            // Control 1199 uses columns 1 and 2, control 1205 columns 3 and 4. For layout 4 and
            // orientation 2, 1199 takes its second icon, 996, while 1205 takes its first, 366.
            const bool second = controlId == 1199 ? orientation == 2 || orientation == 3
                                                  : orientation == 1 || orientation == 3;
            *iconId = WORD(row[(controlId == 1199 ? 1 : 3) + (second ? 1 : 0)]);
            return 1;
        }
    }
    return 0;
}

// Control 1531 has its own four icons and every other id shares a second four. With first set and
// second zero, 1531 gets 808 and the others 804.
LONG ui_GetBindingIconId(LONG controlId, LONG first, LONG second, WORD* iconId) {
    if (!iconId) {
        return 0;
    }
    const bool special = controlId == 1531;
    if (first) {
        *iconId = second ? (special ? 802 : 803) : (special ? 808 : 804);
    } else {
        *iconId = second ? (special ? 801 : 805) : (special ? 807 : 806);
    }
    return 1;
}

// Narrows by mode first, then by s293, then by s271, and leaves the last step to a table. Any
// combination without a row ends as 0.
DWORD pic_ColorModeBitmapId(LONG mode, LONG s271, LONG s390, LONG s293, BOOL offersTwo) {
    if (mode == 1) {
        return Lookup(kGreyMode, s271);
    }
    if (mode == 2 && s293 == 2) {
        if (s271 == 1 || s271 == 257) {
            return Lookup(kMode2Plain, s390);
        }
        if (s271 == 8 || s271 == 769) {
            return Lookup(kMode2Dark, s390);
        }
        // The shift is done unsigned to build the packed key: 1032 becomes 0x4080000, and adding
        // s390 = 6 gives 0x4080006, picture 930. An s271 of 264 gives 0x1080000, which matches no
        // row.
        return Lookup(kMode2Other, LONG(DWORD(s271) << 16) + s390);
    }
    if (mode == 2) {
        // Mode 2 ignores offersTwo; only modes 0 and 3 switch to kQualityOffered.
        return Lookup(kQuality, s293);
    }
    if (mode != 0 && mode != 3) {
        return 0;
    }
    if (s293 != 2) {
        return offersTwo ? Lookup(kQualityOffered, s293) : Lookup(kQuality, s293);
    }
    switch (s271) {
    case 1:
    case 264:
        return Lookup(kAutoA, s390);
    case 8:
    case 769:
    case 776:
    case 1288:
        return Lookup(kAutoB, s390);
    case 257:
    case 513:
        return Lookup(kAutoC, s390);
    case 1032:
        return Lookup(kAutoD, s390);
    default:
        return 0;
    }
}

// Draws the icon of the control's current option into a new bitmap and hands it over in a zeroed
// array of two layers, of which only the first is filled. On success the caller owns the array and
// the bitmap. *palette is written only on success.
bool pic_OptionPictureSet(SHEETCTX* sheet, HWND page, LONG controlId, PICLAYER** set,
                          HPALETTE* palette) {
    const CTRLINFO* record = pic_FindRecord(sheet, page, controlId);
    if (!record || !record->settingCount || !set) {
        return false;
    }
    WORD settingId = ctl_GetCurItemId(page, record);
    if (!settingId) {
        settingId = WORD(record->settings[0]);
    }
    LONG value = 0;
    PAGECTX context = {};
    if (!pic_ReadNumber(sheet->working.devmode, sheet->working.devData, settingId, &value) ||
        !pctx_Init(&context, page, -1, 0)) {
        return false;
    }
    HICON icon = nullptr;
    HPALETTE iconPalette = nullptr;
    const OPTLIST* list = pctx_GetOptionList(&context, settingId);
    // The icon and palette belong to the option list and are only borrowed, so nothing below
    // destroys them.
    for (LONG n = 0; n < opt_GetCount(list); ++n) {
        const OPTENTRY* entry = opt_GetItem(list, n);
        if (LONG(entry->value) == value) {
            icon = entry->icon;
            iconPalette = entry->palette;
            break;
        }
    }
    pctx_SetChangedIds(&context, nullptr);
    ICONINFO info = {};
    // GetIconInfo creates new bitmaps for the colour and mask parts. They serve only to measure
    // the icon and must be deleted here, or each call would leak GDI objects.
    if (!icon || !GetIconInfo(icon, &info)) {
        return false;
    }
    BITMAP shape = {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof shape, &shape);
    if (info.hbmColor) {
        DeleteObject(info.hbmColor);
    }
    if (info.hbmMask) {
        DeleteObject(info.hbmMask);
    }
    const int width = shape.bmWidth;
    // An icon without a colour bitmap stacks two masks in one bitmap of double height, so a mask
    // 64 high means an icon 32 high.
    const int height = info.hbmColor ? shape.bmHeight : shape.bmHeight / 2;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    HBITMAP bitmap = width > 0 && height > 0 ? CreateCompatibleBitmap(screen, width, height)
                                             : nullptr;
    ReleaseDC(nullptr, screen);
    *set = static_cast<PICLAYER*>(GlobalAlloc(GPTR, 2 * sizeof(PICLAYER)));
    if (!dc || !bitmap || !*set) {
        if (dc) {
            DeleteDC(dc);
        }
        if (bitmap) {
            DeleteObject(bitmap);
        }
        GlobalFree(*set);
        *set = nullptr;
        return false;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all = {0, 0, width, height};
    // The icon's transparent parts leave the background showing, so it is first painted in the
    // button face colour.
    if (HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE))) {
        FillRect(dc, &all, face);
        DeleteObject(face);
    }
    HPALETTE oldPalette = iconPalette ? SelectPalette(dc, iconPalette, FALSE) : nullptr;
    if (iconPalette) {
        RealizePalette(dc);
    }
    DrawIconEx(dc, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    if (iconPalette) {
        SelectPalette(dc, oldPalette, FALSE);
    }
    // The bitmap has to leave the DC before the DC is deleted, since it lives on in the returned
    // layer.
    SelectObject(dc, old);
    DeleteDC(dc);
    (*set)[0].bitmap = bitmap;
    if (palette) {
        *palette = nullptr; // the bitmap holds the colours; the list keeps its palette
    }
    return true;
}
