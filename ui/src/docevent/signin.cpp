// Sign-in at the start of a document: the driver's dialog (template 3550)
// or the optional sign-in component asks for the user's identity for the
// printer's job accounting; the answers go into the job's device data.
//
// Decisions taken where the flow leaves a choice:
// - Capability bits 70, 71 and 72 of the model say: one kind of sign-in
//   only (the radios and their label hidden), no password field, no
//   account field.
// - A field whose driver data has no length options takes 0 as its
//   minimum and the rule's maximum as its maximum in ANSI bytes.
// - The field's name in a message is its label's text without the
//   mnemonic marker and the closing colon.
// - The component's answer must hold three well-formed entries inside its
//   1,024 bytes, each named as asked in the order asked; anything else
//   fails the prompt.
#include <cstring>
#include <string>
#include <vector>

#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "common/services/b64.h"
#include "send_internal.h"
#include "ui/docevent/docev.h"
#include "ui/docevent/signin_com.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/tips.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kTemplate = 3550;
constexpr DWORD kCapSingleKind = DDD_CAP_BIT(70);
constexpr DWORD kCapNoPassword = DDD_CAP_BIT(71);
constexpr DWORD kCapNoAccount = DDD_CAP_BIT(72);
constexpr DWORD kCapEncodedPassword = 0x40000000;

constexpr DWORD kEmptyOk = 0x200;
constexpr DWORD kEncoded = 0x2000;

// Controls.
constexpr int kUser = 1343, kPassword = 1347, kAccount = 3523, kUserId = 3531,
              kUserIdPassword = 3532;
constexpr int kKindLabel = 3551, kKind0 = 3552, kKind1 = 3553;
constexpr int kSignIn = 1092, kCancelButton = 1091, kHelpButton = 1341;
constexpr LONG kCaption = 265;
constexpr UINT kCancelledText = 5192;
constexpr UINT kNameIsPasswordText = 9331;

const WORD kNames[] = {9235, 9220, 9221, 0};
const WORD kNamesWide[] = {9222, 0};
const WORD kPlain[] = {9235, 9220, 0};
const WORD kNoWide[] = {9233, 0};
const WORD kDigits[] = {9219, 0};

struct FieldRule {
    int control;
    WORD setting;
    int label;
    DWORD maxChars;
    DWORD flags;
    TEXTRULE rule;
};
// In the order the sign-in checks them.
const FieldRule kFields[] = {
    {kUser, 5174, 1299, 32, 0x0202, {kNames, kNamesWide, nullptr, nullptr, 425}},
    {kPassword, 5175, 1300, 12, 0x2202, {kPlain, kNoWide, nullptr, nullptr, 738}},
    {kAccount, 5176, 3522, 32, 0x0202, {kPlain, kNoWide, nullptr, nullptr, 738}},
    {kUserId, 5184, 3529, 24, 0x0302, {kNames, kNamesWide, nullptr, nullptr, 425}},
    {kUserIdPassword, 5185, 3530, 12, 0x2602, {kDigits, kNoWide, nullptr, nullptr, 743}},
};

// The dialog record (DWLP_USER).
struct SignInRecord {
    HANDLE printer;
    // The dialog's copies of the job devmode and device data: the job's
    // take them only when the user signs in.
    DRVDEVMODEEX devmode;
    DEVDATA devData;
    DDDSET* set;
    DWORD faxKind;
    DWORD modeFlag; // 1 when setting 5163 is 0
    bool warning;   // a message box is up
    bool refused;   // a field was refused by the message now being handled
};

// Posted after a refusal: the click that moved the focus away from the
// refused field has been handled by then.
constexpr UINT kRefusalDone = WM_APP + 1;

SignInRecord* RecordOf(HWND dialog) {
    return reinterpret_cast<SignInRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// A number setting of the dialog's copy; 0 when it cannot be read.
DWORD Number(SignInRecord* r, WORD funcId) {
    return docev_Setting(&r->devmode, &r->devData, funcId);
}

bool SetByte(void* devmode, DEVDATA* devData, WORD funcId, DWORD value) {
    return item_SetByType(devmode, devData, funcId, 8, value) == ITEM_OK;
}

std::u16string Text(void* devmode, DEVDATA* devData, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK || type != 6 ||
        !value) {
        return {};
    }
    return reinterpret_cast<LPCWSTR>(value);
}

bool SetText(void* devmode, DEVDATA* devData, WORD funcId, const std::u16string& text) {
    LPCWSTR p = text.c_str();
    return item_SetValue(funcId, devmode, devData, 6, DWORD((text.size() + 1) * sizeof(WCHAR)),
                         &p) == ITEM_OK;
}

// Base64 of the text's ANSI form, or the ANSI text a Base64 text decodes to,
// as wide text; empty when either fails.
std::u16string Encode(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    LPSTR ansi = ui_ToAnsi(text.c_str());
    if (!ansi) {
        return {};
    }
    const int length = int(std::strlen(ansi));
    std::vector<char> out(size_t(b64_EncodedSize(length) > 0 ? b64_EncodedSize(length) : 1));
    int written = 0;
    std::u16string result;
    if (b64_Encode(reinterpret_cast<const BYTE*>(ansi), length, out.data(), &written,
                   int(out.size())) == B64_OK) {
        result.assign(out.begin(), out.begin() + written);
    }
    GlobalFree(ansi);
    return result;
}

std::u16string Decode(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    std::string ansi(text.begin(), text.end());
    std::vector<BYTE> out(size_t(b64_DecodedSize(int(ansi.size())) > 0
                                     ? b64_DecodedSize(int(ansi.size()))
                                     : 1));
    int written = 0;
    if (b64_Decode(ansi.c_str(), int(ansi.size()), out.data(), &written, int(out.size())) !=
        B64_OK) {
        return {};
    }
    std::string clear(out.begin(), out.begin() + written);
    LPWSTR wide = ui_ToWide(clear.c_str());
    std::u16string result = wide ? wide : u"";
    GlobalFree(wide);
    return result;
}

// The field's length bounds in ANSI bytes: option records 1 and 2 of its
// setting.
void Bounds(DDDSET* set, const FieldRule& f, DWORD* lowest, DWORD* highest) {
    DWORD bounds[2] = {0, f.maxChars};
    for (WORD n = 1; set && n <= 2; ++n) {
        DDDREC* record = nullptr;
        WORD type = 0;
        if (ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, f.setting, n, &type,
                              &record) != DDD_OK ||
            !record) {
            continue;
        }
        DWORD number = 0;
        if (ddd_ValueNumber(&reinterpret_cast<const DDDREC_OPTION*>(record)->value, &number)) {
            bounds[n - 1] = number;
        }
        void* release = record;
        ddd_FreeRecord(&release, -1);
    }
    *lowest = bounds[0];
    *highest = bounds[1];
}

// A field's setting back at the driver data's default; empty when the data
// gives none (as a fresh job's device data has it).
void ResetField(SignInRecord* r, const FieldRule& f) {
    SetText(&r->devmode, &r->devData, f.setting, std::u16string());
    ddd_SetItemDefault(r->set, &r->devmode, &r->devData, f.setting);
}

const FieldRule* FieldOf(int control) {
    for (const FieldRule& f : kFields) {
        if (f.control == control) {
            return &f;
        }
    }
    return nullptr;
}

std::u16string Shown(SignInRecord* r, const FieldRule& f) {
    std::u16string text = Text(&r->devmode, &r->devData, f.setting);
    return (f.flags & kEncoded) ? Decode(text) : text;
}

void Show(HWND dialog, int id, bool shown) {
    if (HWND control = GetDlgItem(dialog, id)) {
        ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
        EnableWindow(control, shown ? TRUE : FALSE);
    }
}

// The user field of the current kind decides the sign-in button (and, in
// kind 1, the password field).
void UpdateButtons(HWND dialog, SignInRecord* r) {
    const bool kind1 = Number(r, 5183) == 1;
    const int user = kind1 ? kUserId : kUser;
    const bool filled = GetWindowTextLengthW(GetDlgItem(dialog, user)) > 0;
    EnableWindow(GetDlgItem(dialog, kSignIn), filled ? TRUE : FALSE);
    if (kind1 && !ddd_HasCapability(r->set, kCapNoPassword)) {
        EnableWindow(GetDlgItem(dialog, 3530), filled ? TRUE : FALSE);
        EnableWindow(GetDlgItem(dialog, kUserIdPassword), filled ? TRUE : FALSE);
    }
}

void Layout(HWND dialog, SignInRecord* r) {
    const bool kind1 = Number(r, 5183) == 1;
    const bool noPassword = ddd_HasCapability(r->set, kCapNoPassword) != FALSE;
    const bool noAccount = ddd_HasCapability(r->set, kCapNoAccount) != FALSE;
    for (const FieldRule& f : kFields) {
        const bool ofKind = (f.control == kUserId || f.control == kUserIdPassword) == kind1;
        const bool isPassword = f.control == kPassword || f.control == kUserIdPassword;
        const bool shown = ofKind && !(isPassword && noPassword) &&
                           !(f.control == kAccount && noAccount);
        Show(dialog, f.control, shown);
        Show(dialog, f.label, shown);
        if (shown) {
            SendDlgItemMessageW(dialog, f.control, EM_LIMITTEXT, f.maxChars, 0);
            SetDlgItemTextW(dialog, f.control, Shown(r, f).c_str());
        }
    }
    UpdateButtons(dialog, r);
}

// The field's name for a message: its label without "&" and a closing ":".
std::u16string FieldName(HWND dialog, const FieldRule& f) {
    WCHAR label[128] = {};
    GetDlgItemTextW(dialog, f.label, label, 128);
    std::u16string name;
    for (const WCHAR* c = label; *c; ++c) {
        if (*c != u'&') {
            name += *c;
        }
    }
    while (!name.empty() && (name.back() == u':' || name.back() == u' ')) {
        name.pop_back();
    }
    return name;
}

std::u16string Decimal(DWORD n) {
    WCHAR text[16] = {};
    ui_Format(text, 16, u"%d", n);
    return text;
}

// The refused field takes the focus back, emptied: what the user types
// next (thinking it goes to the field they moved to, a password) never
// lands after the refused text and is never kept in its place.
void TakeBack(HWND dialog, SignInRecord* r, const FieldRule& f) {
    SetDlgItemTextW(dialog, f.control, u"");
    SetFocus(GetDlgItem(dialog, f.control));
    r->warning = false;
    r->refused = true;
    PostMessageW(dialog, kRefusalDone, 0, 0);
}

void Refuse(HWND dialog, SignInRecord* r, const FieldRule& f, DWORD lowest, DWORD highest) {
    if (r->warning) {
        return;
    }
    r->warning = true;
    const std::u16string name = FieldName(dialog, f), low = Decimal(lowest),
                         high = Decimal(highest), half = Decimal(highest / 2);
    UIFMTARG args[4] = {reinterpret_cast<UIFMTARG>(name.c_str()),
                        reinterpret_cast<UIFMTARG>(low.c_str()),
                        reinterpret_cast<UIFMTARG>(high.c_str()),
                        reinterpret_cast<UIFMTARG>(half.c_str())};
    const int count = f.rule.messageId == 425 ? 4 : 3;
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), UINT(f.rule.messageId), 1024, &text, args,
                        count)) {
        ui_MessageBoxRes(dialog, kCaption, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING, text);
        GlobalFree(text);
    } else {
        ui_MessageBoxRes(dialog, kCaption, nullptr, MB_OK | MB_ICONWARNING, f.rule.messageId,
                         nullptr);
    }
    TakeBack(dialog, r, f);
}

std::u16string FieldText(HWND dialog, const FieldRule& f) {
    std::vector<WCHAR> buffer(f.maxChars + 1, 0);
    GetDlgItemTextW(dialog, f.control, buffer.data(), int(buffer.size()));
    return buffer.data();
}

// A user field that holds what its kind's password field holds is the
// password typed where the name goes (the user field has the focus back
// after a refusal while the user meant to type into the password field):
// it is refused, so the password never becomes a name, which is stored
// and saved in the clear.
bool NameIsPassword(HWND dialog, SignInRecord* r) {
    const bool kind1 = Number(r, 5183) == 1;
    const FieldRule& user = kFields[kind1 ? 3 : 0];
    const FieldRule& password = kFields[kind1 ? 4 : 1];
    const std::u16string name = FieldText(dialog, user);
    if (name.empty() || !IsWindowVisible(GetDlgItem(dialog, password.control)) ||
        name != FieldText(dialog, password) || r->warning) {
        return false;
    }
    r->warning = true;
    ui_MessageBoxRes(dialog, kCaption, nullptr, MB_OK | MB_ICONWARNING, kNameIsPasswordText,
                     nullptr);
    TakeBack(dialog, r, user);
    return true;
}

// Checks a field's text and stores it as its setting; a bad one is refused
// with the rule's message, emptied and focused again; its setting keeps
// its stored value.
bool CheckField(HWND dialog, SignInRecord* r, const FieldRule& f) {
    const std::u16string text = FieldText(dialog, f);
    DWORD lowest = 0, highest = 0;
    Bounds(r->set, f, &lowest, &highest);
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    bool good = ui_ToAnsiStrict(text.c_str(), &ansi, &bytes) != FALSE;
    GlobalFree(ansi);
    good = good && ui_ValidateText(text.c_str(), &f.rule, f.flags & ~kEncoded, 0);
    good = good && ((bytes == 0 && (f.flags & kEmptyOk)) || (bytes >= lowest && bytes <= highest));
    if (good) {
        good = SetText(&r->devmode, &r->devData, f.setting,
                       (f.flags & kEncoded) ? Encode(text) : text);
    }
    if (!good) {
        Refuse(dialog, r, f, lowest, highest);
    }
    return good;
}

void Initialise(HWND dialog, SignInRecord* r) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
    const bool mode1 = r->modeFlag == 1;
    if (Number(r, mode1 ? 5168 : 5169) == 0) {
        for (const FieldRule& f : kFields) {
            ResetField(r, f);
        }
    }
    const struct {
        int control;
        WORD setting;
    } masks[] = {{kAccount, WORD(mode1 ? 5172 : 5173)},
                 {kUser, WORD(mode1 ? 5170 : 5171)},
                 {kUserId, WORD(mode1 ? 5170 : 5171)}};
    for (const auto& m : masks) {
        SendDlgItemMessageW(dialog, m.control, EM_SETPASSWORDCHAR,
                            Number(r, m.setting) ? WPARAM(u'*') : 0, 0);
    }
    if (r->faxKind) {
        SetByte(&r->devmode, &r->devData, 5183, 0);
        CheckRadioButton(dialog, kKind0, kKind1, kKind0);
        EnableWindow(GetDlgItem(dialog, kKind0), FALSE);
        EnableWindow(GetDlgItem(dialog, kKind1), FALSE);
    } else {
        CheckRadioButton(dialog, kKind0, kKind1, Number(r, 5183) == 1 ? kKind1 : kKind0);
    }
    if (ddd_HasCapability(r->set, kCapSingleKind)) {
        Show(dialog, kKindLabel, false);
        Show(dialog, kKind0, false);
        Show(dialog, kKind1, false);
    }
    Layout(dialog, r);
}

void ShowHelp(HWND dialog, SignInRecord* r, UINT message, WPARAM wParam, LPARAM lParam) {
    WCHAR file[MAX_PATH] = {};
    const DIALOGSET* set = page_FindDialogSet(kTemplate);
    if (r && set && ui_GetDriverHelpFile(r->printer, file, MAX_PATH)) {
        ui_ShowHelp(dialog, file, message, wParam, lParam, set->controls->helpContext,
                    set->controls->helpPairs);
    }
}

void SignIn(HWND dialog, SignInRecord* r) {
    if (NameIsPassword(dialog, r)) {
        return;
    }
    for (const FieldRule& f : kFields) {
        if (!CheckField(dialog, r, f)) {
            return;
        }
    }
    const bool kind1 = Number(r, 5183) == 1;
    for (const FieldRule& f : kFields) {
        const bool ofKind1 = f.control == kUserId || f.control == kUserIdPassword;
        if (ofKind1 != kind1) {
            ResetField(r, f);
        }
    }
    EndDialog(dialog, 1);
}

void Cancel(HWND dialog) {
    ui_MessageBoxRes(dialog, kCaption, nullptr, MB_OK | MB_ICONWARNING, kCancelledText, nullptr);
    EndDialog(dialog, 0);
}

// ---- The component ----------------------------------------------------------

std::string AnsiString(HMODULE module, UINT id) {
    const std::u16string wide = ui_LoadWholeString(module, id);
    LPSTR ansi = ui_ToAnsi(wide.c_str());
    std::string text = ansi ? ansi : "";
    GlobalFree(ansi);
    return text;
}

void AppendRange(std::string& out, unsigned low, unsigned high) {
    if (high < low) {
        return;
    }
    char text[24];
    if (low == high) {
        std::snprintf(text, sizeof text, "%X", low);
    } else {
        std::snprintf(text, sizeof text, "%X-%X", low, high);
    }
    if (!out.empty() && out.back() != ' ' && out.back() != ':') {
        out += ',';
    }
    out += text;
}

// String 9266 followed by the ranges of the single-byte and the
// double-byte lists.
std::string AllowedText(HMODULE module, const WORD* singles, const WORD* doubles) {
    std::string prefix = AnsiString(module, 9266);
    std::string ranges;
    const std::vector<BYTE> s = ui_ReadRuleList(module, singles);
    for (size_t i = 0; i + 1 < s.size() && s[i]; i += 2) {
        AppendRange(ranges, s[i], s[i + 1]);
    }
    const std::vector<BYTE> d = ui_ReadRuleList(module, doubles);
    for (size_t i = 0; i + 3 < d.size() && (d[i] || d[i + 1]); i += 4) {
        AppendRange(ranges, unsigned(d[i] << 8 | d[i + 1]), unsigned(d[i + 2] << 8 | d[i + 3]));
    }
    return prefix + ranges;
}

// NUL-separated texts closed by one more NUL.
std::string List(std::initializer_list<std::string> texts) {
    std::string list;
    for (const std::string& t : texts) {
        list += t;
        list += '\0';
    }
    list += '\0';
    return list;
}

// The three "name=value" answers, read only within the buffer; false for
// fewer than three, an entry without "=", another name or one that runs
// to the buffer's end unterminated.
bool ParseAnswers(const char* buffer, DWORD size, const std::string names[3],
                  std::string values[3]) {
    DWORD at = 0;
    for (int i = 0; i < 3; ++i) {
        if (at >= size) {
            return false;
        }
        const void* end = std::memchr(buffer + at, 0, size - at);
        if (!end) {
            return false;
        }
        const std::string entry(buffer + at, static_cast<const char*>(end));
        const size_t equals = entry.find('=');
        if (entry.empty() || equals == std::string::npos || entry.substr(0, equals) != names[i]) {
            return false;
        }
        values[i] = entry.substr(equals + 1);
        at += DWORD(entry.size()) + 1;
    }
    return true;
}

} // namespace

int docev_AskSignInComponent(HWND owner, DRVDEVMODEEX* devmode, DEVDATA* devData,
                             DDDFILE* dataFile) {
    if (!devmode || !devData) {
        return -1;
    }
    const HRESULT initialised = CoInitialize(nullptr);
    IVastSignIn* component = nullptr;
    int result = -1;
    if (SUCCEEDED(CoCreateInstance(CLSID_VastSignIn, nullptr,
                                   CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IVastSignIn,
                                   reinterpret_cast<void**>(&component))) &&
        component) {
        HMODULE module = ui_GetResourceModule();
        const std::string names[3] = {AnsiString(module, 9263), AnsiString(module, 9264),
                                      AnsiString(module, 9265)};
        const std::string labels[3] = {AnsiString(module, 9267), AnsiString(module, 9268),
                                       AnsiString(module, 9269)};
        const std::string notes[3] = {AnsiString(module, 9270), AnsiString(module, 9271),
                                      AnsiString(module, 9272)};
        const std::string first = AllowedText(module, kNames, kNamesWide);
        const std::string other = AllowedText(module, kPlain, kNoWide);
        bool described = true;
        for (int i = 0; i < 3 && described; ++i) {
            const std::string list = List({i == 0 ? first : other, labels[i], notes[i]});
            described = SUCCEEDED(
                component->DescribeField(names[i].c_str(), list.data(), DWORD(list.size())));
        }
        const std::string nameList = List({names[0], names[1], names[2]});
        std::vector<char> answers(SIGNIN_ANSWER_BYTES, 0);
        std::string values[3];
        if (described &&
            SUCCEEDED(component->Ask(owner, nameList.data(), DWORD(nameList.size()),
                                     answers.data(), SIGNIN_ANSWER_BYTES)) &&
            ParseAnswers(answers.data(), SIGNIN_ANSWER_BYTES, names, values)) {
            static const WORD kSettings[3] = {5174, 5176, 5175};
            DDDSET set = {};
            set.main = dataFile;
            bool stored = true;
            for (int i = 0; i < 3; ++i) {
                LPWSTR wide = ui_ToWide(values[i].c_str());
                const bool converted = wide != nullptr;
                std::u16string text = converted ? wide : u"";
                GlobalFree(wide);
                stored = stored && converted;
                if (i == 2 && dataFile && ddd_HasCapability(&set, kCapEncodedPassword)) {
                    text = Encode(text);
                }
                stored = stored && SetText(devmode, devData, kSettings[i], text);
            }
            result = stored ? 1 : -1;
        }
        std::memset(answers.data(), 0, answers.size());
        component->Release();
    }
    if (SUCCEEDED(initialised)) {
        CoUninitialize();
    }
    return result;
}

INT_PTR CALLBACK dlg_SignInProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    SignInRecord* r = message == WM_INITDIALOG ? nullptr : RecordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        if (!lParam) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        Initialise(dialog, reinterpret_cast<SignInRecord*>(lParam));
        return TRUE;
    case WM_COMMAND: {
        if (!r) {
            return FALSE;
        }
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (const FieldRule* f = FieldOf(id)) {
            if (code == EN_CHANGE) {
                DWORD lowest = 0, highest = 0;
                Bounds(r->set, *f, &lowest, &highest);
                const DWORD limit = highest < f->maxChars ? highest : f->maxChars;
                ui_LimitTextBytes(reinterpret_cast<HWND>(lParam), UI_LIMIT_EDIT, limit, nullptr,
                                  nullptr);
                if (id == kUser || id == kUserId) {
                    UpdateButtons(dialog, r);
                }
            } else if (code == EN_KILLFOCUS && !r->warning) {
                CheckField(dialog, r, *f);
            }
            return TRUE;
        }
        switch (id) {
        case IDOK:
        case kSignIn:
            // A click whose focus change refused a field does not sign in:
            // the user is looking at the message.
            if (!r->refused) {
                SignIn(dialog, r);
            }
            return TRUE;
        case IDCANCEL:
        case kCancelButton:
            Cancel(dialog);
            return TRUE;
        case kKind0:
        case kKind1:
            if (code == BN_CLICKED) {
                SetByte(&r->devmode, &r->devData, 5183, id == kKind1 ? 1 : 0);
                Layout(dialog, r);
            }
            return TRUE;
        case kHelpButton:
            ShowHelp(dialog, r, WM_NOTIFY, 0, 0);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case kRefusalDone:
        if (r) {
            r->refused = false;
        }
        return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
        ShowHelp(dialog, r, message, wParam, lParam);
        return TRUE;
    default:
        return FALSE;
    }
}

int docev_PromptAtPrintTime(DRVDEVMODEEX* devmode, DEVDATA* devData, DDDSET* set,
                            HANDLE printer) {
    if (!devmode || !devData || !set) {
        return -1;
    }
    HWND owner = GetActiveWindow();
    HMODULE module = ui_GetResourceModule();
    if (!module) {
        return -1;
    }
    DWORD value = 0;
    if (!item_GetNumber(5203, devmode, devData, &value)) {
        return -1;
    }
    if (value == 0) {
        return 1;
    }
    DWORD mode = 0;
    if (!item_GetNumber(5163, devmode, devData, &mode)) {
        return -1;
    }
    const DWORD modeFlag = mode == 0 ? 1 : 0;
    const WORD promptSetting = modeFlag ? 5164 : 5165;
    DWORD prompt = 0;
    if (!item_GetNumber(promptSetting, devmode, devData, &prompt)) {
        return -1;
    }
    DWORD useComponent = 0;
    if (item_GetNumber(5186, devmode, devData, &useComponent) && useComponent) {
        BOOL present = FALSE;
        if (!os_ProbeSignInComponent(set, &present)) {
            return -1;
        }
        if (present) {
            int result = docev_AskSignInComponent(owner, devmode, devData, set->main);
            if (result == 1 && !(SetByte(devmode, devData, promptSetting, 1) &&
                                 SetByte(devmode, devData, 5183, 0))) {
                result = -1;
            }
            return result;
        }
    }
    if (prompt != 1) {
        return 1;
    }
    auto* record = static_cast<SignInRecord*>(GlobalAlloc(GPTR, sizeof(SignInRecord)));
    if (!record) {
        return -1;
    }
    std::memcpy(&record->devmode, devmode, sizeof(DRVDEVMODEEX));
    record->printer = printer;
    std::memcpy(&record->devData, devData, sizeof(DEVDATA));
    record->set = set;
    record->modeFlag = modeFlag;
    const WORD deviceClass = ddd_GetDeviceClass(set->main);
    DWORD jobType = 0, faxLimit = 0;
    item_GetNumber(334, devmode, devData, &jobType);
    const bool faxJob = deviceClass == 2 || (deviceClass == 4 && jobType == 5);
    record->faxKind = faxJob && !(item_GetNumber(381, devmode, devData, &faxLimit) && faxLimit == 1);
    const INT_PTR answer = DialogBoxParamW(module, MAKEINTRESOURCEW(kTemplate), owner,
                                           dlg_SignInProc, reinterpret_cast<LPARAM>(record));
    int result = -1;
    if (answer == 1) {
        std::memcpy(devmode, &record->devmode, sizeof(DRVDEVMODEEX));
        std::memcpy(devData, &record->devData, sizeof(DEVDATA));
        if (os_IsIEProtectedMode()) {
            usr_DeleteSettingInfo(printer, set);
        } else {
            USERSETTINGINFO user = {};
            if (usr_FromDeviceData(printer, set, devData, &user)) {
                usr_Save(printer, set, &user, USR_SAVE_AS_IS);
            }
            std::memset(&user, 0, sizeof user);
        }
        result = 1;
    }
    std::memset(record, 0, sizeof(SignInRecord)); // it held the passwords
    GlobalFree(record);
    return result;
}
