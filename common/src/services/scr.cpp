#include "common/services/scr.h"

#include <cstring>

#include "common/services/b64.h"

namespace {

// The process-wide key; like the other caches of the library it is written
// without a lock (every thread reads the same setting).
struct KeyCache {
    bool loaded = false;
    BYTE key[SCR_KEY_SIZE] = {};
};

KeyCache g_key;

void LoadKey(BYTE key[SCR_KEY_SIZE]) {
    std::memcpy(key, SCR_DEFAULT_KEY, SCR_KEY_SIZE);
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SCR_KEY_REGISTRY_PATH, 0, KEY_READ, &hkey) !=
        ERROR_SUCCESS) {
        return;
    }
    DWORD type = 0;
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
    if (!g_key.loaded) {
        LoadKey(g_key.key);
        g_key.loaded = true;
    }
    std::memcpy(key, g_key.key, SCR_KEY_SIZE);
}

void scr_ResetKey(void) {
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
