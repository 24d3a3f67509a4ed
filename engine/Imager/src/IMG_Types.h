// Small value types shared by the imager's modules.
#pragma once

#include <cstdint>

// A point of the imager: two 32-bit floats.
struct IMG_Point {
    float x;
    float y;
};
static_assert(sizeof(IMG_Point) == 8, "point arrays are 8 bytes a point");

// The row (or column) before `v`: the last one of a range that ends where
// `v` begins. A saturated coordinate has none before it and stays.
inline int32_t IMG_Before(int32_t v) {
    return v == INT32_MIN ? v : v - 1;
}

// The imager job's shared record; every engine object of a job keeps it.
struct IMG_JobContext;
