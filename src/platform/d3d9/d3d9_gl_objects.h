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

struct gl_texture final : backend_object {
    std::shared_ptr<gl_context> context;
    name_t name = 0;
    enum_t target = 0x0DE1;  // GL_TEXTURE_2D, or GL_TEXTURE_CUBE_MAP
    const gl_format* format = nullptr;
    std::vector<uint64_t> uploaded;  // version per surface
    bool mips_dirty = false;         // autogen textures: level 0 changed since the last generation
    ~gl_texture() override;
};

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

// The GL target of one face of a texture (GL_TEXTURE_2D for flat ones).
enum_t face_target(const texture_store& t, UINT face);

}  // namespace platform::d3d9::gl
