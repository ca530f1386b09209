// Any bytes as one of the content tables the game reads, picked by the first
// byte; the rest is the table's file. The table is loaded, every record is
// looked up again by its key and by keys around it, and the values derived
// from it are asked for with extreme arguments. Nothing may read past the
// file, overflow or trap; a record found by its key must carry that key.
//
// Tables, by the first byte modulo 18: 0 btRoom, 1 btFloor, 2 btDifficulty,
// 3 btMaze, 4 btConfig, 5 btSkill, 6 btCondition, 7 btPassive, 8 btLevel,
// 9 btUnit, 10 to 14 the shop tables (btShop, btExchange, btExpansion,
// btMaster, btDeviltry), 15 btParam, 16 btField, 17 btVoice.
#include "battle/floor/stratum_records.h"
#include "data/bt_config.h"
#include "data/bt_param.h"
#include "data/floor_tables.h"
#include "data/level_table.h"
#include "data/shop_tables.h"
#include "data/skill_tables.h"
#include "data/unit_params.h"
#include "data/unit_table.h"
#include "device/sound_buffer.h"
#include "fuzz_folder.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace dunvel;

// Cast to unsigned, as the room lookup does, -1 becomes 0xFFFFFFFF and INT32_MIN becomes
// 0x80000000, so one list reaches the extremes of both signed and unsigned keys.
constexpr int32_t kEdges[] = {INT32_MIN, -1, 0, 1, 2, 99, 100, 32767, INT32_MAX - 1, INT32_MAX};

// Traps in every build, where an assert would vanish under NDEBUG; the fuzzer sees the trap as a
// crash of the current input.
void require(bool ok) {
    if (!ok) __builtin_trap();
}

void rooms() {
    stratum::reload_floor_tables();
    for (const stratum::roominf_t r : stratum::roominf_table().records()) {
        for (size_t i = 0; i < 16; ++i) (void)r.param(i);
        // Each lookup gets an engine of its own, so no state passes from one record's lookup to
        // the next.
        xor128_engine e;
        const stratum::roominf_t found = stratum::find_roominf(r.id(), e);
        // Finding nothing is accepted here. Only ids are compared, so with duplicate ids another
        // record of the same id passes too.
        require(!found || found.id() == r.id());
    }
    for (int32_t id : kEdges) {
        xor128_engine e;
        (void)stratum::find_roominf(static_cast<uint32_t>(id), e);
    }
}

void floors() {
    info::floor_table().request_reload();
    for (const info::floorinf_t f : info::floor_table().records()) {
        // The result is used without a test for an empty record, so a miss is not excused as it is
        // for rooms.
        require(floorinf_find(f.serial()).serial() == f.serial());
        (void)floorinf_find_any(f.stage_id());
        (void)f.field_name();
        // Starts one below the first index, so a negative group is tried on every record.
        for (int k = -1; k <= 16; ++k) (void)f.group_weight(k);
    }
    for (int32_t id : kEdges) (void)floorinf_find_any(id);
}

void difficulties() {
    info::difficulty_table().request_reload();
    for (const info::difficultyinf_t d : info::difficulty_table().records())
        require(static_cast<bool>(difficultyinf_find(d.difficulty())));
    for (int32_t d : kEdges) {
        const info::difficultyinf_t r = difficultyinf_find(d);
        // A record must come back even for a difficulty that no row has, such as INT32_MIN, and
        // even when the table holds no rows at all.
        require(static_cast<bool>(r));
        for (int stage = -1; stage <= 4; ++stage) {
            (void)r.trap_table_sel(stage);
            (void)r.reward_chance(stage);
            (void)r.chance_b(stage);
        }
        // Each of the ten difficulties meets each of the ten levels, so both band lists are
        // searched below, inside and above whatever ranges the file gave them.
        for (int32_t level : kEdges) {
            (void)level_band_lookup(level, r.bands_a(), 0);
            (void)level_band_lookup(level, r.bands_b(), -1);
        }
    }
}

void mazes() {
    info::maze_table().request_reload();
    info::remover_table().request_reload();
    for (const info::mazeinf_t m : info::maze_table().records()) require(info::maze_table().find(m.id()).id() == m.id());
    for (const info::removerinf_t m : info::remover_table().records())
        require(info::remover_table().find(m.id()).id() == m.id());
}

void config() {
    // Unloading comes first so that the values asked for below come from the bytes just written
    // and not from a table still in memory.
    btConfig::unload();
    btConfig::ensure_loaded();
    // The count is fixed and not taken from the table, so a short file is also asked for entries
    // it does not have. The call after the loop adds the largest index, which wraps to 0 if 1 is
    // added to it in 32 bits.
    for (uint32_t n = 0; n < 300; ++n) {
        (void)btConfig::value_at(n);
        (void)btConfig::get_int(n, -7);
        (void)btConfig::get_double(n, 0.5);
    }
    (void)btConfig::get_int(UINT32_MAX, 0);
}

void skills() {
    info::skill_table().request_reload();
    for (const info::skillinf_t s : info::skill_table().records()) {
        require(info::find_skillinf(s.id()).id() == s.id());
        // Several rows may share an id. The range has to stop at the last of them, and a row of a
        // neighbouring id inside it traps.
        for (const info::skillinf_t row : info::skillinf_equal_range(s.id())) require(row.id() == s.id());
        (void)skill_is_hostile(s);
        (void)skill_reach_class(s);
        (void)skill_order_less(s.id(), s.id() + 1);
        // Eighty combinations for each record, among them negative mp, mp above its maximum (100
        // of 20) and a maximum of 0, which would trap in an unguarded integer division.
        for (int32_t mp : kEdges)
            for (int32_t max_mp : {INT32_MIN, 0, 20, INT32_MAX})
                for (uint32_t flags : {0u, 2u}) {
                    (void)auto_byte_value(s, mp, max_mp);
                    (void)skill_mp_usable(s, mp, max_mp, flags);
                    (void)skill_mp_after_use(s, mp, max_mp, flags);
                }
    }
}

void conditions() {
    info::condition_inf_table().request_reload();
    for (const info::conditioninf_t c : info::condition_inf_table().records())
        require(data::conditioninf_find(c.id()).id() == c.id());
    for (int32_t id : kEdges) (void)data::conditioninf_find(id);
}

void passives() {
    info::passive_inf_table().request_reload();
    // The range is fetched again for each row, so three rows with one source id give nine checks;
    // the work grows with the square of the duplicates.
    for (const info::passiveinf_t p : info::passive_inf_table().records())
        for (const info::passiveinf_t row : info::passiveinf_equal_range(p.source_id()))
            require(row.source_id() == p.source_id());
    // Asking for the size makes both ends of the range count, also for an id that no row carries.
    for (int32_t id : kEdges) (void)info::passiveinf_equal_range(id).size();
}

void levels() {
    info::level_table().request_reload();
    (void)info::level_table().records().size();
    for (int32_t level : kEdges) {
        (void)info::levelinf_exp(level);
        (void)data::level_from_exp(level);
        (void)data::level_cost(level);
        for (int32_t cap : {1, 100, INT32_MAX})
            for (int32_t mode : {0, 1}) {
                // A new state for each combination, so a best level reached by one call cannot
                // satisfy the check of the next.
                data::level_state_t s;
                (void)s.set_level(level, cap, mode);
                // The result must be pulled into 1..cap whatever was asked: level 32767 with cap
                // 100 may not end above 100, and INT32_MIN may not end below 1. The best level may
                // never lag behind the current one.
                require(s.level >= 1 && s.level <= cap && s.best_level >= s.level);
                data::level_state_t t;
                (void)t.set_exp(level, cap);
                // Here the edge value is an amount of experience: -1 must not leave a negative
                // total. The level is held to its lower bound only, not to the cap.
                require(t.exp >= 0 && t.level >= 1);
            }
    }
}

void units() {
    info::unit_table().request_reload();
    info::grow_table().request_reload();
    info::capture_table().request_reload();
    for (const info::unitinf_t u : info::unit_table().records()) {
        require(info::find_unitinf(u.id()).id() == u.id());
        (void)info::find_racenoinf(static_cast<uint32_t>(u.id()));
        (void)data::growinf_find(u.growth_id());
        (void)data::captureinf_find(u.id());
        (void)data::item_category(u);
        (void)data::item_base_price(u, nullptr);
        (void)u.base_params();
    }
    for (int32_t id : kEdges) (void)info::find_unitinf(id);
}

void shops() {
    // Five entries of kTables lead here. An input writes just one of those files, so the walks
    // below also run over shop tables it gave no bytes for.
    data::reload_shop_tables();
    for (const info::shopinf_t s : info::shop_table().records()) (void)s.goods();
    for (const info::exchangeinf_t s : info::exchange_table().records()) (void)s.goods();
    for (const info::expansioninf_t s : info::expansion_table().records()) (void)s.price();
    for (const info::masterinf_t m : info::master_table().records()) {
        require(info::find_masterinf(m.id()).id() == m.id());
        for (int32_t level : {INT32_MIN, 0, 1, 50, 32767, INT32_MAX})
            for (int32_t rank : {-1, 0, 3, INT32_MAX}) (void)data::skill_rows_for(m.id(), level, rank);
    }
    for (int32_t level : {INT32_MIN, 0, 1, 50, INT32_MAX}) {
        data::deviltry_holder_t holder;
        data::deviltry_holder_reset(holder, data::build_deviltry_skills(level));
        // The set is tested before its skills are walked, as a reset can leave the holder without
        // one.
        if (holder.set)
            for (const auto& item : holder.set->skills) (void)item.entry.skill_id();
    }
}

void params() {
    std::unique_ptr<btParam::holder_t> loaded = btParam::load();
    std::vector<int32_t> ids;
    // The ids are copied out first because the table is moved away on the next statement, after
    // which loaded is null.
    for (const auto& [id, record] : loaded->records) ids.push_back(id);
    btParam::replace_table(std::move(loaded));
    for (int32_t id : ids) {
        const auto& record = btParam::find(id);
        for (const char* key : {"deliverable", "rate", "count", "", "0"}) {
            (void)btParam::number(record, key, 1.5);
            // The index is handed over through a callable, and UINT32_MAX stands for a row far
            // past the end of any list.
            for (uint32_t index : {0u, 1u, 7u, UINT32_MAX})
                (void)btParam::value(record, key, -1.0, [index] { return index; });
        }
        for (size_t index : {size_t{0}, size_t{1}, size_t{5}, SIZE_MAX}) {
            for (bool divide : {false, true}) {
                const btParam::rows_t rows = btParam::deliverable_rows(record, index, divide);
                // Written as greater than 0, the test also traps on a NaN weight, since every
                // comparison with NaN is false.
                for (const btParam::row_t& r : rows.rows) require(r.weight > 0.0 && r.id != 0);
            }
            (void)data::deliverable_weights(record, index);
        }
    }
    (void)btParam::find(INT32_MIN);
    // Dropped only after the last lookup: the records above are held by reference, and replacing
    // the table earlier could leave them dangling.
    btParam::replace_table(nullptr);
}

void fields() {
    stratum::reload_floor_tables();
    std::vector<std::string> names;
    for (const stratum::fieldinf_t::record_t r : stratum::fieldinf_table().records()) {
        // The names are copied into strings of their own, so the lookups below do not depend on
        // the table's storage.
        names.emplace_back(r.name());
        (void)r.copy().name_view();
    }
    // These fixed names keep the lookups busy when the file yields no records; they vary in
    // length, letter case and underscores.
    names.insert(names.end(), {"", "fld", "FIELD01_05A", "x_y", std::string(40, 'a')});
    for (const std::string& name : names) {
        (void)stratum::fieldinf_by_name(name.c_str());
        (void)stratum::split_stratum_name(name);
        (void)stratum::stratum_key(name.c_str());
    }
    (void)stratum::fieldinf_default();
}

void voices() {
    sound::reset_sounds();
    // The ids are guesses and not taken from the records, so a miss is normal and skipped; a hit
    // must carry the very id asked for.
    for (uint32_t id : {0u, 1u, 0x01000000u, 0xFF00FFFFu, UINT32_MAX}) {
        const sound::voiceinf_t v = sound::find_voiceinf(id);
        if (!v) continue;
        require(v.id() == id);
        for (float volume : {0.0f, 0.5f, 1.0f, -1.0f}) (void)v.is_audible(volume);
    }
    // Two or more candidates with records rank them by every record's channel priority.
    (void)sound::play_random({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0xFFFF, 0xFF, 0xFF}}, 0.5f, 0.0f);
    (void)sound::play_voice({1, 0, 1}, 1.0f, 0.0f);
}

// Drops every table, so that the next input finds only what it writes.
void forget_all() {
    // A table that gains a function above needs its reload here as well, or its records would stay
    // for the next input.
    stratum::reload_floor_tables();
    info::floor_table().request_reload();
    info::difficulty_table().request_reload();
    info::maze_table().request_reload();
    info::remover_table().request_reload();
    btConfig::unload();
    info::skill_table().request_reload();
    info::condition_inf_table().request_reload();
    info::passive_inf_table().request_reload();
    info::level_table().request_reload();
    info::unit_table().request_reload();
    info::grow_table().request_reload();
    info::capture_table().request_reload();
    data::reload_shop_tables();
    btParam::replace_table(nullptr);
    sound::reset_sounds();
}

struct table_t {
    // Used as the file name without its ".dat" ending, both for writing the input's table and for
    // removing it.
    const char* name;
    void (*exercise)();
};

// The position is part of the input format: a first byte of 20 gives 20 % 18 = 2, btDifficulty.
// Adding an entry, even at the end, makes saved inputs pick other tables: 20 % 19 = 1, btFloor.
const table_t kTables[] = {
    {"btRoom", rooms},       {"btFloor", floors},         {"btDifficulty", difficulties},
    {"btMaze", mazes},       {"btConfig", config},        {"btSkill", skills},
    {"btCondition", conditions}, {"btPassive", passives}, {"btLevel", levels},
    {"btUnit", units},       {"btShop", shops},           {"btExchange", shops},
    {"btExpansion", shops},  {"btMaster", shops},         {"btDeviltry", shops},
    {"btParam", params},     {"btField", fields},         {"btVoice", voices},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built at the first input and kept for the whole run, so all inputs write into the same
    // folder.
    static const fuzzsupport::fuzz_folder folder;
    // An empty input has no byte to pick a table with. A single byte is enough and gives a table
    // file of length 0.
    if (size < 1) return 0;
    const table_t& table = kTables[data[0] % std::size(kTables)];
    folder.write_data(table.name, data + 1, size - 1);
    table.exercise();
    // Each input stands alone: the next one finds no table this one wrote.
    std::filesystem::remove(folder.root() / "program" / "data" / (std::string(table.name) + ".dat"));
    // Comes after the file is removed: a reload that reads at once would otherwise bring this
    // input's table back.
    forget_all();
    return 0;
}
