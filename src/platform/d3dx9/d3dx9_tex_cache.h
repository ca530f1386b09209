// Finished textures of recently made pictures: the texels of every level and
// face a texture was made with from an image file, kept in CPU memory, so
// that making the same picture again is a copy instead of a decode followed by
// conversion, scaling and halving. Effects and damage numbers make and free
// the same few small pictures many times a turn.
//
// Promises:
//   - An entry is served only for the same file bytes (compared whole; the
//     hash only finds candidates) and the same arguments that shape the
//     result: kind, size, levels, usage, format, pool, filters, colour key.
//     The texels copied out are byte for byte those the entry was made with.
//   - Entries are taken when a texture is made, before its caller sees it:
//     what the caller later writes or draws into it never reaches another.
//   - Entries hold no device object: a reset, a lost device or a device's
//     end leaves them valid, and textures made from them are new objects
//     that go with their last reference as before.
//   - At most the budget (file bytes plus texel bytes) is kept; the least
//     recently used entries go first, and a picture larger than the whole
//     budget is not kept.
//   - Safe to call from any thread.
#pragma once

#include "platform/d3dx9/d3dx9_tex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::d3dx9 {

// The arguments of a creation from a file that change what it makes.
struct texture_recipe {
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    UINT width = 0, height = 0, mip_levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD filter = 0, mip_filter = 0;
    D3DCOLOR color_key = 0;

    bool operator==(const texture_recipe&) const = default;
};

// What a creation made: the texture's shape, the image's info and the bytes
// of each surface (face * levels + level; empty for a surface never written).
struct made_texture {
    UINT width = 0, height = 0, levels = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_INFO info{};
    std::vector<std::vector<uint8_t>> surfaces;
};

// The entry for these file bytes and arguments, or null; a hit becomes the
// most recently used.
std::shared_ptr<const made_texture> find_made_texture(const void* file, size_t size, const texture_recipe& recipe);
// Keeps what a creation made (replacing an entry of the same key).
void keep_made_texture(const void* file, size_t size, const texture_recipe& recipe, made_texture made);

// Test controls, which the program never calls: forget every entry; set the
// budget in bytes (64 MiB at start); the bytes and entries held now.
namespace testing {
void clear_made_textures();
void set_made_texture_budget(size_t bytes);
size_t made_texture_bytes();
size_t made_texture_count();
}  // namespace testing

}  // namespace platform::d3dx9
