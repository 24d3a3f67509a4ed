// Every deliverable loads by its Windows name, runs its entry point, and
// unloads cleanly.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "win32.h"

namespace {

class Deliverables : public vast::testing::SandboxTest {};

TEST_F(Deliverables, LoadByWindowsNameAndUnload) {
    struct Case {
        const char16_t* name;
        const char* anExport; // one function the library must offer
    } cases[] = {
        {u"VASTzdPRN.DLL", nullptr}, // the engine under the name the data file gives it
        {u"vastgfx.dll", "DllMain"},         {u"vastui.dll", "DllInitialize"},
        {u"vastmon.dll", "DllEntryPoint"},   {u"vastaux.dll", "dma_GetValue"},
        {u"VASTISPRN.DLL", "SO_WriteSpool"}, {u"VASTRPRM.DLL", "RES_GetBuffer"},
    };
    for (const auto& c : cases) {
        HMODULE m = LoadLibraryW(c.name);
        ASSERT_NE(m, nullptr) << "error " << GetLastError();
        if (c.anExport) {
            EXPECT_NE(GetProcAddress(m, c.anExport), nullptr) << c.anExport;
        }
        // Nothing of the common library leaks out of the driver libraries.
        EXPECT_EQ(GetProcAddress(m, "mod_Init"), nullptr);
        EXPECT_TRUE(FreeLibrary(m));
    }
}

} // namespace

namespace {

// The interface library takes its reference on the item-access library at
// load, found through its own string table, and gives it back at unload.
TEST_F(Deliverables, InterfaceLibraryHoldsTheItemLibraryWhileLoaded) {
    ASSERT_EQ(GetModuleHandleW(u"vastaux.dll"), nullptr);
    HMODULE ui = LoadLibraryW(u"vastui.dll");
    ASSERT_NE(ui, nullptr);
    EXPECT_NE(GetModuleHandleW(u"vastaux.dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(ui));
    EXPECT_EQ(GetModuleHandleW(u"vastaux.dll"), nullptr);
}

} // namespace

namespace {

// Installed in the printer's driver folder, a driver library finds the
// libraries it loads beside itself, by full path: the item-access library
// the interface library loads at start-up comes from that folder.
TEST_F(Deliverables, InstalledLibrariesLoadOneAnotherFromTheDriverFolder) {
    vast::testing::LinkDeliverables();
    const std::u16string folder(vast::testing::kDriverFolder);
    HMODULE ui = LoadLibraryW((folder + u"\\VASTUI.DLL").c_str());
    ASSERT_NE(ui, nullptr) << GetLastError();
    EXPECT_EQ(vast::testing::ModuleFileName(ui), folder + u"\\libvastui.so");
    // vastui loaded it by full path from its own folder.
    EXPECT_EQ(vast::testing::ModuleFileName(GetModuleHandleW(u"vastaux.dll")),
              folder + u"\\libvastaux.so");
    EXPECT_TRUE(FreeLibrary(ui));
    EXPECT_EQ(GetModuleHandleW(u"vastaux.dll"), nullptr);
}

} // namespace
