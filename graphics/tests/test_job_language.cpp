// The job-language library's lines of the PJL header, against a test
// library (graphics/tests/joblang) put in the driver folder under the name
// the data file gives: what each entry point is given, the lines it adds,
// when the library is loaded and released, and the failures (no library,
// no file name, a missing entry point, a failing call, an answer that is
// not one line).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine_fixture.h"
#include "graphics/layout/lay.h"
#include "graphics/pjl/pjl.h"
#include "pjl_fixture.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_monitor.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

constexpr DWORD Bit(int n) {
    return 1u << n;
}
constexpr DWORD kQuoted = Bit(18);

// The default model with the job-language library named in the data file
// (and capability bits 2, 3 and 21 set there).
class JobLanguage : public EngineTest {
  protected:
    std::string Model() const override { return "variants/job-language"; }

    void SetUp() override {
        EngineTest::SetUp();
        SetUserName(u"alice");
        // The driver folder holds every library of the build: the job's
        // library is there only when a test puts it there.
        std::filesystem::remove(HostFile("c/drv/libjoblang.so"));
    }
    void TearDown() override {
        ShowAllExports();
        if (library_) {
            FreeLibrary(library_);
        }
        EngineTest::TearDown();
    }
    void InstallLibrary() {
        namespace fs = std::filesystem;
        fs::create_symlink(fs::path(LibraryDir()) / "libjoblang.so", HostFile("c/drv/libjoblang.so"));
    }
    // Keeps a reference to the library to read its log.
    void Attach() {
        library_ = LoadLibraryW(u"C:\\drv\\JOBLANG.DLL");
        ASSERT_NE(library_, nullptr);
        Call<void (*)()>("JL_Clear")();
    }
    template <typename F> F Call(const char* name) {
        return reinterpret_cast<F>(GetProcAddress(library_, name));
    }
    std::string CallLog() { return Call<const char* (*)()>("JL_Log")(); }
    void Answer(const char* entry, const char* text, int result) {
        Call<void (*)(const char*, const char*, int)>("JL_SetAnswer")(entry, text, result);
    }

    std::string Header(PDEV* p) {
        const BYTE* blob = static_cast<const BYTE*>(p->stream->engine->jobHeader);
        return blob ? std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)) : "";
    }
    // The library's lines alone: their text, or the failure code.
    std::string Lines(PDEV* p, int* result = nullptr) {
        char buffer[512] = {};
        PJLTEXT t{buffer, sizeof buffer, 0};
        const int r = [&] {
            PdevWalk walk(p);
            return pjl_WriteLibraryLines(&t, &walk.ctx);
        }();
        if (result) {
            *result = r;
        } else {
            EXPECT_GE(r, 0);
        }
        if (r >= 0) {
            EXPECT_EQ(DWORD(r), t.length);
        }
        return std::string(buffer, t.length);
    }

    HMODULE library_ = nullptr;
};

TEST_F(JobLanguage, TheModelsLinesStandAtTheBuiltInPlaceAndTheLibraryIsReleased) {
    InstallLibrary();
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    const std::string header = Header(p);
    const std::string lines = "@PJL SET DUPLEX=OFF\n"
                              "@PJL SET JOBATTR=\"NUP0\"\n"
                              "@PJL SET JOBATTR=\"ADDR\"\n"
                              "@PJL SET JOBATTR=\"HOST\"\n"
                              "@PJL ENTER LANGUAGE=KRNV\n";
    ASSERT_GE(header.size(), lines.size());
    EXPECT_EQ(header.substr(header.size() - lines.size()), lines);
    // The header's walk let the library go.
    EXPECT_EQ(GetModuleHandleW(u"JOBLANG.DLL"), nullptr);

    Attach();
    ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    EXPECT_EQ(CallLog(), "Nup 0 size=18\n"
                         "HostAddress size=48\n"
                         "HostName 32 size=47\n");
    // Plain form: the library's text alone.
    p->capabilities[0] &= ~kQuoted;
    EXPECT_EQ(Lines(p), "NUP0\nADDR\nHOST\n");
    CloseJob(p);
}

TEST_F(JobLanguage, NupCodesByLayout) {
    InstallLibrary();
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    Attach();
    p->capabilities[0] = Bit(2);
    struct Case { DWORD pages, composition, tiles; const char* line; };
    const Case cases[] = {
        {1, 0, 0, "NUP0\n"},  {2, 0, 0, "NUP1\n"},   {4, 0, 0, "NUP2\n"},
        {8, 0, 0, "NUP4\n"},  {16, 0, 0, "NUP6\n"},  {32, 0, 0, "NUP12\n"},
        // Not in the table: an empty line stands for it.
        {3, 0, 0, "\n"},
        // Booklet; posters by their tiles, other tiles by pages per sheet.
        {4, 2, 0, "NUP1\n"},   {1, 1, 0x102, "NUP7\n"}, {1, 1, 0x103, "NUP13\n"},
        {1, 1, 0x104, "NUP8\n"}, {1, 1, 0x202, "NUP8\n"}, {1, 1, 0x303, "NUP10\n"},
        {1, 1, 0x404, "NUP11\n"}, {4, 1, 0x203, "NUP2\n"},
    };
    for (const Case& c : cases) {
        SetItem(p, 295, c.pages);
        SetItem(p, 321, c.composition);
        SetItem(p, 296, c.tiles);
        EXPECT_EQ(Lines(p), c.line) << c.pages << " " << c.composition << " " << c.tiles;
    }
    // With the extended capabilities, job type 3 is no booklet.
    p->capabilities[1] = Bit(42 - 32);
    SetItem(p, 295, 4);
    SetItem(p, 321, 2);
    SetItem(p, 334, 3);
    EXPECT_EQ(Lines(p), "NUP2\n");
    CloseJob(p);
}

TEST_F(JobLanguage, TrayCodesBySource) {
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    struct Case { DWORD sourceFirst, a265, b13, manual; WORD code; };
    const Case cases[] = {
        {0, 7, 1, 0, 0},     {0, 1, 7, 0, 1},     {0, 3, 7, 0, 2},     {0, 265, 7, 0, 3},
        {0, 266, 7, 0, 4},   {0, 267, 7, 0, 5},   {0, 2, 7, 0, 6},     {0, 257, 7, 0, 7},
        {0, 99, 7, 0, 11},   {0, 258, 3, 0, 2},   {0, 4, 7, 3, 9},     {0, 260, 7, 1, 10},
        {0, 4, 7, 2, 10},    {0, 4, 7, 7, 10},    {0, 4, 7, 8, 10},    {0, 4, 7, 5, 8},
        // The devmode's paper source first; 15 hands over to FuncID 265.
        {1, 1, 3, 0, 2},     {1, 1, 15, 0, 1},    {1, 258, 4, 3, 9},
    };
    for (const Case& c : cases) {
        p->capabilities[0] = c.sourceFirst ? Bit(4) : 0;
        SetItem(p, 265, c.a265);
        SetItem(p, 13, c.b13);
        SetItem(p, 388, c.manual);
        PdevWalk walk(p);
        WORD code = 0xEEEE;
        EXPECT_EQ(pjl_GetTrayCode(&walk.ctx, &code), 1);
        EXPECT_EQ(code, c.code) << c.sourceFirst << " " << c.a265 << " " << c.b13 << " " << c.manual;
    }
    CloseJob(p);
}

TEST_F(JobLanguage, TheOwnerLineByKind) {
    InstallLibrary();
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    Attach();
    SetItemText(p, 5121, u"ann");
    SetItemText(p, 5150, u"ben");
    SetItemText(p, 5174, u"cid");
    SetItem(p, 265, 1); // tray code 1
    struct Case {
        DWORD caps;
        DWORD second, kind, flag, unknown, pages, composition;
        const char* call; // what the library was given; empty: not called
        const char* line;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, 0, "OwnerFromUser 3 1 1 size=47", "OWNER3/-/1/1\n"},
        {0, 0, 3, 0, 0, 1, 0, "OwnerFromUser 4 1 1 size=47", "OWNER4/-/1/1\n"},
        {0, 0, 1, 0, 0, 1, 0, "OwnerFromInput 3 ann 1 1 size=47", "OWNER3/ann/1/1\n"},
        {0, 0, 4, 0, 0, 4, 0, "OwnerFromInput 4 ann 4 1 size=47", "OWNER4/ann/4/1\n"},
        {0, 0, 5, 0, 0, 1, 0, "OwnerFromInput 3 ben 1 1 size=47", "OWNER3/ben/1/1\n"},
        {0, 0, 6, 0, 0, 1, 0, "OwnerFromInput 4 ben 1 1 size=47", "OWNER4/ben/1/1\n"},
        {0, 0, 7, 0, 0, 1, 0, "OwnerFromInput 3 ann 1 1 size=47", "OWNER3/ann/1/1\n"},
        {0, 1, 7, 0, 0, 1, 0, "OwnerFromInput 3 ben 1 1 size=47", "OWNER3/ben/1/1\n"},
        {0, 0, 2, 0, 0, 1, 0, "", ""},
        {0, 0, 8, 0, 0, 1, 0, "", ""},
        // One page per sheet: poster 100, booklet 2.
        {0, 0, 0, 0, 0, 1, 1, "OwnerFromUser 3 100 1 size=47", "OWNER3/-/100/1\n"},
        {0, 0, 0, 0, 0, 1, 2, "OwnerFromUser 3 2 1 size=47", "OWNER3/-/2/1\n"},
        // The owner text of the settings, or "UnknownUser".
        {Bit(25), 0, 0, 1, 0, 1, 0, "OwnerFromInput 3 cid 1 1 size=47", "OWNER3/cid/1/1\n"},
        {Bit(25), 0, 0, 1, 1, 1, 0, "OwnerFromInput 3 UnknownUser 1 1 size=47",
         "OWNER3/UnknownUser/1/1\n"},
        {Bit(25), 0, 1, 0, 1, 1, 0, "OwnerFromInput 3 ann 1 1 size=47", "OWNER3/ann/1/1\n"},
        // With the N-up or host-address line the owner has mode 1 (5 with
        // the host name), no layout and no tray, whatever the kind maps to.
        {Bit(2), 0, 1, 0, 0, 1, 0, "OwnerFromInput 1 ann 0 0 size=47", "OWNER1/ann/0/0\n"},
        {Bit(3) | Bit(21), 0, 0, 0, 0, 4, 0, "OwnerFromUser 5 0 0 size=47", "OWNER5/-/0/0\n"},
        {Bit(3), 0, 2, 0, 0, 1, 0, "", ""},
    };
    for (const Case& c : cases) {
        p->capabilities[0] = c.caps;
        SetItem(p, 5203, 1);
        SetItem(p, 5163, c.second);
        SetItem(p, c.second ? 5178 : 5127, c.kind);
        SetItem(p, c.second ? 5165 : 5164, c.flag);
        SetItem(p, 5183, c.unknown);
        SetItem(p, 295, c.pages);
        SetItem(p, 321, c.composition);
        Call<void (*)()>("JL_Clear")();
        // Only the owner line is looked at: the other lines answer nothing.
        Answer("Nup", "", 1);
        Answer("HostAddress", "", 1);
        Answer("HostName", "", 1);
        std::string lines = Lines(p);
        std::string call;
        const std::string log = CallLog();
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end - at);
            if (line.rfind("Owner", 0) == 0) {
                call = line;
            }
            at = end + 1;
        }
        // Empty answers write no line, except the N-up line's end.
        if (c.caps & Bit(2)) {
            ASSERT_EQ(lines.substr(0, 1), "\n");
            lines.erase(0, 1);
        }
        EXPECT_EQ(call, c.call) << c.caps << " " << c.kind;
        EXPECT_EQ(lines, c.line) << c.caps << " " << c.kind;
    }
    // Without FuncID 5203 the library never hears of the owner.
    p->capabilities[0] = 0;
    SetItem(p, 5203, 0);
    SetItem(p, 5127, 0);
    Call<void (*)()>("JL_Clear")();
    EXPECT_EQ(Lines(p), "");
    EXPECT_EQ(CallLog(), "");
    CloseJob(p);
}

TEST_F(JobLanguage, FailuresEndTheHeaderExceptForTheHostAddress) {
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    // No library in the driver folder: the header fails and nothing
    // reaches the engine; a host address alone is just left out.
    ClearLog();
    EXPECT_EQ(job_BuildJobText(p, TRUE, 0), -1);
    EXPECT_EQ(Count("KR_SendJobHeader"), 0);
    int r = 0;
    EXPECT_EQ(Lines(p, &r), "");
    EXPECT_EQ(r, -510);
    p->capabilities[0] = Bit(3);
    EXPECT_EQ(Lines(p), "");

    InstallLibrary();
    Attach();
    struct Case {
        DWORD caps;
        const char* entry;  // the entry point that fails or answers
        const char* answer; // null: the call fails
        int result;
        const char* lines;
    };
    const Case cases[] = {
        {Bit(2), "Nup", nullptr, -510, ""},
        {Bit(21), "HostName", nullptr, -510, ""},
        {Bit(3) | Bit(21), "HostAddress", nullptr, 5, "HOST\n"},
        // An answer on more than one line, or with an escape, would carry
        // PJL commands of its own.
        {Bit(2), "Nup", "2\n@PJL SET X=1", -510, ""},
        {Bit(21), "HostName", "\x1B%-12345X", -510, ""},
        {Bit(3), "HostAddress", "A\rB", 0, ""},
        {Bit(2) | kQuoted, "Nup", "a\"b", -510, ""},
        {Bit(2), "Nup", "a\"b", 4, "a\"b\n"},
        // The answer never runs past its buffer.
        {Bit(2), "Nup", "0123456789abcdefghijklmnop", 19, "0123456789abcdefgh\n"},
        {Bit(2) | kQuoted, "Nup", "", 20, "@PJL SET JOBATTR=\"\"\n"},
    };
    for (const Case& c : cases) {
        p->capabilities[0] = c.caps;
        Call<void (*)()>("JL_Clear")();
        Answer(c.entry, c.answer ? c.answer : "", c.answer ? 1 : 0);
        r = 0;
        const std::string lines = Lines(p, &r);
        EXPECT_EQ(r, c.result) << c.entry << " " << (c.answer ? c.answer : "fails");
        EXPECT_EQ(lines, c.lines) << c.entry;
    }
    // A missing entry point fails like a failing call.
    Call<void (*)()>("JL_Clear")();
    HideExport(u"JOBLANG.DLL", "DHGetQJCLStringOfHostNameEx");
    p->capabilities[0] = Bit(21);
    EXPECT_EQ(Lines(p, &r), "");
    EXPECT_EQ(r, -510);
    ShowAllExports();
    p->capabilities[0] = Bit(21);
    EXPECT_EQ(Lines(p), "HOST\n");
    CloseJob(p);
}

// The default model names no library: the owner line of FuncID 5203 fails
// the header, and the job never starts in the engine.
// The default model, whose job-language library is missing from the
// driver folder.
class JobLanguageUnnamed : public JobLanguage {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
    void SetUp() override {
        JobLanguage::SetUp();
        std::filesystem::remove(HostFile("c/drv/libvastjl.so"));
    }
};

TEST_F(JobLanguageUnnamed, AnOwnerLineWithoutALibraryFailsTheHeader) {
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    SetItem(p, 5203, 1);
    ClearLog();
    EXPECT_EQ(job_BuildJobText(p, TRUE, 0), -1);
    EXPECT_EQ(Count("KR_SendJobHeader"), 0);
    CloseJob(p);
}

} // namespace
} // namespace vast::testing
