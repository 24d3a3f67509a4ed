// The printer's PJL replies: reading the port's read channel, joining text
// across reads, recognising replies by their header line and turning their
// keywords into status variables. A reply ends at its form feed (0x0C).
//
// Text is handled as bytes with an end pointer, never as C strings: a reply
// may carry any byte.
#pragma once

#include "LmRecords.h"

// Incomplete reply text held between reads is capped: a reply that grows
// beyond this is given up at its next form feed.
inline constexpr DWORD kLmHeldReplyCap = 64 * 1024;
// One read-back stops after this many bytes (a printer that never stops
// talking), as the drain does.
inline constexpr DWORD kLmReadBackCap = 1024 * 1024;

// Results of a parser step (LmParseReplyLine) and of LmFeedReplyText.
enum : DWORD {
    LM_FEED_DONE = 0,    // all parsed
    LM_FEED_WAIT = 1,    // incomplete: wait for more text
    LM_FEED_STOPPED = 2, // stopped
};

// Bit of the parser flags word set when an INFO VARIABLES reply completed.
inline constexpr DWORD kLmFlagVariablesDone = 0x80000000u;

// Reads and parses everything the port has; TRUE, or FALSE when the
// underlying port could not be opened (a USB port then gets port mode 0 and
// the printer-not-answering mark). With publish, every completed reply
// publishes the changed variables and posts the port status. A read that
// fails (other than by a time-out or with nothing to read yet,
// ERROR_GEN_FAILURE) forgets the reply it cut. The caller
// holds the port mutex, as every reader of the parser does.
BOOL LmReadPjlReplies(LmPort* port, BOOL publish);
// Opens the port for reading what the printer sent when it is not open; a
// port that cannot be opened gets port mode 0 and the no-device-ID mark.
bool LmOpenForReadBack(LmPort* port, bool* opened);
// Parses a piece of text. With join, text kept from the last call goes
// first and an incomplete rest is kept for the next; text that cannot move
// a waiting reply on (LM_WAIT_*) is only added to it, so a reply read in
// many small pieces is parsed once. *consumed (may be null) counts the new
// text parsed.
DWORD LmFeedReplyText(LmPort* port, const char* text, DWORD length, DWORD* consumed, BOOL join,
                      DWORD* flags, BOOL publish);
// One step of the parser on [text, end), which starts at offset textAt of
// the port's read stream: LM_FEED_DONE with *next past the reply's form
// feed, LM_FEED_WAIT with *next where the next pass resumes, LM_FEED_STOPPED.
DWORD LmParseReplyLine(const char* text, const char* end, const char** next, LmPort* port,
                       DWORD* flags, BOOL publish, ULONGLONG textAt);
// 5 (a reply ended at its form feed: *next on it), 6 (inside a reply, the
// text ran out: *next where to resume) or another value.
DWORD LmDispatchReply(const char* text, const char* end, const char** next, LmReplyParser* parser,
                      LmPort* port, DWORD* flags);

// A value table of the variable handlers: the first value that prefixes the
// text gives its number.
struct LmValueName {
    const char* text;
    DWORD value;
};
// Stores the number of the first value of the table that prefixes [value,
// end) into the variable when it differs; FALSE when no value matches or
// nothing changed (a variable without a row for the port changes nothing).
BOOL LmSetOppVariable(const char* value, const char* end, const char* name,
                      const LmValueName* table, size_t rows, LmPort* port);
// The display-language id of a name (the first 10 characters of a value
// line, each language compared over its name's length); 0 when none.
WORD LmLanguageId(const char* text, const char* end);

// Frees the held text, returns to "between replies" and clears the matched
// row, the skipping flag, the mode and the tray collection; with
// dropJobRecord, frees the job record unless PrintingJobInfo2 or the
// pending job-information list uses it.
void LmResetReplyParser(LmPort* port, LmReplyParser* parser, BOOL dropJobRecord);
// Forgets reply text kept between read-backs and the reply in progress (the
// printer stopped answering, a read failed, the connection was opened anew).
void LmForgetHeldReply(LmPort* port);
