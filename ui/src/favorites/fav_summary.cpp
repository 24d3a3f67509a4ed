// The settings summary of a favourite: a tree of its settings under
// headings, each line marked "*" when the value differs from the driver
// data's default, and every heading above a marked line expanded.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/services/b64.h"
#include "common/services/os.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "ui/devmode/dm_paper.h"
#include "ui/devmode/opt_list.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/paper_dialogs.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "fav_dialogs.h"

namespace {

// A row: a heading (string, no setting), a setting heading (a setting with
// children) or a setting line (a setting alone). A table ends with kEnd.
struct SumRow {
    LONG stringId;
    WORD funcId;
    const SumRow* children;
};
constexpr LONG kEnd = -3;

constexpr LONG kColourHeading = 5317, kStampHeading = 5121, kMarginHeading = 5133,
               kDeviceHeading = 9400, kFontLabel = 5131, kPinLabel = 9410;
constexpr WORD kFuncStampName = 297, kFuncBitmapStamp = 1857, kFuncTextOnly = 1288,
               kFuncMarginsOn = 387, kFuncPaper = 8;
constexpr UINT kStringMm = 460, kStringInch = 461, kStringPercentSuffix = 320;

constexpr WORD kFuncEncodedBoxPassword = 1858, kFuncEncodedPassword = 5159;
constexpr DWORD kCapEncodedSecrets = 0x40000000;
constexpr WORD kFuncIcmIntent = 23;
constexpr WORD kFuncJobType = 334, kFuncLayout = 321, kFuncOutputPaper = 262;
constexpr WORD kFuncNoted = 1832, kFuncHeld = 1833;
constexpr UINT kStringNone = 79, kStringPrinterDefault = 80;
constexpr WORD kFuncColour = 301, kFuncScale = 11, kFuncScaleSet = 1324, kFuncNameOnly = 1854,
               kFuncPageList = 1834;

#define ROW(id) {0, id, nullptr}
#define END {kEnd, 0, nullptr}

// Colour: the settings a model of each colour class offers; each ends
// with the colour temperature, the gamma and the two profiles, which the
// print path reads as colour settings (a model without them shows no line).
#define COLOUR_TUNING ROW(287), ROW(288), ROW(kFuncNoted), ROW(kFuncHeld)
const SumRow kColourLines1[] = {ROW(270), ROW(345), COLOUR_TUNING, END};
const SumRow kColourLines2[] = {ROW(270), ROW(345), ROW(322), ROW(323), ROW(23),
                                ROW(kFuncColour), COLOUR_TUNING, END};
const SumRow kColourLines3[] = {ROW(270), ROW(345), ROW(322), ROW(323), ROW(23),
                                ROW(kFuncColour), ROW(324), ROW(325), ROW(326), COLOUR_TUNING,
                                END};
#undef COLOUR_TUNING
const SumRow kColourClass1[] = {{5319, 0, kColourLines1}, END};
const SumRow kColourClass2[] = {{5319, 0, kColourLines2}, END};
const SumRow kColourClass3[] = {{5319, 0, kColourLines3}, END};
const SumRow* const kColourByClass[3] = {kColourClass1, kColourClass2, kColourClass3};

// Paper and layout.
const SumRow kSourceRows[] = {ROW(13), ROW(265), END};
const SumRow kTypeRows[] = {ROW(24), END};
// The page layout's details by its value: a poster's size, a booklet's kind.
const SumRow kPosterRows[] = {ROW(296), END};
const SumRow kBookletRows[] = {ROW(446), END};
const SumRow* const kLayoutByValue[2] = {kPosterRows, kBookletRows};
const SumRow kLayoutRows[] = {ROW(8),    ROW(262),  ROW(7),    ROW(kFuncScale), ROW(1281),
                              ROW(263),  ROW(268),  ROW(269),  ROW(1863),       ROW(1864),
                              ROW(295),
                              {0, kFuncLayout, kPosterRows},    ROW(264),        ROW(437),
                              ROW(387),  ROW(1824), ROW(kFuncPageList), END};
const SumRow kPaperRows[] = {{5123, 0, kSourceRows}, {5124, 0, kTypeRows},
                             {5125, 0, kLayoutRows}, END};
const SumRow kBindingRows[] = {ROW(16), ROW(267), END};
const SumRow kFinishRows[] = {{5126, 0, kBindingRows}, END};
const SumRow kBinRows[] = {ROW(12), ROW(18), ROW(332), END};
// Waking the printer before the job is part of how the job goes out.
const SumRow kOutputRows[] = {{5130, 0, kBinRows}, ROW(330), END};
const SumRow kPaperHeadings[] = {{5117, 0, kPaperRows}, {5118, 0, kFinishRows},
                                 {5119, 0, kOutputRows}, END};

// Quality.
const SumRow kQualityRows[] = {ROW(14), ROW(17), ROW(25), {0, 36891, nullptr},
                               {0, 36880, nullptr}, END};

// Stamp and annotations.
const SumRow kStampFont[] = {{kFontLabel, 305, nullptr}, ROW(306), ROW(307), ROW(308), END};
const SumRow kStampRows[] = {ROW(297),  ROW(299), ROW(300), ROW(1287), ROW(302),
                             ROW(303),  ROW(1288), ROW(311), {5132, 0, kStampFont}, END};
const SumRow kBitmapStampRows[] = {ROW(297), ROW(1857), ROW(300), ROW(1287), ROW(302), ROW(311),
                                   END};
const SumRow kAnnotationRows[] = {ROW(1296), ROW(1297), ROW(1298), ROW(1299), ROW(1300),
                                  ROW(1301), ROW(351),  ROW(352),  ROW(353),  ROW(354),
                                  ROW(355),  ROW(356),  {kFontLabel, 358, nullptr},
                                  ROW(359),  ROW(360),  ROW(361),  ROW(373),  END};
const SumRow kStampHeadings[] = {{kStampHeading, 0, kStampRows},
                                 ROW(1286),
                                 ROW(336),
                                 ROW(339),
                                 ROW(1829),
                                 {5122, 0, kAnnotationRows},
                                 END};

// Job.
// The job type's details by its value: a locked job (user id, password,
// document name), a stored job (user id, document name), a timed job
// (hours, minutes, document name), a box job (box, its password, document
// name).
const SumRow kLockedJob[] = {ROW(5129), ROW(5130), ROW(1831), END};
const SumRow kStoredJob[] = {ROW(5129), ROW(1831), END};
const SumRow kTimedJob[] = {ROW(451), ROW(452), ROW(1831), END};
const SumRow kBoxJob[] = {{kPinLabel, 435, nullptr}, ROW(436), ROW(1831), END};
// By job type: 1 secure, 2 stored, 3 a document box, 4 a delayed print (the
// details dialogs and the job header read them so).
const SumRow* const kJobByType[4] = {kLockedJob, kStoredJob, kBoxJob, kTimedJob};
const SumRow kJobRows[] = {{0, kFuncJobType, kLockedJob}, ROW(kFuncNameOnly), END};
const SumRow kJobHeadings[] = {{5177, 0, kJobRows}, END};
// The fax job's settings: the number of destinations and whether one job
// serves them all.
const SumRow kFaxRows[] = {ROW(380), ROW(379), END};

const SumRow kRoot[] = {{kColourHeading, 0, kColourClass1},
                        {5104, 0, kPaperHeadings},
                        {5318, 0, kQualityRows},
                        {0, 36894, kStampHeadings},
                        {5120, 0, kJobHeadings},
                        {kMarginHeading, 0, nullptr},
                        {kDeviceHeading, 0, kFaxRows},
                        END};
#undef ROW
#undef END

// The child table of a row: the colour class picks the colour table.
// The job type's and the page layout's tables follow their values.
const SumRow* ChildrenOf(DDDSET* set, const SumRow& row, LONG value) {
    if (row.stringId == kColourHeading) {
        const int cls = ui_GetColorClass(set);
        return cls >= 1 && cls <= 3 ? kColourByClass[cls - 1] : nullptr;
    }
    if (row.funcId == kFuncJobType) {
        return value >= 1 && value <= 4 ? kJobByType[value - 1] : nullptr;
    }
    if (row.funcId == kFuncLayout) {
        return value >= 1 && value <= 2 ? kLayoutByValue[value - 1] : nullptr;
    }
    return row.children;
}

// The stamp's table: a picture stamp's settings when it names a picture.
const SumRow* StampTable(bool bitmap) {
    return bitmap ? kBitmapStampRows : kStampRows;
}

// Lengths shown in the locale's unit.
bool IsLength(WORD id) {
    return id == 268 || id == 269 || id == 324 || id == 460 || id == 461;
}

struct Filler {
    PAGECTX* context;
    HWND tree;
    DDDSET* set;
    HANDLE printer;
    BYTE* devmode; // the favourite's
    BYTE* devData;
    BYTE* defaults; // the driver data's defaults
    BYTE* defaultsData;
    WORD slot;
    WORD unit; // 0 millimetres, 1 inches
    HMODULE module;
};

std::u16string Load(UINT id) {
    return ui_LoadWholeString(ui_GetResourceModule(), id);
}

HTREEITEM Insert(HWND tree, HTREEITEM parent, const std::u16string& text) {
    TVINSERTSTRUCTW in = {};
    in.hParent = parent;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT;
    in.item.pszText = const_cast<LPWSTR>(text.c_str());
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

bool Number(const Filler& f, WORD id, LONG* value, WORD* type = nullptr) {
    WORD t = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    if (item_GetValue(id, f.devmode, f.devData, &t, &size, &v) != ITEM_OK ||
        t == ITEMTYPE_STRING || t == ITEMTYPE_REC92) {
        return false;
    }
    *value = t == ITEMTYPE_INT16 ? LONG(int16_t(v)) : t == ITEMTYPE_UINT16 ? LONG(v & 0xFFFF)
             : t == ITEMTYPE_BYTE                     ? LONG(v & 0xFF)
                                                      : LONG(int32_t(v));
    if (type) {
        *type = t;
    }
    return true;
}

bool Text(const Filler& f, WORD id, std::u16string* text) {
    return fav_ReadItemText(id, f.devmode, f.devData, text);
}

// Whether the setting differs from the driver data's default (the
// defaults-filled devmode).
bool Differs(const Filler& f, WORD id) {
    Filler d = f;
    d.devmode = f.defaults;
    d.devData = f.defaultsData;
    std::u16string mine, theirs;
    if (Text(f, id, &mine)) {
        return Text(d, id, &theirs) && mine != theirs;
    }
    LONG a = 0, b = 0;
    return Number(f, id, &a) && Number(d, id, &b) && a != b;
}

// The setting's display name: a line's up to its first line feed, a
// heading's lines joined. Empty when hidden ("!") or unknown.
std::u16string NameOf(const Filler& f, WORD id, bool heading) {
    BYTE type = 0;
    WORD count = 0, status = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    std::u16string out;
    if (ddd_GetItemInfo(f.set, id, &type, &count, &name, &record, &status) && name &&
        name[0] != u'!') {
        for (LPCWSTR p = name; *p; ++p) {
            if (*p == u'\n') {
                if (!heading) {
                    break;
                }
                continue;
            }
            if (*p != u'\r') {
                out += *p;
            }
        }
    }
    ddd_ReleaseRecord(record);
    return out;
}

// Whether the driver data knows the setting at all (hidden ones too).
bool Known(const Filler& f, WORD id) {
    BYTE type = 0;
    WORD count = 0, status = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    const bool known = ddd_GetItemInfo(f.set, id, &type, &count, &name, &record, &status) && name;
    ddd_ReleaseRecord(record);
    return known;
}

std::u16string LengthText(const Filler& f, WORD id, LONG tenthMm) {
    int decimals = 0;
    LONG shown = f.unit == 1 ? units_ToInchForItem(id, tenthMm) : tenthMm;
    if (!units_GetDecimals(id, f.unit, &decimals) || decimals < 1) {
        decimals = f.unit == 1 ? 2 : 1;
    }
    LPWSTR text = ui_FormatFixed(DWORD(shown), decimals, TRUE, UI_FIXED_MAKE);
    std::u16string out = text ? text : u"";
    GlobalFree(text);
    return out + u" " + Load(f.unit == 1 ? kStringInch : kStringMm);
}

// The length of a secret (box number, box password, password), which is
// shown masked. A model that stores secrets encoded keeps the Base64 form of
// the typed password's ANSI bytes in its own setting: the typed length is
// what it decodes to.
size_t SecretLength(const Filler& f, WORD id) {
    std::u16string text;
    const WORD encoded = id == 436 ? kFuncEncodedBoxPassword
                         : id == 5130 ? kFuncEncodedPassword
                                      : 0;
    if (encoded && ddd_HasCapability(f.set, kCapEncodedSecrets)) {
        if (!Text(f, encoded, &text) || text.empty()) {
            return 0;
        }
        const std::string ansi(text.begin(), text.end());
        std::vector<BYTE> out(size_t(std::max(1, b64_DecodedSize(int(ansi.size())))));
        int written = 0;
        return b64_Decode(ansi.c_str(), int(ansi.size()), out.data(), &written,
                          int(out.size())) == B64_OK
                   ? size_t(written)
                   : 0;
    }
    if (Text(f, id, &text)) {
        return text.size();
    }
    LONG value = 0;
    if (Number(f, id, &value)) {
        WCHAR digits[24];
        wsprintfW(digits, u"%ld", long(value));
        return size_t(lstrlenW(digits));
    }
    return 0;
}

// The value's text by the setting's kind.
std::u16string ValueText(const Filler& f, WORD id) {
    std::u16string text;
    if (id == 435 || id == 436 || id == 5130) {
        return std::u16string(SecretLength(f, id), u'*');
    }
    if (Text(f, id, &text)) {
        return text;
    }
    LONG value = 0;
    WORD type = 0;
    if (!Number(f, id, &value, &type)) {
        return u"";
    }
    if (id != 306 && id != 359 && id != 385) {
        WORD status = 0;
        // The paper lists name a user size or a user-defined paper by the
        // favourite's own size and name, in the locale's unit.
        const OPTCONTEXT paperContext = {f.printer, f.devmode, f.devData,
                                         f.unit == 1 ? DWORD(PAPER_UNIT_INCH) : 0};
        const bool paper = id == kFuncPaper || id == kFuncOutputPaper;
        if (OPTLIST* list = opt_CreateFor(f.set, id, f.module, paper ? &paperContext : nullptr,
                                          &status)) {
            std::u16string name;
            for (LONG i = 0, n = opt_GetCount(list); i < n; ++i) {
                const OPTENTRY* e = opt_GetItem(list, i);
                if (e && LONG(e->value) == value && e->name) {
                    name = e->name;
                    const size_t cr = name.rfind(u'\r');
                    if (cr != name.npos) {
                        name.resize(cr);
                    }
                    break;
                }
            }
            opt_Free(list);
            if (!name.empty()) {
                return name;
            }
        }
    }
    LONG shown = value;
    ui_ConvertItemValue(UI_TO_SHOWN, id, type, value, &shown);
    if (IsLength(id)) {
        return LengthText(f, id, value);
    }
    if (id == 385) {
        LPWSTR t = ui_FormatFixed(DWORD(shown), 1, TRUE, UI_FIXED_MAKE);
        std::u16string out = (t ? t : u"") + Load(kStringPercentSuffix);
        GlobalFree(t);
        return out;
    }
    WCHAR buf[24];
    wsprintfW(buf, u"%ld", long(shown));
    return buf;
}

// The two texts shown by their switches: the switch marks the line and
// names it; "None" or "Printer default" stand for a text not in use.
std::u16string NotedLine(const Filler& f, WORD id, bool* marked) {
    const WORD markBy = id == kFuncNoted ? 1303 : 1305;
    const WORD nameBy = id == kFuncNoted ? 1303 : 1304;
    const std::u16string name = NameOf(f, nameBy, false);
    if (name.empty()) {
        return u"";
    }
    *marked = Differs(f, markBy);
    LONG on = 0;
    std::u16string text;
    if (id == kFuncNoted) {
        text = Number(f, 1303, &on) && on != 0 && Text(f, id, &text) ? text : Load(kStringNone);
    } else if (Number(f, 1305, &on) && on != 0) {
        text = Load(kStringPrinterDefault);
    } else if (!(Number(f, 1304, &on) && on != 0)) {
        text = Load(kStringNone);
    } else {
        Text(f, id, &text);
    }
    return (*marked ? u"*" : u"") + name + u" : " + text;
}

// The line of a setting; empty when left out.
std::u16string LineText(const Filler& f, const SumRow& row, bool* marked) {
    const WORD id = row.funcId;
    LONG value = 0;
    if (id == 303 && Number(f, kFuncTextOnly, &value) && value != 0) {
        return u"";
    }
    const std::u16string name = row.stringId > 0 ? Load(UINT(row.stringId)) : NameOf(f, id, false);
    if (id == kFuncNoted || id == kFuncHeld) {
        return NotedLine(f, id, marked);
    }
    if (name.empty()) {
        return u"";
    }
    if (id == kFuncNameOnly) {
        return name;
    }
    if (id == kFuncPageList) {
        // The twenty page numbers as the page-number list shows them,
        // marked when any of them differs.
        WORD ids[PLIST_COUNT];
        bool differs = false;
        for (WORD i = 0; i < PLIST_COUNT; ++i) {
            ids[i] = WORD(kFuncPageList + i);
            differs = differs || Differs(f, ids[i]);
        }
        LPWSTR numbers = plist_FormatNumbers(f.devmode, f.devData, ids, PLIST_COUNT);
        const std::u16string list = numbers ? numbers : u"";
        GlobalFree(numbers);
        *marked = differs;
        return (differs ? u"*" : u"") + name + u" : " + list;
    }
    WORD osClass = 0;
    if (id == kFuncIcmIntent && os_IsNt5(&osClass) != 1) {
        return u""; // older systems take no colour-matching intent
    }
    if (id == kFuncScale && !(Number(f, kFuncScaleSet, &value) && value != 0)) {
        // A scale never set shows what the driver data gives.
        Filler d = f;
        d.devmode = f.defaults;
        d.devData = f.defaultsData;
        *marked = false;
        return name + u" : " + ValueText(d, id);
    }
    *marked = Differs(f, id);
    return (*marked ? u"*" : u"") + name + u" : " + ValueText(f, id);
}

void Expand(HWND tree, HTREEITEM item) {
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
}

bool HasChildren(HWND tree, HTREEITEM item) {
    return SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)) != 0;
}

// The paper margins: one line per paper of the favourite, its four margins
// below. True when a margin differs from its default.
bool FillMargins(const Filler& f, HTREEITEM parent) {
    LONG orientation = 0;
    Number(f, FUNCID_ORIENTATION, &orientation);
    MARGINREC defaults = {};
    margin_GetDefaultIn(&defaults, WORD(orientation));
    // Read only: showing a favourite never creates its margin key.
    HKEY key = nullptr;
    WCHAR subkey[64], path[USR_KEY_CHARS] = {};
    wsprintfW(subkey, u"%s\\UserSel%02d\\PaperMargin", FAV_SUBKEY, int(f.slot));
    if (usr_GetKeyPath(f.printer, f.set, path, subkey, TRUE) &&
        RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        key = nullptr;
    }
    WORD status = 0;
    OPTLIST* papers = opt_Create(f.set, kFuncPaper, f.module, &status);
    bool any = false;
    static const WORD kSides[4] = {1825, 1827, 1826, 1828}; // left, top, right, bottom
    for (LONG i = 0, n = papers ? opt_GetCount(papers) : 0; i < n; ++i) {
        const OPTENTRY* e = opt_GetItem(papers, i);
        if (!e || !e->name) {
            continue;
        }
        WCHAR code[16];
        wsprintfW(code, u"%u", unsigned(e->value));
        LONG m[4] = {defaults.value[0], defaults.value[1], defaults.value[2], defaults.value[3]};
        if (key) {
            fav_QueryMargin(key, code, WORD(orientation), m);
        }
        const HTREEITEM paper = Insert(f.tree, parent, e->name);
        bool marked = false;
        for (int k : {0, 2, 1, 3}) { // left, right, top, bottom
            Filler d = f;
            d.devmode = f.defaults;
            d.devData = f.defaultsData;
            LONG def = 0;
            const bool differs = Number(d, kSides[k], &def) && def != m[k];
            marked = marked || differs;
            // Appended in order: a text put in front of a temporary string
            // makes GCC 12 warn of an overlapping copy that cannot happen.
            std::u16string line = differs ? u"*" : u"";
            line += NameOf(f, kSides[k], false);
            line += u" : ";
            line += LengthText(f, kSides[k], m[k]);
            Insert(f.tree, paper, line);
        }
        if (marked) {
            Expand(f.tree, paper);
            any = true;
        }
    }
    opt_Free(papers);
    if (key) {
        RegCloseKey(key);
    }
    return any;
}

// The colour line and one child line per colour byte ("R", "G", "B"),
// each marked when its byte differs from the default colour's.
bool ColourLines(const Filler& f, HTREEITEM parent) {
    const std::u16string name = NameOf(f, kFuncColour, false);
    LONG mine = 0, theirs = 0;
    Filler d = f;
    d.devmode = f.defaults;
    d.devData = f.defaultsData;
    if (name.empty() || !Number(f, kFuncColour, &mine)) {
        return false;
    }
    Number(d, kFuncColour, &theirs);
    const bool marked = mine != theirs;
    const HTREEITEM item = Insert(f.tree, parent, (marked ? u"*" : u"") + name);
    if (!item) {
        return false;
    }
    static const char16_t* const kBytes[3] = {u"R", u"G", u"B"};
    for (int k = 0; k < 3; ++k) {
        const LONG a = (mine >> (8 * k)) & 0xFF, b = (theirs >> (8 * k)) & 0xFF;
        WCHAR value[8];
        wsprintfW(value, u"%ld", long(a));
        Insert(f.tree, item, (a != b ? u"*" : u"") + std::u16string(kBytes[k]) + u" : " + value);
    }
    if (marked) {
        Expand(f.tree, item);
    }
    return marked;
}

// Fills the rows of a table under `parent`; true when a line below differs.
bool Walk(const Filler& f, const SumRow* rows, HTREEITEM parent) {
    bool anyMarked = false;
    for (const SumRow* row = rows; row->stringId != kEnd; ++row) {
        std::u16string text;
        bool marked = false;
        if (row->stringId == kColourHeading && ui_GetColorClass(f.set) == 0) {
            continue;
        }
        LONG chooser = 0;
        if (row->funcId == kFuncJobType || row->funcId == kFuncLayout) {
            Number(f, row->funcId, &chooser);
        }
        const SumRow* children = ChildrenOf(f.set, *row, chooser);
        if (row->stringId == kStampHeading) {
            std::u16string stamp, picture;
            if (!Text(f, kFuncStampName, &stamp) || stamp.empty()) {
                continue;
            }
            children = StampTable(Text(f, kFuncBitmapStamp, &picture) && !picture.empty());
        }
        if (row->stringId == kDeviceHeading && ddd_GetDeviceClass(f.set->main) != 4) {
            continue; // the fax settings' heading belongs to device class 4
        }
        if (row->funcId == kFuncColour) {
            anyMarked = ColourLines(f, parent) || anyMarked;
            continue;
        }
        if (row->stringId == kMarginHeading) {
            if (!Differs(f, kFuncMarginsOn)) {
                continue;
            }
            const HTREEITEM item = Insert(f.tree, parent, Load(kMarginHeading));
            if (FillMargins(f, item)) {
                Expand(f.tree, item);
                anyMarked = true;
            }
            continue;
        }
        if (row->funcId && children && !Known(f, row->funcId)) {
            // A grouping setting the model does not have: its rows stand
            // at this level, so no setting of the model goes unshown.
            anyMarked = Walk(f, children, parent) || anyMarked;
            continue;
        }
        // A line whose value picks its details keeps its own line.
        const bool lineWithDetails = row->funcId == kFuncJobType || row->funcId == kFuncLayout;
        if (row->funcId && (!children || lineWithDetails)) {
            text = LineText(f, *row, &marked);
        } else if (row->funcId) {
            text = NameOf(f, row->funcId, true);
        } else {
            text = Load(UINT(row->stringId));
        }
        if (text.empty()) {
            continue;
        }
        const HTREEITEM item = Insert(f.tree, parent, text);
        if (!item) {
            continue;
        }
        if (children) {
            if (Walk(f, children, item)) {
                Expand(f.tree, item);
                marked = true;
            }
            if (!lineWithDetails && !HasChildren(f.tree, item)) {
                SendMessageW(f.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item));
                continue;
            }
        }
        anyMarked = anyMarked || marked;
    }
    return anyMarked;
}

} // namespace

BOOL fav_ShowSummary(PAGECTX* context, HWND manager, DDDSET* set, const BYTE* devmode, WORD slot,
                     LONG treeId) {
    UISTATE* ui = wnd_GetUIState(manager);
    FAVSTATE* state = ui ? ui->favorites : nullptr;
    BYTE* working = nullptr;
    BYTE* devData = nullptr;
    HWND tree = GetDlgItem(manager, int(treeId));
    if (!set || !state || !tree || !wnd_GetSettingPair(manager, &working, &devData)) {
        return FALSE;
    }
    if (!state->referenceDevmode) {
        state->referenceDevmode = static_cast<BYTE*>(GlobalAlloc(GPTR, DRVDEVMODEEX_SIZE));
        if (!state->referenceDevmode) {
            return FALSE;
        }
    }
    if (devmode) {
        std::memcpy(state->referenceDevmode, devmode, DRVDEVMODEEX_SIZE);
    } else if (!fav_ReadSlot(ui->printer, set, slot, working, devData, state->referenceDevmode,
                             nullptr, nullptr, nullptr, state->capacity)) {
        return FALSE;
    }
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    WORD unit = 0;
    uis_GetLocaleUnit(ui, &unit);
    std::vector<BYTE> defaults(DRVDEVMODEEX_SIZE), defaultsData(DEVDATA_SIZE);
    std::u16string device;
    fav_ReadItemText(1, working, devData, &device);
    ddd_FillDefaults(set, defaults.data(), defaultsData.data(), device.c_str());
    const Filler f = {context, tree, set, ui->printer, state->referenceDevmode, devData,
                      defaults.data(), defaultsData.data(), slot, unit, ui_GetResourceModule()};
    Walk(f, kRoot, TVI_ROOT);
    if (LRESULT first = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)) {
        SendMessageW(tree, TVM_ENSUREVISIBLE, 0, first);
    }
    return TRUE;
}
