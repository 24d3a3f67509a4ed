// The private escapes through which the interface library hands the
// graphics library a job's settings, texts and overlays: their codes and
// byte-exact records (little-endian), shared by both libraries.
#pragma once

// Escape codes.
#define DRVESC_GETOVERLAYINFO  0x5001
#define DRVESC_GETDEVMODE      0x5002
#define DRVESC_WATERMARK       0x5003
#define DRVESC_SETTILEORIGIN   0x5004
#define DRVESC_SETDEVMODE      0x5005
#define DRVESC_GETANNOTATION   0x5006
#define DRVESC_SETANNOTATION   0x5007
#define DRVESC_ANNOTATION      0x5008
#define DRVESC_ISFAXJOB        0x5009
#define DRVESC_GETPAGENUMBER   0x500A
#define DRVESC_SETDEVDATA      0x500B
#define DRVESC_SETPAGEPARAMS   0x5010
#define DRVESC_SETUIFLAG       0x5020
#define DRVESC_LOCKSETTINGS    0x5021
#define DRVESC_SETDOCNAME      0x5023
#define DRVESC_SETFAXLIST      0x5024
#define DRVESC_SETJOBTEXTTABLE 0x5025
#define DRVESC_GETRESTOREINFO  0x5028
#define DRVESC_SETRESTOREINFO  0x5029
#define DRVESC_GETJOBSTATE     0x502A
#define DRVESC_SETJOBOPTION    0x502B
#define DRVESC_SETOLQJOBINFO   0x502C
#define DRVESC_SETOLQSETTINGS  0x502D
#define DRVESC_GETOLQDATA      0x502E
#define DRVESC_SETOLQMARKS     0x502F
#define DRVESC_SETOLQSTATE     0x5030
#define DRVESC_SETOLQDATA      0x5031
#define DRVESC_SETREGION       0x5100 // the measurement region

// --- Records

// Annotation record of DRVESC_GETANNOTATION and DRVESC_SETANNOTATION.
#define ANNOTATION_INFO_SIZE  768
#define ANNOTATION_FLAG       0
#define ANNOTATION_POSITIONS  4
#define ANNOTATION_ITEM0      16  // 128 bytes
#define ANNOTATION_ITEM1      144 // 64
#define ANNOTATION_ITEM2      208 // 520: the document name, 260 characters
#define ANNOTATION_ITEM2_END  728 // its terminator
#define ANNOTATION_PAGE       730
#define ANNOTATION_ITEM4      732 // 20 bytes of text, then the u16 value
#define ANNOTATION_ITEM4_VALUE 752
#define ANNOTATION_ITEM5      754 // 12
#define ANNOTATION_ITEMS      6

// Output of DRVESC_GETOVERLAYINFO: three u32 words, then eight floats.
#define OVERLAYINFO_SIZE 44

// The job text table's header: {count, width, three address slots}. The
// slots stay 0; the receiver keeps its own places beside its copy.
#define JOBTEXTTABLE_HEADER 20

// DRVESC_GETRESTOREINFO / SETRESTOREINFO: {u32 enabled, u32 colour mode
// on, u16 colour mode value, 2 bytes unused}.
#define RESTOREINFO_SIZE 12

// The secure-marking job information.
#define OLQJOBINFO_SIZE 2112
