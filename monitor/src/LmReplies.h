// The state of a port's PJL reply parser, allocated with the port.
#pragma once

#include "LmRecords.h"

// Frees the held text, returns to "between replies" and clears the matched
// row, the skipping flag and the mode; with dropJobRecord, frees the job
// record unless PrintingJobInfo2 or the pending job-information list uses it.
void LmResetReplyParser(LmPort* port, LmReplyParser* parser, BOOL dropJobRecord);
// Forgets reply text kept between read-backs (the printer stopped answering).
void LmForgetHeldReply(LmPort* port);
