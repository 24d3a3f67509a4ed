// The arithmetic of regions and clips: sets of device pixels kept as
// Windows keeps a region's rectangles (RGNDATA: "sorted top to bottom,
// left to right", none overlapping), in y-x bands:
//   - a band is a run of rectangles of one top and one bottom, in order of
//     their left edges, no two touching (touching runs are one rectangle);
//   - bands follow each other downwards without overlapping;
//   - two bands that touch (one's bottom the other's top) differ in their
//     runs (equal ones are one band: coalesced).
// So a region has one form, and every operation reads its operands band by
// band: two regions are combined by one walk down the bands of both, in
// time linear in their rectangles (not in the grid of all their edges),
// and a pixel is found by a binary search for its band. The walk covers
// only the rows of the second operand: the first one's bands above and
// below them are kept or dropped whole as the mode says, so OR-ing a
// rectangle into a region of many bands, as a clip built up piece by piece
// does, splices the few bands the rectangle crosses into the region where
// it lies. A list of rectangles in any other form (overlapping, in any
// order, empty ones among them) is first made banded by a sweep over its
// distinct edges.
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "gdi_internal.h"

namespace vast::platform {
namespace {

// A run of a band: [left, right).
using Run = std::pair<LONG, LONG>;
// Banded rectangles, or a stretch of whole bands of them.
using Rects = std::span<const RECT>;

bool Select(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND:
        return a && b;
    case RGN_OR:
        return a || b;
    case RGN_XOR:
        return a != b;
    case RGN_DIFF:
        return a && !b;
    default:
        return a;
    }
}

bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The end of the band that starts at `at`.
size_t BandEnd(Rects rects, size_t at) {
    size_t end = at;
    while (end < rects.size() && rects[end].top == rects[at].top) {
        ++end;
    }
    return end;
}

// Writes bands of runs as rectangles, coalescing a band with the one above
// when they touch and hold the same runs.
class BandWriter {
  public:
    explicit BandWriter(std::vector<RECT>& out) : out_(out) {}

    void Band(LONG top, LONG bottom, const Run* runs, size_t n) {
        if (n == 0) {
            return;
        }
        if (have_ && out_[last_].bottom == top && out_.size() - last_ == n &&
            std::equal(runs, runs + n, out_.begin() + ptrdiff_t(last_),
                       [](const Run& r, const RECT& q) {
                           return r.first == q.left && r.second == q.right;
                       })) {
            for (size_t k = last_; k < out_.size(); ++k) {
                out_[k].bottom = bottom;
            }
            return;
        }
        last_ = out_.size();
        have_ = true;
        for (size_t k = 0; k < n; ++k) {
            out_.push_back(RECT{runs[k].first, top, runs[k].second, bottom});
        }
    }
    void Band(LONG top, LONG bottom, const std::vector<Run>& runs) {
        Band(top, bottom, runs.data(), runs.size());
    }

    // The banded rectangles [from, to) of a banded list, whose first band
    // starts at `top` (at or below its own top): the first band goes
    // through Band (it may coalesce), the rest as they stand.
    void Copy(Rects rects, size_t from, size_t to, LONG top) {
        if (from >= to) {
            return;
        }
        const size_t first = BandEnd(rects, from);
        runs_.clear();
        for (size_t k = from; k < first; ++k) {
            runs_.emplace_back(rects[k].left, rects[k].right);
        }
        Band(top, rects[from].bottom, runs_);
        if (first < to) {
            out_.insert(out_.end(), rects.begin() + ptrdiff_t(first),
                        rects.begin() + ptrdiff_t(to));
            last_ = out_.size() - 1;
            while (last_ > 0 && out_[last_ - 1].top == out_.back().top) {
                --last_;
            }
        }
    }

  private:
    std::vector<RECT>& out_;
    size_t last_ = 0; // the first rectangle of the last band written
    bool have_ = false;
    std::vector<Run> runs_;
};

// Combines two bands' runs (each in order, none touching) by the mode: one
// walk over the edges of both in x order.
void CombineRuns(const RECT* a, size_t na, const RECT* b, size_t nb, int mode,
                 std::vector<Run>& out) {
    out.clear();
    size_t i = 0, j = 0; // edges taken: a run's left, then its right
    bool inA = false, inB = false, on = false;
    LONG from = 0;
    constexpr int64_t kNone = INT64_MAX;
    while (i < 2 * na || j < 2 * nb) {
        const int64_t xa = i < 2 * na ? (i % 2 ? a[i / 2].right : a[i / 2].left) : kNone;
        const int64_t xb = j < 2 * nb ? (j % 2 ? b[j / 2].right : b[j / 2].left) : kNone;
        const LONG x = LONG(std::min(xa, xb));
        if (xa == x) {
            inA = !inA;
            ++i;
        }
        if (xb == x) {
            inB = !inB;
            ++j;
        }
        const bool now = Select(mode, inA, inB);
        if (now != on) {
            if (now) {
                from = x;
            } else {
                out.emplace_back(from, x);
            }
            on = now;
        }
    }
}

// Whether a list of rectangles is already in the banded form.
bool IsBanded(Rects rects) {
    size_t previous = 0, previousEnd = 0; // the band above: [previous, previousEnd)
    for (size_t at = 0; at < rects.size();) {
        const size_t end = BandEnd(rects, at);
        for (size_t k = at; k < end; ++k) {
            if (Empty(rects[k]) || rects[k].bottom != rects[at].bottom ||
                (k > at && rects[k].left <= rects[k - 1].right)) {
                return false;
            }
        }
        if (previousEnd > 0) {
            const LONG above = rects[previous].bottom;
            if (rects[at].top < above) {
                return false;
            }
            if (rects[at].top == above && end - at == previousEnd - previous &&
                std::equal(rects.begin() + ptrdiff_t(at), rects.begin() + ptrdiff_t(end),
                           rects.begin() + ptrdiff_t(previous), [](const RECT& p, const RECT& q) {
                               return p.left == q.left && p.right == q.right;
                           })) {
                return false; // two bands that should be one
            }
        }
        previous = at;
        previousEnd = end;
        at = end;
    }
    return true;
}

// The banded form of rectangles in any form: a sweep down their distinct
// top and bottom edges, the runs of each band the union of the rectangles
// across it.
std::vector<RECT> Banded(const std::vector<RECT>& rects) {
    std::vector<RECT> sorted;
    std::vector<LONG> ys;
    for (const RECT& r : rects) {
        if (!Empty(r)) {
            sorted.push_back(r);
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const RECT& p, const RECT& q) { return p.top < q.top; });
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<RECT> out;
    BandWriter writer(out);
    std::vector<RECT> active;
    std::vector<Run> runs;
    size_t next = 0;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        const LONG y = ys[j];
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [y](const RECT& r) { return r.bottom <= y; }),
                     active.end());
        while (next < sorted.size() && sorted[next].top <= y) {
            active.push_back(sorted[next++]);
        }
        std::sort(active.begin(), active.end(),
                  [](const RECT& p, const RECT& q) { return p.left < q.left; });
        runs.clear();
        for (const RECT& r : active) {
            if (!runs.empty() && r.left <= runs.back().second) {
                runs.back().second = std::max(runs.back().second, r.right);
            } else {
                runs.emplace_back(r.left, r.right);
            }
        }
        writer.Band(y, ys[j + 1], runs);
    }
    return out;
}

// Two banded lists combined: one walk down the bands of both. At each step
// the stretch of rows [y, end) lies within one band (or gap) of each; its
// runs are the two bands' runs combined. A stretch where one list has no
// band keeps the other's bands or drops them as the mode says, the kept
// ones copied whole.
std::vector<RECT> CombineBanded(Rects a, Rects b, int mode) {
    std::vector<RECT> out;
    out.reserve(mode == RGN_AND ? std::min(a.size(), b.size()) : a.size() + b.size());
    BandWriter writer(out);
    const bool keepA = Select(mode, true, false), keepB = Select(mode, false, true);
    size_t ia = 0, ib = 0;                         // the current band of each
    size_t ea = BandEnd(a, 0), eb = BandEnd(b, 0); // and its end
    constexpr int64_t kNone = INT64_MAX;
    int64_t y = std::min(a.empty() ? kNone : a[0].top, b.empty() ? kNone : b[0].top);
    std::vector<Run> runs;
    while (ia < a.size() && ib < b.size()) {
        const bool inA = a[ia].top <= y, inB = b[ib].top <= y;
        if (!inA && !inB) {
            y = std::min(a[ia].top, b[ib].top);
            continue;
        }
        if (!inB) {
            // Only a's bands until b's next band starts: kept whole or not at all.
            size_t stop = ia;
            while (stop < a.size() && a[stop].bottom <= b[ib].top) {
                stop = BandEnd(a, stop);
            }
            if (stop > ia) {
                if (keepA) {
                    writer.Copy(a, ia, stop, LONG(y));
                }
                y = a[stop - 1].bottom;
                ia = stop;
                ea = BandEnd(a, ia);
                continue;
            }
        }
        if (!inA) {
            size_t stop = ib;
            while (stop < b.size() && b[stop].bottom <= a[ia].top) {
                stop = BandEnd(b, stop);
            }
            if (stop > ib) {
                if (keepB) {
                    writer.Copy(b, ib, stop, LONG(y));
                }
                y = b[stop - 1].bottom;
                ib = stop;
                eb = BandEnd(b, ib);
                continue;
            }
        }
        const LONG end = std::min(inA ? a[ia].bottom : a[ia].top, inB ? b[ib].bottom : b[ib].top);
        CombineRuns(inA ? &a[ia] : nullptr, inA ? ea - ia : 0, inB ? &b[ib] : nullptr,
                    inB ? eb - ib : 0, mode, runs);
        writer.Band(LONG(y), end, runs);
        y = end;
        if (inA && end == a[ia].bottom) {
            ia = ea;
            ea = BandEnd(a, ia);
        }
        if (inB && end == b[ib].bottom) {
            ib = eb;
            eb = BandEnd(b, ib);
        }
    }
    // What is left of one list alone.
    if (ia < a.size() && keepA) {
        writer.Copy(a, ia, a.size(), LONG(std::max<int64_t>(y, a[ia].top)));
    }
    if (ib < b.size() && keepB) {
        writer.Copy(b, ib, b.size(), LONG(std::max<int64_t>(y, b[ib].top)));
    }
    return out;
}

// Joins the band that starts at `at` to the band above it when they touch
// and hold the same runs (where a combined stretch meets kept bands).
void CoalesceAt(std::vector<RECT>& rects, size_t at) {
    if (at == 0 || at >= rects.size() || rects[at - 1].bottom != rects[at].top) {
        return;
    }
    size_t above = at - 1;
    while (above > 0 && rects[above - 1].top == rects[at - 1].top) {
        --above;
    }
    const size_t end = BandEnd(rects, at);
    if (end - at != at - above ||
        !std::equal(rects.begin() + ptrdiff_t(at), rects.begin() + ptrdiff_t(end),
                    rects.begin() + ptrdiff_t(above), [](const RECT& p, const RECT& q) {
                        return p.left == q.left && p.right == q.right;
                    })) {
        return;
    }
    for (size_t k = above; k < at; ++k) {
        rects[k].bottom = rects[at].bottom;
    }
    rects.erase(rects.begin() + ptrdiff_t(at), rects.begin() + ptrdiff_t(end));
}

// a = a <mode> b, both banded: only a's bands that meet b's rows are walked
// with b; the bands above and below stay in place (or go, under RGN_AND).
void CombineWindow(std::vector<RECT>& a, Rects b, int mode) {
    if (b.empty()) {
        if (!Select(mode, true, false)) {
            a.clear();
        }
        return;
    }
    const LONG top = b.front().top, bottom = b.back().bottom;
    // Bottoms and tops of banded rectangles never go up: [i, j) are whole
    // bands, those with rows in [top, bottom).
    const auto first =
        std::partition_point(a.begin(), a.end(), [top](const RECT& r) { return r.bottom <= top; });
    const auto last =
        std::partition_point(first, a.end(), [bottom](const RECT& r) { return r.top < bottom; });
    const size_t i = size_t(first - a.begin()), j = size_t(last - a.begin());
    std::vector<RECT> middle = CombineBanded(Rects(a).subspan(i, j - i), b, mode);
    if (!Select(mode, true, false)) {
        a = std::move(middle);
        return;
    }
    // The middle in the place of a's bands [i, j): one move of what follows.
    const size_t m = middle.size();
    if (m <= j - i) {
        std::copy(middle.begin(), middle.end(), a.begin() + ptrdiff_t(i));
        a.erase(a.begin() + ptrdiff_t(i + m), a.begin() + ptrdiff_t(j));
    } else {
        std::copy(middle.begin(), middle.begin() + ptrdiff_t(j - i), a.begin() + ptrdiff_t(i));
        a.insert(a.begin() + ptrdiff_t(j), middle.begin() + ptrdiff_t(j - i), middle.end());
    }
    CoalesceAt(a, i + m);
    CoalesceAt(a, i);
}

} // namespace

void CombineInto(std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    if (!IsBanded(b)) {
        const std::vector<RECT> banded = Banded(b);
        CombineWindow(a, banded, mode);
        return;
    }
    CombineWindow(a, b, mode);
}

std::vector<RECT> CombineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    std::vector<RECT> out = IsBanded(a) ? a : Banded(a);
    CombineInto(out, b, mode);
    return out;
}

std::vector<RECT> BandedRects(const std::vector<RECT>& rects) {
    return IsBanded(rects) ? rects : Banded(rects);
}

int RegionKind(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT RegionBox(const std::vector<RECT>& rects) {
    if (rects.empty()) {
        return {0, 0, 0, 0};
    }
    RECT box{rects.front().left, rects.front().top, rects.front().right, rects.back().bottom};
    for (const RECT& r : rects) {
        box.left = std::min(box.left, r.left);
        box.right = std::max(box.right, r.right);
    }
    return box;
}

std::pair<const RECT*, const RECT*> RegionRow(const std::vector<RECT>& rects, LONG y) {
    // The bottoms of banded rectangles never go up: the first one below y
    // is the first of y's band, if y has one.
    const auto first = std::partition_point(rects.begin(), rects.end(),
                                            [y](const RECT& r) { return r.bottom <= y; });
    auto end = first;
    while (end != rects.end() && end->top <= y) {
        ++end;
    }
    const RECT* base = rects.data();
    return {base + (first - rects.begin()), base + (end - rects.begin())};
}

bool RegionContains(const std::vector<RECT>& rects, LONG x, LONG y) {
    const auto [from, to] = RegionRow(rects, y);
    for (const RECT* r = from; r != to && r->left <= x; ++r) {
        if (x < r->right) {
            return true;
        }
    }
    return false;
}

} // namespace vast::platform
