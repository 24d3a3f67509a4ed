// A printer job drawn through the exported interface and read back by the
// job-stream reader (krnv, written from the stream format alone): one page
// of a given size with identity axes and a solid dark ink for fills and
// strokes, shown, ended and decoded into pixels. The page is a
// black-and-white job's, with the colour block the graphics library sends
// for it (driver_blocks.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "krnv.h"

namespace engine_test {

class KrPageTest : public KrTest {
  protected:
    static constexpr uint8_t kInk[3] = {40, 40, 40};

    void SetUp() override {
        KrTest::SetUp();
        UsePrinterSink(&blocks->sink);
        UseDriverPageColour(vast::testing::kDriverBlackAndWhitePage, nullptr, blocks->colour.get());
    }

    // Starts the job and a one-component page of width x height.
    bool Open(int32_t width, int32_t height) {
        page_ = std::make_unique<PageBlocks>(width, height, 0, 0, width - 1, height - 1);
        UseDriverPageColour(vast::testing::kDriverBlackAndWhitePage, &page_->info,
                            blocks->colour.get());
        return Initialize() != nullptr && KR_StartJob(handle, 0) == 0 && StartPage();
    }
    bool StartPage() {
        return KR_StartPage(handle, &page_->info, &blocks->output, &page_->parameter) == 0 &&
               KR_SetColorParameter(handle, blocks->colour.get()) == 0 &&
               KR_SetAxis(handle, 1, 0, 0, 1, 0, 0) == 0 &&
               KR_SetSolidColor(handle, 3, 3, kInk) == 0;
    }
    // Shows and ends the page and the job; the pages of the stream decoded.
    std::vector<krnv::Image> Finish() {
        EXPECT_EQ(KR_ShowPage(handle), 0);
        EXPECT_EQ(KR_EndPage(handle, 0), 0);
        EXPECT_EQ(KR_EndJob(handle), 0);
        EXPECT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;
        return Decode();
    }
    std::vector<krnv::Image> Decode() {
        std::vector<krnv::Image> images;
        const krnv::Job job = krnv::Parse(ReadFile(Out()));
        EXPECT_TRUE(job.errors.empty()) << krnv::Describe(job);
        for (const krnv::Page& p : job.pages) {
            krnv::Image image;
            std::string error;
            EXPECT_TRUE(krnv::DecodePage(p, &image, &error)) << error;
            images.push_back(image);
        }
        return images;
    }
    // One page of width x height drawn by `draw`, decoded.
    krnv::Image PageOf(int32_t width, int32_t height, const std::function<void()>& draw) {
        EXPECT_TRUE(Open(width, height));
        draw();
        std::vector<krnv::Image> images = Finish();
        return images.size() == 1 ? images[0] : krnv::Image{};
    }

    std::unique_ptr<PageBlocks> page_;
};

// Pixels not of the background, from column 1 on (column 0 is left out,
// as in the other checks of printed pages).
inline int32_t Inked(const krnv::Image& image) {
    int32_t n = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 1; x < image.width; ++x) {
            n += image.At(x, y) != 0;
        }
    }
    return n;
}

} // namespace engine_test
