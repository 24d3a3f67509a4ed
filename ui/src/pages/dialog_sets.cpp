// Control sets of the library's dialogs that are no page of a sheet: the
// resource build makes their templates from them, and their dialog
// procedures take their help from them.
#include "ui/sheet/controls.h"
#include "ui/sheet/pages.h"

namespace {

constexpr LONG kNone = -3;

// The print-time sign-in (template 3550): the kind radios under their
// label, the kind-0 fields (user name, password, account) with the kind-1
// fields (user id, password) in the first two's places, help, and the
// sign-in and cancel buttons.
constexpr LONG kSignInKinds[] = {3552, 3553};
constexpr RADIOGROUP kSignInKindGroup = {2, kSignInKinds};
constexpr CTRLINFO kSignInRecords[] = {
    {3552, 0, nullptr, 5, nullptr, &kSignInKindGroup, 3551, kNone, nullptr},
    {3553, 0, nullptr, 5, nullptr, &kSignInKindGroup, CTL_ID_NONE, kNone, nullptr},
    {1343, 0, nullptr, 4, nullptr, nullptr, 1299, kNone, nullptr},
    {3531, 0, nullptr, 4, nullptr, nullptr, 3529, kNone, nullptr},
    {1347, 0, nullptr, 4, nullptr, nullptr, 1300, kNone, nullptr},
    {3532, 0, nullptr, 4, nullptr, nullptr, 3530, kNone, nullptr},
    {3523, 0, nullptr, 4, nullptr, nullptr, 3522, kNone, nullptr},
    {1341, 0, nullptr, 6, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr},
    {PAGE_ID_OK, 0, nullptr, 6, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr},
    {PAGE_ID_CANCEL, 0, nullptr, 6, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr},
};
constexpr DWORD kSignInHelp[] = {
    3552, 42710, 3553, 42720, 1299, 40080, 1343, 40080, 1300, 40090, 1347, 40090,
    3522, 42530, 3523, 42530, 3529, 42580, 3531, 42580, 3530, 42590, 3532, 42590,
    1092, 1520, 1091, 1530, 1341, 7777, 0, 0,
};
constexpr PAGECTLS kSignInControls = {
    kSignInRecords, sizeof kSignInRecords / sizeof kSignInRecords[0], 42730, kSignInHelp,
    nullptr, 0};

constexpr DIALOGSET kDialogSets[] = {{3550, &kSignInControls}};

} // namespace

const DIALOGSET* page_GetDialogSets(DWORD* count) {
    if (count) {
        *count = sizeof kDialogSets / sizeof kDialogSets[0];
    }
    return kDialogSets;
}

const DIALOGSET* page_FindDialogSet(DWORD templateId) {
    for (const DIALOGSET& d : kDialogSets) {
        if (d.templateId == templateId) {
            return &d;
        }
    }
    return nullptr;
}
