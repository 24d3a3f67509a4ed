/* The table the probe of Windows' public headers fills (probe.c). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct vast_mingw_constant {
    const char* name;
    long long value;
};
/* Ends with a null name. */
extern const struct vast_mingw_constant vast_mingw_constants[];

#ifdef __cplusplus
}
#endif
