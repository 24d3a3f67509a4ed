// The job side of fax printing: the destination list and fax options of the
// job, the cover sheet with its raw command blocks, the destination lines
// of the job header and the per-destination replay.
//
// Operations return 0 on success and -1 on failure.
#pragma once

#include "fax_list.h"
#include "graphics/ddi/pdev.h"
#include "graphics/pjl/pjl.h"

// The fax options from the devmode.
void fax_ReadJobOptions(PDEV* pdev);
// On a fax device: the options read again and the list replaced by the
// given one (or, without a blob, by the printer's stored list); -1 when a
// given list is rejected. Elsewhere nothing.
int fax_SetList(PDEV* pdev, const void* blob, DWORD size);
void fax_FreeList(PDEV* pdev);
// Destination i into a destination record.
int fax_GetDestination(PDEV* pdev, WORD index, BYTE record[FAXDEST_RECORD_SIZE]);
// The fax settings a PDEV reset keeps from the old devmode (the fax items
// 374 to 381 but 378); defined with the reset, whose item copy it uses.
void fax_KeepSettings(DRVDEVMODEEX* to, DRVDEVMODEEX* from, void* devData);
// Keeps the current paper for the covers of a job per destination.
int fax_KeepCoverPaper(PDEV* pdev);
// The cover sheet of one destination, as its own engine page.
int fax_WriteCover(PDEV* pdev, const BYTE record[FAXDEST_RECORD_SIZE]);
// Deletes the file FuncID 375 names when it is one of the system's own
// temporary fax files; any other path stays.
int fax_DeleteFile(PDEV* pdev);
// The monitor's job text for the header (empty when not registered), and
// the registration made while the header is built.
void fax_RegisterMonitor(PDEV* pdev, WORD entry);
// After the job's output closed: the monitor runs (1, 3 or 6); without
// success the handle is only closed.
int fax_EndMonitor(PDEV* pdev, BOOL success);

// Raw command blocks of the cover, written straight into the job stream.
int blk_WriteFormReference(PDEV* pdev);
// Downloads the form file: data-file string entry 28, a name below the
// driver folder.
int blk_CopyFormFile(PDEV* pdev);
// TRUE for a relative name that stays below its folder: no root, drive or
// ':', and no ".." part.
BOOL blk_IsBelowFolder(LPCWSTR name);
int blk_WriteCoverText(PDEV* pdev, const BYTE record[FAXDEST_RECORD_SIZE]);
// The cover text block without writing it: its bytes (GlobalFree) and size,
// of the given entries or of a destination's cover layout.
int blk_BuildCoverText(PDEV* pdev, const FAXCOVERENTRY* entries, DWORD count, BYTE** block, DWORD* size);
int blk_MakeCoverText(PDEV* pdev, const BYTE record[FAXDEST_RECORD_SIZE], BYTE** block, DWORD* size);
// The printer-language comment line of the job header: always empty here.
int blk_LanguageComment(char* buffer);

// One job per fax destination, each behind its cover.
int store_ReplayFax(PDEV* pdev);
