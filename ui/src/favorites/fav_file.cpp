// The favourites file: one favourite as a Unicode profile file, carried
// between printers of the same model. Only the settings that differ from the
// first favourite (slot 1) are written; each is named by its version-
// independent file id.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/config/trc.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "ui/devmode/dm_merge.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/sheet_ctx.h"
#include "fav_dialogs.h"

namespace {

constexpr WCHAR kHeader[] = u"Header";
constexpr WCHAR kSelComment[] = u"Sel Comment";
constexpr WCHAR kPaperMargin[] = u"Paper Margin";
constexpr DWORD kFileVersion = 100;
constexpr WORD kFuncModelName = 259;
constexpr WORD kFuncDrvVersion = 258;
constexpr WORD kFuncDdmVersion = 257;
constexpr WORD kFuncStampName = 297;
constexpr WORD kFuncMarginsOn = 387;
constexpr int kVersionChars = 64;
constexpr DWORD kMarginSectionChars = 2048;
constexpr size_t kSectionSlack = 16; // beside the settings: header, comment, margins and a few
constexpr size_t kSectionListChars = size_t(1) << 20; // the longest section list read

struct Sheet {
    HANDLE printer = nullptr;
    BYTE* working = nullptr;
    BYTE* devData = nullptr;
    FAVSTATE* favorites = nullptr;
};

bool SheetOf(HWND manager, Sheet* sheet) {
    UISTATE* ui = wnd_GetUIState(manager);
    if (!ui || !wnd_GetSettingPair(manager, &sheet->working, &sheet->devData) ||
        !sheet->working) {
        return false;
    }
    sheet->printer = ui->printer;
    sheet->favorites = ui->favorites;
    return sheet->printer && sheet->favorites;
}

// ---- Values -----------------------------------------------------------------

} // namespace

bool fav_ReadItemText(WORD funcId, const BYTE* devmode, const BYTE* devData,
                      std::u16string* text) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), &type,
                      &size, &value) != ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return false;
    }
    const auto* p = reinterpret_cast<const BYTE*>(value);
    const ITEMDEF* def = item_FindDef(funcId);
    text->clear();
    if (def && def->kind == ITEMKIND_ANSI) {
        std::string ansi;
        for (DWORD i = 0; i < size && p[i]; ++i) {
            ansi += char(p[i]);
        }
        const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
        text->resize(size_t(n > 0 ? n : 0));
        if (n > 0) {
            MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), text->data(), n);
        }
        return true;
    }
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(p[i] | p[i + 1] << 8);
        if (!c) {
            break;
        }
        *text += c;
    }
    return true;
}

namespace {

bool ReadText(WORD funcId, const BYTE* devmode, const BYTE* devData, std::u16string* text) {
    return fav_ReadItemText(funcId, devmode, devData, text);
}

// A number item at its type's width; false for texts and records.
bool ReadNumber(WORD funcId, const BYTE* devmode, const BYTE* devData, WORD* type,
                ULONG_PTR* value) {
    DWORD size = 0;
    *value = 0;
    return item_GetValue(funcId, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData), type,
                         &size, value) == ITEM_OK &&
           *type != ITEMTYPE_STRING && *type != ITEMTYPE_REC92;
}

std::u16string Decimal(long long n) {
    WCHAR buf[32];
    wsprintfW(buf, u"%I64d", n);
    return buf;
}

// The number as the file writes it: 32-bit types signed, type 2 as signed
// 16-bit, types 3 and 8 unsigned.
std::u16string NumberText(WORD type, ULONG_PTR value) {
    switch (type) {
    case ITEMTYPE_INT16:
        return Decimal(int16_t(value & 0xFFFF));
    case ITEMTYPE_UINT16:
        return Decimal(value & 0xFFFF);
    case ITEMTYPE_BYTE:
        return Decimal(value & 0xFF);
    default:
        return Decimal(int32_t(uint32_t(value)));
    }
}

// Settings the file never carries: the device name, the form name, the
// printer-bound texts and paths, the selected favourite, the paper margin
// values (the "Paper Margin" section carries those) and the box password
// in both its forms (the file is made to be passed on).
bool NeverExported(WORD funcId) {
    switch (funcId) {
    case 1:
    case 6:
    case 260:
    case 261:
    case 374:
    case 436:
    case 439:
    case 442:
    case 1858:
        return true;
    default:
        return funcId >= 1824 && funcId <= 1828;
    }
}

bool IsStampSetting(WORD funcId) {
    return (funcId >= 297 && funcId <= 319) || (funcId >= 1286 && funcId <= 1288);
}

// The devmode and extension rows of the item-group table, in its order (the
// device-data rows are never exported).
constexpr WORD kExportRanges[][2] = {
    {257, 288},   {291, 303},   {304, 336},   {338, 346},   {348, 351},   {352, 377},
    {379, 399},   {400, 414},   {435, 447},   {448, 471},   {1281, 1376}, {1793, 1868},
    {1882, 1887}, {1, 25},
};

// The settings the file may carry, in the order of the table.
std::vector<WORD> ExportableSettings() {
    std::vector<WORD> out;
    for (const auto& range : kExportRanges) {
        for (WORD id = range[0]; id <= range[1]; ++id) {
            const ITEMDEF* def = item_FindDef(id);
            if (def && def->type != ITEMTYPE_REC92 && !NeverExported(id)) {
                out.push_back(id);
            }
        }
    }
    return out;
}

// ---- The file ----------------------------------------------------------------

bool Put(LPCWSTR section, LPCWSTR key, const std::u16string& value, LPCWSTR file) {
    return WritePrivateProfileStringW(section, key, value.c_str(), file) != FALSE;
}

// A text as "Size" (its ANSI bytes plus 1), "String1".."StringN" (the lines
// between CR LF) and "Num".
bool PutLines(LPCWSTR section, const std::u16string& text, LPCWSTR file) {
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (!Put(section, u"Size", Decimal(bytes + 1), file)) {
        return false;
    }
    int lines = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u"\r\n", start);
        WCHAR key[24];
        wsprintfW(key, u"String%d", ++lines);
        if (!Put(section, key, text.substr(start, end == text.npos ? text.npos : end - start),
                 file)) {
            return false;
        }
        if (end == text.npos) {
            break;
        }
        start = end + 2;
    }
    return Put(section, u"Num", Decimal(lines), file);
}

// A text written by PutLines, cut to `maxChars` characters (the room of what
// receives it, so a "Size" out of all measure asks for nothing); nothing
// when "Size" or "Num" is missing or zero.
std::optional<std::u16string> GetLines(LPCWSTR section, LPCWSTR file, DWORD maxChars) {
    const UINT size = GetPrivateProfileIntW(section, u"Size", 0, file);
    const UINT lines = GetPrivateProfileIntW(section, u"Num", 0, file);
    if (size == 0 || lines == 0 || int(size) < 0 || int(lines) < 0) {
        return std::nullopt;
    }
    const DWORD room = std::min<DWORD>(size, maxChars) + 3;
    std::u16string text;
    std::vector<WCHAR> line(room + 1);
    for (UINT i = 1; i <= lines && text.size() < room; ++i) {
        WCHAR key[24];
        wsprintfW(key, u"String%d", int(i));
        const DWORD n = GetPrivateProfileStringW(section, key, u"", line.data(),
                                                 DWORD(room - text.size() + 1), file);
        text.append(line.data(), n);
        text += u"\r\n";
    }
    text.resize(text.size() - 2 <= room ? text.size() - 2 : room);
    if (text.size() > maxChars) {
        text.resize(maxChars);
    }
    return text;
}

std::u16string FolderOf(LPCWSTR path) {
    std::u16string p(path);
    const size_t cut = p.find_last_of(u"\\/");
    return cut == p.npos ? u"." : cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
}

// A new empty Unicode profile file beside the target; "" when it cannot be
// made.
std::u16string NewUnicodeFile(LPCWSTR target) {
    WCHAR temp[MAX_PATH] = {};
    if (!GetTempFileNameW(FolderOf(target).c_str(), u"fav", 0, temp)) {
        return u"";
    }
    HANDLE f = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DeleteFileW(temp);
        return u"";
    }
    const BYTE mark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    const BOOL ok = WriteFile(f, mark, 2, &written, nullptr) && written == 2;
    CloseHandle(f);
    if (!ok) {
        DeleteFileW(temp);
        return u"";
    }
    return temp;
}

// The name and comment the manager shows (its fields), else the state's.
void ShownNameAndComment(HWND manager, const FAVSTATE* favorites, std::u16string* name,
                         std::u16string* comment) {
    WCHAR buf[FAV_COMMENT_CHARS] = {};
    if (GetDlgItem(manager, FAV_IDC_NAME)) {
        GetDlgItemTextW(manager, FAV_IDC_NAME, buf, FAV_NAME_CHARS);
        *name = buf;
    } else {
        *name = favorites->name;
    }
    if (GetDlgItem(manager, FAV_IDC_COMMENT)) {
        GetDlgItemTextW(manager, FAV_IDC_COMMENT, buf, FAV_COMMENT_CHARS);
        *comment = buf;
    } else {
        *comment = favorites->comment;
    }
}

bool WriteHeader(HWND manager, DDDSET* set, const Sheet& sheet, const BYTE* exported,
                 LPCWSTR file) {
    std::u16string model, name, comment;
    WORD type = 0;
    ULONG_PTR drv = 0, ddm = 0;
    if (!ReadText(kFuncModelName, exported, sheet.devData, &model) ||
        !ReadNumber(kFuncDrvVersion, exported, sheet.devData, &type, &drv) ||
        !ReadNumber(kFuncDdmVersion, exported, sheet.devData, &type, &ddm)) {
        return false;
    }
    ShownNameAndComment(manager, sheet.favorites, &name, &comment);
    if (name.size() > FAV_NAME_CHARS - 1) {
        name.resize(FAV_NAME_CHARS - 1);
    }
    bool ok = Put(kHeader, u"Model Name", model, file) &&
              Put(kHeader, u"DRVVersion", Decimal(drv & 0xFFFF), file) &&
              Put(kHeader, u"DDMVersion", Decimal(ddm & 0xFFFF), file);
    if (ok && set->main && set->main->loaded && set->main->headerVersion) {
        ok = Put(kHeader, u"DDDVersion", Decimal(set->main->headerVersion), file);
    }
    return ok && Put(kHeader, u"FavoriteFileVersion", Decimal(kFileVersion), file) &&
           Put(kHeader, u"Lang", Decimal(GetUserDefaultLangID()), file) &&
           Put(kHeader, u"Sel Name", name, file) && PutLines(kSelComment, comment, file);
}

// The settings of the exported favourite that differ from the reference.
bool WriteSettings(const Sheet& sheet, const BYTE* exported, const BYTE* reference,
                   LPCWSTR file) {
    std::u16string stamp;
    const bool noStamp = !ReadText(kFuncStampName, exported, sheet.devData, &stamp) ||
                         stamp.empty();
    for (WORD id : ExportableSettings()) {
        if (noStamp && IsStampSetting(id)) {
            continue;
        }
        const ITEMDEF* def = item_FindDef(id);
        std::u16string text, refText;
        WORD type = 0, refType = 0;
        ULONG_PTR value = 0, refValue = 0;
        bool differs = false;
        if (def->type == ITEMTYPE_STRING) {
            if (!ReadText(id, exported, sheet.devData, &text)) {
                continue; // not an item of this model
            }
            differs = !ReadText(id, reference, sheet.devData, &refText) || text != refText;
        } else {
            if (!ReadNumber(id, exported, sheet.devData, &type, &value)) {
                continue;
            }
            differs = !ReadNumber(id, reference, sheet.devData, &refType, &refValue) ||
                      item_CompareByType(type, &value, &refValue) != 0;
        }
        if (!differs) {
            continue;
        }
        WORD fileId = 0;
        if (!fav_ExportKeyOf(id, &fileId)) {
            // A setting without a file id cannot travel; the rest still can.
            trc_Printf(u"fav_ExportFile: setting %d has no file id, left out", int(id));
            continue;
        }
        const std::u16string section = Decimal(fileId);
        const bool ok = def->type == ITEMTYPE_STRING
                            ? PutLines(section.c_str(), text, file)
                            : Put(section.c_str(), u"Data", NumberText(type, value), file);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool WriteMargins(const Sheet& sheet, DDDSET* set, WORD slot, const BYTE* exported,
                  LPCWSTR file) {
    WORD type = 0;
    ULONG_PTR on = 0, orientation = 0;
    if (!ReadNumber(kFuncMarginsOn, exported, sheet.devData, &type, &on) || on != 1) {
        return true;
    }
    ReadNumber(FUNCID_ORIENTATION, exported, sheet.devData, &type, &orientation);
    HKEY key = nullptr;
    if (!fav_OpenMarginKey(sheet.printer, set, slot, &key)) {
        return false;
    }
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                     nullptr, nullptr, nullptr, nullptr);
    bool ok = true;
    for (DWORD i = 0; i < values && ok; ++i) {
        WCHAR name[257] = {};
        LONG m[4] = {};
        // "Num" and anything else that is no margin record is passed by.
        if (!fav_EnumMargin(key, i, name, WORD(orientation), m)) {
            continue;
        }
        WCHAR line[96];
        wsprintfW(line, u"L%ld,R%ld,T%ld,B%ld", long(m[0]), long(m[2]), long(m[1]),
                  long(m[3]));
        ok = Put(kPaperMargin, name, line, file);
    }
    RegCloseKey(key);
    return ok;
}

// ---- Reading -------------------------------------------------------------------

bool ParseDecimal(const std::u16string& text, long long* value) {
    if (text.empty() || text.size() >= kVersionChars) {
        return false;
    }
    size_t i = text[0] == u'-' || text[0] == u'+' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9' || n > 0x7FFFFFFFFFLL) {
            return false;
        }
        n = n * 10 + (text[i] - u'0');
    }
    *value = text[0] == u'-' ? -n : n;
    return true;
}

std::u16string GetText(LPCWSTR section, LPCWSTR key, DWORD chars, LPCWSTR file) {
    std::vector<WCHAR> buf(chars + 1);
    const DWORD n = GetPrivateProfileStringW(section, key, u"", buf.data(), chars + 1, file);
    return std::u16string(buf.data(), n);
}

// The room of a text item in characters, without its end.
DWORD TextRoom(WORD funcId) {
    const ITEMDEF* def = item_FindDef(funcId);
    if (!def) {
        return 0;
    }
    return def->kind == ITEMKIND_ANSI ? DWORD(def->size) - 1 : DWORD(def->size) / 2 - 1;
}

bool WriteTextItem(WORD funcId, BYTE* devmode, BYTE* devData, const std::u16string& text) {
    const ITEMDEF* def = item_FindDef(funcId);
    if (def->kind == ITEMKIND_ANSI) {
        std::string ansi(size_t(def->size) * 2 + 1, '\0');
        const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), ansi.data(),
                                          int(ansi.size() - 1), nullptr, nullptr);
        ansi.resize(size_t(n > 0 ? n : 0));
        const char* p = ansi.c_str();
        return item_SetValue(funcId, devmode, devData, ITEMTYPE_STRING, DWORD(ansi.size() + 1),
                             &p) == ITEM_OK;
    }
    LPCWSTR p = text.c_str();
    return item_SetValue(funcId, devmode, devData, ITEMTYPE_STRING,
                         DWORD((text.size() + 1) * sizeof(WCHAR)), &p) == ITEM_OK;
}

// The devmode's own layout fields: the sizes, the versions and the model
// name of the layout the devmode is, never a setting a file may change.
bool IsLayoutField(WORD funcId) {
    switch (funcId) {
    case 2:    // dmSpecVersion
    case 3:    // dmDriverVersion
    case 4:    // dmSize
    case 5:    // dmDriverExtra
    case 257:  // layout version
    case 258:  // driver version
    case 259:  // model name
    case 1793: // extension version
        return true;
    default:
        return false;
    }
}

// The names of every section of the file, the list never cut: FALSE when
// it is longer than kSectionListChars, far beyond any favourite's.
bool SectionNames(LPCWSTR file, std::vector<std::u16string>* out) {
    std::vector<WCHAR> names(4096);
    DWORD n = 0;
    for (;;) {
        n = GetPrivateProfileSectionNamesW(names.data(), DWORD(names.size()), file);
        // A list that filled the buffer may have been cut: ask again with
        // more room.
        if (n + 2 < names.size()) {
            break;
        }
        if (names.size() >= kSectionListChars) {
            return false;
        }
        names.resize(names.size() * 4);
    }
    out->clear();
    for (DWORD i = 0; i < n && names[i];) {
        out->emplace_back(names.data() + i);
        i += DWORD(out->back().size() + 1);
    }
    return true;
}

// A number within the catalogue's range of the item, where it gives one.
bool InCatalogueRange(WORD funcId, long long value) {
    const ITEMDEF* def = item_FindDef(funcId);
    return !def || !(def->flags & ITEMF_RANGE) ||
           (value >= def->minValue && value <= def->maxValue);
}

// Takes the file's settings into the devmode, each checked as a merged
// value is: by the model (its options or the item's own check) and by the
// catalogue's range. A setting this model lacks, a layout field or a value
// that fails its check is passed by and traced. FALSE when the file is out
// of all measure or has settings but none could be taken.
bool ReadSettings(LPCWSTR file, WORD ddmVersion, DDDSET* set, BYTE* devmode, BYTE* devData) {
    // A genuine file has one section per exportable setting at most; the
    // header, the comment and the margins come beside them.
    std::vector<std::u16string> names;
    const size_t cap = ExportableSettings().size() + kSectionSlack;
    if (!SectionNames(file, &names) || names.size() > cap) {
        trc_Printf(u"fav_ImportFile: more sections than a favourite has");
        return false;
    }
    DWORD settings = 0, taken = 0;
    for (const std::u16string& section : names) {
        if (!lstrcmpiW(section.c_str(), kHeader) || !lstrcmpiW(section.c_str(), kSelComment)) {
            continue;
        }
        if (!lstrcmpiW(section.c_str(), kPaperMargin)) {
            break;
        }
        ++settings;
        long long fileId = 0;
        WORD funcId = 0;
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR current = 0;
        if (!ParseDecimal(section, &fileId) || fileId <= 0 || fileId > 0xFFFF ||
            !item_ConvertOldValue(WORD(fileId), &funcId, ddmVersion) ||
            item_GetValue(funcId, devmode, devData, &type, &size, &current) != ITEM_OK) {
            trc_Printf(u"fav_ImportFile: section [%s] names no setting of this model",
                       section.substr(0, 40).c_str());
            continue;
        }
        if (IsLayoutField(funcId) || NeverExported(funcId) || type == ITEMTYPE_REC92 ||
            item_FindDef(funcId)->buffer == ITEMBUF_DEVDATA) {
            // Nothing an export writes: a hand-made file cannot reach them.
            trc_Printf(u"fav_ImportFile: setting %d is not taken from a file", int(funcId));
            continue;
        }
        if (type == ITEMTYPE_STRING) {
            const auto text = GetLines(section.c_str(), file, TextRoom(funcId));
            if (!text || !WriteTextItem(funcId, devmode, devData, *text)) {
                trc_Printf(u"fav_ImportFile: setting %d has no usable text", int(funcId));
                continue;
            }
            ++taken;
            continue;
        }
        long long value = 0;
        const DWORD before = DWORD(current);
        if (!ParseDecimal(GetText(section.c_str(), u"Data", kVersionChars, file), &value) ||
            !InCatalogueRange(funcId, value) ||
            item_SetByType(devmode, devData, funcId, type, ULONG_PTR(uint32_t(value))) !=
                ITEM_OK) {
            trc_Printf(u"fav_ImportFile: setting %d has no usable value", int(funcId));
            continue;
        }
        if (!dm_CheckMergedValue(set, funcId, devmode, devData)) {
            item_SetByType(devmode, devData, funcId, type, before);
            trc_Printf(u"fav_ImportFile: setting %d = %d is not one of this model's values",
                       int(funcId), int(value));
            continue;
        }
        ++taken;
    }
    return settings == 0 || taken > 0;
}

bool ReadMargins(HANDLE printer, DDDSET* set, WORD slot, WORD orientation, LPCWSTR file) {
    std::vector<WCHAR> lines(kMarginSectionChars);
    const DWORD n = GetPrivateProfileSectionW(kPaperMargin, lines.data(), kMarginSectionChars, file);
    DWORD count = 0;
    for (DWORD i = 0; i < n && lines[i];) {
        const std::u16string line(lines.data() + i);
        i += DWORD(line.size() + 1);
        const size_t eq = line.find(u'=');
        if (eq == line.npos || eq == 0) {
            continue;
        }
        const std::u16string key = line.substr(0, eq), value = line.substr(eq + 1);
        LONG m[4] = {}; // left, top, right, bottom
        const char16_t letters[4] = {u'L', u'T', u'R', u'B'};
        for (int k = 0; k < 4; ++k) {
            const size_t at = value.find(letters[k]);
            long long v = 0;
            if (at != value.npos) {
                const size_t end = value.find(u',', at);
                ParseDecimal(value.substr(at + 1, end == value.npos ? end : end - at - 1), &v);
            }
            m[k] = LONG(v);
        }
        if (!fav_WriteMargin(printer, set, slot, orientation, key.c_str(), m)) {
            return false;
        }
        ++count;
    }
    return count == 0 || fav_WriteMarginCount(printer, set, slot, count);
}

} // namespace

std::vector<WORD> fav_SlotsInUse(HWND manager, const FAVSTATE* state) {
    std::vector<WORD> slots;
    if (HWND list = GetDlgItem(manager, FAV_IDC_LIST)) {
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const auto* item =
                reinterpret_cast<const FAVITEM*>(SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0));
            if (item && LONG_PTR(item) != LB_ERR) {
                slots.push_back(item->slot);
            }
        }
        return slots;
    }
    void* data = nullptr;
    UILISTNODE* next = nullptr;
    if (state) {
        for (BOOL more = ui_ListFirst(state->list, &data, &next); more;
             more = ui_ListNext(&next, &data)) {
            if (data) {
                slots.push_back(static_cast<const FAVENTRY*>(data)->slot);
            }
        }
    }
    return slots;
}

int fav_ExportFile(HWND manager, DDDSET* set, WORD slot, LPCWSTR path) {
    Sheet sheet;
    if (!set || !path || !*path || !SheetOf(manager, &sheet) ||
        !sheet.favorites->referenceDevmode) {
        return 0;
    }
    std::vector<BYTE> reference(DRVDEVMODEEX_SIZE);
    if (!fav_ReadSlot(sheet.printer, set, 1, sheet.working, sheet.devData, reference.data(),
                      nullptr, nullptr, nullptr, sheet.favorites->capacity)) {
        return 0;
    }
    // The file is made beside the target and takes its place only when
    // complete: a failed export leaves the target as it was.
    const std::u16string temp = NewUnicodeFile(path);
    if (temp.empty()) {
        return 0;
    }
    const BYTE* exported = sheet.favorites->referenceDevmode;
    const bool ok = WriteHeader(manager, set, sheet, exported, temp.c_str()) &&
                    WriteSettings(sheet, exported, reference.data(), temp.c_str()) &&
                    WriteMargins(sheet, set, slot, exported, temp.c_str()) &&
                    MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        DeleteFileW(temp.c_str());
        return 0;
    }
    return 1;
}

int fav_ImportFile(HWND manager, LPCWSTR path, BYTE* devmode, LPWSTR name, LPWSTR comment,
                   WORD* slot) {
    Sheet sheet;
    DDDSET* set = wnd_GetDddSet(manager);
    if (!path || !devmode || !name || !comment || !slot || !set || !SheetOf(manager, &sheet)) {
        return FAV_IMPORT_REFUSED;
    }
    const std::vector<WORD> used = fav_SlotsInUse(manager, sheet.favorites);
    WORD free = 0;
    for (WORD s = 1; s <= sheet.favorites->capacity && !free; ++s) {
        if (std::find(used.begin(), used.end(), s) == used.end()) {
            free = s;
        }
    }
    if (!free) {
        return FAV_IMPORT_REFUSED;
    }

    std::u16string model;
    long long drv = 0, ddm = 0;
    const std::u16string selName = GetText(kHeader, u"Sel Name", FAV_NAME_CHARS - 1, path);
    const auto selComment = GetLines(kSelComment, path, FAV_COMMENT_CHARS - 1);
    if (!ReadText(kFuncModelName, sheet.working, sheet.devData, &model) ||
        GetText(kHeader, u"Model Name", 32, path) != model ||
        !ParseDecimal(GetText(kHeader, u"DRVVersion", kVersionChars, path), &drv) ||
        !ParseDecimal(GetText(kHeader, u"DDMVersion", kVersionChars, path), &ddm) ||
        selName.empty() || !selComment) {
        return FAV_IMPORT_REFUSED;
    }
    // From here on the file is one of this model's: what fails is the
    // store, and the caller names the favourite that was not stored.
    lstrcpynW(name, selName.c_str(), FAV_NAME_CHARS);
    lstrcpynW(comment, selComment->c_str(), FAV_COMMENT_CHARS);
    fav_DeleteMarginKey(sheet.printer, set, free);
    if (!fav_ReadSlot(sheet.printer, set, 1, sheet.working, sheet.devData, devmode, nullptr,
                      nullptr, nullptr, sheet.favorites->capacity)) {
        return FAV_IMPORT_NOT_STORED;
    }
    std::u16string device;
    if (!ReadText(1, sheet.working, sheet.devData, &device) ||
        !WriteTextItem(1, devmode, sheet.devData, device)) {
        return FAV_IMPORT_NOT_STORED;
    }
    // The settings are taken into the current layout, whose versions the
    // devmode keeps: the file's versions only translate its setting numbers.
    if (!ReadSettings(path, WORD(ddm), set, devmode, sheet.devData)) {
        return FAV_IMPORT_REFUSED;
    }
    const DWORD flag = FAV_FLAG_USER;
    if (!fav_WriteSlot(sheet.printer, set, free, devmode, name, comment, &flag)) {
        return FAV_IMPORT_NOT_STORED;
    }
    *slot = free;
    WORD type = 0;
    ULONG_PTR orientation = 0;
    ReadNumber(FUNCID_ORIENTATION, devmode, sheet.devData, &type, &orientation);
    return ReadMargins(sheet.printer, set, free, WORD(orientation), path) ? FAV_IMPORT_STORED
                                                                          : FAV_IMPORT_NOT_STORED;
}
