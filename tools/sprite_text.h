// Sprite files from a text description, for tests, fuzz seeds and the demo
// (tools/sprwrite). One statement a line; '#' starts a comment line.
//
//   magic SPA4                         SPA2-SPA5, SPX0, SPX3-SPX5
//   texture <file> [blend]             a texture record (blend mode, 0)
//   cell <texture> <frame> <x> <y> <w> <h> <offset x> <offset y>
//   points <x>,<y> ...                 the next point list (frame 0, 1, ...)
//   transform <frame> <n> <pitch> <yaw> <roll> <sx> <sy> <sz>   (version 5)
//   animation <name> <script>          the script is the rest of the line
//
// The file is laid out as the loader reads it: the header, then (version 5:
// after the section table) textures, point lists, cells, part transforms and
// animations, then the script texts. Header-only so tests can use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace sprite_text {

// Builds a sprite file in two passes. The first reads the text line by line into one list per kind
// of statement; the second walks those lists in file order and appends each section through the
// writer, which stores numbers low byte first. Section table slots are written as zero and patched
// once the section's position is known. A refused statement ends the build with an empty result,
// so a caller gets either a whole file or no bytes.
struct writer {
    std::vector<uint8_t> bytes;
    void u16(uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    // Overwrites four bytes that must already exist; it does not grow the buffer, so the slot has
    // to be written as a placeholder first.
    void put_at(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
};

// The file's bytes, or empty with `error` set.
inline std::vector<uint8_t> build(const std::string& text, std::string* error = nullptr) {
    // Hands back the empty vector so that a caller can return it directly; the message is dropped
    // when error is null.
    auto fail = [&](int line, const std::string& message) {
        if (error) *error = "line " + std::to_string(line) + ": " + message;
        return std::vector<uint8_t>{};
    };
    std::string magic = "SPA4";
    struct texture_t { std::string name; int32_t blend; };
    struct transform_t { int frame, n; float v[6]; };
    struct animation_t { std::string name, script; };
    std::vector<texture_t> textures;
    std::vector<std::vector<int>> cells;
    std::vector<std::vector<uint32_t>> points;
    std::vector<transform_t> transforms;
    std::vector<animation_t> animations;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        if (key == "magic") {
            words >> magic;
            if (magic.size() != 4) return fail(number, "magic needs four characters");
        } else if (key == "texture") {
            texture_t t{{}, 0};
            if (!(words >> t.name)) return fail(number, "texture needs a file name");
            // Optional: when the word is missing, blend keeps its 0.
            words >> t.blend;
            textures.push_back(t);
        } else if (key == "cell") {
            std::vector<int> c(8);
            for (int& v : c) {
                if (!(words >> v)) return fail(number, "cell needs eight numbers");
            }
            cells.push_back(c);
        } else if (key == "points") {
            std::vector<uint32_t> list;
            std::string pair;
            while (words >> pair) {
                const size_t comma = pair.find(',');
                if (comma == std::string::npos) return fail(number, "points are x,y pairs");
                const int px = std::stoi(pair.substr(0, comma)), py = std::stoi(pair.substr(comma + 1));
                // y goes in the high half and x in the low, so the file holds x first. The cast
                // through uint16_t keeps a negative x out of y's half: -1,2 gives 0x0002FFFF.
                list.push_back((uint32_t(uint16_t(py)) << 16) | uint16_t(px));
            }
            // A line without pairs still adds an empty list, because a list's place is its frame
            // number.
            points.push_back(list);
        } else if (key == "transform") {
            transform_t t{};
            if (!(words >> t.frame >> t.n)) return fail(number, "transform needs a frame and an index");
            for (float& v : t.v) {
                if (!(words >> v)) return fail(number, "transform needs six numbers after the index");
            }
            transforms.push_back(t);
        } else if (key == "animation") {
            animation_t a;
            if (!(words >> a.name)) return fail(number, "animation needs a name");
            std::getline(words >> std::ws, a.script);
            animations.push_back(a);
        } else {
            return fail(number, "unknown statement \"" + key + "\"");
        }
    }
    // Looked at after all lines are read, so the magic line may stand anywhere and the last one
    // counts.
    const char version = magic[3];
    const bool table = version == '5';
    const bool two_words = version == '3';
    const bool has_points = version >= '3' && version <= '5';
    writer w;
    for (char c : magic) w.bytes.push_back(uint8_t(c));
    w.u16(uint32_t(textures.size()));
    w.u16(uint32_t(cells.size()));
    w.u16(uint32_t(has_points ? points.size() : 0));
    w.u16(uint32_t(animations.size()));
    const size_t table_at = w.bytes.size();
    if (table) {
        // Six words of 4 bytes, from byte 12 to 36. The five zeros are placeholders for section
        // positions; the textures' slot, for example, receives 36.
        w.u32(24);
        for (int i = 0; i < 5; ++i) w.u32(0);
    }
    if (table) w.put_at(table_at + 4, uint32_t(w.bytes.size()));
    for (const auto& t : textures) {
        std::vector<uint8_t> record(256, 0);
        // At most 251 name bytes are copied, which leaves a zero before the blend mode at 252;
        // longer names are cut.
        std::memcpy(record.data(), t.name.data(), std::min<size_t>(t.name.size(), 251));
        for (int i = 0; i < 4; ++i) record[252 + i] = uint8_t(uint32_t(t.blend) >> (8 * i));
        w.bytes.insert(w.bytes.end(), record.begin(), record.end());
    }
    if (table) w.put_at(table_at + 8, uint32_t(w.bytes.size()));
    if (has_points) {
        for (const auto& list : points) {
            if (two_words) {
                // Version 3 stores no count: each frame has exactly two points, with 0x7FFF7FFF
                // filling a missing one and further points left out.
                w.u32(list.size() > 0 ? list[0] : 0x7FFF7FFFu);
                w.u32(list.size() > 1 ? list[1] : 0x7FFF7FFFu);
            } else {
                w.u32(uint32_t(list.size()));
                for (uint32_t p : list) w.u32(p);
            }
        }
    }
    if (table) w.put_at(table_at + 12, uint32_t(w.bytes.size()));
    for (const auto& c : cells) {
        for (int v : c) w.u16(uint32_t(v) & 0xFFFF);
    }
    // With no transforms the slot stays 0 and no count is written; other versions leave transforms
    // out.
    if (table && !transforms.empty()) {
        w.put_at(table_at + 16, uint32_t(w.bytes.size()));
        w.u32(uint32_t(transforms.size()));
        for (const auto& t : transforms) {
            w.u16(uint32_t(t.frame) & 0xFFFF);
            w.u16(uint32_t(t.n) & 0xFFFF);
            for (float v : t.v) w.f32(v);
        }
    }
    if (table) w.put_at(table_at + 20, uint32_t(w.bytes.size()));
    const size_t records = w.bytes.size();
    // All records are reserved before the first script goes in, so the scripts follow the last
    // record. One animation in an otherwise empty SPA4 file has its record at 12 and its script at
    // 48.
    w.bytes.resize(records + animations.size() * 36, 0);
    for (size_t i = 0; i < animations.size(); ++i) {
        const size_t at = records + i * 36;
        const auto& a = animations[i];
        std::memcpy(&w.bytes[at], a.name.data(), std::min<size_t>(a.name.size(), 31));
        const size_t offset = w.bytes.size();
        // Offset and length are stored in 16 bits each. A 20-byte script at 65520 would end at
        // 65540, past 65535, and is refused.
        if (offset + a.script.size() > 0xFFFF) return fail(number, "scripts must lie in the first 64 KiB");
        w.bytes[at + 32] = uint8_t(offset);
        w.bytes[at + 33] = uint8_t(offset >> 8);
        w.bytes[at + 34] = uint8_t(a.script.size());
        w.bytes[at + 35] = uint8_t(a.script.size() >> 8);
        w.bytes.insert(w.bytes.end(), a.script.begin(), a.script.end());
    }
    return w.bytes;
}

}  // namespace sprite_text
