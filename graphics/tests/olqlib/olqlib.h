// The tests' secure-marking library: the ten QKOLQ_ entry points with
// scripted answers and a record of the calls with their arguments and
// records. The tests load it a second time themselves and steer it through
// the OLQTEST_ functions.
#pragma once

#include <cstdint>

#define OLQTEST_MAX_IDS 16

// The answers of the library's entry points.
struct OLQTEST_SCRIPT {
    uint64_t handle = 0x5A17;               // QKOLQ_CreateHandle (0: no handle)
    int32_t release = 1;                    // QKOLQ_ReleaseHandle
    int32_t settings = 1;                   // QKOLQ_SetOLQSettings
    int32_t outputs = 2;                    // QKOLQ_GetNumOfOutputs
    int32_t idCount = 0;                    // QKOLQ_GetNumOfIDs
    int32_t idList = 1;                     // QKOLQ_GetIDList
    uint16_t funcIds[OLQTEST_MAX_IDS] = {}; // what QKOLQ_GetIDList writes
    int32_t conflict = 1;                   // QKOLQ_CheckConflict
    int32_t driverSettings = 1;             // QKOLQ_SetDriverSettings
    int32_t jobInfo = 1;                    // QKOLQ_SetJobInfo
    int32_t addOutput = 1;                  // QKOLQ_AddOL
};

// Sets the answers of the next calls; the record starts over.
typedef void (*PFN_OLQTEST_SCRIPT)(const OLQTEST_SCRIPT* script);
// The calls since the last script, one line each ("\n" after each):
//   Create(printer|model|product|language)
//   Release  SetSettings(blob hex|size|arg4|arg5)  NumOfOutputs  NumOfIDs
//   GetIDList(entry sizes)  CheckConflict(ids|blob hex|size|window)
//   SetDriverSettings(ids)  SetJobInfo  AddOL(text1|text2|value|index)
// ids are "funcId=value" pairs separated by commas; a call with another
// handle than the one the library gave starts with "!".
typedef const char* (*PFN_OLQTEST_LOG)(void);
// Copies the last job information record handed to QKOLQ_SetJobInfo (at
// most `size` bytes); the bytes copied, 0 when none was handed over.
typedef uint32_t (*PFN_OLQTEST_JOBINFO)(uint8_t* out, uint32_t size);
