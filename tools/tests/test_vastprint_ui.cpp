// vastprint on the printer's DC with the printer's preferences under its
// options (--ui), and the stamp and annotation options. A job's bytes are
// held against the job of the plain options that should give the same
// settings (the job header's date and time lines aside: each run has its
// own clock); the stamp on the sheet against FreeType's rendering of the
// overlay's layout.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/stamp.h"
#include "gdihost.h"
#include "krnv.h"
#include "picture.h"
#include "sandbox.h"
#include "stamp_sheet.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "vast/platform_testing.h"

namespace {

namespace fs = std::filesystem;

class VastprintUi : public vast::testing::SandboxTest {
  protected:
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_VASTPRINT, args); }
    // The job a run spooled (--out), its date and time lines blanked.
    std::string Job(const std::string& args) {
        const std::string out = HostFile("job.spl");
        fs::remove(out);
        const vast::testing::ToolResult r = Run("--out '" + out + "' " + args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        static const std::regex stamp("@PJL COMMENT (DATE|TIME)=[0-9/:]+");
        return std::regex_replace(vast::testing::ReadHostFile(out), stamp, "@PJL COMMENT $1=");
    }
    // The job's PJL lines (its settings, before and after the pages).
    static std::string PjlLines(const std::string& job) {
        static const std::regex line("@PJL [ -~]*");
        std::string out;
        for (std::sregex_iterator m(job.begin(), job.end(), line), end; m != end; ++m) {
            out += m->str() + "\n";
        }
        return out;
    }
    // Two jobs byte for byte; where they differ, their PJL lines tell the
    // settings apart.
    static void ExpectSameJob(const std::string& got, const std::string& want,
                              const std::string& what) {
        EXPECT_FALSE(want.empty()) << what;
        EXPECT_TRUE(got == want) << what << ": the jobs differ\n"
                                 << PjlLines(got) << "---- expected\n"
                                 << PjlLines(want);
    }
};

// Nothing stored: the preferences are the model's defaults, so the test
// page prints one page a sheet (its own 4-up is the plain road's), as
// --nup 1 prints it; options given go over them.
TEST_F(VastprintUi, WithoutStoredPreferencesTheModelsDefaultsServe) {
    const std::string plain = Job("--nup 1");
    ASSERT_FALSE(plain.empty());
    ExpectSameJob(Job("--ui"), plain, "--ui");
    const std::string options = Job("--nup 2 --duplex --mono");
    EXPECT_FALSE(options == plain);
    ExpectSameJob(Job("--ui --nup 2 --duplex --mono"), options, "--ui with options");
}

// A stamp text is 1 to 32 characters of UTF-8; a run with a stamp and
// annotations prints (what they draw is the interface library's, at the
// end of each page).
TEST_F(VastprintUi, StampTextsAreCheckedAndPrint) {
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"--stamp ''", 2, "--stamp: an empty value"},
        {"--stamp 123456789012345678901234567890123", 2, "a stamp is 1 to 32 characters"},
        {"--stamp \"$(printf '\\377')\"", 2, "a stamp is 1 to 32 characters"},
        {"--stamp", 2, "--stamp needs a value TEXT"},
        {"--nup 1 --stamp 12345678901234567890123456789012 --annotate", 0, ""},
        {"--ui --stamp 'Entwurf über' --annotate", 0, ""},
    };
    for (const auto& c : cases) {
        const vast::testing::ToolResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

// scripts/print --ui --stamp DRAFT --annotate --preview: the stamp lands
// where the overlay's layout and FreeType put it (at least 97 % of each
// set of pixels in the other, counted where the page itself is white),
// and --annotate adds one line of text in the annotation font.
TEST_F(VastprintUi, TheStampAndTheAnnotationLineReachTheSheet) {
    // The plain page first (it sets the printer up), then the two stamped
    // ones at once, each into a folder of its own.
    const std::vector<std::string> options = {"", "--stamp DRAFT", "--stamp DRAFT --annotate"};
    std::vector<std::string> runs;
    for (size_t i = 0; i < options.size(); ++i) {
        runs.push_back("--ui --preview '" + HostFile("preview-" + std::to_string(i)) + "' " +
                       options[i]);
    }
    std::vector<vast::testing::ToolResult> results = {Run(runs[0])};
    for (const auto& r :
         vast::testing::RunToolAtOnce(Root(), VAST_VASTPRINT, {runs[1], runs[2]})) {
        results.push_back(r);
    }
    vastprint::Picture sheets[3];
    for (size_t i = 0; i < options.size(); ++i) {
        ASSERT_EQ(results[i].status, 0) << options[i] << ": " << results[i].err;
        std::string error;
        ASSERT_TRUE(vastprint::ReadPicture(
            HostFile("preview-" + std::to_string(i)) + "/side-001.png", &sheets[i], &error))
            << error;
    }
    const vastprint::Picture &plain = sheets[0], &stamped = sheets[1], &annotated = sheets[2];
    ASSERT_EQ(plain.width, stamped.width);
    ASSERT_EQ(plain.height, stamped.height);
    ASSERT_EQ(plain.width, annotated.width);
    ASSERT_EQ(plain.height, annotated.height);
    // The stamp's and the annotation's fonts as the job carries them (a
    // record never written, or one without a face or height, as this
    // process fills it without a resource module: the default stamp font).
    vast::gdihost::Options job;
    job.printer = u"Vast X8050";
    job.items = {{299, 6, 0, u"DRAFT"}};
    vast::gdihost::GdiHost host(job);
    ASSERT_TRUE(host.Load() && host.BuildDevmode()) << host.FailedCall();
    void* dm = host.Devmode().data();
    auto font = [dm](WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        LOGFONTW f{};
        if (item_GetValue(id, dm, nullptr, &type, &size, &value) == ITEM_OK &&
            type == ITEMTYPE_REC92 && size == sizeof(LOGFONTW) && value != 0) {
            std::memcpy(&f, reinterpret_cast<const void*>(value), sizeof f);
        }
        if (f.lfFaceName[0] == 0 || f.lfHeight == 0) {
            // The default stamp font as the resource module gives it (this
            // process has no resource module to ask).
            f = {};
            f.lfHeight = -80;
            f.lfWeight = FW_NORMAL;
            std::char_traits<char16_t>::copy(f.lfFaceName, u"DejaVu Sans", 12);
        }
        return f;
    };
    const LOGFONTW stampFont = font(304), annotationFont = font(357);
    std::string error;
    const vast::testing::StampInk expected = vast::testing::StampOnPicture(
        vast::testing::PrintedStamp(u"DRAFT", stampFont, 600, 0, 0),
        vast::testing::PortraitA4Area(0), stamped.width, stamped.height, 0, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask stamp, page;
    vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                      plain.height, &stamp, &page);
    const vast::testing::Overlap o = vast::testing::CompareInk(expected.text, stamp, &page);
    ASSERT_GT(o.reference, 0u);
    EXPECT_GE(o.OfReference(), 0.97) << o.both << " of " << o.reference << "; " << o.Centres();
    EXPECT_GE(o.OfDrawn(), 0.97) << o.both << " of " << o.drawn;
    // The annotation line: new ink in one band no wider across the text
    // than a line of the annotation font.
    vast::testing::SheetMask line, stampedInk;
    vast::testing::PictureDifferences(stamped.bgr.data(), annotated.bgr.data(), stamped.width,
                                      stamped.height, &line, &stampedInk);
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (size_t i = 0; i < line.on.size(); ++i) {
        if (line.on[i]) {
            const int x = int(i % size_t(line.width)), y = int(i / size_t(line.width));
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "no annotation drawn";
    const int across = std::min(right - left, bottom - top) + 1;
    EXPECT_LE(across, std::abs(MulDiv(annotationFont.lfHeight, 600, 72)))
        << "one line of text in the annotation font";
}

// A landscape document printed one-up carries the stamp too, also on a
// page the application drew nothing on: the page is turned onto the
// upright sheet, and the tiles turn with it: they run along the page's own
// text lines, up the sheet.
TEST_F(VastprintUi, ALandscapePageCarriesTheStamp) {
    const std::string doc = HostFile("landscape.txt");
    std::ofstream(doc) << "orientation: landscape\n";
    const vast::testing::ToolResult plainRun =
        Run("--ui --preview '" + HostFile("plain") + "' '" + doc + "'");
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    const vast::testing::ToolResult stampRun =
        Run("--ui --stamp DRAFT --preview '" + HostFile("stamped") + "' '" + doc + "'");
    ASSERT_EQ(stampRun.status, 0) << stampRun.err;
    vastprint::Picture plain, stamped;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(HostFile("plain") + "/side-001.png", &plain, &error))
        << error;
    ASSERT_TRUE(vastprint::ReadPicture(HostFile("stamped") + "/side-001.png", &stamped, &error))
        << error;
    ASSERT_EQ(plain.width, stamped.width);
    ASSERT_EQ(plain.height, stamped.height);
    ASSERT_LT(stamped.width, stamped.height) << "the A4 sheet feeds upright for a landscape page too";
    // The default stamp font (no preferences stored a stamp).
    LOGFONTW font{};
    font.lfHeight = -80;
    font.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(font.lfFaceName, u"DejaVu Sans", 12);
    const vast::testing::StampInk expected = vast::testing::StampOnPicture(
        vast::testing::PrintedStamp(u"DRAFT", font, 600, 0, 0), vast::testing::TiledA4Area(true),
        stamped.width, stamped.height, 0, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask stamp, page;
    vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                      plain.height, &stamp, &page);
    const vast::testing::Overlap o = vast::testing::CompareInk(expected.text, stamp, &page);
    ASSERT_GT(o.reference, 1000u);
    EXPECT_GE(o.OfReference(), 0.97) << o.both << " of " << o.reference << "; " << o.Centres();
    EXPECT_GE(o.OfDrawn(), 0.97) << o.both << " of " << o.drawn;
}

// The printer's switch that turns the page's pictures with the page (5149),
// set as the device settings store it: the printer's device data read,
// the byte changed and the whole stored back. The stored value is read
// back the way every job reads it. The sandbox is taken afresh first: the
// runs before made the printer and stored its data.
void SetPictureTurnSwitch(const std::string& root, bool on) {
    constexpr WORD kPictureTurn = 5149;
    vast::testing::SetSandboxRoot(root);
    // The driver's libraries, item access among them, loaded as the
    // device sheet has them; the printer opened to be administered.
    vast::gdihost::Options options;
    options.printer = u"Vast X8050";
    vast::gdihost::GdiHost host(options);
    ASSERT_TRUE(host.Load()) << host.FailedCall();
    HANDLE printer = nullptr;
    LPWSTR name = const_cast<LPWSTR>(u"Vast X8050");
    PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name, &printer, &admin));
    DDDSET* set = ddd_Open(printer);
    ASSERT_NE(set, nullptr);
    std::vector<BYTE> data(DEVDATA_SIZE, 0), back(DEVDATA_SIZE, 0);
    EXPECT_TRUE(prn_ReadDeviceData(printer, data.data(), set));
    EXPECT_EQ(item_SetByType(nullptr, data.data(), kPictureTurn, ITEMTYPE_BYTE, on ? 1 : 0),
              ITEM_OK);
    EXPECT_TRUE(prn_SetChunkedData(printer, data.data(), DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    DWORD stored = 2;
    EXPECT_TRUE(prn_ReadDeviceData(printer, back.data(), set));
    EXPECT_TRUE(item_GetNumber(kPictureTurn, nullptr, back.data(), &stored));
    EXPECT_EQ(stored, on ? 1u : 0u) << "the switch as a job reads it";
    ddd_Close(set);
    ClosePrinter(printer);
}

// Where the model puts every annotation text: the bottom left corner.
constexpr unsigned kBottomLeft = 0x103;

struct Date {
    int year, month, day;
};

// The annotation texts of page `page` of a document: the user, the user on
// the machine, the document's name, the page number, the date and the time,
// as a user reads them in the printer's texts (" page" after the number,
// the date in the order of the user's locale). On the line they are joined
// by " : ".
std::vector<std::u16string> AnnotationTexts(const std::u16string& document, int page, Date date,
                                            const std::u16string& time) {
    WCHAR user[256] = {}, computer[256] = {}, order[4] = {};
    DWORD userChars = 256, computerChars = 256;
    EXPECT_TRUE(GetUserNameW(user, &userChars));
    EXPECT_TRUE(GetComputerNameW(computer, &computerChars));
    EXPECT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, order, 4), 0);
    char day[16], month[16], year[16];
    std::snprintf(day, sizeof day, "%02d", date.day);
    std::snprintf(month, sizeof month, "%02d", date.month);
    std::snprintf(year, sizeof year, "%d", date.year);
    const std::string dateText = order[0] == u'0'   ? std::string(month) + "/" + day + "/" + year
                                 : order[0] == u'1' ? std::string(day) + "/" + month + "/" + year
                                                    : std::string(year) + "/" + month + "/" + day;
    // The host text holds at most 31 characters.
    const std::u16string host = (std::u16string(user) + u"\\" + computer).substr(0, 31);
    return {user, host, document, vast::Utf8ToUtf16(std::to_string(page)) + u" page",
            vast::Utf8ToUtf16(dateText), time};
}

// A stamp picture of 6 x 3 pixels at 236 pixels per metre, an inch wide
// and half an inch high (600 x 300 pixels at 600 dpi), black where '#'
// stands, top row first. No quarter turn or mirror of it matches itself.
constexpr int kPictureWidth = 6, kPictureHeight = 3, kPelsPerMetre = 236;
const char* const kPictureRows[kPictureHeight] = {"######", "#.....", "#.##.."};

// The picture as a 24-bit BMP file (rows bottom first, each padded to
// four bytes), written byte by byte from the file format; with `scale`,
// each of its pixels `scale` pixels wide and high at `scale` times the
// pixels per metre, so that it prints the same.
void WritePicture(const std::string& path, int scale = 1) {
    const uint32_t width = uint32_t(kPictureWidth * scale), height = uint32_t(kPictureHeight * scale);
    const uint32_t row = (width * 3 + 3) & ~3u, pixels = row * height;
    const uint32_t perMetre = uint32_t(kPelsPerMetre * scale);
    std::string bytes;
    auto put = [&bytes](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bytes += char((v >> (8 * i)) & 0xFF);
        }
    };
    bytes += "BM";
    put(14 + 40 + pixels, 4), put(0, 4), put(14 + 40, 4);
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2), put(0, 4);
    put(pixels, 4), put(perMetre, 4), put(perMetre, 4), put(0, 4), put(0, 4);
    for (int y = int(height) - 1; y >= 0; --y) {
        for (int x = 0; x < int(width); ++x) {
            put(kPictureRows[y / scale][x / scale] == '#' ? 0 : 0xFFFFFF, 3);
        }
        put(0, int(row - width * 3));
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tiled picture on the sheet: tiles of the picture's own size at 600
// dpi, each scaled from its pixels, laid side by side in the page's own
// axes from the overlay area's corner until they cover it, cut at the
// printable area.
vast::testing::SheetMask PictureTiles(const vast::testing::StampArea& a, int w, int h) {
    const double inches = 1 / (kPelsPerMetre * 0.0254);
    const double tileW = std::floor(600 * kPictureWidth * inches);
    const double tileH = std::floor(600 * kPictureHeight * inches);
    // The picture's column (or row) under a pixel centre's distance from
    // the area's edge, -1 outside the area.
    auto cell = [](double at, double length, double tile, int pixels) {
        return at < 0 || at >= length ? -1
                                      : int((at - std::floor(at / tile) * tile) * pixels / tile);
    };
    // The area's axes run along the sheet's (upright) or across them
    // (turned): each sheet column and row gives one of the picture's.
    std::vector<int> fromX(size_t(w), -1), fromY(size_t(h), -1);
    for (long x = 0; x < w; ++x) {
        const double at = x + 0.5 - a.left;
        fromX[size_t(x)] = a.turned ? cell(at, a.height, tileH, kPictureHeight)
                                    : cell(at, a.width, tileW, kPictureWidth);
    }
    for (long y = 0; y < h; ++y) {
        fromY[size_t(y)] = a.turned ? cell(a.bottom - (y + 0.5), a.width, tileW, kPictureWidth)
                                    : cell(y + 0.5 - a.top, a.height, tileH, kPictureHeight);
    }
    vast::testing::SheetMask ink(w, h);
    for (long y = 0; y < h; ++y) {
        for (long x = 0; x < w; ++x) {
            const int cx = fromX[size_t(x)], cy = fromY[size_t(y)];
            if (cx < 0 || cy < 0 || vast::testing::stamp_detail::Clipped(a, x, y)) {
                continue;
            }
            const int px = a.turned ? cy : cx, py = a.turned ? cx : cy;
            if (kPictureRows[py][px] == '#') {
                ink.Set(x, y);
            }
        }
    }
    return ink;
}

// The pixels of a sheet that are not white.
vast::testing::SheetMask Ink(const vastprint::Picture& p) {
    vast::testing::SheetMask ink(p.width, p.height);
    for (size_t i = 0; i < ink.on.size(); ++i) {
        const uint8_t* px = p.bgr.data() + 3 * i;
        ink.on[i] = (px[0] & px[1] & px[2]) != 255;
    }
    return ink;
}

// A box of sheet pixels, its right and bottom edges outside.
struct Box {
    long left, top, right, bottom;
};

// The box around a mask's pixels, widened by `margin` on every side.
Box Around(const vast::testing::SheetMask& m, long margin) {
    Box b{m.width, m.height, 0, 0};
    for (long y = 0; y < m.height; ++y) {
        for (long x = 0; x < m.width; ++x) {
            if (m.At(x, y)) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
            }
        }
    }
    return {b.left - margin, b.top - margin, b.right + margin, b.bottom + margin};
}

bool Near(const vast::testing::SheetMask& m, long x, long y, long reach) {
    for (long dy = -reach; dy <= reach; ++dy) {
        for (long dx = -reach; dx <= reach; ++dx) {
            if (m.At(x + dx, y + dy)) {
                return true;
            }
        }
    }
    return false;
}

// How a line of small text meets its reference within a box: a pixel of
// either counts as met when the other has one within a pixel of it (a
// 10-point line's strokes are 8 pixels wide, and where a glyph's edge
// falls within a pixel is the renderer's own convention); pixels within two
// pixels of `other` (another overlay's reference) are left out of both.
struct Met {
    size_t reference = 0, referenceMet = 0, drawn = 0, drawnMet = 0;
    double OfReference() const { return reference ? double(referenceMet) / double(reference) : 0; }
    double OfDrawn() const { return drawn ? double(drawnMet) / double(drawn) : 0; }
};
Met LineOverlap(const vast::testing::SheetMask& reference, const vast::testing::SheetMask& drawn,
                const vast::testing::SheetMask& other, Box box) {
    Met o;
    for (long y = box.top; y < box.bottom; ++y) {
        for (long x = box.left; x < box.right; ++x) {
            const bool r = reference.At(x, y), d = drawn.At(x, y);
            if (!(r || d) || Near(other, x, y, 2)) {
                continue;
            }
            if (r) {
                ++o.reference;
                o.referenceMet += Near(drawn, x, y, 1);
            }
            if (d) {
                ++o.drawn;
                o.drawnMet += Near(reference, x, y, 1);
            }
        }
    }
    return o;
}

// A booklet printed with the annotation line: both pages of a side draw
// their annotation in the sheet's axes, where two lines would lie on top of
// each other; each side shows one line, legible, as an N-up sheet shows
// one. Twelve blank pages make six sides, and where a page of two digits
// shares its side with one of one digit ((12, 1), (2, 11), (10, 3), (4,
// 9)), two lines would also differ in every text after the number. Each
// side's ink is one line's: FreeType's rendering of the line of one of the
// document's pages, within 3 %, and lies in a band no wider across than a
// line of the annotation font.
TEST_F(VastprintUi, EachBookletSideShowsOneAnnotationLine) {
    const std::string document = HostFile("booklet.txt");
    std::ofstream(document) << "name: Booklet\npages: 12\n";
    const std::string dir = HostFile("booklet");
    const vast::testing::ToolResult r =
        Run("--booklet --annotate --clock '2026-12-17 09:30' --preview '" + dir + "' '" + document +
            "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("job 1: 6 sides on 3 sheets,"), std::string::npos) << r.out;
    // The default annotation font, 10 points of DejaVu Sans.
    LOGFONTW font{};
    font.lfHeight = -10;
    font.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(font.lfFaceName, u"DejaVu Sans", 12);
    // Each page's line alone, rendered by FreeType into a strip as wide as
    // the printable area.
    std::vector<size_t> lineInk(13);
    vast::testing::StampArea strip;
    strip.width = 4762;
    strip.height = 400;
    for (int page = 1; page <= 12; ++page) {
        std::u16string line;
        for (const std::u16string& t :
             AnnotationTexts(u"Booklet", page, {2026, 12, 17}, u"09:30")) {
            line += (line.empty() ? u"" : u" : ") + t;
        }
        std::string error;
        const vast::testing::StampInk ink = vast::testing::StampOnPicture(
            vast::testing::PrintedStamp(line, font, 600, 0, kBottomLeft), strip, 4800, 400, 0,
            &error);
        ASSERT_TRUE(error.empty()) << error;
        lineInk[size_t(page)] = ink.text.Count();
        ASSERT_GT(lineInk[size_t(page)], 5000u);
    }
    // The sides are read at once, each with its ink (pixels not white)
    // and the box around it, in one pass.
    struct SideInk {
        bool read = false;
        std::string error;
        size_t count = 0;
        long left = LONG_MAX, right = -1, top = LONG_MAX, bottom = -1;
    };
    SideInk sides[6];
    {
        std::vector<std::thread> readers;
        for (int k = 0; k < 6; ++k) {
            readers.emplace_back([&, k] {
                char name[32];
                std::snprintf(name, sizeof name, "/side-%03d.png", k + 1);
                vastprint::Picture picture;
                SideInk& i = sides[k];
                i.read = vastprint::ReadPicture(dir + name, &picture, &i.error);
                const uint8_t* px = picture.bgr.data();
                for (long y = 0; i.read && y < picture.height; ++y) {
                    for (long x = 0; x < picture.width; ++x, px += 3) {
                        if ((px[0] & px[1] & px[2]) != 255) {
                            ++i.count;
                            i.left = std::min(i.left, x), i.right = std::max(i.right, x);
                            i.top = std::min(i.top, y), i.bottom = std::max(i.bottom, y);
                        }
                    }
                }
            });
        }
        for (std::thread& t : readers) {
            t.join();
        }
    }
    for (int side = 1; side <= 6; ++side) {
        const SideInk& i = sides[side - 1];
        ASSERT_TRUE(i.read) << "side " << side << ": " << i.error;
        const size_t count = i.count;
        const long left = i.left, right = i.right, top = i.top, bottom = i.bottom;
        int page = 0;
        for (int p = 1; p <= 12; ++p) {
            const double ratio = double(count) / double(lineInk[size_t(p)]);
            if (ratio > 0.97 && ratio < 1.03 &&
                (page == 0 || std::abs(ratio - 1) <
                                  std::abs(double(count) / double(lineInk[size_t(page)]) - 1))) {
                page = p;
            }
        }
        EXPECT_NE(page, 0) << "side " << side << ": " << count << " pixels of ink, one line "
                           << lineInk[1] << " (page 1) to " << lineInk[12] << " (page 12)";
        // One line: its ink lies in one band across the line.
        ASSERT_GE(right, 0) << "side " << side << ": no annotation";
        EXPECT_LE(std::min(right - left, bottom - top) + 1,
                  std::abs(MulDiv(font.lfHeight, 600, 72)))
            << "side " << side;
    }
}

// The layouts the overlays are printed in: a page upright on the sheet
// (portrait one- and four-up) and one turned a quarter onto it (landscape
// one-up, portrait two-up), with and without --ui. The one-up portrait page
// is printed as posters of 2 x 2 and 3 x 3 sheets too: a poster enlarges
// the page, not its overlays, so every sheet of it carries the overlays as
// the one-up sheet does.
struct OverlayLayout {
    const char* name;
    const char* options;
    bool landscape;
    bool turned; // the page lies a quarter turned on the sheet
    bool ui;
    bool posters;
};
const OverlayLayout kOverlayLayouts[] = {
    {"OneUpPortrait", "--nup 1", false, false, true, true},
    {"OneUpLandscape", "--nup 1", true, true, true, false},
    {"TwoUpPortrait", "--nup 2", false, true, true, false},
    {"FourUpPortrait", "--nup 4", false, false, true, false},
    // Without --ui the same stamp and line in the same default fonts.
    {"OneUpPortraitWithoutUi", "--nup 1", false, false, false, false},
};
// The posters' tiles across (and down).
constexpr unsigned kPosters[] = {2, 3};

// One layout a test, so that the layouts print side by side.
void PrintTo(const OverlayLayout& l, std::ostream* os) {
    *os << l.name;
}

class VastprintOverlays : public VastprintUi,
                          public ::testing::WithParamInterface<OverlayLayout> {};

// The tiled text stamp, the tiled picture stamp and the annotation line
// lie in the page's own axes, with the printer's switch that turns the
// page's pictures off and on (with --ui), and with and without --ui (the
// same default fonts either way). The pages are left blank by the
// document, so every inked pixel is the overlay's, one overlay a job: each
// meets the test's own layout of it at least 97 % both ways (FreeType's
// glyphs for the texts; the line's six texts joined at the bottom left of
// the printable area, at a clock the run sets; the picture's pixels in
// tiles of its own size from the area's corner; with the switch on, the
// picture stamp has pixels enough to be turned). Each sheet of a poster
// of the page, the text stamp with the annotation line and the picture
// stamp alike, is the one-up sheet pixel for pixel: its stamp's tiles and
// its line at the one-up scale, none missing, none enlarged.
TEST_P(VastprintOverlays, TiledStampsAndAnnotationsRunAlongThePagesTextLines) {
    const OverlayLayout& layout = GetParam();
    const std::string document = HostFile("document.txt");
    std::ofstream(document) << "name: Annotated\norientation: "
                            << (layout.landscape ? "landscape" : "portrait") << "\n";
    // The picture as it is, and (for the runs with the switch on) 24 times
    // as many pixels, more than 64 a side, which a page with its pictures
    // turned turns: both print alike.
    const std::string pictures[2] = {HostFile("arrow.bmp"), HostFile("arrow-large.bmp")};
    WritePicture(pictures[0]);
    WritePicture(pictures[1], 24);
    // Two jobs a run: the text stamp with the annotation line, and the
    // picture stamp.
    auto job = [&](bool on, size_t k) {
        return k == 0 ? std::string("--stamp DRAFT --annotate --clock '2026-12-17 09:30'")
                      : "--stamp-picture '" + pictures[on] + "'";
    };
    constexpr size_t kJobs = 2;
    auto folder = [](bool on, size_t k) {
        return "p" + std::to_string(on) + std::to_string(k);
    };
    // A poster's job, and the one-up job it is held against, are kept;
    // the poster's sheets are not pictured.
    auto spool = [&](bool on, size_t k, unsigned poster) {
        return HostFile(folder(on, k) + "-" + std::to_string(poster) + ".spl");
    };
    auto bytesOf = [](const std::string& file) {
        const std::string b = vast::testing::ReadHostFile(file);
        return std::vector<uint8_t>(b.begin(), b.end());
    };
    auto runOf = [&](bool on, size_t k, unsigned poster = 0) {
        const bool kept = layout.posters && !on;
        const std::string output = poster ? "--out '" + spool(on, k, poster) + "'"
                                          : "--preview '" + HostFile(folder(on, k)) + "'" +
                                                (kept ? " --out '" + spool(on, k, 1) + "'" : "");
        const std::string options =
            poster ? "--poster " + std::to_string(poster) : std::string(layout.options);
        return std::string(layout.ui ? "--ui " : "") + output + " " + job(on, k) + " " + options +
               " '" + document + "'";
    };
    // Runs with the switch off, then on; the first run sets the printer up.
    const std::vector<bool> switches = layout.ui ? std::vector<bool>{false, true}
                                                 : std::vector<bool>{false};
    {
        const vast::testing::ToolResult r = Run(runOf(false, 0));
        ASSERT_EQ(r.status, 0) << runOf(false, 0) << ": " << r.err;
    }
    for (const bool on : switches) {
        std::vector<std::string> batch;
        for (size_t k = on ? 0 : 1; k < kJobs; ++k) {
            batch.push_back(runOf(on, k));
        }
        for (size_t k = 0; layout.posters && !on && k < kJobs; ++k) {
            for (const unsigned poster : kPosters) {
                batch.push_back(runOf(on, k, poster));
            }
        }
        if (on) {
            SetPictureTurnSwitch(Root(), true);
        }
        const auto results = vast::testing::RunToolAtOnce(Root(), VAST_VASTPRINT, batch);
        for (size_t j = 0; j < batch.size(); ++j) {
            ASSERT_EQ(results[j].status, 0) << batch[j] << ": " << results[j].err;
        }
    }
    // The default stamp font (no preferences stored a stamp) and the
    // default annotation font, 10 points of the same face.
    LOGFONTW stampFont{};
    stampFont.lfHeight = -80;
    stampFont.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(stampFont.lfFaceName, u"DejaVu Sans", 12);
    LOGFONTW lineFont = stampFont;
    lineFont.lfHeight = -10;
    const std::vector<std::u16string> texts =
        AnnotationTexts(u"Annotated", 1, {2026, 12, 17}, u"09:30");
    // The line, and its texts' own pixels: those of the line up to a text
    // that the line up to the text before lacks (the line starts at its
    // left end, so each beginning lies where the whole line puts it).
    std::vector<std::u16string> prefixes;
    for (const std::u16string& t : texts) {
        prefixes.push_back(prefixes.empty() ? t : prefixes.back() + u" : " + t);
    }
    const std::u16string& line = prefixes.back();
    {
        const vast::testing::StampArea area = vast::testing::TiledA4Area(layout.turned);
        std::string error;
        // The references depend on the layout alone.
        vast::testing::SheetMask stamp, annotation, tiles, nearLine;
        std::vector<vast::testing::SheetMask> textInk;
        std::vector<Box> textBoxes;
        Box band{};
        for (const bool on : switches) {
            const std::string what = std::string(layout.options) +
                                     (layout.landscape ? " landscape" : " portrait") +
                                     (layout.ui ? " --ui" : "") +
                                     (on ? ", pictures turned" : "");
            // The two sheets are read at once.
            vastprint::Picture sheets[2];
            std::string errors[2];
            bool read[2] = {};
            {
                std::vector<std::thread> readers;
                for (size_t k = 0; k < kJobs; ++k) {
                    readers.emplace_back([&, k] {
                        read[k] = vastprint::ReadPicture(HostFile(folder(on, k)) + "/side-001.png",
                                                         &sheets[k], &errors[k]);
                    });
                }
                for (std::thread& t : readers) {
                    t.join();
                }
            }
            for (size_t k = 0; k < kJobs; ++k) {
                ASSERT_TRUE(read[k]) << what << ": " << errors[k];
                ASSERT_LT(sheets[k].width, sheets[k].height)
                    << what << ": the A4 sheet feeds upright";
            }
            const int w = sheets[0].width, h = sheets[0].height;
            if (stamp.on.empty()) {
                stamp = vast::testing::StampOnPicture(
                            vast::testing::PrintedStamp(u"DRAFT", stampFont, 600, 0, 0), area, w,
                            h, 0, &error)
                            .text;
                annotation = vast::testing::StampOnPicture(
                                 vast::testing::PrintedStamp(line, lineFont, 600, 0, kBottomLeft),
                                 area, w, h, 0, &error)
                                 .text;
                tiles = PictureTiles(area, w, h);
                ASSERT_TRUE(error.empty()) << error;
                vast::testing::SheetMask before(w, h);
                for (const std::u16string& prefix : prefixes) {
                    vast::testing::SheetMask upTo =
                        vast::testing::StampOnPicture(
                            vast::testing::PrintedStamp(prefix, lineFont, 600, 0, kBottomLeft),
                            area, w, h, 0, &error)
                            .text;
                    vast::testing::SheetMask own = upTo;
                    for (size_t i = 0; i < own.on.size(); ++i) {
                        own.on[i] &= uint8_t(!before.on[i]);
                    }
                    textBoxes.push_back(Around(own, 1));
                    textInk.push_back(std::move(own));
                    before = std::move(upTo);
                }
                band = Around(annotation, 8);
                nearLine = vast::testing::SheetMask(w, h);
                for (long y = band.top; y < band.bottom; ++y) {
                    for (long x = band.left; x < band.right; ++x) {
                        nearLine.Set(x, y);
                    }
                }
            }
            // The stamp, its tiles near the line left out.
            const vast::testing::SheetMask ink = Ink(sheets[0]);
            const vast::testing::Overlap o = vast::testing::CompareInk(stamp, ink, &nearLine);
            ASSERT_GT(o.reference, 1000u) << what;
            EXPECT_GE(o.OfReference(), 0.97)
                << what << ", the stamp: " << o.both << " of " << o.reference << "; "
                << o.Centres();
            EXPECT_GE(o.OfDrawn(), 0.97)
                << what << ", the stamp: " << o.both << " of " << o.drawn;
            // The annotation line, the stamp's glyphs where they cross it
            // left out.
            const Met m = LineOverlap(annotation, ink, stamp, band);
            ASSERT_GT(m.reference, 1000u) << what;
            EXPECT_GE(m.OfReference(), 0.97) << what << ", the annotation line: "
                                             << m.referenceMet << " of " << m.reference;
            EXPECT_GE(m.OfDrawn(), 0.97)
                << what << ", the annotation line: " << m.drawnMet << " of " << m.drawn;
            // Each text of the line on its own, where its glyphs lie.
            for (size_t t = 0; t < texts.size(); ++t) {
                const Met e = LineOverlap(textInk[t], ink, stamp, textBoxes[t]);
                EXPECT_GE(e.OfReference(), 0.97)
                    << what << ", \"" << vast::Utf16ToUtf8(texts[t]) << "\": " << e.referenceMet
                    << " of " << e.reference;
                EXPECT_GE(e.OfDrawn(), 0.97)
                    << what << ", \"" << vast::Utf16ToUtf8(texts[t]) << "\": " << e.drawnMet
                    << " of " << e.drawn;
            }
            // The tiled picture.
            const vast::testing::Overlap p = vast::testing::CompareInk(tiles, Ink(sheets[1]));
            ASSERT_GT(p.reference, 1000u) << what;
            EXPECT_GE(p.OfReference(), 0.97)
                << what << ", the picture: " << p.both << " of " << p.reference << "; "
                << p.Centres();
            EXPECT_GE(p.OfDrawn(), 0.97)
                << what << ", the picture: " << p.both << " of " << p.drawn;
            // Each poster sheet against the one-up sheet just held: the same
            // page data, which the decoder reads as the same pixels.
            if (!layout.posters || on) {
                continue;
            }
            for (size_t k = 0; k < kJobs; ++k) {
                const krnv::Job oneUp = krnv::Parse(bytesOf(spool(on, k, 1)));
                ASSERT_TRUE(oneUp.errors.empty()) << oneUp.errors[0];
                ASSERT_EQ(oneUp.pages.size(), 1u);
                const krnv::Page& want = oneUp.pages[0];
                for (const unsigned poster : kPosters) {
                    const krnv::Job posterJob = krnv::Parse(bytesOf(spool(on, k, poster)));
                    ASSERT_TRUE(posterJob.errors.empty()) << posterJob.errors[0];
                    EXPECT_EQ(posterJob.pages.size(), size_t(poster) * poster);
                    for (size_t t = 0; t < posterJob.pages.size(); ++t) {
                        const krnv::Page& got = posterJob.pages[t];
                        EXPECT_TRUE(got.width == want.width && got.height == want.height &&
                                    got.format == want.format && got.streams == want.streams)
                            << "poster " << poster << ", " << (k ? "picture" : "text")
                            << " stamp: sheet " << t + 1 << " is not the one-up sheet";
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VastprintUi, VastprintOverlays, ::testing::ValuesIn(kOverlayLayouts),
                         [](const ::testing::TestParamInfo<OverlayLayout>& info) {
                             return std::string(info.param.name);
                         });

// The layouts a document picture is printed in: upright on the sheet
// (portrait one- and four-up) and turned onto it (landscape one-up,
// portrait two-up).
struct PictureLayout {
    const char* name;
    const char* options;
    bool landscape;
};
const PictureLayout kPictureLayouts[] = {
    {"OneUpPortrait", "--nup 1", false},
    {"OneUpLandscape", "--nup 1", true},
    {"TwoUpPortrait", "--nup 2", false},
    {"FourUpPortrait", "--nup 4", false},
};

void PrintTo(const PictureLayout& l, std::ostream* os) {
    *os << l.name;
}

class VastprintPictures : public VastprintUi,
                          public ::testing::WithParamInterface<PictureLayout> {};

// The colours of the quadrant picture, and none (paper, or a colour none
// of them is).
enum Quadrant { kRed, kGreen, kBlue, kBlack, kNone };

// A picture of four quadrants, red, green, blue and black from the top
// left in reading order: no quarter turn or mirror of it matches itself.
vastprint::Picture QuadrantPicture(int width, int height) {
    vastprint::Picture q;
    q.width = width;
    q.height = height;
    q.bgr.resize(size_t(width) * size_t(height) * 3);
    static const uint8_t kBgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int quadrant = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
            std::memcpy(&q.bgr[3 * (size_t(y) * size_t(width) + size_t(x))], kBgr[quadrant], 3);
        }
    }
    return q;
}

// Which quadrant's colour a printed pixel shows.
Quadrant QuadrantOf(const uint8_t* bgr) {
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    if (r < 96 && g < 96 && b < 96) {
        return kBlack;
    }
    if (r > 160 && g < 128 && b < 128) {
        return kRed;
    }
    if (g > 128 && r < 128 && b < 160) {
        return kGreen;
    }
    if (b > 128 && r < 128 && g < 160) {
        return kBlue;
    }
    return kNone;
}

// A document picture prints whole and in place with the printer's switch
// that turns the page's pictures on as with it off: each quadrant's colour
// covers the same sheet pixels, at least 97 % both ways, on a page upright
// on the sheet as on one turned onto it. One-up, the picture has the size
// the document gives it (100 mm wide at 600 dpi, in its proportions).
TEST_P(VastprintPictures, DocumentPicturesPrintWholeAndInPlaceWithThePagesPicturesTurned) {
    const PictureLayout& layout = GetParam();
    constexpr int kWidth = 240, kHeight = 160;
    std::string error;
    ASSERT_TRUE(vastprint::WritePng(QuadrantPicture(kWidth, kHeight), HostFile("quadrants.png"),
                                    &error))
        << error;
    const std::string document = HostFile("pictures.txt");
    std::ofstream(document) << "name: Pictures\norientation: "
                            << (layout.landscape ? "landscape" : "portrait")
                            << "\npicture: quadrants.png 20 30 100\n";
    vastprint::Picture sheets[2];
    for (const bool on : {false, true}) {
        // The first run sets the printer up.
        if (on) {
            SetPictureTurnSwitch(Root(), true);
        }
        const std::string folder = HostFile(on ? "on" : "off");
        const vast::testing::ToolResult r = Run("--preview '" + folder + "' " + layout.options +
                                                " '" + document + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(vastprint::ReadPicture(folder + "/side-001.png", &sheets[on], &error)) << error;
    }
    ASSERT_EQ(sheets[0].width, sheets[1].width);
    ASSERT_EQ(sheets[0].height, sheets[1].height);
    const int w = sheets[0].width, h = sheets[0].height;
    std::vector<vast::testing::SheetMask> masks[2];
    for (int k = 0; k < 2; ++k) {
        masks[k].assign(4, vast::testing::SheetMask(w, h));
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const Quadrant q =
                    QuadrantOf(&sheets[k].bgr[3 * (size_t(y) * size_t(w) + size_t(x))]);
                if (q != kNone) {
                    masks[k][q].Set(x, y);
                }
            }
        }
    }
    const char* const names[] = {"red", "green", "blue", "black"};
    for (int q = 0; q < 4; ++q) {
        const vast::testing::Overlap o = vast::testing::CompareInk(masks[0][q], masks[1][q]);
        ASSERT_GT(o.reference, 10000u) << names[q];
        EXPECT_GE(o.OfReference(), 0.97)
            << names[q] << ": " << o.both << " of " << o.reference << "; " << o.Centres();
        EXPECT_GE(o.OfDrawn(), 0.97) << names[q] << ": " << o.both << " of " << o.drawn;
    }
    if (std::string(layout.options) == "--nup 1") {
        // The whole picture, its quadrants together, in the page's axes:
        // 100 mm by two thirds of that, along the sheet or across it.
        vast::testing::SheetMask all(w, h);
        for (size_t i = 0; i < all.on.size(); ++i) {
            for (int q = 0; q < 4; ++q) {
                all.on[i] |= masks[1][q].on[i];
            }
        }
        const Box b = Around(all, 0);
        const long along = std::lround(100 / 25.4 * 600), across = std::lround(along * 2 / 3.0);
        const long wide = layout.landscape ? across : along, high = layout.landscape ? along : across;
        EXPECT_NEAR(b.right - b.left, wide, 8);
        EXPECT_NEAR(b.bottom - b.top, high, 8);
    }
}

INSTANTIATE_TEST_SUITE_P(VastprintUi, VastprintPictures, ::testing::ValuesIn(kPictureLayouts),
                         [](const ::testing::TestParamInfo<PictureLayout>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
