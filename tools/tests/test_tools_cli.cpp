// The command-line tools behave alike, as the print tools people already use
// do: --help prints the usage with every option on standard output (status
// 0, status 1 when standard output cannot be written), --version prints the
// version, and a usage error is one line on standard error naming the wrong
// argument, status 2, nothing on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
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

// Every bounded value of every tool at each of its bounds, as the usage
// states them: the last value within is taken and the first value past is
// refused with an error naming it. The values taken go to one run per tool,
// option after option (a later one of a name replaces the earlier), which
// then stops at an argument after them, and only there. An option read by
// the shared reader names its whole range or list when it refuses a value,
// so one value past it shows both ends; the tools' own checks (dates, a
// stamp's length, glyphrec's operands) get a row past each end. Dates are
// checked day by month, leap years by the Gregorian rule.
TEST_F(Tools, EveryBoundTakesItsLastValueAndRefusesTheFirstPast) {
    struct Row {
        const char* path;
        std::string args;
        int status;
        std::string named; // in the error line
    };
    std::vector<Row> rows;
    std::map<const char*, std::string> taken; // by tool: the values within
    auto within = [&](const char* path, const std::string& args) { taken[path] += args + " "; };
    auto past = [&](const char* path, const std::string& args, const std::string& named) {
        rows.push_back({path, args, 2, named});
    };
    const char* vp = VAST_VASTPRINT;
    for (const char* v : {"1", "999"}) {
        within(vp, std::string("--copies ") + v);
    }
    past(vp, "--copies 1000", "--copies: '1000' is not a whole number from 1 to 999");
    for (const char* v : {"1", "32"}) {
        within(vp, std::string("--nup ") + v);
    }
    past(vp, "--nup 33", "--nup: '33' is not one of 1, 2, 4, 8, 16, 32");
    for (const char* v : {"2", "4"}) {
        within(vp, std::string("--poster ") + v);
    }
    past(vp, "--poster 1", "--poster: '1' is not one of 2, 3, 4");
    for (const char* v : {"10", "1200"}) {
        within(vp, std::string("--preview-dpi ") + v);
    }
    past(vp, "--preview-dpi 9", "--preview-dpi: '9' is not a whole number from 10 to 1200");
    // --stamp: 1 to 32 characters, whatever their bytes.
    within(vp, "--stamp " + std::string(32, 'S'));
    past(vp, "--stamp " + std::string(33, 'S'), "--stamp: a stamp is 1 to 32 characters");
    std::string e32;
    for (int i = 0; i < 32; ++i) {
        e32 += "\xC3\xA9";
    }
    within(vp, "--stamp " + e32);
    past(vp, "--stamp " + e32 + "\xC3\xA9", "--stamp: a stamp is 1 to 32 characters");
    // --clock: the years of a SYSTEMTIME from 1601, each field at its ends.
    for (const char* t : {"1601-01-01 00:00", "9999-12-31 23:59", "2026-01-31 12:00",
                          "2026-04-30 12:00", "2026-02-28 12:00", "2024-02-29 12:00",
                          "2000-02-29 12:00", "2026-12-17 23:00", "2026-12-17 00:59"}) {
        within(vp, std::string("--clock '") + t + "'");
    }
    for (const char* t :
         {"1600-12-31 23:59", "2026-00-10 12:00", "2026-13-10 12:00", "2026-01-00 12:00",
          "2026-01-32 12:00", "2026-04-31 12:00", "2026-02-29 12:00", "2024-02-30 12:00",
          "1900-02-29 12:00", "2026-12-17 24:00", "2026-12-17 12:60"}) {
        past(vp, std::string("--clock '") + t + "'",
             std::string("--clock: '") + t + "' is not a time YYYY-MM-DD HH:MM");
    }
    const char* sim = VAST_SIMPRINTER;
    for (const char* v : {"0", "65535"}) {
        within(sim, std::string("--port ") + v);
    }
    past(sim, "--port 65536", "--port: '65536' is not a whole number from 0 to 65535");
    for (const char* v : {"0.001", "1000000"}) {
        within(sim, std::string("--speed ") + v);
    }
    past(sim, "--speed 0.0009", "--speed: '0.0009' is not a number from 0.001 to 1e+06");
    const char* host = VAST_SPOOLHOST;
    for (const char* v : {"1", "65535"}) {
        within(host, std::string("--sim ") + v);
    }
    past(host, "--sim 65536", "--sim: '65536' is not a whole number from 1 to 65535");
    for (const char* v : {"1", "4294967295"}) {
        within(host, std::string("--job ") + v);
    }
    past(host, "--job 0", "--job: '0' is not a whole number from 1 to 4294967295");
    const char* glyph = VAST_GLYPHREC;
    for (const char* v : {"0", "255"}) {
        within(glyph, std::string("-e ") + v);
    }
    past(glyph, "-e -1", "-e: '-1' is not a whole number from 0 to 255");
    // The operands are read in turn after the options: a size taken goes
    // on to the resolution 0, refused; a resolution taken to the font,
    // which is missing.
    for (const char* v : {"0.1", "2000"}) {
        rows.push_back({glyph, std::string("f.ttf ") + v + " 0 a out", 2, "DPI: '0'"});
    }
    for (const char* v : {"0.09", "2000.1"}) {
        past(glyph, std::string("f.ttf ") + v + " 600 a out", std::string("POINTS: '") + v + "'");
    }
    for (const char* v : {"1", "4800"}) {
        rows.push_back({glyph, std::string("missing.ttf 10 ") + v + " a out", 1, "missing.ttf"});
    }
    for (const char* v : {"0", "4801"}) {
        past(glyph, std::string("f.ttf 10 ") + v + " a out", std::string("DPI: '") + v + "'");
    }
    const char* sheet = VAST_SHEETDRIVE;
    for (const char* v : {"96", "144"}) {
        within(sheet, std::string("--dpi ") + v);
    }
    past(sheet, "--dpi 145", "--dpi: '145' is not one of 96, 120, 144");
    for (const auto& [path, args] : taken) {
        rows.push_back({path, args + "--frobnicate", 2, "unknown option --frobnicate"});
    }

    for (const Row& r : rows) {
        vast::testing::ToolResult e = RunTool(r.path, r.args);
        EXPECT_EQ(e.status, r.status) << r.path << " " << r.args << ": " << e.err;
        EXPECT_NE(e.err.find(r.named), std::string::npos) << r.args << ": " << e.err;
        EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << "one line: " << e.err;
    }
}

} // namespace
