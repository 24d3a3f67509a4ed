// The driver's devmode, its extended form and the printer's device data.
//
// These buffers cross libraries and are stored by the spooler, so their sizes
// are a format. Their fields are reached only through item access by FuncID
// (common/item.h); the structures below fix the sizes and the three parts.
#pragma once

#include "win32/base.h"

#define DEVMODE_PUBLIC_SIZE    220  // the public DEVMODEW (dmSize)
#define DEVMODE_PRIVATE_SIZE   1356 // the private part (dmDriverExtra)
#define DRVDEVMODE_SIZE        1576 // public + private
#define DEVMODE_EXTENSION_SIZE 3976 // the extension that follows a DRVDEVMODE
#define DRVDEVMODEEX_SIZE      5552 // DRVDEVMODE + extension
#define DEVDATA_SIZE           5432

// Devmode kinds of the dm_ functions: 1 the DRVDEVMODE, any other value the
// DRVDEVMODEEX (callers use 0).
#define DMKIND_EXTENDED 0
#define DMKIND_DEVMODE  1

typedef struct _DRVDEVMODE {
    BYTE dmPublic[DEVMODE_PUBLIC_SIZE];
    BYTE dmPrivate[DEVMODE_PRIVATE_SIZE];
} DRVDEVMODE, *PDRVDEVMODE;

typedef struct _DRVDEVMODEEX {
    DRVDEVMODE dm;
    BYTE dmExtension[DEVMODE_EXTENSION_SIZE];
} DRVDEVMODEEX, *PDRVDEVMODEEX;

typedef struct _DEVDATA {
    BYTE bytes[DEVDATA_SIZE];
} DEVDATA, *PDEVDATA;

static_assert(sizeof(DRVDEVMODE) == DRVDEVMODE_SIZE);
static_assert(offsetof(DRVDEVMODE, dmPrivate) == DEVMODE_PUBLIC_SIZE);
static_assert(sizeof(DRVDEVMODEEX) == DRVDEVMODEEX_SIZE);
static_assert(offsetof(DRVDEVMODEEX, dmExtension) == DRVDEVMODE_SIZE);
static_assert(sizeof(DEVDATA) == DEVDATA_SIZE);

// A zeroed devmode of the kind's size from the global heap (free it with
// GlobalFree); null when out of memory.
void* dm_Alloc(WORD kind);
// 1,576 for kind 1, else 5,552.
DWORD dm_GetSize(WORD kind);
// The size of the private part, 1,356: the DRVDEVMODE less its public part.
DWORD dm_GetPrivateSize(void);
// Copies the kind's size; the two may overlap.
void dm_Copy(void* destination, const void* source, WORD kind);
// Zero-fills the kind's size; returns 0.
int dm_Clear(void* devmode, WORD kind);
// Copies the 3,976-byte extension of one DRVDEVMODEEX into another.
void dm_CopyExtension(void* destination, const void* source);
