// How a vastprint run ends early (signals.h).
#include "signals.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace vastprint {

namespace {

volatile std::sig_atomic_t g_caught = 0;

extern "C" void Note(int signal) {
    // The first signal decides how the run ends.
    if (g_caught == 0) {
        g_caught = signal;
    }
}

} // namespace

void CatchSignals() {
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    // Calls the signal interrupts go on: the run stops between its steps,
    // never inside a library's write.
    note.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaction(signal, &note, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int CaughtSignal() {
    return g_caught;
}

void DieOf(int signal) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal); // not reached: the signal ends the process
}

} // namespace vastprint
