// Applying the value entries a conflict resolution carries: the settings a
// special-items check decided to change along with the user's change.
#pragma once

#include "common/ddd/cst.h"
#include "win32.h"

// Results shared with the value-change pipeline.
#define CNF_ERROR     1
#define CNF_UNCHANGED 3 // nothing to do
#define CNF_CHANGED   4 // settings changed

// One value entry: the setting, its item type, the size of the value in
// bytes and the value (for type 6 a pointer to the string pointer).
typedef struct _RESOLVEENTRY {
    WORD funcId;
    WORD type;
    DWORD size;
    const void* value;
} RESOLVEENTRY;

// Writes each entry in order through item_SetFromValue and adds its id to
// the changed-id list (cst_AddId, inline room CST_ROOM_CHANGED). 4 when
// there was at least one entry, 3 for none; a failed write stops the walk
// with the write's error code, except that a code equal to 3 or 4 (which
// would read as a success) gives 1; 1 for missing arguments or when the
// list cannot grow. Entries written before a failure stay written.
WORD cnf_ApplyValueList(const CSTCONTEXT* context, WORD** changed, WORD* changedCount,
                        const RESOLVEENTRY* entries, DWORD count);
