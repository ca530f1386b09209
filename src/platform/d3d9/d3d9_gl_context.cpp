// The OpenGL contexts: the headless one on EGL's surfaceless platform, and
// those SDL makes on windows.
#include "platform/d3d9/d3d9_gl_context.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::d3d9::gl {
namespace {

// The context this thread last made current, as a plain pointer that owns nothing. It is cleared
// wherever it could mislead: when a window context is made, destroyed or loses its window.
thread_local gl_context* current_context = nullptr;
// Whether make_current() has asked the window system since the last frame ended.
thread_local bool current_checked = false;

}  // namespace

bool gl_context::make_current() {
    // The window system makes contexts current too (creating one makes
    // it current), so the remembered one is checked against the real one.
    if (current_context == this && is_current()) {
        current_checked = true;
        return true;
    }
    if (!activate()) return false;
    current_context = this;
    current_checked = true;
    return true;
}

// Asks the window system only for the first draw after end_frame(); later draws of the frame rely
// on the remembered answer. The flag belongs to the thread, not to a context, hence the test of
// current_context beside it.
bool gl_context::make_current_for_draw() { return (current_context == this && current_checked) || make_current(); }

void gl_context::end_frame() { current_checked = false; }

// Writes `bytes` behind what the stream already holds and returns their byte offset; the stream's
// buffer must be bound to `target`. The rounding works for any nonzero `align`, not only powers of
// two: with 10 bytes used and an align of 12, (10 + 11) / 12 * 12 gives 12.
size_t gl_context::append(enum_t target, stream_t& stream, std::span<const uint8_t> bytes, size_t align,
                          size_t initial_capacity) {
    size_t offset = (stream.used + align - 1) / align * align;
    if (stream.capacity == 0 || offset + bytes.size() > stream.capacity) {
        // Queued draws read the storage this replaces.
        flush();
        // The capacity never shrinks. A block that merely fails to fit behind the others gets new
        // storage of the same size, while 300000 bytes in a stream of 262144 raise it to 524288.
        stream.capacity = std::max({stream.capacity, initial_capacity, std::bit_ceil(bytes.size())});
        glBufferData(target, GLsizeiptr(stream.capacity), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    if (!bytes.empty()) {
        // The mapping need not wait for the GPU: the range begins at or after `used`, past
        // everything appended to this storage, so no earlier draw reads it.
        void* to = glMapBufferRange(target, GLintptr(offset), GLsizeiptr(bytes.size()),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (to) {
            std::memcpy(to, bytes.data(), bytes.size());
            glUnmapBuffer(target);
        }
    }
    stream.used = offset + bytes.size();
    return offset;
}

// Chooses the place as append() does, but copies the bytes to CPU memory; they reach the GL buffer
// in write_staged() at the next flush, so that many draws share one mapping.
size_t gl_context::stage_vertices(std::span<const uint8_t> bytes, size_t align, size_t initial_capacity) {
    stream_t& stream = vertex_stream;
    size_t offset = (stream.used + align - 1) / align * align;
    if (stream.capacity == 0 || offset + bytes.size() > stream.capacity) {
        // Queued draws read the storage this replaces (their staged bytes go there first).
        flush();
        stream.capacity = std::max({stream.capacity, initial_capacity, std::bit_ceil(bytes.size())});
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stream.capacity), nullptr, GL_STREAM_DRAW);
        // The flush has emptied the staged block, so the stage() call below starts a new one at
        // offset 0.
        offset = 0;
    }
    if (!bytes.empty()) std::memcpy(stage(stream, offset, bytes.size()), bytes.data(), bytes.size());
    stream.used = offset + bytes.size();
    return offset;
}

// Returns where to write `bytes` bytes bound for buffer offset `at`. The first call after a flush
// anchors the block: 100 bytes at 64 set staged_at to 64, and 60 more at 168 then land at 104,
// making the size 164. Offsets must rise from call to call, and the pointer holds only until a
// later call grows the block.
uint8_t* gl_context::stage(stream_t& stream, size_t at, size_t bytes) {
    if (stream.staged_size == 0) stream.staged_at = at;
    const size_t from = at - stream.staged_at, size = from + bytes;
    if (size > stream.staged_capacity) {
        // Growing to powers of two, from 4096 bytes up, keeps the copying rare: a block of 5000
        // bytes gets 8192.
        const size_t capacity = std::max(std::bit_ceil(size), size_t{1} << 12);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (stream.staged_size) std::memcpy(grown.get(), stream.staged.get(), stream.staged_size);
        stream.staged = std::move(grown);
        stream.staged_capacity = capacity;
    }
    stream.staged_size = size;
    return stream.staged.get() + from;
}

// Sends each stream's staged block to its buffer in one mapping. It expects `vbo` on
// GL_ARRAY_BUFFER and leaves it there.
void gl_context::write_staged() {
    auto write = [](stream_t& stream) {
        void* to = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(stream.staged_at), GLsizeiptr(stream.staged_size),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (to) {
            std::memcpy(to, stream.staged.get(), stream.staged_size);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        }
        stream.staged_size = 0;
    };
    if (vertex_stream.staged_size) write(vertex_stream);
    if (layer_stream.staged_size) {
        glBindBuffer(GL_ARRAY_BUFFER, layer_vbo);
        write(layer_stream);
        // The vertex stream's writes and reallocations go to whatever GL_ARRAY_BUFFER holds, so
        // `vbo` has to return before anything else runs.
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
    }
}

namespace {

// Parts the runs of a joined draw; init() gives GL the same value.
constexpr uint32_t restart_index = 0xFFFFFFFFu;

// Primitives of these modes share no vertices, so adjacent runs merge into one: triangles 0 to 5
// and 6 to 11 become 12 vertices from 0. Each run must hold whole primitives, or a leftover vertex
// would shift those after it.
bool joins_end_to_end(GLenum mode) { return mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES; }

// The triangles of the strip of `count` vertices from `first`, as a list, in
// the order the renderer takes a strip's triangles apart when the first
// vertex provokes: (k, k+1, k+2) for even k, (k, k+2, k+1) for odd k. The
// same triangles, windings and provoking vertices: the same pixels.
void strip_triangles(std::vector<uint32_t>& out, int_t first, int_t count) {
    // A strip of fewer than three vertices adds nothing.
    for (int_t k = 0; k + 2 < count; ++k) {
        const auto v = uint32_t(first + k);
        const uint32_t odd = uint32_t(k & 1);
        // For four vertices from 10, k = 0 gives (10, 11, 12) and k = 1 gives (11, 13, 12).
        out.insert(out.end(), {v, v + 1 + odd, v + 2 - odd});
    }
}

}  // namespace

// Joins the draw to the pending one where the mode allows it, otherwise flushes and starts a new
// batch. Only the mode and range are compared, so whoever changes GL state that the pending draw
// depends on must call flush() first.
void gl_context::queue(enum_t mode, int_t first, int_t count) {
    auto& p = pending_;
    if (p.active && p.mode == mode) {
        if (joins_end_to_end(mode)) {
            // A gap between the runs, such as one left by alignment, ends the batch and falls
            // through to the flush below.
            if (p.first + p.count == first) {
                p.count += count;
                return;
            }
        } else if (mode == GL_TRIANGLE_STRIP) {
            // Joined strips go out as one list of their triangles: the
            // renderer would draw each strip between restarts on its own.
            if (!p.listed) {
                p.indices.clear();
                strip_triangles(p.indices, p.first, p.count);
                p.listed = true;
            }
            strip_triangles(p.indices, first, count);
            return;
        } else if (mode != GL_TRIANGLE_FAN) {
            // Fans go out one by one: joined through restarts, or as a list
            // of their triangles, the renderer would take them apart in
            // another order, and the pixels whose centres lie on an edge or a
            // texel boundary would come out otherwise.
            if (p.indices.empty()) {
                // The first join turns the pending range into indices. Runs 0 to 2 and 5 to 6
                // become 0, 1, 2, restart, 5, 6.
                for (int_t i = 0; i < p.count; ++i) p.indices.push_back(uint32_t(p.first + i));
            }
            p.indices.push_back(restart_index);
            for (int_t i = 0; i < count; ++i) p.indices.push_back(uint32_t(first + i));
            return;
        }
    }
    // This also leaves the index list empty, which is how a batch that is still a plain range is
    // recognised here and in flush().
    flush();
    p.active = true;
    p.listed = false;
    p.mode = mode;
    p.first = first;
    p.count = count;
}

// Staged bytes go out first because the pending draw reads them, and they go out even when no draw
// is pending. The draw then takes one of three forms: a triangle list, a plain range, or indices
// with restarts.
void gl_context::flush() {
    if (vertex_stream.staged_size || layer_stream.staged_size) write_staged();
    auto& p = pending_;
    if (!p.active) return;
    // Cleared before append(), which calls flush() itself when the index stream is full: the
    // nested call must return here, or it would start the same draw again while its indices are
    // still being placed.
    p.active = false;
    if (p.listed) {
        p.listed = false;
        // The list is empty when every joined strip was shorter than three vertices.
        if (!p.indices.empty()) {
            const auto bytes = std::as_bytes(std::span(p.indices));
            const size_t at = append(GL_ELEMENT_ARRAY_BUFFER, index_stream,
                                     {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 4,
                                     size_t{1} << 18);
            // With an element buffer bound, the pointer argument is a byte offset into it.
            glDrawElements(GL_TRIANGLES, GLsizei(p.indices.size()), GL_UNSIGNED_INT, reinterpret_cast<const void*>(at));
        }
        p.indices.clear();
        return;
    }
    if (p.indices.empty()) {
        glDrawArrays(p.mode, p.first, p.count);
        return;
    }
    const auto bytes = std::as_bytes(std::span(p.indices));
    const size_t at = append(GL_ELEMENT_ARRAY_BUFFER, index_stream,
                             {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 4, size_t{1} << 18);
    // Restart stays enabled from here on; triangle lists drawn later contain no restart index, so
    // they are unaffected.
    if (!restart) {
        glEnable(GL_PRIMITIVE_RESTART);
        restart = true;
    }
    glDrawElements(p.mode, GLsizei(p.indices.size()), GL_UNSIGNED_INT, reinterpret_cast<const void*>(at));
    p.indices.clear();
}

// Removes an object from the context's records, since GL may hand its name out again. Textures and
// renderbuffers are numbered separately, so texture 5 and renderbuffer 5 can both exist;
// `renderbuffer` tells which half of the framebuffer key to compare.
void gl_context::forget(name_t name, bool renderbuffer) {
    // Queued draws may read the object.
    flush();
    for (auto it = fbos.begin(); it != fbos.end();) {
        if ((!renderbuffer && it->first.color == name) || (renderbuffer && it->first.depth == name)) {
            glDeleteFramebuffers(1, &it->second);
            it = fbos.erase(it);
            // Deleting a bound framebuffer makes GL fall back to framebuffer 0, so the recorded
            // binding can no longer be relied on.
            bound_fbo = ~0u;
        } else {
            ++it;
        }
    }
    if (!renderbuffer) {
        for (auto& bound : bound_textures) {
            if (bound == name) bound = ~0u;
        }
    }
}

// Reads the extensions and sets up the objects and state that last as long as the context, which
// must already be current.
void gl_context::init() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (!e) continue;
        if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc")) s3tc = true;
        if (!std::strcmp(e, "GL_EXT_texture_filter_anisotropic") ||
            !std::strcmp(e, "GL_ARB_texture_filter_anisotropic"))
            anisotropic = true;
        if (!std::strcmp(e, "GL_ARB_texture_mirror_clamp_to_edge") || !std::strcmp(e, "GL_EXT_texture_mirror_clamp"))
            mirror_once = true;
    }
    // The limit may be asked for only where the extension exists.
    if (anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_anisotropy);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glGenBuffers(1, &layer_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The element buffer binding is stored in the vertex array object, so `vao` has to be bound
    // before this.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glGenSamplers(16, samplers);
    // A bound sampler object overrides the texture's own sampling state, so filtering and wrapping
    // are set per unit.
    for (GLuint unit = 0; unit < 16; ++unit) glBindSampler(unit, samplers[unit]);
    glGenFramebuffers(1, &read_fbo);
    // Rows are tightly packed. Under GL's default of 4, a row of three one-byte texels would be
    // taken as four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Direct3D takes flat-shaded values from a primitive's first vertex, GL by default from the
    // last. strip_triangles() orders its vertices for this setting.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPrimitiveRestartIndex(restart_index);
    glFrontFace(GL_CCW);
}

namespace {

class egl_context final : public gl_context {
public:
    // Returns null on failure with the reason in `why`, which must not be null. On success the
    // context is current on the calling thread.
    static std::shared_ptr<egl_context> make(std::string* why) {
        auto c = std::make_shared<egl_context>();
        // Client extensions are asked for without a display, as none exists yet.
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!client || !std::strstr(client, "EGL_MESA_platform_surfaceless")) {
            *why = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing; is libegl-mesa0 "
                   "installed?)";
            return nullptr;
        }
        c->display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (c->display_ == EGL_NO_DISPLAY || !eglInitialize(c->display_, &major, &minor)) {
            *why = "eglInitialize failed on the surfaceless platform (error " + std::to_string(eglGetError()) +
                   "; are libgl1-mesa-dri and libgbm1 installed?)";
            return nullptr;
        }
        // eglCreateContext() makes a context for the API bound at that moment, which is OpenGL ES
        // unless changed.
        if (!eglBindAPI(EGL_OPENGL_API)) {
            *why = "EGL cannot bind the OpenGL API";
            return nullptr;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        c->context_ = eglCreateContext(c->display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (c->context_ == EGL_NO_CONTEXT) {
            *why = "eglCreateContext for OpenGL 3.3 core failed (error " + std::to_string(eglGetError()) + ")";
            return nullptr;
        }
        if (!c->make_current()) {
            *why = "eglMakeCurrent without a surface failed (error " + std::to_string(eglGetError()) + ")";
            return nullptr;
        }
        c->init();
        return c;
    }

protected:
    bool activate() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE; }
    bool is_current() const override { return eglGetCurrentContext() == context_; }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

class sdl_context;

// The contexts drawing into windows, so that a window closing before its
// device can take its context out of use.
struct window_contexts {
    // Guards `live`, whose pointers own nothing; each context takes itself out when destroyed.
    std::mutex lock;
    std::vector<sdl_context*> live;
};

window_contexts& window_context_list() {
    // Never deleted, so a context destroyed while the process exits still finds the list and its
    // lock.
    static auto* list = new window_contexts;
    return *list;
}

// A context drawing into a window it does not own. A null `window_` means the window has gone, and
// each method that needs it checks for that.
class sdl_context final : public gl_context {
public:
    static std::shared_ptr<sdl_context> make(SDL_Window* window, std::string* why) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        auto c = std::make_shared<sdl_context>();
        c->window_ = window;
        c->context_ = SDL_GL_CreateContext(window);
        if (!c->context_) {
            *why = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
            return nullptr;
        }
        // Creating the context made it current without the record knowing, so the record is
        // dropped and make_current() goes through activate().
        current_context = nullptr;
        if (!c->make_current()) {
            *why = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
            return nullptr;
        }
        c->init();
        auto& list = window_context_list();
        std::lock_guard guard(list.lock);
        // Only a context that is fully set up is listed; for one that failed earlier, the
        // destructor finds nothing to erase.
        list.live.push_back(c.get());
        return c;
    }
    ~sdl_context() override {
        {
            auto& list = window_context_list();
            std::lock_guard guard(list.lock);
            // Leaving the list comes first, so window_closing() cannot reach a context that is
            // being deleted.
            std::erase(list.live, this);
        }
        if (current_context == this) current_context = nullptr;
        // Deleting the context frees every object still in it.
        if (context_) SDL_GL_DeleteContext(context_);
    }
    // The window is going: the context stays (its objects die with it) but
    // can no longer be made current, so draws, presents and deletions of its
    // objects do nothing from now on.
    static void window_closing(SDL_Window* window) {
        auto& list = window_context_list();
        std::lock_guard guard(list.lock);
        for (sdl_context* c : list.live) {
            // Several contexts may belong to one window, so the loop goes on after a match.
            if (c->window_ != window) continue;
            if (SDL_GL_GetCurrentContext() == c->context_) SDL_GL_MakeCurrent(window, nullptr);
            if (current_context == c) current_context = nullptr;
            c->window_ = nullptr;
        }
    }
    void swap(UINT interval) override {
        if (!window_) return;
        // Every interval other than immediate waits for one refresh, including those that ask for
        // two or more. As `interval_` starts at -1, the first swap always sets it.
        const int wanted = interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
        if (wanted != interval_) {
            SDL_GL_SetSwapInterval(wanted);
            interval_ = wanted;
        }
        SDL_GL_SwapWindow(window_);
    }
    bool windowed() const override { return true; }
    void drawable_size(int* w, int* h) const override {
        if (window_) SDL_GL_GetDrawableSize(window_, w, h);
        else *w = *h = 0;
    }

protected:
    bool activate() override { return window_ && SDL_GL_MakeCurrent(window_, context_) == 0; }
    bool is_current() const override { return window_ && SDL_GL_GetCurrentContext() == context_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int interval_ = -1;
};

// The one headless context of the process, made on first need.
struct headless_state {
    std::mutex lock;
    // Tells "not made yet" from "failed": a failure is kept, and later calls get the same reason
    // without another attempt.
    bool tried = false;
    std::shared_ptr<egl_context> context;
    std::string why;
};

headless_state& headless() {
    static auto* h = new headless_state;
    return *h;
}

}  // namespace

// Shares one context among all callers. Only the call that creates it leaves it current, and only
// on its own thread, so others must call make_current(). `why` may be null here.
std::shared_ptr<gl_context> headless_context(std::string* why) {
    auto& h = headless();
    std::lock_guard guard(h.lock);
    if (!h.tried) {
        h.tried = true;
        h.context = egl_context::make(&h.why);
    }
    if (!h.context && why) *why = h.why;
    return h.context;
}

// Makes a new context on each call; `why` must not be null, as a failure is written through it.
std::shared_ptr<gl_context> window_context(void* sdl_window, std::string* why) {
    return sdl_context::make(static_cast<SDL_Window*>(sdl_window), why);
}

// To be called while the window still exists, since releasing a current context passes the window
// to SDL.
void window_closing(void* sdl_window) { sdl_context::window_closing(static_cast<SDL_Window*>(sdl_window)); }

}  // namespace platform::d3d9::gl
