// The optional colour library: binding, release and the group conversion of
// queued images.
#include "clr.h"
