// Spooler forms of the driver's papers. The data file gives sizes and
// margins in 0.1 mm, the spooler takes 0.001 mm. User-defined papers have no
// size of their own in the data file; their form is added at A4 and the
// custom-size dialog sets the real size later.
#include "ui/forms/forms.h"

#include "common/ddd/cst.h"
#include "common/io/prn.h"
#include "common/services/res.h"

namespace {

constexpr WORD kUserSize = 256;
constexpr LONG kA4Width = 210000;
constexpr LONG kA4Height = 297000;

// TRUE when the spooler has a form of that name.
bool FormExists(HANDLE printer, LPCWSTR name) {
    DWORD needed = 0;
    GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed);
    return needed != 0;
}

} // namespace

BOOL forms_AddPaper(LPCWSTR name, const DDDREC_PAPER* record, HANDLE printer) {
    if (!name || !record || !printer) {
        return FALSE;
    }
    const bool custom = paper_IsCustomCode(record->hdr.key) != FALSE;
    const LONG width = custom ? kA4Width : LONG(record->size.cx) * 100;
    const LONG height = custom ? kA4Height : LONG(record->size.cy) * 100;
    const LONG left = LONG(record->margins1.cx) * 100;
    const LONG top = LONG(record->margins1.cy) * 100;
    const LONG right = LONG(record->margins2.cx) * 100;
    const LONG bottom = LONG(record->margins2.cy) * 100;
    FORM_INFO_1W form{};
    form.Flags = FORM_PRINTER;
    form.pName = const_cast<LPWSTR>(name);
    form.Size = {width, height};
    form.ImageableArea = {left, top, width - right, height - bottom};
    return AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form));
}

int forms_AddMissing(HANDLE printer, DDDSET* set) {
    if (!printer || !set) {
        return 0;
    }
    int result = 1;
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        const int err = ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained,
                                             DDDREC_TYPE_PAPER, n, &rec);
        if (err == DDD_ERR_NOTFOUND) {
            break;
        }
        if (err != DDD_OK || !rec) {
            return 0;
        }
        const auto* paper = reinterpret_cast<const DDDREC_PAPER*>(rec);
        const WORD code = rec->key;
        if (code != kUserSize && !prn_IsBuiltinForm(printer, code)) {
            WCHAR custom[RES_PAPER_NAME_CHARS] = {};
            LPCWSTR name = nullptr;
            if (paper_IsCustomCode(code)) {
                if (res_GetCustomPaperName(paper_CustomIndex(code), custom)) {
                    name = custom;
                }
            } else {
                name = ddd_GetRecordName(rec);
            }
            if (!name || !name[0]) {
                result = 0;
            } else if (!FormExists(printer, name) && !forms_AddPaper(name, paper, printer)) {
                result = 0;
            }
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    }
    return result;
}
