/*
 * XORs buffers with a process-wide key that comes from the registry or, failing that, from the
 * built-in default. The first scr_GetKey loads and caches the key, and scr_ResetKey makes the next
 * call load it again. Scrambling and restoring are the same call, so both must run with the same
 * key.
 */
#include "common/services/scr.h"

#include <cstring>

#include "common/services/b64.h"
#include "services/unit_lock.h"

namespace {

// The process-wide key, under the unit's section.
struct KeyCache {
    bool loaded = false;
    BYTE key[SCR_KEY_SIZE] = {};
};

KeyCache g_key;

UnitLock& Lock() {
    static UnitLock lock;
    return lock;
}

// The default goes in first, so a missing registry key or an unusable value simply leaves it in
// place.
void LoadKey(BYTE key[SCR_KEY_SIZE]) {
    std::memcpy(key, SCR_DEFAULT_KEY, SCR_KEY_SIZE);
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SCR_KEY_REGISTRY_PATH, 0, KEY_READ, &hkey) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD type = 0;
    // Read into a separate buffer, so a value that fails the checks cannot leave part of itself in
    // the key.
    BYTE value[SCR_KEY_SIZE] = {};
    DWORD size = sizeof value;
    // A value of another type or size is not a key: the shipped one stays.
    if (RegQueryValueExW(hkey, SCR_KEY_VALUE_NAME, nullptr, &type, value, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size == SCR_KEY_SIZE) {
        std::memcpy(key, value, SCR_KEY_SIZE);
    }
    RegCloseKey(hkey);
}

} // namespace

void scr_GetKey(BYTE key[SCR_KEY_SIZE]) {
    UnitLock::Guard guard(Lock());
    if (!g_key.loaded) {
        LoadKey(g_key.key);
        g_key.loaded = true;
    }
    // The caller gets a copy made under the lock, which a later scr_ResetKey does not affect.
    std::memcpy(key, g_key.key, SCR_KEY_SIZE);
}

void scr_ResetKey(void) {
    UnitLock::Guard guard(Lock());
    g_key = KeyCache{};
}

int scr_Scramble(const BYTE* source, int length, BYTE* destination, int* outLength, int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    BYTE key[SCR_KEY_SIZE];
    // Fetched once before the loop, so one buffer is never scrambled with two different keys.
    scr_GetKey(key);
    int count = 0;
    int full = length / 4 * 4;
    for (; count < full; count += 4) {
        if (count + 4 > capacity) {
            return B64_ERR_CAPACITY;
        }
        for (int k = 0; k < 4; ++k) {
            destination[count + k] = source[count + k] ^ key[k];
        }
    }
    // The last one to three bytes start again at key byte 0: for length 7, full is 4 and bytes 4
    // to 6 use key bytes 0 to 2.
    int rest = length - full;
    if (rest > 0) {
        if (count + rest > capacity) {
            return B64_ERR_CAPACITY;
        }
        for (int k = 0; k < rest; ++k) {
            destination[count + k] = source[count + k] ^ key[k];
        }
        count += rest;
    }
    *outLength = count;
    return B64_OK;
}
