// Pools checked against an independent interval model: every live block is a
// byte interval that must not overlap another, the free lists must be
// address-ordered and merged, and bottom + middle + top must equal the total.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <map>
#include <random>
#include <vector>

#include "SYS_Pool.h"

namespace {

constexpr size_t kPoolBytes = 1 << 20;

struct PoolBuffer {
    explicit PoolBuffer(size_t bytes) : storage(bytes / 8 + 1) {}
    void* data() { return storage.data(); }
    std::vector<uint64_t> storage;
};

SYS_PoolBlock* NodeAt(SYS_Pool* pool, uint32_t offset) {
    return reinterpret_cast<SYS_PoolBlock*>(reinterpret_cast<uint8_t*>(pool) + offset);
}

uint32_t HeaderUnits(void* block) {
    return reinterpret_cast<SYS_PoolBlock*>(static_cast<uint8_t*>(block) - 8)->size;
}

uint64_t UnitIndex(SYS_Pool* pool, const void* p) {
    return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - pool->units) / 8;
}

uint64_t ExpectedUnits(size_t bytes) {
    return (bytes + 7) / 8 + 1;
}

struct FreeBlock {
    uint64_t unit;
    uint64_t units;
};

// The free blocks of one list in list order, from the sentinel round.
std::vector<FreeBlock> FreeList(SYS_Pool* pool, SYS_PoolBlock* sentinel, uint32_t rover) {
    std::vector<FreeBlock> out;
    if (rover == 0) {
        return out;
    }
    uint32_t sentinelOffset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(sentinel) -
                                                    reinterpret_cast<uint8_t*>(pool));
    for (uint32_t n = sentinel->link; n != sentinelOffset; n = NodeAt(pool, n)->link) {
        out.push_back({UnitIndex(pool, NodeAt(pool, n)), NodeAt(pool, n)->size});
        if (out.size() > 1000000) {
            ADD_FAILURE() << "free list does not close";
            break;
        }
    }
    return out;
}

// The blocks on a pool's kept lists (see SYS_POOL_KEPT_UNITS), each checked
// to be on the list of its own size and marked as kept.
std::vector<FreeBlock> KeptBlocks(SYS_Pool* pool) {
    std::vector<FreeBlock> out;
    for (uint32_t n = 0; n <= SYS_POOL_KEPT_UNITS; ++n) {
        for (uint32_t b = pool->kept[n]; b != 0; b = NodeAt(pool, b)->link & ~1u) {
            EXPECT_EQ(NodeAt(pool, b)->size, n);
            EXPECT_EQ(NodeAt(pool, b)->link & 1u, 1u);
            out.push_back({UnitIndex(pool, NodeAt(pool, b)), n});
            if (out.size() > 1000000) {
                ADD_FAILURE() << "kept list does not close";
                return out;
            }
        }
    }
    EXPECT_EQ(out.size(), pool->keptCount);
    return out;
}

// Checks one list: strictly ascending, merged, inside [lo, hi) units.
uint64_t CheckList(const std::vector<FreeBlock>& list, uint64_t lo, uint64_t hi) {
    uint64_t sum = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_GE(list[i].unit, lo);
        EXPECT_LE(list[i].unit + list[i].units, hi);
        EXPECT_GT(list[i].units, 0u);
        if (i > 0) {
            EXPECT_LT(list[i - 1].unit + list[i - 1].units, list[i].unit)
                << "free blocks out of order or not merged";
        }
        sum += list[i].units;
    }
    return sum;
}

} // namespace

TEST(Pool, CreationSizes) {
    PoolBuffer buffer(200000);
    EXPECT_EQ(SYS_Pool_Create(buffer.data(), 102399), nullptr);
    EXPECT_EQ(SYS_Pool_Create(nullptr, 200000), nullptr);
    // A block whose offsets would not fit 32 bits is refused before it is touched.
    EXPECT_EQ(SYS_Pool_Create(buffer.data(), (size_t{1} << 32) + 4096), nullptr);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), 102400);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->blockSize, 102400u);
    EXPECT_EQ(pool->units + (pool->total + 1) * 8ULL <=
                  static_cast<uint8_t*>(buffer.data()) + 102400,
              true);
    EXPECT_EQ(pool->firstFitCap, -1);
}

TEST(Pool, UnitArithmetic) {
    struct Case {
        size_t bytes;
        uint32_t units;
    } cases[] = {{0, 1}, {1, 2}, {8, 2}, {9, 3}, {8176, 1023}, {8177, 1024}};
    for (const Case& c : cases) {
        PoolBuffer buffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        void* p = SYS_Pool_Alloc(pool, c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(HeaderUnits(p), c.units) << c.bytes;
        // The first allocation grows the area by 1024 units (or exactly the
        // request when it is larger) and takes the last units of it.
        uint32_t growth = c.units >= 1024 ? c.units : 1024;
        EXPECT_EQ(pool->bottom, growth);
        EXPECT_EQ(UnitIndex(pool, p), growth - c.units + 1u) << c.bytes;
    }
}

TEST(Pool, HugeRequestsAreRefusedNotWrapped) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    EXPECT_EQ(SYS_Pool_UnitsFor(SIZE_MAX), 0u);
    EXPECT_EQ(SYS_Pool_Alloc(pool, SIZE_MAX), nullptr);
    EXPECT_EQ(SYS_Pool_Alloc(pool, 0xFFFFFFFFu), nullptr); // would be one unit if it wrapped
    EXPECT_EQ(SYS_Pool_AllocFirstFit(pool, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(pool->bottom, 0u);
    EXPECT_EQ(pool->top, 0u);
    EXPECT_NE(SYS_Pool_Alloc(pool, 100), nullptr);
}

TEST(Pool, LargeRequestGrowsByItsOwnSize) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    ASSERT_NE(SYS_Pool_Alloc(pool, 100), nullptr);
    uint32_t before = pool->bottom;
    ASSERT_NE(SYS_Pool_Alloc(pool, 20000), nullptr); // more than the free rest
    EXPECT_EQ(pool->bottom - before, ExpectedUnits(20000));
}

TEST(Pool, AdjacentBlocksMergeInEitherOrder) {
    for (int order = 0; order < 2; ++order) {
        PoolBuffer buffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        void* a = SYS_Pool_Alloc(pool, 64);
        void* b = SYS_Pool_Alloc(pool, 64);
        void* keep = SYS_Pool_Alloc(pool, 64); // keeps a and b off the big free rest
        ASSERT_TRUE(a && b && keep);
        SYS_Pool_Free(pool, order ? a : b);
        SYS_Pool_Free(pool, order ? b : a);
        SYS_PoolStatistics stats;
        SYS_GetStatistics(pool, &stats);
        EXPECT_EQ(stats.bestFit.count, 2u) << "the free rest and one merged block";
        auto list = FreeList(pool, &pool->bestSentinel, pool->bestRover);
        CheckList(list, 0, pool->bottom);
        EXPECT_EQ(list.back().units, 2 * ExpectedUnits(64));
        SYS_Pool_Free(pool, keep);
        EXPECT_EQ(FreeList(pool, &pool->bestSentinel, pool->bestRover).size(), 1u);
    }
}

namespace {

struct HandlerProbe {
    int calls = 0;
    SYS_Pool* pool = nullptr;
    void* release = nullptr;          // a first-fit block the handler frees
    std::vector<void*> releaseBest{}; // best-fit blocks the handler frees
};

int CountingHandler(void* argument) {
    auto* probe = static_cast<HandlerProbe*>(argument);
    ++probe->calls;
    if (probe->release) {
        SYS_Pool_FreeFirstFit(probe->pool, probe->release);
        probe->release = nullptr;
    }
    for (void* block : probe->releaseBest) {
        SYS_Pool_Free(probe->pool, block);
    }
    probe->releaseBest.clear();
    return 0;
}

// Fills the middle with best-fit blocks until it has no room for 1024 units;
// the blocks go to `blocks` when given.
void ExhaustMiddle(SYS_Pool* pool, std::vector<void*>* blocks = nullptr) {
    while (pool->total - pool->top - pool->bottom >= 1024) {
        void* p = SYS_Pool_Alloc(pool, 8000);
        ASSERT_NE(p, nullptr);
        if (blocks) {
            blocks->push_back(p);
        }
    }
}

} // namespace

TEST(Pool, LowMemoryHandler) {
    // The handler is worth calling only when the first-fit area has grown
    // since it was registered: that is the memory it can give back.
    struct Case {
        const char* name;
        bool suspend;
        bool firstFitBeforeRegistration;
        int expectedCalls;
    } cases[] = {
        {"called once per failing allocation", false, false, 2},
        {"not while first fit is suspended", true, false, 0},
        {"not when registered size + request + bottom reaches the total", false, true, 0},
    };
    for (const Case& c : cases) {
        PoolBuffer buffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        HandlerProbe probe;
        probe.pool = pool;
        if (c.firstFitBeforeRegistration) {
            ASSERT_NE(SYS_Pool_AllocFirstFit(pool, kPoolBytes / 2), nullptr);
        }
        SYS_Pool_SetLowMemoryHandler(pool, 0x3E800000, CountingHandler, &probe);
        if (!c.firstFitBeforeRegistration) {
            ASSERT_NE(SYS_Pool_AllocFirstFit(pool, kPoolBytes / 2), nullptr);
        }
        ExhaustMiddle(pool);
        pool->suspended = c.suspend;
        EXPECT_EQ(SYS_Pool_Alloc(pool, 9000), nullptr) << c.name;
        EXPECT_EQ(SYS_Pool_Alloc(pool, 9000), nullptr) << c.name;
        EXPECT_EQ(probe.calls, c.expectedCalls) << c.name;
    }
}

TEST(Pool, HandlerThatFreesMemoryLetsTheAllocationSucceed) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    HandlerProbe probe;
    probe.pool = pool;
    SYS_Pool_SetLowMemoryHandler(pool, 0x3E800000, CountingHandler, &probe);
    probe.release = SYS_Pool_AllocFirstFit(pool, 30000); // given back to the middle when freed
    ASSERT_NE(probe.release, nullptr);
    ExhaustMiddle(pool);
    EXPECT_NE(SYS_Pool_Alloc(pool, 9000), nullptr);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(pool->top, 0u);
}

TEST(Pool, HandlerThatFreesBestFitBlocksLetsTheAllocationSucceed) {
    // The middle stays full; what the handler freed into the best-fit list
    // (two adjacent 8,000-byte blocks, merged) serves the request.
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    HandlerProbe probe;
    probe.pool = pool;
    SYS_Pool_SetLowMemoryHandler(pool, 0x3E800000, CountingHandler, &probe);
    // First fit grows after the registration, so the handler is worth calling;
    // this handler keeps that memory and frees best-fit blocks instead.
    ASSERT_NE(SYS_Pool_AllocFirstFit(pool, 30000), nullptr);
    std::vector<void*> blocks;
    ExhaustMiddle(pool, &blocks);
    ASSERT_GE(blocks.size(), 4u);
    probe.releaseBest = {blocks[1], blocks[2]};
    uint32_t bottom = pool->bottom;
    void* p = SYS_Pool_Alloc(pool, 9000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(pool->bottom, bottom) << "served from the freed blocks, not by growth";
    // Between the live neighbours of the freed pair.
    auto* q = static_cast<uint8_t*>(p);
    EXPECT_GE(q - 8, static_cast<uint8_t*>(blocks[0]) - 8 + ExpectedUnits(8000) * 8);
    EXPECT_LE(q - 8 + ExpectedUnits(9000) * 8, static_cast<uint8_t*>(blocks[3]) - 8);
}

TEST(Pool, FirstFitCapLimitsTheTopArea) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    HandlerProbe probe;
    SYS_Pool_SetLowMemoryHandler(pool, 16384, CountingHandler, &probe); // cap 2048 units
    EXPECT_NE(SYS_Pool_AllocFirstFit(pool, 8000), nullptr);
    EXPECT_NE(SYS_Pool_AllocFirstFit(pool, 8000), nullptr);
    EXPECT_EQ(SYS_Pool_AllocFirstFit(pool, 8000), nullptr);
    EXPECT_EQ(pool->top, 2048u);
}

TEST(Pool, LendingRefusesAllocationsUntilReturned) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    void* a = SYS_Pool_Alloc(pool, 100); // the last 14 units of the first chunk
    void* b = SYS_Pool_Alloc(pool, 100); // the 14 below
    void* c = SYS_Pool_Alloc(pool, 100);
    void* ff = SYS_Pool_AllocFirstFit(pool, 100);
    ASSERT_TRUE(a && b && c && ff);
    SYS_Pool_Free(pool, a); // free and touching the middle
    SYS_Pool_Free(pool, c); // merges into the rest; the rover stays below a
    void* address = nullptr;
    size_t size = 0;
    ASSERT_EQ(SYS_Pool_LendFreeTail(pool, &address, &size), 0);
    EXPECT_EQ(pool->bottom, 1024u - ExpectedUnits(100)) << "a went back to the middle";
    EXPECT_EQ(address, pool->units + pool->bottom * 8ULL);
    EXPECT_EQ(size, (pool->total - pool->top - pool->bottom) * 8ULL);
    EXPECT_EQ(SYS_Pool_Alloc(pool, 8), nullptr);
    EXPECT_EQ(SYS_Pool_AllocFirstFit(pool, 8), nullptr);
    SYS_Pool_FreeFirstFit(pool, ff); // dropped while lent
    SYS_Pool_ReturnFreeTail(pool, address);
    EXPECT_NE(SYS_Pool_Alloc(pool, 8), nullptr);
    EXPECT_NE(SYS_Pool_AllocFirstFit(pool, 8), nullptr);
    SYS_Pool_Free(pool, b);
}

TEST(Pool, FirstFitBlockFreedWhileSuspendedIsNotReused) {
    PoolBuffer buffer(kPoolBytes);
    SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
    void* keep = SYS_Pool_AllocFirstFit(pool, 100);
    void* dropped = SYS_Pool_AllocFirstFit(pool, 100);
    ASSERT_TRUE(keep && dropped);
    pool->suspended = 1;
    EXPECT_EQ(SYS_Pool_AllocFirstFit(pool, 100), nullptr);
    SYS_Pool_FreeFirstFit(pool, dropped);
    pool->suspended = 0;
    for (int i = 0; i < 20; ++i) {
        void* p = SYS_Pool_AllocFirstFit(pool, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, dropped);
    }
}

// Frees that are not the allocator's to take are ignored and leave the pool
// as it was: a second free of a block (also after it merged with a free
// neighbour), a block of the other allocator or of another pool, and an
// address that is no block. Debug builds say so on the error stream.
TEST(Pool, BadFreesAreIgnored) {
    struct Blocks {
        void *a, *b, *c, *f1, *f2, *f3, *other;
    };
    using Step = std::function<void(SYS_Pool*, Blocks&)>;
    struct Case {
        const char* name;
        Step setup;
        Step badFree;
    };
    const std::vector<Case> cases = {
        {"a block freed twice", [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.b); },
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.b); }},
        {"a block freed twice after it merged into the free block below",
         [](SYS_Pool* p, Blocks& k) {
             SYS_Pool_Free(p, k.c);
             SYS_Pool_Free(p, k.b);
         },
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.b); }},
        {"a block freed twice after the free block above merged into it",
         [](SYS_Pool* p, Blocks& k) {
             SYS_Pool_Free(p, k.b);
             SYS_Pool_Free(p, k.c);
         },
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.c); }},
        {"the upper block of a merged pair freed again",
         [](SYS_Pool* p, Blocks& k) {
             SYS_Pool_Free(p, k.b);
             SYS_Pool_Free(p, k.c);
         },
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.b); }},
        {"a first-fit block freed twice",
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_FreeFirstFit(p, k.f2); },
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_FreeFirstFit(p, k.f2); }},
        {"a first-fit block given to best fit", [](SYS_Pool*, Blocks&) {},
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.f2); }},
        {"a best-fit block given to first fit", [](SYS_Pool*, Blocks&) {},
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_FreeFirstFit(p, k.b); }},
        {"a block of another pool", [](SYS_Pool*, Blocks&) {},
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, k.other); }},
        {"an address inside a block", [](SYS_Pool*, Blocks&) {},
         [](SYS_Pool* p, Blocks& k) { SYS_Pool_Free(p, static_cast<uint8_t*>(k.b) + 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolBuffer buffer(kPoolBytes), otherBuffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        SYS_Pool* other = SYS_Pool_Create(otherBuffer.data(), kPoolBytes);
        // Best-fit blocks come from the top of the first chunk downwards
        // (a above b above c); first-fit blocks likewise in the top area.
        Blocks k{};
        k.a = SYS_Pool_Alloc(pool, 64);
        k.b = SYS_Pool_Alloc(pool, 64);
        k.c = SYS_Pool_Alloc(pool, 64);
        void* below = SYS_Pool_Alloc(pool, 64); // keeps c off the free rest
        k.f1 = SYS_Pool_AllocFirstFit(pool, 64);
        k.f2 = SYS_Pool_AllocFirstFit(pool, 64);
        k.f3 = SYS_Pool_AllocFirstFit(pool, 64); // keeps f2 off the area's lower edge
        k.other = SYS_Pool_Alloc(other, 64);
        ASSERT_TRUE(k.a && k.b && k.c && below && k.f1 && k.f2 && k.f3 && k.other);
        c.setup(pool, k);
        const auto best = FreeList(pool, &pool->bestSentinel, pool->bestRover);
        const auto first = FreeList(pool, &pool->firstSentinel, pool->firstRover);
        const uint32_t bottom = pool->bottom, top = pool->top;
        testing::internal::CaptureStderr();
        c.badFree(pool, k);
        const std::string report = testing::internal::GetCapturedStderr();
#ifndef NDEBUG
        EXPECT_NE(report.find("ignored"), std::string::npos);
#endif
        auto same = [](const std::vector<FreeBlock>& x, const std::vector<FreeBlock>& y) {
            if (x.size() != y.size()) {
                return false;
            }
            for (size_t i = 0; i < x.size(); ++i) {
                if (x[i].unit != y[i].unit || x[i].units != y[i].units) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(same(FreeList(pool, &pool->bestSentinel, pool->bestRover), best));
        EXPECT_TRUE(same(FreeList(pool, &pool->firstSentinel, pool->firstRover), first));
        EXPECT_EQ(pool->bottom, bottom);
        EXPECT_EQ(pool->top, top);
        // The live blocks are not handed out again.
        for (int i = 0; i < 40; ++i) {
            void* p = i % 2 ? SYS_Pool_AllocFirstFit(pool, 64) : SYS_Pool_Alloc(pool, 64);
            ASSERT_NE(p, nullptr);
            EXPECT_NE(p, k.a);
            EXPECT_NE(p, k.f1);
            EXPECT_NE(p, k.f3);
            EXPECT_NE(p, below);
        }
    }
}

// Random allocate / free / first-fit / lend sequences against the model.
TEST(Pool, RandomSequencesMatchTheIntervalModel) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        PoolBuffer buffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        std::mt19937 random(seed);
        struct Live {
            size_t bytes;
            bool firstFit;
            uint8_t fill;
        };
        std::map<uint8_t*, Live> live;
        auto sizeOf = [&]() -> size_t {
            switch (random() % 4) {
            case 0:
                return random() % 16;
            case 1:
                return random() % 512;
            case 2:
                return random() % 8000;
            default:
                return 8000 + random() % 30000;
            }
        };
        for (int step = 0; step < 3000; ++step) {
            unsigned op = random() % 10;
            if (op < 4 || live.empty()) {
                bool firstFit = op % 2 == 1;
                size_t bytes = sizeOf();
                auto* p = static_cast<uint8_t*>(firstFit ? SYS_Pool_AllocFirstFit(pool, bytes)
                                                         : SYS_Pool_Alloc(pool, bytes));
                if (p == nullptr) {
                    continue;
                }
                ASSERT_EQ(HeaderUnits(p), ExpectedUnits(bytes));
                uint8_t* lo = p - 8;
                uint8_t* hi = lo + ExpectedUnits(bytes) * 8;
                ASSERT_GE(lo, pool->units);
                ASSERT_LE(hi, pool->units + pool->total * 8ULL);
                // No overlap with the live neighbours.
                auto next = live.lower_bound(p);
                if (next != live.end()) {
                    ASSERT_LE(hi, next->first - 8);
                }
                if (next != live.begin()) {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first - 8 + ExpectedUnits(prev->second.bytes) * 8, lo);
                }
                uint8_t fill = static_cast<uint8_t>(random());
                std::memset(p, fill, bytes);
                live[p] = {bytes, firstFit, fill};
            } else if (op < 9) {
                auto it = live.begin();
                std::advance(it, random() % live.size());
                for (size_t i = 0; i < it->second.bytes; ++i) {
                    ASSERT_EQ(it->first[i], it->second.fill) << "block contents overwritten";
                }
                if (it->second.firstFit) {
                    SYS_Pool_FreeFirstFit(pool, it->first);
                } else {
                    SYS_Pool_Free(pool, it->first);
                }
                live.erase(it);
            } else {
                void* address = nullptr;
                size_t size = 0;
                ASSERT_EQ(SYS_Pool_LendFreeTail(pool, &address, &size), 0);
                auto* a = static_cast<uint8_t*>(address);
                EXPECT_EQ(a, pool->units + pool->bottom * 8ULL);
                EXPECT_EQ(size, (pool->total - pool->top - pool->bottom) * 8ULL);
                std::memset(a, 0xEE, size); // the borrower may scribble over all of it
                SYS_Pool_ReturnFreeTail(pool, address);
            }
            // Accounting: each area is exactly its live blocks plus its free list.
            uint64_t bestLive = 0, firstLive = 0;
            for (const auto& [p, l] : live) {
                (l.firstFit ? firstLive : bestLive) += ExpectedUnits(l.bytes);
                uint64_t unit = UnitIndex(pool, p - 8);
                if (l.firstFit) {
                    ASSERT_GE(unit, pool->total - pool->top);
                } else {
                    ASSERT_LT(unit, pool->bottom);
                }
            }
            uint64_t bestFree =
                CheckList(FreeList(pool, &pool->bestSentinel, pool->bestRover), 0, pool->bottom);
            uint64_t firstFree = CheckList(FreeList(pool, &pool->firstSentinel, pool->firstRover),
                                           pool->total - pool->top, pool->total);
            ASSERT_EQ(bestLive + bestFree, pool->bottom) << "seed " << seed << " step " << step;
            ASSERT_EQ(firstLive + firstFree, pool->top) << "seed " << seed << " step " << step;
            ASSERT_LE(static_cast<uint64_t>(pool->bottom) + pool->top, pool->total);
            // What the pool says it holds is the model's live blocks.
            SYS_PoolHeld held = {};
            ASSERT_EQ(SYS_Pool_Held(pool, &held), 0);
            uint64_t liveBytes = 0;
            for (const auto& [p, l] : live) {
                liveBytes += (ExpectedUnits(l.bytes) - 1) * 8;
            }
            ASSERT_EQ(held.blocks, live.size()) << "seed " << seed << " step " << step;
            ASSERT_EQ(held.bytes, liveBytes) << "seed " << seed << " step " << step;
        }
    }
}

// Best fit against a model of its walk: from the block after the rover round
// the list, the first block of exactly the units asked for, else the first of
// the least surplus, whose last units are handed out. Requests of many small
// sizes and some large ones, freed at random (below and above the rover,
// where a free starts its search at the list's start or at the rover), keep
// the list long and mixed.
TEST(Pool, BestFitTakesTheBlockItsWalkFinds) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        PoolBuffer buffer(kPoolBytes);
        SYS_Pool* pool = SYS_Pool_Create(buffer.data(), kPoolBytes);
        std::mt19937 random(seed);
        std::vector<void*> live;
        int predicted = 0;
        for (int step = 0; step < 6000; ++step) {
            if (live.empty() || random() % 10 < 6) {
                const size_t bytes = random() % 8 == 0 ? 1000 + random() % 3000
                                                       : random() % (8 * 40);
                const uint64_t n = ExpectedUnits(bytes);
                // The model's choice, when the list has a block that fits.
                const auto list = FreeList(pool, &pool->bestSentinel, pool->bestRover);
                int64_t expect = -1;
                if (!list.empty()) {
                    // List order from the block after the rover.
                    const uint64_t roverUnit = pool->bestRover == 0 ? 0
                        : UnitIndex(pool, NodeAt(pool, pool->bestRover));
                    const bool roverIsSentinel =
                        NodeAt(pool, pool->bestRover) == &pool->bestSentinel;
                    size_t start = 0;
                    if (!roverIsSentinel) {
                        while (start < list.size() && list[start].unit <= roverUnit) {
                            ++start;
                        }
                    }
                    uint64_t surplus = UINT64_MAX;
                    for (size_t k = 0; k < list.size(); ++k) {
                        const FreeBlock& f = list[(start + k) % list.size()];
                        if (f.units == n) {
                            expect = int64_t(f.unit);
                            break;
                        }
                        if (f.units > n && f.units - n < surplus) {
                            surplus = f.units - n;
                            expect = int64_t(f.unit + f.units - n);
                        }
                    }
                }
                void* p = SYS_Pool_Alloc(pool, bytes);
                ASSERT_NE(p, nullptr);
                if (expect >= 0) {
                    ASSERT_EQ(int64_t(UnitIndex(pool, static_cast<uint8_t*>(p) - 8)), expect)
                        << "seed " << seed << " step " << step << " units " << n;
                    ++predicted;
                }
                live.push_back(p);
            } else {
                const size_t i = random() % live.size();
                SYS_Pool_Free(pool, live[i]);
                live[i] = live.back();
                live.pop_back();
            }
        }
        EXPECT_GT(predicted, 2000);
        // A long list of many sizes was walked.
        EXPECT_GT(FreeList(pool, &pool->bestSentinel, pool->bestRover).size(), 20u);
    }
}

TEST(JobMemory, CreatesPoolsAndSwitchesThemTogether) {
    PoolBuffer a(300000), c(200000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {300000, 200000};
    EXPECT_EQ(SYS_CreateJobMemory(addresses, sizes, 1, "/nonexistent/"), nullptr);
    size_t small[2] = {300000, 102399};
    EXPECT_EQ(SYS_CreateJobMemory(addresses, small, 2, "/nonexistent/"), nullptr);
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 3, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->currentPool, memory->displayListPool);
    EXPECT_EQ(memory->currentFiles, memory->displayListFiles);
    EXPECT_GT(SYS_GetDisplayListPoolSize(memory), 300000 - 64);
    void* p = SYS_Alloc(memory, 10);
    EXPECT_TRUE(p > a.data() && p < static_cast<uint8_t*>(a.data()) + 300000);
    SYS_SelectRasterPool(memory);
    EXPECT_EQ(memory->currentFiles, memory->rasterFiles);
    void* q = SYS_Alloc(memory, 10);
    EXPECT_TRUE(q > c.data() && q < static_cast<uint8_t*>(c.data()) + 200000);
    SYS_Free(memory, q);
    SYS_SelectDisplayListPool(memory);
    SYS_Free(memory, p);
    SYS_Free(memory, nullptr);
    EXPECT_EQ(SYS_DestroyJobMemory(memory), 0);
}

// A block goes back to the pool that holds it, whichever pool is current; an
// address in neither pool is ignored.
TEST(JobMemory, FreesGoToThePoolThatHoldsTheBlock) {
    PoolBuffer a(300000), c(200000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {300000, 200000};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    void* listBlock = SYS_Alloc(memory, 64);
    void* listFirst = SYS_AllocFirstFit(memory, 64);
    void* keep = SYS_AllocFirstFit(memory, 64);
    SYS_SelectRasterPool(memory);
    void* rasterBlock = SYS_Alloc(memory, 64);
    ASSERT_TRUE(listBlock && listFirst && keep && rasterBlock);
    auto isFree = [](SYS_Pool* pool, void* block, bool firstFit) {
        auto list = firstFit ? FreeList(pool, &pool->firstSentinel, pool->firstRover)
                             : FreeList(pool, &pool->bestSentinel, pool->bestRover);
        if (!firstFit) {
            const auto kept = KeptBlocks(pool);
            list.insert(list.end(), kept.begin(), kept.end());
        }
        const uint64_t unit = UnitIndex(pool, static_cast<uint8_t*>(block) - 8);
        for (const FreeBlock& f : list) {
            if (unit >= f.unit && unit < f.unit + f.units) {
                return true;
            }
        }
        return false;
    };
    // The raster pool is current: display-list blocks still go home.
    SYS_Free(memory, listBlock);
    SYS_FreeFirstFit(memory, listFirst);
    EXPECT_TRUE(isFree(memory->displayListPool, listBlock, false));
    EXPECT_TRUE(isFree(memory->displayListPool, listFirst, true));
    EXPECT_FALSE(isFree(memory->rasterPool, rasterBlock, false));
    SYS_SelectDisplayListPool(memory);
    SYS_Free(memory, rasterBlock);
    EXPECT_TRUE(isFree(memory->rasterPool, rasterBlock, false));
    uint64_t elsewhere[4] = {};
    testing::internal::CaptureStderr();
    SYS_Free(memory, &elsewhere[2]);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(SYS_DestroyJobMemory(memory), 0);
}

// The injected fault belongs to the job memory a test sets it on: two job
// memories keep their own counts, and each fails once, at its own n-th
// allocation.
TEST(JobMemory, InjectedFaultsBelongToTheirMemory) {
    PoolBuffer a(300000), c(200000), d(300000), e(200000);
    void* first[2] = {a.data(), c.data()};
    void* second[2] = {d.data(), e.data()};
    size_t sizes[2] = {300000, 200000};
    SYS_JobMemory* one = SYS_CreateJobMemory(first, sizes, 2, "/nonexistent/");
    SYS_JobMemory* two = SYS_CreateJobMemory(second, sizes, 2, "/nonexistent/");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    SYS_FailNthJobAllocation(one, 3);
    SYS_FailNthJobAllocation(two, 2);
    std::vector<bool> gotOne, gotTwo;
    for (int i = 0; i < 5; ++i) {
        gotOne.push_back(SYS_Alloc(one, 16) != nullptr);
        gotTwo.push_back(SYS_Alloc(two, 16) != nullptr);
    }
    EXPECT_EQ(gotOne, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(gotTwo, (std::vector<bool>{true, false, true, true, true}));
    // Cleared on one memory, the other's stays.
    SYS_FailNthJobAllocation(one, 2);
    SYS_FailNthJobAllocation(two, 1);
    SYS_FailNthJobAllocation(two, 0);
    EXPECT_NE(SYS_Alloc(two, 16), nullptr);
    EXPECT_NE(SYS_Alloc(one, 16), nullptr);
    EXPECT_EQ(SYS_Alloc(one, 16), nullptr);
    EXPECT_EQ(SYS_DestroyJobMemory(one), 0);
    EXPECT_EQ(SYS_DestroyJobMemory(two), 0);
}

// Job memory keeps the small blocks it frees for its next allocations of
// their sizes. Random allocations and frees (small sizes around the kept
// limit, larger ones, second frees of kept and listed blocks, frees of kept
// blocks straight to the pool, pool switches, lending) against the interval
// model: live blocks never overlap and keep their contents, and each pool's
// best-fit area is exactly its live blocks, its free list and its kept
// blocks.
TEST(JobMemory, KeptBlocksMatchTheIntervalModel) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        PoolBuffer a(2000000), c(1000000);
        void* addresses[2] = {a.data(), c.data()};
        size_t sizes[2] = {2000000, 1000000};
        SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
        ASSERT_NE(memory, nullptr);
        SYS_Pool* pools[2] = {memory->displayListPool, memory->rasterPool};
        // What the job memory itself takes from its pools at creation.
        uint64_t own[2];
        for (int i = 0; i < 2; ++i) {
            own[i] = pools[i]->bottom -
                     CheckList(FreeList(pools[i], &pools[i]->bestSentinel, pools[i]->bestRover),
                               0, pools[i]->bottom);
        }
        std::mt19937 random(seed);
        struct Live {
            size_t bytes;
            uint8_t fill;
        };
        std::map<uint8_t*, Live> live;
        std::vector<uint8_t*> freed; // freed, their memory not handed out since
        int reused = 0, secondFrees = 0;
        std::map<uint8_t*, bool> wasFreed;
        auto sizeOf = [&]() -> size_t {
            switch (random() % 6) {
            case 0:
                return random() % 16;
            case 1:
            case 2:
                return 8 * (random() % 8) + 40; // a few common record sizes
            case 3:
                return (SYS_POOL_KEPT_UNITS - 3) * 8 + random() % 40; // about the limit
            case 4:
                return random() % 600;
            default:
                return 600 + random() % 20000;
            }
        };
        testing::internal::CaptureStderr();
        for (int step = 0; step < 4000; ++step) {
            const unsigned op = random() % 20;
            if (op < 8 || live.empty()) {
                const size_t bytes = sizeOf();
                auto* p = static_cast<uint8_t*>(SYS_Alloc(memory, bytes));
                ASSERT_NE(p, nullptr) << step;
                ASSERT_EQ(HeaderUnits(p), ExpectedUnits(bytes));
                uint8_t* lo = p - 8;
                uint8_t* hi = lo + ExpectedUnits(bytes) * 8;
                auto next = live.lower_bound(p);
                if (next != live.end()) {
                    ASSERT_LE(hi, next->first - 8) << "step " << step;
                }
                if (next != live.begin()) {
                    auto prev = std::prev(next);
                    ASSERT_LE(prev->first - 8 + ExpectedUnits(prev->second.bytes) * 8, lo)
                        << "step " << step;
                }
                reused += wasFreed[p] ? 1 : 0;
                // A block whose memory is handed out again can no longer be
                // freed a second time safely (by any pool).
                freed.erase(std::remove_if(freed.begin(), freed.end(),
                                           [&](uint8_t* f) { return f - 8 < hi && f > lo; }),
                            freed.end());
                const uint8_t fill = static_cast<uint8_t>(random());
                std::memset(p, fill, bytes);
                live[p] = {bytes, fill};
            } else if (op < 16) {
                auto it = live.begin();
                std::advance(it, random() % live.size());
                for (size_t i = 0; i < it->second.bytes; ++i) {
                    ASSERT_EQ(it->first[i], it->second.fill) << "block contents overwritten";
                }
                SYS_Free(memory, it->first);
                freed.push_back(it->first);
                wasFreed[it->first] = true;
                live.erase(it);
            } else if (op < 18 && !freed.empty()) {
                // A second free of a block not handed out again (kept, listed
                // or merged): ignored, by the job memory or by the pool.
                uint8_t* p = freed[random() % freed.size()];
                {
                    if (op == 16) {
                        SYS_Free(memory, p);
                    } else {
                        for (SYS_Pool* pool : pools) {
                            if (SYS_Pool_Contains(pool, p)) {
                                SYS_Pool_Free(pool, p);
                            }
                        }
                    }
                    ++secondFrees;
                }
            } else if (op == 18) {
                if (random() % 2 == 0) {
                    SYS_SelectRasterPool(memory);
                } else {
                    SYS_SelectDisplayListPool(memory);
                }
            } else {
                void* address = nullptr;
                size_t size = 0;
                ASSERT_EQ(SYS_LendFreeTail(memory, &address, &size), 0);
                SYS_Pool* pool = memory->currentPool;
                EXPECT_EQ(pool->keptCount, 0u) << "kept blocks go back before the middle is lent";
                EXPECT_EQ(address, pool->units + pool->bottom * 8ULL);
                EXPECT_EQ(SYS_Alloc(memory, 16), nullptr) << "no allocation while lent";
                std::memset(address, 0xEE, size);
                SYS_ReturnFreeTail(memory, address);
            }
            for (int i = 0; i < 2; ++i) {
                SYS_Pool* pool = pools[i];
                uint64_t bestLive = own[i];
                for (const auto& [p, l] : live) {
                    if (SYS_Pool_Contains(pool, p)) {
                        bestLive += ExpectedUnits(l.bytes);
                        ASSERT_LT(UnitIndex(pool, p - 8), pool->bottom);
                    }
                }
                const auto list = FreeList(pool, &pool->bestSentinel, pool->bestRover);
                const uint64_t listed = CheckList(list, 0, pool->bottom);
                uint64_t kept = 0;
                for (const FreeBlock& k : KeptBlocks(pool)) {
                    EXPECT_LE(k.unit + k.units, pool->bottom);
                    kept += k.units;
                }
                ASSERT_EQ(bestLive + listed + kept, pool->bottom) << "step " << step;
            }
        }
        testing::internal::GetCapturedStderr();
        EXPECT_GT(reused, 500) << "kept blocks handed out again";
        EXPECT_GT(secondFrees, 100);
        EXPECT_EQ(SYS_DestroyJobMemory(memory), 0);
    }
}

// Kept blocks are memory the pool can still give: a job memory filled with
// small blocks, all of them freed (and kept), counts them as free, serves a
// request larger than its middle from them, and gives its area back to the
// middle when it is lent.
TEST(JobMemory, KeptBlocksServeLargerRequests) {
    PoolBuffer a(300000), c(200000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {300000, 200000};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    SYS_Pool* pool = memory->displayListPool;
    const uint32_t created = pool->bottom; // the job memory's own records
    std::vector<void*> blocks;
    uint64_t units = 0;
    while (void* p = SYS_Alloc(memory, 40 + 8 * (blocks.size() % 5))) {
        blocks.push_back(p);
        units += HeaderUnits(p);
    }
    ASSERT_GT(blocks.size(), 1000u);
    const uint64_t middle = pool->total - pool->top - pool->bottom;
    SYS_PoolStatistics full{};
    SYS_GetStatistics(pool, &full);
    for (void* p : blocks) {
        SYS_Free(memory, p);
    }
    EXPECT_EQ(pool->keptCount, blocks.size());
    SYS_PoolStatistics freed{};
    SYS_GetStatistics(pool, &freed);
    EXPECT_EQ(freed.freeBytes, full.freeBytes + units * 8);
    // More than the middle holds: the kept blocks merge back to serve it.
    const uint32_t area = pool->bottom;
    void* large = SYS_Alloc(memory, size_t(middle + 2000) * 8);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(pool->keptCount, 0u);
    EXPECT_EQ(pool->bottom, area);
    SYS_Free(memory, large);
    // Small blocks again, kept; lending gives the area back to the middle.
    blocks.clear();
    for (int i = 0; i < 200; ++i) {
        blocks.push_back(SYS_Alloc(memory, 24));
    }
    for (void* p : blocks) {
        SYS_Free(memory, p);
    }
    EXPECT_EQ(pool->keptCount, blocks.size());
    void* address = nullptr;
    size_t size = 0;
    ASSERT_EQ(SYS_LendFreeTail(memory, &address, &size), 0);
    EXPECT_EQ(pool->bottom, created);
    EXPECT_EQ(size, size_t(pool->total - pool->top - pool->bottom) * 8);
    SYS_ReturnFreeTail(memory, address);
    EXPECT_EQ(SYS_DestroyJobMemory(memory), 0);
}

TEST(OutputMemory, AllocatesFromBufferB) {
    PoolBuffer b(200000);
    void* address = b.data();
    size_t size = 200000;
    EXPECT_EQ(SYS_CreateOutputMemory(&address, &size, 2, "/nonexistent/"), nullptr);
    SYS_OutputMemory* memory = SYS_CreateOutputMemory(&address, &size, 1, "/nonexistent/");
    ASSERT_NE(memory, nullptr);
    void* p = SYS_OutputAlloc(memory, 65536);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p > b.data() && p < static_cast<uint8_t*>(b.data()) + 200000);
    SYS_OutputFree(memory, p);
    EXPECT_EQ(SYS_DestroyOutputMemory(memory), 0);
}
