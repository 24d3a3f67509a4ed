// pagedialogs: writes the dialog templates of the interface library's pages
// as a *.dialogs source for resgen (resgen.h), from the library's own page
// data, so a template never lacks a control its page's records name.
//   pagedialogs OUT.dialogs
//
// One template per template id of the page descriptors (descriptors sharing
// a template give it the controls of all their control sets): the page's
// caption, a page of a sheet (class 1 or 3) at property-page size, a modal
// dialog (class 4) with its OK and Cancel buttons below; each control id of
// a control set (the record's control, its label, the further controls) in
// rows down the page, its window class by the record's kind: a record's
// label on the left of its control, an up-down at the end of its edit, and
// controls shown one at a time in one place; the colour-balance grid with
// its hidden level cells laid over it. OK and Cancel ids of a page's own
// records are its controls; on a modal dialog they are the buttons below.
// The captions and the texts of buttons are this file's, a caption for each
// page index; a page index without one stops the build. The library's
// dialogs that are no page (page_GetDialogSets) are made the same way as
// modal dialogs, with a caption, texts and the OK button's text of their
// own from this file.
// The about dialog (template 510) has a layout of its own, since its
// procedure lays the dialog out around its logo: the texts over the logo
// control 1221 (last, so at the bottom of the z-order), the placeholder
// 3280 marking the bottom of the text area, the buttons below it. Its
// plain form, without the logo (texts in 1215 and 1213), is written to the
// second file when one is named, for the resource variant that has it.
// Exit status: 0 written, 1 a caption missing, a control of a page's records
// without a place in a fixed layout or the file not written, 2 a usage
// error.
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/pages.h"

namespace {

// The pages' captions (a tab's may be replaced by a title of its own).
const std::map<LONG, const char*> kCaptions = {
    {1, "Basic"},
    {2, "Layout"},
    {3, "Quality"},
    {4, "Settings Details"},
    {5, "Device Settings"},
    {8, "About"},
    {10, "Paper Details"},
    {11, "Colour Adjustment"},
    {13, "Settings"},
    {14, "Binding"},
    {16, "Booklet"},
    {17, "Job Settings"},
    {18, "Stamp"},
    {19, "Stamp"},
    {20, "Custom Paper Size"},
    {21, "Output Options"},
    {22, "Job Details"},
    {24, "User-Defined Papers"},
    {25, "Annotation"},
    {26, "Colour Matching"},
    {27, "Colour Profiles"},
    {28, "Margins"},
    {29, "Poster"},
    {35, "Add to Favourites"},
    {36, "Manage Favourites"},
    {37, "Finishing Details"},
    {39, "Advanced"},
    {40, "Output Order"},
    {41, "Paper Type"},
    {42, "Secure Print"},
    {43, "Stored Job"},
    {44, "Job Box"},
    {46, "Device Settings"},
    {47, "Installable Options"},
    {48, "Punch Details"},
    {50, "Watermark"},
    {51, "Watermark"},
    {52, "Fax"},
    {53, "Paper Options"},
    {54, "Colour Options"},
    {55, "Custom Size"},
    {56, "Colour Mode"},
    {57, "Image Options"},
    {58, "Colour Balance"},
};

// The texts of buttons and check boxes whose names are not set at run time
// (any other control's text is its id until its page names it).
const std::map<LONG, const char*> kControlTexts = {
    {1001, "Paper Details..."},
    {1003, "Custom Paper Size..."},
    {1004, "Output Options..."},
    {1101, "Portrait"},
    {1102, "Landscape"},
    {1184, "Manual zoom"},
    {1352, "Booklet..."},
    {1354, "Details..."},
    {1355, "Add..."},
    {1356, "Edit..."},
    {1816, "Custom Size..."},
    {2832, "Output Order..."},
    {3485, "Status monitor"},
    {3831, "Printer Status"},
    {3833, "Details..."},
    {3835, "Job type:"},
    {3857, "Output:"},
    {3855, "Paper Options..."},
    {3859, "Colour Options..."},
    // The custom-size page.
    {3793, "Width"},
    {3794, "Length"},
    {3804, "mm"},
    {3805, "inch"},
    // The wizard: each page names the three steps, and says what its own
    // step is about.
    {4910, "1. Colour mode"},
    {4911, "2. Image"},
    {4912, "3. Balance"},
    {4916, "Choose whether the document is printed in colour."},
    {4917, "Colour"},
    {4918, "Black and white"},
    {4919, "Automatic"},
    {4925, "The choice can be changed later on the Basic tab."},
    {4940, "1. Colour mode"},
    {4941, "2. Image"},
    {4942, "3. Balance"},
    {4946, "Choose how photographs and graphics are reproduced."},
    {4952, "Text stays sharp whatever is chosen here."},
    {4970, "1. Colour mode"},
    {4971, "2. Image"},
    {4972, "3. Balance"},
    {4976, "Choose the colour balance."},
    {4982, "Defaults"},
    {4983, "Press Finish to use these settings."},
    {6010, "Phone Book..."},
    {6021, "Colour Setup Wizard..."},
};
// The dialogs that are no page: caption, the OK button's text, and the
// texts of their labels, radios and buttons.
struct DialogTexts {
    const char* caption;
    const char* ok;
    std::map<LONG, const char*> controls;
};
const std::map<DWORD, DialogTexts> kDialogTexts = {
    {3550,
     {"Sign In",
      "Sign In",
      {{1299, "&User name:"},
       {1300, "&Password:"},
       {3522, "&Account:"},
       {3529, "User &ID:"},
       {3530, "Pass&word:"},
       {3551, "Sign in with"},
       {3552, "User &name"},
       {3553, "User I&D"},
       {1341, "&Help"}}}},
};
// Texts of controls on one page template only (the ids mean other things
// elsewhere).
const std::map<DWORD, std::map<LONG, const char*>> kTemplateTexts = {
    {2231, {{1087, "Adjustment..."}, {1091, "Balance..."}, {1088, "Profiles..."},
            {1090, "Defaults"}}},
    {2561, {{1095, "Adjust colours"}, {1090, "Defaults"}}},
    {506, {{1095, "Adjust colours"}}},
    {512, {{1227, "Colour balance"}}},
    {507, {{1000, "Browse..."}, {1001, "Browse..."}, {1090, "Defaults"}}},
    {514, {{1565, "Millimetres"}, {1566, "Inch"}, {1014, "User name"}, {1274, "Name:"},
           {1090, "Defaults"}}},
    {3460, {{3463, "Reverse order"}}},
    {538, {{1358, "Add Text..."}, {1357, "Add Picture..."}, {1359, "Edit..."},
           {1356, "Edit..."}, {1360, "Delete"}, {1091, "Annotation..."}}},
};
// The colour-balance grid: 3 rows of 7 level cells laid over control 2607
// (hidden placeholders whose places the grid's painting reads), row r's
// cells numbered down from 1242 + 7 r.
constexpr LONG kGridControl = 2607;
constexpr int kGridRows = 3, kGridCells = 7, kGridHeight = 40;
// The stamp page's preview (1451) holds the page picture of 110 x 155
// pixels at 96 dpi, whole below its row.
constexpr int kStampPreviewHeight = 96;
// Control 1008 is a list on the layout page and a button on the paper
// options dialog: the button's text.
constexpr const char* kButton1008 = "Paper Type...";

// Styles, as resgen takes them (numbers):
//   a page of a sheet: WS_CHILD | WS_CAPTION | DS_SETFONT | DS_3DLOOK
//   a modal dialog: WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
//                   DS_SETFONT | DS_3DLOOK
constexpr unsigned kPageStyle = 0x40C00044;
constexpr unsigned kModalStyle = 0x80C800C4;
constexpr int kPageWidth = 252, kPageHeight = 218;
// A sheet's frame shows a little less than a page's width inside its tab
// control: a page's controls keep within this much.
constexpr int kPageLayoutWidth = 230;
constexpr int kModalWidth = 256, kModalHeight = 182;
constexpr int kRowHeight = 16, kFirstRow = 8, kLeft = 8, kBuddyWidth = 11;

struct Control {
    LONG id;
    WORD kind; // of its record; 0 a label or a further control
    bool ownerDrawn = false; // a list whose items carry pictures
};

// One row of a page: a control, with its label on the left when it has one
// (radio buttons after the first of a group line up under it).
struct Row {
    LONG label; // CTL_ID_NONE: the control spans the row
    Control control;
    bool indented;
    Control buddy; // an up-down control at the right end of its edit
    Control other; // shown in the same place while the control is hidden
    LONG otherLabel = CTL_ID_NONE; // its label, in the label's place
};

// Controls a page shows one at a time in one place: the output paper's two
// label sets ({second, first}).
// The sign-in dialog's user-id fields take the user name's and password's
// places.
const std::map<LONG, LONG> kAlternates = {{3494, 3467}, {3498, 3497}, {3499, 3465},
                                          {3531, 1343}, {3532, 1347}};

struct Dialog {
    WORD pageClass = 0;
    std::string caption;
    std::vector<Row> rows;
    std::set<LONG> ids;
    bool Take(LONG id) { return id != CTL_ID_NONE && ids.insert(id).second; }
    void Add(LONG id, WORD kind, LONG label, bool ownerDrawn = false) {
        if (kind == 9 && !rows.empty() && rows.back().control.kind == 4 &&
            rows.back().buddy.id == CTL_ID_NONE && Take(id)) {
            rows.back().buddy = {id, kind};
            return;
        }
        if (const auto alt = kAlternates.find(id); alt != kAlternates.end()) {
            for (Row& r : rows) {
                if (r.control.id == alt->second && r.other.id == CTL_ID_NONE && Take(id)) {
                    r.other = {id, kind};
                    if (label != id && r.label != CTL_ID_NONE && Take(label)) {
                        r.otherLabel = label;
                    }
                    return;
                }
            }
        }
        const bool control = Take(id);
        const bool labelled = label != id && Take(label);
        if (control || labelled) {
            rows.push_back({labelled ? label : CTL_ID_NONE,
                            {control ? id : CTL_ID_NONE, kind, ownerDrawn},
                            labelled || kind == 5, {CTL_ID_NONE, 0}, {CTL_ID_NONE, 0}});
        }
    }
};

// Window class, style and height of a control by its record's kind; any
// other kind (and a label) is a static text.
struct KindForm {
    WORD kind;
    const char* cls;
    unsigned style;
    int height;
};
constexpr KindForm kForms[] = {
    // WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST
    {1, "combobox", 0x50210003, 60},
    // WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY
    {2, "listbox", 0x50A10001, 40},
    // WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL
    {4, "edit", 0x50810080, 12},
    {5, "button", 0x50010009, 10}, // WS_TABSTOP | BS_AUTORADIOBUTTON
    {6, "button", 0x50010000, 14}, // WS_TABSTOP | BS_PUSHBUTTON
    {7, "button", 0x50010003, 10}, // WS_TABSTOP | BS_AUTOCHECKBOX
    {8, "scrollbar", 0x50000000, 10},
    {9, "\"msctls_updown32\"", 0x50000000, 10},
    {12, "\"msctls_trackbar32\"", 0x50010000, 14},
    {14, "static", 0x50000100, 14}, // SS_NOTIFY: a picture takes clicks
};
constexpr KindForm kStatic = {0, "static", 0x50000000, 10}; // WS_CHILD | WS_VISIBLE
// Controls whose window is not the one of their record's kind: the
// wizard's notes, a static text (kind 10) shown in a read-only multi-line
// edit with a vertical scroll bar (WS_BORDER | WS_VSCROLL | ES_READONLY |
// ES_AUTOVSCROLL | ES_MULTILINE).
// The sign-in dialog's password fields are masked (ES_PASSWORD).
struct IdForm {
    DWORD templateId; // 0: any
    LONG id;
    KindForm form;
};
// The main page's two summaries are read-only multi-line edits too. The
// favourites' add dialog (929) and manager (930): the name combo box takes
// typing (CBS_DROPDOWN | CBS_AUTOHSCROLL), the fields are edits, the list a
// list box and the summary a tree view (TVS_HASBUTTONS | TVS_HASLINES |
// TVS_LINESATROOT | TVS_SHOWSELALWAYS); the list is owner-drawn with its
// pictures (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS). The custom paper dialog's (514) list
// sets its columns by tab stops (LBS_USETABSTOPS).
constexpr IdForm kIdForms[] = {{0, 4978, {10, "edit", 0x50A00844, 40}},
                               {0, 3854, {10, "edit", 0x50A00844, 40}},
                               {0, 3858, {10, "edit", 0x50A00844, 40}},
                               {512, kGridControl, {14, "static", 0x50000100, kGridHeight}},
                               {538, 1451, {0, "static", 0x50000000, kStampPreviewHeight}},
                               {929, 1698, {1, "combobox", 0x50210042, 60}},
                               {929, 1700, {4, "edit", 0x50810080, 12}},
                               {930, 1702, {4, "edit", 0x50810080, 12}},
                               {930, 1705, {4, "edit", 0x50810080, 12}},
                               {930, 1707, {2, "listbox", 0x50A10051, 60}},
                               {930, 1759, {0, "\"SysTreeView32\"", 0x50A10027, 80}},
                               {514, 1286, {2, "listbox", 0x50A10081, 60}},
                               {3550, 1347, {4, "edit", 0x508100A0, 12}},
                               {3550, 3532, {4, "edit", 0x508100A0, 12}}};

// Whether a list record's items carry pictures (the picture flags, read
// with the list flags as one word).
bool OwnerDrawn(const CTRLINFO& record) {
    if ((record.kind != 1 && record.kind != 2) || !record.extra) {
        return false;
    }
    const auto* format = static_cast<const LISTFMT*>(record.extra);
    const WORD word = WORD(format->listFlags | format->pictureFlags << 8);
    return (word & (LIST_PIC_STATES | LIST_PIC_ONOFF | LIST_PIC_SWATCH | LIST_PIC_ICON)) != 0;
}

std::string ControlLine(DWORD templateId, const Control& c, int x, int y, int width) {
    const KindForm* form = &kStatic;
    for (const KindForm& f : kForms) {
        if (f.kind == c.kind) {
            form = &f;
        }
    }
    for (const IdForm& f : kIdForms) {
        if (f.id == c.id && (f.templateId == 0 || f.templateId == templateId)) {
            form = &f.form;
        }
    }
    const char* cls = form->cls;
    // A list whose items carry pictures draws its items itself, at one
    // height (CBS_OWNERDRAWFIXED / LBS_OWNERDRAWFIXED | LBS_HASSTRINGS and
    // CBS_HASSTRINGS, so the items keep their texts).
    const unsigned style = form->style | (c.ownerDrawn && (c.kind == 1 || c.kind == 2)
                                              ? (c.kind == 1 ? 0x210u : 0x50u)
                                              : 0u);
    const int height = form->height;
    std::ostringstream line;
    line << "control " << c.id << ' ' << cls << ' ' << x << ' ' << y << ' ' << width << ' '
         << height << " style=0x" << std::hex << std::uppercase << style << std::dec;
    if (c.kind == 5 || c.kind == 6 || c.kind == 7 || c.kind == 0) {
        const auto named = kControlTexts.find(c.id);
        const auto dialog = kDialogTexts.find(templateId);
        const auto own = dialog != kDialogTexts.end() ? dialog->second.controls.find(c.id)
                                                      : kControlTexts.end();
        const auto page = kTemplateTexts.find(templateId);
        const auto pageText = page != kTemplateTexts.end() ? page->second.find(c.id)
                                                          : kControlTexts.end();
        if (page != kTemplateTexts.end() && pageText != page->second.end()) {
            line << " text=\"" << pageText->second << "\"";
        } else if (dialog != kDialogTexts.end() && own != dialog->second.controls.end()) {
            line << " text=\"" << own->second << "\"";
        } else if (c.id == 1008 && c.kind == 6) {
            line << " text=\"" << kButton1008 << "\"";
        } else if (named != kControlTexts.end()) {
            line << " text=\"" << named->second << "\"";
        } else {
            line << " text=\"" << c.id << "\"";
        }
    }
    return line.str();
}

// The about dialog's two fixed layouts: {id, class, x, y, cx, cy, style,
// text}.
struct Placed {
    LONG id;
    const char* cls;
    int x, y, cx, cy;
    unsigned style;
    const char* text;
};
constexpr DWORD kAboutTemplate = 510;
constexpr int kAboutWidth = 260, kAboutHeight = 136;
// WS_CHILD | WS_VISIBLE: a text; without WS_VISIBLE: the placeholder;
// SS_BITMAP: the logo; BS_DEFPUSHBUTTON: OK.
constexpr Placed kAboutLogo[] = {
    {1219, "static", 10, 6, 240, 16, 0x50000000, ""},
    {1220, "static", 10, 26, 240, 80, 0x50000000, ""},
    {1761, "static", 10, 92, 240, 16, 0x50000000, ""},
    {3280, "static", 10, 108, 240, 1, 0x40000000, ""},
    {1353, "button", 146, 116, 50, 14, 0x50010000, "Help"},
    {1092, "button", 200, 116, 50, 14, 0x50010001, "OK"},
    {1221, "static", 0, 0, 1, 1, 0x5000000E, ""},
};
constexpr Placed kAboutPlain[] = {
    {1215, "static", 10, 8, 240, 16, 0x50000000, ""},
    {1213, "static", 10, 28, 240, 62, 0x50000000, ""},
    {1761, "static", 10, 92, 240, 16, 0x50000000, ""},
    {3280, "static", 10, 108, 240, 1, 0x40000000, ""},
    {1353, "button", 146, 116, 50, 14, 0x50010000, "Help"},
    {1092, "button", 200, 116, 50, 14, 0x50010001, "OK"},
};

template <size_t N>
std::string FixedDialog(DWORD id, const std::string& caption, const Placed (&controls)[N]) {
    std::ostringstream text;
    text << "dialog " << id << " 0 0 " << kAboutWidth << ' ' << kAboutHeight << " style=0x"
         << std::hex << std::uppercase << kModalStyle << std::dec << " title=\"" << caption
         << "\" font=8,400,0,1,\"MS Shell Dlg\"\n";
    for (const Placed& c : controls) {
        text << "control " << c.id << ' ' << c.cls << ' ' << c.x << ' ' << c.y << ' ' << c.cx << ' '
             << c.cy << " style=0x" << std::hex << std::uppercase << c.style << std::dec;
        if (c.text[0]) {
            text << " text=\"" << c.text << "\"";
        }
        text << '\n';
    }
    return text.str();
}

// Every control a page's records name has a place in the fixed layout.
template <size_t N>
bool AllPlaced(const std::set<LONG>& ids, const Placed (&controls)[N]) {
    for (LONG id : ids) {
        bool found = false;
        for (const Placed& c : controls) {
            found = found || c.id == id;
        }
        if (!found) {
            std::fprintf(stderr, "pagedialogs: control %ld of template %lu has no place\n",
                         long(id), static_cast<unsigned long>(kAboutTemplate));
            return false;
        }
    }
    return true;
}

// Written whole or not at all: a half file would make half the pages.
bool WriteWhole(const std::string& out, const std::string& text) {
    const std::string temporary = out + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file || std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "pagedialogs: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string out, plain;
    vast::cli::Args args("pagedialogs",
                         "Writes the dialog templates of the interface library's pages for resgen.");
    args.Operand("OUT", "the *.dialogs file to write", &out)
        .Operand("PLAIN", "a *.dialogs file for the about dialog without its logo", &plain, false)
        .Epilog("Exit status: 0 written, 1 a caption missing or the file not written, 2 a usage "
                "error.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }

    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    std::map<DWORD, Dialog> dialogs;
    for (DWORD i = 0; i < count; ++i) {
        const PAGEENTRY& e = entries[i];
        const auto caption = kCaptions.find(e.pageIndex);
        if (caption == kCaptions.end()) {
            std::fprintf(stderr, "pagedialogs: page %ld has no caption\n", long(e.pageIndex));
            return 1;
        }
        Dialog& d = dialogs[e.desc->templateId];
        if (d.caption.empty()) {
            d.caption = caption->second;
            d.pageClass = e.pageClass;
        }
        for (DWORD r = 0; r < e.controls->count; ++r) {
            const CTRLINFO& record = e.controls->controls[r];
            d.Add(record.id, record.kind, record.labelId, OwnerDrawn(record));
        }
        for (const LONG* f = e.controls->furtherControls; f && *f != CTL_ID_NONE; ++f) {
            d.Add(*f, 0, CTL_ID_NONE);
        }
    }

    DWORD setCount = 0;
    const DIALOGSET* sets = page_GetDialogSets(&setCount);
    for (DWORD i = 0; i < setCount; ++i) {
        const auto texts = kDialogTexts.find(sets[i].templateId);
        if (texts == kDialogTexts.end()) {
            std::fprintf(stderr, "pagedialogs: dialog %lu has no caption\n",
                         static_cast<unsigned long>(sets[i].templateId));
            return 1;
        }
        Dialog& d = dialogs[sets[i].templateId];
        d.caption = texts->second.caption;
        d.pageClass = PAGE_CLASS_MODAL;
        for (DWORD r = 0; r < sets[i].controls->count; ++r) {
            const CTRLINFO& record = sets[i].controls->controls[r];
            d.Add(record.id, record.kind, record.labelId);
        }
    }

    std::ostringstream text;
    text << "# The interface library's page templates, written by pagedialogs from the\n"
            "# library's page data. Do not edit: change the page data.\n";
    for (const auto& [id, d] : dialogs) {
        if (id == kAboutTemplate) {
            if (!AllPlaced(d.ids, kAboutLogo)) {
                return 1;
            }
            text << FixedDialog(id, d.caption, kAboutLogo);
            continue;
        }
        const bool modal = d.pageClass == PAGE_CLASS_MODAL;
        const int width = modal ? kModalWidth : kPageWidth;
        const int height = modal ? kModalHeight : kPageHeight;
        text << "dialog " << id << " 0 0 " << width << ' ' << height << " style=0x" << std::hex
             << std::uppercase << (modal ? kModalStyle : kPageStyle) << std::dec << " title=\""
             << d.caption << "\" font=8,400,0,1,\"MS Shell Dlg\"\n";
        // Rows down the page above the buttons' row, in as many columns as
        // they need; a label takes the left half of its row.
        const int rows = (height - kFirstRow - 24) / kRowHeight;
        const int total = int(d.rows.size());
        const int columns = total > rows ? (total + rows - 1) / rows : 1;
        const int layout = modal ? width : kPageLayoutWidth;
        const int column = (layout - (columns + 1) * kLeft) / columns;
        const int labelWidth = column / 2;
        int n = 0;
        for (const Row& r : d.rows) {
            // A modal dialog's own OK and Cancel go below; on a tab these ids
            // are controls of the page like any other.
            if (modal && (r.control.id == PAGE_ID_OK || r.control.id == PAGE_ID_CANCEL)) {
                continue;
            }
            const int x = kLeft + (n / rows) * (column + kLeft);
            const int y = kFirstRow + (n % rows) * kRowHeight;
            if (r.label != CTL_ID_NONE) {
                text << ControlLine(id, {r.label, 0}, x, y + 2, labelWidth - 4) << '\n';
            }
            if (r.otherLabel != CTL_ID_NONE) {
                text << ControlLine(id, {r.otherLabel, 0}, x, y + 2, labelWidth - 4) << '\n';
            }
            if (r.control.id != CTL_ID_NONE) {
                const int indent = r.indented ? labelWidth : 0;
                const int buddy = r.buddy.id != CTL_ID_NONE ? kBuddyWidth : 0;
                text << ControlLine(id, r.control, x + indent, y, column - indent - buddy) << '\n';
                if (buddy) {
                    text << ControlLine(id, r.buddy, x + column - buddy, y, buddy) << '\n';
                }
                if (r.other.id != CTL_ID_NONE) {
                    text << ControlLine(id, r.other, x + indent, y, column - indent - buddy) << '\n';
                }
                if (r.control.id == kGridControl) {
                    const int w = (column - indent - 4) / kGridCells;
                    const int h = (kGridHeight - 4) / kGridRows;
                    for (int row = 0; row < kGridRows; ++row) {
                        for (int cell = 0; cell < kGridCells; ++cell) {
                            text << "control " << 1242 + 7 * row - cell << " static "
                                 << x + indent + 2 + cell * w << ' ' << y + 2 + row * h << ' '
                                 << w << ' ' << h << " style=0x40000000\n";
                        }
                    }
                }
            }
            ++n;
        }
        if (modal) {
            const auto texts = kDialogTexts.find(id);
            text << "control " << PAGE_ID_OK << " button " << width - 116 << ' ' << height - 22
                 << " 50 14 style=0x50010001 text=\""
                 << (texts != kDialogTexts.end() ? texts->second.ok : "OK") << "\"\n";
            text << "control " << PAGE_ID_CANCEL << " button " << width - 58 << ' ' << height - 22
                 << " 50 14 style=0x50010000 text=\"Cancel\"\n";
        }
    }
    if (!WriteWhole(out, text.str())) {
        return 1;
    }
    if (!plain.empty()) {
        const auto about = dialogs.find(kAboutTemplate);
        const std::string caption = about != dialogs.end() ? about->second.caption : "About";
        if (!WriteWhole(plain, "# The about dialog without its logo, written by pagedialogs.\n" +
                                   FixedDialog(kAboutTemplate, caption, kAboutPlain))) {
            return 1;
        }
    }
    return 0;
}
