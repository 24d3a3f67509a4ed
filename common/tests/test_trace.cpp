// The trace log: entry and exit lines of exported functions (through a test
// library of its own), free lines, the line limit and devmode dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "common/config/trc.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Checks the trace log by writing a settings file into a sandboxed C: drive, making trace calls
// and comparing the resulting file byte for byte. Two fixtures share one base: one loads a probe
// library and calls its exports, the other calls the trc_ functions linked into this program. Both
// depend on a frozen clock for predictable line prefixes. Settings are cached by the traced code,
// so a test must write vast.cfg before the library loads or the settings are read again.
constexpr char kTraceFile[] = "c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt";

// Pads with zeros to eight lower-case digits, so 0x1a2 gives "000001a2"; the fixed width keeps
// every line prefix the same length.
std::string Hex8(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

class TraceBase : public vast::testing::SandboxTest {
  protected:
    // The clock is set before it is frozen, so every line of a test carries the same second and
    // Prefix() can spell the date and time out as constants.
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/drv"));
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 5;
        t.wHour = 7;
        t.wMinute = 8;
        t.wSecond = 9;
        ASSERT_TRUE(vast::testing::SetClockTime(t));
        vast::testing::FreezeClock(true);
    }
    // Replaces the whole file on each call. Binary mode keeps the line ends exactly as given, and
    // the temporary stream closes at the end of the statement, so the text is on disk before any
    // code reads it.
    void WriteCfg(const std::string& text) {
        std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so tests that must prove nothing was created check
    // for the file or folder itself.
    std::string TraceText() {
        std::ifstream in(HostFile(kTraceFile), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool TraceFolderExists() { return std::filesystem::exists(HostFile("c/DEBUG_LOG")); }
    // The prefix of entry and exit lines written by this thread.
    std::string Prefix() {
        // Date and time take 20 characters and the two ids with their brackets 24, 44 in all. The
        // thread id is the caller's, so this matches only lines traced on the thread that calls
        // it.
        return "03-05-2024 07:08:09 P[" + Hex8(GetCurrentProcessId()) + "] T[" +
               Hex8(GetCurrentThreadId()) + "] ";
    }
};

// --- Through a driver-like library -------------------------------------------

class TracedLibrary : public TraceBase {
  protected:
    // Puts the library in the folder that WriteCfg writes vast.cfg to; the copy has to exist
    // before Load() asks for it.
    void SetUp() override {
        TraceBase::SetUp();
        std::filesystem::copy_file(vast::testing::LibraryDir() + "/libtraceprobe.so",
                                   HostFile("c/drv/libtraceprobe.so"));
    }
    // The handle is still null when Load() was not called or found no library. The library is
    // unloaded before the sandbox holding its file is taken down.
    void TearDown() override {
        if (library_) {
            FreeLibrary(library_);
        }
        TraceBase::TearDown();
    }
    // Call this after WriteCfg when a test needs settings, since the library keeps the trace
    // switch it first reads. The DLL name given here resolves to the copied libtraceprobe.so.
    void Load() {
        library_ = LoadLibraryW(u"C:\\drv\\TRACEPROBE.DLL");
        ASSERT_NE(library_, nullptr);
        double_ = reinterpret_cast<int (*)(int)>(GetProcAddress(library_, "ProbeDouble"));
        reload_ = reinterpret_cast<int (*)()>(GetProcAddress(library_, "ProbeReloadSettings"));
        ASSERT_NE(double_, nullptr);
        ASSERT_NE(reload_, nullptr);
    }
    HMODULE library_ = nullptr;
    // Both pointers lead into the loaded library and are valid only until TearDown frees it.
    int (*double_)(int) = nullptr;
    int (*reload_)() = nullptr;
};

TEST_F(TracedLibrary, ExportBracketsLeaveEntryAndExitLines) {
    // Log=3 sets bits 0 and 1, which together turn on entry and exit lines.
    WriteCfg("[LOG]\r\nLog=3\r\n");
    Load();
    EXPECT_EQ(double_(21), 42);
    EXPECT_EQ(double_(-5), -10);
    std::string p = Prefix();
    EXPECT_EQ(TraceText(),
              p + "IN <<ProbeDouble\r\n" + p + "OUT>>ProbeDouble RetValue = 42\r\n\r\n" + p +
                  "IN <<ProbeDouble\r\n" + p + "OUT>>ProbeDouble RetValue = -10\r\n\r\n");
}

TEST_F(TracedLibrary, TraceFileIsAppendedTo) {
    // An output stream does not create folders, so the path must exist before the earlier text can
    // be planted.
    std::filesystem::create_directories(HostFile("c/DEBUG_LOG/WIN2000"));
    std::ofstream(HostFile(kTraceFile), std::ios::binary) << "earlier\r\n";
    WriteCfg("[LOG]\nLog=3\n");
    Load();
    double_(1);
    // Searching backwards from position 0 can match only at the start, so this proves the old text
    // is still first and the new line follows it directly.
    EXPECT_EQ(TraceText().rfind("earlier\r\n" + Prefix() + "IN <<ProbeDouble\r\n", 0), 0u);
}

TEST_F(TracedLibrary, SwitchedOffWritesNothingAndStaysCached) {
    WriteCfg("[LOG]\nLog=0\n");
    Load();
    EXPECT_EQ(double_(1), 2);
    EXPECT_FALSE(TraceFolderExists());

    // The switch is read once and kept: a changed file counts only when the
    // settings are read again (at the next PDEV).
    WriteCfg("[LOG]\nLog=3\n");
    double_(2);
    EXPECT_FALSE(TraceFolderExists());
    EXPECT_EQ(reload_(), 1);
    double_(3);
    // Only the call after the reload shows up, 3 giving 6; the calls with 1 and 2 left nothing
    // behind.
    EXPECT_EQ(TraceText(), Prefix() + "IN <<ProbeDouble\r\n" + Prefix() +
                               "OUT>>ProbeDouble RetValue = 6\r\n\r\n");
}

TEST_F(TracedLibrary, NoConfigurationFileMeansNoTrace) {
    Load();
    double_(1);
    EXPECT_FALSE(TraceFolderExists());
}

TEST_F(TracedLibrary, LogBitOneAloneWritesNoBrackets) {
    WriteCfg("[LOG]\nLog=1\n");
    Load();
    double_(1);
    EXPECT_FALSE(std::filesystem::exists(HostFile(kTraceFile)));
}

// --- In this program's own copy ----------------------------------------------

class Trace : public TraceBase {
  protected:
    // Names a module path in C:\drv, so trc_LoadSettings picks up the vast.cfg that Enable()
    // writes there.
    void SetUp() override {
        TraceBase::SetUp();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    }
    // Undoes state that outlives a single test. Item library references go first; then tracing is
    // switched off by writing Log=0 and reading it, which has to happen while the module is still
    // set up and the sandbox still exists.
    void TearDown() override {
        for (; auxReferences_ > 0; --auxReferences_) {
            aux_Release();
        }
        WriteCfg("[LOG]\nLog=0\n");
        trc_LoadSettings();
        mod_Shutdown();
        TraceBase::TearDown();
    }
    // Takes only the lines below the [LOG] header and replaces earlier settings completely, so a
    // second call in one test does not add to the first.
    void Enable(const std::string& settings) {
        WriteCfg("[LOG]\n" + settings);
        trc_LoadSettings();
    }
    void LoadItemAccess() {
        vast::testing::LinkDeliverables(u"C:\\drv"); // the driver module's folder
        ASSERT_TRUE(
            vast::testing::SetModuleStrings(GetModuleHandleW(nullptr), "32766=vastaux.dll\n"));
        // Counted before the load, so TearDown makes the matching release even if the assertion
        // below fails and leaves this method.
        ++auxReferences_;
        ASSERT_TRUE(aux_Load(GetModuleHandleW(nullptr)));
    }
    int auxReferences_ = 0;
};

TEST_F(Trace, PrintfLinesNeedOnlyBitZero) {
    Enable("Log=1\n");
    // A result of 1 does not mean a line was written: with bit 1 clear, the entry and exit calls
    // succeed silently and only the trc_Printf text reaches the file.
    EXPECT_EQ(trc_In(u"DrvStartPage"), 1);
    EXPECT_EQ(trc_Out(u"DrvStartPage RetValue = %d", 1), 1);
    EXPECT_EQ(trc_Printf(u"value %d of %s", 7, u"x"), 1);
    EXPECT_EQ(TraceText(), "value 7 of x\r\n");
}

TEST_F(Trace, ExitTextFormats) {
    Enable("Log=3\n");
    trc_Out(u"DrvEnablePDEV RetValue = 0x%08X", 0x1234ABu);
    trc_Out(u"DrvQuery RetValue = %ld", static_cast<LONG>(-7));
    trc_Out(u"DrvDisablePDEV");
    std::string p = Prefix();
    EXPECT_EQ(TraceText(), p + "OUT>>DrvEnablePDEV RetValue = 0x001234AB\r\n\r\n" + p +
                               "OUT>>DrvQuery RetValue = -7\r\n\r\n" + p +
                               "OUT>>DrvDisablePDEV\r\n\r\n");
}

TEST_F(Trace, OverlongLinesAreDroppedWhole) {
    Enable("Log=3\n");
    // Prefix (42 characters) + "IN <<" + name must stay within 513.
    std::u16string fits(513 - 5 - Prefix().size(), u'n');
    // With the 44-character prefix and the 5 characters of "IN <<", the fitting name is 464 long,
    // for exactly 513; one more character makes the call return 0 and write nothing.
    std::u16string tooLong = fits + u"n";
    EXPECT_EQ(trc_In(tooLong.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(HostFile(kTraceFile)));
    EXPECT_EQ(trc_In(fits.c_str()), 1);
    // The line end is not counted against the limit: 513 characters plus CR and LF.
    EXPECT_EQ(TraceText().size(), 513u + 2);

    std::u16string text(514, u'x');
    EXPECT_EQ(trc_Printf(u"%s", text.c_str()), 0);
    // Skipping one character leaves 513, the longest text accepted. Free lines have no prefix, so
    // the text alone fills the limit.
    EXPECT_EQ(trc_Printf(u"%s", text.c_str() + 1), 1);
    EXPECT_EQ(trc_Out(u"%s", text.c_str()), 0);
    EXPECT_EQ(TraceText().size(), 515u + 515u);
}

TEST_F(Trace, DoubleByteTextIsNeverCutInsideACharacter) {
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    Enable("Log=1\n");
    // 300 characters of 2 bytes each: the 513-byte limit keeps 256 of them.
    std::u16string text(300, u'\u3042');
    // Unlike the overlong single-byte text, this is shortened and still reported as written. 513
    // bytes hold 256 pairs with one byte over, and that odd byte is left out instead of half a
    // character.
    EXPECT_EQ(trc_Printf(u"%s", text.c_str()), 1);
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        expected += "\x82\xa0";
    }
    EXPECT_EQ(TraceText(), expected + "\r\n");
}

TEST_F(Trace, DebuggerModeCreatesNoFolder) {
    // The top bit is added to bits 0 and 1: the calls still report success, but nothing is created
    // on disk.
    Enable("Log=0x80000003\n");
    EXPECT_EQ(trc_In(u"DrvStartDoc"), 1);
    EXPECT_EQ(trc_Printf(u"line"), 1);
    EXPECT_FALSE(TraceFolderExists());
}

TEST_F(Trace, HeldFileTakesSeveralLines) {
    Enable("Log=1\n");
    EXPECT_EQ(trc_OpenFile(), 1);
    EXPECT_EQ(trc_OpenFile(), 1); // nested
    trc_Printf(u"a");
    trc_Printf(u"b");
    EXPECT_EQ(trc_CloseFile(), 1);
    EXPECT_EQ(trc_CloseFile(), 1);
    EXPECT_EQ(trc_CloseFile(), 1); // nothing held
    EXPECT_EQ(TraceText(), "a\r\nb\r\n");
}

// The folders are checked at each open: removing them while a process keeps
// tracing loses no later line.
TEST_F(Trace, RemovedTraceFolderComesBack) {
    Enable("Log=1\n");
    EXPECT_EQ(trc_Printf(u"a"), 1);
    std::filesystem::remove_all(HostFile("c/DEBUG_LOG"));
    EXPECT_EQ(trc_Printf(u"b"), 1);
    EXPECT_EQ(TraceText(), "b\r\n");
}

// Many threads trace at once, some holding the file open across their
// lines, one writing dumps: every line arrives whole and once, and a dump's
// lines stay together.
TEST_F(Trace, ThreadsShareTheTraceFile) {
    // 36905 is 0x9029, the one item expected in each dump below.
    Enable("Log=0x21\nLOGOUT.DDMID=36905\n");
    constexpr int kThreads = 6;
    constexpr int kLines = 60;
    DRVDEVMODEEX dm{}; // item access addresses the extension behind the DRVDEVMODE
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &dm] {
            for (int i = 0; i < kLines; ++i) {
                // True for i = 0, 10, 20, 30, 40 and 50 on the first thread only, which gives the
                // six dumps counted at the end.
                if (t == 0 && i % 10 == 0) {
                    trc_DumpDevmode(TRC_CAT_UI, u"<DUMP>", &dm, nullptr);
                }
                bool hold = t % 2 == 0;
                if (hold) {
                    trc_OpenFile();
                }
                trc_Printf(u"t%d i%d", t, i);
                if (hold) {
                    trc_CloseFile();
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    std::string text = TraceText();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            // Line ends on both sides keep "t1 i1" from matching inside "t1 i10"; the line end put
            // before the text lets the file's first line match too.
            std::string line = "\r\nt" + std::to_string(t) + " i" + std::to_string(i) + "\r\n";
            size_t at = ("\r\n" + text).find(line);
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_EQ(("\r\n" + text).find(line, at + 1), std::string::npos) << line;
        }
    }
    const std::string rule(69, '-');
    // The dump is searched for as one block, so a line from another thread inside it would lower
    // the count.
    std::string dump = "<DUMP>\r\n" + rule + "\r\n[0x9029] = [0]\r\n" + rule + "\r\n";
    size_t dumps = 0;
    for (size_t at = text.find(dump); at != std::string::npos; at = text.find(dump, at + 1)) {
        ++dumps;
    }
    EXPECT_EQ(dumps, size_t(kLines / 10));
    // Nothing is left open: a later line opens and closes the file itself.
    EXPECT_EQ(trc_CloseFile(), 1);
}

TEST_F(Trace, DumpOfLocallyAnsweredItems) {
    DRVDEVMODEEX dm{}; // item access addresses the extension behind the DRVDEVMODE
    const char rule[] = "---------------------------------------------------------------------\r\n";
    // Item ids may be decimal or hexadecimal. No item library is loaded here, so both values are
    // answered without it.
    Enable("Log=0x20001\nLOGOUT.DDMID=36905\nLOGOUT.DDMID=0x9031\n");
    EXPECT_EQ(trc_DumpDevmode(TRC_CAT_STARTDOC, u"<INPUT  DEVMODE>", &dm, nullptr), 1);
    EXPECT_FALSE(std::filesystem::exists(HostFile(kTraceFile))); // category not enabled
    trc_DumpDevmode(TRC_CAT_RESETPDEV, u"<OLD DEVMODE>", &dm, nullptr);
    EXPECT_EQ(TraceText(), std::string("<OLD DEVMODE>\r\n") + rule + "[0x9029] = [0]\r\n" +
                               "[0x9031] = [0x03]\r\n" + rule);
}

TEST_F(Trace, DumpWithoutRangesOrListWritesNothing) {
    DRVDEVMODEEX dm{}; // item access addresses the extension behind the DRVDEVMODE
    Enable("Log=1\n");
    EXPECT_EQ(trc_DumpDevmode(TRC_CAT_ENABLEPDEV, u"<NEW DEVMODE>", &dm, nullptr), 1);
    Enable("Log=0x31\n");
    EXPECT_EQ(trc_DumpDevmode(TRC_CAT_ENABLEPDEV, u"<NEW DEVMODE>", nullptr, nullptr), 1);
    EXPECT_FALSE(TraceFolderExists());
}

TEST_F(Trace, DumpOfThePublicAndPrivateItemsThroughTheItemLibrary) {
    LoadItemAccess();
    DRVDEVMODEEX dm{}; // item access addresses the extension behind the DRVDEVMODE
    DWORD size = 220;
    ASSERT_EQ(item_SetValue(4, &dm, nullptr, ITEMTYPE_UINT16, 2, &size), ITEM_OK);
    const char16_t* name = u"Vast Color";
    // Sizes are in bytes with the terminator: 10 characters plus one, times two, is 22. The value
    // argument is the address of the string pointer, not the string.
    ASSERT_EQ(item_SetValue(1, &dm, nullptr, ITEMTYPE_STRING, 22, &name), ITEM_OK);
    const char* jobText = "Job 7"; // an item kept as ANSI text
    ASSERT_EQ(item_SetValue(329, &dm, nullptr, ITEMTYPE_STRING, 6, &jobText), ITEM_OK);
    Enable("Log=0x31\n");
    // Without a title the dump starts straight with the dashed rule.
    trc_DumpDevmode(TRC_CAT_ENABLEPDEV, nullptr, &dm, nullptr);
    std::string text = TraceText();
    EXPECT_EQ(text.rfind("-----", 0), 0u);
    EXPECT_NE(text.find("\r\n[0x0001] = [Vast Color]\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[0x0004] = [0xdc]\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[0x0149] = [Job 7]\r\n"), std::string::npos);
    EXPECT_LT(text.find("[0x0019]"), text.find("[0x0101]")); // 1-25, then 257-471
    // A 92-byte record has no text form.
    EXPECT_NE(text.find("\r\n???\r\n"), std::string::npos);
    EXPECT_EQ(trc_DumpItem(0x7FFF, &dm, nullptr), 0);
}

// Passwords of the device data and the job's box password (a byte of the
// devmode, a text of the extension) are dumped masked; the items around
// them keep their values.
TEST_F(Trace, PasswordItemsAreDumpedMasked) {
    LoadItemAccess();
    DRVDEVMODEEX dm{}; // item access addresses the extension behind the DRVDEVMODE
    DEVDATA dd{};
    const char16_t* user = u"Dana";
    ASSERT_EQ(item_SetValue(5174, nullptr, &dd, ITEMTYPE_STRING, 10, &user), ITEM_OK);
    const WORD secrets[] = {5130, 5159, 5175, 5185, 1858};
    for (WORD id : secrets) {
        const char16_t* word = u"pw12";
        ASSERT_EQ(item_SetValue(id, &dm, &dd, ITEMTYPE_STRING, 10, &word), ITEM_OK) << id;
    }
    const BYTE box = 47;
    ASSERT_EQ(item_SetValue(436, &dm, &dd, ITEMTYPE_BYTE, 1, &box), ITEM_OK);
    Enable("Log=1\nLOGOUT.DDMID=5130\nLOGOUT.DDMID=5159\nLOGOUT.DDMID=5174\n"
           "LOGOUT.DDMID=5175\nLOGOUT.DDMID=5185\nLOGOUT.DDMID=436\nLOGOUT.DDMID=1858\n");
    trc_DumpDevmode(TRC_CAT_ENABLEPDEV, nullptr, &dm, &dd);
    // Each item is also dumped singly, so the masking has to hold for direct trc_DumpItem calls as
    // well.
    for (WORD id : secrets) {
        EXPECT_EQ(trc_DumpItem(id, &dm, &dd), 1);
    }
    EXPECT_EQ(trc_DumpItem(436, &dm, &dd), 1);
    const std::string text = TraceText();
    EXPECT_EQ(text.find("pw12"), std::string::npos) << text;
    // The box value must not show in either number form; the first check rules out any hexadecimal
    // value, the second the decimal 47.
    EXPECT_EQ(text.find("[0x01b4] = [0x"), std::string::npos) << text;
    EXPECT_EQ(text.find("[0x01b4] = [47]"), std::string::npos) << text;
    for (const char* line : {"[0x140a] = [****]", "[0x1427] = [****]", "[0x1437] = [****]",
                             "[0x1441] = [****]", "[0x01b4] = [****]", "[0x0742] = [****]"}) {
        EXPECT_NE(text.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_NE(text.find("\r\n[0x1436] = [Dana]\r\n"), std::string::npos) << text;
}

} // namespace
