// The paper-source and output summaries: one static text telling which
// source feeds which paper size and media type, and one telling how the
// output is collated, stapled, punched, printed on two papers and
// delivered; and the paper and media text of one source's tray for the
// tooltips of the printer picture.
//
// Decisions:
// - A text is built aside and handed over only when whole: a setting that
//   cannot be read or a part that does not fit leaves the caller's buffer
//   and the control as they were.
// - Source 1's paper name is cut before its bracketed size on models
//   without a paper list, as the paper summary cuts it.
// - A fax job's single line carries its header, so that it still says
//   what the size is of.
// - The bracketed tray text of a source follows its name after a blank.
// - Source 4's option list is the inserts' list of pages: the 20 settings
//   1834 to 1853 that the insert dialogs fill. The chosen ones are those
//   that hold a page (not 0), named by their display texts in setting
//   order; settings the model lacks are not chosen.
// - The first paper pair of the output text names the paper's source by
//   the devmode's paper source (13), as the second pair does by 328;
//   item 7 is the devmode's orientation, which would print "Portrait"
//   where the tray belongs.
#include "ui/sheet/summary.h"

#include <string>

#include "common/ddd/cst.h"
#include "common/ddd/ddd_services.h"
#include "common/ddd/paper.h"
#include "common/items/item.h"
#include "common/services/str.h"
#include "ui/margins/margins.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kPartChars = 128;
constexpr LONG kSourcesControl = 3854;
constexpr UINT kFirstHeader = 5321, kBeforeJob = 5320;
constexpr UINT kUncollated = 9432, kCollated = 9433, kPaperPair = 9434, kNarrower = 9435,
               kPunchKind = 9446;
constexpr DWORD kFaxJob = 5;
constexpr DWORD kNoTraySize = 273, kNoTrayType = 28;
constexpr DWORD kSplitCapability = 0x8000000;
constexpr WORD kFirstInsertPage = 1834, kInsertPages = 20;

// A source of the summary: its header setting (0: string 5321) and the
// setting naming the tray it takes its paper from.
struct SOURCEROW {
    WORD header;
    WORD media;
};
constexpr SOURCEROW kSourceRows[SUM_SOURCE_LAST] = {
    {0, 265}, {404, 407}, {405, 408}, {406, 409}, {332, 333},
};

using Text = std::u16string;

// The context with another settings pair standing in for its working one.
PAGECTX Over(const PAGECTX* context, BYTE* devmode, BYTE* devData) {
    PAGECTX over = *context;
    over.devmode = devmode ? devmode : context->devmode;
    over.devData = devData ? devData : context->devData;
    return over;
}

bool Number(PAGECTX* context, WORD id, DWORD* value) {
    return item_GetNumber(id, context->devmode, context->devData, value) != FALSE;
}

bool Name(PAGECTX* context, WORD id, Text* out) {
    WCHAR name[kPartChars + 1] = {};
    if (!pctx_GetItemName(context, id, name, kPartChars + 1)) {
        return false;
    }
    *out = name;
    return true;
}

bool String(UINT id, Text* out) {
    WCHAR text[kPartChars + 1] = {};
    if (LoadStringW(ui_GetResourceModule(), id, text, kPartChars + 1) <= 0) {
        return false;
    }
    *out = text;
    return true;
}

// Joins the non-empty parts with ", ".
Text Joined(std::initializer_list<const Text*> parts) {
    Text out;
    for (const Text* part : parts) {
        if (!part->empty()) {
            out += out.empty() ? u"" : u", ";
            out += *part;
        }
    }
    return out;
}

// The size and type names of a tray of the source table, each left out
// when the tray has none.
bool TrayTexts(PAGECTX* context, WORD tray, Text* size, Text* type) {
    WORD ids[5] = {};
    if (!tray_LookupSource(tray, ids)) {
        return true; // a source outside the table has no tray text
    }
    DWORD sizeValue = 0, typeValue = 0;
    if (!Number(context, ids[0], &sizeValue) || !Number(context, ids[2], &typeValue)) {
        return false;
    }
    return (sizeValue == kNoTraySize || Name(context, ids[0], size)) &&
           (typeValue == kNoTrayType || Name(context, ids[2], type));
}

// The source's name and, in brackets, the paper size and media type of
// the tray it takes its paper from.
bool MediaPart(PAGECTX* context, WORD mediaSetting, Text* out) {
    DWORD media = 0;
    Text name, size, type;
    if (!Number(context, mediaSetting, &media) || !Name(context, mediaSetting, &name)) {
        return false;
    }
    DWORD value = 0;
    switch (media) {
    case 4:
        if (!Name(context, 388, &size)) {
            return false;
        }
        break;
    case 7:
        if (!Number(context, 453, &value) || (value != 48 && !Name(context, 453, &size))) {
            return false;
        }
        break;
    case 264:
        if (!Number(context, 447, &value) || (value != 0 && !Name(context, 447, &size))) {
            return false;
        }
        break;
    default:
        if (media <= 0xFFFF && !TrayTexts(context, WORD(media), &size, &type)) {
            return false;
        }
        break;
    }
    *out = name;
    const Text tray = Joined({&size, &type});
    if (!tray.empty()) {
        *out += u" (" + tray + u")";
    }
    return true;
}

// Source 4's chosen options in brackets ("(5, 12)"); empty without any.
Text InsertPages(PAGECTX* context) {
    Text pages;
    for (WORD id = kFirstInsertPage; id < kFirstInsertPage + kInsertPages; ++id) {
        DWORD page = 0;
        Text name;
        if (Number(context, id, &page) && page != 0 && Name(context, id, &name)) {
            pages += pages.empty() ? u"" : u", ";
            pages += name;
        }
    }
    return pages.empty() ? pages : u"(" + pages + u")";
}

Text Limited(Text text) {
    if (text.size() > kPartChars) {
        text.resize(kPartChars);
    }
    return text;
}

} // namespace

LPWSTR sum_PaperSourceLine(int source, PAGECTX* context, BYTE* devmode, BYTE* devData,
                           BOOL withHeader) {
    if (!context || source < SUM_SOURCE_FIRST || source > SUM_SOURCE_LAST) {
        return nullptr;
    }
    PAGECTX over = Over(context, devmode, devData);
    const SOURCEROW& row = kSourceRows[source - 1];
    DWORD jobType = 0;
    if (!over.devmode || !Number(&over, 334, &jobType)) {
        return nullptr;
    }
    Text header, paper, note, media, inserts;
    if (withHeader) {
        if (row.header == 0) {
            if (!String(kFirstHeader, &header)) {
                return nullptr;
            }
        } else {
            if (!Name(&over, row.header, &header)) {
                return nullptr;
            }
            header += u": ";
        }
    }
    if (source == 1) {
        WCHAR name[kPartChars + 1] = {};
        if (!pctx_GetItemName(&over, FUNCID_PAPER_SIZE, name, kPartChars + 1)) {
            return nullptr;
        }
        if (!paper_HasList(pctx_GetDddSet(&over))) {
            paper_CutName(name, PAPER_CUT_NAME);
        }
        paper = name;
    }
    // The header ends with its own separator: it leads the line without ", ".
    Text line = Limited(header);
    if (jobType != kFaxJob) {
        DWORD flag = 0;
        if ((source == 2 && Number(&over, 1340, &flag) && flag != 0) ||
            (source == 5 && Number(&over, 332, &flag) && flag == 1)) {
            if (!String(kBeforeJob, &note)) {
                return nullptr;
            }
        }
        if (!MediaPart(&over, row.media, &media)) {
            return nullptr;
        }
        if (source == 4) {
            inserts = InsertPages(&over);
        }
    }
    const Text parts[] = {Limited(paper), Limited(note), Limited(media), Limited(inserts)};
    line += Joined({&parts[0], &parts[1], &parts[2], &parts[3]});
    return str_Duplicate(line.c_str());
}

BOOL sum_ShowPaperSources(PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    DWORD jobType = 0;
    if (!page || !context->devmode || !Number(context, 334, &jobType)) {
        return FALSE;
    }
    int others[3] = {};
    int count = 0;
    if (jobType != kFaxJob) {
        if (ddd_HasCapability(pctx_GetDddSet(context), kSplitCapability)) {
            for (int source = 2; source <= 4; ++source) {
                DWORD used = 0;
                if (!Number(context, kSourceRows[source - 1].header, &used)) {
                    return FALSE;
                }
                if (used == 1) {
                    others[count++] = source;
                }
            }
        } else {
            DWORD separator = 0;
            if (!Number(context, 332, &separator)) {
                return FALSE;
            }
            if (separator != 0) {
                others[count++] = 5;
            }
        }
    }
    LPWSTR first = sum_PaperSourceLine(1, context, nullptr, nullptr,
                                       count > 0 || jobType == kFaxJob);
    if (!first) {
        return FALSE;
    }
    Text text = first;
    GlobalFree(first);
    for (int i = 0; i < count; ++i) {
        LPWSTR line = sum_PaperSourceLine(others[i], context, nullptr, nullptr, TRUE);
        if (!line) {
            return FALSE;
        }
        text += u"\r\n";
        text += line;
        GlobalFree(line);
    }
    return SetDlgItemTextW(page, int(kSourcesControl), text.c_str());
}

BOOL sum_OutputText(PAGECTX* context, LPWSTR out, DWORD room) {
    if (!context || !context->devmode || !out || room == 0) {
        return FALSE;
    }
    DWORD collate = 0, staple = 0, punch = 0, paper = 0, source = 0, paper2 = 0, source2 = 0,
          trayKind = 0, marked = 0;
    if (!Number(context, 18, &collate) || !Number(context, 320, &staple) ||
        !Number(context, 341, &punch) || !Number(context, FUNCID_PAPER_SIZE, &paper) ||
        !Number(context, FUNCID_DEFAULT_SOURCE, &source) || !Number(context, 327, &paper2) ||
        !Number(context, 328, &source2) || !Number(context, 448, &trayKind) ||
        !Number(context, 1329, &marked)) {
        return FALSE;
    }
    Text text, part;
    if (!String(collate ? kCollated : kUncollated, &text)) {
        return FALSE;
    }
    if (staple != 0) {
        if (!Name(context, 320, &part)) {
            return FALSE;
        }
        const size_t comma = part.rfind(u',');
        if (comma != Text::npos) {
            part.erase(0, part.find_first_not_of(u' ', comma + 1));
        }
        text += u", " + part;
    }
    if (punch != 0) {
        CSTSTATE* state = cst_CreateState();
        UISTATE* ui = wnd_GetUIState(pctx_GetWindow(context));
        const bool evaluated =
            state && cst_Evaluate(0, ui ? ui->printer : nullptr, pctx_GetDddSet(context),
                                  context->devmode, context->devData, nullptr, 445, 0, nullptr,
                                  state, nullptr, 1) == CST_OK;
        const bool left = evaluated && state->kind == 6;
        cst_FreeState(state);
        Text kind, name;
        if (!evaluated || !(left ? String(kPunchKind, &kind) : Name(context, 445, &kind)) ||
            !Name(context, 341, &name)) {
            return FALSE;
        }
        if (punch == 5) {
            const size_t open = name.rfind(u'(');
            name.erase(0, open == Text::npos ? 0 : open);
        }
        text += u", " + kind + u" " + name;
    }
    if (collate == 9 || collate == 10 || punch == 5) {
        int narrower = 0; // 1 the first paper, 2 the second
        if (marked) {
            const CSTCONTEXT settings = {pctx_GetDddSet(context), context->devmode,
                                         context->devData};
            SIZE sizes[2] = {};
            const DWORD codes[2] = {paper, paper2};
            for (int i = 0; i < 2; ++i) {
                WORD status = 0;
                const DDDQVALUE value = ddd_NumberValue(codes[i]);
                DDDREC_PAPER* record =
                    ddd_GetPaperRecord(settings.set, FUNCID_PAPER_SIZE, &value, &status);
                if (!record) {
                    return FALSE;
                }
                ddd_ReleaseRecord(&record->hdr);
                if (!paper_GetGeometry(&settings, WORD(codes[i]), &sizes[i], nullptr, nullptr,
                                       nullptr)) {
                    return FALSE;
                }
            }
            narrower = sizes[0].cx < sizes[1].cx ? 1 : sizes[1].cx < sizes[0].cx ? 2 : 0;
        }
        Text pairs, names[4], mark;
        const WORD ids[4] = {FUNCID_PAPER_SIZE, FUNCID_DEFAULT_SOURCE, 327, 328};
        for (int i = 0; i < 4; ++i) {
            if (!Name(context, ids[i], &names[i])) {
                return FALSE;
            }
        }
        if (!String(kPaperPair, &pairs) || (narrower && !String(kNarrower, &mark))) {
            return FALSE;
        }
        text += u"\r\n" + pairs + names[0] + u" " + names[1] + (narrower == 1 ? mark : u"") +
                u", " + names[2] + u" " + names[3] + (narrower == 2 ? mark : u"");
    }
    if (trayKind != 0) {
        Text tray, second;
        const WORD secondId = trayKind == 1 ? 449 : trayKind <= 4 ? 450 : 0;
        if (!Name(context, 448, &tray) || (secondId && !Name(context, secondId, &second))) {
            return FALSE;
        }
        text += u"\r\n" + tray;
        if (!second.empty()) {
            text += u" (" + second + u")";
        }
    }
    if (text.size() >= room) {
        return FALSE;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return TRUE;
}

LPWSTR sum_TrayPaperText(PAGECTX* context, WORD sourceCode) {
    Text size, type;
    if (!context || !context->devmode || !tray_LookupSource(sourceCode, nullptr) ||
        !TrayTexts(context, sourceCode, &size, &type)) {
        return nullptr;
    }
    return str_Duplicate(Joined({&size, &type}).c_str());
}
