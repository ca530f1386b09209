// The two database tables that describe dungeon floors, and floor names.
//
//   "btField"  field records of the floor model sets (`fieldinf_t`, 44 bytes),
//              looked up by floor name without regard to case; the record's
//              id is the floor's terrain number.
//   "btRoom"   parameters of the random map generator (`roominf_t`, 68 bytes),
//              looked up by id; ids below 1000 form a group from which the
//              lookup may choose at random, ids of 1000 and above are exact.
//
// Both load on first use (klib/fld_table.h) and are dropped by
// reload_floor_tables, which the game-data reset calls; a lookup after that
// reads the files again. Records returned as views stay valid until then.
// Main thread only.
#pragma once

#include "engine/string.h"
#include "engine/xorshift.h"
#include "klib/fld_table.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace dunvel::stratum {

// A field record, copied out of the table.
struct fieldinf_t {
    static constexpr size_t size = 44;
    // Stands for a special record, which is found by the name ":".
    static constexpr uint32_t special_id = 0x2DFFFFFF;

    uint32_t id = 0;
    char name[16] = {};  // "FOLDER\FILE", upper case, zero-terminated unless all 16 are used
    double value = 0.0;  // NaN in the table: the default record's value applies
    float style1_chance = 0.0f;  // chances of the floor style kinds 1 and 2
    float style2_chance = 0.0f;
    float darkness_scale = 0.0f;  // multiplies the darkness level (1.0 leaves it)
    uint8_t flags_a = 0;  // bit 2: alternative scenery margins; bit 3: into the floor style word
    uint8_t byte41 = 0;
    uint8_t flags_b = 0;  // bits 0, 1, 2, 3, 5: options of the battle set-up
    uint8_t byte43 = 0;

    static fieldinf_t parse(std::span<const uint8_t> bytes);
    std::string_view name_view() const;

    // The record in the loaded table.
    struct record_t : fld_record<record_t, size> {
        using fld_record::fld_record;
        uint32_t id() const { return field<uint32_t, 0>(); }
        std::string_view name() const { return text<4, 16>(); }
        double value() const { return field<double, 20>(); }
        fieldinf_t copy() const { return fieldinf_t::parse(bytes()); }
    };
    // Records in the order of their (upper-case) names, byte by byte.
    struct fld_less {
        bool operator()(const record_t& a, const record_t& b) const noexcept { return a.name() < b.name(); }
        bool operator()(const record_t& a, std::string_view key) const noexcept { return a.name() < key; }
        bool operator()(std::string_view key, const record_t& b) const noexcept { return key < b.name(); }
    };
    // At load: the special record is named ":", every other name goes to upper case.
    struct presort_t {
        void operator()(const fld_detail::image_t<record_t>& records) const noexcept;
    };
};

// Generator parameters: a view of a record in the table, or of the defaults.
struct roominf_t : fld_record<roominf_t, 68> {
    using fld_record::fld_record;
    uint32_t id() const { return field<uint32_t, 0>(); }
    // Parameter i (0 to 15) of the sixteen after the id, in file order.
    int32_t param(size_t i) const;
    int32_t block_columns() const { return field<int32_t, 4>(); }
    int32_t block_rows() const { return field<int32_t, 8>(); }
    int32_t room_min_width() const { return field<int32_t, 12>(); }  // in blocks
    int32_t room_min_height() const { return field<int32_t, 16>(); }
    int32_t room_max_width() const { return field<int32_t, 20>(); }
    int32_t room_max_height() const { return field<int32_t, 24>(); }
    int32_t room_count_a() const { return field<int32_t, 28>(); }  // the count range, either order
    int32_t room_count_b() const { return field<int32_t, 32>(); }
    int32_t block_min_width() const { return field<int32_t, 36>(); }  // in cells
    int32_t block_min_height() const { return field<int32_t, 40>(); }
    int32_t block_max_width() const { return field<int32_t, 44>(); }
    int32_t block_max_height() const { return field<int32_t, 48>(); }
    int32_t room_min_cells_w() const { return field<int32_t, 52>(); }
    int32_t room_min_cells_h() const { return field<int32_t, 56>(); }
    int32_t open_width() const { return field<int32_t, 60>(); }
    int32_t open_height() const { return field<int32_t, 64>(); }
    using fld_less = fld_detail::key_less<roominf_t, uint32_t, &roominf_t::id>;
};

using fieldinf_table_base = fld_t<fieldinf_t::record_t, fieldinf_t::fld_less, fieldinf_t::presort_t>;
using roominf_table_t = fld_t<roominf_t, roominf_t::fld_less, fld_detail::no_operate>;

// The field table remembers its default record (the one with the empty name)
// and forgets it whenever its records are released.
class fieldinf_table_t final : public fieldinf_table_base {
public:
    using fieldinf_table_base::fieldinf_table_base;
    fieldinf_t::record_t default_record();

protected:
    void unload() override;

private:
    fieldinf_t::record_t remembered_;
};

fieldinf_table_t& fieldinf_table();
roominf_table_t& roominf_table();
// Drops both tables' records; the next lookup loads them again.
void reload_floor_tables();

// The field record of a floor name (case does not matter); the default
// record for a null, empty or unknown name. A NaN value takes the default's.
fieldinf_t fieldinf_by_name(const char* name);
// The record with the empty name, or all zeros when the table has none.
fieldinf_t fieldinf_default();

// The generator parameters of an id: for 1000 and above the record with that
// id; below 1000 one of the records with that id (a run of several costs one
// draw from `engine`), else the next larger id below 1000, else the last
// record below 1000. A null view when there is none.
roominf_t find_roominf(uint32_t id, xor128_engine& engine);
// Block grid 5 x 5, rooms 1 to 2 blocks, 9 rooms, blocks of 10 to 13 cells,
// rooms of at least 6 x 6 cells, open floor 21 x 15 (its id reads 0).
roominf_t default_roominf();

// A floor name split into folder and file: the file is what follows the last
// separator; without a separator the name is both.
std::pair<std::string, std::string> split_stratum_name(std::string_view name);
// "folder\file" of a floor name.
string_t stratum_key(const char* name);

}  // namespace dunvel::stratum
