// The fax cover's raw command blocks byte for byte: the cover text block
// against a reader of the command layout written here, the form reference,
// the form file download and where it may come from; and which files the
// document end of a fax job deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "common/config/trc.h"
#include "graphics/fax/fax.h"
#include "graphics/layout/lay.h"
#include "graphics/stream/strm.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// The model's cover fonts (general table 27 of the "fax-cover" model): font
// kind 1 is the variable-pitch font of record key 4, whose character c (32
// to 126) is 250 + (c x 37) mod 500 units wide; kind 2 the Shift-JIS font of
// key 5, 1000 units for the double-byte codes 0x8140 to 0x84BE. The command
// names a font by its key with bit 1 set.
constexpr WORD kFontKind1 = 4 | 2;
constexpr WORD kFontKind2 = 5 | 2;
int Kind1Width(char c) {
    return 250 + (static_cast<unsigned char>(c) * 37) % 500;
}

// A big-endian writer of the expected bytes.
struct Bytes {
    std::vector<BYTE> b;
    Bytes& Code(const char* c) { return Raw(c, 2); }
    Bytes& U8(BYTE v) { return b.push_back(v), *this; }
    Bytes& U16(WORD v) { return U8(BYTE(v >> 8)).U8(BYTE(v)); }
    Bytes& U32(DWORD v) { return U16(WORD(v >> 16)).U16(WORD(v)); }
    Bytes& F32(double v) { return U32(std::bit_cast<DWORD>(float(v))); }
    Bytes& Raw(const char* s, size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
};

WORD Be16(const BYTE* p) {
    return WORD(p[0] << 8 | p[1]);
}
DWORD Be32(const BYTE* p) {
    return DWORD(Be16(p)) << 16 | Be16(p + 2);
}
float BeF(const BYTE* p) {
    return std::bit_cast<float>(Be32(p));
}

// One command read back from a block.
struct Command {
    std::string code;
    std::vector<BYTE> bytes;   // byte operands
    std::vector<float> floats; // matrix, position and advances, in order
    WORD number = 0;           // DA's font number
    std::string text;          // Dd's text, Eg's name
};

// Reads a block of the command layout up to its zero padding; `end` gets
// where the commands stop. Fails the test on anything it cannot read.
std::vector<Command> Read(const std::vector<BYTE>& block, size_t* end = nullptr) {
    std::vector<Command> out;
    size_t at = 0;
    auto need = [&](size_t n) {
        if (at + n > block.size()) {
            ADD_FAILURE() << "block ends inside a command at " << at;
            at = block.size();
            return false;
        }
        return true;
    };
    while (at < block.size() && block[at] != 0 && need(2)) {
        Command c;
        c.code.assign(reinterpret_cast<const char*>(&block[at]), 2);
        at += 2;
        auto floats = [&](size_t n) {
            if (need(4 * n)) {
                for (size_t i = 0; i < n; ++i, at += 4) {
                    c.floats.push_back(BeF(&block[at]));
                }
            }
        };
        if (c.code == "AR") {
        } else if (c.code == "AK" && need(1)) {
            c.bytes.push_back(block[at++]);
        } else if (c.code == "AL" && need(5)) {
            c.bytes.assign(&block[at], &block[at] + 5);
            at += 5;
        } else if (c.code == "AM" && need(2)) {
            const size_t n = block[at + 1] == 4 ? 5 : 3;
            if (need(n)) {
                c.bytes.assign(&block[at], &block[at] + n);
                at += n;
            }
        } else if (c.code == "DA" && need(2)) {
            c.number = Be16(&block[at]);
            at += 2;
        } else if (c.code == "Db") {
            floats(6);
        } else if (c.code == "Dd") {
            floats(2);
            if (need(3)) {
                c.bytes.push_back(block[at]);
                const WORD n = Be16(&block[at + 1]);
                at += 3;
                floats(n);
                if (need(2)) {
                    const WORD m = Be16(&block[at]);
                    at += 2;
                    if (need(m)) {
                        c.text.assign(reinterpret_cast<const char*>(&block[at]), m);
                        at += m;
                    }
                }
            }
        } else if (c.code == "Eg" && need(2)) {
            const WORD n = Be16(&block[at]);
            at += 2;
            if (need(n)) {
                c.text.assign(reinterpret_cast<const char*>(&block[at]), n);
                at += n;
            }
            floats(6);
            if (need(1)) {
                c.bytes.push_back(block[at++]);
            }
        } else {
            ADD_FAILURE() << "unknown command " << c.code << " at " << at - 2;
            break;
        }
        out.push_back(c);
    }
    if (end) {
        *end = at;
    }
    return out;
}

std::string Codes(const std::vector<Command>& commands) {
    std::string s;
    for (const Command& c : commands) {
        s += (s.empty() ? "" : " ") + c.code;
    }
    return s;
}

FAXCOVERENTRY Entry(WORD x, WORD y, WORD size, WORD kind, const std::u16string& text) {
    FAXCOVERENTRY e{};
    e.x = x;
    e.y = y;
    e.size = size;
    e.fontKind = kind;
    std::copy_n(text.begin(), std::min<size_t>(text.size(), FAXCOVER_TEXT_CHARS - 1), e.text);
    return e;
}

class FaxCover : public EngineTest {
  protected:
    std::string Model() const override { return "variants/fax-cover"; }
    void TearDown() override {
        SetAnsiCodePage(1252);
        EngineTest::TearDown();
    }
    PDEV* Open() {
        PDEV* p = OpenRecorded();
        if (p) {
            res_ = double(ddi_GetItemValue(p, 20));
            resY_ = double(ddi_GetItemValue(p, 21));
        }
        return p;
    }
    // The cover text block of the entries; empty when it fails.
    std::vector<BYTE> Block(PDEV* p, const std::vector<FAXCOVERENTRY>& entries, int* result = nullptr) {
        BYTE* block = nullptr;
        DWORD size = 0;
        const int r = blk_BuildCoverText(p, entries.data(), DWORD(entries.size()), &block, &size);
        if (result) {
            *result = r;
        }
        std::vector<BYTE> out;
        if (r == 0 && block) {
            out.assign(block, block + size);
        }
        if (block) {
            GlobalFree(block);
        }
        return out;
    }
    // From here on the job stream's bytes go to a print file too, which
    // Captured reads back (by default to the file only; the printer and file
    // mode also calls the engine).
    void Capture(PDEV* p, WORD mode = OUTMODE_FILE_ONLY) {
        std::filesystem::create_directories(HostFile("c/out"));
        DWORD end = 0;
        ASSERT_EQ(strm_OpenFile(p->stream, u"C:\\out\\raw.prn", &end, TRUE), 0);
        ASSERT_EQ(strm_SetMode(p->stream, mode), 0);
    }
    std::vector<BYTE> Captured(PDEV* p) {
        EXPECT_EQ(strm_Flush(p->stream), 0);
        std::ifstream in(HostFile("c/out/raw.prn"), std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    // The advance of a character `width` units wide at a font size.
    double Advance(int width, WORD size) const { return width * res_ * size * 0.0000013888889; }

    double res_ = 0, resY_ = 0;
};

TEST_F(FaxCover, ThreeCharactersMakeTheSeventyNineByteBlock) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    const std::vector<BYTE> block = Block(p, {Entry(350, 680, 100, 1, u"abc")});
    Bytes want;
    want.Code("AR").Code("AK").U8(2).Code("AL").U8(1).U32(13).Code("AM").U8(2).U8(4).U8(0).U8(0).U8(0);
    want.Code("DA").U16(kFontKind1);
    want.Code("Db").F32(100 * res_ / 720).F32(0).F32(0).F32(-100 * resY_ / 720).F32(0).F32(0);
    want.Code("Dd").F32(350 * res_ / 254).F32(680 * resY_ / 254).U8(2).U16(3);
    for (char c : std::string("abc")) {
        want.F32(Advance(Kind1Width(c), 100));
    }
    want.U16(3).Raw("abc", 3);
    ASSERT_EQ(want.b.size(), 79u) << "19 + 4 + 26 + 15 + 5 x 3";
    EXPECT_EQ(block, want.b);
    CloseJob(p);
}

TEST_F(FaxCover, ADoubleByteTextKeepsTheCountedSizeAndEndsInZeroBytes) {
    ASSERT_TRUE(SetAnsiCodePage(932));
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    // U+3042 is 0x82 0xA0 in code page 932: two bytes, one character.
    const std::vector<BYTE> block = Block(p, {Entry(100, 200, 120, 2, u"\u3042")});
    ASSERT_EQ(block.size(), 19u + 4 + 26 + 15 + 10);
    size_t end = 0;
    const std::vector<Command> commands = Read(block, &end);
    ASSERT_EQ(Codes(commands), "AR AK AL AM DA Db Dd");
    EXPECT_EQ(commands[4].number, kFontKind2);
    const Command& dd = commands[6];
    EXPECT_EQ(dd.text, "\x82\xA0");
    ASSERT_EQ(dd.floats.size(), 3u) << "x, y and one advance";
    EXPECT_EQ(dd.floats[2], float(Advance(1000, 120)));
    EXPECT_EQ(end, block.size() - 4) << "the Dd takes 15 + 4 + 2 = 21 bytes";
    EXPECT_EQ(std::vector<BYTE>(block.end() - 4, block.end()), std::vector<BYTE>(4, 0));
    CloseJob(p);
}

// DA when the font kind changes (the first entry always), Db when the size
// does (not for a first entry of size 0), Dd for every text that is not
// empty; the block is as long as its count.
TEST_F(FaxCover, FontAndSizeCommandsOnlyWhereTheyChange) {
    // Font kind 2 has widths for double-byte characters only.
    ASSERT_TRUE(SetAnsiCodePage(932));
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* what;
        std::vector<FAXCOVERENTRY> entries;
        const char* codes;
        size_t size;
    };
    const Case cases[] = {
        {"first entry of size 0", {Entry(1, 1, 0, 1, u"a")}, "DA Dd", 19 + 4 + 15 + 5},
        {"same font and size", {Entry(1, 1, 90, 1, u"a"), Entry(1, 2, 90, 1, u"bc")}, "DA Db Dd Dd",
         19 + 4 + 26 + 20 + 25},
        {"other kind, same size", {Entry(1, 1, 90, 1, u"a"), Entry(1, 2, 90, 2, u"\u3042")},
         "DA Db Dd DA Dd", 19 + 4 + 26 + 20 + 4 + 25},
        {"same kind, other size", {Entry(1, 1, 90, 1, u"a"), Entry(1, 2, 110, 1, u"b")},
         "DA Db Dd Db Dd", 19 + 4 + 26 + 20 + 26 + 20},
        {"an empty text draws nothing", {Entry(1, 1, 90, 1, u""), Entry(1, 2, 90, 1, u"b")}, "DA Db Dd",
         19 + 4 + 26 + 15 + 20},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> block = Block(p, c.entries);
        size_t end = 0;
        const std::vector<Command> commands = Read(block, &end);
        const std::string codes = Codes(commands);
        EXPECT_EQ(codes, std::string("AR AK AL AM ") + c.codes) << c.what;
        EXPECT_EQ(block.size(), c.size) << c.what;
        // What was not drawn stays zero bytes.
        EXPECT_EQ(std::count(block.begin() + std::ptrdiff_t(end), block.end(), 0),
                  std::ptrdiff_t(block.size() - end))
            << c.what;
    }
    CloseJob(p);
}

TEST_F(FaxCover, ACharacterWithoutAWidthFailsTheBlockAndWritesNothing) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    // Font kind 1 has widths for 32 to 126 only.
    int result = 0;
    EXPECT_TRUE(Block(p, {Entry(1, 1, 90, 1, u"ok"), Entry(1, 2, 90, 1, u"\u00e9")}, &result).empty());
    EXPECT_EQ(result, -1);
    CloseJob(p);
}

// Through the layout: a destination number of 60 digits in the kind-8 row
// is drawn at size trunc(107 / 60 x 2 x 28.346...) = 101.
TEST_F(FaxCover, ALongNumberIsDrawnSmaller) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    Capture(p);
    BYTE record[FAXDEST_RECORD_SIZE] = {};
    const std::string number(60, '7');
    for (size_t i = 0; i < number.size(); ++i) {
        record[FAXENTRY_ADDRESS + 2 * i] = BYTE(number[i]);
    }
    record[FAXENTRY_NUMBERTYPE] = 3;
    ASSERT_EQ(blk_WriteCoverText(p, record), 0);
    const std::vector<BYTE> block = Captured(p);
    const std::vector<Command> commands = Read(block);
    float size = 0;
    bool drawn = false;
    for (const Command& c : commands) {
        if (c.code == "Db") {
            size = c.floats[0];
        }
        if (c.code == "Dd" && c.text == number) {
            drawn = true;
            EXPECT_EQ(size, float(101 * res_ / 720));
            ASSERT_EQ(c.floats.size(), 2u + 60);
            EXPECT_EQ(c.floats[0], float(680 * res_ / 254));
            EXPECT_EQ(c.floats[1], float(864 * resY_ / 254));
            EXPECT_EQ(c.floats[2], float(Advance(Kind1Width('7'), 101)));
        }
    }
    EXPECT_TRUE(drawn) << Codes(commands);
    CloseJob(p);
}

TEST_F(FaxCover, TheFormReferenceNamesTheFormWithoutFolderOrExtension) {
    struct Case {
        std::u16string path;
        const char* name; // null: no block
    };
    const Case cases[] = {
        {u"C:\\forms\\Letterhead.frm", "Letterhead"},
        {u"D:name.v2.frm", "name.v2"},
        {u"plain", "plain"},
        {u"C:\\forms/sub\\Memo", "Memo"},
        {u"C:\\forms\\.frm", nullptr},
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        PDEV* p = Open();
        ASSERT_NE(p, nullptr);
        Capture(p);
        SetItemText(p, 1830, c.path);
        EXPECT_EQ(blk_WriteFormReference(p), 0);
        const std::vector<BYTE> written = Captured(p);
        if (!c.name) {
            EXPECT_TRUE(written.empty());
        } else {
            const std::string name(c.name);
            Bytes want;
            want.Code("Eg").U16(WORD(name.size())).Raw(name.data(), name.size());
            for (double v : {1, 0, 0, 1, 0, 0}) {
                want.F32(v);
            }
            want.U8(0);
            EXPECT_EQ(written, want.b);
            EXPECT_EQ(written.size(), 29 + name.size());
        }
        CloseJob(p);
        Disable(p);
    }
}

TEST_F(FaxCover, ThePrinterLanguageCommentIsEmpty) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(blk_LanguageComment(buffer), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
}

TEST_F(FaxCover, TheFormFileIsCopiedWhole) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    Capture(p);
    // Three chunks of 16,384 bytes and a part, not a multiple of the pieces.
    std::vector<BYTE> form(3 * 16384 + 777);
    for (size_t i = 0; i < form.size(); ++i) {
        form[i] = BYTE(i * 131 + i / 251);
    }
    std::filesystem::create_directories(HostFile("c/drv/forms"));
    std::ofstream(HostFile("c/drv/forms/cover.frm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(form.data()), std::streamsize(form.size()));
    ASSERT_EQ(blk_CopyFormFile(p), 0);
    EXPECT_EQ(Captured(p), form);
    // Without the file the step fails.
    std::filesystem::remove(HostFile("c/drv/forms/cover.frm"));
    EXPECT_EQ(blk_CopyFormFile(p), -1);
    CloseJob(p);
}

TEST_F(FaxCover, TheFormFileStaysBelowTheDriverFolder) {
    struct Case {
        const char16_t* name;
        BOOL below;
    };
    const Case cases[] = {
        {u"COVER.FRM", TRUE},
        {u"FORMS\\COVER.FRM", TRUE},
        {u"forms/sub/cover.frm", TRUE},
        {u"a..\\b", TRUE},
        {u"", FALSE},
        {u"\\FORMS\\COVER.FRM", FALSE},
        {u"/etc/passwd", FALSE},
        {u"C:\\FORMS\\COVER.FRM", FALSE},
        {u"C:COVER.FRM", FALSE},
        {u"\\\\server\\share\\COVER.FRM", FALSE},
        {u"..\\COVER.FRM", FALSE},
        {u"FORMS\\..\\..\\COVER.FRM", FALSE},
        {u"FORMS/../../COVER.FRM", FALSE},
        {u"FORMS\\..", FALSE},
        {u"COVER.FRM:stream", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blk_IsBelowFolder(c.name), c.below) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    }
    EXPECT_FALSE(blk_IsBelowFolder(nullptr));
}

// The whole cover page on the recording engine: the form (downloaded or
// referenced) and the texts between the page's start and end; a form file
// that is missing fails the cover and aborts the document.
TEST_F(FaxCover, TheCoverPageCarriesItsFormAndTexts) {
    std::vector<BYTE> form(1000);
    for (size_t i = 0; i < form.size(); ++i) {
        form[i] = BYTE(i % 7 + 1);
    }
    std::filesystem::create_directories(HostFile("c/drv/forms"));
    std::ofstream(HostFile("c/drv/forms/cover.frm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(form.data()), std::streamsize(form.size()));
    BYTE record[FAXDEST_RECORD_SIZE] = {};
    const std::u16string name = u"Ann";
    for (size_t i = 0; i < name.size(); ++i) {
        record[FAXENTRY_NAME1 + 2 * i] = BYTE(name[i]);
    }
    for (DWORD kind : {1u, 2u}) {
        SCOPED_TRACE(kind);
        PDEV* p = Open();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(lay_Setup(p, &p->layout), 0);
        SetItem(p, 376, 1);
        SetItem(p, 377, kind == 2 ? 1 : 0);
        SetItemText(p, 1830, u"C:\\forms\\Memo.frm");
        fax_ReadJobOptions(p);
        ASSERT_EQ(p->fax.coverKind, kind);
        ASSERT_EQ(job_StartJob(p, 0), 0);
        // The spool job the printer half of the output writes into.
        DOC_INFO_1W info = {const_cast<LPWSTR>(u"cover"), nullptr, const_cast<LPWSTR>(u"RAW")};
        ASSERT_NE(StartDocPrinterW(p->stream->printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
        Capture(p, OUTMODE_PRINTER_FILE);
        ClearLog();
        ASSERT_EQ(fax_WriteCover(p, record), 0);
        // The text block the layout of this destination gives, whole.
        BYTE* made = nullptr;
        DWORD size = 0;
        ASSERT_EQ(blk_MakeCoverText(p, record, &made, &size), 0);
        const std::vector<BYTE> block(made, made + size);
        GlobalFree(made);
        bool named = false;
        for (const Command& c : Read(block)) {
            named = named || (c.code == "Dd" && c.text == "Ann");
        }
        EXPECT_TRUE(named);
        // The stream holds the page's recorded commands as well: the blocks
        // are found in it, the form before the texts.
        const std::vector<BYTE> written = Captured(p);
        const auto texts = std::search(written.begin(), written.end(), block.begin(), block.end());
        ASSERT_NE(texts, written.end());
        if (kind == 1) {
            EXPECT_NE(std::search(written.begin(), texts, form.begin(), form.end()), texts);
        } else {
            Bytes eg;
            eg.Code("Eg").U16(4).Raw("Memo", 4);
            for (double v : {1, 0, 0, 1, 0, 0}) {
                eg.F32(v);
            }
            eg.U8(0);
            EXPECT_NE(std::search(written.begin(), texts, eg.b.begin(), eg.b.end()), texts);
            EXPECT_EQ(std::search(written.begin(), written.end(), form.begin(), form.end()), written.end());
        }
        EXPECT_EQ(Count("KR_StartPage"), 1) << Log();
        EXPECT_EQ(Count("KR_ShowPage"), 1);
        EXPECT_EQ(Count("KR_EndPage"), 1);
        EXPECT_FALSE(job_IsAborted(p));
        EndDocPrinter(p->stream->printer);
        CloseJob(p);
        Disable(p);
    }
    // Without its form file the cover of kind 1 fails and aborts the document.
    std::filesystem::remove(HostFile("c/drv/forms/cover.frm"));
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(lay_Setup(p, &p->layout), 0);
    SetItem(p, 376, 1);
    fax_ReadJobOptions(p);
    ASSERT_EQ(job_StartJob(p, 0), 0);
    DOC_INFO_1W info = {const_cast<LPWSTR>(u"cover"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(p->stream->printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    Capture(p, OUTMODE_PRINTER_FILE);
    ClearLog();
    EXPECT_EQ(fax_WriteCover(p, record), -1);
    EXPECT_EQ(Count("KR_StartPage"), 1) << "the page was started";
    EXPECT_TRUE(job_IsAborted(p));
    EndDocPrinter(p->stream->printer);
    CloseJob(p);
}

// The document end of a fax job deletes the file of FuncID 375 only when it
// is one of the system's own temporary files.
TEST_F(FaxCover, OnlyTheSystemsOwnTemporaryFilesAreDeleted) {
    WCHAR temp[MAX_PATH] = {}, windows[MAX_PATH] = {}, system[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::u16string tempDir(temp), windowsDir = std::u16string(windows) + u"\\",
                                        systemDir = std::u16string(system) + u"\\";
    // A direct-fax file the interface library registered under
    // HKEY_CURRENT_USER\<registry base 0>DirectFax\TempFile.
    const std::u16string registered = u"C:\\out\\direct fax.prn";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane\\X8050\\DirectFax\\TempFile", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LSTATUS(ERROR_SUCCESS));
    // A 532-byte record: the path (262 wide characters), the owning window
    // and its instance.
    auto recordOf = [](const std::u16string& path, BYTE window) {
        std::vector<BYTE> r(532);
        for (size_t i = 0; i < path.size(); ++i) {
            r[2 * i] = BYTE(path[i]);
        }
        r[524] = window;
        return r;
    };
    auto put = [&](const char16_t* name, const std::vector<BYTE>& r, DWORD size) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, r.data(), size), LSTATUS(ERROR_SUCCESS));
    };
    put(u"DFaxInfo_2", recordOf(registered, 0x42), 532);
    // Values of another name or shape do not count.
    const std::u16string other = u"C:\\out\\other.prn", cut = u"C:\\out\\short.prn";
    put(u"Info_1", recordOf(other, 0x42), 532);
    put(u"DFaxInfo_3", recordOf(cut, 0x42), 530);
    RegCloseKey(key);

    struct Case {
        const char* what;
        std::u16string path;
        bool deleted;
    };
    const Case cases[] = {
        {"graphics library's name in the temporary folder", tempDir + u"QKP1A.tmp", true},
        {"interface library's name, any case", tempDir + u"qkf3.TMP", true},
        {"Windows folder, a fallback", windowsDir + u"QKF7.tmp", true},
        {"system folder, a fallback", systemDir + u"QKP9.tmp", true},
        {"the interface library's fixed name", u"C:\\qkfot.tmp", true},
        {"registered direct-fax file", registered, true},
        {"registered, other case", u"c:\\OUT\\Direct Fax.PRN", true},
        {"a folder outside", u"C:\\out\\QKP1B.tmp", false},
        {"climbing out of the temporary folder", tempDir + u"..\\QKP1C.tmp", false},
        {"another prefix", tempDir + u"QKX12.tmp", false},
        {"no digits", tempDir + u"QKP.tmp", false},
        {"not a number", tempDir + u"QKPzz.tmp", false},
        {"another extension", tempDir + u"QKP12.doc", false},
        {"in a value of another name", other, false},
        {"in a record of another size", cut, false},
    };
    // The trace tells which paths stayed.
    std::ofstream(HostFile("c/drv/vast.cfg")) << "[LOG]\nLog=3\n";
    trc_LoadSettings();
    std::filesystem::create_directories(HostFile("c/out"));
    for (const WCHAR* dir : {temp, windows, system}) {
        std::filesystem::create_directories(HostPath(dir));
    }
    for (const Case& c : cases) {
        PDEV* p = Enable();
        ASSERT_NE(p, nullptr);
        ASSERT_LE(c.path.size(), 32u) << c.what << ": FuncID 375 holds 32 characters";
        HANDLE f = CreateFileW(c.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << c.what;
        CloseHandle(f);
        SetItemText(p, 375, c.path);
        EXPECT_EQ(fax_DeleteFile(p), 0) << c.what;
        const bool exists = GetFileAttributesW(c.path.c_str()) != INVALID_FILE_ATTRIBUTES;
        EXPECT_EQ(exists, !c.deleted) << c.what;
        DeleteFileW(c.path.c_str());
        Disable(p);
    }
    std::ifstream in(HostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"), std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    for (const Case& c : cases) {
        const std::string line = "fax_DeleteFile: " + std::string(c.path.begin(), c.path.end()) + " is not";
        EXPECT_EQ(trace.find(line) != std::string::npos, !c.deleted) << c.what;
    }
}

} // namespace
} // namespace vast::testing
