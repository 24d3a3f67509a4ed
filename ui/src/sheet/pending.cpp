// Entry points whose bodies are being written: each fails with
// ERROR_CALL_NOT_IMPLEMENTED until its own file replaces it here.
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/listedit.h"
#include "ui/util/cnf.h"

namespace {
template <typename T> T NotYet(T answer) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return answer;
}
} // namespace

// lists and edits

// button actions

// validation passes

// other kinds
