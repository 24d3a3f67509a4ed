// Security identifiers and the process token: the groups the user belongs
// to (OpenProcessToken, GetTokenInformation, CheckTokenMembership) and
// building and comparing SIDs.
//
// The token's user and groups are what a test set
// (vast/platform_testing_shell.h), never taken from the host process's
// uid. By default the user is a plain member of Everyone, Users,
// INTERACTIVE and Authenticated Users, not of Administrators. A token
// holds the groups as they were when it was opened.
#pragma once

#include "win32/base.h"
#include "win32/error.h"

typedef PVOID PSID;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

// A SID: revision 1, the count of sub-authorities, the 48-bit authority
// (big-endian) and the sub-authorities (32-bit).
typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
} SID;

#define SID_REVISION            1
#define SID_MAX_SUB_AUTHORITIES 15

#define SECURITY_NULL_SID_AUTHORITY  {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY        {{0, 0, 0, 0, 0, 5}}

#define SECURITY_WORLD_RID              0x00000000
#define SECURITY_INTERACTIVE_RID        0x00000004
#define SECURITY_AUTHENTICATED_USER_RID 0x0000000B
#define SECURITY_LOCAL_SYSTEM_RID       0x00000012
#define SECURITY_BUILTIN_DOMAIN_RID     0x00000020
#define DOMAIN_ALIAS_RID_ADMINS         0x00000220
#define DOMAIN_ALIAS_RID_USERS          0x00000221
#define DOMAIN_ALIAS_RID_GUESTS         0x00000222
#define DOMAIN_ALIAS_RID_POWER_USERS    0x00000223

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;

typedef struct _TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

// Group attributes.
#define SE_GROUP_MANDATORY          0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED            0x00000004
#define SE_GROUP_OWNER              0x00000008
#define SE_GROUP_USE_FOR_DENY_ONLY  0x00000010

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
} TOKEN_INFORMATION_CLASS;

// Token access rights.
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_QUERY     0x0008

#ifndef ERROR_NO_TOKEN
#define ERROR_NO_TOKEN 1008L
#endif
#ifndef ERROR_NO_IMPERSONATION_TOKEN
#define ERROR_NO_IMPERSONATION_TOKEN 1309L
#endif
#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
#endif

// ProcessHandle must be GetCurrentProcess() and the access include
// TOKEN_QUERY (else ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED). The token
// is a kernel object that CloseHandle closes.
VAST_EXPORT BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess,
                                         PHANDLE TokenHandle);
// TokenUser and TokenGroups: the record and the SIDs it points to, all in
// the caller's buffer. Too small a buffer: ERROR_INSUFFICIENT_BUFFER with
// the size in *ReturnLength. Other classes: ERROR_INVALID_PARAMETER.
VAST_EXPORT BOOL WINAPI GetTokenInformation(HANDLE TokenHandle,
                                            TOKEN_INFORMATION_CLASS TokenInformationClass,
                                            LPVOID TokenInformation, DWORD TokenInformationLength,
                                            PDWORD ReturnLength);
// A null token is the process's. As on Windows, a token handle must be an
// impersonation token, so one from OpenProcessToken fails with
// ERROR_NO_IMPERSONATION_TOKEN. *IsMember: the token has the SID as its
// user or as an enabled group (not a deny-only one).
VAST_EXPORT BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);

// A new SID of the authority and the first nSubAuthorityCount (1 to 8)
// sub-authorities; FreeSid gives it back (and answers null).
VAST_EXPORT BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority,
                                                 BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                                 DWORD nSubAuthority1, DWORD nSubAuthority2,
                                                 DWORD nSubAuthority3, DWORD nSubAuthority4,
                                                 DWORD nSubAuthority5, DWORD nSubAuthority6,
                                                 DWORD nSubAuthority7, PSID* pSid);
VAST_EXPORT PVOID WINAPI FreeSid(PSID pSid);
VAST_EXPORT BOOL WINAPI IsValidSid(PSID pSid);
// 8 + 4 x the sub-authority count.
VAST_EXPORT DWORD WINAPI GetLengthSid(PSID pSid);
VAST_EXPORT BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);

// The bytes of the largest SID (15 sub-authorities).
#define SECURITY_MAX_SID_SIZE 68

// Well-known SIDs CreateWellKnownSid builds (a subset of Windows' list).
typedef enum _WELL_KNOWN_SID_TYPE {
    WinWorldSid = 1,
    WinInteractiveSid = 11,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinBuiltinDomainSid = 25,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinBuiltinGuestsSid = 28,
    WinBuiltinPowerUsersSid = 29,
} WELL_KNOWN_SID_TYPE;

// The SID of the type into the caller's buffer; *cbSid in: its room, out:
// the SID's bytes. DomainSid is not needed by these types and ignored. Too
// small a buffer: ERROR_INSUFFICIENT_BUFFER with the size in *cbSid;
// another type: ERROR_INVALID_PARAMETER.
VAST_EXPORT BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid,
                                           PSID pSid, DWORD* cbSid);
