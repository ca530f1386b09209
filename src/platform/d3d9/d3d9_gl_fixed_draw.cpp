// Draws of the OpenGL backend through the fixed-function programs of
// d3d9_gl_program.cpp: the program for a draw's key, the GL state, textures,
// samplers and uniforms it needs, and its vertices on the vertex stream.
#include "platform/d3d9/d3d9_gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace platform::d3d9::gl {

namespace {

// Compares bits, not values: 0.0 and -0.0 differ, which costs no more than setting the same state
// again. T should have no padding, whose bytes would be compared too.
template <class T> bool same_bytes(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

// Returns the program for a key, from the last draw, from the table, or newly linked; null when it
// cannot be built. A new program is left current, but a known one is not made so: set_uniforms()
// sees to that.
gl_context::program_t* gl_backend::program_for(const gl::program_key& key) {
    // Keys are bytes without padding: compared whole, draws that keep their
    // program cost a few instructions here.
    static_assert(std::has_unique_object_representations_v<gl::program_key>);
    if (context_->last_program && same_bytes(context_->last_key, key))
        return context_->last_program;
    auto it = context_->programs.find(key);
    if (it != context_->programs.end()) {
        // A failed build stays in the table with name 0, so a shader that does not compile is
        // tried and reported once, not at every draw.
        if (!it->second.name) return nullptr;
        context_->last_key = key;
        context_->last_program = &it->second;
        return &it->second;
    }
    // Building makes the new program current, so draws queued for the old one must go out before.
    context_->flush();
    gl_context::program_t p{};
    const gl::program_source source = gl::generate(key);
    p.name = link(source);
    if (p.name) {
        // A uniform the linked program does not use gets location -1, which GL's uniform calls
        // ignore.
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
        // Stage s reads unit s for as long as the program lives, so draws never set the samplers
        // again.
        for (int s = 0; s < key.stage_count; ++s) {
            const std::string sampler = "u_tex" + std::to_string(s);
            glUniform1i(glGetUniformLocation(p.name, sampler.c_str()), s);
        }
        // glUseProgram() was called directly, so the record must follow, or the next draw would
        // take another program for the current one.
        context_->current_program = p.name;
    }
    // Stored before its address is taken. An unordered_map keeps its elements in place when it
    // grows, so `last_program` stays good while later programs are added.
    it = context_->programs.emplace(key, std::move(p)).first;
    if (!it->second.name) return nullptr;
    context_->last_key = key;
    context_->last_program = &it->second;
    return &it->second;
}

// Compiles one shader. On failure the log and the source go to stderr, nothing is left allocated
// in GL, and the result is 0.
GLuint gl_backend::compile(GLenum kind, const std::string& text) {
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

// Fixes the attribute numbers that bind_layout() sets pointers for, texture coordinate 3 at 7 for
// example. Since effect and fixed-function programs share them, a change of program needs no new
// pointers. Must run before the program is linked, and the numbers must change in both places
// together.
void gl_backend::bind_vertex_attributes(GLuint p) {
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

// Returns 0 when a stage does not compile or the two do not link; program_for() remembers that
// under the key.
GLuint gl_backend::link(const gl::program_source& source) {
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
    // The two layer attributes, four floats each, which stream_layers() feeds. Effect programs do
    // not have them, so they are bound here and not with the shared ones.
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

// Brings GL's blend, depth, stencil, culling, viewport and scissor state in line with the
// device's. Nothing happens while the inputs are those last applied and `fixed_valid` holds. The
// whole render state table is compared, so a change to an entry this method never reads, the fog
// colour for one, also flushes the queue and sets everything again.
void gl_backend::apply_state(const device_state_t& state, bool rhw, uint8_t clip_planes) {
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
    // No GL state has been touched yet, so the queued draws still go out under the state they were
    // made for. The flush has to stay ahead of the first GL call.
    context_->flush();
    // Bit i switches clip distance i: a mask of 0x05 turns on 0 and 2. The other distances are
    // turned off, as an earlier draw may have left them on.
    for (int i = 0; i < 6; ++i) set_enabled(GL_CLIP_DISTANCE0 + i, (clip_planes & (1 << i)) != 0);

    const auto& rs = state.render;
    const D3DVIEWPORT9& vp = state.viewport;
    // Y is handed over unflipped, because the target's rows are kept top first.
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    // Pre-transformed vertices bring their final depth, so the viewport's depth range is not
    // applied to them a second time.
    if (rhw) glDepthRange(0.0, 1.0);
    else glDepthRange(vp.MinZ, vp.MaxZ);

    set_enabled(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        const RECT& r = state.scissor;
        // GL rejects a negative size and would keep the old rectangle. A rectangle with left 300
        // and right 200 becomes zero wide, so nothing is drawn.
        glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
    }

    const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    set_enabled(GL_BLEND, blend);
    if (blend) {
        GLenum s = GL_ONE, d = GL_ZERO, sa = GL_ONE, da = GL_ZERO;
        blend_pair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
        GLenum op = blend_op(rs[D3DRS_BLENDOP]), op_alpha = op;
        // Without separate alpha blending, alpha takes the colour's factors and operation.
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

    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a value of 7 leaves the target's alpha as
    // it is.
    const DWORD write = rs[D3DRS_COLORWRITEENABLE];
    glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);

    // Without a depth surface the depth test stays off, whatever the render state says.
    const bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && state.depth_stencil;
    set_enabled(GL_DEPTH_TEST, depth || (rs[D3DRS_ZWRITEENABLE] && state.depth_stencil));
    // When Z is disabled but writing is asked for, GL's test is on, yet it passes every pixel, and
    // the closed mask below stores no depth.
    glDepthFunc(depth ? compare_func(rs[D3DRS_ZFUNC]) : GL_ALWAYS);
    glDepthMask(depth && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);

    // Direct3D keeps these floats as raw bits in DWORD render states.
    const float bias = as_float(rs[D3DRS_DEPTHBIAS]), slope = as_float(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    const bool offset = bias != 0.0f || slope != 0.0f;
    // Set for lines as well as filled polygons, since wireframe triangles are drawn in GL's line
    // mode and take their offset from that switch.
    set_enabled(GL_POLYGON_OFFSET_FILL, offset);
    set_enabled(GL_POLYGON_OFFSET_LINE, offset);
    // Direct3D gives the bias as a depth, GL as a number of smallest depth steps, hence the scale:
    // a bias of 0.0001 becomes about 1678 steps.
    if (offset) glPolygonOffset(slope, bias * 16777215.0f);

    const bool stencil = rs[D3DRS_STENCILENABLE] != 0 && state.depth_stencil;
    set_enabled(GL_STENCIL_TEST, stencil);
    if (stencil) {
        // Only the low eight bits count: a reference of 0x1FF is used as 0xFF.
        const GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
        const GLuint mask = rs[D3DRS_STENCILMASK];
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
        // Direct3D's clockwise faces are GL's counter-clockwise (front) ones.
        glStencilFuncSeparate(GL_FRONT, compare_func(rs[D3DRS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, stencil_op(rs[D3DRS_STENCILFAIL]), stencil_op(rs[D3DRS_STENCILZFAIL]),
                            stencil_op(rs[D3DRS_STENCILPASS]));
        // The back faces share the reference and the masks and differ only in function and
        // operations. In one-sided mode they get the front's settings, since GL keeps those of an
        // earlier two-sided draw otherwise.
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
    // Sizes are held to between 1 and 64 pixels: 0 becomes 1, and 100 becomes 64.
    glPointSize(std::clamp(as_float(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
}

// Binds the texture and sampler of each stage the key uses. The key must come from this same
// state: a stage with a texture kind is taken to have a texture, without a test.
void gl_backend::bind_textures(const device_state_t& state, const gl::program_key& key) {
    // Bring every texture up to date first: uploads bind on the active unit.
    std::array<gl_texture*, 8> objects{};
    for (int s = 0; s < key.stage_count; ++s) {
        if (key.stages[s].texture != gl::texture_kind::none)
            objects[s] = texture_object(state.textures[s]->store());
    }
    for (int s = 0; s < key.stage_count; ++s) {
        gl_texture* g = objects[s];
        if (!g) continue;
        // Flushes before a change, since draws still queued may read the texture now on this unit.
        bind_on_unit(s, *g, true);
        apply_sampler(GLuint(s), state.sampler[s], state.textures[s]->store().levels > 1);
    }
}

// Writes the page layer of each stage whose texture lies in a page, and returns whether there was
// one; the other entries stay as the caller set them. The textures must have their GL objects by
// now, as these are read without a test.
bool gl_backend::layers_of(const device_state_t& state, const gl::program_key& key, std::array<float, 8>& layers) {
    bool any = false;
    for (int s = 0; s < key.stage_count; ++s) {
        if (key.stages[s].texture != gl::texture_kind::layer) continue;
        layers[s] = float(static_cast<const gl_texture*>(state.textures[s]->store().gpu.get())->layer);
        any = true;
    }
    return any;
}

// Changes of unit have to go through here: after a direct glActiveTexture() the record would be
// wrong and later binds would land on another unit. The record starts at -1, so the first call
// does set the unit.
void gl_backend::active_unit(int unit) {
    if (context_->active_unit == unit) return;
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    context_->active_unit = unit;
}

// Puts a texture on a unit and rebuilds its mipmaps if its pixels changed. With `flush_first`
// false the caller must have emptied the queue already.
void gl_backend::bind_on_unit(int unit, gl_texture& g, bool flush_first) {
    if (context_->bound_textures[unit] == g.name && !g.mips_dirty) return;
    if (flush_first) context_->flush();
    // Needed even when the texture is already bound here, because glGenerateMipmap() works on the
    // active unit's texture.
    active_unit(unit);
    if (context_->bound_textures[unit] != g.name) {
        glBindTexture(g.target, g.name);
        context_->bound_textures[unit] = g.name;
    }
    if (g.mips_dirty) {
        glGenerateMipmap(g.target);
        g.mips_dirty = false;
    }
}

// Each unit has its own sampler object, so filters and addressing belong to the unit and not the
// texture. `sampler_set` makes the first call for a unit go through even if its state equals the
// zeroed record.
void gl_backend::apply_sampler(GLuint unit, const std::array<DWORD, sampler_state_slots>& ss, bool has_mips) {
    auto& last = context_->sampler_state[unit];
    // The minifying filter depends on whether the texture has mipmaps too.
    if (context_->sampler_set[unit] && last == ss && context_->sampler_mips[unit] == has_mips) return;
    last = ss;
    context_->sampler_set[unit] = true;
    context_->sampler_mips[unit] = has_mips;
    // The record is already new, but the sampler object is not: queued draws go out with the old
    // settings.
    context_->flush();
    const GLuint sampler = context_->samplers[unit];
    const bool mo = context_->mirror_once;
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(address_mode(ss[D3DSAMP_ADDRESSU], mo)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(address_mode(ss[D3DSAMP_ADDRESSV], mo)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(address_mode(ss[D3DSAMP_ADDRESSW], mo)));
    const rgba_t border = color_to_rgba(ss[D3DSAMP_BORDERCOLOR]);
    const float b[4] = {border.r, border.g, border.b, border.a};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, b);
    // Anisotropic ranks above linear in Direct3D's numbering, so it counts as linear here and gets
    // its extra samples below.
    const bool mag_linear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    const bool min_linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // A texture with a single level must not get a mipmap filter: GL may then treat it as
    // incomplete and it would read as black.
    const DWORD mip = has_mips ? ss[D3DSAMP_MIPFILTER] : D3DTEXF_NONE;
    GLenum min = min_linear ? GL_LINEAR : GL_NEAREST;
    // GL names the filter within a level first and the one between levels second: linear minifying
    // with point mipmaps is GL_LINEAR_MIPMAP_NEAREST.
    if (mip == D3DTEXF_POINT) min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip >= D3DTEXF_LINEAR) min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, as_float(ss[D3DSAMP_MIPMAPLODBIAS]));
    // Direct3D's maximum level is the most detailed one allowed, which is GL's smallest: a value
    // of 2 keeps levels 0 and 1 from being read.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    if (context_->anisotropic) {
        const bool aniso =
            ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        // GL takes no value below 1, and 1 means off. A request for 16 where the driver allows 8
        // gives 8.
        const float amount = aniso ? std::clamp(float(ss[D3DSAMP_MAXANISOTROPY]), 1.0f, context_->max_anisotropy)
                                   : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, amount);
    }
}

// Makes the program current and gives it the values this key's program reads. Each is compared
// with what the program already holds, so unchanged ones cost no GL call. Parts the key leaves out
// keep the values of an earlier draw, which the program does not use.
void gl_backend::set_uniforms(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key) {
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
    // Pre-transformed vertices skip the matrices, the lighting and the clip planes altogether.
    if (!key.rhw) {
        const mat4 world = to_array(state.transform[D3DTS_WORLD]);
        const mat4 view = to_array(state.transform[D3DTS_VIEW]);
        const mat4 projection = to_array(state.transform[D3DTS_PROJECTION]);
        // Row vectors meet the leftmost matrix first, so world comes before view and view before
        // projection. World times view is kept on its own, as lighting needs positions and normals
        // in view space.
        const mat4 wv = multiply(world, view);
        const mat4 wvp = multiply(wv, projection);
        // Sent without transposing: a row-vector matrix stored by rows has the same sixteen floats
        // in memory as GL's column-vector matrix stored by columns.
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
                // A plane that is off stays zero in the array, so moving it does not count as a
                // change.
                if (!(key.clip_planes & (1 << i))) continue;
                const auto& plane = state.clip_planes[i];
                for (int r = 0; r < 4; ++r) {
                    float sum = 0.0f;
                    // With a world matrix that moves x by 5, the plane (1, 0, 0, -7) becomes (1,
                    // 0, 0, 5 - 7) = (1, 0, 0, -2): a vertex at x 2 lies at 7 in the world, on the
                    // plane both ways.
                    for (int c = 0; c < 4; ++c) sum += world[r * 4 + c] * plane[c];
                    clip[i * 4 + r] = sum;
                }
            }
            uniform(held.clip, clip, [&] { glUniform4fv(p.clip, 6, clip); });
        }
    }
    for (int s = 0; s < key.stage_count; ++s) {
        // A stage with none of the low seven transform bits set gets no matrix, and the one from
        // an earlier draw stays in the program.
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
    // The location is -1 when no stage of the program reads a constant colour, and converting
    // eight colours is spared. Stage 3's colour fills floats 12 to 15.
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
        // Stays on the scale of 0 to 255, not 0 to 1: a reference of 0x180 is cut to 0x80 and sent
        // as 128.
        const float ref[1] = {float(rs[D3DRS_ALPHAREF] & 0xFF)};
        uniform(held.alpha_ref, ref, [&] { glUniform1fv(p.alpha_ref, 1, ref); });
    }
}

// Sends material, ambient light and the enabled lights. The program must be current already, and
// `view` must be the matrix its vertices go through, so that lights and vertices share one space.
void gl_backend::set_lighting(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key,
                              const mat4& view) {
    auto& held = *p.held;
    const D3DMATERIAL9& m = state.material;
    // Four colours in a fixed order, diffuse, ambient, specular, emissive, so the specular colour
    // is floats 8 to 11.
    const float material[16] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b,  m.Diffuse.a,  m.Ambient.r,  m.Ambient.g,
                                m.Ambient.b,  m.Ambient.a,  m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a,
                                m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a};
    uniform(held.material, material, [&] { glUniform4fv(p.material, 4, material); });
    const float power[1] = {m.Power};
    uniform(held.power, power, [&] { glUniform1fv(p.power, 1, power); });
    const rgba_t a = color_to_rgba(state.render[D3DRS_AMBIENT]);
    const float ambient[4] = {a.r, a.g, a.b, a.a};
    uniform(held.ambient, ambient, [&] { glUniform4fv(p.ambient, 1, ambient); });
    // One row per property, with four floats for each of eight lights. Slots without a light stay
    // zero, so a light just switched off leaves nothing behind.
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
        // Enabled lights are packed without gaps: with 0 and 5 on and 3 off, light 5 takes slot 1,
        // floats 4 to 7 of each row. Lights past the key's count are left out; that count must not
        // exceed 8, or the rows would overflow.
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
        // A direction takes only the rotation part of the view matrix, without elements 12 to 14:
        // moving the camera must not turn the light.
        float dx = l.Direction.x * view[0] + l.Direction.y * view[4] + l.Direction.z * view[8];
        float dy = l.Direction.x * view[1] + l.Direction.y * view[5] + l.Direction.z * view[9];
        float dz = l.Direction.x * view[2] + l.Direction.y * view[6] + l.Direction.z * view[10];
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // A light without a direction keeps the zero vector, as dividing by its length would give
        // NaN.
        if (len > 0.0f) {
            dx /= len;
            dy /= len;
            dz /= len;
        }
        put(direction, dx, dy, dz, 0.0f);
        // A range of zero or less becomes nearly the largest float, so distance never cuts the
        // light off.
        put(atten, l.Range > 0.0f ? l.Range : 3.4e38f, l.Attenuation0, l.Attenuation1, l.Attenuation2);
        // Theta and Phi are whole cone angles, and the cosines are of half of them: a Theta of 60
        // degrees gives cos 30, about 0.866.
        put(spot, std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), l.Falloff, 0.0f);
        ++i;
    }
    // In the order of the rows of `lights`; the two must change together. Each row is compared on
    // its own, so a light that only moves sends just the rows that changed.
    const GLint locations[7] = {p.light_diffuse,   p.light_specular, p.light_ambient, p.light_position,
                                p.light_direction, p.light_atten,    p.light_spot};
    for (int u = 0; u < 7; ++u)
        uniform(held.lights[u], lights[u], [&] { glUniform4fv(locations[u], 8, lights[u]); });
}

// Must compare every field bind_layout() reads, or a new layout would be drawn with the old
// pointers. The texture arrays are compared whole, entries past tex_count included.
bool gl_backend::same_layout(const gl::vertex_layout& a, const gl::vertex_layout& b) {
    return a.rhw == b.rhw && a.position_size == b.position_size && a.position == b.position && a.normal == b.normal && a.diffuse == b.diffuse &&
           a.specular == b.specular && a.tex_count == b.tex_count && a.tex == b.tex && a.tex_size == b.tex_size &&
           a.tangent == b.tangent && a.binormal == b.binormal;
}

// Points the attributes at the vertex stream. GL takes the buffer for each pointer from
// GL_ARRAY_BUFFER at the time of the call, so the vertex stream's buffer must be bound there.
void gl_backend::bind_layout(const gl::vertex_layout& layout, UINT stride) {
    if (context_->bound_stride == stride && same_layout(context_->bound_layout, layout)) return;
    context_->bound_layout = layout;
    context_->bound_stride = stride;
    context_->flush();
    auto pointer = [&](GLuint index, int offset, GLint size, GLenum type, GLboolean normalized) {
        // A negative offset means the vertex has no such field. With its array off, the attribute
        // reads one constant value for all vertices.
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
    // Vertices without colours draw with white diffuse and black specular. The constants are set
    // again at each change of layout.
    if (!pointer(3, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE)) glVertexAttrib4f(3, 0, 0, 0, 0);
    for (UINT i = 0; i < 8; ++i) {
        if (i < layout.tex_count) pointer(4 + i, layout.tex[i], layout.tex_size[i], GL_FLOAT, GL_FALSE);
        else glDisableVertexAttribArray(4 + i);
    }
    pointer(14, layout.tangent, 3, GL_FLOAT, GL_FALSE);
    pointer(15, layout.binormal, 3, GL_FLOAT, GL_FALSE);
}

// Repeats a draw's eight layer numbers for each of its vertices, 32 bytes a vertex, at the same
// vertex index as the vertex stream: 4 vertices from index 100 on fill bytes 3200 to 3328 past the
// base.
void gl_backend::stream_layers(size_t first, size_t count, const std::array<float, 8>& layers) {
    auto& stream = context_->layer_stream;
    constexpr size_t vertex_bytes = sizeof(float) * 8;
    // Vertex i of the stream reads its layers at layer_base + i * vertex_bytes.
    // A draw whose first vertex lies below the layers earlier draws wrote
    // (a wider vertex after narrower ones, or a vertex stream begun afresh)
    // moves the base up past them rather than taking fresh storage: fresh
    // storage is zeroed by the software renderer, a cost of its whole size.
    size_t base = context_->layer_base;
    // With 6400 bytes used and a first vertex of 100, a base of 0 would write at 3200, over older
    // layers; a base of 6400 - 3200 = 3200 puts the write at 6400. The subtraction cannot go below
    // zero, because the test has just shown `used` to be larger.
    if (base + first * vertex_bytes < stream.used) base = stream.used - first * vertex_bytes;
    if (base + (first + count) * vertex_bytes > stream.capacity) {
        // Layers of earlier draws may still be read: fresh storage then.
        context_->flush();
        base = 0;
        // Never smaller than before or than 65536 bytes, and otherwise rounded up to a power of
        // two: 3000 vertices need 96000 bytes and get 131072.
        stream.capacity = std::max({stream.capacity, size_t{1} << 16, std::bit_ceil((first + count) * vertex_bytes)});
        glBindBuffer(GL_ARRAY_BUFFER, context_->layer_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stream.capacity), nullptr, GL_STREAM_DRAW);
        // The vertex stream goes back on GL_ARRAY_BUFFER, where bind_layout() and the staging of
        // vertices expect it.
        glBindBuffer(GL_ARRAY_BUFFER, context_->vbo);
    }
    const size_t begin = base + first * vertex_bytes, end = begin + count * vertex_bytes;
    if (!context_->layer_arrays || base != context_->layer_base) {
        context_->flush();
        // The pointers survive while the arrays are off, so they are set again only when the base
        // moved. They name the buffer and not its storage, so fresh storage at the same base needs
        // none either.
        if (base != context_->layer_base || !context_->layer_pointers) {
            glBindBuffer(GL_ARRAY_BUFFER, context_->layer_vbo);
            glVertexAttribPointer(12, 4, GL_FLOAT, GL_FALSE, GLsizei(vertex_bytes), reinterpret_cast<const void*>(base));
            glVertexAttribPointer(13, 4, GL_FLOAT, GL_FALSE, GLsizei(vertex_bytes),
                                  reinterpret_cast<const void*>(base + vertex_bytes / 2));
            glBindBuffer(GL_ARRAY_BUFFER, context_->vbo);
            context_->layer_base = base;
            context_->layer_pointers = true;
        }
        if (!context_->layer_arrays) {
            glEnableVertexAttribArray(12);
            glEnableVertexAttribArray(13);
            context_->layer_arrays = true;
        }
    }
    if (count) {
        uint8_t* out = context_->stage(stream, begin, end - begin);
        for (size_t i = 0; i < count; ++i) std::memcpy(out + i * vertex_bytes, layers.data(), vertex_bytes);
    }
    stream.used = end;
}

// Puts a draw's vertices on the stream and draws them, or queues them when there are no indices.
// Program, state, textures and uniforms must be set by now, since a later change of theirs flushes
// the queue. The stride must not be zero.
void gl_backend::draw_vertices(const draw_call_t& call, const gl::vertex_layout& layout, const std::array<float,
                               8>* layers) {
    bind_layout(layout, call.stride);
    // The vertices start at a whole vertex of the stream, so the
    // attribute pointers stay as they are and the draw names its first vertex.
    const size_t offset =
        context_->stage_vertices(call.vertices, call.stride, 1u << 20);
    // The offset is a multiple of the stride, so nothing is lost: offset 2400 with a stride of 24
    // is vertex 100.
    const auto first = GLint(offset / call.stride);
    if (layers) {
        stream_layers(size_t(first), call.vertices.size() / call.stride, *layers);
    } else if (context_->layer_arrays) {
        // Queued draws may still read the layers, so they go out before the arrays are turned off.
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
    // Indexed draws are not queued. The flush keeps them in order behind the queued ones and also
    // writes the staged vertices, which the GL draw below reads at once.
    context_->flush();
    if (context_->restart) {
        // Direct3D's indices never restart a strip.
        glDisable(GL_PRIMITIVE_RESTART);
        context_->restart = false;
    }
    // The index size is also the alignment of the offset, as 16-bit and 32-bit indices share one
    // stream.
    const bool wide = call.index_format != D3DFMT_INDEX16;
    const size_t at =
        context_->append(GL_ELEMENT_ARRAY_BUFFER, context_->index_stream, call.indices, wide ? 4 : 2, 1u << 18);
    // GL adds `first` to each index, so the indices are used as given: index 5 with a first vertex
    // of 100 reads vertex 105, and the layers at the same place.
    glDrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(at), first);
}

}  // namespace platform::d3d9::gl
