// Names of surface formats for the logs: the constant's name without its
// "D3DFMT_" prefix, and the format's bits per pixel (0 for the block-compressed,
// packed-YUV and non-pixel formats).
#pragma once

#include "platform/d3d9/d3d9_types.h"

// "Unknown" with 0 bits for a value that is no format. `bits` may be null.
const char* D3DFormatName(D3DFORMAT format, int* bits);
