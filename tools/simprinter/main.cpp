// simprinter: runs the printer simulator until it is interrupted, for the
// soak and for printing by hand through spoolhost.
//   simprinter [--port N] [--state idle|printing|jam|cover|toner] [--capture FILE]
//              [--speed F] [--commands]
// Prints the TCP port it listens on (127.0.0.1); at the end writes every byte
// it was sent to FILE. --speed runs its clock F times as fast as real time
// (stalls then last 1/F of their time). With --commands it reads commands
// from standard input, one a line, and ends at "quit" or at the end of the
// input instead of at a signal:
//   fault KIND AT COUNT VALUE   KIND: short, partial, stall, disconnect-at-byte,
//                               disconnect-mid-reply, read-fails, buffer-full,
//                               off, garbage, split (see simprinter.h)
//   state STATE | clear | quit
// Each command is answered with a line "ok" or "error".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "simprinter.h"
#include "vast/platform_testing.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

bool StateOf(const std::string& s, vast::sim::State* state) {
    static const struct {
        const char* name;
        vast::sim::State state;
    } kStates[] = {{"idle", vast::sim::State::Idle},
                   {"printing", vast::sim::State::Printing},
                   {"jam", vast::sim::State::Jam},
                   {"cover", vast::sim::State::CoverOpen},
                   {"toner", vast::sim::State::TonerLow}};
    for (const auto& k : kStates) {
        if (s == k.name) {
            *state = k.state;
            return true;
        }
    }
    return false;
}

bool FaultOf(const std::string& s, vast::sim::Fault::Kind* kind) {
    using F = vast::sim::Fault;
    static const struct {
        const char* name;
        F::Kind kind;
    } kKinds[] = {{"short", F::ShortWrite},
                  {"partial", F::PartialTimeout},
                  {"stall", F::Stall},
                  {"disconnect-at-byte", F::DisconnectAtByte},
                  {"disconnect-mid-reply", F::DisconnectMidReply},
                  {"read-fails", F::ReadFailsGen},
                  {"buffer-full", F::ReceiveBufferFull},
                  {"off", F::Off},
                  {"garbage", F::Garbage},
                  {"split", F::SplitRead}};
    for (const auto& k : kKinds) {
        if (s == k.name) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

// One command line; false for "quit".
bool Command(vast::sim::SimPrinter& sim, const char* line) {
    char word[32] = {}, arg[32] = {};
    unsigned long long at = 0;
    unsigned count = 0, value = 0;
    bool ok = false;
    if (std::sscanf(line, "%31s", word) != 1) {
        ok = true; // an empty line
    } else if (!std::strcmp(word, "quit")) {
        return false;
    } else if (!std::strcmp(word, "clear")) {
        sim.ClearFaults();
        ok = true;
    } else if (!std::strcmp(word, "state") && std::sscanf(line, "%*s %31s", arg) == 1) {
        vast::sim::State state;
        if ((ok = StateOf(arg, &state))) {
            sim.SetState(state);
        }
    } else if (!std::strcmp(word, "fault") &&
               std::sscanf(line, "%*s %31s %llu %u %u", arg, &at, &count, &value) == 4) {
        vast::sim::Fault f{};
        if ((ok = FaultOf(arg, &f.kind))) {
            f.at = at;
            f.count = count;
            f.value = value;
            sim.AddFault(f);
        }
    }
    std::printf(ok ? "ok\n" : "error\n");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    std::string capture;
    bool commands = false;
    vast::sim::State state = vast::sim::State::Idle;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (a == "--capture" && i + 1 < argc) {
            capture = argv[++i];
        } else if (a == "--state" && i + 1 < argc && StateOf(argv[i + 1], &state)) {
            ++i;
        } else if (a == "--speed" && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
            vast::testing::SetClockSpeed(std::atof(argv[++i]));
        } else if (a == "--commands") {
            commands = true;
        } else {
            std::fprintf(stderr, "usage: simprinter [--port N] [--state S] [--capture FILE] "
                                 "[--speed F] [--commands]\n");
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
    // Without SA_RESTART, so that a signal also ends a read of a command.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (commands) {
        char line[256];
        while (!g_stop && std::fgets(line, sizeof(line), stdin) && Command(sim, line)) {
        }
    } else {
        while (!g_stop) {
            pause();
        }
    }
    sim.Stop();
    if (!capture.empty()) {
        auto bytes = sim.Input();
        if (FILE* f = std::fopen(capture.c_str(), "wb")) {
            if (!bytes.empty()) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
            std::fclose(f);
        }
    }
    return 0;
}
