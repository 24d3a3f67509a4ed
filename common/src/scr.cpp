/*
 * Scrambles a byte buffer by XOR with a repeating four-byte key, so a second pass over the result
 * restores the input.
 */
#include "common/scr.h"

#include "common/b64.h"

int scr_Scramble(const BYTE* source, int length, BYTE* destination, int* outLength, int capacity) {
    if (!source || !destination || !outLength) {
        return B64_ERR_NULL;
    }
    if (length <= 0 || capacity <= 0) {
        return B64_ERR_LENGTH;
    }
    int count = 0;
    int full = length / 4 * 4;
    for (; count < full; count += 4) {
        if (count + 4 > capacity) {
            return B64_ERR_CAPACITY;
        }
        for (int k = 0; k < 4; ++k) {
            destination[count + k] = source[count + k] ^ SCR_KEY[k];
        }
    }
    int rest = length - full;
    if (rest > 0) {
        // With length 6 and capacity 5 the first four bytes are already written when 4 + 2 > 5
        // fails here; outLength is left untouched.
        if (count + rest > capacity) {
            return B64_ERR_CAPACITY;
        }
        for (int k = 0; k < rest; ++k) {
            destination[count + k] = source[count + k] ^ SCR_KEY[k];
        }
        count += rest;
    }
    *outLength = count;
    return B64_OK;
}
