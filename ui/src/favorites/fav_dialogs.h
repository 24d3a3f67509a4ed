// What the favourites dialogs and the favourites file share inside the
// interface library.
#pragma once

#include <string>
#include <vector>

#include "ui/favorites/fav_store.h"

#define FAV_IDC_ADD_NAME     1698
#define FAV_IDC_ADD_COMMENT  1700
#define FAV_IDC_OK           1092
#define FAV_IDC_CANCEL       1091
#define FAV_IDC_COMMENT      1702
#define FAV_IDC_NAME         1705
#define FAV_IDC_LIST         1707
#define FAV_IDC_DELETE       1708
#define FAV_IDC_DOWN         1709
#define FAV_IDC_UP           1710
#define FAV_IDC_IMPORT       1715
#define FAV_IDC_EXPORT       1716
#define FAV_IDC_SUMMARY      1759
// The labels of the fields.
#define FAV_IDC_ADD_NAME_LABEL    1697
#define FAV_IDC_ADD_COMMENT_LABEL 1699
#define FAV_IDC_COMMENT_LABEL     1701
#define FAV_IDC_SUMMARY_LABEL     1703
#define FAV_IDC_NAME_LABEL        1704
#define FAV_IDC_LIST_LABEL        1706

// One item of the manager's list box (its item data; 88 bytes).
typedef struct _FAVITEM {
    WCHAR name[FAV_NAME_CHARS];
    LPWSTR comment; // owned, global heap
    DWORD flag;     // FAV_FLAG_*
    WORD slot;
    WORD presetOption;
} FAVITEM;
static_assert(sizeof(FAVITEM) == 88, "the manager's list item is 88 bytes");

// The slots the favourites in use hold: the manager's list box items when
// the window has the list, else the state's list.
std::vector<WORD> fav_SlotsInUse(HWND manager, const FAVSTATE* state);
// An item's text (wide, or ANSI for the few ANSI items), bounded by its
// field; false when the item is no text or cannot be read.
bool fav_ReadItemText(WORD funcId, const BYTE* devmode, const BYTE* devData,
                      std::u16string* text);
