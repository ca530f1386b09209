// The OpenGL objects of textures and surfaces, and texel uploads.
#include "platform/d3d9/d3d9_gl_objects.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace platform::d3d9::gl {
namespace {

// Bytes ready for GL in the format's layout (converted when GL cannot take them).
const uint8_t* upload_bytes(surface_store& s, const gl_format& g, std::vector<uint8_t>& scratch) {
    // The returned pointer leads into the surface's own bytes or into `scratch`, so neither may
    // change or go away before GL has read it.
    auto& bytes = s.cpu_bytes();
    if (&g != &converted_format) return bytes.data();
    const auto texels = read_rect(s, {0, 0, LONG(s.desc.Width), LONG(s.desc.Height)});
    scratch.resize(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        // A D3DCOLOR is 0xAARRGGBB while the scratch copy is in R, G, B, A byte order: 0x80FF4020
        // becomes FF 40 20 80.
        const D3DCOLOR c = rgba_to_color(texels[i]);
        scratch[i * 4 + 0] = uint8_t(c >> 16);
        scratch[i * 4 + 1] = uint8_t(c >> 8);
        scratch[i * 4 + 2] = uint8_t(c);
        scratch[i * 4 + 3] = uint8_t(c >> 24);
    }
    return scratch.data();
}

// A surface nothing was written to yet (a new render target, the back
// buffer) reads as zeros that were never made in memory. It goes up from a
// band of zero rows instead: making its bytes would keep a zero copy of every
// texel, megabytes for a screen-sized target, for as long as it lives.
bool upload_never_written(GLenum target, GLint level, const surface_store& s, const gl_format& g, bool allocate) {
    // Stored bytes, pending work or a newer GPU copy mean there is content that zeros would wipe
    // out. False sends the caller down the ordinary upload path.
    if (!s.bytes.empty() || !s.pending.empty() || s.gpu_newer || s.format->kind != format_kind::color ||
        g.compressed || &g == &converted_format)
        return false;
    const GLsizei w = GLsizei(s.desc.Width), h = GLsizei(s.desc.Height);
    if (allocate) glTexImage2D(target, level, GLint(g.internal), w, h, 0, g.format, g.type, nullptr);
    // A band is as many rows as fit in 256 KiB, at least one and at most the whole height. With a
    // pitch of 7680 that is 34 rows, so 1080 rows go up in 32 calls, the last with 26. The height
    // must be at least 1, as clamp needs its bounds in order.
    const GLsizei band = GLsizei(std::clamp<size_t>((size_t{256} << 10) / std::max<UINT>(s.pitch, 1), 1, size_t(h)));
    const std::vector<uint8_t> zeros(size_t{s.pitch} * size_t(band), 0);
    for (GLsizei y = 0; y < h; y += band)
        glTexSubImage2D(target, level, 0, y, w, std::min(band, h - y), g.format, g.type, zeros.data());
    return true;
}

}  // namespace

gl_texture::~gl_texture() {
    if (!name || !context->make_current()) return;
    if (!page) {
        // The context forgets the name before it is deleted, since GL may give the same name to a
        // later texture.
        context->forget(name, false);
        glDeleteTextures(1, &name);
        return;
    }
    // A paged texture does not own its GL name; it only gives its layer back. The old texels stay
    // in the layer until upload_layer() replaces them.
    page->used[layer] = false;
    if (--page->in_use > 0) return;
    // The page's last texture: the page goes too.
    context->forget(name, false);
    glDeleteTextures(1, &name);
    // This drops the context's reference; the member `page` keeps the object alive until this
    // destructor is done.
    std::erase(context->pages, page);
}

bool paged(const texture_store& t, bool s3tc) {
    constexpr DWORD drawn_or_generated = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP;
    // At least one level is required because take_layer() sets the page's highest level to `levels
    // - 1`, which would wrap around at zero.
    return t.type == D3DRTYPE_TEXTURE && !t.own_storage && !(t.usage & drawn_or_generated) && t.width <= 256 && t.height <= 256 &&
           t.levels >= 1 && !find_gl_format(t.format, s3tc)->compressed;
}

// The caller sets `texture.format` beforehand, as pages are matched by it, by address. Page,
// layer, name and target are filled in here.
void take_layer(gl_context& context, gl_texture& texture, const texture_store& t) {
    std::shared_ptr<texture_page> page;
    size_t pages_alike = 0;
    for (const auto& p : context.pages) {
        if (p->width != t.width || p->height != t.height || p->levels != t.levels || p->format != texture.format)
            continue;
        // The loop stops at the first page with room, so when a new page has to be made this has
        // counted only full ones.
        ++pages_alike;
        if (p->in_use < p->used.size()) {
            page = p;
            break;
        }
    }
    if (page) {
        glBindTexture(GL_TEXTURE_2D_ARRAY, page->name);
    } else {
        page = std::make_shared<texture_page>();
        page->width = t.width;
        page->height = t.height;
        page->levels = t.levels;
        page->format = texture.format;
        // A texture of a size seen once costs four layers; each further page
        // of its kind doubles, up to 64 layers or 4 MiB of texels.
        const size_t bytes = size_t{t.width} * t.height * 4;
        // For 256 x 256 the 4 MiB limit allows 16 layers, so successive pages get 4, 8, 16, 16.
        // For 64 x 64 the limit is 256 layers, and pages grow 4, 8, 16, 32, 64.
        const size_t wanted = size_t{4} << std::min<size_t>(pages_alike, 4);
        page->used.assign(std::clamp<size_t>(std::min(wanted, (size_t{4} << 20) / bytes), 1, 64), false);
        glGenTextures(1, &page->name);
        glBindTexture(GL_TEXTURE_2D_ARRAY, page->name);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
        // Only `levels` levels are allocated; without this bound a shorter chain would count as
        // incomplete under mipmap filtering.
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, GLint(t.levels - 1));
        glTexParameteriv(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_SWIZZLE_RGBA, texture.format->swizzle);
        for (UINT level = 0; level < t.levels; ++level) {
            glTexImage3D(GL_TEXTURE_2D_ARRAY, GLint(level), GLint(texture.format->internal),
                         GLsizei(std::max(1u, t.width >> level)), GLsizei(std::max(1u, t.height >> level)),
                         GLsizei(page->used.size()), 0, texture.format->format, texture.format->type, nullptr);
        }
        context.pages.push_back(page);
    }
    // This finds a layer in either case: a page was picked because it had room, and a new one
    // starts with every layer free.
    const auto free = std::find(page->used.begin(), page->used.end(), false);
    texture.layer = UINT(free - page->used.begin());
    *free = true;
    ++page->in_use;
    texture.page = std::move(page);
    texture.name = texture.page->name;
    texture.target = GL_TEXTURE_2D_ARRAY;
}

void upload_layer(const gl_texture& texture, int_t level, surface_store& s) {
    // Declared here so that it outlives the GL call, which copies the texels before it returns.
    std::vector<uint8_t> scratch;
    const uint8_t* data = upload_bytes(s, *texture.format, scratch);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, GLint(texture.layer), GLsizei(s.desc.Width),
                    GLsizei(s.desc.Height), 1, texture.format->format, texture.format->type, data);
}

gl_surface::~gl_surface() {
    if (name && context->make_current()) {
        // Renderbuffers and textures have separate name spaces in GL, so the flag has to go along
        // with the name.
        context->forget(name, renderbuffer);
        if (renderbuffer) glDeleteRenderbuffers(1, &name);
        else glDeleteTextures(1, &name);
    }
}

void upload_level(GLenum target, GLint level, surface_store& s, const gl_format& g, bool allocate) {
    // Tried first, because upload_bytes() asks for the surface's CPU bytes, which the band of
    // zeros does without.
    if (upload_never_written(target, level, s, g, allocate)) return;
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
    // GL numbers the six face targets consecutively in Direct3D's face order, +X, -X, +Y, -Y, +Z,
    // -Z: face 3 gives negative Y.
    return t.type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
}

}  // namespace platform::d3d9::gl
