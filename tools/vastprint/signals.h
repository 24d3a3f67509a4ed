// How a vastprint run ends early. The signals that end a program (SIGINT
// from Ctrl-C, SIGTERM, SIGHUP, and SIGPIPE when the program writes into a
// pipe whose reader has gone) are caught and only noted; the run looks for
// one between its steps (before and after each page, after the document,
// between the blocks of the job's copy, before each sheet's picture, while
// it waits for the printer), ends as an application's abort does (AbortDoc,
// or the spooled job deleted), lets every file it made go, and then dies of
// the signal, so that its parent sees the usual status (130, 143, 129, 141
// in a shell). SIGXFSZ is ignored: a write beyond the process's file-size
// limit fails with EFBIG and is reported as the failed write it is.
#pragma once

namespace vastprint {

// Installs the handlers; call once, before anything is made.
void CatchSignals();
// The signal that asked the run to end, 0 while none did.
int CaughtSignal();
// Ends the process by `signal`, as if it had not been caught.
[[noreturn]] void DieOf(int signal);

} // namespace vastprint
