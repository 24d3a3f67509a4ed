// The value entries of a conflict resolution (see cnf.h).
#include "ui/util/cnf.h"

WORD cnf_ApplyValueList(const CSTCONTEXT* context, WORD** changed, WORD* changedCount,
                        const RESOLVEENTRY* entries, DWORD count) {
    if (!context || !changed || !changedCount || (count && !entries)) {
        return CNF_ERROR;
    }
    if (count == 0) {
        return CNF_UNCHANGED;
    }
    for (DWORD i = 0; i < count; ++i) {
        const RESOLVEENTRY& e = entries[i];
        const CSTVALUE value = {e.funcId, e.type, e.value, 0};
        const WORD written = item_SetFromValue(context, &value);
        if (written != 0) {
            // A failure must not read as "nothing changed" or "changed".
            return written == CNF_UNCHANGED || written == CNF_CHANGED ? WORD(CNF_ERROR) : written;
        }
        if (cst_AddId(e.funcId, CST_ROOM_CHANGED, changed, changedCount) != 0) {
            return CNF_ERROR;
        }
    }
    return CNF_CHANGED;
}
