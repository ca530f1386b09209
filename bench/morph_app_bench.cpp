// A frame of three Morph2D characters (the demo model, side by side) on a
// headless OpenGL device: the registry's update and each model's draw into
// the shared frame and onto the screen through the sprite, then read-back;
// beside it, in the same run, a plain OpenGL program of its own that draws
// the same triangles (each model's drawables in render order into a 2048²
// target, then that target over the screen) and reads back as much. The
// "fps" counter is frames per second; the plain program's figure is the
// anchor of the layer's.
#include "bench_morph_stage.h"
#include "device/d3d_app.h"
#include "morph2d/app/mapp_host.h"
#include "morph2d/app/mapp_model.h"
#include "morph2d/app/morph2d_view.h"
#include "morph2d/framework/morph_model.h"
#include "platform/d3d9.h"
#include "platform/testing.h"
#include "platform/win32/crt.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Compares the character layer with a small OpenGL program on the same three models. layer_t opens
// the device, loads the models and runs whole frames; triangles_of copies a posed model's
// drawables into clip-space vertices; plain_gl makes its own context and draws those. The plain
// benchmark first runs the layer for one frame, takes the triangles and lets the layer close, and
// only then creates its context. Both timed loops read the finished frame back, so neither figure
// covers just the issuing of draw calls.
constexpr int kWidth = 1280, kHeight = 720, kTarget = 2048, kModels = 3;
constexpr float kPositions[kModels] = {320.0f, 640.0f, 960.0f};

// The layer on a headless OpenGL device with three playing models.
struct layer_t {
    bool start(std::string* why) {
        if (!dunvel::bench::open_morph_stage(kWidth, kHeight, why)) return false;
        folder = dunvel::bench::demo_folder("morph_app_bench_");
        // A fixed seed makes whatever draws on this generator repeat from run to run.
        platform::crt_srand(1);
        for (float x : kPositions) {
            auto* model = new MAppModel;
            if (!model->LoadAssets((folder / "hina.morph.json").string().c_str(), 3)) {
                // A model that failed to load is not in the list yet, so it is deleted here.
                delete model;
                // The comma operator stores the message first and then makes false the returned
                // value; plain_gl::make reports its failures in the same way.
                return *why = "the demo model does not load", false;
            }
            model->SetPosition(x, 360.0f);
            model->SetScale(0.6f, 0.6f);
            model->PlayMotionByName("Idle", 2);
            models.push_back(model);
        }
        return true;
    }

    // Advances by a fixed 1/60 second whatever the real time, so the animation takes the same
    // steps on a slow machine as on a fast one. The update has to precede the draws, which show
    // the pose it computes. Passing null for pixels skips only the copy out; the read-back still
    // happens and is timed.
    void frame(std::vector<uint8_t>* pixels) {
        IDirect3DDevice9Ex* device = D3DApp::instance()->device;
        MAppMorph2DManager::GetInstance()->OnUpdate(1.0 / 60.0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        device->BeginScene();
        for (MAppModel* model : models) model->Draw();
        device->EndScene();
        MAppMorph2DManager::GetInstance()->DrainReleaseQueue();
        const platform::testing::rgba_image image = platform::testing::d3d9_read_render_target(device);
        if (pixels) *pixels = image.pixels;
    }

    // Also runs after a failed start, when folder may still be an empty path.
    ~layer_t() { dunvel::bench::close_morph_stage(folder); }

    std::vector<MAppModel*> models;
    std::filesystem::path folder;
};

void BM_Morph2DLayer_ThreeModels(benchmark::State& state) {
    layer_t layer;
    std::string why;
    if (!layer.start(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        layer.frame(nullptr);
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
// Wall time is used because a frame can spend time waiting outside this thread's own CPU time; the
// fps rate is then taken over real time as well.
BENCHMARK(BM_Morph2DLayer_ThreeModels)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the plain OpenGL program ----

const char* const kModelVertex = R"(#version 330 core
in vec2 a_position;
in vec2 a_uv;
out vec2 v_uv;
void main() { gl_Position = vec4(a_position, 0.0, 1.0); v_uv = vec2(a_uv.x, 1.0 - a_uv.y); }
)";
// Multiplies the colour by its alpha before applying the opacity, which is why frame() blends the
// models with GL_ONE as the source factor.
const char* const kModelFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform float u_opacity;
out vec4 o_color;
void main() { vec4 t = texture(u_tex, v_uv); o_color = vec4(t.rgb * t.a, t.a) * u_opacity; }
)";
// Flips v back. The shared vertex shader has already turned it over for the atlas, and a texture
// that was rendered to must be sampled without that flip.
const char* const kSpriteFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_tex;
uniform float u_opacity;
out vec4 o_color;
void main() { o_color = texture(u_tex, vec2(v_uv.x, 1.0 - v_uv.y)) * u_opacity; }
)";

// One model's triangles in clip space, with their texture coordinates, in
// render order, as the layer computes them for the frame.
struct triangles_t {
    std::vector<float> vertices;  // x, y, u, v
    // The runs follow each other in vertices without gaps, so their counts add up to
    // vertices.size() / 4.
    std::vector<std::pair<int, float>> runs;  // vertex count, opacity
};

// Writes out one full vertex for each index, so the result can be drawn without an index buffer
// and no longer depends on the model. It must be called after an update, since it reads the
// current positions, opacities and render orders.
triangles_t triangles_of(MAppModel* model) {
    triangles_t out;
    MorphModel* m = model->GetModel();
    float draw[16];
    model->ComputeDrawMatrix(draw);
    // Only y is multiplied by this ratio, 1280 / 720 or about 1.78: a y of 0.5 after the matrix
    // becomes about 0.89.
    const float aspect = float(kWidth) / float(kHeight);
    std::vector<int> order(static_cast<size_t>(m->GetDrawableCount()));
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    const int32_t* ranks = m->GetDrawableRenderOrders();
    // Sorts the drawable indices by rank: ranks 2, 0, 1 give the order 1, 2, 0.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return ranks[a] < ranks[b]; });
    for (int d : order) {
        const float opacity = m->GetDrawableOpacity(d);
        // An invisible drawable adds neither vertices nor a run, so the offsets of the later runs
        // still fit.
        if (opacity <= 0.0f) continue;
        const float* p = m->GetDrawableVertexPositions(d);
        const float* uv = m->GetDrawableVertexUvs(d);
        const uint16_t* index = m->GetDrawableIndices(d);
        const int count = m->GetDrawableIndexCount(d);
        for (int k = 0; k < count; ++k) {
            // The matrix is stored by columns: x takes elements 0 and 1, y takes 4 and 5, and the
            // translation is in 12 and 13.
            const float x = p[2 * index[k]], y = p[2 * index[k] + 1];
            out.vertices.insert(out.vertices.end(), {x * draw[0] + y * draw[4] + draw[12],
                                                     (x * draw[1] + y * draw[5] + draw[13]) * aspect,
                                                     uv[2 * index[k]], uv[2 * index[k] + 1]});
        }
        out.runs.emplace_back(count, opacity);
    }
    return out;
}

class plain_gl {
public:
    bool make(std::string* why) {
        // A surfaceless display has no window, so the screen is a framebuffer object as well and
        // the frame is read from that.
        display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
            return *why = "no EGL surfaceless display", false;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,       3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
            return *why = "no OpenGL 3.3 core context", false;
        screen_ = target(kWidth, kHeight, &screen_color_);
        frame_ = target(kTarget, kTarget, &frame_color_);
        // The atlas of the demo texture: skin, dress, hair, dark.
        std::vector<uint8_t> texels(64 * 64 * 4);
        const uint8_t cells[4][3] = {{255, 220, 190}, {70, 110, 200}, {110, 70, 40}, {40, 25, 30}};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Picks one of four 32-pixel squares: x = 40, y = 10 gives cell 1, and x = 10, y =
                // 40 gives cell 2.
                const uint8_t* c = cells[(y / 32) * 2 + x / 32];
                uint8_t* t = &texels[size_t(y * 64 + x) * 4];
                t[0] = c[0], t[1] = c[1], t[2] = c[2], t[3] = 255;
            }
        glGenTextures(1, &atlas_);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        // The default minifying filter expects mipmaps. This texture has only level 0, so without
        // this line it would be incomplete and not sample its texels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        model_program_ = link(kModelFragment);
        sprite_program_ = link(kSpriteFragment);
        if (!model_program_ || !sprite_program_) return *why = "the plain programs do not link", false;
        glGenVertexArrays(1, &vao_);
        // A core profile needs a bound vertex array object before attributes can be set up or
        // anything drawn.
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glEnableVertexAttribArray(0);
        // A vertex is four floats, 16 bytes, with the texture coordinates at byte 8. The call also
        // ties the attribute to vbo_, so frame() can refill that buffer without setting the
        // pointers again.
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        glEnable(GL_BLEND);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        return true;
    }

    // The context shares its objects with no other, so the textures, buffers and programs go with
    // it and are not deleted one by one. It is made non-current first, as a context that is still
    // current would not be destroyed at once.
    ~plain_gl() {
        if (context_ == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }

    void frame(const std::vector<triangles_t>& models, std::vector<uint8_t>& pixels) {
        glBindFramebuffer(GL_FRAMEBUFFER, screen_);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // All models share one off-screen target, so each must be drawn onto the screen before the
        // next one clears it.
        for (const triangles_t& t : models) {
            glBindFramebuffer(GL_FRAMEBUFFER, frame_);
            glViewport(0, 0, kTarget, kTarget);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glUseProgram(model_program_);
            glBindTexture(GL_TEXTURE_2D, atlas_);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(t.vertices.size() * sizeof(float)), t.vertices.data(),
                         GL_STREAM_DRAW);
            GLint first = 0;
            for (const auto& [count, opacity] : t.runs) {
                glUniform1f(glGetUniformLocation(model_program_, "u_opacity"), opacity);
                glDrawArrays(GL_TRIANGLES, first, count);
                // Steps to the next run; this relies on the runs being in the same order as the
                // vertices.
                first += count;
            }
            glBindFramebuffer(GL_FRAMEBUFFER, screen_);
            glViewport(0, 0, kWidth, kHeight);
            glUseProgram(sprite_program_);
            glBindTexture(GL_TEXTURE_2D, frame_color_);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Four corners as x, y, u, v in strip order, covering the whole screen. The upload
            // replaces the model's vertices in vbo_, which have been drawn by then, and the next
            // model uploads its own.
            const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
            glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
            glUniform1f(glGetUniformLocation(sprite_program_, "u_opacity"), 1.0f);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        pixels.resize(size_t{kWidth} * kHeight * 4);
        // Reads from screen_, which is bound at this point whether or not there were models. The
        // call returns only when the pixels are in memory, so it waits for the drawing to finish.
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }

private:
    // Makes a texture and a framebuffer that renders into it, returns the framebuffer and hands
    // the texture back through color. Both stay bound, and the contents are undefined until the
    // first clear.
    static GLuint target(int width, int height, GLuint* color) {
        glGenTextures(1, color);
        glBindTexture(GL_TEXTURE_2D, *color);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *color, 0);
        return fbo;
    }

    static GLuint compile(GLenum kind, const char* source) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok ? shader : 0;
    }

    static GLuint link(const char* fragment) {
        const GLuint vs = compile(GL_VERTEX_SHADER, kModelVertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
        if (!vs || !fs) return 0;
        const GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        // Locations take effect only when the program is linked, so they are set before that; 0
        // and 1 match the attributes enabled in make().
        glBindAttribLocation(p, 0, "a_position");
        glBindAttribLocation(p, 1, "a_uv");
        glBindFragDataLocation(p, 0, "o_color");
        glLinkProgram(p);
        // A shader that is still attached is only marked for deletion, so the program keeps
        // working and frees it later.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) return 0;
        // glUniform1i acts on the program in use, so this one is made current before its sampler
        // is pointed at texture unit 0.
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
        return p;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint screen_ = 0, screen_color_ = 0, frame_ = 0, frame_color_ = 0, atlas_ = 0;
    GLuint model_program_ = 0, sprite_program_ = 0, vao_ = 0, vbo_ = 0;
};

// The same triangles: taken from the layer's models after their update, so
// the plain program draws what the layer drew.
void BM_PlainGL_SameTriangles(benchmark::State& state) {
    std::vector<triangles_t> models;
    {
        // The inner scope closes the layer and its device before plain_gl makes its context; the
        // triangles are copies and outlive it.
        layer_t layer;
        std::string why;
        if (!layer.start(&why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        // One frame is needed so that the models have a pose and render orders to copy.
        layer.frame(nullptr);
        for (MAppModel* model : layer.models) models.push_back(triangles_of(model));
    }
    plain_gl gl;
    std::string why;
    if (!gl.make(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<uint8_t> pixels;
    int64_t frames = 0;
    for (auto _ : state) {
        gl.frame(models, pixels);
        ++frames;
    }
    size_t triangles = 0;
    // A triangle is three vertices of four floats, so 12 floats each.
    for (const triangles_t& t : models) triangles += t.vertices.size() / 12;
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_PlainGL_SameTriangles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
