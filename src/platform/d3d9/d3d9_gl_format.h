// How each Direct3D texel format is held in OpenGL: internal format, the
// layout of the bytes handed to GL, and the swizzle that makes missing
// channels read as Direct3D reads them. Formats GL cannot take as they are
// (and compressed ones without S3TC) are converted to RGBA8 on the CPU.
#pragma once

#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_gl_types.h"

namespace platform::d3d9::gl {

struct gl_format {
    D3DFORMAT d3d;
    enum_t internal, format, type;
    int_t swizzle[4];
    bool compressed;
};

// The RGBA8 layout of converted formats; compare by address.
extern const gl_format converted_format;

// The GL layout of `f`; `s3tc` says whether the context takes DXT blocks.
// Never null: unknown formats are converted.
const gl_format* find_gl_format(D3DFORMAT f, bool s3tc);

}  // namespace platform::d3d9::gl
