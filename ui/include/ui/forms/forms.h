// Spooler forms for the driver's papers: every paper of the driver data
// that the spooler does not know gets a printer form (FORM_PRINTER), so
// applications can choose it by name. An existing form is never replaced.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Walks the paper records in their order and adds the missing forms; the
// user size (256) and papers whose code is a built-in form's index are
// skipped, user-defined papers are named by their slot ("Custom4"). 1 when
// every needed form was added, 0 when one failed (the walk goes on) or
// memory was short.
int forms_AddMissing(HANDLE printer, DDDSET* set);
// Adds one form: the record's size (user-defined papers: A4) and its
// imageable area inside the record's margins, in 0.001 mm.
BOOL forms_AddPaper(LPCWSTR name, const DDDREC_PAPER* record, HANDLE printer);
