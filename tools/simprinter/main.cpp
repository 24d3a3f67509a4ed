// simprinter: runs the printer simulator until it is interrupted, for the
// soak and for printing by hand through spoolhost.
//   simprinter [--port N] [--state idle|printing|jam|cover|toner] [--capture FILE]
// Prints the TCP port it listens on (127.0.0.1); at the end writes every byte
// it was sent to FILE.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "simprinter.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

} // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    std::string capture;
    vast::sim::State state = vast::sim::State::Idle;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (a == "--capture" && i + 1 < argc) {
            capture = argv[++i];
        } else if (a == "--state" && i + 1 < argc) {
            std::string s = argv[++i];
            state = s == "printing" ? vast::sim::State::Printing
                    : s == "jam"    ? vast::sim::State::Jam
                    : s == "cover"  ? vast::sim::State::CoverOpen
                    : s == "toner"  ? vast::sim::State::TonerLow
                                    : vast::sim::State::Idle;
        } else {
            std::fprintf(stderr, "usage: simprinter [--port N] [--state S] [--capture FILE]\n");
            return 2;
        }
    }
    vast::sim::SimPrinter sim;
    sim.SetState(state);
    if (!sim.Start(port)) {
        std::fprintf(stderr, "simprinter: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("%u\n", unsigned(sim.TcpPort()));
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) {
        pause();
    }
    sim.Stop();
    if (!capture.empty()) {
        auto bytes = sim.Input();
        if (FILE* f = std::fopen(capture.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
