// The trace switches of vast.cfg: the Log value and the FuncID list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/services/mod.h"
#include "common/config/trc.h"
#include "sandbox.h"
#include "win32.h"

namespace {

// Checks how the trace settings are read from the vast.cfg beside the driver module. Each test
// writes that file into the sandbox directory behind C:\drv, lets the trc functions parse it, and
// then looks at the flags and id list they keep between calls. The sandbox must be up before the
// directory is made and mod_Init is called, since the path is built from the module's directory;
// TearDown goes in reverse.
class TraceConfig : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/drv"));
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    }
    void TearDown() override {
        // Also runs after the path test has shut the module down itself, so a second call must do
        // no harm.
        mod_Shutdown();
        SandboxTest::TearDown();
    }
    void WriteCfg(const std::string& text) {
        // Binary mode keeps the line ends as each test wrote them, and the temporary stream closes
        // the file at the end of the statement, before it is read.
        std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << text;
    }
    std::vector<WORD> List() {
        WORD list[TRC_MAX_DDMID];
        int n = trc_GetDdmidList(list, TRC_MAX_DDMID);
        return std::vector<WORD>(list, list + n);
    }
};

TEST_F(TraceConfig, PathIsTheModuleDirectoryPlusVastCfg) {
    LPWSTR path = trc_GetCfgPath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::u16string(path), u"C:\\drv\\vast.cfg");
    // The buffer has a fixed size of 261 two-byte characters, however short the path; this one
    // needs 15. The caller frees it.
    EXPECT_EQ(GlobalSize(path), 522u);
    GlobalFree(path);
    mod_Shutdown();
    EXPECT_EQ(trc_GetCfgPath(), nullptr); // no module directory
}

TEST_F(TraceConfig, LogValues) {
    struct Case {
        const char* line;
        DWORD flags;
        int read;
    } cases[] = {
        {"Log=1", 1, 1},
        {"Log=3", 3, 1},
        {"log = 0x80000003", 0x80000003u, 1},
        {"Log=0X1f", 0x1F, 1},
        {"Log=0x00000003", 3, 1},  // 10 characters
        {"Log=0x000000003", 0, 0}, // 11 characters
        {"Log=0x", 0, 0},
        {"Log=12a", 0, 0},
        {"Log=-1", 0, 0},
        {"Log=", 0, 0},
        {"Other=3", 0, 1}, // absent: reads as "0"
    };
    for (const Case& c : cases) {
        WriteCfg(std::string("[LOG]\r\n") + c.line + "\r\n");
        // Loading returns 1 even for a malformed value, which only leaves the flags at 0;
        // trc_ReadSettings below tells the two apart.
        EXPECT_EQ(trc_LoadSettings(), 1);
        EXPECT_EQ(trc_GetFlags(), c.flags) << c.line;
        // Bit 0 alone decides whether tracing is on.
        EXPECT_EQ(trc_IsEnabled(), (c.flags & 1) ? TRUE : FALSE) << c.line;
        EXPECT_EQ(trc_ReadSettings(), c.read) << c.line;
    }
}

TEST_F(TraceConfig, MissingFileOrSectionSwitchesTracingOff) {
    WriteCfg("[LOG]\nLog=3\n");
    trc_LoadSettings();
    // Nonzero flags first, so the zeros below prove a reset and not just the starting state.
    ASSERT_EQ(trc_GetFlags(), 3u);
    WriteCfg("[OTHER]\nLog=3\n");
    trc_LoadSettings();
    EXPECT_EQ(trc_GetFlags(), 0u);
    std::filesystem::remove(HostFile("c/drv/vast.cfg"));
    EXPECT_EQ(trc_ReadSettings(), 0);
    EXPECT_EQ(trc_GetFlags(), 0u);
    EXPECT_FALSE(trc_IsEnabled());
}

TEST_F(TraceConfig, FuncIdListKeepsEachIdOnceInOrder) {
    WriteCfg("[LOG]\n"
             "Log=0x21\n"
             "LOGOUT.DDMID=0x133\n"
             "logout.ddmid=307\n"
             "LOGOUT.DDMID=\n"
             "LOGOUT.DDMID=zz\n"
             "LOGOUT.DDMID=5\n"
             "[NEXT]\n"
             "LOGOUT.DDMID=9\n");
    EXPECT_EQ(trc_ReadSettings(), 1);
    // 0x133 is 307, so the second line is a duplicate. The empty and zz entries add nothing, and 9
    // belongs to another section.
    EXPECT_EQ(List(), (std::vector<WORD>{307, 5}));

    // Re-reading rebuilds the list.
    WriteCfg("[LOG]\nLog=1\nLOGOUT.DDMID=8202\n");
    trc_LoadSettings();
    EXPECT_EQ(List(), (std::vector<WORD>{8202}));
    WriteCfg("[LOG]\nLog=1\n");
    trc_LoadSettings();
    EXPECT_TRUE(List().empty());
}

TEST_F(TraceConfig, FuncIdListHoldsAtMost256Lines) {
    std::string text = "[LOG]\nLog=1\n";
    for (int i = 1; i <= 300; ++i) {
        text += "LOGOUT.DDMID=" + std::to_string(i) + "\n";
    }
    WriteCfg(text);
    trc_LoadSettings();
    std::vector<WORD> list = List();
    ASSERT_EQ(list.size(), 256u);
    EXPECT_EQ(list.front(), 1);
    // The first 256 ids stay and 257 to 300 are dropped.
    EXPECT_EQ(list.back(), 256);
}

} // namespace
