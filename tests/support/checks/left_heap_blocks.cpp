// Linked into every test executable: a test fails with the platform's
// account of what it forgot, each thing with the calls that took it:
// - blocks still allocated in a heap it destroyed (each block's size);
// - what it took and still holds at its end: global and local blocks, heap
//   blocks, and open files, mappings, events, mutexes, threads, registry
//   keys, printers, searches and heaps (each by its kind and name).
// What a fixture sets up for the whole suite is taken outside every test and
// is not counted. A test that leaves things on purpose takes the account
// itself first (vast::testing::TakeLeftHeapBlocks, TakeKeptThings).
#include <gtest/gtest.h>

#include "vast/platform_testing.h"

namespace {

class LeftHeapBlocksCheck : public ::testing::EmptyTestEventListener {
    // Listeners hear a test's start in order of registration and its end in
    // reverse order, so this one (added after the result printer) opens the
    // account after the printer's line and fails the test before it is
    // printed.
    void OnTestStart(const ::testing::TestInfo&) override { vast::testing::StartKeptAccount(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const vast::testing::LeftHeapBlocks left = vast::testing::TakeLeftHeapBlocks();
        if (left.blocks) {
            ADD_FAILURE() << left.blocks << " heap block(s), " << left.bytes
                          << " bytes, were still allocated when their heap was destroyed:\n"
                          << left.report;
        }
        const vast::testing::KeptThings kept = vast::testing::TakeKeptThings();
        if (kept.count) {
            ADD_FAILURE() << kept.count << " thing(s) taken in this test were still held at its end:\n"
                          << kept.report;
        }
    }
};

const bool s_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftHeapBlocksCheck);
    return true;
}();

} // namespace
