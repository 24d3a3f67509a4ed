// Temporary files a document sheet leaves for direct fax and job settings:
// each is recorded under the user's registry ("DFaxInfo_<n>" values, the
// record of common/io/faxtemp.h) with the window that owns it, and cleaned
// up once unused.
#pragma once

#include "common/ddd/ddd.h"
#include "common/io/faxtemp.h"
#include "win32.h"

// Room of a record key's path (HKEY_CURRENT_USER\...), with its end.
#define FAX_KEY_CHARS 260

// Records the file under the key (created when missing) for the window and
// its instance, in the first free "DFaxInfo_<n>"; a record of the same
// path (any case), window and instance already there is kept as the only
// one. Failures are silent: the file is then not tracked.
void fax_RegisterTempFile(LPCWSTR keyPath, LPCWSTR path, DWORD window, DWORD instance);
// Walks the key's records (a missing key: nothing to do) and
//   - removes the record of a file that does not exist;
//   - keeps the record of a file that exists but cannot be opened (in use),
//     of a file whose window still lives with its instance, and of a file
//     written less than a week ago;
//   - removes any other record and then deletes its file, when the file is
//     one of the driver's own temporary files (fax_IsOwnTempFile): a path
//     of any other file only loses its record.
void fax_CleanTempFileKey(LPCWSTR keyPath);
// The data file's registry base (0 or 1) followed by the suffix into
// FAX_KEY_CHARS characters: 1, or 0 when the base is missing or the path
// does not fit.
int fax_GetKeyPath(DDDSET* set, WORD base, LPCWSTR suffix, LPWSTR path);
// Cleans the direct-fax key (faxBase + "DirectFax\TempFile", or registry
// base 0's) and the settings key (settingsBase + "TempFile", or registry
// base 1's). Without driver data both paths are needed; else nothing is done.
void fax_CleanTempFiles(DDDSET* set, LPCWSTR faxBase, LPCWSTR settingsBase);
// After a document sheet closes: cleans both keys, then records the file in
// the settings key for the window's top-level window and its instance.
void fax_TrackTempFile(DDDSET* set, HWND window, LPCWSTR path);
