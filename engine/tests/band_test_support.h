// Test helpers of the band output: an output memory in a private sandbox,
// a capturing sink, line builders and a pixel/tag view of lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ENG_Settings.h"
#include "ES_Types.h"
#include "support/HeldAtSetUp.h"
#include "sandbox.h"

namespace band_test {

// A sandboxed test with an output memory of `kPoolBytes`, which holds at
// tear-down what it held after set-up.
class BandTest : public vast::testing::SandboxTest {
  protected:
    static constexpr size_t kPoolBytes = 32u << 20;
    void SetUp() override {
        SandboxTest::SetUp();
        block_ = std::malloc(kPoolBytes);
        size_t size = kPoolBytes;
        void* address = block_;
        tempDir_ = Root() + "/";
        pool_ = SYS_CreateOutputMemory(&address, &size, 1, tempDir_.c_str());
        ASSERT_NE(pool_, nullptr);
        held_.Take(pool_);
    }
    void TearDown() override {
        EXPECT_EQ(held_.Check(), "");
        if (pool_ != nullptr) {
            SYS_DestroyOutputMemory(pool_);
        }
        std::free(block_);
        SandboxTest::TearDown();
    }
    // Takes the account of what the memory holds again, for a fixture that
    // makes more from it in its own set-up (a band store, a capture): call
    // it last there.
    void TakeHeld() { held_.Take(pool_); }
    SYS_OutputMemory* pool_ = nullptr;
    std::string tempDir_;

  private:
    void* block_ = nullptr;
    engine_test::HeldAtSetUp<SYS_OutputMemory> held_;
};

// One pixel as a consumer sees it: colour bytes and object tag.
struct Pixel {
    uint32_t value; // component bytes, byte 0 lowest
    int tag;
    bool operator==(const Pixel& o) const { return value == o.value && tag == o.tag; }
};

// Expands a line into pixels, keeping the bytes selected by `mask`.
inline std::vector<Pixel> Pixels(const ES_Line* line, int width, int bpp, uint32_t mask) {
    std::vector<Pixel> out(size_t(width), Pixel{0xDEADBEEF, -1});
    for (int i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        for (int x = e.x0; x <= e.x1 && x < width; ++x) {
            if (x < 0) {
                continue;
            }
            uint32_t v = 0;
            const uint8_t* p = (e.flags & ES_FLAG_RASTER) ? e.paint.pixels + size_t(x - e.x0) * bpp
                                                          : e.paint.colour;
            for (int b = 0; b < (bpp < 4 ? bpp : 4); ++b) {
                v |= uint32_t(p[b]) << (8 * b);
            }
            out[size_t(x)] = {v & mask, e.flags & ES_FLAG_TAG_MASK};
        }
    }
    return out;
}

// The engine's default formatter block.
inline ES_EdgeSinkSettings DefaultFormatter() {
    ES_EdgeSinkSettings s;
    ENG_DefaultFormatterSettings(&s);
    return s;
}

// Checks that spans tile 0..width-1.
inline bool Tiles(const ES_Line* line, int width) {
    int next = 0;
    for (int i = 0; i < line->edgeCount; ++i) {
        if (line->edges[i].x0 != next || line->edges[i].x1 < line->edges[i].x0) {
            return false;
        }
        next = line->edges[i].x1 + 1;
    }
    return next == width;
}

} // namespace band_test
