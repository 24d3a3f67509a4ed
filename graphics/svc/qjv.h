// The document monitor client: an optional monitor set up on the computer
// follows each job. Its library is found through the registry, bound by
// name, and handed the job's records. Shared by the graphics and the
// interface library; nothing here ever stops a job from printing.
#pragma once

#include <cstddef>

#include "win32.h"

#define QJV_KEY          u"SOFTWARE\\Kessa\\Tallyfold\\Client\\Tracel"
#define QJV_LIBRARY_NAME u"QjvApi"
#define QJV_JOBTEXT_SIZE 64

// Results of qjv_RunTracel and qjv_EndTracel.
#define QJV_DONE      1
#define QJV_FAILED    3
#define QJV_NO_HANDLE 6

// The job data record (600 bytes) handed to QjvSetQjmDataEx, followed in
// the same block by the job record (812 bytes). The record's link to the
// job record is its byte offset from the block's start.
#define QJV_DATA_SIZE     600
#define QJV_JOB_SIZE      812
#define QJV_OLD_HEAD_SIZE 532
#define QJV_OLD_JOB_SIZE  660

typedef struct _QJVDATA {
    DWORD size;      // 600
    DWORD jobs;      // 1
    DWORD word3;     // 3
    DWORD word4;     // 11
    char port[260];
    char printer[256];
    char owner[64];
    DWORD jobOffset; // 600: the job record follows
} QJVDATA;
static_assert(sizeof(QJVDATA) == QJV_DATA_SIZE);
static_assert(offsetof(QJVDATA, port) == 16 && offsetof(QJVDATA, printer) == 276);
static_assert(offsetof(QJVDATA, owner) == 532 && offsetof(QJVDATA, jobOffset) == 596);

typedef struct _QJVJOB {
    DWORD size;       // 812
    DWORD kind;
    DWORD submitted;  // seconds since 1970
    char port[260];
    char jobText[64]; // client id "." job id
    char document[260];
    char faxName[32];
    char faxNumber[32];
    DWORD value;      // FuncID 320; 0 for a fax
    DWORD delay;      // kind 5: seconds until the delayed-print time
    BYTE reserved[64];
    char text[80];
} QJVJOB;
static_assert(sizeof(QJVJOB) == QJV_JOB_SIZE);
static_assert(offsetof(QJVJOB, port) == 12 && offsetof(QJVJOB, jobText) == 272);
static_assert(offsetof(QJVJOB, document) == 336 && offsetof(QJVJOB, faxName) == 596);
static_assert(offsetof(QJVJOB, faxNumber) == 628 && offsetof(QJVJOB, value) == 660);
static_assert(offsetof(QJVJOB, delay) == 664 && offsetof(QJVJOB, text) == 732);

// The older form: a 532-byte head, then 660 bytes per job.
typedef struct _QJVOLDHEAD {
    DWORD count;
    DWORD word2;      // 2 when the job data's third word is 3
    DWORD word3;      // the job data's fourth word
    char port[260];
    char printer[256];
    DWORD jobsOffset; // 532: the job records follow
} QJVOLDHEAD;
static_assert(sizeof(QJVOLDHEAD) == QJV_OLD_HEAD_SIZE);
static_assert(offsetof(QJVOLDHEAD, printer) == 272 && offsetof(QJVOLDHEAD, jobsOffset) == 528);

typedef struct _QJVOLDJOB {
    DWORD size;       // 660
    DWORD delayed;    // 1 for a delayed fax, 0 otherwise
    DWORD submitted;
    char port[260];
    char jobText[64];
    char document[260];
    char faxName[32];
    char faxNumber[32];
} QJVOLDJOB;
static_assert(sizeof(QJVOLDJOB) == QJV_OLD_JOB_SIZE);

// What the job header builder asks to register.
typedef struct _QJVREQUEST {
    HMODULE resources;
    HANDLE printer;
    void* dddMain;
    void* dddChained;
    void* devmode;
    void* devData;
    DWORD faxJob;          // the job carries a fax send list
    LPCWSTR owner;         // override, or null
    LPCWSTR documentName;
    LPCWSTR portName;      // override, or null
    LPCWSTR printerName;   // override, or null
    void* textOwner;
    const void* faxList;
    WORD destination;      // index of the destination
    WORD destinations;     // 0 not a fax, 1 one header per destination, else the count
} QJVREQUEST;

// A monitor handle (the library's), or null when the monitor is not set up
// or cannot be bound. Raises the use count.
HANDLE InitializeTracel(DWORD flag);
// Closes a monitor handle and releases the library; the library's result.
int qjv_Uninitialize(HANDLE monitor);
// 1 when a monitor handle can be opened and closed again, else 0.
int qjv_CheckTracel(void);
// Registers the job; its monitor handle, or null. jobText receives the
// monitor job text for the header.
HANDLE qjv_RegisterJob(const QJVREQUEST* request, char jobText[QJV_JOBTEXT_SIZE]);
// Runs the monitor for a registered job and closes the handle.
int qjv_RunTracel(HANDLE monitor);
// Closes the handle without running the monitor.
int qjv_EndTracel(HANDLE monitor);
