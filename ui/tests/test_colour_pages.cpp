// The colour tab and its sub-sheet (colour adjustment, colour balance,
// colour profiles), built from the library's own page data and the
// resource file's generated templates, over a variant of the default model
// that lists the colour settings. The sub-sheet runs as the colour tab's
// buttons open it: the stand-in's property sheet plays the scripts. The
// profiles are written by lcms2; the grid is read back from the page as
// the window manager paints it, decoded by libpng.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/colour.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

// A list feature of values 0..n-1 ("V0", ...).
std::string Feature(int id, int vtype, int count, int firstValue = 0) {
    // Values start at firstValue while the names always count from V0, and the first option is the
    // default: a firstValue of 5 with a count of 2 gives V0 = 5 and V1 = 6, with 5 as the default.
    std::string text = "{\"funcid\": " + std::to_string(id) + ", \"name\": \"Setting " +
                       std::to_string(id) + "\", \"vtype\": " + std::to_string(vtype) +
                       ", \"default_value\": " + std::to_string(firstValue) + ", \"options\": [";
    for (int v = 0; v < count; ++v) {
        // The comma goes before every option but the first, since JSON allows none after the last.
        // The explicit std::string makes the plus signs join text instead of adding to a char
        // pointer.
        text += (v ? ", " : "") + std::string("{\"name\": \"V") + std::to_string(v) +
                "\", \"value\": " + std::to_string(firstValue + v) + "}";
    }
    return text + "]}";
}

// A balance row's feature: no level, or one of the row's seven level masks.
std::string RowFeature(int id, int row) {
    // The default is 0, the "None" option, so a row has no level until a test sets one.
    std::string text = "{\"funcid\": " + std::to_string(id) + ", \"name\": \"Level " +
                       std::to_string(id) + "\", \"vtype\": 1, \"default_value\": 0, "
                       "\"options\": [{\"name\": \"None\", \"value\": 0}";
    for (int k = 0; k < 7; ++k) {
        // Each row owns one byte of the mask and uses its lower seven bits: row 0 has 0x1 to 0x40,
        // row 1 has 0x100 to 0x4000, row 2 has 0x10000 to 0x400000. Row 2 with k = 6 is bit 22, or
        // 0x400000.
        text += ", {\"name\": \"L" + std::to_string(k) +
                "\", \"value\": " + std::to_string(1u << (8 * row + k)) + "}";
    }
    return text + "]}";
}

// Builds the JSON object that SetUp hands to GeneratedModel. A setting that a test stores with Set
// or reads back needs its feature here or in the default model.
std::string Changes() {
    std::vector<std::string> features = {
        Feature(293, 3, 4),  Feature(390, 3, 4),  Feature(391, 8, 4),  Feature(1315, 8, 2),
        Feature(1314, 8, 2), Feature(272, 8, 3),  Feature(1303, 1, 2), Feature(1304, 1, 2),
        Feature(1305, 1, 2), Feature(271, 3, 2),
    };
    // Each adjustment group's settings share the record of its first.
    for (int id : {274, 278, 282}) {
        features.push_back(Feature(id, 3, 3));
    }
    // The outer index is the toner value held by setting 391, the inner one the grid row. Toner 2
    // therefore reads 395, 396 and 397, which is why the grid tests set those three.
    const int rows[4][3] = {{401, 402, 403}, {392, 393, 394}, {395, 396, 397}, {398, 399, 400}};
    for (const auto& toner : rows) {
        for (int row = 0; row < 3; ++row) {
            features.push_back(RowFeature(toner[row], row));
        }
    }
    std::string text = "{\"features\": [";
    for (size_t i = 0; i < features.size(); ++i) {
        text += (i ? ",\n" : "") + features[i];
    }
    return text + "]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// RGB of a pixel of a decoded PNG.
struct Picture {
    // Three bytes per pixel, rows packed without padding. It is empty when rendering or decoding
    // failed, so check that before calling At.
    std::vector<uint8_t> rgb;
    png_uint_32 width = 0;
    uint32_t At(LONG x, LONG y) const {
        // The casts widen before multiplying. In a picture 100 pixels wide, the pixel at x = 2, y
        // = 1 starts at byte (1 * 100 + 2) * 3 = 306.
        const uint8_t* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
        // Packs the bytes as 0xRRGGBB, the form of the expected colours in the grid tests.
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Uses libpng's simplified API in two steps: the first reads the header into image, the second
// decodes into the buffer. Every failure ends in a Picture with no pixels.
Picture Render(HWND window) {
    const std::vector<uint8_t> png = vast::testing::RenderWindowPng(window);
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return picture;
    }
    // The header read has just filled in the file's own format. Overwriting it makes libpng
    // convert to plain RGB, and it must happen before PNG_IMAGE_SIZE, which computes the buffer
    // size from this field.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    picture.width = image.width;
    // A row stride of 0 means tightly packed rows, as Picture::At assumes.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        picture.rgb.clear();
    }
    return picture;
}

// A control's rectangle in its page's window coordinates (the picture's).
RECT Place(HWND page, int id) {
    // Both rectangles come back in screen coordinates, so subtracting the page's corner leaves an
    // offset from its window, border included, not from its client area.
    RECT r = {}, frame = {};
    GetWindowRect(GetDlgItem(page, id), &r);
    GetWindowRect(page, &frame);
    OffsetRect(&r, -frame.left, -frame.top);
    return r;
}

// Fixture holding everything a sheet needs to run outside the driver's dialogs. A test stores
// settings with Set or SetPath, runs a sheet with a script, and copies what it wants from the
// controls inside a Call step, because the pages exist only while the sheet runs. Settings are
// checked afterwards through Get and GetPath.
class ColourPages : public vast::testing::SettingsTest {
  protected:
    // Gives the base fixture the model that SetUp generated; until then the string is empty.
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        // Done before the base SetUp, so that Model() already has the variant to return. A failure
        // stops here with the generator's own message.
        model_ = vast::testing::GeneratedModel(Changes(), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The texts are the test variant's ("[id ...]"), so a message
        // shows which string it is.
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        // The module is shut down and started again after the copy, so that it starts with the
        // replaced strings file in place.
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        // The host side of C:\icc, where Profile writes its files.
        fs::create_directories(HostFile("c/icc"));
        // Drops boxes left from before, so that Messages() returns only those the test itself
        // causes.
        vast::testing::ClearMessageBoxes();

        // These three lists belong to the fixture, and TearDown frees them.
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        const struct {
            LONG index;
            DWORD templateId;
        } pages[] = {{3, 2231}, {11, 0}, {26, 0}, {27, 0}};
        for (size_t i = 0; i < std::size(pages); ++i) {
            // Index 3 is looked up with template 2231 as well; the three sub-sheet pages are found
            // with 0.
            const PAGEENTRY* entry = page_FindEntry(pages[i].index, pages[i].templateId);
            ASSERT_NE(entry, nullptr);
            // Each test works on its own copy of the control set, so the library's page entry is
            // left alone. The slots are indexed by page index, not by position in this array, and
            // point into sets_.
            sets_[i] = *entry->controls;
            table_.slots[pages[i].index] = &sets_[i];
        }
        // Comes last, when the lists and the page slots are filled in.
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
    }
    void TearDown() override {
        // The lists go before the base fixture takes down what it set up.
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        SettingsTest::TearDown();
    }
    // Runs the colour tab's sub-sheet opened on the page of a template with
    // a script; the sheet's answer.
    LONG RunSubSheet(LONG startTemplate, vast::testing::Script script) {
        // Page 11 is the first of the sub-sheet's pages, so the sheet is described from its entry
        // on. startTemplate chooses the page shown first: 506 for the adjustment, 512 for the
        // balance grid, 507 for the profiles.
        const PAGEENTRY* first = page_FindEntry(11, 0);
        const SUBSHEETACTION action = {first->desc, 3, startTemplate, -3, 270};
        // Must be queued before the sheet runs, since the call below returns only when the sheet
        // has closed. The script is filed under 506 whichever page the sheet starts on.
        vast::testing::QueueSheetScript(506, std::move(script));
        return sheet_RunSubSheet(nullptr, &sheet_, &action);
    }
    // Runs the colour tab (template 2231) alone in a sheet.
    LONG RunColourTab(vast::testing::Script script) {
        const PAGEENTRY* tab = page_FindEntry(3, 2231);
        const SUBSHEETACTION action = {tab->desc, 1, 2231, -3, 270};
        // Filed under the tab's own template, which keeps it apart from a script queued under 506
        // for a sub-sheet that the tab opens.
        vast::testing::QueueSheetScript(2231, std::move(script));
        return sheet_RunSubSheet(nullptr, &sheet_, &action);
    }
    static HWND CurrentPage(HWND sheet) {
        // Asks the sheet for the page on show at this moment, so call it afresh in each step
        // rather than keeping the handle.
        return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    }
    // Saves a profile as C:\icc\<name> and frees it; the Windows path.
    std::u16string Profile(cmsProfileClassSignature deviceClass, const std::string& name) {
        // Every file starts as the same built-in sRGB profile and differs only in its device
        // class, so a refusal can only be due to the class.
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsSetDeviceClass(p, deviceClass);
        EXPECT_TRUE(cmsSaveProfileToFile(p, HostFile("c/icc/" + name).c_str()));
        cmsCloseProfile(p);
        // Widens the name byte by byte, which is right for ASCII names only.
        return u"C:\\icc\\" + std::u16string(name.begin(), name.end());
    }
    void SetPath(WORD id, const std::u16string& path) {
        // The setting takes a pointer to the string pointer, and a size in bytes that includes the
        // terminator: C:\icc\monitor.icc has 18 characters, so the size is 38.
        LPCWSTR value = path.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((path.size() + 1) * sizeof(char16_t)), &value),
                  ITEM_OK);
    }
    std::u16string GetPath(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        // The question mark stands for a setting that is no string or has no text pointer, so that
        // it can't be mistaken for an empty path, which the tests expect as such.
        return type == ITEMTYPE_STRING && value ? std::u16string(reinterpret_cast<LPCWSTR>(value))
                                                : u"?";
    }
    static std::vector<std::u16string> Entries(HWND page, int id) {
        std::vector<std::u16string> entries;
        const LRESULT count = SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // CB_GETLBTEXT takes no buffer length, so each entry must fit in 260 characters with
            // its terminator. The longest one used here is the 134-character file name of the long
            // path.
            WCHAR text[260] = {};
            SendDlgItemMessageW(page, id, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            entries.emplace_back(text);
        }
        return entries;
    }
    static LRESULT Selected(HWND page, int id) {
        // Gives CB_ERR, which is -1, when nothing is selected.
        return SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    }
    // The message boxes' texts since the last call.
    static std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        // Emptying the transcript lets a test that loops over cases see only the boxes of the
        // current one.
        vast::testing::ClearMessageBoxes();
        return texts;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    // One copy for each entry of the pages array in SetUp, in the same order. The two sizes must
    // grow together.
    PAGECTLS sets_[4] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
};

// ---- Page 27: the profiles ------------------------------------------------------

TEST_F(ColourPages, AProfileThatIsNoMonitorOrScannerProfileIsDroppedAsThePageOpens) {
    const std::u16string monitor = Profile(cmsSigDisplayClass, "monitor.icc");
    const std::u16string scanner = Profile(cmsSigInputClass, "scanner.icc");
    const std::u16string printer = Profile(cmsSigOutputClass, "printer.icc");
    const std::u16string link = Profile(cmsSigLinkClass, "link.icc");
    const std::u16string missing = u"C:\\icc\\missing.icc";
    // A path whose ANSI form does not fit the check's 128 bytes.
    const std::u16string longPath = u"C:\\icc\\" + std::u16string(130, u'a') + u".icc";
    // name is what the lists and messages show: the path without its folder. The substr(7) below
    // skips the seven characters of C:\icc\. The long path names no existing file either, yet
    // [388] is expected and not the missing file's [381].
    const struct {
        std::u16string path;
        std::u16string name;
        const char16_t* message; // null: kept
    } cases[] = {
        {monitor, u"monitor.icc", nullptr}, {scanner, u"scanner.icc", nullptr},
        {printer, u"printer.icc", u"[388]"}, {link, u"link.icc", u"[388]"},
        {missing, u"missing.icc", u"[381]"}, {longPath, longPath.substr(7), u"[388]"},
    };
    // Every case writes all five settings again, because a refusal in the case before has changed
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // Both profiles name the file, each on.
        Set(1303, ITEMTYPE_INT32, 1);
        SetPath(1832, c.path);
        // Settings 1304 and 1305 together choose the entry of the second list: 1 and 0 mean the
        // profile, 1 and 1 the entry [80], and 1304 at 0 the entry [79].
        Set(1304, ITEMTYPE_INT32, 1);
        Set(1305, ITEMTYPE_INT32, 0);
        SetPath(1833, c.path);
        std::vector<std::u16string> first, second;
        LRESULT firstSelected = -1, secondSelected = -1;
        // Opens the sheet on the profiles page; closing it with Ok makes the call return 1.
        EXPECT_EQ(RunSubSheet(507, {act::Call([&](HWND sheet) {
                                        HWND page = CurrentPage(sheet);
                                        first = Entries(page, COLOUR_ID_PROFILE1);
                                        second = Entries(page, COLOUR_ID_PROFILE2);
                                        firstSelected = Selected(page, COLOUR_ID_PROFILE1);
                                        secondSelected = Selected(page, COLOUR_ID_PROFILE2);
                                    }),
                                    act::Ok()}),
                  1);
        const std::vector<std::u16string> messages = Messages();
        if (!c.message) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(first, (std::vector<std::u16string>{u"[79]", c.name}));
            // The second list has one fixed entry more than the first, so the same file is at
            // index 2 here and at index 1 in the first list.
            EXPECT_EQ(second, (std::vector<std::u16string>{u"[80]", u"[79]", c.name}));
            EXPECT_EQ(firstSelected, 1);
            EXPECT_EQ(secondSelected, 2);
            EXPECT_EQ(Get(1303), 1u);
            EXPECT_EQ(GetPath(1832), c.path);
            EXPECT_EQ(Get(1304), 1u);
            EXPECT_EQ(Get(1305), 0u);
            continue;
        }
        // Each list's file was checked and refused with its message and
        // the file's name.
        ASSERT_EQ(messages.size(), 2u);
        for (const std::u16string& text : messages) {
            // rfind with position 0 looks only at the start of the text, so this tests for a
            // prefix.
            EXPECT_EQ(text.rfind(c.message, 0), 0u);
            // The name follows the first line break. Without a break, npos + 1 wraps to 0 and the
            // whole message is compared, which then fails.
            EXPECT_EQ(text.substr(text.find(u'\n') + 1), c.name);
        }
        EXPECT_EQ(first, std::vector<std::u16string>{u"[79]"});
        EXPECT_EQ(second, (std::vector<std::u16string>{u"[80]", u"[79]"}));
        EXPECT_EQ(firstSelected, 0);
        // With its file gone, the second list falls back to its first entry, [80], not to [79].
        // That is why 1304 and 1305 are both expected to be 1 below, while the first list simply
        // turns 1303 off.
        EXPECT_EQ(secondSelected, 0);
        EXPECT_EQ(Get(1303), 0u);
        EXPECT_EQ(GetPath(1832), u"");
        EXPECT_EQ(Get(1304), 1u);
        EXPECT_EQ(Get(1305), 1u);
        EXPECT_EQ(GetPath(1833), u"");
    }
}

TEST_F(ColourPages, ChoosingEntriesSetsTheProfileSettings) {
    const std::u16string monitor = Profile(cmsSigDisplayClass, "monitor.icc");
    SetPath(1832, monitor);
    SetPath(1833, monitor);
    Set(1303, ITEMTYPE_INT32, 1);
    Set(1304, ITEMTYPE_INT32, 0);
    Set(1305, ITEMTYPE_INT32, 0);
    // Each see() step appends the values of 1303, 1304 and 1305, in that order.
    std::vector<DWORD> seen;
    auto see = [&] {
        return act::Call([&](HWND) {
            for (WORD id : {1303, 1304, 1305}) {
                seen.push_back(Get(id));
            }
        });
    };
    // The sheet works on the test's settings themselves.
    RunSubSheet(507, {see(), act::Choose(COLOUR_ID_PROFILE1, 0), act::Choose(COLOUR_ID_PROFILE2, 0),
                      see(), act::Choose(COLOUR_ID_PROFILE1, 1),
                      act::Choose(COLOUR_ID_PROFILE2, 2), see(),
                      act::Choose(COLOUR_ID_PROFILE2, 1), see(), act::Ok()});
    // Read it in threes, one for each see(): 1 0 0 at the start, 0 1 1 after both lists go to
    // entry 0, 1 1 0 after both go to the profile, and 1 0 0 after the second list goes to [79].
    EXPECT_EQ(seen, (std::vector<DWORD>{1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0}));
}

TEST_F(ColourPages, AChosenFileIsCheckedAndBecomesTheProfile) {
    const std::u16string monitor = Profile(cmsSigDisplayClass, "monitor.icc");
    const std::u16string printer = Profile(cmsSigOutputClass, "printer.icc");
    // The answers are used up in order. The first button's dialog takes the printer profile, which
    // is refused, and then the cancel; the second button's dialog takes the monitor profile.
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, printer, 0});
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Cancel, u"", 0});
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, monitor, 0});
    std::vector<std::u16string> first, second;
    RunSubSheet(507, {act::Click(COLOUR_ID_PROFILE1_FILE), act::Click(COLOUR_ID_PROFILE2_FILE),
                      act::Call([&](HWND sheet) {
                          first = Entries(CurrentPage(sheet), COLOUR_ID_PROFILE1);
                          second = Entries(CurrentPage(sheet), COLOUR_ID_PROFILE2);
                      }),
                      act::Ok()});
    // The printer profile was refused (the dialog shown again, then
    // cancelled); the monitor profile became both profiles.
    const std::vector<std::u16string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(u"[388]", 0), 0u);
    // The first list's dialog ended in a cancel, so its settings stay as they were: off, with no
    // path.
    EXPECT_EQ(Get(1303), 0u);
    EXPECT_EQ(GetPath(1832), u"");
    // 1304 on with 1305 off is the state for a profile chosen in the second list.
    EXPECT_EQ(Get(1304), 1u);
    EXPECT_EQ(Get(1305), 0u);
    EXPECT_EQ(GetPath(1833), monitor);
    EXPECT_EQ(second, (std::vector<std::u16string>{u"[80]", u"[79]", u"monitor.icc"}));
    // The file chosen for the second list is not added to the first, which still has only its
    // fixed entry.
    EXPECT_EQ(first, std::vector<std::u16string>{u"[79]"});
}

TEST_F(ColourPages, TheProfileDefaultsChooseNoProfile) {
    SetPath(1832, Profile(cmsSigDisplayClass, "monitor.icc"));
    Set(1303, ITEMTYPE_INT32, 1);
    LRESULT before = -1, after = -1;
    RunSubSheet(507, {act::Call([&](HWND sheet) {
                          before = Selected(CurrentPage(sheet), COLOUR_ID_PROFILE1);
                      }),
                      act::Click(COLOUR_ID_DEFAULTS), act::Call([&](HWND sheet) {
                          after = Selected(CurrentPage(sheet), COLOUR_ID_PROFILE1);
                      }),
                      act::Ok()});
    // Shows that the profile was selected to begin with, so the 0 afterwards is the work of the
    // defaults button.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(Get(1303), 0u);
}

// ---- Page 26: the balance grid ---------------------------------------------------

class BalanceGrid : public ColourPages {
  protected:
    // The colour inside each cell (its centre) as painted, rows of 7.
    std::vector<std::vector<uint32_t>> Cells() {
        // Paints the page once and samples one pixel for each cell. It leaves with Cancel, so
        // reading the grid stores nothing.
        std::vector<std::vector<uint32_t>> cells;
        RunSubSheet(512, {act::Call([&](HWND sheet) {
                              HWND page = CurrentPage(sheet);
                              const Picture picture = Render(page);
                              // Inside the lambda this leaves only the step, not the test. The
                              // cells then stay empty, and the caller's comparison fails too.
                              ASSERT_FALSE(picture.rgb.empty());
                              for (int row = 0; row < COLOUR_GRID_ROWS; ++row) {
                                  cells.emplace_back();
                                  for (int cell = 0; cell < COLOUR_GRID_CELLS; ++cell) {
                                      const RECT r = Place(page, COLOUR_GRID_CELL(row, cell));
                                      // The centre keeps clear of the cell's border, whose colour
                                      // is not the fill.
                                      cells.back().push_back(picture.At(
                                          (r.left + r.right) / 2, (r.top + r.bottom) / 2));
                                  }
                              }
                          }),
                          act::Cancel()});
        return cells;
    }
};

TEST_F(BalanceGrid, TonerTwoWithLevelThreeFillsTheFirstThreeCellsOfRowZero) {
    Set(1315, ITEMTYPE_BYTE, 1);
    Set(391, ITEMTYPE_BYTE, 2);
    // The position of the set bit gives the number of filled cells: 0x4 is bit 2, so three cells.
    // In row 1, 0x100 is that byte's bit 0, so one cell; in row 2, 0x400000 is its bit 6, so all
    // seven.
    Set(395, ITEMTYPE_INT32, 0x4);
    Set(396, ITEMTYPE_INT32, 0x100); // row 1: its first level
    Set(397, ITEMTYPE_INT32, 0x400000); // row 2: its seventh level
    // White is an empty cell; each row has a fill colour of its own, m for row 0, r1 for row 1 and
    // r2 for row 2.
    const uint32_t w = 0xFFFFFF, m = 0xF9A4F9, r1 = 0xFF00FF, r2 = 0xCD1ECD;
    EXPECT_EQ(Cells(), (std::vector<std::vector<uint32_t>>{{m, m, m, w, w, w, w},
                                                           {r1, w, w, w, w, w, w},
                                                           {r2, r2, r2, r2, r2, r2, r2}}));
}

TEST_F(BalanceGrid, EveryCellIsWhiteWhileTheBalanceIsOffOrTheSheetReadOnly) {
    const std::vector<std::vector<uint32_t>> white(3, std::vector<uint32_t>(7, 0xFFFFFF));
    // A toner and a level are stored first, so that white cells can't come from there being
    // nothing to show.
    Set(391, ITEMTYPE_BYTE, 2);
    Set(395, ITEMTYPE_INT32, 0x4);
    Set(1315, ITEMTYPE_BYTE, 0);
    EXPECT_EQ(Cells(), white);
    // The balance goes back on, which leaves the read-only state as the only reason for the second
    // white grid.
    Set(1315, ITEMTYPE_BYTE, 1);
    ui_.mayModify = 0;
    EXPECT_EQ(Cells(), white);
}

TEST_F(BalanceGrid, ATonerBeyondTheFourShowsNoLevels) {
    // A stored devmode may hold any toner: the grid has rows for four.
    Set(1315, ITEMTYPE_BYTE, 1);
    // Setting 391 has options 0 to 3 in the model. The balance is on, so the empty grid comes from
    // the toner value alone.
    Set(391, ITEMTYPE_BYTE, 200);
    EXPECT_EQ(Cells(), std::vector<std::vector<uint32_t>>(3, std::vector<uint32_t>(7, 0xFFFFFF)));
}

TEST_F(BalanceGrid, TheRowControlsFollowTheToner) {
    Set(1315, ITEMTYPE_BYTE, 1);
    Set(391, ITEMTYPE_BYTE, 3);
    std::vector<WORD> current;
    RunSubSheet(512, {act::Call([&](HWND sheet) {
                          HWND page = CurrentPage(sheet);
                          for (LONG id : {2600, 2603, 2601, 2602}) {
                              const CTRLINFO* record = ctl_FindById(kCtls26.controls,
                                                                    kCtls26.count, id);
                              current.push_back(ctl_GetCurItemId(page, record));
                          }
                      }),
                      act::Cancel()});
    // Toner 3 owns 398, 399 and 400, one for each row. Controls 2600 and 2603 both stand for row
    // 0, hence 398 twice.
    EXPECT_EQ(current, (std::vector<WORD>{398, 398, 399, 400}));
}

// ---- Pages 3 and 11 ------------------------------------------------------------------

TEST_F(ColourPages, TheSubSettingListFollowsSetting293) {
    // Only values 2 and 3 give the list a setting, 390 or 23. With 0 or 1 it is hidden, and its
    // control holds the clear marker in place of a setting.
    const struct {
        DWORD chooser;
        bool visible;
        WORD setting;
    } cases[] = {{2, true, 390}, {3, true, 23}, {0, false, PSEUDO_SETTING_CLEAR},
                 {1, false, PSEUDO_SETTING_CLEAR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chooser);
        Set(293, ITEMTYPE_UINT16, c.chooser);
        // Starts as the opposite of what is expected, so the check fails if the step never runs.
        bool visible = !c.visible;
        WORD list = 0, picture = 0;
        RunColourTab({act::Call([&](HWND sheet) {
                          HWND page = CurrentPage(sheet);
                          visible = IsWindowVisible(GetDlgItem(page, COLOUR_ID_SUBSETTING));
                          list = ctl_GetCurItemId(page, ctl_FindById(kCtls3.controls, kCtls3.count,
                                                                     COLOUR_ID_SUBSETTING));
                          picture = ctl_GetCurItemId(
                              page, ctl_FindById(kCtls3.controls, kCtls3.count,
                                                 COLOUR_ID_SUBPICTURE));
                      }),
                      act::Cancel()});
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(list, c.setting);
        // The picture goes with setting 390 only: for value 3 the list is visible but the picture
        // is cleared.
        EXPECT_EQ(picture, c.chooser == 2 ? 390 : PSEUDO_SETTING_CLEAR);
    }
}

TEST_F(ColourPages, TheDefaultsButtonIsOffForJobType5) {
    // Job type 0 is the counter-check: it shows that the button is otherwise enabled.
    for (DWORD jobType : {0u, 5u}) {
        BOOL enabled = FALSE;
        Set(334, ITEMTYPE_BYTE, jobType);
        RunColourTab({act::Call([&](HWND sheet) {
                          enabled = IsWindowEnabled(GetDlgItem(CurrentPage(sheet),
                                                               COLOUR_ID_DEFAULTS));
                      }),
                      act::Cancel()});
        EXPECT_EQ(enabled, jobType != 5) << jobType;
    }
}

TEST_F(ColourPages, TheTabsButtonsOpenTheSubSheetOnTheirPages) {
    const struct {
        int button;
        int control; // a control only that page has
    } cases[] = {{1087, 1094}, {1091, COLOUR_ID_GRID}, {1088, COLOUR_ID_PROFILE1}};
    for (const auto& c : cases) {
        HWND shown = nullptr;
        // Queued before the tab runs, because the click in the tab's script opens the sub-sheet
        // while the tab is still up. This script's Cancel closes the inner sheet, and the tab's
        // own script then goes on to its Cancel.
        vast::testing::QueueSheetScript(506, {act::Call([&](HWND sheet) {
                                                  shown = GetDlgItem(CurrentPage(sheet),
                                                                     c.control);
                                              }),
                                              act::Cancel()});
        RunColourTab({act::Click(c.button), act::Cancel()});
        // GetDlgItem finds the control only on the page that has it, so null means that another
        // page was showing or that no sub-sheet opened.
        EXPECT_NE(shown, nullptr) << c.button;
    }
}

TEST_F(ColourPages, AnAdjustmentGroupShowsTheChosenSetOrThePlainSetting) {
    // With 1314 on, each group shows its first setting plus 1 plus the set: 274 + 1 + 2 = 277 for
    // set 2. With it off, the group shows the first setting itself, and the set of 1 in the last
    // case has no effect.
    const struct {
        DWORD on, set;
        std::vector<WORD> current; // of 1094, 1099 and 1103
    } cases[] = {{1, 0, {275, 279, 283}}, {1, 2, {277, 281, 285}}, {0, 1, {274, 278, 282}}};
    for (const auto& c : cases) {
        Set(1314, ITEMTYPE_BYTE, c.on);
        Set(272, ITEMTYPE_BYTE, c.set);
        std::vector<WORD> current;
        RunSubSheet(506, {act::Call([&](HWND sheet) {
                              HWND page = CurrentPage(sheet);
                              for (LONG id : {1094, 1099, 1103}) {
                                  current.push_back(ctl_GetCurItemId(
                                      page, ctl_FindById(kCtls11.controls, kCtls11.count, id)));
                              }
                          }),
                          act::Cancel()});
        EXPECT_EQ(current, c.current) << c.on << ' ' << c.set;
    }
}

TEST_F(ColourPages, RightToLeftMirrorsTheFrameAndTheAdjustmentPictures) {
    // The ramp's first and last columns, at the control's two ends.
    auto ends = [&](std::pair<uint32_t, uint32_t>* seen, bool* frameMirrored) {
        // Captures by value, because the parameters of ends are gone by the time the script runs;
        // the copied pointers still lead to the test's variables.
        return act::Call([=](HWND sheet) {
            *frameMirrored = (GetWindowLongW(sheet, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
            HWND page = CurrentPage(sheet);
            const Picture picture = Render(page);
            const RECT r = Place(page, 1100);
            const LONG y = (r.top + r.bottom) / 2;
            *seen = {picture.At(r.left + 1, y), picture.At(r.right - 2, y)};
        });
    };
    std::pair<uint32_t, uint32_t> plain, mirrored;
    // Both flags start opposite to the expected result, so a step that never ran can't pass.
    bool plainFrame = true, mirroredFrame = false;
    RunSubSheet(506, {ends(&plain, &plainFrame), act::Cancel()});
    // Changes string 17 of the resource module, which turns the layout round for the second run.
    // The plain run has to come first.
    ASSERT_TRUE(vast::testing::SetModuleStrings(ui_GetResourceModule(), "17=1025\n"));
    RunSubSheet(506, {ends(&mirrored, &mirroredFrame), act::Cancel()});
    // The sub-sheet's frame is mirrored as its page opens.
    EXPECT_FALSE(plainFrame);
    EXPECT_TRUE(mirroredFrame);
    // The two ends must differ, or the swapped comparison below would hold without any mirroring.
    EXPECT_NE(plain.first, plain.second);
    EXPECT_EQ(mirrored.first, plain.second);
    EXPECT_EQ(mirrored.second, plain.first);
}

} // namespace
