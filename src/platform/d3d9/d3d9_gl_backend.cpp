// The OpenGL 3.3 backend of the Direct3D 9 stand-in: the device state turned
// into GL state, and draws through the fixed-function programs of
// d3d9_gl_program.cpp, in a context of d3d9_gl_context.cpp.
//
// Texels travel between a resource's bytes and its GL object by version:
// a draw uploads what the CPU side wrote since the last upload; the CPU side
// downloads what a draw wrote before it reads. Render targets keep Direct3D's
// top row first, so a read-back needs no flip; windows get a flipped blit.
#include "platform/d3d9/d3d9_gl_backend.h"
#include "platform/d3d9/d3d9_gl_fills.h"

#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace platform::d3d9 {
namespace gl {

// Carries out Direct3D clears, draws, copies and presents in OpenGL, and keeps GL objects in step
// with the bytes of their resources. An operation first makes the context current, then obtains
// its objects through texture_object or surface_object, which upload surfaces whose version has
// moved on; rendering then marks the target gpu_newer so its bytes are known to be stale. The
// context holds shared caches of framebuffers, bindings and fixed state, so code that calls GL
// directly must flush first and mark the affected cache unknown afterwards. The free functions at
// the end choose a window or headless context and report on the adapter.
gl_backend::~gl_backend() {
    if ((effect_programs_.empty() && !point_.program) || !context_->make_current()) return;
    for (const auto& [id, program] : effect_programs_) drop_effect_program(program.name);
    drop_point_sampler();
}

// Turns the Direct3D flags into one GL mask and clears each rectangle through the scissor, because
// glClear ignores the viewport. Without a current context or a usable target nothing happens.
void gl_backend::clear(const device_state_t& state, const clear_call_t& call) {
    if (!context_->make_current() || !bind_targets(state)) return;
    context_->flush();
    const D3DVIEWPORT9& vp = state.viewport;
    // The scissor and write masks are set directly below, so the fixed state remembered for draws
    // no longer holds.
    context_->fixed_valid = false;
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the write masks, so masks left by an earlier draw would keep channels, depth
    // or stencil bits from being cleared.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const rgba_t c = color_to_rgba(call.color);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepth(std::clamp(call.z, 0.0f, 1.0f));
    // The stencil buffer has 8 bits, so just the low byte of the value counts.
    glClearStencil(GLint(call.stencil & 0xFF));
    GLbitfield mask = 0;
    if (call.flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
    if (call.flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
    if (call.flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
    // The viewport bounds every clear, and the scissor rectangle too while on.
    RECT bound{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    if (state.render[D3DRS_SCISSORTESTENABLE]) {
        bound.left = std::max(bound.left, state.scissor.left);
        bound.top = std::max(bound.top, state.scissor.top);
        bound.right = std::min(bound.right, state.scissor.right);
        bound.bottom = std::min(bound.bottom, state.scissor.bottom);
    }
    // Cuts a rectangle to the bound: 600 to 700 against a right edge of 640 clears 600 to 640.
    // Rectangles left empty are skipped, since glScissor rejects negative sizes. The y values need
    // no flip because targets keep their top row first.
    auto clear_rect = [&](LONG l, LONG t, LONG r, LONG b) {
        l = std::max(l, bound.left);
        t = std::max(t, bound.top);
        r = std::min(r, bound.right);
        b = std::min(b, bound.bottom);
        if (l >= r || t >= b) return;
        glScissor(l, t, r - l, b - t);
        glClear(mask);
    };
    if (counting_fills()) count_clear_fill(state, call);
    if (call.rects.empty()) {
        clear_rect(bound.left, bound.top, bound.right, bound.bottom);
    } else {
        for (const auto& r : call.rects) clear_rect(r.x1, r.y1, r.x2, r.y2);
    }
    mark_drawn(state);
}

// Decodes the vertex layout, binds the targets, then either hands over to the effect path or
// builds a key from the state that selects a fixed-function program. State, textures and uniforms
// are all set before the vertices go out. A step that fails drops the draw silently.
void gl_backend::draw(const device_state_t& state, const draw_call_t& call) {
    if (state.declaration) {
        // Declarations are few elements: decoded afresh, never cached by
        // an address a later declaration may reuse.
        layout_ = gl::decode_declaration(state.declaration->elements());
        // Marks the cached layout as not coming from an FVF, so the next FVF draw decodes again
        // instead of using this declaration's layout.
        layout_fvf_ = ~0u;
    } else if (state.fvf != layout_fvf_) {
        layout_ = gl::decode_fvf(state.fvf);
        layout_fvf_ = state.fvf;
    }
    const gl::vertex_layout& layout = layout_;
    // A layout wider than the stride would read into the next vertex. A narrower one is fine, as
    // the remainder is just skipped.
    if (!layout.valid || layout.stride > call.stride) return;
    if (!context_->make_current_for_draw() || !bind_targets(state)) return;
    if (counting_fills()) count_draw_fill(state, call, layout);
    // The effect path takes the whole draw from here, and no fixed-function key is built for it.
    if (effect_) {
        draw_effect(state, call, layout);
        return;
    }
    std::array<gl::texture_kind, 8> kinds{};
    for (UINT s = 0; s < 8; ++s) kinds[s] = texture_kind_of(state.textures[s]);
    gl::program_key key = gl::make_key(state, layout, kinds);
    // Stays true just when the target and all sampled textures are fixed-point. One float texture,
    // such as A16B16G16R16F on an A8R8G8B8 target, makes it false and ends the loop.
    key.clamped_by_target = !state.render_target->store().format->is_float;
    for (int s = 0; s < key.stage_count && key.clamped_by_target; ++s) {
        // Such a stage may have a null texture pointer, so it must be skipped before the store is
        // read.
        if (key.stages[s].texture == gl::texture_kind::none) continue;
        const format_desc* f = describe_format(state.textures[s]->store().format);
        key.clamped_by_target = f && !f->is_float;
    }
    gl_context::program_t* program = program_for(key);
    if (!program) return;
    apply_state(state, layout.rhw, key.clip_planes);
    bind_textures(state, key);
    set_uniforms(*program, state, key);
    std::array<float, 8> layers{};
    const bool layered = layers_of(state, key, layers);
    draw_vertices(call, layout, layered ? &layers : nullptr);
    // Comes after the vertices, and the early returns above skip it, so a draw rejected there does
    // not make the CPU bytes look stale.
    mark_drawn(state);
}

// The frame is ended even when show returns early, for example when there is no window.
void gl_backend::present(IDirect3DSurface9* back_buffer, UINT interval) {
    show(back_buffer, interval);
    // The next frame's first draw asks the window system which context is current.
    gl_context::end_frame();
}

void gl_backend::download(surface_store& s) {
    // Depth surfaces live in renderbuffers and are never read back, so their bytes stay as they
    // are.
    if (s.format->kind != format_kind::color || !context_->make_current()) return;
    // Drawing still pending in the context must reach the surface before its pixels are read.
    context_->flush();
    read_back(s);
}

// Finds the GL texture, target and level behind a surface if it can take part in a GPU copy.
// Fetching the object also uploads newer CPU bytes, so a source is current when it is blitted. The
// output may be filled even when the result is false, so it counts just on true.
bool gl_backend::attachment_of(surface_store& s, attachment_t& out) {
    if (s.dropped || s.format->kind != format_kind::color) return false;
    const gl_format* format = nullptr;
    if (s.container) {
        auto& t = s.container->store();
        // A paged texture is one layer of a shared page and has no texture of its own to attach.
        if (t.dropped || paged(t, context_->s3tc)) return false;
        auto* tex = texture_object(t);
        if (!tex || tex->page) return false;
        out = {tex->name, face_target(t, s.face), GLint(s.level)};
        format = tex->format;
    } else {
        auto* surf = surface_object(s);
        if (!surf || surf->renderbuffer) return false;
        out = {surf->name, GL_TEXTURE_2D, 0};
        format = surf->format;
    }
    // A converted format is held in GL with a different layout from its bytes, and compressed
    // formats cannot be rendered to, so neither qualifies for a direct blit.
    return format && format != &converted_format && !format->compressed;
}

// Copies a rectangle between two colour surfaces on the GPU, without a trip through their bytes. A
// false result means no texels were copied. The size comes from the source rectangle alone; the
// destination gives just its corner.
bool gl_backend::copy_rect(surface_store& source, const RECT& from, surface_store& dest, POINT to) {
    if (!context_->make_current()) return false;
    attachment_t read{}, write{};
    if (!attachment_of(source, read) || !attachment_of(dest, write)) return false;
    // With depth 0 this is the same key bind_targets builds for a target without a depth buffer,
    // so both share one cached framebuffer.
    const gl_context::fbo_key key{write.name, write.target, write.level, 0};
    auto it = context_->fbos.find(key);
    context_->flush();
    if (it == context_->fbos.end()) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, key.target, key.color, key.level);
        // The new framebuffer was bound directly, so the remembered binding is wrong even if the
        // check below fails.
        context_->bound_fbo = ~0u;
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glDeleteFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
        // Just complete framebuffers enter the cache, so a failed combination is tried again on
        // the next call.
        it = context_->fbos.emplace(key, fbo).first;
    }
    // One read framebuffer serves all reads: each use attaches its own source, and this function
    // removes it again after the blit.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, read.target, read.name, read.level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, it->second);
    // Both keep Direct3D's top row first: the rectangles need no flip. A
    // same-sized blit with the nearest filter copies each texel as it is; a
    // source without alpha reads alpha 1, as its bytes do.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // From (10,20)-(42,52) to (0,0), w and h are both 32 and the blit fills (0,0)-(32,32).
    const GLint w = GLint(from.right - from.left), h = GLint(from.bottom - from.top);
    glBlitFramebuffer(GLint(from.left), GLint(from.top), GLint(from.right), GLint(from.bottom), GLint(to.x),
                      GLint(to.y), GLint(to.x) + w, GLint(to.y) + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detaching lets the source texture be freed later without this framebuffer holding on to it.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // No framebuffer has the name ~0u, so the next bind_targets is sure to bind again.
    context_->bound_fbo = ~0u;
    context_->fixed_valid = false;
    // The copy counts as drawing: the destination's bytes are now older than its texels, just as
    // after mark_drawn.
    dest.gpu_newer = true;
    // Smaller levels are generated from level 0, so a change there makes them out of date when the
    // texture generates its own mipmaps.
    if (dest.container && dest.level == 0) {
        if (auto* tex = dynamic_cast<gl_texture*>(dest.container->store().gpu.get()))
            tex->mips_dirty = (dest.container->store().usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    }
    return true;
}

// Blits the back buffer to the window's framebuffer and swaps, or just waits for GL to finish when
// there is no window to show it in.
void gl_backend::show(IDirect3DSurface9* back_buffer, UINT interval) {
    if (!context_->windowed() || !back_buffer || !context_->make_current()) {
        // Headless, the frame is complete when Present returns, as a swap would pace it.
        if (context_->make_current()) {
            context_->flush();
            glFinish();
        }
        return;
    }
    context_->flush();
    auto& s = back_buffer->store();
    // Fetching the object also uploads bytes the CPU wrote to the back buffer since its last
    // upload.
    auto* g = surface_object(s);
    if (!g) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    int w = 0, h = 0;
    // The window may differ in size from the back buffer, so the blit stretches to fill it and
    // uses the linear filter.
    context_->drawable_size(&w, &h);
    // Blits are cut by the scissor, so one left on by a draw would show just part of the frame.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The back buffer holds its top row first; the window wants it last.
    glBlitFramebuffer(0, 0, GLint(s.desc.Width), GLint(s.desc.Height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    context_->bound_fbo = ~0u;
    context_->fixed_valid = false;
    context_->swap(interval);
}

// Reads a surface's texels from GL into its bytes. The caller has made the context current and
// flushed it. The GL object is taken as it stands, not through texture_object or surface_object,
// because those could upload old bytes over what was drawn. A surface with no GL object keeps its
// bytes.
void gl_backend::read_back(surface_store& s) {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    GLint level = 0;
    const gl_format* g = nullptr;
    if (s.container) {
        auto& t = s.container->store();
        auto* tex = dynamic_cast<gl_texture*>(t.gpu.get());
        if (!tex || tex->page) return;
        name = tex->name;
        target = face_target(t, s.face);
        level = GLint(s.level);
        g = tex->format;
    } else {
        auto* surf = dynamic_cast<gl_surface*>(s.gpu.get());
        if (!surf || surf->renderbuffer) return;
        name = surf->name;
        g = surf->format;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, name, level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const GLsizei w = GLsizei(s.desc.Width), h = GLsizei(s.desc.Height);
    // These texels are RGBA8 in GL, so they are read as such, widened to floats and encoded row by
    // row into the Direct3D layout at the surface's pitch.
    if (g == &converted_format) {
        std::vector<uint8_t> rgba8(size_t(w) * size_t(h) * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba8.data());
        std::vector<rgba_t> texels(size_t(w) * size_t(h));
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = {rgba8[i * 4] / 255.0f, rgba8[i * 4 + 1] / 255.0f, rgba8[i * 4 + 2] / 255.0f,
                         rgba8[i * 4 + 3] / 255.0f};
        for (GLsizei y = 0; y < h; ++y)
            encode_texels(*s.format, texels.data() + size_t(y) * size_t(w), UINT(w),
                          s.bytes.data() + size_t(y) * s.pitch);
    } else {
        // GL writes straight into the bytes here, so its pack settings must agree with the
        // surface's pitch.
        glReadPixels(0, 0, w, h, g->format, g->type, s.bytes.data());
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    context_->bound_fbo = ~0u;
}

// Missing and dropped textures count as none, so later code must test the kind before it touches
// the pointer. Paging is asked first because a paged texture is sampled as a layer whatever its
// own type.
gl::texture_kind gl_backend::texture_kind_of(IDirect3DBaseTexture9* t) const {
    if (!t || t->store().dropped) return gl::texture_kind::none;
    if (paged(t->store(), context_->s3tc)) return gl::texture_kind::layer;
    return t->store().type == D3DRTYPE_CUBETEXTURE ? gl::texture_kind::cube : gl::texture_kind::flat;
}

// Returns the GL object of a texture with its levels up to date. The first call creates it and
// uploads all surfaces; later calls send just those whose version changed. With own set, a texture
// that sits in a shared page is moved out to storage of its own.
gl_texture* gl_backend::texture_object(texture_store& t, bool own) {
    auto* g = dynamic_cast<gl_texture*>(t.gpu.get());
    if (own && !t.own_storage) {
        t.own_storage = true;
        if (g && g->page) {
            // Its layer goes back to the page; the bytes on the CPU side
            // are whole (nothing draws into a paged texture).
            context_->flush();
            // Dropping the paged object sends control into the creation branch below, now with
            // own_storage set, which rebuilds the texture from its bytes.
            t.gpu.reset();
            g = nullptr;
        }
    }
    const bool autogen = (t.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    if (!g) {
        context_->flush();
        auto made = std::make_unique<gl_texture>();
        made->context = context_;
        made->target = t.type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        made->format = find_gl_format(t.format, context_->s3tc);
        // One version per surface, at face * levels + level: with 3 levels, face 2 level 1 is slot
        // 7.
        made->uploaded.assign(t.surfaces.size(), 0);
        if (paged(t, context_->s3tc)) {
            take_layer(*context_, *made, t);
            for (UINT level = 0; level < t.levels; ++level) {
                auto& s = t.surface(0, level)->store();
                upload_layer(*made, GLint(level), s);
                made->uploaded[level] = s.version;
            }
            g = made.get();
            t.gpu = std::move(made);
            // Creating and filling the texture changed GL's bindings, so the record for each unit
            // is set to a name that matches no texture.
            context_->bound_textures.fill(~0u);
            return g;
        }
        glGenTextures(1, &made->name);
        glBindTexture(made->target, made->name);
        glTexParameteri(made->target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL expects a full chain down to 1x1 unless told otherwise, and would treat a texture
        // with fewer levels as incomplete when mipmaps are sampled.
        glTexParameteri(made->target, GL_TEXTURE_MAX_LEVEL, GLint(t.levels - 1));
        glTexParameteriv(made->target, GL_TEXTURE_SWIZZLE_RGBA, made->format->swizzle);
        for (UINT face = 0; face < t.faces; ++face) {
            for (UINT level = 0; level < t.levels; ++level) {
                auto& s = t.surface(face, level)->store();
                upload_level(face_target(t, face), GLint(level), s, *made->format, true);
                made->uploaded[face * t.levels + level] = s.version;
            }
        }
        made->mips_dirty = autogen;
        g = made.get();
        t.gpu = std::move(made);
        context_->bound_textures.fill(~0u);
        return g;
    }
    bool bound = false;
    for (UINT face = 0; face < t.faces; ++face) {
        for (UINT level = 0; level < t.levels; ++level) {
            // Generated levels belong to the GPU, and uploading their CPU bytes would overwrite
            // them.
            if (autogen && level > 0) continue;
            auto& s = t.surface(face, level)->store();
            uint64_t& done = g->uploaded[face * t.levels + level];
            if (done == s.version) continue;
            // Flushing and binding wait for the first changed level, so an unchanged texture costs
            // no GL calls. The flush comes before the upload so that pending draws still see the
            // old texels.
            if (!bound) {
                context_->flush();
                glBindTexture(g->target, g->name);
                context_->bound_textures.fill(~0u);
                bound = true;
            }
            if (g->page) upload_layer(*g, GLint(level), s);
            else upload_level(face_target(t, face), GLint(level), s, *g->format, false);
            // This is a reference into the uploaded list, so the assignment records that the level
            // is current.
            done = s.version;
            if (level == 0) g->mips_dirty = autogen;
        }
    }
    return g;
}

// Does for standalone surfaces what texture_object does for textures. Depth formats become
// renderbuffers and get no upload; colour formats become textures with a single level.
gl_surface* gl_backend::surface_object(surface_store& s) {
    auto* g = dynamic_cast<gl_surface*>(s.gpu.get());
    if (!g) {
        context_->flush();
        auto made = std::make_unique<gl_surface>();
        made->context = context_;
        const GLsizei w = GLsizei(s.desc.Width), h = GLsizei(s.desc.Height);
        if (s.format->kind == format_kind::depth) {
            made->renderbuffer = true;
            glGenRenderbuffers(1, &made->name);
            glBindRenderbuffer(GL_RENDERBUFFER, made->name);
            // D24S8 keeps this packed default, while the other three hold depth alone.
            // bind_targets relies on that split when it picks the attachment point.
            GLenum internal = GL_DEPTH24_STENCIL8;
            if (s.desc.Format == D3DFMT_D16) internal = GL_DEPTH_COMPONENT16;
            if (s.desc.Format == D3DFMT_D24X8) internal = GL_DEPTH_COMPONENT24;
            if (s.desc.Format == D3DFMT_D32) internal = GL_DEPTH_COMPONENT32;
            glRenderbufferStorage(GL_RENDERBUFFER, internal, w, h);
        } else {
            made->format = find_gl_format(s.desc.Format, context_->s3tc);
            glGenTextures(1, &made->name);
            glBindTexture(GL_TEXTURE_2D, made->name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, made->format->swizzle);
            upload_level(GL_TEXTURE_2D, 0, s, *made->format, true);
            made->uploaded = s.version;
            context_->bound_textures.fill(~0u);
        }
        g = made.get();
        s.gpu = std::move(made);
        return g;
    }
    // Renderbuffers are left out because their contents exist just on the GPU; colour surfaces are
    // sent again when their version has changed.
    if (!g->renderbuffer && g->uploaded != s.version) {
        context_->flush();
        glBindTexture(GL_TEXTURE_2D, g->name);
        context_->bound_textures.fill(~0u);
        upload_level(GL_TEXTURE_2D, 0, s, *g->format, false);
        g->uploaded = s.version;
    }
    return g;
}

// Makes the framebuffer for the current colour and depth surfaces current, creating it on first
// use. Uploads happen on the way, since the object lookups bring the target up to date before
// anything is drawn over it. On false, the caller must not draw.
bool gl_backend::bind_targets(const device_state_t& state) {
    IDirect3DSurface9* target = state.render_target;
    if (!target) return false;
    auto& c = target->store();
    if (c.dropped || c.format->kind != format_kind::color) return false;
    gl_context::fbo_key key{};
    if (c.container) {
        auto& t = c.container->store();
        if (t.dropped) return false;
        auto* tex = texture_object(t);
        if (tex->page) return false;
        key.color = tex->name;
        key.target = face_target(t, c.face);
        key.level = GLint(c.level);
    } else {
        key.color = surface_object(c)->name;
        key.target = GL_TEXTURE_2D;
    }
    IDirect3DSurface9* depth = state.depth_stencil;
    GLenum depth_attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    if (depth && !depth->store().dropped) {
        key.depth = surface_object(depth->store())->name;
        // Attaching a depth-only buffer to the combined depth and stencil point would leave the
        // framebuffer incomplete.
        if (depth->store().desc.Format != D3DFMT_D24S8) depth_attachment = GL_DEPTH_ATTACHMENT;
    }
    // The attachment point is not part of the key because it follows from the format of the depth
    // buffer, which the key already names.
    auto it = context_->fbos.find(key);
    if (it == context_->fbos.end()) {
        context_->flush();
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, key.target, key.color, key.level);
        if (key.depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth_attachment, GL_RENDERBUFFER, key.depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glDeleteFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            context_->bound_fbo = ~0u;
            return false;
        }
        it = context_->fbos.emplace(key, fbo).first;
        context_->bound_fbo = fbo;
    }
    // Pending draws belong to the old target, so they are flushed before the binding moves. When
    // the target is unchanged, neither happens.
    if (context_->bound_fbo != it->second) {
        context_->flush();
        glBindFramebuffer(GL_FRAMEBUFFER, it->second);
        context_->bound_fbo = it->second;
    }
    return true;
}

// Records that GL now holds newer texels than the CPU bytes. It reads the render target without a
// null check, so it may run just after bind_targets has succeeded.
void gl_backend::mark_drawn(const device_state_t& state) {
    auto& c = state.render_target->store();
    c.gpu_newer = true;
    if (c.container && c.level == 0) {
        if (auto* tex = dynamic_cast<gl_texture*>(c.container->store().gpu.get()))
            tex->mips_dirty = (c.container->store().usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    }
}

}  // namespace gl

namespace {

// Null until a resolver is set, and then backends are headless. Being atomic, it can be set on one
// thread while another creates a backend.
std::atomic<sdl_window_resolver> window_resolver{nullptr};

}  // namespace

bool gl_headless_available(std::string* why) { return gl::headless_context(why) != nullptr; }

// Affects just the backends made afterwards, since the resolver is consulted once per creation.
void set_sdl_window_resolver(sdl_window_resolver resolver) { window_resolver.store(resolver); }

void sdl_window_closing(void* sdl_window) { gl::window_closing(sdl_window); }

// Uses a window context when there is a window, a resolver, and a result from it; in other cases
// the context is headless. A window context that fails gives null, with no fallback to headless,
// and the reason goes to why if the caller passed one.
std::unique_ptr<backend_t> make_gl_backend(HWND window, std::string* why) {
    std::string reason;
    std::shared_ptr<gl::gl_context> context;
    // Loaded once, so the pointer tested is the pointer called even if the resolver is replaced in
    // between.
    const sdl_window_resolver resolve = window_resolver.load();
    if (void* sdl_window = (window && resolve) ? resolve(window) : nullptr) {
        context = gl::window_context(sdl_window, &reason);
    } else {
        context = gl::headless_context(&reason);
    }
    if (!context) {
        if (why) *why = reason;
        return nullptr;
    }
    auto backend = std::make_unique<gl::gl_backend>(std::move(context));
    return backend;
}

// Fills the adapter description from a headless context. It needs a valid info, which stays
// untouched when no context can be made current.
bool describe_gl(adapter_info* info, std::string* why) {
    auto context = gl::headless_context(why);
    if (!context || !context->make_current()) return false;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    info->description = renderer ? renderer : "OpenGL";
    info->driver = std::string("OpenGL ") + (version ? version : "");
    // The driver's own version where it names one ("... Mesa 22.3.6"), else GL's.
    std::string v = version ? version : "";
    // Skips the five characters of the match, so "3.3 Mesa 22.3.6" is parsed from "22.3.6" and
    // gives 22, 3, 6, 0. Parts the string lacks stay 0.
    const size_t mesa = v.find("Mesa ");
    const std::string numbers = mesa != std::string::npos ? v.substr(mesa + 5) : v;
    int parts[4] = {0, 0, 0, 0};
    std::sscanf(numbers.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i) info->version[i] = uint16_t(std::clamp(parts[i], 0, 65535));
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // A limit of 32768 is reported as 16384, and a query that left 0 is reported as 2048.
    info->max_texture_size = UINT(std::clamp(size, 2048, 16384));
    // The result is not checked: when SDL video is not running, the desktop field keeps what the
    // caller put there.
    started_desktop_mode(&info->desktop);
    return true;
}

// Reports the mode of the first display, but never starts SDL video itself. On false, out is
// untouched. SDL gives 0 for an unknown refresh rate, which is reported as 60.
bool started_desktop_mode(D3DDISPLAYMODE* out) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
    *out = {UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate > 0 ? mode.refresh_rate : 60), D3DFMT_X8R8G8B8};
    return true;
}

}  // namespace platform::d3d9
