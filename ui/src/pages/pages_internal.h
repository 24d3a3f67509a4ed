// What the page data and the tab-list code share inside the pages module,
// and the steps the tests reach directly.
#pragma once

#include "ui/sheet/pages.h"

// The tabs and their model variants.
extern const WNDINFO kTab1, kTab1Colour2, kTab1Colour3, kTab2, kTab3, kTab3Mono, kTab5, kTab13,
    kTab17, kTab46, kTab52, kTab52Variant;
// The static tab lists: document sheet on device classes 1-2 and 3-4,
// device sheet.
extern const WNDINFO* const kDocumentTabs12[5];
extern const WNDINFO* const kDocumentTabs34[6];
extern const WNDINFO* const kDeviceTabs[1];

#define PAGE_MAX_TABS 20

// Copies a static tab list into out (room for PAGE_MAX_TABS), leaving out
// tab 52 unless the device class is 4; a 21st tab shows the error box and
// fails.
BOOL page_CopyTabList(const WNDINFO* const* list, DWORD length, DWORD deviceClass,
                      const WNDINFO** out, DWORD* count);
