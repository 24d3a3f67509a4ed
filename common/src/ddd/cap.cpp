// Device-capability answers: the table of DC_ indexes and their handlers.
#include "common/ddd/cap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ddd/cst.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/services/mem.h"
#include "common/services/os.h"
#include "common/services/res.h"
#include "common/services/str.h"

namespace {

constexpr LONG kFailed = CAP_FAILED;
constexpr WORD kUserPaper = 256;
constexpr WORD kCustomRangePaper = 262;
constexpr UINT kCustomEntryText = 5174; // "<name> (<w> x <h> mm)"
// A nonzero value of this item makes CapPapers list paper 256 too.
constexpr WORD kIncludeCustom = 5200;

// True when all bits of need are set, unlike a plain flags & need, which one bit would satisfy.
bool Has(WORD flags, WORD need) {
    return (flags & need) == need;
}

// A devmode item when the devmode is ready, else a fixed answer.
LONG DevmodeItemOr(WORD funcId, WORD flags, void* devmode, LONG fallback) {
    // The fixed answer stands in for a devmode that is not ready. A ready devmode whose item
    // cannot be read gives kFailed instead.
    if (!(flags & CAP_HAVE_DEVMODE)) {
        return fallback;
    }
    DWORD v = 0;
    return item_GetNumber(funcId, devmode, nullptr, &v) ? static_cast<LONG>(v) : kFailed;
}

void CopyName(WCHAR* slot, LPCWSTR name, int chars) {
    // The whole slot is cleared first, so a short name leaves no old characters behind it. A name
    // of chars characters or more fills the slot without a terminator.
    std::memset(slot, 0, chars * sizeof(WCHAR));
    for (int i = 0; name && i < chars && name[i]; ++i) {
        slot[i] = name[i];
    }
}

// The resource text of a user-defined paper's entry must hold one %s and
// two %d, in that order, and nothing else to convert.
bool IsCustomEntryFormat(LPCWSTR format) {
    // The text is later used as the format for one string and two integers, so a different
    // conversion would read the wrong argument. "%s (%d x %d mm)" passes, while "%d %s" fails at
    // its first conversion.
    const char expected[] = {'s', 'd', 'd'};
    int n = 0;
    for (LPCWSTR p = format; *p; ++p) {
        if (*p != u'%') {
            continue;
        }
        ++p;
        // "%%" prints a percent sign and takes no argument, so it does not count.
        if (*p == u'%') {
            continue;
        }
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
            ++p;
        }
        while (*p >= u'0' && *p <= u'9') {
            ++p;
        }
        // Precisions and length modifiers fail here too, and so does a text that ends right after
        // '%'. That return keeps the loop from stepping past the terminator.
        if (n >= 3 || *p != static_cast<WCHAR>(expected[n])) {
            return false;
        }
        ++n;
    }
    return n == 3;
}

// The entry of a user-defined paper: its name from the device data, its
// size and number from the spooler form of that name.
void FillCustomEntry(CAPPAPER& e, WORD code, void* devmode, void* devData, DDDSET* set,
                     const FORM_INFO_1W* forms, DWORD formCount) {
    // The index of the custom code picks the item that holds its name: index 0 reads item 5929,
    // index 2 reads 5931.
    WORD slot = paper_CustomIndex(code);
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    LPCWSTR name = u"";
    if (item_GetValue(static_cast<WORD>(5929 + slot), devmode, devData, &type, &size, &value) ==
            ITEM_OK &&
        type == 6) {
        name = reinterpret_cast<LPCWSTR>(value);
    }
    // Marks that no form has matched yet, and stays as the reported code when none does.
    e.code = 0xFFFF;
    for (DWORD f = 0; f < formCount; ++f) {
        if (forms[f].pName && str_Equal(forms[f].pName, name)) {
            // A form's code is its 1-based place in the enumerated list, so the match at f = 2
            // gets code 3.
            e.code = static_cast<WORD>(f + 1);
            // Form sizes are in thousandths of a millimetre and entries in tenths: 210000 becomes
            // 2100.
            e.width = static_cast<DWORD>(forms[f].Size.cx) / 100;
            e.height = static_cast<DWORD>(forms[f].Size.cy) / 100;
            break;
        }
    }
    if (e.code == 0xFFFF) {
        // No form of that name: the slot's own size.
        CSTCONTEXT ctx = {set, devmode, devData};
        WORD w = 0, h = 0;
        // When this fails too, width and height keep the zeros the caller cleared the entry to.
        if (paper_GetCustomSize(&ctx, code, &w, &h) == PAPER_SIZE_OK) {
            e.width = w;
            e.height = h;
        }
    }
    WCHAR format[CAP_PAPER_NAME_CHARS] = {};
    HMODULE res = res_GetModule();
    if (res && LoadStringW(res, kCustomEntryText, format, CAP_PAPER_NAME_CHARS) > 0 &&
        IsCustomEntryFormat(format)) {
        // _snwprintf writes no terminator when the text fills its limit; the extra zeroed
        // character supplies one. Dividing by 10 turns tenths into whole millimetres, 2100 into
        // 210.
        WCHAR text[CAP_PAPER_NAME_CHARS + 1] = {};
        _snwprintf(text, CAP_PAPER_NAME_CHARS, format, name, static_cast<int>(e.width / 10),
                   static_cast<int>(e.height / 10));
        CopyName(e.name, text, CAP_PAPER_NAME_CHARS);
    } else {
        // Without a usable resource text the entry shows the bare name, without its size.
        CopyName(e.name, name, CAP_PAPER_NAME_CHARS);
    }
}

// The paper code an option of item 8 links to; false when it links to no
// paper record.
bool OptionPaper(DDDSET* set, WORD n, WORD* code, DDDREC** option, DDDREC** paper) {
    *option = nullptr;
    *paper = nullptr;
    // On success both records pass to the caller, who must free them after using the code and the
    // name.
    WORD type = 0;
    if (ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, FUNCID_PAPER_SIZE, n, &type,
                          option) != DDD_OK) {
        return false;
    }
    WORD linked = 0;
    if (ddd_GetLinkedRecord(DDD_READ_SHORT, set->main, set->chained, *option, &linked, paper) !=
            DDD_OK ||
        linked != DDDREC_TYPE_PAPER) {
        // Both records are released before the failure is reported, so a caller may simply go on
        // to the next option.
        ddd_FreeRecord(reinterpret_cast<void**>(paper), -1);
        ddd_FreeRecord(reinterpret_cast<void**>(option), -1);
        return false;
    }
    *code = (*paper)->key;
    return true;
}

WORD PaperOptionCount(DDDSET* set) {
    BYTE vtype = 0;
    WORD count = 0;
    DDDREC* rec = nullptr;
    if (!ddd_GetItemInfo(set, FUNCID_PAPER_SIZE, &vtype, &count, nullptr, &rec, nullptr)) {
        // An item that cannot be read counts as having no paper options, which leaves the tables
        // empty.
        return 0;
    }
    ddd_ReleaseRecord(rec);
    return count;
}

// The custom entry takes the devmode's width and length when its paper is
// the custom size and both lie within the custom range of paper 262.
bool DevmodeCustomSize(void* devmode, DDDSET* set, LONG* width, LONG* length) {
    DWORD paper = 0, w = 0, l = 0;
    if (!item_GetNumber(FUNCID_PAPER_SIZE, devmode, nullptr, &paper) || paper != kUserPaper ||
        !item_GetNumber(FUNCID_PAPER_WIDTH, devmode, nullptr, &w) ||
        !item_GetNumber(FUNCID_PAPER_LENGTH, devmode, nullptr, &l)) {
        return false;
    }
    WORD minW = 0, minH = 0, maxW = 0, maxH = 0;
    if (!hdl_GetPaperPrintArea(set, kCustomRangePaper, &minW, &minH, &maxW, &maxH)) {
        return false;
    }
    // The devmode keeps these as signed 16-bit numbers. The cast brings the sign back, so 65535
    // becomes -1 and falls below the minimum instead of passing as a huge size.
    auto sw = static_cast<SHORT>(w);
    auto sl = static_cast<SHORT>(l);
    if (sw < minW || sw > maxW || sl < minH || sl > maxH) {
        return false;
    }
    *width = sw;
    *length = sl;
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

LONG CapPapers(HANDLE printer, WORD index, void* output, WORD flags, void* devmode, void* devData,
               DDDSET* set) {
    // The paper handlers need the devmode, the device data and the model set together, and have no
    // fixed answer to fall back on.
    if (!Has(flags, CAP_HAVE_ALL)) {
        return kFailed;
    }
    DWORD include = 0;
    if (!item_GetNumber(kIncludeCustom, devmode, devData, &include) ||
        paper_BuildList(printer, set, devData) != 1) {
        return kFailed;
    }
    LONG result = kFailed;
    // There are two sources: the list that paper_BuildList has prepared for the set, or, when it
    // has none, a table built from the model's paper options. Both give the same output layouts.
    if (paper_HasList(set)) {
        WORD count = 0;
        // The handler table sends three indexes here, so whatever is neither codes nor sizes is
        // names.
        int field = index == DC_PAPERS      ? PAPER_FIELD_CODE
                    : index == DC_PAPERSIZE ? PAPER_FIELD_SIZE
                                            : PAPER_FIELD_NAME;
        void* array = nullptr;
        DWORD bytes = 0;
        int user = -1;
        if (paper_GetCount(set, &count, include ? PAPER_COUNT_ALL : PAPER_COUNT_NO_USER) == 1) {
            result = count;
        }
        // A null output asks for the count alone. A failed count leaves result negative and the
        // output untouched.
        if (result >= 0 && output) {
            if (paper_GetArray(set, field, &array, &bytes, include != 0, &user) != 1) {
                result = kFailed;
            } else {
                // user is the place of the user-defined paper in the array, or -1 when it is not
                // there.
                if (user >= 0 && field == PAPER_FIELD_CODE) {
                    static_cast<WORD*>(array)[user] = kUserPaper;
                }
                LONG w = 0, l = 0;
                // Each size is a pair of LONGs, so for user = 3 the devmode's width goes to
                // element 6 and its length to element 7. Without a valid custom size the list's
                // own numbers stay.
                if (user >= 0 && field == PAPER_FIELD_SIZE &&
                    DevmodeCustomSize(devmode, set, &w, &l)) {
                    static_cast<LONG*>(array)[2 * user] = w;
                    static_cast<LONG*>(array)[2 * user + 1] = l;
                }
                // The output's size is not passed in, so the caller must have made room from an
                // earlier call with a null output.
                std::memcpy(output, array, bytes);
                // Turns bytes back into entries: 2 bytes for a code, 8 for a pair of LONGs, 128
                // for a name. 80 bytes of sizes are 10 entries.
                result = static_cast<LONG>(bytes / (field == PAPER_FIELD_CODE   ? 2
                                                    : field == PAPER_FIELD_SIZE ? 8
                                                                                : 128));
                GlobalFree(array);
            }
        }
    } else {
        // The first call, with a null buffer, just counts and so sizes the table for the second.
        DWORD count = ddd_BuildCapPaperTable(printer, devmode, devData, nullptr, include, set);
        result = static_cast<LONG>(count);
        if (output && count) {
            std::vector<CAPPAPER> table(count);
            // The fill may give fewer entries than were counted, as options without a paper record
            // are skipped. The new count bounds the loop and is the one returned.
            count = ddd_BuildCapPaperTable(printer, devmode, devData, table.data(), include, set);
            LONG w = 0, l = 0;
            bool custom = index == DC_PAPERSIZE && DevmodeCustomSize(devmode, set, &w, &l);
            for (DWORD i = 0; i < count; ++i) {
                const CAPPAPER& e = table[i];
                if (index == DC_PAPERS) {
                    static_cast<WORD*>(output)[i] = e.code;
                } else if (index == DC_PAPERSIZE) {
                    // The devmode's size replaces that of paper 256 alone; other entries keep the
                    // model's or the form's size.
                    bool own = custom && e.code == kUserPaper;
                    static_cast<LONG*>(output)[2 * i] = own ? w : static_cast<LONG>(e.width);
                    static_cast<LONG*>(output)[2 * i + 1] = own ? l : static_cast<LONG>(e.height);
                } else {
                    std::memcpy(static_cast<WCHAR*>(output) + i * CAP_PAPER_NAME_CHARS, e.name,
                                sizeof e.name);
                }
            }
            result = static_cast<LONG>(count);
        }
    }
    // Releases what paper_BuildList set up, whichever source gave the answer, so nothing above may
    // return between the two.
    paper_FreeList(set);
    return result;
}

LONG CapBins(HANDLE printer, WORD index, void* output, WORD flags, void* devmode, void* devData,
             DDDSET* set) {
    if (!Has(flags, CAP_HAVE_ALL)) {
        return kFailed;
    }
    WORD count = 0;
    CAPBIN* bins = nullptr;
    if (!ddd_GetAvailableBins(set, printer, devmode, devData, &count, &bins)) {
        return kFailed;
    }
    // With a null output the bins are still worked out, because the count depends on which of them
    // the constraints leave.
    for (WORD i = 0; output && i < count; ++i) {
        if (index == DC_BINS) {
            static_cast<WORD*>(output)[i] = bins[i].value;
        } else {
            // 23 characters and the terminator in each 24-character slot.
            WCHAR* slot = static_cast<WCHAR*>(output) + i * CAP_BIN_NAME_CHARS;
            str_CopyN(slot, bins[i].name, CAP_BIN_NAME_CHARS);
        }
    }
    mem_Free(bins);
    return count;
}

LONG CapResolutions(HANDLE, WORD, void* output, WORD flags, void*, void*, DDDSET* set) {
    if (!(flags & CAP_HAVE_SET)) {
        return kFailed;
    }
    // A null output makes the list function return the count without writing. Otherwise the caller
    // provides two 32-bit numbers for each resolution.
    return static_cast<LONG>(ddd_GetResolutionList(set, static_cast<DWORD*>(output)));
}

LONG CapTrueType(HANDLE, WORD, void*, WORD, void*, void*, DDDSET*) {
    return DCTT_DOWNLOAD | DCTT_SUBDEV;
}

LONG CapVersion(HANDLE, WORD, void*, WORD flags, void* devmode, void*, DDDSET*) {
    return DevmodeItemOr(FUNCID_SPEC_VERSION, flags, devmode, 1280);
}

LONG CapDriver(HANDLE, WORD, void*, WORD flags, void* devmode, void*, DDDSET*) {
    return DevmodeItemOr(FUNCID_DRV_VERSION, flags, devmode, 4096);
}

LONG CapSize(HANDLE, WORD, void*, WORD flags, void* devmode, void*, DDDSET*) {
    // DC_SIZE and DC_EXTRA together tell an application how much memory a devmode takes, so this
    // fixed answer and the one in CapExtra must fit the devmode the driver really fills.
    return DevmodeItemOr(FUNCID_SIZE, flags, devmode, 220);
}

LONG CapExtra(HANDLE, WORD, void*, WORD flags, void* devmode, void*, DDDSET*) {
    return DevmodeItemOr(FUNCID_DRIVER_EXTRA, flags, devmode, 1356);
}

LONG CapFields(HANDLE, WORD, void*, WORD flags, void* devmode, void*, DDDSET* set) {
    // The devmode's own field mask comes first. Without it the model set is asked, and with
    // neither a fixed mask is returned.
    if (flags & CAP_HAVE_DEVMODE) {
        DWORD v = 0;
        return item_GetNumber(FUNCID_FIELDS, devmode, nullptr, &v) ? static_cast<LONG>(v) : kFailed;
    }
    if (!(flags & CAP_HAVE_SET)) {
        return 0x1FF13;
    }
    DWORD mask = 0;
    return dm_GetSupportedFields(set, &mask, 2) ? static_cast<LONG>(mask) : kFailed;
}

LONG CapCopies(HANDLE, WORD, void*, WORD flags, void*, void*, DDDSET* set) {
    // Without a model set to ask, the answer is a fixed 999.
    return flags & CAP_HAVE_SET ? static_cast<LONG>(ddd_GetMaxCopies(set)) : 999;
}

LONG CapDuplex(HANDLE, WORD, void*, WORD flags, void* devmode, void* devData, DDDSET*) {
    DWORD v = 0;
    if (!Has(flags, CAP_HAVE_DEVMODE | CAP_HAVE_DEVDATA) ||
        !item_GetNumber(FUNCID_OPTION_DUPLEX, devmode, devData, &v)) {
        return kFailed;
    }
    // DC_DUPLEX is a yes or no, so any nonzero option value becomes 1.
    return v != 0 ? 1 : 0;
}

LONG CapOrientation(HANDLE, WORD, void*, WORD, void*, void*, DDDSET*) {
    // The angle in degrees by which portrait is turned to give landscape.
    return 90;
}

LONG CapFileDependencies(HANDLE, WORD, void* output, WORD, void*, void*, DDDSET*) {
    if (output) {
        // No files are reported, but a caller that reads the first name anyway finds an empty
        // text.
        static_cast<WCHAR*>(output)[0] = 0;
    }
    return 0;
}

LONG CapExtent(HANDLE printer, WORD index, void*, WORD flags, void* devmode, void* devData,
               DDDSET* set) {
    if (!Has(flags, CAP_HAVE_ALL)) {
        return kFailed;
    }
    // FALSE leaves paper 256 out, so its default size does not affect the extents.
    DWORD count = ddd_BuildCapPaperTable(printer, devmode, devData, nullptr, FALSE, set);
    if (count == 0) {
        return kFailed;
    }
    std::vector<CAPPAPER> table(count);
    count = ddd_BuildCapPaperTable(printer, devmode, devData, table.data(), FALSE, set);
    // Tested again because the fill skips options without a paper record and may leave nothing, in
    // which case table[0] would hold no paper.
    if (count == 0) {
        return kFailed;
    }
    bool smallest = index == DC_MINEXTENT;
    DWORD w = table[0].width;
    DWORD h = table[0].height;
    for (DWORD i = 1; i < count; ++i) {
        // Width and height are compared separately, so the answer need not be one real paper. From
        // 2100 x 2970 and 1480 x 4000 the minimum is 1480 x 2970 and the maximum 2100 x 4000.
        w = smallest ? std::min(w, table[i].width) : std::max(w, table[i].width);
        h = smallest ? std::min(h, table[i].height) : std::max(h, table[i].height);
    }
    // The width goes in the low word and the height in the high word, as DC_MINEXTENT and
    // DC_MAXEXTENT expect: 2100 x 2970 gives 0x0B9A0834.
    return static_cast<LONG>(((h & 0xFFFF) << 16) | (w & 0xFFFF));
}

LONG CapColorDevice(HANDLE, WORD, void*, WORD flags, void*, void*, DDDSET* set) {
    if (!(flags & CAP_HAVE_SET)) {
        return kFailed;
    }
    // Values other than 1, 2 and 18, including the default 0 for a missing number, give kFailed
    // rather than a guess at black and white.
    switch (ddd_GetNumber(set->main, 5, 1, 0)) {
    case 1:
        return 0;
    case 2:
    case 18:
        return 1;
    default:
        return kFailed;
    }
}

LONG CapMediaReady(HANDLE, WORD, void* output, WORD flags, void*, void*, DDDSET* set) {
    if (!(flags & CAP_HAVE_SET)) {
        return kFailed;
    }
    WORD count = PaperOptionCount(set);
    // Options are numbered from 1 and output slots from 0, hence the n - 1 below.
    for (WORD n = 1; output && n <= count; ++n) {
        DDDREC* option = nullptr;
        WORD type = 0;
        if (ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, FUNCID_PAPER_SIZE, n, &type,
                              &option) != DDD_OK) {
            // Slots already written stay filled, but the failed result tells the caller not to use
            // them.
            return kFailed;
        }
        CopyName(static_cast<WCHAR*>(output) + (n - 1) * CAP_PAPER_NAME_CHARS,
                 ddd_GetRecordName(option), CAP_PAPER_NAME_CHARS);
        ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
    }
    return count;
}

LONG CapPrintRate(HANDLE, WORD, void*, WORD flags, void*, void*, DDDSET* set) {
    return flags & CAP_HAVE_SET ? static_cast<LONG>(ddd_GetNumber(set->main, 16, 2, 0)) : kFailed;
}

LONG CapPrintRateUnit(HANDLE, WORD, void*, WORD, void*, void*, DDDSET*) {
    // CapPrintRate gives one number for both DC_PRINTRATE and DC_PRINTRATEPPM, which agrees with
    // this unit of pages per minute.
    return PRINTRATEUNIT_PPM;
}

LONG CapStaple(HANDLE, WORD, void*, WORD flags, void* devmode, void* devData, DDDSET*) {
    DWORD finisher = 0, staple = 0;
    if (!Has(flags, CAP_HAVE_SET | CAP_HAVE_DEVDATA) ||
        !item_GetNumber(4101, devmode, devData, &finisher) ||
        !item_GetNumber(5134, devmode, devData, &staple)) {
        return kFailed;
    }
    // Both items must be exactly 1; other values that could be read mean no stapling, not a
    // failure.
    return finisher == 1 && staple == 1 ? 1 : 0;
}

LONG CapCollate(HANDLE, WORD, void*, WORD, void*, void*, DDDSET*) {
    // Before Windows XP the index is answered as unsupported rather than as "no collating".
    return os_IsXpOrLater() ? 1 : kFailed;
}

// The row with the null handler ends the table, so new rows go above it. Several indexes may share
// one handler, which then tells them apart by the index it is given.
constexpr CAPENTRY kTable[] = {
    {DC_PAPERNAMES, CapPapers},
    {DC_PAPERSIZE, CapPapers},
    {DC_PAPERS, CapPapers},
    {DC_BINS, CapBins},
    {DC_BINNAMES, CapBins},
    {DC_ENUMRESOLUTIONS, CapResolutions},
    {DC_TRUETYPE, CapTrueType},
    {DC_VERSION, CapVersion},
    {DC_DRIVER, CapDriver},
    {DC_SIZE, CapSize},
    {DC_EXTRA, CapExtra},
    {DC_FIELDS, CapFields},
    {DC_COPIES, CapCopies},
    {DC_DUPLEX, CapDuplex},
    {DC_ORIENTATION, CapOrientation},
    {DC_FILEDEPENDENCIES, CapFileDependencies},
    {DC_MINEXTENT, CapExtent},
    {DC_MAXEXTENT, CapExtent},
    {DC_COLORDEVICE, CapColorDevice},
    {DC_MEDIAREADY, CapMediaReady},
    {DC_PRINTRATE, CapPrintRate},
    {DC_PRINTRATEPPM, CapPrintRate},
    {DC_PRINTRATEUNIT, CapPrintRateUnit},
    {DC_STAPLE, CapStaple},
    {DC_COLLATE, CapCollate},
    {0, nullptr},
};

} // namespace

const CAPENTRY* cap_GetTable(void) {
    return kTable;
}

// Looks up the handler and returns its answer unchanged. The handlers test flags themselves, as
// each needs different inputs, and an unknown index looks the same to the caller as a failed one.
LONG cap_Query(HANDLE printer, WORD index, void* output, WORD flags, void* devmode, void* devData,
               DDDSET* set) {
    for (const CAPENTRY* e = kTable; e->handler; ++e) {
        if (e->index == index) {
            return e->handler(printer, index, output, flags, devmode, devData, set);
        }
    }
    return kFailed;
}

// A null buffer returns the number of entries to allow for; a buffer is filled and the number
// written is returned. Both calls must use the same includeCustom, or the buffer may be too small.
DWORD ddd_BuildCapPaperTable(HANDLE printer, void* devmode, void* devData, CAPPAPER* buffer,
                             BOOL includeCustom, DDDSET* set) {
    if (!set) {
        return 0;
    }
    WORD options = PaperOptionCount(set);
    if (!buffer) {
        if (includeCustom) {
            // An upper bound, since options that link to no paper record are counted here but
            // skipped when filling.
            return options;
        }
        for (WORD n = 1; n <= options; ++n) {
            WORD code = 0;
            DDDREC* option = nullptr;
            DDDREC* paper = nullptr;
            bool linked = OptionPaper(set, n, &code, &option, &paper);
            ddd_FreeRecord(reinterpret_cast<void**>(&paper), -1);
            ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
            if (linked && code == kUserPaper) {
                // Paper 256 will be left out, so 12 options with it among them need 11 entries.
                return options - 1u;
            }
        }
        return options;
    }
    FORM_INFO_1W* forms = nullptr;
    DWORD formsSize = 0;
    DWORD formCount = 0;
    // A printer whose forms cannot be listed still gets its papers; what is lost is the codes and
    // sizes that come from matching a form's name.
    if (prn_EnumForms(printer, &forms, &formsSize, &formCount) != PRN_FORM_OK) {
        forms = nullptr;
        formCount = 0;
    }
    DWORD filled = 0;
    for (WORD n = 1; n <= options; ++n) {
        WORD code = 0;
        DDDREC* option = nullptr;
        DDDREC* paper = nullptr;
        if (!OptionPaper(set, n, &code, &option, &paper)) {
            continue;
        }
        if (code != kUserPaper || includeCustom) {
            // filled moves on for kept papers alone, so the entries lie without gaps even when
            // options are skipped.
            CAPPAPER& e = buffer[filled++];
            std::memset(&e, 0, sizeof e);
            // Custom papers take their name from the device data; the rest take theirs from the
            // option record.
            if (paper_IsCustomCode(code)) {
                FillCustomEntry(e, code, devmode, devData, set, forms, formCount);
            } else {
                DDDSIZE size = {};
                if (code == kUserPaper) {
                    WORD w = 0, h = 0;
                    // Paper 256 gets the item's default size; CapPapers may put the devmode's size
                    // in its place later.
                    ddd_GetDefaultPaperSizes(set, FUNCID_PAPER_SIZE, &w, &h, nullptr, nullptr,
                                             nullptr);
                    size = {w, h};
                } else {
                    ddd_GetPaperSize(paper, &size);
                }
                e.width = size.cx;
                e.height = size.cy;
                CopyName(e.name, ddd_GetRecordName(option), CAP_PAPER_NAME_CHARS);
                if (code == kUserPaper) {
                    e.code = kUserPaper;
                } else if (prn_IsBuiltinForm(printer, code)) {
                    // A form built into the spooler keeps the model's own paper code.
                    e.code = code;
                } else {
                    // Other papers are known to the spooler by name, so the code is the 1-based
                    // place of the form with that name, or 0 when there is none.
                    e.code = 0;
                    LPCWSTR name = ddd_GetRecordName(option);
                    for (DWORD f = 0; f < formCount; ++f) {
                        if (name && forms[f].pName && str_Equal(forms[f].pName, name)) {
                            e.code = static_cast<WORD>(f + 1);
                            break;
                        }
                    }
                }
            }
        }
        // Freed here for papers left out as well as kept ones; the name has already been copied
        // into the entry.
        ddd_FreeRecord(reinterpret_cast<void**>(&paper), -1);
        ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
    }
    mem_Free(forms);
    return filled;
}

// Returns the number of resolutions in either mode. A buffer must hold two DWORDs for each of
// them.
DWORD ddd_GetResolutionList(DDDSET* set, DWORD* buffer) {
    if (!set) {
        return 0;
    }
    BYTE vtype = 0;
    WORD count = 0;
    DDDREC* rec = nullptr;
    if (!ddd_GetItemInfo(set, FUNCID_RESOLUTION, &vtype, &count, nullptr, &rec, nullptr)) {
        return 0;
    }
    ddd_ReleaseRecord(rec);
    for (WORD n = 1; buffer && n <= count; ++n) {
        DDDREC* option = nullptr;
        WORD type = 0;
        DWORD value = 0;
        if (ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, FUNCID_RESOLUTION, n, &type,
                              &option) == DDD_OK &&
            (type == DDDREC_TYPE_DEVOPTION || type == DDDREC_TYPE_DMOPTION)) {
            // An option that cannot be read, or is of another record type, leaves value at 0. It
            // still fills its pair, so the later ones keep their places.
            ddd_ValueNumber(&reinterpret_cast<DDDREC_OPTION*>(option)->value, &value);
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
        // The two resolutions are packed in one number, the first in the low word: 0x02580258
        // gives 600 and 600.
        buffer[2 * (n - 1)] = value & 0xFFFF;
        buffer[2 * (n - 1) + 1] = value >> 16;
    }
    return count;
}

BOOL ddd_GetOptionList(DDDSET* set, WORD funcId, WORD* count, CAPOPTION** options) {
    if (!count || !options) {
        return FALSE;
    }
    *count = 0;
    *options = nullptr;
    // Other items are refused, after the outputs have been cleared, so a caller sees an empty list
    // on failure.
    if (!set || (funcId != FUNCID_DEFAULT_SOURCE && funcId != 265)) {
        return FALSE;
    }
    BYTE vtype = 0;
    WORD n = 0;
    DDDREC* rec = nullptr;
    if (!ddd_GetItemInfo(set, funcId, &vtype, &n, nullptr, &rec, nullptr)) {
        return FALSE;
    }
    ddd_ReleaseRecord(rec);
    // Zeroed memory starts the flags at 0, which ddd_MarkMatchingOptions relies on. With no
    // options one entry is still allocated, so success does not hand back a null list.
    auto* list = static_cast<CAPOPTION*>(GlobalAlloc(GPTR, (n ? n : 1) * sizeof(CAPOPTION)));
    if (!list) {
        return FALSE;
    }
    for (WORD i = 0; i < n; ++i) {
        void* value = nullptr;
        BYTE type = 0;
        if (ddd_GetItemOptionData(set->main, set->chained, funcId, static_cast<WORD>(i + 1),
                                  &list[i].name, &value, &type) != DDD_OK) {
            // Passing i rather than n frees the names of the entries completed so far.
            ddd_FreeOptionList(i, list);
            return FALSE;
        }
        // Wraps the raw data so that ddd_ValueNumber can read it. The width follows the type: 1
        // byte for type 8, 2 for types 2 and 3, and 4 for the others.
        DDDVALUE v = {type,
                      static_cast<DWORD>(type == 8                ? 1
                                         : type == 2 || type == 3 ? 2
                                                                  : 4),
                      value, FALSE, 1};
        DWORD number = 0;
        ddd_ValueNumber(&v, &number);
        // The raw value is done with once its number is taken, but the name stays with the list
        // until ddd_FreeOptionList.
        ddd_FreeRaw(value);
        list[i].value = static_cast<WORD>(number);
    }
    *count = n;
    *options = list;
    return TRUE;
}

void ddd_MarkMatchingOptions(CAPOPTION* a, const CAPOPTION* b, WORD countA, WORD countB) {
    // Sets bit 0 on the options of a whose value also occurs in b. One match is enough, and a null
    // list leaves everything unmarked.
    for (WORD i = 0; a && i < countA; ++i) {
        for (WORD k = 0; b && k < countB; ++k) {
            if (a[i].value == b[k].value) {
                a[i].flags |= 1;
                break;
            }
        }
    }
}

void ddd_FreeOptionList(WORD count, CAPOPTION* options) {
    if (!options) {
        return;
    }
    for (WORD i = 0; i < count; ++i) {
        mem_Free(options[i].name);
    }
    GlobalFree(options);
}

// Lists the source options that the constraints allow. On success the caller frees *bins with
// mem_Free; on failure the count is 0 and the list null.
BOOL ddd_GetAvailableBins(DDDSET* set, HANDLE printer, void* devmode, void* devData, WORD* count,
                          CAPBIN** bins) {
    if (!count || !bins) {
        return FALSE;
    }
    *count = 0;
    *bins = nullptr;
    WORD countA = 0, countB = 0;
    CAPOPTION* a = nullptr;
    CAPOPTION* b = nullptr;
    if (!ddd_GetOptionList(set, FUNCID_DEFAULT_SOURCE, &countA, &a)) {
        return FALSE;
    }
    ddd_GetOptionList(set, 265, &countB, &b); // a model without it has no such options
    ddd_MarkMatchingOptions(a, b, countA, countB);
    // The second list serves just to set the marks, so it can go before the bins are evaluated.
    ddd_FreeOptionList(countB, b);
    auto* out = static_cast<CAPBIN*>(GlobalAlloc(GPTR, (countA ? countA : 1) * sizeof(CAPBIN)));
    CSTSTATE* state = cst_CreateState();
    // Both allocations are tested together so that a failure of either still runs through the
    // shared cleanup below.
    bool ok = out && state;
    WORD n = 0;
    for (WORD i = 0; ok && i < countA; ++i) {
        bool marked = a[i].flags & 1;
        // The value is passed as two bytes, low byte first: 0x0102 becomes 02, 01.
        BYTE value[2] = {static_cast<BYTE>(a[i].value), static_cast<BYTE>(a[i].value >> 8)};
        // A marked bin is evaluated as an option of item 265 with type 3, an unmarked one as a
        // default source with type 2.
        WORD r = cst_Evaluate(0, printer, set, devmode, devData, nullptr,
                              marked ? 265 : FUNCID_DEFAULT_SOURCE, marked ? 3 : 2, value, state,
                              nullptr, 0);
        if (r != CST_OK) {
            ok = false;
            break;
        }
        // These two outcomes leave the bin out. n does not move, so the next accepted bin takes
        // its place in out.
        if (state->kind == 1 || state->kind == 6) {
            continue;
        }
        out[n].value = a[i].value;
        str_CopyN(out[n].name, a[i].name, CAP_BIN_NAME_CHARS + 1);
        ++n;
    }
    cst_FreeState(state);
    ddd_FreeOptionList(countA, a);
    // One failed evaluation drops the whole list, so a caller does not mistake a part of the bins
    // for all of them.
    if (!ok) {
        mem_Free(out);
        return FALSE;
    }
    *count = n;
    *bins = out;
    return TRUE;
}
