/*
 * Answers questions about the leader, party items, skills and valets, and carries out commands on
 * them during a battle. Queries read the leader, the floor and the stored records; commands look
 * up their record or skill, refuse bad input, change the record, push screen updates and, where
 * the act takes a turn, hand it to main_. The result tells the caller whether the command was
 * refused, changed the lists or went to the turn. Throwing runs in two steps: prepare_throw turns
 * one piece of a party record into a floor object, then throw_item queues the use of that object.
 * The commands share system_ and main_, which can be null, and ask leader() afresh instead of
 * keeping the unit.
 */
#include "battle/main/dungeon_io.h"
#include "battle/main/dungeon_io_records.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/floor_setup.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/unit_object.h"
#include "battle/floor/valet_unit.h"
#include "battle/main/battle_main.h"
#include "battle/main/reach_preview.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_run.h"
#include "battle/system/screen_scene.h"
#include "battle/rules/target_collector.h"
#include "data/shop_tables.h"
#include "data/text_format.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_state.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/game_data.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/core.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace dunvel::battle {

using namespace io_records;

namespace {

constexpr int32_t kMessageEquip = 121;
constexpr int32_t kMessageUnequip = 122;
constexpr int32_t kMessageLocked = 126;
constexpr int32_t kMessagePutDown = 8;
constexpr int32_t kMessageNobodyToRide = 300;
// Not given to begin_message here: use_skill stores it as the mode of the queued use.
constexpr uint32_t kMessageUsesSkill = 118;
// The condition a ride lays on its carrier.
constexpr uint32_t kCarryingCondition = 0x24000007;
// The pose of a leader whose equipment locked on, and the one-shot effect
// played over it.
constexpr int32_t kPoseLocked = 9;
constexpr int32_t kEffectLocked = 34;

// Builds the line in one buffer: the message id opens it, then the item's display name is filled
// in. The name comes from the record as it stands at the call, so the moment of the call matters
// when a command also changes the record.
string_t item_message(int32_t id, const data::item_t& record) {
    btText::message_t m;
    btText::begin_message(m, id, 0);
    data::item_display_name(m, record);
    return btText::narrow_text(m);
}

}  // namespace

// Modes run from -1 to 2. Another value gives id 0, which prepare_throw and throw_reach look up
// like the rest; they stop when the lookup finds no skill.
int32_t throw_mode_skill_id(int32_t mode) {
    switch (mode) {
    case -1: return 0x1000002B;
    case 0: return 0x10000020;
    case 1: return 0x10000029;
    case 2: return 0x1000002A;
    default: return 0;
    }
}

// Picks the skill that carries the item's effect when it lands on a throw, by the item's type and,
// for type 10, its group. Types without a case, and records without info, keep the default
// 0x10000030. The result can be empty, so callers test it before they go on.
info::skillinf_t item_throw_skill(const data::item_t& record, const unit::unit_t* thrower) {
    int32_t id = 0x10000030;
    if (record.info) {
        const int32_t kind = record.info.group();
        switch (record.info.type()) {
        case 6: id = 0x10000034; break;
        case 7: id = 0x10000031; break;
        case 8: id = 0x10000032; break;
        case 9: id = 0x10000033; break;
        case 10:
            if (kind == 0x21000060 || kind == 0x21000061) {
                // The item's own skill is returned at once and so skips the passive 128 step
                // below. When the item's id names no skill, the default id stays in force.
                if (const info::skillinf_t own = info::find_skillinf(record.id)) return own;
            } else if (kind == 0x21000062) {
                id = 0x10000035;
            } else if (kind == 0x21000063) {
                // Keeps the low 16 bits of the item id, with bit 0x40 set, on top of 0x10000000:
                // low bits 0x0123 give 0x10000163.
                id = 0x10000040 | (record.id & 0xFFBF);
            }
            break;
        default: break;
        }
    }
    // Passive 128 prefers the row 0x30 higher, for example 0x10000064 in place of 0x10000034. If
    // there is no such row, the plain one below is used.
    if (holds(thrower, 128))
        if (const info::skillinf_t stronger = info::find_skillinf(id + 0x30)) return stronger;
    return info::find_skillinf(id);
}

// Works for a holder of passive 144 only, and leaves empty records and ones that need no
// identification untouched. The record is changed in place, and its id is then marked known.
void main_t::identify_on_pick_up(unit::unit_t& player, data::item_t& record) {
    if (!holds(&player, 144) || record.id == 0 || !needs_identification(record)) return;
    // Bits 0x08 and 0x10 are cleared together before 0x10 is set, so the pair ends in one state
    // whatever it held: 0x0B becomes 0x13. The other flags survive.
    record.flags = (record.flags & ~0x18u) | 0x10u;
    mark_known(record.id);
}

io_t::~io_t() = default;

// Looked up from the party at each call and null without a battle or a current player unit.
// Callers must test the result.
std::shared_ptr<unit::unit_t> io_t::leader() const { return system_ ? party_of(*system_).current_player_unit() : nullptr; }

// With no battle attached the answer is yes, as it is in can_save: only a running battle can
// forbid either.
bool io_t::parameters_visible() { return !system_ || !field_state_of(*system_).loss; }

bool io_t::has_passive_37() { return holds(leader().get(), 37); }

bool io_t::can_save() { return !system_ || switches_of(*system_).save_disabled == 0; }

int32_t io_t::floor_word() { return system_ && floor_record_of(*system_) ? floor_record_of(*system_)->floor_type : 0; }

std::pair<double, double> io_t::player_hp() {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return {0.0, camp_.player_hp().second};
    const double maximum = unit->max_hp();
    const double value = unit->hp();
    return {value < 1.0 ? 0.0 : std::min(value, maximum), maximum};
}

std::pair<int32_t, int32_t> io_t::player_mp() {
    const auto& ivalues = data::ivalues().value;
    // ivalue 14 is read only when the table holds at least 15 entries; a shorter table gives a
    // limit of 0.
    const int32_t limit = ivalues.size() >= 15 ? data::ivalue(14) : 0;
    const int32_t mp = data::status_data().parsed().mp;
    const auto clamp = [](int32_t value, int32_t top) { return value <= top ? std::max(value, 0) : top; };
    // With no leader the first number is 0 and the second is the stored mp held between 0 and the
    // limit, not the limit itself. With a limit of 50, a stored 70 gives 50 and -5 gives 0.
    if (!leader()) return {0, clamp(mp, std::max(limit, 0))};
    return {clamp(mp, limit), limit};
}

data::param_block_t io_t::player_base_parameters() {
    if (const std::shared_ptr<unit::unit_t> unit = leader()) return unit->cached_stats();
    return base_parameters(player_id());
}

// Collects the valets' own ids, not the keys of the unit map. Units without side bit 0x02 are
// passed over before the cast, and empty map slots are skipped.
camp::value_list_t io_t::valet_ids_on_floor() {
    camp::value_list_t ids;
    if (!system_) return ids;
    for (const auto& [id, unit] : units_of(*system_)) {
        if (!unit || (unit->side_byte() & 0x02) == 0) continue;
        if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(unit.get())) ids.push_back(valet->valet_id());
    }
    return ids;
}

// Writes one flat list with seven numbers to a valet, so readers must step by seven. Valet 12 at
// level 5, alive on the floor, gives 12, 5, 0, 0, 0, 12, 1. Valets that are not on the floor are
// listed too, with 0 at the end.
camp::value_list_t io_t::valet_entries() {
    camp::value_list_t entries;
    for (const auto& [id, valet] : data::valets().value) {
        const int32_t alive = unit_alive(id) ? 1 : 0;
        entries.insert(entries.end(), {id, valet.level, 0, 0, 0, id, alive});
    }
    return entries;
}

// Needs a unit under this id with at least 1.0 HP; 0.4 counts as dead. valet_entries and
// valet_callable pass valet ids, so a valet is found only if the unit map keys it by that id.
bool io_t::unit_alive(int32_t id) {
    if (!system_) return false;
    const auto it = units_of(*system_).find(id);
    return it != units_of(*system_).end() && it->second && it->second->hp() >= 1.0;
}

// Marks the ids of unidentified party items as known when the leader holds passive 143. Unlike
// identify, it writes no flags in the records itself.
void io_t::auto_identify() {
    if (!holds(leader().get(), 143)) return;
    const auto& records = data::items().value.records;
    // An empty record, with id 0, is enough to pass this test and clear the selection, though the
    // loop below takes no id from it.
    const bool any = std::any_of(records.begin(), records.end(),
                                 [](const data::item_t& r) { return r.id == 0 || needs_identification(r); });
    if (!any) return;
    data::clear_item_selection();
    // The ids are gathered first, so the walk over the records is finished before mark_known runs.
    std::vector<int32_t> ids;
    for (const data::item_t& record : records)
        if (record.id != 0 && needs_identification(record)) ids.push_back(record.id);
    for (const int32_t id : ids) mark_known(id);
}

// Asks logic::can_use_skill, while the method can_use_skill goes through skill_usable and its
// skill_ready test. The two are separate questions, so one cannot stand in for the other.
bool io_t::skill_enabled(int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    return skill && unit && logic::can_use_skill(*unit, skill, false);
}

bool io_t::can_use_skill(int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    return skill && skill_usable(skill);
}

namespace {

// The record names no word of its own for its use: none of the bits that
// make the rules announce it (the plain attack's record, for one).
bool silent_on_use(const info::skillinf_t& skill) {
    // Reads up to byte 87 of the record. A mask with two bits fails on either one: 0x01 or 0x80 in
    // byte 84 is enough to make the skill not silent.
    const uint8_t* d = skill.data();
    return (d[81] & 0x10) == 0 && (d[84] & 0x81) == 0 && (d[85] & 0x05) == 0 && (d[87] & 0x80) == 0;
}

}  // namespace

// Silent skills are queued here with a message mode; the rest go to the overload that takes the
// record. A silent ride with nobody in reach goes there too, since that overload logs the reason
// and refuses.
io_t::result_id io_t::use_skill(int32_t skill_id, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    if (!skill) return refused;
    const std::shared_ptr<unit::unit_t> unit = leader();
    // Chosen by name from a list (the skills or a shortcut), a skill is said
    // in the log as its key's use says it, even where its record is silent.
    if (unit && main_ && system_ && silent_on_use(skill) && !nobody_to_ride(skill)) {
        logic::use_t use(skill, 0, 0, std::weak_ptr<unit::unit_t>{}, false);
        use.mode = kMessageUsesSkill;
        main_->run_queued_action(*unit, core_of(*system_).state().current_info, use);
        return handed_to_turn;
    }
    return use_skill(skill);
}

namespace {

// The skill is a basic action and the unit's basic action is that skill.
bool is_own_basic_action(const unit::unit_t& unit, const info::skillinf_t& skill) {
    return (skill.reach_flags_a() & 0x80) != 0 && unit.basic_action_record().action_id == skill.id();
}

}  // namespace

// When the chosen skill is the leader's own basic action, it runs as the act command with the
// unit's pending repeat, and the just_acted latch is set. Other skills take the normal path
// through use_skill.
io_t::result_id io_t::use_skill_or_repeat(int32_t skill_id, int32_t input) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    // system_ is not tested although it is used below: a set main_ is taken to mean a set system_,
    // as make_io_for passes both.
    if (!skill || !unit || !main_) return refused;
    if (!is_own_basic_action(*unit, skill)) return use_skill(skill_id, input);
    (void)main_->run_act_command(*unit, unit->take_repeat(), core_of(*system_).state().current_info);
    main_->latches.just_acted = true;
    return handed_to_turn;
}

// Sets the same flag bits as identify_on_pick_up, but without asking for a passive or whether the
// record still needs identification.
void io_t::identify(data::item_t& record) {
    if (record.id == 0) return;
    record.flags = (record.flags & ~0x18u) | 0x10u;
    mark_known(record.id);
}

bool io_t::leader_present() { return leader() != nullptr; }

// A valet can be called while a leader is on the floor, the valet itself is not alive there, its
// unit row is of type 1 and the valet table holds it. A valet whose unit is down to less than 1 HP
// counts as not alive and can pass.
bool io_t::valet_callable(int32_t id) {
    if (!leader_present() || unit_alive(id)) return false;
    const info::unitinf_t row = info::find_unitinf(id);
    return row && row.type() == 1 && data::valets().value.count(id) != 0;
}

// Gives 1 for an item that can be used now, -1 for one whose skill is not ready, and 0 where use
// does not apply: no record, no leader, a type outside 6 to 10, or no skill under the item's id.
int32_t io_t::item_use_state(int32_t index) {
    const data::item_t* record = party_record_const(index);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!record || !unit) return 0;
    // A record without info passes this line, so the skill lookup below decides for it.
    if (record->info && (record->info.type() < 6 || record->info.type() > 10)) return 0;
    const info::skillinf_t skill = info::find_skillinf(record->id);
    if (!skill) return 0;
    return logic::skill_ready(*unit, skill) ? 1 : -1;
}

// A nonzero strict also asks for bit 0x04 of flags_f. prepare_throw repeats the lock, info and
// 0x80 tests but not the strict or passive 25 ones, so those two are checked here alone.
bool io_t::can_throw_item(int32_t index, int32_t strict) {
    const data::item_t* record = party_record_const(index);
    if (!record || locked(*record) || !record->info) return false;
    if ((record->info.flags_a() & 0x80) == 0) return false;
    if (strict != 0 && (record->info.flags_f() & 0x04) == 0) return false;
    const std::shared_ptr<unit::unit_t> unit = leader();
    return unit && logic::passive25_free(*unit);
}

io_t::result_id io_t::equip_belonging(int32_t index, int32_t) {
    data::item_t* record = party_record(index);
    if (!record || !leader() || !system_) return refused;
    // Read before equip changes the record, so that log_burden can be given the earlier state.
    const int32_t before = burden_text();
    // Lets equip ask whether the leader wards off a curse, by way of passive 107.
    const data::equip_context_t context{[this] { return wards_curse(); }};
    const int32_t mode = data::items_mut().equip(*record, player_id(), true, &context);
    const int32_t id = record->id;
    // Logged before finish_equip marks the id known, so the name in this line is built from what
    // was known up to then.
    log_message(item_message(kMessageEquip, *record));
    log_burden(before);
    return finish_equip(mode, id);
}

// Plays out the result of equip. A mode above 0 refreshes the HP gauge and makes the item known,
// and mode 2 adds the lock line, effect and pose. Whatever the mode, the leader then spends the
// turn on a stay command if main_ is set.
io_t::result_id io_t::finish_equip(int32_t mode, int32_t item_id) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return refused;
    const screen_faces_t screen = faces_of(presentation_of(*system_).screen);
    if (mode > 0 && screen) (void)screen.lanes->main_driver()->push(screen.hud->set_hud_hp(unit->hp(), unit->max_hp(), true));
    // Id 0 is kept out, as the loop below would otherwise match it against floor items that carry
    // id 0.
    if (mode > 0 && item_id != 0) {
        mark_known(item_id);
        // The floor's items of the id show their known name from now on.
        for (const lower_index_t::entry_t& entry : lowers_of(*system_).entries())
            if (auto* item = dynamic_cast<unit::litem_t*>(entry.object.get()); item && item->item.id == item_id)
                item->item.flags = (item->item.flags & ~0x18u) | 0x10u;
    }
    // Mode 2 has already passed both steps above, so the gauge and the known name are dealt with
    // before the lock is announced.
    if (mode == 2 && screen) {
        btText::message_t m;
        btText::begin_message(m, kMessageLocked, 0);
        btText::fill_kind_text(m, unit->info() ? unit->info().id() : 0);
        (void)screen.lanes->main_driver()->push(screen.hud->log_line(command_serial(), btText::narrow_text(m)));
        const unit::rect_t at = unit->cell_area();
        (void)screen.lanes->sub_driver()->push(screen.effects->singly(kEffectLocked, at, unit->id(), at));
        (void)screen.lanes->sub_driver()->push(screen.actors->set_pose(unit->id(), kPoseLocked));
    }
    if (main_) {
        act::order_list_t orders;
        main_->run_stay_command(orders, *unit, unit->take_repeat(), core_of(*system_).state().current_info, -1);
    }
    return handed_to_turn;
}

// Takes the item off without spending a turn: the result is lists_changed and nothing is queued
// with main_. The log line and the gauge refresh are sent even if the item was not worn.
io_t::result_id io_t::unequip_belonging(int32_t index) {
    data::item_t* record = party_record(index);
    if (!record || !system_) return refused;
    data::clear_item_selection();
    // count_or_owner means the wearer for equipment and the number of pieces for other items.
    // Without the is_equipment test, a stack of 3 would be taken for a worn item.
    if (record->is_equipment() && record->count_or_owner != 0) record->unequip();
    if (const screen_faces_t screen = faces_of(presentation_of(*system_).screen)) {
        const auto [hp, maximum] = player_hp();
        (void)screen.lanes->main_driver()->push(screen.hud->set_hud_hp(hp, maximum, true));
        (void)screen.lanes->main_driver()->push(screen.hud->log_line(command_serial(), item_message(kMessageUnequip, *record)));
    }
    return lists_changed;
}

// Searches from the leader's cell in the direction the leader faces, using the item's type and
// size. No leader, no info and no free cell come back alike as an empty optional.
std::optional<horizontal_t<int>> io_t::put_down_cell(const data::item_t& record) const {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit || !record.info) return std::nullopt;
    const logic::placement_request_t request{false, record.info.type(), unit::info_size(record.info),
                                             record.info.id(), system_};
    const unit::rect_t& area = unit->cell_area();
    return logic::find_free_cell({area.x0, area.z0}, unit->dir(), request);
}

// Applies the same lock and free-cell tests as put_down_item, so the offer and the command agree
// as long as nothing moves in between.
bool io_t::can_put_down(int32_t index) {
    const data::item_t* record = party_record_const(index);
    return record && !locked(*record) && put_down_cell(*record).has_value();
}

// Places one piece on the floor and takes it out of the party's records. The cell is found before
// anything changes, so a full surrounding refuses with the item still worn. The result is
// lists_changed while some of a stack remains and 0 otherwise.
io_t::result_id io_t::put_down_item(int32_t index, int32_t) {
    data::item_t* record = party_record(index);
    if (!record || locked(*record)) return refused;
    const std::optional<horizontal_t<int>> cell = put_down_cell(*record);
    if (!cell) return refused;
    const screen_faces_t screen = faces_of(presentation_of(*system_).screen);
    data::clear_item_selection();
    if (record->is_equipment() && record->count_or_owner != 0) {
        record->unequip();
        if (screen) {
            const auto [hp, maximum] = player_hp();
            (void)screen.lanes->main_driver()->push(screen.hud->set_hud_hp(hp, maximum, true));
        }
    }
    // Copied after unequip, so the floor item carries no wearer. For a stack the copy is cut to
    // one piece: from 5, a single piece goes to the floor and the record itself is reduced by the
    // erase at the end.
    data::item_t single = *record;
    if (!single.is_equipment()) single.count_or_owner = 1;
    const item_spawn_t spawn = items_of(*system_).add_floor_item(single.info, *cell, 6, single, {});
    // The erase comes after this test, so a failed spawn leaves the record in the party's list.
    if (!spawn.item) return refused;
    items_of(*system_).item_actor_waits(spawn.chain, *spawn.item, {}, 0.0);
    if (screen) {
        (void)screen.lanes->sub_driver()->push(screen.hud->log_line(command_serial(), item_message(kMessagePutDown, single)));
        (void)screen.lanes->sub_driver()->push(screen.scene->se("sb050", 1.0f));
    }
    // True while a stack only shrank.
    return data::items_mut().erase(record, false) ? lists_changed : 0;
}

// Turns one piece of the record into a floor object on the leader's own cell and returns it, or
// null if the throw cannot be made. The mode, lock, throw flag and throw skill are tested before
// the record is touched.
std::shared_ptr<unit::litem_t> io_t::prepare_throw(int32_t index, int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!info::find_skillinf(throw_mode_skill_id(mode)) || !unit) return nullptr;
    data::item_t* record = party_record(index);
    if (!record) return nullptr;
    data::clear_item_selection();
    if (locked(*record) || !record->info || (record->info.flags_a() & 0x80) == 0) return nullptr;
    if (!item_throw_skill(*record, unit.get())) return nullptr;
    const screen_faces_t screen = faces_of(presentation_of(*system_).screen);
    if (record->is_equipment() && record->count_or_owner != 0) {
        record->unequip();
        if (screen) {
            const auto [hp, maximum] = player_hp();
            (void)screen.lanes->main_driver()->push(screen.hud->set_hud_hp(hp, maximum, true));
        }
    }
    data::item_t thrown = *record;
    // Worked out before the count is overwritten with 1. A stack of 3 gives false, and equipment
    // or a last piece gives true; in the other order, every stack would look like a last piece and
    // be erased whole.
    const bool whole = thrown.is_equipment() || thrown.count_or_owner < 2;
    if (!thrown.is_equipment()) thrown.count_or_owner = 1;
    const unit::rect_t& area = unit->cell_area();
    const item_spawn_t spawn = items_of(*system_).add_floor_item(thrown.info, {area.x0, area.z0}, 6, thrown, {});
    // Tested before the erase, so the party does not lose an item for which no object was made.
    if (!spawn.item) return nullptr;
    (void)data::items_mut().erase(record, whole);
    if (screen) (void)screen.lanes->main_driver()->push(screen.actors->fade(spawn.item->id(), nullptr, 0, 0.0));
    return spawn.item;
}

// Tests main_ first, because prepare_throw already takes the item from the party and there must be
// something to run the throw. From then on it works with the object: the index may name another
// record or none once the piece is erased.
io_t::result_id io_t::throw_item(int32_t index, int32_t, int32_t mode) {
    if (!main_) return refused;
    const std::shared_ptr<unit::litem_t> object = prepare_throw(index, mode);
    if (!object) return refused;
    const std::shared_ptr<unit::unit_t> unit = leader();
    const info::skillinf_t mode_skill = info::find_skillinf(throw_mode_skill_id(mode));
    const info::skillinf_t throw_skill = item_throw_skill(object->item, unit.get());
    // Points at the item inside the object but shares ownership of the whole object, so the object
    // lives as long as the queued use holds this pointer.
    const std::shared_ptr<data::item_t> item(object, &object->item);
    logic::use_t use(item, mode_skill, throw_skill, object);
    main_->run_queued_action(*unit, core_of(*system_).state().current_info, use);
    return handed_to_turn;
}

bool io_t::item_index_valid(int32_t index) {
    const data::item_t* record = party_record_const(index);
    return record && !locked(*record) && record->info;
}

// The leader's numbers come from the live unit's cached stats; for other ids, or with no leader on
// the floor, camp_ answers.
data::param_block_t io_t::base_parameters(int32_t unit_id) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (unit && static_cast<int32_t>(unit->id()) == unit_id) return unit->cached_stats();
    return camp_.base_parameters(unit_id);
}

// True only for a skill of action kind 4 whose first parameter is the carrying condition, when its
// reach in the leader's present direction holds no unit but the leader. Without a leader it is
// false, which leaves the refusal to the caller's own test.
bool io_t::nobody_to_ride(const info::skillinf_t& skill) const {
    if (skill.action_kind() != 4 || static_cast<uint32_t>(skill.params()[0]) != kCarryingCondition) return false;
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return false;
    for (const logic::reach_t& group : logic::collect_command_targets(skill, *unit, unit->dir()).reaches)
        for (const auto& target : group.units)
            if (target && target != unit) return false;
    return true;
}

bool io_t::wards_curse() { return holds(leader().get(), 107); }

bool io_t::skill_usable(const info::skillinf_t& skill) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!skill || !unit) return false;
    // The leader's own basic action needs only the passive 25 test and does not go through
    // skill_ready.
    if (is_own_basic_action(*unit, skill)) return logic::passive25_free(*unit);
    if (skill.id() == 0x1000002C && !leader_present()) return false;
    return logic::skill_ready(*unit, skill);
}

// Receives what the id overload did not queue itself. The short run_queued_action form is used
// here, without a message mode, so a skill with a word of its own is not given the extra line.
int32_t io_t::use_skill(const info::skillinf_t& skill) {
    if (!skill || !leader() || !main_) return refused;
    if (nobody_to_ride(skill)) {
        // Said in the log, and the turn is the player's still.
        btText::message_t m;
        btText::begin_message(m, kMessageNobodyToRide, 0);
        unit::tagged_unit_name(m, *leader());
        log_message(btText::narrow_text(m));
        return refused;
    }
    main_->run_queued_action(skill, 0, 0);
    return handed_to_turn;
}

// Holds the node by a weak pointer until the caption is pushed: if it has expired by then, no
// caption is shown. The live handle is passed along with the caption.
void io_t::show_caption_for(const std::weak_ptr<const void>& node) {
    const std::shared_ptr<const void> live = node.lock();
    const screen_faces_t screen = system_ ? faces_of(presentation_of(*system_).screen) : screen_faces_t{};
    if (!live || !screen) return;
    const int32_t serial = data::ivalues().value.size() >= 8 ? data::ivalue(7) : 0;
    (void)screen.lanes->main_driver()->push(screen.run->show_caption(floor_name(serial), live));
}

logic::floor_pickup_t io_t::pick_up_at(unit::unit_t& unit, int32_t) {
    // The cell is the unit's own: the floor's scan reads it from the unit's area.
    picked_items_t found = pick_up_items_under(unit);
    logic::floor_pickup_t pickup;
    pickup.stop = found.blocked;
    pickup.picked = std::move(found.picked);
    pickup.left = std::move(found.kept);
    return pickup;
}

// A flat list of pairs, skill id then 1 or 0 for its flag, so readers step by two. Entries without
// a row are left out, and the positions therefore need not match those in the unit's skill list.
camp::value_list_t io_t::usable_skill_rows() {
    camp::value_list_t rows;
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (!unit) return rows;
    for (const unit::skill_entry_t& entry : unit->skill_list().entries)
        if (entry.row) rows.insert(rows.end(), {entry.row->skill_id, entry.flag != 0 ? 1 : 0});
    return rows;
}

camp::handle_t io_t::leader_cell_overlay() { return system_ ? battle::leader_cell_overlay(*system_) : nullptr; }

camp::reach_preview_t io_t::reach_preview(int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    if (!system_ || !skill) return {};
    const preview_result_t preview = battle::reach_preview(*system_, skill);
    return {preview.drawable, preview.downward};
}

camp::reach_preview_t io_t::aimed_reach_preview(int32_t skill_id, int32_t item_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    if (!system_ || !skill) return {};
    const preview_result_t preview = battle::aimed_reach_preview(*system_, skill, item_id);
    return {preview.drawable, preview.downward};
}

string_t io_t::skill_level_note(int32_t skill_id) {
    for (const info::deviltryinf_t row : info::deviltry_table().records()) {
        if (row.skill_id() != skill_id) continue;
        // Bytes 8 and 9 form a number with the low byte first: 0x2C and 0x01 give 300. The first
        // row of the skill decides, so a 0 there ends the search with an empty note.
        const uint16_t value = static_cast<uint16_t>(row.data()[8] | (row.data()[9] << 8));
        if (value == 0) return {};
        const string_t note = btText::fill_text(btText::text(0, 132), {int64_t(value)});
        return string_t(note.str() + "  ");
    }
    return {};
}

// Tries the most specific text first: that of the leader's basic action for a skill flagged as
// one, then the valet text while that valet is on the floor, then the unit's general text. An
// empty text at one step falls through to the next.
string_t io_t::unit_description(int32_t unit_id, int32_t skill_id) {
    const info::skillinf_t skill = info::find_skillinf(skill_id);
    const std::shared_ptr<unit::unit_t> unit = leader();
    if (skill && unit && (skill.reach_flags_a() & 0x80) != 0) {
        const unit::basic_action_info_t basic = unit->basic_action_record();
        if (!basic.flag && !btText::text_or(8, basic.action_id, 0).empty()) return btText::text_or(8, basic.action_id, 0);
    }
    const string_t& valet_text = btText::text_or(1, unit_id, 3);
    if (!valet_text.empty()) {
        const camp::value_list_t on_floor = valet_ids_on_floor();
        if (std::find(on_floor.begin(), on_floor.end(), unit_id) != on_floor.end()) return valet_text;
    }
    return btText::text_or(1, unit_id, 1);
}

camp::handle_t io_t::meddling_cells() {
    // The battle keeps no meddling cells of its own: the pair holds none.
    std::shared_ptr<logic::meddling_pair_t> pair = logic::meddling_cache_take({});
    if (pair) pair->treatment = 1;
    return pair;
}

namespace {

// The groups a throw of the mode would reach from the leader, or none when
// the throw cannot be made.
struct throw_reach_t {
    logic::targets_t targets;
    info::skillinf_t throw_skill;
    // Points into the party's records, so it holds only until those change. Both users only read.
    const data::item_t* record = nullptr;
};

// Two skills are at work: the mode's skill decides which cells are reached, and the item's throw
// skill decides whom the throw is meant for. Both must exist and the record must be unlocked.
std::optional<throw_reach_t> throw_reach(unit::unit_t* unit, int32_t index, int32_t mode) {
    const info::skillinf_t mode_skill = info::find_skillinf(throw_mode_skill_id(mode));
    const data::item_t* record = party_record_const(index);
    if (!mode_skill || !unit || !record || locked(*record)) return std::nullopt;
    const info::skillinf_t throw_skill = item_throw_skill(*record, unit);
    if (!throw_skill) return std::nullopt;
    return throw_reach_t{logic::collect_command_targets(mode_skill, *unit, unit->dir()), throw_skill, record};
}

bool party_side(const unit::unit_t& unit) { return unit.side_byte() != 0; }

// Party-side units count within the leader's view when the leader holds passive 29.
bool counts(system_t& system, unit::unit_t& leader, const unit::unit_t& other, bool view_only) {
    if (!view_only) return true;
    const std::optional<view_limit_t> limit = leader_view_limit(system);
    return !limit || within_view(leader, other, *limit);
}

}  // namespace

// True when no party-side unit other than the leader would be hit. A throw that cannot be made
// gives false, while one that reaches no group gives true.
bool io_t::throw_spares_party(int32_t index, int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const std::optional<throw_reach_t> reach = throw_reach(unit.get(), index, mode);
    if (!reach) return false;
    const bool aims_at_party = (reach->throw_skill.reach_flags_b() & 0x04) != 0;
    // A throw skill flagged 0x04 answers true at once, without looking at the groups, unless the
    // item has bit 0x04 in flags_f.
    if (aims_at_party && (!reach->record->info || (reach->record->info.flags_f() & 0x04) == 0)) return true;
    const auto& groups = reach->targets.reaches;
    if (groups.empty()) return true;
    size_t count = groups.size();
    size_t first = 0;
    // Mode 0 is judged by its nearest group alone. Squared distances are compared: offsets (3, 1)
    // give 10 and (2, 2) give 8, so the second wins. On a tie the earlier group stays, and the
    // 64-bit sums keep large offsets from overflowing.
    if (mode == 0) {
        const unit::rect_t& own = unit->cell_area();
        int64_t best = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < groups.size(); ++i) {
            const int64_t dx = int64_t(groups[i].area.x0) - own.x0, dz = int64_t(groups[i].area.z0) - own.z0;
            if (dx * dx + dz * dz < best) {
                best = dx * dx + dz * dz;
                first = i;
            }
        }
        // Narrows the loop below to the chosen group; in other modes it runs from 0 over the full
        // list.
        count = 1;
    }
    const bool view_only = holds(unit.get(), 29);
    for (size_t i = first; i < first + count; ++i)
        for (const auto& target : groups[i].units)
            if (target && target != unit && party_side(*target) && counts(*system_, *unit, *target, view_only))
                return false;
    return true;
}

// Looks for one unit the throw is meant for. All groups are searched in every mode, without the
// nearest-group rule that throw_spares_party applies to mode 0.
bool io_t::throw_finds_target(int32_t index, int32_t mode) {
    const std::shared_ptr<unit::unit_t> unit = leader();
    const std::optional<throw_reach_t> reach = throw_reach(unit.get(), index, mode);
    if (!reach || reach->targets.reaches.empty()) return false;
    const bool at_enemies = (reach->throw_skill.reach_flags_b() & 0x04) == 0 ||
                            (reach->record->info && (reach->record->info.flags_f() & 0x04) != 0);
    const bool view_only = holds(unit.get(), 29);
    for (const logic::reach_t& group : reach->targets.reaches) {
        for (const auto& target : group.units) {
            if (!target || target == unit) continue;
            // Enemies must be within the leader's view whatever the passives, hence the fixed
            // true; party-side units are held to it only with passive 29.
            if (at_enemies ? target->enemy_byte() != 0 && counts(*system_, *unit, *target, true)
                           : party_side(*target) && counts(*system_, *unit, *target, view_only))
                return true;
        }
    }
    return false;
}

std::shared_ptr<io_t> make_io_for(system_t& system, main_t& main) { return std::make_shared<io_t>(&system, &main); }

// Needs a running system whose driver is a main_t, and returns null otherwise. Raising
// command_serial gives the log lines of the coming command a new number; make_io_for does not
// raise it. The io_t is built from plain addresses and the driver's shared pointer is let go on
// return, so it does not keep the battle alive.
std::shared_ptr<io_t> make_io() {
    system_t* system = running_system();
    if (!system) return nullptr;
    const std::shared_ptr<main_i> driver = driver_of(*system).lock();
    auto* main = dynamic_cast<main_t*>(driver.get());
    if (!main) return nullptr;
    ++command_serial();
    return make_io_for(*system, *main);
}

}  // namespace dunvel::battle
