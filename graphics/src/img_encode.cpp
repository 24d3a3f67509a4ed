// The choice of image compression and the encoders.
#include "img.h"
