// Loading, binding, initialising and shutting down the drawing engine, and
// the counting allocator of everything the library allocates for it.
#include "graphics/engine/eng.h"

#include <cstring>

#include "common/ddd/ddd_services.h"
#include "graphics/engine/eng_internal.h"
#include "graphics/ddi/pdev.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

constexpr char kLoadError[] = "KRPSVelm.DLL Load Error!";

// The bound names, in binding order.
constexpr const char* kExportNames[KR_BOUND_COUNT] = {
#define KR_NAME(name, result, params) "KR_" #name,
#define KR_PLAIN_NAME(name) "KR_" #name,
    KR_BOUND_EXPORTS(KR_NAME, KR_PLAIN_NAME)
#undef KR_NAME
#undef KR_PLAIN_NAME
};

// Resolves every name into its slot, then checks that all resolved.
bool BindAll(KRFUNCS* f) {
    // Names and slots are paired by position alone. The table and this function expand the same
    // KR_BOUND_EXPORTS list, so the order stays in step as long as entries are added there and
    // nowhere else.
    int index = 0;
#define KR_BIND(name, result, params)                                                            \
    f->name = reinterpret_cast<result(*) params>(GetProcAddress(f->module, kExportNames[index++]));
#define KR_BIND_PLAIN(name) f->name = GetProcAddress(f->module, kExportNames[index++]);
    KR_BOUND_EXPORTS(KR_BIND, KR_BIND_PLAIN)
#undef KR_BIND
#undef KR_BIND_PLAIN
    bool all = true;
#define KR_CHECK(name, result, params) all = all && f->name != nullptr;
#define KR_CHECK_PLAIN(name) all = all && f->name != nullptr;
    // Each slot is tested after the whole list has been looked up, so one missing export makes the
    // library unusable as a whole.
    KR_BOUND_EXPORTS(KR_CHECK, KR_CHECK_PLAIN)
#undef KR_CHECK
#undef KR_CHECK_PLAIN
    return all && index == KR_BOUND_COUNT;
}

void FreeBlock(JOBSTREAM* s, BYTE** block) {
    CD_FREE(s, *block);
    *block = nullptr;
}

} // namespace

// The memory comes back zeroed, which callers rely on for null pointers in fresh records. The
// stream's counter rises only on success. A request for zero bytes gives null, the same as a
// failure.
void* CD_MALLOC(JOBSTREAM* stream, DWORD bytes) {
    if (!stream || bytes == 0) {
        return nullptr;
    }
    void* memory = GlobalAlloc(GPTR, bytes);
    if (memory) {
        ++stream->allocations;
    }
    return memory;
}

// Pass the stream that was used for the allocation, or the counter read by eng_Shutdown goes
// wrong. Null memory is accepted, so clean-up code needs no test of its own.
void CD_FREE(JOBSTREAM* stream, void* memory) {
    if (!memory) {
        return;
    }
    if (stream) {
        --stream->allocations;
    }
    GlobalFree(memory);
}

void eng_DebugMessage(HWND, LPCSTR, LPCSTR, UINT) {}

// Edits the path in place. It scans backwards for a question mark, starting four characters from
// the end for names longer than three; an S after it turns the pair into "zd", so "ab?S.dll"
// becomes "abzd.dll". A path without the mark is left alone and succeeds. Index 0 is not examined.
BOOL eng_RewriteEngineName(LPWSTR path) {
    if (!path) {
        return TRUE;
    }
    const int length = lstrlenW(path);
    const int start = length <= 3 ? length - 1 : length - 4;
    for (int i = start; i >= 1; --i) {
        if (path[i] != u'?') {
            continue;
        }
        if (path[i + 1] == u'S' || path[i + 1] == u's') {
            path[i] = u'z';
            path[i + 1] = u'd';
            return TRUE;
        }
        return FALSE;
    }
    return TRUE;
}

// out must have room for KR_PATH_BYTES, all of which are cleared first, so the tail after the text
// is zero. An empty path succeeds with empty text; a null path fails.
BOOL eng_ToAnsiPath(LPCWSTR path, char* out) {
    std::memset(out, 0, KR_PATH_BYTES);
    if (!path) {
        return FALSE;
    }
    if (!path[0]) {
        return TRUE;
    }
    // The first call only measures, so a path that is too long is refused instead of being cut.
    const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0 || static_cast<DWORD>(n) > KR_PATH_BYTES) {
        return FALSE; // n counts the terminator: at most 259 bytes of text
    }
    return WideCharToMultiByte(CP_ACP, 0, path, -1, out, KR_PATH_BYTES, nullptr, nullptr) == n;
}

// The path must be writable, because the name is rewritten in it. A failed rewrite does not stop
// the load. ctx->functions is set only after the complete table is bound, and each failure undoes
// the steps before it.
int eng_BindLibrary(JOBSTREAM* s, ENGINECTX* ctx, LPWSTR path) {
    if (!eng_RewriteEngineName(path)) {
        eng_DebugMessage(nullptr, "KRPSVelm.DLL Name missing Error!", "ddd_GetDLLName Error", MB_OK);
    }
    auto* f = static_cast<KRFUNCS*>(CD_MALLOC(s, sizeof(KRFUNCS)));
    if (!f) {
        eng_DebugMessage(nullptr, kLoadError, "CD_MALLOC Error", MB_OK);
        return -1;
    }
    f->module = LoadLibraryW(path);
    if (!f->module) {
        eng_DebugMessage(nullptr, kLoadError, "LoadLibrary Error", MB_OK);
        CD_FREE(s, f);
        return -1;
    }
    if (!BindAll(f)) {
        eng_DebugMessage(nullptr, kLoadError, "GetProcAddress Error", MB_OK);
        FreeLibrary(f->module);
        CD_FREE(s, f);
        return -1;
    }
    ctx->functions = f;
    return 0;
}

int eng_BindEngine(PDEV* p) {
    JOBSTREAM* s = p->stream;
    LPWSTR path = ddd_GetDLLName(s->printer, DDD_FILE_ENGINE);
    if (!path) {
        eng_DebugMessage(nullptr, kLoadError, "ddd_GetDLLName Error", MB_OK);
        return -1;
    }
    const int result = eng_BindLibrary(s, s->engine, path);
    // The path returned by ddd_GetDLLName belongs to this function and is released whether or not
    // binding worked.
    GlobalFree(path);
    return result;
}

int eng_InitializeWith(JOBSTREAM* s, LPCWSTR resourceLibrary) {
    ENGINECTX* ctx = s->engine;
    // The block starts with its own total size as four little-endian bytes, followed by the path
    // text. Its size must cover those 4 bytes plus KR_PATH_BYTES, since eng_ToAnsiPath clears that
    // many.
    BYTE block[KR_RESOURCELIBRARYNAME_SIZE] = {};
    vast::store_le32(block, KR_RESOURCELIBRARYNAME_SIZE);
    if (!eng_ToAnsiPath(resourceLibrary, reinterpret_cast<char*>(block + 4))) {
        return -1;
    }
    if (!ctx->functions) {
        return -1;
    }
    ctx->handle = ctx->functions->Initialize(ctx->engineParameter, ctx->outputDescriptor,
                                             ctx->edgeSink, ctx->colorBlock, ctx->debugFile,
                                             block);
    return ctx->handle ? 0 : -1;
}

int eng_Initialize(PDEV* p) {
    JOBSTREAM* s = p->stream;
    LPWSTR path = ddd_GetDLLName(s->printer, DDD_FILE_ENGINE_INI);
    if (!path) {
        return -1;
    }
    const int result = eng_InitializeWith(s, path);
    GlobalFree(path);
    return result;
}

int eng_Setup(PDEV* p) {
    // Refuses a stream that already has an engine, since a second context would replace the first
    // and lose it.
    if (!p || !p->stream || !p->stream->printer || p->stream->engine) {
        return -1;
    }
    JOBSTREAM* s = p->stream;
    s->allocations = 0;
    auto* ctx = static_cast<ENGINECTX*>(CD_MALLOC(s, sizeof(ENGINECTX)));
    if (!ctx) {
        return -1;
    }
    // The context is attached before the steps below. If one fails, the parts already built stay
    // reachable from the stream, and eng_Shutdown can release them.
    s->engine = ctx;
    ctx->pendingKind = ENG_PENDING_NONE;
    // The chain stops at the first failure. Binding has to succeed before eng_Initialize, which
    // calls through the function table and passes the blocks made here.
    if (eng_MakeEdgeSinkParameter(p, ctx) != 0 || eng_MakeOutputDescriptor(p, ctx) != 0 ||
        eng_BindEngine(p) != 0 || eng_MakeColorParameter(p, ctx) != 0 ||
        eng_MakeEngineParameter(p, ctx) != 0 || eng_MakeDebugFileName(p, ctx) != 0) {
        return -1;
    }
    return eng_Initialize(p);
}

// Replaces the engine handle and the output descriptor while keeping the loaded library and the
// other parameter blocks. A failed Finalize does not stop the reopening, but it still makes the
// result -1.
int eng_Reopen(PDEV* p) {
    JOBSTREAM* s = p ? p->stream : nullptr;
    ENGINECTX* ctx = s ? s->engine : nullptr;
    if (!ctx || !ctx->functions || !s->printer) {
        return -1;
    }
    int result = 0;
    if (ctx->handle) {
        result = ctx->functions->Finalize(ctx->handle);
        ctx->handle = nullptr;
    }
    eng_DropPending(s);
    FreeBlock(s, &ctx->outputDescriptor);
    if (eng_MakeOutputDescriptor(p, ctx) != 0 || eng_Initialize(p) != 0) {
        return -1;
    }
    return result == 0 ? 0 : -1;
}

int eng_Shutdown(JOBSTREAM* s) {
    if (!s || !s->engine) {
        return 0;
    }
    ENGINECTX* ctx = s->engine;
    int result = 0;
    // The handle is finalised while the library is still loaded and the parameter blocks still
    // exist. This also works on a context that is only partly built, since missing parts are null.
    if (ctx->functions && ctx->handle) {
        result = ctx->functions->Finalize(ctx->handle);
        ctx->handle = nullptr;
    }
    eng_DropPending(s);
    FreeBlock(s, &ctx->colorBlock);
    FreeBlock(s, &ctx->edgeSink);
    FreeBlock(s, &ctx->outputDescriptor);
    FreeBlock(s, &ctx->engineParameter);
    CD_FREE(s, ctx->jobHeader);
    ctx->jobHeader = nullptr;
    CD_FREE(s, ctx->jobTrailer);
    ctx->jobTrailer = nullptr;
    FreeBlock(s, &ctx->debugFile);
    // The table can go only after the last engine call, and its module handle must be read before
    // the table itself is freed.
    if (ctx->functions) {
        FreeLibrary(ctx->functions->module);
        CD_FREE(s, ctx->functions);
        ctx->functions = nullptr;
    }
    CD_FREE(s, ctx);
    s->engine = nullptr;
    if (s->allocations > 0) {
        eng_DebugMessage(nullptr, "Global memory is still allocated.", "Memory Error", MB_OK);
    }
    return result;
}
