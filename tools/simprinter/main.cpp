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
//                               off, garbage, split, drop-page, extra-page
//                               (see simprinter.h)
//   state STATE | clear | quit
// Each command is answered with a line "ok" or "error". A capture that cannot
// be written whole is removed and the exit status is 1.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "args.h"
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

// One command line; false for "quit".
bool Command(vast::sim::SimPrinter& sim, const char* line) {
    char word[32] = {}, arg[32] = {};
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
    } else if (!std::strcmp(word, "fault")) {
        vast::sim::Fault f{};
        if ((ok = vast::sim::ParseFault(line + std::strspn(line, " \t") + 5, &f))) {
            sim.AddFault(f);
        }
    }
    std::printf(ok ? "ok\n" : "error\n");
    std::fflush(stdout);
    return true;
}

// Writes every byte the printer was sent to `path`; false (and no file)
// when it cannot be written whole.
bool WriteCapture(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(path.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    long long port = 0;
    std::string capture, stateName = "idle";
    double speed = 1;
    bool commands = false;
    vast::cli::Args args("simprinter",
                         "Runs the printer simulator on 127.0.0.1 until it is interrupted (or, "
                         "with --commands, until \"quit\" or the end of standard input); prints "
                         "the TCP port it listens on.");
    args.Number("port", "N", "the TCP port to listen on, 0 for any free one", 0, 65535, &port)
        .Word("state", "STATE", "the printer's state: idle, printing, jam, cover or toner",
              {"idle", "printing", "jam", "cover", "toner"}, &stateName)
        .Text("capture", "FILE", "at the end, write every byte the printer was sent to FILE",
              &capture)
        .Real("speed", "F", "run the clock F times as fast as real time, 0.001 to 1000000",
              0.001, 1e6, &speed)
        .Flag("commands", 0, "read commands from standard input, one a line (fault KIND AT "
                             "COUNT VALUE, state STATE, clear, quit), each answered \"ok\" or "
                             "\"error\"",
              &commands)
        .Epilog("Exit status: 0 stopped, 1 it could not listen or write the capture, 2 a usage "
                "error.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    vast::sim::State state = vast::sim::State::Idle;
    StateOf(stateName, &state);
    if (args.Seen("speed")) {
        vast::testing::SetClockSpeed(speed);
    }
    vast::sim::SimPrinter sim;
    sim.SetState(state);
    if (!sim.Start(uint16_t(port))) {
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
    if (!capture.empty() && !WriteCapture(capture, sim.Input())) {
        std::fprintf(stderr, "simprinter: cannot write %s\n", capture.c_str());
        return 1;
    }
    return vast::cli::FinishOutput("simprinter", 0);
}
