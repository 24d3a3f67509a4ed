// Current clip storage (see IMG_CurrentClipStorage.h).
#include "IMG_CurrentClipStorage.h"

#include "IMG_CommandAttribute.h"
#include "IMG_CommandPath.h"

namespace {

// Keeps the clip in force as a replayable record: the matrix that applied where the record starts,
// the matrix that applies now, and a list of the clip, path and matrix commands since the start. A
// clip command that intersects is added to the list, while one that replaces the clip first
// empties it and moves the starting matrix up to the current one. Matrix changes must be reported
// here as they happen, because each later restart relies on the current matrix. Replay sends the
// starting matrix and then the list.
constexpr const char kModule[] = "Imager\\RopReduction\\src\\IMG_CurrentClipStorage";

bool Is(const IMG_Command* command, uint16_t code) {
    return IMG_Command_IsValid(command) && command->code == code;
}

// Emptying the list also drops its SetMatrix commands, so their net effect has to move into the
// starting matrix. With start A and a list of SetMatrix B and a clip, a restart leaves start B and
// an empty list.
int Restart(IMG_CurrentClipStorage* s) {
    if (IMG_Command_Assign(&s->restartTransform, s->currentTransform) != 0) {
        return -1;
    }
    return IMG_PathCommandStorage_Reset(s->commands);
}

IMG_CurrentClipStorage* NewStorage(IMG_JobContext* context) {
    auto* s = static_cast<IMG_CurrentClipStorage*>(IMG_Command_AllocObject(
        context, sizeof(IMG_CurrentClipStorage), "IMG_CurrentClipStorage", kModule, __LINE__));
    if (s != nullptr) {
        *s = IMG_CurrentClipStorage{context, nullptr, nullptr, nullptr};
    }
    return s;
}

// Releases what a storage holds and frees it.
int Dispose(IMG_CurrentClipStorage* s) {
    // A failed release is remembered but does not stop the rest, so the storage itself is freed in
    // every case.
    int result = 0;
    if (s->restartTransform != nullptr && IMG_Command_Release(s->restartTransform) != 0) {
        result = -1;
    }
    if (s->currentTransform != nullptr && IMG_Command_Release(s->currentTransform) != 0) {
        result = -1;
    }
    if (s->commands != nullptr && IMG_PathCommandStorage_Destroy(s->commands) != 0) {
        result = -1;
    }
    SYS_Free(s->context->jobMemory, s);
    return result;
}

} // namespace

bool IMG_CurrentClipStorage_IsValid(const IMG_CurrentClipStorage* s) {
    return s != nullptr && s->context != nullptr && s->commands != nullptr;
}

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_JobContext* context,
                                                      IMG_Command* matrix) {
    if (context == nullptr || matrix == nullptr) {
        return nullptr;
    }
    IMG_CurrentClipStorage* s = NewStorage(context);
    if (s == nullptr) {
        return nullptr;
    }
    // Each slot takes its own use of the same matrix, since Dispose releases the two separately.
    if (IMG_Command_AddRef(&s->restartTransform, matrix) != 0 ||
        IMG_Command_AddRef(&s->currentTransform, matrix) != 0 ||
        (s->commands = IMG_PathCommandStorage_Create(context)) == nullptr) {
        Dispose(s);
        return nullptr;
    }
    return s;
}

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* source) {
    if (!IMG_CurrentClipStorage_IsValid(source)) {
        return nullptr;
    }
    IMG_CurrentClipStorage* s = NewStorage(source->context);
    if (s == nullptr) {
        return nullptr;
    }
    // The two matrix commands are shared with the source through added uses; only the list goes
    // through a copy.
    if ((s->commands = IMG_PathCommandStorage_Copy(source->commands)) == nullptr ||
        IMG_Command_AddRef(&s->restartTransform, source->restartTransform) != 0 ||
        IMG_Command_AddRef(&s->currentTransform, source->currentTransform) != 0) {
        Dispose(s);
        return nullptr;
    }
    return s;
}

int IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* s) {
    if (!IMG_CurrentClipStorage_IsValid(s)) {
        return -1;
    }
    return Dispose(s);
}

int IMG_CurrentClipStorage_InitClip(IMG_CurrentClipStorage* s, IMG_Command* command) {
    if (!IMG_CurrentClipStorage_IsValid(s) || !Is(command, IMG_CODE_INIT_CLIP)) {
        return -1;
    }
    if (Restart(s) != 0) {
        return -1;
    }
    return IMG_PathCommandStorage_Append(s->commands, command);
}

int IMG_CurrentClipStorage_SetRectangleClip(IMG_CurrentClipStorage* s, IMG_Command* command) {
    if (!IMG_CurrentClipStorage_IsValid(s) || !Is(command, IMG_CODE_SET_RECTANGLE_CLIP)) {
        return -1;
    }
    const int32_t mode = reinterpret_cast<IMG_Command_SetRectangleClip*>(command)->mode;
    // Checked before the restart, so a rejected mode leaves the record as it was.
    if (mode != 1 && mode != 2) {
        return -1;
    }
    // Mode 2 replaces the clip, so nothing recorded earlier matters; mode 1 narrows it and needs
    // the earlier commands kept.
    if (mode == 2 && Restart(s) != 0) {
        return -1;
    }
    return IMG_PathCommandStorage_Append(s->commands, command);
}

int IMG_CurrentClipStorage_ClipPath(IMG_CurrentClipStorage* s, IMG_Command* command,
                                    IMG_PathCommandStorage** path) {
    if (!IMG_CurrentClipStorage_IsValid(s) || !Is(command, IMG_CODE_CLIP_PATH) ||
        path == nullptr || *path == nullptr) {
        return -1;
    }
    const int32_t mode = reinterpret_cast<IMG_Command_ClipPath*>(command)->mode;
    if (mode != 1 && mode != 2) {
        return -1;
    }
    if (mode == 2 && Restart(s) != 0) {
        return -1;
    }
    // The path goes in after the restart, which would otherwise discard it, and before the
    // ClipPath command that uses it. If the move fails, the caller still has its path storage;
    // after it, the storage is destroyed and the caller's pointer cleared.
    if (IMG_PathCommandStorage_MoveTo(*path, s->commands) != 0) {
        return -1;
    }
    IMG_PathCommandStorage_Destroy(*path);
    *path = nullptr;
    return IMG_PathCommandStorage_Append(s->commands, command);
}

int IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* s, IMG_Command* command) {
    if (!IMG_CurrentClipStorage_IsValid(s) || !Is(command, IMG_CODE_SET_MATRIX) ||
        !IMG_Command_IsValid(s->currentTransform)) {
        return -1;
    }
    uint8_t same = 0;
    if (s->currentTransform->Compare(s->currentTransform, command, &same) != 0) {
        return -1;
    }
    // A matrix equal to the current one adds nothing to the list. From start A, setting B, B and C
    // records B and C.
    if (same) {
        return 0;
    }
    if (IMG_Command_Assign(&s->currentTransform, command) != 0) {
        return -1;
    }
    return IMG_PathCommandStorage_Append(s->commands, command);
}

int IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* s, IMG_CommandFilter* filter) {
    if (!IMG_CurrentClipStorage_IsValid(s) || filter == nullptr ||
        !IMG_Command_IsValid(s->restartTransform)) {
        return -1;
    }
    // Goes first because clips recorded ahead of any SetMatrix in the list were made under this
    // matrix.
    if (s->restartTransform->Execute(s->restartTransform, filter, 0) != 0) {
        return -1;
    }
    return IMG_PathCommandStorage_Replay(s->commands, filter);
}

int IMG_CurrentClipStorage_SetOperations(IMG_CurrentClipStorage* s) {
    if (!IMG_CurrentClipStorage_IsValid(s)) {
        return -1;
    }
    return IMG_PathCommandStorage_SetOperations(s->commands);
}
