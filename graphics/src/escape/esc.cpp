// The escape dispatcher, GDI's standard escapes and the driver escapes
// (driver functions, page colour mode, duplex and pages per sheet, the data
// blob), and the overrides they leave in the restore record, written into
// the job's devmode at its set-up and taken back at its end.
#include "graphics/escape/esc.h"

#include <cstring>
#include <initializer_list>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/items/funcid.h"
#include "graphics/job/job.h"
#include "vast/bytes.h"

namespace {

constexpr WORD kCopyLimitTable = 4;
constexpr WORD kNoEscapes = 1333; // the devmode turns the copy count escape off
// The four-byte length field plus 65532 bytes of data make 65536, so a full request measures at
// most 64 KiB.
constexpr DWORD kBlobLimit = 65532;

// The overrides of the restore record and the items they replace.
constexpr WORD kOverrideItems[RESTORE_OVERRIDES] = {295, 264, 294, 321, 296, FUNCID_DUPLEX};
// The first six entries repeat kOverrideItems in the same order. Item 270 is added because
// esc_ApplyOverrides also writes that one, outside the override table, so it has to be saved as
// well.
constexpr WORD kSavedItems[RESTORE_SAVED] = {295, 264, 294, 321, 296, FUNCID_DUPLEX, 270};
// Positions in the overrides array. They must stay in step with kOverrideItems: kDuplex is 5
// because FUNCID_DUPLEX is the sixth entry there.
constexpr int kPagesPerSheet = 0, kNupOrder = 1, kLayoutOrientation = 2, kPosterBooklet = 3,
              kPosterTiles = 4, kDuplex = 5;
constexpr WORD kColorModeItem = 270;

LONG Enabled(const PDEV* p) {
    return p->restore.escapesEnabled != 0;
}

// Serves both QuerySupport and the default branch of ddi_Escape, so a code added here is reported
// as supported and passed to esc_Private in one step. A code left out gets 0 from both.
bool IsPrivate(ULONG code) {
    switch (code) {
    case DRVESC_GETOVERLAYINFO: case DRVESC_GETDEVMODE: case DRVESC_WATERMARK:
    case DRVESC_SETTILEORIGIN: case DRVESC_SETDEVMODE: case DRVESC_GETANNOTATION:
    case DRVESC_SETANNOTATION: case DRVESC_ANNOTATION: case DRVESC_ISFAXJOB:
    case DRVESC_GETPAGENUMBER: case DRVESC_SETDEVDATA: case DRVESC_SETPAGEPARAMS:
    case DRVESC_SETUIFLAG: case DRVESC_LOCKSETTINGS: case DRVESC_SETDOCNAME:
    case DRVESC_SETFAXLIST: case DRVESC_SETJOBTEXTTABLE: case DRVESC_GETRESTOREINFO:
    case DRVESC_SETRESTOREINFO: case DRVESC_GETJOBSTATE: case DRVESC_SETJOBOPTION:
    case DRVESC_SETOLQJOBINFO: case DRVESC_SETOLQSETTINGS: case DRVESC_GETOLQDATA:
    case DRVESC_SETOLQMARKS: case DRVESC_SETOLQSTATE: case DRVESC_SETOLQDATA:
    case DRVESC_SETREGION:
        return true;
    default:
        return false;
    }
}

// QUERYESCSUPPORT reads the PDEV only when it is a real one.
LONG QuerySupport(PDEV* p, ULONG inSize, const void* in) {
    if (!in || inSize < 2) {
        return -1;
    }
    const WORD code = vast::load_le16(in);
    // ddi_Escape answers support queries before its own PDEV check, so validity is settled here,
    // and the cases below test it before they read an item or the enabled flag.
    const bool valid = ddi_IsValidPDEV(p) != FALSE;
    switch (code) {
    case ESC_SETCOPYCOUNT:
        return valid && ddi_GetItemValue(p, kNoEscapes) == 0 ? 999 : 0;
    case ESC_GETTECHNOLOGY:
        // The answer is the code of the driver functions escape rather than a plain 1.
        return ESC_DRIVERFUNCTIONS;
    case ESC_DRIVERFUNCTIONS:
        return 1;
    // These four are reported only while the enabled flag is set, so ESC_FN_ENABLE has to come
    // before the query.
    case ESC_PASSEDIMAGE:
    case ESC_PAGECOLORMODE:
    case ESC_DUPLEXLAYOUT:
    case ESC_DATABLOB:
        return valid && Enabled(p) ? 1 : 0;
    default:
        return IsPrivate(code) ? 1 : 0;
    }
}

// The input must be present although its contents are not read. Only an unusable output buffer
// sets the last error; a missing input just returns 0.
LONG GetTechnology(ULONG outSize, void* out, const void* in) {
    if (!in) {
        return 0;
    }
    if (!out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Copies three letters and the terminating zero, which is why the buffer must hold four bytes.
    std::memcpy(out, "RDQ", 4);
    return 1;
}

// The 8-byte request of escapes 4209 and 4212: ESC_ERR_* or 0.
LONG ReadRequest(ULONG inSize, const void* in, WORD* command, WORD* value) {
    if (!in) {
        return ESC_ERR_ARGUMENT;
    }
    // The size field must be exactly 8, while the buffer may be longer: 12 bytes that begin with
    // the value 8 pass, 8 bytes that begin with the value 12 do not.
    if (inSize < ESC_REQUEST_SIZE || vast::load_le32(in) != ESC_REQUEST_SIZE) {
        return ESC_ERR_SIZE;
    }
    *command = vast::load_le16(static_cast<const BYTE*>(in) + 4);
    *value = vast::load_le16(static_cast<const BYTE*>(in) + 6);
    return 0;
}

// Needs both the enabled flag and a row for the function on this device. The callers turn a false
// result into ESC_NOT_HANDLED, before they look at their input.
bool Available(PDEV* p, WORD function) {
    DRVFUNCINFO row;
    return Enabled(p) && esc_FunctionInfo(p, function, &row) == 0;
}

} // namespace

ULONG ddi_Escape(SURFOBJ* surface, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
    if (!surface) {
        return static_cast<ULONG>(-1);
    }
    PDEV* p = ddi_PdevOf(surface);
    // Must stay ahead of the validity check below, since support can be asked about without a
    // valid PDEV.
    if (escape == ESC_QUERYESCSUPPORT) {
        return static_cast<ULONG>(QuerySupport(p, inSize, in));
    }
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG result = 0;
    switch (escape) {
    case ESC_SETCOPYCOUNT: result = esc_SetCopyCount(p, inSize, in, outSize, out); break;
    case ESC_GETTECHNOLOGY: result = GetTechnology(outSize, out, in); break;
    case ESC_DRIVERFUNCTIONS: result = esc_DriverFunctions(p, inSize, in, outSize, out); break;
    case ESC_PASSEDIMAGE: result = esc_PassedImage(p, inSize, in); break;
    case ESC_PAGECOLORMODE: result = esc_PageColorMode(p, inSize, in); break;
    case ESC_DUPLEXLAYOUT: result = esc_DuplexLayout(p, inSize, in, outSize, out); break;
    case ESC_DATABLOB: result = esc_DataBlob(p, inSize, in); break;
    // A code that is neither listed above nor private gives 0, the same answer QuerySupport gives
    // for it.
    default: result = IsPrivate(escape) ? esc_Private(p, escape, inSize, in, outSize, out) : 0; break;
    }
    return static_cast<ULONG>(result);
}

LONG esc_SetCopyCount(PDEV* p, ULONG inSize, const void* in, ULONG outSize, void* out) {
    if (!in || inSize < 4 || ddi_GetItemValue(p, kNoEscapes) != 0) {
        return -1;
    }
    const DWORD request = vast::load_le32(in);
    // With a limit of 99, a request for 150 gives 99 and one for 5 gives 5. If the limit reads as
    // 0, the request is ignored and the current count stays.
    const DWORD limit = ddd_GetNumber(p->dddMain, kCopyLimitTable, 2, 0);
    // Compared unsigned: a negative request reads as the limit.
    DWORD count = limit ? (request < limit ? request : limit) : p->copies;
    // Raises a request for zero copies, or a current count of zero, to one.
    if (count < 1) {
        count = 1;
    }
    // The output buffer is optional. It receives the count really used, and is filled before the
    // devmode item is written, so it holds the count even when the result is -1.
    if (out && outSize >= 4) {
        vast::store_le32(out, count);
    }
    p->copies = count;
    return ddi_SetItemWord(p, FUNCID_COPIES, static_cast<WORD>(count)) == 0 ? 1 : -1;
}

// Does not test the enabled flag, because this is the escape that sets it. The 8-byte request is
// needed for each command, including those that ignore the argument.
LONG esc_DriverFunctions(PDEV* p, ULONG inSize, const void* in, ULONG outSize, void* out) {
    WORD command = 0, argument = 0;
    if (const LONG bad = ReadRequest(inSize, in, &command, &argument)) {
        return bad;
    }
    switch (command) {
    case ESC_FN_ENABLE:
        p->restore.escapesEnabled = 1;
        return 1;
    case ESC_FN_DISABLE:
        p->restore.escapesEnabled = 0;
        return 1;
    case ESC_FN_QUERY: {
        if (!out) {
            return ESC_ERR_ARGUMENT;
        }
        // The answer is 18 bytes; a smaller buffer is never written.
        if (outSize < ESC_FUNCINFO_SIZE ||
            (vast::load_le32(out) != ESC_FUNCINFO_SIZE && outSize != ESC_FUNCINFO_SIZE)) {
            return ESC_ERR_SIZE;
        }
        DRVFUNCINFO row;
        // A function without a row gives ESC_ERR_COMMAND, whereas an unknown command gives
        // ESC_ERR_FUNCTION.
        if (esc_FunctionInfo(p, argument, &row) != 0) {
            return ESC_ERR_COMMAND;
        }
        // Bytes 0 to 3 are the caller's size field and stay as they were. The row fills bytes 4 to
        // 17: 2 + 4 + 4 + 4 = 14 bytes, which with the size field make 18.
        BYTE* o = static_cast<BYTE*>(out);
        vast::store_le16(o + 4, row.escape);
        vast::store_le32(o + 6, row.flags);
        vast::store_le32(o + 10, row.param2);
        vast::store_le32(o + 14, row.param3);
        return 1;
    }
    case ESC_FN_IDENTIFIER:
        if (!out || outSize < 4) {
            return ESC_ERR_ARGUMENT;
        }
        vast::store_le32(out, ESC_IDENTIFIER);
        return 1;
    default:
        return ESC_ERR_FUNCTION;
    }
}

// The input is a bare two-byte command, not the 8-byte request of the other driver escapes.
// Nothing is written to the devmode here; the record is read later by esc_ApplyOverrides and
// esc_GetPageColorDecision.
LONG esc_PageColorMode(PDEV* p, ULONG inSize, const void* in) {
    if (!Available(p, 4355)) {
        return ESC_NOT_HANDLED;
    }
    if (!in || inSize < 2) {
        return ESC_ERR_ARGUMENT;
    }
    RESTOREREC& r = p->restore;
    const WORD command = vast::load_le16(in);
    switch (command) {
    case ESC_COLORMODE_ON:
    case ESC_COLORMODE_OFF:
        // Only between documents: a document's pages are decided by the
        // mode it was set up with.
        if (p->docState & DOC_OPEN) {
            return ESC_ERR_STATE;
        }
        // Switching on starts with value 0, the same as ESC_COLORMODE_AUTO, until another command
        // picks mono or colour.
        r.colorModeOn = command == ESC_COLORMODE_ON;
        r.colorModeValue = command == ESC_COLORMODE_ON ? 0 : RESTORE_NONE;
        return 1;
    case ESC_COLORMODE_MONO:
    case ESC_COLORMODE_COLOR:
    case ESC_COLORMODE_AUTO:
        // These three need ESC_COLORMODE_ON first but, unlike it, are accepted while a document is
        // open, so the value can change between pages.
        if (!r.colorModeOn) {
            return ESC_ERR_STATE;
        }
        r.colorModeValue = command == ESC_COLORMODE_MONO ? 1 : command == ESC_COLORMODE_COLOR ? 2 : 0;
        return 1;
    default:
        return ESC_ERR_COMMAND;
    }
}

// The set commands only fill the override record, and esc_ApplyOverrides carries it into the
// devmode. The queries read the current items, so a value just set does not show in them until it
// has been applied.
LONG esc_DuplexLayout(PDEV* p, ULONG inSize, const void* in, ULONG outSize, void* out) {
    if (!Available(p, 4356)) {
        return ESC_NOT_HANDLED;
    }
    WORD command = 0, value = 0;
    if (const LONG bad = ReadRequest(inSize, in, &command, &value)) {
        return bad;
    }
    WORD* o = p->restore.overrides;
    switch (command) {
    case ESC_QUERY_DUPLEX: {
        if (!out || outSize < 2) {
            return ESC_ERR_SIZE;
        }
        const DWORD duplex = ddi_GetItemValue(p, FUNCID_DUPLEX);
        if (duplex < 1 || duplex > 3) {
            return -1;
        }
        // Item values 1 to 3 map onto consecutive codes starting at ESC_DUPLEX_SIMPLEX: 1 gives
        // that code itself, 3 gives the code two above it.
        vast::store_le16(out, static_cast<WORD>(ESC_DUPLEX_SIMPLEX + duplex - 1));
        return 1;
    }
    case ESC_SET_DUPLEX:
        if (value == ESC_DUPLEX_SIMPLEX) {
            o[kDuplex] = 1;
        } else if (value == ESC_DUPLEX_LONG || value == ESC_DUPLEX_SHORT) {
            // Two-sided modes are accepted only when the devmode's fields include DM_DUPLEX.
            // Simplex and the default need no such test.
            if (!(ddi_GetItemValue(p, FUNCID_FIELDS) & DM_DUPLEX)) {
                return ESC_ERR_STATE;
            }
            o[kDuplex] = value == ESC_DUPLEX_LONG ? 2 : 3;
        } else if (value == ESC_DUPLEX_DEFAULT) {
            // RESTORE_NONE withdraws the override, so esc_ApplyOverrides leaves the job's own
            // duplex setting alone.
            o[kDuplex] = RESTORE_NONE;
        } else {
            return ESC_ERR_RANGE;
        }
        return 1;
    case ESC_QUERY_NUP: {
        if (!out || outSize < 2) {
            return ESC_ERR_SIZE;
        }
        WORD answer = 0;
        // When item 321 is not zero the answer stays 0 and the page count is not looked at.
        if (ddi_GetItemValue(p, 321) == 0) {
            const DWORD n = ddi_GetItemValue(p, 295);
            if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16 && n != 32) {
                return -1;
            }
            answer = static_cast<WORD>(n);
        }
        vast::store_le16(out, answer);
        return 1;
    }
    case ESC_SET_NUP: {
        static constexpr WORD kCounts[] = {1, 2, 4, 8, 16, 32};
        // Runs parallel to kCounts, so both must change together: 1 page takes order 0, 2 pages
        // take 1, and 4 or more take 3.
        static constexpr WORD kOrders[] = {0, 1, 3, 3, 3, 3};
        // Zero withdraws the five layout overrides and leaves the duplex override in place.
        if (value == 0) {
            for (int i : {kPagesPerSheet, kNupOrder, kLayoutOrientation, kPosterBooklet, kPosterTiles}) {
                o[i] = RESTORE_NONE;
            }
            return 1;
        }
        for (size_t i = 0; i < sizeof kCounts / sizeof kCounts[0]; ++i) {
            if (kCounts[i] == value) {
                o[kPagesPerSheet] = value;
                o[kNupOrder] = kOrders[i];
                o[kLayoutOrientation] = 1;
                o[kPosterTiles] = 0;
                return 1;
            }
        }
        return ESC_ERR_RANGE;
    }
    default:
        return ESC_ERR_COMMAND;
    }
}

LONG esc_DataBlob(PDEV* p, ULONG inSize, const void* in) {
    if (!in || inSize < 4) {
        return -1;
    }
    const DWORD length = vast::load_le32(in);
    // The length must fit behind its own four bytes: 104 bytes of input can carry 100 of data, not
    // 101. A refusal here leaves the stored blob as it was.
    if (length > kBlobLimit || !vast::in_bounds(inSize, 4, length)) {
        return ESC_ERR_SIZE;
    }
    ESCDATA* d = esc_Data(p);
    if (!d) {
        return -1;
    }
    const BYTE* bytes = static_cast<const BYTE*>(in) + 4;
    // A blob of the same length is overwritten in place, which keeps the buffer's address and
    // needs no allocation.
    if (d->olqData && d->olqDataSize == length && length >= 4) {
        std::memcpy(d->olqData, bytes, length);
        return 1;
    }
    if (d->olqData) {
        GlobalFree(d->olqData);
    }
    // Cleared before the exits below, so that a short length or a failed allocation leaves no blob
    // instead of a pointer to freed memory.
    d->olqData = nullptr;
    d->olqDataSize = 0;
    // An empty blob is the way to remove the stored one, and counts as success.
    if (length == 0) {
        return 1;
    }
    // A blob of one to three bytes cannot be secure-marking data.
    if (length < 4) {
        return -1;
    }
    d->olqData = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length));
    if (!d->olqData) {
        return -1;
    }
    std::memcpy(d->olqData, bytes, length);
    // Set only once the buffer exists and is filled, so the size always matches the pointer.
    d->olqDataSize = length;
    return 1;
}

// --- Overrides

int esc_ApplyOverrides(PDEV* p) {
    RESTOREREC& r = p->restore;
    int result = 0;
    // Values still saved from an earlier call go back first. Otherwise the loop below would save
    // the earlier overrides as if they were the job's own settings.
    if (r.saved) {
        result = esc_RestoreItems(p);
    }
    for (int i = 0; i < RESTORE_SAVED; ++i) {
        r.savedValues[i] = ddi_GetItemWord(p, kSavedItems[i]);
    }
    // Set before the first override is written, so that esc_RestoreItems can undo a run in which
    // some writes failed. A failure is remembered in the result but does not stop the remaining
    // writes.
    r.saved = 1;
    for (int i = 0; i < RESTORE_OVERRIDES; ++i) {
        if (r.overrides[i] != RESTORE_NONE && ddi_SetItemWord(p, kOverrideItems[i], r.overrides[i]) != 0) {
            result = -1;
        }
    }
    // The item gets 0 whichever mode was chosen; the choice itself stays in colorModeValue, where
    // esc_GetPageColorDecision finds it.
    if (r.colorModeOn && ddi_SetItemWord(p, kColorModeItem, 0) != 0) {
        result = -1;
    }
    return result;
}

// Puts back all the saved items, whether or not they were overridden. Without saved values it does
// nothing and returns 0, so a second call is harmless.
int esc_RestoreItems(PDEV* p) {
    RESTOREREC& r = p->restore;
    if (!r.saved) {
        return 0;
    }
    int result = 0;
    for (int i = 0; i < RESTORE_SAVED; ++i) {
        if (ddi_SetItemWord(p, kSavedItems[i], r.savedValues[i]) != 0) {
            result = -1;
        }
    }
    // Cleared even if a write failed, so the saved values are used once and the next
    // esc_ApplyOverrides takes a fresh set.
    r.saved = 0;
    return result;
}

// Gives a decision only between esc_ApplyOverrides and esc_RestoreItems, with the colour mode
// switched on. On FALSE the caller's variable is left untouched.
BOOL esc_GetPageColorDecision(const PDEV* p, DWORD* decision) {
    const RESTOREREC& r = p->restore;
    if (!r.saved || !r.colorModeOn || r.colorModeValue > PAGECOLOR_FIXED) {
        return FALSE;
    }
    *decision = r.colorModeValue;
    return TRUE;
}
