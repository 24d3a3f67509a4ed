/*
 * Shows a message box, adding right-to-left reading and right alignment when res_IsRightToLeft
 * says so.
 */
#include "common/services/ui.h"

#include "common/services/res.h"

int ui_MessageBox(HWND window, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (res_IsRightToLeft()) {
        type |= MB_RTLREADING | MB_RIGHT;
    }
    return MessageBoxW(window, text, caption, type);
}
