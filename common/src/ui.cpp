/*
 * Passes a message box on to Windows, with right-to-left flags added when res_IsRightToLeft says
 * so.
 */
#include "common/ui.h"

#include "common/res.h"

int ui_MessageBox(HWND window, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (res_IsRightToLeft()) {
        type |= MB_RTLREADING | MB_RIGHT;
    }
    return MessageBoxW(window, text, caption, type);
}
