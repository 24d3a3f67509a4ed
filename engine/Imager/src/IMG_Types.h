// Small value types shared by the imager's modules.
#pragma once

#include <cstdint>

// A point of the imager: two 32-bit floats.
struct IMG_Point {
    float x;
    float y;
};
static_assert(sizeof(IMG_Point) == 8, "point arrays are 8 bytes a point");

// The imager job's shared record; every engine object of a job keeps it.
struct IMG_JobContext;
