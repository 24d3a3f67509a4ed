// The Colour tab's colour matching as a user meets it on the shipped
// printer: every choice of the matching list (1222) and of the list below
// it (1224: the colour profiles, or Windows ICM's intents), each option of
// the model's lists in turn, chosen in the shell's Printing Preferences
// with sheetdrive and printed by vastprint --ui, one colourful page: six
// muted fills, the same six colours as a picture, and a photograph.
//
// What the choices must show on paper:
//   - jobs differ wherever the rendering tables the choices name differ;
//     only choices that name the same tables print the same job
//     (Automatic and CAD, Photographs and Graphics, Saturation and
//     Absolute);
//   - under Windows ICM each fill and picture patch prints the toners of
//     lcms2's own transform of its colour from sRGB into the printer's
//     profile with the intent the choice names (the build's
//     share/resparam/printer-medium.icc), and measured through that
//     profile saturation prints them more saturated than colorimetric,
//     which prints them as asked.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/items/item_catalogue.h"
#include "krnv.h"
#include "picture.h"
#include "sandbox.h"
#include "sheet_printer.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

// The options of a list of the shipped model, from the data file's
// manifest (dddgen's: "rec 4 ... key=F ... options=[..]" for the feature,
// "rec 14 pos=K ... name=\"N\" ... value=T:#HEX" for each option).
struct Option {
    std::string name;
    DWORD value = 0;
};

std::vector<Option> ModelOptions(WORD funcId) {
    std::ifstream in(vast::testing::BinaryDir() + "/models/TQ-X8050/CVX8050.DDD.manifest");
    std::map<int, Option> options;
    std::vector<int> keys;
    const std::regex feature("^rec 4 pos=\\d+ key=" + std::to_string(funcId) +
                             " .* options=\\[([0-9,]*)\\]");
    const std::regex option("^rec 14 pos=(\\d+) .*name=\"([^\"]*)\" .* value=\\d+:#([0-9A-F]+) ");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, feature)) {
            std::stringstream list(m[1].str());
            for (std::string k; std::getline(list, k, ',');) {
                keys.push_back(std::stoi(k));
            }
        } else if (std::regex_search(line, m, option)) {
            DWORD value = 0;
            const std::string hex = m[3].str();
            for (size_t i = hex.size(); i >= 2; i -= 2) { // little-endian bytes
                value = value << 8 | DWORD(std::stoul(hex.substr(i - 2, 2), nullptr, 16));
            }
            options[std::stoi(m[1].str())] = {m[2].str(), value};
        }
    }
    std::vector<Option> out;
    for (int k : keys) {
        out.push_back(options[k]);
    }
    return out;
}

// Patches of colour the printer can match (red, green, blue), on the
// colour table's grid points.
constexpr int kPatches[6][3] = {{192, 128, 96}, {176, 176, 96},  {112, 160, 112},
                                {96, 160, 160}, {112, 128, 160}, {160, 112, 144}};
// Where they lie, in mm from the printable area's corner: fills 15 mm
// square in a row at y 5, 20 mm apart; below them at y 25 the picture of
// the same colours, 120 mm wide, each patch 20 mm square.
constexpr double kFillMm = 15, kPitchMm = 20, kFillsY = 5, kPictureY = 25;
constexpr double kMarginMm = 4.2; // the model's margins

int Px(double mmFromPrintable) {
    return int(std::lround((mmFromPrintable + kMarginMm) * 600 / 25.4));
}

// The middles of the fills, then of the picture patches, in pixels.
std::vector<std::pair<int, int>> PatchMiddles() {
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < 6; ++i) {
        at.emplace_back(Px(i * kPitchMm + kFillMm / 2), Px(kFillsY + kFillMm / 2));
    }
    for (int i = 0; i < 6; ++i) {
        at.emplace_back(Px(i * kPitchMm + kPitchMm / 2), Px(kPictureY + kPitchMm / 2));
    }
    return at;
}

// Toner amounts of a decoded pixel: C, M, Y, K (0 none, 255 full).
struct Toner {
    int cmyk[4];
};

class ColourProfilePrint : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The picture patches: each colour 64 pixels square (whole blocks of
        // the image coder), and a photograph.
        vastprint::Picture patches;
        patches.width = 6 * 64;
        patches.height = 64;
        patches.bgr.resize(size_t(patches.width) * patches.height * 3);
        for (int y = 0; y < patches.height; ++y) {
            for (int x = 0; x < patches.width; ++x) {
                uint8_t* p = &patches.bgr[(size_t(y) * patches.width + x) * 3];
                const int* c = kPatches[x / 64];
                p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
            }
        }
        std::string error;
        ASSERT_TRUE(vastprint::WritePng(patches, HostFile("patches.png"), &error)) << error;
        ASSERT_TRUE(vastprint::WritePng(vastprint::MakeTestPicture(480, 320), HostFile("photo.png"),
                                        &error))
            << error;
        std::ofstream doc(HostFile("doc.txt"));
        doc << "name: profiles\npages: 1\n";
        for (int i = 0; i < 6; ++i) {
            char fill[96];
            std::snprintf(fill, sizeof fill, "fill: rect %g %g %g %g solid %02X%02X%02X\n",
                          i * kPitchMm, kFillsY, kFillMm, kFillMm, kPatches[i][0], kPatches[i][1],
                          kPatches[i][2]);
            doc << fill;
        }
        doc << "picture: patches.png 0 " << kPictureY << " " << 6 * kPitchMm << "\n";
        doc << "picture: photo.png 10 50 90\n";
        doc.close();
        // The first job installs the printer.
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT,
                    "--ui --out '" + HostFile("job.spl") + "' '" + HostFile("doc.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Plays the choice in Printing Preferences from the model's defaults and
    // prints the document from the preferences; the devmode kept and the job.
    std::string PrintChoice(const std::string& script, std::vector<BYTE>* devmode) {
        vast::testing::ForgetUserDevmode(u"Vast X8050");
        const std::string file = HostFile("user.devmode");
        fs::remove(file);
        std::ofstream(HostFile("script.txt")) << script;
        const vast::testing::ToolResult play =
            RunTool(VAST_SHEETDRIVE,
                    "--preferences '" + file + "' 'Vast X8050' '" + HostFile("script.txt") + "'");
        EXPECT_EQ(play.status, 0) << play.err;
        std::ifstream in(file, std::ios::binary);
        devmode->assign(std::istreambuf_iterator<char>(in), {});
        const std::string out = HostFile("job.spl");
        fs::remove(out);
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT, "--ui --out '" + out + "' '" + HostFile("doc.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return vast::testing::ReadHostFile(out);
    }
    static DWORD Value(const std::vector<BYTE>& devmode, WORD funcId) {
        const ITEMDEF* def = item_FindDef(funcId);
        if (!def || def->kind != ITEMKIND_FIELD || def->buffer == ITEMBUF_DEVDATA ||
            def->buffer == ITEMBUF_EXTENSION || size_t(def->offset) + def->size > devmode.size()) {
            ADD_FAILURE() << "no devmode field " << funcId;
            return 0;
        }
        DWORD value = 0;
        for (WORD i = def->size; i > 0; --i) {
            value = value << 8 | devmode[def->offset + i - 1];
        }
        return value;
    }
};

// The page's code streams, which hold everything the page prints.
std::string PageBytes(const krnv::Job& job) {
    std::string bytes;
    for (const krnv::Page& page : job.pages) {
        for (const krnv::ByteView& s : page.streams) {
            bytes.append(reinterpret_cast<const char*>(s.data()), s.size());
        }
    }
    return bytes;
}

// The toners at the middles of the fills and of the picture patches
// (fills first), decoding the page down to the patches' last line.
bool PatchToners(const krnv::Page& page, std::vector<Toner>* toners, std::string* error) {
    std::unique_ptr<krnv::LineDecoder> decoder;
    if (!krnv::StartPage(page, &decoder, error)) {
        return false;
    }
    const std::vector<std::pair<int, int>> at = PatchMiddles();
    toners->assign(at.size(), {});
    const int last = Px(kPictureY + kPitchMm);
    for (int y = 0; y <= last; ++y) {
        const uint32_t* line = nullptr;
        if (!decoder->Next(&line, error)) {
            return false;
        }
        for (size_t i = 0; i < at.size(); ++i) {
            if (at[i].second == y) {
                const uint32_t v = line[at[i].first]; // bytes K, C, M, Y
                (*toners)[i] = {
                    {int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24), int(v & 0xFF)}};
            }
        }
    }
    return true;
}

// Lab of toner amounts through the printer's profile.
cmsCIELab PrintedLab(cmsHTRANSFORM toLab, const Toner& t) {
    const double percent[4] = {t.cmyk[0] / 2.55, t.cmyk[1] / 2.55, t.cmyk[2] / 2.55,
                               t.cmyk[3] / 2.55};
    cmsCIELab lab;
    cmsDoTransform(toLab, percent, &lab, 1);
    return lab;
}

TEST_F(ColourProfilePrint, EveryChoicePrintsItsOwnJobAndIntentsMoveColoursAsTheySay) {
    const std::vector<Option> matchings = ModelOptions(293);
    const std::vector<Option> profiles = ModelOptions(390);
    const std::vector<Option> intents = ModelOptions(23);
    ASSERT_EQ(matchings.size(), 3u);
    ASSERT_EQ(profiles.size(), 6u);
    ASSERT_EQ(intents.size(), 4u);
    // The choices that name the same rendering tables (the rest each their
    // own): the Parts give Automatic and CAD one set, Photographs and
    // Graphics another, and Windows ICM's absolute intent saturation's.
    const std::map<std::string, std::string> same = {
        {"CAD", "Automatic"}, {"Graphics", "Photographs"}, {"Absolute", "Saturation"}};
    // The lcms2 intent each of Windows ICM's choices names.
    const std::map<std::string, int> icm = {{"Saturation", INTENT_SATURATION},
                                            {"Contrast", INTENT_PERCEPTUAL},
                                            {"Colorimetric", INTENT_RELATIVE_COLORIMETRIC}};

    struct Printed {
        std::string name, group, page;
        std::vector<Toner> toners;
    };
    std::vector<Printed> printed;
    for (const Option& matching : matchings) {
        const bool lists = matching.value == 2 || matching.value == 3;
        const std::vector<Option> below = matching.value == 2   ? profiles
                                          : matching.value == 3 ? intents
                                                                : std::vector<Option>{{}};
        for (const Option& choice : below) {
            const std::string name = lists ? choice.name : matching.name;
            SCOPED_TRACE(matching.name + " / " + name);
            std::vector<BYTE> devmode;
            const std::string job =
                PrintChoice("page 2\nchoose 1222 \"" + matching.name + "\"\n" +
                                (lists ? "choose 1224 \"" + choice.name + "\"\n" : "") + "ok\n",
                            &devmode);
            ASSERT_EQ(devmode.size(), 1576u);
            EXPECT_EQ(Value(devmode, 293), matching.value);
            if (lists) {
                EXPECT_EQ(Value(devmode, matching.value == 2 ? 390 : 23), choice.value);
            }
            const krnv::Job parsed = krnv::Parse(std::vector<uint8_t>(job.begin(), job.end()));
            ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
            ASSERT_EQ(parsed.pages.size(), 1u);
            Printed p{name, same.count(name) ? same.at(name) : name, PageBytes(parsed), {}};
            std::string error;
            ASSERT_TRUE(PatchToners(parsed.pages[0], &p.toners, &error)) << error;
            printed.push_back(std::move(p));
        }
    }
    ASSERT_EQ(printed.size(), 1 + profiles.size() + intents.size());
    for (size_t i = 0; i < printed.size(); ++i) {
        for (size_t j = i + 1; j < printed.size(); ++j) {
            const Printed &a = printed[i], &b = printed[j];
            if (a.group == b.group) {
                EXPECT_EQ(a.page, b.page) << a.name << " and " << b.name << " name the same tables";
            } else {
                EXPECT_NE(a.page, b.page) << a.name << " and " << b.name << " print alike";
            }
        }
    }

    // Windows ICM's intents against lcms2 through the printer's profile.
    const std::string path = vast::testing::BinaryDir() + "/share/resparam/printer-medium.icc";
    cmsHPROFILE printer = cmsOpenProfileFromFile(path.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_TRUE(printer && srgb && lab) << path;
    cmsHTRANSFORM toLab = cmsCreateTransform(printer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM asked = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    std::map<std::string, std::vector<double>> chroma; // of the fills, by intent
    for (const Printed& p : printed) {
        const auto intent = icm.find(p.name);
        if (intent == icm.end()) {
            continue;
        }
        SCOPED_TRACE(p.name);
        cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, printer, TYPE_CMYK_DBL,
                                             intent->second, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(x, nullptr);
        for (size_t k = 0; k < p.toners.size(); ++k) {
            const int* c = kPatches[k % 6];
            const double rgb[3] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
            double want[4];
            cmsDoTransform(x, rgb, want, 1);
            // A fill is a grid point of the colour table; a picture's colour
            // comes through the image coder, a level or two off.
            const int within = k < 6 ? 1 : 4;
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(p.toners[k].cmyk[i], want[i] * 2.55, within + 0.5)
                    << (k < 6 ? "fill " : "picture patch ") << k % 6 << " toner "
                    << "CMYK"[i];
            }
            if (k < 6) {
                const cmsCIELab got = PrintedLab(toLab, p.toners[k]);
                chroma[p.name].push_back(std::hypot(got.a, got.b));
                if (intent->second == INTENT_RELATIVE_COLORIMETRIC) {
                    cmsCIELab a;
                    cmsDoTransform(asked, rgb, &a, 1);
                    EXPECT_LT(cmsDeltaE(&got, &a), 2.0) << "fill " << k << " prints as asked";
                }
            }
        }
        cmsDeleteTransform(x);
    }
    ASSERT_EQ(chroma.count("Saturation") + chroma.count("Colorimetric"), 2u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_GT(chroma["Saturation"][k], chroma["Colorimetric"][k] + 2) << "fill " << k;
    }
    cmsDeleteTransform(asked);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);
}

} // namespace
