// Texts that go into PJL lines: the checks every header writer applies to a
// text that comes from outside the driver (documents, users, send lists).
#pragma once

#include "win32.h"

// Whether a name may stand in a DNAME comment: printable ranges only, and
// not blanks only.
BOOL pjl_CheckText(LPCWSTR name);
