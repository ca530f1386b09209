// The table of Direct3D formats as OpenGL holds them.
#include "platform/d3d9/d3d9_gl_format.h"

#include <epoxy/gl.h>

#include <type_traits>

namespace platform::d3d9::gl {

// Maps a Direct3D texel format to the internal format, upload layout and channel swizzle used to
// hold it in OpenGL. A lookup scans a constant table and hands back a pointer to the matching row,
// or to the one shared RGBA8 description when the texels have to be converted first. Both have
// static storage, so the pointers stay valid and nothing needs freeing. The assertion stops the
// build if the aliases used for these fields drift from GL's own types.
static_assert(std::is_same_v<enum_t, GLenum> && std::is_same_v<name_t, GLuint> && std::is_same_v<int_t, GLint>);

namespace {

// Braces four values for the swizzle array, in the order the shader reads them: red, green, blue,
// alpha.
#define SW(r, g, b, a) {r, g, b, a}

// Rows follow the field order of gl_format. The packed _REV types put the first component in the
// lowest bits, so GL_BGRA with 1_5_5_5_REV reads blue from bits 0-4 and alpha from bit 15, as
// A1R5G5B5 stores them. X formats force alpha to one because their spare bits carry no meaning.
// Compressed rows leave format and type at 0, since compressed uploads take only the internal
// format.
const gl_format gl_formats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), false},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE), false},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), false},
    {D3DFMT_X8B8G8R8, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE), false},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE), false},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA),
     false},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE),
     false},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA),
     false},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ONE), false},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(GL_ZERO, GL_ZERO, GL_ZERO, GL_RED), false},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, SW(GL_RED, GL_RED, GL_RED, GL_ONE), false},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, SW(GL_RED, GL_RED, GL_RED, GL_GREEN), false},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, SW(GL_RED, GL_RED, GL_RED, GL_ONE), false},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA),
     false},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA),
     false},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE), false},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), false},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, SW(GL_RED, GL_ONE, GL_ONE, GL_ONE), false},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE), false},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), false},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, SW(GL_RED, GL_ONE, GL_ONE, GL_ONE), false},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, SW(GL_RED, GL_GREEN, GL_ONE, GL_ONE), false},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), false},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), true},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), true},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), true},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), true},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, SW(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA), true},
};
#undef SW

}  // namespace

// Stored as RGBA8 after conversion on the CPU (formats GL cannot take as they are).
const gl_format converted_format = {D3DFMT_UNKNOWN, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE,
                                    {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};

// Linear search; each format has one row, so row order does not affect the result.
const gl_format* find_gl_format(D3DFORMAT f, bool s3tc) {
    for (const auto& g : gl_formats) {
        // The s3tc flag matters only for compressed rows: DXT1 without it yields the converted
        // layout, while L8 yields its own row either way.
        if (g.d3d == f) return g.compressed && !s3tc ? &converted_format : &g;
    }
    return &converted_format;
}

}  // namespace platform::d3d9::gl
