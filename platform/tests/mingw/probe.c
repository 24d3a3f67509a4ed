/* The values of constants and the layout of records as Windows' public
 * headers give them, in the form Debian's mingw-w64 carries those headers.
 * Compiled by the host C compiler against them alone (see CMakeLists.txt),
 * in a unit of its own; the test compares our headers with this table. */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <winddiui.h>
#include <winddi.h>
#include <shlobj.h>
#include <shellapi.h>
#include <htmlhelp.h>
#include <wincrypt.h>
#include <stddef.h>

#include "mingw_probe.h"

#define VALUE(name) {#name, (long long)(name)},
#define RESOURCE(name) {#name, (long long)(ULONG_PTR)(name)},
#define OFFSET(type, member) {"offsetof(" #type ", " #member ")", (long long)offsetof(type, member)},
#define SIZE(type) {"sizeof(" #type ")", (long long)sizeof(type)},
const struct vast_mingw_constant vast_mingw_constants[] = {
#include "constants.inc"
    {0, 0}};
