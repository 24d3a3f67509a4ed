// A stamp chosen on the document sheet's stamp page prints: sheetdrive
// plays the shell's Printing Preferences on the printer vastprint prints on
// (designing a stamp, or choosing a built-in one, and OK), and the next
// vastprint --ui prints the page with the stamp the user's settings now
// hold. The printed sheet is held against the test's own layout of the
// stamp (stamp_sheet.h, FreeType's glyphs); the stamp page's picture shows
// the stamp in its preview.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "gdihost.h"
#include "picture.h"
#include "sandbox.h"
#include "stamp_sheet.h"
#include "vast/gdi_host.h"
#include "vast/platform_testing.h"
#include "win32/printdc.h"
#include "win32/registry.h"

namespace {

namespace fs = std::filesystem;

constexpr WORD kStampText = 299, kStampColour = 301, kStampFrame = 302, kStampPosition = 303,
               kStampFont = 304, kStampTiled = 1288;
// The stamp page is the fourth tab of the default model's document sheet;
// its picture is page-4.png.
constexpr int kStampTab = 3;
// The dark edge of the stamp preview's page picture (110 x 155 pixels, a
// white page), which tells where the preview lies in the page's picture.
constexpr uint32_t kPageEdge = 0x404040;

// The first REG_BINARY value named `name` below `root`\`path`, searched
// key by key.
bool FindValue(HKEY root, const std::u16string& path, const std::u16string& name,
               std::vector<BYTE>* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0, size = 0;
    bool found = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) ==
                     ERROR_SUCCESS &&
                 type == REG_BINARY;
    if (found) {
        out->resize(size);
        found = RegQueryValueExW(key, name.c_str(), nullptr, &type, out->data(), &size) ==
                ERROR_SUCCESS;
    }
    for (DWORD i = 0; !found; ++i) {
        WCHAR sub[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, sub, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        found = FindValue(root, path + u"\\" + sub, name, out);
    }
    RegCloseKey(key);
    return found;
}

// The settings a job of the user's preferences prints the stamp with.
struct JobStamp {
    std::u16string text;
    LOGFONTW font{};
    int frame = 0;
    unsigned position = 0; // 0: tiled
    COLORREF colour = 0;
};

// The colour most of the pixels of `mask` have in `picture` (0xRRGGBB),
// leaving out those in `leftOut`.
uint32_t MostCommonColour(const vastprint::Picture& picture, const vast::testing::SheetMask& mask,
                          const vast::testing::SheetMask* leftOut = nullptr) {
    std::map<uint32_t, size_t> counts;
    for (size_t i = 0; i < mask.on.size(); ++i) {
        if (!mask.on[i] || (leftOut && leftOut->on[i])) {
            continue;
        }
        const uint8_t* c = &picture.bgr[i * 3];
        ++counts[uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]];
    }
    uint32_t best = 0xFFFFFFFF;
    size_t most = 0;
    for (const auto& [colour, n] : counts) {
        if (n > most) {
            best = colour, most = n;
        }
    }
    return best;
}

class StampPrint : public vast::testing::SandboxTest {
  protected:
    // The printer vastprint prints on, set up by a first run (the plain
    // page, `plain`) and given its id by the spooler's event of a new
    // printer, which names the user's key its preferences are kept in.
    void SetUpPrinter(vastprint::Picture* plain) {
        PrintedSheet("--nup 1", plain);
        if (HasFatalFailure()) {
            return;
        }
        HMODULE ui = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\VASTUI.DLL");
        ASSERT_NE(ui, nullptr) << GetLastError();
        auto event = reinterpret_cast<BOOL(WINAPI*)(LPWSTR, INT, DWORD, LPARAM)>(
            GetProcAddress(ui, "DrvPrinterEvent"));
        ASSERT_NE(event, nullptr);
        WCHAR printer[] = u"Vast X8050";
        EXPECT_TRUE(event(printer, PRINTER_EVENT_INITIALIZE, 0, 0));
        FreeLibrary(ui);
    }
    vast::testing::ToolResult Print(const std::string& args) {
        return RunTool(VAST_VASTPRINT, args);
    }
    vast::testing::ToolResult Sheet(const std::string& args, const std::string& script) {
        std::ofstream(HostFile("script.txt")) << script;
        return RunTool(VAST_SHEETDRIVE, args + " 'Vast X8050' '" + HostFile("script.txt") + "'");
    }
    // The sheet a vastprint run prints (its first sheet's picture).
    void PrintedSheet(const std::string& options, vastprint::Picture* sheet) {
        const std::string dir = HostFile("preview");
        fs::remove_all(dir);
        const vast::testing::ToolResult r = Print("--preview '" + dir + "' " + options);
        ASSERT_EQ(r.status, 0) << options << ": " << r.err;
        std::string error;
        ASSERT_TRUE(vastprint::ReadPicture(dir + "/side-001.png", sheet, &error)) << error;
    }
    // Plays the Printing Preferences with `script` and OK: the devmode the
    // shell keeps for the user.
    std::vector<BYTE> Preferences(const std::string& script) {
        const std::string file = HostFile("user.devmode");
        fs::remove(file);
        const vast::testing::ToolResult r = Sheet("--preferences '" + file + "'", script);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("refused"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("result: CPSUI_OK (1), DrvDocumentPropertySheets 1\n"),
                  std::string::npos)
            << r.out;
        std::ifstream in(file, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), {});
    }
    // The stamp settings a job of the user's preferences carries: the
    // devmode a DC of the printer starts from (the user's own default)
    // with the extended settings the sheet stored for the user (the one
    // "N_Dev" value below the user's key: a 24-byte record header, then the
    // block).
    void StampOf(JobStamp* out) {
        // This process reads the registry afresh: the tools changed it.
        vast::testing::SetSandboxRoot(Root());
        std::vector<BYTE> devmode;
        {
            HDC dc = CreateDCW(nullptr, u"Vast X8050", nullptr, nullptr);
            ASSERT_NE(dc, nullptr) << GetLastError();
            devmode = vast::gdi::PrinterDcDevmode(dc);
            DeleteDC(dc);
        }
        ASSERT_GE(devmode.size(), size_t(DRVDEVMODEEX_SIZE));
        std::vector<BYTE> stored;
        FindValue(HKEY_CURRENT_USER, u"Software", u"N_Dev", &stored);
        ASSERT_GE(stored.size(), size_t(24 + DRVDEVMODEEX_SIZE - DRVDEVMODE_SIZE))
            << "the sheet stored no extended settings for the user";
        std::copy(stored.begin() + 24, stored.begin() + 24 + DRVDEVMODEEX_SIZE - DRVDEVMODE_SIZE,
                  devmode.begin() + DRVDEVMODE_SIZE);
        // The item access, as a job's library loads it.
        vast::gdihost::Options options;
        options.printer = u"Vast X8050";
        vast::gdihost::GdiHost host(options);
        ASSERT_TRUE(host.Load()) << host.FailedCall();
        void* dm = devmode.data();
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ASSERT_EQ(item_GetValue(kStampText, dm, nullptr, &type, &size, &value), ITEM_OK);
        ASSERT_EQ(type, ITEMTYPE_STRING);
        for (const auto* c = reinterpret_cast<const char16_t*>(value);
             *c && out->text.size() < size / 2; ++c) {
            out->text += *c;
        }
        ASSERT_EQ(item_GetValue(kStampFont, dm, nullptr, &type, &size, &value), ITEM_OK);
        ASSERT_EQ(size, sizeof(LOGFONTW));
        std::memcpy(&out->font, reinterpret_cast<const void*>(value), sizeof out->font);
        DWORD frame = 0, tiled = 0, position = 0, colour = 0;
        ASSERT_TRUE(item_GetNumber(kStampColour, dm, nullptr, &colour));
        out->colour = colour;
        ASSERT_TRUE(item_GetNumber(kStampFrame, dm, nullptr, &frame));
        ASSERT_TRUE(item_GetNumber(kStampTiled, dm, nullptr, &tiled));
        ASSERT_TRUE(item_GetNumber(kStampPosition, dm, nullptr, &position));
        out->frame = int(frame);
        out->position = tiled ? 0 : position;
    }
    // The printed stamp against the test's own layout of it: the text's
    // pixels each way at least 97 % (counted where the plain page is white
    // and off the frame's pen), and the frame's pen inked.
    static void ExpectStampOnSheet(const vastprint::Picture& plain,
                                   const vastprint::Picture& stamped, const JobStamp& job) {
        std::string error;
        const vast::testing::StampInk expected = vast::testing::StampOnPicture(
            vast::testing::PrintedStamp(job.text, job.font, 600, job.frame, job.position),
            vast::testing::PortraitA4Area(job.position), stamped.width, stamped.height, 3, &error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(plain.width, stamped.width);
        ASSERT_EQ(plain.height, stamped.height);
        vast::testing::SheetMask ink, page;
        vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                          plain.height, &ink, &page);
        const vast::testing::Overlap text =
            vast::testing::CompareInk(expected.text, ink, &page, &expected.frameZone);
        ASSERT_GT(text.reference, 1000u);
        EXPECT_GE(text.OfReference(), 0.97)
            << text.both << " of " << text.reference << "; " << text.Centres();
        EXPECT_GE(text.OfDrawn(), 0.97) << text.both << " of " << text.drawn;
        if (job.frame != 0) {
            const vast::testing::Overlap frame =
                vast::testing::CompareInk(expected.frame, ink, &page);
            ASSERT_GT(frame.reference, 1000u);
            EXPECT_GE(frame.OfReference(), 0.97) << frame.both << " of " << frame.reference;
        }
    }
};

// The stamp page's preview in the page's picture: where the page bitmap
// lies (the bounding box of its dark edge), and the pixels of some colour
// (not a grey) inside it: the page and its edge are grey and white, the
// stamp is not.
struct PreviewInk {
    int left = -1, top = -1, right = -1, bottom = -1;
    size_t coloured = 0;
};

PreviewInk FindPreview(const vastprint::Picture& page) {
    PreviewInk p;
    auto at = [&page](int x, int y) { return &page.bgr[(size_t(y) * size_t(page.width) + size_t(x)) * 3]; };
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const uint8_t* c = at(x, y);
            if ((uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]) == kPageEdge) {
                p.left = p.left < 0 ? x : std::min(p.left, x);
                p.top = p.top < 0 ? y : std::min(p.top, y);
                p.right = std::max(p.right, x);
                p.bottom = std::max(p.bottom, y);
            }
        }
    }
    for (int y = std::max(p.top, 0); y <= p.bottom; ++y) {
        for (int x = std::max(p.left, 0); x <= p.right; ++x) {
            const uint8_t* c = at(x, y);
            p.coloured += c[0] != c[1] || c[1] != c[2];
        }
    }
    return p;
}

// A stamp designed on the stamp page (text "VOID", an ellipse frame, 45
// degrees, tiled), chosen and OK'd: the next vastprint --ui prints it on
// the sheet as its layout puts it, and the stamp page's picture shows it
// in the preview (kept as test-output/stamp-print/page-17.png of the build
// tree).
TEST_F(StampPrint, ADesignedStampPrintsAndItsPreviewShowsIt) {
    vastprint::Picture plain;
    SetUpPrinter(&plain);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<BYTE> user = Preferences("page 3\n"
                                               "click 1358\n"
                                               "dialog 525\n"
                                               "type 1388 \"VOID\"\n"
                                               "choose 1368 2\n"
                                               "type 1370 \"45\"\n"
                                               "click 1437\n"
                                               "click 1408\n"
                                               "end\n"
                                               "ok\n");
    ASSERT_FALSE(user.empty());
    JobStamp job;
    StampOf(&job);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(job.text, u"VOID");
    EXPECT_EQ(job.frame, 2);
    EXPECT_EQ(job.position, 0u) << "tiled";
    EXPECT_EQ(job.font.lfEscapement, 450);

    vastprint::Picture stamped;
    PrintedSheet("--ui", &stamped);
    if (HasFatalFailure()) {
        return;
    }
    ExpectStampOnSheet(plain, stamped, job);

    // The stamp page shows the stamp in its preview.
    const vast::testing::ToolResult r = Sheet(
        "--png '" + HostFile("pictures") + "' --preferences '" + HostFile("none") + "'",
        "cancel\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string picture = HostFile("pictures") + "/page-" + std::to_string(kStampTab + 1) + ".png";
    const fs::path keep = fs::path(vast::testing::BinaryDir()) / "test-output" / "stamp-print";
    fs::create_directories(keep);
    fs::copy_file(picture, keep / "page-17.png", fs::copy_options::overwrite_existing);
    vastprint::Picture page;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(picture, &page, &error)) << error;
    const PreviewInk shown = FindPreview(page);
    ASSERT_GT(shown.right - shown.left, 100) << "no preview page in the picture";
    ASSERT_GT(shown.bottom - shown.top, 100) << "no preview page in the picture";
    EXPECT_GT(shown.coloured, 200u) << "the preview shows no stamp";
    // The preview's stamp is the print's layout on the 106 x 151 page two
    // pixels inside the page picture: the font's points scaled by 106 over
    // the printable width (7.952756 inches at the page's 600 dpi) as its em,
    // the frame's pen at that scale, at least a pixel.
    const double em = std::max(
        4.0, double(std::lround(std::abs(MulDiv(job.font.lfHeight, 600, 72)) * 106.0 /
                                (600 * 7.952756))));
    vast::testing::StampLook look = vast::testing::PrintedStamp(job.text, job.font, 600,
                                                                job.frame, job.position);
    look.height = -em;
    look.width = 0;
    look.pen = std::max(1.0, std::trunc(em * (job.font.lfWeight == 700 ? 0.07 : 0.06)));
    vast::testing::StampArea area;
    area.width = 106, area.height = 151;
    area.left = shown.left + 2, area.top = shown.top + 2;
    area.clip[0] = shown.left, area.clip[1] = shown.top;
    area.clip[2] = shown.right + 1, area.clip[3] = shown.bottom + 1;
    const vast::testing::StampInk preview =
        vast::testing::StampOnPicture(look, area, page.width, page.height, 1, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask coloured(page.width, page.height);
    for (int y = shown.top; y <= shown.bottom; ++y) {
        for (int x = shown.left; x <= shown.right; ++x) {
            const uint8_t* c = &page.bgr[(size_t(y) * size_t(page.width) + size_t(x)) * 3];
            if (c[0] != c[1] || c[1] != c[2]) {
                coloured.Set(x, y);
            }
        }
    }
    const vast::testing::Overlap o =
        vast::testing::CompareInk(preview.text, coloured, &preview.frameZone);
    ASSERT_GT(o.reference, 100u);
    EXPECT_GE(o.OfReference(), 0.97) << o.both << " of " << o.reference << "; " << o.Centres();
    EXPECT_GE(o.OfDrawn(), 0.97) << o.both << " of " << o.drawn;
}

// The built-in "Confidential" chosen in the stamp list prints at its
// row's 45 degrees, as its layout puts it.
TEST_F(StampPrint, ABuiltInStampPrintsAtItsRowsAngle) {
    vastprint::Picture plain;
    SetUpPrinter(&plain);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<BYTE> user = Preferences("page 3\n"
                                               "choose 1361 \"Confidential\"\n"
                                               "ok\n");
    ASSERT_FALSE(user.empty());
    JobStamp job;
    StampOf(&job);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(job.text, u"CONFIDENTIAL");
    EXPECT_EQ(job.font.lfEscapement, 450);
    vastprint::Picture stamped;
    PrintedSheet("--ui", &stamped);
    if (HasFatalFailure()) {
        return;
    }
    ExpectStampOnSheet(plain, stamped, job);
}

// A stamp of an orange that is not the same read either way round
// (RGB(255, 51, 0), the first colour of the stamp's list) in a rectangle
// frame, placed once: its text prints in the frame's colour, red and blue
// where they belong.
TEST_F(StampPrint, AColouredStampPrintsItsTextInTheFramesColour) {
    vastprint::Picture plain;
    SetUpPrinter(&plain);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<BYTE> user = Preferences("page 3\n"
                                               "click 1358\n"
                                               "dialog 525\n"
                                               "type 1388 \"OK\"\n"
                                               "choose 1372 0\n"
                                               "choose 1368 1\n"
                                               "type 1370 \"0\"\n"
                                               "click 1408\n"
                                               "end\n"
                                               "ok\n");
    ASSERT_FALSE(user.empty());
    JobStamp job;
    StampOf(&job);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(job.colour, RGB(255, 51, 0));
    ASSERT_EQ(job.frame, 1);
    ASSERT_NE(job.position, 0u) << "one placed stamp";
    vastprint::Picture stamped;
    PrintedSheet("--ui", &stamped);
    if (HasFatalFailure()) {
        return;
    }
    std::string error;
    const vast::testing::StampInk expected = vast::testing::StampOnPicture(
        vast::testing::PrintedStamp(job.text, job.font, 600, job.frame, job.position),
        vast::testing::PortraitA4Area(job.position), stamped.width, stamped.height, 3, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask ink, page;
    vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                      plain.height, &ink, &page);
    // The colours where the stamp's text and its frame fell on white paper.
    vast::testing::SheetMask text = expected.text, frame = expected.frame;
    for (size_t i = 0; i < ink.on.size(); ++i) {
        text.on[i] &= ink.on[i] & !page.on[i];
        frame.on[i] &= ink.on[i] & !page.on[i];
    }
    ASSERT_GT(text.Count(), 1000u);
    ASSERT_GT(frame.Count(), 1000u);
    const uint32_t textColour = MostCommonColour(stamped, text, &expected.frameZone);
    const uint32_t frameColour = MostCommonColour(stamped, frame);
    char shown[64];
    std::snprintf(shown, sizeof shown, "text %06X, frame %06X", textColour, frameColour);
    EXPECT_EQ(textColour, frameColour) << shown;
    EXPECT_GT(textColour >> 16, textColour & 0xFF) << shown << ": more red than blue";
}

// The annotation line's ink on a sheet: the new pixels of `annotated`
// against `plain` in the bottom band of the printable area, their bounds
// and the mean length of their horizontal runs (a stroke's width).
struct AnnotationInk {
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    double meanRun = 0;
};

AnnotationInk AnnotationOf(const vastprint::Picture& plain, const vastprint::Picture& annotated) {
    vast::testing::SheetMask ink, page;
    vast::testing::PictureDifferences(plain.bgr.data(), annotated.bgr.data(), plain.width,
                                      plain.height, &ink, &page);
    AnnotationInk a;
    size_t runs = 0, pixels = 0;
    for (int y = 0; y < ink.height; ++y) {
        bool in = false;
        for (int x = 0; x < ink.width; ++x) {
            const bool on = ink.At(x, y);
            if (on) {
                a.left = std::min(a.left, x), a.right = std::max(a.right, x);
                a.top = std::min(a.top, y), a.bottom = std::max(a.bottom, y);
                ++pixels;
                runs += !in;
            }
            in = on;
        }
    }
    a.meanRun = runs ? double(pixels) / double(runs) : 0;
    return a;
}

// The annotation font chosen on its page (10 pt, bold) reaches the paper:
// vastprint --ui --annotate prints one line of the face, its glyphs as tall
// as FreeType makes them at a cell of 10 pt at 600 dpi, in strokes wider
// than the regular face's, and the whole line inside the printable area;
// without --ui the same line prints in the default annotation font, 10 pt
// regular.
TEST_F(StampPrint, TheAnnotationFontChosenOnItsPagePrints) {
    vastprint::Picture plain;
    SetUpPrinter(&plain);
    if (HasFatalFailure()) {
        return;
    }
    vastprint::Picture regular;
    PrintedSheet("--nup 1 --annotate", &regular);
    if (HasFatalFailure()) {
        return;
    }
    const std::vector<BYTE> user = Preferences("page 3\n"
                                               "click 1091\n"
                                               "dialog 536\n"
                                               "choose 1583 \"10\"\n"
                                               "click 1584\n"
                                               "click 1092\n"
                                               "end\n"
                                               "ok\n");
    ASSERT_FALSE(user.empty());
    vastprint::Picture bold;
    PrintedSheet("--ui --annotate", &bold);
    if (HasFatalFailure()) {
        return;
    }
    // The face's glyphs at a cell of 10 pt (83 pixels): the line's ink runs
    // from the top of its slashes to the bottom of its descenders.
    auto glyphHeight = [](const std::string& face) {
        FT_Library lib = nullptr;
        FT_Face f = nullptr;
        double height = 0;
        if (FT_Init_FreeType(&lib) == 0 &&
            FT_New_Face(lib, vast::gdi::FontFile(face).c_str(), 0, &f) == 0) {
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
            const double cell = std::lround(10 * 600 / 72.0);
            const double em = cell * f->units_per_EM / (os2->usWinAscent + os2->usWinDescent);
            FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
            double top = -1e9, low = 1e9;
            for (char c : std::string("Up/\\g")) {
                FT_Load_Char(f, FT_ULong(c), FT_LOAD_NO_HINTING);
                FT_BBox box;
                FT_Outline_Get_CBox(&f->glyph->outline, &box);
                top = std::max(top, box.yMax / 64.0), low = std::min(low, box.yMin / 64.0);
            }
            height = top - low;
            FT_Done_Face(f);
        }
        if (lib) {
            FT_Done_FreeType(lib);
        }
        return height;
    };
    const AnnotationInk b = AnnotationOf(plain, bold), r = AnnotationOf(plain, regular);
    ASSERT_GE(b.right, 0) << "no annotation with --ui";
    ASSERT_GE(r.right, 0) << "no annotation without --ui";
    const double boldHeight = glyphHeight("DejaVu Sans:bold"), height = glyphHeight("DejaVu Sans");
    ASSERT_GT(height, 40);
    EXPECT_NEAR(b.bottom - b.top + 1, boldHeight, 3) << "--ui";
    EXPECT_NEAR(r.bottom - r.top + 1, height, 3) << "without --ui";
    EXPECT_GT(b.meanRun, 1.25 * r.meanRun) << "bold strokes with --ui";
    // Both lines whole: inside the printable area, the bold one wider.
    for (const AnnotationInk* a : {&b, &r}) {
        EXPECT_GT(a->left, 99);
        EXPECT_LT(a->right, 99 + 4762 - 1);
        EXPECT_LT(a->bottom, 6915);
    }
    EXPECT_GT(b.right - b.left, r.right - r.left);
}

} // namespace
