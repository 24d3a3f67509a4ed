// The command-line tools behave alike, as the print tools people already use
// do: --help prints the usage with every option on standard output (status
// 0, status 1 when standard output cannot be written), --version prints the
// version, and a usage error is one line on standard error naming the wrong
// argument, status 2, nothing on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

class Tools : public vast::testing::SandboxTest {};

TEST_F(Tools, HelpVersionAndUsageErrors) {
    const struct {
        const char* name;
        const char* path;
        std::vector<const char*> options; // each must be in the usage
        const char* wrong;                // arguments with a usage error
        const char* named;                // what the error line names
    } tools[] = {
        {"vastprint",
         VAST_VASTPRINT,
         {"--copies N", "--nup N", "--duplex", "--mono", "--borders", "--collate", "--reverse",
          "--booklet", "--poster N", "--auto-colour", "--out FILE", "--preview DIR",
          "--preview-dpi N", "--port PORT", "DOCUMENT"},
         "--nup 3",
         "--nup: '3' is not one of 1, 2, 4, 8, 16, 32"},
        {"vastpicture", VAST_VASTPICTURE, {"FOLDER"}, "a b", "unexpected argument 'b'"},
        {"ddddump", VAST_DDDDUMP, {"FILE.DDD"}, "--all x.DDD", "unknown option --all"},
        {"simprinter",
         VAST_SIMPRINTER,
         {"--port N", "--state STATE", "--capture FILE", "--speed F", "--commands"},
         "--port 70000",
         "--port: '70000' is not a whole number from 0 to 65535"},
        {"spoolhost",
         VAST_SPOOLHOST,
         {"--printer NAME", "--port PORT", "--sim TCPPORT", "--job ID", "FILE"},
         "--printer P --port USB001 --sim 0 job.bin",
         "--sim: '0' is not a whole number from 1 to 65535"},
        {"resgen",
         VAST_RESGEN,
         {"--out BASE", "--variant KIND", "SOURCE"},
         "--out x --variant ltr a.strings",
         "--variant: 'ltr' is not one of plain, test, rtl"},
        {"pagedialogs", VAST_PAGEDIALOGS, {"OUT", "PLAIN"}, "a b c", "unexpected argument 'c'"},
        {"sheetdrive",
         VAST_SHEETDRIVE,
         {"--device", "--png DIR", "PRINTER", "SCRIPT"},
         "--device P a.txt b",
         "unexpected argument 'b'"},
        {"glyphrec",
         VAST_GLYPHREC,
         {"-b, --bitmap", "-e, --embolden EMBOLDEN", "FONT", "POINTS", "DPI", "TEXT", "OUTDIR"},
         "-e 256 font.ttf 10 600 abc out",
         "-e: '256' is not a whole number from 0 to 255"},
    };
    for (const auto& t : tools) {
        const std::string name = t.name;
        for (const char* help : {"--help", "-h"}) {
            vast::testing::ToolResult r = RunTool(t.path, help);
            EXPECT_EQ(r.status, 0) << name << " " << help;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(r.out.rfind("usage: " + name + " ", 0), 0u) << r.out;
            for (const char* option : t.options) {
                EXPECT_NE(r.out.find(option), std::string::npos) << name << ": " << option;
            }
        }
        vast::testing::ToolResult v = RunTool(t.path, "--version");
        EXPECT_EQ(v.status, 0) << name;
        EXPECT_EQ(v.out.rfind(name + " (vast) ", 0), 0u) << v.out;

        vast::testing::ToolResult e = RunTool(t.path, t.wrong);
        EXPECT_EQ(e.status, 2) << name << " " << t.wrong;
        EXPECT_EQ(e.out, "") << name;
        EXPECT_EQ(e.err.rfind(name + ": ", 0), 0u) << e.err;
        EXPECT_NE(e.err.find(t.named), std::string::npos) << e.err;
        EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << "one line: " << e.err;

        // Help that cannot be written is not a success.
        const std::string full = "'" + std::string(t.path) + "' --help >/dev/full 2>/dev/null";
        const int raw = std::system(full.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << name;
    }
}

} // namespace
