// What the conflict checks, resolutions and texts share inside this folder:
// typed values of settings, resource texts and the message box of a check,
// the lines and lists in which settings are named.
#pragma once

#include <initializer_list>
#include <string>

#include "common/ddd/cst.h"
#include "ui/util/cnf.h"
#include "ui/util/util.h"

namespace cnf {

// A setting's value: a number (sign-extended by its type) or a text.
struct Value {
    WORD type = 0;
    LONG number = 0;
    std::u16string text; // type 6
};

// The CSTCONTEXT of a check's settings.
inline CSTCONTEXT Cst(const CHECKCTX* context) {
    return CSTCONTEXT{context->set, context->devmode, context->devData};
}

// The current value of a setting; FALSE when it cannot be read.
bool ReadCurrent(const CHECKCTX* context, WORD funcId, Value* value);
// The value a change proposes (for type 6 the text).
Value ChangeValue(const VALUECHANGE* change);
// A number of a type's width, sign-extended for types 2, 4 and 10.
LONG ReadNumber(WORD type, const void* bytes);

// A resource string of the check's module; FALSE when it cannot be loaded.
bool LoadText(const CHECKCTX* context, UINT id, std::u16string* text);
// A resource string formatted with texts (its %s directives). The room is
// the format's and the texts' lengths together, so nothing is left out.
bool Format(const CHECKCTX* context, UINT id, std::initializer_list<LPCWSTR> args,
            std::u16string* text);
// A new global copy (GlobalFree), null when out of memory.
LPWSTR ToGlobal(const std::u16string& text);
// A message box of the checks: caption string 265, the page as owner.
int Show(HWND page, LPCWSTR text, UINT style);
#define CNF_WARNING  (MB_OK | MB_ICONWARNING)
#define CNF_QUESTION (MB_OKCANCEL | MB_ICONINFORMATION)

// A number as the range message shows it: by type with divisor 1; else the
// whole part (whole) or the decimal form with the decimal sign.
bool NumberText(const CHECKCTX* context, LONG value, WORD type, LONG divisor, BOOL whole,
                std::u16string* text);
// The display name of a setting, cut at the first line break.
bool SettingName(const CHECKCTX* context, WORD funcId, std::u16string* name);
// The text of a setting's value (options: CNF_TEXT_SIZES); without a value
// the name alone (327 and 328 with string 305).
bool ValueText(const CHECKCTX* context, WORD funcId, const Value* value, DWORD options,
               std::u16string* text);
// String 706 with the name and the value text; empty for a "!" name.
bool Line(const CHECKCTX* context, WORD funcId, const Value& value, DWORD options,
          std::u16string* line);
// The lines of the current values of a list of settings (count 0: the
// list is zero-terminated), skipping the ones never shown.
bool ListItems(const CHECKCTX* context, const WORD* ids, DWORD count, DWORD options,
               std::u16string* text);
// The settings whose conditions made the rules of the first list fire.
bool ListRuleConditions(const CHECKCTX* context, const VALUECHANGE* change, const CSTSTATE* state,
                        LPCWSTR extra, std::u16string* text);
// The settings the rules of the first list will change, with their values:
// what the commit of a change of `changedId` (0: none) writes.
bool ListRuleChanges(const CHECKCTX* context, const CSTSTATE* state, LPCWSTR extra,
                     WORD changedId, std::u16string* text);

// The conflict message: the warning form (701 / 724) or the question form
// (705 / 725). FALSE when it cannot be built.
bool FormatConflict(const CHECKCTX* context, BOOL question, const VALUECHANGE* change,
                    const CSTSTATE* state, LPCWSTR extraConflict, LPCWSTR extraChange,
                    std::u16string* text);

// Rule records of types 7 and 8 carry keys equal to their 1-based numbers,
// so one lookup serves the commit (by key) and the texts (by number).
DDDREC_RULE* GetRule(const CHECKCTX* context, WORD type, WORD number);
void FreeRule(DDDREC_RULE* rule);

} // namespace cnf
