// ddddump answers as a command-line tool does: -h and --help on stdout with
// status 0, usage errors with status 2, "ddddump: cannot read FILE" and
// status 2 for a file it cannot read; status 1 stays "the reader refused it".
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox.h"

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

class Ddddump : public vast::testing::SandboxTest {
  protected:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the tool with the sandbox as its root.
    Result Run(const std::string& args) {
        const std::string out = HostFile("stdout"), err = HostFile("stderr");
        const std::string line = "VAST_ROOT='" + Root() + "' '" + VAST_DDDDUMP + "' " + args +
                                 " >'" + out + "' 2>'" + err + "'";
        int raw = std::system(line.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
};

TEST_F(Ddddump, HelpAndUsageErrors) {
    for (const char* help : {"-h", "--help"}) {
        Result r = Run(help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: ddddump FILE.DDD\n", 0), 0u) << help;
        EXPECT_EQ(r.err, "") << help;
    }
    for (const char* args : {"", "a.DDD b.DDD"}) {
        Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.rfind("usage: ddddump FILE.DDD\n", 0), 0u) << args;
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
        Result r = Run("'" + c.file + "'");
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.err, c.err) << c.file;
        if (c.status == 1) {
            EXPECT_NE(r.out.find("\nexpect open-fails"), std::string::npos);
        }
    }
}

} // namespace
