// The OpenGL backend object shared by its sources: d3d9_gl_backend.cpp
// (targets, texels, clears, presents), d3d9_gl_fixed_draw.cpp (draws through
// the fixed-function programs) and d3d9_gl_effect_draw.cpp (draws through the
// effect container's programs). Only those sources include this.
#pragma once

#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_format.h"
#include "platform/d3d9/d3d9_gl_matrix.h"
#include "platform/d3d9/d3d9_gl_objects.h"
#include "platform/d3d9/d3d9_gl_program.h"
#include "platform/d3d9/d3d9_gl_state.h"
#include "platform/d3d9/d3d9_gl_types.h"
#include "platform/d3d9/d3d9_internal.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::d3d9::gl {

class gl_backend final : public backend_t {
public:
    explicit gl_backend(std::shared_ptr<gl_context> context) : context_(std::move(context)) {}
    ~gl_backend() override;
    const char* name() const override { return "opengl"; }

    void clear(const device_state_t& state, const clear_call_t& call) override;
    void draw(const device_state_t& state, const draw_call_t& call) override;
    void present(IDirect3DSurface9* back_buffer, UINT interval) override;
    void download(surface_store& s) override;
    bool copy_rect(surface_store& source, const RECT& from, surface_store& dest, POINT to) override;
    bool read_point_sampled(surface_store& source, const RECT& from, UINT dw, UINT dh,
                            std::vector<uint8_t>& out) override;

private:
    void show(IDirect3DSurface9* back_buffer, UINT interval);
    void read_back(surface_store& s);
    // The GL texture, its target and level holding a colour surface, brought
    // up to date with its bytes; false for a surface GL holds otherwise (in
    // a page, converted on the CPU, as a renderbuffer).
    struct attachment_t {
        name_t name = 0;
        enum_t target = 0;
        int_t level = 0;
    };
    bool attachment_of(surface_store& s, attachment_t& out);
    gl::texture_kind texture_kind_of(IDirect3DBaseTexture9* t) const;

    // The GL texture of a Direct3D texture, made and brought up to date.
    // `own`: the texture is to be a GL texture of its own from now on, out
    // of any page (an effect's program samples it as a plain 2D texture).
    gl_texture* texture_object(texture_store& t, bool own = false);

    // The GL object of a standalone surface (texture, or renderbuffer for depth).
    gl_surface* surface_object(surface_store& s);
    bool bind_targets(const device_state_t& state);

    // The target now holds what the GPU drew: the CPU copy is stale.
    void mark_drawn(const device_state_t& state);
    gl_context::program_t* program_for(const gl::program_key& key);
    static name_t compile(enum_t kind, const std::string& text);

    // The vertex stream's attributes at the locations the vertex layout
    // feeds, shared by the fixed-function programs and effect programs.
    static void bind_vertex_attributes(name_t p);
    static name_t link(const gl::program_source& source);

    // Sets the fixed-function GL state, unless the draw before left it so.
    void apply_state(const device_state_t& state, bool rhw, uint8_t clip_planes);
    void bind_textures(const device_state_t& state, const gl::program_key& key);

    // The layers a draw's stages read their paged textures from; false when none does.
    static bool layers_of(const device_state_t& state, const gl::program_key& key, std::array<float, 8>& layers);
    void active_unit(int unit);
    // Puts `g` on texture unit `unit` and brings its mipmaps up to date,
    // where either is stale; `flush_first` sends the batched draws on before
    // anything changes.
    void bind_on_unit(int unit, gl_texture& g, bool flush_first);
    void apply_sampler(name_t unit, const std::array<DWORD, sampler_state_slots>& ss, bool has_mips);

    // Sets a uniform through `set` unless it holds `values` already.
    template <size_t N, class Set> void uniform(float (&held)[N], const float* values, Set set) {
        if (std::memcmp(held, values, sizeof held) == 0) return;
        std::memcpy(held, values, sizeof held);
        context_->flush();
        set();
    }

    void set_uniforms(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key);
    void set_lighting(const gl_context::program_t& p, const device_state_t& state, const gl::program_key& key,
                      const mat4& view);
    static bool same_layout(const gl::vertex_layout& a, const gl::vertex_layout& b);

    // Points the attributes at vertices of `layout` with `stride` bytes
    // between them, from the start of the vertex stream.
    void bind_layout(const gl::vertex_layout& layout, UINT stride);

    // Writes the layers for vertices [first, first + count) of the stream.
    void stream_layers(size_t first, size_t count, const std::array<float, 8>& layers);
    void draw_vertices(const draw_call_t& call, const gl::vertex_layout& layout, const std::array<float, 8>* layers);

    // ---- programs of the effect container ----

    bool compile_program(const effect_program_t& program, std::string* log) override;
    void set_effect_program(std::shared_ptr<const effect_program_t> program) override;
    void forget_program(uint64_t id) override;

    // A uniform of an effect program, with the value it was last given
    // (GL starts every uniform at zero, and so does `held`).
    struct effect_uniform_t {
        int_t location = -1;
        std::vector<float> held;
    };
    struct effect_gl_t {
        name_t name = 0;
        std::unordered_map<std::string, effect_uniform_t> uniforms;
    };

    // Links `program` into its slot, replacing an earlier link of the same id.
    bool link_into_slot(const effect_program_t& program, std::string* log);

    // Deletes an effect program (the context is current); GL may hand its
    // name out again, so the context's record of the current program must
    // not keep it.
    void drop_effect_program(name_t name);
    static name_t link_effect(const effect_program_t& program, std::string* log);

    // A draw through the set effect program. It goes out on its own: draws
    // queued before it are flushed first, and it is flushed at once, so that
    // it never joins a fixed-function draw. The bindings, samplers, active
    // unit and current program it leaves are recorded in the context like
    // those of any draw.
    void draw_effect(const device_state_t& state, const draw_call_t& call, const gl::vertex_layout& layout);
    std::shared_ptr<const effect_program_t> effect_;
    std::map<uint64_t, effect_gl_t> effect_programs_;

    // What read_point_sampled() draws with (d3d9_gl_point_sample.cpp): a
    // program fetching the picked texels, an RGBA8 target they are drawn
    // into, and the source column and row of each texel of it.
    struct point_sampler_t {
        name_t program = 0, vao = 0, fbo = 0, target = 0, index = 0;
        int_t level_at = -1;
        int_t level = 0;
        UINT width = 0, height = 0, index_width = 0;
        std::vector<float> index_held;
    };
    point_sampler_t point_;
    bool make_point_sampler();
    void drop_point_sampler();

    // The vertex layout of the last draw's vertex format.
    DWORD layout_fvf_ = ~0u;
    gl::vertex_layout layout_{};
    std::shared_ptr<gl_context> context_;
};

}  // namespace platform::d3d9::gl
