/*
 * Turns sprite files into shared SpriteData and keeps a registry of that data by upper-cased name.
 * ISprite::LoadFile reads the bytes and supplies a loader for textures and sounds;
 * parse_sprite_file checks and copies each section and has compile_sprite_script translate every
 * animation script into 16-bit codes. The sections depend on each other: textures come before the
 * cells that index them, and cells before the transforms that adjust them. A refused file leaves
 * the data partly filled, and whatever was already loaded is released by the SpriteData
 * destructor.
 */
#include "device/sprite_data.h"

#include "device/dsound_device.h"
#include "device/sprite.h"
#include "device/texture.h"
#include "device/texture_names.h"
#include "engine/archive.h"
#include "engine/byte_io.h"
#include "engine/graphic_services.h"
#include "engine/path.h"
#include "engine/system.h"
#include "platform/win32.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

using namespace dunvel::device;

// Holds plain pointers and no references: Create adds an entry and the destructor removes it. It
// is built on first use, so it doesn't depend on the order of static initialisation.
std::map<std::string, SpriteData*>& registry() {
    // Never destroyed: what is released at exit still leaves it.
    static auto* const map = new std::map<std::string, SpriteData*>;
    return *map;
}

std::string upper(std::string_view text) { return upper_case_path(text); }

// Control characters and zero bytes count as blank too. The cast keeps bytes from 0x80 up from
// turning negative and passing as blanks.
bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The script reader: a number is an optional '-', digits and an optional
// fraction; no digits read as 0.
struct script_reader {
    // A view into the caller's script, which must outlive the reader.
    std::string_view text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    // Gives zero at the end, so callers can compare the next character without a bounds check.
    char peek() const { return at_end() ? '\0' : text[pos]; }
    void skip_separators() {
        while (!at_end() && (blank(text[pos]) || text[pos] == ',')) ++pos;
    }
    // Starts exactly at pos and skips no blanks first. Where no number stands it consumes nothing
    // and returns 0. There is no exponent form; "1.25" adds up as 1 + 0.2 + 0.05.
    double number() {
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos;
        }
        double value = 0;
        while (!at_end() && digit(text[pos])) value = value * 10 + (text[pos++] - '0');
        if (peek() == '.') {
            ++pos;
            double scale = 0.1;
            while (!at_end() && digit(text[pos])) {
                value += (text[pos++] - '0') * scale;
                scale /= 10;
            }
        }
        return negative ? -value : value;
    }
};

// A value truncated towards zero into 16 bits (negatives modulo 65536).
uint16_t word_of(double value) {
    // Converting NaN or infinity to an integer is undefined, so both become 0. Otherwise -1.9
    // gives 65535 and 70000 gives 4464.
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    const double wrapped = std::fmod(t, 65536.0);
    return static_cast<uint16_t>(static_cast<int32_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped));
}

// Codes of one animation, bounded so that no script can outgrow the buffer.
struct code_sink {
    // The caller's vector, filled in place. The limit is in bytes, hence half as many codes. Once
    // full, further codes are dropped silently, so the compiler has to test `full` before it
    // reports success.
    std::vector<uint16_t>& codes;
    bool full = false;
    void put(uint16_t c) {
        if (codes.size() >= SpriteData::code_limit / 2) {
            full = true;
            return;
        }
        codes.push_back(c);
    }
    // Low half first, the order float_at reads back: 1.0, bits 0x3F800000, is stored as 0x0000
    // then 0x3F80.
    void put_float(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(static_cast<uint16_t>(bits & 0xFFFF));
        put(static_cast<uint16_t>(bits >> 16));
    }
};

}  // namespace

// ---- SpriteData ----

SpriteData* SpriteData::Create(const char* key_name) {
    auto* data = new (std::nothrow) SpriteData();
    if (!data) return nullptr;
    data->key = upper(key_name ? key_name : "");
    // emplace keeps an existing entry, so a second object with the same key exists but Find goes
    // on returning the first.
    registry().emplace(data->key, data);
    return data;
}

// Ignores case through the upper-cased key and takes no reference for the caller.
SpriteData* SpriteData::Find(const char* name) {
    auto it = registry().find(upper(name ? name : ""));
    return it == registry().end() ? nullptr : it->second;
}

size_t SpriteData::RegistryCount() { return registry().size(); }

// The offset is in bytes, so the second half of the float lies 2 further on.
float SpriteData::float_at(size_t offset) const {
    const uint32_t bits = code_at(offset) | (static_cast<uint32_t>(code_at(offset + 2)) << 16);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Returns the references left. At 0 the object is gone, and the caller must not touch it again.
int32_t SpriteData::Release() {
    const int32_t left = --refcount;
    if (left != 0) return left;
    delete this;
    return 0;
}

SpriteData::~SpriteData() {
    // Walks the whole array rather than the stored count, so data from a load that stopped
    // half-way is released too.
    for (D3DTexture*& t : textures) {
        if (t) t->Release();
        t = nullptr;
    }
    for (DSSound*& s : sounds) {
        if (s) s->Release();
        s = nullptr;
    }
    // Another object may be registered under the same key; only this object's own entry may be
    // erased.
    auto it = registry().find(key);
    if (it != registry().end() && it->second == this) registry().erase(it);
}

// ---- scripts ----

bool dunvel::device::compile_sprite_script(std::string_view script, bool spx, std::vector<uint16_t>& codes,
                                           int32_t& duration, int32_t& frames,
                                           const std::function<int(const std::string&)>& sound) {
    namespace code = sprite_code;
    // Each pass of the main loop takes one command letter, in either case: s, p or m. "s50p1-3"
    // becomes duration, 50, list, 1, 2, 3, list_end, end, and adds 150 to `duration` and 3 to
    // `frames`. Both totals are added to, not reset.
    script_reader r{script};
    code_sink out{codes};
    // Applies until the first s command, then the last value read holds for all lists that follow.
    int32_t frame_duration = 20;
    auto add_frame = [&](uint16_t frame) {
        out.put(frame);
        duration += frame_duration;
        frames += 1;
    };
    // An unknown command empties this one animation but still succeeds, so the rest of the file
    // loads.
    auto abandon = [&] {
        codes.clear();
        codes.push_back(code::end);
        return true;
    };
    for (;;) {
        r.skip_separators();
        if (r.at_end()) break;
        const char c = lower(r.text[r.pos++]);
        if (c == 's') {
            const uint16_t d = word_of(r.number());
            out.put(code::duration);
            out.put(d);
            frame_duration = d;
        } else if (c == 'p') {
            out.put(code::list);
            // A range that opens a list counts from 0, so "p-3" gives frames 1, 2 and 3.
            double previous = 0;
            for (;;) {
                // Commas and blanks separate numbers; a letter after a blank
                // belongs to the top level.
                while (!r.at_end() && r.peek() == ',') ++r.pos;
                // Remembered so that the blanks can be given back when the next character turns
                // out to be a top-level command.
                const size_t before_blanks = r.pos;
                while (!r.at_end() && (blank(r.peek()) || r.peek() == ',')) ++r.pos;
                const bool after_blank = r.pos != before_blanks;
                if (r.at_end()) break;
                const char item = r.peek();
                const char letter = lower(item);
                if (digit(item) || item == '.') {
                    previous = r.number();
                    add_frame(word_of(previous));
                } else if (item == '-') {
                    ++r.pos;
                    const double last = r.number();
                    // The start of the range was already added as a number, so counting begins one
                    // after it; "3-1" adds nothing. The test of `full` ends a huge range early.
                    for (double f = std::trunc(previous) + 1; f <= last && !out.full; ++f) add_frame(word_of(f));
                    previous = last;
                } else if (item == '(') {
                    const size_t close = r.text.find(')', r.pos + 1);
                    // An unclosed name or one over 255 characters fails the whole script, unlike
                    // an unknown command.
                    if (close == std::string_view::npos || close - r.pos - 1 > 255) return false;
                    const std::string name(r.text.substr(r.pos + 1, close - r.pos - 1));
                    r.pos = close + 1;
                    // A sound that can't be had gives a negative index and is left out; the frames
                    // around it still play.
                    const int index = sound ? sound(name) : -1;
                    if (index >= 0) {
                        out.put(code::sound);
                        out.put(static_cast<uint16_t>(index));
                    }
                } else if (!after_blank && letter >= 'a' && letter <= 'z' && letter != 'm' && letter != 'n' &&
                           letter != 'p' && letter != 's') {
                    // Letters are stored from 0, so "p1c" puts 2 after frame 1. The letters m, n,
                    // p and s end the list instead, and so does any letter after a blank.
                    ++r.pos;
                    out.put(code::letter);
                    out.put(static_cast<uint16_t>(letter - 'a'));
                } else {
                    if (after_blank) r.pos = before_blanks;
                    break;
                }
                if (out.full) break;
            }
            // Written for an empty list as well, so every list code has its end.
            out.put(code::list_end);
        } else if (c == 'm') {
            out.put(code::move);
            // Spx scripts store three floats of two codes each; the others store two 16-bit
            // integers, with -5 kept as 65531. A missing number reads as 0, so "m5" moves by 5 and
            // 0.
            const int axes = spx ? 3 : 2;
            for (int i = 0; i < axes; ++i) {
                r.skip_separators();
                const double v = r.number();
                if (spx) out.put_float(static_cast<float>(v));
                else out.put(word_of(v));
            }
        } else {
            return abandon();
        }
        // One test per command is enough, because a full sink ignores whatever else is put into
        // it.
        if (out.full) return false;
    }
    // The end code needs room as well, so fullness is tested once more after it.
    out.put(code::end);
    return !out.full;
}

// ---- the file ----

namespace {

struct section_reader {
    dunvel::byte_reader r;
    bool fail = false;
};

// The zero-terminated text of a fixed field; false without a terminator.
bool field_text(std::span<const uint8_t> field, std::string& out) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field.data(), 0, field.size()));
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(field.data()), static_cast<size_t>(end - field.data()));
    return true;
}

std::string sibling_path(const char* path, const std::string& file) {
    const std::string whole = path ? path : "";
    // The name pointer points into `whole`, so its distance from the start is the length of the
    // folder part, separator included. Textures are thus looked up beside the sprite file.
    const char* name = file_name_part(whole.c_str());
    return whole.substr(0, static_cast<size_t>(name - whole.c_str())) + file;
}

// The table's part transforms: each turns and scales one cell of a frame,
// the cell by its index among the frame's cells; one naming no cell is
// passed over.
bool read_part_transforms(dunvel::byte_reader& r, SpriteData& data) {
    // A record takes 28 bytes: two 16-bit numbers and six floats. Dividing the remaining bytes,
    // rather than multiplying the count, can't overflow.
    const uint32_t n = r.u32();
    if (!r.ok() || n > r.remaining() / 28) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t frame = r.i16();
        const uint16_t index = r.u16();
        const float pitch = r.f32(), yaw = r.f32(), roll = r.f32();
        const float sx = r.f32(), sy = r.f32(), sz = r.f32();
        size_t first = 0;
        while (first < data.cells.size() && data.cells[first].frame != frame) ++first;
        // Relies on a frame's cells being stored in a row. If frame 4 has cells 10 to 12, index 2
        // is cell 12, while index 3 lands on another frame and is skipped.
        const size_t target = first + index;
        if (target >= data.cells.size() || data.cells[target].frame != frame) continue;
        SpriteCell& cell = data.cells[target];
        cell.pitch = pitch;
        cell.yaw = yaw;
        cell.roll = roll;
        cell.scale_x = sx;
        cell.scale_y = sy;
        cell.scale_z = sz;
    }
    return r.ok();
}

}  // namespace

bool dunvel::device::parse_sprite_file(std::span<const uint8_t> bytes, const char* path, SpriteData& data,
                                       const sprite_loader_t& loader) {
    dunvel::byte_reader r(bytes);
    const std::span<const uint8_t> magic = r.bytes(4);
    if (!r.ok()) return false;
    int version;
    // The fourth character is the version and decides the layout: point lists exist from 3 on, an
    // offset table only in 5. "SPX0" is read as version 2.
    if (std::memcmp(magic.data(), "SPA", 3) == 0 && magic[3] >= '2' && magic[3] <= '5') {
        data.is_spx = 0;
        version = magic[3] - '0';
    } else if (std::memcmp(magic.data(), "SPX", 3) == 0 &&
               (magic[3] == '0' || (magic[3] >= '3' && magic[3] <= '5'))) {
        data.is_spx = 1;
        version = magic[3] == '0' ? 2 : magic[3] - '0';
    } else {
        return false;
    }
    // The counts are signed, so negative ones are refused before they can become huge sizes. The
    // texture count must also fit the fixed arrays it indexes.
    data.texture_count = r.i16();
    data.cell_count = r.i16();
    data.point_list_count = r.i16();
    data.animation_count = r.i16();
    if (!r.ok() || data.texture_count < 0 || data.texture_count > SpriteData::max_textures || data.cell_count < 0 ||
        data.point_list_count < 0 || data.animation_count < 0)
        return false;

    // Byte 12 follows the 4 magic bytes and four 16-bit counts. Without a table the sections
    // simply follow one another, so each must be read to its exact end.
    size_t at_textures = 12, at_points = 0, at_cells = 0, at_transforms = 0, at_animations = 0;
    const bool table = version == 5;
    if (table) {
        // Read only to step over the table's first word.
        r.u32();
        at_textures = r.u32();
        at_points = r.u32();
        at_cells = r.u32();
        at_transforms = r.u32();
        at_animations = r.u32();
        if (!r.ok()) return false;
    }

    // Textures.
    if (!r.seek(at_textures)) return false;
    for (int i = 0; i < data.texture_count; ++i) {
        const std::span<const uint8_t> record = r.bytes(256);
        if (!r.ok()) return false;
        std::string name;
        // A record is 252 bytes of name and a 4-byte little-endian blend mode.
        if (!field_text(record.first(252), name)) return false;
        data.blend_modes[i] = static_cast<int32_t>(record[252] | (record[253] << 8) | (record[254] << 16) |
                                                   (static_cast<uint32_t>(record[255]) << 24));
        if (!loader.texture || !loader.texture(sibling_path(path, name), i)) return false;
    }

    // Point lists.
    if (table && !r.seek(at_points)) return false;
    if (version >= 3) {
        data.point_lists.resize(static_cast<size_t>(data.point_list_count));
        for (auto& list : data.point_lists) {
            // Version 3 stores exactly two words per list, the marker value standing for an absent
            // point; an absent first point drops the second too. Later versions store a count and
            // then that many words.
            if (version == 3) {
                const uint32_t a = r.u32(), b = r.u32();
                if (!r.ok()) return false;
                if (a != 0x7FFF7FFFu) {
                    list.push_back(a);
                    if (b != 0x7FFF7FFFu) list.push_back(b);
                }
            } else {
                const uint32_t n = r.u32();
                // Checked before the resize, so a damaged count can't ask for more memory than the
                // file could fill.
                if (!r.ok() || n > r.remaining() / 4) return false;
                list.resize(n);
                for (uint32_t& w : list) w = r.u32();
            }
        }
    }

    // Cells.
    if (table && !r.seek(at_cells)) return false;
    // A cell is eight 16-bit fields, 16 bytes.
    if (static_cast<size_t>(data.cell_count) > r.remaining() / 16) return false;
    data.cells.resize(static_cast<size_t>(data.cell_count));
    for (SpriteCell& cell : data.cells) {
        const uint16_t texture = r.u16();
        cell.frame = r.i16();
        const int16_t sx = r.i16(), sy = r.i16(), w = r.i16(), h = r.i16();
        cell.offset_x = r.i16();
        cell.offset_y = r.i16();
        // Draw3D indexes the texture and blend mode arrays with this number unchecked, so a bad
        // one has to be refused here.
        if (texture >= data.texture_count) return false;
        cell.texture = texture;
        // Size becomes right and bottom edges: position 10, 20 and size 30, 40 give {10, 20, 40,
        // 60}.
        cell.source = {sx, sy, sx + w, sy + h};
    }
    if (!r.ok()) return false;

    // Part transforms.
    if (table && at_transforms != 0 && (!r.seek(at_transforms) || !read_part_transforms(r, data))) return false;

    // Animations.
    if (table && !r.seek(at_animations)) return false;
    // An animation record is 36 bytes: 32 of name, then a 16-bit script offset and length.
    if (static_cast<size_t>(data.animation_count) > r.remaining() / 36) return false;
    data.code.clear();
    std::vector<uint16_t> codes;
    for (int i = 0; i < data.animation_count; ++i) {
        const std::span<const uint8_t> record = r.bytes(36);
        if (!r.ok()) return false;
        SpriteAnimation animation;
        if (!field_text(record.first(32), animation.name)) return false;
        const size_t offset = record[32] | (record[33] << 8);
        const size_t length = record[34] | (record[35] << 8);
        // The offset counts from the start of the file. The script is viewed directly in `bytes`,
        // so the reader's position stays at the next record.
        if (offset > bytes.size() || length > bytes.size() - offset) return false;
        const std::string_view script(reinterpret_cast<const char*>(bytes.data()) + offset, length);
        codes.clear();
        auto sound = [&](const std::string& name) -> int {
            if (data.sound_count >= SpriteData::max_sounds || !loader.sound) return -1;
            const int index = loader.sound(name);
            // The loader fills the slot but doesn't advance the count; that happens here, and the
            // next sound relies on it.
            if (index >= 0) data.sound_count = index + 1;
            return index;
        };
        if (!compile_sprite_script(script, data.is_spx != 0, codes, animation.duration, animation.frames, sound))
            return false;
        // Name plus terminator, rounded up to an even size so the codes start on an even offset:
        // "run" takes 4 bytes, "walk" takes 6.
        const size_t name_bytes = (animation.name.size() + 2) & ~size_t(1);
        const size_t block_bytes = 2 + name_bytes + codes.size() * 2;
        // The block's size, which includes its own two bytes, has to fit the 16-bit field in front
        // of it.
        if (block_bytes > 0xFFFF || data.code.size() + block_bytes > SpriteData::code_limit) return false;
        // Kept as an offset, since the buffer may move while later animations are appended.
        animation.block = data.code.size();
        data.code.push_back(static_cast<uint8_t>(block_bytes & 0xFF));
        data.code.push_back(static_cast<uint8_t>(block_bytes >> 8));
        data.code.insert(data.code.end(), animation.name.begin(), animation.name.end());
        // The zero fill supplies the name's terminator and any padding.
        data.code.resize(animation.block + 2 + name_bytes, 0);
        animation.codes = data.code.size();
        for (uint16_t c : codes) {
            data.code.push_back(static_cast<uint8_t>(c & 0xFF));
            data.code.push_back(static_cast<uint8_t>(c >> 8));
        }
        // The index is taken before the push, so it is this animation's position. Of two equal
        // names the first stays the one found.
        data.name_index.emplace(upper(animation.name), static_cast<int32_t>(data.animations.size()));
        data.animations.push_back(std::move(animation));
    }
    data.code.shrink_to_fit();
    return true;
}

// Fills data the caller owns; on failure nothing is deleted here and the caller still has to
// release it.
bool ISprite::LoadFile(const char* path, SpriteData* data, int mip_levels, const char* name) {
    if (!path || !data) return false;
    DWORD size = 0;
    const std::u16string wide = MultiByteToWString(path, -1, MultiByteToWideChar, 0);
    // The leading colons pick the global function; without them the name would resolve to this
    // member.
    void* file = ::LoadFile(wide.c_str(), &size, 0);
    if (!file) return false;
    // The destructor finds the registry entry by this key, so `name` must match the one the data
    // was registered under.
    data->key = upper(name ? name : "");
    // The global level count is changed only while the textures load and is restored whether or
    // not parsing succeeds.
    const UINT saved_levels = D3D_TextureMipLevels;
    D3D_TextureMipLevels =
        dunvel::graphic_services::settings().mipmap_enabled && mip_levels > 0 ? static_cast<UINT>(mip_levels) : 1;
    sprite_loader_t loader;
    loader.texture = [&](const std::string& texture_path, int index) {
        // Sprites only draw from their pictures: a figure or window made
        // again (a new floor's figures) takes back the texture its last one
        // let go.
        D3DTexture* texture = nullptr;
        if (FAILED(D3DTexture::CreateFromFile(texture_path.c_str(), D3DTexture::flag_keep, 0, D3DFMT_UNKNOWN,
                                              D3DPOOL_MANAGED, &texture)))
            return false;
        // Stored at once, so the data's destructor releases it even if a later section is refused.
        data->textures[index] = texture;
        return true;
    };
    loader.sound = [&](const std::string& sound_name) -> int {
        DirectSound* device = DirectSound::instance();
        // Without a sound device the sprite still loads, only without sounds. A wave that fails to
        // load is treated the same way.
        if (!device) return -1;
        const std::string sound_path = MakePathA(8, sound_name.c_str());
        DSSound* sound = nullptr;
        if (FAILED(device->CreateWaveBuffer(sound_path.c_str(), &sound, 0x88, 0, 1.0f)) || !sound) return -1;
        const int index = data->sound_count;
        data->sounds[index] = sound;
        return index;
    };
    const bool ok = parse_sprite_file({static_cast<const uint8_t*>(file), size}, path, *data, loader);
    D3D_TextureMipLevels = saved_levels;
    // Freed only after parsing, because the scripts are viewed in this buffer; everything the data
    // keeps has been copied by now.
    LocalFree(file);
    return ok;
}
