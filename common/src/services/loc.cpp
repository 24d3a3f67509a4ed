/*
 * Derives regional paper defaults from the user's telephone country code: inch or metric region,
 * paper series and the 8K/16K setting. A getter reads the locale when its cache is unread, maps
 * the code through the table or the number ranges, and keeps the answer. loc_SetRegion replaces
 * the cached region, and loc_ResetCache makes the getters read the locale again. The caches share
 * one lock.
 */
#include "common/services/loc.h"

#include "common/services/util.h"
#include "services/unit_lock.h"

namespace {

struct CountryRow {
    WORD country;
    BYTE paperSeries;
    BYTE value8K16K;
};

// Paper series: 4 inch, 3 AB with 13in, 2 AB with 8K/16K, 1 AB, 0 A/B.
constexpr CountryRow kCountries[] = {
    {1, 4, 0},   {2, 4, 0},  {51, 3, 0},  {52, 3, 0},  {54, 3, 0},  {55, 3, 0},  {56, 3, 0},
    {57, 3, 0},  {58, 3, 0}, {593, 3, 0}, {60, 2, 0},  {62, 2, 0},  {63, 2, 0},  {65, 2, 0},
    {66, 2, 0},  {82, 2, 0}, {84, 2, 0},  {86, 2, 1},  {852, 2, 1}, {886, 2, 0}, {81, 1, 0},
    {7, 0, 0},   {20, 0, 0}, {27, 0, 0},  {30, 0, 0},  {31, 0, 0},  {32, 0, 0},  {33, 0, 0},
    {34, 0, 0},  {36, 0, 0}, {39, 0, 0},  {40, 0, 0},  {41, 0, 0},  {43, 0, 0},  {44, 0, 0},
    {45, 0, 0},  {46, 0, 0}, {47, 0, 0},  {48, 0, 0},  {49, 0, 0},  {61, 0, 0},  {64, 0, 0},
    {90, 0, 0},  {91, 0, 0}, {212, 0, 0}, {351, 0, 0}, {353, 0, 0}, {358, 0, 0}, {359, 0, 0},
    {420, 0, 0},
};
// Adding or removing a row means changing this count too.
static_assert(sizeof kCountries / sizeof kCountries[0] == 50);

// The per-process caches of the locale's values, under the unit's section.
int g_region = 0;       // 0 not yet read
// Zero is a real value for these two (series A/B, no 8K/16K), so -1 marks them unread. The region
// uses 0 for that, which requires the LOC_REGION_ constants to be nonzero.
int g_paperSeries = -1; // -1 not yet read
int g_8K16K = -1;

// A local static is constructed on first use, so the lock is ready even for a call made during
// static initialization.
UnitLock& Lock() {
    static UnitLock lock;
    return lock;
}

// The user's telephone country code; FALSE when the locale cannot be read.
bool UserCountry(int* country) {
    // The 8 passed below counts characters, not bytes, and includes the terminator.
    WCHAR text[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 8) == 0) {
        return false;
    }
    *country = util_WToI(text);
    return true;
}

} // namespace

// Either output may be null. An unlisted country yields zeros, just as a listed one such as 44
// does; only the return value tells them apart.
BOOL loc_LookupCountry(int country, int* paperSeries, int* value8K16K) {
    for (const CountryRow& row : kCountries) {
        if (row.country == country) {
            if (paperSeries) {
                *paperSeries = row.paperSeries;
            }
            if (value8K16K) {
                *value8K16K = row.value8K16K;
            }
            return TRUE;
        }
    }
    if (paperSeries) {
        *paperSeries = 0;
    }
    if (value8K16K) {
        *value8K16K = 0;
    }
    return FALSE;
}

// Works by ranges and not by the table: 53 has no row but is an inch country, while 44 falls
// through to metric.
int loc_RegionOfCountry(int country) {
    if (country == 1 || country == 2 || (country >= 50 && country <= 59) ||
        (country >= 500 && country <= 599)) {
        return LOC_REGION_INCH;
    }
    return LOC_REGION_METRIC;
}

// Returns a LOC_REGION_ constant, not a truth value. With enabled at 0 the answer is metric and
// the cache is neither read nor filled; an unreadable locale is cached as metric.
int loc_IsInchRegion(int enabled) {
    if (enabled == 0) {
        return LOC_REGION_METRIC;
    }
    UnitLock::Guard guard(Lock());
    if (g_region == 0) {
        int country = 0;
        g_region = UserCountry(&country) ? loc_RegionOfCountry(country) : LOC_REGION_METRIC;
    }
    return g_region;
}

BOOL loc_SetRegion(int regionClass) {
    if (regionClass != LOC_REGION_INCH && regionClass != LOC_REGION_METRIC) {
        return FALSE;
    }
    UnitLock::Guard guard(Lock());
    g_region = regionClass;
    return TRUE;
}

int loc_GetPaperSeriesDefault(BOOL fold) {
    UnitLock::Guard guard(Lock());
    if (g_paperSeries < 0) {
        int country = 0;
        if (!UserCountry(&country)) {
            g_paperSeries = LOC_UNKNOWN;
        } else {
            int series = 0;
            loc_LookupCountry(country, &series, nullptr);
            if (fold) {
                // Folding keeps just the plain series: country 86 goes from 2 to 1, country 52
                // from 3 to 0, and series 0, 1 and 4 stay.
                series = series == 2 ? 1 : series == 3 ? 0 : series;
            }
            g_paperSeries = series;
        }
    }
    return g_paperSeries;
}

int loc_Get8K16KDefault(void) {
    UnitLock::Guard guard(Lock());
    if (g_8K16K < 0) {
        int country = 0;
        int value = 0;
        if (!UserCountry(&country)) {
            value = LOC_UNKNOWN;
        } else {
            loc_LookupCountry(country, nullptr, &value);
        }
        g_8K16K = value;
    }
    return g_8K16K;
}

void loc_ResetCache(void) {
    UnitLock::Guard guard(Lock());
    g_region = 0;
    g_paperSeries = -1;
    g_8K16K = -1;
}
