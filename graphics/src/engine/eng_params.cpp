// The five parameter blocks eng_Setup builds for KR_Initialize: engine
// parameters, output descriptor, edge-sink parameters, colour parameters
// and the debug-file block, from constants, the driver data file and the
// job's devmode items. The colour block switches the engine's tone curves
// on only for a colour balance that moves them, so that every other job's
// block is the same as without a balance.
#include <cstring>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/io/file.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "graphics/engine/eng.h"
#include "graphics/engine/eng_internal.h"
#include "graphics/ddi/pdev.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

// Devmode items the blocks read.
constexpr WORD kInputResX = FUNCID_PRINT_QUALITY; // 20
constexpr WORD kInputResY = 21;
constexpr WORD kDuplex = 16;
constexpr WORD kLayout = 321;
constexpr WORD kImageRes200 = 1302;
constexpr WORD kTrapping = 1325;
constexpr WORD kEdgeEnhance = 1319;
constexpr WORD kDigitalFilter = 1861;
constexpr WORD kToneGain35 = 1318;
constexpr WORD kToneGain70 = 1320;
constexpr WORD kColorMode = 270;
constexpr WORD kEdgeLevel = 471;
constexpr WORD kColorMatching = 390;
constexpr WORD kMemory = 4355;
constexpr WORD kObjectClasses = 1314;
constexpr WORD kObjectBits = 273;
constexpr WORD kFirstKindExtra = 1309;
constexpr WORD kSecondKindExtra = 1306;
constexpr WORD kWhitePointOn = 286;
constexpr WORD kTemperature = 287;
constexpr WORD kGamma = 288;
constexpr WORD kRendering = 293;
constexpr WORD kIcmIntent = 23;
constexpr WORD kRenderOverride = 1355;
constexpr WORD kBalanceOn = 1315;

constexpr DWORD kSinkConstants[21] = {0, 1, 1, 0, 0, 4, 4, 1, 3, 8, 0,
                                      1, 1, 0, 0, 8, 0, 4, 4, 1, 3};
constexpr DWORD kPrinterSink = 0x6200;
constexpr DWORD kEncoder = 0x2001;
constexpr DWORD kDefaultResourceIndex = 64;
constexpr DWORD kTemperatures[3] = {5000, 6500, 9300};
constexpr DWORD kGammas[5] = {10, 14, 18, 22, 26};
// The level items of each quad of a level group.
constexpr WORD kLevelItems[4][3] = {{401, 402, 403}, {398, 399, 400}, {395, 396, 397},
                                    {392, 393, 394}};
constexpr WCHAR kDebugFile[] = u"\\Spool\\Drivers\\w32x86\\3\\QKDBG.tmp";

// The effective value (0 for an item that does not apply or cannot be
// read).
DWORD Effective(PDEV* p, WORD id) {
    const LONG_PTR v = item_GetEffective(&p->devmode, p->devData, id, 0);
    return v == -1 ? 0 : static_cast<DWORD>(v);
}
bool IsSet(PDEV* p, WORD id) {
    return Effective(p, id) != 0;
}
DWORD Raw(PDEV* p, WORD id) {
    return ddi_GetItemValue(p, id);
}

void PutWord(BYTE* block, unsigned word, DWORD value) {
    vast::store_le32(block + word * 4, value);
}

BYTE* Allocate(PDEV* p, DWORD size, BYTE** slot) {
    auto* block = static_cast<BYTE*>(CD_MALLOC(p->stream, size));
    if (block) {
        vast::store_le32(block, size);
        *slot = block;
    }
    return block;
}

DWORD EdgeEnhanceParameter(PDEV* p) {
    const bool mono = Effective(p, kColorMode) == 1;
    switch (Effective(p, kEdgeLevel)) {
    case 0:
        return mono ? 10 : Effective(p, kColorMatching) == 2 ? 2 : 1;
    case 1:
        return mono ? 7 : 4;
    case 2:
        return mono ? 8 : 5;
    default:
        return mono ? 9 : 6;
    }
}

// A stored number of a value list entry, by its size.
bool ValueNumber(const DDDREC* record, WORD n, DWORD* number) {
    BYTE type = 0;
    const void* value = nullptr;
    const DWORD size = ddd_GetValueListEntry(record, n, &type, &value);
    if (!value || type == 6) {
        return false;
    }
    switch (size) {
    case 1:
        *number = *static_cast<const BYTE*>(value);
        return true;
    case 2:
        *number = vast::load_le16(value);
        return true;
    case 4:
        *number = vast::load_le32(value);
        return true;
    default:
        return false;
    }
}

// Whether a colour balance that is on moves a tone curve: the black rows
// (quad 0) always, the colour toners' rows only in colour, since black and
// white prints through the grey curve, which follows the black rows alone.
bool BalancePrints(bool on, bool mono, const BYTE levels[16]) {
    if (!on) {
        return false;
    }
    for (int q = 0; q < (mono ? 1 : 4); ++q) {
        for (int i = 0; i < 3; ++i) {
            if (levels[q * 4 + i] != 0) {
                return true;
            }
        }
    }
    return false;
}

void SetRenderTables(BYTE* block, DWORD a, DWORD b, DWORD c) {
    vast::store_le32(block + KR_CP_RENDER_TABLES, a);
    vast::store_le32(block + KR_CP_RENDER_TABLES + 4, b);
    vast::store_le32(block + KR_CP_RENDER_TABLES + 8, c);
}

} // namespace

LONG eng_ScaleRound(LONG a, LONG b, LONG c) {
    if (c == 0) {
        return 0;
    }
    const long long product = static_cast<long long>(a) * b;
    long long q = product / c;
    if ((product % c) * 10 / c > 4) {
        ++q;
    }
    return static_cast<LONG>(q);
}

void lay_ScaleValue(LONG a, LONG b, LONG c, float* real, WORD* rounded) {
    if (real) {
        *real = c ? static_cast<float>(static_cast<double>(a) * b / c) : 0.0f;
    }
    if (rounded) {
        *rounded = static_cast<WORD>(eng_ScaleRound(a, b, c));
    }
}

int eng_GetAdjustLevel(DWORD value) {
    for (int group = 0; group < 3; ++group) {
        for (int bit = 0; bit < 7; ++bit) {
            if (value == (1u << (group * 8 + bit))) {
                return bit - 3;
            }
        }
    }
    return 0;
}

DWORD eng_FindResourceIndex(PDEV* p, DWORD value) {
    DWORD answer = 0;
    if (p->ddd && p->ddd->main) {
        const WORD records = ddd_GetRecordCount(p->ddd->main, DDDREC_TYPE_RESMAP);
        for (DWORD i = 1; i <= records; ++i) {
            DDDREC* rec = nullptr;
            if (ddd_GetRecordByIndex(DDD_READ_FULL, p->ddd->main, p->ddd->chained,
                                     DDDREC_TYPE_RESMAP, static_cast<WORD>(i), &rec) != DDD_OK) {
                continue;
            }
            const WORD count = ddd_GetValueListCount(rec);
            for (WORD n = 1; count % 2 == 0 && n < count; n += 2) {
                DWORD first = 0, second = 0;
                if (ValueNumber(rec, n, &first) && ValueNumber(rec, n + 1, &second) &&
                    second == value) {
                    answer = first & 0xFFFF;
                    break;
                }
            }
            ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        }
    }
    return answer ? answer : kDefaultResourceIndex;
}

int eng_MakeEngineParameter(PDEV* p, ENGINECTX* ctx) {
    BYTE* b = Allocate(p, KR_ENGINEPARAMETER_SIZE, &ctx->engineParameter);
    if (!b) {
        return -1;
    }
    vast::store_le16(b + KR_EP_OUTPUT_RES_X, 600);
    vast::store_le16(b + KR_EP_OUTPUT_RES_Y, 600);
    vast::store_le16(b + KR_EP_INPUT_RES_X, static_cast<WORD>(Effective(p, kInputResX)));
    vast::store_le16(b + KR_EP_INPUT_RES_Y, static_cast<WORD>(Effective(p, kInputResY)));
    const WORD image = Effective(p, kImageRes200) == 1 ? 200 : 600;
    vast::store_le16(b + KR_EP_IMAGE_RES_X, image);
    vast::store_le16(b + KR_EP_IMAGE_RES_Y, image);
    vast::store_le16(b + KR_EP_MAX_WIDTH, static_cast<WORD>(eng_ScaleRound(3048, 600, 254)));
    vast::store_le16(b + KR_EP_MAX_HEIGHT, static_cast<WORD>(eng_ScaleRound(9000, 600, 254)));
    WORD turn = 1;
    const DWORD duplex = Effective(p, kDuplex);
    if (duplex == 2) {
        turn = Effective(p, kLayout) == 2 ? 3 : 2;
    } else if (duplex == 3) {
        turn = 3;
    }
    vast::store_le16(b + KR_EP_DUPLEX_TURN, turn);
    // A unique name in the temporary folder; the engine makes its own
    // files from it, so the empty file made for the name goes at once.
    WCHAR name[MAX_PATH] = {};
    if (!file_MakeTempNameDefault(name)) {
        return -1;
    }
    file_Delete(name);
    return eng_ToAnsiPath(name, reinterpret_cast<char*>(b + KR_EP_TEMP_PATH)) ? 0 : -1;
}

int eng_MakeOutputDescriptor(PDEV* p, ENGINECTX* ctx) {
    BYTE* b = Allocate(p, KR_OUTPUTDESCRIPTOR_SIZE, &ctx->outputDescriptor);
    if (!b) {
        return -1;
    }
    vast::store_le32(b + KR_OD_PRINTER,
                     static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(p->stream->printer)));
    if (!p->ddd || !p->ddd->main) {
        return -1;
    }
    LPWSTR name = nullptr;
    if (ddd_GetFileName(p->ddd->main, DDD_FILE_ENGINE, &name) != DDD_OK || !name || !name[0]) {
        GlobalFree(name);
        return -1;
    }
    // The spool-output library shares the engine's name with 'I' for '?'.
    for (int i = lstrlenW(name) - 1; i >= 1; --i) {
        if (name[i] == u'?') {
            name[i] = u'I';
            break;
        }
    }
    WCHAR path[MAX_PATH * 2] = {};
    bool ok = mod_GetDirectory(path, sizeof path) &&
              lstrlenW(path) + lstrlenW(name) < static_cast<int>(MAX_PATH * 2);
    if (ok) {
        lstrcatW(path, name);
        ok = eng_ToAnsiPath(path, reinterpret_cast<char*>(b + KR_OD_LIBRARY_PATH));
    }
    GlobalFree(name);
    return ok ? 0 : -1;
}

int eng_MakeEdgeSinkParameter(PDEV* p, ENGINECTX* ctx) {
    BYTE* b = Allocate(p, KR_EDGESINKPARAMETER_SIZE, &ctx->edgeSink);
    if (!b) {
        return -1;
    }
    for (unsigned i = 0; i < 21; ++i) {
        PutWord(b, 1 + i, kSinkConstants[i]);
    }
    PutWord(b, KR_ES_SINK_WORD, kPrinterSink);
    unsigned n = 0;
    auto add = [&](DWORD id, DWORD parameter) {
        PutWord(b, KR_ES_FILTER_WORD + n, id);
        PutWord(b, KR_ES_FILTER_PARAM + n, parameter);
        ++n;
    };
    if (IsSet(p, kTrapping)) {
        add(0x3001, 5);
    }
    if (IsSet(p, kEdgeEnhance)) {
        add(0x3002, EdgeEnhanceParameter(p));
    }
    if (const DWORD filter = Effective(p, kDigitalFilter)) {
        add(0x3004, filter == 1 ? 0x104 : filter == 2 ? 0x205 : 0x306);
    }
    if (IsSet(p, kToneGain35)) {
        add(0x3003, 35);
    } else if (IsSet(p, kToneGain70)) {
        add(0x3003, 70);
    }
    PutWord(b, KR_ES_ENCODER_WORD, kEncoder);
    PutWord(b, KR_ES_ENCODER_WORD + 1, 5);
    PutWord(b, KR_ES_RESOURCE_WORD, eng_FindResourceIndex(p, Effective(p, kMemory)));
    return 0;
}

int eng_MakeColorParameter(PDEV* p, ENGINECTX* ctx) {
    BYTE* b = Allocate(p, KR_COLORPARAMETER_SIZE, &ctx->colorBlock);
    if (!b) {
        return -1;
    }
    // The three flag words of the object kinds. The engine's own colour
    // set-up later clears the bits that no printed colour depends on, so
    // filling them as the settings give them changes no output.
    DWORD flags[3] = {};
    const DWORD bits = Raw(p, kObjectBits);
    const bool firstExtra = Raw(p, kFirstKindExtra) == 1;
    const bool secondExtra = Raw(p, kSecondKindExtra) == 1;
    if (Effective(p, kObjectClasses) == 1) {
        if (bits & 1) {
            flags[0] = firstExtra ? 3 : 1;
        }
        if (bits & 2) {
            flags[1] = secondExtra ? 3 : 1;
        }
        if (bits & 4) {
            flags[2] = 1;
        }
    } else if (bits & 7) {
        flags[0] = flags[1] = flags[2] = 1;
        if (firstExtra) {
            flags[0] |= 3;
        }
        if (secondExtra) {
            flags[1] |= 3;
        }
    }
    if (Effective(p, kWhitePointOn) == 1) {
        const auto w = static_cast<SHORT>(Raw(p, kTemperature));
        const auto v = static_cast<SHORT>(Raw(p, kGamma));
        if (w < 0 || w > 2 || v < 0 || v > 4) {
            return -1;
        }
        for (int k = 0; k < 3; ++k) {
            flags[k] |= 1;
            vast::store_le32(b + KR_CP_WHITE_POINT + k * 8, kTemperatures[w]);
            vast::store_le32(b + KR_CP_WHITE_POINT + k * 8 + 4, kGammas[v]);
        }
    }
    // The colour balance: the levels of each toner's rows (quads K, Y, M,
    // C), the same for the three object kinds.
    BYTE levels[16] = {};
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 3; ++i) {
            levels[q * 4 + i] = static_cast<BYTE>(
                static_cast<signed char>(eng_GetAdjustLevel(Raw(p, kLevelItems[q][i]))));
        }
    }
    const bool mono = Effective(p, kColorMode) == 1;
    const bool balance = BalancePrints(Effective(p, kBalanceOn) == 1, mono, levels);
    // 0x400 and 0x800 tell the engine to leave its tone curves unshaped and
    // unapplied, and the balance reaches the page only through those curves.
    // So a balance that moves a curve leaves both bits clear; without one
    // the words keep them, and such a job's colour block stays as it was.
    for (DWORD& f : flags) {
        f = (f & ~0x3F8u) | (balance ? 0u : 0xC00u);
    }
    vast::store_le16(b + KR_CP_WORD52, 1);
    vast::store_le16(b + KR_CP_COLOR_MODE, mono ? 4 : 3);
    if (mono) {
        SetRenderTables(b, 1, 1, 2);
    } else {
        switch (Effective(p, kRendering)) {
        case 1:
            SetRenderTables(b, 13, 13, 14);
            break;
        case 2:
            switch (Effective(p, kColorMatching)) {
            case 1:
            case 4:
                SetRenderTables(b, 5, 5, 6);
                break;
            case 2:
                SetRenderTables(b, 3, 3, 4);
                break;
            case 6:
                SetRenderTables(b, 7, 7, 8);
                break;
            case 9:
                SetRenderTables(b, 9, 9, 10);
                break;
            default:
                SetRenderTables(b, 1, 1, 2);
                break;
            }
            break;
        case 3: {
            const DWORD intent = Effective(p, kIcmIntent);
            if (intent == 2) {
                SetRenderTables(b, 15, 15, 16);
            } else if (intent == 3) {
                SetRenderTables(b, 17, 17, 18);
            } else {
                SetRenderTables(b, 19, 19, 20);
            }
            break;
        }
        default:
            SetRenderTables(b, 21, 21, 21);
            for (DWORD& f : flags) {
                f |= 0x1000;
            }
            break;
        }
        if (IsSet(p, kRenderOverride)) {
            SetRenderTables(b, 23, 23, 24);
        }
    }
    for (int k = 0; k < 3; ++k) {
        vast::store_le32(b + KR_CP_FLAGS + k * 4, flags[k]);
    }
    // The toner gains' densities scale the engine's curves, which only a
    // balance switches on. The gains already reach the page through the
    // edge sink's tone-gain filter, so with a balance they are left out
    // rather than applied a second time.
    if (!balance && Effective(p, kToneGain70) == 1) {
        std::memset(b + KR_CP_GROUP_BYTES, 128, 12);
    }
    if (!balance && Effective(p, kToneGain35) == 1) {
        for (int k = 0; k < 3; ++k) {
            b[KR_CP_GROUP_BYTES + k * 4] = 77;
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::memcpy(b + KR_CP_LEVELS + k * 16, levels, sizeof levels);
    }
    return 0;
}

int eng_MakeDebugFileName(PDEV* p, ENGINECTX* ctx) {
    BYTE* b = Allocate(p, KR_DEBUGFILENAME_SIZE, &ctx->debugFile);
    if (!b) {
        return -1;
    }
    WCHAR path[MAX_PATH * 2] = {};
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return -1;
    }
    lstrcatW(path, kDebugFile);
    return eng_ToAnsiPath(path, reinterpret_cast<char*>(b + 4)) ? 0 : -1;
}
