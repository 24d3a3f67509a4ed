// How a vastprint run ends early. The signals that end a program (SIGINT
// from Ctrl-C, SIGTERM, SIGHUP, and SIGPIPE when the program writes into a
// pipe whose reader has gone) are caught and only noted; the run looks for
// one between its steps (before and after each page, after the document,
// between the blocks of the job's copy, before each side's picture, while
// it waits for a port or for the printer), ends as an application's abort
// does (AbortDoc, or the spooled job deleted), lets every file it made go,
// and then dies of the signal, so that its parent sees the usual status
// (130, 143, 129, 141 in a shell). While the driver works inside one call
// (the held pages of collated copies are all played at the document's
// end), a watch on a thread of its own cancels the spooler's job as a user
// does from the print queue, and the driver stops at its next look
// (EngCheckAbort). Only the first signal is caught: once one asked the run
// to end, SIGINT, SIGTERM and SIGHUP take their default action again, so a
// second Ctrl-C ends the process at once and leaves what a killed process
// leaves (a temporary file, a spool file) to the next run's clean-up.
// SIGXFSZ is ignored: a write beyond the process's file-size limit fails
// with EFBIG and is reported as the failed write it is.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vastprint {

// Installs the handlers; call once, before anything is made.
void CatchSignals();
// The signal that asked the run to end, 0 while none did.
int CaughtSignal();
// Ends the process by `signal`, as if it had not been caught.
[[noreturn]] void DieOf(int signal);

// Runs `cancel` once, on a thread of its own, as soon as a signal asks the
// run to end while the watch lives; the run's own thread may be inside a
// long call then.
class SignalWatch {
  public:
    explicit SignalWatch(std::function<void()> cancel);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

  private:
    std::function<void()> cancel_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace vastprint
