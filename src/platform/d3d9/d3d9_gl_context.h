// The OpenGL contexts the backend draws with: one headless context per
// process (EGL surfaceless on Mesa), or one SDL context per window. A
// context holds what lives in it: the linked fixed-function programs, the
// sampler objects, the streaming buffers, the framebuffers, and the GL state
// last set, so that draws from several devices on one context agree on it.
// A context is used from the thread that draws with it.
#pragma once

#include "platform/d3d9/d3d9_backend.h"
#include "platform/d3d9/d3d9_gl_program.h"
#include "platform/d3d9/d3d9_gl_types.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::d3d9::gl {

class gl_context {
public:
    virtual ~gl_context() = default;
    // Makes the context current on this thread; false when it cannot be
    // (its window is gone).
    bool make_current();
    virtual void swap(UINT /*interval*/) {}
    virtual bool windowed() const { return false; }
    virtual void drawable_size(int* w, int* h) const { *w = *h = 0; }

    // Set up once the context is current the first time.
    void init();
    bool s3tc = false, anisotropic = false, mirror_once = false;
    float max_anisotropy = 1.0f;

    struct program_t {
        name_t name = 0;
        int_t wvp, wv, normal_matrix, viewport, material, power, ambient;
        int_t light_diffuse, light_specular, light_ambient, light_position, light_direction, light_atten, light_spot;
        int_t texm, fog, fog_color, tfactor, constant, alpha_ref;
    };
    std::unordered_map<program_key, program_t, program_key_hash> programs;
    name_t vao = 0, vbo = 0, ibo = 0;
    name_t samplers[16] = {};
    std::array<std::array<DWORD, sampler_state_slots>, 16> sampler_state{};
    std::array<bool, 16> sampler_set{};

    struct fbo_key {
        name_t color;
        enum_t target;
        int_t level;
        name_t depth;
        auto operator<=>(const fbo_key&) const = default;
    };
    std::map<fbo_key, name_t> fbos;
    name_t read_fbo = 0;
    // Drops framebuffers that name a deleted texture or renderbuffer.
    void forget(name_t name, bool renderbuffer);

protected:
    virtual bool activate() = 0;
    virtual bool is_current() const = 0;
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
