// Region and country defaults from the user's locale, computed once per
// process.
#pragma once

#include "win32.h"

#define LOC_REGION_INCH   1
#define LOC_REGION_METRIC 2
#define LOC_UNKNOWN       254

// 2 when enabled is 0; else 1 for countries with telephone code 1, 2, 50-59
// or 500-599, 2 for all others and when the locale cannot be read.
int loc_IsInchRegion(int enabled);
// Overrides the cached region class with 1 or 2; FALSE for other values.
BOOL loc_SetRegion(int regionClass);
// The paper-series default of the user's country (0-4; 0 when the country is
// not listed; 254 when the locale cannot be read). With fold set on the
// first call, 2 becomes 1 and 3 becomes 0.
int loc_GetPaperSeriesDefault(BOOL fold);
// The 8K/16K default of the user's country; 254 when unreadable.
int loc_Get8K16KDefault(void);

// Lookups of the country table: FALSE for a country not listed (both 0).
BOOL loc_LookupCountry(int country, int* paperSeries, int* value8K16K);
// Region class of a telephone country code.
int loc_RegionOfCountry(int country);
// Forgets the cached values (the next query reads the locale again).
void loc_ResetCache(void);
