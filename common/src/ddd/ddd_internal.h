// Helpers shared by the driver data file's source files.
#pragma once

#include "common/ddd/ddd.h"

// The main file of a file's set, and its chained file (null when none).
DDDFILE* ddd_MainOf(DDDFILE* file);
DDDFILE* ddd_ChainedOf(DDDFILE* file);

// Reads one record of the given type at the file's cursor.
int ddd_ReadRecordAt(int readMode, DDDFILE* file, WORD type, DDDREC** record);
// Positions the main file's cursor on the entry count of a type's index table.
int ddd_SeekIndexTable(DDDFILE* file, WORD type);
// Copies a typed value (owned copies for strings and scalars).
int ddd_CopyValue(const DDDVALUE* from, DDDVALUE* to);
