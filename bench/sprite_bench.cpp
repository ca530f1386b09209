// Frames of 2,000 textured, alpha-blended sprites at 1280 x 720, drawn the
// way the texture helpers draw (one pre-transformed strip of four vertices
// from memory a sprite, sprites switching between four textures), presented
// headless on OpenGL and read back; beside it the same frames drawn by a
// plain OpenGL program of its own (one draw for all sprites from a texture
// array, and one draw a sprite), which is the anchor of the device's figure:
// same sprites, texels, filter, blend, target and read-back. Last, the device
// on a backend that discards every call, which costs the device's own
// bookkeeping only. The "fps" counter is frames per second; the plain
// program's "largest_difference" is the largest difference of a channel
// between its last frame and the device's (0 to 255; the two programs'
// shaders round texture filtering a little differently in a few pixels, so 1
// means both drew the same). "all_threads_ms" is the CPU time of the whole
// process a frame, the software renderer's threads included.
#include "platform/d3d9.h"
#include "platform/d3d9/d3d9_backend.h"
#include "platform/testing.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Freed memory stays in the process on both sides: otherwise the allocator
// hands the top of the heap back after every frame, and the software
// renderer's per-texture state copies fault in fresh pages on the next one,
// so the figures would measure page faults more than drawing.
const bool kept_heap = [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    return true;
}();

constexpr UINT kWidth = 1280, kHeight = 720;
constexpr int kSprites = 2000;

struct TVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

struct sprite_t {
    float x, y, size;
    D3DCOLOR color;
    int texture;
};

// The device's last frame read back (B, G, R, X bytes, rows top first), for
// the plain program to compare its own with.
std::vector<uint8_t>& device_frame() {
    static std::vector<uint8_t> frame;
    return frame;
}

// Texel (x, y) of sprite texture i, A8R8G8B8.
D3DCOLOR texel(int i, UINT x, UINT y) {
    return ((x / 8 + y / 8 + UINT(i)) & 1) ? 0xFFFFFFFF : (0x80000000u | (0x3F << (8 * i)));
}

std::vector<sprite_t> sprites() {
    std::mt19937 rng(1234);
    std::vector<sprite_t> out(kSprites);
    for (auto& s : out) {
        s.size = float(16 + rng() % 48);
        s.x = float(rng() % (kWidth - 64));
        s.y = float(rng() % (kHeight - 64));
        s.color = 0x80000000u | (rng() & 0xFFFFFF);
        s.texture = int(rng() % 4);
    }
    return out;
}

// Takes every call and does nothing with it.
class discarding_backend final : public platform::d3d9::backend_t {
public:
    void clear(const platform::d3d9::device_state_t&, const platform::d3d9::clear_call_t&) override {}
    void draw(const platform::d3d9::device_state_t&, const platform::d3d9::draw_call_t&) override {}
};

IDirect3DDevice9Ex* make_device(IDirect3D9Ex* d3d) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9Ex* device = nullptr;
    d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, nullptr, &device);
    return device;
}

void run_frames(benchmark::State& state, bool opengl) {
    IDirect3D9Ex* d3d = nullptr;
    IDirect3DDevice9Ex* device = nullptr;
    if (opengl) {
        std::string why;
        if (!platform::testing::d3d9_pixels_available(&why)) {
            state.SkipWithError(("no headless OpenGL: " + why).c_str());
            return;
        }
        Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d);
        device = make_device(d3d);
    } else {
        device = static_cast<IDirect3DDevice9Ex*>(
            platform::d3d9::create_device(kWidth, kHeight, std::make_unique<discarding_backend>()));
    }

    IDirect3DTexture9* textures[4] = {};
    for (int i = 0; i < 4; ++i) {
        device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[i], nullptr);
        D3DLOCKED_RECT r{};
        textures[i]->LockRect(0, &r, nullptr, 0);
        for (UINT y = 0; y < 64; ++y) {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
            for (UINT x = 0; x < 64; ++x) row[x] = texel(i, x, y);
        }
        textures[i]->UnlockRect(0);
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const std::vector<sprite_t> all = sprites();
    // The frame comes back through a system-memory copy, as a program reads its frames.
    IDirect3DSurface9* back_buffer = nullptr;
    IDirect3DSurface9* readback = nullptr;
    if (opengl) {
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer);
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr);
    }

    int64_t frames = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        for (const sprite_t& s : all) {
            const float l = s.x - 0.5f, t = s.y - 0.5f, r = l + s.size, b = t + s.size;
            const TVertex v[4] = {{l, t, 0, 1, s.color, 0, 0}, {r, t, 0, 1, s.color, 1, 0},
                                  {l, b, 0, 1, s.color, 0, 1}, {r, b, 0, 1, s.color, 1, 1}};
            device->SetTexture(0, textures[s.texture]);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
        }
        device->EndScene();
        if (device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0) != D3D_OK) {
            state.SkipWithError("Present failed");
            break;
        }
        if (readback) {
            D3DLOCKED_RECT r{};
            if (device->GetRenderTargetData(back_buffer, readback) != D3D_OK ||
                readback->LockRect(&r, nullptr, D3DLOCK_READONLY) != D3D_OK) {
                state.SkipWithError("read-back failed");
                break;
            }
            benchmark::DoNotOptimize(*static_cast<const uint8_t*>(r.pBits));
            readback->UnlockRect();
        }
        ++frames;
    }
    if (readback) {
        D3DLOCKED_RECT r{};
        if (readback->LockRect(&r, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            auto& frame = device_frame();
            frame.resize(size_t{kWidth} * kHeight * 4);
            for (UINT y = 0; y < kHeight; ++y)
                std::memcpy(frame.data() + size_t{y} * kWidth * 4, static_cast<const uint8_t*>(r.pBits) + y * r.Pitch,
                            kWidth * 4);
            readback->UnlockRect();
        }
        readback->Release();
        back_buffer->Release();
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (frames) state.counters["all_threads_ms"] = (process_cpu_ms() - cpu_start) / double(frames);
    state.counters["sprites"] = kSprites;

    device->SetTexture(0, nullptr);
    for (auto* t : textures) t->Release();
    device->Release();
    if (d3d) d3d->Release();
}


// ---- the plain OpenGL program ----

const char* const plain_vertex_source = R"(#version 330 core
in vec4 a_position;
in vec4 a_diffuse;
in vec3 a_tex;
uniform vec4 u_viewport;
out vec4 v_diffuse;
out vec3 v_coord;
void main() {
    vec2 ndc = (a_position.xy + 0.5 - u_viewport.xy) * u_viewport.zw - 1.0;
    gl_Position = vec4(ndc, a_position.z * 2.0 - 1.0, 1.0);
    v_diffuse = a_diffuse;
    v_coord = a_tex;
}
)";

const char* const plain_array_fragment_source = R"(#version 330 core
in vec4 v_diffuse;
in vec3 v_coord;
uniform sampler2DArray u_tex;
out vec4 o_color;
void main() { o_color = texture(u_tex, v_coord) * v_diffuse; }
)";

const char* const plain_flat_fragment_source = R"(#version 330 core
in vec4 v_diffuse;
in vec3 v_coord;
uniform sampler2D u_tex;
out vec4 o_color;
void main() { o_color = texture(u_tex, v_coord.xy) * v_diffuse; }
)";

// A vertex of the plain program: the device's vertex and the texture's layer.
struct PlainVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v, layer;
};

// Its own headless context, target, textures and programs. The EGL display
// is the process's one, shared with the device, so it is never terminated.
class plain_gl {
public:
    bool make(std::string* why) {
        display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
            *why = "no EGL surfaceless display";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,       3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            *why = "no OpenGL 3.3 core context";
            return false;
        }

        // The device's back buffer and depth buffer.
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            *why = "incomplete framebuffer";
            return false;
        }

        // The four textures, once as layers of one array and once apart.
        std::vector<D3DCOLOR> texels(64 * 64 * 4);
        for (int i = 0; i < 4; ++i)
            for (UINT y = 0; y < 64; ++y)
                for (UINT x = 0; x < 64; ++x) texels[(size_t(i) * 64 + y) * 64 + x] = texel(i, x, y);
        auto sampling = [](GLenum target) {
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        };
        glGenTextures(1, &array_);
        glBindTexture(GL_TEXTURE_2D_ARRAY, array_);
        sampling(GL_TEXTURE_2D_ARRAY);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 64, 64, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glGenTextures(4, textures_);
        for (int i = 0; i < 4; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            sampling(GL_TEXTURE_2D);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         texels.data() + size_t(i) * 64 * 64);
        }

        array_program_ = link(plain_array_fragment_source);
        flat_program_ = link(plain_flat_fragment_source);
        if (!array_program_ || !flat_program_) {
            *why = "the plain programs do not link";
            return false;
        }

        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        constexpr GLsizei stride = sizeof(PlainVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlainVertex, x)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<void*>(offsetof(PlainVertex, color)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlainVertex, u)));
        // Two triangles a sprite from its four corners.
        std::vector<uint16_t> indices;
        for (int i = 0; i < kSprites; ++i) {
            const auto b = uint16_t(i * 4);
            for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(b + k));
        }
        glGenBuffers(1, &ibo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);

        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return true;
    }

    ~plain_gl() {
        if (context_ == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }

    // One frame: clear, the sprites in one draw or one draw each, read-back.
    void frame(const std::vector<sprite_t>& all, bool one_draw, std::vector<uint8_t>& pixels) {
        glClearColor(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        vertices_.clear();
        for (const sprite_t& s : all) {
            const float l = s.x - 0.5f, t = s.y - 0.5f, r = l + s.size, b = t + s.size, layer = float(s.texture);
            vertices_.insert(vertices_.end(), {{l, t, 0, 1, s.color, 0, 0, layer},
                                               {r, t, 0, 1, s.color, 1, 0, layer},
                                               {l, b, 0, 1, s.color, 0, 1, layer},
                                               {r, b, 0, 1, s.color, 1, 1, layer}});
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(PlainVertex)), vertices_.data(),
                     GL_STREAM_DRAW);
        if (one_draw) {
            glUseProgram(array_program_);
            glBindTexture(GL_TEXTURE_2D_ARRAY, array_);
            glDrawElements(GL_TRIANGLES, kSprites * 6, GL_UNSIGNED_SHORT, nullptr);
        } else {
            glUseProgram(flat_program_);
            for (size_t i = 0; i < all.size(); ++i) {
                glBindTexture(GL_TEXTURE_2D, textures_[all[i].texture]);
                glDrawArrays(GL_TRIANGLE_STRIP, GLint(i * 4), 4);
            }
        }
        pixels.resize(size_t{kWidth} * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }

private:
    static GLuint compile(GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok ? shader : 0;
    }

    static GLuint link(const char* fragment) {
        const GLuint vs = compile(GL_VERTEX_SHADER, plain_vertex_source), fs = compile(GL_FRAGMENT_SHADER, fragment);
        if (!vs || !fs) return 0;
        const GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glBindAttribLocation(p, 0, "a_position");
        glBindAttribLocation(p, 1, "a_diffuse");
        glBindAttribLocation(p, 2, "a_tex");
        glBindFragDataLocation(p, 0, "o_color");
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) return 0;
        glUseProgram(p);
        glUniform4f(glGetUniformLocation(p, "u_viewport"), 0.0f, 0.0f, 2.0f / kWidth, 2.0f / kHeight);
        glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
        return p;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint color_ = 0, depth_ = 0, fbo_ = 0, array_ = 0, textures_[4] = {};
    GLuint array_program_ = 0, flat_program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
    std::vector<PlainVertex> vertices_;
};

void run_plain(benchmark::State& state, bool one_draw) {
    std::string why;
    if (!platform::testing::d3d9_pixels_available(&why)) {
        state.SkipWithError(("no headless OpenGL: " + why).c_str());
        return;
    }
    plain_gl gl;
    if (!gl.make(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::vector<sprite_t> all = sprites();
    std::vector<uint8_t> pixels;
    int64_t frames = 0;
    const double cpu_start = process_cpu_ms();
    for (auto _ : state) {
        gl.frame(all, one_draw, pixels);
        benchmark::DoNotOptimize(pixels.data());
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    if (frames) state.counters["all_threads_ms"] = (process_cpu_ms() - cpu_start) / double(frames);
    state.counters["sprites"] = kSprites;
    const auto& device = device_frame();
    if (device.size() == pixels.size()) {
        int largest = 0;
        for (size_t i = 0; i < pixels.size(); ++i) largest = std::max(largest, std::abs(pixels[i] - device[i]));
        state.counters["largest_difference"] = largest;
    }
}

void BM_SpritesOpenGL(benchmark::State& state) { run_frames(state, true); }
void BM_SpritesPlainOpenGL(benchmark::State& state) { run_plain(state, true); }
void BM_SpritesPlainOpenGLDrawEach(benchmark::State& state) { run_plain(state, false); }
void BM_SpritesDeviceOnly(benchmark::State& state) { run_frames(state, false); }

BENCHMARK(BM_SpritesOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesPlainOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesPlainOpenGLDrawEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpritesDeviceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
