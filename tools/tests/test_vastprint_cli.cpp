// vastprint's port road: the spooled job goes through the language monitor
// to a simulated printer on a USB port, and vastprint reports the pages the
// printer says it printed once the printer has reported the job's end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox.h"

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

class Vastprint : public vast::testing::SandboxTest {
  protected:
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the main job with the sandbox as its root.
    Result Run(const std::string& args) {
        const std::string out = HostFile("stdout"), err = HostFile("stderr");
        const std::string line = "VAST_ROOT='" + Root() + "' '" + VAST_VASTPRINT + "' " + args +
                                 " >'" + out + "' 2>'" + err + "'";
        int raw = std::system(line.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
};

TEST_F(Vastprint, UsbPortReportsThePagesThePrinterPrinted) {
    // One logical page per sheet: four sheets, each reported by the printer.
    Result r = Run("--nup 1 --port USB001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("job 1: 4 sheets, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" sent to USB001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nprinted: 4 pages\n"), std::string::npos) << r.out;
    // The printer's entry now names the port.
    EXPECT_NE(Read(Root() + "/system/printers.ini").find("Port=USB001\n"), std::string::npos);
}

TEST_F(Vastprint, PortsWithoutStatusAreRefused) {
    for (const char* port : {"LPT1", "FILE:", "USB"}) {
        Result r = Run(std::string("--port ") + port);
        EXPECT_EQ(r.status, 1) << port;
        EXPECT_NE(r.err.find("--port takes a USB port"), std::string::npos) << port << r.err;
        EXPECT_EQ(r.out, "") << port;
    }
}

} // namespace
