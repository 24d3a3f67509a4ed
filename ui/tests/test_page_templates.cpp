// The dialog templates the resource build writes from the page data: every
// page descriptor's template is in the resource file with a caption, every
// control id its page's control set names, and OK and Cancel on a modal
// dialog (the about dialog: OK and its help button). Every template the
// resource file holds is then read as a user meets it: no control shows a
// bare number, no two visible controls overlap, no up-down is stretched
// wider than its arrows, and every text fits its
// control at 96 and 144 dpi, measured with FreeType on the face the
// dialog font ("MS Shell Dlg" 8 pt) maps to, and laid out by Windows'
// dialog-unit rule from that font's own metrics.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "sandbox.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/pictures.h"
#include "ui/util/util.h"
#include "vast/dialog_template.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_windows.h"

namespace {

// Every descriptor's template is in the resource file with its caption,
// every control id its control set names, and OK and Cancel on a modal
// dialog.
TEST(PageTemplates, EveryDescriptorHasItsTemplate) {
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    for (DWORD i = 0; i < count; ++i) {
        const PAGEENTRY& e = entries[i];
        const std::string path = vast::testing::LibraryDir() + "/vastres.vrb.5." +
                                 std::to_string(e.desc->templateId) + ".bin";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        vast::DialogTemplate dialog;
        ASSERT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), dialog),
                  vast::DialogTemplateError::kNone)
            << path;
        EXPECT_FALSE(dialog.title.empty()) << path;
        std::set<LONG> ids;
        for (const vast::DialogItem& item : dialog.items) {
            ids.insert(LONG(item.id));
        }
        std::vector<LONG> wanted;
        for (DWORD r = 0; r < e.controls->count; ++r) {
            if (e.controls->controls[r].id != CTL_ID_NONE) {
                wanted.push_back(e.controls->controls[r].id);
            }
            if (e.controls->controls[r].labelId != CTL_ID_NONE) {
                wanted.push_back(e.controls->controls[r].labelId);
            }
        }
        for (const LONG* f = e.controls->furtherControls; f && *f != -3; ++f) {
            wanted.push_back(*f);
        }
        // The about dialog (page 8) has OK and a help button of its own,
        // no Cancel. A dialog whose records hold an OK of their own (the
        // stamp dialogs') has that one OK, and no second.
        bool ownOk = false;
        for (DWORD r = 0; r < e.controls->count; ++r) {
            const CTRLINFO& c = e.controls->controls[r];
            ownOk = ownOk || (c.kind == 6 && c.id != PAGE_ID_OK && c.extra &&
                              static_cast<const BUTTONACTION*>(c.extra)->type == 1);
        }
        if (e.pageClass == PAGE_CLASS_MODAL) {
            if (ownOk) {
                EXPECT_EQ(ids.count(PAGE_ID_OK), 0u) << "template " << e.desc->templateId;
            } else {
                wanted.push_back(PAGE_ID_OK);
            }
            if (e.pageIndex != 8) {
                wanted.push_back(PAGE_ID_CANCEL);
            }
        }
        for (LONG id : wanted) {
            EXPECT_EQ(ids.count(id), 1u) << "template " << e.desc->templateId << " control " << id;
        }
    }
}

// Every template of the resource file, by id.
std::map<DWORD, vast::DialogTemplate> AllTemplates() {
    std::map<DWORD, vast::DialogTemplate> all;
    const std::regex name("vastres\\.vrb\\.5\\.([0-9]+)\\.bin");
    for (const auto& f : std::filesystem::directory_iterator(vast::testing::LibraryDir())) {
        std::smatch m;
        const std::string file = f.path().filename().string();
        if (!std::regex_match(file, m, name)) {
            continue;
        }
        std::ifstream in(f.path(), std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
        vast::DialogTemplate dialog;
        EXPECT_EQ(vast::ReadDialogTemplate(bytes.data(), bytes.size(), dialog),
                  vast::DialogTemplateError::kNone)
            << file;
        all[DWORD(std::stoul(m[1].str()))] = dialog;
    }
    return all;
}

constexpr DWORD kVisible = WS_VISIBLE;
bool IsClass(const vast::DialogItem& item, WORD ordinal) {
    return item.windowClass.kind == vast::DialogName::Ordinal && item.windowClass.ordinal == ordinal;
}
// The kinds of controls whose template text is what the user reads.
enum class TextKind { None, Static, Push, Box };
TextKind KindOf(const vast::DialogItem& item) {
    if (IsClass(item, vast::kDialogStatic)) {
        const DWORD type = item.style & 0x1F; // SS_TYPEMASK
        return type <= 2 || type == 0xB || type == 0xC ? TextKind::Static : TextKind::None;
    }
    if (IsClass(item, vast::kDialogButton)) {
        const DWORD type = item.style & 0xF; // BS_TYPEMASK
        if (type == 0 || type == 1) {
            return TextKind::Push;
        }
        return type == 7 ? TextKind::None : TextKind::Box; // group boxes aside
    }
    return TextKind::None;
}
std::u16string TextOf(const vast::DialogItem& item) {
    return item.title.kind == vast::DialogName::Text ? item.title.text : std::u16string();
}

TEST(PageTemplates, NoControlShowsItsBareId) {
    for (const auto& [id, dialog] : AllTemplates()) {
        for (const vast::DialogItem& item : dialog.items) {
            const std::u16string text = TextOf(item);
            const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) {
                return c >= u'0' && c <= u'9';
            });
            EXPECT_FALSE(digits) << "template " << id << " control " << item.id;
        }
    }
}

// Controls a page shows one at a time in one place, each pair {first,
// second}: the output paper's two label sets (by the tray count), the
// sign-in fields by user name or user id with their labels, and the stamp
// page's edit buttons for text and picture stamps. The layout page's two
// range labels of the zoom say the same, in one place.
const std::set<std::pair<DWORD, DWORD>> kOneAtATime = {
    {3467, 3494}, {3497, 3498}, {3465, 3499}, {1343, 3531}, {1347, 3532},
    {1299, 3529}, {1300, 3530}, {1359, 1356}, {1177, 1185}};

// A control's rectangle in dialog units, a combo box closed (its template
// height is that of its dropped list).
RECT UnitsOf(const vast::DialogItem& item) {
    const short cy = IsClass(item, vast::kDialogComboBox) ? std::min<short>(item.cy, 14) : item.cy;
    return {item.x, item.y, item.x + item.cx, item.y + cy};
}

TEST(PageTemplates, NoTwoVisibleControlsOverlap) {
    for (const auto& [id, dialog] : AllTemplates()) {
        const auto& items = dialog.items;
        for (size_t a = 0; a < items.size(); ++a) {
            for (size_t b = a + 1; b < items.size(); ++b) {
                if (!(items[a].style & kVisible) || !(items[b].style & kVisible) ||
                    kOneAtATime.count({items[a].id, items[b].id}) ||
                    kOneAtATime.count({items[b].id, items[a].id})) {
                    continue;
                }
                const RECT p = UnitsOf(items[a]), q = UnitsOf(items[b]);
                const bool apart = p.right <= q.left || q.right <= p.left || p.bottom <= q.top ||
                                   q.bottom <= p.top;
                EXPECT_TRUE(apart) << "template " << id << ": " << items[a].id << " and "
                                   << items[b].id;
            }
            // Within the dialog.
            const RECT p = UnitsOf(items[a]);
            if (items[a].style & kVisible) {
                EXPECT_TRUE(p.left >= 0 && p.top >= 0 && p.right <= dialog.cx &&
                            p.bottom <= dialog.cy)
                    << "template " << id << ": " << items[a].id << " leaves the dialog";
            }
        }
    }
}

// An up-down shows two arrows one above the other: on every template, with
// an edit or alone, it is no wider than a vertical scroll bar's arrows (11
// dialog units), never stretched across a column.
TEST(PageTemplates, EveryUpDownIsAsNarrowAsItsArrows) {
    size_t seen = 0;
    for (const auto& [id, dialog] : AllTemplates()) {
        for (const auto& item : dialog.items) {
            if (item.windowClass.kind == vast::DialogName::Text &&
                item.windowClass.text == u"msctls_updown32") {
                EXPECT_LE(item.cx, 11) << "template " << id << ": " << item.id;
                ++seen;
            }
        }
    }
    EXPECT_GT(seen, 10u);
}

// The dialog font as the platform maps it: DejaVu Sans at 8 points of the
// display's resolution, with its metrics and unhinted advances rounded to
// whole pixels each, and Windows' dialog base units from them (the average
// width of the 52 Latin letters, the font's height).
class DialogFont {
  public:
    explicit DialogFont(int dpi) : dpi_(dpi) {
        const int ppem = (8 * dpi + 36) / 72;
        ok_ = FT_Init_FreeType(&library_) == 0 &&
              FT_New_Face(library_, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
                          &face_) == 0 &&
              FT_Set_Pixel_Sizes(face_, 0, FT_UInt(ppem)) == 0;
        if (!ok_) {
            return;
        }
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        const double scale = double(ppem) / face_->units_per_EM;
        height_ = os2 ? int(os2->usWinAscent * scale + 0.5) + int(os2->usWinDescent * scale + 0.5)
                      : ppem;
        baseX_ = (Width(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    }
    ~DialogFont() {
        if (face_) {
            FT_Done_Face(face_);
        }
        if (library_) {
            FT_Done_FreeType(library_);
        }
    }
    bool ok() const { return ok_; }
    int height() const { return height_; }
    int Width(const std::u16string& text) const {
        int width = 0;
        for (char16_t c : text) {
            if (FT_Load_Char(face_, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                width += int((face_->glyph->advance.x + 32) >> 6);
            }
        }
        return width;
    }
    // Dialog units to pixels, as Windows' MapDialogRect rounds them.
    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * height_ + 4) / 8; }
    // Pixels that scale with the display (a check box's box and gap).
    int Scaled(int pixels) const { return (pixels * dpi_ + 48) / 96; }

  private:
    int dpi_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    bool ok_ = false;
    int height_ = 0, baseX_ = 0;
};

// The text as drawn: a single & marks the next letter (&& is one &).
std::u16string Shown(const std::u16string& text) {
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// The lines a word-wrapping static breaks the text into at a width; 0 when
// a word alone does not fit.
int Lines(const DialogFont& font, const std::u16string& text, int width) {
    std::istringstream words{std::string(text.begin(), text.end())};
    std::string word;
    int lines = 0, line = 0;
    const int space = font.Width(u" ");
    while (words >> word) {
        const int w = font.Width(std::u16string(word.begin(), word.end()));
        if (w > width) {
            return 0;
        }
        if (lines == 0 || line + space + w > width) {
            ++lines;
            line = w;
        } else {
            line += space + w;
        }
    }
    return lines;
}

TEST(PageTemplates, EveryTextFitsItsControlAt96And144Dpi) {
    const auto all = AllTemplates();
    ASSERT_FALSE(all.empty());
    for (int dpi : {96, 144}) {
        const DialogFont font(dpi);
        ASSERT_TRUE(font.ok());
        for (const auto& [id, dialog] : all) {
            for (const vast::DialogItem& item : dialog.items) {
                const std::u16string text = Shown(TextOf(item));
                const TextKind kind = KindOf(item);
                if (text.empty() || kind == TextKind::None || !(item.style & kVisible)) {
                    continue;
                }
                const int width = font.X(item.x + item.cx) - font.X(item.x);
                const int height = font.Y(item.y + item.cy) - font.Y(item.y);
                const std::string where = "template " + std::to_string(id) + " control " +
                                          std::to_string(item.id) + " at " +
                                          std::to_string(dpi) + " dpi: \"" +
                                          std::string(text.begin(), text.end()) + "\"";
                if (kind == TextKind::Static && (item.style & 0x1F) != 0xC) {
                    const int lines = Lines(font, text, width);
                    EXPECT_TRUE(lines > 0 && lines * font.height() <= height)
                        << where << ", " << width << " x " << height;
                } else {
                    // One line: a push button keeps its edges clear, a check
                    // box or radio leaves its box and the gap after it.
                    const int room = width - (kind == TextKind::Push ? font.Scaled(6)
                                                                    : font.Scaled(17));
                    EXPECT_LE(font.Width(text), room) << where;
                    EXPECT_LE(font.height(), height) << where;
                }
            }
        }
    }
}

// The stamp previews of the stamp page and of the text and picture stamp
// dialogs hold the preview's page picture (bitmap 530, drawn pixel for
// pixel and centred) whole at 96 dpi.
TEST(PageTemplates, TheStampPreviewsHoldTheirPagePicture) {
    std::ifstream in(vast::testing::LibraryDir() + "/vastres.vrb.2.530.bin", std::ios::binary);
    const std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bmp.size(), 26u);
    // A BITMAPINFOHEADER (40 bytes) or, in a file, after a 14-byte header.
    const size_t at = bmp[0] == 'B' && bmp[1] == 'M' ? 14 : 0;
    auto dword = [&](size_t i) {
        return LONG(bmp[i] | bmp[i + 1] << 8 | bmp[i + 2] << 16 | bmp[i + 3] << 24);
    };
    const LONG pictureWidth = dword(at + 4), pictureHeight = std::abs(dword(at + 8));
    const auto all = AllTemplates();
    const DialogFont font(96);
    ASSERT_TRUE(font.ok());
    for (const auto& [templateId, previewId] :
         {std::pair<DWORD, DWORD>{538, 1451}, {525, 1453}, {526, 1470}}) {
        ASSERT_TRUE(all.count(templateId));
        bool found = false;
        for (const vast::DialogItem& item : all.at(templateId).items) {
            if (item.id == previewId) {
                found = true;
                EXPECT_GE(font.X(item.x + item.cx) - font.X(item.x), pictureWidth) << previewId;
                EXPECT_GE(font.Y(item.y + item.cy) - font.Y(item.y), pictureHeight) << previewId;
            }
        }
        EXPECT_TRUE(found) << previewId;
    }
}

// The layout tab's picture (1186) draws every layer of its tables pixel for
// pixel at the layer's place: the picture holds each layer's bitmap (its
// size read from the resource file) whole, at 96 and 144 dpi.
TEST(PageTemplates, TheLayoutPictureHoldsEveryLayer) {
    LONG right = 0, bottom = 0;
    for (int table = 0; table < 8; ++table) {
        DWORD count = 0;
        const PICLAYERROW* rows = pic_GetLayerTable(table, &count);
        ASSERT_NE(rows, nullptr) << table;
        for (DWORD i = 0; i < count; ++i) {
            if (!rows[i].bitmapId) {
                continue;
            }
            const std::string file = vast::testing::LibraryDir() + "/vastres.vrb.2." +
                                     std::to_string(rows[i].bitmapId) + ".bin";
            std::ifstream in(file, std::ios::binary);
            const std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), {});
            ASSERT_GE(bmp.size(), 26u) << file;
            const size_t at = bmp[0] == 'B' && bmp[1] == 'M' ? 14 : 0;
            auto dword = [&](size_t k) {
                return LONG(bmp[k] | bmp[k + 1] << 8 | bmp[k + 2] << 16 | bmp[k + 3] << 24);
            };
            right = std::max(right, LONG(rows[i].x) + dword(at + 4));
            bottom = std::max(bottom, LONG(rows[i].y) + std::abs(dword(at + 8)));
        }
    }
    ASSERT_GT(bottom, 14);
    const auto all = AllTemplates();
    int found = 0;
    for (int dpi : {96, 144}) {
        const DialogFont font(dpi);
        ASSERT_TRUE(font.ok());
        for (const auto& [id, dialog] : all) {
            for (const vast::DialogItem& item : dialog.items) {
                if (item.id != 1186) {
                    continue;
                }
                ++found;
                EXPECT_GE(font.X(item.x + item.cx) - font.X(item.x), right) << id << " " << dpi;
                EXPECT_GE(font.Y(item.y + item.cy) - font.Y(item.y), bottom) << id << " " << dpi;
            }
        }
    }
    EXPECT_GT(found, 0);
}

// A bitmap's size in pixels as the resource file holds it (a
// BITMAPINFOHEADER, or a file with its 14-byte header first); false when
// the file has none.
bool ResourceBitmapSize(DWORD bitmapId, LONG* width, LONG* height) {
    std::ifstream in(vast::testing::LibraryDir() + "/vastres.vrb.2." + std::to_string(bitmapId) +
                         ".bin",
                     std::ios::binary);
    const std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), {});
    if (bmp.size() < 26) {
        return false;
    }
    const size_t at = bmp[0] == 'B' && bmp[1] == 'M' ? 14 : 0;
    auto dword = [&](size_t k) {
        return LONG(bmp[k] | bmp[k + 1] << 8 | bmp[k + 2] << 16 | bmp[k + 3] << 24);
    };
    *width = dword(at + 4);
    *height = std::abs(dword(at + 8));
    return true;
}

// The bitmaps a picture record shows as they are, pixel for pixel: its own
// bitmap, or each value's (both orientations) of a value-picture member.
// Pictures that stretch, lay layers or draw themselves are not among them.
std::vector<DWORD> ShownBitmaps(const CTRLINFO& record) {
    using Proc = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
    static const Proc kMembers[] = {pic_ValueProc1,  pic_ValueProc2,  pic_ValueProc3,
                                    pic_ValueProc4,  pic_ValueProc5,  pic_ValueProc6,
                                    pic_ValueProc7,  pic_ValueProc8,  pic_ValueProc9,
                                    pic_ValueProc10, pic_ValueProc11, pic_ValueProc12,
                                    pic_ValueProc13};
    std::vector<DWORD> ids;
    const auto* table = static_cast<const RDQ_BITMAPTBL*>(record.extra);
    if (record.kind != 14 || !table) {
        return ids;
    }
    if (!table->paint) {
        if (table->bitmapId) {
            ids.push_back(table->bitmapId);
        }
        return ids;
    }
    for (int member = 1; member <= 13; ++member) {
        if (table->paint != kMembers[member - 1]) {
            continue;
        }
        for (DWORD caps : {0u, 0x80000000u}) {
            DWORD count = 0;
            const PICVALUE* rows = pic_GetMemberTable(member, &caps, &count);
            for (DWORD i = 0; rows && i < count; ++i) {
                ids.push_back(rows[i].portrait);
                ids.push_back(rows[i].landscape);
            }
        }
    }
    return ids;
}

// A picture control holds every bitmap it shows whole, at 96 and 144 dpi:
// the bitmaps are drawn pixel for pixel, so a control smaller than one
// shows only a part of it. The bitmaps' sizes are the resource file's own.
TEST(PageTemplates, EveryPictureHoldsTheBitmapsItShows) {
    const auto all = AllTemplates();
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    int checked = 0;
    for (int dpi : {96, 144}) {
        const DialogFont font(dpi);
        ASSERT_TRUE(font.ok());
        for (DWORD e = 0; e < count; ++e) {
            const DWORD templateId = entries[e].desc->templateId;
            if (!all.count(templateId)) {
                continue; // EveryDescriptorHasItsTemplate names it
            }
            const PAGECTLS& set = *entries[e].controls;
            for (DWORD r = 0; r < set.count; ++r) {
                const CTRLINFO& record = set.controls[r];
                for (DWORD bitmap : ShownBitmaps(record)) {
                    LONG width = 0, height = 0;
                    if (!bitmap || !ResourceBitmapSize(bitmap, &width, &height)) {
                        continue;
                    }
                    for (const vast::DialogItem& item : all.at(templateId).items) {
                        if (LONG(item.id) != record.id) {
                            continue;
                        }
                        ++checked;
                        const int cx = font.X(item.x + item.cx) - font.X(item.x);
                        const int cy = font.Y(item.y + item.cy) - font.Y(item.y);
                        EXPECT_TRUE(cx >= width && cy >= height)
                            << "template " << templateId << " picture " << record.id << " at "
                            << dpi << " dpi is " << cx << " x " << cy << ", bitmap " << bitmap
                            << " " << width << " x " << height;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// Every template opened by the platform as the library opens it, at 96 and
// 144 dpi, without its page's code (the texts are the template's): its
// controls take the places the dialog-unit rule above gives them, so the
// fit check measures what the platform lays out. The pictures are kept in
// the build's test-output/page-templates folder to be looked at.
class TemplatePictures : public vast::testing::PrinterTest {
  protected:
    void TearDown() override {
        vast::testing::SetDisplayDpi(96);
        PrinterTest::TearDown();
    }
};

INT_PTR CALLBACK TemplateOnly(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

TEST_F(TemplatePictures, ThePlatformLaysControlsOutByTheDialogFont) {
    const auto all = AllTemplates();
    const std::filesystem::path out =
        std::filesystem::path(vast::testing::BinaryDir()) / "test-output" / "page-templates";
    std::filesystem::create_directories(out);
    HWND owner = CreateWindowExW(0, u"#32770", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 800,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    for (int dpi : {96, 144}) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
        const DialogFont font(dpi);
        ASSERT_TRUE(font.ok());
        for (const auto& [id, dialog] : all) {
            HWND window = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(id),
                                             (dialog.style & WS_CHILD) ? owner : nullptr,
                                             TemplateOnly, 0);
            ASSERT_NE(window, nullptr) << id;
            for (const vast::DialogItem& item : dialog.items) {
                HWND control = GetDlgItem(window, int(item.id));
                if (!control || !(item.style & kVisible)) {
                    continue;
                }
                RECT r = {};
                GetWindowRect(control, &r);
                // A combo box's window may be as tall as its closed field;
                // a list box without LBS_NOINTEGRALHEIGHT loses what is
                // left below its last whole row (less than a row).
                EXPECT_NEAR(r.right - r.left, font.X(item.x + item.cx) - font.X(item.x), 1)
                    << id << " " << item.id << " at " << dpi;
                const LONG height = font.Y(item.y + item.cy) - font.Y(item.y);
                if (IsClass(item, vast::kDialogListBox) && !(item.style & LBS_NOINTEGRALHEIGHT)) {
                    const LONG row = LONG(SendMessageW(control, LB_GETITEMHEIGHT, 0, 0));
                    EXPECT_LE(r.bottom - r.top, height + 1) << id << " " << item.id << " at " << dpi;
                    EXPECT_GT(r.bottom - r.top, height - row - 1) << id << " " << item.id << " at " << dpi;
                } else if (!IsClass(item, vast::kDialogComboBox)) {
                    EXPECT_NEAR(r.bottom - r.top, height, 1) << id << " " << item.id << " at " << dpi;
                }
            }
            ShowWindow(window, SW_SHOW);
            const std::vector<uint8_t> png = vast::testing::RenderWindowPng(window);
            EXPECT_FALSE(png.empty()) << id;
            std::ofstream(out / ("template-" + std::to_string(id) + "-" + std::to_string(dpi) +
                                 ".png"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            DestroyWindow(window);
        }
    }
    DestroyWindow(owner);
}

} // namespace
