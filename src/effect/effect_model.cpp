/*
 * Builds ring-and-segment meshes, animates and draws them as timed effects, and breaks them into
 * flying triangles. A mesh lives in a vertex and index buffer pair, and a shared list of pairs
 * lets one reset callback copy their contents out and back around a device reset. The mesh has to
 * be created before it is painted, since the colour and alpha setters write straight into its
 * locked vertices and fail without a buffer. On each update the effect runs its tracks from the
 * untouched start parameters and repaints the mesh only when a packed colour or alpha byte
 * changes. Drawing then combines scale, turn and position into a world matrix and sets device
 * state through scoped guards.
 */
#include "effect/effect_model.h"

#include "effect/effect_resource.h"
#include "effect/effect_step.h"
#include "effect/tracks.h"
#include "effect/vertex_mgr.h"

#include "device/d3d_app.h"
#include "device/texture.h"
#include "engine/graphic_services.h"
#include "engine/log.h"
#include "engine/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.1415927410125732f;
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kTwoPi = 6.2831854820251465f;

// Looked up on every call and not cached; it can be null, so callers test it before use.
IDirect3DDevice9* device() { return dunvel::graphic_services::d3d().device; }

// A gradient channel as a byte: rounded, kept inside 0 .. 255 (a NaN is 0).
DWORD rounded_channel(float x) {
    // Half a step is added before the cast, so 0.5 gives 127.5 + 0.5 = 128, where
    // truncated_channel gives 127 for the same input.
    if (x >= 1.0f) return 255;
    if (!(x > 0.0f)) return 0;
    return static_cast<DWORD>(x * 255.0f + 0.5f);
}

// A track's channel as a byte: truncated, kept inside 0 .. 255.
DWORD truncated_channel(float x) {
    const float scaled = x * 255.0f;
    // The range is tested before the cast because converting a float outside the range of DWORD is
    // undefined. The negated comparison also catches a NaN and makes it 0.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<DWORD>(scaled);
}

// Splits a packed colour into red, green, blue, alpha order, the order the tracks and
// pack_truncated use. For example 0x80FF4000 becomes about 1.0, 0.251, 0.0, 0.502.
void colour_floats(D3DCOLOR c, float* out) {
    out[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// Alpha sits last in the array but goes into the top byte, so index 3 is shifted by 24 and index 0
// by 16.
D3DCOLOR pack_truncated(const float* c) {
    return (truncated_channel(c[3]) << 24) | (truncated_channel(c[0]) << 16) | (truncated_channel(c[1]) << 8) |
           truncated_channel(c[2]);
}

int clamp_byte(int v) { return std::clamp(v, 0, 255); }

// A copy of `count` elements of `size` bytes from the old buffer to the new.
template <class Buffer> bool copy_elements(Buffer* from, Buffer* to, UINT bytes) {
    void* source = nullptr;
    void* dest = nullptr;
    // The byte count is the total to copy, so both buffers must hold at least that much; the
    // caller passes the smaller element count times the element size.
    if (FAILED(from->Lock(0, 0, &source, D3DLOCK_NOSYSLOCK))) return false;
    if (FAILED(to->Lock(0, 0, &dest, D3DLOCK_NOSYSLOCK))) {
        // The source is already locked here and has to be unlocked before leaving, as the caller
        // goes on using it after a failure.
        from->Unlock();
        return false;
    }
    std::memcpy(dest, source, bytes);
    to->Unlock();
    from->Unlock();
    return true;
}

// Changes the element count by making a new buffer and copying over what fits. Going from 10
// elements of 24 bytes to 6 copies 6 * 24 = 144 bytes; when growing, the elements past the old
// count are left unset. The old buffer is released only once the copy has succeeded, so a failure
// leaves the holder as it was.
template <class Holder> bool resize(Holder& holder, UINT count, UINT element_size) {
    if (count == holder.count) return true;
    // Zero elements means no buffer at all; Direct3D does not create one of zero length, so this
    // case never reaches Create.
    if (count == 0) {
        if (holder.buffer) holder.buffer->Release();
        holder.buffer = nullptr;
        holder.count = 0;
        return true;
    }
    auto* fresh = holder.Create(count);
    if (!fresh) return false;
    if (holder.buffer) {
        const UINT kept = std::min(holder.count, count);
        if (kept > 0 && !copy_elements(holder.buffer, fresh, kept * element_size)) {
            fresh->Release();
            return false;
        }
        holder.buffer->Release();
    }
    holder.buffer = fresh;
    holder.count = count;
    return true;
}

// Saves user clip plane 0 and sets it; puts the saved plane back at its end.
class clip_plane_guard {
public:
    explicit clip_plane_guard(const float* plane) {
        IDirect3DDevice9* d = device();
        // Armed only if the old plane could be read; otherwise the new plane is not set either, as
        // there would be nothing to put back.
        armed_ = d && SUCCEEDED(d->GetClipPlane(0, saved_));
        if (armed_) d->SetClipPlane(0, plane);
    }
    ~clip_plane_guard() {
        if (!armed_) return;
        if (IDirect3DDevice9* d = device()) d->SetClipPlane(0, saved_);
    }
    clip_plane_guard(const clip_plane_guard&) = delete;
    clip_plane_guard& operator=(const clip_plane_guard&) = delete;

private:
    float saved_[4] = {};
    bool armed_ = false;
};

// Saves the texture transform of stage 0 and sets it; puts it back at its end.
class texture_transform_guard {
public:
    explicit texture_transform_guard(const D3DMATRIX& matrix) {
        IDirect3DDevice9* d = device();
        // The same rule as for the clip plane: without a saved matrix nothing is set and nothing
        // is restored.
        armed_ = d && SUCCEEDED(d->GetTransform(D3DTS_TEXTURE0, &saved_));
        if (armed_) d->SetTransform(D3DTS_TEXTURE0, &matrix);
    }
    ~texture_transform_guard() {
        if (!armed_) return;
        if (IDirect3DDevice9* d = device()) d->SetTransform(D3DTS_TEXTURE0, &saved_);
    }
    texture_transform_guard(const texture_transform_guard&) = delete;
    texture_transform_guard& operator=(const texture_transform_guard&) = delete;

private:
    D3DMATRIX saved_{};
    bool armed_ = false;
};

// The turn of (0, 1, 0) onto the unit vector `to`, as a matrix: about
// their cross product by the angle between them; upside down about x.
D3DXMATRIX turn_up_onto(const D3DXVECTOR3& to_in) {
    D3DXMATRIX m;
    D3DXVECTOR3 to;
    D3DXVec3Normalize(&to, &to_in);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &up, &to);
    // Rounding can push the dot product of two unit vectors slightly past 1, and acos would then
    // return a NaN.
    const float dot = std::clamp(D3DXVec3Dot(&up, &to), -1.0f, 1.0f);
    // A cross product near zero means the vectors are parallel and gives no usable axis. Pointing
    // the same way needs no turn; pointing the opposite way needs half a turn about any
    // perpendicular axis, and x is taken.
    if (D3DXVec3Length(&axis) < 1e-6f) {
        if (dot > 0.0f || !(dot == dot)) return *D3DXMatrixIdentity(&m);
        axis = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    }
    D3DXQUATERNION q;
    // For a target of (1, 0, 0) the axis is (0, 0, -1) and the dot product 0, so the turn is a
    // quarter circle that carries +y onto +x.
    D3DXQuaternionRotationAxis(&q, &axis, std::acos(dot));
    return *D3DXMatrixRotationQuaternion(&m, &q);
}

}  // namespace

// ---- buffers ----

IDirect3DVertexBuffer9* CBasicVertexBuffer::Create(UINT n) {
    // Buffers in the default pool must be released before the device is reset, which is why each
    // pair is saved and remade by reset_buffer_pairs.
    IDirect3DDevice9* d = device();
    IDirect3DVertexBuffer9* made = nullptr;
    if (!d || FAILED(d->CreateVertexBuffer(n * stride, 0, fvf, D3DPOOL_DEFAULT, &made, nullptr))) return nullptr;
    return made;
}

IDirect3DIndexBuffer9* CBasicIndexBuffer::Create(UINT n) {
    IDirect3DDevice9* d = device();
    IDirect3DIndexBuffer9* made = nullptr;
    if (!d || FAILED(d->CreateIndexBuffer(n * size, 0, format, D3DPOOL_DEFAULT, &made, nullptr))) return nullptr;
    return made;
}

namespace {

std::vector<BufferPair*>& buffer_pairs() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const pairs = new std::vector<BufferPair*>;
    return *pairs;
}

// Copies the contents to system memory and releases the buffer. The release happens even if the
// lock fails, because a default-pool buffer still alive would make the device reset fail. The
// count is kept, as remake_buffer needs it to size the new buffer.
template <class Holder> void save_buffer(Holder& holder, UINT element_size, std::vector<uint8_t>& saved) {
    if (!holder.buffer) return;
    void* data = nullptr;
    if (SUCCEEDED(holder.buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK))) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        saved.assign(bytes, bytes + size_t{holder.count} * element_size);
        holder.buffer->Unlock();
    }
    holder.buffer->Release();
    holder.buffer = nullptr;
}

template <class Holder> void remake_buffer(Holder& holder, std::vector<uint8_t>& saved) {
    // A holder that was empty before the reset stays empty, and one that already has a buffer is
    // left alone, so a repeated call does no harm.
    if (holder.count == 0 || holder.buffer) return;
    holder.buffer = holder.Create(holder.count);
    void* data = nullptr;
    if (holder.buffer && !saved.empty() && SUCCEEDED(holder.buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK))) {
        std::memcpy(data, saved.data(), saved.size());
        holder.buffer->Unlock();
    }
    // With no buffer the count must not claim elements, or a later resize to the same count would
    // report success without making anything.
    if (!holder.buffer) holder.count = 0;
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<uint8_t>().swap(saved);
}

// Phase 0 saves and releases every pair; any other phase remakes them. Both halves of a pair go
// through the same phase, so indices and vertices come back together.
void reset_buffer_pairs(int phase, int /*result*/, void* /*context*/) {
    for (BufferPair* pair : buffer_pairs()) {
        if (phase == 0) {
            save_buffer(pair->vertices, pair->vertices.stride, pair->saved_vertices);
            save_buffer(pair->indices, pair->indices.size, pair->saved_indices);
        } else {
            remake_buffer(pair->vertices, pair->saved_vertices);
            remake_buffer(pair->indices, pair->saved_indices);
        }
    }
}

}  // namespace

BufferPair::BufferPair() {
    // The static initialiser runs once, when the first pair is made, so the callback is registered
    // a single time however many pairs follow.
    static const bool registered = [] {
        D3DApp::AddResetCallback(&reset_buffer_pairs, nullptr);
        return true;
    }();
    static_cast<void>(registered);
    buffer_pairs().push_back(this);
}

// The reset callback walks the list through raw pointers, so a pair has to leave it before its
// memory goes away.
BufferPair::~BufferPair() {
    auto& pairs = buffer_pairs();
    pairs.erase(std::find(pairs.begin(), pairs.end(), this));
}

// The vertices are resized first; if the indices then fail, the vertices keep their new size and
// the call returns false.
bool ResizeBufferPair(BufferPair* pair, UINT vertex_count, UINT index_count) {
    if (!resize(pair->vertices, vertex_count, pair->vertices.stride)) return false;
    return resize(pair->indices, index_count, pair->indices.size);
}

// Does nothing unless both buffers exist, which also covers a pair whose buffers could not be
// remade after a reset. The caller must not ask for more triangles than the index buffer holds.
void DrawBufferPair(BufferPair* pair, UINT triangles) {
    IDirect3DDevice9* d = device();
    if (!d || !pair || !pair->vertices.buffer || !pair->indices.buffer) return;
    dunvel::graphic::indices_guard indices(pair->indices.buffer);
    dunvel::graphic::stream_source_guard stream(0, pair->vertices.buffer, 0, pair->vertices.stride);
    dunvel::graphic::fvf_guard fvf(pair->vertices.fvf);
    d->DrawIndexedPrimitive(pair->type, 0, 0, pair->vertices.count, 0, triangles);
}

// ---- the model ----

C3DModel::~C3DModel() { delete buffers; }

// Makes a grid of (segments + 1) * (rings + 1) vertices and two triangles per cell. The extra
// column repeats the first one's position so that u can run from 0 to 1 without wrapping. With 8
// segments and 1 ring that is 9 * 2 = 18 vertices and 48 indices. Only the indices are filled in
// here; the caller writes the vertices. Indices are 16 bits wide, so the vertex count must not
// exceed 65536.
bool C3DModel::CreateBuffers(UINT segment_count, UINT ring_count) {
    segments = segment_count;
    rings = ring_count;
    // The old pair is dropped and not resized, since resizing would copy vertices that are about
    // to be overwritten.
    delete buffers;
    buffers = new BufferPair();
    const UINT across = segments + 1;
    if (!ResizeBufferPair(buffers, across * (rings + 1), segments * rings * 6)) return false;
    // With no segments or no rings there are no cells, hence no index buffer to fill, and this
    // counts as success.
    if (!buffers->indices.buffer) return true;
    void* data = nullptr;
    if (FAILED(buffers->indices.buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK))) return false;
    auto* index = static_cast<uint16_t*>(data);
    for (UINT r = 0; r < rings; ++r) {
        for (UINT s = 0; s < segments; ++s) {
            // The corner in this row and the one below it in the next. For 8 segments the first
            // cell has a = 0 and b = 9, giving triangles 0, 1, 9 and 1, 10, 9.
            const auto a = static_cast<uint16_t>(s + across * r);
            const auto b = static_cast<uint16_t>(s + across * (r + 1));
            *index++ = a;
            *index++ = static_cast<uint16_t>(a + 1);
            *index++ = b;
            *index++ = static_cast<uint16_t>(a + 1);
            *index++ = static_cast<uint16_t>(b + 1);
            *index++ = b;
        }
    }
    buffers->indices.buffer->Unlock();
    return true;
}

// Every non-null result must be matched by one UnlockVertices call; after a null result nothing is
// locked and UnlockVertices must not be called.
ModelVertex* C3DModel::LockVertices() {
    if (!buffers || !buffers->vertices.buffer) return nullptr;
    void* data = nullptr;
    if (FAILED(buffers->vertices.buffer->Lock(0, 0, &data, D3DLOCK_NOSYSLOCK))) return nullptr;
    return static_cast<ModelVertex*>(data);
}

void C3DModel::UnlockVertices() { buffers->vertices.buffer->Unlock(); }

// An open tube of height 1 without caps: row 0 is the top at y = 1 and v = 0, row 1 the bottom at
// y = 0 and v = 1. Different radii make a cone, and a radius of 0 closes that end to a point.
bool C3DModel::CreateCylinder(UINT segment_count, float radius_top, float radius_bottom) {
    if (!CreateBuffers(segment_count, 1)) return false;
    ModelVertex* v = LockVertices();
    if (!v) return false;
    for (UINT r = 0; r <= 1; ++r) {
        const float along = static_cast<float>(r);
        const float radius = radius_top + (radius_bottom - radius_top) * along;
        for (UINT s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            // The quarter-turn offset puts the seam at -z. With 4 segments, s = 1 gives u = 0.25
            // and angle 0, which is +x.
            const float a = u * kTwoPi - kHalfPi;
            *v++ = {std::cos(a) * radius, 1.0f - along, std::sin(a) * radius, colour, u, along};
        }
    }
    UnlockVertices();
    return true;
}

// A sphere of radius 1, sized later by the effect's scale. The polar range selects a band: 0 to π
// covers the whole sphere, 0 to π/2 the upper half.
bool C3DModel::CreateSphere(UINT segment_count, UINT ring_count, float polar_start, float polar_end) {
    if (!CreateBuffers(segment_count, ring_count)) return false;
    ModelVertex* v = LockVertices();
    if (!v) return false;
    for (UINT r = 0; r <= rings; ++r) {
        const float along = static_cast<float>(r) / static_cast<float>(rings);
        // π/2 at the top pole, 3π/2 at the bottom one.
        const float phi = polar_start + kHalfPi + (polar_end - polar_start) * along;
        for (UINT s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            // Between the poles cos(phi) is negative, so each point lands opposite its angle and
            // the seam lies at +z, not at -z as on the cylinder.
            const float a = u * kTwoPi - kHalfPi;
            *v++ = {std::cos(a) * std::cos(phi), std::sin(phi), std::sin(a) * std::cos(phi), colour, u, along};
        }
    }
    UnlockVertices();
    return true;
}

// Paints one colour per ring, from the first ring to the last, blending along r / rings; a null
// ease means linear. With 2 rings and alpha from 1 to 0, the rows get 255, 128 and 0.
bool C3DModel::SetColorGradient(float from_r, float from_g, float from_b, float from_a, float to_r, float to_g,
                                float to_b, float to_a, EaseFunction ease) {
    ModelVertex* v = LockVertices();
    if (!v) return false;
    const float from[4] = {from_r, from_g, from_b, from_a};
    const float to[4] = {to_r, to_g, to_b, to_a};
    const UINT across = segments + 1;
    for (UINT r = 0; r <= rings; ++r) {
        const double x = static_cast<double>(r) / static_cast<double>(rings);
        const float t = ease ? ease(x) : static_cast<float>(x);
        DWORD c[4];
        for (int i = 0; i < 4; ++i) c[i] = rounded_channel(from[i] + (to[i] - from[i]) * t);
        const D3DCOLOR ring = (c[3] << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
        for (UINT s = 0; s < across; ++s) v[r * across + s].colour = ring;
    }
    // The start colour is also stored in the model, so a mesh created later begins with it; the
    // other three setters leave that field alone.
    DWORD f[4];
    for (int i = 0; i < 4; ++i) f[i] = rounded_channel(from[i]);
    colour = (f[3] << 24) | (f[0] << 16) | (f[1] << 8) | f[2];
    UnlockVertices();
    return true;
}

// Replaces only the alpha byte and keeps each vertex's red, green and blue. From 200 to 50 over 2
// rings, the middle row gets 200 + (-75) = 125.
bool C3DModel::SetAlphaGradient(int from, int to, EaseFunction ease) {
    ModelVertex* v = LockVertices();
    if (!v) return false;
    const UINT across = segments + 1;
    for (UINT r = 0; r <= rings; ++r) {
        const double x = static_cast<double>(r) / static_cast<double>(rings);
        const float t = ease ? ease(x) : static_cast<float>(x);
        const float step = t * static_cast<float>(to - from);
        // A step beyond any byte (or not a number) ends up clamped all the same.
        const int offset = std::fabs(step) < 1024.0f ? static_cast<int>(step) : (step > 0.0f ? 1024 : -1024);
        const auto alpha = static_cast<DWORD>(clamp_byte(from + offset));
        for (UINT s = 0; s < across; ++s) {
            D3DCOLOR& c = v[r * across + s].colour;
            c = (c & 0x00FFFFFFu) | (alpha << 24);
        }
    }
    UnlockVertices();
    return true;
}

bool C3DModel::SetColor(D3DCOLOR c) {
    ModelVertex* v = LockVertices();
    if (!v) return false;
    for (UINT i = 0; i < buffers->vertices.count; ++i) v[i].colour = c;
    UnlockVertices();
    return true;
}

bool C3DModel::SetAlpha(int alpha) {
    ModelVertex* v = LockVertices();
    if (!v) return false;
    const auto a = static_cast<DWORD>(clamp_byte(alpha));
    for (UINT i = 0; i < buffers->vertices.count; ++i) v[i].colour = (v[i].colour & 0x00FFFFFFu) | (a << 24);
    UnlockVertices();
    return true;
}

void C3DModel::Draw() {
    if (!buffers) return;
    // Three indices per triangle, as the meshes here are built as triangle lists.
    const UINT triangles = buffers->indices.count / 3;
    if (buffers->vertices.fvf & D3DFVF_NORMAL) {
        DrawBufferPair(buffers, triangles);
        return;
    }
    // Vertices without normals cannot be lit, so lighting is switched off for the draw and their
    // own colours show.
    dunvel::graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
    DrawBufferPair(buffers, triangles);
}

// ---- the effect ----

CEffectModel::CEffectModel(double lifetime, const EffectModelParam& param, int32_t pass)
    : CEffect(pass, 1, 1, 0.0, 5),
      param(param),
      lifetime(lifetime),
      position(param.position),
      scale(param.scale),
      rotation(param.rotation),
      colour_a(param.colour_a),
      colour_b(param.colour_b) {
    std::memcpy(uv, param.uv, sizeof uv);
    // Set before a mesh is created, so that its vertices start in the effect's first colour.
    model.colour = param.colour_a;
}

CEffectModel::~CEffectModel() {
    if (texture) texture->Release();
}

// Runs every track against the unchanged start values in param and writes the results to the
// working fields. The time step is ignored: elapsed is only read here. Once the lifetime is
// reached the tracks no longer run, and the finished hook, if there is one, decides the answer.
bool CEffectModel::Update(double) {
    if (lifetime <= elapsed) return finished ? finished(this) : false;
    auto run = [&](BillboardTrack& t, float* out, const float* base) {
        static_cast<void>(t.callback(out, base, elapsed, lifetime, t.ease, t.a, t.b));  // answers matter only past the lifetime
    };
    run(position_track, &position.x, &param.position.x);
    run(scale_track, &scale.x, &param.scale.x);
    run(rotation_track, &rotation, &param.rotation);
    run(uv_track, uv, param.uv);

    if (colour_a_track.callback != TrackNoChange || colour_b_track.callback != TrackNoChange) {
        float base_a[4], base_b[4];
        colour_floats(param.colour_a, base_a);
        colour_floats(param.colour_b, base_b);
        float a[4], b[4];
        // Prefilled with the start colours, so an end whose track writes nothing keeps its own
        // colour while the other one changes.
        std::memcpy(a, base_a, sizeof a);
        std::memcpy(b, base_b, sizeof b);
        run(colour_a_track, a, base_a);
        run(colour_b_track, b, base_b);
        const D3DCOLOR packed_a = pack_truncated(a), packed_b = pack_truncated(b);
        // Repainting locks the vertex buffer and rewrites every vertex, so it is skipped while the
        // packed bytes stay the same.
        if (packed_a != colour_a || packed_b != colour_b) {
            colour_a = packed_a;
            colour_b = packed_b;
            if (packed_a == packed_b) {
                static_cast<void>(model.SetColor(packed_a));  // a model without buffers has nothing to paint
            } else {
                static_cast<void>(model.SetColorGradient(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], colour_ease));
            }
        }
    }

    // Runs after the colour tracks because a repaint there also writes alpha. The track yields one
    // factor that scales both start alphas: 200 with a factor of 0.5 becomes 100, whatever alpha
    // was shown before.
    if (alpha_track.callback != TrackNoChange) {
        const float one = 1.0f;
        float f = 1.0f;
        run(alpha_track, &f, &one);
        auto scaled = [f](D3DCOLOR c) {
            // The cap at 1024 keeps the cast to int defined for huge factors; values above 255 are
            // clamped later, when they are written as bytes.
            const float v = static_cast<float>(c >> 24) * f;
            return v > 0.0f ? (v < 1024.0f ? static_cast<int>(v) : 1024) : 0;
        };
        const int alpha_a = scaled(param.colour_a), alpha_b = scaled(param.colour_b);
        const auto byte_a = static_cast<DWORD>(clamp_byte(alpha_a)), byte_b = static_cast<DWORD>(clamp_byte(alpha_b));
        if (byte_a != colour_a >> 24 || byte_b != colour_b >> 24) {
            if (alpha_a == alpha_b) {
                static_cast<void>(model.SetAlpha(alpha_a));
            } else {
                static_cast<void>(model.SetAlphaGradient(alpha_a, alpha_b, alpha_ease));
            }
            // Only the alpha bytes are updated, so the next comparison sees what the mesh now
            // shows.
            colour_a = (colour_a & 0x00FFFFFFu) | (byte_a << 24);
            colour_b = (colour_b & 0x00FFFFFFu) | (byte_b << 24);
        }
    }
    return true;
}

// Matrices apply from left to right to row vectors: scale, turn, then move. Scaling therefore
// works along the model's own axes, and the turn does not shift the position.
D3DXMATRIX CEffectModel::BuildWorldMatrix() const {
    D3DXMATRIX turn;
    D3DXQUATERNION q;
    if (!up_axis) {
        D3DXQuaternionRotationAxis(&q, &axis, rotation);
        D3DXMatrixRotationQuaternion(&turn, &q);
    } else {
        // With up_axis set, the model's y axis is laid onto the axis, and the rotation spins the
        // model about its own y first. Without it, the rotation goes directly about the axis.
        const D3DXMATRIX onto = turn_up_onto(axis);
        if (rotation != 0.0f) {
            const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
            D3DXMATRIX spin;
            D3DXQuaternionRotationAxis(&q, &up, rotation);
            D3DXMatrixRotationQuaternion(&spin, &q);
            D3DXMatrixMultiply(&turn, &spin, &onto);
        } else {
            turn = onto;
        }
    }
    if (camera_facing) {
        const D3DXVECTOR3& d = GetEffectView().direction;
        // The view direction is negated so that the model's y axis points back at the viewer; this
        // is applied after the model's own turn.
        const D3DXMATRIX face = turn_up_onto(D3DXVECTOR3(-d.x, -d.y, -d.z));
        D3DXMATRIX both;
        D3DXMatrixMultiply(&both, &turn, &face);
        turn = both;
    }
    D3DXMATRIX s, t, st, world;
    D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    D3DXMatrixMultiply(&st, &s, &turn);
    D3DXMatrixMultiply(&world, &st, &t);
    return world;
}

bool CEffectModel::Draw() {
    IDirect3DDevice9* d = device();
    if (!d) return true;
    using namespace dunvel::graphic;
    world_transform_guard world(BuildWorldMatrix());
    texture_stage_state_guard transform_flags(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // Two-coordinate sets enter the texture transform as (u, v, 1, 0): the
    // move sits in the third row.
    D3DXMATRIX window;
    D3DXMatrixIdentity(&window);
    // Maps mesh coordinates 0 .. 1 onto the window held in uv as left, top, right, bottom. With uv
    // = 0.25, 0, 0.5, 1, a u of 0 reads at 0.25 and a u of 1 at 0.5.
    window._11 = uv[2] - uv[0];
    window._22 = uv[3] - uv[1];
    window._31 = uv[0];
    window._32 = uv[1];
    texture_transform_guard texture_window(window);
    texture_guard bound(0, nullptr);
    const HRESULT hr = d->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<DWORD>(hr)));
    render_state_guard cull_mode(D3DRS_CULLMODE, cull ? D3DCULL_CCW : D3DCULL_NONE);
    render_state_guard z(D3DRS_ZENABLE, z_enable);
    sampler_state_guard address_u(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(address_mode));
    sampler_state_guard address_v(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(address_mode));
    // The clip guards live only inside this branch, so the plane and its enable flag are put back
    // as soon as the model is drawn.
    if (clip_enabled) {
        clip_plane_guard plane(clip_plane);
        render_state_guard enable(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
        model.Draw();
    } else {
        model.Draw();
    }
    return true;
}

// ---- shards ----

bool ShatterMesh(C3DModel* model, const char* name, int32_t pass, const D3DXMATRIX* world, const D3DXMATRIX* texture,
                 double lifetime, float speed) {
    // Turns each triangle of the mesh into a separate shard that flies away from the middle. The
    // model is only read and stays as it was. False means that nothing was made, because a buffer
    // was absent or could not be locked; true does not promise that every triangle became a shard.
    if (!model || !model->buffers || !model->buffers->vertices.buffer || !model->buffers->indices.buffer) return false;
    BufferPair& pair = *model->buffers;
    void* vertex_data = nullptr;
    void* index_data = nullptr;
    if (FAILED(pair.vertices.buffer->Lock(0, 0, &vertex_data, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY))) return false;
    if (FAILED(pair.indices.buffer->Lock(0, 0, &index_data, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY))) {
        pair.vertices.buffer->Unlock();
        return false;
    }
    const auto* vertices = static_cast<const ModelVertex*>(vertex_data);
    const auto* indices = static_cast<const uint16_t*>(index_data);
    const UINT vertex_count = pair.vertices.count;
    auto position_of = [&](UINT i) {
        D3DXVECTOR3 p(vertices[i].x, vertices[i].y, vertices[i].z);
        // Corners are moved into world space here, so the average, the centres and the flight
        // directions are all in world units.
        if (world) D3DXVec3TransformCoord(&p, &p, world);
        return p;
    };
    auto uv_of = [&](UINT i, float* out) {
        const float u = vertices[i].u, v = vertices[i].v;
        if (texture) {
            // The same mapping the texture stage applies to two coordinates, with the offset in
            // the third row, so shards can keep the part of the texture the whole model showed.
            out[0] = u * texture->_11 + v * texture->_21 + texture->_31;
            out[1] = u * texture->_12 + v * texture->_22 + texture->_32;
        } else {
            out[0] = u;
            out[1] = v;
        }
    };
    // The mean of all vertices is the point the shards fly away from; the repeated seam column
    // counts twice in it.
    D3DXVECTOR3 average(0.0f, 0.0f, 0.0f);
    for (UINT i = 0; i < vertex_count; ++i) average += position_of(i);
    if (vertex_count > 0) average /= static_cast<float>(vertex_count);

    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (UINT t = 0; t + 3 <= pair.indices.count; t += 3) {
        UINT corner_index[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            corner_index[k] = indices[t + k];
            inside = inside && corner_index[k] < vertex_count;
        }
        if (!inside) continue;  // an index past the vertices names nothing to break off
        D3DXVECTOR3 corners[3];
        for (int k = 0; k < 3; ++k) corners[k] = position_of(corner_index[k]);
        const D3DXVECTOR3 centre = (corners[0] + corners[1] + corners[2]) / 3.0f;
        // Spreads the lifetimes so that shards do not all vanish together: a random value of 0
        // gives 0.7 of the lifetime, 0.5 gives about 1.0 of it.
        const double shard_life = (0.7 + 0.59999996 * RandomUnitFloat()) * lifetime;
        BillboardParam param;
        SetBillboardParam(&param, centre, D3DXVECTOR2(1.0f, 1.0f), 0xFFFFFFFFu, whole, 0.0f);
        auto* shard = new CTriangle(shard_life, param, pass);
        shard->up_axis = 0;
        const float azimuth = kTwoPi * RandomUnitFloat();
        const float elevation = kTwoPi * RandomUnitFloat();
        shard->axis = DirectionFromAngles(azimuth, elevation);
        // Skips this shard without leaving the loop, so the remaining triangles are still handled
        // and both buffers are still unlocked below.
        if (!AddBillboard(shard)) continue;
        static_cast<void>(LoadEffectTexture(&shard->texture, name));  // a missing texture draws untextured
        for (int k = 0; k < 3; ++k) {
            // Corners are stored relative to the triangle's centre, which is the shard's position,
            // so the shard starts exactly where its triangle was.
            shard->corners[k] = corners[k] - centre;
            uv_of(corner_index[k], shard->corner_uv[k]);
            shard->corner_colours[k] = vertices[corner_index[k]].colour;
        }
        D3DXVECTOR3 away = centre - average;
        D3DXVec3Normalize(&away, &away);
        // Each shard draws its own speed factor, from about 0.7 up to 1.3, separate from the one
        // used for its lifetime.
        away *= (0.7f + 0.59999996f * RandomUnitFloat()) * speed;
        BillboardTrack& move = shard->tracks[kTrackPosition];
        move.callback = TrackRate3;
        move.ease = EaseSqrt;
        move.a[0] = away.x;
        move.a[1] = away.y;
        move.a[2] = away.z;
        BillboardTrack& spin = shard->tracks[kTrackRotation];
        spin.callback = TrackRate1;
        spin.ease = EaseLinear;
        // Shifts the random range to -π .. π, so shards spin in either direction; a random value
        // of 0.25 gives -π/2.
        spin.a[0] = kTwoPi * RandomUnitFloat() - kPi;
        BillboardTrack& fade = shard->tracks[kTrackAlpha];
        fade.callback = TrackFadeInOut;
        fade.ease = EaseLinear;
        fade.a[0] = 0.0f;
        fade.b[0] = 0.7f;
    }
    // Unlocked only after the loop, because the position and texture helpers read the locked
    // memory for each triangle.
    pair.indices.buffer->Unlock();
    pair.vertices.buffer->Unlock();
    return true;
}
