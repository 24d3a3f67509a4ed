// A small engine for display-list tests: job memory, the renderer, a page
// manager (clip manager and display-list generator) and a distributor whose sink keeps every
// rendered line (as runs of equal pixels) and hands the buffer back at once. The distributor has
// the real page-file formatter and replay decoder, so a page can be rendered into a pair of
// temporary files and replayed as the background of the next render. The
// job and output memory hold at the harness's end what they held when it was
// made: a test fails on a block or file that a call it drove kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CM_ColorMatching.h"
#include "HeldAtSetUp.h"
#include "ES_Distributor.h"
#include "PM_Generator.h"
#include "PM_PageManager.h"
#include "RND_Renderer.h"
#include "ReferenceRaster.h"

namespace dltest {

// One run of equal pixels of a captured line.
struct Run {
    int32_t x0;
    int32_t x1;
    uint32_t value; // colour bytes under the capture mask, byte 0 lowest
    int32_t tag;
};

// The sink that keeps what the renderer hands over.
struct CaptureSink {
    ES_EdgeSink ops;
    ES_BandStore* store = nullptr;
    uint32_t mask = 0x00FFFFFF;
    int32_t width = 0;
    int32_t height = 0;
    ES_PixelFormat format{};
    int32_t startRasters = 0;
    int32_t finishRasters = 0;
    int32_t failPutAt = -1;  // a line index whose PutLine fails (after taking the line)
    int32_t badLines = 0;    // lines whose spans did not tile the page or pointed outside the row
    int32_t markedSpans = 0; // spans marked "same as the line above"
    int32_t wrongSameAbove = 0;          // pixels of marked spans that differ from the line above
    bool keepLines = true;               // false: every line is handed back unread
    // A stage that gets every raster start, line (after it is kept) and
    // raster finish, and owns the lines it is given; none when null.
    ES_Stage* forward = nullptr;
    std::function<void()> onStartRaster; // called when a page starts at the sink
    int32_t linesPut = 0;                // lines of the current page
    std::vector<std::vector<Run>> lines;
    std::vector<int32_t> edgeCounts;  // span records of each line
    std::vector<int32_t> rasterModes; // raster flag of each line
    CaptureSink();
};

class Harness {
  public:
    // Pages up to maxWidth x maxHeight; tempDirectory is a host directory
    // ending in '/'.
    Harness(int32_t maxWidth, int32_t maxHeight, const std::string& tempDirectory,
            size_t displayListBytes = size_t(2) << 20);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    bool Ok() const { return generator != nullptr; }
    PM_DLGenerator* Dl() const { return static_cast<PM_DLGenerator*>(generator->context); }

    int StartPage(int32_t width, int32_t height, int32_t colourType = 3);
    // A solid paint with a binary raster operation (12 copies, 6 XORs).
    int StartPaint(uint32_t kind, uint32_t colour, uint32_t code = PM_R2_COPY);
    int EndPaint();
    // Finishes the page and renders it in the given output format (or in
    // fallback mode into `target` when given); the page is ended afterwards
    // unless `keep` is set. Returns the renderer's result.
    int Render(const RND_RenderParameter& parameter, bool keep = false);
    int RenderInto(FILE* target[2]);
    // The captured page as pixels (tag 3 and value 0xDEADBEEF where nothing
    // was captured).
    std::vector<refraster::Pixel> Pixels() const;
    refraster::Pixel At(int32_t x, int32_t y) const;

    SYS_JobMemory* memory = nullptr;
    SYS_OutputMemory* output = nullptr;
    CM_ColorParameter colour{};
    RND_Renderer* renderer = nullptr;
    PM_Generator* generator = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_BandStore* store = nullptr;
    ES_EdgeSink* formatter = nullptr;
    ES_Stream* reader = nullptr;
    ES_Stage* decoder = nullptr;
    PM_PageManager* pageManager = nullptr;
    CaptureSink sink;
    PM_DLPage* page = nullptr; // after a render with `keep`

  private:
    std::vector<uint64_t> displayList_;
    std::vector<uint64_t> raster_;
    std::vector<uint64_t> outputBlock_;
    ES_EdgeSinkSettings sinkSettings_{};
    ES_EdgeSinkSettings formatterSettings_{};
    engine_test::HeldAtSetUp<SYS_JobMemory> heldJob_;
    engine_test::HeldAtSetUp<SYS_OutputMemory> heldOutput_;
};

// The {2, 4, 2, 1} output format: three channels as the display list holds
// them, four bytes a pixel, spare byte last, no colour matching.
inline constexpr RND_RenderParameter kListFormat = {2, 4, 2, 1};

} // namespace dltest
