// Message boxes of the driver libraries.
#pragma once

#include "win32.h"

// MessageBoxW, reading right to left when the resource language does.
int ui_MessageBox(HWND window, LPCWSTR text, LPCWSTR caption, UINT type);
