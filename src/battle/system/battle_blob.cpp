#include "battle/system/battle_blob.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/battle_system.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/party_setup.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/unit_init.h"
#include "battle/floor/valet_unit.h"
#include "battle/floor/floor_setup.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "data/game_services.h"
#include "data/run_records.h"
#include "data/script_ops.h"
#include "data/sections.h"
#include "engine/hook_slot.h"
#include "klib/kdl_node.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace dunvel::battle {

namespace {

// A restored party-side enemy joins the party list as a placed one does.
void note_party_member(system_t& system, unit::unit_t& unit) { system.party.note_party_member(unit); }

floor_hooks_t own_floor_hooks() {
    floor_hooks_t hooks;
    hooks.party_member_routine = &note_party_member;
    return hooks;
}

dunvel::hook_slot<floor_hooks_t> g_hooks{"battle/system/battle_blob.floor_hooks", own_floor_hooks(), [](const floor_hooks_t& h) {
    return h.apply_reveal_flags || h.party_member_routine || h.flush_turn_set;
}};

// The running battle as the save document writer sees it; lives for the process.
class save_link_t final : public data::battle_system_i {
public:
    void add_ref() override {}
    void release() override {}
    bool has_running_battle() override { return running_system() != nullptr; }
    bool save(::kdl::writer_t& map_document) override {
        system_t* system = running_system();
        return system && system->save(map_document);
    }
};
save_link_t g_save_link;

using list_t = ::kdl::node_t::list_t;
using ::kdl::writer_t;

void key(writer_t& map, const char* name) { map.put_string(name); }

const ::kdl::node_t* find(const ::kdl::node_t& map, const char* name) { return ::kdl::map_find(map, string_t(name)); }

const list_t* find_list(const ::kdl::node_t& map, const char* name) {
    const ::kdl::node_t* node = find(map, name);
    return node ? node->list() : nullptr;
}

// A whole number stored in any numeric form (a truth value reads 0 or 1);
// anything else gives the fallback.
int64_t whole_or(const ::kdl::node_t& node, int64_t fallback) {
    if (const auto [value, ok] = node.as_int64(); ok) return value;
    if (const auto [value, ok] = node.as_uint64(); ok) return static_cast<int64_t>(value);
    if (const auto [value, ok] = node.as_bool(); ok) return value ? 1 : 0;
    return fallback;
}

int64_t whole_at(const list_t& list, size_t i, int64_t fallback) {
    return i < list.size() ? whole_or(list[i], fallback) : fallback;
}
int32_t int_at(const list_t& list, size_t i, int32_t fallback) {
    return static_cast<int32_t>(static_cast<uint32_t>(whole_at(list, i, fallback)));
}
uint32_t uint_at(const list_t& list, size_t i, uint32_t fallback) {
    return static_cast<uint32_t>(whole_at(list, i, fallback));
}
bool bool_at(const list_t& list, size_t i, bool fallback) {
    if (i >= list.size()) return fallback;
    if (const auto [value, ok] = list[i].as_bool(); ok) return value;
    return whole_or(list[i], fallback ? 1 : 0) != 0;
}
float float_at(const list_t& list, size_t i, float fallback) {
    if (i >= list.size()) return fallback;
    if (const auto [value, ok] = list[i].as_double(); ok) return static_cast<float>(value);
    return fallback;
}

// A generator's state stored as one 64-bit number; false when absent or no number.
bool read_state(const ::kdl::node_t* node, generator_t& generator) {
    if (!node) return false;
    if (const auto [value, ok] = node->as_uint64(); ok) {
        generator.set_state(value);
        return true;
    }
    int64_t value = 0;
    if (!::kdl::read_int64_into(value, *node)) return false;
    generator.set_state(static_cast<uint64_t>(value));
    return true;
}

void put_gauge(writer_t& root, const char* name, const field_state_t::gauge_t* gauge) {
    if (!gauge) return;
    key(root, name);
    writer_t list = writer_t::open_list(root);
    list.put_int(gauge->a);
    list.put_f32(gauge->b);
    list.put_int(gauge->c);
}

void put_ids(writer_t& root, const char* name, const std::set<int32_t>& ids) {
    if (ids.empty()) return;
    key(root, name);
    writer_t list = writer_t::open_list(root);
    for (const int32_t id : ids) list.put_int(id);
}

// A non-empty list under the key, or null.
const list_t* record_list(const ::kdl::node_t& root, const char* name) {
    const list_t* list = find_list(root, name);
    return list && !list->empty() ? list : nullptr;
}

std::unique_ptr<field_state_t::gauge_t> read_gauge(const list_t& list) {
    auto gauge = std::make_unique<field_state_t::gauge_t>();
    gauge->a = int_at(list, 0, 1);
    gauge->b = float_at(list, 1, 1.0f);
    gauge->c = int_at(list, 2, 0);
    return gauge;
}

presentation_step_t make_step(presentation_step_t::kind_t kind, int32_t unit_id) {
    presentation_step_t step;
    step.kind = kind;
    step.unit_id = unit_id;
    return step;
}

}  // namespace

floor_hooks_t set_floor_hooks(const floor_hooks_t& hooks) { return g_hooks.set(hooks); }
const floor_hooks_t& floor_hooks() { return g_hooks.get(); }

void offer_battle_to_save() {
    if (data::battle_system() != &g_save_link) data::hold_battle_system(&g_save_link);
}
void withdraw_battle_from_save() {
    if (data::battle_system() == &g_save_link) data::hold_battle_system(nullptr);
}

int32_t restore_generator_mode(int32_t floor_type) {
    switch (floor_type) {
    case 1: return 2;  // monster floor
    case 3: return 1;  // boss floor
    case 4: return 2;  // event floor
    default: return 0;
    }
}

// ---- Save -------------------------------------------------------------------------------

namespace {

// The floor's random generators: the master seed and each generator's state.
void save_generators(const system_t& system, writer_t& root) {
    {
        uint8_t seeds[16];
        const auto& seed = system.master_seed;
        const uint32_t words[4] = {seed.x, seed.y, seed.z, seed.w};
        for (size_t i = 0; i < 4; ++i)
            for (size_t b = 0; b < 4; ++b) seeds[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        key(root, "seeds");
        root.put_binary(seeds, seeds + sizeof seeds);
    }
    key(root, "reloc");
    root.put_uint64(system.generators.relocation.state());
    key(root, "rlocate");
    root.put_uint64(system.generators.placement.state());
    key(root, "ritem");
    root.put_uint64(system.generators.item.state());
    key(root, "rtrap");
    root.put_uint64(system.generators.trap.state());
    key(root, "rbomb");
    root.put_uint64(system.generators.bomb.state());
    if (system.spawner.race_distributer) {
        key(root, "renemy");
        writer_t list = writer_t::open_list(root);
        list.put_uint64(system.spawner.race_distributer->engine.state());
        list.put_uint64(system.spawner.race_distributer->hit_engine.state());
    }
    {
        key(root, "racqs");
        writer_t list = writer_t::open_list(root);
        for (const generator_t& generator : system.generators.acquisitions) list.put_uint64(generator.state());
    }
}

// Which stratum the floor was made from: its kind, version and name, and its
// rank or its size.
void save_stratum_desc(const stratum_desc_t& desc, writer_t& root) {
    key(root, "stratum");
    writer_t map = writer_t::open_map(root);
    key(map, "type");
    map.put_int(desc.kind);
    key(map, "ver");
    map.put_int(desc.version);
    key(map, "name");
    map.put_string(desc.name);
    if (desc.kind == 1) {
        key(map, "rank");
        map.put_int(desc.size);
    } else if (desc.kind == 2) {
        const uint32_t packed = static_cast<uint32_t>(desc.size);
        key(map, "x");
        map.put_int(static_cast<int16_t>(packed & 0xFFFFu));
        key(map, "z");
        map.put_int(static_cast<int16_t>(packed >> 16));
    }
}

// Whether the player's turn had begun, as a restore works it out from a
// turn list of eight values: a battle is saved either before its first turn
// or at the player's input, after that turn's start (upkeep, controller
// resets) has run, so it had begun when the battle had been played at all.
uint8_t turn_started_by_rule(system_t& system) {
    const std::shared_ptr<unit::player_unit_t> leader = system.party.current_player_unit();
    return (leader && leader->log().turn_passed) || system.turn.player > 1 || system.turn.enemy > 1 ? 1 : 0;
}

}  // namespace

bool system_t::save(writer_t& root) {
    {
        key(root, "turn");
        writer_t list = writer_t::open_list(root);
        list.put_uint(turn.player);
        list.put_uint(turn.enemy);
        list.put_bool(turn.flag3 != 0);
        list.put_bool(turn.flag4 != 0);
        list.put_uint(turn.extra);
        list.put_uint(turn.turn6);
        list.put_uint(turn.turn7);
        list.put_uint(turn.time_stop);
        // A ninth value only where the rule would conclude otherwise: a
        // begun turn it would take as not begun (a leader resting through
        // the first turn's upkeep) is not started again, and a turn not
        // begun that it would take as begun still gets its start. Every
        // other blob keeps its eight values.
        if (const uint8_t started = turn.started != 0 ? 1 : 0; started != turn_started_by_rule(*this))
            list.put_bool(started != 0);
    }
    {
        key(root, "general");
        writer_t list = writer_t::open_list(root);
        list.put_uint(static_cast<uint32_t>(general.general1));
        list.put_int(general.general2);
        list.put_int(general.general3);
        list.put_int(general.general4);
        list.put_uint(field_state.b(2));
        list.put_bool(general.general6 != 0);
        list.put_bool(general.general7 != 0);
        list.put_int(field_state.general8);
        list.put_bool(field_state.flag9);
        list.put_uint(field_state.b(3));
        list.put_int(field_state.general11);
        list.put_uint(floor.floor_style ? *floor.floor_style : 0u);
    }
    if (!field_state.pairs.empty()) {
        key(root, "gacnd");
        writer_t both = writer_t::open_list(root);
        {
            writer_t turns = writer_t::open_list(both);
            for (const auto& pair : field_state.pairs) turns.put_int(pair.turns);
        }
        writer_t flags = writer_t::open_list(both);
        for (const auto& pair : field_state.pairs) flags.put_uint(pair.flags);
    }
    put_gauge(root, "alert", field_state.alert.get());
    put_gauge(root, "anacoustic", field_state.silence.get());
    if (field_state.loss) {
        key(root, "loss");
        writer_t list = writer_t::open_list(root);
        list.put_int(*field_state.loss);
    }
    if (queues.knocked_out) {
        key(root, "hi");
        writer_t list = writer_t::open_list(root);
        for (const int32_t id : *queues.knocked_out) list.put_int(id);
    }
    key(root, "radar");
    if (stratum::implement_t* map = floor_map ? floor_map->map.get() : nullptr) {
        const std::vector<uint8_t>& record = map->radar_record();
        root.put_binary(record.data(), record.data() + record.size());
    } else {
        // No floor map yet: no radar record either; a restore keeps the
        // state its own map generates.
        root.put_binary(nullptr, nullptr);
    }
    key(root, "result");
    data::write_result(root);
    put_ids(root, "lyki", items.defeated_ids);
    put_ids(root, "lyriki", items.second_ids);
    if (field_state.darkness) {
        key(root, "dkfh");
        writer_t list = writer_t::open_list(root);
        list.put_f32(*field_state.darkness);
    }
    if (field_state.time_stop) {
        key(root, "stw");
        writer_t list = writer_t::open_list(root);
        list.put_int(field_state.time_stop->value);
    }
    if (field_state.thunderstorm) {
        key(root, "thunder_storm");
        writer_t list = writer_t::open_list(root);
        list.put_int(field_state.thunderstorm->a);
        list.put_uint(field_state.thunderstorm->b);
        list.put_uint(field_state.thunderstorm->c);
    }
    save_generators(*this, root);
    if (floor.stratum_desc) save_stratum_desc(*floor.stratum_desc, root);
    {
        key(root, "marker");
        std::vector<uint8_t> markers;
        if (presentation.screen) {
            markers = faces_of(presentation.screen).floor->marker_record();
        } else {
            writer_t empty = writer_t::new_list_document();
            empty.finish(markers);
        }
        root.put_binary(markers.data(), markers.data() + markers.size());
    }
    {
        key(root, "units");
        writer_t list = writer_t::open_list(root);
        for (const auto& [id, unit] : units) {
            writer_t map = writer_t::open_map(list);
            if (unit) unit->save(map);
        }
    }
    {
        key(root, "lowers");
        lowers.refresh();
        writer_t list = writer_t::open_list(root);
        for (const lower_index_t::entry_t& entry : lowers.entries()) {
            writer_t map = writer_t::open_map(list);
            if (entry.object) entry.object->save(map);
        }
    }
    return true;
}

// ---- Restore ----------------------------------------------------------------------------

void restore_unit_entry(system_t& system, const ::kdl::node_t& element, restore_state_t& state) {
    if (!element.is_map()) return;
    const int32_t saved_id = ::kdl::map_int_or(element, string_t("unit"), 0);
    const info::unitinf_t info = info::find_unitinf(::kdl::map_int_or(element, string_t("race"), 0));
    std::shared_ptr<unit::unit_t> made = unit::restore_unit(&system, *system.spawner.unit_id_counter, info, element);
    if (!made) return;
    const int32_t id = static_cast<int32_t>(made->id());
    state.old_to_new[saved_id] = id;
    state.new_to_old[id] = saved_id;
    if (made->is_player()) {
        if (auto player = std::dynamic_pointer_cast<unit::player_unit_t>(made)) system.party.current_player = player;
    } else if (auto valet = std::dynamic_pointer_cast<unit::valet_unit_t>(made)) {
        state.companions.push_back(valet);
    }
    system.units[id] = std::move(made);
}

void restore_lower_entry(system_t& system, const ::kdl::node_t& element, restore_state_t& state) {
    if (!element.is_map()) return;
    const int32_t saved_id = unit::saved_object_id(element);
    const info::unitinf_t info = info::find_unitinf(unit::saved_race(element));
    std::shared_ptr<unit::lower_t> made = unit::restore_lower(&system, *system.spawner.unit_id_counter, info, element);
    if (!made) return;
    const int32_t id = static_cast<int32_t>(made->id());
    state.old_to_new[saved_id] = id;
    state.new_to_old[id] = saved_id;
    // The index files the object under its cell on the restored map, or
    // off the grid when the cell lies outside it, and raises its version.
    (void)system.lowers.insert(std::move(made));
}

void party_t::order_companions(std::vector<std::shared_ptr<unit::valet_unit_t>> companions) {
    const auto key_of = [](const unit::valet_unit_t& valet) {
        return party_key_t{valet.party_key(), valet.spawn_flag()};
    };
    std::stable_sort(companions.begin(), companions.end(),
                     [&](const auto& a, const auto& b) { return key_of(*a) < key_of(*b); });
    std::optional<party_key_t> previous;
    if (!chain.empty()) previous = chain.rbegin()->first;
    for (const auto& valet : companions) {
        party_key_t key = key_of(*valet);
        if (previous && !(*previous < key)) key = {previous->number + 1, previous->flag};
        key = register_unit(valet, key, valet->valet_id());
        previous = key;
    }
}

bool system_t::main_idle() {
    const auto main = driver.lock();
    return main && main->idle();
}

void party_t::mark_reaction(const std::shared_ptr<unit::unit_t>& unit, bool flag) {
    if (!unit) return;
    const int32_t id = static_cast<int32_t>(unit->id());
    if (flag)
        reacting_units[id] = unit;
    else
        reacting_units.erase(id);
}

namespace {

// The turn counters. Answers whether the player's turn had begun when the
// save says so outright, -1 when it does not.
int32_t restore_turn(system_t& system, const ::kdl::node_t& root) {
    int32_t saved_started = -1;
    if (const list_t* turn = find_list(root, "turn")) {
        system.turn.player = uint_at(*turn, 0, 1);
        system.turn.enemy = uint_at(*turn, 1, 1);
        system.turn.flag3 = bool_at(*turn, 2, true) ? 1 : 0;
        system.turn.flag4 = bool_at(*turn, 3, true) ? 1 : 0;
        system.turn.extra = uint_at(*turn, 4, 0);
        system.turn.turn6 = uint_at(*turn, 5, 0);
        system.turn.turn7 = uint_at(*turn, 6, 0);
        system.turn.time_stop = uint_at(*turn, 7, 0);
        // A ninth value says outright whether the player's turn had begun.
        if (turn->size() > 8) saved_started = bool_at(*turn, 8, false) ? 1 : 0;
    }
    system.general.driver_turn_flag = system.turn.enemy == 1 ? 1 : 0;
    return saved_started;
}

// The general values and the floor style.
void restore_general(system_t& system, const ::kdl::node_t& root) {
    field_state_t& field = system.field_state;
    if (const list_t* general = find_list(root, "general")) {
        system.general.general1 = int_at(*general, 0, -1);
        system.general.general2 = int_at(*general, 1, 0);
        system.general.general3 = int_at(*general, 2, 0);
        system.general.general4 = int_at(*general, 3, 0) != 0 ? 1 : 0;
        field.b(2) = uint_at(*general, 4, 0);
        system.general.general6 = bool_at(*general, 5, false) ? 1 : 0;
        system.general.general7 = bool_at(*general, 6, false) ? 1 : 0;
        field.general8 = int_at(*general, 7, 0);
        field.flag9 = bool_at(*general, 8, false);
        field.b(3) = uint_at(*general, 9, 0);
        field.general11 = int_at(*general, 10, 0);
        system.floor.floor_style = std::make_unique<uint32_t>(uint_at(*general, 11, 0));
    }
    data::set_ivalue(25, field.general8 != 0 ? 1 : 0);
}

// The floor's conditions: the condition pairs, the alert and silence
// gauges, the loss, the time stop and the thunderstorm, merged into the
// floor's flags. Answers whether a time stop was saved.
bool restore_field_state(system_t& system, const ::kdl::node_t& root) {
    field_state_t& field = system.field_state;
    if (const list_t* gacnd = find_list(root, "gacnd"); gacnd && gacnd->size() >= 2) {
        const list_t* turns = (*gacnd)[0].list();
        const list_t* flags = (*gacnd)[1].list();
        if (turns && flags) {
            const size_t n = std::min(turns->size(), flags->size());
            for (size_t i = 0; i < n; ++i) field.pairs.push_back({int_at(*turns, i, 0), uint_at(*flags, i, 0)});
        }
    }

    if (const list_t* list = record_list(root, "alert")) field.alert = read_gauge(*list);
    if (const list_t* list = record_list(root, "anacoustic")) field.silence = read_gauge(*list);
    if (const list_t* list = record_list(root, "loss")) field.loss = std::make_unique<int32_t>(int_at(*list, 0, 1));
    const list_t* time_stop = record_list(root, "stw");
    if (time_stop) {
        field.time_stop = std::make_unique<field_state_t::time_stop_t>();
        field.time_stop->value = int_at(*time_stop, 0, 1);
    }
    if (const list_t* list = record_list(root, "thunder_storm")) {
        auto storm = std::make_unique<field_state_t::thunder_t>();
        storm->a = int_at(*list, 0, 1);
        storm->b = uint_at(*list, 1, system.turn.enemy);
        storm->c = uint_at(*list, 2, system.turn.enemy);
        field.thunderstorm = std::move(storm);
    }
    merge_flags(field);
    return time_stop != nullptr;
}

// The knocked-out queue, the result record, the defeated ids and the darkness.
void restore_records(system_t& system, const ::kdl::node_t& root) {
    if (const list_t* queue = record_list(root, "hi")) {
        auto ids = std::make_unique<std::deque<int32_t>>();
        for (size_t i = 0; i < queue->size(); ++i)
            if (const int32_t id = int_at(*queue, i, 0); id != 0) ids->push_back(id);
        if (!ids->empty()) system.queues.knocked_out = std::move(ids);
    }

    if (const ::kdl::node_t* result = find(root, "result")) {
        if (const auto [bytes, ok] = result->as_binary(); ok) data::map_cache_assign(data::section::result, bytes);
    }

    if (const list_t* list = find_list(root, "lyki"))
        for (size_t i = 0; i < list->size(); ++i)
            if (const int32_t id = int_at(*list, i, 0); id != 0) system.items.defeated_ids.insert(id);
    if (const list_t* list = find_list(root, "lyriki"))
        for (size_t i = 0; i < list->size(); ++i)
            if (const int32_t id = int_at(*list, i, 0); id != 0) system.items.second_ids.insert(id);

    if (const list_t* list = record_list(root, "dkfh"))
        system.field_state.darkness = std::make_unique<float>(float_at(*list, 0, 0.0f));
}

// Every generator comes back before anything draws, so that the floor map
// generated afterwards and every later draw repeat the saved floor's.
void restore_generators(system_t& system, const ::kdl::node_t& root) {
    if (std::array<uint8_t, 16> bytes{}; data::restore_unit_list(bytes, root)) {
        uint32_t words[4] = {};
        for (size_t i = 0; i < 4; ++i)
            for (size_t b = 0; b < 4; ++b) words[i] |= uint32_t{bytes[i * 4 + b]} << (8 * b);
        system.master_seed = usable_seed({words[0], words[1], words[2], words[3]});
    }
    auto& generators = system.generators;
    (void)read_state(find(root, "reloc"), generators.relocation);
    (void)read_state(find(root, "rlocate"), generators.placement);
    (void)read_state(find(root, "ritem"), generators.item);
    (void)read_state(find(root, "rtrap"), generators.trap);
    (void)read_state(find(root, "rbomb"), generators.bomb);
    if (const ::kdl::node_t* renemy = find(root, "renemy")) {
        (void)system.spawner.ensure_race_distributer();
        if (const list_t* list = renemy->list()) {
            if (list->size() > 0) (void)read_state(&(*list)[0], system.spawner.race_distributer->engine);
            if (list->size() > 1) (void)read_state(&(*list)[1], system.spawner.race_distributer->hit_engine);
        }
    }
    if (const list_t* list = find_list(root, "racqs"))
        for (size_t i = 0; i < list->size() && i < generators.acquisitions.size(); ++i)
            (void)read_state(&(*list)[i], generators.acquisitions[i]);
}

// The floor record, and the floor map generated again as it was saved.
void restore_stratum(system_t& system, const ::kdl::node_t& root) {
    system.floor.read_floor_record();
    system.floor_caches.invalidate_tables();

    if (const ::kdl::node_t* saved = find(root, "stratum"); saved && saved->is_map()) {
        const int32_t kind = ::kdl::map_int_or(*saved, string_t("type"), 0);
        const int32_t version = ::kdl::map_int_or(*saved, string_t("ver"), 0);
        string_t name;
        if (const ::kdl::node_t* text = find(*saved, "name")) name = text->text().first;
        if (kind == 1) {
            const int32_t rank = ::kdl::map_int_or(*saved, string_t("rank"), 0);
            (void)system.floor.load_raw_stratum(restore_generator_mode(system.floor_record->floor_type),
                                                static_cast<uint32_t>(rank), name.c_str(), version, true);
        } else if (kind == 2) {
            const int32_t width = static_cast<int16_t>(::kdl::map_int_or(*saved, string_t("x"), 0));
            const int32_t height = static_cast<int16_t>(::kdl::map_int_or(*saved, string_t("z"), 0));
            (void)system.floor.load_sized_stratum(width, height, name.c_str(), version, true);
        }
    }
    // Without a map every cell lies off the grid.
    if (!system.floor_map->map) stratum::set_floor_size(0, 0);
}

// The units, the companions in party order and the floor objects, each
// under a new id that `state` maps to and from the saved one.
void restore_units(system_t& system, const ::kdl::node_t& root, restore_state_t& state) {
    if (const list_t* list = find_list(root, "units"))
        for (const ::kdl::node_t& element : *list) restore_unit_entry(system, element, state);
    system.party.order_companions(state.companions);

    // The floor objects take their new ids in the order the index keeps
    // them (by cell, then as listed), which is the order a save writes
    // them in: a blob listing them otherwise would come back with ids in
    // another order than its save's next restore gives them.
    if (const list_t* list = find_list(root, "lowers")) {
        std::vector<std::pair<uint32_t, const ::kdl::node_t*>> listed;
        listed.reserve(list->size());
        for (const ::kdl::node_t& element : *list)
            if (element.is_map())
                listed.emplace_back(lower_index_t::key_of(::kdl::map_int_or(element, string_t("x"), 0),
                                                          ::kdl::map_int_or(element, string_t("z"), 0)),
                                    &element);
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [cell, element] : listed) restore_lower_entry(system, *element, state);
    }
}

// The saved ids that outlive the units' records (the dungeon's reserves,
// the grab links) turned into the new ones.
void relink_restored(system_t& system, const restore_state_t& state) {
    if (data::dungeon2_data_t* record = data::existing_dungeon2_data())
        for (auto& [kind, reserve] : record->reserves)
            if (reserve) reserve->remap_id(state.old_to_new);
    for (const auto& [id, unit] : system.units)
        if (unit) (void)unit->relink_hug(state.old_to_new);
    system.lowers.refresh();
    for (const lower_index_t::entry_t& entry : system.lowers.entries())
        if (entry.object) (void)entry.object->relink_hug(state.old_to_new);
}

// The units' actors in ascending id order (a hidden enemy fades, the
// leader brings the camera and its markers back), the grab links drawn
// again once both of their units have actors, then the floor objects'.
void restore_actors(system_t& system) {
    screen_floor_i* const screen = faces_of(system.presentation.screen).floor;
    std::map<int32_t, order_chain_t> chains;
    std::vector<std::shared_ptr<unit::hug_t>> hugs;
    for (const auto& [id, unit] : system.units) {
        if (!unit) continue;
        order_chain_t chain = system.presentation.make_unit_actor(*unit, 0);
        chains[id] = chain;
        if (auto* npc = dynamic_cast<unit::npc_unit_t*>(unit.get()); npc && unit->is_hidden() && screen && chain) {
            if (!npc->hide_token) npc->hide_token = std::make_shared<int32_t>(0);
            presentation_step_t fade = make_step(presentation_step_t::fade, id);
            fade.values[0] = unit->enemy_byte() != 0 ? 0.0 : 0.5;
            fade.payload = npc->hide_token;
            screen->push(chain, std::move(fade));
        }
        if (unit->is_player()) {
            const unit::rect_t& area = unit->cell_area();
            const auto world = [](int32_t v, float (*to_world)(float)) {
                return v == stratum::no_cell_coord ? std::numeric_limits<float>::quiet_NaN()
                                                   : to_world(static_cast<float>(v));
            };
            graphic::raw_camera_t& target = system.implement_raw->camera_target();
            target.at_x = world(area.x0, stratum::grid_x_to_world);
            target.at_y = 0.0f;
            target.at_z = world(area.z0, stratum::grid_y_to_world);
            system.implement_raw->advance(advance_info{});
            if (screen && chain) {
                screen->push(chain, make_step(presentation_step_t::actor_update, id));
                // As at a placement, the restored leader's markers and contact are rebuilt when the chain runs.
                screen->push(chain, make_step(presentation_step_t::markers, id));
            }
        }
        const std::shared_ptr<unit::hug_t> hug = unit->own_hug() ? unit->own_hug() : unit->held_by().lock();
        if (hug && std::find(hugs.begin(), hugs.end(), hug) == hugs.end()) hugs.push_back(hug);
        if (unit->enemy_byte() & 0x02) {
            if (g_hooks.get().party_member_routine) g_hooks.get().party_member_routine(system, *unit);
            system.party.list.push_back(unit);
        }
    }

    for (const std::shared_ptr<unit::hug_t>& hug : hugs) {
        if (!screen) break;
        const auto first = system.units.find(hug->grabber.id);
        const auto second = system.units.find(hug->held.id);
        if (first == system.units.end() || second == system.units.end() || !first->second || !second->second) continue;
        if (!first->second->alive() || !second->second->alive()) continue;
        const order_chain_t& a = chains[hug->grabber.id];
        const order_chain_t& b = chains[hug->held.id];
        order_chain_t on = a && b ? screen->join_with_stopper(a, b) : a ? a : b;
        screen->push_hug_begin(on, hug->grabber.id, hug->held.id);
    }

    for (const lower_index_t::entry_t& entry : system.lowers.entries())
        if (entry.object) (void)system.presentation.make_lower_actor(*entry.object, 0);
}

// A floor entered but not yet presented when it was saved plays its entry
// again, with the loss and darkness overlays it had.
void replay_floor_entry(system_t& system, const std::shared_ptr<unit::player_unit_t>& player) {
    system.lifetime.mp_step = 0;
    std::optional<entry_player_t> entry;
    if (player) {
        const player_maxima_t maxima = player_maxima(*player);
        const auto& status = data::status_data().parsed();
        entry.emplace();
        entry->info_id = player->info_id();
        entry->level = player->level();
        entry->maxima = {maxima.hp, maxima.mp, maxima.satiety, maxima.deviltry};
        entry->values = {status.hp, status.mp, status.satiety, status.deviltry};
    }
    const uint8_t marker = party_hooks().marker_byte ? party_hooks().marker_byte() : 0;
    system.presentation.run_floor_entry(entry ? &*entry : nullptr, marker);
    screen_floor_i* const screen = faces_of(system.presentation.screen).floor;
    if (screen && system.field_state.loss) screen->push_loss_overlay(1, 1);
    if (screen && system.field_state.darkness) screen->push_darkness_overlay(1);
}

}  // namespace

bool system_t::restore(const ::kdl::node_t& root) {
    floor.stratum_desc.reset();
    restore_state_t state;
    const int32_t saved_started = restore_turn(*this, root);
    restore_general(*this, root);
    const bool time_stop = restore_field_state(*this, root);
    restore_records(*this, root);
    restore_generators(*this, root);
    restore_stratum(*this, root);

    std::set<int32_t> saved_markers;
    if (const ::kdl::node_t* marker = find(root, "marker"); marker && presentation.screen) {
        if (const auto [bytes, ok] = marker->as_binary(); ok)
            saved_markers = faces_of(presentation.screen).floor->read_marker_record(bytes);
    }

    if (const ::kdl::node_t* radar = find(root, "radar"); radar && floor_map->map) {
        // Empty bytes (a floor saved before it had a map) keep the state the map was generated with.
        if (const auto [bytes, ok] = radar->as_binary(); ok && !bytes.empty())
            (void)floor_map->map->restore_generator(bytes);
    }

    restore_units(*this, root, state);

    // Otherwise the rule answers. Starting a begun turn again would run the
    // upkeep twice in one turn.
    turn.started = saved_started >= 0 ? static_cast<uint8_t>(saved_started) : turn_started_by_rule(*this);

    relink_restored(*this, state);

    party.reaction_holder = std::make_unique<std::set<int32_t>>();

    if (presentation.screen)
        for (const int32_t saved_id : saved_markers)
            if (const auto it = state.old_to_new.find(saved_id); it != state.old_to_new.end())
                faces_of(presentation.screen).floor->insert_marker(it->second);

    // An id that names no restored unit is dropped rather than kept as 0:
    // the next restore skips zeros, so a kept 0 would make the next save
    // differ from this one. A queue left empty is no queue, as when read.
    if (queues.knocked_out) {
        std::deque<int32_t> ids;
        for (const int32_t saved_id : *queues.knocked_out)
            if (const auto it = state.old_to_new.find(saved_id); it != state.old_to_new.end() && it->second != 0)
                ids.push_back(it->second);
        if (ids.empty())
            queues.knocked_out.reset();
        else
            *queues.knocked_out = std::move(ids);
    }

    restore_actors(*this);

    if (time_stop && presentation.screen) {
        // The second hold lives exactly as long as the system.
        std::weak_ptr<int32_t> alive = lifetime.second_hold;
        faces_of(presentation.screen).floor->push_time_stop([this, alive] {
            // The presentation has played; the time stop itself stays in force.
            if (alive.lock() && field_state.time_stop) field_state.time_stop->presentation.reset();
        });
        std::weak_ptr<screen_i> weak_screen = presentation.screen;
        push_rendered([weak_screen] {
            if (auto s = weak_screen.lock()) faces_of(s).floor->push_effect_clear();
        });
    }

    const std::shared_ptr<unit::player_unit_t> player = party.current_player_unit();
    if (player && presentation.screen) {
        const player_maxima_t maxima = player_maxima(*player);
        faces_of(presentation.screen).floor->push_tp_display(static_cast<int32_t>(player->id()), player_satiety_cap(),
                                                             to_int32(maxima.deviltry));
    }

    if (lifetime.entry_pending) replay_floor_entry(*this, player);

    stages.turn_snapshot = static_cast<int32_t>(turn.extra);
    stages.milestone_passed = 0;
    stages.check_floor_time(true);
    if (g_hooks.get().apply_reveal_flags) g_hooks.get().apply_reveal_flags(*this);
    return true;
}

}  // namespace dunvel::battle
