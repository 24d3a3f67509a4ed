// The status monitor's registration and launch end to end: the device
// sheet's check box switches it on, then sheetdrive
// opens the printer's preferences through the real interface library,
// which registers the printer in the user's registry and starts the
// status-monitor program (recorded, never run); a status-monitor library
// of the tests' own (tests/smondouble) is given the command line the
// program was started with, finds the registration through the printer's
// data, and, run inside vastprint while the job goes through the language
// monitor to the simulated printer on USB001, follows the job's record to
// its end.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

constexpr const char* kPrinter = "Vast X8050";

class StatusMonitorLaunch : public vast::testing::SandboxTest {
  protected:
    std::string Script(const std::string& name, const std::string& text) {
        std::ofstream(HostFile(name)) << text;
        return "'" + HostFile(name) + "'";
    }
    static std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

TEST_F(StatusMonitorLaunch, PreferencesRegisterAndTheProgramFollowsAJob) {
    const std::string document =
        Script("page.txt", "name: smon\nfill: rect 10 10 40 40 solid 000000\n");
    // The fixture printer on USB001 (attributes 0x840), made by a first
    // print. Off, as the model ships it, the preferences register nothing
    // and start nothing.
    vast::testing::ToolResult r = RunTool(VAST_VASTPRINT, "--port USB001 " + document);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool(VAST_SHEETDRIVE, "--launches --status-monitor '" VAST_SMONDOUBLE "' --preferences '" +
                                     HostFile("off.dm") + "' '" + kPrinter + "' " +
                                     Script("ok.txt", "ok\n"));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("launch: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("smon: ReferenceCounter"), std::string::npos) << r.out;
    // The device sheet's check box switches it on; OK stores it.
    r = RunTool(VAST_SHEETDRIVE, std::string("--device '") + kPrinter + "' " +
                                     Script("on.txt", "click 3485\nok\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("step click 3485"), std::string::npos) << r.out;

    // The preferences: while they are open the registration counts one
    // sheet, and the program was started once with the quoted name.
    r = RunTool(VAST_SHEETDRIVE, "--launches --status-monitor '" VAST_SMONDOUBLE "' --preferences '" +
                                     HostFile("prefs.dm") + "' '" + kPrinter + "' " +
                                     Script("ok.txt", "ok\n"));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::regex keyLine("smon: printer data StatusMonitorKey = "
                             "(Software\\\\Corvane\\\\X8050\\\\Printers\\\\[0-9A-F]{32})");
    std::smatch key;
    ASSERT_TRUE(std::regex_search(r.out, key, keyLine)) << r.out;
    const std::string keyName = key[1];
    EXPECT_EQ(Lines(r.out, "smon: ReferenceCounter"),
              std::vector<std::string>{"smon: ReferenceCounter 1"});
    const std::vector<std::string> launches = Lines(r.out, "launch: ");
    ASSERT_EQ(launches.size(), 1u) << r.out;
    const std::regex launchLine("launch: ShellExecuteW \"C:\\\\.*\\\\QZTSMON\" \"(.*)\" verb "
                                "default show 5");
    std::smatch launch;
    ASSERT_TRUE(std::regex_match(launches[0], launch, launchLine)) << launches[0];
    const std::string parameters = launch[1];
    EXPECT_EQ(parameters, "\"Vast X8050\"");

    // The program, started with those parameters inside vastprint, finds
    // the same registration (the sheet closed: 0), opens a manager on the
    // printer and follows the job to its end.
    r = RunTool(VAST_VASTPRINT, "--port USB001 --status-monitor '" VAST_SMONDOUBLE
                                "' --status-monitor-args '" + parameters + "' " + document);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("smon: started with \"Vast X8050\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("smon: printer data StatusMonitorKey = " + keyName + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Lines(r.out, "smon: ReferenceCounter"),
              std::vector<std::string>{"smon: ReferenceCounter 0"});
    EXPECT_NE(r.out.find("smon: manager open on \"Vast X8050\"\n"), std::string::npos) << r.out;
    const std::regex jobLine("smon: PrintingJobInfo2 job ([0-9]+), 1 pages\n");
    std::smatch job;
    ASSERT_TRUE(std::regex_search(r.out, job, jobLine)) << r.out;
    const size_t ended = r.out.find("smon: PrintingJobInfo2 job " + job[1].str() + " ended\n");
    EXPECT_NE(ended, std::string::npos) << r.out;
    EXPECT_GT(ended, size_t(job.position(0)));
    EXPECT_NE(r.out.find("printed: 1 pages\n"), std::string::npos) << r.out;
}

// The status-monitor options of vastprint go with a port, and a library that
// cannot be loaded fails the run before the job is sent.
TEST_F(StatusMonitorLaunch, VastprintStatusMonitorOptions) {
    struct Case {
        std::string args;
        int status;
        std::string message; // on standard error
    };
    const Case cases[] = {
        {"--status-monitor x.so", 2, "--status-monitor goes with --port PORT"},
        {"--port USB001 --status-monitor-args x", 2,
         "--status-monitor-args goes with --status-monitor LIB"},
        {"--port USB001 --status-monitor '" + HostFile("none.so") + "'", 1,
         "cannot load the status monitor " + HostFile("none.so")},
    };
    for (const Case& c : cases) {
        vast::testing::ToolResult r = RunTool(VAST_VASTPRINT, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << r.err;
        EXPECT_EQ(r.out.find(" sent to USB001"), std::string::npos) << c.args;
    }
}

} // namespace
