// Path command storage (see IMG_PathCommandStorage.h).
#include "IMG_PathCommandStorage.h"

namespace {

// Keeps an ordered list of commands in which each entry stands for one reference held by the
// storage. Append takes that reference, and Reset, Destroy and MoveTo give it back, so code that
// adds or removes entries must keep the two in step. Copy builds a second storage through Append,
// so both share the same commands under separate references. Most operations first walk the whole
// list to validate it, while Append, Count and SetOperations check only the storage and its list.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_PathCommandStorage";

// Cheap check that visits no command, so its cost in this code does not come from a walk; the null
// tests come first because the last test reads s->list.
bool Listed(const IMG_PathCommandStorage* s) {
    return s != nullptr && s->context != nullptr && IMG_CommandList_IsValid(s->list);
}

// Removes the current entry of the iterator and gives back the storage's
// reference.
int RemoveCurrent(IMG_CommandListIterator* it) {
    // The command is fetched before the removal, while the iterator still stands on its entry.
    IMG_Command* command = IMG_CommandListIterator_Command(it);
    IMG_CommandListIterator_Remove(it);
    return IMG_Command_Release(command);
}

} // namespace

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_JobContext* context) {
    if (context == nullptr) {
        return nullptr;
    }
    auto* s = static_cast<IMG_PathCommandStorage*>(IMG_Command_AllocObject(
        context, sizeof(IMG_PathCommandStorage), "IMG_PathCommandStorage", kModule, __LINE__));
    if (s == nullptr) {
        return nullptr;
    }
    s->context = context;
    s->list = IMG_CommandList_Create(context);
    if (s->list == nullptr) {
        // Only the storage block exists here. IMG_PathCommandStorage_Destroy could not clean up,
        // since it rejects a storage without a valid list and would free nothing.
        SYS_Free(context->jobMemory, s);
        return nullptr;
    }
    return s;
}

bool IMG_PathCommandStorage_IsValid(const IMG_PathCommandStorage* s) {
    if (!Listed(s)) {
        return false;
    }
    for (const IMG_CommandListItem* e = s->list->first; e != nullptr; e = e->next) {
        if (!IMG_Command_IsValid(e->command)) {
            return false;
        }
    }
    return true;
}

uint32_t IMG_PathCommandStorage_Count(const IMG_PathCommandStorage* s) {
    return Listed(s) ? s->list->count : 0;
}

// The commands already listed were checked when they came in (and only
// their holders' references keep them); a path grows one command at a time,
// so only the new one is checked here.
int IMG_PathCommandStorage_Append(IMG_PathCommandStorage* s, IMG_Command* command) {
    if (!Listed(s) || command == nullptr) {
        return -1;
    }
    IMG_Command* held = nullptr;
    if (IMG_Command_AddRef(&held, command) != 0) {
        return -1;
    }
    if (IMG_CommandList_Append(s->list, held) != 0) {
        // The list did not take the entry, so the reference just taken has to be given back or it
        // would leak.
        IMG_Command_Release(held);
        return -1;
    }
    return 0;
}

int IMG_PathCommandStorage_MoveTo(IMG_PathCommandStorage* source,
                                  IMG_PathCommandStorage* destination) {
    if (!IMG_PathCommandStorage_IsValid(source) || !IMG_PathCommandStorage_IsValid(destination)) {
        return -1;
    }
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, source->context, source->list);
    IMG_CommandListIterator_Begin(&it);
    for (; !IMG_CommandListIterator_IsEnd(&it); IMG_CommandListIterator_Next(&it)) {
        // The destination takes its reference before the source drops its own. A command held only
        // by the source goes from 1 to 2 and back to 1; the other order would reach 0 before the
        // append.
        if (IMG_PathCommandStorage_Append(destination, IMG_CommandListIterator_Command(&it)) != 0 ||
            RemoveCurrent(&it) != 0) {
            return -1;
        }
    }
    return 0;
}

IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* s) {
    if (!IMG_PathCommandStorage_IsValid(s)) {
        return nullptr;
    }
    IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Create(s->context);
    if (copy == nullptr) {
        return nullptr;
    }
    for (IMG_CommandListItem* e = s->list->first; e != nullptr; e = e->next) {
        if (IMG_PathCommandStorage_Append(copy, e->command) != 0) {
            // Gives back the references taken so far along with the partial copy; the source keeps
            // its own.
            IMG_PathCommandStorage_Destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

int IMG_PathCommandStorage_IsEqual(IMG_PathCommandStorage* a, IMG_PathCommandStorage* b,
                                   uint8_t* equal) {
    if (!IMG_PathCommandStorage_IsValid(a) || !IMG_PathCommandStorage_IsValid(b) ||
        equal == nullptr) {
        // Here equal is left unwritten, so callers must look at the return value before reading
        // it.
        return -1;
    }
    return IMG_CommandList_IsEqual(a->list, b->list, equal);
}

int IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* s, IMG_CommandFilter* filter) {
    if (!IMG_PathCommandStorage_IsValid(s) || filter == nullptr) {
        return -1;
    }
    for (IMG_CommandListItem* e = s->list->first; e != nullptr; e = e->next) {
        if (e->command->Execute(e->command, filter, 0) != 0) {
            // Commands before the failing one have already run into the filter, and nothing here
            // undoes them.
            return -1;
        }
    }
    return 0;
}

// Gives back the storage's reference on every command, in order, and
// empties the list (its entries are kept for the next commands). -1 when a
// release fails (the others still happen).
namespace {
int ReleaseEvery(IMG_PathCommandStorage* s) {
    int result = 0;
    for (IMG_CommandListItem* e = s->list->first; e != nullptr; e = e->next) {
        if (IMG_Command_Release(e->command) != 0) {
            result = -1;
        }
    }
    // Cleared only after the walk, which still needs the entries and their next links.
    IMG_CommandList_Clear(s->list);
    return result;
}
} // namespace

int IMG_PathCommandStorage_Reset(IMG_PathCommandStorage* s) {
    if (!IMG_PathCommandStorage_IsValid(s)) {
        return -1;
    }
    return ReleaseEvery(s);
}

int IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* s) {
    if (!IMG_PathCommandStorage_IsValid(s)) {
        // A single invalid command makes this return before anything is released or freed, so the
        // storage still exists after this -1.
        return -1;
    }
    // References go first because the walk needs the list, and the storage block goes last because
    // it holds the list and context pointers. A failed release does not stop the teardown, so a -1
    // from here comes with the storage already freed.
    const int result = ReleaseEvery(s);
    IMG_CommandList_Destroy(s->list);
    SYS_Free(s->context->jobMemory, s);
    return result;
}

int IMG_PathCommandStorage_SetOperations(IMG_PathCommandStorage* s) {
    // The commands themselves are not validated before their operations are installed. A failure
    // further on leaves the earlier commands already updated.
    if (!Listed(s)) {
        return -1;
    }
    for (IMG_CommandListItem* e = s->list->first; e != nullptr; e = e->next) {
        if (IMG_Command_SetOperations(e->command) != 0) {
            return -1;
        }
    }
    return 0;
}
