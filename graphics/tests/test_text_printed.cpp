// Text on paper through the real engine: a line of DejaVu Sans goes from
// GDI's DrvTextOut (the glyph outlines the graphics library sends) through
// the drawing engine into the spool job, the sheet is decoded back with
// krnv, the reader written from the stream's format alone, and its toner
// is held against FreeType's own monochrome rendering of the same glyphs
// at the same places.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "engine_fixture.h"
#include "gditext.h"
#include "glyphrec.h"
#include "krnv.h"
#include "graphics/layout/lay.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

using Pixel = std::pair<int32_t, int32_t>; // x, y on the sheet

// The pixels FreeType sets when it renders the run's glyphs monochrome
// (unhinted) at `points` and 600 dpi, each glyph's origin moved by the
// sheet transform's shift (a fraction of a pixel moves the outline before
// it is rendered).
std::set<Pixel> FreeTypeInk(const gdihost::TextRun& run, double points, double dx, double dy) {
    std::set<Pixel> ink;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        return ink;
    }
    if (FT_New_Face(lib, run.file.c_str(), 0, &face) == 0 &&
        FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 64), 600, 600) == 0) {
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
            const double x = run.positions[i].x + dx, y = run.positions[i].y + dy;
            const double ix = std::floor(x), iy = std::floor(y);
            if (FT_Load_Glyph(face, FT_UInt(run.glyphs[i]), FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO)) {
                continue;
            }
            // FreeType's y points up.
            FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround((x - ix) * 64)),
                                 FT_Pos(-std::lround((y - iy) * 64)));
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) {
                continue;
            }
            const FT_Bitmap& b = face->glyph->bitmap;
            const LONG left = LONG(ix) + face->glyph->bitmap_left;
            const LONG top = LONG(iy) - face->glyph->bitmap_top;
            for (unsigned r = 0; r < b.rows; ++r) {
                const unsigned char* row = b.buffer + ptrdiff_t(r) * b.pitch;
                for (unsigned c = 0; c < b.width; ++c) {
                    if (row[c / 8] & (0x80 >> (c % 8))) {
                        ink.insert({left + LONG(c), top + LONG(r)});
                    }
                }
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ink;
}

bool Toner(uint32_t pixel) {
    for (int j = 0; j < 4; ++j) {
        if (((pixel >> (8 * j)) & 0xFF) >= 128) {
            return true;
        }
    }
    return false;
}

class TextPrinted : public EngineTest {};

TEST_F(TextPrinted, GlyphsOnTheSheetOverlapFreeTypesOwnRendering) {
    if (glyphrec::DejaVuSans().empty()) {
        GTEST_SKIP() << "DejaVu Sans is not installed";
    }
    InstallEngine("vastdraw");
    gdihost::GdiHost host(HostOptions({{295, ITEMTYPE_UINT16, 1}}));
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    ASSERT_TRUE(host.StartDoc(u"Text"));
    ASSERT_TRUE(host.StartPage()) << host.FailedCall();
    // Two sizes: body text, where edge pixels weigh most, and a heading;
    // and the heading's size in another face, whose simple letters have as
    // many points as the first face's (its own font number keeps the
    // engine from drawing the first face's letters for them).
    const gdihost::TextLine lines[] = {
        {"DejaVu Sans", 10, POINTL{300, 400}, u"Glyph outlines, filled: abc xyz 0123 & @ Æø €", 0},
        {"DejaVu Sans", 24, POINTL{300, 700}, u"Heading Qg", 0},
        {"DejaVu Sans Mono", 24, POINTL{300, 1000}, u"HILT HILT Heading", 0},
    };
    std::vector<gdihost::TextRun> runs(std::size(lines));
    for (size_t i = 0; i < std::size(lines); ++i) {
        std::string error;
        ASSERT_TRUE(gdihost::DrawText(host, lines[i], &runs[i], &error)) << error;
        ASSERT_EQ(runs[i].glyphs.size(), lines[i].text.size());
    }
    ASSERT_TRUE(host.SendPage()) << host.FailedCall();
    ASSERT_TRUE(host.EndDoc()) << host.FailedCall();

    const krnv::Job job = krnv::Parse(JobData(host.JobId()));
    ASSERT_TRUE(job.errors.empty()) << job.errors[0];
    ASSERT_EQ(job.pages.size(), 1u);
    krnv::Image sheet;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &sheet, &error)) << error;
    ASSERT_EQ(sheet.components, 4);

    // One logical page on the sheet: the page shifted to the printable
    // area's corner.
    const PDEV* p = reinterpret_cast<const PDEV*>(host.Pdev());
    ASSERT_EQ(p->layout.resolution[0], 600);
    float m[6];
    ASSERT_EQ(lay_GetSheetTransform(&p->layout, 0, m), 0);
    ASSERT_EQ(m[0], 1.0f);
    ASSERT_EQ(m[1], 0.0f);
    ASSERT_EQ(m[2], 0.0f);
    ASSERT_EQ(m[3], 1.0f);

    std::set<Pixel> reference;
    for (size_t i = 0; i < std::size(lines); ++i) {
        const std::set<Pixel> ink = FreeTypeInk(runs[i], lines[i].points, m[4], m[5]);
        ASSERT_GT(ink.size(), 1000u) << i;
        reference.insert(ink.begin(), ink.end());
    }
    // Column 0 is the encoder's leading pixel, not paper.
    std::set<Pixel> printed;
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 1; x < sheet.width; ++x) {
            if (Toner(sheet.At(x, y))) {
                printed.insert({x, y});
            }
        }
    }
    size_t both = 0;
    for (const Pixel& px : printed) {
        both += reference.count(px);
    }
    // Each covers at least 97 % of the other: no glyph lost, misplaced,
    // misscaled or filled by the wrong rule, nothing printed beside them.
    const double ofReference = double(both) / double(reference.size());
    const double ofPrinted = double(both) / double(printed.size());
    EXPECT_GE(ofReference, 0.97) << both << " of " << reference.size() << " FreeType pixels";
    EXPECT_GE(ofPrinted, 0.97) << both << " of " << printed.size() << " printed pixels";
    std::printf("overlap: %.2f %% of FreeType's %zu pixels, %.2f %% of the %zu printed\n",
                100 * ofReference, reference.size(), 100 * ofPrinted, printed.size());
}

} // namespace
} // namespace vast::testing
