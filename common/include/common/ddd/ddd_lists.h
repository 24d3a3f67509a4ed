// Data-file readers used by the interface library: a general table read
// whole, the entries of a settings list (type 21) and the images (type 12)
// of the pages' pictures.
#pragma once

#include "win32.h"
#include "common/ddd/ddd.h"

// The elements of a general table in a new buffer of count × elementSize
// bytes (free it with GlobalFree); the count comes from the table
// directory or, when that holds 0, from the file. DDD_OK, DDD_ERR_ARG for
// bad arguments, else the read error. An empty table gives no buffer.
int ddd_ReadRecordArray(DDDSET* set, WORD table, WORD elementSize, WORD* count, void** buffer);

// The entry count of a settings list; needs data-file format 768 or later.
// 0 done, 1 error.
int ddd_GetListCount(const DDDREC* record, WORD* count);
// Entry n (1-based) of a settings list: its setting id, the value's type
// and size and a pointer to the value (the text itself for type 6), valid
// while the record lives. 0 done, 1 error, 2 n beyond the count.
int ddd_GetListEntry(const DDDREC* record, WORD n, WORD* id, BYTE* type, WORD* size,
                     const void** value);

// The image record of a number: its DIB (valid while the record lives) and
// its two dimension words. Null when there is none; release the record
// with ddd_ReleaseRecord.
const BYTE* ddd_GetBitmapById(DDDSET* set, WORD id, WORD* width, WORD* height, DDDREC** record);
