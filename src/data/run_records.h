// The run records of the saved game, each held by one process-wide owner,
// made on first use by its accessor and destroyed by the new-game reset:
//   - the persistent status record ("status"): the player's HP, MP, satiety,
//     deviltry gauge and held conditions, and per-unit entries, kept like a
//     section (decoded and as a blob); each per-unit entry is one more such
//     pair inside it, decoded on its own first use;
//   - the dungeon record ("dungeon"): the current run's body, kept the same way;
//   - the battle-run record ("dung2"), kept only decoded and written inline.
//
// Two parts of these bodies belong to other components, which register
// their operations at start-up: the held-condition tables (of the status
// record and of each per-unit entry) and the dungeon run body. Until they
// register, a record holds no table or body: a condition table is written as
// an empty one and read past, and the dungeon record keeps and writes back
// the bytes it was loaded with.
//
// Main thread only.
#pragma once

#include "data/reserve.h"
#include "data/serial_cache.h"
#include "klib/kdl_node.h"
#include "klib/kdl_writer.h"

#include <cfloat>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::data {

// The held-condition table: defined, made, read and written with the passives.
struct condition_table_t;
struct condition_table_ops_t {
    condition_table_t* (*make)();
    void (*destroy)(condition_table_t* table) noexcept;
    // Fills a new table from its saved list.
    void (*read)(const kdl::node_t& saved, condition_table_t& table);
    // Writes the table as one value into the parent scope.
    void (*write)(kdl::writer_t& parent, const condition_table_t& table);
};
// The held-condition table's operations (data/passives.cpp), the records'
// own unless others are registered. Registers the operations (null: none);
// returns the previous ones.
const condition_table_ops_t& held_condition_table_ops();
const condition_table_ops_t* set_condition_table_ops(const condition_table_ops_t* ops);

struct condition_table_deleter_t {
    void operator()(condition_table_t* table) const noexcept;
};
using condition_table_ptr = std::unique_ptr<condition_table_t, condition_table_deleter_t>;

// A per-unit entry of the status record.
struct unit_status_t {
    double hp = DBL_MAX;  // DBL_MAX: not set
    condition_table_ptr conditions;
    int32_t spawn = 0;
};

struct status_body_t {
    double hp = DBL_MAX;        // DBL_MAX: not set
    int32_t mp = INT32_MAX;     // INT32_MAX: not set
    int32_t satiety = INT32_MAX;  // INT32_MAX: not set
    float deviltry = 0.0f;
    condition_table_ptr conditions;
    std::map<int32_t, serial_cache_t<unit_status_t>> units;
};

struct status_data_t : serial_cache_t<status_body_t> {
    // Values the battle rules derive from passives and keep here; not saved.
    int32_t range_limit_cache = 0;
    int32_t passive16_cache = -1;
    int32_t override_action_cache = 0;

    // The body, decoded on first use.
    status_body_t& parsed();
    // Re-encodes the blob when stale (each stale per-unit entry first).
    const std::vector<uint8_t>& encoded();
};

// A per-unit entry decoded on first use: its HP, conditions and spawn value.
unit_status_t& unit_hp_pair(serial_cache_t<unit_status_t>& entry);

// The dungeon run body: defined, made, read and written with the run record.
struct dungeon_body_t;
struct dungeon_body_ops_t {
    // A fresh body (its random states drawn from the current seed source).
    dungeon_body_t* (*make)();
    void (*destroy)(dungeon_body_t* body) noexcept;
    // Fills a fresh body from its read document.
    void (*read)(dungeon_body_t& body, const kdl::node_t& root);
    // The body's finished document.
    void (*write)(dungeon_body_t& body, std::vector<uint8_t>& out);
};
// The body's operations (data/dungeon_body.cpp), the record's own unless
// others are registered. Registers the operations (null: none); returns the
// previous ones.
const dungeon_body_ops_t& dungeon_body_ops();
const dungeon_body_ops_t* set_dungeon_body_ops(const dungeon_body_ops_t* ops);

struct dungeon_body_deleter_t {
    void operator()(dungeon_body_t* body) const noexcept;
};
using dungeon_body_ptr = std::unique_ptr<dungeon_body_t, dungeon_body_deleter_t>;

struct dungeon_data_t : serial_cache_t<dungeon_body_ptr> {
    // The body, decoded on first use; null while no body operations are registered.
    dungeon_body_t* parsed();
    // Flags the saved copy stale, decoding the body first: a record loaded
    // from a save and not read since keeps its content instead of being
    // made afresh by the next use.
    void mark_changed() {
        (void)parsed();
        blob_valid = 0;
    }
    // Re-encodes the blob when stale and a body can be written.
    const std::vector<uint8_t>& encoded();
};

// The battle-run record. Its values belong to the battle rules that fill
// them; only their types, defaults and save form are fixed here.
struct dungeon2_data_t {
    int32_t value1 = INT32_MAX;
    std::vector<std::pair<int32_t, uint32_t>> pairs;  // (id, value)
    uint8_t flag = 0;    // the command-busy byte, cleared before each command
    int32_t value2 = 0;  // the first command counter
    uint32_t value3 = 0xFFFFFFFFu;
    int32_t value4 = -1;
    std::deque<uint32_t> queue;
    int32_t value5 = 0;  // the second command counter, stepped with the first
    std::map<int32_t, std::pair<uint32_t, int32_t>> id_map;  // new entries: (0xFFFFFFFF, -1)
    reserve_map_t reserves;
    // Not saved: the ids the rules gather during one command; emptied before
    // every command, so nothing of it outlives a command worth keeping.
    std::set<int32_t> command_ids;
    // Not saved: the kotodama the rules granted this visit, {id, cell
    // number}, until the battle hands them to the scripts.
    std::vector<std::pair<int32_t, int32_t>> kotodama;
    // Not saved: the cells (numbers) of the youkon the defeats left this
    // visit, one entry per youkon, until the battle hands them on.
    std::vector<int32_t> youkon;
};

// The inline save form: one list of ten values written into the parent scope.
void write_dungeon2(kdl::writer_t& parent, const dungeon2_data_t& record);
// Reads the inline form into a record as made; whatever is missing or
// unreadable keeps its value.
void read_dungeon2(const kdl::node_t& list, dungeon2_data_t& record);

// Get-or-create accessors.
status_data_t& status_data();
dungeon_data_t& dungeon_data();
dungeon2_data_t& dungeon2_data();
// The dungeon record's music number (0: none), the music a battle plays
// again when the world resumes. The record's saved body has no field for it,
// so it is kept for the process.
int32_t& dungeon_music_number();
// The records that exist, or null.
[[nodiscard]] status_data_t* existing_status_data();
[[nodiscard]] dungeon_data_t* existing_dungeon_data();
[[nodiscard]] dungeon2_data_t* existing_dungeon2_data();

// Fresh records: the status values unset, the dungeon body freshly made, all
// serial-cache fields zero.
[[nodiscard]] std::unique_ptr<status_data_t> status_data_make();
[[nodiscard]] std::unique_ptr<dungeon_data_t> dungeon_data_make();
[[nodiscard]] std::unique_ptr<dungeon2_data_t> dungeon2_make();
// Install a record (null: none), destroying the one held before; installing
// the record already held changes nothing.
void replace_status_data(std::unique_ptr<status_data_t> record);
void dungeon_data_install(std::unique_ptr<dungeon_data_t> record);
void dungeon2_install(std::unique_ptr<dungeon2_data_t> record);

}  // namespace dunvel::data
