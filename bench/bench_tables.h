// Tables for benchmarks, written as data files from the fixed-record text
// form that tools/fldwrite reads; the unit and passive tables' columns are
// shared by every benchmark that makes them.
#pragma once

#include "klib/fld_writer.h"
#include "klib/kdl_text.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace dunvel::bench {

inline void write_table(const std::filesystem::path& folder, const char* name, const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kdl::fld_text_to_file(text, bytes, error)) throw std::runtime_error(error);
    std::ofstream(folder / (std::string(name) + ".dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The column lines of "btUnit" and "btPassive".
inline const char* const unit_columns =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 :pad[2]\n";
inline const char* const passive_columns =
    "source:i32 level:i32 required:i32 kind:i32 target:i32 second:i32 third:i32 :pad[4] a:f32 b:f32 :pad[4] "
    "flags:i32\n";

// A "btUnit" row of a plain kind of unit type `type` (0 the player, 1 an
// enemy or valet, 3 a trap, 6 goods), every kind with the same parameters.
inline std::string unit_row(int32_t id, int32_t type) {
    return std::to_string(id) + " 0 " + std::to_string(type) + " 1 0 1 0 0 0 0 40 10 5 5 0 0 0 0 0 0 0 0\n";
}

// "btUnit" and "btPassive" in `folder`: the rows under their column lines.
inline void write_unit_tables(const std::filesystem::path& folder, const std::string& unit_rows,
                              const std::string& passive_rows = "") {
    write_table(folder, "btUnit", unit_columns + unit_rows);
    write_table(folder, "btPassive", passive_columns + (passive_rows.empty() ? "\n" : passive_rows));
}

// "btSkill" in `folder` with one record, `id`: a basic use of kind 2 that
// deals a fixed 1 and never misses, one entry per unit over every cell but
// the actor's.
inline void write_swing_table(const std::filesystem::path& folder, int32_t id) {
    std::string skills =
        "id:i32 :pad[8] reach:u32 area:u32 :pad[8] kind:i32 c32:u8 c33:u8 c34:u8 c35:u8 race:u32 crit:i8 miss:i8 "
        "leth:i8 :pad[9] f52:f32 f56:f32 f60:f32 :pad[4] elem:i32 :pad[8] b80:u8 b81:u8 :pad[2] b84:u8 b85:u8 "
        ":pad[2]\n";
    skills += std::to_string(id) + " 0x220000f5 0 2 0x91 0 0 0 0 0 0 0 1 1 1 -1 0 0 0xa0 0\n";
    write_table(folder, "btSkill", skills);
}

// "btRange" in `folder` with one reach, `id`: at level 1 every cell of the
// 7 x 7 square round the actor but the actor's own.
inline void write_square_range(const std::filesystem::path& folder, uint32_t id) {
    std::string square = "[0, [";
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            if (x || y) square += (square.size() > 5 ? ", " : "") + std::to_string(x) + ", " + std::to_string(y);
    square += "]]";
    std::vector<uint8_t> range;
    std::string error;
    if (!kdl::text_to_document("{\"" + std::to_string(id) + "\": {\"1\": " + square + "}}", range, error))
        throw std::runtime_error(error);
    std::ofstream(folder / "btRange.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(range.data()), static_cast<std::streamsize>(range.size()));
}

}  // namespace dunvel::bench
