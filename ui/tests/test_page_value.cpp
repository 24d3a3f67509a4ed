// pctx_GetValue reads the page context's working settings. The page
// records are read through a hand-built page context, so this test
// stays apart from the item fixtures; the locally answered items need no
// item-access library.
#include <gtest/gtest.h>

#include "common/items/item.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"

namespace {

TEST(PageValue, ReadsTheContextsWorkingSettings) {
    DRVDEVMODEEX devmode = {};
    DEVDATA devData = {};
    PAGECTX context = {};
    context.devmode = reinterpret_cast<BYTE*>(&devmode);
    context.devData = reinterpret_cast<BYTE*>(&devData);
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 99;
    ASSERT_TRUE(pctx_GetValue(&context, FUNCID_LOCAL_THREE, &type, &size, &value));
    EXPECT_EQ(value, 3u);
    ASSERT_TRUE(pctx_GetValue(&context, FUNCID_LOCAL_ZERO, &type, &size, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(pctx_GetValue(nullptr, FUNCID_LOCAL_THREE, &type, &size, &value));
}

} // namespace
