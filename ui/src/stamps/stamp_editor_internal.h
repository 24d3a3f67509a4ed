// What the stamp page (stamp_editor.cpp) and its four dialogs
// (stamp_dialogs.cpp) share: the stamp settings, the changed-id list they
// hand to the framework, and the message boxes.
#pragma once

#include "ui/sheet/dispatch.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "win32.h"

namespace stamp_editor {

// Settings of the chosen stamp.
constexpr WORD kName = 297, kList = 298, kText = 299, kChoice = 300, kColour = 301,
               kPlacement = 302, kLayout = 303, kFont = 304, kFace = 305, kAnnotationFace = 358,
               kPlaceA = 1287, kPlaceB = 1288, kCustomColour = 1855, kScale = 1856,
               kPath = 1857;
constexpr WORD kChoiceCustom = 8; // the colour choice of the custom colour
// The byte limit of a bitmap path in the ANSI code page.
constexpr DWORD kPathBytes = 260;
// The caption of the editor's notices.
constexpr LONG kCaption = UI_SHEET_CAPTION;

// A text setting of the pair (null when it cannot be read).
LPCWSTR GetText(BYTE* devmode, BYTE* devData, WORD id);
BOOL SetText(BYTE* devmode, BYTE* devData, WORD id, LPCWSTR text);
// A number setting at the catalogue's width.
BOOL GetNumber(BYTE* devmode, BYTE* devData, WORD id, DWORD* value);
BOOL SetNumber(BYTE* devmode, BYTE* devData, WORD id, DWORD value);

// Lists every stamp setting as changed, so the page's controls show the
// new stamp.
void ListStampChanged(PAGECTX* context);
// The colour of a choice: 1-7 the fixed colours, 8 the custom colour
// (1855). The custom colour itself is never written here.
BOOL ApplyColourChoice(BYTE* devmode, BYTE* devData, DWORD choice);
// A box with a resource text (textId) or a format with one string.
int Notice(HWND owner, UINT flags, LONG textId, LPCWSTR argument = nullptr);

} // namespace stamp_editor
