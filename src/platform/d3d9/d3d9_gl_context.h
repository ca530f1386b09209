// The OpenGL contexts the backend draws with: one headless context per
// process (EGL surfaceless on Mesa), or one SDL context per window. A
// context holds what lives in it: the linked fixed-function programs, the
// sampler objects, the streaming buffers, the framebuffers, the pages of
// small textures, the draws waiting to go out together, and the GL state
// last set, so that draws from several devices on one context agree on it.
// A context is used from the thread that draws with it.
#pragma once

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_gl_program.h"
#include "platform/d3d9/d3d9_gl_types.h"

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::d3d9::gl {

struct texture_page;

class gl_context {
public:
    virtual ~gl_context() = default;
    // Makes the context current on this thread; false when it cannot be
    // (its window is gone). The window system makes contexts current too, so
    // this asks it which one is.
    bool make_current();
    // The same for a draw, which trusts the thread's record of what it made
    // current once make_current() has checked it since the last end_frame():
    // asking the window system costs more than a small draw.
    bool make_current_for_draw();
    // The frame is shown: the next draw asks the window system again.
    static void end_frame();
    virtual void swap(UINT /*interval*/) {}
    virtual bool windowed() const { return false; }
    virtual void drawable_size(int* w, int* h) const { *w = *h = 0; }

    // Set up once the context is current the first time.
    void init();
    bool s3tc = false, anisotropic = false, mirror_once = false;
    float max_anisotropy = 1.0f;

    // The values a program's uniforms hold, as last set. GL starts every
    // uniform at zero, and so do these. Setting a uniform to the value it
    // holds is skipped: the software renderer copies all of its constant
    // state whenever one changes.
    struct uniform_values {
        float viewport[4], wvp[16], wv[16], normal_matrix[9], texm[8][16], fog[4], fog_color[4], tfactor[4];
        float constant[32], alpha_ref[1], material[16], power[1], ambient[4];
        float lights[7][32];  // diffuse, specular, ambient, position, direction, attenuation, spot
        float clip[24];
    };
    struct program_t {
        name_t name = 0;
        int_t wvp, wv, normal_matrix, viewport, material, power, ambient;
        int_t light_diffuse, light_specular, light_ambient, light_position, light_direction, light_atten, light_spot;
        int_t texm, fog, fog_color, tfactor, constant, alpha_ref, clip;
        std::unique_ptr<uniform_values> held = std::make_unique<uniform_values>();
    };
    std::unordered_map<program_key, program_t, program_key_hash> programs;
    // The program of the last draw's key.
    program_key last_key{};
    program_t* last_program = nullptr;

    name_t vao = 0, vbo = 0, ibo = 0;
    name_t samplers[16] = {};
    std::array<std::array<DWORD, sampler_state_slots>, 16> sampler_state{};
    std::array<bool, 16> sampler_mips{};  // whether the sampler was set for a texture with mipmaps
    std::array<bool, 16> sampler_set{};

    // The streaming buffers: draws append their vertices and indices, and a
    // buffer gets fresh storage only when full, so draws sharing state need
    // no other change of GL state. Queued draws keep reading the storage they
    // were given.
    struct stream_t {
        size_t capacity = 0;
        size_t used = 0;
        // Bytes staged for the buffer from offset staged_at, not written yet.
        std::unique_ptr<uint8_t[]> staged;
        size_t staged_at = 0, staged_size = 0, staged_capacity = 0;
    };
    stream_t vertex_stream, index_stream;
    // Appends `bytes` to the streaming buffer bound to `target`, at a
    // multiple of `align`; returns that offset. Only bytes past what earlier
    // draws used are written, so no draw still queued is disturbed and the
    // driver neither waits nor copies; a full buffer gets fresh storage.
    size_t append(enum_t target, stream_t& stream, std::span<const uint8_t> bytes, size_t align,
                  size_t initial_capacity);
    // The same for the vertex stream (bound to GL_ARRAY_BUFFER), but the
    // bytes wait in memory and go out with the next flush(), one buffer
    // write for all the draws queued since: a mapping costs the driver more
    // than a small draw's vertices.
    size_t stage_vertices(std::span<const uint8_t> bytes, size_t align, size_t initial_capacity);
    // Room for `bytes` bytes of `stream` at offset `at` (past what earlier
    // draws used), written with the next flush(); the layer stream's buffer
    // is written with the vertex stream's.
    uint8_t* stage(stream_t& stream, size_t at, size_t bytes);

    // Draws of arrays wait here to go out as one GL draw: consecutive draws
    // between which no GL state changes join (lists end to end, triangle
    // strips as a list of their triangles, line strips through primitive
    // restart; triangle fans go out on their own). Whatever changes GL state, draws by
    // other means, reads a target or shows a frame calls flush() first.
    void queue(enum_t mode, int_t first, int_t count);
    void flush();
    // Primitive restart is on (for joined strips).
    bool restart = false;
    // The vertex layout the attribute pointers describe (stride 0: none yet).
    vertex_layout bound_layout{};
    UINT bound_stride = 0;

    // The array textures holding small textures (d3d9_gl_objects.h).
    std::vector<std::shared_ptr<texture_page>> pages;
    // The layers of paged textures per vertex (a_layer0, a_layer1: eight
    // floats a vertex), kept at the same vertex index as the vertex stream,
    // so that draws switching layers change no GL state.
    name_t layer_vbo = 0;
    stream_t layer_stream;
    bool layer_arrays = false;  // attributes a_layer0/1 read layer_vbo
    // Where in layer_vbo vertex 0's layers are, as the attribute pointers
    // say once `layer_pointers` is set.
    size_t layer_base = 0;
    bool layer_pointers = false;

    // GL bindings as the last call on the context left them, for every
    // backend drawing with it (~0u: unknown).
    name_t bound_fbo = ~0u;
    name_t current_program = 0;
    std::array<name_t, 16> bound_textures{};
    int_t active_unit = -1;
    // The inputs of the fixed-function GL state (blend, depth, stencil,
    // culling, viewport, scissor) last applied; `fixed_valid` is false once
    // something else (a clear, a present) changed that state.
    struct fixed_inputs {
        std::array<DWORD, render_state_slots> render{};
        D3DVIEWPORT9 viewport{};
        RECT scissor{};
        bool depth_stencil = false;
        bool rhw = false;
        uint8_t clip_planes = 0;
    };
    fixed_inputs fixed{};
    bool fixed_valid = false;

    struct fbo_key {
        name_t color;
        enum_t target;
        int_t level;
        name_t depth;
        auto operator<=>(const fbo_key&) const = default;
    };
    std::map<fbo_key, name_t> fbos;
    name_t read_fbo = 0;
    // Drops framebuffers and bindings that name a deleted texture or renderbuffer.
    void forget(name_t name, bool renderbuffer);

protected:
    virtual bool activate() = 0;
    virtual bool is_current() const = 0;

private:
    // Writes the staged bytes of the vertex and layer streams into their buffers.
    void write_staged();

    struct pending_t {
        bool active = false;
        enum_t mode = 0;
        int_t first = 0, count = 0;
        std::vector<uint32_t> indices;  // joined fans and line strips, restart between them
        bool listed = false;            // joined triangle strips: `indices` lists their triangles
    };
    pending_t pending_;
};

// The process's headless context, made on first need (null, and `why`, when
// it cannot be).
std::shared_ptr<gl_context> headless_context(std::string* why);
// A new context drawing into an SDL window (an SDL_Window*); null and `why`
// when it cannot be made.
std::shared_ptr<gl_context> window_context(void* sdl_window, std::string* why);
// The window (an SDL_Window*) is going: its contexts stay (their objects die
// with them) but can no longer be made current, so draws, presents and
// deletions of their objects do nothing from now on.
void window_closing(void* sdl_window);

}  // namespace platform::d3d9::gl
