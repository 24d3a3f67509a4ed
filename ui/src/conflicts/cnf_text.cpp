// The texts in which the checks name settings and values: number texts,
// setting names, value texts, the lines and lists of the conflict messages,
// and the paper-fit and value-list texts the pages ask for.
//
// Texts are built as strings of any length and copied to global memory at
// the end, so a long list is never cut (a value list once went into a fixed
// buffer of 2,048 bytes, which cut a long list short).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cnf_internal.h"
#include "common/ddd/paper.h"
#include "ui/devmode/dm_paper.h"
#include "ui/util/uihelp.h"
#include "vast/bytes.h"

namespace cnf {
namespace {

// Builds the texts that conflict messages are made of: SettingName gives a name, ValueText a
// value, and Line joins both. ListItems writes lines for given ids with their current values,
// while ListRuleConditions and ListRuleChanges walk the rules in state->listA and write what
// triggered them and what they would set. FormatConflict puts those lists into the final message.
// A helper that cannot get a name or value returns false, and the list builders then give up the
// whole text instead of leaving a gap. The two cnf_ functions at the end hand out global memory
// that the caller frees, or null.
constexpr UINT kLine = 706;
constexpr UINT kSizeMm = 703, kSizeInch = 9247, kTrayRange = 704;
constexpr UINT kEmptyText = 306, kNameSuffix = 305, kDecimalSign = 9241;

// Settings a list never names.
bool NeverListed(WORD id) {
    // ListRuleChanges has its own set of ids to leave out, with 391 in place of 443, so an id
    // added here is not left out there.
    switch (id) {
    case 346:
    case 348:
    case 8205:
    case 443:
    case 342:
    case 343:
        return true;
    default:
        return false;
    }
}

// Meant for the ASCII that snprintf writes: each byte becomes one UTF-16 unit. The cast to
// unsigned char keeps a byte above 127 from being sign-extended.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* p = text; *p; ++p) {
        out += char16_t(static_cast<unsigned char>(*p));
    }
    return out;
}

// The bits of the related-paper set in their order.
constexpr struct {
    // The table order is the order of the lines: paperBits 0x5 lists 8 and then 13.
    WORD bit;
    WORD funcId;
} kPaperBits[] = {{0x1, 8},    {0x2, 262},  {0x4, 13},    {0x8, 265},   {0x10, 389},  {0x20, 266},
                  {0x40, 410}, {0x80, 411}, {0x100, 407}, {0x200, 408}, {0x400, 409}, {0x800, 333}};

// A length of 0.1 mm in the unit of the size texts: whole millimetres, or
// inch with two decimals (one with the model's second measure flag).
bool LengthText(const CHECKCTX* context, LONG tenthMm, std::u16string* text) {
    // Without a ui both flags stay FALSE and the length is written in millimetres.
    BOOL inch = FALSE, oneDecimal = FALSE;
    if (context->ui) {
        uis_GetMeasureFlags(context->ui, &inch, &oneDecimal);
    }
    char buffer[32];
    if (!inch) {
        // Adding 5 rounds to the nearest millimetre for lengths of zero or more: 2794 gives 279
        // and 2795 gives 280.
        std::snprintf(buffer, sizeof buffer, "%ld", long((tenthMm + 5) / 10));
        *text = Widen(buffer);
        return true;
    }
    std::u16string sign;
    // The sign must be exactly one UTF-16 unit; anything else fails the text.
    if (!LoadText(context, kDecimalSign, &sign) || sign.size() != 1) {
        return false;
    }
    LONG whole = 0, fraction = 0;
    units_SplitHundredths(oneDecimal, units_MmToInch(tenthMm, nullptr), &whole, &fraction);
    std::snprintf(buffer, sizeof buffer, "%ld", long(whole));
    *text = Widen(buffer) + sign;
    // Two decimals are padded, so a fraction of 5 is written "05" and not read as five tenths.
    std::snprintf(buffer, sizeof buffer, oneDecimal ? "%ld" : "%02ld", long(fraction));
    *text += Widen(buffer);
    return true;
}

// "%ld.%ld" with one decimal, or the whole number.
std::u16string PlainNumber(LONG value, LONG divisor) {
    char buffer[40];
    if (divisor <= 1) {
        std::snprintf(buffer, sizeof buffer, "%ld", long(value));
    } else {
        // The sign is written separately because -5 / 10 is 0 and would lose it; -5 with divisor
        // 10 gives "-0.5". The remainder is not padded, which suits a divisor of 10 but not a
        // larger one.
        const long magnitude = value < 0 ? -long(value) : long(value);
        std::snprintf(buffer, sizeof buffer, "%s%ld.%ld", value < 0 ? "-" : "", magnitude / divisor,
                      magnitude % divisor);
    }
    return Widen(buffer);
}

bool OptionName(const CHECKCTX* context, WORD funcId, const Value& value, std::u16string* text) {
    const DDDQVALUE query =
        value.type == 6 ? ddd_TextValue(value.text.c_str()) : ddd_NumberValue(DWORD(value.number));
    LPWSTR name = nullptr;
    // The name comes back in global memory, so it is copied into the string and freed here.
    if (ddd_GetItemName(context->set->main, context->set->chained, funcId, &query, &name) !=
            DDD_OK ||
        !name) {
        return false;
    }
    *text = name;
    GlobalFree(name);
    return true;
}

bool PaperText(const CHECKCTX* context, WORD funcId, const Value& value, std::u16string* text) {
    const WORD code = WORD(value.number);
    // Only setting 8 looks in the paper list first; a code not found there falls through to the
    // ways below.
    if (funcId == 8 && paper_HasList(context->set)) {
        LPCWSTR name = nullptr;
        if (paper_Find(context->set, 1, code, 3, &name) == 1 && name) {
            *text = name;
            return true;
        }
    }
    // A user-defined paper other than PAPER_USER is shown as its stored name and its size. The
    // name item follows from the slot: slot 2 reads item 5931.
    if (paper_IsUserDefined(code) && code != PAPER_USER) {
        const WORD slot = paper_CustomIndex(code);
        Value name;
        WORD width = 0, length = 0;
        const CSTCONTEXT cst = Cst(context);
        // The slot is tested first, so that PAPER_NO_SLOT is never added to 5929.
        if (slot == PAPER_NO_SLOT || !ReadCurrent(context, WORD(5929 + slot), &name) ||
            paper_GetCustomSize(&cst, code, &width, &length) != PAPER_SIZE_OK) {
            return false;
        }
        // LengthText reads the same flags for itself; they are needed here too, so that the unit
        // in the size string matches the numbers.
        BOOL inch = FALSE, oneDecimal = FALSE;
        if (context->ui) {
            uis_GetMeasureFlags(context->ui, &inch, &oneDecimal);
        }
        std::u16string w, l, size;
        if (!LengthText(context, width, &w) || !LengthText(context, length, &l)) {
            return false;
        }
        if (!Format(context, inch ? kSizeInch : kSizeMm, {w.c_str(), l.c_str()}, &size)) {
            return false;
        }
        *text = name.text + u" " + size;
        return true;
    }
    return OptionName(context, funcId, value, text);
}

bool SourceText(const CHECKCTX* context, WORD funcId, const Value& value, DWORD options,
                std::u16string* text) {
    if (!OptionName(context, funcId, value, text)) {
        return false;
    }
    // The custom paper range is added on request only; otherwise the plain option name is the
    // result.
    if (!(options & CNF_TEXT_SIZES)) {
        return true;
    }
    WORD minW = 0, minL = 0, maxW = 0, maxL = 0;
    // Setting 266 has its trays in records of their own type; the other settings that come here
    // share DDDREC_TYPE_SOURCE.
    if (ddd_GetTrayCustomRange(context->set,
                               funcId == 266 ? DDDREC_TYPE_SOURCE2 : DDDREC_TYPE_SOURCE,
                               WORD(value.number), &minW, &minL, &maxW, &maxL) != PAPER_SIZE_OK) {
        return true; // the source takes no custom paper
    }
    std::u16string a, b, c, d, range;
    // Both widths go before both lengths, an order the arguments of the range string depend on.
    if (!LengthText(context, minW, &a) || !LengthText(context, maxW, &b) ||
        !LengthText(context, minL, &c) || !LengthText(context, maxL, &d)) {
        return false;
    }
    if (!Format(context, kTrayRange, {a.c_str(), b.c_str(), c.c_str(), d.c_str()}, &range)) {
        return false;
    }
    *text += u" " + range;
    return true;
}

} // namespace

// Writes value as a number of 1/divisor units. With divisor 100, 125 becomes 1, the decimal sign
// and 25, or just 1 when whole is set, cut and not rounded. A divisor of 1 or less prints the
// value as it is. It fails only over the decimal sign.
bool NumberText(const CHECKCTX* context, LONG value, WORD type, LONG divisor, BOOL whole,
                std::u16string* text) {
    // These types are printed without a sign: a LONG of -1 with type 3 comes out as 4294967295.
    const bool isUnsigned = type == 3 || type == 5 || type == 8;
    char buffer[48];
    if (divisor <= 1) {
        switch (type) {
        case 3:
        case 8:
        case 5:
            std::snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(DWORD(value)));
            break;
        default:
            std::snprintf(buffer, sizeof buffer, "%ld", long(value));
            break;
        }
        *text = Widen(buffer);
        return true;
    }
    const bool negative = !isUnsigned && value < 0;
    // Negating in unsigned arithmetic also works for the lowest LONG, whose positive counterpart
    // does not fit a LONG.
    const unsigned long magnitude = negative ? 0ul - static_cast<unsigned long>(long(value))
                                             : static_cast<unsigned long>(DWORD(value));
    if (whole) {
        std::snprintf(buffer, sizeof buffer, "%s%lu", negative ? "-" : "", magnitude / divisor);
        *text = Widen(buffer);
        return true;
    }
    std::u16string sign;
    if (!LoadText(context, kDecimalSign, &sign) || sign.size() != 1) {
        return false;
    }
    int digits = 0;
    // Counts the digits of the largest remainder: divisor 100 gives 99 and so two digits, divisor
    // 10 gives one.
    for (LONG d = divisor - 1; d > 0; d /= 10) {
        ++digits;
    }
    std::snprintf(buffer, sizeof buffer, "%s%lu", negative ? "-" : "", magnitude / divisor);
    *text = Widen(buffer) + sign;
    std::snprintf(buffer, sizeof buffer, "%lu", magnitude % divisor);
    // Leading zeros of the fraction are put back: 105 with divisor 100 leaves remainder 5, which
    // is padded to "05".
    const std::u16string fraction = Widen(buffer);
    *text += std::u16string(size_t(std::max(0, digits - int(fraction.size()))), u'0') + fraction;
    return true;
}

bool SettingName(const CHECKCTX* context, WORD funcId, std::u16string* name) {
    LPWSTR text = nullptr;
    // The null query asks for the name of the setting itself and not of one of its options.
    if (ddd_GetItemName(context->set->main, context->set->chained, funcId, nullptr, &text) !=
            DDD_OK ||
        !text) {
        return false;
    }
    *name = text;
    GlobalFree(text);
    // Only the first line of a name is used, since a line break would tear the message line apart.
    const size_t cut = name->find_first_of(u"\n\r");
    if (cut != std::u16string::npos) {
        name->resize(cut);
    }
    return true;
}

bool ValueText(const CHECKCTX* context, WORD funcId, const Value* value, DWORD options,
               std::u16string* text) {
    // A null value asks for the setting's name alone; 327 and 328 get a suffix string after it.
    if (!value) {
        if (!SettingName(context, funcId, text)) {
            return false;
        }
        if (funcId == 327 || funcId == 328) {
            std::u16string suffix;
            if (!LoadText(context, kNameSuffix, &suffix)) {
                return false;
            }
            *text += suffix;
        }
        return true;
    }
    switch (funcId) {
    case 8:
        return PaperText(context, funcId, *value, text);
    case 262:
        // For 262 the value 267 is named as an option and not looked up as a paper code.
        if (value->number == 267) {
            return OptionName(context, funcId, *value, text);
        }
        return PaperText(context, funcId, *value, text);
    case 12:
    case 263:
    case 274:
    case 275:
    case 276:
    case 277:
    case 278:
    case 279:
    case 280:
    case 281:
    case 282:
    case 283:
    case 284:
    case 285:
    case 323:
        *text = PlainNumber(value->number, 1);
        return true;
    // These two are held in tenths: 255 is shown as "25.5".
    case 268:
    case 269:
        *text = PlainNumber(value->number, 10);
        return true;
    case 13:
    case 265:
    case 266:
    case 389:
        // These two values are named as plain options, so no paper range is looked up for them
        // even with CNF_TEXT_SIZES.
        if ((funcId == 13 && value->number == 15) || (funcId == 265 && value->number == 258)) {
            return OptionName(context, funcId, *value, text);
        }
        return SourceText(context, funcId, *value, options, text);
    case 5129:
        // An empty text would leave a gap after the name, so a string from the resources stands in
        // for it.
        if (value->text.empty()) {
            return LoadText(context, kEmptyText, text);
        }
        *text = value->text;
        return true;
    default:
        return OptionName(context, funcId, *value, text);
    }
}

bool Line(const CHECKCTX* context, WORD funcId, const Value& value, DWORD options,
          std::u16string* line) {
    std::u16string name, shown;
    if (!SettingName(context, funcId, &name)) {
        return false;
    }
    // A name that starts with '!' hides the setting. The line is empty but the result is true, so
    // a list goes on with its next item.
    if (!name.empty() && name[0] == u'!') {
        line->clear();
        return true;
    }
    if (!ValueText(context, funcId, &value, options, &shown)) {
        return false;
    }
    return Format(context, kLine, {name.c_str(), shown.c_str()}, line);
}

// With count 0 the ids must end with a 0; otherwise exactly count entries are read. Null ids give
// an empty text and true, while one item that cannot be read fails the whole list.
bool ListItems(const CHECKCTX* context, const WORD* ids, DWORD count, DWORD options,
               std::u16string* text) {
    text->clear();
    if (!ids) {
        return true;
    }
    Value mono;
    // Setting 270 is left out while 5202 reads 1; if 5202 cannot be read, 270 stays in the list.
    const bool skipColor = ReadCurrent(context, 5202, &mono) && mono.number == 1;
    // Serves as the set of ids already handled, one UTF-16 unit for each 16-bit id, so a repeated
    // id gets one line.
    std::u16string done;
    for (DWORD i = 0; count ? i < count : ids[i] != 0; ++i) {
        const WORD id = ids[i];
        if (NeverListed(id) || (id == 270 && skipColor) ||
            done.find(char16_t(id)) != std::u16string::npos) {
            continue;
        }
        done += char16_t(id);
        Value current;
        std::u16string line;
        if (!ReadCurrent(context, id, &current) || !Line(context, id, current, options, &line)) {
            return false;
        }
        *text += line;
    }
    return true;
}

// The caller owns the record and must pass it to FreeRule. The cast holds only for record types
// laid out as DDDREC_RULE.
DDDREC_RULE* GetRule(const CHECKCTX* context, WORD type, WORD number) {
    DDDREC* record = nullptr;
    if (ddd_GetRecord(DDD_READ_FULL, context->set->main, context->set->chained, type, number,
                      &record) != DDD_OK) {
        return nullptr;
    }
    return reinterpret_cast<DDDREC_RULE*>(record);
}

void FreeRule(DDDREC_RULE* rule) {
    // ddd_FreeRecord takes the address of a pointer, here that of a local copy; the caller's own
    // pointer is stale afterwards.
    void* record = rule;
    ddd_FreeRecord(&record, -1);
}

// Lists the settings whose conditions made the rules apply, each with its current value. The
// conditions are evaluated again with the change in place, and only groups that hold as a whole
// add lines. The setting being changed is left out, because the message names it separately.
bool ListRuleConditions(const CHECKCTX* context, const VALUECHANGE* change, const CSTSTATE* state,
                        LPCWSTR extra, std::u16string* text) {
    text->clear();
    const CSTCONTEXT cst = Cst(context);
    const CSTVALUE value = {change->funcId, change->type, change->value, 0};
    WORD listed[20];
    int listedCount = 0;
    auto isListed = [&](WORD id) {
        for (int k = 0; k < listedCount; ++k) {
            if (listed[k] == id) {
                return true;
            }
        }
        return false;
    };
    auto list = [&](WORD id) {
        // Leaving an id out counts as success, so the walk goes on.
        if (id == change->funcId || id == 342 || id == 343 || isListed(id)) {
            return true;
        }
        // Beyond 20 ids a line is still written but the id is no longer remembered, so it could
        // appear twice.
        if (listedCount < 20) {
            listed[listedCount++] = id;
        }
        Value current;
        std::u16string line;
        if (!ReadCurrent(context, id, &current) || !Line(context, id, current, 0, &line)) {
            return false;
        }
        *text += line;
        return true;
    };
    for (WORD n = 0; n < state->countA; ++n) {
        DDDREC_RULE* rule = GetRule(context, DDDREC_TYPE_RULE7, state->listA[n]);
        if (!rule) {
            return false;
        }
        bool ok = true;
        // Rules of kind 4 add no conditions to the list.
        if ((rule->flags & CST_FLAG_KIND) != 4) {
            const DDDCONDLIST& conds = rule->conditions;
            WORD i = 0, groupStart = 0;
            // Connector 2 joins alternatives, 1 requires the next condition as well, and 3 or 4
            // ends a group. Take A(2) B(1) C(3) with A and C holding: A holds, so i moves on to B,
            // whose connector 1 continues the group; C holds and its connector 3 closes it, so A,
            // B and C are listed.
            while (ok && i < conds.count) {
                const int holds =
                    cst_TestCondition(&cst, &value, &conds.items[i], nullptr, nullptr);
                // A result of 2 means the test itself failed, which fails the whole text.
                if (holds == 2) {
                    ok = false;
                    break;
                }
                if (holds == 1) {
                    while (i + 1 < conds.count && conds.items[i].connector == 2) {
                        ++i; // the alternatives after a condition that holds
                    }
                    // A connector other than 1 closes the group, and this point is reached only if
                    // every required part held.
                    if (conds.items[i].connector != 1) {
                        for (WORD k = groupStart; ok && k <= i; ++k) {
                            // Conditions with relation 9 count in the test but are not named.
                            if (conds.items[k].relation != 9) {
                                ok = list(conds.items[k].funcId);
                            }
                        }
                        groupStart = WORD(i + 1);
                    }
                    ++i;
                } else if (conds.items[i].connector == 2) {
                    ++i; // its alternative is tried
                } else {
                    // The group has failed, so the rest of it is skipped up to its closing
                    // connector. With A(1) B(3) C and A not holding, i stops at B and the next
                    // group starts at C. Without a closing connector i passes count and the walk
                    // ends.
                    while (i < conds.count && conds.items[i].connector != 3 &&
                           conds.items[i].connector != 4) {
                        ++i;
                    }
                    ++i;
                    groupStart = i;
                }
            }
        }
        // Freed before ok is looked at, so a failure does not leak the rule.
        FreeRule(rule);
        if (!ok) {
            return false;
        }
    }
    // The extra text is added unparsed between the rule lines and the paper lines; settings named
    // in it are unknown to isListed.
    if (extra) {
        *text += extra;
    }
    for (const auto& b : kPaperBits) {
        // The same lambda is used as for the rules, so a paper setting that a rule has already
        // listed is not repeated.
        if ((state->paperBits & b.bit) && !list(b.funcId)) {
            return false;
        }
    }
    return true;
}

// Lists what the rules would set, one line for each target. Targets are collected first and
// written at the end, because a rule of kind 4 may still replace the value of an earlier one.
bool ListRuleChanges(const CHECKCTX* context, const CSTSTATE* state, LPCWSTR extra,
                     WORD changedId, std::u16string* text) {
    text->clear();
    // The commit writes the changed setting first and skips, for a rule
    // whose flags are 3, every target already written: such a target is no
    // change the message may promise.
    std::vector<WORD> written;
    if (changedId) {
        written.push_back(changedId);
    }
    struct Target {
        WORD funcId;
        Value value;
    };
    std::vector<Target> targets;
    const CSTCONTEXT cst = Cst(context);
    for (WORD n = 0; n < state->countA; ++n) {
        DDDREC_RULE* rule = GetRule(context, DDDREC_TYPE_RULE7, state->listA[n]);
        if (!rule) {
            return false;
        }
        // Results of a kind 4 rule override values collected before it.
        const bool later = (rule->flags & CST_FLAG_KIND) == 4;
        bool ok = true;
        for (WORD i = 0; ok && i < rule->results.count; ++i) {
            const DDDCOND& r = rule->results.items[i];
            // The continue belongs to the for loop: these ids are neither listed nor noted as
            // written.
            switch (r.funcId) {
            case 346:
            case 348:
            case 8205:
            case 391:
            case 342:
            case 343:
                continue;
            default:
                break;
            }
            // Taken before the id is noted below, or a rule with flags 3 would skip its own
            // targets. If 270 was changed and such a rule sets 270 and 271, only 271 is listed.
            // The whole flags value is compared, not just its kind bits.
            const bool skipped =
                rule->flags == 3 &&
                std::find(written.begin(), written.end(), r.funcId) != written.end();
            if (std::find(written.begin(), written.end(), r.funcId) == written.end()) {
                written.push_back(r.funcId);
            }
            if (skipped) {
                continue;
            }
            Value v;
            v.type = r.value.type;
            if (r.value.type == 6) {
                // The text is copied into v, since the record is freed before the lines are built.
                if (r.value.value) {
                    v.text = static_cast<LPCWSTR>(r.value.value);
                }
            } else {
                DWORD number = 0;
                if (!ddd_ValueNumber(&r.value, &number)) {
                    ok = false;
                    break;
                }
                // record points at the local number, and resolving a placeholder may change what
                // it holds, so the value is read back from record and not from number.
                CSTVALUE record = {r.funcId, r.value.type, &number, 0};
                if (cst_ResolvePlaceholder(&cst, &record) != 0) {
                    ok = false;
                    break;
                }
                v.number = ReadNumber(v.type, record.value);
            }
            Target* seen = nullptr;
            for (Target& t : targets) {
                seen = t.funcId == r.funcId ? &t : seen;
            }
            if (seen) {
                // The first value for a setting stays unless a kind 4 rule follows: 270 set to 1
                // and then to 2 by such a rule gives one line with 2, at the first position.
                if (later) {
                    seen->value = v;
                }
            } else if (targets.size() < 20) {
                targets.push_back({r.funcId, v});
            }
        }
        FreeRule(rule);
        if (!ok) {
            return false;
        }
    }
    for (const Target& t : targets) {
        std::u16string line;
        if (!Line(context, t.funcId, t.value, 0, &line)) {
            return false;
        }
        *text += line;
    }
    if (extra) {
        *text += extra;
    }
    return true;
}

// Builds the warning or, with question set, the question that also lists the coming changes. Name
// and conditions are required.
bool FormatConflict(const CHECKCTX* context, BOOL question, const VALUECHANGE* change,
                    const CSTSTATE* state, LPCWSTR extraConflict, LPCWSTR extraChange,
                    std::u16string* text) {
    std::u16string name, shown, conflicts, changes;
    const Value value = ChangeValue(change);
    if (!SettingName(context, change->funcId, &name) ||
        !ListRuleConditions(context, change, state, extraConflict, &conflicts)) {
        return false;
    }
    // A missing value text is no failure here; it selects the strings that do without it, 724 and
    // 725.
    const bool hasValue = ValueText(context, change->funcId, &value, 0, &shown);
    // The changes are worked out for the question only; a warning ignores extraChange.
    if (question && !ListRuleChanges(context, state, extraChange, change->funcId, &changes)) {
        return false;
    }
    if (!question) {
        if (hasValue) {
            return Format(context, 701, {name.c_str(), shown.c_str(), conflicts.c_str()}, text);
        }
        return Format(context, 724, {name.c_str(), conflicts.c_str()}, text);
    }
    if (hasValue) {
        return Format(context, 705,
                      {name.c_str(), shown.c_str(), conflicts.c_str(), changes.c_str()}, text);
    }
    return Format(context, 725, {name.c_str(), conflicts.c_str(), changes.c_str()}, text);
}

} // namespace cnf

using namespace cnf;

// Null ids give an empty text, while null as the result means failure. The ids must end with a 0.
LPWSTR cnf_FormatValueText(const CHECKCTX* context, const WORD* ids, LONG frameId, DWORD options) {
    if (!context || !context->set) {
        return nullptr;
    }
    std::u16string list;
    if (!ListItems(context, ids, 0, options, &list)) {
        return nullptr;
    }
    // An empty list is returned without its frame, so that a page does not show a heading over
    // nothing.
    if (list.empty() || frameId == UI_NO_STRING) {
        return ToGlobal(list);
    }
    std::u16string framed;
    if (!Format(context, UINT(frameId), {list.c_str()}, &framed)) {
        return nullptr;
    }
    return ToGlobal(framed);
}

// Forms 18 and 19 need only the list and accept a null change; 16 and 17 also name the changed
// setting and its value. Any other form gives null.
LPWSTR cnf_FormatConflictText(const CHECKCTX* context, int form, const VALUECHANGE* change,
                              const WORD* related, DWORD options) {
    if (!context || !context->set || !related) {
        return nullptr;
    }
    std::u16string list, text;
    if (!ListItems(context, related, 0, options, &list)) {
        return nullptr;
    }
    if (form == 18 || form == 19) {
        return Format(context, form == 18 ? 714 : 713, {list.c_str()}, &text) ? ToGlobal(text)
                                                                              : nullptr;
    }
    if ((form != 16 && form != 17) || !change) {
        return nullptr;
    }
    std::u16string name, shown;
    const Value value = ChangeValue(change);
    // Unlike in FormatConflict, the value text is required, since strings 715 and 716 have a place
    // for it.
    if (!SettingName(context, change->funcId, &name) ||
        !ValueText(context, change->funcId, &value, options, &shown)) {
        return nullptr;
    }
    return Format(context, form == 16 ? 716 : 715, {name.c_str(), shown.c_str(), list.c_str()},
                  &text)
               ? ToGlobal(text)
               : nullptr;
}
