// The paper of a PDEV: the requested paper from the devmode, the device
// paper the printer is told, and the unit conversions between them.
#include <cstring>

#include "common/ddd/cst.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/str.h"
#include "graphics/ddi/pdev.h"

namespace {

// Resolves the two papers of a PDEV. The requested paper is tried by form name, then by size, then
// by paper code, and last as the default; the device paper is then chosen from the output item,
// the requested form's record, the requested geometry or the default, so the requested one must be
// resolved first. Records hold tenths of a millimetre, spooler forms thousandths, and geometries
// units of PDEV_UNITS_INCH to the inch. A PAPERGEOM owns the record it points to until
// pdev_FreeGeometry releases it.
constexpr WORD kPaperSize = 8;
constexpr WORD kOutputPaper = 262;
constexpr WORD kPaperFromSize = 267; // item 262 holding this: the paper is item 8
constexpr WORD kCustomRangePaper = 262;
constexpr WORD kEdgeToEdge = 383;
constexpr WORD kStepTable = 10;
constexpr LONG kMatchTolerance = 10; // 1 mm
constexpr WORD kVariableFlag = 0xFFFF;

// Any read failure comes back as null. The caller owns the record and must pass it to Release or
// to a geometry.
DDDREC_PAPER* ReadPaper(PDEV* p, WORD code) {
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_SHORT, p->dddMain, p->dddChained, DDDREC_TYPE_PAPER, code, 0,
                       &rec) != DDD_OK) {
        return nullptr;
    }
    return reinterpret_cast<DDDREC_PAPER*>(rec);
}

void Release(DDDREC_PAPER* rec) {
    if (rec) {
        ddd_ReleaseRecord(&rec->hdr);
    }
}

// The paper records in file order; the callback takes ownership of a record
// it keeps (returning true stops the walk).
template <class F> DDDREC_PAPER* FindPaper(PDEV* p, F matches) {
    WORD count = ddd_GetRecordCount(p->dddMain, DDDREC_TYPE_PAPER);
    // Record indices start at 1, so the last one equals count.
    for (WORD i = 1; i <= count; ++i) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(DDD_READ_SHORT, p->dddMain, p->dddChained, DDDREC_TYPE_PAPER, i,
                                 &rec) != DDD_OK) {
            // A record that cannot be read is skipped and does not end the search.
            continue;
        }
        auto* paper = reinterpret_cast<DDDREC_PAPER*>(rec);
        if (matches(paper)) {
            return paper;
        }
        Release(paper);
    }
    return nullptr;
}

DDDREC_PAPER* PaperNamed(PDEV* p, LPCWSTR name) {
    return FindPaper(p, [&](DDDREC_PAPER* r) { return str_Equal(r->name, name) != FALSE; });
}

// The record of a form: by its built-in index, else by its name.
DDDREC_PAPER* PaperOfForm(PDEV* p, LPCWSTR formName) {
    if (!formName || !formName[0]) {
        return nullptr;
    }
    DWORD builtin = prn_FindBuiltinForm(p->printer, formName);
    // Index 0 means the form is not a built-in one; a built-in index is also the key of its paper
    // record.
    return builtin ? ReadPaper(p, static_cast<WORD>(builtin)) : PaperNamed(p, formName);
}

// A record describes a range of sizes from size up to maxSize; when both are equal in both
// directions it stands for one sheet and its size can be used as it is.
bool IsFixed(const DDDREC_PAPER* r) {
    return r->size.cx == r->maxSize.cx && r->size.cy == r->maxSize.cy;
}

bool EdgeToEdge(PDEV* p) {
    return item_GetEffective(&p->devmode, p->devData, kEdgeToEdge, ITEMTYPE_BYTE) == 1;
}

// The limit counts characters without the terminator, hence the one added, and the buffer size
// caps it. The name must not point into g.formName, which is cleared before the copy.
void SetName(PAPERGEOM& g, LPCWSTR name, int limit) {
    std::memset(g.formName, 0, sizeof g.formName);
    if (name) {
        str_CopyN(g.formName, name, limit + 1 < PAPERGEOM_NAME ? limit + 1 : PAPERGEOM_NAME);
    }
}

// Paper size and printable edges, all in 0.1 mm; edge to edge zeroes the
// margins.
void SetTenths(PDEV* p, PAPERGEOM& g, LONG width, LONG height, LONG left, LONG top, LONG right,
               LONG bottom) {
    g.width = pdev_FromMicrons(width * 100);
    g.height = pdev_FromMicrons(height * 100);
    // Right and bottom are edge positions measured from the left and top of the sheet, not margin
    // widths, so without margins they equal the width and height.
    if (EdgeToEdge(p)) {
        left = top = 0;
        right = width;
        bottom = height;
    }
    g.left = pdev_FromMicrons(left * 100);
    g.top = pdev_FromMicrons(top * 100);
    g.right = pdev_FromMicrons(right * 100);
    g.bottom = pdev_FromMicrons(bottom * 100);
}

// Size and margins of a paper record; the geometry keeps the record.
void TakeRecord(PDEV* p, PAPERGEOM& g, DDDREC_PAPER* r) {
    // Clears the old name and flags along with the old record, so r must not be the record g
    // already holds, and a caller sets defaultPaper only after this call. The far edges are the
    // size less the second margins: width 2100 with a margin of 42 gives a right edge of 2058.
    pdev_FreeGeometry(&g);
    SetTenths(p, g, r->size.cx, r->size.cy, r->margins1.cx, r->margins1.cy,
              r->size.cx - r->margins2.cx, r->size.cy - r->margins2.cy);
    SetName(g, r->name, PAPERGEOM_RECNAME);
    // Ownership passes to the geometry here; the caller must not release r afterwards.
    g.record = r;
}

// A size whose margins the paper record does not give: from the spooler's
// form list when the trailer asks for it, else from the data file's custom
// paper (the user-defined paper when the file has none). Sizes in
// thousandths of a millimetre.
bool CustomSize(PDEV* p, PAPERGEOM& g, LONG width, LONG height, DWORD formIndex,
                LPCWSTR formName) {
    pdev_FreeGeometry(&g);
    g.width = pdev_FromMicrons(width);
    g.height = pdev_FromMicrons(height);
    if (p->spoolerForms) {
        FORM_INFO_1W* forms = nullptr;
        DWORD size = 0, count = 0;
        if (prn_EnumForms(p->printer, &forms, &size, &count) == PRN_FORM_OK) {
            for (DWORD i = 0; i < count; ++i) {
                const FORM_INFO_1W& f = forms[i];
                // The first form in list order that meets one of the three tests is taken. Since i
                // + 1 starts at 1, a formIndex of 0 matches no form by index.
                if (i + 1 == formIndex || (formName && str_Equal(f.pName, formName)) ||
                    (f.Size.cx == width && f.Size.cy == height)) {
                    const RECTL& a = f.ImageableArea;
                    g.left = pdev_FromMicrons(a.left);
                    g.right = pdev_FromMicrons(a.right);
                    // The vertical edges may come in either order; the smaller value becomes the
                    // top.
                    g.top = pdev_FromMicrons(a.top < a.bottom ? a.top : a.bottom);
                    g.bottom = pdev_FromMicrons(a.top < a.bottom ? a.bottom : a.top);
                    // The form f lies inside this block, so its edges are read before the block is
                    // freed.
                    GlobalFree(forms);
                    return true;
                }
            }
            if (forms) {
                GlobalFree(forms);
            }
        }
    }
    DDDQVALUE code = ddd_NumberValue(kCustomRangePaper);
    DDDREC_PAPER* r = ddd_GetPaperRecord(p->ddd, kPaperSize, &code, nullptr);
    if (!r) {
        code = ddd_NumberValue(PAPER_USER);
        r = ddd_GetPaperRecord(p->ddd, kPaperSize, &code, nullptr);
    }
    if (!r) {
        return false;
    }
    // Rounds to the nearest tenth of a millimetre: 209950 to 210049 all become 2100.
    const LONG w = (width + 50) / 100;
    const LONG h = (height + 50) / 100;
    LONG left = r->margins1.cx, top = r->margins1.cy;
    LONG right = r->margins2.cx, bottom = r->margins2.cy;
    // A size beyond the printable maximum shares its surplus between the
    // two margins, the odd unit to the right and bottom.
    LONG surplus = w - left - right - r->maxPrintSize.cx;
    // For w 3301, margins of 50 and a printable maximum of 3190 the surplus is 11: left grows by 5
    // to 55, right by 6 to 56, and 3190 remains between them.
    if (surplus > 0) {
        left += surplus / 2;
        right += surplus - surplus / 2;
    }
    surplus = h - top - bottom - r->maxPrintSize.cy;
    if (surplus > 0) {
        top += surplus / 2;
        bottom += surplus - surplus / 2;
    }
    const LONG step = static_cast<LONG>(ddd_GetNumber(p->dddMain, kStepTable, 2, 0));
    // The printable area is cut to a whole number of steps by widening the right and bottom
    // margins: 3190 with step 8 leaves 6 over, so 3184 remains. An area of zero or less is left
    // alone, as its remainder could be negative and shrink the margin.
    if (step > 1) {
        if (w - left - right > 0) {
            right += (w - left - right) % step;
        }
        if (h - top - bottom > 0) {
            bottom += (h - top - bottom) % step;
        }
    }
    // Only the margins were needed, so a custom size leaves g.record null; pdev_ResolvePaper tests
    // for that.
    Release(r);
    // SetTenths would replace the size by one rounded to tenths of a millimetre, so the size
    // converted straight from the caller's values is kept and put back.
    const LONG gw = g.width, gh = g.height;
    SetTenths(p, g, w, h, left, top, w - right, h - bottom);
    g.width = gw;
    g.height = gh;
    return true;
}

// The size of spooler form n (1-based) in thousandths of a millimetre.
bool FormSize(PDEV* p, DWORD n, LONG* width, LONG* height) {
    // Fails on index 0, on a spooler error and on a size that is not positive, and then leaves
    // both outputs untouched.
    PRNFORMCOPY form{};
    if (n == 0 || prn_GetFormByIndex(p->printer, n, &form) != PRN_FORM_OK ||
        form.info.Size.cx <= 0 || form.info.Size.cy <= 0) {
        return false;
    }
    *width = form.info.Size.cx;
    *height = form.info.Size.cy;
    return true;
}

bool RequestedByForm(PDEV* p, PAPERGEOM& g) {
    LPCWSTR name = ddi_GetItemString(p, FUNCID_FORM_NAME);
    FORM_INFO_1W* form = nullptr;
    if (!name || !name[0] || prn_GetFormByName(p->printer, name, &form) != PRN_FORM_OK) {
        return false;
    }
    // The size is read out before the form is freed.
    const LONG width = form->Size.cx, height = form->Size.cy;
    WCHAR formName[PAPERGEOM_NAME] = {};
    str_CopyN(formName, name, PAPERGEOM_NAME);
    GlobalFree(form);
    DDDREC_PAPER* r = PaperOfForm(p, formName);
    bool ok = true;
    // A fixed record supplies the margins while the spooler's form supplies the size. A range
    // record or none at all goes through CustomSize.
    if (r && IsFixed(r)) {
        TakeRecord(p, g, r);
        g.width = pdev_FromMicrons(width);
        g.height = pdev_FromMicrons(height);
    } else {
        Release(r);
        ok = CustomSize(p, g, width, height, prn_FindBuiltinForm(p->printer, formName), formName);
    }
    // Set last because both branches clear the geometry, its name included.
    SetName(g, formName, PAPERGEOM_NAME - 1);
    return ok;
}

bool RequestedBySize(PDEV* p, PAPERGEOM& g) {
    // The item words hold signed 16-bit tenths of a millimetre.
    const LONG width = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PAPER_WIDTH));
    const LONG length = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PAPER_LENGTH));
    DDDREC_PAPER* r = FindPaper(p, [&](DDDREC_PAPER* rec) {
        LONG dw = rec->size.cx - width, dh = rec->size.cy - length;
        // Both sides must lie within 10 units, and user-defined papers never match. A request of
        // 2095 by 2965 finds a 2100 by 2970 record and then takes the record's size, not the
        // requested one.
        return !paper_IsUserDefined(rec->hdr.key) && dw >= -kMatchTolerance &&
               dw <= kMatchTolerance && dh >= -kMatchTolerance && dh <= kMatchTolerance;
    });
    if (r) {
        TakeRecord(p, g, r);
        return true;
    }
    // Tenths become thousandths; index 0 and a null name leave the size as the only way to match a
    // spooler form.
    bool ok = CustomSize(p, g, width * 100, length * 100, 0, nullptr);
    // With an empty name PaperOfForm returns null, so pdev_ResolveDevicePaper passes over its form
    // step.
    SetName(g, nullptr, 0);
    return ok;
}

bool RequestedByCode(PDEV* p, PAPERGEOM& g) {
    const WORD code = ddi_GetItemWord(p, kPaperSize);
    DDDQVALUE value = ddd_NumberValue(code);
    DDDREC_PAPER* r = ddd_GetPaperRecord(p->ddd, kPaperSize, &value, nullptr);
    if (r && IsFixed(r)) {
        TakeRecord(p, g, r);
        return true;
    }
    Release(r);
    LONG width = 0, height = 0;
    // Without a fixed record the code is used as a 1-based spooler form index, both for the size
    // and for the margins.
    return FormSize(p, code, &width, &height) && CustomSize(p, g, width, height, code, nullptr);
}

bool DefaultPaper(PDEV* p, PAPERGEOM& g) {
    DDDREC_PAPER* r = ddd_GetDefaultPaperRecord(p->ddd, kPaperSize, nullptr);
    if (!r) {
        return false;
    }
    TakeRecord(p, g, r);
    return true;
}

// A copy of a geometry that owns its own record.
void CopyGeometry(PDEV* p, PAPERGEOM& to, const PAPERGEOM& from) {
    pdev_FreeGeometry(&to);
    to = from;
    // The assignment copied the record pointer too. It is replaced by a fresh read at once, or
    // both geometries would release the same record. If that read fails the sizes stay and the
    // record is null.
    to.record = from.record ? ReadPaper(p, from.record->hdr.key) : nullptr;
}

// The range bounds go through the same truncating conversion as the geometry, so a size exactly on
// a bound still counts as inside. Width and height are not exchanged.
bool ContainsSize(const DDDREC_PAPER* r, const PAPERGEOM& g) {
    return g.width >= pdev_FromMicrons(r->size.cx * 100) &&
           g.height >= pdev_FromMicrons(r->size.cy * 100) &&
           g.width <= pdev_FromMicrons(r->maxSize.cx * 100) &&
           g.height <= pdev_FromMicrons(r->maxSize.cy * 100);
}

bool pdev_ResolveDevicePaper(PDEV* p) {
    PAPERGEOM& d = p->device;
    const PAPERGEOM& req = p->requested;
    const WORD output = ddi_GetItemWord(p, kOutputPaper);
    // An explicit output paper comes first; kPaperFromSize leaves the choice to the requested
    // paper below.
    if (output != kPaperFromSize) {
        if (DDDREC_PAPER* r = ReadPaper(p, output)) {
            LONG width = 0, height = 0;
            bool haveForm = false;
            // A built-in code doubles as the spooler's form index; other papers are looked up by
            // the record's name.
            if (prn_IsBuiltinForm(p->printer, output)) {
                haveForm = FormSize(p, output, &width, &height);
            } else if (r->name) {
                FORM_INFO_1W* form = nullptr;
                if (prn_GetFormByName(p->printer, r->name, &form) == PRN_FORM_OK) {
                    width = form->Size.cx;
                    height = form->Size.cy;
                    haveForm = true;
                    GlobalFree(form);
                }
            }
            // A range record without a spooler form yields no usable size, so it is released and
            // the search goes on.
            if (haveForm || IsFixed(r)) {
                TakeRecord(p, d, r);
                if (haveForm) {
                    d.width = pdev_FromMicrons(width);
                    d.height = pdev_FromMicrons(height);
                }
                return true;
            }
            Release(r);
        }
    }
    if (DDDREC_PAPER* r = PaperOfForm(p, req.formName)) {
        // A form flagged as variable is printed on the default paper, and defaultPaper tells
        // whether the requested sheet fits on it in both directions.
        if (ddd_GetPaperFlag(&r->hdr) == kVariableFlag) {
            Release(r);
            DDDREC_PAPER* def = ddd_GetDefaultPaperRecord(p->ddd, kPaperSize, nullptr);
            if (!def) {
                return false;
            }
            const bool fits = req.width <= pdev_FromMicrons(def->size.cx * 100) &&
                              req.height <= pdev_FromMicrons(def->size.cy * 100);
            TakeRecord(p, d, def);
            d.defaultPaper = fits;
            return true;
        }
        // The answer is taken before the release because both tests read the record.
        const bool take = IsFixed(r) || ContainsSize(r, req);
        Release(r);
        if (take) {
            CopyGeometry(p, d, req);
            return true;
        }
    }
    bool custom = ddi_GetItemWord(p, kPaperSize) == PAPER_USER;
    // With spooler forms in use, the mere presence of the custom range record lets the device take
    // the requested size unchanged.
    if (!custom && p->spoolerForms) {
        DDDREC_PAPER* range = ReadPaper(p, kCustomRangePaper);
        custom = range != nullptr;
        Release(range);
    }
    if (custom) {
        CopyGeometry(p, d, req);
        return true;
    }
    if (!DefaultPaper(p, d)) {
        return false;
    }
    d.defaultPaper = 1;
    return true;
}

} // namespace

// Multiplies in floating point because the product may not fit a LONG; the result is cut toward
// zero.
LONG pdev_ToDevice(LONG value, LONG resolution) {
    return static_cast<LONG>(static_cast<long double>(value) * resolution / PDEV_UNITS_INCH);
}

// 25400 microns give exactly PDEV_UNITS_INCH; fractions are cut off, so converting there and back
// can lose a little.
LONG pdev_FromMicrons(LONG value) {
    return static_cast<LONG>(static_cast<long double>(value) * PDEV_UNITS_INCH / 25400);
}

LONG pdev_ToMicrons(LONG value) {
    return static_cast<LONG>(static_cast<long double>(value) * 25400 / PDEV_UNITS_INCH);
}

LONG pdev_ToTenthMm(LONG value) {
    // Adding 50 rounds to the nearest tenth and so hides small truncation losses: 209990 microns
    // give 2100.
    return (pdev_ToMicrons(value) + 50) / 100;
}

void pdev_FreeGeometry(PAPERGEOM* geometry) {
    if (geometry) {
        Release(geometry->record);
        // Zeroing clears the record pointer, so freeing the same geometry twice does not release
        // the record twice.
        std::memset(geometry, 0, sizeof *geometry);
    }
}

BOOL pdev_UseDefaultDevicePaper(PDEV* p) {
    // Built in a local so that a missing default leaves p->device as it was. The plain copy below
    // hands the record over, and g must not be freed.
    PAPERGEOM g{};
    if (!DefaultPaper(p, g)) {
        return FALSE;
    }
    pdev_FreeGeometry(&p->device);
    p->device = g;
    p->device.defaultPaper = 1;
    return TRUE;
}

BOOL pdev_ResolvePaper(PDEV* p) {
    PAPERGEOM& req = p->requested;
    pdev_FreeGeometry(&req);
    pdev_FreeGeometry(&p->device);
    const DWORD fields = ddi_GetItemValue(p, FUNCID_FIELDS);
    bool found = (fields & DM_FORMNAME) && RequestedByForm(p, req);
    // Each later source is tried only when the earlier ones failed, so an unknown form name still
    // lets the size or the code decide.
    if (!found && (fields & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
        found = RequestedBySize(p, req);
    }
    if (!found && (fields & DM_PAPERSIZE)) {
        found = RequestedByCode(p, req);
    }
    if (!found && !DefaultPaper(p, req)) {
        return FALSE;
    }
    // A paper code of a built-in form takes the spooler's name for it.
    if (req.record && prn_IsBuiltinForm(p->printer, req.record->hdr.key)) {
        if (LPWSTR name = prn_GetFormName(p->printer, req.record->hdr.key)) {
            SetName(req, name, PAPERGEOM_NAME - 1);
            GlobalFree(name);
        }
    }
    // Must run before the landscape turn, because the device geometry may be copied from the
    // requested one and has to stay unturned.
    if (!pdev_ResolveDevicePaper(p)) {
        return FALSE;
    }
    // A landscape page is the paper turned a quarter to the right (the 90
    // degrees the driver answers for DC_ORIENTATION, as the layout turns
    // it and as margins sent with the page's parameters turn): the page's
    // left edge is the paper's bottom edge, its top the paper's left edge.
    if ((fields & DM_ORIENTATION) && ddi_GetItemWord(p, FUNCID_ORIENTATION) == DMORIENT_LANDSCAPE) {
        // The old values are needed while the fields are overwritten; this copy does not own the
        // record. A 100 by 200 paper with edges 5, 10, 95, 180 (left, top, right, bottom) becomes
        // 200 by 100 with edges 20, 5, 190, 95.
        const PAPERGEOM old = req;
        req.left = old.height - old.bottom;
        req.top = old.left;
        req.right = old.height - old.top;
        req.bottom = old.right;
        req.width = old.height;
        req.height = old.width;
        req.rotated = 1;
    }
    return TRUE;
}
