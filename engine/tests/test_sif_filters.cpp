// The printer sink's image filters (trapping, edge enhancement, digital
// filter, tone gain) against references written here from their rules, on
// random CMYK lines of solid and raster spans with all four object tags:
// pixels, span flags, the lag of one or two lines and the flush at
// FinishRaster; the documented single cases; the faults they must not have;
// and the four in the printer sink's fixed order, decoded from its KRNV job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ENG_Settings.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_Factory.h"
#include "LogCapture.h"
#include "PrinterRig.h"
#include "SIF_ES_EdgeSink2Cantor.h"
#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"
#include "periphery_test_support.h"
#include "vast/bytes.h"

namespace {

using enginetest::LogCapture;
using periphery_test::Page;
using periphery_test::Span;

// --- the test's resource host: chosen blocks by (category, index) ----------------------

std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>>& Blocks() {
    static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> blocks;
    return blocks;
}

void* GetBlock(int32_t category, int32_t index) {
    auto it = Blocks().find({category, index});
    return it != Blocks().end() ? it->second.data() : nullptr;
}

int32_t GetNumber(int32_t, int32_t) {
    return 32; // page limit in MiB
}

struct TrapBlock {
    bool underprint = false, window5 = false;
    uint8_t dense = 128, light = 32, ceiling = 200, floor = 64, contributor = 16;
    uint32_t limit = 0x300;
    uint8_t underMax[3] = {40, 40, 40}; // c3, c2, c1
    uint8_t underMin0 = 200;
    uint8_t underValue[3] = {20, 21, 22}; // c3, c2, c1
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(28, 0);
        vast::store_le32(b.data() + 4, (underprint ? 2u : 0u) | (window5 ? 4u : 0u));
        b[8] = dense, b[9] = light, b[10] = ceiling, b[11] = floor, b[12] = contributor;
        vast::store_le32(b.data() + 16, limit);
        std::memcpy(&b[20], underMax, 3);
        b[23] = underMin0;
        std::memcpy(&b[24], underValue, 3);
        return b;
    }
};

struct EdgeBlock {
    uint8_t flags = 0xE0; // gradient, gate, thin line
    uint8_t backgroundMax = 32, gate = 48, centreMin = 64, contrast = 40;
    uint16_t gradient = 96;
    uint32_t limit = 0x300;
    std::function<uint8_t(int v, int k)> table = [](int v, int k) {
        return uint8_t(std::min(255, v + v / 8 + k));
    };
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(1068, 0);
        b[4] = flags;
        for (int k = 0; k < 4; ++k) {
            uint8_t* r = &b[8 + 8 * size_t(k)];
            r[0] = backgroundMax, r[1] = gate, r[2] = uint8_t(centreMin + k);
            vast::store_le16(r + 4, uint16_t(gradient + k));
            r[6] = contrast;
        }
        for (int v = 0; v < 256; ++v) {
            for (int k = 0; k < 4; ++k) {
                b[40 + 4 * size_t(v) + 3 - size_t(k)] = table(v, k);
            }
        }
        vast::store_le32(&b[1064], limit);
        return b;
    }
};

// Coefficients of components 0..3: centre, distance 1, 2, 3.
std::vector<uint8_t> DigitalBlock(const std::vector<std::array<int16_t, 4>>& groups) {
    std::vector<uint8_t> b(36, 0);
    for (int c = 0; c < 4; ++c) {
        for (int j = 0; j < 4; ++j) {
            vast::store_le16(&b[4 + 8 * size_t(c) + 2 * size_t(j)],
                             uint16_t(groups[size_t(c) % groups.size()][size_t(j)]));
        }
    }
    return b;
}

// --- a stage that records what a filter hands on ------------------------------------------

struct OutLine {
    std::vector<uint32_t> pixels;
    std::vector<ES_Edge> spans; // flags and x range
};

struct Capture {
    ES_Stage ops{};
    ES_BandStore* store;
    int width = 0, bpp = 4;
    std::vector<OutLine> lines;
    int started = 0, finished = 0, planesSeen = 0, tilingErrors = 0;
    std::vector<std::vector<std::string>> sets; // the bit rows of each plane-row set
    const void* host = nullptr;

    explicit Capture(ES_BandStore* s) : store(s) {
        ops.StartPage = [](ES_Stage* st, int32_t, const ES_PageRecord* r) {
            Self(st)->host = r;
            return 0;
        };
        ops.EndPage = [](ES_Stage*, int32_t) { return 0; };
        ops.StartRaster = [](ES_Stage* st, int32_t w, int32_t, const ES_PixelFormat* f) {
            Self(st)->width = w;
            Self(st)->bpp = f->bytesPerPixel;
            ++Self(st)->started;
            return 0;
        };
        ops.FinishRaster = [](ES_Stage* st) {
            ++Self(st)->finished;
            return 0;
        };
        ops.GetLine = [](ES_Stage* st) { return ES_BandStore_GetLine(Self(st)->store); };
        ops.Reserved = [](ES_Stage*) { return 0; };
        ops.PutLine = [](ES_Stage* st, ES_Line* line) {
            Capture* c = Self(st);
            c->tilingErrors += band_test::Tiles(line, c->width) ? 0 : 1;
            OutLine o;
            for (const band_test::Pixel& p : band_test::Pixels(line, c->width, c->bpp, ~0u)) {
                o.pixels.push_back(p.value);
            }
            o.spans.assign(line->edges, line->edges + line->edgeCount);
            c->lines.push_back(o);
            ES_BandStore_ReleaseLine(c->store, line);
            return 0;
        };
        ops.PutPlanes = [](ES_Stage* st, ES_PlaneSet* set) {
            Capture* c = Self(st);
            ++c->planesSeen;
            std::vector<std::string> rows;
            for (int i = 0; i < 4; ++i) {
                rows.emplace_back(reinterpret_cast<const char*>(set->rows[i]),
                                  set->rows[i] != nullptr ? size_t(c->width + 7) / 8 : 0);
            }
            c->sets.push_back(rows);
            ES_BandStore_ReleasePlaneSet(c->store, set);
            return 0;
        };
        ops.Destroy = [](ES_Stage*) { return 0; };
    }
    static Capture* Self(ES_Stage* s) { return reinterpret_cast<Capture*>(s); }
};

constexpr ES_PixelFormat kCmyk = {4, 4, 1, 3};
constexpr ES_PixelFormat kMono = {1, 1, 0, 0};

// --- references, written from the filters' rules ---------------------------------------------

uint8_t Comp(uint32_t v, int k) {
    return uint8_t(v >> (8 * k));
}
uint32_t Pack(const int* c) {
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

// Pixel (x, y) of the page; outside it (rows and columns) no ink.
uint32_t At(const Page& p, int x, int y) {
    return x < 0 || y < 0 || x >= p.width || y >= p.height ? 0 : p.Value(x, y);
}

uint32_t RefTrap(const Page& page, const TrapBlock& b, int x, int y) {
    const int h = b.window5 ? 2 : 1;
    const uint32_t centre = At(page, x, y);
    int c[4] = {Comp(centre, 0), Comp(centre, 1), Comp(centre, 2), Comp(centre, 3)};
    bool edge = false;
    for (int dy = -h; dy <= h; ++dy) {
        for (int dx = -h; dx <= h; ++dx) {
            edge = edge || Comp(At(page, x + dx, y + dy), 0) <= b.light;
        }
    }
    if (c[0] >= b.dense && edge) {
        int out[4] = {c[0], c[1], c[2], c[3]};
        bool any = false;
        for (int k = 1; k <= 3; ++k) {
            bool reached = false;
            int sum = 0, n = 0;
            for (int dy = -h; dy <= h; ++dy) {
                for (int dx = -h; dx <= h; ++dx) {
                    const int v = Comp(At(page, x + dx, y + dy), k);
                    reached = reached || v >= b.floor;
                    if (dy != 0 && dx != 0 && v >= b.contributor) {
                        sum += v, ++n;
                    }
                }
            }
            if (c[k] <= b.ceiling && reached) {
                out[k] = n > 0 ? sum / n : 0;
                any = true;
            }
        }
        if (!any) {
            return centre;
        }
        const int s = out[1] + out[2] + out[3];
        const int limit = int(b.limit & 0x3FF);
        if (c[0] + s > limit && s > 0 && limit >= c[0]) {
            for (int k = 1; k <= 3; ++k) {
                out[k] = (limit - c[0]) * out[k] / s;
            }
        }
        return Pack(out);
    }
    if (b.underprint && c[0] >= b.underMin0 && c[3] <= b.underMax[0] && c[2] <= b.underMax[1] &&
        c[1] <= b.underMax[2]) {
        c[3] = b.underValue[0], c[2] = b.underValue[1], c[1] = b.underValue[2];
    }
    return Pack(c);
}

int RefEnhanceComponent(const EdgeBlock& b, const int* v, int k) {
    const int centre = v[4];
    if (centre < b.centreMin + k) {
        return centre;
    }
    const int table = b.table(centre, k);
    const bool gradient = b.flags & 0x80, gate = b.flags & 0x40, thin = b.flags & 0x20;
    if (gradient && (!gate || *std::min_element(v, v + 9) < b.gate)) {
        const int P1 = v[0], P2 = v[1], P3 = v[2], P4 = v[3], P6 = v[5], P7 = v[6], P8 = v[7],
                  P9 = v[8];
        const int H = std::abs(P1 + P2 + P3 - P7 - P8 - P9);
        const int V = std::abs(P1 + P4 + P7 - P3 - P6 - P9);
        const int D = std::abs(P1 + P4 + P2 - P8 - P6 - P9);
        const int A = std::abs(P8 + P4 + P7 - P6 - P2 - P3);
        if (std::max({H, V, D, A}) >= ((b.gradient + k) & 0x3FF)) {
            return table;
        }
    }
    if (!thin) {
        return centre;
    }
    // Lines through the centre: horizontal, vertical, both diagonals (P numbering 1..9).
    const int lines[4][3] = {{4, 5, 6}, {2, 5, 8}, {3, 5, 7}, {1, 5, 9}};
    for (const auto& l : lines) {
        const int lv = v[l[0] - 1];
        if (v[l[1] - 1] != lv || v[l[2] - 1] != lv) {
            continue;
        }
        int m = -1;
        bool same = true;
        for (int i = 1; i <= 9; ++i) {
            if (i == l[0] || i == l[1] || i == l[2]) {
                continue;
            }
            m = m < 0 ? v[i - 1] : m;
            same = same && v[i - 1] == m;
        }
        if (same && m <= b.backgroundMax && lv - m >= b.contrast) {
            return table;
        }
    }
    return centre;
}

// The enhanced pixel and whether it changed.
uint32_t RefEnhance(const Page& page, const EdgeBlock& b, int x, int y, int bpp, bool flag,
                    bool* changed) {
    int out[4] = {};
    *changed = false;
    for (int k = 0; k < bpp; ++k) {
        int v[9];
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                v[(dy + 1) * 3 + dx + 1] = Comp(At(page, x + dx, y + dy), k);
            }
        }
        out[k] = RefEnhanceComponent(b, v, k);
        *changed = *changed || out[k] != v[4];
    }
    if (*changed && !flag && bpp == 4) {
        const int s = out[1] + out[2] + out[3];
        const int limit = int(b.limit);
        if (out[0] + s > limit && s > 0 && limit >= out[0]) {
            for (int k = 1; k <= 3; ++k) {
                out[k] = (limit - out[0]) * out[k] / s;
            }
        }
    }
    return Pack(out);
}

// Digital filter of component values along a line.
std::vector<uint32_t> RefDigital(const Page& page, int y, const int16_t (*groups)[4], int bpp) {
    std::vector<uint32_t> out(size_t(page.width));
    for (int x = 0; x < page.width; ++x) {
        out[size_t(x)] = page.Value(x, y);
    }
    if (page.width <= 6) {
        return out;
    }
    for (int x = 3; x <= page.width - 4; ++x) {
        int c[4] = {};
        for (int k = 0; k < 4; ++k) {
            c[k] = Comp(out[size_t(x)], k);
        }
        for (int k = 0; k < bpp; ++k) {
            const int16_t* g = groups[k + 4 * (page.Tag(x, y) == 2 ? 1 : 0)]; // centre, d1, d2, d3
            int s = g[0] * Comp(page.Value(x, y), k);
            for (int d = 1; d <= 3; ++d) {
                s += g[d] * (Comp(page.Value(x - d, y), k) + Comp(page.Value(x + d, y), k));
            }
            c[k] = s < 0 ? 0 : std::min(255, (s >> 12) + ((s >> 11) & 1));
        }
        out[size_t(x)] = Pack(c);
    }
    return out;
}

uint32_t RefGain(uint32_t v, int parameter, int bpp) {
    const float f = float(double(parameter) / 100.0);
    int c[4] = {};
    for (int k = 0; k < 4; ++k) {
        const long r = long(std::floor(double(Comp(v, k)) * double(f) + 0.5));
        c[k] = k < bpp ? int(std::clamp(r, 0L, 255L)) : Comp(v, k);
    }
    return Pack(c) & (bpp == 4 ? ~0u : 0xFFu);
}

// --- fixture ---------------------------------------------------------------------------------

class SifFilter : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        Blocks().clear();
        host_.getBuffer = GetBlock;
        host_.getNumber = GetNumber;
        const ES_StageInfo r = {0, 0, 8, 2, 1, 3, 1, 1};
        store_ = ES_BandStore_Create(pool_, kMaxWidth, 64, 4, &r);
        ASSERT_NE(store_, nullptr);
        capture_ = std::make_unique<Capture>(store_);
        TakeHeld();
    }
    void TearDown() override {
        if (filter_ != nullptr) {
            filter_->Destroy(filter_);
        }
        BandTest::TearDown();
    }
    ES_Stage* Make(uint32_t type, int32_t parameter, int32_t input = 1) {
        filter_ = SIF_CreateFilter(type, parameter, reinterpret_cast<void*>(intptr_t(input)), 8,
                                   &kMono, 8, &kCmyk, &capture_->ops, store_, pool_);
        if (filter_ != nullptr) {
            SIF_SetFilterSlots(filter_, nullptr, type);
        }
        return filter_;
    }
    // Runs a page through the filter: the result of the first failing call, else 0.
    int Run(const Page& page, int32_t flag = 0, bool finish = true) {
        const ES_PageRecord* host = reinterpret_cast<const ES_PageRecord*>(&host_);
        int r = filter_->StartPage(filter_, flag, host);
        if (r == 0) {
            r = filter_->StartRaster(filter_, page.width, page.height, &page.format);
        }
        for (int y = 0; r >= 0 && y < page.height; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store_);
            if (line == nullptr) {
                return -100;
            }
            page.Fill(y, line);
            r = filter_->PutLine(filter_, line);
            lagAfter_.push_back(int(capture_->lines.size()));
        }
        if (r >= 0 && finish) {
            r = filter_->FinishRaster(filter_);
        }
        filter_->EndPage(filter_, 0);
        return r < 0 ? r : 0;
    }
    // Runs a four-byte page through edge enhancement (parameter block 1,
    // b) in every vector form: every pixel equals the reference, the spans
    // tile the line and equal those of the 128-bit form.
    void ExpectEdgeFormsAgree(const Page& page, const EdgeBlock& b);
    // Every band-store line came back.
    void ExpectAllLinesBack() {
        EXPECT_EQ(store_->freeLineCount, store_->lineCount);
        EXPECT_EQ(store_->freePlaneCount, store_->planeCount);
    }
    ES_Stage* MakeHalftone(int32_t parameter, int32_t input = 1) {
        filter_ = SIF_CreateHalftone(0x1000, parameter, reinterpret_cast<void*>(intptr_t(input)),
                                     8, 0, &kMono, 8, 0, &kCmyk, &capture_->ops, store_, pool_);
        if (filter_ != nullptr) {
            SIF_SetHalftoneSlots(filter_, nullptr, 0x1000);
        }
        return filter_;
    }

    static constexpr int kMaxWidth = 256;
    SIF_ResourceHost host_{};
    ES_BandStore* store_ = nullptr;
    std::unique_ptr<Capture> capture_;
    ES_Stage* filter_ = nullptr;
    std::vector<int> lagAfter_; // lines handed on after each PutLine
};

Page Cmyk(int width, int height, uint32_t seed) {
    return periphery_test::RandomPage(width, height, kCmyk, seed, true);
}

// A page of blocks of one colour (some of no ink, some dense, some light),
// each line's part of a block a solid or a raster span of random length
// with a random tag: most pixels lie in windows of one colour, the rest
// beside a change of colour, the filters' two ways through a page.
Page BlockPage(int width, int height, uint32_t seed,
               const std::vector<uint32_t>& palette = {0xFFFFFFFF, 0, 0x10C8FF80, 0x7F808182,
                                                       0x00FF2000, 0x3020FFD0}) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> colours;
    for (int i = 0; i < (width / 8 + 2) * (height / 3 + 2); ++i) {
        colours.push_back(palette[rng() % palette.size()]);
    }
    Page p;
    p.width = width;
    p.height = height;
    p.format = kCmyk;
    for (int y = 0; y < height; ++y) {
        std::vector<Span> line;
        for (int x = 0; x < width;) {
            const int bw = 8 + int(rng() % 17);
            const uint32_t colour = colours[size_t((y / 3) * (width / 8 + 2) + x / 8)];
            const int x1 = std::min(width, x + bw) - 1;
            Span s{x, x1, int(rng() % 4), colour, {}};
            if (rng() % 3 == 0) {
                s.flags |= ES_FLAG_RASTER;
                s.pixels.assign(size_t(x1 - x + 1), colour);
            }
            line.push_back(s);
            x = x1 + 1;
        }
        p.lines.push_back(line);
    }
    return p;
}

// A page whose lines are given as rows of pixels, each line one raster span (tag 0).
Page Raster(const std::vector<std::vector<uint32_t>>& rows, ES_PixelFormat format = kCmyk) {
    Page p;
    p.format = format;
    p.width = int(rows[0].size());
    p.height = int(rows.size());
    for (const auto& row : rows) {
        p.lines.push_back({Span{0, p.width - 1, ES_FLAG_RASTER, 0, row}});
    }
    return p;
}

// The span flags every filter hands on: raster spans of changed pixels get
// (tag | raster); the others keep theirs without bit 6.
void ExpectSpans(const OutLine& out, const std::vector<Span>& in, const std::vector<bool>& raster,
                 int y) {
    ASSERT_EQ(out.spans.size(), in.size()) << "line " << y;
    for (size_t i = 0; i < in.size(); ++i) {
        const int want = raster[i] ? (in[i].flags & 3) | ES_FLAG_RASTER : in[i].flags & 0xBF;
        EXPECT_EQ(out.spans[i].flags, want) << "line " << y << " span " << i;
        EXPECT_EQ(out.spans[i].x0, in[i].x0);
        EXPECT_EQ(out.spans[i].x1, in[i].x1);
    }
}

// The spans of a filter that keeps one-colour parts solid: every pixel of
// an output span had that span's tag, raster or solid, and no span keeps
// bit 6 (the pixels are checked apart). Returns the solid spans seen.
int ExpectSpansWithin(const OutLine& out, const std::vector<Span>& in, int y) {
    std::vector<int> tag;
    for (const Span& s : in) {
        tag.insert(tag.end(), size_t(s.x1 - s.x0 + 1), s.flags & 3);
    }
    int solid = 0;
    for (const ES_Edge& e : out.spans) {
        EXPECT_EQ(e.flags & ~(ES_FLAG_RASTER | 3), 0) << "line " << y;
        int wrong = -1;
        for (int x = e.x0; x <= e.x1 && x < int(tag.size()) && wrong < 0; ++x) {
            wrong = tag[size_t(x)] != (e.flags & 3) ? x : -1;
        }
        EXPECT_EQ(wrong, -1) << "line " << y << ": a pixel of another tag";
        solid += (e.flags & ES_FLAG_RASTER) == 0 ? 1 : 0;
    }
    return solid;
}

// Checks a trapped page against the reference: every pixel, the spans and
// the lag of each line. Returns the solid spans of the dense lines.
int ExpectTrapped(const Page& page, const TrapBlock& b, const std::vector<OutLine>& lines,
                  const std::vector<int>& lagAfter) {
    EXPECT_EQ(lines.size(), size_t(page.height));
    if (lines.size() != size_t(page.height)) {
        return 0;
    }
    const int lag = b.window5 ? 2 : 1;
    int solid = 0;
    for (int y = 0; y < page.height; ++y) {
        EXPECT_EQ(lagAfter[size_t(y)], std::max(0, y + 1 - lag));
        const OutLine& out = lines[size_t(y)];
        uint32_t cls = 0;
        for (const Span& s : page.lines[size_t(y)]) {
            bool dense = false;
            for (int x = s.x0; x <= s.x1; ++x) {
                dense = dense || Comp(page.Value(x, y), 0) >= b.dense;
                cls |= page.Value(x, y) != 0 ? 1 : 0;
            }
            cls |= dense ? 2 : 0;
        }
        for (int x = 0; x < page.width; ++x) {
            // Pixels of light spans are never edges, and the underprint
            // minimum lies above the dense threshold.
            const uint32_t want = (cls & 2) ? RefTrap(page, b, x, y) : page.Value(x, y);
            if (out.pixels[size_t(x)] != want) {
                ADD_FAILURE() << "x " << x << " y " << y << ": " << std::hex
                              << out.pixels[size_t(x)] << " for " << want;
                break;
            }
        }
        if (cls == 0) {
            EXPECT_EQ(out.spans.size(), 1u);
            EXPECT_EQ(out.spans.empty() ? -1 : out.spans[0].flags, 0);
        } else if (cls & 2) {
            // Dense spans: one-colour windows leave as solid pieces.
            solid += ExpectSpansWithin(out, page.lines[size_t(y)], y);
        } else {
            ExpectSpans(out, page.lines[size_t(y)],
                        std::vector<bool>(page.lines[size_t(y)].size(), false), y);
        }
    }
    return solid;
}

} // namespace

// --- trapping ------------------------------------------------------------------------

// Runs `body` with each form of the trapping's row loops (128-bit, AVX2,
// AVX-512; a form the processor lacks runs the widest it has), the
// switches back on after.
void ForEachTrappingForm(const std::function<void()>& body) {
    const struct {
        const char* name;
        bool wide, avx512;
    } forms[] = {{"128-bit", false, false}, {"AVX2", true, false}, {"AVX-512", true, true}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        SIF_UseWideVectors(form.wide);
        SIF_UseWidestVectors(form.avx512);
        body();
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
}

// Random pages, both windows, with and without underprint: every pixel and
// span flag equals the reference; lines leave one (3 x 3) or two (5 x 5)
// lines late and FinishRaster hands on the rest.
TEST_F(SifFilter, TrappingMatchesTheReference) {
    ForEachTrappingForm([&] {
        for (int variant = 0; variant < 12; ++variant) {
            SCOPED_TRACE(variant);
            TrapBlock b;
            b.window5 = variant & 1;
            b.underprint = variant & 2;
            // Pages of blocks, one set with dense pixels that are light too (a
            // window of one such colour is an edge).
            const bool blocks = variant >= 4;
            if (variant >= 8) {
                b.dense = 16;
            }
            Blocks()[{104, 1}] = b.Bytes();
            capture_->lines.clear();
            lagAfter_.clear();
            ASSERT_NE(Make(0x3001, 0), nullptr);
            const Page page = blocks ? BlockPage(120 + variant, 14, uint32_t(variant))
                                     : Cmyk(97 + variant, 9, 11 + variant);
            ASSERT_EQ(Run(page), 0);
            const int solid = ExpectTrapped(page, b, capture_->lines, lagAfter_);
            if (blocks) {
                EXPECT_GT(solid, page.height); // the blocks' insides
            }
            EXPECT_EQ(capture_->tilingErrors, 0);
            ExpectAllLinesBack();
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    });
}

// Photographs and text whose c0 stays above the light threshold hold no
// edge: a line whose window rows have no light pixel needs no window except
// at its ends (the blank columns beside it are light), and a dense colour
// whose c1..c3 lie above the ceiling keeps its value whatever its window
// unless the underprint would take it. Pages of such colours and of noisy
// raster (a light pixel on one line only, so some windows hold it and some
// do not), both windows, with and without underprint (maxima of 40, or 255
// so that white qualifies too; pixels at and beside every bound), down to
// lines narrower than the window:
// every pixel equals the reference.
TEST_F(SifFilter, TrappingWithoutLightPixelsMatchesTheReference) {
    ForEachTrappingForm([&] {
        const std::vector<uint32_t> palette = {0xFFFFFFFF, 0x101010E0, 0x7F808182,
                                               0x3020FFD0, 0x40404050, 0xFF000000};
        for (int variant = 0; variant < 24; ++variant) {
            SCOPED_TRACE(variant);
            TrapBlock b;
            b.window5 = variant & 1;
            b.underprint = variant & 2;
            if (variant & 4) {
                b.underMax[0] = b.underMax[1] = b.underMax[2] = 255;
            }
            const int widths[3] = {130, 3, 5};
            const int width = widths[variant / 8];
            Blocks()[{104, 1}] = b.Bytes();
            capture_->lines.clear();
            lagAfter_.clear();
            ASSERT_NE(Make(0x3001, 0), nullptr);
            Page page = BlockPage(width, 12, uint32_t(40 + variant), palette);
            std::mt19937 rng{uint32_t(variant)};
            for (int y = 0; y < page.height; ++y) {
                for (Span& sp : page.lines[size_t(y)]) {
                    if (!(sp.flags & ES_FLAG_RASTER) || rng() % 2 == 0) {
                        continue;
                    }
                    for (uint32_t& v : sp.pixels) {
                        // c0 from 33 up, c1..c3 low or high.
                        v = uint32_t(33 + rng() % 223) | (rng() % 2 ? 0x20u : 0xF0u) << 8 |
                            (rng() % 2 ? 0x10u : 0xE0u) << 16 | (rng() % 2 ? 0x08u : 0xFFu) << 24;
                        if (rng() % 3 == 0) {
                            // Every byte at or beside its underprint bound.
                            auto near = [&](int bound) {
                                return uint32_t(bound - 1 + int(rng() % 3)) & 0xFF;
                            };
                            v = near(b.underMin0) | near(b.underMax[2]) << 8 |
                                near(b.underMax[1]) << 16 | near(b.underMax[0]) << 24;
                        }
                    }
                }
            }
            if (width > 100) {
                // One light pixel, in a raster span of line 6.
                page.lines[6][0].flags |= ES_FLAG_RASTER;
                page.lines[6][0].pixels.assign(size_t(page.lines[6][0].x1 + 1), 0xFFFFFFFF);
                page.lines[6][0].pixels.back() = 0x00FFFF10;
            }
            ASSERT_EQ(Run(page), 0);
            ExpectTrapped(page, b, capture_->lines, lagAfter_);
            EXPECT_EQ(capture_->tilingErrors, 0);
            ExpectAllLinesBack();
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    });
}

// Text: lines of paper and of inks that no window changes (dense with
// c1..c3 above the ceiling and out of the underprint's reach), short spans
// of many colours in turn (a line's colours come and go), raster spans of
// light pixels, spans that say they repeat the line above; some lines also
// hold a colour or a raster span a window does change, beside ones that
// do not. Both windows, with and without underprint, down to a line of one
// pixel: every pixel equals the reference, and a line with ink none of
// whose spans a window can change leaves with its spans as they came (the
// same places, tags and colours, without the bit that says a span repeats
// the line above).
TEST_F(SifFilter, TrappingHandsOnLinesItCannotChangeAsTheyCame) {
    ForEachTrappingForm([&] {
        const uint32_t paper = 0x00000010, black = 0xE0E0E0FF, full = 0xFFFFFFFF,
                       light = 0x00FF2000, mid = 0x80808050, changes = 0x101010E0;
        const std::vector<uint32_t> keeps = {paper, black, full, light, mid, 0, black, paper};
        int exact = 0;
        for (int variant = 0; variant < 16; ++variant) {
            SCOPED_TRACE(variant);
            TrapBlock b;
            b.window5 = variant & 1;
            b.underprint = variant & 2;
            const int widths[4] = {1, 6, 67, 203};
            const int width = widths[variant / 4];
            Blocks()[{104, 1}] = b.Bytes();
            capture_->lines.clear();
            lagAfter_.clear();
            ASSERT_NE(Make(0x3001, 0), nullptr);
            std::mt19937 rng{uint32_t(900 + variant)};
            Page page;
            page.width = width;
            page.height = 11;
            page.format = kCmyk;
            std::vector<bool> changing(size_t(page.height));
            for (int y = 0; y < page.height; ++y) {
                const bool change = y % 4 == 2;
                changing[size_t(y)] = change;
                std::vector<Span> line;
                for (int x = 0; x < width;) {
                    const int x1 = std::min(width, x + 1 + int(rng() % 9)) - 1;
                    Span sp{x,
                            x1,
                            int(rng() % 4) | (rng() % 3 == 0 ? ES_FLAG_SAME_ABOVE : 0),
                            keeps[rng() % keeps.size()],
                            {}};
                    if (rng() % 5 == 0) {
                        // Raster of pixels below the dense threshold.
                        sp.flags |= ES_FLAG_RASTER;
                        for (int i = x; i <= x1; ++i) {
                            sp.pixels.push_back(uint32_t(rng() % 128) | (rng() & 0xFFFFFF00u));
                        }
                    }
                    line.push_back(sp);
                    x = x1 + 1;
                }
                for (size_t i = 0; change && i < line.size(); ++i) {
                    // Spans a window may change (a dense colour with low c1..c3,
                    // solid or raster) among the others: the first and a third.
                    Span& sp = line[i];
                    if (i == 0 || rng() % 3 == 0) {
                        sp.colour = changes;
                        if (sp.flags & ES_FLAG_RASTER) {
                            sp.pixels.assign(sp.pixels.size(), changes);
                        }
                    }
                }
                page.lines.push_back(line);
            }
            ASSERT_EQ(Run(page), 0);
            ExpectTrapped(page, b, capture_->lines, lagAfter_);
            ASSERT_EQ(capture_->lines.size(), size_t(page.height));
            for (int y = 0; y < page.height; ++y) {
                const std::vector<Span>& in = page.lines[size_t(y)];
                const OutLine& out = capture_->lines[size_t(y)];
                bool ink = false;
                for (int x = 0; x < width; ++x) {
                    ink = ink || page.Value(x, y) != 0;
                }
                if (changing[size_t(y)] || !ink) {
                    continue;
                }
                ++exact;
                ASSERT_EQ(out.spans.size(), in.size()) << "line " << y;
                for (size_t i = 0; i < in.size(); ++i) {
                    const ES_Edge& o = out.spans[i];
                    EXPECT_EQ(o.flags, in[i].flags & ~ES_FLAG_SAME_ABOVE)
                        << "line " << y << " span " << i;
                    EXPECT_EQ(o.x0, in[i].x0);
                    EXPECT_EQ(o.x1, in[i].x1);
                    if (!(in[i].flags & ES_FLAG_RASTER)) {
                        uint32_t colour;
                        std::memcpy(&colour, o.paint.colour, 4);
                        EXPECT_EQ(colour, in[i].colour) << "line " << y << " span " << i;
                    }
                }
            }
            EXPECT_EQ(capture_->tilingErrors, 0);
            ExpectAllLinesBack();
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
        EXPECT_GT(exact, 100);
    });
}

// The documented cases: with the 3 x 3 window a dense pixel beside a light
// one takes for c1 the average of the qualifying diagonal neighbours only;
// the 5 x 5 window hands its first line on when the third arrives; a page
// with the flag set passes unchanged and unbuffered.
// One pixel unlike the rest of its raster line, at every place of lines of
// many widths (the class of a line's pixels is gathered four at a time, 64
// to a block of columns): ink on a line of none, a dense pixel among light
// ones and a light pixel among dense ones, between dense lines. Every pixel
// equals the reference.
TEST_F(SifFilter, TrappingFindsALonePixelOfItsClassAnywhere) {
    ForEachTrappingForm([&] {
        TrapBlock b;
        b.underprint = true;
        Blocks()[{104, 1}] = b.Bytes();
        ASSERT_NE(Make(0x3001, 0), nullptr);
        auto px = [](int c0, int c1) { return uint32_t(c0) | uint32_t(c1) << 8; };
        struct Kind {
            const char* name;
            uint32_t ground, lone;
        } kinds[] = {
            {"ink", 0, px(0, 200)}, {"dense", 0, px(255, 0)}, {"light", px(255, 30), px(0, 90)}};
        for (const Kind& k : kinds) {
            for (int width : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 70}) {
                for (int at = 0; at < width; ++at) {
                    // Also with the raster span from column 5 (a solid span of
                    // the ground before it) and a second pixel 9 columns on:
                    // steps of the loops that straddle two blocks of columns.
                    for (int from : {0, 5}) {
                        if (from > at) {
                            continue;
                        }
                        SCOPED_TRACE(testing::Message() << k.name << " width " << width << " at "
                                                        << at << " from " << from);
                        std::vector<std::vector<uint32_t>> rows(
                            3, std::vector<uint32_t>(size_t(width), px(255, 100)));
                        rows[1].assign(size_t(width), k.ground);
                        rows[1][size_t(at)] = k.lone;
                        if (from > 0 && at + 9 < width) {
                            rows[1][size_t(at + 9)] = k.lone;
                        }
                        Page page = Raster(rows);
                        if (from > 0) {
                            std::vector<Span>& line = page.lines[1];
                            line[0].x0 = from;
                            line[0].pixels.erase(line[0].pixels.begin(),
                                                 line[0].pixels.begin() + from);
                            line.insert(line.begin(), Span{0, from - 1, 0, k.ground, {}});
                        }
                        capture_->lines.clear();
                        lagAfter_.clear();
                        ASSERT_EQ(Run(page), 0);
                        ExpectTrapped(page, b, capture_->lines, lagAfter_);
                        if (HasFailure()) {
                            return;
                        }
                    }
                }
            }
        }
        ExpectAllLinesBack();
        filter_->Destroy(filter_);
        filter_ = nullptr;
    });
}

TEST_F(SifFilter, TrappingCases) {
    TrapBlock b;
    Blocks()[{104, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3001, 0), nullptr);
    // Centre (1, 1) c0 = 255; left of it c0 = 0, c1 = 200; diagonals c1 = 100, 60, 10 and 0.
    auto px = [](int c0, int c1) { return uint32_t(c0) | uint32_t(c1) << 8; };
    const Page page = Raster({{px(255, 100), px(255, 0), px(255, 60)},
                              {px(0, 200), px(255, 0), px(255, 0)},
                              {px(255, 10), px(255, 0), px(255, 0)}});
    ASSERT_EQ(Run(page), 0);
    ASSERT_EQ(capture_->lines.size(), 3u);
    // (100 + 60) / 2: 10 is below the contributor floor 16, the corner below right is 0,
    // and 200 lies in the centre row.
    EXPECT_EQ(capture_->lines[1].pixels[1], px(255, 80));
    filter_->Destroy(filter_);

    b.window5 = true;
    Blocks()[{104, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3001, 0), nullptr);
    lagAfter_.clear();
    capture_->lines.clear();
    const Page five = Cmyk(40, 4, 5);
    ASSERT_EQ(Run(five), 0);
    EXPECT_EQ(lagAfter_, (std::vector<int>{0, 0, 1, 2}));
    EXPECT_EQ(capture_->lines.size(), 4u);
    // A page of one line with the 5 x 5 window is handed on untrapped.
    capture_->lines.clear();
    const Page one = Raster({{px(255, 0), px(0, 200), px(255, 0)}});
    ASSERT_EQ(Run(one), 0);
    ASSERT_EQ(capture_->lines.size(), 1u);
    EXPECT_EQ(capture_->lines[0].pixels, one.lines[0][0].pixels);

    // Flag set: the same lines come out as they went in, at once.
    capture_->lines.clear();
    lagAfter_.clear();
    const Page mono = periphery_test::RandomPage(30, 3, kMono, 7, true);
    ASSERT_EQ(Run(mono, 1), 0);
    EXPECT_EQ(lagAfter_, (std::vector<int>{1, 2, 3}));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 30; ++x) {
            EXPECT_EQ(capture_->lines[size_t(y)].pixels[size_t(x)], mono.Value(x, y));
        }
        ASSERT_EQ(capture_->lines[size_t(y)].spans.size(), mono.lines[size_t(y)].size());
        for (size_t i = 0; i < mono.lines[size_t(y)].size(); ++i) {
            EXPECT_EQ(capture_->lines[size_t(y)].spans[i].flags, mono.lines[size_t(y)][i].flags);
        }
    }
    ExpectAllLinesBack();
}

// Faults it must not have: a heavy-ink line of one solid 0xFF span is not
// whitened; columns beside the line read as blank (no ink) instead of
// memory outside the row; the colour limit never divides by zero or wraps
// (a limit below c0 leaves the averages unscaled).
TEST_F(SifFilter, TrappingFaultsAreHandledSoundly) {
    TrapBlock b;
    Blocks()[{104, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3001, 0), nullptr);
    Page heavy = periphery_test::BandPage(20, 3, kCmyk, {{20, 0xFFFFFFFF}});
    ASSERT_EQ(Run(heavy), 0);
    for (int y = 0; y < 3; ++y) {
        const OutLine& out = capture_->lines[size_t(y)];
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(out.pixels[size_t(x)], RefTrap(heavy, b, x, y)) << x << "," << y;
            EXPECT_EQ(Comp(out.pixels[size_t(x)], 0), 255);
        }
    }
    // At the left column the window reaches beyond the line: blank pixels
    // make the dense pixel an edge, and the blank corners do not contribute.
    auto px = [](int c0, int c1, int c2, int c3) { return Pack(std::array{c0, c1, c2, c3}.data()); };
    filter_->Destroy(filter_);
    b.limit = 100; // below c0
    Blocks()[{104, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3001, 0), nullptr);
    capture_->lines.clear();
    const Page edge = Raster({{px(255, 0, 0, 0), px(255, 90, 90, 90)},
                              {px(255, 0, 0, 0), px(255, 0, 0, 0)},
                              {px(255, 0, 0, 0), px(255, 90, 90, 90)}});
    ASSERT_EQ(Run(edge), 0);
    // Pixel (0, 1): diagonals inside the line are (1, 0) and (1, 2); limit 100 < 255 leaves them.
    EXPECT_EQ(capture_->lines[1].pixels[0], px(255, 90, 90, 90));
    EXPECT_EQ(capture_->lines[1].pixels[0], RefTrap(edge, b, 0, 1));
    filter_->Destroy(filter_);
    // S = 0 with c0 over the limit: nothing qualifies above the floor, values stay 0.
    b.limit = 0;
    Blocks()[{104, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3001, 0), nullptr);
    capture_->lines.clear();
    const Page zero = Raster({{px(255, 0, 0, 0), px(0, 64, 0, 0)}});
    ASSERT_EQ(Run(zero), 0);
    EXPECT_EQ(capture_->lines[0].pixels[0], RefTrap(zero, b, 0, 0));
    ExpectAllLinesBack();
}

// --- edge enhancement ------------------------------------------------------------------

// The loop widths of the window filters: 512-bit loops (where the host has
// them), 256-bit, 128-bit.
struct VectorForm {
    const char* name;
    bool wide, widest;
};
constexpr VectorForm kVectorForms[] = {
    {"512", true, true}, {"256", true, false}, {"128", false, false}};

void UseForm(const VectorForm& form) {
    SIF_UseWideVectors(form.wide);
    SIF_UseWidestVectors(form.widest);
}

void SifFilter::ExpectEdgeFormsAgree(const Page& page, const EdgeBlock& b) {
    const int width = page.width;
    std::vector<OutLine> narrow;
    for (int i = 2; i >= 0; --i) {
        const VectorForm& form = kVectorForms[i];
        SCOPED_TRACE(testing::Message() << "form " << form.name);
        UseForm(form);
        capture_->lines.clear();
        ASSERT_NE(Make(0x3002, 1), nullptr);
        ASSERT_EQ(Run(page), 0);
        ASSERT_EQ(capture_->lines.size(), size_t(page.height));
        for (int y = 0; y < page.height; ++y) {
            const OutLine& out = capture_->lines[size_t(y)];
            for (int x = 0; x < width; ++x) {
                bool changed;
                ASSERT_EQ(out.pixels[size_t(x)], RefEnhance(page, b, x, y, 4, false, &changed))
                    << "x " << x << " y " << y;
            }
            ExpectSpansWithin(out, page.lines[size_t(y)], y);
            EXPECT_EQ(capture_->tilingErrors, 0);
            if (i == 2) {
                continue;
            }
            const OutLine& want = narrow[size_t(y)];
            ASSERT_EQ(out.spans.size(), want.spans.size()) << "y " << y;
            for (size_t j = 0; j < want.spans.size(); ++j) {
                const ES_Edge &e = out.spans[j], &w = want.spans[j];
                EXPECT_EQ(e.flags, w.flags) << "y " << y << " span " << j;
                EXPECT_EQ(e.x0, w.x0) << "y " << y << " span " << j;
                EXPECT_EQ(e.x1, w.x1) << "y " << y << " span " << j;
            }
        }
        if (i == 2) {
            narrow = capture_->lines;
        }
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    UseForm(kVectorForms[0]);
}

TEST_F(SifFilter, EdgeEnhancementMatchesTheReference) {
    for (int variant = 0; variant < 7; ++variant) {
        SCOPED_TRACE(variant);
        EdgeBlock b;
        b.flags = uint8_t(variant == 0 ? 0xE0 : variant == 1 ? 0xA0 : variant == 2 ? 0x20 : 0x80);
        b.limit = variant == 3 ? 200 : 0x300;
        // Pages of blocks: as they are; with tests that change areas of one
        // colour too (a gradient of 0, a thin line of contrast 0 on any
        // background), under a colour limit.
        const bool blocks = variant >= 4;
        if (variant == 5) {
            b.flags = 0xA0;
            b.gradient = 0;
            b.limit = 300;
        } else if (variant == 6) {
            b.flags = 0x20;
            b.contrast = 0;
            b.backgroundMax = 255;
            b.limit = 250;
        }
        const int32_t parameter = variant == 0 ? 0 : variant + 4; // 0 reads index 1
        Blocks()[{105, parameter > 0 ? parameter : 1}] = b.Bytes();
        capture_->lines.clear();
        lagAfter_.clear();
        ASSERT_NE(Make(0x3002, parameter), nullptr);
        const bool mono = variant == 2;
        Page page = blocks ? BlockPage(90 + variant, 12, uint32_t(variant))
                           : periphery_test::RandomPage(80 + variant, 7, mono ? kMono : kCmyk,
                                                        30 + variant, true);
        // A few thin lines and dots of the documented kind on a light background.
        ASSERT_EQ(Run(page, mono ? 1 : 0), 0);
        ASSERT_EQ(capture_->lines.size(), size_t(page.height));
        const int bpp = mono ? 1 : 4;
        int solid = 0;
        for (int y = 0; y < page.height; ++y) {
            EXPECT_EQ(lagAfter_[size_t(y)], y);
            const OutLine& out = capture_->lines[size_t(y)];
            std::vector<bool> raster;
            for (const Span& s : page.lines[size_t(y)]) {
                bool any = false;
                for (int x = s.x0; x <= s.x1; ++x) {
                    bool changed;
                    const uint32_t want = RefEnhance(page, b, x, y, bpp, mono, &changed);
                    ASSERT_EQ(out.pixels[size_t(x)], want) << "x " << x << " y " << y;
                    any = any || changed;
                }
                raster.push_back(any);
            }
            if (mono) {
                ExpectSpans(out, page.lines[size_t(y)], raster, y);
            } else {
                // Four-byte lines: one-colour neighbourhoods leave as solid pieces.
                solid += ExpectSpansWithin(out, page.lines[size_t(y)], y);
            }
        }
        if (blocks) {
            EXPECT_GT(solid, page.height);
        }
        EXPECT_EQ(capture_->tilingErrors, 0);
        ExpectAllLinesBack();
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
}

// Photographs: raster whose windows mostly span a few levels, which no test
// can see (a gradient sum moves at most three times the window's range, a
// thin line stands at most the range above its background), so four pixels
// at a time keep their values without the window. Levels 0 or 3 apart and
// thresholds just above and at them (a gradient of 9 or 10, a contrast of 3
// or 4), with thin lines and a step: every pixel equals the reference.
TEST_F(SifFilter, EdgeEnhancementOfSmoothRasterMatchesTheReference) {
    // The calm test of the wide vectors (eight pixels a step) and of the
    // narrow ones alone, at widths that leave every remainder.
    for (const VectorForm& form : kVectorForms) {
        UseForm(form);
        for (int width : {kMaxWidth, 45, 12, 9, 5}) {
            for (int variant = 0; variant < 6; ++variant) {
                SCOPED_TRACE(testing::Message() << "form " << form.name << " width " << width
                                                << " variant " << variant);
                EdgeBlock b;
                b.flags = variant < 2 ? 0xA0 : variant < 4 ? 0x20 : 0xE0;
                b.gradient = uint16_t(9 - variant % 2); // + k per component
                b.contrast = uint8_t(4 - variant % 2);
                b.backgroundMax = 255;
                b.gate = 255;
                b.centreMin = 20;
                Blocks()[{105, 1}] = b.Bytes();
                capture_->lines.clear();
                lagAfter_.clear();
                ASSERT_NE(Make(0x3002, 1), nullptr);
                std::mt19937 rng{uint32_t(variant)};
                std::vector<std::vector<uint32_t>> rows(24, std::vector<uint32_t>(size_t(width)));
                const bool noise = (b.flags & 0x80) != 0;
                for (int y = 0; y < 24; ++y) {
                    for (int x = 0; x < width; ++x) {
                        int c[4];
                        for (int k = 0; k < 4; ++k) {
                            // Noise of two levels, or thin lines on an even ground.
                            c[k] = 100 + (x > 200 ? 60 : 0);
                            c[k] += noise ? 3 * int(rng() % 2) : (x % 37 == 5 || y == 11) ? 3 : 0;
                        }
                        rows[size_t(y)][size_t(x)] = Pack(c);
                    }
                }
                const Page page = Raster(rows);
                ASSERT_EQ(Run(page), 0);
                ASSERT_EQ(capture_->lines.size(), size_t(page.height));
                int changed = 0;
                for (int y = 0; y < page.height; ++y) {
                    for (int x = 0; x < page.width; ++x) {
                        bool moved;
                        const uint32_t want = RefEnhance(page, b, x, y, 4, false, &moved);
                        ASSERT_EQ(capture_->lines[size_t(y)].pixels[size_t(x)], want)
                            << "x " << x << " y " << y;
                        changed += moved ? 1 : 0;
                    }
                }
                // On the full width, thresholds at the levels' distance find
                // something (narrow pages are mostly their blank-edged ends).
                if (width == kMaxWidth) {
                    EXPECT_TRUE(changed > 0 || variant % 2 == 0);
                    EXPECT_LT(changed, page.width * page.height / 2);
                }
                filter_->Destroy(filter_);
                filter_ = nullptr;
            }
        }
    }
    UseForm(kVectorForms[0]);
    ExpectAllLinesBack();
}

// Smooth raster with spikes and a step at random places (more or fewer
// from line to line), some lines cut into raster and solid parts, a line
// of one colorant and one of no ink, on widths around the loops' steps (4,
// 8 and 16 pixels, and the blocks beyond them the column scans read): in
// every form each pixel equals the reference and the spans equal those of
// the 128-bit form.
TEST_F(SifFilter, EdgeEnhancementFormsGiveTheSameLines) {
    EdgeBlock b;
    b.gradient = 30; // calm: a range of at most 9 (+ k / 3) in every component
    b.contrast = 12;
    b.backgroundMax = 255;
    b.gate = 255;
    b.centreMin = 20;
    Blocks()[{105, 1}] = b.Bytes();
    for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 29, 30, 31, 32, 33, 46, 47, 48, 63, 64,
                      65, 97, kMaxWidth}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::mt19937 rng{uint32_t(width)};
        Page page;
        page.width = width;
        page.height = 30;
        page.format = kCmyk;
        for (int y = 0; y < page.height; ++y) {
            // Bands of lines with few spikes (long calm stretches) and many.
            const uint32_t spikeEvery = y < 16 ? 300 : y < 24 ? 60 : 15;
            // A step the gradient test sees (three times 12 against 30 + k).
            const int step = int(rng() % uint32_t(width + 1));
            std::vector<uint32_t> row(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) {
                int c[4];
                for (int k = 0; k < 4; ++k) {
                    const bool ink = y != 7 && (y != 4 || k == 0);
                    c[k] = ink ? 90 + int(rng() % 6) + (x >= step ? 12 : 0) : 0;
                }
                if (y != 7 && rng() % spikeEvery == 0) {
                    c[rng() % 4] = 250;
                }
                row[size_t(x)] = Pack(c);
            }
            std::vector<Span> line;
            if (y % 5 == 1) {
                for (int x = 0; x < width;) {
                    const int x1 = std::min(width - 1, x + int(rng() % 20));
                    Span s{x, x1, int(rng() % 4), row[size_t(x)], {}};
                    if (rng() % 2 == 0) {
                        s.flags |= ES_FLAG_RASTER;
                        s.pixels.assign(row.begin() + x, row.begin() + x1 + 1);
                    }
                    line.push_back(s);
                    x = x1 + 1;
                }
            } else {
                line.push_back(Span{0, width - 1, ES_FLAG_RASTER, 0, row});
            }
            page.lines.push_back(line);
        }
        ExpectEdgeFormsAgree(page, b);
    }
    UseForm(kVectorForms[0]);
    ExpectAllLinesBack();
}

// Windows at the calm bound: on a ground of 104 in component 0, a column of
// 100 and, two pixels on, one of 110 give the pixel between them a range of
// 10 and a gradient of 30, just enough to change it, while its neighbours
// stay calm; a lone column of 114 is seen from both sides. Component 3
// alternates between two levels, so no run of one colour takes the ground
// out of the windows. Bands of three lines put these columns at every
// place in a step of 16 pixels, so each column a scan shares with the next
// block, or carries over from the last one, is the one that decides.
TEST_F(SifFilter, EdgeEnhancementAtTheCalmBoundMatchesInEveryForm) {
    EdgeBlock b;
    b.flags = 0xA0; // gradient only: 30 + k
    b.gradient = 30;
    b.centreMin = 20;
    Blocks()[{105, 1}] = b.Bytes();
    for (int width : {kMaxWidth, 100, 47}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        std::vector<std::vector<uint32_t>> rows;
        for (int band = 0; band < 34; ++band) {
            std::vector<int> c0(static_cast<size_t>(width), 104);
            const int s = (7 * band + 3) % std::max(1, width - 3);
            if (band % 2 == 0) {
                c0[size_t(s)] = 100;
                c0[size_t(s + 2)] = 110;
            } else {
                c0[size_t(s + 1)] = 114;
            }
            std::vector<uint32_t> row;
            for (int x = 0; x < width; ++x) {
                const int c[4] = {c0[size_t(x)], 104, 104, 104 + (x & 1)};
                row.push_back(Pack(c));
            }
            rows.insert(rows.end(), 3, row);
        }
        ExpectEdgeFormsAgree(Raster(rows), b);
    }
    ExpectAllLinesBack();
}

// Text and line art: a line of solid spans whose colours no window changes
// (no ink, components below their centre minimums or given back by the
// table) leaves with its spans as they came, tags without bit 6, whatever
// the lines beside it; a colour the window may change or a raster span
// anywhere in such a line (first, among kept colours alternating, last)
// sends it through the windows. Every pixel equals the reference.
TEST_F(SifFilter, EdgeEnhancementPassesLinesOfKeptColoursAsTheyCame) {
    EdgeBlock b; // centre minimum 64 + k; the table gives back 255 only
    Blocks()[{105, 1}] = b.Bytes();
    const uint32_t kept[] = {0, 0xFF000000u, 0xFFFFFFFFu, 0x00FF2000u, 0x3F3E3D3Cu};
    const uint32_t changing[] = {0x10C8FF80u, 0x00000050u};
    constexpr int kWidth = 120, kHeight = 40;
    std::mt19937 rng(77);
    Page page;
    page.width = kWidth;
    page.height = kHeight;
    page.format = kCmyk;
    std::vector<int> kinds;
    for (int y = 0; y < kHeight; ++y) {
        // 0: two kept colours alternating (text), 1: any kept colours, 2: no
        // ink, 3: text with a changing colour, 4: text with a raster span.
        const int kind = y < 3 ? 2 : int(rng() % 5);
        kinds.push_back(kind);
        const uint32_t pair[2] = {kept[rng() % 5], kept[rng() % 5]};
        std::vector<Span> line;
        for (int x = 0, i = 0; x < kWidth; ++i) {
            const int x1 = std::min(kWidth - 1, x + int(rng() % 9));
            const uint32_t colour = kind == 0 || kind >= 3 ? pair[i % 2]
                                    : kind == 1            ? kept[rng() % 5]
                                                           : 0;
            line.push_back(Span{x, x1, int(rng() % 4) | (rng() % 2 ? ES_FLAG_SAME_ABOVE : 0),
                                colour, {}});
            x = x1 + 1;
        }
        if (kind >= 3) {
            // First, last or anywhere between.
            const size_t n = line.size();
            const size_t at = rng() % 3 == 0 ? 0 : rng() % 2 ? n - 1 : rng() % n;
            Span& s = line[at];
            if (kind == 3) {
                s.colour = changing[rng() % 2];
            } else {
                s.flags = (s.flags & 3) | ES_FLAG_RASTER;
                s.pixels.assign(size_t(s.x1 - s.x0 + 1), s.colour);
            }
        }
        page.lines.push_back(line);
    }
    ASSERT_NE(Make(0x3002, 1), nullptr);
    ASSERT_EQ(Run(page), 0);
    ASSERT_EQ(capture_->lines.size(), size_t(kHeight));
    auto blank = [&](int y) { return y < 0 || y >= kHeight || kinds[size_t(y)] == 2; };
    int asTheyCame = 0;
    for (int y = 0; y < kHeight; ++y) {
        const OutLine& out = capture_->lines[size_t(y)];
        for (int x = 0; x < kWidth; ++x) {
            bool changed;
            ASSERT_EQ(out.pixels[size_t(x)], RefEnhance(page, b, x, y, 4, false, &changed))
                << "x " << x << " y " << y;
        }
        const std::vector<Span>& in = page.lines[size_t(y)];
        if (kinds[size_t(y)] >= 3) {
            ExpectSpansWithin(out, in, y);
        } else if (blank(y - 1) && blank(y) && blank(y + 1)) {
            ASSERT_EQ(out.spans.size(), 1u) << "y " << y;
            EXPECT_EQ(out.spans[0].flags, 0);
            EXPECT_EQ(out.spans[0].x1, kWidth - 1);
        } else {
            ASSERT_EQ(out.spans.size(), in.size()) << "y " << y;
            for (size_t i = 0; i < in.size(); ++i) {
                const ES_Edge& e = out.spans[i];
                uint32_t colour;
                std::memcpy(&colour, e.paint.colour, 4);
                EXPECT_EQ(e.flags, in[i].flags & 3) << "y " << y << " span " << i;
                EXPECT_EQ(e.x0, in[i].x0) << "y " << y << " span " << i;
                EXPECT_EQ(e.x1, in[i].x1) << "y " << y << " span " << i;
                EXPECT_EQ(colour, in[i].colour) << "y " << y << " span " << i;
            }
            ++asTheyCame;
        }
    }
    EXPECT_GT(asTheyCame, kHeight / 3);
    EXPECT_EQ(capture_->tilingErrors, 0);
    ExpectAllLinesBack();
}

// A one-pixel vertical line of 200 on 10 takes the table value with only
// the thin-line test on; an isolated dot keeps its value; with every test
// off nothing changes but the output still lags a line; white lines leave
// as one solid span of colour 0.
TEST_F(SifFilter, EdgeEnhancementCases) {
    EdgeBlock b;
    b.flags = 0x20;
    b.backgroundMax = 20;
    b.contrast = 100;
    b.centreMin = 0;
    b.table = [](int v, int k) { return uint8_t(v == 200 ? 250 - k : v); };
    b.limit = 1020; // no colour limit here
    Blocks()[{105, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3002, 0), nullptr);
    auto g = [](int v) { return uint32_t(v) * 0x01010101u; };
    const Page line = Raster({{g(10), g(200), g(10)}, {g(10), g(200), g(10)},
                              {g(10), g(200), g(10)}, {g(10), g(10), g(10)}});
    const Page dot = Raster({{g(10), g(10), g(10)}, {g(10), g(200), g(10)}, {g(10), g(10), g(10)}});
    ASSERT_EQ(Run(line), 0);
    // Row 1 sees the vertical line; its ends (rows 0 and 2) do not.
    EXPECT_EQ(capture_->lines[1].pixels[1], 0xF7F8F9FAu);
    EXPECT_EQ(capture_->lines[0].pixels[1], g(200));
    capture_->lines.clear();
    ASSERT_EQ(Run(dot), 0);
    EXPECT_EQ(capture_->lines[1].pixels[1], g(200));
    filter_->Destroy(filter_);

    b.flags = 0;
    Blocks()[{105, 1}] = b.Bytes();
    ASSERT_NE(Make(0x3002, 0), nullptr);
    capture_->lines.clear();
    lagAfter_.clear();
    const Page page = Cmyk(50, 5, 3);
    ASSERT_EQ(Run(page), 0);
    EXPECT_EQ(lagAfter_, (std::vector<int>{0, 1, 2, 3, 4}));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 50; ++x) {
            ASSERT_EQ(capture_->lines[size_t(y)].pixels[size_t(x)], page.Value(x, y));
        }
    }
    capture_->lines.clear();
    const Page white = periphery_test::BandPage(30, 3, kCmyk, {{10, 0}, {20, 0}}, 2);
    ASSERT_EQ(Run(white), 0);
    for (const OutLine& out : capture_->lines) {
        ASSERT_EQ(out.spans.size(), 1u);
        EXPECT_EQ(out.spans[0].flags, 0);
        EXPECT_EQ(out.spans[0].x1, 29);
        EXPECT_EQ(out.pixels[5], 0u);
    }
    ExpectAllLinesBack();
}

// --- the window filters' output pieces -------------------------------------------------

// Kept pixels join a solid piece of their colour beside them or make one of
// four or more; fewer between changed pixels stay in the raster.
TEST(SifPieceWriter, KeptPixelsJoinSolidPiecesOrStayInTheRaster) {
    struct Piece {
        int32_t flags, x0, x1;
        uint32_t colour; // solid pieces only
        bool operator==(const Piece&) const = default;
    };
    const uint32_t a = 0x11223344, b = 0x55667788;
    // K kept (colour a or b), R raster, S solid of a, T solid of b; tag 1.
    struct Case {
        const char* calls;
        std::vector<Piece> want;
    } cases[] = {
        {"RaRaR", {{1 | ES_FLAG_RASTER, 0, 4, 0}}},
        {"RaaaaR", {{1 | ES_FLAG_RASTER, 0, 0, 0}, {1, 1, 4, a}, {1 | ES_FLAG_RASTER, 5, 5, 0}}},
        {"SaaR", {{1, 0, 2, a}, {1 | ES_FLAG_RASTER, 3, 3, 0}}},
        {"RaaS", {{1 | ES_FLAG_RASTER, 0, 0, 0}, {1, 1, 3, a}}},
        {"RbbS", {{1 | ES_FLAG_RASTER, 0, 2, 0}, {1, 3, 3, a}}},
        {"RaabbT", {{1 | ES_FLAG_RASTER, 0, 2, 0}, {1, 3, 5, b}}},
        {"aa", {{1 | ES_FLAG_RASTER, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        std::vector<ES_Edge> edges(16);
        std::vector<uint8_t> pixels(64);
        ES_Line line{};
        line.edges = edges.data();
        line.pixels = pixels.data();
        SIF_PieceWriter w{&line, 4};
        int32_t x = 0;
        for (const char* k = c.calls; *k != 0; ++k, ++x) {
            switch (*k) {
            case 'R':
                w.Raster(1, x, x);
                break;
            case 'S':
                w.Solid(1, x, x, a);
                break;
            case 'T':
                w.Solid(1, x, x, b);
                break;
            default:
                w.Kept(1, x, *k == 'a' ? a : b);
            }
        }
        w.Finish();
        std::vector<Piece> got;
        for (int32_t i = 0; i < line.edgeCount; ++i) {
            const ES_Edge& e = line.edges[i];
            uint32_t colour = 0;
            if (e.flags & ES_FLAG_RASTER) {
                EXPECT_EQ(e.paint.pixels, line.pixels + 4 * e.x0);
            } else {
                std::memcpy(&colour, e.paint.colour, 4);
            }
            got.push_back({e.flags, e.x0, e.x1, colour});
        }
        EXPECT_EQ(got, c.want);
    }
}

// Two piece writers over lines of their own sharing one pixel row: one
// given pixels one by one, the other the same pixels in one call.
struct TwinWriters {
    std::vector<ES_Edge> edges[2];
    std::vector<uint8_t> pixels;
    ES_Line lines[2] = {};
    SIF_PieceWriter w[2] = {{&lines[0], 4}, {&lines[1], 4}};

    explicit TwinWriters(size_t width) : pixels(width * 4) {
        for (int i = 0; i < 2; ++i) {
            edges[i].resize(width);
            lines[i].edges = edges[i].data();
            lines[i].pixels = pixels.data();
        }
    }
    // Finishes both lines and compares their pieces: places, kinds and the
    // colours of solid ones.
    ::testing::AssertionResult SamePieces() {
        w[0].Finish();
        w[1].Finish();
        if (lines[0].edgeCount != lines[1].edgeCount) {
            return ::testing::AssertionFailure()
                   << lines[0].edgeCount << " pieces against " << lines[1].edgeCount;
        }
        for (int32_t i = 0; i < lines[0].edgeCount; ++i) {
            const ES_Edge& a = lines[0].edges[i];
            const ES_Edge& b = lines[1].edges[i];
            if (a.flags != b.flags || a.x0 != b.x0 || a.x1 != b.x1 ||
                ((a.flags & ES_FLAG_RASTER) == 0 &&
                 SIF_ColourOf(a.paint.colour, 4) != SIF_ColourOf(b.paint.colour, 4))) {
                return ::testing::AssertionFailure() << "piece " << i << " differs";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// Random calls in both ways: a range of kept pixels in one call leaves the
// same pieces as its pixels one by one, with stretches of unlike pixels
// (a photograph's noise), runs of like ones long and short, and solid and
// raster pieces of two tags between them.
TEST(SifPieceWriter, AKeptRangeLeavesThePiecesOfItsPixels) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide vectors" : "narrow vectors");
        SIF_UseWideVectors(wide);
        std::mt19937 rng(7);
        for (int round = 0; round < 400; ++round) {
            TwinWriters t(1200);
            SIF_PieceWriter* w = t.w;
            const uint32_t palette[3] = {0x01020304, 0x0A0B0C0D, 0xFFFFFFFF};
            for (int x = 0; x < 1000;) {
                const int tag = rng() % 5 == 0 ? 2 : 1;
                const int kind = int(rng() % 4);
                // Kept ranges of up to 40 pixels, some of up to 200.
                const int n = 1 + int(rng() % (kind == 3 ? 200 : kind == 2 ? 40 : 4));
                if (kind == 0) {
                    w[0].Raster(tag, x, x + n - 1);
                    w[1].Raster(tag, x, x + n - 1);
                } else if (kind == 1) {
                    const uint32_t colour = palette[rng() % 3];
                    w[0].Solid(tag, x, x + n - 1, colour);
                    w[1].Solid(tag, x, x + n - 1, colour);
                } else {
                    std::vector<uint32_t> run(static_cast<size_t>(n));
                    const int like = int(rng() % 4); // how often a pixel repeats the one before
                    for (int i = 0; i < n; ++i) {
                        if (i > 0 && int(rng() % 8) < like) {
                            run[size_t(i)] = run[size_t(i - 1)];
                        } else {
                            run[size_t(i)] =
                                rng() % 4 == 0 ? palette[rng() % 3] : 0x100u * uint32_t(rng() % 7);
                        }
                    }
                    for (int i = 0; i < n; ++i) {
                        w[0].Kept(tag, x + i, run[size_t(i)]);
                    }
                    w[1].KeptRange(tag, x, n, reinterpret_cast<const uint8_t*>(run.data()));
                }
                x += n;
            }
            ASSERT_TRUE(t.SamePieces()) << "round " << round;
        }
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
}

// --- the runs of a line ----------------------------------------------------------------

// The runs of one colour of a line by their definition, run by run: a
// raster run longer than shortRun (or of the colour of a one-colour run
// just before it) is a run of its own, shorter ones join mixed runs.
std::vector<SIF_Run> RefRuns(const ES_Line& line, int width, int pad, int shortRun) {
    std::vector<SIF_Run> runs;
    auto add = [&](int x0, int x1, uint32_t colour) {
        if (!runs.empty() && !runs.back().mixed && runs.back().colour == colour) {
            runs.back().x1 = x1;
        } else {
            runs.push_back(SIF_Run{x0, x1, colour});
        }
    };
    if (pad > 0) {
        add(-pad, -1, 0);
    }
    for (int i = 0; i < line.edgeCount; ++i) {
        const ES_Edge& e = line.edges[i];
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            add(e.x0, e.x1, SIF_ColourOf(e.paint.colour, 4));
            continue;
        }
        auto at = [&](int x) { return SIF_ColourOf(e.paint.pixels + 4 * size_t(x - e.x0), 4); };
        for (int x = e.x0; x <= e.x1;) {
            int end = x + 1;
            while (end <= e.x1 && at(end) == at(x)) {
                ++end;
            }
            if (end - x > shortRun ||
                (!runs.empty() && !runs.back().mixed && runs.back().colour == at(x))) {
                add(x, end - 1, at(x));
            } else if (!runs.empty() && runs.back().mixed) {
                runs.back().x1 = end - 1;
            } else {
                runs.push_back(SIF_Run{x, end - 1, 0, true});
            }
            x = end;
        }
    }
    if (pad > 0) {
        add(width, width + pad - 1, 0);
    }
    return runs;
}

// Random lines of solid and raster spans whose pixels repeat the one
// before them more or less often (noise, runs of two, three and more),
// every short-run length the window filters use, with and without blank
// margins, with the wide vectors on and off: SIF_MakeRuns gives the runs of
// the definition.
TEST(SifRuns, MakeRunsMatchesTheDefinition) {
    std::mt19937 rng(23);
    for (bool wide : {true, false}) {
        SIF_UseWideVectors(wide);
        for (int round = 0; round < 600; ++round) {
            const int width = 1 + int(rng() % (round % 3 == 0 ? 300 : 40));
            const int shortRun = 1 + int(rng() % 4);
            const int pad = int(rng() % 3);
            const int repeat = int(rng() % 6); // in eighths
            SCOPED_TRACE(testing::Message() << "wide " << wide << " round " << round << " width "
                                            << width << " shortRun " << shortRun);
            std::vector<ES_Edge> edges(static_cast<size_t>(width));
            std::vector<uint32_t> pixels(static_cast<size_t>(width));
            ES_Line line{};
            line.edges = edges.data();
            line.pixels = reinterpret_cast<uint8_t*>(pixels.data());
            const uint32_t palette[3] = {0, 0x01020304, 0xFFFFFFFF};
            for (int x = 0; x < width;) {
                const int n = std::min(width - x, 1 + int(rng() % (rng() % 4 == 0 ? 5 : 120)));
                ES_Edge& e = edges[size_t(line.edgeCount++)];
                e = ES_Edge{0, int16_t(x), int16_t(x + n - 1), {{0, 0, 0, 0}}};
                if (rng() % 3 == 0) {
                    const uint32_t colour = palette[rng() % 3];
                    std::memcpy(e.paint.colour, &colour, 4);
                } else {
                    e.flags = ES_FLAG_RASTER;
                    for (int i = x; i < x + n; ++i) {
                        pixels[size_t(i)] = i > x && int(rng() % 8) < repeat ? pixels[size_t(i - 1)]
                                            : rng() % 4 == 0                 ? palette[rng() % 3]
                                                                             : uint32_t(rng() % 5);
                    }
                    e.paint.pixels = line.pixels + 4 * size_t(x);
                }
                x += n;
            }
            std::vector<SIF_Run> got(size_t(width + 2 * 2 + 2));
            got.resize(size_t(SIF_MakeRuns(&line, 4, width, pad, shortRun, got.data())));
            const std::vector<SIF_Run> want = RefRuns(line, width, pad, shortRun);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i].x0, want[i].x0) << "run " << i;
                ASSERT_EQ(got[i].x1, want[i].x1) << "run " << i;
                ASSERT_EQ(got[i].mixed, want[i].mixed) << "run " << i;
                if (!want[i].mixed) {
                    ASSERT_EQ(got[i].colour, want[i].colour) << "run " << i;
                }
            }
        }
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
}

// --- digital filter --------------------------------------------------------------------

TEST_F(SifFilter, DigitalFilterMatchesTheReference) {
    // Block A (index 1) sharpens, block B (index -2, the low byte 0xFE)
    // smooths; in the second set no tap reaches beyond distance 1, in the
    // third only the centre has a weight.
    struct Set {
        std::vector<std::array<int16_t, 4>> a, b;
    };
    const Set sets[] = {
        {{{5120, -512, 0, 0}, {4096, 300, -400, 50}, {-100, 0, 0, 3000}, {4096, 0, 0, 0}},
         {{2048, 512, 256, 0}}},
        {{{5120, -512, 0, 0}, {4096, 300, 0, 0}, {-100, 0, 0, 0}, {4096, 0, 0, 0}},
         {{2048, 1024, 0, 0}}},
        {{{5120, 0, 0, 0}, {3000, 0, 0, 0}, {-100, 0, 0, 0}, {4096, 0, 0, 0}}, {{2048, 0, 0, 0}}},
    };
    for (const Set& set : sets) {
        Blocks()[{106, 1}] = DigitalBlock(set.a);
        Blocks()[{106, -2}] = DigitalBlock(set.b);
        int16_t groups[8][4];
        for (int c = 0; c < 4; ++c) {
            std::memcpy(groups[c], set.a[size_t(c)].data(), 8);
            std::memcpy(groups[4 + c], set.b[0].data(), 8);
        }
        ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
        for (int width : {kMaxWidth, 7, 6, 1}) {
            SCOPED_TRACE(width);
            capture_->lines.clear();
            const Page page = Cmyk(width, 5, uint32_t(width));
            ASSERT_EQ(Run(page), 0);
            ASSERT_EQ(capture_->lines.size(), 5u);
            int solid = 0;
            for (int y = 0; y < page.height; ++y) {
                const std::vector<uint32_t> want = RefDigital(page, y, groups, 4);
                ASSERT_EQ(capture_->lines[size_t(y)].pixels, want) << "line " << y;
                solid += ExpectSpansWithin(capture_->lines[size_t(y)], page.lines[size_t(y)], y);
            }
            // Runs of one colour leave as solid spans.
            EXPECT_GT(solid, width >= 20 ? page.height : 0);
            EXPECT_EQ(capture_->tilingErrors, 0);
        }
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    ExpectAllLinesBack();
}

// Long raster lines of noise, one span a line (tag 0 or image), under
// filters that reach one pixel or three: the loops of eight, four and one
// pixel (and the narrower loops alone, with the wider ones off) give every
// pixel of the reference, at widths that leave every remainder.
TEST_F(SifFilter, DigitalFilterOfLongRasterMatchesTheReference) {
    const std::array<int16_t, 4> sets[] = {
        {5120, -512, 0, 0}, {4096, 300, -400, 50}, {3000, 0, 0, 700}};
    for (int form : {512, 256, 128}) {
        const bool wide = form >= 256;
        SIF_UseWidestVectors(form == 512);
        SIF_UseWideVectors(wide);
        for (const auto& taps : sets) {
            for (int tag : {0, SIF_TAG_IMAGE}) {
                SCOPED_TRACE(testing::Message() << "form " << form << " taps " << taps[1] << ","
                                                << taps[2] << " tag " << tag);
                Blocks()[{106, 1}] = DigitalBlock({taps});
                Blocks()[{106, -2}] = DigitalBlock({{2048, 1024, 0, 0}});
                int16_t groups[8][4];
                for (int c = 0; c < 4; ++c) {
                    std::memcpy(groups[c], taps.data(), 8);
                    const int16_t b[4] = {2048, 1024, 0, 0};
                    std::memcpy(groups[4 + c], b, 8);
                }
                ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
                for (int width : {kMaxWidth, 45, 44, 19, 15, 14, 13, 12, 11, 10, 7}) {
                    SCOPED_TRACE(width);
                    capture_->lines.clear();
                    std::mt19937 rng{uint32_t(width)};
                    std::vector<std::vector<uint32_t>> rows(3);
                    for (auto& row : rows) {
                        for (int x = 0; x < width; ++x) {
                            // Saturated samples too: sums below 0 and above 255.
                            const uint32_t v = uint32_t(rng());
                            row.push_back(x % 5 == 0 ? v | 0xFF00FF00u : v);
                        }
                    }
                    Page page = Raster(rows);
                    for (auto& line : page.lines) {
                        line[0].flags |= tag;
                    }
                    ASSERT_EQ(Run(page), 0);
                    ASSERT_EQ(capture_->lines.size(), rows.size());
                    for (int y = 0; y < page.height; ++y) {
                        ASSERT_EQ(capture_->lines[size_t(y)].pixels, RefDigital(page, y, groups, 4))
                            << "line " << y;
                    }
                }
                filter_->Destroy(filter_);
                filter_ = nullptr;
            }
        }
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
    ExpectAllLinesBack();
}

// Lines that are one raster span (read where they lie) among lines of a
// raster span between solid ones (gathered into the work row), in four-byte
// and one-byte pixels, image tag or not, with each width of loop:
// every pixel equals the reference, whichever way its line was read, and
// a line read in place after a gathered one sees none of the latter's
// pixels.
TEST_F(SifFilter, DigitalFilterReadsOneSpanLinesWhereTheyLie) {
    const std::array<int16_t, 4> taps = {4096, 300, -400, 50};
    Blocks()[{106, 1}] = DigitalBlock({taps});
    Blocks()[{106, -2}] = DigitalBlock({{2048, 1024, 0, 0}});
    int16_t groups[8][4];
    for (int c = 0; c < 4; ++c) {
        std::memcpy(groups[c], taps.data(), 8);
        const int16_t b[4] = {2048, 1024, 0, 0};
        std::memcpy(groups[4 + c], b, 8);
    }
    for (int form : {512, 256, 128}) {
        const bool wide = form >= 256;
        SIF_UseWidestVectors(form == 512);
        SIF_UseWideVectors(wide);
        for (int flag : {0, 1}) {
            const int bpp = flag ? 1 : 4;
            ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
            for (int width : {kMaxWidth, 23, 8, 7, 1}) {
                SCOPED_TRACE(testing::Message() << "form " << form << " bpp " << bpp << " width "
                                                << width);
                capture_->lines.clear();
                std::mt19937 rng{uint32_t(width * 2 + flag)};
                auto value = [&] { return bpp == 4 ? uint32_t(rng()) : uint32_t(rng() & 0xFF); };
                Page page;
                page.format = flag ? kMono : kCmyk;
                page.width = width;
                page.height = 6;
                for (int y = 0; y < page.height; ++y) {
                    const int tag = y % 3 == 2 ? SIF_TAG_IMAGE : 0;
                    std::vector<uint32_t> row;
                    if (y % 2 == 0 || width < 5) {
                        for (int x = 0; x < width; ++x) {
                            row.push_back(value());
                        }
                        page.lines.push_back({Span{0, width - 1, ES_FLAG_RASTER | tag, 0, row}});
                        continue;
                    }
                    for (int x = 2; x < width - 2; ++x) {
                        row.push_back(value());
                    }
                    page.lines.push_back({Span{0, 1, 0, value(), {}},
                                          Span{2, width - 3, ES_FLAG_RASTER | tag, 0, row},
                                          Span{width - 2, width - 1, 1, value(), {}}});
                }
                ASSERT_EQ(Run(page, flag), 0);
                ASSERT_EQ(capture_->lines.size(), size_t(page.height));
                for (int y = 0; y < page.height; ++y) {
                    ASSERT_EQ(capture_->lines[size_t(y)].pixels, RefDigital(page, y, groups, bpp))
                        << "line " << y;
                }
                EXPECT_EQ(capture_->tilingErrors, 0);
            }
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
    ExpectAllLinesBack();
}

// Raster of three levels (two close, one far) in runs of one to six pixels
// under filters whose only neighbour taps lie three pixels or one pixel
// away: pixels move where the far level lies at a tap and keep their value
// elsewhere, so runs of four and more kept pixels of one colour lie among
// changed ones. Every pixel equals the reference, and such runs leave as
// solid spans, never inside a raster span.
TEST_F(SifFilter, DigitalFilterKeptRunsAmongChangedPixelsLeaveSolid) {
    // Taps at distance 3 (runs of up to six go through the window), and at
    // distance 1 (runs of three and more are one-colour runs).
    const std::array<int16_t, 4> filters[] = {{3968, 0, 0, 64}, {3968, 64, 0, 0}};
    for (const auto& taps : filters) {
        SCOPED_TRACE(taps[1]);
        Blocks()[{106, 1}] = DigitalBlock({taps});
        Blocks()[{106, -2}] = DigitalBlock({taps});
        int16_t groups[8][4];
        for (auto& g : groups) {
            std::memcpy(g, taps.data(), 8);
        }
        ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
        capture_->lines.clear();
        std::mt19937 rng(11);
        std::vector<std::vector<uint32_t>> rows(4);
        for (auto& row : rows) {
            while (row.size() < size_t(kMaxWidth)) {
                const uint32_t levels[4] = {0x64646464u, 0x64646464u, 0x6E6E6E6Eu, 0xC8C8C8C8u};
                const uint32_t level = levels[rng() % 4];
                const size_t n = 1 + rng() % 6;
                for (size_t i = 0; i < n && row.size() < size_t(kMaxWidth); ++i) {
                    row.push_back(level);
                }
            }
        }
        const Page page = Raster(rows);
        ASSERT_EQ(Run(page), 0);
        int keptRuns = 0;
        for (int y = 0; y < page.height; ++y) {
            const OutLine& out = capture_->lines[size_t(y)];
            ASSERT_EQ(out.pixels, RefDigital(page, y, groups, 4)) << "line " << y;
            for (const ES_Edge& e : out.spans) {
                if ((e.flags & ES_FLAG_RASTER) == 0) {
                    continue;
                }
                for (int x = e.x0; x + 3 <= e.x1; ++x) {
                    bool run = true;
                    for (int i = 0; i < 4 && run; ++i) {
                        run = out.pixels[size_t(x + i)] == page.Value(x + i, y) &&
                              out.pixels[size_t(x + i)] == out.pixels[size_t(x)];
                    }
                    ASSERT_FALSE(run) << "line " << y << " x " << x;
                }
            }
            for (int x = 3; x + 3 < page.width - 3; ++x) {
                bool run = true;
                for (int i = 0; i < 4 && run; ++i) {
                    run = out.pixels[size_t(x + i)] == page.Value(x + i, y) &&
                          page.Value(x + i, y) == page.Value(x, y);
                }
                keptRuns += run && page.Value(x - 1, y) != page.Value(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(keptRuns, 20);
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    ExpectAllLinesBack();
}

// Text and line art in saturated colours: a sample of 0 or 255 that every
// neighbourhood leaves as it is keeps its value without the filter's work,
// and a line of such pixels goes on with its spans as they came (tag and
// raster bits). One middle-grey pixel in a raster span, or an image span
// whose smoothing moves 255, sends its line through the filter: every pixel
// still equals the reference.
TEST_F(SifFilter, DigitalFilterPassesSaturatedLinesAsTheyCame) {
    const std::vector<std::array<int16_t, 4>> a = {{5120, -512, 0, 0}, {4096, 0, 0, 0},
                                                   {5000, -300, -100, -50}, {6144, -512, -512, 0}};
    const std::vector<std::array<int16_t, 4>> b = {{2048, 1024, 0, 0}};
    Blocks()[{106, 1}] = DigitalBlock(a);
    Blocks()[{106, -2}] = DigitalBlock(b);
    int16_t groups[8][4];
    for (int c = 0; c < 4; ++c) {
        std::memcpy(groups[c], a[size_t(c)].data(), 8);
        std::memcpy(groups[4 + c], b[0].data(), 8);
    }
    ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
    Page page = BlockPage(150, 16, 7, {0xFFFFFFFF, 0, 0xFF000000, 0x00FF00FF, 0xFFFF0000});
    int grey = 0;
    for (int y = 0; y < page.height; ++y) {
        for (Span& s : page.lines[size_t(y)]) {
            // Image spans only on some lines; a grey pixel in some raster spans.
            if ((s.flags & 3) == SIF_TAG_IMAGE && y % 3 != 0) {
                s.flags &= ~3;
            }
            if ((s.flags & ES_FLAG_RASTER) && y % 4 == 1 && s.pixels.size() > 2) {
                s.pixels[1] = 0x80808080;
                ++grey;
            }
            s.flags |= y % 2 == 0 ? ES_FLAG_SAME_ABOVE : 0;
        }
    }
    ASSERT_GT(grey, 0);
    ASSERT_EQ(Run(page), 0);
    ASSERT_EQ(capture_->lines.size(), size_t(page.height));
    int asTheyCame = 0;
    for (int y = 0; y < page.height; ++y) {
        const OutLine& out = capture_->lines[size_t(y)];
        ASSERT_EQ(out.pixels, RefDigital(page, y, groups, 4)) << "line " << y;
        ExpectSpansWithin(out, page.lines[size_t(y)], y);
        const std::vector<Span>& in = page.lines[size_t(y)];
        bool same = out.spans.size() == in.size();
        for (size_t i = 0; same && i < in.size(); ++i) {
            same = out.spans[i].x0 == in[i].x0 && out.spans[i].x1 == in[i].x1 &&
                   out.spans[i].flags == (in[i].flags & (ES_FLAG_RASTER | 3));
        }
        asTheyCame += same ? 1 : 0;
    }
    EXPECT_GT(asTheyCame, page.height / 3);
    EXPECT_EQ(capture_->tilingErrors, 0);
    filter_->Destroy(filter_);
    filter_ = nullptr;
    ExpectAllLinesBack();
}

// Text: many short spans of paper and ink (tags none and text), which a
// sharpening block A keeps, so the lines go on as they came (flags cut to
// tag and raster bits). A paper span of the image tag, which the smoothing
// block B moves, sends its line through the filter even among spans of the
// colours already met (as does an ink span of the image tag); a saturated
// raster span does not. A line with an
// empty span among the others is refused. Wide loops on and off.
TEST_F(SifFilter, DigitalFilterPassesTextAsItCame) {
    const std::array<int16_t, 4> a = {5120, -512, 0, 0}, b = {2048, 1024, 0, 0};
    Blocks()[{106, 1}] = DigitalBlock({a});
    Blocks()[{106, -2}] = DigitalBlock({b});
    int16_t groups[8][4];
    for (int c = 0; c < 4; ++c) {
        std::memcpy(groups[c], a.data(), 8);
        std::memcpy(groups[4 + c], b.data(), 8);
    }
    const uint32_t paper = 0xFFFFFFFFu, ink = 0xFF000000u;
    for (bool wide : {true, false}) {
        SIF_UseWideVectors(wide);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " round " << round);
            ASSERT_NE(Make(0x3004, 0x1FE), nullptr);
            capture_->lines.clear();
            std::mt19937 rng{uint32_t(round)};
            Page page;
            page.format = kCmyk;
            page.width = kMaxWidth;
            page.height = 4;
            std::vector<bool> asItCame;
            for (int y = 0; y < page.height; ++y) {
                std::vector<Span> line;
                for (int x = 0; x < page.width;) {
                    const int n = std::min(page.width - x, 1 + int(rng() % 4));
                    const bool isInk = line.size() % 2 == 1;
                    line.push_back(Span{x, x + n - 1, (isInk ? 1 : 0) | ES_FLAG_SAME_ABOVE,
                                        isInk ? ink : paper, {}});
                    x += n;
                }
                const size_t at = 10 + rng() % (line.size() - 20);
                if (y == 1) {
                    // Paper of the image tag between ink spans.
                    line[at & ~size_t(1)].flags = SIF_TAG_IMAGE;
                } else if (y == 3) {
                    // Ink of the image tag between paper spans.
                    line[at | 1].flags = SIF_TAG_IMAGE;
                } else if (y == 2) {
                    Span& s = line[at];
                    s.flags |= ES_FLAG_RASTER;
                    for (int x = s.x0; x <= s.x1; ++x) {
                        s.pixels.push_back(x % 2 ? paper : 0xFF00FF00u);
                    }
                }
                asItCame.push_back(y == 0 || y == 2);
                page.lines.push_back(line);
            }
            ASSERT_EQ(Run(page), 0);
            ASSERT_EQ(capture_->lines.size(), size_t(page.height));
            for (int y = 0; y < page.height; ++y) {
                const OutLine& out = capture_->lines[size_t(y)];
                ASSERT_EQ(out.pixels, RefDigital(page, y, groups, 4)) << "line " << y;
                const std::vector<Span>& in = page.lines[size_t(y)];
                bool same = out.spans.size() == in.size();
                for (size_t i = 0; same && i < in.size(); ++i) {
                    same = out.spans[i].x0 == in[i].x0 && out.spans[i].x1 == in[i].x1 &&
                           out.spans[i].flags == (in[i].flags & (ES_FLAG_RASTER | 3));
                }
                EXPECT_EQ(same, asItCame[size_t(y)]) << "line " << y;
            }
            // An empty span (ending before it starts) where its neighbours meet.
            capture_->lines.clear();
            std::vector<Span>& line = page.lines[0];
            const size_t at = 10 + rng() % (line.size() - 20);
            line.insert(line.begin() + ptrdiff_t(at),
                        Span{line[at].x0, line[at].x0 - 1, int(at % 2), at % 2 ? ink : paper, {}});
            EXPECT_EQ(Run(page), -1);
            EXPECT_EQ(capture_->lines.size(), 0u);
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    }
    SIF_UseWideVectors(true);
    ExpectAllLinesBack();
}

// Centre 4,096 keeps every pixel; centre 2,048 halves 255 into 128; a mono
// page filters its one component.
TEST_F(SifFilter, DigitalFilterCases) {
    struct Case {
        int16_t centre;
        uint32_t in, out;
    } cases[] = {{4096, 0x12345678, 0x12345678}, {2048, 0xFFFFFFFF, 0x80808080}};
    for (const Case& c : cases) {
        Blocks()[{106, 0}] = DigitalBlock({{c.centre, 0, 0, 0}});
        ASSERT_NE(Make(0x3004, 0), nullptr);
        capture_->lines.clear();
        const Page page = periphery_test::BandPage(12, 2, kCmyk, {{12, c.in}}, 2);
        ASSERT_EQ(Run(page), 0);
        EXPECT_EQ(capture_->lines[0].pixels[5], c.out);
        EXPECT_EQ(capture_->lines[1].pixels[0], c.in) << "the ends keep their values";
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
}

// --- tone gain -------------------------------------------------------------------------

TEST_F(SifFilter, ToneGainScalesEverySample) {
    struct Case {
        int32_t parameter;
        uint8_t in, out;
    } cases[] = {{70, 255, 178}, {70, 100, 70}, {70, 0, 0}, {100, 255, 255}, {100, 1, 1},
                 {150, 255, 255}, {150, 100, 150}, {0, 255, 0}};
    for (const Case& c : cases) {
        ASSERT_NE(Make(0x3003, c.parameter), nullptr);
        capture_->lines.clear();
        const Page page = Raster({{uint32_t(c.in) * 0x01010101u}});
        ASSERT_EQ(Run(page), 0);
        EXPECT_EQ(capture_->lines[0].pixels[0], uint32_t(c.out) * 0x01010101u)
            << c.parameter << " " << int(c.in);
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    // Random pages in both sets: every sample scaled, spans as they came.
    for (int32_t parameter : {35, 100, 130}) {
        ASSERT_NE(Make(0x3003, parameter), nullptr);
        for (int flag = 0; flag < 2; ++flag) {
            capture_->lines.clear();
            const Page page =
                periphery_test::RandomPage(90, 4, flag ? kMono : kCmyk, uint32_t(parameter), true);
            ASSERT_EQ(Run(page, flag), 0);
            for (int y = 0; y < page.height; ++y) {
                for (int x = 0; x < page.width; ++x) {
                    ASSERT_EQ(capture_->lines[size_t(y)].pixels[size_t(x)],
                              RefGain(page.Value(x, y), parameter, flag ? 1 : 4));
                }
                ASSERT_EQ(capture_->lines[size_t(y)].spans.size(), page.lines[size_t(y)].size());
                for (size_t i = 0; i < page.lines[size_t(y)].size(); ++i) {
                    EXPECT_EQ(capture_->lines[size_t(y)].spans[i].flags,
                              page.lines[size_t(y)][i].flags);
                }
            }
        }
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    ExpectAllLinesBack();
}

// Lines of many short solid spans (text), now and then a raster span among
// them, at gains worked out as arithmetic or as a table, with the wide and
// narrow loops: every sample follows the rule and the spans stay as they
// came. A line broken at any place among them (a gap, or a span past the
// width) is refused whole.
TEST_F(SifFilter, ToneGainOfManySolidSpansFollowsTheRule) {
    for (bool wide : {true, false}) {
        SIF_UseWideVectors(wide);
        for (int32_t parameter : {35, 70, 130, 250}) {
            ASSERT_NE(Make(0x3003, parameter), nullptr);
            for (int round = 0; round < 40; ++round) {
                SCOPED_TRACE(testing::Message() << "wide " << wide << " gain " << parameter
                                                << " round " << round);
                capture_->lines.clear();
                std::mt19937 rng(uint32_t(round * 7 + parameter));
                const uint32_t palette[3] = {0xFFFFFFFFu, 0xFF000000u, uint32_t(rng())};
                Page page;
                page.format = kCmyk;
                page.width = kMaxWidth - 4 - int(rng() % 40);
                page.height = 2;
                for (int y = 0; y < page.height; ++y) {
                    std::vector<Span> line;
                    for (int x = 0; x < page.width;) {
                        const int n = std::min(page.width - x, 1 + int(rng() % 5));
                        if (rng() % 29 == 0) {
                            std::vector<uint32_t> px;
                            for (int i = 0; i < n; ++i) {
                                px.push_back(uint32_t(rng()));
                            }
                            line.push_back(Span{x, x + n - 1, ES_FLAG_RASTER | int(rng() % 4), 0, px});
                        } else {
                            const uint32_t colour =
                                rng() % 4 == 0 ? uint32_t(rng()) : palette[rng() % 3];
                            line.push_back(Span{x, x + n - 1, int(rng() % 4), colour, {}});
                        }
                        x += n;
                    }
                    page.lines.push_back(line);
                }
                const int broken = round % 4 == 3 ? int(rng() % page.lines[1].size()) : -1;
                if (broken >= 0) {
                    Span& s = page.lines[1][size_t(broken)];
                    if (round % 8 == 3) {
                        s.x0 += 1; // a gap before it (or a line not starting at 0)
                    } else {
                        s.x1 = int(page.width) + 2; // past the width
                        s.pixels.resize(size_t(s.x1 - s.x0 + 1), 0);
                    }
                }
                const int r = Run(page);
                if (broken >= 0) {
                    EXPECT_EQ(r, -1);
                    ASSERT_EQ(capture_->lines.size(), 1u);
                } else {
                    ASSERT_EQ(r, 0);
                    ASSERT_EQ(capture_->lines.size(), 2u);
                }
                for (size_t y = 0; y < capture_->lines.size(); ++y) {
                    const OutLine& out = capture_->lines[y];
                    for (int x = 0; x < page.width; ++x) {
                        ASSERT_EQ(out.pixels[size_t(x)], RefGain(page.Value(x, int(y)), parameter, 4))
                            << "line " << y << " x " << x;
                    }
                    ASSERT_EQ(out.spans.size(), page.lines[y].size());
                    for (size_t i = 0; i < out.spans.size(); ++i) {
                        EXPECT_EQ(out.spans[i].flags, page.lines[y][i].flags);
                        EXPECT_EQ(out.spans[i].x0, page.lines[y][i].x0);
                        EXPECT_EQ(out.spans[i].x1, page.lines[y][i].x1);
                    }
                }
            }
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    }
    SIF_UseWideVectors(true);
    ExpectAllLinesBack();
}

// Every gain from 0 to 3.2 on a raster line holding each sample value once
// (and tails shorter than the vector steps: 268 and 284 bytes leave 12
// bytes after 32-byte steps, and 16 more; 12 and 28 after 64-byte steps),
// with the 512-, 256- and 128-bit loops: every sample equals the rule's,
// whether the gain is worked out as a table or as arithmetic.
TEST_F(SifFilter, ToneGainOfEverySampleValueFollowsTheRule) {
    for (int form : {512, 256, 128}) {
        const bool wide = form >= 256;
        SIF_UseWidestVectors(form == 512);
        SIF_UseWideVectors(wide);
        for (uint32_t width : {67u, 71u}) {
            std::vector<uint32_t> row;
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t word = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    word |= ((4 * x + k) & 0xFF) << (8 * k);
                }
                row.push_back(word);
            }
            for (int32_t parameter = 0; parameter <= 320; ++parameter) {
                ASSERT_NE(Make(0x3003, parameter), nullptr);
                capture_->lines.clear();
                const Page page = Raster({row});
                ASSERT_EQ(Run(page), 0);
                for (size_t x = 0; x < row.size(); ++x) {
                    ASSERT_EQ(capture_->lines[0].pixels[x], RefGain(row[x], parameter, 4))
                        << "form " << form << " width " << width << " gain " << parameter << " x "
                        << x;
                }
                filter_->Destroy(filter_);
                filter_ = nullptr;
            }
        }
    }
    SIF_UseWideVectors(true);
    SIF_UseWidestVectors(true);
    ExpectAllLinesBack();
}

// Lines whose spans do not tile the line (a gap, an overlap, an empty span
// between two that meet, a line short of the width or past it) are refused
// by tone gain (scaling or keeping every value) and the digital filter
// (whether the line would pass as it came or be filtered): PutLine fails,
// nothing goes on for that line, and every line goes back to the store.
TEST_F(SifFilter, ToneGainAndDigitalFilterRefuseLinesThatDoNotTile) {
    Blocks()[{106, 1}] = DigitalBlock({{5120, -512, 0, 0}});
    Blocks()[{106, 0}] = DigitalBlock({{2048, 1024, 0, 0}});
    struct Filter {
        uint32_t type;
        int32_t parameter;
    } filters[] = {{0x3003, 70}, {0x3003, 100}, {0x3004, 0x100}, {0x3004, 0x000}};
    const uint32_t ink = 0xFF000000u, paper = 0xFFFFFFFFu;
    const std::vector<uint32_t> grey(6, 0x80808080u);
    struct Broken {
        const char* what;
        std::vector<Span> spans;
    } broken[] = {
        {"gap", {Span{0, 8, 0, paper, {}}, Span{10, 19, 1, ink, {}}}},
        {"overlap", {Span{0, 10, 0, paper, {}}, Span{10, 19, 1, ink, {}}}},
        {"empty span", {Span{0, 9, 0, paper, {}}, Span{10, 9, 1, ink, {}}, Span{10, 19, 0, paper, {}}}},
        {"short", {Span{0, 9, 0, paper, {}}, Span{10, 18, 1, ink, {}}}},
        {"past the width", {Span{0, 15, 0, paper, {}}, Span{16, 21, ES_FLAG_RASTER, 0, grey}}},
    };
    for (const Filter& filter : filters) {
        for (const Broken& b : broken) {
            SCOPED_TRACE(testing::Message() << std::hex << filter.type << " " << filter.parameter
                                            << " " << b.what);
            ASSERT_NE(Make(filter.type, filter.parameter), nullptr);
            capture_->lines.clear();
            Page page;
            page.format = kCmyk;
            page.width = 20;
            page.height = 3;
            page.lines = {{Span{0, 9, 0, paper, {}}, Span{10, 19, 1, ink, {}}}, b.spans,
                          {Span{0, 19, 0, paper, {}}}};
            EXPECT_EQ(Run(page), -1);
            EXPECT_EQ(capture_->lines.size(), 1u);
            filter_->Destroy(filter_);
            filter_ = nullptr;
        }
    }
    ExpectAllLinesBack();
}

// --- shared refusals -------------------------------------------------------------------

// An input format outside the accepted mask fails creation with its line;
// a format of more than four bytes a pixel, a missing parameter block and
// a page that is not started fail StartRaster; lines in plane form are
// refused; a short page fails FinishRaster.
TEST_F(SifFilter, RefusalsAreReported) {
    LogCapture log;
    struct Create {
        uint32_t type;
        const char* module;
        int line;
    } creates[] = {{0x3001, ".\\src\\SIF_ES_FilterTrapping", 131},
                   {0x3002, ".\\src\\SIF_ES_FilterEdgeEnhance", 118},
                   {0x3003, ".\\src\\SIF_ES_FilterTRC", 91},
                   {0x3004, ".\\src\\SIF_ES_FilterDigitalFilter", 110}};
    for (const Create& c : creates) {
        log.Clear();
        EXPECT_EQ(Make(c.type, 0, 8), nullptr);
        EXPECT_TRUE(log.HasFatal(c.module, c.line)) << c.module;
        EXPECT_EQ(SIF_CreateFilter(0x3005, 0, reinterpret_cast<void*>(1), 8, &kMono, 8, &kCmyk,
                                   &capture_->ops, store_, pool_),
                  nullptr);
    }
    const ES_PageRecord* host = reinterpret_cast<const ES_PageRecord*>(&host_);
    for (uint32_t type : {0x3001u, 0x3002u, 0x3003u, 0x3004u}) {
        SCOPED_TRACE(type);
        ASSERT_NE(Make(type, 0), nullptr);
        // No page started.
        EXPECT_EQ(filter_->StartRaster(filter_, 10, 2, &kCmyk), -1);
        // No parameter block (tone gain reads none).
        Blocks().clear();
        ASSERT_EQ(filter_->StartPage(filter_, 0, host), 0);
        EXPECT_EQ(filter_->StartRaster(filter_, 10, 2, &kCmyk), type == 0x3003 ? 0 : -1);
        filter_->EndPage(filter_, 0);
        Blocks()[{104, 1}] = TrapBlock().Bytes();
        Blocks()[{105, 1}] = EdgeBlock().Bytes();
        Blocks()[{106, 0}] = DigitalBlock({{4096, 0, 0, 0}});
        // A short page, and plane rows.
        ASSERT_EQ(filter_->StartPage(filter_, 0, host), 0);
        ASSERT_EQ(filter_->StartRaster(filter_, 10, 2, &kCmyk), 0);
        EXPECT_EQ(filter_->PutPlanes(filter_, nullptr), -1);
        EXPECT_EQ(filter_->FinishRaster(filter_), -1);
        filter_->EndPage(filter_, 0);
        filter_->Destroy(filter_);
        filter_ = nullptr;
    }
    // Pixels of five bytes.
    const ES_PixelFormat wide = {4, 5, 1, 3};
    filter_ = SIF_CreateFilter(0x3003, 100, reinterpret_cast<void*>(1), 8, &wide, 8, &wide,
                               &capture_->ops, store_, pool_);
    ASSERT_NE(filter_, nullptr);
    SIF_SetFilterSlots(filter_, nullptr, 0x3003);
    ASSERT_EQ(filter_->StartPage(filter_, 0, host), 0);
    EXPECT_EQ(filter_->StartRaster(filter_, 10, 2, &wide), -1);
    filter_->EndPage(filter_, 0);
    ExpectAllLinesBack();
}

// --- in the printer sink ---------------------------------------------------------------

// The sink runs the four in its fixed order whatever the settings' order:
// a job through the sink with the test's blocks decodes to the references
// composed trapping, edge enhancement, digital filter, tone gain.
TEST_F(SifFilter, PrinterSinkRunsTheFourInItsOrder) {
    ES_EdgeSinkSettings s = enginetest::PrinterSinkSettings();
    const uint32_t types[] = {0x3003, 0x3001, 0x3004, 0x3002};
    const int32_t params[] = {70, 0, 0x104, 2};
    for (int i = 0; i < 4; ++i) {
        s.filterTypes[i] = types[i];
        s.filterParams[i] = params[i];
    }
    ES_EdgeSinkSettings ordered = s;
    int32_t formats[ES_MAX_FILTERS + 1] = {};
    ASSERT_EQ(SIF_ES_EdgeSink2Cantor_OrderFilters(&ordered, formats), 0);
    EXPECT_EQ(std::vector<uint32_t>(ordered.filterTypes, ordered.filterTypes + 5),
              (std::vector<uint32_t>{0x3001, 0x3002, 0x3004, 0x3003, 0}));
    EXPECT_EQ(std::vector<int32_t>(ordered.filterParams, ordered.filterParams + 4),
              (std::vector<int32_t>{0, 2, 0x104, 70}));

    TrapBlock trap;
    EdgeBlock edge;
    edge.flags = 0xA0;
    Blocks()[{104, 1}] = trap.Bytes();
    Blocks()[{105, 2}] = edge.Bytes();
    const std::vector<std::array<int16_t, 4>> a = {{5120, -512, 0, 0}};
    const std::vector<std::array<int16_t, 4>> b = {{3072, 512, 0, 0}};
    Blocks()[{106, 1}] = DigitalBlock(a);
    Blocks()[{106, 4}] = DigitalBlock(b);
    int16_t groups[8][4];
    for (int c = 0; c < 4; ++c) {
        std::memcpy(groups[c], a[0].data(), 8);
        std::memcpy(groups[4 + c], b[0].data(), 8);
    }

    // A random page, and a page of blocks of one colour whose runs the
    // filters hand on as solid spans: the job decodes to the references.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "random page" : "block page");
        enginetest::StreamSets sets;
        ASSERT_TRUE(sets.Create(pool_, Root() + "/streams" + std::to_string(kind)));
        enginetest::RecordingOutput output;
        output.ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return nullptr; };
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        s.host = &host_;
        ES_EdgeSink2Mgr* m = ES_EdgeSink2Mgr_Create(
            kMaxWidth, 64, 4, 600, 600, &s, &fmt, ENG_EncoderParameters(0x2001), sets.WriterA(),
            sets.ReaderA(), sets.WriterB(), sets.ReaderB(), 0, &output.ops, pool_, &host_);
        ASSERT_NE(m, nullptr);
        int32_t job = 0;
        ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(m, &job, 0), 0);
        const Page page = kind == 0 ? Cmyk(120, 12, 77) : BlockPage(160, 20, 78);
        const ES_PageRecord record = enginetest::A4PageRecord();
        ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(m, 0, &record), 0);
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(m);
        const int32_t none = -1;
        int32_t out[2] = {7, 0};
        ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, page.width, page.height, &kCmyk,
                                             &none, out, nullptr),
                  0);
        for (int y = 0; y < page.height; ++y) {
            ES_Line* line = ES_Distributor_GetLine(d);
            ASSERT_NE(line, nullptr);
            page.Fill(y, line);
            ASSERT_EQ(ES_Distributor_PutLine(d), 0);
        }
        ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
        ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(m, 0), 0);
        ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(m, 0), 0);
        ES_EdgeSink2Mgr_Destroy(m);
        sets.Destroy();

        // The references, stage by stage, on whole pages.
        auto image = [&](const std::function<uint32_t(int, int)>& f, const Page& shape) {
            Page p = shape;
            for (int y = 0; y < p.height; ++y) {
                p.lines[size_t(y)].clear();
                for (const Span& sp : shape.lines[size_t(y)]) {
                    Span r{sp.x0, sp.x1, (sp.flags & 3) | ES_FLAG_RASTER, 0, {}};
                    for (int x = sp.x0; x <= sp.x1; ++x) {
                        r.pixels.push_back(f(x, y));
                    }
                    p.lines[size_t(y)].push_back(r);
                }
            }
            return p;
        };
        auto dense = [&](int y) {
            for (int x = 0; x < page.width; ++x) {
                if (Comp(page.Value(x, y), 0) >= trap.dense) {
                    return true;
                }
            }
            return false;
        };
        const Page trapped = image(
            [&](int x, int y) { return dense(y) ? RefTrap(page, trap, x, y) : page.Value(x, y); },
            page);
        const Page enhanced = image(
            [&](int x, int y) {
                bool changed;
                return RefEnhance(trapped, edge, x, y, 4, false, &changed);
            },
            page);
        std::vector<std::vector<uint32_t>> filtered;
        for (int y = 0; y < page.height; ++y) {
            filtered.push_back(RefDigital(enhanced, y, groups, 4));
        }

        const krnv::Job parsed = krnv::Parse(output.bytes);
        ASSERT_TRUE(parsed.errors.empty()) << krnv::Describe(parsed);
        ASSERT_EQ(parsed.pages.size(), 1u);
        krnv::Image decoded;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(parsed.pages[0], &decoded, &error)) << error;
        for (int y = 0; y < page.height; ++y) {
            for (int x = 1; x < page.width; ++x) {
                ASSERT_EQ(decoded.At(x, y), RefGain(filtered[size_t(y)][size_t(x)], 70, 4))
                    << "x " << x << " y " << y;
            }
        }
    }
}

// --- halftone filter and Wendle encoder ------------------------------------------------

namespace {

std::vector<uint8_t> ScreenBlock(int w, int r, int shift, const std::vector<uint8_t>& t) {
    std::vector<uint8_t> b(12 + t.size(), 0);
    vast::store_le16(&b[0], uint16_t(w));
    vast::store_le16(&b[2], uint16_t(r));
    vast::store_le16(&b[4], uint16_t(shift));
    std::copy(t.begin(), t.end(), b.begin() + 12);
    return b;
}

// Screening by the rules, pixel by pixel: bit 1 where the value reaches the
// threshold of row y mod R, column (x + r * S) mod W.
std::string RefScreen(const std::vector<uint8_t>& values, int w, int rows, int shift,
                      const std::vector<uint8_t>& t, int y) {
    std::string out((values.size() + 7) / 8, '\0');
    const int r = y % rows;
    for (size_t x = 0; x < values.size(); ++x) {
        if (values[x] >= t[size_t(r * w) + (size_t(r * shift) + x) % size_t(w)]) {
            out[x / 8] = char(uint8_t(out[x / 8]) | (0x80 >> (x % 8)));
        }
    }
    return out;
}

} // namespace

// W 4, R 1, S 0 with 64, 128, 192, 255 turns 128s into 1100 repeated; a row
// shift moves the pattern a column a line; 9 pixels give 2 bytes ending in
// seven 0 bits; solid spans (repeated cell pattern) equal pixel-by-pixel
// screening on random four-plane pages.
TEST_F(SifFilter, HalftoneScreensByTheMatrix) {
    Blocks()[{102, 3007}] = ScreenBlock(4, 1, 0, {64, 128, 192, 255});
    Blocks()[{102, 3001}] = ScreenBlock(4, 2, 1, {64, 128, 192, 255, 10, 20, 30, 40});
    ASSERT_NE(MakeHalftone(7), nullptr);
    ASSERT_EQ(Run(periphery_test::BandPage(16, 1, kMono, {{16, 128}}), 1), 0);
    ASSERT_EQ(capture_->sets.size(), 1u);
    EXPECT_EQ(capture_->sets[0][0], std::string("\xCC\xCC"));
    capture_->sets.clear();
    ASSERT_EQ(Run(periphery_test::BandPage(9, 1, kMono, {{9, 255}}), 1), 0);
    EXPECT_EQ(capture_->sets[0][0], std::string("\xFF\x80"));
    filter_->Destroy(filter_);

    ASSERT_NE(MakeHalftone(1), nullptr);
    capture_->sets.clear();
    ASSERT_EQ(Run(periphery_test::BandPage(8, 2, kMono, {{8, 128}}), 1), 0);
    // Line 1 uses row 1 from column 1: 20, 30, 40, 10: all reached.
    EXPECT_EQ(capture_->sets[0][0], std::string("\xCC"));
    EXPECT_EQ(capture_->sets[1][0], std::string("\xFF"));
    filter_->Destroy(filter_);

    const std::vector<uint8_t> t = {3, 200, 90, 17, 128, 64, 250, 1, 77, 160, 33, 99};
    Blocks()[{102, 3002}] = ScreenBlock(3, 4, 2, t);
    ASSERT_NE(MakeHalftone(2), nullptr);
    capture_->sets.clear();
    Page page = Cmyk(61, 6, 8);
    // Long solid spans too.
    page.lines[2] = {Span{0, 40, 2, 0x80402010, {}}, Span{41, 60, 1, 0xFF00FF00, {}}};
    ASSERT_EQ(Run(page), 0);
    ASSERT_EQ(capture_->sets.size(), 6u);
    for (int y = 0; y < page.height; ++y) {
        for (int plane = 0; plane < 4; ++plane) {
            std::vector<uint8_t> values;
            for (int x = 0; x < page.width; ++x) {
                values.push_back(page.Byte(x, y, plane));
            }
            EXPECT_EQ(capture_->sets[size_t(y)][size_t(plane)], RefScreen(values, 3, 4, 2, t, y))
                << "line " << y << " plane " << plane;
        }
    }
    ExpectAllLinesBack();
}

// A missing screen or one without cells fails StartPage; plane rows in
// place; lines in another input form are refused.
TEST_F(SifFilter, HalftoneRefusals) {
    LogCapture log;
    EXPECT_EQ(MakeHalftone(0, 4 | 2) != nullptr, false) << "input mask is 1";
    EXPECT_TRUE(log.HasFatal(".\\src\\SIF_ES_FilterHalftone", 134));
    const ES_PageRecord* host = reinterpret_cast<const ES_PageRecord*>(&host_);
    ASSERT_NE(MakeHalftone(5), nullptr);
    EXPECT_EQ(filter_->StartPage(filter_, 1, host), -1);
    Blocks()[{102, 3005}] = ScreenBlock(0, 1, 0, {});
    EXPECT_EQ(filter_->StartPage(filter_, 1, host), -1);
    Blocks()[{102, 3005}] = ScreenBlock(2, 0, 0, {});
    EXPECT_EQ(filter_->StartPage(filter_, 1, host), -1);
    EXPECT_EQ(filter_->StartRaster(filter_, 8, 1, &kMono), -1);
    filter_->EndPage(filter_, 0);
    ExpectAllLinesBack();
}

// Halftone and Wendle behind it: a 1-bit set in mode 4 packs a 10-pixel
// line into 2 bytes (the first plane with the flag set, four planes in
// order otherwise); a format record that differs in its second word logs
// lines 183 and 252.
TEST_F(SifFilter, WendleWritesPackedRows) {
    Blocks()[{102, 3000}] = ScreenBlock(1, 1, 0, {128});
    periphery_test::Sent().clear();
    ES_Stream* stream = ES_CreateStream(ES_STREAM_PRINTER, 64, 1, periphery_test::Collect, pool_);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Open(stream, nullptr, 0, ES_STREAM_WRITING, 42), 0);
    ES_EdgeSinkSettings settings{};
    settings.encoderType = 0x1000;
    ES_Stage* wendle = SIF_CreateEncoder(0x1000, 4, 1, 0, &kMono, 1, 0, &kCmyk,
                                         ES_BandStore_AddRef(store_), stream, 0, pool_);
    ASSERT_NE(wendle, nullptr);
    SIF_SetEncoderSlots(wendle, &settings);
    filter_ = SIF_CreateHalftone(0x1000, 0, reinterpret_cast<void*>(1), 1, 0, &kMono, 1, 0, &kCmyk,
                                 wendle, store_, pool_);
    ASSERT_NE(filter_, nullptr);
    SIF_SetHalftoneSlots(filter_, nullptr, 0x1000);
    ASSERT_EQ(Run(periphery_test::BandPage(10, 2, kMono, {{3, 200}, {7, 100}}), 1), 0);
    EXPECT_EQ(periphery_test::Sent()[42], std::string("\xE0\x00\xE0\x00", 4));
    periphery_test::Sent().clear();
    // Components 0xFF, 0x80, 0xFF, 0x00 against the threshold 128.
    const Page colour = periphery_test::BandPage(10, 1, kCmyk, {{10, 0x00FF80FF}});
    ASSERT_EQ(Run(colour, 0), 0);
    EXPECT_EQ(periphery_test::Sent()[42], std::string("\xFF\xC0\xFF\xC0\xFF\xC0\x00\x00", 8));

    LogCapture log;
    const ES_PixelFormat other = {1, 3, 0, 0};
    const ES_PageRecord* host = reinterpret_cast<const ES_PageRecord*>(&host_);
    ASSERT_EQ(filter_->StartPage(filter_, 1, host), 0);
    EXPECT_EQ(wendle->StartRaster(wendle, 10, 1, &other), -1);
    EXPECT_TRUE(log.HasFatal(".\\src\\SIF_ES_WendleEncoder", 183));
    EXPECT_TRUE(log.HasFatal(".\\src\\SIF_ES_WendleEncoder", 252));
    EXPECT_FALSE(log.HasFatal(".\\src\\SIF_ES_WendleEncoder", 177));
    filter_->EndPage(filter_, 0);
    stream->Close(stream);
    stream->Destroy(stream);
    ExpectAllLinesBack();
}

// --- attribute sinks 8 and 9 -------------------------------------------------------------

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += char(v);
    }
    return s;
}

// The page-record attributes 0x97 .. 0xA2 of a type-9 page (see 0x9A / 0xA2).
std::string Le32s(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words) {
        char b[4];
        vast::store_le32(b, w);
        s.append(b, 4);
    }
    return s;
}

ES_EdgeSinkSettings AttributeSettings(uint32_t type, uint32_t encoder, int bits,
                                      ES_PixelFormat first, ES_PixelFormat second) {
    ES_EdgeSinkSettings s{};
    s.sinkType = type;
    s.encoderType = encoder;
    s.first = {bits, 0, first};
    s.second = {bits, 0, second};
    return s;
}

// One page of a job: the selector it starts with and its lines.
struct JobPage {
    int32_t selector;
    Page page;
    ES_PageRecord record;
};

} // namespace

class AttributeSink : public SifFilter {
  protected:
    void SetUp() override {
        SifFilter::SetUp();
        periphery_test::Sent().clear();
        output_.ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer {
            return periphery_test::Collect;
        };
    }
    void TearDown() override {
        if (m_ != nullptr) {
            EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(m_), 0);
        }
        SifFilter::TearDown();
    }
    // A manager whose sink is the attribute sink the settings name.
    ES_EdgeSink2Mgr* Create(ES_EdgeSinkSettings s) {
        s.host = &host_;
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        m_ = ES_EdgeSink2Mgr_Create(kMaxWidth, 256, 4, 600, 600, &s, &fmt, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, 0, &output_.ops, pool_, &host_);
        return m_;
    }
    // The job through the manager's distributor: what the handle was sent.
    std::string Job(const std::vector<JobPage>& pages) {
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(m_);
        int32_t job = kHandle;
        EXPECT_EQ(ES_EdgeSink2Mgr_StartJob(m_, &job, 0), 0);
        for (const JobPage& p : pages) {
            EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(m_, p.selector, &p.record), 0);
            const int32_t none = -1;
            int32_t output[2] = {kHandle, 0};
            EXPECT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, p.page.width, p.page.height,
                                                 &p.page.format, &none, output, nullptr),
                      0);
            for (int y = 0; y < p.page.height; ++y) {
                ES_Line* line = ES_Distributor_GetLine(d);
                EXPECT_NE(line, nullptr);
                if (line == nullptr) {
                    return "";
                }
                p.page.Fill(y, line);
                EXPECT_EQ(ES_Distributor_PutLine(d), 0) << "line " << y;
            }
            EXPECT_EQ(ES_Distributor_FinishRaster(d), 0);
            EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(m_, 0), 0);
        }
        EXPECT_EQ(ES_EdgeSink2Mgr_EndJob(m_, 0), 0);
        EXPECT_EQ(m_->store->freeLineCount, m_->store->lineCount);
        EXPECT_EQ(m_->store->freePlaneCount, m_->store->planeCount);
        return periphery_test::Sent()[kHandle];
    }

    static constexpr int32_t kHandle = 9;
    enginetest::RecordingOutput output_;
    ES_EdgeSink2Mgr* m_ = nullptr;
};

// Type 8 with the halftone filter and the Wendle encoder, byte for byte:
// 100 blank lines (no spans, or up to four solid spans without ink) leave
// as one record of 100 before the next line's bits; a line of five such
// spans is not blank; blank lines at the page's end are sent before it
// ends; a custom paper sends its size as given; 0x9C 3 and no per-line
// headers (Wendle frames its own rows); the second page (selector 0) sends
// four plane rows a line and no job record.
TEST_F(AttributeSink, BandSinkSendsBlankLinesAsACount) {
    Blocks()[{102, 3000}] = ScreenBlock(4, 1, 0, {64, 128, 192, 255});
    ES_EdgeSinkSettings s = AttributeSettings(8, 0x1000, 1, kMono, kCmyk);
    s.layout = 4;
    s.filterTypes[0] = 0x1000;
    s.filterTypes[1] = 0x3001; // only the first entry is kept
    ASSERT_NE(Create(s), nullptr);

    Page mono = periphery_test::BandPage(16, 104, kMono, {{16, 0}});
    const std::vector<Span> noInk = {Span{0, 3, 0, 0, {}}, Span{4, 15, 1, 0, {}}};
    for (int y = 0; y < 100; ++y) {
        if (y % 2 == 1) {
            mono.lines[size_t(y)] = noInk;
        } else if (y % 3 == 0) {
            mono.lines[size_t(y)].clear();
        }
    }
    mono.lines[100] = {Span{0, 2, 0, 0, {}}, Span{3, 5, 0, 0, {}}, Span{6, 8, 0, 0, {}},
                       Span{9, 11, 0, 0, {}}, Span{12, 15, 0, 0, {}}};
    mono.lines[101] = {Span{0, 15, 0, 128, {}}};
    ES_PageRecord custom = enginetest::A4PageRecord();
    custom.orientation = 1;
    custom.selectors[0] = 5;
    custom.selectors[1] = 6;
    custom.paperCode = 255;
    custom.customWidth = 2970;
    custom.customHeight = 2100;
    custom.sizeUnit = 2;
    const Page cmyk = periphery_test::BandPage(10, 1, kCmyk, {{10, 0x00FF80FF}});
    ES_PageRecord plain = enginetest::A4PageRecord();
    plain.paperCode = 3;

    const std::string job = Job({{1, mono, custom}, {0, cmyk, plain}});
    const std::string page1 =
        Bytes({0x43, 0x91, 0xA1, 1,    0x92, 0xA1, 5,    0x93, 0xA1, 6,    0x94,
               0xA1, 0xFF, 0x95, 0xC2, 0x9A, 0x0B, 0x34, 0x08, 0x96, 0xA1, 2,
               0x9C, 0xA1, 3,    0x97, 0xC3, 0,    0,    0,    0,    0x51});
    const std::string page2 = Bytes({0x43, 0x91, 0xA1, 0, 0x92, 0xA1, 0, 0x93, 0xA1, 0, 0x94, 0xA1,
                                     3,    0x9C, 0xA1, 3, 0x97, 0xC3, 0, 0,    0,    0, 0x51});
    const std::string want =
        Bytes({0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 2, 0, 0x83, 0xA2, 1, 0}) + page1 +
        Bytes({0x54, 0xB1, 0xA2, 100, 0}) + Bytes({0, 0}) + Bytes({0xCC, 0xCC}) +
        Bytes({0x54, 0xB1, 0xA2, 2, 0, 0x53, 0x44}) + page2 +
        // Components 0xFF, 0x80, 0xFF, 0x00 against the cell 64, 128, 192, 255.
        Bytes({0xFF, 0xC0, 0xCC, 0xC0, 0xFF, 0xC0, 0x00, 0x00}) + Bytes({0x53, 0x44, 0x42});
    EXPECT_EQ(job, want);
}

// Another encoder gets a data header before each line it codes (and the
// page record no 0x9C); the null encoder writes the plane row it is handed.
TEST_F(AttributeSink, BandSinkHeadsEachLineForOtherEncoders) {
    Blocks()[{102, 3000}] = ScreenBlock(1, 1, 0, {128});
    ES_EdgeSinkSettings s = AttributeSettings(8, 0, 1, kMono, kMono);
    s.filterTypes[0] = 0x1000;
    ASSERT_NE(Create(s), nullptr);
    Page page = periphery_test::BandPage(9, 3, kMono, {{9, 255}});
    page.lines[1].clear();
    const std::string job = Job({{1, page, enginetest::A4PageRecord()}});
    const std::string line = Bytes({0x52, 0xA4, 0xB1, 0xA1, 2, 0xFF, 0x80});
    EXPECT_EQ(job.find(Bytes({0x9C, 0xA1})), std::string::npos);
    EXPECT_EQ(job.substr(job.size() - 23), Bytes({0x51}) + line + Bytes({0x54, 0xB1, 0xA2, 1, 0}) +
                                               line + Bytes({0x53, 0x44, 0x42}));
}

// Type 9 with the null encoder, byte for byte: the job record once, the
// long page record (0x9C 0 for this encoder, 0x16 and 32 bits with the
// selector 0, 0x11 and 8 with 1), one data block of the page's samples
// (larger than the stream's window: it goes through the spool file), the
// page end, and the job end.
TEST_F(AttributeSink, PageSinkWritesOneBlockPerPage) {
    ASSERT_NE(Create(AttributeSettings(9, 0, 8, kMono, kCmyk)), nullptr);
    const Page colour = Cmyk(24, 16, 5);
    const Page grey = periphery_test::RandomPage(7, 3, kMono, 6);
    ES_PageRecord record = enginetest::A4PageRecord();
    record.selectors[0] = 1;
    record.selectors[1] = 2;
    record.selectors[2] = 3;
    record.duplexSide = 1;
    record.reserved = 4;
    const std::string job = Job({{0, colour, record}, {1, grey, record}});

    auto pageRecord = [&](int number, const Page& p, int format, int bits) {
        return Bytes({0x43,
                      0x91,
                      0xA1,
                      record.orientation,
                      0x92,
                      0xA1,
                      1,
                      0x93,
                      0xA1,
                      2,
                      0x94,
                      0xA1,
                      record.paperCode,
                      0x95,
                      0xC2,
                      0,
                      0,
                      0,
                      0,
                      0x96,
                      0xA1,
                      record.sizeUnit,
                      0x97,
                      0xC3,
                      0,
                      0,
                      0,
                      0,
                      0x98,
                      0xA1,
                      1,
                      0x99,
                      0xA4}) +
               Le32s({uint32_t(number)}) + Bytes({0x9A, 0xC4}) +
               Le32s({uint32_t(p.width), uint32_t(p.height)}) +
               Bytes({0x9B, 0xA1, 3, 0x9C, 0xA1, 0,    0x9D, 0xA1, format, 0x9E, 0xA1, 0,
                      0x9F, 0xA1, 1, 0xA0, 0xA1, bits, 0xA1, 0xA1, 4,      0xA2, 0xC4}) +
               Le32s({uint32_t(p.width), uint32_t(p.height)}) + Bytes({0x51});
    };
    auto samples = [](const Page& p) {
        std::string out;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                for (int b = 0; b < p.Bpp(); ++b) {
                    out += char(p.Byte(x, y, b));
                }
            }
        }
        return out;
    };
    const std::string want = Bytes({0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 1, 0, 0x83, 0xA2, 1, 0}) +
                             pageRecord(1, colour, 0x16, 32) +
                             Bytes({0x52, 0xA3, 0xA1, 0, 0xA4, 0xB1, 0xA2, 0x00, 0x06}) +
                             samples(colour) + Bytes({0x53, 0x44}) + pageRecord(2, grey, 0x11, 8) +
                             Bytes({0x52, 0xA3, 0xA1, 0, 0xA4, 0xB1, 0xA1, 21}) + samples(grey) +
                             Bytes({0x53, 0x44, 0x42});
    EXPECT_EQ(job, want);
}

// With the OVRA encoder the block opens with the six-word code descriptor
// (its 24 bytes counted in the length, the page's first plane value in its
// flags) and the code decodes back to the page.
TEST_F(AttributeSink, PageSinkDescribesCodedData) {
    ASSERT_NE(Create(AttributeSettings(9, 1, 8, kCmyk, kCmyk)), nullptr);
    const Page page = Cmyk(40, 9, 12);
    ES_PageRecord record = enginetest::A4PageRecord();
    record.planes[0] = 0xC5;
    const std::string job = Job({{0, page, record}});
    const size_t data = job.find(Bytes({0x51, 0x52, 0xA3, 0xA1, 0, 0xA4, 0xB1}));
    ASSERT_NE(data, std::string::npos);
    EXPECT_NE(job.find(Bytes({0x9C, 0xA1, 1, 0x9D, 0xA1, 0x16})), std::string::npos);
    size_t at = data + 7;
    uint32_t length = 0;
    if (uint8_t(job[at]) == 0xA1) {
        length = uint8_t(job[at + 1]);
        at += 2;
    } else {
        ASSERT_EQ(uint8_t(job[at]), 0xA2);
        length = vast::load_le16(job.data() + at + 1);
        at += 3;
    }
    ASSERT_EQ(job.size(), at + length + 3);
    EXPECT_EQ(job.substr(at, 24), Le32s({24, 0x105, 0x43210, 17057, 0xFF0000, 0}));
    EXPECT_EQ(job.substr(job.size() - 3), Bytes({0x53, 0x44, 0x42}));

    EXPECT_EQ(periphery_test::OvraMismatches(job.substr(at + 24, length - 24),
                                             Root() + "/page.ovra", page, kCmyk, ~0u, m_->store,
                                             pool_),
              0);
}

// Settings type 9 cannot serve fail creation, with the screen report where
// the screen rule is broken; a raster
// without a page fails with line 333; a job of no pages sends nothing.
TEST_F(AttributeSink, PageSinkRefusals) {
    struct Case {
        const char* what;
        int bits;
        std::vector<uint32_t> filters;
        int line; // the report expected, 0 for none of ours
        bool screenText;
    };
    const Case cases[] = {
        {"1-bit sets need the screen", 1, {}, 176, true},
        {"8-bit sets refuse it", 8, {8}, 176, true},
        {"1-bit sets cannot be served", 1, {8}, 0, false},
        {"nor can 4-bit sets", 4, {}, 0, false},
        {"stage 7 has no constructor", 8, {7}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ES_EdgeSinkSettings s = AttributeSettings(9, 0, c.bits, kMono, kCmyk);
        for (size_t i = 0; i < c.filters.size(); ++i) {
            s.filterTypes[i] = c.filters[i];
        }
        s.host = &host_;
        const ES_StageInfo r = {0, 0, 4, 2, 0, 0, 1, 1};
        ES_BandStore* store = ES_BandStore_Create(pool_, 64, 8, 4, &r);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(ES_CreateEdgeSink(&s, store, 1, periphery_test::Collect, 600, 600, pool_),
                  nullptr);
        if (c.line != 0) {
            EXPECT_TRUE(log.HasFatal(".\\src\\SIF_ES_EdgeSinkCantor", c.line));
        }
        EXPECT_EQ(log.Contains("Illegal screen filter!!"), c.screenText);
        EXPECT_EQ(store->refCount, 1) << "the creator's reference stays";
        ES_BandStore_Release(store);
    }

    LogCapture log;
    ASSERT_NE(Create(AttributeSettings(9, 0, 8, kMono, kCmyk)), nullptr);
    ES_EdgeSink* sink = m_->sink;
    int32_t output[2] = {kHandle, 0};
    const int32_t none = -1;
    EXPECT_EQ(sink->StartJob(sink, nullptr, 0), 0);
    EXPECT_EQ(sink->StartRaster(sink, nullptr, 0, 8, 2, &kCmyk, &none, output, nullptr), -1);
    EXPECT_TRUE(log.HasFatal(".\\src\\SIF_ES_EdgeSinkCantor", 333));
    EXPECT_EQ(sink->EndJob(sink, 0), 0);
    EXPECT_EQ(periphery_test::Sent()[kHandle], "");
}
