// Steps of the engine binding that tests reach on their own.
#pragma once

#include "graphics/engine/eng.h"

// Binds the engine library at a path (rewritten as eng_RewriteEngineName
// says) into the context: 0 or -1 (nothing stays loaded or allocated).
int eng_BindLibrary(struct _JOBSTREAM* stream, ENGINECTX* ctx, LPWSTR path);
// KR_Initialize with the context's blocks and a resource library path: 0
// or -1 (a path of 260 or more ANSI bytes fails before the engine is called).
int eng_InitializeWith(struct _JOBSTREAM* stream, LPCWSTR resourceLibrary);
// An ANSI path into a zeroed 260-byte field; FALSE when it needs more
// than 259 bytes or cannot be converted.
BOOL eng_ToAnsiPath(LPCWSTR path, char* out);
// Frees a pending image or mask and clears the pending state.
void eng_DropPending(struct _JOBSTREAM* stream);
