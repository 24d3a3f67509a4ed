// The devmode's public part (DEVMODEW), its field bits and values, the modes
// of the document-properties calls and the device-capability indices.
//
// DEVMODEW is stored (printer data, spool files, the driver's own devmode
// that follows it), so its 220 bytes and every offset are Windows' own; the
// printer fields only: the display fields that share their places
// (dmPosition, dmDisplayFlags, ...) are not used here. Values equal those of
// Windows' public headers (a test compares them with Debian's mingw-w64).
#pragma once

#include "win32/base.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME   32

typedef struct _devicemodeW {
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;        // bytes of this public part: 220
    WORD dmDriverExtra; // bytes of the driver's part that follows it
    DWORD dmFields;     // DM_* bits: which fields below are set
    short dmOrientation;
    short dmPaperSize;
    short dmPaperLength; // 0.1 mm
    short dmPaperWidth;  // 0.1 mm
    short dmScale;       // percent
    short dmCopies;
    short dmDefaultSource;
    short dmPrintQuality; // DMRES_* or dots per inch
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *NPDEVMODEW, *LPDEVMODEW;

static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmColor) == 92);
static_assert(offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168 && offsetof(DEVMODEW, dmNup) == 180);
static_assert(offsetof(DEVMODEW, dmICMMethod) == 188 && offsetof(DEVMODEW, dmDitherType) == 200);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

#define DM_SPECVERSION 0x0401

// dmFields: which public fields the devmode sets.
#define DM_ORIENTATION        0x00000001u
#define DM_PAPERSIZE          0x00000002u
#define DM_PAPERLENGTH        0x00000004u
#define DM_PAPERWIDTH         0x00000008u
#define DM_SCALE              0x00000010u
#define DM_POSITION           0x00000020u
#define DM_NUP                0x00000040u
#define DM_DISPLAYORIENTATION 0x00000080u
#define DM_COPIES             0x00000100u
#define DM_DEFAULTSOURCE      0x00000200u
#define DM_PRINTQUALITY       0x00000400u
#define DM_COLOR              0x00000800u
#define DM_DUPLEX             0x00001000u
#define DM_YRESOLUTION        0x00002000u
#define DM_TTOPTION           0x00004000u
#define DM_COLLATE            0x00008000u
#define DM_FORMNAME           0x00010000u
#define DM_LOGPIXELS          0x00020000u
#define DM_BITSPERPEL         0x00040000u
#define DM_PELSWIDTH          0x00080000u
#define DM_PELSHEIGHT         0x00100000u
#define DM_DISPLAYFLAGS       0x00200000u
#define DM_DISPLAYFREQUENCY   0x00400000u
#define DM_ICMMETHOD          0x00800000u
#define DM_ICMINTENT          0x01000000u
#define DM_MEDIATYPE          0x02000000u
#define DM_DITHERTYPE         0x04000000u
#define DM_PANNINGWIDTH       0x08000000u
#define DM_PANNINGHEIGHT      0x10000000u

// Field values.
#define DMORIENT_PORTRAIT   1
#define DMORIENT_LANDSCAPE  2
#define DMPAPER_USER        256
#define DMRES_DRAFT         (-1)
#define DMRES_LOW           (-2)
#define DMRES_MEDIUM        (-3)
#define DMRES_HIGH          (-4)
#define DMCOLOR_MONOCHROME  1
#define DMCOLOR_COLOR       2
#define DMDUP_SIMPLEX       1
#define DMDUP_VERTICAL      2
#define DMDUP_HORIZONTAL    3
#define DMTT_BITMAP         1
#define DMTT_DOWNLOAD       2
#define DMTT_SUBDEV         3
#define DMTT_DOWNLOAD_OUTLINE 4
#define DMCOLLATE_FALSE     0
#define DMCOLLATE_TRUE      1
#define DMNUP_SYSTEM        1
#define DMNUP_ONEUP         2

// Modes of DocumentProperties and of the driver's DrvDocumentProperties.
#define DM_UPDATE      1
#define DM_COPY        2
#define DM_PROMPT      4
#define DM_MODIFY      8
#define DM_IN_BUFFER   DM_MODIFY
#define DM_IN_PROMPT   DM_PROMPT
#define DM_OUT_BUFFER  DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE
// The driver-interface additions (Windows' driver kit; Debian's mingw-w64
// lacks them): the advanced dialog, a caller without the right to change
// the printer, and the user's default devmode in place of the input.
#define DM_ADVANCED     0x10
#define DM_NOPERMISSION 0x20
#define DM_USER_DEFAULT 0x40

// Device-capability queries (DeviceCapabilities and the printer interface's
// DrvDeviceCapabilities).
#define DC_FIELDS            1
#define DC_PAPERS            2
#define DC_PAPERSIZE         3
#define DC_MINEXTENT         4
#define DC_MAXEXTENT         5
#define DC_BINS              6
#define DC_DUPLEX            7
#define DC_SIZE              8
#define DC_EXTRA             9
#define DC_VERSION           10
#define DC_DRIVER            11
#define DC_BINNAMES          12
#define DC_ENUMRESOLUTIONS   13
#define DC_FILEDEPENDENCIES  14
#define DC_TRUETYPE          15
#define DC_PAPERNAMES        16
#define DC_ORIENTATION       17
#define DC_COPIES            18
#define DC_BINADJUST         19
#define DC_EMF_COMPLIANT     20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE           22
#define DC_MANUFACTURER      23
#define DC_MODEL             24
#define DC_PERSONALITY       25
#define DC_PRINTRATE         26
#define DC_PRINTRATEUNIT     27
#define DC_PRINTERMEM        28
#define DC_MEDIAREADY        29
#define DC_STAPLE            30
#define DC_PRINTRATEPPM      31
#define DC_COLORDEVICE       32
#define DC_NUP               33
#define DC_MEDIATYPENAMES    34
#define DC_MEDIATYPES        35
#define DCTT_BITMAP          0x0000001
#define DCTT_DOWNLOAD        0x0000002
#define DCTT_SUBDEV          0x0000004
#define DCTT_DOWNLOAD_OUTLINE 0x0000008
#define PRINTRATEUNIT_PPM    1
#define PRINTRATEUNIT_CPS    2
#define PRINTRATEUNIT_LPM    3
#define PRINTRATEUNIT_IPM    4
