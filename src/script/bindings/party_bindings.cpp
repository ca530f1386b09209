// The data-variable and party bindings: the numbered integer, real and
// string variables, the maze level, names from the battle text table and of
// equipped items, the party set and its active player, the player's level
// and exp, the resets of a run and the developer set-ups.
#include "script/bindings/script_api.h"

#include "battle/system/system_units.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/unit.h"
#include "data/bt_text.h"
#include "data/camp_io.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/game_data.h"
#include "data/item_list.h"
#include "data/item_script_ops.h"
#include "data/level_table.h"
#include "data/run_records.h"
#include "data/script_ops.h"
#include "data/sections.h"
#include "engine/log.h"
#include "script/bindings/binding.h"

#include <algorithm>
#include <cfloat>
#include <climits>

namespace party_bindings {

namespace data = dunvel::data;
namespace info = dunvel::info;
namespace battle = dunvel::battle;

// A slot comes as an unsigned index; one beyond the signed range is no slot
// any vector holds: it reads 0 and the setters refuse it.
int32_t slot_of(uint32_t slot) { return slot > INT32_MAX ? -1 : static_cast<int32_t>(slot); }

// ---- Import family -------------------------------------------------------------------

void salvage_imported() {}
// The import commands are present for the scripts but change nothing, and this one reports that
// nothing was applied.
bool apply_imported() { return false; }
void reset_cannot_import_items() {}

// ---- Variables --------------------------------------------------------------------------

int32_t get_signed(uint32_t slot) { return data::ivalue(slot_of(slot)); }
// Reads the same store as the signed getter and only views the bits differently: a stored -1 reads
// as 4294967295. A double holds every 32-bit value exactly.
double get_unsigned(uint32_t slot) { return static_cast<uint32_t>(data::ivalue(slot_of(slot))); }
void set_signed(uint32_t slot, int32_t value) { data::set_ivalue(slot_of(slot), value); }
// The value wraps into the signed store, so 4294967295 is kept as -1 and comes back whole through
// the unsigned getter.
void set_unsigned(uint32_t slot, uint32_t value) { data::set_ivalue(slot_of(slot), static_cast<int32_t>(value)); }

double get_real(uint32_t slot) {
    // The slot is compared unsigned with the vector's size, so it needs no conversion, and any
    // slot beyond the end reads 0.0.
    const std::vector<double>& v = data::fvalues().value;
    return slot < v.size() ? v[slot] : 0.0;
}

// Only a value other than 0 grows the vector, and it never ends in a zero,
// as with the integer variables; a slot past the variables' cap is refused.
void set_real(uint32_t slot, double value) {
    // An unchanged value leaves the blob valid. This also covers writing 0 to a slot that does not
    // exist yet.
    if (get_real(slot) == value) return;
    auto& cache = data::fvalues();
    std::vector<double>& v = cache.value;
    if (slot < v.size()) {
        cache.blob_valid = 0;
        // Only a zero written to the last slot shortens the vector. With 1.5, 0, 2.5, clearing
        // slot 2 removes 2.5 and then the zero before it, leaving 1.5 alone.
        if (value != 0.0 || slot + 1 != v.size()) {
            v[slot] = value;
            return;
        }
        v.pop_back();
        while (!v.empty() && v.back() == 0.0) v.pop_back();
        return;
    }
    if (value == 0.0) return;
    if (slot >= static_cast<uint32_t>(data::max_variable_slots)) {
        DV_LOG_ERROR << "fvalue slot out of range. " << slot << dunvel::LOG::end_line;
        return;
    }
    cache.blob_valid = 0;
    // Reserves a few places more than needed, so that filling slots one after another does not
    // reallocate each time.
    if (v.capacity() <= slot) v.reserve(slot + 10);
    // Fills the gap with zeros up to the slot, so the push lands exactly on it: with one value
    // held and slot 3, the size goes to 3 and then 4. The slot is at least the old size here, so
    // nothing is cut off.
    v.resize(slot, 0.0);
    v.push_back(value);
}

const char* get_string(uint32_t slot) { return data::svalue_text(data::svalue_at(slot_of(slot))); }

void set_string(uint32_t slot, const char* text) {
    const int32_t n = slot_of(slot);
    const dunvel::string_t& current = data::svalue_at(n);
    auto& cache = data::svalues();
    if (text && *text) {
        if (current == dunvel::string_t(text)) return;
        // The slot is read again afterwards rather than through the earlier reference, which may
        // no longer hold once the store has grown.
        data::svalues_assign(cache.value, n, dunvel::string_t(text));
        // A slot past the cap is refused and stays as it was.
        if (data::svalue_at(n) == dunvel::string_t(text)) cache.blob_valid = 0;
        return;
    }
    // Null and empty text both clear the slot. One that is already empty is left alone, which
    // keeps the blob valid.
    if (current.empty()) return;
    cache.blob_valid = 0;
    data::svalues_assign(cache.value, n, dunvel::string_t());
}

bool is_maze_like() { return data::dungeon_state().maze_rank > 0; }
int32_t get_maze_rank() { return data::dungeon_state().maze_rank; }

const char* to_name(int32_t id) { return data::svalue_text(dunvel::btText::text(1, id)); }

const char* get_equip_name(int32_t owner, int32_t type, bool form, bool detailed) {
    // An item without a name gives the script an empty string, not null.
    const std::optional<dunvel::string_t> name = data::equip_name(owner, type, form, detailed);
    return name ? data::svalue_text(*name) : "";
}

// ---- Resets and developer set-ups -----------------------------------------------------

bool reset_status(bool full) { return data::reset_status(full); }

bool reset_item() {
    for (data::item_t& r : data::items_mut().records) {
        // Applies to each occupied record, equipment or not. Flags of 0x2A become 0x32, and the
        // step below takes 0x20 away from equipment, leaving 0x12.
        if (r.id != 0) r.flags = (r.flags & ~0x08u) | 0x10u;
        if (r.is_equipment()) {
            r.flags &= ~0x20u;
            // For equipment this field holds the owner. Items of party members stay with them,
            // while those of anyone else go back to 0, no owner.
            if (r.count_or_owner != 0 && !data::is_party_member(r.count_or_owner)) r.count_or_owner = 0;
        }
    }
    // Uses a dungeon record only if there is one, so the reset does not create it. A record with
    // no knowledge to clear is not marked as changed either.
    if (data::dungeon_data_t* record = data::existing_dungeon_data()) {
        if (data::dungeon_body_t* body = record->parsed(); body && !body->knowledge_map().empty()) {
            record->mark_changed();
            body->knowledge.value.clear();
            body->knowledge.blob_valid = 0;
        }
    }
    // Comes after the owners are settled, and runs even when no record changed.
    data::invalidate_passives();
    return true;
}

bool reset_game_data() { return data::reset_game_session(); }
bool test_latest_valet_level(int32_t) { return false; }

void test_status(double level, double hp, double mp, double real, double a5, double a6, double satiety,
                 double valet_level, double valet_hp) {
    // The values are handed on by position, so the order of this list must stay in step with the
    // function that receives it.
    const double args[] = {level, hp, mp, real, a5, a6, satiety, valet_level, valet_hp};
    data::test_status(args);
}

// The last four arguments are accepted and ignored.
void test_status2(int32_t level, double hp_rate, int32_t mp, int32_t real, int32_t satiety, double, double, double,
                  double) {
    data::player_record_t& player = data::player_record_mut().value;
    // The level change works on a copy, and all three fields are then written back together.
    // Unlike the plain level setter, this call passes 1 as the last argument and drops the result.
    data::level_state_t state{player.level, player.best_level, player.exp};
    (void)state.set_level(level, info::level_cap(0), 1);
    player = {state.level, state.best_level, state.exp};

    data::status_data_t& status = data::status_data();
    status.blob_valid = 0;
    data::status_body_t& body = status.parsed();
    // A rate of 1 or more stores the largest double in place of a computed value. Below that, the
    // first base parameter is scaled: 0.5 of 101 gives 50.5, and the added 0.5 makes it 51. The
    // floor of 1 keeps the player alive by the test in is_player_alive, even at rate 0.
    if (hp_rate >= 1.0) {
        body.hp = DBL_MAX;
    } else {
        const double p = dunvel::camp::make_camp_io()->player_base_parameters()[0];
        body.hp = std::max(1.0, hp_rate * p + 0.5);
    }
    body.mp = mp;
    body.deviltry = static_cast<float>(real);
    body.satiety = satiety;
}

void test_point(double, double, double, double) {}

// ---- Party ----------------------------------------------------------------------------

bool is_exist_player(int32_t id) { return data::is_party_member(id); }

bool enter_player(int32_t id) {
    // Id 0 stands for nobody and is refused. Entering a member again leaves the set as it is and
    // still answers true.
    if (id == 0) return false;
    auto& party = data::kdl_party_get();
    party.value.insert(id);
    party.blob_valid = 0;
    return true;
}

// Removing someone who is not in the party also answers true. Equipment is not touched here;
// reset_item later frees what belongs to people outside the party.
bool leave_player(int32_t id) {
    if (id == 0) return false;
    auto& party = data::kdl_party_get();
    party.value.erase(id);
    party.blob_valid = 0;
    return true;
}

// The active player is kept in integer variable 0, the same slot that scripts can read by number.
int32_t get_active_player() { return data::ivalue(0); }
bool set_active_player(int32_t id) { return battle::set_active_player(id).ok; }
int32_t next_active_player() { return battle::next_active_player(); }
int32_t prev_active_player() { return battle::prev_active_player(); }

bool is_player_alive() {
    // Without a status record the player does not count as alive, and asking does not create one.
    // Less than one whole point is dead: 0.9 answers false.
    data::status_data_t* status = data::existing_status_data();
    return status && std::max(status->parsed().hp, 0.0) >= 1.0;
}

bool is_boss_alive() {
    const data::result_record_t& result = data::latest_result().value;
    // A recorded result takes precedence over the units on the floor; -1 means there is none yet.
    if (result.latest != -1) return result.flag != 0;
    battle::system_t* system = battle::running_system();
    if (!system) return false;
    // Looks for a unit with bit 0x02 in its enemy byte and at least one point of hp. One is
    // enough, and empty entries are passed over.
    for (const auto& [id, unit] : units_of(*system))
        if (unit && (unit->enemy_byte() & 0x02) != 0 && unit->hp() >= 1.0) return true;
    return false;
}

int32_t get_player_level() { return data::player_record().value.level; }
int32_t get_player_best_level() { return data::player_record().value.best_level; }
int32_t get_player_exp() { return data::player_record().value.exp; }

// Shared by the level and exp setters: the change is made on a copy under the level cap, then
// level, best level and exp go back together so that they stay consistent. The script receives the
// kind of the result as a number.
template <class Change> int32_t change_player(Change change) {
    data::player_record_t& player = data::player_record_mut().value;
    data::level_state_t state{player.level, player.best_level, player.exp};
    const info::level_result_t result = change(state, info::level_cap(0));
    player = {state.level, state.best_level, state.exp};
    return static_cast<int32_t>(result.kind);
}
int32_t set_player_level(int32_t level) {
    return change_player([level](data::level_state_t& s, int32_t cap) { return s.set_level(level, cap, 0); });
}
int32_t set_player_exp(int32_t exp) {
    return change_player([exp](data::level_state_t& s, int32_t cap) { return s.set_exp(exp, cap); });
}

bool set_bogy(int32_t) { return false; }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("BTL_SalvageImported", &salvage_imported),
    DV_BINDING("BTL_ApplyImported", &apply_imported),
    DV_BINDING("BTL_ResetCannotImportItems", &reset_cannot_import_items),
    DV_BINDING("DAT_GetSigned", &get_signed),
    DV_BINDING("DAT_GetUnsigned", &get_unsigned),
    DV_BINDING("DAT_SetSigned", &set_signed),
    DV_BINDING("DAT_SetUnsigned", &set_unsigned),
    DV_BINDING("DAT_GetReal", &get_real),
    DV_BINDING("DAT_SetReal", &set_real),
    DV_BINDING("DAT_GetString", &get_string),
    DV_BINDING("DAT_SetString", &set_string),
    DV_BINDING("DAT_IsMazeLike", &is_maze_like),
    DV_BINDING("DAT_GetMazeRank", &get_maze_rank),
    DV_BINDING("DAT_ToName", &to_name),
    DV_BINDING("_DAT_GetEquipName", &get_equip_name),
    DV_BINDING("_BTL_ResetStatus", &reset_status),
    DV_BINDING("BTL_ResetItem", &reset_item),
    DV_BINDING("BTL_ResetGameData", &reset_game_data),
    DV_BINDING("BTL_TestLatestValetLevel", &test_latest_valet_level),
    DV_BINDING("_BTL_TestStatus", &test_status),
    DV_BINDING("_BTL_TestStatus2", &test_status2),
    DV_BINDING("_BTL_TestPoint", &test_point),
    DV_BINDING("BTL_IsExistPlayer", &is_exist_player),
    DV_BINDING("BTL_EnterPlayer", &enter_player),
    DV_BINDING("BTL_LeavePlayer", &leave_player),
    DV_BINDING("BTL_GetActivePlayer", &get_active_player),
    DV_BINDING("_BTL_SetActivePlayer", &set_active_player),
    DV_BINDING("BTL_NextActivePlayer", &next_active_player),
    DV_BINDING("BTL_PrevActivePlayer", &prev_active_player),
    DV_BINDING("BTL_IsPlayerAlive", &is_player_alive),
    DV_BINDING("BTL_IsBossAlive", &is_boss_alive),
    DV_BINDING("BTL_GetPlayerLevel", &get_player_level),
    DV_BINDING("BTL_GetPlayerBestLevel", &get_player_best_level),
    DV_BINDING("BTL_GetPlayerExp", &get_player_exp),
    DV_BINDING("BTL_SetPlayerLevel", &set_player_level),
    DV_BINDING("BTL_SetPlayerExp", &set_player_exp),
    DV_BINDING("_BTL_SetBogy", &set_bogy),
};
// Adding or removing a row stops the build until this number is changed too, so a lost binding
// cannot go unnoticed.
static_assert(std::size(kRows) == 37);

}  // namespace party_bindings

// Points into the static table, so a caller may keep the span.
std::span<const script_api::row_t> PartyBindings() { return party_bindings::kRows; }
