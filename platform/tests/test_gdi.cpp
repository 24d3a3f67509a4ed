// Device contexts of the GDI stand-in: what the engine's font manager does
// with them per page leaves no handle behind.
#include <gtest/gtest.h>

#include "vast/handles.h"
#include "win32.h"

namespace {

TEST(Gdi, ContextsKeepTheirModeAndSelectionAndLeaveNoHandle) {
    HGDIOBJ stock = GetStockObject(SYSTEM_FONT);
    ASSERT_NE(stock, nullptr);
    const size_t before = vast::handles::OpenCount();
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    HDC memory = CreateCompatibleDC(display);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(memory, display);
    EXPECT_NE(vast::handles::ToId(display), 0u); // a 32-bit id like every handle

    EXPECT_EQ(GetMapMode(display), MM_TEXT);
    EXPECT_EQ(SetMapMode(display, MM_TWIPS), MM_TEXT);
    EXPECT_EQ(SetMapMode(display, MM_TEXT), MM_TWIPS);
    EXPECT_EQ(SetMapMode(display, 99), 0);
    EXPECT_EQ(GetMapMode(display), MM_TEXT);

    // A fresh context holds the stock object; selecting hands back the
    // previous one, and a stock object deletes without effect.
    EXPECT_EQ(SelectObject(memory, stock), stock);
    EXPECT_EQ(SelectObject(memory, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(stock));
    EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), stock);

    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(display));
    EXPECT_FALSE(DeleteDC(display));
    EXPECT_EQ(vast::handles::OpenCount(), before);
}

TEST(Gdi, OnlyTheDisplayOpensAndBadHandlesFail) {
    HDC byDevice = CreateDCA(nullptr, "display", nullptr, nullptr);
    ASSERT_NE(byDevice, nullptr);
    EXPECT_TRUE(DeleteDC(byDevice));
    SetLastError(0);
    EXPECT_EQ(CreateDCA("WINSPOOL", "Printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(uintptr_t(0x7FFF))), nullptr);
    EXPECT_EQ(SetMapMode(nullptr, MM_TEXT), 0);
    EXPECT_EQ(GetStockObject(20), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
    // A device context is not a GDI object.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, dc), nullptr);
    EXPECT_FALSE(DeleteObject(dc));
    EXPECT_TRUE(DeleteDC(dc));
}

} // namespace
