// Pages whose controls are all plain: each record uses only the handler of
// its control kind, and the dialog procedure is the framework's own.
//
// - Page 39 (template 3430), the last page of the layout page's sub-sheet
//   (left out on models with capability bit 57): the public devmode
//   choices no tab shows, the scale (11), the TrueType font handling (17)
//   and the dithering (25).
// - Page 40 (template 3460), opened from the paper options (page 53) by
//   the button that first confirms the output destination 4: the order the
//   sheets come out in, collation (18) and reverse order (1312).
// - Page 41 (template 3490), opened from the paper options by the button
//   that first confirms the output destination 7: the paper type (24).
//
// Decisions: no Part gives these pages handlers or settings; they show
// catalogue settings that no other page shows (collation excepted, which
// the main page also shows), each through its feature in the driver data,
// so a model without the feature leaves its control inert.
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"

namespace {

constexpr LONG kNone = -3;
constexpr DWORD kNoHelpPairs[] = {0, 0};

// Every setting evaluated at activation and after a change, as on the
// other pages.
#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))
#define ONE_SETTING(name, id) constexpr DWORD name[] = {SETTING(id, 3)}
ONE_SETTING(kScale, 11);
ONE_SETTING(kTrueType, 17);
ONE_SETTING(kPaperType, 24);
ONE_SETTING(kDither, 25);
ONE_SETTING(kCollate, 18);
ONE_SETTING(kReverseOrder, 1312);

constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};

#define LIST(id, settings, label) {id, 1, settings, 1, nullptr, &kValueList, label, kNone, nullptr}
#define CHECK(id, settings) {id, 1, settings, 7, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}

constexpr CTRLINFO kPage39Records[] = {
    LIST(3431, kScale, 3432),
    LIST(3433, kTrueType, 3434),
    LIST(3435, kDither, 3436),
};
constexpr CTRLINFO kPage40Records[] = {
    LIST(3461, kCollate, 3462),
    CHECK(3463, kReverseOrder),
};
constexpr CTRLINFO kPage41Records[] = {
    LIST(3491, kPaperType, 3492),
};

template <size_t N>
constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}

} // namespace

const PAGECTLS kCtls39 = ControlSet(kPage39Records);
const PAGECTLS kCtls40 = ControlSet(kPage40Records);
const PAGECTLS kCtls41 = ControlSet(kPage41Records);

INT_PTR CALLBACK dlg_Page39Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 39, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page40Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 40, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page41Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 41, PAGE_CLASS_MODAL);
}
