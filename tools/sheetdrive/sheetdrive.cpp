// sheetdrive: opens a printer's document (or, with --device, device)
// property sheet headless, as the spooler does for an application: it
// loads the printer's config file (the interface library its driver names),
// runs compstui over the library's DrvDocumentPropertySheets or
// DrvDevicePropertySheets, plays a script of user actions on the sheet and
// prints the transcript of what the pages were told. With --png DIR it first
// shows every page in turn and writes its picture (DIR/page-N.png, N from
// 1; --dpi sets the display's resolution the sheet is laid out and drawn
// at), then goes back to the first page and plays the script; after the
// transcript it lists the tabs it pictured, each with its text and the
// template its page was built from ("tab 1: 518 \"Basic\""). Every dialog
// or sheet the script gives a block (see below) is pictured too, as it
// opens, before its block's steps: DIR/dialog-TEMPLATE.png or
// DIR/sheet-TEMPLATE.png, a later opening of the same template
// DIR/dialog-TEMPLATE-2.png and so on (an empty block pictures a dialog and
// cancels it); a sheet's pages each as well, DIR/sheet-TEMPLATE-tab-N.png.
//
// With --fit it first shows every page in turn and measures the item texts
// of its lists, combo boxes and tree views, and the texts of its labels
// and buttons, with each control's font, as the page shows them at run
// time; every text that does not fit its control follows the transcript
// (after the tabs) as a line: fit: tab N control ID "TEXT" needs W of ROOM
// pixels (W x H of W x H for a label or button), and so does a label naming
// a field that says what another one naming a field says elsewhere (fit:
// tab N control ID "TEXT" says what control ID says) and a field (an edit,
// combo box, list, tree view or track bar) that no text or picture beside
// it or above it names (fit: tab N control ID has no label). Up-downs and
// pictures count as fields: an up-down at no field's edge stands alone
// (fit: tab N control ID is an up-down beside no field), a picture that
// names no field is named as a field is (or by a named field above it), and
// a picture that is a generated placeholder of the resource file (its id
// in digits on its id's colour, placeholder.h) is named (fit: tab N control
// ID shows the placeholder of picture N). Every dialog and sheet the script
// has a block for is measured too, as it opens: a dialog's lines name it
// "dialog TEMPLATE", a sheet's pages "sheet TEMPLATE tab N" (each page
// shown in turn, then the page it opened on again). And after every step
// of the script and of its blocks (but OK, Cancel and Finish) the window
// the step played on is measured again as it then stands (a sheet's page
// it shows), so a field a change shows, or a label a change empties, is
// seen; each line is written once.
//
// With --shown it first shows every page in turn and lists what each of its
// shown controls that holds a setting shows, one line each after the
// transcript (after the tabs): shown: tab N control ID followed by "TEXT"
// for a list or combo box (its chosen item's text, or none) and an edit
// (its text), "checked" or "unchecked" for a check box or radio, the
// position of a track bar or up-down, and " disabled" for a control that
// is. Every dialog and sheet the script has a block for is listed too, as
// it opens ("dialog TEMPLATE", "sheet TEMPLATE tab N"). So a sheet opened
// on stored settings can be held to what was stored, without a picture.
//
// With --preferences FILE it plays the shell's Printing Preferences instead
// of an application: the document sheet opens as the user's default
// (DM_USER_DEFAULT), titled "PRINTER Printing Preferences" over a window of
// its own, and after OK the output devmode is kept as the shell keeps it,
// as the user's devmode of the printer (SetPrinterW level 9), which DCs
// made without a devmode and the next Printing Preferences start from, and
// is written to FILE (nothing is kept or written otherwise: after Cancel,
// nor after an OK whose settings the sheet could not store, which it
// reports as a result of CPSUI_CANCEL, as DocumentProperties then answers
// IDCANCEL).
//
// The script is the text form of vast/platform_testing_windows.h (one step a
// line: "page 1", "click 1002", "ok", ...), from a file or standard input;
// a script that does not end the sheet leaves it cancelled, and the
// transcript says so. A block from a line "dialog TEMPLATE" to a line "end"
// is the script of a dialog the sheet opens (a page's button opening an add
// or edit dialog): each dialog built from that template plays the next
// block given for it, and a dialog without one is cancelled. A block from
// "sheet TEMPLATE" to "end" is the same for a property sheet a page's
// button opens, named by the template of its first page; its steps play on
// the page it shows ("page N" chooses another) and on its frame.
//
// With --png a line "picture NAME" of the script or of a block writes the
// picture of the window it plays on as it stands at that step
// (DIR/NAME.png; NAME of letters, digits, '-' and '_').
//
// A line "box ANSWER" anywhere in the script answers the next message box
// the sheet or its dialogs show (ok, cancel, yes, no, abort, retry, ignore
// or a number), in the order of the lines; a box without an answer takes
// its default button. Every box shown is written into the transcript after
// the step that raised it: box "CAPTION" "TEXT" -> ANSWER (line breaks of
// the text as \n).
//
// With --launches the programs the sheet started (ShellExecuteW and
// CreateProcessW, recorded and never run) follow the transcript, one line
// each: launch: ShellExecuteW "FILE" "PARAMETERS" verb VERB show N, or
// launch: CreateProcessW "COMMAND LINE" show N. With --status-monitor LIB a
// status-monitor library (a test's: SmonDoubleStart) is given the command
// line of each program the sheet started, while the sheet is still open.
//
// Exit status: 0 the sheet ran (whatever its result), 1 the printer, its
// config file, the script or a picture failed, 2 a usage error.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "dialog_script.h"
#include "placeholder.h"
#include "vast/host.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/compstui.h"
#include "win32/propsheet.h"
#include "win32/winddiui.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
    std::string printer, script, png, preferences, statusMonitor;
    bool device = false;
    bool launches = false;
    bool fit = false;
    bool shown = false;
    long long dpi = 96;
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "sheetdrive: %s\n", message.c_str());
    return 1;
}

// The printer's config file, as the driver names it; empty when the
// spooler has none.
std::u16string ConfigFile(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed < sizeof(DRIVER_INFO_2W) ||
        !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        return {};
    }
    LPCWSTR path = reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pConfigFile;
    return path ? std::u16string(path) : std::u16string();
}

const char* ResultName(LONG r) {
    switch (r) {
    case CPSUI_OK:
        return "CPSUI_OK";
    case CPSUI_CANCEL:
        return "CPSUI_CANCEL";
    case CPSUI_RESTARTWINDOWS:
        return "CPSUI_RESTARTWINDOWS";
    case CPSUI_REBOOTSYSTEM:
        return "CPSUI_REBOOTSYSTEM";
    default:
        return "error";
    }
}

// The template a page window was built from (0 when the transcript has no
// opening of it).
int TemplateOf(HWND page) {
    for (const vast::testing::TranscriptEntry& e : vast::testing::Transcript()) {
        if (e.kind == vast::testing::TranscriptEntry::Opened && e.window == page) {
            return e.templateId;
        }
    }
    return 0;
}

// A tab's text, as the sheet's tab control shows it.
std::string TabText(HWND sheet, int index) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    WCHAR text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    if (!tabs || !SendMessageW(tabs, TCM_GETITEMW, WPARAM(index), LPARAM(&item))) {
        return "";
    }
    return vast::Utf16ToUtf8(text);
}

// Writes the picture of `window` as it stands to `file`; the first failure
// goes to `problem`.
void WritePicture(HWND window, const fs::path& file, std::string* problem) {
    std::vector<uint8_t> png = vast::testing::RenderWindowPng(window);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    out.close();
    if ((png.empty() || !out) && problem->empty()) {
        *problem = "cannot write " + file.string();
    }
}

// Shows every page of a sheet in turn and calls `visit` with its index and
// window, then shows again the page that was shown; false when a page
// could not be shown.
template <typename Visit>
bool EveryPage(HWND sheet, Visit visit) {
    int pages = 0;
    while (SendMessageW(sheet, PSM_INDEXTOPAGE, WPARAM(pages), 0)) {
        ++pages;
    }
    const LRESULT shown = SendMessageW(
        sheet, PSM_HWNDTOINDEX, WPARAM(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)), 0);
    bool all = true;
    for (int i = 0; i < pages; ++i) {
        if (!SendMessageW(sheet, PSM_SETCURSEL, WPARAM(i), 0)) {
            all = false;
            continue;
        }
        visit(i, reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, WPARAM(i), 0)));
    }
    if (pages > 0) {
        SendMessageW(sheet, PSM_SETCURSEL, WPARAM(shown >= 0 ? shown : 0), 0);
    }
    return all;
}

// The step that takes the pictures: every page shown in turn and painted,
// then the first page again; `tabs` receives a line per tab. `problem`
// receives what went wrong.
vast::testing::Step Pictures(const fs::path& folder, std::string* tabs, std::string* problem) {
    return vast::testing::act::Call([folder, tabs, problem](HWND sheet) {
        const bool all = EveryPage(sheet, [&](int i, HWND page) {
            *tabs += "tab " + std::to_string(i + 1) + ": " + std::to_string(TemplateOf(page)) +
                     " \"" + TabText(sheet, i) + "\"\n";
            WritePicture(sheet, folder / ("page-" + std::to_string(i + 1) + ".png"), problem);
        });
        if (!all && problem->empty()) {
            *problem = "a page could not be shown";
        }
    });
}

// The step that begins the script of a dialog or sheet the sheet opens: it
// writes the window's picture as it opens (DIR/dialog-TEMPLATE.png or
// DIR/sheet-TEMPLATE.png; the second opening of the same template
// DIR/dialog-TEMPLATE-2.png, and so on) and, for a sheet, the picture of
// each of its pages in turn (DIR/sheet-TEMPLATE-tab-N.png,
// DIR/sheet-TEMPLATE-2-tab-N.png, ...) before it shows again the page it
// opened on. `opened` counts the openings of each name; `problem` receives
// what went wrong.
vast::testing::Step BlockPicture(const fs::path& folder, const Block& block,
                                 std::map<std::string, int>* opened, std::string* problem) {
    const std::string name = (block.sheet ? "sheet-" : "dialog-") + std::to_string(block.templ);
    const bool sheet = block.sheet;
    return vast::testing::act::Call([folder, name, sheet, opened, problem](HWND window) {
        const int n = ++(*opened)[name];
        const std::string base = name + (n > 1 ? "-" + std::to_string(n) : std::string());
        WritePicture(window, folder / (base + ".png"), problem);
        if (sheet) {
            EveryPage(window, [&](int i, HWND) {
                WritePicture(window, folder / (base + "-tab-" + std::to_string(i + 1) + ".png"),
                             problem);
            });
        }
    });
}

// The step of a line "picture NAME": the picture of the window the script
// plays on (the sheet, or a block's dialog or sheet), as it stands at that
// step, DIR/NAME.png.
vast::testing::Step NamedPicture(const fs::path& folder, const std::string& name,
                                 std::string* problem) {
    return vast::testing::act::Call([folder, name, problem](HWND window) {
        WritePicture(window, folder / (name + ".png"), problem);
    });
}

// Parses a script whose lines may include "picture NAME" (NAME of letters,
// digits, '-' and '_'; only with --png, `folder` not empty): the other
// lines are steps as ParseScript reads them, each picture line a
// NamedPicture step in its place. Errors name the line as ParseScript does.
bool ParseWithPictures(const std::string& text, const fs::path& folder, std::string* problem,
                       vast::testing::Script* out, std::string* error) {
    std::istringstream in(text);
    std::string line, chunk;
    int number = 0;
    auto flush = [&]() {
        vast::testing::Script steps;
        if (!vast::testing::ParseScript(chunk, steps, error)) {
            return false;
        }
        out->insert(out->end(), steps.begin(), steps.end());
        // The next chunk keeps the line numbers: an empty line per line read.
        chunk.assign(size_t(number), '\n');
        return true;
    };
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string first, name, more;
        words >> first >> name >> more;
        if (first != "picture") {
            chunk += line + '\n';
            continue;
        }
        const bool named = !name.empty() && more.empty() &&
                           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                                                  "XYZ0123456789-_") == std::string::npos;
        if (!named || folder.empty()) {
            *error = "line " + std::to_string(number) +
                     (named ? ": picture needs --png" : ": expected picture NAME");
            return false;
        }
        if (!flush()) {
            return false;
        }
        out->push_back(NamedPicture(folder, name, problem));
    }
    return flush();
}

// A control's device context with the control's own font selected, as the
// control draws its texts; given back as it goes.
class ControlDc {
  public:
    explicit ControlDc(HWND control) : control_(control), dc_(GetDC(control)) {
        if (dc_) {
            old_ = SelectObject(
                dc_, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
        }
    }
    ~ControlDc() {
        if (dc_) {
            SelectObject(dc_, old_);
            ReleaseDC(control_, dc_);
        }
    }
    ControlDc(const ControlDc&) = delete;
    ControlDc& operator=(const ControlDc&) = delete;
    HDC get() const { return dc_; }
    // A length of `pixels` at 96 dpi, at the context's resolution.
    int Scaled(int pixels) const { return MulDiv(pixels, GetDeviceCaps(dc_, LOGPIXELSX), 96); }

  private:
    HWND control_;
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// The texts of a tree view's shown items that do not fit it: each item
// from its level's indent (one more with lines at the root) and the
// margin a row's text keeps, to the client's right edge.
std::string UnfitTreeItems(HWND tree, const std::string& where) {
    std::string out;
    const ControlDc dc(tree);
    if (!dc.get()) {
        return out;
    }
    RECT client = {};
    GetClientRect(tree, &client);
    const LONG style = LONG(GetWindowLongPtrW(tree, GWL_STYLE));
    const int indent = int(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    auto item = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (; item; item = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE,
                                               LPARAM(item)))) {
        int level = (style & TVS_LINESATROOT) ? 1 : 0;
        for (auto p = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(item)));
             p; p = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, LPARAM(p)))) {
            ++level;
        }
        WCHAR text[260] = {};
        TVITEMW it{};
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = text;
        it.cchTextMax = 260;
        SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&it));
        const int room = client.right - level * indent - dc.Scaled(4 + 2);
        SIZE extent = {};
        if (GetTextExtentPoint32W(dc.get(), text, lstrlenW(text), &extent) && extent.cx > room) {
            out += "fit: " + where + " control " + std::to_string(GetDlgCtrlID(tree)) + " \"" +
                   vast::Utf16ToUtf8(text) + "\" needs " + std::to_string(extent.cx) + " of " +
                   std::to_string(room) + " pixels\n";
        }
    }
    return out;
}

// The item texts of every list, combo box and tree view of a page that do
// not fit their control, one line each: fit: WHERE control ID "TEXT" needs
// W of ROOM pixels. Each text is measured with the control's own font; the
// room is the control's client width (a scroll bar, when shown, already
// outside it) less the margins the controls draw their items with (a combo
// box also less its arrow, an owner-drawn item also less its picture, a
// list with tab stops is measured up to its first tab, a tree's item less
// its indent).
std::string UnfitItems(HWND page, const std::string& where) {
    std::string out;
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        WCHAR cls[32] = {};
        GetClassNameW(control, cls, 32);
        const bool combo = lstrcmpiW(cls, u"ComboBox") == 0;
        if (!IsWindowVisible(control)) {
            continue;
        }
        if (lstrcmpiW(cls, WC_TREEVIEWW) == 0) {
            out += UnfitTreeItems(control, where);
            continue;
        }
        if (!combo && lstrcmpiW(cls, u"ListBox") != 0) {
            continue;
        }
        const LONG style = LONG(GetWindowLongPtrW(control, GWL_STYLE));
        const bool ownerDrawn = (style & (combo ? CBS_OWNERDRAWFIXED : LBS_OWNERDRAWFIXED)) != 0;
        const ControlDc dc(control);
        if (!dc.get()) {
            continue;
        }
        RECT client = {};
        GetClientRect(control, &client);
        int room = client.right - dc.Scaled(ownerDrawn ? 20 + 2 : 4 + 2);
        if (combo) {
            room -= GetSystemMetrics(SM_CXVSCROLL);
        }
        const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length =
                SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, WPARAM(i), 0);
            if (length <= 0 || length > 1024) {
                continue;
            }
            std::u16string text(size_t(length) + 1, u'\0');
            SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(i),
                         reinterpret_cast<LPARAM>(text.data()));
            text.resize(size_t(lstrlenW(text.c_str())));
            if (!combo && (style & LBS_USETABSTOPS)) {
                text = text.substr(0, text.find(u'\t'));
            }
            SIZE extent = {};
            if (GetTextExtentPoint32W(dc.get(), text.c_str(), int(text.size()), &extent) &&
                extent.cx > room) {
                out += "fit: " + where + " control " + std::to_string(GetDlgCtrlID(control)) +
                       " \"" + vast::Utf16ToUtf8(text) + "\" needs " + std::to_string(extent.cx) +
                       " of " + std::to_string(room) + " pixels\n";
            }
        }
    }
    return out;
}

// The pixels of a picture control's picture (0xRRGGBB, rows top first):
// the icon (STM_GETICON) of an SS_ICON static, the bitmap (STM_GETIMAGE) of
// an SS_BITMAP one. False for any other control or no picture.
bool PicturePixels(HWND control, std::vector<uint32_t>* pixels, int* width, int* height) {
    const LONG type = LONG(GetWindowLongPtrW(control, GWL_STYLE)) & SS_TYPEMASK;
    HBITMAP bitmap = nullptr;
    ICONINFO icon = {};
    if (type == SS_ICON) {
        auto handle = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
        if (!handle || !GetIconInfo(handle, &icon)) {
            return false;
        }
        bitmap = icon.hbmColor;
    } else if (type == SS_BITMAP) {
        bitmap = reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
    BITMAP info = {};
    bool read = bitmap && GetObjectW(bitmap, sizeof info, &info) && info.bmWidth > 0 &&
                info.bmHeight > 0 && info.bmWidth <= 4096 && info.bmHeight <= 4096;
    if (read) {
        *width = info.bmWidth;
        *height = info.bmHeight;
        pixels->assign(size_t(info.bmWidth) * size_t(info.bmHeight), 0);
        BITMAPINFO header = {};
        header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        header.bmiHeader.biWidth = info.bmWidth;
        header.bmiHeader.biHeight = -info.bmHeight; // top row first
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        HDC dc = CreateCompatibleDC(nullptr);
        read = dc && GetDIBits(dc, bitmap, 0, UINT(info.bmHeight), pixels->data(), &header,
                               DIB_RGB_COLORS) == info.bmHeight;
        if (dc) {
            DeleteDC(dc);
        }
        for (uint32_t& p : *pixels) {
            p &= 0xFFFFFF;
        }
    }
    if (icon.hbmColor) {
        DeleteObject(icon.hbmColor);
    }
    if (icon.hbmMask) {
        DeleteObject(icon.hbmMask);
    }
    return read;
}

// Where a page's shown controls stand, and which of them names each field
// (an edit that takes input, a combo box, list, tree view or track bar): a
// text (a label, or a
// check box or radio that stands for the field) or a picture, either on the
// field's left, ending at most a line of text before it and level with it
// (its middle within the field's height), or, a label or picture, above it
// at most a line of text away and over it; nothing stands between them. A name names only the
// nearest field it could name (a label above a list names the list, not a field that starts to its
// right; one beside a field names it rather than the field below), and a field in a row after a
// named one (a document name typed beside the list that says where the name comes from, a slider
// after a level's edit and its up-down) is named by it. An up-down belongs to the field at whose
// right edge it stands; one that stands at no field's edge is a field of its own, and stands alone.
// A picture (an icon or bitmap static) that names no field shows something of its own: a text or a
// named field or picture beside it or above it, as near as a name, says what it shows (a text may
// name a field and the picture below it).
class Names {
  public:
    explicit Names(HWND page) {
        for (HWND control = GetWindow(page, GW_CHILD); control;
             control = GetWindow(control, GW_HWNDNEXT)) {
            if (!IsWindowVisible(control)) {
                continue;
            }
            WCHAR cls[32] = {};
            GetClassNameW(control, cls, 32);
            const LONG style = LONG(GetWindowLongPtrW(control, GWL_STYLE));
            Shown c{control, {}, false, false, false};
            // A read-only edit shows a text (a summary): no field to name.
            const bool readOnly = (style & ES_READONLY) != 0;
            c.edit = lstrcmpiW(cls, u"Edit") == 0;
            c.field = (c.edit && !readOnly) || lstrcmpiW(cls, u"ComboBox") == 0 ||
                      lstrcmpiW(cls, u"ListBox") == 0 || lstrcmpiW(cls, WC_TREEVIEWW) == 0 ||
                      lstrcmpiW(cls, TRACKBAR_CLASSW) == 0;
            if (lstrcmpiW(cls, u"Static") == 0) {
                const LONG type = style & SS_TYPEMASK;
                if (type == SS_ICON) {
                    c.namer = c.picture = SendMessageW(control, STM_GETICON, 0, 0) != 0;
                } else if (type == SS_BITMAP) {
                    c.namer = c.picture = SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
                } else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) {
                    c.namer = GetWindowTextLengthW(control) > 0;
                }
            } else if (lstrcmpiW(cls, u"Button") == 0) {
                const LONG type = style & BS_TYPEMASK;
                c.namer = c.box = type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON &&
                                  type != BS_GROUPBOX && GetWindowTextLengthW(control) > 0;
            }
            GetWindowRect(control, &c.place);
            c.updown = lstrcmpiW(cls, UPDOWN_CLASSW) == 0;
            shown_.push_back(c);
        }
        // A field reaches over the up-down that stands at its right edge; an
        // up-down at no field's edge (nor at a read-only edit's, which the
        // up-down would step once the edit takes input) is a field of its
        // own.
        for (Shown& f : shown_) {
            f.reach = f.place;
        }
        for (Shown& u : shown_) {
            bool attached = false;
            for (Shown& f : shown_) {
                if (u.updown && (f.field || f.edit) &&
                    std::abs(u.place.left - f.place.right) <= 2 && u.place.top < f.place.bottom &&
                    f.place.top < u.place.bottom) {
                    f.reach.right = std::max(f.reach.right, u.place.right);
                    attached = true;
                }
            }
            if (u.updown && !attached) {
                u.field = u.alone = true;
            }
        }
        const ControlDc dc(page);
        TEXTMETRICW tm = {};
        line_ = dc.get() && GetTextMetricsW(dc.get(), &tm) ? int(tm.tmHeight) : 16;
        // Each name and the nearest field it names.
        named_.assign(shown_.size(), false);
        namesAField_.assign(shown_.size(), false);
        for (size_t n = 0; n < shown_.size(); ++n) {
            int best = -1;
            size_t field = 0;
            for (size_t f = 0; f < shown_.size() && shown_[n].namer; ++f) {
                const int gap = shown_[f].field ? Gap(shown_[n], shown_[f]) : -1;
                if (gap >= 0 && (best < 0 || gap < best)) {
                    best = gap;
                    field = f;
                }
            }
            if (best >= 0) {
                named_[field] = namesAField_[n] = true;
            }
        }
        // A picture that names a field is part of its name.
        for (size_t i = 0; i < shown_.size(); ++i) {
            if (shown_[i].picture && namesAField_[i]) {
                named_[i] = true;
            }
        }
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < shown_.size(); ++i) {
                if (!Unnamed(i)) {
                    continue;
                }
                for (size_t j = 0; j < shown_.size() && !named_[i]; ++j) {
                    const RECT& a = shown_[j].reach;
                    const RECT& b = shown_[i].place;
                    const bool namedField = named_[j] && (shown_[j].field || shown_[j].picture);
                    if (namedField && a.right <= b.left + 2 && b.left - a.right <= line_ &&
                        a.top < b.bottom && b.top < a.bottom &&
                        Clear({a.right, b.top, b.left, b.bottom}, shown_[j], shown_[i])) {
                        named_[i] = more = true;
                    }
                    // A picture says what the text or the named field or
                    // picture above it or beside it names; one under a
                    // text (a background the text is written on) goes
                    // with the text.
                    const bool text = shown_[j].namer && !shown_[j].picture;
                    RECT over = {};
                    if (shown_[i].picture && j != i &&
                        (((text || namedField) && Gap(shown_[j], shown_[i]) >= 0) ||
                         (text && IntersectRect(&over, &shown_[j].place, &b)))) {
                        named_[i] = more = true;
                    }
                }
            }
        }
    }
    // The shown fields and pictures that nothing names (an up-down that
    // stands alone is named by Alone).
    std::vector<HWND> Unnamed() const {
        std::vector<HWND> out;
        for (size_t i = 0; i < shown_.size(); ++i) {
            if (Unnamed(i) && !named_[i] && !shown_[i].alone) {
                out.push_back(shown_[i].window);
            }
        }
        return out;
    }
    // The shown up-downs that stand at no field's edge.
    std::vector<HWND> Alone() const { return Windows(&Shown::alone); }
    // The shown pictures.
    std::vector<HWND> Pictures() const { return Windows(&Shown::picture); }
    // Whether `control` names a shown field.
    bool NamesAField(HWND control) const {
        for (size_t i = 0; i < shown_.size(); ++i) {
            if (shown_[i].window == control) {
                return namesAField_[i];
            }
        }
        return false;
    }

  private:
    struct Shown {
        HWND window;
        RECT place;
        bool field, namer;
        bool box;             // a check box or radio
        bool edit = false;    // an edit, read-only or not
        bool updown = false;  // an up-down control
        bool picture = false; // an icon or bitmap static that holds its picture
        bool alone = false;   // an up-down at no field's edge
        RECT reach = {};      // a field's place with its up-down
    };
    // The shown controls whose `mark` is set.
    std::vector<HWND> Windows(bool Shown::*mark) const {
        std::vector<HWND> out;
        for (const Shown& s : shown_) {
            if (s.*mark) {
                out.push_back(s.window);
            }
        }
        return out;
    }
    // Whether control i is one that needs a name: a field, or a picture
    // that names no field.
    bool Unnamed(size_t i) const {
        return !named_[i] && (shown_[i].field || (shown_[i].picture && !namesAField_[i]));
    }
    // Whether no other control stands in `between`.
    bool Clear(const RECT& between, const Shown& a, const Shown& b) const {
        for (const Shown& o : shown_) {
            RECT cut = {};
            if (o.window != a.window && o.window != b.window &&
                IntersectRect(&cut, &o.place, &between) && cut.right - cut.left > 2 &&
                cut.bottom - cut.top > 2) {
                return false;
            }
        }
        return true;
    }
    // How far name `n` stands from field `f` when it could name it; -1 when
    // it cannot.
    int Gap(const Shown& n, const Shown& f) const {
        const RECT& a = n.place;
        const RECT& b = f.place;
        const int middle = (a.top + a.bottom) / 2;
        if (a.right <= b.left + 2 && b.left - a.right <= line_ && middle >= b.top &&
            middle < b.bottom && Clear({a.right, b.top, b.left, b.bottom}, n, f)) {
            return std::max(0, int(b.left - a.right));
        }
        if (!n.box && a.bottom <= b.top + 2 && b.top - a.bottom <= line_ && a.left < b.right &&
            b.left < a.right &&
            Clear({std::max(a.left, b.left), a.bottom, std::min(a.right, b.right), b.top}, n,
                  f)) {
            // A name beside a field in its row names it before one below it
            // that stands as near.
            return std::max(0, int(b.top - a.bottom)) + line_ / 2;
        }
        return -1;
    }
    std::vector<Shown> shown_;
    std::vector<bool> named_, namesAField_;
    int line_ = 16;
};

// The texts of a page's labels and buttons that do not fit their control,
// and a label naming a field that says what another one naming a field
// says elsewhere on the page (a unit beside each of several fields may say
// the same), one line each: fit: WHERE control ID "TEXT" needs W x H of
// W x H pixels, or fit: WHERE control ID "TEXT" says what control ID says. Each
// text is measured with the control's own font as the control draws it: a
// label wraps at words within its client area unless it is of one line, a
// button's text takes one line beside its box (a check box's or radio's)
// or within its edges.
std::string UnfitTexts(HWND page, const std::string& where, const Names& names) {
    std::string out;
    std::vector<std::pair<std::u16string, std::pair<HWND, RECT>>> labels;
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        WCHAR cls[32] = {};
        GetClassNameW(control, cls, 32);
        const bool label = lstrcmpiW(cls, u"Static") == 0;
        const bool button = lstrcmpiW(cls, u"Button") == 0;
        if ((!label && !button) || !IsWindowVisible(control)) {
            continue;
        }
        const LONG style = LONG(GetWindowLongPtrW(control, GWL_STYLE));
        const LONG type = style & (label ? SS_TYPEMASK : BS_TYPEMASK);
        const bool oneLine = label && (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP ||
                                       (style & SS_CENTERIMAGE));
        const bool box = button && type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON;
        if ((label && type > SS_RIGHT && !oneLine) || (button && type == BS_GROUPBOX)) {
            continue;
        }
        WCHAR buffer[512] = {};
        const int length = GetWindowTextW(control, buffer, 512);
        if (length <= 0) {
            continue;
        }
        const std::u16string text(buffer, size_t(length));
        RECT client = {};
        RECT need = {};
        {
            const ControlDc dc(control);
            if (!dc.get()) {
                continue;
            }
            GetClientRect(control, &client);
            if (button) {
                client.right -= dc.Scaled(box ? 17 : 6);
            }
            need.right = client.right;
            const UINT format = DT_CALCRECT |
                                (label && !oneLine ? DT_WORDBREAK : DT_SINGLELINE) |
                                (label && (style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
            DrawTextW(dc.get(), text.c_str(), int(text.size()), &need, format);
        }
        const std::string name = "fit: " + where + " control " +
                                 std::to_string(GetDlgCtrlID(control)) + " \"" +
                                 vast::Utf16ToUtf8(text) + "\"";
        if (need.right > client.right || need.bottom > client.bottom) {
            out += name + " needs " + std::to_string(need.right) + " x " +
                   std::to_string(need.bottom) + " of " + std::to_string(client.right) + " x " +
                   std::to_string(client.bottom) + " pixels\n";
        }
        if (label && names.NamesAField(control)) {
            RECT place = {};
            GetWindowRect(control, &place);
            for (const auto& [seen, where] : labels) {
                const RECT& other = where.second;
                if (seen == text && (other.left != place.left || other.top != place.top ||
                                     other.right != place.right || other.bottom != place.bottom)) {
                    out += name + " says what control " +
                           std::to_string(GetDlgCtrlID(where.first)) + " says\n";
                }
            }
            labels.push_back({text, {control, place}});
        }
    }
    return out;
}

// What --fit finds on one page or dialog, its lines named by WHERE: texts
// that do not fit (UnfitItems, UnfitTexts), fields and pictures that
// nothing names (Names): fit: WHERE control ID has no label, an up-down at
// no field's edge: fit: WHERE control ID is an up-down beside no field, and
// a picture that is a generated placeholder (placeholder.h): fit: WHERE
// control ID shows the placeholder of picture N.
std::string Measure(HWND page, const std::string& where) {
    const Names names(page);
    std::string out = UnfitItems(page, where) + UnfitTexts(page, where, names);
    const auto line = [&](HWND control, const std::string& what) {
        out += "fit: " + where + " control " + std::to_string(GetDlgCtrlID(control)) + " " + what +
               "\n";
    };
    for (HWND field : names.Unnamed()) {
        line(field, "has no label");
    }
    for (HWND updown : names.Alone()) {
        line(updown, "is an up-down beside no field");
    }
    for (HWND picture : names.Pictures()) {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        uint16_t id = 0;
        if (PicturePixels(picture, &pixels, &width, &height) &&
            vast::pictures::IsPlaceholder(pixels, width, height, &id)) {
            line(picture, "shows the placeholder of picture " + std::to_string(id));
        }
    }
    return out;
}

// What --fit found, each line once however often it was found again.
struct Findings {
    std::string lines;
    std::set<std::string> seen;
    void Add(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (seen.insert(line).second) {
                lines += line + "\n";
            }
        }
    }
};

// The page a sheet shows and its name: PREFIX tab N.
HWND CurrentPage(HWND sheet, const std::string& prefix, std::string* where) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    const LRESULT index = page ? SendMessageW(sheet, PSM_HWNDTOINDEX, WPARAM(page), 0) : -1;
    *where = prefix + "tab " + std::to_string(index + 1);
    return index >= 0 ? page : nullptr;
}

// The step that shows every page of a sheet in turn and measures it
// (Measure; the main sheet's pages named "tab N", a sheet's a page's
// button opens "sheet TEMPLATE tab N"), then shows again the page that was
// shown.
vast::testing::Step FitSheet(Findings* found, const std::string& prefix) {
    return vast::testing::act::Call([found, prefix](HWND sheet) {
        EveryPage(sheet, [&](int i, HWND page) {
            found->Add(Measure(page, prefix + "tab " + std::to_string(i + 1)));
        });
    });
}

// The step that measures a dialog a page's button opened, as it opens
// (Measure, "dialog TEMPLATE").
vast::testing::Step FitDialog(Findings* found, const std::string& where) {
    return vast::testing::act::Call(
        [found, where](HWND dialog) { found->Add(Measure(dialog, where)); });
}

// The step that measures, after a step of a script, what the window the
// script plays on shows then: a sheet's current page (PREFIX tab N), or
// the dialog (WHERE).
vast::testing::Step FitNow(Findings* found, const std::string& where, bool sheet) {
    return vast::testing::act::Call([found, where, sheet](HWND window) {
        if (!IsWindow(window)) {
            return;
        }
        std::string name = where;
        HWND shown = sheet ? CurrentPage(window, where, &name) : window;
        if (shown && IsWindowVisible(shown)) {
            found->Add(Measure(shown, name));
        }
    });
}

// `steps` with `measure` after each step but those that end their window
// (OK, Cancel and Finish leave nothing to measure): a change shows what the
// page shows after it, as a user sees it.
vast::testing::Script MeasuredAfterEachStep(const vast::testing::Script& steps,
                                            const vast::testing::Step& measure) {
    using Kind = vast::testing::Step::Kind;
    vast::testing::Script out;
    for (const vast::testing::Step& step : steps) {
        out.push_back(step);
        if (step.kind != Kind::Ok && step.kind != Kind::Cancel && step.kind != Kind::Finish) {
            out.push_back(measure);
        }
    }
    return out;
}

// What the shown fields of a page or dialog show, one line each (--shown):
// shown: WHERE control ID "TEXT" (a list or combo box's chosen item, or
// none; an edit's text), checked or unchecked (a check box or radio), or a
// position (a track bar or up-down), then " disabled" when the control is.
std::string Shown(HWND page, const std::string& where) {
    std::string out;
    for (HWND control = GetWindow(page, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        if (!IsWindowVisible(control)) {
            continue;
        }
        WCHAR cls[32] = {};
        GetClassNameW(control, cls, 32);
        const LONG style = LONG(GetWindowLongPtrW(control, GWL_STYLE));
        const bool combo = lstrcmpiW(cls, u"ComboBox") == 0;
        std::string what;
        if (combo || lstrcmpiW(cls, u"ListBox") == 0) {
            const LRESULT chosen = SendMessageW(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
            const LRESULT length =
                chosen < 0 ? -1
                           : SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                          WPARAM(chosen), 0);
            if (length < 0 || length > 1024) {
                what = "none";
            } else {
                std::u16string text(size_t(length) + 1, u'\0');
                SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, WPARAM(chosen),
                             reinterpret_cast<LPARAM>(text.data()));
                text.resize(size_t(lstrlenW(text.c_str())));
                what = "\"" + vast::Utf16ToUtf8(text) + "\"";
            }
        } else if (lstrcmpiW(cls, u"Edit") == 0) {
            WCHAR text[1024] = {};
            GetWindowTextW(control, text, 1024);
            what = "\"" + vast::Utf16ToUtf8(text) + "\"";
        } else if (lstrcmpiW(cls, u"Button") == 0) {
            const LONG type = style & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX) {
                continue;
            }
            what =
                SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
        } else if (lstrcmpiW(cls, TRACKBAR_CLASSW) == 0) {
            what = std::to_string(long(SendMessageW(control, TBM_GETPOS, 0, 0)));
        } else if (lstrcmpiW(cls, UPDOWN_CLASSW) == 0) {
            what = std::to_string(long(SendMessageW(control, UDM_GETPOS32, 0, 0)));
        } else {
            continue;
        }
        out += "shown: " + where + " control " + std::to_string(GetDlgCtrlID(control)) + " " +
               what + (IsWindowEnabled(control) ? "" : " disabled") + "\n";
    }
    return out;
}

// The steps that list what a sheet's pages (each shown in turn, then the
// page that was shown again) and a dialog show (Shown), named as --fit
// names them.
vast::testing::Step ShownSheet(std::string* lines, const std::string& prefix) {
    return vast::testing::act::Call([lines, prefix](HWND sheet) {
        EveryPage(sheet, [&](int i, HWND page) {
            *lines += Shown(page, prefix + "tab " + std::to_string(i + 1));
        });
    });
}
vast::testing::Step ShownDialog(std::string* lines, const std::string& where) {
    return vast::testing::act::Call(
        [lines, where](HWND dialog) { *lines += Shown(dialog, where); });
}

// The programs the sheet started, one line each.
std::string Launches() {
    std::string text;
    for (const vast::testing::ShellExecuteRecord& r : vast::testing::ShellExecuteCalls()) {
        text += "launch: ShellExecuteW \"" + vast::Utf16ToUtf8(r.file) + "\" \"" +
                vast::Utf16ToUtf8(r.parameters) + "\" verb " +
                (r.verbGiven ? "\"" + vast::Utf16ToUtf8(r.verb) + "\"" : std::string("default")) +
                " show " + std::to_string(r.show) + "\n";
    }
    for (const vast::testing::CreateProcessRecord& r : vast::testing::CreateProcessCalls()) {
        text += "launch: CreateProcessW \"" + vast::Utf16ToUtf8(r.commandLine) + "\" show " +
                std::to_string(r.showWindow) + "\n";
    }
    return text;
}

// The step that hands the command line of every program the sheet started
// so far to the status-monitor library's SmonDoubleStart.
vast::testing::Step StatusMonitor(const std::string& library, std::string* problem) {
    return vast::testing::act::Call([library, problem](HWND) {
        void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        using StartFn = HANDLE(WINAPI*)(LPCWSTR, BOOL);
        auto start = module ? reinterpret_cast<StartFn>(dlsym(module, "SmonDoubleStart")) : nullptr;
        if (!start) {
            *problem = "cannot load the status monitor " + library;
            return;
        }
        for (const vast::testing::ShellExecuteRecord& r : vast::testing::ShellExecuteCalls()) {
            start(r.parameters.c_str(), FALSE);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    vast::cli::Args args("sheetdrive",
                         "Opens a printer's property sheet headless, plays a script of user "
                         "actions on it and prints what its pages were told.");
    args.Flag("device", 0, "the device sheet (printer properties) instead of the document sheet",
              &s.device)
        .Text("png", "DIR",
              "first a PNG picture of every page, DIR/page-N.png with N counted from 1 (the first "
              "tab's picture is page-1.png, while the script's \"page 0\" shows that tab); then "
              "one of each dialog or sheet the script has a block for, as it opens, "
              "DIR/dialog-TEMPLATE.png or DIR/sheet-TEMPLATE.png (-2, -3 ... for later openings), "
              "and of each page of such a sheet, DIR/sheet-TEMPLATE-tab-N.png; a script line "
              "picture NAME writes the window it plays on as it stands then, DIR/NAME.png",
              &s.png,
              [](const std::string& v) {
                  return v == "-" ? std::string("'-' is not a folder") : std::string();
              })
        .OneOf("dpi", "96|120|144", "the display's resolution (dots per inch), 96 by default",
               {96, 120, 144}, &s.dpi)
        .Text("preferences", "FILE",
              "the document sheet as the shell's Printing Preferences; after OK its devmode "
              "is kept as the user's and goes to FILE",
              &s.preferences,
              [](const std::string& v) {
                  return v == "-" ? std::string("'-' is not a file") : std::string();
              })
        .Flag("fit", 0,
              "first, every page's (and every dialog's and sheet's the script has a block for) "
              "list, combo box and tree items, labels and buttons measured with the control's "
              "font: each text that does not fit its control, a label that says what another "
              "says, and a field nothing names follow the transcript as \"fit:\" lines",
              &s.fit)
        .Flag("shown", 0,
              "first, what every page's (and every dialog's and sheet's the script has a block "
              "for) lists, combo boxes, edits, check boxes, radios, track bars and up-downs show "
              "follows the transcript as \"shown:\" lines",
              &s.shown)
        .Flag("launches", 0,
              "after the transcript, the programs the sheet started (recorded, never run)",
              &s.launches)
        .Text("status-monitor", "LIB",
              "a status-monitor library (SmonDoubleStart) given the command line of each "
              "program the sheet started, while the sheet is open",
              &s.statusMonitor)
        .Operand("PRINTER", "the printer's name in the sandbox's spooler", &s.printer)
        .Operand(
            "SCRIPT",
            "the script: one step a line (page N: the tab N counted from 0, so \"page 0\" "
            "is the first tab, whose --png picture is page-1.png; click ID [ITEM], choose ID "
            "ITEM, type ID "
            "\"TEXT\", ok, cancel, apply, ...; \"dialog TEMPLATE\" or \"sheet TEMPLATE\" ... "
            "\"end\": the script of a dialog or a sheet the sheet opens; box ANSWER: the answer "
            "of the next message box; with --png, picture NAME: the window's picture then), "
            "- for standard input",
            &s.script)
        .Epilog("Exit status: 0 the sheet ran, 1 the printer, its config file, the script or a "
                "picture failed, 2 a usage error.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    if (s.device && !s.preferences.empty()) {
        return args.Error("--preferences is the document sheet's, not --device's");
    }

    std::string text;
    if (s.script == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::error_code ec;
        if (fs::is_directory(s.script, ec)) {
            return Fail(s.script + " is a folder, not a script");
        }
        std::ifstream in(s.script, std::ios::binary);
        if (!in) {
            return Fail("cannot read " + s.script);
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    vast::testing::Script script;
    std::string error, sheetText, pictureProblem, tabs;
    std::vector<Block> dialogTexts;
    std::vector<int> boxAnswers;
    if (!SplitDialogScripts(text, &sheetText, &dialogTexts, &boxAnswers, &error) ||
        !ParseWithPictures(sheetText, s.png, &pictureProblem, &script, &error)) {
        return Fail(s.script + ": " + error);
    }
    BlockScripts dialogScripts;
    for (const Block& block : dialogTexts) {
        vast::testing::Script steps;
        if (!ParseWithPictures(block.text, s.png, &pictureProblem, &steps, &error)) {
            return Fail(s.script + ": " + (block.sheet ? "sheet " : "dialog ") +
                        std::to_string(block.templ) + ": " + error);
        }
        dialogScripts.emplace_back(&block, std::move(steps));
    }
    std::map<std::string, int> blockOpenings;
    if (!s.png.empty()) {
        std::error_code ec;
        fs::create_directories(s.png, ec);
        if (!fs::is_directory(s.png, ec)) {
            return Fail("cannot make the folder " + s.png);
        }
        script.insert(script.begin(), Pictures(s.png, &tabs, &pictureProblem));
        for (auto& [block, steps] : dialogScripts) {
            steps.insert(steps.begin(), BlockPicture(s.png, *block, &blockOpenings, &pictureProblem));
        }
    }

    Findings unfit;
    if (s.fit) {
        // After every step, then first of all as the window opens.
        script = MeasuredAfterEachStep(script, FitNow(&unfit, "", true));
        script.insert(script.begin(), FitSheet(&unfit, ""));
        for (auto& [block, steps] : dialogScripts) {
            const std::string name = std::to_string(block->templ);
            const std::string where = block->sheet ? "sheet " + name + " " : "dialog " + name;
            steps = MeasuredAfterEachStep(steps, FitNow(&unfit, where, block->sheet));
            steps.insert(steps.begin(),
                         block->sheet ? FitSheet(&unfit, where) : FitDialog(&unfit, where));
        }
    }
    std::string shown;
    if (s.shown) {
        script.insert(script.begin(), ShownSheet(&shown, ""));
        for (auto& [block, steps] : dialogScripts) {
            const std::string name = std::to_string(block->templ);
            steps.insert(steps.begin(), block->sheet ? ShownSheet(&shown, "sheet " + name + " ")
                                                     : ShownDialog(&shown, "dialog " + name));
        }
    }
    if (!s.statusMonitor.empty()) {
        script.insert(script.begin(), StatusMonitor(s.statusMonitor, &pictureProblem));
    }

    if (!vast::testing::SetDisplayDpi(int(s.dpi))) {
        return Fail("cannot set the display to " + std::to_string(s.dpi) + " dpi");
    }

    std::u16string name = vast::Utf8ToUtf16(s.printer);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        return Fail("no printer \"" + s.printer + "\" in the sandbox's spooler (" +
                    vast::SandboxRoot() + ")");
    }
    const std::u16string config = ConfigFile(printer);
    HMODULE library = config.empty() ? nullptr : LoadLibraryW(config.c_str());
    if (!library) {
        ClosePrinter(printer);
        return Fail("cannot load the config file \"" + vast::Utf16ToUtf8(config) + "\" of " +
                    s.printer + " (error " + std::to_string(GetLastError()) + ")");
    }
    const char* entry = s.device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets";
    auto sheets = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(library, entry));
    if (!sheets) {
        FreeLibrary(library);
        ClosePrinter(printer);
        return Fail(vast::Utf16ToUtf8(config) + " has no " + entry);
    }

    vast::testing::QueueSheetScript(0, std::move(script));
    QueueBlocks(&dialogScripts, boxAnswers);
    DOCUMENTPROPERTYHEADER doc{};
    DEVICEPROPERTYHEADER dev{};
    std::vector<BYTE> devmode;
    LPARAM header = 0;
    if (s.device) {
        dev.cbSize = sizeof dev;
        dev.hPrinter = printer;
        dev.pszPrinterName = name.data();
        header = LPARAM(&dev);
    } else {
        doc.cbSize = sizeof doc;
        doc.hPrinter = printer;
        doc.pszPrinterName = name.data();
        doc.fMode = DM_IN_PROMPT;
        if (!s.preferences.empty()) {
            doc.fMode |= DM_USER_DEFAULT;
        }
        // Without a PROPSHEETUI_INFO the library answers its devmode's size.
        LONG size = sheets(nullptr, LPARAM(&doc));
        if (size > 0) {
            devmode.resize(size_t(size));
            doc.pdmOut = reinterpret_cast<DEVMODEW*>(devmode.data());
            doc.cbOut = DWORD(size);
            doc.fMode |= DM_OUT_BUFFER;
        }
        header = LPARAM(&doc);
    }
    // The shell's Printing Preferences: the sheet, titled as the shell
    // titles it, over the shell's own window.
    HWND shell = nullptr;
    if (!s.preferences.empty()) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"SheetdriveShell";
        RegisterClassW(&wc);
        shell = CreateWindowExW(0, u"SheetdriveShell", u"Printers", WS_POPUP, 0, 0, 10, 10,
                                nullptr, nullptr, nullptr, nullptr);
        if (!shell) {
            FreeLibrary(library);
            ClosePrinter(printer);
            return Fail("cannot make the shell's window");
        }
        vast::testing::SetCommonSheetFrame(name + u" Printing Preferences", nullptr);
    }
    DWORD result = 0;
    LONG ran = CommonPropertySheetUIW(shell, sheets, header, &result);
    std::string transcript = TranscriptWithBoxes();
    if (shell) {
        DestroyWindow(shell);
    }
    FreeLibrary(library);
    // The shell keeps the devmode OK gave as the user's.
    const bool keep =
        !s.preferences.empty() && ran == CPSUI_OK && result == CPSUI_OK && !devmode.empty();
    DWORD keepError = ERROR_SUCCESS;
    if (keep) {
        PRINTER_INFO_9W user = {reinterpret_cast<DEVMODEW*>(devmode.data())};
        if (!SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&user), 0)) {
            keepError = GetLastError();
        }
    }
    ClosePrinter(printer);

    std::fwrite(transcript.data(), 1, transcript.size(), stdout);
    std::fwrite(tabs.data(), 1, tabs.size(), stdout);
    std::fwrite(unfit.lines.data(), 1, unfit.lines.size(), stdout);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (s.launches) {
        const std::string launched = Launches();
        std::fwrite(launched.data(), 1, launched.size(), stdout);
    }
    std::printf("result: %s (%ld), %s %lu\n", ResultName(ran), long(ran), entry,
                static_cast<unsigned long>(result));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return Fail("cannot write the transcript");
    }
    if (!pictureProblem.empty()) {
        return Fail(pictureProblem);
    }
    if (keepError != ERROR_SUCCESS) {
        return Fail("cannot keep the devmode as the user's (error " + std::to_string(keepError) +
                    ")");
    }
    if (keep) {
        std::ofstream out(s.preferences, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(devmode.data()), std::streamsize(devmode.size()));
        out.close();
        if (!out) {
            return Fail("cannot write " + s.preferences);
        }
    }
    return ran < 0 ? Fail("the sheet did not open") : 0;
}
