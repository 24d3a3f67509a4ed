// Control sets and dialog procedures of the pages whose features live
// beside their own code (stamps, colours, paper dialogs, favourites,
// margins, account, job details, settings list, about) rather than in the
// page data; the page table and the tab
// descriptors refer to them.
#pragma once

#include "ui/sheet/pages.h"

// Page 3 in both templates (2231; 2561 on models with colour capability 2).
extern const PAGECTLS kCtls3, kCtls3Mono;
// These const sets are only the source: a sheet's page table gives each slot its own copy, and the
// rebuild mark is set there, so one sheet's run-time state never reaches another. A name with two
// numbers serves two pages, so slots 18 and 19 each get a copy of the same set.
extern const PAGECTLS kCtls10, kCtls11, kCtls14, kCtls16, kCtls17, kCtls18and19, kCtls20,
    kCtls21, kCtls25, kCtls26, kCtls27, kCtls28, kCtls29, kCtls35, kCtls36, kCtls37, kCtls48,
    kCtls50and51;
// Sets 22, 42, 43 and 44 all carry the document name field, so a control id alone does not tell
// which page a record belongs to; look it up with the page index as well.
extern const PAGECTLS kCtls4, kCtls5, kCtls8, kCtls13, kCtls22, kCtls24, kCtls39, kCtls40,
    kCtls41, kCtls42, kCtls43, kCtls44, kCtls46, kCtls47;

// The signature must stay that of a DLGPROC, because page descriptors store these pointers.
// Windows passes a procedure no page index, so each one hands its own class and index to the
// dispatcher, and these must agree with its catalogue entry. Page 3 has one procedure for both of
// its templates.
INT_PTR CALLBACK dlg_Page3Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page10Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page11Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page14Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page16Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page17Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Pages 18 and 19 share a control set but not a procedure, since the index passed on selects the
// slot.
INT_PTR CALLBACK dlg_Page18Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page19Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page20Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page21Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Stands in this list where kCtls25 stands among the control sets.
INT_PTR CALLBACK dlg_AnnotationPageProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam);
INT_PTR CALLBACK dlg_Page26Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page27Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Stands where kCtls28 does among the control sets.
INT_PTR CALLBACK dlg_MarginDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page29Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page35Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page36Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page37Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page48Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page50Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page51Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page4Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page5Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page8Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Stands where kCtls13 does among the control sets.
INT_PTR CALLBACK dlg_SettingsListPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page22Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page24Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page39Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page40Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page41Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page42Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page43Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page44Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK dlg_Page46Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A further page needs an index below PAGE_SLOTS: 58 is the last slot, and a lookup of 59 finds
// nothing.
INT_PTR CALLBACK dlg_Page47Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
