// Sprite files (SPA and SPX) and what loading one builds: `SpriteData`, the
// textures, cells, point lists and compiled animation scripts shared by every
// sprite (device/sprite.h) that shows the file, kept in a process-wide
// registry by upper-cased sprite name.
//
// File: the magic "SPA2"-"SPA5" or "SPX0", "SPX3"-"SPX5"; four signed 16-bit
// counts (textures, cells, point lists, animations); then the sections,
// one after the other (textures, point lists, cells, animations) or, in
// version 5, where a table of six 32-bit values puts them (table size,
// textures, point lists, cells, part transforms or 0, animations). Every
// number is little-endian.
//
// Scripts compile into 16-bit codes: 0xFFFE d (frame duration in ms),
// 0xFFFD frames... 0xFF01 (a list; 0xFF03 i a letter, 0xFF04 i a sound
// among the items), 0xFFFC x y (SPA) or x y z floats (SPX) (a move over the
// list before it), 0xFFFF the end.
//
// Promises:
//   - Nothing in a file is trusted: a count, offset, index, name or script
//     that does not fit fails the whole load (at most 256 textures, cell
//     texture indexes below the texture count, every section and script
//     inside the file, names zero-terminated in their fields, sound names
//     closed by ')' within 255 bytes, all codes within 64 KiB).
//   - A sound that cannot be loaded, or a 65th sound, is left out silently;
//     a script character that means nothing there empties that script (the
//     counts already added stay).
//
// Main thread only.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

class D3DTexture;
class DSSound;

namespace dunvel::device::sprite_code {
constexpr uint16_t end = 0xFFFF;
constexpr uint16_t duration = 0xFFFE;
constexpr uint16_t list = 0xFFFD;
constexpr uint16_t move = 0xFFFC;
constexpr uint16_t list_end = 0xFF01;
constexpr uint16_t letter = 0xFF03;
constexpr uint16_t sound = 0xFF04;
}  // namespace dunvel::device::sprite_code

struct SpriteCell {
    int16_t frame = 0;
    int32_t texture = 0;
    int32_t offset_x = 0, offset_y = 0;
    RECT source{};
    float pitch = 0, yaw = 0, roll = 0;
    float scale_x = 1.0f, scale_y = 1.0f, scale_z = 1.0f;
};

// One compiled animation: its block in the code buffer (offsets, so the
// buffer may move), its name and the totals counted while compiling.
struct SpriteAnimation {
    size_t block = 0;  // offset of the block's length word
    size_t codes = 0;  // offset of the first code
    std::string name;
    int32_t duration = 0;  // milliseconds
    int32_t frames = 0;
};

class SpriteData {
public:
    static constexpr int max_textures = 256;
    static constexpr int max_sounds = 64;
    static constexpr size_t code_limit = 65536;

    // A new empty data registered under `key` (upper-cased), count 1.
    static SpriteData* Create(const char* key);
    // The registered data of the upper-cased name, or null; no reference added.
    static SpriteData* Find(const char* name);
    static size_t RegistryCount();

    int32_t AddRef() { return ++refcount; }
    // At 0: releases every texture and sound, unregisters and deletes.
    int32_t Release();

    // The 16-bit word at a byte offset of the code buffer.
    uint16_t code_at(size_t offset) const {
        return offset + 1 < code.size() ? static_cast<uint16_t>(code[offset] | (code[offset + 1] << 8)) : 0xFFFF;
    }
    float float_at(size_t offset) const;

    int32_t refcount = 1;
    std::string key;
    int32_t texture_count = 0, cell_count = 0, point_list_count = 0, animation_count = 0;
    int32_t sound_count = 0;
    uint32_t is_spx = 0;
    std::vector<std::vector<uint32_t>> point_lists;
    D3DTexture* textures[max_textures] = {};
    int32_t blend_modes[max_textures] = {};
    DSSound* sounds[max_sounds] = {};
    std::vector<SpriteCell> cells;
    std::vector<uint8_t> code;
    std::vector<SpriteAnimation> animations;
    std::map<std::string, int32_t> name_index;

private:
    SpriteData() = default;
    ~SpriteData();
};

namespace dunvel::device {

// Where a parse gets its textures and sounds. `texture` gets the path of a
// texture record (the record's name in the sprite file's folder) and its
// index: false fails the load. `sound` gets a name from a script: the new
// sound's index, or -1 to leave it out.
struct sprite_loader_t {
    std::function<bool(const std::string& path, int index)> texture;
    std::function<int(const std::string& name)> sound;
};

// Builds `data` from the bytes of a sprite file at `path`; false when the
// file is refused (the data may then be partly filled; the caller releases).
bool parse_sprite_file(std::span<const uint8_t> bytes, const char* path, SpriteData& data,
                       const sprite_loader_t& loader);

// Compiles one script (SPA or SPX moves) into codes, adding each frame's
// duration and 1 to the totals; `sound` as above. False when the script is
// refused as a whole (an unclosed or overlong sound name).
bool compile_sprite_script(std::string_view script, bool spx, std::vector<uint16_t>& codes, int32_t& duration,
                           int32_t& frames, const std::function<int(const std::string&)>& sound);

}  // namespace dunvel::device
