// The OpenGL objects behind Direct3D resources: a texture (every face and
// level), or a standalone surface (a texture, or a renderbuffer for depth).
// Each remembers the version of the resource's bytes it last took, so that a
// draw uploads only what the CPU side wrote since; it is deleted with its
// resource, in its own context, while that context can still be made current.
#pragma once

#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_format.h"
#include "platform/d3d9/d3d9_internal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3d9::gl {

// Small 2D textures of one size, level count and format share array
// textures, one layer each: draws switching between such textures change a
// vertex attribute (the layer) rather than a texture binding, which would
// cost the software renderer a copy of its whole sampling state per switch.
// Sampling a layer filters exactly as sampling a texture of its own does.
struct texture_page {
    name_t name = 0;  // a GL_TEXTURE_2D_ARRAY
    UINT width = 0, height = 0, levels = 0;
    const gl_format* format = nullptr;
    std::vector<bool> used;  // per layer
    UINT in_use = 0;
};

// Whether the texture lives in a page (a plain 2D texture up to 256 x 256,
// not drawn into, without generated mipmaps, of a format GL takes uncompressed).
bool paged(const texture_store& t, bool s3tc);

struct gl_texture final : backend_object {
    std::shared_ptr<gl_context> context;
    name_t name = 0;
    enum_t target = 0x0DE1;  // GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, or GL_TEXTURE_2D_ARRAY for a paged one
    const gl_format* format = nullptr;
    std::vector<uint64_t> uploaded;  // version per surface
    bool mips_dirty = false;         // autogen textures: level 0 changed since the last generation
    std::shared_ptr<texture_page> page;  // paged textures: their page and layer
    UINT layer = 0;
    ~gl_texture() override;
};

// A free layer for `t` in a page of the context (made when none has one),
// bound to the active unit.
void take_layer(gl_context& context, gl_texture& texture, const texture_store& t);

struct gl_surface final : backend_object {
    std::shared_ptr<gl_context> context;
    name_t name = 0;
    bool renderbuffer = false;
    const gl_format* format = nullptr;
    uint64_t uploaded = 0;
    ~gl_surface() override;
};

// Hands one level (or cube face) to the texture bound to `target`'s binding
// point: allocating it, or replacing its texels.
void upload_level(enum_t target, int_t level, surface_store& s, const gl_format& g, bool allocate);

// Hands one level of a paged texture to its layer (the page bound to GL_TEXTURE_2D_ARRAY).
void upload_layer(const gl_texture& texture, int_t level, surface_store& s);

// The GL target of one face of a texture (GL_TEXTURE_2D for flat ones).
enum_t face_target(const texture_store& t, UINT face);

}  // namespace platform::d3d9::gl
