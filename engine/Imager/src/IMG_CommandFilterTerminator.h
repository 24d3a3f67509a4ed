// The terminator: the bottom filter of every page's command chain. It
// executes each command on the page: state commands become page operations,
// drawing commands become shapes the page paints at once, path commands
// extend the page's path. It holds nothing back. A command whose shape
// cannot be made frees what it was handed over and fails (-1), and nothing
// of it is drawn.
#pragma once

#include <cstdint>

#include "IMG_CommandFilter.h"

struct IMG_Page;

struct IMG_CommandFilterTerminator {
    IMG_CommandFilter base;
    IMG_Page* page;
};

// Null for a missing context or page, or when the record cannot be had
// (reported).
IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_JobContext* context, IMG_Page* page,
                                                      int32_t pageCount);
// Fills the 58 slots.
int IMG_CommandFilterTerminator_SetOperations(IMG_CommandFilter* filter);
