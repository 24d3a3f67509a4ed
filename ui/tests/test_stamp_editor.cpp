// The stamp page (page 17) and its text and bitmap dialogs, driven as a
// user drives them: the page opened from its built template over the
// default model's settings, buttons clicked, the dialogs playing scripts.
// What a test reads back are the settings of the open dialog (read inside
// its script) or of the page, the message boxes and the common dialogs'
// records. Tests that need a stored stamp skip until the stamp store is
// in the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "sheet_page.h"
#include "ui/lists/list.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pages.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/host.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32/commdlg.h"
#include "win32/propsheet.h"
#include "win32/registry.h"

namespace {

namespace act = vast::testing::act;
using vast::testing::Script;

// Setting ids, as item_SetValue, item_GetValue and item_GetNumber take them. They are a separate
// number space from the control ids further down; the tests give the other settings (302, 303,
// 305, 1288) as plain numbers.
constexpr WORD kName = 297, kText = 299, kChoice = 300, kColour = 301, kFont = 304,
               kCustomColour = 1855, kPath = 1857;
// Dialog template ids, under which RunDialog queues a script. A template serves more than one
// button: 525 opens from kAddText and from the edit button 1359, 526 from kAddBitmap and 1356.
constexpr WORD kTextTemplate = 525, kBitmapTemplate = 526;
constexpr int kAddText = 1358, kAddBitmap = 1357, kDelete = 1360, kStampList = 1361;
// Controls inside the dialogs, not on the page: the first three belong to the text dialog, kBrowse
// to the bitmap dialog. A script reaches them while the dialog is open.
constexpr int kTextEdit = 1388, kColourList = 1372, kColourButton = 1424, kBrowse = 1475;

// The page's tab procedure takes its sheet context through the property
// sheet page record, as a sheet gives it.
INT_PTR CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // CreateDialogParamW hands its raw parameter to WM_INITDIALOG, while the page procedure
    // expects a PROPSHEETPAGEW whose lParam holds the context, so the parameter is wrapped here.
    // The record is a local that ends with this call: the procedure may keep the context it points
    // to, but not the record's address.
    if (m == WM_INITDIALOG) {
        PROPSHEETPAGEW page = {};
        page.dwSize = sizeof page;
        page.lParam = l;
        return dlg_Page17Proc(h, m, w, reinterpret_cast<LPARAM>(&page));
    }
    return dlg_Page17Proc(h, m, w, l);
}

// The store answers only when it is built.
bool StoreBuilt() {
    // Asks with neither printer nor name, so the probe depends on no stamp having been written by
    // a test.
    STAMPREC r = {};
    return stamp_Get(nullptr, nullptr, &r, FALSE, nullptr) == STAMP_OK;
}

// Reads a text setting from the devmode and device data the window works on, which for an open
// dialog may differ from the page's. A failed read gives "?", so that it cannot pass for an empty
// setting. The text is returned as a copy and stays valid after the dialog has closed.
std::u16string TextOf(HWND window, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!wnd_GetSettingPair(window, &devmode, &devData)) {
        return u"?";
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    // For a text setting the value is the address of the characters; a null one must not reach the
    // string constructor.
    if (item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK || !value) {
        return u"?";
    }
    return reinterpret_cast<LPCWSTR>(value);
}

// The numeric counterpart of TextOf. The starting value 0xDEADBEEF matches nothing the tests
// expect, so a window without settings shows up as a failed comparison and not as a plausible
// zero.
DWORD NumberOf(HWND window, WORD id) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DWORD value = 0xDEADBEEF;
    if (wnd_GetSettingPair(window, &devmode, &devData)) {
        item_GetNumber(id, devmode, devData, &value);
    }
    return value;
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// Builds by hand the sheet around page 17: the option cache, the lists, the control sets and the
// context that BindSheet ties to the fixture's dm_ and dd_. A test first puts settings in with Set
// and SetText, then calls OpenPage, then drives the page with Click or RunDialog. Settings that
// decide how the page opens must be in place before OpenPage.
class StampEditor : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        vast::testing::ClearMessageBoxes();
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        // The table points at copies of the control sets, so anything written through a slot stays
        // within this test's fixture. The copies live in sets_, which must therefore outlast the
        // page. A new index has to stay below PAGE_SLOTS.
        for (LONG index : {17, 18, 19, 25, 50, 51}) {
            const PAGEENTRY* entry = page_FindEntry(index, 0);
            ASSERT_NE(entry, nullptr) << index;
            sets_[index] = *entry->controls;
            table_.slots[index] = &sets_[index];
        }
        // Comes last because it is given the lists and slots filled above.
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
    }
    void TearDown() override {
        // The page goes before its frame: destroying the frame would destroy the child page with
        // it, before the page's lists were given back.
        vast::testing::CloseSheetPage(&page_, sheet_, lists_, table_, ui_);
        // Tests that open no page have no frame either.
        if (frame_) {
            DestroyWindow(frame_);
        }
        // Some tests switch to code page 932; putting 1252 back keeps that from reaching the next
        // test.
        vast::testing::SetAnsiCodePage(1252);
        SettingsTest::TearDown();
    }
    // Stores a text with its size in bytes, terminator included: "VOID" is (4 + 1) * 2 = 10. The
    // setter takes the address of the pointer, hence the local p. The assertion leaves just this
    // helper, so the calling test runs on after a failure.
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR p = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING, DWORD((text.size() + 1) * 2), &p),
                  ITEM_OK);
    }
    // Reads through the page window, so it needs OpenPage first. For an open dialog's settings use
    // TextOf with the dialog's handle.
    std::u16string Text(WORD id) { return TextOf(page_, id); }
    // Opens page 17 and activates it.
    void OpenPage() {
        // A tab page is a child of its sheet's frame.
        frame_ = CreateWindowExW(0, u"STATIC", u"Sheet", WS_OVERLAPPED, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(frame_, nullptr);
        // The address of sheet_ travels as the creation parameter to HostProc, which wraps it for
        // the page procedure.
        page_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(538), frame_,
                                   HostProc, reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(page_, nullptr);
        // Both windows are shown because IsWindowVisible, which the list test uses on the page's
        // buttons, is true for a control just when its parents are visible too.
        ShowWindow(frame_, SW_SHOW);
        ShowWindow(page_, SW_SHOW);
        // There is no real property sheet to announce the activation, so the notification is sent
        // by hand. On activation the page takes its face lists and deals with a chosen stamp that
        // is not stored.
        PSHNOTIFY notify = {};
        notify.hdr.code = UINT(PSN_SETACTIVE);
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    // Starts from an empty transcript, so that what is printed covers this click alone. Setting
    // the environment variable STAMP_DEBUG, to whatever value, prints the transcript to stderr.
    void Click(int id) {
        vast::testing::ClearTranscript();
        vast::testing::Play(page_, {act::Click(id)});
        if (getenv("STAMP_DEBUG")) {
            fprintf(stderr, "%s\n", vast::testing::TranscriptText().c_str());
        }
    }
    // Opens a dialog of the page with a script; the dialog then ends by
    // the script or is cancelled.
    void RunDialog(int button, WORD templ, Script script) {
        // The script has to be queued before the click, because the click runs the modal dialog
        // and returns after it has ended. For the same reason dialog settings are read by a Call
        // step within the script.
        vast::testing::QueueDialogScript(templ, std::move(script));
        Click(button);
    }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS sets_[PAGE_SLOTS] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
    HWND frame_ = nullptr;
};

// Fills each setting with a value of its own, so that two fields swapped in the record would be
// noticed. The types passed to Set are the settings' own; the record may hold the same value at
// another width.
TEST_F(StampEditor, SettingsMakeTheRecordAtTheRecordsWidths) {
    SetText(kName, u"Mine");
    SetText(kText, u"VOID");
    SetText(kPath, u"C:\\pic.bmp");
    Set(kColour, ITEMTYPE_DWORD, 0x00ABCDEF);
    Set(kChoice, ITEMTYPE_BYTE, 8);
    Set(1287, ITEMTYPE_INT32, 1);
    Set(302, ITEMTYPE_BYTE, 2);
    Set(303, ITEMTYPE_UINT16, 769);
    Set(1288, ITEMTYPE_BYTE, 1);
    Set(1856, ITEMTYPE_DWORD, 1000);
    LOGFONTW font = {};
    font.lfHeight = -120;
    font.lfEscapement = 450;
    // 24 bytes are the 11 characters of the name and its terminator, (11 + 1) * 2.
    std::memcpy(font.lfFaceName, u"DejaVu Sans", 24);
    const LOGFONTW* p = &font;
    // ITEMTYPE_REC92 fits LOGFONTW: five LONGs and eight bytes make 28, the 32 characters of the
    // face name 64, together 92. As with texts, the address of a pointer is passed.
    ASSERT_EQ(item_SetValue(kFont, &dm_, &dd_, ITEMTYPE_REC92, sizeof font, &p), ITEM_OK);

    STAMPREC r;
    // The record is filled with 0xCC first, so a zero found in zero202 or in the last byte of
    // zero310 must have been written by stamp_FromSettings and is not left over from the
    // declaration.
    std::memset(&r, 0xCC, sizeof r);
    ASSERT_TRUE(stamp_FromSettings(reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dd_),
                                   &r));
    EXPECT_EQ(std::u16string(r.name), u"Mine");
    EXPECT_EQ(std::u16string(r.text), u"VOID");
    EXPECT_EQ(r.value196, 0x00ABCDEFu);
    EXPECT_EQ(r.value200, 8);
    EXPECT_EQ(r.zero202, 0) << "the record starts zeroed";
    EXPECT_EQ(r.value204, 1u);
    EXPECT_EQ(r.value208, 2);
    EXPECT_EQ(r.value210, 769);
    EXPECT_EQ(r.value212, 1u);
    EXPECT_EQ(r.font.lfHeight, -120);
    EXPECT_EQ(r.font.lfEscapement, 450);
    EXPECT_EQ(std::u16string(r.font.lfFaceName), u"DejaVu Sans");
    EXPECT_EQ(r.value308, 1000);
    // The path setting ends up in zero310, read here as UTF-16 text although the field is declared
    // as raw bytes.
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(r.zero310)), u"C:\\pic.bmp");
    EXPECT_EQ(r.zero310[sizeof r.zero310 - 1], 0);
    EXPECT_FALSE(stamp_FromSettings(nullptr, nullptr, &r));
}

// Types a text into the add dialog and compares the text and name settings that result. The limit
// on the name counts bytes of the current ANSI code page, the limit on the text counts characters,
// so each case names its code page.
TEST_F(StampEditor, NameFollowsTheTextCutToThirtyTwoAnsiBytes) {
    struct Case {
        UINT codePage;
        std::u16string typed, text, name;
    };
    // In code page 932 these letters take two bytes, so wide15 is 30 bytes and wide16 is 32. split
    // adds "a" as byte 31, U+3044 on bytes 32 and 33 and seven more, 40 in total; cutting at 32
    // leaves 31. exact has its last double-byte letter on bytes 31 and 32.
    const std::u16string wide15(15, u'\u3042'), wide16(16, u'\u3042');
    const std::u16string split = wide15 + u"a\u3044" + std::u16string(7, u'b');
    const std::u16string exact = wide16 + std::u16string(8, u'b');
    const Case cases[] = {
        // 40 single bytes: the text is kept whole, the name takes the first
        // 32 bytes.
        {1252, std::u16string(40, u'x'), std::u16string(40, u'x'), std::u16string(32, u'x')},
        // 40 bytes in 24 characters, a double-byte character over bytes 32
        // and 33: it is dropped whole.
        {932, split, split, wide15 + u"a"},
        // A double-byte character ends exactly at byte 32: kept.
        {932, exact, exact, wide16},
        // Characters the code page lacks are kept in the text (a wide
        // setting, printed as typed); the name takes its first 32.
        {1252, u"\u03a9\u03bc\u03ad\u03b3\u03b1\u65e5\u672c",
         u"\u03a9\u03bc\u03ad\u03b3\u03b1\u65e5\u672c",
         u"\u03a9\u03bc\u03ad\u03b3\u03b1\u65e5\u672c"},
        {1252, std::u16string(40, u'\u03a9'), std::u16string(40, u'\u03a9'),
         std::u16string(32, u'\u03a9')},
        // Past the 64 characters the text setting holds: held there.
        {1252, std::u16string(70, u'\u03a9'), std::u16string(64, u'\u03a9'),
         std::u16string(32, u'\u03a9')},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(c.codePage));
        // Every case starts from an empty name and text, which also lets the page open without its
        // question about a stamp that is not stored.
        SetText(kName, u"");
        SetText(kText, u"");
        // The page is opened in the first case, after the code page is set, and serves the later
        // ones too.
        if (!page_) {
            OpenPage();
        }
        std::u16string name, text;
        // Name and text are read before Cancel, while the dialog window that TextOf needs still
        // exists.
        RunDialog(kAddText, kTextTemplate,
                  {act::Type(kTextEdit, c.typed), act::Call([&](HWND d) {
                       name = TextOf(d, kName);
                       text = TextOf(d, kText);
                   }),
                   act::Cancel()});
        EXPECT_EQ(text, c.text) << c.codePage;
        EXPECT_EQ(name, c.name) << c.codePage;
    }
}

// Records the pair of colour and custom colour after each step. The list's items count from 0 and
// the stored choice from 1: item 7 is choice 8, the one that takes the custom colour. Items 0 to 6
// set fixed colours and must leave the custom colour alone.
TEST_F(StampEditor, ChosenColourIsTheCustomColourOnlyChoiceEightTakes) {
    Set(kCustomColour, ITEMTYPE_DWORD, 0x00112233);
    OpenPage();
    std::vector<std::pair<DWORD, DWORD>> seen; // {colour, custom colour}
    auto note = act::Call([&](HWND d) {
        seen.emplace_back(NumberOf(d, kColour), NumberOf(d, kCustomColour));
    });
    // Queued ahead of the dialog for the single click on kColourButton below.
    vast::testing::PushColorAnswer(0x00ABCDEF);
    Script script = {act::Choose(kColourList, 7), note, act::Click(kColourButton), note,
                     act::Call([&](HWND d) { EXPECT_EQ(NumberOf(d, kChoice), 8u); })};
    // Runs through the fixed colours after the chooser has changed the custom colour, so that the
    // last step back to item 7 shows whether the new custom colour survived them.
    for (int item = 0; item < 7; ++item) {
        script.push_back(act::Choose(kColourList, item));
        script.push_back(note);
    }
    script.push_back(act::Choose(kColourList, 7));
    script.push_back(note);
    script.push_back(act::Cancel());
    RunDialog(kAddText, kTextTemplate, script);

    // COLORREF values, with red in the lowest byte: 0x0033FF is red 255, green 51, blue 0.
    constexpr DWORD kFixed[7] = {0x0033FF, 0x3399FF, 0x00CCFF, 0x658963,
                                 0xCC6633, 0x93518D, 0x000000};
    // Two notes around the chooser, seven for the fixed colours and one for the return to item 7
    // make ten; the fixed ones are therefore seen[2] to seen[8].
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0], std::make_pair(DWORD(0x00112233), DWORD(0x00112233)));
    EXPECT_EQ(seen[1], std::make_pair(DWORD(0x00ABCDEF), DWORD(0x00ABCDEF)));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(seen[2 + i], std::make_pair(kFixed[i], DWORD(0x00ABCDEF))) << i + 1;
    }
    EXPECT_EQ(seen[9], std::make_pair(DWORD(0x00ABCDEF), DWORD(0x00ABCDEF)));
}

TEST_F(StampEditor, ColourChooserStartsFromTheCustomColour) {
    Set(kCustomColour, ITEMTYPE_DWORD, 0x00445566);
    OpenPage();
    // The second argument makes the chooser answer as cancelled, so the colour 0 given with it
    // must not arrive in the settings.
    vast::testing::PushColorAnswer(0, true);
    DWORD colour = 0;
    // The colour the dialog opens with is noted and not assumed, since this test is about the
    // chooser leaving it unchanged.
    RunDialog(kAddText, kTextTemplate,
              {act::Call([&](HWND d) { colour = NumberOf(d, kColour); }), act::Click(kColourButton),
               act::Call([&](HWND d) {
                   EXPECT_EQ(NumberOf(d, kColour), colour) << "a cancelled chooser changes nothing";
                   EXPECT_EQ(NumberOf(d, kCustomColour), 0x00445566u);
               }),
               act::Cancel()});
    const auto choosers = vast::testing::ColorDialogs();
    ASSERT_EQ(choosers.size(), 1u);
    // CC_RGBINIT makes the dialog start from the colour in the record; without the flag the colour
    // compared in the next line would have no effect on the user's view.
    EXPECT_EQ(choosers[0].flags, DWORD(CC_FULLOPEN | CC_RGBINIT));
    EXPECT_EQ(choosers[0].color, 0x00445566u);
    // The API's custom colour array has 16 entries. The stored custom colour takes the first,
    // white fills the rest.
    ASSERT_EQ(choosers[0].custom.size(), 16u);
    EXPECT_EQ(choosers[0].custom[0], 0x00445566u);
    for (size_t i = 1; i < 16; ++i) {
        EXPECT_EQ(choosers[0].custom[i], 0x00FFFFFFu) << i;
    }
}

TEST_F(StampEditor, BitmapPathOfTwoHundredSixtyAnsiBytesIsTakenOneMoreIsRefused) {
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    // "C:\" + 254 single bytes + one double-byte character + ".bmp" is 3 +
    // 254 + 2 + 4 = 263; cut the single bytes to reach 260 and 261.
    auto path = [](int bytes) {
        // The fixed parts are 3 bytes for the drive, 2 for the double-byte letter and 4 for the
        // extension. For 260 bytes that leaves 251 single ones, and the path is 259 characters
        // long, which the path setting can still hold with its terminator.
        const int singles = bytes - 3 - 2 - 4;
        return u"C:\\" + std::u16string(size_t(singles), u'p') + u"\u3042.bmp";
    };
    const std::u16string taken = path(260), refused = path(261);
    // Answers are used in order: the refused path first, then the accepted one. The script clicks
    // Browse once, so the second file dialog must come from the program asking again after its
    // warning.
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, refused});
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, taken});
    OpenPage();
    std::u16string stored;
    RunDialog(kAddBitmap, kBitmapTemplate,
              {act::Click(kBrowse), act::Call([&](HWND d) { stored = TextOf(d, kPath); }),
               act::Cancel()});
    EXPECT_EQ(stored, taken);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    // The warning has to name the path it refuses.
    EXPECT_NE(boxes[0].text.find(refused), std::u16string::npos);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));

    // The file dialog, asked twice, as prepared.
    const auto dialogs = vast::testing::FileDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    // The dialog asked again after the refusal must be set up just like the first, without traces
    // of the rejected path.
    for (const auto& d : dialogs) {
        EXPECT_FALSE(d.save);
        EXPECT_EQ(d.filter, (std::vector<std::u16string>{u"Bitmap File (*.Bmp)", u"*.bmp"}));
        EXPECT_EQ(d.initialDir, u"C:");
        EXPECT_EQ(d.defExt, u"bmp");
        EXPECT_EQ(d.maxFile, 262u);
        EXPECT_EQ(d.flags, DWORD(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN |
                                 OFN_NONETWORKBUTTON));
    }
}

TEST_F(StampEditor, BitmapPathTheSettingCannotHoldIsRefusedNotCut) {
    // 260 single bytes are 260 characters: one more than the path setting
    // holds with its terminator.
    const std::u16string full = u"C:\\" + std::u16string(253, u'p') + u".bmp";
    ASSERT_EQ(full.size(), 260u);
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Path, full});
    // A refusal brings the file dialog up again, so a second answer is needed to end the loop;
    // here the user gives up.
    vast::testing::PushFileDialogAnswer({vast::testing::FileAnswer::Cancel, u""});
    SetText(kPath, u"");
    OpenPage();
    // Starts as "?", so that an empty result proves the script read the setting and found it
    // empty.
    std::u16string stored = u"?";
    RunDialog(kAddBitmap, kBitmapTemplate,
              {act::Click(kBrowse), act::Call([&](HWND d) { stored = TextOf(d, kPath); }),
               act::Cancel()});
    EXPECT_EQ(stored, u"");
    EXPECT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
}

TEST_F(StampEditor, BitmapStampWithoutPathStaysOpen) {
    OpenPage();
    bool open = false;
    // Three blanks count as no path. Control 1486 is the bitmap dialog's OK button. The window is
    // checked after the click, and Cancel then ends the dialog that OK had to leave open.
    RunDialog(kAddBitmap, kBitmapTemplate,
              {act::Type(1474, u"   "), act::Click(1486),
               act::Call([&](HWND d) { open = IsWindow(d) != FALSE; }), act::Cancel()});
    EXPECT_TRUE(open);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
}

// Takes three snapshots of the dialog's settings: after the position is chosen, after frame, angle
// and tiling are set, and after tiling is switched off again.
TEST_F(StampEditor, PlacementControlsWriteFrameAngleTilingAndPosition) {
    OpenPage();
    struct Seen {
        DWORD frame, tiled, position;
        LONG escapement, orientation;
        bool acrossEnabled;
    };
    std::vector<Seen> seen;
    // The angle has no number setting of its own in this test; it is read from the stamp font. A
    // failed assertion in here leaves just the callback, and the missing entry is then caught by
    // the check that seen holds three.
    auto note = act::Call([&](HWND d) {
        BYTE* devmode = nullptr;
        BYTE* devData = nullptr;
        ASSERT_TRUE(wnd_GetSettingPair(d, &devmode, &devData));
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR font = 0;
        ASSERT_EQ(item_GetValue(kFont, devmode, devData, &type, &size, &font), ITEM_OK);
        const auto* f = reinterpret_cast<const LOGFONTW*>(font);
        seen.push_back({NumberOf(d, 302), NumberOf(d, 1288), NumberOf(d, 303), f->lfEscapement,
                        f->lfOrientation, IsWindowEnabled(GetDlgItem(d, 1385)) != FALSE});
    });
    // Item 2 of 1385 with item 0 of 1386 gives position 0x301, 3 in the high byte and 1 in the low
    // one. The 45 typed into 1370 becomes 450, as LOGFONT counts in tenths of a degree. The two
    // clicks on 1437 turn tiling on and off.
    RunDialog(kAddText, kTextTemplate,
              {act::Choose(1385, 2), act::Choose(1386, 0), note, act::Choose(1368, 2),
               act::Type(1370, u"45"), act::Click(1437), note, act::Click(1437), note,
               act::Cancel()});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].position, 0x301u) << "right, top";
    EXPECT_TRUE(seen[0].acrossEnabled);
    EXPECT_EQ(seen[1].frame, 2u) << "an ellipse";
    EXPECT_EQ(seen[1].escapement, 450);
    EXPECT_EQ(seen[1].orientation, 450);
    EXPECT_EQ(seen[1].tiled, 1u);
    EXPECT_FALSE(seen[1].acrossEnabled) << "a tiled stamp has no position";
    EXPECT_EQ(seen[2].tiled, 0u);
    EXPECT_TRUE(seen[2].acrossEnabled);
}

// ---- with the stamp store ----

// The display's TrueType faces, as EnumFontFamiliesW lists them.
int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM out) {
    // The out parameter is the vector that DisplayFaces passes through EnumFontFamiliesW.
    // Returning 1 goes on with the enumeration; a 0 would end it at this face.
    if (type & TRUETYPE_FONTTYPE) {
        reinterpret_cast<std::vector<std::u16string>*>(out)->push_back(font->lfFaceName);
    }
    return 1;
}
// Keeps the order of the enumeration, because the face list test compares the order as well as the
// names.
std::vector<std::u16string> DisplayFaces() {
    std::vector<std::u16string> faces;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesW(dc, nullptr, CollectFace, reinterpret_cast<LPARAM>(&faces));
    ReleaseDC(nullptr, dc);
    return faces;
}
// Copies the names out of an option list. The caller must hold the list through opt_Acquire while
// this runs; the returned copies remain valid after opt_Release.
std::vector<std::u16string> OptionNames(const OPTLIST* list) {
    std::vector<std::u16string> names;
    for (LONG i = 0; i < opt_GetCount(list); ++i) {
        names.emplace_back(opt_GetItemName(list, i));
        // Each face is its own value.
        EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(opt_GetItem(list, i)->value)),
                  names.back());
    }
    return names;
}

// The page holds the two face lists while it is active: the display's
// faces without the vertical ones, then the model's device font; leaving,
// resetting, applying or destroying the page gives each back once.
TEST_F(StampEditor, FaceListsLiveWhileThePageIsActive) {
    // Puts a vertical face, marked by the leading "@", among the display's faces, so that there is
    // one the list has to leave out.
    ASSERT_TRUE(vast::testing::AddFontFace(u"@DejaVu Sans", u"DejaVu Sans"));
    OpenPage();
    for (WORD id : {WORD(305), WORD(358)}) {
        SCOPED_TRACE(id);
        // One use is the page's own. The acquire and release that follow are the test's and must
        // stay paired, or the zero counts expected later would not be reached.
        EXPECT_EQ(opt_GetUseCount(page_, id), 1u);
        OPTLIST* list = nullptr;
        ASSERT_EQ(opt_Acquire(page_, ui_GetResourceModule(), set_, id, &list), 0);
        const std::vector<std::u16string> names = OptionNames(list);
        opt_Release(page_, id);
        // The list may still be read after the test's release because the active page keeps its
        // own use of it.
        EXPECT_EQ(opt_GetType(list), OPTKIND_LIST);
        std::vector<std::u16string> expected;
        for (const std::u16string& face : DisplayFaces()) {
            if (face[0] != u'@') {
                expected.push_back(face);
            }
        }
        ASSERT_FALSE(expected.empty());
        // The model's device font follows unless the display has it.
        bool listed = false;
        // Compared without regard to case, so a display face that differs from the device font's
        // name in case alone counts as the same.
        for (const std::u16string& face : expected) {
            listed = listed || lstrcmpiW(face.c_str(), u"Courier") == 0;
        }
        if (!listed) {
            expected.push_back(u"Courier");
        }
        EXPECT_EQ(names, expected);
    }
    auto notify = [&](int code) {
        PSHNOTIFY n = {};
        n.hdr.code = UINT(code);
        SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    };
    notify(PSN_KILLACTIVE);
    EXPECT_EQ(opt_GetUseCount(page_, 305), 0u);
    EXPECT_EQ(opt_GetUseCount(page_, 358), 0u);
    notify(PSN_SETACTIVE);
    notify(PSN_SETACTIVE); // a second activation takes nothing more
    EXPECT_EQ(opt_GetUseCount(page_, 305), 1u);
    // Apply and reset both follow a single activation: whichever gives the lists back, the other
    // must not release them again.
    notify(PSN_APPLY);
    notify(PSN_RESET);
    EXPECT_EQ(opt_GetUseCount(page_, 305), 0u);
    EXPECT_EQ(opt_GetUseCount(page_, 358), 0u);
    notify(PSN_SETACTIVE);
    EXPECT_EQ(opt_GetUseCount(page_, 358), 1u);
    // Destroyed while active: the fixture's tear-down finds the cache empty.
    page_ReleaseCaches(page_, sets_[17].controls, sets_[17].count);
    DestroyWindow(page_);
    // Cleared so that TearDown does not work on a window that is gone.
    page_ = nullptr;
    EXPECT_EQ(list_Count(table_.optionCache), 0);
}

// The text dialog's face list shows the face setting's options with the
// stamp's face chosen; a face the list lacks gives way to the default face
// when the dialog opens, in the stamp font too.
TEST_F(StampEditor, FaceListOffersTheFontsAndReplacesAMissingFace) {
    OpenPage();
    OPTLIST* faces = nullptr;
    // Taken after OpenPage and given back at once: the names are what the dialog's combo box is
    // expected to offer.
    ASSERT_EQ(opt_Acquire(page_, ui_GetResourceModule(), set_, 305, &faces), 0);
    const std::vector<std::u16string> names = OptionNames(faces);
    opt_Release(page_, 305);
    std::vector<std::u16string> shown;
    std::u16string chosen, face, fontFace;
    // Collects what an open dialog shows and what it stores: the combo box's entries and text, the
    // face setting 305 and the face inside the stamp font. The three dialogs below share it, so it
    // empties or overwrites its results on each run.
    auto read = [&](HWND d) {
        HWND combo = GetDlgItem(d, 1371);
        shown.clear();
        for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
            WCHAR text[LF_FACESIZE + 1] = {};
            SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            shown.emplace_back(text);
        }
        WCHAR text[LF_FACESIZE + 1] = {};
        GetWindowTextW(combo, text, LF_FACESIZE + 1);
        chosen = text;
        face = TextOf(d, 305);
        BYTE* devmode = nullptr;
        BYTE* devData = nullptr;
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        fontFace = u"?";
        if (wnd_GetSettingPair(d, &devmode, &devData) &&
            item_GetValue(kFont, devmode, devData, &type, &size, &value) == ITEM_OK && value) {
            fontFace = reinterpret_cast<const LOGFONTW*>(value)->lfFaceName;
        }
    };
    // The script has no closing step; the dialog is cancelled when the script runs out.
    RunDialog(kAddText, kTextTemplate, {act::Call(read)});
    // The combo box sorts what it is given: the same faces.
    std::vector<std::u16string> sortedNames = names, sortedShown = shown;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedShown.begin(), sortedShown.end());
    EXPECT_EQ(sortedShown, sortedNames);
    EXPECT_FALSE(face.empty());
    EXPECT_EQ(chosen, face);
    EXPECT_EQ(fontFace, face);

    // The chosen stamp's font names a face no longer installed.
    LOGFONTW font = {};
    // Starts from the default font, so that the missing face is the one thing wrong with it.
    stamp_LoadDefaultFont(&font);
    lstrcpynW(font.lfFaceName, u"Vanished Face", LF_FACESIZE);
    const LOGFONTW* p = &font;
    ASSERT_EQ(item_SetValue(kFont, &dm_, &dd_, ITEMTYPE_REC92, sizeof font, &p), ITEM_OK);
    SetText(kName, u"Mine");
    SetText(kText, u"VOID");
    RunDialog(1359, kTextTemplate, {act::Call(read)});
    WCHAR fallback[LF_FACESIZE] = {};
    // The expected face is loaded from the resources, string 735, so the test holds if that string
    // changes.
    LoadStringW(ui_GetResourceModule(), 735, fallback, LF_FACESIZE);
    EXPECT_EQ(face, std::u16string(fallback));
    EXPECT_EQ(fontFace, std::u16string(fallback));
    EXPECT_EQ(chosen, std::u16string(fallback));

    // A bitmap stamp's dialog shows no face but checks it all the same.
    ASSERT_EQ(item_SetValue(kFont, &dm_, &dd_, ITEMTYPE_REC92, sizeof font, &p), ITEM_OK);
    SetText(305, u"Vanished Face");
    SetText(kName, u"Picture");
    // An empty text together with a path makes the chosen stamp a bitmap stamp.
    SetText(kText, u"");
    SetText(kPath, u"C:\\pictures\\logo.bmp");
    face.clear();
    vast::testing::QueueDialogScript(kBitmapTemplate, {act::Call(read)});
    // The settings were changed without telling the page, so the command is sent directly and does
    // not depend on whether button 1356 is showing.
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1356, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, 1356)));
    EXPECT_EQ(face, std::u16string(fallback));
    EXPECT_EQ(fontFace, std::u16string(fallback));
}

// For tests that write, find or delete stamps. The check follows the base SetUp; when it fails,
// gtest does not run the test's body.
class StampEditorStore : public StampEditor {
  protected:
    void SetUp() override {
        StampEditor::SetUp();
        ASSERT_TRUE(StoreBuilt());
    }
    // Stores n user stamps named "S1".."Sn" beside the built-in ones.
    void StoreStamps(int n) {
        // Each stamp is the first built-in with another name, so all are text stamps alike. The
        // name field is cleared first because the copy brings no terminator: "S1" is just 4 bytes,
        // and the rest of a longer built-in name would remain behind it.
        for (int i = 1; i <= n; ++i) {
            STAMPREC r = {};
            ASSERT_TRUE(stamp_LoadBuiltin(&r, 0));
            const std::u16string name = u"S" + vast::Utf8ToUtf16(std::to_string(i));
            std::memset(r.name, 0, sizeof r.name);
            std::memcpy(r.name, name.c_str(), name.size() * 2);
            ASSERT_EQ(stamp_Write(printer_, &r, set_), STAMP_OK) << i;
        }
    }
    // Chooses a stamp for the document that the store does not know. Call it before OpenPage,
    // since the page looks for the stamp when it is activated.
    void ChooseUnstored() {
        SetText(kName, u"Unstored");
        SetText(kText, u"UNSTORED");
    }
};

TEST_F(StampEditorStore, PageOffersToStoreAnUnstoredStamp) {
    ChooseUnstored();
    OpenPage();
    // No answer was pushed for the message box, so its default reply in the tests counts as
    // consent and the stamp is stored.
    EXPECT_EQ(stamp_Find(printer_, u"Unstored", set_), STAMP_OK);
    EXPECT_EQ(Text(kName), u"Unstored");
    EXPECT_EQ(vast::testing::MessageBoxTranscript().size(), 1u);
}

TEST_F(StampEditorStore, PageClearsAnUnstoredStampWhenTheStoreIsFull) {
    // Fills the places the built-in stamps leave free, so that there is no room for one more.
    StoreStamps(STAMP_MAX_COUNT - STAMP_BUILTIN_COUNT);
    ChooseUnstored();
    OpenPage();
    EXPECT_NE(stamp_Find(printer_, u"Unstored", set_), STAMP_OK);
    EXPECT_EQ(Text(kName), u"");
    EXPECT_EQ(Text(kText), u"");
}

TEST_F(StampEditorStore, DeletingTheChosenStampLeavesNoneWithTheDefaultLook) {
    StoreStamps(1);
    SetText(kName, u"S1");
    STAMPREC stored = {};
    ASSERT_EQ(stamp_Get(printer_, u"S1", &stored, FALSE, set_), STAMP_OK);
    ASSERT_EQ(stamp_ToSettings(printer_, set_, reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dd_), 1, u"S1"),
              0);
    OpenPage();
    // Deleting asks first; the answer must be waiting before the click.
    vast::testing::PushMessageBoxAnswer(IDOK);
    Click(kDelete);
    EXPECT_NE(stamp_Find(printer_, u"S1", set_), STAMP_OK);
    EXPECT_EQ(Text(kName), u"");
    EXPECT_EQ(Text(kText), u"");
    STAMPREC look = {};
    // Without a name stamp_Get returns the default look, which the settings must have taken over
    // from the deleted stamp.
    ASSERT_EQ(stamp_Get(printer_, nullptr, &look, FALSE, set_), STAMP_OK);
    EXPECT_EQ(NumberOf(page_, kColour), look.value196);
    EXPECT_EQ(NumberOf(page_, 303), look.value210);
    // Entry 0 of the list stands for no stamp.
    EXPECT_EQ(SendMessageW(GetDlgItem(page_, kStampList), CB_GETCURSEL, 0, 0), 0);
}

TEST_F(StampEditorStore, RecordRoundTripsThroughTheSettings) {
    for (int row = 0; row < STAMP_BUILTIN_COUNT; ++row) {
        STAMPREC builtin = {};
        ASSERT_TRUE(stamp_LoadBuiltin(&builtin, row));
        ASSERT_EQ(stamp_ToSettings(printer_, set_, reinterpret_cast<BYTE*>(&dm_),
                                   reinterpret_cast<BYTE*>(&dd_), 2, builtin.name),
                  0);
        STAMPREC back = {};
        ASSERT_TRUE(stamp_FromSettings(reinterpret_cast<BYTE*>(&dm_),
                                       reinterpret_cast<BYTE*>(&dd_), &back));
        // Compares whole records, so unused bytes and the tails behind the texts must match too.
        // That works because stamp_FromSettings starts from a zeroed record.
        EXPECT_EQ(std::memcmp(&back, &builtin, sizeof back), 0) << row;
    }
    // Mode 0: no stamp chosen, the default stamp's look.
    ASSERT_EQ(stamp_ToSettings(printer_, set_, reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dd_), 0, nullptr),
              0);
    STAMPREC none = {};
    ASSERT_TRUE(stamp_FromSettings(reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dd_),
                                   &none));
    EXPECT_EQ(none.name[0], 0);
    EXPECT_EQ(none.text[0], 0);
    // An unknown name is reported as -3 and not replaced by the default look.
    EXPECT_EQ(stamp_ToSettings(printer_, set_, reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dd_), 1, u"Nowhere"),
              -3);
}

// Runs the add dialogs against names that are free, taken by the same kind or taken by the other
// kind. The cases share one store and their order matters: "S1" must be cancelled before it is
// replaced, or its text would already be "TEXT" and the cancelled case would look stored.
TEST_F(StampEditorStore, OkStoresANewStampAndRefusesTakenNames) {
    StoreStamps(1); // "S1", a text stamp
    OpenPage();
    struct Case {
        int button;
        WORD templ;
        std::u16string name;
        int answer;     // to the box, 0 none expected
        bool stored;    // the dialog ended with the stamp stored
        LONG textId;    // the box's string (its text begins the same)
    };
    // Name edits: 1369 on the text dialogs, 1472 on the bitmap dialogs.
    const Case cases[] = {
        {kAddText, kTextTemplate, u"Fresh", 0, true, 0},
        // The same kind: replacing it is asked; Cancel keeps the dialog.
        {kAddText, kTextTemplate, u"S1", IDCANCEL, false, 428},
        {kAddText, kTextTemplate, u"S1", IDOK, true, 428},
        // A bitmap stamp may not take a text stamp's name, nor a built-in's.
        {kAddBitmap, kBitmapTemplate, u"S1", 0, false, 9360},
        {kAddBitmap, kBitmapTemplate, u"Confidential", 0, false, 9360},
        // A text stamp may not take a bitmap stamp's name.
        {kAddText, kTextTemplate, u"Pic", 0, false, 9361},
    };
    // "Pic" as a bitmap stamp.
    STAMPREC pic = {};
    // Made from a built-in by emptying the text and adding a path, which turns it into a bitmap
    // stamp. The 18 bytes are the 8 characters of the path and the terminator.
    ASSERT_TRUE(stamp_LoadBuiltin(&pic, 0));
    std::memset(pic.name, 0, sizeof pic.name);
    std::memcpy(pic.name, u"Pic", 6);
    std::memset(pic.text, 0, sizeof pic.text);
    std::memcpy(pic.zero310, u"C:\\p.bmp", 18);
    ASSERT_EQ(stamp_Write(printer_, &pic, set_), STAMP_OK);
    for (const Case& c : cases) {
        vast::testing::ClearMessageBoxes();
        if (c.answer) {
            vast::testing::PushMessageBoxAnswer(c.answer);
        }
        const bool bitmap = c.templ == kBitmapTemplate;
        Script script = {act::Type(bitmap ? 1472 : 1369, c.name)};
        if (bitmap) {
            // Without a path OK would stop at the warning about the missing bitmap, before the
            // name is looked at.
            script.push_back(act::Type(1474, u"C:\\x.bmp"));
        } else {
            // Typing the text makes the name follow it, so the name is typed once more afterwards.
            script.push_back(act::Type(kTextEdit, u"TEXT"));
            script.push_back(act::Type(1369, c.name));
        }
        script.push_back(act::Click(bitmap ? 1486 : 1408));
        vast::testing::QueueDialogScript(c.templ, script);
        Click(c.button);
        const auto boxes = vast::testing::MessageBoxTranscript();
        WCHAR format[256] = {};
        if (c.textId) {
            ASSERT_EQ(boxes.size(), 1u) << vast::Utf16ToUtf8(c.name);
            LoadStringW(ui_GetResourceModule(), UINT(c.textId), format, 256);
            // The box fills in the string's placeholder, so just the part before the "%" is
            // compared. A string used here must contain one: the position found serves as the
            // length of the head.
            const std::u16string head(format, std::u16string(format).find(u'%'));
            EXPECT_EQ(boxes[0].text.substr(0, head.size()), head) << vast::Utf16ToUtf8(c.name);
        } else {
            EXPECT_TRUE(boxes.empty()) << vast::Utf16ToUtf8(c.name);
        }
        STAMPREC r = {};
        // Finding the name is not enough, as "S1", "Pic" and "Confidential" exist beforehand; the
        // text must also be the one this case typed, or empty for a bitmap stamp.
        const bool stored = stamp_Get(printer_, c.name.c_str(), &r, FALSE, set_) == STAMP_OK &&
                            std::u16string(r.text) == (bitmap ? u"" : u"TEXT");
        EXPECT_EQ(stored, c.stored) << vast::Utf16ToUtf8(c.name) << " " << c.textId;
        if (c.stored) {
            // The page chose the stored stamp and lists it.
            EXPECT_EQ(Text(kName), c.name);
            // Searches the whole list for the full name, since a stamp's position in it is not
            // known in advance.
            EXPECT_EQ(SendMessageW(GetDlgItem(page_, kStampList), CB_FINDSTRINGEXACT, WPARAM(-1),
                                   reinterpret_cast<LPARAM>(c.name.c_str())) != CB_ERR,
                      true);
        }
    }
}

// A text the ANSI code page cannot carry is stored as typed, under the
// name that followed it, and chosen for the document.
TEST_F(StampEditorStore, OkStoresATextOutsideTheAnsiCodePageWhole) {
    const std::u16string typed = u"\u03a9\u03bc\u03ad\u03b3\u03b1\u65e5\u672c";
    OpenPage();
    // No name is typed: the seven characters are below the limit of 32, so the name becomes the
    // same as the text.
    RunDialog(kAddText, kTextTemplate, {act::Type(kTextEdit, typed), act::Click(1408)});
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    STAMPREC r = {};
    ASSERT_EQ(stamp_Get(printer_, typed.c_str(), &r, FALSE, set_), STAMP_OK);
    EXPECT_EQ(std::u16string(r.text), typed);
    EXPECT_EQ(Text(kName), typed);
    EXPECT_EQ(Text(kText), typed);
}

TEST_F(StampEditorStore, OkRefusesTheThirtyThirdStamp) {
    StoreStamps(STAMP_MAX_COUNT - STAMP_BUILTIN_COUNT);
    OpenPage();
    // The refusal leaves the dialog open, so the script has to cancel it.
    RunDialog(kAddText, kTextTemplate,
              {act::Type(kTextEdit, u"ONE MORE"), act::Click(1408), act::Cancel()});
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    WCHAR text[256] = {};
    LoadStringW(ui_GetResourceModule(), 427, text, 256);
    EXPECT_EQ(boxes[0].text, std::u16string(text));
    EXPECT_NE(stamp_Find(printer_, u"ONE MORE", set_), STAMP_OK);
}

TEST_F(StampEditorStore, ListChoosesAStampAndNone) {
    StoreStamps(1);
    OpenPage();
    HWND list = GetDlgItem(page_, kStampList);
    // The entry is looked up by name because its position depends on the other stamps in the list.
    const LRESULT s1 = SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1),
                                    reinterpret_cast<LPARAM>(u"S1"));
    ASSERT_NE(s1, CB_ERR);
    vast::testing::Play(page_, {act::Choose(kStampList, int(s1))});
    STAMPREC stored = {}, chosen = {};
    ASSERT_EQ(stamp_Get(printer_, u"S1", &stored, FALSE, set_), STAMP_OK);
    ASSERT_TRUE(stamp_FromSettings(reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dd_),
                                   &chosen));
    EXPECT_EQ(std::memcmp(&chosen, &stored, sizeof chosen), 0);
    // Of the two edit buttons the page shows the one for the chosen stamp's kind: 1359 for text,
    // 1356 for bitmaps.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, 1359))) << "a text stamp's edit button";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, 1356)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, kDelete)));

    // Choosing entry 0 empties name and text, and with no stamp chosen there is nothing to delete.
    vast::testing::Play(page_, {act::Choose(kStampList, 0)});
    EXPECT_EQ(Text(kName), u"");
    EXPECT_EQ(Text(kText), u"");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, kDelete)));
}

TEST_F(StampEditorStore, EditKeepsTheNameAndResetGivesTheBuiltInLook) {
    StoreStamps(1);
    ASSERT_EQ(stamp_ToSettings(printer_, set_, reinterpret_cast<BYTE*>(&dm_),
                               reinterpret_cast<BYTE*>(&dd_), 1, u"S1"),
              0);
    OpenPage();
    std::u16string nameAfterReset;
    DWORD colourAfterReset = 0;
    // Changes text and colour, presses the reset button 1406, notes the result, then types again
    // and presses OK. The note must stand between reset and the second typing to see the reset
    // values.
    RunDialog(1359, kTextTemplate,
              {act::Type(kTextEdit, u"CHANGED"), act::Choose(kColourList, 2),
               act::Click(1406), act::Call([&](HWND d) {
                   nameAfterReset = TextOf(d, kName);
                   colourAfterReset = NumberOf(d, kColour);
               }),
               act::Type(kTextEdit, u"EDITED"), act::Click(1408)});
    // Reset: the default look (S1 is no built-in), the name kept.
    STAMPREC look = {};
    ASSERT_EQ(stamp_Get(printer_, nullptr, &look, TRUE, set_), STAMP_OK);
    EXPECT_EQ(nameAfterReset, u"S1");
    EXPECT_EQ(colourAfterReset, look.value196);
    // OK on the edit page stores the stamp under its own name.
    STAMPREC stored = {};
    ASSERT_EQ(stamp_Get(printer_, u"S1", &stored, FALSE, set_), STAMP_OK);
    EXPECT_EQ(std::u16string(stored.text), u"EDITED");
    // Typing in the edit dialog does not rename the stamp, unlike in the add dialog, where the
    // name follows the text.
    EXPECT_EQ(Text(kName), u"S1");
    EXPECT_EQ(Text(kText), u"EDITED");
    // Saving over the stamp being edited asks nothing, while adding a new one under the same name
    // does.
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
}

} // namespace
