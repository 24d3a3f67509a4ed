// ddddump answers as a command-line tool does: -h and --help on stdout with
// status 0, usage errors on one line with status 2, "ddddump: cannot read
// FILE" and status 2 for a file it cannot read; status 1 stays "the reader
// refused it".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox.h"

namespace {

class Ddddump : public vast::testing::SandboxTest {
  protected:
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_DDDDUMP, args); }
};

TEST_F(Ddddump, HelpAndUsageErrors) {
    for (const char* help : {"-h", "--help"}) {
        vast::testing::ToolResult r = Run(help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: ddddump FILE.DDD\n", 0), 0u) << help;
        EXPECT_EQ(r.err, "") << help;
    }
    const struct {
        const char* args;
        const char* err;
    } errors[] = {
        {"", "ddddump: missing FILE.DDD (see 'ddddump --help')\n"},
        {"a.DDD b.DDD", "ddddump: unexpected argument 'b.DDD' (see 'ddddump --help')\n"},
    };
    for (const auto& e : errors) {
        vast::testing::ToolResult r = Run(e.args);
        EXPECT_EQ(r.status, 2) << e.args;
        EXPECT_EQ(r.err, e.err) << e.args;
        EXPECT_EQ(r.out, "") << e.args;
    }
}

TEST_F(Ddddump, UnreadableFilesAndRefusedOnes) {
    std::filesystem::create_directories(HostFile("folder"));
    const std::string models = vast::testing::BinaryDir() + "/models";
    struct Case {
        std::string file;
        int status;
        std::string err;
    } cases[] = {
        {HostFile("missing.DDD"), 2, "ddddump: cannot read " + HostFile("missing.DDD") + "\n"},
        {HostFile("folder"), 2, "ddddump: cannot read " + HostFile("folder") + "\n"},
        {models + "/variants/no-colon/CVX8050.DDD", 1, ""}, // the reader refused it
        {models + "/TQ-X8050/CVX8050.DDD", 0, ""},
    };
    for (const auto& c : cases) {
        vast::testing::ToolResult r = Run("'" + c.file + "'");
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        if (c.status == 1) {
            EXPECT_NE(r.out.find("\nexpect open-fails"), std::string::npos);
        }
    }
}

} // namespace
