// The resource generator: the resource file built from outside/vastres
// reads back equal to its sources through the platform's own readers
// (LoadStringW, FindResourceW and the dialog-template reader) and through
// Pillow for the pictures; the test variant tags every text with its id and
// format directives and keeps the values; the right-to-left variant's
// string 17 is 1025. Bad source lines are refused with their file and line.
#include <gtest/gtest.h>

#include <set>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "resgen.h"
#include "sandbox.h"
#include "vast/bytes.h"
#include "vast/host.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
namespace fs = std::filesystem;

std::string SourceFolder() {
    return vast::testing::SourceDir() + "/outside/vastres";
}

// The dialog templates the build writes from the interface library's page
// and dialog data, one of the resource file's sources.
std::string PageDialogs() {
    return vast::testing::BinaryDir() + "/outside/vastres/pages.dialogs";
}

// Reads every source into one module, which the tests use as the expected contents. The templates
// in the build folder are read separately because the directory loop sees only the source folder.
// Read errors are recorded with EXPECT, so the caller still gets whatever was read up to then.
resgen::Module Sources() {
    resgen::Module m;
    for (const auto& entry : fs::directory_iterator(SourceFolder())) {
        const std::string ext = entry.path().extension();
        if (ext == ".strings" || ext == ".values" || ext == ".pictures" || ext == ".dialogs") {
            // ReadSource returns an empty string on success and the error text otherwise, so a
            // failure prints its own reason.
            EXPECT_EQ(resgen::ReadSource(entry.path(), m), "");
        }
    }
    EXPECT_EQ(resgen::ReadSource(PageDialogs(), m), "");
    return m;
}

class Generated : public SandboxTest {
  protected:
    // Maps the file as data only, so none of its code runs and only its resources can be used. A
    // failed load is reported here but still returned as null, which is why callers assert the
    // handle again. The caller releases it with FreeLibrary.
    HMODULE Load(const std::string& folder) {
        std::u16string path = vast::Utf8ToUtf16(folder + "/vastres.vrb");
        HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_NE(m, nullptr) << folder;
        return m;
    }
    // Looks the resource up by type and numeric id under language 0 and copies its bytes out, so
    // the result stays usable after FreeLibrary. An absent resource gives an empty vector; callers
    // that compare two results must first check that one isn't empty.
    std::vector<BYTE> Resource(HMODULE m, LPCWSTR type, WORD id) {
        HRSRC r = FindResourceExW(m, type, MAKEINTRESOURCEW(id), 0);
        if (!r) {
            return {};
        }
        // The locked pointer refers to memory of the loaded module and needs no release of its
        // own.
        auto* p = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
        return std::vector<BYTE>(p, p + SizeofResource(m, r));
    }
    // Pillow's reading of picture files, in one run: for each its width,
    // height and RRGGBBAA pixels.
    struct Decoded {
        // The zeros and the empty text remain when the tool prints too little, and they then fail
        // the comparison with the source picture.
        int w = 0, h = 0;
        std::string pixels;
    };
    // Writes each picture to a sandbox file, passes all the paths to one Python run and parses
    // width, height and pixels as three blank-separated words per picture. Results come back in
    // the order of the input, so entry i belongs to files[i].
    std::vector<Decoded> Decode(const std::vector<std::vector<BYTE>>& files) {
        std::string paths;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = HostFile("picture-" + std::to_string(i));
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the tool opens it.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(files[i].data()),
                       std::streamsize(files[i].size()));
            paths += " '" + path + "'";
        }
        auto r = RunTool("/usr/bin/python3",
                         "'" + vast::testing::SourceDir() + "/tools/tests/decode_picture.py'" + paths);
        EXPECT_EQ(r.status, 0) << r.err;
        // Sized from the input and not from the output, so a picture the tool left out still has
        // an entry and shows up as a mismatch.
        std::vector<Decoded> out(files.size());
        std::istringstream in(r.out);
        for (Decoded& d : out) {
            in >> d.w >> d.h >> d.pixels;
        }
        return out;
    }
    // Builds the same RRGGBBAA text from the source picture. Each pixel is an index into the
    // colour table, or negative for transparent. An index to colour 0x123456 gives "123456ff", and
    // a transparent pixel gives "00000000", whatever colour may lie beneath it.
    std::string Expected(const resgen::Picture& p) {
        std::string out;
        // Eight hex digits and the terminating zero.
        char hex[9];
        for (int index : p.pixels) {
            uint32_t rgb = index < 0 ? 0 : p.colors[size_t(index)];
            std::snprintf(hex, sizeof hex, "%06x%02x", rgb, index < 0 ? 0 : 255);
            out += index < 0 ? std::string("00000000") : std::string(hex);
        }
        return out;
    }
};

TEST_F(Generated, ReadsBackEqualToItsSources) {
    const resgen::Module sources = Sources();
    // Without dialogs the loop over them below would pass without checking anything.
    ASSERT_FALSE(sources.dialogs.empty());
    HMODULE m = Load(vast::testing::LibraryDir());
    ASSERT_NE(m, nullptr);
    for (const auto& [id, entry] : sources.strings) {
        const WCHAR* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the text inside the module and
        // returns its length. That text is not zero-terminated, so the comparison must use n.
        int n = LoadStringW(m, id, reinterpret_cast<LPWSTR>(&text), 0);
        ASSERT_GT(n, 0) << id;
        EXPECT_EQ(std::u16string(text, size_t(n)), entry.text) << id;
    }
    // The plain module names no language.
    WCHAR language[8];
    // A return of 0 means that the string does not exist; the right-to-left variant returns 4 for
    // the same id.
    EXPECT_EQ(LoadStringW(m, 17, language, 8), 0);

    for (const auto& [id, dialog] : sources.dialogs) {
        std::vector<BYTE> bytes = Resource(m, RT_DIALOG, id);
        vast::DialogTemplate back;
        ASSERT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), back),
                  vast::DialogTemplateError::kNone)
            << id;
        EXPECT_TRUE(back == dialog) << id;
    }

    int bitmaps = 0, icons = 0;
    std::vector<std::vector<BYTE>> files;
    for (const resgen::Picture& p : sources.pictures) {
        std::vector<BYTE> file;
        if (p.kind == resgen::Picture::Bitmap) {
            // A BMP file: its 14-byte header, then the packed DIB.
            std::vector<BYTE> dib = Resource(m, RT_BITMAP, p.id);
            ASSERT_FALSE(dib.empty()) << p.id;
            // Offset 32 of the 40-byte bitmap header is the number of colours used, at 4 bytes for
            // each table entry. With 16 colours the pixels start at 40 + 64 = 104 in the DIB, so
            // at 118 in the file. This relies on the count being written out, since 0 in an 8-bit
            // header would mean a full table of 256.
            const uint32_t bits = 40 + 4 * vast::load_le32(&dib[32]);
            file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // Offset 2 of the file header holds the size of the whole file and offset 10 the place
            // where the pixels start.
            vast::store_le32(&file[2], uint32_t(14 + dib.size()));
            vast::store_le32(&file[10], 14 + bits);
            file.insert(file.end(), dib.begin(), dib.end());
            ++bitmaps;
        } else {
            // An ICO file: the group's directory with the image's offset
            // in place of its id, then the image.
            std::vector<BYTE> group = Resource(m, RT_GROUP_ICON, p.id);
            // A 6-byte directory header and one 14-byte entry, so each icon group must hold
            // exactly one image. The entry keeps the image's size at offset 14 and its resource id
            // at offset 18.
            ASSERT_EQ(group.size(), 20u) << p.id;
            std::vector<BYTE> image = Resource(m, RT_ICON, vast::load_le16(&group[18]));
            ASSERT_EQ(image.size(), vast::load_le32(&group[14]));
            // The first 18 bytes are the same in both layouts. The file's entry then ends in a
            // 4-byte offset where the resource has a 2-byte id, so the directory grows from 20 to
            // 22 bytes and the image starts right after it, at 22.
            file.assign(group.begin(), group.begin() + 18);
            file.resize(22);
            vast::store_le32(&file[18], 22);
            file.insert(file.end(), image.begin(), image.end());
            ++icons;
        }
        files.push_back(std::move(file));
    }
    // One file was pushed for each source picture in order, so the same index serves both lists in
    // the loop below.
    const std::vector<Decoded> decoded = Decode(files);
    for (size_t i = 0; i < decoded.size(); ++i) {
        const resgen::Picture& p = sources.pictures[i];
        EXPECT_EQ(decoded[i].w, p.width) << p.id;
        EXPECT_EQ(decoded[i].h, p.height) << p.id;
        EXPECT_EQ(decoded[i].pixels, Expected(p)) << p.id;
    }
    // Both kinds must occur in the sources, or one of the two branches above would never have been
    // tried.
    EXPECT_GT(bitmaps, 0);
    EXPECT_GT(icons, 0);
    FreeLibrary(m);
}

TEST_F(Generated, TestAndRightToLeftVariants) {
    const resgen::Module sources = Sources();
    const std::string variants = vast::testing::BinaryDir() + "/share/vastres";
    HMODULE test = Load(variants + "/test");
    HMODULE rtl = Load(variants + "/rtl");
    ASSERT_TRUE(test && rtl);
    // LoadStringW cuts a text to fit and terminates it, so a source text of 512 or more characters
    // would fail the comparison here.
    WCHAR text[512];
    for (const auto& [id, entry] : sources.strings) {
        ASSERT_GT(LoadStringW(test, id, text, 512), 0);
        // Functional entries are values that must keep their meaning, so they stay untagged; the
        // other texts are replaced by their tag.
        EXPECT_EQ(std::u16string(text),
                  entry.functional ? entry.text : resgen::TagText(id, entry.text));
        ASSERT_GT(LoadStringW(rtl, id, text, 512), 0);
        EXPECT_EQ(std::u16string(text), entry.text);
    }
    // Texts the driver formats, by their tags.
    LoadStringW(test, 5, text, 512);
    EXPECT_EQ(std::u16string(text), u"[5 %c]");
    LoadStringW(test, 5174, text, 512);
    EXPECT_EQ(std::u16string(text), u"[5174 %s %d %d]");
    // A functional value: it stays "." where a tagged text would be in brackets.
    LoadStringW(test, 9241, text, 512);
    EXPECT_EQ(std::u16string(text), u".");
    EXPECT_EQ(LoadStringW(rtl, 17, text, 512), 4);
    EXPECT_EQ(std::u16string(text), u"1025");
    // The variants carry the same binary resources.
    EXPECT_FALSE(Resource(rtl, RT_DIALOG, 3550).empty());
    EXPECT_EQ(Resource(test, RT_DIALOG, 3550), Resource(rtl, RT_DIALOG, 3550));
    FreeLibrary(test);
    FreeLibrary(rtl);
}

// A tag is the id followed by the text's format specifications, unchanged and in their order, with
// the rest of the text dropped. "%%" is a literal percent sign and is skipped, so "%d%% done, %s"
// gives "[6 %d %s]". An unknown conversion such as "%!" is kept, while a lone "%" at the end adds
// nothing.
TEST(ResgenTags, NameTheIdAndEachSpecification) {
    const struct {
        std::u16string text, tag;
    } cases[] = {
        {u"Printing Error", u"[6]"},
        {u"%d%% done, %s", u"[6 %d %s]"},
        {u"%2s - %1s", u"[6 %2s %1s]"},
        {u"%S%s", u"[6 %S %s]"},
        {u"%-5ld|%08X|%.3s|%!", u"[6 %-5ld %08X %.3s %!]"},
        {u"100%% sure", u"[6]"},
        {u"100% sure", u"[6 % s]"}, // a blank is a flag of the driver's formatter
        {u"ends in %", u"[6]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resgen::TagText(6, c.text), c.tag) << vast::Utf16ToUtf8(c.text);
    }
}

TEST(ResgenSources, BadLinesAreRefusedWithTheirPlace) {
    const struct {
        // The extension selects the reader, and the name must come back at the start of the error.
        const char* name;
        const char* text;
        // Only the beginning of the expected message, so the rest of its wording may change
        // freely.
        const char* error;
    } cases[] = {
        {"a.strings", "1=x\n1=y\n", "a.strings:2: repeated id 1"},
        {"a.strings", "# c\n70000=x\n", "a.strings:2: expected <id>=<text>"},
        {"a.strings", "5=\n", "a.strings:1: an empty text"},
        {"a.strings", "5=a\\q\n", "a.strings:1: unknown escape \\q"},
        {"a.strings", "5=\xC3\n", "a.strings:1: the text is not UTF-8"},
        {"a.pictures", "bitmap 1 16\n", "a.pictures:1: expected: bitmap <id> 8|24"},
        {"a.pictures", "bitmap 1 8\nx #12345\n", "a.pictures:2: a colour is #RRGGBB"},
        {"a.pictures", "bitmap 1 8\nx #000000\n-\nxx\nx\n", "a.pictures:5: every row"},
        {"a.pictures", "bitmap 1 8\nx #000000\n-\nxy\n", "a.pictures:4: no colour for 'y'"},
        {"a.pictures", "bitmap 1 24\nx transparent\n", "a.pictures:2: only icons"},
        {"a.pictures", "icon 3\nx #000000\n-\nxx\n", "a.pictures:1: an icon is 32 x 32"},
        {"a.pictures", "bitmap 2 8\n", "a.pictures:1: the picture has no rows"},
        {"a.pictures", "generate bitmaps 9-3 8 8 24\n", "a.pictures:1: expected: generate"},
        {"a.pictures", "generate bitmaps 3 8 8 16\n", "a.pictures:1: expected: generate"},
        {"a.pictures", "generate icons 4-5 keyed\n", "a.pictures:1: expected: generate"},
        {"a.pictures", "generate ramp 4 8 8 300\n", "a.pictures:1: expected: generate"},
        {"a.pictures", "generate icons 4-5\ngenerate icons 5\n", "a.pictures:2: repeated id 5"},
        {"a.pictures", "bitmap 7 8\nx #000000\n-\nx\ngenerate bitmaps 6-8 4 4 8\n",
         "a.pictures:5: repeated id 7"},
        {"a.dialogs", "control 1 button 0 0 1 1\n", "a.dialogs:1: a control comes after"},
        {"a.dialogs", "dialog 5 0 0 10 10 style=0x40\n", "a.dialogs:1: DS_SETFONT"},
        {"a.dialogs", "dialog 5 0 0 10 70000\n", "a.dialogs:1: expected x, y, cx and cy"},
        {"a.dialogs", "dialog 5 0 0 1 1 title=\"open\n", "a.dialogs:1: a quoted text is not"},
        {"a.dialogs", "dialog 5 0 0 1 1 colour=3\n", "a.dialogs:1: unknown option colour=3"},
        {"a.dialogs", "dialog 5 0 0 1 1\ncontrol 1 knob 0 0 1 1\n", "a.dialogs:2: unknown name"},
        {"a.dialogs", "dialog 5 0 0 1 1\ncontrol 1 edit 0 0 1 1 data=ABC\n",
         "a.dialogs:2: data takes pairs"},
        {"a.dialogs", "dialog 5 0 0 1 1\ndialog 5 0 0 1 1\n", "a.dialogs:2: repeated dialog 5"},
    };
    for (const auto& c : cases) {
        // A fresh module for each case, because ids kept from an earlier one would be refused as
        // repeated.
        resgen::Module m;
        std::string name = c.name, e;
        if (name.ends_with(".strings")) {
            e = resgen::ReadStrings(name, c.text, false, m);
        } else if (name.ends_with(".pictures")) {
            e = resgen::ReadPictures(name, c.text, m);
        } else {
            e = resgen::ReadDialogs(name, c.text, m);
        }
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.text << " -> " << e;
    }
    // Too many colours for the depth: 17 in an icon.
    std::string icon = "icon 1\n";
    for (int i = 0; i < 17; ++i) {
        icon += std::string(1, char('a' + i)) + " #000000\n";
    }
    resgen::Module m;
    EXPECT_EQ(resgen::ReadPictures("i.pictures", icon, m).rfind("i.pictures:18: too many", 0), 0u);
}

// A control with an empty text has no text: it is written and read back
// as the template's empty name (random damage found that "text=\"\"" was
// read but could not be written).
TEST(ResgenSources, AnEmptyControlTextIsNoText) {
    resgen::Module m;
    ASSERT_EQ(resgen::ReadDialogs("e.dialogs",
                                  "dialog 5 0 0 9 9\ncontrol 1 button 0 0 9 9 text=\"\"\n", m),
              "");
    ASSERT_EQ(m.dialogs.size(), 1u);
    const std::vector<BYTE> bytes = resgen::DialogBytes(m.dialogs.begin()->second);
    vast::DialogTemplate back;
    ASSERT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), back),
              vast::DialogTemplateError::kNone);
    ASSERT_EQ(back.items.size(), 1u);
    EXPECT_EQ(back.items[0].title.kind, vast::DialogName::None);
}

TEST(ResgenSources, SurviveRandomDamage) {
    // The real sources with bytes changed, cut or dropped at seeded random
    // places: each read either succeeds or names a file and line.
    std::vector<std::pair<std::string, std::string>> files;
    // The dialog templates are the ones the build writes from the page data.
    for (const std::string& name : {PageDialogs(), SourceFolder() + "/pictures.pictures",
                                    SourceFolder() + "/values.values"}) {
        // The readers are given the bare file name, which is also what their errors are checked
        // against.
        files.emplace_back(name.substr(name.rfind('/') + 1), vast::testing::ReadHostFile(name));
        // The damage below takes a remainder by the text's size, so an empty file must stop the
        // test here.
        ASSERT_FALSE(files.back().second.empty()) << name;
    }
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 rng(49);
    // Mostly characters with a meaning in the source syntax, so that damage reaches deeper than
    // the first check of a line. The index below leaves out the terminating zero.
    const char alphabet[] = "0123456789x#=,.\\\" \n-\tu";
    for (int round = 0; round < 600; ++round) {
        // A copy, so damage does not build up from round to round. The 600 rounds give each of the
        // three files 200 tries.
        auto [name, text] = files[size_t(round) % files.size()];
        for (int hits = 1 + int(rng() % 3); hits > 0; --hits) {
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                text[at] = alphabet[rng() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.erase(at, 1 + rng() % 8);
                break;
            default:
                // Cuts off everything from this place on; at 0 nothing is left.
                text.resize(at);
            }
            // Another hit would divide by zero. The empty text is still passed to its reader.
            if (text.empty()) {
                break;
            }
        }
        resgen::Module m;
        // The .values file goes through the string reader with its functional flag set.
        std::string e = name.ends_with(".dialogs")    ? resgen::ReadDialogs(name, text, m)
                        : name.ends_with(".pictures") ? resgen::ReadPictures(name, text, m)
                                                      : resgen::ReadStrings(name, text, true, m);
        if (!e.empty()) {
            EXPECT_EQ(e.rfind(name + ":", 0), 0u) << e;
        } else {
            // What was read can be written and read back.
            for (const auto& [id, dialog] : m.dialogs) {
                std::vector<BYTE> bytes = resgen::DialogBytes(dialog);
                vast::DialogTemplate back;
                EXPECT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), back),
                          vast::DialogTemplateError::kNone);
            }
        }
    }
}

class Outputs : public SandboxTest {};

TEST_F(Outputs, ARunRemovesWhatItNoLongerWrites) {
    resgen::Module m;
    ASSERT_EQ(resgen::ReadStrings("t.strings", "1=a\\\\b\\n\\u0001\n2=\xE2\x82\xAC\n", false, m), "");
    ASSERT_EQ(resgen::ReadDialogs("d.dialogs", "dialog 7 0 0 9 9\ndialog 8 0 0 9 9\n", m), "");
    const std::string base = HostFile("out/vastres.vrb");
    fs::create_directories(HostFile("out"));
    // Put there before the first run and named much like an output; it must survive both runs.
    std::ofstream(HostFile("out/vastres.vrb.260.6.bin")) << "not resgen's";
    ASSERT_EQ(resgen::WriteModule(m, base), "");
    // Outputs are named by resource type and id: type 5 is a dialog, so this is dialog 8.
    EXPECT_TRUE(fs::exists(base + ".5.8.bin"));
    // The strings are written in the source syntax again: backslash, newline and the control
    // character return to their escapes, while the euro sign stays plain UTF-8.
    EXPECT_EQ(vast::testing::ReadHostFile(base + ".strings"),
              "# Written by resgen from the sources of the resource module.\n"
              "1=a\\\\b\\n\\u0001\n2=\xE2\x82\xAC\n");
    // The second run has only dialog 7 left, so it must delete the file that the first one wrote
    // for dialog 8.
    m.dialogs.erase(8);
    ASSERT_EQ(resgen::WriteModule(m, base), "");
    EXPECT_TRUE(fs::exists(base + ".5.7.bin"));
    EXPECT_FALSE(fs::exists(base + ".5.8.bin"));
    EXPECT_TRUE(fs::exists(HostFile("out/vastres.vrb.260.6.bin")));
    // A dialog that cannot be written stops the run before any file.
    m.dialogs[9].style = vast::kDialogSetFont;
    EXPECT_EQ(resgen::WriteModule(m, HostFile("out/other")), "dialog 9 cannot be written");
    EXPECT_FALSE(fs::exists(HostFile("out/other.strings")));
}

} // namespace

TEST(ResgenSources, GeneratedSeriesAreLabelledAndToldApart) {
    resgen::Module m;
    ASSERT_EQ(resgen::ReadPictures("g.pictures",
                                   "# series\ngenerate bitmaps 5410-5412 20 12 24\n"
                                   "generate bitmaps 7597 8 8 8 keyed\ngenerate icons 801\n"
                                   "generate ramp 373 96 64 128\nbitmap 9 8\nx #123456\n-\nx\n",
                                   m),
              "");
    // Three bitmaps, the keyed bitmap, the icon, the ramp and the drawn bitmap. They are stored in
    // source order, and the fixed indexes below depend on that.
    ASSERT_EQ(m.pictures.size(), 7u);
    std::set<uint32_t> fills;
    for (int i = 0; i < 3; ++i) {
        const resgen::Picture& p = m.pictures[size_t(i)];
        EXPECT_EQ(p.id, 5410 + i);
        EXPECT_EQ(p.width, 20);
        EXPECT_EQ(p.height, 12);
        EXPECT_EQ(p.bits, 24);
        // Pixels are stored row by row from the top, 20 to a row, so (18, 10) is entry 218. The
        // lambda is for opaque pixels only, as a transparent one has no colour entry.
        const auto colour = [&](int x, int y) { return p.colors[size_t(p.pixels[size_t(y * 20 + x)])]; };
        // The last pixel inside the frame at the lower right, clear of the label, so it shows the
        // fill.
        EXPECT_EQ(colour(18, 10), resgen::GeneratedColor(p.id));
        EXPECT_EQ(colour(0, 0), 0x404040u); // the frame
        EXPECT_EQ(colour(2, 2), 0x000000u); // the first digit, 5, starts with a full row
        EXPECT_EQ(colour(3, 3), resgen::GeneratedColor(p.id)); // and its second row is "x.."
        fills.insert(resgen::GeneratedColor(p.id));
    }
    // Neighbouring ids must get different fills, so that pictures of one series can be told apart.
    EXPECT_EQ(fills.size(), 3u);
    const resgen::Picture& keyed = m.pictures[3];
    EXPECT_EQ(keyed.bits, 8);
    // In a keyed bitmap the corner holds the key colour in place of the grey frame.
    EXPECT_EQ(keyed.colors[size_t(keyed.pixels[0])], 0xFF00FFu);
    const resgen::Picture& icon = m.pictures[4];
    EXPECT_EQ(icon.kind, resgen::Picture::Icon);
    EXPECT_EQ(icon.pixels[0], -1); // a transparent frame
    // The icon is 32 pixels wide, so this is (30, 30), just inside the frame at the lower right.
    EXPECT_EQ(icon.colors[size_t(icon.pixels[30 * 32 + 30])], resgen::GeneratedColor(801));
    const resgen::Picture& ramp = m.pictures[5];
    EXPECT_EQ(ramp.colors.size(), 128u);
    EXPECT_EQ(ramp.colors[0], 0x000000u);
    EXPECT_EQ(ramp.colors[1], 0xFFFFFFu);
    EXPECT_EQ(ramp.colors[2], 0xFF0000u);
    // A set drops repeats, so its size is the number of different entries among the 96 x 64 =
    // 6,144 pixels.
    std::set<int> used(ramp.pixels.begin(), ramp.pixels.end());
    EXPECT_EQ(used.size(), 128u); // every entry is shown
    EXPECT_EQ(m.pictures[6].id, 9); // drawn pictures still follow
    // Every generated id below 16,384 has a colour of its own, never the key.
    std::set<uint32_t> all;
    for (uint32_t id = 1; id < 16384; ++id) {
        all.insert(resgen::GeneratedColor(WORD(id)));
    }
    // Ids 1 to 16,383 were inserted, so an equal count means that no two of them share a colour.
    EXPECT_EQ(all.size(), 16383u);
    EXPECT_EQ(all.count(0xFF00FFu), 0u);
}
