/*
 * Sets up a running battle, tears it down, and carries out the work of its parts: party, place
 * listeners, floor record, presentation and caches. The constructor first takes the difficulty and
 * master seed from outside, then makes the screen, then derives the random generators and resets
 * the game data's battle values; later steps read what earlier ones stored. A floor entry starts
 * in run_floor_entry, which hands prepared player values to the screen. The free accessors let
 * other code reach one part of the system by reference. On destruction the party is tidied and the
 * loaded models are handed to the script state while the members still exist.
 */
#include "battle/system/battle_system.h"

#include "battle/floor/npc_unit.h"
#include "battle/floor/player_unit.h"

#include "battle/floor/stratum_map.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/valets.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"
#include "engine/path.h"
#include "engine/process_body.h"
#include "klib/kdl_reader.h"
#include "engine/script_services.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace dunvel::battle {

namespace {

dunvel::hook_slot<services_i*> g_services{"battle/system/system_services.services"};

constexpr int32_t script_path_kind = 6;

// The script of a chunk name: "@scripts/floor.lua" gives "floor".
std::string_view script_stem(const char* source) {
    // A null source counts as empty. The directory is cut before the extension, so a dot in a
    // folder name does no harm: "@a.b/floor.lua" becomes "a.b/floor.lua", "floor.lua", then
    // "floor". Just the last extension goes, so "floor.v2.lua" gives "floor.v2".
    std::string_view s = source ? source : "";
    if (!s.empty() && (s.front() == '@' || s.front() == '=')) s.remove_prefix(1);
    if (const size_t slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
    if (const size_t dot = s.find_last_of('.'); dot != std::string_view::npos) s = s.substr(0, dot);
    return s;
}

// The nearest script on the call stack that is not a test script.
string_t creating_script(lua_State* state) {
    for (const std::string& source : lua::script_sources(state)) {
        const std::string_view stem = script_stem(source.c_str());
        if (stem.empty() || stem == "test" || stem == "battle_test") continue;
        // The stem is a view into the source and has no terminator where the extension was cut, so
        // it is copied before its C string is passed on.
        const std::string name(stem);
        const char* path = MakePathA(script_path_kind, name.c_str());
        return make_string("%s", path && *path ? path : name.c_str());
    }
    return {};
}

// The system's own place listener: every living valet of the floor where it
// stands, under its record id. A valet lifted off the grid (the formation
// lifts the valets it places) or outside it has no place to report.
void report_valet_places(system_t& system, place_listeners_t::places_t& places) {
    const stratum::implement_t* floor = system.floor_map ? system.floor_map->map.get() : nullptr;
    if (!floor) return;
    const int64_t width = floor->width(), height = floor->height();
    for (const auto& [id, unit] : system.units) {
        // Written as a negated comparison so that a hit point value that is not a number is
        // refused too. A fraction below one counts as dead.
        if (!unit || !(unit->side_byte() & 0x02) || !(unit->hp() >= 1.0) || !unit->info()) continue;
        const unit::rect_t& area = unit->cell_area();
        if (area.x0 < 0 || area.z0 < 0 || area.x0 >= width || area.z0 >= height) continue;
        // The cell index runs row by row: on a floor 40 wide, x 3 and z 2 give 3 + 2 * 40 = 83.
        // Two units sharing a record id leave one entry, that of the later one in the unit map.
        places[unit->info().id()] = {static_cast<int32_t>(area.x0 + area.z0 * width), unit->dir()};
    }
}

}  // namespace

services_i* set_services(services_i* services) { return g_services.set(services); }
services_i* services() { return g_services.get(); }

floor_map_holder_t::~floor_map_holder_t() = default;

// One counter for the whole process, handed out by reference so callers can advance it. It
// outlives a battle, which is why the system constructor sets it back to 1.
uint64_t& command_serial() {
    static uint64_t serial = 0;
    return serial;
}

// Word 0 is derived from words 1 to 4 and the pairs, so this must run after a change to them. It
// is overwritten, not added to: bits cleared in the sources vanish, and bits written straight into
// word 0 are lost. With 0x7F in word 1 and 0x100 in a pair, the result is 0x17F.
void merge_flags(field_state_t& state) {
    uint32_t merged = 0;
    for (int i = 1; i <= 4; ++i) merged |= state.b(i);
    for (const auto& pair : state.pairs) merged |= pair.flags;
    state.b(0) = merged;
}

// Two stages share mode 1. A stage not listed here, zero included, gives mode 0.
int32_t dungeon_mode_of(int32_t stage) {
    if (stage == 0x25100008 || stage == 0x25100009) return 1;
    if (stage == 0x2510000A) return 3;
    return 0;
}

int32_t place_listeners_t::add(listener_t listener) {
    // During a walk the entry goes to a second list, because growing the main one could move the
    // listener that is running. Handles come from one counter for both lists, so remove can look a
    // handle up in either.
    const int32_t handle = next_handle_++;
    (guard_ > 0 ? added_during_walk_ : entries_).push_back({handle, std::move(listener), false});
    return handle;
}

void place_listeners_t::remove(int32_t handle) {
    // Only marked while a walk is on: the listener being called may be the one removed.
    for (std::vector<entry_t>* list : {&entries_, &added_during_walk_})
        for (entry_t& entry : *list)
            if (entry.handle == handle) entry.removed = true;
    // With no walk on, the second list is already empty, so sweeping the main one is enough. An
    // unknown handle marks nothing and is ignored.
    if (guard_ == 0) std::erase_if(entries_, [](const entry_t& e) { return e.removed; });
}

place_listeners_t::places_t place_listeners_t::collect() {
    places_t places;
    // A listener that calls collect again gets an empty result instead of starting a nested walk.
    if (guard_ > 0) return places;
    ++guard_;
    // Walked by index: nothing is added to or erased from the entries while the guard is up.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].removed && entries_[i].listener) entries_[i].listener(places);
    --guard_;
    // Listeners added during the walk join now and are first called by the next collect. The sweep
    // comes last so that one added and removed within the same walk is dropped as well.
    for (entry_t& entry : added_during_walk_) entries_.push_back(std::move(entry));
    added_during_walk_.clear();
    std::erase_if(entries_, [](const entry_t& e) { return e.removed; });
    return places;
}

// Counts waiting additions and leaves out marked entries, so the number is right even when asked
// from inside a listener.
size_t place_listeners_t::size() const {
    size_t n = 0;
    for (const std::vector<entry_t>* list : {&entries_, &added_during_walk_})
        n += static_cast<size_t>(std::count_if(list->begin(), list->end(), [](const entry_t& e) { return !e.removed; }));
    return n;
}

// Scripts get no members on this object; it serves to hold the model handles gathered by
// backup_resources.
void btl_backuped_resource_t::register_members(lua_State*, int, int, int) {}

system_t::system_t(const std::shared_ptr<system_t>& self, uint8_t construction_flag_, uint8_t mp_step_flag)
    : core::has_3d_t(),
      core::stepping::core_t(self, this, this),
      core::has_adv_t(this, process::default_script_name()),
      generators(xor128_engine{}) {
    // A construction flag of 0 leaves the floor entry pending, and a flag of 1 makes
    // run_floor_entry return at once.
    lifetime.entry_pending = static_cast<uint8_t>(1 - construction_flag_);
    lifetime.mp_step = mp_step_flag;
    lifetime.construction_flag = construction_flag_;
    party.reacting_units.max_load_factor(1.0f);
    party.reacting_units.rehash(8);
    base_token_ = std::make_shared<int32_t>(1);
    life_list().add(base_token_);
    (void)place_listeners.add([this](place_listeners_t::places_t& places) { report_valet_places(*this, places); });

    if (lua_State* state = script::host_state()) {
        presentation.script_requests.state = state;
        lifetime.creator_script = creating_script(state);
        lua::collect_garbage(state);
    }

    difficulty = difficultyinf_find(static_cast<int32_t>(script::GetScriptVar("Difficulty")));

    // Must be set before the generators are built from it further down; the ones made in the
    // initialiser list are placeholders.
    master_seed = master_seed_from_game();
    data::set_ivalue(25, 0);
    if (difficulty && (difficulty.rule_flags() & 1u)) {
        // Sets the seven lowest bits of word 1. The merge has to follow, or the merged word would
        // not show them.
        field_state.b(1) |= 0x7Fu;
        merge_flags(field_state);
    }

    floor_map = std::make_unique<floor_map_holder_t>();
    spawner.unit_id_counter = std::make_unique<uint32_t>(1);
    // The screen receives a system that is still being built: the floor map holder and unit
    // counter exist, but the dungeon mode, the floor style and the seeded generators do not yet.
    // Without services the screen stays unset, and the presentation code checks for that.
    if (services_i* s = services()) presentation.screen = s->make_screen(*this);
    command_serial() = 1;

    floor_record->dungeon_mode = dungeon_mode_of(data::ivalue(12));
    floor.floor_style = std::make_unique<uint32_t>(0);
    generators = floor_generators_t(master_seed);
    lifetime.initialisation_hold = std::make_shared<int32_t>(0);
    lifetime.second_hold = std::make_shared<int32_t>(0);

    life_list().add(lifetime.initialisation_hold);
    life_list().add(lifetime.second_hold);

    // The new battle starts with no saved battle map and no result left from an earlier one. The
    // destructor clears the map again.
    data::battle_blob().clear();
    data::reset_result();
    if (script::script_host_t* host = script::script_host()) host->saved_label() = string_t();
    data::dungeon_data().mark_changed();
    // The cast gives the lowest 32-bit integer, -2147483648.
    data::set_ivalue(19, static_cast<int32_t>(0x80000000u));
    data::set_ivalue(20, static_cast<int32_t>(0x80000000u));
    data::set_ivalue(21, 4);

    // The battle's camera commands follow their targets over about a fifth of a second.
    *view->camera_speeds = {11.0f, 11.0f, 11.0f, 11.0f, 11.0f, 11.0f};
    *view->perspective_speeds = {11.0f, 11.0f, 11.0f, 11.0f};

    // Attaches the layer to the core and resamples keyboard and mouse.
    restore();
    if (services_i* s = services()) s->refresh_key_state();
}

party_t& party_of(system_t& system) { return system.party; }
floor_t& played_floor_of(system_t& system) { return system.floor; }
floor_items_t& items_of(system_t& system) { return system.items; }
presentation_t& presentation_of(system_t& system) { return system.presentation; }
unit_map_t& units_of(system_t& system) { return system.units; }
place_listeners_t& place_listeners_of(system_t& system) { return system.place_listeners; }
spawner_t& spawner_of(system_t& system) { return system.spawner; }
// A holder can exist without a map inside, so callers need to check both, as report_valet_places
// does.
floor_map_holder_t* floor_map_of(system_t& system) { return system.floor_map.get(); }
floor_record_t* floor_record_of(system_t& system) { return system.floor_record.get(); }
field_state_t& field_state_of(system_t& system) { return system.field_state; }
lower_index_t& lowers_of(system_t& system) { return system.lowers; }
info::difficultyinf_t& difficulty_of(system_t& system) { return system.difficulty; }
floor_generators_t& generators_of(system_t& system) { return system.generators; }
xor128_engine& master_seed_of(system_t& system) { return system.master_seed; }
// Returned by value, unlike the neighbouring accessors: changing the array does not change the
// seed.
std::array<uint32_t, 4> seed_words(system_t& system) { return system.seed_words(); }
floor_caches_t& floor_caches_of(system_t& system) { return system.floor_caches; }
turn_state_t& turn_of(system_t& system) { return system.turn; }
upkeep_t& upkeep_of(system_t& system) { return system.upkeep; }
queues_t& queues_of(system_t& system) { return system.queues; }
general_t& general_of(system_t& system) { return system.general; }
stages_t& stages_of(system_t& system) { return system.stages; }
main_state_t& main_state_of(system_t& system) { return system.main_state; }
switches_t& switches_of(system_t& system) { return system.switches; }
lifetime_t& lifetime_of(system_t& system) { return system.lifetime; }
std::weak_ptr<main_i>& driver_of(system_t& system) { return system.driver; }
bool main_idle(system_t& system) { return system.main_idle(); }
bool main_flag(system_t& system) { return system.main_flag(); }
core::core_t& core_of(system_t& system) { return system; }
core::has_3d_t& layer_of(system_t& system) { return system; }
// Gives null for a null core and for a core that is not a battle system.
system_t* battle_system_of(core::core_t* core) { return dynamic_cast<system_t*>(core); }
const unit_map_t& units_of(const system_t& system) { return system.units; }
const presentation_t& presentation_of(const system_t& system) { return system.presentation; }
const floor_map_holder_t* floor_map_of(const system_t& system) { return system.floor_map.get(); }
const floor_record_t* floor_record_of(const system_t& system) { return system.floor_record.get(); }
const field_state_t& field_state_of(const system_t& system) { return system.field_state; }
const lower_index_t& lowers_of(const system_t& system) { return system.lowers; }
const info::difficultyinf_t& difficulty_of(const system_t& system) { return system.difficulty; }
const floor_generators_t& generators_of(const system_t& system) { return system.generators; }
const turn_state_t& turn_of(const system_t& system) { return system.turn; }
const main_state_t& main_state_of(const system_t& system) { return system.main_state; }

system_t::~system_t() {
    party.clean_active_companions();
    presentation.backup_resources();
    fresh = 0;
    data::battle_blob().clear();
}

std::shared_ptr<unit::player_unit_t> party_t::current_player_unit() {
    // The cache is a weak pointer, so it never keeps the unit alive. When it has expired, the unit
    // map is searched and the first player unit found is remembered. Hit points are not looked at,
    // so a fallen player is still returned.
    if (auto cached = current_player.lock()) return cached;
    for (const auto& [id, unit] : system_.units) {
        if (!unit || !unit->is_player()) continue;
        if (auto player = std::dynamic_pointer_cast<unit::player_unit_t>(unit)) {
            current_player = player;
            return player;
        }
    }
    return {};
}

// The returned key can differ from the one asked for, so callers must use the returned one. A null
// unit registers nothing and gets its key back unchanged.
party_key_t party_t::register_unit(const std::shared_ptr<unit::unit_t>& unit, party_key_t key, int32_t valet_id) {
    if (!unit) return key;
    const int32_t id = static_cast<int32_t>(unit->id());
    // A member already in the chain keeps its place.
    if (const auto known = positions.find(id); known != positions.end()) {
        const auto entry = chain.find(known->second);
        // The stored unit is compared as well as the id, so an entry that has expired or holds
        // another unit does not count as known. On a match the asked key and the valet id are both
        // ignored.
        if (entry != chain.end() && entry->second.lock() == unit) return known->second;
    }
    // A key whose unit has expired counts as taken too. The newcomer then goes behind the last
    // entry: if key 2 is held and the last key is number 5, it gets number 6 with the last entry's
    // flag. The chain cannot be empty here, since the key was found in it.
    if (const auto taken = chain.find(key); taken != chain.end() && taken->second.lock() != unit) {
        const auto& last = *chain.rbegin();
        key = {last.first.number + 1, last.first.flag};
    }
    chain[key] = unit;
    positions[id] = key;
    members[id] = unit;
    // Zero means the unit has no valet id to be found by.
    if (valet_id != 0) by_valet[valet_id] = unit;
    return key;
}

void party_t::clean_active_companions() {
    auto& active = data::int_set_cache_get(data::int_set_section::avalet);
    // Marks the set's stored form as out of date, even if no member is erased below.
    active.blob_valid = 0;
    visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        // A companion is filed in the active set under its valet id, the
        // record it was made from.
        if (member->hp() >= 1.0 && member->has_passive(info::passive{131}))
            active.value.erase(member->origin_info().id());
        return true;
    });
}

void presentation_t::preload_figures() {
    services_i* s = services();
    if (!s || !s->image_cache_enabled() || !screen) return;
    for (const auto& [id, record] : data::valets().value) {
        const info::unitinf_t row = info::find_unitinf(id);
        if (!row) continue;
        // Units of one group share a figure, so the group id is preloaded. The value compared
        // below marks rows without a shared figure, which use their own id.
        const int32_t race = row.group();
        faces_of(screen).floor->preload_puppet(race == 0x21FFFFFF ? row.id() : race);
    }
}

// The tables are only marked as invalid; their contents stay in place.
void floor_caches_t::invalidate_tables() {
    for (table_cache_t& cache : table_caches) cache.valid = 0;
}

// Normal speed, 1.0, needs services, a closed console, no permanent skipping and a living, idle
// main object. Otherwise the answer is 5.0. Asking is not free of effects: the normal-speed path
// also drops the step release.
double system_t::fast_forward_factor() {
    services_i* s = services();
    if (s && !s->console_open() && !s->always_skip()) {
        if (const auto main = driver.lock(); main && main->idle()) {
            lifetime.step_release.reset();
            return 1.0;
        }
    }
    return 5.0;
}

void floor_t::read_floor_record() {
    // One value packs two halves: 0x00030007 gives floor number 7 and floor type 3. The unsigned
    // conversion keeps a set top bit from spreading in the shift.
    const uint32_t word = static_cast<uint32_t>(data::ivalue(6));
    system_.floor_record->floor_no = static_cast<uint16_t>(word & 0xFFFFu);
    system_.floor_record->floor_type = static_cast<uint16_t>(word >> 16);
    system_.floor_record->serial = data::ivalue(7);
    system_.floor_record->level = data::ivalue(18);
    // Looked up by the serial stored just above, so the order matters.
    system_.floor_record->floor_info = floorinf_find(system_.floor_record->serial);
}

hud_values_t hud_current(const entry_player_t& player) {
    hud_values_t current;
    const hud_values_t& max = player.maxima;
    // Less than one hit point shows as 0, so 0.6 gives 0, while 130 of 120 gives 120. For the
    // other values a negative maximum is raised to 0 first, because a clamp whose upper bound lies
    // below its lower one is undefined.
    current.hp = player.values.hp < 1.0 ? 0.0 : std::min(player.values.hp, max.hp);
    current.mp = std::clamp(player.values.mp, 0, std::max(max.mp, 0));
    current.satiety = std::clamp(player.values.satiety, 0, std::max(max.satiety, 0));
    current.tp = std::clamp(player.values.tp, 0.0f, std::max(max.tp, 0.0f));
    return current;
}

void presentation_t::run_floor_entry(const entry_player_t* player, uint8_t marker) {
    // Runs once per battle: the flag is cleared before the presentation starts, so a second call
    // does nothing.
    if (!lifetime_.entry_pending) return;
    // The MP-step flag stays for the presentation, which takes it itself.
    lifetime_.entry_pending = 0;
    preload_figures();
    floor_entry_presentation(player, marker);
}

void presentation_t::floor_entry_presentation(const entry_player_t* player, uint8_t marker) {
    if (player && screen) {
        hud_values_t current = hud_current(*player);
        const bool mp_gain = lifetime_.mp_step != 0;
        // Used up only when there is both a player and a screen; otherwise the flag stays set.
        lifetime_.mp_step = 0;
        const int32_t real_mp = current.mp;
        // The panel starts one point short so that the gain can be seen. With 30 of 50 it opens at
        // 29, and after the quarter-second wait the update raises it to 30 with a flash and a
        // sound.
        if (mp_gain) current.mp -= 1;
        faces_of(screen).floor->cockpit_setup_player(player->info_id, player->level, current, player->maxima,
                                                     floor_record_.floor_no);
        faces_of(screen).floor->push_scope_update(field_state_.merged());
        faces_of(screen).floor->push_marker_update(marker);
        if (mp_gain) {
            faces_of(screen).floor->push_wait(0.25);
            faces_of(screen).floor->push_mp_update(std::clamp(real_mp, 0, std::max(player->maxima.mp, 0)),
                                                   player->maxima.mp);
            faces_of(screen).floor->push_mp_flash();
            faces_of(screen).floor->push_sound_effect("sc299");
        }
    }
    // Done without a player as well, since the companion panels do not depend on the player
    // values.
    if (screen) faces_of(screen).floor->refresh_companion_panels();
}

// Needs the layer's implement to exist, so it must run before the layer is torn down. The handles
// end up in a Lua global, which the next call replaces; with no script state the list is dropped
// on return.
void presentation_t::backup_resources() {
    resource_list_t list;
    for (CModel*& model : layer_.implement_raw->models) {
        if (auto handle = core::share_model(model)) list.push_back(std::move(handle));
    }
    if (screen) faces_of(screen).floor->collect_resources(list);
    script::script_host_t* host = script::script_host();
    lua_State* state = host ? host->state() : nullptr;
    if (state) {
        auto held = std::make_shared<btl_backuped_resource_t>(std::move(list));
        lua::push(*held, state);
        lua::set_global(state, "btl_backuped_resource");
    }
}

bool system_t::main_flag() {
    const auto main = driver.lock();
    return main && main->command_pending();
}

bool party_t::has_player() {
    // Avoids the search while the remembered player lives; otherwise the search also refills the
    // cache.
    if (!current_player.expired()) return true;
    return current_player_unit() != nullptr;
}

}  // namespace dunvel::battle
