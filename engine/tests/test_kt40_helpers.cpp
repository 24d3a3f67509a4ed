// KT40 shared pixel helpers: the three diffusion arithmetics against their
// formulas written out here, the distance forms against each other, the
// tolerance match, the longest-run search and the run-stopper byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "ES_KT40Helpers.h"

namespace {

// Four error pixels at the diffusion offsets around one pixel's error record:
// left, and above, above + 1, above + 3 on a line eight pixels further on.
struct Errors {
    static constexpr int32_t kOffsets[4] = {-1, 8, 9, 11};
    uint8_t bytes[16 * 4] = {};
    uint8_t* At(int P) { return bytes + 2 * P; } // the pixel's own record
    void Set(int P, const int8_t e[4][4]) {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(At(P) + kOffsets[k] * P, e[k], size_t(P));
        }
    }
};

int Sat16(int v) {
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}
int Widen(uint8_t b) {
    return 256 * int8_t(b) + b;
}
// The 16-bit lane formula of one byte.
uint8_t LaneRule(uint8_t value, int8_t e0, int8_t e1, int8_t e2, int8_t e3) {
    int s = Widen(uint8_t(value ^ 0x80)) >> 5;
    s = Sat16(s + (Widen(uint8_t(e3)) >> 8));
    s = Sat16(s + (Widen(uint8_t(e2)) >> 8));
    s = Sat16(s + (Widen(uint8_t(e1)) >> 7));
    s = Sat16(s + (Widen(uint8_t(e0)) >> 6));
    s >>= 3;
    s = s < -128 ? -128 : s > 127 ? 127 : s;
    return uint8_t(s + 128);
}
uint8_t SumRule(uint8_t value, int e0, int e1, int e2, int e3) {
    const int v = value + (4 * e0 + 2 * e1 + e2 + e3) / 8;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
int FloorHalf(int a, int b) {
    return (a + b) >> 1;
}
uint8_t CascadeRule(uint8_t value, int e0, int e1, int e2, int e3, int limit) {
    const int v = value + FloorHalf(e0, FloorHalf(e1, FloorHalf(e2, e3)));
    return uint8_t(v < 0 ? 0 : v > limit ? limit : v);
}

using DiffuseFn = void (*)(uint8_t*, const uint8_t*, const int32_t*);

uint8_t DiffuseOne(DiffuseFn f, int P, uint8_t value, int8_t e0, int8_t rest = 0) {
    Errors e;
    const int8_t all[4][4] = {{e0, e0, e0, e0},
                              {rest, rest, rest, rest},
                              {rest, rest, rest, rest},
                              {rest, rest, rest, rest}};
    e.Set(P, all);
    uint8_t pixel[4] = {value, value, value, value};
    f(pixel, e.At(P), Errors::kOffsets);
    return pixel[0];
}

TEST(Kt40Helpers, DiffusionExamplesOfTheThreeArithmetics) {
    const struct {
        DiffuseFn f;
        int P;
        uint8_t minus8, minus1, plus10;
    } cases[] = {
        {ES_KT40Diffuse1, 1, 96, 100, 255},
        {ES_KT40Diffuse2, 2, 96, 100, 255},
        {ES_KT40DiffuseValueOfTagged, 2, 96, 100, 255},
        {ES_KT40Diffuse3, 4, 96, 99, 255},
        {ES_KT40Diffuse4, 4, 96, 99, 255},
        {ES_KT40Diffuse3Max254, 4, 96, 99, 254},
        {ES_KT40Diffuse2Mmx, 2, 97, 100, 255},
        {ES_KT40Diffuse4Mmx, 4, 97, 100, 255},
        {ES_KT40Diffuse4Max254Mmx, 4, 97, 100, 254},
        {ES_KT40Diffuse4Max254Sse, 4, 97, 100, 254},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiffuseOne(c.f, c.P, 100, -8), c.minus8);
        EXPECT_EQ(DiffuseOne(c.f, c.P, 100, -1), c.minus1);
        EXPECT_EQ(DiffuseOne(c.f, c.P, 250, 10, 10), c.plus10);
        for (int v = 0; v < 256; ++v) { // zero errors keep every value (but 255 in Max254)
            const uint8_t kept = DiffuseOne(c.f, c.P, uint8_t(v), 0);
            EXPECT_EQ(kept, c.plus10 == 254 && v == 255 ? 254 : v);
        }
    }
}

// Every byte of every form against its formula, on random pixels and errors.
TEST(Kt40Helpers, DiffusionFormsFollowTheirFormulas) {
    std::mt19937 rng(11);
    for (int i = 0; i < 4000; ++i) {
        Errors e;
        int8_t err[4][4];
        for (auto& k : err) {
            for (int8_t& b : k) {
                b = int8_t(i % 3 == 0 ? rng() : rng() % 41 - 20);
            }
        }
        uint8_t pixel[4];
        for (uint8_t& b : pixel) {
            b = uint8_t(rng());
        }
        const struct {
            DiffuseFn f;
            int P, channels;
            char kind; // s sum, c cascade, l lanes
            int limit;
        } forms[] = {{ES_KT40Diffuse1, 1, 1, 's', 255},
                     {ES_KT40Diffuse2, 2, 2, 's', 255},
                     {ES_KT40DiffuseValueOfTagged, 2, 1, 's', 255},
                     {ES_KT40Diffuse3, 4, 3, 'c', 255},
                     {ES_KT40Diffuse4, 4, 4, 'c', 255},
                     {ES_KT40Diffuse3Max254, 4, 3, 'c', 254},
                     {ES_KT40Diffuse2Mmx, 2, 2, 'l', 255},
                     {ES_KT40Diffuse4Mmx, 4, 4, 'l', 255},
                     {ES_KT40Diffuse4Max254Mmx, 4, 4, 'l', 254},
                     {ES_KT40Diffuse4Max254Sse, 4, 4, 'l', 254}};
        for (const auto& f : forms) {
            e.Set(f.P, err);
            uint8_t out[4];
            std::memcpy(out, pixel, 4);
            f.f(out, e.At(f.P), Errors::kOffsets);
            for (int c = 0; c < f.P; ++c) {
                uint8_t want = pixel[c];
                if (c < f.channels) {
                    const int e0 = err[0][c], e1 = err[1][c], e2 = err[2][c], e3 = err[3][c];
                    want = f.kind == 's' ? SumRule(pixel[c], e0, e1, e2, e3)
                           : f.kind == 'c'
                               ? CascadeRule(pixel[c], e0, e1, e2, e3, f.limit)
                               : LaneRule(pixel[c], err[0][c], err[1][c], err[2][c], err[3][c]);
                    if (f.kind == 'l' && f.limit == 254 && want == 255) {
                        want = 254;
                    }
                }
                ASSERT_EQ(out[c], want) << f.kind << f.P << " channel " << c;
            }
        }
    }
}

TEST(Kt40Helpers, DistanceFormsAgree) {
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i) {
        uint8_t a[4], b[4];
        for (int c = 0; c < 4; ++c) {
            a[c] = uint8_t(i % 4 == 0 ? 255 : rng());
            b[c] = uint8_t(i % 5 == 0 && c == 2 ? 255 : rng());
        }
        int d4 = 0, d3 = 0, high = 0, guard = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = std::abs(int(a[c]) - int(b[c]));
            d4 = std::max(d4, d);
            d3 = c < 3 ? std::max(d3, d) : d3;
            high = c > 0 ? std::max(high, d) : high;
            guard = std::max(guard, b[c] == 255 ? 255 : d);
        }
        ASSERT_EQ(ES_KT40Distance4(a, b), d4);
        ASSERT_EQ(ES_KT40Distance4Mmx(a, b), d4);
        ASSERT_EQ(ES_KT40Distance4Sse(a, b), d4);
        ASSERT_EQ(ES_KT40Distance3(a, b), d3);
        ASSERT_EQ(ES_KT40Distance3High(a, b), high);
        ASSERT_EQ(ES_KT40Distance3HighMmx(a, b), high);
        ASSERT_EQ(ES_KT40Distance3HighSse(a, b), high);
        ASSERT_EQ(ES_KT40Distance4Guard255Mmx(a, b), guard);
        ASSERT_EQ(ES_KT40Distance4Guard255Sse(a, b), guard);
        const bool guarded = b[0] == 255 || b[1] == 255 || b[2] == 255;
        ASSERT_EQ(ES_KT40Distance3Guard255(b, a), guarded ? 255 : d3);
        ASSERT_EQ(ES_KT40Distance2(a, b), std::max(std::abs(a[0] - b[0]), std::abs(a[1] - b[1])));
        ASSERT_EQ(ES_KT40Distance1(a, b), ES_KT40AbsDiff(a[0], b[0]));
    }
    const uint8_t candidate[4] = {255, 0, 0, 0};
    const uint8_t pixel[4] = {255, 0, 0, 0};
    EXPECT_EQ(ES_KT40Distance3Guard255(candidate, pixel), 255);
}

// Five candidates around pixel 8 of a one-line buffer of four-byte pixels.
struct Line {
    uint8_t px[20][4] = {};
    ES_KT40Candidate records[5] = {{0, -1}, {1, 4}, {2, 3}, {3, 5}, {4, 6}};
    ES_KT40Candidate* list[5];
    Line() {
        for (int k = 0; k < 5; ++k) {
            list[k] = &records[k];
        }
    }
    void Set(int x, uint32_t v) { std::memcpy(px[x], &v, 4); }
    uint32_t Get(int x) const {
        uint32_t v;
        std::memcpy(&v, px[x], 4);
        return v;
    }
    uint8_t* P() { return px[8]; }
};

TEST(Kt40Helpers, MatchTakesTheNearestCandidateWithinTheTolerance) {
    // t = 0 takes only equal compared channels and writes an error of 0.
    Line l;
    l.Set(8, 0x00302010);
    l.Set(7, 0x00302011);  // left: 1 away
    l.Set(12, 0x07302010); // above: equal but for byte 3
    l.Set(11, 0x00302010); // above-left: equal
    int32_t pos = -1;
    uint8_t err[4] = {9, 9, 9, 9};
    // Above is as near as above-left in bytes 0-2 and comes first; all four
    // bytes are replaced, but the error covers the compared channels only.
    EXPECT_EQ(ES_KT40Match3Of4(l.P(), l.list, 0, &pos, err), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(l.Get(8), 0x07302010u);
    EXPECT_EQ(ES_KT40Load32(err), 0u);
    l.Set(8, 0x00302010);
    EXPECT_EQ(ES_KT40Match4(l.P(), l.list, 0, &pos, err), 1); // above-left is the only equal one
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(ES_KT40Load32(err), 0u);

    // Keep4th: equal in bytes 0-2, not in 3: nothing visible changes, error 0, result 0.
    Line k;
    k.Set(8, 0x01302010);
    k.Set(7, 0x09302010);
    for (int x : {11, 12, 13, 14}) {
        k.Set(x, 0xFFFFFFFF);
    }
    std::memset(err, 9, 4);
    EXPECT_EQ(ES_KT40Match3Keep4th(k.P(), k.list, 3, &pos, err), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(k.Get(8), 0x01302010u);
    EXPECT_EQ(ES_KT40Load32(err), 0u);
    std::memset(err, 9, 4);
    EXPECT_EQ(ES_KT40Match4Keep4thMmx(k.P(), k.list, 8, &pos, err), 0); // byte 3 counts: 8 away
    EXPECT_EQ(ES_KT40Load32(err), 0u);
    pos = -1;
    EXPECT_EQ(ES_KT40Match4Keep4thSse(k.P(), k.list, 7, &pos, err), 0); // too far: untouched
    EXPECT_EQ(pos, -1);

    // t = 255 takes a guarded candidate too; the error is input minus new value.
    Line g;
    g.Set(8, 0x00102030);
    for (int x : {7, 11, 12, 13, 14}) {
        g.Set(x, 0x00FF2030);
    }
    g.Set(13, 0x00FE2030); // above-right: 1 away unguarded
    for (auto match : {ES_KT40Match3Guard255, ES_KT40Match4Guard255Mmx, ES_KT40Match4Guard255Sse}) {
        Line m = g;
        m.Set(13, 0x00FF2030);
        EXPECT_EQ(match(m.P(), m.list, 254, &pos, err), 0);
        EXPECT_EQ(m.Get(8), 0x00102030u);
        EXPECT_EQ(match(m.P(), m.list, 255, &pos, err), 1);
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(m.Get(8), 0x00FF2030u);
        EXPECT_EQ(err[2], uint8_t(0x10 - 0xFF));
        Line n = g;
        EXPECT_EQ(match(n.P(), n.list, 254, &pos, err), 1);
        EXPECT_EQ(pos, 3);
    }

    // Ties go to the earlier list position; the value-of-tagged match keeps the tag.
    uint8_t tagged[20][2] = {};
    tagged[8][0] = 50;
    tagged[8][1] = 2;
    tagged[7][0] = 53;
    tagged[7][1] = 1;
    tagged[12][0] = 47;
    ES_KT40Candidate records[5] = {{0, -1}, {1, 4}, {2, 3}, {3, 5}, {4, 6}};
    ES_KT40Candidate* list[5] = {&records[1], &records[0], &records[2], &records[3], &records[4]};
    uint8_t e2[2] = {9, 9};
    EXPECT_EQ(ES_KT40MatchValueOfTagged(tagged[8], list, 3, &pos, e2), 0);
    EXPECT_EQ(pos, 0); // above (3 away) comes before left (3 away) in this list
    EXPECT_EQ(tagged[8][0], 47);
    EXPECT_EQ(tagged[8][1], 2);
    EXPECT_EQ(e2[0], 3);
    EXPECT_EQ(e2[1], 0);
}

TEST(Kt40Helpers, BestRunKeepsTheEarlierPositionOnTies) {
    // One-byte pixels: line at 40, the line above at 40 + 20.
    uint8_t buf[100] = {};
    uint8_t* cur = buf + 40;
    ES_KT40Candidate records[5] = {{0, -1}, {1, 20}, {2, 19}, {3, 21}, {4, -8}};
    ES_KT40Candidate* list[5] = {&records[0], &records[1], &records[2], &records[3], &records[4]};
    const uint8_t line[6] = {9, 3, 3, 3, 3, 0};
    const uint8_t above[6] = {3, 3, 3, 3, 3, 3};
    std::memcpy(cur, line, 6);
    std::memcpy(cur + 20, above, 6);
    cur[5] = 0xEE; // a run-stopper
    int32_t pos = -1;
    EXPECT_EQ(ES_KT40BestRun8(cur, list, &pos), 0); // nothing equals 9
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(ES_KT40BestRun8(cur + 1, list, &pos), 4); // above and above-left both 4
    EXPECT_EQ(pos, 1);
    std::swap(list[1], list[2]);
    EXPECT_EQ(ES_KT40BestRun8(cur + 1, list, &pos), 4);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(list[pos]->number, 2);
    EXPECT_EQ(ES_KT40BestRun8(cur + 2, list, &pos), 3); // left run 3 ties the above runs
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(ES_KT40ScanLeftRun8(cur + 2), cur + 5);
    EXPECT_EQ(ES_KT40ScanEqual8(cur + 1, cur + 21), cur + 5);

    // Long runs of every pixel size stop at the first difference.
    std::vector<uint8_t> wide(4 * 300, 7);
    wide[4 * 250 + 1] = 8;
    for (int P : {1, 2, 4}) {
        const uint8_t* stop = P == 1   ? ES_KT40ScanEqual8(&wide[4], &wide[0])
                              : P == 2 ? ES_KT40ScanEqual16(&wide[4], &wide[0])
                                       : ES_KT40ScanEqual32(&wide[4], &wide[0]);
        EXPECT_EQ(stop, &wide[4 * 250 + 1 - (4 * 250 + 1) % P]) << P;
        const uint8_t* left = P == 1   ? ES_KT40ScanLeftRun8(&wide[4])
                              : P == 2 ? ES_KT40ScanLeftRun16(&wide[4])
                                       : ES_KT40ScanLeftRun32(&wide[4]);
        EXPECT_EQ(left, stop) << P;
    }
}

TEST(Kt40Helpers, ErrorStoresAndCopies) {
    const uint8_t in[4] = {10, 20, 30, 40};
    const uint8_t coded[4] = {12, 20, 25, 0};
    uint8_t e[4] = {9, 9, 9, 9};
    ES_KT40StoreError3(e, in, coded);
    EXPECT_EQ(std::vector<uint8_t>(e, e + 4), (std::vector<uint8_t>{254, 0, 5, 0}));
    ES_KT40StoreError4Mmx(e, in, coded);
    EXPECT_EQ(std::vector<uint8_t>(e, e + 4), (std::vector<uint8_t>{254, 0, 5, 40}));
    std::memset(e, 9, 4);
    ES_KT40StoreError1Of2(e, in, coded);
    EXPECT_EQ(std::vector<uint8_t>(e, e + 4), (std::vector<uint8_t>{254, 0, 9, 9}));
    uint8_t px[4] = {1, 2, 3, 4};
    ES_KT40CopyChannels123(in, px);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{1, 20, 30, 40}));
    ES_KT40CopyChannels012(coded, px);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{12, 20, 25, 40}));
}

} // namespace

// The longest run over the candidates equals a plain pixel-by-pixel search
// (every candidate scanned to its end, the earlier list position on ties)
// at every position of lines of few colours, for every pixel size and many
// list orders; the stopper after the line differs from every candidate.
TEST(Kt40Helpers, BestRunEqualsAPlainSearch) {
    std::mt19937 rng(40);
    for (int P : {1, 2, 4}) {
        SCOPED_TRACE(P);
        constexpr int kWidth = 300;
        constexpr int kMargin = 40;
        const int slot = kWidth + 2 * kMargin;
        std::vector<uint8_t> buf(size_t(2 * slot * P) + 64);
        for (int round = 0; round < 40; ++round) {
            // Long stretches of two colours, with now and then a third.
            for (size_t i = 0; i < buf.size(); i += size_t(P)) {
                const uint32_t colour =
                    rng() % 16 == 0 ? 2 : (i / size_t(P) / (1 + rng() % 40)) % 2;
                for (int b = 0; b < P; ++b) {
                    buf[i + size_t(b)] = uint8_t(colour * 0x51 + b);
                }
            }
            uint8_t* above = buf.data() + kMargin * P;
            uint8_t* cur = above + slot * P;
            ES_KT40Candidate records[5] = {
                {0, -1}, {1, -slot}, {2, -slot - 1}, {3, -slot + 1}, {4, -1 - int32_t(rng() % 8)}};
            ES_KT40Candidate* list[5] = {&records[0], &records[1], &records[2], &records[3],
                                         &records[4]};
            std::shuffle(list, list + 5, rng);
            // A stopper pixel after the line: byte 0 differs from each candidate's.
            uint8_t stop = 0;
            for (int k = 0; k < 5; ++k) {
                stop |= uint8_t(~cur[(kWidth + records[k].offset) * P] & (1u << k));
            }
            cur[kWidth * P] = stop;
            const auto pixel = [&](const uint8_t* at) { return std::vector<uint8_t>(at, at + P); };
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = cur + x * P;
                int32_t want = 0;
                int32_t wantPosition = -1;
                for (int k = 0; k < 5; ++k) {
                    int32_t run = 0;
                    const uint8_t* q = p + list[k]->offset * P;
                    while (list[k]->number == 0 ? pixel(p + run * P) == pixel(q)
                                                : pixel(p + run * P) == pixel(q + run * P)) {
                        ++run;
                    }
                    if (run > want) {
                        want = run;
                        wantPosition = k;
                    }
                }
                int32_t position = -1;
                const int32_t got = P == 1   ? ES_KT40BestRun8(p, list, &position)
                                    : P == 2 ? ES_KT40BestRun16(p, list, &position)
                                             : ES_KT40BestRun32(p, list, &position);
                ASSERT_EQ(got, want) << "x " << x;
                ASSERT_EQ(position, wantPosition) << "x " << x;
            }
        }
    }
}
