// Temporary files a document sheet leaves for direct fax and job settings:
// each is recorded under the user's registry ("DFaxInfo_<n>" values) with
// the window that owns it, and cleaned up once unused.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Removes records of files that are gone and deletes files of ours whose
// window has closed and that are a week old. Null paths: the driver data's.
void fax_CleanTempFiles(DDDSET* set, LPCWSTR faxBase, LPCWSTR settingsBase);
// Records a settings file as the temporary file of the window's top-level window.
void fax_TrackTempFile(DDDSET* set, HWND window, LPCWSTR path);
