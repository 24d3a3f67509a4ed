// Test support of the imager's shapes: a job memory with its context, a
// page-manager interface that records the fill operations the shapes send
// and can paint them with the page manager's pixel-centre rules, and an
// analytic oracle of filled polygons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HeldAtSetUp.h"
#include "IMG_EdgeBuilder.h"
#include "IMG_JobContext.h"
#include "IMG_Matrix.h"
#include "IMG_PageManagerInterface.h"
#include "IMG_Types.h"

namespace shapetest {

// Job memory over two private blocks, with the imager's job context.
class JobMemory {
  public:
    explicit JobMemory(size_t bytes = size_t(4) << 20);
    ~JobMemory();
    JobMemory(const JobMemory&) = delete;
    JobMemory& operator=(const JobMemory&) = delete;

    IMG_JobContext* Context() { return &context_; }
    // Bytes the current pool can still hand out (both free lists and the middle).
    uint64_t FreeBytes() const;
    // Takes every block the pool can give, so that the next allocation fails.
    void Exhaust();
    // Gives back what Exhaust took.
    void Release();
    // Gives back the last (smallest) block Exhaust took: room for a few
    // small allocations, not for a large one.
    void ReleaseLast();

  private:
    std::vector<uint64_t> displayList_;
    std::vector<uint64_t> raster_;
    IMG_JobContext context_{};
    std::vector<void*> taken_;
    // At its end the memory holds what it held when made (what Exhaust took
    // given back first).
    engine_test::HeldAtSetUp<SYS_JobMemory> held_;
};

// One operation the recorder received.
struct Call {
    enum Kind { Span, Box, Trapezoid, Segment, StartPaint, EndPaint } kind;
    IMG_PMSpan span{};
    IMG_PMBox box{};
    IMG_PMTrapezoid trapezoid{};
    IMG_PMSegment segment{};
    uint8_t addX = 0;
    uint8_t addY = 0;
    int32_t paintType = 0;
};

// A page-manager interface that records FillSpan, FillBox, FillTrapezoid,
// FillRectangle, StartPaint and EndPaint (the record must stay first).
struct Recorder {
    IMG_PageManagerInterface pmi{};
    std::vector<Call> calls;
    int failAt = -1;   // the index of a fill call that fails
    int fillCount = 0; // fill calls so far

    Recorder();
    // Fill calls only (spans, boxes, trapezoids, segments).
    std::vector<Call> Fills() const;
    // Paints the recorded fills on a width x height page of 0/1 pixels with
    // the page manager's pixel-centre rules (offsets are not applied).
    std::vector<uint8_t> Paint(int32_t width, int32_t height) const;
    // How many of the recorded fills cover each pixel (what an XOR paint
    // toggles).
    std::vector<int32_t> Coverage(int32_t width, int32_t height) const;
};

// One closed polygon figure in device coordinates.
using Figure = std::vector<IMG_Point>;

// The figures mapped through a matrix as the engine maps points.
std::vector<Figure> Mapped(std::vector<Figure> figures, const IMG_Matrix& m);

// One record of an edge builder, read back.
struct Record {
    uint16_t op;
    std::vector<IMG_Point> points;
};
std::vector<Record> Records(IMG_EdgeBuilder* builder);
// The figures of an edge builder as the fill sees them: each op 0 record, or
// op 1 record outside a figure, starts one; op 2 and op 3 end it.
std::vector<Figure> Figures(IMG_EdgeBuilder* builder);

// The analytic truth of a filled polygon set: for the centre of a pixel, the
// crossings of every edge with the pixel's row centre left of the pixel's
// centre, counted by the fill rule (0 even-odd, 1 nonzero).
bool Inside(const std::vector<Figure>& figures, int32_t rule, double x, double y);
// The distance from the point to the nearest edge of the figures.
double EdgeDistance(const std::vector<Figure>& figures, double x, double y);

// Figures filled together by one rule.
struct Layer {
    std::vector<Figure> figures;
    int32_t rule;
};

// Compares a painted page with the oracle of the layers painted one after
// the other (a pixel is painted when any layer paints it); pixels whose
// centre lies within `margin` of an edge are not compared. Returns the
// number of differences and describes the first few in `report`.
int32_t CompareWithOracle(const std::vector<uint8_t>& painted, int32_t width, int32_t height,
                          const std::vector<Layer>& layers, double margin, std::string* report);
int32_t CompareWithOracle(const std::vector<uint8_t>& painted, int32_t width, int32_t height,
                          const std::vector<Figure>& figures, int32_t rule, double margin,
                          std::string* report);

} // namespace shapetest
