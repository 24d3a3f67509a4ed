// The handler descriptors of the built-in items.
#pragma once

#include "common/items/ddd_item.h"

// The descriptor of an item's handler, or null when the item has none.
const HDLDESC* hdl_FindDescriptor(WORD funcId);
