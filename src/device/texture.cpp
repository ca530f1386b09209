/*
 * Builds Direct3D 9 textures from files, memory pictures or bare sizes, shares them by path, and
 * fills, patches, saves and draws them. New appends an object to one process-wide list, SetPath
 * moves it to its place by hash, and Find searches that list by hash and then by path. A file load
 * looks for a live match, then for a released texture whose recipe matches, and only then reads
 * the file. Release at count 0 either parks a texture for such reuse or destroys it. List changes
 * happen under resource_lock, which nests: take_kept holds it while calling SetPath and Release.
 */
#include "device/texture.h"

#include "device/d3d_app.h"
#include "device/resource_lock.h"
#include "device/texture_file_cache.h"
#include "device/texture_names.h"
#include "engine/graphic_services.h"
#include "engine/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Read at each load, where 0 counts as 1. A change affects later loads only, which is why the
// value is also part of the recipe that a kept texture must match.
UINT D3D_TextureDivisor = 1;
// The depth DrawF gives to the four corners of its quad.
float D3D_ScreenZ = 0.0f;
float interface_scale = 1.0f;
int TextureLoadMode = 0;

namespace {

using dunvel::device::resource_lock;

// Neither vector counts as a reference. A texture is in `items` from New until its count reaches
// 0, and then in `kept` or gone; Release and take_kept move it between the two under the lock, so
// it is not in both.
struct texture_list {
    std::vector<D3DTexture*> items;  // descending hash
    bool needs_sort = false;
    std::vector<D3DTexture*> kept;  // released, waiting to be taken back; oldest first
};

// Callers hold resource_lock while they read or change what this returns.
texture_list& textures() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const list = new texture_list;
    return *list;
}

// Strict order, so that textures with equal hashes count as equivalent: the stable sort leaves
// them in insertion order and equal_range finds them as one run.
bool by_descending_hash(const D3DTexture* a, const D3DTexture* b) { return a->hash > b->hash; }

const char* or_null_text(const char* text) { return text ? text : "(NULL)"; }
// The result may point into `text`, so it is good only while that string lives and is unchanged.
const char* or_no_name(const std::string& text) { return text.empty() ? "no name" : text.c_str(); }

// These two results alone make the creators try again in system memory; any other failure ends the
// creation at once.
bool out_of_memory(HRESULT hr) { return hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY; }

// Decides both how a file is read and whether CreateFromFile may keep or take back a texture,
// since a kept texture stands for an entry of that cache.
bool use_file_cache() { return EnableImageCache != 0 && D3D_ImageCacheBypass == 0; }

// The next format to try when the device refuses `format`; false: give up.
bool fallback_format(D3DFORMAT& format) {
    // The chain ends at R5G6B5, so choose_format cannot loop for ever. A8R8G8B8 goes to A4R4G4B4,
    // then through the default to X8R8G8B8, then to R5G6B5, then gives up; a compressed format
    // starts with the default step and loses its alpha there.
    switch (format) {
    case D3DFMT_A8R8G8B8: format = D3DFMT_A4R4G4B4; return true;
    case D3DFMT_X8R8G8B8: format = D3DFMT_R5G6B5; return true;
    case D3DFMT_R5G6B5: return false;
    default: format = D3DFMT_X8R8G8B8; return true;
    }
}

using dunvel::device::choose_format;

// A Direct3D 9Ex device does not accept the managed pool, so such requests become default-pool
// ones. Release applies the same mapping when it compares pools.
D3DPOOL without_managed(D3DPOOL pool) { return pool == D3DPOOL_MANAGED ? D3DPOOL_DEFAULT : pool; }

// Level 0 of a plain texture, or of one face of a cube texture (one reference).
IDirect3DSurface9* level0(IDirect3DBaseTexture9* texture, bool cube, int face = 0) {
    // Starts null, so a failed call below also returns null and callers need test only the
    // pointer.
    IDirect3DSurface9* surface = nullptr;
    if (!texture) return nullptr;
    if (cube)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0,
                                                                          &surface);
    else
        static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &surface);
    return surface;
}

// One level of the texture's size and format, in `pool`: the backup and its restore make the same shape.
HRESULT create_level0(IDirect3DDevice9Ex* d, bool cube, UINT width, UINT height, DWORD usage, D3DFORMAT format,
                      D3DPOOL pool, IDirect3DBaseTexture9** out) {
    // A cube has one edge length, so `height` is ignored here.
    if (cube) {
        IDirect3DCubeTexture9* made = nullptr;
        const HRESULT hr = D3DXCreateCubeTexture(d, width, 1, usage, format, pool, &made);
        *out = made;
        return hr;
    }
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = D3DXCreateTexture(d, width, height, 1, usage, format, pool, &made);
    *out = made;
    return hr;
}

// Copies level 0 of the one face of a plain texture or of all six faces of a cube, stopping at the
// first failure. A null `from` or `to` gives E_FAIL through level0. With `to_device`, the caller
// must have checked that a device exists.
HRESULT copy_level0(IDirect3DBaseTexture9* from, IDirect3DBaseTexture9* to, bool cube, bool to_device) {
    HRESULT hr = S_OK;
    for (int face = 0; face < (cube ? 6 : 1) && SUCCEEDED(hr); ++face) {
        IDirect3DSurface9* source = level0(from, cube, face);
        IDirect3DSurface9* dest = level0(to, cube, face);
        // UpdateSurface copies from system memory to the default pool only, so it serves the
        // restore; the way back goes through D3DX, unscaled.
        if (!source || !dest)
            hr = E_FAIL;
        else if (to_device)
            hr = D3DApp::current_device()->UpdateSurface(source, nullptr, dest, nullptr);
        else
            hr = D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_NONE, 0);
        // Released on the failing path too: one of the two may have been obtained when the other
        // was not.
        if (source) source->Release();
        if (dest) dest->Release();
    }
    return hr;
}

}  // namespace

// ---- list and names ----

const std::vector<D3DTexture*>& D3DTexture::List() { return textures().items; }

// The new texture goes to the back of the list, where SetPath expects it. Callers give it up with
// Release, not delete, so that it also leaves the list. Null means out of memory.
D3DTexture* D3DTexture::New() {
    auto* texture = new (std::nothrow) D3DTexture();
    if (!texture) return nullptr;
    resource_lock lock;
    textures().items.push_back(texture);
    return texture;
}

// Sets path and hash, then restores the descending hash order the list needs. Null counts as an
// empty path. False means the path could not be stored; path and hash then still belong together,
// because the hash is changed only after the copy succeeded.
bool D3DTexture::SetPath(const char* new_path) {
    const char* wanted = new_path ? new_path : "";
    // The hash is always the path's: a texture taken back under the path it
    // had keeps both.
    if (path != wanted) {
        try {
            path = wanted;
        } catch (const std::bad_alloc&) {
            return false;
        }
        hash = HashTexturePath(new_path);
    }

    resource_lock lock;
    texture_list& list = textures();
    auto& items = list.items;
    // With a sort already due, or fewer than two items, there is no order to repair now.
    if (list.needs_sort || items.size() < 2) return true;
    // Only the last item can be moved cheaply. If another texture was added since, the sort is
    // left to the next Find.
    if (items.back() != this) {
        list.needs_sort = true;
        return true;
    }
    // The rest is in order, so comparing with the neighbour tells whether the last item already
    // fits. With hashes 9, 7, 3 and a new 7, 7 is above 3: the item is taken off and put back
    // before the 3, giving 9, 7, 7, 3.
    if (hash <= items[items.size() - 2]->hash) return true;
    items.pop_back();
    // Before the first smaller hash: equal hashes keep their insertion order.
    auto at = std::partition_point(items.begin(), items.end(), [this](const D3DTexture* t) { return t->hash >= hash; });
    items.insert(at, this);
    return true;
}

// A null name is refused with the code of a failed allocation, and the name held so far stays.
HRESULT D3DTexture::SetName(const char* new_name) {
    if (!new_name) return E_OUTOFMEMORY;
    try {
        name = new_name;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

D3DTexture* D3DTexture::Find(const char* wanted, bool skip_unshared, D3DFORMAT wanted_format) {
    if (!wanted || !*wanted) return nullptr;
    return Find(wanted, HashTexturePath(wanted), skip_unshared, wanted_format);
}

// Returns a match without adding a reference; a caller that keeps it must call AddRef, as
// CreateFromFile does. `wanted_hash` must be HashTexturePath of `wanted`, or the search looks at
// the wrong run. Among several matches the first in list order wins.
D3DTexture* D3DTexture::Find(const char* wanted, uint32_t wanted_hash, bool skip_unshared, D3DFORMAT wanted_format) {
    if (!wanted || !*wanted) return nullptr;
    resource_lock lock;
    texture_list& list = textures();
    // Does the sort that SetPath put off. equal_range is a binary search and would miss textures
    // in an unsorted list.
    if (list.needs_sort) {
        list.needs_sort = false;
        std::stable_sort(list.items.begin(), list.items.end(), by_descending_hash);
    }
    // A stand-alone key for the search: the comparison reads only its hash, and it never enters
    // the list because only New and take_kept add to it.
    D3DTexture probe;
    probe.hash = wanted_hash;
    auto [first, last] = std::equal_range(list.items.begin(), list.items.end(), &probe, by_descending_hash);
    for (auto it = first; it != last; ++it) {
        D3DTexture* t = *it;
        if (skip_unshared && (t->flags & flag_unshared)) continue;
        // Different paths can share a hash, so the path itself decides.
        if (!dunvel::device::same_texture_path(t->path.c_str(), wanted)) continue;
        // Compared with the format the texture was actually given, which choose_format may have
        // lowered; D3DFMT_UNKNOWN accepts any.
        if (wanted_format != D3DFMT_UNKNOWN && t->format != wanted_format) continue;
        return t;
    }
    return nullptr;
}

void D3DTexture::release_objects() {
    if (texture) texture->Release();
    texture = nullptr;
}

// Returns the references left. At 0 the texture leaves the list first, so Find can no longer hand
// it out, and is then kept or destroyed; the caller must not use it afterwards in either case.
int32_t D3DTexture::Release() {
    const int32_t left = --refcount;
    if (left != 0) return left;
    D3DTexture* dropped = this;
    {
        resource_lock lock;
        texture_list& list = textures();
        auto& items = list.items;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
        // Only a texture still as its load made it is worth keeping.
        if ((flags & flag_keep) && !made_from.key.empty() && texture && D3DApp::current_device() &&
            pool == without_managed(made_from.pool)) {
            if (backup) backup->Release();
            backup = nullptr;
            list.kept.push_back(this);
            dropped = nullptr;
            // The new one is added before the count is checked, so the oldest makes room for it.
            // `dropped` is then a different texture from `this`.
            if (list.kept.size() > kept_limit) {
                dropped = list.kept.front();
                list.kept.erase(list.kept.begin());
            }
        }
        if (dropped) dropped->destroy();
    }
    return 0;
}

// Ends the object whatever its count. The caller must already have taken it out of both lists,
// since nothing here does.
void D3DTexture::destroy() {
    release_objects();
    if (backup) backup->Release();
    backup = nullptr;
    hash = 0;
    delete this;
}

// Returns a kept texture made by the same recipe, back in the list with one reference for the
// caller, or null when the file must be loaded.
D3DTexture* D3DTexture::take_kept(const char* file, const file_recipe& recipe) {
    resource_lock lock;
    auto& kept = textures().kept;
    // Another holder of its Direct3D texture may still draw with it: draws
    // of one texture give the pixels of draws of two alike.
    auto found = std::find_if(kept.rbegin(), kept.rend(),
                              [&](const D3DTexture* t) { return t->made_from == recipe; });
    if (found == kept.rend()) return nullptr;
    D3DTexture* t = *found;
    // Turns the reverse iterator into a forward one to the same element. For kept A, B, C with B
    // found, found.base() points to C, while stepping once more first makes base() point to B.
    kept.erase(std::next(found).base());
    // A new load would read the cache entry (refreshing it); one that has
    // left the cache would be read from the file again.
    if (!TextureFileCache::RefreshKey(recipe.key)) {
        t->destroy();
        return nullptr;
    }
    // The count was 0 while it was kept. It must be 1 before the Release below can bring it back
    // to 0.
    t->refcount = 1;
    // Added at the back before SetPath, which moves the last item to its place. The path is set
    // again because the recipe holds it in lower case, so `file` may be spelt differently from
    // last time.
    textures().items.push_back(t);
    if (!t->SetPath(file) || FAILED(t->SetName(dunvel::device::file_name_part(file)))) {
        t->Release();
        return nullptr;
    }
    return t;
}

void D3DTexture::ReleaseKept() {
    resource_lock lock;
    std::vector<D3DTexture*> kept;
    // Empties the shared list in one step. The textures already have count 0, so they are
    // destroyed directly; Release would count below 0.
    kept.swap(textures().kept);
    for (D3DTexture* t : kept) t->destroy();
}

size_t D3DTexture::KeptCount() {
    resource_lock lock;
    return textures().kept.size();
}

// ---- creation ----

HRESULT D3DTexture::CreateFromFile(const char* file, DWORD create_flags, DWORD usage, D3DFORMAT format,
                                   D3DPOOL pool, D3DTexture** out) {
    *out = nullptr;
    // On success the caller owns one reference, whether the texture was shared, taken back or
    // loaded; on failure `*out` stays null.
    if (!D3DApp::current_device()) return E_FAIL;
    if (!(create_flags & flag_unshared)) {
        if (D3DTexture* shared = Find(file, true, format)) {
            shared->AddRef();
            *out = shared;
            return S_OK;
        }
    }
    file_recipe recipe;
    const bool keep = (create_flags & flag_keep) && file && use_file_cache();
    if (keep) {
        // Holds whatever changes the resulting pixels or levels, including the current divisor and
        // mip setting, so a texture made under other settings is not taken back. The divisor is
        // raised to 1 as in the load itself.
        recipe = {dunvel::device::lower_case_path(file), usage, format, pool,
                  std::max<UINT>(D3D_TextureDivisor, 1), D3D_TextureMipLevels};
        if (D3DTexture* kept = take_kept(file, recipe)) {
            *out = kept;
            return S_OK;
        }
    }
    D3DTexture* t = New();
    if (!t) return E_OUTOFMEMORY;
    const HRESULT hr = t->Create(file, usage, format, pool);
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    // Marked only when the bytes came through the file cache, because take_kept later asks that
    // cache whether the entry is still there.
    if (keep && t->loaded_from_cache) {
        t->made_from = std::move(recipe);
        t->flags |= flag_keep;
    }
    *out = t;
    return hr;
}

HRESULT D3DTexture::CreateEmpty(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                D3DTexture** out) {
    *out = nullptr;
    if (!D3DApp::current_device()) return E_FAIL;
    D3DTexture* t = New();
    if (!t) return E_OUTOFMEMORY;
    const HRESULT hr = t->Create(width, height, usage, format, pool);
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *out = t;
    return hr;
}

HRESULT D3DTexture::CreateFromMemory(const void* bytes, UINT size, D3DTexture** out) {
    *out = nullptr;
    if (!D3DApp::current_device()) return E_FAIL;
    D3DTexture* t = New();
    if (!t) return E_OUTOFMEMORY;
    const HRESULT hr = t->Create(bytes, size, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, nullptr);
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    *out = t;
    return hr;
}

// Gives the object a blank one-level texture. The old texture is released and the flags are reset
// before the attempt, so a failure leaves the object without a texture and marked unshared.
HRESULT D3DTexture::Create(UINT width, UINT height, DWORD new_usage, D3DFORMAT new_format, D3DPOOL new_pool) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    release_objects();
    flags = flag_unshared;
    if (new_format == D3DFMT_UNKNOWN) new_format = D3DApp::instance()->present_parameters.BackBufferFormat;
    new_pool = without_managed(new_pool);

    IDirect3DTexture9* made = nullptr;
    HRESULT hr = D3DXCreateTexture(d, width, height, 1, new_usage, new_format, new_pool, &made);
    if (FAILED(hr) && new_pool == D3DPOOL_DEFAULT && out_of_memory(hr)) {
        new_pool = D3DPOOL_SYSTEMMEM;
        hr = D3DXCreateTexture(d, width, height, 1, new_usage, new_format, new_pool, &made);
    }
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3DTexture::Create", GetErrorText(hr));
        return hr;
    }
    D3DSURFACE_DESC desc{};
    if (FAILED(hr = made->GetLevelDesc(0, &desc))) {
        made->Release();
        DebugPrintA("%s: %s", "D3DTexture::Create", GetErrorText(hr));
        return hr;
    }
    texture = made;
    // The device may make the texture larger than asked. For 100 by 100 made as 128 by 128, the
    // image and file sizes stay 100, and SourceU(50) gives 50 / 128.
    texture_width = desc.Width;
    texture_height = desc.Height;
    image_width = file_width = width;
    image_height = file_height = height;
    usage = new_usage;
    format = desc.Format;
    pool = new_pool;
    return hr;
}

// Loads a picture from memory. The old texture is released only after the header and format have
// been accepted, so a picture refused before that leaves it in place.
HRESULT D3DTexture::Create(const void* bytes, UINT size, DWORD new_usage, D3DFORMAT new_format, D3DPOOL new_pool,
                           const char* log_name) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    auto fail = [&](HRESULT hr) {
        DebugPrintA("%s: %s \"%s\"", "D3DTexture::Create(memory)", GetErrorText(hr), or_null_text(log_name));
        return hr;
    };
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileInMemory(bytes, size, &info);
    if (FAILED(hr)) return fail(hr);
    if (new_format == D3DFMT_UNKNOWN) new_format = info.Format;
    if (FAILED(hr = choose_format(new_format, D3DRTYPE_TEXTURE))) return fail(hr);

    const UINT divisor = std::max<UINT>(D3D_TextureDivisor, 1);
    const UINT width = info.Width / divisor;
    const UINT height = info.Height / divisor;
    // Undivided pictures are copied pixel for pixel; filtering is needed only when the divisor
    // shrinks them.
    const DWORD new_filter = divisor > 1 ? D3DX_FILTER_LINEAR : D3DX_FILTER_NONE;
    new_pool = without_managed(new_pool);

    release_objects();
    IDirect3DTexture9* made = nullptr;
    // Captures new_pool by reference, so the second call uses the pool changed in between.
    auto make = [&] {
        return D3DXCreateTextureFromFileInMemoryEx(d, bytes, size, width, height, D3D_TextureMipLevels, new_usage,
                                                   new_format, new_pool, new_filter, D3DX_DEFAULT, 0, nullptr,
                                                   nullptr, &made);
    };
    hr = make();
    if (FAILED(hr) && new_pool == D3DPOOL_DEFAULT && out_of_memory(hr)) {
        new_pool = D3DPOOL_SYSTEMMEM;
        hr = make();
    }
    if (FAILED(hr)) return fail(hr);

    D3DSURFACE_DESC desc{};
    if (FAILED(hr = made->GetLevelDesc(0, &desc))) {
        made->Release();
        return fail(hr);
    }
    texture = made;
    texture_width = desc.Width;
    texture_height = desc.Height;
    // Three sizes are kept because they can differ. A file 1024 wide with divisor 2 gives texture
    // and image widths of 512 and a file width of 1024; SourceU needs the last two to scale file
    // coordinates.
    image_width = std::min(texture_width, info.Width);
    image_height = std::min(texture_height, info.Height);
    file_width = info.Width;
    file_height = info.Height;
    usage = new_usage;
    format = new_format;
    pool = new_pool;
    filter = new_filter;
    return hr;
}

// Reads the file, lets `make` build from the bytes, and fills in path and name. An unreadable file
// leaves the old texture alone; once the bytes are there, the old one goes before the path
// changes, so it is not left under the new path.
template <class Make> HRESULT D3DTexture::create_from_file(const char* file, const char* operation, Make&& make) {
    if (!D3DApp::current_device()) return E_FAIL;
    const void* data = nullptr;
    uint32_t size = 0;
    TextureFileImage image = LoadTextureFileImage(file, use_file_cache(), &data, &size);
    // A non-null global marks bytes served by the cache; CreateFromFile reads this to decide on
    // keeping.
    loaded_from_cache = image.global != nullptr;
    HRESULT hr;
    if (!data) {
        hr = E_FAIL;
    } else {
        release_objects();
        if (!SetPath(file))
            hr = E_OUTOFMEMORY;
        else
            hr = make(data, size);
        // A name set earlier is left as it is. Failing to store the name fails the load, although
        // the texture exists.
        if (SUCCEEDED(hr) && name.empty()) hr = SetName(dunvel::device::file_name_part(file));
    }
    // `data` points into what the image holds, so it must be freed after `make` has finished with
    // the bytes.
    image.Free();
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", operation, GetErrorText(hr), or_null_text(file));
    return hr;
}

HRESULT D3DTexture::Create(const char* file, DWORD new_usage, D3DFORMAT new_format, D3DPOOL new_pool) {
    return create_from_file(file, "D3DTexture::Create(file)", [&](const void* data, uint32_t size) {
        return Create(data, size, new_usage, new_format, new_pool, file);
    });
}

// Builds a cube texture from one picture, with the same fallback to system memory as the plain
// load, always starting from the default pool.
HRESULT D3DTexture::create_cube(const void* bytes, UINT size, const char* operation) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    auto fail = [&](HRESULT hr) {
        DebugPrintA("%s: %s", operation, GetErrorText(hr));
        return hr;
    };
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileInMemory(bytes, size, &info);
    if (FAILED(hr)) return fail(hr);
    // The edge comes from the width, so only a square image makes a cube;
    // the texture held so far stays.
    if (info.Width != info.Height) return fail(D3DXERR_INVALIDDATA);
    D3DFORMAT new_format = info.Format;
    if (FAILED(hr = choose_format(new_format, D3DRTYPE_CUBETEXTURE))) return fail(hr);

    const UINT divisor = std::max<UINT>(D3D_TextureDivisor, 1);
    const UINT edge = info.Width / divisor;
    const DWORD new_filter = divisor > 1 ? D3DX_FILTER_LINEAR : D3DX_FILTER_NONE;
    D3DPOOL new_pool = D3DPOOL_DEFAULT;

    release_objects();
    IDirect3DCubeTexture9* made = nullptr;
    auto make = [&] {
        return D3DXCreateCubeTextureFromFileInMemoryEx(d, bytes, size, edge, D3D_TextureMipLevels, 0, new_format,
                                                       new_pool, new_filter, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                       &made);
    };
    hr = make();
    if (FAILED(hr) && out_of_memory(hr)) {
        new_pool = D3DPOOL_SYSTEMMEM;
        hr = make();
    }
    if (FAILED(hr)) return fail(hr);

    D3DSURFACE_DESC desc{};
    if (FAILED(hr = made->GetLevelDesc(0, &desc))) {
        made->Release();
        return fail(hr);
    }
    texture = made;
    // level0 casts the texture by this flag, so it is set only together with a cube texture.
    flags |= flag_cube;
    texture_width = desc.Width;
    texture_height = desc.Height;
    image_width = std::min(texture_width, info.Width);
    image_height = std::min(texture_height, info.Height);
    file_width = info.Width;
    file_height = info.Height;
    usage = 0;
    format = new_format;
    pool = new_pool;
    filter = new_filter;
    return hr;
}

HRESULT D3DTexture::CreateCubeTex(const void* bytes, UINT size) {
    return create_cube(bytes, size, "D3DTexture::CreateCubeTex(memory)");
}

HRESULT D3DTexture::CreateCubeTex(const char* file) {
    return create_from_file(file, "D3DTexture::CreateCubeTex(file)", [&](const void* data, uint32_t size) {
        return create_cube(data, size, "D3DTexture::CreateCubeTex(memory)");
    });
}

// ---- device reset ----

HRESULT D3DTexture::Backup() {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    const bool cube = (flags & flag_cube) != 0;
    HRESULT hr = S_OK;
    // The system-memory copy is made once and reused; a later Backup only refreshes its pixels.
    if (!backup) hr = create_level0(d, cube, texture_width, texture_height, 0, format, D3DPOOL_SYSTEMMEM, &backup);
    if (SUCCEEDED(hr)) hr = copy_level0(texture, backup, cube, false);
    if (FAILED(hr))
        DebugPrintA("%s: %s \"%s\"", cube ? "D3DTexture::Backup(cube)" : "D3DTexture::Backup", GetErrorText(hr),
                    or_no_name(name));
    return hr;
}

HRESULT D3DTexture::Restore() {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    const bool cube = (flags & flag_cube) != 0;
    HRESULT hr = S_OK;
    // Remakes the texture only if it was released; otherwise the pixels go into the existing one.
    // Without a backup it is filled with opaque black, so its contents are at least defined.
    if (!texture) hr = create_level0(d, cube, texture_width, texture_height, usage, format, pool, &texture);
    if (SUCCEEDED(hr)) hr = backup ? copy_level0(backup, texture, cube, true) : ColorFill(nullptr, 0xFF000000u);
    if (FAILED(hr))
        DebugPrintA("%s: %s \"%s\"", cube ? "D3DTexture::Restore(cube)" : "D3DTexture::Restore", GetErrorText(hr),
                    or_no_name(name));
    return hr;
}

// ---- contents ----

HRESULT D3DTexture::Load(const void* bytes, UINT size, const RECT* dest) {
    // Writes into level 0 only, and for a cube into face 0 only, the default of level0.
    IDirect3DSurface9* surface = level0(texture, (flags & flag_cube) != 0);
    HRESULT hr = surface ? D3DXLoadSurfaceFromFileInMemory(surface, nullptr, dest, bytes, size, nullptr,
                                                           D3DX_FILTER_NONE, 0, nullptr)
                         : E_FAIL;
    if (surface) surface->Release();
    if (FAILED(hr)) DebugPrintA("%s: %s", "D3DTexture::Load", GetErrorText(hr));
    return hr;
}

HRESULT D3DTexture::LoadAt(const char* file, int x, int y) {
    const void* data = nullptr;
    uint32_t size = 0;
    TextureFileImage image = LoadTextureFileImage(file, use_file_cache(), &data, &size);
    if (!data) return E_FAIL;
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, size, &info);
    if (SUCCEEDED(hr)) {
        // The rectangle has the picture's own size, so the pixels are placed at x, y without
        // scaling.
        const RECT rect{x, y, x + static_cast<LONG>(info.Width), y + static_cast<LONG>(info.Height)};
        hr = Load(data, size, &rect);
    } else {
        DebugPrintA("%s: %s", "D3DTexture::Load", GetErrorText(hr));
    }
    image.Free();
    return hr;
}

bool D3DTexture::PatchFromFile(D3DTexture* target, const char* file, int x, int y) {
    if (!target || !target->texture || !file || !D3DApp::current_device()) return false;
    IDirect3DSurface9* surface = level0(target->texture, (target->flags & flag_cube) != 0);
    if (!surface) return false;
    D3DSURFACE_DESC desc{};
    (void)surface->GetDesc(&desc);
    const void* data = nullptr;
    uint32_t size = 0;
    TextureFileImage image = LoadTextureFileImage(file, use_file_cache(), &data, &size);
    bool patched = false;
    D3DXIMAGE_INFO info{};
    if (data && SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, size, &info))) {
        // The picture's part that lands inside the texture; a picture wholly
        // outside draws nothing and the patch fails.
        const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
        const int64_t right = std::min<int64_t>(int64_t{x} + info.Width, desc.Width);
        const int64_t bottom = std::min<int64_t>(int64_t{y} + info.Height, desc.Height);
        if (left < right && top < bottom) {
            const RECT dest{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                            static_cast<LONG>(bottom)};
            const RECT source{static_cast<LONG>(left - x), static_cast<LONG>(top - y), static_cast<LONG>(right - x),
                              static_cast<LONG>(bottom - y)};
            const HRESULT hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, &dest, data, size, &source,
                                                               D3DX_FILTER_NONE, 0, nullptr);
            if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DTexture::PatchFromFile", GetErrorText(hr), file);
            patched = SUCCEEDED(hr);
        }
    }
    image.Free();
    surface->Release();
    return patched;
}

HRESULT D3DTexture::ColorFill(const RECT* rect, D3DCOLOR colour) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    const auto tw = static_cast<LONG>(texture_width), th = static_cast<LONG>(texture_height);
    RECT clipped{0, 0, tw, th};
    // Cuts the rectangle to the texture: -5 to 20 on a width of 16 becomes 0 to 16. A null
    // rectangle covers the full size.
    if (rect) {
        clipped.left = std::clamp<LONG>(rect->left, 0, tw);
        clipped.top = std::clamp<LONG>(rect->top, 0, th);
        clipped.right = std::clamp<LONG>(rect->right, 0, tw);
        clipped.bottom = std::clamp<LONG>(rect->bottom, 0, th);
    }
    IDirect3DSurface9* surface = level0(texture, (flags & flag_cube) != 0);
    const HRESULT hr = d && surface ? d->ColorFill(surface, &clipped, colour) : E_FAIL;
    if (surface) surface->Release();
    if (FAILED(hr)) DebugPrintA("%s: %s \"%s\"", "D3DTexture::ColorFill", GetErrorText(hr), or_no_name(name));
    return hr;
}

// ---- drawing ----

float D3DTexture::SourceU(float x) const {
    const auto tw = static_cast<float>(texture_width);
    // Callers pass file pixels. Equal widths need no scaling, and a file width of 0 must not
    // become a divisor. For a file of 1024 loaded as 512, x = 256 gives 512 * 256 / 1024 / 512 =
    // 0.25, a quarter across as in the file.
    if (image_width == file_width || file_width == 0) return x / tw;
    return static_cast<float>(image_width) * x / static_cast<float>(file_width) / tw;
}

float D3DTexture::SourceV(float y) const {
    const auto th = static_cast<float>(texture_height);
    if (image_height == file_height || file_height == 0) return y / th;
    return static_cast<float>(image_height) * y / static_cast<float>(file_height) / th;
}

// Draws a tinted quad, turned by `angle` radians about the centre of `dest`. A null `self` draws
// without a texture; then, or with no `source`, the coordinates run over the full 0 to 1.
HRESULT D3DTexture::DrawF(D3DTexture* self, const RECTF* dest, const RECTF* source, D3DCOLOR colour, float angle) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    if (source && self && self->texture_width && self->texture_height) {
        u0 = self->SourceU(source->left);
        u1 = self->SourceU(source->right);
        v0 = self->SourceV(source->top);
        v1 = self->SourceV(source->bottom);
    }
    // Direct3D 9 puts pixel centres on whole coordinates, so half a pixel is taken off to line
    // texels up with pixels.
    const float l = dest->left - 0.5f, t = dest->top - 0.5f, r = dest->right - 0.5f, b = dest->bottom - 0.5f;
    TVertex quad[4] = {
        {l, t, D3D_ScreenZ, 1.0f, colour, u0, v0},
        {r, t, D3D_ScreenZ, 1.0f, colour, u1, v0},
        {l, b, D3D_ScreenZ, 1.0f, colour, u0, v1},
        {r, b, D3D_ScreenZ, 1.0f, colour, u1, v1},
    };
    if (angle != 0.0f) {
        const float cx = (dest->left + dest->right) / 2.0f, cy = (dest->top + dest->bottom) / 2.0f;
        D3DXMATRIX to_origin, rotation, back, m;
        D3DXMatrixTranslation(&to_origin, -cx, -cy, 0.0f);
        D3DXMatrixRotationZ(&rotation, angle);
        D3DXMatrixTranslation(&back, cx, cy, 0.0f);
        // D3DX transforms row vectors, so the product applies from left to right: centre to the
        // origin, turn, move back. Another order would turn the quad about a different point.
        D3DXMatrixMultiply(&m, &to_origin, &rotation);
        D3DXMatrixMultiply(&m, &m, &back);
        for (TVertex& v : quad) {
            D3DXVECTOR3 p(v.x, v.y, v.z), q;
            D3DXVec3TransformCoord(&q, &p, &m);
            v.x = q.x;
            v.y = q.y;
        }
    }
    const HRESULT hr = d->SetTexture(0, self ? self->texture : nullptr);
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(hr));
        return hr;
    }
    return DrawPrimitive(self, TVertex_FVF, quad, sizeof(TVertex));
}

HRESULT D3DTexture::Draw(D3DTexture* self, const RECT* dest, const RECT* source, D3DCOLOR colour, float angle) {
    const RECTF d{static_cast<float>(dest->left), static_cast<float>(dest->top), static_cast<float>(dest->right),
                  static_cast<float>(dest->bottom)};
    RECTF s{0.0f, 0.0f, self ? static_cast<float>(self->image_width) : 0.0f,
            self ? static_cast<float>(self->image_height) : 0.0f};
    if (source)
        s = {static_cast<float>(source->left), static_cast<float>(source->top), static_cast<float>(source->right),
             static_cast<float>(source->bottom)};
    return DrawF(self, &d, &s, colour, angle);
}

// Draws exactly four vertices as a strip of two triangles: top left, top right, bottom left,
// bottom right in DrawF's case. `stride` and `fvf` must describe the same vertex layout.
HRESULT D3DTexture::DrawPrimitive(D3DTexture* self, DWORD fvf, const void* vertices, UINT stride) {
    IDirect3DDevice9Ex* d = D3DApp::current_device();
    if (!d) return E_FAIL;
    HRESULT hr = d->SetTexture(0, self ? self->texture : nullptr);
    if (FAILED(hr)) {
        DebugPrintA("%s: %s", "D3D_SetTexture", GetErrorText(hr));
        return hr;
    }
    hr = d->SetFVF(fvf);
    if (SUCCEEDED(hr)) hr = d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride);
    if (FAILED(hr))
        DebugPrintA("%s: %s \"%s\"", "D3DTexture::DrawPrimitive", GetErrorText(hr),
                    self ? or_no_name(self->name) : or_no_name({}));
    return hr;
}

// Lowers `format` in place until the adapter accepts it for this resource type. Success leaves the
// accepted format there; failure leaves the last one tried and returns its error. An instance of
// D3DApp must exist.
HRESULT dunvel::device::choose_format(D3DFORMAT& format, D3DRESOURCETYPE type) {
    D3DApp* app = D3DApp::instance();
    for (;;) {
        const HRESULT hr = app->d3d->CheckDeviceFormat(app->adapter, D3DDEVTYPE_HAL,
                                                       app->present_parameters.BackBufferFormat, 0, type, format);
        if (SUCCEEDED(hr)) return hr;
        if (!fallback_format(format)) return hr;
    }
}
