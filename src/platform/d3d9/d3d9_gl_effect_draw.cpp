// The effect container's programs in the OpenGL backend: linked by id,
// forgotten on request, and draws through the set program with its
// uniforms and samplers.
#include "platform/d3d9/d3d9_gl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::d3d9::gl {

// Links the program ahead of its first draw and stores it under its id, where draw_effect() finds
// it. A draw would link it too, but without a log to write the compiler's messages to.
bool gl_backend::compile_program(const effect_program_t& program, std::string* log) {
    if (!context_->make_current()) {
        if (log) *log = "no OpenGL context\n";
        return false;
    }
    return link_into_slot(program, log);
}

// Does no GL work: the next draw_effect() looks the program up by id, and links it if need be.
// Sharing ownership keeps the sources and values alive until another program is set.
void gl_backend::set_effect_program(std::shared_ptr<const effect_program_t> program) {
    effect_ = std::move(program);
}

// An unknown id is ignored. The record goes even when the context cannot be made current; only the
// GL deletion is left out then.
void gl_backend::forget_program(uint64_t id) {
    auto it = effect_programs_.find(id);
    if (it == effect_programs_.end()) return;
    if (context_->make_current()) drop_effect_program(it->second.name);
    effect_programs_.erase(it);
}

// Links first and replaces afterwards, so a failed link leaves the program already held under this
// id in place, and adds no entry where there was none.
bool gl_backend::link_into_slot(const effect_program_t& program, std::string* log) {
    const GLuint name = link_effect(program, log);
    if (!name) return false;
    effect_gl_t& slot = effect_programs_[program.id];
    if (slot.name) drop_effect_program(slot.name);
    // The new program starts with no known locations and no held values: its locations may differ
    // from the old one's, and GL has its uniforms at zero again.
    slot = {name, {}};
    return true;
}

// Queued draws may still need the program, so they go out first. It is then unbound and the record
// cleared, as GL keeps a deleted program alive while it is current, and a later program given the
// same name would be taken for the one already in use.
void gl_backend::drop_effect_program(GLuint name) {
    context_->flush();
    if (context_->current_program == name) {
        glUseProgram(0);
        context_->current_program = 0;
    }
    glDeleteProgram(name);
}

// Returns 0 on failure. Messages are appended to `log`, and both stages are compiled before either
// result is tested, so one call can report errors of the vertex and the fragment shader together.
GLuint gl_backend::link_effect(const effect_program_t& program, std::string* log) {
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
    // Attribute locations and the output's location take effect only at the next link, so both are
    // set before glLinkProgram().
    bind_vertex_attributes(p);
    glBindFragDataLocation(p, 0, "o_color");
    glLinkProgram(p);
    // An attached shader is only marked for deletion here; GL frees it together with the program.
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

// Draws with the program last set, which must not be null. The uniform changes below do not flush
// by themselves: the flush here sends the draws queued under the old values, and the one at the
// end sends this draw before anything else can change them.
void gl_backend::draw_effect(const device_state_t& state, const draw_call_t& call, const gl::vertex_layout& layout) {
    context_->flush();
    auto it = effect_programs_.find(effect_->id);
    if (it == effect_programs_.end()) {
        // A failed link drops the draw. No entry is left behind, so the next draw with this
        // program tries again.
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
        // A unit out of range, without a texture, or with a dropped one or one of another type
        // keeps a null object, which bind_sampler below turns into an empty unit.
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
    // Sets a uniform only when its floats differ from those it holds. The location is asked for
    // once per name and kept, even when it is -1 for a name the program does not use. Held values
    // start at zero as GL's do, so a first value of all zeros is rightly skipped.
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
    // Origin and the scale from pixels to clip units: a 640 by 480 viewport gives 0.003125 and
    // about 0.00417. A size of zero counts as one, which avoids a division by zero.
    const float viewport[4] = {float(vp.X), float(vp.Y), 2.0f / float(std::max(1u, vp.Width)),
                               2.0f / float(std::max(1u, vp.Height))};
    set("dv_viewport", viewport, 4, [&](GLint at) { glUniform4fv(at, 1, viewport); });
    const D3DCOLOR fog_colour = state.render[D3DRS_FOGCOLOR];
    // The alpha slot carries the fog switch in place of the colour's own alpha: colour 0x00FF8040
    // with fog on becomes about 1, 0.502, 0.251, 1.
    const float fog[4] = {float((fog_colour >> 16) & 0xFF) / 255.0f, float((fog_colour >> 8) & 0xFF) / 255.0f,
                          float(fog_colour & 0xFF) / 255.0f, state.render[D3DRS_FOGENABLE] ? 1.0f : 0.0f};
    set("dv_fog_color", fog, 4, [&](GLint at) { glUniform4fv(at, 1, fog); });
    for (const auto& value : effect_->values) {
        const float* v = value.values.data();
        if (value.elements) {
            // Floats per array element, held to what GL's vector calls take: a count of 0 is
            // treated as 1, and 6 as 4. Three-float elements, five of them, make 15 floats.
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
        // The unit goes through the same float comparison as other uniforms. Unit 0 therefore
        // costs no GL call on a new program, whose samplers already read unit 0.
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
        // No flush is asked for, since the queue was emptied at the start of the draw.
        bind_on_unit(int(unit), *g, false);
        apply_sampler(GLuint(unit), state.sampler[unit], state.textures[unit]->store().levels > 1);
    };
    for (const auto& sampler : effect_->samplers) bind_sampler(sampler, GL_TEXTURE_2D);
    for (const auto& sampler : effect_->cube_samplers) bind_sampler(sampler, GL_TEXTURE_CUBE_MAP);
    // Without layers this turns off the layer attributes, which only the fixed-function programs
    // read.
    draw_vertices(call, layout, nullptr);
    context_->flush();
    mark_drawn(state);
}

}  // namespace platform::d3d9::gl
