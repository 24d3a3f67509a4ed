// The static description of every page and dialog: for each page index its
// dialog procedure, its control set, its page descriptors (one per dialog
// template it is shown with), the window-info records of the tabs and their
// variants with the dialogs each tab opens, and the tab lists of the two
// sheets. The dialog templates themselves are made from this data by the
// resource build (tools/resgen/pagedialogs.cpp), so a template always
// carries the controls its page's records name.
//
// Each dialog procedure is the plain one: it routes every message through
// the dispatcher with its own page index and class; the layout page's
// procedure (page_handlers.cpp) replaces two slot handlers. The main page
// (in its three model variants, each with a control set of its own), the
// layout page and the paper-options and colour-options dialogs have their
// control records here; the other pages' control sets and procedures live
// beside their features (ui/sheet/page_sets.h).
#include "pages_internal.h"

#include "ui/fax/fax_page.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/custom_paper.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/main_page.h"
#include "ui/sheet/page_handlers.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pictures.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/units_ctl.h"
#include "ui/sheet/wizard.h"

namespace {
constexpr DWORD kNoHelpPairs[] = {0, 0};
} // namespace

// ---------------------------------------------------------------------------
// Dialog procedures: one per page index, with its fixed index and class.

#define PAGE_PROC(name, index, pageClass)                                              \
    INT_PTR CALLBACK name(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {  \
        return page_RunDialogProc(window, message, wParam, lParam, index, pageClass); \
    }

PAGE_PROC(dlg_FaxPageProc, 52, PAGE_CLASS_TAB)
PAGE_PROC(dlg_Page53Proc, 53, PAGE_CLASS_MODAL)
PAGE_PROC(dlg_Page54Proc, 54, PAGE_CLASS_MODAL)
// Pages 55 to 58 have procedures of their own (ui/sheet/wizard.h).
//
// Labels with ids of this file's own name the fields the pages' records
// give none: the favourites of the main page (1019), the wizard's notes
// (4984).

// ---------------------------------------------------------------------------
// Page descriptors of the dialogs the tabs open, and the window-info records
// that list them among a tab's children (no descriptor there: a child is not
// a page of the sheet itself, only its control set enters the page table).

namespace {

constexpr LONG kNone = -3;

#define DESC(name, templ, proc, index, titleString, titleSetting) \
    constexpr PAGEDESC name = {templ, proc, index, titleString, titleSetting, nullptr, 0}
#define CHILD(name, index, controls) constexpr WNDINFO name = {index, &controls, nullptr}

DESC(kDesc4, 869, dlg_Page4Proc, 4, kNone, 0);
DESC(kDesc8, 510, dlg_Page8Proc, 8, kNone, 0);
DESC(kDesc10, 509, dlg_Page10Proc, 10, kNone, 0);
DESC(kDesc16, 529, dlg_Page16Proc, 16, kNone, 36891);
DESC(kDesc18, 525, dlg_Page18Proc, 18, 423, 0);
DESC(kDesc19, 525, dlg_Page19Proc, 19, 424, 0);
DESC(kDesc20, 532, dlg_Page20Proc, 20, kNone, 36868);
DESC(kDesc21, 534, dlg_Page21Proc, 21, kNone, 0);
DESC(kDesc22, 533, dlg_Page22Proc, 22, kNone, 0);
// Pages 5 and 46 open the same dialog, each through a descriptor of its own.
DESC(kDesc24From5, 514, dlg_Page24Proc, PAGE_INDEX_NONE, kNone, 0);
DESC(kDesc24From46, 514, dlg_Page24Proc, PAGE_INDEX_NONE, kNone, 0);
DESC(kDesc25, 536, dlg_AnnotationPageProc, 25, kNone, 0);
DESC(kDesc35, 929, dlg_Page35Proc, 35, kNone, 0);
DESC(kDesc36, 930, dlg_Page36Proc, 36, kNone, 0);
DESC(kDesc37, 867, dlg_Page37Proc, 37, kNone, 0);
DESC(kDesc40, 3460, dlg_Page40Proc, 40, kNone, 0);
DESC(kDesc41, 3490, dlg_Page41Proc, 41, kNone, 0);
DESC(kDesc42, 3340, dlg_Page42Proc, 42, kNone, 0);
DESC(kDesc43, 3377, dlg_Page43Proc, 43, kNone, 0);
DESC(kDesc44, 3400, dlg_Page44Proc, 44, kNone, 0);
DESC(kDesc47, 3520, dlg_Page47Proc, PAGE_INDEX_NONE, kNone, 0);
DESC(kDesc48, 3670, dlg_Page48Proc, 48, kNone, 0);
DESC(kDesc50, 526, dlg_Page50Proc, 50, kNone, 0);
DESC(kDesc51, 526, dlg_Page51Proc, 51, kNone, 0);
DESC(kDesc53, 3731, dlg_Page53Proc, 53, kNone, 0);
DESC(kDesc54, 3771, dlg_Page54Proc, 54, kNone, 0);
DESC(kDesc55, 3790, dlg_Page55Proc, 55, kNone, 0);

// The sub-sheets, each one array of descriptors in page order, as the
// buttons that open them hand them to the sheet: page 1's (a wizard), page
// 2's and page 3's.
#define SUBPAGE(templ, proc, index) {templ, proc, index, kNone, 0, nullptr, 0}
constexpr PAGEDESC kSubSheetOfPage1[] = {
    SUBPAGE(3942, dlg_Page56Proc, 56),
    SUBPAGE(3943, dlg_Page57Proc, 57),
    SUBPAGE(3970, dlg_Page58Proc, 58),
};
constexpr PAGEDESC kSubSheetOfPage2[] = {
    SUBPAGE(2590, dlg_Page14Proc, 14),
    SUBPAGE(2770, dlg_Page29Proc, 29),
    SUBPAGE(2440, dlg_MarginDialogProc, 28),
    SUBPAGE(3430, dlg_Page39Proc, 39),
};
constexpr PAGEDESC kSubSheetOfPage3[] = {
    SUBPAGE(506, dlg_Page11Proc, 11),
    SUBPAGE(512, dlg_Page26Proc, PAGE_INDEX_NONE),
    SUBPAGE(507, dlg_Page27Proc, PAGE_INDEX_NONE),
};

// ---------------------------------------------------------------------------
// The control sets of the main page (three model variants), the layout page
// and the two dialogs the main page opens for paper and colour options.
//
// Settings the pages show, with the passes that evaluate their constraints:
// every setting at activation and after a change (3); the pseudo settings
// of the buttons likewise, so a button's state follows its rules. Control
// ids not named by the pages' handlers are this file's; a label sits beside
// the control it names.

#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))
#define ONE_SETTING(name, id) constexpr DWORD name[] = {SETTING(id, 3)}

ONE_SETTING(kOrientation, 7);
ONE_SETTING(kPaper, 8);
ONE_SETTING(kCopies, 12);
ONE_SETTING(kPaperSource, 13);
ONE_SETTING(kDuplex, 16);
ONE_SETTING(kCollate, 18);
ONE_SETTING(kOutputPaper, 262);
ONE_SETTING(kZoom, 263);
ONE_SETTING(kPageOrder, 264);
ONE_SETTING(kOutputSource, 265);
ONE_SETTING(kBinding, 267);
ONE_SETTING(kColourMode, 270);
ONE_SETTING(kPagesPerSheet, 295);
ONE_SETTING(kPoster, 296);
ONE_SETTING(kLayoutMode, 321);
ONE_SETTING(kJobType, 334);
ONE_SETTING(kManualZoom, 1281);
ONE_SETTING(kGateFinishing, 36868);
ONE_SETTING(kGatePaperDetails, 36882);
ONE_SETTING(kGateBooklet, 36891);
ONE_SETTING(kDeviceTool, 36897);
ONE_SETTING(kJobDetails, 36896);
ONE_SETTING(kGateConfirmFirst, 36898);
ONE_SETTING(kGateConfirmSecond, 36899);
// The summary reads the paper and the output paper; it has no constraints
// of its own to evaluate.
constexpr DWORD kSummary[] = {SETTING(8, 0), SETTING(262, 0)};

// Lists of values, named by their values' names.
constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// The main page's lists draw their items with pictures: the paper, its
// source and two-sided printing mark values that conflict with other
// settings (the value-state icons); collate and binding, whose values are
// off (0) or on, show the off and on icons.
constexpr LISTFMT kStateList = {LIST_MODE_VALUES, 0, LIST_PIC_STATES, 0, nullptr, nullptr,
                                nullptr};
constexpr LISTFMT kOnOffList = {LIST_MODE_VALUES, 0, LIST_PIC_ONOFF, 0, nullptr, nullptr,
                                nullptr};

// Whole numbers: the copies (limited at activation to the digits of their
// highest value) and the zoom in percent.
constexpr NUMFMT kWholeNumber = {0, 0};
constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
constexpr EDITFMT kCopiesFormat = {EDIT_NUMERIC, 4, nullptr, &kWholeNumber, kEditEvents, nullptr};
constexpr EDITFMT kZoomFormat = {EDIT_NUMERIC, 3, nullptr, &kWholeNumber, kEditEvents, nullptr};
constexpr const EDITFMT* kCopiesEdit = &kCopiesFormat;
constexpr const EDITFMT* kZoomEdit = &kZoomFormat;
constexpr DWORD kNoConversion = 0; // up-down: the stored value as it is

constexpr LONG kOrientationIds[] = {1101, 1102};
constexpr RADIOGROUP kOrientationGroup = {2, kOrientationIds};

constexpr STATICFMT kStateOnly = {3, kNone};

// Buttons: the dialogs they open (gated ones change their pseudo setting
// first), and the device tool button, whose handler does its own work.
#define OPENS(name, desc, gate, gateSetting)                              \
    constexpr SUBDLGACTION name##Dialog = {&desc, gate, gateSetting};     \
    constexpr BUTTONACTION name = {4, &name##Dialog}
OPENS(kOpenPaperDetails, kDesc10, 1, 36882);
OPENS(kOpenBooklet, kDesc16, 1, 36891);
OPENS(kOpenCustomPaper, kDesc20, 1, 36868);
OPENS(kOpenOutputOptions, kDesc21, 0, 0);
OPENS(kOpenFinishingDetails, kDesc37, 0, 0);
OPENS(kOpenConfirmFirst, kDesc40, 1, 36898);
OPENS(kOpenConfirmSecond, kDesc41, 1, 36899);
OPENS(kOpenPunchDetails, kDesc48, 0, 0);
OPENS(kOpenPaperOptions, kDesc53, 0, 0);
OPENS(kOpenColourOptions, kDesc54, 0, 0);
OPENS(kOpenPrinterInfo, kDesc55, 0, 0);
constexpr BUTTONACTION kNoAction = {0, nullptr};
// The colour wizard of the main page, captioned by string 4990: on the
// colour-class-3 page and on the plain one (the shipped printer's, whose
// colour choices it would not reach otherwise).
constexpr SUBSHEETACTION kWizardSheet = {kSubSheetOfPage1, 3, 3942, 4990, 0};
constexpr BUTTONACTION kOpenWizard = {5, &kWizardSheet};
// The layout page's details: binding, poster, margins and page numbers in
// one sub-sheet (the page numbers left out on models without them),
// opening on its first page, captioned by string 9680.
constexpr SUBSHEETACTION kLayoutDetailsSheet = {kSubSheetOfPage2, 4, kNone, 9680, 0};
constexpr BUTTONACTION kOpenLayoutDetails = {5, &kLayoutDetailsSheet};
// The favourites' add and manager dialogs.
OPENS(kOpenAddFavourite, kDesc35, 0, 0);
OPENS(kOpenFavourites, kDesc36, 0, 0);
// List 3834 chooses the job type (setting 334), whose details button 3833
// opens beside it.
// Button 3833: the details dialog of each job type (setting 334): 1 a user
// id and password, 2 a user id, 3 a box number, 4 a time of day.
OPENS(kOpenSecureJob, kDesc22, 0, 0);
OPENS(kOpenUserJob, kDesc42, 0, 0);
OPENS(kOpenBoxJob, kDesc44, 0, 0);
OPENS(kOpenTimedJob, kDesc43, 0, 0);
constexpr BUTTONACTION kJobDetailsActions[MAIN_JOB_TYPES] = {
    {4, nullptr}, kOpenSecureJob, kOpenUserJob, kOpenBoxJob, kOpenTimedJob};
// The favourites' combo box draws its items with their presets' icons
// (the options of setting 36888, whose list the page keeps).
constexpr DWORD kFavourites[] = {SETTING(36888, 0)};
constexpr LISTFMT kFavouriteList = {LIST_MODE_VALUES, 0, LIST_PIC_STATES, 0, nullptr, nullptr,
                                    nullptr};

// Button 1004: one record per model variant, each opening its own dialog.
constexpr CTRLINFO kVariantButtons[3] = {
    {1004, 0, nullptr, 6, nullptr, &kOpenOutputOptions, CTL_ID_NONE, kNone, nullptr},
    {1004, 0, nullptr, 6, nullptr, &kOpenFinishingDetails, CTL_ID_NONE, kNone, nullptr},
    {1004, 0, nullptr, 6, nullptr, &kOpenPunchDetails, CTL_ID_NONE, kNone, nullptr},
};

#define LIST(id, settings, label) \
    {id, 1, settings, 1, nullptr, &kValueList, label, kNone, nullptr}
#define PICTURE_LIST(id, settings, label, format) \
    {id, 1, settings, 1, nullptr, &format, label, kNone, nullptr}
#define BUTTON(id, settings, count, handler, action) \
    {id, count, settings, 6, handler, &action, CTL_ID_NONE, kNone, nullptr}
// The two label sets of the output paper, shown one at a time by the list's
// handler: they carry no settings.
#define PLAIN(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}

// What every variant of the main page shows.
// Pictures: the settings picture (the driver data's bitmap rules), the
// maker's picture and, on the layout page, the layered layout picture. The
// first two have no record: their control id chooses what they show.
#define PICTURE(id, extra) {id, 0, nullptr, 14, nullptr, extra, CTL_ID_NONE, kNone, nullptr}
constexpr RDQ_BITMAPTBL kLayoutPicture = {1186, pic_LayerPictureProc, 0, 0, 1, PIC_BACK_FACE, 0};

#define MAIN_PAGE_COMMON                                                                   \
    {1187, 0, nullptr, 14, ctl_SettingsPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},  \
    {3852, 0, nullptr, 14, ctl_MakerPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},     \
    {1006, 1, kPaper, 1, ctl_PaperSizeComboProc, &kStateList, 1180, kNone, nullptr},       \
    {1101, 1, kOrientation, 5, nullptr, &kOrientationGroup, 1190, kNone, nullptr},         \
    {1102, 1, kOrientation, 5, nullptr, &kOrientationGroup, CTL_ID_NONE, kNone, nullptr},  \
    PICTURE_LIST(1007, kPaperSource, 1181, kStateList),                                    \
    {1011, 1, kCopies, 4, ctl_CopiesEditProc, &kCopiesEdit, 1327, kNone, nullptr},         \
    {1012, 1, kCopies, 9, nullptr, &kNoConversion, CTL_ID_NONE, kNone, nullptr},           \
    PICTURE_LIST(1014, kCollate, 1015, kOnOffList),                                        \
    PICTURE_LIST(1017, kDuplex, 1018, kStateList),                                         \
    PICTURE_LIST(1021, kBinding, 1022, kOnOffList),                                        \
    BUTTON(1001, kGatePaperDetails, 1, nullptr, kOpenPaperDetails),                        \
    BUTTON(1816, nullptr, 0, nullptr, kOpenPrinterInfo),                                   \
    BUTTON(3831, kDeviceTool, 1, ctl_DeviceToolButtonProc, kNoAction),                    \
    {3856, 0, nullptr, 14, ctl_StatusPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},    \
    {1013, 1, kFavourites, 1, fav_ComboProc, &kFavouriteList, 1019, kNone, nullptr},       \
    BUTTON(1355, nullptr, 0, fav_AddButtonProc, kOpenAddFavourite),                        \
    BUTTON(1356, nullptr, 0, fav_ManagerButtonProc, kOpenFavourites),                      \
    LIST(3834, kJobType, 3835),                                                            \
    {3833, 1, kJobDetails, 6, ctl_JobDetailsButtonProc, kJobDetailsActions, CTL_ID_NONE,   \
     kNone, nullptr},                                                                      \
    {3854, 0, nullptr, 10, ctl_SourcesTextProc, nullptr, CTL_ID_NONE, kNone, nullptr}

#define OUTPUT_PAPER                                                                        \
    {1016, 1, kOutputSource, 1, ctl_OutputPaperComboProc, &kValueList, 1182, kNone, nullptr}, \
    BUTTON(1004, nullptr, 0, ctl_VariantButtonProc, kVariantButtons[0]),                    \
    PLAIN(3467), PLAIN(3497), PLAIN(3465), PLAIN(3494), PLAIN(3498), PLAIN(3499)

constexpr CTRLINFO kMainRecords[] = {
    MAIN_PAGE_COMMON,
    BUTTON(1003, kGateFinishing, 1, ctl_FinishingButtonProc, kOpenCustomPaper),
    BUTTON(3855, nullptr, 0, ctl_EditFocusButtonProc, kOpenPaperOptions),
    BUTTON(6021, nullptr, 0, nullptr, kOpenWizard),
};
// With the colour options: their button and the output summary beside it.
constexpr CTRLINFO kMainColour2Records[] = {
    MAIN_PAGE_COMMON,
    BUTTON(1003, kGateFinishing, 1, ctl_FinishingButtonProc, kOpenCustomPaper),
    BUTTON(3855, nullptr, 0, ctl_EditFocusButtonProc, kOpenPaperOptions),
    BUTTON(3859, nullptr, 0, ctl_EditFocusButtonProc, kOpenColourOptions),
    {3858, 0, nullptr, 10, ctl_OutputTextProc, nullptr, 3857, kNone, nullptr},
};
constexpr CTRLINFO kMainColour3Records[] = {
    MAIN_PAGE_COMMON,
    OUTPUT_PAPER,
    BUTTON(6021, nullptr, 0, nullptr, kOpenWizard),
};

constexpr CTRLINFO kLayoutRecords[] = {
    LIST(1105, kLayoutMode, 1106),
    LIST(1103, kPagesPerSheet, 1104),
    LIST(1108, kPoster, 1109),
    {1107, 1, kPageOrder, 1, ctl_ValueStatesListProc, &kValueList, 1110, kNone, nullptr},
    {1008, 1, kOutputPaper, 1, ctl_CachedListProc, &kValueList, 1111, kNone, nullptr},
    // The check box names its setting itself.
    {1184, 1, kManualZoom, 7, nullptr, nullptr, 1184, kNone, nullptr},
    {1010, 1, kZoom, 4, ctl_ZoomEditProc, &kZoomEdit, 1112, kNone, nullptr},
    {1177, 1, kZoom, 10, ctl_RangeLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr},
    {1185, 1, kZoom, 10, ctl_RangeLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr},
    {3838, 2, kSummary, 10, sum_PaperLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr},
    BUTTON(1352, kGateBooklet, 1, nullptr, kOpenBooklet),
    BUTTON(1354, nullptr, 0, nullptr, kOpenLayoutDetails),
    // The composite preview: the layout picture with the preview tips over
    // its icons.
    {1186, 0, nullptr, 14, pic_PreviewControlProc, &kLayoutPicture, CTL_ID_NONE, kNone, nullptr},
};

constexpr CTRLINFO kPaperOptionsRecords[] = {
    OUTPUT_PAPER,
    BUTTON(2832, kGateConfirmFirst, 1, ctl_ConfirmFirstButtonProc, kOpenConfirmFirst),
    BUTTON(1008, kGateConfirmSecond, 1, ctl_ConfirmSecondButtonProc, kOpenConfirmSecond),
};

constexpr CTRLINFO kColourOptionsRecords[] = {
    LIST(1020, kColourMode, 1023),
    BUTTON(1003, kGateFinishing, 1, ctl_FinishingButtonProc, kOpenCustomPaper),
};

template <size_t N>
constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}
// Context help of the main and layout pages: the page's topic, and each
// control's topic (its label shares it), numbered from 40000 by control id.
#define HELP(id) DWORD(id), DWORD(40000 + (id))
#define HELP_LABELLED(id, label) HELP(id), DWORD(label), DWORD(40000 + (id))
constexpr DWORD kMainPageHelp = 41000;
// Each variant names only the controls it has.
#define MAIN_HELP_COMMON                                                                     \
    HELP(1187), HELP(3852), HELP_LABELLED(1006, 1180), HELP_LABELLED(1101, 1190),             \
        DWORD(1102), DWORD(40000 + 1101), HELP_LABELLED(1007, 1181),                          \
        HELP_LABELLED(1011, 1327), DWORD(1012), DWORD(40000 + 1011), HELP_LABELLED(1014, 1015), \
        HELP_LABELLED(1017, 1018), HELP_LABELLED(1021, 1022), HELP(1001), HELP(1816), HELP(3831), \
        HELP(3856), HELP(1013), HELP(1355), HELP(1356), HELP(3833), HELP(3854)
constexpr DWORD kMainHelpPairs[] = {MAIN_HELP_COMMON, HELP(1003), HELP(3855), HELP(6021), 0, 0};
constexpr DWORD kMainColour2HelpPairs[] = {MAIN_HELP_COMMON,          HELP(1003), HELP(3855),
                                           HELP(3859), HELP_LABELLED(3858, 3857), 0, 0};
constexpr DWORD kMainColour3HelpPairs[] = {MAIN_HELP_COMMON, HELP_LABELLED(1016, 1182),
                                           HELP(1004), HELP(6021), 0, 0};
#undef MAIN_HELP_COMMON
constexpr DWORD kLayoutPageHelp = 42000;
constexpr DWORD kLayoutHelpPairs[] = {
    HELP_LABELLED(1105, 1106), HELP_LABELLED(1103, 1104), HELP_LABELLED(1108, 1109),
    HELP_LABELLED(1107, 1110), HELP_LABELLED(1008, 1111), HELP(1184), HELP_LABELLED(1010, 1112),
    DWORD(1177), DWORD(40000 + 1010), DWORD(1185), DWORD(40000 + 1010), HELP(3838), HELP(1352),
    HELP(1354), HELP(1186), 0, 0};
#undef HELP_LABELLED
#undef HELP
template <size_t N>
constexpr PAGECTLS HelpedControlSet(const CTRLINFO (&records)[N], DWORD helpContext,
                                    const DWORD* pairs = kNoHelpPairs) {
    return {records, DWORD(N), helpContext, pairs, nullptr, 0};
}
constexpr PAGECTLS kCtls1 = HelpedControlSet(kMainRecords, kMainPageHelp, kMainHelpPairs);
constexpr PAGECTLS kCtls1Colour2 =
    HelpedControlSet(kMainColour2Records, kMainPageHelp, kMainColour2HelpPairs);
constexpr PAGECTLS kCtls1Colour3 =
    HelpedControlSet(kMainColour3Records, kMainPageHelp, kMainColour3HelpPairs);
constexpr PAGECTLS kCtls2 = HelpedControlSet(kLayoutRecords, kLayoutPageHelp, kLayoutHelpPairs);
constexpr PAGECTLS kCtls53 = ControlSet(kPaperOptionsRecords);
constexpr PAGECTLS kCtls54 = ControlSet(kColourOptionsRecords);

// ---------------------------------------------------------------------------
// The custom-size page (55) and the three wizard pages (56 to 58).

// Page 55: the user paper's width and length (0.1 mm, shown in the sheet's
// unit), checked as a pair, and the unit radio pair.
ONE_SETTING(kUserWidth, 1863);
ONE_SETTING(kUserLength, 1864);
constexpr NUMFMT kSizeNumber = {1, 0};
constexpr EDITFMT kSizeFormat = {EDIT_NUMERIC | EDIT_FIXED_POINT | EDIT_LENGTH, 6, nullptr,
                                 &kSizeNumber, kEditEvents, sum_SizeEditCheck};
constexpr const EDITFMT* kSizeEdit = &kSizeFormat;
constexpr LONG kSizeUnitIds[] = {3804, 3805};
constexpr RADIOGROUP kSizeUnits = {2, kSizeUnitIds};

constexpr CTRLINFO kCustomSizeRecords[] = {
    {SIZE_ID_WIDTH, 1, kUserWidth, 4, sum_OnSizeCommand, &kSizeEdit, 3793, kNone, nullptr},
    {SIZE_ID_LENGTH, 1, kUserLength, 4, sum_OnSizeCommand, &kSizeEdit, 3794, kNone, nullptr},
    {3804, 0, nullptr, 5, ctl_UnitRadioProc, &kSizeUnits, CTL_ID_NONE, kNone, nullptr},
    {3805, 0, nullptr, 5, ctl_UnitRadioProc, &kSizeUnits, CTL_ID_NONE, kNone, nullptr},
};

// The wizard: on each page its three step titles, each after the banner it
// lies on (so it is the window below the banner, drawn again after the
// banner paints), and its texts; the banners, titles and texts take no part
// in the read-only view (an option word without flags leaves them as they
// are).
// Settings 1882 to 1886 are the wizard's choices; 1887 its step, set by the
// pages' own code.
ONE_SETTING(kWizardMode, 1882);
ONE_SETTING(kWizardFirst, 1883);
ONE_SETTING(kWizardSecond, 1884);
ONE_SETTING(kWizardBalance, 1885);
ONE_SETTING(kWizardNotes, 1886);
constexpr DWORD kLeaveAlone = 0;
constexpr STATICFMT kValueName = {1, kNone};
constexpr LONG kWizardModeIds[] = {4917, 4918, 4919};
constexpr RADIOGROUP kWizardModeGroup = {3, kWizardModeIds};
constexpr BUTTONACTION kWizardDefaults = {3, nullptr};

#define BANNER(id, bitmap)                                                             \
    constexpr RDQ_BITMAPTBL kBanner##id = {id, nullptr, bitmap, 0, 0, PIC_BACK_NONE, 0}
BANNER(4913, WIZ_BANNER_CURRENT);
BANNER(4914, WIZ_BANNER_TO_COME);
BANNER(4915, WIZ_BANNER_TO_COME);
BANNER(4943, WIZ_BANNER_DONE);
BANNER(4944, WIZ_BANNER_CURRENT);
BANNER(4945, WIZ_BANNER_TO_COME);
BANNER(4973, WIZ_BANNER_DONE);
BANNER(4974, WIZ_BANNER_DONE);
BANNER(4975, WIZ_BANNER_CURRENT);
#define BANNER_RECORD(id) \
    {id, 0, nullptr, 14, wiz_BannerProc, &kBanner##id, CTL_ID_NONE, kNone, &kLeaveAlone}
#define WIZARD_TEXT(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, &kLeaveAlone}
#define STEP_TITLES(b1, t1, b2, t2, b3, t3)                                  \
    BANNER_RECORD(b1), WIZARD_TEXT(t1), BANNER_RECORD(b2), WIZARD_TEXT(t2), \
        BANNER_RECORD(b3), WIZARD_TEXT(t3)

constexpr CTRLINFO kWizardModeRecords[] = {
    STEP_TITLES(4913, 4910, 4914, 4911, 4915, 4912),
    WIZARD_TEXT(4916),
    {4917, 1, kWizardMode, 5, nullptr, &kWizardModeGroup, CTL_ID_NONE, kNone, nullptr},
    {4918, 1, kWizardMode, 5, nullptr, &kWizardModeGroup, CTL_ID_NONE, kNone, nullptr},
    {4919, 1, kWizardMode, 5, nullptr, &kWizardModeGroup, CTL_ID_NONE, kNone, nullptr},
    WIZARD_TEXT(4925),
};
constexpr CTRLINFO kWizardImageRecords[] = {
    STEP_TITLES(4943, 4940, 4944, 4941, 4945, 4942),
    WIZARD_TEXT(4946),
    LIST(4947, kWizardFirst, 4949),
    LIST(4948, kWizardSecond, 4950),
    WIZARD_TEXT(4952),
};
constexpr CTRLINFO kWizardBalanceRecords[] = {
    STEP_TITLES(4973, 4970, 4974, 4971, 4975, 4972),
    WIZARD_TEXT(4976),
    LIST(4977, kWizardBalance, 4979),
    {WIZ_ID_NOTES, 1, kWizardNotes, 10, wiz_ScrollTextProc, &kValueName, 4984, kNone, nullptr},
    WIZARD_TEXT(4983),
    BUTTON(4982, nullptr, 0, nullptr, kWizardDefaults),
};

constexpr PAGECTLS kCtls55 = ControlSet(kCustomSizeRecords);
// The fax tab: the phone-book button, the control only a fax job uses, and
// the page's own record that enables both on activation (after the button's
// own state).
constexpr CTRLINFO kFaxRecords[] = {
    BUTTON(FAX_PHONEBOOK_BUTTON, nullptr, 0, fax_OnPhoneBook, kNoAction),
    PLAIN(FAX_FAXONLY_CONTROL),
    {CTL_ID_NONE, 0, nullptr, 0, fax_OnPageActive, nullptr, CTL_ID_NONE, kNone, nullptr},
};
constexpr PAGECTLS kCtls52 = ControlSet(kFaxRecords);
constexpr PAGECTLS kCtls56 = HelpedControlSet(kWizardModeRecords, 46700);
constexpr PAGECTLS kCtls57 = HelpedControlSet(kWizardImageRecords, 46800);
constexpr PAGECTLS kCtls58 = HelpedControlSet(kWizardBalanceRecords, 46900);

CHILD(kChild4, 4, kCtls4);
CHILD(kChild8, 8, kCtls8);
CHILD(kChild10, 10, kCtls10);
CHILD(kChild11, 11, kCtls11);
CHILD(kChild14, 14, kCtls14);
CHILD(kChild16, 16, kCtls16);
CHILD(kChild18, 18, kCtls18and19);
CHILD(kChild19, 19, kCtls18and19);
CHILD(kChild20, 20, kCtls20);
CHILD(kChild21, 21, kCtls21);
CHILD(kChild22, 22, kCtls22);
CHILD(kChild24, 24, kCtls24);
CHILD(kChild25, 25, kCtls25);
CHILD(kChild26, 26, kCtls26);
CHILD(kChild27, 27, kCtls27);
CHILD(kChild28, 28, kCtls28);
CHILD(kChild29, 29, kCtls29);
CHILD(kChild35, 35, kCtls35);
CHILD(kChild36, 36, kCtls36);
CHILD(kChild37, 37, kCtls37);
CHILD(kChild39, 39, kCtls39);
CHILD(kChild40, 40, kCtls40);
CHILD(kChild41, 41, kCtls41);
CHILD(kChild42, 42, kCtls42);
CHILD(kChild43, 43, kCtls43);
CHILD(kChild44, 44, kCtls44);
CHILD(kChild47, 47, kCtls47);
CHILD(kChild48, 48, kCtls48);
CHILD(kChild50, 50, kCtls50and51);
CHILD(kChild51, 51, kCtls50and51);
CHILD(kChild53, 53, kCtls53);
CHILD(kChild54, 54, kCtls54);
CHILD(kChild55, 55, kCtls55);
CHILD(kChild56, 56, kCtls56);
CHILD(kChild57, 57, kCtls57);
CHILD(kChild58, 58, kCtls58);

// The dialogs each tab opens, in order.
constexpr const WNDINFO* kChildren1[] = {
    &kChild20, &kChild35, &kChild36, &kChild53, &kChild40, &kChild21, &kChild37, &kChild48,
    &kChild10, &kChild41, &kChild22, &kChild42, &kChild44, &kChild43, &kChild55,
    &kChild56, &kChild57, &kChild58};
constexpr const WNDINFO* kChildren1Colour2[] = {
    &kChild20, &kChild35, &kChild36, &kChild53, &kChild40, &kChild21, &kChild37, &kChild48,
    &kChild10, &kChild41, &kChild22, &kChild42, &kChild44, &kChild43, &kChild54, &kChild55};
constexpr const WNDINFO* kChildren1Colour3[] = {
    &kChild35, &kChild36, &kChild21, &kChild37, &kChild48, &kChild10, &kChild41, &kChild22,
    &kChild42, &kChild44, &kChild43, &kChild55, &kChild56, &kChild57, &kChild58};
constexpr const WNDINFO* kChildren2[] = {&kChild16, &kChild14, &kChild29, &kChild28, &kChild39};
constexpr const WNDINFO* kChildren3[] = {&kChild11, &kChild26, &kChild27};
constexpr const WNDINFO* kChildren17[] = {&kChild18, &kChild19, &kChild25, &kChild50, &kChild51};
constexpr const WNDINFO* kChildren13[] = {&kChild4, &kChild8};
constexpr const WNDINFO* kChildren5[] = {&kChild24};
constexpr const WNDINFO* kChildren46[] = {&kChild47, &kChild24};

template <size_t N>
constexpr WORD Count(const WNDINFO* const (&)[N]) {
    return WORD(N);
}

#define TAB_DESC(name, templ, proc, index, titleSetting, children) \
    constexpr PAGEDESC name = {templ, proc, index, kNone, titleSetting, children, Count(children)}
#define TAB_DESC_ALONE(name, templ, proc, index) \
    constexpr PAGEDESC name = {templ, proc, index, kNone, 0, nullptr, 0}

TAB_DESC(kDesc1, 518, main_PageProc, 1, 0, kChildren1);
TAB_DESC(kDesc1Colour3, 580, main_PageProc, 1, 0, kChildren1Colour3);
TAB_DESC(kDesc1Colour2, 3856, main_PageProc, 1, 0, kChildren1Colour2);
TAB_DESC(kDesc2, 566, dlg_LayoutPageProc, 2, 0, kChildren2);
TAB_DESC(kDesc3, 2231, dlg_Page3Proc, 3, 0, kChildren3);
TAB_DESC_ALONE(kDesc3Mono, 2561, dlg_Page3Proc, 3);
TAB_DESC(kDesc5, 501, dlg_Page5Proc, 5, 0, kChildren5);
TAB_DESC(kDesc13, 504, dlg_SettingsListPageProc, 13, 0, kChildren13);
TAB_DESC(kDesc17, 538, dlg_Page17Proc, 17, 36894, kChildren17);
TAB_DESC(kDesc46, 3580, dlg_Page46Proc, 46, 0, kChildren46);
TAB_DESC_ALONE(kDesc52, 517, dlg_FaxPageProc, 52);
TAB_DESC_ALONE(kDesc52Variant, 6011, dlg_FaxPageProc, 52);

} // namespace

// The tabs and their model variants.
const WNDINFO kTab1 = {1, &kCtls1, &kDesc1};
const WNDINFO kTab1Colour2 = {1, &kCtls1Colour2, &kDesc1Colour2};
const WNDINFO kTab1Colour3 = {1, &kCtls1Colour3, &kDesc1Colour3};
const WNDINFO kTab2 = {2, &kCtls2, &kDesc2};
const WNDINFO kTab3 = {3, &kCtls3, &kDesc3};
const WNDINFO kTab3Mono = {3, &kCtls3Mono, &kDesc3Mono};
const WNDINFO kTab5 = {5, &kCtls5, &kDesc5};
const WNDINFO kTab13 = {13, &kCtls13, &kDesc13};
const WNDINFO kTab17 = {17, &kCtls17, &kDesc17};
const WNDINFO kTab46 = {46, &kCtls46, &kDesc46};
const WNDINFO kTab52 = {52, &kCtls52, &kDesc52};
const WNDINFO kTab52Variant = {52, &kCtls52, &kDesc52Variant};

// Tab lists by sheet and device class (tab 52 only for device class 4).
const WNDINFO* const kDocumentTabs12[5] = {&kTab1, &kTab2, &kTab3, &kTab17, &kTab13};
const WNDINFO* const kDocumentTabs34[6] = {&kTab1, &kTab3, &kTab2, &kTab17, &kTab13, &kTab52};
const WNDINFO* const kDeviceTabs[1] = {&kTab5};

namespace {

// Every descriptor, by page index.
constexpr PAGEENTRY kCatalogue[] = {
    {&kDesc1, &kCtls1, 1, PAGE_CLASS_TAB},
    {&kDesc1Colour3, &kCtls1Colour3, 1, PAGE_CLASS_TAB},
    {&kDesc1Colour2, &kCtls1Colour2, 1, PAGE_CLASS_TAB},
    {&kDesc2, &kCtls2, 2, PAGE_CLASS_TAB},
    {&kDesc3, &kCtls3, 3, PAGE_CLASS_TAB},
    {&kDesc3Mono, &kCtls3Mono, 3, PAGE_CLASS_TAB},
    {&kDesc4, &kCtls4, 4, PAGE_CLASS_MODAL},
    {&kDesc5, &kCtls5, 5, PAGE_CLASS_TAB},
    {&kDesc8, &kCtls8, 8, PAGE_CLASS_MODAL},
    {&kDesc10, &kCtls10, 10, PAGE_CLASS_MODAL},
    {&kSubSheetOfPage3[0], &kCtls11, 11, PAGE_CLASS_SUBSHEET},
    {&kDesc13, &kCtls13, 13, PAGE_CLASS_TAB},
    {&kSubSheetOfPage2[0], &kCtls14, 14, PAGE_CLASS_SUBSHEET},
    {&kDesc16, &kCtls16, 16, PAGE_CLASS_MODAL},
    {&kDesc17, &kCtls17, 17, PAGE_CLASS_TAB},
    {&kDesc18, &kCtls18and19, 18, PAGE_CLASS_MODAL},
    {&kDesc19, &kCtls18and19, 19, PAGE_CLASS_MODAL},
    {&kDesc20, &kCtls20, 20, PAGE_CLASS_MODAL},
    {&kDesc21, &kCtls21, 21, PAGE_CLASS_MODAL},
    {&kDesc22, &kCtls22, 22, PAGE_CLASS_MODAL},
    {&kDesc24From5, &kCtls24, 24, PAGE_CLASS_MODAL},
    {&kDesc24From46, &kCtls24, 24, PAGE_CLASS_MODAL},
    {&kDesc25, &kCtls25, 25, PAGE_CLASS_MODAL},
    {&kSubSheetOfPage3[1], &kCtls26, 26, PAGE_CLASS_SUBSHEET},
    {&kSubSheetOfPage3[2], &kCtls27, 27, PAGE_CLASS_SUBSHEET},
    {&kSubSheetOfPage2[2], &kCtls28, 28, PAGE_CLASS_SUBSHEET},
    {&kSubSheetOfPage2[1], &kCtls29, 29, PAGE_CLASS_SUBSHEET},
    {&kDesc35, &kCtls35, 35, PAGE_CLASS_MODAL},
    {&kDesc36, &kCtls36, 36, PAGE_CLASS_MODAL},
    {&kDesc37, &kCtls37, 37, PAGE_CLASS_MODAL},
    {&kSubSheetOfPage2[3], &kCtls39, 39, PAGE_CLASS_SUBSHEET},
    {&kDesc40, &kCtls40, 40, PAGE_CLASS_MODAL},
    {&kDesc41, &kCtls41, 41, PAGE_CLASS_MODAL},
    {&kDesc42, &kCtls42, 42, PAGE_CLASS_MODAL},
    {&kDesc43, &kCtls43, 43, PAGE_CLASS_MODAL},
    {&kDesc44, &kCtls44, 44, PAGE_CLASS_MODAL},
    {&kDesc46, &kCtls46, 46, PAGE_CLASS_TAB},
    {&kDesc47, &kCtls47, 47, PAGE_CLASS_MODAL},
    {&kDesc48, &kCtls48, 48, PAGE_CLASS_MODAL},
    {&kDesc50, &kCtls50and51, 50, PAGE_CLASS_MODAL},
    {&kDesc51, &kCtls50and51, 51, PAGE_CLASS_MODAL},
    {&kDesc52, &kCtls52, 52, PAGE_CLASS_TAB},
    {&kDesc52Variant, &kCtls52, 52, PAGE_CLASS_TAB},
    {&kDesc53, &kCtls53, 53, PAGE_CLASS_MODAL},
    {&kDesc54, &kCtls54, 54, PAGE_CLASS_MODAL},
    {&kDesc55, &kCtls55, 55, PAGE_CLASS_MODAL},
    {&kSubSheetOfPage1[0], &kCtls56, 56, PAGE_CLASS_SUBSHEET},
    {&kSubSheetOfPage1[1], &kCtls57, 57, PAGE_CLASS_SUBSHEET},
    {&kSubSheetOfPage1[2], &kCtls58, 58, PAGE_CLASS_SUBSHEET},
};

} // namespace

const PAGEENTRY* page_GetCatalogue(DWORD* count) {
    if (count) {
        *count = DWORD(sizeof kCatalogue / sizeof kCatalogue[0]);
    }
    return kCatalogue;
}

const PAGEENTRY* page_FindEntry(LONG pageIndex, DWORD templateId) {
    for (const PAGEENTRY& e : kCatalogue) {
        if (e.pageIndex == pageIndex && (templateId == 0 || e.desc->templateId == templateId)) {
            return &e;
        }
    }
    return nullptr;
}

// Button 1065 of the device pages opens the custom paper dialog, through
// the descriptor of the page it sits on.
namespace {
constexpr SUBDLGACTION kCustomPaperFrom5 = {&kDesc24From5, 0, 0};
constexpr SUBDLGACTION kCustomPaperFrom46 = {&kDesc24From46, 0, 0};
} // namespace
const BUTTONACTION kOpenCustomPaperFrom5 = {4, &kCustomPaperFrom5};
const BUTTONACTION kOpenCustomPaperFrom46 = {4, &kCustomPaperFrom46};
