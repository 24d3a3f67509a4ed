// The extended settings that do not travel in an application's devmode:
// the N_Dev block (the 3,976-byte extension of DRVDEVMODEEX), the
// secure-marking settings and the fax send list. They are kept aside and
// read back when the job starts:
//   target 0  a job settings file, named by devmode setting 374;
//   target 2  the printer's data, as the chunked blobs "N_Dev" (the NDEV001
//             record, then the fax list when there is one) and "OLQInfo";
//   target 3  the printer's per-user key: "N_DevSize"/"N_Dev" and
//             "OLQInfoSize"/"OLQInfo" as single values; the block's box
//             password is stored there as zeros and kept protected for the
//             user in "N_DevSecret" (usr_SealText), a block of before read
//             as it is.
//
// Records (little-endian; names are wide strings in a 16-byte field):
//   NDEV001   name, u32 version (21048), u32 length (3,976), the block
//   OLQINFO   name, u32 length, the marking settings (opaque, may be empty)
//   DFAX001   name, u16 n, two sender texts (to byte 1,442), n x 742 bytes
// The job settings file is NDEV001, OLQINFO, then optionally DFAX001.
//
// Readers check every header against the bytes left before taking its
// length, and take a fax list only when its size is exactly its count's.
// The file is written only when it is one of the driver's own temporary
// files ("QKF<hex>.tmp" in the temporary folder or its fallbacks, or the
// fixed fallback names), so a devmode naming another path cannot make the
// driver truncate it. A fax list over 86 destinations does not fit the
// 16-bit size the save path carries and is refused.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/lists/list.h"
#include "win32.h"

#define XSET_TARGET_FILE    0
#define XSET_TARGET_PRINTER 2
#define XSET_TARGET_USER    3

#define XSET_NDEV_VERSION     21048
#define XSET_NDEV_SIZE        3976
#define XSET_NDEV_HEADER      24
#define XSET_OLQ_HEADER       20
#define XSET_FAX_HEADER       1442
#define XSET_FAX_ENTRY        742
#define XSET_FAX_MAX_ENTRIES  86      // the largest list whose size fits 16 bits
#define XSET_MAX_FILE_SIZE    0x100000 // a job settings file is read whole up to this
#define XSET_TEMP_PREFIX      u"QKF"

// The fax part of a sheet: the two sender texts and the destinations, each
// node's data a 742-byte entry (global heap).
typedef struct _XSETFAXSTATE {
    WCHAR text1[41];
    WCHAR text2[671];
    UILIST* destinations;
} XSETFAXSTATE;

// The box password's field (setting 1858, wide text) in a block; null when
// the block holds none.
BYTE* xset_BoxPassword(BYTE* nDev, DWORD* size);
int xset_Save(HANDLE printer, DDDSET* set, LPCWSTR path, int target, const void* faxList,
              WORD faxSize, const void* nDev, const void* marking, DWORD markingSize);
// On failure the outputs are freed and cleared. *faxList, when asked, is a
// new copy (or null when none is stored); *marking a new block or null.
int xset_Load(HANDLE printer, DDDSET* set, LPCWSTR path, int target, void** faxList, void* nDev,
              void** marking, DWORD* markingSize);
int xset_SaveWithFaxList(HANDLE printer, DDDSET* set, LPCWSTR path, int target,
                         const XSETFAXSTATE* fax, const void* nDev, const void* marking,
                         DWORD markingSize);
int xset_LoadWithFaxList(HANDLE printer, DDDSET* set, LPCWSTR path, int target,
                         XSETFAXSTATE* fax, void* nDev, void** marking, DWORD* markingSize);
// The printer's default N_Dev block (3,976 bytes). 1 or 0.
int xset_GetDefaultNDev(HANDLE printer, void* nDev);
int xset_WriteFile(LPCWSTR path, const void* faxList, WORD faxSize, const void* nDev,
                   DWORD nDevLength, const void* marking, DWORD markingSize);
// The printer gives the default block for older records.
int xset_ReadFile(HANDLE printer, LPCWSTR path, void** faxList, void* nDev, void** marking,
                  DWORD* markingSize);
int xset_SaveNDev(HANDLE printer, DDDSET* set, int target, const void* nDev,
                  const void* faxList, WORD faxSize);
int xset_LoadNDev(HANDLE printer, DDDSET* set, int target, void* nDev, void** faxList);
int xset_SaveOlqInfo(HANDLE printer, DDDSET* set, int target, const void* marking,
                     DWORD markingSize);
int xset_LoadOlqInfo(HANDLE printer, DDDSET* set, int target, void** marking,
                     DWORD* markingSize);
// The printer's stored extended settings, read to be written back: the
// N_Dev block (the defaults when none is stored), its fax list and the
// marking block. The two blobs are read apart, so a missing one does not
// replace the other by defaults.
typedef struct _XSETSTORED {
    void* faxList;     // null when none is stored
    WORD faxSize;      // 0 for a list too long for the save's 16-bit size
    void* marking;     // null when none is stored
    DWORD markingSize;
} XSETSTORED;
// FALSE when neither a stored block nor the defaults can be had.
BOOL xset_LoadStored(HANDLE printer, DDDSET* set, void* nDev, XSETSTORED* stored);
// Writes nDev back with the stored fax list and marking block. A stored
// list too long for the save stays as it is stored rather than being
// dropped by a rewrite: FALSE, nothing written.
BOOL xset_SaveStored(HANDLE printer, DDDSET* set, const void* nDev, const XSETSTORED* stored);
void xset_FreeStored(XSETSTORED* stored);

// TRUE for a path xset_WriteFile may write.
BOOL xset_IsOwnFile(LPCWSTR path);
// A new job settings file name (MAX_PATH characters): a "QKF" temporary
// file, made empty in the temporary folder or its fallbacks. FALSE for a
// null path or when no such file can be made (the caller then saves no
// file); the old fixed names are never made.
BOOL xset_MakeTempFileName(LPWSTR path, int kind);

// A per-user blob: a REG_DWORD size value and a REG_BINARY value. The read
// takes the value only when its size equals the stored size.
int usr_WriteBlob(HANDLE printer, DDDSET* set, const void* blob, DWORD size, LPCWSTR valueName,
                  LPCWSTR sizeName);
int usr_ReadBlob(HANDLE printer, DDDSET* set, void** blob, DWORD* size, LPCWSTR valueName,
                 LPCWSTR sizeName);

// The DFAX001 record of a fax state (record of 1,442 + count x 742 bytes);
// the destinations are packed in the reverse of the list's order. And its
// inverse, which pushes each entry onto the front of the state's list.
BOOL fax_PackSendList(void* record, WORD count, const XSETFAXSTATE* fax);
BOOL fax_UnpackSendList(XSETFAXSTATE* fax, const void* record);
// Readers of a stored DFAX001 record (its size already checked against its
// count): the 1,442-byte header (name, count, the two texts) and
// destination n's 742 bytes. FALSE for another record or, for an entry, n
// not below the count.
BOOL fax_GetListHeader(const void* record, void* header);
BOOL fax_GetListEntry(const void* record, DWORD n, void* entry);
