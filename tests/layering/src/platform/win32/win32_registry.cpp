#include "platform/window.h"

#include <zlib.h>
