// The resource-parameter library, loaded by name as the engine loads it:
// every request answered with a buffer of the size the engine reads, stable
// addresses, the page limit per index settable, and failure on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sandbox.h"
#include "win32/base.h"
#include "win32/loader.h"

namespace {

typedef void* (*GetBufferFn)(int32_t, int32_t);
typedef int32_t (*GetNumberFn)(int32_t, int32_t);
typedef void (*SetLimitFn)(int32_t, int32_t);
typedef void (*SetFailingFn)(int32_t);
typedef void (*ResetFn)();

class ResParamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryW(u"VASTRPRM.DLL");
        ASSERT_NE(module_, nullptr);
        getBuffer_ = reinterpret_cast<GetBufferFn>(GetProcAddress(module_, "RES_GetBuffer"));
        getNumber_ = reinterpret_cast<GetNumberFn>(GetProcAddress(module_, "RES_GetNumber"));
        setLimit_ = reinterpret_cast<SetLimitFn>(GetProcAddress(module_, "RES_Test_SetPageLimit"));
        setFailing_ =
            reinterpret_cast<SetFailingFn>(GetProcAddress(module_, "RES_Test_SetFailing"));
        reset_ = reinterpret_cast<ResetFn>(GetProcAddress(module_, "RES_Test_Reset"));
        ASSERT_TRUE(getBuffer_ && getNumber_ && setLimit_ && setFailing_ && reset_);
        reset_();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            reset_();
            FreeLibrary(module_);
        }
    }
    HMODULE module_ = nullptr;
    GetBufferFn getBuffer_ = nullptr;
    GetNumberFn getNumber_ = nullptr;
    SetLimitFn setLimit_ = nullptr;
    SetFailingFn setFailing_ = nullptr;
    ResetFn reset_ = nullptr;
};

uint32_t Le32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(ResParamTest, EveryRequestHasABlockOfTheReadSize) {
    // The last byte the engine reads of each block is touched (ASan checks it).
    struct Case {
        int32_t category, index;
        size_t size;
    };
    const Case cases[] = {{100, 1000, 816},  {100, 1003, 816}, {101, 1, 20428}, {101, 2, 20428},
                          {103, 4000, 1024}, {103, 4501, 256}, {104, 1, 28},    {105, 6, 1068},
                          {106, 0x104, 36},  {106, 0x306, 36}};
    for (const Case& c : cases) {
        const auto* b = static_cast<const uint8_t*>(getBuffer_(c.category, c.index));
        ASSERT_NE(b, nullptr) << c.category << "/" << c.index;
        volatile uint8_t last = b[c.size - 1];
        (void)last;
        EXPECT_EQ(getBuffer_(c.category, c.index), b); // stable address
    }
    const auto* screen = static_cast<const uint8_t*>(getBuffer_(102, 3002));
    ASSERT_NE(screen, nullptr);
    const int w = screen[0] | screen[1] << 8, rows = screen[2] | screen[3] << 8;
    volatile uint8_t last = screen[12 + w * rows - 1];
    (void)last;
    // Every digital-filter block keeps flat areas: its taps sum to 4,096 (1.0).
    for (int32_t index : {0, 1, 7, 0x104, -3}) {
        const auto* df = static_cast<const uint8_t*>(getBuffer_(106, index));
        ASSERT_NE(df, nullptr);
        for (int c = 0; c < 4; ++c) {
            const uint8_t* g = df + 4 + 8 * c;
            auto tap = [g](int j) { return int32_t(int16_t(g[2 * j] | g[2 * j + 1] << 8)); };
            EXPECT_EQ(tap(0) + 2 * (tap(1) + tap(2) + tap(3)), 4096) << index << "/" << c;
            EXPECT_LT(tap(1), 0) << "a sharpening";
        }
    }
    // The colour table's white corner maps to no ink, its black corner to K only.
    const auto* table = static_cast<const uint8_t*>(getBuffer_(101, 1));
    EXPECT_EQ(Le32(table + 776 + 4912 * 4), 0u);
    EXPECT_EQ(Le32(table + 776), 0xFF000000u);
    EXPECT_EQ(getBuffer_(99, 0), nullptr);
}

float Float(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(ResParamTest, KT40TablesHoldValidEntriesAndASideCanBeReplaced) {
    for (int32_t side = 0; side <= 1; ++side) {
        const auto* t = static_cast<const uint8_t*>(getBuffer_(100, 1000 + side));
        ASSERT_NE(t, nullptr);
        for (int k = 0; k < 4; ++k) {
            const uint8_t* entry = t + k * 204;
            EXPECT_GT(Float(entry), 0.0f);
            EXPECT_GT(Float(entry + 4), 0.0f);
            const int32_t count = int32_t(Le32(entry + 8));
            EXPECT_TRUE(count >= 1 && count <= 8) << count;
            int32_t tolerance = -1;
            for (int i = 0; i < 8; ++i) {
                const uint8_t* set = entry + 12 + i * 24;
                EXPECT_GT(int32_t(Le32(set)), tolerance); // rising
                tolerance = int32_t(Le32(set));
                EXPECT_EQ(Le32(set + 4), 0u);
                EXPECT_EQ(Le32(set + 8), 0x1Fu);
                EXPECT_EQ(Le32(set + 12), 0x1Fu);
                EXPECT_LE(Le32(set + 16), 2u);
                const uint32_t e = Le32(set + 20);
                EXPECT_TRUE(e >= 1 && e <= 16) << e;
            }
        }
    }
    typedef void (*SetTableFn)(int32_t, const void*);
    auto setTable = reinterpret_cast<SetTableFn>(GetProcAddress(module_, "RES_Test_SetKT40Table"));
    ASSERT_NE(setTable, nullptr);
    const auto* front = static_cast<const uint8_t*>(getBuffer_(100, 1001));
    uint32_t words[204];
    for (uint32_t i = 0; i < 204; ++i) {
        words[i] = 1000 + i;
    }
    setTable(1, words);
    EXPECT_EQ(getBuffer_(100, 1001), front); // same address, new words
    EXPECT_EQ(Le32(front + 4 * 203), 1203u);
    EXPECT_NE(Le32(getBuffer_(100, 1000)), 1000u); // the other side is untouched
    reset_();
    EXPECT_EQ(Float(front), 1.0f);
}

TEST_F(ResParamTest, PageLimitsAreSettableAndFailureOnDemand) {
    EXPECT_EQ(getNumber_(100, 3), 32);
    setLimit_(3, 5);
    EXPECT_EQ(getNumber_(100, 3), 5);
    EXPECT_EQ(getNumber_(100, 4), 32);
    setFailing_(1);
    EXPECT_EQ(getBuffer_(104, 1), nullptr);
    EXPECT_EQ(getNumber_(100, 3), -1);
    setFailing_(0);
    EXPECT_NE(getBuffer_(104, 1), nullptr);
}

} // namespace
