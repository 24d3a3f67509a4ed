// How a vastprint run ends early (signals.h).
#include "signals.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace vastprint {

namespace {

// Lock-free, so a handler may take it: two signals handled at once on two
// threads must not both take themselves for the first.
std::atomic<int> g_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

// How often the watch looks for a signal (a handler may only note one).
constexpr auto kWatchStep = std::chrono::milliseconds(50);

void Default(int signal) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
}

bool EndsTheRun(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

extern "C" void Note(int signal) {
    // The first signal decides how the run ends; from then on a request to
    // end (sigaction and raise are safe in a handler) ends the process at
    // once. One that came on another thread before the first handler had
    // restored the default is raised again with it.
    int none = 0;
    if (g_caught.compare_exchange_strong(none, signal)) {
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
            Default(s);
        }
    } else if (EndsTheRun(signal)) {
        Default(signal);
        std::raise(signal);
    }
}

} // namespace

void CatchSignals() {
    struct sigaction note {};
    note.sa_handler = Note;
    sigemptyset(&note.sa_mask);
    // Calls the signal interrupts go on: the run stops between its steps,
    // never inside a library's write. A wait that must end sooner looks
    // for the signal itself as it waits.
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
    return g_caught.load();
}

void DieOf(int signal) {
    Default(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal); // not reached: the signal ends the process
}

SignalWatch::SignalWatch(std::function<void()> cancel) : cancel_(std::move(cancel)) {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            if (CaughtSignal()) {
                hold.unlock();
                cancel_();
                return;
            }
            wake_.wait_for(hold, kWatchStep);
        }
    });
}

SignalWatch::~SignalWatch() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

} // namespace vastprint
