// The dialog-template reader against templates assembled here byte by byte
// from the documented DLGTEMPLATEEX layout, and against damaged ones:
// every truncation, each count at its limit, and seeded random damage to a
// valid template (run under the sanitizers, so any read past the bytes
// fails the test).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dialog_bytes.h"
#include "vast/dialog_template.h"

namespace {

using vast::DialogName;
using vast::DialogTemplate;
using vast::DialogTemplateError;
using vast::ReadDialogTemplate;

// The "Paper" page: a set font, a push button and a static holding icon
// 252 with two bytes of creation data.
std::vector<BYTE> Sample() {
    Bytes t;
    t.w(1).w(0xFFFF).d(77).d(0x10000).d(0x40C4 | 0x40).w(2);   // version, helpID, styles, items
    t.w(0).w(0).w(252).w(218);                                  // x, y, cx, cy
    t.w(0).w(0xFFFF).w(0x8002).s(u"Paper");                     // no menu, class atom, title
    t.w(8).w(400).b.push_back(0);                               // point size, weight, italic
    t.b.push_back(1);                                           // charset
    t.s(u"MS Shell Dlg");
    t.align4().d(0).d(0).d(0x50010000).w(7).w(7).w(50).w(14).d(1); // item 1
    t.w(0xFFFF).w(0x0080).s(u"OK").w(0);
    t.align4().d(4242).d(0x20).d(0x50000003).w((unsigned)-4).w(30).w(20).w(20).d(1105); // item 2
    t.w(0xFFFF).w(0x0082).w(0xFFFF).w(252).w(2);
    t.b.push_back(0xAB);
    t.b.push_back(0xCD);
    return t.b;
}

TEST(DialogTemplateReader, ReadsTheDocumentedLayout) {
    std::vector<BYTE> bytes = Sample();
    DialogTemplate t;
    ASSERT_EQ(ReadDialogTemplate(bytes.data(), bytes.size(), t), DialogTemplateError::kNone);
    EXPECT_EQ(t.helpId, 77u);
    EXPECT_EQ(t.exStyle, 0x10000u);
    EXPECT_EQ(t.cx, 252);
    EXPECT_EQ(t.cy, 218);
    EXPECT_EQ(t.menu.kind, DialogName::None);
    EXPECT_EQ(t.windowClass, (DialogName{DialogName::Ordinal, 0x8002, u""}));
    EXPECT_EQ(t.title, u"Paper");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.charset, 1);
    EXPECT_EQ(t.typeface, u"MS Shell Dlg");
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].id, 1u);
    EXPECT_EQ(t.items[0].windowClass, (DialogName{DialogName::Ordinal, vast::kDialogButton, u""}));
    EXPECT_EQ(t.items[0].title, (DialogName{DialogName::Text, 0, u"OK"}));
    EXPECT_EQ(t.items[0].style, 0x50010000u);
    EXPECT_TRUE(t.items[0].creationData.empty());
    EXPECT_EQ(t.items[1].helpId, 4242u);
    EXPECT_EQ(t.items[1].x, -4);
    EXPECT_EQ(t.items[1].id, 1105u);
    EXPECT_EQ(t.items[1].title, (DialogName{DialogName::Ordinal, 252, u""}));
    EXPECT_EQ(t.items[1].creationData, (std::vector<BYTE>{0xAB, 0xCD}));
}

TEST(DialogTemplateReader, WithoutFontOrItems) {
    Bytes t;
    t.w(1).w(0xFFFF).d(0).d(0).d(0x80000000).w(0).w(1).w(2).w(3).w(4);
    t.s(u"MENU").s(u"MyClass").s(u"");
    DialogTemplate r;
    ASSERT_EQ(ReadDialogTemplate(t.b.data(), t.b.size(), r), DialogTemplateError::kNone);
    EXPECT_EQ(r.menu, (DialogName{DialogName::Text, 0, u"MENU"}));
    EXPECT_EQ(r.windowClass, (DialogName{DialogName::Text, 0, u"MyClass"}));
    EXPECT_TRUE(r.title.empty());
    EXPECT_TRUE(r.typeface.empty());
    EXPECT_TRUE(r.items.empty());
}

TEST(DialogTemplateReader, RefusesEveryTruncation) {
    const std::vector<BYTE> bytes = Sample();
    for (size_t n = 0; n < bytes.size(); ++n) {
        // An exact copy, so that the sanitizer sees any read past the cut.
        std::vector<BYTE> cut(bytes.begin(), bytes.begin() + n);
        DialogTemplate t;
        EXPECT_NE(ReadDialogTemplate(cut.data(), cut.size(), t), DialogTemplateError::kNone) << n;
        EXPECT_TRUE(t.items.empty());
    }
}

TEST(DialogTemplateReader, ChecksEachFieldAtItsLimit) {
    struct Case {
        const char* what;
        size_t offset; // where the damage goes
        std::vector<BYTE> value;
        DialogTemplateError expected;
    };
    const std::vector<BYTE> sample = Sample();
    const size_t lastExtra = sample.size() - 4; // the WORD before the two data bytes
    const Case cases[] = {
        {"item count 65535", 16, {0xFF, 0xFF}, DialogTemplateError::kTruncated},
        {"item count one more", 16, {3, 0}, DialogTemplateError::kTruncated},
        {"creation data 65535", lastExtra, {0xFF, 0xFF}, DialogTemplateError::kTruncated},
        {"creation data one more", lastExtra, {3, 0}, DialogTemplateError::kTruncated},
        {"old template", 2, {0x00, 0x00}, DialogTemplateError::kNotExtended},
        {"version 2", 0, {2, 0}, DialogTemplateError::kNotExtended},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = sample;
        std::copy(c.value.begin(), c.value.end(), bytes.begin() + long(c.offset));
        DialogTemplate t;
        EXPECT_EQ(ReadDialogTemplate(bytes.data(), bytes.size(), t), c.expected) << c.what;
    }
    // A title whose terminator is missing at the very end of the bytes.
    Bytes open;
    open.w(1).w(0xFFFF).d(0).d(0).d(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(u'A');
    DialogTemplate t;
    EXPECT_EQ(ReadDialogTemplate(open.b.data(), open.b.size(), t),
              DialogTemplateError::kUnterminated);
    // Padding to the next four bytes may follow the last item; more may not.
    for (size_t extra = 0; extra <= 4; ++extra) {
        std::vector<BYTE> bytes = sample;
        bytes.resize(bytes.size() + extra, 0);
        const bool padding = bytes.size() <= (sample.size() + 3) / 4 * 4;
        EXPECT_EQ(ReadDialogTemplate(bytes.data(), bytes.size(), t),
                  padding ? DialogTemplateError::kNone : DialogTemplateError::kTrailingData)
            << extra;
    }
}

TEST(DialogTemplateReader, SurvivesRandomDamage) {
    const std::vector<BYTE> sample = Sample();
    std::mt19937 rng(4911);
    int read = 0;
    for (int round = 0; round < 5000; ++round) {
        std::vector<BYTE> bytes = sample;
        const int hits = 1 + int(rng() % 4);
        for (int h = 0; h < hits; ++h) {
            bytes[rng() % bytes.size()] = BYTE(rng());
        }
        if (rng() % 3 == 0) {
            bytes.resize(rng() % (bytes.size() + 1));
        }
        DialogTemplate t;
        if (ReadDialogTemplate(bytes.data(), bytes.size(), t) == DialogTemplateError::kNone) {
            ++read;
            // What was read can only describe what the bytes held.
            EXPECT_LE(t.items.size() * 30, bytes.size());
        } else {
            EXPECT_TRUE(t.items.empty() && t.title.empty());
        }
    }
    EXPECT_GT(read, 0); // damage inside texts and numbers still reads
}

} // namespace
