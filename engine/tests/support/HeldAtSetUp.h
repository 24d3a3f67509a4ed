// What an engine pool, temp-file manager, output memory or job memory still
// holds (blocks handed out and their bytes, files open, table slots lost),
// taken when a fixture's set-up ends and compared when its tear-down
// begins: a block or a file that a refused call kept is seen in the test
// that drove the refusal, not only at the end of a whole job or never.
// A fixture keeps one HeldAtSetUp per memory it makes:
//   held_.Take(pool_);                // last in SetUp
//   EXPECT_EQ(held_.Check(), "");     // first in TearDown, before the memory goes
// (no test framework here: the display-list harness is built into a
// benchmark too).
#pragma once

#include <cstdint>
#include <string>

#include "SYS_Pool.h"
#include "SYS_TempFile.h"

namespace engine_test {

// One account: the pools' blocks and bytes (one pool, or job memory's
// display-list and raster pools), the files the managers track as open and
// their slots lost.
struct HeldAccount {
    SYS_PoolHeld pools[2] = {};
    int openFiles = 0;
    int lostSlots = 0;
    bool damaged = false; // a pool's blocks do not tile its area
    bool operator==(const HeldAccount& o) const {
        return pools[0].blocks == o.pools[0].blocks && pools[0].bytes == o.pools[0].bytes &&
               pools[1].blocks == o.pools[1].blocks && pools[1].bytes == o.pools[1].bytes &&
               openFiles == o.openFiles && lostSlots == o.lostSlots && damaged == o.damaged;
    }
    std::string Describe() const {
        std::string out;
        for (const SYS_PoolHeld& p : pools) {
            out +=
                std::to_string(p.blocks) + " block(s) of " + std::to_string(p.bytes) + " bytes, ";
        }
        return out + std::to_string(openFiles) + " file(s) open, " + std::to_string(lostSlots) +
               " slot(s) lost" + (damaged ? ", a pool damaged" : "");
    }
};

inline void AddFiles(const SYS_TempFileManager* manager, HeldAccount* account) {
    SYS_TempFilesHeld files{};
    SYS_TempFileManager_Held(manager, &files);
    account->openFiles += files.openFiles;
    account->lostSlots += files.lostSlots;
}

inline HeldAccount Held(SYS_Pool* pool) {
    HeldAccount a;
    a.damaged = SYS_Pool_Held(pool, &a.pools[0]) != 0;
    return a;
}
inline HeldAccount Held(SYS_TempFileManager* manager) {
    HeldAccount a;
    AddFiles(manager, &a);
    return a;
}
inline HeldAccount Held(SYS_OutputMemory* memory) {
    HeldAccount a = Held(memory->pool);
    AddFiles(memory->files, &a);
    return a;
}
inline HeldAccount Held(SYS_JobMemory* memory) {
    HeldAccount a;
    SYS_JobMemoryHeld held{};
    a.damaged = SYS_JobMemory_Held(memory, &held) != 0;
    a.pools[0] = held.displayList;
    a.pools[1] = held.raster;
    a.openFiles = held.openFiles;
    a.lostSlots = held.lostSlots;
    return a;
}

// The account of one memory at set-up, and the check of it at tear-down.
template <typename Memory> class HeldAtSetUp {
  public:
    void Take(Memory* memory) {
        memory_ = memory;
        if (memory_ != nullptr) {
            atSetUp_ = Held(memory_);
        }
    }
    // "" when the memory holds what it held at set-up, else what it holds
    // then and now. Forgets the memory, which its owner destroys next.
    std::string Check() {
        std::string out;
        if (memory_ != nullptr) {
            const HeldAccount now = Held(memory_);
            if (!(now == atSetUp_)) {
                out = "the engine memory holds " + now.Describe() + "; after set-up it held " +
                      atSetUp_.Describe();
            }
        }
        memory_ = nullptr;
        return out;
    }

  private:
    Memory* memory_ = nullptr;
    HeldAccount atSetUp_;
};

} // namespace engine_test
