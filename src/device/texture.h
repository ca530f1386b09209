// The program's texture object: a reference-counted wrapper around one
// Direct3D texture (or cube texture) that remembers how it was made, so that
// it can be shared by file name, backed up and rebuilt around a device reset,
// and drawn as a screen rectangle in image-pixel coordinates.
//
// Promises:
//   - CreateFromFile hands out the texture already loaded from the same path
//     (letter case aside; device/texture_names.h) and format, with one more
//     reference, unless the caller forbids sharing; textures made empty are
//     never shared by name.
//   - A texture made from a cached file with flag_keep is kept (off the list,
//     out of Find's sight) after its last release, so that a later
//     CreateFromFile of the same file with the same arguments, divisor and
//     mip-map levels takes it back instead of making the texture again (even
//     while another holder still draws with its Direct3D texture): what it
//     gets is what a new load would make. At most `kept_limit` wait (the
//     oldest goes first); a device reset, a new device or the device's end
//     drops them (ReleaseKept).
//   - Every live texture is on one list kept in descending order of its path
//     hash, so a lookup is a hash and a bisection; only a path change of an
//     older texture costs a full sort, at the next lookup.
//   - A default-pool texture survives a device reset through a system-memory
//     backup (D3DApp::Reset calls Backup and Restore).
//   - Failures are logged with the operation's name ("%s: %s", or
//     "%s: %s \"%s\"" with the path or name) and returned; a texture that
//     failed to load is released by the operation that made it.
//
// The list and destruction run under D3DResourceLock; textures are made,
// used and released on the main thread (the count is a plain integer).
#pragma once

#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A float rectangle of screen or image pixels.
struct RECTF {
    float left, top, right, bottom;
};

// The pre-transformed vertex of 2D drawing: FVF 0x144, 28 bytes.
struct TVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(TVertex) == 28);
constexpr DWORD TVertex_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Process-wide values of image texture creation and 2D drawing: the size
// divisor of images (1), the z of drawn vertices (0), and the interface
// scale factor that menus and their frames are drawn at (1.0 until the shell
// sets it). D3D_TextureMipLevels is in engine/graphic_services.h.
extern UINT D3D_TextureDivisor;
extern float D3D_ScreenZ;
extern float interface_scale;
// The texture-load mode callers set around a load (3 with mip-maps on, 1
// otherwise) and restore after it; 0 at rest. No loader reads it.
extern int TextureLoadMode;

class D3DTexture {
public:
    static constexpr DWORD flag_unshared = 1u << 0;
    static constexpr DWORD flag_cube = 1u << 1;
    // For loaders whose textures nobody writes into: keep the texture after
    // its last release for a later load of the same file (see above).
    static constexpr DWORD flag_keep = 1u << 2;
    static constexpr size_t kept_limit = 128;

    // Creation: the new or shared texture goes to `*out` (null on failure).
    // E_FAIL without a device, E_OUTOFMEMORY when no object can be made.
    // Flags bit 0 forbids sharing by name; flag_keep marks the texture as
    // one to keep after its last release.
    [[nodiscard]] static HRESULT CreateFromFile(const char* path, DWORD flags, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  D3DTexture** out);
    [[nodiscard]] static HRESULT CreateEmpty(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                               D3DTexture** out);
    [[nodiscard]] static HRESULT CreateFromMemory(const void* bytes, UINT size, D3DTexture** out);

    // An empty, unlisted-by-name texture on the list with count 1.
    [[nodiscard]] static D3DTexture* New();

    // Empty; never shared by name. Format 0: the back buffer's.
    [[nodiscard]] HRESULT Create(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    // From image file bytes (`name` for the logs; format 0: the image's).
    [[nodiscard]] HRESULT Create(const void* bytes, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool, const char* name);
    // From a file, through the texture file cache when it is on.
    [[nodiscard]] HRESULT Create(const char* path, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    // A cube of the image's width (over the divisor) from a square image;
    // any other shape fails with D3DXERR_INVALIDDATA, keeping the texture held.
    [[nodiscard]] HRESULT CreateCubeTex(const void* bytes, UINT size);
    [[nodiscard]] HRESULT CreateCubeTex(const char* path);

    [[nodiscard]] bool SetPath(const char* path);
    [[nodiscard]] HRESULT SetName(const char* name);
    // The first shared texture of this path (and format, unless 0); no
    // reference is added.
    [[nodiscard]] static D3DTexture* Find(const char* path, bool skip_unshared, D3DFORMAT format);
    // The same, for a caller that keeps the path's HashTexturePath.
    [[nodiscard]] static D3DTexture* Find(const char* path, uint32_t path_hash, bool skip_unshared,
                                          D3DFORMAT format);
    int32_t AddRef() { return ++refcount; }
    int32_t Release();

    // Frees the textures kept after their last release; the device's reset,
    // replacement and end call it.
    static void ReleaseKept();
    // How many textures wait to be taken back.
    [[nodiscard]] static size_t KeptCount();

    [[nodiscard]] HRESULT Backup();
    [[nodiscard]] HRESULT Restore();

    [[nodiscard]] HRESULT Load(const void* bytes, UINT size, const RECT* dest);
    [[nodiscard]] HRESULT LoadAt(const char* path, int x, int y);
    // Draws the picture file at `path` (loose or archived) into `texture`
    // with its top-left corner at (x, y), clipped to the texture; false
    // without a texture, a picture or a device.
    static bool PatchFromFile(D3DTexture* texture, const char* path, int x, int y);
    [[nodiscard]] HRESULT ColorFill(const RECT* rect, D3DCOLOR colour);

    // The texture coordinate of a source rectangle's edge at image pixel x
    // (y), as the draws below map it: scaled when the image was loaded
    // smaller than its file. The texture's size must not be 0.
    [[nodiscard]] float SourceU(float x) const;
    [[nodiscard]] float SourceV(float y) const;
    // Draws a rectangle of the image (null: all of it; image pixels, scaled
    // when the image was loaded smaller than its file) into the destination
    // rectangle of screen pixels, turned by `angle` radians about its centre.
    // The static forms take a null texture too and then draw untextured.
    static HRESULT DrawF(D3DTexture* texture, const RECTF* dest, const RECTF* source, D3DCOLOR colour, float angle);
    // Integer rectangles; no source: the whole image in image pixels.
    static HRESULT Draw(D3DTexture* texture, const RECT* dest, const RECT* source, D3DCOLOR colour, float angle);
    // A strip of two triangles with this texture on stage 0.
    static HRESULT DrawPrimitive(D3DTexture* texture, DWORD fvf, const void* vertices, UINT stride);
    HRESULT DrawF(const RECTF* dest, const RECTF* source, D3DCOLOR colour, float angle) {
        return DrawF(this, dest, source, colour, angle);
    }
    HRESULT Draw(const RECT* dest, const RECT* source, D3DCOLOR colour, float angle) {
        return Draw(this, dest, source, colour, angle);
    }
    HRESULT DrawPrimitive(DWORD fvf, const void* vertices, UINT stride) {
        return DrawPrimitive(this, fvf, vertices, stride);
    }

    // The live textures in list order (descending hash, unless a sort is due).
    static const std::vector<D3DTexture*>& List();

    int32_t refcount = 1;
    DWORD flags = 0;
    std::string path;  // empty: none
    uint32_t hash = 0;
    std::string name;  // for the logs; empty: none
    IDirect3DBaseTexture9* texture = nullptr;  // a IDirect3DCubeTexture9 when flags has flag_cube
    IDirect3DBaseTexture9* backup = nullptr;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD filter = 0;
    UINT texture_width = 0, texture_height = 0;
    UINT image_width = 0, image_height = 0;
    UINT file_width = 0, file_height = 0;

private:
    // What a load from a file was made with, beyond the texture's own fields:
    // the cache key of its bytes (empty: not from the cache, never kept) and
    // the arguments that shape the result.
    struct file_recipe {
        std::string key;
        DWORD usage = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        UINT divisor = 1, mip_levels = 0;
        bool operator==(const file_recipe&) const = default;
    };

    D3DTexture() = default;
    ~D3DTexture() = default;
    // The kept texture made by `recipe`, back on the list with one
    // reference and named after `path`; null when none is kept.
    static D3DTexture* take_kept(const char* path, const file_recipe& recipe);
    void destroy();
    void release_objects();
    [[nodiscard]] HRESULT create_cube(const void* bytes, UINT size, const char* operation);
    // Loads `path` through the file cache and makes the texture from its
    // bytes with `make`; names the texture after the file and logs a failure
    // under `operation`.
    template <class Make> HRESULT create_from_file(const char* path, const char* operation, Make&& make);

    file_recipe made_from;
    bool loaded_from_cache = false;
};

namespace dunvel::device {
// The format fallback of image resources: while the device refuses `format`
// for `type`, A8R8G8B8 becomes A4R4G4B4, X8R8G8B8 becomes R5G6B5 and any
// other format X8R8G8B8; R5G6B5 refused ends the search with the refusal.
HRESULT choose_format(D3DFORMAT& format, D3DRESOURCETYPE type);
}  // namespace dunvel::device
