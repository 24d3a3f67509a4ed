// Constraint evaluation: the rule records of the driver data file (types 7
// and 8, attached to feature and option records), a few built-in rules for
// items the data file does not describe (stamps and others), and the sizes
// of user-defined papers.
//
// Given the devmode, the device data and an item with a proposed value (or
// the current settings), an evaluation finds the rules that fire, keeps the
// most severe result kind, lists the rules and the items involved, and, when
// the caller applies rules instead (cst_CheckRules without collecting),
// writes a fired rule's results into the settings.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Results of the evaluation functions (16-bit).
#define CST_OK             0
#define CST_ERROR          1 // bad argument, failed read or fetch
#define CST_NO_MEMORY      2
#define CST_NOT_APPLICABLE 6 // no rules for the item

// Result kinds; 1, 6, 7 and 8 mark a conflict of the current settings.
#define CST_KIND_NONE 0

// cst_TestRule and the paper tests.
#define CST_RULE_NOT_FIRED 0
#define CST_RULE_FIRED     1 // fired by its conditions
#define CST_RULE_ERROR     2
#define CST_RULE_PLAIN     3 // fired without conditions

// cst_CompareValues.
#define CST_CMP_MISSING  6 // a value is missing
#define CST_CMP_MISMATCH 7 // the two types differ
#define CST_CMP_BADTYPE  8 // a type that is not compared
#define CST_CMP_TRUE     9
#define CST_CMP_FALSE    10
#define CST_CMP_INVALID  11 // the relation is not valid for the type

// cst_MatchTargets.
#define CST_MATCH_NONE    3 // the rule has no results
#define CST_MATCH_WRITTEN 4

// Flags word of a rule.
#define CST_FLAG_KIND       0x00FF
#define CST_FLAG_SKIP_MODE2 0x0100
#define CST_FLAG_SKIP_MODE1 0x0200
#define CST_FLAG_MODE3      0x4000
#define CST_CLASS_OF(flags) (((flags) >> 10) & 0xF) // paper class; 0 and 10-15 none

// Involved-item bits of the paper tests.
#define CST_BIT_PAPER_FROM_8   0x0001
#define CST_BIT_PAPER          0x0002 // item 262
#define CST_BIT_SOURCE_FROM_13 0x0004
#define CST_BIT_SOURCE         0x0008 // item 265
#define CST_BIT_389            0x0010
#define CST_BIT_266            0x0020
#define CST_BIT_410            0x0040
#define CST_BIT_411            0x0080
#define CST_BIT_407            0x0100
#define CST_BIT_408            0x0200
#define CST_BIT_409            0x0400
#define CST_BIT_333            0x0800

// Inline room of the state's lists and the step they grow by.
#define CST_ROOM_A    8
#define CST_ROOM_B    8
#define CST_ROOM_C    20
#define CST_ROOM_STEP 5
// Inline room of the callers' changed lists (cst_MatchTargets).
#define CST_ROOM_CHANGED 5

// The evaluation state. Each list is a count and a pointer to its entries,
// which point at the inline room until the list grows (in steps of 5 into
// a block of the global heap, freed with the state). A state is cleared and
// refilled by each evaluation.
typedef struct _CSTSTATE {
    WORD kind;      // the most severe result kind so far
    WORD paperBits; // CST_BIT_*
    WORD countA;    // positions of the fired type 7 rules
    WORD* listA;
    WORD countB; // positions of the fired type 8 rules
    WORD* listB;
    WORD countC; // the FuncIDs the evaluation involved
    WORD* listC;
    WORD roomA[CST_ROOM_A];
    WORD roomB[CST_ROOM_B];
    WORD roomC[CST_ROOM_C];
} CSTSTATE;

// A value record: an item, the value's type (item value types) and a pointer
// to the value (its bytes, little-endian; for type 6 the address of a
// pointer to the string). A null value means the current settings. `number`
// is room for a value the record holds itself (a resolved placeholder).
typedef struct _CSTVALUE {
    WORD funcId;
    WORD type;
    const void* value;
    DWORD number;
} CSTVALUE;

// Where items are read and written.
typedef struct _CSTCONTEXT {
    DDDSET* set;
    void* devmode; // a whole DRVDEVMODEEX
    void* devData; // a whole DEVDATA
} CSTCONTEXT;

// A zero-filled state with its lists on their inline room; null when out of
// memory. Freed with cst_FreeState, which also frees grown lists.
CSTSTATE* cst_CreateState(void);
void cst_FreeState(CSTSTATE* state);

// Evaluates the rules of one item and value (or of its current value when
// value is null). Mode 0 plain; 1 conflicts of the current settings first;
// 2 and 3 select rules by their flags. funcIds (zero-terminated, or null)
// limits the data file's rules to evaluations that involve one of its
// items. With outList a new zero-terminated list (global heap) of the items
// involved is handed out, or null when there are none. featureFlag 1
// evaluates the rules of the item's feature record, else those of the option
// record of the value. CST_OK, CST_ERROR or CST_NO_MEMORY.
WORD cst_Evaluate(int mode, HANDLE printer, DDDSET* set, void* devmode, void* devData,
                  const WORD* funcIds, WORD funcId, WORD type, const void* value, CSTSTATE* state,
                  WORD** outList, int featureFlag);
// The number of cst_Evaluate calls since the process started (every
// thread, every set): what a change of a setting costs in evaluations.
ULONGLONG cst_GetEvaluationCount(void);
// Runs the type 7 (which 0) or type 8 (which 1) rules of a feature or
// option record. With collect the fired rules and their kinds go into the
// state; without, each fired rule's results are written (cst_MatchTargets),
// their items added to the changed list. outList/outCount (a list grown on
// the global heap) receive the items of fired conditions when given.
WORD cst_CheckRules(int mode, BOOL collect, int which, HANDLE printer, const CSTCONTEXT* context,
                    const CSTVALUE* value, CSTSTATE* state, const DDDREC* item, WORD** changed,
                    WORD* changedCount, WORD** outList, WORD* outCount);
// One condition of a rule: 1 holds, 0 does not, 2 error. The paper tests
// add their involved-item bits to *bits.
int cst_TestCondition(const CSTCONTEXT* context, const CSTVALUE* value, DDDCOND* condition,
                      const DDDREC* item, WORD* bits);
// Compares a current value with a rule value by a relation code. Both
// point at the value's bytes (little-endian), for type 6 at the string.
WORD cst_CompareValues(BYTE relation, WORD type, const void* current, WORD ruleType,
                       const void* ruleValue);
// Writes a rule's results; a result whose item is already in the changed
// list is skipped when the rule's flags word is exactly 3.
WORD cst_MatchTargets(const CSTCONTEXT* context, const DDDREC_RULE* rule, WORD** changed,
                      WORD* changedCount);
// For types 2 and 3: 0x8000 becomes the data-file default of the record's
// own item, 0x8001 the default of the paper size (item 8), held in
// record->number. 0, or 1 when the default cannot be had.
WORD cst_ResolvePlaceholder(const CSTCONTEXT* context, CSTVALUE* record);
// Writes a value record: 4 bytes for types 1, 4, 5 and 10, 2 for 2 and 3, 1
// for 8, the characters and terminator for 6. The write's result, or 1 for
// another type.
WORD item_SetFromValue(const CSTCONTEXT* context, const CSTVALUE* record);

// Appends an id to a list unless it is there; a list whose count exceeds
// inlineRoom lives on the global heap. 0, or CST_NO_MEMORY (the list kept).
int cst_AddId(WORD id, WORD inlineRoom, WORD** list, WORD* count);
// Adds a rule position to list A (which 0) or B of the state.
int cst_AddToResult(int which, CSTSTATE* state, WORD position);
// The kind of the higher severity; a tie keeps the current one, and a new
// kind without a severity is ignored.
WORD cst_KeepWorse(WORD kind, WORD newKind);

// User-defined papers: codes 262-266 (slots 0-4) and 287-301 (slots 5-19),
// sized by device-data items 5889 + slot (width) and 5909 + slot (height);
// code 256 takes its size from devmode items 1863 (width) and 1864 (length).
// Sizes in 0.1 mm. Results: 0 found, 7 the source takes no custom paper,
// 1 error.
#define PAPER_SIZE_OK        0
#define PAPER_SIZE_ERROR     1
#define PAPER_SIZE_NO_CUSTOM 7
#define PAPER_USER           256
#define PAPER_NO_SLOT        0xFFFF

BOOL paper_IsCustomCode(WORD code);
BOOL paper_IsUserDefined(WORD code);
WORD paper_CustomIndex(WORD code);
int paper_GetCustomSize(const CSTCONTEXT* context, WORD code, WORD* width, WORD* height);
int paper_GetUserSize(void* devmode, void* devData, WORD* width, WORD* length);
// A user-defined slot, code 256, or the nominal size of the paper record.
int paper_GetSize(const CSTCONTEXT* context, WORD code, DDDSIZE* size);
// The custom-paper range of an input source (record type 5 or 6) whose
// paper list holds code 262.
int ddd_GetTrayCustomRange(DDDSET* set, WORD type, WORD key, WORD* minWidth, WORD* minHeight,
                           WORD* maxWidth, WORD* maxHeight);
