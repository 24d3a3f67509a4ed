// The favourites file: export of a favourite against slot 1, import into a
// free slot, and the file as other readers (Python's configparser) see it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "common/printer/usr.h"
#include "ui/favorites/fav_store.h"
#include "failure_walk.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/util.h"
#include "win32.h"

namespace {

// The same number goes into the file name that SetUp writes and into CreateDialogParamW, so the
// two uses must stay equal or no dialog is found.
constexpr WORD kTemplate = 9170;

// Stores the pointer passed at creation in DWLP_USER, so that code given only the window can reach
// the SHEETCTX. Returning FALSE for every other message leaves it to the dialog manager's own
// handling.
INT_PTR CALLBACK KeepContext(HWND w, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, l);
        return TRUE;
    }
    return FALSE;
}

// Works per UTF-16 unit: each unit outside ASCII becomes one '?', so a surrogate pair gives two.
// The result keeps the input's length.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

// Gives each test a printer with slot 1 stored and listed, an empty window carrying the sheet
// context, and an empty c/fav directory to work in. The usual round trip is Export, then a look at
// the file with Sections, Value or ReadBytes, then Import and a look at the registry with Stored.
class FavFile : public vast::testing::SettingsTest {
  protected:
    // The base class comes first because its printer_ and set_ are used straight away. The dialog
    // file must exist before the window is created, and slot 1 must be stored before any export
    // compares against it.
    void SetUp() override {
        SettingsTest::SetUp();
        ui_.printer = printer_;
        ui_.ddd = set_;
        ui_.mayModify = 1;
        ui_.favorites = fav_CreateState();
        ASSERT_NE(ui_.favorites, nullptr);
        ui_.favorites->capacity = 26;
        sheet_.ui = &ui_;
        // The sheet points at the fixture's own dm_ and dd_, not at copies. A test that assigns or
        // swaps dm_ therefore changes the sheet's working settings too.
        sheet_.working.devmode = reinterpret_cast<BYTE*>(&dm_);
        sheet_.working.devData = reinterpret_cast<BYTE*>(&dd_);
        // An empty dialog that carries the sheet context, as the manager does.
        const std::vector<BYTE> bytes = Template({});
        const auto file = std::filesystem::path(HostFile("c/drv")) /
                          ("vastres.vrb.5." + std::to_string(kTemplate) + ".bin");
        // Removing the name first makes the stream below create a new file, where it would
        // otherwise truncate an existing one or write through a link.
        std::filesystem::remove(file);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before CreateDialogParamW asks for the template.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        window_ = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                     KeepContext, reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(window_, nullptr);
        std::filesystem::create_directories(HostFile("c/fav"));
        // Slot 1 holds the defaults: the reference of every export.
        const DWORD preset = FAV_FLAG_PRESET;
        ASSERT_EQ(fav_WriteSlot(printer_, set_, 1, Bytes(dm_).data(), u"Standard", u"", &preset),
                  1);
        // GPTR zeroes the block, so the fields not set here start as zero. The entry goes into the
        // list in memory, and this is what makes slot 1 count as taken.
        auto* entry = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
        lstrcpyW(entry->name, u"Standard");
        entry->slot = 1;
        ASSERT_TRUE(ui_ListPush(ui_.favorites->list, 1, 0, entry));
    }
    // Runs even when an ASSERT in SetUp stopped it early, hence the test for a window. The window
    // goes before the favourites state, and the base class comes last, in reverse of SetUp.
    void TearDown() override {
        if (window_) {
            DestroyWindow(window_);
        }
        fav_FreeState(&ui_.favorites);
        SettingsTest::TearDown();
    }
    // Copies DRVDEVMODEEX_SIZE bytes. Where a caller passes Bytes(...).data() directly, the vector
    // lives until the end of that full expression, so the pointer is good for the one call but
    // must not be kept.
    static std::vector<BYTE> Bytes(const DRVDEVMODEEX& dm) {
        const BYTE* b = reinterpret_cast<const BYTE*>(&dm);
        return {b, b + DRVDEVMODEEX_SIZE};
    }
    // Whether the slots can be read back (the reader comes with the selector).
    bool SlotsReadable() {
        std::vector<BYTE> out(DRVDEVMODEEX_SIZE);
        SetLastError(0);
        return fav_ReadSlot(printer_, set_, 1, Bytes(dm_).data(), reinterpret_cast<BYTE*>(&dd_),
                            out.data(), nullptr, nullptr, nullptr, 26) == 1;
    }
    // Prepares the favourites state as the export expects it, with the favourite's settings in
    // referenceDevmode and its name and comment beside them, then runs the export through the
    // window. The slot need not have been stored: most tests pass 3 with just slot 1 written.
    int Export(const DRVDEVMODEEX& favourite, LPCWSTR path, const std::u16string& name = u"Mine",
               const std::u16string& comment = u"A comment", WORD slot = 3) {
        FAVSTATE* f = ui_.favorites;
        // Frees the copy of an earlier Export, since some tests export more than once. The new
        // block must come from GlobalAlloc because this line will free it next time.
        GlobalFree(f->referenceDevmode);
        f->referenceDevmode = static_cast<BYTE*>(GlobalAlloc(GPTR, DRVDEVMODEEX_SIZE));
        std::memcpy(f->referenceDevmode, &favourite, DRVDEVMODEEX_SIZE);
        // The count of lstrcpynW includes the terminator, so at most FAV_NAME_CHARS - 1 characters
        // arrive and a longer name is cut without an error.
        lstrcpynW(f->name, name.c_str(), FAV_NAME_CHARS);
        lstrcpynW(f->comment, comment.c_str(), FAV_COMMENT_CHARS);
        return fav_ExportFile(window_, set_, slot, path);
    }
    // Everything the import fills in, zeroed beforehand, with the devmode buffer already at its
    // full size because the import receives just a pointer to it.
    struct Imported {
        int result = 0;
        std::vector<BYTE> devmode = std::vector<BYTE>(DRVDEVMODEEX_SIZE);
        WCHAR name[FAV_NAME_CHARS] = {};
        WCHAR comment[FAV_COMMENT_CHARS] = {};
        WORD slot = 0;
    };
    Imported Import(LPCWSTR path) {
        Imported i;
        i.result = fav_ImportFile(window_, path, i.devmode.data(), i.name, i.comment, &i.slot);
        return i;
    }
    // The stored devmode of a slot.
    std::vector<BYTE> Stored(WORD slot) {
        // Slot 3 gives "Favorite\UserSel03". The raw DEVMODE value is read here, without going
        // through fav_ReadSlot, so the tests see exactly what the import wrote.
        WCHAR key[40];
        wsprintfW(key, u"Favorite\\UserSel%02d", int(slot));
        void* data = nullptr;
        DWORD size = 0, type = 0;
        std::vector<BYTE> out;
        // A missing value leaves the vector empty, which is why tests check the size or emptiness
        // before they read settings from it.
        if (usr_ReadValue(printer_, set_, &data, &size, &type, key, u"DEVMODE") == USR_READ_OK &&
            data) {
            out.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        }
        GlobalFree(data);
        return out;
    }
    // Reads without device data, so it suits settings held in the devmode itself. A failed read is
    // recorded with the setting's number and yields 0, and the test goes on.
    static DWORD Number(std::vector<BYTE>& devmode, WORD id) {
        DWORD v = 0;
        EXPECT_TRUE(item_GetNumber(id, devmode.data(), nullptr, &v)) << id;
        return v;
    }
    // Returns a copy, so the text stays valid after the devmode buffer is gone. The number must
    // belong to a text setting, which is type 6 here.
    static std::u16string Text(std::vector<BYTE>& devmode, WORD id) {
        return reinterpret_cast<LPCWSTR>(item_GetTyped(devmode.data(), nullptr, id, 6));
    }
    void SetText(DRVDEVMODEEX& dm, WORD id, const std::u16string& text) {
        LPCWSTR p = text.c_str();
        // The size is in bytes and includes the terminator: "Hello" gives 5 * 2 + 2 = 12. The
        // value is passed as the address of the pointer, not as the text itself.
        ASSERT_EQ(item_SetValue(id, &dm, &dd_, 6, DWORD(text.size() * 2 + 2), &p), ITEM_OK);
    }
    // Replaces the whole file and writes the bytes untranslated, so line ends and encoding are
    // exactly what the test spelled out.
    void WriteFile(const std::string& rel, const std::string& bytes) {
        std::ofstream(HostFile(rel), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with expected
    // contents also fails when the file has vanished.
    std::string ReadBytes(const std::string& rel) {
        std::ifstream in(HostFile(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::u16string> Sections(LPCWSTR path) {
        std::vector<WCHAR> buf(1 << 16);
        GetPrivateProfileSectionNamesW(buf.data(), DWORD(buf.size()), path);
        std::vector<std::u16string> out;
        // The names come back one after another, each with its own terminator, and an empty name
        // ends the list. The step uses the name just added: "Header" moves on by 6 + 1 characters.
        for (const WCHAR* p = buf.data(); *p; p += out.back().size() + 1) {
            out.emplace_back(p);
        }
        return out;
    }
    std::u16string Value(LPCWSTR path, LPCWSTR section, LPCWSTR key) {
        WCHAR buf[512] = {};
        GetPrivateProfileStringW(section, key, u"<none>", buf, 512, path);
        return buf;
    }
    std::u16string Model() {
        auto dm = Bytes(dm_);
        return Text(dm, 259);
    }

    UISTATE ui_{};
    SHEETCTX sheet_{};
    HWND window_ = nullptr;
};

// A macro and not a function, because ASSERT_TRUE returns from the function it is expanded in. In
// a helper it would end just the helper, and the test would run on without readable slots.
#define NEEDS_SLOTS() ASSERT_TRUE(SlotsReadable())

TEST_F(FavFile, AFavouriteEqualToSlotOneCarriesOnlyItsHeaderAndComment) {
    NEEDS_SLOTS();
    constexpr const WCHAR* kPath = u"C:\\fav\\same.fav";
    ASSERT_EQ(Export(dm_, kPath, u"Same"), 1);
    // No setting differs from slot 1, so no numbered section may appear.
    EXPECT_EQ(Sections(kPath), (std::vector<std::u16string>{u"Header", u"Sel Comment"}));
    EXPECT_EQ(Value(kPath, u"Header", u"Model Name"), Model());
    EXPECT_EQ(Value(kPath, u"Header", u"DDMVersion"), u"21048");
    EXPECT_EQ(Value(kPath, u"Header", u"DRVVersion"), u"4096");
    EXPECT_EQ(Value(kPath, u"Header", u"FavoriteFileVersion"), u"100");
    EXPECT_EQ(Value(kPath, u"Header", u"Sel Name"), u"Same");
    // UTF-16LE with its mark, CR LF line ends, nothing left beside it.
    const std::string bytes = ReadBytes("c/fav/same.fav");
    ASSERT_GE(bytes.size(), 16u);
    // The text holds zero bytes, so its length of 22 has to be given. The first 16 bytes cover the
    // mark and "[Header"; the next check finds the closing bracket with its CR LF.
    EXPECT_EQ(bytes.substr(0, 16), std::string("\xFF\xFE[\0H\0e\0a\0d\0e\0r\0]\0\r\0\n\0", 22)
                                       .substr(0, 16));
    EXPECT_NE(bytes.find(std::string("]\0\r\0\n\0", 6)), std::string::npos);
    // Counts the directory's entries: one means that no temporary file stayed next to the export.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostFile("c/fav")), {}), 1);
}

TEST_F(FavFile, ConfigparserReadsTheTableAndImportRestoresIt) {
    NEEDS_SLOTS();
    DRVDEVMODEEX fav = dm_;
    // Picks whichever of 1 and 2 is not the current orientation, so that the setting is sure to
    // differ from slot 1 and be exported.
    const DWORD orientation = Get(7) == 1 ? 2 : 1;
    Set(7, 2, orientation);
    // Minus five as a 16-bit word is 65531. The file is expected to show it as "-5", and the
    // import to bring the same word back.
    Set(268, 2, DWORD(-5) & 0xFFFF);
    Set(330, 8, 1);
    fav = dm_;
    // Set works on dm_, so the changed settings are first copied to fav, and dm_ then goes back to
    // slot 1's bytes. The changes now exist in the favourite alone, and the import cannot pass by
    // finding them in the working settings.
    dm_ = *reinterpret_cast<const DRVDEVMODEEX*>(Stored(1).data());
    SetText(fav, 338, u"Hello");
    constexpr const WCHAR* kPath = u"C:\\fav\\three.fav";
    ASSERT_EQ(Export(fav, kPath, u"Three", u"one\r\ntwo\r\nthree"), 1);

    // By default configparser expands '%' and lowercases keys; both are switched off so that the
    // output shows the file's own text. The utf-16 codec takes the byte order from the mark.
    const std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c.read(sys.argv[1],encoding='utf-16')\n"
        "for s in c.sections():\n"
        "  for k,v in c[s].items(): print(s+'|'+k+'|'+v)\n";
    WriteFile("c/fav/read.py", script);
    const auto r = RunTool("/usr/bin/python3", "'" + HostFile("c/fav/read.py") + "' '" +
                                                   HostFile("c/fav/three.fav") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> seen;
    std::vector<std::string> order;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // A line looks like "Header|Sel Name|Three": the last bar splits off the value, the first
        // one ends the section name. This works as long as no value contains a bar.
        const size_t bar = line.rfind('|');
        seen[line.substr(0, bar)] = line.substr(bar + 1);
        const std::string section = line.substr(0, line.find('|'));
        // A section prints one line per key, so its name is noted just when it changes. That
        // leaves the order of the sections in the file.
        if (order.empty() || order.back() != section) {
            order.push_back(section);
        }
    }
    EXPECT_EQ(seen["Header|Model Name"], Narrow(Model()));
    EXPECT_EQ(seen["Header|Sel Name"], "Three");
    EXPECT_EQ(seen["Sel Comment|Size"], "16"); // 15 ANSI bytes and 1
    EXPECT_EQ(seen["Sel Comment|String1"], "one");
    EXPECT_EQ(seen["Sel Comment|String2"], "two");
    EXPECT_EQ(seen["Sel Comment|String3"], "three");
    EXPECT_EQ(seen["Sel Comment|Num"], "3");
    EXPECT_EQ(seen["268|Data"], "-5"); // type 2: signed
    EXPECT_EQ(seen["330|Data"], "1");
    EXPECT_EQ(seen["7|Data"], std::to_string(orientation));
    EXPECT_EQ(seen["338|Size"], "6");
    EXPECT_EQ(seen["338|String1"], "Hello");
    EXPECT_EQ(seen["338|Num"], "1");
    // Header, comment, then the settings in the table's order (1-25 last).
    EXPECT_EQ(order, (std::vector<std::string>{"Header", "Sel Comment", "268", "330", "338", "7"}));

    // The working settings are back at the defaults, so the values checked below can come from
    // nowhere but the file.
    const Imported got = Import(kPath);
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(std::u16string(got.name), u"Three");
    EXPECT_EQ(std::u16string(got.comment), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(got.slot, 1 + 1); // slot 1 is listed, so 2 is the first free one
    auto stored = Stored(got.slot);
    ASSERT_EQ(stored.size(), size_t(DRVDEVMODEEX_SIZE));
    EXPECT_EQ(Number(stored, 7), orientation);
    EXPECT_EQ(int16_t(Number(stored, 268)), -5);
    EXPECT_EQ(Number(stored, 330), 1u);
    EXPECT_EQ(Text(stored, 338), u"Hello");
    // The bytes handed back to the caller and the bytes in the registry must be the same, not
    // merely agree in the settings checked above.
    EXPECT_EQ(stored, got.devmode);
}

// A hand-written file (ANSI, LF line ends, any case) and what refuses one.
std::string HandFile(const std::string& model, const std::string& header,
                     const std::string& rest) {
    // The header argument holds the remaining header lines without a final line end, which is
    // added here. Size=3 counts "hi" and its terminator. The odd case of the section names is
    // deliberate, as they must be matched regardless of case.
    return "[header]\nModel Name=" + model + "\n" + header + "\n[SEL COMMENT]\nSize=3\n" +
           "String1=hi\nNum=1\n" + rest;
}

TEST_F(FavFile, AHandWrittenFileImportsIntoWhatItDescribes) {
    NEEDS_SLOTS();
    const std::string model = Narrow(Model());
    const std::string versions = "DRVVersion=4096\nDDMVersion=21048\nSel Name=Hand";
    // The two text lines join to "ab", CR LF, "c", which is five characters although Size says 4,
    // so the expected result relies on the lines and not on Size. The empty margin section must do
    // no harm.
    WriteFile("c/fav/hand.fav", HandFile(model, versions,
                                         "[268]\nData=-7\n[269]\nData=-70\n[330]\nData=1\n"
                                         "[338]\nSize=4\nString1=ab\nString2=c\nNum=2\n"
                                         "[Paper Margin]\n"));
    const Imported got = Import(u"C:\\fav\\hand.fav");
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(std::u16string(got.name), u"Hand");
    EXPECT_EQ(std::u16string(got.comment), u"hi");
    auto stored = Stored(got.slot);
    ASSERT_FALSE(stored.empty());
    // A number inside its setting's range is taken, one outside is not.
    EXPECT_EQ(int16_t(Number(stored, 268)), -7);
    // The file asks for -70, which is refused for this setting alone; it stays at 0 while the rest
    // of the file is imported.
    EXPECT_EQ(int16_t(Number(stored, 269)), 0);
    EXPECT_EQ(Number(stored, 330), 1u);
    EXPECT_EQ(Text(stored, 338), u"ab\r\nc");
    auto working = Bytes(dm_);
    EXPECT_EQ(Text(stored, 1), Text(working, 1)); // the device name is this printer's

    // Each case differs from an importable file in one respect, so a failure points at a single
    // check. All of them go through the same file name, whose contents are replaced each time.
    struct Case {
        const char* what;
        std::string file;
    } refused[] = {
        {"another model", HandFile("Other Model", versions, "")},
        {"no comment", "[Header]\nModel Name=" + model + "\n" + versions + "\n"},
        {"no name", HandFile(model, "DRVVersion=4096\nDDMVersion=21048\nSel Name=", "")},
        {"version not a number", HandFile(model, "DRVVersion=4.0\nDDMVersion=21048\nSel Name=x", "")},
        {"setting not a number", HandFile(model, versions, "[abc]\nData=1\n")},
        {"value not a number", HandFile(model, versions, "[268]\nData=x\n")},
        {"unknown file id", HandFile(model, versions, "[30000]\nData=1\n")},
    };
    for (const auto& c : refused) {
        WriteFile("c/fav/bad.fav", c.file);
        EXPECT_EQ(Import(u"C:\\fav\\bad.fav").result, 0) << c.what;
    }
}

TEST_F(FavFile, ImportKeepsTheCurrentLayoutVersions) {
    NEEDS_SLOTS();
    // A file of an older layout: its setting numbers are translated by its
    // version, but the stored devmode is of the current layout and says so.
    WriteFile("c/fav/old.fav", HandFile(Narrow(Model()),
                                        "DRVVersion=1\nDDMVersion=20482\nSel Name=Old",
                                        "[330]\nData=1\n"));
    const Imported got = Import(u"C:\\fav\\old.fav");
    ASSERT_EQ(got.result, 1);
    auto stored = Stored(got.slot);
    ASSERT_FALSE(stored.empty());
    // The file said 20482 and 1. Expected are the numbers an export writes as DDMVersion and
    // DRVVersion, here 21048 and 4096.
    EXPECT_EQ(Number(stored, 257), 21048u);
    EXPECT_EQ(Number(stored, 258), 4096u);
    EXPECT_EQ(Number(stored, 330), 1u);
}

TEST_F(FavFile, ASettingWithoutAFileIdIsLeftOut) {
    NEEDS_SLOTS();
    DRVDEVMODEEX fav = dm_;
    // Setting 1295 is changed so that it does differ from slot 1; its absence below then comes
    // from the missing file id and not from equality. Setting 330 shows that the others are still
    // exported.
    Set(1295, 8, Get(1295) ^ 1);
    Set(330, 8, 77);
    // Set changes dm_, and fav was copied before that. The swap gives the favourite the changes
    // and the working settings their defaults.
    std::swap(fav, dm_);
    ASSERT_EQ(Export(fav, u"C:\\fav\\skip.fav"), 1);
    EXPECT_EQ(Sections(u"C:\\fav\\skip.fav"),
              (std::vector<std::u16string>{u"Header", u"Sel Comment", u"330"}));
}

// The box password (a byte of the devmode, a text of the extension) never
// leaves in a file made to be passed on, nor comes in from one.
TEST_F(FavFile, TheBoxPasswordNeverTravels) {
    NEEDS_SLOTS();
    DRVDEVMODEEX fav = dm_;
    // The exclusive or guarantees a value other than slot 1's, so this byte would be exported if
    // nothing held it back.
    Set(436, 8, Get(436) ^ 0x5A);
    Set(330, 8, 77);
    std::swap(fav, dm_);
    SetText(fav, 1858, u"s3cret");
    ASSERT_EQ(Export(fav, u"C:\\fav\\box.fav"), 1);
    EXPECT_EQ(Sections(u"C:\\fav\\box.fav"),
              (std::vector<std::u16string>{u"Header", u"Sel Comment", u"330"}));
    // Searches for "s3c" in UTF-16LE. The literal is split after the first zero because "\03"
    // would be read as a single octal escape.
    EXPECT_EQ(ReadBytes("c/fav/box.fav").find(std::string("s\0""3\0c\0", 6)), std::string::npos);

    // Overwrites the export with a file that does offer values for the password. The import must
    // succeed and keep the working settings' own values, while taking 330 as usual.
    WriteFile("c/fav/box.fav", HandFile(Narrow(Model()),
                                        "DRVVersion=4096\nDDMVersion=21048\nSel Name=Box",
                                        "[436]\nData=90\n[552]\nSize=5\nString1=abcd\nNum=1\n"
                                        "[330]\nData=1\n"));
    const Imported got = Import(u"C:\\fav\\box.fav");
    ASSERT_EQ(got.result, 1);
    auto stored = Stored(got.slot);
    auto working = Bytes(dm_);
    EXPECT_EQ(Number(stored, 436), Number(working, 436));
    EXPECT_EQ(Text(stored, 1858), Text(working, 1858));
    EXPECT_EQ(Number(stored, 330), 1u);
}

TEST_F(FavFile, LongTextsAreCutToTheirRoom) {
    NEEDS_SLOTS();
    const std::string longLine(400, 'x');
    // Both sizes and the line count claim far more than the file holds, so the result must follow
    // the text present and the room of each target: 32 characters for the name, 255 for the
    // comment.
    WriteFile("c/fav/long.fav",
              "[Header]\nModel Name=" + Narrow(Model()) +
                  "\nDRVVersion=4096\nDDMVersion=21048\nSel Name=" + std::string(40, 'n') +
                  "\n[Sel Comment]\nSize=2000000000\nString1=" + longLine +
                  "\nNum=2000000000\n[338]\nSize=100000\nString1=" + longLine + "\nNum=1\n");
    const Imported got = Import(u"C:\\fav\\long.fav");
    ASSERT_EQ(got.result, 1);
    EXPECT_EQ(std::u16string(got.name), std::u16string(32, u'n'));
    EXPECT_EQ(std::u16string(got.comment), std::u16string(255, u'x'));
    auto stored = Stored(got.slot);
    // The 80 bytes are 40 UTF-16 units, one of which is the terminator.
    EXPECT_EQ(Text(stored, 338), std::u16string(39, u'x')); // 80 bytes: 39 characters
}

TEST_F(FavFile, AFailedExportLeavesTheTargetAsItWas) {
    NEEDS_SLOTS();
    DRVDEVMODEEX fav = dm_;
    // Seven changed settings make the export long enough to pass the limit set below. They also
    // give the section count checked at the end.
    for (WORD id = 330; id <= 336; ++id) {
        Set(id, 8, Get(id) ^ 1);
    }
    std::swap(fav, dm_);
    WriteFile("c/fav/keep.fav", "old");
    // Files may not grow beyond 300 bytes while the export runs: it fails
    // part of the way through.
    struct rlimit before = {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the export can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // The soft limit alone is lowered; the hard one stays, so that the process may raise the limit
    // again afterwards.
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Export(fav, u"C:\\fav\\keep.fav");
    // Restored before any check, because the limit holds for every file this process writes. The
    // signal handler follows once the limit can no longer be hit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes("c/fav/keep.fav"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostFile("c/fav")), {}), 1);
    // Without the limit it succeeds.
    ASSERT_EQ(Export(fav, u"C:\\fav\\keep.fav"), 1);
    // Header, Sel Comment and one section for each of the settings 330 to 336 make nine.
    EXPECT_EQ(Sections(u"C:\\fav\\keep.fav").size(), 9u);
}

// The export and the import with each fault of every kind in turn
// (allocations, file opens and writes, registry reads and writes among
// them): nothing is left open or allocated, the target file holds its old
// bytes or (on success) the whole export with nothing left beside it, and
// an import that reports success stored what it read; one that fails left
// the favourites the index lists as they were.
TEST_F(FavFile, EveryFailureOfTheExportOrImportLeavesNothing) {
    using vast::testing::Fault;
    NEEDS_SLOTS();
    DRVDEVMODEEX fav = dm_;
    for (WORD id = 330; id <= 336; ++id) {
        Set(id, 8, Get(id) ^ 1);
    }
    std::swap(fav, dm_);
    constexpr const WCHAR* kPath = u"C:\\fav\\keep.fav";
    // This export runs without faults. It supplies the bytes a successful run must reproduce and
    // leaves the favourite in ui_.favorites, where the runs below find it.
    ASSERT_EQ(Export(fav, kPath), 1);
    const std::string exported = ReadBytes("c/fav/keep.fav");
    vast::testing::FailureWalk walk;
    WriteFile("c/fav/keep.fav", "old");
    // Calls fav_ExportFile directly, not the Export helper, so that the helper's own allocation is
    // not among the calls made to fail. The check after each run writes "old" back, giving every
    // run the same starting file.
    const vast::testing::WalkFailures exports = walk.RunEvery(
        [&] { return fav_ExportFile(window_, set_, 3, kPath) == 1; },
        [&](bool ok, unsigned) {
            EXPECT_EQ(ReadBytes("c/fav/keep.fav"), ok ? exported : "old");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(HostFile("c/fav")), {}), 1);
            WriteFile("c/fav/keep.fav", "old");
        });
    // Without this, the walk would also pass if no file fault had ever been hit.
    for (const Fault kind : {Fault::kFileOpen, Fault::kFileWrite}) {
        EXPECT_GT(exports[kind], 0u) << vast::testing::FaultName(kind);
    }
    // The last check left "old" in the file, so a real export is needed again as the import's
    // source.
    ASSERT_EQ(Export(fav, kPath), 1);
    // An import that fails leaves the favourites the index lists as they
    // were (what it began in a slot the index does not list is not one);
    // each run starts from them.
    WCHAR key[USR_KEY_CHARS] = {};
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, key, nullptr, TRUE));
    const std::u16string favourites = std::u16string(key) + u"\\Favorite";
    const auto stored = vast::testing::RegistryTree(favourites);
    // Drops the slots the index did not list before the walk, so that half-written data in a free
    // slot does not count as a difference. The index value itself stays in the tree and is
    // compared.
    const auto listed = [&](std::map<std::u16string, std::vector<BYTE>> tree) {
        const std::vector<BYTE> index =
            stored.count(u"|UserIndex") ? stored.at(u"|UserIndex") : std::vector<BYTE>(4);
        std::set<std::u16string> slots;
        for (size_t i = 4; i + 1 < index.size(); i += 2) {
            WCHAR name[16];
            wsprintfW(name, u"\\UserSel%02d|", int(index[i] | index[i + 1] << 8));
            slots.insert(name);
        }
        std::erase_if(tree, [&](const auto& entry) {
            // Entries read as key path, bar, value name. Including the bar in the comparison makes
            // the whole key name match and not just its beginning.
            const size_t bar = entry.first.find(u'|');
            return entry.first.starts_with(u"\\UserSel") &&
                   !slots.count(entry.first.substr(0, bar + 1));
        });
        return tree;
    };
    // Lives outside both functions because the first one fills it and the check compares it with
    // the registry.
    Imported got;
    const vast::testing::WalkFailures imports = walk.RunEvery(
        [&] {
            got = Import(kPath);
            return got.result == 1;
        },
        [&](bool ok, unsigned) {
            if (ok) {
                EXPECT_EQ(Stored(got.slot), got.devmode);
                EXPECT_EQ(std::u16string(got.name), u"Mine");
            } else {
                EXPECT_EQ(vast::testing::TreeDifference(
                              listed(vast::testing::RegistryTree(favourites)), listed(stored)),
                          "");
            }
            // Put back after successes too, so that what one run stored is not there for the next.
            ASSERT_TRUE(vast::testing::PutRegistryTree(favourites, stored));
        });
    EXPECT_GT(imports[Fault::kRegistryWrite], 0u);
}

TEST_F(FavFile, MarginsTravelWhenEnabled) {
    NEEDS_SLOTS();
    HKEY key = nullptr;
    ASSERT_EQ(fav_OpenMarginKey(printer_, set_, 3, &key), 1);
    WCHAR name[257] = {};
    LONG m[4] = {};
    // Clears any older error, so that the check after the call sees the outcome of fav_EnumMargin
    // alone.
    SetLastError(0);
    fav_EnumMargin(key, 0, name, 1, m);
    const bool readable = GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
    RegCloseKey(key);
    ASSERT_TRUE(readable);
    // Paper 9 of slot 3 with its own margins; margins on.
    const LONG stored[4] = {50, 60, 70, 80}; // left, top, right, bottom
    // Slot 3 is the default slot of Export, which is how these margins come to be in the file.
    ASSERT_EQ(fav_WriteMargin(printer_, set_, 3, 1, u"9", stored), 1);
    ASSERT_EQ(fav_WriteMarginCount(printer_, set_, 3, 1), 1);
    DRVDEVMODEEX fav = dm_;
    Set(387, 8, 1);
    Set(7, 2, 1);
    std::swap(fav, dm_);
    constexpr const WCHAR* kPath = u"C:\\fav\\margins.fav";
    ASSERT_EQ(Export(fav, kPath), 1);
    const auto sections = Sections(kPath);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.back(), u"Paper Margin");
    // The order changes on the way out: the array is left, top, right, bottom, but the file names
    // left, right, top, bottom. Hence 50, 70, 60, 80.
    EXPECT_EQ(Value(kPath, u"Paper Margin", u"9"), u"L50,R70,T60,B80");
    // And back: the imported slot gets the same margins and their count.
    const Imported got = Import(kPath);
    ASSERT_EQ(got.result, 1);
    DWORD count = 0;
    EXPECT_EQ(fav_ReadMarginCount(printer_, set_, got.slot, &count), 1);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(fav_OpenMarginKey(printer_, set_, got.slot, &key), 1);
    EXPECT_TRUE(fav_QueryMargin(key, u"9", 1, m));
    RegCloseKey(key);
    // Compares in the array's order again, so a mix-up of top and right in either direction would
    // show.
    EXPECT_EQ(std::vector<LONG>(m, m + 4), std::vector<LONG>(stored, stored + 4));
}

// Hand-made files that reach past what a favourite is: the devmode's own
// layout fields, values the model does not have, and lists of sections far
// beyond any export. Each imports the file's other settings, or is refused;
// none stores a favourite that reads back as the model's defaults.
TEST_F(FavFile, AHostileFileImportsItsOtherSettingsOrIsRefused) {
    NEEDS_SLOTS();
    const std::string head = "[Header]\nModel Name=" + Narrow(Model()) +
                             "\nDRVVersion=4096\nDDMVersion=21048\nSel Name=Hostile\n"
                             "[Sel Comment]\nSize=3\nString1=hi\nNum=1\n";
    // The sections are numbered 20000 to 29999, all distinct, so the list cannot shrink by merging
    // equal names.
    std::string manySections;
    for (int i = 0; i < 10000; ++i) {
        manySections += "[" + std::to_string(20000 + i) + "]\nData=1\n";
    }
    const std::string longName = "[" + std::string(70000, 'q') + "]\nData=1\n";
    // Twenty names of 60,000 characters each, which together make the 1.2 million of the last
    // case.
    std::string hugeList;
    for (char c = 'a'; c < 'a' + 20; ++c) {
        hugeList += "[" + std::string(60000, c) + "]\nData=1\n";
    }
    // An item of 0 means that no single setting is checked. The refused value is in the form
    // Number returns: -5536 as a 16-bit word is 65536 - 5536 = 60000.
    struct Case {
        const char* what;
        std::string rest;
        bool imported;
        WORD item; // a setting the file tried to set, with its value
        DWORD refused;
    } cases[] = {
        {"driver extra", "[5]\nData=5356\n", true, 5, 5356},
        {"devmode size", "[4]\nData=1576\n", true, 4, 1576},
        {"layout version", "[257]\nData=20482\n", true, 257, 20482},
        {"orientation 99", "[7]\nData=99\n", true, 7, 99},
        {"no copies", "[12]\nData=0\n", true, 12, 0},
        {"negative copies", "[12]\nData=-5536\n", true, 12, DWORD(WORD(-5536))},
        {"a name list of 70,000 characters", longName, true, 0, 0},
        {"10,000 sections", manySections, false, 0, 0},
        {"a name list of 1.2 million characters", hugeList, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting the file may give, after the hostile part.
        WriteFile("c/fav/hostile.fav", head + c.rest + "[330]\nData=1\n");
        // (How soon the 10,000 sections are refused is bench_ui_favfile's.)
        const Imported got = Import(u"C:\\fav\\hostile.fav");
        ASSERT_EQ(got.result, c.imported ? 1 : 0);
        if (!c.imported) {
            continue;
        }
        // What the user gets when the favourite is chosen.
        std::vector<BYTE> back(DRVDEVMODEEX_SIZE);
        // Reads through fav_ReadSlot and not with Stored, so that whatever happens between the
        // stored bytes and the user's settings is part of the test.
        ASSERT_EQ(fav_ReadSlot(printer_, set_, got.slot, Bytes(dm_).data(),
                               reinterpret_cast<BYTE*>(&dd_), back.data(), nullptr, nullptr,
                               nullptr, 26),
                  1);
        EXPECT_EQ(Number(back, 330), 1u);
        auto defaults = Bytes(dm_);
        // Checked for every imported case, not just for the one that touched the setting, so a
        // favourite damaged elsewhere is noticed too.
        EXPECT_EQ(Number(back, 12), Number(defaults, 12));
        EXPECT_EQ(Number(back, 7), Number(defaults, 7));
        EXPECT_EQ(Number(back, 4), 220u);
        EXPECT_EQ(Number(back, 5), 1356u);
        EXPECT_EQ(Number(back, 257), Number(defaults, 257));
        // Together with 330 being 1, this shows that the favourite was really read and that just
        // the refused value is absent.
        if (c.item != 0) {
            EXPECT_NE(Number(back, c.item), c.refused);
        }
    }
}

} // namespace
