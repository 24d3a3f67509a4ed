// The about dialog (page 8, template 510): the driver's name and version
// from the driver data file, the model configuration file and the resource
// module, in one of two layouts the template chooses: with the logo control
// 1221 the driver data's logo (bitmap 1) lies under white texts and the
// dialog grows to fit it; without it the texts go to plain controls.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

// Control ids of the template.
#define ABOUT_ID_PLAIN_TITLE 1215
#define ABOUT_ID_PLAIN_INFO  1213
#define ABOUT_ID_LOGO_TITLE  1219
#define ABOUT_ID_LOGO_INFO   1220
#define ABOUT_ID_LOGO        1221
#define ABOUT_ID_EXTRA       1761
#define ABOUT_ID_TEXT_BOTTOM 3280 // a placeholder marking the bottom of the text area
#define ABOUT_ID_HELP        1353

// The window property of the logo control that holds the logo's palette.
#define ABOUT_PALETTE_PROPERTY u"PROP_LOGOBMP_PALHNDL"

// The number a version word is shown as: a word of major version 1 and
// minor version 0 (0x0100xxxx) shows its build, the low 16 bits; any other
// word shows whole.
DWORD about_ShownVersion(DWORD version);

// The title: element 0 of the driver data's string table 38; a new string
// (GlobalFree), null when it cannot be read.
LPWSTR about_Title(DDDSET* set);
// The information text: the product (table 31), the version text (string
// 490 with 1, 0, 0, 0, the shown version and string 5146; a "." after it
// when hostRecognised is FALSE), string 444, the copyright (table 32) and
// string 2020 (empty when missing). FALSE, with out untouched, when a part
// other than string 2020 cannot be read.
BOOL about_InfoText(DDDSET* set, BOOL hostRecognised, LPWSTR out, DWORD room);
// The additional information: string 493 when settings 4129 and 5153 are
// both set, string 491 and the model configuration file's comment, one a
// line, within 393 characters. FALSE (out empty) when none of them is
// there.
BOOL about_ExtraText(DDDSET* set, BYTE* devmode, BYTE* devData, LPWSTR out, DWORD room);
