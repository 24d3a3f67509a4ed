// The GDI text road of the font manager: code strings split into
// characters, pixel pitches, GDI's native outlines read back, the font state
// SetLogFont keeps, alignment, and pages of KR_DrawCodeFont text against
// FreeType's own rendering of DejaVu Sans, with decorations, backgrounds,
// the rectangle clip and registration.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "IMG_FontManager.h"
#include "IMG_GlyphCache.h"
#include "ShapeTestSupport.h"
#include "glyphrec.h"
#include "vast/platform_testing_services.h"
#include "win32/font.h"

namespace {

using Pixels = std::set<std::pair<int32_t, int32_t>>; // (x, y)

// Escapement and orientation get the same value because SetLogFont refuses a record where they
// differ. The name is stored by length, without a terminator, so face must fit the faceName array;
// the bytes after it stay zero from the initialiser.
IMG_LogFont Record(const char* face, int32_t height, int32_t weight = 400, int32_t escapement = 0) {
    IMG_LogFont r{};
    r.height = height;
    r.weight = weight;
    r.escapement = r.orientation = escapement;
    r.faceNameSize = uint8_t(std::strlen(face));
    std::memcpy(r.faceName, face, r.faceNameSize);
    return r;
}

// Reads back the record of the font now selected in the DC, so a test can compare what SetLogFont
// asked GDI for with the state the manager keeps for itself.
LOGFONTW SelectedLogFont(HDC dc) {
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(lf), &lf);
    return lf;
}

// Each UTF-16 unit is cut to one char, which is exact for the ASCII names compared here and would
// garble anything wider.
std::string Narrow(const WCHAR* s) {
    std::string out;
    for (; *s != 0; ++s) {
        out.push_back(char(*s));
    }
    return out;
}

} // namespace

// SplitCodes returns the number of characters and fills code, start and length for each. Type 1
// takes single bytes, type 2 takes big-endian pairs, and types 3, 5 and 7 look for lead bytes,
// each with its own range. A pair that would need a byte past the given size shrinks to one byte.
TEST(CodeText, CodesSplitWithinTheirSize) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t type;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {{0x82, 0xA0, 0x41}, 3, {0x82A0, 0x41}},
        {{0x82, 0xA0, 0x41}, 5, {0x82A0, 0x41}},
        {{0x82, 0xA0, 0x41}, 1, {0x82, 0xA0, 0x41}},
        {{0xA0, 0xA0, 0x41}, 3, {0xA0, 0xA0, 0x41}}, // 0xA0..0xDF are one byte in type 3
        {{0x80, 0x41}, 7, {0x80, 0x41}},             // type 7 leads above 0x80 only
        {{0x81, 0x41}, 7, {0x8141}},
        {{0x30, 0x42, 0x00, 0x41}, 2, {0x3042, 0x0041}},
        {{0x41, 0x82}, 3, {0x41, 0x82}}, // a lead byte at the end is one character
        {{0x30, 0x42, 0x41}, 2, {0x3042, 0x41}},
    };
    for (const Case& c : cases) {
        // Eight entries are ample: the longest case splits into three characters.
        IMG_CodeChar out[8];
        const int32_t n = IMG_FontManager_SplitCodes(c.bytes.data(), uint32_t(c.bytes.size()),
                                                     c.type, out, 8);
        // This has to be an ASSERT, since the loop below indexes the expected codes by the
        // returned count.
        ASSERT_EQ(n, int32_t(c.codes.size())) << "type " << c.type;
        // next carries the end of the previous character, so the pieces must tile the string
        // without gaps or overlaps. For 82 A0 41 in type 3 the first piece is start 0, length 2,
        // the second start 2, length 1, and next ends at 3, the byte count.
        uint32_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].code, c.codes[i]) << "type " << c.type << " character " << i;
            EXPECT_EQ(out[i].start, next);
            next += out[i].length;
        }
        EXPECT_EQ(next, c.bytes.size());
    }
    IMG_CodeChar out[2];
    const uint8_t b[1] = {1};
    // Code types 0 and 9 are refused with -1, which cannot be mistaken for a character count.
    EXPECT_EQ(IMG_FontManager_SplitCodes(b, 1, 0, out, 2), -1);
    EXPECT_EQ(IMG_FontManager_SplitCodes(b, 1, 9, out, 2), -1);
}

TEST(CodeText, PixelPitchesOfBothModes) {
    // The same spacing written two ways: mode 1 takes running positions, so 25 - 10 and 40 - 25
    // give 15 and 15, while mode 2 takes the advances themselves. Both must come out as 10, 15,
    // 15.
    const int32_t positions[3] = {10, 25, 40}, advances[3] = {10, 15, 15};
    int32_t out[3];
    ASSERT_EQ(IMG_FontManager_PixelPitches(1, positions, 3, 1.0, out), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{10, 15, 15}));
    ASSERT_EQ(IMG_FontManager_PixelPitches(2, advances, 3, 1.0, out), 0);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{10, 15, 15}));
    // Scaled: rounding errors do not add up.
    const int32_t thirds[3] = {1, 1, 1};
    ASSERT_EQ(IMG_FontManager_PixelPitches(2, thirds, 3, 2.5, out), 0);
    // The running total is scaled and cut, not each pitch: 2.5, 5 and 7.5 become 2, 5 and 7, whose
    // differences are 2, 3 and 2. Scaling each pitch alone would give three equal values and drift
    // away from the true width of 7.5.
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{2, 3, 2}));
    // A pitch mode other than 1 or 2 is reported as 1, the failure value, in contrast to the 0 of
    // the calls above.
    EXPECT_EQ(IMG_FontManager_PixelPitches(3, advances, 3, 1.0, out), 1);
}

namespace {

// Appends a 16.16 fixed-point number in the memory layout of GDI's FIXED on a little-endian
// machine: 1.5 becomes 0x18000, stored as 00 80 01 00, that is fraction 0x8000 followed by value
// 1.
void PutFixed(std::vector<uint8_t>& b, double v) {
    const int32_t f = int32_t(std::lround(v * 65536));
    // The offset is taken before the resize and turned into an address after it, because growing
    // the vector may move its storage.
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(&b[at], &f, 4);
}

// One polygon: start point, then curve records {type, points}.
std::vector<uint8_t> Polygon(double sx, double sy,
                             const std::vector<std::pair<WORD, std::vector<double>>>& curves) {
    // The first eight bytes are the size and type fields of the polygon header; the start point
    // added below completes its 16 bytes.
    std::vector<uint8_t> b(8, 0);
    const DWORD type = TT_POLYGON_TYPE;
    std::memcpy(&b[4], &type, 4);
    PutFixed(b, sx);
    PutFixed(b, sy);
    for (const auto& [kind, xy] : curves) {
        // A curve record starts with its type and its number of points; xy holds two values per
        // point, hence the halving.
        const WORD head[2] = {kind, WORD(xy.size() / 2)};
        const size_t at = b.size();
        b.resize(at + 4);
        std::memcpy(&b[at], head, 4);
        for (double v : xy) {
            PutFixed(b, v);
        }
    }
    // The size field counts the header and its curve records together, so it can be filled in only
    // once the last record has been appended.
    const DWORD cb = DWORD(b.size());
    std::memcpy(&b[0], &cb, 4);
    return b;
}

} // namespace

// Checks how NativeOutline turns GDI's polygon records into a point array and a tag array, and
// that it refuses malformed records. Both arrays come from the job memory and are released by the
// caller.
TEST(CodeText, NativeOutlineRecords) {
    shapetest::JobMemory jm(size_t(1) << 20);
    SYS_JobMemory* memory = jm.Context()->jobMemory;
    // A spline of three points: two pieces, the first ending half-way
    // between the two control points; then a line; then a second contour.
    std::vector<uint8_t> data =
        Polygon(0, 0, {{TT_PRIM_QSPLINE, {2, 4, 6, 4, 8, 0}}, {TT_PRIM_LINE, {0, 0}}});
    const std::vector<uint8_t> second = Polygon(1.5, -2.25, {{TT_PRIM_LINE, {3, -2.25, 3, -1}}});
    // Two polygons back to back form one buffer, as GDI returns them for a glyph with two
    // contours; the reader finds the second through the size field of the first.
    data.insert(data.end(), second.begin(), second.end());
    IMG_Point* points = nullptr;
    uint8_t* tags = nullptr;
    int32_t np = 0, nt = 0;
    ASSERT_EQ(IMG_FontManager_NativeOutline(memory, data.data(), uint32_t(data.size()), &points,
                                            &np, &tags, &nt),
              0);
    // Tag 1 opens a contour and uses one point, 3 is a curve piece using two, 2 is a line using
    // one, and 5 and 6 close a contour and end the outline without points. That makes 1 + 2 + 2 +
    // 1 points for the first contour and 1 + 1 + 1 for the second, nine in total against ten tags.
    const std::vector<uint8_t> expectedTags = {1, 3, 3, 2, 5, 1, 2, 2, 5, 6};
    // The point (4, 4) is not in the input: it is the middle of the control points (2, 4) and (6,
    // 4), where the first curve piece ends and the second begins.
    const std::vector<std::pair<float, float>> expectedPoints = {
        {0, 0}, {2, 4}, {4, 4}, {6, 4}, {8, 0}, {0, 0}, {1.5f, -2.25f}, {3, -2.25f}, {3, -1}};
    ASSERT_EQ(nt, int32_t(expectedTags.size()));
    ASSERT_EQ(np, int32_t(expectedPoints.size()));
    for (int32_t i = 0; i < nt; ++i) {
        // Tags are packed two to a byte with the earlier one in the high half, so an even index
        // shifts by 4 and an odd one by 0.
        EXPECT_EQ((tags[i / 2] >> (i % 2 ? 0 : 4)) & 15, expectedTags[size_t(i)]) << i;
    }
    for (int32_t i = 0; i < np; ++i) {
        EXPECT_EQ(points[i].x, expectedPoints[size_t(i)].first) << i;
        EXPECT_EQ(points[i].y, expectedPoints[size_t(i)].second) << i;
    }
    SYS_Free(memory, points);
    SYS_Free(memory, tags);

    // Records that run past the size GDI gave, or that GDI would not write.
    auto fails = [&](std::vector<uint8_t> d, uint32_t size) {
        // The size is passed apart from the vector, so a case can announce fewer bytes than the
        // buffer really holds.
        return IMG_FontManager_NativeOutline(memory, d.data(), size, &points, &np, &tags, &nt) ==
               1;
    };
    // This record is 36 bytes long: a 16-byte header, a 4-byte curve head and two points of 8
    // bytes. The cases below cut or alter it at known offsets.
    const std::vector<uint8_t> one = Polygon(0, 0, {{TT_PRIM_LINE, {1, 1, 2, 0}}});
    EXPECT_TRUE(fails(one, uint32_t(one.size() - 4))) << "a curve record cut short";
    EXPECT_TRUE(fails(one, 12)) << "a header cut short";
    std::vector<uint8_t> longCount = one;
    // Offset 18 is the low byte of the point count, two bytes into the curve head at 16. Three
    // points would need 24 bytes where 16 remain.
    longCount[18] = 3; // three points where two are
    EXPECT_TRUE(fails(longCount, uint32_t(longCount.size())));
    std::vector<uint8_t> longHeader = one;
    // The header now claims 44 bytes in a buffer of 36.
    longHeader[0] = uint8_t(one.size() + 8);
    EXPECT_TRUE(fails(longHeader, uint32_t(longHeader.size())));
    // The length is right here, 16 + 4 + 24 = 44 bytes, so the refusal comes from the cubic curve
    // type alone.
    EXPECT_TRUE(fails(Polygon(0, 0, {{TT_PRIM_CSPLINE, {1, 1, 2, 2, 3, 0}}}), 44));
    // Again a correct length, 16 + 4 + 8 = 28. A quadratic spline needs at least a control point
    // and an end point, and this one has a single point.
    EXPECT_TRUE(fails(Polygon(0, 0, {{TT_PRIM_QSPLINE, {1, 1}}}), 28));
    // After the refusals both output pointers read null, so a failed call leaves the caller
    // nothing to release.
    EXPECT_TRUE(points == nullptr && tags == nullptr);
}

// --- Font state -----------------------------------------------------------------------------

namespace {

// Fixture that drives a font manager directly, without the KR interface. The manager must be
// created and its page started before a test sets a font. Tests change the fake font names, which
// outlive a single test, so TearDown puts them back.
class FontState : public ::testing::Test {
  protected:
    void SetUp() override {
        // The second argument would be the page manager. Leaving it null keeps the tests to font
        // state, glyph cache and positions.
        manager_ = IMG_FontManager_Create(jm_.Context()->jobMemory, nullptr, 72, 72);
        ASSERT_NE(manager_, nullptr);
        const int32_t page[5] = {0, 1000, 1000, 0, 0};
        ASSERT_EQ(IMG_FontManager_StartPage(manager_, page), 0);
    }
    void TearDown() override {
        IMG_FontManager_EndPage(manager_);
        IMG_FontManager_Destroy(manager_);
        const std::string* none = nullptr;
        vast::testing::SetFontNames(u"DejaVu Sans", none, none);
    }
    // Takes the record by non-const reference because SetLogFont writes results into it, such as
    // the character set and the option byte. Without a matrix the page is neither scaled nor
    // turned.
    int Set(IMG_LogFont& r, const double* m = nullptr) {
        static const double identity[6] = {1, 0, 0, 1, 0, 0};
        return IMG_FontManager_SetLogFont(manager_, &r, const_cast<double*>(m ? m : identity));
    }
    shapetest::JobMemory jm_{size_t(8) << 20};
    IMG_FontManager* manager_ = nullptr;
};

} // namespace

TEST_F(FontState, AnglesScalesAndTheFontGdiMakes) {
    // The second argument of SetFontNames replaces a name the font reports, which lets DejaVu Sans
    // pass for a JUSTSYSTEM font and forces the bitmap road.
    const std::string justsystem = "JUSTSYSTEM Gothic";
    vast::testing::SetFontNames(u"DejaVu Sans", &justsystem, nullptr);
    IMG_LogFont r = Record("DejaVu Sans", -40, 400, 900);
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(manager_->rotation, 90);
    EXPECT_EQ(manager_->outlineMode, 0) << "JUSTSYSTEM fonts draw bitmaps";
    // The engine counts angles clockwise and GDI counter-clockwise, both in tenths of a degree
    // here: 3600 - 900 = 2700. The turn is handed to GDI because bitmaps arrive already turned.
    EXPECT_EQ(SelectedLogFont(manager_->memoryContext).lfEscapement, 2700);
    EXPECT_EQ(r.result, ANSI_CHARSET);

    const std::string* none = nullptr;
    vast::testing::SetFontNames(u"DejaVu Sans", none, none);
    r = Record("DejaVu Sans", -40, 400, 900);
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(manager_->outlineMode, 1);
    EXPECT_EQ(SelectedLogFont(manager_->memoryContext).lfEscapement, 0)
        << "outlines are turned by the engine";

    // x scaled by 2: the width doubles, the height stays; the em size
    // follows the character height.
    const double wide[6] = {2, 0, 0, 1, 0, 0};
    r = Record("DejaVu Sans", -40);
    // A width has to be given explicitly for this check: 10 times the horizontal scale 2 gives the
    // 20 expected below, while the height is multiplied by the vertical scale 1.
    r.width = 10;
    ASSERT_EQ(Set(r, wide), 0);
    const LOGFONTW lf = SelectedLogFont(manager_->memoryContext);
    EXPECT_EQ(lf.lfWidth, 20);
    EXPECT_EQ(lf.lfHeight, -40);
    EXPECT_EQ(manager_->scaleX, 2);
    EXPECT_FLOAT_EQ(manager_->emSize, 40.0f);
    // A turned page matrix adds its angle.
    const double turned[6] = {0, 1, -1, 0, 0, 0};
    r = Record("DejaVu Sans", -40, 400, 300);
    ASSERT_EQ(Set(r, turned), 0);
    EXPECT_EQ(manager_->rotation, 120);
    EXPECT_EQ(manager_->escapement, 30);
}

TEST_F(FontState, BoldFromAStyleOrFromTheFace) {
    // Regular style (also the Shift-JIS name of it): made at 400 and
    // emboldened by the rasteriser.
    for (const std::string& style : {std::string("Regular"), std::string("\x95\x57\x8F\x80")}) {
        vast::testing::SetFontNames(u"DejaVu Sans", nullptr, &style);
        IMG_LogFont r = Record("DejaVu Sans", -60, 700);
        r.option2 = 1;
        ASSERT_EQ(Set(r), 0);
        // The font GDI makes and the state the manager keeps differ on purpose: GDI delivers the
        // regular shape at 400, and the stored weight of 700 with option bit 0 still set tells the
        // rasteriser to embolden it. Copying either value to the other would lose the bold or
        // apply it twice.
        EXPECT_EQ(SelectedLogFont(manager_->memoryContext).lfWeight, 400);
        EXPECT_EQ(manager_->font.weight, 700);
        EXPECT_EQ(manager_->font.option2 & 1, 1);
        EXPECT_EQ(manager_->outlineMode, 1);
    }
    // The real bold face: drawn as delivered.
    const std::string* none = nullptr;
    vast::testing::SetFontNames(u"DejaVu Sans", none, none);
    IMG_LogFont r = Record("DejaVu Sans", -60, 700);
    // Bit 0 asks for simulated bold and is cleared once a real bold face is found; bit 0x40 is
    // independent of it and must survive, so 0x41 becomes 0x40. The stored weight falls to 400 so
    // that nothing is thickened a second time.
    r.option2 = 0x41;
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(SelectedLogFont(manager_->memoryContext).lfWeight, 700);
    EXPECT_EQ(manager_->font.weight, 400);
    EXPECT_EQ(manager_->font.option2, 0x40);
    // Any other style ("Book"): no emboldening.
    r = Record("DejaVu Sans", -60, 500);
    r.option2 = 1;
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(manager_->font.option2, 0);
    // Below 50 pixels a simulated bold is drawn by GDI as bitmaps.
    r = Record("DejaVu Sans", -49, 700);
    r.option2 = 1;
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(manager_->outlineMode, 0);
}

TEST_F(FontState, RefusalsAndBoundedNames) {
    IMG_LogFont r = Record("DejaVu Sans", -40, 400, 900);
    r.orientation = 0;
    EXPECT_EQ(Set(r), 1) << "escapement unequal to orientation";
    r = Record("DejaVu Sans", -40);
    // The first matrix has a vertical scale of zero and so flattens the text to a line. In the
    // second the axes (1, 0) and (0.5, 1) are not at right angles, which a rotation plus two
    // scales cannot express.
    const double flat[6] = {1, 0, 0, 0, 0, 0}, skewed[6] = {1, 0, 0.5, 1, 0, 0};
    EXPECT_EQ(Set(r, flat), 1);
    EXPECT_EQ(Set(r, skewed), 1);
    r = Record("DejaVu Sans", -100000);
    EXPECT_EQ(Set(r), 1) << "a font GDI cannot create";
    // A failed call has to leave the stock font in the DC, not a font left over from the attempt.
    EXPECT_EQ(GetCurrentObject(manager_->memoryContext, OBJ_FONT),
              GetStockObject(SYSTEM_FONT)) << "nothing stays selected";

    // The default option byte is written back.
    r = Record("DejaVu Sans", -40);
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(r.option2, 0);

    // A name of 64 bytes with a size byte of 255: 31 characters reach GDI,
    // in both codings.
    r = Record("DejaVu Sans", -40);
    std::memset(r.faceName, 'x', sizeof(r.faceName));
    // The size byte claims far more than the 64-byte array holds, so the copy must be bounded by
    // the array and then by GDI's limit of 32 characters including the terminator.
    r.faceNameSize = 255;
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(Narrow(SelectedLogFont(manager_->memoryContext).lfFaceName), std::string(31, 'x'));
    r.option1 = 2;
    std::memset(r.faceName, 0, sizeof(r.faceName));
    // Option 1 set to 2 selects two-byte names with the high byte first, so each 'y' goes at an
    // odd index after a zero. The array holds 32 such characters, one more than GDI can take with
    // its terminator.
    for (int i = 0; i < 64; i += 2) {
        r.faceName[i + 1] = 'y';
    }
    ASSERT_EQ(Set(r), 0);
    EXPECT_EQ(Narrow(SelectedLogFont(manager_->memoryContext).lfFaceName), std::string(31, 'y'));
}

// A character drawn from outlines is cached under the font state it was
// drawn in: the same state again finds it, and a state that differs in one
// field of the key (rotation, weight, width, height, each scale of the
// page matrix, italic, option byte, pitch and family, character set, face
// name, the character) adds a glyph. No page manager: the glyphs are
// cached, then refused by the missing page.
TEST_F(FontState, TextGlyphKeysHoldEveryFieldOfTheFont) {
    static const double identity[6] = {1, 0, 0, 1, 0, 0};
    // The base uses a height of 60 and an explicit width so that outlines are used and the width
    // case has a definite value to change.
    const IMG_LogFont base = [] {
        IMG_LogFont r = Record("DejaVu Sans", -60);
        r.width = 20;
        return r;
    }();
    // Reads the count of cached glyphs in place, so each check sees the effect of the draw just
    // before it.
    const uint32_t* live = &manager_->cache->store->live;
    auto draw = [&](IMG_LogFont r, const double* m, uint8_t code) {
        EXPECT_EQ(Set(r, m), 0);
        // The count only says something about these keys if the glyph was made from an outline, so
        // every edited record is checked to have stayed in that mode.
        EXPECT_EQ(manager_->outlineMode, 1);
        const int32_t pitch = 10;
        IMG_CodeString s{};
        s.pitchMode = 2;
        s.pitchLength = 1;
        s.pitchData = &pitch;
        s.codeSize = 1;
        s.codes = &code;
        s.byteValue = 1;
        s.wordValue = 0x22;
        s.bkTransparency = 1;
        double position[2] = {100, 200};
        uint16_t options = 0;
        double rect[4] = {};
        // The return value is dropped on purpose: with no page manager the call fails after the
        // glyph has been cached, and the cache count is what the test looks at.
        IMG_FontManager_DrawFont(manager_, position, &s, &options, rect, nullptr);
    };
    struct Case {
        const char* field;
        std::function<void(IMG_LogFont&)> edit;
        // The cases give the first four matrix values; the two offsets are left out and become
        // zero.
        double m[6];
        uint8_t code;
    };
    const auto same = [](IMG_LogFont&) {};
    const Case cases[] = {
        {"rotation", [](auto& r) { r.escapement = r.orientation = 900; }, {1, 0, 0, 1}, 'A'},
        {"weight", [](auto& r) { r.weight = 500; }, {1, 0, 0, 1}, 'A'},
        {"width", [](auto& r) { r.width = 21; }, {1, 0, 0, 1}, 'A'},
        {"height", [](auto& r) { r.height = -61; }, {1, 0, 0, 1}, 'A'},
        {"horizontal scale", same, {1.5, 0, 0, 1}, 'A'},
        {"vertical scale", same, {1, 0, 0, 1.5}, 'A'},
        {"italic", [](auto& r) { r.italic = 1; }, {1, 0, 0, 1}, 'A'},
        {"option byte", [](auto& r) { r.option2 = 0x40; }, {1, 0, 0, 1}, 'A'},
        {"pitch and family", [](auto& r) { r.pitchAndFamily = 0x22; }, {1, 0, 0, 1}, 'A'},
        {"character set", [](auto& r) { r.charSet = 1; }, {1, 0, 0, 1}, 'A'},
        {"face name",
         [](auto& r) {
             // The size byte drops from 11 to 10. The old final 's' is still in the array but lies
             // past the size, so the key has to respect the length of the name.
             r.faceNameSize = 10;
             std::memcpy(r.faceName, "DejaVu San", 10);
         },
         {1, 0, 0, 1},
         'A'},
        {"character", same, {1, 0, 0, 1}, 'B'},
    };
    draw(base, identity, 'A');
    ASSERT_EQ(*live, 1u);
    draw(base, identity, 'A');
    EXPECT_EQ(*live, 1u) << "the same font state finds its glyph";
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the base, so edits do not pile up and one field
        // differs at a time.
        IMG_LogFont r = base;
        c.edit(r);
        const uint32_t before = *live;
        draw(r, c.m, c.code);
        EXPECT_EQ(*live, before + 1) << c.field;
        // Drawing the base again proves that the new glyph was added beside it and did not replace
        // it. With twelve cases the count climbs from 1 to 13.
        draw(base, identity, 'A');
        EXPECT_EQ(*live, before + 1) << c.field << ": the base glyph still found";
    }
}

TEST_F(FontState, AlignmentMovesThePosition) {
    IMG_LogFont r = Record("DejaVu Sans", -40);
    ASSERT_EQ(Set(r), 0);
    // Spaces only: nothing reaches the page manager.
    const uint8_t codes[3] = {' ', ' ', ' '};
    const int32_t pitches[3] = {10, 15, 15};
    SIZE space{};
    ASSERT_TRUE(GetTextExtentPoint32A(manager_->memoryContext, " ", 1, &space));
    // The text width is the first two pitches, 10 + 15, plus the natural width of the last
    // character; the last pitch, 15, plays no part.
    const double w = 25 + space.cx;
    auto draw = [&](uint32_t align, int32_t type, int32_t pitchCount, uint32_t mode = 2) {
        IMG_CodeString s{};
        s.pitchMode = mode;
        s.pitchLength = uint32_t(pitchCount);
        s.pitchData = pitches;
        s.codeSize = 3;
        s.codes = codes;
        // byteValue carries the code type and wordValue the alignment bits. Comparing the cases
        // below, 0x20 asks for the position to be moved, and 0x0C, 0x08 or neither selects right,
        // centre or left.
        s.byteValue = uint32_t(type);
        s.wordValue = align;
        s.bkTransparency = 1;
        double position[2] = {100, 200};
        uint16_t options = 0;
        double rect[4] = {};
        const int rc =
            IMG_FontManager_DrawFont(manager_, position, &s, &options, rect, nullptr);
        // DrawFont updates position in place, so the tuple returns both the result code and where
        // the next text would start.
        return std::make_tuple(rc, position[0], position[1]);
    };
    struct Case {
        uint32_t align;
        double x;
    };
    const Case cases[] = {
        {0x2E, 100 - w}, // right, baseline, move
        {0x2A, 100},     // centre, move: unchanged
        {0x22, 100 + w}, // left, move
        {0x0E, 100},     // right without move
    };
    for (const Case& c : cases) {
        const auto [rc, x, y] = draw(c.align, 1, 3);
        EXPECT_EQ(rc, 0) << c.align;
        // Turns use pi to ten places: a turn by 0 moves by a few 1e-9.
        EXPECT_NEAR(x, c.x, 1e-6) << c.align;
        EXPECT_NEAR(y, 200, 1e-6) << c.align;
    }
    // Two pitches cannot space three characters. The call fails, and the next line shows that it
    // does so before it touches the position.
    EXPECT_EQ(std::get<0>(draw(0x2E, 1, 2)), 1) << "fewer pitches than characters";
    EXPECT_EQ(std::get<1>(draw(0x2E, 1, 2)), 100) << "the position stays on failure";
    EXPECT_EQ(std::get<0>(draw(0x2E, 9, 3)), 1) << "code type 9";
    EXPECT_EQ(std::get<0>(draw(0x2E, 1, 3, 3)), 1) << "pitch mode 3";

    // Escapement 90: the move runs down the page.
    r = Record("DejaVu Sans", -40, 400, 900);
    ASSERT_EQ(Set(r), 0);
    const auto [rc, x, y] = draw(0x2E, 1, 3);
    EXPECT_EQ(rc, 0);
    EXPECT_NEAR(x, 100, 1e-6);
    // At 90 degrees clockwise the text runs towards larger y. Right alignment moves against that
    // direction by the width, so y drops by w and x keeps its value.
    EXPECT_NEAR(y, 200 - w, 1e-6);
}

// --- Pages ----------------------------------------------------------------------------------

namespace {

constexpr uint8_t kInk[3] = {30, 90, 200};
// Red sits in the low byte, as in the decoded pages: 30, 90 and 200 pack to 0xC85A1E. The three
// channels differ, so swapped channels would not match.
constexpr uint32_t kInkPixel = 30u | (90u << 8) | (200u << 16);
constexpr uint8_t kBack[3] = {200, 40, 20};
constexpr uint32_t kBackPixel = 200u | (40u << 8) | (20u << 16);
constexpr int32_t kPage = 1280;
const char* const kText = "Hamburgefonstiv 0123456789";

// FreeType's own unhinted monochrome rendering of DejaVu Sans at an em in
// pixels, the reference the pages are held against.
class Reference {
  public:
    explicit Reference(double em) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, glyphrec::DejaVuSans().c_str(), 0, &face_), 0);
        // The size is given in 64ths of a point, and at 72 dpi a point is a pixel, so the em comes
        // out in pixels.
        FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
    }
    ~Reference() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    int32_t Advance(char c) {
        // Draw leaves its rotation set on the face, and that would turn the advance too, so the
        // transform is cleared first.
        FT_Set_Transform(face_, nullptr, nullptr);
        FT_Load_Char(face_, FT_ULong(uint8_t(c)), FT_LOAD_NO_HINTING);
        // Advances come in 64ths of a pixel; adding 32 before the shift rounds to the nearest
        // whole one, so 100 gives 132 >> 6 = 2.
        return int32_t((face_->glyph->advance.x + 32) >> 6);
    }
    // The glyph with its origin at (x, y), turned clockwise by r degrees.
    void Draw(char c, int32_t x, int32_t y, double r, Pixels* out) {
        // FreeType's y axis points up and its positive angles turn counter-clockwise, so a
        // clockwise turn by r is passed as 360 - r.
        const double t = (360 - r) * 3.1415926535 / 180;
        FT_Matrix m{FT_Fixed(std::lround(std::cos(t) * 65536)),
                    FT_Fixed(std::lround(-std::sin(t) * 65536)),
                    FT_Fixed(std::lround(std::sin(t) * 65536)),
                    FT_Fixed(std::lround(std::cos(t) * 65536))};
        FT_Set_Transform(face_, &m, nullptr);
        FT_Load_Char(face_, FT_ULong(uint8_t(c)), FT_LOAD_NO_HINTING | FT_LOAD_RENDER |
                                                      FT_LOAD_TARGET_MONO);
        const FT_GlyphSlot g = face_->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // A monochrome bitmap holds eight pixels per byte with the leftmost in the top
                // bit: column 10 is in byte 1 after a shift of 5. Rows are pitch bytes apart,
                // which may be more than the width needs.
                if ((g->bitmap.buffer[ptrdiff_t(row) * g->bitmap.pitch + col / 8] >> (7 - col % 8)) &
                    1) {
                    // bitmap_top is measured upwards from the baseline while page rows count
                    // downwards, hence the subtraction.
                    out->insert({x + g->bitmap_left + int32_t(col), y - g->bitmap_top + int32_t(row)});
                }
            }
        }
    }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

struct Placement {
    double x, y, r;
};

// The five placements of the string: right, down, left, up and 30 degrees.
const Placement kPlacements[] = {
    {20, 150, 0}, {1100, 20, 90}, {1260, 1100, 180}, {150, 1260, 270}, {20, 260, 30}};

class CodeTextPages : public engine_test::KrTest {
  protected:
    // Runs a job at 72 dpi with one page per drawing and returns each
    // page's pixels of the given colour.
    std::vector<std::vector<uint32_t>> Pages(const std::vector<std::function<int()>>& drawings) {
        // With every resolution at 72 dpi one page unit is one pixel, so coordinates in the tests
        // can be compared directly with pixel positions. This is set before the engine is
        // initialised.
        blocks->engine.outputResolutionX = blocks->engine.outputResolutionY = 72;
        blocks->engine.inputResolutionX = blocks->engine.inputResolutionY = 72;
        blocks->engine.imageResolutionX = blocks->engine.imageResolutionY = 72;
        std::vector<std::vector<uint32_t>> out;
        const uint16_t side = uint16_t(size_);
        engine_test::PageBlocks page(side, side, 0, 0, float(side - 1), float(side - 1));
        EXPECT_NE(Initialize(), nullptr);
        EXPECT_EQ(KR_StartJob(handle, 0), 0);
        for (const auto& draw : drawings) {
            // Colour, axis, modes and ink are set again on each page, so a drawing does not depend
            // on what the one before it left behind.
            EXPECT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
            EXPECT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
            EXPECT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
            EXPECT_EQ(KR_SetDrawMode(handle, 2), 0);
            EXPECT_EQ(KR_SetFillMode(handle, 2), 0);
            EXPECT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
            EXPECT_EQ(draw(), 0);
            EXPECT_EQ(KR_ShowPage(handle), 0);
            EXPECT_EQ(KR_EndPage(handle, 0), 0);
        }
        // The job is ended and the engine finalised before the output file is opened, so that
        // reading starts on finished output.
        EXPECT_EQ(KR_EndJob(handle), 0);
        EXPECT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;
        const int fd = ::open(Out().c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        int64_t offset = 0;
        for (size_t i = 0; i < drawings.size(); ++i) {
            engine_test::DecodedPage decoded;
            // Pages lie one after another in the file; decoding one yields the offset of the next,
            // so they have to be read in order.
            int64_t next = 0;
            EXPECT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &decoded, &next));
            for (uint32_t& v : decoded.pixels) {
                // Drops the top byte, which leaves the 24 colour bits that kInkPixel and
                // kBackPixel are compared with.
                v &= 0xFFFFFF;
            }
            out.push_back(std::move(decoded.pixels));
            offset = next;
        }
        ::close(fd);
        return out;
    }
    // Collects the positions whose colour equals value exactly. A flat index becomes x by
    // remainder and y by division, so size_ must still be what it was when the page was drawn.
    Pixels Of(const std::vector<uint32_t>& page, uint32_t value) const {
        Pixels p;
        for (size_t i = 0; i < page.size(); ++i) {
            if (page[i] == value) {
                p.insert({int32_t(i % size_t(size_)), int32_t(i / size_t(size_))});
            }
        }
        return p;
    }
    int SetFont(int32_t em, double r, int32_t underline = 0, int32_t strike = 0,
                const char* face = "DejaVu Sans", int32_t charSet = 0) {
        // Angles are passed to the engine in tenths of a degree, 30 becoming 300, with the same
        // number for escapement and orientation because unequal ones are refused.
        const int32_t e = int32_t(std::lround(r * 10));
        return KR_SetLogFont(handle, -em, 0, e, e, 400, 0, underline, strike, charSet, 0, 0, 0, 0,
                             int32_t(std::strlen(face)), reinterpret_cast<const uint8_t*>(face), 0,
                             0, nullptr);
    }
    int Draw(const std::string& text, const std::vector<int32_t>& pitches, double x, double y,
             int32_t type = 1, int32_t bk = 1, int32_t options = 0,
             const float* rect = nullptr) {
        static const float none[4] = {0, 0, 0, 0};
        rect = rect != nullptr ? rect : none;
        // The text goes in with an explicit length, so a zero byte inside the string reaches the
        // engine. Pitches are in mode 2, one advance per character.
        return KR_DrawCodeFont(handle, float(x), float(y), 2, int32_t(pitches.size()),
                               pitches.data(), int32_t(text.size()), text.data(), type, 22, bk, 4,
                               kBack, options, rect[0], rect[1], rect[2], rect[3]);
    }
    int32_t size_ = kPage; // pages are square
};

// The share of expected pixels that were drawn. It sees missing ink but not stray ink, so callers
// also ask with the arguments swapped. An empty expectation counts as 0, which keeps a blank page
// from passing.
double Coverage(const Pixels& drawn, const Pixels& expected) {
    size_t hit = 0;
    for (const auto& p : expected) {
        hit += drawn.count(p);
    }
    return expected.empty() ? 0 : double(hit) / double(expected.size());
}

} // namespace

TEST_F(CodeTextPages, TextMatchesFreeTypeAtEveryAngleInBothModes) {
    const std::string text = kText;
    std::vector<Pixels> expected, quarters;
    std::vector<std::vector<int32_t>> pitches;
    for (int32_t em : {10, 72}) {
        Reference ref(em);
        std::vector<int32_t> p;
        for (char c : text) {
            // The pitches are FreeType's own rounded advances, so both sides place the characters
            // at the same distances.
            p.push_back(ref.Advance(c));
        }
        Pixels e, quarter;
        for (const Placement& at : kPlacements) {
            Pixels one;
            double s = 0;
            const double c = std::cos(at.r * 3.1415926535 / 180), n = std::sin(at.r * 3.1415926535 / 180);
            for (size_t i = 0; i < text.size(); ++i) {
                // Each origin is worked out from the running total s along the baseline and
                // rounded on its own, so a slanted line does not gather rounding errors.
                ref.Draw(text[i], int32_t(at.x + c * s + 0.5), int32_t(at.y + n * s + 0.5), at.r,
                         &one);
                s += p[i];
            }
            e.insert(one.begin(), one.end());
            // Keeps the ink of the 0, 90, 180 and 270 degree placements apart from that of the 30
            // degree one, which the small bitmap page leaves out.
            if (std::fmod(at.r, 90) == 0) {
                quarter.insert(one.begin(), one.end());
            }
        }
        for (const auto& px : e) {
            // If reference ink fell off the page, the engine could not match it and the coverage
            // would drop for a reason unrelated to drawing.
            ASSERT_TRUE(px.first >= 0 && px.second >= 0 && px.first < kPage && px.second < kPage);
        }
        expected.push_back(e);
        quarters.push_back(quarter);
        pitches.push_back(p);
    }
    auto page = [&](size_t size, bool quarterTurns = false) {
        // The returned drawing runs later, inside Pages, after page() has returned. Its parameters
        // are therefore captured by value, while the test's own locals can be held by reference.
        return [&, size, quarterTurns]() {
            for (const Placement& at : kPlacements) {
                if (quarterTurns && std::fmod(at.r, 90) != 0) {
                    continue;
                }
                if (SetFont(size == 0 ? 10 : 72, at.r) != 0 ||
                    Draw(text, pitches[size], at.x, at.y) != 0) {
                    return -1;
                }
            }
            return 0;
        };
    };
    const std::string justsystem = "JUSTSYSTEM DejaVu";
    auto bitmapPage = [&](size_t size) {
        return [&, size]() {
            // The names are changed inside the drawing, not around Pages, so that the two outline
            // pages of the same job keep the ordinary ones.
            vast::testing::SetFontNames(u"DejaVu Sans", &justsystem, nullptr);
            // At 10 pixels a turn by 30 degrees rounds the cell and the
            // baseline apart by a pixel: small text is compared on the
            // quarter turns.
            const int rc = page(size, size == 0)();
            const std::string* none = nullptr;
            vast::testing::SetFontNames(u"DejaVu Sans", none, none);
            return rc;
        };
    };
    // The outline pages come first and the bitmap pages follow in the same size order, which is
    // why the bitmap partner of page size is 2 + size.
    const auto pages = Pages({page(0), page(1), bitmapPage(0), bitmapPage(1)});
    ASSERT_EQ(pages.size(), 4u);
    for (size_t size = 0; size < 2; ++size) {
        const Pixels outline = Of(pages[size], kInkPixel), bitmap = Of(pages[2 + size], kInkPixel);
        EXPECT_GE(Coverage(outline, expected[size]), 0.97) << "outline mode, size " << size;
        EXPECT_GE(Coverage(expected[size], outline), 0.97) << "no stray ink, size " << size;
        Pixels outlineShown;
        for (const auto& px : outline) {
            // The small bitmap page has no 30 degree line, so outline ink at 10 pixels is first
            // narrowed to the quarter-turn reference. At 72 pixels the whole page is compared.
            if (size == 1 || quarters[0].count(px) != 0) {
                outlineShown.insert(px);
            }
        }
        EXPECT_GE(Coverage(bitmap, outlineShown), 0.97) << "bitmap mode, size " << size;
        EXPECT_GE(Coverage(outlineShown, bitmap), 0.97) << "bitmap mode, size " << size;
    }
}

namespace {

// The metrics GDI gives the font the pages use.
TEXTMETRICA Metrics(int32_t em, const char* face = "DejaVu Sans", BYTE charSet = 0) {
    LOGFONTA lf{};
    lf.lfHeight = -em;
    lf.lfWeight = 400;
    lf.lfCharSet = charSet;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // A font must not be deleted while it is selected. Selecting the old object hands the font
    // back, and that returned handle is what gets deleted.
    DeleteObject(SelectObject(dc, old));
    DeleteDC(dc);
    return tm;
}

// Set difference, used to take the glyph ink away where a decoration shares its colour or a
// background lies beneath it.
Pixels Minus(const Pixels& a, const Pixels& b) {
    Pixels out;
    for (const auto& p : a) {
        if (!b.count(p)) {
            out.insert(p);
        }
    }
    return out;
}

Pixels Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { // inclusive
    Pixels p;
    for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = x0; x <= x1; ++x) {
            p.insert({x, y});
        }
    }
    return p;
}

} // namespace

// Underline and strike-out bands, the opaque background box, the opaque
// rectangle, the rectangle clip, registration and Shift-JIS strings on
// pages drawn through the engine.
TEST_F(CodeTextPages, DecorationsBackgroundsClipAndRegistration) {
    // Must be changed before Pages runs, since both the page size and the conversion from index to
    // position depend on it.
    size_ = 560;
    const std::string text = "Hamburg";
    const std::vector<int32_t> pitches = {30, 25, 35, 25, 25, 18, 25};
    // Fractional coordinates make the way edges are rounded visible; whole numbers would hide a
    // difference between cutting and rounding.
    const double px = 100.3, py = 200.6;
    const TEXTMETRICA tm = Metrics(40);
    const double A = tm.tmAscent, D = tm.tmDescent, H = tm.tmHeight, t = H / 20;
    // A line of a pixel or less would leave too little of a band to check its position.
    ASSERT_GT(t, 1);
    SIZE last{};
    {
        HDC dc = CreateCompatibleDC(nullptr);
        LOGFONTA lf{};
        lf.lfHeight = -40;
        std::strcpy(lf.lfFaceName, "DejaVu Sans");
        HGDIOBJ old = SelectObject(dc, CreateFontIndirectA(&lf));
        GetTextExtentPoint32A(dc, "g", 1, &last);
        DeleteObject(SelectObject(dc, old));
        DeleteDC(dc);
    }
    // The decorated width ends with the natural width of the final 'g', not its pitch of 25: the
    // first six pitches add up to 158 and last.cx is added.
    const double W = 30 + 25 + 35 + 25 + 25 + 18 + last.cx;
    const float rect[4] = {150, 150, 230, 260};
    IMG_FontRegisterEntry* entries = nullptr;
    int32_t count = 0;
    std::vector<std::pair<int32_t, int32_t>> registered; // code, type
    std::vector<int32_t> firstCorner;
    const std::string sjis = "\x82\xA0\x41";                   // two characters
    // The explicit length keeps the zero byte and the 'C' in the string; without it the
    // constructor would stop after "AB".
    const std::string cut = std::string("\x41\x42\x00\x43", 4); // ends after "AB"
    auto plain = [&]() { return SetFont(40, 0) == 0 ? Draw(text, pitches, px, py) : -1; };
    // The checks below find pages by their place in this list, so a new drawing belongs at the
    // end. Page 0 is the plain text whose ink the decorated, filled and clipped pages are compared
    // with.
    const auto pages = Pages({
        plain,
        [&]() { return SetFont(40, 0, 1, 0) == 0 ? Draw(text, pitches, px, py) : -1; },
        [&]() { return SetFont(40, 0, 0, 1) == 0 ? Draw(text, pitches, px, py) : -1; },
        [&]() { return SetFont(40, 0) == 0 ? Draw(text, pitches, px, py, 1, 2) : -1; },
        [&]() { return SetFont(40, 0) == 0 ? Draw(text, pitches, px, py, 1, 1, 2, rect) : -1; },
        [&]() { return SetFont(40, 0) == 0 ? Draw(text, pitches, px, py, 1, 1, 1, rect) : -1; },
        [&]() {
            // Registration has to be started before the text is drawn. The same two-character
            // string is drawn as type 3 and as type 5, so the entries show that the code type is
            // recorded with each character.
            if (KR_StartFontRegister(handle) != 0 || SetFont(40, 0) != 0 ||
                Draw(text, pitches, px, py) != 0 || SetFont(40, 0, 0, 0, "IPAGothic", 128) != 0 ||
                Draw(sjis, {40, 20}, px, py + 300, 3) != 0 ||
                Draw(sjis, {40, 20}, px, py + 300, 5) != 0 ||
                KR_GetFontRegister(handle, &entries, &count) != 0) {
                return -1;
            }
            // Entries form a linked list. What the checks need is copied out before registration
            // ends, so nothing reads the list afterwards.
            for (IMG_FontRegisterEntry* e = entries; e != nullptr; e = e->next) {
                registered.push_back({e->code, e->codeType});
                if (firstCorner.empty()) {
                    firstCorner.assign(e->corners, e->corners + 8);
                }
            }
            return KR_EndFontRegister(handle);
        },
        [&]() {
            return SetFont(40, 0, 0, 0, "IPAGothic", 128) == 0 ? Draw(cut, {25, 25, 25, 25}, px, py, 5)
                                                               : -1;
        },
        [&]() {
            return SetFont(40, 0, 0, 0, "IPAGothic", 128) == 0 ? Draw("AB", {25, 25}, px, py, 5)
                                                               : -1;
        },
    });
    ASSERT_EQ(pages.size(), 9u);
    const Pixels glyphs = Of(pages[0], kInkPixel);
    ASSERT_GT(glyphs.size(), 500u);
    // Horizontal edges are cut to whole pixels, 100.3 to 100, and Box includes both ends.
    const int32_t x0 = int32_t(px), x1 = int32_t(px + W);
    auto bandRows = [&](double top, double bottom) {
        // Rows are rounded and the bottom one is exclusive, hence the - 1. From 0 to 2.4 below the
        // baseline at 200.6 the edges become 201 and 203, so rows 201 and 202 are filled.
        return std::make_pair(int32_t(py + top + 0.5), int32_t(py + bottom + 0.5) - 1);
    };
    // Underline: the band around half the descent; strike-out: from D - A/2.
    const auto under = bandRows(D / 2 - t / 2, D / 2 + t / 2);
    // Underline and text have the same colour, so the glyph pixels are removed from both sides and
    // the rest of the band is compared exactly.
    EXPECT_EQ(Minus(Of(pages[1], kInkPixel), glyphs),
              Minus(Box(x0, under.first, x1, under.second), glyphs));
    const auto strike = bandRows(D - A / 2, D - A / 2 + t);
    EXPECT_EQ(Minus(Of(pages[2], kInkPixel), glyphs),
              Minus(Box(x0, strike.first, x1, strike.second), glyphs));
    // The opaque background: the cell box from the ascent to the descent.
    const auto cell = bandRows(-A, D);
    // The ink must be identical to the plain page, which shows that the background went down
    // before the text and covered none of it.
    EXPECT_EQ(Of(pages[3], kInkPixel), glyphs);
    EXPECT_EQ(Of(pages[3], kBackPixel), Minus(Box(x0, cell.first, x1, cell.second), glyphs));
    // The opaque rectangle in the background colour, the text over it.
    const Pixels rectBox = Box(150, 150, 230, 259);
    EXPECT_EQ(Of(pages[4], kInkPixel), glyphs);
    EXPECT_EQ(Of(pages[4], kBackPixel), Minus(rectBox, glyphs));
    // The clip: only what lies inside the rectangle, and nothing after the text.
    Pixels clipped;
    for (const auto& p : glyphs) {
        if (rectBox.count(p)) {
            clipped.insert(p);
        }
    }
    // Makes sure the rectangle really cuts through the text; a clip of nothing would match too
    // easily.
    ASSERT_GT(clipped.size(), 50u);
    EXPECT_EQ(Of(pages[5], kInkPixel), clipped);
    // Registration: one cell per character with its code and code type.
    const std::vector<std::pair<int32_t, int32_t>> codes = {
        {'H', 1}, {'a', 1}, {'m', 1}, {'b', 1}, {'u', 1}, {'r', 1}, {'g', 1},
        {0x82A0, 3}, {0x41, 3}, {0x82A0, 5}, {0x41, 5}};
    // The order matters as well: entries follow the drawing order, seven for "Hamburg" and two for
    // each of the two Shift-JIS strings, eleven together.
    EXPECT_EQ(registered, codes);
    EXPECT_EQ(count, 11);
    // The cell of 'H' as four corners, clockwise from the top left: from x 100 to 130, its pitch
    // being 30, and from the ascent above the baseline to the descent below, each value cut to a
    // whole number.
    const std::vector<int32_t> corner = {int32_t(px), int32_t(py - A),     int32_t(px + 30),
                                         int32_t(py - A), int32_t(px + 30), int32_t(py + D),
                                         int32_t(px),     int32_t(py + D)};
    EXPECT_EQ(firstCorner, corner);
    EXPECT_GT(Of(pages[6], kInkPixel).size(), glyphs.size()) << "the Japanese text is drawn";
    // A zero byte ends a Shift-JIS string.
    EXPECT_EQ(Of(pages[7], kInkPixel), Of(pages[8], kInkPixel));
    // Two blank pages would also be equal, so some ink is required.
    EXPECT_GT(Of(pages[8], kInkPixel).size(), 100u);
}
