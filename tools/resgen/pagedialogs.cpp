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
// label on the left of its control (above it where the control would not
// keep the room it needs beside the column's labels, or the label is
// long), an up-down at the end of its edit (one of its own as narrow), a
// pair of radios beside their label and the favourites' two buttons side
// by side, and controls shown one at a time in one place; the colour-balance grid with its hidden
// level cells laid over it. A length field stands with what names it: its
// range label above it, its unit after it, a side picture or label on its
// left. A modal dialog whose records carry an OK of their own shows that
// one where a dialog's OK stands, and no other. A row is as tall as its tallest control (a
// multi-line field, a list, a picture, a text of several lines), and the
// rows fill as few columns as hold them above the bottom of the page or a
// dialog's buttons; each column is as wide as its rows need (a list a
// value name, the paper list a paper's name with its size, a button its
// text) and what is left goes to the columns with labels. Where the rows
// need more than the page is wide, the widest of them span the page above
// the columns of the others, their labels beside them. The first radio
// of a group and every control that is no radio of a group start a group
// (WS_GROUP). OK and Cancel ids of a page's own records are its controls; on
// a modal dialog they are the buttons below.
// The captions are this file's, a caption for each page index; a page index
// without one stops the build. Every text a control shows comes from this
// file's one table of texts; a control that would show a text and has none
// there stops the build, as it would show its bare id. The library's
// dialogs that are no page (page_GetDialogSets) are made the same way as
// modal dialogs, with a caption and the OK button's text of their own.
// The about dialog (template 510) has a layout of its own, since its
// procedure lays the dialog out around its logo: the texts over the logo
// control 1221 (last, so at the bottom of the z-order), the placeholder
// 3280 marking the bottom of the text area, the buttons below it. Its
// plain form, without the logo (texts in 1215 and 1213), is written to the
// second file when one is named, for the resource variant that has it.
// Exit status: 0 written, 1 a caption or a control's text missing, a
// control of a page's records without a place in a fixed layout or the file
// not written, 2 a usage error.
#include <algorithm>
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
#include "ui/sheet/units_ctl.h"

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
    {42, "Job Details"}, // the job details take their job type's name
    {43, "Job Details"},
    {44, "Job Details"},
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

// Every text a control shows from its template: {template, control, text},
// template 0 for a control that means the same on every template that has
// it (a template's own row wins). A control of a page's records that shows
// a text (a label, a button, a check box, a radio, a plain static) and has
// no row here stops the build: it would show its bare id. An empty text is
// for a control its page fills or draws itself (a picture, a preview, a
// range or unit text, a name the page composes); a record's label is
// filled with its setting's name when the model has the setting, and
// otherwise keeps the name given here.
struct ControlText {
    DWORD templateId; // 0: any
    LONG id;
    const char* text;
};
const ControlText kTexts[] = {
    // Buttons, check boxes and radios every page shares.
    {0, 1001, "Paper Details..."},
    {0, 1003, "Custom Paper..."},
    {0, 1004, "Output Options..."},
    {0, 1090, "Defaults"},
    {0, 1101, "Portrait"},
    {0, 1102, "Landscape"},
    {0, 1184, "Manual zoom"},
    {0, 1352, "Booklet..."},
    {0, 1354, "Details..."},
    {0, 1355, "Add..."},
    {0, 1356, "Edit..."},
    {0, 1816, "Custom Size..."},
    {0, 2832, "Output Order..."},
    {0, 3831, "Printer Status"},
    {0, 3833, "Details..."},
    {0, 3835, "Job type:"},
    {0, 3857, "Output:"},
    {0, 3855, "Paper Options..."},
    {0, 3859, "Colour Options..."},
    {0, 6010, "Phone Book..."},
    {0, 6021, "Colour Wizard..."},
    // The first page: labels of its lists, the copies edit and the
    // orientation radios.
    {0, 1180, "Paper Size:"},
    {0, 1181, "Paper Source:"},
    {0, 1182, "Output Paper:"},
    {3731, 1182, "Output Source:"},
    {0, 1190, "Orientation:"},
    {0, 1327, "Copies:"},
    {0, 1015, "Collate:"},
    {0, 1018, "Two-sided:"},
    {0, 1022, "Binding:"},
    // The output paper's two sets of notes (nothing stands beside them),
    // one shown at a time as the output source is tray 4 or another, in the
    // paper options dialog and on the first tab that holds the output paper.
    {0, 3467, "Tray 4 holds the output paper."},
    {0, 3497, "Load it with the document's paper size."},
    {0, 3465, "Its paper type is chosen with Paper Type."},
    {0, 3494, "The output paper comes from the source chosen."},
    {0, 3498, "It has the document's paper size."},
    {0, 3499, "Its paper type is chosen with Paper Type."},
    // The layout page.
    {566, 1106, "Layout:"},
    {566, 1104, "Pages per Sheet:"},
    {566, 1109, "Poster:"},
    {566, 1110, "Page Order:"},
    {566, 1111, "Output Paper:"},
    {566, 1112, "Zoom (%):"},
    // The quality and colour pages.
    {0, 1023, "Colour Mode:"},
    {2231, 1026, "Colour Output:"},
    {2231, 1223, "Colour Settings:"},
    {2231, 1225, "Setting:"},
    {2231, 1087, "Adjustment..."},
    {2231, 1091, "Balance..."},
    {2231, 1088, "Profiles..."},
    {2561, 1095, "Adjust colours"},
    {506, 1095, "Adjust colours"},
    {0, 1098, "Adjustment:"},
    // The adjustment groups' and balance rows' labels name the setting each
    // shows; the profile lists' theirs.
    {0, 1146, "Brightness:"},
    {0, 1147, "Saturation:"},
    {0, 1150, "Contrast:"},
    {512, 2608, "Black Highlights:"},
    {512, 2609, "Black Midtones:"},
    {512, 2610, "Black Shadows:"},
    {507, 1076, "Profile for Text and Graphics:"},
    {507, 1078, "Profile for Images:"},
    {512, 1227, "Colour balance"},
    {512, 1229, "Toner:"},
    {507, 1000, "Browse..."},
    {507, 1001, "Browse..."},
    {507, 1084, "Color Matching Method:"},
    {507, 1086, "Color Temperature:"},
    {507, 1080, "Gamma:"},
    // The settings tab, its details and the about button.
    {504, 3304, "Value of the chosen setting:"},
    {504, 3305, "Scale (%):"},
    {504, 3292, "Protect with a text"},
    {504, 3293, "Protected Text:"},
    {504, 3311, "Details..."},
    {504, 3312, "About..."},
    {504, 3302, "Applies to this document only."},
    {504, 3309, "Choose a setting to change its value."},
    {504, 3301, "Settings:"},
    {869, 1315, ""}, // the page writes its note
    // The device sheets and their account details.
    {0, 3473, "Account mode:"},
    {0, 3484, "Use accounting"},
    {0, 3485, "Status monitor"},
    {0, 3479, "Ask for the account when printing"},
    {0, 3480, "Use the form database"},
    {0, 3482, "Forms:"},
    {0, 3581, "Account Details..."},
    {0, 1065, "User-Defined Papers..."},
    {0, 1064, ""}, // no heading: it stands nowhere (kNoRoom)
    {0, 1060, "Accounting:"},
    {0, 1299, "&User name:"},
    {0, 1300, "&Password:"},
    {0, 3522, "&Account:"},
    {0, 3529, "User &ID:"},
    {0, 3530, "Pass&word:"},
    {3520, 3521, "Ask every time"},
    {3520, 3524, "Use these details"},
    {3520, 3525, "Keep the user name"},
    {3520, 3526, "Hide the password"},
    {3520, 3527, "Use the Windows user name"},
    {3520, 3528, "User ID"},
    // The sign-in dialog.
    {3550, 3551, "Sign in with"},
    {3550, 3552, "User &name"},
    {3550, 3553, "User I&D"},
    {3550, 1341, "&Help"},
    // Paper details, custom paper, output options and the booklet.
    {509, 1402, "Feed:"},
    {509, 1404, "Rotate 180:"},
    {509, 1406, "Two-sided:"},
    {532, 1526, "Feed:"},
    {532, 1528, "Paper Size:"},
    {534, 1567, "Separator:"},
    {534, 1569, "Separator Source:"},
    {534, 1571, "Separator Paper Type:"},
    {534, 1573, "Separators are printed on one side."},
    {529, 1497, "Layout:"},
    {529, 1498, "Creep compensation"},
    {529, 1503, "Inner sheets"},
    {529, 1508, "Outer sheets"},
    {529, 1531, ""}, // the page shows the sheets' picture
    {0, 1752, "mm"},
    {0, 1753, "inch"},
    {3731, 1008, "Paper Type..."},
    // The binding and poster pages.
    {2590, 1200, "Binding:"},
    // The lengths' range labels: the page composes each from its setting's
    // name and range; these name the field for a model without them.
    {2590, 1202, "Horizontal Shift:"},
    {2590, 1203, "Vertical Shift:"},
    {2770, 2773, "Horizontal Offset:"},
    {2770, 2777, "Vertical Offset:"},
    {2440, 1665, "Left Margin:"},
    {2440, 1680, "Right Margin:"},
    {2440, 1675, "Top Margin:"},
    {2440, 1685, "Bottom Margin:"},
    {529, 1511, "Gutter:"},
    {2590, 1205, ""}, // the layout's icon
    {0, 1757, "mm"},
    {0, 1758, "inch"},
    {2770, 2783, "Offset"},
    {2770, 2787, "Offset Origin:"},
    {2770, 2771, "Across:"},
    {2770, 2772, "Down:"},
    {2770, 2781, "Distance"},
    {2770, 2784, "Units:"},
    {2770, 2782, "mm"},
    {2770, 2785, "inch"},
    {2770, 1645, ""}, // position pictures
    {2770, 1646, ""},
    // The margins dialog.
    {2440, 1658, "Own Margins"},
    {2440, 1660, "Margin Paper:"},
    {2440, 1674, "mm"},
    {2440, 1690, "inch"},
    {2440, 1661, ""}, // the sides' pictures
    {2440, 1662, ""},
    {2440, 1663, ""},
    {2440, 1664, ""},
    // The custom paper dialog and the custom-size page.
    {514, 1565, "Millimetres"},
    {514, 1566, "Inch"},
    {514, 1014, "User name"},
    {514, 1274, "Name:"},
    {514, 1275, ""}, // the ranges and units the page composes
    {514, 1290, "Papers:"},
    {514, 1276, ""},
    {514, 1278, ""},
    {514, 1279, ""},
    {0, 3793, "Custom Width:"},
    {0, 3794, "Custom Length:"},
    {0, 3804, "mm"},
    {0, 3805, "inch"},
    // Job details: the page writes the job type's name. The fields' labels
    // take their settings' names.
    {0, 1555, ""},
    {0, 1548, "User ID:"},
    {0, 1551, "Password:"},
    {0, 1554, "Document Name:"},
    {0, 1556, "Box Number:"},
    {0, 1559, "Box Password:"},
    {0, 3370, "Hour:"},
    {0, 3373, "Minute:"},
    {0, 1631, "Pages:"},
    {3430, 3432, "Scale:"},
    {3430, 3434, "TrueType Font:"},
    {3430, 3436, "Dither:"},
    {3460, 3462, "Collate:"},
    {3460, 3463, "Reverse order"},
    {3490, 3492, "Paper Type:"},
    // Stamps and annotations.
    {538, 1358, "Add Text..."},
    {538, 1357, "Add Picture..."},
    {538, 1359, "Edit..."},
    {538, 1360, "Delete"},
    {538, 1091, "Annotation..."},
    {0, 1451, ""}, // the stamp previews
    {0, 1453, ""},
    {0, 1470, ""},
    {525, 1424, "Colour..."},
    {525, 1435, "Bold"},
    {525, 1436, "Bold Italic"},
    {0, 1437, "Tiled"},
    {0, 1389, "Name:"},
    {525, 1390, "Text:"},
    {525, 1391, "Font:"},
    {525, 1392, "Colour:"},
    {0, 1393, "Across:"},
    {0, 1394, "Down:"},
    {525, 1395, "Frame:"},
    {525, 1396, "Angle:"},
    {526, 1473, "Picture file:"},
    {538, 1362, "Watermark:"},
    {525, 1406, "Reset"},
    {525, 1408, "OK"},
    {526, 1475, "Browse..."},
    {526, 1487, "Reset"},
    {526, 1486, "OK"},
    {536, 1369, "Print this item"},
    {536, 1603, "Top left"},
    {536, 1604, "Top centre"},
    {536, 1605, "Top right"},
    {536, 1606, "Bottom left"},
    {536, 1607, "Bottom centre"},
    {536, 1608, "Bottom right"},
    {536, 1609, ""}, // the position words: the radios name their positions
    {536, 1610, ""},
    {536, 1611, ""},
    {536, 1612, ""},
    {536, 1613, ""},
    {536, 1579, ""}, // the font's sample
    {536, 1576, "Print on each page:"},
    {536, 1588, "Annotation Font:"},
    {536, 1589, "Annotation Font Size:"},
    {536, 1590, "Annotation Color:"},
    {536, 1584, "Bold"},
    {536, 1585, "Italic"},
    {536, 1614, "Font..."},
    // Favourites.
    {930, 1708, "Delete"},
    {930, 1709, "Move Down"},
    {930, 1710, "Move Up"},
    {930, 1715, "Import..."},
    {930, 1716, "Export..."},
    {929, 1697, "Name:"},
    {929, 1699, "Comment:"},
    {930, 1706, "Favourites:"},
    {930, 1704, "Name:"},
    {930, 1701, "Comment:"},
    {930, 1703, "Settings:"},
    {0, 1019, "Favorites:"},
    // The wizard: each page names the three steps, and says what its own
    // step is about.
    {0, 4910, "1. Colour"},
    {0, 4911, "2. Image"},
    {0, 4912, "3. Balance"},
    {0, 4916, "Choose whether the document is printed in colour."},
    {0, 4917, "Colour"},
    {0, 4918, "Black and white"},
    {0, 4919, "Automatic"},
    {0, 4925, "The choice can be changed later on the Basic tab."},
    {0, 4940, "1. Colour"},
    {0, 4941, "2. Image"},
    {0, 4942, "3. Balance"},
    {0, 4946, "Choose how photographs and graphics are reproduced."},
    {0, 4949, "Wizard Photographs:"},
    {0, 4950, "Wizard Graphics:"},
    {0, 4952, "Text stays sharp whatever is chosen here."},
    {0, 4970, "1. Colour"},
    {0, 4971, "2. Image"},
    {0, 4972, "3. Balance"},
    {0, 4976, "Choose the colour balance."},
    {0, 4979, "Wizard Balance:"},
    {0, 4982, "Defaults"},
    {0, 4983, "Press Finish to use these settings."},
    {0, 4984, "Wizard Notes:"},
};

const char* TextOf(DWORD templateId, LONG id);

// A one-line text's width in dialog units, reckoned a little wide from the
// dialog font's letters: narrow ones 2.5 units, wide ones 6, others 4 (a
// letter's average width).
int TextWidth(const char* text) {
    int halves = 0;
    for (const char* c = text; c && *c; ++c) {
        halves += std::string("ijlrtfI .,:;'()").find(*c) != std::string::npos ? 5
                  : std::string("mwMW").find(*c) != std::string::npos    ? 12
                                                                          : 8;
    }
    return (halves + 1) / 2;
}

// The height a plain text takes in a column: its lines, wrapped at words,
// reckoned at 4 dialog units a character (wider than the dialog font's
// average, so a text is not cut), 8 units a line.
int TextHeight(DWORD templateId, LONG id, int width) {
    const char* text = TextOf(templateId, id);
    const int length = text ? int(std::string(text).size()) : 0;
    const int perLine = std::max(1, width / 4);
    return std::max(1, (length + perLine - 1) / perLine) * 8 + 2;
}

// The text of a control on a template; null when the table has none.
const char* TextOf(DWORD templateId, LONG id) {
    const char* any = nullptr;
    for (const ControlText& t : kTexts) {
        if (t.id == id && t.templateId == templateId) {
            return t.text;
        }
        if (t.id == id && t.templateId == 0) {
            any = t.text;
        }
    }
    return any;
}

// The dialogs that are no page: caption and the OK button's text.
struct DialogTexts {
    const char* caption;
    const char* ok;
};
const std::map<DWORD, DialogTexts> kDialogTexts = {
    {3550, {"Sign In", "Sign In"}},
};
// The colour-balance grid: 3 rows of 7 level cells laid over control 2607
// (hidden placeholders whose places the grid's painting reads), row r's
// cells numbered down from 1242 + 7 r.
constexpr LONG kGridControl = 2607;
constexpr int kGridRows = 3, kGridCells = 7, kGridHeight = 40;
// The stamp previews (1451 on the stamp page, 1453 and 1470 in the text and
// picture stamp dialogs) hold the page picture of 110 x 155 pixels at 96
// dpi, whole.
constexpr int kStampPreviewHeight = 96;
// The layout tab's picture (1186) lays the sheet, its outline, shadow and
// marks, the second side, binding edge, staples and holes over each other,
// each drawn pixel for pixel: the lowest ends 60 pixels down at 96 dpi.
constexpr int kLayoutPictureHeight = 40;
// The quality tab's sub-setting picture (2235) shows a value's picture of
// 48 x 48 pixels, the wizard's step banners one of 120 x 24, each drawn
// pixel for pixel: at 96 dpi (13-pixel dialog font) 30 and 15 dialog units
// hold them whole.
constexpr int kValuePictureHeight = 30, kBannerHeight = 15;

// Styles, as resgen takes them (numbers):
//   a page of a sheet: WS_CHILD | WS_CAPTION | DS_SETFONT | DS_3DLOOK
//   a modal dialog: WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
//                   DS_SETFONT | DS_3DLOOK
constexpr unsigned kPageStyle = 0x40C00044;
constexpr unsigned kModalStyle = 0x80C800C4;
constexpr int kPageWidth = 252, kPageHeight = 218;
constexpr int kModalWidth = 256, kModalHeight = 182;
// Dialogs and pages larger than most, {template, {width, height}}: the
// annotation dialog's list of items above its positions and font in two
// columns, the favourites manager's summary of three levels of settings
// beside its list ("Output Paper : Same as Paper Size" under its two
// headings), the text stamp's three columns with its font list, the
// crowded first tabs of the colour kinds (their sheets are as tall).
const std::map<DWORD, std::pair<int, int>> kLargeDialogs = {
    {536, {256, 232}}, {930, {372, 200}}, {525, {300, 182}},
    {580, {252, 236}}, {3856, {252, 236}}};
// Controls that need a width of their own, {control, width}: the stamp
// previews hold the page picture of 110 pixels at 96 dpi whole, the text
// stamp's font list a display's face ("DejaVu Math TeX Gyre"), the
// favourites' summary its deepest lines.
const std::map<LONG, int> kMinWidths = {
    {1451, 76}, {1453, 76}, {1470, 76}, {1371, 104}, {1759, 210}};
constexpr int kRowHeight = 16, kFirstRow = 8, kLeft = 8, kBuddyWidth = 11;
// A label stands beside its control in a column at least this wide, else
// above it, taking this much height.
constexpr int kLabelBesideWidth = 100, kLabelAbove = 12;
// The width a column of lists and fields without labels keeps, and one of
// pictures (the value pictures are small).
constexpr int kPlainColumn = 90, kPictureColumn = 60;
// The narrowest a list may be: it shows a value name of a dozen letters
// beside its arrow and its picture. The lists of papers name each paper
// with its size ("User Defined Size (210 x 297 mm)"), and need more. An
// edit holds a number of a few digits.
constexpr int kListWidth = 72, kWideListWidth = 140, kEditWidth = 40;
// The annotation's font list names the display's faces ("DejaVu Math TeX
// Gyre").
const std::set<LONG> kWideLists = {1006, 1007, 1581};
// The output paper list names a paper source or "Same as Paper Source".
constexpr int kSourceListWidth = 92;
const std::set<LONG> kSourceLists = {1016};
// Lists wider than their kind's on one template, {template, control}: the
// favourites of the shipped first tab name a preset ("2 Pages per Sheet")
// beside its picture (the crowded first tabs of the colour kinds keep the
// narrower list).
const std::map<std::pair<DWORD, LONG>, int> kListWidths = {{{518, 1013}, 96}};
// The gap between two controls that share a row.
constexpr int kPairGap = 4;

struct Control {
    LONG id;
    WORD kind; // of its record; 0 a label or a further control
    bool ownerDrawn = false; // a list whose items carry pictures
    bool inGroup = false;    // a radio after the first of its group
    int height = 0;          // 0: its form's
    WORD setting = 0;        // the first setting of its record, 0 none
};

// A length field's texts and picture stand with it: the range label that
// names it with its range ("Left Margin 4.2 to 100.0 mm:", composed at run
// time from the setting's name) above it, the unit ("mm") after it, and a
// label or picture that stands for it on its left. Range and unit labels
// find their field by the setting they share with it (a range label only a
// field without a label of its own); this table names the others, {id,
// field}: the margins' side pictures, the poster's across and down labels
// on the left, the custom papers' ranges and units, which their page
// composes.
enum class Companion { None, Range, Unit, Left };
struct FieldCompanion {
    LONG id, field;
    Companion role;
};
constexpr FieldCompanion kCompanions[] = {
    {1661, 1666, Companion::Left},  {1662, 1676, Companion::Left},
    {1663, 1681, Companion::Left},  {1664, 1686, Companion::Left},
    {2771, 2775, Companion::Left},  {2772, 2779, Companion::Left},
    {1275, 1010, Companion::Range}, {1276, 1011, Companion::Range},
    {1278, 1010, Companion::Unit},  {1279, 1011, Companion::Unit}};
// The width a range label's text takes at most ("Bottom Margin 100.0 to
// 100.0 inch:"), a unit's ("inch"), and a side picture's (32 pixels).
constexpr int kRangeLabelWidth = 136, kUnitWidth = 18, kSidePictureWidth = 22;


// One row of a page: a control, with its label on the left when it has one
// (radio buttons after the first of a group line up under it).
struct Row {
    LONG label; // CTL_ID_NONE: the control spans the row
    Control control;
    bool indented;
    Control buddy; // an up-down control at the right end of its edit
    Control other; // shown in the same place while the control is hidden
    LONG otherLabel = CTL_ID_NONE; // its label, in the label's place
    Control partner = {CTL_ID_NONE, 0}; // beside the control, in the same row
    LONG range = CTL_ID_NONE;           // a length field's range label, above it
    Control unit = {CTL_ID_NONE, 0};    // a length field's unit, after it
};

// Controls a page shows one at a time in one place: the output paper's two
// label sets ({second, first}).
// The sign-in dialog's user-id fields take the user name's and password's
// places.
// The stamp page's two edit buttons (text and picture stamps) share a place.
// The layout page's two range labels of the zoom say the same: the range is
// shown once, below the zoom's edit.
// Lists whose rows hold columns at tab stops too far apart for a column of
// the layout: {template, control}. The annotation dialog's items list its
// name, value and position at 70 and 100 dialog units.
const std::set<std::pair<DWORD, LONG>> kSpanning = {{536, 1578}};

// Controls a page's records name that show nothing there, {template,
// control}: they stand in the template (their page applies states to them)
// without a text and without room, so no word stands beside controls that
// name themselves. The annotation's position words (Top, Left, Centre,
// Right, Bottom) around radios that each name their position; the device
// sheets' accounting heading (1064), which would stand alone below the
// buttons the accounting rows end with.
const std::set<std::pair<DWORD, LONG>> kNoRoom = {
    {536, 1609}, {536, 1610}, {536, 1611}, {536, 1612}, {536, 1613}, {501, 1064}, {3580, 1064}};

const std::map<LONG, LONG> kAlternates = {{3494, 3467}, {3498, 3497}, {3499, 3465},
                                          {3531, 1343}, {3532, 1347}, {1356, 1359},
                                          {1185, 1177}};
// Controls that share a row, {second, first}: the favourites' add and
// manage buttons, the job details' document name beside the list that says
// where the name comes from, the colour adjustments' sliders beside their
// level's edit, the custom papers' two units. (The second radio of a pair
// of a group shares the first's row too.)
const std::map<LONG, LONG> kSideBySide = {
    {1356, 1355}, {1552, 1553}, {1097, 1094}, {1101, 1099}, {1104, 1103}, {1566, 1565}};

struct Dialog {
    WORD pageClass = 0;
    std::string caption;
    std::vector<Row> rows;
    std::set<LONG> ids;
    // Texts and pictures that stand with a field, placed once every record
    // has its row: {id, kind, what it is, the field's id (a left one and one
    // of the table) or setting}.
    struct Pending {
        LONG id;
        WORD kind;
        Companion role;
        LONG field;
        bool byId; // `field` is the field's id, else its setting
    };
    std::vector<Pending> pending;
    // A modal dialog's own OK button (a record's, other than PAGE_ID_OK):
    // it stands where the dialog's OK stands, and the dialog has no other.
    LONG ownOk = CTL_ID_NONE;
    bool Take(LONG id) { return id != CTL_ID_NONE && ids.insert(id).second; }
    void Add(LONG id, WORD kind, LONG label, bool ownerDrawn = false, bool inGroup = false,
             bool pairedRadio = false, WORD setting = 0, Companion role = Companion::None) {
        if (role != Companion::None) {
            if (Take(id)) {
                LONG field = LONG(setting);
                bool byId = false;
                for (const FieldCompanion& c : kCompanions) {
                    if (c.id == id) {
                        field = c.field;
                        byId = true;
                    }
                }
                pending.push_back({id, kind, role, field, byId});
            }
            return;
        }
        if (const auto first = kSideBySide.find(id); first != kSideBySide.end()) {
            for (Row& r : rows) {
                if (r.control.id == first->second && r.partner.id == CTL_ID_NONE && Take(id)) {
                    r.partner = {id, kind, ownerDrawn, inGroup};
                    return;
                }
            }
        }
        if (!rows.empty() && rows.back().partner.id == CTL_ID_NONE && pairedRadio && inGroup &&
            rows.back().control.kind == 5 && Take(id)) {
            rows.back().partner = {id, kind, ownerDrawn, inGroup};
            return;
        }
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
        // A radio lines up under the first of its group, which stands beside
        // the group's label.
        const bool underFirst = kind == 5 && inGroup && !rows.empty() &&
                                rows.back().control.kind == 5 && rows.back().indented;
        if (control || labelled) {
            rows.push_back({labelled ? label : CTL_ID_NONE,
                            {control ? id : CTL_ID_NONE, kind, ownerDrawn, inGroup, 0, setting},
                            labelled || underFirst, {CTL_ID_NONE, 0}, {CTL_ID_NONE, 0}});
        }
    }
    // Puts each text and picture that stands with a field in the field's
    // row; one whose field the dialog lacks gets a row of its own.
    void Attach() {
        // Range labels go to fields without a label first; a left label or
        // picture then takes the field's label place.
        std::stable_partition(pending.begin(), pending.end(),
                              [](const Pending& p) { return p.role != Companion::Left; });
        for (const Pending& p : pending) {
            Row* field = nullptr;
            for (Row& r : rows) {
                const bool its = r.control.kind == 4 &&
                                 (p.byId ? r.control.id == p.field
                                         : r.control.setting == WORD(p.field));
                if ((p.role == Companion::Left && its && r.label == CTL_ID_NONE) ||
                    (p.role == Companion::Range && its && r.range == CTL_ID_NONE &&
                     r.label == CTL_ID_NONE) ||
                    (p.role == Companion::Unit && its && r.unit.id == CTL_ID_NONE)) {
                    field = &r;
                    break;
                }
            }
            if (!field) {
                rows.push_back({CTL_ID_NONE, {p.id, p.kind}, false, {CTL_ID_NONE, 0},
                                {CTL_ID_NONE, 0}});
            } else if (p.role == Companion::Left) {
                field->label = p.id;
            } else if (p.role == Companion::Range) {
                field->range = p.id;
            } else {
                field->unit = {p.id, p.kind};
            }
        }
        pending.clear();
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
// The sign-in dialog's and the job details' password fields are masked
// (ES_PASSWORD), and so is the account code of the device sheet and its
// account details, a secret stored encoded. The job details' job-type text (1555) takes two lines:
// the job type's description the page writes there is a sentence.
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
// sets its columns by tab stops (LBS_USETABSTOPS), and so does the
// annotation dialog's (536) item list, a little lower so that the columns
// below it fit. The fax pages' defaults
// control (a further control of theirs, without a record) is the Defaults
// button.
constexpr IdForm kIdForms[] = {{0, 4978, {10, "edit", 0x50A00844, 40}},
                               {0, 3854, {10, "edit", 0x50A00844, 40}},
                               {0, 3858, {10, "edit", 0x50A00844, 40}},
                               {512, kGridControl, {14, "static", 0x50000100, kGridHeight}},
                               {0, 1186, {14, "static", 0x50000100, kLayoutPictureHeight}},
                               {0, 2235, {14, "static", 0x50000100, kValuePictureHeight}},
                               {0, 4913, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4914, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4915, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4943, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4944, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4945, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4973, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4974, {14, "static", 0x50000100, kBannerHeight}},
                               {0, 4975, {14, "static", 0x50000100, kBannerHeight}},
                               {538, 1451, {0, "static", 0x50000000, kStampPreviewHeight}},
                               {525, 1453, {0, "static", 0x50000000, kStampPreviewHeight}},
                               {526, 1470, {0, "static", 0x50000000, kStampPreviewHeight}},
                               {929, 1698, {1, "combobox", 0x50210042, 60}},
                               {929, 1700, {4, "edit", 0x50810080, 12}},
                               {930, 1702, {4, "edit", 0x50810080, 12}},
                               {930, 1705, {4, "edit", 0x50810080, 12}},
                               {930, 1707, {2, "listbox", 0x50A10051, 60}},
                               {930, 1759, {0, "\"SysTreeView32\"", 0x50A10027, 104}},
                               {514, 1286, {2, "listbox", 0x50A10081, 60}},
                               {536, 1578, {2, "listbox", 0x50A10081, 30}},
                               {517, 1090, {6, "button", 0x50010000, 14}},
                               {6011, 1090, {6, "button", 0x50010000, 14}},
                               {3550, 1347, {4, "edit", 0x508100A0, 12}},
                               {501, 1347, {4, "edit", 0x508100A0, 12}},
                               {3520, 1347, {4, "edit", 0x508100A0, 12}},
                               {3550, 3532, {4, "edit", 0x508100A0, 12}},
                               {0, 1550, {4, "edit", 0x508100A0, 12}},
                               {0, 1558, {4, "edit", 0x508100A0, 12}},
                               {0, 1555, {0, "static", 0x50000000, 18}},
                               // The settings details' note: three sentences
                               // on lines of their own.
                               {869, 1315, {0, "static", 0x50000000, 32}},
                               // The font samples and check boxes in bold
                               // and italic faces, a little taller than the
                               // dialog font.
                               {525, 1435, {0, "static", 0x50000000, 12}},
                               {525, 1436, {0, "static", 0x50000000, 12}},
                               {536, 1584, {7, "button", 0x50010003, 12}},
                               {536, 1585, {7, "button", 0x50010003, 12}},
                               {2440, 1661, {0, "static", 0x50000003, 20}},
                               {2440, 1662, {0, "static", 0x50000003, 20}},
                               {2440, 1663, {0, "static", 0x50000003, 20}},
                               {2440, 1664, {0, "static", 0x50000003, 20}},
                               {2770, 1645, {0, "static", 0x50000003, 20}},
                               {2770, 1646, {0, "static", 0x50000003, 20}},
                               {529, 1531, {0, "static", 0x50000003, 20}},
                               // The binding page's layout icon (SS_ICON), as
                               // the poster's and the booklet's pictures.
                               {2590, 1205, {0, "static", 0x50000003, 20}}};

// Whether a radio record is not the first of its group (the group's first
// button starts the group, WS_GROUP, so arrow keys and the automatic
// check stay within it).
bool FollowsInGroup(const CTRLINFO& record) {
    if (record.kind != 5 || !record.extra) {
        return false;
    }
    const auto* group = static_cast<const RADIOGROUP*>(record.extra);
    return group->count > 0 && group->ids && group->ids[0] != record.id;
}

// Whether a radio record is one of a pair (two buttons in its group).
bool OneOfAPair(const CTRLINFO& record) {
    if (record.kind != 5 || !record.extra) {
        return false;
    }
    return static_cast<const RADIOGROUP*>(record.extra)->count == 2;
}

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

// Whether a record is a dialog's OK button of its own: a button whose
// action is OK (1), other than the framework's PAGE_ID_OK.
bool IsOwnOk(const CTRLINFO& record) {
    return record.kind == 6 && record.id != PAGE_ID_OK && record.extra &&
           static_cast<const BUTTONACTION*>(record.extra)->type == 1;
}

// The first setting a record shows (its FuncID), 0 for none.
WORD SettingOf(const CTRLINFO& record) {
    return record.settingCount && record.settings ? LOWORD(record.settings[0]) : 0;
}

// What a record is to a length field of its set: its range label (the
// field has no label of its own), its unit, or the label or picture on its
// left; Companion::None when it stands on its own.
Companion CompanionOf(const CTRLINFO& record, const PAGECTLS& set) {
    bool field = false, labelled = false;
    for (DWORD i = 0; i < set.count; ++i) {
        const CTRLINFO& other = set.controls[i];
        if (other.kind == 4 && SettingOf(other) != 0 && SettingOf(other) == SettingOf(record)) {
            field = true;
            labelled = labelled || other.labelId != CTL_ID_NONE;
        }
    }
    if (record.handler == ctl_RangeLabelProc && field && !labelled) {
        return Companion::Range;
    }
    if (record.handler == ctl_UnitLabelProc && field) {
        return Companion::Unit;
    }
    for (const FieldCompanion& c : kCompanions) {
        for (DWORD i = 0; c.id == record.id && i < set.count; ++i) {
            if (set.controls[i].id == c.field) {
                return c.role;
            }
        }
    }
    return Companion::None;
}

const KindForm& FormOf(DWORD templateId, const Control& c) {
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
    return *form;
}

// The height a control takes in its row: a combo box's template height is
// that of its dropped list, closed it takes an edit's height and a little.
int PlaceHeight(const KindForm& form) {
    return std::string(form.cls) == "combobox" ? 14 : form.height;
}

// Whether the control's window shows its template text: buttons and the
// statics of labels and plain records do; a static whose record's kind
// fills or paints it (10 and up), edits, lists and the common controls do
// not.
bool ShowsText(const KindForm& form, WORD kind) {
    const std::string cls = form.cls;
    return cls == "button" || (cls == "static" && kind < 10);
}

// The narrowest a control may be, in dialog units: a list or an edit what
// its values need (kListWidth and the like), a button, check box or radio
// its one line of text and its box or edges (texts reckoned a little wide),
// a plain text what a few words need (it wraps), a picture a small one's.
int MinWidth(DWORD templateId, const Control& c) {
    const KindForm& form = FormOf(templateId, c);
    const std::string cls = form.cls;
    if (const auto w = kListWidths.find({templateId, c.id}); w != kListWidths.end()) {
        return w->second;
    }
    if (cls == "combobox" || cls == "listbox") {
        return kWideLists.count(c.id)     ? kWideListWidth
               : kSourceLists.count(c.id) ? kSourceListWidth
                                          : kListWidth;
    }
    if (cls == "edit") {
        return form.height > 12 ? kListWidth : kEditWidth;
    }
    if (c.kind == 14) {
        return kPictureColumn;
    }
    if (const auto w = kMinWidths.find(c.id); w != kMinWidths.end()) {
        return w->second;
    }
    if (!ShowsText(form, c.kind)) {
        return kPlainColumn;
    }
    const int text = TextWidth(TextOf(templateId, c.id));
    if (cls == "button") {
        return text + ((form.style & 0xF) <= 1 ? 16 : 12);
    }
    return std::min(text + 4, kPlainColumn);
}

// One control's line; empty, with a message, when the control would show
// its bare id. `group` starts a group (WS_GROUP): every control but the
// radios after the first of their group.
std::string ControlLine(DWORD templateId, const Control& c, int x, int y, int width,
                        bool group = true) {
    const KindForm& form = FormOf(templateId, c);
    // A list whose items carry pictures draws its items itself, at one
    // height (CBS_OWNERDRAWFIXED / LBS_OWNERDRAWFIXED | LBS_HASSTRINGS and
    // CBS_HASSTRINGS, so the items keep their texts).
    unsigned style = form.style | (c.ownerDrawn && (c.kind == 1 || c.kind == 2)
                                       ? (c.kind == 1 ? 0x210u : 0x50u)
                                       : 0u);
    if (group) {
        style |= 0x00020000; // WS_GROUP
    }
    std::ostringstream line;
    line << "control " << c.id << ' ' << form.cls << ' ' << x << ' ' << y << ' ' << width << ' '
         << (c.height ? c.height : form.height) << " style=0x" << std::hex << std::uppercase
         << style << std::dec;
    if (ShowsText(form, c.kind)) {
        const char* text = TextOf(templateId, c.id);
        if (!text) {
            std::fprintf(stderr,
                         "pagedialogs: control %ld of template %lu would show its id: give it "
                         "a text\n",
                         long(c.id), static_cast<unsigned long>(templateId));
            return {};
        }
        if (*text) {
            line << " text=\"" << text << "\"";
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
constexpr int kAboutWidth = 260, kAboutHeight = 168;
// WS_CHILD | WS_VISIBLE: a text; without WS_VISIBLE: the placeholder;
// SS_BITMAP: the logo; BS_DEFPUSHBUTTON: OK.
constexpr Placed kAboutLogo[] = {
    {1219, "static", 10, 6, 240, 16, 0x50000000, ""},
    // Seven lines: the version, the description, the copyright and the
    // notices, as they wrap.
    {1220, "static", 10, 26, 240, 96, 0x50000000, ""},
    {1761, "static", 10, 124, 240, 16, 0x50000000, ""},
    {3280, "static", 10, 140, 240, 1, 0x40000000, ""},
    {1353, "button", 146, 148, 50, 14, 0x50010000, "Help"},
    {1092, "button", 200, 148, 50, 14, 0x50010001, "OK"},
    {1221, "static", 0, 0, 1, 1, 0x5000000E, ""},
};
constexpr Placed kAboutPlain[] = {
    {1215, "static", 10, 8, 240, 16, 0x50000000, ""},
    {1213, "static", 10, 28, 240, 94, 0x50000000, ""},
    {1761, "static", 10, 124, 240, 16, 0x50000000, ""},
    {3280, "static", 10, 140, 240, 1, 0x40000000, ""},
    {1353, "button", 146, 148, 50, 14, 0x50010000, "Help"},
    {1092, "button", 200, 148, 50, 14, 0x50010001, "OK"},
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
        .Epilog("Exit status: 0 written, 1 a caption or a control's text missing or the file not "
                "written, 2 a usage error.\n");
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
            if (e.pageClass == PAGE_CLASS_MODAL && IsOwnOk(record)) {
                if (d.Take(record.id)) {
                    d.ownOk = record.id;
                }
                continue;
            }
            d.Add(record.id, record.kind, record.labelId, OwnerDrawn(record),
                  FollowsInGroup(record), OneOfAPair(record), SettingOf(record),
                  CompanionOf(record, *e.controls));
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
            d.Add(record.id, record.kind, record.labelId, OwnerDrawn(record),
                  FollowsInGroup(record), OneOfAPair(record));
        }
    }

    for (auto& [id, d] : dialogs) {
        d.Attach();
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
        const auto large = kLargeDialogs.find(id);
        const int width = large != kLargeDialogs.end() ? large->second.first
                          : modal                      ? kModalWidth
                                                       : kPageWidth;
        const int height = large != kLargeDialogs.end() ? large->second.second
                           : modal                      ? kModalHeight
                                                        : kPageHeight;
        text << "dialog " << id << " 0 0 " << width << ' ' << height << " style=0x" << std::hex
             << std::uppercase << (modal ? kModalStyle : kPageStyle) << std::dec << " title=\""
             << d.caption << "\" font=8,400,0,1,\"MS Shell Dlg\"\n";
        // Rows down the page (above a modal dialog's buttons), in as few
        // columns as hold them; a row is as tall as its tallest control.
        std::vector<const Row*> allRows;
        std::string unplaced;
        for (const Row& r : d.rows) {
            if (kNoRoom.count({id, r.control.id}) && r.label == CTL_ID_NONE) {
                unplaced += "control " + std::to_string(r.control.id) +
                            " static 0 0 0 0 style=0x50000000\n";
                continue;
            }
            // A modal dialog's own OK and Cancel go below; on a tab these ids
            // are controls of the page like any other.
            if (!(modal && (r.control.id == PAGE_ID_OK || r.control.id == PAGE_ID_CANCEL))) {
                allRows.push_back(&r);
            }
        }
        text << unplaced;
        // A page keeps the margin at its bottom it keeps at its top (the
        // sheet's frame shows the whole page), a dialog keeps clear of its
        // buttons.
        const int bottom = height - (modal ? 28 : kFirstRow);
        // A list whose rows hold columns at tab stops spans the dialog
        // above the columns of the other rows, under the text that names it.
        int columnsTop = kFirstRow;
        std::string spanning;
        const bool named = allRows.size() > 1 && allRows[0]->control.kind == 0 &&
                           allRows[0]->label == CTL_ID_NONE;
        if (const Row* list = allRows.size() > size_t(named) ? allRows[size_t(named)] : nullptr;
            list && kSpanning.count({id, list->control.id}) && list->label == CTL_ID_NONE) {
            if (named) {
                spanning = ControlLine(id, allRows[0]->control, kLeft, columnsTop + 2,
                                       width - 2 * kLeft) +
                           '\n';
                columnsTop += kLabelAbove;
            }
            const std::string line =
                ControlLine(id, list->control, kLeft, columnsTop, width - 2 * kLeft);
            if (line.empty() || (named && spanning.size() < 2)) {
                return 1;
            }
            spanning += line;
            columnsTop += std::max(kRowHeight, PlaceHeight(FormOf(id, list->control)) + 2);
            allRows.erase(allRows.begin(), allRows.begin() + (named ? 2 : 1));
        }
        const char* const none = nullptr;
        auto labelOf = [&](const Row& r) { return r.label != CTL_ID_NONE ? TextOf(id, r.label) : none; };
        // The width a row's label takes beside its control: its text, or a
        // side picture's width.
        auto labelWidth = [&](const Row& r) {
            return r.label != CTL_ID_NONE && FormOf(id, {r.label, 0}).kind == 0 &&
                           (FormOf(id, {r.label, 0}).style & 0xF) == 3
                       ? kSidePictureWidth
                       : TextWidth(labelOf(r));
        };
        // The narrowest a row's control may be: with its up-down, and with
        // the control beside it (the first keeps what it needs, the second
        // takes the rest), or, `stacked`, below it.
        auto controlNeed = [&](const Row& r, bool stacked = false) {
            if (r.control.id == CTL_ID_NONE) {
                return 0;
            }
            int need = MinWidth(id, r.control);
            if (r.buddy.id != CTL_ID_NONE) {
                need += kBuddyWidth;
            }
            if (r.unit.id != CTL_ID_NONE) {
                need += kPairGap + kUnitWidth;
            }
            if (r.partner.id != CTL_ID_NONE) {
                need = stacked ? std::max(need, MinWidth(id, r.partner))
                               : need + kPairGap + MinWidth(id, r.partner);
            }
            return need;
        };
        // The width a row needs in a column, its label above its control.
        auto rowNeed = [&](const Row& r, bool stacked = false) {
            return std::max({controlNeed(r, stacked), labelWidth(r) + 4,
                             r.range != CTL_ID_NONE ? kRangeLabelWidth : 0});
        };
        // Lays the rows out from `firstRow` down, in as few columns as hold
        // them, into `out`; `end` is where the lowest column ends, `squeezed`
        // the count of columns when the rows need more than the dialog holds
        // (0 when each column has what its rows need); such columns share the
        // dialog equally, or, `stackPairs`, each gives up an equal share of
        // what it lacks and a pair of controls may stand one above the other.
        auto layOut = [&](const std::vector<const Row*>& rows, const int firstRow,
                          std::string& out, int& end, int& squeezed,
                          bool stackPairs = false) {
            // A column's layout: each row's column, each column's width, the
            // width its labels beside their controls take, and whether each
            // row's label stands above its control.
            struct Placing {
                int columns = 1;
                std::vector<int> columnOf, widths, besideWidth;
                std::vector<bool> above;
                bool squeezed = false;
            };
            // Whether the control beside a row's control goes below it instead,
            // the row being too narrow for both.
            auto partnerBelow = [&](const Placing& p, size_t i) {
                const Row& r = *rows[i];
                const size_t c = size_t(p.columnOf[i]);
                const int indent = p.above[i] || r.label == CTL_ID_NONE ? 0 : p.besideWidth[c];
                return r.partner.id != CTL_ID_NONE && p.widths[c] - indent < controlNeed(r);
            };
            auto advance = [&](const Placing& p, size_t i) {
                const Row& r = *rows[i];
                const int column = p.widths[size_t(p.columnOf[i])];
                int h = r.control.id != CTL_ID_NONE ? PlaceHeight(FormOf(id, r.control)) : 10;
                if (r.partner.id != CTL_ID_NONE) {
                    h = std::max(h, PlaceHeight(FormOf(id, r.partner)));
                }
                if (r.control.id == kGridControl) {
                    h = kGridHeight;
                }
                if (r.control.kind == 0 && r.label == CTL_ID_NONE) {
                    h = std::max(h, TextHeight(id, r.control.id, column));
                    if (r.other.id != CTL_ID_NONE && r.other.kind == 0) {
                        h = std::max(h, TextHeight(id, r.other.id, column));
                    }
                }
                if (r.label != CTL_ID_NONE) {
                    h = std::max(h, PlaceHeight(FormOf(id, {r.label, 0})));
                }
                if (p.above[i]) {
                    h += kLabelAbove;
                }
                if (r.range != CTL_ID_NONE) {
                    h += kLabelAbove;
                }
                if (p.besideWidth.size() == size_t(p.columns) && partnerBelow(p, i)) {
                    h += kRowHeight;
                }
                return std::max(kRowHeight, h + 2);
            };
            // Rows fill a column down to the bottom, then the next one; false
            // when they need more columns than the placing has.
            auto flow = [&](Placing& p) {
                int c = 0, y = firstRow;
                for (size_t i = 0; i < rows.size(); ++i) {
                    p.columnOf[i] = std::min(c, p.columns - 1);
                    if (y + advance(p, i) - 2 > bottom && y > firstRow) {
                        ++c;
                        y = firstRow;
                        p.columnOf[i] = std::min(c, p.columns - 1);
                    }
                    y += advance(p, i);
                }
                return c < p.columns && y - 2 <= bottom;
            };
            // Each column is as wide as its rows need (a label above its
            // control); what is left goes in equal shares to the columns with
            // labels (to all when none has one). Rows that need more than the
            // dialog holds share it equally.
            auto size = [&](Placing& p) {
                const int room = width - (p.columns + 1) * kLeft;
                std::vector<int> need(size_t(p.columns), 0);
                std::vector<bool> labelled(size_t(p.columns), false);
                for (size_t i = 0; i < rows.size(); ++i) {
                    const Row& r = *rows[i];
                    const size_t c = size_t(p.columnOf[i]);
                    need[c] = std::max(need[c], rowNeed(r, stackPairs));
                    labelled[c] = labelled[c] || r.label != CTL_ID_NONE;
                }
                int total = 0;
                for (int n : need) {
                    total += n;
                }
                p.squeezed = total > room;
                if (p.squeezed && !stackPairs) {
                    p.widths.assign(size_t(p.columns), room / p.columns);
                } else if (p.squeezed) {
                    // Below the page's widest rows each column gives up an
                    // equal share of what the dialog lacks.
                    const int lack = (total - room + p.columns - 1) / p.columns;
                    p.widths = need;
                    for (int& w : p.widths) {
                        w -= lack;
                    }
                } else {
                    int takers = int(std::count(labelled.begin(), labelled.end(), true));
                    const bool all = takers == 0;
                    takers = all ? p.columns : takers;
                    p.widths = need;
                    for (size_t c = 0; c < p.widths.size(); ++c) {
                        p.widths[c] += all || labelled[c] ? (room - total) / takers : 0;
                    }
                }
                // A label stands beside its control where the column is wide,
                // the label no longer than a little more than half of it, and
                // the control keeps what it needs beside the column's longest
                // such label; else it stands above.
                p.besideWidth.assign(size_t(p.columns), 0);
                std::vector<bool> candidate(rows.size(), false);
                for (size_t i = 0; i < rows.size(); ++i) {
                    const Row& r = *rows[i];
                    const int column = p.widths[size_t(p.columnOf[i])];
                    const int label = labelWidth(r) + 6;
                    candidate[i] = r.label != CTL_ID_NONE && column >= kLabelBesideWidth &&
                                   label <= column * 11 / 20 && column - label >= controlNeed(r);
                    if (candidate[i]) {
                        int& beside = p.besideWidth[size_t(p.columnOf[i])];
                        beside = std::max(beside, label);
                    }
                }
                for (size_t i = 0; i < rows.size(); ++i) {
                    const int column = p.widths[size_t(p.columnOf[i])];
                    p.above[i] = rows[i]->label != CTL_ID_NONE &&
                                 !(candidate[i] && column - p.besideWidth[size_t(p.columnOf[i])] >=
                                                       controlNeed(*rows[i]));
                }
            };
            // As few columns as hold the rows: each count is tried with equal
            // columns first, then sized by what its rows need, a few times over
            // (which rows a column holds depends on where the labels stand).
            Placing placing;
            for (int columns = 1; columns <= 4; ++columns) {
                Placing p;
                p.columns = columns;
                p.columnOf.assign(rows.size(), 0);
                p.widths.assign(size_t(columns), (width - (columns + 1) * kLeft) / columns);
                p.above.assign(rows.size(), true);
                bool fits = false;
                for (int round = 0; round < 3; ++round) {
                    flow(p);
                    size(p);
                    fits = flow(p);
                }
                size(p);
                fits = flow(p) && fits;
                placing = p;
                if (fits) {
                    break;
                }
            }
            const int columns = placing.columns;
            const std::vector<int>& columnOf = placing.columnOf;
            const std::vector<int>& widths = placing.widths;
            int x = kLeft, y = firstRow, lastIndent = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const Row& r = *rows[i];
                if (i > 0 && columnOf[i] != columnOf[i - 1]) {
                    x += widths[size_t(columnOf[i - 1])] + kLeft;
                    y = firstRow;
                }
                const int column = widths[size_t(columnOf[i])];
                const bool labelAbove = placing.above[i];
                const int labelWidth =
                    labelAbove ? column + 4 : placing.besideWidth[size_t(columnOf[i])];
                std::string lines;
                auto put = [&](DWORD t, Control c, int cx, int cy, int cw, bool group = true,
                               int ch = 0) {
                    c.height = c.height ? c.height : ch;
                    const std::string line = ControlLine(t, c, cx, cy, cw, group);
                    if (line.empty()) {
                        return false;
                    }
                    lines += line + '\n';
                    return true;
                };
                bool ok = true;
                // A length field's range label above the rest of its row.
                int rowTop = y;
                if (r.range != CTL_ID_NONE) {
                    // Its template text names the field where the model
                    // gives no name or range to compose.
                    ok = ok && put(id, {r.range, 0}, x, y + 2, column);
                    rowTop += kLabelAbove;
                }
                if (r.label != CTL_ID_NONE) {
                    // A picture stands at the top of its row, a text level
                    // with its control's.
                    const bool picture = (FormOf(id, {r.label, 0}).style & 0xF) == 3;
                    ok = ok && put(id, {r.label, 0}, x, picture ? rowTop : rowTop + 2,
                                   picture ? kSidePictureWidth : labelWidth - 4);
                }
                if (r.otherLabel != CTL_ID_NONE) {
                    ok = ok && put(id, {r.otherLabel, 0}, x, rowTop + 2, labelWidth - 4);
                }
                // The control below its label, or beside it.
                const int top = labelAbove ? rowTop + kLabelAbove : rowTop;
                if (r.control.id != CTL_ID_NONE) {
                    // A radio under the first of its group takes its indent.
                    const int indent = r.label == CTL_ID_NONE ? (r.indented ? lastIndent : 0)
                                       : labelAbove       ? 0
                                                          : labelWidth;
                    lastIndent = indent;
                    const int buddy = r.buddy.id != CTL_ID_NONE ? kBuddyWidth : 0;
                    // A length field's unit after it (and after its up-down).
                    const int unit = r.unit.id != CTL_ID_NONE ? kPairGap + kUnitWidth : 0;
                    Control c = r.control;
                    int height = 0;
                    if (c.id == kGridControl) {
                        height = kGridHeight;
                    } else if (c.kind == 0 && r.label == CTL_ID_NONE) {
                        height = std::max(FormOf(id, c).height, TextHeight(id, c.id, column));
                        // The text shown in its place instead is as tall as
                        // the taller of the two.
                        if (r.other.id != CTL_ID_NONE && r.other.kind == 0) {
                            height = std::max(height, TextHeight(id, r.other.id, column));
                        }
                    }
                    // The control and the one beside it: a radio pair's first
                    // keeps what it needs, two others share the row in halves.
                    // (When the row is too narrow for both, the second stands
                    // below the first.)
                    const bool below = partnerBelow(placing, i);
                    int own = column - indent - buddy - unit;
                    // A length holds a few digits: its edit keeps its up-down
                    // and unit beside it rather than across the column.
                    if (unit) {
                        own = std::min(own, 2 * kEditWidth);
                    }
                    // A radio pair's first, and an edit with its up-down,
                    // keep what they need; two others share the row.
                    if (r.partner.id != CTL_ID_NONE && !below) {
                        own = r.control.kind == 5 || buddy ? MinWidth(id, r.control)
                                                           : (own - kPairGap) / 2;
                    }
                    // An up-down of its own (no edit's buddy) is as narrow as a
                    // buddy: its arrows stretched across the column say nothing.
                    if (std::string(FormOf(id, c).cls) == "\"msctls_updown32\"") {
                        own = std::min(own, kBuddyWidth);
                    }
                    ok = ok && put(id, c, x + indent, top, own, !c.inGroup, height);
                    if (r.partner.id != CTL_ID_NONE) {
                        const int left = below ? x + indent : x + indent + own + buddy + kPairGap;
                        ok = ok && put(id, r.partner, left, below ? top + kRowHeight : top,
                                       x + column - (below ? buddy : 0) - left,
                                       !r.partner.inGroup);
                    }
                    // The up-down follows its edit; a control beside them
                    // comes after both.
                    const bool follows = unit || (r.partner.id != CTL_ID_NONE && !below);
                    const int right = follows ? x + indent + own + buddy + unit : x + column;
                    if (buddy) {
                        ok = ok && put(id, r.buddy, right - unit - buddy, top, buddy, false);
                    }
                    if (unit) {
                        ok = ok && put(id, r.unit, right - kUnitWidth, top + 2, kUnitWidth);
                    }
                    if (r.other.id != CTL_ID_NONE) {
                        ok = ok && put(id, r.other, x + indent, top, column - indent - buddy, true,
                                       r.other.kind == 0 ? height : 0);
                    }
                    if (r.control.id == kGridControl) {
                        const int w = (column - indent - 4) / kGridCells;
                        const int h = (kGridHeight - 4) / kGridRows;
                        for (int gridRow = 0; gridRow < kGridRows; ++gridRow) {
                            for (int cell = 0; cell < kGridCells; ++cell) {
                                lines += "control " + std::to_string(1242 + 7 * gridRow - cell) +
                                         " static " + std::to_string(x + indent + 2 + cell * w) +
                                         ' ' + std::to_string(top + 2 + gridRow * h) + ' ' +
                                         std::to_string(w) + ' ' + std::to_string(h) +
                                         " style=0x40000000\n";
                            }
                        }
                    }
                }
                if (!ok) {
                    return false;
                }
                out += lines;
                y += advance(placing, i);
                end = std::max(end, y);
            }
            squeezed = placing.squeezed ? columns : 0;
            return true;
        };
        if (!spanning.empty()) {
            text << spanning << '\n';
        }
        // When the rows need more than the dialog holds, the widest of them
        // span the page above the columns of the others (a page of many rows
        // with two lists of papers); below them a pair of controls may stand
        // one above the other, and columns still too wide for the dialog give
        // up an equal share of what it lacks.
        std::vector<const Row*> band, rows = allRows;
        std::string body;
        int end = columnsTop, squeezed = 0;
        if (!layOut(rows, columnsTop, body, end, squeezed)) {
            return 1;
        }
        if (squeezed != 0 && rows.size() > 1) {
            int widest = 0;
            for (const Row* r : allRows) {
                widest = std::max(widest, rowNeed(*r));
            }
            rows.clear();
            for (const Row* r : allRows) {
                (rowNeed(*r) == widest ? band : rows).push_back(r);
            }
            int bandEnd = columnsTop, bandSqueezed = 0;
            std::string bandText, rest;
            if (!layOut(band, columnsTop, bandText, bandEnd, bandSqueezed)) {
                return 1;
            }
            end = bandEnd;
            if (!layOut(rows, bandEnd, rest, end, squeezed, true)) {
                return 1;
            }
            body = bandText + rest;
        }
        text << body;
        if (modal) {
            const auto texts = kDialogTexts.find(id);
            const char* ok = d.ownOk != CTL_ID_NONE ? TextOf(id, d.ownOk)
                             : texts != kDialogTexts.end() ? texts->second.ok
                                                           : "OK";
            if (!ok) {
                std::fprintf(stderr, "pagedialogs: control %ld of template %lu would show its id: "
                             "give it a text\n", long(d.ownOk), static_cast<unsigned long>(id));
                return 1;
            }
            text << "control " << (d.ownOk != CTL_ID_NONE ? d.ownOk : PAGE_ID_OK) << " button "
                 << width - 116 << ' ' << height - 22 << " 50 14 style=0x50010001 text=\"" << ok
                 << "\"\n";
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
