// The job settings: the devmode and device-data items that decide how a
// job runs, read once into one record at the job's start and again when its
// document is set up. A value outside the ranges below fails the reading,
// and with it the document.
#pragma once

#include "common/ddd/ddd_services.h"
#include "win32.h"

// Printer language versions the job settings accept (major, minor, patch in
// the three low bytes).
#define JOBSET_VERSION_MIN 0x03000000u
#define JOBSET_VERSION_MAX 0x03010000u
#define JOBSET_ANNOTATIONS 6
#define JOBSET_INSERTS     20
#define JOBSET_NO_POSITION 0xFFFFu

// Colour modes.
#define JOBCOLOR_AUTO  0
#define JOBCOLOR_MONO  1
#define JOBCOLOR_COLOR 2

typedef struct _JOBSETTINGS {
    DWORD version;
    WORD osMajor;
    WORD osMinor;
    DWORD colorMode;    // JOBCOLOR_*
    DWORD autoColor;    // FuncID 1289 set
    DWORD colorTest;    // the automatic colour test runs
    WORD colorTestCount;
    DWORD colorTestKind;
    WORD duplex;        // 1 one side, 2 two sides
    WORD pagesPerSheet; // 1, 2, 4, 8, 16, 32
    DWORD skipBlankPages;
    DWORD poster;
    WORD posterAcross;
    WORD posterDown;
    DWORD posterMarks;
    DWORD booklet;
    DWORD bookletKind;
    WORD bookletSheets;
    DWORD bookletOrder; // set once the booklet's pages are being stored
    DWORD bookletCover; // set by the tray choice
    DWORD bookletExtra;
    DWORD overlayOnPage;
    DWORD overlayExtraPage;
    LONG overlayFirstPageOnly; // FuncID 1286
    LONG overlayColor;         // FuncID 1287
    DWORD customPaper;
    DWORD fit;
    DWORD fillModeSwitch;
    DWORD lineModeSwitch;
    DWORD jobToFile;
    DWORD jobNote;
    DWORD separatorMode; // 0 none, 1 before the job, 2 after it
    DWORD annotation;
    WORD annotationPositions[JOBSET_ANNOTATIONS]; // JOBSET_NO_POSITION: not printed
    WORD jobValue326;
    WORD jobValue344;
    DWORD switch383;
    DWORD switch387;
    WORD copies;
    DWORD holdPages;
    DWORD driverCollation;
    DWORD reverseOrder;
    DWORD manualDuplex;
    DWORD secureMarkingPass;
    WORD separatorTray;
    DWORD switch5149;
    DWORD jobInformation; // the trailer carries the job-information comment
    DWORD collate;
    DWORD switch1320;
    DWORD jobType;
    DWORD choice1313;
    DWORD insertFirst;
    DWORD insertSecond;
    WORD insertFirstValue;
    WORD insertSecondValue;
    WORD insertList[JOBSET_INSERTS];
} JOBSETTINGS;

// FuncID 8205 of the device data clamped to JOBSET_VERSION_MIN..MAX;
// JOBSET_VERSION_MIN without a devmode or device data. Never fails.
DWORD job_GetSettingsVersion(void* devmode, void* devData);
// Clears the record and fills it; 0, or -1 on an item value out of range.
int job_ReadSettings(JOBSETTINGS* settings, DWORD version, void* devmode, void* devData,
                     const DWORD capabilities[DDD_CAP_WORDS]);
