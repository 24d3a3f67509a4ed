// The finishing tables. A position is looked up in the staple or punch
// column; rows 1-8 are corner and edge positions whose code turns with the
// sheet (a row-turning rule per orientation and feed group), rows 0 and
// 9-11 mean the same on every sheet.
#include "ui/finishing/finishing.h"

namespace {

bool InGroup(WORD group, WORD sides) {
    switch (group) {
    case 1:
        return sides == 1 || sides == 4 || sides == 16;
    case 2:
        return sides == 2 || sides == 8 || sides == 32;
    default:
        return false;
    }
}

// The four rules of one row: codes for (7 = 1, group 1), (7 = 1, group 2),
// (7 = 2, group 1), (7 = 2, group 2).
void BuildRules(FINISHRULE rules[5], const LONG codes[4]) {
    rules[0] = {1, 1, codes[0]};
    rules[1] = {1, 2, codes[1]};
    rules[2] = {2, 1, codes[2]};
    rules[3] = {2, 2, codes[3]};
    rules[4] = {0, FINISH_RULE_END, 0};
}

constexpr LONG kBindingCodes[4][4] = {{6, 5, 5, 6}, {8, 4, 4, 8}, {1, 3, 3, 1}, {2, 7, 7, 2}};

constexpr LONG kNever = -1;
constexpr struct {
    LONG staplePosition, punchPosition, stapleCode, punchCode;
} kRows[12] = {
    {0, 0, 0, 0},          {257, 257, 3, 2},      {514, 514, 5, 3},       {771, 771, 7, 4},
    {1028, 1028, 1, 1},    {259, kNever, 4, -1},  {260, kNever, 2, -1},   {516, kNever, 6, -1},
    {515, kNever, 8, -1},  {1542, 1542, 9, 5},    {1799, kNever, 10, -1}, {2056, kNever, 11, -1},
};

// The row whose codes a found row 1-8 uses.
constexpr LONG kTurnedRows[8][4] = {{1, 2, 2, 1}, {3, 4, 4, 3}, {4, 1, 1, 4}, {2, 3, 3, 2},
                                    {6, 5, 5, 6}, {5, 7, 7, 5}, {7, 8, 8, 7}, {8, 6, 6, 8}};

} // namespace

int dm_ApplyFinishingRule(const FINISHRULE* rules, const FINISHINPUT* input, LONG* code) {
    if (!rules || !input || !code) {
        return 1;
    }
    for (const FINISHRULE* r = rules; r->group != FINISH_RULE_END; ++r) {
        if (r->group != 1 && r->group != 2) {
            return 1;
        }
        if (r->key == input->orientation && InGroup(r->group, input->sides)) {
            *code = r->code;
            return 0;
        }
    }
    return 1;
}

int dm_GetDuplexBindingCode(const FINISHINPUT* input, LONG* code) {
    if (!input || !code) {
        return 1;
    }
    if (input->position == 0) {
        *code = 0;
        return 0;
    }
    if (input->position < 1 || input->position > 4) {
        return 1;
    }
    FINISHRULE rules[5];
    BuildRules(rules, kBindingCodes[input->position - 1]);
    return dm_ApplyFinishingRule(rules, input, code);
}

int dm_GetStapleCode(WORD target, const FINISHINPUT* input, LONG* code) {
    if (!input || !code || (target != 320 && target != 341)) {
        return 1;
    }
    const bool staple = target == 320;
    int row = -1;
    for (int i = 0; i < 12; ++i) {
        const LONG position = staple ? kRows[i].staplePosition : kRows[i].punchPosition;
        if (position != kNever && position == input->position) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        return 1;
    }
    if (row >= 1 && row <= 8) {
        FINISHRULE rules[5];
        BuildRules(rules, kTurnedRows[row - 1]);
        LONG turned = 0;
        if (dm_ApplyFinishingRule(rules, input, &turned) != 0) {
            return 1;
        }
        row = int(turned);
    }
    *code = staple ? kRows[row].stapleCode : kRows[row].punchCode;
    return 0;
}
