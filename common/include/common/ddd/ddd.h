// The driver data file (.DDD): the printer model's database.
//
// A printer's driver data is one main file and, when its header names one, a
// chained file beside it. Both are mapped, copied whole into memory and
// unmapped when the set is opened (no handle or mapping stays open). The
// string libraries the file names and the model configuration file are
// looked for in the driver library's module directory. The main file holds
// the 224-byte header, 42 general tables (limits, capability words, file
// names of the outside libraries, registry bases, string-library names) and
// an index of typed records; its index names the records of both files.
//
// Every offset, count and length read from a file is checked against the
// file's size: a bad file fails to open or fails the lookup, never reads past
// the copy. Records remember the file they came from, and every format-version
// gate (in the readers and the accessors) looks at that file's own format
// version, so sets of different format versions can live side by side.
//
// Memory handed out (records, strings, copies) comes from the global heap,
// zero-filled. Records are released with ddd_FreeRecord, strings with
// GlobalFree.
#pragma once

#include "common/items/funcid.h"
#include "win32.h"

// ---------------------------------------------------------------------------
// Errors and status words

// Reader errors.
#define DDD_OK           0
#define DDD_ERR_ARG      1 // bad argument, not loaded, read past the end, malformed data
#define DDD_ERR_NOTFOUND 2 // no such key, position or option; unknown record type
#define DDD_ERR_MEMORY   4 // out of memory or no free string buffer
#define DDD_ERR_VERSION  8 // header version out of range

// Status words of the functions on a DDDSET.
#define DDD_STATUS_OK       0
#define DDD_STATUS_ERROR    1
#define DDD_STATUS_NOTFOUND 2
#define DDD_STATUS_MEMORY   3

// File numbers of index entries and records.
#define DDD_FILE_MAIN    2
#define DDD_FILE_CHAINED 1

// Read modes: 1 reads a record whole; 0 leaves out the parts the record type
// marks as skippable (rule lists of options, font data, image bits).
#define DDD_READ_SHORT 0
#define DDD_READ_FULL  1

// Sizes of the fixed header.
#define DDD_HEADER_SIZE      224
#define DDD_TITLE_BYTES      64
#define DDD_VERSION_BYTES    24
#define DDD_NAME_BYTES       64
#define DDD_GENERAL_TABLES   42
#define DDD_STRING_MAX_CHARS 512 // a string loaded from a string library

// Record types.
#define DDDREC_TYPE_HEADER    1
#define DDDREC_TYPE_NONE2     2
#define DDDREC_TYPE_DEVFEAT   3 // feature of the device data
#define DDDREC_TYPE_DMFEAT    4 // feature of the devmode
#define DDDREC_TYPE_SOURCE    5
#define DDDREC_TYPE_SOURCE2   6
#define DDDREC_TYPE_RULE7     7
#define DDDREC_TYPE_RULE8     8
#define DDDREC_TYPE_T9        9
#define DDDREC_TYPE_PAPER     10
#define DDDREC_TYPE_FONT      11
#define DDDREC_TYPE_IMAGE     12
#define DDDREC_TYPE_DEVOPTION 13 // option of a type 3 feature
#define DDDREC_TYPE_DMOPTION  14 // option of a type 4 feature
#define DDDREC_TYPE_JOBATTR   15
#define DDDREC_TYPE_T16       16
#define DDDREC_TYPE_SIZEPAIR  17
#define DDDREC_TYPE_EXTRA     18
#define DDDREC_TYPE_T19       19
#define DDDREC_TYPE_ARRAY     20
#define DDDREC_TYPE_SETTINGS  21
#define DDDREC_TYPE_RESMAP    22
#define DDDREC_TYPE_T23       23
// Element kinds, also release types of their own.
#define DDDREC_KIND_KEY     515
#define DDDREC_KIND_COND    517
#define DDDREC_KIND_TRIPLEK 518
#define DDDREC_KIND_SIZE    519
#define DDDREC_KIND_STRING  520
#define DDDREC_KIND_CONDX   521
#define DDDREC_KIND_BLOB    522
#define DDDREC_KIND_ITEMX   523 // extra-data record built by ddd_GetItemExtraData
#define DDDREC_KIND_TRIPLE  526
#define DDDREC_KIND_VALUE   527

// Value type of an array reference inside a typed value.
#define DDD_VALUE_ARRAYREF 128

// ---------------------------------------------------------------------------
// Sets and files

// Buffers for decoding strings; one pool per main file, shared with its
// chained file.
#define DDD_POOL_SLOTS 4
typedef struct _DDDSTRSLOT {
    DWORD size; // bytes
    BYTE* buffer;
    DWORD inUse;
} DDDSTRSLOT;

typedef struct _DDDSTRPOOL {
    DDDSTRSLOT slot[DDD_POOL_SLOTS];
    DWORD resourceStrings;  // 1 while references to string libraries are tried
    HMODULE defaultLibrary; // element 0 of general table 35, loaded on first use
    DWORD defaultTried;
} DDDSTRPOOL;

typedef struct _DDDFILE {
    const void* openMarker; // non-null while the file is loaded
    DWORD loaded;           // 1 once loaded
    BYTE* data;             // the whole file
    DWORD size;
    DWORD cursor;
    WORD fileNumber;         // DDD_FILE_MAIN or DDD_FILE_CHAINED
    DWORD headerVersion;     // ddd_MakeVersion of the header's version text
    DWORD formatVersion;     // format version of this file
    struct _DDDFILE* parent; // the main file, for the chained file
    DDDSTRPOOL* pool;
    DWORD poolOwner;
    struct _DDDFILE* child; // the chained file, for the main file (null without one)
    void* shared;           // the process's copy `data` lies in (read only), or null
                            // when `data` is the file's own heap block
} DDDFILE;

struct _MODELSETTINGS;
struct _DMELIST;
struct _PAPERLIST;

typedef struct _DDDSET {
    DDDFILE* main;
    DDDFILE* chained; // empty (not loaded) when the header names no chained file
    struct _MODELSETTINGS* modelSettings;
    struct _DMELIST* adminSettings;
    struct _PAPERLIST* paperList;
} DDDSET;

// ---------------------------------------------------------------------------
// Records in memory

typedef struct _DDDSIZE {
    WORD cx;
    WORD cy;
} DDDSIZE;

// Typed value (kind 527). For types 1 and 10 (held as 32-bit values) and 6
// (a new wide string) the value is owned; other types point at the stored
// bytes inside the file copy.
typedef struct _DDDVALUE {
    BYTE type;
    DWORD size; // bytes
    void* value;
    BOOL owned;
    WORD count; // values: 1, 0 without a value, the element count of an array
} DDDVALUE;

// Condition item (kind 517) and conditional item (kind 521, with connector).
typedef struct _DDDCOND {
    WORD funcId;
    BYTE relation;
    WORD word;
    DDDVALUE value;
    BYTE connector; // kind 521 only
} DDDCOND;

typedef struct _DDDWORDLIST {
    WORD count;
    WORD* items;
} DDDWORDLIST;

typedef struct _DDDCONDLIST {
    WORD count;
    DDDCOND* items;
} DDDCONDLIST;

typedef struct _DDDSTRLIST {
    WORD count;
    LPWSTR* items;
} DDDSTRLIST;

typedef struct _DDDVALUELIST {
    WORD count;
    DDDVALUE* items;
} DDDVALUELIST;

// Common header of every record. formatVersion is that of the file the
// record was read from; the accessors' gates compare against it.
typedef struct _DDDREC {
    WORD key;
    WORD type;
    WORD fileNumber;
    DDDFILE* file;
    DWORD formatVersion;
} DDDREC;

typedef struct _DDDREC_HEADER {
    DDDREC hdr;
    LPWSTR title;
    LPWSTR modelName;
    LPWSTR modelFile;
    WORD major, minor, build;
    DWORD formatVersion;
} DDDREC_HEADER;

typedef struct _DDDREC_FEATURE { // types 3 and 4
    DDDREC hdr;
    LPWSTR name;
    BYTE valueType;
    WORD defaultOption;  // 1-based
    WORD refKey;         // type 17 record
    DDDWORDLIST options; // keys of type 13/14 records
    DDDWORDLIST rules7;  // positions of type 7 records
    DDDWORDLIST rules8;
    WORD extraKey; // type 18 record, 0 for none
    LPWSTR text2;
} DDDREC_FEATURE;

typedef struct _DDDREC_OPTION { // types 13 and 14
    DDDREC hdr;
    LPWSTR name;
    WORD linkType;
    WORD linkKey;
    WORD refKey;
    DDDWORDLIST rules7;
    DDDWORDLIST rules8;
    DDDVALUE value;
    WORD extraKey;
} DDDREC_OPTION;

typedef struct _DDDREC_SOURCE { // types 5 and 6
    DDDREC hdr;
    LPWSTR name;
    WORD sizeKey;
    DDDSIZE minSize;
    DDDSIZE maxSize;
    WORD word;
    DDDWORDLIST papers;
    DDDWORDLIST paperValues;
    BYTE byte;
    LPWSTR text2;
} DDDREC_SOURCE;

typedef struct _DDDREC_RULE { // types 7 and 8
    DDDREC hdr;
    DDDCOND subject;
    WORD flags;
    LPWSTR message;
    DDDCONDLIST conditions;
    DDDCONDLIST results;
} DDDREC_RULE;

typedef struct _DDDREC_T9 { // a bitmap of the pages' picture sets
    DDDREC hdr;
    DDDCONDLIST conditions; // on settings: when the bitmap is shown
    WORD triple[3];         // the image (type 12) key, width, height
} DDDREC_T9;

typedef struct _DDDREC_PAPER { // type 10, sizes in 0.1 mm
    DDDREC hdr;
    LPWSTR name;
    BYTE paperClass;
    WORD sizeKey, marginKey, printKey;
    DDDSIZE size, maxSize;
    DDDSIZE margins1; // left, top
    DDDSIZE margins2; // right, bottom
    DDDSIZE printSize, maxPrintSize;
    WORD flags;
    WORD word;
    BYTE extraByte;
    WORD extraKey;
    DDDSIZE extraA, extraB;
    WORD word2;
} DDDREC_PAPER;

typedef struct _DDDREC_FONT { // type 11
    DDDREC hdr;
    LPWSTR name;
    LPWSTR name2;
    DDDSTRLIST aliases;
    DDDSTRLIST aliases2;
    DWORD dataSize; // 0 when read in mode 0
    BYTE* data;
    WORD word;
    DDDVALUELIST values;
} DDDREC_FONT;

typedef struct _DDDREC_IMAGE { // type 12
    DDDREC hdr;
    BYTE kind;
    WORD words[2];
    DWORD dibSize;
    BYTE* dib;
} DDDREC_IMAGE;

typedef struct _DDDREC_JOBATTR { // type 15
    DDDREC hdr;
    WORD funcId;
    DDDCONDLIST conditions;
    LPWSTR keyword;
    LPWSTR prefix;
    WORD extraWord;
} DDDREC_JOBATTR;

typedef struct _DDDREC_BLOB { // type 18 and kind 522
    DDDREC hdr;
    WORD size;
    BYTE* data;
} DDDREC_BLOB;

typedef struct _DDDREC_T16 {
    DDDREC hdr;
    DDDCONDLIST conditions;
    BYTE bytes[2];
    WORD blobSize;
    BYTE* blob;
} DDDREC_T16;

typedef struct _DDDREC_SIZEPAIR { // type 17
    DDDREC hdr;
    DDDSIZE a, b;
} DDDREC_SIZEPAIR;

typedef struct _DDDREC_T19 {
    DDDREC hdr;
    LPWSTR name;
    BYTE byte;
    LPWSTR text2;
} DDDREC_T19;

typedef struct _DDDREC_ARRAY { // type 20
    DDDREC hdr;
    WORD word;
    BYTE elementType;
    WORD elementSize;
    WORD count;
    const BYTE* data; // inside the file copy
} DDDREC_ARRAY;

typedef struct _DDDSETTING {
    WORD id;
    DDDVALUE value;
} DDDSETTING;

typedef struct _DDDREC_SETTINGS { // type 21
    DDDREC hdr;
    LPWSTR name;
    WORD count;
    DDDSETTING* entries;
} DDDREC_SETTINGS;

typedef struct _DDDREC_RESMAP { // type 22
    DDDREC hdr;
    WORD words[2];
    BYTE valueType;
    WORD valueSize;
    BYTE byte;
    WORD words2[2];
    DDDSTRLIST strings;
    DDDVALUELIST values;
} DDDREC_RESMAP;

typedef struct _DDDREC_T23 {
    DDDREC hdr;
    DDDCONDLIST conditions;
    WORD count;
    WORD (*triples)[3];
} DDDREC_T23;

typedef struct _DDDREC_ITEMX { // kind 523
    DDDREC hdr;
    LPWSTR name;
    DDDVALUE value; // type 0 for a feature
    DDDREC_BLOB* blob;
} DDDREC_ITEMX;

// ---------------------------------------------------------------------------
// Opening and closing

// Opens the driver data of a printer (its driver's data file); null on any
// failure. Loads the model and administrator settings of the model
// configuration file when there is one.
DDDSET* ddd_Open(HANDLE printer);
// Opens a data file by path (the work of ddd_Open after the path is known):
// the extension must be "DDD" (any case). Null on failure.
DDDSET* ddd_OpenPath(LPCWSTR path);
// Frees the set. TRUE only when both files were loaded (FALSE without a
// chained file, or for a null set).
BOOL ddd_Close(DDDSET* set);
// Loads the main file and its chained file into two zeroed DDDFILEs; error
// code. Nothing stays loaded on failure.
int ddd_OpenFiles(LPCWSTR path, DDDFILE* main, DDDFILE* chained);
int ddd_CloseFile(DDDFILE* file);

// A new copy of the printer driver's data-file path, or null.
LPWSTR ddd_GetDataFilePath(HANDLE printer);
// A new copy of the header's model name; *status 3 when out of memory.
LPWSTR ddd_GetModelName(DDDSET* set, WORD* status);
WORD ddd_ErrorToStatus(int error);
DWORD ddd_MakeVersion(DWORD major, DWORD minor, DWORD build);
// The format version of the last successful open (kept for callers that ask
// for it; every gate of this library uses the record's own file).
DWORD ddd_GetProcessFormatVersion(void);

// Reads the header of a loaded file into a new type 1 record.
int ddd_ReadHeader(DDDFILE* file, DDDREC_HEADER** header);
// Parses a version text (up to 24 bytes, up to a NUL): after the first ':'
// the decimal digits of major, minor and build, each ended by the first
// non-digit, which is skipped. The text must not end before the build
// begins; major and minor above 255 or a build above 65535 fail. Error code.
int ddd_ParseVersion(const char* text, size_t length, WORD* major, WORD* minor, WORD* build);

// ---------------------------------------------------------------------------
// Low-level cursor operations (error 1 when the file is null or not loaded)

int ddd_Seek(DDDFILE* file, DWORD offset);
int ddd_SeekRelative(DDDFILE* file, LONG delta);
int ddd_StepBack(DDDFILE* file, DWORD n);
int ddd_ReadBytes(DDDFILE* file, void* destination, DWORD n);

// ---------------------------------------------------------------------------
// General tables

int ddd_SeekTable(DDDFILE* file, WORD table);
int ddd_ReadElement(DDDFILE* file, WORD table, WORD elementSize, WORD index, void* destination);
DWORD ddd_GetNumber(DDDFILE* file, WORD table, WORD elementSize, WORD index);
int ddd_ReadString(DDDFILE* file, WORD table, WORD index, LPWSTR* string);
LPWSTR ddd_GetString(DDDFILE* file, WORD table, WORD index);
WORD ddd_GetTableCount(DDDFILE* file, WORD table);
// The fixed shape of a general table: element count (0: counted in the file)
// and element size (0: strings). FALSE for an unknown table.
BOOL ddd_GetTableShape(WORD table, BYTE* count, BYTE* size);
// Entries 0-5 are tables 17-22, 6-13 elements 0-7 of table 36, 16-24
// elements 8-16 of table 36. An entry names a file in the driver's
// directory: one that is not a plain file name fails (error 1); an empty
// entry reads as an empty name.
int ddd_GetFileName(DDDFILE* file, WORD entry, LPWSTR* name);
// A name the data file gives for a file beside the driver (a library, a
// data file) is a plain file name: not empty, not "." or "..", and without
// '\\', '/' or ':' (no folder, no drive). Names of any other form are
// refused wherever the driver joins them to its directory.
BOOL ddd_IsPlainFileName(LPCWSTR name);
// Selector 0: table 30 (HKEY_LOCAL_MACHINE base), 1: table 33 (per user).
int ddd_GetRegistryBase(DDDFILE* file, WORD selector, LPWSTR* path);
int ddd_GetDeviceByte(DDDSET* set);
WORD ddd_GetMaxCopies(DDDSET* set);

// Decodes n stored string bytes at the cursor into a new wide string.
int ddd_DecodeString(DDDFILE* file, WORD n, LPWSTR* string);
// Inverts n bytes in place.
void ddd_InvertString(BYTE* bytes, DWORD n);

// ---------------------------------------------------------------------------
// Records

int ddd_ReadRecord(int readMode, DDDFILE* main, DDDFILE* chained, WORD type, WORD key, WORD option,
                   DDDREC** record);
// The record of a key (option number 0): ddd_ReadRecord by key.
inline int ddd_GetRecord(int readMode, DDDFILE* main, DDDFILE* chained, WORD type, WORD key,
                         DDDREC** record) {
    return ddd_ReadRecord(readMode, main, chained, type, key, 0, record);
}
int ddd_GetRecordByIndex(int readMode, DDDFILE* main, DDDFILE* chained, WORD type, WORD position,
                         DDDREC** record);
WORD ddd_GetRecordCount(DDDFILE* main, WORD type);
int ddd_ReadRecordName(DDDFILE* main, DDDFILE* chained, WORD type, WORD key, WORD option,
                       LPWSTR* name);
// Index entry of a record: which file holds it and where (for tools).
int ddd_GetIndexEntry(DDDFILE* file, WORD type, WORD position, BYTE* fileNumber, WORD* key,
                      DWORD* offset);

// Releases a record by the given type (-1: its own type; 0: plain memory).
// Clears *record; TRUE when the type's release routine ran.
BOOL ddd_FreeRecord(void** record, int type);
// Replaces an array reference (type 128) by the values of the type 20 record
// it names in the given file.
int ddd_LoadValueArray(DDDFILE* file, DDDCOND* item);
void ddd_FreeValue(DDDVALUE* value);
int ddd_GetRecordExtraWord(const DDDREC* record, WORD* word);

// Accessors: null, 0 or error 1 for a null record or one of another type;
// indexes are 1-based, an index past the count gives error 2.
LPCWSTR ddd_GetRecordName(const DDDREC* record);
int ddd_GetTrayMinSize(const DDDREC* record, DDDSIZE* size);
int ddd_GetTrayMaxSize(const DDDREC* record, DDDSIZE* size);
int ddd_GetTrayPaper(const DDDREC* record, WORD n, WORD* paper);
int ddd_GetTrayPaperValue(const DDDREC* record, WORD n, WORD* value);
int ddd_GetTrayWord(const DDDREC* record, WORD* word);
int ddd_GetTrayByte(const DDDREC* record, BYTE* byte);
int ddd_GetPaperSize(const DDDREC* record, DDDSIZE* size);
int ddd_GetPaperMaxSize(const DDDREC* record, DDDSIZE* size);
int ddd_GetPaperMargins(const DDDREC* record, DDDSIZE* leftTop, DDDSIZE* rightBottom);
int ddd_GetPaperPrintSize(const DDDREC* record, DDDSIZE* size);
int ddd_GetPaperMaxPrintSize(const DDDREC* record, DDDSIZE* size);
WORD ddd_GetPaperFlag(const DDDREC* record);
int ddd_GetPaperExtra(const DDDREC* record, BYTE* byte, DDDSIZE* pairB, DDDSIZE* pairA);
int ddd_GetFontAlias(const DDDREC* record, WORD n, LPCWSTR* alias);
DWORD ddd_GetFontDataSize(const DDDREC* record);
const BYTE* ddd_GetFontData(const DDDREC* record);
WORD ddd_GetValueListCount(const DDDREC* record);
// Value n: its size, type and a pointer to it (the string itself for type
// 6); 0 and nothing written for an index of 0 or past the count.
DWORD ddd_GetValueListEntry(const DDDREC* record, WORD n, BYTE* type, const void** value);
LPCWSTR ddd_GetType15Text1(const DDDREC* record);
LPCWSTR ddd_GetType15Text2(const DDDREC* record);
int ddd_GetType19Byte(const DDDREC* record, BYTE* byte);

// ---------------------------------------------------------------------------
// Item and record queries

// The value a query looks for (an option's value, the key of a pseudo
// FuncID's record): a number held zero-extended in a 32-bit slot or, when
// the caller says so with isText, a text. An option matches by its own value
// type: types 1, 4, 5 and 10 compare the whole slot, types 2 and 3 its low
// word, type 8 its low byte, type 7 compares as 32-bit floats (the slot
// holding the float's bits), type 6 the text; an option of type 9 matches
// any value. A text never matches a number, nor a number a text.
typedef struct _DDDQVALUE {
    DWORD number;
    LPCWSTR text;
    BOOL isText;
} DDDQVALUE;

inline DDDQVALUE ddd_NumberValue(DWORD number) {
    return DDDQVALUE{number, nullptr, FALSE};
}
inline DDDQVALUE ddd_TextValue(LPCWSTR text) {
    return DDDQVALUE{0, text, TRUE};
}
// The query value of an item value as item_GetValue hands it out: the text
// the slot points at for type 6, else the slot cut to the type's width (16
// bits for types 2 and 3, 8 for type 8, else 32) and zero-extended.
DDDQVALUE ddd_ItemQueryValue(WORD itemType, ULONG_PTR slot);
// A typed value of a record as a zero-extended number by its type (types 1-5,
// 7, 8 and 10); FALSE for a missing value or another type.
BOOL ddd_ValueNumber(const DDDVALUE* value, DWORD* number);

// The record type and key that describe an item; always succeeds.
void ddd_MapItemToRecord(WORD* key, WORD* type, const DDDQVALUE* value, WORD funcId);

int ddd_GetItemRecord(int readMode, DDDFILE* main, DDDFILE* chained, WORD funcId,
                      const DDDQVALUE* value, WORD* type, void** record);
int ddd_FindOptionByValue(int readMode, DDDFILE* main, DDDFILE* chained,
                          const DDDREC_FEATURE* feature, const DDDQVALUE* value, WORD* optionType,
                          DDDREC_OPTION** option);
int ddd_GetItemOption(int readMode, DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n,
                      WORD* type, DDDREC** record);
int ddd_GetFeatureOption(int readMode, BOOL useDefault, DDDFILE* main, DDDFILE* chained,
                         const DDDREC_FEATURE* feature, WORD n, WORD* type, DDDREC** record);
int ddd_GetLinkedRecord(int readMode, DDDFILE* main, DDDFILE* chained, const DDDREC* option,
                        WORD* type, DDDREC** record);
int ddd_GetItemName(DDDFILE* main, DDDFILE* chained, WORD funcId, const DDDQVALUE* value,
                    LPWSTR* name);
int ddd_GetItemExtraData(DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n,
                         DDDREC_ITEMX** record);
int ddd_GetItemOptionData(DDDFILE* main, DDDFILE* chained, WORD funcId, WORD n, LPWSTR* name,
                          void** value, BYTE* valueType);
// 0 when the option's bit is set in general table 12, else 1.
int ddd_TestOptionMask(DDDFILE* main, DDDFILE* chained, WORD funcId);

BOOL ddd_GetItemInfo(DDDSET* set, WORD funcId, BYTE* valueType, WORD* optionCount, LPCWSTR* name,
                     DDDREC** record, WORD* status);
BOOL ddd_ReleaseRecord(DDDREC* record);
BOOL ddd_CheckItemValue(DDDSET* set, WORD funcId, const DDDQVALUE* value);
// The data-file default: for type 6 a new string in *slot, else the scalar.
BOOL ddd_GetDefaultValue(DDDSET* set, WORD funcId, ULONG_PTR* slot, BYTE* type);
BOOL ddd_FreeDefaultValue(ULONG_PTR* slot, BYTE type);
// The default's buffer itself (free it with ddd_FreeRaw).
BOOL ddd_GetItemDefaultValue(WORD funcId, DDDSET* set, void** value);
void ddd_FreeRaw(void* block);
BOOL ddd_GetOptionByIndex(DDDSET* set, WORD funcId, WORD n, DDDREC_ITEMX** record);
BOOL ddd_GetOptionFields(const DDDREC_ITEMX* record, const void** value, LPCWSTR* name,
                         BYTE* valueType, const DDDREC_BLOB** blob);
BOOL ddd_FreeOption(DDDREC_ITEMX* record);
DDDREC_PAPER* ddd_GetPaperRecord(DDDSET* set, WORD funcId, const DDDQVALUE* value, WORD* status);
BOOL ddd_GetPaperSizes(DDDSET* set, WORD funcId, const DDDQVALUE* value, WORD* width, WORD* height,
                       WORD* maxWidth, WORD* maxHeight, WORD* status);
// The paper record of an item's data-file default (for FuncID 8 the default
// paper); null and *status set on failure. Release with ddd_ReleaseRecord.
DDDREC_PAPER* ddd_GetDefaultPaperRecord(DDDSET* set, WORD funcId, WORD* status);
BOOL ddd_GetDefaultPaperSizes(DDDSET* set, WORD funcId, WORD* width, WORD* height, WORD* maxWidth,
                              WORD* maxHeight, WORD* status);
LPWSTR ddd_GetDefaultPaperName(DDDSET* set, WORD funcId, WORD* status);
// The full paper size rebuilt from the printable area and the margins.
BOOL hdl_GetPaperPrintArea(DDDSET* set, WORD paperCode, WORD* width, WORD* height, WORD* maxWidth,
                           WORD* maxHeight);
