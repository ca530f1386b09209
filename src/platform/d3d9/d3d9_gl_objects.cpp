// The OpenGL objects of textures and surfaces, and texel uploads.
#include "platform/d3d9/d3d9_gl_objects.h"

#include <epoxy/gl.h>

namespace platform::d3d9::gl {
namespace {

// Bytes ready for GL in the format's layout (converted when GL cannot take them).
const uint8_t* upload_bytes(surface_store& s, const gl_format& g, std::vector<uint8_t>& scratch) {
    auto& bytes = s.cpu_bytes();
    if (&g != &converted_format) return bytes.data();
    const auto texels = read_rect(s, {0, 0, LONG(s.desc.Width), LONG(s.desc.Height)});
    scratch.resize(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        const D3DCOLOR c = rgba_to_color(texels[i]);
        scratch[i * 4 + 0] = uint8_t(c >> 16);
        scratch[i * 4 + 1] = uint8_t(c >> 8);
        scratch[i * 4 + 2] = uint8_t(c);
        scratch[i * 4 + 3] = uint8_t(c >> 24);
    }
    return scratch.data();
}

}  // namespace

gl_texture::~gl_texture() {
    if (name && context->make_current()) {
        context->forget(name, false);
        glDeleteTextures(1, &name);
    }
}

gl_surface::~gl_surface() {
    if (name && context->make_current()) {
        context->forget(name, renderbuffer);
        if (renderbuffer) glDeleteRenderbuffers(1, &name);
        else glDeleteTextures(1, &name);
    }
}

void upload_level(GLenum target, GLint level, surface_store& s, const gl_format& g, bool allocate) {
    std::vector<uint8_t> scratch;
    const uint8_t* data = upload_bytes(s, g, scratch);
    const GLsizei w = GLsizei(s.desc.Width), h = GLsizei(s.desc.Height);
    if (g.compressed) {
        const GLsizei size = GLsizei(s.byte_size());
        if (allocate) glCompressedTexImage2D(target, level, g.internal, w, h, 0, size, data);
        else glCompressedTexSubImage2D(target, level, 0, 0, w, h, g.internal, size, data);
    } else if (allocate) {
        glTexImage2D(target, level, GLint(g.internal), w, h, 0, g.format, g.type, data);
    } else {
        glTexSubImage2D(target, level, 0, 0, w, h, g.format, g.type, data);
    }
}

GLenum face_target(const texture_store& t, UINT face) {
    return t.type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

}  // namespace platform::d3d9::gl
