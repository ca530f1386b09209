// The OpenGL 3.3 backend of the Direct3D 9 stand-in: the device state turned
// into GL state, and draws through the fixed-function programs of
// d3d9_gl_program.cpp, in a context of d3d9_gl_context.cpp.
//
// Texels travel between a resource's bytes and its GL object by version:
// a draw uploads what the CPU side wrote since the last upload; the CPU side
// downloads what a draw wrote before it reads. Render targets keep Direct3D's
// top row first, so a read-back needs no flip; windows get a flipped blit.
#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_format.h"
#include "platform/d3d9/d3d9_gl_matrix.h"
#include "platform/d3d9/d3d9_gl_objects.h"
#include "platform/d3d9/d3d9_gl_program.h"
#include "platform/d3d9/d3d9_gl_state.h"
#include "platform/d3d9/d3d9_internal.h"

#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <unordered_map>

namespace platform::d3d9 {
namespace gl {
namespace {

template <class T> bool same_bytes(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

class gl_backend final : public backend_t {
public:
    explicit gl_backend(std::shared_ptr<gl_context> context) : context_(std::move(context)) {}
    ~gl_backend() override {
        if (effect_programs_.empty() || !context_->make_current()) return;
        for (const auto& [id, program] : effect_programs_) drop_effect_program(program.name);
    }

    const char* name() const override { return "opengl"; }

    void clear(const device_state_t& state, const clear_call_t& call) override {
        if (!context_->make_current() || !bind_targets(state)) return;
        context_->flush();
        const D3DVIEWPORT9& vp = state.viewport;
        context_->fixed_valid = false;
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        const rgba_t c = color_to_rgba(call.color);
        glClearColor(c.r, c.g, c.b, c.a);
        glClearDepth(std::clamp(call.z, 0.0f, 1.0f));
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
        auto clear_rect = [&](LONG l, LONG t, LONG r, LONG b) {
            l = std::max(l, bound.left);
            t = std::max(t, bound.top);
            r = std::min(r, bound.right);
            b = std::min(b, bound.bottom);
            if (l >= r || t >= b) return;
            glScissor(l, t, r - l, b - t);
            glClear(mask);
        };
        if (call.rects.empty()) {
            clear_rect(bound.left, bound.top, bound.right, bound.bottom);
        } else {
            for (const auto& r : call.rects) clear_rect(r.x1, r.y1, r.x2, r.y2);
        }
        mark_drawn(state);
    }

    void draw(const device_state_t& state, const draw_call_t& call) override {
        if (state.declaration) {
            // Declarations are few elements: decoded afresh, never cached by
            // an address a later declaration may reuse.
            layout_ = gl::decode_declaration(state.declaration->elements());
            layout_fvf_ = ~0u;
        } else if (state.fvf != layout_fvf_) {
            layout_ = gl::decode_fvf(state.fvf);
            layout_fvf_ = state.fvf;
        }
        const gl::vertex_layout& layout = layout_;
        if (!layout.valid || layout.stride > call.stride) return;
        if (!context_->make_current_for_draw() || !bind_targets(state)) return;
        if (effect_) {
            draw_effect(state, call, layout);
            return;
        }
        std::array<gl::texture_kind, 8> kinds{};
        for (UINT s = 0; s < 8; ++s) kinds[s] = texture_kind_of(state.textures[s]);
        const gl::program_key key = gl::make_key(state, layout, kinds);
        gl_context::program_t* program = program_for(key);
        if (!program) return;
        apply_state(state, layout.rhw, key.clip_planes);
        bind_textures(state, key);
        set_uniforms(*program, state, key);
        std::array<float, 8> layers{};
        const bool layered = layers_of(state, key, layers);
        draw_vertices(call, layout, layered ? &layers : nullptr);
        mark_drawn(state);
    }

    void present(IDirect3DSurface9* back_buffer, UINT interval) override {
        show(back_buffer, interval);
        // The next frame's first draw asks the window system which context is current.
        gl_context::end_frame();
    }

    void download(surface_store& s) override {
        if (s.format->kind != format_kind::color || !context_->make_current()) return;
        context_->flush();
        read_back(s);
    }

private:
    void show(IDirect3DSurface9* back_buffer, UINT interval) {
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
        auto* g = surface_object(s);
        if (!g) return;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, context_->read_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->name, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        int w = 0, h = 0;
        context_->drawable_size(&w, &h);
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

    void read_back(surface_store& s) {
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
            glReadPixels(0, 0, w, h, g->format, g->type, s.bytes.data());
        }
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        context_->bound_fbo = ~0u;
    }

    gl::texture_kind texture_kind_of(IDirect3DBaseTexture9* t) const {
        if (!t || t->store().dropped) return gl::texture_kind::none;
        if (paged(t->store(), context_->s3tc)) return gl::texture_kind::layer;
        return t->store().type == D3DRTYPE_CUBETEXTURE ? gl::texture_kind::cube : gl::texture_kind::flat;
    }

    // The GL texture of a Direct3D texture, made and brought up to date.
    // `own`: the texture is to be a GL texture of its own from now on, out
    // of any page (an effect's program samples it as a plain 2D texture).
    gl_texture* texture_object(texture_store& t, bool own = false) {
        auto* g = dynamic_cast<gl_texture*>(t.gpu.get());
        if (own && !t.own_storage) {
            t.own_storage = true;
            if (g && g->page) {
                // Its layer goes back to the page; the bytes on the CPU side
                // are whole (nothing draws into a paged texture).
                context_->flush();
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
                context_->bound_textures.fill(~0u);
                return g;
            }
            glGenTextures(1, &made->name);
            glBindTexture(made->target, made->name);
            glTexParameteri(made->target, GL_TEXTURE_BASE_LEVEL, 0);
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
                if (autogen && level > 0) continue;
                auto& s = t.surface(face, level)->store();
                uint64_t& done = g->uploaded[face * t.levels + level];
                if (done == s.version) continue;
                if (!bound) {
                    context_->flush();
                    glBindTexture(g->target, g->name);
                    context_->bound_textures.fill(~0u);
                    bound = true;
                }
                if (g->page) upload_layer(*g, GLint(level), s);
                else upload_level(face_target(t, face), GLint(level), s, *g->format, false);
                done = s.version;
                if (level == 0) g->mips_dirty = autogen;
            }
        }
        return g;
    }

    // The GL object of a standalone surface (texture, or renderbuffer for depth).
    gl_surface* surface_object(surface_store& s) {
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
        if (!g->renderbuffer && g->uploaded != s.version) {
            context_->flush();
            glBindTexture(GL_TEXTURE_2D, g->name);
            context_->bound_textures.fill(~0u);
            upload_level(GL_TEXTURE_2D, 0, s, *g->format, false);
            g->uploaded = s.version;
        }
        return g;
    }

    bool bind_targets(const device_state_t& state) {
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
            if (depth->store().desc.Format != D3DFMT_D24S8) depth_attachment = GL_DEPTH_ATTACHMENT;
        }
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
        if (context_->bound_fbo != it->second) {
            context_->flush();
            glBindFramebuffer(GL_FRAMEBUFFER, it->second);
            context_->bound_fbo = it->second;
        }
        return true;
    }

    // The target now holds what the GPU drew: the CPU copy is stale.
    void mark_drawn(const device_state_t& state) {
        auto& c = state.render_target->store();
        c.gpu_newer = true;
        if (c.container && c.level == 0) {
            if (auto* tex = dynamic_cast<gl_texture*>(c.container->store().gpu.get()))
                tex->mips_dirty = (c.container->store().usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
        }
    }

    gl_context::program_t* program_for(const gl::program_key& key) {
        if (context_->last_program && context_->last_key == key)
            return context_->last_program;
        auto it = context_->programs.find(key);
        if (it != context_->programs.end()) {
            if (!it->second.name) return nullptr;
            context_->last_key = key;
            context_->last_program = &it->second;
            return &it->second;
        }
        context_->flush();
        gl_context::program_t p{};
        const gl::program_source source = gl::generate(key);
        p.name = link(source);
        if (p.name) {
            auto u = [&](const char* n) { return glGetUniformLocation(p.name, n); };
            p.wvp = u("u_wvp");
            p.wv = u("u_wv");
            p.normal_matrix = u("u_normal_matrix");
            p.viewport = u("u_viewport");
            p.material = u("u_material");
            p.power = u("u_power");
            p.ambient = u("u_ambient");
            p.light_diffuse = u("u_light_diffuse");
            p.light_specular = u("u_light_specular");
            p.light_ambient = u("u_light_ambient");
            p.light_position = u("u_light_position");
            p.light_direction = u("u_light_direction");
            p.light_atten = u("u_light_atten");
            p.light_spot = u("u_light_spot");
            p.texm = u("u_texm");
            p.fog = u("u_fog");
            p.fog_color = u("u_fog_color");
            p.tfactor = u("u_tfactor");
            p.constant = u("u_constant");
            p.alpha_ref = u("u_alpha_ref");
            p.clip = u("u_clip");
            glUseProgram(p.name);
            for (int s = 0; s < key.stage_count; ++s) {
                const std::string sampler = "u_tex" + std::to_string(s);
                glUniform1i(glGetUniformLocation(p.name, sampler.c_str()), s);
            }
            context_->current_program = p.name;
        }
        it = context_->programs.emplace(key, std::move(p)).first;
        if (!it->second.name) return nullptr;
        context_->last_key = key;
        context_->last_program = &it->second;
        return &it->second;
    }

    static GLuint compile(GLenum kind, const std::string& text) {
        const GLuint shader = glCreateShader(kind);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            std::fprintf(stderr, "Direct3D: fixed-function shader does not compile:\n%s\n%s\n", log, source);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    // The vertex stream's attributes at the locations the vertex layout
    // feeds, shared by the fixed-function programs and effect programs.
    static void bind_vertex_attributes(GLuint p) {
        glBindAttribLocation(p, 0, gl::names::position);
        glBindAttribLocation(p, 1, gl::names::normal);
        glBindAttribLocation(p, 2, gl::names::diffuse);
        glBindAttribLocation(p, 3, gl::names::specular);
        for (int i = 0; i < 8; ++i) {
            const std::string name = std::string(gl::names::texcoord) + char('0' + i);
            glBindAttribLocation(p, GLuint(4 + i), name.c_str());
        }
        // 12 and 13 carry the fixed-function programs' texture layers.
        glBindAttribLocation(p, 14, gl::names::tangent);
        glBindAttribLocation(p, 15, gl::names::binormal);
    }

    static GLuint link(const gl::program_source& source) {
        const GLuint vs = compile(GL_VERTEX_SHADER, source.vertex);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, source.fragment);
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return 0;
        }
        const GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        bind_vertex_attributes(p);
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string(gl::names::layer) + char('0' + i);
            glBindAttribLocation(p, GLuint(12 + i), name.c_str());
        }
        glBindFragDataLocation(p, 0, "o_color");
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(p, sizeof log, nullptr, log);
            std::fprintf(stderr, "Direct3D: fixed-function program does not link:\n%s\n", log);
            glDeleteProgram(p);
            return 0;
        }
        return p;
    }

    // Sets the fixed-function GL state, unless the draw before left it so.
    void apply_state(const device_state_t& state, bool rhw, uint8_t clip_planes) {
        auto& last = context_->fixed;
        const bool depth_stencil = state.depth_stencil != nullptr;
        if (context_->fixed_valid && last.rhw == rhw && last.depth_stencil == depth_stencil &&
            last.clip_planes == clip_planes &&
            last.render == state.render && same_bytes(last.viewport, state.viewport) &&
            same_bytes(last.scissor, state.scissor))
            return;
        last.render = state.render;
        last.viewport = state.viewport;
        last.scissor = state.scissor;
        last.depth_stencil = depth_stencil;
        last.rhw = rhw;
        last.clip_planes = clip_planes;
        context_->fixed_valid = true;
        context_->flush();
        for (int i = 0; i < 6; ++i) set_enabled(GL_CLIP_DISTANCE0 + i, (clip_planes & (1 << i)) != 0);

        const auto& rs = state.render;
        const D3DVIEWPORT9& vp = state.viewport;
        glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
        if (rhw) glDepthRange(0.0, 1.0);
        else glDepthRange(vp.MinZ, vp.MaxZ);

        set_enabled(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
        if (rs[D3DRS_SCISSORTESTENABLE]) {
            const RECT& r = state.scissor;
            glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
        }

        const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
        set_enabled(GL_BLEND, blend);
        if (blend) {
            GLenum s = GL_ONE, d = GL_ZERO, sa = GL_ONE, da = GL_ZERO;
            blend_pair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
            GLenum op = blend_op(rs[D3DRS_BLENDOP]), op_alpha = op;
            if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
                blend_pair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &da);
                op_alpha = blend_op(rs[D3DRS_BLENDOPALPHA]);
            } else {
                sa = s;
                da = d;
            }
            glBlendFuncSeparate(s, d, sa, da);
            glBlendEquationSeparate(op, op_alpha);
            const rgba_t f = color_to_rgba(rs[D3DRS_BLENDFACTOR]);
            glBlendColor(f.r, f.g, f.b, f.a);
        }

        const DWORD write = rs[D3DRS_COLORWRITEENABLE];
        glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);

        const bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && state.depth_stencil;
        set_enabled(GL_DEPTH_TEST, depth || (rs[D3DRS_ZWRITEENABLE] && state.depth_stencil));
        glDepthFunc(depth ? compare_func(rs[D3DRS_ZFUNC]) : GL_ALWAYS);
        glDepthMask(depth && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

        const float bias = as_float(rs[D3DRS_DEPTHBIAS]), slope = as_float(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        const bool offset = bias != 0.0f || slope != 0.0f;
        set_enabled(GL_POLYGON_OFFSET_FILL, offset);
        set_enabled(GL_POLYGON_OFFSET_LINE, offset);
        if (offset) glPolygonOffset(slope, bias * 16777215.0f);

        const bool stencil = rs[D3DRS_STENCILENABLE] != 0 && state.depth_stencil;
        set_enabled(GL_STENCIL_TEST, stencil);
        if (stencil) {
            const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
            const GLuint mask = rs[D3DRS_STENCILMASK];
            glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
            // Direct3D's clockwise faces are GL's counter-clockwise (front) ones.
            glStencilFuncSeparate(GL_FRONT, compare_func(rs[D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_FRONT, stencil_op(rs[D3DRS_STENCILFAIL]), stencil_op(rs[D3DRS_STENCILZFAIL]),
                                stencil_op(rs[D3DRS_STENCILPASS]));
            if (rs[D3DRS_TWOSIDEDSTENCILMODE]) {
                glStencilFuncSeparate(GL_BACK, compare_func(rs[D3DRS_CCW_STENCILFUNC]), ref, mask);
                glStencilOpSeparate(GL_BACK, stencil_op(rs[D3DRS_CCW_STENCILFAIL]),
                                    stencil_op(rs[D3DRS_CCW_STENCILZFAIL]), stencil_op(rs[D3DRS_CCW_STENCILPASS]));
            } else {
                glStencilFuncSeparate(GL_BACK, compare_func(rs[D3DRS_STENCILFUNC]), ref, mask);
                glStencilOpSeparate(GL_BACK, stencil_op(rs[D3DRS_STENCILFAIL]), stencil_op(rs[D3DRS_STENCILZFAIL]),
                                    stencil_op(rs[D3DRS_STENCILPASS]));
            }
        }

        const DWORD cull = rs[D3DRS_CULLMODE];
        set_enabled(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
        // With rows kept top first, Direct3D's clockwise is GL's counter-clockwise.
        if (cull == D3DCULL_CCW) glCullFace(GL_BACK);
        if (cull == D3DCULL_CW) glCullFace(GL_FRONT);

        const DWORD fill = rs[D3DRS_FILLMODE];
        const GLenum polygon = fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
        glPolygonMode(GL_FRONT_AND_BACK, polygon);
        glPointSize(std::clamp(as_float(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
    }

    void bind_textures(const device_state_t& state, const gl::program_key& key) {
        // Bring every texture up to date first: uploads bind on the active unit.
        std::array<gl_texture*, 8> objects{};
        for (int s = 0; s < key.stage_count; ++s) {
            if (key.stages[s].texture != gl::texture_kind::none)
                objects[s] = texture_object(state.textures[s]->store());
        }
        for (int s = 0; s < key.stage_count; ++s) {
            gl_texture* g = objects[s];
            if (!g) continue;
            if (context_->bound_textures[s] != g->name || g->mips_dirty) {
                context_->flush();
                active_unit(s);
                if (context_->bound_textures[s] != g->name) {
                    glBindTexture(g->target, g->name);
                    context_->bound_textures[s] = g->name;
                }
                if (g->mips_dirty) {
                    glGenerateMipmap(g->target);
                    g->mips_dirty = false;
                }
            }
            apply_sampler(GLuint(s), state.sampler[s], state.textures[s]->store().levels > 1);
        }
    }

    // The layers a draw's stages read their paged textures from; false when none does.
    static bool layers_of(const device_state_t& state, const gl::program_key& key, std::array<float, 8>& layers) {
        bool any = false;
        for (int s = 0; s < key.stage_count; ++s) {
            if (key.stages[s].texture != gl::texture_kind::layer) continue;
            layers[s] = float(static_cast<const gl_texture*>(state.textures[s]->store().gpu.get())->layer);
            any = true;
        }
        return any;
    }

    void active_unit(int unit) {
        if (context_->active_unit == unit) return;
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        context_->active_unit = unit;
    }

    void apply_sampler(GLuint unit, const std::array<DWORD, sampler_state_slots>& ss, bool has_mips) {
        auto& last = context_->sampler_state[unit];
        // The minifying filter depends on whether the texture has mipmaps too.
        if (context_->sampler_set[unit] && last == ss && context_->sampler_mips[unit] == has_mips) return;
        last = ss;
        context_->sampler_set[unit] = true;
        context_->sampler_mips[unit] = has_mips;
        context_->flush();
        const GLuint sampler = context_->samplers[unit];
        const bool mo = context_->mirror_once;
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(address_mode(ss[D3DSAMP_ADDRESSU], mo)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(address_mode(ss[D3DSAMP_ADDRESSV], mo)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(address_mode(ss[D3DSAMP_ADDRESSW], mo)));
        const rgba_t border = color_to_rgba(ss[D3DSAMP_BORDERCOLOR]);
        const float b[4] = {border.r, border.g, border.b, border.a};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, b);
        const bool mag_linear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool min_linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        const DWORD mip = has_mips ? ss[D3DSAMP_MIPFILTER] : D3DTEXF_NONE;
        GLenum min = min_linear ? GL_LINEAR : GL_NEAREST;
        if (mip == D3DTEXF_POINT) min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip >= D3DTEXF_LINEAR) min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, as_float(ss[D3DSAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
        if (context_->anisotropic) {
            const bool aniso =
                ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            const float amount = aniso ? std::clamp(float(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, context_->max_anisotropy)
                                       : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, amount);
        }
    }

    // Sets a uniform through `set` unless it holds `values` already.
    template <size_t N, class Set> void uniform(float (&held)[N], const float* values, Set set) {
        if (std::memcmp(held, values, sizeof held) == 0) return;
        std::memcpy(held, values, sizeof held);
        context_->flush();
        set();
    }

    void set_uniforms(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key) {
        if (context_->current_program != p.name) {
            context_->flush();
            glUseProgram(p.name);
            context_->current_program = p.name;
        }
        auto& held = *p.held;
        const auto& rs = state.render;
        const D3DVIEWPORT9& vp = state.viewport;
        const float viewport[4] = {float(vp.X), float(vp.Y), 2.0f / float(std::max(1u, vp.Width)),
                                   2.0f / float(std::max(1u, vp.Height))};
        uniform(held.viewport, viewport, [&] { glUniform4fv(p.viewport, 1, viewport); });
        if (!key.rhw) {
            const mat4 world = to_array(state.transform[D3DTS_WORLD]);
            const mat4 view = to_array(state.transform[D3DTS_VIEW]);
            const mat4 projection = to_array(state.transform[D3DTS_PROJECTION]);
            const mat4 wv = multiply(world, view);
            const mat4 wvp = multiply(wv, projection);
            uniform(held.wvp, wvp.data(), [&] { glUniformMatrix4fv(p.wvp, 1, GL_FALSE, wvp.data()); });
            uniform(held.wv, wv.data(), [&] { glUniformMatrix4fv(p.wv, 1, GL_FALSE, wv.data()); });
            const auto n = normal_matrix(wv);
            uniform(held.normal_matrix, n.data(), [&] { glUniformMatrix3fv(p.normal_matrix, 1, GL_FALSE, n.data()); });
            if (key.lighting) set_lighting(p, state, key, view);
            if (key.clip_planes) {
                // Each world-space plane p in the vertices' space: W p, so
                // that dot(W p, v) = dot(p, v W) for a row vector v.
                float clip[24] = {};
                for (int i = 0; i < 6; ++i) {
                    if (!(key.clip_planes & (1 << i))) continue;
                    const auto& plane = state.clip_planes[i];
                    for (int r = 0; r < 4; ++r) {
                        float sum = 0.0f;
                        for (int c = 0; c < 4; ++c) sum += world[r * 4 + c] * plane[c];
                        clip[i * 4 + r] = sum;
                    }
                }
                uniform(held.clip, clip, [&] { glUniform4fv(p.clip, 6, clip); });
            }
        }
        for (int s = 0; s < key.stage_count; ++s) {
            if (key.stages[s].transform & 0x7F) {
                const mat4 m = to_array(state.transform[D3DTS_TEXTURE0 + s]);
                uniform(held.texm[s], m.data(), [&] { glUniformMatrix4fv(p.texm + s, 1, GL_FALSE, m.data()); });
            }
        }
        if (key.fog) {
            const float fog[4] = {as_float(rs[D3DRS_FOGSTART]), as_float(rs[D3DRS_FOGEND]),
                                  as_float(rs[D3DRS_FOGDENSITY]), 0.0f};
            uniform(held.fog, fog, [&] { glUniform4fv(p.fog, 1, fog); });
            const rgba_t c = color_to_rgba(rs[D3DRS_FOGCOLOR]);
            const float fog_color[4] = {c.r, c.g, c.b, c.a};
            uniform(held.fog_color, fog_color, [&] { glUniform4fv(p.fog_color, 1, fog_color); });
        }
        const rgba_t tf = color_to_rgba(rs[D3DRS_TEXTUREFACTOR]);
        const float tfactor[4] = {tf.r, tf.g, tf.b, tf.a};
        uniform(held.tfactor, tfactor, [&] { glUniform4fv(p.tfactor, 1, tfactor); });
        if (p.constant >= 0) {
            float constants[32];
            for (int s = 0; s < 8; ++s) {
                const rgba_t c = color_to_rgba(state.stage[s][D3DTSS_CONSTANT]);
                constants[s * 4 + 0] = c.r;
                constants[s * 4 + 1] = c.g;
                constants[s * 4 + 2] = c.b;
                constants[s * 4 + 3] = c.a;
            }
            uniform(held.constant, constants, [&] { glUniform4fv(p.constant, 8, constants); });
        }
        if (key.alpha_func) {
            const float ref[1] = {float(rs[D3DRS_ALPHAREF] & 0xFF)};
            uniform(held.alpha_ref, ref, [&] { glUniform1fv(p.alpha_ref, 1, ref); });
        }
    }

    void set_lighting(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key,
                      const mat4& view) {
        auto& held = *p.held;
        const D3DMATERIAL9& m = state.material;
        const float material[16] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b,  m.Diffuse.a,  m.Ambient.r,  m.Ambient.g,
                                    m.Ambient.b,  m.Ambient.a,  m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a,
                                    m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a};
        uniform(held.material, material, [&] { glUniform4fv(p.material, 4, material); });
        const float power[1] = {m.Power};
        uniform(held.power, power, [&] { glUniform1fv(p.power, 1, power); });
        const rgba_t a = color_to_rgba(state.render[D3DRS_AMBIENT]);
        const float ambient[4] = {a.r, a.g, a.b, a.a};
        uniform(held.ambient, ambient, [&] { glUniform4fv(p.ambient, 1, ambient); });
        float lights[7][32] = {};
        float* diffuse = lights[0];
        float* specular = lights[1];
        float* amb = lights[2];
        float* position = lights[3];
        float* direction = lights[4];
        float* atten = lights[5];
        float* spot = lights[6];
        int i = 0;
        for (const auto& [index, slot] : state.lights) {
            if (!slot.enabled || i == key.light_count) continue;
            const D3DLIGHT9& l = slot.light;
            auto put = [&](float* a, float x, float y, float z, float w) {
                a[i * 4] = x;
                a[i * 4 + 1] = y;
                a[i * 4 + 2] = z;
                a[i * 4 + 3] = w;
            };
            put(diffuse, l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a);
            put(specular, l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a);
            put(amb, l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a);
            // Lights are given in world space; the programs light in view space.
            const float px = l.Position.x * view[0] + l.Position.y * view[4] + l.Position.z * view[8] + view[12];
            const float py = l.Position.x * view[1] + l.Position.y * view[5] + l.Position.z * view[9] + view[13];
            const float pz = l.Position.x * view[2] + l.Position.y * view[6] + l.Position.z * view[10] + view[14];
            put(position, px, py, pz, 1.0f);
            float dx = l.Direction.x * view[0] + l.Direction.y * view[4] + l.Direction.z * view[8];
            float dy = l.Direction.x * view[1] + l.Direction.y * view[5] + l.Direction.z * view[9];
            float dz = l.Direction.x * view[2] + l.Direction.y * view[6] + l.Direction.z * view[10];
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (len > 0.0f) {
                dx /= len;
                dy /= len;
                dz /= len;
            }
            put(direction, dx, dy, dz, 0.0f);
            put(atten, l.Range > 0.0f ? l.Range : 3.4e38f, l.Attenuation0, l.Attenuation1, l.Attenuation2);
            put(spot, std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), l.Falloff, 0.0f);
            ++i;
        }
        const GLint locations[7] = {p.light_diffuse,   p.light_specular, p.light_ambient, p.light_position,
                                    p.light_direction, p.light_atten,    p.light_spot};
        for (int u = 0; u < 7; ++u)
            uniform(held.lights[u], lights[u], [&] { glUniform4fv(locations[u], 8, lights[u]); });
    }

    static bool same_layout(const gl::vertex_layout& a, const gl::vertex_layout& b) {
        return a.rhw == b.rhw && a.position_size == b.position_size && a.position == b.position && a.normal == b.normal && a.diffuse == b.diffuse &&
               a.specular == b.specular && a.tex_count == b.tex_count && a.tex == b.tex && a.tex_size == b.tex_size &&
               a.tangent == b.tangent && a.binormal == b.binormal;
    }

    // Points the attributes at vertices of `layout` with `stride` bytes
    // between them, from the start of the vertex stream.
    void bind_layout(const gl::vertex_layout& layout, UINT stride) {
        if (context_->bound_stride == stride && same_layout(context_->bound_layout, layout)) return;
        context_->bound_layout = layout;
        context_->bound_stride = stride;
        context_->flush();
        auto pointer = [&](GLuint index, int offset, GLint size, GLenum type, GLboolean normalized) {
            if (offset < 0) {
                glDisableVertexAttribArray(index);
                return false;
            }
            glEnableVertexAttribArray(index);
            glVertexAttribPointer(index, size, type, normalized, GLsizei(stride),
                                  reinterpret_cast<const void*>(size_t(offset)));
            return true;
        };
        pointer(0, layout.position, layout.rhw ? 4 : layout.position_size, GL_FLOAT, GL_FALSE);
        pointer(1, layout.normal, 3, GL_FLOAT, GL_FALSE);
        // D3DCOLOR is B, G, R, A in memory.
        if (!pointer(2, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE)) glVertexAttrib4f(2, 1, 1, 1, 1);
        if (!pointer(3, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE)) glVertexAttrib4f(3, 0, 0, 0, 0);
        for (UINT i = 0; i < 8; ++i) {
            if (i < layout.tex_count) pointer(4 + i, layout.tex[i], layout.tex_size[i], GL_FLOAT, GL_FALSE);
            else glDisableVertexAttribArray(4 + i);
        }
        pointer(14, layout.tangent, 3, GL_FLOAT, GL_FALSE);
        pointer(15, layout.binormal, 3, GL_FLOAT, GL_FALSE);
    }

    // Writes the layers for vertices [first, first + count) of the stream.
    void stream_layers(size_t first, size_t count, const std::array<float, 8>& layers) {
        auto& stream = context_->layer_stream;
        constexpr size_t vertex_bytes = sizeof(float) * 8;
        const size_t begin = first * vertex_bytes, end = (first + count) * vertex_bytes;
        glBindBuffer(GL_ARRAY_BUFFER, context_->layer_vbo);
        // Layers of earlier draws below `end` may still be read: fresh storage then.
        if (end > stream.capacity || begin < stream.used) {
            context_->flush();
            stream.capacity = std::max({stream.capacity, size_t{1} << 16, std::bit_ceil(end)});
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stream.capacity), nullptr, GL_STREAM_DRAW);
        }
        if (!context_->layer_arrays) {
            context_->flush();
            glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, GLsizei(vertex_bytes), nullptr);
            glVertexAttribPointer(13, 4, GL_FLOAT, GL_FALSE, GLsizei(vertex_bytes),
                                  reinterpret_cast<const void*>(vertex_bytes / 2));
            glEnableVertexAttribArray(12);
            glEnableVertexAttribArray(13);
            context_->layer_arrays = true;
        }
        if (count) {
            void* to = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(begin), GLsizeiptr(end - begin),
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            if (to) {
                auto* out = static_cast<float*>(to);
                for (size_t i = 0; i < count; ++i) std::memcpy(out + i * 8, layers.data(), vertex_bytes);
                glUnmapBuffer(GL_ARRAY_BUFFER);
            }
        }
        stream.used = end;
        glBindBuffer(GL_ARRAY_BUFFER, context_->vbo);
    }

    void draw_vertices(const draw_call_t& call, const gl::vertex_layout& layout, const std::array<float, 8>* layers) {
        bind_layout(layout, call.stride);
        // The vertices start at a whole vertex of the stream, so the
        // attribute pointers stay as they are and the draw names its first vertex.
        const size_t offset =
            context_->append(GL_ARRAY_BUFFER, context_->vertex_stream, call.vertices, call.stride, 1u << 20);
        const auto first = GLint(offset / call.stride);
        if (layers) {
            stream_layers(size_t(first), call.vertices.size() / call.stride, *layers);
        } else if (context_->layer_arrays) {
            context_->flush();
            glDisableVertexAttribArray(12);
            glDisableVertexAttribArray(13);
            context_->layer_arrays = false;
        }
        const GLenum mode = primitive_mode(call.type);
        const GLsizei count = GLsizei(vertices_for(call.type, call.primitive_count));
        if (call.indices.empty()) {
            // Nothing changed GL state since the draws queued before (each
            // change flushes them first), so this one can join them.
            context_->queue(mode, first, count);
            return;
        }
        context_->flush();
        if (context_->restart) {
            // Direct3D's indices never restart a strip.
            glDisable(GL_PRIMITIVE_RESTART);
            context_->restart = false;
        }
        const bool wide = call.index_format != D3DFMT_INDEX16;
        const size_t at =
            context_->append(GL_ELEMENT_ARRAY_BUFFER, context_->index_stream, call.indices, wide ? 4 : 2, 1u << 18);
        glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(at), first);
    }

    // ---- programs of the effect container ----

    bool compile_program(const effect_program_t& program, std::string* log) override {
        if (!context_->make_current()) {
            if (log) *log = "no OpenGL context\n";
            return false;
        }
        return link_into_slot(program, log);
    }

    void set_effect_program(std::shared_ptr<const effect_program_t> program) override {
        effect_ = std::move(program);
    }

    void forget_program(uint64_t id) override {
        auto it = effect_programs_.find(id);
        if (it == effect_programs_.end()) return;
        if (context_->make_current()) drop_effect_program(it->second.name);
        effect_programs_.erase(it);
    }

    // A uniform of an effect program, with the value it was last given
    // (GL starts every uniform at zero, and so does `held`).
    struct effect_uniform_t {
        GLint location = -1;
        std::vector<float> held;
    };
    struct effect_gl_t {
        GLuint name = 0;
        std::unordered_map<std::string, effect_uniform_t> uniforms;
    };

    // Links `program` into its slot, replacing an earlier link of the same id.
    bool link_into_slot(const effect_program_t& program, std::string* log) {
        const GLuint name = link_effect(program, log);
        if (!name) return false;
        effect_gl_t& slot = effect_programs_[program.id];
        if (slot.name) drop_effect_program(slot.name);
        slot = {name, {}};
        return true;
    }

    // Deletes an effect program (the context is current); GL may hand its
    // name out again, so the context's record of the current program must
    // not keep it.
    void drop_effect_program(GLuint name) {
        context_->flush();
        if (context_->current_program == name) {
            glUseProgram(0);
            context_->current_program = 0;
        }
        glDeleteProgram(name);
    }

    static GLuint link_effect(const effect_program_t& program, std::string* log) {
        auto stage = [&](GLenum kind, const std::string& text, const char* label) -> GLuint {
            const GLuint shader = glCreateShader(kind);
            const char* source = text.c_str();
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (ok) return shader;
            char text_log[4096] = {};
            glGetShaderInfoLog(shader, sizeof text_log, nullptr, text_log);
            if (log) *log += std::string(label) + ": " + text_log;
            glDeleteShader(shader);
            return 0;
        };
        const GLuint vs = stage(GL_VERTEX_SHADER, program.vertex, "vertex");
        const GLuint fs = stage(GL_FRAGMENT_SHADER, program.fragment, "fragment");
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return 0;
        }
        const GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        bind_vertex_attributes(p);
        glBindFragDataLocation(p, 0, "o_color");
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            char text_log[4096] = {};
            glGetProgramInfoLog(p, sizeof text_log, nullptr, text_log);
            if (log) *log += std::string("link: ") + text_log;
            glDeleteProgram(p);
            return 0;
        }
        return p;
    }

    // A draw through the set effect program. It goes out on its own: draws
    // queued before it are flushed first, and it is flushed at once, so that
    // it never joins a fixed-function draw. The bindings, samplers, active
    // unit and current program it leaves are recorded in the context like
    // those of any draw.
    void draw_effect(const device_state_t& state, const draw_call_t& call, const gl::vertex_layout& layout) {
        context_->flush();
        auto it = effect_programs_.find(effect_->id);
        if (it == effect_programs_.end()) {
            if (!link_into_slot(*effect_, nullptr)) return;
            it = effect_programs_.find(effect_->id);
        }
        effect_gl_t& e = it->second;
        // Effect programs write no clip distances.
        apply_state(state, layout.rhw, 0);
        // Bring every texture up to date first: uploads bind on the active unit.
        // An effect's samplers are plain 2D samplers, so a texture one reads
        // leaves its page for a texture of its own and stays there.
        std::array<gl_texture*, texture_slots> objects{};
        for (const auto& sampler : effect_->samplers) {
            const UINT unit = sampler.second;
            if (unit >= texture_slots || !state.textures[unit]) continue;
            auto& t = state.textures[unit]->store();
            if (t.dropped || t.type != D3DRTYPE_TEXTURE) continue;
            objects[unit] = texture_object(t, true);
        }
        for (const auto& sampler : effect_->cube_samplers) {
            const UINT unit = sampler.second;
            if (unit >= texture_slots || !state.textures[unit]) continue;
            auto& t = state.textures[unit]->store();
            if (t.dropped || t.type != D3DRTYPE_CUBETEXTURE) continue;
            objects[unit] = texture_object(t, true);
        }
        if (context_->current_program != e.name) {
            glUseProgram(e.name);
            context_->current_program = e.name;
        }
        auto set = [&](const std::string& n, const float* values, size_t count, auto apply) {
            auto f = e.uniforms.find(n);
            if (f == e.uniforms.end()) {
                effect_uniform_t u;
                u.location = glGetUniformLocation(e.name, n.c_str());
                f = e.uniforms.emplace(n, u).first;
            }
            effect_uniform_t& u = f->second;
            if (u.location < 0) return;
            if (u.held.size() < count) u.held.resize(count, 0.0f);
            if (std::memcmp(u.held.data(), values, count * sizeof(float)) == 0) return;
            std::memcpy(u.held.data(), values, count * sizeof(float));
            apply(u.location);
        };
        const D3DVIEWPORT9& vp = state.viewport;
        const float viewport[4] = {float(vp.X), float(vp.Y), 2.0f / float(std::max(1u, vp.Width)),
                                   2.0f / float(std::max(1u, vp.Height))};
        set("dv_viewport", viewport, 4, [&](GLint at) { glUniform4fv(at, 1, viewport); });
        const D3DCOLOR fog_colour = state.render[D3DRS_FOGCOLOR];
        const float fog[4] = {float((fog_colour >> 16) & 0xFF) / 255.0f, float((fog_colour >> 8) & 0xFF) / 255.0f,
                              float(fog_colour & 0xFF) / 255.0f, state.render[D3DRS_FOGENABLE] ? 1.0f : 0.0f};
        set("dv_fog_color", fog, 4, [&](GLint at) { glUniform4fv(at, 1, fog); });
        for (const auto& value : effect_->values) {
            const float* v = value.values.data();
            if (value.elements) {
                const size_t each = std::clamp<size_t>(value.count, 1, 4);
                const auto n = GLsizei(value.elements);
                set(value.name, v, std::min(value.values.size(), each * value.elements), [&](GLint at) {
                    if (each == 1) glUniform1fv(at, n, v);
                    else if (each == 2) glUniform2fv(at, n, v);
                    else if (each == 3) glUniform3fv(at, n, v);
                    else glUniform4fv(at, n, v);
                });
                continue;
            }
            const size_t count = value.matrix ? 16 : std::clamp<size_t>(value.count, 1, 4);
            set(value.name, v, count, [&](GLint at) {
                if (value.matrix) glUniformMatrix4fv(at, 1, GL_FALSE, v);
                else if (count == 1) glUniform1fv(at, 1, v);
                else if (count == 2) glUniform2fv(at, 1, v);
                else if (count == 3) glUniform3fv(at, 1, v);
                else glUniform4fv(at, 1, v);
            });
        }
        auto bind_sampler = [&](const std::pair<std::string, UINT>& sampler, GLenum target) {
            const auto& name = sampler.first;
            const auto unit = sampler.second;
            if (unit >= texture_slots) return;
            const float which[1] = {float(unit)};
            set(name, which, 1, [&](GLint at) { glUniform1i(at, GLint(unit)); });
            gl_texture* g = objects[unit];
            if (!g) {
                // Nothing the sampler can read is set: it reads no texture,
                // rather than whatever an earlier draw left on the unit.
                if (context_->bound_textures[unit] != 0 || target != GL_TEXTURE_2D) {
                    active_unit(int(unit));
                    glBindTexture(target, 0);
                    context_->bound_textures[unit] = 0;
                }
                return;
            }
            if (context_->bound_textures[unit] != g->name || g->mips_dirty) {
                active_unit(int(unit));
                if (context_->bound_textures[unit] != g->name) {
                    glBindTexture(g->target, g->name);
                    context_->bound_textures[unit] = g->name;
                }
                if (g->mips_dirty) {
                    glGenerateMipmap(g->target);
                    g->mips_dirty = false;
                }
            }
            apply_sampler(GLuint(unit), state.sampler[unit], state.textures[unit]->store().levels > 1);
        };
        for (const auto& sampler : effect_->samplers) bind_sampler(sampler, GL_TEXTURE_2D);
        for (const auto& sampler : effect_->cube_samplers) bind_sampler(sampler, GL_TEXTURE_CUBE_MAP);
        draw_vertices(call, layout, nullptr);
        context_->flush();
        mark_drawn(state);
    }

    std::shared_ptr<const effect_program_t> effect_;
    std::map<uint64_t, effect_gl_t> effect_programs_;

    // The vertex layout of the last draw's vertex format.
    DWORD layout_fvf_ = ~0u;
    gl::vertex_layout layout_{};
    std::shared_ptr<gl_context> context_;
};


}  // namespace
}  // namespace gl

namespace {

std::atomic<sdl_window_resolver> window_resolver{nullptr};

}  // namespace

bool gl_headless_available(std::string* why) { return gl::headless_context(why) != nullptr; }

void set_sdl_window_resolver(sdl_window_resolver resolver) { window_resolver.store(resolver); }

void sdl_window_closing(void* sdl_window) { gl::window_closing(sdl_window); }

std::unique_ptr<backend_t> make_gl_backend(HWND window, std::string* why) {
    std::string reason;
    std::shared_ptr<gl::gl_context> context;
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

bool describe_gl(adapter_info* info, std::string* why) {
    auto context = gl::headless_context(why);
    if (!context || !context->make_current()) return false;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    info->description = renderer ? renderer : "OpenGL";
    info->driver = std::string("OpenGL ") + (version ? version : "");
    // The driver's own version where it names one ("... Mesa 22.3.6"), else GL's.
    std::string v = version ? version : "";
    const size_t mesa = v.find("Mesa ");
    const std::string numbers = mesa != std::string::npos ? v.substr(mesa + 5) : v;
    int parts[4] = {0, 0, 0, 0};
    std::sscanf(numbers.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int i = 0; i < 4; ++i) info->version[i] = uint16_t(std::clamp(parts[i], 0, 65535));
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    info->max_texture_size = UINT(std::clamp(size, 2048, 16384));
    started_desktop_mode(&info->desktop);
    return true;
}

bool started_desktop_mode(D3DDISPLAYMODE* out) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
    *out = {UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate > 0 ? mode.refresh_rate : 60), D3DFMT_X8R8G8B8};
    return true;
}

}  // namespace platform::d3d9
