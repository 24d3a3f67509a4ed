// The recorder and the hook of private escapes (vast/gdi_host.h): a test
// plays the driver on any DC, and each escape is kept with the bytes that
// went in and came out, only while recording is on.
#include <gtest/gtest.h>

#include <vector>

#include "vast/gdi_host.h"
#include "win32.h"

namespace {

TEST(Escapes, TheHookAnswersAndTheRecordKeepsBothWays) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    vast::gdi::ClearEscapes();
    vast::gdi::RecordEscapes(true);
    std::vector<BYTE> seen;
    vast::gdi::SetEscapeHook([&seen](HDC, int escape, const BYTE* in, int inSize, BYTE* out,
                                     int outSize, int* answer) {
        if (escape != 0x5009) {
            return false;
        }
        seen.assign(in, in + inSize);
        for (int i = 0; i < outSize; ++i) {
            out[i] = BYTE(0xA0 + i);
        }
        *answer = 7;
        return true;
    });
    const char input[3] = {1, 2, 3};
    char output[4] = {};
    EXPECT_EQ(ExtEscape(dc, 0x5009, sizeof input, input, sizeof output, output), 7);
    EXPECT_EQ(seen, (std::vector<BYTE>{1, 2, 3}));
    // Another escape is passed on: a memory DC has no driver to answer it.
    EXPECT_EQ(ExtEscape(dc, 0x5002, 0, nullptr, sizeof output, output), 0);
    auto records = vast::gdi::Escapes();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dc, dc);
    EXPECT_EQ(records[0].escape, 0x5009);
    EXPECT_EQ(records[0].input, (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(records[0].outputSize, 4);
    EXPECT_EQ(records[0].output, (std::vector<BYTE>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(records[0].answer, 7);

    // Not recording: answered all the same, nothing kept.
    vast::gdi::RecordEscapes(false);
    EXPECT_EQ(ExtEscape(dc, 0x5009, 0, nullptr, 0, nullptr), 7);
    EXPECT_EQ(vast::gdi::Escapes().size(), 1u);
    vast::gdi::ClearEscapes();
    EXPECT_TRUE(vast::gdi::Escapes().empty());

    // Without the hook nothing answers on a memory DC.
    vast::gdi::SetEscapeHook(nullptr);
    EXPECT_EQ(ExtEscape(dc, 0x5009, sizeof input, input, sizeof output, output), 0);
    // Bad sizes are refused before anyone answers.
    vast::gdi::RecordEscapes(true);
    EXPECT_EQ(ExtEscape(dc, 0x5009, -1, input, 0, nullptr), 0);
    EXPECT_EQ(ExtEscape(dc, 0x5009, 2, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(vast::gdi::Escapes().empty());
    vast::gdi::RecordEscapes(false);
    DeleteDC(dc);
}

} // namespace
