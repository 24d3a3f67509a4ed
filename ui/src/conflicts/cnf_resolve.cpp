// What the user is shown when the rules report a conflict: the automatic
// resolution by result kind, the paper-fit message, the notice of settings a
// rule changed, the confirmation of changes and the range message.
#include <vector>

#include "cnf_internal.h"
#include "common/ddd/ddd_services.h"

using namespace cnf;

namespace {

// Turns the outcome of a rule check into a message box and a WORD answer for the caller.
// cnf_AutoResolve switches on state->kind and goes on silently, warns or asks; the other entry
// points deal with paper fit, settings changed by rules, a list of ids to confirm and a number
// range. Each entry point checks its context first, builds its texts with the cnf helpers, and
// shows a message only when the whole text could be built. Rules and related lists fetched on the
// way are freed here, and nothing is kept between calls.
bool Valid(const CHECKCTX* context) {
    return context && context->set && context->devmode && context->devData;
}

// The name and value text of a change (the value text may be missing).
bool NameAndValue(const CHECKCTX* context, const VALUECHANGE* change, std::u16string* name,
                  std::u16string* shown) {
    const Value value = ChangeValue(change);
    // Both texts are needed for true; if the name fails, the value text is not even tried.
    return SettingName(context, change->funcId, name) &&
           ValueText(context, change->funcId, &value, 0, shown);
}

// String 708 or 4733 with the name and value text, as a warning.
void WarnKind(HWND page, const CHECKCTX* context, const VALUECHANGE* change, UINT id) {
    std::u16string name, shown, text;
    // Without both texts the warning is dropped, but cnf_AutoResolve still answers CNF_UNCHANGED.
    if (!NameAndValue(context, change, &name, &shown)) {
        return;
    }
    if (Format(context, id, {name.c_str(), shown.c_str()}, &text)) {
        Show(page, text.c_str(), CNF_WARNING);
    }
}

// The layout-change question: the first action of the first list's rules
// that sets 267 or 320. IDOK, another answer, or 0 without a message.
int AskLayout(HWND page, const CHECKCTX* context, const VALUECHANGE* change, const CSTSTATE* state,
              LPCWSTR extraChange) {
    // Zero means "not found yet" and keeps both loops running; the first hit ends them.
    WORD target = 0;
    for (WORD n = 0; n < state->countA && !target; ++n) {
        DDDREC_RULE* rule = GetRule(context, DDDREC_TYPE_RULE7, state->listA[n]);
        if (!rule) {
            return 0;
        }
        // Results for 270, 320 and 267 in that order give target 320: the first maps to 0, the
        // second stops the loop, and 267 is not looked at.
        for (WORD i = 0; i < rule->results.count && !target; ++i) {
            const WORD id = rule->results.items[i].funcId;
            target = id == 267 || id == 320 ? id : 0;
        }
        FreeRule(rule);
    }
    if (!target) {
        return 0;
    }
    std::u16string name, shown, targetText, changes, text;
    Value current;
    // The target is shown with its current value from the devmode side, not with the value the
    // rule would set; the latter comes in through the list of changes.
    if (!NameAndValue(context, change, &name, &shown) || !ReadCurrent(context, target, &current) ||
        !ValueText(context, target, &current, 0, &targetText) ||
        !ListRuleChanges(context, state, extraChange, change->funcId, &changes)) {
        return 0;
    }
    if (!Format(context, 709, {name.c_str(), shown.c_str(), targetText.c_str(), changes.c_str()},
                &text)) {
        return 0;
    }
    return Show(page, text.c_str(), CNF_QUESTION);
}

} // namespace

// In the question kinds 3, 5 and 8 a text that cannot be built counts as a refusal, so such a
// change goes on only after the user has answered IDOK.
WORD cnf_AutoResolve(HWND page, const CHECKCTX* context, const VALUECHANGE* change,
                     LPCWSTR extraConflict, LPCWSTR extraChange, const CSTSTATE* state) {
    if (!Valid(context) || !change || !state) {
        return CNF_ERROR;
    }
    std::u16string text;
    switch (state->kind) {
    case 0:
    case 4:
    case 9:
        return CNF_GO_ON;
    case 2:
        // A set with capability bit 48 gets no warning, yet the change is refused all the same.
        if (!ddd_HasCapability(context->set, DDD_CAP_BIT(48)) &&
            FormatConflict(context, FALSE, change, state, extraConflict, extraChange, &text)) {
            Show(page, text.c_str(), CNF_WARNING);
        }
        return CNF_UNCHANGED;
    case 3:
    case 8: {
        // Kinds 3 and 8 ask the same question and differ only in what a refusal returns.
        const WORD declined = state->kind == 3 ? CNF_UNCHANGED : CNF_CANCELLED;
        if (!FormatConflict(context, TRUE, change, state, extraConflict, extraChange, &text)) {
            return declined;
        }
        return Show(page, text.c_str(), CNF_QUESTION) == IDOK ? WORD(CNF_GO_ON) : declined;
    }
    case 5:
        return AskLayout(page, context, change, state, extraChange) == IDOK ? WORD(CNF_GO_ON)
                                                                            : WORD(CNF_UNCHANGED);
    case 7: {
        std::u16string name, conflicts;
        // The warning is optional here: kind 7 cancels whether or not its text can be built.
        if (SettingName(context, change->funcId, &name) &&
            ListRuleConditions(context, change, state, extraConflict, &conflicts)) {
            if (Format(context, 710, {name.c_str(), conflicts.c_str()}, &text)) {
                Show(page, text.c_str(), CNF_WARNING);
            }
        }
        return CNF_CANCELLED;
    }
    case 10:
    case 11:
        WarnKind(page, context, change, 708);
        return CNF_UNCHANGED;
    case 12:
    case 13:
        WarnKind(page, context, change, 4733);
        return CNF_UNCHANGED;
    // Kinds without a case, such as 1 and 6, end here.
    default:
        return CNF_ERROR;
    }
}

WORD cnf_CheckPaperFit(HWND page, const CHECKCTX* context, const VALUECHANGE* change) {
    if (!Valid(context) || !change) {
        return CNF_ERROR;
    }
    // Starts as null because it is freed at the end whatever the fit check answered.
    WORD* related = nullptr;
    const WORD fit = cnf_CheckCustomPaperFit(context, change, &related);
    // Stays the answer for a fit code that is none of the three handled below.
    WORD result = CNF_ERROR;
    if (fit == 0) {
        result = CNF_GO_ON;
    } else if (fit == CNF_FIT_SPLIT || fit == CNF_FIT_WHOLE) {
        LPWSTR text =
            cnf_FormatConflictText(context, fit == CNF_FIT_SPLIT ? 17 : 16, change, related, 0);
        // Going on requires that the warning was really shown; a missing text or a failed Show
        // leaves the setting unchanged.
        result = text && Show(page, text, CNF_WARNING) > 0 ? CNF_GO_ON : CNF_UNCHANGED;
        GlobalFree(text);
    }
    GlobalFree(related);
    return result;
}

// Every path answers CNF_CHANGED, since the notice only informs; a failure on the way just drops
// it.
WORD cnf_WarnChanged(HWND page, const CHECKCTX* context, const VALUECHANGE* change,
                     const CSTSTATE* state) {
    if (!Valid(context) || !change || !state) {
        return CNF_CHANGED;
    }
    // Only the rules whose action tells the user of the change they made.
    std::vector<WORD> kept;
    for (WORD n = 0; n < state->countA; ++n) {
        DDDREC_RULE* rule = GetRule(context, DDDREC_TYPE_RULE7, state->listA[n]);
        if (!rule) {
            return CNF_CHANGED;
        }
        if ((rule->flags & CST_FLAG_KIND) == 9) {
            kept.push_back(state->listA[n]);
        }
        FreeRule(rule);
    }
    if (kept.empty()) {
        return CNF_CHANGED;
    }
    // The copy lets ListRuleChanges see only the kept rules while the caller's state stays
    // untouched. Its listA points into kept, so kept must outlive the call. Three rules of kinds
    // 9, 4 and 9 leave countA at 2.
    CSTSTATE copy = *state;
    copy.countA = WORD(kept.size());
    copy.listA = kept.data();
    std::u16string changes, text;
    if (ListRuleChanges(context, &copy, nullptr, change ? change->funcId : 0, &changes)) {
        if (Format(context, 711, {changes.c_str()}, &text)) {
            Show(page, text.c_str(), CNF_WARNING);
        }
    }
    return CNF_CHANGED;
}

WORD cnf_ConfirmChanges(HWND page, const CHECKCTX* context, const WORD* ids, DWORD count) {
    if (!context || !context->set || !ids) {
        return CNF_ERROR;
    }
    std::u16string list, text;
    if (!ListItems(context, ids, count, 0, &list)) {
        return CNF_ERROR;
    }
    // A list can be empty although ids were given, because ListItems leaves some settings out;
    // then there is nothing to ask.
    if (list.empty()) {
        return 0;
    }
    if (!Format(context, 712, {list.c_str()}, &text)) {
        return CNF_ERROR;
    }
    const int answer = Show(page, text.c_str(), CNF_QUESTION);
    // A negative answer means the box failed and is kept apart from a refusal by the user.
    return answer == IDOK ? 0 : answer < 0 ? WORD(CNF_ERROR) : WORD(CNF_DECLINED);
}

void cnf_ShowConflictWarning(HWND page, const CHECKCTX* context, LONG divisor, BOOL whole,
                             WORD settingId, LPCWSTR title, WORD type, LONG lowest, LONG highest) {
    if (!context || !context->set) {
        return;
    }
    std::u16string name, low, high, text;
    // A given title replaces the setting's name; a null or empty one falls back to settingId.
    if (title && title[0]) {
        name = title;
    } else if (!SettingName(context, settingId, &name)) {
        return;
    }
    if (!NumberText(context, lowest, type, divisor, whole, &low) ||
        !NumberText(context, highest, type, divisor, whole, &high)) {
        return;
    }
    if (Format(context, 700, {name.c_str(), low.c_str(), high.c_str()}, &text)) {
        Show(page, text.c_str(), CNF_WARNING);
    }
}
