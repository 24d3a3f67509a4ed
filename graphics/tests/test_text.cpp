// Text through DrvTextOut on the recording engine, with glyphs of a real
// TrueType font (DejaVu Sans through FreeType): the glyph records against
// the glyph tool's records of the same FreeType glyphs, codes, placement
// of fixed-pitch strings, the order of opaque rectangle, glyphs and
// underlines, emboldening, and bitmap glyphs of the two GB2312 faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/engine/dst.h"
#include "graphics/engine/eng_call.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "graphics/gdi/gdi_text.h"
#include "graphics/job/job.h"
#include "glyphrec.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"

extern "C" {
BOOL WINAPI DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                       POINTL*, MIX);
ULONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ*);
}

namespace vast::testing {
namespace {

namespace g = vast::gdi;

constexpr MIX kCopyPen = 0x0D0D;

// One KR_DrawDataFont line of the log: position, code and record.
struct Sent {
    float x = 0, y = 0;
    uint32_t code = 0;
    std::vector<uint8_t> record;
};

std::vector<Sent> Glyphs(const std::string& log) {
    std::vector<Sent> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("KR_DrawDataFont ", 0) != 0) {
            continue;
        }
        std::istringstream f(line.substr(16));
        Sent s;
        long long code = 0;
        std::string hex;
        f >> s.x >> s.y >> code >> hex;
        s.code = uint32_t(code);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            s.record.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        out.push_back(s);
    }
    return out;
}

float F32(const std::vector<uint8_t>& r, size_t at) {
    float f;
    std::memcpy(&f, r.data() + at, 4);
    return f;
}

class Text : public EngineTest {
  protected:
    // A value for the resource file's string 18 (the emboldening switch),
    // written before the driver first reads the file; empty: the file's own.
    virtual std::string BoldSwitch() const { return ""; }
    void SetUp() override {
        EngineTest::SetUp();
        if (const std::string value = BoldSwitch(); !value.empty()) {
            const std::string path = HostFile("c/drv/vastres.vrb.strings");
            std::ifstream in(path);
            std::string text, line;
            while (std::getline(in, line)) {
                text += (line.rfind("18=", 0) == 0 ? "18=" + value : line) + "\n";
            }
            in.close();
            std::ofstream(path, std::ios::trunc) << text;
        }
        font_ = glyphrec::DejaVuSans();
        if (font_.empty()) {
            GTEST_SKIP() << "DejaVu Sans is not installed";
        }
        InstallEngine("recengine");
        p_ = Enable();
        ASSERT_NE(p_, nullptr);
        StartJob();
        surface_.dhpdev = reinterpret_cast<DHPDEV>(p_);
        black_ = g::NewSolidBrush(0);
        white_ = g::NewSolidBrush(0xFFFFFF);
        ClearLog();
    }
    void TearDown() override {
        for (STROBJ* s : strings_) {
            g::DeleteString(s);
        }
        for (FONTOBJ* f : fonts_) {
            g::DeleteFont(f);
        }
        g::DeleteBrush(black_);
        g::DeleteBrush(white_);
        if (p_) {
            job_Cleanup(p_);
        }
        EXPECT_EQ(g::OpenFontCount(), 0u);
        EXPECT_EQ(g::OpenPathCount(), 0u);
        EngineTest::TearDown();
    }
    // A job on its first page.
    void StartJob() {
        OpenJob(p_);
        ASSERT_EQ(eng_Setup(p_), 0);
        ENGINECTX* c = p_->stream->engine;
        ASSERT_EQ(eng_StartPage(p_->stream, c->pageSetup, c->outputDescriptor, c->pageBlock), 0);
        p_->job.state |= JOB_SETUP | JOB_SHEET | JOB_PAGE;
        gdi_ResetClipState(p_);
    }
    FONTOBJ* Font(double points, FLONG type = FO_TYPE_TRUETYPE, std::u16string family = u"",
                  std::u16string face = u"") {
        g::FontRequest request;
        request.file = font_;
        request.xform = g::FontScale(font_, points, 600);
        request.type = type;
        request.uniq = 7;
        request.familyName = family;
        request.faceName = face;
        fonts_.push_back(g::NewFont(request));
        return fonts_.back();
    }
    // The emboldening amount of a simulated-bold font of `points` on the
    // system class `osClass`.
    BYTE BoldAmount(DWORD osClass, double points) {
        p_->drawState->osClass = osClass;
        FONTOBJ* font = Font(points, FO_TYPE_TRUETYPE | FO_SIM_BOLD);
        BYTE amount = 0xEE;
        EXPECT_TRUE(gdi_BoldAmount(p_, font, &amount));
        return amount;
    }
    STROBJ* String(FONTOBJ* font, g::StringRequest request) {
        strings_.push_back(g::NewString(font, request));
        return strings_.back();
    }
    BOOL Draw(STROBJ* s, FONTOBJ* f, RECTL* extra = nullptr, RECTL* opaque = nullptr) {
        return DrvTextOut(&surface_, s, f, nullptr, extra, opaque, black_, white_, nullptr,
                          kCopyPen);
    }

    std::string font_;
    PDEV* p_ = nullptr;
    SURFOBJ surface_{};
    BRUSHOBJ* black_ = nullptr;
    BRUSHOBJ* white_ = nullptr;
    std::vector<FONTOBJ*> fonts_;
    std::vector<STROBJ*> strings_;
};

// The glyph tool builds its records from FreeType's outline on the same
// 1/16-pixel grid: header, counts, commands and on-curve points agree
// exactly; control points raised from quadratics are on the grid here
// (GDI's paths are 28.4), so they agree within half a sixteenth.
void ExpectSameRecord(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), 8), 0) << "type, bold, italic and size";
    EXPECT_NEAR(F32(got, 8), F32(want, 8), 0.01f) << "em size";
    const uint16_t points = load_le16(got.data() + 12);
    ASSERT_EQ(points, load_le16(want.data() + 12));
    ASSERT_EQ(load_le16(got.data() + 14), load_le16(want.data() + 14));
    for (size_t i = 0; i < 2u * points; ++i) {
        EXPECT_NEAR(F32(got, 16 + 4 * i), F32(want, 16 + 4 * i), 1.0 / 32 + 1e-4) << "value " << i;
    }
    const size_t c = 16 + 8 * size_t(points);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + c, got.end()),
              std::vector<uint8_t>(want.begin() + c, want.end()))
        << "commands";
}

TEST_F(Text, EachCharacterIsOneOutlineGlyphWithTheToolsRecord) {
    FONTOBJ* font = Font(10);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(DrvGetGlyphMode(reinterpret_cast<DHPDEV>(p_), font), FO_GLYPHBITS);
    STROBJ* s = String(font, {u"abc", {100, 200}});
    ASSERT_TRUE(Draw(s, font));
    const std::vector<Sent> sent = Glyphs(Log());
    ASSERT_EQ(sent.size(), 3u);
    glyphrec::Face tool(font_);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].code, (7u << 16) | uint32_t(u"abc"[i]));
        EXPECT_EQ(sent[i].x, float(s->pgp[i].ptl.x));
        EXPECT_EQ(sent[i].y, 200.0f);
        ExpectSameRecord(sent[i].record, tool.Outline(u"abc"[i], 10, 600));
    }
    EXPECT_LT(sent[0].x, sent[1].x);
}

TEST_F(Text, BatchesWithoutPositionsAndWithoutTheString) {
    FONTOBJ* font = Font(12);
    g::StringRequest request{u"Hello", {10, 50}};
    request.batch = 2;
    request.withText = false;
    STROBJ* s = String(font, request);
    ASSERT_TRUE(Draw(s, font));
    const std::vector<Sent> sent = Glyphs(Log());
    ASSERT_EQ(sent.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        // Without a string the glyph handle stands in for the character.
        EXPECT_EQ(sent[i].code, (7u << 16) | g::GlyphHandle(font, u"Hello"[i]));
    }
}

TEST_F(Text, FixedPitchStringsStepFromTheBatchsFirstPosition) {
    FONTOBJ* font = Font(10);
    struct Case {
        FLONG accel;
        LONG dx, dy;
    } cases[] = {{SO_HORIZONTAL | SO_REVERSED, -50, 0},
                 {SO_HORIZONTAL, 50, 0},
                 {SO_VERTICAL, 0, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accel);
        ClearLog();
        g::StringRequest request{u"ABCD", {1000, 400}};
        request.charInc = 50;
        request.accel = c.accel;
        // GDI guarantees only the first position of a fixed-pitch batch.
        request.positions = {{1000, 400}, {0, 0}, {0, 0}, {0, 0}};
        STROBJ* s = String(font, request);
        ASSERT_TRUE(Draw(s, font));
        const std::vector<Sent> sent = Glyphs(Log());
        ASSERT_EQ(sent.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(sent[i].x, 1000.0f + c.dx * float(i));
            EXPECT_EQ(sent[i].y, 400.0f + c.dy * float(i));
        }
    }
}

TEST_F(Text, OpaqueRectangleBeforeTheGlyphsAndUnderlinesAfter) {
    FONTOBJ* font = Font(10);
    STROBJ* s = String(font, {u"ab", {100, 200}});
    RECTL opaque{90, 210, 300, 120}; // unordered: sent ordered
    RECTL extra[] = {{100, 205, 200, 208}, {100, 180, 200, 182}, {0, 0, 0, 0}};
    ASSERT_TRUE(Draw(s, font, extra, &opaque));
    const std::string log = Log();
    const size_t rect = log.find("KR_DrawRectangle");
    const size_t glyph = log.find("KR_DrawDataFont");
    const size_t under = log.find("KR_DrawRectangle", glyph);
    ASSERT_NE(rect, std::string::npos);
    ASSERT_NE(under, std::string::npos);
    EXPECT_LT(rect, glyph);
    EXPECT_EQ(Count("KR_DrawRectangle"), 3) << log;
    EXPECT_NE(log.find("KR_DrawRectangle 90 120 300 210"), std::string::npos) << log;
}

TEST_F(Text, EmboldeningBySystemAndSize) {
    // Switch 0 (the resource file's string 18): Windows 2000 divides by
    // 485, later systems do not embolden.
    struct Case {
        DWORD osClass;
        double points;
        BYTE amount;
    } cases[] = {{2, 10, 10}, {1, 10, 10}, {3, 10, 0}, {2, 5, 0}, {2, 100, 10 + 12 - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.osClass << " " << c.points);
        const BYTE amount = BoldAmount(c.osClass, c.points);
        // f = points * 100 at 600 dpi; n = f / 485 + 0.5 up to 2,900, then
        // (f - 2900) / 600 + 2900 / 485; n + 8 unless n is 0.
        const double f = c.points * 100;
        const unsigned n = f <= 2900 ? unsigned(f / 485 + 0.5) : unsigned((f - 2900) / 600 + 2900.0 / 485);
        const BYTE expected = c.osClass == 3 ? 0 : (n ? BYTE(n + 8) : 0);
        EXPECT_EQ(amount, expected);
        if (c.points == 10 && c.osClass == 2) {
            EXPECT_EQ(amount, 10);
        }
    }
    p_->drawState->osClass = 2;
    FONTOBJ* bold = Font(10, FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC);
    ClearLog();
    ASSERT_TRUE(Draw(String(bold, {u"x", {0, 100}}), bold));
    const std::vector<Sent> sent = Glyphs(Log());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record[1], 10);
    EXPECT_EQ(sent[0].record[3], 1) << "italic simulation";
}

TEST_F(Text, GbFacesWithSimulatedBoldOnXpSendBitmaps) {
    glyphrec::Face tool(font_);
    struct Case {
        std::u16string family, face;
        DWORD osClass;
        bool bitmap;
    } cases[] = {{u"仿宋_GB2312", u"仿宋_GB2312", 3, true},
                 {u"@楷体_GB2312", u"楷体_GB2312", 3, true},
                 {u"@仿宋_GB2312", u"@仿宋_GB2312", 3, true}, // vertical: both names
                 {u"@@仿宋_GB2312", u"仿宋_GB2312", 3, false}, // one sign only
                 {u"楷体_GB2312", u"楷体_GB2312", 2, false},
                 {u"仿宋_GB2312", u"楷体_GB2312", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osClass);
        p_->drawState->osClass = c.osClass;
        FONTOBJ* font = Font(10, FO_TYPE_TRUETYPE | FO_SIM_BOLD, c.family, c.face);
        ClearLog();
        ASSERT_TRUE(Draw(String(font, {u"g", {300, 400}}), font));
        const std::vector<Sent> sent = Glyphs(Log());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record[0], c.bitmap ? 2 : 1);
        if (c.bitmap) {
            EXPECT_EQ(sent[0].code, 0u);
            EXPECT_EQ(sent[0].record, tool.Bitmap(u'g', 10, 600)) << "FreeType's own rendering";
        }
    }
}

// The resource file's string 18 set (hexadecimal 0x10): Windows 2000
// divides by 360, later systems by 640, and both embolden.
class TextWithBoldSwitch : public Text {
  protected:
    std::string BoldSwitch() const override { return "0x10"; }
};

TEST_F(TextWithBoldSwitch, TheSwitchPicksTheDivisorOnEverySystem) {
    struct Case {
        DWORD osClass;
        double points;
        BYTE amount;
    } cases[] = {{2, 10, 3 + 8},   // 1000 / 360 + 0.5
                 {3, 10, 2 + 8},   // 1000 / 640 + 0.5
                 {2, 1, 0},        // 100 / 360 + 0.5 truncates to 0
                 {2, 100, 19 + 8}, // (10000 - 2900) / 600 + 2900 / 360
                 {3, 100, 16 + 8}}; // (10000 - 2900) / 600 + 2900 / 640
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.osClass << " " << c.points);
        EXPECT_EQ(BoldAmount(c.osClass, c.points), c.amount);
    }
}

TEST_F(Text, AFaxDeviceSetToDrawNoTextDrawsNoneAndSucceeds) {
    FONTOBJ* font = Font(10);
    STROBJ* s = String(font, {u"fax", {100, 200}});
    p_->faxDevice = 1;
    ASSERT_EQ(ddi_SetItemWord(p_, 381, 1), 0);
    EXPECT_TRUE(Draw(s, font));
    EXPECT_EQ(Count("KR_DrawDataFont"), 0);
    // Item 381 at 0 lets the fax device draw; on a printer the item is
    // not looked at.
    ASSERT_EQ(ddi_SetItemWord(p_, 381, 0), 0);
    EXPECT_TRUE(Draw(s, font));
    EXPECT_EQ(Count("KR_DrawDataFont"), 3);
    p_->faxDevice = 0;
    ASSERT_EQ(ddi_SetItemWord(p_, 381, 1), 0);
    EXPECT_TRUE(Draw(s, font));
    EXPECT_EQ(Count("KR_DrawDataFont"), 6);
}

TEST_F(Text, UnderAPrintTimeOverlayTheClipAndColourFollowTheOverlay) {
    FONTOBJ* font = Font(10);
    STROBJ* s = String(font, {u"o", {100, 200}});
    CLIPOBJ* clip = g::NewClip(DC_RECT, RECTL{50, 50, 400, 400});
    BRUSHOBJ* brush = g::NewSolidBrush(0x336699);
    auto draw = [&] {
        ClearLog();
        EXPECT_TRUE(DrvTextOut(&surface_, s, font, clip, nullptr, nullptr, brush, nullptr, nullptr,
                               kCopyPen));
        EXPECT_EQ(Count("KR_DrawDataFont"), 1);
        return Log();
    };
    // An annotation overlay's page: the clip is not touched, and the
    // overlay has no colour of its own, so the brush's goes out unconverted,
    // red first (the device colour 0x336699 is red 0x33, blue 0x99).
    p_->job.annotationFlag = 1;
    ASSERT_TRUE(job_IsOverlayPage(p_));
    const std::string annotated = draw();
    EXPECT_EQ(annotated.find("Clip"), std::string::npos) << annotated;
    EXPECT_NE(annotated.find("KR_SetSolidColor 2 4 336699\n"), std::string::npos) << annotated;
    p_->job.annotationFlag = 0;
    // No overlay: the text's clip holds.
    const std::string plain = draw();
    EXPECT_NE(plain.find("KR_SetRectangleClip 1 50 50 400 400"), std::string::npos) << plain;
    // A watermark printed on an extra page with a colour: active but not
    // this page's, so the text is unclipped and becomes a screen of the
    // brush's colour, in the form the overlay's brushes send theirs (the
    // overlay colour setting's, red in the least significant byte), opaque.
    p_->job.watermarkFlag = 1;
    p_->settings.overlayExtraPage = 1;
    p_->settings.overlayColor = 0x123456;
    ASSERT_TRUE(job_IsOverlayActive(p_));
    ASSERT_FALSE(job_IsOverlayPage(p_));
    const std::string screened = draw();
    EXPECT_NE(screened.find("KR_InitClip"), std::string::npos) << screened;
    EXPECT_EQ(screened.find("KR_SetRectangleClip"), std::string::npos) << screened;
    EXPECT_NE(screened.find("KR_SetMaskPattern 0 0 2 4 4 1 996633 996633 2 "), std::string::npos)
        << screened;
    p_->job.watermarkFlag = 0;
    p_->settings.overlayExtraPage = 0;
    g::DeleteBrush(brush);
    g::DeleteClip(clip);
}

TEST_F(Text, RefusalsAndAFailingGlyphEndTheCall) {
    FONTOBJ* font = Font(10);
    STROBJ* s = String(font, {u"a", {0, 0}});
    EXPECT_FALSE(DrvTextOut(&surface_, nullptr, font, nullptr, nullptr, nullptr, black_, nullptr,
                            nullptr, kCopyPen));
    EXPECT_FALSE(DrvTextOut(&surface_, s, nullptr, nullptr, nullptr, nullptr, black_, nullptr,
                            nullptr, kCopyPen));
    EXPECT_FALSE(DrvTextOut(&surface_, s, font, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, kCopyPen));
    SURFOBJ stranger{};
    EXPECT_FALSE(DrvTextOut(&stranger, s, font, nullptr, nullptr, nullptr, black_, nullptr, nullptr,
                            kCopyPen));
    EXPECT_EQ(Count("KR_DrawDataFont"), 0);
}

// The job's outline records are built once and kept: on a page of fonts
// that each differ from the first in one thing only (size, turn, italic or
// bold simulation, GDI's number, or the file behind the same family name),
// drawn twice over in turn, every record sent is the one a fresh build of
// that font's glyph gives, and a new job starts afresh.
TEST_F(Text, KeptRecordsAreTheRecordsAFreshBuildGives) {
    const std::string boldFile = font_.substr(0, font_.rfind('.')) + "-Bold.ttf";
    if (FILE* f = std::fopen(boldFile.c_str(), "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "DejaVu Sans Bold is not installed";
    }
    p_->drawState->osClass = 2; // bold simulation emboldens
    auto make = [&](double points, FLONG type, double turn, ULONG uniq, const std::string& file) {
        g::FontRequest request;
        request.file = file;
        const XFORML m = g::FontScale(file, points, 600);
        const float c = float(std::cos(turn)), s = float(std::sin(turn));
        request.xform = XFORML{m.eM11 * c, m.eM11 * s, -m.eM22 * s, m.eM22 * c, 0, 0};
        request.type = type;
        request.uniq = uniq;
        fonts_.push_back(g::NewFont(request));
        return fonts_.back();
    };
    const FLONG tt = FO_TYPE_TRUETYPE;
    std::vector<FONTOBJ*> fonts = {make(10, tt, 0, 7, font_),
                                   make(12, tt, 0, 7, font_),
                                   make(10, tt, 1.5707963, 7, font_),
                                   make(10, tt | FO_SIM_ITALIC, 0, 7, font_),
                                   make(10, tt | FO_SIM_BOLD, 0, 7, font_),
                                   make(10, tt, 0, 9, font_),
                                   make(10, tt, 0, 7, boldFile)};
    for (FONTOBJ* f : fonts) {
        ASSERT_NE(f, nullptr);
    }
    // The record of one glyph built from the font's own outline.
    auto fresh = [&](FONTOBJ* font, HGLYPH glyph) {
        float em = 0;
        BYTE embolden = 0;
        EXPECT_TRUE(gdi_FontScale(p_, font, &em));
        if (font->flFontType & FO_SIM_BOLD) {
            EXPECT_TRUE(gdi_BoldAmount(p_, font, &embolden));
        }
        GLYPHDATA* data = nullptr;
        EXPECT_EQ(FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, reinterpret_cast<PVOID*>(&data)),
                  1u);
        BYTE* r = nullptr;
        EXPECT_TRUE(gdi_BuildOutlineRecord(data->gdf.ppo, embolden,
                                           (font->flFontType & FO_SIM_ITALIC) ? 1 : 0, em, &r));
        std::vector<uint8_t> record(r, r + load_le32(r + 4));
        GlobalFree(r);
        return record;
    };
    const std::u16string text = u"gallop";
    for (int job = 0; job < 2; ++job) {
        SCOPED_TRACE(job);
        if (job == 1) {
            job_Cleanup(p_);
            EXPECT_EQ(p_->glyphCache, nullptr) << "the records go with the job";
            StartJob();
            p_->drawState->osClass = 2;
        }
        ClearLog();
        for (int round = 0; round < 2; ++round) {
            for (FONTOBJ* f : fonts) {
                ASSERT_TRUE(Draw(String(f, {text, {100, 200}}), f));
            }
        }
        const std::vector<Sent> sent = Glyphs(Log());
        ASSERT_EQ(sent.size(), 2 * fonts.size() * text.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            FONTOBJ* font = fonts[i / text.size() % fonts.size()];
            const char16_t c = text[i % text.size()];
            SCOPED_TRACE(::testing::Message() << "font " << i / text.size() % fonts.size() << " '"
                                              << char(c) << "'");
            EXPECT_EQ(sent[i].code, (font->iUniq << 16) | c);
            EXPECT_EQ(sent[i].record, fresh(font, g::GlyphHandle(font, c)));
        }
    }
}

// Records from made-up paths: the layout, and the limits of its counts.
TEST(GlyphRecord, ClosedTriangleAndCountLimits) {
    PATHOBJ* tri = g::NewPath({{PD_CLOSEFIGURE, {{0, 0}, {160, 0}, {80, 160}}}});
    BYTE* r = nullptr;
    ASSERT_TRUE(gdi_BuildOutlineRecord(tri, 0, 0, 12.0f, &r));
    EXPECT_EQ(load_le32(r + 4), 44u);
    EXPECT_EQ(load_le16(r + 12), 3);
    EXPECT_EQ(load_le16(r + 14), 5);
    EXPECT_EQ(r[16 + 24], 0x12);
    EXPECT_EQ(r[16 + 25], 0x25);
    EXPECT_EQ(r[16 + 26], 0x60);
    float x;
    std::memcpy(&x, r + 16 + 8, 4);
    EXPECT_EQ(x, 10.0f) << "160 in 28.4 is 10 pixels";
    GlobalFree(r);
    EngDeletePath(tri);

    // A blank glyph (a space): no figure, only the end command.
    PATHOBJ* blank = g::NewPath({});
    ASSERT_TRUE(gdi_BuildOutlineRecord(blank, 0, 0, 12.0f, &r));
    EXPECT_EQ(load_le32(r + 4), 20u);
    EXPECT_EQ(load_le16(r + 12), 0);
    EXPECT_EQ(load_le16(r + 14), 1);
    EXPECT_EQ(r[16], 0x60);
    GlobalFree(r);
    EngDeletePath(blank);

    PATHOBJ* bad = g::NewPath({{PD_BEZIERS, {{0, 0}, {1, 1}, {2, 2}}}});
    EXPECT_FALSE(gdi_BuildOutlineRecord(bad, 0, 0, 12.0f, &r)) << "two points do not make a curve";
    EngDeletePath(bad);

    // The counts are 16-bit: a figure of 65,534 points has 65,535 commands
    // (with its end) and fits; one point more fails the glyph.
    for (size_t n : {size_t(65534), size_t(65535)}) {
        std::vector<POINTFIX> pts(n);
        for (size_t i = 0; i < n; ++i) {
            pts[i] = POINTFIX{LONG(i % 1000), LONG(i / 1000)};
        }
        PATHOBJ* big = g::NewPath({{0, pts}});
        const BOOL ok = gdi_BuildOutlineRecord(big, 0, 0, 12.0f, &r);
        EXPECT_EQ(ok, n == 65534 ? TRUE : FALSE) << n; // the end command is the 65,536th
        if (ok) {
            GlobalFree(r);
        }
        EngDeletePath(big);
    }
}

TEST(GlyphRecord, HypotIsTheSmallestRootAtOrAbove) {
    const LONG cases[][3] = {{0, -7, 7}, {-9, 0, 9}, {3, 4, 5}, {1, 1, 2}, {5461, 0, 5461},
                             {1000000, 1000000, 1414214}, {-46341, 0, 46341}};
    for (const auto& c : cases) {
        EXPECT_EQ(gdi_Hypot(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    }
}

} // namespace
} // namespace vast::testing
