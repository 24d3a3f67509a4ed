// Linked into every test executable: a test at whose end a destroyed heap
// is found to have held blocks still allocated fails with the platform's
// account of them (each block's size and the calls that allocated it). A
// test that leaves blocks on purpose takes the account itself first
// (vast::testing::TakeLeftHeapBlocks).
#include <gtest/gtest.h>

#include "vast/platform_testing.h"

namespace {

class LeftHeapBlocksCheck : public ::testing::EmptyTestEventListener {
    // Listeners hear a test's end in reverse order of registration, so this
    // one (added after the result printer) fails the test before it is
    // printed.
    void OnTestEnd(const ::testing::TestInfo&) override {
        const vast::testing::LeftHeapBlocks left = vast::testing::TakeLeftHeapBlocks();
        if (left.blocks) {
            ADD_FAILURE() << left.blocks << " heap block(s), " << left.bytes
                          << " bytes, were still allocated when their heap was destroyed:\n"
                          << left.report;
        }
    }
};

const bool s_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftHeapBlocksCheck);
    return true;
}();

} // namespace
