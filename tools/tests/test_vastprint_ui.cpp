// vastprint on the printer's DC with the printer's preferences under its
// options (--ui), and the stamp and annotation options. A job's bytes are
// held against the job of the plain options that should give the same
// settings (the job header's date and time lines aside: each run has its
// own clock).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

class VastprintUi : public vast::testing::SandboxTest {
  protected:
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_VASTPRINT, args); }
    // The job a run spooled (--out), its date and time lines blanked.
    std::string Job(const std::string& args) {
        const std::string out = HostFile("job.spl");
        fs::remove(out);
        const vast::testing::ToolResult r = Run("--out '" + out + "' " + args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        static const std::regex stamp("@PJL COMMENT (DATE|TIME)=[0-9/:]+");
        return std::regex_replace(vast::testing::ReadHostFile(out), stamp, "@PJL COMMENT $1=");
    }
    // The job's PJL lines (its settings, before and after the pages).
    static std::string PjlLines(const std::string& job) {
        static const std::regex line("@PJL [ -~]*");
        std::string out;
        for (std::sregex_iterator m(job.begin(), job.end(), line), end; m != end; ++m) {
            out += m->str() + "\n";
        }
        return out;
    }
    // Two jobs byte for byte; where they differ, their PJL lines tell the
    // settings apart.
    static void ExpectSameJob(const std::string& got, const std::string& want,
                              const std::string& what) {
        EXPECT_FALSE(want.empty()) << what;
        EXPECT_TRUE(got == want) << what << ": the jobs differ\n"
                                 << PjlLines(got) << "---- expected\n"
                                 << PjlLines(want);
    }
};

// Nothing stored: the preferences are the model's defaults, so the test
// page prints one page a sheet (its own 4-up is the plain road's), as
// --nup 1 prints it; options given go over them.
TEST_F(VastprintUi, WithoutStoredPreferencesTheModelsDefaultsServe) {
    const std::string plain = Job("--nup 1");
    ASSERT_FALSE(plain.empty());
    ExpectSameJob(Job("--ui"), plain, "--ui");
    const std::string options = Job("--nup 2 --duplex --mono");
    EXPECT_FALSE(options == plain);
    ExpectSameJob(Job("--ui --nup 2 --duplex --mono"), options, "--ui with options");
}

// A stamp text is 1 to 32 characters of UTF-8; a run with a stamp and
// annotations prints (what they draw is the interface library's, at the
// end of each page).
TEST_F(VastprintUi, StampTextsAreCheckedAndPrint) {
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"--stamp ''", 2, "--stamp: an empty value"},
        {"--stamp 123456789012345678901234567890123", 2, "a stamp is 1 to 32 characters"},
        {"--stamp \"$(printf '\\377')\"", 2, "a stamp is 1 to 32 characters"},
        {"--stamp", 2, "--stamp needs a value TEXT"},
        {"--nup 1 --stamp 12345678901234567890123456789012 --annotate", 0, ""},
        {"--ui --stamp 'Entwurf über' --annotate", 0, ""},
    };
    for (const auto& c : cases) {
        const vast::testing::ToolResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

} // namespace
