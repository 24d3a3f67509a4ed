/*
 * Backs shape tests with a job memory that can be run dry, a recorder of fill calls and an
 * analytic polygon oracle. The recorder's callbacks reach their object through the interface
 * pointer and append a copy of what they get, and Coverage later replays that list as row spans
 * and counts hits per pixel. On the other side, edge-builder records are joined into closed
 * figures whose crossings with a row centre tell which pixels the fill rule paints.
 * CompareWithOracle brings the two together, leaving out pixels too near an edge to judge.
 */
#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "ReferenceRaster.h"
#include "SYS_Pool.h"

namespace shapetest {

// The vectors count 8-byte words, so both blocks are aligned for uint64_t and a size that is no
// multiple of 8 is rounded down: 100 bytes give 12 words, 96 bytes.
JobMemory::JobMemory(size_t bytes) : displayList_(bytes / 8), raster_(SYS_POOL_MIN_BLOCK / 8) {
    void* addresses[2] = {displayList_.data(), raster_.data()};
    const size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
    context_.jobMemory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    // The baseline is taken before a test can allocate; the destructor checks against it.
    held_.Take(context_.jobMemory);
}

JobMemory::~JobMemory() {
    // Blocks still held from Exhaust would show up as a difference in the check, so they go back
    // first. The check in turn needs the memory alive, so destruction comes last.
    Release();
    EXPECT_EQ(held_.Check(), "");
    if (context_.jobMemory != nullptr) {
        SYS_DestroyJobMemory(context_.jobMemory);
    }
}

uint64_t JobMemory::FreeBytes() const {
    SYS_PoolStatistics s{};
    SYS_GetStatistics(context_.jobMemory->currentPool, &s);
    // What lies between the two ends is the untouched middle, and freed blocks inside the ends are
    // added back. With 1000 total, 300 bottom, 200 top and 50 free, the result is 550.
    return uint64_t(s.totalBytes) - s.bottomBytes - s.topBytes + s.freeBytes;
}

void JobMemory::Exhaust() {
    // Each size is taken until it fails, then halved from 1 MiB down to 8 bytes, so smaller
    // requests fill the gaps larger ones leave. This order also puts the smallest blocks at the
    // end of taken_, which ReleaseLast relies on.
    for (size_t size = size_t(1) << 20; size >= 8; size /= 2) {
        while (void* block = SYS_Alloc(context_.jobMemory, size)) {
            taken_.push_back(block);
        }
    }
}

void JobMemory::Release() {
    for (void* block : taken_) {
        SYS_Free(context_.jobMemory, block);
    }
    // Emptying the list lets a test call Release itself and the destructor call it again without a
    // double free.
    taken_.clear();
}

void JobMemory::ReleaseLast() {
    if (!taken_.empty()) {
        SYS_Free(context_.jobMemory, taken_.back());
        // The entry must leave the list, or Release would free the block a second time.
        taken_.pop_back();
    }
}

namespace {

Recorder* Of(IMG_PageManagerInterface* pmi) {
    // Valid only while pmi is the first member of Recorder, so that both share one address.
    return reinterpret_cast<Recorder*>(pmi);
}

int Keep(IMG_PageManagerInterface* pmi, Call call) {
    Recorder* r = Of(pmi);
    r->calls.push_back(call);
    // The call is recorded even when it is made to fail, and the count moves on either way, so
    // just one fill fails: with failAt 2 the third returns -1 and the fourth 0 again. The default
    // -1 never matches a count that starts at 0.
    return r->fillCount++ == r->failAt ? -1 : 0;
}

int FillSpan(IMG_PageManagerInterface* pmi, IMG_PMSpan* span) {
    Call c{Call::Span};
    c.span = *span;
    return Keep(pmi, c);
}

int FillBox(IMG_PageManagerInterface* pmi, IMG_PMBox* box, uint8_t addX, uint8_t addY) {
    Call c{Call::Box};
    c.box = *box;
    c.addX = addX;
    c.addY = addY;
    return Keep(pmi, c);
}

int FillTrapezoid(IMG_PageManagerInterface* pmi, IMG_PMTrapezoid* trapezoid) {
    Call c{Call::Trapezoid};
    c.trapezoid = *trapezoid;
    return Keep(pmi, c);
}

int FillRectangle(IMG_PageManagerInterface* pmi, IMG_PMSegment* segment) {
    Call c{Call::Segment};
    c.segment = *segment;
    return Keep(pmi, c);
}

int StartPaint(IMG_PageManagerInterface* pmi, int32_t type) {
    Call c{Call::StartPaint};
    c.paintType = type;
    // Paint marks bypass Keep, so they neither fail nor shift the fill index that failAt refers
    // to.
    Of(pmi)->calls.push_back(c);
    return 0;
}

int EndPaint(IMG_PageManagerInterface* pmi) {
    Of(pmi)->calls.push_back(Call{Call::EndPaint});
    return 0;
}

// The rows of a call on a page of `height` rows; boxes and trapezoids that
// reach past the page are cut to it first, a trapezoid's edges advanced to
// row 0 as the page-manager interface does.
refraster::SpanList Spans(const Call& c, int32_t height) {
    switch (c.kind) {
    case Call::Span:
        return refraster::Box(PM_Box{c.span.y, c.span.y, c.span.x0, c.span.x1});
    case Call::Box:
        // The cut leaves up to one row outside the page at either end, which Coverage drops; its
        // purpose is to keep a huge box from producing a huge span list.
        return refraster::Box(
            PM_Box{std::max(c.box.y0, -1), std::min(c.box.y1, height), c.box.x0, c.box.x1});
    case Call::Trapezoid: {
        const IMG_PMTrapezoid& t = c.trapezoid;
        PM_Trapezoid r{t.y0, std::min(t.y1, height), t.x0, t.x1, t.dx0, t.dx1};
        if (r.y0 < 0) {
            // With y0 = -4, x0 = 10 and dx0 = 0.5, the edge stands at 10 + 4 * 0.5 = 12 on row 0.
            // Moving y0 alone would shift the whole shape sideways.
            r.x0 = double(t.x0 - float(t.y0) * t.dx0);
            r.x1 = double(t.x1 - float(t.y0) * t.dx1);
            r.y0 = 0;
        }
        return refraster::Trapezoid(r, false, true);
    }
    case Call::Segment: {
        IMG_PMSegment s = c.segment;
        // The ends are put in top-to-bottom order, x and y together, and then moved from pixel
        // indices to pixel centres: (3, 7)-(5, 2) becomes (5.5, 2.5)-(3.5, 7.5). The swap works on
        // a copy, so the recorded call keeps its order.
        if (s.y1 < s.y0) {
            std::swap(s.x0, s.x1);
            std::swap(s.y0, s.y1);
        }
        return refraster::Segment(PM_Segment{s.x0 + 0.5f, s.y0 + 0.5f, s.x1 + 0.5f, s.y1 + 0.5f},
                                  true);
    }
    default:
        // Paint marks cover nothing, so Coverage can pass every call through here.
        return {};
    }
}

struct Crossing {
    // The direction is 1 for an edge running towards larger y and -1 for the other way; their sum
    // is the winding number.
    double x;
    int32_t direction;
};

// The crossings of every edge with the line at y, sorted by x. An edge
// covers y when y lies in [its top, its bottom).
std::vector<Crossing> Crossings(const std::vector<Figure>& figures, double y) {
    std::vector<Crossing> out;
    for (const Figure& f : figures) {
        for (size_t i = 0; i < f.size(); ++i) {
            const IMG_Point& p = f[i];
            const IMG_Point& q = f[(i + 1) % f.size()];
            const double top = std::min(p.y, q.y);
            const double bottom = std::max(p.y, q.y);
            // The half-open range counts a vertex shared by two edges once when the outline passes
            // through it: at y = 4, edges 0 to 4 and 4 to 8 give one crossing, from the second.
            // Level edges are skipped, which also keeps the division below from a zero divisor.
            if (p.y == q.y || y < top || y >= bottom) {
                continue;
            }
            const double x = p.x + (y - p.y) * (double(q.x) - p.x) / (double(q.y) - p.y);
            out.push_back({x, q.y > p.y ? 1 : -1});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    return out;
}

bool ByRule(int32_t rule, int32_t count, int32_t winding) {
    // Two nested outlines of the same direction give count 2 and winding 2 at their centre:
    // painted under rule 1, a hole under the other.
    return rule == 1 ? winding != 0 : (count & 1) != 0;
}

double SegmentDistance(double px, double py, const IMG_Point& a, const IMG_Point& b) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len2 = dx * dx + dy * dy;
    // t is the foot of the perpendicular along the segment, clamped so that points beyond an end
    // measure to that end. A segment of zero length uses t = 0, the distance to its single point.
    double t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

Recorder::Recorder() {
    pmi.ops.FillSpan = FillSpan;
    pmi.ops.FillBox = FillBox;
    pmi.ops.FillTrapezoid = FillTrapezoid;
    pmi.ops.FillRectangle = FillRectangle;
    pmi.ops.StartPaint = StartPaint;
    pmi.ops.EndPaint = EndPaint;
}

std::vector<Call> Recorder::Fills() const {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.kind != Call::StartPaint && c.kind != Call::EndPaint) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<int32_t> Recorder::Coverage(int32_t width, int32_t height) const {
    std::vector<int32_t> page(size_t(width) * height, 0);
    for (const Call& c : calls) {
        for (const refraster::RowSpan& s : Spans(c, height)) {
            // Recorded spans are not cut to the page and boxes may keep a row outside it, so rows
            // are tested here.
            if (s.y < 0 || s.y >= height) {
                continue;
            }
            // Both span ends are inclusive: x0 = -3, x1 = 2 counts columns 0, 1 and 2.
            for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, width - 1); ++x) {
                ++page[size_t(s.y) * width + x];
            }
        }
    }
    return page;
}

std::vector<uint8_t> Recorder::Paint(int32_t width, int32_t height) const {
    const std::vector<int32_t> coverage = Coverage(width, height);
    std::vector<uint8_t> page(coverage.size());
    for (size_t i = 0; i < page.size(); ++i) {
        // A pixel covered several times is still just painted, unlike in Coverage.
        page[i] = coverage[i] != 0;
    }
    return page;
}

std::vector<Figure> Mapped(std::vector<Figure> figures, const IMG_Matrix& m) {
    for (Figure& f : figures) {
        IMG_Matrix_TransformPoints(&m, int(f.size()), f.data(), f.data());
    }
    return figures;
}

std::vector<Record> Records(IMG_EdgeBuilder* builder) {
    std::vector<Record> out;
    // Rewinding makes the result independent of earlier reads; the builder is left at the end of
    // its records.
    IMG_EdgeBuilder_Rewind(builder);
    IMG_Point* points = nullptr;
    while (IMG_EdgeRecord* r = IMG_EdgeBuilder_NextRecord(builder, &points)) {
        out.push_back({r->op, std::vector<IMG_Point>(points, points + r->count)});
    }
    return out;
}

std::vector<Figure> Figures(IMG_EdgeBuilder* builder) {
    std::vector<Figure> out;
    bool open = false;
    for (const Record& r : Records(builder)) {
        if (r.op >= IMG_EDGE_END) {
            open = false;
            continue;
        }
        // An empty record neither starts a figure nor ends the open one.
        if (r.points.empty()) {
            continue;
        }
        if (r.op == IMG_EDGE_START || !open) {
            out.emplace_back();
            open = true;
        }
        out.back().insert(out.back().end(), r.points.begin(), r.points.end());
    }
    return out;
}

bool Inside(const std::vector<Figure>& figures, int32_t rule, double x, double y) {
    int32_t count = 0, winding = 0;
    for (const Crossing& c : Crossings(figures, y)) {
        // A crossing exactly at x does not count as left of it; CompareWithOracle uses the same
        // strict test.
        if (c.x < x) {
            ++count;
            winding += c.direction;
        }
    }
    return ByRule(rule, count, winding);
}

double EdgeDistance(const std::vector<Figure>& figures, double x, double y) {
    // Without any edges the distance stays infinite.
    double best = INFINITY;
    for (const Figure& f : figures) {
        for (size_t i = 0; i < f.size(); ++i) {
            best = std::min(best, SegmentDistance(x, y, f[i], f[(i + 1) % f.size()]));
        }
    }
    return best;
}

int32_t CompareWithOracle(const std::vector<uint8_t>& painted, int32_t width, int32_t height,
                          const std::vector<Layer>& layers, double margin, std::string* report) {
    int32_t differences = 0;
    std::ostringstream text;
    std::vector<uint8_t> nearEdge(static_cast<size_t>(width));
    std::vector<uint8_t> expected(static_cast<size_t>(width));
    for (int32_t row = 0; row < height; ++row) {
        const double yc = row + 0.5;
        // Both flag rows gather over all layers of one row, so they are cleared here and not per
        // layer.
        std::fill(nearEdge.begin(), nearEdge.end(), 0);
        std::fill(expected.begin(), expected.end(), 0);
        for (const Layer& layer : layers) {
            // Pixels whose centre lies within the margin of an edge.
            for (const Figure& f : layer.figures) {
                for (size_t i = 0; i < f.size(); ++i) {
                    const IMG_Point& a = f[i];
                    const IMG_Point& b = f[(i + 1) % f.size()];
                    if (std::min(a.y, b.y) > yc + margin || std::max(a.y, b.y) < yc - margin) {
                        continue;
                    }
                    // The segment's x range over the rows within the margin.
                    double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
                    // A level edge keeps its full x range, since there is no slope to interpolate
                    // along.
                    if (a.y != b.y) {
                        const auto at = [&](double y) {
                            const double t = std::clamp((y - a.y) / (double(b.y) - a.y), 0.0, 1.0);
                            return a.x + t * (double(b.x) - a.x);
                        };
                        const double x0 = at(yc - margin), x1 = at(yc + margin);
                        lo = std::min(x0, x1);
                        hi = std::max(x0, x1);
                    }
                    // This range only narrows the search; the exact distance below decides. For lo
                    // = 3.2 and a margin of 0.25 it starts at column 2.
                    const int32_t c0 = std::max(0, static_cast<int32_t>(std::floor(lo - margin)));
                    const int32_t c1 =
                        std::min(width - 1, static_cast<int32_t>(std::floor(hi + margin)));
                    for (int32_t c = c0; c <= c1; ++c) {
                        if (SegmentDistance(c + 0.5, yc, a, b) <= margin) {
                            nearEdge[size_t(c)] = 1;
                        }
                    }
                }
            }
            const std::vector<Crossing> crossings = Crossings(layer.figures, yc);
            size_t next = 0;
            int32_t count = 0, winding = 0;
            for (int32_t c = 0; c < width; ++c) {
                // Crossings are sorted and pixel centres move right, so one forward pass serves
                // the whole row, with count and winding carried from pixel to pixel.
                while (next < crossings.size() && crossings[next].x < c + 0.5) {
                    ++count;
                    winding += crossings[next++].direction;
                }
                // The OR makes the layers a union: a later layer cannot clear what an earlier one
                // painted.
                expected[size_t(c)] |= ByRule(layer.rule, count, winding) ? 1 : 0;
            }
        }
        for (int32_t c = 0; c < width; ++c) {
            const bool got = painted[size_t(row) * width + c] != 0;
            // The increment comes last in the condition, so only real mismatches count. All of
            // them reach the return value, while the text stops after five.
            if (!nearEdge[size_t(c)] && got != (expected[size_t(c)] != 0) && ++differences <= 5) {
                text << "pixel (" << c << ", " << row << ") painted " << got << ", expected "
                     << !got << "\n";
            }
        }
    }
    if (report != nullptr) {
        *report = text.str();
    }
    return differences;
}

int32_t CompareWithOracle(const std::vector<uint8_t>& painted, int32_t width, int32_t height,
                          const std::vector<Figure>& figures, int32_t rule, double margin,
                          std::string* report) {
    return CompareWithOracle(painted, width, height, {Layer{figures, rule}}, margin, report);
}

} // namespace shapetest
