// The printer's binding, staple and punch codes from the positions the user
// picks as seen on the page. The code depends on how the sheet travels:
// the orientation (setting 7: 1 portrait, 2 landscape) and the group of the
// feed/duplex setting 295 (group 1: 1, 4 or 16; group 2: 2, 8 or 32).
#pragma once

#include "win32.h"

typedef struct _FINISHINPUT {
    WORD orientation; // setting 7
    WORD sides;       // setting 295
    LONG position;    // setting 325 (binding), 326 (staple) or 344 (punch)
} FINISHINPUT;

// One rule: when setting 7 equals key and setting 295 lies in group, code.
// A list ends with a rule of group FINISH_RULE_END.
typedef struct _FINISHRULE {
    WORD key;
    WORD group; // 1 or 2
    LONG code;
} FINISHRULE;
#define FINISH_RULE_END 99

// 0 with the code of the first matching rule; 1 when none matches or a rule
// names another group.
int dm_ApplyFinishingRule(const FINISHRULE* rules, const FINISHINPUT* input, LONG* code);
// The binding code (setting 267) from the binding position (setting 325):
// 0 gives 0; 1-4 by the rules of their row. 0 done, 1 failure.
int dm_GetDuplexBindingCode(const FINISHINPUT* input, LONG* code);
// The staple code (target 320, from setting 326) or the punch code (target
// 341, from setting 344). 0 done, 1 failure.
int dm_GetStapleCode(WORD target, const FINISHINPUT* input, LONG* code);
