// Printer initialisation and upgrade. The upgrade is idempotent: a second
// run reads what the first stored and writes it again; the printer id is
// made once and never replaced; forms are only ever added.
#include <cstring>

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "common/services/os.h"
#include "ui/printer/printer.h"
#include "ui/settings/xset.h"
#include "vast/bytes.h"

namespace {

// Brings a printer's stored driver data up to date and publishes its duplex and stapling abilities
// for the DsDriver key. A full upgrade reads the device data into a work buffer, registers the
// driver file, stores default user settings, then rewrites the extended settings, the job owner
// flag and, when missing, the font table. A failed device data step ends the run before the later
// ones. The caller opens the description set that these steps share, while the file name lookup
// opens and closes its own.
constexpr WORD kDriverFileEntry = 2;
constexpr DWORD kOptionFlagsOffset = 8;
constexpr DWORD kStapleWordOffset = 1120;
constexpr WORD kStapleItem = 4359;

// Writes exactly one byte, taken from the by-value parameter, so the caller must reduce its flag
// to 0 or 1 first.
bool WriteStapleAndDuplex(HANDLE printer, LPCWSTR name, BYTE value) {
    return SetPrinterDataExW(printer, u"DsDriver", name, REG_BINARY, &value, 1) == ERROR_SUCCESS;
}

} // namespace

BOOL os_IsVistaOrLater(void) {
    // Asked once per process, since the system version cannot change while it runs.
    static const BOOL vista = os_IsAtLeast(6, 0);
    return vista;
}

LPWSTR prn_GetDriverFileName(HANDLE printer) {
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return nullptr;
    }
    LPWSTR name = nullptr;
    // A name handed out together with an error is freed here, so the caller gets either a usable
    // name to release with GlobalFree or null.
    if (ddd_GetFileName(set->main, kDriverFileEntry, &name) != DDD_OK && name) {
        GlobalFree(name);
        name = nullptr;
    }
    ddd_Close(set);
    return name;
}

BOOL prn_SetUserModeDriver(HANDLE printer) {
    LPWSTR file = prn_GetDriverFileName(printer);
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
    BOOL result = FALSE;
    if (file && info && info->pPrinterName) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE own = nullptr;
        // The write uses a handle opened here with full access, so it does not depend on the
        // rights of the handle passed in.
        if (OpenPrinterW(info->pPrinterName, &own, &defaults)) {
            // The terminator is counted: a name of 10 characters gives 22 bytes.
            const DWORD bytes = DWORD((lstrlenW(file) + 1) * sizeof(WCHAR));
            result = SetPrinterDataW(own, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ,
                                     reinterpret_cast<BYTE*>(file), bytes) == ERROR_SUCCESS;
            ClosePrinter(own);
        }
    }
    GlobalFree(info);
    GlobalFree(file);
    return result;
}

BOOL prn_UpgradeDeviceData(HANDLE printer, void* devData, DDDSET* set, BOOL store) {
    if (!printer || !devData || !set) {
        return FALSE;
    }
    // This runs before the store test, so the file name is registered even when nothing else is to
    // be stored. Its result does not affect the upgrade.
    prn_SetUserModeDriver(printer);
    if (!store) {
        return FALSE;
    }
    USERSETTINGINFO saved{};
    USERSETTINGINFO defaults{};
    if (!usr_FromDeviceData(printer, set, devData, &saved)) {
        return FALSE;
    }
    defaults = saved; // the header stays the device data's
    usr_InitDefaults(ddd_HasCapability(set, DDD_CAP_BIT(PRN_CAP_NO_DEFAULT_TEXT)), &defaults);
    if (!usr_ToDeviceData(devData, &defaults, USR_TODEV_ALL)) {
        return FALSE;
    }
    // The buffer holds the defaults at this moment, so these reach the printer's data and not the
    // values kept in saved. Moving the restore above this line would store the user's values
    // instead.
    const BOOL stored = prn_SetChunkedData(printer, devData, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0);
    // The caller keeps the user's values whatever the store gave.
    const BOOL restored = usr_ToDeviceData(devData, &saved, USR_TODEV_ALL);
    return stored && restored;
}

BOOL prn_UpgradePrinterData(HANDLE printer, DDDSET* set, BOOL full) {
    if (!printer || !set) {
        return FALSE;
    }
    if (!full) {
        // In the short form the table is a best effort: the call reports success even if no table
        // could be made.
        prn_EnsureFontSubTable(printer, nullptr, set);
        return TRUE;
    }
    auto* devData = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    if (!devData) {
        return FALSE;
    }
    const bool upgraded = prn_ReadDeviceData(printer, devData, set) &&
                          prn_UpgradeDeviceData(printer, devData, set, TRUE);
    GlobalFree(devData);
    if (!upgraded) {
        return FALSE;
    }
    // The extended settings: the stored block with its fax list, or the
    // defaults; the stored marking block either way.
    BYTE nDev[XSET_NDEV_SIZE] = {};
    XSETSTORED stored{};
    if (xset_LoadStored(printer, set, nDev, &stored)) {
        xset_SaveStored(printer, set, nDev, &stored);
    }
    // Loading clears the record before it fills it, so this release is valid after a failed load
    // too.
    xset_FreeStored(&stored);
    DWORD owner = ddd_HasCapability(set, DDD_CAP_BIT(PRN_CAP_JOB_OWNER_TOOL)) ? 1 : 0;
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"SupportJobOwnerTool"), REG_DWORD,
                        reinterpret_cast<BYTE*>(&owner), sizeof owner) != ERROR_SUCCESS) {
        return FALSE;
    }
    prn_EnsureFontSubTable(printer, nullptr, set);
    return TRUE;
}

BOOL prn_PublishDsDriver(HANDLE printer, const void* devData) {
    if (!printer || !devData) {
        return FALSE;
    }
    const auto* bytes = static_cast<const BYTE*>(devData);
    const DWORD flags = vast::load_le32(bytes + kOptionFlagsOffset);
    // Bit 6 alone decides duplex: flags of 0x40 give 1, flags of 0x10 give 0.
    const BOOL duplex = WriteStapleAndDuplex(printer, u"printDuplexSupported", BYTE((flags >> 6) & 1));
    DWORD item = 0;
    if (!item_GetNumber(kStapleItem, nullptr, const_cast<void*>(devData), &item)) {
        return FALSE;
    }
    // The word must be exactly 1 and one of bit 4, bit 19 or the item's low byte must be set. Word
    // 1 with flags 0x10 gives stapling; word 1 with flags 0x40 and item 0 does not.
    const bool stapling = vast::load_le16(bytes + kStapleWordOffset) == 1 &&
                          ((flags & (1u << 4)) || (flags & (1u << 19)) || BYTE(item) != 0);
    const BOOL staple = WriteStapleAndDuplex(printer, u"printStaplingSupported", stapling ? 1 : 0);
    return duplex && staple;
}

int prn_CheckUpgrade(HANDLE, HMODULE, int, int) {
    return 0;
}

int prn_ApplyUpgrade(HANDLE, HMODULE, int, int) {
    return 1;
}
