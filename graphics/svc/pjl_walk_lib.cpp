// The job-language library's lines of the PJL header: the N-up, host
// address, job owner and host name attributes that an outside library
// composes. The library is named by the data file, loaded from the driver's
// folder on its first use in a header and released when the header's
// attribute walk ends; its entry points are looked up at every call.
#include <cstring>
#include <string>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/items/funcid.h"
#include "common/services/mod.h"
#include "common/services/str.h"
#include "pjl_walk.h"

namespace {

constexpr DWORD kCapNup = DDD_CAP_BIT(2);
constexpr DWORD kCapHostAddress = DDD_CAP_BIT(3);
constexpr DWORD kCapSourceFirst = DDD_CAP_BIT(4);
constexpr DWORD kCapQuoted = DDD_CAP_BIT(18);
constexpr DWORD kCapHostName = DDD_CAP_BIT(21);
constexpr DWORD kCapOwnerText = DDD_CAP_BIT(25);
constexpr DWORD kCapExtended = DDD_CAP_BIT(42);
constexpr int kLibraryFailed = -510;

// Answer buffers and the sizes announced to the library (each leaves room
// for the terminator the driver puts after it).
constexpr DWORD kNupBuffer = 20, kNupSize = 18;
constexpr DWORD kAddressBuffer = 52, kAddressSize = 48;
constexpr DWORD kOwnerBuffer = 48, kOwnerSize = 47;
constexpr DWORD kHostNameKind = 32;


// A number item: 1 with *value, or the item read's code.
int Number(PJLATTRCTX* w, WORD funcId, DWORD* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    const int r = pjl_ReadItem(w, funcId, &type, &size, &v);
    if (r < 0) {
        return r;
    }
    if (type == ITEMTYPE_STRING || type == ITEMTYPE_FLOAT || type == ITEMTYPE_REC92) {
        return -210;
    }
    *value = static_cast<DWORD>(v);
    return 1;
}

// A text item that ends inside its field: 1 with *text, or a negative code.
int Text(PJLATTRCTX* w, WORD funcId, LPCWSTR* text) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    const int r = pjl_ReadItem(w, funcId, &type, &size, &v);
    if (r < 0) {
        return r;
    }
    *text = type == ITEMTYPE_STRING ? pjl_ItemString(w, funcId) : nullptr;
    return *text ? 1 : -210;
}

// Booklet printing unless the extended capability turns job type 3 into
// something else.
int IsBooklet(PJLATTRCTX* w, bool* booklet) {
    DWORD layout = 0, jobType = 0;
    int r = Number(w, 321, &layout);
    if (r < 0) {
        return r;
    }
    *booklet = false;
    if (layout != 2) {
        return 1;
    }
    if (pjl_HasCap(w, kCapExtended)) {
        if ((r = Number(w, 334, &jobType)) < 0) {
            return r;
        }
        if ((jobType & 0xFF) == 3) {
            return 1;
        }
    }
    *booklet = true;
    return 1;
}

FARPROC Lookup(PJLATTRCTX* ctx, const char* name) {
    PJLATTRCTX* w = ctx;
    if (!ctx->library) {
        LPWSTR file = nullptr;
        WCHAR path[MAX_PATH * 2] = {};
        const bool named = ddd_GetFileName(w->main, PJL_LIBRARY_FILE, &file) == DDD_OK && file &&
                           file[0];
        if (named && mod_GetDirectory(path, sizeof path) &&
            lstrlenW(path) + lstrlenW(file) < static_cast<int>(MAX_PATH)) {
            lstrcatW(path, file);
            ctx->library = LoadLibraryW(path);
        }
        GlobalFree(file);
        if (!ctx->library) {
            trc_Printf(u"pjl: the job-language library cannot be loaded");
            return nullptr;
        }
    }
    FARPROC f = GetProcAddress(ctx->library, name);
    if (!f) {
        trc_Printf(u"pjl: the job-language library has no %hs", name);
    }
    return f;
}

// Writes the library's answer as one line (without its line end): the text
// alone, or in the quoted form as a JOBATTR value. The answer must end
// inside its buffer and stay on one line: a control character (a line
// end or an escape would start PJL commands of its own) or, in the quoted
// form, a double quote is refused like a failed call.
int WriteAnswer(PJLTEXT* t, PJLATTRCTX* ctx, char* answer, DWORD bufferSize) {
    answer[bufferSize - 1] = '\0';
    const bool quoted = pjl_HasCap(ctx, kCapQuoted);
    for (const char* c = answer; *c; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F || (quoted && b == '"')) {
            trc_Printf(u"pjl: the job-language library answered a text that is not one line");
            return kLibraryFailed;
        }
    }
    LPWSTR wide = nullptr;
    int length = 0;
    if (!str_ToWide(answer, &wide, &length, CP_ACP)) {
        return kLibraryFailed;
    }
    std::u16string line = quoted ? std::u16string(u"@PJL SET JOBATTR=\"") + wide + u"\"" : wide;
    GlobalFree(wide);
    const int n = pjl_AppendText(t, line.c_str());
    return n < 0 ? -310 : n;
}

int LineEnd(PJLTEXT* t) {
    return pjl_AppendBytes(t, "\n", 1) < 0 ? -310 : 1;
}

// The layout code of the N-up line: 1 with *code, 0 when the layout has
// none, or an item read's code.
int NupCode(PJLATTRCTX* w, WORD* code) {
    bool booklet = false;
    int r = IsBooklet(w, &booklet);
    if (r < 0) {
        return r;
    }
    if (booklet) {
        *code = 1;
        return 1;
    }
    DWORD layout = 0, value = 0;
    if ((r = Number(w, 321, &layout)) < 0) {
        return r;
    }
    if (layout == 1) {
        if ((r = Number(w, 296, &value)) < 0) {
            return r;
        }
        static const WORD kTiles[][2] = {{0x102, 7},  {0x103, 13}, {0x104, 8},
                                         {0x202, 8},  {0x303, 10}, {0x404, 11}};
        for (const auto& t : kTiles) {
            if (t[0] == (value & 0xFFFF)) {
                *code = t[1];
                return 1;
            }
        }
    }
    if ((r = Number(w, 295, &value)) < 0) {
        return r;
    }
    static const WORD kPages[][2] = {{1, 0}, {2, 1}, {4, 2}, {8, 4}, {16, 6}, {32, 12}};
    for (const auto& t : kPages) {
        if (t[0] == (value & 0xFFFF)) {
            *code = t[1];
            return 1;
        }
    }
    return 0;
}

// Calls an entry point with an answer buffer of bufferSize bytes announced
// as `announced` and writes its answer; -510 when the entry point is
// missing or the call fails.
template <class F, class Call>
int CallLibrary(PJLTEXT* t, PJLATTRCTX* ctx, const char* name, DWORD bufferSize, DWORD announced,
                Call call) {
    auto f = reinterpret_cast<F>(Lookup(ctx, name));
    char answer[kAddressBuffer] = {};
    DWORD size = announced, word = 0;
    if (!f || bufferSize > sizeof answer || !call(f, answer, &size, &word)) {
        return kLibraryFailed;
    }
    return WriteAnswer(t, ctx, answer, bufferSize);
}

int WriteNup(PJLTEXT* t, PJLATTRCTX* ctx) {
    WORD code = 0;
    const int r = NupCode(ctx, &code);
    if (r <= 0) {
        return r;
    }
    return CallLibrary<PJL_NUPFN>(t, ctx, "DHGetQJCLStringOfNup", kNupBuffer, kNupSize,
                                  [&](PJL_NUPFN f, LPSTR a, DWORD* size, DWORD* word) {
                                      return f(code, a, size, word);
                                  });
}

int WriteHostAddress(PJLTEXT* t, PJLATTRCTX* ctx) {
    return CallLibrary<PJL_HOSTADDRESSFN>(t, ctx, "DHGetQJCLStringOfHostAddress", kAddressBuffer,
                                          kAddressSize, [](PJL_HOSTADDRESSFN f, LPSTR a, DWORD* size,
                                                           DWORD* word) { return f(a, size, word); });
}

int WriteHostName(PJLTEXT* t, PJLATTRCTX* ctx) {
    return CallLibrary<PJL_HOSTNAMEFN>(t, ctx, "DHGetQJCLStringOfHostNameEx", kOwnerBuffer, kOwnerSize,
                                       [](PJL_HOSTNAMEFN f, LPSTR a, DWORD* size, DWORD* word) {
                                           return f(kHostNameKind, a, size, nullptr, word);
                                       });
}

// The owner line from a given owner text.
int OwnerFromText(PJLTEXT* t, PJLATTRCTX* ctx, LPCWSTR owner, WORD mode, WORD layout, WORD tray) {
    LPSTR ansi = nullptr;
    int length = 0;
    if (!str_ToMultiByte(owner, &ansi, &length, CP_ACP)) {
        return kLibraryFailed;
    }
    const int r = CallLibrary<PJL_OWNERFROMINPUTFN>(
        t, ctx, "DHGetQJCLStringOfJobOwnerFromInputA", kOwnerBuffer, kOwnerSize,
        [&](PJL_OWNERFROMINPUTFN f, LPSTR a, DWORD* size, DWORD* word) {
            return f(mode, ansi, layout, tray, a, size, word);
        });
    GlobalFree(ansi);
    return r;
}

// The owner line: written only when FuncID 5203 is 1.
int WriteOwner(PJLTEXT* t, PJLATTRCTX* ctx) {
    PJLATTRCTX* w = ctx;
    DWORD wanted = 0;
    int r = Number(w, 5203, &wanted);
    if (r < 0) {
        return r;
    }
    if ((wanted & 0xFF) != 1) {
        return 0;
    }
    DWORD set = 0, flag = 0, kindValue = 0;
    if ((r = Number(w, 5163, &set)) < 0) {
        return r;
    }
    const bool second = (set & 0xFF) != 0;
    LPCWSTR given = nullptr;
    if (pjl_HasCap(w, kCapOwnerText)) {
        if ((r = Number(w, second ? 5165 : 5164, &flag)) < 0) {
            return r;
        }
        if ((flag & 0xFF) == 1) {
            DWORD unknown = 0;
            if ((r = Number(w, 5183, &unknown)) < 0) {
                return r;
            }
            if ((unknown & 0xFF) == 1) {
                given = u"UnknownUser";
            } else if ((r = Text(w, 5174, &given)) < 0) {
                return r;
            }
        }
    }
    if ((r = Number(w, second ? 5178 : 5127, &kindValue)) < 0) {
        return r;
    }
    const WORD kind = static_cast<WORD>(kindValue);
    WORD mode = 0, layout = 0, tray = 0;
    if (pjl_HasCap(w, kCapNup) || pjl_HasCap(w, kCapHostAddress)) {
        mode = pjl_HasCap(w, kCapHostName) ? 5 : 1;
    } else {
        DWORD pages = 0, composition = 0;
        if ((r = Number(w, 295, &pages)) < 0 || (r = Number(w, 321, &composition)) < 0) {
            return r;
        }
        layout = static_cast<WORD>(pages);
        bool booklet = false;
        if ((r = IsBooklet(w, &booklet)) < 0) {
            return r;
        }
        if (layout == 1 && composition == 1) {
            layout = 100;
        } else if (layout == 1 && booklet) {
            layout = 2;
        }
        if ((r = pjl_GetTrayCode(ctx, &tray)) < 0) {
            return r;
        }
        switch (kind) {
        case 0: case 1: case 5: case 7: mode = 3; break;
        case 3: case 4: case 6: mode = 4; break;
        default: return 0;
        }
    }
    if (given) {
        return OwnerFromText(t, ctx, given, mode, layout, tray);
    }
    WORD textItem = 0;
    switch (kind) {
    case 0: case 3:
        return CallLibrary<PJL_OWNERFROMUSERFN>(
            t, ctx, "DHGetQJCLStringOfJobOwnerStringFromUserHostName", kOwnerBuffer, kOwnerSize,
            [&](PJL_OWNERFROMUSERFN f, LPSTR a, DWORD* size, DWORD* word) {
                return f(mode, layout, tray, a, size, word);
            });
    case 1: case 4: textItem = 5121; break;
    case 5: case 6: textItem = 5150; break;
    case 7: textItem = second ? 5150 : 5121; break;
    default: return 0;
    }
    LPCWSTR owner = nullptr;
    if ((r = Text(w, textItem, &owner)) < 0) {
        return r;
    }
    return OwnerFromText(t, ctx, owner, mode, layout, tray);
}

} // namespace

int pjl_GetTrayCode(PJLATTRCTX* ctx, WORD* code) {
    PJLATTRCTX* w = ctx;
    *code = 11;
    DWORD a = 0, b = 0;
    int r = Number(w, 265, &a);
    if (r < 0 || (r = Number(w, 13, &b)) < 0) {
        return r;
    }
    a &= 0xFFFF;
    b &= 0xFFFF;
    DWORD source = 0;
    if (pjl_HasCap(w, kCapSourceFirst)) {
        source = b == 15 ? a : b;
    } else {
        source = a == 258 ? b : a;
    }
    if (source == 4 || source == 260) {
        DWORD manual = 0;
        if ((r = Number(w, 388, &manual)) < 0) {
            return r;
        }
        switch (manual) {
        case 3: *code = 9; break;
        case 1: case 2: case 7: case 8: *code = 10; break;
        default: *code = 8; break;
        }
        return 1;
    }
    static const WORD kCodes[][2] = {{7, 0},   {1, 1},   {3, 2}, {265, 3},
                                     {266, 4}, {267, 5}, {2, 6}, {257, 7}};
    for (const auto& c : kCodes) {
        if (c[0] == source) {
            *code = c[1];
        }
    }
    return 1;
}

int pjl_WriteLibraryLines(PJLTEXT* t, PJLATTRCTX* ctx) {
    if (!t || !ctx || !ctx->job) {
        return -440;
    }
    PJLATTRCTX* w = ctx;
    int total = 0;
    auto add = [&](int r, bool lineEnd) {
        if (r < 0) {
            return r;
        }
        total += r;
        if (lineEnd) {
            if (LineEnd(t) < 0) {
                return -310;
            }
            ++total;
        }
        return 0;
    };
    int r = 0;
    if (pjl_HasCap(w, kCapNup)) {
        // The line end stands even when the layout has no code.
        r = WriteNup(t, ctx);
        if ((r = add(r, r >= 0)) < 0) {
            return r;
        }
    }
    if (pjl_HasCap(w, kCapHostAddress)) {
        r = WriteHostAddress(t, ctx);
        if (r == kLibraryFailed) {
            r = 0;
        }
        if ((r = add(r, r > 0)) < 0) {
            return r;
        }
    }
    r = WriteOwner(t, ctx);
    if ((r = add(r, r > 0)) < 0) {
        return r;
    }
    if (pjl_HasCap(w, kCapHostName)) {
        r = WriteHostName(t, ctx);
        if ((r = add(r, r > 0)) < 0) {
            return r;
        }
    }
    return total;
}

void pjl_ReleaseLibrary(PJLATTRCTX* ctx) {
    if (ctx && ctx->library) {
        FreeLibrary(ctx->library);
        ctx->library = nullptr;
    }
}
