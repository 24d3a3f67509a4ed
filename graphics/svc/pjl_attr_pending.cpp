// Placeholders until the attribute walk moves here: every call fails.
#include "pjl_attr.h"

LONG pjl_GetHeaderSize(DDDFILE*, DDDFILE*) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}

LONG pjl_BuildJobAttributes(DDDFILE*, DDDFILE*, PJLJOBATTRCTX*, LPSTR, DWORD) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}
