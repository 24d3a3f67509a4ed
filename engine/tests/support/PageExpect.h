// Compares the page a render harness captured with a reference page, pixel
// for pixel and tag for tag (GoogleTest failures; the first few differences
// are reported). For the tests only: the benchmarks use the harness without
// GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DLRenderHarness.h"
#include "ReferenceRaster.h"
#include "sandbox.h"

namespace dltest {

inline void ExpectPage(const Harness& h, const refraster::Page& ref) {
    ASSERT_EQ(h.sink.width, ref.Width());
    ASSERT_EQ(int32_t(h.sink.lines.size()), ref.Height());
    EXPECT_EQ(h.sink.badLines, 0);
    int shown = 0;
    for (int32_t y = 0; y < ref.Height(); ++y) {
        for (int32_t x = 0; x < ref.Width(); ++x) {
            const refraster::Pixel got = h.At(x, y);
            const refraster::Pixel want = ref.At(x, y);
            if (!(got == want) && shown++ < 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got.value
                              << " tag " << got.tag << ", want " << want.value << " tag "
                              << want.tag;
            }
        }
    }
}

// A test with a harness of kWidth x kHeight pixels of its own, made in the
// test's sandbox before each test and dropped after it.
template <int32_t kWidth, int32_t kHeight> class HarnessTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        h_ = std::make_unique<Harness>(kWidth, kHeight, Root() + "/");
        ASSERT_TRUE(h_->Ok());
    }
    void TearDown() override {
        h_.reset();
        SandboxTest::TearDown();
    }
    void ExpectPage(const refraster::Page& ref) { dltest::ExpectPage(*h_, ref); }
    std::unique_ptr<Harness> h_;
};

} // namespace dltest
