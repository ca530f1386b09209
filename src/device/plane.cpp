/*
 * Builds, transforms and draws textured planes, and makes render surfaces that can be created
 * again after a device reset. LoadTexture, CreateTexture and CreateFromTextureRect each lay out a
 * four-vertex strip and pass it to CreateVB, which keeps an untransformed copy beside the Direct3D
 * buffer. Transform writes from that copy into the buffer, and Draw runs it first when a dirty
 * flag is set, so code that changes a position or colour field must also set the matching flag. A
 * plane's offscreen surface is separate from this path. Constructors and final releases edit the
 * shared lists under the resource lock.
 */
#include "device/plane.h"

#include "device/d3d_app.h"
#include "device/resource_lock.h"
#include "device/texture_names.h"
#include "engine/archive.h"
#include "engine/log.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

using dunvel::device::resource_lock;

// Built on first use, so a plane constructed during static initialisation already finds its list.
std::vector<D3DPlane*>& planes() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<D3DPlane*>;
    return *list;
}

std::vector<D3DSurface*>& surfaces() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new std::vector<D3DSurface*>;
    return *list;
}

// Null comes back both for null text and for a failed allocation, so callers that must tell the
// two apart have to test the input themselves. The result belongs to the caller and is freed with
// delete[].
char* copy_text(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

const char* or_null_text(const char* text) { return text ? text : "(NULL)"; }

// Takes the pointer by reference so that it is null afterwards, which makes a second release of
// the same member harmless.
template <class T> void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The whole file, or null (the reader logs a missing file).
struct file_block {
    // Owned by this object and given back with LocalFree, which is why copying is deleted: two
    // copies would free the same block twice.
    void* data = nullptr;
    DWORD size = 0;
    explicit file_block(const char* path) {
        if (!path) return;
        // The length -1 tells the conversion that the path ends at its terminating zero.
        const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
        data = LoadFile(wide.c_str(), &size, 0);
    }
    ~file_block() {
        if (data) LocalFree(data);
    }
    file_block(const file_block&) = delete;
    file_block& operator=(const file_block&) = delete;
};

float* vertex_floats(uint8_t* vertex) { return reinterpret_cast<float*>(vertex); }

}  // namespace

// ---- D3DPlane ----

D3DPlane::D3DPlane() {
    resource_lock lock;
    planes().push_back(this);
}

// Reached through Release when the count falls to zero. The lock is held throughout, so a thread
// that walks the list under the same lock never meets a half-released plane. Erasing by address
// keeps the creation order of the planes that remain.
D3DPlane::~D3DPlane() {
    resource_lock lock;
    release(surface);
    release(surface_copy);
    if (texture) texture->Release();
    texture = nullptr;
    release(vertex_buffer);
    delete[] name;
    name = nullptr;
    auto& list = planes();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

int32_t D3DPlane::Release() {
    // The count is kept in a local because the member is gone once delete this has run.
    const int32_t left = --refcount;
    if (left == 0) delete this;
    return left;
}

// Gives the live list, not a copy: the last Release of a plane during a walk erases its entry and
// shifts the later ones, so such a loop must not go on with its old iterators.
const std::vector<D3DPlane*>& D3DPlane::List() { return planes(); }

HRESULT D3DPlane::SetName(const char* new_name) {
    // Copied before the old name is freed, so new_name may point into the current name. If the
    // copy fails, the old name is gone as well and the plane is left unnamed.
    char* copy = copy_text(new_name);
    delete[] name;
    name = copy;
    return copy ? S_OK : E_OUTOFMEMORY;
}

void D3DPlane::ReleaseSurfaces() {
    release(surface);
    release(surface_copy);
}

HRESULT D3DPlane::CreateSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* log_name) {
    // Both surfaces go first, because the create calls below write straight into these members and
    // would otherwise leak what they held.
    ReleaseSurfaces();
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    HRESULT hr = E_FAIL;
    if (d) {
        hr = d->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr);
        // A default-pool surface gets a system-memory twin of equal size and format, since
        // UpdateSurface copies from system memory to the default pool. LoadSurface decodes into
        // the twin and RestoreSurface refills from it. If the twin can't be made, the failure
        // branch drops the first surface too.
        if (SUCCEEDED(hr) && pool == D3DPOOL_DEFAULT)
            hr = d->CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &surface_copy, nullptr);
    }
    if (FAILED(hr)) {
        ReleaseSurfaces();
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::CreateSurface", GetErrorText(hr), or_null_text(log_name));
        return hr;
    }
    flags |= flag_surface;
    surface_width = width;
    surface_height = height;
    surface_pool = pool;
    return hr;
}

HRESULT D3DPlane::LoadSurface(const char* path, D3DFORMAT format, D3DPOOL pool) {
    // A Direct3D 9Ex device doesn't support the managed pool, so such a request becomes a
    // default-pool surface with a system-memory copy.
    if (pool == D3DPOOL_MANAGED) pool = D3DPOOL_DEFAULT;
    file_block file(path);
    // Shared exit for failures after the file was read: it drops both surfaces, even ones that
    // existed before the call, so the plane never keeps a partly loaded image.
    auto fail = [&](HRESULT hr) {
        ReleaseSurfaces();
        flags &= ~flag_surface;
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::LoadSurface", GetErrorText(hr), or_null_text(path));
        return hr;
    };
    if (!file.data) {
        ReleaseSurfaces();
        flags &= ~flag_surface;
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    // An existing surface is kept and overwritten. The format and pool arguments therefore matter
    // only when there is no surface yet, and the image's size is read only then.
    if (!surface) {
        if (!D3DApp::current_device()) return fail(E_FAIL);
        D3DXIMAGE_INFO info{};
        if (FAILED(hr = D3DXGetImageInfoFromFileInMemory(file.data, file.size, &info))) return fail(hr);
        if (format == D3DFMT_UNKNOWN) format = info.Format;
        if (FAILED(hr = dunvel::device::choose_format(format, D3DRTYPE_SURFACE))) return fail(hr);
        // CreateSurface logs its own failure.
        if (FAILED(hr = CreateSurface(info.Width, info.Height, format, pool, path))) {
            flags &= ~flag_surface;
            return hr;
        }
    }
    // Without a twin the image is decoded directly into the surface. With one it goes into the
    // twin and is then uploaded, so the twin always matches what a successful load put on the
    // device.
    if (!surface_copy) {
        hr = D3DXLoadSurfaceFromFileInMemory(surface, palette, nullptr, file.data, file.size, nullptr,
                                             D3DX_FILTER_NONE, 0, nullptr);
    } else {
        hr = D3DXLoadSurfaceFromFileInMemory(surface_copy, palette, nullptr, file.data, file.size, nullptr,
                                             D3DX_FILTER_NONE, 0, nullptr);
        IDirect3DDevice9Ex* d = D3DApp::current_device();
        if (SUCCEEDED(hr)) hr = d ? d->UpdateSurface(surface_copy, nullptr, surface, nullptr) : E_FAIL;
    }
    if (FAILED(hr)) return fail(hr);
    // A name set earlier wins; otherwise the file name part of the path becomes the name shown in
    // later log lines.
    if (!name) SetName(dunvel::device::file_name_part(path));
    return hr;
}

HRESULT D3DPlane::RestoreSurface() {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    // Without a twin there is nothing to copy from, and surfaces outside the default pool survive
    // a reset, so both cases count as success.
    if (!surface_copy || surface_pool != D3DPOOL_DEFAULT) return S_OK;
    // From here hr guards each step: with no device it is already a failure, so d is never
    // dereferenced while null.
    HRESULT hr = d ? S_OK : E_FAIL;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(hr)) hr = surface_copy->GetDesc(&desc);
    // The size and format come from the twin's description, so the new surface matches it, as
    // UpdateSurface requires equal formats.
    if (SUCCEEDED(hr) && !surface)
        hr = d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT, &surface, nullptr);
    if (SUCCEEDED(hr)) hr = d->UpdateSurface(surface_copy, nullptr, surface, nullptr);
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DPlane::RestoreSurface", GetErrorText(hr), or_null_text(name));
    return hr;
}

// Drops the buffer, the untransformed copy and the count together, because Transform walks the
// first two using the third. The stride, format and primitive type keep their last values.
HRESULT D3DPlane::ReleaseVB() {
    release(vertex_buffer);
    vertices.clear();
    vertex_count = 0;
    flags &= ~flag_vertex_buffer;
    return S_OK;
}

HRESULT D3DPlane::CreateVB(D3DPRIMITIVETYPE type, DWORD new_fvf, const void* source, UINT count, DWORD usage,
                           D3DPOOL pool) {
    // This clears the plane's own vertices, so source must not point into them. RemakeVB_TVertex2
    // builds a separate array for that reason.
    ReleaseVB();
    UINT new_stride;
    // The two accepted formats share their first 20 bytes: position at 0, rhw at 12 and diffuse
    // colour at 16. The fixed offsets here and in Transform depend on that, so a new format has to
    // keep the same start.
    if (new_fvf == TVertex_FVF) {
        new_stride = sizeof(TVertex);
    } else if (new_fvf == TVertex2_FVF) {
        new_stride = sizeof(TVertex2);
    } else {
        DebugPrintA("%s: invalid fvf format.", "D3DPlane::CreateVB");
        return E_INVALIDARG;
    }
    auto fail = [&](HRESULT hr) {
        ReleaseVB();
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::CreateVB", GetErrorText(hr), or_null_text(name));
        return hr;
    };
    try {
        // The byte count is computed in size_t, and a failed allocation is turned into an HRESULT
        // so that no exception leaves the method.
        vertices.assign(size_t(new_stride) * count, 0);
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY);
    }
    // With no source the vertices still need usable defaults: rhw 1 and opaque white, with
    // position and texture coordinates left at zero. A given source overwrites all of it.
    for (UINT i = 0; i < count; ++i) {
        uint8_t* v = vertices.data() + size_t(i) * new_stride;
        const float rhw = 1.0f;
        const D3DCOLOR white = 0xFFFFFFFF;
        std::memcpy(v + 12, &rhw, 4);
        std::memcpy(v + 16, &white, 4);
    }
    if (source && count) std::memcpy(vertices.data(), source, vertices.size());
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    const HRESULT hr = d ? d->CreateVertexBuffer(new_stride * count, usage, new_fvf, pool, &vertex_buffer, nullptr)
                         : E_FAIL;
    if (FAILED(hr)) return fail(hr);
    flags |= flag_vertex_buffer;
    primitive_type = type;
    fvf = new_fvf;
    stride = new_stride;
    vertex_count = count;
    // The new Direct3D buffer has no defined contents until this full pass has filled it from the
    // vertex copy, so the fields above must be set first.
    return Transform(true);
}

HRESULT D3DPlane::RemakeVB_TVertex2() {
    if (vertices.empty() && vertex_count == 0 && !vertex_buffer) return E_FAIL;
    if (fvf == TVertex2_FVF) return S_OK;
    // Usage and pool are read from the current buffer before CreateVB releases it, so the wider
    // buffer is made the same way. The defaults apply when no buffer exists.
    D3DVERTEXBUFFER_DESC desc{};
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_SYSTEMMEM;
    if (vertex_buffer && SUCCEEDED(vertex_buffer->GetDesc(&desc))) {
        usage = desc.Usage;
        pool = desc.Pool;
    }
    std::vector<TVertex2> wide(vertex_count);
    for (UINT i = 0; i < vertex_count; ++i) {
        TVertex v;
        std::memcpy(&v, vertices.data() + size_t(i) * sizeof(TVertex), sizeof v);
        // The second coordinate set starts as a copy of the first, so a second texture stage would
        // sample the same place until someone changes it.
        wide[i] = {v.x, v.y, v.z, v.rhw, v.diffuse, v.u, v.v, v.u, v.v};
    }
    const HRESULT hr = CreateVB(primitive_type, TVertex2_FVF, wide.data(), vertex_count, usage, pool);
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DPlane::RemakeVB_TVertex2", GetErrorText(hr), or_null_text(name));
    return hr;
}

// Rewrites the Direct3D buffer from the untransformed vertices, so repeated calls don't accumulate
// error. A full pass copies everything; otherwise positions are recomputed only when flagged
// dirty, and colours are patched in place.
HRESULT D3DPlane::Transform(bool full) {
    D3DXMATRIX m, step;
    // The products apply from left to right: move the pivot to the origin, mirror, scale, rotate,
    // then place. For example, with pivot_x 16, scale_x -2, angle 0 and x 100, a vertex at 48 goes
    // to 32, -32, -64 and finally 36.
    D3DXMatrixTranslation(&m, -pivot_x, -pivot_y, 0.0f);
    // A negative scale is done as a half turn about the other axis, which negates the coordinate.
    // The scaling step then uses the absolute value, so the sign isn't applied twice.
    if (scale_x < 0) m *= *D3DXMatrixRotationY(&step, D3DX_PI);
    if (scale_y < 0) m *= *D3DXMatrixRotationX(&step, D3DX_PI);
    m *= *D3DXMatrixScaling(&step, std::fabs(scale_x), std::fabs(scale_y), 1.0f);
    m *= *D3DXMatrixRotationZ(&step, angle);
    m *= *D3DXMatrixTranslation(&step, x, y, z);

    // Starts as an inverted box so that the first vertex sets all four edges. With no vertices, or
    // after a failed lock, it stays inverted, with the minimum above the maximum.
    bounds[0] = bounds[1] = FLT_MAX;
    bounds[2] = bounds[3] = -FLT_MAX;
    void* locked = nullptr;
    // Locked without the discard flag, because a pass that isn't full reads old positions and
    // colours back from the buffer.
    HRESULT hr = vertex_buffer ? vertex_buffer->Lock(0, 0, &locked, 0) : E_FAIL;
    if (FAILED(hr)) {
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::Transform", GetErrorText(hr), or_null_text(name));
        return hr;
    }
    const bool move = full || (flags & flag_position_dirty);
    for (UINT i = 0; i < vertex_count; ++i) {
        const uint8_t* from = vertices.data() + size_t(i) * stride;
        auto* to = static_cast<uint8_t*>(locked) + size_t(i) * stride;
        // rhw, colour and texture coordinates follow the position.
        if (full) std::memcpy(to + 12, from + 12, stride - 12);
        if (move) {
            float p[3];
            std::memcpy(p, from, sizeof p);
            // Quads are laid out half a pixel up and to the left. Snapping removes that offset
            // before the transform and puts it back after, so it isn't scaled or rotated: a left
            // edge of -0.5 at scale 2 and x 10 lands on 9.5, where it would otherwise land on 9.
            const float half = (flags & flag_snap) ? 0.5f : 0.0f;
            D3DXVECTOR3 v(p[0] + half, p[1] + half, p[2]);
            D3DXVec3TransformCoord(&v, &v, &m);
            // Pre-transformed vertices carry their depth directly, so z is held within 0 to 1.
            const float out[3] = {v.x - half, v.y - half, std::clamp(v.z, 0.0f, 1.0f)};
            std::memcpy(to, out, sizeof out);
        }
        D3DCOLOR c;
        std::memcpy(&c, to + 16, 4);
        if (flags & flag_colour_dirty) c = colour;
        // Replaces the top byte alone: 0xFF112233 with a plane colour of 0x80FFFFFF becomes
        // 0x80112233. When the colour flag is set too, that step has already copied the whole
        // value and this changes nothing.
        if (flags & flag_alpha_dirty) c = (c & 0x00FFFFFF) | (colour & 0xFF000000);
        std::memcpy(to + 16, &c, 4);
        const float* position = vertex_floats(to);
        bounds[0] = std::min(bounds[0], position[0]);
        bounds[1] = std::min(bounds[1], position[1]);
        bounds[2] = std::max(bounds[2], position[0]);
        bounds[3] = std::max(bounds[3], position[1]);
    }
    vertex_buffer->Unlock();
    // Cleared only after a successful pass. A failed lock returns earlier and leaves the flags
    // set, so the next Draw tries again.
    flags &= ~(flag_position_dirty | flag_colour_dirty | flag_alpha_dirty);
    return hr;
}

// The image may fill only part of its texture, so the far coordinates are image size over texture
// size: 100 by 50 in 128 by 64 gives 0.78125 for both. Mirroring swaps left and right, so u runs
// from 0.78125 down to 0. A zero texture size gives 0 instead of a division by zero.
HRESULT D3DPlane::make_quad(UINT width, UINT height, UINT texture_width, UINT texture_height, bool mirror) {
    const float w = float(width), h = float(height);
    const float umax = texture_width ? w / float(texture_width) : 0.0f;
    const float vmax = texture_height ? h / float(texture_height) : 0.0f;
    const float left = mirror ? umax : 0.0f, right = mirror ? 0.0f : umax;
    // The half-pixel shift lines texels up with pixel centres in Direct3D 9, so an unscaled plane
    // at whole coordinates shows its image unblurred. The order is top left, top right, bottom
    // left, bottom right, as a strip needs.
    const TVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, left, 0},
        {w - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, right, 0},
        {-0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, left, vmax},
        {w - 0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, right, vmax},
    };
    return CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, quad, 4, 0, D3DPOOL_SYSTEMMEM);
}

HRESULT D3DPlane::LoadTexture(const char* path, DWORD texture_flags, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // The old texture and its vertices are dropped before the load, so a failed load leaves the
    // plane empty rather than showing the previous image.
    if (texture) texture->Release();
    texture = nullptr;
    flags &= ~(flag_borrowed_texture | flag_own_texture);
    ReleaseVB();
    HRESULT hr = D3DTexture::CreateFromFile(path, texture_flags, usage, format, pool, &texture);
    if (SUCCEEDED(hr)) {
        if (!name) SetName(dunvel::device::file_name_part(path));
        // The same bit serves in the load flags and the plane's flags. It is stored or cleared
        // here so that a later CreateTexture, which has no such argument, keeps the mirroring.
        const bool mirror = (texture_flags & flag_mirror_u) != 0;
        if (mirror) flags |= flag_mirror_u;
        else flags &= ~flag_mirror_u;
        hr = make_quad(texture->image_width, texture->image_height, texture->texture_width, texture->texture_height,
                       mirror);
        surface_width = texture->image_width;
        surface_height = texture->image_height;
        surface_pool = pool;
    }
    // Also reached when the texture loaded but its quad failed, hence the check for a texture to
    // release.
    if (FAILED(hr)) {
        if (texture) texture->Release();
        texture = nullptr;
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::LoadTexture", GetErrorText(hr), or_null_text(path));
    }
    return hr;
}

HRESULT D3DPlane::CreateTexture(UINT width, UINT height, DWORD usage, D3DFORMAT format, bool set_surface_size) {
    if (texture) texture->Release();
    texture = nullptr;
    flags &= ~(flag_borrowed_texture | flag_own_texture);
    ReleaseVB();
    HRESULT hr = D3DTexture::CreateEmpty(width, height, usage, format, D3DPOOL_DEFAULT, &texture);
    if (SUCCEEDED(hr)) {
        flags |= flag_own_texture;
        // The quad covers the requested size, while the texture's own dimensions set the
        // coordinate scale, so a texture made larger than asked for shows only the requested part.
        hr = make_quad(width, height, texture->texture_width, texture->texture_height, (flags & flag_mirror_u) != 0);
        if (set_surface_size) {
            surface_width = texture->image_width;
            surface_height = texture->image_height;
            surface_pool = D3DPOOL_DEFAULT;
        }
    }
    if (FAILED(hr)) {
        if (texture) texture->Release();
        texture = nullptr;
        flags &= ~flag_own_texture;
        DebugPrintA("%s: %s", "D3DPlane::CreateTexture", GetErrorText(hr));
    }
    return hr;
}

HRESULT D3DPlane::Draw(bool set_blend) {
    auto fail = [&](HRESULT hr) {
        DebugPrintA("%s: %s \"%s\"", "D3DPlane::Draw", GetErrorText(hr), or_null_text(name));
        return hr;
    };
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d || !vertex_buffer) return fail(E_FAIL);
    HRESULT hr = S_OK;
    // Pending changes are written here, so several field changes between two draws cost one pass
    // over the vertices.
    if (flags & (flag_position_dirty | flag_colour_dirty | flag_alpha_dirty)) {
        if (FAILED(hr = Transform(false))) return fail(hr);
    }
    // With no filter chosen, the sampler keeps whatever state the previous drawing left.
    if (filter != D3DTEXF_NONE) {
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    }
    if (set_blend) {
        d->SetRenderState(D3DRS_SRCBLEND, source_blend);
        d->SetRenderState(D3DRS_DESTBLEND, dest_blend);
    }
    // A strip of fewer than three vertices has no triangle to draw.
    if (vertex_count < 3) return S_OK;
    if (FAILED(hr = d->SetStreamSource(0, vertex_buffer, 0, stride))) return fail(hr);
    if (FAILED(hr = d->SetFVF(fvf))) return fail(hr);
    // A failure here is logged but doesn't stop the draw. A plane without a texture binds null, so
    // an earlier plane's texture isn't reused.
    const HRESULT texture_hr = d->SetTexture(0, texture ? texture->texture : nullptr);
    if (FAILED(texture_hr)) DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(texture_hr));
    // A strip or fan of n vertices has n - 2 triangles, so a quad draws two. The check above keeps
    // this unsigned subtraction from wrapping. Lists of separate triangles would need another
    // count.
    if (FAILED(hr = d->DrawPrimitive(primitive_type, 0, vertex_count - 2))) return fail(hr);
    return hr;
}

// Without a callback there is nothing to do, which counts as success. A zero result from the
// callback is logged and returned as E_FAIL, and the callback stays set.
HRESULT D3DPlane::Update(double elapsed) {
    if (!update) return S_OK;
    if (update(this, elapsed, user)) return S_OK;
    DebugPrintA("%s: %s \"%s\"", "D3DPlane::Update", GetErrorText(E_FAIL), or_null_text(name));
    return E_FAIL;
}

HRESULT D3DPlane::CreateFromFile(const char* path, bool as_texture, DWORD texture_flags, D3DFORMAT format,
                                 D3DPOOL pool, D3DPlane** out) {
    *out = nullptr;
    auto* plane = new (std::nothrow) D3DPlane();
    if (!plane) return E_OUTOFMEMORY;
    // The plane is handed out whether or not the load succeeds, so the caller must release it even
    // when the result is a failure. Only a failed allocation leaves the output null.
    const HRESULT hr = as_texture ? plane->LoadTexture(path, texture_flags, 0, format, pool)
                                  : plane->LoadSurface(path, format, pool);
    *out = plane;
    return hr;
}

HRESULT D3DPlane::CreateFromTextureRect(D3DTexture* source, const RECT* rect, D3DPlane** out) {
    *out = nullptr;
    if (!source) return E_INVALIDARG;
    auto* plane = new (std::nothrow) D3DPlane();
    if (!plane) return E_OUTOFMEMORY;
    const RECT r = rect ? *rect
                        : RECT{0, 0, static_cast<LONG>(source->texture_width),
                               static_cast<LONG>(source->texture_height)};
    // A texture size of zero is replaced by 1 to avoid dividing by zero. For a 256 by 128 texture
    // and the rectangle 64, 32 to 128, 96, the quad is 64 by 64 with u from 0.25 to 0.5 and v from
    // 0.25 to 0.75.
    const float tw = source->texture_width ? float(source->texture_width) : 1.0f;
    const float th = source->texture_height ? float(source->texture_height) : 1.0f;
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    const float u0 = float(r.left) / tw, u1 = float(r.right) / tw, v0 = float(r.top) / th, v1 = float(r.bottom) / th;
    const TVertex quad[4] = {
        {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u0, v0},
        {w - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u1, v0},
        {-0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, u0, v1},
        {w - 0.5f, h - 0.5f, 0, 1, 0xFFFFFFFF, u1, v1},
    };
    // In system memory like every plane buffer: a reset drops default-pool
    // buffers and nothing would make this one again.
    const HRESULT hr = plane->CreateVB(D3DPT_TRIANGLESTRIP, TVertex_FVF, quad, 4, 0, D3DPOOL_SYSTEMMEM);
    plane->ReleaseSurfaces();
    plane->flags &= ~flag_surface;
    // The plane takes its own reference, which its destructor gives back, so the caller may
    // release the texture while the plane still shows it.
    source->AddRef();
    plane->texture = source;
    plane->flags |= flag_borrowed_texture;
    *out = plane;
    return hr;
}

// ---- D3DSurface ----

D3DSurface::D3DSurface() {
    resource_lock lock;
    surfaces().push_back(this);
}

D3DSurface::~D3DSurface() = default;

int32_t D3DSurface::Release() {
    const int32_t left = --refcount;
    if (left != 0) return left;
    // A local object, so it unlocks after delete this without touching the destroyed surface. The
    // pointer and name are released here because the destructor is defaulted and frees neither.
    resource_lock lock;
    release(surface);
    delete[] name;
    name = nullptr;
    auto& list = surfaces();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    delete this;
    return 0;
}

const std::vector<D3DSurface*>& D3DSurface::List() { return surfaces(); }

// Common end of the three create functions. It stores the description that Restore later rebuilds
// from, and logs before releasing because the release frees the name. On failure the half-made
// surface is unlisted and destroyed, and the caller's pointer stays null.
HRESULT D3DSurface::finish(D3DSurface* made, HRESULT hr, const char* operation, D3DSurface** out) {
    if (SUCCEEDED(hr)) hr = made->surface->GetDesc(&made->desc);
    if (FAILED(hr)) {
        DebugPrintA("%s: %s \"%s\"", operation, GetErrorText(hr), or_null_text(made->name));
        made->Release();
        return hr;
    }
    *out = made;
    return hr;
}

HRESULT D3DSurface::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                       DWORD quality, BOOL lockable, const char* name, D3DSurface** out) {
    *out = nullptr;
    auto* made = new (std::nothrow) D3DSurface();
    if (!made) return E_OUTOFMEMORY;
    made->name = copy_text(name);
    made->lockable = lockable;
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    const HRESULT hr = d ? d->CreateRenderTarget(width, height, format, multisample, quality, lockable,
                                                 &made->surface, nullptr)
                         : E_FAIL;
    return finish(made, hr, "D3DSurface::CreateRenderTarget", out);
}

HRESULT D3DSurface::CreateDepthStencil(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                       DWORD quality, BOOL discard, const char* name, D3DSurface** out) {
    *out = nullptr;
    auto* made = new (std::nothrow) D3DSurface();
    if (!made) return E_OUTOFMEMORY;
    made->name = copy_text(name);
    made->discard = discard;
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    const HRESULT hr = d ? d->CreateDepthStencilSurface(width, height, format, multisample, quality, discard,
                                                        &made->surface, nullptr)
                         : E_FAIL;
    return finish(made, hr, "D3DSurface::CreateDepthStencil", out);
}

HRESULT D3DSurface::CreateOffscreenPlain(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, const char* name,
                                         D3DSurface** out) {
    *out = nullptr;
    auto* made = new (std::nothrow) D3DSurface();
    if (!made) return E_OUTOFMEMORY;
    made->name = copy_text(name);
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    const HRESULT hr = d ? d->CreateOffscreenPlainSurface(width, height, format, pool, &made->surface, nullptr) : E_FAIL;
    return finish(made, hr, "D3DSurface::CreateOffscreenPlain", out);
}

HRESULT D3DSurface::Restore() {
    if (surface || desc.Pool != D3DPOOL_DEFAULT) return S_OK;
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    HRESULT hr = E_FAIL;
    if (d) {
        // The kind is told by which field has left -1: CreateRenderTarget stores lockable and
        // CreateDepthStencil stores discard, and both TRUE and FALSE differ from -1. If neither is
        // set, the surface is a plain offscreen one.
        if (lockable != -1)
            hr = d->CreateRenderTarget(desc.Width, desc.Height, desc.Format, desc.MultiSampleType,
                                       desc.MultiSampleQuality, lockable, &surface, nullptr);
        else if (discard != -1)
            hr = d->CreateDepthStencilSurface(desc.Width, desc.Height, desc.Format, desc.MultiSampleType,
                                              desc.MultiSampleQuality, discard, &surface, nullptr);
        else
            hr = d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_DEFAULT, &surface,
                                                nullptr);
    }
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DSurface::Restore", GetErrorText(hr), or_null_text(name));
    return hr;
}
