// Reading the job settings from the devmode, the device data and the data
// file's capability bits.
#include "graphics/job/job_settings.h"

#include <cstring>

#include "common/items/item.h"

namespace {

// Capability tests: a bit number, or a mask on capability word 0.
constexpr DWORD kCapDriverCollation = 0x10000;
constexpr DWORD kCapJobInformation = 0x40000;
constexpr DWORD kCapBookletExtra = 0x4000000;
constexpr DWORD kCapSeparatorItems = DDD_CAP_BIT(38);
constexpr DWORD kCapManualDuplex = DDD_CAP_BIT(55);

// Holds the two buffers without owning them. A failed read counts as 0, so each place that uses a
// value decides what 0 means: an unreadable item 270 gives automatic colour, while an unreadable
// item 16 makes job_ReadSettings fail.
struct Reader {
    void* devmode;
    void* devData;
    // The stored value cut to the item's width; 0 when it cannot be read.
    DWORD Number(WORD funcId) const {
        DWORD value = 0;
        return item_GetNumber(funcId, devmode, devData, &value) ? value : 0;
    }
    bool Is(WORD funcId, DWORD value) const { return Number(funcId) == value; }
    bool Set(WORD funcId) const { return Number(funcId) != 0; }
    bool HasText(WORD funcId) const {
        auto text = reinterpret_cast<LPCWSTR>(item_GetTyped(devmode, devData, funcId, 6));
        return text && text[0] != 0;
    }
};

} // namespace

// The result lies between JOBSET_VERSION_MIN and JOBSET_VERSION_MAX. A null buffer gives the
// minimum, and so does an unreadable item, whose 0 the clamp raises.
DWORD job_GetSettingsVersion(void* devmode, void* devData) {
    if (!devmode || !devData) {
        return JOBSET_VERSION_MIN;
    }
    DWORD version = 0;
    if (!item_GetNumber(8205, devmode, devData, &version)) {
        version = 0;
    }
    return version < JOBSET_VERSION_MIN   ? JOBSET_VERSION_MIN
           : version > JOBSET_VERSION_MAX ? JOBSET_VERSION_MAX
                                          : version;
}

// Fields are filled as the items are read, and a value outside its range ends the read with -1.
// The settings are then only partly filled, so use them after a return of 0 only.
int job_ReadSettings(JOBSETTINGS* settings, DWORD version, void* devmode, void* devData,
                     const DWORD capabilities[DDD_CAP_WORDS]) {
    if (!settings || !capabilities) {
        return -1;
    }
    JOBSETTINGS& s = *settings;
    // Cleared first, because the branches below set fields only for options that are on. A job
    // that is no poster keeps 0 tiles, for example.
    std::memset(&s, 0, sizeof s);
    const Reader item{devmode, devData};
    auto cap = [&](DWORD test) { return ddd_TestCapability(capabilities, test) != FALSE; };

    // Clamped here too, since the version is a plain parameter that need not come from
    // job_GetSettingsVersion.
    s.version = version < JOBSET_VERSION_MIN   ? JOBSET_VERSION_MIN
                : version > JOBSET_VERSION_MAX ? JOBSET_VERSION_MAX
                                               : version;
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    if (GetVersionExW(&os)) {
        s.osMajor = static_cast<WORD>(os.dwMajorVersion);
        s.osMinor = static_cast<WORD>(os.dwMinorVersion);
    }

    s.autoColor = item.Set(1289);
    switch (item.Number(270)) {
    case 0:
        s.colorMode = JOBCOLOR_AUTO;
        break;
    case 1:
        s.colorMode = JOBCOLOR_MONO;
        break;
    case 2:
        s.colorMode = JOBCOLOR_COLOR;
        break;
    case 3:
        // Value 3 leaves the choice to item 1289, so autoColor has to be read before this switch.
        s.colorMode = s.autoColor ? JOBCOLOR_AUTO : JOBCOLOR_COLOR;
        break;
    default:
        return -1;
    }
    // Needs the final colorMode, so it stays behind the switch.
    s.colorTest = item.Is(4129, 1) && item.Is(5153, 1) && s.colorMode == JOBCOLOR_AUTO;
    if (s.colorTest) {
        // Two values are packed here: the count in the low byte and the kind in bits 8 to 11.
        // 0x0105 gives count 5 and kind 1, while 0x0205 is refused for its kind 2.
        DWORD test = item.Number(5126);
        s.colorTestCount = static_cast<WORD>(test & 0xFF);
        DWORD kind = (test >> 8) & 0xF;
        if (kind > 1) {
            return -1;
        }
        s.colorTestKind = kind;
    }

    switch (item.Number(16)) {
    case 1:
        s.duplex = 1;
        break;
    case 2:
    case 3:
        // 2 and 3 both end up as 2, the value manualDuplex tests below; this field does not keep
        // which of them was set.
        s.duplex = 2;
        break;
    default:
        return -1;
    }
    DWORD perSheet = item.Number(295);
    // Tested at full width, before the cast to WORD could turn a bad value into one that looks
    // valid.
    if (perSheet != 1 && perSheet != 2 && perSheet != 4 && perSheet != 8 && perSheet != 16 &&
        perSheet != 32) {
        return -1;
    }
    s.pagesPerSheet = static_cast<WORD>(perSheet);
    s.skipBlankPages = item.Set(1334);

    DWORD layout = item.Number(321);
    if (layout > 2) {
        return -1;
    }
    // Both flags come from one item, so a job is never poster and booklet at once.
    s.poster = layout == 1;
    s.booklet = layout == 2;
    if (s.poster) {
        // Read only for a poster, so an odd value left in this item cannot fail other jobs. 0x303
        // gives 3 across and 3 down, nine tiles a page.
        switch (item.Number(296)) {
        case 0x202:
            s.posterAcross = s.posterDown = 2;
            break;
        case 0x303:
            s.posterAcross = s.posterDown = 3;
            break;
        case 0x404:
            s.posterAcross = s.posterDown = 4;
            break;
        default:
            return -1;
        }
        s.posterMarks = item.Set(1285);
    }
    if (s.booklet) {
        s.bookletKind = item.Number(446);
        if (s.bookletKind > 2) {
            return -1;
        }
        // Kinds 1 and 2 keep their sheet count in different items; kind 0 has none and leaves
        // bookletSheets at 0.
        if (s.bookletKind == 1) {
            s.bookletSheets = static_cast<WORD>(item.Number(4364));
        } else if (s.bookletKind == 2) {
            s.bookletSheets = static_cast<WORD>(item.Number(323));
        }
        s.bookletExtra = cap(kCapBookletExtra) && s.bookletKind == 1 && item.Is(1328, 1);
    }

    // A named stamp is due with its text or, for a picture stamp (whose
    // text is empty), with its picture's file.
    if (item.HasText(297) && (item.HasText(299) || item.HasText(1857))) {
        // Exactly one of the two flags is set for a stamp that is due; with both 0 there is no
        // stamp.
        if (item.Set(1288)) {
            s.overlayOnPage = 1;
        } else {
            s.overlayExtraPage = 1;
        }
        s.overlayFirstPageOnly = static_cast<LONG>(item.Number(1286));
        s.overlayColor = static_cast<LONG>(item.Number(1287));
    }

    const bool onePage = s.pagesPerSheet == 1 && !s.booklet;
    s.customPaper = onePage && item.Is(262, 267);
    s.fit = onePage;
    s.fillModeSwitch = item.Is(1293, 1);
    s.lineModeSwitch = item.Is(1294, 1);
    s.jobToFile = item.Is(336, 1);
    s.jobNote = item.Is(339, 1);

    // Either branch leaves separatorMode between 0 and 2, but the tray comes from item 407 here
    // and from item 333 otherwise.
    if (cap(kCapSeparatorItems) && item.Is(404, 1)) {
        s.separatorMode = item.Set(1340) ? 1 : 2;
        s.separatorTray = static_cast<WORD>(item.Number(407));
    } else {
        s.separatorMode = item.Number(332);
        if (s.separatorMode > 2) {
            return -1;
        }
        s.separatorTray = static_cast<WORD>(item.Number(333));
    }

    for (int i = 0; i < JOBSET_ANNOTATIONS; ++i) {
        s.annotationPositions[i] = JOBSET_NO_POSITION;
        // Switch and position run in parallel: annotation 1 is switched by item 1297 and placed by
        // item 352. One switched on is enough to set the common flag.
        if (item.Is(static_cast<WORD>(1296 + i), 1)) {
            s.annotationPositions[i] = static_cast<WORD>(item.Number(static_cast<WORD>(351 + i)));
            s.annotation = 1;
        }
    }
    s.jobValue326 = static_cast<WORD>(item.Number(326));
    s.jobValue344 = static_cast<WORD>(item.Number(344));
    s.switch383 = item.Is(383, 1);
    s.switch387 = item.Is(387, 1);

    s.copies = static_cast<WORD>(item.Number(12));
    s.collate = item.Is(18, 1);
    // With item 1344 off, collating more than one copy under this capability is enough. With it
    // on, items 4123 and 4099 must both be off as well.
    s.driverCollation = s.copies != 1 && cap(kCapDriverCollation) && s.collate &&
                        (!item.Set(1344) || (!item.Set(4123) && !item.Set(4099)));
    s.reverseOrder = item.Is(1312, 1);
    s.manualDuplex = s.duplex == 2 && cap(kCapManualDuplex);
    // Any one of the three is enough, so this line must follow all of them.
    s.holdPages = s.driverCollation || s.reverseOrder || s.manualDuplex;
    s.switch5149 = item.Is(5149, 1) && !s.jobToFile;
    s.jobInformation = cap(kCapJobInformation);
    s.switch1320 = item.Is(1320, 1);
    // Unlike colour or duplex, an unknown value does not fail the read but becomes 0. 5 is stored
    // as 4, which jinfo_FillJob reports as a direct fax.
    switch (item.Number(334)) {
    case 1:
    case 2:
    case 3:
        s.jobType = item.Number(334);
        break;
    case 5:
        s.jobType = 4;
        break;
    default:
        s.jobType = 0;
        break;
    }
    // Item 441 counts only while item 1313 is on. jinfo_FillJob reports 1 as an EMPTY slip sheet
    // and 2 as COPY.
    s.choice1313 = !item.Set(1313) ? 0 : item.Set(441) ? 2 : 1;

    if (cap(kCapSeparatorItems)) {
        if (item.Is(405, 1)) {
            s.insertFirst = 1;
            s.insertFirstValue = static_cast<WORD>(item.Number(408));
        }
        if (item.Is(406, 1)) {
            s.insertSecond = 1;
            s.insertSecondValue = static_cast<WORD>(item.Number(409));
            for (int i = 0; i < JOBSET_INSERTS; ++i) {
                s.insertList[i] = static_cast<WORD>(item.Number(static_cast<WORD>(1834 + i)));
            }
        }
    }
    return 0;
}
