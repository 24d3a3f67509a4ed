// What the document events share: escapes on the job's DC and settings
// read from the job's devmode and device data.
#pragma once

#include "ui/docevent/docev.h"

// ExtEscape on the job's DC; its answer (0 or less is a failure).
int docev_Escape(HDC dc, int code, ULONG inputSize, const void* input, ULONG outputSize,
                 void* output);
// A number setting at its type's width; 0 when it cannot be read.
DWORD docev_Setting(const DRVDEVMODEEX* devmode, const DEVDATA* devData, WORD funcId);
