// The field tables of this driver's two legacy devmode layout families, as
// read-only data: for each layout version from which a table applies, the
// rows that move an old field (at its byte offset in the old devmode) into
// an item of the current layout. The public rows and the rows the older
// drivers documented are as those layouts had them; the other rows are the
// fields of ours that kept their meaning across the layouts.
#include "ui/devmode/dm_convert.h"

#include "common/items/funcid.h"

namespace {

#define ROW(id, type, offset) {id, type, offset, 0}
#define TEXT(id, offset, size) {id, ITEMTYPE_STRING, offset, size}
#define END {0, 0, 0, 0}

// The public DEVMODEW fields and the version fields at the private part's
// start, the same in both families.
#define PUBLIC_ROWS                                                                                \
    TEXT(1, 0, 64), ROW(2, 3, 64), ROW(3, 3, 66), ROW(4, 3, 68), ROW(5, 3, 70), ROW(6, 5, 72),     \
        ROW(7, 2, 76), ROW(8, 2, 78), ROW(9, 2, 80), ROW(10, 2, 82), ROW(11, 2, 84),               \
        ROW(12, 2, 86), ROW(13, 2, 88), ROW(14, 5, 90), ROW(15, 2, 92), ROW(16, 2, 94),            \
        ROW(17, 2, 98), ROW(18, 2, 100), TEXT(19, 102, 64), ROW(20, 2, 90), ROW(21, 2, 96),        \
        ROW(22, 5, 188), ROW(23, 5, 192), ROW(24, 5, 196), ROW(25, 5, 200), ROW(257, 3, 220),      \
        ROW(258, 3, 222), TEXT(259, 224, 64)

constexpr DMLEGACYROW kEmpty[] = {END};

// Family 1 (layouts 0x0100 to 0x4007).
constexpr DMLEGACYROW kF1_0100[] = {PUBLIC_ROWS, ROW(265, 3, 310), END};
constexpr DMLEGACYROW kF1_2000[] = {ROW(1284, 5, 1008), ROW(295, 3, 1012), ROW(296, 3, 1014), END};
constexpr DMLEGACYROW kF1_4004[] = {ROW(1324, 8, 1345), END};

constexpr DMLEGACYTABLE kFamily1[] = {
    {0x0100, kF1_0100}, {0x2000, kF1_2000}, {0x3000, kEmpty}, {0x3002, kEmpty},
    {0x4000, kEmpty},   {0x4001, kEmpty},   {0x4002, kEmpty}, {0x4003, kEmpty},
    {0x4004, kF1_4004}, {0x4005, kEmpty},   {0x4006, kEmpty}, {0x4007, kEmpty},
    {0, nullptr},
};

// Family 2 (layouts 0x5000 to 0x5002).
constexpr DMLEGACYROW kF2_5000[] = {PUBLIC_ROWS, ROW(265, 3, 296), END};
constexpr DMLEGACYROW kF2_5002[] = {ROW(444, 8, 2620), ROW(445, 8, 2621), ROW(446, 8, 2622),
                                    ROW(447, 8, 2623), ROW(448, 8, 2624), ROW(449, 8, 2625),
                                    ROW(450, 8, 2626), END};

constexpr DMLEGACYTABLE kFamily2[] = {
    {0x5000, kF2_5000},
    {0x5001, kEmpty},
    {0x5002, kF2_5002},
    {0, nullptr},
};

constexpr DMLEGACYFAMILY kFamilies[] = {
    {0x0100, 0x4007, kFamily1},
    {0x5000, 0x5002, kFamily2},
};

} // namespace

const DMLEGACYFAMILY* dm_FindLegacyFamily(WORD layoutVersion) {
    for (const DMLEGACYFAMILY& family : kFamilies) {
        if (layoutVersion >= family.firstLayout && layoutVersion <= family.lastLayout) {
            return &family;
        }
    }
    return nullptr;
}
