// Data-file readers used by the interface library: a general table read
// whole, the entries of a settings list (type 21), the images (type 12) and
// bitmap records (type 9) of the pages' pictures and the values of a
// resource mapping (type 22).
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

// A bitmap record (type 9): its width and height (the second and third
// words of its triple) and the DIB of the image (type 12) its first word
// names, valid while *image lives (release it with ddd_ReleaseRecord).
// 0 done; 1 for another record type, a missing output or no such image.
int ddd_GetBitmapRecord(DDDSET* set, const DDDREC* record, WORD* width, WORD* height,
                        const BYTE** bits, DDDREC** image);
// Value n (1-based) of a resource mapping (type 22) as a 32-bit number
// (16-bit and byte values widened without sign). 0 done; 1 for another
// record type, n outside the list or a value that is no number.
int ddd_GetQueryItemId(const DDDREC* record, WORD n, DWORD* id);
