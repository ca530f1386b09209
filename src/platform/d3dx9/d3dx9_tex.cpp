// D3DX textures and surfaces: creation with format fallback, loads from
// images, memory and other surfaces (converted and scaled), and saving.
// Textures made from image files go through the kept results of
// d3dx9_tex_cache.h, so a picture made again is copied, not decoded again.
#include "platform/d3dx9/d3dx9_tex.h"
#include "platform/d3dx9/d3dx9_tex_cache.h"
#include "platform/d3dx9/d3dx9_tex_save.h"

#include "platform/d3d9/d3d9_internal.h"
#include "platform/image/image_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace d3d = platform::d3d9;
namespace img = platform::image;
namespace dx = platform::d3dx9;

namespace {

// A format that describe_format does not know counts as one without alpha, so usable_format turns
// it into X8R8G8B8 rather than A8R8G8B8.
bool has_alpha(D3DFORMAT f) {
    const auto* d = d3d::describe_format(f);
    return d && d->alpha;
}

// The format the device takes nearest to the one asked for.
D3DFORMAT usable_format(D3DFORMAT format, DWORD usage, D3DRESOURCETYPE type) {
    // The autogen flag is left out of the question, so the format is judged on the rest of the
    // usage. The callers still pass the flag itself on to creation.
    if (d3d::format_supported(usage & ~D3DUSAGE_AUTOGENMIPMAP, type, format)) return format;
    const auto* d = d3d::describe_format(format);
    if (d && d->kind == d3d::format_kind::depth) return format;  // let creation refuse it
    return has_alpha(format) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// 300 becomes 512, 256 stays 256, and 0 becomes 1.
UINT pow2_at_least(UINT v) { return v <= 1 ? 1 : std::bit_ceil(v); }

// Levels from the larger side down to 1: 256 x 64 gives bit_width(256) = 9, and 300 also gives 9
// (300, 150, 75, 37, 18, 9, 4, 2, 1).
UINT chain_length(UINT w, UINT h) { return UINT(std::bit_width(std::max(w, h))); }

// Keeps the low byte, so modifier bits such as mirror or dither have no effect on the choice. The
// fallback comes back unmasked: put_texels passes TRIANGLE with DITHER, which still works because
// the result is compared with NONE and POINT alone.
DWORD filter_kind(DWORD filter, DWORD fallback) {
    if (filter == D3DX_DEFAULT) return fallback;
    return filter & 0xFF;
}

// Writes texels (w x h) into a rectangle of the surface, scaling as the
// filter says; NONE copies the overlapping top-left part.
HRESULT put_texels(IDirect3DSurface9* dest, const RECT* dest_rect, const d3d::rgba_t* texels, UINT w, UINT h,
                   DWORD filter, D3DCOLOR color_key) {
    auto& s = dest->store();
    // Every load that takes the float path ends here, so this is where the state of the
    // destination is checked for the loaders that do not look at it themselves.
    if (s.dropped || s.locked || s.format->kind == d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    RECT r = dest_rect ? *dest_rect : RECT{0, 0, LONG(s.desc.Width), LONG(s.desc.Height)};
    // The signs are tested before the casts to UINT, since a negative edge would turn into a huge
    // number. Empty and inverted rectangles are refused too.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || UINT(r.right) > s.desc.Width ||
        UINT(r.bottom) > s.desc.Height)
        return D3DERR_INVALIDCALL;
    UINT dw = UINT(r.right - r.left), dh = UINT(r.bottom - r.top);
    std::vector<d3d::rgba_t> out;
    const DWORD kind = filter_kind(filter, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER);
    if (kind == D3DX_FILTER_NONE) {
        // The copy covers the smaller of both sizes: a 256 x 256 picture put into a 100 x 300
        // rectangle copies 100 x 256 texels.
        dw = std::min(dw, w);
        dh = std::min(dh, h);
        out.resize(size_t{dw} * dh);
        for (UINT y = 0; y < dh; ++y) std::copy_n(texels + size_t{y} * w, dw, out.data() + size_t{y} * dw);
        // The rectangle shrinks to what was copied. Otherwise write_rect would read past the end
        // of out, and the rest of the destination would not keep its texels.
        r.right = r.left + LONG(dw);
        r.bottom = r.top + LONG(dh);
    } else {
        out.resize(size_t{dw} * dh);
        // Any kind but POINT asks for averaging, so LINEAR, TRIANGLE and BOX take the same path
        // here.
        d3d::resample(texels, w, h, out.data(), dw, dh, kind != D3DX_FILTER_POINT);
    }
    if (color_key != 0) {
        // Both sides of the comparison go through rgba_to_color, so texels match on their 8-bit
        // value and small float differences do not matter. The test sees the texels after scaling,
        // not those of the source.
        const d3d::rgba_t key = d3d::color_to_rgba(color_key);
        for (auto& t : out) {
            if (d3d::rgba_to_color(t) == d3d::rgba_to_color(key)) t = {0, 0, 0, 0};
        }
    }
    // Compressed surfaces take whole blocks: widen to the blocks the
    // rectangle covers, keeping what lies outside it.
    if (s.format->kind == d3d::format_kind::compressed && ((r.left | r.top | r.right | r.bottom) & 3)) {
        // Edges 5 to 10 become 4 to 12. The clamp matters when a side of the surface is no
        // multiple of 4: on a surface 10 wide the right edge stays 10.
        RECT b{r.left & ~3, r.top & ~3, std::min<LONG>((r.right + 3) & ~3, LONG(s.desc.Width)),
               std::min<LONG>((r.bottom + 3) & ~3, LONG(s.desc.Height))};
        // The present texels of the covered blocks are read first and the new ones laid over them,
        // because write_rect replaces the whole of b.
        auto block = d3d::read_rect(s, b);
        const UINT bw = UINT(b.right - b.left);
        for (UINT y = 0; y < UINT(r.bottom - r.top); ++y) {
            // Rows in block are bw texels wide, those in out as wide as r. With r.left 5 and
            // b.left 4, each row starts one texel in.
            std::copy_n(out.data() + size_t{y} * UINT(r.right - r.left), UINT(r.right - r.left),
                        block.data() + size_t(UINT(r.top - b.top) + y) * bw + UINT(r.left - b.left));
        }
        d3d::write_rect(s, b, block.data());
        return D3D_OK;
    }
    d3d::write_rect(s, r, out.data());
    return D3D_OK;
}

// A null info is accepted, so callers can hand on their optional argument unchecked.
void fill_info(const img::image_t& image, D3DXIMAGE_INFO* info) {
    if (!info) return;
    *info = {image.width, image.height, 1, image.mip_levels, image.format,
             image.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE, image.file_format};
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
    if (!data || size == 0 || !info) return D3DERR_INVALIDCALL;
    img::image_t image;
    // read_info fills in the description without a call to decode. On failure info is left as it
    // was.
    if (!img::read_info(data, size, &image)) return D3DXERR_INVALIDDATA;
    fill_info(image, info);
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mip_levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || width == D3DX_DEFAULT) width = 256;
    if (height == 0 || height == D3DX_DEFAULT) height = 256;
    if (mip_levels == D3DX_DEFAULT) mip_levels = 0;
    // A request of 0 passes through the minimum unchanged and asks CreateTexture for the whole
    // chain. A request of 12 levels for 256 x 256 is cut to 9.
    mip_levels = std::min(mip_levels, chain_length(width, height));
    // Direct3D 9 takes an autogen texture with 0 or 1 levels, so a longer chain is turned into 0
    // instead of being refused.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && mip_levels > 1) mip_levels = 0;
    return device->CreateTexture(width, height, mip_levels, usage, usable_format(format, usage, D3DRTYPE_TEXTURE),
                                 pool, texture, nullptr);
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT edge, UINT mip_levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (edge == 0 || edge == D3DX_DEFAULT) edge = 256;
    if (mip_levels == D3DX_DEFAULT) mip_levels = 0;
    // The edge serves as both sides, so the limit is that of a square texture: 9 levels for an
    // edge of 256.
    mip_levels = std::min(mip_levels, chain_length(edge, edge));
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && mip_levels > 1) mip_levels = 0;
    return device->CreateCubeTexture(edge, mip_levels, usage, usable_format(format, usage, D3DRTYPE_CUBETEXTURE),
                                     pool, texture, nullptr);
}

namespace {

// Size, levels and format of a texture made from an image.
struct plan_t {
    // levels is 0 for an autogen texture, where the device settles the chain. Code that needs the
    // real number reads it from the texture.
    UINT width, height, levels;
    D3DFORMAT format;
};

// Settles what the caller asked for against the image and the device. It must read no more of the
// image than width, height, mip_levels and format: shape_of fills in just these when a kept result
// is planned again, and another field would make the two plans differ.
plan_t plan_for(const img::image_t& image, UINT width, UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                D3DRESOURCETYPE type) {
    plan_t p{};
    // For an image side of 300, the default gives 512, D3DX_FROM_FILE gives 300, and an explicit
    // 100 gives 100, which the filter then has to scale to.
    auto side = [](UINT asked, UINT own) {
        if (asked == 0 || asked == D3DX_DEFAULT) return pow2_at_least(own);
        if (asked == D3DX_DEFAULT_NONPOW2 || asked == D3DX_FROM_FILE) return own;
        return asked;
    };
    p.width = side(width, image.width);
    p.height = side(height, image.height);
    // A cube has one edge, taken from the width. This has to come before the chain length is
    // worked out.
    if (type == D3DRTYPE_CUBETEXTURE) p.height = p.width;
    const UINT full = chain_length(p.width, p.height);
    if (mip_levels == 0 || mip_levels == D3DX_DEFAULT) {
        p.levels = full;
    } else if (mip_levels == D3DX_FROM_FILE) {
        // The inner maximum keeps an image that reports no levels from yielding 0, which creation
        // would take as a request for the whole chain.
        p.levels = std::min(full, std::max(1u, image.mip_levels));
    } else {
        p.levels = std::min(full, mip_levels);
    }
    // Autogen overrides whatever was asked for above, the file's own levels included.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) p.levels = 0;
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = image.format;
    // Runs last, on the format after the image's own has been filled in, so a file format the
    // device refuses is replaced as well.
    p.format = usable_format(format, usage, type);
    return p;
}

// Fills a surface with an image level of its own size without going
// through floats: stored DDS bytes of the same format are copied as they
// are, 8-bit texels are arranged into A8R8G8B8 or X8R8G8B8. False when
// neither applies.
bool put_directly(IDirect3DSurface9* dest, const img::level_t& level) {
    auto& s = dest->store();
    // Nothing has been written when this returns false, so the caller can go on with the float
    // path. There put_texels turns a dropped or locked surface into an error and scales a level of
    // another size.
    if (s.dropped || s.locked || s.desc.Width != level.width || s.desc.Height != level.height) return false;
    // The pitch must agree as well as the format, because the bytes are copied in one run with no
    // rearranging of rows.
    if (!level.raw.empty() && level.raw_format == s.desc.Format && level.raw_pitch == s.pitch) {
        auto& bytes = s.cpu_bytes_for_write();
        std::copy(level.raw.begin(), level.raw.end(), bytes.begin());
        return true;
    }
    const bool x8 = s.desc.Format == D3DFMT_X8R8G8B8;
    if (level.rgba8.empty() || (s.desc.Format != D3DFMT_A8R8G8B8 && !x8)) return false;
    auto& bytes = s.cpu_bytes_for_write();
    // Source rows are packed at four bytes a texel, while destination rows are s.pitch bytes
    // apart, so each row finds its start anew.
    for (UINT y = 0; y < level.height; ++y) {
        const uint8_t* from = level.rgba8.data() + size_t{y} * level.width * 4;
        uint8_t* to = bytes.data() + size_t{y} * s.pitch;
        for (UINT x = 0; x < level.width; ++x, from += 4, to += 4) {
            // The image holds red, green, blue, alpha; A8R8G8B8 lies in memory as blue, green,
            // red, alpha, so red and blue change places.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            // X8R8G8B8 has no alpha, so its spare byte gets a fixed 0xFF instead of whatever the
            // file held.
            to[3] = x8 ? 0xFF : from[3];
        }
    }
    return true;
}

HRESULT put_level(IDirect3DSurface9* dest, img::level_t& level, DWORD filter, D3DCOLOR color_key) {
    // A colour key rules out the direct copy, which never compares texels with it. Filter and key
    // are applied in put_texels.
    if (color_key == 0 && put_directly(dest, level)) return D3D_OK;
    return put_texels(dest, nullptr, img::floats(level).data(), level.width, level.height, filter, color_key);
}

// Loads each face's image into the top level, then every further level:
// from the file's own level where it has one of that size, else by halving
// the level above.
HRESULT load_faces(IDirect3DBaseTexture9* texture, img::image_t& image, DWORD filter, DWORD mip_filter,
                   D3DCOLOR color_key) {
    // Counts of faces and levels come from the texture, not from the plan, whose level count is 0
    // for autogen.
    auto& t = texture->store();
    const bool point = filter_kind(mip_filter, D3DX_FILTER_BOX) == D3DX_FILTER_POINT;
    for (UINT face = 0; face < t.faces; ++face) {
        // An image without six faces supplies its single picture to each face of a cube.
        const UINT source_face = image.faces == 6 ? face : 0;
        auto file_level = [&](UINT level) -> img::level_t& {
            // Levels lie face by face: in a file with 4 levels, level 1 of face 2 is at 2 * 4 + 1
            // = 9.
            return image.levels[source_face * image.mip_levels + level];
        };
        HRESULT hr = put_level(t.surface(face, 0), file_level(0), filter, color_key);
        if (hr != D3D_OK) return hr;
        for (UINT level = 1; level < t.levels; ++level) {
            auto& h = t.surface(face, level)->store();
            // A file level is used here if it can be copied directly; one of another size or in a
            // format that would need converting is passed over and the level is halved instead.
            // With a colour key the file's levels are skipped, so that the chain follows from the
            // keyed top level.
            if (level < image.mip_levels && color_key == 0 && put_directly(t.surface(face, level), file_level(level)))
                continue;
            // The level above is read back from its surface, so levels must be filled in rising
            // order. What is halved are the texels as stored, after conversion to the texture's
            // format.
            auto& a = t.surface(face, level - 1)->store();
            const auto src = d3d::read_rect(a, {0, 0, LONG(a.desc.Width), LONG(a.desc.Height)});
            std::vector<d3d::rgba_t> dst(size_t{h.desc.Width} * h.desc.Height);
            d3d::resample(src.data(), a.desc.Width, a.desc.Height, dst.data(), h.desc.Width, h.desc.Height, !point);
            d3d::write_rect(h, {0, 0, LONG(h.desc.Width), LONG(h.desc.Height)}, dst.data());
        }
    }
    return D3D_OK;
}

}  // namespace

namespace {

// The image as far as a plan needs it: sizes, levels and format.
img::image_t shape_of(const D3DXIMAGE_INFO& info) {
    img::image_t image;
    image.width = info.Width;
    image.height = info.Height;
    image.mip_levels = info.MipLevels;
    image.format = info.Format;
    return image;
}

// The recipe holds what was asked for, but not the device. The format finally chosen depends on
// what the device takes, so the outcome is compared before kept bytes are used.
bool same_plan(const plan_t& a, const dx::made_texture& b) {
    return a.width == b.width && a.height == b.height && a.levels == b.levels && a.format == b.format;
}

// What load_faces left in a new texture's surfaces; false when a surface is
// not plainly held in memory (then nothing is kept).
bool take_made(IDirect3DBaseTexture9* texture, const plan_t& p, const img::image_t& image, dx::made_texture* made) {
    auto& t = texture->store();
    made->width = p.width;
    made->height = p.height;
    made->levels = p.levels;
    made->format = p.format;
    fill_info(image, &made->info);
    made->surfaces.clear();
    made->surfaces.reserve(t.surfaces.size());
    for (auto* surface : t.surfaces) {
        const auto& s = surface->store();
        // With gpu_newer set, the bytes in memory are behind the surface's real content and must
        // not be kept. On false, made may be half filled and the caller drops it.
        if (s.dropped || s.locked || s.gpu_newer) return false;
        // Copies the bytes, so later writes to the texture do not reach the kept result. The order
        // is that of t.surfaces, on which put_made relies.
        made->surfaces.push_back(s.bytes);
    }
    return true;
}

// Fills a new texture's surfaces with what an earlier creation made; false
// when the texture's shape disagrees with it.
bool put_made(IDirect3DBaseTexture9* texture, const dx::made_texture& made) {
    auto& t = texture->store();
    // False can also come from the loop below, after some surfaces have been filled. The caller
    // must then release the texture and not hand it out.
    if (t.surfaces.size() != made.surfaces.size()) return false;
    for (size_t i = 0; i < t.surfaces.size(); ++i) {
        const auto& from = made.surfaces[i];
        // No bytes were held for this surface when the result was taken, so the new one stays as
        // it was created.
        if (from.empty()) continue;
        auto& s = t.surfaces[i]->store();
        if (s.dropped || s.locked || s.byte_size() != from.size()) return false;
        s.overwrite(from);
    }
    return true;
}

// Makes a texture (plain or cube) from an image file: from the kept result
// of an earlier creation with the same bytes and arguments when there is
// one, else by decoding, and then keeps the result.
template <class Texture, class Create>
HRESULT texture_from_file(const void* data, UINT size, const dx::texture_recipe& recipe, D3DXIMAGE_INFO* info,
                          Texture** texture, Create&& create) {
    // The plan is worked out again from the kept image info, which spares the decoding. The test
    // for square cube images is not repeated: results are kept after it has passed, and the recipe
    // includes the texture type.
    if (const auto made = dx::find_made_texture(data, size, recipe)) {
        const plan_t p = plan_for(shape_of(made->info), recipe.width, recipe.height, recipe.mip_levels,
                                  recipe.usage, recipe.format, recipe.type);
        if (same_plan(p, *made)) {
            Texture* from_made = nullptr;
            HRESULT hr = create(p, &from_made);
            // Returned at once, because decoding would lead to the same plan and so to the same
            // creation call.
            if (hr != D3D_OK) return hr;
            if (put_made(from_made, *made)) {
                if (info) *info = made->info;
                *texture = from_made;
                return D3D_OK;
            }
            // The kept result did not fit. This texture is given back and the image is decoded
            // below as if nothing had been found.
            from_made->Release();
        }
    }
    img::image_t image;
    if (!img::decode(data, size, &image)) return D3DXERR_INVALIDDATA;
    // Faces are square: an image of another shape is no cube's (a long strip
    // would otherwise become six faces of its length squared).
    if (recipe.type == D3DRTYPE_CUBETEXTURE && image.width != image.height) return D3DXERR_INVALIDDATA;
    const plan_t p = plan_for(image, recipe.width, recipe.height, recipe.mip_levels, recipe.usage, recipe.format,
                              recipe.type);
    // The new texture stays in a local until its faces are loaded, so the caller's pointer, set to
    // null by the entry points, remains null on every error.
    Texture* made = nullptr;
    HRESULT hr = create(p, &made);
    if (hr != D3D_OK) return hr;
    hr = load_faces(made, image, recipe.filter, recipe.mip_filter, recipe.color_key);
    if (hr != D3D_OK) {
        made->Release();
        return hr;
    }
    // Taken right after loading, before the caller can touch the texture. If take_made refuses,
    // creation still succeeds and merely nothing is kept.
    if (dx::made_texture kept; take_made(made, p, image, &kept)) dx::keep_made_texture(data, size, recipe, std::move(kept));
    fill_info(image, info);
    *texture = made;
    return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* /*palette*/,
                                            IDirect3DTexture9** texture) {
    if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The recipe together with the file's bytes is the key to kept results. Any new argument that
    // changes the texels or the creation has to go in here, or a result made with another value
    // would be found.
    const dx::texture_recipe recipe{D3DRTYPE_TEXTURE, width, height, mip_levels, usage, format, pool, filter,
                                    mip_filter, color_key};
    return texture_from_file(data, size, recipe, info, texture, [&](const plan_t& p, IDirect3DTexture9** made) {
        // The size, levels and format come from the plan, since the caller's values may still be
        // markers such as D3DX_DEFAULT.
        return device->CreateTexture(p.width, p.height, p.levels, usage, p.format, pool, made, nullptr);
    });
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                                D3DXIMAGE_INFO* info, PALETTEENTRY* /*palette*/,
                                                IDirect3DCubeTexture9** texture) {
    if (!device || !data || size == 0 || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The edge stands for width and height alike, so the shared planning works for cubes too.
    const dx::texture_recipe recipe{D3DRTYPE_CUBETEXTURE, edge, edge, mip_levels, usage, format, pool, filter,
                                    mip_filter, color_key};
    return texture_from_file(data, size, recipe, info, texture, [&](const plan_t& p, IDirect3DCubeTexture9** made) {
        // The width alone is passed on, as plan_for has made the height equal to it.
        return device->CreateCubeTexture(p.width, p.levels, usage, p.format, pool, made, nullptr);
    });
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dest, const PALETTEENTRY* /*dest_palette*/,
                                        const RECT* dest_rect, const void* data, UINT size, const RECT* source_rect,
                                        DWORD filter, D3DCOLOR color_key, D3DXIMAGE_INFO* info) {
    if (!dest || !data || size == 0) return D3DERR_INVALIDCALL;
    img::image_t image;
    if (!img::decode(data, size, &image)) return D3DXERR_INVALIDDATA;
    // Just the first level is loaded; further levels or faces in the file are not used.
    auto& level = image.levels[0];
    const auto& texels = img::floats(level);
    RECT sr = source_rect ? *source_rect : RECT{0, 0, LONG(level.width), LONG(level.height)};
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || UINT(sr.right) > level.width ||
        UINT(sr.bottom) > level.height)
        return D3DERR_INVALIDCALL;
    const UINT w = UINT(sr.right - sr.left), h = UINT(sr.bottom - sr.top);
    // The rectangle is cut out into rows without gaps, because put_texels takes row y to start at
    // y * w.
    std::vector<d3d::rgba_t> part(size_t{w} * h);
    for (UINT y = 0; y < h; ++y)
        std::copy_n(texels.data() + size_t(sr.top + y) * level.width + sr.left, w, part.data() + size_t{y} * w);
    const HRESULT hr = put_texels(dest, dest_rect, part.data(), w, h, filter, color_key);
    // info is written after the texels have arrived, so a failed load leaves it untouched.
    if (hr == D3D_OK) fill_info(image, info);
    return hr;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY* /*dest_palette*/,
                                   const RECT* dest_rect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* /*source_palette*/, const RECT* source_rect, DWORD filter,
                                   D3DCOLOR color_key) {
    if (!dest || !source) return D3DERR_INVALIDCALL;
    auto& s = source->store();
    if (s.dropped || s.locked || s.format->kind == d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    RECT sr = source_rect ? *source_rect : RECT{0, 0, LONG(s.desc.Width), LONG(s.desc.Height)};
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom || UINT(sr.right) > s.desc.Width ||
        UINT(sr.bottom) > s.desc.Height)
        return D3DERR_INVALIDCALL;
    // Whole surfaces of one format and size copy their bytes unchanged.
    auto& d = dest->store();
    // A rectangle that spells out the full size counts the same as null, so such callers get the
    // plain copy too.
    const bool whole_source = !source_rect || (sr.left == 0 && sr.top == 0 && UINT(sr.right) == s.desc.Width &&
                                               UINT(sr.bottom) == s.desc.Height);
    // With equal sizes nothing is scaled, so the filter is not looked at. The destination's state
    // is tested here because this path does not pass through put_texels; if it is locked or
    // dropped, the path below returns the error.
    if (whole_source && !dest_rect && color_key == 0 && d.desc.Format == s.desc.Format &&
        d.desc.Width == s.desc.Width && d.desc.Height == s.desc.Height && !d.dropped && !d.locked) {
        d3d::copy_rect(s, sr, d, {0, 0});
        return D3D_OK;
    }
    RECT blocks = sr;
    if (s.format->kind == d3d::format_kind::compressed) {
        // Compressed texels are read in whole blocks. A rectangle starting at 6, 2 is read from 4,
        // 0, and the copy below then skips two columns and two rows.
        blocks = {sr.left & ~3, sr.top & ~3, std::min<LONG>((sr.right + 3) & ~3, LONG(s.desc.Width)),
                  std::min<LONG>((sr.bottom + 3) & ~3, LONG(s.desc.Height))};
    }
    const auto all = d3d::read_rect(s, blocks);
    const UINT bw = UINT(blocks.right - blocks.left);
    const UINT w = UINT(sr.right - sr.left), h = UINT(sr.bottom - sr.top);
    // The source texels are in memory of their own before the destination is written, so on this
    // path both rectangles may lie in one surface and overlap.
    std::vector<d3d::rgba_t> part(size_t{w} * h);
    for (UINT y = 0; y < h; ++y)
        std::copy_n(all.data() + size_t(UINT(sr.top - blocks.top) + y) * bw + UINT(sr.left - blocks.left), w,
                    part.data() + size_t{y} * w);
    return put_texels(dest, dest_rect, part.data(), w, h, filter, color_key);
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dest, const PALETTEENTRY* /*dest_palette*/,
                                  const RECT* dest_rect, const void* source, D3DFORMAT source_format,
                                  UINT source_pitch, const PALETTEENTRY* /*source_palette*/, const RECT* source_rect,
                                  DWORD filter, D3DCOLOR color_key) {
    const auto* f = d3d::describe_format(source_format);
    // Unlike in the other loads the source rectangle is required, because bare memory has no size
    // to fall back on. For the same reason right and bottom cannot be checked: the caller must
    // make sure the memory covers them.
    if (!dest || !source || !source_rect || !f || f->kind == d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    const RECT& sr = *source_rect;
    if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom) return D3DERR_INVALIDCALL;
    const UINT w = UINT(sr.right - sr.left), h = UINT(sr.bottom - sr.top);
    std::vector<d3d::rgba_t> texels(size_t{w} * h);
    const auto* bytes = static_cast<const uint8_t*>(source);
    if (f->kind == d3d::format_kind::compressed) {
        // Decoding starts at a block's first texel, so the rectangle must begin on a multiple of
        // 4. Its right and bottom edges may fall inside a block.
        if ((sr.left | sr.top) & 3) return D3DERR_INVALIDCALL;
        // The pitch counts bytes per row of blocks here. With top 8 and left 8, the start is two
        // pitches down and two blocks along, 32 bytes for blocks of 16.
        d3d::decode_blocks(*f, bytes + size_t(sr.top / 4) * source_pitch + size_t(sr.left / 4) * f->block_bytes,
                           source_pitch, w, h, texels.data());
    } else {
        // Decoded row by row, since the pitch may be larger than the bytes one row needs.
        for (UINT y = 0; y < h; ++y)
            d3d::decode_texels(*f, bytes + size_t(sr.top + y) * source_pitch + size_t(sr.left) * f->block_bytes, w,
                               texels.data() + size_t{y} * w);
    }
    return put_texels(dest, dest_rect, texels.data(), w, h, filter, color_key);
}

namespace {

// The last picture made into a file, by the bytes of the rectangle it was
// made from: a save of an unchanged scene takes the same thumbnail again and
// again, and the file made from equal bytes of one format is the same. Only
// small uncompressed rectangles are kept.
struct last_encoding_t {
    // Guards every field below; encode_surface holds it for the comparison and for the
    // replacement.
    std::mutex lock;
    D3DXIMAGE_FILEFORMAT file_format = D3DXIFF_BMP;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0, height = 0;
    std::vector<uint8_t> bytes;  // the rectangle's rows, one after another
    // Empty until the first encoding is kept, which same_as_last_encoding takes as no match.
    std::vector<uint8_t> file;
};

// 4194304 bytes, so 1024 x 1024 texels of four bytes still just fit. The limit is on the
// rectangle, not on the surface it lies in.
constexpr size_t kKeptEncodingBytes = size_t{4} << 20;

// One instance serves all surfaces. It is made on the first call, and the language makes that safe
// when several threads arrive together.
last_encoding_t& last_encoding() {
    static last_encoding_t last;
    return last;
}

// Whether the rectangle's bytes are those of the last encoding in this format.
bool same_as_last_encoding(const last_encoding_t& last, D3DXIMAGE_FILEFORMAT format, const d3d::surface_store& s,
                           const std::vector<uint8_t>& bytes, const RECT& r) {
    // The caller must hold last.lock and have checked the rectangle against the surface.
    const UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
    const size_t row = size_t{w} * s.format->block_bytes;
    // The cheap fields are compared first. The test on the byte count also keeps the comparison
    // below within last.bytes.
    if (last.file.empty() || last.file_format != format || last.format != s.desc.Format || last.width != w ||
        last.height != h || last.bytes.size() != row * h)
        return false;
    for (UINT y = 0; y < h; ++y) {
        // Surface rows are s.pitch apart, kept rows follow each other directly, so the two are
        // compared one row at a time.
        const uint8_t* src = bytes.data() + size_t(r.top + y) * s.pitch + size_t(r.left) * s.format->block_bytes;
        if (std::memcmp(src, last.bytes.data() + row * y, row) != 0) return false;
    }
    return true;
}

// The surface's rectangle (null: all) as an image file of `format`.
HRESULT encode_surface(IDirect3DSurface9* surface, D3DXIMAGE_FILEFORMAT format, const RECT* source_rect,
                       std::vector<uint8_t>& file) {
    auto& s = surface->store();
    if (s.dropped || s.locked || s.format->kind == d3d::format_kind::depth) return D3DERR_INVALIDCALL;
    const RECT r = source_rect ? *source_rect : RECT{0, 0, LONG(s.desc.Width), LONG(s.desc.Height)};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || UINT(r.right) > s.desc.Width ||
        UINT(r.bottom) > s.desc.Height)
        return D3DERR_INVALIDCALL;
    // Refused before the kept encoding is looked at and before any texel is read.
    if (format != D3DXIFF_BMP && format != D3DXIFF_DIB && format != D3DXIFF_PNG && format != D3DXIFF_JPG &&
        format != D3DXIFF_DDS)
        return D3DERR_INVALIDCALL;
    const size_t row = size_t(r.right - r.left) * s.format->block_bytes;
    // For compressed formats block_bytes is the size of a block and not of a texel, so row means
    // nothing there. The format test comes first and rules them out.
    const bool keepable =
        s.format->kind != d3d::format_kind::compressed && row * size_t(r.bottom - r.top) <= kKeptEncodingBytes;
    if (keepable) {
        const auto& bytes = s.cpu_bytes();
        last_encoding_t& last = last_encoding();
        std::lock_guard guard(last.lock);
        if (same_as_last_encoding(last, format, s, bytes, r)) {
            // A copy is handed out, since another thread may replace the kept file once the lock
            // is released.
            file = last.file;
            return D3D_OK;
        }
    }
    img::level_t picture;
    picture.width = UINT(r.right - r.left);
    picture.height = UINT(r.bottom - r.top);
    RECT read = r;
    // Widened to whole blocks as in the loads; the copy below cuts the asked-for rectangle out
    // again.
    if (s.format->kind == d3d::format_kind::compressed)
        read = {r.left & ~3, r.top & ~3, std::min<LONG>((r.right + 3) & ~3, LONG(s.desc.Width)),
                std::min<LONG>((r.bottom + 3) & ~3, LONG(s.desc.Height))};
    const auto all = d3d::read_rect(s, read);
    const UINT rw = UINT(read.right - read.left);
    picture.texels.resize(size_t{picture.width} * picture.height);
    for (UINT y = 0; y < picture.height; ++y)
        std::copy_n(all.data() + size_t(UINT(r.top - read.top) + y) * rw + UINT(r.left - read.left), picture.width,
                    picture.texels.data() + size_t{y} * picture.width);
    // Runs without the lock, so a slow encoding holds up no other thread. If it fails, the earlier
    // kept encoding stays as it was.
    if (!img::encode(picture, format, s.format->alpha, &file)) return E_FAIL;
    if (keepable) {
        const auto& bytes = s.cpu_bytes();
        last_encoding_t& last = last_encoding();
        // Another thread may have stored its own encoding in the meantime. The fields are replaced
        // together under the lock, so the last one in wins and bytes and file still belong
        // together.
        std::lock_guard guard(last.lock);
        last.file_format = format;
        last.format = s.desc.Format;
        last.width = picture.width;
        last.height = picture.height;
        // Packed without the pitch's padding, the layout same_as_last_encoding expects: row y
        // starts at row * y.
        last.bytes.resize(row * picture.height);
        for (UINT y = 0; y < picture.height; ++y)
            std::memcpy(last.bytes.data() + row * y,
                        bytes.data() + size_t(r.top + y) * s.pitch + size_t(r.left) * s.format->block_bytes, row);
        last.file = file;
    }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXSaveSurfaceToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY* /*palette*/, const RECT* source_rect) {
    if (!path || !surface) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> file;
    // The picture is encoded fully before the path is touched, so a refused format or rectangle
    // does not disturb a file already there.
    if (const HRESULT hr = encode_surface(surface, format, source_rect, file); FAILED(hr)) return hr;
    return img::write_file(path, file) ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** out, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                                      const PALETTEENTRY* /*palette*/) {
    // Cleared before the other checks, so that the caller finds null after every failure.
    if (out) *out = nullptr;
    // The type test is also what makes the cast to IDirect3DTexture9 below valid.
    if (!out || !texture || texture->GetType() != D3DRTYPE_TEXTURE) return D3DERR_INVALIDCALL;
    if (format != D3DXIFF_BMP && format != D3DXIFF_DIB) return D3DERR_INVALIDCALL;
    IDirect3DSurface9* level = nullptr;
    if (FAILED(static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &level)) || !level)
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> file;
    const HRESULT hr = encode_surface(level, format, nullptr, file);
    // GetSurfaceLevel added a reference. It is given back before the result is looked at, so
    // success and failure both release it.
    level->Release();
    if (FAILED(hr)) return hr;
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(file.size()), &buffer)) || !buffer) return E_OUTOFMEMORY;
    std::memcpy(buffer->GetBufferPointer(), file.data(), file.size());
    *out = buffer;
    // The buffer's reference passes to the caller, who has to release it.
    return D3D_OK;
}
