// Mapping FuncIDs of older numberings to the current ones.
//
// Older layouts numbered the items differently; stored favourites, legacy
// devmodes and the secure-marking library still name items that way. Each
// range below holds a list of runs {old first, new first, count}; an old id of
// the range that no run covers has no current item.
#include "common/items/item.h"

#include <iterator>

namespace {

struct Run {
    WORD from;
    WORD to;
    WORD count;
};

struct Range {
    WORD first;
    WORD last;
    const Run* runs;
    size_t runCount;
};

// The numbering in which 448-450 and 1281-1330 already are current ids.
constexpr WORD kNumbering20482 = 20482;

constexpr Run kPublic[] = {{1, 1, 25}};
constexpr Run k257[] = {{257, 257, 32}, {289, 1832, 2}, {291, 291, 13}};
constexpr Run k304[] = {
    {304, 304, 33}, {337, 1829, 1}, {338, 338, 9}, {347, 1831, 1}, {348, 348, 4}};
constexpr Run k352[] = {{352, 352, 26}, {378, 1830, 1}, {379, 379, 21}};
constexpr Run k400[] = {{400, 400, 15}, {415, 1834, 20}, {435, 435, 13}};
constexpr Run k4097[] = {{4097, 448, 8}, {4105, 458, 14}};
constexpr Run k449[] = {{449, 1281, 14}, {463, 4129, 1}, {464, 1296, 36}, {500, 1335, 13}};
constexpr Run k961[] = {{961, 1348, 11}};
constexpr Run k513[] = {{513, 1793, 36}, {549, 1855, 4}, {553, 1861, 8}, {573, 1882, 6}};
constexpr Run k769[] = {{769, 4097, 32}, {801, 4353, 10}, {811, 4366, 2},
                        {813, 4130, 10}, {823, 4368, 1},  {824, 4140, 2}};
constexpr Run k897[] = {{897, 4609, 32}};
constexpr Run k1025[] = {{1025, 5121, 1}, {1026, 1333, 1}, {1027, 5123, 1}, {1028, 1332, 1},
                         {1029, 4365, 1}, {1030, 5126, 2}, {1032, 1334, 1}, {1033, 5129, 4},
                         {1037, 456, 1},  {1038, 5134, 5}, {1043, 1859, 2}, {1045, 5141, 10},
                         {1055, 457, 1},  {1056, 5152, 2}, {1058, 4363, 1}, {1059, 5155, 3},
                         {1062, 4364, 1}, {1063, 5159, 49}};
constexpr Run k1281[] = {{1281, 8201, 1},  {1297, 8202, 2},   {1307, 8204, 4},  {1311, 5889, 10},
                         {1321, 5909, 10}, {1331, 5929, 10},  {1341, 6145, 75}, {1416, 6401, 10},
                         {1426, 8208, 4},  {1430, 5899, 10},  {1536, 5919, 10}, {1546, 5939, 10},
                         {1556, 8212, 1},  {1557, 6220, 105}, {1662, 6411, 10}, {1672, 8213, 2}};

#define RANGE(first, last, runs)                                                                   \
    { first, last, runs, std::size(runs) }
// Searched in this order; the first range that holds the old id decides.
constexpr Range kRanges[] = {
    RANGE(1, 25, kPublic),    RANGE(257, 303, k257), RANGE(304, 351, k304),
    RANGE(352, 399, k352),    RANGE(400, 447, k400), RANGE(4097, 4118, k4097),
    RANGE(449, 512, k449),    RANGE(961, 971, k961), RANGE(513, 578, k513),
    RANGE(769, 825, k769),    RANGE(897, 928, k897), RANGE(1025, 1111, k1025),
    RANGE(1281, 1673, k1281),
};
#undef RANGE

} // namespace

int item_ConvertOldFuncID(WORD oldId, WORD* newId, WORD numberingVersion) {
    if (!newId) {
        return 0;
    }
    if (numberingVersion == kNumbering20482 &&
        ((oldId >= 448 && oldId <= 450) || (oldId >= 1281 && oldId <= 1330))) {
        *newId = oldId;
        return 1;
    }
    for (const Range& range : kRanges) {
        if (oldId < range.first || oldId > range.last) {
            continue;
        }
        for (size_t i = 0; i < range.runCount; ++i) {
            const Run& run = range.runs[i];
            if (oldId >= run.from && oldId < run.from + run.count) {
                *newId = WORD(run.to + (oldId - run.from));
                return 1;
            }
        }
        return 0;
    }
    return 0;
}

BOOL item_ConvertOldValue(WORD fileId, WORD* funcId, WORD devmodeVersion) {
    return item_ConvertOldFuncID(fileId, funcId, devmodeVersion) == 1;
}

BOOL fav_ExportKeyOf(WORD funcId, WORD* key) {
    if (!key) {
        return FALSE;
    }
    for (const Range& range : kRanges) {
        for (size_t i = 0; i < range.runCount; ++i) {
            const Run& run = range.runs[i];
            if (funcId >= run.to && funcId < run.to + run.count) {
                *key = WORD(run.from + (funcId - run.to));
                return TRUE;
            }
        }
    }
    return FALSE;
}
