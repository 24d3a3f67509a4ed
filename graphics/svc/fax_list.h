// The fax send list the interface library builds ("DFAX001"), its
// destination records, the destination attribute lines of the job header and
// the text layout of the fax cover sheet. Shared by the graphics and the
// interface library.
#pragma once

#include <cstddef>

#include "win32.h"

// The list: a 1,442-byte header, then 742 bytes per destination. Every text
// is UTF-16LE, zero-terminated within its field.
#define FAXLIST_SIGNATURE_BYTES 16
#define FAXLIST_HEADER_SIZE     1442
#define FAXLIST_ENTRY_SIZE      742
#define FAXDEST_RECORD_SIZE     2166 // entry, first and second header text

// Header fields.
#define FAXLIST_COUNT        16
#define FAXLIST_TEXT1        18
#define FAXLIST_TEXT1_SIZE   82
#define FAXLIST_TEXT2        100
#define FAXLIST_TEXT2_SIZE   1342

// Entry fields.
#define FAXENTRY_KIND          0
#define FAXENTRY_ADDRESS       2
#define FAXENTRY_ADDRESS_SIZE  258
#define FAXENTRY_NUMBERTYPE    260
#define FAXENTRY_NAME1         262
#define FAXENTRY_NAME1_SIZE    82
#define FAXENTRY_NAME2         344
#define FAXENTRY_NAME2_SIZE    166
#define FAXENTRY_GROUP3        510
#define FAXENTRY_EXTRA         512
#define FAXENTRY_MAILBOX       514
#define FAXENTRY_MAILTEXT      516
#define FAXENTRY_MAILTEXT_SIZE 18
#define FAXENTRY_RELAY         534
#define FAXENTRY_RELAYFLAG     536
#define FAXENTRY_RELAYLIST     538
#define FAXENTRY_RELAYLIST_SIZE 120
#define FAXENTRY_GROUP5        658
#define FAXENTRY_GROUP6        700
#define FAXENTRY_GROUP_SIZE    42

// The dialling settings of the device data.
typedef struct _FAXDIAL {
    DWORD options;      // FuncID 4111
    WCHAR prefix2[6];   // FuncID 5141: prefix of number type 2
    WORD dial2;         // FuncID 5142
    WCHAR prefix1[6];   // FuncID 5143: prefix of number type 1
    WORD dial1;         // FuncID 5144
    WORD dialOther;     // FuncID 5145
} FAXDIAL;

// The cover fields of the devmode.
typedef struct _FAXCOVERFIELDS {
    WORD layout;          // FuncID 1804: which of each pair of tables
    WCHAR fixedText[6];   // 1805
    WORD addressee;       // 379 (0 when the job has fewer than 2 destinations)
    WCHAR toName[28];     // 1806
    WORD toNameWord;
    WORD toTitle;         // 1807
    WORD toHonorific;     // 1808
    WORD withPrefix;      // 1809
    WCHAR fromName[40];   // 1820
    WORD fromNameWord;
    WCHAR fromText[208];  // 1821
    WORD fromTextWord;
    WCHAR fromPhone[30];  // 1822
    WORD fromPhoneWord;
    WCHAR fromFax[30];    // 1823
    WORD fromFaxWord;
} FAXCOVERFIELDS;

// One cover text entry (266 bytes): position and size in 0.1 mm and 0.1
// point, font kind 1 or 2, the text.
#define FAXCOVER_TEXT_CHARS 129
#define FAXCOVER_MAX_ENTRIES 40
typedef struct _FAXCOVERENTRY {
    WORD x;
    WORD y;
    WORD size;
    WORD fontKind;
    WCHAR text[FAXCOVER_TEXT_CHARS];
} FAXCOVERENTRY;
static_assert(sizeof(FAXCOVERENTRY) == 266);
static_assert(offsetof(FAXCOVERENTRY, text) == 8);

// A new copy of the given list (size bytes) or, without one, of the
// printer's stored "FaxSendList"; null when it cannot be read or copied, its
// signature is not "DFAX001" or it is shorter than its count needs. *count
// receives the destination count. Free with fax_FreeSendList.
void* fax_LoadSendList(HANDLE printer, DWORD size, const void* blob, WORD* count);
int fax_FreeSendList(void* list);
WORD fax_GetListCount(const void* list);
BOOL fax_GetListHeader(const void* list, BYTE header[FAXLIST_HEADER_SIZE]);
BOOL fax_GetListEntry(const void* list, WORD index, BYTE entry[FAXLIST_ENTRY_SIZE]);
// The destination record: the entry and both header texts, each text
// terminated within its field.
BOOL fax_CopyDestination(const void* list, WORD index, BYTE record[FAXDEST_RECORD_SIZE]);

// The dialling settings and cover fields from a devmode and device data.
void fax_ReadDialSettings(void* devmode, void* devData, FAXDIAL* dial);
void fax_ReadCoverFields(void* devmode, void* devData, WORD destinations, FAXCOVERFIELDS* fields);

// One destination attribute line. Mode 2 writes "@FAEN=" with the mailbox
// and group-6 texts in scrambled Base64, other modes "@FANU="; quoted puts
// it inside "@PJL SET JOBATTR=". With `decoded`, mode-2 texts are already
// encoded and count by their decoded length. TRUE when written (or when the
// buffer is null: *length is then the main value length); FALSE with
// *length -1 when a part fails or the value is too long, with *length 0
// when the buffer is too small. The line ends in CR LF; the buffer is
// terminated.
BOOL fax_MakeDestinationAttr(int mode, const BYTE entry[FAXLIST_ENTRY_SIZE], const FAXDIAL* dial,
                             DWORD bufferSize, BOOL quoted, BOOL decoded, LPSTR buffer, int* length);

// Header room the fax lines need: table 24 x table 25 + 40 (quoted) or 21;
// -140 when either table reads 0.
LONG fax_GetAttrAllowance(void* dddMain, void* dddChained, BOOL quoted);

// The cover texts of one destination record: at most 40 entries in a new
// block (GlobalFree); FALSE when memory runs out.
BOOL fax_LayoutCover(const BYTE record[FAXDEST_RECORD_SIZE], const FAXCOVERFIELDS* fields,
                     const FAXDIAL* dial, FAXCOVERENTRY** entries, DWORD* count);
