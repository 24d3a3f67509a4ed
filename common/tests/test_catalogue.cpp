// The item catalogue as data: places, types, group membership and defaults.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "common/items/funcid.h"
#include "common/items/item_catalogue.h"
#include "win32/devmode.h"

namespace {

// The public devmode as Windows defines it (win32/devmode.h, held against
// Windows' headers); the catalogue's public rows must match its places.
using PublicDevmode = DEVMODEW;
// The expected rows take their offsets and sizes from this struct, and the overlap test uses
// DEVMODE_PUBLIC_SIZE as the border between the public and private parts. If the two disagreed,
// both tests would measure against different layouts, so the build stops here instead.
static_assert(sizeof(PublicDevmode) == DEVMODE_PUBLIC_SIZE);

// Only the id and the type are stated by hand; the compiler supplies offset and size. FIELD(2,
// dmSpecVersion, ITEMTYPE_UINT16) becomes {2, 64, 2, ITEMTYPE_UINT16}, because the device name
// before it takes 32 characters of 2 bytes.
#define FIELD(id, member, type)                                                                    \
    { id, offsetof(PublicDevmode, member), sizeof(PublicDevmode::member), type }
struct PublicRow {
    WORD id;
    size_t offset;
    size_t size;
    WORD type;
};
// Id 14 has no row, although the group test further down counts 25 items in 1 to 25 and so expects
// it to exist.
const PublicRow kPublic[] = {
    FIELD(1, dmDeviceName, ITEMTYPE_STRING),    FIELD(2, dmSpecVersion, ITEMTYPE_UINT16),
    FIELD(3, dmDriverVersion, ITEMTYPE_UINT16), FIELD(4, dmSize, ITEMTYPE_UINT16),
    FIELD(5, dmDriverExtra, ITEMTYPE_UINT16),   FIELD(6, dmFields, ITEMTYPE_DWORD),
    FIELD(7, dmOrientation, ITEMTYPE_INT16),    FIELD(8, dmPaperSize, ITEMTYPE_INT16),
    FIELD(9, dmPaperLength, ITEMTYPE_INT16),    FIELD(10, dmPaperWidth, ITEMTYPE_INT16),
    FIELD(11, dmScale, ITEMTYPE_INT16),         FIELD(12, dmCopies, ITEMTYPE_INT16),
    FIELD(13, dmDefaultSource, ITEMTYPE_INT16), FIELD(15, dmColor, ITEMTYPE_INT16),
    FIELD(16, dmDuplex, ITEMTYPE_INT16),        FIELD(17, dmTTOption, ITEMTYPE_INT16),
    FIELD(18, dmCollate, ITEMTYPE_INT16),       FIELD(19, dmFormName, ITEMTYPE_STRING),
    FIELD(20, dmPrintQuality, ITEMTYPE_INT16),  FIELD(21, dmYResolution, ITEMTYPE_INT16),
    FIELD(22, dmICMMethod, ITEMTYPE_DWORD),     FIELD(23, dmICMIntent, ITEMTYPE_DWORD),
    FIELD(24, dmMediaType, ITEMTYPE_DWORD),     FIELD(25, dmDitherType, ITEMTYPE_DWORD),
};
#undef FIELD

// Walks the catalogue by index, not by id, so rows with an id outside the known ranges are seen
// too. The vector holds the pointers that item_DefAt returns, not copies of the rows.
std::vector<const ITEMDEF*> AllRows() {
    std::vector<const ITEMDEF*> rows;
    for (DWORD i = 0; i < item_DefCount(); ++i) {
        rows.push_back(item_DefAt(i));
    }
    return rows;
}

// Gives the bytes a scalar type takes, or 0 for a type without a fixed width, such as a string.
// The overlap test relies on that 0: a row of an unlisted type with a nonzero size fails its
// scalar check.
DWORD Width(WORD type) {
    switch (type) {
    case ITEMTYPE_INT32:
    case ITEMTYPE_LONG:
    case ITEMTYPE_DWORD:
    case ITEMTYPE_INT32B:
        return 4;
    case ITEMTYPE_INT16:
    case ITEMTYPE_UINT16:
        return 2;
    case ITEMTYPE_BYTE:
        return 1;
    default:
        return 0;
    }
}

TEST(Catalogue, PublicItemsSitAtTheirDevmodeFields) {
    for (const PublicRow& row : kPublic) {
        SCOPED_TRACE(row.id);
        const ITEMDEF* def = item_FindDef(row.id);
        // An ASSERT, because the lines below dereference the row. It ends the whole test, so later
        // rows go unchecked after a missing item.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->buffer, ITEMBUF_PUBLIC);
        EXPECT_EQ(def->kind, ITEMKIND_FIELD);
        EXPECT_EQ(def->offset, row.offset);
        EXPECT_EQ(def->size, row.size);
        EXPECT_EQ(def->type, row.type);
    }
    // The resolution pair is the view over dmPrintQuality and dmYResolution.
    const ITEMDEF* pair = item_FindDef(FUNCID_RESOLUTION);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->kind, ITEMKIND_PAIR);
    EXPECT_EQ(pair->offset, offsetof(PublicDevmode, dmPrintQuality));
    // The two halves are not neighbours: dmPrintQuality is at byte 90 and dmYResolution at 96,
    // with dmColor and dmDuplex between them. One offset and a size cannot describe that, so aux
    // holds the second offset.
    EXPECT_EQ(pair->aux, offsetof(PublicDevmode, dmYResolution));
    // The pair is handled as one 4-byte value made of two 16-bit fields.
    EXPECT_EQ(Width(pair->type), 4u);
}

// The places are written out as numbers on purpose. An item moved to free space would still pass
// the overlap test, but data already stored with the old layout would be read wrongly; this test
// catches the move.
TEST(Catalogue, PlacesThatStoredDataAndOtherCodeRelyOn) {
    struct Pinned {
        WORD id;
        BYTE buffer;
        WORD offset;
        WORD size;
        WORD type;
    };
    // The device data opens without gaps: 8203, 8204, 8202 and 5137 take bytes 0 to 7, and the
    // option flags word follows at 8.
    const Pinned pinned[] = {
        {257, ITEMBUF_PRIVATE, 220, 2, ITEMTYPE_UINT16},
        {258, ITEMBUF_PRIVATE, 222, 2, ITEMTYPE_UINT16},
        {259, ITEMBUF_PRIVATE, 224, 64, ITEMTYPE_STRING},
        {329, ITEMBUF_PRIVATE, 693, 50, ITEMTYPE_STRING}, // the ANSI job text
        {1793, ITEMBUF_EXTENSION, 0, 2, ITEMTYPE_UINT16},
        {8203, ITEMBUF_DEVDATA, 0, 2, ITEMTYPE_UINT16},
        {8204, ITEMBUF_DEVDATA, 2, 2, ITEMTYPE_UINT16},
        {8202, ITEMBUF_DEVDATA, 4, 2, ITEMTYPE_UINT16},
        {5137, ITEMBUF_DEVDATA, 6, 2, ITEMTYPE_UINT16},
        {5123, ITEMBUF_DEVDATA, 1120, 2, ITEMTYPE_UINT16},
        {5129, ITEMBUF_DEVDATA, 1134, 50, ITEMTYPE_STRING},
    };
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.id);
        const ITEMDEF* def = item_FindDef(p.id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->buffer, p.buffer);
        EXPECT_EQ(def->offset, p.offset);
        EXPECT_EQ(def->size, p.size);
        EXPECT_EQ(def->type, p.type);
    }
    // The ANSI kind is what permits the odd offset 693; the overlap test demands an even offset of
    // other strings.
    EXPECT_EQ(item_FindDef(329)->kind, ITEMKIND_ANSI);
    // The installed options are the bits of the option flags word at byte 8.
    for (WORD id = 4097; id <= 4128; ++id) {
        const ITEMDEF* def = item_FindDef(id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->kind, ITEMKIND_BIT);
        EXPECT_EQ(def->buffer, ITEMBUF_DEVDATA);
        EXPECT_EQ(def->offset, 8);
        // For these items aux is the bit number: 4097 is bit 0 and 4128 is bit 31, so the 32 ids
        // fill the word exactly.
        EXPECT_EQ(def->aux, id - 4097);
        EXPECT_EQ(def->type, ITEMTYPE_INT32);
    }
}

// Each map entry is 0 while its byte is free and holds the owner's funcId once claimed, which
// works as long as no item has id 0. Every row is first checked against its buffer's bounds, then
// by kind, and last claims its bytes.
TEST(Catalogue, ItemsStayInsideTheirBufferAndNeverOverlap) {
    // Byte maps per buffer: which item owns each byte.
    std::map<BYTE, std::vector<int>> owner;
    owner[ITEMBUF_PUBLIC].assign(DRVDEVMODE_SIZE, 0);
    owner[ITEMBUF_PRIVATE] = owner[ITEMBUF_PUBLIC]; // both parts share the devmode
    owner[ITEMBUF_EXTENSION].assign(DEVMODE_EXTENSION_SIZE, 0);
    owner[ITEMBUF_DEVDATA].assign(DEVDATA_SIZE, 0);
    // Inserting into a std::map does not move its elements, so this reference stays valid.
    std::vector<int>& devmode = owner[ITEMBUF_PUBLIC];
    std::set<std::pair<BYTE, WORD>> flagWords;
    for (const ITEMDEF* def : AllRows()) {
        SCOPED_TRACE(def->funcId);
        // Stops on an unknown buffer number before owner[] below would quietly create an empty map
        // for it.
        ASSERT_TRUE(def->buffer <= ITEMBUF_DEVDATA);
        // Private offsets count from the start of the whole devmode, so public and private rows
        // must claim bytes in one map. With separate maps a clash between the two parts would go
        // unseen.
        std::vector<int>& map = def->buffer <= ITEMBUF_PRIVATE ? devmode : owner[def->buffer];
        // Must be an ASSERT: the claiming loop indexes the map without a bounds check of its own.
        ASSERT_LE(size_t(def->offset) + def->size, map.size());
        if (def->buffer == ITEMBUF_PUBLIC) {
            EXPECT_LE(def->offset + def->size, DEVMODE_PUBLIC_SIZE);
        } else if (def->buffer == ITEMBUF_PRIVATE) {
            EXPECT_GE(def->offset, DEVMODE_PUBLIC_SIZE);
        }
        if (def->kind == ITEMKIND_PAIR) {
            // Its bytes are already claimed by the print quality and Y resolution items, so
            // claiming them again would report a false overlap.
            continue; // a view of two other items
        }
        if (def->kind == ITEMKIND_BIT) {
            EXPECT_LT(def->aux, 32);
            // The first bit item of a word goes on to claim the bytes, and the others with the
            // same buffer and offset stop here. A word at a different offset that partly covers
            // this one is a new key, so it still reaches the claiming loop and fails there.
            if (!flagWords.insert({def->buffer, def->offset}).second) {
                continue; // the word is claimed once for all its bits
            }
        } else if (def->kind == ITEMKIND_ANSI) {
            EXPECT_GE(def->size, 2);
        } else if (def->type == ITEMTYPE_STRING) {
            // Readers get a pointer to the text: wide characters are aligned.
            EXPECT_GE(def->size, 2);
            EXPECT_EQ(def->offset % 2, 0);
        } else if (def->type == ITEMTYPE_REC92) {
            EXPECT_EQ(def->size, ITEM_REC92_SIZE);
            EXPECT_EQ(def->offset % 4, 0);
        } else {
            EXPECT_EQ(def->size, Width(def->type)) << "scalar size must be its type's width";
        }
        // A clash is reported once per shared byte, naming the earlier owner; the byte then passes
        // to the current item.
        for (DWORD b = def->offset; b < DWORD(def->offset) + def->size; ++b) {
            EXPECT_EQ(map[b], 0) << "byte " << b << " also belongs to item " << map[b];
            map[b] = def->funcId;
        }
    }
    // Older device-data layouts kept their user-defined papers here.
    const std::vector<int>& dd = owner[ITEMBUF_DEVDATA];
    // The end is exclusive, so bytes 896 to 1065 must stay unowned, 170 in all. The second range,
    // 1608 to 1947, is 340 bytes. A new device-data item must not be placed in either gap.
    for (DWORD b = 896; b < 1066; ++b) {
        EXPECT_EQ(dd[b], 0) << "byte " << b;
    }
    for (DWORD b = 1608; b < 1948; ++b) {
        EXPECT_EQ(dd[b], 0) << "byte " << b;
    }
}

// Looks up every id in each range and counts the hits. A count below the width of its range means
// gaps: 257 to 303 spans 47 ids but holds 45 items, the missing two being 289 and 290 from the
// list at the end.
TEST(Catalogue, HoldsTheUnionOfBothItemTablesGroupByGroup) {
    struct Range {
        WORD first, last;
        BYTE buffer;
        int items;
    };
    // The layout table's groups (the larger counts where the tables differ).
    const Range ranges[] = {
        {1, 25, ITEMBUF_PUBLIC, 25},       {257, 303, ITEMBUF_PRIVATE, 45},
        {304, 351, ITEMBUF_PRIVATE, 46},   {352, 399, ITEMBUF_PRIVATE, 47},
        {400, 447, ITEMBUF_PRIVATE, 28},   {448, 471, ITEMBUF_PRIVATE, 24},
        {1281, 1376, ITEMBUF_PRIVATE, 96}, {1793, 1887, ITEMBUF_EXTENSION, 82},
        {4097, 4368, ITEMBUF_DEVDATA, 80}, {4609, 4640, ITEMBUF_DEVDATA, 32},
        {5121, 5207, ITEMBUF_DEVDATA, 77}, {5633, 8214, ITEMBUF_DEVDATA, 296},
    };
    int total = 0;
    for (const Range& r : ranges) {
        int n = 0;
        for (DWORD id = r.first; id <= r.last; ++id) {
            if (const ITEMDEF* def = item_FindDef(WORD(id))) {
                // The stamp's text and font are the items kept outside their
                // group's buffer (the private part has no room for them).
                const bool stamp = id == 299 || id == 304;
                EXPECT_EQ(def->buffer, stamp ? ITEMBUF_EXTENSION : r.buffer) << id;
                ++n;
            }
        }
        EXPECT_EQ(n, r.items) << r.first << "-" << r.last;
        total += n;
    }
    // The ranges do not overlap, so each id is counted once and the sum is 878. A row outside the
    // ranges, or a second row with an id already used, makes item_DefCount() larger than that.
    EXPECT_EQ(total, int(item_DefCount())) << "no item outside the groups";
    // Ids moved to other numbers by older numberings are not items.
    for (WORD gone : {289, 290, 337, 347, 378, 415, 434, 1869, 1881}) {
        EXPECT_EQ(item_FindDef(gone), nullptr) << gone;
    }
}

// Reads each group's list as ranges of ids and compares it with the rows in both directions: each
// listed id must have a row of that group, and each row's ITEMF_LISTED flag must match its
// presence in a list.
TEST(Catalogue, GroupListsAreTheListedItemsInStoredOrder) {
    // Indexed by group number, like kinds below. The counts add up to 769, fewer than the 878
    // rows, so a row need not be listed. Listing another item means raising its group's count
    // here.
    const int counts[ITEMGROUP_COUNT] = {80, 32, 77, 214, 23, 45, 34, 36, 27, 24, 95, 82};
    const DWORD kinds[ITEMGROUP_COUNT] = {2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 1};
    std::set<WORD> listed;
    for (DWORD g = 0; g < ITEMGROUP_COUNT; ++g) {
        const ITEMRANGE* ranges = nullptr;
        // 99 is no expected kind. Starting from 0 would let a call that never writes kind pass for
        // the groups whose kind is 0.
        DWORD rangeCount = 0, itemCount = 0, kind = 99;
        ASSERT_TRUE(item_GetGroupList(g, &ranges, &rangeCount, &itemCount, &kind));
        EXPECT_EQ(int(itemCount), counts[g]) << g;
        EXPECT_EQ(kind, kinds[g]) << g;
        for (DWORD r = 0; r < rangeCount; ++r) {
            // The counter is wider than an id, so a range ending at 65535 would still end the
            // loop.
            for (DWORD id = ranges[r].first; id <= ranges[r].last; ++id) {
                const ITEMDEF* def = item_FindDef(WORD(id));
                ASSERT_NE(def, nullptr) << id;
                EXPECT_EQ(def->group, g) << id;
                // Fails when an id appears twice, whether within one group or in two.
                EXPECT_TRUE(listed.insert(WORD(id)).second) << id;
            }
        }
    }
    // The first number past the last group is refused.
    EXPECT_FALSE(item_GetGroupList(ITEMGROUP_COUNT, nullptr, nullptr, nullptr, nullptr));
    for (const ITEMDEF* def : AllRows()) {
        EXPECT_EQ((def->flags & ITEMF_LISTED) != 0, listed.count(def->funcId) == 1) << def->funcId;
    }
    // The two resolutions are device items but not listed items.
    EXPECT_EQ(listed.count(FUNCID_PRINT_QUALITY), 0u);
    EXPECT_EQ(listed.count(FUNCID_Y_RESOLUTION), 0u);
    // The device data is filled header first.
    const ITEMRANGE* group3 = nullptr;
    DWORD n = 0;
    ASSERT_TRUE(item_GetGroupList(3, &group3, &n, nullptr, nullptr));
    // This first range takes in 8203, 8204 and 8202, which are pinned above to bytes 0, 2 and 4 of
    // the device data.
    EXPECT_EQ(group3[0].first, 8201);
    EXPECT_EQ(group3[0].last, 8207);
}

TEST(Catalogue, BuiltInDefaults) {
    struct Default {
        WORD id;
        WORD type;
        LONG value;
    };
    // The sizes must agree with the layout: 220 is where private item 257 is pinned, and 220 plus
    // the 1356 extra bytes makes a devmode of 1576 bytes.
    const Default constants[] = {
        {FUNCID_SPEC_VERSION, ITEMTYPE_UINT16, 0x401},
        {FUNCID_DRIVER_VERSION, ITEMTYPE_UINT16, 21048},
        {FUNCID_SIZE, ITEMTYPE_UINT16, 220},
        {FUNCID_DRIVER_EXTRA, ITEMTYPE_UINT16, 1356},
        {FUNCID_COPIES, ITEMTYPE_INT16, 1},
        {FUNCID_ICM_METHOD, ITEMTYPE_DWORD, 1},
        {FUNCID_DDM_VERSION, ITEMTYPE_UINT16, 21048},
        {FUNCID_DRV_VERSION, ITEMTYPE_UINT16, 4096},
        {439, ITEMTYPE_BYTE, 0},
        {463, ITEMTYPE_BYTE, 0},
        {FUNCID_EXT_VERSION, ITEMTYPE_UINT16, 21048},
        {FUNCID_DEVDATA_SIZE, ITEMTYPE_UINT16, 5432},
        {FUNCID_DEVDATA_LAYOUT, ITEMTYPE_UINT16, 4096},
        {FUNCID_DEVDATA_VERSION, ITEMTYPE_UINT16, 21048},
    };
    for (const Default& d : constants) {
        SCOPED_TRACE(d.id);
        const ITEMDEF* def = item_FindDef(d.id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->defaultKind, ITEMDEFAULT_CONSTANT);
        EXPECT_EQ(def->type, d.type);
        EXPECT_EQ(def->defaultValue, d.value);
    }
    // Defaults the handlers compute from the data file, the caller or the
    // resources.
    for (WORD id : {1, 6, 9, 10, 15, 19, 259, 357, 358, 5889, 5928, 5929, 5948}) {
        EXPECT_EQ(item_FindDef(id)->defaultKind, ITEMDEFAULT_COMPUTED) << id;
    }
    EXPECT_EQ(item_FindDef(357)->type, ITEMTYPE_REC92);
    EXPECT_EQ(item_FindDef(8)->defaultKind, ITEMDEFAULT_DATAFILE);
    // Value ranges of the public fields that the checks accept.
    struct Limits {
        WORD id;
        LONG low, high;
    };
    for (const Limits& l : {Limits{7, 1, 2}, Limits{15, 1, 2}, Limits{16, 1, 3}, Limits{17, 1, 4},
                            Limits{18, 0, 1}, Limits{22, 1, 4}, Limits{23, 1, 4}}) {
        const ITEMDEF* def = item_FindDef(l.id);
        // The bounds are compared only for a row that carries the range flag.
        ASSERT_TRUE(def->flags & ITEMF_RANGE) << l.id;
        // Both bounds are themselves valid values: duplex (16) runs from 1 to 3, as Windows
        // defines it, and collate (18) from 0 to 1.
        EXPECT_EQ(def->minValue, l.low) << l.id;
        EXPECT_EQ(def->maxValue, l.high) << l.id;
    }
}

// The per-user record's fields are device-data items of these types and sizes.
TEST(Catalogue, PerUserSettingFieldsMatchTheirRecord) {
    struct Field {
        WORD id;
        WORD type;
        WORD size;
        LONG defaultValue;
    };
    // Types are plain numbers here; 6 is the string type, as 5129 is also pinned above with
    // ITEMTYPE_STRING. Sizes are in bytes, so 50 holds 25 wide characters including the
    // terminator.
    const Field fields[] = {
        {5129, 6, 50, 0}, {5130, 6, 10, 0}, {5146, 3, 2, 0},  {5147, 6, 258, 0}, {5159, 6, 34, 0},
        {5150, 6, 66, 0}, {5148, 6, 26, 0}, {5161, 6, 34, 0}, {5167, 6, 66, 0},  {5165, 8, 1, 0},
        {5169, 1, 4, 1},  {5171, 1, 4, 1},  {5173, 1, 4, 1},  {5178, 3, 2, 0},   {5174, 6, 66, 0},
        {5175, 6, 34, 0}, {5176, 6, 66, 0}, {5180, 6, 50, 0}, {5182, 6, 34, 0},  {5183, 8, 1, 0},
        {5184, 6, 50, 0}, {5185, 6, 34, 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        const ITEMDEF* def = item_FindDef(f.id);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->buffer, ITEMBUF_DEVDATA);
        EXPECT_EQ(def->type, f.type);
        EXPECT_EQ(def->size, f.size);
        EXPECT_EQ(def->defaultValue, f.defaultValue);
    }
}

} // namespace
