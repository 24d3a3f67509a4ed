// Allocating, copying and clearing devmodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/items/devmode.h"
#include "sandbox.h"
#include "win32.h"

namespace {

// Checks that devmode blocks are allocated, copied and cleared at exactly the size of their kind,
// using patterned source bytes and 0xEE-filled targets so that a byte written out of bounds shows.
class Devmode : public vast::testing::SandboxTest {};

std::vector<BYTE> Pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The sum wraps at 256: seed 3 gives 3, 10, 17 and so on, so neighbouring bytes differ and
        // a shifted copy does not match.
        v[i] = BYTE(seed + i * 7);
    }
    return v;
}

TEST_F(Devmode, AllocGivesAZeroedBlockOfTheKindsSize) {
    for (WORD kind : {WORD(DMKIND_DEVMODE), WORD(DMKIND_EXTENDED), WORD(7)}) {
        SCOPED_TRACE(kind);
        BYTE* dm = static_cast<BYTE*>(dm_Alloc(kind));
        ASSERT_NE(dm, nullptr);
        // Any kind but DMKIND_DEVMODE, such as 7 here, is expected to get the extended size.
        SIZE_T expected = kind == DMKIND_DEVMODE ? DRVDEVMODE_SIZE : DRVDEVMODEEX_SIZE;
        EXPECT_EQ(dm_GetSize(kind), expected);
        EXPECT_EQ(GlobalSize(dm), expected);
        for (SIZE_T i = 0; i < expected; ++i) {
            ASSERT_EQ(dm[i], 0) << i;
        }
        // GlobalFree returns null on success, so the caller can release the block with it
        // directly.
        EXPECT_EQ(GlobalFree(dm), nullptr);
    }
    EXPECT_EQ(dm_GetPrivateSize(), 1356u); // dmDriverExtra of every stored devmode
}

// Copies and clears touch exactly the kind's size: the byte after it keeps
// its value.
TEST_F(Devmode, CopyAndClearStopAtTheKindsSize) {
    for (WORD kind : {WORD(DMKIND_DEVMODE), WORD(DMKIND_EXTENDED)}) {
        SCOPED_TRACE(kind);
        const size_t n = dm_GetSize(kind);
        // One byte beyond the extended size, so that target[n] exists for that kind too.
        std::vector<BYTE> source = Pattern(DRVDEVMODEEX_SIZE + 1, 3);
        std::vector<BYTE> target(DRVDEVMODEEX_SIZE + 1, 0xEE);
        dm_Copy(target.data(), source.data(), kind);
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + n, target.begin()));
        EXPECT_EQ(target[n], 0xEE);

        EXPECT_EQ(dm_Clear(target.data(), kind), 0);
        EXPECT_TRUE(std::all_of(target.begin(), target.begin() + n, [](BYTE b) { return b == 0; }));
        EXPECT_EQ(target[n], 0xEE);
    }
}

TEST_F(Devmode, CopyExtensionCopiesOnlyTheExtension) {
    std::vector<BYTE> source = Pattern(DRVDEVMODEEX_SIZE, 9);
    std::vector<BYTE> target(DRVDEVMODEEX_SIZE, 0xEE);
    dm_CopyExtension(target.data(), source.data());
    for (size_t i = 0; i < DRVDEVMODEEX_SIZE; ++i) {
        // The extension keeps its offset: it starts at DRVDEVMODE_SIZE in both buffers.
        ASSERT_EQ(target[i], i < DRVDEVMODE_SIZE ? 0xEE : source[i]) << i;
    }
}

} // namespace
